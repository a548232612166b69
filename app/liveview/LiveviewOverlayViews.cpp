// The overlay picture, the guide lines and the crop frame over the live image.
#include <cmath>
#include <cstdio>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvcontrollers/KVTCtrlGuideline.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveviewui/LiveviewOverlays.h"
#include "kvplatform/log.h"
#include "kvplatform/runloop.h"
#include "kvui/application.h"

using kvui::Color;
using kvui::Point;
using kvui::Rect;
using kvui::Size;

namespace {
// Three decimals, for journal notes only: 1.23456 becomes 1.235. snprintf cuts a longer text to
// the buffer.
std::string ratioText(double r) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", r);
    return b;
}
bool cropModeOn() {
    CKVCamera* cam = CKVCamera::GetInstance();
    return cam && cam->IsCropModeOn();
}
}  // namespace

// ---- Overlay picture

OverlayImageView::OverlayImageView(const Rect& frame) : kvui::ImageView(frame) {
    // The picture fills its frame in proportion, so scale, zoom and the two ratios are all applied
    // by changing the frame's size.
    setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
}

double OverlayImageView::cropModeZoom(double zoom) {
    // The zoom to reckon with for each nominal crop-mode zoom. The match is exact: 200 gives
    // 204.94, while 100 or another unlisted value comes back unchanged.
    struct Row {
        int zoom;
        double used;
    };
    static const Row kRows[] = {{130, 131.16278924317928}, {200, 204.9418581924676},   {330, 327.90697310794815},
                                {490, 491.8604596619222},  {660, 655.8139462158963},   {680, 680.4069691989924},
                                {820, 819.7674327698704},  {1310, 1311.6278924317926}, {1400, 1393.6046357087796},
                                {1970, 1967.4418386476889}};
    for (const Row& r : kRows)
        if (double(r.zoom) == zoom) return r.used;
    return zoom;
}

void OverlayImageView::setOverlayVisibility(bool on) {
    journal.note(std::string("setOverlayVisibility:") + (on ? "YES" : "NO"));
    setHidden(!on);
}

void OverlayImageView::changeAlphaVal(int32_t v) {
    journal.note("changeAlphaVal:" + std::to_string(v));
    // A percentage: 50 gives an alpha of about 0.5.
    setAlphaValue(double(float(v) * 0.01f));
}

void OverlayImageView::resizeBy(double ratio) {
    // Multiplies the present size, so the factors of scale, zoom and view angle pile up in the
    // frame. Each caller has to remember the value it applied last, or its next ratio would start
    // from the wrong base. Only the size is set here; placing is left to the panel.
    const Size s = frame().size;
    setFrameSize({s.width * ratio, s.height * ratio});
}

void OverlayImageView::changeScaleVal(int32_t v) {
    journal.note("changeScaleVal:" + std::to_string(v));
    // The ratio is taken against the last scale: from 100 to 150 a width of 400 becomes 600, and
    // from 150 to 75 it becomes 300.
    const double ratio = double(v) / scaleValue_;
    scaleValue_ = v;
    // A ratio that is zero, negative, infinite or NaN leaves the size alone, since it would make
    // the frame empty or spoil it.
    if (std::isfinite(ratio) && ratio > 0) resizeBy(ratio);
    // The panel places it again for its new size.
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    if (lv) {
        lv->NotifyOverlayHorizontalChanged();
        lv->NotifyOverlayVerticalChanged();
    }
    setNeedsDisplay();
}

void OverlayImageView::changeZoomVal(int32_t v) {
    journal.note("changeZoomVal:" + std::to_string(v));
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    if (!lv) return;
    // The zoom is read from the controller; the argument serves the journal only. Without a
    // controller the method has already returned and zoomValue_ keeps the zoom the frame was last
    // sized for.
    double old = double(zoomValue_), now = double(lv->m_nZoom.load());
    zoomValue_ = lv->m_nZoom.load();
    // Both ends go through the table, so the ratio fits the crop-mode sizes: from 200 to 330 it is
    // 327.907 / 204.942 = 1.6 and not 1.65.
    if (cropModeOn()) old = cropModeZoom(old), now = cropModeZoom(now);
    const double ratio = now / old;
    if (std::isfinite(ratio) && ratio > 0) resizeBy(ratio);
    // The frame has changed size, so the offsets have to be applied again to bring the centre back
    // to its place.
    lv->NotifyOverlayHorizontalChanged();
    lv->NotifyOverlayVerticalChanged();
    setNeedsDisplay();
}

void OverlayImageView::changeVertivalVal(int32_t v) {
    journal.note("changeVertivalVal:" + std::to_string(v));
    // The view does not know the displayed image, so the delegate works out the place. Without one
    // the call only asks for a redraw.
    if (overlayMoveDelegate) overlayMoveDelegate->moveVertical(v);
    setNeedsDisplay();
}

void OverlayImageView::changeHorizontalVal(int32_t v) {
    journal.note("changeHorizontalVal:" + std::to_string(v));
    if (overlayMoveDelegate) overlayMoveDelegate->moveHorizontal(v);
    setNeedsDisplay();
}

void OverlayImageView::rotateBy(double degrees) { setFrameCenterRotation(frameCenterRotation() + degrees); }

void OverlayImageView::changeRotateVal(int32_t d) {
    journal.note("changeRotateVal:" + std::to_string(d));
    // currentAngle_ holds the negated value, so the comparison negates d too.
    if (-double(d) == currentAngle_) return;
    // The last turn is taken back before the new one is made, so a turn the view got by other
    // means survives. Going from 30 to 45 turns by +30 and then by -45.
    rotateBy(-currentAngle_);
    currentAngle_ = -double(d);
    // The kit turns counter-clockwise for positive angles: the picture turns clockwise for d.
    rotateBy(currentAngle_);
    setNeedsDisplay();
}

void OverlayImageView::setViewAngleRatio(double r) {
    // The frame is changed on the main thread only. A call from another thread sends itself there
    // and returns before the change is made.
    if (!kvp::isMainThread()) {
        kvui::mainAsync(this, [this, r] { setViewAngleRatio(r); });
        return;
    }
    journal.note("setViewAngleRatio:" + ratioText(r));
    if (r == viewAngleRatio_) return;
    // Only the change since the last ratio is applied, because the old ratio is already in the
    // frame's size.
    const double ratio = r / viewAngleRatio_;
    if (std::isfinite(ratio) && ratio > 0) resizeBy(ratio);
    viewAngleRatio_ = r;
}

void OverlayImageView::setAdjustInBlackBeltRatio(double r) {
    if (!kvp::isMainThread()) {
        kvui::mainAsync(this, [this, r] { setAdjustInBlackBeltRatio(r); });
        return;
    }
    journal.note("setAdjustInBlackBeltRatio:" + ratioText(r));
    const double old = inBlackBeltRatio_;
    if (r == old) return;
    // A ratio that is NaN, zero or negative cannot be multiplied in or divided out. The new value
    // is only stored: after 0, a ratio of 0.8 leaves the size as it is and becomes the base for
    // the next change.
    if (std::isnan(r) || std::isnan(old) || r <= 0 || old <= 0) {
        inBlackBeltRatio_ = r;
        return;
    }
    try {
        Size s = frame().size;
        // The old ratio is divided out before the new one goes in: a width of 400 at 0.8 goes back
        // to 500 and becomes 450 at 0.9.
        if (!std::isnan(s.width)) s = {s.width / old, s.height / old};
        if (std::isnan(s.width) || std::isnan(s.height)) {
            inBlackBeltRatio_ = r;
            return;
        }
        setFrameSize({s.width * r, s.height * r});
    } catch (const std::exception& e) {
        kvp::systemLog("Liveview", "Exception : %s", "frame");
        kvp::systemLog("Liveview", "Reason : %s", e.what());
    }
    inBlackBeltRatio_ = r;
}

// ---- Guide lines

GuidelineView::GuidelineView(const Rect& frame) : NSBaseView(frame) { initialize(); }

// The tie to the controller is ended while the view still exists.
GuidelineView::~GuidelineView() { unbindController(); }

void GuidelineView::initialize() {
    m_isONGuideLine = false;
    m_GuideLineColor = Color::rgb(255, 255, 0);
    // Its own controller: the view keeps the one reference.
    auto* made = new KVTCtrlGuidelineView();
    bindSharedController(made, false);
    // Gives up the creator's reference. made can still be used below because the binding keeps the
    // controller alive.
    made->Release();
    setWantsLayer(true);
    const Rect b = bounds();
    // Until the panel sends the picture's rectangle, the guide lines use the whole view.
    made->SetGuidelineRect(b.minX(), b.minY(), b.size.width, b.size.height);
    setDefaultMoveGuideline();
}

// The cast holds because initialize binds a KVTCtrlGuidelineView; binding another kind of
// controller would break it. Callers test the result for null.
KVTCtrlGuidelineView* GuidelineView::controller() const { return static_cast<KVTCtrlGuidelineView*>(kvtController()); }

void GuidelineView::setGuidelineRect(const Rect& r) {
    journal.note("setGuidelineRect");
    if (KVTCtrlGuidelineView* c = controller()) c->SetGuidelineRect(r.minX(), r.minY(), r.size.width, r.size.height);
    // The redraw is sent to the main thread, so the rectangle can be set from another one.
    mainHandle().async([this] { setNeedsDisplay(); });
}

void GuidelineView::setDefaultMoveGuideline() {
    journal.note("setDefaultMoveGuideline");
    if (KVTCtrlGuidelineView* c = controller()) c->SetDefaultGuidelinePos();
}

void GuidelineView::setGuideLineColor(int64_t rgb) {
    journal.note("setGuideLineColor:" + std::to_string(rgb));
    // One byte per channel with red on top: 0xFF8000 gives 255, 128, 0.
    m_GuideLineColor = Color::rgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

int64_t GuidelineView::getSelectedGuideline() const {
    KVTCtrlGuidelineView* c = controller();
    return c ? c->GetSelectedGuideline() : 0;
}

void GuidelineView::drawRect(kvui::DrawContext& ctx, const Rect& dirty) {
    NSBaseView::drawRect(ctx, dirty);
    KVTCtrlGuidelineView* c = controller();
    if (!c) return;
    const std::vector<double> t = c->GetThirdsLines();
    // The list is flat, four numbers a line: x and y of the start, then of the end. The bound i +
    // 3 leaves out an incomplete last group. These lines are drawn first, so the coloured guides
    // lie over them.
    for (size_t i = 0; i + 3 < t.size(); i += 4)
        ctx.strokeLine({t[i], t[i + 1]}, {t[i + 2], t[i + 3]}, Color::rgb(0, 0, 0), kLineWidth);
    const KVTCtrlGuidelineView::Rect r = c->GetGuidelineRect();
    // Guide positions count from the rectangle's origin: with r.y = 50 and a position of 120 the
    // line is drawn at 170.
    const double y = r.y + c->GetHorizontalGuidelinePos(), x = r.x + c->GetVerticalGuidelinePos();
    ctx.strokeLine({r.x, y}, {r.x + r.w, y}, m_GuideLineColor, kLineWidth);
    ctx.strokeLine({x, r.y}, {x, r.y + r.h}, m_GuideLineColor, kLineWidth);
}

void GuidelineView::setCursor(std::shared_ptr<kvui::Cursor> c) {
    // The view keeps its own reference, so the cursor object lives on while it is in use.
    cursor_ = std::move(c);
    if (cursor_) cursor_->set();
}

void GuidelineView::guidelineMouseDown(const kvui::Event& e) {
    journal.note("guidelineMouseDown:");
    // A null view stands for the window's coordinates; the controller works in this view's own.
    const Point p = convertPointFromView(e.locationInWindow, nullptr);
    if (KVTCtrlGuidelineView* c = controller()) c->SelectGuideline(p.x, p.y);
}

void GuidelineView::guidelineMouseDragged(const kvui::Event& e) {
    journal.note("guidelineMouseDragged:");
    // Mouse deltas follow the screen, while the controller moves the lines in the view's own axes.
    // In a view turned by -90, a drag of 5 to the right becomes dx = 0 and dy = -5.
    double dx = e.deltaX, dy = e.deltaY;
    if (m_Rotate == -90)
        dx = e.deltaY, dy = -e.deltaX;
    else if (m_Rotate == -180)
        dx = -e.deltaX, dy = -e.deltaY;
    else if (m_Rotate == -270)
        dx = -e.deltaY, dy = e.deltaX;
    if (KVTCtrlGuidelineView* c = controller()) c->MoveGuideline(dx, dy);
    setNeedsDisplay();
}

void GuidelineView::guidelineMouseMoved(const kvui::Event& e) {
    journal.note("guidelineMouseMoved:");
    KVTCtrlGuidelineView* c = controller();
    if (!c) return;
    const Point p = convertPointFromView(e.locationInWindow, nullptr);
    const int32_t hit = c->HitTestGuideline(p.x, p.y);
    // After a quarter turn the view's horizontal axis runs up and down the screen, so the two
    // resize cursors change places.
    const bool quarter = m_Rotate == -90 || m_Rotate == -270;
    m_isONGuideLine = hit != 0;
    // Hit 1 is a line that moves sideways, 2 one that moves up and down, and 3 takes both. With no
    // hit the cursor is left as it was.
    switch (hit) {
    case 1: setCursor(quarter ? kvui::Cursor::resizeUpDownCursor() : kvui::Cursor::resizeLeftRightCursor()); break;
    case 2: setCursor(quarter ? kvui::Cursor::resizeLeftRightCursor() : kvui::Cursor::resizeUpDownCursor()); break;
    case 3: setCursor(kvui::Cursor::crosshairCursor()); break;
    default: break;
    }
}

void GuidelineView::guidelineMouseExited(const kvui::Event&) {
    journal.note("guidelineMouseExited:");
    setCursor(kvui::Cursor::arrowCursor());
}

// ---- Crop frame

CropAreaFrameView::CropAreaFrameView(const Rect& frame) : kvui::View(frame) { setWantsLayer(true); }

void CropAreaFrameView::setFrameInfo(std::optional<_CROP_AREA_FRAME_INFO> info) {
    info_ = info;
    setNeedsDisplay();
}

std::optional<_CROP_AREA_FRAME_INFO> CropAreaFrameView::readFrameInfo() {
    CKVCamera* cam = CKVCamera::GetInstance();
    // An empty result stands for each failure alike: no camera, a failed read, a value of another
    // type, or an exception. The method touches no view, so it need not run on the main thread.
    if (!cam) return std::nullopt;
    try {
        DevicePropMap map;
        map["CropAreaFrameInfo"].SetEmpty();
        cam->GetDeviceProp(map, false);
        const DevicePropValue& v = map["CropAreaFrameInfo"];
        // The type is tested before the pointer is asked for, and the pointer before it is read
        // through below. The info is returned as a copy, so it outlives the map.
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_CROPAREAFRAMEINFO || !v.GetCropAreaFrameInfo())
            return std::nullopt;
        return *v.GetCropAreaFrameInfo();
    } catch (...) {
        KVTLogCaught("CropAreaFrameView::readFrameInfo");
        return std::nullopt;
    }
}

std::optional<Rect> CropAreaFrameView::frameRect(const _CROP_AREA_FRAME_INFO& info, double viewWidth, double W, double H) {
    // A single -1 among the values means there is no frame to draw.
    for (int64_t v : info.lValue)
        if (v == -1) return std::nullopt;
    if (!(W > 0) || !(H > 0)) return std::nullopt;
    // One scale, taken from the width, serves both axes, so the frame keeps the picture's
    // proportions.
    const double s = viewWidth / W;
    // The values are 1024ths of the picture. With 512, a picture width of 1600 and a view 800
    // wide: 512 / 1024 * 1600 + 0.5 = 800.5, times 0.5 is 400.25, cut to 400.
    auto at = [&](int i, double extent) { return std::trunc((double(info.lValue[i]) / 1024 * extent + 0.5) * s); };
    return Rect(at(0, W), at(1, H), at(2, W), at(3, H));
}

void CropAreaFrameView::drawRect(kvui::DrawContext& ctx, const Rect& dirty) {
    kvui::View::drawRect(ctx, dirty);
    if (!info_) return;
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    if (!lv) return;
    double W = 0, H = 0;
    // Asked for at each paint, so the frame follows a change of the picture's size without new
    // info.
    lv->GetLiveImageSize(&W, &H);
    const std::optional<Rect> r = frameRect(*info_, bounds().size.width, W, H);
    if (!r) return;
    const int64_t* v = info_->lValue;
    // Clamped before narrowing, because a plain cast to a byte would wrap 300 round to 44.
    auto channel = [](int64_t c) { return uint8_t(std::clamp<int64_t>(c, 0, 255)); };
    // Entries 4 to 6 are the colour and 7 is the opacity in percent: 50 gives 0.5 and a channel
    // value of 128.
    const float alpha = std::clamp(float(v[7]) / 100.0f, 0.0f, 1.0f);
    ctx.strokeRect(*r, Color{channel(v[4]), channel(v[5]), channel(v[6]), uint8_t(std::lround(alpha * 255))}, 2.0);
}
