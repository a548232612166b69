#include "kvcontrollers/KVTCtrlLiveviewNav.h"

#include "kvcontrollers/KVTCtrlLiveview.h"

KVTCtrlLiveviewNav::KVTCtrlLiveviewNav() : KVTController(KVT_KIND_LIVEVIEW_NAV) { KVTCtrlLiveview::GetInstance()->SetLiveviewNavController(this); }

KVTCtrlLiveviewNav::~KVTCtrlLiveviewNav() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kNavigator, this); }
