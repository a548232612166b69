// The container reader and writer, the init-request name and the discovery text helpers,
// over a socket pair standing in for the camera.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ipsocket.h"
#include "wifilayer.h"

using namespace kpl::ip;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes container(uint32_t type, uint16_t code, uint32_t id, const Bytes& payload = {}, uint32_t lengthField = 0) {
    Bytes b(12 + payload.size());
    putLE32(b.data(), lengthField ? lengthField : uint32_t(b.size()));
    putLE16(b.data() + 4, uint16_t(type));
    putLE16(b.data() + 6, code);
    putLE32(b.data() + 8, id);
    if (!payload.empty()) std::memcpy(b.data() + 12, payload.data(), payload.size());
    return b;
}
Bytes params(std::initializer_list<uint32_t> ps) {
    Bytes b;
    for (uint32_t p : ps)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(p >> (8 * i)));
    return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const Bytes kCloseRequest = {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

struct FrameFree {
    void operator()(PTPCommandFrame* f) const { std::free(f); }
};
using Frame = std::unique_ptr<PTPCommandFrame, FrameFree>;

Frame frame(uint32_t dir, uint32_t capacity, uint32_t wantParams) {
    Frame f(static_cast<PTPCommandFrame*>(std::calloc(1, KPL_PTP_FRAME_HEADER + (capacity < 4 ? 4 : capacity))));
    f->OperationCode = 0x1009;
    f->NumCommandParams = 1;
    f->Params[0] = 7;
    f->NumResponseParams = wantParams;
    f->DataDirection = dir;
    f->DataLength = dir == KPL_PTP_FRAME_DIR_NONE ? 0 : capacity;
    return f;
}

// The computer's end (`pc`) and the camera's end of a stream.
struct Pair {
    int pc = -1, camera = -1;
    Pair() {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        pc = sv[0];
        camera = sv[1];
    }
    ~Pair() {
        if (pc >= 0 && ::fcntl(pc, F_GETFD) != -1) ::close(pc);
        ::close(camera);
    }
    void feed(const Bytes& b) const { ASSERT_EQ(::send(camera, b.data(), b.size(), 0), ssize_t(b.size())); }
    // Whatever the camera end has received so far.
    Bytes drain() const {
        Bytes out(4096);
        ssize_t n = ::recv(camera, out.data(), out.size(), MSG_DONTWAIT);
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }
    bool pcShutDown() const {
        const uint8_t c = 0;
        return ::send(pc, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == -1 && errno == EPIPE;
    }
};

}  // namespace

TEST(IpContainers, CommandAndDataContainersCarryTheFrame) {
    Pair p;
    initPtpTransactionId();
    Frame f = frame(KPL_PTP_FRAME_DIR_OUT, 3, 0);
    f->OperationCode = 0x11016;  // only the low 16 bits travel
    f->Data[0] = 0xAA, f->Data[1] = 0xBB, f->Data[2] = 0xCC;
    p.feed(container(3, 0x2001, 1));
    CWiFiLayer layer;
    EXPECT_EQ(layer.execPTPOperation(p.pc, f.get(), 1000), 0);
    EXPECT_EQ(p.drain(), container(1, 0x1016, 1, params({7})) + container(2, 0x1016, 1, {0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(getPtpTransactionId(), 1u);
}

TEST(IpContainers, ResponsesAndDataAreReadWholeAndInStep) {
    struct Case {
        const char* what;
        uint32_t dir, capacity, want;
        Bytes camera;
        int result;
        int32_t response;
        uint32_t params, dataLength;
        Bytes data;
    };
    const Bytes twenty = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const Case cases[] = {
        {"data within capacity", 1, 32, 0, container(2, 0x1009, 1, twenty) + container(3, 0x2001, 1), 0, 0x2001, 0,
         20, twenty},
        {"data longer than the capacity fills it and is dropped", 1, 8, 0,
         container(2, 0x1009, 1, twenty) + container(3, 0x2001, 1), 0, 0x2001, 0, 8, Bytes(twenty.begin(), twenty.begin() + 8)},
        {"a response in place of data ends the transaction", 1, 32, 0, container(3, 0x2019, 1), 0x2019, 0x2019, 0, 0, {}},
        {"OK in place of data is no data", 1, 32, 0, container(3, 0x2001, 1), 0x2001, 0x2001, 0, 0, {}},
        {"fewer parameters than asked", 2, 0, 3, container(3, 0x2001, 1, params({9})), 0, 0x2001, 1, 0, {}},
        {"more parameters than asked", 2, 0, 1, container(3, 0x2001, 1, params({9, 8, 7, 6, 5, 4, 3})), 0, 0x2001, 1,
         0, {}},
        {"a failure code is the result", 2, 0, 0, container(3, 0x2002, 1), 0x2002, 0x2002, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p;
        // The next transaction's answer follows: it must be read as the next one.
        p.feed(c.camera + container(3, 0x2001, 2, params({0x42})));
        Frame f = frame(c.dir, c.capacity, c.want);
        CWiFiLayer layer;
        EXPECT_EQ(layer.execPTPOperation(p.pc, f.get(), 1000), c.result);
        EXPECT_EQ(f->ResponseCode, c.response);
        if (c.dir == KPL_PTP_FRAME_DIR_IN) {
            EXPECT_EQ(f->DataLength, c.dataLength);
            EXPECT_EQ(Bytes(f->Data, f->Data + f->DataLength), c.data);
        } else {
            EXPECT_EQ(f->NumResponseParams, c.params);
            if (c.params) {
                EXPECT_EQ(f->Params[0], 9u);
            }
        }
        Frame next = frame(KPL_PTP_FRAME_DIR_NONE, 0, 1);
        EXPECT_EQ(layer.execPTPOperation(p.pc, next.get(), 1000), 0);
        EXPECT_EQ(next->NumResponseParams, 1u);
        EXPECT_EQ(next->Params[0], 0x42u);
    }
}

TEST(IpContainers, MalformedAnswersFailAndShutTheStream) {
    struct Case {
        const char* what;
        uint32_t dir;
        Bytes camera;
        int result;
    };
    const Case cases[] = {
        {"length below the header", 2, Bytes{5, 0, 0, 0, 3, 0, 1, 0x20}, kIpOther},
        {"eight bytes that are no close request", 2, Bytes{8, 0, 0, 0, 3, 0, 1, 0x20}, kIpOther},
        {"an event in the data phase", 1, container(4, 0x4002, 1), kIpUnexpectedContainer},
        {"a response code that looks like a result of ours", 2, container(3, 18, 1), kIpOther},
        {"the stream ends inside a container", 2, Bytes{32, 0, 0, 0, 3, 0}, kIpOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p;
        p.feed(c.camera);
        if (c.what == cases[4].what) ::shutdown(p.camera, SHUT_WR);
        Frame f = frame(c.dir, 64, 5);
        CWiFiLayer layer;
        EXPECT_EQ(layer.execPTPOperation(p.pc, f.get(), 1000), c.result);
        EXPECT_NE(::fcntl(p.pc, F_GETFD), -1) << "the session still owns the descriptor";
        EXPECT_TRUE(p.pcShutDown());
        EXPECT_LE(f->NumResponseParams, 5u);
    }
}

TEST(IpContainers, TheCamerasCloseRequestClosesTheSocket) {
    for (uint32_t dir : {1u, 2u}) {
        Pair p;
        p.feed(kCloseRequest);
        Frame f = frame(dir, 64, 0);
        CWiFiLayer layer;
        EXPECT_EQ(layer.execPTPOperation(p.pc, f.get(), 1000), kIpClosedByCamera);
        EXPECT_EQ(::fcntl(p.pc, F_GETFD), -1);
        EXPECT_EQ(layer.closeConnection(-1), 0);
    }
}

TEST(IpContainers, ClosingSendsTheCloseRequestAndReportsAVanishedCamera) {
    {
        Pair p;
        CWiFiLayer layer;
        EXPECT_EQ(layer.closeConnection(p.pc), 0);
        EXPECT_EQ(p.drain(), kCloseRequest);
        EXPECT_EQ(::fcntl(p.pc, F_GETFD), -1);
    }
    {
        Pair p;
        ::shutdown(p.camera, SHUT_RDWR);
        ::close(p.camera);
        p.camera = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        CWiFiLayer layer;
        EXPECT_NE(layer.closeConnection(p.pc), 0);
        EXPECT_EQ(::fcntl(p.pc, F_GETFD), -1) << "closed all the same";
    }
}

TEST(IpContainers, SocketTimeOutsAreWholeSeconds) {
    Pair p;
    for (auto [ms, s] : {std::pair{2500u, 2}, {1000u, 1}, {300u, 1}, {0u, 1}}) {
        ASSERT_EQ(setSocketTimeout(SO_RCVTIMEO, ms, p.pc), 0);
        timeval tv{};
        socklen_t len = sizeof tv;
        ASSERT_EQ(::getsockopt(p.pc, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
        EXPECT_EQ(tv.tv_sec, s) << ms;
        EXPECT_EQ(tv.tv_usec, 0) << ms;
    }
}

TEST(IpContainers, TheInitiatorNameFollowsTheHostName) {
    std::tm now{};
    now.tm_year = 2026 - 1900;
    now.tm_mon = 11;
    now.tm_mday = 16;
    now.tm_hour = 9;
    now.tm_min = 5;
    const std::pair<const char*, const char*> cases[] = {
        {"studio-mac.local", "studio-mac"},
        {"studio-mac", "studio-mac"},
        {"a.b", "a.b"},
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy"},   // 25 characters
        {"abcdefghijklmnopqrstuvwxyz", "PC202612160905"},             // 26
        {"12345", "PC202612160905"},
        {"studio-", "PC202612160905"},
        {"studio.", "PC202612160905"},
        {"under_score", "PC202612160905"},
        {".local", "PC202612160905"},
        {"", "PC202612160905"},
    };
    for (auto [raw, want] : cases) EXPECT_EQ(initiatorName(raw, now), want) << raw;
}

TEST(IpDiscoveryText, TargetListsExpand) {
    auto expand = [](const std::string& text) { return ListChange(StringSplit(StringDell(text, " "), ',')); };
    auto range = expand("192.168.0.10-192.168.0.20, 192.168.1");
    ASSERT_EQ(range.size(), 11u + 254u);
    EXPECT_EQ(range.front(), "192.168.0.10");
    EXPECT_EQ(range[10], "192.168.0.20");
    EXPECT_EQ(range[11], "192.168.1.1");
    EXPECT_EQ(range.back(), "192.168.1.254");
    EXPECT_EQ(expand("1.1.1.1,2.2.2.2,3.3.3.3,4.4.4.4,5.5.5.5,6.6.6.6,7.7.7.7,8.8.8.8,9.9.9.9,10.10.10.10,11.11.11.11")
                  .size(),
              10u);
    EXPECT_TRUE(expand("10.0.0.9-10.0.0.3").empty());
    // Numbers beyond an octet are no range, and stay an entry without a destination.
    EXPECT_EQ(expand("10.0.0.1-10.0.0.99999999"), std::vector<std::string>{"10.0.0.1-10.0.0.99999999"});
    EXPECT_EQ(expand("camera.lan"), std::vector<std::string>{"camera.lan"});
    EXPECT_TRUE(IsValidIPaddr("127.0.5.1"));
    EXPECT_FALSE(IsValidIPaddr("127.0.5"));
    EXPECT_FALSE(IsValidIPaddr("127.0.x.1"));
}

TEST(IpDiscoveryText, NotifyMessagesAreChecked) {
    const std::string good = "NOTIFY * HTTP/1.1\r\nDSC: 127.0.5.2\r\nCAMERANAME: CAM\r\nPORT: 15740\r\nMX: 5\r\n"
                             "SERVICE: PCSS/1.0\r\n";
    struct Case {
        std::string message, nameLine;
        bool ok;
    };
    const Case cases[] = {
        {good, "* ", true},
        {"NOTIFY * HTTP/1.1\n\n\nDSC: 127.0.5.2\r\r\nCAMERANAME: CAM\nPORT: 1\nMX: 5\nSERVICE: PCSS/1.0", "* ", true},
        {good, "CAM ", false},
        {"NOTIFY CAM HTTP/1.1\r\nDSC: 127.0.5.2\r\nCAMERANAME: CAM\r\nPORT: 1\r\nMX: 5\r\nSERVICE: PCSS/1.0\r\n", "* ",
         false},
        {"NOTIFY * HTTP/1.1\r\nDSC: 127.0.5.2\r\n", "* ", false},
        {"NOTIFY * HTTP/1.1\r\nDSC: camera\r\nCAMERANAME: CAM\r\nPORT: 1\r\nMX: 5\r\nSERVICE: PCSS/1.0\r\n", "* ",
         false},
        {"NOTIFY * HTTP/1.1\r\nDSC: 127.0.5.2\r\nCAMERANAME: \r\nPORT: 1\r\nMX: 5\r\nSERVICE: PCSS/1.0\r\n", "* ",
         false},
        {"NOTIFY * HTTP/1.1\r\nDSC: 127.0.5.2\r\nCAMERANAME: CAM\r\nPORT: 1\r\nMX: \r\nSERVICE: PCSS/1.0\r\n", "* ",
         false},
        {"NOTIFY * HTTP/1.1\r\nDSC: 127.0.5.2\r\nCAMERANAME: CAM\r\nPORT: 1\r\nMX: 5\r\nSERVICE: PCSS\r\n", "* ",
         false},
    };
    for (const Case& c : cases) {
        ENUMDEV_DEVINFO rec{};
        EXPECT_EQ(checkReceiveStr(c.message.c_str(), c.nameLine, &rec), c.ok) << c.message;
        if (c.ok) {
            EXPECT_STREQ(rec.szName, "CAM");
            EXPECT_EQ(rec.dwIPAddress, htonl(0x7F000502u));
        }
    }
    ENUMDEV_DEVINFO rec{};
    const std::string longName(300, 'N');
    ASSERT_TRUE(checkReceiveStr(("NOTIFY * HTTP/1.1\r\nDSC: 127.0.5.2\r\nCAMERANAME: " + longName +
                                 "\r\nPORT: 1\r\nMX: 5\r\nSERVICE: PCSS/1.0\r\n")
                                    .c_str(),
                                "* ", &rec));
    EXPECT_EQ(std::string(rec.szName), longName.substr(0, 255));
}
