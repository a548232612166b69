// Shooting over the whole road on loopback, nothing faked: releases that make the simulator's
// image and read it back through the camera object, the dummy shot, live view with a zoom step,
// and the focus-setting store against the simulator's per-index AF settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "camsim_session.h"
#include "kvcamera/KVCamera.h"
#include "recording_owner.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kFocusModeCode = 0x500A;
constexpr int64_t kAFS = 32769, kAFC = 32770;

// What the listener saw, in order.
struct Events {
    std::mutex m;
    std::vector<int64_t> seen;
    static int64_t call(uint64_t, int64_t event, void* context) {
        auto* e = static_cast<Events*>(context);
        std::lock_guard<std::mutex> g(e->m);
        e->seen.push_back(event);
        return 0;
    }
    bool has(int64_t event) {
        std::lock_guard<std::mutex> g(m);
        return std::find(seen.begin(), seen.end(), event) != seen.end();
    }
};

// One image the owner read: its bytes, and what the simulator held under that name just before.
struct ReadImage {
    Bytes bytes;
    Bytes served;
};

class ShootingOverTheChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim.start("127.0.34.1"), "");
        ASSERT_TRUE(CKVCamera::LoadSDK());
        camera = std::make_unique<CKVCamera>(&owner);
        ASSERT_TRUE(camera->IsInitialized());
        camera->AddEventCallback(1, Events::call, &events);
        // The tether service's part: once the camera object finds a new image, read it. The
        // read takes the image off the camera, so what the simulator served is kept first.
        // Asked every 100 ms, as the image-reading thread asks.
        owner.onReadNewImage([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (camera->CheckNewImage() != 0) return int64_t{0};
            const std::vector<camsim::Object> before = sim.dev.objects();
            CCameraData* data = new CCameraData;
            char name[261] = {}, card[261] = {}, folder[261] = {};
            const int64_t r = camera->ReadImage(data, name, card, folder);
            if (r == 0) {
                ReadImage got{Bytes(data->GetData(), data->GetData() + data->GetSize()), {}};
                for (const camsim::Object& o : before)
                    if (o.name == card) got.served = o.data;
                std::lock_guard<std::mutex> g(readMutex);
                read.push_back(std::move(got));
            }
            data->Release();
            return r == 0 ? int64_t{1} : int64_t{-1};
        });
        ASSERT_TRUE(pumpUntil([&] { return events.has(100); }, 60000));
    }
    void TearDown() override {
        camera.reset();
        CKVCamera::ReleaseSDK();
        SetModulePath("");
    }
    std::vector<ReadImage> images() {
        std::lock_guard<std::mutex> g(readMutex);
        return read;
    }
    // Polls these names, and waits until the camera object's snapshot has the name at value.
    bool pollUntil(std::vector<std::string> names, const char* name, int64_t value) {
        DeviceKeyMap list;
        list.AddKeys(names, false);
        camera->SetDeviceKeyMap(list);
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            DevicePropMap m;
            m[name].SetEmpty();
            camera->GetDeviceProp(m, false);
            if (m[name].m_Status == 0 && m[name].GetLong() == value) return true;
        }
        return false;
    }
    // The values the computer wrote to one property since the recording was cleared.
    std::vector<int64_t> writesOf(uint16_t code) {
        std::vector<int64_t> out;
        bool set = false;
        for (const auto& e : sim.dev.recording()) {
            camsim::Container c;
            if (!e.fromComputer || e.channel != "ptpip" ||
                camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None)
                continue;
            if (c.type == camsim::kCommand) set = c.code == 0x1016 && !c.params.empty() && c.params[0] == code;
            else if (c.type == camsim::kData && set && c.data.size() >= 2) out.push_back(c.data[0] | (c.data[1] << 8));
        }
        return out;
    }

    CamsimSession sim;
    RecordingOwner owner;
    Events events;
    std::unique_ptr<CKVCamera> camera;
    std::mutex readMutex;
    std::vector<ReadImage> read;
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

}  // namespace
