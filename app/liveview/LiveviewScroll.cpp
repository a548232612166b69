// The live-view panel's scrolling: the hand-tool position's range in steps, the visible part of
// the scroll view moved by steps, the scrollers, the end of a scroll, the wheel and the
// trackpad, the area-move keys, and the picture's rectangle in the image view. Inputs become
// whole steps in image axes; the rotation picks which screen direction moves which axis.
#include <algorithm>
#include <climits>

#include "LiveviewDisplayParts.h"
#include "kvplatform/notify.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui/scroll.h"

using namespace liveviewdisplay;
using kvui::Size;

namespace {
// A trackpad delta has to be larger than this to count as a step.
constexpr double kPreciseThreshold = 5.0;
// A trackpad drag ends this long after its last event.
constexpr double kPreciseScrollSeconds = 0.1;

// Cuts toward zero, so -2.7 gives -2. NaN and infinity give 0, which covers divisions by a step
// length of zero, and the clamp is needed because casting a double outside the int32 range is
// undefined.
int32_t to32(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

// The visible part's shift for a change of the position, by rotation.
Point screenSteps(int32_t rot, double dx, double dy) {
    // Turns a change in image axes into screen directions. At rotation 1 a change of one step in
    // x, (1, 0), becomes (0, -1), so the visible part moves along the screen's vertical.
    switch (rot) {
    case 1: return {dy, -dx};
    case 2: return {-dx, -dy};
    case 3: return {-dy, dx};
    default: return {dx, dy};
    }
}

bool navigatorLive(KVTLiveviewController* c) {
    if (!c) return false;
    KVTCtrlLiveview::Ref r = c->GetLink(KVTCtrlLiveview::kNavigator);
    auto* n = c->Linked<KVTCtrlLiveviewNav>(r);
    return n && n->IsLiveMode();
}
}  // namespace

// ---- Range and the visible part

int32_t Liveview::getMovablePointX() {
    // Counts the steps across the whole range. Half the range is rounded up first, so both sides
    // of the middle get the same number: a width of 210 with steps of 20 gives 5.25, then 6, so 12
    // in all.
    const double q = std::ceil((_movableWidth / 2) / _offsetX);
    int32_t n = to32(2 * q);
    KVTLiveviewController* c = lvc();
    CKVCamera* cam = camera();
    if (c && !(cam && cam->IsPell1()) && c->IsLiveViewActive()) {
        // In live view the controller may replace the reckoned range, and the number of
        // focus-point columns caps it. y only fills the second argument.
        int32_t x = n, y = 0;
        c->GetMovableRange(&x, &y);
        n = std::min(x, c->GetFocusPointColumns());
    }
    return n;
}

int32_t Liveview::getMovablePointY() {
    // The same count along the height, capped by the focus-point rows in live view.
    const double q = std::ceil((_movableHeight / 2) / _offsetY);
    int32_t n = to32(2 * q);
    KVTLiveviewController* c = lvc();
    CKVCamera* cam = camera();
    if (c && !(cam && cam->IsPell1()) && c->IsLiveViewActive()) {
        int32_t x = 0, y = n;
        c->GetMovableRange(&x, &y);
        n = std::min(y, c->GetFocusPointRows());
    }
    return n;
}

void Liveview::scrollLiveviewDiffXDiffY(Point steps, int32_t fx, int32_t fy) {
    KVTLiveviewController* c = lvc();
    const int32_t rot = c ? c->GetRotation() : 0;
    // steps are in screen directions but the step lengths belong to the image's axes, so a quarter
    // turn swaps the lengths.
    double ux = _offsetX, uy = _offsetY;
    if (rot == 1 || rot == 3) std::swap(ux, uy);
    kvui::ClipView* clip = liveScrollView_->contentView();
    const Rect r = clip->documentVisibleRect();
    // fx and fy serve only as switches: zero keeps that axis where it is, and the distance comes
    // from steps. Two steps of length 8 move the origin by 16.
    const Point o{fx != 0 ? r.origin.x + steps.x * ux : r.origin.x, fy != 0 ? r.origin.y + steps.y * uy : r.origin.y};
    clip->setBoundsOrigin(o);
    // Setting the clip view's origin does not move the scrollers by itself; this call brings them
    // into line.
    liveScrollView_->reflectScrolledClipView(clip);
}

void Liveview::reflectScroller(Point p, double dx, double dy) {
    KVTLiveviewController* c = lvc();
    // The point is turned as in screenSteps. dx and dy change places in the quarter turns, and
    // since only their being zero matters, their signs have no effect.
    switch (c ? c->GetRotation() : 0) {
    case 1: scrollLiveviewDiffXDiffY({p.y, -p.x}, to32(-dy), to32(dx)); break;
    case 2: scrollLiveviewDiffXDiffY({-p.x, -p.y}, to32(dx), to32(dy)); break;
    case 3: scrollLiveviewDiffXDiffY({-p.y, p.x}, to32(dy), to32(dx)); break;
    default: scrollLiveviewDiffXDiffY(p, to32(dx), to32(dy)); break;
    }
}

// ---- Scrollers

void Liveview::wireScrolling() {
    // The actions and the observers below capture this, so unwireScrolling has to run before the
    // panel goes.
    for (LiveviewScroller* s : {vScroller_, hScroller_})
        if (s) s->setAction([this](kvui::Scroller* sender) { onScroller(sender); });
    auto& nc = kvp::NotificationCenter::defaultCenter();
    scrollStartToken_ = nc.addObserver(kvui::ScrollView::kWillStartLiveScrollNotification, liveScrollView_, nullptr,
                                       [this](const kvp::Notification&) { notifyScrollStart(); });
    scrollEndToken_ = nc.addObserver(kvui::ScrollView::kDidEndLiveScrollNotification, liveScrollView_, nullptr,
                                     [this](const kvp::Notification&) { notifyScrollEnd(); });
    liveBaseView_->wheelTarget = liveScrollView_;
}

void Liveview::unwireScrolling() {
    auto& nc = kvp::NotificationCenter::defaultCenter();
    if (scrollStartToken_) nc.removeObserverAndWait(scrollStartToken_);
    if (scrollEndToken_) nc.removeObserverAndWait(scrollEndToken_);
    // The tokens are zeroed so that a second call finds nothing to remove.
    scrollStartToken_ = scrollEndToken_ = 0;
    // Starting, moving and ending a trackpad drag all replace this timer under the same lock.
    std::lock_guard<std::mutex> g(lockForPreviewPreciseScroll);
    if (timerPreviewPreciseScroll) timerPreviewPreciseScroll->invalidate();
    timerPreviewPreciseScroll.reset();
}

void Liveview::onScroller(kvui::Scroller* sender) {
    // While this is set, wheel events are dropped and the end of a scroll does not send the
    // position to the controller.
    isOnScroller = true;
    KVTLiveviewController* c = lvc();
    const int32_t rot = c ? c->GetRotation() : 0;
    scrollEventFunc(sender, rot == 1 || rot == 2 || rot == 3 ? rot : 0);
    for (LiveviewScroller* s : {vScroller_, hScroller_})
        if (s) s->setNeedsDisplay();
    isOnScroller = false;
}

void Liveview::scrollEventFunc(kvui::Scroller* sender, int32_t rot) {
    KVTLiveviewController* c = lvc();
    if (!c || !sender) return;
    const int part = sender->hitPart();
    if (part == kvui::NoPart) return;
    // Positions count from the middle, so a range of 12 steps runs from -6 to 6.
    const int32_t hx = to32(getMovablePointX() * 0.5), hy = to32(getMovablePointY() * 0.5);
    const Point old = currentPos();
    // A sender that is neither of the panel's own scrollers is judged by its orientation.
    const bool horizontal = sender == hScroller_ || (sender != vScroller_ && !sender->isVertical());
    // Rotations 0 and 2 keep the axes; 1 and 3 swap them.
    const bool xAxis = (rot == 0 || rot == 2) ? horizontal : !horizontal;
    // Which way page forward moves the axis, and the knob's sign.
    int sign;
    // Unturned, paging forward raises x on the horizontal scroller and lowers y on the vertical
    // one. In the quarter turns both scrollers share one sign.
    switch (rot) {
    case 1: sign = 1; break;
    case 2: sign = horizontal ? -1 : 1; break;
    case 3: sign = -1; break;
    default: sign = horizontal ? 1 : -1; break;
    }
    const int32_t h = xAxis ? hx : hy;
    double coordinate = xAxis ? old.x : old.y;
    if (part == kvui::DecrementPage || part == kvui::IncrementPage) {
        // The navigator's live mode moves one step a click; otherwise a page is a twentieth of the
        // set columns or rows, so 5 for 100.
        const int32_t step = navigatorLive(c)
                                 ? 1
                                 : to32(0.05 * (xAxis ? c->GetFocusPointColumnsSet() : c->GetFocusPointRowsSet()));
        const int d = part == kvui::IncrementPage ? sign : -sign;
        if (d > 0 && coordinate < h)
            coordinate = std::min<double>(coordinate + step, h);
        else if (d < 0 && coordinate > -h)
            coordinate = std::max<double>(coordinate - step, -h);
    } else if (part == kvui::Knob) {
        // unit is the share of the knob's travel that one step takes. With a step of 10 and a
        // range of 160 it is 0.0625 and h is 8: a knob at 0.8 gives 12.8 - 8 = 4.8, cut to step 4,
        // and the knob snaps to (4 + 8) * 0.0625 = 0.75.
        const double unit = xAxis ? _offsetX / _movableWidth : _offsetY / _movableHeight;
        const int32_t k = knobStep(sender->floatValue(), unit, h);
        // The knob snaps to the step it stands for (k counts from the range's middle).
        if (std::isfinite(unit)) sender->setFloatValue((k + h) * unit);
        sender->setNeedsDisplay();
        const double now = sign * k;
        // The knob is still within the same step, so there is nothing to scroll.
        if (now == coordinate) return;
        coordinate = now;
    }
    Point moved = old;
    (xAxis ? moved.x : moved.y) = coordinate;
    {
        // The worker started by a wheel event writes the position too, so the pair is replaced
        // under the lock.
        std::lock_guard<std::mutex> g(posLock_);
        _currentPos = moved;
    }
    // The view moves by the difference from the old position, not to an absolute place, so it has
    // to have been in step with the old position.
    const Point d = screenSteps(rot, moved.x - old.x, moved.y - old.y);
    scrollLiveviewDiffXDiffY(d, to32(d.x), to32(d.y));
}

// Steps from the middle of the range, cut toward zero. A unit of zero or NaN gives step 0 through
// to32.
int32_t Liveview::knobStep(double value, double unit, int32_t half) { return to32(value / unit - half); }

// ---- The end of a scroll

void Liveview::notifyScrollStart() { _movedPoint = {0, 0}; }

void Liveview::notifyScrollEnd() {
    KVTLiveviewController* c = lvc();
    if (!c || c->IsFocusAreaSetting()) return;
    // The scrollers stay disabled until the worker has handed the position over and the posted
    // block has run.
    scrollersEnabled(false);
    _movedPoint = {0, 0};
    onWorker([this] {
        KVTLiveviewController* l = lvc();
        // If a scroller or wheel action is under way by now, the position is not sent.
        if (l && !isOnScroller.load()) {
            const Point p = currentPos();
            l->SetHandToolPosition(to32(p.x), to32(p.y), true, true);
        }
        // Given back also after a wheel met: a disabled scroller could not end a scroll again.
        post([this] {
            scrollersEnabled(true);
            updateGuideline(true);
            updateOverlayPos();
        });
    });
}

// ---- Wheel and trackpad

bool Liveview::isPreciseScroll(const kvui::Event& e) { return e.hasPreciseScrollingDeltas && !navigatorLive(lvc()); }

// A plain wheel passes whatever its delta; a trackpad delta of 5 does not pass and 5.5 does.
bool Liveview::isOverThresholdDelta(const kvui::Event& e, double delta) {
    return std::fabs(delta) > kPreciseThreshold || !e.hasPreciseScrollingDeltas;
}

void Liveview::notifyScrollWheel(const kvui::Event& event, kvui::View* from) {
    // Events that arrive while a step is still being carried out are dropped, not queued.
    if (isOnScroller.load()) return;
    KVTLiveviewController* c = lvc();
    if (!c) return;
    CKVCamera* cam = camera();
    if (c->IsLiveViewActive() && !(cam && cam->IsEnableLiveViewScroll())) return;
    // With the navigator not live, a trackpad drags the preview picture: the first event starts
    // the drag, later ones move it, and the timer ends it.
    if (!navigatorLive(c) && isPreciseScroll(event)) {
        if (_isPreviewHandtoolDragging.load())
            movePreviewPreciseScroll(event);
        else
            startPreviewPreciseScroll(event);
        return;
    }
    // Tested before the flag goes up, so a panel that is closing does not leave it set.
    if (isGoing()) return;
    isOnScroller = true;
    const int32_t maxX = getMovablePointX() / 2, minX = -maxX, maxY = getMovablePointY() / 2, minY = -maxY;
    const Point was = currentPos();
    const int32_t rot = c->GetRotation();
    // The limits, the start position and the rotation are captured by value, so a change made
    // meanwhile does not reach this event.
    onWorker([this, event, maxX, minX, maxY, minY, was, rot] {
        KVTLiveviewController* l = lvc();
        if (!l) return;
        // Asked again because the navigator's mode may have changed since the event came in. While
        // it is live, a trackpad event is not precise and takes the step path below.
        const bool precise = isPreciseScroll(event);
        // One step along an axis toward dir, while the position is inside the limits.
        auto step = [&](bool xAxis, int dir) {
            const Point p = currentPos();
            const double v = xAxis ? p.x : p.y;
            const int32_t hi = xAxis ? maxX : maxY, lo = xAxis ? minX : minY;
            // At the limit the step is dropped before the controller hears of it: with maxX = 6, a
            // position of 6 takes no further step up.
            if (dir > 0 ? !(v < hi) : !(v > lo)) return;
            if (xAxis)
                dir > 0 ? l->StepHandXPlus(true) : l->StepHandXMinus(true);
            else
                dir > 0 ? l->StepHandYPlus(true) : l->StepHandYMinus(true);
            // The panel's position moves by the same single step as the controller's, which keeps
            // the two together.
            std::lock_guard<std::mutex> g(posLock_);
            (xAxis ? _currentPos.x : _currentPos.y) += dir;
        };
        // The axis and the step of a negative delta, by rotation; a positive one steps back.
        const bool xFromDX = rot == 0 || rot == 2;
        // Unturned, a negative horizontal delta raises x and a negative vertical one lowers y.
        const int signDX = rot == 0 || rot == 1 ? 1 : -1;
        const int signDY = rot == 1 || rot == 2 ? 1 : -1;
        if (!precise) {
            const double dX = event.scrollingDeltaX, dY = event.scrollingDeltaY;
            // However large the delta, one event moves each axis by one step at most.
            if (dX != 0 && isOverThresholdDelta(event, dX)) step(xFromDX, dX < 0 ? signDX : -signDX);
            if (dY != 0 && isOverThresholdDelta(event, dY)) step(!xFromDX, dY < 0 ? signDY : -signDY);
        } else {
            const Point p = currentPos();
            const bool any = p.x < maxX || p.x > minX || p.y < maxY || p.y > minY;
            if (any) preciseScroll(event, rot, maxX, minX, maxY, minY);
        }
        post([this, was, precise, rot] {
            const Point now = currentPos();
            // Both axes' steps are scrolled in one go, measured from the position at the time of
            // the event.
            const Point d = screenSteps(rot, now.x - was.x, now.y - was.y);
            scrollLiveviewDiffXDiffY(d, to32(d.x), to32(d.y));
            if (!precise) {
                updateGuideline(true);
                updateOverlayPos();
            }
            // Cleared last, so new wheel events are taken only after the view has caught up.
            isOnScroller = false;
        });
    });
}

void Liveview::preciseScroll(const kvui::Event& e, int32_t rot, int32_t maxX, int32_t minX, int32_t maxY,
                             int32_t minY) {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    const double dX = e.scrollingDeltaX, dY = e.scrollingDeltaY;
    double ddx, ddy;
    // Here the deltas themselves are turned into image axes and applied in full, not as single
    // steps.
    switch (rot) {
    case 1: ddx = -dY, ddy = -dX; break;
    case 2: ddx = dX, ddy = -dY; break;
    case 3: ddx = dY, ddy = dX; break;
    default: ddx = -dX, ddy = dY; break;
    }
    int32_t rx = 0, ry = 0;
    c->GetMovableRange(&rx, &ry);
    // The controller's position is clamped to half its own range either way and loses its
    // fraction.
    const int32_t px = std::clamp(to32(c->m_nZoomPosX.load() + ddx), -(rx / 2), rx / 2);
    const int32_t py = std::clamp(to32(c->m_nZoomPosY.load() + ddy), -(ry / 2), ry / 2);
    c->SetHandToolPosition(px, py, true, false);
    std::lock_guard<std::mutex> g(posLock_);
    // The panel's position takes the same delta but keeps the fraction and has its own limits, so
    // the two are clamped separately.
    _currentPos.x = std::clamp<double>(_currentPos.x + ddx, minX, maxX);
    _currentPos.y = std::clamp<double>(_currentPos.y + ddy, minY, maxY);
}

void Liveview::startPreviewPreciseScroll(const kvui::Event& e) {
    // A true result means the drag may not start, so nothing has been set yet.
    if (hideViewsForPreviewDrag(e)) return;
    KVTLiveviewController* c = lvc();
    // From here on notifyScrollWheel sends trackpad events to movePreviewPreciseScroll.
    _isPreviewHandtoolDragging = true;
    lastDragPoint = startDragPoint = convertPointFromView(e.locationInWindow, nullptr);
    previewHandToolView_->setHidden(false);
    if (c) c->NotifyShootingStart();
    std::weak_ptr<void> alive = lifetimeToken();
    std::lock_guard<std::mutex> g(lockForPreviewPreciseScroll);
    if (timerPreviewPreciseScroll) timerPreviewPreciseScroll->invalidate();
    // A trackpad drag has no mouse-up, so a pause of 0.1 s stands for it. The token keeps a late
    // timer from calling into a panel that has gone.
    timerPreviewPreciseScroll = kvui::Timer::scheduledTimerWithTimeIntervalBlock(
        kPreciseScrollSeconds, [this, alive](kvui::Timer&) {
            if (!alive.expired()) endPreviewPreciseScroll();
        });
}

void Liveview::movePreviewPreciseScroll(const kvui::Event& e) {
    {
        std::weak_ptr<void> alive = lifetimeToken();
        std::lock_guard<std::mutex> g(lockForPreviewPreciseScroll);
        // Each event puts the end off again: with events at 0, 0.05 and 0.12 s the drag ends at
        // about 0.22 s.
        if (timerPreviewPreciseScroll) timerPreviewPreciseScroll->invalidate();
        timerPreviewPreciseScroll = kvui::Timer::scheduledTimerWithTimeIntervalBlock(
            kPreciseScrollSeconds, [this, alive](kvui::Timer&) {
                if (!alive.expired()) endPreviewPreciseScroll();
            });
    }
    KVTLiveviewController* c = lvc();
    const int32_t rot = c ? c->GetRotation() : 0;
    const double dX = e.scrollingDeltaX, dY = e.scrollingDeltaY;
    // dY is taken away while dX is added, because the vertical delta runs against the view's y
    // axis.
    const Point np{lastDragPoint.x + dX, lastDragPoint.y - dY};
    double mx, my;
    switch (rot) {
    case 1: mx = dY, my = -dX; break;
    case 2: mx = -dX, my = -dY; break;
    case 3: mx = -dY, my = dX; break;
    default: mx = dX, my = dY; break;
    }
    const bool turned = rot == 1 || rot == 3;
    // A refused move keeps the coordinate of lastDragPoint it came from.
    const bool keepX = !previewHandToolView_->canMoveX(mx), keepY = !previewHandToolView_->canMoveY(my);
    Point next = np;
    // In a quarter turn the image's x movement comes from dY, so a refused x holds back the
    // point's y. Without this the point would run on while the picture stands at its limit.
    if (keepX) (turned ? next.y : next.x) = turned ? lastDragPoint.y : lastDragPoint.x;
    if (keepY) (turned ? next.x : next.y) = turned ? lastDragPoint.x : lastDragPoint.y;
    lastDragPoint = next;
    previewHandToolView_->moveXY(mx, my);
}

void Liveview::endPreviewPreciseScroll() {
    post([this] {
        // The flag is tested again because the drag may have ended before this block runs. The
        // mouse-up handling comes before the lock is taken, so it does not run while the lock is
        // held.
        if (_isPreviewHandtoolDragging.load()) mouseUpPreviewHandTool(kvui::Event());
        std::lock_guard<std::mutex> g(lockForPreviewPreciseScroll);
        timerPreviewPreciseScroll.reset();
    });
}

// ---- Area-move keys

void Liveview::shortcutProcAreaMove(int32_t direction) {
    // A visible focus area takes the arrow keys for itself, and the busy state is then left to its
    // view.
    if (afAreaView_->isShowAFArea()) {
        afAreaView_->shortcutProcAreaMove(direction);
        return;
    }
    const bool enabled = vScroller_ && hScroller_ && vScroller_->isEnabled() && hScroller_->isEnabled();
    if (!enabled || isGoing()) {
        // The busy mark has to be cleared here too, since a dropped key would otherwise leave the
        // key manager waiting.
        CShortcutKeyManager::GetInstance().SetBusy(false);
        return;
    }
    onWorker([this, direction] {
        if (KVTLiveviewController* c = lvc()) c->MoveHandToolByDirection(direction);
        // Cleared after the move and also when there is no controller.
        CShortcutKeyManager::GetInstance().SetBusy(false);
    });
}

// ---- The picture's rectangle

Rect Liveview::getValidateImageArea() {
    const Size i = liveImageView_->image().size();
    const Rect b = liveImageView_->bounds();
    // The picture is fitted and centred in the view: 4000x3000 in 800x800 has a scale of 0.2 and
    // gives 800x600 at (0, 100). An empty picture or view has no usable scale, and the whole
    // bounds are returned.
    const double s = std::min(b.size.width / i.width, b.size.height / i.height);
    if (!std::isnormal(s)) return b;
    return Rect((b.size.width - i.width * s) / 2, (b.size.height - i.height * s) / 2, i.width * s, i.height * s);
}
