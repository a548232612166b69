/*
 * Keeps one on/off state for the clipping warning, with a show and a hide method, and overrides
 * property registration.
 */
#pragma once
// The white/black clipping warning over the live image.
#include <atomic>

#include "kvcontrollers/KVTController.h"

class KVTCtrlWhiteBlackWarn : public KVTController {
public:
    KVTCtrlWhiteBlackWarn();
    ~KVTCtrlWhiteBlackWarn() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    void RegisterProperties() override;

    void ShowWhiteBlackWarn();
    void HideWhiteBlackWarn();

    // Atomic, so threads can read it without a lock; starts off.
    std::atomic<bool> m_isWhiteBlackWarn{false};
};
