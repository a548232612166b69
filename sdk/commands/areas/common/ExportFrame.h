#pragma once
// The frame every area's exports share: no exception leaves an export, a call without a
// serving instance records its error unmapped, and one object runs through its camera's
// executor.
#include <cstdint>
#include <vector>

#include "sdkcommands/Params.h"
#include "sdkframe/HandleData.h"
#include "sdkframe/CommonAPI.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/SDKAPI.h"

namespace kvsdk::areas {

template <class F>
long Guard(F&& f) {
    try {
        return f();
    } catch (...) {
        return -1;
    }
}

inline long NoInstance(char** hCamera, int apiCode) {
    CGetErrorNumber::SetErrorNumber(hCamera, apiCode, NsSDK::SDKErr_NOTINITIALIZED);
    return -1;
}

// Records an error found before the call reaches its executor, so nothing goes to the camera.
inline long Refuse(int apiCode, char** hCamera, NsSDK::SDKErr err) {
    CCommonAPI object(apiCode, hCamera);
    if (object.InitializeCommonAPI(nullptr)) return NoInstance(hCamera, apiCode);
    return object.SdkApiReturnValue(err);
}

inline CSDKAPI* Instance(char** hCamera) { return CSDKAPI::GetInstance(hCamera, true); }

inline long RunCommand(char** hCamera, CCommand& command) {
    CSDKAPI* instance = Instance(hCamera);
    if (!instance) return NoInstance(hCamera, command.GetApiNumber());
    return instance->API_CommandExec(command);
}

inline long RunSet(char** hCamera, CParamForSetFunc& param) {
    CSDKAPI* instance = Instance(hCamera);
    if (!instance) return NoInstance(hCamera, param.GetApiNumber());
    return instance->API_SetParamFunc(param);
}

inline long RunGet(char** hCamera, CParamForGetFunc& param) {
    CSDKAPI* instance = Instance(hCamera);
    if (!instance) return NoInstance(hCamera, param.GetApiNumber());
    return instance->API_GetParamFunc(param);
}

inline long RunCaps(char** hCamera, CParamForGetCapsFunc& param) {
    CSDKAPI* instance = Instance(hCamera);
    if (!instance) return NoInstance(hCamera, param.GetApiNumber());
    return instance->API_GetParamCapsFunc(param);
}

// One property through its executor. `record` writes through the writer that keeps the
// changed-property list current.
long RunSetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long value, bool record = true);
long RunGetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* value);
long RunCapsInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* count, long* values);

// A reader or writer run directly under the lock the running executor already holds.
NsSDK::SDKErr DirectGetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* value);
NsSDK::SDKErr DirectSetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long value,
                           bool record);
// The text always ends within `size`.
NsSDK::SDKErr DirectGetStr(int apiCode, char** hCamera, uint16_t prop, char* buffer, int size);
NsSDK::SDKErr DirectSetStr(int apiCode, char** hCamera, uint16_t prop, const char* text);

// Pending-list helper of the converters: the last entry of a code (searching from the end),
// taken out of the list.
bool TakeLast(std::vector<CCameraPropertyList::PropData>& list, uint16_t code, int32_t* value);

}  // namespace kvsdk::areas
