#pragma once
// The white-balance menu's scenes over the road: the colour-temperature list of the open menu,
// in its own window, with the camera at 5500 K and the row above it selected; written as a picture and
// probed (the check mark on the current row, the selected row's highlight, the ground).
#include <string>

#include "camera_controls_scenes.h"

namespace shots {

// Answers how many probes were wrong (1 more for a scene that never came about).
int whiteBalanceMenuScenes(const ControlsRoad& road, const std::string& dir, bool screen);

}  // namespace shots
