#include "kvcontrollers/KVTCtrlGuideline.h"

#include "kvcontrollers/KVTCtrlLiveview.h"

KVTCtrlGuideline::KVTCtrlGuideline() : KVTController(KVT_KIND_GUIDELINE) { KVTCtrlLiveview::GetInstance()->SetGuidelineController(this); }

KVTCtrlGuideline::~KVTCtrlGuideline() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kGuideline, this); }
