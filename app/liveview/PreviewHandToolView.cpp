// The hand-tool view over the captured image: placement and turn, limits and picture frame
// from the controller's zoom and hand position, and the refused moves at the edges.
#include "kvliveviewui/PreviewHandToolView.h"

#include <algorithm>
#include <cmath>

#include "kvliveview/KVTLiveviewController.h"

using kvui::Point;
using kvui::Rect;

PreviewHandToolView::PreviewHandToolView(const Rect& frame) : kvui::View(frame) { initialize(); }

PreviewHandToolView::~PreviewHandToolView() {
    if (imageView_) imageView_->setImage(kvui::Image());
}

void PreviewHandToolView::initialize() {
    isLeftMoveMax_ = isTopMoveMax_ = isRightMoveMax_ = isBottomMoveMax_ = false;
    _zoom = 100;
    _rotate = 0;
    imageView_ = new kvui::ImageView(Rect(0, 0, frame().size.width, frame().size.height));
    imageView_->setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
    addSubview(imageView_);
}

KVTLiveviewController* PreviewHandToolView::controller() { return KVTLiveviewController::GetInstance(); }

void PreviewHandToolView::setImage(kvui::Image image) { imageView_->setImage(std::move(image)); }

Point PreviewHandToolView::currentPos() const { return {currentX_.load(), currentY_.load()}; }

// Centres the view in its superview for the controller's rotation; w and h are the sizes before
// the turn. On a quarter turn they change places, and w or h is added where the turned view's
// origin lies on the far side. For 200 by 100 in 400 by 300 the origins are (100, 100), (150,
// 250), (300, 200) and (250, 50) for rotations 0 to 3.
void PreviewHandToolView::setViewSizeWidthHeight(double w, double h) {
    KVTLiveviewController* c = controller();
    const int32_t r = c ? c->GetRotation() : 0;
    const Rect f = frame();
    const kvui::Size S = superview() ? superview()->frame().size : kvui::Size{w, h};
    double x, y;
    switch (r) {
    case 1: x = (S.width - h) / 2, y = (S.height - w) / 2 + w; break;
    case 2: x = (S.width - w) / 2 + w, y = (S.height - h) / 2 + h; break;
    case 3: x = (S.width - h) / 2 + h, y = (S.height - w) / 2; break;
    default: x = (S.width - w) / 2, y = (S.height - h) / 2; break;
    }
    // Same size and turn, and still centred (the base view may have changed size since).
    const bool placed = std::fabs(f.origin.x - x) < 1 && std::fabs(f.origin.y - y) < 1;
    if (r == _rotate && std::trunc(w) == std::trunc(f.size.width) && std::trunc(h) == std::trunc(f.size.height) &&
        placed) {
        // The zoom may still have changed, so the picture is laid out again, with the hand
        // position unscaled.
        update(1.0);
        return;
    }
    const double oldWidth = f.size.width;
    setFrameCenterRotation(-90.0 * r);
    setFrame(Rect(x, y, w, h));
    _rotate = r;
    // A first layout from nothing keeps the position as it is.
    update(oldWidth > 0 ? frame().size.width / oldWidth : 1.0);
}

// Lays the picture out from the controller's zoom and hand position. The order counts: the limits
// read back the columns and rows just set, and the visible rectangle is asked for only after the
// position and the image size have been written.
void PreviewHandToolView::update(double scale) {
    ++updates_;
    KVTLiveviewController* c = controller();
    if (!c) return;
    const int32_t zoom = c->m_nZoom.load();
    _zoom = zoom;
    const double z = zoom / 100.0;
    const kvui::Size F = frame().size;
    const double ZW = F.width * z, ZH = F.height * z;
    c->SetFocusPointColumns(int32_t(std::trunc(ZW)));
    c->SetFocusPointRows(int32_t(std::trunc(ZH)));
    // Half of what the zoomed picture has over the view. A view 400 wide at zoom 250 gives 1000
    // columns and 500 - 200 = 300, so the position may run from -300 to 300; at zoom 100 it is
    // held at 0.
    moveMaxX_ = int32_t(std::trunc(double(c->GetFocusPointColumns() / 2) - F.width * 0.5));
    moveMinX_ = -moveMaxX_;
    moveMaxY_ = int32_t(std::trunc(double(c->GetFocusPointRows() / 2) - F.height * 0.5));
    moveMinY_ = -moveMaxY_;
    // The upper limit first, then the lower one: the lower wins when they cross.
    auto limit = [](double v, int32_t lo, int32_t hi) {
        int32_t t = int32_t(std::trunc(v));
        if (t > hi) t = hi;
        if (t < lo) t = lo;
        return t;
    };
    c->m_nZoomPosX = limit(c->m_nZoomPosX.load() * scale, moveMinX_, moveMaxX_);
    c->m_nZoomPosY = limit(c->m_nZoomPosY.load() * scale, moveMinY_, moveMaxY_);
    c->SetLiveImageSize(ZW, ZH);
    c->UpdateNavigatorFrame();
    const KVTVisibleRect v = c->GetVisibleRect();
    // Negated because the picture moves against the visible part: a visible part that starts at
    // 300 puts the picture at -300.
    const Point o{-v.originX, -v.originY};
    imageView_->setFrame(Rect(o, {ZW, ZH}));
    currentX_ = o.x, currentY_ = o.y;
}

void PreviewHandToolView::updateDisplayPointFromScale() {
    KVTLiveviewController* c = controller();
    if (!c) return;
    const int32_t zoom = c->m_nZoom.load();
    if (zoom == _zoom) return;
    // Read before update, which overwrites _zoom. The ratio scales the hand position, so going
    // from 100 to 200 doubles it; an old zoom of 0 leaves it unscaled.
    const int32_t old = _zoom;
    _zoom = zoom;
    update(old != 0 ? double(zoom) / old : 1.0);
}

bool PreviewHandToolView::canMoveX(double dx) const {
    const Rect i = imageView_->frame();
    // The picture's edges may touch the view's but not come inside them: at -300 and 1000 wide in
    // a view of 400, a dx of 300 or -300 is allowed and 301 is not.
    return !(i.origin.x + dx > 0 || frame().size.width > i.origin.x + dx + i.size.width);
}

bool PreviewHandToolView::canMoveY(double dy) const {
    const Rect i = imageView_->frame();
    return !(i.origin.y + dy > 0 || frame().size.height > i.origin.y + dy + i.size.height);
}

// A move that would bare an edge is dropped whole on that axis, not shortened: from -10 a dx of 15
// leaves the picture at -10 and sets the left flag. The other axis still moves.
void PreviewHandToolView::moveXY(double dx, double dy) {
    isLeftMoveMax_ = isTopMoveMax_ = isRightMoveMax_ = isBottomMoveMax_ = false;
    const Rect i = imageView_->frame();
    const kvui::Size F = frame().size;
    if (i.origin.x + dx > 0) {
        isLeftMoveMax_ = true;
        dx = 0;
    }
    // After a refusal on the left dx is already 0, so this tests the picture where it stands; one
    // narrower than the view can set both flags.
    if (F.width > i.origin.x + dx + i.size.width) {
        isRightMoveMax_ = true;
        dx = 0;
    }
    if (i.origin.y + dy > 0) {
        isTopMoveMax_ = true;
        dy = 0;
    }
    if (F.height > i.origin.y + dy + i.size.height) {
        isBottomMoveMax_ = true;
        dy = 0;
    }
    const Point o{i.origin.x + dx, i.origin.y + dy};
    imageView_->setFrameOrigin(o);
    currentX_ = o.x, currentY_ = o.y;
}
