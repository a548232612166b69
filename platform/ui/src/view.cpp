// The view tree's geometry, conversions, hit testing and tracking bookkeeping.
#include "kvui/view.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kvplatform/log.h"
#include "kvplatform/notify.h"
#include "kvplatform/runloop.h"
#include "animation_internal.h"
#include "viewhost.h"

namespace kvui {

// Ends the process instead of answering an error: the view tree is changed without locks, so a
// call from another thread must not go on.
void assertMainThread(const char* what) {
    if (kvp::isMainThread()) return;
    std::fprintf(stderr, "kvui: %s called off the main thread\n", what);
    std::abort();
}

Rect Rect::intersection(const Rect& r) const {
    double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
    double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
    // Rectangles that only touch do not intersect: x ranges 0 to 10 and 10 to 20 give x0 = x1 =
    // 10, and the empty rectangle is returned.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Transform Transform::rotation(double degrees) {
    // Quarter turns exactly, so that frames of turned views stay whole numbers.
    double q = degrees / 90.0;
    if (q == std::floor(q)) {
        static const double c4[4] = {1, 0, -1, 0}, s4[4] = {0, 1, 0, -1};
        // The % of a negative number is negative or zero in C++, so 4 is added before the second
        // %. For -90 degrees, q is -1 and the index becomes 3 (cosine 0, sine -1); for 450, q is 5
        // and the index is 1.
        int i = ((int(q) % 4) + 4) % 4;
        return {c4[i], s4[i], -s4[i], c4[i], 0, 0};
    }
    double r = degrees * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
    return {c, s, -s, c, 0, 0};
}

// Answers the upright box around the transformed corners. All four are needed, since a turn
// changes which corner is the lowest: 10 by 20 at the origin, turned by 90 degrees, becomes x -20
// to 0 and y 0 to 10.
Rect Transform::apply(const Rect& r) const {
    Point p[4] = {apply(r.origin), apply(Point{r.maxX(), r.minY()}), apply(Point{r.minX(), r.maxY()}),
                  apply(Point{r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) {
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Inverts the 2 by 2 part first, then runs the negated translation through it. A scale of 2 with
// tx 10 gives scale 0.5 and tx -5, so 0 goes to 10 and back to 0. A determinant of 0 has no
// inverse and gives a default Transform.
Transform Transform::inverted() const {
    double det = a * d - b * c;
    if (det == 0) return {};
    Transform t{d / det, -b / det, -c / det, a / det, 0, 0};
    t.tx = -(t.a * tx + t.c * ty);
    t.ty = -(t.b * tx + t.d * ty);
    return t;
}

Color Color::grey(double level, double alpha) {
    auto v = uint8_t(std::lround(std::clamp(level, 0.0, 1.0) * 255));
    return {v, v, v, uint8_t(std::lround(std::clamp(alpha, 0.0, 1.0) * 255))};
}

const std::any& Event::userData() const {
    // The method returns a reference, so the empty value must outlive the call.
    static const std::any none;
    return trackingArea ? trackingArea->userInfo : none;
}

std::vector<Touch> Event::touchesMatchingPhase(uint32_t mask) const {
    std::vector<Touch> out;
    for (const Touch& t : touches)
        if (t.phase & mask) out.push_back(t);
    return out;
}

const char* const View::kViewFrameDidChangeNotification = "ViewFrameDidChange";
const char* const View::kViewBoundsDidChangeNotification = "ViewBoundsDidChange";


namespace {
// One counter for both kinds, so a larger number means added later. It starts at 1 and also serves
// as the tag of a tracking rectangle, which is therefore not 0.
uint64_t gNextOrder = 1;  // tracking areas and cursor rectangles, main thread only
}

View::View() { assertMainThread("View"); }
View::View(const Rect& frame) : View() {
    origin_ = frame.origin;
    size_ = frame.size;
}

View::~View() {
    if (animation_) Animation::viewGone(this);
    // Must come while superview_ is still set, because window() finds the window by walking up to
    // the root.
    if (Window* w = window()) w->viewWillBeRemoved(this);
    if (superview_) {
        auto& s = superview_->subviews_;
        s.erase(std::remove(s.begin(), s.end(), this), s.end());
        superview_ = nullptr;
    }
    for (View* v : subviews_) {
        // Cut the link first, or the child's destructor would erase itself from the subviews_
        // vector that this loop is walking.
        v->superview_ = nullptr;
        delete v;
    }
}

// The parent owns the view from here on and deletes it in its destructor. The view goes to the end
// of subviews_, which is painted last and hit first, so it lies on top of its siblings.
void View::addSubview(View* view) {
    assertMainThread("addSubview");
    // Adding an ancestor, or the view itself, would close a loop in the tree, and the walks up the
    // superviews would not end.
    if (!view || view == this || isDescendantOf(view)) return;
    if (view->superview_ == this) return;
    if (view->superview_) view->detachFromSuperview();
    subviews_.push_back(view);
    view->superview_ = this;
    if (Window* w = window()) view->attachWindow(w);
    geometryChanged();
    didAddSubview(view);
}

void View::removeFromSuperview() { detachFromSuperview(); }

// Unlinks the view without deleting it, so ownership passes to the caller. The window is told
// before the unlinking, while window() can still find it.
void View::detachFromSuperview() {
    assertMainThread("removeFromSuperview");
    if (!superview_) return;
    superview_->willRemoveSubview(this);
    if (!superview_) return;  // the hook detached it already
    Window* w = window();
    if (w) w->viewWillBeRemoved(this);
    View* old = superview_;
    auto& s = old->subviews_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    superview_ = nullptr;
    // Runs after the unlinking, so that viewDidMoveToWindow() in the subtree no longer sees the
    // old superview chain.
    attachWindow(nullptr);
    old->geometryChanged();
}

bool View::isDescendantOf(const View* other) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == other) return true;
    return false;
}

// Only the root's rootWindow_ is read, so moving a subtree changes the answer for all its views
// without updating each one.
Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return v->rootWindow_;
}

// The window is not stored here; the call only runs the hook over the subtree, parents before
// children.
void View::attachWindow(Window* w) {
    viewDidMoveToWindow();
    for (View* v : subviews_) v->attachWindow(w);
}

void View::geometryChanged() {
    if (Window* w = window()) w->viewGeometryChanged();
}

void View::setFrame(const Rect& frame) {
    assertMainThread("setFrame");
    // A frame set directly ends a running animation of it.
    if (animation_ && !Animation::settingFrame()) Animation::cancel(this);
    // Both comparisons must come before the members are overwritten. A move alone posts only the
    // frame notification; a new size posts the bounds notification as well.
    bool changed = !(frame == this->frame());
    bool resized = !(frame.size == size_);
    origin_ = frame.origin;
    size_ = frame.size;
    geometryChanged();
    if (changed) {
        frameDidChange();
        kvp::NotificationCenter::defaultCenter().post(kViewFrameDidChangeNotification, this);
    }
    if (resized) kvp::NotificationCenter::defaultCenter().post(kViewBoundsDidChangeNotification, this);
}

// The frame as it is drawn now: the animation's current value while one runs, otherwise frame().
// Painting uses this one, while hit testing and the convert methods use frame().
Rect View::presentationFrame() const {
    Rect r;
    if (animation_ && Animation::presentation(animation_, r)) return r;
    return frame();
}

void View::registerForDraggedTypes(std::vector<std::string> types) {
    assertMainThread("registerForDraggedTypes");
    draggedTypes_ = std::move(types);
}

void View::setFrameOrigin(Point origin) { setFrame({origin, size_}); }
void View::setFrameSize(Size size) { setFrame({origin_, size}); }

void View::setBoundsOrigin(Point origin) {
    assertMainThread("setBoundsOrigin");
    if (origin == boundsOrigin_) return;
    boundsOrigin_ = origin;
    geometryChanged();
    kvp::NotificationCenter::defaultCenter().post(kViewBoundsDidChangeNotification, this);
}

void View::setFrameRotation(double degrees) {
    assertMainThread("setFrameRotation");
    rotation_ = degrees;
    geometryChanged();
}

// transformToSuperview() turns the view about its frame origin, so the origin is moved to keep the
// centre in place. For size 100 by 50 at (0, 0), going from 0 to 90 degrees, the turned half size
// changes from (50, 25) to (-25, 50), and the origin becomes (75, -25).
void View::setFrameCenterRotation(double degrees) {
    assertMainThread("setFrameCenterRotation");
    Point half{size_.width / 2, size_.height / 2};
    Point c = Transform::rotation(rotation_).apply(half);
    Point n = Transform::rotation(degrees).apply(half);
    rotation_ = degrees;
    setFrameOrigin({origin_.x + c.x - n.x, origin_.y + c.y - n.y});
}

void View::setHidden(bool hidden) {
    assertMainThread("setHidden");
    hidden_ = hidden;
    geometryChanged();
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_) return true;
    return false;
}

void View::setAlphaValue(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    setNeedsDisplay();
}

void View::setLayerBackgroundColor(std::optional<Color> c) {
    layerBackground_ = c;
    setNeedsDisplay();
    // setNeedsDisplay() updates the host widget only; a view shown by a native widget of its own
    // needs that one updated too.
    if (QWidget* w = nativeWidget()) w->update();
}

void View::setLayerBorderColor(std::optional<Color> c) {
    layerBorderColor_ = c;
    setNeedsDisplay();
    if (QWidget* w = nativeWidget()) w->update();
}

void View::setLayerBorderWidth(double width) {
    layerBorderWidth_ = std::max(0.0, width);
    setNeedsDisplay();
    if (QWidget* w = nativeWidget()) w->update();
}

Transform View::transformToSuperview() const { return transformToSuperview(false); }

// The product works from right to left: the bounds origin is taken off first, then y is flipped,
// then the view is turned, and last it is moved to its frame origin.
Transform View::transformToSuperview(bool presented) const {
    Rect f = presented ? presentationFrame() : frame();
    bool parentFlipped = superview_ && superview_->isFlipped();
    Transform t = Transform::translation(f.origin.x, f.origin.y) * Transform::rotation(rotation_);
    // A flip is needed only when view and parent count y in opposite directions; without a
    // superview the outside counts as y-up. In a flipped view 100 high inside a y-up parent, local
    // y 10 lands 90 above the frame origin.
    if (isFlipped() != parentFlipped) t = t * Transform::flip(f.size.height);
    return t * Transform::translation(-boundsOrigin_.x, -boundsOrigin_.y);
}

Transform View::presentationTransformToWindow() const {
    Transform t = transformToSuperview(true);
    for (const View* v = superview_; v; v = v->superview_) t = v->transformToSuperview(true) * t;
    return t;
}

Transform View::transformToWindow() const {
    Transform t = transformToSuperview();
    // Each ancestor is multiplied on the left, because the leftmost transform is applied last.
    for (const View* v = superview_; v; v = v->superview_) t = v->transformToSuperview() * t;
    return t;
}

// A null view stands for window coordinates, here and in the other three convert methods.
Point View::convertPointFromView(Point p, const View* from) const {
    Point w = from ? from->transformToWindow().apply(p) : p;
    return transformToWindow().inverted().apply(w);
}

Point View::convertPointToView(Point p, const View* to) const {
    Point w = transformToWindow().apply(p);
    return to ? to->transformToWindow().inverted().apply(w) : w;
}

// The transforms are joined before the rectangle goes through them. Converting in two steps would
// take the box around the corners twice and enlarge the result for turned views.
Rect View::convertRectFromView(const Rect& r, const View* from) const {
    Transform t = transformToWindow().inverted();
    if (from) t = t * from->transformToWindow();
    return t.apply(r);
}

Rect View::convertRectToView(const Rect& r, const View* to) const {
    Transform t = transformToWindow();
    if (to) t = to->transformToWindow().inverted() * t;
    return t.apply(r);
}

// Starts from the view's own bounds and cuts them by each ancestor that clips, brought into this
// view's coordinates. Hidden ancestors and the window's edge are not considered.
Rect View::visibleRect() const {
    Rect r = bounds();
    for (const View* v = superview_; v; v = v->superview_) {
        if (!v->clipsSubviews()) continue;
        Rect clip = convertRectFromView(v->bounds(), v);
        r = r.intersection(clip);
    }
    return r;
}

// The point is in the superview's coordinates. Subviews are asked from last to first, so the
// topmost wins, and the deepest hit is returned. A subview's part outside this view's bounds is
// not hit, even where it is painted.
View* View::hitTest(Point pointInSuperview) {
    if (hidden_) return nullptr;
    Point local = transformToSuperview().inverted().apply(pointInSuperview);
    if (!bounds().contains(local)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (View* hit = (*it)->hitTest(local)) return hit;
    return this;
}

// No dirty area is kept per view: the whole host widget is repainted.
void View::setNeedsDisplay(bool flag) {
    if (!flag) return;
    if (Window* w = window())
        if (w->host()) w->host()->update();
}

namespace {
QTransform qt(const Transform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }
}  // namespace

void View::paintTree(QPainter& p, double alpha) {
    if (hidden_) return;
    p.save();
    // The final true joins the transform to the painter's current one, so nested calls build up
    // the way to the window.
    p.setTransform(qt(transformToSuperview(true)), true);
    paintContent(p, alpha);
    p.restore();
}

void View::paintContent(QPainter& p, double alpha) {
    // setOpacity() replaces the painter's value, so the product is handed down the tree: 0.5
    // inside 0.5 paints at 0.25.
    double a = alpha * alpha_;
    p.save();
    p.setOpacity(a);
    Rect b = bounds();
    QRectF qb(b.origin.x, b.origin.y, b.size.width, b.size.height);
    // The inner save keeps this clip to the view's own drawing; restoring it lets subviews paint
    // outside the bounds unless clipsSubviews() sets the clip again.
    p.save();
    p.setClipRect(qb, Qt::IntersectClip);
    DrawContext ctx(p);
    if (layerBackground_) ctx.fillRect(b, *layerBackground_);
    drawRect(ctx, b);
    if (layerBorderColor_ && layerBorderWidth_ > 0) {
        // A stroke is centred on its path, so it is moved in by half its width: a border of 2 runs
        // along 1 and covers 0 to 2, inside the clip.
        double h = layerBorderWidth_ / 2;
        ctx.strokeRect({b.origin.x + h, b.origin.y + h, b.size.width - 2 * h, b.size.height - 2 * h}, *layerBorderColor_,
                       layerBorderWidth_);
    }
    p.restore();
    if (clipsSubviews()) p.setClipRect(qb, Qt::IntersectClip);
    for (View* v : subviews_) v->paintTree(p, a);
    p.restore();
}

// Sizes round up to at least one pixel: 10.2 gives 11 and 0 gives 1.
Image View::bitmapImageRepForCachingDisplayInRect(const Rect& r) const {
    return Image(std::max(1, int(std::ceil(r.size.width))), std::max(1, int(std::ceil(r.size.height))), true);
}

// Calls paintContent(), not paintTree(), so the view's frame, its rotation and its own hidden flag
// play no part, while its alpha does. In a y-up view with r from y 20 to 70, y 70 lands on row 0
// and y 20 on row 50.
void View::cacheDisplayInRectToBitmapImageRep(const Rect& r, Image& bitmap) {
    assertMainThread("cacheDisplayInRectToBitmapImageRep");
    if (bitmap.isNull()) return;
    QImage& img = bitmap.mutableQImage();
    img.fill(Qt::transparent);
    QPainter p(&img);
    // The rectangle's top edge at the bitmap's first row, whichever way the view counts y.
    if (isFlipped())
        p.setTransform(QTransform(1, 0, 0, 1, -r.origin.x, -r.origin.y));
    else
        p.setTransform(QTransform(1, 0, 0, -1, -r.origin.x, r.maxY()));
    paintContent(p, 1.0);
}

// The default handlers pass the same event up until a view overrides one; at the root it is
// dropped. An override that does not call the base stops it there.
void View::mouseDown(const Event& e) {
    if (superview_) superview_->mouseDown(e);
}
void View::mouseDragged(const Event& e) {
    if (superview_) superview_->mouseDragged(e);
}
void View::mouseUp(const Event& e) {
    if (superview_) superview_->mouseUp(e);
}
void View::rightMouseDown(const Event& e) {
    if (superview_) superview_->rightMouseDown(e);
}
void View::mouseMoved(const Event& e) {
    if (superview_) superview_->mouseMoved(e);
}
void View::scrollWheel(const Event& e) {
    if (superview_) superview_->scrollWheel(e);
}
void View::magnifyWithEvent(const Event& e) {
    if (superview_) superview_->magnifyWithEvent(e);
}
namespace {
// The touches go to the first view up the chain that accepts them.
View* touchTarget(View* v) {
    while (v && !v->acceptsTouchEvents()) v = v->superview();
    return v;
}
}  // namespace

void View::touchesBeganWithEvent(const Event& e) {
    // The search starts at the superview. Starting at this view would make one that accepts
    // touches without overriding the handler call itself without end.
    if (View* t = touchTarget(superview_)) t->touchesBeganWithEvent(e);
}
void View::touchesMovedWithEvent(const Event& e) {
    if (View* t = touchTarget(superview_)) t->touchesMovedWithEvent(e);
}
void View::touchesEndedWithEvent(const Event& e) {
    if (View* t = touchTarget(superview_)) t->touchesEndedWithEvent(e);
}
void View::touchesCancelledWithEvent(const Event& e) {
    if (View* t = touchTarget(superview_)) t->touchesCancelledWithEvent(e);
}

void View::keyDown(const Event& e) {
    if (superview_) {
        superview_->keyDown(e);
        return;
    }
    // The end of the view chain: the window's delegate stands for its controller.
    Window* w = window();
    // Only the content view of the window may hand the key on; the root of a detached tree finds
    // no window and drops it.
    if (w && w->contentView() == this && w->delegate()) w->delegate()->windowKeyDown(w, e);
}
void View::keyUp(const Event& e) {
    if (superview_) superview_->keyUp(e);
}

void View::addTrackingArea(std::shared_ptr<TrackingArea> area) {
    assertMainThread("addTrackingArea");
    if (!area) return;
    area->order = gNextOrder++;
    area->view = this;
    trackingAreas_.push_back(std::move(area));
}

void View::removeTrackingArea(const std::shared_ptr<TrackingArea>& area) {
    trackingAreas_.erase(std::remove(trackingAreas_.begin(), trackingAreas_.end(), area), trackingAreas_.end());
}

int64_t View::addTrackingRectOwnerUserDataAssumeInside(const Rect& r, View* owner, std::any userData,
                                                       bool assumeInside) {
    uint64_t opts = TrackingMouseEnteredAndExited | TrackingActiveAlways | (assumeInside ? TrackingAssumeInside : 0);
    auto area = std::make_shared<TrackingArea>(r, opts, owner, std::move(userData));
    addTrackingArea(area);
    // The area's order number, unique among the areas, is the tag that removeTrackingRect() looks
    // up.
    int64_t tag = int64_t(area->order);
    trackingRects_.emplace_back(tag, area);
    return tag;
}

void View::removeTrackingRect(int64_t tag) {
    for (auto it = trackingRects_.begin(); it != trackingRects_.end(); ++it) {
        if (it->first != tag) continue;
        removeTrackingArea(it->second);
        trackingRects_.erase(it);
        return;
    }
}

void View::addCursorRect(const Rect& r, std::shared_ptr<Cursor> cursor) {
    assertMainThread("addCursorRect");
    cursorRects_.push_back({r, std::move(cursor), gNextOrder++});
    if (Window* w = window()) w->viewGeometryChanged();
}

void View::discardCursorRects() { cursorRects_.clear(); }

void ImageView::setImage(Image image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setImageScaling(ImageScaling s) {
    scaling_ = s;
    setNeedsDisplay();
}

// The image is centred in the bounds. A 200 by 100 image in 100 by 100 gets k = min(0.5, 1) = 0.5,
// so 100 by 50 at y 25. A 50 by 50 image there has k = 2, which ProportionallyDown cuts to 1.
Rect ImageView::imageRect() const {
    Rect b = bounds();
    if (image_.isNull()) return {};
    Size s = image_.size();
    double w = s.width, h = s.height;
    switch (scaling_) {
    case ImageScaling::AxesIndependently:
        return b;
    case ImageScaling::ProportionallyDown:
    case ImageScaling::ProportionallyUpOrDown: {
        double k = std::min(b.size.width / w, b.size.height / h);
        if (scaling_ == ImageScaling::ProportionallyDown) k = std::min(k, 1.0);
        w *= k, h *= k;
        break;
    }
    case ImageScaling::None:
        break;
    }
    return {b.midX() - w / 2, b.midY() - h / 2, w, h};
}

void ImageView::drawRect(DrawContext& ctx, const Rect&) {
    if (!image_.isNull()) ctx.drawImage(image_, imageRect());
}

}  // namespace kvui

namespace kvui {

void TextView::setString(std::string s) {
    text_ = std::move(s);
    selected_ = false;
    setNeedsDisplay();
}

void TextView::setEditable(bool on) {
    editable_ = on;
    if (!on) selected_ = false;
    setNeedsDisplay();
}

void TextView::setBackgroundColor(Color c) {
    background_ = c;
    setNeedsDisplay();
}

void TextView::setTextColor(Color c) {
    textColor_ = c;
    setNeedsDisplay();
}

void TextView::setFontSize(double points) {
    fontSize_ = points;
    setNeedsDisplay();
}

void TextView::setTextContainerInset(Size inset) {
    inset_ = inset;
    setNeedsDisplay();
}

void TextView::setWrapsText(bool on) {
    wraps_ = on;
    setNeedsDisplay();
}

void TextView::selectAll() {
    // The selection is all or nothing, a flag over the whole text, so an empty text has none.
    selected_ = !text_.empty();
    setNeedsDisplay();
}

bool TextView::resignFirstResponder() {
    selected_ = false;
    setNeedsDisplay();
    return true;
}

void TextView::mouseDown(const Event&) {
    if (Window* w = window()) w->makeFirstResponder(this);
}

// Claims just the keys that keyDown() will act on; the two tests must stay alike, or a key would
// be taken from the menus and then do nothing.
bool TextView::takesKeyBeforeKeyEquivalents(const Event& e) const {
    if (!editable_ || (e.modifierFlags & (CommandKeyMask | ControlKeyMask))) return false;
    if (e.keyCode == 51) return true;  // delete
    // The cast matters where char is signed: the first byte of a character beyond ASCII, such as
    // 0xC3, would be negative and fail the test.
    return !e.characters.empty() && uint8_t(e.characters[0]) >= 0x20 && e.characters[0] != 0x7f;
}

void TextView::keyDown(const Event& e) {
    if (!editable_) return;
    if (e.keyCode == 51) {  // delete
        if (selected_)
            text_.clear();
        else if (!text_.empty()) {
            // Drop one UTF-8 character.
            size_t n = text_.size() - 1;
            while (n > 0 && (uint8_t(text_[n]) & 0xC0) == 0x80) --n;
            // For "aé", bytes 61 C3 A9, n starts at 2, steps back over the continuation byte A9
            // and stops at C3, so erasing from 1 leaves "a".
            text_.erase(n);
        }
    } else if (!e.characters.empty() && uint8_t(e.characters[0]) >= 0x20 && e.characters[0] != 0x7f) {
        if (selected_) text_.clear();
        text_ += e.characters;
    } else {
        // Keys that change nothing leave the selection as it was.
        return;
    }
    selected_ = false;
    setNeedsDisplay();
}

void TextView::drawRect(DrawContext& ctx, const Rect&) {
    Rect b = bounds();
    ctx.fillRect(b, background_);
    Rect t{b.origin.x + inset_.width, b.origin.y + inset_.height, b.size.width - 2 * inset_.width,
           b.size.height - 2 * inset_.height};
    if (selected_) ctx.fillRect(t, Color::rgb(179, 215, 255));
    if (wraps_)
        ctx.drawWrappedText(text_, t, fontSize_, textColor_);
    else
        ctx.drawText(text_, t, fontSize_, textColor_, false, 0);
}

}  // namespace kvui
