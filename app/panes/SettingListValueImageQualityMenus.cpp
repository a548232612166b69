// The image quality pane's menus as they open and close, and the colour/monochrome hand-off.
#include <algorithm>

#include "controls/uiutility.h"
#include "kvpanes/SettingListValueImageQualitySettings.h"
#include "kvplatform/dispatch.h"
#include "kvui/application.h"
#include "kvui/screen.h"
#include "qsdk/QSDK.h"

using kvui::Menu;
using kvui::MenuItem;
using kvui::PopUpButton;
using C = KVTCtrlImageQualitySettings;
using Pane = SettingListValueImageQualitySettings;

namespace {

std::vector<int64_t> wide(const std::vector<long>& values) { return {values.begin(), values.end()}; }

// One counted reference for a scope.
class Hold {
public:
    explicit Hold(C* c) : c_(c) { c_->AddRef(); }
    ~Hold() { c_->Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    C* c_;
};

// The opening menu emptied, then one entry of the current text tagged with the current value.
void onlyCurrent(PopUpButton* p, Menu* menu, const std::string& text, int64_t value, kvui::MenuDelegate* d) {
    p->removeAllItems();
    auto* item = new MenuItem(text);
    item->setTag(value);
    menu->addItem(item);
    p->selectItemAtIndex(0);
    menu->setDelegate(d);
}

}  // namespace

PopUpButton* Pane::popUpOfMenu(const Menu* menu) const {
    for (PopUpButton* p : popUps_)
        if (menu && p->menu() == menu) return p;
    return nullptr;
}

// ---- Opening and closing

void Pane::menuWillOpen(Menu* menu) {
    PopUpButton* p = popUpOfMenu(menu);
    if (!p) return;
    if (p == popUps_[kColorMonochrome]) {
        // Never shown: the pair goes back to the camera and the window opens instead.
        kvui::mainAsync(this, [this] { didClickColorMonochrome(); });
        menu->cancelTracking();
        return;
    }
    C* c = controller();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    if (!camera) return;
    const bool lists = camera->IsSupportCameraCapList();
    if (p == popUps_[kDynamicRange] && !lists) {
        removeHiddenDynamicRange(c->GetDynamicRangeValues(), c->GetDynamicRange());
        return;
    }
    if (!lists) return;
    const auto at = std::find(popUps_.begin(), popUps_.end(), p);
    refillOpening(int(at - popUps_.begin()), menu);
}

void Pane::refillOpening(int index, Menu* menu) {
    const Row& r = kRows[size_t(index)];
    PopUpButton* p = popUps_[size_t(index)];
    C* c = controller();
    if (!r.refillKey || !c) return;
    // The read waits on the main thread with the run loop turning: the pane may go meanwhile.
    Hold held(c);
    const std::weak_ptr<void> life = lifetimeToken();
    const long answer = c->UpdateDeviceCapInfo(r.refillKey);
    if (life.expired()) return;
    if (answer == QSDK_ERR_BUSY_RETRY && p->numberOfItems() > 0) return;
    const std::vector<std::string> names = (c->*r.names)();
    const std::vector<long> values = (c->*r.values)();
    const std::string text = (c->*r.text)();
    const int64_t value = (c->*r.get)();
    if (index == kDynamicRange) {
        if (names.empty()) {
            p->removeAllItems();
            if (value != kHiddenDynamicRange) onlyCurrent(p, menu, text, value, this);
            menu->setDelegate(this);
            return;
        }
        UIUtility::setCameraValueInfosToPopUpButtonOfDescriptor(p, names, wide(values), text, value, this);
        removeHiddenDynamicRange(values, value);
        return;
    }
    if (!names.empty())
        UIUtility::setCameraValueInfosToPopUpButtonOfDescriptor(p, names, wide(values), text, value, this);
    else
        onlyCurrent(p, menu, text, value, this);
}

// Every entry tagged 800 goes, wherever it stands (a menu opened a second time has lost it
// already); the selection stays on its entry, none while 800 is the camera's value.
void Pane::removeHiddenDynamicRange(const std::vector<long>& values, int64_t current) {
    if (std::find(values.begin(), values.end(), long(kHiddenDynamicRange)) == values.end()) return;
    PopUpButton* p = popUps_[kDynamicRange];
    MenuItem* selected = p->selectedItem();
    while (MenuItem* hidden = p->menu()->itemWithTag(kHiddenDynamicRange)) {
        if (hidden == selected) selected = nullptr;
        p->menu()->removeItem(hidden);
    }
    p->selectItem(current == kHiddenDynamicRange ? nullptr : selected);
}

void Pane::menuDidClose(Menu*) {
    C* c = controller();
    if (!c || c->GetDynamicRange() != kHiddenDynamicRange) return;
    // The closed pop-up shows the camera's 800 again.
    setCameraValueInfosToPopUpButton(popUps_[kDynamicRange], c->GetDynamicRangeNames(), c->GetDynamicRangeValues(),
                                     c->GetDynamicRangeString(), c->GetDynamicRange());
}

// ---- The colour/monochrome hand-off

void Pane::setValueToColorMonochromeButton(PopUpButton* p, const std::string& current, int64_t wc, int64_t rg) {
    if (!p) return;
    C* c = controller();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    const MenuItem* selected = p->selectedItem();
    const bool same = tunes_ && selected && selected->representedObject() == tunes_.get() && tunes_->lTuneWC == wc &&
                      tunes_->lTuneRG == rg;
    if (same && !(camera && camera->IsMovieMode())) {
        p->setEnabled(true);
        return;
    }
    p->menu()->cancelTracking();
    p->removeAllItems();
    if (current.empty()) {
        tunes_.reset();
        p->setEnabled(false);
        return;
    }
    // A new entry with a pair of its own: the one the old entry carried goes with it.
    tunes_ = std::make_shared<ColorMonochromeTunes>(ColorMonochromeTunes{wc, rg});
    auto* menu = new Menu;
    menu->setDelegate(this);
    auto* item = new MenuItem(current);
    item->setEnabled(true);
    item->setRepresentedObject(tunes_.get(), tunes_);
    menu->addItem(item);
    p->setMenu(menu);
    p->selectItemAtIndex(0);
}

void Pane::didClickColorMonochrome(void*) {
    PopUpButton* p = popUps_[kColorMonochrome];
    const MenuItem* item = p->selectedItem();
    const auto* pair = item ? static_cast<const ColorMonochromeTunes*>(item->representedObject()) : nullptr;
    C* c = controller();
    if (!pair || !c) return;
    const long wc = long(pair->lTuneWC), rg = long(pair->lTuneRG);
    const std::weak_ptr<void> life = lifetimeToken();
    c->AddRef();
    workGroup().async(kvp::globalQueue(), [this, c, wc, rg, life] {
        bool open = c->SetColorMonochrome(wc, rg, false, false) != -1;
        CKVCamera* camera = c->GetCamera();
        // On models with their own lists the window opens only on the grid it draws.
        if (open && camera && camera->IsSupportCameraCapList()) open = c->IsValidColorMonochromeRange();
        if (open)
            kvp::mainQueue().async([this, life] {
                if (!life.expired()) openColorMonochromeWindow();
            });
        c->Release();
    });
}

void Pane::openColorMonochromeWindow() {
    kvui::Application& app = kvui::Application::shared();
    if (cm_) {
        app.activateIgnoringOtherApps(true);
        cm_->window()->makeKeyAndOrderFront();
        return;
    }
    C* c = controller();
    if (!c) return;
    const std::weak_ptr<void> life = lifetimeToken();
    auto cm = std::make_shared<ColorMonochromeWindowController>();
    cm_ = cm;
    cm->setDelegate(this);
    cm->setKvtController(c);
    kvui::Window* w = cm->window();
    // The set-up reads the camera, which may turn the main loop: a close or the pane's end that
    // came meanwhile leaves no window to run (a run on a window already closed would never end).
    if (life.expired() || cm_ != cm) return;
    w->setLevel(kvui::StatusWindowLevel);
    w->setFrameOrigin(getOriginInScreen(w));
    app.runModalForWindow(*w);
    // The pane may have gone during the run (its rows reloaded): then the local reference is the
    // last and frees the window controller here.
    if (life.expired()) return;
    if (cm_ == cm) cm_.reset();
    cm.reset();
    app.activateIgnoringOtherApps(true);
    C* now = controller();
    if (!now) return;
    long wc = 0, mg = 0;
    const bool held = now->GetColorMonochrome(&wc, &mg) == 0;
    setValueToColorMonochromeButton(popUps_[kColorMonochrome], held ? now->GetColorMonochromeString() : std::string(),
                                    wc, mg);
}

void Pane::closeColorMonochromeWindow() {
    // The run's frame keeps its own reference until the run has returned.
    if (std::shared_ptr<ColorMonochromeWindowController> cm = std::move(cm_)) cm->window()->close();
}

kvui::Point Pane::getOriginInScreen(const kvui::Window* w) const {
    if (!w) return {};
    const kvui::Window* own = window();
    const kvui::Rect s = own ? own->screen().frame() : kvui::Rect();
    const kvui::Screen theirs = w->screen();
    const kvui::Rect ws = theirs.isNull() ? kvui::Rect() : theirs.frame();
    const kvui::Rect f = w->frame();
    return {f.origin.x - ws.origin.x + s.origin.x, f.origin.y - ws.origin.y + s.origin.y};
}
