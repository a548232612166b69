#pragma once
// The shooting-settings section: drive, sports-finder, metering, stabiliser and crop modes, and
// the lens stabiliser switch.
#include <atomic>

#include "kvcontrollers/KVTController.h"

class KVTCtrlShootingSettings : public KVTController {
public:
    KVTCtrlShootingSettings();

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    bool IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) override;
    void SetShowCtrl(bool shown) override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;

    long GetDriveMode();
    std::string GetDriveModeString();
    std::vector<std::string> GetDriveModeNames();
    std::vector<long> GetDriveModeValues();
    void SetDriveMode(long value);
    KVT_PROPERTY(SportsFinderMode, "SportsFinderMode", KVT_PLAIN)
    KVT_PROPERTY(MeteringMode, "MeteringMode", KVT_PLAIN)
    KVT_PROPERTY(ISMode, "ISMode", KVT_PLAIN)
    KVT_PROPERTY_READ(CropMode, "CropMode", KVT_PLAIN)
    void SetCropMode(long value);
    long GetLensISSwitch() { return GetPropLong("LensISSwitch", false); }

    long UpdateDevicePropDesc(const char* name);

private:
    // The drive mode lives in the camera object's cache on extended-release models while the
    // computer has priority.
    bool DriveModeFromCamera();
    void Refresh();
    void SetDriveModeByCameraPriority(long value);

    int64_t m_lLastCropMode = 0;
    std::atomic<bool> m_bFront{false};
};
