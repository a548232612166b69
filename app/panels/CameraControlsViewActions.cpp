// The camera controls panel: the lock buttons, the focus and exposure actions, the release button.
#include "CameraControlsViewParts.h"

using namespace cameracontrols;

// ---- Lock buttons

void CameraControlsView::didPushBtnAELButton(kvui::View*) {
    // The toggle runs on the shared queue so the press returns at once. background keeps a
    // reference to the controller until the job ends, and drops the job when there is no
    // controller.
    background(kvp::globalQueue(kvp::QueuePriority::Default), [](KVTCtrlCamera* c) { c->ToggleAELock(); });
}

void CameraControlsView::didPushBtnAFLButton(kvui::View*) {
    background(kvp::globalQueue(kvp::QueuePriority::Default), [](KVTCtrlCamera* c) { c->ToggleAFLock(); });
}

void CameraControlsView::didPushBtnWBLButton(kvui::View*) {
    background(kvp::globalQueue(kvp::QueuePriority::Default), [](KVTCtrlCamera* c) { c->ToggleWBLock(); });
}

void CameraControlsView::setButtonTitleAtStateBtnState(kvui::Button* button, int state) {
    // Only state 1 draws as locked; 0 and any other value get the unlocked colour. These are the
    // numbers lockStates produces.
    if (button) button->setTitleTextColor(state == 1 ? kLockedTitle : kUnlockedTitle);
}

// ---- Focus and exposure actions

void CameraControlsView::disPushBtnAF(kvui::View*) {
    // background drops its work when there is no controller, and the SetBusy(false) inside it
    // would be dropped too. So the flag is cleared here before leaving.
    if (!cameraController()) {
        CShortcutKeyManager::GetInstance().SetBusy(false);
        return;
    }
    background(kvp::globalQueue(kvp::QueuePriority::Default), [](KVTCtrlCamera* c) {
        c->ExecAF();
        // Cleared inside the job, after ExecAF has returned, so the shortcut manager stays busy
        // for as long as the focusing call takes.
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
    // Read before queuing: the job gets a plain number and never touches the slider from another
    // thread.
    const long index = slider->intValue();
    background(*writes_, [index](KVTCtrlCamera* c) {
        c->SetExposureBiasByIndex(index);
        CShortcutKeyManager::GetInstance().SetBusy(false);
    });
}

void CameraControlsView::setCameraInfoToExposure() {
    background(*writes_, [main = mainHandle(), this](KVTCtrlCamera* c) {
        const long index = c->GetExposureBiasIndex(), top = c->GetExposureBiasMaxIndex();
        // Both start at 0, so a call that leaves them alone gives the slider the range 0 to 0
        // rather than random bounds.
        long min = 0, max = 0;
        c->GetExposureBiasIndexRange(&min, &max);
        main.async([this, index, top, min, max] { showExposure(index, top, min, max); });
    });
}

void CameraControlsView::showExposure(long index, long top, long min, long max) {
    exposureSlider_->setMinValue(double(min));
    exposureSlider_->setMaxValue(double(max));
    // top is the highest index, counted from 0, so there is one mark more: top 30 gives 31 marks.
    // A top of -1 or lower gives none.
    exposureSlider_->setNumberOfTickMarks(int(top + 1 > 0 ? top + 1 : 0));
    // The value follows the new bounds, so it is never set against the range of the previous mode
    // or camera.
    exposureSlider_->setDoubleValue(double(index));
    matchExposureSliderCoodinate();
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
    // One snapshot for decideReleaseImage and decideReleasePress. The panel's own flags are copied
    // even without a connection; the camera's fields then keep their defaults.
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
    // The button needs exactly four pictures. Any other count leaves both the shown pictures and
    // releaseSet_ as they were, so the two stay in step.
    if (names.size() != 4) return;
    releaseSet_ = set;
    btnRelease_->setButtonFileNamesEnterDownDisable(names[0], names[1], names[2], names[3]);
}

void CameraControlsView::setReleaseBtnEnabled(bool enable) {
    btnRelease_->setEnabled(enable && !isMovieMode() && !base_->isHidden());
}

void CameraControlsView::applyRelease(const ReleaseDecision& d) {
    // The flags are taken over even when the decision keeps the pictures and the enabling as they
    // are.
    flags_ = d.flags;
    if (d.pictures != ReleasePictures::Keep) setReleasePictures(d.pictures);
    switch (d.enable) {
    case ReleaseEnable::None: break;
    case ReleaseEnable::Enable: setReleaseBtnEnabled(true); break;
    case ReleaseEnable::EnableFalse: setReleaseBtnEnabled(false); break;
    // The plain cases set the button directly, past the movie-mode and hidden-base checks of
    // setReleaseBtnEnabled.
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
        // Cleared before the state is read, so a request that arrives during this pass causes one
        // more pass, and several such requests still cause just one.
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
    // Applied before any work is queued: the button and flags_ already show the press while the
    // job waits its turn.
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
        // No job is queued here, so nothing later would clear the flag.
        CShortcutKeyManager::GetInstance().SetBusy(false);
        break;
    }
}

void CameraControlsView::stopShooting(ReleasePictures pictures) {
    // Sets the flags and the button itself, without asking decideReleasePress. update comes here
    // when a save fails while a sequence is running.
    flags_.shooting = false;
    flags_.stopping = true;
    setReleasePictures(pictures);
    btnRelease_->setEnabled(false);
    background(kvp::globalQueue(kvp::QueuePriority::Default), [](KVTCtrlCamera* c) {
        c->EndShooting(true);
        CShortcutKeyManager::GetInstance().SetBusy(false);
    });
}
