#pragma once
// The navigator row of the detail-settings list: a small copy of the live image (or of the last
// captured image) on a black ground, an orange frame around the part the zoomed live view shows,
// and a zoom slider. Dragging the frame pans the zoomed live view; the slider zooms.
//
// Camera reads happen on the events' threads (101 on its own), never in drawing; the slider's
// zoom and the drag's hand-tool move run on workers that hold their controller, and reach the
// views through the views' life tokens on the main queue.
#include <atomic>
#include <cstdint>
#include <memory>

#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvpanelbase/NaviResizeDelegate.h"
#include "kvui/controls.h"
#include "kvui/view.h"

class NavigatorBaseView : public kvui::View {
public:
    using kvui::View::View;
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
};

// Told of a frame drag: kind 1 while the frame moves.
class NaviFrameMoveDelegate {
public:
    virtual ~NaviFrameMoveDelegate() = default;
    virtual void notifyMoseEvent(int kind) = 0;
};

// The frame's drag, worked out from what the frame view holds at a step of it.
struct NavDragInput {
    kvui::Rect lastFrame;
    kvui::Point delta;  // the mouse-down position less the pointer's, window coordinates
    int32_t rotateState = 0;
    kvui::Size superSize, parentFrame;
    double offsetX = 0, offsetY = 0;
    int32_t rangeX = 0, rangeY = 0;  // the controller's movable range
    bool live = false, pell1 = false, square = false, cropOn = false;
    int32_t zoom = 100;
};
struct NavDragResult {
    kvui::Point origin;
    int32_t px = 0, py = 0;
};

// The origin x clamped into the image area (or, live and square above zoom 160, into the
// movable range about the middle); y clamped into it. The lower bound wins for x, the upper for y
// where the bounds cross.
kvui::Point KVTClampNavOrigin(kvui::Point origin, kvui::Size frame, kvui::Size superSize, kvui::Size area,
                              bool squareZoomed, double offsetX, int32_t rangeX);

class NavigationFrameView : public kvui::View {
public:
    explicit NavigationFrameView(const kvui::Rect& frame);
    void initialize();
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;

    void changeFrameSizeSubScreenSizeIsLive(kvui::Size frameSize, kvui::Size subSize, bool live);
    void mouseDown(const kvui::Event& e) override;
    void mouseDragged(const kvui::Event& e) override;
    void mouseUp(const kvui::Event& e) override;

    static NavDragResult dragMaths(const NavDragInput& in);

    NaviFrameMoveDelegate* naviMoveDelegate() const { return naviMoveDelegate_; }
    void setNaviMoveDelegate(NaviFrameMoveDelegate* d) { naviMoveDelegate_ = d; }
    bool isMouseMoving() const { return isMouseMoving_.load(); }
    int32_t rotateState() const { return rotateState_; }
    void setRotateState(int32_t r) { rotateState_ = r; }
    bool isEnableMove() const { return isEnableMove_; }
    void setIsEnableMove(bool on) { isEnableMove_ = on; }
    double offsetX() const { return offsetX_; }
    double offsetY() const { return offsetY_; }
    int32_t movablePointX() const { return movablePointX_; }
    int32_t movablePointY() const { return movablePointY_; }
    kvui::Size parentFrame() const { return parentFrame_; }
    kvui::Point movedPoint() const;

    static constexpr kvui::Color kOrange{255, 128, 0, 255};
    static constexpr double kLineWidth = 6.0;

    // The drag's point, shared with the mouse-up's worker.
    struct Moved {
        std::atomic<double> x{0}, y{0};
    };

private:
    kvui::Point lastDragPoint_;
    kvui::Rect lastFrame_;
    std::shared_ptr<Moved> movedPoint_ = std::make_shared<Moved>();
    kvui::Point lastDispPoint_;
    kvui::Size parentFrame_;
    std::atomic<bool> isMouseMoving_{false};
    bool isEnableMove_ = true;
    int32_t rotateState_ = 0;
    int32_t movablePointX_ = 0, movablePointY_ = 0;
    NaviFrameMoveDelegate* naviMoveDelegate_ = nullptr;
    double offsetX_ = 0, offsetY_ = 0;
};

class SettingListValueLiveNav : public NSTableBaseCellView, public NaviFrameMoveDelegate {
public:
    explicit SettingListValueLiveNav(const kvui::Rect& frame);
    ~SettingListValueLiveNav() override;

    void initializeProperty(KVTBase* controller) override;
    void update(int64_t code) override;
    bool receivesLiveViewEvents() const override { return true; }
    void frameDidChange() override;
    void viewDidMoveToWindow() override;

    void notifyMoseEvent(int kind) override;
    void didChangeZoom();
    void setControlEnable(bool enable);
    void updateNaviFrame();
    void rotateNaviView();
    void updateZoomSlider();
    void redrawNaviView();

    // Not retained; may be none.
    void setNaviResizeDelegate(NaviResizeDelegate* d) { naviResizeDelegate_ = d; }
    NaviResizeDelegate* naviResizeDelegate() const { return naviResizeDelegate_; }
    // The navigator took this height: the delegate hears it.
    void navigatorDidResize(double height);

    NavigatorBaseView* liveNavBaseView() const { return base_; }
    kvui::ImageView* liveImageSubView() const { return image_; }
    NavigationFrameView* liveNavFrameView() const { return frameView_; }
    kvui::Slider* zoomSliderNav() const { return slider_; }
    KVTCtrlLiveviewNav* navController() const { return dynamic_cast<KVTCtrlLiveviewNav*>(kvtController()); }
    bool isMouseMovingNav() const { return isMouseMovingNav_.load(); }
    bool isDragging() const { return isDragging_.load(); }
    double currentNaviPainHeight() const { return currentNaviPainHeight_; }

    static constexpr double kUprightHeight = 256, kTurnedHeight = 330, kShift = 37;
    static constexpr double kBaseWidth = 296, kBaseHeight = 222, kTopMargin = 6, kSliderHeight = 22;

private:
    // The camera's image and live-view sizes, read on the calling thread; the rest on the main.
    void changeProp();
    bool gridWindowOpen() const;
    bool areaSettingOn() const;
    // The base view's upright frame for the pane's height now.
    kvui::Rect baseFrame() const;
    // Scrolling the list redraws the navigator: its clip view's bounds notice, that one only.
    void watchListClip();

    NavigatorBaseView* base_;
    kvui::ImageView* image_;
    NavigationFrameView* frameView_;
    kvui::Slider* slider_;
    NaviResizeDelegate* naviResizeDelegate_ = nullptr;
    bool isRotate_ = false, isInitProperty_ = false;
    std::atomic<bool> isDragging_{false};
    std::atomic<bool> isMouseMovingNav_{false};
    double currentNaviPainHeight_ = kUprightHeight;
    int64_t lastImageSize_ = -1, lastLiveViewImageSize_ = -1;  // main thread
    uint64_t enableRequests_ = 0;                               // main thread
    uint64_t framePlacements_ = 0;                              // main thread
    const kvui::View* watchedClip_ = nullptr;
    uint64_t clipToken_ = 0;
};
