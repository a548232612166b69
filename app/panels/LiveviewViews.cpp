#include "kvpanels/LiveviewViews.h"

#include <algorithm>
#include <cmath>

#include "kvcontrollers/KVTCtrlCamera.h"
#include "PanelCommon.h"

using kvui::Rect;

// ---- Focus limiter

FocusLimiterView::FocusLimiterView(const Rect& frame) : NSBaseView(frame) {}

// The controller's one callback is the camera controls': they pass the limiter its events.
void FocusLimiterView::initializeController() { bindSharedController(KVTCtrlCamera::GetInstance(), false); }

void FocusLimiterView::resize(int64_t state) { state_ = state; }
