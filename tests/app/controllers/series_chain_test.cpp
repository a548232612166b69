// Time lapse over the whole road on loopback, nothing faked: the interval engine releases on
// the simulated camera, each image is read back byte-identical within its release, and the
// camera is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "camsim_session.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlTimelapse.h"
#include "recording_owner.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kFocusModeCode = 0x500A;
constexpr int64_t kAFC = 32770;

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

// The engine's codes as the pane hears them; done at 203 or 205.
struct Pane {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int32_t> codes;
    static int64_t call(int32_t code, void* ctx) {
        auto* p = static_cast<Pane*>(ctx);
        std::lock_guard<std::mutex> g(p->m);
        p->codes.push_back(code);
        p->cv.notify_all();
        return 0;
    }
    // Waits for a code (a bound against a hang only).
    bool waitFor(int32_t code, size_t times = 1) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(120),
                           [&] { return size_t(std::count(codes.begin(), codes.end(), code)) >= times; });
    }
    bool has(int32_t code) {
        std::lock_guard<std::mutex> g(m);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
};

struct ReadImage {
    Bytes bytes, served;
};

class SeriesOverTheChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim.start("127.0.48.1"), "");
        ASSERT_TRUE(CKVCamera::LoadSDK());
        camera = std::make_unique<CKVCamera>(&owner);
        ASSERT_TRUE(camera->IsInitialized());
        camera->AddEventCallback(1, Events::call, &events);
        // The image reader's part: the new image is read, and what the simulator served kept.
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

    CamsimSession sim;
    RecordingOwner owner;
    Events events;
    std::unique_ptr<CKVCamera> camera;
    std::mutex readMutex;
    std::vector<ReadImage> read;
};

// Three shots a second apart, then the same stopped after the first: every image taken is
// read byte-identical, and the camera is in AF-C again afterwards.
TEST_F(SeriesOverTheChain, TimeLapse) {
    ASSERT_TRUE(sim.dev.setPropertyInt(kFocusModeCode, kAFC, true));
    ASSERT_TRUE(pollUntil({"FocusMode", "MediaRecord"}, "FocusMode", kAFC));
    struct Row {
        const char* what;
        int32_t count;
        bool stopAfterFirst;
        size_t images;
        int32_t last;
    };
    const Row rows[] = {
        {"three shots", 3, false, 3, KVT_EVENTTYPE_INTERVAL_COMPLETE},
        {"stopped after the first", -1, true, 1, KVT_EVENTTYPE_INTERVAL_STOPPED},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        {
            std::lock_guard<std::mutex> g(readMutex);
            read.clear();
        }
        KVTCtrlTimelapse* t = new KVTCtrlTimelapse();
        Pane pane;
        t->SetTimeLapseCallBack(&Pane::call, &pane);
        t->RegisterSeries(true);
        t->SetTimeLapse(0, 0, 1, r.count);
        if (r.stopAfterFirst) {
            ASSERT_TRUE(pane.waitFor(KVT_EVENTTYPE_INTERVAL_SHOOT_DONE));
            t->StopTimeLapse();
        }
        ASSERT_TRUE(pane.waitFor(r.last));
        t->StopTimeLapse();
        EXPECT_EQ(t->GetEngine().GetTakenCount(), int32_t(r.images));
        const std::vector<ReadImage> got = images();
        ASSERT_EQ(got.size(), r.images);
        for (const ReadImage& i : got) {
            EXPECT_FALSE(i.served.empty());
            EXPECT_EQ(i.bytes, i.served);
        }
        EXPECT_EQ(sim.dev.property(kFocusModeCode)->curInt, kAFC);
        t->Release();
    }
}

}  // namespace
