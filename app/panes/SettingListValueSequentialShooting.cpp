/*
 * Runs the pane for exposure bracketing, focus bracketing and time lapse, where time lapse
 * excludes both bracketing modes. Refreshes and events meet in enableControls, which sets the
 * three mode buttons and what depends on them from the controller's state. User actions write to
 * the controller and then read it back to decide what is enabled; slow focus calls go to a
 * background queue and return to the main thread. The time-lapse engine reports through a callback
 * registered in initializeProperty and removed in unbind. Camera reads may destroy the pane, so
 * helpers that make them return false when it has gone.
 */
#include "kvpanes/SettingListValueSequentialShooting.h"

#include <algorithm>
#include <string>
#include <vector>

#include "controls/uiutility.h"
#include "kvcamera/KVCamera.h"
#include "kvpanes/SettingPaneLook.h"
#include "kvpanes/SettingPaneState.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"
#include "kvui/menu.h"

using tethrix::controls::CustomTextField;
using kvui::Button;
using kvui::PopUpButton;
using kvui::Rect;
using C = KVTCtrlSequentialShooting;

namespace {

std::vector<int64_t> wide(const std::vector<long>& v) { return {v.begin(), v.end()}; }

// An empty list never counts as the same, so the caller goes on to refill. Otherwise the count and
// each tag in order have to match; titles are not compared.
bool sameTags(const PopUpButton* p, const std::vector<int64_t>& values) {
    if (values.empty() || p->numberOfItems() != int(values.size())) return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (p->itemAtIndex(int(i))->tag() != values[i]) return false;
    return true;
}

// Serves both the two check boxes and the time-lapse radio button; the type is what tells them
// apart.
Button* makeCheck(const char* key, kvui::ButtonType type) {
    auto* b = new Button({}, kvp::localizedString(key));
    b->setButtonType(type);
    settingpane::setDarkAppearance(b);
    b->setTitleTextColor(kvui::Color::rgb(255, 255, 255));
    return b;
}

PopUpButton* makePopUp() {
    auto* p = new PopUpButton({});
    settingpane::setDarkAppearance(p);
    return p;
}

}  // namespace

SettingListValueSequentialShooting::SettingListValueSequentialShooting(const Rect& frame) : NSTableBaseCellView(frame) {
    chkBtnExposureBKT_ = makeCheck("Setting_Detail_SeqShooting_ExposureBKT", kvui::ButtonType::Switch);
    chkBtnExposureBKT_->setAction([this](kvui::Control*) { onChkBtnExposureBKT(chkBtnExposureBKT_); });
    lblOrder_ = settingpane::makePaneLabel({}, "Setting_Detail_SeqShooting_ExposureBKT_ORDER");
    lblStep_ = settingpane::makePaneLabel({}, "Setting_Detail_SeqShooting_ExposureBKT_STEP");
    lblExpCount_ = settingpane::makePaneLabel({}, "Setting_Detail_SeqShooting_ExposureBKT_SHOTS");
    popOrder_ = makePopUp();
    popOrder_->setAction([this](kvui::Control*) { onPopBtnExposureBKT_ShootingOrder(popOrder_); });
    popStep_ = makePopUp();
    popStep_->setAction([this](kvui::Control*) { onPopBtnExposureBKT_BlacketingStep(popStep_); });
    popExpCount_ = makePopUp();
    popExpCount_->setAction([this](kvui::Control*) { onPopBtnExposureBKT_NumberOfShoots(popExpCount_); });
    chkBtnExposureBKT_->setIdentifier("chkBtnExposureBKT");
    popOrder_->setIdentifier("popBtnExposureBKT_ShootingOrder");
    popStep_->setIdentifier("popBtnExposureBKT_BlacketingStep");
    popExpCount_->setIdentifier("popBtnExposureBKT_NumberOfShoots");

    chkBtnFocusBKT_ = makeCheck("Setting_Detail_SeqShooting_FocusBKT", kvui::ButtonType::Switch);
    chkBtnFocusBKT_->setAction([this](kvui::Control*) { onChkBtnFocusBKT(chkBtnFocusBKT_); });
    static constexpr const char* kEndKeys[2] = {"Setting_Detail_SeqShooting_FocusBKT_EndPoint1",
                                                "Setting_Detail_SeqShooting_FocusBKT_EndPoint2"};
    for (int i = 0; i < 2; ++i) {
        lblEnd_[i] = settingpane::makePaneLabel({}, kEndKeys[i]);
        sldEnd_[i] = new kvui::Slider({});
        // The loop counts from 0 but the end points are numbered 1 and 2 in the handlers and in
        // the controller calls behind them, hence i + 1.
        sldEnd_[i]->setAction([this, i](kvui::Control*) { endPointSlid(i + 1, sldEnd_[i]); });
        dropper_[i] = new Button({});
        // This type keeps its state after a click: 1 while a pick from the live image is going on,
        // 0 once pushed again. enableControls and dropperPushed both rely on that state.
        dropper_[i]->setButtonType(kvui::ButtonType::PushOnPushOff);
        dropper_[i]->setImage(kvui::Image::imageNamed("spoit"));
        dropper_[i]->setIdentifier(i == 0 ? "FocusBKTDropper1" : "FocusBKTDropper2");
        dropper_[i]->setAction([this, i](kvui::Control*) { dropperPushed(i + 1, dropper_[i]); });
    }
    lblFocusCount_ = settingpane::makePaneLabel({}, "Setting_Detail_SeqShooting_FocusBKT_SHOTS");
    txtFocusCount_ = new CustomTextField(Rect());
    txtFocusCount_->setFontSize(11);
    txtFocusCount_->setAlignment(1);
    settingpane::setDarkAppearance(txtFocusCount_);

    radioBtnTimeLapse_ = makeCheck("Setting_Detail_SeqShooting_TimeLapse", kvui::ButtonType::Radio);
    radioBtnTimeLapse_->setAction([this](kvui::Control*) { onRadioBtnTimeLapse(radioBtnTimeLapse_); });
    lblInterval_ = settingpane::makePaneLabel({}, "Setting_Detail_SeqShooting_TimeLapse_Interval");
    static constexpr const char* kUnitKeys[3] = {"Setting_Detail_SeqShooting_TimeLapse_H",
                                                 "Setting_Detail_SeqShooting_TimeLapse_M",
                                                 "Setting_Detail_SeqShooting_TimeLapse_S"};
    for (int i = 0; i < 3; ++i) {
        popTime_[i] = makePopUp();
        popTime_[i]->setAction([this, i](kvui::Control*) { intervalPicked(i, popTime_[i]); });
        lblTime_[i] = settingpane::makePaneLabel({}, kUnitKeys[i]);
    }
    lblShoots_ = settingpane::makePaneLabel({}, "Setting_Detail_SeqShooting_TimeLapse_SHOTS");
    popTimeCount_ = makePopUp();
    popTimeCount_->setAction([this](kvui::Control*) { onPopBtnTimeLapse_NumberOfShoots(popTimeCount_); });
    // Created without a text key, because the contents come from the time-lapse engine in
    // updateTimelapse_Progress.
    lblCountDownTime_ = settingpane::makeLabel({}, settingpane::kLabelText, 11);
    lblCountDownShots_ = settingpane::makeLabel({}, settingpane::kLabelText, 11);
    lblCountDownTime_->setIdentifier("lblTimeLapse_CountDownTime");
    lblCountDownShots_->setIdentifier("lblTimeLapse_CountDownNumberOfShoot");
    showCountDown(false);

    for (kvui::View* v : std::initializer_list<kvui::View*>{
             chkBtnExposureBKT_, lblOrder_, popOrder_, lblStep_, popStep_, lblExpCount_, popExpCount_, chkBtnFocusBKT_,
             lblEnd_[0], sldEnd_[0], dropper_[0], lblEnd_[1], sldEnd_[1], dropper_[1], lblFocusCount_, txtFocusCount_,
             radioBtnTimeLapse_, lblInterval_, popTime_[0], lblTime_[0], popTime_[1], lblTime_[1], popTime_[2],
             lblTime_[2], lblShoots_, popTimeCount_, lblCountDownTime_, lblCountDownShots_})
        addSubview(v);
    // Must follow the creation of all the controls, since the layout dereferences every one of
    // them.
    frameDidChange();
}

SettingListValueSequentialShooting::~SettingListValueSequentialShooting() {
    // The engine's callback is dropped while the members are still intact; after that the field's
    // two delegate pointers, set to this pane in initializeProperty, are cleared.
    unbind();
    txtFocusCount_->setDelegate(nullptr);
    txtFocusCount_->setDelegateCustomTextField(nullptr);
}

CKVCamera* SettingListValueSequentialShooting::camera() const {
    C* c = controller();
    return c ? c->GetCamera() : nullptr;
}

void SettingListValueSequentialShooting::unbind() {
    // The engine may be calling the pane on its thread: that call ends before the pane goes.
    if (C* c = controller())
        if (KVTCtrlTimelapse* t = c->GetTimelapse()) t->ClearTimeLapseCallBack(this);
    // Has to come after the callback is cleared: the time-lapse object is reached through the
    // controller, so releasing the controller first would leave the callback registered with this
    // pane as its context.
    setKvtController(nullptr);
}

// Three groups down the pane: exposure, focus, time lapse.
void SettingListValueSequentialShooting::frameDidChange() {
    // With a width of 300, inner is 280 and col is (280 - 16) / 3 = 88, which puts the three
    // exposure columns at x = 24, 116 and 208. The clamps keep a narrow pane from producing
    // negative widths.
    const double m = 10, width = bounds().size.width, inner = std::max(0.0, width - 2 * m);
    const double col = std::max(0.0, (inner - 2 * 8) / 3);
    chkBtnExposureBKT_->setFrame({m, 4, inner, 20});
    kvui::TextField* lbls[3] = {lblOrder_, lblStep_, lblExpCount_};
    PopUpButton* pops[3] = {popOrder_, popStep_, popExpCount_};
    for (int i = 0; i < 3; ++i) {
        lbls[i]->setFrame({m + 14 + i * (col + 4) - (i ? 0 : 0), 26, col, 15});
        pops[i]->setFrame({m + 14 + i * (col + 4), 41, std::max(0.0, col - 4), 20});
    }
    chkBtnFocusBKT_->setFrame({m, 70, inner, 20});
    for (int i = 0; i < 2; ++i) {
        const double y = 94 + i * 26;
        lblEnd_[i]->setFrame({m + 14, y + 3, 76, 15});
        // The slider takes what is left between label and dropper: at a width of 300 it runs from
        // 102 to 256, and the dropper starts at 264.
        sldEnd_[i]->setFrame({m + 92, y, std::max(0.0, inner - 92 - 34), 22});
        dropper_[i]->setFrame({width - m - 26, y, 24, 22});
    }
    lblFocusCount_->setFrame({m + 14, 149, 76, 15});
    txtFocusCount_->setFrame({m + 92, 146, 44, 20});
    radioBtnTimeLapse_->setFrame({m, 176, inner, 20});
    lblInterval_->setFrame({m + 14, 203, 60, 15});
    // The time units do not scale with the pane. They start at x = 86, 164 and 242, each a 52-wide
    // pop-up with a 22-wide label at offset 54, which fills 76 of the 78 step.
    double x = m + 76;
    for (int i = 0; i < 3; ++i) {
        popTime_[i]->setFrame({x, 200, 52, 20});
        lblTime_[i]->setFrame({x + 54, 203, 22, 15});
        x += 78;
    }
    lblShoots_->setFrame({m + 14, 229, 60, 15});
    popTimeCount_->setFrame({m + 76, 226, 64, 20});
    lblCountDownTime_->setFrame({m + 14, 254, std::max(0.0, inner / 2 - 14), 15});
    lblCountDownShots_->setFrame({m + inner / 2, 254, inner / 2, 15});
}

// ---- Binding and events

void SettingListValueSequentialShooting::initializeProperty(KVTBase* controller) {
    if (!isInitialized_) {
        for (kvui::Slider* s : sldEnd_) {
            s->setMinValue(0);
            s->setMaxValue(C::kSliderScale);
        }
        isInitialized_ = true;
    }
    txtFocusCount_->setTag(0);
    txtFocusCount_->setDelegate(this);
    txtFocusCount_->setDelegateCustomTextField(this);
    // The callback of an earlier binding goes with it.
    if (C* old = this->controller())
        if (KVTCtrlTimelapse* t = old->GetTimelapse()) t->ClearTimeLapseCallBack(this);
    // From here controller() yields the new controller, so the old one's callback had to be
    // cleared above. The same pane pointer serves as context in the registration and as the key
    // for clearing it.
    C* c = bindController<C>(controller);
    if (c && c->GetTimelapse()) c->GetTimelapse()->SetTimeLapseCallBack(&intervalCallBack, this);
    // Focus bracketing starts out disabled and stays so until the enabling further down finds the
    // camera free.
    chkBtnFocusBKT_->setEnabled(false);
    enableFocusBKT(false);
    for (kvui::Slider* s : sldEnd_) s->setMaxValue(C::kSliderScale);
    if (c) {
        sldEnd_[0]->setDoubleValue(c->GetFocusBKTEndPoint1());
        sldEnd_[1]->setDoubleValue(c->GetFocusBKTEndPoint2());
        txtFocusCount_->setStringValue(std::to_string(c->GetFocusBKTShootCnt()));
    }
    // False means the pane was destroyed during a camera read; no member may be touched after
    // that. With no controller refresh returns true, and the next line then disables everything.
    if (!refresh()) return;
    setControlEnable(c && !c->IsDisabled());
}

void SettingListValueSequentialShooting::update(int64_t code) {
    switch (code) {
    case 2:
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
    case KVT_EVENTTYPE_UPDATE:
        kvui::mainAsync(this, [this] {
            // A disconnect takes the same path as a settings change. After a false result even
            // controller() would be a call on a dead object.
            if (!refresh()) return;
            C* c = controller();
            CKVCamera* cam = camera();
            // The rest matters just when the refresh left the focus check disabled. The camera is
            // then asked once more, as its state may have moved on since the refresh read it.
            if (!c || !cam || chkBtnFocusBKT_->isEnabled()) return;
            std::weak_ptr<void> life = lifetimeToken();
            // The Pell-1 has no focus bracketing: nothing brings its controls back.
            const bool free = !c->IsDisabled() && !cam->IsReleaseStatusBusy(false) && !cam->IsMovieMode() && !cam->IsPell1();
            if (life.expired()) return;
            if (free) {
                chkBtnFocusBKT_->setEnabled(true);
                enableFocusBKT(true);
            }
        });
        break;
    case KVT_EVENTTYPE_BUFFER_CAPACITY:
        if (CKVCamera* cam = camera(); cam && cam->IsSupportPriorityMode())
            kvui::mainAsync(this, [this] { updateBufferCapacity(); });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_DISABLE):
        // The number is drawn when the block runs on the main thread. If a second event's block
        // runs during the first one's camera reads, the first finds a higher controlEvent_
        // afterwards and leaves the controls as the second set them.
        kvui::mainAsync(this, [this] { enableControls(false, ++controlEvent_); });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_ENABLE):
        kvui::mainAsync(this, [this] { enableControls(true, ++controlEvent_); });
        break;
    default:
        break;
    }
}

// Plain function the engine can call; context is the pane given at registration. A null context is
// ignored and the result is 0 in either case.
int64_t SettingListValueSequentialShooting::intervalCallBack(int32_t code, void* context) {
    if (context) static_cast<SettingListValueSequentialShooting*>(context)->intervalEvent(code);
    return 0;
}

void SettingListValueSequentialShooting::intervalEvent(int32_t code) {
    // Called on the engine's thread, so view changes and timeLapseRunning_ are left to blocks on
    // the main thread, where enableControls reads the flag.
    switch (code) {
    case KVT_EVENTTYPE_INTERVAL_START:
        kvui::mainAsync(this, [this] {
            // Set before anything else so that a refresh arriving during the run keeps the
            // interval controls disabled.
            timeLapseRunning_ = true;
            enableTimelapse(false);
            updateTimelapse_Progress();
            showCountDown(true);
        });
        break;
    case KVT_EVENTTYPE_INTERVAL_COMPLETE:
        // Runs at once on the calling thread, ahead of the queued view changes. A run that ends by
        // being stopped skips this call; otherwise the two endings do the same.
        if (C* c = controller()) c->StopBKTShoot();
        kvui::mainAsync(this, [this] {
            timeLapseRunning_ = false;
            showCountDown(false);
            enableTimelapse(true);
        });
        break;
    case KVT_EVENTTYPE_INTERVAL_COUNTDOWN:
        kvui::mainAsync(this, [this] { updateTimelapse_Progress(); });
        break;
    case KVT_EVENTTYPE_INTERVAL_STOPPED:
        kvui::mainAsync(this, [this] {
            timeLapseRunning_ = false;
            showCountDown(false);
            enableTimelapse(true);
        });
        break;
    default:
        break;
    }
}

void SettingListValueSequentialShooting::showCountDown(bool shown) {
    lblCountDownTime_->setHidden(!shown);
    lblCountDownShots_->setHidden(!shown);
}

void SettingListValueSequentialShooting::updateTimelapse_Progress() {
    C* c = controller();
    KVTCtrlTimelapse* t = c ? c->GetTimelapse() : nullptr;
    if (!t) return;
    std::string remaining, shots;
    t->GetEngine().GetRemainingTimeString(remaining);
    t->GetEngine().GetShotCountString(shots);
    lblCountDownTime_->setStringValue(remaining);
    lblCountDownShots_->setStringValue(shots);
    // A countdown event therefore brings the labels up by itself, even if they were hidden.
    showCountDown(true);
}

// ---- Refresh and enabling

void SettingListValueSequentialShooting::updateCameraSettings() { refresh(); }

// Returns false when the pane has gone, and then the caller must return without touching it. True
// covers the rest, including having no controller.
bool SettingListValueSequentialShooting::refresh() {
    C* c = controller();
    if (!c) return true;
    // The camera's answer first: a read may turn the main run loop, and the pane may go.
    std::weak_ptr<void> life = lifetimeToken();
    const bool releasing = settingpane::isReleasing(c->GetCamera());
    if (life.expired()) return false;
    // The lists are filled from the controller after the lifetime check, since the camera read
    // above is the one that may run the main loop.
    UIUtility::setCameraValueInfosToPopUpButton(popOrder_, c->GetExposureBKTShootOrderNames(),
                                                wide(c->GetExposureBKTShootOrderValues()),
                                                c->GetExposureBKTShootOrderString(), c->GetExposureBKTShootOrder());
    UIUtility::setCameraValueInfosToPopUpButton(popStep_, c->GetExposureBKTShootStepNames(),
                                                wide(c->GetExposureBKTShootStepValues()),
                                                c->GetExposureBKTShootStepString(), c->GetExposureBKTShootStep());
    fillExposureCount();
    sldEnd_[0]->setDoubleValue(c->GetFocusBKTEndPoint1());
    sldEnd_[1]->setDoubleValue(c->GetFocusBKTEndPoint2());
    // While the user is typing in the field its text is left alone; bFocus is set when the field
    // takes focus and cleared when editing ends.
    if (!txtFocusCount_->bFocus()) txtFocusCount_->setStringValue(std::to_string(c->GetFocusBKTShootCnt()));
    updateTimeLapse_TimeValue();
    if (KVTCtrlTimelapse* t = c->GetTimelapse()) {
        const std::vector<int64_t> counts = wide(t->GetCountValues());
        if (sameTags(popTimeCount_, counts)) {
            // A thousand items: rebuilt only when the list changed, the selection moved else.
            popTimeCount_->selectItem(popTimeCount_->menu()->itemWithTag(t->GetCount()));
        } else {
            UIUtility::setCameraInfosToPopUpButton(popTimeCount_, t->GetCountNames(), counts, t->GetCountString());
            // The entry with tag -1 means no limit and is shown with the infinity title. It is
            // renamed after the fill, because the fill works with the engine's own names and
            // current text. If it is the selected one, the closed button would still show the old
            // title without the synchronize call.
            if (kvui::MenuItem* unlimited = popTimeCount_->menu()->itemWithTag(-1)) {
                unlimited->setTitle(kInfinity);
                popTimeCount_->synchronizeTitleAndSelectedItem();
            }
        }
    }
    // Passes on the helper's answer, because its own camera reads can also cost the pane its life.
    return enableControls(!releasing && !c->IsDisabled());
}

// Separate from refresh because picking a bracketing step calls it too, to read the shot counts
// again.
void SettingListValueSequentialShooting::fillExposureCount() {
    C* c = controller();
    if (!c) return;
    UIUtility::setCameraValueInfosToPopUpButton(popExpCount_, c->GetExposureBKTShootCntNames(),
                                                wide(c->GetExposureBKTShootCntValues()),
                                                c->GetExposureBKTShootCntString(), c->GetExposureBKTShootCnt());
}

// All three lists are read again even when one unit was picked, so the pop-ups show what the
// engine holds after the change.
void SettingListValueSequentialShooting::updateTimeLapse_TimeValue() {
    C* c = controller();
    KVTCtrlTimelapse* t = c ? c->GetTimelapse() : nullptr;
    if (!t) return;
    UIUtility::setCameraInfosToPopUpButton(popTime_[0], t->GetHourNames(), wide(t->GetHourValues()), t->GetHourString());
    UIUtility::setCameraInfosToPopUpButton(popTime_[1], t->GetMinNames(), wide(t->GetMinValues()), t->GetMinString());
    UIUtility::setCameraInfosToPopUpButton(popTime_[2], t->GetSecNames(), wide(t->GetSecValues()), t->GetSecString());
}

void SettingListValueSequentialShooting::updateBufferCapacity() {
    C* c = controller();
    if (!c) return;
    std::weak_ptr<void> life = lifetimeToken();
    const std::optional<bool> on = settingpane::bufferEnabling(c->GetCamera(), c->IsDisabled());
    // No value means the enabling stays as it is; otherwise the pane must still exist after the
    // buffer read.
    if (on && !life.expired()) setControlEnable(*on);
}

void SettingListValueSequentialShooting::setControlEnable(bool enable) { enableControls(enable); }

// Sets the whole pane's enabling and the mode buttons' states. It returns false when the pane went
// during the reads and true otherwise, also when a newer event made it stop early. An event of 0
// marks a call that does not come from an enable or disable event and skips that comparison.
bool SettingListValueSequentialShooting::enableControls(bool enable, uint64_t event) {
    C* c = controller();
    CKVCamera* cam = camera();
    // The camera's answers first: a read may turn the main run loop, and the pane may go.
    std::weak_ptr<void> life = lifetimeToken();
    const bool held = cam && (cam->IsMovieMode() || cam->IsReleaseStatusBusy(false));
    const bool pell1 = cam && cam->IsPell1();
    if (life.expired()) return false;
    // A later disable or enable that ran during the reads has had its say.
    if (event != 0 && event != controlEvent_) return true;
    // The caller's wish is not enough: with enable true and the camera in movie mode, held is true
    // and e is false. The buttons still show which modes are on, but cannot be used.
    const bool e = enable && c && !held;
    const bool exposureOn = c && c->IsExposureBKTOn(), focusOn = c && c->IsFocusBKTOn(),
               timeLapseOn = c && c->IsTimeLapseOn();

    chkBtnExposureBKT_->setState(exposureOn ? 1 : 0);
    chkBtnExposureBKT_->setEnabled(e);
    // The settings below a mode are usable when the mode is on and its button is enabled, so an
    // inactive mode keeps its pop-ups disabled.
    enableExposureBKT(e && chkBtnExposureBKT_->isEnabled() ? exposureOn : false);

    chkBtnFocusBKT_->setState(focusOn ? 1 : 0);
    chkBtnFocusBKT_->setEnabled(e);
    // Tested first so that no later branch can enable focus bracketing on a Pell-1. The controller
    // is told to switch the mode off as well, in the background and with nothing to run
    // afterwards.
    if (pell1) {
        chkBtnFocusBKT_->setEnabled(false);
        chkBtnFocusBKT_->setState(0);
        enableFocusBKT(false);
        focusBKTOffInBackground({});
    } else if (chkBtnFocusBKT_->state() == 1 && (dropper_[0]->state() == 1 || dropper_[1]->state() == 1)) {
        // A pick on the live image is in progress: only its dropper stays usable, to end it.
        enableFocusBKT(e);
        Button* pressed = dropper_[0]->state() == 1 ? dropper_[0] : dropper_[1];
        pressed->setEnabled(true);
        // With e true the pick counts as over and the dropper springs back. With e false, as when
        // dropperPushed has just started a pick, it stays pressed and is the one focus control
        // left enabled.
        if (e) pressed->setState(0);
    } else if (e) {
        chkBtnFocusBKT_->setEnabled(true);
        chkBtnFocusBKT_->setState(focusOn ? 1 : 0);
        enableFocusBKT(focusOn);
    } else {
        chkBtnFocusBKT_->setEnabled(false);
        enableFocusBKT(false);
    }

    radioBtnTimeLapse_->setState(timeLapseOn ? 1 : 0);
    radioBtnTimeLapse_->setEnabled(e);
    // The refreshes a run brings leave its interval alone until it ends.
    enableTimelapse(e && radioBtnTimeLapse_->isEnabled() && !timeLapseRunning_ ? timeLapseOn : false);
    return true;
}

// The pop-ups and their labels change together; the check box itself is left to the caller.
void SettingListValueSequentialShooting::enableExposureBKT(bool on) {
    for (PopUpButton* p : {popOrder_, popStep_, popExpCount_}) UIUtility::setEnableWithUITarget(on, p);
    for (kvui::TextField* l : {lblOrder_, lblStep_, lblExpCount_}) {
        l->setEnabled(on);
        UIUtility::setLabelControlEnable(l, on);
    }
}

void SettingListValueSequentialShooting::enableFocusBKT(bool on) {
    for (kvui::TextField* l : {lblEnd_[0], lblEnd_[1], lblFocusCount_}) UIUtility::setLabelControlEnable(l, on);
    for (int i = 0; i < 2; ++i) {
        dropper_[i]->setEnabled(on);
        sldEnd_[i]->setEnabled(on);
    }
    txtFocusCount_->setEnabled(on);
}

void SettingListValueSequentialShooting::enableTimelapse(bool on) {
    for (PopUpButton* p : {popTime_[0], popTime_[1], popTime_[2], popTimeCount_}) UIUtility::setEnableWithUITarget(on, p);
    for (kvui::TextField* l : {lblTime_[0], lblTime_[1], lblTime_[2], lblInterval_, lblShoots_})
        UIUtility::setLabelControlEnable(l, on);
}

// The block holds a reference to the controller, so the mode is switched off even if the pane goes
// meanwhile. The follow-up returns to the main thread and is dropped when the lifetime token has
// expired, which lets it capture the pane; an empty one queues nothing.
void SettingListValueSequentialShooting::focusBKTOffInBackground(std::function<void()> after) {
    C* c = controller();
    if (!c) return;
    c->AddRef();
    std::weak_ptr<void> life = lifetimeToken();
    workGroup().async(kvp::globalQueue(), [c, life, after = std::move(after)] {
        c->SetFocusBKTOn(false, false);
        c->Release();
        if (after)
            kvp::mainQueue().async([life, after] {
                if (!life.expired()) after();
            });
    });
}

void SettingListValueSequentialShooting::updateCheckRadioState(Button* sender) {
    C* c = controller();
    if (!c || !sender) return;
    // Clicking either bracketing check, on or off, ends time lapse. The two bracketing modes do
    // not switch each other off here.
    if (sender == chkBtnExposureBKT_ || sender == chkBtnFocusBKT_) {
        radioBtnTimeLapse_->setState(0);
        c->SetTimeLapseOn(false);
        // Enabling follows the controller's answer after the write, not the value asked for.
        enableTimelapse(c->IsTimeLapseOn());
    } else if (sender == radioBtnTimeLapse_) {
        chkBtnExposureBKT_->setState(0);
        c->SetExposureBKTOn(false);
        enableExposureBKT(c->IsExposureBKTOn());
        // The check mark goes at once, but the focus controls wait until the background call has
        // finished and the controller can be asked for the real state.
        chkBtnFocusBKT_->setState(0);
        focusBKTOffInBackground([this] {
            if (C* now = controller()) enableFocusBKT(now->IsFocusBKTOn());
        });
    }
}

// ---- Actions

void SettingListValueSequentialShooting::onChkBtnExposureBKT(Button* sender) {
    C* c = controller();
    if (!c) return;
    // The new state is written before updateCheckRadioState clears time lapse, and the pop-ups are
    // then enabled by what the controller reports.
    c->SetExposureBKTOn(sender->state() == 1);
    updateCheckRadioState(sender);
    enableExposureBKT(c->IsExposureBKTOn());
}

void SettingListValueSequentialShooting::onPopBtnExposureBKT_ShootingOrder(PopUpButton* sender) {
    C* c = controller();
    if (c && sender->selectedItem()) c->SetExposureBKTShootOrder(int(sender->selectedItem()->tag()));
}

// The shot counts are read again after the step is written, so their list reflects the new step.
void SettingListValueSequentialShooting::onPopBtnExposureBKT_BlacketingStep(PopUpButton* sender) {
    C* c = controller();
    if (!c || !sender->selectedItem()) return;
    c->SetExposureBKTShootStep(int(sender->selectedItem()->tag()));
    fillExposureCount();
}

void SettingListValueSequentialShooting::onPopBtnExposureBKT_NumberOfShoots(PopUpButton* sender) {
    C* c = controller();
    if (c && sender->selectedItem()) c->SetExposureBKTShootCnt(int(sender->selectedItem()->tag()));
}

void SettingListValueSequentialShooting::onChkBtnFocusBKT(Button* sender) {
    C* c = controller();
    if (!c) return;
    // Read on the main thread and passed by value, because the button may change before the
    // background block runs.
    const bool on = sender->state() == 1;
    c->AddRef();
    std::weak_ptr<void> life = lifetimeToken();
    // Switching on reads the focus range from the camera.
    workGroup().async(kvp::globalQueue(), [this, c, on, life] {
        c->SetFocusBKTOn(on, true);
        c->Release();
        kvp::mainQueue().async([this, life] {
            if (life.expired()) return;
            endFieldEditing();
            updateCheckRadioState(chkBtnFocusBKT_);
            if (C* now = controller()) enableFocusBKT(now->IsFocusBKTOn());
        });
    });
}

// Takes the keyboard focus away from the count field if it is being edited. Clearing bFocus lets
// the next refresh write the field again.
void SettingListValueSequentialShooting::endFieldEditing() {
    if (window() && txtFocusCount_->isEditing()) window()->makeFirstResponder(nullptr);
    txtFocusCount_->setBFocus(false);
}

void SettingListValueSequentialShooting::endPointSlid(int which, kvui::Slider* sender) {
    C* c = controller();
    if (!c) return;
    kvui::mainAsync(this, [this] { endFieldEditing(); });
    // The end point is written straight from the slider action, as a whole number. Ending the
    // field's editing is queued and so happens after this.
    c->SetFocusBKTEndPoint(which, sender->intValue());
}

void SettingListValueSequentialShooting::dropperPushed(int which, Button* sender) {
    C* c = controller();
    if (!c) return;
    const bool on = sender->state() == 1;
    // Starting a pick disables the pane except for the pressed dropper; ending it enables the pane
    // again. False means the pane is gone, so neither it nor the sender may be used.
    if (!enableControls(!on)) return;
    c->AddRef();
    std::weak_ptr<void> life = lifetimeToken();
    workGroup().async(kvp::globalQueue(), [this, c, which, on, life] {
        c->SelectFocusBKTEndPoint(which, on);
        c->Release();
        kvp::mainQueue().async([this, life] {
            if (!life.expired()) endFieldEditing();
        });
    });
}

void SettingListValueSequentialShooting::onRadioBtnTimeLapse(Button* sender) {
    C* c = controller();
    if (!c) return;
    // The controller's state decides, not the button's, so clicking the radio button while time
    // lapse is on turns it off. The bracketing modes are cleared just when it is turned on.
    if (c->IsTimeLapseOn()) {
        c->SetTimeLapseOn(false);
        sender->setState(0);
    } else {
        c->SetTimeLapseOn(true);
        sender->setState(1);
        updateCheckRadioState(sender);
    }
    enableTimelapse(c->IsTimeLapseOn());
}

void SettingListValueSequentialShooting::intervalPicked(int unit, PopUpButton* sender) {
    C* c = controller();
    KVTCtrlTimelapse* t = c ? c->GetTimelapse() : nullptr;
    if (!t || !sender->selectedItem()) return;
    const int32_t v = int32_t(sender->selectedItem()->tag());
    // Unit 0 is hours, 1 is minutes and anything else seconds, matching the order of popTime_.
    if (unit == 0)
        t->SetHour(v);
    else if (unit == 1)
        t->SetMin(v);
    else
        t->SetSec(v);
    updateTimeLapse_TimeValue();
}

void SettingListValueSequentialShooting::onPopBtnTimeLapse_NumberOfShoots(PopUpButton* sender) {
    C* c = controller();
    KVTCtrlTimelapse* t = c ? c->GetTimelapse() : nullptr;
    // The tag goes through unchanged, so the unlimited entry arrives at the engine as -1.
    if (t && sender->selectedItem()) t->SetCount(int32_t(sender->selectedItem()->tag()));
}

// ---- The shot-count field

std::string SettingListValueSequentialShooting::filteredCount(const std::string& text) {
    // Keeps ASCII digits and drops the rest, then cuts to kCountDigits: "1a2b" becomes "12" and
    // "abc" becomes empty. That limit must keep the number within int, because checkInputTextField
    // passes the result to std::stoi, which throws when it is out of range; nine digits fit a
    // 32-bit int, ten may not.
    std::string out;
    for (char ch : text)
        if (ch >= '0' && ch <= '9') out.push_back(ch);
    if (out.size() > kCountDigits) out.resize(kCountDigits);
    return out;
}

void SettingListValueSequentialShooting::checkInputTextField(kvui::TextField* field) {
    if (!field) return;
    const std::string text = filteredCount(field->stringValue());
    // The field is rewritten just when filtering changed something, so valid typing is not
    // disturbed.
    if (text != field->stringValue()) field->setStringValue(text);
    C* c = controller();
    // An empty field writes nothing and also keeps std::stoi from throwing for lack of a digit.
    if (!c || text.empty()) return;
    const int n = std::stoi(text);
    if (n == c->GetFocusBKTShootCnt()) return;
    const int answer = c->SetFocusBKTShootCnt(n);
    // The controller returns the count it took. If 500 is typed and it answers 300, the field
    // shows 300.
    if (answer != n) field->setStringValue(std::to_string(answer));
}

void SettingListValueSequentialShooting::didEndEditing(kvui::TextField* field) {
    if (!field || field->tag() != 0 || field != txtFocusCount_) return;
    txtFocusCount_->setBFocus(false);
    // The field goes back to the count the controller holds, so the check that follows finds an
    // equal number and writes nothing. Without a controller that check just filters the text.
    if (C* c = controller()) txtFocusCount_->setStringValue(std::to_string(c->GetFocusBKTShootCnt()));
    checkInputTextField(field);
}

void SettingListValueSequentialShooting::becomeFocusTextField(CustomTextField* field) {
    // From now until editing ends, refresh leaves the field's text alone.
    if (field && field->tag() == 0) field->setBFocus(true);
}

// Closes open menus of the seven pop-ups; the view itself is not detached here.
void SettingListValueSequentialShooting::removeFromSuperview() {
    for (PopUpButton* p : {popOrder_, popStep_, popExpCount_, popTime_[0], popTime_[1], popTime_[2], popTimeCount_})
        p->menu()->cancelTracking();
}
