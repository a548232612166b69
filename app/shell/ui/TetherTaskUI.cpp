// The main menu: its items by tag, their titles, the launch's menu steps and the camera
// listener. States are in MenuState.cpp, keys and actions in MenuKeys.cpp.
#include "kvshellui/TetherTaskUI.h"

#include <cstdlib>

#include "MenuTables.h"
#include "ScreenRects.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVEventCodes.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvplatform/strings.h"
#include "kvshellui/ControlPanelStandIn.h"
#include "kvshellui/OSAlertWindowController.h"
#include "kvshellui/StatusMenuController.h"

using namespace shellmenus;

// Builds the application's menu bar from a constant table and routes a chosen item either to the
// shared function handler or to an application-menu action. The constructor installs the menu and
// the delegate; the launch step then hands over the camera, creates the status item, localises the
// titles and starts listening to the camera. Connect and disconnect events are posted from the
// raising thread to the main queue, where the menu state is refreshed. Shutdown ends the waits on
// the user, removes the listener and retires the camera access last. Preferences, About and
// control panel requests are forwarded to the status item.
TetherTaskUI::TetherTaskUI() {
    buildMainMenu();
    kvui::Application& app = kvui::Application::shared();
    app.setMainMenu(mainMenu_.get());
    app.setDelegate(this);
    showProUI_ = [this] { return statusMenuController_ && statusMenuController_->isShowProUI(); };
}

TetherTaskUI::~TetherTaskUI() {
    rects_.reset();
    // The status item lets a thread it holds go and removes its listener as it goes.
    statusMenuController_.reset();
    // With the status item gone, this call is left to remove the camera listener and retire the
    // access. It must come before alive_ is reset, since a listener call still copies that token.
    tetherServiceWillEnd();
    kvui::Application& app = kvui::Application::shared();
    // Delegate and menu are cleared only while they are still this object's, so a successor's stay
    // in place.
    if (app.delegate() == this) app.setDelegate(nullptr);
    if (app.mainMenu() == mainMenu_.get()) app.setMainMenu(nullptr);
    // Tasks already queued for this object find it gone.
    alive_.reset();
}

kvui::Menu* TetherTaskUI::submenu(int64_t topTag) const {
    kvui::MenuItem* top = mainMenu_->itemWithTag(topTag);
    return top ? top->submenu() : nullptr;
}

kvui::MenuItem* TetherTaskUI::item(int64_t topTag, int64_t itemTag) const {
    kvui::Menu* m = submenu(topTag);
    return m ? m->itemWithTag(itemTag) : nullptr;
}

// An unset function counts as not shown; the constructor's one also answers false until the launch
// has made the status item.
bool TetherTaskUI::isShowProUI() { return showProUI_ && showProUI_(); }

void TetherTaskUI::buildMainMenu() {
    mainMenu_ = std::make_unique<kvui::Menu>("Main");
    for (const TopMenu& top : kTopMenus) {
        auto* topItem = new kvui::MenuItem(top.titleKey);
        topItem->setTag(top.tag);
        auto* menu = new kvui::Menu(top.titleKey);
        for (const MenuRow* row = top.rows; row != top.rows + top.count; ++row) {
            // This extra separator gets no tag, unlike the titleless row below.
            if (row->separatorBefore) menu->addItem(kvui::MenuItem::separatorItem());
            kvui::MenuItem* i = nullptr;
            if (!row->titleKey) {
                // An item of the table without a title: a separator that keeps its tag.
                i = kvui::MenuItem::separatorItem();
            } else {
                i = new kvui::MenuItem(row->titleKey);
                // A row with a function goes to doMenuAction whichever menu it is in. The tag
                // switch serves application-menu rows without one: tag 2 there opens the control
                // panel, while such a row in another menu does nothing.
                i->setAction([this, tag = top.tag, itemTag = row->tag, fn = row->function](kvui::MenuItem* chosen) {
                    if (fn != kNoFunction) {
                        doMenuAction(chosen);
                    } else if (tag == kMenuApplication) {
                        switch (itemTag) {
                            case 1: doMenuAbout(); break;
                            case 2: doMenuControlPanel(); break;
                            case 3: doMenuPreferences(); break;
                            case 6: kvui::Application::shared().hide(); break;
                            case 8: kvui::Application::shared().unhideAllApplications(); break;
                            default: break;
                        }
                    }
                });
            }
            i->setTag(row->tag);
            menu->addItem(i);
        }
        topItem->setSubmenu(menu);
        mainMenu_->addItem(topItem);
    }
    // Other applications cannot be hidden from here.
    if (kvui::MenuItem* others = item(kMenuApplication, kHideOthersTag)) others->setHidden(true);
}

void TetherTaskUI::setMenuItemLocalizeNameTagKey(kvui::Menu* menu, int64_t tag, const char* key) {
    // Titleless rows arrive with a null key, so their separators are left alone.
    if (!menu || !key) return;
    if (kvui::MenuItem* i = menu->itemWithTag(tag)) i->setTitle(kvp::localizedString(key));
}

void TetherTaskUI::setMenuLocalizeName(kvui::MenuItem* topLevel) {
    if (!topLevel || !topLevel->submenu()) return;
    // The key is found by tag in the table, not read from the current title, so already localised
    // titles can be localised again.
    const TopMenu* top = topMenuOf(topLevel->tag());
    if (!top) return;
    const std::string title = kvp::localizedString(top->titleKey);
    topLevel->setTitle(title);
    topLevel->submenu()->setTitle(title);
    for (const MenuRow* row = top->rows; row != top->rows + top->count; ++row)
        setMenuItemLocalizeNameTagKey(topLevel->submenu(), row->tag, row->titleKey);
}

void TetherTaskUI::applicationDidFinishLaunching(IKVTetherCamera* camera, const _KORVLR_PROPERTY* record) {
    // Filled before the status item is made, which receives this same access.
    camera_->set(camera);
    // The camera object tells its listeners of every session opened and closed; a test's fake
    // camera has no listeners.
    CKVCamera* real = CKVCamera::GetInstance();
    if (!(camera && real && static_cast<IKVTetherCamera*>(real) == camera)) real = nullptr;
    // A repeated launch call keeps the first status item.
    if (!statusMenuController_) {
        statusMenuController_ = std::make_unique<StatusMenuController>(*this, camera_);
        statusMenuController_->listenTo(real);
    }
    for (kvui::MenuItem* top : mainMenu_->itemArray()) setMenuLocalizeName(top);
    kvp::systemLog("tethrix", "no Dock here: the Dock menu and hiding other applications have no counterpart");
    if (real) {
        real->AddEventCallback(listenerKey(), &TetherTaskUI::cameraEvent, this);
        listening_.store(real);
    }
    // Needs the status item made above, or the request is merely logged. The variable's presence
    // is enough, even if empty; the path below must not be empty.
    if (std::getenv(kOpenControlPanelVariable)) openControlPanelStandIn();
    updateMenuState();
    updateMenuShortcutKey(record);
    if (const char* path = std::getenv(kScreenRectsVariable); path && *path)
        rects_ = std::make_unique<ScreenRectsWriter>(*this, path);
}

void TetherTaskUI::runSystemVersionWarning() {
    OSAlertWindowController alert;
    alert.windowDidLoad();
    for (kvui::MenuItem* top : mainMenu_->itemArray()) setMenuItemEnabledTagEnabled(mainMenu_.get(), top->tag(), false);
    kvp::systemLog("tethrix", "system version warning: the window is shown");
    // Called before runModal, which does not return until the window has closed.
    if (warningShown_) warningShown_(alert);
    alert.runModal();
    // Enables every top item, whatever its state was before the warning.
    for (kvui::MenuItem* top : mainMenu_->itemArray()) setMenuItemEnabledTagEnabled(mainMenu_.get(), top->tag(), true);
}

void TetherTaskUI::tetherServiceWillEnd() {
    // First the waits on the user end: a thread of the service held in one returns, so that
    // the removal of the listener below, which waits out a call in progress, returns too.
    if (statusMenuController_) {
        statusMenuController_->terminateUI();
        statusMenuController_->stopListening();
    }
    // The exchange yields the pointer once, so a second call, such as the destructor's after a
    // shutdown, skips the removal.
    if (CKVCamera* c = listening_.exchange(nullptr)) c->RemoveEventCallback(listenerKey());
    camera_->retire();
}

int64_t TetherTaskUI::cameraEvent(uint64_t, int64_t event, void* context) {
    try {
        if (event != KVT_EVENTTYPE_CAMERA_CONNECTED && event != KVT_EVENTTYPE_CAMERA_DISCONNECTED) return 0;
        auto* self = static_cast<TetherTaskUI*>(context);
        // Copied while the object still exists: the destructor removes the listener, waiting out a
        // call in progress, before it drops the token.
        std::weak_ptr<int> alive = self->alive_;
        kvp::mainQueue().async([self, alive] {
            // self is a bare pointer and is touched only if the token still lives when the task
            // runs.
            if (alive.lock()) self->updateMenuState();
        });
    } catch (const std::exception& e) {
        kvp::systemLog("tethrix", "TetherTaskUI camera listener Exception:[%s]", e.what());
    } catch (...) {
        kvp::systemLog("tethrix", "TetherTaskUI camera listener Exception");
    }
    return 0;
}

ControlPanelStandIn* TetherTaskUI::controlPanel() const {
    return statusMenuController_ ? statusMenuController_->controlPanel() : nullptr;
}

void TetherTaskUI::openControlPanelStandIn() { doMenuControlPanel(); }

// Before the launch has made the status item, this and the two requests below only write a log
// line.
void TetherTaskUI::doMenuPreferences() {
    if (statusMenuController_)
        statusMenuController_->showSetUpMenu();
    else
        kvp::systemLog("tethrix", "preferences: no status item yet");
}

void TetherTaskUI::doMenuAbout() {
    if (statusMenuController_)
        statusMenuController_->showAbout();
    else
        kvp::systemLog("tethrix", "about: no status item yet");
}

void TetherTaskUI::doMenuControlPanel() {
    if (statusMenuController_)
        statusMenuController_->showDiravedudProUI();
    else
        kvp::systemLog("tethrix", "control panel: no status item yet");
}
