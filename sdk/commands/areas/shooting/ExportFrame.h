#pragma once
// The frame every export of this area shares: no exception leaves an export, a call without
// a serving instance records its error unmapped, and an error found before the executor is
// recorded through the object itself.
#include "sdkframe/CommonAPI.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/SDKAPI.h"

namespace kvsdk::shooting {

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

inline long Refuse(CCommonAPI& object, NsSDK::SDKErr err) {
    object.InitializeCommonAPI(nullptr);
    return object.SdkApiReturnValue(err);
}

// Runs a command through its camera's executor.
inline long RunCommand(char** hCamera, CCommand& command) {
    CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
    if (!instance) return NoInstance(hCamera, command.GetApiNumber());
    return instance->API_CommandExec(command);
}

inline long RunSet(char** hCamera, CParamForSetFunc& param) {
    CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
    if (!instance) return NoInstance(hCamera, param.GetApiNumber());
    return instance->API_SetParamFunc(param);
}

inline long RunGet(char** hCamera, CParamForGetFunc& param) {
    CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
    if (!instance) return NoInstance(hCamera, param.GetApiNumber());
    return instance->API_GetParamFunc(param);
}

inline long RunCaps(char** hCamera, CParamForGetCapsFunc& param) {
    CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
    if (!instance) return NoInstance(hCamera, param.GetApiNumber());
    return instance->API_GetParamCapsFunc(param);
}

}  // namespace kvsdk::shooting
