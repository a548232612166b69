/*
 * Ties the finder-grid live image controller's lifetime to the live view: registered on
 * construction, unlinked on destruction.
 */
#include "kvcontrollers/KVTCtrlFinderGridLiveview.h"

#include "kvcontrollers/KVTCtrlLiveview.h"

KVTCtrlFinderGridLiveview::KVTCtrlFinderGridLiveview() : KVTController(KVT_KIND_FINDER_GRID_LIVEVIEW) { KVTCtrlLiveview::GetInstance()->SetFinderGridLiveviewController(this); }

KVTCtrlFinderGridLiveview::~KVTCtrlFinderGridLiveview() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kFinderGrid, this); }
