// The camera controls panel: the values shown, the enabling, the pop-ups' fill.
#include "CameraControlsViewParts.h"

using namespace cameracontrols;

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
    // These calls settle isCtrlEnable_ and must come before the enabling below reads it. A release
    // just over gives the flag back; one in progress, or a hidden panel, takes it away.
    enableAfterBodyRelease(c);
    changeReleseBtnImage();
    offWhileShooting(c);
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

// Runs on the worker and gathers the controller's answers in one struct, so applyShown can fill
// the controls on the main thread from that copy.
CameraControlsView::Shown CameraControlsView::readShown(KVTCtrlCamera* c) {
    Shown v;
    v.aeMode = c->GetAEMode();
    v.aeModeText = c->GetAEModeString();
    v.bulb = c->IsBulbMode();
    v.shutterSpeedText = v.bulb ? panelcommon::text("KVCamera_ShutterSpeed_BULB") : c->GetShutterSpeedString();
    v.shutterSpeed = c->GetShutterSpeed();
    v.apertureText = c->GetApertureString();
    v.aperture = c->GetAperture();
    v.sensitivityText = c->GetSensitivityString();
    v.sensitivity = c->GetSensitivity();
    v.wbTune = c->GetWBTuneString();
    v.wbMode = c->GetWBMode();
    // In colour-temperature mode the text is the temperature itself: buildWBMenu finds the current
    // entry by comparing this title with the temperature names.
    v.wbText = v.wbMode == kWBColorTemp ? c->GetWBColorTempString() : c->GetWBModeString();
    v.focusMode = c->GetFocusMode();
    v.focusText = c->GetFocusModeString();
    v.exposureIndex = c->GetExposureBiasIndex();
    v.exposureTop = c->GetExposureBiasMaxIndex();
    c->GetExposureBiasIndexRange(&v.exposureMin, &v.exposureMax);
    // The exposure-mode menu each refresh rebuilds, read with the values (so coalesced).
    v.aeLists = readAEModeLists(c);
    return v;
}

// The values are read on the panel's serial queue (after any write queued before) and shown
// on the main thread, which so never queues on the camera's locks for them.
void CameraControlsView::showValues() {
    // The first caller raises the flag and queues a read; callers arriving before that read starts
    // return here, since it will pick up their changes too.
    if (readQueued_->exchange(true)) return;
    // The worker holds the controller, not the panel, which may go first: it touches only
    // the shared flag, and the panel only through its main handle.
    background(*writes_, [main = mainHandle(), queued = readQueued_, this](KVTCtrlCamera* c) {
        *queued = false;
        // The flag is already down, so a refresh arriving during this read queues another. Lowered
        // afterwards, it would swallow a change to a value already read.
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
    showAEMode(v.aeLists, v.aeModeText);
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
    // Bulb's text is drawn when the shutter list has no entry for it; an empty text otherwise
    // clears what an earlier bulb refresh left.
    setTitleWithoutSelection(popBtnShutterSpeed_, v.bulb ? v.shutterSpeedText : std::string());
    showExposure(v.exposureIndex, v.exposureTop, v.exposureMin, v.exposureMax);
    btnWhiteBalanceTune_->setTitle(shownText(v.wbTune));
    popBtnWhitebalance_->menu()->setDelegate(this);
    setCurrentPopupMenuForWB(popBtnWhitebalance_, v.wbMode, shownText(v.wbText));
    setCurrentPopupMenuCurrent(popBtnFocusMode_, shownText(v.focusText));
    if (kvui::MenuItem* item = popBtnFocusMode_->selectedItem()) item->setTag(v.focusMode);
    popBtnFocusMode_->menu()->setDelegate(this);
    // Settles what didChangeFocusModeValue showed ahead of the camera: if the mode was not taken,
    // the presets follow the mode reported here.
    showPresets(v.focusMode == kFocusManual);
}

// A lighter refresh than updateCameraSettingsDisplay: it redoes the enabling and the locks but
// queues no read of the values, and takes the exposure mode from the pop-up's tag instead of the
// controller.
void CameraControlsView::updateCameraSettings(bool) {
    KVTCtrlCamera* c = cameraController();
    if (!c) return;
    kvp::systemLog("CameraControlsView", "updateCameraSettings");
    // isWBHoverShow_ stays up from openWBMenu to closeWBMenu, so a refresh in between does not
    // shut the menu in the user's hands.
    if (!isWBHoverShow_) popBtnWhitebalance_->menu()->cancelTracking();
    enableAfterBodyRelease(c);
    changeReleseBtnImage();
    offWhileShooting(c);
    setControlEnable(isCtrlEnable_);
    if (isCtrlEnable_ && !isMovieMode()) setControlEnableByCommandStatus(popBtnAEMode_->tag());
    const Locks locks = lockStates();
    setButtonTitleAtStateBtnState(btnAEL_, locks.ae);
    setButtonTitleAtStateBtnState(btnAFL_, locks.af);
    setButtonTitleAtStateBtnState(btnWBL_, locks.wb);
    setFocusButtonsEnable(isCtrlEnable_, &locks);
}

// ---- Enabling

void CameraControlsView::offWhileShooting(KVTCtrlCamera* c) {
    // A hidden panel passes through even when nothing is being shot; it remembers no release, so
    // enableAfterBodyRelease will not turn its controls on later.
    if (!base_->isHidden() && c->IsShootModeNone()) return;
    // Only a release seen in the camera's status turns enabled controls off here: the computer's
    // own shots disable them first and enable them at their end.
    if (base_->isHidden())
        offForRelease_ = false;
    else if (isCtrlEnable_)
        offForRelease_ = true;
    // Cleared after the test above: a second refresh in the same release finds it false and leaves
    // offForRelease_ raised, so the end is still recognised.
    isCtrlEnable_ = false;
}

void CameraControlsView::enableAfterBodyRelease(KVTCtrlCamera* c) {
    // A release from the camera's body brings no enable at its end: the refresh that finds it
    // over gives the controls back, unless the controller was disabled meanwhile.
    if (!offForRelease_ || base_->isHidden() || !c->IsShootModeNone()) return;
    offForRelease_ = false;
    isCtrlEnable_ = !c->IsDisabled();
}

void CameraControlsView::setControlEnable(bool enable) {
    const bool e = isMovieMode() ? false : enable;
    enableAll({popBtnAEMode_, popBtnShutterSpeed_, popBtnAperture_, popBtnISO_, exposureSlider_, popBtnWhitebalance_,
               btnWhiteBalanceTune_},
              e, false);
    KVTCtrlCamera* c = cameraController();
    const long wb = c ? c->GetWBMode() : -1;
    if (modelHas(kFactCustomWBArea) && wb >= kWBCustomFirst && wb <= kWBCustomLast) {
        UIUtility::setEnableWithUITarget(e, btnCWB_);
        // While the area is being set, the button and slider stay on even if e is false, so the
        // setting can still be ended. With mode 0x8009 and state 1, for example, the slider is
        // shown; in mode 0x8007 both are off and the slider is hidden.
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

// Narrows what setControlEnable enabled. It can also switch controls on, so callers first check
// isCtrlEnable_ and movie mode; otherwise a disabled panel would get shutter speed, aperture and
// exposure back.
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
    // The mode can take a control away but never restores one the dial status refused. With all
    // three true, mode 3 gives ss false, av and ev true; mode 6 leaves ev alone on.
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
        // Moving to a preset needs a stored position, while the pop-up beside it does not, so a
        // position can be stored in an empty slot. The order of the tests keeps a null controller
        // from being called.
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
    // Both flags drop, so the end of a release now under way cannot give the controls back once
    // the panel is shown again.
    isCtrlEnable_ = false;
    offForRelease_ = false;
    for (kvui::PopUpButton* p : settingPopUps()) p->menu()->cancelTracking();
    closeWBShiftWindow();
    base_->setHidden(true);
    btnCWB_->setState(0);
    std::vector<kvui::View*> off = afAndMFButtons();
    off.push_back(btnRelease_);
    off.push_back(exposureSlider_);
    enableAll(off, false, true);
}

// The enable argument reaches just the views listed here. isCtrlEnable_ is not raised, so after
// setHideSetting the setting pop-ups wait for another path to enable them.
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
    // From here the buffer count decides. A remembered release could otherwise enable the controls
    // at the next refresh while waiting is still above zero.
    offForRelease_ = false;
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
    // Order matters: setControlEnable sets the whole group alike and the command status then
    // narrows it; the other way round, the narrowing would be overwritten.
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
    // setTitleColor marks the selected item, so the selection must come first. The lone "----"
    // also keeps the count below 2, which makes setCurrentPopupMenuCurrent replace it with the
    // first real title.
    popup->selectItem(popup->lastItem());
    popup->setEnabled(false);
    setTitleColor(popup);
}

void CameraControlsView::setTitleColor(kvui::PopUpButton* popup) {
    if (!popup) return;
    if (auto cell = std::dynamic_pointer_cast<MarkedTitleCell>(popup->cell())) cell->mark(*popup);
    popup->setNeedsDisplay();
}

std::string CameraControlsView::faceTitle(const kvui::PopUpButton* popup) {
    if (!popup) return {};
    if (popup->selectedItem()) return popup->selectedItem()->title();
    auto cell = std::dynamic_pointer_cast<MarkedTitleCell>(popup->cell());
    return cell ? cell->titleWithoutSelection() : std::string();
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
    // A single item is the placeholder or the last value shown, and is replaced by the new title.
    // Two or more are a filled list, which is kept and searched by title.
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
        // The value is skipped along with its empty name: names {"a", "", "c"} and values {1, 2,
        // 3} give items tagged 1 and 3. Surplus entries of the longer list are ignored.
        if (names[i].empty()) continue;
        popup->addItemWithTitle(names[i]);
        popup->lastItem()->setTag(values[i]);
    }
    popup->selectItem(popup->menu()->itemWithTag(current));
}
