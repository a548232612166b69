#pragma once
// The change reports of this area's commands. Defined here so the model's changed-property
// table can point at them wherever the table is compiled.
#include <cstring>
#include <vector>

#include "body/Body.h"
#include "sdkframe/HandleData.h"
#include "sdkframe/PlatformDependent.h"

namespace kvsdk::body::reports {
// Reads one text property into buffer (size bytes, cleared first) with a reader run directly.
inline NsSDK::SDKErr ReadText(int apiCode, char** hCamera, uint16_t prop, char* buffer, int size) {
    std::memset(buffer, 0, static_cast<size_t>(size));
    CParamForGetStr param(apiCode, hCamera, prop);
    param.GetApiParam(buffer, size);
    if (NsSDK::SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    return param.GetParamFunc();
}

// Field i of a comma list as an unsigned decimal; false when it is missing or empty.
inline bool UIntField(const char* text, int i, unsigned long* value) {
    CToolString tool;
    char field[CCameraCommandCheckBatteryInfo::TEXT_SIZE] = {};
    if (tool.GetField(text, ',', i, field, sizeof field) == 0) return false;
    *value = tool.StrToUInt(field);
    return true;
}

// Removes every pending entry of code; the earliest one's value, when there was one.
inline bool TakePending(std::vector<CCameraPropertyList::PropData>& list, uint16_t code, int32_t* value) {
    bool found = false;
    for (size_t i = 0; i < list.size();) {
        if (list[i].propCode != code) {
            ++i;
            continue;
        }
        if (!found) *value = list[i].value;
        found = true;
        CCameraPropertyList::DeletePropData(list, i);
    }
    return found;
}

inline NsSDK::SDKErr ReadForReport(char** hCamera, uint16_t code, KPL_PTP_DATA_TYPE type, long* value) {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(hCamera);
    if (!hd) return NsSDK::SDKErr_INVALIDHANDLE;
    return hd->PropList().GetDevicePropInt(hCamera, code, type, value);
}
}  // namespace kvsdk::body::reports

// Each report removes the pending entries it uses.
inline NsSDK::SDKErr CCameraCommandCheckBatteryInfo::DevPropToApiParam(
    char** hCamera, std::vector<CCameraPropertyList::PropData>& list, SDK_PROPERTY& out) {
    namespace r = kvsdk::body::reports;
    int32_t pending = 0;
    long states = 0;
    if (r::TakePending(list, NsCamera::Kpcsh_BatteryInfo, &pending)) {
        states = pending;  // the earliest change
    } else if (NsSDK::SDKErr err = r::ReadForReport(hCamera, NsCamera::Kpcsh_BatteryInfo, KPL_PTP_DATA_TYPE_UINT32,
                                                    &states)) {
        return err;
    }
    // Values 1 to 3 and 4 to 6; the second body battery's state and level go to 7 and 8.
    static constexpr int kStateSlot[4] = {0, 1, 2, 6};
    static constexpr int kLevelSlot[4] = {3, 4, 5, 7};
    const auto bits = static_cast<uint32_t>(states);
    for (int i = 0; i < Batteries(); ++i) SetPropertySlot(out, kStateSlot[i], (bits >> (8 * i)) & 0xFF);
    char text[TEXT_SIZE];
    if (NsSDK::SDKErr err = r::ReadText(0, hCamera, NsCamera::Kpcsh_BatteryRatio, text, TEXT_SIZE)) return err;
    for (int i = 0; i < Batteries(); ++i) {
        unsigned long ratio = 0;
        if (!r::UIntField(text, i, &ratio)) return NsSDK::SDKErr_INVALIDPARAM;
        SetPropertySlot(out, kLevelSlot[i], static_cast<uint32_t>(ratio));
    }
    return 0;
}

inline NsSDK::SDKErr CCameraCommandGetShutterCount::DevPropToApiParam(
    char** hCamera, std::vector<CCameraPropertyList::PropData>& list, SDK_PROPERTY& out) {
    namespace r = kvsdk::body::reports;
    using namespace NsCamera;
    if (list.empty()) return NsSDK::SDKErr_INTERNAL;
    const bool extended = list.front().propCode == Kpcsh_ShutterCountEx;
    int32_t ignored;
    for (uint16_t code : {Kpcsh_ShutterCount, Kpcsh_ShutterExchangeCount, Kpcsh_TotalShotCount, Kpcsh_ShutterCountEx})
        r::TakePending(list, code, &ignored);
    const uint16_t props[3] = {extended ? Kpcsh_ShutterCountEx : Kpcsh_ShutterCount, Kpcsh_TotalShotCount,
                               Kpcsh_ShutterExchangeCount};
    for (int i = 0; i < 3; ++i) {
        long value = 0;
        if (NsSDK::SDKErr err = r::ReadForReport(hCamera, props[i], KPL_PTP_DATA_TYPE_UINT32, &value)) return err;
        SetPropertySlot(out, i, value);
    }
    return 0;
}

// A property not pending is read from the camera.
inline NsSDK::SDKErr CCameraCommandNonCPULensData::DevPropToApiParam(
    char** hCamera, std::vector<CCameraPropertyList::PropData>& list, SDK_PROPERTY& out) {
    namespace r = kvsdk::body::reports;
    const uint16_t props[2] = {NsCamera::Kpcsh_NonCPULensFocalLength, NsCamera::Kpcsh_NonCPULensMaxAperture};
    for (int i = 0; i < 2; ++i) {
        int32_t pending = 0;
        long value = 0;
        if (r::TakePending(list, props[i], &pending))
            value = pending;
        else if (NsSDK::SDKErr err = r::ReadForReport(hCamera, props[i], KPL_PTP_DATA_TYPE_UINT16, &value))
            return err;
        SetPropertySlot(out, i, value);
    }
    return 0;
}

inline NsSDK::SDKErr CCameraCommandCommandDialSetting::DevPropToApiParam(
    char** hCamera, std::vector<CCameraPropertyList::PropData>& list, SDK_PROPERTY& out) {
    namespace r = kvsdk::body::reports;
    for (int i = 0; i < 4; ++i) {
        long value = 0;
        bool pending = false;
        for (size_t k = 0; k < list.size(); ++k)
            if (list[k].propCode == PROPS[i]) {
                value = list[k].value;
                CCameraPropertyList::DeletePropData(list, k);
                pending = true;
                break;
            }
        if (!pending)
            if (NsSDK::SDKErr err = r::ReadForReport(hCamera, PROPS[i], KPL_PTP_DATA_TYPE_UINT16, &value)) return err;
        SetPropertySlot(out, i, value);
    }
    return 0;
}
