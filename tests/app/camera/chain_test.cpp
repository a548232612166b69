// The camera object over the whole road on loopback, nothing faked: the app tree's session
// bundle, the dispatcher, the model bundle and the PTP/IP library against the simulated ZRM9A.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <typeinfo>

#include "camsim_session.h"
#include "poll_names.h"
#include "kvcamera/KVCamera.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "recording_owner.h"

namespace {

// What a listener saw: each event, and for 100 whether the ZRM9A's knowledge was there.
struct Seen {
    std::mutex m;
    std::vector<int64_t> events;
    std::vector<bool> modelAtOpen;
    CKVCamera* camera = nullptr;

    static int64_t call(uint64_t, int64_t event, void* context) {
        auto* s = static_cast<Seen*>(context);
        bool model = false;
        if (event == 100 && s->camera) {
            std::shared_ptr<CKVCameraDependent> m = s->camera->GetCameraDependent();
            if (m) {
                const CKVCameraDependent& made = *m;
                model = typeid(made) == typeid(CKVCameraDependentVela4);
            }
        }
        std::lock_guard<std::mutex> g(s->m);
        s->events.push_back(event);
        if (event == 100) s->modelAtOpen.push_back(model);
        return 0;
    }
    size_t count(int64_t event) {
        std::lock_guard<std::mutex> g(m);
        return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }
    std::vector<bool> opened() {
        std::lock_guard<std::mutex> g(m);
        return modelAtOpen;
    }
};

class CameraOverTheChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim.start("127.0.30.1"), "");
        ASSERT_TRUE(CKVCamera::LoadSDK());
        camera = std::make_unique<CKVCamera>(&owner);
        ASSERT_TRUE(camera->IsInitialized());
        seen.camera = camera.get();
        camera->AddEventCallback(1, Seen::call, &seen);
    }
    void TearDown() override {
        camera.reset();
        CKVCamera::ReleaseSDK();
        SetModulePath("");
    }
    // Generous: a pass of the session thread may include a whole detection.
    bool waitFor(const std::function<bool()>& done) { return pumpUntil(done, 60000); }

    CamsimSession sim;
    RecordingOwner owner;
    Seen seen;
    std::unique_ptr<CKVCamera> camera;
};

// The session opens the simulated camera: 100 arrives with its knowledge in place, the device
// record is the simulator's, the model tests name it; a capture the simulator announces is
// read byte-identical with its names and date; a dropped connection gives 7 and its return
// one new 100.
TEST_F(CameraOverTheChain, OpensReadsACaptureAndComesBack) {
    ASSERT_TRUE(waitFor([&] { return seen.count(100) == 1; }));
    EXPECT_EQ(seen.opened(), std::vector<bool>{true});
    EXPECT_TRUE(camera->IsConnected());

    QSDK_DeviceInformation info{};
    ASSERT_EQ(camera->GetDeviceInfo(&info), 0);
    EXPECT_EQ(std::string(info.vendor), sim.dev.identity().manufacturer);
    EXPECT_STREQ(info.product, "ZRM9A");
    EXPECT_STREQ(info.standardVersion, "IP");
    EXPECT_TRUE(camera->IsZRM9A());
    EXPECT_TRUE(camera->IsNotPell1());
    for (auto test : {&CKVCamera::IsPell1, &CKVCamera::IsPell2, &CKVCamera::IsPell3, &CKVCamera::IsPell4,
                      &CKVCamera::IsQuill2, &CKVCamera::IsQuill3, &CKVCamera::IsDrum1, &CKVCamera::IsBrio5,
                      &CKVCamera::IsZRM5A, &CKVCamera::IsZRM5B, &CKVCamera::IsZRM9, &CKVCamera::IsZRM5AII})
        EXPECT_FALSE((camera.get()->*test)());
    EXPECT_FLOAT_EQ(camera->GetFirmwareVersion(), std::stof(sim.dev.identity().deviceVersion));

    // One frame, a RAW and a JPEG, as the camera announces a capture.
    for (const char* kind : {"raw", "jpeg"}) {
        const std::string name = std::string("KV000042.") + (kind[0] == 'r' ? "RKV" : "JPG");
        const std::string reply = sim.control->handle(std::string(R"({"op": "addObject", "kind": ")") + kind +
                                                      R"(", "name": ")" + name +
                                                      R"(", "frameNumber": 42, "date": "2026:03:04 05:06:07"})");
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    }
    const std::vector<camsim::Object> served = sim.dev.objects();
    ASSERT_EQ(served.size(), 2u);
    // Asked every 100 ms, as the image-reading thread asks: a tighter loop would keep the
    // model bundle's poll, which finds the new files, from the camera.
    int64_t waiting = -1;
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return (waiting = camera->CheckNewImage()) == 0;
        },
        600))
        << "last check " << waiting << ", " << sim.dev.objects().size() << " objects on the camera, "
        << sim.dev.pendingChanges().size() << " changes pending";
    struct Want {
        uint8_t raw;
        const char* name;
        const char* card;
    } wants[] = {{1, "00000042.RKV", "KV000042.RKV"}, {0, "00000042.JPG", "KV000042.JPG"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(wants[i].name);
        CCameraData* data = new CCameraData;
        char name[261] = {}, card[261] = {}, folder[261] = {};
        ASSERT_EQ(camera->ReadImage(data, name, card, folder), 0);
        EXPECT_EQ(std::vector<uint8_t>(data->GetData(), data->GetData() + data->GetSize()), served[i].data);
        EXPECT_EQ(data->m_bRaw, wants[i].raw);
        EXPECT_EQ(data->m_strDate, "2026:03:04 05:06:07");
        EXPECT_STREQ(name, wants[i].name);
        EXPECT_STREQ(card, wants[i].card);
        EXPECT_STREQ(folder, sim.dev.behaviour().folder.c_str());
        EXPECT_EQ(camera->CheckNextImage(data->m_bRaw), i == 0 ? 0 : -1);
        data->Release();
    }

    sim.server->requestClose();
    ASSERT_TRUE(waitFor([&] { return seen.count(7) == 1; }));
    ASSERT_TRUE(waitFor([&] { return seen.count(100) == 2; }));
    EXPECT_EQ(seen.opened(), (std::vector<bool>{true, true}));
    pumpUntil([] { return false; }, 1500);
    EXPECT_EQ(seen.count(100), 2u);
    EXPECT_EQ(seen.count(7), 1u);
    EXPECT_TRUE(camera->IsZRM9A());
}

// "name=status" of every name whose status is not 0.
std::string failing(const KVCAMERA_CONDITION& c) {
    std::string s;
    for (const PolledName& n : polledNames())
        if (statusOf(c, n) != 0) s += std::string(n.name) + "=" + std::to_string(statusOf(c, n)) + " ";
    return s;
}

// The 77 names polled every 500 ms as the camera-event thread polls, inside its backup lock:
// the base condition is the simulator's, every name the model bundle serves reads with status
// 0, a change made through the simulator's control channel shows in the next complete poll,
// and a stopper during a poll gets the camera only after that poll gave up.
TEST_F(CameraOverTheChain, PollsTheCondition) {
    ASSERT_TRUE(waitFor([&] { return seen.count(100) == 1; }));
    DeviceKeyMap list;
    for (const PolledName& n : polledNames()) list.AddKey(n.name, false);
    camera->SetDeviceKeyMap(list);
    ASSERT_EQ(camera->GetDeviceKeyMap().size(), 77u);

    KVCAMERA_CONDITION c{};
    auto scheduledPoll = [&] {
        camera->EnterCriticalSectionForBackup(6);
        const int32_t r = camera->GetCameraCondition(c, false, true);
        camera->LeaveCriticalSectionForBackup(6);
        return r;
    };
    auto nextCompletePoll = [&] {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (scheduledPoll() == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(nextCompletePoll());
    EXPECT_NE(std::string(c.szCameraName).find("ZRM9A"), std::string::npos) << c.szCameraName;
    EXPECT_EQ(c.lApertureStatus, 0);
    EXPECT_EQ(c.lShutterSpeedStatus, 0);
    EXPECT_EQ(c.lSensitivityStatus, 0);
    // Not served here: "Mode" and "ReleaseStatus" have no dispatcher route, and "WBColorTemp"
    // is given only in the colour-temperature white balance, while the simulator starts in AUTO.
    const char* const kServed[] = {"ImageQuality", "FocusMode", "Battery", "BatteryGrip", "FunctionCategoryLock1",
                                   "FunctionCategoryLock2", "FunctionLock", "MediaCapacity", "MediaStatus",
                                   "FrameGuideGridInfo", "FrameGuideMode", "DriveMode", "Tessiva", "Copyright",
                                   "UserComment", "WBTune", "FocusLimiter", "DynamicRange", "FocusArea",
                                   "AFMode"};
    for (const char* name : kServed) {
        auto n = std::find_if(polledNames().begin(), polledNames().end(),
                              [&](const PolledName& p) { return std::string(p.name) == name; });
        ASSERT_NE(n, polledNames().end());
        EXPECT_EQ(statusOf(c, *n), 0) << name << "; not 0: " << failing(c);
    }
    // The ZRM9A has the exclusive switch with monochrome support: no call, -1.
    EXPECT_EQ(c.lBlackImageTone, -1);
    EXPECT_EQ(c.lBlackImageToneStatus, -1);

    // A value changed through the control channel: the image quality.
    const int64_t quality = c.lImageQuality == 2 ? 3 : 2;
    const std::string reply = sim.control->handle(R"({"op": "set", "code": "0xD018", "value": )" +
                                                  std::to_string(quality) + "}");
    ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    // The model bundle learns of it from the camera's change list on its own poll; the first
    // complete poll after that carries it.
    bool shown = false;
    for (int i = 0; i < 20 && !shown; ++i) {
        ASSERT_TRUE(nextCompletePoll());
        shown = c.lImageQuality == quality;
    }
    EXPECT_TRUE(shown) << c.lImageQuality;
    EXPECT_EQ(c.lImageQualityStatus, 0);
    KVCAMERA_CONDITION snapshot{};
    ASSERT_EQ(camera->GetCameraCondition(snapshot, true, false), 0);
    EXPECT_EQ(std::memcmp(&snapshot, &c, sizeof c), 0);

    // The hand-over during a poll: a stopper raises the flag while a poll runs.
    std::atomic<bool> polling{false};
    std::atomic<int32_t> result{99};
    std::thread poller([&] {
        KVCAMERA_CONDITION mine{};
        camera->EnterCriticalSectionForBackup(6);
        polling = true;
        result = camera->GetCameraCondition(mine, false, false);
        camera->LeaveCriticalSectionForBackup(6);
    });
    while (!polling) std::this_thread::yield();
    camera->EnterCriticalSectionForPolling();
    poller.join();
    EXPECT_TRUE(result == -2 || result == 0) << result;
    EXPECT_TRUE(camera->IsPollingLocked());
    camera->LeaveCriticalSectionForPolling();
    ASSERT_EQ(camera->GetCameraCondition(snapshot, true, false), 0);
    if (result == -2) EXPECT_EQ(std::memcmp(&snapshot, &c, sizeof c), 0);
}

}  // namespace
