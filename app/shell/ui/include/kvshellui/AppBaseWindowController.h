#pragma once
// The control-panel window: the application's main window. It holds the detail-settings list on
// the left and the camera operation half on the right, a separator between them whose button
// hides or shows the list, relays the camera object's events to both halves, keeps the camera's
// poll list in step with the open setting sections, places the window where it was last saved
// and saves it back when it closes, and answers the menus' two questions.
//
// Threads: the camera callback runs on whatever thread raised the event and only posts work;
// every other operation runs on the main thread. The controller lives in a shared_ptr: each relay
// block holds it, and the close waits for the blocks still on their way once the listener is gone,
// so no relay reaches a half after the window closed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kvcontrollers/KVTWin.h"
#include "kvpanes/SettingListViewController.h"
#include "kvplatform/dispatch.h"
#include "kvshellui/CameraAccess.h"
#include "kvshellui/TetherTaskDelegate.h"
#include "kvui/geometry.h"
#include "kvui/screen.h"
#include "kvui/view.h"

namespace tethrix::controls {
class CButton;
}
class CKVCamera;
class DeviceKeyMap;
class TetherTaskUI;

// The left half as the window calls it.
class AppBaseListHalf {
public:
    virtual ~AppBaseListHalf() = default;
    virtual kvui::View* view() = 0;
    virtual void setSettingListVCdelegate(SettingListViewControllerDelegate* delegate) = 0;
    virtual void GetReferenceCameraPropKeys(DeviceKeyMap& keys) = 0;
    virtual void restorePropertys() = 0;
    virtual void savePropertys() = 0;
    virtual void stopProcessing(bool running) = 0;
    virtual void reloadData() = 0;
    virtual void exitProc() = 0;
    // Any thread but the main one.
    virtual void notifyEventUserParam(int64_t code, uint64_t param) = 0;
};

// The right half as the window calls it.
class AppBaseOperationHalf {
public:
    virtual ~AppBaseOperationHalf() = default;
    virtual kvui::View* view() = 0;
    virtual void GetReferenceCameraPropKeys(DeviceKeyMap& keys) = 0;
    virtual void restorePropertys() = 0;
    virtual void savePropertys() = 0;
    virtual void stopProcessing(bool running) = 0;
    virtual void hideLiveView(bool hide) = 0;
    virtual void backupRoatation() = 0;
    virtual void restoreRotation() = 0;
    virtual void setScreenControlPane(kvui::Size size) = 0;
    virtual void setShootControlPane(kvui::Size size) = 0;
    virtual void setScreenDisplayPane(kvui::Size size) = 0;
    virtual void clearZoomAndHandTool() = 0;
    virtual std::vector<int32_t> GetSupprotZoomValues() = 0;
    virtual bool IsAreaMoveAvailable() = 0;
    // Any thread but the main one; for 102 the image, referenced while the call runs.
    virtual void notifyEventUserParam(int64_t code, void* param) = 0;
};

// The two real halves: the detail-settings list (with its title bar) and the camera operation
// controller, their views loaded.
std::unique_ptr<AppBaseListHalf> makeSettingListHalf();
std::unique_ptr<AppBaseOperationHalf> makeCameraOperationHalf();

class AppBaseWindowControllerDelegate {
public:
    virtual ~AppBaseWindowControllerDelegate() = default;
    // The window closed (always YES from here).
    virtual void closeDiravedudProUI(bool closed) = 0;
};

// Where a saved frame puts the window: only on the screen it was saved on.
struct AppBaseScreenInfo {
    kvui::Rect frame;  // y-up screen coordinates
    uint32_t number = 0;
    uint32_t vendor = 0;
};
struct AppBasePlacement {
    kvui::Rect frame;
    // The size did not change, so no resize follows: one layout pass must be run.
    bool forceLayout = false;
    bool toggleFullScreen = false;
};

// Which halves an event reaches, in order, and on which queue.
enum class AppBaseRelayQueue { None, Default, Serial };
enum class AppBaseHalf { List, Operation };
struct AppBaseRelay {
    AppBaseRelayQueue queue = AppBaseRelayQueue::None;
    std::vector<AppBaseHalf> order;
};

class AppBaseWindowController : public kvui::WindowDelegate,
                                public SettingListViewControllerDelegate,
                                public TetherTaskDelegate,
                                public std::enable_shared_from_this<AppBaseWindowController> {
public:
    // The register id of the window's geometry in the application settings file.
    static constexpr int32_t kGeometryRegisterId = 99999;
    static constexpr double kListWidth = 377, kPaneInset = 20;
    static constexpr double kLayoutSeconds = 0.1, kHideShowSeconds = 0.3;
    static constexpr const char* kRelayQueueLabel = "com.tethrix.tether.controlPanel.notify";

    // The window as its interface file makes it: the two halves side by side and the separator.
    // camera may be null (no listener, no poll list); app may be null (no menus to answer).
    // With an access, the camera is reached only while the access holds it (the tether
    // service retires it before it deletes the camera object).
    static std::shared_ptr<AppBaseWindowController> initWithWindowNibName(std::unique_ptr<AppBaseListHalf> list,
                                                                          std::unique_ptr<AppBaseOperationHalf> operation,
                                                                          CKVCamera* camera, TetherTaskUI* app,
                                                                          std::shared_ptr<CameraAccess> access = nullptr);
    ~AppBaseWindowController() override;
    AppBaseWindowController(const AppBaseWindowController&) = delete;
    AppBaseWindowController& operator=(const AppBaseWindowController&) = delete;

    kvui::Window* window() const { return window_.get(); }
    // Runs the set-up once.
    void windowDidLoad();
    void initializeControllrer();
    void initExpandSettingList();

    // Pure parts.
    static std::optional<AppBasePlacement> placeWindow(const KVTWinProperty& saved, const std::vector<AppBaseScreenInfo>& screens,
                                                       kvui::Size current);
    static AppBaseRelay relayOf(int64_t code);
    // The frame a view moves to when the list hides (hidden false) or shows (hidden true); a
    // missing view (null) counts as a zero frame.
    static kvui::Rect calcAfterTranslateRectTransrateSizeIsExpandable(const kvui::Rect* viewFrame, kvui::Size translate, bool expandable,
                                                                     bool hidden);
    static bool isFullScreenToggleKey(const kvui::Event& e);

    // The window's delegate.
    bool windowShouldClose(kvui::Window* window) override;
    kvui::Size windowWillResizeToSize(kvui::Window* window, kvui::Size proposed) override;
    void windowDidResize(kvui::Window* window) override;
    void windowWillStartLiveResize(kvui::Window* window) override;
    void windowDidEndLiveResize(kvui::Window* window) override;
    void windowKeyDown(kvui::Window* window, const kvui::Event& e) override;
    void keyDown(const kvui::Event& e);

    void resizeProcess();
    void savePropertys();
    void saveWindowPosition();
    void recordGeometry();
    void didPushHiddenButton();

    // The list's delegate: a section opened or closed.
    void expandSettingControl(SettingListViewController* list, KVTBase* control) override;
    void contractSettingControl(SettingListViewController* list, KVTBase* control) override;

    // The menus' questions.
    std::vector<int64_t> delegateTetherTaskSupportZoomArray() override;
    bool delegateTetherTaskUpdateAreaMoveMenuState() override;

    // The camera listener (key and context: the controller).
    static int64_t AppBaseWindowControllerCallback(uint64_t hCamera, int64_t code, void* context);

    AppBaseListHalf* settingListViewController() const { return list_.get(); }
    AppBaseOperationHalf* cameraOperationController() const { return operation_.get(); }
    tethrix::controls::CButton* btnSeparator() const { return btnSeparator_; }
    kvui::View* verticalSeparator() const { return verticalSeparator_; }
    AppBaseWindowControllerDelegate* closeDelegate() const { return closeDelegate_; }
    void setCloseDelegate(AppBaseWindowControllerDelegate* d) { closeDelegate_ = d; }
    KVTWinScreenControlPane* proControlPanel() const { return proControlPanel_; }
    bool isHidden() const { return isHidden_; }
    bool isResizing() const { return isResizing_; }
    bool isLiveResizeProcessing() const { return isLiveResizeProcessing_; }
    kvui::Size frameSize() const { return frameSize_; }
    // Waits (the main run loop turning) until every relay posted so far has run.
    void drainRelays();
    // No more events, and none on its way: the last reference is then the owner's (main thread).
    void stopRelaying();
    // Expires once the controller is wholly gone: its own end waits for its halves' work with
    // the main loop turning, while a weak pointer to the controller has already expired.
    std::weak_ptr<void> endToken() const { return ended_; }

private:
    AppBaseWindowController(std::unique_ptr<AppBaseListHalf> list, std::unique_ptr<AppBaseOperationHalf> operation,
                            CKVCamera* camera, TetherTaskUI* app, std::shared_ptr<CameraAccess> access);
    // Runs f with the camera object while it may be used; nothing without one.
    void withCamera(const std::function<void(CKVCamera*)>& f);
    void buildWindow();
    void relay(int64_t code);
    void placeFromSaved();
    void layOutPanes(kvui::Size size);
    void rebuildPollList();
    void setSeparatorImages();
    void removeListener();
    uint64_t key() const { return reinterpret_cast<uintptr_t>(this); }

    // First, so that it goes last.
    std::shared_ptr<int> ended_ = std::make_shared<int>(0);
    CKVCamera* kvCamera_ = nullptr;
    std::shared_ptr<CameraAccess> access_;
    TetherTaskUI* app_ = nullptr;
    std::unique_ptr<kvui::Window> window_;
    std::unique_ptr<AppBaseListHalf> list_;
    std::unique_ptr<AppBaseOperationHalf> operation_;
    kvui::View* verticalSeparator_ = nullptr;  // in the window's view tree
    tethrix::controls::CButton* btnSeparator_ = nullptr;          // on the separator
    kvui::Size frameSize_;
    KVTWinScreenControlPane* proControlPanel_ = nullptr;
    bool isResizing_ = false;
    bool isLiveResizeProcessing_ = false;
    bool isHidden_ = false;
    bool loaded_ = false;
    bool closed_ = false;
    std::atomic<bool> listening_{false};
    std::shared_ptr<kvp::DispatchQueue> notifityQue;
    AppBaseWindowControllerDelegate* closeDelegate_ = nullptr;
    kvp::DispatchGroup relays_;
};
