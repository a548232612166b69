// tethrix: the host's tether task. It speaks the host protocol on its standard input and
// output and lives until the host ends it; its windows open on demand.
#include <QApplication>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kvcamera/KVValueNames.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvplatform/bundle.h"
#include "kvplatform/log.h"
#include "kvplatform/runloop.h"
#include "kvplatform/strings.h"
#include "kvshell/TetherTask.h"
#include "kvshellui/TetherTaskUI.h"
#include "kvui/application.h"

namespace {

bool isSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Qt's own option that names the platform: "-platform name", "--platform name" or "=name".
bool platformAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-' && a[1] == '-') ++a;
        if (std::strcmp(a, "-platform") == 0 || std::strncmp(a, "-platform=", 10) == 0) return true;
    }
    return false;
}

// Started where there is no display (a host on a server, a service) and no platform asked
// for, Qt would abort trying to reach one: the program runs headless instead.
void chooseHeadlessWithoutADisplay(int argc, char** argv) {
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM") || platformAsked(argc, argv))
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    kvp::systemLog("tethrix", "no display (DISPLAY and WAYLAND_DISPLAY unset): using the offscreen platform");
}

// The live view's one controller: made before the tether service and registered for the
// controllers while the program runs; it goes after the task.
struct LiveviewController {
    LiveviewController() { KVTLiveviewController::Register(controller); }
    ~LiveviewController() {
        KVTLiveviewController::Register(nullptr);
        controller->Release();
    }
    KVTLiveviewController* const controller = new KVTLiveviewController();
};

int gSignalPipe[2] = {-1, -1};

void onQuitSignal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    (void)!::write(gSignalPipe[1], &b, 1);
    errno = saved;
}

}  // namespace

int main(int argc, char** argv) {
    // Standard output carries the host protocol alone: the protocol keeps the real one on a
    // descriptor of its own and whatever else writes to fd 1 (a library, Qt) lands on stderr.
    const int hostOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (hostOut < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("tethrix: standard output");
        return 1;
    }
    // A host that went away gives EPIPE on the write, never the signal.
    signal(SIGPIPE, SIG_IGN);

    chooseHeadlessWithoutADisplay(argc, argv);
    QApplication app(argc, argv);
    kvui::installQtRunLoopHook();
    // Offscreen there is nobody to answer a dialog: alerts stay with the platform hook, which
    // logs them and counts them dismissed, and the windows' alerts and panels get an empty
    // script (the first button, cancel; each logged), unless a test scripts the answers.
    if (QGuiApplication::platformName() != QLatin1String("offscreen") || isSet("KVUI_RESPONDER_SCRIPT"))
        kvui::installUiHook();
    else
        kvui::setResponder(std::make_shared<kvui::ScriptedResponder>());
    auto bundle = kvp::Bundle::mainBundle();
    kvp::systemLog("tethrix", "app tree: %s", bundle ? bundle->path().c_str() : "(none)");
    // The camera values' display texts come from the app tree's string tables.
    SetValueNameLocalizer([](const char* key) { return kvp::localizedString(key); });

    LiveviewController liveview;
    // The main menu and the windows' side of the task; it outlives the task.
    TetherTaskUI windows;
    std::atomic<bool> done{false};
    std::atomic<int> status{0};
    kvp::RunLoop& loop = kvp::RunLoop::main();
    TetherTask task(STDIN_FILENO, hostOut, [&](int s) {
        status.store(s);
        done.store(true);
        loop.stop();
    });

    // SIGINT and SIGTERM are a quit: refused while the service exists.
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa {};
        sa.sa_handler = onQuitSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        loop.addFdSource(gSignalPipe[0], POLLIN, [&](int fd, short) {
            unsigned char b[16];
            while (::read(fd, b, sizeof b) > 0) {
            }
            if (task.applicationShouldTerminate()) {
                done.store(true);
                loop.stop();
            }
        });
    }

    task.setWindows(&windows);
    task.init();
    task.applicationDidFinishLaunching();
    while (!done.load()) loop.runFor(kvp::Millis(200));
    return status.load();
}
