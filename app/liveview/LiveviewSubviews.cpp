// The live-view panel's small views: the scroll view and scrollers that hand scroll events to
// the panel, the base view that turns a pinch into one zoom request, the live image view with
// the picture's geometry.
#include <cmath>

#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveviewui/Liveview.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui/application.h"

using kvui::Rect;

// ---- Scroll view and scrollers

void LiveviewScrollView::scrollWheel(const kvui::Event& e) {
    // A view without scrollers has nothing to scroll, so the event ends here: neither the delegate
    // nor the base class gets it.
    if (!hasHorizontalScroller() && !hasVerticalScroller()) return;
    if (delegate) delegate->notifyScrollWheel(e, this);
}

void LiveviewScroller::scrollWheel(const kvui::Event& e) {
    if (delegate) delegate->notifyScrollWheel(e, this);
}

// ---- Base view

LiveBaseView::LiveBaseView(const Rect& frame) : kvui::View(frame) {
    setWantsLayer(true);
    setLayerBackgroundColor(kvui::Color{0, 0, 0, 0});
    setAcceptsTouchEvents(true);
}

void LiveBaseView::scrollWheel(const kvui::Event& e) {
    if (wheelTarget)
        wheelTarget->scrollWheel(e);
    else
        kvui::View::scrollWheel(e);
}

kvui::View* LiveBaseView::hitTest(kvui::Point pointInSuperview) {
    // Turned a quarter, the picture is narrower than the base view and the scroll view's
    // vertical scroller lies under it: a press on a shown scroller goes to the scroller.
    if (auto* sv = dynamic_cast<kvui::ScrollView*>(wheelTarget); sv && superview()) {
        for (kvui::Scroller* s : {sv->verticalScroller(), sv->horizontalScroller()}) {
            if (!s || s->isHiddenOrHasHiddenAncestor()) continue;
            // The point is given in the superview's coordinates, so it is converted from there
            // into the scroller's own before the bounds are tested. Null declines the press for
            // this view.
            if (s->bounds().contains(s->convertPointFromView(pointInSuperview, superview()))) return nullptr;
        }
    }
    return kvui::View::hitTest(pointInSuperview);
}

void LiveBaseView::magnifyWithEvent(const kvui::Event& e) {
    // The latest value replaces the one before it, nothing is summed. Nothing is sent from here
    // either: the touch handlers pass on the last value kept when the pinch ends.
    if (!isMagnifying.load() && _isTwoFingers) _magnify = e.magnification;
}

// A pinch begins when exactly two touches are down and ends at the next count seen that is not
// two, either here, as when a third finger lands, or in touchesEndedWithEvent. The zoom value and
// its limits are read once, at the beginning.
void LiveBaseView::touchesBeganWithEvent(const kvui::Event& e) {
    const size_t count = e.touchesMatchingPhase(kvui::TouchPhaseTouching).size();
    if (count == 2) {
        // A second event with two touches must not start the pinch again, or the magnification
        // kept so far would go back to 0.
        if (_isTwoFingers) return;
        _isTwoFingers = true;
        _magnify = 0;
        if (delegate) {
            _curZoomValue = delegate->getCurrentZoomValue();
            _minZoomValue = delegate->getMinZoomValue();
            _maxZoomValue = delegate->getMaxZoomValue();
        }
        return;
    }
    if (_isTwoFingers) {
        // The flag is lowered before the delegate is called, so the touches that end afterwards
        // find no pinch open and send no second request.
        _isTwoFingers = false;
        if (delegate) delegate->magnifyFromTouch(_magnify);
    }
}

void LiveBaseView::touchesEndedWithEvent(const kvui::Event& e) {
    const size_t count = e.touchesMatchingPhase(kvui::TouchPhaseTouching).size();
    if (count != 2 && _isTwoFingers) {
        _isTwoFingers = false;
        if (delegate) delegate->magnifyFromTouch(_magnify);
        _magnify = 0;
    }
}

// ---- Live image view

namespace {
constexpr uint64_t kTrackingOptions = kvui::TrackingMouseEnteredAndExited | kvui::TrackingMouseMoved |
                                      kvui::TrackingActiveInActiveApp | kvui::TrackingInVisibleRect;
constexpr double kAFFrameSeconds = 1.0;
}  // namespace

LiveviewImageView::LiveviewImageView(const Rect& frame) : kvui::ImageView(frame) {
    // Fitted both ways, as its picture geometry reckons.
    setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
    setImage(kvui::Image::imageNamed("InitliveViewImage"));
    cursorSpoit = std::make_shared<kvui::Cursor>(kvui::Image::imageNamed("spoit"), kvui::Point{8, 8});
}

LiveviewImageView::~LiveviewImageView() {
    // The timer's block holds this view by a plain pointer, so the timer is stopped here in
    // addition to the token that the block checks.
    if (afTimer_) afTimer_->invalidate();
    if (tracking_) removeTrackingArea(tracking_);
}

void LiveviewImageView::frameDidChange() {
    if (changeFrameDelegate) changeFrameDelegate->viewFrameDidChange();
    setMouseTrackingArea();
}

bool LiveviewImageView::strokesAFFrame() const {
    KVTLiveviewController* c = KVTLiveviewController::GetInstance();
    // Asked while painting: the controller's kept AF mode, not the camera's.
    return isDrawAFRect && !(c && c->IsKeptSavedAFMode(KVTLiveviewController::kWideTrackingAF));
}

void LiveviewImageView::drawRect(kvui::DrawContext& ctx, const Rect& dirty) {
    kvui::ImageView::drawRect(ctx, dirty);
    const Rect v = keptValidateAFRect();
    // An empty rectangle means that the area cannot be worked out now, so it neither replaces the
    // last one nor notifies. The new area is stored before the call, so a repaint with the same
    // area does not notify again.
    if (!(v == Rect()) && !(v == currentAFAreaRect)) {
        currentAFAreaRect = v;
        if (delegate) delegate->notifyResizeLiveView();
    }
    if (!isDrawAFRect) return;
    if (strokesAFFrame()) {
        const KVTViewRect r = KVTLiveviewController::GetInstance()->GetAFFrameRect();
        ctx.strokeRect(Rect(r.x, r.y, r.width, r.height), kvui::Color::rgb(0, 255, 0), 2.0);
    }
    // The age is tested after the stroke, so the paint that finds the frame too old may still show
    // it.
    if (kvui::Clock::main().now() - lastTime > kAFFrameSeconds) resetAFRect();
}

void LiveviewImageView::drawAFRect() {
    isDrawAFRect = true;
    lastTime = kvui::Clock::main().now();
    setNeedsDisplay();
    // The redraw that takes the frame away: one timer, moved on by every later click.
    if (afTimer_) afTimer_->invalidate();
    std::weak_ptr<void> alive = lifetimeToken();
    // The extra 0.01 s is needed because the age must be greater than kAFFrameSeconds: a timer
    // firing at exactly 1.0 s would leave the frame standing. The token is checked before any
    // member is touched, as the block may run when the view is gone.
    afTimer_ = kvui::Timer::scheduledTimerWithTimeIntervalBlock(kAFFrameSeconds + 0.01, [this, alive](kvui::Timer&) {
        if (alive.expired()) return;
        if (kvui::Clock::main().now() - lastTime > kAFFrameSeconds) resetAFRect();
        setNeedsDisplay();
    });
}

float LiveviewImageView::imageScale() const {
    const kvui::Size p = image().size();
    // The smaller ratio lets the whole picture fit: a 1000 by 500 picture in bounds of 500 by 401
    // gives min(0.5, 0.802) = 0.5.
    return float(std::min(bounds().size.width / p.width, bounds().size.height / p.height));
}

Rect LiveviewImageView::imageRectInImageView() const {
    const float s = imageScale();
    // A picture without any size gives an infinite or NaN scale, and empty bounds give 0. None of
    // these is a normal number, so the answer is an empty rectangle.
    if (!std::isnormal(s)) return Rect();
    const kvui::Size p = image().size();
    // Size and origin are rounded to whole units. With the scale of 0.5 from above the picture is
    // 500 by 250, and its y is floor(75.5 + 0.5) = 76.
    const double w = std::floor(p.width * s + 0.5), h = std::floor(p.height * s + 0.5);
    return Rect(std::floor((bounds().size.width - w) * 0.5 + 0.5), std::floor((bounds().size.height - h) * 0.5 + 0.5), w,
                h);
}

Rect LiveviewImageView::getValidateAFRect() const {
    const Rect p = imageRectInImageView();
    KVTLiveviewController* c = KVTLiveviewController::GetInstance();
    if (!c) return Rect();
    // NaN marks a value that the controller did not fill in, and an unfilled area ends in an empty
    // rectangle. A filled one is centred in the picture: 400 by 200 in a 500 by 250 picture at (0,
    // 76) lands at (50, 101).
    double aw = NAN, ah = NAN, vw = NAN, vh = NAN;
    c->GetLiveViewImageSize(&aw, &ah, p.size.width, p.size.height);
    c->GetValidateAFArea(&vw, &vh, aw, ah);
    if (std::isnan(vw) || std::isnan(vh)) return Rect();
    return Rect(p.minX() + (p.size.width - vw) * 0.5, p.minY() + (p.size.height - vh) * 0.5, vw, vh);
}

// The same sums as in getValidateAFRect, but on the values the controller has kept; drawRect uses
// this one.
Rect LiveviewImageView::keptValidateAFRect() const {
    const Rect p = imageRectInImageView();
    KVTLiveviewController* c = KVTLiveviewController::GetInstance();
    if (!c) return Rect();
    double aw = NAN, ah = NAN, vw = NAN, vh = NAN;
    c->GetKeptLiveViewImageSize(&aw, &ah, p.size.width, p.size.height);
    c->GetKeptValidateAFArea(&vw, &vh, aw, ah);
    if (std::isnan(vw) || std::isnan(vh)) return Rect();
    return Rect(p.minX() + (p.size.width - vw) * 0.5, p.minY() + (p.size.height - vh) * 0.5, vw, vh);
}

Rect LiveviewImageView::getSpoitCursorRect() const {
    Rect p = getImageRect();
    KVTLiveviewController* c = KVTLiveviewController::GetInstance();
    float x = 0, y = 0, w = 0, h = 0;
    if (c && c->GetValidImageRect(float(p.size.width), float(p.size.height), &x, &y, &w, &h)) {
        // Only a positive offset moves the origin, while the size is taken over whenever the call
        // succeeds. Otherwise the whole image rectangle stands.
        if (x > 0) p.origin.x += x;
        if (y > 0) p.origin.y += y;
        p.size = {w, h};
    }
    return p;
}

void LiveviewImageView::setMouseTrackingArea() {
    // The former area is taken off before its pointer is overwritten, since the pointer is what
    // removes it.
    if (tracking_) removeTrackingArea(tracking_);
    tracking_ = std::make_shared<kvui::TrackingArea>(getSpoitCursorRect(), kTrackingOptions, this);
    addTrackingArea(tracking_);
}

void LiveviewImageView::changeCursorImage(bool spoit) {
    // The mode changes at once even when the rest is queued, so a mouseEntered that comes in
    // between adds no picker cursor.
    _isSpoitMode = spoit;
    if (spoit) {
        setMouseTrackingArea();
        return;
    }
    kvui::mainAsync(this, [this] {
        setMouseTrackingArea();
        discardCursorRects();
    });
}

void LiveviewImageView::mouseEntered(const kvui::Event& e) {
    if (_isSpoitMode) {
        // Clearing first keeps repeated entries from piling up cursor rectangles.
        discardCursorRects();
        addCursorRect(getSpoitCursorRect(), cursorSpoit);
    }
}

void LiveviewImageView::mouseExited(const kvui::Event& e) {
    if (_isSpoitMode) discardCursorRects();
}
