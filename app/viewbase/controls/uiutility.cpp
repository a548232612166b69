/*
 * Rebuilds or reuses pop-up menus from parallel lists of names and values, and switches controls
 * and labels on and off. The value variants all go through fillValues, where Fill selects how they
 * differ; setCameraInfosToPopUpButton has its own simpler path. An unchanged list keeps its items
 * and gets a new selection, while a changed one is replaced. A pop-up left without choices is
 * disabled, and setEnableWithUITarget refuses to enable one that has no items.
 */
#include "controls/uiutility.h"

#include <QPalette>
#include <QStringDecoder>
#include <QWidget>
#include <algorithm>

using kvui::Menu;
using kvui::MenuItem;
using kvui::PopUpButton;

namespace {

// Delegate and InPlace skip empty titles and set the menu delegate, InPlace also keeps the menu
// object, and Cell gives the items an action.
enum class Fill { Base, Delegate, InPlace, Cell };

// A title that does not decode is empty, never a replacement character.
std::string titleOf(const std::string& s) {
    // Stateless makes a sequence cut off at the end count as an error too, instead of being held
    // for a next call.
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = d(QByteArrayView(s.data(), qsizetype(s.size())));
    return d.hasError() ? std::string() : s;
}

// Compares the number of items and the tags by position, not the titles, and needs an item tagged
// with the current value.
bool reusable(const PopUpButton* p, const UIUtility::Names& names, const UIUtility::Values& values,
              int64_t currentValue) {
    if (p->numberOfItems() != int(names.size()) || !p->menu()->itemWithTag(currentValue)) return false;
    for (size_t i = 0; i < values.size(); ++i) {
        MenuItem* item = p->itemAtIndex(int(i));
        if (!item || item->tag() != values[i]) return false;
    }
    return true;
}

void fillValues(PopUpButton* p, const UIUtility::Names& names, const UIUtility::Values& values,
                const std::string& current, int64_t currentValue, Fill how, kvui::MenuDelegate* delegate,
                const std::function<void(MenuItem*)>& action) {
    if (reusable(p, names, values, currentValue)) {
        // An open menu stays open.
        if (!current.empty()) {
            std::string want = titleOf(current);
            MenuItem* hit = nullptr;
            if (!want.empty())
                for (MenuItem* i : p->menu()->itemArray())
                    if (i->title() == want) { hit = i; break; }
            p->selectItem(hit);
        }
        p->setEnabled(true);
        return;
    }
    // An in-place refill may run while its menu is open, so tracking is left running there.
    if (how != Fill::InPlace) p->menu()->cancelTracking();
    p->removeAllItems();
    bool withDelegate = how == Fill::Delegate || how == Fill::InPlace;
    // Without names, the current text is shown as a single item in a disabled pop-up. Without a
    // current text the pop-up stays empty and disabled, even if names were given.
    if (names.empty() || current.empty()) {
        if (!current.empty()) {
            auto* only = new MenuItem(titleOf(current));
            only->setTag(0);
            p->menu()->addItem(only);
            p->selectItemAtIndex(0);
        }
        if (withDelegate) p->menu()->setDelegate(delegate);
        p->setEnabled(false);
        return;
    }
    // Lists of unequal length are cut to the shorter one.
    size_t n = std::min(names.size(), values.size());
    Menu* menu = how == Fill::InPlace ? p->menu() : new Menu;
    for (size_t i = 0; i < n; ++i) {
        std::string title = titleOf(names[i]);
        if (withDelegate && title.empty()) continue;
        auto* item = new MenuItem(std::move(title));
        item->setTag(values[i]);
        if (how == Fill::Cell) {
            item->setEnabled(true);
            item->setAction(action);
        }
        menu->addItem(item);
    }
    if (withDelegate) menu->setDelegate(delegate);
    if (how != Fill::InPlace) p->setMenu(menu);
    // Unmatched, the first item stays selected, as a new menu has it.
    p->selectItemAtIndex(0);
    // Skipped names shift the positions: values 10, 20, 30 with an empty second name put 30 at
    // index 1, not 2, so the selection must go by tag. The other modes skip nothing, so an index
    // in values is also an index in the menu.
    if (withDelegate) {
        p->selectItemWithTag(currentValue);
    } else {
        auto at = std::find(values.begin(), values.begin() + ptrdiff_t(n), currentValue);
        if (at != values.begin() + ptrdiff_t(n)) p->selectItemAtIndex(int(at - values.begin()));
    }
    p->setEnabled(true);
}

}  // namespace

void UIUtility::setCameraInfosToPopUpButton(PopUpButton* p, Names names, Values values, std::string current) {
    if (!p) return;
    p->menu()->cancelTracking();
    p->removeAllItems();
    if (names.empty()) {
        p->setEnabled(false);
        return;
    }
    // The new menu is filled before the pop-up receives it, and the selection has to wait until
    // the pop-up has its items.
    auto* menu = new Menu;
    for (size_t i = 0; i < std::min(names.size(), values.size()); ++i) {
        auto* item = new MenuItem(titleOf(names[i]));
        item->setTag(values[i]);
        menu->addItem(item);
    }
    p->setMenu(menu);
    // A current text that does not decode matches nothing.
    if (titleOf(current) == current)
        for (MenuItem* i : menu->itemArray())
            if (i->title() == current) {
                p->selectItem(i);
                break;
            }
    p->setEnabled(true);
}

void UIUtility::setCameraValueInfosToPopUpButton(PopUpButton* p, Names names, Values values, std::string current,
                                                 int64_t currentValue) {
    if (p) fillValues(p, names, values, current, currentValue, Fill::Base, nullptr, {});
}

void UIUtility::setCameraValueInfosToPopUpButton(PopUpButton* p, Names names, Values values, std::string current,
                                                 int64_t currentValue, kvui::MenuDelegate* setDelegate) {
    if (p) fillValues(p, names, values, current, currentValue, Fill::Delegate, setDelegate, {});
}

void UIUtility::setCameraValueInfosToPopUpButtonOfDescriptor(PopUpButton* p, Names names, Values values,
                                                             std::string current, int64_t currentValue,
                                                             kvui::MenuDelegate* setDelegate) {
    if (p) fillValues(p, names, values, current, currentValue, Fill::InPlace, setDelegate, {});
}

void UIUtility::setCameraValueInfosToPopUpButtonCell(PopUpButton* p, Names names, Values values, std::string current,
                                                     int64_t currentValue, std::function<void(MenuItem*)> action) {
    if (p) fillValues(p, names, values, current, currentValue, Fill::Cell, nullptr, action);
}

// Pop-ups are tested first because of their extra condition. Views of other types, and null, are
// left alone.
void UIUtility::setEnableWithUITarget(bool enable, kvui::View* target) {
    if (auto* p = dynamic_cast<PopUpButton*>(target)) {
        p->setEnabled(enable && p->numberOfItems() > 0);
    } else if (dynamic_cast<kvui::Button*>(target) || dynamic_cast<kvui::Slider*>(target)) {
        // The kit mirrors the change onto the control's menu item.
        static_cast<kvui::Control*>(target)->setEnabled(enable);
    }
}

// A control without a cell is left unchanged.
void UIUtility::setEnableWithUITargetCell(bool enable, kvui::Control* target) {
    if (target && target->cell()) setEnableWithUITarget(enable, target);
}

void UIUtility::setLabelControlEnable(kvui::TextField* label, bool enabled) {
    if (!label) return;
    // The control text colours of the label's own look: a label given a look of its own (the
    // dark one of the settings list) greys as that look does, any other as the application's.
    const QWidget* w = label->nativeWidget();
    if (!w) {
        label->setTextColor(enabled ? kvui::controlTextColor() : kvui::disabledControlTextColor());
        return;
    }
    // The argument picks the palette group, so the label's widget need not be disabled itself to
    // look grey.
    const QColor c = w->palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    label->setTextColor({uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())});
}
