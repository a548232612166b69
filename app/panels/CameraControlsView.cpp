/*
 * Builds the strip of camera controls from four sub-panels on one base view, lays it out and
 * decides what the release button shows and does. The constructor makes the panels, fills them in
 * buildControls() and then binds the shared camera controller in initialize();
 * initializeController() gives the controls their starting look, disabled state and shortcuts.
 * decideReleasePress() and decideReleaseImage() work only from the ReleaseState passed in and
 * return flags, pictures and enabling in one decision. The init methods give window items their
 * sizes and places, and item positions come back to move the panels.
 */
#include "kvpanels/CameraControlsView.h"

#include "CameraControlsViewParts.h"

using namespace cameracontrols;

// ---- The release button's decision

CameraControlsView::ReleaseDecision CameraControlsView::decideReleasePress(const ReleaseState& s) {
    // The cases are ordered: stop what runs, cancel a single shot, ignore a press during a start,
    // and otherwise shoot. The button is disabled by default, and the ignored press alone replaces
    // that.
    ReleaseDecision d;
    d.flags = s.flags;
    d.enable = ReleaseEnable::PlainDisable;
    // Tested before the shooting flag, which may still be set from the start. With bulbRunning and
    // shooting both true the press must stop the bulb; tested later it would be ignored. If a
    // series and a bulb both run, the series pictures win.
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

// Brings the button in line with the camera's state, trying a registered series first, then bulb
// mode, then plain shooting. The flags start as a copy and each branch changes only the ones it
// has settled. A branch that sets no pictures or enabling leaves ReleaseDecision's own defaults
// for them.
CameraControlsView::ReleaseDecision CameraControlsView::decideReleaseImage(const ReleaseState& s) {
    ReleaseDecision d;
    d.flags = s.flags;
    const bool cancellable = s.cancelSupported && s.singleRunning;
    if (s.seriesRegistered) {
        if (s.ctrlEnable) {
            d.pictures = s.seriesRunning ? ReleasePictures::SeriesRunning : ReleasePictures::Series;
            d.enable = ReleaseEnable::Enable;
            // The flags fall once the controls are back; until then stopping keeps the button from
            // being enabled again below, after a press that stopped the series.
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
            // While the start is pending the running pictures show with EnableFalse. Once shooting
            // is down the button is enabled for canceling, but not if canceling is already set, so
            // a cancel press does not get the button enabled again here.
            if (s.flags.shooting) {
                d.pictures = ReleasePictures::BulbRunning;
                d.enable = ReleaseEnable::EnableFalse;
            } else if (!s.flags.canceling) {
                d.pictures = ReleasePictures::PlainStarting;
                d.enable = ReleaseEnable::Enable;
            }
        } else if (s.ctrlEnable) {
            d.flags.canceling = false;
            // Shooting falls only when nothing runs. With shooting true and nothingRunning false
            // the button is enabled, yet decideReleasePress() still answers Ignore as long as no
            // bulb, series or cancellable shot runs.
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
        // With cancelSupported and singleRunning this gives PlainRunning, and the next press
        // cancels; with singleRunning false it gives Plain, and the next press shoots, provided no
        // bulb or series runs by then.
        d.pictures = cancellable ? ReleasePictures::PlainRunning : ReleasePictures::Plain;
        d.enable = ReleaseEnable::Enable;
        d.flags.shooting = false;
    } else if (cancellable) {
        d.flags.shooting = false;
        // After a cancel press nothing more is chosen here: canceling stays up while the controls
        // are off, and the branch above clears it when they come back.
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

// Each set but Keep is four names in fixed slots, so their order matters. Where Plain has its _D
// picture in the fourth slot, the Starting sets and BulbRunning repeat _S. Keep gives an empty
// list, so a caller has to check before indexing.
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
    // As high as the scale's picture, just under the pop-ups.
    exposure_ = panelcommon::group(Rect(106, 1, 140, 32));
    // exposure_ sits inside shutterSpeed_, so its origin counts from that panel and it moves along
    // with it; the other panels go straight onto base_.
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
    // Runs after the panels exist, since it adds controls to them, and before initialize(), so the
    // controller is bound to a view whose controls are in place.
    buildControls();
    initialize();
    // Placed anew for the density of a screen the window moves to (posted on the main thread).
    screenToken_ = kvp::NotificationCenter::defaultCenter().addObserver(
        kvui::Window::kWindowDidChangeScreenNotification, nullptr, nullptr, [this](const kvp::Notification& n) {
            // The observer hears of every window, so the sender is compared with this view's own.
            // The null test keeps a notification without a sender from matching while the view is
            // in no window.
            if (n.object && n.object == window()) matchExposureSliderCoodinate();
        });
}

CameraControlsView::~CameraControlsView() {
    // The observer's lambda holds this, so it goes first. work_ is waited for last, when neither
    // notifications nor the controller are attached any more.
    kvp::NotificationCenter::defaultCenter().removeObserver(screenToken_);
    unbindController();
    work_.wait();
}

// The interface file's arrangement; the sub-panels count y upwards, 2 points kept free along
// every edge.
void CameraControlsView::buildControls() {
    // No action of its own: each of its items carries the choice, a submenu's too.
    // Wide enough for a letter picture with its mode picture beside the arrow.
    popBtnAEMode_ = new CPopUpImageButton(Rect(4, 35, 52, 22));
    popBtnAEMode_->setCell(std::make_shared<FaceCell>());
    popBtnAEMode_->setIdentifier("popBtnAEMode");
    // Neighbours are 2 points apart: 4 + 52 ends at 56 and the next starts at 58, then 116 and
    // 118, 168 and 170. The ISO pop-up ends at 246, as does exposure_ below it (106 + 140).
    popBtnShutterSpeed_ = settingPopUp(Rect(58, 35, 58, 22), "popBtnShutterSpeed");
    popBtnAperture_ = settingPopUp(Rect(118, 35, 50, 22), "popBtnAperture");
    popBtnISO_ = settingPopUp(Rect(170, 35, 76, 22), "popBtnISO");
    popBtnShutterSpeed_->setAction([this](kvui::Control* c) { didChangeSSValue(c); });
    popBtnAperture_->setAction([this](kvui::Control* c) { didChangeApertureValue(c); });
    popBtnISO_->setAction([this](kvui::Control* c) { didChangeISOValue(c); });
    for (kvui::View* v : std::initializer_list<kvui::View*>{popBtnAEMode_, popBtnShutterSpeed_, popBtnAperture_,
                                                            popBtnISO_})
        shutterSpeed_->addSubview(v);
    // The scale's picture at its own size: its numbers and marks along the top, the slider in
    // its lowest 18 points, 3 points in, where the marks stand over the knob's stops.
    exposureSliderBackImg_ = new kvui::ImageView(Rect(0, 0, 138, 32));
    exposureSliderBackImg_->setIdentifier("exposureSliderBackImg");
    exposureSlider_ = new kvui::Slider(Rect(3, 0, 132, 18));
    exposureSlider_->setIdentifier("Exposure");
    // Values on the marks only: a drag writes once per index it reaches.
    exposureSlider_->setAllowsTickMarkValuesOnly(true);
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
    popBtnFocusMode_->setAction([this](kvui::Control* c) { didChangeFocusModeValue(c); });
    buttonAF_->addSubview(popBtnFocusMode_);
    static const char* const fsNames[] = {"btnFS1", "btnFS2", "btnFS3"};
    static const char* const fsMenuNames[] = {"popBtnFS1", "popBtnFS2", "popBtnFS3"};
    for (int n = 0; n < 3; ++n) {
        // Each button and its narrow menu button stand side by side, 38 points to a pair: 80 and
        // 102, 118 and 140, 156 and 178. Tags run from 1 to 3 while the arrays run from 0, so a
        // shared handler can tell the three apart.
        btnFS_[n] = pictureButton<CButton>(Rect(80 + n * 38, 35, 22, 22), fsNames[n]);
        btnFS_[n]->setTag(n + 1);
        btnFS_[n]->setAction([this](kvui::Control* c) { disPushBtnFS(c); });
        popBtnFS_[n] = pictureButton<CButton>(Rect(102 + n * 38, 35, 12, 22), fsMenuNames[n]);
        popBtnFS_[n]->setTag(n + 1);
        popBtnFS_[n]->setAction([this](kvui::Control* c) { didPushPopUpBtnFS(c); });
        buttonAF_->addSubview(btnFS_[n]);
        buttonAF_->addSubview(popBtnFS_[n]);
    }
    // The main menu's identifiers: the Camera menu's items follow these buttons.
    static const char* const mfNames[] = {"MFMoveLeft3",  "MFMoveLeft2",  "MFMoveLeft1",
                                          "MFMoveRight1", "MFMoveRight2", "MFMoveRight3"};
    for (int i = 0; i < 6; ++i) {
        // Gives 8, 32, 56 and then 118, 142, 166. The third button ends at 78, which leaves the
        // room up to 118 for btnAF_, placed at 83 to 113.
        const double x = i < 3 ? 8 + i * 24 : 118 + (i - 3) * 24;
        btnMF_[i] = pictureButton<CButton>(Rect(x, 6, 22, 22), mfNames[i]);
        const int32_t step = kMFSteps[i];
        btnMF_[i]->setAction([this, step](kvui::Control*) { disPushBtnMFMove(step); });
        buttonAF_->addSubview(btnMF_[i]);
    }
    btnAF_ = pictureButton<CButton>(Rect(83, 6, 30, 22), "AF");
    btnAF_->setAction([this](kvui::Control* c) { disPushBtnAF(c); });
    buttonAF_->addSubview(btnAF_);

    btnAEL_ = pictureButton<CToggleButton>(Rect(4, 35, 44, 22), "btnAEL");
    btnAFL_ = pictureButton<CToggleButton>(Rect(50, 35, 44, 22), "btnAFL");
    btnWBL_ = pictureButton<CToggleButton>(Rect(27, 7, 44, 22), "btnWBL");
    btnAEL_->setAction([this](kvui::Control* c) { didPushBtnAELButton(c); });
    btnAFL_->setAction([this](kvui::Control* c) { didPushBtnAFLButton(c); });
    btnWBL_->setAction([this](kvui::Control* c) { didPushBtnWBLButton(c); });
    btnRelease_ = pictureButton<CButton>(Rect(100, 9, 44, 44), "Shoot");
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
    // Same index as btnMF_: M_BBB goes to MFMoveLeft3 at 0, M_FFF to MFMoveRight3 at 5.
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
    shownScale_ = "M_EV_SCALE5.png";
    base_->setHidden(true);
    btnWhiteBalanceTune_->setEnabled(false);
    btnCWB_->setEnabled(false);
    loadPictures();
    // Thirteen buttons start disabled here: seven from afAndMFButtons(), the three in btnFS_ and
    // the three lock buttons.
    std::vector<kvui::View*> off = afAndMFButtons();
    for (int n = 0; n < 3; ++n) off.push_back(btnFS_[n]);
    for (kvui::View* v : std::initializer_list<kvui::View*>{btnAEL_, btnAFL_, btnWBL_}) off.push_back(v);
    enableAll(off, false, true);
    // Read once, so the three buttons show the locks of one moment.
    const Locks locks = lockStates();
    btnAEL_->setState(locks.ae);
    btnAFL_->setState(locks.af);
    btnWBL_->setState(locks.wb);
    setHideSetting();
    // The newer systems' order everywhere: the slider in front of its scale.
    exposure_->addSubview(exposureSliderBackImg_);
    exposure_->addSubview(exposureSlider_);
    addShortcutListener();
    // Goes through a background queue and back to the main one, so when this method runs on the
    // main thread the first request is made only after it has returned.
    kvp::globalQueue(kvp::QueuePriority::Default).async([main = mainHandle(), r = &display_] {
        main.async([r, main] { r->request(main); });
    });
}

void CameraControlsView::showIfConnected() {
    // For a camera that was connected before this view could hear of it: the connected event is
    // replayed through update(), so both cases take the same path.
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
    // Callers have tested item for null. y is the height left over in this view: a panel 61 high
    // in a view 65 high gets 4, which puts its top at the view's top edge when y counts upwards.
    // The casts cut off fractions.
    const Rect b = panel->bounds();
    item->SetPosition(int64_t(b.minX()), int64_t(frame().size.height - b.size.height));
    item->SetSize(int64_t(b.size.width), int64_t(b.size.height));
    item->SetMargin(2, 2, 2, 2);
}

void CameraControlsView::initPanelShutterSpeed(KVTWinShootControlItem* item) {
    if (!item) return;
    initSubPanel(item, shutterSpeed_);
    // No two of the four sub-panels give the same triple at the same position of their lists. The
    // first ones run from {1, 0, 0} to {1, 0, 3}, and the second ones are a 2 with the four
    // combinations of 0 and 1. A changed triple has to be checked against the other three panels.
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

void CameraControlsView::setBaseFrame(const Rect& frame) {
    // The frame changes through the animator, and the slider is matched afterwards, as it is when
    // the sub-panels move or the window changes screen.
    base_->animator().setFrame(frame);
    matchExposureSliderCoodinate();
}

// Moves the sub-panels to the positions their items now hold; sizes are left alone. The pane
// number and the size are not used. A null item leaves its panel where it is and the others still
// move. exposure_ needs no entry, since it travels inside shutterSpeed_.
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
    matchExposureSliderCoodinate();
}
