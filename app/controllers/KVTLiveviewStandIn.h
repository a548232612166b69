/*
 * Declares a live-view controller in which most operations are deliberately empty, so other
 * controllers can call it at any time without checking which one is installed. State that outlives
 * a call is small: the active flag here, and the zoom and rotation members that it sets but does
 * not declare.
 */
#pragma once
// The live-view controller until the live view registers its own: it keeps the links, the zoom
// and the default zoom steps, starts and stops live view through the camera object under the
// polling lock, answers IsLiveViewActive from the session's mark and does nothing otherwise.
#include <atomic>

#include "kvcontrollers/KVTCtrlLiveview.h"

class CKVCamera;

class KVTLiveviewStandIn : public KVTCtrlLiveview {
public:
    bool IsLiveViewActive() override;
    // Returns 0 on success, the camera's status on failure, or -1 when there is no camera.
    int64_t StartLiveView(int64_t timeoutMs) override;
    // With lockPolling false the caller is responsible for any polling hold, as the flag is handed
    // to the guard as it is.
    int64_t StopLiveView(bool notify, bool unused, bool lockPolling, int64_t timeoutMs) override;
    void SuspendLiveView(KVTLiveViewSuspend& state) override;
    void ResumeLiveView(KVTLiveViewSuspend& state) override;

    void SetZoom(int32_t percent, bool cameraFlag, bool notify, bool lockPolling) override;
    void ApplyZoom(int32_t, int64_t, bool) override {}
    int32_t GetZoomCount() override;
    int32_t GetZoomValue(int32_t index) override;
    int32_t GetZoomIndex() override;
    // False tells the caller that no focus setting was applied for the zoom.
    bool SetFocusSettingForZoom() override { return false; }
    void Rotate(bool) override {}
    // The rotation is only remembered; no picture is turned and no event is sent.
    void SetRotation(int32_t state, bool) override { m_nRotation = state; }
    int32_t GetReceivedImageOrientation() override { return 0; }
    void SetViewPosition(double, double) override {}

    void StartZoomInTool() override {}
    void EndZoomInTool() override {}
    void StartZoomOutTool() override {}
    void EndZoomOutTool() override {}
    void StartHandTool() override {}
    void EndHandTool() override {}
    void StartOverlayHandTool() override {}
    void EndOverlayHandTool() override {}

    void StartCustomWBAreaSetting() override {}
    void EndCustomWBAreaSetting(bool) override {}
    void StartFocusAreaSetting() override {}
    void EndFocusAreaSetting() override {}
    void ResetFocusAreaSetting() override {}
    void SetFocusMode(int64_t) override {}
    void StopProcessing(bool) override {}
    void ClearReceivedImage() override {}

    int32_t GetFocusPointColumns() override;
    int32_t GetFocusPointRows() override;
    bool GetLiveViewImageSize(double* width, double* height, double viewWidth, double viewHeight) override;
    bool GetValidateAFArea(double* width, double* height, double pictureWidth, double pictureHeight) override;

    void NotifyNavigationMoved() override {}
    void NotifyGuidelineOn() override {}
    void NotifyGuidelineOff() override {}
    void NotifyGuidelineColorChanged() override {}
    void NotifyOverlayImageChanged() override {}
    void NotifyOverlayAlphaChanged() override {}
    void NotifyOverlayOff() override {}
    void NotifyOverlayOn() override {}
    void NotifyOverlayScaleChanged() override {}
    void NotifyOverlayVerticalChanged() override {}
    void NotifyOverlayHorizontalChanged() override {}
    void NotifyOverlayRotateChanged() override {}
    void NotifyOverlayMoved() override {}
    // Reached when the warning controller shows its warning; that controller keeps the flag, so
    // nothing is stored here.
    void NotifyWhiteBlackWarnOn() override {}
    void NotifyWhiteBlackWarnOff() override {}
    // The started and stopped events sent by StartLiveView and StopLiveView also end here, unless
    // a derived class overrides this.
    void NotifyEvent(uint64_t, uint64_t) override {}

private:
    // Atomic because queries, starts and stops may come from different threads. It holds the
    // result of the latest of them.
    std::atomic<bool> m_bActive{false};
};
