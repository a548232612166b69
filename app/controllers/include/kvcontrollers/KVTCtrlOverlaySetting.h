#pragma once
#include "kvcontrollers/KVTController.h"

class KVTCtrlOverlaySetting : public KVTController {
public:
    KVTCtrlOverlaySetting();
    ~KVTCtrlOverlaySetting() override;
};
