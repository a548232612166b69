#pragma once
// The title bar and the screen controls' scenes of kvpanels-shot: title-<state>.png and
// screen-controls-<state>.png for the states idle and live, each probed.
#include <chrono>
#include <functional>
#include <string>

#include "panel_host.h"
#include "service_on_road.h"

struct BarsScene {
    ServiceOnRoad* road;
    PanelHost* host;
    std::string dir;
    bool screen;  // on the display (photographed) rather than headless
    std::function<bool(const std::function<bool()>&)> until;
    std::function<void(std::chrono::milliseconds)> pumpFor;
};

// The number of probes that failed (and 1 for a scene that could not be set).
int shootBars(const BarsScene& scene);
