#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"

#include "kvcontrollers/KVTCtrlLiveview.h"

KVTCtrlWhiteBlackWarn::KVTCtrlWhiteBlackWarn() : KVTController(KVT_KIND_WHITE_BLACK_WARN) { KVTCtrlLiveview::GetInstance()->SetWhiteBlackWarnController(this); }

KVTCtrlWhiteBlackWarn::~KVTCtrlWhiteBlackWarn() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kWhiteBlackWarn, this); }
