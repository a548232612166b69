// The control-panel window's two real halves: the detail-settings list (its title bar wired as
// the interface file does) and the camera operation controller, each behind the window's view
// of it.
#include "kvmodel/DevicePropMap.h"
#include "kvpanels/CameraOperationController.h"
#include "kvpanels/TitleControlsView.h"
#include "kvpanes/SettingListViewController.h"
#include "kvshellui/AppBaseWindowController.h"

namespace {

// Owns the list controller and passes the window's calls straight to it, adding no state or checks
// of its own. The constructor loads the view, so a half is usable as soon as it is made, and the
// unique_ptr ends the controller together with the half.
class SettingListHalf : public AppBaseListHalf {
public:
    SettingListHalf() {
        list_ = std::make_unique<SettingListViewController>();
        // Set before loadView, so the title controls are already in place when the list loads its
        // view.
        list_->setTitleControsView(new TitleControlsView());
        list_->loadView();
    }
    kvui::View* view() override { return list_->view(); }
    void setSettingListVCdelegate(SettingListViewControllerDelegate* d) override { list_->setSettingListVCdelegate(d); }
    // The window hands its map by reference and the controller takes a pointer: the address is
    // that of the caller's own map, so nothing is copied here.
    void GetReferenceCameraPropKeys(DeviceKeyMap& keys) override { list_->GetReferenceCameraPropKeys(&keys); }
    void restorePropertys() override { list_->restorePropertys(); }
    void savePropertys() override { list_->savePropertys(); }
    void stopProcessing(bool running) override { list_->stopProcessing(running); }
    void reloadData() override { list_->reloadData(); }
    void exitProc() override { list_->exitProc(); }
    // The parameter is a plain integer here, while the operation half takes a pointer for the call
    // of the same name.
    void notifyEventUserParam(int64_t code, uint64_t param) override { list_->notifyEventUserParam(code, param); }

private:
    std::unique_ptr<SettingListViewController> list_;
};

// The same arrangement for the camera operation controller: it is made and its view loaded in the
// constructor, then calls are passed on with their arguments unchanged.
class CameraOperationHalf : public AppBaseOperationHalf {
public:
    CameraOperationHalf() {
        half_ = std::make_unique<CameraOperationController>();
        half_->loadView();
    }
    kvui::View* view() override { return half_->view(); }
    void GetReferenceCameraPropKeys(DeviceKeyMap& keys) override { half_->GetReferenceCameraPropKeys(keys); }
    void restorePropertys() override { half_->restorePropertys(); }
    void savePropertys() override { half_->savePropertys(); }
    void stopProcessing(bool running) override { half_->stopProcessing(running); }
    void hideLiveView(bool hide) override { half_->hideLiveView(hide); }
    void backupRoatation() override { half_->backupRoatation(); }
    void restoreRotation() override { half_->restoreRotation(); }
    void setScreenControlPane(kvui::Size size) override { half_->setScreenControlPane(size); }
    void setShootControlPane(kvui::Size size) override { half_->setShootControlPane(size); }
    void setScreenDisplayPane(kvui::Size size) override { half_->setScreenDisplayPane(size); }
    void clearZoomAndHandTool() override { half_->clearZoomAndHandTool(); }
    std::vector<int32_t> GetSupprotZoomValues() override { return half_->GetSupprotZoomValues(); }
    bool IsAreaMoveAvailable() override { return half_->IsAreaMoveAvailable(); }
    void notifyEventUserParam(int64_t code, void* param) override { half_->notifyEventUserParam(code, param); }

private:
    std::unique_ptr<CameraOperationController> half_;
};

}  // namespace

// The two classes sit in the unnamed namespace, so other files get them through these factories.
// Each call builds a new half, which the caller owns.
std::unique_ptr<AppBaseListHalf> makeSettingListHalf() { return std::make_unique<SettingListHalf>(); }
std::unique_ptr<AppBaseOperationHalf> makeCameraOperationHalf() { return std::make_unique<CameraOperationHalf>(); }
