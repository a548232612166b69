// Clip views, scrollers and scroll views.
#include "kvui/scroll.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "kvplatform/notify.h"

namespace kvui {

// A press on a scroller is bracketed by this pair: Scroller::mouseDown posts the first and mouseUp
// the second. The object is the scroll view, not the bar, so observers register against the scroll
// view. Wheel scrolling posts neither.
const char* const ScrollView::kWillStartLiveScrollNotification = "ScrollViewWillStartLiveScroll";
const char* const ScrollView::kDidEndLiveScrollNotification = "ScrollViewDidEndLiveScroll";

namespace {
// Shortest knob in points, so that a very long document still leaves something to grab.
constexpr double kMinKnob = 20;
constexpr double kLine = 10;  // points per wheel line
}  // namespace

// ---- ClipView

ClipView::~ClipView() {
    // The observer's callback holds this, so it has to be gone before the clip is. Token 0 means
    // nothing is registered.
    if (documentFrameToken_) kvp::NotificationCenter::defaultCenter().removeObserver(documentFrameToken_);
}

// The clip owns its document: putting in another deletes the old one, and null leaves the clip
// empty. The old observer is removed before that delete.
void ClipView::setDocumentView(View* view) {
    assertMainThread("setDocumentView");
    auto& nc = kvp::NotificationCenter::defaultCenter();
    if (documentFrameToken_) nc.removeObserver(documentFrameToken_);
    documentFrameToken_ = 0;
    if (document_) delete document_;
    document_ = view;
    if (view) {
        view->setFrameOrigin(view->frame().origin);
        addSubview(view);
        // Registered for this view alone. A document that changes size alters the scrollable
        // range, so knobs and bars are worked out again.
        documentFrameToken_ = nc.addObserver(View::kViewFrameDidChangeNotification, view, nullptr, [this](auto&) {
            if (auto* s = scrollView()) s->reflectScrolledClipView(this);
        });
    }
    if (auto* s = scrollView()) s->reflectScrolledClipView(this);
}

// Null when the clip stands in some other view; callers test for that, so a clip also works
// without a scroll view.
ScrollView* ClipView::scrollView() const { return dynamic_cast<ScrollView*>(superview()); }

// The clip's bounds in document coordinates, cut to the document. For a document smaller than the
// clip the result is smaller than the clip too.
Rect ClipView::documentVisibleRect() const {
    if (!document_) return bounds();
    return document_->convertRectFromView(bounds(), this).intersection(document_->bounds());
}

// Limits the origin so that the view stays within the document's frame. With a document from 0 to
// 1000 and a clip 300 high, y = 900 becomes 700.
void ClipView::scrollToPoint(Point p) {
    if (document_) {
        Rect d = document_->frame();
        Size s = bounds().size;
        // The inner max matters when the document is narrower than the clip: std::clamp needs its
        // upper limit not to be below the lower one, and such a document stays at its minimum
        // edge.
        p.x = std::clamp(p.x, d.minX(), std::max(d.minX(), d.maxX() - s.width));
        p.y = std::clamp(p.y, d.minY(), std::max(d.minY(), d.maxY() - s.height));
    }
    setBoundsOrigin(p);
    // The scrollers follow wherever the scroll came from.
    if (auto* s = scrollView()) s->reflectScrolledClipView(this);
}

// ---- Scroller

ScrollView* Scroller::scrollView() const { return dynamic_cast<ScrollView*>(superview()); }

// 0 is the top or left end and 1 the bottom or right. Setting it does not run the action, so the
// scroll view can move the knob without causing another scroll.
void Scroller::setFloatValue(double v) {
    value_ = std::clamp(v, 0.0, 1.0);
    setNeedsDisplay();
}

void Scroller::setKnobProportion(double p) {
    proportion_ = std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

void Scroller::setEnabled(bool on) {
    enabled_ = on;
    setNeedsDisplay();
}

// Turns a point into a distance from the start of the bar, which lets the mouse code treat both
// directions alike.
double Scroller::along(Point p) const {
    Rect b = bounds();
    // Vertical: from the top edge (highest y); horizontal: from the left.
    return isVertical() ? b.maxY() - p.y : p.x - b.minX();
}

Rect Scroller::knobRect() const {
    Rect b = bounds();
    double len = isVertical() ? b.size.height : b.size.width;
    // An empty rectangle stands for nothing to scroll; drawing and mouseDown both test for it.
    if (proportion_ >= 1 || len <= 0) return {};
    // Length in proportion to the visible share, but at least kMinKnob and no longer than the bar.
    // On a bar of 200 with proportion 0.05, 10 is raised to 20, and value 0.5 puts the start at
    // 0.5 * 180 = 90.
    double k = std::max(std::min(kMinKnob, len), len * proportion_);
    double start = value_ * (len - k);
    if (isVertical()) return {b.minX(), b.maxY() - start - k, b.size.width, k};
    return {b.minX() + start, b.minY(), k, b.size.height};
}

void Scroller::drawRect(DrawContext& ctx, const Rect&) {
    // A dark window's scrollers are dark too.
    const Window* w = window();
    const bool dark = w && w->isDarkAppearance();
    ctx.fillRect(bounds(), dark ? Color::rgb(kDarkTrack, kDarkTrack, kDarkTrack) : Color::rgb(236, 236, 236));
    Rect k = knobRect();
    if (k.isEmpty() || !enabled_) return;
    double inset = 3;
    ctx.fillRect({k.minX() + inset, k.minY() + inset, k.size.width - 2 * inset, k.size.height - 2 * inset},
                 dark ? Color::rgb(kDarkKnob, kDarkKnob, kDarkKnob) : Color::rgb(140, 140, 140));
}

// An action set on the scroller replaces the default scrolling; it does not run in addition to it.
void Scroller::fire() {
    if (action_)
        action_(this);
    else if (auto* s = scrollView())
        s->scrollerDefaultAction(this);
    // The bar shows where the clip view is, whatever the action did.
    if (auto* s = scrollView()) s->reflectScrolledClipView(s->contentView());
}

void Scroller::mouseDown(const Event& e) {
    if (!enabled_) return;
    Point p = convertPointFromView(e.locationInWindow, nullptr);
    Rect k = knobRect();
    double a = along(p);
    if (k.isEmpty()) {
        hitPart_ = NoPart;
    } else {
        // Start and length of the knob in the units of along(). For a knob from 50 to 90, a press
        // at 30 pages back, one at 90 pages on, and one at 60 takes the knob with grab_ = 10.
        double ks = isVertical() ? bounds().maxY() - k.maxY() : k.minX() - bounds().minX();
        double kl = isVertical() ? k.size.height : k.size.width;
        hitPart_ = a < ks ? DecrementPage : a >= ks + kl ? IncrementPage : Knob;
        grab_ = a - ks;
    }
    // Set even when no part was hit, so that mouseUp posts the end that matches the start posted
    // below.
    tracking_ = true;
    auto* sv = scrollView();
    if (sv) kvp::NotificationCenter::defaultCenter().post(ScrollView::kWillStartLiveScrollNotification, sv);
    if (hitPart_ != Knob) fire();
}

void Scroller::mouseDragged(const Event& e) {
    if (!tracking_ || hitPart_ != Knob) return;
    Rect b = bounds();
    double len = isVertical() ? b.size.height : b.size.width;
    Rect k = knobRect();
    double kl = isVertical() ? k.size.height : k.size.width;
    // A knob that fills the bar has nowhere to go, and the division below would be by zero.
    if (len - kl <= 0) return;
    double a = along(convertPointFromView(e.locationInWindow, nullptr)) - grab_;
    // The reverse of the start computed in knobRect. Bar 200, knob 40, pointer at 90 and grab_ 10
    // give 80 / 160 = 0.5.
    setFloatValue(a / (len - kl));
    fire();
}

void Scroller::mouseUp(const Event&) {
    if (!tracking_) return;
    tracking_ = false;
    if (auto* sv = scrollView()) kvp::NotificationCenter::defaultCenter().post(ScrollView::kDidEndLiveScrollNotification, sv);
}

void Scroller::scrollWheel(const Event& e) {
    if (superview()) superview()->scrollWheel(e);
}

// ---- ScrollView

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    clip_ = new ClipView(Rect(0, 0, frame.size.width, frame.size.height));
    h_ = new Scroller(Rect(0, 0, frame.size.width, Scroller::kWidth));
    v_ = new Scroller(Rect(0, 0, Scroller::kWidth, frame.size.height));
    addSubview(clip_);
    addSubview(h_);
    addSubview(v_);
    tile();
}

void ScrollView::setHasHorizontalScroller(bool on) {
    hasH_ = on;
    tile();
}

void ScrollView::setHasVerticalScroller(bool on) {
    hasV_ = on;
    tile();
}

void ScrollView::setAutohidesScrollers(bool on) {
    autohides_ = on;
    tile();
}

// Says which bars to show, horizontal first. Without autohiding the two switches decide alone,
// whatever the document's size.
std::pair<bool, bool> ScrollView::scrollersNeeded() const {
    if (!autohides_) return {hasH_, hasV_};
    View* doc = clip_->documentView();
    if (!doc) return {false, false};
    // Measured against the whole frame first; a shown scroller can make the other needed.
    const Size s = bounds().size, d = doc->frame().size;
    bool h = hasH_ && d.width > s.width, v = hasV_ && d.height > s.height;
    // The second look takes the other bar's width off. A document 295 wide and 500 high in a 300
    // by 200 frame needs the vertical bar, and then the horizontal one as well if that bar is
    // wider than 5.
    h = hasH_ && d.width > s.width - (v ? Scroller::kWidth : 0);
    v = hasV_ && d.height > s.height - (h ? Scroller::kWidth : 0);
    return {h, v};
}

void ScrollView::setHorizontalScroller(Scroller* s) {
    if (!s || s == h_) return;
    delete h_;
    h_ = s;
    addSubview(s);
    tile();
}

void ScrollView::setVerticalScroller(Scroller* s) {
    if (!s || s == v_) return;
    delete v_;
    v_ = s;
    addSubview(s);
    tile();
}

void ScrollView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    tile();
}

void ScrollView::tile() {
    // Scrolling the clip below calls reflectScrolledClipView, and new frames can reach the
    // document; the flag stops either from starting a second layout inside this one.
    if (tiling_) return;
    tiling_ = true;
    std::tie(showH_, showV_) = scrollersNeeded();
    Size s = bounds().size;
    double w = s.width - (showV_ ? Scroller::kWidth : 0);
    double h = s.height - (showH_ ? Scroller::kWidth : 0);
    double y0 = showH_ ? Scroller::kWidth : 0;
    // Kept from before the resize and applied again through scrollToPoint, which fits it to the
    // new clip size.
    Point scroll = clip_->bounds().origin;
    clip_->setFrame({0, y0, std::max(0.0, w), std::max(0.0, h)});
    clip_->scrollToPoint(scroll);
    h_->setHidden(!showH_);
    v_->setHidden(!showV_);
    h_->setFrame({0, 0, std::max(0.0, w), Scroller::kWidth});
    v_->setFrame({std::max(0.0, w), y0, Scroller::kWidth, std::max(0.0, h)});
    tiling_ = false;
    // Runs after the flag is cleared, so a document that changed size during the layout can still
    // bring a bar in or out.
    reflectScrolledClipView(clip_);
}

void ScrollView::reflectScrolledClipView(ClipView* clip) {
    if (clip != clip_) return;
    // The document grew past the clip view or shrank into it: the scrollers come or go.
    if (autohides_ && !tiling_ && scrollersNeeded() != std::make_pair(showH_, showV_)) {
        tile();
        return;
    }
    View* doc = clip_->documentView();
    Rect c = clip_->bounds();
    if (!doc) {
        h_->setKnobProportion(1), v_->setKnobProportion(1);
        return;
    }
    Rect d = doc->frame();
    double rangeX = d.size.width - c.size.width, rangeY = d.size.height - c.size.height;
    h_->setKnobProportion(d.size.width > 0 ? c.size.width / d.size.width : 1);
    v_->setKnobProportion(d.size.height > 0 ? c.size.height / d.size.height : 1);
    // Distance scrolled over the scrollable range: a document 1000 wide in a clip of 200, scrolled
    // to 400, gives 400 / 800 = 0.5.
    h_->setFloatValue(rangeX > 0 ? (c.minX() - d.minX()) / rangeX : 0);
    if (rangeY > 0) {
        double fromBottom = (c.minY() - d.minY()) / rangeY;
        // The scroller counts from the top, but in an unflipped clip the lowest y is the bottom,
        // hence the reversal.
        v_->setFloatValue(clip_->isFlipped() ? fromBottom : 1 - fromBottom);
    } else {
        v_->setFloatValue(0);
    }
}

void ScrollView::scrollerDefaultAction(Scroller* s) {
    View* doc = clip_->documentView();
    if (!doc) return;
    Rect c = clip_->bounds(), d = doc->frame();
    Point o = c.origin;
    bool vertical = s == v_;
    // A page is nine tenths of the visible length, so a strip of the old content stays in view.
    double page = (vertical ? c.size.height : c.size.width) * 0.9;
    // Page back moves toward the top or left.
    double up = clip_->isFlipped() ? -1 : 1;
    switch (s->hitPart()) {
    case DecrementPage:
        if (vertical)
            o.y += up * page;
        else
            o.x -= page;
        break;
    case IncrementPage:
        if (vertical)
            o.y -= up * page;
        else
            o.x += page;
        break;
    case Knob:
        if (vertical) {
            double range = d.size.height - c.size.height;
            double v = s->floatValue();
            // The inverse of the value set in reflectScrolledClipView; the two must agree on the
            // flip or the knob would jump while dragged.
            o.y = d.minY() + range * (clip_->isFlipped() ? v : 1 - v);
        } else {
            o.x = d.minX() + (d.size.width - c.size.width) * s->floatValue();
        }
        break;
    default:
        return;
    }
    // Paging may overshoot either end; scrollToPoint brings the point back into range.
    clip_->scrollToPoint(o);
}

void ScrollView::scrollWheel(const Event& e) {
    View* doc = clip_->documentView();
    if (!doc) return;
    // Precise deltas are taken as points, others as lines: a delta of 3 lines moves 30 points.
    double k = e.hasPreciseScrollingDeltas ? 1 : kLine;
    Point o = clip_->bounds().origin;
    // Content follows the wheel: up shows what is above, left what is to the left.
    o.x -= e.scrollingDeltaX * k;
    o.y += (clip_->isFlipped() ? -1 : 1) * e.scrollingDeltaY * k;
    clip_->scrollToPoint(o);
    reflectScrolledClipView(clip_);
}

void ScrollView::drawRect(DrawContext& ctx, const Rect&) {
    const Window* w = window();
    if (drawsBackground_)
        ctx.fillRect(bounds(), w && w->isDarkAppearance() ? Color::rgb(30, 30, 30) : Color::rgb(255, 255, 255));
}

}  // namespace kvui
