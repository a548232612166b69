// The three interfaces of a session record. The settings and session interfaces work on the
// record's fields; the pass-through interface forwards to the dispatcher unchanged.
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <new>

#include "korvlr/KorvLR_IF.h"
#include "korvlr_clock.h"
#include "korvlr_session_ops.h"

namespace {

// The reference count the three objects share.
class RefCount {
public:
    int64_t add() { return ++count_; }
    // The new count, and whether the object is to go.
    int64_t drop(bool* last) {
        // fetch_sub gives the count before the decrement, so concurrent releases each see a
        // different number. From a count of 2, the first drop finds 2 and returns 1; the next
        // finds 1, sets last and returns 0.
        int64_t found = count_.fetch_sub(1);
        *last = found <= 1;
        return found - 1;
    }

private:
    // Starts at 1 for whoever created the object, so a release without an earlier addref destroys
    // it.
    std::atomic<int64_t> count_{1};
};

// Writes at most size - 1 characters and a terminator, so size must be at least 1. A 300-character
// text keeps its first 255 in a 256-byte field; a null text gives an empty string.
void copyField(char* out, size_t size, const char* text) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) memcpy(out, text, n);
    out[n] = 0;
}

class Obj_KorvLR_Property final : public IKorvLR_Property {
public:
    explicit Obj_KorvLR_Property(_KORVLR_INFO* info) : info_(info) {}
    int64_t addref() override { return ref_.add(); }
    int64_t release() override {
        bool last = false;
        int64_t n = ref_.drop(&last);
        // The count was copied to n beforehand because no member may be touched once the object is
        // gone.
        if (last) delete this;
        return n;
    }
    // Hands the record to the settings writer first, then applies its two card flags to the camera
    // through SetMediaRecord. The event goes out after backup lock 1 is released, and whether or
    // not the camera took the flags; only the return value tells the caller about that.
    int64_t WriteProperty(_KORVLR_PROPERTY* record) override {
        if (!record) return -1;
        ::WriteProperty(record);
        ::EnterCriticalSectionForBackup(1);
        bool applied = SetMediaRecord(info_, record->CardJPEG != 0, record->CardRAW != 0);
        ::LeaveCriticalSectionForBackup(1);
        korvlrNotify(info_, KORVLR_EVENT_SETTINGS_WRITTEN);
        return applied ? 0 : -1;
    }
    int64_t ReadProperty(_KORVLR_PROPERTY* record) override {
        ::ReadProperty(record);
        korvlrNotify(info_, KORVLR_EVENT_SETTINGS_READ);
        return 0;
    }

private:
    RefCount ref_;
    // Borrowed: releasing the interface leaves the record alone, so the record has to live longer
    // than the object.
    _KORVLR_INFO* info_;
};

// Holds no session state besides its reference count; what it sets lives in the record, mostly
// behind sharedLoad and sharedStore because the session thread uses the same fields. Methods that
// command the camera call open() first and return -1 when that fails.
class Obj_KorvLR final : public IKorvLR {
public:
    explicit Obj_KorvLR(_KORVLR_INFO* info) : info_(info) {}
    ~Obj_KorvLR() override {}

    int64_t addref() override { return ref_.add(); }
    int64_t release() override {
        bool last = false;
        int64_t n = ref_.drop(&last);
        if (last) delete this;
        return n;
    }

    // Repeats the request while the camera reports busy, up to timeoutMs, and returns the
    // dispatcher's result for any other failure. The record changes only after the camera accepted
    // the mode. With keepViewMode it also saves or restores the view mode; trouble with that part
    // does not alter the 0 returned.
    int64_t SetAppCameraPriorityMode(long mode, long timeoutMs, bool keepViewMode) override {
        QSDK_Handle h = nullptr;
        if (!open(&h)) return -1;
        CKorvSDK* sdk = info_->pKorvSDK;
        int64_t start = korvlr::nowMicros();
        long r = sdk->m_pfnSetPriorityMode(h, mode);
        // The first attempt has already been made, so a timeout of 0 means one try. Elapsed time
        // is cut to whole milliseconds: 1999 microseconds count as 1, and a timeout of 2 still
        // allows another attempt.
        while (r != 0) {
            long api = 0, err = 0;
            if (!readErrorNumber(sdk, h, &api, &err) || err != QSDK_ERR_BUSY_RETRY ||
                (korvlr::nowMicros() - start) / 1000 >= timeoutMs)
                return r;
            // Asks for no delay. While the camera stays busy only elapsed time ends the loop, so a
            // replacement clock has to advance.
            korvlr::sleepMs(0);
            r = sdk->m_pfnSetPriorityMode(h, mode);
        }
        sharedStore(info_->appPriorityMode, mode);
        if (!keepViewMode) return 0;
        // Only these two view modes are moved away from and later put back; for other values the
        // view mode is left as it is.
        auto kept = [](long v) { return v == 6 || v == 7; };
        if (mode == QSDK_PRIORITY_PC) {
            long view = 0;
            // If the camera reports 6, then 6 is saved and the camera is set to 2. If that set
            // fails, the saved value becomes 0, so a later return to camera priority restores
            // nothing. If the read itself fails, the earlier saved value stays.
            if (sdk->m_pfnGetProp(h, QSDK_API_GET_VIEWMODE, 2, 1L, &view) == 0) {
                sharedStore(info_->savedViewMode, view);
                if (kept(view) && sdk->m_pfnSetProp(h, QSDK_API_SET_VIEWMODE, 2, 1L, 2L) != 0)
                    sharedStore(info_->savedViewMode, 0);
            }
        } else if (mode == QSDK_PRIORITY_CAMERA) {
            // Puts back a saved 6 or 7. The saved value survives a successful set and is dropped
            // after a failed one.
            long saved = sharedLoad(info_->savedViewMode);
            if (kept(saved) && sdk->m_pfnSetProp(h, QSDK_API_SET_VIEWMODE, 2, 1L, saved) != 0)
                sharedStore(info_->savedViewMode, 0);
        }
        return 0;
    }
    // Makes a single attempt without waiting for a busy camera, and leaves appPriorityMode alone,
    // so the record still holds the mode chosen through SetAppCameraPriorityMode.
    int64_t SetTempPCPriorityModeForShoot() override {
        QSDK_Handle h = nullptr;
        if (!open(&h)) return -1;
        long r = info_->pKorvSDK->m_pfnSetPriorityMode(h, QSDK_PRIORITY_PC);
        // Only -1 is translated into a session error; other results, 0 included, go back
        // unchanged. The busy error is kept apart so that the caller can decide to try again.
        if (r != -1) return r;
        long api = 0, err = 0;
        readErrorNumber(info_->pKorvSDK, h, &api, &err);
        return err == QSDK_ERR_BUSY_RETRY ? KORVLR_ERR_BUSY : KORVLR_ERR_CAMERA;
    }
    // Changes the record only and sends nothing to the camera. Clearing the saved view mode keeps
    // a later switch to camera priority from restoring a stale one.
    int64_t ReSetAppCameraPriorityMode() override {
        sharedStore(info_->appPriorityMode, QSDK_PRIORITY_CAMERA);
        sharedStore(info_->savedViewMode, 0);
        return 0;
    }
    // A refresh that cannot open the camera or read the mode is not reported: the caller gets the
    // last stored mode, just as without a refresh.
    int64_t GetAppCameraPriorityMode(bool refresh) override {
        QSDK_Handle h = nullptr;
        if (refresh && open(&h)) {
            long mode = 0;
            if (info_->pKorvSDK->m_pfnGetPriorityMode(h, &mode) == 0) sharedStore(info_->appPriorityMode, mode);
        }
        return sharedLoad(info_->appPriorityMode);
    }
    int64_t SetAppStartLiveView(bool withFocusAssist) override {
        QSDK_Handle h = nullptr;
        if (!open(&h)) return -1;
        // The assist mode is saved before live view starts, so RestoreMFAssistMode can bring it
        // back later. If the start fails, the saved value is dropped, and the next attempt reads
        // the camera afresh.
        bool assist = withFocusAssist && sharedLoad(info_->boMFAssistSupport);
        if (assist) GetMFAssistMode(info_);
        long r = info_->pKorvSDK->m_pfnSetProp(h, QSDK_API_START_LIVEVIEW, 0);
        if (r == 0) {
            sharedStore(info_->boLiveView, 1);
            sharedStore(info_->boReStartLiveView, 0);
            return 0;
        }
        if (assist) ResetMFAssistMode(info_);
        return r;
    }
    // The running flag is cleared only when the camera accepted the stop. The saved assist mode is
    // not written back here; that takes a separate call to RestoreMFAssistMode.
    int64_t SetAppStopLiveView() override {
        QSDK_Handle h = nullptr;
        if (!open(&h)) return -1;
        long r = info_->pKorvSDK->m_pfnSetProp(h, QSDK_API_STOP_LIVEVIEW, 0);
        if (r == 0) sharedStore(info_->boLiveView, 0);
        return r;
    }
    int8_t IsAppStartLiveView() override { return static_cast<int8_t>(sharedLoad(info_->boLiveView)); }
    int8_t IsAppReStartLiveView() override { return static_cast<int8_t>(sharedLoad(info_->boReStartLiveView)); }
    // Overwrites both flags without sending a command, so it changes what the session believes and
    // not what the camera does.
    int64_t SetAppLiveViewMode(bool running, bool restart) override {
        sharedStore(info_->boLiveView, running ? 1 : 0);
        sharedStore(info_->boReStartLiveView, restart ? 1 : 0);
        return 0;
    }
    int64_t SetShootMode(ShootMode mode) override {
        sharedStore(info_->shootMode, mode);
        return 0;
    }
    ShootMode GetShootMode() override { return sharedLoad(info_->shootMode); }
    QSDK_Handle GetCameraHandle() override {
        KorvLRLock g(cs_boOpen);
        // The session thread sets and clears the handle outside this lock while it detects and
        // opens; it is only ours to read once the open is announced.
        return info_->boOpen == 1 ? cameraHandle(info_) : nullptr;
    }
    // The whole record is copied while cs_cameraCondition is held. A null pointer copies nothing
    // and still counts as success.
    int64_t GetCameraCondition(_CAMERA_CONDITION* condition) override {
        if (!condition) return 0;
        KorvLRLock g(cs_cameraCondition);
        memcpy(condition, &info_->cameraCondition, sizeof *condition);
        return 0;
    }
    int32_t GetLiveVIewImage(uint8_t* buffer, int64_t* length) override {
        return ::GetLiveVIewImage(info_, buffer, length);
    }
    int32_t GetRawInJpeg(const uint8_t* raw, int64_t rawSize, uint8_t* buffer, int64_t* length) override {
        return ::GetRawInJpeg(raw, rawSize, buffer, length);
    }
    int64_t GetDefaultFolder(char* buffer, bool withConditions) override {
        ::GetDefaultPath(buffer, withConditions);
        return 0;
    }
    int64_t GetUserDocumentsFolder(char* buffer, bool withConditions) override {
        ::GetUserDocumentsPath(buffer, withConditions);
        return 0;
    }
    int64_t CopySettingsFolder() override {
        ::CopySettingsFiles();
        return 0;
    }
    // The two release entries have their own cancel codes and their own tests for codes that take
    // a picture, so each method passes its matching pair to the shared release().
    int64_t AppRelease(long code, long* second) override {
        return release(code, second, QSDK_RELEASE_CANCEL, QSDK_ReleaseTakesPicture, false);
    }
    int64_t AppReleaseEX(long code, long* second) override {
        return release(code, second, QSDK_RELEASEEX_CANCEL, QSDK_ReleaseExTakesPicture, true);
    }
    // Each text is cut to its field, leaving 255, 256 and 255 characters at most; a null argument
    // empties the field.
    int64_t SetImageInfomation(const char* text1, const char* text2, const char* comment) override {
        copyField(info_->ownerText1, sizeof info_->ownerText1, text1);
        copyField(info_->ownerText2, sizeof info_->ownerText2, text2);
        copyField(info_->comment, sizeof info_->comment, comment);
        return 0;
    }
    // Copies are bounded by the record's field sizes, not by the caller's buffers, so those must
    // hold 256, 257 and 256 bytes. Null pointers are skipped.
    int64_t GetImageInfomation(char* text1, char* text2, char* comment) override {
        if (text1) copyField(text1, sizeof info_->ownerText1, info_->ownerText1);
        if (text2) copyField(text2, sizeof info_->ownerText2, info_->ownerText2);
        if (comment) copyField(comment, sizeof info_->comment, info_->comment);
        return 0;
    }
    int64_t SetDummyShoot(bool flag) override {
        // The event is reset before the flag is raised. In the other order, a thread that saw the
        // flag and signalled at once could have its signal wiped out. Lowering the flag leaves the
        // event as it is.
        if (flag) ResetEvent(info_->hDummyShootEvent);
        sharedStore(info_->boDummyShoot, flag ? 1 : 0);
        return 0;
    }
    int8_t GetDummyShoot() override { return static_cast<int8_t>(sharedLoad(info_->boDummyShoot)); }
    HANDLE GetDummyShootEventHandle() override { return info_->hDummyShootEvent; }
    int64_t SetThroughImageZoom(long value) override {
        sharedStore(info_->throughImageZoom, value);
        return 0;
    }
    int8_t IsProfessional() override { return static_cast<int8_t>(sharedLoad(info_->boProfessional)); }
    bool GetExifMediaFileName(const char* path, char* fileName, char* folderName, bool raw) override {
        return ::GetExifMediaFileName(path, fileName, folderName, raw);
    }
    int64_t SetKorvLROption(uint64_t bits) override {
        ::SetKorvLROption(bits);
        return 0;
    }
    int32_t GetConnectStatus() override { return sharedLoad(info_->connectStatus); }
    int64_t SetCanShoot(bool flag) override {
        sharedStore(info_->boCanShoot, flag ? 1 : 0);
        return 0;
    }
    bool IsCanShoot() override { return sharedLoad(info_->boCanShoot) != 0; }
    int64_t GetBufferCapacity(long* shootFrames, long* blankFrames) override {
        if (shootFrames) *shootFrames = sharedLoad(info_->shootFrameNum);
        if (blankFrames) *blankFrames = sharedLoad(info_->blankFrameNum);
        return 0;
    }
    int64_t SetBufferCapacity(long shootFrames, long blankFrames) override {
        sharedStore(info_->shootFrameNum, shootFrames);
        sharedStore(info_->blankFrameNum, blankFrames);
        return 0;
    }
    int64_t SetCommonModel(bool flag) override {
        sharedStore(info_->boCommonModel, flag ? 1 : 0);
        return 0;
    }
    // Reads the field under cs_boOpen rather than atomically, so code that changes it has to hold
    // the same lock.
    int64_t GetOpenExCameraMode() override {
        KorvLRLock g(cs_boOpen);
        return info_->openExCameraMode;
    }
    int64_t EnterCriticalSectionForBackup(int index) override { return ::EnterCriticalSectionForBackup(index); }
    int64_t LeaveCriticalSectionForBackup(int index) override { return ::LeaveCriticalSectionForBackup(index); }
    int64_t SetMFAssistSupport(bool flag) override {
        sharedStore(info_->boMFAssistSupport, flag ? 1 : 0);
        return 0;
    }
    // Returns 0 without a camera call when assist is unsupported or when no mode was saved.
    int64_t RestoreMFAssistMode() override {
        if (!sharedLoad(info_->boMFAssistSupport)) return 0;
        return SetMFAssistMode(info_);
    }

private:
    // Tests the binding before opening, so after a true result callers can use info_->pKorvSDK
    // directly.
    bool open(QSDK_Handle* h) { return info_->pKorvSDK && openCamera(info_, h); }

    // Shared body of AppRelease and AppReleaseEX. It returns 0 only if the dispatcher succeeded
    // and, for a code that takes a picture, a capture was reported. Otherwise the caller gets the
    // timeout code, the camera's error number, or the raw result when no number can be had.
    template <typename TakesPicture>
    int64_t release(long code, long* second, long cancelCode, TakesPicture takesPicture, bool ex) {
        long capture = 0;
        // Any release while live view runs marks it for a restart, except a cancel in shoot mode
        // 2, which leaves the mark as it was. The same cancel in shoot mode 1 sets it. The mark is
        // made before the camera is opened or the shutter is driven.
        if (sharedLoad(info_->boLiveView) && !(code == cancelCode && GetShootMode() == 2)) sharedStore(info_->boReStartLiveView, 1);
        QSDK_Handle h = nullptr;
        if (!open(&h)) return -1;
        CKorvSDK* sdk = info_->pKorvSDK;
        long r = ex ? sdk->m_pfnReleaseEx(h, code, &capture, second) : sdk->m_pfnRelease(h, code, &capture, second);
        // Success alone is not enough for a picture code: a result of 0 with capture still 0
        // becomes -1. For a code that takes no picture, the same values give 0.
        if (r == 0) return takesPicture(code) && capture == 0 ? -1 : 0;
        // Returned before the error lookup below, which could replace the timeout with some other
        // error number.
        if (r == QSDK_ERR_CAPTURE_TIMEOUT) return r;
        long api = 0, err = 0;
        // A failure never comes back as 0, even when the dispatcher names no error.
        if (open(&h) && readErrorNumber(sdk, h, &api, &err) && err != 0) return err;
        return r;
    }

    RefCount ref_;
    _KORVLR_INFO* info_;
};

// At most the count and ten property arguments reach the dispatcher.
constexpr long kMaxPropValues = 11;

// A C++ call cannot take its argument count at run time, so each count has its own case. v[0] is
// the property's own count and n includes it: two values a and b arrive as n = 3 and v = {2, a,
// b}, and become fn(h, api, 2, a, b).
template <typename Fn>
long callPropFunc(Fn fn, QSDK_Handle h, long api, long n, const long* v) {
    try {
        switch (n) {
            case 1: return fn(h, api, v[0]);
            case 2: return fn(h, api, v[0], v[1]);
            case 3: return fn(h, api, v[0], v[1], v[2]);
            case 4: return fn(h, api, v[0], v[1], v[2], v[3]);
            case 5: return fn(h, api, v[0], v[1], v[2], v[3], v[4]);
            case 6: return fn(h, api, v[0], v[1], v[2], v[3], v[4], v[5]);
            case 7: return fn(h, api, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
            case 8: return fn(h, api, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            case 9: return fn(h, api, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            case 10: return fn(h, api, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
            case 11: return fn(h, api, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
            // Reached for n = 0 or n above 11.
            default: return -1;
        }
    } catch (...) {
        // Exceptions thrown by the dispatcher call end here as -1, so the caller sees an ordinary
        // failure.
        debugmsg("Obj_KorvLR_QSDKAPI->callPropFunc exception");
        return -1;
    }
}

// Gives the application the dispatcher's calls without the handle argument: each method fetches
// the handle through open() and returns the dispatcher's result as it came, with no retry for a
// busy camera. The only record field written directly here is the live view restart flag, in
// KLR_SetProp.
class Obj_KorvLR_QSDKAPI final : public IKorvLR_QSDKAPI {
public:
    explicit Obj_KorvLR_QSDKAPI(_KORVLR_INFO* info) : info_(info) {}

    int64_t addref() override { return ref_.add(); }
    int64_t release() override {
        bool last = false;
        int64_t n = ref_.drop(&last);
        if (last) delete this;
        return n;
    }

// Builds one forwarding method. The name picks both the method and the table entry, and args is
// expanded inside the body, where h is the local handle; a parameter must therefore not be called
// h. A failed open or an exception gives -1.
#define KLR_PASS(name, params, args)                                    \
    int64_t KLR_##name params override {                                \
        try {                                                           \
            QSDK_Handle h = nullptr;                                    \
            if (!open(&h)) return -1;                                   \
            return info_->pKorvSDK->m_pfn##name args;                   \
        } catch (...) {                                                 \
            debugmsg("Obj_KorvLR_QSDKAPI::KLR_" #name " exception");    \
            return -1;                                                  \
        }                                                               \
    }
    // Expands to KLR_GetPriorityMode(long* a), which calls m_pfnGetPriorityMode(h, a).
    KLR_PASS(GetPriorityMode, (long* a), (h, a))
    KLR_PASS(SetPriorityMode, (long a), (h, a))
    KLR_PASS(CapAEMode, (long* a, long* b), (h, a, b))
    KLR_PASS(GetAEMode, (long* a), (h, a))
    KLR_PASS(SetAEMode, (long a), (h, a))
    KLR_PASS(CapLensZoomPos, (long* a, long* b, long* c, long* d), (h, a, b, c, d))
    KLR_PASS(GetLensZoomPos, (long* a), (h, a))
    KLR_PASS(SetLensZoomPos, (long a), (h, a))
    KLR_PASS(CapAperture, (long a, long* b, long* c), (h, a, b, c))
    KLR_PASS(GetAperture, (long* a), (h, a))
    KLR_PASS(SetAperture, (long a), (h, a))
    KLR_PASS(CapShutterSpeed, (long* a, long* b, long* c), (h, a, b, c))
    KLR_PASS(GetShutterSpeed, (long* a, long* b), (h, a, b))
    KLR_PASS(SetShutterSpeed, (long a, long b), (h, a, b))
    KLR_PASS(CapSensitivity, (long* a, long* b), (h, a, b))
    KLR_PASS(GetSensitivity, (long* a), (h, a))
    KLR_PASS(SetSensitivity, (long a), (h, a))
    KLR_PASS(CapWBMode, (long* a, long* b), (h, a, b))
    KLR_PASS(GetWBMode, (long* a), (h, a))
    KLR_PASS(SetWBMode, (long a), (h, a))
    KLR_PASS(CapWBColorTemp, (long* a, long* b), (h, a, b))
    KLR_PASS(GetWBColorTemp, (long* a), (h, a))
    KLR_PASS(SetWBColorTemp, (long a), (h, a))
    KLR_PASS(CapExposureBias, (long* a, long* b), (h, a, b))
    KLR_PASS(GetExposureBias, (long* a), (h, a))
    KLR_PASS(SetExposureBias, (long a), (h, a))
    KLR_PASS(CapMeteringMode, (long* a, long* b), (h, a, b))
    KLR_PASS(GetMeteringMode, (long* a), (h, a))
    KLR_PASS(SetMeteringMode, (long a), (h, a))
    KLR_PASS(CapDynamicRange, (long* a, long* b), (h, a, b))
    KLR_PASS(SetDynamicRange, (long a), (h, a))
    KLR_PASS(GetDynamicRange, (long* a), (h, a))
    KLR_PASS(CapForceMode, (long* a, long* b), (h, a, b))
    KLR_PASS(SetForceMode, (long a), (h, a))
    KLR_PASS(CapDriveMode, (long* a, long* b), (h, a, b))
    KLR_PASS(GetDriveMode, (long* a), (h, a))
    KLR_PASS(SetDriveMode, (long a), (h, a))
    KLR_PASS(CapMode, (long* a, long* b), (h, a, b))
    KLR_PASS(GetMode, (long* a), (h, a))
    KLR_PASS(SetMode, (long a), (h, a))
    KLR_PASS(CapRelease, (long* a, long* b), (h, a, b))
    KLR_PASS(CapReleaseEx, (long* a, long* b), (h, a, b))
    KLR_PASS(GetReleaseStatus, (long* a), (h, a))

    int64_t KLR_CapProp(long api, long count, ...) override {
        va_list ap;
        va_start(ap, count);
        // Without a binding a null function is passed on, which generic() answers with -1, so
        // va_end still runs. The variable arguments have to be longs or pointers of the same size,
        // since they are all read as long.
        int64_t r = generic(info_->pKorvSDK ? info_->pKorvSDK->m_pfnCapProp : nullptr, "KLR_CapProp", api, count, ap);
        va_end(ap);
        return r;
    }
    int64_t KLR_GetProp(long api, long count, ...) override {
        va_list ap;
        va_start(ap, count);
        int64_t r = generic(info_->pKorvSDK ? info_->pKorvSDK->m_pfnGetProp : nullptr, "KLR_GetProp", api, count, ap);
        va_end(ap);
        return r;
    }
    int64_t KLR_SetProp(long api, long count, ...) override {
        va_list ap;
        va_start(ap, count);
        int64_t r = generic(info_->pKorvSDK ? info_->pKorvSDK->m_pfnSetProp : nullptr, "KLR_SetProp", api, count, ap);
        va_end(ap);
        // A start sent as a plain property call satisfies a pending restart just as
        // SetAppStartLiveView does, so the flag is cleared here too, but only on success.
        if (api == QSDK_API_START_LIVEVIEW && r == 0) sharedStore(info_->boReStartLiveView, 0);
        return r;
    }

    KLR_PASS(ReadImageInfo, (QSDK_ImageInformation * a), (h, a))
    KLR_PASS(ReadImage, (unsigned char* a, unsigned long b), (h, a, b))
    KLR_PASS(ReadPreview, (unsigned char* a, unsigned long b), (h, a, b))
    KLR_PASS(GetErrorNumber, (long* a, long* b), (h, a, b))
    KLR_PASS(GetBufferCapacity, (long* a, long* b), (h, a, b))
    KLR_PASS(CapMediaRecord, (long* a, long* b), (h, a, b))
    KLR_PASS(SetMediaRecord, (long a), (h, a))
    KLR_PASS(GetMediaRecord, (long* a), (h, a))
    KLR_PASS(GetDeviceInfo, (QSDK_DeviceInformation * a), (h, a))
    KLR_PASS(GetDeviceInfoEx, (QSDK_DeviceInformation * a, long* b, long* c), (h, a, b, c))
    KLR_PASS(GetFirmwareVersion, (char* a), (h, a))
    KLR_PASS(GetLensInfo, (QSDK_LensInformation * a), (h, a))
    KLR_PASS(GetLensVersion, (char* a), (h, a))
    KLR_PASS(SetBackupSettings, (long a, unsigned char* b), (h, a, b))
    KLR_PASS(GetBackupSettings, (long* a, unsigned char* b), (h, a, b))
#undef KLR_PASS

private:
    bool open(QSDK_Handle* h) { return info_->pKorvSDK && openCamera(info_, h); }

    // Turns the variable arguments into the array that callPropFunc expects, with the count in
    // front. A null function, a failed open and a count outside 0 to 10 all give -1.
    template <typename Fn>
    int64_t generic(Fn fn, const char* name, long api, long count, va_list ap) {
        try {
            // Never more values are taken from the list than the dispatcher could be given.
            long values[kMaxPropValues] = {};
            long n = 0;
            // A count of 3 gives n = 4 and values {3, a, b, c}; a count of 10 fills all 11 places.
            // With -1 or 11 nothing is read from the list and n stays 0, which is refused below.
            if (count >= 0 && count < kMaxPropValues) {
                n = count + 1;
                values[0] = count;
                for (long i = 1; i < n; ++i) values[i] = va_arg(ap, long);
            }
            QSDK_Handle h = nullptr;
            if (!fn || !open(&h)) return -1;
            if (n == 0) return -1;
            return callPropFunc(fn, h, api, n, values);
        } catch (...) {
            // callPropFunc already catches what the dispatcher throws, so this handler is for the
            // steps before it, such as opening the camera.
            debugmsg("Obj_KorvLR_QSDKAPI::%s exception", name);
            return -1;
        }
    }

    _KORVLR_INFO* info_;
    RefCount ref_;
};

}  // namespace

// Saves the camera's assist mode for SetMFAssistMode to write back. The binding is used without a
// check; SetAppStartLiveView has tested it through open() before calling.
long GetMFAssistMode(_KORVLR_INFO* info) {
    // A mode already saved is kept, so a second live view start does not overwrite the one waiting
    // to be restored. Since 0 stands for nothing saved, a camera mode of 0 is read again next
    // time.
    if (sharedLoad(info->savedMFAssistMode) != 0) return 0;
    CKorvSDK* sdk = info->pKorvSDK;
    QSDK_Handle h = nullptr;
    openCamera(info, &h);
    long mode = 0;
    long r = sdk->m_pfnGetProp(h, QSDK_API_GET_MFASSIST, 1, &mode);
    if (r == 0) {
        sharedStore(info->savedMFAssistMode, mode);
        debugmsg("GetMFAssistMode lMFAssistMode=[0x%08lx]", mode);
    } else {
        long api = 0, err = 0;
        readErrorNumber(sdk, h, &api, &err);
        debugmsg("GetMFAssistMode error lAPICode=[0x%08lx] lErrCode=[0x%08lx]", api, err);
    }
    return r;
}

// Writes the saved mode back to the camera. With nothing saved it returns 0 and sends no command,
// so a repeated restore does nothing.
long SetMFAssistMode(_KORVLR_INFO* info) {
    long saved = sharedLoad(info->savedMFAssistMode);
    if (saved == 0) return 0;
    CKorvSDK* sdk = info->pKorvSDK;
    QSDK_Handle h = nullptr;
    openCamera(info, &h);
    long r = sdk->m_pfnSetProp(h, QSDK_API_SET_MFASSIST, 1, saved);
    if (r == 0) {
        debugmsg("SetMFAssistMode lMFAssistMode=[0x%08lx]", saved);
    } else {
        long api = 0, err = 0;
        readErrorNumber(sdk, h, &api, &err);
        debugmsg("SetMFAssistMode error lAPICode=[0x%08lx] lErrCode=[0x%08lx]", api, err);
    }
    // The saved mode is dropped even when the camera refused it, so each saved value gets one
    // attempt. The result of that attempt is still returned.
    ResetMFAssistMode(info);
    return r;
}

// Zero is the mark the other two functions test for, so after this the next GetMFAssistMode asks
// the camera again.
long ResetMFAssistMode(_KORVLR_INFO* info) {
    sharedStore(info->savedMFAssistMode, 0);
    debugmsg("ResetMFAssistMode");
    return 0;
}

// Returns KORVLR_OK in every case, so callers must test *out: it is null for a missing record, an
// unknown type or a failed allocation. A created object carries one reference, which the caller
// gives back through release().
int32_t CreateIFImpl(_KORVLR_INFO* info, long type, void** out) {
    if (!out) return KORVLR_OK;
    *out = nullptr;
    // An interface outlives no record; without one there is nothing to hand out.
    if (!info) return KORVLR_OK;
    switch (type) {
        // The conversion to the interface type comes before the pointer is stored as void, so the
        // caller has to cast it back to that same interface. The non-throwing new turns a lack of
        // memory into a null result instead of an exception.
        case KORVLR_IF_PROPERTY: *out = static_cast<IKorvLR_Property*>(new (std::nothrow) Obj_KorvLR_Property(info)); break;
        case KORVLR_IF_SESSION: *out = static_cast<IKorvLR*>(new (std::nothrow) Obj_KorvLR(info)); break;
        case KORVLR_IF_QSDKAPI: *out = static_cast<IKorvLR_QSDKAPI*>(new (std::nothrow) Obj_KorvLR_QSDKAPI(info)); break;
        default: break;
    }
    return KORVLR_OK;
}
