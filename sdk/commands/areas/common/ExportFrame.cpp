/*
 * Reads and writes single camera properties for the area exports in two ways. The Run functions
 * set up a parameter object on the stack and pass it to the camera's executor. The Direct
 * functions call InitializeCommonAPI and then the parameter function themselves, for code already
 * running inside an executor. TakeLast helps the converters consume pending changes.
 */
#include "common/ExportFrame.h"

using namespace NsSDK;

namespace kvsdk::areas {

long RunSetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long value, bool record) {
    // The two writers are different types, so each branch builds and runs its own; the object
    // lives until the executor has returned.
    if (record) {
        CCameraParamForSetInt param(apiCode, hCamera, prop, type);
        param.SetApiParam(value);
        return RunSet(hCamera, param);
    }
    CParamForSetInt param(apiCode, hCamera, prop, type);
    param.SetApiParam(value);
    return RunSet(hCamera, param);
}

long RunGetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* value) {
    CParamForGetInt param(apiCode, hCamera, prop, type);
    param.GetApiParam(value);
    return RunGet(hCamera, param);
}

long RunCapsInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* count, long* values) {
    CParamForGetCapsInt param(apiCode, hCamera, prop, type);
    param.GetApiCapsBuffer(values, count);
    return RunCaps(hCamera, param);
}

SDKErr DirectGetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* value) {
    CParamForGetInt param(apiCode, hCamera, prop, type);
    param.GetApiParam(value);
    // Must succeed before GetParamFunc; its error goes back unchanged and the property is not
    // read.
    if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    return param.GetParamFunc();
}

SDKErr DirectSetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long value, bool record) {
    if (record) {
        CCameraParamForSetInt param(apiCode, hCamera, prop, type);
        param.SetApiParam(value);
        if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
        return param.SetParamFunc();
    }
    CParamForSetInt param(apiCode, hCamera, prop, type);
    param.SetApiParam(value);
    if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    return param.SetParamFunc();
}

SDKErr DirectGetStr(int apiCode, char** hCamera, uint16_t prop, char* buffer, int size) {
    CParamForGetStr param(apiCode, hCamera, prop);
    param.GetApiParam(buffer, size);
    if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    SDKErr err = param.GetParamFunc();
    // Done after a failed read too. With size 17 at most 16 characters remain.
    if (buffer && size > 0) buffer[size - 1] = '\0';
    return err;
}

SDKErr DirectSetStr(int apiCode, char** hCamera, uint16_t prop, const char* text) {
    CParamForSetStr param(apiCode, hCamera, prop);
    param.SetApiParam(text);
    if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    return param.SetParamFunc();
}

bool TakeLast(std::vector<CCameraPropertyList::PropData>& list, uint16_t code, int32_t* value) {
    // Testing before decrementing lets index 0 be visited and ends at once on an empty list. For
    // codes A, B, A a search for A removes index 2 and leaves index 0 pending.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].propCode != code) continue;
        if (value) *value = list[i].value;
        CCameraPropertyList::DeletePropData(list, i);
        return true;
    }
    return false;
}

}  // namespace kvsdk::areas
