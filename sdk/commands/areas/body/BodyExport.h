#pragma once
// The frame shared by this area's exports: find the instance, run one object through its
// executor, and keep every exception inside the export.
#include "common/ExportFrame.h"
#include "sdkcommands/Params.h"
#include "sdkframe/DebugLog.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/SDKAPI.h"

namespace kvsdk::body {

using kvsdk::areas::Guard;
using kvsdk::areas::NoInstance;

// Records an error found before any object reaches an executor, so nothing goes to the camera.
inline long Refuse(char** hCamera, int apiCode, NsSDK::SDKErr err) {
    CParamForGetInt object(apiCode, hCamera, 0, KPL_PTP_DATA_TYPE_UINT16);
    if (object.InitializeCommonAPI(nullptr)) return NoInstance(hCamera, apiCode);
    return object.SdkApiReturnValue(err);
}

inline long SetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long value) {
    return Guard([&]() -> long {
        CCameraParamForSetInt param(apiCode, hCamera, prop, type);
        param.SetApiParam(value);
        CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
        if (!instance) return NoInstance(hCamera, apiCode);
        return instance->API_SetParamFunc(param);
    });
}

// The plain writer: the pending changed-property entry stays as it is.
inline long SetIntPlain(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long value) {
    return Guard([&]() -> long {
        CParamForSetInt param(apiCode, hCamera, prop, type);
        param.SetApiParam(value);
        CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
        if (!instance) return NoInstance(hCamera, apiCode);
        return instance->API_SetParamFunc(param);
    });
}

inline long GetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* value) {
    return Guard([&]() -> long {
        CParamForGetInt param(apiCode, hCamera, prop, type);
        param.GetApiParam(value);
        CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
        if (!instance) return NoInstance(hCamera, apiCode);
        return instance->API_GetParamFunc(param);
    });
}

inline long CapInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* count, long* values) {
    return Guard([&]() -> long {
        CParamForGetCapsInt param(apiCode, hCamera, prop, type);
        param.GetApiCapsBuffer(values, count);
        CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
        if (!instance) return NoInstance(hCamera, apiCode);
        return instance->API_GetParamCapsFunc(param);
    });
}

inline long Exec(CCommand& command) {
    return Guard([&]() -> long {
        CSDKAPI* instance = CSDKAPI::GetInstance(command.GetCameraHandle(), true);
        if (!instance) return NoInstance(command.GetCameraHandle(), command.GetApiNumber());
        return instance->API_CommandExec(command);
    });
}

inline long Deref(const long* p) { return p ? *p : 0; }

}  // namespace kvsdk::body
