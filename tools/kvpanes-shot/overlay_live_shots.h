#pragma once
// The assist tool pane's picture over the live image: "liveoverlay" (with live view on at zoom
// 100, a two-coloured picture dropped on the pane, the overlay on, opacity 30 and scale 50: the
// live-view panel shows it in the middle of the simulator's frame, each half its colour at 30 %
// over what the panel showed there before, the live image around it unchanged). The panel is
// photographed before ("liveoverlay-before") and after ("liveoverlay").
#include <functional>
#include <string>

class KVTBase;
class Liveview;
namespace kvui {
class Window;
}

// The number of wrong probes; -1 when the scene could not be set.
int overlayLiveShots(KVTBase* assistContainer, Liveview* panel, kvui::Window* liveWindow,
                     const std::function<bool(const std::function<bool()>&, int ms)>& until, bool screen,
                     const std::string& dir);
