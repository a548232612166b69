#pragma once
// The live-view navigator controller.
#include <atomic>

#include "kvcontrollers/KVTController.h"

class KVTCtrlLiveviewNav : public KVTController {
public:
    KVTCtrlLiveviewNav();
    ~KVTCtrlLiveviewNav() override;
    // Live image shown rather than the captured picture.
    void SetLiveMode(bool on) { m_bLiveMode = on; }
    bool IsLiveMode() const { return m_bLiveMode; }

private:
    std::atomic<bool> m_bLiveMode{false};
};
