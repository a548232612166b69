// Battery and lens information and the shutter counters.
#include <cstring>

#include "body/Body.h"
#include "body/BodyExport.h"
#include "body/Reports.h"
#include "sdkframe/HandleData.h"
#include "sdkframe/ModelConfig.h"
#include "sdkframe/PlatformDependent.h"

using namespace NsSDK;
using namespace NsCamera;
using kvsdk::TracePtr;
using namespace kvsdk::body;
using PropData = CCameraPropertyList::PropData;

using namespace kvsdk::body::reports;

// ---------------------------------------------------------------- battery

int CCameraCommandCheckBatteryInfo::Batteries() { return kvsdk::model::BATTERY_OUTPUTS / 2; }

// Runs before CommandExec, which writes through these pointers with no test of its own. The loop
// covers just the first Batteries() pairs, so a pointer beyond the model's battery count may be
// null without causing a refusal.
SDKErr CCameraCommandCheckBatteryInfo::CheckParameter() {
    for (int i = 0; i < Batteries(); ++i)
        if (!m_pInfo[i] || !m_pRatio[i]) return SDKErr_NULLPOINTER;
    return CCommand::CheckParameter();
}

// Fills the state outputs from one packed integer and the ratio outputs from one comma-separated
// text. It writes as it goes, so a failure part way leaves some outputs set; CommandExec clears
// them afterwards.
SDKErr CCameraCommandCheckBatteryInfo::Read() {
    long states = 0;
    if (SDKErr err = GetDevicePropInt(Kpcsh_BatteryInfo, KPL_PTP_DATA_TYPE_UINT32, &states)) return err;
    // Going through uint32_t makes the shifts below logical, so a set top bit is not spread into
    // the fourth battery's byte.
    const auto bits = static_cast<uint32_t>(states);
    // One byte for each battery, lowest byte first: 0x04030201 gives 1 for battery 0, 2 for
    // battery 1, 3 for battery 2 and 4 for battery 3.
    for (int i = 0; i < Batteries(); ++i) *m_pInfo[i] = static_cast<long>((bits >> (8 * i)) & 0xFF);
    if (SDKErr err = ReadText(m_iApiCode, m_hCamera, Kpcsh_BatteryRatio, m_szText, TEXT_SIZE)) return err;
    // Field i of the text belongs to battery i. With the text "80,65" and more than two batteries,
    // 80 and 65 are stored, field 2 is missing and the whole read fails with SDKErr_INVALIDPARAM.
    for (int i = 0; i < Batteries(); ++i) {
        unsigned long ratio = 0;
        if (!UIntField(m_szText, i, &ratio)) return SDKErr_INVALIDPARAM;
        *m_pRatio[i] = static_cast<long>(static_cast<uint32_t>(ratio));
    }
    return 0;
}

// Gives the caller either a complete set of values or zeros: whatever error Read returns, the
// outputs of the model's batteries are reset before the error goes back.
SDKErr CCameraCommandCheckBatteryInfo::CommandExec(CSDKAPI&, CPTPCommand&) {
    SDKErr err;
    // An exception is turned into an error code here, not left to the caller, so that it too
    // passes through the clearing step below.
    try {
        err = Read();
    } catch (...) {
        err = SDKErr_INTERNAL;
    }
    if (err) {
        for (int i = 0; i < Batteries(); ++i) *m_pInfo[i] = *m_pRatio[i] = 0;
    }
    return err;
}

// ---------------------------------------------------------------- lens information

SDKErr CCameraCommandCheckLensInfo::CheckParameter() {
    if (!m_pLensInfo) return SDKErr_NULLPOINTER;
    // Cleared before the base class check, so the caller finds zeros and empty texts, not old
    // contents, when that check or a later camera read fails.
    std::memset(m_pLensInfo, 0, sizeof *m_pLensInfo);
    return CCommand::CheckParameter();
}

// Fills the record in three steps: one text split into three strings, then two 16-bit properties.
// An error stops at that step and the parts already filled stay in the record, so the caller must
// look at the return value before using it.
SDKErr CCameraCommandCheckLensInfo::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (SDKErr err = ReadText(m_iApiCode, m_hCamera, Kpcsh_LensInfo, m_szText, TEXT_SIZE)) return err;
    // A field the text lacks leaves its slot empty; a longer one is cut at the slot's width.
    CToolString tool;
    // The third argument is the zero-based field index: "a,b,c" puts "a" in text0, "b" in text1
    // and "c" in text2.
    tool.GetField(m_szText, ',', 0, m_pLensInfo->text0, sizeof m_pLensInfo->text0);
    tool.GetField(m_szText, ',', 1, m_pLensInfo->text1, sizeof m_pLensInfo->text1);
    tool.GetField(m_szText, ',', 2, m_pLensInfo->text2, sizeof m_pLensInfo->text2);
    long value = 0;
    if (SDKErr err = GetDevicePropInt(Kpcsh_LensInfoValue1, KPL_PTP_DATA_TYPE_UINT16, &value)) return err;
    m_pLensInfo->value0 = value;
    if (SDKErr err = GetDevicePropInt(Kpcsh_LensInfoValue2, KPL_PTP_DATA_TYPE_UINT16, &value)) return err;
    m_pLensInfo->value1 = value;
    return 0;
}

// ---------------------------------------------------------------- lens lists

SDKErr CCameraCommandGetLensParams::CheckParameter() {
    // CommandExec takes its string tool from this object without testing it, so its absence has to
    // be caught here.
    if (!m_pPlatformDependent) return SDKErr_INTERNAL;
    if (!m_plCount || !m_plList) return SDKErr_NULLPOINTER;
    // Zero is an accepted position; there is no upper limit here. Both lens list exports test for
    // a negative position before they start the executor, and this test covers the command itself.
    if (m_lZoomPos < 0) return SDKErr_INVALIDPARAM;
    return CCommand::CheckParameter();
}

// Serves two APIs that differ only in the list property they read. On entry *m_plCount is the
// number of slots in m_plList; on success it becomes the number of values stored. The zoom
// position written on the way is not put back afterwards.
SDKErr CCameraCommandGetLensParams::CommandExec(CSDKAPI&, CPTPCommand&) {
    uint16_t listProp;
    if (m_iApiCode == API_FNUMBER_LIST)
        listProp = Kpcsh_LensFNumberList;
    else if (m_iApiCode == API_FOCAL_LENGTH)
        listProp = Kpcsh_LensFocalLength;
    else
        return SDKErr_INTERNAL;
    // This is the only place the requested position reaches the camera, so it must come before the
    // list is read. A failure here or in the read returns with the caller's count and list
    // untouched.
    if (SDKErr err = SetDevicePropInt(Kpcsh_LensZoomPos, KPL_PTP_DATA_TYPE_UINT16, m_lZoomPos)) return err;
    char text[TEXT_SIZE];
    if (SDKErr err = ReadText(m_iApiCode, m_hCamera, listProp, text, TEXT_SIZE)) return err;
    int32_t capacity = static_cast<int32_t>(*m_plCount);
    // A negative count is treated as no room: nothing is stored, the count becomes 0 and the call
    // still succeeds.
    if (capacity < 0) capacity = 0;
    // The caller's slots are cleared up to the capacity, so those past the last value read as 0.
    for (int32_t i = 0; i < capacity; ++i) m_plList[i] = 0;
    CToolString& tool = *m_pPlatformDependent->GetToolString();
    int32_t n = 0;
    // Stops at a full list or at the first field for which GetField reports 0. For "280,400,560" a
    // capacity of 2 stores 280 and 400 and returns count 2; a capacity of 5 stores three values,
    // leaves two zeros and returns 3. Values that do not fit are dropped without an error.
    for (; n < capacity; ++n) {
        char field[TEXT_SIZE] = {};
        if (tool.GetField(text, ',', n, field, sizeof field) == 0) break;
        m_plList[n] = static_cast<long>(static_cast<int32_t>(tool.StrToInt(field)));
    }
    *m_plCount = n;
    return 0;
}

// ---------------------------------------------------------------- shutter counters

SDKErr CCameraCommandGetShutterCount::CheckParameter() {
    if (!m_pPlatformDependent) return SDKErr_INTERNAL;
    for (long* p : m_pOut)
        if (!p) return SDKErr_NULLPOINTER;
    return CCommand::CheckParameter();
}

// The API number picks which shutter counter goes to the first output; the total and exchange
// counts come from the same two properties in both cases.
SDKErr CCameraCommandGetShutterCount::CommandExec(CSDKAPI&, CPTPCommand&) {
    uint16_t first;
    if (m_iApiCode == API_COUNT)
        first = Kpcsh_ShutterCount;
    else if (m_iApiCode == API_COUNT_EX)
        first = Kpcsh_ShutterCountEx;
    else
        return SDKErr_INTERNAL;
    // The order must match m_pOut, which the exports fill as shutter count, total count, exchange
    // count. The change report in Reports.h uses the same order for its slots.
    const uint16_t props[3] = {first, Kpcsh_TotalShotCount, Kpcsh_ShutterExchangeCount};
    // Values go straight into the caller's variables, so if the second read fails the first output
    // already holds its new value.
    for (int i = 0; i < 3; ++i)
        if (SDKErr err = GetDevicePropInt(props[i], KPL_PTP_DATA_TYPE_UINT32, m_pOut[i])) return err;
    return 0;
}

// ---------------------------------------------------------------- non-CPU lens

SDKErr CCameraCommandNonCPULensData::CheckParameter() {
    // The pointers matter only for reading: SDK_SetNonCPULensData builds the command with two null
    // outputs, which must pass this check.
    if (m_iApiCode == API_GET && (!m_pOut[0] || !m_pOut[1])) return SDKErr_NULLPOINTER;
    return CCommand::CheckParameter();
}

// One command for both directions. Index 0 is the focal length and index 1 the maximum aperture in
// props, m_lIn and m_pOut alike, so a change of order has to be made in all three.
SDKErr CCameraCommandNonCPULensData::CommandExec(CSDKAPI&, CPTPCommand&) {
    const uint16_t props[2] = {Kpcsh_NonCPULensFocalLength, Kpcsh_NonCPULensMaxAperture};
    if (m_iApiCode == API_SET) {
        // Two separate writes with no undo: when the aperture is refused, the new focal length is
        // already set on the camera.
        for (int i = 0; i < 2; ++i) {
            // The writer is used directly because this code already runs inside the executor. Its
            // value must be set and InitializeCommonAPI must succeed before SetParamFunc sends it.
            CCameraParamForSetInt param(m_iApiCode, m_hCamera, props[i], KPL_PTP_DATA_TYPE_UINT16);
            param.SetApiParam(m_lIn[i]);
            if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
            if (SDKErr err = param.SetParamFunc()) return err;
        }
        return 0;
    }
    if (m_iApiCode != API_GET) return SDKErr_INTERNAL;
    // The first failed read ends the loop, so the focal length may be filled while the aperture is
    // not.
    for (int i = 0; i < 2; ++i)
        if (SDKErr err = GetDevicePropInt(props[i], KPL_PTP_DATA_TYPE_UINT16, m_pOut[i])) return err;
    return 0;
}

// ---------------------------------------------------------------- exports

long kvsdk::body::CheckBatteryInfo(char** hCamera, long* pBodyBatteryInfo, long* pGripBatteryInfo,
                                   long* pGripBattery2Info, long* pBodyBatteryRatio, long* pGripBatteryRatio,
                                   long* pGripBattery2Ratio, long* pBodyBattery2Info, long* pBodyBattery2Ratio) {
    DEBUG_LOG_PRINTF("--> CheckBatteryInfo(pBodyBatteryInfo=0x%08x, pGripBatteryInfo=0x%08x)",
                     TracePtr(pBodyBatteryInfo), TracePtr(pGripBatteryInfo));
    // The second body battery's two pointers come last, after the body and grip batteries, as in
    // the export's own parameter list; the change report likewise puts that battery in the last
    // two slots.
    CCameraCommandCheckBatteryInfo command(hCamera, pBodyBatteryInfo, pGripBatteryInfo, pGripBattery2Info,
                                           pBodyBatteryRatio, pGripBatteryRatio, pGripBattery2Ratio, pBodyBattery2Info,
                                           pBodyBattery2Ratio);
    long r = Exec(command);
    DEBUG_LOG_PRINTF("<-- CheckBatteryInfo() return %ld, *pBodyBatteryInfo = %ld, *pBodyBatteryRatio = %ld\n", r,
                     Deref(pBodyBatteryInfo), Deref(pBodyBatteryRatio));
    return r;
}

KVSDK_EXPORT long SDK_GetLensInfo(char** hCamera, QSDK_LensInformation* pLensInfo) {
    DEBUG_LOG_PRINTF("--> GetLensInfo(pLensInfo=0x%08x)", TracePtr(pLensInfo));
    CCameraCommandCheckLensInfo command(hCamera, pLensInfo);
    long r = Exec(command);
    DEBUG_LOG_PRINTF("<-- GetLensInfo() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetLensZoomPosCaps(char** hCamera, long* pZoomPosMin, long* pZoomPosMax) {
    constexpr int kApi = 0x4071;
    DEBUG_LOG_PRINTF("--> GetLensZoomPosCaps(pZoomPosMin=0x%08x, pZoomPosMax=0x%08x)", TracePtr(pZoomPosMin),
                     TracePtr(pZoomPosMax));
    // Guard turns an exception into -1, so none crosses the exported C boundary.
    long r = Guard([&]() -> long {
        // Tested first because the next two lines write through both pointers. They are zeroed
        // before the camera is asked, so a failed call leaves 0 in both.
        if (!pZoomPosMin || !pZoomPosMax) return Refuse(hCamera, kApi, SDKErr_NULLPOINTER);
        *pZoomPosMin = 0;
        *pZoomPosMax = 0;
        long values[3] = {};
        // Three slots are offered although two values are expected, so that a property with more
        // than a minimum and a maximum can show up as a wrong count.
        long count = 3;
        long result = CapInt(kApi, hCamera, Kpcsh_LensZoomPos, KPL_PTP_DATA_TYPE_UINT16, &count, values);
        if (result) return result;
        // The caller's variables are filled only after the count has proved to be exactly two, so
        // a mismatch leaves them at 0.
        if (count != 2) return Refuse(hCamera, kApi, SDKErr_RANGEMISMATCH);
        *pZoomPosMin = values[0];
        *pZoomPosMax = values[1];
        return 0;
    });
    DEBUG_LOG_PRINTF("<-- GetLensZoomPosCaps() return %ld, *pZoomPosMin = %ld, *pZoomPosMax = %ld\n", r,
                     Deref(pZoomPosMin), Deref(pZoomPosMax));
    return r;
}

KVSDK_EXPORT long SDK_GetLensFNumberList(char** hCamera, long nZoomPos, long* pFNumberCount, long* pFNumberList) {
    DEBUG_LOG_PRINTF("--> GetLensFNumberList(nZoomPos=%ld, pFNumberCount=0x%08x, pFNumberList=0x%08x)", nZoomPos,
                     TracePtr(pFNumberCount), TracePtr(pFNumberList));
    // pFNumberCount works both ways: the caller sets it to the size of pFNumberList before the
    // call and reads the number of stored values from it afterwards.
    CCameraCommandGetLensParams command(CCameraCommandGetLensParams::API_FNUMBER_LIST, hCamera, nZoomPos,
                                        pFNumberCount, pFNumberList);
    // A negative position is refused before the executor's pre-step reaches the camera.
    long r = nZoomPos < 0 ? Refuse(hCamera, CCameraCommandGetLensParams::API_FNUMBER_LIST, SDKErr_INVALIDPARAM)
                          : Exec(command);
    DEBUG_LOG_PRINTF("<-- GetLensFNumberList() return %ld, *pFNumberCount = %ld\n", r, Deref(pFNumberCount));
    return r;
}

// Uses the list command with a private buffer and hands the first two values out as the focal
// length and its 35mm counterpart. Both outputs stay 0 on a failure after the null check.
KVSDK_EXPORT long SDK_GetLensFocusLengthList(char** hCamera, long nZoomPos, long* pFocusLength,
                                             long* p35mmFocusLength) {
    constexpr int kApi = CCameraCommandGetLensParams::API_FOCAL_LENGTH;
    DEBUG_LOG_PRINTF("--> GetLensFocusLengthList(nZoomPos=%ld, pFocusLength=0x%08x, p35mmFocusLength=0x%08x)",
                     nZoomPos, TracePtr(pFocusLength), TracePtr(p35mmFocusLength));
    long r = Guard([&]() -> long {
        if (!pFocusLength || !p35mmFocusLength) return Refuse(hCamera, kApi, SDKErr_NULLPOINTER);
        *pFocusLength = 0;
        *p35mmFocusLength = 0;
        if (nZoomPos < 0) return Refuse(hCamera, kApi, SDKErr_INVALIDPARAM);
        long list[3] = {};
        // The command cuts the list at this capacity, so three slots are needed to notice a
        // surplus: "50,75" gives 2 and is accepted, "50" gives 1, and "50,75,90" or a longer text
        // gives 3, both refused with SDKErr_RANGEMISMATCH.
        long count = 3;
        CCameraCommandGetLensParams command(kApi, hCamera, nZoomPos, &count, list);
        long result = Exec(command);
        if (result) return result;
        if (count != 2) return Refuse(hCamera, kApi, SDKErr_RANGEMISMATCH);
        *pFocusLength = list[0];
        *p35mmFocusLength = list[1];
        return 0;
    });
    DEBUG_LOG_PRINTF("<-- GetLensFocusLengthList() return %ld, *pFocusLength = %ld, *p35mmFocusLength = %ld\n", r,
                     Deref(pFocusLength), Deref(p35mmFocusLength));
    return r;
}

KVSDK_EXPORT long SDK_GetShutterCount(char** hCamera, long* pShutterCount, long* pTotalShutterCount,
                                      long* pExchangeCount) {
    DEBUG_LOG_PRINTF("--> GetShutterCount(pShutterCount=0x%08x, pTotalShutterCount=0x%08x, pExchangeCount=0x%08x)",
                     TracePtr(pShutterCount), TracePtr(pTotalShutterCount), TracePtr(pExchangeCount));
    // API_COUNT makes the command read Kpcsh_ShutterCount for the first output;
    // SDK_GetShutterCountEx differs only in the API number, which selects Kpcsh_ShutterCountEx.
    CCameraCommandGetShutterCount command(CCameraCommandGetShutterCount::API_COUNT, hCamera, pShutterCount,
                                          pTotalShutterCount, pExchangeCount);
    long r = Exec(command);
    DEBUG_LOG_PRINTF("<-- GetShutterCount() return %ld, *pShutterCount = %ld\n", r, Deref(pShutterCount));
    return r;
}

KVSDK_EXPORT long SDK_GetShutterCountEx(char** hCamera, long* plShutterCount, long* plTotalShutterCount,
                                        long* plExchangeCount) {
    DEBUG_LOG_PRINTF(
        "--> GetShutterCountEx(plShutterCount=0x%08x, plTotalShutterCount=0x%08x, plExchangeCount=0x%08x)",
        TracePtr(plShutterCount), TracePtr(plTotalShutterCount), TracePtr(plExchangeCount));
    CCameraCommandGetShutterCount command(CCameraCommandGetShutterCount::API_COUNT_EX, hCamera, plShutterCount,
                                          plTotalShutterCount, plExchangeCount);
    long r = Exec(command);
    DEBUG_LOG_PRINTF("<-- GetShutterCountEx() return %ld, *plShutterCount = %ld\n", r, Deref(plShutterCount));
    return r;
}

KVSDK_EXPORT long SDK_IncShutterExchangeCount(char** hCamera) {
    constexpr int kApi = 0x4102;
    DEBUG_LOG_PRINTF("--> IncShutterExchangeCount()");
    // Two locked calls one after the other: another caller may come between them.
    long count = 0;
    long r = GetInt(kApi, hCamera, Kpcsh_ShutterExchangeCount, KPL_PTP_DATA_TYPE_UINT32, &count);
    // Written only after a good read, otherwise a failed read would set the counter to 1. A count
    // of 41 is sent back as 42, and r holds the error of whichever step failed.
    if (r == 0) r = SetIntPlain(kApi, hCamera, Kpcsh_ShutterExchangeCount, KPL_PTP_DATA_TYPE_UINT32, count + 1);
    DEBUG_LOG_PRINTF("<-- IncShutterExchangeCount() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetTotalShotCount(char** hCamera, long* pCount) {
    DEBUG_LOG_PRINTF("--> GetTotalShotCount(pCount=0x%08x)", TracePtr(pCount));
    long r = GetInt(0x4111, hCamera, Kpcsh_TotalShotCount, KPL_PTP_DATA_TYPE_UINT32, pCount);
    DEBUG_LOG_PRINTF("<-- GetTotalShotCount() return %ld, *pCount = %ld\n", r, Deref(pCount));
    return r;
}

KVSDK_EXPORT long SDK_ResetTotalShotCount(char** hCamera) {
    DEBUG_LOG_PRINTF("--> ResetTotalShotCount()");
    // The reset is an ordinary write of 0 to the counter's property; the shutter and exchange
    // counters are not written.
    long r = SetIntPlain(0x4104, hCamera, Kpcsh_TotalShotCount, KPL_PTP_DATA_TYPE_UINT32, 0);
    DEBUG_LOG_PRINTF("<-- ResetTotalShotCount() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_ResetShotCount(char** hCamera) {
    DEBUG_LOG_PRINTF("--> ResetShotCount()");
    // Clears Kpcsh_ShutterCount alone. Kpcsh_ShutterCountEx is a separate property, which
    // SDK_SetShutterCount writes as type 1.
    long r = SetIntPlain(0x4103, hCamera, Kpcsh_ShutterCount, KPL_PTP_DATA_TYPE_UINT32, 0);
    DEBUG_LOG_PRINTF("<-- ResetShotCount() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetShutterCount(char** hCamera, long lShutterCountType, long lShutterCount) {
    constexpr int kApi = 0x4114;
    DEBUG_LOG_PRINTF("--> SetShutterCount(lShutterCountType=%ld, lShutterCount=%ld)", lShutterCountType,
                     lShutterCount);
    long r;
    // The type numbers belong to the interface: 1 is the Ex counter, 2 the plain shutter counter
    // and 3 the total. The exchange counter cannot be set here.
    switch (lShutterCountType) {
    case 1: r = SetInt(kApi, hCamera, Kpcsh_ShutterCountEx, KPL_PTP_DATA_TYPE_UINT32, lShutterCount); break;
    case 2: r = SetInt(kApi, hCamera, Kpcsh_ShutterCount, KPL_PTP_DATA_TYPE_UINT32, lShutterCount); break;
    case 3: r = SetInt(kApi, hCamera, Kpcsh_TotalShotCount, KPL_PTP_DATA_TYPE_UINT32, lShutterCount); break;
    // An unknown type is refused without a write to the camera. Refuse is wrapped in Guard here so
    // that an exception from it becomes -1.
    default: r = Guard([&] { return Refuse(hCamera, kApi, SDKErr_INVALIDPARAM); }); break;
    }
    DEBUG_LOG_PRINTF("<-- SetShutterCount() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetNonCPULensData(char** hCamera, long focalLength, long maxAperture) {
    DEBUG_LOG_PRINTF("--> SetNonCPULensData(focalLength=%ld, maxAperture=%ld)", focalLength, maxAperture);
    // The null outputs are accepted because the command tests them only for API_GET.
    CCameraCommandNonCPULensData command(CCameraCommandNonCPULensData::API_SET, hCamera, focalLength, maxAperture,
                                         nullptr, nullptr);
    long r = Exec(command);
    DEBUG_LOG_PRINTF("<-- SetNonCPULensData() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetNonCPULensData(char** hCamera, long* pFocalLength, long* pMaxAperture) {
    DEBUG_LOG_PRINTF("--> GetNonCPULensData(pFocalLength=0x%08x, pMaxAperture=0x%08x)", TracePtr(pFocalLength),
                     TracePtr(pMaxAperture));
    // The two zeros fill the input values, which the command does not use when reading.
    CCameraCommandNonCPULensData command(CCameraCommandNonCPULensData::API_GET, hCamera, 0, 0, pFocalLength,
                                         pMaxAperture);
    long r = Exec(command);
    DEBUG_LOG_PRINTF("<-- GetNonCPULensData() return %ld, *pFocalLength = %ld, *pMaxAperture = %ld\n", r,
                     Deref(pFocalLength), Deref(pMaxAperture));
    return r;
}
