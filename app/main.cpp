// tethrix: the tethering application. The host link is not built yet; for now the program
// checks its app tree and says so.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvcamera/KVValueNames.h"
#include "kvplatform/bundle.h"
#include "kvplatform/log.h"
#include "kvplatform/strings.h"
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

}  // namespace

int main(int argc, char** argv) {
    chooseHeadlessWithoutADisplay(argc, argv);
    QApplication app(argc, argv);
    kvui::installQtRunLoopHook();
    kvui::installUiHook();
    auto bundle = kvp::Bundle::mainBundle();
    kvp::systemLog("tethrix", "app tree: %s", bundle ? bundle->path().c_str() : "(none)");
    // The camera values' display texts come from the app tree's string tables.
    SetValueNameLocalizer([](const char* key) { return kvp::localizedString(key); });
    std::fprintf(stderr, "tethrix: the host link is not built yet; nothing to do.\n");
    return 0;
}
