// The live-view panel keeps its overlays in step with the picture: the focus-area view's grid and
// rectangle, the guide lines' rectangle, the mask over the parts outside the real image, the
// overlays turned and re-framed with the live image view, the camera's image and live-view
// sizes followed, and the overlay picture placed from its offsets and its offsets from a drag.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "LiveviewDisplayParts.h"
#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlGuideline.h"

using namespace liveviewdisplay;
using kvui::Size;

namespace {
// showAFArea tries again every 0.02 s and gives up 2 s after the first failed try, so roughly a
// hundred tries at most.
constexpr double kAFRetrySeconds = 0.02, kAFRetryBound = 2.0;

// Turns a quarter-turn count into degrees for setFrameRotation. A value other than 1, 2 or 3
// counts as unturned. The guide lines' drag code compares its angle with exactly -90, -180 and
// -270, so these results must stay exact.
double angleOf(int32_t rotation) {
    return rotation == 1 ? -90 : rotation == 2 ? -180 : rotation == 3 ? -270 : 0;
}

// Where a view's centre lies in its superview (turned views included).
Point centreInSuperview(const kvui::View* v) {
    const Rect b = v->bounds();
    return v->convertPointToView({b.midX(), b.midY()}, v->superview());
}

// Shifts the frame origin by the distance between the wanted and the present centre instead of
// working from the frame size, so it also holds for a turned view. Both points are in the
// superview's coordinates.
void placeCentre(kvui::View* v, Point centre) {
    const Point now = centreInSuperview(v);
    const Point o = v->frame().origin;
    v->setFrameOrigin({o.x + centre.x - now.x, o.y + centre.y - now.y});
}

// The size aspect-fitted into the bounds; the bounds when the scale is not usable.
Rect fitInto(Size source, Size bounds, bool* usable = nullptr) {
    // The smaller ratio wins, so the whole source fits. A 1600x1200 source in 900x900 gives
    // min(0.5625, 0.75) = 0.5625, which makes 900x675 placed at (0, 112.5).
    const double s = std::min(bounds.width / source.width, bounds.height / source.height);
    // isnormal turns down zero, infinity and NaN together: empty bounds give a scale of 0, and a
    // source without a size divides by zero.
    const bool ok = std::isnormal(s);
    if (usable) *usable = ok;
    if (!ok) return Rect(Point{0, 0}, bounds);
    const double w = source.width * s, h = source.height * s;
    return Rect((bounds.width - w) / 2, (bounds.height - h) / 2, w, h);
}
}  // namespace

// ---- The overlay picture

void Liveview::overlayImageCentre(bool forDrag, Point* centre, Size* size) {
    // Gives the centre and size of the displayed image in the base view's coordinates.
    // moveVertical and moveHorizontal place the overlay from them, and notifyMoseEvent turns a
    // drag back into percentages of them.
    KVTLiveviewController* c = lvc();
    const Point pos = currentPos();
    // The position counts steps and _offsetX is the length of one step, so the product is a
    // distance. With steps of 4 and a position of 30 it is 120, held to 100 when the real movable
    // width is 200. The width must not be negative, because std::clamp needs its low end not above
    // its high end.
    const double ox = std::clamp(_offsetX * pos.x, -_realMovableWidth / 2, _realMovableWidth / 2);
    const double oy = std::clamp(_offsetY * pos.y, -_realMovableHeight / 2, _realMovableHeight / 2);
    const Rect bb = liveBaseView_->bounds();
    const double mx = bb.minX() + bb.size.width / 2, my = bb.minY() + bb.size.height / 2;
    const int32_t rot = c ? c->GetRotation() : 0;
    // The picture moves against the position: unturned, a positive ox puts the centre left of the
    // middle. In the quarter turns oy drives the horizontal place and ox the vertical one, and
    // overlayRotateOffset is taken off the horizontal place there only.
    switch (rot) {
    case 1: *centre = {mx - oy - overlayRotateOffset, my + ox}; break;
    case 2: *centre = {mx + ox, my + oy}; break;
    case 3: *centre = {mx + oy - overlayRotateOffset, my - ox}; break;
    default: *centre = {mx - ox, my - oy}; break;
    }
    double zoom = c ? c->m_nZoom.load() : 100;
    CKVCamera* cam = camera();
    // In crop mode only placing uses the table's zoom, for instance 204.94 for 200. A drag is
    // measured with the plain zoom.
    if (!forDrag && cam && cam->IsCropModeOn()) zoom = OverlayImageView::cropModeZoom(zoom);
    const double f = zoom / 100;
    const Size B = liveImageView_->bounds().size;
    if (c && c->IsLiveViewActive()) {
        // Starting values for the two pointers passed below: they stand if the controller does not
        // write them.
        double w = B.width * f, h = B.height * f;
        if (forDrag) {
            c->GetLiveViewImageSize(&w, &h, B.width * f, B.height * f);
        } else {
            double a = 0, b = 0;
            c->GetLiveViewFrameSize(&a, &b);
            // For placing, the frame is fitted into the view first and the zoom applied to the
            // fitted size. A drag starts from the whole view's size instead.
            const Rect fit = fitInto({a, b}, B);
            c->GetLiveViewImageSize(&w, &h, fit.size.width * f, fit.size.height * f);
        }
        *size = rot == 1 || rot == 3 ? Size{h, w} : Size{w, h};
    } else {
        // Without live view the size comes from the picture the view holds. If that picture is
        // empty, fitInto gives back the whole bounds.
        Size s = fitInto(liveImageView_->image().size(), B).size;
        if (rot == 1 || rot == 3) std::swap(s.width, s.height);
        *size = {double(float(s.width) * float(f)), double(float(s.height) * float(f))};
    }
}

void Liveview::notifyMoseEvent(int64_t kind) {
    hooks.note("notifyMoseEvent:" + std::to_string(kind));
    // Other kinds are only noted; kind 1 stores the dragged overlay's new place.
    if (kind != 1) return;
    Point c;
    Size D;
    overlayImageCentre(true, &c, &D);
    Point oc = centreInSuperview(overlayImageView_);
    // The overlay's centre stays on the displayed image.
    oc.x = std::clamp(oc.x, c.x - D.width / 2, c.x + D.width / 2);
    oc.y = std::clamp(oc.y, c.y - D.height / 2, c.y + D.height / 2);
    placeCentre(overlayImageView_, oc);
    const float W = float(D.width), H = float(D.height);
    // The centre's distance becomes a percentage of the displayed width, the reverse of
    // moveHorizontal. With W = 400 and the centre 100 to the right: (200 + 100) / 400 * 100 - 50 =
    // 25, and moveHorizontal(25) gives 25 * 400 / 100 = 100 again. The clamp above holds the
    // result between -50 and 50. Truncation drops the fraction, so a placed overlay can lie up to
    // one percent nearer the middle than the hand left it.
    const int32_t horizontal = int32_t(std::trunc(((W / 2 + float(oc.x - c.x)) / W) * 100.0f - 50.0f));
    const int32_t vertical = int32_t(std::trunc(((H / 2 + float(oc.y - c.y)) / H) * 100.0f - 50.0f));
    KVTLiveviewController* l = lvc();
    if (!l) return;
    KVTCtrlLiveview::Ref ref = l->GetLink(KVTCtrlLiveview::kOverlaySetting);
    // The vertical value goes first in this call.
    if (auto* o = l->Linked<KVTCtrlOverlaySetting>(ref)) o->SetOverlayMoveVal(vertical, horizontal);
}

void Liveview::moveVertical(int32_t v) {
    Point c;
    Size D;
    overlayImageCentre(false, &c, &D);
    // v is a percentage of the displayed height counted from the image's centre: 20 with a height
    // of 300 moves the overlay's centre by 60.
    double y = c.y + v * D.height / 100;
    CKVCamera* cam = camera();
    if (cam && cam->IsCropModeOn()) {
        const int32_t z = lvc() ? lvc()->m_nZoom.load() : 100;
        // A small fixed correction for three exact zoom values in crop mode; another zoom gets
        // none. It is taken away here and added in moveHorizontal, so the two tables have to be
        // changed separately.
        y -= z == 200 ? 3 : z == 330 ? 5 : z == 490 ? 7 : 0;
    }
    const Point now = centreInSuperview(overlayImageView_);
    // A NaN written into the frame would come back from centreInSuperview on the next call and
    // keep the overlay from being placed again, so the move is dropped.
    if (std::isnan(y) || std::isnan(now.x)) return;
    placeCentre(overlayImageView_, {now.x, y});
}

void Liveview::moveHorizontal(int32_t u) {
    Point c;
    Size D;
    overlayImageCentre(false, &c, &D);
    // The same reckoning as in moveVertical, along the width. Each of the two methods keeps the
    // other axis as it finds it, so they can run in either order.
    double x = c.x + u * D.width / 100;
    CKVCamera* cam = camera();
    if (cam && cam->IsCropModeOn()) {
        const int32_t z = lvc() ? lvc()->m_nZoom.load() : 100;
        x += z == 200 ? 4 : z == 330 ? 6 : z == 490 ? 8 : 0;
    }
    const Point now = centreInSuperview(overlayImageView_);
    if (std::isnan(x) || std::isnan(now.y)) return;
    placeCentre(overlayImageView_, {x, now.y});
}

void Liveview::updateOverlayPos() {
    hooks.note("updateOverlayPos");
    KVTLiveviewController* c = lvc();
    if (!c) return;
    int32_t h = 0, v = 0;
    {
        // The values are copied out inside this block, so ref is already released when the overlay
        // view is told and its delegate asks the controller again.
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kOverlaySetting);
        auto* o = c->Linked<KVTCtrlOverlaySetting>(ref);
        if (!o) return;
        h = o->m_OverlayMoveHorizontalVal.load(), v = o->m_OverlayMoveVerticalVal.load();
    }
    // The view passes these on to overlayMoveDelegate's moveHorizontal and moveVertical, which do
    // the placing.
    overlayImageView_->changeHorizontalVal(h);
    overlayImageView_->changeVertivalVal(v);
}

// ---- The focus-area view

void Liveview::updateAFAreaRect() {
    hooks.note("updateAFAreaRect");
    if (afAreaView_->isCWB()) {
        int32_t c = -1, r = -1;
        if (KVTLiveviewController* l = lvc()) l->GetFinestAFAreaDivision(&c, &r);
        // Since -1 is also the starting value, a missing controller ends here too. The old
        // division and the old rectangle then both stay.
        if (c == -1 || r == -1) return;
        afAreaView_->setAFDivision(c, r);
    }
    afAreaView_->setAFRect(liveImageView_->getValidateAFRect());
}

Rect Liveview::getValidateAFRect() { return liveImageView_->getValidateAFRect(); }

// From the live image view's paint: the grid is rebuilt after it, not inside it.
void Liveview::notifyResizeLiveView() {
    post([this] { updateAFAreaRect(); });
}

void Liveview::showAFArea() {
    hooks.note("showAFArea");
    // In this mode the division comes from updateAFAreaRect, so it has to be fetched before the
    // position and size are worked out from it.
    if (afAreaView_->isCWB()) {
        updateAFAreaRect();
        afAreaView_->setAFCurrentPosAndSize();
    }
    const Rect r = liveImageView_->getValidateAFRect();
    // The picture's rectangle needs a positive, finite size and a finite origin. A rectangle that
    // fails this must not reach the focus view, so the retry below takes over.
    const bool usable = r.size.width > 0 && r.size.height > 0 && std::isfinite(r.size.width) &&
                        std::isfinite(r.size.height) && std::isfinite(r.minX()) && std::isfinite(r.minY());
    if (!usable) {
        // Not laid out yet: again shortly, for a bounded time.
        const double now = kvui::Clock::main().now();
        // The timer that has just fired is still held in afRetry_, which tells a retry from a
        // fresh request. Only a fresh one sets the start, so the bound runs from the first
        // failure.
        if (!afRetry_) afRetryStart_ = now;
        if (now - afRetryStart_ >= kAFRetryBound) {
            // Clearing the timer lets a later call start a new two-second run. The log flag stays
            // up until a usable rectangle turns up, so repeated runs write one line.
            afRetry_.reset();
            if (!afRetryLogged_) kvp::systemLog(kLog, "focus area: no usable image rectangle; the area stays hidden");
            afRetryLogged_ = true;
            return;
        }
        // A new request replaces the waiting timer, so no more than one retry is pending.
        if (afRetry_) afRetry_->invalidate();
        std::weak_ptr<void> alive = lifetimeToken();
        afRetry_ = kvui::Timer::scheduledTimerWithTimeIntervalBlock(kAFRetrySeconds, [this, alive](kvui::Timer&) {
            // The token is tested before isGoing(), because the timer can fire after the panel has
            // gone and a member call would then touch a dead object.
            if (alive.expired() || isGoing()) return;
            showAFArea();
        });
        return;
    }
    if (afRetry_) afRetry_->invalidate();
    afRetry_.reset();
    afRetryLogged_ = false;
    afAreaView_->setHidden(false);
    liveImageView_->showAFArea();
    afAreaView_->setAFRect(r);
    afAreaView_->showFocusView(r);
}

void Liveview::dismissAFArea() {
    hooks.note("dismissAFArea");
    // A retry left pending would show the area again shortly after it was dismissed.
    if (afRetry_) afRetry_->invalidate();
    afRetry_.reset();
    afAreaView_->setHidden(true);
    afAreaView_->dismissFocusView();
}

// ---- The live image view's frame

void Liveview::viewFrameDidChange() {
    KVTLiveviewController* c = lvc();
    const double a = angleOf(c ? c->GetRotation() : 0);
    const Rect lf = liveImageView_->frame();
    // Each overlay lies as the live image view does: the same origin, size and turn.
    auto follow = [&](kvui::View* v) {
        // The frame is set after the turn, so the copied origin and size are what stands at the
        // end.
        v->setFrameRotation(a);
        v->setFrame(lf);
    };
    follow(liveMaskView_);
    // The mask picture is drawn to liveMaskView_'s bounds, so it is made after that view has taken
    // its new frame.
    updateImageMaskImage(false);
    follow(cropAreaFrameView_);
    follow(guidelineView_);
    guidelineView_->setRotate(a);
    // The scroll view is the panel's, not the base view's: the quarter-turn layout (doRotate)
    // places it with the scrollers' room; a frame in the base view's terms would move it.
    const bool live = c && c->IsLiveViewActive();
    if (c && c->m_nZoom.load() != 100) resizeDocumentView(live);
    follow(afAreaView_);
    updateAFAreaRect();
    afAreaView_->setNeedsDisplay();
    // Hidden guide lines are skipped here, so whoever shows them has to bring their rectangle up
    // to date.
    if (!guidelineView_->isHidden()) updateGuideline(live);
    guidelineView_->changeGuidelineForValidateImageRect();
    cropAreaFrameView_->setNeedsDisplay();
    const Rect b = liveImageView_->bounds();
    const double w = std::trunc(b.size.width), h = std::trunc(b.size.height);
    // The size is read here and captured by value, so the worker does not touch the view. The
    // controller is fetched anew because this block runs later.
    onWorker([this, w, h] {
        if (KVTLiveviewController* l = lvc()) l->SetLiveViewSizeByWidth(w, h);
    });
}

// ---- The camera's image size

void Liveview::readCropFrame() {
    // The camera is read on the caller's thread and only the finished result goes into the posted
    // block. An empty result makes the crop view draw nothing.
    std::optional<_CROP_AREA_FRAME_INFO> info = CropAreaFrameView::readFrameInfo();
    post([this, info] { cropAreaFrameView_->setFrameInfo(info); });
}

void Liveview::changeProp() {
    hooks.note("changeProp");
    KVTLiveviewController* c = lvc();
    CKVCamera* cam = camera();
    if (!c) return;
    // Stays false without a camera or when the values fail the checks. The crop frame, the mask
    // and the belt ratio are then left alone, while the focus-area division at the end is still
    // renewed.
    bool read = false;
    if (cam) {
        try {
            const bool pell1 = cam->IsPell1();
            DevicePropMap map;
            map["ImageSize"].SetEmpty();
            // For IsPell1 cameras this property is neither asked for nor checked, and the fixed
            // value 2 is compared in its place.
            if (!pell1) map["LiveViewImageSize"].SetEmpty();
            cam->GetDeviceProp(map, false);
            const DevicePropValue& s = map["ImageSize"];
            if (DevicePropMap::IsAllValid(map) && s.GetType() == DEVICEPROP_TYPE_LONG &&
                (pell1 || map["LiveViewImageSize"].GetType() == DEVICEPROP_TYPE_LONG)) {
                read = true;
                const int64_t L = pell1 ? 2 : map["LiveViewImageSize"].GetLong(), S = s.GetLong();
                // The aspect is worked out again only when one of the two sizes differs from the
                // last one seen.
                if (S != lastImageSize.load() || L != lastLiveViewImageSize.load()) {
                    lastImageSize = S;
                    lastLiveViewImageSize = L;
                    // 16:9 stands if ImageAspectOfSize leaves the two values unwritten.
                    float ax = 16, ay = 9;
                    KVTCtrlAFArea::ImageAspectOfSize(S, &ax, &ay);
                    c->SetAspect(ax, ay);
                }
            }
        } catch (...) {
            KVTLogCaught("Liveview::changeProp");
        }
    }
    if (read) {
        bool navLive = false;
        {
            KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kNavigator);
            if (auto* nav = c->Linked<KVTCtrlLiveviewNav>(ref)) navLive = nav->IsLiveMode();
        }
        // The document view is not laid out again here: the zoom and the frames' path do it, and
        // a layout on every refresh scrolled the clip view, which the scroll wiring took for a
        // hand move (clicks at fit then missed every cell).
        if (navLive && c->m_nZoom.load() == 100 && cam->IsSportsFinderModeOn()) {
            readCropFrame();
            post([this] {
                cropAreaFrameView_->setHidden(false);
                cropAreaFrameView_->setNeedsDisplay();
                updateImageMaskImage(false);
            });
        } else {
            post([this] {
                cropAreaFrameView_->setHidden(true);
                updateImageMaskImage(false);
            });
        }
        // Called without post because the method sends itself to the main thread when needed.
        overlayImageView_->setAdjustInBlackBeltRatio(c->GetBlackBeltRatio());
    }
    int32_t cols = 0, rows = 0;
    c->GetAFAreaDivision(&cols, &rows);
    post([this, cols, rows] {
        afAreaView_->setAFDivision(cols, rows);
        updateAFAreaRect();
        afAreaView_->setAFCurrentPosAndSize();
    });
}

// ---- The mask

kvui::Image Liveview::CreateImageMaskImage(const Rect& r) {
    KVTLiveviewController* c = lvc();
    const double W = r.size.width, H = r.size.height;
    float x = 0, y = 0, w = 0, h = 0;
    // Written as !(W >= 1) so that NaN is turned down as well as sizes under one. The null picture
    // tells updateImageMaskImage to keep the mask it has.
    if (!c || !(W >= 1) || !(H >= 1) || !c->GetValidImageRect(float(W), float(H), &x, &y, &w, &h)) return Image();
    // Rounded up so that a part pixel at the edge is covered: a width of 640.4 needs 641 columns.
    QImage q(int(std::ceil(W)), int(std::ceil(H)), QImage::Format_ARGB32_Premultiplied);
    q.fill(Qt::transparent);
    {
        // The inner block ends the painter before the finished picture is handed on.
        QPainter p(&q);
        const QColor ground(backgroundColorRef.r, backgroundColorRef.g, backgroundColorRef.b, backgroundColorRef.a);
        // The bands in the view's y-up terms, drawn into the top-down picture.
        auto band = [&](double bx, double by, double bw, double bh) { p.fillRect(QRectF(bx, H - by - bh, bw, bh), ground); };
        // e is how much wider the right band is than the left one, and g compares the upper with
        // the lower. With W = 100, x = 10 and w = 70, the bands are 10 and 20 wide and e is 10.
        // The left band is then drawn 10 + 5 = 15 wide, and the right one starts at 80 - 2.5 =
        // 77.5.
        const double e = W - (2 * x + w), g = H - (2 * y + h);
        if (x > 0) band(0, 0, x + std::max(e, 0.0) / 2, H);
        // The right and upper bands run at least 4 past the edge, so no strip is left open there;
        // the painter cuts off what lies outside the picture.
        if (W > x + w) {
            if (e > 0)
                band(x + w - e / 4, 0, W - (x + w) + 4 + e / 2, H);
            else
                band(x + w, 0, W - (x + w) + 4, H);
        }
        // y counts from the bottom, so this is the lower band. For H = 100 and a band 20 high,
        // band() draws it from row 80 down.
        if (y > 0) band(0, 0, W + 4, y + std::max(g, 0.0) / 2);
        if (H > y + h) {
            if (g > 0)
                band(0, y + h - g / 4, W + 4, H - (y + h) + 4 + g / 2);
            else
                band(0, y + h, W + 4, H - (y + h) + 4);
        }
    }
    return Image(q);
}

void Liveview::updateImageMaskImage(bool force) {
    hooks.note(std::string("updateImageMaskImage:") + (force ? "YES" : "NO"));
    const Image mask = CreateImageMaskImage(liveMaskView_->bounds());
    // A null picture means there was no usable image rectangle, and the previous mask is kept.
    if (!mask.isNull()) liveMaskView_->setImage(mask);
    bool navLive = false;
    if (KVTLiveviewController* c = lvc()) {
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kNavigator);
        if (auto* nav = c->Linked<KVTCtrlLiveviewNav>(ref)) navLive = nav->IsLiveMode();
    }
    CKVCamera* cam = camera();
    // force stands in for the navigator's live mode only; a connected camera is needed in both
    // cases.
    liveMaskView_->setHidden(!((force || navLive) && cam && cam->IsConnected()));
}

// ---- The guide lines

void Liveview::updateGuideline(bool live) {
    hooks.note(std::string("updateGuideline:") + (live ? "YES" : "NO"));
    KVTLiveviewController* c = lvc();
    if (!c) return;
    Size source = liveImageView_->image().size();
    // Live view takes the size of the camera's frame, otherwise the held picture's size is used.
    if (live) c->GetLiveViewFrameSize(&source.width, &source.height);
    bool usable = false;
    Rect r = fitInto(source, liveImageView_->bounds().size, &usable);
    // Without a usable scale r is the whole bounds, and it goes to the guide lines as it is.
    if (live && usable) {
        double lw = r.size.width, lh = r.size.height;
        c->GetLiveViewImageSize(&lw, &lh, r.size.width, r.size.height);
        const double x = r.minX() + (r.size.width - lw) / 2, y = r.minY() + (r.size.height - lh) / 2;
        const double k = c->GetViewAngleRatio();
        // The rectangle is shrunk or widened about its own centre by the view-angle ratio: with lw
        // = 600 and k = 0.5 it is 300 wide and starts 150 further in.
        r = Rect(x + (lw - k * lw) / 2, y + (lh - k * lh) / 2, k * lw, k * lh);
    }
    if (KVTCtrlGuidelineView* g = guidelineView_->controller()) g->SetGuidelineOffset(_offsetX, _offsetY);
    guidelineView_->setGuidelineRect(r);
}

void Liveview::propertyRegisterSave() {
    // The guide lines' settings belong to the view's controller, so saving and restoring go there
    // and do nothing without one.
    if (KVTCtrlGuidelineView* g = guidelineView_->controller()) g->SaveProperty();
}

void Liveview::propertyRegisterRestore() {
    if (KVTCtrlGuidelineView* g = guidelineView_->controller()) g->RestoreProperty();
}
