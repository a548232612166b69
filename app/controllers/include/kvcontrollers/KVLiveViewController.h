#pragma once
// What the controllers use of the live-view controller (one process-wide instance). The live
// view derives its controller from this class (through the controllers' KVTCtrlLiveview) and
// registers it once at start-up; the controllers reach it without linking the live view.
//
// The fields below are the live view's own state, written by the live view alone (the
// focus-area request also by the focus-setting controller) and read from any thread: each is an
// atomic, so a reader loads a whole value. The frame is written only on the live-view queue,
// one frame at a time; a receiver of its event 3 copies it before it returns.
#include <atomic>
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

// What a camera-wide operation keeps across a suspension of live view: the caller makes one as
// it comes, hands it to SuspendLiveView and the same record to ResumeLiveView.
struct KVTLiveViewSuspend {
    int64_t cameraZoom = 1;  // the camera's live-view zoom before (1: none)
    int64_t stopResult = 0;  // of stopping live view; after resuming, of starting it again
    int64_t zoomResult = 0;  // of changing the camera's zoom (0: unchanged or done)
    // The camera's focus area before (0 when it could not be read).
    int64_t focusX = 0, focusY = 0, focusSize = 0;
    bool operator==(const KVTLiveViewSuspend&) const = default;
};

class CKVLiveViewController {
public:
    // Bytes the frame buffer holds; a larger frame is never taken.
    static constexpr size_t kFrameBufferSize = size_t(1) << 20;

    virtual ~CKVLiveViewController() = default;

    // Live view itself. Statuses are the camera object's (0 success).
    virtual bool IsLiveViewActive() = 0;
    virtual int64_t StartLiveView(int64_t timeoutMs) = 0;
    virtual int64_t StopLiveView(bool notify, bool unused, bool lockPolling, int64_t timeoutMs) = 0;
    virtual void SuspendLiveView(KVTLiveViewSuspend& state) = 0;
    virtual void ResumeLiveView(KVTLiveViewSuspend& state) = 0;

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

    // The main window's end (and start) of event processing: stops live view and gives the
    // session back its live-view state; with release it also drops the screen controls' link.
    virtual void StopProcessing(bool release) = 0;
    // Drops the captured image shown instead of the live frame.
    virtual void ClearReceivedImage() = 0;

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
    // The live view's event handler: the controller frame's NotifyEvent, which the live view's
    // controller overrides once for both.
    virtual void NotifyEvent(uint64_t code, uint64_t param) = 0;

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
    std::atomic<int32_t> m_nZoom{100};  // percent; 100 when the whole picture fits the window
    // The hand-tool position: the centre of the magnified part, in focus-point steps (0 =
    // centred, x to the right, y upwards).
    std::atomic<int32_t> m_nZoomPosX{0}, m_nZoomPosY{0};
    // The hand tool's drag position in view pixels, given by the view.
    std::atomic<int32_t> m_nHandToolPosX{0}, m_nHandToolPosY{0};
    // The AF-area aspect (persisted; 4:3 until the view gives the picture's).
    std::atomic<float> asspectX{4.0f}, asspectY{3.0f};
    // The AF-area cells across and down of the current picture, the model's last answer.
    std::atomic<int32_t> m_nAFAreaPointX{0}, m_nAFAreaPointY{0};
    std::vector<uint8_t> m_FrameBuffer = std::vector<uint8_t>(kFrameBufferSize);
    std::atomic<int64_t> m_nFrameLength{0};  // bytes of the last frame in the buffer
    std::atomic<int32_t> m_nRotation{0};     // the user's rotation step, 0 to 3 quarter turns
    std::atomic<bool> m_bCustomWBAreaSetting{false};
    // The focus-area display asked for by the focus-setting pane and its controller.
    std::atomic<bool> m_bFocusAreaRequest{false};
};
