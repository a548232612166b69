/*
 * Puts up a simple window with a caption and answers two controls itself: a shortcut that switches
 * the camera's priority mode and an optional Series button. Listening for shortcuts starts with
 * show() and stops when the window closes or the object ends. Camera writes run on the global
 * queue, each under a CameraAccess use, so that a retirement of the camera waits for them. After a
 * priority switch the main queue refreshes the menus and clears the shortcut manager's busy flag.
 */
#include "kvshellui/ControlPanelStandIn.h"

#include <cstdlib>

#include "kvliveview/KVTLiveviewController.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvplatform/strings.h"
#include "kvshellui/TetherTaskUI.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui/controls.h"

namespace {
const kvui::Color kPanelGround = kvui::Color::rgb(31, 31, 31);
const kvui::Color kCaption = kvui::Color::rgb(196, 196, 196);
}  // namespace

ControlPanelStandIn::ControlPanelStandIn(TetherTaskUI& ui, ControlPanelDelegate* delegate)
    : ui_(ui), delegate_(delegate), window_(kvui::Rect(120, 160, 720, 420), kvp::localizedString("MENU_DIZ_CONTROLPANEL")) {
    window_.setDelegate(this);
    kvui::View* content = window_.contentView();
    content->setWantsLayer(true);
    content->setLayerBackgroundColor(kPanelGround);
    auto* caption = new kvui::TextField(kvui::Rect(20, 190, 680, 40), kvp::localizedString("MENU_DIZ_CONTROLPANEL"));
    caption->setEditable(false);
    caption->setBordered(false);
    caption->setDrawsBackground(false);
    caption->setTextColor(kCaption);
    caption->setFontSize(18);
    caption->setAlignment(2);
    content->addSubview(caption);
    // The Series button is made only when the environment variable is set and not empty.
    if (const char* series = std::getenv(kSeriesVariable); series && *series) {
        series_ = new kvui::Button(kvui::Rect(20, 20, 160, 28), "Series");
        series_->setButtonType(kvui::ButtonType::PushOnPushOff);
        series_->setIdentifier(kSeriesIdentifier);
        series_->setAction([this](kvui::Control*) { switchSeries(series_->state() != 0); });
        content->addSubview(series_);
    }
    window_.setShowsMenuBar(true);
}

ControlPanelStandIn::~ControlPanelStandIn() {
    // Cleared first: window_ is destroyed after this body, and must not call back into an object
    // that is ending.
    window_.setDelegate(nullptr);
    // A call in progress on another thread ends first.
    if (listening_) CShortcutKeyManager::GetInstance().RemoveListener(&ControlPanelStandIn::shortcut, this);
}

void ControlPanelStandIn::show() {
    // The flag keeps a second show() from adding the listener twice; a close resets it, so showing
    // the window again listens anew.
    if (!listening_) {
        CShortcutKeyManager::GetInstance().AddListener(&ControlPanelStandIn::shortcut, this);
        listening_ = true;
    }
    window_.makeKeyAndOrderFront();
}

bool ControlPanelStandIn::isShown() const { return window_.isVisible() && !window_.isMiniaturized(); }

void ControlPanelStandIn::windowWillClose(kvui::Window*) {
    if (listening_) CShortcutKeyManager::GetInstance().RemoveListener(&ControlPanelStandIn::shortcut, this);
    listening_ = false;
    // Told last, when the listener is already off.
    if (delegate_) delegate_->closeDiravedudProUI();
}

std::vector<int64_t> ControlPanelStandIn::delegateTetherTaskSupportZoomArray() {
    std::vector<int64_t> zooms;
    // The controller asks the camera object: only while the service keeps it.
    CameraAccess::Use camera = ui_.cameraAccess()->use();
    if (!camera) return zooms;
    if (KVTLiveviewController* liveview = KVTLiveviewController::GetInstance()) {
        const int32_t n = liveview->GetZoomCount();
        // Steps count from 1: a count of 3 reads steps 1, 2 and 3.
        for (int32_t step = 1; step <= n; ++step) zooms.push_back(liveview->GetZoomValue(step));
    }
    return zooms;
}

bool ControlPanelStandIn::shortcut(int32_t function, void* context) {
    kvp::systemLog("tethrix", "control panel stand-in: shortcut function %d", int(function));
    if (function != kPriorityFunction) return false;
    // The context is the object that show() registered.
    static_cast<ControlPanelStandIn*>(context)->switchPriority();
    return true;
}

void ControlPanelStandIn::switchPriority() {
    // The camera is written off the main thread; the menus and the busy flag follow on it.
    std::shared_ptr<CameraAccess> access = ui_.cameraAccess();
    std::weak_ptr<int> alive = alive_;
    kvp::globalQueue().async([this, access, alive] {
        {
            CameraAccess::Use camera = access->use();
            if (camera) {
                const int64_t from = camera->GetAppCameraPriorityMode(0);
                // Mode 2 goes to 1 and any other value goes to 2, so 0 and 1 both end at 2.
                const int64_t to = from == 2 ? 1 : 2;
                const int64_t r = camera->SetAppCameraPriorityMode(to, 0, 0);
                kvp::systemLog("tethrix", "control panel stand-in: priority %lld to %lld: %lld", static_cast<long long>(from),
                               static_cast<long long>(to), static_cast<long long>(r));
            }
        }
        kvp::mainQueue().async([this, alive] {
            if (alive.lock()) ui_.updateMenuState();
            // Outside the alive check, and reached without a camera too: doMenuAction refuses
            // every action while the flag is set.
            CShortcutKeyManager::GetInstance().SetBusy(false);
        });
    });
}

void ControlPanelStandIn::switchSeries(bool on) {
    kvp::systemLog("tethrix", "control panel stand-in: series %s", on ? "on" : "off");
    // The session is told off the main thread, as the panel's series does.
    std::shared_ptr<CameraAccess> access = ui_.cameraAccess();
    // Captures no this, so the write can still run after the window object is gone.
    kvp::globalQueue().async([access, on] {
        CameraAccess::Use camera = access->use();
        if (camera) camera->SetShootMode(on ? KVCAMERA_SHOOTMODE_SEQUENTIAL : KVCAMERA_SHOOTMODE_NONE);
    });
}
