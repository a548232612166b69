#pragma once
#include "kvcontrollers/KVTController.h"

class KVTCtrlFinderGridLiveview : public KVTController {
public:
    KVTCtrlFinderGridLiveview();
    ~KVTCtrlFinderGridLiveview() override;
};
