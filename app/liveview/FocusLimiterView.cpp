// The focus-limiter strip and its two bars.
#include "kvliveviewui/FocusLimiterView.h"

#include <algorithm>
#include <cstdio>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvplatform/dispatch.h"
#include "kvui/application.h"

using kvui::Color;
using kvui::Rect;
using tethrix::controls::CButton;

double KVTLimiterBarX(int64_t position, double width) {
    // The position in single precision, as the bars have always placed it.
    return double(float(position) * float(width) / 1024.0f);
}

// ---- FocusPointView

FocusPointView::FocusPointView(const Rect& frame) : View(frame) { initialize(); }

void FocusPointView::initialize() {
    m_bDraw = false;
    m_lCurrent = m_lNear = m_lFar = 0;
}

void FocusPointView::setFocusPointCurrentDofNearDofFar(bool draw, int64_t current, int64_t dofNear, int64_t dofFar) {
    if (!draw) {
        initialize();
        return;
    }
    m_bDraw = true;
    m_lCurrent = current;
    m_lNear = dofNear;
    m_lFar = dofFar;
}

void FocusPointView::drawRect(kvui::DrawContext& ctx, const Rect&) {
    if (!m_bDraw) return;
    const double W = frame().size.width, H = frame().size.height;
    const double x0 = KVTLimiterBarX(m_lNear, W), x1 = KVTLimiterBarX(m_lFar, W);
    ctx.fillRect({std::min(x0, x1), 0, std::abs(x1 - x0), H}, kDepth);
    const double x = KVTLimiterBarX(m_lCurrent, W);
    ctx.strokeLine({x, 0}, {x, H}, kCurrent, 1.0);
}

// ---- FocusRangeView

FocusRangeView::FocusRangeView(const Rect& frame) : View(frame) { initialize(); }

void FocusRangeView::initialize() {
    m_bDraw = m_bValid = false;
    m_lNear = m_lFar = 0;
}

void FocusRangeView::setRangePosNearPosFarIsValid(bool draw, int64_t posNear, int64_t posFar, bool valid) {
    if (!draw) {
        initialize();
        return;
    }
    m_bDraw = true;
    m_lNear = posNear;
    m_lFar = posFar;
    m_bValid = valid;
}

void FocusRangeView::drawRect(kvui::DrawContext& ctx, const Rect&) {
    if (!m_bDraw) return;
    const double W = frame().size.width, H = frame().size.height;
    const double x0 = KVTLimiterBarX(m_lNear, W), x1 = KVTLimiterBarX(m_lFar, W);
    ctx.fillRect({std::min(x0, x1), 0, std::abs(x1 - x0), H}, m_bValid ? kValid : kInvalid);
}

// ---- FocusLimiterView

namespace {

struct Layout {
    Rect gauge;
    kvui::Size marker;
    Rect point, line, range, btnA, lblA, btnB, lblB;
    double font;
    const char* prefixButton;  // "M" or "W"
    const char* prefixGauge;   // "M" or "S"
    const char* prefixFlag;    // "M" or "S"
    double markerY;
};

const Layout kNormal{{6, 7, 300, 23}, {12, 30},        {6, 7, 300, 6},    {6, 4, 300, 3}, {6, 0, 300, 3},
                     {311, 16, 30, 10}, {342, 17, 44, 10}, {311, 1, 30, 10}, {342, 2, 44, 10}, 10,
                     "M",               "M",               "M",              3};
const Layout kSmall{{3, 5, 150, 11}, {6, 15},          {3, 5, 150, 3},     {3, 3, 150, 2}, {3, 0, 150, 2},
                    {38, 19, 24, 8},  {62, 19, 33, 10}, {94, 19, 24, 8},    {118, 19, 33, 10}, 8,
                    "W",              "S",              "S",                2};

kvui::TextField* makeLabel() {
    auto* f = new kvui::TextField(Rect());
    f->setEditable(false);
    f->setBordered(false);
    f->setDrawsBackground(false);
    f->setTextColor(Color::rgb(255, 255, 255));
    f->setFontSize(10);
    return f;
}

}  // namespace

FocusLimiterView::FocusLimiterView(const Rect& frame) : NSBaseView(frame) {
    scaleGaugeView_ = new kvui::ImageView(Rect());
    scaleGaugeView_->setImageScaling(kvui::ImageScaling::AxesIndependently);
    addSubview(scaleGaugeView_);
    focusPointView_ = new FocusPointView(Rect());
    addSubview(focusPointView_);
    lineView_ = new kvui::View(Rect());
    addSubview(lineView_);
    focusRangeView_ = new FocusRangeView(Rect());
    addSubview(focusRangeView_);
    markerAView_ = new kvui::ImageView(Rect());
    markerAView_->setImageScaling(kvui::ImageScaling::AxesIndependently);
    addSubview(markerAView_);
    markerBView_ = new kvui::ImageView(Rect());
    markerBView_->setImageScaling(kvui::ImageScaling::AxesIndependently);
    addSubview(markerBView_);
    btnA_ = new CButton(Rect());
    btnA_->setBordered(false);
    btnA_->setAction([this](kvui::Control*) { disPushBtnFocusLimiterA(); });
    addSubview(btnA_);
    btnB_ = new CButton(Rect());
    btnB_->setBordered(false);
    btnB_->setAction([this](kvui::Control*) { disPushBtnFocusLimiterB(); });
    addSubview(btnB_);
    lblA_ = makeLabel();
    addSubview(lblA_);
    lblB_ = makeLabel();
    addSubview(lblB_);
    resize(0);
}

FocusLimiterView::~FocusLimiterView() {
    unbindController();
    ResetTimerPanelShow();
    ResetTimerMarkerShow();
}

void FocusLimiterView::initializeController() {
    // The camera controls relay this controller's events; no callback of its own.
    bindSharedController(KVTCtrlCamera::GetInstance(), false);
    focusPointView_->setWantsLayer(true);
    focusPointView_->setLayerBackgroundColor(Color::rgb(0, 0, 0));
    lineView_->setWantsLayer(true);
    lineView_->setLayerBackgroundColor(Color::rgb(182, 182, 182));
    focusRangeView_->setWantsLayer(true);
    focusRangeView_->setLayerBackgroundColor(Color{0, 0, 0, 0});
    markerAView_->setHidden(true);
    markerBView_->setHidden(true);
    // The flags lie above the bars.
    bringToFront(markerAView_);
    bringToFront(markerBView_);
    applyButtonPictures();
    for (kvui::View* v : std::initializer_list<kvui::View*>{btnA_, btnB_, lblA_, lblB_}) v->setHidden(true);
    setHidden(true);
    focusPointView_->initialize();
    focusRangeView_->initialize();
    m_scaleUnit = 0;
    m_lastSelectMarker = 0;
    ResetTimerPanelShow();
    ResetTimerMarkerShow();
}

void FocusLimiterView::bringToFront(kvui::View* v) {
    v->detachFromSuperview();
    addSubview(v);
}

void FocusLimiterView::applyButtonPictures() {
    const std::string p = small() ? "W" : "M";
    btnA_->setButtonFileNamesEnterDownDisable(p + "_BUTTON_A_N.png", p + "_BUTTON_A_H.png", p + "_BUTTON_A_S.png",
                                              p + "_BUTTON_A_D.png");
    btnB_->setButtonFileNamesEnterDownDisable(p + "_BUTTON_B_N.png", p + "_BUTTON_B_H.png", p + "_BUTTON_B_S.png",
                                              p + "_BUTTON_B_D.png");
}

void FocusLimiterView::resize(int64_t kind) {
    m_windowType = kind;
    const Layout& l = kind == 2 ? kSmall : kNormal;
    scaleGaugeView_->setFrame(l.gauge);
    markerAView_->setFrameSize(l.marker);
    markerBView_->setFrameSize(l.marker);
    focusPointView_->setFrame(l.point);
    lineView_->setFrame(l.line);
    focusRangeView_->setFrame(l.range);
    btnA_->setFrame(l.btnA);
    lblA_->setFrame(l.lblA);
    btnB_->setFrame(l.btnB);
    lblB_->setFrame(l.lblB);
    lblA_->setFontSize(l.font);
    lblB_->setFontSize(l.font);
    applyButtonPictures();
    UpdateScaleGauge();
    UpdateMarkerPosition();
    UpdateMarkerImage();
    focusPointView_->setNeedsDisplay();
    focusRangeView_->setNeedsDisplay();
}

void FocusLimiterView::UpdateScaleGauge() {
    const std::string p = small() ? "S" : "M";
    scaleGaugeView_->setImage(kvui::Image::imageNamed(p + (m_scaleUnit.load() == 2 ? "_GAUGE_FT.png" : "_GAUGE_M.png")));
}

void FocusLimiterView::UpdateMarkerPosition() {
    const double w = scaleGaugeView_->frame().size.width, y = small() ? kSmall.markerY : kNormal.markerY;
    markerAView_->setFrameOrigin({w * double(m_indicator.lPos_A) / 1024, y});
    markerBView_->setFrameOrigin({w * double(m_indicator.lPos_B) / 1024, y});
}

void FocusLimiterView::UpdateMarkerImage() {
    const std::string p = small() ? "S" : "M";
    if (m_lastSelectMarker == 1) {
        markerAView_->setImage(kvui::Image::imageNamed(p + "_FLAG_A_S.png"));
        markerBView_->setImage(kvui::Image::imageNamed(p + "_FLAG_B_N.png"));
    } else if (m_lastSelectMarker == 2) {
        markerAView_->setImage(kvui::Image::imageNamed(p + "_FLAG_A_N.png"));
        markerBView_->setImage(kvui::Image::imageNamed(p + "_FLAG_B_S.png"));
    }
}

std::string FocusLimiterView::GetLabelStringScaleUnit(int64_t distance, const std::string& unit) {
    if (distance == kInfinity) return "\u221E " + unit;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%s", double(distance) / 1000.0, unit.c_str());
    return text;
}

void FocusLimiterView::update() {
    KVTCtrlCamera* c = cameraController();
    if (!c) return;
    // The camera is read here, on the relay's thread; the views change on the main queue.
    _SDK_FOCUS_LIMITER_INDICATOR indicator{};
    int64_t range[2] = {0, 0};
    const int64_t r = c->GetFocusLimiter(&indicator, range);
    const int64_t unit = c->GetFocusScaleUnit();
    m_scaleUnit = unit;
    bool locked = false;
    CKVCamera* camera = CKVCamera::GetInstance();
    if (camera && camera->IsSupportReleaseEx()) locked = (c->GetReleaseStatus(false) & 0x100) != 0;
    const bool enable = !locked && !c->IsDisabled();
    onMain([this, r, indicator, range0 = range[0], range1 = range[1], unit, enable] {
        UpdateScaleGauge();
        const bool valid = r != -1;
        if (valid) {
            m_indicator = indicator;
            UpdateMarkerPosition();
        }
        focusPointView_->setFocusPointCurrentDofNearDofFar(valid, indicator.lCurrent, indicator.lDOF_Near,
                                                           indicator.lDOF_Far);
        focusPointView_->setNeedsDisplay();
        focusRangeView_->setRangePosNearPosFarIsValid(valid, std::min(indicator.lPos_A, indicator.lPos_B),
                                                      std::max(indicator.lPos_A, indicator.lPos_B),
                                                      indicator.lStatus != 0);
        focusRangeView_->setNeedsDisplay();
        if (!valid || unit == -1) {
            lblA_->setStringValue("");
            lblB_->setStringValue("");
        } else {
            const std::string u = unit == 2 ? "ft" : "m";
            lblA_->setStringValue(GetLabelStringScaleUnit(range0, u));
            lblB_->setStringValue(GetLabelStringScaleUnit(range1, u));
        }
        btnA_->setEnabled(enable);
        btnB_->setEnabled(enable);
    });
}

void FocusLimiterView::updateBufferCapacity() {
    KVTCtrlCamera* c = cameraController();
    CKVCamera* camera = CKVCamera::GetInstance();
    if (!c || !camera || camera->IsSupportReleaseEx()) return;
    int64_t images = 0, free = 0;
    camera->GetBufferCapacity(&images, &free);
    setEnableSetting(images == 0 && !c->IsDisabled());
}

void FocusLimiterView::setEnableSetting(bool enable) {
    onMain([this, enable] {
        btnA_->setEnabled(enable);
        btnB_->setEnabled(enable);
    });
}

void FocusLimiterView::changeShowPanel() {
    onMain([this] {
        KVTCtrlCamera* c = cameraController();
        const bool panel = c && c->IsLimiterPanelFixed(), markers = c && c->IsLimiterMarkerFixed();
        ResetTimerPanelShow();
        if (!markers) {
            ResetTimerMarkerShow();
            markerAView_->setHidden(true);
            markerBView_->setHidden(true);
        }
        for (kvui::View* v : std::initializer_list<kvui::View*>{btnA_, btnB_, lblA_, lblB_}) v->setHidden(!markers);
        setHidden(!panel);
    });
}

void FocusLimiterView::temporaryShowPanel() {
    onMain([this] {
        ResetTimerPanelShow();
        setHidden(false);
        std::weak_ptr<void> life = lifetimeToken();
        m_timerPanelShow = kvui::Timer::scheduledTimerWithTimeIntervalBlock(kShowSeconds, [this, life](kvui::Timer&) {
            if (!life.expired()) FirePanelHide();
        });
    });
}

void FocusLimiterView::forcedShowPanel() {
    onMain([this] {
        ResetTimerPanelShow();
        setHidden(false);
    });
}

void FocusLimiterView::forcedShowMarker(int64_t marker) {
    onMain([this, marker] {
        ResetTimerMarkerShow();
        if (marker != m_lastSelectMarker && (marker == 1 || marker == 2))
            bringToFront(marker == 1 ? markerAView_ : markerBView_);
        m_lastSelectMarker = marker;
        UpdateMarkerImage();
        markerAView_->setHidden(false);
        markerBView_->setHidden(false);
    });
}

void FocusLimiterView::temporaryShowMarker() {
    onMain([this] {
        ResetTimerMarkerShow();
        std::weak_ptr<void> life = lifetimeToken();
        m_timerPanelMarker = kvui::Timer::scheduledTimerWithTimeIntervalBlock(kShowSeconds, [this, life](kvui::Timer&) {
            if (!life.expired()) FireMarkerHide();
        });
    });
}

void FocusLimiterView::ResetTimerPanelShow() {
    if (m_timerPanelShow && m_timerPanelShow->isValid()) m_timerPanelShow->invalidate();
    m_timerPanelShow = nullptr;
}

void FocusLimiterView::ResetTimerMarkerShow() {
    if (m_timerPanelMarker && m_timerPanelMarker->isValid()) m_timerPanelMarker->invalidate();
    m_timerPanelMarker = nullptr;
}

void FocusLimiterView::FirePanelHide() {
    // A panel that the controller keeps shown stays.
    KVTCtrlCamera* c = cameraController();
    setHidden(!(c && c->IsLimiterPanelFixed()));
    m_timerPanelShow = nullptr;
}

void FocusLimiterView::FireMarkerHide() {
    markerAView_->setHidden(true);
    markerBView_->setHidden(true);
    m_timerPanelMarker = nullptr;
}

void FocusLimiterView::pushLimit(int64_t limit) {
    KVTCtrlCamera* c = cameraController();
    if (!c) return;
    // The write holds the controller, not the view.
    c->AddRef();
    kvp::globalQueue().async([c, limit] {
        try {
            c->SetFocusLimiterPos(limit);
        } catch (...) {
            KVTLogCaught("FocusLimiterView::pushLimit");
        }
        c->Release();
    });
}

void FocusLimiterView::disPushBtnFocusLimiterA() { pushLimit(1); }
void FocusLimiterView::disPushBtnFocusLimiterB() { pushLimit(2); }
