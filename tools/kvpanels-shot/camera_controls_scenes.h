#pragma once
// The camera controls' scenes over the road: the panel idle, its exposure-mode face in C3 with
// S and its menu open, starting a release, in bulb and in movie mode, each written as a picture and probed (the release button's picture slot and the
// greys where the layout puts them).
#include <chrono>
#include <functional>
#include <string>

class PanelHost;
namespace camsim {
class Control;
class Device;
}  // namespace camsim

namespace shots {

struct ControlsRoad {
    PanelHost& host;
    camsim::Device& camera;
    camsim::Control& control;
    std::function<void(std::chrono::milliseconds)> pumpFor;
    std::function<bool(const std::function<bool()>&)> until;
};

// Solid pictures for the release button's stems in the picture folder: a stem's N red, H green,
// S blue, D grey, SH green, as the custom controls' fixtures.
void writeReleaseFixtures(const std::string& folder);
// The exposure-mode face's fixtures: the letter "M_MODE_S3" red, 36 x 22, and the mode picture
// "M_MODE_C3" blue, 20 x 14.
void writeExposureFixtures(const std::string& folder);

// Nothing on the road raises the end of a camera operation (106) after a connection until the
// first operation: the controls are enabled as that end would, and their base waited for.
bool enableCameraControls(const ControlsRoad& road);

// Writes DIR/controls-<scene>[-screen].png; answers how many probes were wrong (1 more for a
// scene that never came about).
int cameraControlsScenes(const ControlsRoad& road, const std::string& dir, bool screen, bool fixtures);

}  // namespace shots
