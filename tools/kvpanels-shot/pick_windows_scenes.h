#pragma once
// The pick windows' scenes over the road: the white-balance shift window on the pair (3, -2)
// and the colour and monochrome window on (WC 90, RG -30), each with its marked cell, written
// as wbshift[-screen].png and colormonochrome[-screen].png and probed.
#include <string>

#include "camera_controls_scenes.h"

class CKVCamera;

namespace shots {

// Map pictures of one colour each in the picture folder: "WBmap" with the centre cross left
// clear (so that the map's own axes show through), "PIXMAP_MONOCOLOR" whole.
void writePickWindowFixtures(const std::string& folder);

// Answers how many probes were wrong (1 more for a scene that never came about).
int pickWindowScenes(const ControlsRoad& road, CKVCamera* camera, const std::string& dir, bool screen, bool fixtures);

}  // namespace shots
