// The whole road on loopback, nothing faked: the app tree's session bundle, the dispatcher, the
// model bundle and the PTP/IP library against the camera simulator. The session finds the
// camera at its fixed address and opens it (event 100), keeps it alive, sees it go away
// (event 7) and opens it again when it is back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "fake_ui_hook.h"
#include "korvlr/KorvLR.h"
#include "kvplatform/bundle.h"
#include "kvsession/korvlr_property.h"
#include "scratch_dir.h"

namespace {

constexpr const char* kCamera = "127.0.9.21";

std::mutex gMutex;
std::vector<long> gEvents;

long onEvent(void*, long event, uintptr_t) {
    std::lock_guard<std::mutex> g(gMutex);
    gEvents.push_back(event);
    return 0;
}

std::vector<long> events() {
    std::lock_guard<std::mutex> g(gMutex);
    return gEvents;
}

size_t countOf(long event) {
    size_t n = 0;
    for (long e : events()) n += e == event;
    return n;
}

class SessionOverIp : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        resources = std::string(build) + "/tethrix.app/Contents/Resources";
        // The session opens a camera only once its device record can be read.
        void* model = dlopen((resources + "/KV0013API.bundle/Contents/MacOS/KV0013API").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(model, nullptr) << dlerror();
        if (!dlsym(model, "SDK_GetDeviceInfo"))
            GTEST_SKIP() << "the model bundle has no SDK_GetDeviceInfo yet: the session cannot open a camera";

        ASSERT_FALSE(scratch.path().empty());
        bundle = kvp::Bundle::open(resources + "/KorvLR_Pro.bundle");
        ASSERT_TRUE(bundle && bundle->load());
        Init = reinterpret_cast<PFN_Init>(bundle->function("Init"));
        Exit = reinterpret_cast<PFN_Exit>(bundle->function("Exit"));
        IsCameraConnect = reinterpret_cast<PFN_IsCameraConnect>(bundle->function("IsCameraConnect"));
        GetDeviceInfo = reinterpret_cast<PFN_GetDeviceInfo>(bundle->function("GetDeviceInfo"));
        auto setModulePath = reinterpret_cast<PFN_SetModulePath>(bundle->function("SetModulePath"));
        auto setLockFolder = reinterpret_cast<PFN_KorvLR_SetLockFolder>(bundle->function("KorvLR_SetLockFolder"));
        auto readProperty = reinterpret_cast<int64_t (*)(_KORVLR_PROPERTY*)>(bundle->function("ReadProperty"));
        auto writeProperty = reinterpret_cast<int64_t (*)(_KORVLR_PROPERTY*)>(bundle->function("WriteProperty"));
        ASSERT_TRUE(Init && Exit && IsCameraConnect && GetDeviceInfo && setModulePath && setLockFolder && readProperty &&
                    writeProperty);
        // As the application does: the dispatcher is found beside the session bundle.
        setModulePath((resources + "/KorvLR_Pro.bundle").c_str());
        setLockFolder((scratch.path() + "/KORVALUX").c_str());
        kvp::setUiHook(ui);

        _KORVLR_PROPERTY p{};
        readProperty(&p);
        p.ConnectType = QSDK_IF_NETWORK_ADDRESS;
        p.WiFiDetectionMethod = 1;
        std::memset(p.CameraIPAddress, 0, sizeof p.CameraIPAddress);
        std::strncpy(p.CameraIPAddress, kCamera, sizeof p.CameraIPAddress - 1);
        writeProperty(&p);

        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        server = std::make_unique<camsim::PtpIpServer>(dev, kCamera);
        ASSERT_TRUE(server->start(&err)) << err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, kCamera);
        ASSERT_TRUE(responder->start(&err)) << err;
    }

    void TearDown() override {
        if (handle) Exit(&handle);
        kvp::setUiHook(nullptr);
        if (responder) responder->stop();
        if (server) server->stop();
    }

    bool connected() {
        uint8_t flag = 0;
        return IsCameraConnect(&handle, &flag) == 0 && flag == 1;
    }
    // Generous bounds: a pass of the session thread may include a whole detection.
    bool waitFor(const std::function<bool()>& done) { return pumpUntil(done, 60000); }

    std::string resources;
    ScratchDir scratch;
    std::shared_ptr<kvp::Bundle> bundle;
    std::shared_ptr<FakeUiHook> ui = std::make_shared<FakeUiHook>();
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
    void* handle = nullptr;
    PFN_Init Init = nullptr;
    PFN_Exit Exit = nullptr;
    PFN_IsCameraConnect IsCameraConnect = nullptr;
    PFN_GetDeviceInfo GetDeviceInfo = nullptr;
};

TEST_F(SessionOverIp, OpensByAddressKeepsAliveAndReopensAfterADrop) {
    ASSERT_EQ(Init(&handle, onEvent, 0), 0);
    ASSERT_TRUE(waitFor([] { return countOf(KORVLR_EVENT_SESSION_OPENED) == 1; }));
    EXPECT_TRUE(connected());

    QSDK_DeviceInformation info{};
    ASSERT_EQ(GetDeviceInfo(&handle, &info), 0);
    EXPECT_EQ(std::string(info.vendor), dev.identity().manufacturer);
    EXPECT_STREQ(info.product, "ZRM9A");
    EXPECT_EQ(std::string(info.serialNumber), dev.identity().serial);
    EXPECT_STREQ(info.address, kCamera);
    EXPECT_STREQ(info.standardVersion, "IP");

    // Several keep-alive passes (one a second on the network) leave the session open.
    pumpUntil([] { return false; }, 4000);
    EXPECT_TRUE(connected());
    EXPECT_EQ(events(), std::vector<long>{KORVLR_EVENT_SESSION_OPENED});

    // The camera ends the connection: the next keep-alive fails and the session closes; the
    // camera still answers, so the session opens it again.
    server->requestClose();
    ASSERT_TRUE(waitFor([] { return countOf(KORVLR_EVENT_SESSION_CLOSED) == 1; }));
    ASSERT_TRUE(waitFor([] { return countOf(KORVLR_EVENT_SESSION_OPENED) == 2; }));
    EXPECT_TRUE(connected());
}

// A release through the session: the image is queued on the camera, and ReadImage returns
// the bytes the camera served with the name proposed from the image's own frame number.
TEST_F(SessionOverIp, ShootThenReadImageGivesTheCamerasBytesAndItsFrameNumber) {
    auto shoot = reinterpret_cast<PFN_Shoot>(bundle->function("Shoot"));
    auto readImage = reinterpret_cast<PFN_ReadImage>(bundle->function("ReadImage"));
    ASSERT_TRUE(shoot && readImage);
    ASSERT_EQ(Init(&handle, onEvent, 0), 0);
    ASSERT_TRUE(waitFor([] { return countOf(KORVLR_EVENT_SESSION_OPENED) == 1; }));

    const size_t before = dev.objects().size();
    const uint32_t frame = dev.behaviour().frameNumber;
    ASSERT_EQ(shoot(&handle), 0);
    const std::vector<camsim::Object> objects = dev.objects();
    ASSERT_EQ(objects.size(), before + 1);
    const camsim::Object served = objects.back();

    int64_t size = 0, kind = -1;
    uint8_t raw = 9;
    ASSERT_EQ(readImage(&handle, nullptr, &size, &raw, &kind, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(size, static_cast<int64_t>(served.data.size()));
    EXPECT_EQ(raw, 0);

    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    char name[13] = {}, card[261] = {}, folder[261] = {}, date[20] = {};
    uint8_t frameFlag = 0;
    ASSERT_EQ(readImage(&handle, bytes.data(), &size, &raw, &kind, name, card, folder, &frameFlag, date), 0);
    EXPECT_EQ(bytes, served.data);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%08u.JPG", frame);
    EXPECT_STREQ(name, expected);
}

// RAW and JPEG of one release arrive as two images, the RAW first, each byte-identical and
// named from the same frame number.
TEST_F(SessionOverIp, ARawAndJpegReleaseGivesBothImages) {
    auto shoot = reinterpret_cast<PFN_Shoot>(bundle->function("Shoot"));
    auto readImage = reinterpret_cast<PFN_ReadImage>(bundle->function("ReadImage"));
    ASSERT_TRUE(shoot && readImage);
    ASSERT_TRUE(dev.setPropertyInt(camsim::ptp::ImageQuality, 4, false));  // RAW and JPEG
    ASSERT_EQ(Init(&handle, onEvent, 0), 0);
    ASSERT_TRUE(waitFor([] { return countOf(KORVLR_EVENT_SESSION_OPENED) == 1; }));

    const uint32_t frame = dev.behaviour().frameNumber;
    ASSERT_EQ(shoot(&handle), 0);
    const std::vector<camsim::Object> served = dev.objects();
    ASSERT_EQ(served.size(), 2u);

    struct Want {
        uint8_t raw;
        const char* extension;
    } wants[] = {{1, "RKV"}, {0, "JPG"}};
    for (size_t i = 0; i < 2; ++i) {
        int64_t size = 0, kind = -1;
        uint8_t raw = 9;
        ASSERT_EQ(readImage(&handle, nullptr, &size, &raw, &kind, nullptr, nullptr, nullptr, nullptr, nullptr), 0) << i;
        EXPECT_EQ(raw, wants[i].raw) << i;
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        char name[13] = {};
        ASSERT_EQ(readImage(&handle, bytes.data(), &size, &raw, &kind, name, nullptr, nullptr, nullptr, nullptr), 0) << i;
        EXPECT_EQ(bytes, served[i].data) << i;
        char expected[32];
        std::snprintf(expected, sizeof expected, "%08u.%s", frame, wants[i].extension);
        EXPECT_STREQ(name, expected) << i;
    }
    EXPECT_TRUE(dev.objects().empty());
}

}  // namespace
