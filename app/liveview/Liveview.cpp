// The live-view panel: its views made in stacking order, its layout in the camera operation
// window, ground and cursors, the reset when the camera goes, the zoomed image's crop and
// document view, and the quarter-turn layout.
#include "kvliveviewui/Liveview.h"

#include <algorithm>
#include <cmath>

#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlOverlaySetting.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvplatform/runloop.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvsession/korvlr_record.h"
#include "kvui/application.h"

using kvui::Point;
using kvui::Rect;
using kvui::Size;

namespace {
constexpr uint64_t kTrackingOptions = kvui::TrackingMouseEnteredAndExited | kvui::TrackingMouseMoved |
                                      kvui::TrackingActiveInActiveApp | kvui::TrackingInVisibleRect;
// The result label's height under the base view.
constexpr double kLabelHeight = 17;
// Shortcut functions 22 to 25 move the focus area.
constexpr int32_t kFirstAreaMove = 22, kLastAreaMove = 25;
kvui::Color grey(int level) { return kvui::Color::rgb(level, level, level); }
}  // namespace

Liveview::Liveview(const Rect& frame) : NSBaseView(frame) {
    // The children are placed in the panel's own coordinates, so they start at a zero origin with
    // the frame's size. setScreenDisplayPane and setImagePos later give the base view its real
    // size and place.
    const Rect inner(0, 0, frame.size.width, frame.size.height);
    // Bottom to top: the scroll view, the base view with the live image, the mask, the overlay
    // picture in its container, the focus area, the crop frame, the guide lines, the hand-tool
    // image in its container, the navigator, the labels.
    liveScrollView_ = new LiveviewScrollView(inner);
    addSubview(liveScrollView_);
    liveBaseView_ = new LiveBaseView(inner);
    addSubview(liveBaseView_);
    liveImageView_ = new LiveviewImageView(inner);
    liveBaseView_->addSubview(liveImageView_);
    liveMaskView_ = new kvui::ImageView(inner);
    liveMaskView_->setHidden(true);
    liveBaseView_->addSubview(liveMaskView_);
    overlayContainer_ = new OverlayContainerView(inner);
    liveBaseView_->addSubview(overlayContainer_);
    overlayImageView_ = new OverlayImageView(inner);
    overlayImageView_->setHidden(true);
    overlayContainer_->addSubview(overlayImageView_);
    afAreaView_ = new AFArea(inner);
    liveBaseView_->addSubview(afAreaView_);
    cropAreaFrameView_ = new CropAreaFrameView(inner);
    cropAreaFrameView_->setHidden(true);
    liveBaseView_->addSubview(cropAreaFrameView_);
    guidelineView_ = new GuidelineView(inner);
    guidelineView_->setHidden(true);
    liveBaseView_->addSubview(guidelineView_);
    handToolContainer_ = new PassThroughView(inner);
    liveBaseView_->addSubview(handToolContainer_);
    handToolImageView_ = new kvui::ImageView(inner);
    handToolImageView_->setHidden(true);
    handToolContainer_->addSubview(handToolImageView_);
    previewHandToolView_ = new PreviewHandToolView(Rect(0, 0, 160, 120));
    previewHandToolView_->setHidden(true);
    // Centred over the picture; a wheel over it goes on to the scroll view as over the picture.
    liveBaseView_->addSubview(previewHandToolView_);
    lblResult_ = new kvui::TextField(Rect(0, 0, frame.size.width, kLabelHeight));
    lblResult_->setEditable(false);
    lblResult_->setBordered(false);
    lblResult_->setDrawsBackground(false);
    addSubview(lblResult_);
    lbl_rate_ = new kvui::TextField(Rect(4, 4, 120, kLabelHeight));
    lbl_rate_->setEditable(false);
    lbl_rate_->setBordered(false);
    lbl_rate_->setDrawsBackground(false);
    addSubview(lbl_rate_);
    // Runs last because it binds the controller and sets up tracking on a panel whose child views
    // already exist. The scrollers, document view, delegates and zoom cursors come later, in
    // initializeProperty.
    initialize();
}

Liveview::~Liveview() {
    markGoing();
    // Its tasks call this panel back: they end first.
    afAreaView_->markGoing();
    unwireScrolling();
    // No event relay inside update: from here on, then no worker of this panel, which reads
    // the bound controller, before the binding is cleared.
    if (KVTController* c = kvtController()) c->UnregisterCallBack(static_cast<NSBaseView*>(this));
    waitForWorkers();
    unbindController();
}

void Liveview::initialize() {
    // Without a controller the panel stays unbound, but it still gets its ground colour and
    // tracking area. With one, the shared zoom goes back to 100 and the position to the centre,
    // then the position is read back into _currentPos.
    _currentCursorType = 0;
    if (KVTLiveviewController* c = KVTLiveviewController::GetInstance()) {
        bindSharedController(c);
        bound_ = true;
        c->SetViewPosition(0, 0);
        c->m_nZoom = 100;
        std::lock_guard<std::mutex> g(posLock_);
        _currentPos = {double(c->m_nZoomPosX.load()), double(c->m_nZoomPosY.load())};
    }
    backgroundColorRef = grey(kGreyNormal);
    setMouseTrackingArea();
}

// Gives null when nothing is bound or when the bound controller is of another type, so callers
// test the result before using it.
KVTLiveviewController* Liveview::lvc() const { return dynamic_cast<KVTLiveviewController*>(kvtController()); }

CKVCamera* Liveview::camera() const { return CKVCamera::GetInstance(); }

bool Liveview::gridWindowOpen() const {
    CKVCamera* cam = camera();
    return cam && cam->m_bFrameGuideGridWindow.load();
}

void Liveview::initializeProperty() {
    // The order matters here. The scrollers and document view must exist before the ground is
    // applied and before doRotate, whose last steps size the document view through
    // resizeDocumentView.
    zoomInCursor = std::make_shared<kvui::Cursor>(kvui::Image::imageNamed("CUR_ZOOM_16_P"), Point{8, 8});
    zoomOutCursor = std::make_shared<kvui::Cursor>(kvui::Image::imageNamed("CUR_ZOOM_16_M"), Point{8, 8});
    setWantsLayer(true);
    vScroller_ = new LiveviewScroller(Rect(0, 0, kScrollerRoom, 100));
    hScroller_ = new LiveviewScroller(Rect(0, 0, 100, kScrollerRoom));
    liveScrollView_->setVerticalScroller(vScroller_);
    liveScrollView_->setHorizontalScroller(hScroller_);
    _dummyView = new kvui::ImageView(Rect(Point{0, 0}, liveImageView_->frame().size));
    _dummyView->setImageScaling(kvui::ImageScaling::AxesIndependently);
    liveScrollView_->setDocumentView(_dummyView);
    setLiveScreenBackgroundColor();
    scrollersShown(false);
    liveImageView_->changeFrameDelegate = this;
    liveImageView_->delegate = this;
    liveBaseView_->delegate = this;
    isZooming = 100;
    {
        std::lock_guard<std::mutex> g(posLock_);
        _currentPos = {0, 0};
    }
    rotateScaleFactor = 1.0;
    {
        // A camera write: on the panel's worker.
        const Rect b = liveImageView_->bounds();
        // The size is measured here and handed to the worker by value, so the task touches no
        // view. Fractions are dropped: a width of 666.67 is sent as 666.
        const double w = std::trunc(b.size.width), h = std::trunc(b.size.height);
        onWorker([this, w, h] {
            if (KVTLiveviewController* c = lvc()) c->SetLiveViewSizeByWidth(w, h);
        });
    }
    isOnScroller = false;
    vScroller_->delegate = hScroller_->delegate = liveScrollView_->delegate = this;
    wireScrolling();
    // The frame-rate readout's switch comes with the ground's record read.
    lbl_rate_->setHidden(!isDispFPS.load());
    doRotate();
    addShortcutListener();
    lblResult_->setStringValue("");
    lblResult_->setHidden(true);
    afAreaView_->initialize();
    afAreaView_->delegate = this;
    overlayImageView_->overlayMoveDelegate = this;
}

bool Liveview::shortcutFunction(int32_t function) {
    // Functions 22 to 25 become directions 0 to 3 for shortcutProcAreaMove. For other numbers
    // nothing is done and false tells the caller that the shortcut was not taken.
    if (function < kFirstAreaMove || function > kLastAreaMove) return false;
    shortcutProcAreaMove(function - kFirstAreaMove);
    return true;
}

void Liveview::setMouseTrackingArea() {
    // The old area is taken off first, so that repeated calls, one for each setFrame, do not pile
    // up areas that would each report the same mouse movement.
    if (tracking_) removeTrackingArea(tracking_);
    tracking_ = std::make_shared<kvui::TrackingArea>(bounds(), kTrackingOptions, this);
    addTrackingArea(tracking_);
}

// ---- Layout

void Liveview::setFrame(const Rect& frame) {
    NSBaseView::setFrame(frame);
    // Must follow the base class call, since the new tracking area is built from bounds(), which
    // has the new size only by then.
    setMouseTrackingArea();
}

void Liveview::initPanelLiveview(KVTWinScreenDisplayItem* item) {
    if (!item) return;
    // Position and size are the panel's bounds converted out of its own coordinates, with
    // fractions cut off towards zero.
    const Rect r = convertRectToView(bounds(), nullptr);
    item->SetPosition(int64_t(r.origin.x), int64_t(r.origin.y));
    item->SetSize(int64_t(r.size.width), int64_t(r.size.height));
    item->SetMargin(1, 1, 1, 1);
    // Alignment 3, row 0, column 0 in every state (the window's table takes row, alignment,
    // column).
    for (int32_t state = 0; state < 3; ++state) item->SetLayout(state, 0, 3, 0);
}

void Liveview::setScreenDisplayPane(int64_t state) {
    state_ = state;
    // Fits a 4:3 area into the frame less 40 across and 60 down. A frame of 840 by 560 leaves 800
    // by 500; 800 * 3 / 4 is 600, more than 500, so height rules and the area is about 667 by 500.
    // A frame of 440 by 660 leaves 400 by 600, so width rules and the area is 400 by 300.
    const double W = frame().size.width - 40, H = frame().size.height - 60;
    Size area = W * 3 / 4 > H ? Size{H * 4 / 3, H} : Size{W, W * 3 / 4};
    // A frame smaller than the margins would give negative sizes. Width stops at 0 and height at
    // kMinImageHeight, so the area is no longer 4:3 once the height floor takes hold.
    area.width = std::max(0.0, area.width);
    area.height = std::max(kMinImageHeight, area.height);
    liveBaseView_->setFrameSize(area);
    liveImageView_->setFrameSize(area);
    // Kept apart from the views so that capturedDecodeBound can work out its answer without
    // touching a view.
    areaWidth_ = area.width;
    areaHigh_ = area.height;
    lblResult_->setFrameSize({area.width, lblResult_->frame().size.height});
    // Sets the current cursor kind again, which replaces the cursor rectangle.
    setCursor(_currentCursorType);
}

Size Liveview::capturedDecodeBound() const {
    KVTLiveviewController* c = KVTLiveviewController::GetInstance();
    // A zoom below 100, or no controller, counts as 100, so the bound never falls under the area
    // at fit. An area of 800 by 600 at zoom 160 gives 800 * 1.6 * 2 = 2560 by 1920.
    const double zoom = std::max(100, c ? int(c->m_nZoom.load()) : 100) / 100.0;
    constexpr double kDevicePixels = 2;
    return {std::ceil(areaWidth_.load() * zoom * kDevicePixels), std::ceil(areaHigh_.load() * zoom * kDevicePixels)};
}

Size Liveview::getImageViewSize() const {
    const Rect b = liveBaseView_->bounds();
    return {b.size.width, b.size.height - lblResult_->frame().size.height};
}

void Liveview::setImagePos(Point) {
    const Size f = frame().size, bf = liveBaseView_->frame().size;
    // The point passed in is not used: the base view is centred in the panel and the label put
    // directly beneath it. With a panel of 840 by 560 and a base view of 640 by 480, the origin is
    // (100, 40) and the 17-high label sits at y 23. The base view moves through its animator,
    // while the label is placed at once.
    const Point o{(f.width - bf.width) / 2, (f.height - bf.height) / 2};
    liveBaseView_->animator().setFrameOrigin(o);
    lblResult_->setFrameOrigin({o.x, o.y - lblResult_->frame().size.height});
    liveImageView_->setFrameOrigin({0, 0});
}

void Liveview::setLiveScreenBackgroundColor() {
    // The colour already known is shown straight away, so the panel does not wait for the settings
    // read. The worker then reads the record, and the posted task changes the views.
    applyGround();
    // The settings record is read off the main thread; the ground and the mask follow it.
    onWorker([this] {
        // Zeroed first, so a read that fills nothing leaves the frame rate switch at 0. A missing
        // camera or a failed read gives the normal ground.
        _KORVLR_PROPERTY record{};
        CKVCamera* cam = camera();
        const bool dark = cam && cam->ReadProperty(&record) == 0 && record.lvImageAreaBackColor == 1;
        const bool rate = cam && record.DisplayFramerate != 0;
        post([this, dark, rate] {
            isDispFPS = rate;
            if (!rate) lbl_rate_->setHidden(true);
            const kvui::Color g = grey(dark ? kGreyDark : kGreyNormal);
            // An unchanged colour ends the task here, after the frame rate switch has been dealt
            // with, and saves repainting the ground and remaking the mask.
            if (g == backgroundColorRef) return;
            backgroundColorRef = g;
            applyGround();
            updateImageMaskImage(false);
        });
    });
}

void Liveview::applyGround() {
    setLayerBackgroundColor(backgroundColorRef);
    for (kvui::View* v : std::initializer_list<kvui::View*>{vScroller_, hScroller_, _dummyView, liveImageView_}) {
        // The scrollers and document view are made in initializeProperty, so a null entry is
        // passed over.
        if (!v) continue;
        v->setWantsLayer(true);
        v->setLayerBackgroundColor(backgroundColorRef);
    }
    // The scroll view draws no background of its own; the colour comes from its content view and
    // the views inside.
    liveScrollView_->setDrawsBackground(false);
    liveScrollView_->contentView()->setWantsLayer(true);
    liveScrollView_->contentView()->setLayerBackgroundColor(backgroundColorRef);
}

void Liveview::hideLiveView(bool hide) { liveImageView_->setHidden(hide); }

void Liveview::showLabelResult() {
    lblResult_->setStringValue("");
    lblResult_->setHidden(false);
}

void Liveview::hideLabelResult() { lblResult_->setHidden(true); }

void Liveview::setCursor(uint64_t kind) {
    discardCursorRects();
    // Remembered so that setScreenDisplayPane can put the same cursor back after a change of size.
    _currentCursorType = kind;
    switch (kind) {
    case 1: shownCursor_ = zoomInCursor; break;
    case 2: shownCursor_ = zoomOutCursor; break;
    case 3: shownCursor_ = kvui::Cursor::openHandCursor(); break;
    case 4: shownCursor_ = kvui::Cursor::closedHandCursor(); break;
    default: shownCursor_ = kvui::Cursor::arrowCursor(); break;
    }
    // The two zoom cursors are made in initializeProperty. If kind 1 or 2 is asked for while its
    // cursor is still null, the arrow stands in.
    if (!shownCursor_) shownCursor_ = kvui::Cursor::arrowCursor();
    addCursorRect(bounds(), shownCursor_);
}

void Liveview::restoreCursor() {
    // Brings back the active tool's cursor by sending that tool's event through update again. The
    // overlay's hand tool wins over the live view's tools, and it counts only while the overlay
    // image is on. With no tool active the cursor is left as it is.
    KVTLiveviewController* c = lvc();
    if (!c) return;
    {
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kOverlaySetting);
        if (auto* o = c->Linked<KVTCtrlOverlaySetting>(ref); o && o->m_OverlayImageOn.load() && o->m_bHandTool.load()) {
            update(KVT_EVENTTYPE_OVERLAY_HANDTOOL_ON);
            return;
        }
    }
    if (c->IsHandTool())
        update(KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_ON);
    else if (c->IsZoomInTool())
        update(KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_ON);
    else if (c->IsZoomOutTool())
        update(KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_ON);
}

void Liveview::disconnectCamera() {
    previewHandToolView_->setImage(kvui::Image());
    {
        std::lock_guard<std::mutex> g(m_cs_CGIImage);
        // The image and its size are cleared under one lock, so code that takes the same lock
        // never finds the size of one image beside another.
        targetImageRef = kvui::Image();
        targetImageSize = {};
    }
    KVTLiveviewController* c = lvc();
    // The pointer position goes to (-1, -1), while its scale is read back and kept.
    if (c) c->SetPointerPos({-1, -1, c->GetPointerPos().scale});
    // Has to come before resizeDocumentView(false) below, which fits the document view to the
    // image shown at that moment.
    liveImageView_->setImage(kvui::Image::imageNamed("InitliveViewImage"));
    hideLabelResult();
    liveImageView_->changeCursorImage(false);
    if (!afAreaView_->isHidden()) {
        liveImageView_->dismissAFArea();
        dismissAFArea();
    }
    if (!liveMaskView_->isHidden()) updateImageMaskImage(false);
    // isZooming holds the zoom the panel was last laid out for. If the controller's zoom has moved
    // away from it, the scrollers go and the document view is sized afresh. The negative scale is
    // what imageSetSizeForZoom tests for when it takes the crop from the controller's visible
    // rectangle.
    if (c && isZooming.load() != c->m_nZoom.load()) {
        scrollersShown(false);
        resizeDocumentView(false);
        isZooming = c->m_nZoom.load();
        c->SetAppZoomScale(-1.0);
    }
    setCursor(0);
}


void Liveview::scrollersShown(bool on) {
    liveScrollView_->setHasHorizontalScroller(on);
    liveScrollView_->setHasVerticalScroller(on);
    liveScrollView_->setNeedsDisplay();
}

// A change of zoom from shown to zoom: the scrollers go at the fit and below, and come when
// the picture is first magnified past it.
void Liveview::scrollersFollowZoom(int32_t shown, int32_t zoom) {
    // From 100 to 160 shows the scrollers, 160 to 200 leaves them as they are, and 200 to 100
    // hides them.
    if (shown == zoom) return;
    if (zoom <= 100)
        scrollersShown(false);
    else if (shown == 100)
        scrollersShown(true);
}

void Liveview::scrollersEnabled(bool on) {
    if (vScroller_) vScroller_->setEnabled(on);
    if (hScroller_) hScroller_->setEnabled(on);
}

Point Liveview::currentPos() const {
    // Returns a copy taken under the lock, so x and y belong to the same update.
    std::lock_guard<std::mutex> g(posLock_);
    return _currentPos;
}

// ---- Zoom sizing

kvui::Image Liveview::imageSetSizeForZoom(kvui::Image image) {
    // Returns the part of the image that the current zoom and position make visible. It relies on
    // the step sizes that resizeDocumentView left in _offsetX and _offsetY, so that method must
    // have run for the current zoom first.
    KVTLiveviewController* c = lvc();
    if (!c || image.isNull()) return image;
    const double Iw = image.pixelsWide(), Ih = image.pixelsHigh();
    const Size B = liveImageView_->bounds().size;
    // With a negative scale the controller works out the visible rectangle. It is given the
    // image's size beforehand, because the rectangle is asked for right after.
    if (c->GetAppZoomScale() < 0) {
        c->SetLiveImageSize(Iw, Ih);
        c->UpdateNavigatorFrame();
        const KVTVisibleRect v = c->GetVisibleRect();
        kvui::Image crop = image.cropped(Rect(v.originX, v.originY, v.width, v.height));
        // An empty crop falls back to the whole image, so a bad rectangle does not blank the view.
        return crop.isNull() ? image : crop;
    }
    const double a = c->GetAppZoom();
    if (a == 1.0) return image;
    // Passed in and out: the image's own size stands unless the controller puts another in its
    // place.
    double Aw = Iw, Ah = Ih;
    c->GetLiveViewImageSize(&Aw, &Ah, Iw, Ih);
    const int32_t m = getMovablePointY();
    const int32_t z = c->m_nZoom.load();
    const Point pos = currentPos();
    double Vw, Vh, Ox, Oy;
    // Crops to 1/f of the image, shifted by the position. Take a 640 by 480 image, f of 2, an 800
    // by 600 view and steps of 56. The crop is 320 by 240 and k is 2.5 view points per pixel, so
    // one step is 22.4 pixels. Position (3, 1) moves the crop from its centred origin (160, 120)
    // to (227.2, 97.6); y is negated, so a positive position lowers the crop's y.
    auto zoomRule = [&](double f) {
        Vw = Iw / f, Vh = Ih / f;
        const double k = std::min(B.width / Vw, B.height / Vh);
        const double sx = _offsetX / k, sy = _offsetY / k;
        double dx = sx * pos.x, dy = -sy * pos.y;
        // The shift is held to half of what the crop leaves over, measured on the controller's
        // size rather than the image's. In the example above, with the two sizes equal, that is
        // 160 across and 120 down.
        const double Lx = (Aw - Aw / f) / 2, Ly = (Ah - Ah / f) / 2;
        dx = std::clamp(dx, -Lx, Lx);
        dy = std::clamp(dy, -Ly, Ly);
        Ox = (Iw - Vw) / 2 + dx, Oy = (Ih - Vh) / 2 + dy;
    };
    CKVCamera* cam = camera();
    // Tested before the camera's limit, so 160 follows zoomRule whatever the camera answers for
    // it.
    if (z == 160) {
        zoomRule(1.6);
    } else if (cam && cam->IsLiveViewImageZoomOverLimit(z)) {
        // Past the camera's limit the crop is sized by the app's own share of the zoom, a, and not
        // by the full zoom z. It stays centred but for the edge steps below.
        Vw = Iw / a, Vh = Ih / a;
        Ox = (Iw - Vw) / 2, Oy = (Ih - Vh) / 2;
        if (z == 400) {
            // At 400 the outermost positions still move the crop: x of 9 or -9 by one step, 10 or
            // -10 by two. In y the shift comes at half the movable points, so with m at 14 it
            // comes at 7 and -7.
            const int px = int(pos.x), py = int(pos.y);
            Ox += px == 10 ? 2 * _offsetX : px == 9 ? _offsetX : px == -10 ? -2 * _offsetX : px == -9 ? -_offsetX : 0;
            Oy += py == m / 2 ? -_offsetY : py == -(m / 2) ? _offsetY : 0;
        }
    } else {
        zoomRule(z / 100.0);
    }
    // Keeps the crop inside the image after the shifts. A 160-wide crop at x 500 of a 640-wide
    // image goes back to 480.
    if (Ox + Vw > Iw)
        Ox = Iw - Vw;
    else if (Ox < 0)
        Ox = 0;
    if (Oy + Vh > Ih)
        Oy = Ih - Vh;
    else if (Oy < 0)
        Oy = 0;
    kvui::Image crop = image.cropped(Rect(Ox, Oy, Vw, Vh));
    return crop.isNull() ? image : crop;
}

void Liveview::resizeDocumentView(bool live) {
    // Sizes the document view so that its scroll range is a whole number of position steps, then
    // scrolls to the controller's zoom position. The live form measures from the live frame, the
    // other from the image now shown. Callers must have given liveImageView_ its final size and
    // image.
    KVTLiveviewController* c = lvc();
    if (!c || !_dummyView) return;
    const int32_t z = c->m_nZoom.load();
    const float zf = float(z) / 100.0f;
    const Size B = liveImageView_->bounds().size;
    // Both are used as divisors for the step size, so they are held to at least 1.
    const int32_t cols = std::max(1, c->GetFocusPointColumns()), rows = std::max(1, c->GetFocusPointRows());
    auto fit = [&](double w0, double h0) {
        const double s = std::min(B.width / w0, B.height / h0);
        // An image without size makes the scale infinite or undefined; the view's own size is used
        // then.
        Size F = std::isfinite(s) ? Size{w0 * s, h0 * s} : B;
        return Size{double(float(F.width)), double(float(F.height))};
    };
    Size F;
    if (live) {
        // Stands as the frame size if the controller leaves the two values alone.
        double w0 = 640, h0 = 480;
        c->GetLiveViewFrameSize(&w0, &h0);
        F = fit(w0, h0);
    } else {
        const Size shown = liveImageView_->image().size();
        F = fit(shown.width, shown.height);
        // During a drag in the navigator it must be neither resized nor hidden under the pointer.
        if (!_isPreviewHandtoolDragging.load()) {
            previewHandToolView_->setViewSizeWidthHeight(F.width, F.height);
            previewHandToolView_->setHidden(true);
        }
    }
    const Size Z{F.width * zf, F.height * zf};
    Size M;
    double stepX, stepY;
    CKVCamera* cam = camera();
    const bool pell1 = cam && cam->IsPell1();
    if (live) {
        double Aw = Z.width, Ah = Z.height;
        c->GetLiveViewImageSize(&Aw, &Ah, Z.width, Z.height);
        // The movable range is the whole picture less the part seen at once. A picture 1600 wide
        // at zoom 200 shows 800 and can move 800.
        M = {Aw - Aw / zf, Ah - Ah / zf};
        if (pell1) {
            double Vw = Aw, Vh = Ah;
            c->GetValidateAFArea(&Vw, &Vh, Aw, Ah);
            stepX = Vw / cols, stepY = Vh / rows;
        } else {
            // The step is taken from the width in both directions. At a zoomed width of 1600 it is
            // about 56.
            stepX = stepY = double(0.035f) * Z.width;
        }
    } else {
        M = {Z.width - F.width, Z.height - F.height};
        stepX = Z.width / cols, stepY = Z.height / rows;
    }
    _realMovableWidth = M.width, _realMovableHeight = M.height;
    auto steps = [](double range, double step) {
        // Rounds each half up to whole steps, so the count is even and the centre lies on a step.
        // A range of 800 with steps of 56 has 400 / 56 = 7.14 in each half, which becomes 8, so 16
        // in all. A zero step or a ratio that is not finite gives no steps.
        return step > 0 && std::isfinite(range / step) ? int32_t(2 * std::ceil((range / 2) / step)) : 0;
    };
    int32_t nx = steps(M.width, stepX), ny = steps(M.height, stepY);
    if (live && !pell1) {
        // The controller may change the counts in place; they are then capped at the focus point
        // grid.
        c->GetMovableRange(&nx, &ny);
        nx = std::min(nx, cols), ny = std::min(ny, rows);
    }
    _movableWidth = nx * stepX, _movableHeight = ny * stepY;
    const int32_t rot = c->GetRotation();
    // The document is the view plus the movable range, so what is left to scroll is exactly that
    // range. In a quarter turn the picture's width runs down the screen, hence the swap.
    Size doc{_movableWidth + B.width, _movableHeight + B.height};
    if (rot == 1 || rot == 3) std::swap(doc.width, doc.height);
    _dummyView->setFrame(Rect(Point{0, 0}, doc));
    // Position (0, 0) lies in the middle of the range. With a movable width of 896 and steps of
    // 56, x of 3 scrolls to 448 + 168 = 616.
    const double cx = _movableWidth / 2, cy = _movableHeight / 2;
    const double hx = c->m_nZoomPosX.load(), hy = c->m_nZoomPosY.load();
    Point P;
    // The position is kept in the unturned picture's axes and turned here for scrolling. In
    // rotation 1, a step to the picture's right lowers the vertical scroll by stepX.
    switch (rot) {
    case 1: P = {cy + hy * stepY, cx - hx * stepX}; break;
    case 2: P = {cx - hx * stepX, cy - hy * stepY}; break;
    case 3: P = {cy - hy * stepY, cx + hx * stepX}; break;
    default: P = {cx + hx * stepX, cy + hy * stepY}; break;
    }
    liveScrollView_->contentView()->scrollToPoint(P);
    liveScrollView_->reflectScrolledClipView(liveScrollView_->contentView());
    // From here on imageSetSizeForZoom crops by these steps and this position, the same ones just
    // used for scrolling, so picture and scrollers agree.
    _offsetX = stepX, _offsetY = stepY;
    {
        std::lock_guard<std::mutex> g(posLock_);
        _currentPos = {hx, hy};
    }
    refreshHandToolImageView();
}

// ---- Rotation

void Liveview::doRotate() {
    // While the grid window is open the layout is left untouched.
    if (gridWindowOpen()) return;
    KVTLiveviewController* c = lvc();
    isRotate = true;
    const int32_t rot = c ? c->GetRotation() : 0;
    const double A = rot == 1 ? -90 : rot == 2 ? -180 : rot == 3 ? -270 : 0;
    const Rect baseBounds = liveBaseView_->bounds(), baseFrame = liveBaseView_->frame();
    for (kvui::View* v : {static_cast<kvui::View*>(liveImageView_), handToolContainer_}) {
        // The old turn is taken off before the frame is set, so the frame is not applied to a
        // turned view. The image and the hand-tool container get identical treatment to stay
        // aligned.
        v->setFrameCenterRotation(0);
        v->setFrame(baseBounds);
        v->setFrameCenterRotation(A);
    }
    const bool live = c && c->IsLiveViewActive();
    if (A == 0 || A == -180) {
        rotateScaleFactor = 1.0;
        // As high as the base view and its scroller, as in the quarter turns: a height kept
        // from a larger layout would lay the panel's ground over the controls above it.
        liveScrollView_->setFrame(Rect(baseFrame.minX(), baseFrame.minY() - kScrollerRoom,
                                       liveImageView_->frame().size.width + kScrollerRoom,
                                       baseFrame.size.height + kScrollerRoom));
        overlayRotateOffset = 0;
        overlayContainer_->setFrame(
            Rect(0, 0, liveImageView_->frame().size.width, overlayContainer_->frame().size.height));
    } else {
        const Rect ib = liveImageView_->bounds();
        // The turned picture's width must fit the base view's height. For 800 by 600 the factor is
        // 0.75 and the picture becomes 600 by 450, standing 450 wide and 600 high on screen.
        rotateScaleFactor = baseBounds.size.height / ib.size.width;
        const Size scaled{ib.size.width * rotateScaleFactor, ib.size.height * rotateScaleFactor};
        for (kvui::View* v : {static_cast<kvui::View*>(liveImageView_), handToolContainer_}) v->setFrameSize(scaled);
        const Rect nb = liveImageView_->bounds();
        // The origin is the corner the view turns about. In the 800 by 600 example the side gap is
        // (800 - 450) / 2 = 175. At -90 the origin is the top left, (175, 600); at -270 it is the
        // bottom right, (175 + 450, 0) = (625, 0). Both cover the same strip.
        double x = (baseBounds.size.width - nb.size.height) / 2, y;
        if (A == -90) {
            y = liveImageView_->frame().size.width;
        } else {
            x += nb.size.height;
            y = 0;
        }
        for (kvui::View* v : {static_cast<kvui::View*>(liveImageView_), handToolContainer_}) v->setFrameOrigin({x, y});
        const Rect lf = liveImageView_->frame();
        // Both turns give the same gap, 175 in the example, so the scroll view and the overlay
        // container line up with the strip the picture covers.
        const double delta = A == -90 ? lf.minX() : (baseBounds.size.width - lf.size.height) / 2;
        liveScrollView_->setFrame(Rect(baseFrame.minX() + delta, baseFrame.minY() - kScrollerRoom,
                                       lf.size.height + kScrollerRoom, baseFrame.size.height + kScrollerRoom));
        overlayRotateOffset = (baseBounds.size.width - lf.size.height) / 2;
        overlayContainer_->setFrame(Rect(overlayRotateOffset, 0, lf.size.height, baseFrame.size.height));
    }
    if (_dummyView) {
        const Size d = _dummyView->frame().size;
        _dummyView->setFrameSize({d.height, d.width});
    }
    // Follows the frame changes because it reads the image view's new bounds. The overlay is
    // placed afterwards, once its container and overlayRotateOffset are settled.
    resizeDocumentView(live);
    updateOverlayPos();
    setNeedsDisplay();
}

void Liveview::backupRotation() {
    // Lays the picture out unturned for a while, with the overlay hidden so that it is not seen
    // out of place. rotateScaleFactor and the controller's rotation are left alone, and
    // restoreRotation brings the turned layout back.
    overlayContainer_->setHidden(true);
    liveImageView_->setFrameCenterRotation(0);
    liveImageView_->setFrame(liveBaseView_->bounds());
    if (rotateScaleFactor != 1.0)
        overlayContainer_->setFrame(
            Rect(0, 0, liveBaseView_->frame().size.width, overlayContainer_->frame().size.height));
}

void Liveview::restoreRotation() {
    // The layout is redone before the overlay shows again. If doRotate returns early for the grid
    // window, the overlay is still shown.
    doRotate();
    overlayContainer_->setHidden(false);
}
