#pragma once
// The title bar of the settings list: the camera's name, the shot buffer, and the switch
// between camera priority and computer priority.
#include <atomic>
#include <string>

#include "kvcontrollers/KVTController.h"

class KVTCtrlTitlePain : public KVTController {
public:
    KVTCtrlTitlePain();

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    // Tells the view only: the title bar itself never counts as disabled.
    void DisableControl() override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;

    long ChangePriority(long mode, bool disableAll, bool apply);
    long GetPriorityMode();
    long GetCurrentPriorityMode() const { return m_lPriorityMode; }
    std::string GetProductName();
    // Frames shot into the camera's buffer and frames still free there.
    void GetBufferCapacity(long* shot, long* free);
    long GetBufferCapacityTotal();
    void GetDeviceInfo(QSDK_DeviceInformation* record);

private:
    void Raise(int64_t code);

    std::atomic<long> m_lPriorityMode{1};
};
