// Transactions over PTP/IP stay in step with a camera that answers late: the session and the
// device layer against the simulator on loopback, the simulator answering a chosen operation
// after a scripted delay. No discovery: the camera's address is handed to the device layer as
// discovery would have listed it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>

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
    // The slot status is read in step: the write's late answer is skipped on the way.
    int32_t status = -1;
    ASSERT_EQ(getValue(kMediaStatus, status, 15000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 25s);
    EXPECT_EQ(status & 0xFF, 1) << "slot 1 ready: the format ended well";
    expectThreeTransactionsInStep(560);
}

}  // namespace
