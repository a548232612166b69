// The live-view exports.
#include "view/LiveView.h"
#include "view/WhiteBalance.h"

using namespace NsSDK;
using namespace kvview;
using kvsdk::TracePtr;

#define U16 KPL_PTP_DATA_TYPE_UINT16

namespace {
long RunOpenCapture(char** hCamera, int apiCode) {
    // The command lives only for this call. CommandExec picks start or stop by apiCode, so one
    // class serves both exports.
    CCameraCommandOpenCapture command(apiCode, hCamera);
    return RunCommand(hCamera, command);
}
}  // namespace

KVSDK_EXPORT long SDK_StartLiveView(char** hCamera) {
    DEBUG_LOG_PRINTF("--> StartLiveView()");
    long r = Guard([&] { return RunOpenCapture(hCamera, CCameraCommandOpenCapture::API_START); });
    DEBUG_LOG_PRINTF("<-- StartLiveView() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_StopLiveView(char** hCamera) {
    DEBUG_LOG_PRINTF("--> StopLiveView()");
    long r = Guard([&] { return RunOpenCapture(hCamera, CCameraCommandOpenCapture::API_STOP); });
    DEBUG_LOG_PRINTF("<-- StopLiveView() return %ld\n", r);
    return r;
}

// The parameter object is built inside the guarded lambda, so its constructor is covered as well;
// the exposure class looks up its table there. A value without a table row fails with
// SDKErr_INVALIDPARAM.
#define KVVIEW_LIVE_SET(name, api, cls)                                  \
    KVSDK_EXPORT long SDK_##name(char** hCamera, long value) {           \
        DEBUG_LOG_PRINTF("--> " #name "(value=%ld)", value);             \
        long r = Guard([&] {                                             \
            cls param(api, hCamera);                                     \
            param.SetApiParam(value);                                    \
            return RunSet(hCamera, param);                               \
        });                                                              \
        DEBUG_LOG_PRINTF("<-- " #name "() return %ld\n", r);             \
        return r;                                                        \
    }
// T is the type of the caller's cell: long for colour mode and exposure, int for the tuning, whose
// class has its own GetApiParam. A null pValue is passed on and refused by GetFunc_BeforeGetParam.
#define KVVIEW_LIVE_GET(name, api, cls, T)                                             \
    KVSDK_EXPORT long SDK_##name(char** hCamera, T* pValue) {                          \
        DEBUG_LOG_PRINTF("--> " #name "(pValue=0x%08x)", TracePtr(pValue));            \
        long r = Guard([&] {                                                           \
            cls param(api, hCamera);                                                   \
            param.GetApiParam(pValue);                                                 \
            return RunGet(hCamera, param);                                             \
        });                                                                            \
        DEBUG_LOG_PRINTF("<-- " #name "() return %ld\n", r);                           \
        return r;                                                                      \
    }

// A setter and its getter have different API codes but must name the same class, which supplies
// the property code and the table. With different classes a value written would be read back
// through another table.
KVVIEW_LIVE_SET(SetLiveViewColorMode, 0x3303, CCameraParamLiveViewColorMode)
KVVIEW_LIVE_GET(GetLiveViewColorMode, 0x3304, CCameraParamLiveViewColorMode, long)
KVVIEW_LIVE_GET(GetLiveViewTuning, 0x3312, CCameraParamLiveImageTuning, int)
KVVIEW_LIVE_SET(SetLiveViewExposure, 0x3313, CCameraParamLiveImageManualExposure)
KVVIEW_LIVE_GET(GetLiveViewExposure, 0x3314, CCameraParamLiveImageManualExposure, long)

KVSDK_EXPORT long SDK_SetLiveViewTuning(char** hCamera, int tuning) {
    DEBUG_LOG_PRINTF("--> SetLiveViewTuning(tuning=%d)", tuning);
    long r = Guard([&] {
        // Written out because this export takes an int where KVVIEW_LIVE_SET declares a long.
        // Tuning 0 is sent as 2 and 1 as 1; other values have no row and are refused.
        CCameraParamLiveImageTuning param(0x3311, hCamera);
        param.SetApiParam(tuning);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetLiveViewTuning() return %ld\n", r);
    return r;
}

// These settings have no value table here. The exports of one setting share a property code, such
// as 0xD173 for 0x3323, 0x3324 and 0x3329, and differ in API code. KVVIEW_SET_PLAIN hands
// RunSetInt a final false where KVVIEW_SET keeps the default, so the two are not interchangeable.
KVVIEW_SET_PLAIN(SetLiveViewBrightness, 0x3305, 0xD01A, U16)
KVVIEW_GET(GetLiveViewBrightness, 0x3306, 0xD01A, U16)
KVVIEW_SET_PLAIN(SetLiveViewCondition, 0x3309, 0xD175, U16)
KVVIEW_GET(GetLiveViewCondition, 0x3310, 0xD175, U16)
KVVIEW_SET(SetLiveViewStyle, 0x3319, 0xD01E, U16)
KVVIEW_GET(GetLiveViewStyle, 0x3320, 0xD01E, U16)
KVVIEW_SET(SetVideoOutOnOff, 0x3321, 0xD168, U16)
KVVIEW_GET(GetVideoOutOnOff, 0x3322, 0xD168, U16)
KVVIEW_SET(SetLiveViewImageQuality, 0x3323, 0xD173, U16)
KVVIEW_GET(GetLiveViewImageQuality, 0x3324, 0xD173, U16)
KVVIEW_SET(SetLiveViewImageSize, 0x3325, 0xD174, U16)
KVVIEW_GET(GetLiveViewImageSize, 0x3326, 0xD174, U16)
KVVIEW_CAP(CapLiveViewImageQuality, 0x3329, 0xD173, U16)
KVVIEW_CAP(CapLiveViewImageSize, 0x332A, 0xD174, U16)

KVSDK_EXPORT long SDK_SetLiveViewWhiteBalanceMode(char** hCamera, long wbMode) {
    DEBUG_LOG_PRINTF("--> SetLiveViewWhiteBalanceMode(wbMode=%ld)", wbMode);
    long r = Guard([&] {
        CCameraCommandWhiteBalanceMode command(0x3315, hCamera);
        // The colour temperature is 0 because the command writes a temperature only for code
        // 0x2301; 0x3315 sets the mode alone.
        command.SetParam(wbMode, 0);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetLiveViewWhiteBalanceMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetLiveViewWhiteBalanceMode(char** hCamera, long* pWbMode) {
    DEBUG_LOG_PRINTF("--> GetLiveViewWhiteBalanceMode(pWbMode=0x%08x)", TracePtr(pWbMode));
    long r = Guard([&] {
        CCameraCommandWhiteBalanceMode command(0x3316, hCamera);
        // A null temperature pointer is accepted: for 0x3316 the command checks and fills the mode
        // pointer only.
        command.GetParam(pWbMode, nullptr);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetLiveViewWhiteBalanceMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetLiveViewWhiteBalanceGain(char** hCamera, long rGain, long bGain) {
    DEBUG_LOG_PRINTF("--> SetLiveViewWhiteBalanceGain(rGain=%ld, bGain=%ld)", rGain, bGain);
    long r = Guard([&] {
        // The property is a constructor argument, which here selects the live-view gain. Red and
        // blue come from the caller; green is a fixed value added when the text is built.
        CCameraParamRGBGain param(0x3317, hCamera, prop::LiveViewRGBGain);
        param.SetApiParam(rGain, bGain);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetLiveViewWhiteBalanceGain() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetLiveViewWhiteBalanceGain(char** hCamera, long* pRGain, long* pBGain) {
    DEBUG_LOG_PRINTF("--> GetLiveViewWhiteBalanceGain(pRGain=0x%08x, pBGain=0x%08x)", TracePtr(pRGain),
                     TracePtr(pBGain));
    long r = Guard([&] {
        CCameraParamRGBGain param(0x3318, hCamera, prop::LiveViewRGBGain);
        // Both pointers are required. A gain outside the accepted range is stored before the call
        // reports SDKErr_NOTSUPPORTEDVALUE, so a failed call may have changed the caller's cells.
        param.GetApiParam(pRGain, pBGain);
        return RunGet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetLiveViewWhiteBalanceGain() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetThroughImageZoom(char** hCamera, long setting) {
    DEBUG_LOG_PRINTF("--> SetThroughImageZoom(setting=%ld)", setting);
    // Uses the zoom exports' own conversion, not the table of CCameraParamLiveViewZoom, although
    // both work on property 0xD01B. With the conversion on, setting 15 is sent as 9.
    long r = Guard([&] { return RunSetInt(0x3327, hCamera, 0xD01B, U16, SDK_ConvertSetZoomParam(setting)); });
    DEBUG_LOG_PRINTF("<-- SetThroughImageZoom() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetThroughImageZoom(char** hCamera, long* pSetting) {
    DEBUG_LOG_PRINTF("--> GetThroughImageZoom(pSetting=0x%08x)", TracePtr(pSetting));
    long r = Guard([&] {
        long result = RunGetInt(0x3328, hCamera, 0xD01B, U16, pSetting);
        // Converted in place, and only after success: after a failure the cell may still hold the
        // caller's own number.
        if (result == 0 && pSetting) *pSetting = SDK_ConvertGetZoomParam(*pSetting);
        return result;
    });
    DEBUG_LOG_PRINTF("<-- GetThroughImageZoom() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_CapThroughImageZoom(char** hCamera, long* plNum, long* setting) {
    DEBUG_LOG_PRINTF("--> CapThroughImageZoom(plNum=0x%08x)", TracePtr(plNum));
    long r = Guard([&] {
        long result = RunCapsInt(0x332B, hCamera, 0xD01B, U16, plNum, setting);
        // With a null setting there is no list to convert, as in the counting call of the two-call
        // protocol. With the conversion on, camera values 5, 9 and 10 become 13, 15 and 16 in the
        // caller's array.
        if (result == 0 && setting && plNum)
            for (long i = 0; i < *plNum; ++i) setting[i] = SDK_ConvertGetZoomParam(setting[i]);
        return result;
    });
    DEBUG_LOG_PRINTF("<-- CapThroughImageZoom() return %ld\n", r);
    return r;
}
