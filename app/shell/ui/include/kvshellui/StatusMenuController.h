#pragma once
// The status item, the user's way into the application's windows: its two-entry menu opens the
// control panel and the preferences; the item's picture follows the camera session. It opens
// the control panel, the preferences and the About window on demand (one of each), and answers
// the camera events that need the user: the request for a new save folder (110), the notice
// that shots are being deleted (112, 113) and the application-error alert (117).
//
// Threads: the windows live on the main thread. The camera listener runs on the thread that
// raises the event; for 110 and 117 it holds that thread until the user has answered, or until
// terminateUI (any thread) ends the wait at shutdown.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvcamera/KVCameraLock.h"
#include "kvos/thread_annotations.h"
#include "kvos/winos.h"
#include "kvsession/korvlr_record.h"
#include "kvshellui/AboutBox.h"
#include "kvshellui/AppBaseWindowController.h"
#include "kvshellui/CameraAccess.h"
#include "kvshellui/ControlPanelStandIn.h"
#include "kvpanels/CameraStatus.h"
#include "kvshellui/SetupWindowController.h"

class CKVCamera;
class NotificationWindowController;
class TetherTaskUI;

namespace kvui {
class Alert;
class OpenPanel;
class StatusItem;
}  // namespace kvui

// The settings record as the save-folder request reads and writes it.
class SettingsRecordAccess {
public:
    virtual ~SettingsRecordAccess() = default;
    // 0 when read or written.
    virtual int64_t ReadProperty(_KORVLR_PROPERTY* record) = 0;
    virtual int64_t WriteProperty(_KORVLR_PROPERTY* record) = 0;
};

// Through the camera object's settings interface, while the camera object lasts.
std::shared_ptr<SettingsRecordAccess> cameraSettingsRecord(std::shared_ptr<CameraAccess> camera);

class StatusMenuController : public ControlPanelDelegate,
                             public AppBaseWindowControllerDelegate,
                             public SetupWindowDelegate,
                             public AboutBoxDelegate,
                             public Zelvio_CameraStatusDeleagte {
public:
    // The status item's menu.
    static constexpr int64_t kOpenTag = 101;
    static constexpr int64_t kSetupTag = 102;
    // Window levels (every level above 0 stays on top; the numbers are kept for tests).
    static constexpr int kAboutLevel = 3;
    static constexpr int kPanelLevel = 8;
    static constexpr int kFloatingLevel = 25;
    // The longest save-folder path the record takes, in UTF-8 bytes (its field holds 261).
    static constexpr size_t kMaxSavePathBytes = 243;
    static constexpr const char* kLongPathMessage = "Sequential Shooting path is long (limit %d characters)";
    static constexpr const char* kApplicationError = "KORVALUX ZRM Varnel    Application Error";
    // Test-only: set, the control panel is the least window (its shortcut and series switches
    // stand for the title bar's); it always is without the real camera object.
    static constexpr const char* kControlPanelStandInVariable = "TETHRIX_TEST_CONTROL_PANEL_STAND_IN";

    // Creates the status item. The record access is the camera object's unless given.
    StatusMenuController(TetherTaskUI& ui, std::shared_ptr<CameraAccess> camera,
                         std::shared_ptr<SettingsRecordAccess> record = nullptr);
    // Removes the listener (waiting out a call in progress) and the status item; the windows go.
    ~StatusMenuController() override;
    StatusMenuController(const StatusMenuController&) = delete;
    StatusMenuController& operator=(const StatusMenuController&) = delete;

    // Registers the camera listener, keyed by this object (the real camera object only).
    void listenTo(CKVCamera* camera);
    // Any thread: removes it; returns once a call in progress has ended.
    void stopListening();

    kvui::StatusItem* statusItem() const { return statusItem_; }

    // The windows.
    void showDiravedudProUI();
    void showProperty();
    void showSetUpMenu();
    void showAbout();
    // The camera-status window of the edition without the control panel; only tests open it.
    // It reads the camera object this controller listens to (none: it shows no camera).
    void showDiravedudStdUI();
    void closeDiravedudProUI() override;
    void closeDiravedudProUI(bool closed) override { closeDiravedudProUI(); }
    void closeSetupWindowController(bool saved) override;
    void close_AboutBox() override;
    void closeZVCameraStatus(Zelvio_CameraStatus* window) override;
    // The control panel exists and its window is visible.
    bool isShowProUI() const;
    ControlPanelStandIn* controlPanel() const { return appBaseWindowController_.get(); }
    // The control-panel window, while it is open (the least window stands in without it).
    AppBaseWindowController* appBaseWindowController() const { return proWindow_.get(); }
    SetupWindowController* preferences() const { return setupWindowContoller_.get(); }
    AboutBox* aboutBox() const { return aboutBox_.get(); }
    Zelvio_CameraStatus* cameraStatus() const { return stdBaseWindowController_.get(); }
    NotificationWindowController* notification() const { return notifyWC_.get(); }

    // The end of the session (any thread): no request waits any more, none opens, the folder
    // panel and the application-error alerts are closed, and every window closes (the control
    // panel saving as its close does) and goes, on the main thread. Off the main thread it
    // returns once the windows are gone (at most kCloseWaitSeconds), so that the service may
    // delete the camera object then.
    void terminateUI();
    static constexpr int kCloseWaitSeconds = 10;

    // The item's picture by the session's state (main thread).
    void cameraConnect();
    void cameraDisconnect();

    // The save-folder request (main thread): the waiter's event is set, and its flag true when
    // a folder was stored, once the panel shared by every waiter has been answered. Both may be
    // null (nobody waits for the folder then).
    void selectSaveFolderForPlugin(HANDLE event, bool* result);

    // The camera listener (keyed by this object).
    static int64_t cameraEvent(uint64_t hCamera, int64_t event, void* context);
    // How many save-folder requests wait now (for tests; any thread).
    size_t waitingRequests();

private:
    struct Waiter {
        HANDLE event;
        bool* stored;
    };
    void refreshImage();
    uint64_t listenerKey() const { return reinterpret_cast<uint64_t>(this); }
    // The waiter joins the request (any thread); false once the session is ending.
    bool enlist(HANDLE event, bool* result);
    // Opens the shared folder panel unless one is open or on its way.
    void openFolderPanel();
    void folderChosen(int64_t response);
    // Every waiter answered (with its flag as it is) and let go; the panel forgotten.
    void answerWaiters();
    // No request waits or joins from now on (any thread).
    void endWaits();
    // A window that closed goes once its own call has returned.
    void retire(std::shared_ptr<void> window);
    // The chosen folder refused: the alert, then the panel again for nobody in particular.
    void refuseFolder(const std::string& message);
    int64_t saveFolderNeeded();
    void showNotice(bool show);
    int64_t applicationError();
    void runApplicationErrorAlert(HANDLE event);
    // The panel as it was before it closed: expired once it is gone.
    // Each gives the closed control panel's end token (expired when there was none).
    std::weak_ptr<void> closeOnMain();
    std::weak_ptr<void> closeWindows();
    // Every modal run ends, and nothing modal opens from here on (main thread).
    void endModalRuns();

    TetherTaskUI& ui_;
    std::shared_ptr<CameraAccess> camera_;
    std::shared_ptr<SettingsRecordAccess> record_;
    kvui::StatusItem* statusItem_ = nullptr;
    std::unique_ptr<ControlPanelStandIn> appBaseWindowController_;
    std::shared_ptr<AppBaseWindowController> proWindow_;
    std::unique_ptr<SetupWindowController> setupWindowContoller_;
    std::unique_ptr<AboutBox> aboutBox_;
    std::unique_ptr<Zelvio_CameraStatus> stdBaseWindowController_;
    std::unique_ptr<NotificationWindowController> notifyWC_;
    std::atomic<CKVCamera*> listening_{nullptr};
    std::vector<std::shared_ptr<void>> closed_;

    // The save-folder request and the application-error alerts: who waits, whether a panel is
    // open (or on its way), and whether the session is ending.
    kvcamera::RankedLock lock_{kvcamera::LockRank::Leaf, "save-folder request lock"};
    std::vector<Waiter> waiters_ KV_GUARDED_BY(lock_);
    std::vector<HANDLE> alertWaits_ KV_GUARDED_BY(lock_);
    bool panelOpen_ KV_GUARDED_BY(lock_) = false;
    bool terminating_ KV_GUARDED_BY(lock_) = false;
    // Main thread.
    std::unique_ptr<kvui::OpenPanel> folderPanel_;
    std::vector<kvui::Alert*> openAlerts_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
