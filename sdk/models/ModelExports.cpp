// The exports whose argument list differs between builds, compiled once for each build with
// its Model.h; the work behind them is shared.
#include "Model.h"

#include "sdkframe/DebugLog.h"

#include "body/Body.h"
#include "sdkframe/PlatformDependent.h"
#include "settings/Settings.h"

#if KV_LOCK_CATEGORIES == 3
// Only the KV0013 build has the third category. A host must declare the form that matches the
// build it loads, since the name is the same in both.
KVSDK_EXPORT long SDK_SetFunctionLockCategory(char** hCamera, long category1, long category2, long category3) {
    return kvsettings::SetFunctionLockCategory(hCamera, category1, category2, category3);
}
KVSDK_EXPORT long SDK_GetFunctionLockCategory(char** hCamera, long* pCategory1, long* pCategory2, long* pCategory3) {
    return kvsettings::GetFunctionLockCategory(hCamera, pCategory1, pCategory2, pCategory3);
}
#else
// The shared function takes three categories, so 0 fills the one this build lacks.
KVSDK_EXPORT long SDK_SetFunctionLockCategory(char** hCamera, long category1, long category2) {
    return kvsettings::SetFunctionLockCategory(hCamera, category1, category2, 0);
}
// The null pointer stands for the third output, which the caller of this form cannot supply.
KVSDK_EXPORT long SDK_GetFunctionLockCategory(char** hCamera, long* pCategory1, long* pCategory2) {
    return kvsettings::GetFunctionLockCategory(hCamera, pCategory1, pCategory2, nullptr);
}
#endif

#if KV_BATTERY_OUTPUTS == 8
// Only KV0008 reports a second body battery. Its two outputs come last, so the first seven
// arguments keep the same positions in both forms.
KVSDK_EXPORT long SDK_CheckBatteryInfo(char** hCamera, long* pBodyBatteryInfo, long* pGripBatteryInfo,
                                       long* pGripBattery2Info, long* pBodyBatteryRatio, long* pGripBatteryRatio,
                                       long* pGripBattery2Ratio, long* pBodyBattery2Info, long* pBodyBattery2Ratio) {
    return kvsdk::body::CheckBatteryInfo(hCamera, pBodyBatteryInfo, pGripBatteryInfo, pGripBattery2Info,
                                         pBodyBatteryRatio, pGripBatteryRatio, pGripBattery2Ratio, pBodyBattery2Info,
                                         pBodyBattery2Ratio);
}
#else
// Six outputs come from the caller. The two nulls fill the second body battery's places in the
// shared function, so it has to accept null there.
KVSDK_EXPORT long SDK_CheckBatteryInfo(char** hCamera, long* pBodyBatteryInfo, long* pGripBatteryInfo,
                                       long* pGripBattery2Info, long* pBodyBatteryRatio, long* pGripBatteryRatio,
                                       long* pGripBattery2Ratio) {
    return kvsdk::body::CheckBatteryInfo(hCamera, pBodyBatteryInfo, pGripBatteryInfo, pGripBattery2Info,
                                         pBodyBatteryRatio, pGripBatteryRatio, pGripBattery2Ratio, nullptr, nullptr);
}
#endif
