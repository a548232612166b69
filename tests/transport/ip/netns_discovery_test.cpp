// Broadcast discovery over a real interface: two network namespaces made by the test, joined by
// a veth pair, the computer side in one and the camera in the other. Every datagram stays on
// that pair, so nothing is broadcast on the machine's own interfaces. Needs root; skips without.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camsim/description.h"
#include "camsim/ptpip_server.h"
#include "ipsocket.h"
#include "kpl/kpl.h"
#include "notifier.h"
#include "ptpcontroller.h"
#include "wifilayer.h"

using namespace std::chrono_literals;
using kpliptest::Notifier;

namespace {

constexpr const char* kComputer = "10.213.0.1";
constexpr const char* kCamera = "10.213.0.2";
constexpr const char* kBroadcast = "10.213.0.255";
constexpr const char* kComputerIf = "kvpc";
constexpr const char* kCameraIf = "kvcam";

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string output(const std::string& command) {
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
bool inNamespace(const std::string& name, const std::function<void()>& fn) {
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
// serves loopback addresses only. One connection at a time, as the camera takes.
class Relay {
public:
    Relay(std::string from, std::string to, uint16_t port) : from_(std::move(from)), to_(std::move(to)), port_(port) {}
    ~Relay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listen_ >= 0) ::close(listen_);
    }
    bool start() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = kpliptest::inAddr(from_, port_);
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
            const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to = kpliptest::inAddr(to_, port_);
            if (out >= 0 && ::connect(out, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) pump(in, out);
            if (out >= 0) ::close(out);
            ::close(in);
        }
    }
    // Until either side ends its stream; then both are ended.
    void pump(int a, int b) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buf[65536];
        while (!stop_) {
            if (::poll(p, 2, 20) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0 || !writeAll(p[1 - i].fd, buf, size_t(n))) {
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
    int listen_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

template <class Pred>
bool eventually(Pred p, std::chrono::milliseconds limit = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (p()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return p();
}

std::string dotted(uint32_t networkOrder) {
    in_addr a{};
    a.s_addr = networkOrder;
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

class NetnsDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = ns.make();
        if (!why.empty()) GTEST_SKIP() << "network namespaces cannot be made here: " << why;
        auto& t = kpl::ip::timings();
        t.discoveryWindowMs = 3000;
        t.discoverySocketTimeoutMs = 2000;
        t.connectWaitMs = 5000;
        t.handshakeTimeoutMs = 5000;
        t.closeTimeoutMs = 5000;
        kpl::CPTPController::s_pfnPause = [](uint32_t) {};
        kpl::ip::setNicProvider(nullptr);  // the namespace's own interfaces

        // The camera: the discovery answer on every address of its namespace (a broadcast
        // reaches only such a socket), the simulator behind a relay on its veth address.
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        bool started = false;
        ASSERT_TRUE(inNamespace(ns.camera, [&] {
            server = std::make_unique<camsim::PtpIpServer>(dev, "127.0.0.1");
            if (!server->start(&err)) return;
            relay = std::make_unique<Relay>(kCamera, "127.0.0.1", kvcommon::kPtpIpPort);
            notifier = std::make_unique<Notifier>(kCamera);
            notifier->bindAddress = "0.0.0.0";
            started = relay->start() && notifier->start();
        })) << "cannot enter " << ns.camera;
        ASSERT_TRUE(started) << err;
    }
    void TearDown() override {
        notifier.reset();
        relay.reset();
        server.reset();
        kpl::ip::setNicProvider(nullptr);
    }

    NamespacePair ns;
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<Relay> relay;
    std::unique_ptr<Notifier> notifier;
};

}  // namespace

TEST_F(NetnsDiscovery, ABroadcastOnTheVethFindsTheCameraAndItCanBeOpened) {
    std::vector<kpl::ip::_NICS_DEVINFO> nics;
    int found = -2, opened = -2, sessionOpened = -2, closed = -2;
    _KPL_DEVICEINFO info{};
    _KPL_PTP_DEVICE_INFO di{};
    // The whole library life on one thread of the computer's namespace.
    ASSERT_TRUE(inNamespace(ns.computer, [&] {
        nics = kpl::ip::systemNics();
        if (KPL_Init(nullptr) != 0) return;
        _KPL_WIFI_ENUM req{};
        req.Flags = KPL_WIFI_ENUM_BROADCAST;
        const void* handles[4] = {};
        found = KPL_EnumDevice(&req, sizeof req, handles, 4, 1000);
        if (found >= 1 && KPL_GetDeviceInfo(handles[0], &info, 1000) == 0) {
            void* s = KPL_Open(handles[0]);
            opened = s ? 0 : KPL_GetLastError(nullptr);
            if (s) {
                sessionOpened = KPL_PTP_OpenSession(s, 5000);
                if (sessionOpened == 0) {
                    KPL_PTP_GetDeviceInfo(s, &di, 5000);
                    KPL_PTP_CloseSession(s, 5000);
                }
                closed = KPL_Close(s);
            }
        }
        KPL_Exit();
    }));

    // Loopback is no place to look; the veth is.
    ASSERT_EQ(nics.size(), 1u);
    EXPECT_STREQ(nics[0].szName, kComputerIf);
    EXPECT_STREQ(nics[0].szAddress, kComputer);
    EXPECT_STREQ(nics[0].szNetmask, "255.255.255.0");
    EXPECT_STREQ(nics[0].szBroadcast, kBroadcast);
    EXPECT_EQ(nics[0].nInterfaceKind, 2);

    ASSERT_EQ(found, 1);
    const std::vector<std::string> datagrams = notifier->datagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0], std::string("DISCOVERY * HTTP/1.1\r\nHOST: ") + kComputer +
                                "\r\nMX: 5\r\nSERVICE: PCSS/1.0\r\n" + std::string(1, '\0'));
    EXPECT_EQ(notifier->destinations(), std::vector<std::string>{kBroadcast}) << "sent to the broadcast address";
    ASSERT_TRUE(eventually([&] { return !notifier->replies().empty(); }));
    EXPECT_EQ(notifier->replies(), std::vector<std::string>{"HTTP/1.1 200 OK\r\n"});
    EXPECT_EQ(dotted(info.ip.IPAddress), kCamera);
    EXPECT_STREQ(info.ip.Name, "ZRM9A-NET");
    EXPECT_EQ(info.ip.InterfaceKind, 2u);

    EXPECT_EQ(opened, 0) << "public code of the failed open";
    EXPECT_EQ(sessionOpened, 0);
    EXPECT_STREQ(di.Model, "ZRM9A");
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(server->sessions(), 1u);
}

TEST_F(NetnsDiscovery, ACameraThatAnswersForAnotherAddressIsRefused) {
    // A NOTIFY whose address is not the one it comes from: broadcast mode takes anyone who
    // answers, but only for the address it speaks from.
    notifier->dsc = "10.213.0.3";
    int found = -2;
    ASSERT_TRUE(inNamespace(ns.computer, [&] {
        if (KPL_Init(nullptr) != 0) return;
        _KPL_WIFI_ENUM req{};
        req.Flags = KPL_WIFI_ENUM_BROADCAST;
        const void* handles[4] = {};
        found = KPL_EnumDevice(&req, sizeof req, handles, 4, 1000);
        KPL_Exit();
    }));
    EXPECT_EQ(found, 0);
    EXPECT_EQ(notifier->datagrams().size(), 1u);
    ASSERT_TRUE(eventually([&] { return !notifier->replies().empty(); }));
    EXPECT_EQ(notifier->replies(), std::vector<std::string>{"HTTP/1.1 403 Forbidden\r\n"});
}
