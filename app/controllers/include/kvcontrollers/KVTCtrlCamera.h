#pragma once
// The camera-controls controller, at its least until its own work lands: the one instance that
// the title bar and the live-view switch enable and hide.
#include "kvcontrollers/KVTController.h"

class KVTCtrlCamera : public KVTController {
public:
    KVTCtrlCamera();
    ~KVTCtrlCamera() override;
    // EnableControl or HideControl of the instance the camera-controls pane made, if any.
    static void EnableInstance();
    static void HideInstance();
    void HideControl() override;
    void EnableControl() override;
};
