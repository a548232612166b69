// KPLPTPIP end to end through the KPL_* exports, against the camera simulator on loopback.
// The computer side listens on 127.0.5.1; each test has its own camera address.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "camsim/description.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "ipsocket.h"
#include "kpl/kpl.h"
#include "notifier.h"
#include "ptpcontroller.h"
#include "wifilayer.h"

using namespace std::chrono_literals;
using kpliptest::Notifier;
using kpliptest::openDescriptors;

namespace {

constexpr const char* kComputer = "127.0.5.1";

uint32_t addrOf(const char* dotted) {
    in_addr a{};
    ::inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

template <class Pred>
bool eventually(Pred p, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (p()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return p();
}

class IpExports : public ::testing::Test {
protected:
    void SetUp() override {
        auto& t = kpl::ip::timings();
        t.busyWaitMs = 10;
        t.discoveryWindowMs = 1500;
        t.discoverySocketTimeoutMs = 1000;
        t.connectWaitMs = 2000;
        t.handshakeTimeoutMs = 2000;
        t.closeTimeoutMs = 2000;
        kpl::CPTPController::s_pfnPause = [](uint32_t) {};
        kpl::ip::setNicProvider([] {
            kpl::ip::_NICS_DEVINFO n{};
            std::strcpy(n.szName, "lo");
            std::strcpy(n.szAddress, kComputer);
            std::strcpy(n.szNetmask, "255.0.0.0");
            std::strcpy(n.szBroadcast, "127.255.255.255");
            n.nInterfaceKind = 2;
            return std::vector<kpl::ip::_NICS_DEVINFO>{n};
        });
    }
    void TearDown() override {
        KPL_Exit();
        server.reset();
        notifier.reset();
        kpl::ip::setNicProvider(nullptr);
    }

    // A camera at `address`: the simulator's PTP/IP server and a discovery answerer.
    void camera(const char* address, bool withNotifier = true) {
        cam = address;
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        server = std::make_unique<camsim::PtpIpServer>(dev, address);
        ASSERT_TRUE(server->start(&err)) << err;
        if (withNotifier) {
            notifier = std::make_unique<Notifier>(address);
            ASSERT_TRUE(notifier->start());
        }
        // The platform's own descriptors (the main run loop behind the library lock) stay.
        kpl::CDeviceLayerWrapper::enterCriticalSection();
        kpl::CDeviceLayerWrapper::leaveCriticalSection();
        baseline = openDescriptors();
        ASSERT_EQ(KPL_Init(nullptr), 0);
    }

    int enumerate(const char* targets, uint32_t flags = KPL_WIFI_ENUM_SEARCH_TARGETS, uint32_t capacity = 8) {
        _KPL_WIFI_ENUM req{};
        req.pTargets = targets;
        req.Flags = flags;
        handles.assign(capacity, nullptr);
        return KPL_EnumDevice(&req, sizeof req, handles.data(), capacity, 1000);
    }

    void* openCamera() {
        if (enumerate(cam.c_str()) != 1) return nullptr;
        return KPL_Open(handles[0]);
    }

    // Containers the simulator received, by type field (1 command, ...) or the close request;
    // the init requests apart.
    std::vector<std::vector<uint8_t>> received(uint32_t type, bool initRequests = false) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& e : dev.recording())
            if (e.channel == "ptpip" && e.fromComputer && e.bytes.size() >= 8 &&
                (e.bytes.size() == 82) == initRequests &&
                (e.bytes.size() == 82 || e.bytes.size() == 8 ? kpl::ip::getLE32(e.bytes.data() + 4)
                                                              : kpl::ip::getLE16(e.bytes.data() + 4)) == type)
                out.push_back(e.bytes);
        return out;
    }
    size_t initRequests() const { return received(1, true).size(); }

    void expectDescriptorsBack() {
        EXPECT_TRUE(eventually([&] { return !server->connected(); }));
        // No more than before: the simulator's own transient descriptors may have gone meanwhile.
        EXPECT_TRUE(eventually([&] { return openDescriptors() <= baseline; }))
            << openDescriptors() << " open, " << baseline << " before" << kpliptest::describeDescriptors();
    }

    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<Notifier> notifier;
    std::string cam;
    std::vector<const void*> handles;
    int baseline = 0;
};

}  // namespace

TEST_F(IpExports, EnumerationWithATargetFindsTheCameraAndFillsItsRecord) {
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.10"));
    ASSERT_EQ(enumerate("127.0.5.10"), 1);
    EXPECT_EQ(notifier->datagrams(),
              std::vector<std::string>{std::string("DISCOVERY * HTTP/1.1\r\nHOST: 127.0.5.1\r\nMX: 5\r\n"
                                                   "SERVICE: PCSS/1.0\r\n") +
                                       std::string(1, '\0')});
    // The camera reads the verdict after the pass that ended on its answer.
    ASSERT_TRUE(eventually([&] { return !notifier->replies().empty(); }));
    EXPECT_EQ(notifier->replies(), std::vector<std::string>{"HTTP/1.1 200 OK\r\n"});
    _KPL_DEVICEINFO info{};
    ASSERT_EQ(KPL_GetDeviceInfo(handles[0], &info, 1000), 0);
    EXPECT_EQ(info.ip.InterfaceKind, 2u);
    EXPECT_EQ(info.ip.IPAddress, addrOf("127.0.5.10"));
    EXPECT_STREQ(info.ip.Name, "ZRM9A-NET");
    // A handle names a list position: none before the first or after the last.
    EXPECT_EQ(KPL_GetDeviceInfo(reinterpret_cast<const void*>(uintptr_t(2)), &info, 1000), -1);
    EXPECT_EQ(KPL_Open(reinterpret_cast<const void*>(uintptr_t(0))), nullptr);
    EXPECT_EQ(KPL_GetLastError(nullptr), KPL_PUB_USAGE);
}

TEST_F(IpExports, EveryAnswerOfATargetListIsKeptUpToTheCapacity) {
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.11"));
    // The same camera listed three times answers three times; the window decides the end.
    EXPECT_EQ(enumerate("127.0.5.11, 127.0.5.11,127.0.5.11", KPL_WIFI_ENUM_SEARCH_TARGETS, 2), 2);
    EXPECT_TRUE(eventually([&] { return notifier->replies().size() == 3u; })) << notifier->replies().size();
    EXPECT_EQ(handles[0], reinterpret_cast<const void*>(uintptr_t(1)));
    EXPECT_EQ(handles[1], reinterpret_cast<const void*>(uintptr_t(2)));
    // Ranges with a prefix length are not searched.
    EXPECT_EQ(enumerate("127.0.5.0/24"), 0);
    EXPECT_EQ(notifier->datagrams().size(), 3u);
}

TEST_F(IpExports, OpenTransactAndCloseAgainstTheSimulator) {
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.12"));
    std::vector<uint8_t> image(25u << 20);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t((i * 2654435761u) >> 13);
    camsim::Object o;
    o.storage = 0x00010001;
    o.name = "KV000001.JPG";
    o.data = image;
    const uint32_t handle = dev.addObject(o, false);

    void* s = openCamera();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KPL_PTP_OpenSession(s, 5000), 0);
    auto cmds = received(1);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(kpl::ip::getLE32(cmds[0].data() + 8), 1u) << "the first command of a connection is transaction 1";
    EXPECT_TRUE(dev.sessionOpen());

    _KPL_PTP_DEVICE_INFO di{};
    ASSERT_EQ(KPL_PTP_GetDeviceInfo(s, &di, 5000), 0);
    EXPECT_STREQ(di.Model, "ZRM9A");

    int32_t value = 0;
    GET_DEVICE_PROP_DATA get{};
    get.pIntValue = &value;
    ASSERT_EQ(KPL_PTP_GetDevicePropValue(s, 0x5007, KPL_PTP_DATA_TYPE_UINT16, get, 0, 5000), 0);
    EXPECT_EQ(value, 560);
    SET_DEVICE_PROP_DATA set{};
    set.nIntValue = 800;
    ASSERT_EQ(KPL_PTP_SetDevicePropValue(s, 0x5007, KPL_PTP_DATA_TYPE_UINT16, set, 5000), 0);
    EXPECT_EQ(dev.property(0x5007)->curInt, 800);
    ASSERT_EQ(KPL_PTP_GetDevicePropValue(s, 0x5007, KPL_PTP_DATA_TYPE_UINT16, get, 0, 5000), 0);
    EXPECT_EQ(value, 800);

    // A buffer too small: the object is refused whole and the next transaction is in step.
    std::vector<uint8_t> small(1000);
    uint32_t size = uint32_t(small.size());
    EXPECT_EQ(KPL_PTP_GetObject(s, handle, small.data(), &size, 10000), -1);
    std::vector<uint8_t> got(image.size());
    size = uint32_t(got.size());
    ASSERT_EQ(KPL_PTP_GetObject(s, handle, got.data(), &size, 10000), 0);
    EXPECT_EQ(size, image.size());
    EXPECT_TRUE(got == image);
    uint32_t ids[4];
    uint32_t count = 4;
    ASSERT_EQ(KPL_PTP_GetStorageIDs(s, ids, &count, 5000), 0);
    EXPECT_EQ(count, 1u);

    ASSERT_EQ(KPL_PTP_CloseSession(s, 5000), 0);
    EXPECT_EQ(KPL_Close(s), 0);
    EXPECT_EQ(KPL_GetLastError(nullptr), 0);
    EXPECT_TRUE(eventually([&] { return received(0xFFFFFFFFu).size() == 1; })) << "a close request ends the connection";
    KPL_Exit();
    expectDescriptorsBack();
}

TEST_F(IpExports, BusyAnswersAreRepeatedUntilTheRetriesRunOut) {
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.13"));
    dev.setHandshakeBusy(100);
    ASSERT_EQ(enumerate(cam.c_str()), 1);
    EXPECT_EQ(KPL_Open(handles[0]), nullptr);
    EXPECT_EQ(KPL_GetLastError(nullptr), KPL_PUB_FAILED);
    // Six init requests on each of the two attempts; the second after the camera was found again.
    EXPECT_EQ(initRequests(), 12u);
    EXPECT_EQ(notifier->datagrams().size(), 2u);
    KPL_Exit();
    expectDescriptorsBack();
}

TEST_F(IpExports, TheCameraIdentifierOnTheWireIsTheOneTheComputerAccepts) {
    // The identifier's text form is 7E7A1B52-3C44-4F0B-9D1E-5445544852A1; its bytes, in order,
    // follow the ack's length, type and connection number.
    const uint8_t expected[16] = {0x7E, 0x7A, 0x1B, 0x52, 0x3C, 0x44, 0x4F, 0x0B,
                                  0x9D, 0x1E, 0x54, 0x45, 0x54, 0x48, 0x52, 0xA1};
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.21"));
    void* s = openCamera();
    ASSERT_NE(s, nullptr);
    std::vector<std::vector<uint8_t>> acks;
    for (const auto& e : dev.recording())
        if (e.channel == "ptpip" && !e.fromComputer && e.bytes.size() >= 28 && kpl::ip::getLE32(e.bytes.data() + 4) == 2)
            acks.push_back(e.bytes);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(acks[0].begin() + 12, acks[0].begin() + 28),
              std::vector<uint8_t>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(KPL_Close(s), 0);
}

TEST_F(IpExports, AWrongCameraIdentifierEndsTheConnection) {
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.14"));
    dev.setBadAckIdentifier(true);
    ASSERT_EQ(enumerate(cam.c_str()), 1);
    EXPECT_EQ(KPL_Open(handles[0]), nullptr);
    EXPECT_EQ(KPL_GetLastError(nullptr), KPL_PUB_UNKNOWN);
    EXPECT_EQ(initRequests(), 1u) << "not retried";
    EXPECT_TRUE(eventually([&] { return received(0xFFFFFFFFu).size() == 1; }));
    KPL_Exit();
    expectDescriptorsBack();
}

TEST_F(IpExports, ACloseRequestFromTheCameraClosesTheDescriptorOnce) {
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.15"));
    void* s = openCamera();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KPL_PTP_OpenSession(s, 5000), 0);
    const int fd = static_cast<kpl::CPTPController*>(s)->m_nSocket;
    server->requestClose();
    ASSERT_TRUE(eventually([&] { return !server->connected(); }));
    _KPL_PTP_DEVICE_INFO di{};
    EXPECT_EQ(KPL_PTP_GetDeviceInfo(s, &di, 5000), -1);
    EXPECT_EQ(KPL_GetLastError(s), KPL_PUB_FAILED);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed on the camera's request";
    // Whoever gets the number next must keep it: the close of the session leaves it alone.
    const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(KPL_Close(s), 0);
    EXPECT_NE(::fcntl(other, F_GETFD), -1);
    ::close(other);
    EXPECT_EQ(received(0xFFFFFFFFu).size(), 0u) << "nothing is sent after the camera's close request";
    KPL_Exit();
    expectDescriptorsBack();
}

// The reason for a failure is the failing thread's own: an operation of another thread on the
// same session between the failure and its KPL_GetLastError (a poll beside a release) does not
// answer for it.
TEST_F(IpExports, TheLastErrorIsTheCallingThreadsOwn) {
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.22"));
    void* s = openCamera();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KPL_PTP_OpenSession(s, 5000), 0);
    camsim::OpFault f;
    f.op = 0x100E;
    f.response = 0x2002;
    f.remaining = 1;
    dev.addFault(f);
    ASSERT_EQ(KPL_PTP_InitiateCapture(s, 0, 0, 5000), -1);
    std::thread poll([&] {
        _KPL_PTP_DEVICE_INFO di{};
        EXPECT_EQ(KPL_PTP_GetDeviceInfo(s, &di, 5000), 0);
        EXPECT_EQ(KPL_GetLastError(s), 0);
    });
    poll.join();
    EXPECT_EQ(KPL_GetLastError(s), 0x2002) << "the other thread's success answered for the refused capture";
    _KPL_PTP_DEVICE_INFO di{};
    EXPECT_EQ(KPL_PTP_GetDeviceInfo(s, &di, 5000), 0);
    EXPECT_EQ(KPL_GetLastError(s), 0) << "the thread's next operation answers";
    EXPECT_EQ(KPL_Close(s), 0);
    KPL_Exit();
    expectDescriptorsBack();
}

TEST_F(IpExports, AStalledCameraHitsTheTimeOut) {
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.16"));
    void* s = openCamera();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KPL_PTP_OpenSession(s, 5000), 0);
    camsim::OpFault f;
    f.op = 0x1001;
    f.kind = camsim::FaultKind::Stall;
    dev.addFault(f);
    _KPL_PTP_DEVICE_INFO di{};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(KPL_PTP_GetDeviceInfo(s, &di, 1000), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);
    EXPECT_EQ(KPL_GetLastError(s), KPL_PUB_FAILED) << "a camera that did not answer";
    EXPECT_EQ(KPL_GetLastError(nullptr), 0);
    dev.clearFaults();
    // The connection stays; the camera stays silent, so the next transaction times out too.
    EXPECT_EQ(KPL_PTP_GetDeviceInfo(s, &di, 1000), -1);
    EXPECT_EQ(KPL_GetLastError(s), KPL_PUB_FAILED);
    EXPECT_EQ(KPL_Close(s), 0);
    KPL_Exit();
    expectDescriptorsBack();
}

// A transfer that stops halfway is over once the camera has been silent for the time-out:
// one time-out from the last byte, not the socket's wait and another after it. The stream
// is then out of step, so the connection is shut down.
TEST_F(IpExports, ATransferThatStopsHalfwayEndsAfterOneTimeOut) {
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.17"));
    camsim::Object o;
    o.storage = 0x00010001;
    o.name = "KV000003.JPG";
    o.data.assign(1u << 20, 0x5A);
    const uint32_t handle = dev.addObject(o, false);
    void* s = openCamera();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KPL_PTP_OpenSession(s, 5000), 0);
    camsim::OpFault f;
    f.op = 0x1009;
    f.kind = camsim::FaultKind::StallData;
    f.remaining = 1;
    dev.addFault(f);
    std::vector<uint8_t> buf(o.data.size());
    uint32_t size = uint32_t(buf.size());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(KPL_PTP_GetObject(s, handle, buf.data(), &size, 2000), -1);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 3500ms) << "twice the time-out is the socket's wait and a second one";
    EXPECT_EQ(KPL_GetLastError(s), KPL_PUB_FAILED);
    _KPL_PTP_DEVICE_INFO di{};
    EXPECT_EQ(KPL_PTP_GetDeviceInfo(s, &di, 1000), -1) << "the connection is shut down";
    EXPECT_EQ(KPL_Close(s), 0);
    KPL_Exit();
    expectDescriptorsBack();
}

TEST_F(IpExports, ADiscoveryAnswerIsTakenOnlyFromTheAddressItNames) {
    struct Case {
        const char* dsc;
        const char* from;
        bool accepted;
    };
    // The camera is asked at .17; .18 is not a target.
    const Case cases[] = {
        {"127.0.5.17", "127.0.5.17", true},
        {"127.0.5.18", "127.0.5.17", false},  // names another camera
        {"127.0.5.17", "127.0.5.18", false},  // speaks for a camera it is not
        {"127.0.5.18", "127.0.5.18", false},  // a camera nobody asked
    };
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.17"));
    for (const Case& c : cases) {
        notifier->dsc = c.dsc;
        notifier->from = c.from;
        const size_t before = notifier->replies().size();
        EXPECT_EQ(enumerate("127.0.5.17"), c.accepted ? 1 : 0) << c.dsc << " from " << c.from;
        ASSERT_TRUE(eventually([&] { return notifier->replies().size() == before + 1; }));
        EXPECT_EQ(notifier->replies().back(), c.accepted ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 403 Forbidden\r\n");
    }
}

TEST_F(IpExports, TheSimulatorsLyingAnswerIsRefused) {
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.19", false));
    camsim::DiscoveryResponder responder(dev, "127.0.5.19");
    std::string err;
    ASSERT_TRUE(responder.start(&err)) << err;
    dev.setDiscoveryLie(camsim::DiscoveryLie::WrongAddress);
    EXPECT_EQ(enumerate("127.0.5.19"), 0);
    ASSERT_TRUE(eventually([&] { return responder.replies().size() == 1; }));
    EXPECT_EQ(responder.replies()[0], "HTTP/1.1 403 Forbidden");
}

// The simulator's NOTIFY connection leaves from the camera's own address, so its answer is taken.
TEST_F(IpExports, TheSimulatorsDiscoveryResponderIsFound) {
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.20", false));
    camsim::DiscoveryResponder responder(dev, "127.0.5.20");
    std::string err;
    ASSERT_TRUE(responder.start(&err)) << err;
    EXPECT_EQ(enumerate("127.0.5.20"), 1);
    ASSERT_TRUE(eventually([&] { return responder.replies().size() == 1; }));
    EXPECT_EQ(responder.replies()[0], "HTTP/1.1 200 OK");
}

// A cancel ends a collection that nothing answers at once, and while it stands an enumeration
// asks no camera; lifted, the camera is found again. The long window shows a collection that
// was not cut short (the bound below is against a hang only).
TEST_F(IpExports, ACancelEndsTheEnumerationAndTheNextOnesFindNothingUntilItIsLifted) {
    ASSERT_NO_FATAL_FAILURE(camera("127.0.5.12"));
    kpl::ip::timings().discoveryWindowMs = 120000;
    std::thread cancel([] {
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(KPL_CancelEnumDevice(1), 0);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(enumerate("127.0.5.13"), 0);
    cancel.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "the collection ran on after the cancel";

    EXPECT_EQ(enumerate("127.0.5.12"), 0);
    EXPECT_TRUE(notifier->datagrams().empty());
    kpl::ip::timings().discoveryWindowMs = 1500;
    EXPECT_EQ(KPL_CancelEnumDevice(0), 0);
    EXPECT_EQ(enumerate("127.0.5.12"), 1);
}
