#pragma once
// The frame every settings export shares: find the serving instance, run one object through
// its executor, keep exceptions inside the export.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/ExportFrame.h"
#include "sdkcommands/Commands.h"
#include "sdkcommands/Params.h"
#include "sdkframe/DebugLog.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/SDKAPI.h"

namespace kvsettings {

using kvsdk::areas::Guard;
using kvsdk::areas::NoInstance;
using kvsdk::areas::Instance;
using kvsdk::areas::RunSet;
using kvsdk::areas::RunGet;
using kvsdk::areas::RunCaps;
using kvsdk::areas::RunSetInt;
using kvsdk::areas::RunGetInt;
using kvsdk::areas::RunCapsInt;
using kvsdk::areas::DirectGetInt;
using kvsdk::areas::DirectSetInt;
using kvsdk::areas::DirectGetStr;
using kvsdk::areas::DirectSetStr;
using kvsdk::areas::TakeLast;

using kvsdk::areas::Refuse;

// The signed properties: a range description is expanded into the caller's list.
long RunCapsRange(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type, long* count, long* values);
long RunCommand(char** hCamera, int apiCode, CCommand& command);

// Up to `capacity` allowed values of an integer property as the camera lists them.
NsSDK::SDKErr DirectCaps(int apiCode, char** hCamera, uint16_t prop, KPL_PTP_DATA_TYPE type,
                         std::vector<long>& values, uint32_t* formFlag = nullptr);

// Overwrites a buffer so that the clearing survives optimisation (secrets).
void SecureClear(void* p, size_t n);

}  // namespace kvsettings
