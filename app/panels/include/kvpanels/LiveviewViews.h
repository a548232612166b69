#pragma once
// The live view's views as the camera operation window drives them: the live-view panel and
// its focus-area overlay and the focus-limiter strip, all from the live view's own library.
#include <atomic>
#include <cstdint>

#include "kvcontrollers/KVTWin.h"
#include "kvliveviewui/FocusLimiterView.h"
#include "kvliveviewui/Liveview.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvui/view.h"
