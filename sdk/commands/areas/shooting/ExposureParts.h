#pragma once
// What the exposure area's files share: the includes and the direct reads of a property.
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

namespace exposureparts {
// A direct read of one integer property under the lock the caller already holds.
inline SDKErr ReadInt(char** hCamera, int apiCode, uint16_t code, KPL_PTP_DATA_TYPE type, long* value) {
    CParamForGetInt param(apiCode, hCamera, code, type);
    param.GetApiParam(value);
    if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    return param.GetParamFunc();
}

// Index of the last entry of code, or -1.
inline long LastOf(const PropDataList& list, uint16_t code) {
    for (size_t i = list.size(); i-- > 0;)
        if (list[i].propCode == code) return static_cast<long>(i);
    return -1;
}
}  // namespace exposureparts
