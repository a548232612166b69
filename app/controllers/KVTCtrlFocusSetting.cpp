#include "kvcontrollers/KVTCtrlFocusSetting.h"

#include "kvcontrollers/KVTCtrlLiveview.h"

KVTCtrlFocusSetting::KVTCtrlFocusSetting() : KVTController(KVT_KIND_FOCUS_SETTING) { KVTCtrlLiveview::GetInstance()->SetFocusSettingController(this); }

KVTCtrlFocusSetting::~KVTCtrlFocusSetting() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kFocusSetting, this); }
