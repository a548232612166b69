#pragma once
// The focus-setting controller, at its least until its own work lands: the call-back the live
// view makes when it stops live view during focus-area setting.
#include "kvcontrollers/KVTController.h"

class KVTCtrlFocusSetting : public KVTController {
public:
    KVTCtrlFocusSetting();
    ~KVTCtrlFocusSetting() override;
    virtual void NotifyFocusAreaHidden() {}
};
