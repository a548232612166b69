#pragma once
// The live-view panel of the camera operation window: the live image, or the last captured
// image while live view is off, in a scroll view whose document view stands for the zoomed
// image's range, with the overlay views stacked on it. update: hears the live-view controller's
// codes on whatever thread raised them (live frames on the window's serial live-view queue);
// frames are decoded there, and every change of a view is made on the main thread.
//
// The overlay views (focus area, guide lines, crop frame, overlay picture) draw themselves
// (LiveviewOverlays.h); the panel keeps them in step with the picture (LiveviewOverlaySync.cpp).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kvcontrollers/KVTWin.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvui/animation.h"
#include "kvui/controls.h"
#include "kvui/image.h"
#include "kvui/scroll.h"
#include "kvui/view.h"
#include "kvliveviewui/LiveviewOverlays.h"
#include "kvliveviewui/PreviewHandToolView.h"

class KVTLiveviewController;
struct _FOCUS_AREA;
class CKVCamera;

// ---- Roles the panel takes for its small views.

class LiveviewScrollDelegate {
public:
    virtual ~LiveviewScrollDelegate() = default;
    virtual void notifyScrollWheel(const kvui::Event& event, kvui::View* from) = 0;
};

class LiveviewTouchDelegate {
public:
    virtual ~LiveviewTouchDelegate() = default;
    virtual int32_t getCurrentZoomValue() = 0;
    virtual int32_t getMinZoomValue() = 0;
    virtual int32_t getMaxZoomValue() = 0;
    // Positive: one zoom step in; negative: one out; 0: none.
    virtual void magnifyFromTouch(double magnify) = 0;
};

class LiveViewDelegate {
public:
    virtual ~LiveViewDelegate() = default;
    virtual void notifyResizeLiveView() = 0;
};

class NSViewDidChangeFrameDelegate {
public:
    virtual ~NSViewDidChangeFrameDelegate() = default;
    virtual void viewFrameDidChange() = 0;
};

// ---- The scroll view and its scrollers hand scroll events to the panel.

class LiveviewScrollView : public kvui::ScrollView {
public:
    using kvui::ScrollView::ScrollView;
    LiveviewScrollDelegate* delegate = nullptr;
    // Dropped while neither scroller shows; never scrolls by itself.
    void scrollWheel(const kvui::Event& e) override;
};

class LiveviewScroller : public kvui::Scroller {
public:
    using kvui::Scroller::Scroller;
    LiveviewScrollDelegate* delegate = nullptr;
    bool isDragged = false;
    void scrollWheel(const kvui::Event& e) override;
};

// ---- The base view that carries the live image: a two-finger pinch becomes one zoom request.

class LiveBaseView : public kvui::View {
public:
    explicit LiveBaseView(const kvui::Rect& frame);
    void magnifyWithEvent(const kvui::Event& e) override;
    void touchesBeganWithEvent(const kvui::Event& e) override;
    void touchesMovedWithEvent(const kvui::Event& e) override {}
    void touchesEndedWithEvent(const kvui::Event& e) override;

    LiveviewTouchDelegate* delegate = nullptr;
    // A wheel over the picture goes on to the scroll view under it, as over a document view.
    kvui::View* wheelTarget = nullptr;
    void scrollWheel(const kvui::Event& e) override;
    kvui::View* hitTest(kvui::Point pointInSuperview) override;
    // Set by the delegate while it applies a pinch's zoom step (from a worker).
    std::atomic<bool> isMagnifying{false};
    bool isTwoFingers() const { return _isTwoFingers; }
    double magnify() const { return _magnify; }
    double curZoomValue() const { return _curZoomValue; }

private:
    double _magnify = 0;
    double _curZoomValue = 1.0, _minZoomValue = 1.0, _maxZoomValue = 1.0;
    bool _isTwoFingers = false;
};

// ---- The image view of the live or captured image, with the picture's geometry.

class LiveviewImageView : public kvui::ImageView {
public:
    explicit LiveviewImageView(const kvui::Rect& frame);
    ~LiveviewImageView() override;

    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    void frameDidChange() override;
    void mouseEntered(const kvui::Event& e) override;
    void mouseExited(const kvui::Event& e) override;

    // The green AF frame after a focus click, for a second; a timer asks the redraw that takes
    // it away (drawing never asks a redraw of itself).
    void drawAFRect();
    void resetAFRect() { isDrawAFRect = false; }
    bool isDrawingAFRect() const { return isDrawAFRect; }
    // Whether the AF frame would be stroked now (not in wide or tracking AF).
    bool strokesAFFrame() const;

    // Display points per picture pixel, fitted proportionally.
    float imageScale() const;
    kvui::Rect imageRectInImageView() const;
    kvui::Rect getImageRect() const { return imageRectInImageView(); }
    kvui::Rect getValidateAFRect() const;
    // The same from the live-view controller's kept values, for a paint: no camera read.
    kvui::Rect keptValidateAFRect() const;
    kvui::Rect getSpoitCursorRect() const;
    void setMouseTrackingArea();
    void changeCursorImage(bool spoit);
    bool isSpoitMode() const { return _isSpoitMode.load(); }
    void showAFArea() { isShowAFArea = true; }
    void dismissAFArea() { isShowAFArea = false; }
    void setAspectRatio(float x, float y) { aspectX_ = x, aspectY_ = y; }
    kvui::Size aspectRatio() const { return {aspectX_, aspectY_}; }

    LiveViewDelegate* delegate = nullptr;
    NSViewDidChangeFrameDelegate* changeFrameDelegate = nullptr;
    const std::shared_ptr<kvui::Cursor>& spoitCursor() const { return cursorSpoit; }

private:
    bool isShowAFArea = false, isDrawAFRect = false;
    std::atomic<bool> _isSpoitMode{false};
    double aspectX_ = 0, aspectY_ = 0;
    double lastTime = 0;  // the kit's clock
    kvui::Rect currentAFAreaRect;
    std::shared_ptr<kvui::Cursor> cursorSpoit;
    std::shared_ptr<kvui::TrackingArea> tracking_;
    std::shared_ptr<kvui::Timer> afTimer_;
};

// ---- The panel.

class Liveview : public NSBaseView,
                 public LiveviewScrollDelegate,
                 public LiveviewTouchDelegate,
                 public LiveViewDelegate,
                 public NSViewDidChangeFrameDelegate,
                 public AFAreaViewDelegate,
                 public OverlayImageMoveDelegate {
public:
    // The scroll bars' room below and to the right of the image.
    static constexpr double kScrollerRoom = 17;
    static constexpr double kMinImageHeight = 155;
    // The panel's grounds: normal and dark.
    static constexpr int kGreyNormal = 76, kGreyDark = 31;

    explicit Liveview(const kvui::Rect& frame);
    ~Liveview() override;

    void initialize();
    void initializeProperty() override;
    void update(int64_t code) override;
    bool shortcutFunction(int32_t function) override;

    // Layout in the camera operation window.
    void setFrame(const kvui::Rect& frame) override;
    void initPanelLiveview(KVTWinScreenDisplayItem* item);
    void setScreenDisplayPane(int64_t state);
    kvui::Size getImageViewSize() const;
    void setImagePos(kvui::Point unused);
    // The ground of the settings record (read on a worker; the ground follows on the main thread).
    void setLiveScreenBackgroundColor();
    void applyGround();
    void hideLiveView(bool hide);
    void showLabelResult();
    void hideLabelResult();
    void setCursor(uint64_t kind);
    void restoreCursor();
    void disconnectCamera();
    void setMouseTrackingArea();
    void propertyRegisterSave();
    void propertyRegisterRestore();

    // Zoom sizing and rotation.
    kvui::Image imageSetSizeForZoom(kvui::Image image);
    void resizeDocumentView(bool live);
    void doRotate();
    void backupRotation();
    void restoreRotation();
    // The hand-tool position's range in steps.
    int32_t getMovablePointX();
    int32_t getMovablePointY();

    // Captured image.
    bool createPreviewImage();

    // Exposure warning and histogram hooks (the frame display's thread).
    kvui::Image getWarnImageData(kvui::Image image);
    void calcHistogramData(const kvui::Image& image);
    void calculationCurrentPositionHistogram(const kvui::Image& image, bool isLiveview);

    void reflectScroller(kvui::Point p, double dx, double dy);
    void refreshHandToolImageView();

    // ---- The overlays kept in step with the picture (LiveviewOverlaySync.cpp).
    void updateGuideline(bool live);
    void updateOverlayPos();
    void updateImageMaskImage(bool force);
    // The mask for a view of that size: the ground over the parts outside the real image.
    kvui::Image CreateImageMaskImage(const kvui::Rect& r);
    void updateAFAreaRect();
    kvui::Rect getValidateAFRect();
    // Without a usable rectangle it tries again every 20 ms, at most for 2 s.
    void showAFArea();
    void dismissAFArea();
    void pushLiveView() {}
    // On the thread of 101: reads the camera, and posts every view change.
    void changeProp();
    void moveVertical(int32_t offset) override;
    void moveHorizontal(int32_t offset) override;
    // The crop-frame record read off the main thread, handed to the view.
    void readCropFrame();
    // The AF-area aspect of an "ImageSize" value.
    static void aspectOfImageSize(int64_t imageSize, float* x, float* y);

    // Roles.
    void notifyScrollWheel(const kvui::Event& event, kvui::View* from) override;
    int32_t getCurrentZoomValue() override;
    int32_t getMinZoomValue() override;
    int32_t getMaxZoomValue() override;
    void magnifyFromTouch(double magnify) override;
    void notifyResizeLiveView() override;
    void viewFrameDidChange() override;

    // ---- The pointer (LiveviewMouse.cpp): each tool's dispatch; camera work runs on workers.
    void mouseDown(const kvui::Event& e) override;
    void mouseDragged(const kvui::Event& e) override;
    void mouseUp(const kvui::Event& e) override;
    void mouseMoved(const kvui::Event& e) override;
    void mouseEntered(const kvui::Event& e) override;
    void mouseExited(const kvui::Event& e) override;
    void resetCursorRects() override;
    bool isInImageRect(kvui::Point p);
    void mouseDownZoomTool(const kvui::Event& e);
    void GetClickFocusAreaFocusAreaSetZoomValue(const kvui::Event& e, _FOCUS_AREA* point, int32_t zoom);
    void SetCurrentFocusAreaInfo();
    bool isDraggableHandTool();
    bool isDraggablePreviewHandTool();
    void mouseDownHandTool(const kvui::Event& e);
    void mouseDraggedHandTool(const kvui::Event& e);
    void mouseUpHandTool(const kvui::Event& e);
    void mouseDownPreviewHandTool(const kvui::Event& e);
    void mouseDraggedPreviewHandTool(const kvui::Event& e);
    void mouseUpPreviewHandTool(const kvui::Event& e);
    kvui::Image getTargetImgRef();
    void delegateAFAreaViewSetCustomWBResult(int64_t result) override;
    // The overlay picture was dragged (kind 1).
    void notifyMoseEvent(int64_t kind);

    // ---- Scrolling (LiveviewScroll.cpp).
    void scrollLiveviewDiffXDiffY(kvui::Point steps, int32_t fx, int32_t fy);
    void onScroller(kvui::Scroller* sender);
    void scrollEventFunc(kvui::Scroller* sender, int32_t rotation);
    void notifyScrollStart();
    void notifyScrollEnd();
    bool isPreciseScroll(const kvui::Event& e);
    bool isOverThresholdDelta(const kvui::Event& e, double delta);
    void preciseScroll(const kvui::Event& e, int32_t rotation, int32_t maxX, int32_t minX, int32_t maxY,
                       int32_t minY);
    void startPreviewPreciseScroll(const kvui::Event& e);
    void movePreviewPreciseScroll(const kvui::Event& e);
    void endPreviewPreciseScroll();
    void shortcutProcAreaMove(int32_t direction);
    // The step a knob value stands for, counted from the range's middle (toward 0).
    static int32_t knobStep(double value, double unit, int32_t half);
    // The picture's rectangle inside the live image view, aspect-fitted and centred.
    kvui::Rect getValidateImageArea();
    bool previewHandtoolDragging() const { return _isPreviewHandtoolDragging.load(); }
    bool onScrollerNow() const { return isOnScroller.load(); }
    bool draggingImage() const { return isDraggingImage.load(); }
    bool handtoolProcessing() const { return isLiveviewHandtoolProcessing.load(); }
    kvui::Point dragStart() const { return startDragPoint; }

    // The window closes: a worker waiting for a main task gives up, and none runs from now on.
    // Called before the window drains its live-view queue.
    void markGoing();
    bool isGoing() const { return going_->flag.load(); }
    // Until no background task of the panel runs (after markGoing, none starts).
    void waitForWorkers();
    // Set by the navigator's drag (the rebuild waits for its end).
    void setPreviewHandtoolDragging(bool on) { _isPreviewHandtoolDragging = on; }

    // Runs the task on the main thread and waits for it: at once on the main thread, else until
    // it ran or the panel goes (false then).
    bool onMainWaiting(const std::function<void()>& task);

    // The views, for the window, the shot and the tests.
    LiveviewScrollView* liveScrollView() const { return liveScrollView_; }
    LiveBaseView* liveBaseView() const { return liveBaseView_; }
    LiveviewImageView* liveImageView() const { return liveImageView_; }
    LiveviewImageView* imageView() const { return liveImageView_; }
    kvui::ImageView* liveMaskView() const { return liveMaskView_; }
    OverlayImageView* overlayImageView() const { return overlayImageView_; }
    kvui::View* overlayContainer() const { return overlayContainer_; }
    AFArea* afArea() const { return afAreaView_; }
    CropAreaFrameView* cropAreaFrameView() const { return cropAreaFrameView_; }
    GuidelineView* guidelineView() const { return guidelineView_; }
    kvui::ImageView* handToolImageView() const { return handToolImageView_; }
    kvui::View* handToolContainer() const { return handToolContainer_; }
    PreviewHandToolView* previewHandToolView() const { return previewHandToolView_; }
    kvui::TextField* lblResult() const { return lblResult_; }
    kvui::TextField* lblRate() const { return lbl_rate_; }
    kvui::ImageView* dummyView() const { return _dummyView; }
    int64_t layoutState() const { return state_; }
    // The pixels a captured picture is decoded at most: the image area at the zoom now asked,
    // at two device pixels a point. A camera's full-size picture is larger than any view.
    kvui::Size capturedDecodeBound() const;

    // State the tests read.
    uint64_t currentCursorType() const { return _currentCursorType; }
    const std::shared_ptr<kvui::Cursor>& shownCursor() const { return shownCursor_; }
    int32_t zoomApplied() const { return isZooming.load(); }
    kvui::Point currentPos() const;
    double offsetX() const { return _offsetX; }
    double offsetY() const { return _offsetY; }
    double movableWidth() const { return _movableWidth; }
    double movableHeight() const { return _movableHeight; }
    double realMovableWidth() const { return _realMovableWidth; }
    double realMovableHeight() const { return _realMovableHeight; }
    double rotateScaleFactorValue() const { return rotateScaleFactor; }
    double overlayRotateOffsetValue() const { return overlayRotateOffset; }
    bool rotated() const { return isRotate; }
    bool mouseEventEnabled() const { return isMouseEventEnable.load(); }
    kvui::Color backgroundColor() const { return backgroundColorRef; }
    // The kept image (a copy) and its size.
    kvui::Image targetImage();
    // The panel's own overlay calls as they were made: updateGuideline, changeProp and the like.
    OverlayJournal hooks;
    bool showAFAreaRetrying() const { return afRetry_ != nullptr; }
    // The last frame-rate text.
    std::string rateText() const;

    // The pointer's row in a bitmap pixelsHigh rows high (top-down): the point's y counts upwards.
    static uint64_t pointerRow(double y, double scale, int pixelsHigh);
    // The histogram's pixel layout for a kit bitmap format.
    static uint32_t layoutOfBitmapFormat(int format);

private:
    struct Going {
        std::atomic<bool> flag{false};
        int workers = 0;  // background tasks that use the view, under m
        std::mutex m;
        std::condition_variable cv;
    };
    // What a display task needs, shared with it.
    struct Shown {
        kvui::Image image, plain;
        bool preview = false;
        int64_t code = 0;
    };

    KVTLiveviewController* lvc() const;
    CKVCamera* camera() const;
    bool gridWindowOpen() const;
    // Main task, posted through the view (dropped once gone or going).
    void post(std::function<void()> task);
    void liveFrame();
    void liveFrameDisplay(const kvui::Image& image);
    void liveViewStarted(int32_t columns, int32_t rows);
    void capturedOrStopped(int64_t code);
    void capturedDisplay(const std::shared_ptr<Shown>& shown);
    void noImageTask();
    void refreshTask();
    void rebuildPreview();
    void previewDisplay(const kvui::Image& image, bool preview);
    void warningSwitched(bool on);
    void overlayImage();
    void overlayRatios();
    // The exposure-warning controller's switch (off without one).
    bool warningOn();
    void focusAreaSettingStart();
    void afDivision(int32_t* columns, int32_t* rows);
    void keepImage(const kvui::Image& image);
    void scrollersShown(bool on);
    void scrollersFollowZoom(int32_t shown, int32_t zoom);
    void scrollersEnabled(bool on);
    void countFrame();
    // Runs the task on a background worker that the view's teardown waits for.
    // False when the panel is going and the task was not queued.
    bool onWorker(std::function<void()> task);
    // Waits in slices while cond holds, at most maxMs; true when cond cleared.
    bool waitWhile(const std::function<bool()>& cond, int64_t maxMs);

    LiveviewScrollView* liveScrollView_;
    LiveBaseView* liveBaseView_;
    LiveviewImageView* liveImageView_;
    kvui::ImageView* liveMaskView_;
    kvui::View* overlayContainer_;
    OverlayImageView* overlayImageView_;
    AFArea* afAreaView_;
    CropAreaFrameView* cropAreaFrameView_;
    GuidelineView* guidelineView_;
    kvui::View* handToolContainer_;
    kvui::ImageView* handToolImageView_;
    PreviewHandToolView* previewHandToolView_;
    kvui::TextField* lblResult_;
    kvui::TextField* lbl_rate_;
    kvui::ImageView* _dummyView = nullptr;
    LiveviewScroller* vScroller_ = nullptr;
    LiveviewScroller* hScroller_ = nullptr;

    std::shared_ptr<kvui::Cursor> zoomInCursor, zoomOutCursor, shownCursor_;
    uint64_t _currentCursorType = 0;
    std::shared_ptr<kvui::TrackingArea> tracking_;
    std::atomic<int32_t> isZooming{100};
    mutable std::mutex posLock_;
    kvui::Point _currentPos;
    bool isRotate = false;
    std::atomic<bool> isOnScroller{false};
    std::atomic<bool> isMouseEventEnable{true};
    std::atomic<bool> isLiveviewHandtoolProcessing{false};
    std::atomic<bool> _isPreviewHandtoolDragging{false};
    std::atomic<int32_t> _isCreatePreviewImgCnt{0};
    std::mutex previewBuildLock_;
    std::mutex m_cs_CGIImage;
    kvui::Image targetImageRef;
    kvui::Size targetImageSize;
    double rotateScaleFactor = 1.0, overlayRotateOffset = 0;
    kvui::Color backgroundColorRef = kvui::Color::rgb(kGreyNormal, kGreyNormal, kGreyNormal);
    double _offsetX = 0, _offsetY = 0, _realMovableWidth = 0, _realMovableHeight = 0, _movableWidth = 0,
           _movableHeight = 0;
    int64_t state_ = 0;
    // The image area the layout gave, for the decoding of captured pictures off the main thread.
    std::atomic<double> areaWidth_{0}, areaHigh_{0};

    // Frame rate, on the live-view queue and (at 8193) the main thread.
    std::atomic<bool> isDispFPS{false};
    std::mutex fpsLock_;
    int32_t frameCount = 0;
    double sumFPS = 0;
    int64_t lastTimeUs = 0, lastDispTimeUs = 0;
    std::string rateText_;
    mutable std::mutex rateLock_;

    std::shared_ptr<Going> going_ = std::make_shared<Going>();
    bool bound_ = false;

    // Pointer and scrolling state (main thread unless atomic).
    bool isDragging = false, isMoveOverlayImg = false;
    std::atomic<bool> isDraggingImage{false};
    std::atomic<bool> isHistogramCalcProcessing{false};
    kvui::Point lastDragPoint, startDragPoint, _movedPoint;
    std::mutex lockForPreviewPreciseScroll;
    std::shared_ptr<kvui::Timer> timerPreviewPreciseScroll;
    uint64_t scrollStartToken_ = 0, scrollEndToken_ = 0;
    // Mouse-downs sent again once the views they met are hidden.
    void resendLater(const kvui::Event& e);
    bool hideViewsForPreviewDrag(const kvui::Event& e);
    // The click's task and its follow-ups (LiveviewMouse.cpp).
    void clickTask(_FOCUS_AREA current, int32_t mode, kvui::Point at);
    // The overlay picture's centre and displayed size (drag: at m_zoom; else the placement's).
    void overlayImageCentre(bool forDrag, kvui::Point* centre, kvui::Size* size);
    std::atomic<int64_t> lastImageSize{-1}, lastLiveViewImageSize{-1};
    std::shared_ptr<kvui::Timer> afRetry_;
    double afRetryStart_ = 0;
    bool afRetryLogged_ = false;
    void enableClicks();
    void wireScrolling();
    void unwireScrolling();
};
