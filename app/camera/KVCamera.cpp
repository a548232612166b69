// The camera object's binding of the session bundle, its construction and destruction, the
// session's start and end, and the thin pass-throughs to the bundle's exports.
#include "kvcamera/KVCamera.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include "KVCameraBinding.h"
#include "kvcamera/KVCameraClock.h"
#include "kvcamera/KVCameraOwner.h"

namespace kvcamera {

// The function-local static is built on the first call, so sources that need the binding during
// static initialization still get a constructed one.
Binding& binding() {
    static Binding b;
    return b;
}

}  // namespace kvcamera

using kvcamera::binding;
using kvcamera::Binding;

namespace {

// The path buffers of the bundle's own layer hold this many bytes with their terminator.
constexpr size_t kPathSize = 260;
constexpr const char* kBundleName = "/KorvLR_Pro.bundle";

class RealClock : public CKVCameraClock {
public:
    // The steady clock does not follow changes of the wall time, so the difference of two readings
    // can be used for timeouts.
    int64_t NowMicros() override {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
    // DWORD is unsigned, so a negative wait would turn into a very long one; it is cut to 0 first.
    void SleepMs(int64_t milliseconds) override { Sleep(milliseconds > 0 ? DWORD(milliseconds) : 0); }
    void Yield() override { Sleep(0); }
    // Returns what ready says at the end, so a spurious wakeup does not count as success, and a
    // timeout of 0 or less still tests it once.
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::function<bool()>& ready,
                 int64_t ms) override {
        return cv.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), ready);
    }
};

// The replaceable parts behind the static setters. The mutex guards the factory and the folder,
// while the clock is atomic so that GetClock takes no lock.
struct Seams {
    std::mutex mutex;
    CKVCamera::CameraDependentFactory factory;
    std::string debugFolder = kKorvLRLogFolder;
    std::atomic<CKVCameraClock*> clock{nullptr};
};

Seams& seams() {
    static Seams s;
    return s;
}

template <class T>
void releaseInterface(T*& object) {
    // The pointer is taken by reference and nulled, so releasing it again does nothing; both Exit
    // and ReleaseSDK release pQSDKAPI.
    if (object) object->release();
    object = nullptr;
}

}  // namespace

CKVCamera* CKVCamera::GetInstance() { return binding().pInstance.load(); }

void* CKVCamera::GetSessionHandle() { return binding().hKorvLR; }

bool CKVCamera::LoadSDK() {
    Binding& b = binding();
    // A bundle that is already bound counts as success and keeps its entries.
    if (b.bundle) return true;

    // The stored module path names a file beside the bundle; a path that does not fit the
    // layer's buffers, or has no folder, names no bundle.
    char module[kPathSize] = {};
    const DWORD length = GetModuleFileName(nullptr, module, sizeof module);
    std::string path(module, length);
    const size_t slash = path.rfind('/');
    // The cut drops the slash and the bundle name brings its own: "/opt/app/bin/viewer" becomes
    // "/opt/app/bin/KorvLR_Pro.bundle".
    if (slash != std::string::npos) path = path.substr(0, slash) + kBundleName;
    debugmsg("KorvLR.dll path=[%s]", path.c_str());
    // With buffers of 260 bytes a path of 259 characters still fits beside its terminator, and one
    // of 260 does not.
    if (length == 0 || slash == std::string::npos || path.size() >= kPathSize) {
        debugmsg("Cannot load KorvLR.dll.");
        return false;
    }
    HMODULE bundle = LoadLibrary(path.c_str());
    if (!bundle) {
        debugmsg("Cannot load KorvLR.dll.");
        return false;
    }
    auto find = [&](auto& entry, const char* name) {
        // The cast takes its target type from the entry itself, so each name must be paired with
        // the entry of the same signature; the compiler cannot check that pairing.
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(GetProcAddress(bundle, name));
        return entry != nullptr;
    };
    kvcamera::Entries found;
    // The single & runs all ten lookups where && would stop at the first miss. One missing export
    // is enough to reject the bundle.
    const bool all = find(found.SetModulePath, "SetModulePath") &
                     find(found.ReceiveNotification, "ReceiveNotification") & find(found.Init, "Init") &
                     find(found.Exit, "Exit") & find(found.ReadImage, "ReadImage") &
                     find(found.GetCameraCondition, "GetCameraCondition") & find(found.Shoot, "Shoot") &
                     find(found.IsCameraConnect, "IsCameraConnect") & find(found.GetDeviceInfo, "GetDeviceInfo") &
                     find(found.CreateIF, "CreateIF");
    if (!all) {
        FreeLibrary(bundle);
        debugmsg("Cannot get function address from KorvLR.dll.");
        return false;
    }
    // The binding is filled after the last check, so a non-null bundle means a complete entry
    // table. SetModulePath then runs before a session can be started through these entries.
    b.bundle = bundle;
    b.fn = found;
    b.fn.SetModulePath(path.c_str());
    return true;
}

void CKVCamera::ReleaseSDK() {
    debugmsg("CKVCamera::ReleaseSDK() start");
    Binding& b = binding();
    if (b.bundle) {
        // The interface's code lives in the bundle, so it is released before the unload. Clearing
        // the entries afterwards lets the null checks in Init, CreateIF and the pass-throughs turn
        // calls away.
        releaseInterface(b.pQSDKAPI);
        FreeLibrary(b.bundle);
        b.bundle = nullptr;
        b.fn = {};
    }
    debugmsg("CKVCamera::ReleaseSDK() end");
}

void CKVCamera::SetCameraDependentFactory(CameraDependentFactory factory) {
    std::lock_guard<std::mutex> g(seams().mutex);
    seams().factory = std::move(factory);
}

CKVCameraDependent* CKVCamera::MakeCameraDependent(const std::string& model, const std::string& firmware) {
    CameraDependentFactory factory;
    {
        // The factory is copied under the lock and called outside it, so a factory that itself
        // calls SetCameraDependentFactory does not block on this mutex.
        std::lock_guard<std::mutex> g(seams().mutex);
        factory = seams().factory;
    }
    return factory ? factory(model, firmware) : CKVCameraDependent::CreateInstance(model, firmware);
}

// Stores the bare pointer without taking ownership, so the clock must outlive its use; null brings
// the real clock back.
void CKVCamera::SetClock(CKVCameraClock* clock) { seams().clock.store(clock); }

CKVCameraClock& CKVCamera::GetClock() {
    static RealClock real;
    CKVCameraClock* clock = seams().clock.load();
    return clock ? *clock : real;
}

void CKVCamera::SetDebugFolder(const char* folder) {
    std::lock_guard<std::mutex> g(seams().mutex);
    seams().debugFolder = folder ? folder : kKorvLRLogFolder;
}

std::string CKVCamera::GetDebugFolder() {
    std::lock_guard<std::mutex> g(seams().mutex);
    return seams().debugFolder;
}

CKVCamera::CKVCamera(CKVCameraOwner* owner) : m_pOwner(owner) {
    // Every status and value reads -1 until the first complete poll.
    std::memset(&m_CameraCondition, 0xFF, sizeof m_CameraCondition);
    binding().hKorvLR = nullptr;
    // Published before Init, which hands EventCallback to the bundle, so GetInstance already
    // answers if an event arrives while the session is still starting.
    binding().pInstance.store(this);
    m_lInitResult = Init();
    m_bInitialized = m_lInitResult == 0 ? 1 : 0;
    m_lRememberedFocusMode.store(1);
}

CKVCamera::~CKVCamera() { Exit(); }

// Opens the session if none is open and then fetches the interfaces still missing. The status is
// that of this call's own start: with a session already open, or no bundle bound, it stays -1.
int64_t CKVCamera::Init() {
    debugmsg("CKVCamera::Init() start");
    Binding& b = binding();
    int64_t status = -1;
    kvcamera::WithLock(m_csSessionStart, [&] {
        if (b.fn.Init && !b.hKorvLR) {
            status = b.fn.Init(&b.hKorvLR, &CKVCamera::EventCallback, reinterpret_cast<uintptr_t>(this));
            // CreateIF needs the session handle, so the shared interface can be asked for only
            // once the bundle's Init has stored it.
            if (status == 0 && !b.pQSDKAPI) CreateIF(KORVLR_IF_QSDKAPI, reinterpret_cast<void**>(&b.pQSDKAPI));
            debugmsg("sdk::Init result=[%d] hKorvLR=[0x%08x]", static_cast<int>(status),
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(b.hKorvLR)));
        }
        // Asked for whatever the status; a second Init keeps the ones it has.
        if (!m_pKorvLR) CreateIF(KORVLR_IF_SESSION, reinterpret_cast<void**>(&m_pKorvLR));
        if (!m_pKorvLRProperty) CreateIF(KORVLR_IF_PROPERTY, reinterpret_cast<void**>(&m_pKorvLRProperty));
    });
    debugmsg("CKVCamera::Init() end");
    return status;
}

// Also run by the destructor. A second call finds a null handle and null interfaces and so does
// nothing more to the bundle.
int64_t CKVCamera::Exit() {
    debugmsg("CKVCamera::Exit() start");
    m_pOwner.store(nullptr);
    Binding& b = binding();
    if (b.hKorvLR) {
        if (b.fn.Exit) b.fn.Exit(&b.hKorvLR);
        b.hKorvLR = nullptr;
    }
    // Only now: until the bundle's Exit has ended its session thread, the session opening of
    // event 100 may be using the shared interface, and every interface is bound to the
    // session record that Exit has just freed.
    releaseInterface(b.pQSDKAPI);
    releaseInterface(m_pKorvLR);
    releaseInterface(m_pKorvLRProperty);
    CKVCamera* self = this;
    // Clears the registration only if it still names this object; a camera object constructed
    // later keeps its own.
    b.pInstance.compare_exchange_strong(self, nullptr);
    debugmsg("CKVCamera::Exit() end");
    return 0;
}

int64_t CKVCamera::CreateIF(uint64_t type, void** out) {
    // The output is nulled before the other checks, so after a refusal here the caller holds null
    // and a later Init asks for that interface again.
    if (!out) return -1;
    *out = nullptr;
    Binding& b = binding();
    if (!b.fn.CreateIF || !b.hKorvLR) return -1;
    return b.fn.CreateIF(b.hKorvLR, static_cast<long>(type), out);
}

int64_t CKVCamera::GetDeviceInfo(QSDK_DeviceInformation* out) {
    Binding& b = binding();
    if (!out || !b.fn.GetDeviceInfo || !b.hKorvLR) return KORVLR_ERR_NO_SESSION;
    return b.fn.GetDeviceInfo(&b.hKorvLR, out);
}

bool CKVCamera::IsConnected() {
    Binding& b = binding();
    if (!b.fn.IsCameraConnect || !b.hKorvLR) return false;
    uint8_t connected = 0;
    // The flag counts only when the call itself succeeded; a failed call reads as not connected.
    return b.fn.IsCameraConnect(&b.hKorvLR, &connected) == 0 && connected != 0;
}

int64_t CKVCamera::ReceiveNotification(bool isSleep) {
    Binding& b = binding();
    if (!b.fn.ReceiveNotification) return KORVLR_ERR_FAILED;
    if (!b.hKorvLR) return KORVLR_ERR_NO_SESSION;
    return b.fn.ReceiveNotification(&b.hKorvLR, isSleep ? 1 : 0);
}

int64_t CKVCamera::GetAppCameraPriorityMode(uint8_t reRead) {
    return m_pKorvLR ? m_pKorvLR->GetAppCameraPriorityMode(reRead != 0) : -1;
}

int64_t CKVCamera::SetAppCameraPriorityMode(int64_t mode, uint64_t timeoutMs, uint8_t resetOnFailure) {
    // A camera-priority request with timeout 0 waits 500 ms on a camera that supports priority
    // mode; in other cases the 0 is passed on as it is.
    if (mode == QSDK_PRIORITY_CAMERA && timeoutMs == 0 && IsSupportPriorityMode()) timeoutMs = 500;
    debugmsg("CKVCamera::SetAppCameraPriorityMode(timeout=%ld) start", static_cast<long>(timeoutMs));
    // An unknown model served by the common tables keeps its view mode.
    const bool viewMode = !IsCommonModel();
    const int64_t r =
        m_pKorvLR ? m_pKorvLR->SetAppCameraPriorityMode(mode, static_cast<long>(timeoutMs), viewMode) : -1;
    if (r == 0) {
        // Success implies a non-null m_pKorvLR, since a null one gives -1. The descriptor cache is
        // rebuilt before the event goes out, so a handler that reads it finds the lists of the new
        // mode.
        UpdateDevicePropDescCache();
        EventCallback(m_pKorvLR->GetCameraHandle(), KVT_EVENTTYPE_PRIORITY_MODE_RESTORED,
                      reinterpret_cast<uintptr_t>(this));
    } else if (mode == QSDK_PRIORITY_CAMERA && resetOnFailure && IsSupportPriorityMode()) {
        ReSetAppCameraPriorityMode();
    }
    debugmsg("CKVCamera::SetAppCameraPriorityMode() end lRet = [%ld]", static_cast<long>(r));
    return r;
}

void CKVCamera::ReSetAppCameraPriorityMode() {
    if (m_pKorvLR) m_pKorvLR->ReSetAppCameraPriorityMode();
}
