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

std::vector<int64_t> wide(const std::vector<long>& v) { return {v.begin(), v.end()}; }

constexpr const char* kLabelKeys[SettingListViewFocusSetting::kCount] = {
    "Setting_Detail_AFMFSetting_FocusMode",
    "Setting_Detail_AFMFSetting_AFMode",
    "Setting_Detail_AFMFSetting_NumberFocusPoints",
    "Setting_Detail_AFMFSetting_FaceEyeDetectionSetting",
    "Setting_Detail_AFMFSetting_FaceDetectionSetting",
    "Setting_Detail_AFMFSetting_FocusLimiterMode",
};

bool tagsAre(const PopUpButton* p, const std::vector<int64_t>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        MenuItem* item = p->itemAtIndex(int(i));
        if (!item || item->tag() != values[i]) return false;
    }
    return true;
}

void selectTitled(PopUpButton* p, const std::string& title) {
    if (title.empty()) return;
    if (MenuItem* hit = p->menu()->itemWithTitle(title)) p->selectItem(hit);
}

}  // namespace

SettingListViewFocusSetting::SettingListViewFocusSetting(const Rect& frame) : NSTableBaseCellView(frame) {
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
        pop_[i]->setAction([this, i](kvui::Control*) { (this->*kActions[i])(pop_[i]); });
        addSubview(lbl_[i]);
        addSubview(pop_[i]);
    }
    // The Pell-1's face detection shows in place of the face/eye pop-up.
    pop_[kFace]->setHidden(true);
    lbl_[kFace]->setHidden(true);
    frameDidChange();
}

SettingListViewFocusSetting::~SettingListViewFocusSetting() {
    setKvtController(nullptr);
    for (PopUpButton* p : pop_)
        if (p->menu()->delegate() == this) p->menu()->setDelegate(nullptr);
}

CKVCamera* SettingListViewFocusSetting::camera() const {
    C* c = controller();
    return c ? c->GetCamera() : nullptr;
}

bool SettingListViewFocusSetting::capLists() const {
    CKVCamera* cam = camera();
    return cam && cam->IsSupportCameraCapList();
}

// Two columns of pop-ups, each a label over its pop-up; the focus-area row below.
void SettingListViewFocusSetting::frameDidChange() {
    const double m = 10, gap = 10, width = bounds().size.width;
    const double column = std::max(0.0, (width - 2 * m - gap) / 2);
    // Places: focus mode, AF mode, points, face/eye (face alone in the same place), limiter.
    const int place[kCount] = {0, 1, 2, 3, 3, 4};
    for (size_t i = 0; i < kCount; ++i) {
        const double x = m + double(place[i] % 2) * (column + gap), y = 3 + double(place[i] / 2) * 36;
        lbl_[i]->setFrame({x, y, column, 15});
        pop_[i]->setFrame({x, y + 15, column, 20});
    }
    chkFocusArea_->setFrame({m, 112, std::max(0.0, width - 2 * m), 20});
    focusSizeBackView_->setFrame({m, 136, std::max(0.0, width - 2 * m), 52});
    lblFocusAreaSize_->setFrame({m + 4, 138, std::max(0.0, width - 2 * m - 8), 15});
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
    chkFocusArea_->setState(c && c->IsFocusAreaShown() ? 1 : 0);
    updateCameraSettings();
    flags_->updating = false;
    flags_->cmd = false;
    flags_->area = false;
}

void SettingListViewFocusSetting::update(int64_t code) {
    switch (code) {
    case 2:
    case KVT_EVENTTYPE_UPDATE: {
        CKVCamera* cam = camera();
        if (cam && cam->IsFocusSettingChanging()) return;
        kvui::mainAsync(this, [this] {
            CKVCamera* now = camera();
            if (!flags_->cmd && !flags_->updating)
                updateCameraSettings();
            else if (chkFocusArea_->state() == 1 || (now && now->IsMovieMode()))
                updateCameraSettings();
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
            setControlEnable(false);
            chkFocusArea_->setEnabled(false);
            sldFocusSize_->setEnabled(false);
            flags_->cmd = true;
        });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_ENABLE):
        kvui::mainAsync(this, [this] {
            setControlEnable(true);
            flags_->cmd = false;
        });
        break;
    default:
        break;
    }
}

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

void SettingListViewFocusSetting::updateCameraSettings() {
    C* c = controller();
    if (!c || !c->IsCameraConnected()) return;
    UIUtility::setCameraValueInfosToPopUpButton(pop_[kFocusMode], c->GetFocusModeNames(), wide(c->GetFocusModeValues()),
                                                c->GetFocusModeString(), c->GetFocusMode());
    pop_[kFocusMode]->menu()->setDelegate(this);
    setCameraValueInfosToPopUpButtonForAFMode(pop_[kAfMode], c->GetAFModeNames(), wide(c->GetAFModeValues()),
                                              c->GetAFModeString(), c->GetAFMode());
    pop_[kAfMode]->menu()->setDelegate(this);
    const bool pell1 = c->IsPell1();
    if (pell1) {
        UIUtility::setCameraValueInfosToPopUpButton(pop_[kFace], c->GetFaceDetectionSettingNames(),
                                                    wide(c->GetFaceDetectionSettingValues()),
                                                    c->GetFaceDetectionSettingString(), c->GetFaceDetectionSetting());
        setPopupButtonEnable(pop_[kPoints]);
    } else {
        UIUtility::setCameraValueInfosToPopUpButton(pop_[kPoints], c->GetNumberFocusPointNames(),
                                                    wide(c->GetNumberFocusPointValues()),
                                                    c->GetNumberFocusPointString(), c->GetNumberFocusPoint(), this);
        setCameraInfosToFaceEyeDetectionSetting(pop_[kFaceEye], c->GetFaceDetectionSettingNames(),
                                                c->GetFaceEyeDetectionSettingNames(),
                                                wide(c->GetFaceDetectionSettingValues()),
                                                wide(c->GetFaceEyeDetectionSettingValues()),
                                                c->GetFaceEyeDetectionSettingString(), c->GetFaceDetectionSetting(),
                                                c->GetFaceEyeDetectionSetting(), this);
    }
    pop_[kFace]->setHidden(!pell1);
    lbl_[kFace]->setHidden(!pell1);
    pop_[kFaceEye]->setHidden(pell1);
    lbl_[kFaceEye]->setHidden(pell1);
    UIUtility::setCameraValueInfosToPopUpButton(pop_[kLimiter], c->GetFocusLimiterModeNames(),
                                                wide(c->GetFocusLimiterModeValues()), c->GetFocusLimiterModeString(),
                                                c->GetFocusLimiterMode(), this);
    if (c->IsFocusAreaShown()) {
        chkFocusArea_->setState(1);
        for (int i = 0; i < kCount; ++i) enable(i, false);
    }
    setFocusSizeSliderValue();
    setControlEnable(!settingpane::isReleasing(c->GetCamera()) && !c->IsDisabled());
}

// ---- Enabling

void SettingListViewFocusSetting::enable(int i, bool on) {
    UIUtility::setEnableWithUITarget(on, pop_[size_t(i)]);
    UIUtility::setLabelControlEnable(lbl_[size_t(i)], pop_[size_t(i)]->isEnabled());
}

void SettingListViewFocusSetting::setControlEnable(bool enable) {
    C* c = controller();
    CKVCamera* cam = camera();
    const bool areaOn = chkFocusArea_->state() == 1;
    const bool movie = cam && cam->IsMovieMode();
    const bool e = enable && !areaOn && !movie;
    this->enable(kFocusMode, e && cam && cam->GetAppCameraPriorityMode(0) == 2);
    this->enable(kFaceEye, e);
    this->enable(kFace, e);
    this->enable(kLimiter, e && c && c->IsFocusLimiterSupported());
    bool eAF = e, eBox = e;
    if (e && cam) {
        eAF = !cam->IsReleaseStatusBusy(false);
        eBox = !cam->IsReleaseStatusBusy(true);
    }
    if (!flags_->area) UIUtility::setEnableWithUITarget(eBox, chkFocusArea_);
    this->enable(kAfMode, c && c->GetFocusMode() == kManualFocus ? false : eAF);
    this->enable(kPoints, eAF);
    if (!flags_->area) {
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
    if (c && c->GetAFMode() == kWideAF) sldFocusSize_->setEnabled(false);
}

void SettingListViewFocusSetting::updateBufferCapacity() {
    C* c = controller();
    if (!c) return;
    if (std::optional<bool> on = settingpane::bufferEnabling(c->GetCamera(), c->IsDisabled())) setControlEnable(*on);
}

// ---- Fillers

void SettingListViewFocusSetting::setCameraValueInfosToPopUpButtonForAFMode(PopUpButton* p, Names names, Values values,
                                                                            std::string current, int64_t currentValue) {
    if (!p) return;
    C* c = controller();
    const bool notManual = !(c && c->GetFocusMode() == kManualFocus);
    if (p->numberOfItems() == int(names.size()) && p->menu()->itemWithTag(currentValue) && tagsAre(p, values)) {
        selectTitled(p, current);
        p->setEnabled(notManual);
        return;
    }
    p->menu()->cancelTracking();
    p->removeAllItems();
    if (names.empty() || current.empty()) {
        if (!current.empty()) {
            auto* only = new MenuItem(current);
            only->setTag(currentValue);
            p->menu()->addItem(only);
            p->selectItemAtIndex(0);
        }
        p->setEnabled(false);
        return;
    }
    auto* menu = new Menu;
    const size_t n = std::min(names.size(), values.size());
    for (size_t i = 0; i < n; ++i) {
        auto* item = new MenuItem(names[i]);
        item->setTag(values[i]);
        menu->addItem(item);
    }
    p->setMenu(menu);
    p->selectItem(menu->itemWithTag(currentValue));
    p->setEnabled(notManual);
}

void SettingListViewFocusSetting::setCameraInfosToFaceEyeDetectionSetting(PopUpButton* p, Names faceNames, Names eyeNames,
                                                                          Values faceValues, Values eyeValues,
                                                                          std::string current, int64_t faceValue,
                                                                          int64_t eyeValue, kvui::MenuDelegate* delegate) {
    if (!p) return;
    (void)faceValues;
    const bool lists = capLists();
    if (!lists) {
        p->menu()->cancelTracking();
        p->removeAllItems();
    }
    if (faceNames.empty() || eyeNames.empty() || current.empty()) {
        if (!lists) {
            p->selectItemAtIndex(0);
            p->setEnabled(false);
        } else {
            p->removeAllItems();
            auto* only = new MenuItem(current);
            only->setTag(faceValue * 16 + eyeValue);
            p->menu()->addItem(only);
            p->selectItemAtIndex(0);
            p->menu()->setDelegate(delegate);
        }
        return;
    }
    auto* menu = new Menu;
    MenuItem* selected = nullptr;
    const size_t n = std::min(eyeNames.size(), eyeValues.size());
    if (!lists) {
        // The model's table: its fifth entry is face and eyes off.
        for (size_t i = 0; i < n; ++i) {
            auto* item = new MenuItem(eyeNames[i]);
            item->setTag((i == 4 ? 0x20 : 0x10) + eyeValues[i]);
            menu->addItem(item);
            if (i == 4 && faceValue == kFaceOff) selected = item;
        }
        if (faceValue != kFaceOff)
            for (size_t i = 0; i < n && !selected; ++i)
                if (eyeValues[i] == eyeValue) selected = menu->itemAtIndex(int(i));
    } else {
        const int64_t combined = faceValue * 16 + eyeValue;
        if (p->numberOfItems() == int(eyeNames.size()) && p->menu()->itemWithTag(combined) && tagsAre(p, eyeValues)) {
            delete menu;
            selectTitled(p, current);
            p->setEnabled(true);
            return;
        }
        p->menu()->cancelTracking();
        p->removeAllItems();
        for (size_t i = 0; i < n; ++i) {
            auto* item = new MenuItem(eyeNames[i]);
            item->setTag(eyeValues[i]);
            menu->addItem(item);
        }
        selected = menu->itemWithTag(combined);
    }
    menu->setDelegate(delegate);
    p->setMenu(menu);
    p->selectItem(selected);
    p->setEnabled(true);
}

void SettingListViewFocusSetting::setPopupButtonEnable(PopUpButton* p) {
    if (!p) return;
    p->removeAllItems();
    p->setEnabled(false);
}

void SettingListViewFocusSetting::setCurrentItem(kvui::View* sender) {
    if (auto* p = dynamic_cast<PopUpButton*>(sender)) p->selectItem(p->selectedItem());
}

// ---- Menus

void SettingListViewFocusSetting::menuWillOpen(Menu* menu) {
    C* c = controller();
    if (!c) return;
    std::weak_ptr<void> life = lifetimeToken();
    const bool lists = capLists();
    if (menu == pop_[kFocusMode]->menu()) {
        const bool hasItems = pop_[kFocusMode]->numberOfItems() > 0;
        background([this, life, lists, hasItems](C* c, Flags&) {
            if (lists && c->UpdateDeviceCapInfo("FocusMode") == kBusy && hasItems) return;
            Names names = c->GetFocusModeNames();
            std::vector<long> values = c->GetFocusModeValues();
            kvp::mainQueue().async([this, life, names, values] {
                if (!life.expired()) refillFocusModeOpen(names, values);
            });
        });
        return;
    }
    if (!lists) return;
    struct Desc {
        int index;
        const char* name;
    };
    for (const Desc& d : {Desc{kAfMode, "AFMode"}, Desc{kPoints, "NumberFocusPoint"}, Desc{kLimiter, "FocusLimiterMode"}}) {
        PopUpButton* p = pop_[size_t(d.index)];
        if (menu != p->menu()) continue;
        const bool hasItems = p->numberOfItems() > 0;
        background([this, life, d, hasItems](C* c, Flags&) {
            if (c->UpdateDeviceCapInfo(d.name) == kBusy && hasItems) return;
            Names names;
            std::vector<long> values;
            std::string current;
            int64_t currentValue = -1;
            if (d.index == kAfMode) {
                names = c->GetAFModeNames(), values = c->GetAFModeValues(), current = c->GetAFModeString();
                currentValue = c->GetAFMode();
            } else if (d.index == kPoints) {
                names = c->GetNumberFocusPointNames(), values = c->GetNumberFocusPointValues();
                current = c->GetNumberFocusPointString(), currentValue = c->GetNumberFocusPoint();
            } else {
                names = c->GetFocusLimiterModeNames(), values = c->GetFocusLimiterModeValues();
                current = c->GetFocusLimiterModeString(), currentValue = c->GetFocusLimiterMode();
            }
            kvp::mainQueue().async([this, life, d, names, values, current, currentValue] {
                if (life.expired()) return;
                PopUpButton* p = pop_[size_t(d.index)];
                if (!names.empty()) {
                    UIUtility::setCameraValueInfosToPopUpButtonOfDescriptor(p, names, wide(values), current, currentValue,
                                                                            this);
                } else {
                    p->removeAllItems();
                    auto* only = new MenuItem(current);
                    only->setTag(currentValue);
                    p->menu()->addItem(only);
                    p->selectItemAtIndex(0);
                    p->menu()->setDelegate(this);
                }
            });
        });
        return;
    }
    if (menu == pop_[kFaceEye]->menu()) {
        const bool hasItems = pop_[kFaceEye]->numberOfItems() > 0;
        background([this, life, hasItems](C* c, Flags&) {
            if (c->MakeFaceDetectionList() == kBusy && hasItems) return;
            kvp::mainQueue().async([this, life] {
                C* now = controller();
                if (life.expired() || !now) return;
                setCameraInfosToFaceEyeDetectionSetting(
                    pop_[kFaceEye], now->GetFaceDetectionSettingNames(), now->GetFaceEyeDetectionSettingNames(),
                    wide(now->GetFaceDetectionSettingValues()), wide(now->GetFaceEyeDetectionSettingValues()),
                    now->GetFaceEyeDetectionSettingString(), now->GetFaceDetectionSetting(),
                    now->GetFaceEyeDetectionSetting(), this);
            });
        });
    }
}

void SettingListViewFocusSetting::refillFocusModeOpen(Names names, std::vector<long> values) {
    C* c = controller();
    if (!c) return;
    PopUpButton* p = pop_[kFocusMode];
    const int64_t remembered = p->selectedItem() ? p->selectedItem()->tag() : kAFC;
    const int64_t current = c->GetFocusMode();
    p->removeAllItems();
    if (names.empty()) {
        // With AF-C the open menu stays empty: it is never offered here.
        if (current != kAFC) {
            auto* only = new MenuItem(c->GetFocusModeString());
            only->setTag(current);
            p->menu()->addItem(only);
            p->selectItemAtIndex(0);
        }
        return;
    }
    for (size_t i = 0; i < std::min(names.size(), values.size()); ++i) {
        if (values[i] == kAFC) continue;
        auto* item = new MenuItem(names[i]);
        item->setTag(values[i]);
        p->menu()->addItem(item);
    }
    p->selectItem(remembered == kAFC ? nullptr : p->menu()->itemWithTag(remembered));
}

void SettingListViewFocusSetting::menuDidClose(Menu* menu) {
    if (menu != pop_[kFocusMode]->menu()) return;
    std::weak_ptr<void> life = lifetimeToken();
    background([this, life](C* c, Flags&) {
        Names names = c->GetFocusModeNames();
        std::vector<long> values = c->GetFocusModeValues();
        kvp::mainQueue().async([this, life, names, values] {
            if (!life.expired()) refillFocusModeClosed(names, values);
        });
    });
}

void SettingListViewFocusSetting::refillFocusModeClosed(Names names, std::vector<long> values) {
    PopUpButton* p = pop_[kFocusMode];
    const int64_t remembered = p->selectedItem() ? p->selectedItem()->tag() : kAFC;
    p->removeAllItems();
    for (size_t i = 0; i < std::min(names.size(), values.size()); ++i) {
        auto* item = new MenuItem(names[i]);
        item->setTag(values[i]);
        p->menu()->addItem(item);
    }
    p->selectItem(p->menu()->itemWithTag(remembered));
    p->menu()->setDelegate(this);
}

// ---- Picks

void SettingListViewFocusSetting::didChangeFocusModeValue(PopUpButton* sender) {
    flags_->updating = true;
    setCurrentItem(sender);
    MenuItem* item = sender->selectedItem();
    if (!item || !controller()) {
        flags_->updating = false;
        return;
    }
    const long tag = long(item->tag());
    background([tag](C* c, Flags& fl) {
        CKVCamera* cam = c->GetCamera();
        const bool busy = cam && cam->IsReleaseStatusBusy(false);
        c->SetFocusMode(tag);
        if (busy && cam) {
            KVCAMERA_CONDITION condition;
            cam->GetCameraCondition(condition, false, false);
            cam->NotifyEvent(int64_t(KVT_EVENTTYPE_CONTROL_ENABLE));
        }
        fl.updating = false;
    });
}

void SettingListViewFocusSetting::didChangeAfModeValue(PopUpButton* sender) {
    flags_->updating = true;
    setCurrentItem(sender);
    MenuItem* item = sender->selectedItem();
    if (!item || !controller()) {
        flags_->updating = false;
        return;
    }
    const long tag = long(item->tag());
    if (KVTCtrlLiveview::GetInstance()->IsLiveViewActive()) {
        setControlEnable(false);
        flags_->cmd = true;
    }
    background([tag](C* c, Flags& fl) {
        c->SetAFMode(tag);
        fl.updating = false;
        fl.cmd = false;
    });
}

void SettingListViewFocusSetting::didChangeNumberFocusPointValue(PopUpButton* sender) {
    flags_->updating = true;
    setCurrentItem(sender);
    MenuItem* item = sender->selectedItem();
    if (!item || !controller()) {
        flags_->updating = false;
        return;
    }
    const long tag = long(item->tag());
    background([tag](C* c, Flags& fl) {
        fl.updating = false;
        c->SetNumberFocusPoint(tag);
    });
}

void SettingListViewFocusSetting::didChangeFaceEyeDetectionSettingValue(PopUpButton* sender) {
    flags_->updating = true;
    setCurrentItem(sender);
    MenuItem* item = sender->selectedItem();
    if (!item || !controller()) {
        flags_->updating = false;
        return;
    }
    const long face = long((item->tag() >> 4) & 15), eye = long(item->tag() & 15);
    background([face, eye](C* c, Flags& fl) {
        c->SetFaceDetectionSetting(face);
        c->SetFaceEyeDetectionSetting(eye);
        fl.updating = false;
    });
}

void SettingListViewFocusSetting::didChangeFaceDetectionSettingValue(PopUpButton* sender) {
    flags_->updating = true;
    setCurrentItem(sender);
    MenuItem* item = sender->selectedItem();
    if (!item || !controller()) {
        flags_->updating = false;
        return;
    }
    const long tag = long(item->tag());
    background([tag](C* c, Flags& fl) {
        c->SetFaceDetectionSetting(tag);
        fl.updating = false;
    });
}

void SettingListViewFocusSetting::didChangeFocusLimiterModeValue(PopUpButton* sender) {
    flags_->updating = true;
    setCurrentItem(sender);
    MenuItem* item = sender->selectedItem();
    if (!item || !controller()) {
        flags_->updating = false;
        return;
    }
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
    // A write in progress ends by its own time-out, so this wait ends.
    kvp::mainSafeWait(
        [this](kvp::Millis d) {
            if (!flags_->updating) return true;
            if (d.count() > 0) std::this_thread::sleep_for(std::min(d, kvp::Millis(10)));
            return !flags_->updating;
        },
        kvp::kWaitForever, kvp::Millis(10));
    flags_->area = true;
    chkFocusArea_->setEnabled(false);
    std::weak_ptr<void> life = lifetimeToken();
    auto areaMoveState = [] {
        if (kvui::ApplicationDelegate* d = kvui::Application::shared().delegate()) d->updateViewMenuAreaMoveState();
    };
    if (sender->state() != 1) {
        background([this, life, areaMoveState](C* c, Flags& fl) {
            c->HideFocusArea();
            fl.area = false;
            kvp::mainQueue().async([this, life, areaMoveState] {
                if (life.expired()) return;
                areaMoveState();
                C* now = controller();
                CKVCamera* cam = camera();
                enable(kFocusMode, cam && cam->GetAppCameraPriorityMode(0) == 2);
                enable(kAfMode, !(now && now->GetFocusMode() == kManualFocus));
                for (int i : {kPoints, kFaceEye, kFace, kLimiter}) enable(i, true);
                updateCameraSettings();
            });
        });
        return;
    }
    // Whether there is a size to set is the camera's answer: asked in the background.
    const bool lists = capLists();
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

void SettingListViewFocusSetting::setFocusSizeSliderValue() {
    std::weak_ptr<void> life = lifetimeToken();
    background([this, life](C* c, Flags&) {
        const long a = c->GetAFMode(), s = c->GetFocusAreaSize();
        long n = 0, position = 1;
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
            sldFocusSize_->setMaxValue(double(std::max<long>(n, 1)));
            sldFocusSize_->setDoubleValue(double(position));
        });
    });
}

void SettingListViewFocusSetting::didChangeFocusSizeSlider(kvui::Slider* sender) {
    const long i = sender ? long(sender->intValue()) : 0;
    background([i](C* c, Flags&) {
        const long a = c->GetAFMode();
        if (a == -1) return;
        if (i < 1 || i > c->GetFocusSizeCount(a)) return;
        const long size = c->GetFocusSizeByIndex(a, i);
        if (size == -1) return;
        c->SetFocusArea(size);
    });
}

void SettingListViewFocusSetting::removeFromSuperview() {
    for (PopUpButton* p : pop_) p->menu()->cancelTracking();
}
