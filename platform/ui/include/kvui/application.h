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
    // Recomputes the menus' states (after a change of priority or connection a panel made).
    virtual void updateMenuState() {}
    // The View menu's area-move items, from whether the zoomed live view can move now.
    virtual void updateViewMenuAreaMoveState() {}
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
    // Not owned. Its items' key equivalents work in every window of the application, and
    // windows that show a menu bar show it.
    void setMainMenu(Menu* m);
    // Runs the window modally, at its own level over the others, until stopModal or
    // abortModal (their code), the window's close (ModalResponseStop) or terminate
    // (ModalResponseAbort). The main queue keeps running meanwhile.
    int64_t runModalForWindow(Window& window);
    void stopModal();
    void stopModalWithCode(int64_t code);
    void abortModal();
    Window* modalWindow() const;
    // The end of the application's session: every modal run ends with ModalResponseAbort,
    // open alerts and panels are cancelled, and later modal runs end at once.
    void terminate();
    bool isTerminating() const { return terminating_; }
    // Internal: a window closed or went away.
    void windowClosed(Window* window);
    // Delivers an event again, to the window it names.
    void sendEvent(const Event& e);
    // Brings the application forward: a hidden one is shown again first.
    void activateIgnoringOtherApps(bool flag);
    // The desktop hides no application: hiding minimises every shown window of this one, and
    // unhiding shows every minimised one again as it was.
    void hide();
    void unhideAllApplications();
    bool isHidden() const { return hidden_; }

private:
    struct Modal;
    ApplicationDelegate* delegate_ = nullptr;
    Menu* mainMenu_ = nullptr;
    std::vector<Modal*> modals_;
    bool terminating_ = false;
    bool hidden_ = false;
};

// ---- Requests a responder answers.

// Alerts and panels open over a parent window when they have one, and at a level above every
// stay-on-top window shown (the kit fills it in); `id` names the open request for a cancel.
struct AlertRequest {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;  // first is the default
    int style = 0;                     // 0 warning, 1 informational, 2 critical
    Window* parent = nullptr;
    int level = 0;
    uint64_t id = 0;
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
    Window* parent = nullptr;
    int level = 0;
    uint64_t id = 0;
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
    // Ends the open alert or panel of that request: an alert answers ModalResponseAbort, a
    // panel ModalResponseCancel. Nothing when it is not open (any more). 0 ends every one.
    virtual void cancelRequest(uint64_t id) = 0;
};

// The level an alert or panel opens at: above every stay-on-top window shown and its parent.
int levelAboveShownWindows(int asked, const Window* parent);

// The responder in use (Qt's unless one was set).
Responder& responder();
void setResponder(std::shared_ptr<Responder> r);  // null restores Qt's
std::shared_ptr<Responder> qtResponder();

// Answers from a script: given by the test, or read from the file that KVUI_RESPONDER_SCRIPT
// names ("alert 1001", "open /path ...", "save /path", "cancel", "dismiss", and "hold alert",
// "hold open" or "hold save" for a held answer: one answer a line, used in order). Every
// request is recorded. An unscripted request gets the first button or cancel and is logged
// (and reported to the unscripted handler). Only a held answer waits: its alert or panel stays
// open, the main run loop turning, until the test releases it or the kit cancels it.
class ScriptedResponder : public Responder {
public:
    struct Record {
        std::string kind;   // "alert", "open", "save", "dialog", "raise", "close", "cancel"
        std::string title;  // message text, panel message or dialog title
        std::vector<std::string> buttons;
        uint64_t id = 0;
        int level = 0;
        std::string parent;  // the parent window's title
    };
    struct Answer {
        std::string kind;  // "alert", "open", "save", "cancel", "dismiss"
        int64_t code = AlertFirstButtonReturn;
        std::vector<std::string> paths;
        bool held = false;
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
    // The next request of the kind ("alert", "open" or "save") stays open until releaseHeld.
    void answerHeld(const std::string& kind);
    // Whether a held request is open now (thread-safe).
    bool isHolding() const;
    // Ends the held request with that answer (from any thread): an alert's button code, or a
    // panel's ModalResponseOK with its paths or ModalResponseCancel.
    void releaseHeld(int64_t code, std::vector<std::string> paths = {});
    std::vector<Record> records() const;
    size_t pendingAnswers() const;
    // Drops the answers no request took (a test that starts clean of earlier ones).
    void clearAnswers();
    // Called (on the main thread) for every request that found no answer.
    void setUnscriptedHandler(std::function<void(const Record&)> h) { unscripted_ = std::move(h); }

    int64_t runAlert(const AlertRequest& r) override;
    PanelAnswer runPanel(const PanelRequest& r) override;
    void showDialog(const DialogRequest& r, std::function<void()> dismissed) override;
    void raiseDialog(uint64_t id, int level) override;
    void closeDialog(uint64_t id) override;
    void cancelRequest(uint64_t id) override;

private:
    std::optional<Answer> take(const std::string& kind);
    void unscripted(const Record& r);
    void record(Record r);
    // Waits with the main run loop turning until the held request ends; its answer.
    Answer hold(uint64_t id, const std::string& kind);

    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    std::vector<Record> records_;
    std::function<void(const Record&)> unscripted_;
    struct Held {
        uint64_t id = 0;
        bool open = false, ended = false, cancelled = false;
        Answer answer;
    };
    std::vector<Held> held_;
};

// Shows the runtime's user-interface hook dialogs (the session bundle's) through the responder,
// and, when KVUI_RESPONDER_SCRIPT names a script, makes a scripted responder of it the one in
// use (for runs under a test harness).
void installUiHook();

// ---- Alerts and panels.

class Alert {
public:
    enum Style { Warning = 0, Informational = 1, Critical = 2 };
    ~Alert();
    std::string messageText;
    std::string informativeText;
    Style alertStyle = Warning;
    // The level asked for; the alert opens above every stay-on-top window in any case.
    int level = 0;
    void addButtonWithTitle(std::string title) { buttons_.push_back(std::move(title)); }
    const std::vector<std::string>& buttons() const { return buttons_; }
    // 1000 for the first button, 1001 for the second, ...; ModalResponseAbort when cancelled.
    int64_t runModal();
    // Over the window; completes on a later turn of the main run loop, never inside the call.
    void beginSheetModalForWindowCompletionHandler(Window* window, std::function<void(int64_t)> handler);
    // Ends the alert while it is open.
    void cancel();
    bool isOpen() const { return openId_ != 0; }

private:
    int64_t run(Window* parent);
    std::vector<std::string> buttons_;
    uint64_t openId_ = 0;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

class SavePanel {
public:
    virtual ~SavePanel();
    std::string message, prompt, directoryURL, nameFieldStringValue;
    std::vector<std::string> allowedFileTypes;
    bool canCreateDirectories = true;
    int level = 0;
    // ModalResponseOK or ModalResponseCancel.
    int64_t runModal();
    void beginSheetModalForWindowCompletionHandler(Window* window, std::function<void(int64_t)> handler);
    // Ends the panel while it is open, as its Cancel button does.
    void cancel();
    bool isOpen() const { return openId_ != 0; }
    // The chosen file (a path), empty when cancelled.
    const std::string& URL() const { return url_; }

protected:
    virtual PanelRequest request() const;
    virtual void took(const PanelAnswer& a);
    std::string url_;

private:
    int64_t run(Window* parent);
    uint64_t openId_ = 0;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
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
