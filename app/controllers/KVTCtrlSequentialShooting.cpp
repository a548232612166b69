#include "kvcontrollers/KVTCtrlSequentialShooting.h"

#include "kvcontrollers/KVTCtrlLiveview.h"

KVTCtrlSequentialShooting::KVTCtrlSequentialShooting() : KVTController(KVT_KIND_SEQUENTIAL_SHOOTING) { KVTCtrlLiveview::GetInstance()->SetSequentialShootingController(this); }

KVTCtrlSequentialShooting::~KVTCtrlSequentialShooting() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kSequentialShooting, this); }
