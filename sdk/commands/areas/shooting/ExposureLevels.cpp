// The exposure area: the photometry level, the sensitivity fine tune and the gain correction.
#include "ExposureParts.h"

using namespace exposureparts;

// ---------------------------------------------------------------- photometry level

uint16_t CCameraCommandPhotometryLevel::LevelProperty(long meteringMode) {
    // Each metering mode with a level has a property of its own. 0 means there is none, and both
    // Exec methods turn it into SDKErr_INVALIDPARAM. DevPropToApiParam holds the reverse mapping,
    // so change the two together.
    switch (meteringMode) {
    case 1: return 0xD11C;
    case 3: return 0xD11D;
    case 4: return 0xD11E;
    default: return 0;
    }
}

SDKErr CCameraCommandPhotometryLevel::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    // The pointer matters for a get alone; SDK_SetPhotometryLevel passes null here on purpose.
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
    // The handle data is looked up before the write, so a bad handle fails while the camera is
    // still unchanged.
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    if (SDKErr err = SetDevicePropInt(code, KPL_PTP_DATA_TYPE_UINT16, m_lLevel)) return err;
    // The stored property list is updated after the camera has accepted the value; on an error it
    // keeps the old entry.
    hd->PropList().ModifyPropData(code, static_cast<int32_t>(m_lLevel), 0);
    return 0;
}

SDKErr CCameraCommandPhotometryLevel::Exec_GetPhotometryLevel() {
    const uint16_t code = LevelProperty(m_lMeteringMode);
    if (!code) return SDKErr_INVALIDPARAM;
    return GetDevicePropInt(code, KPL_PTP_DATA_TYPE_UINT16, m_pLevel);
}

// Returns the value of the last entry for code, and takes every entry with that code out of the
// list. Walking from the back lets an entry be deleted without shifting those still to be visited.
// With values 3 and then 5 for one code, the result is 5 and both are gone. If nothing matches,
// the result is 0.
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
        // The first entry in list order that carries one of the three codes decides the mode. If
        // none does, mode and level both go out as 0.
        if (entry.propCode == 0xD11E) mode = 4;
        else if (entry.propCode == 0xD11D) mode = 3;
        else if (entry.propCode == 0xD11C) mode = 1;
        else continue;
        // This call shrinks the list the loop is walking, so the break must follow at once.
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
        // The stored entry is updated directly after its own write, so if the second write fails
        // the list still matches what the camera accepted for the first.
        if (SDKErr err = SetDevicePropInt(codes[i], KPL_PTP_DATA_TYPE_UINT16, values[i])) return err;
        hd->PropList().ModifyPropData(codes[i], static_cast<int32_t>(values[i]), 0);
    }
    return 0;
}

SDKErr CCameraCommandSensitivityFineTune::Exec_GetSensitivityFineTune() {
    // The CCommand:: prefix is needed because this class declares its own GetDevicePropInt with a
    // handle parameter, which hides the inherited one.
    if (SDKErr err = CCommand::GetDevicePropInt(NsCamera::Kpcsh_SensitivityFineTuneLo, KPL_PTP_DATA_TYPE_UINT16,
                                                m_pGainLo))
        return err;
    return CCommand::GetDevicePropInt(NsCamera::Kpcsh_SensitivityFineTuneHi, KPL_PTP_DATA_TYPE_UINT16, m_pGainHi);
}

SDKErr CCameraCommandSensitivityFineTune::GetDevicePropInt(char** hCamera, uint16_t code, KPL_PTP_DATA_TYPE type,
                                                           long* value) {
    // Goes through ReadInt, so the caller must already hold the lock.
    return ReadInt(hCamera, API_GET, code, type, value);
}

SDKErr CCameraCommandSensitivityFineTune::DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out) {
    const uint16_t codes[2] = {NsCamera::Kpcsh_SensitivityFineTuneLo, NsCamera::Kpcsh_SensitivityFineTuneHi};
    bool seen[2] = {};
    long values[2] = {};
    // Walking from the back means the latest entry for a code wins, and deleting at i does not
    // disturb the entries still ahead. The walk ends early once both halves are found.
    for (size_t i = list.size(); i-- > 0 && !(seen[0] && seen[1]);) {
        for (int k = 0; k < 2; ++k) {
            if (list[i].propCode != codes[k]) continue;
            if (!seen[k]) values[k] = list[i].value;
            seen[k] = true;
            CCameraPropertyList::DeletePropData(list, i);
            // After the deletion, list[i] is no longer the entry just tested, so it must not be
            // compared with the other code.
            break;
        }
    }
    for (int k = 0; k < 2; ++k) {
        // A change to one half may arrive alone. The missing half is then read directly, so that
        // both slots are filled, and a failed read returns before out is touched.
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
    // Both ends are allowed: 0 and VALUE_MAX pass.
    if (m_lValue < 0 || m_lValue > VALUE_MAX) return SDKErr_INVALIDPARAM;
    return 0;
}

SDKErr CCameraCommandSetSensitivityFineTune::CommandExec(CSDKAPI& instance, CPTPCommand&) {
    if (m_iApiCode != API_CODE) return SDKErr_INTERNAL;
    return Exec_SetSensitivityFineTune(instance);
}

// The three steps pass their results through members: the read fills m_lGain, the calculation
// turns it into m_lFine, and the write sends that. Their order is fixed, and a failure in one
// skips the rest, so nothing is written from bad gains.
SDKErr CCameraCommandSetSensitivityFineTune::Exec_SetSensitivityFineTune(CSDKAPI& instance) {
    if (SDKErr err = GetSensitivityGainApgc(instance)) return err;
    if (SDKErr err = CalcSensitivityGainApgFine()) return err;
    return SetSensitivityGainApgFine(instance);
}

// Needs GAIN_COUNT comma-separated fields; a missing or empty one fails the whole parse. Gains
// before it have been stored by then, so use the array after true alone. Extra fields are ignored.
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
    // Forces an end to the text, whatever the read left in the last byte, before it is parsed as a
    // string.
    text[TEXT_SIZE - 1] = '\0';
    return ParseGains(text, m_lGain) ? 0 : SDKErr_INVALIDPARAM;
}

SDKErr CCameraCommandSetSensitivityFineTune::CalcFine(long value, const long gains[GAIN_COUNT],
                                                      long fine[GAIN_COUNT]) {
    // A gain of 0 would divide by zero and one above 4095 takes a root of a negative number.
    for (int i = 0; i < GAIN_COUNT; ++i)
        if (gains[i] < GAIN_MIN || gains[i] > GAIN_MAX) return SDKErr_INVALIDPARAM;
    // Scales value so that 8192 becomes an exponent of 1.
    const double p = static_cast<double>(value) * std::pow(2.0, -13);
    for (int i = 0; i < GAIN_COUNT; ++i) {
        const double g = static_cast<double>(gains[i]);
        // Value 0 gives 0 for each gain. For value 4096 and gain 3640, p is 0.5, 1 - g/4095 is 1/9
        // and its root 1/3, so f is about 2/3 * 4095 * 8192 / 3640 = 6144. The result is then cut
        // towards zero, not rounded.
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
    // The buffer must start as an empty string, because the loop appends to it and the caller
    // passes it uninitialised.
    std::memset(out, 0, size);
    CToolString tool;
    for (int i = 0; i < GAIN_COUNT; ++i) {
        char field[CToolString::INT_STR_SIZE + 2] = {};
        // A comma follows the last number too: 10 and 20 become "10,20,".
        std::snprintf(field, sizeof field, "%d,", static_cast<int>(fine[i]));
        tool.AppendStr(out, size, field);
    }
}

SDKErr CCameraCommandSetSensitivityFineTune::SetSensitivityGainApgFine(CSDKAPI& instance) {
    char text[TEXT_SIZE];
    FormatGains(m_lFine, text, sizeof text);
    // The text is attached before SetParamFunc sends it, the counterpart of the read in
    // GetSensitivityGainApgc.
    m_SetStr.SetApiParam(text);
    if (SDKErr err = m_SetStr.InitializeCommonAPI(&instance)) return err;
    return m_SetStr.SetParamFunc();
}
