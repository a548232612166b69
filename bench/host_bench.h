#pragma once
// What the host benchmarks share: the simulated ZRM9A, served on a loopback address of their
// own, and the command line that runs another build (an older one, for figures side by side).
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "kvhost/tether.h"
#include "tethrix_run.h"

namespace hostbench {

// The camera, loaded from its description; serve() puts it on an address.
class Simulator {
public:
    // False, said on stderr, when the description does not load.
    bool load() {
        std::string err;
        if (camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) return true;
        std::fprintf(stderr, "%s\n", err.c_str());
        return false;
    }
    // The PTP/IP server and the discovery responder on `address`; false, said on stderr, when
    // either does not start.
    bool serve(const char* address) {
        std::string err;
        server = std::make_unique<camsim::PtpIpServer>(dev, address);
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, address);
        if (server->start(&err) && responder->start(&err)) return true;
        std::fprintf(stderr, "simulator: %s\n", err.c_str());
        return false;
    }
    void stop() {
        if (responder) responder->stop();
        if (server) server->stop();
        responder.reset();
        server.reset();
    }
    ~Simulator() { stop(); }

    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
};

// The build a benchmark runs: the build tree's by default.
struct Build {
    std::string app = std::string(KV_BUILD_DIR) + "/tethrix.app";
    std::string sessionBundle = KV_SESSION_SEAMS_BUNDLE;

    // This build saving and locking in `scratch`.
    kvhost::TetherOptions options(const kvbench::ScratchFolder& scratch) const {
        kvhost::TetherOptions o = scratch.tetherOptions(KV_BUILD_DIR, sessionBundle);
        o.appTree = app;
        return o;
    }
};

// Reads --app TREE and --session-bundle BUNDLE into `build`, each name of `counts` followed by a
// number of at least 1, each name of `texts` followed by a text, and each name of `flags`, which
// sets it to `true`; anything else prints `usage` and gives false. A host run writes to a pipe
// that may close first: SIGPIPE is ignored from here on.
inline bool readArguments(int argc, char** argv, Build& build, const std::map<std::string, int*>& counts,
                          const std::map<std::string, std::string*>& texts, const std::map<std::string, bool*>& flags,
                          const char* usage) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--app" && more) build.app = argv[++i];
        else if (a == "--session-bundle" && more) build.sessionBundle = argv[++i];
        else if (counts.count(a) && more) *counts.at(a) = std::max(1, std::atoi(argv[++i]));
        else if (texts.count(a) && more) *texts.at(a) = argv[++i];
        else if (flags.count(a)) *flags.at(a) = true;
        else {
            std::fprintf(stderr, "usage: %s [--app TREE] [--session-bundle BUNDLE] %s\n", argv[0], usage);
            return false;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

}  // namespace hostbench
