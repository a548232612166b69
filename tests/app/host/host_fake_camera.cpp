/*
 * Defines operations of CKVCamera and free functions of TetherCamera directly, so that a tether
 * service linked with this code runs against a script in place of a device. A caller sets the
 * script, the service calls the camera, and the journal and event list then show what was asked
 * and in which order. The constructor makes the object the one GetInstance returns, and CreateIF
 * gives out counted session and property objects. All share one Fake, whose mutex m is not
 * recursive, so code that holds m writes to the journal directly rather than through Record.
 */
#include "host_fake_camera.h"

#include "kvcamera/CameraData.h"

#include <cstring>

#include "TetherCamera.h"
#include "korvlr/KorvLR_IF.h"
#include "kvcamera/KVCamera.h"

using fakecamera::Fake;

namespace fakecamera {

Fake& Fake::get() {
    static Fake f;
    return f;
}

void Fake::Reset() {
    std::lock_guard<std::mutex> g(m);
    script = Script{};
    // Assigning a fresh Script need not clear padding bytes, and the service compares conditions
    // byte for byte, so the record is zeroed whole after the assignment.
    std::memset(&script.condition, 0, sizeof script.condition);
    journal.clear();
    events.clear();
}

void Fake::Record(const std::string& call) {
    std::lock_guard<std::mutex> g(m);
    journal.push_back(call);
}

std::vector<std::string> Fake::Journal() {
    std::lock_guard<std::mutex> g(m);
    return journal;
}

void Fake::ClearJournal() {
    std::lock_guard<std::mutex> g(m);
    journal.clear();
    events.clear();
}

size_t Fake::Count(const std::string& prefix) {
    std::lock_guard<std::mutex> g(m);
    size_t n = 0;
    // compare looks at no more than the first prefix.size() characters, so "Shoot" also counts
    // "ShootEx ..." entries, while "Shoot " with the space does not.
    for (const std::string& c : journal) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::vector<int64_t> Fake::Events() {
    std::lock_guard<std::mutex> g(m);
    return events;
}

// The record starts as zeros and each copy stops one byte short of its field, so a text that is
// too long is cut and still ends in a zero byte.
QSDK_DeviceInformation Device(const char* vendor, const char* product, const char* serial, const char* kind) {
    QSDK_DeviceInformation d{};
    std::strncpy(d.vendor, vendor, sizeof d.vendor - 1);
    std::strncpy(d.product, product, sizeof d.product - 1);
    std::strncpy(d.serialNumber, serial, sizeof d.serialNumber - 1);
    std::strncpy(d.standardVersion, kind, sizeof d.standardVersion - 1);
    return d;
}

void Condition(KVCAMERA_CONDITION& c, int64_t sensitivity, const char* aperture, const char* shutter, const char* wb) {
    // Has to come first: it clears padding as well as fields, and it supplies the closing zero for
    // a text that fills its field up to the last byte.
    std::memset(&c, 0, sizeof c);
    c.lSensitivity = sensitivity;
    std::strncpy(c.szApertureText, aperture, sizeof c.szApertureText - 1);
    std::strncpy(c.szShutterSpeedText, shutter, sizeof c.szShutterSpeedText - 1);
    std::strncpy(c.szWBText, wb, sizeof c.szWBText - 1);
}

}  // namespace fakecamera

namespace {

Fake& fake() { return Fake::get(); }

// Locks m for the length of one copy, so it must not be called where m is already held. Methods
// that need several fields from the same moment lock m once themselves or use Fake::Read.
template <class T>
T Read(T fakecamera::Script::*field) {
    std::lock_guard<std::mutex> g(fake().m);
    return fake().script.*field;
}

// Holds the count for both interface classes. It starts at 1 for the caller that asked CreateIF,
// so one release without an addref before it deletes the object.
class Counted {
protected:
    int64_t count_ = 1;
    int64_t up() { return ++count_; }
    template <class Self>
    int64_t down(Self* self) {
        const int64_t n = --count_;
        if (n <= 0) {
            {
                // The lock covers the count alone and is dropped before the delete. This takes off
                // the one that CreateIF added, so liveInterfaces is back at its old value once
                // each interface given out has been released.
                std::lock_guard<std::mutex> g(fake().m);
                --fake().liveInterfaces;
            }
            delete self;
        }
        return n;
    }
};

class FakeProperty final : public IKorvLR_Property, Counted {
public:
    int64_t addref() override { return up(); }
    int64_t release() override { return down(this); }
    int64_t WriteProperty(_KORVLR_PROPERTY*) override { return 0; }
    int64_t ReadProperty(_KORVLR_PROPERTY* record) override {
        fake().Record("ReadProperty");
        const fakecamera::Script s = fake().Read();
        if (record) {
            record->TransferRAW = s.transferRAW;
            record->TransferJPEG = s.transferJPEG;
            record->StorageSave = s.storageSave;
            // The last byte of the path field is not written, so a path long enough to fill it
            // needs a record the caller has zeroed.
            std::strncpy(record->StorageSavePath, s.storagePath.c_str(), sizeof record->StorageSavePath - 1);
        }
        return s.readPropertyResult;
    }
};

class FakeSession final : public IKorvLR, Counted {
public:
    int64_t addref() override { return up(); }
    int64_t release() override { return down(this); }
    int64_t SetAppCameraPriorityMode(long, long, bool) override { return 0; }
    int64_t SetTempPCPriorityModeForShoot() override { return 0; }
    int64_t ReSetAppCameraPriorityMode() override { return 0; }
    int64_t GetAppCameraPriorityMode(bool) override { return 1; }
    int64_t SetAppStartLiveView(bool) override { return 0; }
    int64_t SetAppStopLiveView() override { return 0; }
    int8_t IsAppStartLiveView() override { return Read(&fakecamera::Script::liveView) ? 1 : 0; }
    int8_t IsAppReStartLiveView() override { return 0; }
    int64_t SetAppLiveViewMode(bool, bool) override { return 0; }
    int64_t SetShootMode(ShootMode mode) override {
        fake().Record("SetShootMode " + std::to_string(mode));
        // Written back into the script, so GetShootMode answers with this mode from then on, until
        // another call or a Reset changes it.
        fake().Edit([&](fakecamera::Script& s) { s.shootMode = mode; });
        return 0;
    }
    ShootMode GetShootMode() override { return Read(&fakecamera::Script::shootMode); }
    QSDK_Handle GetCameraHandle() override { return nullptr; }
    int64_t GetCameraCondition(_CAMERA_CONDITION*) override { return -1; }
    int32_t GetLiveVIewImage(uint8_t*, int64_t*) override { return 255; }
    int32_t GetRawInJpeg(const uint8_t*, int64_t, uint8_t* buffer, int64_t* length) override {
        const std::string jpeg = Read(&fakecamera::Script::embeddedJpeg);
        if (jpeg.empty() || !length) return -1;
        if (buffer) {
            // *length is the capacity on entry and the image size on success. If the buffer is too
            // small, neither it nor *length is changed; a call with a null buffer gives the size
            // needed.
            if (*length < int64_t(jpeg.size())) return -1;
            std::memcpy(buffer, jpeg.data(), jpeg.size());
        }
        *length = int64_t(jpeg.size());
        return 0;
    }
    int64_t GetDefaultFolder(char* buffer, bool) override {
        const std::string folder = Read(&fakecamera::Script::defaultFolder);
        // strncpy fills up with zeros, so kKorvLRPathSize - 1 bytes are written however short the
        // folder is, and the buffer must have room for them.
        std::strncpy(buffer, folder.c_str(), kKorvLRPathSize - 1);
        return 0;
    }
    int64_t GetUserDocumentsFolder(char* buffer, bool) override {
        const std::string folder = Read(&fakecamera::Script::documentsFolder);
        std::strncpy(buffer, folder.c_str(), kKorvLRPathSize - 1);
        return 0;
    }
    int64_t CopySettingsFolder() override {
        fake().Record("CopySettingsFolder");
        return 0;
    }
    int64_t AppRelease(long, long*) override { return 0; }
    int64_t AppReleaseEX(long, long*) override { return 0; }
    int64_t SetImageInfomation(const char*, const char*, const char*) override { return 0; }
    int64_t GetImageInfomation(char*, char*, char*) override { return 0; }
    int64_t SetDummyShoot(bool) override { return 0; }
    int8_t GetDummyShoot() override { return 0; }
    HANDLE GetDummyShootEventHandle() override { return nullptr; }
    int64_t SetThroughImageZoom(long) override { return 0; }
    int8_t IsProfessional() override { return Read(&fakecamera::Script::professional) ? 1 : 0; }
    bool GetExifMediaFileName(const char*, char*, char*, bool) override { return false; }
    int64_t SetKorvLROption(uint64_t bits) override {
        fake().Record("SetKorvLROption " + std::to_string(bits));
        return 0;
    }
    int32_t GetConnectStatus() override { return 0; }
    int64_t SetCanShoot(bool) override { return 0; }
    bool IsCanShoot() override { return true; }
    int64_t GetBufferCapacity(long*, long*) override { return 0; }
    int64_t SetBufferCapacity(long, long) override { return 0; }
    int64_t SetCommonModel(bool) override { return 0; }
    int64_t GetOpenExCameraMode() override { return 0; }
    int64_t EnterCriticalSectionForBackup(int) override { return 0; }
    int64_t LeaveCriticalSectionForBackup(int) override { return 0; }
    int64_t SetMFAssistSupport(bool) override { return 0; }
    int64_t RestoreMFAssistMode() override {
        fake().Record("RestoreMFAssistMode");
        return 0;
    }
};

bool gLoaded = false;
CKVCamera* gInstance = nullptr;

}  // namespace

// ---- The camera object's operations that the service uses ----

CKVCamera* CKVCamera::GetInstance() { return gInstance; }

bool CKVCamera::LoadSDK() {
    fake().Record("LoadSDK");
    gLoaded = Read(&fakecamera::Script::loadSDK);
    return gLoaded;
}

void CKVCamera::ReleaseSDK() {
    fake().Record("ReleaseSDK");
    gLoaded = false;
}

// The object registers itself even when the scripted initialisation fails, so GetInstance is
// non-null either way. With m_bInitialized at 0, CreateIF refuses each request.
CKVCamera::CKVCamera(CKVCameraOwner* owner) : m_pOwner(owner) {
    fake().Record("CKVCamera");
    m_bInitialized = Read(&fakecamera::Script::initOk) ? 1 : 0;
    gInstance = this;
}

CKVCamera::~CKVCamera() {
    fake().Record("~CKVCamera");
    gInstance = nullptr;
}

// *out is cleared before the other tests, so a caller that gets -1 with a valid out finds null
// there. The new object carries one reference that belongs to the caller; the camera keeps no
// pointer to it and does not release it in its destructor.
int64_t CKVCamera::CreateIF(uint64_t type, void** out) {
    if (!out) return -1;
    *out = nullptr;
    if (!m_bInitialized) return -1;
    // The cast to the interface comes before the pointer turns into void*. The classes have a
    // second base, and the caller can cast back correctly only from the address of the interface
    // part.
    if (type == KORVLR_IF_PROPERTY) *out = static_cast<IKorvLR_Property*>(new FakeProperty);
    if (type == KORVLR_IF_SESSION) *out = static_cast<IKorvLR*>(new FakeSession);
    if (*out) {
        std::lock_guard<std::mutex> g(fake().m);
        ++fake().liveInterfaces;
    }
    return *out ? 0 : -1;
}

// With deviceInfoFailures at 2, two calls return -1 and the third gives the scripted info.
// deviceInfoAlwaysFails is tested first and leaves that count as it is. The call is in the journal
// whichever way it ends.
int64_t CKVCamera::GetDeviceInfo(QSDK_DeviceInformation* out) {
    std::lock_guard<std::mutex> g(fake().m);
    fakecamera::Script& s = fake().script;
    fake().journal.push_back("GetDeviceInfo");
    if (s.deviceInfoAlwaysFails) return -1;
    if (s.deviceInfoFailures > 0) {
        --s.deviceInfoFailures;
        return -1;
    }
    *out = s.info;
    return 0;
}

bool CKVCamera::IsConnected() { return Read(&fakecamera::Script::connected); }

int64_t CKVCamera::ReceiveNotification(bool isSleep) {
    fake().Record(isSleep ? "ReceiveNotification sleep" : "ReceiveNotification wake");
    return 0;
}

int64_t CKVCamera::NotifyEvent(int64_t event) {
    std::lock_guard<std::mutex> g(fake().m);
    fake().events.push_back(event);
    fake().journal.push_back("NotifyEvent " + std::to_string(event));
    if (event == 102) {
        // Called with m held, so GetCurrentImage must not lock m. The image bytes are copied into
        // the journal right behind the event, which shows what was current when the event was
        // raised.
        const CCameraData* shown = GetCurrentImage();
        fake().journal.push_back("shown " + (shown ? std::string(reinterpret_cast<const char*>(shown->GetData()),
                                                                 shown->GetSize())
                                                   : std::string("none")));
    }
    return 0;
}

bool CKVCamera::IsPell1() { return Read(&fakecamera::Script::pell1); }
bool CKVCamera::IsSupportMode() { return Read(&fakecamera::Script::supportMode); }
bool CKVCamera::IsSupportReleaseEx() { return Read(&fakecamera::Script::supportReleaseEx); }

// cachedOnly and scheduled change the journal entry but not the answer: both kinds of read give
// the script's condition. A scripted error returns before out is written.
int32_t CKVCamera::GetCameraCondition(KVCAMERA_CONDITION& out, bool cachedOnly, bool scheduled) {
    std::lock_guard<std::mutex> g(fake().m);
    fake().journal.push_back(std::string("GetCameraCondition ") + (cachedOnly ? "cached " : "fresh ") +
                             (scheduled ? "scheduled" : "now"));
    if (fake().script.conditionResult != 0) return fake().script.conditionResult;
    // Whole bytes, padding too: the service compares records byte for byte.
    std::memcpy(&out, &fake().script.condition, sizeof out);
    return 0;
}

bool CKVCamera::IsPollingStopRequested() const { return Read(&fakecamera::Script::pollStop); }

void CKVCamera::EnterCriticalSectionForBackup(uint64_t kind) { fake().Record("Enter " + std::to_string(kind)); }
void CKVCamera::LeaveCriticalSectionForBackup(uint64_t kind) { fake().Record("Leave " + std::to_string(kind)); }

int64_t CKVCamera::SetAppCameraPriorityMode(int64_t mode, uint64_t timeoutMs, uint8_t flag) {
    fake().Record("SetAppCameraPriorityMode " + std::to_string(mode) + " " + std::to_string(timeoutMs) + " " +
                  std::to_string(flag));
    return 0;
}

void CKVCamera::ClearCameraCondition() { fake().Record("ClearCameraCondition"); }

// ---- What the service asks beyond the camera object's interface ----

namespace TetherCamera {

// Writes down mode and timeout and succeeds at once: mode 12 with 5000 ms gives "Shoot 12 5000".
// No image is queued or read as a result, so a test puts images into the script itself.
int64_t Shoot(CKVCamera&, int64_t mode, int64_t*, bool, bool, uint64_t timeoutMs, bool) {
    fake().Record("Shoot " + std::to_string(mode) + " " + std::to_string(timeoutMs));
    return 0;
}

int64_t ShootEx(CKVCamera&, int64_t mode, int64_t*, bool, bool, uint64_t timeoutMs, bool) {
    fake().Record("ShootEx " + std::to_string(mode) + " " + std::to_string(timeoutMs));
    return 0;
}

int64_t StopLiveView(CKVCamera&, uint64_t) {
    fake().Record("StopLiveView");
    return Read(&fakecamera::Script::stopLiveViewResult);
}

int64_t GetThroughImageZoom(CKVCamera&, int64_t* value) {
    // Record locks m itself, so it has to come before the lock below.
    fake().Record("GetThroughImageZoom");
    std::lock_guard<std::mutex> g(fake().m);
    if (fake().script.zoomResult != 0) return fake().script.zoomResult;
    *value = fake().script.zoom;
    return 0;
}

int64_t ChangeLiveViewZoom(CKVCamera&, int64_t zoom, bool, bool, uint64_t timeoutMs) {
    fake().Record("ChangeLiveViewZoom " + std::to_string(zoom) + " " + std::to_string(timeoutMs));
    return 0;
}

int64_t RestoreAFSettings(CKVCamera&, bool) {
    fake().Record("RestoreAFSettings");
    return 0;
}

// The scripted error is tested before *value is written, so a failed call leaves the caller's
// value alone. KLR_GetDriveMode uses the same modeResult, so the two fail together.
int64_t KLR_GetMode(CKVCamera&, long* value) {
    std::lock_guard<std::mutex> g(fake().m);
    if (fake().script.modeResult != 0) return fake().script.modeResult;
    *value = fake().script.mode;
    return 0;
}

int64_t KLR_GetDriveMode(CKVCamera&, long* value) {
    std::lock_guard<std::mutex> g(fake().m);
    if (fake().script.modeResult != 0) return fake().script.modeResult;
    *value = fake().script.driveMode;
    return 0;
}

}  // namespace TetherCamera

// ---- Captured images ----

int64_t CKVCamera::CheckNewImage() {
    // Looks without taking, as CheckNextImage does, so an image stays in the queue until ReadImage
    // pops it. The two differ when it is empty: here the script chooses the answer, there it is
    // -1.
    std::lock_guard<std::mutex> g(fake().m);
    return fake().script.images.empty() ? fake().script.noImageResult : 0;
}

int64_t CKVCamera::CheckNextImage(uint8_t) {
    std::lock_guard<std::mutex> g(fake().m);
    return fake().script.images.empty() ? -1 : 0;
}

int64_t CKVCamera::ReadPreview(CCameraData*) {
    fake().Record("ReadPreview");
    return -1;
}

// Images come out in the order they were queued. An empty queue returns -1 before the journal,
// data or either name is touched.
int64_t CKVCamera::ReadImage(CCameraData* data, char* proposedName, char* cardFileName, char*) {
    std::lock_guard<std::mutex> g(fake().m);
    auto& images = fake().script.images;
    if (images.empty()) return -1;
    const fakecamera::FakeImage image = images.front();
    images.pop_front();
    fake().journal.push_back("ReadImage " + image.proposed);
    // The bytes belong to the local copy of the image and end with this method, so this depends on
    // SetData not keeping the pointer.
    data->SetData(reinterpret_cast<uint8_t*>(const_cast<char*>(image.bytes.data())), image.bytes.size(),
                  image.raw ? 1 : 0, image.raw ? 2 : 1, 0);
    data->m_bFrame = image.frame ? 1 : 0;
    data->m_strDate = image.date;
    // Each copy writes 259 bytes, zeros after the name included, so both buffers must have at
    // least that much room.
    std::strncpy(proposedName, image.proposed.c_str(), 259);
    std::strncpy(cardFileName, image.card.c_str(), 259);
    return 0;
}
