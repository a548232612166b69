// kvcamsim: serves one simulated camera on a loopback address until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <signal.h>

#include "camsim/control.h"
#include "camsim/description.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"

// Loads a camera description into one Device and runs up to three front ends around that shared
// object until a signal arrives. The PTP/IP server is started on each run, the discovery responder
// and the control socket on request. Start-up goes from signal mask to description to front ends,
// and the first failure ends the process with status 1; a bad command line gives 2. After the
// signal the front ends are stopped in the reverse of their start order.
static void usage() {
    std::fprintf(stderr,
                 "usage: kvcamsim [--address 127.0.0.2] [--description FILE] [--control FOLDER] [--discovery]\n"
                 "  serves the camera of FILE (default: the ZRM9A description) over PTP/IP on the\n"
                 "  loopback address; --control opens the control socket FOLDER/control.sock (the\n"
                 "  folder is made with mode 0700); --discovery answers discovery requests\n");
}

int main(int argc, char** argv) {
    std::string address = "127.0.0.2";
    std::string description = std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json";
    std::string controlFolder;
    bool discovery = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The bound check sends an option without its value to the usage text: with `--address` as
        // the sole argument, i is 1 and argc is 2, so no branch matches.
        if (a == "--address" && i + 1 < argc) address = argv[++i];
        else if (a == "--description" && i + 1 < argc) description = argv[++i];
        else if (a == "--control" && i + 1 < argc) controlFolder = argv[++i];
        else if (a == "--discovery") discovery = true;
        else { usage(); return 2; }
    }
    // Threads inherit the mask of their creator, so a blocked SIGINT or SIGTERM stays pending
    // until sigwait below takes it.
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
    camsim::DiscoveryResponder responder(device, address);
    if (discovery && !responder.start(&err)) {
        std::fprintf(stderr, "kvcamsim: no discovery responder: %s\n", err.c_str());
        return 1;
    }
    camsim::Control control(device, &server);
    camsim::ControlServer controlServer(control, controlFolder);
    if (!controlFolder.empty() && !controlServer.start(&err)) {
        std::fprintf(stderr, "kvcamsim: no control socket: %s\n", err.c_str());
        return 1;
    }
    std::fprintf(stderr, "kvcamsim: %s serving on %s\n", device.identity().model.c_str(), address.c_str());
    int sig = 0;
    sigwait(&set, &sig);
    controlServer.stop();
    responder.stop();
    server.stop();
    return 0;
}
