#include "kvshellui/ControlPanelStandIn.h"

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

ControlPanelStandIn::ControlPanelStandIn(TetherTaskUI& ui)
    : ui_(ui), window_(kvui::Rect(120, 160, 720, 420), kvp::localizedString("MENU_DIZ_CONTROLPANEL")) {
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
    window_.setShowsMenuBar(true);
}

ControlPanelStandIn::~ControlPanelStandIn() {
    window_.setDelegate(nullptr);
    // A call in progress on another thread ends first.
    if (listening_) CShortcutKeyManager::GetInstance().RemoveListener(&ControlPanelStandIn::shortcut, this);
}

void ControlPanelStandIn::show() {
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
    // The window hides once this returns: the menus follow on the next turn.
    std::weak_ptr<int> alive = alive_;
    kvp::mainQueue().async([this, alive] {
        if (alive.lock()) ui_.updateMenuState();
    });
}

std::vector<int64_t> ControlPanelStandIn::delegateTetherTaskSupportZoomArray() {
    std::vector<int64_t> zooms;
    // The controller asks the camera object: only while the service keeps it.
    CameraAccess::Use camera = ui_.cameraAccess()->use();
    if (!camera) return zooms;
    if (KVTLiveviewController* liveview = KVTLiveviewController::GetInstance()) {
        const int32_t n = liveview->GetZoomCount();
        for (int32_t step = 1; step <= n; ++step) zooms.push_back(liveview->GetZoomValue(step));
    }
    return zooms;
}

bool ControlPanelStandIn::shortcut(int32_t function, void* context) {
    kvp::systemLog("tethrix", "control panel stand-in: shortcut function %d", int(function));
    if (function != kPriorityFunction) return false;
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
                const int64_t to = from == 2 ? 1 : 2;
                const int64_t r = camera->SetAppCameraPriorityMode(to, 0, 0);
                kvp::systemLog("tethrix", "control panel stand-in: priority %lld to %lld: %lld", static_cast<long long>(from),
                               static_cast<long long>(to), static_cast<long long>(r));
            }
        }
        kvp::mainQueue().async([this, alive] {
            if (alive.lock()) ui_.updateMenuState();
            CShortcutKeyManager::GetInstance().SetBusy(false);
        });
    });
}
