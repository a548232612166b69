// Transactions over PTP/IP stay in step with a camera that answers late: the session and the
// device layer against the simulator on loopback, the simulator answering a chosen operation
// after a scripted delay. No discovery: the camera's address is handed to the device layer as
// discovery would have listed it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camsim/description.h"
#include "camsim/ptpip_server.h"
#include "ipsocket.h"
#include "library.h"
#include "ptpcontroller.h"
#include "wifilayer.h"

using namespace std::chrono_literals;

namespace {

constexpr uint16_t kGetNumObjects = 0x1006, kGetObject = 0x1009, kGetValue = 0x1015, kSetValue = 0x1016;
constexpr uint16_t kAperture = 0x5007, kOperation = 0xD17F, kMediaStatus = 0xD211;
constexpr uint32_t kStorage = 0x00010001;

// The IP device layer with one camera at a known address.
class OneCameraLayer : public kpl::CDeviceLayerWrapper {
public:
    explicit OneCameraLayer(const char* address) { ::inet_pton(AF_INET, address, &rec_.dwIPAddress); }
    kpl::TransportKind kind() const override { return kpl::TransportKind::Ip; }
    void clearEnumeration() override {}
    uint32_t enumDeviceInfo(const void*) override { return 0; }
    uint32_t getEnumDevInfo(unsigned*, const void**) override { return 0; }
    bool checkDeviceHandle(const void* h) override { return h == this; }
    int OpenConnection(const void*, int socket, bool) override { return wifi_.openConnection(rec_, socket); }
    int CloseConnection(int socket) override { return wifi_.closeConnection(socket); }
    int execPTPOperation(int socket, PTPCommandFrame* frame, uint32_t timeout) override {
        return wifi_.execPTPOperation(socket, frame, timeout);
    }
    int execPTPOperationInto(int socket, PTPCommandFrame* frame, uint8_t* data, uint32_t capacity,
                             uint64_t* announced, uint32_t timeout) override {
        return wifi_.execPTPOperationInto(socket, frame, data, capacity, announced, timeout);
    }

private:
    kpl::ip::CWiFiLayer wifi_;
    kpl::ip::ENUMDEV_DEVINFO rec_{};
};

class InStep : public ::testing::Test {
public:
    void camera(const char* address) {
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err))
            << err;
        server = std::make_unique<camsim::PtpIpServer>(dev, address);
        ASSERT_TRUE(server->start(&err)) << err;
        layer = std::make_unique<OneCameraLayer>(address);
        kpl::CPTPController::s_pfnPause = [](uint32_t) {};
        ASSERT_EQ(session.setCurDevice(layer.get(), layer.get()), 0);
        ASSERT_EQ(session.openConnection(layer.get()), 0);
        ASSERT_EQ(session.openSession(5000), 0);
    }
    void TearDown() override {
        if (layer) session.closeConnection();
        server.reset();
    }

    // The camera answers the next `op` (with `param0`, when given) `ms` late.
    void late(uint16_t op, uint32_t ms, std::optional<uint32_t> param0 = std::nullopt) {
        camsim::OpFault f;
        f.op = op;
        f.kind = camsim::FaultKind::Late;
        f.delayMs = ms;
        f.remaining = 1;
        f.param0 = param0;
        dev.addFault(f);
    }

    int publicCode() const { return kpl::publicErrorCode(session.m_dwLastError, session.m_dwLastResponse); }
    bool connected() const { return session.m_nSocket >= 0 && ::fcntl(session.m_nSocket, F_GETFD) != -1; }

    int getValue(uint16_t code, int32_t& value, uint32_t timeout = 5000) {
        GET_DEVICE_PROP_DATA d{};
        d.pIntValue = &value;
        return session.getDevicePropValue(code, KPL_PTP_DATA_TYPE_UINT16, d, 0, timeout);
    }
    int setValue(uint16_t code, int32_t value, uint32_t timeout = 5000) {
        SET_DEVICE_PROP_DATA d{};
        d.nIntValue = value;
        return session.setDevicePropValue(code, KPL_PTP_DATA_TYPE_UINT16, d, timeout);
    }

    // One transaction of each kind, each of which must get its own data and response.
    void expectThreeTransactionsInStep(int32_t aperture) {
        int32_t v = -1;
        ASSERT_EQ(getValue(kAperture, v), 0) << "data from the camera";
        EXPECT_EQ(v, aperture);
        ASSERT_EQ(setValue(kAperture, 1100), 0) << "data to the camera";
        EXPECT_EQ(dev.property(kAperture)->curInt, 1100);
        uint32_t count = 77;
        ASSERT_EQ(session.getNumObjects(kStorage, 0, &count, 5000), 0) << "no data phase";
        EXPECT_EQ(count, dev.objects().size());
        ASSERT_EQ(getValue(kAperture, v), 0);
        EXPECT_EQ(v, 1100);
        EXPECT_TRUE(connected());
    }

    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<OneCameraLayer> layer;
    kpl::CPTPController session;
};

// A time-out of 1 s lets the layer wait up to 2 s (the socket's time-out, then one more wait
// for readability); the late answers come after that.
constexpr uint32_t kWait = 1000, kLate = 2600;

TEST_F(InStep, ThreeTransactionsAfterALateAnswerEachGetTheirOwn) {
    camera("127.0.5.40");
    camsim::Object o;
    o.storage = kStorage;
    o.name = "KV000001.JPG";
    o.data.assign(5000, 0x5A);
    const uint32_t handle = dev.addObject(o, false);
    struct Case {
        const char* what;
        uint16_t op;
        std::function<int(InStep&)> call;
    };
    const Case cases[] = {
        {"data from the camera", kGetValue,
         [](InStep& t) {
             int32_t v = 0;
             return t.getValue(kAperture, v, kWait);
         }},
        {"data to the camera", kSetValue, [](InStep& t) { return t.setValue(kAperture, 800, kWait); }},
        {"no data phase", kGetNumObjects,
         [](InStep& t) {
             uint32_t n = 0;
             return t.session.getNumObjects(kStorage, 0, &n, kWait);
         }},
        {"an object larger than the next caller's room", kGetObject,
         [handle](InStep& t) {
             std::vector<uint8_t> buf(6000);
             uint32_t size = uint32_t(buf.size());
             return t.session.getObject(handle, buf.data(), &size, kWait);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.setPropertyInt(kAperture, 560, false);
        late(c.op, kLate);
        EXPECT_EQ(c.call(*this), -1);
        EXPECT_EQ(publicCode(), KPL_PUB_FAILED) << "no answer in time: the camera did not answer";
        EXPECT_TRUE(connected()) << "a time-out keeps the connection";
        // The setting the late write made is what the next read must see.
        expectThreeTransactionsInStep(c.op == kSetValue ? 800 : 560);
    }
}

TEST_F(InStep, ACardFormatThatOutlastsTheWaitIsJudgedByTheSlotStatus) {
    camera("127.0.5.41");
    dev.setPropertyInt(kMediaStatus, 0x0003, false);
    late(kSetValue, 25000, kOperation);  // the format takes 25 s
    const auto t0 = std::chrono::steady_clock::now();
    // Given up before the card is done (10 s: the layer waits up to twice that).
    EXPECT_EQ(setValue(kOperation, 2, 10000), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 24s);
    EXPECT_EQ(publicCode(), KPL_PUB_FAILED);
    EXPECT_TRUE(connected());
    // The slot status is read in step: the write's late answer is skipped on the way. The read
    // is sent at about 10 s and answered after the format, at 25 s: its wait leaves room over
    // that, so a loaded machine's late answer is not mistaken for a lost one.
    int32_t status = -1;
    ASSERT_EQ(getValue(kMediaStatus, status, 25000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 25s);
    EXPECT_EQ(status & 0xFF, 1) << "slot 1 ready: the format ended well";
    expectThreeTransactionsInStep(560);
}



// GetObject as KPL_PTP_GetObject runs it, received straight into the caller's buffer. The
// object is larger than the socket buffers and not a multiple of any chunk the layer uses.
std::vector<uint8_t> patterned(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 2654435761u) >> 11);
    return b;
}

TEST_F(InStep, GetObjectFillsTheCallersBufferOrRefusesAnObjectOneByteLonger) {
    camera("127.0.25.1");
    const std::vector<uint8_t> image = patterned((3u << 20) + 5);
    camsim::Object o;
    o.storage = kStorage;
    o.name = "KV000002.JPG";
    o.data = image;
    const uint32_t handle = dev.addObject(o, false);
    struct Case {
        const char* what;
        size_t room;
        int result;
        uint32_t size;  // what the caller's size holds afterwards
    };
    const Case cases[] = {
        {"a buffer the object fills exactly", image.size(), 0, uint32_t(image.size())},
        {"a buffer one byte short", image.size() - 1, -1, uint32_t(image.size())},
        {"the exact buffer again, after the refusal", image.size(), 0, uint32_t(image.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.clearRecording();
        // Exactly the room, on the heap: a byte written past it is caught.
        std::unique_ptr<uint8_t[]> buf(new uint8_t[c.room]);
        uint32_t size = uint32_t(c.room);
        EXPECT_EQ(session.getObject(handle, buf.get(), &size, 5000), c.result);
        EXPECT_EQ(size, c.size);
        if (c.result == 0) {
            EXPECT_EQ(session.m_dwLastError, 0u);
            EXPECT_TRUE(std::equal(image.begin(), image.end(), buf.get()));
        } else {
            EXPECT_EQ(session.m_dwLastError, KPL_OPERR_OTHER) << "longer than the buffer";
            // The room the caller had holds the object's start; its excess was read and dropped.
            EXPECT_TRUE(std::equal(image.begin(), image.begin() + c.room, buf.get()));
        }
        expectThreeTransactionsInStep(560);
        dev.setPropertyInt(kAperture, 560, false);
        // The recording describes the whole data container but keeps only its start.
        bool seen = false;
        for (const camsim::RecordEntry& e : dev.recording()) {
            if (e.fromComputer || e.bytes.size() < 12 || e.bytes[4] != 2 || e.length != 12 + image.size()) continue;
            seen = true;
            EXPECT_EQ(e.bytes.size(), camsim::Device::kDefaultRecordLimit);
            std::vector<uint8_t> whole(e.bytes.begin(), e.bytes.begin() + 12);
            whole.insert(whole.end(), image.begin(), image.end());
            EXPECT_EQ(e.hash, camsim::recordHash(whole.data(), whole.size()));
            EXPECT_TRUE(std::equal(e.bytes.begin() + 12, e.bytes.end(), image.begin()));
        }
        EXPECT_TRUE(seen) << "the object's data container is recorded";
    }
}

TEST_F(InStep, AnObjectDeletedOnTheCameraDuringItsTransferArrivesWhole) {
    camera("127.0.25.2");
    const std::vector<uint8_t> image = patterned(24u << 20);
    camsim::Object o;
    o.storage = kStorage;
    o.name = "KV000003.JPG";
    o.data = image;
    const uint32_t handle = dev.addObject(o, false);
    // The command and no more than the data container's header: the camera is still sending
    // (far more than the socket buffers hold) when the object goes.
    const int s = session.m_nSocket;
    PTPCommandFrame f{};
    f.OperationCode = kGetObject;
    f.NumCommandParams = 1;
    f.Params[0] = handle;
    f.DataDirection = KPL_PTP_FRAME_DIR_IN;
    ASSERT_EQ(kpl::ip::execPTPCommandPhase(s, &f, 5000), 0);
    uint8_t head[12];
    uint32_t wait = 5000, length = 0;
    const uint32_t id = kpl::ip::getPtpTransactionId();
    ASSERT_EQ(kpl::ip::receiveHeader(s, head, wait, &length, &id), 0);
    ASSERT_EQ(length, 12 + image.size());
    const camsim::Outcome del = dev.execute(camsim::makeCommand(0x100B, 0x7777, {handle}), nullptr);
    EXPECT_EQ(del.response.code, 0x2001);
    EXPECT_FALSE(dev.object(handle)) << "gone from the camera";
    std::vector<uint8_t> got(image.size());
    size_t n = 0;
    ASSERT_EQ(kpl::ip::receiveSub(got.data(), 0, got.size(), n, 5000, s), 0);
    EXPECT_TRUE(got == image) << "the send that was running finished with the object's bytes";
    ASSERT_EQ(kpl::ip::execPTPResponsePhase(s, &f, 5000), 0);
    // In step, and the camera knows the object no more.
    _KPL_PTP_OBJECT_INFO info{};
    EXPECT_EQ(session.getObjectInfo(handle, &info, 5000), -1);
    EXPECT_EQ(session.m_dwLastResponse, 0x2009u);
    expectThreeTransactionsInStep(560);
}

}  // namespace
