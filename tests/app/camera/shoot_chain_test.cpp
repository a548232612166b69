// Shooting over the whole road on loopback, nothing faked: releases that make the simulator's
// image and read it back through the camera object, the dummy shot, live view with a zoom step,
// and the focus-setting store against the simulator's per-index AF settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "camera_over_sim.h"
#include "kvcamera/KVCamera.h"

namespace {

constexpr uint16_t kFocusModeCode = 0x500A;
constexpr int64_t kAFS = 32769, kAFC = 32770;

class ShootingOverTheChain : public CameraOverSim {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startCamera("127.0.34.1"));
        watchEvents();
        readNewImages();
        ASSERT_NO_FATAL_FAILURE(waitOpened());
    }
};

// Coded releases by the focus mode they find: each makes the simulator's image, read
// byte-identical within the release. 0x104 from AF-C goes to AF-S and back; 0x304 writes AF-S
// for both of its rules and leaves it for the next release to undo; AF-S needs no switch.
TEST_F(ShootingOverTheChain, CodedReleases) {
    struct Case {
        int64_t code, focusMode;
        std::vector<int64_t> focusWrites;
        int64_t focusAfter;
    };
    const Case kCases[] = {
        {0x104, kAFC, {kAFS, kAFC}, kAFC},
        {0x104, kAFS, {}, kAFS},
        {0x304, kAFC, {kAFS, kAFS}, kAFS},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code << std::dec << " from " << c.focusMode);
        ASSERT_TRUE(sim.dev.setPropertyInt(kFocusModeCode, c.focusMode, true));
        ASSERT_TRUE(pollUntil({"FocusMode", "MediaRecord"}, "FocusMode", c.focusMode));
        sim.dev.clearRecording();
        const size_t before = images().size();
        int64_t second = -1;
        EXPECT_EQ(camera->Shoot(c.code, &second, false, true, 5000), 0);
        EXPECT_EQ(writesOf(kFocusModeCode), c.focusWrites);
        EXPECT_EQ(sim.dev.property(kFocusModeCode)->curInt, c.focusAfter);
        const std::vector<ReadImage> got = images();
        ASSERT_EQ(got.size(), before + 1);
        EXPECT_FALSE(got.back().served.empty());
        EXPECT_EQ(got.back().bytes, got.back().served);
    }
    EXPECT_TRUE(events.has(105));
    EXPECT_TRUE(events.has(108));
    EXPECT_TRUE(events.has(106));
}

// The plain release gives the simulator's image too; a dummy shot leaves none and MediaRecord
// as it was.
TEST_F(ShootingOverTheChain, PlainAndDummyShots) {
    constexpr uint16_t kMediaRecord = 0xD20C;
    ASSERT_TRUE(sim.dev.setPropertyInt(kMediaRecord, 1, true));
    ASSERT_TRUE(pollUntil({"FocusMode", "MediaRecord"}, "MediaRecord", 1));
    uint32_t status = 99;
    EXPECT_EQ(camera->Shoot(&status, false, true, 5000), 0);
    std::vector<ReadImage> got = images();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].served.empty());
    EXPECT_EQ(got[0].bytes, got[0].served);

    sim.dev.clearRecording();
    EXPECT_EQ(camera->DummyShoot(&status, 5000), 0);
    EXPECT_EQ(writesOf(kMediaRecord), (std::vector<int64_t>{4, 1}));
    // The release went out: S1, then S2 to S0.
    EXPECT_EQ(writesOf(0xD208), (std::vector<int64_t>{0x200, 0x304}));
    EXPECT_EQ(sim.dev.property(kMediaRecord)->curInt, 1);
    // The camera made a picture; the image-reading step that finds it gets it discarded.
    ASSERT_EQ(sim.dev.objects().size(), 1u);
    int64_t step = 0;
    for (int i = 0; i < 50 && step == 0; ++i) step = owner.ReadNewImage();
    EXPECT_EQ(step, -1);
    EXPECT_EQ(images().size(), 1u);
    EXPECT_TRUE(sim.dev.objects().empty());
}

// Live view over the road: it starts, frames reach GetLiveViewImage once the image-reading step
// moved them (event 3), a zoom step reaches the simulator and comes back, and it stops.
TEST_F(ShootingOverTheChain, LiveViewWithAZoomStep) {
    constexpr uint16_t kZoom = 0xD01B;
    ASSERT_EQ(camera->StartLiveView(5000, 0), 0);
    EXPECT_TRUE(sim.dev.liveView());
    Bytes frame(1 << 20);
    int64_t length = 0;
    auto nextFrame = [&] {
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            camera->CheckNewImage();
            length = static_cast<int64_t>(frame.size());
            if (camera->GetLiveViewImage(frame.data(), &length) == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(nextFrame());
    EXPECT_TRUE(events.has(3));
    ASSERT_GT(length, 2);
    EXPECT_EQ(frame[0], 0xFF);
    EXPECT_EQ(frame[1], 0xD8);

    // A step from the camera's own list: the model bundle gives 13 for the camera's 5.
    std::unique_ptr<DeviceCapInfo> steps(camera->GetThroughImageZoomCap());
    ASSERT_NE(steps, nullptr);
    ASSERT_NE(std::find(steps->m_ValueList.begin(), steps->m_ValueList.end(), 13), steps->m_ValueList.end());
    EXPECT_EQ(camera->ChangeLiveViewZoom(13, true, true, 5000), 0);
    EXPECT_EQ(sim.dev.property(kZoom)->curInt, 5);
    int64_t zoom = 0;
    EXPECT_EQ(camera->GetThroughImageZoom(&zoom), 0);
    EXPECT_EQ(zoom, 13);
    ASSERT_TRUE(nextFrame());

    // A release during live view: the image is read, the live view comes back at the step.
    int64_t second = 0;
    EXPECT_EQ(camera->Shoot(0x104, &second, false, true, 5000), 0);
    EXPECT_EQ(images().size(), 1u);
    ASSERT_TRUE(nextFrame());
    EXPECT_TRUE(sim.dev.liveView());
    EXPECT_EQ(sim.dev.property(kZoom)->curInt, 5);

    EXPECT_EQ(camera->ChangeLiveViewZoom(1, true, true, 5000), 0);
    EXPECT_EQ(sim.dev.property(kZoom)->curInt, 1);
    ASSERT_TRUE(nextFrame());

    EXPECT_EQ(camera->StopLiveView(5000), 0);
    EXPECT_FALSE(sim.dev.liveView());
}

// The focus-setting store against the simulator's per-index AF modes and focus areas: backed
// up, changed on the camera, put back.
TEST_F(ShootingOverTheChain, BackupAndRestoreAFSettings) {
    struct Index {
        uint16_t afMode, area;
        int64_t mode;
        const char* where;
    };
    const Index kIndices[] = {{0xD02A, 0xD347, 32770, "3,4,2"}, {0xD02B, 0xD372, 32769, "5,6,1"},
                              {0xD02D, 0xD374, 32771, "7,8,3"}};
    for (const Index& i : kIndices) {
        ASSERT_TRUE(sim.dev.setPropertyInt(i.afMode, i.mode, true));
        ASSERT_TRUE(sim.dev.setPropertyText(i.area, i.where, true));
    }
    ASSERT_TRUE(pollUntil({"FocusMode", "MediaRecord"}, "FocusMode", kAFS));
    sim.dev.clearRecording();
    EXPECT_EQ(camera->BackupAFSettingsAll(), 0);
    // Tracking hides the area: that index goes to a single point for the read and back.
    EXPECT_EQ(writesOf(0xD02D), (std::vector<int64_t>{32769, 32771}));
    for (const Index& i : kIndices) {
        SCOPED_TRACE(i.afMode);
        EXPECT_EQ(sim.dev.property(i.afMode)->curInt, i.mode);
        EXPECT_EQ(sim.dev.property(i.area)->curText, i.where);
        ASSERT_TRUE(sim.dev.setPropertyInt(i.afMode, 32769, true));
        ASSERT_TRUE(sim.dev.setPropertyText(i.area, "0,0,1", true));
    }
    EXPECT_EQ(camera->RestoreAFSettings(false), 0);
    for (const Index& i : kIndices) {
        SCOPED_TRACE(i.afMode);
        EXPECT_EQ(sim.dev.property(i.afMode)->curInt, i.mode);
        EXPECT_EQ(sim.dev.property(i.area)->curText, i.where);
    }
}

// A camera that answers busy once the capture has started: the busy answers to the new image's
// information (or to the writes around the release) are waited out without a second
// InitiateCapture, so one release makes one picture, and that picture is read. A camera busy
// for longer than the release waits still gets no second release; its image comes with a
// later poll.
TEST_F(ShootingOverTheChain, BusyAnswersAfterTheCaptureMakeNoSecondPicture) {
    struct Case {
        const char* name;
        uint16_t op;
        int count;
        bool coded;    // the coded release 0x104, else the session's own shot
        bool shotOk;   // the release reports success
    };
    const Case kCases[] = {{"image information", 0x1008, 2, false, true},
                           {"image information, coded release", 0x1008, 2, true, true},
                           {"image information for a second", 0x1008, 8, false, false},
                           {"property writes", 0x1016, 3, false, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t before = images().size();
        const size_t made = sim.dev.objects().size();
        sim.dev.clearRecording();
        camsim::OpFault f;
        f.op = c.op;
        f.remaining = c.count;
        f.afterCapture = true;
        sim.dev.addFault(f);
        uint32_t status = 99;
        int64_t second = 0;
        const int64_t r = c.coded ? camera->Shoot(0x104, &second, false, true, 5000)
                                  : camera->Shoot(&status, false, true, 5000);
        if (c.shotOk) EXPECT_EQ(r, 0);
        EXPECT_NE(r, -100) << "a busy shot is released again by its caller";
        // Each read waits 100 ms; a loaded machine may need several polls for the late image.
        for (int i = 0; i < 200 && images().size() == before; ++i) owner.ReadNewImage();
        sim.dev.clearFaults();
        EXPECT_EQ(simtraffic::shotsOf(sim.dev, {0, 0}).size(), 1u) << "pictures released";
        EXPECT_EQ(images().size(), before + 1);
        EXPECT_TRUE(sim.dev.objects().size() <= made) << "no picture left on the camera";
    }
}

}  // namespace
