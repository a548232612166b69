// kvhost --usb over a USB bus emulated with umockdev (the binary re-executes itself under its
// preload, which tethrix inherits): with no camera on it, a clear message and status 1; with
// the emulated camera on it, answered by the simulator's device core, the camera is added and
// one shot by "doCapture" reaches the save folder as the simulator made it.
#include <umockdev.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/ptp.h"
#include "camsim/usb.h"
#include "emulated_camera.h"
#include "kvhost_program.h"
#include "kvplatform/usbcamera.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The model's USB ids: the maker's vendor id (a setting, left at its placeholder here) and the
// model's product id.
constexpr uint16_t kModelProduct = 0x02BF;

umocktest::Bytes part(const std::vector<uint8_t>& b, size_t from) {
    return from < b.size() ? umocktest::Bytes(b.begin() + long(from), b.end()) : umocktest::Bytes{};
}

// The simulated ZRM9A as a USB still-image function on the emulated bus: every container that
// reaches the function goes to the device core, and its answer goes back on bulk in.
struct SimOnBus {
    explicit SimOnBus(UMockdevTestbed* tb) {
        std::string err;
        EXPECT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        dev.setImageObserver([this](const camsim::Object&, const std::vector<uint8_t>& b) {
            std::lock_guard<std::mutex> g(m);
            made.insert(std::string(b.begin(), b.end()));
        });
        umocktest::CameraSpec spec;
        spec.vendor = kvp::usb::kPlaceholderMakerVendorId;
        spec.product = kModelProduct;
        spec.serial = dev.identity().serial;
        camera = std::make_unique<umocktest::EmulatedCamera>(tb, spec);
        std::set<uint16_t> dataOut;
        for (uint32_t code = 0; code <= 0xFFFF; ++code)
            if (camsim::usbOperationSendsData(uint16_t(code))) dataOut.insert(uint16_t(code));
        camera->setDataOutOps(dataOut);
        camera->setResponder([this](const umocktest::Bytes& command, const umocktest::Bytes* data) {
            const std::vector<uint8_t> cmd(command.begin(), command.end());
            const std::vector<uint8_t> out = data ? std::vector<uint8_t>(data->begin(), data->end()) : std::vector<uint8_t>{};
            camsim::UsbExchange x = camsim::usbTransaction(dev, cmd, data ? &out : nullptr);
            umocktest::Answer a;
            switch (x.status) {
            case camsim::UsbExchange::Ok:
                if (!x.data.empty()) a.raw.push_back(x.data);
                a.raw.push_back(x.response);
                break;
            case camsim::UsbExchange::Dropped: a.silent = true; break;
            // A function that cannot take what it was sent halts its pipe.
            case camsim::UsbExchange::Malformed:
            case camsim::UsbExchange::Stalled: a.stallIn = true; break;
            }
            return a;
        });
    }
    ~SimOnBus() {
        camera.reset();
        dev.setImageObserver({});
    }
    bool madeThis(const std::string& bytes) {
        std::lock_guard<std::mutex> g(m);
        return made.count(bytes) != 0;
    }
    size_t madeCount() {
        std::lock_guard<std::mutex> g(m);
        return made.size();
    }
    size_t commandsOf(uint16_t code) const {
        size_t n = 0;
        for (const umocktest::Bytes& c : camera->log().commands) n += c.size() >= 8 && umocktest::le16(c.data() + 6) == code;
        return n;
    }

    camsim::Device dev;
    std::unique_ptr<umocktest::EmulatedCamera> camera;
    std::mutex m;
    std::set<std::string> made;
};

class UsbRun : public kvhosttest::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        tb = umockdev_testbed_new();
        ASSERT_NE(tb, nullptr);
    }
    void TearDown() override {
        ProgramTest::TearDown();
        if (tb) g_object_unref(tb);
    }
    std::vector<std::string> saved() {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(saveFolder(), ec))
            if (e.is_regular_file()) out.push_back(e.path().string());
        return out;
    }
    UMockdevTestbed* tb = nullptr;
};

TEST_F(UsbRun, NoCameraGivesAClearMessageAndStatusOne) {
    startProgram({"--usb"});
    EXPECT_EQ(waitExit(90s), 1);
    EXPECT_NE(readWhole(errFile()).find("kvhost: no camera within 30 s (is one plugged in"), std::string::npos)
        << readWhole(errFile());
}

// The camera found on the bus is announced and opened; one "doCapture" brings its image,
// byte for byte the simulator's; at the end the session is closed and the interface given back.
TEST_F(UsbRun, TheEmulatedCameraIsAddedAndShootsOneIdenticalImage) {
    SimOnBus sim(tb);
    startProgram({"--usb", "--shots", "1"});
    ASSERT_EQ(waitExit(180s), 0) << readWhole(errFile());
    EXPECT_TRUE(said("kvhost: camera ") && said(") added")) << readWhole(outFile());
    EXPECT_TRUE(said("kvhost: 1 shot, ")) << readWhole(outFile());
    const std::vector<std::string> files = saved();
    ASSERT_FALSE(files.empty());
    for (const std::string& f : files) EXPECT_TRUE(sim.madeThis(readWhole(f))) << f << " is the simulator's image";
    EXPECT_EQ(sim.madeCount(), files.size()) << "one shot, each of its files saved once";
    EXPECT_GE(sim.commandsOf(camsim::ptp::GetObject), files.size()) << "over the bulk pipes";
    EXPECT_FALSE(sim.dev.sessionOpen()) << "the session is closed";
    const umocktest::EmulatedCamera::Log log = sim.camera->log();
    EXPECT_GE(log.claims, 1);
    EXPECT_EQ(log.releases, log.claims) << "the interface is given back";
}

}  // namespace
