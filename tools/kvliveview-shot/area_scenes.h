#pragma once
// The live view's area scenes over the road: the custom white-balance area mode with its
// measurements (the simulator's results 1, 2 and 3 in the result label), and the zone AF hover
// frame following the pointer; the number of failed checks and probes.
#include <string>

#include "liveview_on_road.h"

int runAreaScenes(LiveviewOnRoad& shot, bool screen, const std::string& dir);
