#pragma once
// Two network namespaces made by a test, joined by a veth pair: the computer side in one, the
// camera in the other. Every datagram stays on that pair, so nothing is broadcast on the
// machine's own interfaces. Needs root; a test skips without.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "notifier.h"

namespace kpliptest {

using namespace std::chrono_literals;

inline constexpr const char* kComputer = "10.213.0.1";
inline constexpr const char* kCamera = "10.213.0.2";
inline constexpr const char* kBroadcast = "10.213.0.255";
inline constexpr const char* kComputerIf = "kvpc";
inline constexpr const char* kCameraIf = "kvcam";

inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The two namespaces and the veth pair between them; gone again with the object, whatever
// the test did.
class NamespacePair {
public:
    NamespacePair()
        : computer("kvtf-pc-" + std::to_string(::getpid())), camera("kvtf-cam-" + std::to_string(::getpid())) {}
    ~NamespacePair() {
        if (madeComputer_) run("ip netns del " + computer);
        if (madeCamera_) run("ip netns del " + camera);
    }
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    // Empty on success, else why the namespaces cannot be made here.
    std::string make() {
        if (::geteuid() != 0) return "not root";
        removeStale();
        if (!(madeComputer_ = run("ip netns add " + computer))) return "ip netns add failed (no CAP_SYS_ADMIN?)";
        if (!(madeCamera_ = run("ip netns add " + camera))) return "ip netns add failed (no CAP_SYS_ADMIN?)";
        const std::string pc = "ip -n " + computer + " ", cam = "ip -n " + camera + " ";
        const std::vector<std::string> steps = {
            pc + "link add " + kComputerIf + " type veth peer name " + kCameraIf + " netns " + camera,
            pc + "addr add " + kComputer + "/24 broadcast + dev " + kComputerIf,
            cam + "addr add " + kCamera + "/24 broadcast + dev " + kCameraIf,
            pc + "link set " + kComputerIf + " up",
            cam + "link set " + kCameraIf + " up",
            cam + "link set lo up",  // the simulator's server listens on the camera's loopback
        };
        for (const std::string& s : steps)
            if (!run(s)) return "failed: " + s;
        // A datagram sent before the pair has its carrier would be lost.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (output(pc + "link show dev " + kComputerIf).find("LOWER_UP") == std::string::npos ||
               output(cam + "link show dev " + kCameraIf).find("LOWER_UP") == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return "the veth pair did not come up";
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }

    const std::string computer, camera;

private:
    // Namespaces left by a run of this test that died before its clean-up.
    static void removeStale() {
        for (const std::string& line : lines(output("ip netns list"))) {
            const std::string name = line.substr(0, line.find(' '));
            if (name.rfind("kvtf-", 0) != 0) continue;
            const std::string pid = name.substr(name.rfind('-') + 1);
            if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos &&
                ::access(("/proc/" + pid).c_str(), F_OK) != 0)
                run("ip netns del " + name);
        }
    }
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t p; (p = text.find('\n', start)) != std::string::npos; start = p + 1)
            out.push_back(text.substr(start, p - start));
        return out;
    }

    bool madeComputer_ = false, madeCamera_ = false;
};

// Runs `fn` on a thread of its own inside the namespace. Sockets made there, and threads
// started from there, stay in it. False when the thread could not enter.
inline bool inNamespace(const std::string& name, const std::function<void()>& fn) {
    bool entered = false;
    std::thread t([&] {
        const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) ::close(fd);
        if (entered) fn();
    });
    t.join();
    return entered;
}

// Carries TCP connections from the camera's veth address to the simulator's server, which
// serves loopback addresses only. One connection at a time, as the camera takes; or, made
// concurrent, each on a thread of its own (PTP/IP keeps its command and event connections
// open together).
class Relay {
public:
    Relay(std::string from, std::string to, uint16_t port, bool concurrent = false)
        : from_(std::move(from)), to_(std::move(to)), port_(port), concurrent_(concurrent) {}
    ~Relay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (std::thread& t : pumps_) t.join();
        if (listen_ >= 0) ::close(listen_);
    }
    bool start() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = inAddr(from_, port_);
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 4) != 0)
            return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int in = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (in < 0) continue;
            if (concurrent_) pumps_.emplace_back([this, in] { carry(in); });
            else carry(in);
        }
    }
    void carry(int in) {
        const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = inAddr(to_, port_);
        // Both ends forward each piece at once, as the peers that set TCP_NODELAY send it: a
        // relay that held a small piece back for the last one's ACK would meet the other
        // side's delayed ACK and add about 40 ms to a transaction whose data phase follows
        // its command.
        const int one = 1;
        ::setsockopt(in, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (out >= 0) ::setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (out >= 0 && ::connect(out, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) pump(in, out);
        if (out >= 0) ::close(out);
        ::close(in);
    }
    // Until either side ends its stream; then both are ended.
    void pump(int a, int b) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        std::vector<char> buf(65536);
        while (!stop_) {
            if (::poll(p, 2, 20) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(p[i].fd, buf.data(), buf.size(), 0);
                if (n <= 0 || !writeAll(p[1 - i].fd, buf.data(), size_t(n))) {
                    ::shutdown(a, SHUT_RDWR);
                    ::shutdown(b, SHUT_RDWR);
                    return;
                }
            }
        }
    }
    static bool writeAll(int fd, const char* buf, size_t n) {
        while (n > 0) {
            const ssize_t w = ::send(fd, buf, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            buf += w;
            n -= size_t(w);
        }
        return true;
    }

    std::string from_, to_;
    uint16_t port_;
    bool concurrent_;
    int listen_ = -1;
    std::thread thread_;
    std::vector<std::thread> pumps_;  // only the accepting thread adds, only the destructor joins
    std::atomic<bool> stop_{false};
};

// Moves the calling thread into the namespace; threads it starts later stay there too.
inline bool enterNamespace(const std::string& name) {
    const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
    return entered;
}

// Threads of this process.
inline int threadCount() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

}  // namespace kpliptest
