#pragma once
// The frame every export of this area shares (see common/ExportFrame.h); an error found
// before the executor is recorded through the object itself.
#include "common/ExportFrame.h"
#include "sdkframe/CommonAPI.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/SDKAPI.h"

namespace kvsdk::shooting {

using kvsdk::areas::Guard;
using kvsdk::areas::NoInstance;

inline long Refuse(CCommonAPI& object, NsSDK::SDKErr err) {
    object.InitializeCommonAPI(nullptr);
    return object.SdkApiReturnValue(err);
}

using kvsdk::areas::RunCommand;
using kvsdk::areas::RunSet;
using kvsdk::areas::RunGet;
using kvsdk::areas::RunCaps;

}  // namespace kvsdk::shooting
