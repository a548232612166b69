#pragma once
// The camera object over the whole road on loopback, nothing faked: the simulator on the test's
// own address (camsim_session.h), the camera object bound to the app tree's session bundle, its
// events as they come, the images it reads, and the polls that bring the simulator's values
// into the snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsim/codec.h"
#include "camsim_session.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraPoll.h"
#include "recording_owner.h"
#include "sim_traffic.h"

// The camera object's events, in order.
struct CameraEvents {
    static int64_t call(uint64_t, int64_t event, void* context) {
        auto* self = static_cast<CameraEvents*>(context);
        std::lock_guard<std::mutex> g(self->m);
        self->seen.push_back(event);
        return 0;
    }
    bool has(int64_t event) {
        std::lock_guard<std::mutex> g(m);
        return std::find(seen.begin(), seen.end(), event) != seen.end();
    }
    // Everything since the last take.
    std::vector<int64_t> take() {
        std::lock_guard<std::mutex> g(m);
        return std::exchange(seen, {});
    }

private:
    std::mutex m;
    std::vector<int64_t> seen;
};

class CameraOverSim : public ::testing::Test {
protected:
    using Bytes = std::vector<uint8_t>;
    // One image the owner read: its bytes, and what the simulator held under that name just before.
    struct ReadImage {
        Bytes bytes, served;
    };
    static constexpr uint64_t kEventsKey = 1;
    // What the simulator answers for a property it does not have: no controller's answer.
    static constexpr int64_t kNoProperty = -99999;

    // The simulator on this loopback address and the camera object bound to the road.
    void startCamera(const char* address) {
        ASSERT_EQ(sim.start(address), "");
        ASSERT_TRUE(CKVCamera::LoadSDK());
        camera = std::make_unique<CKVCamera>(&owner);
        ASSERT_TRUE(camera->IsInitialized());
    }
    // The camera object's events reach `events` from here on.
    void watchEvents() { camera->AddEventCallback(kEventsKey, CameraEvents::call, &events); }
    // Until the session has opened, 100 among the events (a bound against a hang only).
    void waitOpened() { ASSERT_TRUE(pumpUntil([&] { return events.has(100); }, 60000)); }
    // All three: the camera object on the simulator at this address, its session open.
    void openCamera(const char* address) {
        ASSERT_NO_FATAL_FAILURE(startCamera(address));
        watchEvents();
        ASSERT_NO_FATAL_FAILURE(waitOpened());
    }

    void TearDown() override {
        if (camera) camera->RemoveEventCallback(kEventsKey);
        camera.reset();
        CKVCamera::ReleaseSDK();
        SetModulePath("");
    }

    // The tether service's part: once the camera object finds a new image, read it. The read
    // takes the image off the camera, so what the simulator served is kept first. Asked every
    // 100 ms, as the image-reading thread asks.
    void readNewImages() {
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
                std::function<void(size_t)> then;
                size_t n = 0;
                {
                    std::lock_guard<std::mutex> g(readMutex);
                    read.push_back(std::move(got));
                    n = read.size();
                    then = afterRead;
                }
                if (then) then(n);
            }
            data->Release();
            return r == 0 ? int64_t{1} : int64_t{-1};
        });
    }
    std::vector<ReadImage> images() {
        std::lock_guard<std::mutex> g(readMutex);
        return read;
    }

    // One poll of these names into the snapshot.
    void pollKeys(const DeviceKeyMap& keys) {
        camera->SetDeviceKeyMap(keys);
        KVCAMERA_CONDITION c;
        ASSERT_EQ(camera->GetCameraCondition(c, false, false), 0);
    }
    void poll(const std::vector<std::string>& names) {
        DeviceKeyMap l;
        l.AddKeys(names, false);
        pollKeys(l);
    }
    // Polls these names, and waits until the camera object's snapshot has the name at value.
    bool pollUntil(const std::vector<std::string>& names, const char* name, int64_t value) {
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
    // The simulator's own values.
    int64_t simInt(uint16_t code) {
        const auto p = sim.dev.property(code);
        return p ? p->curInt : kNoProperty;
    }
    std::string simText(uint16_t code) {
        const auto p = sim.dev.property(code);
        return p ? p->curText : "<none>";
    }
    // The values the computer wrote to one integer property since the recording was cleared.
    std::vector<int64_t> writesOf(uint16_t code) { return simtraffic::writesOf(sim.dev, code); }

    CamsimSession sim;
    RecordingOwner owner;
    CameraEvents events;
    std::unique_ptr<CKVCamera> camera;
    std::mutex readMutex;
    std::vector<ReadImage> read;
    std::function<void(size_t images)> afterRead;  // on the release's thread, once an image is read
};
