/*
 * Converts shutter speed, exposure bias and aperture between the API's values and the camera's,
 * and carries out the AE mode and ISO auto commands. For a set, the Before hook checks the handle
 * and, for shutter speed and bias, stores the value that SetFunc_SendValue packs. For a get, it
 * points m_pReceive at a cleared cell whose content GetFunc_ReturnValue passes to the caller. The
 * static DevPropToApiParam functions work from a property list instead: they take their entries
 * out of it and fill the slots of an SDK_PROPERTY.
 */
#include "shooting/Exposure.h"

#include "ExposureParts.h"

using namespace exposureparts;

// ---------------------------------------------------------------- shutter speed

SDKErr CCameraParamExposureTime::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    // Only an extension bit of exactly 1 selects bulb, and the shutter speed is then ignored. With
    // any other bit the speed goes out unconverted.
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
    // GetFunc_ReceiveValue returns m_pReceive, which is null until this hook has run, so the hook
    // has to come before the read.
    m_iReceive = 0;
    m_pReceive = &m_iReceive;
    return 0;
}

// The raw value goes to the speed cell even for bulb: receiving 0xFFF0 gives speed 65520 and
// extension 1. The null check matters for callers that come here without GetFunc_BeforeGetParam.
void CCameraParamExposureTime::Deliver() {
    if (!m_pShutterSpeed || !m_pExtensionBit) return;
    *m_pShutterSpeed = static_cast<long>(m_iReceive);
    *m_pExtensionBit = static_cast<uint32_t>(m_iReceive) == BULB_VALUE ? 1 : 0;
}

int CCameraParamExposureTime::GetFunc_ReturnValue(SDKErr err) {
    // After an error the caller's cells keep the zeros written by GetFunc_BeforeGetParam.
    if (!err) Deliver();
    return SdkApiReturnValue(err);
}

SDKErr CCameraParamExposureTime::DevPropToApiParam(char**, PropDataList& list, SDK_PROPERTY& out) {
    int32_t value = 0;
    // A negative index means the list has no such entry; value then stays 0 and the call still
    // succeeds.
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
    // Codes 0 to 78 and -30 to -1 pass through unchanged. -31 is the one code reported through the
    // extension, with speed 0. Of the rest, -39 gives -100, -40 gives -101, and whatever remains
    // gives -102.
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
    // The cast below truncates toward zero, so half a unit is added away from zero first to round.
    // 1 gives 33.8 and so 33, 2 gives 67.2 and so 67, 3 gives 100.5 and so 100; -1 gives -33.
    double v = static_cast<double>(api) * 33.3333;
    v += api >= 0 ? 0.5 : -0.5;
    *dev = static_cast<int32_t>(v);
    return true;
}

bool CCameraParamExposureBias::DevToApi(int32_t dev, long* api) {
    // Works on the magnitude and restores the sign at the end, so that the remainder test serves
    // both directions. Widening comes before the negation.
    const long c = dev < 0 ? -static_cast<long>(dev) : dev;
    const long rest = c % 100;
    if (rest != 0 && rest != 33 && rest != 67) return false;
    if (c >= 3100) return false;
    // Together with the test above, this leaves 3000 as the only accepted magnitude from 3000 up,
    // so the result stays within 90.
    if (c >= 3000 && rest != 0) return false;
    // Integer division turns the remainders 0, 33 and 67 into 0, 1 and 2. For 167 this is 1 * 3 +
    // 2 = 5 thirds.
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
        // The property is a signed 16-bit one held in a 32-bit cell, so the cast restores the
        // sign: 65503 becomes -33. A value that is no whole third turns a successful read into an
        // error and leaves the caller's cell untouched.
        if (DevToApi(static_cast<int16_t>(m_iReceive), &api))
            *m_pApiValue = api;
        else
            err = SDKErr_NOTSUPPORTEDVALUE;
    }
    return SdkApiReturnValue(err);
}

SDKErr CCameraParamExposureBias::DevPropToApiParam(char**, PropDataList& list, SDK_PROPERTY& out) {
    // As int16_t this start value is -1, which DevToApi rejects. A list without the entry
    // therefore ends in SDKErr_NOTSUPPORTEDVALUE rather than in a bias of 0.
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
    // Communication errors and timeouts are returned as they are, without another read from the
    // camera.
    if (err && err != SDKErr_COMMUNICATION && err != SDKErr_TIMEOUT) {
        // The camera refused the value: its allowed range may have moved.
        long open = -1, close = -1;
        CCameraParamFNumber caps(API_GET_APERTURE_CAPS, m_hCamera);
        // DeliverCaps writes through both pointers unchecked, so they must be set before the read.
        // The range itself is dropped here; only an error of the read matters, and it replaces the
        // camera's refusal.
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
    // The count is handed out by pointer and may have been changed by an earlier read, so the full
    // capacity is set again each time.
    m_uiCount = DEV_PROP_NUM;
    return 0;
}

void CCameraParamFNumber::DeliverCaps() {
    *m_pOpen = -1;
    *m_pClose = -1;
    // The camera's count, never beyond the buffer it was given.
    const uint32_t n = m_uiCount < DEV_PROP_NUM ? m_uiCount : DEV_PROP_NUM;
    // Two leading zeros count as no range, and the caller keeps the -1 pair. The same pair remains
    // when QueryMinMaxValue finds nothing.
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
    // Set before the first step that can fail, so the entry carries its code even when an error is
    // returned.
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
    // Each branch relies on the ones before it for its lower bound, so their order matters. Codes
    // 80 to 89 count downward: 80 gives -104 and 89 gives -113. A code above 255 matches no branch
    // and leaves 0.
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
    // A get needs both cells, although Exec_GetAEMode writes only through m_pAeMode.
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
    // Walking from the back keeps the indexes still to be visited valid while entries are removed.
    for (size_t i = list.size(); i-- > 0;) {
        for (int k = 0; k < 3; ++k) {
            if (list[i].propCode != kCodes[k]) continue;
            seen[k] = true;
            values[k] = list[i].value;
            CCameraPropertyList::DeletePropData(list, i);
            break;
        }
    }
    // A property the list did not hold is read on its own. The first failing read ends the call
    // before slot 0 is filled.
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
    // The number of structures is checked before the pointer, and only 1 is accepted.
    if (m_lNum != 1) return SDKErr_INVALIDPARAM;
    if (!m_pISOAuto) return SDKErr_NULLPOINTER;
    // Clearing happens here, before any read, so after a failed get the members not yet reached
    // hold 0.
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
// The order is shared: DevPropToApiParam uses the same index for seen, values and, plus one, the
// output slot. Moving a row moves its slot.
constexpr IsoField kIsoFields[3] = {
    {NsCamera::Kpcsh_ISOAutoDefault, KPL_PTP_DATA_TYPE_UINT16, &QSDK_ISOAuto::defaultISO},
    {NsCamera::Kpcsh_ISOAutoMax, KPL_PTP_DATA_TYPE_UINT16, &QSDK_ISOAuto::maxISO},
    {NsCamera::Kpcsh_ISOAutoMinShutter, KPL_PTP_DATA_TYPE_UINT32, &QSDK_ISOAuto::minShutterSpeed},
};
}  // namespace

SDKErr CCameraCommandISOAutoSetting::Exec_SetISOAutoSetting(CSDKAPI& instance) {
    // The three properties are sent one after another with no rollback: if the second is refused,
    // the first has already been set.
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
        // Stored only after the read succeeded, so a failing property never puts a partial value
        // into the structure.
        m_pISOAuto->*f.member = v;
    }
    m_pISOAuto->reserved = 0;
    return 0;
}

SDKErr CCameraCommandISOAutoSetting::DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out) {
    bool seen[3] = {};
    long values[3] = {};
    // Going from the back, the first match is the last entry in the list, and the seen test below
    // keeps its value over earlier duplicates. The walk stops once all three are found, so
    // duplicates further forward stay in the list.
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
    // Slot 0 is the number of structures, the same 1 that CheckParameter demands; the three values
    // follow in slots 1 to 3.
    SetPropertySlot(out, 0, 1);
    for (int k = 0; k < 3; ++k) SetPropertySlot(out, k + 1, values[k]);
    return 0;
}
