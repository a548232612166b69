// Broadcast discovery over a real interface: two network namespaces made by the test, joined by
// a veth pair, the computer side in one and the camera in the other. Every datagram stays on
// that pair, so nothing is broadcast on the machine's own interfaces. Needs root; skips without.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camsim/description.h"
#include "camsim/ptpip_server.h"
#include "ipsocket.h"
#include "kpl/kpl.h"
#include "netns.h"
#include "ptpcontroller.h"
#include "wifilayer.h"

using namespace std::chrono_literals;
using namespace kpliptest;

namespace {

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
