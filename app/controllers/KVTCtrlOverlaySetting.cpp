#include "kvcontrollers/KVTCtrlOverlaySetting.h"

#include "kvcontrollers/KVTCtrlLiveview.h"

KVTCtrlOverlaySetting::KVTCtrlOverlaySetting() : KVTController(KVT_KIND_OVERLAY_SETTING) { KVTCtrlLiveview::GetInstance()->SetOverlaySettingController(this); }

KVTCtrlOverlaySetting::~KVTCtrlOverlaySetting() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kOverlaySetting, this); }
