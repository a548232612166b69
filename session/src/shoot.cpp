// One complete shutter release on the open camera: live view stopped for the shot, the
// computer given priority, continuous focus switched to single for the shot and back.
#include <algorithm>
#include <cstring>
#include <string>

#include "korvlr_clock.h"
#include "korvlr_session_ops.h"

namespace {

// The array in ShootImpl holds 512 codes. An announced count is accepted only from 1 to 511, so it
// stays below that size.
constexpr long kMaxReleaseList = 512;
constexpr long kMaxReleaseCodes = 511;
constexpr long kEndHalfPress = 4;
constexpr long kFocusRetryMs = 500;
constexpr long kFocusRetrySleepMs = 100;

// Zero in a code field means the camera's list held no code of that group.
struct ReleaseCodes {
    long half = 0, full = 0, single = 0;
    bool hasEndMark = false;
};

// Bits 8 to 15 of a code pick its group, and the lowest code of each group wins whatever the list
// order. For example, 0x305 and then 0x304 both fall in group 0x03, and full ends as 0x304. A
// plain 4 has group 0, reaches the default branch and sets hasEndMark.
ReleaseCodes chooseCodes(const long* list, long n) {
    ReleaseCodes c;
    auto smallest = [](long& slot, long code) {
        if (slot == 0 || code < slot) slot = code;
    };
    for (long i = 0; i < n; ++i) {
        long code = list[i];
        switch ((code >> 8) & 0xFF) {
            case 0x02: smallest(c.half, code); break;
            case 0x03: smallest(c.full, code); break;
            case 0x01: smallest(c.single, code); break;
            default:
                if (code & 0x04) c.hasEndMark = true;
        }
    }
    return c;
}

}  // namespace

// Zero maps to success, so a caller whose step failed without a known error number must pass
// something nonzero.
int32_t convKORVLRERR(long errorNumber) {
    if (errorNumber == 0) return KORVLR_OK;
    return errorNumber == QSDK_ERR_BUSY_RETRY ? KORVLR_ERR_BUSY : KORVLR_ERR_CAMERA;
}

// Both outputs are cleared first, so they can be logged even when this returns false.
bool readErrorNumber(CKorvSDK* sdk, QSDK_Handle h, long* apiCode, long* errorNumber) {
    *apiCode = 0;
    *errorNumber = 0;
    return sdk->m_pfnGetErrorNumber && sdk->m_pfnGetErrorNumber(h, apiCode, errorNumber) == 0;
}

// The lock covers only the check and the copy of the handle, and is released on return. Callers
// here take the dispatcher lock before calling; keep that order.
bool openCamera(_KORVLR_INFO* info, QSDK_Handle* h) {
    KorvLRLock open(cs_boOpen);
    // The session thread sets the handle while it opens, outside this lock; it is only ours to
    // read once the open is announced.
    const bool isOpen = info->boOpen == 1;
    *h = isOpen ? info->hCamera : nullptr;
    return isOpen;
}

// Uses hCamera directly, so the caller must already have found the session open. Only the busy
// error is retried. The time is checked before the sleep, so the last attempt can fall after the
// limit: with 500 ms, a busy answer at 450 ms still leads to one more try at about 550 ms.
// errorNumber stays untouched when the error cannot be read.
long RetrySetFocusMode(_KORVLR_INFO* info, long mode, long timeoutMs, long* errorNumber) {
    CKorvSDK* sdk = info->pKorvSDK;
    QSDK_Handle h = info->hCamera;
    int64_t start = korvlr::nowMicros();
    long r = sdk->m_pfnSetProp(h, QSDK_API_SET_FOCUSMODE, 1, mode);
    while (r != 0) {
        long api = 0, err = 0;
        if (!readErrorNumber(sdk, h, &api, &err)) return r;
        if (errorNumber) *errorNumber = err;
        debugmsg("  SetFocusMode error lAPICode=[0x%08lx] lErrCode=[0x%08lx]", api, err);
        if (err != QSDK_ERR_BUSY_RETRY || (korvlr::nowMicros() - start) / 1000 >= timeoutMs) return r;
        korvlr::sleepMs(kFocusRetrySleepMs);
        r = sdk->m_pfnSetProp(h, QSDK_API_SET_FOCUSMODE, 1, mode);
    }
    return 0;
}

bool GetFocusMode(_KORVLR_INFO* info, long* mode) {
    return info->pKorvSDK->m_pfnGetProp(info->hCamera, QSDK_API_GET_FOCUSMODE, 1, mode) == 0;
}

int32_t ShootImpl(_KORVLR_INFO* info) {
    if (!info || !info->pKorvSDK) return KORVLR_ERR_NO_SESSION;
    CKorvSDK* sdk = info->pKorvSDK;
    KorvSDKLock dispatcher(sdk);
    QSDK_Handle h = nullptr;
    if (!openCamera(info, &h)) return KORVLR_ERR_NO_SESSION;

    // The failing step's error number decides the result; a failure that carries none (a
    // picture that never reached the buffer) is a refused shot unless the camera reported the
    // capture (below).
    auto failure = [&](long r, const char* text) -> int32_t {
        long api = 0, err = 0;
        // A result of -1 means the number has to be fetched from the dispatcher; any other nonzero
        // result is logged as the number itself and never counts as busy.
        if (r == -1) readErrorNumber(sdk, h, &api, &err);
        else err = r;
        debugmsg("  %s error lAPICode=[0x%08lx] lErrCode=[0x%08lx]", text, api, err);
        return r == -1 && err == QSDK_ERR_BUSY_RETRY ? KORVLR_ERR_BUSY : KORVLR_ERR_CAMERA;
    };

    if (sharedLoad(info->boLiveView)) {
        sdk->m_pfnSetProp(h, QSDK_API_STOP_LIVEVIEW, 0);
        // boLiveView stays set; the next image read sees both flags and starts live view again.
        sharedStore(info->boReStartLiveView, 1);
        std::string product;
        {
            KorvLRLock dev(cs_cameraDeviceInfo);
            product.assign(info->cameraDeviceInfo.product,
                           strnlen(info->cameraDeviceInfo.product, sizeof info->cameraDeviceInfo.product));
        }
        // Only the camera's zoom goes back to 1. throughImageZoom keeps the wanted value, from
        // which the restart sets a zoom of 2 or more again.
        if (product != "Pell-1" && !info->boCommonModel && sharedLoad(info->throughImageZoom) != 1)
            sdk->m_pfnSetProp(h, QSDK_API_SET_LIVEVIEW_ZOOM, 1, 1L);
    }

    long priority = 0;
    long r = sdk->m_pfnGetPriorityMode(h, &priority);
    if (r != 0) return failure(r, "m_pfnGetPriorityMode");
    // Priority is not handed back here; the next image read sets the application's wanted mode.
    if (priority == QSDK_PRIORITY_CAMERA) {
        r = sdk->m_pfnSetPriorityMode(h, QSDK_PRIORITY_PC);
        if (r != 0) return failure(r, "klrShoot:m_pfnSetPriorityMode");
    }

    long focus = 0;
    r = sdk->m_pfnGetProp(h, QSDK_API_GET_FOCUSMODE, 1, &focus);
    if (r != 0) return failure(r, "klrShoot:m_pfnGetProp");
    bool focusSwitched = false;
    if (focus == QSDK_FOCUS_AFC) {
        long err = 0;
        // An unread error leaves err at 0, which would convert to success, hence the -1.
        if (RetrySetFocusMode(info, QSDK_FOCUS_AFS, kFocusRetryMs, &err) != 0) return convKORVLRERR(err ? err : -1);
        debugmsg("  klrShoot:m_pfnSetProp SetFocusMode AF-S");
        focusSwitched = true;
    }

    int32_t result = KORVLR_OK;
    // The shot runs in a lambda so that each early return still reaches the focus restore below.
    [&] {
        long count = 0;
        // The call without a list asks for the count alone; the second call passes the capacity in
        // n and gets the number filled back.
        if (sdk->m_pfnCapRelease(h, &count, nullptr) != 0 || count < 1 || count > kMaxReleaseCodes) {
            result = KORVLR_ERR_CAMERA;
            return;
        }
        long list[kMaxReleaseList] = {};
        long n = kMaxReleaseList;
        if (sdk->m_pfnCapRelease(h, &n, list) != 0 || n < 1) {
            result = KORVLR_ERR_CAMERA;
            return;
        }
        // The bound keeps the scan inside the array even if the second call reports more codes
        // than fit.
        ReleaseCodes codes = chooseCodes(list, std::min(n, kMaxReleaseList));
        // A single-release code is required even when the half and full pair is used.
        if (codes.single == 0) {
            result = KORVLR_ERR_CAMERA;
            return;
        }
        long capture = 0, second = 0;
        // Once the camera reported the capture, the picture is taken: what failed after it
        // (the wait for its image, a camera that stopped answering, the end of the half press)
        // is logged, and the image is read when the camera gives it.
        auto taken = [&](int32_t r) {
            if (capture == 0 || r == KORVLR_OK) return r;
            debugmsg("  klrShoot: the camera took the picture; its image is read when it comes");
            return KORVLR_OK;
        };
        if (codes.half && codes.full) {
            r = sdk->m_pfnRelease(h, codes.half, &capture, &second);
            if (r != 0) {
                result = failure(r, "klrShoot:m_pfnRelease with S1ON");
                return;
            }
            // Cleared so that a value left by the half press cannot pass for a taken picture.
            capture = second = 0;
            r = sdk->m_pfnRelease(h, codes.full, &capture, &second);
            if (r != 0) {
                // The half press is ended whatever the full press did.
                result = failure(r, "klrShoot:m_pfnRelease with S2");
                // Separate outputs keep the full press's capture value, which taken() needs
                // afterwards.
                long c4 = 0, s4 = 0;
                r = sdk->m_pfnRelease(h, kEndHalfPress, &c4, &s4);
                if (r != 0) result = failure(r, "klrShoot:m_pfnRelease with S2");
                result = taken(result);
                return;
            }
            result = codes.full == 0x304 && capture == 0 ? KORVLR_ERR_CAMERA : KORVLR_OK;
            if (result == KORVLR_OK && !codes.hasEndMark) {
                long c4 = 0, s4 = 0;
                r = sdk->m_pfnRelease(h, kEndHalfPress, &c4, &s4);
                if (r != 0) result = taken(failure(r, "klrShoot:m_pfnRelease with S2"));
            }
            return;
        }
        r = sdk->m_pfnRelease(h, codes.single, &capture, &second);
        if (r != 0) {
            result = taken(failure(r, "klrShoot:m_pfnRelease"));
            return;
        }
        // With code 0x104, success without a reported capture counts as a failure; other single
        // codes are accepted without one.
        result = codes.single == 0x104 && capture == 0 ? KORVLR_ERR_CAMERA : KORVLR_OK;
    }();

    // Runs after a failed shot too, and a failure to switch back does not change the shot's
    // result.
    if (focusSwitched) {
        long err = 0;
        if (RetrySetFocusMode(info, QSDK_FOCUS_AFC, kFocusRetryMs, &err) == 0)
            debugmsg("  klrShoot:m_pfnSetProp SetFocusMode AF-C");
    }
    return result;
}
