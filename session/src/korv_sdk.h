#pragma once
// The session's binding of the SDK dispatcher: its entry points by name, the dispatcher lock
// and the two release wrappers that retry busy releases and wait for the picture.
#include <atomic>
#include <cstdint>

#include "korvlr/KorvLR.h"
#include "kvos/korvlr_util.h"
#include "qsdk/QSDK.h"

class CKorvSDK {
public:
    // Binding results.
    static constexpr int kBound = 0;
    static constexpr int kLoadFailed = -1;
    static constexpr int kNameMissing = -2;

    // The longest any release waits for its picture, whatever the camera reports.
    static constexpr int64_t kReleaseWaitCapMicros = 2LL * 2048000000LL + 30000000LL;

    CKorvSDK(HMODULE module, const char* subPath, KORVLR_NOTIFY_PROC notify, uintptr_t userParam);
    virtual ~CKorvSDK();
    CKorvSDK(const CKorvSDK&) = delete;
    CKorvSDK& operator=(const CKorvSDK&) = delete;

    int GetError() const { return m_result; }
    HMODULE GetHModule() const { return m_module; }
    void EnterCriticalSection() { ::EnterCriticalSection(&m_lock); }
    void LeaveCriticalSection() { ::LeaveCriticalSection(&m_lock); }

    // Twice the exposure time of the code plus 30 s; 0 for an unknown code.
    static int64_t GetMaxExposureTime(long code);
    void LogMsg(int, const char*) {}

    static long replace_QSDK_Release(QSDK_Handle h, long code, long* captureResult, long* second);
    static long replace_QSDK_ReleaseEx(QSDK_Handle h, long code, long* captureResult, long* second);

    long retry_QSDK_Release(QSDK_Handle h, long code, long* captureResult, long* second);
    long retry_QSDK_ReleaseEx(QSDK_Handle h, long code, long* captureResult, long* second);
    long retry_GetShutterSpeed(QSDK_Handle h, long* code, long* extension, long timeoutMs);
    bool IsShootCancelSupport(QSDK_Handle h);
    bool IsShootCancelSupportEx(QSDK_Handle h);

    // Helpers that nothing calls: a lookup that stores the entry found (null when missing) and
    // hands back `value`; and setting and clearing the binding the release wrappers use.
    static long GetProcAddressWithIndirection(HMODULE module, const char* name, void** entry, long value);
    static void replace_Init(CKorvSDK* binding);
    static void replace_Exit();

    // For tests of the waits.
    int64_t maxWait() const;
    int64_t releaseStart() const { return m_releaseStart.load(); }

    // The entry table; m_pfnRelease and m_pfnReleaseEx are the wrappers.
#define KORVSDK_DECLARE_ENTRY(name, params) PFN_QSDK_##name m_pfn##name = nullptr;
    QSDK_ENTRY_POINTS(KORVSDK_DECLARE_ENTRY)
#undef KORVSDK_DECLARE_ENTRY
    // The dispatcher's own release functions.
    PFN_QSDK_Release m_pfnQSDK_Release = nullptr;
    PFN_QSDK_ReleaseEx m_pfnQSDK_ReleaseEx = nullptr;
    // Optional: ends the session thread's running detection when the session ends.
    PFN_QSDK_StopDetect m_pfnStopDetect = nullptr;
    PFN_QSDK_ReadImageWithLength m_pfnReadImageWithLength = nullptr;

private:
    long releasePicture(QSDK_Handle h, long code, long* captureResult, long* second);
    long releaseEx(QSDK_Handle h, long code, long* captureResult, long* second);
    long retryRelease(PFN_QSDK_Release fn, const char* name, QSDK_Handle h, long code, long* captureResult,
                      long* second);
    bool hasReleaseCode(PFN_QSDK_CapRelease fn, QSDK_Handle h, long wanted);
    void setMaxWait(int64_t micros);
    void notifyCancellable(QSDK_Handle h);
    // Time since the running long exposure started, taken once; 0 when none runs.
    int64_t takeExposureElapsed(int64_t now);
    void logError(const char* entry, QSDK_Handle h);

    KORVLR_NOTIFY_PROC m_notify;
    uintptr_t m_userParam;
    std::atomic<int64_t> m_releaseStart{0};
    int64_t m_maxWait = 0;
    int m_result = kBound;
    CRITICAL_SECTION m_lock;
    HMODULE m_module = nullptr;
};

// The binding the release wrappers use: the one created last.
extern std::atomic<CKorvSDK*> g_pKorvSDK;
