/*
 * Shows six shooting settings as labelled pop-ups and drives five of them through one table of
 * controller member pointers; the sixth stays empty and disabled. Controller events enter through
 * update(), which queues the work on the main queue. A refresh fills the menus with what the
 * controller holds, while opening a menu first asks for a new property description. A choice goes
 * the other way: didChange takes the value from the selected item and hands the write to a work
 * group. Enabling is decided separately for each setting, from the camera's support for it.
 */
#include "kvpanes/SettingListValueShootingSettings.h"

#include <algorithm>
#include <vector>

#include "controls/uiutility.h"
#include "kvpanes/SettingPaneLook.h"
#include "kvpanes/SettingPaneState.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"
#include "qsdk/QSDK.h"

using kvui::MenuItem;
using kvui::PopUpButton;
using kvui::Rect;
using C = KVTCtrlShootingSettings;

// A row's position is its index in labels_, popUps_ and didChange, and kDrive and kShutterType
// name such positions, so rows and constants have to move together. A null property marks a row
// without controller functions; loops that call through the pointers skip it first.
const std::array<SettingListValueShootingSettings::PopUp, 6> SettingListValueShootingSettings::kPopUps = {{
    {"DriveMode", "Setting_Detail_ShootingSetting_DriveMode", &C::GetDriveMode, &C::GetDriveModeString,
     &C::GetDriveModeNames, &C::GetDriveModeValues, &C::SetDriveMode, &CKVCamera::IsSupportDriveMode},
    {"SportsFinderMode", "Setting_Detail_ShootingSetting_SportsFinder", &C::GetSportsFinderMode,
     &C::GetSportsFinderModeString, &C::GetSportsFinderModeNames, &C::GetSportsFinderModeValues,
     &C::SetSportsFinderMode, &CKVCamera::IsSupportSportsFinderMode},
    {"MeteringMode", "Setting_Detail_ShootingSetting_MeteringMode", &C::GetMeteringMode, &C::GetMeteringModeString,
     &C::GetMeteringModeNames, &C::GetMeteringModeValues, &C::SetMeteringMode, nullptr},
    {nullptr, "Setting_Detail_ShootingSetting_ShutterType", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"ISMode", "Setting_Detail_ShootingSetting_IsMode", &C::GetISMode, &C::GetISModeString, &C::GetISModeNames,
     &C::GetISModeValues, &C::SetISMode, nullptr},
    {"CropMode", "Setting_Detail_ShootingSetting_CropMode", &C::GetCropMode, &C::GetCropModeString,
     &C::GetCropModeNames, &C::GetCropModeValues, &C::SetCropMode, &CKVCamera::IsSupportCropMode},
}};

namespace {
// The controller lists its values as long, whose width depends on the platform, while the menu
// helpers take int64_t. The copy keeps the order, so value k still belongs to name k.
std::vector<int64_t> wide(const std::vector<long>& values) { return {values.begin(), values.end()}; }
}  // namespace

SettingListValueShootingSettings::SettingListValueShootingSettings(const Rect& frame) : NSTableBaseCellView(frame) {
    for (size_t i = 0; i < kPopUps.size(); ++i) {
        labels_[i] = settingpane::makePaneLabel({}, kPopUps[i].labelKey);
        popUps_[i] = new PopUpButton({});
        settingpane::setDarkAppearance(popUps_[i]);
        // The shutter row gets no action, so didChange is not called for the row whose setter is
        // null.
        if (kPopUps[i].property) popUps_[i]->setAction([this, i](kvui::Control*) { didChange(int(i)); });
        addSubview(labels_[i]);
        addSubview(popUps_[i]);
    }
    // Nothing fills the shutter type: its label has the look of a control that is off.
    UIUtility::setLabelControlEnable(labels_[kShutterType], false);
    popUps_[kShutterType]->setEnabled(false);
    frameDidChange();
    awakeFromNib();
}

SettingListValueShootingSettings::~SettingListValueShootingSettings() {
    setKvtController(nullptr);
    // A menu that still names this pane as its delegate loses it here, so it cannot call into a
    // destroyed pane. Another delegate is left in place.
    for (PopUpButton* p : popUps_)
        if (p->menu()->delegate() == this) p->menu()->setDelegate(nullptr);
}

void SettingListValueShootingSettings::awakeFromNib() {
    setWantsLayer(true);
    for (size_t i = 0; i < kPopUps.size(); ++i) labels_[i]->setStringValue(kvp::localizedString(kPopUps[i].labelKey));
}

// Two columns of three, each a label over its pop-up.
void SettingListValueShootingSettings::frameDidChange() {
    const double margin = 10, gap = 10, width = bounds().size.width;
    // A width of 300 gives columns of (300 - 20 - 10) / 2 = 135, the second starting at 155. Below
    // a width of 30 the result would be negative and is held at 0.
    const double column = std::max(0.0, (width - 2 * margin - gap) / 2);
    for (size_t i = 0; i < kPopUps.size(); ++i) {
        // The remainder picks the column and the integer quotient the row: index 3 goes right,
        // with its label at y = 3 + 36 = 39 and its pop-up at 54.
        const double x = margin + double(i % 2) * (column + gap), y = 3 + double(i / 2) * 36;
        labels_[i]->setFrame({x, y, column, 15});
        popUps_[i]->setFrame({x, y + 15, column, 20});
    }
}

void SettingListValueShootingSettings::initializeProperty(KVTBase* controller) {
    bindController<C>(controller);
    updateCameraSettings();
}

void SettingListValueShootingSettings::update(int64_t code) {
    switch (code) {
    case 2:
    case KVT_EVENTTYPE_UPDATE:
        kvui::mainAsync(this, [this] { updateCameraSettings(); });
        break;
    case KVT_EVENTTYPE_BUFFER_CAPACITY: {
        C* c = controller();
        CKVCamera* camera = c ? c->GetCamera() : nullptr;
        // The support test runs on the calling thread, before anything is queued. The queued call
        // asks for the controller again, as it may have changed by then.
        if (camera && camera->IsSupportPriorityMode()) kvui::mainAsync(this, [this] { updateBufferCapacity(); });
        break;
    }
    case int64_t(KVT_EVENTTYPE_CONTROL_DISABLE):
        kvui::mainAsync(this, [this] { setControlEnable(false); });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_ENABLE):
        kvui::mainAsync(this, [this] { setControlEnable(true); });
        break;
    default:
        break;
    }
}

// With no controller bound, the menus and their enabled state stay as they were.
void SettingListValueShootingSettings::updateCameraSettings() {
    C* c = controller();
    if (!c) return;
    for (size_t i = 0; i < kPopUps.size(); ++i) {
        const PopUp& p = kPopUps[i];
        if (!p.property) continue;
        UIUtility::setCameraValueInfosToPopUpButton(popUps_[i], (c->*p.names)(), wide((c->*p.values)()), (c->*p.text)(),
                                                    (c->*p.get)(), this);
    }
    popUps_[kShutterType]->removeAllItems();
    popUps_[kShutterType]->setEnabled(false);
    setControlEnable(!settingpane::isReleasing(c->GetCamera()) && !c->IsDisabled());
}

// The opening menu is matched by its pointer, so one that belongs to none of the rows passes
// through the loop untouched. Cameras without a capability list keep what the last refresh put in.
void SettingListValueShootingSettings::menuWillOpen(kvui::Menu* menu) {
    C* c = controller();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    if (!camera || !camera->IsSupportCameraCapList()) return;
    for (size_t i = 0; i < kPopUps.size(); ++i) {
        const PopUp& p = kPopUps[i];
        PopUpButton* popup = popUps_[i];
        if (!p.property || popup->menu() != menu) continue;
        // One read of the camera while the menu opens, bounded by the transport's time-out.
        if (c->UpdateDevicePropDesc(p.property) == QSDK_ERR_BUSY_RETRY && popup->numberOfItems() > 0) return;
        // A busy answer with an empty menu also gets here, so the menu is filled from the lists
        // the controller already has.
        const std::vector<std::string> names = (c->*p.names)();
        const std::vector<long> values = (c->*p.values)();
        const std::string current = (c->*p.text)();
        const int64_t currentValue = (c->*p.get)();
        if (!names.empty()) {
            UIUtility::setCameraValueInfosToPopUpButtonOfDescriptor(popup, names, wide(values), current, currentValue, this);
        } else {
            // With no choices to offer, the menu shows the current text alone. Its tag carries the
            // current value, because didChange reads the tag and not the text.
            popup->removeAllItems();
            popup->menu()->addItem(new MenuItem(current));
            popup->selectItemAtIndex(0);
            if (MenuItem* selected = popup->selectedItem()) selected->setTag(currentValue);
            menu->setDelegate(this);
        }
        if (i == kDrive) hideDriveModeValue(values, currentValue);
        return;
    }
}

void SettingListValueShootingSettings::hideDriveModeValue(const std::vector<long>& values, int64_t current) {
    PopUpButton* popup = popUps_[kDrive];
    for (long v : values) {
        if (v != kHiddenDriveMode) continue;
        // The selection is noted before the removal and dropped if it is the item being removed,
        // so that the later selectItem is not given an item the menu no longer has.
        MenuItem* selected = popup->selectedItem();
        if (MenuItem* hidden = popup->menu()->itemWithTag(kHiddenDriveMode)) {
            if (hidden == selected) selected = nullptr;
            popup->menu()->removeItem(hidden);
        }
        // The selection stays on its item; none while the camera's value is the hidden one.
        popup->selectItem(current == kHiddenDriveMode ? nullptr : selected);
    }
}

void SettingListValueShootingSettings::setCurrentItem(kvui::View* sender) {
    if (auto* p = dynamic_cast<PopUpButton*>(sender)) p->selectItem(p->selectedItem());
}

void SettingListValueShootingSettings::didChange(int index) {
    PopUpButton* popup = popUps_[size_t(index)];
    setCurrentItem(popup);
    MenuItem* item = popup->selectedItem();
    C* c = controller();
    if (!item || !c) return;
    const long value = long(item->tag());
    // This reference keeps the controller alive until the setter has returned. The work captures
    // no pane, only the controller, the row and the value, so the pane may go away meanwhile.
    c->AddRef();
    workGroup().async(kvp::globalQueue(), [c, index, value] {
        (c->*kPopUps[size_t(index)].set)(value);
        c->Release();
    });
}

void SettingListValueShootingSettings::setControlEnable(bool enable) {
    C* c = controller();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    // The camera's answers first: a read may turn the main loop, where the list can take the
    // pane away, and where a later enabling may run whole; that one has the last word.
    const std::weak_ptr<void> life = lifetimeToken();
    // If call 4 wants the controls on and call 5 turns them off during its reads, call 4 finds 5
    // here afterwards and leaves the views alone.
    const uint64_t turn = ++enableTurn_;
    std::vector<bool> supported(kPopUps.size(), false);
    for (size_t i = 0; i < kPopUps.size(); ++i) {
        const PopUp& p = kPopUps[i];
        // A setting without a support function counts as supported even with no camera; one with a
        // function needs a camera that says yes.
        if (p.property) supported[i] = !p.support || (camera && (camera->*p.support)());
    }
    // The token is tested first: once it has expired, enableTurn_ belongs to a destroyed pane and
    // must not be read.
    if (life.expired() || turn != enableTurn_) return;
    for (size_t i = 0; i < kPopUps.size(); ++i) {
        if (!kPopUps[i].property) continue;
        UIUtility::setEnableWithUITarget(enable && supported[i], popUps_[i]);
        // The label follows what the pop-up reports after the call, not the value asked for, so
        // the two match.
        UIUtility::setLabelControlEnable(labels_[i], popUps_[i]->isEnabled());
    }
}

void SettingListValueShootingSettings::updateBufferCapacity() {
    C* c = controller();
    if (!c) return;
    // An empty answer means no change; true and false are both passed on.
    if (std::optional<bool> on = settingpane::bufferEnabling(c->GetCamera(), c->IsDisabled())) setControlEnable(*on);
}

void SettingListValueShootingSettings::removeFromSuperview() {
    for (size_t i = 0; i < kPopUps.size(); ++i)
        if (kPopUps[i].property) popUps_[i]->menu()->cancelTracking();
}
