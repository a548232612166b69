#pragma once
// The application delegate's side on the windows, in the shell's window library: the main
// menu and, later, the status item and the control panel. The headless task tells it of the
// launch and of the camera object's end.
#include "kvcamera/KVTetherCamera.h"
#include "kvsession/korvlr_record.h"

class TetherTaskWindows {
public:
    virtual ~TetherTaskWindows() = default;
    // On the main thread, after a good start, once the shortcut registry holds the record's
    // entries: the camera object, and the settings record (null when it could not be read).
    virtual void applicationDidFinishLaunching(IKVTetherCamera* camera, const _KORVLR_PROPERTY* record) = 0;
    // On any thread, before the tether service and its camera object are deleted: no use of
    // the camera object may start after it, and it returns once none is in progress.
    virtual void tetherServiceWillEnd() = 0;
    // On the main thread, before the service starts, on the one system version warned of:
    // returns once the user has dismissed the warning.
    virtual void runSystemVersionWarning() {}
};
