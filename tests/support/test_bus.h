#pragma once
// A D-Bus bus of a test's own (dbus-daemon with a configuration that activates nothing, in a
// private folder), connections to it with sd-bus, and logind's PrepareForSleep signal sent on
// one of them, for the tests of sleep and wake.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A bus of the test's own: dbus-daemon with a session configuration that activates nothing,
// listening in a private folder.
class TestBus {
public:
    TestBus() {
        char tmpl[] = "/tmp/kvbus.XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir_ = tmpl;
        const std::string socket = dir_ + "/bus";
        const std::string config = dir_ + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << socket
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        // The daemon prints its address once it listens; a socket file alone may not accept yet.
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        if (pipeFds[1] == 3) {  // a dup2 onto itself would keep close-on-exec
            pipeFds[1] = ::fcntl(3, F_DUPFD_CLOEXEC, 10);
            ::close(3);
        }
        std::string configArg = "--config-file=" + config;
        std::string printArg = "--print-address=3";
        char* argv[] = {const_cast<char*>("dbus-daemon"), configArg.data(), const_cast<char*>("--nofork"),
                        printArg.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(pipeFds[0]);
            return;
        }
        std::string printed;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (printed.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{pipeFds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
            if (n <= 0) break;
            printed.append(buf, static_cast<size_t>(n));
        }
        ::close(pipeFds[0]);
        if (printed.find('\n') != std::string::npos) address_ = "unix:path=" + socket;
    }
    ~TestBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    const std::string& address() const { return address_; }

private:
    std::string dir_, address_;
    pid_t pid_ = -1;
};

sd_bus* connect(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

void emitPrepareForSleep(sd_bus* bus, bool start, const char* destination = nullptr) {
    sd_bus_message* m = nullptr;
    ASSERT_GE(sd_bus_message_new_signal(bus, &m, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                        "PrepareForSleep"),
              0);
    ASSERT_GE(sd_bus_message_append(m, "b", start ? 1 : 0), 0);
    if (destination) ASSERT_GE(sd_bus_message_set_destination(m, destination), 0);
    EXPECT_GE(sd_bus_send(bus, m, nullptr), 0);
    sd_bus_message_unref(m);
    // A round trip to the bus: the signal is routed before this returns.
    sd_bus_error e = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetId", &e, nullptr, ""),
              0);
    sd_bus_error_free(&e);
}

}  // namespace
