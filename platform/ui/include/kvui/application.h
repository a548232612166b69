#pragma once
// The application object, the main-thread queue, the Qt run-loop hook, and alerts, panels
// and dialogs behind one responder that is Qt's or a script's.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kvui/view.h"

namespace kvui {

class Menu;

// Runs the main run loop inside Qt: each slice of the main run loop is a Qt event loop, and a
// lasting notifier on the run loop's wake-up descriptor serves the main queue in every other
// Qt event loop too (QApplication::exec, menus, dialogs, modal runs). Call on the main thread
// once QApplication exists.
void installQtRunLoopHook();

// Queues the task on the main queue; it is dropped when the view is freed before it runs.
void mainAsync(const View* view, std::function<void()> task);

class Control;

// The application's own delegate: the kit keeps it for the callers and tells it when a button
// or slider is enabled or disabled.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void setMenuEnabledEnabled(Control* control, bool enabled) {}
    // Switches every top-level menu of the application on or off.
    virtual void updateAllMenuEnabled(bool enabled) {}
};

// Modal responses.
enum : int64_t {
    ModalResponseStop = -1000,
    ModalResponseAbort = -1001,
    ModalResponseContinue = -1002,
    ModalResponseOK = 1,
    ModalResponseCancel = 0,
    AlertFirstButtonReturn = 1000,
};

class Application {
public:
    static Application& shared();
    ApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(ApplicationDelegate* d) { delegate_ = d; }
    Menu* mainMenu() const { return mainMenu_; }
    // Not owned. Its items' key equivalents work in every window of the application.
    void setMainMenu(Menu* m);
    // Runs until stopModal or abortModal; the window is shown over the others meanwhile.
    int64_t runModalForWindow(Window& window);
    void stopModal();
    void stopModalWithCode(int64_t code);
    void abortModal();
    Window* modalWindow() const;
    // Delivers an event again, to the window it names.
    void sendEvent(const Event& e);
    void activateIgnoringOtherApps(bool flag);

private:
    struct Modal;
    ApplicationDelegate* delegate_ = nullptr;
    Menu* mainMenu_ = nullptr;
    std::vector<Modal*> modals_;
};

// ---- Requests a responder answers.

struct AlertRequest {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;  // first is the default
    int style = 0;                     // 0 warning, 1 informational, 2 critical
};

struct PanelRequest {
    bool save = false;
    std::string message;
    std::string prompt;
    std::string directory;
    std::string nameFieldStringValue;     // save panels
    std::vector<std::string> allowedFileTypes;
    bool canChooseFiles = true, canChooseDirectories = false, allowsMultipleSelection = false;
    bool canCreateDirectories = true;
};

struct PanelAnswer {
    int64_t response = ModalResponseCancel;
    std::vector<std::string> paths;
};

struct DialogRequest {
    uint64_t id = 0;
    std::string title, messageUpper, messageLower, button;
    int level = 0;
};

// Shows alerts, panels and the runtime hook's dialogs. Runs on the main thread.
class Responder {
public:
    virtual ~Responder() = default;
    // 1000 for the first button, 1001 for the second, ...
    virtual int64_t runAlert(const AlertRequest& r) = 0;
    virtual PanelAnswer runPanel(const PanelRequest& r) = 0;
    // dismissed() when the user closes it.
    virtual void showDialog(const DialogRequest& r, std::function<void()> dismissed) = 0;
    virtual void raiseDialog(uint64_t id, int level) = 0;
    virtual void closeDialog(uint64_t id) = 0;
};

// The responder in use (Qt's unless one was set).
Responder& responder();
void setResponder(std::shared_ptr<Responder> r);  // null restores Qt's
std::shared_ptr<Responder> qtResponder();

// Answers from a script: given by the test, or read from the file that KVUI_RESPONDER_SCRIPT
// names ("alert 1001", "open /path ...", "save /path", "cancel", "dismiss": one answer a line,
// used in order). Every request is recorded. An unscripted request gets the first button or
// cancel and is logged (and reported to the unscripted handler); nothing ever waits.
class ScriptedResponder : public Responder {
public:
    struct Record {
        std::string kind;   // "alert", "open", "save", "dialog", "raise", "close"
        std::string title;  // message text, panel message or dialog title
        std::vector<std::string> buttons;
        uint64_t id = 0;
        int level = 0;
    };
    struct Answer {
        std::string kind;  // "alert", "open", "save", "cancel", "dismiss"
        int64_t code = AlertFirstButtonReturn;
        std::vector<std::string> paths;
    };

    ScriptedResponder();
    // Loads KVUI_RESPONDER_SCRIPT's file when the variable is set; false when it cannot be read.
    bool loadFromEnvironment();
    bool loadScript(const std::string& text);
    void answerAlert(int64_t code);
    void answerOpen(std::vector<std::string> paths);
    void answerSave(std::string path);
    void answerCancel();
    void answerDismiss();
    std::vector<Record> records() const;
    size_t pendingAnswers() const;
    // Called (on the main thread) for every request that found no answer.
    void setUnscriptedHandler(std::function<void(const Record&)> h) { unscripted_ = std::move(h); }

    int64_t runAlert(const AlertRequest& r) override;
    PanelAnswer runPanel(const PanelRequest& r) override;
    void showDialog(const DialogRequest& r, std::function<void()> dismissed) override;
    void raiseDialog(uint64_t id, int level) override;
    void closeDialog(uint64_t id) override;

private:
    std::optional<Answer> take(const std::string& kind);
    void unscripted(const Record& r);

    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    std::vector<Record> records_;
    std::function<void(const Record&)> unscripted_;
};

// Shows the runtime's user-interface hook dialogs (the session bundle's) through the responder,
// and, when KVUI_RESPONDER_SCRIPT names a script, makes a scripted responder of it the one in
// use (for runs under a test harness).
void installUiHook();

// ---- Alerts and panels.

class Alert {
public:
    enum Style { Warning = 0, Informational = 1, Critical = 2 };
    std::string messageText;
    std::string informativeText;
    Style alertStyle = Warning;
    void addButtonWithTitle(std::string title) { buttons_.push_back(std::move(title)); }
    const std::vector<std::string>& buttons() const { return buttons_; }
    // 1000 for the first button, 1001 for the second, ...
    int64_t runModal();
    // Completes on a later turn of the main run loop, never inside the call.
    void beginSheetModalForWindowCompletionHandler(Window* window, std::function<void(int64_t)> handler);

private:
    std::vector<std::string> buttons_;
};

class SavePanel {
public:
    std::string message, prompt, directoryURL, nameFieldStringValue;
    std::vector<std::string> allowedFileTypes;
    bool canCreateDirectories = true;
    // ModalResponseOK or ModalResponseCancel.
    int64_t runModal();
    void beginSheetModalForWindowCompletionHandler(Window* window, std::function<void(int64_t)> handler);
    // The chosen file (a path), empty when cancelled.
    const std::string& URL() const { return url_; }

protected:
    virtual PanelRequest request() const;
    virtual void took(const PanelAnswer& a);
    std::string url_;
};

class OpenPanel : public SavePanel {
public:
    bool canChooseFiles = true, canChooseDirectories = false, allowsMultipleSelection = false;
    const std::vector<std::string>& URLs() const { return urls_; }

protected:
    PanelRequest request() const override;
    void took(const PanelAnswer& a) override;

private:
    std::vector<std::string> urls_;
};

}  // namespace kvui
