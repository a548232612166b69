#pragma once
// kvhost run as a program by a test: its output and errors in files of the test's scratch
// folder, its work folder there too, the session bundle's test build keeping the single-
// instance lock in the test's folder, and no bus of the machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"

extern char** environ;

namespace kvhosttest {

using namespace std::chrono_literals;

// Waits for the condition, checking it every 50 ms; false when the wait passed.
inline bool waitFor(const std::function<bool()>& ok, std::chrono::seconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!ok()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        const char* b = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(b, nullptr);
        build = b;
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (HasFailure()) std::cerr << "kvhost output:\n" << readWhole(outFile()) << "\nerrors:\n" << readWhole(errFile());
    }
    std::string outFile() { return scratch.file("kvhost.out"); }
    std::string errFile() { return scratch.file("kvhost.err"); }
    std::string saveFolder() { return scratch.file("captures"); }
    std::string configHome() { return scratch.file("config"); }
    // The settings kvhost keeps between runs, of the edition tethrix runs.
    std::string keptSettings() { return configHome() + "/kvhost/KORVALUX ZRM Varnel"; }

    void startProgram(const std::vector<std::string>& args) {
        std::vector<std::string> all = {build + "/tools/host/kvhost", "--app", build + "/tethrix.app",
                                        "--out", saveFolder(), "--lock", scratch.file("lock"),
                                        "--session-bundle", KV_SESSION_SEAMS_BUNDLE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // Headless unless the test asks for the display; the settings kvhost keeps between
            // runs go into the test's folder, never the user's.
            const bool display = entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0;
            if ((display && !onDisplay) || entry.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
            env.push_back(entry);
        }
        env.push_back("XDG_CONFIG_HOME=" + configHome());
        env.insert(env.end(), environment.begin(), environment.end());
        env.push_back("TMPDIR=" + scratch.path());
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + scratch.file("no-bus"));
        env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + scratch.file("no-bus"));
        std::vector<char*> argv, envp;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, outFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, errFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    // The program's exit status, or -1 when it did not end within the wait.
    int waitExit(std::chrono::seconds wait) {
        int st = 0;
        if (!waitFor([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, wait)) return -1;
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    bool said(const std::string& what) { return readWhole(outFile()).find(what) != std::string::npos; }

    ScratchDir scratch;
    std::string build;
    pid_t pid = -1;
    // Kept for the programs started from here on.
    bool onDisplay = false;
    std::vector<std::string> environment;
};

}  // namespace kvhosttest
