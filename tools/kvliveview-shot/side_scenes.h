#pragma once
// The live view's side scenes (the focus-limiter strip, the frame-guide grid window) over the
// road; the number of failed checks and probes.
#include <string>

#include "liveview_on_road.h"

int runSideScenes(LiveviewOnRoad& shot, bool screen, const std::string& dir);
