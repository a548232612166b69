#pragma once
// The frame every settings export shares: find the serving instance, run one object through
// its executor, keep exceptions inside the export.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sdkcommands/Commands.h"
#include "sdkcommands/Params.h"
#include "sdkframe/DebugLog.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/SDKAPI.h"

namespace kvsettings {

template <class F>
long Guard(F&& f) {
    try {
        return f();
    } catch (...) {
        return -1;
    }
}

// No instance serves the call: the error goes unmapped into the statics.
inline long NoInstance(char** hCamera, int apiCode) {
    CGetErrorNumber::SetErrorNumber(hCamera, apiCode, NsSDK::SDKErr_NOTINITIALIZED);
    return -1;
}

// Records an error found before the call reaches its executor.
inline long Refuse(int apiCode, char** hCamera, NsSDK::SDKErr err) {
    CCommonAPI object(apiCode, hCamera);
    if (object.InitializeCommonAPI(nullptr)) return NoInstance(hCamera, apiCode);
    return object.SdkApiReturnValue(err);
}

inline CSDKAPI* Instance(char** hCamera) { return CSDKAPI::GetInstance(hCamera, true); }

long RunSetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long value);
long RunGetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* value);
long RunCapsInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* count, long* values);
// The signed properties: a range description is expanded into the caller's list.
long RunCapsRange(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* count, long* values);
long RunCommand(char** hCamera, int apiCode, CCommand& command);

// Pending-list helpers of the converters: the last entry of a code (searching from the end),
// taken out of the list.
bool TakeLast(std::vector<CCameraPropertyList::PropData>& list, uint16_t code, int32_t* value);

// A reader or writer run directly under the lock the running executor already holds.
NsSDK::SDKErr DirectGetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* value);
NsSDK::SDKErr DirectSetInt(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long value,
                           bool record);
NsSDK::SDKErr DirectGetStr(int apiCode, char** hCamera, uint16_t prop, char* buffer, int size);
NsSDK::SDKErr DirectSetStr(int apiCode, char** hCamera, uint16_t prop, const char* text);
// Up to `capacity` allowed values of an integer property as the camera lists them.
NsSDK::SDKErr DirectCaps(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type,
                         std::vector<long>& values, uint32_t* formFlag = nullptr);

// Overwrites a buffer so that the clearing survives optimisation (secrets).
void SecureClear(void* p, size_t n);

}  // namespace kvsettings
