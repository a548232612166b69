// The navigator's black ground and its draggable frame.
#include <algorithm>
#include <cmath>

#include "kvcamera/KVTLogCaught.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveviewui/NavigatorViews.h"
#include "kvplatform/dispatch.h"

using kvui::Point;
using kvui::Rect;
using kvui::Size;

void NavigatorBaseView::drawRect(kvui::DrawContext& ctx, const Rect& dirty) {
    ctx.fillRect(dirty, kvui::Color::rgb(0, 0, 0));
}

// Holds a frame of size f inside an area centred in a superview of size s. With s 200 by 150, an
// area of 180 by 120 and a frame of 60 by 40, x runs from 10 to 130 and y from 15 to 95.
Point KVTClampNavOrigin(Point o, Size f, Size s, Size area, bool squareZoomed, double offsetX, int32_t rangeX) {
    const double mx = (s.width - area.width) / 2, my = (s.height - area.height) / 2;
    double loX = mx, hiX = area.width - f.width + mx;
    if (squareZoomed) {
        // Here x is bound by the travel range around the centre instead of the area. The halving
        // is in whole numbers: a range of 9 gives 4 steps each way, so with an offset of 5 the x
        // above runs from 50 to 90.
        const double half = double(rangeX / 2) * offsetX;
        loX = (s.width - f.width) / 2 - half;
        hiX = (s.width - f.width) / 2 + half;
    }
    // When the frame is larger than the area the limits cross, and the nesting decides: x then
    // takes its lower limit, y its upper one.
    o.x = std::max(loX, std::min(o.x, hiX));
    const double loY = my, hiY = area.height - f.height + my;
    o.y = std::min(hiY, std::max(o.y, loY));
    return o;
}

NavigationFrameView::NavigationFrameView(const Rect& frame) : View(frame) { initialize(); }

void NavigationFrameView::initialize() {
    rotateState_ = 0;
    isEnableMove_ = true;
    isMouseMoving_ = false;
}

Point NavigationFrameView::movedPoint() const { return {movedPoint_->x.load(), movedPoint_->y.load()}; }

void NavigationFrameView::drawRect(kvui::DrawContext& ctx, const Rect&) {
    // The stroke's middle on the bounds' edge, as a layer's stroked bounds are.
    ctx.strokeRect(bounds(), kOrange, kLineWidth);
}

// Sets what a later drag is reckoned with: the area that bounds the frame, the length of one step
// and the number of steps. Without a controller only the area is set.
void NavigationFrameView::changeFrameSizeSubScreenSizeIsLive(Size frameSize, Size subSize, bool live) {
    const Size s = superview() ? superview()->frame().size : Size{};
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    Size area = subSize;
    if (live && lv) {
        double w = 0, h = 0;
        if (lv->GetLiveViewImageSize(&w, &h, s.width, s.height)) area = {w, h};
    }
    parentFrame_ = area;
    if (!lv) return;
    double a = 0, b = 0;
    // Without a valid AF area the focus point grid is spread over the whole area.
    if (!lv->GetValidateAFArea(&a, &b, area.width, area.height)) a = area.width, b = area.height;
    const int32_t columns = lv->GetFocusPointColumns(), rows = lv->GetFocusPointRows();
    offsetX_ = columns > 0 ? a / columns : 0;
    offsetY_ = rows > 0 ? b / rows : 0;
    CKVCamera* camera = CKVCamera::GetInstance();
    const bool pell1 = camera && camera->IsPell1();
    // This replaces the steps taken from the grid: a superview 200 wide gives 7 for both axes.
    if (live && !pell1) offsetX_ = offsetY_ = s.width * 0.035;
    auto count = [](double room, double step) -> int32_t {
        if (!(step > 0)) return 0;
        // The room on one side is rounded up to whole steps and then doubled, so the count is
        // even: a room of 120 with a step of 7 gives 2 * ceil(8.57) = 18. The bounds of 1e9 keep
        // the conversion to int32_t in range.
        const double n = 2 * std::ceil(room / 2 / step);
        return std::isfinite(n) ? int32_t(std::max(-1e9, std::min(1e9, n))) : 0;
    };
    movablePointX_ = count(area.width - frameSize.width, offsetX_);
    movablePointY_ = count(area.height - frameSize.height, offsetY_);
    if (live && !pell1) lv->GetMovableRange(&movablePointX_, &movablePointY_);
}

// Point and frame are kept for the whole drag. Each mouseDragged starts again from them, so the
// clamping of one event does not carry over into the next.
void NavigationFrameView::mouseDown(const kvui::Event& e) {
    lastDragPoint_ = e.locationInWindow;
    lastFrame_ = frame();
    movedPoint_->x = 0;
    movedPoint_->y = 0;
    if (KVTLiveviewController* lv = KVTLiveviewController::GetInstance())
        lastDispPoint_ = {double(lv->m_nHandToolPosX.load()), double(lv->m_nHandToolPosY.load())};
}

// Works on its input alone. The delta is the press point minus the present one, so the default
// case negates it to follow the pointer. A pointer 10 to the right gives a delta of (-10, 0) and
// moves the frame by (10, 0), or by (0, 10), (-10, 0) and (0, -10) for states 1, 2 and 3.
NavDragResult NavigationFrameView::dragMaths(const NavDragInput& in) {
    const Point d{in.delta.x, in.delta.y};
    Point move;
    switch (in.rotateState) {
    case 1: move = {d.y, -d.x}; break;
    case 2: move = {d.x, d.y}; break;
    case 3: move = {-d.y, d.x}; break;
    default: move = {-d.x, -d.y}; break;
    }
    const Size f = in.lastFrame.size;
    Point o{in.lastFrame.origin.x + move.x, in.lastFrame.origin.y + move.y};
    const bool squareZoomed = in.live && !in.pell1 && in.square && in.zoom >= 161;
    o = KVTClampNavOrigin(o, f, in.superSize, in.parentFrame, squareZoomed, in.offsetX, in.rangeX);
    NavDragResult r;
    r.origin = o;
    // The answer counts steps between the centres of frame and superview: a frame 60 wide at x 130
    // in a superview of 200 is 60 off centre, which at 7 a step is 8.57, rounded to 9.
    const double cx = o.x + f.width / 2 - in.superSize.width / 2, cy = o.y + f.height / 2 - in.superSize.height / 2;
    auto step = [](double v, double per) -> int32_t {
        if (!(per > 0)) return 0;
        const double q = std::round(v / per);
        return std::isfinite(q) ? int32_t(std::max(-1e9, std::min(1e9, q))) : 0;
    };
    r.px = step(cx, in.offsetX);
    r.py = step(cy, in.offsetY);
    const double mx = (in.superSize.width - in.parentFrame.width) / 2,
                 my = (in.superSize.height - in.parentFrame.height) / 2;
    if (!(in.live && in.cropOn && in.zoom > 130)) {
        // A frame against an edge reaches one step further.
        if (o.x == mx) r.px -= 1;
        else if (o.x == in.parentFrame.width - f.width + mx) r.px += 1;
        if (o.y == my) r.py -= 1;
        else if (o.y == in.parentFrame.height - f.height + my) r.py += 1;
    }
    if (in.live && !in.pell1 && !(in.square && in.zoom > 160)) {
        // The range is applied after the edge step and can take it back: a range of 18 turns 10
        // into 9 again. A range below 2 sets no bound.
        if (in.rangeX >= 2) r.px = std::max(-in.rangeX / 2, std::min(r.px, in.rangeX / 2));
        if (in.rangeY >= 2) r.py = std::max(-in.rangeY / 2, std::min(r.py, in.rangeY / 2));
    }
    return r;
}

void NavigationFrameView::mouseDragged(const kvui::Event& e) {
    if (!isEnableMove_) return;
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    CKVCamera* camera = CKVCamera::GetInstance();
    NavDragInput in;
    in.lastFrame = lastFrame_;
    in.delta = {lastDragPoint_.x - e.locationInWindow.x, lastDragPoint_.y - e.locationInWindow.y};
    in.rotateState = rotateState_;
    in.superSize = superview() ? superview()->frame().size : Size{};
    in.parentFrame = parentFrame_;
    in.offsetX = offsetX_;
    in.offsetY = offsetY_;
    if (lv) {
        lv->GetMovableRange(&in.rangeX, &in.rangeY);
        in.live = lv->IsLiveViewActive();
        float ax = 0, ay = 0;
        lv->GetLiveImageAspect(&ax, &ay);
        in.square = ax == 1.0f && ay == 1.0f;
        in.zoom = lv->m_nZoom.load();
    }
    in.pell1 = camera && camera->IsPell1();
    in.cropOn = camera && camera->IsCropModeOn();
    const NavDragResult r = dragMaths(in);
    setFrame({r.origin, lastFrame_.size});
    movedPoint_->x = r.px;
    movedPoint_->y = r.py;
    // The flag is up only during the delegate's call, and the moved point is written before it, so
    // the delegate can read the new steps.
    isMouseMoving_ = true;
    if (naviMoveDelegate_) naviMoveDelegate_->notifyMoseEvent(1);
    isMouseMoving_ = false;
}

void NavigationFrameView::mouseUp(const kvui::Event&) {
    if (!isEnableMove_) return;
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    if (!lv) return;
    // The move talks to the camera: on a worker that holds the controller and the point only.
    lv->AddRef();
    std::shared_ptr<Moved> moved = movedPoint_;
    // The reference and the shared point outlast the view if it goes first. Exceptions are caught
    // inside the worker so that it still clears the point and gives the reference back.
    kvp::globalQueue().async([lv, moved] {
        try {
            lv->SetHandToolPosition(int32_t(moved->x.load()), int32_t(moved->y.load()), false, true);
        } catch (...) {
            KVTLogCaught("NavigationFrameView::mouseUp");
        }
        moved->x = 0;
        moved->y = 0;
        lv->Release();
    });
}
