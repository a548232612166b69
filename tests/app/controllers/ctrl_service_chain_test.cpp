// The camera-controls controller with the real tether service as the camera object's owner,
// headless in this process, over the whole road to the simulated ZRM9A on a loopback address
// of its own: every image the release button makes is saved by the service into the test's
// folder byte for byte as the simulator made it and announced to the host stand-in, and the
// camera is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camsim_session.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTCtrlTimelapse.h"
#include "bracketing_setup.h"
#include "series_pane.h"
#include "service_on_road.h"
#include "sim_traffic.h"

namespace {

using namespace std::chrono_literals;
using namespace simtraffic;
using Bytes = std::vector<uint8_t>;

constexpr const char* kAddress = "127.0.62.1";
constexpr uint16_t kShutterCode = 0x500D, kFocusModeCode = 0x500A, kFocusPosCode = 0xD171;
constexpr uint16_t kZoomCode = 0xD01B, kPriorityCode = 0xD207, kCaptureFunctionCode = 0xD208;
constexpr int64_t kBulbSpeed = 0xFFF0, kAFC = 32770, kManualFocus = 1;

// The settings a release or a series changes and must put back, as the simulator holds them:
// shutter speed, aperture, AE mode, dynamic range, exposure bias, sensitivity, focus mode,
// live-view zoom and the priority; and whether live view runs.
const std::vector<uint16_t> kRestoredCodes = {0x500D, 0x5007, 0x500E, 0xD007, 0x5010, 0x500F, 0x500A, kZoomCode, kPriorityCode};

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CtrlOverService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim.start(kAddress), "");
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        sim.dev.setImageObserver([this](const camsim::Object&, const Bytes& b) {
            std::lock_guard<std::mutex> g(m_);
            made_.push_back(b);
        });
        road = std::make_unique<ServiceOnRoad>();
        ASSERT_EQ(road->start(kAddress), "");
        camera = road->camera();
        camera->AddEventCallback(kEventKey, &CtrlOverService::onEvent, this);
        ASSERT_TRUE(waitFor("deviceAdded", 60s)) << "the camera was not announced";
        // The controllers bind the service's camera object, the one instance there is.
        ctrl = KVTCtrlCamera::GetInstance();
        ctrl->SetShowCtrl(true);
        seq = new KVTCtrlSequentialShooting();
        seq->SetShowCtrl(true);
        // What the panels would have the camera-event thread poll.
        DeviceKeyMap list;
        ctrl->GetReferenceCameraPropKeys(list);
        seq->GetReferenceCameraPropKeys(list);
        list.AddKeys({"MediaRecord", "LiveViewImageSize"}, false);
        camera->SetDeviceKeyMap(list);
        ASSERT_TRUE(polled(kShutterCode, "ShutterSpeed"));
        saveFolder = g_strSaveFolder;
    }
    void TearDown() override {
        if (seq) seq->Release();
        if (ctrl) ctrl->Release();
        if (camera) camera->RemoveEventCallback(kEventKey);
        if (HasFailure() && road) road->printRecord(sim.scratch.file("kv_tether_plugin.log"));
        road.reset();
        SetModulePath("");
    }

    void pump(std::chrono::milliseconds slice = 5ms) { road->pump(slice); }
    // Waits (a bound against a hang only) until the check passes, reading the host's frames.
    bool until(const std::function<bool()>& check, std::chrono::seconds bound = 60s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!check()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pump();
        }
        return true;
    }
    size_t framesNamed(const std::string& name) const { return road->framesNamed(name); }
    bool waitFor(const std::string& name, std::chrono::seconds bound, size_t times = 1) {
        return until([&] { return framesNamed(name) >= times; }, bound);
    }
    // Runs a controller operation off the main thread, as the view does on its background
    // queue, while the main thread reads the host's frames.
    void offMain(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            work();
            done = true;
        });
        until([&] { return done.load(); }, 240s);
        t.join();
    }
    // The release button, pressed once the polled release status reads the camera free, as the
    // photographer sees it: a series just ended can read busy until the next poll, and a press
    // then takes one picture instead.
    void pressRelease() {
        ASSERT_TRUE(until([&] { return !camera->IsReleaseStatusBusy(false); })) << "the camera stayed busy";
        offMain([&] { EXPECT_EQ(ctrl->Shoot(), 0); });
    }
    // The camera-event thread has read the simulator's value of a polled name.
    bool polled(uint16_t code, const char* name) {
        return until([&] {
            DevicePropMap map;
            map[name].SetEmpty();
            camera->GetDeviceProp(map, true);
            return map[name].m_Status == 0 && map[name].GetLong() == simInt(code);
        });
    }
    int64_t simInt(uint16_t code) {
        auto p = sim.dev.property(code);
        return p ? p->curInt : INT64_MIN;
    }
    size_t madeCount() {
        std::lock_guard<std::mutex> g(m_);
        return made_.size();
    }
    // Every image the simulator made is announced once, in order, and its file in the save
    // folder holds the simulator's bytes.
    void expectSavedAndAnnounced(size_t images) {
        ASSERT_TRUE(waitFor("objectWasAdded", 60s, images)) << framesNamed("objectWasAdded") << " announced";
        for (int i = 0; i < 3; ++i) pump(100ms);  // nothing more comes
        std::vector<std::string> files;
        for (const kvhost::Message& f : road->frames)
            if (f.name == "objectWasAdded") {
                const kvhost::Value* name = f.data.find("file_name");
                files.push_back(name ? name->text : "");
            }
        std::vector<Bytes> made;
        {
            std::lock_guard<std::mutex> g(m_);
            made = made_;
        }
        ASSERT_EQ(made.size(), images);
        ASSERT_EQ(files.size(), images);
        for (size_t i = 0; i < images; ++i) {
            SCOPED_TRACE(files[i]);
            EXPECT_EQ(files[i].rfind(saveFolder + "/", 0), 0u);
            EXPECT_FALSE(made[i].empty());
            EXPECT_EQ(fileBytes(files[i]), made[i]);
        }
    }
    void forgetImages() {
        std::lock_guard<std::mutex> g(m_);
        made_.clear();
        road->frames.clear();
    }
    int events(int64_t code) {
        std::lock_guard<std::mutex> g(m_);
        return int(std::count(events_.begin(), events_.end(), code));
    }
    static int64_t onEvent(uint64_t, int64_t event, void* context) {
        auto* self = static_cast<CtrlOverService*>(context);
        std::lock_guard<std::mutex> g(self->m_);
        self->events_.push_back(event);
        return 0;
    }
    // Live view running at a zoom step, as the user left it.
    void liveViewAtZoom(int64_t zoom) {
        ASSERT_EQ(KVTCtrlLiveview::GetInstance()->StartLiveView(0), 0);
        ASSERT_EQ(camera->ChangeLiveViewZoom(zoom, false, false, 5000), 0);
        ASSERT_TRUE(sim.dev.liveView());
        ASSERT_EQ(simInt(kZoomCode), zoom);
    }

    static constexpr uint64_t kEventKey = 0x62;
    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    CKVCamera* camera = nullptr;
    KVTCtrlCamera* ctrl = nullptr;
    KVTCtrlSequentialShooting* seq = nullptr;
    std::string saveFolder;
    std::mutex m_;
    std::vector<Bytes> made_;
    std::vector<int64_t> events_;
};

// One picture by the release button, with live view off and then running at a zoom step: the
// image saved and announced, the shooting state begun and ended, live view back at its step.
TEST_F(CtrlOverService, OnePicture) {
    struct Row {
        const char* what;
        int64_t zoom;  // 0: live view off
    };
    const Row rows[] = {{"live view off", 0}, {"live view at zoom 2", 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        forgetImages();
        if (r.zoom) ASSERT_NO_FATAL_FAILURE(liveViewAtZoom(r.zoom));
        const CameraState before = stateOf(sim.dev, kRestoredCodes);
        const int began = events(105), ended = events(106);
        int64_t status = -1;
        offMain([&] { status = ctrl->Shoot(); });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(events(105), began + 1);
        EXPECT_EQ(events(106), ended + 1);
        EXPECT_TRUE(ctrl->IsShootModeNone());
        ASSERT_NO_FATAL_FAILURE(expectSavedAndAnnounced(1));
        // Live view and the priority come back with the image read that follows.
        EXPECT_TRUE(until([&] { return stateOf(sim.dev, kRestoredCodes) == before; })) << ::testing::PrintToString(stateOf(sim.dev, kRestoredCodes));
        EXPECT_FALSE(ctrl->IsLiveViewStoppedForShoot());
    }
    KVTCtrlLiveview::GetInstance()->StopLiveView(true, true, true, 0);
}

// A bulb exposure opened by the release button and shut by it again: computer priority for
// the exposure, the image saved and announced, the camera's priority back.
TEST_F(CtrlOverService, BulbStartAndEnd) {
    const int64_t priority = simInt(kPriorityCode);
    ASSERT_TRUE(sim.dev.setPropertyInt(kShutterCode, kBulbSpeed, true));
    ASSERT_TRUE(until([&] { return camera->IsBulb(); })) << "the poll did not see bulb";
    sim.dev.clearRecording();
    offMain([&] { EXPECT_EQ(ctrl->Shoot(), 0); });
    EXPECT_TRUE(ctrl->IsShootModeBulb());
    EXPECT_TRUE(sim.dev.bulbActive());
    EXPECT_EQ(simInt(kPriorityCode), 2) << "a bulb exposure runs in computer priority";
    EXPECT_EQ(madeCount(), 0u);
    offMain([&] { EXPECT_EQ(ctrl->EndShooting(true), 0); });
    EXPECT_FALSE(sim.dev.bulbActive());
    EXPECT_TRUE(ctrl->IsShootModeNone());
    ASSERT_NO_FATAL_FAILURE(expectSavedAndAnnounced(1));
    EXPECT_TRUE(until([&] { return simInt(kPriorityCode) == priority; }));
    const std::vector<int64_t> presses = writesOf(sim.dev, kCaptureFunctionCode);
    const std::vector<int64_t> bulb = {0x200, 0x500, 0xC};
    EXPECT_TRUE(std::search(presses.begin(), presses.end(), bulb.begin(), bulb.end()) != presses.end())
        << ::testing::PrintToString(presses);
    EXPECT_EQ(events(105), events(106));
}

// The manual-focus buttons and a focus preset move the simulator's focus position; a preset
// recalled from AF-C goes through manual focus and back.
TEST_F(CtrlOverService, MoveFocusAndPresets) {
    // Mid-range: the lens's record spans 170 to 1050, its fine drive step is 5.
    const int64_t start = 610;
    ASSERT_TRUE(sim.dev.setPropertyInt(kFocusPosCode, start, true));
    ASSERT_TRUE(polled(kFocusPosCode, "FocusPos"));
    EXPECT_FALSE(ctrl->IsFocusPosPresetSet(1));
    offMain([&] { EXPECT_TRUE(ctrl->SetFocusPosPreset(1)); });
    EXPECT_TRUE(ctrl->IsFocusPosPresetSet(1));

    // Each step from where the focus is now: the small one twice the fine step, the large one
    // a sixth of the range and its two extensions.
    struct Row {
        int32_t step;
        int64_t by;
    };
    const Row rows[] = {{1, 10}, {-3, -(800 + 50 + 30) / 6}, {2, 10}, {-1, -10}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.step);
        const int64_t from = simInt(kFocusPosCode);
        offMain([&] { ctrl->MoveFocusPos(r.step); });
        EXPECT_EQ(simInt(kFocusPosCode), from + r.by);
    }
    // Steps outside the buttons' do nothing.
    sim.dev.clearRecording();
    offMain([&] {
        ctrl->MoveFocusPos(4);
        ctrl->MoveFocusPos(0);
    });
    EXPECT_TRUE(writesOf(sim.dev, kFocusPosCode).empty());
    ASSERT_NE(simInt(kFocusPosCode), start);

    // The preset brings the stored position back, from AF-C through manual focus and back.
    ASSERT_TRUE(sim.dev.setPropertyInt(kFocusModeCode, kAFC, true));
    ASSERT_TRUE(polled(kFocusModeCode, "FocusMode"));
    sim.dev.clearRecording();
    offMain([&] { ctrl->MoveToFocusPosPreset(1); });
    EXPECT_EQ(simInt(kFocusPosCode), start);
    EXPECT_EQ(simInt(kFocusModeCode), kAFC);
    const std::vector<int64_t> modes = writesOf(sim.dev, kFocusModeCode);
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.front(), kManualFocus);
    EXPECT_EQ(modes.back(), kAFC);
    EXPECT_EQ(writesOf(sim.dev, kFocusPosCode), std::vector<int64_t>{start});
    // An empty slot recalls nothing.
    sim.dev.clearRecording();
    offMain([&] { ctrl->MoveToFocusPosPreset(2); });
    EXPECT_TRUE(writesOf(sim.dev, kFocusPosCode).empty());
}

}  // namespace

namespace {

// From AF-C, aperture-priority AE, a bias and dynamic range auto, live view at zoom 2: the
// series by the release button, whole and then stopped by it midway. Each picture is released
// after the writes that belong to it, every image taken is saved and announced, and the camera
// holds every setting it held before.
TEST_F(CtrlOverService, ExposureBracketingOfFocusSeries) {
    ASSERT_NO_FATAL_FAILURE(setBracketingCamera(sim.dev));
    ASSERT_TRUE(polled(kFocusModeCode, "FocusMode"));
    ASSERT_NO_FATAL_FAILURE(setUpBracketing(seq));
    ASSERT_EQ(ctrl->GetRunningSequence(), seq);
    std::vector<Shot> all;
    // 1/60 s, then its neighbours in the camera's list: 1/125 and 1/30 s.
    for (int64_t ss : {15625, 7812, 31250})
        for (int64_t fp : {380, 610, 840}) all.push_back({ss, fp});
    struct Row {
        const char* what;
        size_t stopAfter;  // images announced when the release button ends the series; 0: never
    };
    const Row rows[] = {{"the whole series", 0}, {"stopped by the release button", 4}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        forgetImages();
        ASSERT_NO_FATAL_FAILURE(liveViewAtZoom(2));
        const CameraState before = stateOf(sim.dev, kRestoredCodes);
        sim.dev.clearRecording();
        const int ended = events(106);
        ASSERT_NO_FATAL_FAILURE(pressRelease());
        if (r.stopAfter) {
            ASSERT_TRUE(waitFor("objectWasAdded", 120s, r.stopAfter));
            offMain([&] { EXPECT_EQ(ctrl->EndShooting(true), 0); });
        }
        ASSERT_TRUE(until([&] { return events(106) > ended; }, 240s)) << "the series did not end";
        EXPECT_TRUE(ctrl->IsShootModeNone());
        const size_t taken = madeCount();
        if (r.stopAfter) {
            EXPECT_GE(taken, r.stopAfter);
            EXPECT_LT(taken, all.size());
        } else {
            EXPECT_EQ(taken, all.size());
        }
        EXPECT_EQ(seq->GetShotCounter(), int(taken));
        EXPECT_EQ(shotsOf(sim.dev, {before.values[0], -1}),
                  std::vector<Shot>(all.begin(), all.begin() + std::ptrdiff_t(std::min(taken, all.size()))));
        ASSERT_NO_FATAL_FAILURE(expectSavedAndAnnounced(taken));
        EXPECT_TRUE(until([&] { return stateOf(sim.dev, kRestoredCodes) == before; })) << ::testing::PrintToString(stateOf(sim.dev, kRestoredCodes));
        KVTCtrlLiveview::GetInstance()->StopLiveView(true, true, true, 0);
        ASSERT_EQ(camera->ChangeLiveViewZoom(1, false, false, 5000), 0);
    }
}

// Three shots a second apart by the release button, whole and then stopped by it after the
// first: every image taken saved and announced, the pane told how the series ended, the camera
// as before (AF-C again, the priority back).
TEST_F(CtrlOverService, TimeLapse) {
    ASSERT_TRUE(sim.dev.setPropertyInt(kFocusModeCode, kAFC, true));
    ASSERT_TRUE(polled(kFocusModeCode, "FocusMode"));
    seq->SetExposureBKTOn(false);
    seq->SetTimeLapseOn(true);
    KVTCtrlTimelapse* lapse = seq->GetTimelapse();
    ASSERT_EQ(ctrl->GetRunningSequence(), lapse);
    lapse->SetHour(0);
    lapse->SetMin(0);
    lapse->SetSec(1);
    lapse->SetCount(3);
    struct Row {
        const char* what;
        size_t stopAfter;
        int32_t last;
    };
    const Row rows[] = {{"three shots", 0, KVT_EVENTTYPE_INTERVAL_COMPLETE},
                        {"stopped by the release button", 1, KVT_EVENTTYPE_INTERVAL_STOPPED}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        forgetImages();
        const CameraState before = stateOf(sim.dev, kRestoredCodes);
        Pane pane;
        lapse->SetTimeLapseCallBack(&Pane::call, &pane);
        const int ended = events(106);
        ASSERT_NO_FATAL_FAILURE(pressRelease());
        if (r.stopAfter) {
            ASSERT_TRUE(waitFor("objectWasAdded", 60s, r.stopAfter));
            offMain([&] { EXPECT_EQ(ctrl->EndShooting(true), 0); });
        }
        ASSERT_TRUE(until([&] { return pane.has(r.last) && events(106) > ended; })) << "the series did not end";
        EXPECT_TRUE(ctrl->IsShootModeNone());
        const size_t taken = madeCount();
        if (r.stopAfter)
            EXPECT_LT(taken, 3u);
        else
            EXPECT_EQ(taken, 3u);
        EXPECT_EQ(lapse->GetEngine().GetTakenCount(), int32_t(taken));
        ASSERT_NO_FATAL_FAILURE(expectSavedAndAnnounced(taken));
        EXPECT_TRUE(until([&] { return stateOf(sim.dev, kRestoredCodes) == before; })) << ::testing::PrintToString(stateOf(sim.dev, kRestoredCodes));
        lapse->ClearTimeLapseCallBack(&pane);
    }
}

}  // namespace
