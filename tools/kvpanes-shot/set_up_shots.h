#pragma once
// The set-up pane's pictures, in a window of its own at the panes' grey, bound to the list's
// set-up controller: "setup" (every row on), "setupfolders" (the folder menu read from the
// simulator, its poll running) and "setupmovie" (movie mode, every row off). Each is probed for
// its row labels' greys. On the display also "setuptyped" and "setuptyped-prefix" (keys typed
// with xdotool) and "setupfolderlist" (the whole display, the folder list opened by a click).
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

class KVTBase;

// The number of wrong probes (each told on standard error); -1 when a scene could not be set.
// On the display the folder's suffix is typed and sent with real input; `cameraFolder` gives
// the camera's folder record (0xD180) as the simulator holds it.
int setUpShots(KVTBase* controller, const std::function<bool(bool)>& movieMode, const std::function<void(int)>& pump,
               bool screen, const std::string& dir,
               const std::function<std::vector<uint8_t>()>& cameraFolder = {});
