#include "view/Frame.h"

#include <cstring>

#include "sdkframe/HandleData.h"
#include "sdkframe/PlatformDependent.h"

using namespace NsSDK;

namespace kvview {

long RunSetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long value, bool record) {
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
    if (buffer && size > 0) buffer[size - 1] = '\0';
    return err;
}

SDKErr DirectSetStr(int apiCode, char** hCamera, uint16_t prop, const char* text) {
    CParamForSetStr param(apiCode, hCamera, prop);
    param.SetApiParam(text);
    if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    return param.SetParamFunc();
}

void RecordPending(char** hCamera, uint16_t code, int32_t value) {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(hCamera);
    if (!hd) return;
    // The list takes its own lock.
    hd->PropList().ModifyPropData(code, value, 0);
}

bool TakeLast(PropDataList& list, uint16_t code, int32_t* value) {
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].propCode != code) continue;
        if (value) *value = list[i].value;
        CCameraPropertyList::DeletePropData(list, i);
        return true;
    }
    return false;
}

bool ApiToDev(const PARAM_CONV* table, int n, long api, int32_t* dev) {
    for (int i = 0; i < n; ++i)
        if (table[i].apiValue == api) {
            *dev = table[i].devValue;
            return true;
        }
    return false;
}

bool DevToApi(const PARAM_CONV* table, int n, long dev, long* api) {
    for (int i = 0; i < n; ++i)
        if (table[i].devValue == dev) {
            *api = table[i].apiValue;
            return true;
        }
    return false;
}

bool IntField(const char* text, int index, long* out) {
    CToolString tool;
    char field[256];
    if (tool.GetField(text, ',', index, field, sizeof field) == 0) return false;
    *out = static_cast<long>(static_cast<int32_t>(tool.StrToInt(field)));
    return true;
}

bool PtpString(const uint8_t* p, size_t left, char* out, size_t outSize, size_t* used) {
    if (left < 1 || outSize == 0) return false;
    const size_t n = p[0];
    const size_t bytes = n == 0 ? 1 : 2 * n + 1;
    if (bytes > left) return false;
    size_t k = 0;
    for (size_t i = 0; i < n && k + 1 < outSize; ++i) {
        const char c = static_cast<char>(p[1 + 2 * i]);
        if (c == '\0') break;
        out[k++] = c;
    }
    out[k] = '\0';
    *used = bytes;
    return true;
}

}  // namespace kvview
