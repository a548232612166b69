// The camera controls panel: the camera and the model, events, shortcut keys.
#include "CameraControlsViewParts.h"

using namespace cameracontrols;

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
    case kFactMode: on = cam->IsSupportMode(); break;
    default: return false;
    }
    facts_.fetch_or((fact << kKnownShift) | (on ? fact : 0));
    return on;
}

// Read each time: a test or a model's knowledge may change it within a session, and it is
// asked off the main thread only.
bool CameraControlsView::modelHasCameraLists() const {
    CKVCamera* cam = camera();
    return cam && cam->IsSupportCameraCapList();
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
    case 1:
    case 2:
    case 3: disPushBtnMFMove(kMFSteps[function - 1]); return true;
    case 4: disPushBtnAF(btnAF_); return true;
    case 5:
    case 6:
    case 7: disPushBtnMFMove(kMFSteps[function - 2]); return true;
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
