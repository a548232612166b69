#pragma once
// Runs the Qt event loop inside each slice of the main run loop, so that the user interface
// stays live while the main thread waits the platform way (try, run a slice, try again).

namespace tethrix {

// Installs the hook on the main run loop. Call on the main thread once QApplication exists.
void installQtRunLoopHook();

}  // namespace tethrix
