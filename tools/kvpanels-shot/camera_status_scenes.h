#pragma once
// The floating camera-status window's scenes over the road: connected (with a shot's
// thumbnail) and without a camera, each written as a picture and probed (its rounded grey
// ground, its clear corners, the thumbnail).
#include <chrono>
#include <functional>
#include <string>

class CKVCamera;

namespace shots {

struct StatusRoad {
    CKVCamera* camera;
    std::function<void(std::chrono::milliseconds)> pumpFor;
    std::function<bool(const std::function<bool()>&)> until;
    // Releases the shutter on the simulated camera (connected scene only).
    std::function<bool()> release;
};

// Writes DIR/status-connected[-screen].png or DIR/status-nocamera[-screen].png; answers how
// many probes were wrong (1 more for a scene that never came about).
int cameraStatusScene(const StatusRoad& road, const std::string& dir, bool screen, bool connected);

}  // namespace shots
