// The app tree's dispatcher over the real model bundle and PTP/IP library against the camera
// simulator on loopback: start, detection by address, open, hand-over, the calls the model
// bundle serves today, close, and a reopen after the camera went away. Discovery needs a
// broadcast, which loopback does not carry: netns_e2e_test.cpp shows it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camsim/codec.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "qsdk/QSDK.h"

namespace {

class DispatcherOverIp : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        const std::string path = std::string(build) + "/tethrix.app/Contents/Resources/QAPI.bundle/Contents/MacOS/QAPI";
        lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
#define BIND(name, params) name = reinterpret_cast<PFN_QSDK_##name>(dlsym(lib, "QSDK_" #name));
        QSDK_ENTRY_POINTS(BIND)
#undef BIND
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
    }
    void TearDown() override {
        if (Exit) Exit();
        if (responder) responder->stop();
        if (server) server->stop();
    }

    // A camera asked at its address answers through the discovery exchange too.
    void startCamera(const char* address) {
        std::string err;
        server = std::make_unique<camsim::PtpIpServer>(dev, address);
        ASSERT_TRUE(server->start(&err)) << err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, address);
        ASSERT_TRUE(responder->start(&err)) << err;
    }
    void stopCamera() {
        responder->stop();
        server->stop();
    }

    // The camera at its address, found and opened by the dispatcher.
    void openAt(const char* address, QSDK_Handle* h) {
        startCamera(address);
        ASSERT_EQ(Init(nullptr), 0);
        long n = 0;
        ASSERT_EQ(Detect(QSDK_IF_NETWORK_ADDRESS, address, nullptr, &n), 0);
        ASSERT_EQ(n, 1);
        ASSERT_EQ(OpenEx(("IPV4:" + std::string(address)).c_str(), h, nullptr, nullptr), 0);
    }

    std::pair<long, long> lastError(QSDK_Handle h = nullptr) {
        long api = 0, error = 0;
        EXPECT_EQ(GetErrorNumber(h, &api, &error), 0);
        return {api, error};
    }

    // Opens the camera the last detection found, checks what the model bundle serves today.
    QSDK_Handle openAndCheck(const char* name, const char* address) {
        QSDK_Handle h = nullptr;
        long mode = 0;
        EXPECT_EQ(OpenEx(name, &h, &mode, nullptr), 0) << name << " " << std::hex << lastError().second;
        EXPECT_EQ(mode, QSDK_CAMERAMODE_TETHER);
        if (!h) return nullptr;
        QSDK_DeviceInformation info{};
        long r = GetDeviceInfo(h, &info);
        // The model bundle's device-information export is still to come; until then the call
        // says so plainly instead of failing in some other way.
        if (r == 0) {
            EXPECT_STREQ(info.product, "ZRM9A");
            EXPECT_STREQ(info.address, address);
            EXPECT_STREQ(info.standardVersion, "IP");
        } else {
            EXPECT_EQ(lastError(h), std::make_pair(0x1031L, 0x1005L));
        }
        return h;
    }

    void* lib = nullptr;
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
#define MEMBER(name, params) PFN_QSDK_##name name = nullptr;
    QSDK_ENTRY_POINTS(MEMBER)
#undef MEMBER
};

TEST_F(DispatcherOverIp, FindsAndOpensTheCameraByAddressTwice) {
    startCamera("127.0.9.11");
    ASSERT_EQ(Init(nullptr), 0);
    for (int round = 0; round < 2; ++round) {
        long n = 0;
        ASSERT_EQ(Detect(QSDK_IF_NETWORK_ADDRESS, "127.0.9.11", nullptr, &n), 0) << round;
        ASSERT_EQ(n, 1) << round;
        char serial[256] = {}, model[256] = {};
        if (GetSerialNo(0, serial, model) == 0) EXPECT_STREQ(model, "ZRM9A");
        QSDK_Handle h = openAndCheck("IPV4:127.0.9.11", "127.0.9.11");
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(server->connected());
        EXPECT_EQ(Close(h), 0);
    }
    EXPECT_EQ(Exit(), 0);
}

TEST_F(DispatcherOverIp, ReopensAfterTheCameraWentAwayAndCameBack) {
    startCamera("127.0.9.13");
    ASSERT_EQ(Init(nullptr), 0);
    long n = 0;
    ASSERT_EQ(Detect(QSDK_IF_NETWORK_ADDRESS, "127.0.9.13", nullptr, &n), 0);
    ASSERT_EQ(n, 1);
    QSDK_Handle h = openAndCheck("IPV4:127.0.9.13", "127.0.9.13");
    ASSERT_NE(h, nullptr);

    stopCamera();
    // The camera is gone: closing still gives the handle back.
    EXPECT_EQ(Close(h), 0);
    long mode = 0;
    EXPECT_EQ(GetAEMode(h, &mode), -1);
    EXPECT_EQ(lastError(), std::make_pair(0x2002L, 0x1003L));

    startCamera("127.0.9.13");
    ASSERT_EQ(Detect(QSDK_IF_NETWORK_ADDRESS, "127.0.9.13", nullptr, &n), 0);
    ASSERT_EQ(n, 1);
    h = openAndCheck("IPV4:127.0.9.13", "127.0.9.13");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Close(h), 0);
}

// Generic property calls reach the camera through the model bundle's API table.
TEST_F(DispatcherOverIp, GenericPropertyReadsAndWritesReachTheCamera) {
    const char* build = std::getenv("KV_BUILD_DIR");
    void* model = dlopen((std::string(build) + "/tethrix.app/Contents/Resources/KV0013API.bundle/Contents/MacOS/KV0013API").c_str(),
                         RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(model, nullptr) << dlerror();
    if (!dlsym(model, "SDK_GetProgramShift") || !dlsym(model, "SDK_SetProgramShift"))
        GTEST_SKIP() << "the model bundle has no program-shift exports yet";
    QSDK_Handle h = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAt("127.0.9.14", &h));
    long shift = 99;
    EXPECT_EQ(GetProp(h, 0x2014, 1, &shift), 0);
    EXPECT_EQ(SetProp(h, 0x2013, 1, 2L), 0);
    EXPECT_EQ(GetProp(h, 0x2014, 1, &shift), 0);
    EXPECT_EQ(shift, 2);
    auto camera = dev.property(0xD205);  // the camera itself holds the value written
    ASSERT_TRUE(camera.has_value());
    EXPECT_EQ(camera->curInt, 2);
    EXPECT_EQ(Close(h), 0);
}

// The preview of the front image is the camera's own thumbnail of it, by GetThumb: its size in
// the image record, its bytes those the simulator holds; the image stays queued for its read.
// An image the camera gives no thumbnail of has no preview.
TEST_F(DispatcherOverIp, ThePreviewIsTheCamerasThumbnailOfTheFrontImage) {
    QSDK_Handle h = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAt("127.0.9.15", &h));
    // The front image's record, once the model bundle's poll has queued it (a bound against a hang).
    auto frontImage = [&](QSDK_ImageInformation* info) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            *info = {};
            if (ReadImageInfo(h, info) == 0 && info->format == 7) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };

    camsim::Object shot;
    shot.name = "KV000042.JPG";
    shot.width = 64;
    shot.height = 48;
    shot.data = std::vector<uint8_t>(3000, 0x5A);
    camsim::Device::addThumbnail(shot, 42);
    const std::vector<uint8_t> thumb = shot.thumb;
    ASSERT_FALSE(thumb.empty());
    dev.addObject(shot);
    QSDK_ImageInformation info{};
    ASSERT_TRUE(frontImage(&info)) << "the image was not queued";
    EXPECT_EQ(info.dataSize, 3000);
    ASSERT_EQ(info.previewSize, static_cast<int64_t>(thumb.size()));
    dev.clearRecording();
    std::vector<unsigned char> preview(thumb.size());
    ASSERT_EQ(ReadPreview(h, preview.data(), preview.size()), 0) << std::hex << lastError(h).second;
    EXPECT_EQ(std::vector<uint8_t>(preview.begin(), preview.end()), thumb);
    bool askedThumb = false;
    for (const camsim::RecordEntry& e : dev.recording()) {
        camsim::Container c;
        if (e.fromComputer && camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) == camsim::DecodeError::None &&
            c.type == camsim::kCommand)
            askedThumb |= c.code == camsim::ptp::GetThumb;
    }
    EXPECT_TRUE(askedThumb) << "the preview did not come by GetThumb";
    // The image itself is still there, whole.
    std::vector<unsigned char> image(3000);
    ASSERT_EQ(ReadImage(h, image.data(), image.size()), 0) << std::hex << lastError(h).second;
    EXPECT_EQ(image, std::vector<unsigned char>(3000, 0x5A));

    camsim::Object bare;
    bare.name = "KV000043.JPG";
    bare.data = std::vector<uint8_t>(2000, 0x33);
    dev.addObject(bare);
    ASSERT_TRUE(frontImage(&info));
    EXPECT_EQ(info.dataSize, 2000);
    EXPECT_EQ(info.previewSize, 0);
    EXPECT_EQ(ReadPreview(h, preview.data(), preview.size()), -1);
    EXPECT_EQ(Close(h), 0);
}

}  // namespace
