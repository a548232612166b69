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

// Lays out a little-endian header (length at 0, type at 4, code at 6, transaction id at 8), then
// the payload. The length counts the header, so one parameter gives 16; a nonzero lengthField
// replaces it.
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
Bytes cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Shorter than the 12-byte header, so a reader cannot wait for a full header before recognising
// it.
const Bytes kCloseRequest = {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

struct FrameFree {
    void operator()(PTPCommandFrame* f) const { std::free(f); }
};
using Frame = std::unique_ptr<PTPCommandFrame, FrameFree>;

// Zeroed memory with at least four data bytes behind the header. DataLength is the number of bytes
// to send for an outgoing frame and the room offered for an incoming one.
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
        // The layer may already have closed pc, so fcntl first asks whether the number is still
        // open.
        if (pc >= 0 && ::fcntl(pc, F_GETFD) != -1) ::close(pc);
        ::close(camera);
    }
    // Nobody reads while this runs, so the bytes must fit the socket buffer or send blocks for
    // good.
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
        // Once pc's sending side is shut down, send fails with EPIPE, and MSG_NOSIGNAL keeps
        // SIGPIPE from ending the test. A closed descriptor gives EBADF and so false. An open
        // stream really carries the probe byte to the camera end.
        return ::send(pc, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == -1 && errno == EPIPE;
    }
};

}  // namespace

TEST(IpContainers, CommandAndDataContainersCarryTheFrame) {
    Pair p;
    // The counter is shared state; after this reset the next operation is transaction 1, the id
    // the queued response must carry.
    initPtpTransactionId();
    Frame f = frame(KPL_PTP_FRAME_DIR_OUT, 3, 0);
    f->OperationCode = 0x11016;  // only the low 16 bits travel
    f->Data[0] = 0xAA, f->Data[1] = 0xBB, f->Data[2] = 0xCC;
    p.feed(container(3, 0x2001, 1));
    CWiFiLayer layer;
    EXPECT_EQ(layer.execPTPOperation(p.pc, f.get(), 1000), 0);
    // 16 bytes of command, then 15 of data, both with id 1 and the truncated code 0x1016; the 7 is
    // the parameter frame() set.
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
    // Twenty bytes into room for 8 leave DataLength 8 and bytes 1 to 8; the other 12 are read off
    // the stream and the result is still 0. When a response replaces the data, its code is the
    // result even for OK (0x2001), so a caller expecting data can tell that none came.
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
        initPtpTransactionId();
        // The next transaction's answer follows: it must be read as the next one.
        p.feed(c.camera + container(3, 0x2001, 2, params({0x42})));
        Frame f = frame(c.dir, c.capacity, c.want);
        CWiFiLayer layer;
        EXPECT_EQ(layer.execPTPOperation(p.pc, f.get(), 1000), c.result);
        EXPECT_EQ(f->ResponseCode, c.response);
        if (c.dir == KPL_PTP_FRAME_DIR_IN) {
            EXPECT_EQ(f->DataLength, c.dataLength);
            EXPECT_EQ(Bytes(KPL_PTP_FrameBytes(f.get()), KPL_PTP_FrameBytes(f.get()) + f->DataLength), c.data);
        } else {
            EXPECT_EQ(f->NumResponseParams, c.params);
            // frame() left 7 in Params[0], so 9 shows that the response overwrote it.
            if (c.params) {
                EXPECT_EQ(f->Params[0], 9u);
            }
        }
        // Runs as transaction 2. A byte too many or too few read above would misalign its header,
        // so 0x42 arriving shows that the first transaction ended on a container boundary.
        Frame next = frame(KPL_PTP_FRAME_DIR_NONE, 0, 1);
        EXPECT_EQ(layer.execPTPOperation(p.pc, next.get(), 1000), 0);
        EXPECT_EQ(next->NumResponseParams, 1u);
        EXPECT_EQ(next->Params[0], 0x42u);
    }
}

// After these failures later reads could not be matched to their transactions, so the stream is
// shut down; the descriptor stays open, unlike after the camera's close request.
TEST(IpContainers, WhatLeavesTheStreamOutOfStepShutsItDown) {
    struct Case {
        const char* what;
        uint32_t dir;
        Bytes camera;
        int result;
        uint64_t skipLimit = IpTimings{}.skipLimitBytes;
    };
    // Code 18 would look to a caller like one of the layer's own small error numbers, so it
    // becomes kIpOther. The late container announces 112 bytes and sends 50. The last row's
    // leftovers are 212 and 12 bytes against a bound of 100, so transaction 1's waiting answer is
    // not reached.
    const Case cases[] = {
        {"length below the header", 2, Bytes{5, 0, 0, 0, 3, 0, 1, 0x20}, kIpOther},
        {"eight bytes that are no close request", 2, Bytes{8, 0, 0, 0, 3, 0, 1, 0x20}, kIpOther},
        {"an event in the data phase", 1, container(4, 0x4002, 1), kIpUnexpectedContainer},
        {"a response code that looks like a result of ours", 2, container(3, 18, 1), kIpOther},
        {"the stream ends inside a container", 2, Bytes{32, 0, 0, 0, 3, 0}, kIpOther},
        {"a time-out inside a container", 1, Bytes{40, 0, 0, 0, 2, 0, 9}, kIpTimeout},
        {"a time-out inside a late container", 1, cut(container(2, 0x1009, 0, Bytes(100)), 50), kIpTimeout},
        {"more left of earlier transactions than the bound", 1,
         container(2, 0x1009, 0, Bytes(200)) + container(3, 0x2001, 0) + container(3, 0x2001, 1), kIpOther, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p;
        initPtpTransactionId();
        // timings() is shared, so each row sets its own bound and the default is restored after
        // the loop.
        timings().skipLimitBytes = c.skipLimit;
        p.feed(c.camera);
        // Row 4, counted from 0, is the one where the stream ends; the index must follow it if
        // rows move. Closing only the camera's sending side leaves pc able to send, so EPIPE below
        // still shows the layer's own shutdown.
        if (c.what == cases[4].what) ::shutdown(p.camera, SHUT_WR);
        Frame f = frame(c.dir, 64, 5);
        CWiFiLayer layer;
        EXPECT_EQ(layer.execPTPOperation(p.pc, f.get(), 1000), c.result);
        EXPECT_NE(::fcntl(p.pc, F_GETFD), -1) << "the session still owns the descriptor";
        EXPECT_TRUE(p.pcShutDown());
        EXPECT_LE(f->NumResponseParams, 5u);
    }
    timings().skipLimitBytes = IpTimings{}.skipLimitBytes;
}

TEST(IpContainers, WhatIsLeftOfEarlierTransactionsIsSkipped) {
    const Bytes big(3000, 0xEE);  // more than the caller's room below
    const Bytes own = container(2, 0x1009, 3, {1, 2, 3, 4}) + container(3, 0x2001, 3, params({0x33}));
    struct Case {
        const char* what;
        Bytes late;
    };
    // Skipping goes by a differing id, not by order: 7 is passed over just as 1 and 2 are. The
    // 3000-byte payload exceeds the caller's 64 bytes, so skipping it cannot depend on that room.
    const Case cases[] = {
        {"a late response", container(3, 0x2001, 2)},
        {"late data and its response", container(2, 0x1009, 2, {9, 9}) + container(3, 0x2001, 2)},
        {"late data larger than the buffer, skipped whole", container(2, 0x1009, 2, big) + container(3, 0x2001, 2)},
        {"two transactions late", container(3, 0x2019, 1) + container(2, 0x1015, 2, big) + container(3, 0x2001, 2)},
        {"an id from ahead", container(3, 0x2001, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p;
        // The two increments use up ids 1 and 2, so the operation below runs as 3, the id that
        // `own` carries.
        initPtpTransactionId();
        incrementPtpTransactionId();
        incrementPtpTransactionId();  // transactions 1 and 2 timed out
        p.feed(c.late + own);
        Frame f = frame(KPL_PTP_FRAME_DIR_IN, 64, 1);
        CWiFiLayer layer;
        ASSERT_EQ(layer.execPTPOperation(p.pc, f.get(), 1000), 0);
        EXPECT_EQ(Bytes(KPL_PTP_FrameBytes(f.get()), KPL_PTP_FrameBytes(f.get()) + f->DataLength), (Bytes{1, 2, 3, 4}));
        EXPECT_EQ(f->NumResponseParams, 1u);
        EXPECT_EQ(f->Params[0], 0x33u);
        EXPECT_FALSE(p.pcShutDown());
    }
}

TEST(IpContainers, ATimeOutBetweenContainersKeepsTheStreamInStep) {
    Pair p;
    initPtpTransactionId();
    CWiFiLayer layer;
    Frame f = frame(KPL_PTP_FRAME_DIR_IN, 64, 0);
    // Nothing was fed, so the wait runs out before a first byte. No container is half read and the
    // connection can live on, unlike a time-out inside one.
    EXPECT_EQ(layer.execPTPOperation(p.pc, f.get(), 1000), kIpTimeout);
    EXPECT_FALSE(p.pcShutDown());
    // The late answer comes while the next transaction waits for its own.
    p.feed(container(2, 0x1009, 1, {7, 7, 7}) + container(3, 0x2001, 1) + container(3, 0x2001, 2, params({5})));
    // Transaction 1 was spent on the time-out, so this is 2 and must pass over both containers
    // numbered 1.
    Frame next = frame(KPL_PTP_FRAME_DIR_NONE, 0, 1);
    EXPECT_EQ(layer.execPTPOperation(p.pc, next.get(), 1000), 0);
    EXPECT_EQ(next->Params[0], 5u);
}

TEST(IpContainers, TheCamerasCloseRequestClosesTheSocket) {
    for (uint32_t dir : {1u, 2u}) {
        Pair p;
        p.feed(kCloseRequest);
        Frame f = frame(dir, 64, 0);
        CWiFiLayer layer;
        EXPECT_EQ(layer.execPTPOperation(p.pc, f.get(), 1000), kIpClosedByCamera);
        // A failing fcntl shows that the layer closed the descriptor itself. The caller then has
        // only -1 to hand to closeConnection, which must succeed.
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
        // Gives ~Pair a valid descriptor to close, since the camera end is already closed.
        p.camera = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        CWiFiLayer layer;
        EXPECT_NE(layer.closeConnection(p.pc), 0);
        EXPECT_EQ(::fcntl(p.pc, F_GETFD), -1) << "closed all the same";
    }
}

TEST(IpContainers, SocketTimeOutsAreWholeSeconds) {
    Pair p;
    // Milliseconds are cut to whole seconds with a floor of one: 2500 gives 2, 300 gives 1. The
    // floor matters for 0, because a zero SO_RCVTIMEO means waiting without limit.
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
    // tm_year counts from 1900 and tm_mon from 0, so this is 16 December 2026, 09:05, and the
    // fallback name is PC followed by those digits.
    std::tm now{};
    now.tm_year = 2026 - 1900;
    now.tm_mon = 11;
    now.tm_mday = 16;
    now.tm_hour = 9;
    now.tm_min = 5;
    // A trailing .local is dropped, while the dot in a.b stays. Names over 25 characters, all
    // digits, ending in a hyphen or dot, holding an underscore or left empty get the dated
    // fallback.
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
    // 10 to 20 inclusive gives 11 addresses; the three-octet prefix gives .1 to .254, leaving out
    // .0 and .255.
    ASSERT_EQ(range.size(), 11u + 254u);
    EXPECT_EQ(range.front(), "192.168.0.10");
    EXPECT_EQ(range[10], "192.168.0.20");
    EXPECT_EQ(range[11], "192.168.1.1");
    EXPECT_EQ(range.back(), "192.168.1.254");
    // Eleven entries yield ten, yet the list above grew to 265, so the limit counts list entries
    // and not the addresses they expand to.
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
    // The second row shows the accepted slack: bare line feeds, blank lines, a doubled carriage
    // return and no final line end. Missing lines, empty values and a SERVICE without its version
    // are refused.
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

TEST(IpDiscoveryText, AddressHelpers) {
    // A list of 64 entries that do not match, then the one that would.
    std::string crowded;
    // Each entry ends in a comma, so an address appended here is the 65th. The last entry with its
    // comma is 10 characters; cutting those off makes the appended address the 64th, which is
    // still read.
    for (int i = 0; i < 64; ++i) crowded += "10.9.9." + std::to_string(i) + ",";
    const struct {
        const char* address;
        std::string list;
        bool in;
    } ranges[] = {
        {"192.168.1.20", "192.168.1.0/24", true},
        {"192.168.1.0", "192.168.1.77/24", true},    // the network address belongs to it
        {"192.168.1.255", "192.168.1.0/24", true},   // and the broadcast address
        {"192.168.2.1", "192.168.1.0/24", false},
        {"10.31.255.255", "10.20.30.40/12", true},
        {"10.32.0.0", "10.20.30.40/12", false},
        {"10.1.2.3", "10.1.2.3/40", true},  // a prefix above 32 counts as 32
        {"10.1.2.4", "10.1.2.3/40", false},
        {"203.0.113.9", "0.0.0.0/0", true},
        {"1.2.3.4", "5.6.7.8, 1.2.3.4", true},
        {"1.2.3.4", " 5.6.7.8 ,1.2.3.5", false},
        {"127.0.0.1", "10.0.0.1, localhost", true},  // a host name, resolved (from the hosts file)
        {"1.2.3.4", crowded + "1.2.3.4", false},           // the 65th entry is not read
        {"1.2.3.4", crowded.substr(0, crowded.size() - 10) + "1.2.3.4", true},
        {"1.2.3.4", "", false},
        {"1.2.3", "1.2.3.0/24", false},  // not an address
        {"1.2.0.3", "1.2.3", false},     // digits and dots are no host name
        {"1.2.3.4", "1.2.3.4/x, 1.2.3.4/, 1.2.3.4/1000", false},
    };
    for (const auto& c : ranges) EXPECT_EQ(checkInRange(c.address, c.list), c.in) << c.address << " in " << c.list;

    // Addresses are in host order: 0xC0A8014D is 192.168.1.77. Prefix 0 must give the whole range,
    // though a 32-bit shift by 32 would be undefined.
    const struct {
        uint32_t address;
        unsigned prefix;
        uint32_t first, last;
    } prefixes[] = {
        {0xC0A8014D, 24, 0xC0A80100, 0xC0A801FF}, {0xC0A8014D, 32, 0xC0A8014D, 0xC0A8014D},
        {0xC0A8014D, 33, 0xC0A8014D, 0xC0A8014D}, {0xC0A8014D, 0, 0, 0xFFFFFFFF},
        {0x0A141E28, 12, 0x0A100000, 0x0A1FFFFF}, {0x0A141E28, 31, 0x0A141E28, 0x0A141E29},
    };
    for (const auto& c : prefixes) {
        uint32_t first = 1, last = 1;
        getRange(c.address, c.prefix, &first, &last);
        EXPECT_EQ(first, c.first) << std::hex << c.address << "/" << std::dec << c.prefix;
        EXPECT_EQ(last, c.last) << std::hex << c.address << "/" << std::dec << c.prefix;
    }

    // Flag i is bit 0x80 >> (i % 8) of byte i / 8: flag 9 sets 0x40 in byte 1, flag 27 sets 0x10
    // in byte 3.
    const struct {
        std::vector<int> set;
        Bytes bytes;
    } bitmaps[] = {
        {{}, {0, 0, 0, 0}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}, {255, 255, 255, 0}},
        {{31}, {0, 0, 0, 1}},
        {{0, 9, 18, 27}, {0x80, 0x40, 0x20, 0x10}},
    };
    for (const auto& c : bitmaps) {
        uint8_t bits[32] = {};
        for (int i : c.set) bits[i] = 2;  // any nonzero value is a set flag
        uint8_t bytes[4] = {9, 9, 9, 9};
        convBitmapTo10(bits, bytes);
        EXPECT_EQ(Bytes(bytes, bytes + 4), c.bytes);
    }

    const struct {
        const char *address, *netmask, *broadcast;
    } broadcasts[] = {
        {"192.168.1.77", "255.255.255.0", "192.168.1.255"},
        {"10.1.2.3", "255.0.0.0", "10.255.255.255"},
        {"172.16.5.4", "255.255.240.0", "172.16.15.255"},
        {"10.1.2.3", "255.255.255.255", "10.1.2.3"},
        {"10.1.2", "255.0.0.0", ""},
        {"10.1.2.3", "mask", ""},
    };
    for (const auto& c : broadcasts) EXPECT_EQ(convBcastAddr(c.address, c.netmask), c.broadcast) << c.address;

    // Reading stops at the first non-digit, no digits give 0, and values beyond 32 bits stop at
    // the nearest limit: 99999999999 gives INT32_MAX.
    const std::pair<const char*, int> numbers[] = {
        {"42", 42},   {"-17", -17}, {"+5", 5}, {" 7", 7}, {"12ab", 12}, {"", 0}, {"x1", 0},
        {"2147483647", INT32_MAX}, {"99999999999", INT32_MAX}, {"-2147483648", INT32_MIN}, {"-99999999999", INT32_MIN},
    };
    for (auto [text, value] : numbers) EXPECT_EQ(StrToInt(text), value) << text;
    EXPECT_EQ(StrToInt(nullptr), 0);

    // size counts the terminator: INT32_MIN has 11 characters and needs 12, 123 needs 4. On a
    // misfit the buffer holds an empty string, not cut-off digits.
    const struct {
        int value;
        size_t size;
        bool fits;
        const char* text;
    } texts[] = {
        {0, 2, true, "0"}, {-7, 3, true, "-7"}, {INT32_MIN, 12, true, "-2147483648"},
        {INT32_MIN, 11, false, ""}, {123, 3, false, ""},
    };
    for (const auto& c : texts) {
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(IntToStr(c.value, buf, c.size), c.fits) << c.value;
        EXPECT_STREQ(buf, c.text) << c.value;
    }
    EXPECT_FALSE(IntToStr(1, nullptr, 8));
}
