// The preferences window's OK, its alerts, the folder chooser, the plain close and the camera
// listener.
#include <cstring>

#include "kvcamera/KVTLogCaught.h"
#include "kvos/korvlr_util.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvplatform/strings.h"
#include "kvshellui/SetupWindowController.h"
#include "kvshellui/StatusMenuController.h"

namespace {

// A null pointer reads as off, and so does each state other than 1, so callers need no null test
// of their own.
bool on(const kvui::Button* b) { return b && b->state() == 1; }

// Bounded and terminated, the rest of the field cleared.
void copyField(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    // The count is in bytes and stops at size - 1, so the last byte keeps the zero set above. With
    // a size of 4, "abcdef" is stored as "abc" and a zero. The size must be at least 1, since 0 -
    // 1 wraps to a huge count.
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Puts the byte limit into the translated text by hand, at the first "%d" only. A translation
// without "%d" is returned unchanged.
std::string longPathMessage() {
    std::string text = kvp::localizedString(StatusMenuController::kLongPathMessage);
    const size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(SetupWindowController::kMaxSavePathBytes));
    return text;
}

}  // namespace

// An empty result means valid; otherwise the result is the text to show. The path is tested first,
// so when both inputs are wrong only the path message appears. The length is in bytes, and a path
// of exactly kMaxSavePathBytes passes.
std::string SetupWindowController::validationCheck() const {
    if (txtSavePCFolderPath->stringValue().size() > kMaxSavePathBytes) return longPathMessage();
    if (!checkInputIPAddressText()) return kvp::localizedString("SETUP_CONNECTION_ERROR_IPADDRESS");
    return {};
}

// Lowers the window to the alert's own level while the alert runs, then raises it again. The call
// blocks until the alert is dismissed.
void SetupWindowController::showAlertInvalidData(const std::string& message) {
    std::weak_ptr<int> alive = alive_;
    window_->setLevel(kLoweredLevel);
    kvui::Alert alert;
    alert.messageText = message;
    alert.alertStyle = kvui::Alert::Warning;
    alert.level = kLoweredLevel;
    alert.runModal();
    // Other events are handled while the alert runs, and one of them may destroy this window. The
    // token, copied before the alert, tells whether the members may still be touched.
    if (alive.lock()) window_->setLevel(kLevel);
}

// Checks the input, builds the whole record from the controls on the calling thread, writes it on
// the global queue, and returns to the main queue, where saved() finishes.
void SetupWindowController::onOK() {
    const std::string invalid = validationCheck();
    if (!invalid.empty()) {
        showAlertInvalidData(invalid);
        return;
    }
    // Keeps a second OK from starting another write while one is under way. It is set only after
    // validation, so refused input leaves OK usable.
    if (isFinishAction) return;
    isFinishAction = true;

    // Starts from a copy of the record read earlier, so fields that no control here sets keep
    // their values and mPropInfo itself stays unchanged. Shared ownership keeps the copy alive
    // across both queued blocks.
    auto out = std::make_shared<_KORVLR_PROPERTY>(*mPropInfo);
    out->TransferJPEG = on(chkTransferJPEG);
    out->TransferRAW = on(chkTransferRAW);
    out->CardJPEG = on(chkCardJPEG);
    out->CardRAW = on(chkCardRAW);
    out->StorageSave = on(chkSavePCStorage);
    copyField(out->StorageSavePath, sizeof out->StorageSavePath, txtSavePCFolderPath->stringValue());
    // A group with no radio on keeps the value read.
    if (on(radioBtnHistogram_BrightnessValue)) out->hgDispMode = 0;
    if (on(radioBtnHistogram_RGBValue)) out->hgDispMode = 1;
    if (on(radioBtnLiveView_ClickOpe_FocusAreaMove)) out->lvDispClickOpeMode = 0;
    if (on(radioBtnLiveView_ClickOpe_Focus)) out->lvDispClickOpeMode = 1;
    if (on(radioBtnLiveView_ClickOpe_Shoot)) out->lvDispClickOpeMode = 2;
    if (on(radioBtnLiveView_ImageAreaBKColor_1)) out->lvImageAreaBackColor = 0;
    if (on(radioBtnLiveView_ImageAreaBKColor_2)) out->lvImageAreaBackColor = 1;
    // Built from zero, unlike the radio groups above, so clearing both boxes really stores 0. USB
    // and WiFi together, with the local radio off, give kUSB | kWiFiAddress.
    out->ConnectType = 0;
    if (on(chkConnectType_USB)) out->ConnectType |= kUSB;
    if (on(chkConnectType_WiFi)) out->ConnectType |= on(radioBtnWiFi_Local) ? kWiFiLocal : kWiFiAddress;
    // Stored even when WiFi is off, so the choice of method is not lost with the box cleared.
    out->WiFiDetectionMethod = on(radioBtnWiFi_Local) ? 0 : 1;
    copyField(out->CameraIPAddress, sizeof out->CameraIPAddress, txtCameraIPAddress->stringValue());
    updatePropertyForShortcut(out.get());

    // The block holds the record access and the window's token, never the window.
    std::shared_ptr<SettingsRecordAccess> record = record_;
    std::weak_ptr<int> alive = alive_;
    // The worker block only passes the window pointer on; it is used after the token is checked on
    // the main queue. If the window is gone by then, the write has still been done and only
    // saved() is skipped.
    kvp::globalQueue().async([this, record, alive, out] {
        const int64_t result = record->WriteProperty(out.get());
        kvp::mainQueue().async([this, alive, result, out] {
            if (alive.lock()) saved(result, out);
        });
    });
}

// Runs on the main queue with the result of the write. Only -1 counts as failure and keeps the
// window open; each other value goes on to close it.
void SetupWindowController::saved(int64_t result, std::shared_ptr<_KORVLR_PROPERTY> record) {
    if (result == -1) {
        kvp::systemLog("tethrix", "preferences: the settings could not be saved");
        showAlertInvalidData(kSaveError);
        isFinishAction = false;
        return;
    }
    disableControll();
    tabsReporting_ = false;
    // Both delegates come off before close(), so that closing sends no callbacks to this object
    // while it is being taken down.
    tabView->setDelegate(nullptr);
    window_->setDelegate(nullptr);
    window_->close();
    if (menus_.updateMenuShortcutKey) menus_.updateMenuShortcutKey(record.get());
    if (menus_.updateAllMenuEnabled) menus_.updateAllMenuEnabled(true);
    // Last: the delegate may let this window go.
    if (delegate_) delegate_->closeSetupWindowController(true);
}

// The listed pointers are used without a null test, so each must exist by the time a save
// succeeds. A new control is not disabled until it is added to this list.
void SetupWindowController::disableControll() {
    for (kvui::Control* c : std::initializer_list<kvui::Control*>{
             btnOK, btnOKConnection, btnOKSequential, btnOKHistogram, btnOKLiveview, chkConnectType_USB, chkConnectType_WiFi,
             radioBtnWiFi_Local, radioBtnWiFi_IP, txtCameraIPAddress, chkTransferJPEG, chkTransferRAW, chkCardJPEG, chkCardRAW,
             chkSavePCStorage, btnChoiceSavePCFolderPath, radioBtnHistogram_BrightnessValue, radioBtnHistogram_RGBValue,
             radioBtnLiveView_ClickOpe_FocusAreaMove, radioBtnLiveView_ClickOpe_Focus, radioBtnLiveView_ClickOpe_Shoot,
             radioBtnLiveView_ImageAreaBKColor_1, radioBtnLiveView_ImageAreaBKColor_2})
        c->setEnabled(false);
}

// Closes without writing the controls, so edits not confirmed with OK are dropped. The delegate
// gets false here and true after a save. No member is touched after that call.
bool SetupWindowController::windowShouldClose(kvui::Window*) {
    tabsReporting_ = false;
    window_->setDelegate(nullptr);
    window_->close();
    if (menus_.updateAllMenuEnabled) menus_.updateAllMenuEnabled(true);
    if (delegate_) delegate_->closeSetupWindowController(false);
    // Closed here already.
    return false;
}

// ---- The folder chooser

void SetupWindowController::selectSaveFolder() {
    // The window goes down so the chooser, at kLevel, stands above it. Each way out of
    // folderChosen() has to bring it back up, directly or through refuseFolder().
    window_->setLevel(kLoweredLevel);
    folderPanel_ = std::make_unique<kvui::OpenPanel>();
    folderPanel_->level = kLevel;
    folderPanel_->canChooseFiles = false;
    folderPanel_->canChooseDirectories = true;
    folderPanel_->allowsMultipleSelection = false;
    folderPanel_->canCreateDirectories = true;
    folderPanel_->directoryURL = txtSavePCFolderPath->stringValue();
    std::weak_ptr<int> alive = alive_;
    folderPanel_->beginSheetModalForWindowCompletionHandler(window_.get(), [this, alive](int64_t response) {
        if (alive.lock()) folderChosen(response);
    });
}

// A cancelled or empty choice only restores the window's level. The text field changes after both
// the length and the destination have been accepted, so a refused folder leaves the old path
// showing.
void SetupWindowController::folderChosen(int64_t response) {
    const std::vector<std::string> chosen = folderPanel_ ? folderPanel_->URLs() : std::vector<std::string>{};
    if (response != kvui::ModalResponseOK || chosen.empty()) {
        window_->setLevel(kLevel);
        return;
    }
    const std::string& path = chosen.front();
    // What does not fit the record's field is refused, as OK refuses it.
    if (path.size() > kMaxSavePathBytes) return refuseFolder(longPathMessage());
    if (CheckDestination(path) != 0) return refuseFolder(kvp::localizedString("ZV_ERROR_FOLDER"));
    txtSavePCFolderPath->setStringValue(path);
    // A fresh record: the folder is kept even if the window closes without OK.
    auto fresh = std::make_unique<_KORVLR_PROPERTY>();
    std::memset(fresh.get(), 0, sizeof(_KORVLR_PROPERTY));
    record_->ReadProperty(fresh.get());
    copyField(fresh->StorageSavePath, sizeof fresh->StorageSavePath, path);
    record_->WriteProperty(fresh.get());
    window_->setLevel(kLevel);
}

void SetupWindowController::refuseFolder(const std::string& message) {
    std::weak_ptr<int> alive = alive_;
    // Queued because folderChosen() runs inside the panel's completion handler, and
    // selectSaveFolder() replaces folderPanel_. Doing that at once would destroy the panel whose
    // handler is still running.
    kvp::mainQueue().async([this, alive, message] {
        if (!alive.lock()) return;
        kvui::Alert alert;
        alert.messageText = message;
        alert.alertStyle = kvui::Alert::Informational;
        alert.level = kLevel;
        alert.runModal();
        if (!alive.lock()) return;
        window_->setLevel(kLevel);
        // Opens the chooser again, so refusal and choice repeat until a folder is accepted or the
        // user cancels.
        selectSaveFolder();
    });
}

// ---- The camera listener

int64_t SetupWindowController::cameraEvent(uint64_t, int64_t event, void* context) {
    try {
        auto* self = static_cast<SetupWindowController*>(context);
        // Only the two connection events go further, and they are handed to the main queue so the
        // window is not touched on the calling thread.
        if (event != kEventConnectionLocked && event != kEventConnectionUnlocked) return 0;
        std::weak_ptr<int> alive = self->alive_;
        kvp::mainQueue().async([self, alive, event] {
            if (alive.lock()) self->notifyPreferenceWifiEvent(event);
        });
    } catch (...) {
        // Caught here so that no exception passes into the camera code that made the call.
        KVTLogCaught("SetupWindowControllerCallback");
    }
    return 0;
}
