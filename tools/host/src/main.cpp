// kvhost: the host stand-in as a program.
//
// Without --home it is the front end: it tethers the embedded simulator (or a camera over USB
// or at an address) through tethrix, shoots, and imports every saved file into --out.
//
// With --home it starts tethrix as a host would and runs a scenario, one step a line, from a
// file or standard input:
//
//   send NAME [key=value ...]   a request (a value that reads as a number goes as one)
//   reply [MS]                  the reply to the last request
//   event NAME [MS]             an event of that name
//   silence MS                  nothing at all
//   close                       end the task's input
//   exit STATUS [MS]            the task ends with that status
//
// Every frame is printed as it comes; the exit status is 0 when every step held.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "kvhost/frontend.h"
#include "kvhost/tether.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: kvhost [--shots N] [--out FOLDER] [--sim-address A | --address A | --usb] [--watch]\n"
                 "              [--malformed] [--offscreen] [--app TREE]\n"
                 "  tethers a camera through tethrix and imports what it saves into FOLDER (./captures);\n"
                 "  by default a simulated camera on 127.0.0.2 and 3 shots; tethrix shows its windows on\n"
                 "  the display there is, unless --offscreen; its settings are kept in ~/.config/kvhost\n"
                 "       kvhost --app TREE --home FOLDER [--camera ADDRESS] [--lock FOLDER]\n"
                 "              [--session-bundle BUNDLE] [--script FILE]\n"
                 "  runs a scenario against tethrix\n");
}

std::atomic<int> gInterrupts{0};
void onInterrupt(int) { gInterrupts.fetch_add(1); }

// The app tree beside this program in the build tree: <build>/tools/host/kvhost.
std::string defaultAppTree() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "tethrix.app";
    self[n] = 0;
    std::string p(self);
    for (int up = 0; up < 3 && p.rfind('/') != std::string::npos; ++up) p.erase(p.rfind('/'));
    return p + "/tethrix.app";
}

bool positive(const std::string& text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 1 || v > 1000000) return false;
    out = int(v);
    return true;
}

int frontEnd(int argc, char** argv) {
    kvhost::RunOptions o;
    o.appTree = defaultAppTree();
    int sources = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--shots" && more) {
            if (!positive(argv[++i], o.shots)) {
                std::fprintf(stderr, "kvhost: --shots wants a whole number from 1\n");
                return 2;
            }
        } else if (a == "--out" && more) o.out = argv[++i];
        else if (a == "--sim-address" && more) o.simAddress = argv[++i];
        else if (a == "--address" && more) { o.address = argv[++i]; ++sources; }
        else if (a == "--usb") { o.usb = true; ++sources; }
        else if (a == "--watch") o.watch = true;
        else if (a == "--offscreen") o.offscreen = true;
        else if (a == "--malformed") o.malformed = true;
        else if (a == "--app" && more) o.appTree = argv[++i];
        // Test seams, as in a scenario.
        else if (a == "--session-bundle" && more) o.sessionBundle = argv[++i];
        else if (a == "--lock" && more) o.lockFolder = argv[++i];
        else {
            usage();
            return 2;
        }
    }
    if (sources > 1) {
        std::fprintf(stderr, "kvhost: --usb and --address exclude each other\n");
        return 2;
    }
    // The address goes into the camera settings tethrix reads: it must be one.
    in_addr parsed{};
    if (!o.address.empty() && ::inet_pton(AF_INET, o.address.c_str(), &parsed) != 1) {
        std::fprintf(stderr, "kvhost: --address wants an IPv4 address such as 192.168.1.20, not \"%s\"\n",
                     o.address.c_str());
        return 2;
    }
    if (::inet_pton(AF_INET, o.simAddress.c_str(), &parsed) != 1 || (ntohl(parsed.s_addr) >> 24) != 127) {
        std::fprintf(stderr, "kvhost: --sim-address wants a loopback address (127.0.0.0/8), not \"%s\"\n",
                     o.simAddress.c_str());
        return 2;
    }
    // Ctrl-C reaches only this process: tethrix runs in a process group of its own.
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    o.interrupts = &gInterrupts;
    return kvhost::runFrontEnd(o, stdout, stderr);
}

kvhost::Value parseValue(const std::string& text) {
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (!text.empty() && end && *end == '\0') return kvhost::Value::num(d);
    return kvhost::Value::str(text);
}

std::chrono::milliseconds waitOf(std::istringstream& in, int fallback) {
    int ms = fallback;
    in >> ms;
    return std::chrono::milliseconds(ms);
}

}  // namespace

int main(int argc, char** argv) {
    bool scenario = false;
    for (int i = 1; i < argc; ++i) scenario = scenario || std::strcmp(argv[i], "--home") == 0;
    if (!scenario) return frontEnd(argc, argv);
    kvhost::TetherOptions options;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--app") options.appTree = next();
        else if (a == "--home") options.folder = next();
        else if (a == "--camera") options.cameraAddress = next();
        else if (a == "--lock") options.lockFolder = next();
        else if (a == "--session-bundle") options.sessionBundle = next();
        else if (a == "--script") script = next();
        else {
            usage();
            return 2;
        }
    }
    if (options.appTree.empty() || options.folder.empty()) {
        usage();
        return 2;
    }
    std::ifstream file;
    if (!script.empty()) {
        file.open(script);
        if (!file) {
            std::fprintf(stderr, "kvhost: cannot read %s\n", script.c_str());
            return 2;
        }
    }
    std::istream& steps = script.empty() ? std::cin : file;

    kvhost::Tether tether;
    std::string error;
    if (!tether.start(options, &error)) {
        std::fprintf(stderr, "kvhost: %s\n", error.c_str());
        return 2;
    }
    uint32_t last = 0;
    bool held = true;
    std::string line;
    auto report = [&](bool ok, const std::string& step, const std::string& what) {
        std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", step.c_str(), what.empty() ? "" : ": ", what.c_str());
        held = held && ok;
    };
    auto showSkipped = [&] {
        for (const kvhost::Message& m : tether.skipped()) std::printf("     (%s)\n", kvhost::describe(m).c_str());
        tether.clearSkipped();
    };
    while (std::getline(steps, line)) {
        std::istringstream in(line);
        std::string verb;
        if (!(in >> verb) || verb[0] == '#') continue;
        if (verb == "send") {
            std::string name, pair;
            in >> name;
            kvhost::Value data = kvhost::Value::nil();
            while (in >> pair) {
                if (data.kind != kvhost::Value::Kind::Table) data = kvhost::Value::table();
                const size_t eq = pair.find('=');
                data.pairs.push_back({kvhost::Value::str(pair.substr(0, eq)),
                                      parseValue(eq == std::string::npos ? "" : pair.substr(eq + 1))});
            }
            last = tether.send(name, data);
            report(true, line, "");
            std::fflush(stdout);
        } else if (verb == "reply") {
            auto m = tether.expectReply(last, waitOf(in, 10000));
            showSkipped();
            report(bool(m), line, m ? kvhost::describe(*m) : tether.lastError());
        } else if (verb == "event") {
            std::string name;
            in >> name;
            auto m = tether.expectEvent(name, waitOf(in, 10000));
            showSkipped();
            report(bool(m), line, m ? kvhost::describe(*m) : tether.lastError());
        } else if (verb == "silence") {
            const bool quiet = tether.expectSilence(waitOf(in, 1000));
            showSkipped();
            report(quiet, line, tether.lastError());
        } else if (verb == "close") {
            tether.closeInput();
            report(true, line, "");
        } else if (verb == "exit") {
            int want = 0;
            in >> want;
            auto status = tether.expectExit(waitOf(in, 30000));
            showSkipped();
            report(status && *status == want, line, status ? "status " + std::to_string(*status) : tether.lastError());
        } else {
            report(false, line, "unknown step");
        }
    }
    if (!held) std::fprintf(stderr, "%s", tether.errorOutput().c_str());
    return held ? 0 : 1;
}
