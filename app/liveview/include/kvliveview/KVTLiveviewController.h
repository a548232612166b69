#pragma once
// The live view's controller: the one controller behind everything that shows the camera's
// live image. It owns the frame buffer each new frame is copied into, the captured image shown
// instead of live view, the zoom and hand-tool state, rotation and aspect, the focus-area
// setting mode, and the links to the controllers its events fan out to. It is the live-view
// seam of the controllers and a controller of the frame (id 267) at once, so containers and
// views treat it as any controller; the seam's and the frame's NotifyEvent are one handler.
//
// The program makes one and registers it before the tether service exists, so the camera
// object is looked up at each use. Event 3 arrives on one serial queue, one frame at a time;
// the other codes on whatever thread raised them. Geometry asked on the main thread reads the
// camera object's snapshot and the model tables only; camera-side changes run on workers,
// inside the camera object's polling section.
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTController.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcamera/KVEventCodes.h"

class KVTCtrlHistogram;

// A rectangle of the live image in image pixels, origin first as the view keeps it.
struct KVTVisibleRect {
    double originY = 0, originX = 0, width = 0, height = 0;
    bool operator==(const KVTVisibleRect&) const = default;
};
// A rectangle in view coordinates.
struct KVTViewRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const KVTViewRect&) const = default;
};
// The pointer over the live image (-1 when outside) and the display scale stored with it.
struct KVTPointerPos {
    float x = 0, y = 0, scale = 0;
    bool operator==(const KVTPointerPos&) const = default;
};

class KVTLiveviewController : public KVTCtrlLiveview, public KVTController {
public:
    // Live frames reach the histogram at most this often.
    static constexpr int64_t kHistogramIntervalMicros = 1000000;
    static constexpr int32_t kFitZoom = 100;
    static constexpr int64_t kSinglePointAF = 32769, kZoneAF = 32770, kWideTrackingAF = 32771;
    // The x and y of a focus point no click has set.
    static constexpr int64_t kNoPoint = std::numeric_limits<int64_t>::min();
    // What a click on the live image does; the first three are the user's setting, the pick is
    // taken while the series picks a focus-bracketing end point.
    enum ClickOperation : int32_t { kClickMoveFocusArea = 0, kClickFocus = 1, kClickShoot = 2, kClickPickEndPoint = 3 };
    // APP_ZOOM of the zoom table is a ratio times this.
    static constexpr int64_t kAppZoomUnit = 100000000;

    KVTLiveviewController();
    ~KVTLiveviewController() override;

    // The registered controller, or null: it is never made here. Registering also makes it the
    // controllers' live view; null returns them to the headless stand-in.
    static KVTLiveviewController* GetInstance();
    static void Register(KVTLiveviewController* liveview);

    // The one event handler.
    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;
    void RegisterProperties() override;
    // A restored aspect that is not finite and positive reads 4:3.
    void RestoreProperty() override;
    void SaveProperty() override;

    // The camera object of the moment; and whether it reports an open session.
    static CKVCamera* Camera() { return CKVCamera::GetInstance(); }
    bool IsCameraConnected();

    // The captured image shown instead of the live frame.
    void ClearReceivedImage() override;
    // Null with size 0 when none is stored. With copy, a copy the caller frees with
    // FreeImageCopy; without, the stored bytes, valid only until the next image is stored.
    uint8_t* CopyReceivedImage(uint64_t* size, bool copy);
    static void FreeImageCopy(uint8_t* buffer);
    uint64_t GetReceivedImageSize();
    int32_t GetReceivedImageOrientation() override;
    bool IsReceivedImagePreview();

    // Live view.
    bool IsLiveViewActive() override;
    int64_t StartLiveView(int64_t timeoutMs) override;
    int64_t StopLiveView(bool notify, bool second, bool lockPolling, int64_t timeoutMs) override;
    // Around a camera-wide operation: live view stopped with the camera's zoom back at 1, and
    // started again at the zoom and focus area the record kept. No live-view mode changes.
    void SuspendLiveView(KVTLiveViewSuspend& state) override;
    void ResumeLiveView(KVTLiveViewSuspend& state) override;
    // The camera operation window closes: live view off, the camera's zoom back at 1, the
    // session's live-view marks cleared; with release the switch-and-zoom link is let go.
    void StopProcessing(bool release) override;

    // Focus-area setting mode.
    void StartFocusAreaSetting() override;
    void EndFocusAreaSetting() override;
    void ResetFocusAreaSetting() override;
    void SetFocusMode(int64_t afMode) override;

    // Notices posted through the handler (each with parameter 0).
    void NotifyOverlayImageChanged() override { Post(KVT_EVENTTYPE_OVERLAY_IMAGE); }
    void NotifyOverlayAlphaChanged() override { Post(KVT_EVENTTYPE_OVERLAY_ALPHA); }
    void NotifyOverlayOff() override { Post(KVT_EVENTTYPE_OVERLAY_OFF); }
    void NotifyOverlayOn() override { Post(KVT_EVENTTYPE_OVERLAY_ON); }
    void NotifyOverlayScaleChanged() override { Post(KVT_EVENTTYPE_OVERLAY_SCALE); }
    void NotifyOverlayVerticalChanged() override { Post(KVT_EVENTTYPE_OVERLAY_VERTICAL); }
    void NotifyOverlayHorizontalChanged() override { Post(KVT_EVENTTYPE_OVERLAY_HORIZONTAL); }
    void NotifyOverlayRotateChanged() override { Post(KVT_EVENTTYPE_OVERLAY_ROTATE); }
    void StartOverlayHandTool() override;
    void EndOverlayHandTool() override;
    void NotifyGuidelineOn() override { Post(KVT_EVENTTYPE_GUIDELINE_ON); }
    void NotifyGuidelineOff() override { Post(KVT_EVENTTYPE_GUIDELINE_OFF); }
    void NotifyGuidelineColorChanged() override { Post(KVT_EVENTTYPE_GUIDELINE_COLOR); }
    void NotifyWhiteBlackWarnOn() override;
    void NotifyWhiteBlackWarnOff() override;
    // Posted to one linked controller only.
    void NotifyOverlayMoved() override;
    void NotifyNavigationMoved() override;
    void NotifyNavigatorRotate();
    // 105 and 106 through the camera object, to every listener.
    void NotifyShootingStart();
    void NotifyShootingEnd();

    // The mouse tools: at most one is selected.
    void StartZoomInTool() override;
    void EndZoomInTool() override;
    void StartZoomOutTool() override;
    void EndZoomOutTool() override;
    void StartHandTool() override;
    void EndHandTool() override;
    bool IsZoomInTool() const { return m_bZoomInTool.load(); }
    bool IsZoomOutTool() const { return m_bZoomOutTool.load(); }
    bool IsHandTool() const { return m_bHandTool.load(); }
    // Hand-tool moves: by keyboard (direction 0 up, 1 down, 2 left, 3 right) and the drag
    // position the navigator follows.
    void MoveHandToolByDirection(int32_t direction);
    void SetHandDragPosition(int32_t x, int32_t y);

    // The custom white-balance area mode. The custom white-balance pane marks the start just
    // before it asks for it; every start clears the mark.
    void StartCustomWBAreaSetting() override;
    void EndCustomWBAreaSetting(bool stopLiveView) override;
    void SetCustomWBAreaStarting(bool starting) override { m_bCustomWBAreaStarting = starting; }
    bool IsCustomWBAreaStarting() const { return m_bCustomWBAreaStarting.load(); }
    bool IsLiveViewStartedForCustomWB() const { return m_bLiveViewStartedForCustomWB.load(); }

    // Click operations on the live image, on workers: begin (controls off, a camera-side zoom
    // back to 1), one operation, which ends it (zoom, focus area and live view restored,
    // controls on). The point comes from GetClickFocusArea. The click lock serialises the
    // focus-area writes and comes before every lock of the camera object.
    bool BeginClickOperation(int32_t code, int64_t focusSize);
    bool MoveFocusAreaByClick(const _FOCUS_AREA& point);
    bool FocusByClick(const _FOCUS_AREA& point);
    bool ShootByClick(const _FOCUS_AREA& point);
    void PickFocusBKTEndPointByClick(const _FOCUS_AREA& point);
    void EndClickOperation(int32_t code, bool enable);
    // A focus area the focus-area overlay chose (already the camera object's saved one);
    // written tells whether the camera took it.
    bool SetFocusAreaFromOverlay(const _FOCUS_AREA& point, bool enable, bool* written = nullptr);
    int64_t GetSavedCameraZoom() const { return m_savedCameraZoom.load(); }
    int64_t GetSavedFocusSize() const { return m_savedFocusSize.load(); }

    // Focus-area mapping. The click point is in the live image view's coordinates; the point
    // comes in with x and y at kNoPoint and keeps them when the click hits no focus point.
    void GetClickFocusArea(_FOCUS_AREA* point, bool forZoom, bool largestSize, float x, float y);
    bool IsFocusPointInRange(const _FOCUS_AREA& point, bool forClick);
    // Clicks on the live image of a camera of no known model are ignored.
    bool IsClickDisabled();

    // Small operations.
    void SetValidateAFRect(float x, float y, float width, float height);
    KVTViewRect GetValidateAFRect();
    void SetMovablePointRange(int32_t x, int32_t y);
    bool IsSavedAFMode(int64_t value);
    bool IsSavedFocusArea(const _FOCUS_AREA& area);
    void UpdateNavigatorFrame();
    int32_t GetRotation() const { return m_rotation.load(); }
    void SetPointerPos(const KVTPointerPos& pos);
    KVTPointerPos GetPointerPos();
    void SetAFFrameRect(const KVTViewRect& rect);
    KVTViewRect GetAFFrameRect();
    KVTVisibleRect GetVisibleRect();

    // Zoom steps.
    int32_t GetZoomCount() override;
    // Outside the camera's list: 100.
    int32_t GetZoomValue(int32_t step) override;
    int32_t GetZoomIndex() override;
    double GetAppZoom();
    // Under the allowed-value lock, with the cache just emptied.
    void UpdateZoomCapInfo(DeviceMap<DeviceCapInfo*>& cache);

    // Zoom changes.
    void SetZoom(int32_t zoom, bool shootingNotice, bool notify, bool lockPolling) override;
    void SetZoomForClick(int32_t zoom, bool shootingNotice, bool notify, bool lockPolling);
    bool NeedsCameraZoomChange(int32_t newZoom);
    bool NeedsCameraZoomChangeForClick(int32_t newZoom);
    void ApplyZoom(int32_t zoom, int64_t shootingNotice, bool takeFocusArea) override;
    void RestoreAFSettingsAfterZoom();

    // The hand tool.
    int64_t SetHandToolPosition(int32_t x, int32_t y, bool updateNavigator, bool pauseShooting);
    void StepHandXPlus(bool updateNavigator);
    void StepHandXMinus(bool updateNavigator);
    void StepHandYPlus(bool updateNavigator);
    void StepHandYMinus(bool updateNavigator);
    int64_t MoveZoomAreaOnCamera();
    void GetMovableRange(int32_t* x, int32_t* y);
    // False, with the outputs as they were, when the model has no answer.
    bool GetZoomAFAreaRange(int64_t imageSize, int32_t zoom, int32_t* x, int32_t* y);
    // The camera's "ImageSize": 0 for a model of the common tables, -1 when unreadable.
    int64_t GetImageSize();
    // The navigator's grid while live view is off, rounded up to odd counts.
    void SetFocusPointColumns(int32_t columns);
    void SetFocusPointRows(int32_t rows);
    int32_t GetFocusPointColumnsSet();
    int32_t GetFocusPointRowsSet();
    void PlaceNavFrameAtHandPosition(bool noNotify);

    // View geometry.
    void SetLiveImageSize(double width, double height);
    void SetViewPosition(double vertical, double horizontal) override;
    bool GetLiveViewImageSize(double* width, double* height, double imageWidth, double imageHeight) override;
    void SetLiveViewSizeByWidth(double width, double height);
    int64_t GetLiveViewSizeClass() const { return m_liveViewSizeClass.load(); }

    // Rotation and aspect.
    void SetRotation(int32_t state, bool withOrientation) override;
    void Rotate(bool liveShown) override;
    void CalcAspectRatio(double width, double height);
    void GetLiveImageAspect(float* x, float* y);
    void SetAspect(float x, float y);

    // Focus-point geometry the zoom needs.
    int32_t GetFocusPointColumns() override;
    int32_t GetFocusPointRows() override;
    bool GetValidateAFArea(double* width, double* height, double imageWidth, double imageHeight) override;
    // What a paint needs of the camera, read when it may have changed (the controller's events
    // but the frames, and the zoom) and kept: a paint reads these alone, never the camera,
    // which may be going while a view still draws.
    void KeepPaintValues();
    bool GetKeptLiveViewImageSize(double* width, double* height, double imageWidth, double imageHeight);
    void GetKeptValidateAFArea(double* width, double* height, double imageWidth, double imageHeight);
    bool IsKeptSavedAFMode(int64_t value);
    // The AF-area cells of the current picture (0, 0 until the model answered), and of the
    // finest single-point grid (-1, -1 without an answer).
    void GetAFAreaDivision(int32_t* columns, int32_t* rows);
    void GetFinestAFAreaDivision(int32_t* columns, int32_t* rows);
    bool SetFocusSettingForZoom() override;
    void AdjustFocusAreasForZoom();
    void ClampFocusPointZone(int64_t* x, int64_t* y, int64_t size);
    void ClampFocusPoint(int64_t* x, int64_t* y);

    // The live frame's black belts ("BlackBeltSize"); the outputs untouched without an answer.
    void GetBlackBeltSize(int64_t imageSize, int64_t liveViewSize, int64_t* frameWidth, int64_t* frameHeight,
                          int64_t* left, int64_t* right, int64_t* top, int64_t* bottom);
    void GetBlackBeltFrameSize(int64_t imageSize, int64_t liveViewSize, int64_t* frameWidth, int64_t* frameHeight);
    void GetLiveViewFrameSize(double* width, double* height);
    // The real image inside a view of that size, centred.
    bool GetValidImageRect(float viewWidth, float viewHeight, float* x, float* y, float* width, float* height);
    double GetBlackBeltRatio();
    double GetViewAngleRatio();

    // Set by the views.
    std::atomic<bool> m_bZoomClickPending{false};
    std::atomic<bool> m_bHistogramDone{false};
    std::atomic<int64_t> m_afAreaViewWidth{0};

    // Read by tests and the views.
    bool IsPaused() const { return m_bPaused.load(); }
    bool IsFocusAreaSetting() const { return m_bFocusAreaSetting.load(); }
    bool IsLiveViewStartedForFocusArea() const { return m_bLiveViewStartedForFocusArea.load(); }
    bool IsOverlayHandTool() const { return m_bOverlayHandTool.load(); }
    int64_t GetThroughZoom() const { return m_throughZoom.load(); }
    double GetAppZoomScale() const { return m_appZoomScale.load(); }
    // The panel's reset when the camera goes: no camera-side zoom applied.
    void SetAppZoomScale(double scale) { m_appZoomScale.store(scale); }
    int64_t GetAFFrameMode() const { return m_afFrameMode.load(); }
    int64_t GetClickFocusMode() const { return m_clickFocusMode.load(); }
    int32_t GetImageOrientation() const { return m_imageOrientation.load(); }
    int64_t GetLastHistogramTime() const { return m_lastHistogramTime.load(); }
    void GetLiveImageSize(double* width, double* height);
    void GetViewPosition(double* vertical, double* horizontal);

private:
    // The aspect as the settings file keeps it: the register copies its members' bytes under its
    // own lock, which the live aspect's writers do not take.
    float savedAspectX_ = 4.0f, savedAspectY_ = 3.0f;
    // The AF settings readied for the camera-side zoom ahead, or given back when leaving one;
    // false when they could not be set.
    bool PrepareZoomChange(int32_t newZoom, bool click);
    // The handling, then the fan-out, of one code.
    void Handle(uint64_t code, uint64_t param);
    void Post(uint64_t code) { Handle(code, 0); }
    // Event 3's copy: false when the frame is dropped.
    bool TakeFrame();
    void ResetForClosedSession();
    void UpdateAfterRefresh();
    // Event 102's store: false when the image is empty.
    bool StoreReceivedImage(CCameraData* image);
    void FanOut(uint64_t code);
    // Posts to a linked controller, when one is linked.
    void PostTo(Link link, uint64_t code);
    bool HistogramShown();
    // The navigator's live-view flag: the live image, not a captured one, is shown.
    bool IsLiveViewShown();
    bool IsPell1();
    // Zoom done by the camera, by the camera object's limit.
    bool IsCameraSideZoom(int32_t zoom);
    // The "Zoom" row of a percentage: its through zoom and application scale.
    bool ZoomRow(int32_t zoom, int64_t* throughZoom, int64_t* appZoom, int64_t* sliderIndex);
    void StepHand(bool xAxis, int32_t direction, bool updateNavigator);
    void ClampHand(int32_t rangeX, int32_t rangeY, bool* changed);
    // The aspect and focus-point count the AF-area requests use.
    void AFAreaRequestKeys(bool withCustomWB, bool liveAspect, int64_t* aspectX, int64_t* aspectY, int64_t* points);
    // The AF-area aspect of the requests: the persisted one, 3:2 in the sports finder at fit.
    void AFAreaAspect(int64_t* aspectX, int64_t* aspectY);
    // The first focus size of an AF mode, and the single-point size a focus-bracketing pick
    // takes; 1 without the focus-setting controller or outside its list.
    int64_t FirstFocusSize(int64_t afMode);
    int64_t FirstSinglePointSize() { return FirstFocusSize(kSinglePointAF); }
    int64_t LargestSinglePointSize();
    // The "AFAreaPoint" answer for a click: the finest single-point grid, or the grid and AF
    // mode the AF frame is drawn for.
    DevicePropValue::StringLongMap ClickAreaPoint(bool finest, int64_t* points);

    // The end of a move-focus click: the camera's zoom back (saved 1: none) and live view
    // running again; false when either failed.
    bool RestoreCameraZoom(int64_t savedZoom);
    // The focus area at the hand-tool position after the camera zoomed again.
    void WriteFocusAreaAfterZoom();
    // A restart or zoom that failed: fit here, no zoom on the camera.
    void BackToFit();
    // The focus area written with the AF-setting index, and read straight from the camera.
    int64_t WriteFocusArea(const _FOCUS_AREA& area, bool busyPriority, long timeoutMs);
    bool DirectFocusArea(_FOCUS_AREA* out);
    // Live view running, at the start of an area mode: when the camera's focus area left the
    // saved one, live view starts again at fit (with zoomedAreas the user's areas first go back
    // for the unmagnified frame when the camera is zoomed), else only the zoom goes to fit. The
    // start's result, 0 when none was needed.
    int64_t RestartAtFitIfAreaMoved(bool zoomedAreas);

    // Frame and captured image.
    std::mutex m_frameLock;
    std::mutex m_imageLock;
    CCameraData* m_pReceivedImage = nullptr;
    kvcamera::RankedLock m_clickLock{kvcamera::LockRank::LiveviewClick, "live-view click lock"};

    // Mode and tool flags.
    std::atomic<bool> m_bFocusAreaSetting{false};
    std::atomic<bool> m_bLiveViewStartedForFocusArea{false};
    std::atomic<bool> m_bOverlayHandTool{false};
    std::atomic<bool> m_bZoomInTool{false};
    std::atomic<bool> m_bZoomOutTool{false};
    std::atomic<bool> m_bHandTool{false};
    std::atomic<bool> m_bCustomWBAreaStarting{false};
    std::atomic<bool> m_bLiveViewStartedForCustomWB{false};

    // Other state; the records of several fields under the geometry lock, a leaf.
    std::atomic<int64_t> m_clickFocusMode{kSinglePointAF};
    std::atomic<bool> m_bPaused{false};
    std::atomic<int64_t> m_throughZoom{1};
    std::atomic<int32_t> m_navFocusPointColumns{-1}, m_navFocusPointRows{-1};
    std::atomic<double> m_appZoomScale{-1.0};
    std::atomic<int32_t> m_cachedColumns{0}, m_cachedRows{0};
    std::atomic<int64_t> m_afFrameMode{kSinglePointAF};
    std::atomic<int64_t> m_liveViewSizeClass{0};
    std::atomic<int32_t> m_rotation{0};
    std::atomic<int32_t> m_imageOrientation{0};
    std::atomic<int64_t> m_lastHistogramTime{0};
    std::atomic<int64_t> m_savedCameraZoom{1}, m_savedFocusSize{0};
    std::atomic<bool> m_bLiveViewActive{false};

    std::mutex m_csGeometry;
    struct Geometry {
        KVTViewRect validateAFRect;
        double liveImageWidth = 0, liveImageHeight = 0;
        KVTVisibleRect visibleRect;
        double viewPosY = 0, viewPosX = 0;
        int32_t prevHandX = 0, prevHandY = 0;
        KVTViewRect afFrameRect;
        KVTPointerPos pointerPos;
        int32_t movableX = 0, movableY = 0;
        float liveImageAspectX = 4.0f, liveImageAspectY = 3.0f;
    } m_geometry;
    // The kept paint values: the live frame's share inside its black belts (none known while
    // the camera gives no image size), the share of it the focus points may take, the saved
    // AF mode.
    struct PaintValues {
        bool liveKnown = false;
        double liveShareW = 1, liveShareH = 1;
        double validShareW = 0.8, validShareH = 0.8;
        int64_t savedAFMode = -1;
    };
    std::mutex m_csPaint;
    PaintValues m_paint;
    // The ratios of the model's valid AF area (0.8 each without an answer).
    void ValidateAFRatios(double* width, double* height);
};
