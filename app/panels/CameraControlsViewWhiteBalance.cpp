// The camera controls panel's white balance: the pop-up with its colour-temperature list
// (previews while resting, restores on a close without a choice), the shift button and its
// window, and the custom white-balance area button and slider.
//
// Previews, choices and restores all go to the panel's serial write queue: on concurrent
// blocks a restore could overtake a pending preview and leave the preview on the camera.
#include "CameraControlsViewParts.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"

using namespace cameracontrols;

namespace {
constexpr int kShiftWindowLevel = 25;
}  // namespace

CameraControlsView::WBLists CameraControlsView::readWBLists(KVTCtrlCamera* c) {
    WBLists l;
    l.names = c->GetWBModeNames();
    l.values = c->GetWBModeValues();
    l.tempNames = c->GetWBColorTempNames();
    l.tempValues = c->GetWBColorTempValues();
    l.tempText = c->GetWBColorTempString();
    return l;
}

void CameraControlsView::didChangeWBValue(kvui::View* sender) {
    setCurrentItem(sender);
    kvui::MenuItem* item = popBtnWhitebalance_->selectedItem();
    if (!item) return;
    const long tag = long(item->tag());
    // The mode chosen is what a later close restores to; the kit runs the choice before the
    // menu's close, whose restore would otherwise write the old mode after it.
    WBCurrentValue_ = tag;
    WBHoverValue_ = -1;
    background(*writes_, [tag](KVTCtrlCamera* c) { c->SetWBMode(tag); });
}

void CameraControlsView::setCurrentPopupMenuForWB(kvui::PopUpButton* popup, long current, const std::string& title) {
    // An open menu is left as it stands.
    if (isWBHoverShow_) return;
    if (popup->numberOfItems() < 2) {
        popup->removeAllItems();
        popup->addItemWithTitle(title);
        if (kvui::MenuItem* item = popup->lastItem()) item->setTag(current);
        popup->selectItemAtIndex(0);
        return;
    }
    updateMenuForWB(current, title);
}

void CameraControlsView::updateMenuForWB(long current, const std::string& title) {
    if (isWBHoverShow_) return;
    WBHoverValue_ = WBCurrentValue_ = WBColorTempCurrentValue_ = -1;
    background(*writes_, [main = mainHandle(), this, current, title](KVTCtrlCamera* c) {
        WBLists l = readWBLists(c);
        main.async([this, l = std::move(l), current, title] {
            // Opened meanwhile: the opening's own read builds the open menu.
            if (!isWBHoverShow_) buildWBMenu(l, current, title);
        });
    });
}

void CameraControlsView::releaseWBColorTempList() {
    if (!wbColorTempListView_) return;
    // The item owns the list: it goes with its submenu at the next rebuild or the panel's end.
    wbColorTempListView_->cancelTimer();
    wbColorTempListView_->setDelegate(nullptr);
    wbColorTempListView_ = nullptr;
}

void CameraControlsView::buildWBMenu(const WBLists& l, long c, const std::string& t) {
    kvui::PopUpButton* p = popBtnWhitebalance_;
    releaseWBColorTempList();
    wbColorTempMenu_ = nullptr;
    p->removeAllItems();
    p->menu()->setDelegate(this);
    if (l.names.empty()) {
        p->addItemWithTitle(c == kWBColorTemp ? l.tempText : t);
        if (kvui::MenuItem* item = p->lastItem()) item->setTag(c);
        p->selectItemAtIndex(0);
        p->setEnabled(false);
        return;
    }
    const size_t n = std::min(l.names.size(), l.values.size());
    for (size_t i = 0; i < n; ++i) {
        const long v = l.values[i];
        if (v != kWBColorTemp) {
            if (l.names[i].empty()) continue;
            auto* item = new kvui::MenuItem(l.names[i]);
            item->setTag(v);
            p->menu()->addItem(item);
            continue;
        }
        WBColorTempValues entries;
        bool found = false;
        const size_t m = std::min(l.tempNames.size(), l.tempValues.size());
        for (size_t k = 0; k < m; ++k) {
            entries.push_back(std::make_shared<WBColorTempValueInfo>(l.tempNames[k], l.tempValues[k]));
            if (c == kWBColorTemp && !found && l.tempNames[k] == t) {
                found = true;
                WBCurrentValue_ = kWBColorTemp;
                WBColorTempCurrentValue_ = WBHoverValue_ = l.tempValues[k];
            }
        }
        auto* item = new kvui::MenuItem(found ? t : l.names[i]);
        item->setTag(kWBColorTemp);
        p->menu()->addItem(item);
        if (entries.empty()) continue;
        auto* list = new WBColorTempListView(Rect(0, 0, 100, 200), entries);
        list->SetCurrentValue(WBColorTempCurrentValue_);
        list->setDelegate(this);
        auto* sub = new kvui::Menu();
        auto* holder = new kvui::MenuItem();
        holder->setView(list);
        sub->addItem(holder);
        sub->setDelegate(this);
        item->setSubmenu(sub);
        wbColorTempListView_ = list;
        wbColorTempMenu_ = sub;
        if (WBCurrentValue_ == kWBColorTemp) list->scrollRowToVisible();
    }
    int at = -1;
    if (std::find(l.values.begin(), l.values.end(), c) != l.values.end()) {
        WBCurrentValue_ = c;
        if (kvui::MenuItem* item = p->menu()->itemWithTag(c)) at = p->menu()->indexOfItem(item);
    } else if (std::find(l.tempValues.begin(), l.tempValues.end(), c) != l.tempValues.end()) {
        if (kvui::MenuItem* item = p->menu()->itemWithTag(kWBColorTemp)) at = p->menu()->indexOfItem(item);
    }
    p->selectItemAtIndex(at);
    p->setEnabled(isCtrlEnable_);
}

void CameraControlsView::openWBMenu() {
    kvui::PopUpButton* p = popBtnWhitebalance_;
    kvui::MenuItem* sel = p->selectedItem();
    const long tag = sel ? long(sel->tag()) : -1;
    const std::string title = sel ? sel->title() : std::string();
    const int had = p->numberOfItems();
    // Set at once: a refresh while the opening's read runs leaves the opening menu alone.
    isWBHoverShow_ = true;
    // The list of the menu as it stands serves again until the read rebuilds it (a busy camera
    // keeps this menu).
    if (!wbColorTempListView_ && wbColorTempMenu_ && wbColorTempMenu_->numberOfItems() > 0)
        if (auto* list = dynamic_cast<WBColorTempListView*>(wbColorTempMenu_->itemAtIndex(0)->view())) {
            wbColorTempListView_ = list;
            list->setDelegate(this);
        }
    background(*writes_, [main = mainHandle(), this, had, tag, title](KVTCtrlCamera* c) {
        CKVCamera* cam = c->GetCamera();
        if (!cam || !cam->IsConnected()) return;
        if (cam->IsSupportCameraCapList()) {
            if (c->UpdateDevicePropDesc("WBMode") == QSDK_ERR_BUSY_RETRY && had > 0) return;
            c->UpdateDevicePropDesc("WBColorTemp");
        }
        WBLists l = readWBLists(c);
        main.async([this, l = std::move(l), tag, title] {
            // Closed before the read came back: the next refresh builds it. A busy camera
            // left the old menu and the values it was built with.
            if (!isWBHoverShow_) return;
            WBHoverValue_ = WBCurrentValue_ = WBColorTempCurrentValue_ = -1;
            buildWBMenu(l, tag, title);
        });
    });
}

void CameraControlsView::SetWBColorTempValue(const WBColorTempValueInfo& e, bool isHover) {
    const long v = long(e.value());
    kvp::systemLog("CameraControlsView", "Set Hover Value %ld", v);
    background(*writes_, [v](KVTCtrlCamera* c) {
        c->SetWBMode(kWBColorTemp);
        c->SetWBColorTemp(v);
    });
    WBHoverValue_ = v;
    if (isHover) return;
    if (kvui::MenuItem* item = popBtnWhitebalance_->menu()->itemWithTag(kWBColorTemp)) {
        item->setTitle(e.title());
        popBtnWhitebalance_->selectItem(item);
    }
    WBCurrentValue_ = kWBColorTemp;
    WBColorTempCurrentValue_ = v;
    popBtnWhitebalance_->menu()->cancelTracking();
}

bool CameraControlsView::canHoverWBColorTempValue() { return priorityMode() == QSDK_PRIORITY_PC; }

void CameraControlsView::restoreWB(bool retitle) {
    if (WBCurrentValue_ == kWBColorTemp && WBHoverValue_ != WBColorTempCurrentValue_) {
        const long v = WBColorTempCurrentValue_;
        background(*writes_, [v](KVTCtrlCamera* c) {
            kvp::systemLog("CameraControlsView", "menuDidClose WBColorTemp:%ld", v);
            c->SetWBColorTemp(v);
        });
        // Written once: the submenu's close and the menu's own both come.
        WBHoverValue_ = v;
        if (retitle)
            if (kvui::MenuItem* item = popBtnWhitebalance_->selectedItem()) item->setTitle(std::to_string(v) + "K");
    } else if (WBCurrentValue_ != kWBColorTemp && WBHoverValue_ != -1) {
        const long v = WBCurrentValue_;
        background(*writes_, [v](KVTCtrlCamera* c) {
            kvp::systemLog("CameraControlsView", "menuDidClose WBMode:%ld", v);
            c->SetWBMode(v);
        });
        WBHoverValue_ = -1;
        if (retitle)
            if (kvui::MenuItem* item = popBtnWhitebalance_->menu()->itemWithTag(kWBColorTemp))
                item->setTitle(kvp::localizedString("KVCamera_WBMode_COLORTEMP"));
    }
    popBtnWhitebalance_->setNeedsDisplay();
}

void CameraControlsView::DidCloseWBColorTempMenu() {
    if (wbColorTempListView_) wbColorTempListView_->cancelTimer();
    restoreWB(true);
}

void CameraControlsView::closeWBMenu() {
    releaseWBColorTempList();
    isWBHoverShow_ = false;
    restoreWB(false);
}

// ---- The shift window

void CameraControlsView::didPushBtnWBShift(kvui::View*) {
    kvui::Application& app = kvui::Application::shared();
    if (wbShiftWindow_) {
        app.activateIgnoringOtherApps(true);
        wbShiftWindow_->window()->makeKeyAndOrderFront();
        return;
    }
    KVTCtrlCamera* c = cameraController();
    if (!c) return;
    if (modelHasCameraLists() && !c->IsWBShiftAvailable()) return;
    wbShiftWindow_ = std::make_unique<WhiteBalanceShiftWindowController>();
    wbShiftWindow_->setDelegate(this);
    wbShiftWindow_->setKvtController(c);
    kvui::Window* w = wbShiftWindow_->window();
    w->setLevel(kShiftWindowLevel);
    w->setFrameOrigin(getOriginInScreen(w));
    const std::weak_ptr<void> life = lifetimeToken();
    wbShiftRunning_ = true;
    app.runModalForWindow(*w);
    // The panel may have gone during the run (its end closed the window and ended it).
    if (life.expired()) return;
    wbShiftRunning_ = false;
    if (wbShiftReleasePending_) {
        wbShiftReleasePending_ = false;
        wbShiftWindow_.reset();
    }
    app.activateIgnoringOtherApps(true);
    if (wbShiftWindow_) wbShiftWindow_->window()->makeKeyAndOrderFront();
}

kvui::Point CameraControlsView::getOriginInScreen(kvui::Window* w) const {
    const kvui::Rect f = w->frame();
    kvui::Window* own = window();
    if (!own) return f.origin;
    const kvui::Rect from = w->screen().frame(), to = own->screen().frame();
    return {f.origin.x - from.origin.x + to.origin.x, f.origin.y - from.origin.y + to.origin.y};
}

void CameraControlsView::closeWBShiftWindow() {
    if (!wbShiftWindow_) return;
    if (wbShiftRunning_) {
        // Only ends the run: the opener releases the window once the run has returned.
        wbShiftReleasePending_ = true;
        wbShiftWindow_->window()->close();
        return;
    }
    wbShiftWindow_->window()->close();
    wbShiftWindow_.reset();
}

// ---- The custom white-balance area

void CameraControlsView::disPushBtnCWB(kvui::View*) {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    const bool active = lv->m_bCustomWBAreaSetting.load();
    const bool on = btnCWB_->state() == 1;
    if (!on && !active) {
        btnCWB_->setState(1);
        return;
    }
    if (on && active) {
        btnCWB_->setState(0);
        return;
    }
    if (!on) {
        UIUtility::setEnableWithUITarget(false, cwbSlider_);
        cwbSlider_->setHidden(true);
        background(*writes_, [](KVTCtrlCamera* c) { c->SetCustomWBAreaSetting(false); });
        return;
    }
    lv->SetCustomWBAreaStarting(true);
    UIUtility::setEnableWithUITarget(true, cwbSlider_);
    cwbSlider_->setHidden(false);
    background(*writes_, [main = mainHandle(), this](KVTCtrlCamera* c) {
        c->SetCustomWBAreaSetting(true);
        const bool started = KVTCtrlLiveview::GetInstance()->m_bCustomWBAreaSetting.load();
        main.async([this, started] {
            if (!started) btnCWB_->setState(0);
            setCameraInfoToCWBSize();
        });
    });
}

void CameraControlsView::setCameraInfoToCWBSize() {
    background(*writes_, [main = mainHandle(), this](KVTCtrlCamera* c) {
        const long count = c->GetCustomWBSizeCount();
        const long low = c->GetCustomWBSizeIndex(1);
        const long value = c->GetCustomWBSize(c->GetWBMode());
        main.async([this, count, low, value] {
            cwbSlider_->setNumberOfTickMarks(int(count));
            cwbSlider_->setMinValue(double(low));
            cwbSlider_->setMaxValue(double(count));
            cwbSlider_->setDoubleValue(double(value));
        });
    });
}

void CameraControlsView::didChangeCWBSlider(kvui::Slider* slider) {
    const long size = slider->intValue();
    background(*writes_, [size](KVTCtrlCamera* c) { c->SetCustomWBSize(c->GetWBMode(), size); });
}
