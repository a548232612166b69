#pragma once
// A link that delays every packet, made by a benchmark for itself: three network namespaces,
// the computer's and the camera's each joined by a veth pair to a third that holds the link.
// There the computer's side is bridged with one tap and the camera's side with another; the
// taps are joined through vde_switch and wirefilter, which delays both directions. Needs root,
// vde_switch and wirefilter; everything goes again with the object, and only the two programs
// it started are ended, by their ids.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "netns.h"

extern char** environ;

namespace netnslink {

inline constexpr const char* kComputerAddress = "10.61.0.1";
inline constexpr const char* kCameraAddress = "10.61.0.2";

using kpliptest::inNamespace;
using kpliptest::output;
using kpliptest::run;

inline bool onPath(const char* program) { return run(std::string("command -v ") + program); }

class DelayedLink {
public:
    explicit DelayedLink(int delayMs)
        : delayMs_(delayMs),
          tag_(std::to_string(::getpid())),
          computer_("kvbl-pc-" + tag_),
          camera_("kvbl-cam-" + tag_),
          link_("kvbl-link-" + tag_) {}
    ~DelayedLink() {
        for (pid_t p : {filter_, switch_})
            if (p > 0) {
                ::kill(p, SIGTERM);
                ::waitpid(p, nullptr, 0);
            }
        if (filterInput_ >= 0) ::close(filterInput_);
        for (const std::string& n : made_) run("ip netns del " + n);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    DelayedLink(const DelayedLink&) = delete;
    DelayedLink& operator=(const DelayedLink&) = delete;

    const std::string& computer() const { return computer_; }
    const std::string& camera() const { return camera_; }

    // Empty on success, else why the link cannot be made here.
    std::string make() {
        if (::geteuid() != 0) return "not root";
        if (!onPath("vde_switch") || !onPath("wirefilter")) return "vde_switch or wirefilter missing";
        removeStale();
        for (const std::string& n : {computer_, camera_, link_}) {
            if (!run("ip netns add " + n)) return "ip netns add failed";
            made_.push_back(n);
        }
        char dir[] = "/tmp/kvbl-XXXXXX";
        if (!mkdtemp(dir)) return "no folder for the switch";
        dir_ = dir;
        const std::string pc = "ip -n " + computer_ + " ", cam = "ip -n " + camera_ + " ", ln = "ip -n " + link_ + " ";
        const std::vector<std::string> wires = {
            pc + "link add kvpc type veth peer name kvpcl netns " + link_,
            cam + "link add kvcam type veth peer name kvcaml netns " + link_,
            pc + "addr add " + kComputerAddress + "/24 dev kvpc",
            cam + "addr add " + kCameraAddress + "/24 dev kvcam",
            pc + "link set lo up", cam + "link set lo up", ln + "link set lo up",
            pc + "link set kvpc up", cam + "link set kvcam up",
            ln + "link add kvbra type bridge", ln + "link add kvbrb type bridge",
            ln + "link set kvpcl master kvbra", ln + "link set kvcaml master kvbrb",
        };
        for (const std::string& s : wires)
            if (!run(s)) return "failed: " + s;
        // The switch on tap A, the filter between the switch and tap B; both make their tap.
        const std::string sock = dir_ + "/switch";
        const std::string pidFile = dir_ + "/switch.pid";
        if (!run("ip netns exec " + link_ + " vde_switch --daemon --hub --tap kvtapa --sock " + sock + " --pidfile " +
                 pidFile + " </dev/null"))
            return "vde_switch did not start";
        for (int i = 0; i < 100 && switch_ <= 0; ++i) {
            std::ifstream in(pidFile);
            in >> switch_;
            if (switch_ <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (switch_ <= 0) return "vde_switch wrote no pid";
        if (!startFilter(sock)) return "wirefilter did not start";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (output(ln + "link show dev kvtapa").empty() || output(ln + "link show dev kvtapb").empty()) {
            if (std::chrono::steady_clock::now() > end) return "the taps did not appear";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::vector<std::string> taps = {
            ln + "link set kvtapa master kvbra", ln + "link set kvtapb master kvbrb",
            ln + "link set kvtapa up", ln + "link set kvtapb up",
            ln + "link set kvbra up", ln + "link set kvbrb up",
            ln + "link set kvpcl up", ln + "link set kvcaml up",
        };
        for (const std::string& s : taps)
            if (!run(s)) return "failed: " + s;
        return {};
    }

    // The round trip over the link to a port that listens behind it: the median of 5
    // connections' set-up times (one round trip each), waiting first for the bridges to
    // forward. Negative when nothing answers.
    double roundTripMs(uint16_t port) const {
        std::vector<double> v;
        inNamespace(computer_, [&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (v.size() < 5 && std::chrono::steady_clock::now() < end) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in to = kpliptest::inAddr(kCameraAddress, port);
                const auto start = std::chrono::steady_clock::now();
                const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                if (fd >= 0) ::close(fd);
                if (ok) v.push_back(ms);
                else std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        if (v.size() < 5) return -1;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

private:
    bool startFilter(const std::string& sock) {
        // Its standard input stays open (it reads commands there) until the object goes.
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string delay = std::to_string(delayMs_);
        std::vector<std::string> args = {"ip", "netns", "exec", link_, "wirefilter", "-v", sock + ":tap://kvtapb",
                                         "-d", delay};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int r = ::posix_spawnp(&filter_, "ip", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        if (r != 0) {
            filter_ = -1;
            ::close(in[1]);
            return false;
        }
        filterInput_ = in[1];
        return true;
    }

    // Namespaces left by a run that died before its clean-up.
    static void removeStale() {
        const std::string list = output("ip netns list");
        size_t start = 0;
        for (size_t p; (p = list.find('\n', start)) != std::string::npos; start = p + 1) {
            const std::string line = list.substr(start, p - start);
            const std::string name = line.substr(0, line.find(' '));
            if (name.rfind("kvbl-", 0) != 0) continue;
            const std::string pid = name.substr(name.rfind('-') + 1);
            if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos &&
                ::access(("/proc/" + pid).c_str(), F_OK) != 0)
                run("ip netns del " + name);
        }
    }

    int delayMs_;
    std::string tag_, computer_, camera_, link_;
    std::vector<std::string> made_;
    std::string dir_;
    pid_t switch_ = -1, filter_ = -1;
    int filterInput_ = -1;
};

}  // namespace netnslink
