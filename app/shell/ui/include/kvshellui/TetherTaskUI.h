#pragma once
// The application delegate's side on the kit: the main menu that mirrors the control panel.
// Its application, Camera and View menus are found by tag; it gives them their localised
// titles, their enabled and hidden states (from the control panel's visibility, the camera
// session, the priority mode and the panel's controls) and their key equivalents (from the
// shortcut registry), and turns a chosen item into its shortcut function through the
// registry. Main thread unless said otherwise.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvshell/TetherTaskWindows.h"
#include "kvshellui/CameraAccess.h"
#include "kvshellui/TetherTaskDelegate.h"
#include "kvui/application.h"
#include "kvui/controls.h"
#include "kvui/menu.h"

class CKVCamera;
class OSAlertWindowController;
class ControlPanelStandIn;
class ScreenRectsWriter;
class StatusMenuController;

class TetherTaskUI : public TetherTaskWindows, public kvui::ApplicationDelegate {
public:
    // Tags of the top-level items.
    static constexpr int64_t kMenuApplication = 1;
    static constexpr int64_t kMenuCamera = 2;
    static constexpr int64_t kMenuView = 4;

    // Test-only: set, the launch opens the least control panel; a path, the screen
    // rectangles of the menu bar's items and the visible controls are written there.
    static constexpr const char* kOpenControlPanelVariable = "TETHRIX_TEST_OPEN_CONTROL_PANEL";
    static constexpr const char* kScreenRectsVariable = "TETHRIX_TEST_SCREEN_RECTS";

    // Builds the main menu and makes it the application's, with this object as its delegate.
    TetherTaskUI();
    ~TetherTaskUI() override;
    TetherTaskUI(const TetherTaskUI&) = delete;
    TetherTaskUI& operator=(const TetherTaskUI&) = delete;

    kvui::Menu* mainMenu() const { return mainMenu_.get(); }
    // The submenu of a top-level item, or null.
    kvui::Menu* submenu(int64_t topTag) const;
    kvui::MenuItem* item(int64_t topTag, int64_t itemTag) const;

    TetherTaskDelegate* delegateTetherTask() const { return delegate_; }
    void setDelegateTetherTask(TetherTaskDelegate* delegate) { delegate_ = delegate; }
    // Whether the control panel is open and visible: the status item's answer (no before it
    // exists), unless a test gave its own with setShowProUI.
    bool isShowProUI();
    void setShowProUI(std::function<bool()> shown) { showProUI_ = std::move(shown); }
    // The status item and its windows, from the launch on.
    StatusMenuController* statusMenuController() const { return statusMenuController_.get(); }
    // The least control panel, while it is open.
    ControlPanelStandIn* controlPanel() const;
    // Opens it through the status item (as doMenuControlPanel).
    void openControlPanelStandIn();

    // The launch's steps: the status item, then the menus' titles, the camera listener, the
    // states and the keys.
    void applicationDidFinishLaunching(IKVTetherCamera* camera, const _KORVLR_PROPERTY* record) override;
    // Any thread: the status item's waits on the user end (terminateUI), the listeners are
    // removed, the camera object let go.
    void tetherServiceWillEnd() override;
    // The warning window, modal, with every top-level menu off until it closes.
    void runSystemVersionWarning() override;
    // Test-only: told of the warning window once it is filled, before it runs.
    void setSystemVersionWarningShown(std::function<void(OSAlertWindowController&)> f) { warningShown_ = std::move(f); }
    const std::shared_ptr<CameraAccess>& cameraAccess() const { return camera_; }

    // Titles.
    void setMenuLocalizeName(kvui::MenuItem* topLevel);
    void setMenuItemLocalizeNameTagKey(kvui::Menu* submenu, int64_t tag, const char* key);

    // States.
    void updateMenuState() override;
    void setDIZMenuState(kvui::Menu* menu);
    void setCameraMenuStateConnectedPriority(kvui::Menu* menu, bool connected, bool priority);
    void setViewMenuStateConnectedPriority(kvui::Menu* menu, bool connected, bool priority);
    void updateAllMenuEnabled(bool enabled) override;
    void updateViewMenuAreaMoveState() override;
    void setMenuEnabledEnabled(kvui::Control* control, bool enabled) override;
    // Any thread: from another thread they run on the main queue and return once applied.
    // The flag is and-ed with the item's control (enabled and not hidden) when it has one.
    void setMenuItemEnabledTagEnabled(kvui::Menu* menu, int64_t tag, bool enabled);
    void setMenuItemHiddenTagIsHidden(kvui::Menu* menu, int64_t tag, bool hidden);
    void setZoomMenuItemHiddenTagZoomValuesZoomVal(kvui::Menu* menu, int64_t tag, const std::vector<int64_t>& zoomValues,
                                                   int64_t zoomVal);

    // Key equivalents.
    struct ShortcutPair {
        int64_t tag;
        int32_t function;
    };
    void setShortcutKeyFunctionType(kvui::MenuItem* item, int32_t function);
    void setShortcutKeysInfoNum(kvui::Menu* menu, const ShortcutPair* info, int num);
    // The record's content is not read: the registry holds its keys.
    void updateMenuShortcutKey(const _KORVLR_PROPERTY* record);
    // true: a one-character function key of the platform to its display text; false: a
    // display text to the platform's character. Any other text comes back in lower case.
    static std::string convertFunctionKeysDisplayStr(const std::string& text, bool displayStr);

    // Actions.
    void doMenuAction(kvui::MenuItem* item);
    // They ask the status item; nothing happens before it exists.
    void doMenuPreferences();
    void doMenuAbout();
    void doMenuControlPanel();

    // The camera listener (keyed by this object): 100 and 7 queue updateMenuState.
    static int64_t cameraEvent(uint64_t hCamera, int64_t event, void* context);

private:
    void buildMainMenu();
    uint64_t listenerKey() const { return reinterpret_cast<uint64_t>(this); }

    std::unique_ptr<kvui::Menu> mainMenu_;
    TetherTaskDelegate* delegate_ = nullptr;
    std::function<bool()> showProUI_;
    std::shared_ptr<CameraAccess> camera_ = std::make_shared<CameraAccess>();
    std::atomic<CKVCamera*> listening_{nullptr};
    // Made on the main thread at the launch, before the service can end; read from the thread
    // that ends it.
    std::unique_ptr<StatusMenuController> statusMenuController_;
    std::function<void(OSAlertWindowController&)> warningShown_;
    std::unique_ptr<ScreenRectsWriter> rects_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
