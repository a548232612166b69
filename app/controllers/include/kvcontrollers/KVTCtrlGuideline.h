#pragma once
#include "kvcontrollers/KVTController.h"

class KVTCtrlGuideline : public KVTController {
public:
    KVTCtrlGuideline();
    ~KVTCtrlGuideline() override;
};
