#pragma once
// kvhost as a user runs it: tethers one camera through tethrix as a host would, shoots or
// watches, and imports every file tethrix saved into a save folder of the user's.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace kvhost {

struct RunOptions {
    // The app tree whose tethrix runs.
    std::string appTree;
    // Shots to take (ignored when watching).
    int shots = 3;
    // The save folder, made when missing.
    std::string out = "captures";
    // The embedded simulator's address; unused with a real camera.
    std::string simAddress = "127.0.0.2";
    // A camera at this network address instead of the simulator.
    std::string address;
    // A camera over USB instead of the simulator.
    bool usb = false;
    // Send no "doCapture": save what is shot on the camera itself until interrupted.
    bool watch = false;
    // A malformed frame before every request.
    bool malformed = false;
    // Where the work folder is made; empty: TMPDIR or /tmp.
    std::string workParent;
    // Headless, on Qt's offscreen platform, even where a display is (DISPLAY or
    // WAYLAND_DISPLAY); without one tethrix runs headless anyway.
    bool offscreen = false;
    // The folder kept between runs for tethrix's settings; empty: "kvhost" in the user's own
    // configuration folder (XDG_CONFIG_HOME, or ~/.config).
    std::string settingsFolder;
    // How long to wait for the camera, and for each shot's images.
    std::chrono::milliseconds connectWait{30000};
    std::chrono::milliseconds shotWait{30000};
    // Test seams passed to the task: its session bundle and single-instance lock folder, and
    // further NAME=value entries of its environment.
    std::string sessionBundle;
    std::string lockFolder;
    std::vector<std::string> environment;
    // Raised by each interrupt (Ctrl-C): the first asks tethrix to shut down, the second
    // closes its input.
    std::atomic<int>* interrupts = nullptr;
};

// Runs the whole exchange; progress goes to out, the one failure message to err. 0 when every
// announced file was imported and identical and tethrix ended with 0.
int runFrontEnd(const RunOptions& options, std::FILE* out, std::FILE* err);

// Copies the file into the folder under its own name, or with "-2", "-3".. before the
// extension when that is taken, never replacing a file; then reads the copy back and
// compares it with the source byte for byte. The new path, or empty with the reason.
std::string importFile(const std::string& source, const std::string& folder, std::string* error);

}  // namespace kvhost
