/*
 * Runs capability queries and command objects for the settings exports. RunCapsRange and
 * RunCommand first look up the instance serving the handle and hand a missing one to NoInstance.
 * DirectCaps instead calls the parameter object's own steps in order, initialise then fetch, which
 * suits code already running inside a command.
 */
#include "settings/Run.h"

using namespace NsSDK;

namespace kvsettings {

long RunCapsRange(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* count, long* values) {
    CParamForGetCapsInt param(apiCode, hCamera, prop, type);
    long local = 0;
    param.GetApiCapsBuffer(nullptr, &local);
    CSDKAPI* instance = Instance(hCamera);
    if (!instance) return NoInstance(hCamera, apiCode);
    if (instance->API_GetParamCapsFunc(param)) return -1;
    if (param.GetFormFlag() != KPL_PTP_PROP_FORM_RANGE) return 0;
    if (param.ConvertToEnum(count, values) == 0) {
        if (!count) param.SdkApiReturnValue(SDKErr_NULLPOINTER);
        return -1;
    }
    return 0;
}

long RunCommand(char** hCamera, int apiCode, CCommand& command) {
    CSDKAPI* instance = Instance(hCamera);
    if (!instance) return NoInstance(hCamera, apiCode);
    return instance->API_CommandExec(command);
}

SDKErr DirectCaps(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, std::vector<long>& values,
                  uint32_t* formFlag) {
    CParamForGetCapsInt param(apiCode, hCamera, prop, type);
    long count = 0;
    param.GetApiCapsBuffer(nullptr, &count);
    if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    if (SDKErr err = param.GetCapsFunc()) return err;
    // The reported count is capped at ReceiveMax before it becomes the end pointer of the copy.
    const uint32_t n = std::min<uint32_t>(param.ReceivedCount(), CParamForGetCapsInt::ReceiveMax());
    values.assign(param.Received(), param.Received() + n);
    if (formFlag) *formFlag = param.GetFormFlag();
    return 0;
}

void SecureClear(void* p, size_t n) {
    // Writes through a volatile pointer count as observable behaviour, so the compiler may not
    // drop them as dead stores, as it could a plain memset.
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    while (n--) *b++ = 0;
}

}  // namespace kvsettings
