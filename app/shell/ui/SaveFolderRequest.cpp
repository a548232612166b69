// The requests that hold a thread of the service until the user answers: a new save folder
// for a series (110), shared by every thread that asks while its panel is open, and the
// application-error alert (117). An event of a waiter is set only by whoever takes the waiter
// off its list, under the lock: the waiting thread closes it once it is set, so nothing else
// may touch it after that.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "kvos/korvlr_util.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/runloop.h"
#include "kvplatform/strings.h"
#include "kvshellui/NotificationWindowController.h"
#include "kvshellui/StatusMenuController.h"
#include "kvshellui/TetherTaskUI.h"
#include "kvui/application.h"

namespace {

std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The long-path message with its limit; the table's text is not used as a format.
std::string longPathMessage() {
    std::string text = kvp::localizedString(StatusMenuController::kLongPathMessage);
    const size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(StatusMenuController::kMaxSavePathBytes));
    return text;
}

}  // namespace

bool StatusMenuController::enlist(HANDLE event, bool* result) {
    std::lock_guard g(lock_);
    if (terminating_) return false;
    if (result) *result = false;
    if (event || result) waiters_.push_back({event, result});
    return true;
}

size_t StatusMenuController::waitingRequests() {
    std::lock_guard g(lock_);
    return waiters_.size();
}

void StatusMenuController::selectSaveFolderForPlugin(HANDLE event, bool* result) {
    if (!enlist(event, result)) {
        // The session is ending: nobody is asked, the waiter is answered at once.
        if (event) SetEvent(event);
        return;
    }
    openFolderPanel();
}

int64_t StatusMenuController::saveFolderNeeded() {
    HANDLE event = CreateEvent(nullptr, 1, 0, nullptr);
    if (!event) return 0;
    bool stored = false;
    // Enlisted here, on the raising thread: an end of the session that comes before the main
    // thread has seen the request still finds this waiter and lets it go.
    if (!enlist(event, &stored)) {
        CloseHandle(event);
        return 0;
    }
    std::weak_ptr<int> alive = alive_;
    kvp::mainQueue().async([this, alive] {
        if (alive.lock()) openFolderPanel();
    });
    WaitForSingleObject(event, INFINITE);
    CloseHandle(event);
    kvp::systemLog("tethrix", "save-folder request answered: %s", stored ? "a folder was stored" : "no folder");
    return stored ? 1 : 0;
}

void StatusMenuController::openFolderPanel() {
    {
        std::lock_guard g(lock_);
        // Requests that come while the panel is open (or on its way) only wait for it.
        if (terminating_ || panelOpen_) return;
        panelOpen_ = true;
    }
    auto record = std::make_unique<_KORVLR_PROPERTY>();
    std::memset(record.get(), 0, sizeof(_KORVLR_PROPERTY));
    record_->ReadProperty(record.get());
    folderPanel_ = std::make_unique<kvui::OpenPanel>();
    kvui::OpenPanel& panel = *folderPanel_;
    panel.level = kPanelLevel;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.allowsMultipleSelection = false;
    panel.canCreateDirectories = true;
    panel.message = kvp::localizedString("SEQSHOOT_SAVE_FOLDER_MESSAGE");
    panel.directoryURL = fieldText(record->StorageSavePath, sizeof record->StorageSavePath);
    kvui::Window* parent = appBaseWindowController_ ? &appBaseWindowController_->window() : nullptr;
    kvp::systemLog("tethrix", "save-folder request: the folder panel opens (%s)",
                   parent ? "over the control panel" : "on its own");
    kvui::Application::shared().activateIgnoringOtherApps(true);
    std::weak_ptr<int> alive = alive_;
    panel.beginSheetModalForWindowCompletionHandler(parent, [this, alive](int64_t response) {
        if (alive.lock()) folderChosen(response);
    });
}

void StatusMenuController::folderChosen(int64_t response) {
    std::string refusal;
    const std::vector<std::string> chosen = folderPanel_ ? folderPanel_->URLs() : std::vector<std::string>{};
    if (response == kvui::ModalResponseOK && !chosen.empty()) {
        const std::string& path = chosen.front();
        if (path.size() > kMaxSavePathBytes) {
            refusal = longPathMessage();
        } else if (CheckDestination(path) != 0) {
            refusal = kvp::localizedString("ZV_ERROR_FOLDER");
        } else {
            // A fresh record: what changed while the panel was open stays.
            auto record = std::make_unique<_KORVLR_PROPERTY>();
            std::memset(record.get(), 0, sizeof(_KORVLR_PROPERTY));
            record_->ReadProperty(record.get());
            std::memset(record->StorageSavePath, 0, sizeof record->StorageSavePath);
            std::memcpy(record->StorageSavePath, path.data(), std::min(path.size(), sizeof record->StorageSavePath - 1));
            const int64_t written = record_->WriteProperty(record.get());
            kvp::systemLog("tethrix", "save-folder request: %s stored (%lld)", path.c_str(), static_cast<long long>(written));
            std::lock_guard g(lock_);
            for (Waiter& w : waiters_)
                if (w.stored) *w.stored = true;
        }
        if (!refusal.empty()) kvp::systemLog("tethrix", "save-folder request: %s refused: %s", path.c_str(), refusal.c_str());
    } else {
        kvp::systemLog("tethrix", "save-folder request: the panel was cancelled");
    }
    answerWaiters();
    if (!refusal.empty()) refuseFolder(refusal);
}

void StatusMenuController::answerWaiters() {
    std::vector<Waiter> answered;
    {
        std::lock_guard g(lock_);
        answered.swap(waiters_);
        panelOpen_ = false;
        for (const Waiter& w : answered)
            if (w.event) SetEvent(w.event);
    }
    if (folderPanel_) retire(std::shared_ptr<kvui::OpenPanel>(std::move(folderPanel_)));
}

void StatusMenuController::refuseFolder(const std::string& message) {
    std::weak_ptr<int> alive = alive_;
    kvp::mainQueue().async([this, alive, message] {
        if (!alive.lock()) return;
        {
            std::lock_guard g(lock_);
            if (terminating_) return;
        }
        kvui::Alert alert;
        alert.messageText = message;
        alert.alertStyle = kvui::Alert::Informational;
        alert.level = kPanelLevel;
        kvui::Application::shared().activateIgnoringOtherApps(true);
        openAlerts_.push_back(&alert);
        alert.runModal();
        // This object may have gone while the alert was open.
        if (!alive.lock()) return;
        openAlerts_.erase(std::remove(openAlerts_.begin(), openAlerts_.end(), &alert), openAlerts_.end());
        // The panel again; a folder chosen now is stored for whoever needs it next.
        selectSaveFolderForPlugin(nullptr, nullptr);
    });
}

int64_t StatusMenuController::applicationError() {
    HANDLE event = CreateEvent(nullptr, 1, 0, nullptr);
    if (!event) return 0;
    {
        std::lock_guard g(lock_);
        if (terminating_) {
            CloseHandle(event);
            return 0;
        }
        alertWaits_.push_back(event);
    }
    std::weak_ptr<int> alive = alive_;
    kvp::mainQueue().async([this, alive, event] {
        if (alive.lock()) runApplicationErrorAlert(event);
    });
    WaitForSingleObject(event, INFINITE);
    CloseHandle(event);
    return 0;
}

void StatusMenuController::runApplicationErrorAlert(HANDLE event) {
    std::weak_ptr<int> alive = alive_;
    bool wanted = false;
    {
        std::lock_guard g(lock_);
        wanted = !terminating_ && std::find(alertWaits_.begin(), alertWaits_.end(), event) != alertWaits_.end();
    }
    if (wanted) {
        kvui::Alert alert;
        alert.messageText = kApplicationError;
        alert.informativeText = kvp::localizedString("APPLICATION_ERROR_INFO");
        alert.alertStyle = kvui::Alert::Critical;
        openAlerts_.push_back(&alert);
        kvp::systemLog("tethrix", "application error: the alert is shown");
        const int64_t answer = alert.runModal();
        if (!alive.lock()) return;
        openAlerts_.erase(std::remove(openAlerts_.begin(), openAlerts_.end(), &alert), openAlerts_.end());
        kvp::systemLog("tethrix", "application error: the alert %s",
                       answer == kvui::ModalResponseAbort ? "was dismissed by the end of the session" : "was answered");
    }
    std::lock_guard g(lock_);
    auto it = std::find(alertWaits_.begin(), alertWaits_.end(), event);
    if (it == alertWaits_.end()) return;  // let go by the end of the session
    alertWaits_.erase(it);
    SetEvent(event);
}

void StatusMenuController::endWaits() {
    std::lock_guard g(lock_);
    terminating_ = true;
    for (const Waiter& w : waiters_)
        if (w.event) SetEvent(w.event);
    waiters_.clear();
    for (HANDLE e : alertWaits_) SetEvent(e);
    alertWaits_.clear();
}

void StatusMenuController::terminateUI() {
    endWaits();
    std::weak_ptr<int> alive = alive_;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(kCloseWaitSeconds);
    if (kvp::isMainThread()) {
        std::weak_ptr<void> panel = closeOnMain();
        // A relay's last hold on the panel is handed to the main queue outside any wait: the
        // loop turns here (not as a wait) until it has run.
        while (!panel.expired() && kvp::mainWaitDepth() == 0 && std::chrono::steady_clock::now() < bound)
            kvp::RunLoop::main().runFor(kvp::Millis(5));
        return;
    }
    // The service and its camera object go once this returns: the windows, and the work of
    // their views, must be gone first. Not inside a wait that a window's own code runs on the
    // main thread, which the closing would pull the window from under.
    auto closing = std::make_shared<std::promise<std::weak_ptr<void>>>();
    std::future<std::weak_ptr<void>> closed = closing->get_future();
    // A modal run opened inside a main-thread wait (a camera lock that turned the loop while
    // the user opened a panel) holds that wait until it ends, and the closing waits for the
    // waits: the modal runs end first, wherever they run.
    kvp::mainQueue().async([this, alive] {
        if (alive.lock()) endModalRuns();
    });
    kvp::mainAsyncOutsideWaits([this, alive, closing] {
        closing->set_value(alive.lock() ? closeOnMain() : std::weak_ptr<void>());
    });
    bool ended = closed.wait_until(bound) == std::future_status::ready;
    if (ended) {
        const std::weak_ptr<void> panel = closed.get();
        while (!panel.expired() && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ended = panel.expired();
    }
    if (!ended) kvp::systemLog("tethrix", "the windows did not close within %d s of the end of the session", kCloseWaitSeconds);
}

void StatusMenuController::endModalRuns() {
    if (folderPanel_) folderPanel_->cancel();
    for (kvui::Alert* a : std::vector<kvui::Alert*>(openAlerts_)) a->cancel();
    kvui::Application::shared().terminate();
}

std::weak_ptr<void> StatusMenuController::closeOnMain() {
    endModalRuns();
    return closeWindows();
}

std::weak_ptr<void> StatusMenuController::closeWindows() {
    // The control panel closes as the user's close does: it saves its frame and both halves'
    // sections, stops its halves and lets go of the camera's events.
    std::weak_ptr<void> panel = proWindow_ ? proWindow_->endToken() : std::weak_ptr<void>();
    if (proWindow_) proWindow_->window()->performClose();
    // A close refused or skipped still lets the window go.
    if (proWindow_) {
        proWindow_->stopRelaying();
        retire(std::move(proWindow_));
    }
    if (appBaseWindowController_) {
        if (ui_.delegateTetherTask() == appBaseWindowController_.get()) ui_.setDelegateTetherTask(nullptr);
        appBaseWindowController_.reset();
    }
    setupWindowContoller_.reset();
    aboutBox_.reset();
    stdBaseWindowController_.reset();
    notifyWC_.reset();
    // The windows go now, not later: their halves' ends wait for the work still at the camera.
    closed_.clear();
    ui_.updateMenuState();
    return panel;
}
