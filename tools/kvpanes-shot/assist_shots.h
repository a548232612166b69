#pragma once
// The assist tool pane's pictures, in a window of its own at the panes' grey, bound to the
// list's assist-tool container: "assist" (no picture), "assistpicture" (a picture dropped and
// shown), "assistdrag" (a picture dragged over the thumbnail), "assistmovie" (movie mode, all
// off). Each is probed for its title labels' greys and the thumbnail's frame.
#include <functional>
#include <string>

class KVTBase;

// The number of wrong probes (each told on standard error); -1 when a scene could not be set.
// movieMode switches the simulator's mode dial and waits for the camera to follow; pump turns
// the main run loop for that many milliseconds.
int assistShots(KVTBase* container, const std::function<bool(bool)>& movieMode, const std::function<void(int)>& pump,
                bool screen, const std::string& dir);
