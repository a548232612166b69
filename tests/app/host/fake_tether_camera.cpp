/*
 * Runs the tether service without a device: calls are answered from a script or with fixed values,
 * and many are written to a journal that can be read back. Maker gives the service three
 * functions, of which Make builds a FakeCamera; that holds a session and a property object if the
 * scripted initialisation succeeds. Script, journal and events sit in one Fake shared by all
 * threads under its mutex m. That mutex is not recursive, so code already holding m appends to the
 * journal directly instead of calling Record or Read. The release calls meet in FakeRelease, which
 * calls back into the owner to collect the picture.
 */
#include "fake_tether_camera.h"

#include <atomic>
#include <cstring>

#include "korvlr/KorvLR_IF.h"
#include "kvcamera/CameraData.h"
#include "kvcamera/KVCameraOwner.h"

using fakecamera::Fake;

namespace fakecamera {

Fake& Fake::get() {
    static Fake f;
    return f;
}

// Puts the script, journal, events and hook back to their starting state. liveInterfaces and
// holdReleases are left alone, so interfaces still alive stay counted and a hold stays in force
// until HoldReleases(false).
void Fake::Reset() {
    {
        std::lock_guard<std::mutex> g(m);
        script = Script{};
        std::memset(&script.condition, 0, sizeof script.condition);
        journal.clear();
        events.clear();
    }
    // The inner block has let go of m by here. A running hook holds hookM and may call Journal or
    // Record, which want m; taking hookM with m still held could leave two threads waiting for
    // each other.
    SetOnEvent(nullptr);
}

void Fake::SetOnEvent(std::function<void(int64_t)> hook) {
    std::lock_guard<std::mutex> g(hookM);
    onEvent = std::move(hook);
}

// The hook runs with hookM held, which is how SetOnEvent waits for a running call to end. A hook
// must therefore not call SetOnEvent, Reset or NotifyEvent on its own thread, since that would
// lock hookM twice.
void Fake::CallOnEvent(int64_t event) {
    std::lock_guard<std::mutex> g(hookM);
    if (onEvent) onEvent(event);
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

// An entry shorter than the prefix does not match, and an empty prefix matches every entry. Only
// text is compared: "Shoot" also counts "ShootEx 3 ..." and "ShootCancel", while "Shoot " with the
// space counts the two Shoot forms, busy ones included.
size_t Fake::Count(const std::string& prefix) {
    std::lock_guard<std::mutex> g(m);
    size_t n = 0;
    for (const std::string& c : journal) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::vector<int64_t> Fake::Events() {
    std::lock_guard<std::mutex> g(m);
    return events;
}

// Lifting the hold wakes every waiting release, and each tests the flag again under m. Setting it
// wakes them too, but they find it still true and go on waiting. A release already past the wait
// is not stopped.
void Fake::HoldReleases(bool hold) {
    std::lock_guard<std::mutex> g(m);
    holdReleases = hold;
    released.notify_all();
}

void Fake::WaitWhileReleasesHeld() {
    std::unique_lock<std::mutex> g(m);
    released.wait(g, [&] { return !holdReleases; });
}

QSDK_DeviceInformation Device(const char* vendor, const char* product, const char* serial, const char* kind) {
    QSDK_DeviceInformation d{};
    std::strncpy(d.vendor, vendor, sizeof d.vendor - 1);
    std::strncpy(d.product, product, sizeof d.product - 1);
    std::strncpy(d.serialNumber, serial, sizeof d.serialNumber - 1);
    std::strncpy(d.standardVersion, kind, sizeof d.standardVersion - 1);
    return d;
}

void Condition(KVCAMERA_CONDITION& c, int64_t sensitivity, const char* aperture, const char* shutter, const char* wb) {
    std::memset(&c, 0, sizeof c);
    c.lSensitivity = sensitivity;
    std::strncpy(c.szApertureText, aperture, sizeof c.szApertureText - 1);
    std::strncpy(c.szShutterSpeedText, shutter, sizeof c.szShutterSpeedText - 1);
    std::strncpy(c.szWBText, wb, sizeof c.szWBText - 1);
}

}  // namespace fakecamera

namespace {

Fake& fake() { return Fake::get(); }

// Copies one script field out under m, so later edits cannot change the value the caller works on.
// The caller must not hold m, and two calls in a row may see different scripts; Fake::Read gives
// one consistent copy.
template <class T>
T Read(T fakecamera::Script::*field) {
    std::lock_guard<std::mutex> g(fake().m);
    return fake().script.*field;
}

// Reference count of the fake interfaces. An object starts at 1, the reference of whoever made it:
// addref gives 2, the first release 1, and the second 0, which deletes the object.
class Counted {
protected:
    int64_t count_ = 1;
    int64_t up() { return ++count_; }
    // Takes the derived pointer because Counted has no virtual destructor, so the delete has to
    // name the concrete type. liveInterfaces drops by the one that Live added, so an object made
    // without Live would put that number out of step.
    template <class Self>
    int64_t down(Self* self) {
        // Kept in a local because count_ is gone once the object has deleted itself.
        const int64_t n = --count_;
        if (n <= 0) {
            {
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
        // One copy of the whole script, so that flags, path and result belong to the same moment.
        // The record is filled even when the scripted result is an error; with a null record the
        // result is still returned.
        const fakecamera::Script s = fake().Read();
        if (record) {
            record->TransferRAW = s.transferRAW;
            record->TransferJPEG = s.transferJPEG;
            record->StorageSave = s.storageSave;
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
    int64_t SetAppStopLiveView() override {
        fake().Record("SetAppStopLiveView");
        return 0;
    }
    int8_t IsAppStartLiveView() override { return Read(&fakecamera::Script::liveView) ? 1 : 0; }
    int8_t IsAppReStartLiveView() override { return Read(&fakecamera::Script::restartLiveView) ? 1 : 0; }
    int64_t SetAppLiveViewMode(bool running, bool restart) override {
        fake().Record(std::string("SetAppLiveViewMode ") + (running ? "1 " : "0 ") + (restart ? "1" : "0"));
        return 0;
    }
    int64_t SetShootMode(ShootMode mode) override {
        fake().Record("SetShootMode " + std::to_string(mode));
        fake().Edit([&](fakecamera::Script& s) { s.shootMode = mode; });
        return 0;
    }
    ShootMode GetShootMode() override { return Read(&fakecamera::Script::shootMode); }
    QSDK_Handle GetCameraHandle() override { return nullptr; }
    int64_t GetCameraCondition(_CAMERA_CONDITION*) override { return -1; }
    int32_t GetLiveVIewImage(uint8_t*, int64_t*) override { return -1; }
    // Can be asked in two steps. A null buffer gives just the size; with a buffer, *length must
    // hold its capacity on entry. For a 500 byte image a capacity of 400 gives -1 and leaves
    // *length at 400, while 500 or more copies the bytes and sets *length to 500.
    int32_t GetRawInJpeg(const uint8_t*, int64_t, uint8_t* buffer, int64_t* length) override {
        const std::string jpeg = Read(&fakecamera::Script::embeddedJpeg);
        if (jpeg.empty() || !length) return -1;
        if (buffer) {
            if (*length < int64_t(jpeg.size())) return -1;
            std::memcpy(buffer, jpeg.data(), jpeg.size());
        }
        *length = int64_t(jpeg.size());
        return 0;
    }
    int64_t GetDefaultFolder(char* buffer, bool) override {
        const std::string folder = Read(&fakecamera::Script::defaultFolder);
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
    int8_t GetDummyShoot() override { return Read(&fakecamera::Script::dummyShoot) ? 1 : 0; }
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
    bool IsCanShoot() override { return Read(&fakecamera::Script::canShoot); }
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

// A release as the camera object makes it: one at a time (-100 while another runs), and after
// one that took a picture the owner's reading pass under its shot lock.
std::atomic<bool> gReleasing{false};

// Common path of the release calls, with releaseResults used up in turn. With -5 and 0 queued, the
// first call returns -5 and reads nothing, the second returns 0 and reads if it took a picture,
// and later calls find the queue empty and count as 0. A call refused as busy takes nothing from
// the queue.
int64_t FakeRelease(CKVCameraOwner* owner, const std::string& call, bool picture) {
    if (gReleasing.exchange(true)) {
        fake().Record(call + " busy");
        return -100;
    }
    fake().Record(call);
    // The call is in the journal before the wait, so a test that holds releases can watch for the
    // entry to know one is under way. A second release tried meanwhile gets -100.
    fake().WaitWhileReleasesHeld();
    int64_t r = 0;
    {
        std::lock_guard<std::mutex> g(fake().m);
        auto& results = fake().script.releaseResults;
        if (!results.empty()) {
            r = results.front();
            results.pop_front();
        }
    }
    if (r == 0 && picture && owner) {
        // m is not held here, because ReadImage and the other camera calls open to the owner
        // during its pass lock it themselves. gReleasing stays set until the pass is over, so a
        // release tried during the pass is busy too.
        owner->m_csShot.EnterCriticalSection();
        const int64_t read = owner->ReadNewImage();
        owner->m_csShot.LeaveCriticalSection();
        fake().Record("ReadNewImage " + std::to_string(read));
    }
    gReleasing.store(false);
    return r;
}

template <class I>
I* Live(I* made) {
    std::lock_guard<std::mutex> g(fake().m);
    ++fake().liveInterfaces;
    return made;
}

class FakeCamera final : public IKVTetherCamera {
public:
    // An object is made even when the script says initialisation fails; the caller learns of it
    // from IsInitialized and InitResult. initFailure is looked up in that case alone.
    explicit FakeCamera(CKVCameraOwner* owner) : owner_(owner) {
        fake().Record("CKVCamera");
        initialized_ = Read(&fakecamera::Script::initOk);
        initResult_ = initialized_ ? 0 : Read(&fakecamera::Script::initFailure);
        // The camera object asks for its session interfaces as its Init ends; there is none
        // without a session.
        if (initialized_) {
            session_ = Live(new FakeSession);
            property_ = Live(new FakeProperty);
        }
    }
    ~FakeCamera() override {
        fake().Record("~CKVCamera");
        owner_ = nullptr;
        // The camera holds the single reference and hands neither pointer out, so each release
        // takes a count from 1 to 0 and deletes the object. liveInterfaces is then back by the 2
        // the constructor added.
        if (session_) session_->release();
        if (property_) property_->release();
    }

    bool IsInitialized() const override { return initialized_; }
    int64_t InitResult() const override { return initResult_; }

    // The counters run in order: with deviceInfoSucceeding 2 and deviceInfoFailures 1, calls give
    // 0, 0, -1 and then 0 from there on. Test and decrement happen under one hold of m, so two
    // threads cannot use up the same count. A failure leaves out as it was.
    int64_t GetDeviceInfo(QSDK_DeviceInformation* out) override {
        std::lock_guard<std::mutex> g(fake().m);
        fakecamera::Script& s = fake().script;
        fake().journal.push_back("GetDeviceInfo");
        if (s.deviceInfoAlwaysFails) return -1;
        // A default thread id means no thread was chosen, so every caller counts. Otherwise a call
        // from another thread passes both counters by and succeeds.
        const bool counted = s.deviceInfoThread == std::thread::id{} || s.deviceInfoThread == std::this_thread::get_id();
        if (counted && s.deviceInfoSucceeding > 0) {
            --s.deviceInfoSucceeding;
        } else if (counted && s.deviceInfoFailures > 0) {
            --s.deviceInfoFailures;
            return -1;
        }
        *out = s.info;
        return 0;
    }

    bool IsConnected() override { return Read(&fakecamera::Script::connected); }

    int64_t ReceiveNotification(bool isSleep) override {
        fake().Record(isSleep ? "ReceiveNotification sleep" : "ReceiveNotification wake");
        return 0;
    }

    // NoteEvent has let go of m before the hook runs, so the hook may read the journal and finds
    // this event already in it.
    int64_t NotifyEvent(int64_t event) override {
        NoteEvent(event);
        fake().CallOnEvent(event);
        return 0;
    }
    void NoteEvent(int64_t event) {
        std::lock_guard<std::mutex> g(fake().m);
        fake().events.push_back(event);
        fake().journal.push_back("NotifyEvent " + std::to_string(event));
        // Event 102 gets a second entry with the bytes of the image current at that moment, such
        // as "shown abc", or "shown none". They are copied now because the pointer can be replaced
        // later. GetCurrentImage reads an atomic without locking, so it can be called with m held.
        if (event == 102) {
            const CCameraData* shown = GetCurrentImage();
            fake().journal.push_back("shown " + (shown ? std::string(reinterpret_cast<const char*>(shown->GetData()),
                                                                     shown->GetSize())
                                                       : std::string("none")));
        }
    }

    bool IsPell1() override { return Read(&fakecamera::Script::pell1); }
    bool IsSupportMode() override { return Read(&fakecamera::Script::supportMode); }
    bool IsSupportReleaseEx() override { return Read(&fakecamera::Script::supportReleaseEx); }
    bool IsSupportPriorityMode() override { return Read(&fakecamera::Script::prioritySwitching); }

    // modeResult is tested first, so a scripted error wins even when the camera is not connected,
    // and *value is written on success only. KLR_GetDriveMode makes the same tests, so one
    // modeResult fails both.
    int64_t KLR_GetMode(long* value) override {
        std::lock_guard<std::mutex> g(fake().m);
        if (fake().script.modeResult != 0) return fake().script.modeResult;
        if (!fake().script.connected) return -1;  // no session to ask
        *value = fake().script.mode;
        return 0;
    }
    int64_t KLR_GetDriveMode(long* value) override {
        std::lock_guard<std::mutex> g(fake().m);
        if (fake().script.modeResult != 0) return fake().script.modeResult;
        if (!fake().script.connected) return -1;  // no session to ask
        *value = fake().script.driveMode;
        return 0;
    }
    int64_t KLR_GetBufferCapacity(long* shootFrames, long* blankFrames) override {
        *shootFrames = Read(&fakecamera::Script::shotFrames);
        *blankFrames = 0;
        return 0;
    }

    // With sensitivity 400 in condition and 800 in storedByOthers, a cached read gives 800 however
    // often it is asked; a fresh read gives 400 and drops the stored state, after which a cached
    // read gives 400 too. A scripted failure returns before this, leaving both out and the stored
    // state untouched.
    int32_t GetCameraCondition(KVCAMERA_CONDITION& out, bool cachedOnly, bool scheduled) override {
        std::lock_guard<std::mutex> g(fake().m);
        fake().journal.push_back(std::string("GetCameraCondition ") + (cachedOnly ? "cached " : "fresh ") +
                                 (scheduled ? "scheduled" : "now"));
        if (fake().script.conditionResult != 0) return fake().script.conditionResult;
        std::optional<KVCAMERA_CONDITION>& stored = fake().script.storedByOthers;
        // Whole bytes, padding too: the service compares records byte for byte.
        std::memcpy(&out, cachedOnly && stored ? &*stored : &fake().script.condition, sizeof out);
        if (!cachedOnly) stored.reset();
        return 0;
    }
    bool IsPollingStopRequested() const override { return Read(&fakecamera::Script::pollStop); }
    void ClearCameraCondition() override { fake().Record("ClearCameraCondition"); }
    // Nothing is locked. The entries carry the kind, so a test can check that "Enter 1" is
    // followed by "Leave 1".
    void EnterCriticalSectionForBackup(uint64_t kind) override { fake().Record("Enter " + std::to_string(kind)); }
    void LeaveCriticalSectionForBackup(uint64_t kind) override { fake().Record("Leave " + std::to_string(kind)); }

    int64_t CheckNewImage() override {
        std::lock_guard<std::mutex> g(fake().m);
        return fake().script.images.empty() ? fake().script.noImageResult : 0;
    }
    int64_t CheckNextImage(uint8_t) override {
        std::lock_guard<std::mutex> g(fake().m);
        return fake().script.images.empty() ? -1 : 0;
    }
    int64_t ReadPreview(CCameraData* data) override {
        fake().Record("ReadPreview");
        std::lock_guard<std::mutex> g(fake().m);
        const std::string& preview = fake().script.preview;
        if (preview.empty()) return -1;
        // The block is handed over through SetData; this method keeps no pointer to it and does
        // not free it. The preview stays in the script, so the next call gives it again.
        auto* bytes = new uint8_t[preview.size()];
        std::memcpy(bytes, preview.data(), preview.size());
        data->SetData(bytes, preview.size(), 0, 1, 1);
        return 0;
    }
    // Takes the oldest image off the queue. With none waiting it returns -1, writes no journal
    // entry and leaves data and the names untouched.
    int64_t ReadImage(CCameraData* data, char* proposedName, char* cardFileName, char*) override {
        std::lock_guard<std::mutex> g(fake().m);
        auto& images = fake().script.images;
        if (images.empty()) return -1;
        const fakecamera::FakeImage image = images.front();
        images.pop_front();
        fake().journal.push_back("ReadImage " + image.proposed);
        // image is a local copy whose bytes end with this method, so this relies on SetData not
        // holding on to the pointer it gets here.
        data->SetData(reinterpret_cast<uint8_t*>(const_cast<char*>(image.bytes.data())), image.bytes.size(),
                      image.raw ? 1 : 0, image.raw ? 2 : 1, 0);
        data->m_bFrame = image.frame ? 1 : 0;
        data->m_strDate = image.date;
        std::strncpy(proposedName, image.proposed.c_str(), 259);
        std::strncpy(cardFileName, image.card.c_str(), 259);
        return 0;
    }
    // Stores the pointer alone and never deletes the image. Whoever sets it must keep it alive
    // while it is current, since NoteEvent reads through it.
    void SetCurrentImage(CCameraData* data) override { current_.store(data); }
    CCameraData* GetCurrentImage() const override { return current_.load(); }

    int64_t GetAppCameraPriorityMode(uint8_t) override { return Read(&fakecamera::Script::priority); }
    // Answers come from priorityResults in turn, then 0, and the priority changes on success only.
    // With priority 2 and one -1 queued, a call with mode 1 returns -1 and the priority stays 2;
    // the same call again returns 0 and makes it 1.
    int64_t SetAppCameraPriorityMode(int64_t mode, uint64_t timeoutMs, uint8_t flag) override {
        std::lock_guard<std::mutex> g(fake().m);
        fakecamera::Script& s = fake().script;
        fake().journal.push_back("SetAppCameraPriorityMode " + std::to_string(mode) + " " + std::to_string(timeoutMs) +
                                 " " + std::to_string(flag));
        int64_t r = 0;
        if (!s.priorityResults.empty()) {
            r = s.priorityResults.front();
            s.priorityResults.pop_front();
        }
        if (r == 0) s.priority = mode;
        return r;
    }
    void ReSetAppCameraPriorityMode() override { fake().Record("ReSetAppCameraPriorityMode"); }
    void SetForceMode() override { fake().Record("SetForceMode"); }
    int64_t ChangeFocusModeToAFS() override {
        fake().Record("ChangeFocusModeToAFS");
        return 0;
    }
    int64_t RestoreFocusMode() override {
        fake().Record("RestoreFocusMode");
        return 0;
    }

    int64_t StartLiveView(int64_t timeoutMs, uint8_t) override {
        fake().Record("StartLiveView " + std::to_string(timeoutMs));
        return 0;
    }
    int64_t StopLiveView(int64_t) override {
        fake().Record("StopLiveView");
        return Read(&fakecamera::Script::stopLiveViewResult);
    }
    int64_t GetThroughImageZoom(int64_t* value) override {
        fake().Record("GetThroughImageZoom");
        std::lock_guard<std::mutex> g(fake().m);
        if (fake().script.zoomResult != 0) return fake().script.zoomResult;
        *value = fake().script.zoom;
        return 0;
    }
    // GetLiveViewZoom returns the zoom set here. GetThroughImageZoom answers from the script's
    // zoom and does not see the change.
    int64_t ChangeLiveViewZoom(int64_t zoom, bool, bool, int64_t timeoutMs) override {
        fake().Record("ChangeLiveViewZoom " + std::to_string(zoom) + " " + std::to_string(timeoutMs));
        zoom_.store(zoom);
        return 0;
    }
    int64_t GetLiveViewZoom() const override { return zoom_.load(); }
    int64_t ApplySavedFocusSetting(long timeoutMs) override {
        fake().Record("ApplySavedFocusSetting " + std::to_string(timeoutMs));
        return 0;
    }
    int64_t RevertFocusSetting(long timeoutMs) override {
        fake().Record("RevertFocusSetting " + std::to_string(timeoutMs));
        return 0;
    }
    int64_t RestoreAFSettings(bool) override {
        fake().Record("RestoreAFSettings");
        return 0;
    }

    // This form counts as taking a picture whatever its arguments, so success is followed by the
    // reading pass. status is cleared even if the release is then refused as busy.
    int64_t Shoot(uint32_t* status, bool singleTry, bool announce, int64_t timeoutMs) override {
        if (status) *status = 0;
        return FakeRelease(owner_.load(), std::string("Shoot plain ") + (singleTry ? "1 " : "0 ") +
                                              (announce ? "1 " : "0 ") + std::to_string(timeoutMs),
                           true);
    }
    // Code 12 alone brings the reading pass. The entry ends in singleTry and announce without a
    // space between: code 12, 5000 ms, true and false give "Shoot 12 5000 10".
    int64_t Shoot(int64_t code, int64_t*, bool singleTry, bool announce, int64_t timeoutMs) override {
        return FakeRelease(owner_.load(), "Shoot " + std::to_string(code) + " " + std::to_string(timeoutMs) +
                                              (singleTry ? " 1" : " 0") + (announce ? "1" : "0"),
                           code == 12);
    }
    // Codes 3 and 0x30003 bring the reading pass here. The journal has the code in decimal, so the
    // second shows as "ShootEx 196611 ...".
    int64_t ShootEx(int64_t code, int64_t*, bool singleTry, bool announce, int64_t timeoutMs) override {
        return FakeRelease(owner_.load(), "ShootEx " + std::to_string(code) + " " + std::to_string(timeoutMs) +
                                              (singleTry ? " 1" : " 0") + (announce ? "1" : "0"),
                           code == 3 || code == 0x30003);
    }
    void ShootCancel() override { fake().Record("ShootCancel"); }
    void ShootExCancel() override { fake().Record("ShootExCancel"); }
    bool IsSupportShootCancel(bool fromCache) override {
        fake().Record(std::string("IsSupportShootCancel ") + (fromCache ? "1" : "0"));
        return Read(&fakecamera::Script::canCancel);
    }
    bool IsBulb() override { return Read(&fakecamera::Script::bulb); }
    kvcamera::RankedLock& BulbLock() override { return bulbLock_; }
    bool IsBulbPriority() override { return bulbPriority_.load(); }
    void SetBulbPriority(bool switched) override { bulbPriority_.store(switched); }

    // The session's side, through the session interfaces as the camera object forwards.
    bool HasSession() override { return session_ != nullptr; }
    // Without a session the calls in this group answer by type: 0 for the int8_t flags and the
    // shoot mode, false for the bool ones and -1 for the rest.
    int8_t IsProfessional() override { return session_ ? session_->IsProfessional() : 0; }
    int64_t SetKorvLROption(uint64_t bits) override { return session_ ? session_->SetKorvLROption(bits) : -1; }
    int64_t CopySettingsFolder() override { return session_ ? session_->CopySettingsFolder() : -1; }
    int64_t GetDefaultFolder(char* buffer, bool with) override {
        return session_ ? session_->GetDefaultFolder(buffer, with) : -1;
    }
    int64_t GetUserDocumentsFolder(char* buffer, bool with) override {
        return session_ ? session_->GetUserDocumentsFolder(buffer, with) : -1;
    }
    bool GetExifMediaFileName(const char* path, char* fileName, char* folderName, bool raw) override {
        return session_ && session_->GetExifMediaFileName(path, fileName, folderName, raw);
    }
    int8_t IsAppStartLiveView() override { return session_ ? session_->IsAppStartLiveView() : 0; }
    int8_t IsAppReStartLiveView() override { return session_ ? session_->IsAppReStartLiveView() : 0; }
    int64_t SetAppStopLiveView() override { return session_ ? session_->SetAppStopLiveView() : -1; }
    int64_t SetAppLiveViewMode(bool running, bool restart) override {
        return session_ ? session_->SetAppLiveViewMode(running, restart) : -1;
    }
    ShootMode GetShootMode() override { return session_ ? session_->GetShootMode() : 0; }
    int64_t SetShootMode(ShootMode mode) override { return session_ ? session_->SetShootMode(mode) : -1; }
    int32_t GetRawInJpeg(const uint8_t* raw, int64_t rawSize, uint8_t* buffer, int64_t* length) override {
        return session_ ? session_->GetRawInJpeg(raw, rawSize, buffer, length) : -1;
    }
    int8_t GetDummyShoot() override { return session_ ? session_->GetDummyShoot() : 0; }
    bool IsCanShoot() override { return session_ && session_->IsCanShoot(); }
    int64_t RestoreMFAssistMode() override { return session_ ? session_->RestoreMFAssistMode() : -1; }
    int64_t ReadProperty(_KORVLR_PROPERTY* record) override {
        return property_ ? property_->ReadProperty(record) : -1;
    }

private:
    std::atomic<CKVCameraOwner*> owner_;
    bool initialized_ = false;
    int64_t initResult_ = -1;
    IKorvLR* session_ = nullptr;
    IKorvLR_Property* property_ = nullptr;
    std::atomic<CCameraData*> current_{nullptr};
    std::atomic<int64_t> zoom_{1};
    kvcamera::RankedLock bulbLock_{kvcamera::LockRank::Bulb, "bulb lock"};
    std::atomic<bool> bulbPriority_{false};
};

bool LoadSDK() {
    fake().Record("LoadSDK");
    gLoaded = Read(&fakecamera::Script::loadSDK);
    return gLoaded;
}

// The caller owns the new camera and has to delete it, which also releases the session interfaces.
// It gets an object even after a failed initialisation, so a non-null pointer does not mean
// success.
IKVTetherCamera* Make(CKVCameraOwner* owner) { return new FakeCamera(owner); }

void ReleaseSDK() {
    fake().Record("ReleaseSDK");
    gLoaded = false;
}

}  // namespace

KVTetherCameraMaker fakecamera::Maker() { return {&LoadSDK, &Make, &ReleaseSDK}; }
