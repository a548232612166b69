#pragma once
// The camera operation half of the main window: the live view with its AF-area overlay, the
// screen controls, the card and battery panels, the camera controls and the focus-limiter
// overlay. It owns the controller container (id 515) its panels' controllers join, relays the
// camera events the window hands it to that container, and lays the panels out for three
// window-width classes with short animations. It keeps no camera state of its own.
//
// Threads: notifyEventUserParam may come on any thread; live frames (3) go on through the
// half's own serial queue, never the main thread, in arrival order. The layout operations,
// loadView and the main-queue tasks run on the main thread. The controller owns its view tree;
// the window that shows it frees this controller before itself.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTContainer.h"
#include "kvcontrollers/KVTWin.h"
#include "kvpanels/BatteryStateDispView.h"
#include "kvpanels/CameraControlsView.h"
#include "kvpanels/LiveviewViews.h"
#include "kvpanels/MediaStateDispView.h"
#include "kvpanels/ScreenControlsView.h"
#include "kvplatform/dispatch.h"
#include "kvui/view.h"

class DeviceKeyMap;

class CameraOperationController {
public:
    // The reverse-domain label of the live-view queue.
    static constexpr const char* kLiveViewQueueLabel = "com.tethrix.tether.liveView";
    // The animations' durations when a window-width class changes (else 0).
    static constexpr double kPanelMoveSeconds = 0.2, kImageMoveSeconds = 0.1;

    // init: initializeController.
    CameraOperationController();
    ~CameraOperationController();
    CameraOperationController(const CameraOperationController&) = delete;
    CameraOperationController& operator=(const CameraOperationController&) = delete;

    void initializeController();
    // Makes the view tree (the interface file's), then viewDidLoad; once.
    void loadView();
    void awakeFromNib();
    void viewDidLoad();
    // The half's root view, null before loadView; owned by this controller.
    kvui::View* view() const { return view_; }

    void initScreenControlPane();
    void initScreenDisplayPane();
    void initShootControlPane();
    // The layout of this half for its size w x h (points); main thread.
    void setScreenControlPane(kvui::Size size);
    void setScreenDisplayPane(kvui::Size size);
    void setShootControlPane(kvui::Size size);
    // The view's bottom-up y for the item's top-down y.
    double calcYOffsetItem(const kvui::View* view, const KVTWinPane* item) const;

    // The event entry: codes stay 64-bit; param is opaque (for 102 the captured image, which
    // the caller keeps referenced during the call).
    void notifyEventUserParam(int64_t code, void* param);
    void GetReferenceCameraPropKeys(DeviceKeyMap& keyMap);
    void savePropertys();
    void restorePropertys();
    // Start (true) or end (false) of event processing.
    void stopProcessing(bool running);
    void hideLiveView(bool hide);
    void backupRoatation();
    void restoreRotation();
    std::vector<int32_t> GetSupprotZoomValues();
    bool IsAreaMoveAvailable();
    void clearZoomAndHandTool();
    void changeAllControlDisable() {}
    void hidePain(bool) {}

    bool isTerminated() const { return isTerminated_.load(); }
    KVTContainerCameraOperation* cameraOperationContainer() const { return cameraOperationContainer_; }
    // Waits until every frame queued so far went on (or was dropped).
    void drainLiveViewQueue();

    // Outlets.
    ScreenControlsView* screenControlsView() const { return screenControlsView_; }
    MediaStateDispView* mediaStateDispView() const { return mediaStateDispView_; }
    BatteryStateDispView* batteryStateDispView() const { return batteryStateDispView_; }
    Liveview* liveView() const { return liveView_; }
    AFArea* afArea() const { return afArea_; }
    CameraControlsView* cameraControlsView() const { return cameraControlsView_; }
    FocusLimiterView* focusLimiterView() const { return focusLimiterView_; }
    kvui::View* exposureSlider() const { return nullptr; }

    // The layout objects, for whoever checks the layout.
    KVTWinScreenControlPane* screenControlPane() const { return m_pScreenControlPane; }
    KVTWinScreenControlItem* panelLiveViewSwitch() const { return m_pPanelLiveViewSwitch; }
    KVTWinScreenControlItem* panelDummy() const { return m_pPanelDummy; }
    KVTWinScreenControlItem* panelSDCard() const { return m_pPanelSDCard; }
    KVTWinScreenControlItem* panelBattery() const { return m_pPanelBattery; }
    KVTWinScreenDisplayPane* screenDisplayPane() const { return m_pScreenDisplayPane; }
    KVTWinScreenDisplayItem* mainScreen() const { return m_pMainScreen; }
    KVTWinShootControlPane* shootControlPane() const { return m_pShootControlPane; }
    KVTWinShootControlItem* cameraPane() const { return m_pCameraPane; }
    KVTWinShootControlItem* panelShutterSpeed() const { return m_pPanelShutterSpeed; }
    KVTWinShootControlItem* panelWB() const { return m_pPanelWB; }
    KVTWinShootControlItem* panelAF() const { return m_pPanelAF; }
    KVTWinShootControlItem* panelLockAndShoot() const { return m_pPanelLockAndShoot; }
    // The last layout states of the screen-control, screen-display and shoot-control areas.
    const int64_t* windowMode() const { return _windowMode; }

private:
    // The card panel's x: its item's, plus what hidden grip groups free in the wide layout.
    double cardX() const;
    // Moves the card panel to its place (after the battery groups showed or hid).
    void moveCardPanel();
    void releaseLayout();
    uint64_t key() const { return reinterpret_cast<uintptr_t>(this); }

    KVTContainerCameraOperation* cameraOperationContainer_ = nullptr;
    kvui::View* view_ = nullptr;
    ScreenControlsView* screenControlsView_ = nullptr;
    MediaStateDispView* mediaStateDispView_ = nullptr;
    BatteryStateDispView* batteryStateDispView_ = nullptr;
    Liveview* liveView_ = nullptr;
    AFArea* afArea_ = nullptr;
    CameraControlsView* cameraControlsView_ = nullptr;
    FocusLimiterView* focusLimiterView_ = nullptr;
    bool bool_viewDidLoad = false;
    std::shared_ptr<kvp::DispatchQueue> liveViewWindowQue;
    // The screen controls' controller, which 8207 reaches directly (the container holds it).
    KVTBase* switchController_ = nullptr;
    // Main-thread tasks of this controller run only while it lives.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    // The stop work run in the background; the controller's end waits for it, so none of it
    // still works the camera object when the window's owner lets the service go.
    kvp::DispatchGroup background_;
    void inBackground(std::function<void()> work);

    KVTWinScreenControlPane* m_pScreenControlPane = nullptr;
    KVTWinScreenControlItem* m_pPanelLiveViewSwitch = nullptr;
    KVTWinScreenControlItem* m_pPanelDummy = nullptr;
    KVTWinScreenControlItem* m_pPanelSDCard = nullptr;
    KVTWinScreenControlItem* m_pPanelBattery = nullptr;
    KVTWinScreenDisplayPane* m_pScreenDisplayPane = nullptr;
    KVTWinScreenDisplayItem* m_pMainScreen = nullptr;
    KVTWinShootControlPane* m_pShootControlPane = nullptr;
    KVTWinShootControlItem* m_pCameraPane = nullptr;
    KVTWinShootControlItem* m_pPanelShutterSpeed = nullptr;
    KVTWinShootControlItem* m_pPanelWB = nullptr;
    KVTWinShootControlItem* m_pPanelAF = nullptr;
    KVTWinShootControlItem* m_pPanelLockAndShoot = nullptr;

    int64_t _windowMode[3] = {0, 0, 0};
    std::atomic<bool> isTerminated_{false};
};
