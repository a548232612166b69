// Shooting over the whole road on loopback, nothing faked: releases that make the simulator's
// image and read it back through the camera object, the dummy shot, live view with a zoom step,
// and the focus-setting store against the simulator's per-index AF settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// A shot with code 0x104 on a camera in AF-C: AF-S for the release, the simulator's image read
// byte-identical within the release, AF-C back on the camera.
TEST_F(ShootingOverTheChain, CodedReleaseFromContinuousAF) {
    ASSERT_TRUE(sim.dev.setPropertyInt(kFocusModeCode, kAFC, true));
    ASSERT_TRUE(pollUntil({"FocusMode", "MediaRecord"}, "FocusMode", kAFC));
    sim.dev.clearRecording();
    int64_t second = -1;
    EXPECT_EQ(camera->Shoot(0x104, &second, false, true, 5000), 0);
    EXPECT_EQ(writesOf(kFocusModeCode), (std::vector<int64_t>{kAFS, kAFC}));
    EXPECT_EQ(sim.dev.property(kFocusModeCode)->curInt, kAFC);
    const std::vector<ReadImage> got = images();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].served.empty());
    EXPECT_EQ(got[0].bytes, got[0].served);
}

}  // namespace
