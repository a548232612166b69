#pragma once
// The side panes over live view: "livepanes" (the navigator and the histogram open, live view
// on and the navigator's live flag set: the thumbnail shows the simulator's frame, the curves
// are those the check script counts from the live-view panel's decoded frame, dumped to
// DIR/home/livepanel.ppm, and the pointer's labels give its values there) and "livezoom" (the
// slider at step 3: the zoom written through the camera's zoom 2, the panel's frame the
// simulator's 2.5 times magnified middle (photographed as "livezoom-panel"), the last 100 %
// frame kept with its orange frame at the hand position; one frame drag moving the camera's
// focus area).
#include <functional>
#include <string>

class CKVCamera;
class KVTBase;
class KVTLiveviewController;
class SettingListValueHistogram;
class SettingListValueLiveNav;
namespace camsim {
class Device;
}
namespace kvui {
class Window;
}

// The live-view controller, registered before the list is made as the application does it;
// released by liveViewGone.
KVTLiveviewController* liveViewFirst();
void liveViewGone(KVTLiveviewController* liveview);

struct LiveRoad {
    KVTLiveviewController* liveview;
    camsim::Device* camera;
    CKVCamera* cameraObject;
    kvui::Window* listWindow;
    // Opens the navigator and the histogram only, and gives their panes once made.
    std::function<void()> openPanes;
    std::function<SettingListValueLiveNav*()> navigator;
    std::function<SettingListValueHistogram*()> histogram;
    std::function<bool(const std::function<bool()>&, int ms)> until;
    std::function<void(const std::function<void()>&)> offMain;
    // The list's assist-tool container, for the picture over the live image (overlay_live_shots.h).
    KVTBase* assistTool = nullptr;
};

// The number of wrong probes; -1 when a scene could not be set.
int liveShots(const LiveRoad& road, bool screen, const std::string& dir);
