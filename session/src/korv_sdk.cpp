/*
 * Loads QAPI.bundle, binds its QSDK entry points to member pointers and puts wrappers in place of
 * the two release entries. A call through m_pfnRelease or m_pfnReleaseEx lands in a static
 * function, which finds the object through g_pKorvSDK and passes the work to its methods. These
 * call the bundle's own entries, kept in m_pfnQSDK_Release and m_pfnQSDK_ReleaseEx, and repeat
 * them while the camera is busy. A picture release then waits until the free frame count changes
 * or the longest wait is over. That wait and the start time of an exposure are shared between
 * calls, so a cancel can change the limit of a wait that is still running.
 */
#include "korv_sdk.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kvshutter/caps_shutter_speed.h"
#include "korvlr_clock.h"

// The wrappers keep the plain signature of the bundle's entries and get no object, so they look it
// up here. The pointer does not own it.
std::atomic<CKorvSDK*> g_pKorvSDK{nullptr};

namespace {

// Guards the longest wait of the release wrappers.
KorvLRCriticalSection& csExposureTime() {
    // Created on first use, so it does not depend on the order in which static objects are
    // initialised. All instances share it.
    static KorvLRCriticalSection cs;
    return cs;
}

constexpr long kBusyRetrySleepMs = 100;
// Compared with "greater than", so repeats stop once 500000 microseconds have passed. If each call
// fails at once, that makes about five repeats, 100 ms apart.
constexpr int64_t kBusyRetryWindowMicros = 499999;
constexpr long kPollSleepMs = 78;
constexpr long kShutterReadTimeoutMs = 500;
constexpr size_t kMaxReleaseCodes = 512;

}  // namespace

CKorvSDK::CKorvSDK(HMODULE, const char* subPath, KORVLR_NOTIFY_PROC notify, uintptr_t userParam)
    : m_notify(notify), m_userParam(userParam) {
    InitializeCriticalSection(&m_lock);
    g_pKorvSDK = this;

    // The sub path ends up with a slash on both sides: "Sub" becomes "/Sub/", so a program at
    // /A/B/app loads /A/B/Sub/QAPI.bundle. Null and empty both become "/", which also keeps back()
    // valid.
    std::string sub = subPath ? subPath : "/";
    if (sub.empty() || sub.front() != '/') sub.insert(sub.begin(), '/');
    if (sub.back() != '/') sub.push_back('/');

    char modulePath[260] = {};
    GetModuleFileName(nullptr, modulePath, sizeof modulePath);
    std::string path = modulePath;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        // Without a folder there is nothing to find the dispatcher beside.
        debugmsg("CKorvSDK: module path [%s] has no folder", modulePath);
        m_result = kLoadFailed;
        return;
    }
    path = path.substr(0, slash) + sub + "QAPI.bundle";

    m_module = LoadLibrary(path.c_str());
    if (!m_module) {
        debugmsg("CKorvSDK: LoadLibrary [%s] failed", path.c_str());
        m_result = kLoadFailed;
        return;
    }

    // The binding goes on after a missing name, so the log lists every absent entry and not just
    // the first.
    bool missing = false;
#define KORVSDK_BIND(name, params)                                                              \
    m_pfn##name = reinterpret_cast<PFN_QSDK_##name>(GetProcAddress(m_module, "QSDK_" #name)); \
    if (!m_pfn##name) {                                                                         \
        debugmsg("CKorvSDK: QSDK_" #name " not found");                                         \
        missing = true;                                                                         \
    }
    // Entries in this list are required, and a missing one unloads the bundle. The two bound right
    // after it may stay null without failing the load, so their users must test them.
    QSDK_ENTRY_POINTS(KORVSDK_BIND)
#undef KORVSDK_BIND
    m_pfnStopDetect = reinterpret_cast<PFN_QSDK_StopDetect>(GetProcAddress(m_module, "QSDK_StopDetect"));
    m_pfnReadImageWithLength =
        reinterpret_cast<PFN_QSDK_ReadImageWithLength>(GetProcAddress(m_module, "QSDK_ReadImageWithLength"));
    // The bundle's own entries must be saved before the wrappers take their place; in the other
    // order the wrappers would end up calling themselves.
    m_pfnQSDK_Release = m_pfnRelease;
    m_pfnQSDK_ReleaseEx = m_pfnReleaseEx;
    m_pfnRelease = &CKorvSDK::replace_QSDK_Release;
    m_pfnReleaseEx = &CKorvSDK::replace_QSDK_ReleaseEx;

    if (missing) {
        FreeLibrary(m_module);
        m_module = nullptr;
        // No entry may point into the released bundle.
#define KORVSDK_CLEAR(name, params) m_pfn##name = nullptr;
        QSDK_ENTRY_POINTS(KORVSDK_CLEAR)
#undef KORVSDK_CLEAR
        m_pfnQSDK_Release = nullptr;
        m_pfnQSDK_ReleaseEx = nullptr;
        m_pfnStopDetect = nullptr;
        m_pfnReadImageWithLength = nullptr;
        m_result = kNameMissing;
    }
}

CKorvSDK::~CKorvSDK() {
    CKorvSDK* self = this;
    // Clears the pointer only if it still names this object, so destroying an older binding leaves
    // a newer one registered. The local copy is needed because a failed exchange overwrites it.
    g_pKorvSDK.compare_exchange_strong(self, nullptr);
    DeleteCriticalSection(&m_lock);
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
}

// Twice the exposure plus 30 seconds, in microseconds: one second gives 32000000. Bulb, stored as
// -1, gives 29999998, and an unknown code gives 0.
int64_t CKorvSDK::GetMaxExposureTime(long code) {
    static const CCapsShutterSpeed table;
    const ShutterSpeedRow* row = table[code];
    if (!row) return 0;
    return 2 * row->exposureMicros + 30000000;
}

int64_t CKorvSDK::maxWait() const {
    csExposureTime().EnterCriticalSection();
    int64_t w = m_maxWait;
    csExposureTime().LeaveCriticalSection();
    return w;
}

void CKorvSDK::setMaxWait(int64_t micros) {
    csExposureTime().EnterCriticalSection();
    // Every new limit passes through this cap, so a very long exposure cannot stretch the wait
    // beyond it.
    m_maxWait = std::min(micros, kReleaseWaitCapMicros);
    csExposureTime().LeaveCriticalSection();
}

void CKorvSDK::logError(const char* entry, QSDK_Handle h) {
    long api = 0, err = 0;
    if (m_pfnGetErrorNumber) m_pfnGetErrorNumber(h, &api, &err);
    debugmsg("  m_pfn%s error lAPICode=[0x%08lx] lErrCode=[0x%08lx]", entry, api, err);
}

void CKorvSDK::notifyCancellable(QSDK_Handle h) {
    if (m_notify) m_notify(h, KORVLR_EVENT_RELEASE_CANCELLABLE, m_userParam);
}

int64_t CKorvSDK::takeExposureElapsed(int64_t now) {
    // A start time is used once: a later release never measures from an exposure that ended.
    int64_t start = m_releaseStart.exchange(0);
    // Returns 0 both without a recorded start and when the clock reads earlier than the start;
    // callers take 0 as "nothing measured".
    if (start <= 0 || now < start) return 0;
    return now - start;
}

long CKorvSDK::retryRelease(PFN_QSDK_Release fn, const char* name, QSDK_Handle h, long code, long* captureResult,
                            long* second) {
    if (!fn) return -1;
    long localCapture = 0;
    long* capture = captureResult ? captureResult : &localCapture;
    int64_t start = korvlr::nowMicros();
    long r = fn(h, code, capture, second);
    while (r != 0) {
        long api = 0, err = 0;
        if (m_pfnGetErrorNumber) m_pfnGetErrorNumber(h, &api, &err);
        debugmsg("  m_pfn%s error lAPICode=[0x%08lx] lErrCode=[0x%08lx]", name, api, err);
        if (*capture != 0) {
            // The capture ran: a second release would be a second picture. A busy camera held
            // up what came after it (the new image's information), which the model bundle
            // reads again on its own, so the picture counts as taken.
            if (err != QSDK_ERR_BUSY_RETRY) return r;
            debugmsg("  m_pfn%s busy after the capture started: not released again", name);
            return 0;
        }
        // Only a busy camera is worth another try. The time is tested before the sleep, so the
        // last attempt can fall slightly after the window.
        if (err != QSDK_ERR_BUSY_RETRY || korvlr::nowMicros() - start > kBusyRetryWindowMicros) return r;
        korvlr::sleepMs(kBusyRetrySleepMs);
        r = fn(h, code, capture, second);
    }
    return 0;
}

long CKorvSDK::retry_QSDK_Release(QSDK_Handle h, long code, long* captureResult, long* second) {
    return retryRelease(m_pfnQSDK_Release, "Release", h, code, captureResult, second);
}

long CKorvSDK::retry_QSDK_ReleaseEx(QSDK_Handle h, long code, long* captureResult, long* second) {
    return retryRelease(m_pfnQSDK_ReleaseEx, "ReleaseEx", h, code, captureResult, second);
}

long CKorvSDK::retry_GetShutterSpeed(QSDK_Handle h, long* code, long* extension, long timeoutMs) {
    if (!m_pfnGetShutterSpeed) return -1;
    int64_t start = korvlr::nowMicros();
    long r = m_pfnGetShutterSpeed(h, code, extension);
    while (r != 0) {
        long api = 0, err = 0;
        if (m_pfnGetErrorNumber) m_pfnGetErrorNumber(h, &api, &err);
        debugmsg("  m_pfnGetShutterSpeed error lAPICode=[0x%08lx] lErrCode=[0x%08lx]", api, err);
        // The limit is tested after a failed read, so at least one read is made, and the total can
        // exceed timeoutMs by one sleep and one call.
        if (err != QSDK_ERR_BUSY_RETRY || (korvlr::nowMicros() - start) / 1000 >= timeoutMs) return r;
        korvlr::sleepMs(kBusyRetrySleepMs);
        r = m_pfnGetShutterSpeed(h, code, extension);
    }
    return 0;
}

bool CKorvSDK::hasReleaseCode(PFN_QSDK_CapRelease fn, QSDK_Handle h, long wanted) {
    if (!fn) return false;
    long count = 0;
    // The first call passes no list and only asks for the number of codes; the second fetches
    // them.
    if (fn(h, &count, nullptr) != 0 || count <= 0) return false;
    // A longer list is cut to the first 512 codes; the count in is the room of the list.
    long codes[kMaxReleaseCodes] = {};
    long n = static_cast<long>(std::min<size_t>(static_cast<size_t>(count), kMaxReleaseCodes));
    if (fn(h, &n, codes) != 0) return false;
    // The second call may change n, so it is bounded again before it limits the search in the
    // array.
    n = std::clamp<long>(n, 0, static_cast<long>(kMaxReleaseCodes));
    return std::find(codes, codes + n, wanted) != codes + n;
}

bool CKorvSDK::IsShootCancelSupport(QSDK_Handle h) { return hasReleaseCode(m_pfnCapRelease, h, QSDK_RELEASE_CANCEL); }
bool CKorvSDK::IsShootCancelSupportEx(QSDK_Handle h) { return hasReleaseCode(m_pfnCapReleaseEx, h, QSDK_RELEASEEX_CANCEL); }

// Codes that take a picture go through the full wait in releasePicture. 0x500 records a start
// time, and a cancel uses it to set a new limit; other codes are only retried.
long CKorvSDK::replace_QSDK_Release(QSDK_Handle h, long code, long* captureResult, long* second) {
    CKorvSDK* sdk = g_pKorvSDK.load();
    if (!sdk) return -1;
    if (QSDK_ReleaseTakesPicture(code)) return sdk->releasePicture(h, code, captureResult, second);
    if (code == 0x500) {
        long r = sdk->retry_QSDK_Release(h, code, captureResult, second);
        sdk->m_releaseStart = korvlr::nowMicros();
        return r;
    }
    if (code == QSDK_RELEASE_CANCEL) {
        long r = sdk->retry_QSDK_Release(h, code, captureResult, second);
        // A cancel ten seconds into an exposure sets 2 * 10000000 + 30000000, or 50 seconds before
        // the cap. The loop in releasePicture reads the limit on each pass, so a wait on another
        // thread picks this up.
        if (r == 0) sdk->setMaxWait(2 * sdk->takeExposureElapsed(korvlr::nowMicros()) + 30000000);
        return r;
    }
    return sdk->retry_QSDK_Release(h, code, captureResult, second);
}

long CKorvSDK::releasePicture(QSDK_Handle h, long code, long* captureResult, long* second) {
    // The count before the release is the baseline for the wait, so it has to be read first.
    long frames = 0, blank = 0;
    if (!m_pfnGetBufferCapacity || m_pfnGetBufferCapacity(h, &frames, &blank) != 0) {
        logError("GetBufferCapacity", h);
        // Code 12 is released even when the capacity or the shutter speed cannot be read, but then
        // without waiting. Other picture codes are refused.
        if (code == 12) return retry_QSDK_Release(h, code, captureResult, second);
        return -1;
    }
    long speed = 0, extension = 0;
    long r = retry_GetShutterSpeed(h, &speed, &extension, kShutterReadTimeoutMs);
    if (r != 0) {
        if (code == 12) return retry_QSDK_Release(h, code, captureResult, second);
        return r;
    }
    // Set before the release and before the cancel notice, so that a cancel's own limit is not
    // overwritten by this one.
    setMaxWait(GetMaxExposureTime(speed));

    long localCapture = 0;
    long* capture = captureResult ? captureResult : &localCapture;
    int64_t ownStart = korvlr::nowMicros();
    r = retry_QSDK_Release(h, code, capture, second);
    if (r != 0) return r;
    if (IsShootCancelSupport(h)) notifyCancellable(h);

    int64_t now = korvlr::nowMicros();
    int64_t stamp = 0;
    // With extension 1, an exposure started 8 seconds ago gives a limit of 46 seconds. Otherwise
    // this release records its own time, from which a cancel during the wait can measure.
    if (extension == 1) {
        // Measured from the long exposure in progress, else from this release itself.
        int64_t elapsed = takeExposureElapsed(now);
        if (elapsed == 0 && now > ownStart) elapsed = now - ownStart;
        setMaxWait(2 * elapsed + 30000000);
    } else {
        stamp = now;
        m_releaseStart = stamp;
    }
    int64_t waitStart = now;

    long result = 0;
    // Without a capture the frame count has no reason to change, so the wait is skipped and the
    // release counts as successful.
    if (*capture != 0) {
        for (;;) {
            long f = 0, b = 0;
            long rc = m_pfnGetBufferCapacity(h, &f, &b);
            if (rc != 0) {
                result = rc;
                break;
            }
            // Any difference ends the wait, whether the count went up or down.
            if (f != frames) break;
            korvlr::sleepMs(kPollSleepMs);
            // Tested after a poll and a sleep, so even a limit of 0 allows one look at the count.
            if (korvlr::nowMicros() - waitStart >= maxWait()) {
                result = QSDK_ERR_CAPTURE_TIMEOUT;
                break;
            }
        }
    }
    // The release is over: its start time is no one's to measure from any more.
    if (stamp != 0) m_releaseStart.compare_exchange_strong(stamp, 0);
    return result;
}

long CKorvSDK::replace_QSDK_ReleaseEx(QSDK_Handle h, long code, long* captureResult, long* second) {
    CKorvSDK* sdk = g_pKorvSDK.load();
    if (!sdk) return -1;
    return sdk->releaseEx(h, code, captureResult, second);
}

long CKorvSDK::releaseEx(QSDK_Handle h, long code, long* captureResult, long* second) {
    // The bits are zeroed first, so a failed read leaves no old flags behind. A missing entry
    // counts as a failure.
    auto status = [&](long* bits) -> long {
        *bits = 0;
        return m_pfnGetReleaseStatus ? m_pfnGetReleaseStatus(h, bits) : -1;
    };
    // These codes run in two steps: 0x10000 first, then 0x20000 if the camera reports that it
    // continues. Without that flag the first step was the whole release.
    if (code == 0x30003 || code == 0x20003) {
        long drive = 0;
        if (m_pfnGetDriveMode) m_pfnGetDriveMode(h, &drive);
        if (IsShootCancelSupportEx(h)) notifyCancellable(h);
        long r = retry_QSDK_ReleaseEx(h, 0x10000, captureResult, second);
        if (r != 0) return r;
        long bits = 0;
        if ((r = status(&bits)) != 0) return r;
        if (!(bits & QSDK_RELSTATUS_CONTINUE)) return 0;
        if ((r = retry_QSDK_ReleaseEx(h, 0x20000, captureResult, second)) != 0) return r;
        if ((r = status(&bits)) != 0) return r;
        int64_t start = korvlr::nowMicros();
        while (bits & QSDK_RELSTATUS_BUSY) {
            korvlr::sleepMs(kPollSleepMs);
            if ((r = status(&bits)) != 0) return r;
            // The status is read again before the time is tested, so a release that ended during
            // the last sleep is not reported as a timeout. This wait uses the fixed cap, not
            // maxWait().
            if ((bits & QSDK_RELSTATUS_BUSY) && korvlr::nowMicros() - start >= kReleaseWaitCapMicros)
                return QSDK_ERR_CAPTURE_TIMEOUT;
        }
        return -1;
    }
    // Code 3 becomes 2 then 1, and code 16 becomes 2, 16, 1. The closing 1 is sent even if an
    // earlier step failed, and only its result is returned.
    if (code == 3 || code == 16) {
        retry_QSDK_ReleaseEx(h, 2, captureResult, second);
        if (code == 16) retry_QSDK_ReleaseEx(h, 16, captureResult, second);
        return retry_QSDK_ReleaseEx(h, 1, captureResult, second);
    }
    if (code == 0x20000) {
        if (IsShootCancelSupportEx(h)) notifyCancellable(h);
        long r = retry_QSDK_ReleaseEx(h, 0x20000, captureResult, second);
        if (r != 0) return r;
        long bits = 0;
        if ((r = status(&bits)) != 0) return r;
        // Success here means that the camera reports busy right after the release.
        return (bits & QSDK_RELSTATUS_BUSY) ? 0 : -1;
    }
    return retry_QSDK_ReleaseEx(h, code, captureResult, second);
}

// The lookup result comes back only through entry, which is null if the module, the name or the
// symbol is missing. The return value is the caller's own value, so it says nothing about success.
long CKorvSDK::GetProcAddressWithIndirection(HMODULE module, const char* name, void** entry, long value) {
    if (entry) *entry = module && name ? GetProcAddress(module, name) : nullptr;
    return value;
}

void CKorvSDK::replace_Init(CKorvSDK* binding) { g_pKorvSDK = binding; }

// From here on the release wrappers return -1 until another binding is set.
void CKorvSDK::replace_Exit() { g_pKorvSDK = nullptr; }
