// The main run loop inside Qt, the main-thread queue, modal runs, and the responders behind
// alerts, panels and the runtime's dialogs. This file: the run loop, the application and Qt's
// responder; the scripted responder, the dialog hook, alerts and panels are in
// applicationdialogs.cpp.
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

// ---- The main run loop inside Qt.
//
// A slice of the main run loop is one QEventLoop, ended by a single-shot timer at the slice's
// end. Our own work comes in through the run loop's wake-up descriptor (posts, new timers,
// ready sources) and a timer for the next due run-loop timer; both call processReady(). Outside
// slices a lasting notifier does the same, so the main queue also runs in QApplication::exec
// and in the event loops of menus, dialogs and modal runs.

namespace {

// The notifier watching the descriptor now: the innermost slice's, or the lasting one. A
// nested slice disables the outer one, so that only one notifier watches at a time.
QSocketNotifier* gActiveNotifier = nullptr;
QSocketNotifier* gLastingNotifier = nullptr;
QTimer* gLastingTimer = nullptr;

void serveLasting() {
    if (gActiveNotifier != gLastingNotifier) return;  // a slice is serving
    const kvp::Millis next = kvp::RunLoop::main().processReady();
    if (next.count() >= 0)
        gLastingTimer->start(next);
    else
        gLastingTimer->stop();
}

void runQtSlice(kvp::RunLoop& loop, kvp::Millis slice) {
    QEventLoop events;
    QTimer sliceEnd;
    sliceEnd.setSingleShot(true);
    QObject::connect(&sliceEnd, &QTimer::timeout, &events, &QEventLoop::quit);

    QTimer nextTimer;
    nextTimer.setSingleShot(true);
    QSocketNotifier wake(loop.wakeFd(), QSocketNotifier::Read);

    auto serve = [&] {
        const kvp::Millis next = loop.processReady();
        if (loop.stopRequested()) {
            events.quit();
            return;
        }
        if (next.count() >= 0)
            nextTimer.start(next);
        else
            nextTimer.stop();
    };
    QObject::connect(&wake, &QSocketNotifier::activated, &events, serve);
    QObject::connect(&nextTimer, &QTimer::timeout, &events, serve);

    QSocketNotifier* outer = gActiveNotifier;
    if (outer) outer->setEnabled(false);
    gActiveNotifier = &wake;

    sliceEnd.start(std::max(slice, kvp::Millis(0)));
    serve();
    // A stop before the first pass ends the slice at once; otherwise run until its end. A task
    // of the first pass may have run a nested loop past the slice's end: the end's quit came
    // before exec (which would forget it), so the slice is over.
    if (!loop.stopRequested() && sliceEnd.isActive()) events.exec();

    gActiveNotifier = outer;
    if (outer) {
        outer->setEnabled(true);
        // Work may have come in meanwhile that the lasting notifier has not seen yet.
        if (outer == gLastingNotifier) QTimer::singleShot(0, gLastingNotifier, serveLasting);
    }
}

}  // namespace

void installQtRunLoopHook() {
    assertMainThread("installQtRunLoopHook");
    kvp::RunLoop::setMainSliceHook(runQtSlice);
    if (gLastingNotifier) return;
    gLastingNotifier = new QSocketNotifier(kvp::RunLoop::main().wakeFd(), QSocketNotifier::Read, qApp);
    gLastingTimer = new QTimer(gLastingNotifier);
    gLastingTimer->setSingleShot(true);
    QObject::connect(gLastingNotifier, &QSocketNotifier::activated, serveLasting);
    QObject::connect(gLastingTimer, &QTimer::timeout, serveLasting);
    gActiveNotifier = gLastingNotifier;
    QTimer::singleShot(0, gLastingNotifier, serveLasting);
}

void mainAsync(const View* view, std::function<void()> task) {
    if (!task) return;
    std::weak_ptr<void> token;
    if (view) token = view->lifetimeToken();
    bool watched = view != nullptr;
    kvp::mainQueue().async([token, watched, task = std::move(task)] {
        if (watched && token.expired()) return;
        task();
    });
}

// ---- Application

namespace {

// Whether the widget with the keyboard takes the key itself, asked as Qt asks before its own
// shortcuts: a line edit or text edit being typed into takes its text, its cursor keys and its
// editing keys; the kit's host widget answers for an editing view (ViewHost::event).
bool focusTakes(QWidget* focus, const QKeyEvent& k) {
    if (!focus) return false;
    QKeyEvent ask(QEvent::ShortcutOverride, k.key(), k.modifiers(), k.nativeScanCode(), k.nativeVirtualKey(),
                  k.nativeModifiers(), k.text(), k.isAutoRepeat(), k.count());
    ask.ignore();
    QCoreApplication::sendEvent(focus, &ask);
    return ask.isAccepted();
}

// Key equivalents of the main menu, for every window: a key press that one of its items
// answers runs that item instead of reaching the focused widget, unless that widget is an
// editor that takes the key (typing "a" into a field types an "a").
class KeyEquivalents : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !o->isWidgetType()) return false;
        Menu* m = Application::shared().mainMenu();
        if (!m) return false;
        // The first receiver decides: a press taken here goes to no widget.
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Shift || k->key() == Qt::Key_Control || k->key() == Qt::Key_Meta || k->key() == Qt::Key_Alt)
            return false;
        // Asked again as the press goes up from the focus widget to its parents, with the
        // same answer: an editor's key never reaches a menu on the way.
        QWidget* focus = QApplication::focusWidget();
        auto* receiver = static_cast<QWidget*>(o);
        if (focusTakes(receiver, *k) || (focus && focus != receiver && focusTakes(focus, *k))) return false;
        return m->performKeyEquivalent(k->key(), modifierFlagsOf(k->modifiers()));
    }
};

}  // namespace

void Application::setMainMenu(Menu* m) {
    assertMainThread("setMainMenu");
    mainMenu_ = m;
    static KeyEquivalents* filter = nullptr;
    if (!filter && qApp) {
        filter = new KeyEquivalents;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
    }
    if (m) m->watchTopLevelItems([] {
        for (Window* w : Window::all()) w->menuBarChanged();
    });
    for (Window* w : Window::all()) w->menuBarChanged();
}

struct Application::Modal {
    QEventLoop loop;
    int64_t code = ModalResponseStop;
    Window* window = nullptr;
    bool ended = false;
    void end(int64_t c) {
        if (ended) return;
        ended = true;
        code = c;
        loop.quit();
    }
};

void windowClosedForModal(Window* window) { Application::shared().windowClosed(window); }

Application& Application::shared() {
    static Application* a = new Application;  // never freed: queued tasks may outlive statics
    return *a;
}

int64_t Application::runModalForWindow(Window& window) {
    assertMainThread("runModalForWindow");
    if (terminating_) return ModalResponseAbort;
    Modal m;
    m.window = &window;
    modals_.push_back(&m);
    // The window, not the run, may go first: the run then ends as for a close.
    QPointer<QWidget> w = window.hostWidget();
    bool wasShown = w->isVisible();
    if (wasShown) w->hide();
    w->setWindowModality(Qt::ApplicationModal);
    window.makeKeyAndOrderFront();
    if (!m.ended) m.loop.exec();
    modals_.erase(std::remove(modals_.begin(), modals_.end(), &m), modals_.end());
    if (w) {
        bool shown = w->isVisible();
        if (shown) w->hide();
        w->setWindowModality(Qt::NonModal);
        if (shown) w->show();
    }
    return m.code;
}

void Application::stopModalWithCode(int64_t code) {
    assertMainThread("stopModal");
    for (auto it = modals_.rbegin(); it != modals_.rend(); ++it)
        if (!(*it)->ended) {
            (*it)->end(code);
            return;
        }
}

void Application::windowClosed(Window* window) {
    for (Modal* m : modals_)
        if (m->window == window) {
            m->end(ModalResponseStop);
            m->window = nullptr;
        }
}

void Application::terminate() {
    assertMainThread("terminate");
    terminating_ = true;
    for (Modal* m : modals_) m->end(ModalResponseAbort);
    responder().cancelRequest(0);
}

void Application::hide() {
    assertMainThread("Application::hide");
    hidden_ = true;
    for (Window* w : std::vector<Window*>(Window::all())) w->miniaturize();
}

void Application::unhideAllApplications() {
    assertMainThread("Application::unhideAllApplications");
    hidden_ = false;
    for (Window* w : std::vector<Window*>(Window::all())) w->deminiaturize();
}

void Application::stopModal() { stopModalWithCode(ModalResponseStop); }
void Application::abortModal() { stopModalWithCode(ModalResponseAbort); }
Window* Application::modalWindow() const {
    for (auto it = modals_.rbegin(); it != modals_.rend(); ++it)
        if (!(*it)->ended) return (*it)->window;
    return nullptr;
}

int levelAboveShownWindows(int asked, const Window* parent) {
    int level = asked;
    if (parent) level = std::max(level, parent->level());
    for (const Window* w : Window::all())
        if (w->isVisible() && w->level() > 0) level = std::max(level, w->level() + 1);
    return level;
}

void Application::sendEvent(const Event& e) {
    assertMainThread("sendEvent");
    if (e.window) e.window->sendEvent(e);
}

void Application::activateIgnoringOtherApps(bool) {
    // Hidden, its windows are minimised, and with them the menu that would show them again:
    // whatever brings the application forward shows it.
    if (hidden_) unhideAllApplications();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->activateWindow();
}

// ---- Qt's responder

namespace {

class QtResponder : public Responder {
public:
    int64_t runAlert(const AlertRequest& r) override {
        // On the heap, guarded: a parent window freed during the run (the host's shutdown
        // closing the windows) frees the box with it, and the run then ends as cancelled.
        QPointer<QMessageBox> box = new QMessageBox(parentOf(r.parent));
        box->setText(QString::fromStdString(r.messageText));
        box->setInformativeText(QString::fromStdString(r.informativeText));
        box->setIcon(r.style == 2 ? QMessageBox::Critical : r.style == 1 ? QMessageBox::Information : QMessageBox::Warning);
        std::vector<QPushButton*> buttons;
        for (size_t i = 0; i < r.buttons.size(); ++i) {
            auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
            // Labels are plain text: a "&" is shown, not a mnemonic.
            QString t = QString::fromStdString(r.buttons[i]).replace("&", "&&");
            buttons.push_back(box->addButton(t, role));
        }
        if (!buttons.empty()) box->setDefaultButton(buttons.front());
        raise(*box, r.level);
        bool cancelled = false;
        open_[r.id] = {box.data(), &cancelled};
        box->exec();
        open_.erase(r.id);
        if (cancelled || !box) {
            delete box.data();
            return ModalResponseAbort;
        }
        auto it = std::find(buttons.begin(), buttons.end(), box->clickedButton());
        delete box.data();
        return AlertFirstButtonReturn + (it == buttons.end() ? 0 : int64_t(it - buttons.begin()));
    }

    PanelAnswer runPanel(const PanelRequest& r) override {
        PanelAnswer a;
        // On the heap, guarded, as an alert's box.
        QPointer<QFileDialog> guard =
            new QFileDialog(parentOf(r.parent), QString::fromStdString(r.message), QString::fromStdString(r.directory));
        QFileDialog& d = *guard;
        if (!r.allowedFileTypes.empty()) {
            QStringList pats;
            for (auto& t : r.allowedFileTypes) pats << QStringLiteral("*.") + QString::fromStdString(t);
            d.setNameFilter(pats.join(' '));
        }
        if (r.save) {
            d.setAcceptMode(QFileDialog::AcceptSave);
            d.setFileMode(QFileDialog::AnyFile);
            d.selectFile(QString::fromStdString(r.nameFieldStringValue));
        } else if (r.canChooseDirectories && !r.canChooseFiles) {
            d.setFileMode(QFileDialog::Directory);
            d.setOption(QFileDialog::ShowDirsOnly);
        } else {
            d.setFileMode(r.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        if (!r.canCreateDirectories) d.setOption(QFileDialog::ReadOnly);
        if (!r.prompt.empty()) d.setLabelText(QFileDialog::Accept, QString::fromStdString(r.prompt));
        raise(d, r.level);
        bool cancelled = false;
        open_[r.id] = {&d, &cancelled};
        int result = d.exec();
        open_.erase(r.id);
        if (guard && result == QDialog::Accepted && !cancelled)
            for (const QString& f : guard->selectedFiles()) a.paths.push_back(f.toStdString());
        delete guard.data();
        a.response = a.paths.empty() ? ModalResponseCancel : ModalResponseOK;
        return a;
    }

    void cancelRequest(uint64_t id) override {
        // A copy: rejecting ends the nested loop only once we are back in it.
        auto open = open_;
        for (auto& [k, o] : open)
            if (id == 0 || k == id) {
                *o.cancelled = true;
                if (o.dialog) o.dialog->reject();
            }
    }

    void showDialog(const DialogRequest& r, std::function<void()> dismissed) override {
        closeDialog(r.id);
        auto* d = new QDialog;
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->setWindowTitle(QString::fromStdString(r.title));
        auto* layout = new QVBoxLayout(d);
        for (auto* s : {&r.messageUpper, &r.messageLower}) {
            auto* l = new QLabel(QString::fromStdString(*s), d);
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            layout->addWidget(l);
        }
        auto* ok = new QPushButton(QString::fromStdString(r.button).replace("&", "&&"), d);
        layout->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
        uint64_t id = r.id;
        QObject::connect(d, &QDialog::finished, d, [this, id, dismissed] {
            dialogs_.erase(id);
            if (dismissed) dismissed();
        });
        if (r.level > 0) d->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        dialogs_[id] = d;
        d->show();
    }

    void raiseDialog(uint64_t id, int level) override {
        auto it = dialogs_.find(id);
        if (it == dialogs_.end()) return;
        QDialog* d = it->second;
        if (level > 0) d->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        d->show();
        d->raise();
    }

    void closeDialog(uint64_t id) override {
        auto it = dialogs_.find(id);
        if (it == dialogs_.end()) return;
        QDialog* d = it->second;
        dialogs_.erase(it);
        QObject::disconnect(d, &QDialog::finished, nullptr, nullptr);
        d->close();
    }

private:
    struct Open {
        QPointer<QDialog> dialog;  // null once its parent window took it along
        bool* cancelled;
    };
    static QWidget* parentOf(Window* w) { return w ? w->hostWidget() : nullptr; }
    // Over every stay-on-top window when its level says so, and in front.
    static void raise(QDialog& d, int level) {
        if (level > 0) d.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        QTimer::singleShot(0, &d, [&d] {
            d.raise();
            d.activateWindow();
        });
    }
    std::map<uint64_t, QDialog*> dialogs_;
    std::map<uint64_t, Open> open_;
};

std::shared_ptr<Responder>& currentResponder() {
    static std::shared_ptr<Responder> r;
    return r;
}

}  // namespace

std::shared_ptr<Responder> qtResponder() {
    static auto r = std::make_shared<QtResponder>();
    return r;
}

Responder& responder() {
    assertMainThread("responder");
    auto& r = currentResponder();
    if (!r) r = qtResponder();
    return *r;
}

void setResponder(std::shared_ptr<Responder> r) {
    assertMainThread("setResponder");
    currentResponder() = std::move(r);
}

}  // namespace kvui
