// The frame-guide grid window's live area: the live image, the mask, the crop frame and the
// preview lines.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveviewui/FinderGrid.h"
#include "kvui/application.h"
#include "kvui/image.h"

using kvui::Color;
using kvui::Rect;
using kvui::Size;

namespace {

bool connected() {
    CKVCamera* c = CKVCamera::GetInstance();
    return c && c->IsConnected();
}

// The navigator's live flag: the live image, not a captured one, is shown.
bool liveShown() {
    // Without a navigator link the answer is false, which also keeps ChangeProp from altering the
    // grid.
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    KVTCtrlLiveview::Ref nav = lv->GetLink(KVTCtrlLiveview::kNavigator);
    return nav && lv->Linked<KVTCtrlLiveviewNav>(nav)->IsLiveMode();
}

Color rgb(float r, float g, float b, float a) {
    // Parts outside 0 to 1 are clamped before the conversion, so they cannot wrap round in a byte;
    // 0.5 becomes 128.
    auto c = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return {c(r), c(g), c(b), c(a)};
}

}  // namespace

// ---- FinderGridPreview

FinderGridPreview::FinderGridPreview(const Rect& frame) : View(frame) { validRect = bounds(); }

// Draws the line pairs that are switched on. The percentages count within validRect, not the
// view's bounds.
void FinderGridPreview::drawRect(kvui::DrawContext& ctx, const Rect&) {
    const Rect V = validRect;
    const Color c = rgb(lineColorRed, lineColorGreen, lineColorBlue, lineColorAlpha);
    if (isShowHorizon) {
        for (float L : {horizonLeftLine, horizonRightLine}) {
            // With the rectangle starting at 20 and 400 high, a line at 25 percent lies at 120.
            const double y = V.minY() + L / 100.0 * V.size.height;
            ctx.strokeLine({V.minX(), y}, {V.maxX(), y}, c, 1.0);
        }
    }
    if (isShowVertical) {
        for (float L : {verticalLeftLine, verticalRightLine}) {
            const double x = V.minX() + L / 100.0 * V.size.width;
            ctx.strokeLine({x, V.minY()}, {x, V.maxY()}, c, 1.0);
        }
    }
}

// ---- FinderGridLiveImageView

FinderGridLiveImageView::FinderGridLiveImageView(const Rect& frame) : ImageView(frame) { initialize(); }

void FinderGridLiveImageView::initialize() {
    setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
    // Stays in place until a live frame or the picture of SetCommonCameraImage replaces it.
    setImage(kvui::Image::imageNamed("InitliveViewImage"));
}

// The scale at which the whole image fits into the view: 640 by 480 in 320 by 300 gives the
// smaller of 0.5 and 0.625. A missing or empty image gives 0.
float FinderGridLiveImageView::imageScale() const {
    const Size i = image().size(), b = bounds().size;
    if (!(i.width > 0) || !(i.height > 0)) return 0;
    return float(std::min(b.width / i.width, b.height / i.height));
}

Rect FinderGridLiveImageView::imageRectInImageView() const {
    const float s = imageScale();
    // Turns away infinite, undefined and vanishingly small scales as well as zero.
    if (s == 0 || !std::isnormal(s)) return {};
    const Size i = image().size(), b = bounds().size;
    const double w = std::floor(s * i.width + 0.5), h = std::floor(s * i.height + 0.5);
    // Centres the rounded size on whole units; the example of imageScale becomes 320 by 240 at 0,
    // 30.
    return {std::floor((b.width - w) * 0.5 + 0.5), std::floor((b.height - h) * 0.5 + 0.5), w, h};
}

// ---- FinderGridCropAreaFrameView

FinderGridCropAreaFrameView::FinderGridCropAreaFrameView(const Rect& frame) : NSBaseView(frame) { setWantsLayer(true); }

void FinderGridCropAreaFrameView::setCropInfo(bool valid, const _CROP_AREA_FRAME_INFO& info, double liveW,
                                              double liveH) {
    // The values are replaced together under the lock, so a paint on another thread cannot mix two
    // records. No repaint is asked for here; that is left to the caller.
    std::lock_guard<std::mutex> g(m_);
    valid_ = valid;
    info_ = info;
    liveW_ = liveW;
    liveH_ = liveH;
    // The connection is sampled along with the record, so that drawRect need not ask for it.
    connected_ = connected();
}

void FinderGridCropAreaFrameView::drawRect(kvui::DrawContext& ctx, const Rect&) {
    // Drawing reads what the events' threads read last, never the camera.
    std::lock_guard<std::mutex> g(m_);
    // The test on the width also guards the division below.
    if (!connected_ || !valid_ || !(liveW_ > 0)) return;
    // One scale, taken from the width, serves both axes.
    const Rect r = KVTGridCropRect(info_, liveW_, liveH_, bounds().size.width / liveW_);
    if (r.isEmpty()) return;
    // The colour words run to 255 and the last one to 100, so an opacity of 50 becomes 128.
    auto part = [](int64_t v, double full) { return uint8_t(std::lround(std::clamp(double(v) / full, 0.0, 1.0) * 255)); };
    const Color c{part(info_.lValue[4], 255), part(info_.lValue[5], 255), part(info_.lValue[6], 255),
                  part(info_.lValue[7], 100)};
    ctx.strokeRect(r, c, 2.0);
}

// ---- FinderGridLiveBaseView

FinderGridLiveBaseView::FinderGridLiveBaseView(const Rect& frame) : View(frame) {
    setWantsLayer(true);
    setLayerBackgroundColor(Color{0, 0, 0, 0});
}

// ---- FinderGridLiveview

FinderGridLiveview::FinderGridLiveview(const Rect& frame) : NSBaseView(frame) {
    // The views are added from the back to the front: base, live image, mask, crop frame, preview
    // lines. The lines thus lie over the mask.
    const Rect b = bounds();
    liveBaseView_ = new FinderGridLiveBaseView(b);
    addSubview(liveBaseView_);
    liveImageView_ = new FinderGridLiveImageView(b);
    addSubview(liveImageView_);
    liveMaskView_ = new kvui::ImageView(b);
    // The mask's picture has whole pixels, so it is stretched in both directions to cover the view
    // exactly.
    liveMaskView_->setImageScaling(kvui::ImageScaling::AxesIndependently);
    liveMaskView_->setHidden(true);
    addSubview(liveMaskView_);
    cropAreaFrameView_ = new FinderGridCropAreaFrameView(b);
    cropAreaFrameView_->setHidden(true);
    addSubview(cropAreaFrameView_);
    gridPreview_ = new FinderGridPreview(b);
    addSubview(gridPreview_);
    // Comes last, because it registers for events whose handling uses the subviews made above.
    initialize();
}

FinderGridLiveview::~FinderGridLiveview() { unbindController(); }

void FinderGridLiveview::initialize() {
    auto* c = new KVTCtrlFinderGridLiveview();
    setKvtController(c);
    c->SetShowCtrl(true);
    // Registered after the controller is set, so that the first event finds it in place.
    registerKVTCallBack();
}

void FinderGridLiveview::initializeProperty() {
    setWantsLayer(true);
    setLiveScreenBackgroundColor();
}

void FinderGridLiveview::setLiveScreenBackgroundColor() {
    // The same grey fills the mask's bands, so the masked parts merge with the surroundings.
    setLayerBackgroundColor(kGrey);
    liveImageView_->setWantsLayer(true);
    liveImageView_->setLayerBackgroundColor(kGrey);
}

void FinderGridLiveview::clearController() {
    if (KVTCtrlFinderGridLiveview* c = gridLiveController()) c->ClearController();
}

// Asks the camera for the crop record and keeps it with the live image's size. update calls it
// before posting to the main thread, so the main thread's blocks and paints work from the kept
// copy.
void FinderGridLiveview::readCropInfo() {
    CKVCamera* camera = CKVCamera::GetInstance();
    bool valid = false;
    _CROP_AREA_FRAME_INFO info{};
    if (camera) {
        DevicePropMap request;
        request["CropAreaFrameInfo"].SetEmpty();
        camera->GetDeviceProp(request, true);
        const DevicePropValue& v = request["CropAreaFrameInfo"];
        // The record is accepted only with status 0, the expected type and a value present; a word
        // of -1 then still makes it invalid.
        if (v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_CROPAREAFRAMEINFO && v.GetCropAreaFrameInfo()) {
            info = *v.GetCropAreaFrameInfo();
            valid = true;
            for (int64_t w : info.lValue) valid = valid && w != -1;
        }
    }
    // The sizes stay 0 without a live-view controller, and the users of the record then draw and
    // compute nothing.
    double w = 0, h = 0;
    if (KVTLiveviewController* lv = KVTLiveviewController::GetInstance()) lv->GetLiveImageSize(&w, &h);
    {
        // This lock is released before the crop view takes its own, so the two are never held
        // together here.
        std::lock_guard<std::mutex> g(cropLock_);
        cropValid_ = valid;
        crop_ = info;
        liveW_ = w;
        liveH_ = h;
    }
    cropAreaFrameView_->setCropInfo(valid, info, w, h);
}

void FinderGridLiveview::update(int64_t code) {
    if (code == KVT_EVENTTYPE_UPDATE) {
        readCropInfo();
        onMain([this] {
            // Repaints and tells the delegate only if the rectangle changed and the window is
            // visible. ChangeProp stands first, so the rectangle is kept up to date for a hidden
            // window too.
            if (ChangeProp() && window() && window()->isVisible()) {
                gridPreview_->setNeedsDisplay();
                if (delegate_) delegate_->notifyTransform(gridPreview_->GetgridRect());
            }
        });
        return;
    }
    if (code != KVT_EVENTTYPE_LIVEVIEW_IMAGE || !connected()) return;
    // The frame is copied and decoded here, during the fan-out.
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    // The stated length is limited to the buffer's size, so the decoder cannot read past its end.
    const int64_t n = std::min<int64_t>(lv->m_nFrameLength.load(), int64_t(lv->m_FrameBuffer.size()));
    if (n <= 0) return;
    const kvui::Image image = kvui::Image::initWithData(lv->m_FrameBuffer.data(), size_t(n));
    if (image.isNull()) return;
    readCropInfo();
    CKVCamera* camera = CKVCamera::GetInstance();
    // The camera and controller are asked on this thread, and the main thread's block receives the
    // finished answers.
    const bool sports = camera && camera->IsSportsFinderModeOn();
    const bool supported = camera && camera->IsSupportSportsFinderMode();
    KVTCtrlFinderGridLiveview* c = gridLiveController();
    const bool started = c && c->IsLiveViewStarted();
    onMain([this, image, sports, supported, started] {
        if (sports) {
            // The frame and mask are renewed when the mode changes, not for each image.
            if (cropAreaFrameView_->isHidden()) {
                cropAreaFrameView_->setHidden(false);
                cropAreaFrameView_->setNeedsDisplay();
                updateImageMaskImage(false);
            }
        } else if (supported && !cropAreaFrameView_->isHidden()) {
            cropAreaFrameView_->setHidden(true);
            updateImageMaskImage(false);
        }
        if (started) liveImageView_->setImage(image);
        // While the mask is hidden, each frame tries to set the grid again. Once ChangeProp has
        // shown the mask, this branch rests and later changes come through the update event.
        if (liveMaskView_->isHidden()) {
            ChangeProp();
            if (delegate_) delegate_->notifyTransform(gridPreview_->GetgridRect());
            gridPreview_->setNeedsDisplay();
        }
    });
}

// Chooses the rectangle the lines are laid in: the crop frame in sports finder mode, otherwise the
// valid image area. True means that a new rectangle was stored; without live display nothing is
// touched.
bool FinderGridLiveview::ChangeProp() {
    if (!liveShown()) return false;
    CKVCamera* camera = CKVCamera::GetInstance();
    Rect r;
    if (camera && camera->IsSportsFinderModeOn()) {
        cropAreaFrameView_->setHidden(false);
        cropAreaFrameView_->setNeedsDisplay();
        updateImageMaskImage(false);
        r = CalcSportsFinderOnFrameGuideRect();
        // An empty rectangle means that no usable crop record is present, and the previous grid is
        // kept.
        if (r == Rect() || r == gridPreview_->GetgridRect()) return false;
    } else {
        cropAreaFrameView_->setHidden(true);
        updateImageMaskImage(false);
        KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
        float x = 0, y = 0, w = 0, h = 0;
        const Size s = gridPreview_->bounds().size;
        if (!lv || !lv->GetValidImageRect(float(s.width), float(s.height), &x, &y, &w, &h)) return false;
        r = {x, y, w, h};
        if (r == gridPreview_->GetgridRect()) return false;
    }
    gridPreview_->SetGridRect(r);
    return true;
}

Rect FinderGridLiveview::CalcSportsFinderOnFrameGuideRect() {
    std::lock_guard<std::mutex> g(cropLock_);
    if (!cropValid_ || !(liveW_ > 0)) return {};
    // The same formula as in the crop frame's own drawing, so lines and frame agree when both
    // views are equally wide.
    return KVTGridCropRect(crop_, liveW_, liveH_, bounds().size.width / liveW_);
}

void FinderGridLiveview::updateImageMaskImage(bool force) {
    const kvui::Image m = CreateImageMaskImage(liveMaskView_->bounds());
    // If no mask can be made the earlier picture stays; whether it is visible is decided
    // separately below.
    if (!m.isNull()) liveMaskView_->setImage(m);
    // A connection is always required; force replaces only the condition that the live image is
    // shown.
    liveMaskView_->setHidden(!((force || liveShown()) && connected()));
}

kvui::Image FinderGridLiveview::CreateImageMaskImage(const Rect& b) {
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    const double W = b.size.width, H = b.size.height;
    float x = 0, y = 0, w = 0, h = 0;
    // Written as negated comparisons so that an undefined size is refused too. The image needs at
    // least one pixel each way.
    if (!lv || !(W >= 1) || !(H >= 1) || !lv->GetValidImageRect(float(W), float(H), &x, &y, &w, &h)) return {};
    kvui::Image image(int(W), int(H), true);
    QImage& q = image.mutableQImage();
    // What the bands do not cover must stay transparent, or the live image would be hidden.
    q.fill(Qt::transparent);
    QPainter p(&q);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // In a view 300 high, a band from 0 to 40 is painted from row 260 down to the bottom.
    for (const Rect& r : KVTGridMaskBands(W, H, {x, y, w, h}))
        // The bands count y upwards; the picture's rows run from its top.
        p.fillRect(QRectF(r.origin.x, H - r.maxY(), r.size.width, r.size.height), QColor(kGrey.r, kGrey.g, kGrey.b));
    // The painter has to let go of the image before it is handed out.
    p.end();
    return image;
}

void FinderGridLiveview::RefreshGridLive() {
    // ChangeProp is evaluated first and so runs even when the window is hidden or there is no
    // delegate.
    if (ChangeProp() && window() && window()->isVisible() && delegate_) delegate_->notifyTransform(gridPreview_->GetgridRect());
    // Repainted even if the rectangle is the same, unlike in the update event.
    gridPreview_->setNeedsDisplay();
}

void FinderGridLiveview::SetCommonCameraImage() {
    const kvui::Image picture = kvui::Image::imageNamed("DSCK0001.bmp");
    const Size v = liveImageView_->frame().size;
    if (picture.isNull() || !(picture.size().width > 0) || !(v.width >= 1) || !(v.height >= 1)) return;
    // The picture is fitted to the width and its height follows. A picture of 640 by 480 in a view
    // of 320 by 200 becomes 240 high with top at -20, so 20 is cut off at each end.
    const double s = v.width / picture.size().width, height = picture.size().height * s, top = (v.height - height) / 2;
    kvui::Image canvas(int(v.width), int(v.height), true);
    QImage& q = canvas.mutableQImage();
    q.fill(Qt::transparent);
    QPainter p(&q);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, top, v.width, height), picture.representation(s, s));
    p.end();
    liveImageView_->setImage(canvas);
    // The lines follow the whole picture, including a part that is cut off. As it is centred, top
    // is the same distance from either edge.
    gridPreview_->SetGridRect({0, top, v.width, height});
}
