/*
 * Carries out the white-balance and flash settings that need more than one plain property write:
 * mode with colour temperature, red and blue shifts, custom areas sent as text, gains, and flash
 * values that go through tables. Commands check their pointers in CheckParameter, then CommandExec
 * picks the read or the write by API code. The DevPropToApiParam methods work from the pending
 * list: they take a setting's entries out, several of them read from the camera what the list
 * lacks, and they fill the property slots. Multi-property writes stop at the first error, so
 * values already written stay on the camera.
 */
#include "view/WhiteBalance.h"

#include <cstdio>
#include <cstring>

#include "sdkframe/HandleData.h"
#include "sdkframe/ModelConfig.h"
#include "sdkframe/PlatformDependent.h"

using namespace NsSDK;
using namespace kvview;

namespace {
constexpr KPL_PTP_DATA_TYPE U16 = KPL_PTP_DATA_TYPE_UINT16;
constexpr KPL_PTP_DATA_TYPE I16 = KPL_PTP_DATA_TYPE_INT16;
// Direct reads that fill gaps while pending entries are converted mostly run under this API code,
// because no getter export is being served then. The tune converter uses 0x2305 instead.
constexpr int API_CHANGED = CCameraCommandGetChangedProperty::API_CODE;

bool HasHandleData(char** hCamera) { return CCameraHandleData::GetCameraHandleData(hCamera) != nullptr; }
}  // namespace

// ---------------------------------------------------------------- white-balance mode

SDKErr CCameraCommandWhiteBalanceMode::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    // Only the mode pointer is required for a read. The temperature pointer may be null and is
    // tested where it would be used.
    if ((m_iApiCode == 0x2302 || m_iApiCode == 0x3316) && !m_pWbMode) return SDKErr_NULLPOINTER;
    return 0;
}

SDKErr CCameraCommandWhiteBalanceMode::CommandExec(CSDKAPI&, CPTPCommand&) {
    switch (m_iApiCode) {
    case 0x2301:
    case 0x3315: return Exec_SetWhiteBalanceMode();
    case 0x2302:
    case 0x3316: return Exec_GetWhiteBalanceMode();
    default: return SDKErr_INTERNAL;
    }
}

SDKErr CCameraCommandWhiteBalanceMode::Exec_SetWhiteBalanceMode() {
    if (!HasHandleData(m_hCamera)) return SDKErr_INVALIDHANDLE;
    // One command serves two properties: 0x2301 and 0x2302 work on the camera's white balance,
    // 0x3315 and 0x3316 on that of live view.
    const uint16_t code = m_iApiCode == 0x2301 ? prop::WhiteBalance : prop::LiveViewWhiteBalance;
    if (SDKErr err = SetDevicePropInt(code, U16, static_cast<long>(m_wbMode))) return err;
    // The value is recorded only after the camera has taken it, and at once, so a failure in the
    // temperature write below still leaves the mode recorded.
    RecordPending(m_hCamera, code, static_cast<int32_t>(m_wbMode));
    // A temperature is written only with the colour-temperature mode and only when it is not 0.
    // Mode COLOR_TEMP_MODE with 5200 gives two writes and two pending entries; with 0 it gives one
    // of each, and the camera's temperature is not touched.
    if (m_iApiCode == 0x2301 && m_wbMode == COLOR_TEMP_MODE && m_colorTemp != 0) {
        if (SDKErr err = SetDevicePropInt(prop::ColorTemp, U16, static_cast<long>(m_colorTemp))) return err;
        RecordPending(m_hCamera, prop::ColorTemp, static_cast<int32_t>(m_colorTemp));
    }
    return 0;
}

SDKErr CCameraCommandWhiteBalanceMode::Exec_GetWhiteBalanceMode() {
    const uint16_t code = m_iApiCode == 0x2302 ? prop::WhiteBalance : prop::LiveViewWhiteBalance;
    // The CCommand qualifier is needed because this class declares its own GetDevicePropInt with a
    // handle argument, which hides the inherited one.
    if (SDKErr err = CCommand::GetDevicePropInt(code, U16, m_pWbMode)) return err;
    if (m_iApiCode == 0x2302 && *m_pWbMode == COLOR_TEMP_MODE && m_pColorTemp)
        return CCommand::GetDevicePropInt(prop::ColorTemp, U16, m_pColorTemp);
    return 0;
}

SDKErr CCameraCommandWhiteBalanceMode::GetDevicePropInt(char** hCamera, uint16_t code, long* value) {
    // The value is asked for as a signed 16-bit number, so modes from 0x8000 up can come back
    // negative. DevPropToApiParam undoes that with a cast.
    return DirectGetInt(API_CHANGED, hCamera, code, I16, value);
}

SDKErr CCameraCommandWhiteBalanceMode::DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out) {
    bool haveMode = false, haveTemp = false;
    long mode = 0, temp = 0;
    // Walking from the back makes the last entry of a code win; earlier duplicates met on the way
    // are deleted without being used. Going backwards also means a deletion at i does not shift
    // the entries still to be visited. The walk ends once both a mode and a temperature are found.
    for (size_t i = list.size(); i-- > 0 && !(haveMode && haveTemp);) {
        const uint16_t code = list[i].propCode;
        if (code != prop::WhiteBalance && code != prop::ColorTemp) continue;
        if (code == prop::WhiteBalance && !haveMode) {
            mode = list[i].value;
            haveMode = true;
        } else if (code == prop::ColorTemp && !haveTemp) {
            temp = list[i].value;
            haveTemp = true;
        }
        CCameraPropertyList::DeletePropData(list, i);
    }
    if (!haveMode)
        if (SDKErr err = GetDevicePropInt(hCamera, prop::WhiteBalance, &mode)) return err;
    // Brings the mode to its unsigned form whether it came from the list or the camera: -32761
    // becomes 0x8007. The comparison with COLOR_TEMP_MODE and the slot value both depend on it.
    mode = static_cast<uint16_t>(mode);
    // The camera is asked for a temperature only in the mode that uses one. In other modes slot 1
    // holds a temperature found in the list, or 0.
    if (!haveTemp && mode == COLOR_TEMP_MODE)
        if (SDKErr err = GetDevicePropInt(hCamera, prop::ColorTemp, &temp)) return err;
    SetPropertySlot(out, 0, mode);
    SetPropertySlot(out, 1, haveTemp || mode == COLOR_TEMP_MODE ? temp : 0);
    return 0;
}

// ---------------------------------------------------------------- white-balance tune

namespace {
// The modes that have a shift, in builds that check.
bool TunableMode(long mode) {
    // 0x8001 to 0x8003 and 0x8006 to 0x800A pass, while 0x8004 and 0x8005 do not. The last three,
    // 0x8008 to 0x800A, are also the modes the custom-area command accepts.
    switch (static_cast<uint32_t>(mode)) {
    case 2: case 4: case 6: case 8:
    case 0x8001: case 0x8002: case 0x8003:
    case 0x8006: case 0x8007: case 0x8008: case 0x8009: case 0x800A: return true;
    default: return false;
    }
}
}  // namespace

SDKErr CCameraCommandWhiteBalanceTune::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    if (m_iApiCode == 0x2305 && (!m_pTune1 || !m_pTune2)) return SDKErr_NULLPOINTER;
    // The mode check covers reading and writing a shift, but not the range query 0x2324. It is
    // compiled in per model through WB_TUNE_MODE_CHECK; without it the mode is passed on as given.
    if (kvsdk::model::WB_TUNE_MODE_CHECK && (m_iApiCode == 0x2304 || m_iApiCode == 0x2305) && !TunableMode(m_wbMode))
        return SDKErr_INVALIDPARAM;
    if (m_iApiCode == 0x2324 && (!m_plTuneR_Min || !m_plTuneB_Min || !m_plTuneR_Max || !m_plTuneB_Max))
        return SDKErr_NULLPOINTER;
    return 0;
}

SDKErr CCameraCommandWhiteBalanceTune::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (m_iApiCode != 0x2304 && m_iApiCode != 0x2305 && !(m_iApiCode == 0x2324 && kvsdk::model::WB_TUNE_CAPS))
        return SDKErr_INTERNAL;
    // The shifts belong to the mode selected on the camera.
    long saved = -1;
    if (SDKErr err = GetDevicePropInt(prop::WhiteBalance, U16, &saved)) return err;
    // With the camera in mode 2 and a request for mode 4, the sequence is: write 4, run the shift
    // operation, and after success write 2 back. If the camera is already in the requested mode,
    // neither mode write takes place. The saved mode is read as UINT16, so a code such as 0x8001
    // compares equal to the caller's positive number.
    if (m_wbMode != saved)
        if (SDKErr err = SetDevicePropInt(prop::WhiteBalance, U16, static_cast<long>(m_wbMode))) return err;
    SDKErr err = m_iApiCode == 0x2304   ? Exec_SetWhiteBalanceTune()
                 : m_iApiCode == 0x2305 ? Exec_GetWhiteBalanceTune()
                                        : Exec_CapWhiteBalanceTune();
    if (err) return err;
    if (saved != m_wbMode) return SetDevicePropInt(prop::WhiteBalance, U16, saved);
    return 0;
}

SDKErr CCameraCommandWhiteBalanceTune::Exec_SetWhiteBalanceTune() {
    // Red is written before blue, and a failure on red skips blue. The direct helper is used
    // because CommandExec already runs under the instance lock. Shifts are signed, hence I16.
    if (SDKErr err = DirectSetInt(m_iApiCode, m_hCamera, prop::WBTuneR, I16, static_cast<long>(m_tune1), true))
        return err;
    return DirectSetInt(m_iApiCode, m_hCamera, prop::WBTuneB, I16, static_cast<long>(m_tune2), true);
}

SDKErr CCameraCommandWhiteBalanceTune::Exec_GetWhiteBalanceTune() {
    // An error on red returns before the blue cell is touched; an error on blue comes after red
    // has been stored.
    if (SDKErr err = DirectGetInt(m_iApiCode, m_hCamera, prop::WBTuneR, I16, m_pTune1)) return err;
    return DirectGetInt(m_iApiCode, m_hCamera, prop::WBTuneB, I16, m_pTune2);
}

SDKErr CCameraCommandWhiteBalanceTune::Exec_CapWhiteBalanceTune() {
    // Both ranges are collected in local arrays first, so the caller's four cells stay untouched
    // unless red and blue both succeed.
    long red[2] = {}, blue[2] = {};
    for (int i = 0; i < 2; ++i) {
        CParamForGetCapsInt caps(m_iApiCode, m_hCamera, i == 0 ? prop::WBTuneR : prop::WBTuneB, U16);
        // The count goes in as the capacity of the two-element buffer, in which element 0 is taken
        // as the minimum and element 1 as the maximum. Failures in this loop are reported as
        // SDKErr_INTERNAL, whatever the helper returned.
        long count = 2;
        caps.GetApiCapsBuffer(i == 0 ? red : blue, &count);
        if (caps.InitializeCommonAPI(nullptr)) return SDKErr_INTERNAL;
        SDKErr err = caps.GetCapsFunc();
        if (err || caps.GetCapsFunc_ReturnValue(0)) return SDKErr_INTERNAL;
    }
    *m_plTuneR_Min = red[0];
    *m_plTuneR_Max = red[1];
    *m_plTuneB_Min = blue[0];
    *m_plTuneB_Max = blue[1];
    return 0;
}

void CCameraCommandWhiteBalanceTune::FindDevPropValue(PropDataList& list, bool* haveR, int32_t* r, bool* haveB,
                                                      int32_t* b) {
    // A forward walk in which later entries overwrite earlier ones, so red entries 1 and then 3
    // give 3. The flags tell a found 0 from a missing entry.
    for (const auto& e : list) {
        if (e.propCode == prop::WBTuneR) {
            *r = e.value;
            *haveR = true;
        } else if (e.propCode == prop::WBTuneB) {
            *b = e.value;
            *haveB = true;
        }
    }
    // Deletion has a loop of its own, since removing elements would invalidate the iterators of
    // the walk above. Unlike the mode converter, this one removes the duplicates too, wherever
    // they stand. It runs backwards so the remaining indices stay valid.
    for (size_t i = list.size(); i-- > 0;)
        if (list[i].propCode == prop::WBTuneR || list[i].propCode == prop::WBTuneB)
            CCameraPropertyList::DeletePropData(list, i);
}

SDKErr CCameraCommandWhiteBalanceTune::DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out) {
    bool haveR = false, haveB = false;
    int32_t r = 0, b = 0;
    FindDevPropValue(list, &haveR, &r, &haveB, &b);
    // Pending values may hold the 16-bit pattern without its sign: 65534 becomes -2 here. For a
    // missing entry this gives 0, which the reads below replace.
    long red = static_cast<int16_t>(r), blue = static_cast<int16_t>(b), mode = 0;
    if (!haveR)
        if (SDKErr err = DirectGetInt(0x2305, hCamera, prop::WBTuneR, I16, &red)) return err;
    if (!haveB)
        if (SDKErr err = DirectGetInt(0x2305, hCamera, prop::WBTuneB, I16, &blue)) return err;
    // The mode is read from the camera and not taken from the list. A pending white-balance entry
    // stays there for the mode's own converter.
    if (SDKErr err = DirectGetInt(0x2305, hCamera, prop::WhiteBalance, U16, &mode)) return err;
    SetPropertySlot(out, 0, mode);
    SetPropertySlot(out, 1, red);
    SetPropertySlot(out, 2, blue);
    return 0;
}

// ---------------------------------------------------------------- custom area

CCameraCommandCustomWBArea::CCameraCommandCustomWBArea(int apiCode, char** hCamera, long wbMode, SDK_CustomWBInfo* info)
    : CCommand(apiCode, hCamera),
      m_lWBMode(wbMode),
      m_pCustomInfo(info),
      m_SetStr(apiCode, hCamera, prop::CustomWBArea),
      m_GetStr(apiCode, hCamera, prop::CustomWBArea) {}

SDKErr CCameraCommandCustomWBArea::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    if (!m_pCustomInfo) return SDKErr_NULLPOINTER;
    // Both ends are included, so three modes are accepted: 0x8008, 0x8009 and 0x800A.
    if (m_lWBMode < 0x8008 || m_lWBMode > 0x800A) return SDKErr_INVALIDPARAM;
    return 0;
}

SDKErr CCameraCommandCustomWBArea::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (m_iApiCode == 0x2353) return Exec_SetCustomWBArea();
    if (m_iApiCode == 0x2354) return Exec_GetCustomWBArea();
    return SDKErr_INTERNAL;
}

// The area text has no field for the white-balance mode, so the request has to match the mode the
// camera is in. A mismatch gives SDKErr_INVALIDPARAM; unlike the tune command, this one does not
// switch modes.
SDKErr CCameraCommandCustomWBArea::CheckCurrentMode() {
    long mode = 0;
    if (SDKErr err = GetDevicePropInt(prop::WhiteBalance, U16, &mode)) return err;
    return mode == m_lWBMode ? 0 : SDKErr_INVALIDPARAM;
}

SDKErr CCameraCommandCustomWBArea::Exec_SetCustomWBArea() {
    if (SDKErr err = CheckCurrentMode()) return err;
    char text[TEXT_SIZE] = {};
    const int64_t fields[4] = {m_pCustomInfo->lX, m_pCustomInfo->lY, m_pCustomInfo->lSize, m_pCustomInfo->lMode};
    size_t len = 0;
    for (int64_t f : fields) {
        // Fields 10, 20, 3 and 1 become "10,20,3,1,", with a comma after the last one too. The
        // cast makes the argument match %d, as the structure holds 64-bit numbers.
        int n = std::snprintf(text + len, sizeof text - len, "%d,", static_cast<int32_t>(f));
        // snprintf returns the length the text would have needed, so a result not below the space
        // left means it was cut. The request is refused then, and no shortened text is sent.
        if (n < 0 || static_cast<size_t>(n) >= sizeof text - len) return SDKErr_INVALIDPARAM;
        len += static_cast<size_t>(n);
    }
    // The order matters: the parameter gets its text, is initialised, and then sends. The text is
    // a local buffer and has to stay alive until SetParamFunc returns.
    m_SetStr.SetApiParam(text);
    if (SDKErr err = m_SetStr.InitializeCommonAPI(nullptr)) return err;
    return m_SetStr.SetParamFunc();
}

SDKErr CCameraCommandCustomWBArea::Exec_GetCustomWBArea() {
    if (SDKErr err = CheckCurrentMode()) return err;
    char text[TEXT_SIZE] = {};
    m_GetStr.GetApiParam(text, TEXT_SIZE);
    if (SDKErr err = m_GetStr.InitializeCommonAPI(nullptr)) return err;
    if (SDKErr err = m_GetStr.GetParamFunc()) return err;
    // Ends the text inside the buffer whatever was received, because IntField reads up to a
    // terminator.
    text[TEXT_SIZE - 1] = '\0';
    // The cells are in the order in which Exec_SetCustomWBArea writes the fields; the two must
    // change together. If a field is missing, the cells before it have already been filled when
    // the error returns.
    int64_t* cells[4] = {&m_pCustomInfo->lX, &m_pCustomInfo->lY, &m_pCustomInfo->lSize, &m_pCustomInfo->lMode};
    for (int i = 0; i < 4; ++i) {
        long v = 0;
        if (!IntField(text, i, &v)) return SDKErr_INVALIDPARAM;
        *cells[i] = v;
    }
    return 0;
}

// ---------------------------------------------------------------- gain

SDKErr CCameraParamRGBGain::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    std::memset(m_szText, 0, sizeof m_szText);
    // The length goes in as the room for characters, one less than the buffer, which leaves a
    // place for the terminator. It is passed by address, so it has to be set again before each
    // conversion.
    m_uiLength = TEXT_SIZE - 1;
    if (!ConvertRGBGainToStr(static_cast<int>(m_rGain), FIXED_GREEN_GAIN, static_cast<int>(m_bGain), &m_uiLength,
                             m_szText))
        return SDKErr_INVALIDPARAM;
    return 0;
}

SET_DEVICE_PROP_DATA CCameraParamRGBGain::SetFunc_SendValue() {
    SET_DEVICE_PROP_DATA data;
    data.raw = 0;
    // The pointer refers to this object's own buffer, so the object must outlive the send and
    // m_szText must not change in the meantime.
    data.pStrValue = m_szText;
    return data;
}

SDKErr CCameraParamRGBGain::GetFunc_BeforeGetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pRGain || !m_pBGain) return SDKErr_NULLPOINTER;
    std::memset(m_szText, 0, sizeof m_szText);
    return 0;
}

int CCameraParamRGBGain::GetFunc_ReturnValue(SDKErr err) {
    if (!err) {
        // The received text is closed before it is parsed. Green is parsed with the others but not
        // handed out, because this API reports red and blue only.
        m_szText[TEXT_SIZE - 1] = '\0';
        int r = 0, g = 0, b = 0;
        if (!ConvertRGBGainStrToInt(m_szText, &r, &g, &b)) {
            err = SDKErr_NOTSUPPORTEDVALUE;
        } else {
            *m_pRGain = r;
            *m_pBGain = b;
            // The range test comes after the values are stored. A gain beyond GAIN_MIN or GAIN_MAX
            // therefore reaches the caller together with SDKErr_NOTSUPPORTEDVALUE; both limits
            // themselves are accepted.
            if (r < GAIN_MIN || r > GAIN_MAX || b < GAIN_MIN || b > GAIN_MAX) err = SDKErr_NOTSUPPORTEDVALUE;
        }
    }
    return SdkApiReturnValue(err);
}

// ---------------------------------------------------------------- flash converters

const PARAM_CONV CCameraParamFlashMode::st_table[2] = {{0, 2}, {1, 6}};
// Camera values are the API values less 2, so 3 is sent as 1 and 8 as 6. API values 1 and 2 have
// no row and are refused.
const PARAM_CONV CCameraParamFlashRepeatVolume::st_table[6] = {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6}};
// The lookup needs an exact match and does not round: 6667 is sent as 3, while 6666 is refused.
const PARAM_CONV CCameraParamFlashShutterLimit::st_table[12] = {
    {1667, 1},    {3333, 2},    {6667, 3},    {12500, 4},   {25000, 5},    {50000, 6},
    {100000, 7},  {200000, 8},  {400000, 9},  {800000, 10}, {1500000, 11}, {3000000, 12}};

SDKErr CCameraParamTable::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    return ApiToDev(m_pTable, m_iRows, static_cast<long>(m_lApiValue), &m_iSend) ? 0 : SDKErr_INVALIDPARAM;
}

SET_DEVICE_PROP_DATA CCameraParamTable::SetFunc_SendValue() {
    SET_DEVICE_PROP_DATA data;
    data.raw = 0;
    data.nIntValue = m_iSend;
    return data;
}

SDKErr CCameraParamTable::GetFunc_BeforeGetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pApiValue) return SDKErr_NULLPOINTER;
    m_iReceive = 0;
    // The receive pointer refers to a member, so a parameter object must stay in place between
    // this step and the one that reads the result. The cell is cleared so that nothing of an
    // earlier read remains.
    m_pReceive = &m_iReceive;
    return 0;
}

int CCameraParamTable::GetFunc_ReturnValue(SDKErr err) {
    if (!err) {
        long api = 0;
        // When the camera's value has no row, the caller's cell keeps its content and the result
        // is SDKErr_NOTSUPPORTEDVALUE.
        if (DevToApi(m_pTable, m_iRows, m_iReceive, &api))
            *m_pApiValue = api;
        else
            err = SDKErr_NOTSUPPORTEDVALUE;
    }
    return SdkApiReturnValue(err);
}

namespace {
// Shared by the converters of one-value flash settings. The entry is taken out of the list before
// the lookup, so a value without a row is used up as well, and slot 0 is then left unset.
SDKErr TableConverter(PropDataList& list, uint16_t code, const PARAM_CONV* table, int rows, SDK_PROPERTY& out) {
    int32_t dev = 0;
    TakeLast(list, code, &dev);
    long api = 0;
    if (!DevToApi(table, rows, dev, &api)) return SDKErr_NOTSUPPORTEDVALUE;
    SetPropertySlot(out, 0, api);
    return 0;
}
}  // namespace

SDKErr CCameraParamFlashMode::DevPropToApiParam(char**, PropDataList& list, SDK_PROPERTY& out) {
    return TableConverter(list, prop::FlashMode, st_table, 2, out);
}

SDKErr CCameraParamFlashShutterLimit::DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out) {
    if (!HasHandleData(hCamera)) return SDKErr_INVALIDHANDLE;
    return TableConverter(list, prop::FlashShutterLimit, st_table, 12, out);
}

// Static and free of camera access, so the repeating-flash command can convert a power it got from
// the list or from its own read.
SDKErr CCameraParamFlashRepeatVolume::GetApiValueFromDevValue(long dev, long* api) {
    return DevToApi(st_table, 6, dev, api) ? 0 : SDKErr_NOTSUPPORTEDVALUE;
}

// ---------------------------------------------------------------- light tune by exposure step

const PARAM_CONV CCameraParamLightTune::STEP_1_3_TABLE[13] = {{-9, -18}, {-8, -16}, {-7, -14}, {-6, -12}, {-5, -10},
                                                             {-4, -8},  {-3, -6},  {-2, -4},  {-1, -2},  {0, 0},
                                                             {1, 2},    {2, 4},    {3, 6}};
const PARAM_CONV CCameraParamLightTune::STEP_1_2_TABLE[9] = {{-6, -18}, {-5, -15}, {-4, -12}, {-3, -9}, {-2, -6},
                                                            {-1, -3},  {0, 0},    {1, 3},    {2, 6}};
// The three tables count in different steps but share the camera's scale, where a full step is 6:
// three thirds, two halves and one whole step each give 6. Every table covers -18 to 6.
const PARAM_CONV CCameraParamLightTune::STEP_1_TABLE[5] = {{-3, -18}, {-2, -12}, {-1, -6}, {0, 0}, {1, 6}};

const PARAM_CONV* CCameraParamLightTune::StepTable(long step, int* rows) {
    switch (step) {
    case 1: *rows = 13; return STEP_1_3_TABLE;
    case 2: *rows = 9; return STEP_1_2_TABLE;
    case 3: *rows = 5; return STEP_1_TABLE;
    default: *rows = 0; return nullptr;
    }
}

SDKErr CCameraParamLightTune::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    long step = 0;
    // The meaning of the caller's number depends on the camera's exposure step, so the step is
    // read anew for each write. A value of -2 is sent as -4 with step 1, -6 with step 2 and -12
    // with step 3.
    if (SDKErr err = DirectGetInt(m_iApiCode, m_hCamera, PROP_EXPOSURE_STEP, U16, &step)) return err;
    int rows = 0;
    const PARAM_CONV* table = StepTable(step, &rows);
    // An unknown step and a value outside the table give the same error. With step 3, for example,
    // 2 is refused, though steps 1 and 2 accept it.
    if (!table || !ApiToDev(table, rows, static_cast<long>(m_lApiValue), &m_iSend)) return SDKErr_INVALIDPARAM;
    return 0;
}

SET_DEVICE_PROP_DATA CCameraParamLightTune::SetFunc_SendValue() {
    SET_DEVICE_PROP_DATA data;
    data.raw = 0;
    data.nIntValue = m_iSend;
    return data;
}

SDKErr CCameraParamLightTune::GetFunc_BeforeGetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pApiValue) return SDKErr_NULLPOINTER;
    m_iReceive = 0;
    m_pReceive = &m_iReceive;
    return 0;
}

int CCameraParamLightTune::GetFunc_ReturnValue(SDKErr err) {
    if (!err) {
        long step = 0;
        // The step is read after the value, and a failure here replaces the result. The caller's
        // cell is written only if both the read and the lookup succeed.
        err = DirectGetInt(m_iApiCode, m_hCamera, PROP_EXPOSURE_STEP, U16, &step);
        int rows = 0;
        const PARAM_CONV* table = err ? nullptr : StepTable(step, &rows);
        long api = 0;
        if (!err) {
            // The cast restores the sign: 65532 becomes -4, which is -2 with step 1. With step 2
            // the same value has no row and gives SDKErr_NOTSUPPORTEDVALUE.
            if (table && DevToApi(table, rows, static_cast<int16_t>(m_iReceive), &api))
                *m_pApiValue = api;
            else
                err = SDKErr_NOTSUPPORTEDVALUE;
        }
    }
    return SdkApiReturnValue(err);
}

// ---------------------------------------------------------------- repeating flash

SDKErr CCameraCommandFlashRepeatingMode::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    if (m_iApiCode == 0x2313 && (!m_pPower || !m_pRepeatCount || !m_pRepeatInterval)) return SDKErr_NULLPOINTER;
    return 0;
}

SDKErr CCameraCommandFlashRepeatingMode::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (m_iApiCode == 0x2312) return Exec_SetFlashRepeatingMode();
    if (m_iApiCode == 0x2313) return Exec_GetFlashRepeatingMode();
    return SDKErr_INTERNAL;
}

SDKErr CCameraCommandFlashRepeatingMode::Exec_SetFlashRepeatingMode() {
    if (!HasHandleData(m_hCamera)) return SDKErr_INVALIDHANDLE;
    CCameraParamFlashRepeatVolume power(m_iApiCode, m_hCamera);
    // The power goes through a parameter object because it needs the table; count and interval are
    // sent as given. A failure at one of the three writes ends the sequence, and the earlier ones
    // keep their effect.
    power.SetApiParam(static_cast<long>(m_power));
    if (SDKErr err = power.InitializeCommonAPI(nullptr)) return err;
    if (SDKErr err = power.SetParamFunc()) return err;
    if (SDKErr err = SetDevicePropInt(prop::FlashRepeatCount, U16, static_cast<long>(m_repeatCount))) return err;
    RecordPending(m_hCamera, prop::FlashRepeatCount, static_cast<int32_t>(m_repeatCount));
    if (SDKErr err = SetDevicePropInt(prop::FlashRepeatInterval, U16, static_cast<long>(m_repeatInterval)))
        return err;
    RecordPending(m_hCamera, prop::FlashRepeatInterval, static_cast<int32_t>(m_repeatInterval));
    return 0;
}

SDKErr CCameraCommandFlashRepeatingMode::Exec_GetFlashRepeatingMode() {
    CCameraParamFlashRepeatVolume power(m_iApiCode, m_hCamera);
    // The parameter is given a cell of its own, not the caller's. The power is converted below
    // from the raw value in Received, which lets this method treat a missing row differently from
    // an error.
    long unused = 0;
    power.GetApiParam(&unused);
    if (SDKErr err = power.InitializeCommonAPI(nullptr)) return err;
    if (SDKErr err = power.GetParamFunc()) return err;
    // A power without a row leaves the output as it was; the count and interval still come.
    long api = 0;
    if (CCameraParamFlashRepeatVolume::GetApiValueFromDevValue(power.Received(), &api) == 0) *m_pPower = api;
    if (SDKErr err = GetDevicePropInt(prop::FlashRepeatCount, U16, m_pRepeatCount)) return err;
    return GetDevicePropInt(prop::FlashRepeatInterval, U16, m_pRepeatInterval);
}

SDKErr CCameraCommandFlashRepeatingMode::DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out) {
    const uint16_t codes[3] = {prop::FlashRepeatPower, prop::FlashRepeatCount, prop::FlashRepeatInterval};
    bool seen[3] = {};
    long values[3] = {};
    // The last entry of each code wins. The walk runs backwards and stops as soon as power, count
    // and interval have been found.
    for (size_t i = list.size(); i-- > 0 && !(seen[0] && seen[1] && seen[2]);) {
        for (int k = 0; k < 3; ++k) {
            if (list[i].propCode != codes[k]) continue;
            if (!seen[k]) values[k] = list[i].value;
            seen[k] = true;
            CCameraPropertyList::DeletePropData(list, i);
            // After the deletion, index i may refer to another entry or to none, so the inner loop
            // must not look at list[i] again.
            break;
        }
    }
    if (seen[0]) {
        // The raw value is passed by value, so the same cell can serve as source and target: a raw
        // 1 becomes 3. This converter fails on a power without a row, while
        // Exec_GetFlashRepeatingMode carries on.
        if (SDKErr err = CCameraParamFlashRepeatVolume::GetApiValueFromDevValue(values[0], &values[0])) return err;
    } else {
        CCameraParamFlashRepeatVolume power(API_CHANGED, hCamera);
        power.GetApiParam(&values[0]);
        if (SDKErr err = power.InitializeCommonAPI(nullptr)) return err;
        if (SDKErr err = power.GetParamFunc()) return err;
        if (SDKErr err = CCameraParamFlashRepeatVolume::GetApiValueFromDevValue(power.Received(), &values[0]))
            return err;
    }
    // Starts at 1 because the power, at index 0, needs a table and was settled above. The slots
    // are filled at the very end, so a failed read leaves out unset.
    for (int k = 1; k < 3; ++k)
        if (!seen[k])
            if (SDKErr err = DirectGetInt(API_CHANGED, hCamera, codes[k], U16, &values[k])) return err;
    for (int k = 0; k < 3; ++k) SetPropertySlot(out, k, values[k]);
    return 0;
}

// ---------------------------------------------------------------- commander flash

const PARAM_CONV CCameraCommandFlashCommanderMode::COMMANDER_TABLE[4] = {{1, 1}, {2, 2}, {13, 3}, {11, 4}};
// The camera counts the other way round: its value is 20 less the API value, so 1 is sent as 19
// and 5 as 15. 10 stays 10.
const PARAM_CONV CCameraCommandFlashCommanderMode::VOLUME_TABLE[19] = {
    {1, 19},  {2, 18},  {3, 17},  {4, 16},  {5, 15},  {6, 14}, {7, 13}, {8, 12}, {9, 11}, {10, 10},
    {11, 9},  {12, 8},  {13, 7},  {14, 6},  {15, 5},  {16, 4}, {17, 3}, {18, 2}, {19, 1}};
// The values are the same on both sides; the table serves to limit them to 1 to 8.
const PARAM_CONV CCameraCommandFlashCommanderMode::MANUAL_TABLE[8] = {{1, 1}, {2, 2}, {3, 3}, {4, 4},
                                                                      {5, 5}, {6, 6}, {7, 7}, {8, 8}};

const PARAM_CONV* CCameraCommandFlashCommanderMode::ValueTable(long mode, int* rows) {
    // Mode 11 takes a light-tune step in every group, so a value written reads back the same.
    if (mode == 1 || mode == 11) {
        *rows = 19;
        return VOLUME_TABLE;
    }
    if (mode == 2) {
        *rows = 8;
        return MANUAL_TABLE;
    }
    *rows = 0;
    // Mode 13 ends up here. A null table tells the callers that the group has no value to convert.
    return nullptr;
}

SDKErr CCameraCommandFlashCommanderMode::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    // All seven pointers are required, even though a group in mode 13 leaves its value cell
    // untouched.
    if (m_iApiCode == 0x2315)
        for (long* p : m_out)
            if (!p) return SDKErr_NULLPOINTER;
    return 0;
}

SDKErr CCameraCommandFlashCommanderMode::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (m_iApiCode == 0x2314) return Exec_SetFlashCommanderMode();
    if (m_iApiCode == 0x2315) return Exec_GetFlashCommanderMode();
    return SDKErr_INTERNAL;
}

SDKErr CCameraCommandFlashCommanderMode::Exec_SetFlashCommanderMode() {
    if (!HasHandleData(m_hCamera)) return SDKErr_INVALIDHANDLE;
    for (int g = 0; g < 3; ++g) {
        // A group has two neighbouring properties, mode then value, and m_in has the same layout.
        // Group 1 uses m_in[2] and m_in[3] with the codes at offsets 2 and 3 from the first.
        const uint16_t modeProp = static_cast<uint16_t>(prop::FlashCommanderFirst + 2 * g);
        const long mode = static_cast<long>(m_in[2 * g]);
        int32_t dev = 0;
        // Groups are checked one at a time, just before they are written. A bad mode in the third
        // group is therefore found after the first two have reached the camera.
        if (!ApiToDev(COMMANDER_TABLE, 4, mode, &dev)) return SDKErr_INVALIDPARAM;
        if (SDKErr err = SetDevicePropInt(modeProp, U16, dev)) return err;
        RecordPending(m_hCamera, modeProp, dev);
        int rows = 0;
        const PARAM_CONV* table = ValueTable(mode, &rows);
        // Without a table the caller's value for this group is ignored, and the next group
        // follows.
        if (!table) continue;
        if (!ApiToDev(table, rows, static_cast<long>(m_in[2 * g + 1]), &dev)) return SDKErr_INVALIDPARAM;
        if (SDKErr err = SetDevicePropInt(modeProp + 1, U16, dev)) return err;
        RecordPending(m_hCamera, modeProp + 1, dev);
    }
    if (SDKErr err = SetDevicePropInt(prop::FlashCommanderLast, U16, static_cast<long>(m_in[6]))) return err;
    RecordPending(m_hCamera, prop::FlashCommanderLast, static_cast<int32_t>(m_in[6]));
    return 0;
}

SDKErr CCameraCommandFlashCommanderMode::Exec_GetFlashCommanderMode() {
    for (int g = 0; g < 3; ++g) {
        const uint16_t modeProp = static_cast<uint16_t>(prop::FlashCommanderFirst + 2 * g);
        long dev = 0, mode = 0;
        if (SDKErr err = CCommand::GetDevicePropInt(modeProp, U16, &dev)) return err;
        if (!DevToApi(COMMANDER_TABLE, 4, dev, &mode)) return SDKErr_INVALIDPARAM;
        *m_out[2 * g] = mode;
        int rows = 0;
        const PARAM_CONV* table = ValueTable(mode, &rows);
        // The value cell of such a group keeps what the caller had in it, whereas the converter
        // below reports 0.
        if (!table) continue;
        if (SDKErr err = CCommand::GetDevicePropInt(modeProp + 1, U16, &dev)) return err;
        long value = 0;
        if (!DevToApi(table, rows, dev, &value)) return SDKErr_INVALIDPARAM;
        *m_out[2 * g + 1] = value;
    }
    return CCommand::GetDevicePropInt(prop::FlashCommanderLast, U16, m_out[6]);
}

SDKErr CCameraCommandFlashCommanderMode::GetDevicePropInt(char** hCamera, uint16_t code, long* value) {
    return DirectGetInt(API_CHANGED, hCamera, code, I16, value);
}

SDKErr CCameraCommandFlashCommanderMode::DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out) {
    bool seen[7] = {};
    long dev[7] = {};
    auto all = [&] {
        for (bool s : seen)
            if (!s) return false;
        return true;
    };
    for (size_t i = list.size(); i-- > 0 && !all();) {
        // The offset from the first code is the index into seen and dev, and also says what the
        // entry is: even offsets 0, 2 and 4 are modes, the odd ones their values, and 6 is the
        // final setting. Codes outside 0 to 6 belong to other settings and stay in the list.
        const int k = list[i].propCode - prop::FlashCommanderFirst;
        if (k < 0 || k > 6) continue;
        if (!seen[k]) dev[k] = list[i].value;
        seen[k] = true;
        CCameraPropertyList::DeletePropData(list, i);
    }
    // Camera values are completed before a conversion starts, as a group's value cannot be
    // understood without its mode, which may come from the other source.
    for (int k = 0; k < 7; ++k)
        if (!seen[k])
            if (SDKErr err = GetDevicePropInt(hCamera, static_cast<uint16_t>(prop::FlashCommanderFirst + k), &dev[k]))
                return err;
    for (int g = 0; g < 3; ++g) {
        long mode = 0, value = 0;
        // The cast to uint16_t clears a sign left by the signed 16-bit read, since the tables hold
        // positive values.
        if (!DevToApi(COMMANDER_TABLE, 4, static_cast<uint16_t>(dev[2 * g]), &mode)) return SDKErr_INVALIDPARAM;
        SetPropertySlot(out, 2 * g, mode);
        int rows = 0;
        const PARAM_CONV* table = ValueTable(mode, &rows);
        // A group without a table skips the lookup and reports 0. Slots are filled group by group,
        // so an error in a later group leaves earlier slots already set.
        if (table && !DevToApi(table, rows, static_cast<uint16_t>(dev[2 * g + 1]), &value)) return SDKErr_INVALIDPARAM;
        SetPropertySlot(out, 2 * g + 1, value);
    }
    SetPropertySlot(out, 6, dev[6]);
    return 0;
}
