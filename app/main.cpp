// tethrix: the tethering application. The host link is not built yet; for now the program
// checks its app tree and says so.
#include <QApplication>
#include <cstdio>

#include "kvplatform/bundle.h"
#include "kvplatform/log.h"
#include "qtrunloop.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tethrix::installQtRunLoopHook();
    auto bundle = kvp::Bundle::mainBundle();
    kvp::systemLog("tethrix", "app tree: %s", bundle ? bundle->path().c_str() : "(none)");
    std::fprintf(stderr, "tethrix: the host link is not built yet; nothing to do.\n");
    return 0;
}
