#include "shooting/Exposure.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "sdkframe/DebugLog.h"
#include "sdkframe/HandleData.h"
#include "sdkframe/PlatformDependent.h"
#include "sdkframe/SDKAPI.h"
#include "shooting/ExportFrame.h"

using namespace NsSDK;

namespace {
// A direct read of one integer property under the lock the caller already holds.
SDKErr ReadInt(char** hCamera, int apiCode, uint16_t code, KPL_PTP_DATA_TYPE type, long* value) {
    CParamForGetInt param(apiCode, hCamera, code, type);
    param.GetApiParam(value);
    if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    return param.GetParamFunc();
}

// Index of the last entry of code, or -1.
long LastOf(const PropDataList& list, uint16_t code) {
    for (size_t i = list.size(); i-- > 0;)
        if (list[i].propCode == code) return static_cast<long>(i);
    return -1;
}
}  // namespace

// ---------------------------------------------------------------- shutter speed

SDKErr CCameraParamExposureTime::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    m_uiSend = m_lExtensionBit == 1 ? BULB_VALUE : static_cast<uint32_t>(m_lShutterSpeed);
    return 0;
}

SET_DEVICE_PROP_DATA CCameraParamExposureTime::SetFunc_SendValue() {
    SET_DEVICE_PROP_DATA data;
    data.raw = 0;
    data.nIntValue = static_cast<int32_t>(m_uiSend);
    return data;
}

SDKErr CCameraParamExposureTime::GetFunc_BeforeGetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pShutterSpeed || !m_pExtensionBit) return SDKErr_NULLPOINTER;
    *m_pShutterSpeed = 0;
    *m_pExtensionBit = 0;
    m_iReceive = 0;
    m_pReceive = &m_iReceive;
    return 0;
}

void CCameraParamExposureTime::Deliver() {
    if (!m_pShutterSpeed || !m_pExtensionBit) return;
    *m_pShutterSpeed = static_cast<long>(m_iReceive);
    *m_pExtensionBit = static_cast<uint32_t>(m_iReceive) == BULB_VALUE ? 1 : 0;
}

int CCameraParamExposureTime::GetFunc_ReturnValue(SDKErr err) {
    if (!err) Deliver();
    return SdkApiReturnValue(err);
}

SDKErr CCameraParamExposureTime::DevPropToApiParam(char**, PropDataList& list, SDK_PROPERTY& out) {
    int32_t value = 0;
    long i = LastOf(list, NsCamera::Kpcsh_ExposureTime);
    if (i >= 0) {
        value = list[static_cast<size_t>(i)].value;
        CCameraPropertyList::DeletePropData(list, static_cast<size_t>(i));
    }
    SetPropertySlot(out, 0, value);
    SetPropertySlot(out, 1, 0);
    return 0;
}

void CCameraParamExposureTime::GetApiShutterSpeed(int code, int& speed, int& extension) {
    speed = 0;
    extension = 0;
    if (code >= 0 && code <= 78)
        speed = code;
    else if (code == -39)
        speed = -100;
    else if (code == -40)
        speed = -101;
    else if (code >= -38 && code <= -32)
        speed = -102;
    else if (code == -31)
        extension = 1;
    else if (code >= -30 && code <= -1)
        speed = code;
    else
        speed = -102;
}

// ---------------------------------------------------------------- exposure bias

bool CCameraParamExposureBias::ApiToDev(long api, int32_t* dev) {
    if (api < API_MIN || api > API_MAX) return false;
    double v = static_cast<double>(api) * 33.3333;
    v += api >= 0 ? 0.5 : -0.5;
    *dev = static_cast<int32_t>(v);
    return true;
}

bool CCameraParamExposureBias::DevToApi(int32_t dev, long* api) {
    const long c = dev < 0 ? -static_cast<long>(dev) : dev;
    const long rest = c % 100;
    if (rest != 0 && rest != 33 && rest != 67) return false;
    if (c >= 3100) return false;
    if (c >= 3000 && rest != 0) return false;
    const long value = (c / 100) * 3 + rest / 33;
    *api = dev < 0 ? -value : value;
    return true;
}

SDKErr CCameraParamExposureBias::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    return ApiToDev(m_lApiValue, &m_iSend) ? 0 : SDKErr_INVALIDPARAM;
}

SET_DEVICE_PROP_DATA CCameraParamExposureBias::SetFunc_SendValue() {
    SET_DEVICE_PROP_DATA data;
    data.raw = 0;
    data.nIntValue = m_iSend;
    return data;
}

SDKErr CCameraParamExposureBias::GetFunc_BeforeGetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pApiValue) return SDKErr_NULLPOINTER;
    m_iReceive = 0;
    m_pReceive = &m_iReceive;
    return 0;
}

int CCameraParamExposureBias::GetFunc_ReturnValue(SDKErr err) {
    if (!err) {
        long api = 0;
        if (DevToApi(static_cast<int16_t>(m_iReceive), &api))
            *m_pApiValue = api;
        else
            err = SDKErr_NOTSUPPORTEDVALUE;
    }
    return SdkApiReturnValue(err);
}

SDKErr CCameraParamExposureBias::DevPropToApiParam(char**, PropDataList& list, SDK_PROPERTY& out) {
    int32_t value = 0xFFFF;
    long i = LastOf(list, NsCamera::Kpcsh_ExposureBiasCompensation);
    if (i >= 0) {
        value = list[static_cast<size_t>(i)].value;
        CCameraPropertyList::DeletePropData(list, static_cast<size_t>(i));
    }
    long api = 0;
    if (!DevToApi(static_cast<int16_t>(value), &api)) return SDKErr_NOTSUPPORTEDVALUE;
    SetPropertySlot(out, 0, api);
    return 0;
}

// ---------------------------------------------------------------- aperture

SET_DEVICE_PROP_DATA CCameraParamFNumber::SetFunc_SendValue() {
    SET_DEVICE_PROP_DATA data;
    data.raw = 0;
    data.nIntValue = static_cast<int32_t>(m_lApiValue);
    return data;
}

int CCameraParamFNumber::SetFunc_ReturnValue(SDKErr err) {
    if (err && err != SDKErr_COMMUNICATION && err != SDKErr_TIMEOUT) {
        // The camera refused the value: its allowed range may have moved.
        long open = -1, close = -1;
        CCameraParamFNumber caps(API_GET_APERTURE_CAPS, m_hCamera);
        caps.GetApiCapsParam(&open, &close);
        SDKErr rangeErr = caps.InitializeCommonAPI(nullptr);
        if (!rangeErr) rangeErr = caps.ReadApertureCaps();
        if (rangeErr) err = rangeErr;
    }
    return SdkApiReturnValue(err);
}

SDKErr CCameraParamFNumber::GetFunc_BeforeGetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pApiValue) return SDKErr_NULLPOINTER;
    m_iReceive = 0;
    m_pReceive = &m_iReceive;
    return 0;
}

int CCameraParamFNumber::GetFunc_ReturnValue(SDKErr err) {
    if (!err) *m_pApiValue = static_cast<long>(m_iReceive);
    return SdkApiReturnValue(err);
}

SDKErr CCameraParamFNumber::GetCapsFunc_BeforeGetParam() {
    if (!m_pOpen || !m_pClose) return SDKErr_INVALIDPARAM;
    std::memset(m_aiReceive, 0, sizeof m_aiReceive);
    m_uiCount = DEV_PROP_NUM;
    return 0;
}

void CCameraParamFNumber::DeliverCaps() {
    *m_pOpen = -1;
    *m_pClose = -1;
    // The camera's count, never beyond the buffer it was given.
    const uint32_t n = m_uiCount < DEV_PROP_NUM ? m_uiCount : DEV_PROP_NUM;
    if (m_aiReceive[0] == 0 && m_aiReceive[1] == 0) return;
    int lo = 0, hi = 0;
    if (CParamForGetCapsFunc::QueryMinMaxValue(static_cast<int>(n), m_aiReceive, &lo, &hi)) {
        *m_pOpen = lo;
        *m_pClose = hi;
    }
}

int CCameraParamFNumber::GetCapsFunc_ReturnValue(SDKErr err) {
    if (!err) DeliverCaps();
    return SdkApiReturnValue(err);
}

SDKErr CCameraParamFNumber::ReadApertureCaps() {
    SDKErr err = GetCapsFunc();
    if (!err) DeliverCaps();
    return err;
}

SDKErr CCameraParamFNumber::DevPropToApiParam(char**, PropDataList& list, SDK_PROPERTY& out) {
    int32_t value = 0;
    long i = LastOf(list, NsCamera::Kpcsh_FNumber);
    if (i >= 0) {
        value = list[static_cast<size_t>(i)].value;
        CCameraPropertyList::DeletePropData(list, static_cast<size_t>(i));
    }
    SetPropertySlot(out, 0, value);
    return 0;
}

SDKErr CCameraParamFNumber::DevPropToGetApertureCaps(char** hCamera, SDK_PROPERTY* entry) {
    if (!entry) return SDKErr_NULLPOINTER;
    entry->apiCode = API_GET_APERTURE_CAPS;
    long open = -1, close = -1;
    CCameraParamFNumber caps(API_GET_APERTURE_CAPS, hCamera);
    caps.GetApiCapsParam(&open, &close);
    if (SDKErr err = caps.InitializeCommonAPI(nullptr)) return err;
    if (SDKErr err = caps.ReadApertureCaps()) return err;
    SetPropertySlot(*entry, 0, open);
    SetPropertySlot(*entry, 1, close);
    return 0;
}

void CCameraParamFNumber::GetApiAperture(unsigned short code, int* out) {
    if (!out) return;
    *out = 0;
    if (code <= 78)
        *out = code;
    else if (code == 79)
        *out = -102;
    else if (code <= 89)
        *out = -104 - (code - 80);
    else if (code <= 250)
        *out = -102;
    else if (code == 251)
        *out = -100;
    else if (code == 252)
        *out = -101;
    else if (code == 253)
        *out = -102;
    else if (code == 254)
        *out = -103;
    else if (code == 255)
        *out = -102;
}

// ---------------------------------------------------------------- AE mode

SDKErr CCameraCommandExposureProgramMode::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    if (m_iApiCode == API_GET && (!m_pAeMode || !m_pSecond)) return SDKErr_NULLPOINTER;
    return 0;
}

SDKErr CCameraCommandExposureProgramMode::CommandExec(CSDKAPI& instance, CPTPCommand&) {
    if (m_iApiCode == API_SET) return Exec_SetAEMode(instance);
    if (m_iApiCode == API_GET) return Exec_GetAEMode(instance);
    return SDKErr_INTERNAL;
}

SDKErr CCameraCommandExposureProgramMode::Exec_SetAEMode(CSDKAPI& instance) {
    CCameraParamForSetInt param(m_iApiCode, m_hCamera, NsCamera::Kpcsh_ExposureProgramMode, KPL_PTP_DATA_TYPE_UINT16);
    param.SetApiParam(m_lAeMode);
    if (SDKErr err = param.InitializeCommonAPI(&instance)) return err;
    return param.SetParamFunc();
}

SDKErr CCameraCommandExposureProgramMode::Exec_GetAEMode(CSDKAPI& instance) {
    CParamForGetInt param(m_iApiCode, m_hCamera, NsCamera::Kpcsh_ExposureProgramMode, KPL_PTP_DATA_TYPE_UINT16);
    param.GetApiParam(m_pAeMode);
    if (SDKErr err = param.InitializeCommonAPI(&instance)) return err;
    return param.GetParamFunc();
}

SDKErr CCameraCommandExposureProgramMode::DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out) {
    static constexpr uint16_t kCodes[3] = {NsCamera::Kpcsh_ExposureProgramMode, 0xD169, 0xD16A};
    bool seen[3] = {};
    long values[3] = {};
    for (size_t i = list.size(); i-- > 0;) {
        for (int k = 0; k < 3; ++k) {
            if (list[i].propCode != kCodes[k]) continue;
            seen[k] = true;
            values[k] = list[i].value;
            CCameraPropertyList::DeletePropData(list, i);
            break;
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (seen[k]) continue;
        long v = 0;
        if (SDKErr err = ReadInt(hCamera, API_GET, kCodes[k], KPL_PTP_DATA_TYPE_UINT16, &v)) return err;
        values[k] = v;
        // What was read of the two companions is the entry's second value.
        if (k > 0) SetPropertySlot(out, 1, v);
    }
    SetPropertySlot(out, 0, values[0]);
    return 0;
}

// ---------------------------------------------------------------- ISO auto setting

SDKErr CCameraCommandISOAutoSetting::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    if (m_lNum != 1) return SDKErr_INVALIDPARAM;
    if (!m_pISOAuto) return SDKErr_NULLPOINTER;
    if (m_iApiCode == API_GET) std::memset(m_pISOAuto, 0, QSDK_ISOAUTO_CLEARED);
    return 0;
}

SDKErr CCameraCommandISOAutoSetting::CommandExec(CSDKAPI& instance, CPTPCommand&) {
    if (m_iApiCode == API_SET) return Exec_SetISOAutoSetting(instance);
    if (m_iApiCode == API_GET) return Exec_GetISOAutoSetting(instance);
    return SDKErr_INTERNAL;
}

namespace {
struct IsoField {
    uint16_t code;
    KPL_PTP_DATA_TYPE type;
    int64_t QSDK_ISOAuto::*member;
};
constexpr IsoField kIsoFields[3] = {
    {NsCamera::Kpcsh_ISOAutoDefault, KPL_PTP_DATA_TYPE_UINT16, &QSDK_ISOAuto::defaultISO},
    {NsCamera::Kpcsh_ISOAutoMax, KPL_PTP_DATA_TYPE_UINT16, &QSDK_ISOAuto::maxISO},
    {NsCamera::Kpcsh_ISOAutoMinShutter, KPL_PTP_DATA_TYPE_UINT32, &QSDK_ISOAuto::minShutterSpeed},
};
}  // namespace

SDKErr CCameraCommandISOAutoSetting::Exec_SetISOAutoSetting(CSDKAPI& instance) {
    for (const IsoField& f : kIsoFields) {
        CCameraParamForSetInt param(m_iApiCode, m_hCamera, f.code, f.type);
        param.SetApiParam(static_cast<long>(m_pISOAuto->*f.member));
        if (SDKErr err = param.InitializeCommonAPI(&instance)) return err;
        if (SDKErr err = param.SetParamFunc()) return err;
    }
    return 0;
}

SDKErr CCameraCommandISOAutoSetting::Exec_GetISOAutoSetting(CSDKAPI& instance) {
    for (const IsoField& f : kIsoFields) {
        long v = 0;
        CParamForGetInt param(m_iApiCode, m_hCamera, f.code, f.type);
        param.GetApiParam(&v);
        if (SDKErr err = param.InitializeCommonAPI(&instance)) return err;
        if (SDKErr err = param.GetParamFunc()) return err;
        m_pISOAuto->*f.member = v;
    }
    m_pISOAuto->reserved = 0;
    return 0;
}

SDKErr CCameraCommandISOAutoSetting::DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out) {
    bool seen[3] = {};
    long values[3] = {};
    for (size_t i = list.size(); i-- > 0 && !(seen[0] && seen[1] && seen[2]);) {
        for (int k = 0; k < 3; ++k) {
            if (list[i].propCode != kIsoFields[k].code) continue;
            if (!seen[k]) values[k] = list[i].value;
            seen[k] = true;
            CCameraPropertyList::DeletePropData(list, i);
            break;
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (seen[k]) continue;
        if (SDKErr err = ReadInt(hCamera, API_GET, kIsoFields[k].code, kIsoFields[k].type, &values[k])) return err;
    }
    SetPropertySlot(out, 0, 1);
    for (int k = 0; k < 3; ++k) SetPropertySlot(out, k + 1, values[k]);
    return 0;
}

// ---------------------------------------------------------------- photometry level

uint16_t CCameraCommandPhotometryLevel::LevelProperty(long meteringMode) {
    switch (meteringMode) {
    case 1: return 0xD11C;
    case 3: return 0xD11D;
    case 4: return 0xD11E;
    default: return 0;
    }
}

SDKErr CCameraCommandPhotometryLevel::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    if (m_iApiCode == API_GET && !m_pLevel) return SDKErr_NULLPOINTER;
    return 0;
}

SDKErr CCameraCommandPhotometryLevel::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (m_iApiCode == API_SET) return Exec_SetPhotometryLevel();
    if (m_iApiCode == API_GET) return Exec_GetPhotometryLevel();
    return SDKErr_INTERNAL;
}

SDKErr CCameraCommandPhotometryLevel::Exec_SetPhotometryLevel() {
    const uint16_t code = LevelProperty(m_lMeteringMode);
    if (!code) return SDKErr_INVALIDPARAM;
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    if (SDKErr err = SetDevicePropInt(code, KPL_PTP_DATA_TYPE_UINT16, m_lLevel)) return err;
    hd->PropList().ModifyPropData(code, static_cast<int32_t>(m_lLevel), 0);
    return 0;
}

SDKErr CCameraCommandPhotometryLevel::Exec_GetPhotometryLevel() {
    const uint16_t code = LevelProperty(m_lMeteringMode);
    if (!code) return SDKErr_INVALIDPARAM;
    return GetDevicePropInt(code, KPL_PTP_DATA_TYPE_UINT16, m_pLevel);
}

int32_t CCameraCommandPhotometryLevel::FindDevPropValue(PropDataList& list, uint16_t code) {
    int32_t value = 0;
    bool found = false;
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].propCode != code) continue;
        if (!found) value = list[i].value;
        found = true;
        CCameraPropertyList::DeletePropData(list, i);
    }
    return value;
}

SDKErr CCameraCommandPhotometryLevel::DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out) {
    if (!CCameraHandleData::GetCameraHandleData(hCamera)) return SDKErr_INVALIDHANDLE;
    long mode = 0, level = 0;
    for (const auto& entry : list) {
        if (entry.propCode == 0xD11E) mode = 4;
        else if (entry.propCode == 0xD11D) mode = 3;
        else if (entry.propCode == 0xD11C) mode = 1;
        else continue;
        level = FindDevPropValue(list, entry.propCode);
        break;
    }
    SetPropertySlot(out, 0, mode);
    SetPropertySlot(out, 1, level);
    return 0;
}

// ---------------------------------------------------------------- sensitivity fine tune

SDKErr CCameraCommandSensitivityFineTune::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    if (m_iApiCode == API_GET && (!m_pGainLo || !m_pGainHi)) return SDKErr_NULLPOINTER;
    return 0;
}

SDKErr CCameraCommandSensitivityFineTune::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (m_iApiCode == API_SET) return Exec_SetSensitivityFineTune();
    if (m_iApiCode == API_GET) return Exec_GetSensitivityFineTune();
    return SDKErr_INTERNAL;
}

SDKErr CCameraCommandSensitivityFineTune::Exec_SetSensitivityFineTune() {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    const uint16_t codes[2] = {NsCamera::Kpcsh_SensitivityFineTuneLo, NsCamera::Kpcsh_SensitivityFineTuneHi};
    const long values[2] = {m_lGainLo, m_lGainHi};
    for (int i = 0; i < 2; ++i) {
        if (SDKErr err = SetDevicePropInt(codes[i], KPL_PTP_DATA_TYPE_UINT16, values[i])) return err;
        hd->PropList().ModifyPropData(codes[i], static_cast<int32_t>(values[i]), 0);
    }
    return 0;
}

SDKErr CCameraCommandSensitivityFineTune::Exec_GetSensitivityFineTune() {
    if (SDKErr err = CCommand::GetDevicePropInt(NsCamera::Kpcsh_SensitivityFineTuneLo, KPL_PTP_DATA_TYPE_UINT16,
                                                m_pGainLo))
        return err;
    return CCommand::GetDevicePropInt(NsCamera::Kpcsh_SensitivityFineTuneHi, KPL_PTP_DATA_TYPE_UINT16, m_pGainHi);
}

SDKErr CCameraCommandSensitivityFineTune::GetDevicePropInt(char** hCamera, uint16_t code, KPL_PTP_DATA_TYPE type,
                                                           long* value) {
    return ReadInt(hCamera, API_GET, code, type, value);
}

SDKErr CCameraCommandSensitivityFineTune::DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out) {
    const uint16_t codes[2] = {NsCamera::Kpcsh_SensitivityFineTuneLo, NsCamera::Kpcsh_SensitivityFineTuneHi};
    bool seen[2] = {};
    long values[2] = {};
    for (size_t i = list.size(); i-- > 0 && !(seen[0] && seen[1]);) {
        for (int k = 0; k < 2; ++k) {
            if (list[i].propCode != codes[k]) continue;
            if (!seen[k]) values[k] = list[i].value;
            seen[k] = true;
            CCameraPropertyList::DeletePropData(list, i);
            break;
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (seen[k]) continue;
        if (SDKErr err = GetDevicePropInt(hCamera, codes[k], KPL_PTP_DATA_TYPE_INT16, &values[k])) return err;
    }
    SetPropertySlot(out, 0, values[0]);
    SetPropertySlot(out, 1, values[1]);
    return 0;
}

// ---------------------------------------------------------------- gain correction

CCameraCommandSetSensitivityFineTune::CCameraCommandSetSensitivityFineTune(char** hCamera, long value)
    : CCommand(API_CODE, hCamera),
      m_SetStr(API_CODE, hCamera, NsCamera::Kpcsh_SensitivityGainApgFine),
      m_GetStr(API_CODE, hCamera, NsCamera::Kpcsh_SensitivityGainApgc),
      m_lValue(value) {}

SDKErr CCameraCommandSetSensitivityFineTune::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    if (m_lValue < 0 || m_lValue > VALUE_MAX) return SDKErr_INVALIDPARAM;
    return 0;
}

SDKErr CCameraCommandSetSensitivityFineTune::CommandExec(CSDKAPI& instance, CPTPCommand&) {
    if (m_iApiCode != API_CODE) return SDKErr_INTERNAL;
    return Exec_SetSensitivityFineTune(instance);
}

SDKErr CCameraCommandSetSensitivityFineTune::Exec_SetSensitivityFineTune(CSDKAPI& instance) {
    if (SDKErr err = GetSensitivityGainApgc(instance)) return err;
    if (SDKErr err = CalcSensitivityGainApgFine()) return err;
    return SetSensitivityGainApgFine(instance);
}

bool CCameraCommandSetSensitivityFineTune::ParseGains(const char* text, long gains[GAIN_COUNT]) {
    if (!text) return false;
    CToolString tool;
    for (int i = 0; i < GAIN_COUNT; ++i) {
        char field[TEXT_SIZE] = {};
        if (tool.GetField(text, ',', i, field, sizeof field) == 0 || field[0] == '\0') return false;
        gains[i] = tool.StrToInt(field);
    }
    return true;
}

SDKErr CCameraCommandSetSensitivityFineTune::GetSensitivityGainApgc(CSDKAPI& instance) {
    char text[TEXT_SIZE] = {};
    m_GetStr.GetApiParam(text, TEXT_SIZE);
    if (SDKErr err = m_GetStr.InitializeCommonAPI(&instance)) return err;
    if (SDKErr err = m_GetStr.GetParamFunc()) return err;
    text[TEXT_SIZE - 1] = '\0';
    return ParseGains(text, m_lGain) ? 0 : SDKErr_INVALIDPARAM;
}

SDKErr CCameraCommandSetSensitivityFineTune::CalcFine(long value, const long gains[GAIN_COUNT],
                                                      long fine[GAIN_COUNT]) {
    // A gain of 0 would divide by zero and one above 4095 takes a root of a negative number.
    for (int i = 0; i < GAIN_COUNT; ++i)
        if (gains[i] < GAIN_MIN || gains[i] > GAIN_MAX) return SDKErr_INVALIDPARAM;
    const double p = static_cast<double>(value) * std::pow(2.0, -13);
    for (int i = 0; i < GAIN_COUNT; ++i) {
        const double g = static_cast<double>(gains[i]);
        const double f = (1.0 - std::pow(1.0 - g / 4095.0, p)) * 4095.0 * 8192.0 / g;
        fine[i] = static_cast<long>(std::trunc(f));
    }
    return 0;
}

SDKErr CCameraCommandSetSensitivityFineTune::CalcSensitivityGainApgFine() {
    return CalcFine(m_lValue, m_lGain, m_lFine);
}

void CCameraCommandSetSensitivityFineTune::FormatGains(const long fine[GAIN_COUNT], char* out, size_t size) {
    if (!out || size == 0) return;
    std::memset(out, 0, size);
    CToolString tool;
    for (int i = 0; i < GAIN_COUNT; ++i) {
        char field[CToolString::INT_STR_SIZE + 2] = {};
        std::snprintf(field, sizeof field, "%d,", static_cast<int>(fine[i]));
        tool.AppendStr(out, size, field);
    }
}

SDKErr CCameraCommandSetSensitivityFineTune::SetSensitivityGainApgFine(CSDKAPI& instance) {
    char text[TEXT_SIZE];
    FormatGains(m_lFine, text, sizeof text);
    m_SetStr.SetApiParam(text);
    if (SDKErr err = m_SetStr.InitializeCommonAPI(&instance)) return err;
    return m_SetStr.SetParamFunc();
}

// ---------------------------------------------------------------- exports

using kvsdk::TracePtr;
using kvsdk::shooting::Guard;
using kvsdk::shooting::Refuse;
using kvsdk::shooting::RunCaps;
using kvsdk::shooting::RunCommand;
using kvsdk::shooting::RunGet;
using kvsdk::shooting::RunSet;

namespace {
long PlainSet(char** hCamera, int apiCode, uint16_t code, KPL_PTP_DATA_TYPE type, long value) {
    CCameraParamForSetInt param(apiCode, hCamera, code, type);
    param.SetApiParam(value);
    return RunSet(hCamera, param);
}

long PlainGet(char** hCamera, int apiCode, uint16_t code, KPL_PTP_DATA_TYPE type, long* value) {
    CParamForGetInt param(apiCode, hCamera, code, type);
    param.GetApiParam(value);
    return RunGet(hCamera, param);
}
}  // namespace

// The plain integer pairs: the family does the work, the value passes unchanged.
#define KV_PLAIN_SET(Name, Arg, api, code, type)                                     \
    KVSDK_EXPORT long SDK_Set##Name(char** hCamera, long Arg) {                      \
        DEBUG_LOG_PRINTF("--> Set" #Name "(" #Arg "=%ld)", Arg);                     \
        long r = Guard([&] { return PlainSet(hCamera, api, code, type, Arg); });     \
        DEBUG_LOG_PRINTF("<-- Set" #Name "() return %ld\n", r);                      \
        return r;                                                                    \
    }
#define KV_PLAIN_GET(Name, Arg, api, code, type)                                                     \
    KVSDK_EXPORT long SDK_Get##Name(char** hCamera, long* Arg) {                                     \
        DEBUG_LOG_PRINTF("--> Get" #Name "(" #Arg "=0x%08x)", TracePtr(Arg));                        \
        long r = Guard([&] { return PlainGet(hCamera, api, code, type, Arg); });                     \
        DEBUG_LOG_PRINTF("<-- Get" #Name "() return %ld, *" #Arg " = %ld\n", r, Arg ? *Arg : 0L);    \
        return r;                                                                                    \
    }

KV_PLAIN_SET(Sensitivity, sensitivity, 0x2007, NsCamera::Kpcsh_ExposureIndex, KPL_PTP_DATA_TYPE_INT32)
KV_PLAIN_GET(Sensitivity, pSensitivity, 0x2008, NsCamera::Kpcsh_ExposureIndex, KPL_PTP_DATA_TYPE_INT32)
KV_PLAIN_SET(ProgramShift, programShift, 0x2013, 0xD205, KPL_PTP_DATA_TYPE_INT16)
KV_PLAIN_GET(ProgramShift, pProgramShift, 0x2014, 0xD205, KPL_PTP_DATA_TYPE_INT16)
KV_PLAIN_SET(CompensationStep, compensationStep, 0x2027, 0xD119, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_GET(CompensationStep, pCompensationStep, 0x2028, 0xD119, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_SET(AELock, aeLock, 0x2044, 0xD114, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_GET(AELock, pAELock, 0x2045, 0xD114, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_SET(ExposureStep, exposureStep, 0x2052, 0xD118, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_GET(ExposureStep, pExposureStep, 0x2053, 0xD118, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_SET(ExposureSimpleSet, exposureSimpleSet, 0x2054, 0xD11A, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_GET(ExposureSimpleSet, pExposureSimpleSet, 0x2055, 0xD11A, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_SET(CenterPhotometryRange, centerPhotometryRange, 0x2056, 0xD11B, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_GET(CenterPhotometryRange, pCenterPhotometryRange, 0x2057, 0xD11B, KPL_PTP_DATA_TYPE_UINT16)

KVSDK_EXPORT long SDK_CapProgramShift(char** hCamera, long* plNumProgramShift, long* plProgramShift) {
    DEBUG_LOG_PRINTF("--> CapProgramShift(plNumProgramShift=0x%08x, plProgramShift=0x%08x)",
                     TracePtr(plNumProgramShift), TracePtr(plProgramShift));
    long r = Guard([&] {
        CParamForGetCapsInt param(0x2015, hCamera, 0xD205, KPL_PTP_DATA_TYPE_UINT16);
        param.GetApiCapsBuffer(plProgramShift, plNumProgramShift);
        return RunCaps(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- CapProgramShift() return %ld, *plNumProgramShift = %ld\n", r,
                     plNumProgramShift ? *plNumProgramShift : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetAEMode(char** hCamera, long aeMode) {
    DEBUG_LOG_PRINTF("--> SetAEMode(aeMode=%ld)", aeMode);
    long r = Guard([&] {
        CCameraCommandExposureProgramMode command(CCameraCommandExposureProgramMode::API_SET, hCamera, aeMode,
                                                  nullptr, nullptr);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetAEMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetAEMode(char** hCamera, long* pAeMode) {
    DEBUG_LOG_PRINTF("--> GetAEMode(pAeMode=0x%08x)", TracePtr(pAeMode));
    long r = Guard([&] {
        long second = 0;
        CCameraCommandExposureProgramMode command(CCameraCommandExposureProgramMode::API_GET, hCamera, 0, pAeMode,
                                                  &second);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetAEMode() return %ld, *pAeMode = %ld\n", r, pAeMode ? *pAeMode : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetShutterSpeed(char** hCamera, long shutterSpeed, long extensionBit) {
    DEBUG_LOG_PRINTF("--> SetShutterSpeed(shutterSpeed=%ld, extensionBit=%ld)", shutterSpeed, extensionBit);
    long r = Guard([&] {
        CCameraParamExposureTime param(0x2003, hCamera);
        param.SetApiParam(shutterSpeed, extensionBit);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetShutterSpeed() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetShutterSpeed(char** hCamera, long* pShutterSpeed, long* pExtensionBit) {
    DEBUG_LOG_PRINTF("--> GetShutterSpeed(pShutterSpeed=0x%08x, pExtensionBit=0x%08x)", TracePtr(pShutterSpeed),
                     TracePtr(pExtensionBit));
    long r = Guard([&] {
        CCameraParamExposureTime param(0x2004, hCamera);
        param.GetApiParam(pShutterSpeed, pExtensionBit);
        return RunGet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetShutterSpeed() return %ld, *pShutterSpeed = %ld, *pExtensionBit = %ld\n", r,
                     pShutterSpeed ? *pShutterSpeed : 0L, pExtensionBit ? *pExtensionBit : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetExposureBias(char** hCamera, long exposureBias) {
    DEBUG_LOG_PRINTF("--> SetExposureBias(exposureBias=%ld)", exposureBias);
    long r = Guard([&] {
        CCameraParamExposureBias param(0x2005, hCamera);
        param.SetApiParam(exposureBias);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetExposureBias() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetExposureBias(char** hCamera, long* pExposureBias) {
    DEBUG_LOG_PRINTF("--> GetExposureBias(pExposureBias=0x%08x)", TracePtr(pExposureBias));
    long r = Guard([&] {
        CCameraParamExposureBias param(0x2006, hCamera);
        param.GetApiParam(pExposureBias);
        return RunGet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetExposureBias() return %ld, *pExposureBias = %ld\n", r,
                     pExposureBias ? *pExposureBias : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetMeteringMode(char** hCamera, long meteringMode) {
    DEBUG_LOG_PRINTF("--> SetMeteringMode(meteringMode=%ld)", meteringMode);
    long r = Guard([&] {
        CCameraParamExposureMeteringMode param(0x2009, hCamera);
        param.SetApiParam(meteringMode);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetMeteringMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetMeteringMode(char** hCamera, long* pMeteringMode) {
    DEBUG_LOG_PRINTF("--> GetMeteringMode(pMeteringMode=0x%08x)", TracePtr(pMeteringMode));
    long r = Guard([&] {
        CCameraParamExposureMeteringMode param(0x2010, hCamera);
        param.GetApiParam(pMeteringMode);
        return RunGet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetMeteringMode() return %ld, *pMeteringMode = %ld\n", r,
                     pMeteringMode ? *pMeteringMode : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetISOAutoSetting(char** hCamera, long nISOAuto, QSDK_ISOAuto* pISOAuto) {
    DEBUG_LOG_PRINTF("--> SetISOAutoSetting(nISOAuto=%ld, pISOAuto=0x%08x)", nISOAuto, TracePtr(pISOAuto));
    long r = Guard([&] {
        CCameraCommandISOAutoSetting command(CCameraCommandISOAutoSetting::API_SET, hCamera, nISOAuto, pISOAuto);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetISOAutoSetting() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetISOAutoSetting(char** hCamera, long nISOAuto, QSDK_ISOAuto* pISOAuto) {
    DEBUG_LOG_PRINTF("--> GetISOAutoSetting(nISOAuto=%ld, pISOAuto=0x%08x)", nISOAuto, TracePtr(pISOAuto));
    long r = Guard([&] {
        CCameraCommandISOAutoSetting command(CCameraCommandISOAutoSetting::API_GET, hCamera, nISOAuto, pISOAuto);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetISOAutoSetting() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetAperture(char** hCamera, long irisValue) {
    DEBUG_LOG_PRINTF("--> SetAperture(irisValue=%ld)", irisValue);
    long r = Guard([&] {
        CCameraParamFNumber param(0x2039, hCamera);
        param.SetApiParam(irisValue);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetAperture() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetAperture(char** hCamera, long* pIrisValue) {
    DEBUG_LOG_PRINTF("--> GetAperture(pIrisValue=0x%08x)", TracePtr(pIrisValue));
    long r = Guard([&] {
        CCameraParamFNumber param(0x2040, hCamera);
        param.GetApiParam(pIrisValue);
        return RunGet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetAperture() return %ld, *pIrisValue = %ld\n", r, pIrisValue ? *pIrisValue : 0L);
    return r;
}

KVSDK_EXPORT long SDK_GetApertureCaps(char** hCamera, long* pValidIrisOpen, long* pValidIrisClose) {
    DEBUG_LOG_PRINTF("--> GetApertureCaps(pValidIrisOpen=0x%08x, pValidIrisClose=0x%08x)", TracePtr(pValidIrisOpen),
                     TracePtr(pValidIrisClose));
    long r = Guard([&] {
        CCameraParamFNumber param(CCameraParamFNumber::API_GET_APERTURE_CAPS, hCamera);
        param.GetApiCapsParam(pValidIrisOpen, pValidIrisClose);
        return RunCaps(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetApertureCaps() return %ld, *pValidIrisOpen = %ld, *pValidIrisClose = %ld\n", r,
                     pValidIrisOpen ? *pValidIrisOpen : 0L, pValidIrisClose ? *pValidIrisClose : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetPhotometryLevel(char** hCamera, long meteringMode, long PhotometryLevel) {
    DEBUG_LOG_PRINTF("--> SetPhotometryLevel(meteringMode=%ld, PhotometryLevel=%ld)", meteringMode, PhotometryLevel);
    long r = Guard([&] {
        CCameraCommandPhotometryLevel command(CCameraCommandPhotometryLevel::API_SET, hCamera, meteringMode,
                                              PhotometryLevel, nullptr);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetPhotometryLevel() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetPhotometryLevel(char** hCamera, long meteringMode, long* pPhotometryLevel) {
    DEBUG_LOG_PRINTF("--> GetPhotometryLevel(meteringMode=%ld, pPhotometryLevel=0x%08x)", meteringMode,
                     TracePtr(pPhotometryLevel));
    long r = Guard([&] {
        CCameraCommandPhotometryLevel command(CCameraCommandPhotometryLevel::API_GET, hCamera, meteringMode, 0,
                                              pPhotometryLevel);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetPhotometryLevel() return %ld, *pPhotometryLevel = %ld\n", r,
                     pPhotometryLevel ? *pPhotometryLevel : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetSensitivityFineTune(char** hCamera, long lGainLo, long lGainHi) {
    DEBUG_LOG_PRINTF("--> SetSensitivityFineTune(lGainLo=%ld, lGainHi=%ld)", lGainLo, lGainHi);
    long r = Guard([&] {
        CCameraCommandSensitivityFineTune command(CCameraCommandSensitivityFineTune::API_SET, hCamera, lGainLo,
                                                  lGainHi, nullptr, nullptr);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetSensitivityFineTune() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetSensitivityFineTune(char** hCamera, long* plGainLo, long* plGainHi) {
    DEBUG_LOG_PRINTF("--> GetSensitivityFineTune(plGainLo=0x%08x, plGainHi=0x%08x)", TracePtr(plGainLo),
                     TracePtr(plGainHi));
    long r = Guard([&] {
        CCameraCommandSensitivityFineTune command(CCameraCommandSensitivityFineTune::API_GET, hCamera, 0, 0,
                                                  plGainLo, plGainHi);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetSensitivityFineTune() return %ld, *plGainLo = %ld, *plGainHi = %ld\n", r,
                     plGainLo ? *plGainLo : 0L, plGainHi ? *plGainHi : 0L);
    return r;
}

KVSDK_EXPORT long SDK_CapSensitivityFineTune(char** hCamera, long* plGainLo_Min, long* plGainHi_Min,
                                             long* plGainLo_Max, long* plGainHi_Max) {
    DEBUG_LOG_PRINTF("--> CapSensitivityFineTune(plGainLo_Min=0x%08x, plGainHi_Min=0x%08x, plGainLo_Max=0x%08x, "
                     "plGainHi_Max=0x%08x)",
                     TracePtr(plGainLo_Min), TracePtr(plGainHi_Min), TracePtr(plGainLo_Max), TracePtr(plGainHi_Max));
    long r = Guard([&]() -> long {
        if (!plGainLo_Min || !plGainHi_Min || !plGainLo_Max || !plGainHi_Max) {
            CCommonAPI refused(CCameraCommandSensitivityFineTune::API_CAP, hCamera);
            return Refuse(refused, SDKErr_NULLPOINTER);
        }
        long count = 2;
        long lo[2] = {}, hi[2] = {};
        CParamForGetCapsInt loCaps(CCameraCommandSensitivityFineTune::API_CAP, hCamera,
                                   NsCamera::Kpcsh_SensitivityFineTuneLo, KPL_PTP_DATA_TYPE_UINT16);
        loCaps.GetApiCapsBuffer(lo, &count);
        if (long res = RunCaps(hCamera, loCaps)) return res;
        CParamForGetCapsInt hiCaps(CCameraCommandSensitivityFineTune::API_CAP, hCamera,
                                   NsCamera::Kpcsh_SensitivityFineTuneHi, KPL_PTP_DATA_TYPE_UINT16);
        hiCaps.GetApiCapsBuffer(hi, &count);
        if (long res = RunCaps(hCamera, hiCaps)) return res;
        *plGainLo_Min = lo[0];
        *plGainLo_Max = lo[1];
        *plGainHi_Min = hi[0];
        *plGainHi_Max = hi[1];
        return 0;
    });
    DEBUG_LOG_PRINTF("<-- CapSensitivityFineTune() return %ld\n", r);
    return r;
}
