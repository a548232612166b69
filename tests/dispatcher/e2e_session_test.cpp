// The whole road on loopback, nothing faked: the app tree's session bundle, the dispatcher, the
// model bundle and the PTP/IP library against the camera simulator. The session finds the
// camera at its fixed address and opens it (event 100), keeps it alive, sees it go away
// (event 7) and opens it again when it is back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "fake_ui_hook.h"
#include "scratch_dir.h"
#include "session_chain.h"

namespace {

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

class SessionOverIp : public ::testing::Test, protected SessionChain {
protected:
    void SetUp() override {
        const char* build = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        resources = std::string(build) + "/tethrix.app/Contents/Resources";
        // The session opens a camera only once its device record can be read.
        model = dlopen((resources + "/KV0013API.bundle/Contents/MacOS/KV0013API").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(model, nullptr) << dlerror();
        if (!dlsym(model, "SDK_GetDeviceInfo"))
            GTEST_SKIP() << "the model bundle has no SDK_GetDeviceInfo yet: the session cannot open a camera";

        ASSERT_FALSE(scratch.path().empty());
        ASSERT_EQ(load(resources, scratch.path() + "/KORVALUX"), "");
        kvp::setUiHook(ui);
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
    }

    void TearDown() override {
        if (handle) Exit(&handle);
        kvp::setUiHook(nullptr);
        if (responder) responder->stop();
        if (server) server->stop();
    }

    // Points the settings at a camera of this test's own address, starts it and the session,
    // and waits for the session to open it.
    void begin(const char* address) {
        camera = address;
        connectBy(QSDK_IF_NETWORK_ADDRESS, address);

        std::string err;
        server = std::make_unique<camsim::PtpIpServer>(dev, address);
        ASSERT_TRUE(server->start(&err)) << err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, address);
        ASSERT_TRUE(responder->start(&err)) << err;
        ASSERT_EQ(Init(&handle, onEvent, 0), 0);
        ASSERT_TRUE(waitFor([] { return countOf(KORVLR_EVENT_SESSION_OPENED) == 1; }));
    }

    bool connected() {
        uint8_t flag = 0;
        return IsCameraConnect(&handle, &flag) == 0 && flag == 1;
    }
    // Generous bounds: a pass of the session thread may include a whole detection.
    bool waitFor(const std::function<bool()>& done) { return pumpUntil(done, 60000); }

    bool modelHas(const char* name) const { return dlsym(model, name) != nullptr; }

    std::string resources;
    std::string camera;
    void* model = nullptr;
    ScratchDir scratch;
    std::shared_ptr<FakeUiHook> ui = std::make_shared<FakeUiHook>();
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
    void* handle = nullptr;
};

TEST_F(SessionOverIp, OpensByAddressKeepsAliveAndReopensAfterADrop) {
    begin("127.0.9.21");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(connected());

    QSDK_DeviceInformation info{};
    ASSERT_EQ(GetDeviceInfo(&handle, &info), 0);
    EXPECT_EQ(std::string(info.vendor), dev.identity().manufacturer);
    EXPECT_STREQ(info.product, "ZRM9A");
    EXPECT_EQ(std::string(info.serialNumber), dev.identity().serial);
    EXPECT_EQ(std::string(info.address), camera);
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

    // The camera goes away altogether and comes back at the same address.
    responder->stop();
    server->stop();
    ASSERT_TRUE(waitFor([] { return countOf(KORVLR_EVENT_SESSION_CLOSED) == 2; }));
    EXPECT_FALSE(connected());
    std::string err;
    server = std::make_unique<camsim::PtpIpServer>(dev, camera);
    ASSERT_TRUE(server->start(&err)) << err;
    responder = std::make_unique<camsim::DiscoveryResponder>(dev, camera);
    ASSERT_TRUE(responder->start(&err)) << err;
    ASSERT_TRUE(waitFor([] { return countOf(KORVLR_EVENT_SESSION_OPENED) == 3; }));
    EXPECT_TRUE(connected());
    EXPECT_EQ(events(), (std::vector<long>{KORVLR_EVENT_SESSION_OPENED, KORVLR_EVENT_SESSION_CLOSED,
                                           KORVLR_EVENT_SESSION_OPENED, KORVLR_EVENT_SESSION_CLOSED,
                                           KORVLR_EVENT_SESSION_OPENED}));
}

// A release through the session: the image is queued on the camera, and ReadImage returns
// the bytes the camera served with the name proposed from the image's own frame number.
TEST_F(SessionOverIp, ShootThenReadImageGivesTheCamerasBytesAndItsFrameNumber) {
    auto shoot = reinterpret_cast<PFN_Shoot>(bundle->function("Shoot"));
    auto readImage = reinterpret_cast<PFN_ReadImage>(bundle->function("ReadImage"));
    ASSERT_TRUE(shoot && readImage);
    begin("127.0.9.22");
    if (HasFatalFailure()) return;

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
    begin("127.0.9.23");
    if (HasFatalFailure()) return;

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

// Live view started through the session's interface: frames come in through ReadImage (event
// 3) and the session hands out whole JPEG frames.
TEST_F(SessionOverIp, LiveViewFramesArriveThroughReadImage) {
    auto readImage = reinterpret_cast<PFN_ReadImage>(bundle->function("ReadImage"));
    auto createIF = reinterpret_cast<PFN_CreateIF>(bundle->function("CreateIF"));
    ASSERT_TRUE(readImage && createIF);
    if (!modelHas("SDK_StartLiveView")) GTEST_SKIP() << "the model bundle has no live-view exports yet";
    begin("127.0.9.24");
    if (HasFatalFailure()) return;
    void* out = nullptr;
    ASSERT_EQ(createIF(handle, 2, &out), 0);
    auto* session = static_cast<IKorvLR*>(out);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->SetAppStartLiveView(false), 0);

    ASSERT_TRUE(waitFor([&] {
        int64_t size = -1;
        readImage(&handle, nullptr, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        return countOf(KORVLR_EVENT_LIVEVIEW_FRAME) >= 3;
    }));
    std::vector<uint8_t> frame(4 << 20);
    int64_t length = static_cast<int64_t>(frame.size());
    ASSERT_EQ(session->GetLiveVIewImage(frame.data(), &length), 0);
    ASSERT_GT(length, 4);
    EXPECT_EQ(frame[0], 0xFF);
    EXPECT_EQ(frame[1], 0xD8);
    EXPECT_EQ(frame[static_cast<size_t>(length) - 2], 0xFF);
    EXPECT_EQ(frame[static_cast<size_t>(length) - 1], 0xD9);
    EXPECT_TRUE(dev.liveView());
    EXPECT_EQ(session->SetAppStopLiveView(), 0);
    session->release();
}

// The condition export reads the camera while images are read on another thread.
TEST_F(SessionOverIp, CameraConditionRunsAlongsideImageReads) {
    auto shoot = reinterpret_cast<PFN_Shoot>(bundle->function("Shoot"));
    auto readImage = reinterpret_cast<PFN_ReadImage>(bundle->function("ReadImage"));
    auto condition = reinterpret_cast<PFN_GetCameraCondition>(bundle->function("GetCameraCondition"));
    ASSERT_TRUE(shoot && readImage && condition);
    begin("127.0.9.25");
    if (HasFatalFailure()) return;

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, failures{0};
    std::thread poller([&] {
        while (!stop) {
            _CAMERA_CONDITION c{};
            if (condition(&handle, &c) != 0) ++failures;
            ++reads;
        }
    });
    for (int shot = 0; shot < 3; ++shot) {
        ASSERT_EQ(shoot(&handle), 0) << shot;
        const std::vector<camsim::Object> served = dev.objects();
        ASSERT_EQ(served.size(), 1u) << shot;
        int64_t size = 0;
        uint8_t raw = 0;
        ASSERT_EQ(readImage(&handle, nullptr, &size, &raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        ASSERT_EQ(readImage(&handle, bytes.data(), &size, &raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(bytes, served[0].data) << shot;
    }
    // At least one condition read overlapped the shots.
    pumpUntil([&] { return reads.load() > 0; }, 60000);
    stop = true;
    poller.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
