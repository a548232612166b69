#pragma once
// The frame-guide grid window's controllers: its live image, fed by the live-view controller,
// and the grid record it edits and writes to the camera.
#include <atomic>
#include <memory>

#include "kvcontrollers/KVTController.h"

class KVTCtrlFinderGridLiveview : public KVTController {
public:
    KVTCtrlFinderGridLiveview();
    ~KVTCtrlFinderGridLiveview() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;

    // No further frame events reach this controller.
    void ClearController();
    bool IsLiveViewStarted();
    const uint8_t* GetLiveViewImageData();
    int64_t GetLiveViewImageSize();
};

class KVTCtrlFinderGridWindow : public KVTController {
public:
    KVTCtrlFinderGridWindow();

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;
    void RegisterProperties() override;

    void UpdatePropValues();
    int32_t GetFrameGuideGridInfo();
    int32_t GetGridInfoOfDirection(_FRAME_GUIDE_GRID* out, int32_t direction);
    void SetGridInfoOfDirection(int32_t direction, _FRAME_GUIDE_GRID record);
    // The write's status (the entry's; -1 without a record or camera).
    int64_t SetFrameGuideGridInfo();
    int64_t ResetFrameGuideGridInfo();
    bool IsSameGridInfoOfDirections();
    void SetFrameGuideMode(long value);
    long GetFrameGuideMode();
    void SetCurrentDirection(int32_t direction) { m_CurrentDirection = direction; }
    int32_t GetCurrentDirection() const { return m_CurrentDirection; }

private:
    std::unique_ptr<_FRAME_GUIDE_GRID_INFO> m_pGrid;
    std::atomic<int32_t> m_CurrentDirection{1};
};
