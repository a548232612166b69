// The scripted responder, the runtime's dialog hook, and alerts and panels through the responder.
#include "kvui/application.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvplatform/runloop.h"
#include "kvplatform/uihook.h"
#include "kvui/menu.h"
#include "viewhost.h"

namespace kvui {

// ---- The scripted responder

ScriptedResponder::ScriptedResponder() = default;

// An unset or empty variable counts as success and leaves the queue as it was. False means that
// the file could not be opened or that loadScript() refused at least one line.
bool ScriptedResponder::loadFromEnvironment() {
    const char* path = std::getenv("KVUI_RESPONDER_SCRIPT");
    if (!path || !*path) return true;
    std::ifstream in(path);
    if (!in) {
        kvp::systemLog("kvui", "responder script %s cannot be read", path);
        return false;
    }
    std::stringstream s;
    s << in.rdbuf();
    return loadScript(s.str());
}

// The first word of a line picks the answer's kind. Blank lines and lines starting with # are
// skipped but still counted in n, so a logged number matches the file. A bad line is logged and
// left out while the good lines around it are queued, so false does not mean that nothing was
// loaded. New answers go behind those already waiting.
bool ScriptedResponder::loadScript(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    bool ok = true;
    int n = 0;
    while (std::getline(lines, line)) {
        ++n;
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#') continue;
        Answer a;
        a.kind = kind;
        if (kind == "hold") {
            // "hold alert", "hold open", "hold save": open until the kit cancels it.
            std::string what;
            words >> what;
            if (what != "alert" && what != "open" && what != "save") {
                kvp::systemLog("kvui", "responder script line %d: hold what?", n);
                ok = false;
                continue;
            }
            a.kind = what;
            a.code = 0;
            a.held = true;
        } else if (kind == "alert") {
            std::string code;
            words >> code;
            char* end = nullptr;
            long long v = std::strtoll(code.c_str(), &end, 10);
            // The whole word must be a decimal number: "12x" leaves end on the x and is refused.
            // The upper limit here is loose; runAlert() later clamps the code to the buttons the
            // alert really has.
            if (code.empty() || *end || v < AlertFirstButtonReturn || v > AlertFirstButtonReturn + 100) {
                kvp::systemLog("kvui", "responder script line %d: bad alert answer", n);
                ok = false;
                continue;
            }
            a.code = v;
        } else if (kind == "open" || kind == "save") {
            std::string rest;
            // The rest of the line is split at white space, so "open /a/x /a/y" gives two paths,
            // and a path containing a space cannot be written in a script.
            std::getline(words, rest);
            std::istringstream paths(rest);
            std::string p;
            while (paths >> p) a.paths.push_back(p);
            if (a.paths.empty() || (kind == "save" && a.paths.size() != 1)) {
                kvp::systemLog("kvui", "responder script line %d: no path", n);
                ok = false;
                continue;
            }
            a.code = ModalResponseOK;
        } else if (kind == "cancel") {
            a.code = ModalResponseCancel;
        } else if (kind != "dismiss") {
            kvp::systemLog("kvui", "responder script line %d: unknown answer \"%s\"", n, kind.c_str());
            ok = false;
            continue;
        }
        // Locked per answer, so parsing and logging run without the mutex. Another thread may
        // therefore see a partly loaded queue.
        std::lock_guard<std::mutex> g(mutex_);
        answers_.push_back(std::move(a));
    }
    return ok;
}

void ScriptedResponder::answerAlert(int64_t code) {
    std::lock_guard<std::mutex> g(mutex_);
    answers_.push_back({"alert", code, {}});
}
void ScriptedResponder::answerOpen(std::vector<std::string> paths) {
    std::lock_guard<std::mutex> g(mutex_);
    answers_.push_back({"open", ModalResponseOK, std::move(paths)});
}
void ScriptedResponder::answerSave(std::string path) {
    std::lock_guard<std::mutex> g(mutex_);
    answers_.push_back({"save", ModalResponseOK, {std::move(path)}});
}
void ScriptedResponder::answerCancel() {
    std::lock_guard<std::mutex> g(mutex_);
    answers_.push_back({"cancel", ModalResponseCancel, {}});
}
void ScriptedResponder::answerDismiss() {
    std::lock_guard<std::mutex> g(mutex_);
    answers_.push_back({"dismiss", 0, {}});
}

std::vector<ScriptedResponder::Record> ScriptedResponder::records() const {
    std::lock_guard<std::mutex> g(mutex_);
    return records_;
}

size_t ScriptedResponder::pendingAnswers() const {
    std::lock_guard<std::mutex> g(mutex_);
    return answers_.size();
}

void ScriptedResponder::clearAnswers() {
    std::lock_guard<std::mutex> g(mutex_);
    answers_.clear();
}

// Looks at the front answer alone. One that does not fit stays there and holds back those behind
// it: with "open" then "alert" queued, an alert request gets nothing and falls to its default, and
// both answers remain. A plain "cancel" fits an open or a save request, but not an alert.
std::optional<ScriptedResponder::Answer> ScriptedResponder::take(const std::string& kind) {
    std::lock_guard<std::mutex> g(mutex_);
    if (answers_.empty()) return std::nullopt;
    const Answer& a = answers_.front();
    bool fits = a.kind == kind || (a.kind == "cancel" && !a.held && (kind == "open" || kind == "save"));
    if (!fits) return std::nullopt;
    // The reference points into the queue, so the answer is copied before pop_front() destroys the
    // element.
    Answer out = a;
    answers_.pop_front();
    return out;
}

// Runs without the mutex held, so the callback may itself queue answers or read the records. What
// it queues serves later requests; the present one has already missed its turn and gets the
// default.
void ScriptedResponder::unscripted(const Record& r) {
    kvp::systemLog("kvui", "unscripted %s \"%s\": %s", r.kind.c_str(), r.title.c_str(),
                   r.kind == "alert" ? "first button" : "cancelled");
    if (unscripted_) unscripted_(r);
}

void ScriptedResponder::record(Record r) {
    std::lock_guard<std::mutex> g(mutex_);
    records_.push_back(std::move(r));
}

// Does from code what a "hold" line does in a script: the next fitting request stays open until
// releaseHeld() or cancelRequest() ends it.
void ScriptedResponder::answerHeld(const std::string& kind) {
    std::lock_guard<std::mutex> g(mutex_);
    Answer a{kind, 0, {}, true};
    answers_.push_back(std::move(a));
}

// An ended entry stays in held_ until its waiting hold() wakes and erases it, hence the test of
// both flags.
bool ScriptedResponder::isHolding() const {
    std::lock_guard<std::mutex> g(mutex_);
    return std::any_of(held_.begin(), held_.end(), [](const Held& h) { return h.open && !h.ended; });
}

// With no request open, the code and paths are dropped. The code is not checked here: runAlert()
// clamps it to the buttons, and runPanel() takes it as a cancel unless it is ModalResponseOK with
// at least one path.
void ScriptedResponder::releaseHeld(int64_t code, std::vector<std::string> paths) {
    std::lock_guard<std::mutex> g(mutex_);
    // The innermost open request first.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        if (it->open && !it->ended) {
            it->answer.code = code;
            it->answer.paths = std::move(paths);
            it->ended = true;
            break;
        }
    kvp::RunLoop::main().post([] {});  // wakes the waiting loop
}

// An id of 0 cancels all held requests; nextRequestId() starts at 1, so 0 cannot name a real alert
// or panel. An id that is not held changes nothing and leaves no record.
void ScriptedResponder::cancelRequest(uint64_t id) {
    std::vector<uint64_t> ended;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (Held& h : held_)
            if (h.open && !h.ended && (id == 0 || h.id == id)) {
                h.ended = h.cancelled = true;
                ended.push_back(h.id);
            }
    }
    // Recorded after the lock is released, because record() locks the same non-recursive mutex and
    // would deadlock inside the block above.
    for (uint64_t e : ended) record({"cancel", {}, {}, e, 0, {}});
}

// Blocks its caller, yet keeps the main loop turning in slices of 5 ms until the entry is marked
// as ended. Handlers run from that loop may open further requests, which nest on the stack, so an
// outer hold() returns after the inner ones even if it was ended first.
ScriptedResponder::Answer ScriptedResponder::hold(uint64_t id, const std::string& kind) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        Held h;
        h.id = id;
        h.open = true;
        h.answer.kind = kind;
        held_.push_back(std::move(h));
    }
    // The entry is searched for by id on each turn, since nested requests add and erase entries
    // and could leave a kept iterator stale. The lock is gone before the loop runs, so handlers
    // can call releaseHeld().
    auto ended = [&] {
        std::lock_guard<std::mutex> g(mutex_);
        for (const Held& h : held_)
            if (h.id == id) return h.ended;
        return true;
    };
    // As a dialog's own event loop: the main queue and Qt go on meanwhile.
    while (!ended()) kvp::RunLoop::main().runFor(kvp::Millis(5));
    std::lock_guard<std::mutex> g(mutex_);
    auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.id == id; });
    Answer out = it->answer;
    // The kind "cancel" is what tells runAlert() that the code is no button. An entry ends once,
    // so a release and a cancel cannot both apply.
    if (it->cancelled) {
        out.kind = "cancel";
        out.code = kind == "alert" ? ModalResponseAbort : ModalResponseCancel;
        out.paths.clear();
    }
    held_.erase(it);
    return out;
}

// The request is recorded before an answer is sought, so records() already shows it while it is
// held open.
int64_t ScriptedResponder::runAlert(const AlertRequest& r) {
    Record rec{"alert", r.messageText, r.buttons, r.id, r.level, r.parent ? r.parent->title() : std::string()};
    record(rec);
    auto a = take("alert");
    if (!a) {
        unscripted(rec);
        return AlertFirstButtonReturn;
    }
    if (a->held) {
        Answer h = hold(r.id, "alert");
        // Returned ahead of the clamp below, which would force the abort code into the range of
        // the buttons.
        if (h.kind == "cancel") return h.code;
        a = h;
    }
    // Button codes count up from AlertFirstButtonReturn. With three buttons the last is that plus
    // 2, so a scripted plus 5 becomes plus 2. No buttons count as one.
    int64_t last = AlertFirstButtonReturn + int64_t(std::max<size_t>(r.buttons.size(), 1)) - 1;
    return std::min(std::max(a->code, int64_t(AlertFirstButtonReturn)), last);
}

PanelAnswer ScriptedResponder::runPanel(const PanelRequest& r) {
    Record rec{r.save ? "save" : "open", r.message, {}, r.id, r.level, r.parent ? r.parent->title() : std::string()};
    record(rec);
    PanelAnswer out;
    auto a = take(rec.kind);
    if (!a) {
        unscripted(rec);
        return out;
    }
    if (a->held) a = hold(r.id, rec.kind);
    // An OK without a path counts as a cancel, and paths are handed on with an OK alone, so a
    // cancelled caller gets none.
    out.response = a->code == ModalResponseOK && !a->paths.empty() ? ModalResponseOK : ModalResponseCancel;
    if (out.response == ModalResponseOK) out.paths = a->paths;
    return out;
}

// Returns at once, unlike alerts and panels. The inner block ends the lock before take() locks the
// same mutex. A "dismiss" at the front is used up even when there is no callback, and the callback
// goes through the main queue so that it does not run inside the caller's own call.
void ScriptedResponder::showDialog(const DialogRequest& r, std::function<void()> dismissed) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        records_.push_back({"dialog", r.title, {r.button}, r.id, r.level, {}});
    }
    // A dialog waits for nobody; a scripted dismissal closes it on a later turn.
    if (take("dismiss") && dismissed) kvp::mainQueue().async(dismissed);
}

void ScriptedResponder::raiseDialog(uint64_t id, int level) {
    std::lock_guard<std::mutex> g(mutex_);
    records_.push_back({"raise", {}, {}, id, level, {}});
}

void ScriptedResponder::closeDialog(uint64_t id) {
    std::lock_guard<std::mutex> g(mutex_);
    records_.push_back({"close", {}, {}, id, 0, {}});
}

// ---- The runtime's dialog hook

namespace {

// Passes the runtime's dialogs on to the responder. It asks for the responder on each call instead
// of keeping one, so installUiHook() can set the hook first and the scripted responder after it.
class KitUiHook : public kvp::UiHook {
public:
    void showDialog(kvp::DialogId id, const kvp::DialogSpec& s, std::function<void()> dismissed) override {
        DialogRequest r{id, s.title, s.messageUpper, s.messageLower, s.button, s.level};
        if (s.activate) Application::shared().activateIgnoringOtherApps(true);
        responder().showDialog(r, std::move(dismissed));
    }
    void raiseDialog(kvp::DialogId id, int level) override { responder().raiseDialog(id, level); }
    void closeDialog(kvp::DialogId id) override { responder().closeDialog(id); }
};

}  // namespace

// Without a script the present responder stays. With one, the scripted responder goes in even if
// loading failed; requests that find no answer then get the unscripted defaults.
void installUiHook() {
    kvp::setUiHook(std::make_shared<KitUiHook>());
    const char* script = std::getenv("KVUI_RESPONDER_SCRIPT");
    if (!script || !*script) return;
    auto scripted = std::make_shared<ScriptedResponder>();
    scripted->loadFromEnvironment();
    setResponder(scripted);
}

// ---- Alerts and panels

namespace {

// One counter serves alerts and panels, so their ids do not clash. It starts at 1, which leaves 0
// to mean "nothing open" in openId_.
uint64_t nextRequestId() {
    static uint64_t n = 0;
    return ++n;
}

AlertRequest requestOf(const Alert& a) {
    AlertRequest r{a.messageText, a.informativeText, a.buttons(), int(a.alertStyle)};
    // An alert without buttons still gets one, so the first button code has something to refer to.
    if (r.buttons.empty()) r.buttons.push_back("OK");
    return r;
}

}  // namespace

// An alert can be destroyed from a handler while its own run() is still waiting. The cancel ends
// that wait, and run() then finds life_ expired.
Alert::~Alert() {
    if (openId_) responder().cancelRequest(openId_);
}

int64_t Alert::run(Window* parent) {
    AlertRequest r = requestOf(*this);
    r.parent = parent;
    r.level = levelAboveShownWindows(level, parent);
    // Set before the responder is asked, so cancel() called from a handler during the wait can
    // find the request.
    r.id = openId_ = nextRequestId();
    std::weak_ptr<int> life = life_;
    int64_t code = responder().runAlert(r);
    // The responder may have run the main loop, and the alert may be gone by now. The weak pointer
    // is a local, so it can be tested without touching the object.
    if (!life.expired()) openId_ = 0;
    return code;
}

int64_t Alert::runModal() {
    assertMainThread("Alert::runModal");
    if (Application::shared().isTerminating()) return ModalResponseAbort;
    return run(nullptr);
}

// Returns before the alert appears; the work runs on a later turn of the main queue. If the alert
// has been destroyed by then, nothing is shown and the handler is not called.
void Alert::beginSheetModalForWindowCompletionHandler(Window* window, std::function<void(int64_t)> handler) {
    assertMainThread("Alert::beginSheet");
    std::weak_ptr<int> life = life_;
    // The raw window pointer cannot tell that its window was deleted. The QPointer turns null when
    // the host widget goes, and the queued block relies on that before it uses the window.
    QPointer<QWidget> host = window ? window->hostWidget() : nullptr;
    kvp::mainQueue().async([this, life, window, host, handler] {
        if (life.expired()) return;
        Window* parent = host ? window : nullptr;  // a parent that went meanwhile is none
        int64_t code = Application::shared().isTerminating() ? ModalResponseAbort : run(parent);
        // The handler is a captured copy, so it is called even if the alert was destroyed during
        // run(). On termination it still hears, with the abort code.
        if (handler) handler(code);
    });
}

void Alert::cancel() {
    assertMainThread("Alert::cancel");
    if (openId_) responder().cancelRequest(openId_);
}

PanelRequest SavePanel::request() const {
    PanelRequest r;
    r.save = true;
    r.message = message;
    r.prompt = prompt;
    r.directory = directoryURL;
    r.nameFieldStringValue = nameFieldStringValue;
    r.allowedFileTypes = allowedFileTypes;
    r.canCreateDirectories = canCreateDirectories;
    return r;
}

// An answer without paths clears the choice of an earlier run, so after a cancel url_ is empty.
void SavePanel::took(const PanelAnswer& a) { url_ = a.paths.empty() ? std::string() : a.paths.front(); }

SavePanel::~SavePanel() {
    if (openId_) responder().cancelRequest(openId_);
}

// Termination is checked here, so runModal() and the sheet share the check, and the old choice is
// cleared as for a cancel.
int64_t SavePanel::run(Window* parent) {
    if (Application::shared().isTerminating()) {
        took({});
        return ModalResponseCancel;
    }
    PanelRequest r = request();
    r.parent = parent;
    r.level = levelAboveShownWindows(level, parent);
    r.id = openId_ = nextRequestId();
    std::weak_ptr<int> life = life_;
    PanelAnswer a = responder().runPanel(r);
    // The panel was destroyed while the request was open: the response can still be returned, but
    // there is no object left to store the paths in.
    if (life.expired()) return a.response;
    openId_ = 0;
    took(a);
    return a.response;
}

int64_t SavePanel::runModal() {
    assertMainThread("runModal");
    return run(nullptr);
}

void SavePanel::beginSheetModalForWindowCompletionHandler(Window* window, std::function<void(int64_t)> handler) {
    assertMainThread("beginSheet");
    std::weak_ptr<int> life = life_;
    QPointer<QWidget> host = window ? window->hostWidget() : nullptr;
    kvp::mainQueue().async([this, life, window, host, handler] {
        if (life.expired()) return;
        int64_t code = run(host ? window : nullptr);
        if (handler) handler(code);
    });
}

void SavePanel::cancel() {
    assertMainThread("SavePanel::cancel");
    if (openId_) responder().cancelRequest(openId_);
}

// Starts from the save panel's fields and then clears save, which is what makes the scripted
// responder look for an "open" answer.
PanelRequest OpenPanel::request() const {
    PanelRequest r = SavePanel::request();
    r.save = false;
    r.canChooseFiles = canChooseFiles;
    r.canChooseDirectories = canChooseDirectories;
    r.allowsMultipleSelection = allowsMultipleSelection;
    return r;
}

// Keeps the full list, then lets the base store the first path as the single choice.
void OpenPanel::took(const PanelAnswer& a) {
    urls_ = a.paths;
    SavePanel::took(a);
}

}  // namespace kvui
