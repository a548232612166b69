// kvhost: the host stand-in as a program. It starts tethrix as a host would and runs a
// scenario, one step a line, from a file or standard input:
//
//   send NAME [key=value ...]   a request (a value that reads as a number goes as one)
//   reply [MS]                  the reply to the last request
//   event NAME [MS]             an event of that name
//   silence MS                  nothing at all
//   close                       end the task's input
//   exit STATUS [MS]            the task ends with that status
//
// Every frame is printed as it comes; the exit status is 0 when every step held.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "kvhost/tether.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: kvhost --app TREE --home FOLDER [--camera ADDRESS] [--lock FOLDER]\n"
                 "              [--session-bundle BUNDLE] [--script FILE]\n");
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
