#pragma once
// The sequential-shooting controller, at its least until its own work lands: the picking of the
// focus-bracketing end points on the live image.
#include <atomic>

#include "kvcontrollers/KVTController.h"

class KVTCtrlSequentialShooting : public KVTController {
public:
    KVTCtrlSequentialShooting();
    ~KVTCtrlSequentialShooting() override;
    bool IsFocusBKTEndPointSelecting() const { return m_bEndPoint1Selecting || m_bEndPoint2Selecting; }
    void SetFocusBKTEndPoint1Selecting(bool on) { m_bEndPoint1Selecting = on; }
    void SetFocusBKTEndPoint2Selecting(bool on) { m_bEndPoint2Selecting = on; }
    bool IsFocusBKTEndPoint1Selecting() const { return m_bEndPoint1Selecting; }
    bool IsFocusBKTEndPoint2Selecting() const { return m_bEndPoint2Selecting; }

private:
    std::atomic<bool> m_bEndPoint1Selecting{false};
    std::atomic<bool> m_bEndPoint2Selecting{false};
};
