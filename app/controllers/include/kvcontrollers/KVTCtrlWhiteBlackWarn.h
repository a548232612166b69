#pragma once
#include "kvcontrollers/KVTController.h"

class KVTCtrlWhiteBlackWarn : public KVTController {
public:
    KVTCtrlWhiteBlackWarn();
    ~KVTCtrlWhiteBlackWarn() override;
};
