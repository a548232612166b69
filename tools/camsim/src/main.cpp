// kvcamsim: serves one simulated camera on a loopback address until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <signal.h>

#include "camsim/description.h"
#include "camsim/ptpip_server.h"

static void usage() {
    std::fprintf(stderr,
                 "usage: kvcamsim [--address 127.0.0.2] [--description FILE]\n"
                 "  serves the camera of FILE (default: the ZRM9A description) over PTP/IP\n");
}

int main(int argc, char** argv) {
    std::string address = "127.0.0.2";
    std::string description = std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--address" && i + 1 < argc) address = argv[++i];
        else if (a == "--description" && i + 1 < argc) description = argv[++i];
        else { usage(); return 2; }
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts

    camsim::Device device;
    std::string err;
    if (!camsim::loadDescription(device, description, &err)) {
        std::fprintf(stderr, "kvcamsim: %s: %s\n", description.c_str(), err.c_str());
        return 1;
    }
    camsim::PtpIpServer server(device, address);
    if (!server.start(&err)) {
        std::fprintf(stderr, "kvcamsim: cannot serve on %s: %s\n", address.c_str(), err.c_str());
        return 1;
    }
    std::fprintf(stderr, "kvcamsim: %s serving on %s\n", device.identity().model.c_str(), address.c_str());
    int sig = 0;
    sigwait(&set, &sig);
    server.stop();
    return 0;
}
