#pragma once
// What the controllers use of the live-view controller (one process-wide instance). The live
// view derives its controller from this class and installs a maker for it; the controllers
// reach it through GetInstance without linking the live view.
#include <cstdint>
#include <vector>

class KVTCtrlFocusSetting;
class KVTCtrlGuideline;
class KVTCtrlOverlaySetting;
class KVTCtrlWhiteBlackWarn;
class KVTCtrlLiveviewNav;
class KVTCtrlFinderGridLiveview;
class KVTCtrlSequentialShooting;
class KVTCtrlLiveviewSwitchAndZoom;

class CKVLiveViewController {
public:
    using Maker = CKVLiveViewController* (*)();

    // The instance, made by the installed maker on first use; null while none is installed.
    static CKVLiveViewController* GetInstance();
    // Installs the maker (once, at start-up, before any GetInstance).
    static void SetMaker(Maker maker);

    virtual ~CKVLiveViewController() = default;

    // Live view itself. Statuses are the camera object's (0 success).
    virtual bool IsLiveViewActive() = 0;
    virtual int64_t StartLiveView(int64_t timeoutMs) = 0;
    virtual int64_t StopLiveView(bool notify, bool unused, bool lockPolling, int64_t timeoutMs) = 0;
    virtual void SuspendLiveView(int64_t* state) = 0;  // three values, kept for ResumeLiveView
    virtual void ResumeLiveView(int64_t* state) = 0;

    // Zoom and rotation.
    virtual void SetZoom(int32_t percent, bool cameraFlag, bool notify, bool lockPolling) = 0;
    virtual void ApplyZoom(int32_t percent, int64_t second, bool flag) = 0;
    virtual int32_t GetZoomCount() = 0;
    virtual int32_t GetZoomValue(int32_t index) = 0;  // index 1..count
    virtual int32_t GetZoomIndex() = 0;
    virtual bool SetFocusSettingForZoom() = 0;
    virtual void Rotate(bool live) = 0;
    virtual void SetRotation(int32_t state, bool withImageOrientation) = 0;
    virtual int32_t GetReceivedImageOrientation() = 0;  // quarter turns 0..3
    virtual void SetViewPosition(double vertical, double horizontal) = 0;

    // Mouse tools.
    virtual void StartZoomInTool() = 0;
    virtual void EndZoomInTool() = 0;
    virtual void StartZoomOutTool() = 0;
    virtual void EndZoomOutTool() = 0;
    virtual void StartHandTool() = 0;
    virtual void EndHandTool() = 0;
    virtual void StartOverlayHandTool() = 0;
    virtual void EndOverlayHandTool() = 0;

    // Custom white-balance area and focus-area setting.
    virtual void StartCustomWBAreaSetting() = 0;
    virtual void EndCustomWBAreaSetting(bool stopLiveView) = 0;
    virtual void StartFocusAreaSetting() = 0;
    virtual void EndFocusAreaSetting() = 0;
    virtual void ResetFocusAreaSetting() = 0;
    virtual void SetFocusMode(int64_t value) = 0;

    // Geometry of the live picture.
    virtual int32_t GetFocusPointColumns() = 0;
    virtual int32_t GetFocusPointRows() = 0;
    virtual bool GetLiveViewImageSize(double* width, double* height, double viewWidth, double viewHeight) = 0;
    virtual bool GetValidateAFArea(double* width, double* height, double pictureWidth, double pictureHeight) = 0;

    // Notices from the controllers.
    virtual void NotifyNavigationMoved() = 0;
    virtual void NotifyGuidelineOn() = 0;
    virtual void NotifyGuidelineOff() = 0;
    virtual void NotifyGuidelineColorChanged() = 0;
    virtual void NotifyOverlayImageChanged() = 0;
    virtual void NotifyOverlayAlphaChanged() = 0;
    virtual void NotifyOverlayOff() = 0;
    virtual void NotifyOverlayOn() = 0;
    virtual void NotifyOverlayScaleChanged() = 0;
    virtual void NotifyOverlayVerticalChanged() = 0;
    virtual void NotifyOverlayHorizontalChanged() = 0;
    virtual void NotifyOverlayRotateChanged() = 0;
    virtual void NotifyOverlayMoved() = 0;
    virtual void NotifyWhiteBlackWarnOn() = 0;
    virtual void NotifyWhiteBlackWarnOff() = 0;
    virtual void NotifyEvent(int64_t code, int64_t param) = 0;

    // Links to the controllers it calls back (null clears one; only the switch-and-zoom
    // controller is referenced).
    virtual void SetFocusSettingController(KVTCtrlFocusSetting* controller) = 0;
    virtual void SetGuidelineController(KVTCtrlGuideline* controller) = 0;
    virtual void SetOverlaySettingController(KVTCtrlOverlaySetting* controller) = 0;
    virtual void SetWhiteBlackWarnController(KVTCtrlWhiteBlackWarn* controller) = 0;
    virtual void SetLiveviewNavController(KVTCtrlLiveviewNav* controller) = 0;
    virtual void SetFinderGridLiveviewController(KVTCtrlFinderGridLiveview* controller) = 0;
    virtual void SetSequentialShootingController(KVTCtrlSequentialShooting* controller) = 0;
    virtual void SetSwitchAndZoomController(KVTCtrlLiveviewSwitchAndZoom* controller) = 0;

    // Fields the controllers read directly.
    int32_t m_nZoom = 100;  // percent; 100 when the whole picture fits the window
    int32_t m_nZoomPosX = 0, m_nZoomPosY = 0;          // in focus-point steps, 0 = centred
    int32_t m_nHandToolPosX = 0, m_nHandToolPosY = 0;  // likewise
    float asspectX = 0, asspectY = 0;
    int32_t m_nAFAreaPointX = 0, m_nAFAreaPointY = 0;  // the model's "AFAreaPoint" counts
    std::vector<uint8_t> m_FrameBuffer = std::vector<uint8_t>(1 << 20);
    int64_t m_nFrameLength = 0;  // bytes of the last frame in the buffer
    int32_t m_nRotation = 0;
    bool m_bCustomWBAreaSetting = false;
    bool m_bFocusAreaRequest = false;  // set by the focus-setting controller
};
