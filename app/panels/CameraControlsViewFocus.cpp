// The camera controls panel: the focus-mode pop-up and the three focus presets.
#include <QWidget>

#include "CameraControlsViewParts.h"

using namespace cameracontrols;

// Visibility alone changes here; enabling is set elsewhere, so a preset shown again keeps the
// enabled state it last got.
void CameraControlsView::showPresets(bool shown) {
    for (int n = 0; n < 3; ++n) {
        btnFS_[n]->setHidden(!shown);
        popBtnFS_[n]->setHidden(!shown);
    }
}

void CameraControlsView::didChangeFocusModeValue(kvui::View* sender) {
    setCurrentItem(sender);
    const kvui::MenuItem* item = popBtnFocusMode_->selectedItem();
    if (!item) return;
    const long value = long(item->tag());
    // Before the camera confirms: the presets belong to manual focus only.
    showPresets(value == kFocusManual);
    // The number is copied out of the item on the main thread, because the menu may be rebuilt
    // before the worker runs. The serial queue puts this write ahead of a showValues read queued
    // after it.
    background(*writes_, [value](KVTCtrlCamera* c) { c->SetFocusMode(value); });
}

void CameraControlsView::updateMenuForFocusModeNamesValuesCurVal(kvui::PopUpButton* popup,
                                                                 const std::vector<std::string>& names,
                                                                 const std::vector<long>& values, long current) {
    if (!popup) return;
    popup->removeAllItems();
    if (names.empty()) return;
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        // AF-C is shown, never offered.
        if (names[i].empty() || values[i] == QSDK_FOCUS_AFC) continue;
        auto* item = new kvui::MenuItem(names[i]);
        item->setTag(values[i]);
        popup->menu()->addItem(item);
    }
    // An AF-C current value has no item after the loop, so the selection is cleared instead of
    // searched for. closeFocusModeMenu reads an empty selection back as AF-C.
    popup->selectItem(current == QSDK_FOCUS_AFC ? nullptr : popup->menu()->itemWithTag(current));
    popup->synchronizeTitleAndSelectedItem();
}

// Closed, the pop-up shows every mode again, AF-C included, so a camera in AF-C shows it.
void CameraControlsView::closeFocusModeMenu() {
    background(*writes_, [main = mainHandle(), this](KVTCtrlCamera* c) {
        std::vector<std::string> names = c->GetFocusModeNames();
        std::vector<long> values = c->GetFocusModeValues();
        main.async([this, names = std::move(names), values = std::move(values)] {
            const kvui::MenuItem* item = popBtnFocusMode_->selectedItem();
            const long current = item ? long(item->tag()) : QSDK_FOCUS_AFC;
            std::vector<std::string> titles;
            for (const std::string& n : names) {
                std::string t = n.empty() ? n : panelcommon::text(n);
                // A nameless mode still adds an empty title, keeping titles and values in step;
                // updateMenuNamesValuesCurVal then drops the pair. Skipping it here would give the
                // following titles the wrong values.
                titles.push_back(t.empty() ? n : t);
            }
            updateMenuNamesValuesCurVal(popBtnFocusMode_, titles, values, current);
            popBtnFocusMode_->synchronizeTitleAndSelectedItem();
            popBtnFocusMode_->menu()->setDelegate(this);
        });
    });
}

void CameraControlsView::disPushBtnFS(kvui::View* sender) {
    auto* c = dynamic_cast<kvui::Control*>(sender);
    const int32_t slot = c ? int32_t(c->tag()) : 0;
    // Runs outside writes_, so a focus move neither waits for queued setting writes nor holds them
    // up.
    background(kvp::globalQueue(kvp::QueuePriority::Default),
               [slot](KVTCtrlCamera* c) { c->MoveToFocusPosPreset(slot); });
}

void CameraControlsView::didPushPopUpBtnFS(kvui::View* sender) {
    auto* button = dynamic_cast<kvui::Control*>(sender);
    if (!button) return;
    const int64_t slot = button->tag();
    // Held by the panel because popup returns while the menu is still open; a local menu would be
    // destroyed at the end of this call.
    presetMenu_ = std::make_unique<kvui::Menu>();
    presetMenu_->setDelegate(this);
    kvui::MenuItem* item = presetMenu_->addItemWithTitleActionKeyEquivalent(
        panelcommon::text("CAMERA_CONTROL_FOCUS_POS_PRESET"), [this](kvui::MenuItem* i) { didPresetPS(i); }, "");
    item->setTag(slot);
    // Opened below the button without a loop of its own: the click returns at once.
    kvui::Window* w = sender->window();
    QWidget* host = w ? w->hostWidget() : nullptr;
    if (!host) return;
    const Rect r = sender->convertRectToView(sender->bounds(), nullptr);
    // The view measures y upwards and Qt downwards, so the button's lower edge is subtracted from
    // the host's height: a height of 600 and a minY of 40 give y = 560.
    const QPoint at = host->mapToGlobal(QPoint(int(r.minX()), host->height() - int(r.minY())));
    presetMenu_->popup(at.x(), at.y());
}

void CameraControlsView::didPresetPS(kvui::MenuItem* item) {
    if (!item) return;
    const int32_t slot = int32_t(item->tag());
    background(kvp::globalQueue(kvp::QueuePriority::Default), [main = mainHandle(), this, slot](KVTCtrlCamera* c) {
        const bool stored = c->SetFocusPosPreset(slot);
        main.async([this, slot, stored] {
            // Slots count from 1 and the array from 0, so slot 3 sets btnFS_[2]; a tag outside 1
            // to 3 must not index it.
            if (slot >= 1 && slot <= 3) UIUtility::setEnableWithUITarget(stored, btnFS_[slot - 1]);
        });
    });
}
