// The real tether service, headless in this process, over the whole road to the simulated
// ZRM9A on a loopback address of its own, driven by the host's "doCapture": the preview that
// precedes each image on event 102 is the simulator's own thumbnail of it, and the shot takes
// the release road the model bundle offers, as the simulator's traffic shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camsim_session.h"
#include "kvcamera/KVCamera.h"
#include "service_on_road.h"
#include "sim_traffic.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr const char* kAddress = "127.0.63.1";
constexpr uint16_t kCaptureFunctionCode = 0xD208;

class ServiceOverTheChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim.start(kAddress), "");
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        sim.dev.setImageObserver([this](const camsim::Object& o, const Bytes& b) {
            std::lock_guard<std::mutex> g(m_);
            made_.push_back({b, o.thumb});
        });
        road = std::make_unique<ServiceOnRoad>();
        ASSERT_EQ(road->start(kAddress), "");
        camera = road->camera();
        ASSERT_NE(camera, nullptr);
        camera->AddEventCallback(kEventKey, &ServiceOverTheChain::onEvent, this);
        ASSERT_TRUE(waitFor("deviceAdded", 60s)) << "the camera was not announced";
    }
    void TearDown() override {
        if (camera) camera->RemoveEventCallback(kEventKey);
        if (HasFailure() && road) road->printRecord(sim.scratch.file("kv_tether_plugin.log"));
        road.reset();
        SetModulePath("");
    }

    // Waits (a bound against a hang only) until the check passes, reading the host's frames.
    bool until(const std::function<bool()>& check, std::chrono::seconds bound = 60s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!check()) {
            if (std::chrono::steady_clock::now() > end) return false;
            road->pump(5ms);
        }
        return true;
    }
    bool waitFor(const std::string& name, std::chrono::seconds bound, size_t times = 1) {
        return until([&] { return road->framesNamed(name) >= times; }, bound);
    }

    // What a listener of event 102 is handed: the camera object's current image.
    struct Seen {
        Bytes bytes;
        bool preview;
    };
    static int64_t onEvent(uint64_t, int64_t event, void* context) {
        auto* self = static_cast<ServiceOverTheChain*>(context);
        if (event != 102) return 0;
        CCameraData* image = self->camera->GetCurrentImage();
        std::lock_guard<std::mutex> g(self->m_);
        if (image)
            self->seen_.push_back({Bytes(image->GetData(), image->GetData() + image->GetSize()), image->m_bPreview != 0});
        return 0;
    }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> g(m_);
        return seen_;
    }
    struct Made {
        Bytes image, thumb;
    };
    std::string logText() {
        std::ifstream in(sim.scratch.file("kv_tether_plugin.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<Made> made() {
        std::lock_guard<std::mutex> g(m_);
        return made_;
    }

    static constexpr uint64_t kEventKey = 0x63;
    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    CKVCamera* camera = nullptr;
    std::mutex m_;
    std::vector<Seen> seen_;
    std::vector<Made> made_;
};

// "doCapture": event 102 first carries the preview, the simulator's thumbnail of the new image
// byte for byte, then the saved image itself; the host is told of the file.
TEST_F(ServiceOverTheChain, ThePreviewOfEachShotIsTheCamerasThumbnail) {
    for (int shot = 0; shot < 2; ++shot) {
        SCOPED_TRACE(shot);
        // The shot before ends a little after its picture is announced; a capture asked
        // meanwhile is refused.
        ASSERT_TRUE(until([&] { return camera->GetShootMode() == KVCAMERA_SHOOTMODE_NONE; })) << "the shot before never ended";
        const size_t before = seen().size();
        ASSERT_TRUE(road->peer->send({uint32_t(10 + shot), "doCapture", kvhost::Value::nil()}));
        ASSERT_TRUE(waitFor("objectWasAdded", 60s, size_t(shot) + 1)) << "no image announced";
        ASSERT_TRUE(until([&] { return seen().size() >= before + 2; })) << "event 102 came " << seen().size() - before << " times";
        const std::vector<Made> images = made();
        ASSERT_EQ(images.size(), size_t(shot) + 1);
        ASSERT_FALSE(images.back().thumb.empty());
        const std::vector<Seen> got = seen();
        EXPECT_TRUE(got[before].preview);
        EXPECT_EQ(got[before].bytes, images.back().thumb) << "the preview is not the camera's thumbnail";
        EXPECT_FALSE(got[before + 1].preview);
        EXPECT_EQ(got[before + 1].bytes, images.back().image);
    }
}

// None of the model bundles has an extended release: the camera object reports none, and the
// host's shot goes the plain road, the session's half and full press of the capture function,
// never the extended codes' presses.
TEST_F(ServiceOverTheChain, TheShotTakesTheReleaseRoadTheBundleOffers) {
    EXPECT_FALSE(camera->IsSupportReleaseEx());
    sim.dev.clearRecording();
    ASSERT_TRUE(road->peer->send({20, "doCapture", kvhost::Value::nil()}));
    ASSERT_TRUE(waitFor("objectWasAdded", 60s)) << "no image announced";
    const std::vector<int64_t> presses = simtraffic::writesOf(sim.dev, kCaptureFunctionCode);
    EXPECT_EQ(presses, (std::vector<int64_t>{0x200, 0x304})) << ::testing::PrintToString(presses);
    EXPECT_EQ(made().size(), 1u);
}

// A release the camera refuses: "doCapture" was answered at once and the host has no message
// for a failed shot; the camera object logs the shot's failed result, the shot ends with its
// event 109, and the next "doCapture" takes its picture.
TEST_F(ServiceOverTheChain, ARefusedReleaseIsLoggedAndTheNextShotTakesItsPicture) {
    sim.dev.addFault({.op = camsim::ptp::SetDevicePropValue, .response = camsim::ptp::GeneralError, .param0 = kCaptureFunctionCode});
    ASSERT_TRUE(road->peer->send({30, "doCapture", kvhost::Value::nil()}));
    ASSERT_TRUE(until([&] { return logText().find("ShootThreadProc end") != std::string::npos; }))
        << "the refused shot did not end";
    const std::string log = logText();
    const size_t end = log.find("CKVCamera::Shoot end iRet=[");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(log.find("CKVCamera::Shoot end iRet=[0x00000000(0)]"), std::string::npos) << log.substr(end, 60);
    EXPECT_TRUE(made().empty());
    EXPECT_EQ(road->framesNamed("objectWasAdded"), 0u);

    sim.dev.clearFaults();
    ASSERT_TRUE(road->peer->send({31, "doCapture", kvhost::Value::nil()}));
    ASSERT_TRUE(waitFor("objectWasAdded", 60s)) << "the shot after the refused one took no picture";
    EXPECT_EQ(made().size(), 1u);
}

// Another session holds the single-instance lock (here this test's own hold on the lock file,
// in the folder the road's session bundle keeps it in): the service shows the exclusion alert,
// which with no one to dismiss it is only logged, and the service does not start; nothing waits.
TEST(ServiceBesideAnotherSession, TheExclusionAlertAnswersAtOnceAndTheServiceStaysDown) {
    CamsimSession sim;
    ASSERT_EQ(sim.start("127.0.63.2"), "");
    const std::string folder = sim.scratch.file("KORVALUX");
    for (const std::string& f : {folder, folder + "/lock"}) {
        ::mkdir(f.c_str(), 01777);
        ::chmod(f.c_str(), 01777);
    }
    const int held = ::open((folder + "/lock/KVTether.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    const bool mine = ::flock(held, LOCK_EX | LOCK_NB) == 0;
    ServiceOnRoad road;
    EXPECT_EQ(road.start("127.0.63.2"), "the tether service did not start");
    if (mine) ::flock(held, LOCK_UN);
    ::close(held);
}

}  // namespace
