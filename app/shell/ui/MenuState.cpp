// The menus' enabled and hidden states.
#include <algorithm>
#include <memory>

#include "MenuTables.h"
#include "controls/menumirror.h"
#include "kvcamera/KVCameraCondition.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/runloop.h"
#include "kvshellui/TetherTaskUI.h"
#include "qsdk/QSDK.h"

using namespace shellmenus;

namespace {

// A live-view image size read without error whose value is not 1.
bool liveViewSizeAllows(IKVTetherCamera& camera) {
    auto condition = std::make_unique<KVCAMERA_CONDITION>();
    // A failed read counts as not allowed, which disables tags 10 and 11 of the camera menu.
    if (camera.GetCameraCondition(*condition, true, false) != 0) return false;
    return condition->lLiveViewImageSizeStatus == 0 && condition->lLiveViewImageSize != 1;
}

bool holds(const std::vector<int64_t>& list, int64_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Reads the connection and priority once, then sets the three menus from them. From another thread
// it waits for the main thread to finish, so the caller must hold no lock that the main thread
// needs here.
void TetherTaskUI::updateMenuState() {
    if (!kvp::isMainThread()) {
        kvp::mainQueue().sync([this] { updateMenuState(); });
        return;
    }
    bool connected = false, priority = false;
    {
        // The use ends with this block; the steps below take their own when they need the camera.
        CameraAccess::Use camera = camera_->use();
        connected = camera && camera->IsConnected();
        priority = camera && camera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC;
    }
    setDIZMenuState(submenu(kMenuApplication));
    setCameraMenuStateConnectedPriority(submenu(kMenuCamera), connected, priority);
    setViewMenuStateConnectedPriority(submenu(kMenuView), connected, priority);
}

void TetherTaskUI::setDIZMenuState(kvui::Menu* menu) {
    const bool shown = isShowProUI();
    setMenuItemEnabledTagEnabled(mainMenu_.get(), kMenuApplication, true);
    setMenuItemEnabledTagEnabled(menu, 4, shown);
    setMenuItemEnabledTagEnabled(menu, 5, shown);
}

void TetherTaskUI::setCameraMenuStateConnectedPriority(kvui::Menu* menu, bool connected, bool priority) {
    // Without the panel or a connection only the top-level item and tag 9 are touched; the other
    // items keep their last state behind the disabled menu.
    if (!isShowProUI() || !connected) {
        setMenuItemEnabledTagEnabled(mainMenu_.get(), kMenuCamera, false);
        setMenuItemHiddenTagIsHidden(menu, 9, true);
        return;
    }
    bool supported = false, sizeAllows = false;
    {
        CameraAccess::Use camera = camera_->use();
        supported = camera && camera->IsSupportPriorityMode();
        sizeAllows = camera && liveViewSizeAllows(*camera.get());
    }
    // Either condition opens the items: with priority false and support true, tags 1 to 8 are
    // enabled and tag 9 is hidden; with both false, tag 9 is the one left to use, to switch the
    // mode.
    const bool allowed = priority || supported;
    setMenuItemEnabledTagEnabled(mainMenu_.get(), kMenuCamera, true);
    for (int64_t tag = 1; tag <= 8; ++tag) setMenuItemEnabledTagEnabled(menu, tag, allowed);
    setMenuItemEnabledTagEnabled(menu, 10, allowed && sizeAllows);
    setMenuItemEnabledTagEnabled(menu, 11, allowed && sizeAllows);
    // A model that switches priority itself offers no switch.
    setMenuItemEnabledTagEnabled(menu, 9, !supported);
    setMenuItemHiddenTagIsHidden(menu, 9, supported);
}

void TetherTaskUI::setViewMenuStateConnectedPriority(kvui::Menu* menu, bool, bool) {
    if (!isShowProUI()) {
        setMenuItemEnabledTagEnabled(mainMenu_.get(), kMenuView, false);
        return;
    }
    setMenuItemEnabledTagEnabled(mainMenu_.get(), kMenuView, true);
    // No delegate means an empty list, which hides every zoom item in kZoomRows.
    const std::vector<int64_t> zooms = delegate_ ? delegate_->delegateTetherTaskSupportZoomArray() : std::vector<int64_t>{};
    for (const ZoomRow& z : kZoomRows) {
        // For tag 8, a list with 830 gives 830 and the item shows; a list with only 800 gives 800
        // and it shows too; with neither, 800 is not found and it hides.
        const int64_t value = z.alternative && holds(zooms, z.alternative) ? z.alternative : z.value;
        setZoomMenuItemHiddenTagZoomValuesZoomVal(menu, z.tag, zooms, value);
    }
    updateViewMenuAreaMoveState();
}

// True works the states out afresh instead of enabling everything; false disables only the
// top-level items and leaves those inside them alone.
void TetherTaskUI::updateAllMenuEnabled(bool enabled) {
    if (enabled) {
        updateMenuState();
        return;
    }
    for (kvui::MenuItem* top : mainMenu_->itemArray()) setMenuItemEnabledTagEnabled(mainMenu_.get(), top->tag(), false);
}

void TetherTaskUI::updateViewMenuAreaMoveState() {
    const bool movable = delegate_ && delegate_->delegateTetherTaskUpdateAreaMoveMenuState();
    kvui::Menu* view = submenu(kMenuView);
    // Tags 12 to 15 are the four move items.
    for (int64_t tag = 12; tag <= 15; ++tag) setMenuItemEnabledTagEnabled(view, tag, movable);
}

void TetherTaskUI::setMenuEnabledEnabled(kvui::Control* control, bool enabled) {
    tethrix::controls::mirrorMenuItems(mainMenu_.get(), control, enabled);
}

// A null menu or an unknown tag is ignored, so callers pass submenu() results unchecked. The hop
// to the main thread is a wait, so the menu pointer is not used after the call returns.
void TetherTaskUI::setMenuItemEnabledTagEnabled(kvui::Menu* menu, int64_t tag, bool enabled) {
    if (!kvp::isMainThread()) {
        kvp::mainQueue().sync([=] { setMenuItemEnabledTagEnabled(menu, tag, enabled); });
        return;
    }
    kvui::MenuItem* i = menu ? menu->itemWithTag(tag) : nullptr;
    if (!i) return;
    // An item tied to a control follows it: usable only while the control is.
    if (auto* control = static_cast<kvui::Control*>(i->representedObject()))
        enabled = enabled && control->isEnabled() && !control->isHidden();
    i->setEnabled(enabled);
}

void TetherTaskUI::setMenuItemHiddenTagIsHidden(kvui::Menu* menu, int64_t tag, bool hidden) {
    if (!kvp::isMainThread()) {
        kvp::mainQueue().sync([=] { setMenuItemHiddenTagIsHidden(menu, tag, hidden); });
        return;
    }
    if (kvui::MenuItem* i = menu ? menu->itemWithTag(tag) : nullptr) i->setHidden(hidden);
}

// Changes visibility only; the enabled state is left as it was.
void TetherTaskUI::setZoomMenuItemHiddenTagZoomValuesZoomVal(kvui::Menu* menu, int64_t tag,
                                                           const std::vector<int64_t>& zoomValues, int64_t zoomVal) {
    setMenuItemHiddenTagIsHidden(menu, tag, !holds(zoomValues, zoomVal));
}
