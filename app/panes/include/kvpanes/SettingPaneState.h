#pragma once
// What the camera says about a pane's enabling, shared by the panes that follow the release
// and the image buffer.
#include <optional>

// The camera object as the panes see it, through their controllers.
#include "kvcontrollers/KVTBase.h"

namespace settingpane {

// A shot in progress on a camera with the newer release interface; a status that cannot be
// read counts as one.
bool isReleasing(CKVCamera* camera);
// The enabling the image buffer asks for: only on the older release interface, on while the
// buffer holds nothing and the controller is not disabled; none on the newer interface.
std::optional<bool> bufferEnabling(CKVCamera* camera, bool disabled);

}  // namespace settingpane
