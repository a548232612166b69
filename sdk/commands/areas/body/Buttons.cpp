// Custom settings of buttons, dials and displays, the command dials and the frame-guide grid.
#include <cstring>

#include "body/Body.h"
#include "body/BodyExport.h"
#include "body/Reports.h"
#include "sdkframe/HandleData.h"
#include "sdkframe/PlatformDependent.h"

using namespace NsSDK;
using namespace NsCamera;
using kvsdk::TracePtr;
using namespace kvsdk::body;
using PropData = CCameraPropertyList::PropData;

// ---------------------------------------------------------------- command dials


SDKErr CCameraCommandCommandDialSetting::CheckParameter() {
    // Outputs matter just for a read. The write export passes four null pointers, so testing them
    // there would refuse each write. One null pointer refuses the whole read.
    if (m_iApiCode == API_GET)
        for (long* p : m_pOut)
            if (!p) return SDKErr_NULLPOINTER;
    return CCommand::CheckParameter();
}

// Writes or reads the four dial properties one after another in PROPS order. The exchange goes
// through parameter objects or the inherited property reader, so neither argument is needed.
SDKErr CCameraCommandCommandDialSetting::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (m_iApiCode == API_SET) {
        // The first failure ends the writes; those before it stay written.
        for (int i = 0; i < 4; ++i) {
            // A property code is fixed at construction, so each pass needs its own object. It
            // carries this command's API code and is driven directly, not through the instance's
            // API_SetParamFunc, because this code already runs inside an executing command.
            CCameraParamForSetInt param(m_iApiCode, m_hCamera, PROPS[i], KPL_PTP_DATA_TYPE_UINT16);
            // If the third write fails, 0xD147 and 0xD148 hold their new values, 0xD149 gave the
            // error and 0xD14A is not attempted.
            param.SetApiParam(m_lIn[i]);
            // The object must be initialised before SetParamFunc can use it. Zero means success in
            // both calls, and any other value goes back unchanged to the caller.
            if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
            if (SDKErr err = param.SetParamFunc()) return err;
        }
        return 0;
    }
    // An API code that is neither the set nor the get code means the object was built wrongly, so
    // this is reported as an internal error, not as a bad argument.
    if (m_iApiCode != API_GET) return SDKErr_INTERNAL;
    // Results go straight into the caller's variables, without a staging copy. When a later read
    // fails, the earlier outputs may already have changed, so callers should use the four values
    // only after a zero return.
    for (int i = 0; i < 4; ++i)
        if (SDKErr err = GetDevicePropInt(PROPS[i], KPL_PTP_DATA_TYPE_UINT16, m_pOut[i])) return err;
    return 0;
}

// ---------------------------------------------------------------- frame-guide grid

SDKErr CCameraCommandGuideGridInfo::CheckParameter() {
    // The grid is the source of a write and the target of a read, so both directions need it. Its
    // length can't be checked here: the caller must supply GRID_VALUES elements, 14 longs.
    if (!m_pGridInfo) return SDKErr_NULLPOINTER;
    return CCommand::CheckParameter();
}

// Converts between the caller's 14 numbers and the single comma-separated text that the camera
// property holds. A write builds the text and sends it; a read fetches the text and splits it
// again.
SDKErr CCameraCommandGuideGridInfo::CommandExec(CSDKAPI&, CPTPCommand&) {
    CToolString tool;
    // The loop below appends to this buffer, so it has to start as an empty string. On the read
    // path, clearing it keeps stale text out of the parse.
    std::memset(m_szText, 0, sizeof m_szText);
    if (m_iApiCode == API_SET) {
        // Each value brings its own comma, the last one included, so 5, -3, 0 start the text as
        // "5,-3,0," and the whole ends in a comma.
        for (int i = 0; i < GRID_VALUES; ++i) {
            char value[CToolString::INT_STR_SIZE + 1] = {};
            // The cast matches the int that %d expects, as long is 64 bits wide on some platforms.
            // There, a value outside the 32-bit range loses its upper bits: 4294967297 would be
            // sent as 1.
            tool.StrWithFormat(value, sizeof value, "%d,", static_cast<int32_t>(m_pGridInfo[i]));
            tool.AppendStr(m_szText, sizeof m_szText, value);
        }
        // The text has to be complete before it is handed over, and the object must have it before
        // SetParamFunc runs.
        m_SetParam.SetApiParam(m_szText);
        if (SDKErr err = m_SetParam.InitializeCommonAPI(nullptr)) return err;
        return m_SetParam.SetParamFunc();
    }
    if (m_iApiCode != API_GET) return SDKErr_INTERNAL;
    // The destination and its size are registered first, and GetParamFunc then fills it. m_szText
    // means nothing to the parser until both calls below have returned zero.
    m_GetParam.GetApiParam(m_szText, TEXT_SIZE);
    if (SDKErr err = m_GetParam.InitializeCommonAPI(nullptr)) return err;
    if (SDKErr err = m_GetParam.GetParamFunc()) return err;
    for (int i = 0; i < GRID_VALUES; ++i) {
        // As large as the whole text, so no single field can be too long for it.
        char field[TEXT_SIZE] = {};
        // A zero result from GetField ends the read as invalid, but entries stored in earlier
        // passes stay changed. If that happens at i = 5, elements 0 to 4 are new and 5 to 13 keep
        // the caller's old values.
        if (tool.GetField(m_szText, ',', i, field, sizeof field) == 0) return SDKErr_INVALIDPARAM;
        // Going through int32_t before widening keeps the sign right where long has 64 bits: a bit
        // pattern of 0xFFFFFFFF arrives as -1, not 4294967295.
        m_pGridInfo[i] = static_cast<long>(static_cast<int32_t>(tool.StrToInt(field)));
    }
    return 0;
}

// ---------------------------------------------------------------- plain exports

#define KV_BODY_SET(Name, api, prop, dtype, arg)                                  \
    KVSDK_EXPORT long SDK_Set##Name(char** hCamera, long arg) {                  \
        DEBUG_LOG_PRINTF("--> Set" #Name "(" #arg "=%ld)", arg);                 \
        long r = SetInt(api, hCamera, prop, dtype, arg);                          \
        DEBUG_LOG_PRINTF("<-- Set" #Name "() return %ld\n", r);                  \
        return r;                                                                \
    }
// The name and argument spelling are pasted into both the exported symbol and the trace text, so
// renaming either in a table row changes what callers link to or what the log shows. Deref logs 0
// for a null pointer. After a failure, the traced value is simply what the caller's variable
// holds.
#define KV_BODY_GET(Name, api, prop, dtype, arg)                                               \
    KVSDK_EXPORT long SDK_Get##Name(char** hCamera, long* arg) {                              \
        DEBUG_LOG_PRINTF("--> Get" #Name "(" #arg "=0x%08x)", TracePtr(arg));                 \
        long r = GetInt(api, hCamera, prop, dtype, arg);                                       \
        DEBUG_LOG_PRINTF("<-- Get" #Name "() return %ld, *" #arg " = %ld\n", r, Deref(arg));  \
        return r;                                                                             \
    }
// The count comes before the array here, as in CapInt, which itself hands the two to
// GetApiCapsBuffer in the opposite order.
#define KV_BODY_CAP(Name, api, prop, dtype, arg)                                                            \
    KVSDK_EXPORT long SDK_Cap##Name(char** hCamera, long* plNum, long* arg) {                              \
        DEBUG_LOG_PRINTF("--> Cap" #Name "(plNum=0x%08x, " #arg "=0x%08x)", TracePtr(plNum), TracePtr(arg)); \
        long r = CapInt(api, hCamera, prop, dtype, plNum, arg);                                             \
        DEBUG_LOG_PRINTF("<-- Cap" #Name "() return %ld, *plNum = %ld\n", r, Deref(plNum));                \
        return r;                                                                                          \
    }

namespace {
// Short names for the table rows below. The type has to match the property's width and sign on the
// camera, so it is part of each row and not a default.
constexpr KPL_PTP_DATA_TYPE U16 = KPL_PTP_DATA_TYPE_UINT16;
constexpr KPL_PTP_DATA_TYPE U32 = KPL_PTP_DATA_TYPE_UINT32;
constexpr KPL_PTP_DATA_TYPE I16 = KPL_PTP_DATA_TYPE_INT16;
}  // namespace

// Each row expands to a complete exported function: the first one defines SDK_SetPreviewTime,
// which writes property 0xD103 under API code 0x4201. Rows for the same setting repeat the
// property and type, and these must stay equal or a read would not return what was written.
// CustomDispInfo is the one 32-bit setting in this table. The set rows use SetInt, not
// SetIntPlain.
KV_BODY_SET(PreviewTime, 0x4201, 0xD103, U16, previewTime)
KV_BODY_GET(PreviewTime, 0x4202, 0xD103, U16, pPreviewTime)
KV_BODY_SET(CustomPreviewTime, 0x4225, 0xD371, U16, previewTime)
KV_BODY_GET(CustomPreviewTime, 0x4226, 0xD371, U16, pPreviewTime)
KV_BODY_SET(EVFDispAutoRotate, 0x4203, 0xD358, U16, nOnOff)
KV_BODY_GET(EVFDispAutoRotate, 0x4204, 0xD358, U16, pOnOff)
KV_BODY_CAP(ExposurePreview, 0x4233, 0xD359, U16, pMode)
KV_BODY_SET(ExposurePreview, 0x4205, 0xD359, U16, nMode)
KV_BODY_GET(ExposurePreview, 0x4206, 0xD359, U16, pMode)
KV_BODY_CAP(FrameGuideMode, 0x4234, 0xD106, U16, pSetting)
KV_BODY_SET(FrameGuideMode, 0x4209, 0xD106, U16, setting)
KV_BODY_GET(FrameGuideMode, 0x4210, 0xD106, U16, pSetting)
KV_BODY_SET(AutoImageRotation, 0x4213, 0xD108, U16, setting)
KV_BODY_GET(AutoImageRotation, 0x4214, 0xD108, U16, pSetting)
KV_BODY_CAP(FocusScaleUnit, 0x4235, 0xD35F, U16, pSetting)
KV_BODY_SET(FocusScaleUnit, 0x4215, 0xD35F, U16, setting)
KV_BODY_GET(FocusScaleUnit, 0x4216, 0xD35F, U16, pSetting)
KV_BODY_SET(CustomDispInfo, 0x4217, 0xD36E, U32, setting)
KV_BODY_GET(CustomDispInfo, 0x4218, 0xD36E, U32, pSetting)
KV_BODY_SET(VideoMode, 0x4223, 0xD15C, U16, mode)
KV_BODY_GET(VideoMode, 0x4224, 0xD15C, U16, pMode)
KV_BODY_SET(CustomAutoPowerOff, 0x4229, 0xD364, U16, lSeconds)
KV_BODY_GET(CustomAutoPowerOff, 0x4230, 0xD364, U16, pSeconds)
KV_BODY_SET(CustomStudioPowerSave, 0x4231, 0xD368, U16, lSeconds)
KV_BODY_GET(CustomStudioPowerSave, 0x4232, 0xD368, U16, pSeconds)
KV_BODY_CAP(LockButtonMode, 0x4239, 0xD34E, U16, pSetting)
KV_BODY_SET(LockButtonMode, 0x4245, 0xD34E, U16, setting)
KV_BODY_GET(LockButtonMode, 0x4246, 0xD34E, U16, pSetting)
KV_BODY_SET(AFLockMode, 0x4247, 0xD34F, U16, setting)
KV_BODY_GET(AFLockMode, 0x4248, 0xD34F, U16, pSetting)
KV_BODY_SET(MicJackMode, 0x4249, 0xD350, U16, setting)
KV_BODY_GET(MicJackMode, 0x4250, 0xD350, U16, pSetting)
KV_BODY_SET(AeAfLockKeyAssign, 0x4251, 0xD353, U16, setting)
KV_BODY_GET(AeAfLockKeyAssign, 0x4252, 0xD353, U16, pSetting)
KV_BODY_SET(CrossKeyAssign, 0x4253, 0xD354, U16, setting)
KV_BODY_GET(CrossKeyAssign, 0x4254, 0xD354, U16, pSetting)
KV_BODY_SET(BCRAppendDelimiter, 0x4905, 0xD162, U16, delimiter)
KV_BODY_GET(BCRAppendDelimiter, 0x4906, 0xD162, U16, pDelimiter)
KV_BODY_SET(SerialMode, 0x4907, 0xD101, U16, mode)
KV_BODY_GET(SerialMode, 0x4908, 0xD101, U16, pMode)
KV_BODY_SET(Illumination, 0x4909, 0xD105, U16, setting)
KV_BODY_GET(Illumination, 0x4910, 0xD105, U16, pSetting)
KV_BODY_SET(ViewfinderWarning, 0x4911, 0xD107, U16, setting)
KV_BODY_GET(ViewfinderWarning, 0x4912, 0xD107, U16, pSetting)
KV_BODY_SET(DetectCameraRotation, 0x4913, 0xD109, U16, setting)
KV_BODY_GET(DetectCameraRotation, 0x4914, 0xD109, U16, pSetting)
KV_BODY_SET(AEAFLockButton, 0x4915, 0xD132, U16, setting)
KV_BODY_GET(AEAFLockButton, 0x4916, 0xD132, U16, pSetting)
KV_BODY_SET(AEAFLock, 0x4917, 0xD213, U16, setting)
KV_BODY_GET(AEAFLock, 0x4918, 0xD213, U16, pSetting)
KV_BODY_SET(CenterButton, 0x4919, 0xD133, U16, setting)
KV_BODY_GET(CenterButton, 0x4920, 0xD133, U16, pSetting)
KV_BODY_SET(MultiSelectorButton, 0x4921, 0xD134, U16, setting)
KV_BODY_GET(MultiSelectorButton, 0x4922, 0xD134, U16, pSetting)
KV_BODY_SET(ButtonsAndDials, 0x4925, 0xD14B, U16, setting)
KV_BODY_GET(ButtonsAndDials, 0x4926, 0xD14B, U16, pSetting)
KV_BODY_SET(VGR900Batteries, 0x4929, 0xD14E, U16, type)
KV_BODY_GET(VGR900Batteries, 0x4930, 0xD14E, U16, pType)
KV_BODY_SET(AFOnForVGR900, 0x4931, 0xD14F, U16, function)
KV_BODY_GET(AFOnForVGR900, 0x4932, 0xD14F, U16, pFunction)

// ---------------------------------------------------------------- two properties chosen by a number

namespace {
// Property of selector 1 or 2, or 0: the selector is refused before any object is built.
uint16_t Pick(long which, uint16_t first, uint16_t second) {
    // Zero can stand for refusal because no property in these tables has that code. With 0xD33F
    // and 0xD340, selector 1 gives 0xD33F, 2 gives 0xD340, and 0, 3 or a negative number gives 0.
    return which == 1 ? first : which == 2 ? second : 0;
}
}  // namespace

// One row makes a set and a get export whose selector picks the property. Refuse gets its own
// Guard because it builds an object and looks up the camera, while SetInt and GetInt are guarded
// inside. A refused get leaves *pSetting as it was, so the trace then prints the caller's old
// value.
#define KV_BODY_WHICH(Name, setApi, getApi, first, second, type, sel)                                         \
    KVSDK_EXPORT long SDK_Set##Name(char** hCamera, long sel, long setting) {                                 \
        DEBUG_LOG_PRINTF("--> Set" #Name "(" #sel "=%ld, setting=%ld)", sel, setting);                        \
        const uint16_t prop = Pick(sel, first, second);                                                       \
        long r = prop ? SetInt(setApi, hCamera, prop, type, setting)                                          \
                      : Guard([&] { return Refuse(hCamera, setApi, SDKErr_INVALIDPARAM); });                  \
        DEBUG_LOG_PRINTF("<-- Set" #Name "() return %ld\n", r);                                               \
        return r;                                                                                             \
    }                                                                                                         \
    KVSDK_EXPORT long SDK_Get##Name(char** hCamera, long sel, long* pSetting) {                               \
        DEBUG_LOG_PRINTF("--> Get" #Name "(" #sel "=%ld, pSetting=0x%08x)", sel, TracePtr(pSetting));         \
        const uint16_t prop = Pick(sel, first, second);                                                       \
        long r = prop ? GetInt(getApi, hCamera, prop, type, pSetting)                                         \
                      : Guard([&] { return Refuse(hCamera, getApi, SDKErr_INVALIDPARAM); });                  \
        DEBUG_LOG_PRINTF("<-- Get" #Name "() return %ld, *pSetting = %ld\n", r, Deref(pSetting));             \
        return r;                                                                                             \
    }

// The brightness and chroma rows are signed, so negative settings can pass: SDK_SetDispChroma with
// nWhich 2 and setting -1 writes -1 to 0xD35D.
KV_BODY_WHICH(DispBrightness, 0x4207, 0x4208, 0xD35A, 0xD35B, I16, nWhich)
KV_BODY_WHICH(DispChroma, 0x4227, 0x4228, 0xD35C, 0xD35D, I16, nWhich)
KV_BODY_WHICH(ViewMode, 0x4219, 0x4220, 0xD33F, 0xD340, U16, nWhich)
KV_BODY_WHICH(DispInfoMode, 0x4221, 0x4222, 0xD343, 0xD344, U16, nWhich)
KV_BODY_WHICH(FunctionButton, 0x4241, 0x4242, 0xD361, 0xD362, U16, nFnKey)
KV_BODY_WHICH(ISODialHn, 0x4243, 0x4244, 0xD332, 0xD333, U16, nHnDial)

KVSDK_EXPORT long SDK_CapViewMode(char** hCamera, long lCategory, long* plNum, long* plViewMode) {
    // One constant serves the query and the refusal, so either outcome is recorded under the same
    // API code.
    constexpr int kApi = 0x4236;
    DEBUG_LOG_PRINTF("--> CapViewMode(lCategory=%ld, plNum=0x%08x, plViewMode=0x%08x)", lCategory, TracePtr(plNum),
                     TracePtr(plViewMode));
    // Written out by hand because KV_BODY_WHICH makes no capability export. The two properties
    // must match those of the ViewMode row above.
    const uint16_t prop = Pick(lCategory, 0xD33F, 0xD340);
    long r = prop ? CapInt(kApi, hCamera, prop, U16, plNum, plViewMode)
                  : Guard([&] { return Refuse(hCamera, kApi, SDKErr_INVALIDPARAM); });
    DEBUG_LOG_PRINTF("<-- CapViewMode() return %ld, *plNum = %ld\n", r, Deref(plNum));
    return r;
}

// ---------------------------------------------------------------- power-saving ranges

namespace {
// Presents a capability list as a minimum and a maximum. It queries into a local pair and copies
// to the caller only after success, so a failed query leaves both outputs untouched.
long CapSeconds(int api, char** hCamera, uint16_t prop, long* plMin, long* plMax) {
    return Guard([&]() -> long {
        // Both pointers are checked before the query, since the results are stored through them
        // without a further test. The refusal is recorded under the export's own API code.
        if (!plMin || !plMax) return Refuse(hCamera, api, SDKErr_NULLPOINTER);
        long values[2] = {};
        // The count goes in as the room in values and is read afterwards as the number of entries
        // delivered.
        long count = 2;
        long r = CapInt(api, hCamera, prop, U16, &count, values);
        // Past this point the first entry is the minimum and the second the maximum. With a single
        // entry of 30, count is 1 and the caller gets 30 and 0, so a maximum of 0 can mean that
        // none was reported.
        if (r) return r;
        *plMin = values[0];
        *plMax = count >= 2 ? values[1] : 0;
        return 0;
    });
}
}  // namespace

KVSDK_EXPORT long SDK_CapCustomAutoPowerOff(char** hCamera, long* plSeconds_Min, long* plSeconds_Max) {
    DEBUG_LOG_PRINTF("--> CapCustomAutoPowerOff(plSeconds_Min=0x%08x, plSeconds_Max=0x%08x)",
                     TracePtr(plSeconds_Min), TracePtr(plSeconds_Max));
    // The same property that the CustomAutoPowerOff rows set and get, so the range applies to
    // their seconds.
    long r = CapSeconds(0x4237, hCamera, 0xD364, plSeconds_Min, plSeconds_Max);
    DEBUG_LOG_PRINTF("<-- CapCustomAutoPowerOff() return %ld, *plSeconds_Min = %ld, *plSeconds_Max = %ld\n", r,
                     Deref(plSeconds_Min), Deref(plSeconds_Max));
    return r;
}

KVSDK_EXPORT long SDK_CapCustomStudioPowerSave(char** hCamera, long* plSeconds_Min, long* plSeconds_Max) {
    DEBUG_LOG_PRINTF("--> CapCustomStudioPowerSave(plSeconds_Min=0x%08x, plSeconds_Max=0x%08x)",
                     TracePtr(plSeconds_Min), TracePtr(plSeconds_Max));
    // 0xD368 has to stay equal to the property in the CustomStudioPowerSave rows.
    long r = CapSeconds(0x4238, hCamera, 0xD368, plSeconds_Min, plSeconds_Max);
    DEBUG_LOG_PRINTF("<-- CapCustomStudioPowerSave() return %ld, *plSeconds_Min = %ld, *plSeconds_Max = %ld\n", r,
                     Deref(plSeconds_Min), Deref(plSeconds_Max));
    return r;
}

// ---------------------------------------------------------------- command dials and grid

KVSDK_EXPORT long SDK_SetCommandDialSetting(char** hCamera, long rotateDir, long changeMainSub, long apertureSetting,
                                            long menusAndPlayback) {
    DEBUG_LOG_PRINTF("--> SetCommandDialSetting(rotateDir=%ld, changeMainSub=%ld, apertureSetting=%ld, "
                     "menusAndPlayback=%ld)",
                     rotateDir, changeMainSub, apertureSetting, menusAndPlayback);
    // The order must follow PROPS: changeMainSub at index 1, for example, is written to 0xD148.
    const long in[4] = {rotateDir, changeMainSub, apertureSetting, menusAndPlayback};
    // A write has no outputs, but the constructor copies four pointers, so it gets four nulls.
    // CheckParameter accepts them for API_SET.
    long* const out[4] = {};
    CCameraCommandCommandDialSetting command(CCameraCommandCommandDialSetting::API_SET, hCamera, in, out);
    long r = Exec(command);
    DEBUG_LOG_PRINTF("<-- SetCommandDialSetting() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetCommandDialSetting(char** hCamera, long* pRotateDir, long* pChangeMainSub,
                                            long* pApertureSetting, long* pMenusAndPlayback) {
    DEBUG_LOG_PRINTF("--> GetCommandDialSetting(pRotateDir=0x%08x, pChangeMainSub=0x%08x, pApertureSetting=0x%08x, "
                     "pMenusAndPlayback=0x%08x)",
                     TracePtr(pRotateDir), TracePtr(pChangeMainSub), TracePtr(pApertureSetting),
                     TracePtr(pMenusAndPlayback));
    // Placeholders for the constructor, which copies four inputs in either direction; the read
    // path does not look at them.
    const long in[4] = {};
    // Same index order as PROPS, so each value lands in the variable named for its property.
    long* const out[4] = {pRotateDir, pChangeMainSub, pApertureSetting, pMenusAndPlayback};
    CCameraCommandCommandDialSetting command(CCameraCommandCommandDialSetting::API_GET, hCamera, in, out);
    long r = Exec(command);
    // The trace shows just the first of the four outputs.
    DEBUG_LOG_PRINTF("<-- GetCommandDialSetting() return %ld, *pRotateDir = %ld\n", r, Deref(pRotateDir));
    return r;
}

namespace {
long GuideGrid(int api, char** hCamera, long nDir, long* pGridInfo) {
    return Guard([&]() -> long {
        // This must come before the command is built, because its constructor adds nDir to the
        // base unchecked: 0 would address 0xD374 and 5 would address 0xD379, both outside the four
        // grid properties.
        if (nDir < 1 || nDir > 4) return Refuse(hCamera, api, SDKErr_INVALIDPARAM);
        CCameraCommandGuideGridInfo command(api, hCamera, nDir, pGridInfo);
        // Exec returns after the command has run, so the local object and its text buffer live
        // long enough. A null grid pointer is left to CheckParameter.
        return Exec(command);
    });
}
}  // namespace

// The grid is input here and is not modified, although the pointer is not const; the command class
// uses one pointer type for both directions.
KVSDK_EXPORT long SDK_SetFrameGuideGridInfo(char** hCamera, long nDir, long* pGridInfo) {
    DEBUG_LOG_PRINTF("--> SetFrameGuideGridInfo(nDir=%ld, pGridInfo=0x%08x)", nDir, TracePtr(pGridInfo));
    long r = GuideGrid(CCameraCommandGuideGridInfo::API_SET, hCamera, nDir, pGridInfo);
    DEBUG_LOG_PRINTF("<-- SetFrameGuideGridInfo() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetFrameGuideGridInfo(char** hCamera, long nDir, long* pGridInfo) {
    DEBUG_LOG_PRINTF("--> GetFrameGuideGridInfo(nDir=%ld, pGridInfo=0x%08x)", nDir, TracePtr(pGridInfo));
    // On success all 14 elements are filled. After an error some may already be overwritten, so
    // the caller should discard the array.
    long r = GuideGrid(CCameraCommandGuideGridInfo::API_GET, hCamera, nDir, pGridInfo);
    DEBUG_LOG_PRINTF("<-- GetFrameGuideGridInfo() return %ld\n", r);
    return r;
}
