#include "kvpanels/CameraControlsView.h"

#include <tuple>

#include "controls/uiutility.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVEventCodes.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvplatform/log.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "PanelCommon.h"
#include "qsdk/QSDK.h"

using kvui::Rect;
using panelcommon::grey;
using namespace tethrix::controls;

namespace {

constexpr long kAEModeA = 3, kAEModeS = 4, kAEModeP = 6;
constexpr long kFocusManual = 1;
constexpr long kWBColorTemp = 0x8007, kWBCustomFirst = 0x8008, kWBCustomLast = 0x800C;
const kvui::Color kLockedTitle = kvui::Color::rgb(255, 255, 255), kUnlockedTitle = kvui::Color::rgb(170, 170, 170);
const kvui::Color kRedTitle = kvui::Color::rgb(255, 59, 48);

// A flat pop-up cell whose title turns red for the item it was marked on (the first item
// "----" until a camera fills the menu): any other item shows the usual title colour again.
class MarkedTitleCell : public FlatPopUpButtonCell {
public:
    MarkedTitleCell() : FlatPopUpButtonCell(kvui::Color::rgb(255, 255, 255)) {}
    kvui::Color titleColor(const kvui::PopUpButton& popup) const override {
        if (isMarked(popup)) return kRedTitle;
        return FlatPopUpButtonCell::titleColor(popup);
    }
    void mark(const kvui::PopUpButton& popup) {
        marked_ = popup.selectedItem();
        title_ = marked_ ? marked_->title() : std::string();
    }
    bool isMarked(const kvui::PopUpButton& popup) const {
        const kvui::MenuItem* item = popup.selectedItem();
        return marked_ && item == marked_ && item->title() == title_;
    }

private:
    const kvui::MenuItem* marked_ = nullptr;
    std::string title_;
};

CPopUpButton* settingPopUp(const Rect& frame, const char* name) {
    auto* p = new CPopUpButton(frame);
    p->setCell(std::make_shared<MarkedTitleCell>());
    p->setIdentifier(name);
    return p;
}

template <class B>
B* pictureButton(const Rect& frame, const char* name) {
    auto* b = new B(frame);
    b->setIdentifier(name);
    return b;
}

// A stem's four pictures.
void loadStem(PictureButton* b, const std::string& stem) {
    b->setButtonFileNamesEnterDownDisable(stem + "_N.png", stem + "_H.png", stem + "_S.png", stem + "_D.png");
}

}  // namespace

// ---- The release button's decision

CameraControlsView::ReleaseDecision CameraControlsView::decideReleasePress(const ReleaseState& s) {
    ReleaseDecision d;
    d.flags = s.flags;
    d.enable = ReleaseEnable::PlainDisable;
    if (s.bulbRunning || s.seriesRunning) {
        d.flags.shooting = false;
        d.flags.stopping = true;
        d.pictures = s.seriesRunning ? ReleasePictures::Series : ReleasePictures::Bulb;
        d.work = ReleaseWork::Stop;
    } else if (s.cancelSupported && s.singleRunning) {
        d.flags.canceling = true;
        d.pictures = s.bulbMode ? ReleasePictures::Bulb : ReleasePictures::Plain;
        d.work = ReleaseWork::Cancel;
    } else if (s.flags.shooting) {
        // A start not settled yet: the press only frees the shortcut keys.
        d.enable = ReleaseEnable::None;
        d.work = ReleaseWork::Ignore;
    } else {
        d.flags = {true, false, false};
        d.pictures = s.seriesRegistered ? ReleasePictures::SeriesStarting
                     : s.bulbMode       ? ReleasePictures::BulbStarting
                                        : ReleasePictures::PlainStarting;
        d.work = ReleaseWork::Shoot;
    }
    return d;
}

CameraControlsView::ReleaseDecision CameraControlsView::decideReleaseImage(const ReleaseState& s) {
    ReleaseDecision d;
    d.flags = s.flags;
    const bool cancellable = s.cancelSupported && s.singleRunning;
    if (s.seriesRegistered) {
        if (s.ctrlEnable) {
            d.pictures = s.seriesRunning ? ReleasePictures::SeriesRunning : ReleasePictures::Series;
            d.enable = ReleaseEnable::Enable;
            d.flags.stopping = false;
            d.flags.shooting = false;
        } else if (!s.seriesRunning) {
            d.enable = ReleaseEnable::PlainDisable;
        } else if (!s.flags.stopping) {
            // The controls are off while the series runs; the button stays to stop it.
            d.pictures = ReleasePictures::SeriesRunning;
            d.enable = ReleaseEnable::PlainEnable;
        }
    } else if (s.bulbMode) {
        if (s.bulbRunning) {
            d.flags.shooting = false;
            d.pictures = ReleasePictures::BulbRunning;
            d.enable = ReleaseEnable::Enable;
        } else if (cancellable) {
            if (s.flags.shooting) {
                d.pictures = ReleasePictures::BulbRunning;
                d.enable = ReleaseEnable::EnableFalse;
            } else if (!s.flags.canceling) {
                d.pictures = ReleasePictures::PlainStarting;
                d.enable = ReleaseEnable::Enable;
            }
        } else if (s.ctrlEnable) {
            d.flags.canceling = false;
            if (s.nothingRunning) {
                d.pictures = ReleasePictures::Bulb;
                d.flags.shooting = false;
            }
            d.enable = ReleaseEnable::Enable;
        } else {
            d.pictures = s.flags.shooting ? ReleasePictures::BulbRunning : ReleasePictures::Bulb;
            d.enable = ReleaseEnable::PlainDisable;
        }
    } else if (s.ctrlEnable) {
        d.flags.canceling = false;
        d.pictures = cancellable ? ReleasePictures::PlainRunning : ReleasePictures::Plain;
        d.enable = ReleaseEnable::Enable;
        d.flags.shooting = false;
    } else if (cancellable) {
        d.flags.shooting = false;
        if (!s.flags.canceling) {
            d.pictures = ReleasePictures::PlainRunning;
            d.enable = ReleaseEnable::Enable;
        }
    } else {
        d.pictures = ReleasePictures::Plain;
        d.enable = ReleaseEnable::PlainDisable;
        d.flags.shooting = false;
    }
    return d;
}

std::vector<std::string> CameraControlsView::releasePictureNames(ReleasePictures set) {
    switch (set) {
    case ReleasePictures::Plain:
        return {"M_RELEASE_N.png", "M_RELEASE_H.png", "M_RELEASE_S.png", "M_RELEASE_D.png"};
    case ReleasePictures::PlainRunning:
        return {"M_RELEASE_S.png", "M_RELEASE_SH.png", "M_RELEASE_S.png", "M_RELEASE_D.png"};
    case ReleasePictures::PlainStarting:
        return {"M_RELEASE_S.png", "M_RELEASE_SH.png", "M_RELEASE_S.png", "M_RELEASE_S.png"};
    case ReleasePictures::Bulb:
        return {"M_RELEASE_BULB_N.png", "M_RELEASE_BULB_H.png", "M_RELEASE_BULB_S.png", "M_RELEASE_BULB_D.png"};
    case ReleasePictures::BulbRunning:
        return {"M_RELEASE_BULB_S.png", "M_RELEASE_BULB_SH.png", "M_RELEASE_BULB_S.png", "M_RELEASE_BULB_S.png"};
    case ReleasePictures::BulbStarting:
        return {"M_RELEASE_BULB_S.png", "M_RELEASE_BULB_H.png", "M_RELEASE_BULB_S.png", "M_RELEASE_BULB_S.png"};
    case ReleasePictures::Series:
        return {"M_RELEASE_BKT_N.png", "M_RELEASE_BKT_H.png", "M_RELEASE_BKT_S.png", "M_RELEASE_BKT_D.png"};
    case ReleasePictures::SeriesRunning:
        return {"M_RELEASE_BKT_S.png", "M_RELEASE_BKT_SH.png", "M_RELEASE_BKT_S.png", "M_RELEASE_BKT_D.png"};
    case ReleasePictures::SeriesStarting:
        return {"M_RELEASE_BKT_S.png", "M_RELEASE_BKT_H.png", "M_RELEASE_BKT_S.png", "M_RELEASE_BKT_S.png"};
    case ReleasePictures::Keep:
        break;
    }
    return {};
}

// ---- Creation

CameraControlsView::CameraControlsView(const Rect& frame)
    : NSBaseView(frame), writes_(kvp::makeSerialQueue("tethrix.cameracontrols.writes")) {
    // The widest base; the window sizes it for its state.
    base_ = new panelcommon::FlippedView(Rect(0, 0, 749, 65));
    base_->setIdentifier("cameraControlBaseView");
    shutterSpeed_ = panelcommon::group(Rect(2, 2, kShutterSpeedWidth, kSubPanelHeight));
    exposure_ = panelcommon::group(Rect(104, 2, 142, 30));
    shutterSpeed_->addSubview(exposure_);
    whiteBalance_ = panelcommon::group(Rect(256, 2, kWhiteBalanceWidth, kSubPanelHeight));
    buttonAF_ = panelcommon::group(Rect(395, 2, kButtonAFWidth, kSubPanelHeight));
    lockAndShoot_ = panelcommon::group(Rect(599, 2, kLockAndShootWidth, kSubPanelHeight));
    const std::pair<kvui::View*, const char*> names[] = {{shutterSpeed_, "shutterSpeedView"},
                                                         {exposure_, "exposureView"},
                                                         {whiteBalance_, "whiteBalanceView"},
                                                         {buttonAF_, "buttonAFView"},
                                                         {lockAndShoot_, "lockAndShootView"}};
    for (auto [v, name] : names) v->setIdentifier(name);
    for (kvui::View* v : {shutterSpeed_, whiteBalance_, buttonAF_, lockAndShoot_}) base_->addSubview(v);
    addSubview(base_);
    buildControls();
    initialize();
}

CameraControlsView::~CameraControlsView() {
    unbindController();
    work_.wait();
}

// The interface file's arrangement; the sub-panels count y upwards, 2 points kept free along
// every edge.
void CameraControlsView::buildControls() {
    popBtnAEMode_ = new CPopUpImageButton(Rect(4, 35, 40, 22));
    popBtnAEMode_->setCell(std::make_shared<MarkedTitleCell>());
    popBtnAEMode_->setIdentifier("popBtnAEMode");
    popBtnShutterSpeed_ = settingPopUp(Rect(46, 35, 58, 22), "popBtnShutterSpeed");
    popBtnAperture_ = settingPopUp(Rect(106, 35, 50, 22), "popBtnAperture");
    popBtnISO_ = settingPopUp(Rect(158, 35, 88, 22), "popBtnISO");
    for (kvui::View* v : std::initializer_list<kvui::View*>{popBtnAEMode_, popBtnShutterSpeed_, popBtnAperture_,
                                                            popBtnISO_})
        shutterSpeed_->addSubview(v);
    exposureSliderBackImg_ = new kvui::ImageView(Rect(2, 0, 138, 30));
    exposureSliderBackImg_->setIdentifier("exposureSliderBackImg");
    exposureSlider_ = new kvui::Slider(Rect(4, 12, 134, 16));
    exposureSlider_->setIdentifier("exposureSlider");
    exposureSlider_->setAction([this](kvui::Control* c) { didChangeExposure(static_cast<kvui::Slider*>(c)); });

    popBtnWhitebalance_ = settingPopUp(Rect(4, 35, 127, 22), "popBtnWhitebalance");
    btnWhiteBalanceTune_ = new CHoverButton(Rect(4, 6, 62, 22));
    btnWhiteBalanceTune_->setIdentifier("btnWhiteBalanceTune");
    btnCWB_ = pictureButton<CToggleButton>(Rect(70, 6, 22, 22), "btnCWB");
    cwbSlider_ = new kvui::Slider(Rect(94, 9, 37, 16));
    cwbSlider_->setIdentifier("cwbSlider");
    for (kvui::View* v : std::initializer_list<kvui::View*>{popBtnWhitebalance_, btnWhiteBalanceTune_, btnCWB_,
                                                            cwbSlider_})
        whiteBalance_->addSubview(v);

    popBtnFocusMode_ = settingPopUp(Rect(4, 35, 70, 22), "popBtnFocusMode");
    buttonAF_->addSubview(popBtnFocusMode_);
    static const char* const fsNames[] = {"btnFS1", "btnFS2", "btnFS3"};
    static const char* const fsMenuNames[] = {"popBtnFS1", "popBtnFS2", "popBtnFS3"};
    for (int n = 0; n < 3; ++n) {
        btnFS_[n] = pictureButton<CButton>(Rect(80 + n * 38, 35, 22, 22), fsNames[n]);
        btnFS_[n]->setTag(n + 1);
        popBtnFS_[n] = pictureButton<CButton>(Rect(102 + n * 38, 35, 12, 22), fsMenuNames[n]);
        buttonAF_->addSubview(btnFS_[n]);
        buttonAF_->addSubview(popBtnFS_[n]);
    }
    static const char* const mfNames[] = {"btnMFMoveLeft3",  "btnMFMoveLeft2",  "btnMFMoveLeft1",
                                          "btnMFMoveRight1", "btnMFMoveRight2", "btnMFMoveRight3"};
    static const int32_t steps[] = {-3, -2, -1, 1, 2, 3};
    for (int i = 0; i < 6; ++i) {
        const double x = i < 3 ? 8 + i * 24 : 118 + (i - 3) * 24;
        btnMF_[i] = pictureButton<CButton>(Rect(x, 6, 22, 22), mfNames[i]);
        const int32_t step = steps[i];
        btnMF_[i]->setAction([this, step](kvui::Control*) { disPushBtnMFMove(step); });
        buttonAF_->addSubview(btnMF_[i]);
    }
    btnAF_ = pictureButton<CButton>(Rect(83, 6, 30, 22), "btnAF");
    btnAF_->setAction([this](kvui::Control* c) { disPushBtnAF(c); });
    buttonAF_->addSubview(btnAF_);

    btnAEL_ = pictureButton<CToggleButton>(Rect(4, 35, 44, 22), "btnAEL");
    btnAFL_ = pictureButton<CToggleButton>(Rect(50, 35, 44, 22), "btnAFL");
    btnWBL_ = pictureButton<CToggleButton>(Rect(27, 7, 44, 22), "btnWBL");
    btnAEL_->setAction([this](kvui::Control* c) { didPushBtnAELButton(c); });
    btnAFL_->setAction([this](kvui::Control* c) { didPushBtnAFLButton(c); });
    btnWBL_->setAction([this](kvui::Control* c) { didPushBtnWBLButton(c); });
    btnRelease_ = pictureButton<CButton>(Rect(100, 9, 44, 44), "btnRelease");
    btnRelease_->setAction([this](kvui::Control* c) { onShoot(c); });
    for (kvui::View* v : std::initializer_list<kvui::View*>{btnAEL_, btnAFL_, btnWBL_, btnRelease_})
        lockAndShoot_->addSubview(v);
}

void CameraControlsView::initialize() {
    flags_.stopping = false;
    flags_.canceling = false;
    bindSharedController(KVTCtrlCamera::GetInstance());
}

std::vector<kvui::PopUpButton*> CameraControlsView::settingPopUps() const {
    return {popBtnAEMode_, popBtnShutterSpeed_, popBtnAperture_, popBtnISO_, popBtnWhitebalance_, popBtnFocusMode_};
}

std::vector<kvui::View*> CameraControlsView::afAndMFButtons() const {
    return {btnMF_[0], btnMF_[1], btnMF_[2], btnAF_, btnMF_[3], btnMF_[4], btnMF_[5]};
}

void CameraControlsView::loadPictures() {
    loadStem(btnCWB_, "M_SPOIT");
    static const char* const mf[] = {"M_BBB", "M_BB", "M_B", "M_F", "M_FF", "M_FFF"};
    for (int i = 0; i < 6; ++i) loadStem(btnMF_[i], mf[i]);
    loadStem(btnAF_, "M_AF");
    static const char* const fs[] = {"M_FS1", "M_FS2", "M_FS3"};
    for (int n = 0; n < 3; ++n) {
        loadStem(btnFS_[n], fs[n]);
        loadStem(popBtnFS_[n], "M_3POINT");
    }
    loadStem(btnAEL_, "M_AEL");
    loadStem(btnAFL_, "M_AFL");
    loadStem(btnWBL_, "M_AWB");
    setReleasePictures(ReleasePictures::Plain);
}

void CameraControlsView::initializeController() {
    for (kvui::PopUpButton* p : settingPopUps()) initializePopUpBUtton(p);
    for (kvui::PopUpButton* p : {static_cast<kvui::PopUpButton*>(popBtnWhitebalance_), static_cast<kvui::PopUpButton*>(popBtnAperture_),
                                 static_cast<kvui::PopUpButton*>(popBtnAEMode_), static_cast<kvui::PopUpButton*>(popBtnShutterSpeed_),
                                 static_cast<kvui::PopUpButton*>(popBtnISO_), static_cast<kvui::PopUpButton*>(popBtnFocusMode_)})
        p->menu()->setDelegate(this);
    const std::pair<kvui::View*, int> greys[] = {{base_, kBaseGrey},
                                                 {shutterSpeed_, kShutterSpeedGrey},
                                                 {exposure_, kExposureGrey},
                                                 {whiteBalance_, kWhiteBalanceGrey},
                                                 {buttonAF_, kButtonAFGrey},
                                                 {lockAndShoot_, kLockAndShootGrey}};
    for (auto [v, level] : greys) {
        v->setWantsLayer(true);
        v->setLayerBackgroundColor(grey(level));
    }
    exposureSliderBackImg_->setImage(kvui::Image::imageNamed("M_EV_SCALE5.png"));
    base_->setHidden(true);
    btnWhiteBalanceTune_->setEnabled(false);
    btnCWB_->setEnabled(false);
    loadPictures();
    std::vector<kvui::View*> off = afAndMFButtons();
    for (int n = 0; n < 3; ++n) off.push_back(btnFS_[n]);
    for (kvui::View* v : std::initializer_list<kvui::View*>{btnAEL_, btnAFL_, btnWBL_}) off.push_back(v);
    enableAll(off, false, true);
    const Locks locks = lockStates();
    btnAEL_->setState(locks.ae);
    btnAFL_->setState(locks.af);
    btnWBL_->setState(locks.wb);
    setHideSetting();
    // The newer systems' order everywhere: the slider in front of its scale.
    exposure_->addSubview(exposureSliderBackImg_);
    exposure_->addSubview(exposureSlider_);
    addShortcutListener();
    kvp::globalQueue(kvp::QueuePriority::Default).async([main = mainHandle(), r = &display_] {
        main.async([r, main] { r->request(main); });
    });
}

void CameraControlsView::showIfConnected() {
    KVTCtrlCamera* c = cameraController();
    if (c && c->IsCameraConnected()) update(int64_t(KVT_EVENTTYPE_CAMERA_CONNECTED));
}

// ---- Layout

void CameraControlsView::initPanelBaseView(KVTWinShootControlItem* item) {
    if (!item) return;
    panelcommon::setItemRect(*item, *base_);
    item->SetMargin(0, 0, 0, 0);
    panelcommon::setPlaces(*item, {{{3, 0, 0}, {3, 0, 0}, {3, 0, 0}}});
}

void CameraControlsView::initSubPanel(KVTWinShootControlItem* item, kvui::View* panel) {
    const Rect b = panel->bounds();
    item->SetPosition(int64_t(b.minX()), int64_t(frame().size.height - b.size.height));
    item->SetSize(int64_t(b.size.width), int64_t(b.size.height));
    item->SetMargin(2, 2, 2, 2);
}

void CameraControlsView::initPanelShutterSpeed(KVTWinShootControlItem* item) {
    if (!item) return;
    initSubPanel(item, shutterSpeed_);
    panelcommon::setPlaces(*item, {{{1, 0, 0}, {2, 1, 1}, {1, 2, 0}}});
}

void CameraControlsView::initPanelWB(KVTWinShootControlItem* item) {
    if (!item) return;
    initSubPanel(item, whiteBalance_);
    panelcommon::setPlaces(*item, {{{1, 0, 1}, {2, 1, 0}, {1, 1, 0}}});
}

void CameraControlsView::initPanelButtonAF(KVTWinShootControlItem* item) {
    if (!item) return;
    initSubPanel(item, buttonAF_);
    panelcommon::setPlaces(*item, {{{1, 0, 2}, {2, 0, 1}, {1, 0, 0}}});
}

void CameraControlsView::initPanelLockAndShoot(KVTWinShootControlItem* item) {
    if (!item) return;
    initSubPanel(item, lockAndShoot_);
    panelcommon::setPlaces(*item, {{{1, 0, 3}, {2, 0, 0}, {2, 1, 0}}});
}

void CameraControlsView::setBaseFrame(const Rect& frame) { base_->animator().setFrame(frame); }

void CameraControlsView::setShootControlPaneBaseShutterSpeedWBBtnAFLockAndShoot(
    int64_t, kvui::Size, KVTWinShootControlItem* shutterSpeed, KVTWinShootControlItem* wb,
    KVTWinShootControlItem* btnAF, KVTWinShootControlItem* lockAndShoot) {
    const std::pair<kvui::View*, KVTWinShootControlItem*> moves[] = {
        {shutterSpeed_, shutterSpeed}, {whiteBalance_, wb}, {buttonAF_, btnAF}, {lockAndShoot_, lockAndShoot}};
    for (auto [view, item] : moves) {
        if (!item) continue;
        int64_t x = 0, y = 0;
        item->GetPosition(&x, &y);
        view->animator().setFrameOrigin({double(x), double(y)});
    }
}

// ---- The camera and the model

CKVCamera* CameraControlsView::camera() const {
    KVTCtrlCamera* c = cameraController();
    return c ? c->GetCamera() : nullptr;
}

bool CameraControlsView::isMovieMode() const {
    CKVCamera* cam = camera();
    return cam && cam->IsMovieMode();
}

bool CameraControlsView::modelHas(uint32_t fact) const {
    // Each fact read once a session, when first asked.
    const uint32_t f = facts_.load();
    if (f & (fact << kKnownShift)) return (f & fact) != 0;
    CKVCamera* cam = camera();
    if (!cam || !cam->IsConnected()) return false;
    bool on = false;
    switch (fact) {
    case kFactPriority: on = cam->IsSupportPriorityMode(); break;
    case kFactLimiter: on = cam->IsSupportFocusLimiter(); break;
    case kFactCustomWBArea: on = cam->IsSupportCustomWBArea(); break;
    case kFactWBLock: on = cam->IsSupportWBLock(); break;
    case kFactReleaseEx: on = cam->IsSupportReleaseEx(); break;
    case kFactPell1: on = cam->IsPell1(); break;
    default: return false;
    }
    facts_.fetch_or((fact << kKnownShift) | (on ? fact : 0));
    return on;
}

bool CameraControlsView::isFocusLimiterModel() const { return modelHas(kFactLimiter); }

bool CameraControlsView::isSupportPriorityMode() const { return modelHas(kFactPriority); }

int64_t CameraControlsView::priorityMode() const {
    CKVCamera* cam = camera();
    return cam ? cam->GetAppCameraPriorityMode(0) : -1;
}

void CameraControlsView::background(kvp::DispatchQueue& queue, std::function<void(KVTCtrlCamera*)> work) const {
    KVTCtrlCamera* c = cameraController();
    if (!c) return;
    c->AddRef();
    work_.async(queue, [c, work = std::move(work)] {
        try {
            work(c);
        } catch (...) {
            KVTLogCaught("camera controls");
        }
        c->Release();
    });
}

void CameraControlsView::enableAll(const std::vector<kvui::View*>& views, bool on, bool plain) {
    for (kvui::View* v : views) {
        if (plain) {
            if (auto* c = dynamic_cast<kvui::Control*>(v)) c->setEnabled(on);
        } else {
            UIUtility::setEnableWithUITarget(on, v);
        }
    }
}

void CameraControlsView::toFocusLimiter(LimiterCall call, int64_t argument) {
    FocusLimiterView* f = focusLimiter_;
    if (!f) return;
    switch (call) {
    case LimiterCall::Update: f->update(); break;
    case LimiterCall::UpdateBufferCapacity: f->updateBufferCapacity(); break;
    case LimiterCall::ForcedShowPanel: f->forcedShowPanel(); break;
    case LimiterCall::ChangeShowPanel: f->changeShowPanel(); break;
    case LimiterCall::TemporaryShowPanel: f->temporaryShowPanel(); break;
    case LimiterCall::ForcedShowMarker: f->forcedShowMarker(argument); break;
    case LimiterCall::TemporaryShowMarker: f->temporaryShowMarker(); break;
    case LimiterCall::SetEnableSetting: f->setEnableSetting(argument != 0); break;
    }
}

// ---- Events

void CameraControlsView::update(int64_t code) {
    KVTCtrlCamera* c = cameraController();
    if (!c) return;
    switch (uint64_t(code)) {
    case uint64_t(KVT_EVENTTYPE_CAMERA_CONNECTED):
        // A new session: its model's facts are read again. Nothing raises an enable after a
        // session opens, so the connection shows the base and enables the controls as one
        // would, unless the controls are off at that moment.
        facts_ = 0;
        // The base alone: the refresh that follows every connection reads the values and
        // enables the setting controls by them.
        if (c->IsCameraConnected()) {
            wantEnable_ = !c->IsDisabled();
            connected_.request(mainHandle());
        }
        break;
    case uint64_t(KVT_EVENTTYPE_UPDATE):
        display_.request(mainHandle());
        if (isFocusLimiterModel()) toFocusLimiter(LimiterCall::Update, 0);
        break;
    case uint64_t(KVT_EVENTTYPE_CAMERA_DISCONNECTED):
        facts_ = 0;
        [[fallthrough]];
    case KVT_EVENTTYPE_CONTROL_HIDE:
        c->ClearShootMode();
        hide_.request(mainHandle());
        break;
    case uint64_t(KVT_EVENTTYPE_SHOT_RETURNED): {
        if (c->IsBulbMode()) c->ClearShootMode();
        // Inside update: the panel is there until the call returns; the wait turns the main
        // run loop where the main thread waits for this callback. Run inside another refresh's
        // wait, the button is decided once more after that refresh, which may set it again.
        kvp::mainQueue().sync([this] {
            changeReleseBtnImage();
            if (refreshes_.running()) releaseImage_.request(mainHandle());
        });
        break;
    }
    case uint64_t(KVT_EVENTTYPE_BUFFER_CAPACITY):
        if (!isSupportPriorityMode()) break;
        buffer_.request(mainHandle());
        if (isFocusLimiterModel()) toFocusLimiter(LimiterCall::UpdateBufferCapacity, 0);
        break;
    case uint64_t(KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_START):
        if (isFocusLimiterModel()) toFocusLimiter(LimiterCall::ForcedShowPanel, 0);
        break;
    case uint64_t(KVT_EVENTTYPE_SAVE_FAILED):
        if (c->IsShootModeSequential()) onMain([this] { stopShooting(ReleasePictures::Series); });
        break;
    case KVT_EVENTTYPE_SEQUENCE_CHANGED:
        releaseImage_.request(mainHandle());
        break;
    case KVT_EVENTTYPE_CUSTOMWB_CANCEL:
        onMain([this] {
            if (btnCWB_->state() == 1) {
                btnCWB_->setState(0);
                cwbSlider_->setEnabled(false);
                cwbSlider_->setHidden(true);
            }
        });
        break;
    case KVT_EVENTTYPE_FOCUSLIMITER_PANEL:
        toFocusLimiter(LimiterCall::ChangeShowPanel, 0);
        break;
    case KVT_EVENTTYPE_FOCUSLIMITER_PANEL_TEMPORARY:
        if (isFocusLimiterModel()) toFocusLimiter(LimiterCall::TemporaryShowPanel, 0);
        break;
    case KVT_EVENTTYPE_FOCUSLIMITER_MARKER_A:
    case KVT_EVENTTYPE_FOCUSLIMITER_MARKER_B:
        if (isFocusLimiterModel())
            toFocusLimiter(LimiterCall::ForcedShowMarker, code == int64_t(KVT_EVENTTYPE_FOCUSLIMITER_MARKER_A) ? 1 : 2);
        break;
    case KVT_EVENTTYPE_FOCUSLIMITER_MARKER_TEMPORARY:
        if (isFocusLimiterModel()) toFocusLimiter(LimiterCall::TemporaryShowMarker, 0);
        break;
    case KVT_EVENTTYPE_CONTROL_DISABLE:
    case KVT_EVENTTYPE_CONTROL_ENABLE: {
        const bool enable = uint64_t(code) == KVT_EVENTTYPE_CONTROL_ENABLE;
        wantEnable_ = enable;
        enabling_.request(mainHandle());
        if (isFocusLimiterModel()) toFocusLimiter(LimiterCall::SetEnableSetting, enable ? 1 : 0);
        break;
    }
    default:
        break;
    }
}

void CameraControlsView::showOrHide(bool refresh) {
    if (priorityMode() != QSDK_PRIORITY_PC && !isSupportPriorityMode())
        base_->setHidden(true);
    else
        setShowSetting(isCtrlEnable_);
    if (refresh) updateCameraSettings(false);
}

// ---- Shortcuts

bool CameraControlsView::shortcutFunction(int32_t function) {
    switch (function) {
    case 0: onShoot(btnRelease_); return true;
    case 1: disPushBtnMFMove(-3); return true;
    case 2: disPushBtnMFMove(-2); return true;
    case 3: disPushBtnMFMove(-1); return true;
    case 4: disPushBtnAF(btnAF_); return true;
    case 5: disPushBtnMFMove(1); return true;
    case 6: disPushBtnMFMove(2); return true;
    case 7: disPushBtnMFMove(3); return true;
    case 9:
    case 10: {
        kvui::Slider* s = exposureSlider_;
        const bool up = function == 9;
        const bool moves = up ? s->maxValue() > s->intValue() : s->intValue() > s->minValue();
        if (!moves) {
            CShortcutKeyManager::GetInstance().SetBusy(false);
            return true;
        }
        s->setDoubleValue(s->intValue() + (up ? 1 : -1));
        didChangeExposure(s);
        return true;
    }
    default:
        return false;
    }
}

// ---- Showing the values

void CameraControlsView::updateCameraSettingsDisplay(bool) {
    KVTCtrlCamera* c = cameraController();
    if (!c) return;
    CKVCamera* cam = camera();
    // Without a camera the controller has nothing to show: the pop-ups keep their "----".
    if (cam && cam->IsConnected()) showValues();
    const bool extended = cam && modelHas(kFactReleaseEx);
    // Read afresh; a status that could not be read (-1, every bit set) says nothing about a
    // release and must not mark one running.
    if (extended)
        if (const int64_t fresh = c->GetReleaseStatus(false); fresh >= 0) cam->UpdateShootMode(int32_t(fresh));
    changeReleseBtnImage();
    if (base_->isHidden() || !c->IsShootModeNone()) isCtrlEnable_ = false;
    // A status that could not be read (-1) is no release in progress.
    const int64_t status = extended ? cam->GetReleaseStatus() : 0;
    const bool releasing = status >= 0 && (status & QSDK_RELSTATUS_BUSY) != 0;
    setControlEnable(releasing ? false : isCtrlEnable_);
    if (isCtrlEnable_ && !isMovieMode()) setControlEnableByCommandStatus(c->GetAEMode());
    const Locks locks = lockStates();
    setButtonTitleAtStateBtnState(btnAEL_, locks.ae);
    setButtonTitleAtStateBtnState(btnAFL_, locks.af);
    setButtonTitleAtStateBtnState(btnWBL_, locks.wb);
    setFocusButtonsEnable(isCtrlEnable_, &locks);
}

CameraControlsView::Shown CameraControlsView::readShown(KVTCtrlCamera* c) {
    Shown v;
    v.aeMode = c->GetAEMode();
    v.aeModeText = c->GetAEModeString();
    v.shutterSpeedText = c->IsBulbMode() ? panelcommon::text("KVCamera_ShutterSpeed_BULB") : c->GetShutterSpeedString();
    v.shutterSpeed = c->GetShutterSpeed();
    v.apertureText = c->GetApertureString();
    v.aperture = c->GetAperture();
    v.sensitivityText = c->GetSensitivityString();
    v.sensitivity = c->GetSensitivity();
    v.wbTune = c->GetWBTuneString();
    v.wbMode = c->GetWBMode();
    v.wbText = v.wbMode == kWBColorTemp ? c->GetWBColorTempString() : c->GetWBModeString();
    v.focusMode = c->GetFocusMode();
    v.focusText = c->GetFocusModeString();
    v.exposureIndex = c->GetExposureBiasIndex();
    v.exposureTop = c->GetExposureBiasMaxIndex();
    c->GetExposureBiasIndexRange(&v.exposureMin, &v.exposureMax);
    return v;
}

// The values are read on the panel's serial queue (after any write queued before) and shown
// on the main thread, which so never queues on the camera's locks for them.
void CameraControlsView::showValues() {
    if (readQueued_->exchange(true)) return;
    // The worker holds the controller, not the panel, which may go first: it touches only
    // the shared flag, and the panel only through its main handle.
    background(*writes_, [main = mainHandle(), queued = readQueued_, this](KVTCtrlCamera* c) {
        *queued = false;
        Shown v = readShown(c);
        main.async([this, v = std::move(v)] { applyShown(v); });
    });
}

// The controller's texts are keys of the string tables; one without a text shows as it is.
static std::string shownText(const std::string& key) {
    std::string t = panelcommon::text(key);
    return t.empty() ? key : t;
}

void CameraControlsView::applyShown(const Shown& v) {
    setCurrentPopupMenuCurrent(popBtnAEMode_, shownText(v.aeModeText));
    popBtnAEMode_->setTag(v.aeMode);
    popBtnAEMode_->menu()->setDelegate(this);
    const std::tuple<kvui::PopUpButton*, const std::string&, long> values[] = {
        {popBtnShutterSpeed_, v.shutterSpeedText, v.shutterSpeed},
        {popBtnAperture_, v.apertureText, v.aperture},
        {popBtnISO_, v.sensitivityText, v.sensitivity},
    };
    for (const auto& [popup, title, value] : values) {
        setCurrentPopupMenuCurrent(popup, shownText(title));
        if (kvui::MenuItem* item = popup->selectedItem()) item->setTag(value);
        popup->menu()->setDelegate(this);
    }
    showExposure(v.exposureIndex, v.exposureTop, v.exposureMin, v.exposureMax);
    btnWhiteBalanceTune_->setTitle(shownText(v.wbTune));
    setCurrentPopupMenuCurrent(popBtnWhitebalance_, shownText(v.wbText));
    if (!isWBHoverShow_)
        if (kvui::MenuItem* item = popBtnWhitebalance_->selectedItem()) item->setTag(v.wbMode);
    setCurrentPopupMenuCurrent(popBtnFocusMode_, shownText(v.focusText));
    if (kvui::MenuItem* item = popBtnFocusMode_->selectedItem()) item->setTag(v.focusMode);
    popBtnFocusMode_->menu()->setDelegate(this);
    for (int n = 0; n < 3; ++n) {
        btnFS_[n]->setHidden(v.focusMode != kFocusManual);
        popBtnFS_[n]->setHidden(v.focusMode != kFocusManual);
    }
}

void CameraControlsView::updateCameraSettings(bool) {
    KVTCtrlCamera* c = cameraController();
    if (!c) return;
    kvp::systemLog("CameraControlsView", "updateCameraSettings");
    if (!isWBHoverShow_) popBtnWhitebalance_->menu()->cancelTracking();
    changeReleseBtnImage();
    if (base_->isHidden() || !c->IsShootModeNone()) isCtrlEnable_ = false;
    setControlEnable(isCtrlEnable_);
    if (isCtrlEnable_ && !isMovieMode()) setControlEnableByCommandStatus(popBtnAEMode_->tag());
    const Locks locks = lockStates();
    setButtonTitleAtStateBtnState(btnAEL_, locks.ae);
    setButtonTitleAtStateBtnState(btnAFL_, locks.af);
    setButtonTitleAtStateBtnState(btnWBL_, locks.wb);
    setFocusButtonsEnable(isCtrlEnable_, &locks);
}

// ---- Enabling

void CameraControlsView::setControlEnable(bool enable) {
    const bool e = isMovieMode() ? false : enable;
    enableAll({popBtnAEMode_, popBtnShutterSpeed_, popBtnAperture_, popBtnISO_, exposureSlider_, popBtnWhitebalance_,
               btnWhiteBalanceTune_},
              e, false);
    KVTCtrlCamera* c = cameraController();
    const long wb = c ? c->GetWBMode() : -1;
    if (modelHas(kFactCustomWBArea) && wb >= kWBCustomFirst && wb <= kWBCustomLast) {
        UIUtility::setEnableWithUITarget(e, btnCWB_);
        if (btnCWB_->state() == 1) {
            UIUtility::setEnableWithUITarget(true, cwbSlider_);
            UIUtility::setEnableWithUITarget(true, btnCWB_);
            cwbSlider_->setHidden(false);
        } else {
            UIUtility::setEnableWithUITarget(false, cwbSlider_);
            cwbSlider_->setHidden(true);
        }
    } else {
        UIUtility::setEnableWithUITarget(false, btnCWB_);
        UIUtility::setEnableWithUITarget(false, cwbSlider_);
        cwbSlider_->setHidden(true);
    }
}

void CameraControlsView::setControlEnableByCommandStatus(long aeMode) {
    KVTCtrlCamera* c = cameraController();
    CKVCamera* cam = camera();
    if (!c || !cam) return;
    const bool cameraPriority = isSupportPriorityMode() && priorityMode() == QSDK_PRIORITY_CAMERA;
    bool ss = true, av = true, ev = true;
    if (cameraPriority) {
        popBtnISO_->setEnabled(c->IsSensitivitySetByCommandDial());
        ss = c->IsShutterSpeedSetByCommandDial();
        av = c->IsApertureSetByCommandDial();
        ev = c->IsExposureBiasSetByCommandDial();
    }
    switch (aeMode) {
    case kAEModeA: ss = false; break;
    case kAEModeS: av = false; break;
    case kAEModeP: ss = av = false; break;
    default:
        if (modelHas(kFactPell1)) ev = false;
        break;
    }
    popBtnShutterSpeed_->setEnabled(ss);
    popBtnAperture_->setEnabled(av);
    exposureSlider_->setEnabled(ev);
}

void CameraControlsView::setFocusButtonsEnable(bool enable, const Locks* known) {
    KVTCtrlCamera* c = cameraController();
    const bool e = isMovieMode() ? false : enable;
    UIUtility::setEnableWithUITarget(priorityMode() == QSDK_PRIORITY_PC ? e : false, popBtnFocusMode_);
    const bool e2 = modelHas(kFactPell1) || base_->isHidden() ? false : e;
    enableAll(afAndMFButtons(), e2, false);
    for (int n = 1; n <= 3; ++n) {
        UIUtility::setEnableWithUITarget(e2 && c && c->IsFocusPosPresetSet(n), btnFS_[n - 1]);
        UIUtility::setEnableWithUITarget(e2, popBtnFS_[n - 1]);
    }
    UIUtility::setEnableWithUITarget(e2, btnAEL_);
    UIUtility::setEnableWithUITarget(e2, btnAFL_);
    UIUtility::setEnableWithUITarget(modelHas(kFactWBLock) ? e2 : false, btnWBL_);
    if (e2 && c) {
        const Locks l = known ? *known : lockStates();
        btnAEL_->setState(l.ae);
        btnAFL_->setState(l.af);
        btnWBL_->setState(l.wb);
    }
}

void CameraControlsView::setHideSetting() {
    isCtrlEnable_ = false;
    for (kvui::PopUpButton* p : settingPopUps()) p->menu()->cancelTracking();
    closeWBShiftWindow();
    base_->setHidden(true);
    btnCWB_->setState(0);
    std::vector<kvui::View*> off = afAndMFButtons();
    off.push_back(btnRelease_);
    off.push_back(exposureSlider_);
    enableAll(off, false, true);
}

void CameraControlsView::setShowSetting(bool enable) {
    base_->setHidden(false);
    std::vector<kvui::View*> on = afAndMFButtons();
    on.push_back(btnRelease_);
    on.push_back(exposureSlider_);
    enableAll(on, isMovieMode() ? false : enable, true);
}

void CameraControlsView::updateBufferCapacity() {
    CKVCamera* cam = camera();
    KVTCtrlCamera* c = cameraController();
    if (!cam || !c || modelHas(kFactReleaseEx)) return;
    int64_t waiting = 0, free = 0;
    cam->GetBufferCapacity(&waiting, &free);
    if (waiting > 0) {
        isCtrlEnable_ = false;
        setEnableForUpdateBufferCapacity(false);
    } else {
        isCtrlEnable_ = !c->IsDisabled();
        setEnableForUpdateBufferCapacity(isCtrlEnable_);
    }
}

void CameraControlsView::setEnableForUpdateBufferCapacity(bool enable) {
    const bool e = isMovieMode() ? false : enable;
    std::vector<kvui::View*> views = afAndMFButtons();
    views.push_back(exposureSlider_);
    enableAll(views, e, true);
    setControlEnable(e);
    if (isCtrlEnable_ && !isMovieMode()) setControlEnableByCommandStatus(popBtnAEMode_->tag());
    setFocusButtonsEnable(e);
    if (priorityMode() == QSDK_PRIORITY_CAMERA) btnRelease_->setEnabled(e);
}

// ---- Pop-up helpers

void CameraControlsView::initializePopUpBUtton(kvui::PopUpButton* popup) {
    if (!popup) return;
    popup->removeAllItems();
    popup->addItemWithTitle("----");
    popup->selectItem(popup->lastItem());
    popup->setEnabled(false);
    setTitleColor(popup);
}

void CameraControlsView::setTitleColor(kvui::PopUpButton* popup) {
    if (!popup) return;
    if (auto cell = std::dynamic_pointer_cast<MarkedTitleCell>(popup->cell())) cell->mark(*popup);
    popup->setNeedsDisplay();
}

bool CameraControlsView::hasRedTitle(const kvui::PopUpButton* popup) {
    auto cell = popup ? std::dynamic_pointer_cast<MarkedTitleCell>(popup->cell()) : nullptr;
    return cell && cell->isMarked(*popup);
}

void CameraControlsView::setCurrentItem(kvui::View* sender) {
    if (auto* p = dynamic_cast<kvui::PopUpButton*>(sender)) p->selectItem(p->selectedItem());
}

void CameraControlsView::setCurrentPopupMenuCurrent(kvui::PopUpButton* popup, const std::string& title) {
    if (!popup) return;
    if (popup->numberOfItems() < 2) {
        popup->removeAllItems();
        popup->addItemWithTitle(title);
        popup->selectItem(popup->lastItem());
    } else {
        popup->selectItem(popup->menu()->itemWithTitle(title));
    }
}

void CameraControlsView::updateMenuNamesValuesCurVal(kvui::PopUpButton* popup, const std::vector<std::string>& names,
                                                     const std::vector<long>& values, long current) {
    if (!popup) return;
    popup->removeAllItems();
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        if (names[i].empty()) continue;
        popup->addItemWithTitle(names[i]);
        popup->lastItem()->setTag(values[i]);
    }
    popup->selectItem(popup->menu()->itemWithTag(current));
}

// ---- Lock buttons

void CameraControlsView::didPushBtnAELButton(kvui::View*) {
    background(kvp::globalQueue(kvp::QueuePriority::Default), [](KVTCtrlCamera* c) { c->ToggleAELock(); });
}

void CameraControlsView::didPushBtnAFLButton(kvui::View*) {
    background(kvp::globalQueue(kvp::QueuePriority::Default), [](KVTCtrlCamera* c) { c->ToggleAFLock(); });
}

void CameraControlsView::didPushBtnWBLButton(kvui::View*) {
    background(kvp::globalQueue(kvp::QueuePriority::Default), [](KVTCtrlCamera* c) { c->ToggleWBLock(); });
}

void CameraControlsView::setButtonTitleAtStateBtnState(kvui::Button* button, int state) {
    if (button) button->setTitleTextColor(state == 1 ? kLockedTitle : kUnlockedTitle);
}

// ---- Focus and exposure actions

void CameraControlsView::disPushBtnAF(kvui::View*) {
    if (!cameraController()) {
        CShortcutKeyManager::GetInstance().SetBusy(false);
        return;
    }
    background(kvp::globalQueue(kvp::QueuePriority::Default), [](KVTCtrlCamera* c) {
        c->ExecAF();
        CShortcutKeyManager::GetInstance().SetBusy(false);
    });
}

void CameraControlsView::disPushBtnMFMove(int32_t step) {
    if (!cameraController()) {
        CShortcutKeyManager::GetInstance().SetBusy(false);
        return;
    }
    background(kvp::globalQueue(kvp::QueuePriority::Default), [step](KVTCtrlCamera* c) {
        c->MoveFocusPos(step);
        CShortcutKeyManager::GetInstance().SetBusy(false);
    });
}

void CameraControlsView::didChangeExposure(kvui::Slider* slider) {
    if (!slider || !cameraController()) {
        CShortcutKeyManager::GetInstance().SetBusy(false);
        return;
    }
    const long index = slider->intValue();
    background(*writes_, [index](KVTCtrlCamera* c) {
        c->SetExposureBiasByIndex(index);
        CShortcutKeyManager::GetInstance().SetBusy(false);
    });
}

void CameraControlsView::setCameraInfoToExposure() {
    background(*writes_, [main = mainHandle(), this](KVTCtrlCamera* c) {
        const long index = c->GetExposureBiasIndex(), top = c->GetExposureBiasMaxIndex();
        long min = 0, max = 0;
        c->GetExposureBiasIndexRange(&min, &max);
        main.async([this, index, top, min, max] { showExposure(index, top, min, max); });
    });
}

void CameraControlsView::showExposure(long index, long top, long min, long max) {
    exposureSlider_->setMinValue(double(min));
    exposureSlider_->setMaxValue(double(max));
    exposureSlider_->setNumberOfTickMarks(int(top + 1 > 0 ? top + 1 : 0));
    exposureSlider_->setDoubleValue(double(index));
}

// ---- The release button

CameraControlsView::Locks CameraControlsView::lockStates() const {
    Locks l;
    KVTCtrlCamera* c = cameraController();
    // Without a camera nothing is locked; the reads would only queue on the camera's locks.
    if (!c || !connected()) return l;
    l.ae = c->IsAELocked() ? 1 : 0;
    l.af = c->IsAFLocked() ? 1 : 0;
    l.wb = c->IsWBLocked() ? 1 : 0;
    return l;
}

bool CameraControlsView::connected() const {
    CKVCamera* cam = camera();
    return cam && cam->IsConnected();
}

CameraControlsView::ReleaseState CameraControlsView::releaseState() const {
    ReleaseState s;
    s.flags = flags_;
    s.ctrlEnable = isCtrlEnable_;
    if (KVTCtrlCamera* c = connected() ? cameraController() : nullptr) {
        s.seriesRegistered = c->IsSequenceShooting();
        s.seriesRunning = c->IsShootModeSequential();
        s.bulbMode = c->IsBulbMode();
        s.bulbRunning = c->IsShootModeBulb();
        s.singleRunning = c->IsShootModeNormal();
        s.nothingRunning = c->IsShootModeNone();
        s.cancelSupported = c->IsShootCancelSupported();
    }
    return s;
}

void CameraControlsView::setReleasePictures(ReleasePictures set) {
    const std::vector<std::string> names = releasePictureNames(set);
    if (names.size() != 4) return;
    releaseSet_ = set;
    btnRelease_->setButtonFileNamesEnterDownDisable(names[0], names[1], names[2], names[3]);
}

void CameraControlsView::setReleaseBtnEnabled(bool enable) {
    btnRelease_->setEnabled(enable && !isMovieMode() && !base_->isHidden());
}

void CameraControlsView::applyRelease(const ReleaseDecision& d) {
    flags_ = d.flags;
    if (d.pictures != ReleasePictures::Keep) setReleasePictures(d.pictures);
    switch (d.enable) {
    case ReleaseEnable::None: break;
    case ReleaseEnable::Enable: setReleaseBtnEnabled(true); break;
    case ReleaseEnable::EnableFalse: setReleaseBtnEnabled(false); break;
    case ReleaseEnable::PlainEnable: btnRelease_->setEnabled(true); break;
    case ReleaseEnable::PlainDisable: btnRelease_->setEnabled(false); break;
    }
}

void CameraControlsView::changeReleseBtnImage() {
    // Asked again inside its own lock wait: once more after it, not within it.
    if (releaseRunning_) {
        releaseAgain_ = true;
        return;
    }
    releaseRunning_ = true;
    do {
        releaseAgain_ = false;
        applyRelease(decideReleaseImage(releaseState()));
    } while (releaseAgain_);
    releaseRunning_ = false;
}

void CameraControlsView::onShoot(kvui::View*) {
    if (!cameraController()) {
        CShortcutKeyManager::GetInstance().SetBusy(false);
        return;
    }
    const ReleaseDecision d = decideReleasePress(releaseState());
    applyRelease(d);
    auto& global = kvp::globalQueue(kvp::QueuePriority::Default);
    switch (d.work) {
    case ReleaseWork::Stop:
        background(global, [](KVTCtrlCamera* c) {
            c->EndShooting(true);
            CShortcutKeyManager::GetInstance().SetBusy(false);
        });
        break;
    case ReleaseWork::Cancel:
        background(global, [](KVTCtrlCamera* c) {
            c->ShootCancel();
            CShortcutKeyManager::GetInstance().SetBusy(false);
        });
        break;
    case ReleaseWork::Shoot:
        // The release clears the busy flag itself when it is done.
        background(global, [](KVTCtrlCamera* c) { c->Shoot(); });
        break;
    case ReleaseWork::Ignore:
    case ReleaseWork::None:
        CShortcutKeyManager::GetInstance().SetBusy(false);
        break;
    }
}

void CameraControlsView::stopShooting(ReleasePictures pictures) {
    flags_.shooting = false;
    flags_.stopping = true;
    setReleasePictures(pictures);
    btnRelease_->setEnabled(false);
    background(kvp::globalQueue(kvp::QueuePriority::Default), [](KVTCtrlCamera* c) {
        c->EndShooting(true);
        CShortcutKeyManager::GetInstance().SetBusy(false);
    });
}
