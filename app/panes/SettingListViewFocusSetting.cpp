/*
 * Shows a connected camera's focus settings as pop-ups, with a check box and slider for the focus
 * area, and writes the user's choices back. Readings go from the controller through refresh into
 * the controls; a pick copies the item's tag on the main thread and passes the write to
 * background, which runs it on a worker queue. Both sides share three flags: updating during a
 * pick's write, cmd while a command holds the controls, area while the focus area is being shown
 * or hidden. The pane may be destroyed during a camera read, so refresh, enableControls and blocks
 * queued by workers check the lifetime token before touching members.
 */
#include "kvpanes/SettingListViewFocusSetting.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "controls/uiutility.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvpanes/SettingPaneLook.h"
#include "kvpanes/SettingPaneState.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"

using kvui::Menu;
using kvui::MenuItem;
using kvui::PopUpButton;
using kvui::Rect;
using C = KVTCtrlFocusSetting;

namespace {

// The braces pick the iterator-range constructor, as iterators do not convert to int64_t. Values
// keep their sign, so -1 stays -1 when compared with the 64-bit item tags.
std::vector<int64_t> wide(const std::vector<long>& v) { return {v.begin(), v.end()}; }

// Indexed like lbl_ and pop_. The action table in the constructor and the place table in
// frameDidChange use the same order, so a setting added or moved here has to be added or moved in
// both, and in the index constants.
constexpr const char* kLabelKeys[SettingListViewFocusSetting::kCount] = {
    "Setting_Detail_AFMFSetting_FocusMode",
    "Setting_Detail_AFMFSetting_AFMode",
    "Setting_Detail_AFMFSetting_NumberFocusPoints",
    "Setting_Detail_AFMFSetting_FaceEyeDetectionSetting",
    "Setting_Detail_AFMFSetting_FaceDetectionSetting",
    "Setting_Detail_AFMFSetting_FocusLimiterMode",
};

}  // namespace

// Builds the controls with empty frames and no camera values: frameDidChange places them at the
// end, and initializeProperty later binds the controller and fills them.
SettingListViewFocusSetting::SettingListViewFocusSetting(const Rect& frame) : NSTableBaseCellView(frame) {
    // Added before the other controls so that they lie over it: its frame encloses the size label,
    // the slider and the S and L labels.
    focusSizeBackView_ = new kvui::View(Rect());
    addSubview(focusSizeBackView_);
    chkFocusArea_ = new kvui::Button({}, kvp::localizedString("Setting_Detail_AFMFSetting_FocusArea"));
    chkFocusArea_->setButtonType(kvui::ButtonType::Switch);
    settingpane::setDarkAppearance(chkFocusArea_);
    chkFocusArea_->setTitleTextColor(kvui::Color::rgb(255, 255, 255));
    chkFocusArea_->setAction([this](kvui::Control*) { didChangeShowFocusArea(chkFocusArea_); });
    lblFocusAreaSize_ = settingpane::makePaneLabel({}, "Setting_Detail_AFMFSetting_FocusAreaSize");
    lblSizeS_ = settingpane::makePaneLabel({}, "Setting_Detail_AFMFSetting_FocusAreaSize_S");
    lblSizeL_ = settingpane::makePaneLabel({}, "Setting_Detail_AFMFSetting_FocusAreaSize_L");
    lblSizeL_->setAlignment(1);
    sldFocusSize_ = new kvui::Slider({});
    sldFocusSize_->setAllowsTickMarkValuesOnly(true);
    sldFocusSize_->setAction([this](kvui::Control*) { didChangeFocusSizeSlider(sldFocusSize_); });
    for (kvui::View* v : std::initializer_list<kvui::View*>{chkFocusArea_, lblFocusAreaSize_, lblSizeS_, lblSizeL_, sldFocusSize_})
        addSubview(v);
    using Action = void (SettingListViewFocusSetting::*)(PopUpButton*);
    // Static, so the action lambdas below can use it without capturing it. Entry i handles
    // pop_[i].
    static constexpr Action kActions[kCount] = {
        &SettingListViewFocusSetting::didChangeFocusModeValue,
        &SettingListViewFocusSetting::didChangeAfModeValue,
        &SettingListViewFocusSetting::didChangeNumberFocusPointValue,
        &SettingListViewFocusSetting::didChangeFaceEyeDetectionSettingValue,
        &SettingListViewFocusSetting::didChangeFaceDetectionSettingValue,
        &SettingListViewFocusSetting::didChangeFocusLimiterModeValue,
    };
    for (size_t i = 0; i < kCount; ++i) {
        lbl_[i] = settingpane::makePaneLabel({}, kLabelKeys[i]);
        pop_[i] = new PopUpButton({});
        settingpane::setDarkAppearance(pop_[i]);
        // i is captured by value because the loop variable is gone by the time the action fires.
        pop_[i]->setAction([this, i](kvui::Control*) { (this->*kActions[i])(pop_[i]); });
        addSubview(lbl_[i]);
        addSubview(pop_[i]);
    }
    // The Pell-1's face detection shows in place of the face/eye pop-up.
    pop_[kFace]->setHidden(true);
    lbl_[kFace]->setHidden(true);
    // Goes through the label and pop-up pointers, so it has to come after the loop that creates
    // them.
    frameDidChange();
}

SettingListViewFocusSetting::~SettingListViewFocusSetting() {
    setKvtController(nullptr);
    // The pop-ups' menus still exist at this point and would otherwise keep a delegate pointer to
    // a destroyed pane. A delegate that is some other object is left in place.
    for (PopUpButton* p : pop_)
        if (p->menu()->delegate() == this) p->menu()->setDelegate(nullptr);
}

CKVCamera* SettingListViewFocusSetting::camera() const {
    C* c = controller();
    return c ? c->GetCamera() : nullptr;
}

// Two columns of pop-ups, each a label over its pop-up; the focus-area row below.
void SettingListViewFocusSetting::frameDidChange() {
    const double m = 10, gap = 10, width = bounds().size.width;
    // Two margins and the gap come off before halving: a width of 320 gives (320 - 20 - 10) / 2 =
    // 145. A width below 30 would make the column negative, so it stops at 0.
    const double column = std::max(0.0, (width - 2 * m - gap) / 2);
    // Places: focus mode, AF mode, points, face/eye (face alone in the same place), limiter.
    const int place[kCount] = {0, 1, 2, 3, 3, 4};
    for (size_t i = 0; i < kCount; ++i) {
        // The remainder picks the column and the integer quotient the row. At width 320, place 3
        // gives x = 10 + 155 = 165 and y = 3 + 36 = 39. Place 4 starts the third row at y = 75,
        // and its pop-up ends at 110, just above the check box at 112.
        const double x = m + double(place[i] % 2) * (column + gap), y = 3 + double(place[i] / 2) * 36;
        lbl_[i]->setFrame({x, y, column, 15});
        pop_[i]->setFrame({x, y + 15, column, 20});
    }
    chkFocusArea_->setFrame({m, 112, std::max(0.0, width - 2 * m), 20});
    focusSizeBackView_->setFrame({m, 136, std::max(0.0, width - 2 * m), 52});
    lblFocusAreaSize_->setFrame({m + 4, 138, std::max(0.0, width - 2 * m - 8), 15});
    // Leaves room at both ends for the S and L labels: at width 320 the slider runs from 40 to
    // 280, between S ending at 38 and L starting at 282.
    sldFocusSize_->setFrame({m + 30, 156, std::max(0.0, width - 2 * m - 60), 24});
    lblSizeS_->setFrame({m + 4, 161, 24, 15});
    lblSizeL_->setFrame({width - m - 28, 161, 24, 15});
}

// ---- Binding and events

void SettingListViewFocusSetting::initializeProperty(KVTBase* controller) {
    setWantsLayer(true);
    chkFocusArea_->setTitle(kvp::localizedString("Setting_Detail_AFMFSetting_FocusArea"));
    lblFocusAreaSize_->setStringValue(kvp::localizedString("Setting_Detail_AFMFSetting_FocusAreaSize"));
    lblSizeS_->setStringValue(kvp::localizedString("Setting_Detail_AFMFSetting_FocusAreaSize_S"));
    lblSizeL_->setStringValue(kvp::localizedString("Setting_Detail_AFMFSetting_FocusAreaSize_L"));
    for (size_t i = 0; i < kCount; ++i) lbl_[i]->setStringValue(kvp::localizedString(kLabelKeys[i]));
    C* c = bindController<C>(controller);
    // Set before refresh, because applyEnabling reads the box to decide whether the pop-ups may be
    // used. Without a controller the box is cleared.
    chkFocusArea_->setState(c && c->IsFocusAreaShown() ? 1 : 0);
    // False means the pane was destroyed during the reading, so flags_ must not be touched.
    // Otherwise a newly bound pane starts with no write, command or area change pending.
    if (!refresh()) return;
    flags_->updating = false;
    flags_->cmd = false;
    flags_->area = false;
}

// Turns controller events into blocks for the main thread, where the controls are changed. Codes
// not listed are ignored.
void SettingListViewFocusSetting::update(int64_t code) {
    switch (code) {
    case 2:
    case KVT_EVENTTYPE_UPDATE: {
        CKVCamera* cam = camera();
        // The event is dropped here, not postponed: no refresh is queued for it once the change is
        // over.
        if (cam && cam->IsFocusSettingChanging()) return;
        // The flags are tested when the block runs, not when the event arrives, so a pick made in
        // between still holds the refresh back. A checked focus area box or movie mode lets the
        // refresh through even during a write or a command.
        kvui::mainAsync(this, [this] {
            if ((!flags_->cmd && !flags_->updating) || chkFocusArea_->state() == 1 || movie_) updateCameraSettings();
        });
        break;
    }
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
        kvui::mainAsync(this, [this] { removeFromSuperview(); });
        break;
    case KVT_EVENTTYPE_BUFFER_CAPACITY:
        if (CKVCamera* cam = camera(); cam && cam->IsSupportPriorityMode())
            kvui::mainAsync(this, [this] { updateBufferCapacity(); });
        break;
    case KVT_EVENTTYPE_AFAREA_SETTING_START:
        kvui::mainAsync(this, [this] {
            chkFocusArea_->setEnabled(true);
            sldFocusSize_->setEnabled(true);
        });
        break;
    case KVT_EVENTTYPE_AFAREA_SETTING_END:
        // Clears the box and then follows the same path as a user's click, so the area is hidden
        // on the camera and the pop-ups are enabled again.
        kvui::mainAsync(this, [this] {
            chkFocusArea_->setState(0);
            didChangeShowFocusArea(chkFocusArea_);
        });
        break;
    case KVT_EVENTTYPE_AFAREA_UPDATE_START:
        kvui::mainAsync(this, [this] {
            chkFocusArea_->setEnabled(false);
            sldFocusSize_->setEnabled(false);
        });
        break;
    case KVT_EVENTTYPE_AFAREA_UPDATE_END:
        kvui::mainAsync(this, [this] {
            chkFocusArea_->setEnabled(true);
            sldFocusSize_->setEnabled(true);
            setFocusSizeSliderValue();
        });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_DISABLE):
        kvui::mainAsync(this, [this] {
            // Numbers this event so that enableControls can tell whether a later disable or enable
            // overtook it during its reading.
            const uint64_t n = ++controlEvent_;
            flags_->cmd = true;
            // The order of the tests matters: a false result means the pane is gone, and the short
            // circuit then keeps controlEvent_ from being read. If a newer event has run, the box
            // and slider stay as that event left them.
            if (!enableControls(false, n) || n != controlEvent_) return;
            chkFocusArea_->setEnabled(false);
            sldFocusSize_->setEnabled(false);
        });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_ENABLE):
        kvui::mainAsync(this, [this] {
            const uint64_t n = ++controlEvent_;
            flags_->cmd = false;
            enableControls(true, n);
        });
        break;
    default:
        break;
    }
}

// Runs work on the global queue under its own reference to the controller, taken before queuing
// and released after the work, so the controller outlives the block whatever happens to the pane.
// Without a controller the work is dropped, which is why beginPick checks for one before it leaves
// updating raised.
void SettingListViewFocusSetting::background(std::function<void(C*, Flags&)> work) {
    C* c = controller();
    if (!c) return;
    c->AddRef();
    // The block holds the flags and the controller, not the pane: a pane freed meanwhile is
    // left alone.
    workGroup().async(kvp::globalQueue(), [c, flags = flags_, work = std::move(work)] {
        work(c, *flags);
        c->Release();
    });
}

// ---- Refresh

void SettingListViewFocusSetting::updateCameraSettings() { refresh(); }

// Takes a snapshot of the values without touching a control, so the worker in menuWillOpen can use
// it as well. Without a connected camera the Reading comes back as constructed, and refresh then
// leaves the pane as it was.
SettingListViewFocusSetting::Reading SettingListViewFocusSetting::readAll(C* c) {
    Reading r;
    if (!c || !c->IsCameraConnected()) return r;
    r.connected = true;
    r.focusMode = {c->GetFocusModeNames(), wide(c->GetFocusModeValues()), c->GetFocusModeString(), c->GetFocusMode()};
    r.afMode = {c->GetAFModeNames(), wide(c->GetAFModeValues()), c->GetAFModeString(), c->GetAFMode()};
    r.points = {c->GetNumberFocusPointNames(), wide(c->GetNumberFocusPointValues()), c->GetNumberFocusPointString(),
                c->GetNumberFocusPoint()};
    r.face = {c->GetFaceDetectionSettingNames(), wide(c->GetFaceDetectionSettingValues()),
              c->GetFaceDetectionSettingString(), c->GetFaceDetectionSetting()};
    r.eye = {c->GetFaceEyeDetectionSettingNames(), wide(c->GetFaceEyeDetectionSettingValues()),
             c->GetFaceEyeDetectionSettingString(), c->GetFaceEyeDetectionSetting()};
    r.limiter = {c->GetFocusLimiterModeNames(), wide(c->GetFocusLimiterModeValues()), c->GetFocusLimiterModeString(),
                 c->GetFocusLimiterMode()};
    r.pell1 = c->IsPell1();
    r.areaShown = c->IsFocusAreaShown();
    r.releasing = settingpane::isReleasing(c->GetCamera());
    r.disabled = c->IsDisabled();
    r.lists = c->GetCamera() && c->GetCamera()->IsSupportCameraCapList();
    return r;
}

// Returns false only when the pane was destroyed during the reading, which tells the caller to
// touch no member. A missing controller or a disconnected camera counts as true, and the controls
// keep their contents.
bool SettingListViewFocusSetting::refresh() {
    C* c = controller();
    if (!c) return true;
    std::weak_ptr<void> life = lifetimeToken();
    // This reference keeps the controller alive through both readings even if the pane goes away
    // meanwhile.
    c->AddRef();
    const Reading r = readAll(c);
    const Enabling en = readEnabling(c);
    c->Release();
    if (life.expired()) return false;
    if (!r.connected) return true;
    // Stored before the fillers run: the AF mode filler reads focusMode_ to decide whether its
    // pop-up is usable, and the face/eye filler reads capLists_ to choose how it builds its items.
    // Set any later, they would work from the previous reading.
    focusMode_ = r.focusMode.value;
    capLists_ = r.lists;
    movie_ = en.movie;
    UIUtility::setCameraValueInfosToPopUpButton(pop_[kFocusMode], r.focusMode.names, r.focusMode.values, r.focusMode.text,
                                                r.focusMode.value);
    pop_[kFocusMode]->menu()->setDelegate(this);
    setCameraValueInfosToPopUpButtonForAFMode(pop_[kAfMode], r.afMode.names, r.afMode.values, r.afMode.text, r.afMode.value);
    // Set after filling, as the filler may have replaced the menu that carried the delegate.
    // Without a delegate, menuWillOpen would not hear of this menu.
    pop_[kAfMode]->menu()->setDelegate(this);
    // A Pell-1 gets the plain face pop-up and an emptied focus point pop-up; other cameras get the
    // point list and the joint face/eye pop-up. The visibility lines below follow the same test.
    if (r.pell1) {
        UIUtility::setCameraValueInfosToPopUpButton(pop_[kFace], r.face.names, r.face.values, r.face.text, r.face.value);
        setPopupButtonEnable(pop_[kPoints]);
    } else {
        UIUtility::setCameraValueInfosToPopUpButton(pop_[kPoints], r.points.names, r.points.values, r.points.text,
                                                    r.points.value, this);
        setCameraInfosToFaceEyeDetectionSetting(pop_[kFaceEye], r.face.names, r.eye.names, r.face.values, r.eye.values,
                                                r.eye.text, r.face.value, r.eye.value, this);
    }
    pop_[kFace]->setHidden(!r.pell1);
    lbl_[kFace]->setHidden(!r.pell1);
    pop_[kFaceEye]->setHidden(r.pell1);
    lbl_[kFaceEye]->setHidden(r.pell1);
    UIUtility::setCameraValueInfosToPopUpButton(pop_[kLimiter], r.limiter.names, r.limiter.values, r.limiter.text,
                                                r.limiter.value, this);
    if (r.areaShown) {
        // The check mark has to be in place before applyEnabling, which takes it as the sign to
        // keep the pop-ups disabled.
        chkFocusArea_->setState(1);
        for (int i = 0; i < kCount; ++i) enable(i, false);
    }
    // Only queues the reading; the slider's range and position arrive later in a main-thread
    // block.
    setFocusSizeSliderValue();
    applyEnabling(!r.releasing && !r.disabled, en);
    return true;
}

// ---- Enabling

void SettingListViewFocusSetting::enable(int i, bool on) {
    UIUtility::setEnableWithUITarget(on, pop_[size_t(i)]);
    // The label copies the state the pop-up ended up in, not the one asked for, so the two match
    // whatever the helper decided.
    UIUtility::setLabelControlEnable(lbl_[size_t(i)], pop_[size_t(i)]->isEnabled());
}

void SettingListViewFocusSetting::setControlEnable(bool enable) { enableControls(enable); }

// Collects what applyEnabling needs and reads no pane member, so background work can call it too.
// Without a controller or a camera the fields concerned keep their defaults.
SettingListViewFocusSetting::Enabling SettingListViewFocusSetting::readEnabling(C* c) {
    Enabling r;
    CKVCamera* cam = c ? c->GetCamera() : nullptr;
    if (cam) {
        r.movie = cam->IsMovieMode();
        r.computerPriority = cam->GetAppCameraPriorityMode(0) == 2;
        r.busy = cam->IsReleaseStatusBusy(false);
        r.busyStrict = cam->IsReleaseStatusBusy(true);
    }
    if (c) {
        r.limiter = c->IsFocusLimiterSupported();
        r.focusMode = c->GetFocusMode();
        r.afMode = c->GetAFMode();
    }
    return r;
}

// Reads first and applies afterwards, because the pane may be destroyed or another control event
// handled during the reading. False means only that the pane is gone. True is also returned when a
// newer event made this one stand aside, so update compares the number again. An event of 0 skips
// that comparison.
bool SettingListViewFocusSetting::enableControls(bool enable, uint64_t event) {
    C* c = controller();
    std::weak_ptr<void> life = lifetimeToken();
    if (c) c->AddRef();
    const Enabling r = readEnabling(c);
    if (c) c->Release();
    if (life.expired()) return false;
    // A later disable or enable that ran during the read has had its say.
    if (event != 0 && event != controlEvent_) return true;
    applyEnabling(enable, r);
    return true;
}

void SettingListViewFocusSetting::applyEnabling(bool enable, const Enabling& r) {
    const bool areaOn = chkFocusArea_->state() == 1;
    movie_ = r.movie;
    focusMode_ = r.focusMode;
    // The pop-ups need the caller's consent, an unchecked area box and a mode other than movie.
    // The lines below narrow this for some of them: with e true and computerPriority false, the
    // focus mode is disabled while face detection stays enabled.
    const bool e = enable && !areaOn && !r.movie;
    this->enable(kFocusMode, e && r.computerPriority);
    this->enable(kFaceEye, e);
    this->enable(kFace, e);
    this->enable(kLimiter, e && r.limiter);
    bool eAF = e, eBox = e;
    if (e) {
        // The AF mode and point pop-ups go by the plain busy status, the check box by the strict
        // one. This runs only with e true, so it cannot enable something that e has ruled out.
        eAF = !r.busy;
        eBox = !r.busyStrict;
    }
    // While the area is being shown or hidden, didChangeShowFocusArea has disabled the box itself,
    // and this test keeps a refresh from enabling it early.
    if (!flags_->area) UIUtility::setEnableWithUITarget(eBox, chkFocusArea_);
    this->enable(kAfMode, r.focusMode == kManualFocus ? false : eAF);
    this->enable(kPoints, eAF);
    if (!flags_->area) {
        // A checked box makes e false, so the box has just been disabled above; this branch
        // enables it again.
        if (areaOn) {
            // The display can always be switched off.
            chkFocusArea_->setEnabled(true);
            UIUtility::setLabelControlEnable(lblFocusAreaSize_, true);
            sldFocusSize_->setEnabled(true);
        } else {
            UIUtility::setLabelControlEnable(lblFocusAreaSize_, false);
            sldFocusSize_->setEnabled(false);
        }
    }
    // Comes last to override the branches above: in wide AF the slider is disabled even while the
    // area is shown.
    if (r.afMode == kWideAF) sldFocusSize_->setEnabled(false);
}

void SettingListViewFocusSetting::updateBufferCapacity() {
    C* c = controller();
    if (!c) return;
    std::weak_ptr<void> life = lifetimeToken();
    const std::optional<bool> on = settingpane::bufferEnabling(c->GetCamera(), c->IsDisabled());
    // An empty answer leaves the controls as they are, unlike false, which disables them.
    if (on && !life.expired()) setControlEnable(*on);
}

// ---- Picks

// A pick's start: the pane is updating until its write has gone; nothing to write without an
// item or a controller.
MenuItem* SettingListViewFocusSetting::beginPick(PopUpButton* sender) {
    // Raised first, so that update events from here on normally do not refill the pop-ups over the
    // user's choice. A handler that gets an item back has to queue work that lowers it again.
    flags_->updating = true;
    setCurrentItem(sender);
    MenuItem* item = sender->selectedItem();
    if (!item || !controller()) {
        flags_->updating = false;
        return nullptr;
    }
    return item;
}

void SettingListViewFocusSetting::didChangeFocusModeValue(PopUpButton* sender) {
    MenuItem* item = beginPick(sender);
    if (!item) return;
    // The number is copied here because the item belongs to a menu that a refill may empty before
    // the worker runs.
    const long tag = long(item->tag());
    background([tag](C* c, Flags& fl) {
        CKVCamera* cam = c->GetCamera();
        // Taken before the write, so it tells the state in which the pick was made.
        const bool busy = cam && cam->IsReleaseStatusBusy(false);
        c->SetFocusMode(tag);
        if (busy && cam) {
            KVCAMERA_CONDITION condition;
            cam->GetCameraCondition(condition, false, false);
            // Sends the event that update answers by lowering cmd and enabling the controls.
            cam->NotifyEvent(int64_t(KVT_EVENTTYPE_CONTROL_ENABLE));
        }
        fl.updating = false;
    });
}

void SettingListViewFocusSetting::didChangeAfModeValue(PopUpButton* sender) {
    MenuItem* item = beginPick(sender);
    if (!item) return;
    const long tag = long(item->tag());
    std::weak_ptr<void> life = lifetimeToken();
    const bool live = KVTCtrlLiveview::GetInstance()->IsLiveViewActive();
    if (life.expired()) return;
    // With live view active the controls are disabled for the write, and cmd holds back refreshes
    // until the worker lowers it. If enableControls returns false the pane is gone, so flags_ is
    // not touched.
    if (live) {
        if (!enableControls(false)) return;
        flags_->cmd = true;
    }
    background([tag](C* c, Flags& fl) {
        c->SetAFMode(tag);
        fl.updating = false;
        fl.cmd = false;
    });
}

void SettingListViewFocusSetting::didChangeNumberFocusPointValue(PopUpButton* sender) {
    MenuItem* item = beginPick(sender);
    if (!item) return;
    const long tag = long(item->tag());
    background([tag](C* c, Flags& fl) {
        fl.updating = false;
        c->SetNumberFocusPoint(tag);
    });
}

void SettingListViewFocusSetting::didChangeFaceEyeDetectionSettingValue(PopUpButton* sender) {
    MenuItem* item = beginPick(sender);
    if (!item) return;
    // Undoes the packing used in the face/eye menu: the upper four bits are the face value, the
    // lower four the eye value. A tag of 0x21 gives face 2 and eye 1. Each value has to lie in 0
    // to 15 to come through intact.
    const long face = long((item->tag() >> 4) & 15), eye = long(item->tag() & 15);
    background([face, eye](C* c, Flags& fl) {
        c->SetFaceDetectionSetting(face);
        c->SetFaceEyeDetectionSetting(eye);
        // Lowered only after both writes, so that the wait in didChangeShowFocusArea covers the
        // pair.
        fl.updating = false;
    });
}

void SettingListViewFocusSetting::didChangeFaceDetectionSettingValue(PopUpButton* sender) {
    MenuItem* item = beginPick(sender);
    if (!item) return;
    const long tag = long(item->tag());
    background([tag](C* c, Flags& fl) {
        c->SetFaceDetectionSetting(tag);
        fl.updating = false;
    });
}

void SettingListViewFocusSetting::didChangeFocusLimiterModeValue(PopUpButton* sender) {
    MenuItem* item = beginPick(sender);
    if (!item) return;
    const long tag = long(item->tag());
    background([tag](C* c, Flags& fl) {
        c->SetFocusLimiterMode(tag);
        fl.updating = false;
    });
}

// ---- Focus area

void SettingListViewFocusSetting::didChangeShowFocusArea(kvui::Button* sender) {
    C* c = controller();
    if (!c || !sender) return;
    std::weak_ptr<void> life = lifetimeToken();
    // A write in progress ends by its own time-out, so this wait ends. The run loop turns
    // meanwhile, and the pane may go.
    kvp::mainSafeWait(
        [flags = flags_](kvp::Millis d) {
            // Uses the lambda's own copy of the pointer, because the flags_ member goes away with
            // the pane.
            if (!flags->updating) return true;
            if (d.count() > 0) std::this_thread::sleep_for(std::min(d, kvp::Millis(10)));
            return !flags->updating.load();
        },
        kvp::kWaitForever, kvp::Millis(10));
    if (life.expired()) return;
    // Marks the change as under way, so that applyEnabling leaves the box alone, and the box is
    // disabled against a second click.
    flags_->area = true;
    chkFocusArea_->setEnabled(false);
    auto areaMoveState = [] {
        if (kvui::ApplicationDelegate* d = kvui::Application::shared().delegate()) d->updateViewMenuAreaMoveState();
    };
    if (sender->state() != 1) {
        background([this, life, areaMoveState](C* c, Flags& fl) {
            c->HideFocusArea();
            // Lowered before the refresh below is queued; otherwise applyEnabling would leave the
            // box disabled.
            fl.area = false;
            const Enabling r = readEnabling(c);
            kvp::mainQueue().async([this, life, areaMoveState, r] {
                if (life.expired()) return;
                areaMoveState();
                // Provisional states: with a connected camera updateCameraSettings works them out
                // in full right after, and without one they stand.
                enable(kFocusMode, r.computerPriority);
                enable(kAfMode, r.focusMode != kManualFocus);
                for (int i : {kPoints, kFaceEye, kFace, kLimiter}) enable(i, true);
                updateCameraSettings();
            });
        });
        return;
    }
    // Whether there is a size to set is the camera's answer: asked in the background.
    const bool lists = capLists_;
    // lists was copied on the main thread, since the worker must not read capLists_ from a pane
    // that may be gone. When it is false the size range is not asked about and the area is shown.
    background([this, life, lists, areaMoveState](C* c, Flags&) {
        const bool same = lists && c->IsSameFocusSizeRange();
        kvp::mainQueue().async([this, life, same, areaMoveState] {
            if (life.expired()) return;
            if (same) {
                // Nothing to size: the display is refused.
                chkFocusArea_->setState(0);
                chkFocusArea_->setEnabled(true);
                flags_->area = false;
                return;
            }
            for (int i = 0; i < kCount; ++i) enable(i, false);
            KVTCtrlLiveview::GetInstance()->m_bFocusAreaRequest = true;
            // A second trip to the worker, started from the main thread so that the pop-ups are
            // already disabled when ShowFocusArea runs. area stays raised until then and is
            // lowered before the final refresh.
            background([this, life, areaMoveState](C* c, Flags& fl) {
                c->ShowFocusArea();
                fl.area = false;
                kvp::mainQueue().async([this, life, areaMoveState] {
                    if (life.expired()) return;
                    areaMoveState();
                    updateCameraSettings();
                });
            });
        });
    });
}

// The slider works in steps, not sizes: a mode with 4 sizes and the third in use gives 4 tick
// marks, a range of 1 to 4 and the value 3.
void SettingListViewFocusSetting::setFocusSizeSliderValue() {
    std::weak_ptr<void> life = lifetimeToken();
    background([this, life](C* c, Flags&) {
        const long a = c->GetAFMode(), s = c->GetFocusAreaSize();
        long n = 0, position = 1;
        // -1 is treated as no value. In that case, as in wide AF, the slider rests at 1 with the
        // tick count of the single point mode.
        if (a != -1 && s != -1 && a != kWideAF) {
            n = c->GetFocusSizeCount(a);
            position = c->GetFocusSizeIndex(a, s);
        } else {
            n = c->GetFocusSizeCount(kSinglePoint);
        }
        kvp::mainQueue().async([this, life, n, position] {
            if (life.expired()) return;
            sldFocusSize_->setNumberOfTickMarks(int(n));
            sldFocusSize_->setMinValue(1);
            // Keeps the maximum from falling below the minimum of 1 when the count is 0.
            sldFocusSize_->setMaxValue(double(std::max<long>(n, 1)));
            sldFocusSize_->setDoubleValue(double(position));
        });
    });
}

void SettingListViewFocusSetting::didChangeFocusSizeSlider(kvui::Slider* sender) {
    const long i = sender ? long(sender->intValue()) : 0;
    background([i](C* c, Flags&) {
        // Read again on the worker, because sizes are looked up by mode and the mode may have
        // changed since the slider was filled.
        const long a = c->GetAFMode();
        if (a == -1) return;
        // Steps count from 1, so the 0 that stands for a null sender ends here, as does a step
        // beyond this mode's sizes: with 4 sizes, 4 passes and 5 does not.
        if (i < 1 || i > c->GetFocusSizeCount(a)) return;
        const long size = c->GetFocusSizeByIndex(a, i);
        if (size == -1) return;
        c->SetFocusArea(size);
    });
}

void SettingListViewFocusSetting::removeFromSuperview() {
    for (PopUpButton* p : pop_) p->menu()->cancelTracking();
}
