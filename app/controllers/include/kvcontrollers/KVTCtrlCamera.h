#pragma once
// The camera-controls controller: the one instance behind the exposure, white-balance and focus
// controls, which the title bar, the live-view switch and the set-up controller also call.
#include "kvcontrollers/KVTController.h"

class KVTCtrlCamera : public KVTController {
public:
    KVTCtrlCamera();
    ~KVTCtrlCamera() override;
    // The instance, created on first use (reference count 1).
    static KVTCtrlCamera* GetInstance();
    // EnableControl or HideControl of the instance, if one exists.
    static void EnableInstance();
    static void HideInstance();
    void HideControl() override;
    void EnableControl() override;

    // Releases an active AF or AE lock; false when one stays locked.
    bool UnlockAFAELock();
};
