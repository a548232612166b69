// The whole road on loopback, nothing faked: the app tree's session bundle, the dispatcher, the
// model bundle and the PTP/IP library against the camera simulator. The session finds the
// camera at its fixed address and opens it (event 100), keeps it alive, sees it go away
// (event 7) and opens it again when it is back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
#include "camsim/imagegen.h"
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

constexpr uint16_t kMediaRecord = 0xD20C;  // the camera's card recording
constexpr int64_t kMediaRecordNone = 4;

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
        // The session's settings, the camera's address among them, are this case's own: the
        // cases of this binary run side by side.
        setenv("HOME", scratch.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", scratch.file(".config").c_str(), 1);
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

    // begin(), then live view started through the session's interface (type 2).
    void beginLiveView(const char* address, IKorvLR** session) {
        auto createIF = reinterpret_cast<PFN_CreateIF>(bundle->function("CreateIF"));
        ASSERT_TRUE(createIF);
        if (!modelHas("SDK_StartLiveView")) GTEST_SKIP() << "the model bundle has no live-view exports yet";
        begin(address);
        if (HasFatalFailure()) return;
        void* out = nullptr;
        ASSERT_EQ(createIF(handle, 2, &out), 0);
        *session = static_cast<IKorvLR*>(out);
        ASSERT_NE(*session, nullptr);
        ASSERT_EQ((*session)->SetAppStartLiveView(false), 0);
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
    ASSERT_TRUE(readImage);
    IKorvLR* session = nullptr;
    beginLiveView("127.0.9.24", &session);
    if (HasFatalFailure() || IsSkipped()) return;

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
    // The poller runs before the first shot, so the count below measures the shots alone.
    ASSERT_TRUE(waitFor([&] { return reads.load() > 0; }));
    const int readsBefore = reads.load();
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
    const int readsDuring = reads.load() - readsBefore;
    stop = true;
    poller.join();
    // Condition reads ran while the shots and the image reads did.
    EXPECT_GT(readsDuring, 0);
    EXPECT_EQ(failures.load(), 0);
}

// Settings rereads on two threads at once (the session thread's every pass, ReadImage's every
// still-image query) never let a reader see a value that no file held: the settings ask for
// no card recording (4) and the network, where a reread's own first values are recording
// both (1) and USB, which would close the session.
TEST_F(SessionOverIp, SettingsRereadsNeverShowMixedValues) {
    auto shoot = reinterpret_cast<PFN_Shoot>(bundle->function("Shoot"));
    auto readImage = reinterpret_cast<PFN_ReadImage>(bundle->function("ReadImage"));
    ASSERT_TRUE(shoot && readImage);
    _KORVLR_PROPERTY p{};
    ReadProperty(&p);
    p.CardJPEG = 0;
    p.CardRAW = 0;
    p.TransferJPEG = 1;
    WriteProperty(&p);
    begin("127.0.9.26");
    if (HasFatalFailure()) return;
    const auto record = [&] { return dev.property(kMediaRecord).value_or(camsim::Property{}).curInt; };
    ASSERT_TRUE(waitFor([&] { return record() == kMediaRecordNone; }));

    // A JPEG that is transferred stays queued, so every query rereads the settings.
    ASSERT_EQ(shoot(&handle), 0);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> seen{kMediaRecordNone};
    std::thread watcher([&] {
        while (!stop) {
            int64_t v = record();
            if (v != kMediaRecordNone) seen = v;
            std::this_thread::yield();
        }
    });
    int queries = 0;
    // Four keep-alive passes, one a second on the network.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < end) {
        int64_t size = 0;
        uint8_t raw = 0;
        ASSERT_EQ(readImage(&handle, nullptr, &size, &raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        ASSERT_GT(size, 0);
        ++queries;
    }
    stop = true;
    watcher.join();
    EXPECT_GT(queries, 10);
    EXPECT_EQ(seen.load(), kMediaRecordNone);
    EXPECT_EQ(countOf(KORVLR_EVENT_SESSION_CLOSED), 0u);
    EXPECT_TRUE(connected());
}

// A live-view object larger than the session's frame buffer is taken off the queue, and the
// frames and the still image behind it all arrive.
TEST_F(SessionOverIp, OversizedLiveViewFrameNeverHoldsUpTheQueue) {
    auto readImage = reinterpret_cast<PFN_ReadImage>(bundle->function("ReadImage"));
    ASSERT_TRUE(readImage);
    IKorvLR* session = nullptr;
    beginLiveView("127.0.9.27", &session);
    if (HasFatalFailure() || IsSkipped()) return;

    std::vector<uint8_t> frame(4 << 20);
    auto takeFrame = [&] {
        int64_t length = static_cast<int64_t>(frame.size());
        return session->GetLiveVIewImage(frame.data(), &length) == 0;
    };
    std::vector<uint8_t> still;
    char stillName[13] = {};
    // One query, as the application's image thread makes it; a still image is transferred.
    auto poll = [&] {
        int64_t size = 0;
        uint8_t raw = 0;
        if (readImage(&handle, nullptr, &size, &raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 ||
            size <= 0)
            return;
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        if (readImage(&handle, bytes.data(), &size, &raw, nullptr, stillName, nullptr, nullptr, nullptr, nullptr) == 0)
            still = bytes;
    };
    ASSERT_TRUE(waitFor([&] {
        poll();
        return takeFrame();
    }));

    camsim::Object big;
    big.handle = camsim::ptp::kLiveViewBit | 0x7FFFFF00u;
    big.name = "LVBIG.JPG";
    big.width = 160;
    big.height = 120;
    big.data.assign(3 << 19, 0x5A);  // 1.5 MiB
    big.data[0] = 0xFF;
    big.data[1] = 0xD8;
    dev.addObject(big);
    camsim::ExifInfo exif;
    exif.make = "KORVALUX";
    exif.model = "ZRM9A";
    exif.dateTime = "2026:12:17 05:30:00";
    exif.frameNumber = 4242;
    camsim::Object image;
    image.name = "KV004242.JPG";
    image.width = 64;
    image.height = 48;
    image.data = camsim::makeJpeg(64, 48, 4242, &exif);
    dev.addObject(image);

    int framesAfter = 0;
    const bool delivered = pumpUntil(
        [&] {
            poll();
            if (takeFrame() && !dev.object(big.handle)) ++framesAfter;
            return !still.empty() && framesAfter >= 3;
        },
        30000);
    EXPECT_TRUE(delivered) << "frames after the large one: " << framesAfter << ", still image "
                           << (still.empty() ? "missing" : "read");
    EXPECT_FALSE(dev.object(big.handle).has_value());
    EXPECT_EQ(still, image.data);
    EXPECT_STREQ(stillName, "00004242.JPG");
    EXPECT_EQ(session->SetAppStopLiveView(), 0);
    session->release();
}

}  // namespace
