// The focus setting pane's two fillers and its menus read afresh as they open.
#include <algorithm>

#include "controls/uiutility.h"
#include "kvcamera/KVCamera.h"
#include "kvpanes/SettingListViewFocusSetting.h"
#include "kvplatform/dispatch.h"

using kvui::Menu;
using kvui::MenuItem;
using kvui::PopUpButton;
using C = KVTCtrlFocusSetting;

namespace {

// The unnamed namespace keeps this local, so it does not clash with the helper of the same name in
// the pane's other source.
std::vector<int64_t> wide(const std::vector<long>& v) { return {v.begin(), v.end()}; }

// Compares by position, so the same tags in another order do not match. Items beyond the end of
// values are not looked at, which is why callers compare the item count first. With values 1, 2, 3
// and only two items, the missing third makes it false.
bool tagsAre(const PopUpButton* p, const std::vector<int64_t>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        MenuItem* item = p->itemAtIndex(int(i));
        if (!item || item->tag() != values[i]) return false;
    }
    return true;
}

// An empty or unknown title leaves the selection as it was.
void selectTitled(PopUpButton* p, const std::string& title) {
    if (title.empty()) return;
    if (MenuItem* hit = p->menu()->itemWithTitle(title)) p->selectItem(hit);
}

}  // namespace

// ---- Fillers

void SettingListViewFocusSetting::setCameraValueInfosToPopUpButtonForAFMode(PopUpButton* p, Names names, Values values,
                                                                            std::string current, int64_t currentValue) {
    if (!p) return;
    // The focus mode of the last reading.
    const bool notManual = focusMode_ != kManualFocus;
    // A menu with the same count, the same tags in order and the current value among them is kept,
    // so a refresh that changes nothing does not close a menu the user has open. The names
    // themselves are not compared.
    if (p->numberOfItems() == int(names.size()) && p->menu()->itemWithTag(currentValue) && tagsAre(p, values)) {
        selectTitled(p, current);
        p->setEnabled(notManual);
        return;
    }
    // An open menu is closed before its items are taken away.
    p->menu()->cancelTracking();
    p->removeAllItems();
    // Without a list the current text is shown alone and the pop-up disabled, so the user sees the
    // setting but cannot pick. If the text is empty too, the pop-up stays empty.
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
    // Uneven lists are cut to the shorter one: 5 names with 4 values give 4 items, so no item goes
    // without a tag.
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

// Fills one pop-up that stands for two settings, packing both values into each tag as face * 16 +
// eye, the form didChangeFaceEyeDetectionSettingValue takes apart. capLists_ decides whether the
// tags are built here from a fixed table or come ready from the camera's values.
void SettingListViewFocusSetting::setCameraInfosToFaceEyeDetectionSetting(PopUpButton* p, Names faceNames, Names eyeNames,
                                                                          Values faceValues, Values eyeValues,
                                                                          std::string current, int64_t faceValue,
                                                                          int64_t eyeValue, kvui::MenuDelegate* delegate) {
    if (!p) return;
    (void)faceValues;
    const bool lists = capLists_;
    // Without capability lists the menu is rebuilt on each call, so it is emptied at once. With
    // them it stays until the comparison below shows that it has changed.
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
            // Packed like the other tags, so picking this single item writes back the face and eye
            // values it was made from.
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
            // With an eye value of 1 the second entry gets 0x11, read back as face 1 and eye 1.
            // With an eye value of 0 the fifth gets 0x20, read back as face 2 and eye 0.
            item->setTag((i == 4 ? 0x20 : 0x10) + eyeValues[i]);
            menu->addItem(item);
            // Face off is matched by position, not by eye value, because an earlier entry could
            // carry the same eye value.
            if (i == 4 && faceValue == kFaceOff) selected = item;
        }
        // The first entry with the current eye value wins; with no match nothing is selected.
        if (faceValue != kFaceOff)
            for (size_t i = 0; i < n && !selected; ++i)
                if (eyeValues[i] == eyeValue) selected = menu->itemAtIndex(int(i));
    } else {
        const int64_t combined = faceValue * 16 + eyeValue;
        // Here eyeValues already hold packed tags, so the current setting is looked up in packed
        // form: face 1 and eye 2 give 18. If the menu is unchanged it is kept, and the new one,
        // not yet handed to the pop-up, has to be deleted.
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
    // The new menu replaces the old one together with its delegate; without this line menuWillOpen
    // would not be called for it.
    menu->setDelegate(delegate);
    p->setMenu(menu);
    p->selectItem(selected);
    p->setEnabled(true);
}

// Takes no state, despite its name: it empties the pop-up and disables it. refresh uses it for the
// focus point pop-up of a Pell-1.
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
    // The menu opens at once with its old items. A worker asks the camera for fresh ones, and a
    // main-thread block puts them in if the pane still exists.
    C* c = controller();
    if (!c) return;
    std::weak_ptr<void> life = lifetimeToken();
    const bool lists = capLists_;
    if (menu == pop_[kFocusMode]->menu()) {
        // Read here because the worker must not touch the pop-up.
        const bool hasItems = pop_[kFocusMode]->numberOfItems() > 0;
        background([this, life, lists, hasItems](C* c, Flags&) {
            // A busy camera leaves existing items in place, but an empty menu is still filled from
            // what the controller holds. Without capability lists the update is skipped and the
            // names are read directly.
            if (lists && c->UpdateDeviceCapInfo("FocusMode") == kBusy && hasItems) return;
            Names names = c->GetFocusModeNames();
            std::vector<long> values = c->GetFocusModeValues();
            const int64_t current = c->GetFocusMode();
            const std::string text = c->GetFocusModeString();
            kvp::mainQueue().async([this, life, names, values, current, text] {
                if (!life.expired()) refillFocusModeOpen(names, values, current, text);
            });
        });
        return;
    }
    // Only the focus mode menu is reread without capability lists; the menus below need them.
    if (!lists) return;
    struct Desc {
        int index;
        const char* name;
    };
    for (const Desc& d : {Desc{kAfMode, "AFMode"}, Desc{kPoints, "NumberFocusPoint"}, Desc{kLimiter, "FocusLimiterMode"}}) {
        PopUpButton* p = pop_[size_t(d.index)];
        if (menu != p->menu()) continue;
        const bool hasItems = p->numberOfItems() > 0;
        // d is copied because the loop's list is gone when the worker runs. Its name points to a
        // string literal, which stays valid.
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
                    // No names came back, so the current value is offered as a single item. The
                    // delegate is set again so that the next opening asks the camera once more.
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
            // Same rule as for the other menus: busy keeps the items that are there, while an
            // empty menu is filled anyway.
            if (c->MakeFaceDetectionList() == kBusy && hasItems) return;
            Reading r = readAll(c);
            kvp::mainQueue().async([this, life, r] {
                if (life.expired()) return;
                setCameraInfosToFaceEyeDetectionSetting(pop_[kFaceEye], r.face.names, r.eye.names, r.face.values,
                                                        r.eye.values, r.eye.text, r.face.value, r.eye.value, this);
            });
        });
    }
}

void SettingListViewFocusSetting::refillFocusModeOpen(Names names, std::vector<long> values, int64_t current,
                                                      std::string currentText) {
    PopUpButton* p = pop_[kFocusMode];
    // Read before the items are removed, as the selection goes with them. No selection counts as
    // AF-C, because this method leaves nothing selected in that case.
    const int64_t remembered = p->selectedItem() ? p->selectedItem()->tag() : kAFC;
    p->removeAllItems();
    if (names.empty()) {
        // With AF-C the open menu stays empty: it is never offered here.
        if (current != kAFC) {
            auto* only = new MenuItem(currentText);
            only->setTag(current);
            p->menu()->addItem(only);
            p->selectItemAtIndex(0);
        }
        return;
    }
    for (size_t i = 0; i < std::min(names.size(), values.size()); ++i) {
        // AF-C is left out while the menu is open; refillFocusModeClosed puts it back.
        if (values[i] == kAFC) continue;
        auto* item = new MenuItem(names[i]);
        item->setTag(values[i]);
        p->menu()->addItem(item);
    }
    // AF-C has no item here, so nothing is selected for it. Any other remembered mode is found
    // again by its tag.
    p->selectItem(remembered == kAFC ? nullptr : p->menu()->itemWithTag(remembered));
}

// Only the focus mode menu differs between open and closed, so only it is refilled on closing. The
// full list lets the closed pop-up show AF-C as the current mode.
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
    // The counterpart of the open refill: if AF-C was current and the user closed the menu without
    // a pick, nothing is selected, kAFC is assumed and its item is selected again below. After a
    // pick, the picked item's tag is kept instead.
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

