#pragma once
// The screen controls of the main window: the live/captured switch, the zoom steps, the rotate
// button and the live view's mouse tools, forwarded to the live-view controller.
#include <atomic>

#include "kvcontrollers/KVTController.h"

// The name under which the live-view controller links it.
class KVTCtrlLiveviewSwitchAndZoom : public KVTController {
protected:
    using KVTController::KVTController;
};

class KVTCtrlLiveViewSwitchAndZoom : public KVTCtrlLiveviewSwitchAndZoom {
public:
    KVTCtrlLiveViewSwitchAndZoom();
    ~KVTCtrlLiveViewSwitchAndZoom() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    void RegisterProperties() override;

    void RequestPCPriority();
    void RequestCameraPriority();
    long StartLiveView();
    long StopLiveView();
    bool IsCommonModelLiveView();
    void SetZoom(int32_t percent);
    void ChangeZoom(int32_t percent);
    int32_t GetZoom();
    int32_t GetZoomStepCount();
    int32_t GetZoomValueByIndex(int32_t index);
    int32_t GetZoomSliderIndex();
    void Rotate();
    int32_t GetReceivedImageOrientation();
    void ResetRotation(bool live);
    void SetZoomInTool(bool on);
    void SetZoomOutTool(bool on);
    void SetHandTool(bool on);

    bool IsLiveViewStarted() const { return stsLiveView; }

private:
    void Raise(int64_t code);

    std::atomic<bool> stsLiveView{false};
};
