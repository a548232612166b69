// The PTP-over-IP front end, driven through raw sockets. Each test has its own loopback
// address, so the tests run in parallel on the fixed port.
#include <gtest/gtest.h>

#include <cstring>

#include "camsim/description.h"
#include "camsim/ptpip_server.h"
#include "sim_client.h"

using namespace camsim;
using simtest::RawClient;

namespace {

// Serves one simulated ZRM9A on an address of its own for the length of a test. The order of the
// members matters: dev is built before the server that works on it and destroyed after it. Tests
// change dev directly to inject faults and read it back to see what the connection really did.
struct Served {
    explicit Served(const char* address) : server(dev, address) {
        std::string err;
        // The description is loaded before start, so the first client already meets a complete
        // camera. A failure here is recorded but doesn't stop the test, since a constructor can't
        // use ASSERT; the later connect does that.
        EXPECT_TRUE(loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        EXPECT_TRUE(server.start(&err)) << err;
        addr = address;
    }
    Device dev;
    PtpIpServer server;
    std::string addr;
};

// A length of 8 in little-endian order, then four 0xFF bytes. The same bytes serve both
// directions: a test sends them as the computer, and others expect them from the camera.
const std::vector<uint8_t> kCloseRequest = {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
// Length 12, type 5, then 0x2019 in little-endian order, PTP's Device Busy code.
const std::vector<uint8_t> kBusy = {12, 0, 0, 0, 5, 0, 0, 0, 0x19, 0x20, 0, 0};

}  // namespace

TEST(CamsimServer, AnswersTheInitRequestWithTheCameraIdentifier) {
    Served s("127.0.77.1");
    RawClient c;
    ASSERT_TRUE(c.connect(s.addr));
    ASSERT_TRUE(c.sendBytes(RawClient::initRequest()));
    auto ack = c.readBytes(68);
    ASSERT_EQ(ack.size(), 68u);
    EXPECT_EQ(getLE32(ack.data()), 68u);
    auto id = cameraIdentifier();
    EXPECT_EQ(std::memcmp(ack.data() + 12, id.data(), 16), 0);
    // Guards the check above: if cameraIdentifier() gave only zeros, an answer with that field
    // left unfilled would still match it.
    EXPECT_NE(std::memcmp(ack.data() + 12, std::array<uint8_t, 16>{}.data(), 16), 0);
    // The identifier fills bytes 12 to 27, so byte 28 is the first one after it.
    EXPECT_EQ(ack[28], 'Z');
    // The recording holds the request and the answer.
    auto rec = s.dev.recording();
    ASSERT_GE(rec.size(), 2u);
    EXPECT_EQ(rec[0].bytes, RawClient::initRequest());
    EXPECT_EQ(rec[1].bytes, ack);
}

TEST(CamsimServer, BusyAnswersUntilTheInjectedCountIsSpent) {
    Served s("127.0.77.2");
    s.dev.setHandshakeBusy(2);
    RawClient c;
    ASSERT_TRUE(c.connect(s.addr));
    // All three requests use one connection, because a busy answer must leave it open for another
    // try. With a count of 2, i = 0 and i = 1 get kBusy and the request after the loop gets the
    // 68-byte answer.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(c.sendBytes(RawClient::initRequest()));
        EXPECT_EQ(c.readBytes(12), kBusy) << i;
    }
    ASSERT_TRUE(c.sendBytes(RawClient::initRequest()));
    auto ack = c.readBytes(68);
    EXPECT_EQ(ack.size(), 68u);
    EXPECT_EQ(c.transact(ptp::OpenSession, {1}).code, ptp::OK);
}

TEST(CamsimServer, WrongInitiatorIdentifierIsRefusedAndClosed) {
    Served s("127.0.77.3");
    RawClient c;
    ASSERT_TRUE(c.connect(s.addr));
    // The 13 bytes not listed are zero.
    uint8_t other[16] = {1, 2, 3};
    ASSERT_TRUE(c.sendBytes(RawClient::initRequest(other)));
    auto answer = c.readBytes(12);
    ASSERT_EQ(answer.size(), 12u);
    // The refusal is as long as a busy answer but must differ from it, so that a client can tell
    // "never" from "try again".
    EXPECT_NE(answer, kBusy);
    EXPECT_TRUE(c.peerClosed());
    EXPECT_EQ(s.server.sessions(), 0u);
}

TEST(CamsimServer, WrongIdentifierInTheAnswerWhenInjected) {
    Served s("127.0.77.4");
    // Set before the client connects, so that it is in force when the init request is answered.
    // The answer keeps its full length; just the identifier is wrong.
    s.dev.setBadAckIdentifier(true);
    RawClient c;
    ASSERT_TRUE(c.connect(s.addr));
    ASSERT_TRUE(c.sendBytes(RawClient::initRequest()));
    auto ack = c.readBytes(68);
    ASSERT_EQ(ack.size(), 68u);
    auto id = cameraIdentifier();
    EXPECT_NE(std::memcmp(ack.data() + 12, id.data(), 16), 0);
}

TEST(CamsimServer, MalformedHandshakeOrContainerEndsOnlyThatConnection) {
    Served s("127.0.77.5");
    {
        RawClient c;
        ASSERT_TRUE(c.connect(s.addr));
        // The length field says 40 while 8 bytes are sent, and the client then waits. The server
        // has to hang up within the client's 20 s read time-out.
        ASSERT_TRUE(c.sendBytes({40, 0, 0, 0, 1, 0, 0, 0}));  // not an init request
        EXPECT_TRUE(c.peerClosed());
    }
    // The first four bytes are the length, little-endian. The fourth entry claims 14, a 12-byte
    // header and 2 bytes of a 4-byte parameter; the second claims 0x7FFFFFFF and sends nothing
    // more.
    const std::vector<std::vector<uint8_t>> bad = {
        {5, 0, 0, 0, 1},                                             // below a header
        {0xFF, 0xFF, 0xFF, 0x7F},                                    // absurd length
        {12, 0, 0, 0, 2, 0, 1, 0x10, 1, 0, 0, 0},                    // data without a command
        {14, 0, 0, 0, 1, 0, 1, 0x10, 1, 0, 0, 0, 0, 0},              // half a parameter
        {8, 0, 0, 0, 1, 2, 3, 4},                                    // 8 bytes, not a close request
    };
    for (const auto& b : bad) {
        RawClient c;
        ASSERT_TRUE(c.connect(s.addr));
        // The handshake has to succeed first; otherwise the bytes would be judged as an init
        // request and not as a container.
        ASSERT_TRUE(c.handshake());
        ASSERT_TRUE(c.sendBytes(b));
        // The sizes 5, 4, 12, 14 and 8 all differ, so the printed size names the entry that
        // failed.
        EXPECT_TRUE(c.peerClosed()) << b.size();
    }
    // After six connections ended by the server, a seventh must still be served.
    RawClient c;
    ASSERT_TRUE(c.connect(s.addr));
    ASSERT_TRUE(c.handshake());
    EXPECT_EQ(c.transact(ptp::GetDeviceInfo, {}).code, ptp::OK);
}

TEST(CamsimServer, TransactionsCarryDataBothWays) {
    Served s("127.0.77.6");
    RawClient c;
    ASSERT_TRUE(c.connect(s.addr));
    ASSERT_TRUE(c.handshake());
    // Asked before OpenSession on purpose: device information needs no open session.
    auto info = c.transact(ptp::GetDeviceInfo, {});
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.code, ptp::OK);
    EXPECT_GT(info.data.size(), 20u);
    EXPECT_EQ(c.transact(ptp::OpenSession, {1}).code, ptp::OK);
    std::vector<uint8_t> v = Writer().u16(5).take();
    EXPECT_EQ(c.transact(ptp::SetDevicePropValue, {ptp::ImageQuality}, &v).code, ptp::OK);
    auto got = c.transact(ptp::GetDevicePropValue, {ptp::ImageQuality});
    EXPECT_EQ(got.data, v);
    // Looks into the device itself, so an answer that merely echoed the written bytes wouldn't be
    // enough.
    EXPECT_EQ(s.dev.property(ptp::ImageQuality)->curInt, 5);
}

TEST(CamsimServer, ComputerCloseRequestEndsTheConnection) {
    Served s("127.0.77.7");
    RawClient c;
    ASSERT_TRUE(c.connect(s.addr));
    ASSERT_TRUE(c.handshake());
    ASSERT_TRUE(c.sendBytes(kCloseRequest));
    EXPECT_TRUE(c.peerClosed());
    // Read after peerClosed, when the server has dealt with the request. Being the last entry, it
    // also shows that the camera sent nothing in return.
    EXPECT_EQ(s.dev.recording().back().bytes, kCloseRequest);
}

TEST(CamsimServer, CameraSendsItsCloseRequest) {
    Served s("127.0.77.8");
    RawClient c;
    ASSERT_TRUE(c.connect(s.addr));
    ASSERT_TRUE(c.handshake());
    EXPECT_EQ(c.transact(ptp::OpenSession, {1}).code, ptp::OK);
    s.server.requestClose();
    EXPECT_EQ(c.readBytes(8), kCloseRequest);
    EXPECT_TRUE(c.peerClosed());
}

TEST(CamsimServer, StalledOperationSaysNothingUntilTheCameraCloses) {
    Served s("127.0.77.9");
    s.dev.addFault({ptp::GetStorageIDs, FaultKind::Stall, 0, std::nullopt, 1});
    RawClient c;
    ASSERT_TRUE(c.connect(s.addr));
    ASSERT_TRUE(c.handshake());
    EXPECT_EQ(c.transact(ptp::OpenSession, {1}).code, ptp::OK);
    // Sent by hand, because transact would block waiting for an answer that never comes.
    // OpenSession used transaction 1, so this one is 2.
    ASSERT_TRUE(c.sendBytes(encodeContainer(makeCommand(ptp::GetStorageIDs, 2))));
    s.server.requestClose();
    // The first bytes after the stalled command are the close request: no answer came before.
    EXPECT_EQ(c.readBytes(8), kCloseRequest);
}

TEST(CamsimServer, DroppedOperationClosesWithoutAnswer) {
    Served s("127.0.77.10");
    s.dev.addFault({ptp::GetStorageIDs, FaultKind::Drop, 0, std::nullopt, 1});
    RawClient c;
    ASSERT_TRUE(c.connect(s.addr));
    ASSERT_TRUE(c.handshake());
    EXPECT_EQ(c.transact(ptp::OpenSession, {1}).code, ptp::OK);
    // The stream ends before a container arrives, so readContainer returns nothing and ok keeps
    // its initial false.
    auto r = c.transact(ptp::GetStorageIDs, {});
    EXPECT_FALSE(r.ok);
    // The camera keeps its session; a new connection finds it open.
    RawClient again;
    ASSERT_TRUE(again.connect(s.addr));
    ASSERT_TRUE(again.handshake());
    EXPECT_EQ(again.transact(ptp::OpenSession, {1}).code, ptp::SessionAlreadyOpen);
}

TEST(CamsimServer, RefusesAddressesOutsideLoopback) {
    Device d;
    PtpIpServer srv(d, "10.0.0.1");
    std::string err;
    // The constructor takes the address without complaint; start refuses it and must give a
    // reason.
    EXPECT_FALSE(srv.start(&err));
    EXPECT_FALSE(err.empty());
}

TEST(CamsimServer, CaptureAndTransferOverTheConnection) {
    Served s("127.0.77.11");
    // Changes a copy and hands it back whole, so the other settings keep their values.
    Behaviour b = s.dev.behaviour();
    b.imageWidth = 1024;  // a data phase of many segments
    b.imageHeight = 768;
    s.dev.setBehaviour(b);
    RawClient c;
    ASSERT_TRUE(c.connect(s.addr));
    ASSERT_TRUE(c.handshake());
    EXPECT_EQ(c.transact(ptp::OpenSession, {1}).code, ptp::OK);
    // Quality 4 makes one capture yield two objects, which the count below relies on.
    std::vector<uint8_t> quality = Writer().u16(4).take(), press = Writer().u16(0x304).take();
    EXPECT_EQ(c.transact(ptp::SetDevicePropValue, {ptp::ImageQuality}, &quality).code, ptp::OK);
    EXPECT_EQ(c.transact(ptp::SetDevicePropValue, {ptp::CaptureFunction}, &press).code, ptp::OK);
    EXPECT_EQ(c.transact(ptp::InitiateCapture, {0, 0}).code, ptp::OK);
    // Nothing waits between the capture and this request, so both objects must already be listed
    // when it is answered.
    auto handles = c.transact(ptp::GetObjectHandles, {0xFFFFFFFF, 0, 0});
    ASSERT_EQ(handles.code, ptp::OK);
    // The data is a count followed by that many 32-bit handles: 12 bytes for two objects.
    Reader r(handles.data.data(), handles.data.size());
    uint32_t n = 0;
    ASSERT_TRUE(r.u32(n));
    ASSERT_EQ(n, 2u);  // RAW and JPEG
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t h;
        ASSERT_TRUE(r.u32(h));
        auto obj = c.transact(ptp::GetObject, {h});
        ASSERT_EQ(obj.code, ptp::OK);
        // Compared before DeleteObject, while the device still holds the object to compare with.
        EXPECT_EQ(obj.data, s.dev.object(h)->data);
        EXPECT_EQ(c.transact(ptp::DeleteObject, {h}).code, ptp::OK);
    }
    EXPECT_TRUE(s.dev.objects().empty());
}
