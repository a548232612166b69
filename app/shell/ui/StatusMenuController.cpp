// The status item, its menu and picture, the windows it opens, and the camera listener. The
// save-folder request and the application-error alert are in SaveFolderRequest.cpp.
#include "kvshellui/StatusMenuController.h"

#include <cstdlib>
#include <functional>

#include "korvlr/KorvLR_IF.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVEventCodes.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvplatform/strings.h"
#include "kvshellui/NotificationWindowController.h"
#include "kvshellui/TetherTaskUI.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui/application.h"
#include "kvui/menu.h"

namespace {

// Reads and writes the settings through whatever camera the access hands out, holding it for the
// length of each call. Without a camera both return -1, the value the preferences window takes as
// a failed save.
class CameraSettingsRecord : public SettingsRecordAccess {
public:
    explicit CameraSettingsRecord(std::shared_ptr<CameraAccess> camera) : camera_(std::move(camera)) {}
    int64_t ReadProperty(_KORVLR_PROPERTY* record) override {
        CameraAccess::Use camera = camera_->use();
        return camera ? camera->ReadProperty(record) : -1;
    }
    int64_t WriteProperty(_KORVLR_PROPERTY* record) override {
        CameraAccess::Use camera = camera_->use();
        // Writing needs the property interface of the concrete CKVCamera, while reading goes
        // through the access directly. A camera of another kind gives null here and so -1, even
        // though reading from it may work.
        auto* real = dynamic_cast<CKVCamera*>(camera.get());
        IKorvLR_Property* property = nullptr;
        if (!real || real->CreateIF(KORVLR_IF_PROPERTY, reinterpret_cast<void**>(&property)) != 0 || !property) return -1;
        const int64_t r = property->WriteProperty(record);
        // Gives back the interface obtained from CreateIF, while the camera is still held by the
        // use above.
        property->release();
        return r;
    }

private:
    std::shared_ptr<CameraAccess> camera_;
};

}  // namespace

std::shared_ptr<SettingsRecordAccess> cameraSettingsRecord(std::shared_ptr<CameraAccess> camera) {
    return std::make_shared<CameraSettingsRecord>(std::move(camera));
}

// A record passed in takes the place of the camera-backed one. The fallback is built from camera_,
// not from the parameter, which has already been moved from; this needs camera_ to be declared
// before record_.
StatusMenuController::StatusMenuController(TetherTaskUI& ui, std::shared_ptr<CameraAccess> camera,
                                           std::shared_ptr<SettingsRecordAccess> record)
    : ui_(ui), camera_(std::move(camera)), record_(record ? std::move(record) : cameraSettingsRecord(camera_)) {
    statusItem_ = kvui::StatusBar::systemStatusBar().statusItemWithLength(kvui::StatusItem::kVariableLength);
    statusItem_->setHighlightMode(true);
    auto* menu = new kvui::Menu("StatusItem");
    auto* open = new kvui::MenuItem(kvp::localizedString("MENU_OPEN_ZRM"), [this](kvui::MenuItem*) { showDiravedudProUI(); });
    open->setTag(kOpenTag);
    menu->addItem(open);
    auto* setup = new kvui::MenuItem(kvp::localizedString("MENU_SETUP_ZRM"), [this](kvui::MenuItem*) { showProperty(); });
    setup->setTag(kSetupTag);
    menu->addItem(setup);
    statusItem_->setMenu(menu);
    statusItem_->setToolTip(kvp::localizedString("APP_BALOON_TEXT_ZRM"));
    refreshImage();
    if (!statusItem_->isShownInTray())
        kvp::systemLog("tethrix",
                       "no system tray on this desktop: the status item is not shown until one appears, and the "
                       "control panel and the preferences, which only it opens, cannot be opened meanwhile");
}

StatusMenuController::~StatusMenuController() {
    // A thread held in a request returns before the listener's removal waits for it.
    endWaits();
    // Must come before the token is reset, because cameraEvent() copies alive_ on the thread that
    // calls it.
    stopListening();
    // From here on, blocks still waiting on the main queue find the token expired and return
    // without touching this object.
    alive_.reset();
    if (folderPanel_) folderPanel_->cancel();
    for (kvui::Alert* a : openAlerts_) a->cancel();
    // Cleared only if the delegate is still this panel, so one set by other code stays.
    if (appBaseWindowController_ && ui_.delegateTetherTask() == appBaseWindowController_.get())
        ui_.setDelegateTetherTask(nullptr);
    appBaseWindowController_.reset();
    // No relay block may hold the window last: it goes here, on the main thread.
    if (proWindow_) proWindow_->stopRelaying();
    proWindow_.reset();
    setupWindowContoller_.reset();
    aboutBox_.reset();
    stdBaseWindowController_.reset();
    notifyWC_.reset();
    // Windows retired but not yet released go here, since the block queued by retire() no longer
    // runs its clear once the token has expired.
    closed_.clear();
    kvui::StatusBar::systemStatusBar().removeStatusItem(statusItem_);
}

// Does nothing for a null camera or while already listening, so moving to another camera needs
// stopListening() first. The context passed must be a StatusMenuController pointer, as
// cameraEvent() casts it back to that.
void StatusMenuController::listenTo(CKVCamera* camera) {
    if (!camera || listening_.load()) return;
    camera->AddEventCallback(listenerKey(), &StatusMenuController::cameraEvent, this);
    listening_.store(camera);
}

void StatusMenuController::stopListening() {
    // The exchange lets only one caller obtain the pointer, so the callback is removed once even
    // if this runs again, as it may from the destructor.
    if (CKVCamera* c = listening_.exchange(nullptr)) c->RemoveEventCallback(listenerKey());
}

// No camera at all counts as not connected. The use ends with the if statement, so the camera is
// not held while the image is changed.
void StatusMenuController::refreshImage() {
    bool connected = false;
    if (CameraAccess::Use camera = camera_->use()) connected = camera->IsConnected();
    kvui::Image image = kvui::Image::imageNamed(connected ? "StatusItem-Image" : "StatusItem-OffImage");
    image.setTemplate(true);
    statusItem_->setImage(image);
}

void StatusMenuController::cameraConnect() { refreshImage(); }
void StatusMenuController::cameraDisconnect() { refreshImage(); }

// Postpones the destruction of a window whose own code may still be on the call stack.
// shared_ptr<void> remembers how to delete the real type, so one list serves different windows.
// The list, not the queued block, owns them, which lets the destructor release them too. The first
// block to run empties the whole list and later ones find nothing.
void StatusMenuController::retire(std::shared_ptr<void> window) {
    closed_.push_back(std::move(window));
    std::weak_ptr<int> alive = alive_;
    // Not inside a wait that the window's own code runs on the main thread.
    kvp::mainAsyncOutsideWaits([this, alive] {
        if (alive.lock()) closed_.clear();
    });
}

// ---- The windows

void StatusMenuController::showDiravedudProUI() {
    // At most one of the two windows exists. If either is there, it is only brought to the front.
    if (!appBaseWindowController_ && !proWindow_) {
        // The window's halves work on the real camera object only.
        CKVCamera* real = CKVCamera::GetInstance();
        bool realCamera = false;
        if (CameraAccess::Use camera = camera_->use()) realCamera = real && camera.get() == static_cast<IKVTetherCamera*>(real);
        if (realCamera && !std::getenv(kControlPanelStandInVariable) && !std::getenv(ControlPanelStandIn::kSeriesVariable)) {
            proWindow_ = AppBaseWindowController::initWithWindowNibName(makeSettingListHalf(), makeCameraOperationHalf(), real, &ui_,
                                                                        camera_);
            proWindow_->setCloseDelegate(this);
            proWindow_->windowDidLoad();
        } else {
            appBaseWindowController_ = std::make_unique<ControlPanelStandIn>(ui_, this);
            ui_.setDelegateTetherTask(appBaseWindowController_.get());
        }
    }
    kvui::Application::shared().activateIgnoringOtherApps(true);
    if (proWindow_)
        proWindow_->window()->makeKeyAndOrderFront();
    else
        appBaseWindowController_->show();
    ui_.updateMenuState();
}

void StatusMenuController::closeDiravedudProUI() {
    // Called as the window closes: it goes once that call has returned.
    if (proWindow_) retire(std::move(proWindow_));
    // Taken out of the member first, so updateMenuState() below already sees no panel, and a new
    // one can be built before the old one is destroyed.
    std::shared_ptr<ControlPanelStandIn> panel(std::move(appBaseWindowController_));
    if (panel && ui_.delegateTetherTask() == panel.get()) ui_.setDelegateTetherTask(nullptr);
    if (panel) retire(std::move(panel));
    ui_.updateMenuState();
    // Whatever carried shortcut functions for the panel goes with it.
    CShortcutKeyManager::GetInstance().RemoveAllListeners();
}

// A miniaturised window counts as not shown.
bool StatusMenuController::isShowProUI() const {
    if (proWindow_) return proWindow_->window()->isVisible() && !proWindow_->window()->isMiniaturized();
    return appBaseWindowController_ && appBaseWindowController_->isShown();
}

void StatusMenuController::showProperty() {
    // Level and activation are set only when the window is built; later calls just bring the
    // existing one forward, with any edits still in it.
    if (!setupWindowContoller_) {
        SetupWindowMenus menus;
        menus.updateAllMenuEnabled = [this](bool on) { ui_.updateAllMenuEnabled(on); };
        menus.updateMenuShortcutKey = [this](const _KORVLR_PROPERTY* r) { ui_.updateMenuShortcutKey(r); };
        // Passing this as delegate brings the close back to closeSetupWindowController(), which
        // hands the window to retire().
        setupWindowContoller_ = std::make_unique<SetupWindowController>(record_, this, std::move(menus));
        setupWindowContoller_->windowDidLoad();
        setupWindowContoller_->window().setLevel(kFloatingLevel);
        kvui::Application::shared().activateIgnoringOtherApps(true);
    }
    setupWindowContoller_->window().makeKeyAndOrderFront();
}

void StatusMenuController::showSetUpMenu() { showProperty(); }

// Saved or not, the window is dropped the same way. The call comes from inside the window's own
// methods, so it must outlive this function. The member is null at once, and the next
// showProperty() builds a new window.
void StatusMenuController::closeSetupWindowController(bool) { retire(std::shared_ptr<SetupWindowController>(std::move(setupWindowContoller_))); }

void StatusMenuController::showAbout() {
    if (!aboutBox_) aboutBox_ = std::make_unique<AboutBox>(this);
    kvui::Application::shared().activateIgnoringOtherApps(true);
    aboutBox_->window().setLevel(kAboutLevel);
    aboutBox_->window().makeKeyAndOrderFront();
}

// Retired rather than destroyed here, so that the box can finish the call that led to this one.
void StatusMenuController::close_AboutBox() { retire(std::shared_ptr<AboutBox>(std::move(aboutBox_))); }

void StatusMenuController::showDiravedudStdUI() {
    if (!stdBaseWindowController_) {
        // Read once, when the window is built, and kept by it. If nothing is being listened to at
        // that moment, the pointer is null and withCamera never runs what it is given.
        CKVCamera* listened = listening_.load();
        std::shared_ptr<CameraAccess> access = camera_;
        // A camera call runs while the access holds the camera object, never after.
        auto withCamera = [access, listened](const std::function<void(CKVCamera*)>& f) {
            // The use lives until f has returned, which keeps the camera object held for the whole
            // call. If the access has no camera, f is skipped.
            CameraAccess::Use use = access->use();
            if (use && listened) f(listened);
        };
        stdBaseWindowController_ =
            Zelvio_CameraStatus::initWithWindowNibName(Zelvio_CameraStatus::kNibName, listened, withCamera);
        stdBaseWindowController_->setZVdelegate(this);
        stdBaseWindowController_->window()->setLevel(kPanelLevel);
        stdBaseWindowController_->windowDidLoad();
    }
    stdBaseWindowController_->window()->orderFront();
    kvui::Application::shared().activateIgnoringOtherApps(true);
}

void StatusMenuController::closeZVCameraStatus(Zelvio_CameraStatus* window) {
    // A call from a window that is not the current one, such as one already retired, is ignored.
    if (!window || window != stdBaseWindowController_.get()) return;
    window->window()->close();
    // Its own listener goes with it; this object's stays.
    retire(std::shared_ptr<Zelvio_CameraStatus>(std::move(stdBaseWindowController_)));
}

// ---- The notice

void StatusMenuController::showNotice(bool show) {
    std::weak_ptr<int> alive = alive_;
    kvp::mainQueue().async([this, alive, show] {
        if (!alive.lock()) return;
        if (!show) {
            if (notifyWC_) notifyWC_->showNotify(false);
            return;
        }
        if (!notifyWC_) {
            notifyWC_ = std::make_unique<NotificationWindowController>();
            notifyWC_->window().setLevel(kFloatingLevel);
            notifyWC_->showNotify(true);
            kvui::Application::shared().activateIgnoringOtherApps(true);
        }
        // Reached by a new and an existing notice alike, so a repeated event resets the timer
        // instead of opening a second window.
        notifyWC_->resetTimer();
        notifyWC_->showNotify(true);
    });
}

// ---- The camera listener

int64_t StatusMenuController::cameraEvent(uint64_t, int64_t event, void* context) {
    auto* self = static_cast<StatusMenuController*>(context);
    try {
        switch (event) {
            case KVT_EVENTTYPE_CAMERA_CONNECTED:
            case KVT_EVENTTYPE_CAMERA_DISCONNECTED: {
                std::weak_ptr<int> alive = self->alive_;
                kvp::mainQueue().async([self, alive] {
                    // The token is checked on the main queue, since this object may be destroyed
                    // between the event and the block.
                    if (alive.lock()) self->refreshImage();
                });
                return 0;
            }
            case KVT_EVENTTYPE_SAVE_FOLDER_UNWRITABLE:
                return self->saveFolderNeeded();
            case KVT_EVENTTYPE_DELETE_NOTICE:
            case KVT_EVENTTYPE_DELETE_NOTICE_END:
                // Both events share this call: the notice itself gives true and shows the window,
                // its end gives false and hides it.
                self->showNotice(event == KVT_EVENTTYPE_DELETE_NOTICE);
                return 0;
            case KVT_EVENTTYPE_FILE_OPEN_FAILED:
                return self->applicationError();
            default:
                return 0;
        }
    } catch (const std::exception& e) {
        // No exception may pass into the camera code. After logging, the event is answered with 0,
        // the same as one that is ignored.
        kvp::systemLog("tethrix", "StatusMenuControllerCallback Exception:[%s]", e.what());
    } catch (...) {
        kvp::systemLog("tethrix", "StatusMenuControllerCallback Exception:[unknown]");
    }
    return 0;
}
