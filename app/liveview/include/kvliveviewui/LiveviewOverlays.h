#pragma once
// The overlay views over the live image: the focus-area grid and frame (also the custom
// white-balance measuring grid), the overlay picture, the guide lines and the camera's crop
// frame. The panel feeds them; they draw themselves. Camera work of the focus-area view runs in
// tasks that the view's teardown waits for; views change on the main thread only.
#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "kvcamera/KVCamera.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvui/animation.h"
#include "kvui/view.h"

class KVTCtrlAFArea;
class KVTCtrlGuidelineView;

// A small read-out of the calls a view received, "a;b;", for the panel's own tests.
class OverlayJournal {
public:
    void note(const std::string& call) {
        std::lock_guard<std::mutex> g(m_);
        journal_ += call + ";";
    }
    std::string take() {
        std::lock_guard<std::mutex> g(m_);
        return std::exchange(journal_, {});
    }

private:
    std::mutex m_;
    std::string journal_;
};

class AFAreaViewDelegate {
public:
    virtual ~AFAreaViewDelegate() = default;
    // The custom white-balance measurement's result, -1 when none was made; on a worker.
    virtual void delegateAFAreaViewSetCustomWBResult(int64_t result) = 0;
};

// ---- Focus area

class AFArea : public NSBaseView {
public:
    static constexpr int64_t kSingleAF = 0x8001, kZoneAF = 0x8002, kWideAF = 0x8003;

    explicit AFArea(const kvui::Rect& frame);
    ~AFArea() override;
    // Binds the one AF-area controller.
    void initialize();

    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    // Only while shown: the views above it answer no hit, so clicks and the wheel come here.
    void mouseDown(const kvui::Event& e) override;
    void scrollWheel(const kvui::Event& e) override;
    void mouseEntered(const kvui::Event& e) override;
    void mouseExited(const kvui::Event& e) override;
    void update(int64_t code) override;

    void setAFDivision(int32_t columns, int32_t rows);
    void setAFRect(const kvui::Rect& valid);
    void showFocusView(const kvui::Rect& valid);
    void dismissFocusView();
    bool isShowAFArea() const { return shown_.load(); }
    void setAFCurrentPosAndSize();
    // Reads the camera: runs on a worker and posts the redisplay.
    void setCWBCurrentPosAndSize();
    void setCWB(const kvui::Event& e);
    bool isCWB() const { return cwb_.load(); }
    void setIsCWB(bool on);
    // The panel passes the live-view controller's 1030 and 1031 on.
    void passUpdate(int64_t code);
    // An area-move key (0 up, 1 down, 2 left, 3 right); clears the shortcut registry's busy flag.
    void shortcutProcAreaMove(int32_t direction);

    AFAreaViewDelegate* delegate = nullptr;
    OverlayJournal journal;

    // The window closes: no task starts from now on, and none calls the delegate any more once
    // this returns (it waits for the running ones).
    void markGoing();
    bool isUpdating() const { return state_->updating.load(); }
    int32_t hoverIndex() const { return currenIndex; }
    int32_t columns() const { return horizontalDivNum; }
    int32_t rows() const { return verticalDiviNum; }
    // Tasks of this view running now.
    int tasksRunning() const;
    // The zone hover frame's factors of a focus size (width, height of the view width).
    static std::pair<float, float> zoneHoverFactors(int64_t focusSize);

private:
    struct State {
        std::atomic<bool> updating{false};
        std::atomic<bool> going{false};
        std::recursive_mutex viewLock;  // the view's lock: inputs copied under it
        std::mutex m;
        std::condition_variable cv;
        int tasks = 0;
    };
    KVTCtrlAFArea* ctrl() const;
    // A task on a background worker, counted; false once going.
    bool onWorker(std::function<void()> task);
    // The focus-area move: limit, store, write, the old area back when refused.
    void queueMove(_FOCUS_AREA area, bool fromShortcut);
    void redisplay();
    void drawGrid(kvui::DrawContext& ctx, bool cross);
    // The phase-detection extents the grid is drawn with, read with the grid (never in a paint).
    void keepPhaseAreas();
    void rebuildTracking(const kvui::Rect& valid);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::atomic<bool> shown_{false}, cwb_{false};
    int32_t horizontalDivNum = 0, verticalDiviNum = 0, currenIndex = -1;
    bool isDrawing = false;
    int64_t crossH_ = 0, crossV_ = 0, squareH_ = 0, squareV_ = 0;
    // The cell the zone hover frame is centred on, found when the pointer entered (-1 none).
    int32_t hoverCentre_ = -1;
    kvui::Rect validRect_;
    std::vector<std::shared_ptr<kvui::TrackingArea>> tracking_;
};

// ---- Overlay picture

class OverlayImageMoveDelegate {
public:
    virtual ~OverlayImageMoveDelegate() = default;
    virtual void moveVertical(int32_t offset) = 0;
    virtual void moveHorizontal(int32_t offset) = 0;
};

class OverlayImageView : public kvui::ImageView {
public:
    explicit OverlayImageView(const kvui::Rect& frame);
    void setOverlayVisibility(bool on);
    void changeAlphaVal(int32_t percent);
    void changeScaleVal(int32_t percent);
    void changeZoomVal(int32_t unused);
    void changeVertivalVal(int32_t offset);
    void changeHorizontalVal(int32_t offset);
    void changeRotateVal(int32_t degrees);
    // From any thread: moves itself to the main thread.
    void setViewAngleRatio(double r);
    void setAdjustInBlackBeltRatio(double r);

    OverlayImageMoveDelegate* overlayMoveDelegate = nullptr;
    double scaleValue() const { return scaleValue_; }
    double currentAngle() const { return currentAngle_; }
    double viewAngleRatio() const { return viewAngleRatio_; }
    double inBlackBeltRatio() const { return inBlackBeltRatio_; }
    int64_t zoomValue() const { return zoomValue_; }
    OverlayJournal journal;
    // The crop mode's zoom table: the value used for a zoom step (unlisted steps unchanged).
    static double cropModeZoom(double zoom);

private:
    void resizeBy(double ratio);
    void rotateBy(double degrees);
    double currentAngle_ = 0;
    int64_t zoomValue_ = 100;
    double viewAngleRatio_ = 1.0, inBlackBeltRatio_ = 1.0, scaleValue_ = 100.0;
};

// ---- Guide lines and crop frame

class GuidelineView : public NSBaseView {
public:
    static constexpr double kLineWidth = 1.5;
    explicit GuidelineView(const kvui::Rect& frame);
    ~GuidelineView() override;
    void initialize();
    // Answers no hit: the panel passes the pointer on while the guides show.
    kvui::View* hitTest(kvui::Point) override { return nullptr; }
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;

    // From any thread; the redisplay is posted.
    void setGuidelineRect(const kvui::Rect& r);
    void setDefaultMoveGuideline();
    void changeGuidelineForValidateImageRect() { setNeedsDisplay(); }
    void setRotate(double degrees) { m_Rotate = degrees; }
    double rotate() const { return m_Rotate; }
    void setGuideLineColor(int64_t rgb);
    kvui::Color guideLineColor() const { return m_GuideLineColor; }
    int64_t getSelectedGuideline() const;
    bool isOnGuideLine() const { return m_isONGuideLine.load(); }
    void guidelineMouseDown(const kvui::Event& e);
    void guidelineMouseDragged(const kvui::Event& e);
    void guidelineMouseMoved(const kvui::Event& e);
    void guidelineMouseExited(const kvui::Event& e);
    const std::shared_ptr<kvui::Cursor>& shownCursor() const { return cursor_; }
    KVTCtrlGuidelineView* controller() const;
    OverlayJournal journal;

private:
    void setCursor(std::shared_ptr<kvui::Cursor> c);
    double m_Rotate = 0;
    kvui::Color m_GuideLineColor = kvui::Color::rgb(255, 255, 0);
    std::atomic<bool> m_isONGuideLine{false};
    std::shared_ptr<kvui::Cursor> cursor_;
};

class CropAreaFrameView : public kvui::View {
public:
    explicit CropAreaFrameView(const kvui::Rect& frame);
    kvui::View* hitTest(kvui::Point) override { return nullptr; }
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    // The record last read off the main thread ("CropAreaFrameInfo"); none: nothing drawn.
    void setFrameInfo(std::optional<_CROP_AREA_FRAME_INFO> info);
    // Reads the record from the camera (a camera read: never on the main thread).
    static std::optional<_CROP_AREA_FRAME_INFO> readFrameInfo();
    // The rectangle stroked for a record in a view of that width over a live image W x H;
    // none when a field is -1.
    static std::optional<kvui::Rect> frameRect(const _CROP_AREA_FRAME_INFO& info, double viewWidth, double W, double H);

private:
    std::optional<_CROP_AREA_FRAME_INFO> info_;
};

// The overlay picture's container: the picture, however large or turned, stays inside the live
// area instead of spilling over the window's controls.
class OverlayContainerView : public kvui::View {
public:
    using kvui::View::View;

protected:
    bool clipsSubviews() const override { return true; }
};

// A container that answers no hit, its children included: the pointer reaches what lies under.
class PassThroughView : public kvui::View {
public:
    using kvui::View::View;
    kvui::View* hitTest(kvui::Point) override { return nullptr; }
};
