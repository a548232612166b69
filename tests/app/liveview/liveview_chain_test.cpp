// The live-view controller over the whole road, nothing faked: the real tether service as the
// camera object's owner, headless in this process, the session bundle, the dispatcher, the
// model bundle and the PTP/IP library to the simulated ZRM9A on a loopback address of its own.
// The controller is made and registered before the service, as tethrix does; the camera's
// events reach it through a relay's serial queue, and the navigator's live flag is set as the
// screen controls set it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camsim_session.h"
#include "event_relay.h"
#include "jpeg_markers.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTContainer.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvtether/TetherService.h"
#include "service_on_road.h"
#include "sim_traffic.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kZoomCode = 0xD01B, kPriorityCode = 0xD207, kLiveViewSizeCode = 0xD174;
constexpr uint16_t kAFModeCode = 0x501C, kFocusAreaCode = 0xD395, kFocusPointsCode = 0xD025;
constexpr uint16_t kCropModeCode = 0xD16F, kExposureProgramCode = 0x500E, kStillModeCode = 0xD206;
constexpr uint16_t kFocusModeCode = 0x500A, kFocusPosCode = 0xD171, kCaptureFunctionCode = 0xD208;
// The focus areas of the AF-S, AF-C and manual-focus entries beside the current one.
constexpr uint16_t kModeAreaCodes[] = {0xD347, 0xD372, 0xD374};
constexpr int64_t kSimManualFocus = 1;

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isAreaCode(uint16_t code) {
    return code == kFocusAreaCode || std::find(std::begin(kModeAreaCodes), std::end(kModeAreaCodes), code) !=
                                         std::end(kModeAreaCodes);
}

// The computer's writes of these properties and its captures, in order: "D01B=2",
// "D395=2,-1,1" (a focus area's text), "capture".
std::vector<std::string> writesIn(const camsim::Device& dev, const std::set<uint16_t>& codes) {
    std::vector<std::string> out;
    uint16_t writing = 0;
    for (const camsim::Container& c : simtraffic::fromComputer(dev)) {
        if (c.type == camsim::kCommand) {
            writing = c.code == simtraffic::kSetPropValue && !c.params.empty() ? uint16_t(c.params[0]) : 0;
            if (c.code == simtraffic::kInitiateCapture) out.push_back("capture");
            continue;
        }
        if (c.type != camsim::kData || writing == 0 || !codes.count(writing)) continue;
        char head[8];
        std::snprintf(head, sizeof head, "%04X=", writing);
        std::string value;
        if (isAreaCode(writing)) {
            camsim::Reader r(c.data.data(), c.data.size());
            if (!r.str(value)) value = "?";
        } else {
            int64_t v = 0;
            for (size_t i = 0; i < c.data.size() && i < 4; ++i) v |= int64_t(c.data[i]) << (8 * i);
            value = std::to_string(v);
        }
        out.push_back(head + value);
    }
    return out;
}

// Whether the steps come in this order, others between them.
bool inOrder(const std::vector<std::string>& seen, const std::vector<std::string>& steps) {
    auto at = seen.begin();
    for (const std::string& step : steps) {
        at = std::find(at, seen.end(), step);
        if (at == seen.end()) return false;
        ++at;
    }
    return true;
}
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& one : v) s += (s.empty() ? "" : " ") + one;
    return s;
}

struct Seen {
    uint64_t hash;
    size_t size;
    bool operator<(const Seen& o) const { return hash != o.hash ? hash < o.hash : size < o.size; }
};

class LiveviewOverService : public ::testing::Test {
protected:
    // The simulated camera starts in crop mode; the tests begin with it off.
    void start(const char* address) {
        ASSERT_EQ(sim.start(address), "");
        sim.dev.setPropertyInt(kCropModeCode, 0, false);
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        sim.dev.setLiveFrameObserver([this](uint32_t, const Bytes& b) {
            std::lock_guard<std::mutex> g(m_);
            made_.insert({camsim::hashBytes(b.data(), b.size()), b.size()});
            if (b.size() > KVTLiveviewController::kFrameBufferSize) bigMade_ = true;
        });
        // Made and registered before the service, as the program does.
        lvc = new KVTLiveviewController();
        KVTLiveviewController::Register(lvc);
        lvc->RegisterCallBack(&LiveviewOverService::onView, this);
        road = std::make_unique<ServiceOnRoad>();
        ASSERT_EQ(road->start(address), "");
        camera = road->camera();
        ASSERT_TRUE(until([&] { return road->framesNamed("deviceAdded") > 0; })) << "the camera was not announced";
        nav = new KVTCtrlLiveviewNav();
        nav->SetLiveMode(true);
        container = new KVTContainer();
        container->AddController(lvc, 0xFFFFFFFF, true);
        relay = std::make_unique<EventRelay>(*camera, container, "test.liveview.relay");
        DeviceKeyMap list;
        lvc->GetReferenceCameraPropKeys(list);
        list.AddKeys({"ReleaseStatus", "CropMode", "SportsFinderMode", "AFMode", "FocusArea"}, false);
        camera->SetDeviceKeyMap(list);
        ASSERT_TRUE(until([&] { return lvc->GetImageSize() != -1; })) << "the poll did not read the image size";
        lvc->NotifyEvent(uint64_t(101), 0);
    }
    // The focus-setting controller linked, with the focus sizes and the series' names polled;
    // the view's focus rectangle 640 x 480 at the origin.
    void withFocusSetting() {
        // The simulated camera reports no focus-point count until one is set: the 13 x 9 grid.
        sim.dev.setPropertyInt(kFocusPointsCode, 3, false);
        fs = new KVTCtrlFocusSetting();
        fs->SetShowCtrl(true);
        container->AddController(fs, 0xFFFFFFFF, true);
        DeviceKeyMap list;
        container->GetReferenceCameraPropKeys(list);
        list.AddKeys({"ReleaseStatus", "CropMode", "SportsFinderMode", "AFMode", "FocusArea", "FocusMode", "FocusPos",
                      "MediaRecord", "ImageSize"},
                     false);
        camera->SetDeviceKeyMap(list);
        KVCAMERA_CONDITION condition{};
        ASSERT_TRUE(until([&] { return camera->GetCameraCondition(condition, false, true) == 0; }));
        fs->NotifyEvent(101, 0);
        lvc->SetValidateAFRect(0, 0, 640, 480);
        lvc->m_afAreaViewWidth = 640;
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
    std::string simText(uint16_t code) {
        auto p = sim.dev.property(code);
        return p ? p->curText : "";
    }
    // A click on the live image mapped as the view maps it.
    _FOCUS_AREA clickAt(float x, float y) {
        _FOCUS_AREA p{KVTLiveviewController::kNoPoint, KVTLiveviewController::kNoPoint, KVTLiveviewController::kNoPoint};
        lvc->GetClickFocusArea(&p, false, false, x, y);
        return p;
    }
    static std::string text(const _FOCUS_AREA& a) {
        return std::to_string(a.lX) + "," + std::to_string(a.lY) + "," + std::to_string(a.lSize);
    }
    void TearDown() override {
        if (fs) fs->Release();
        if (lvc && lvc->IsLiveViewActive()) lvc->StopLiveView(false, false, true, 0);
        relay.reset();
        if (container) container->Release();
        if (nav) nav->Release();
        if (lvc) {
            lvc->RegisterCallBack(nullptr, nullptr);
            KVTLiveviewController::Register(nullptr);
        }
        if (HasFailure() && road) {
            std::ifstream log(sim.scratch.file("kv_tether_plugin.log"));
            std::cerr << "service log:\n" << log.rdbuf();
        }
        road.reset();
        if (lvc) lvc->Release();
        SetModulePath("");
    }

    // Waits (a bound against a hang only) while the main thread reads the host's frames.
    bool until(const std::function<bool()>& check, std::chrono::seconds bound = 60s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!check()) {
            if (std::chrono::steady_clock::now() > end) return false;
            road ? road->pump(5ms) : std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // A controller operation off the main thread, as the views run them on a worker.
    void offMain(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            work();
            done = true;
        });
        until([&] { return done.load(); }, 120s);
        t.join();
    }
    int64_t simInt(uint16_t code) {
        auto p = sim.dev.property(code);
        return p ? p->curInt : INT64_MIN;
    }
    // The frames the view copied during the fan-out, from now on.
    void forgetFrames() {
        std::lock_guard<std::mutex> g(m_);
        shown_.clear();
        codes_.clear();
    }
    std::vector<Bytes> shown() {
        std::lock_guard<std::mutex> g(m_);
        return shown_;
    }
    size_t shownCount() {
        std::lock_guard<std::mutex> g(m_);
        return shown_.size();
    }
    bool madeBySimulator(const Bytes& b) {
        std::lock_guard<std::mutex> g(m_);
        return made_.count({camsim::hashBytes(b.data(), b.size()), b.size()}) != 0;
    }
    bool viewSaw(uint64_t code) {
        std::lock_guard<std::mutex> g(m_);
        return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
    }
    // The view: it copies each frame while the fan-out runs, as the live-view pane does.
    static int64_t onView(uint64_t code, void* context, uint64_t, uint64_t) {
        auto* self = static_cast<LiveviewOverService*>(context);
        Bytes frame;
        if (code == 3) {
            const int64_t n = self->lvc->m_nFrameLength;
            frame.assign(self->lvc->m_FrameBuffer.begin(), self->lvc->m_FrameBuffer.begin() + n);
        }
        std::lock_guard<std::mutex> g(self->m_);
        self->codes_.push_back(code);
        if (code == 3) self->shown_.push_back(std::move(frame));
        return 0;
    }

    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    CKVCamera* camera = nullptr;
    KVTLiveviewController* lvc = nullptr;
    KVTCtrlLiveviewNav* nav = nullptr;
    KVTContainer* container = nullptr;
    KVTCtrlFocusSetting* fs = nullptr;
    std::unique_ptr<EventRelay> relay;
    std::mutex m_;
    std::set<Seen> made_;
    bool bigMade_ = false;
    std::vector<Bytes> shown_;
    std::vector<uint64_t> codes_;
};

}  // namespace

// Live view started in computer priority; frames arrive as the simulator made them, one over
// 1 MiB never; the zoom steps write the through zoom and the focus area; a stop at a
// camera-side zoom keeps it here and the next start writes it again; size class 3 brings
// 320 x 240 frames.
TEST_F(LiveviewOverService, FramesZoomAndSizeOverTheRoad) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.64.1"));
    ASSERT_EQ(simInt(kPriorityCode), 1) << "the camera starts with its own priority";
    int64_t status = -1;
    offMain([&] { status = lvc->StartLiveView(0); });
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(sim.dev.liveView());
    EXPECT_EQ(simInt(kPriorityCode), 2) << "live view in computer priority";
    ASSERT_TRUE(until([&] { return shownCount() >= 5; })) << "no frames";
    for (const Bytes& f : shown()) {
        EXPECT_TRUE(madeBySimulator(f)) << "a frame of " << f.size() << " bytes the simulator never made";
        EXPECT_EQ(jpegmarkers::look(f).width, 640u) << "live-view size 2";
    }

    // One frame over 1 MiB: the session drops it and the next ones come.
    sim.control->handle(R"({"op": "oversizedLiveFrame"})");
    ASSERT_TRUE(until([&] {
        std::lock_guard<std::mutex> g(m_);
        return bigMade_;
    }));
    forgetFrames();
    ASSERT_TRUE(until([&] { return shownCount() >= 3; })) << "frames after the large one";
    for (const Bytes& f : shown()) {
        EXPECT_LE(f.size(), KVTLiveviewController::kFrameBufferSize);
        EXPECT_TRUE(madeBySimulator(f));
    }

    // 250: the camera zooms (through zoom 2) on the area the hand tool marks.
    const int64_t afMode = simInt(kAFModeCode), points = simInt(kFocusPointsCode);
    sim.dev.clearRecording();
    offMain([&] { lvc->SetZoom(250, true, true, true); });
    EXPECT_EQ(simInt(kZoomCode), 2);
    EXPECT_FALSE(simtraffic::writesOf(sim.dev, kFocusAreaCode).empty()) << "the focus area written";
    EXPECT_EQ(simInt(kFocusPointsCode), camera->GetMaxNumberFocusPoint());
    forgetFrames();
    ASSERT_TRUE(until([&] { return shownCount() >= 2; }));
    EXPECT_NE(jpegmarkers::look(shown().back()).comments.at(0).find("zoom 2"), std::string::npos)
        << "the frames are the camera's magnified ones";

    // 100: the camera's zoom off and the user's AF settings back.
    offMain([&] { lvc->SetZoom(100, true, true, true); });
    EXPECT_EQ(simInt(kZoomCode), 1);
    EXPECT_EQ(simInt(kAFModeCode), afMode);
    EXPECT_EQ(simInt(kFocusPointsCode), points);

    // 160: scaled here; the camera keeps 1 and no area is written.
    sim.dev.clearRecording();
    offMain([&] { lvc->SetZoom(160, true, true, true); });
    EXPECT_EQ(simInt(kZoomCode), 1);
    EXPECT_TRUE(simtraffic::writesOf(sim.dev, kFocusAreaCode).empty());
    EXPECT_EQ(lvc->m_nZoom, 160);

    // A stop at 250 leaves 1 on the camera and 250 here; the next start writes 2 again.
    offMain([&] { lvc->SetZoom(250, true, true, true); });
    ASSERT_EQ(simInt(kZoomCode), 2);
    offMain([&] { status = lvc->StopLiveView(true, false, true, 0); });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(sim.dev.liveView());
    EXPECT_EQ(simInt(kZoomCode), 1);
    EXPECT_EQ(lvc->m_nZoom, 250);
    EXPECT_TRUE(until([&] { return viewSaw(8194); }));
    offMain([&] { status = lvc->StartLiveView(0); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(simInt(kZoomCode), 2);
    offMain([&] { lvc->SetZoom(100, true, true, true); });

    // Crop mode on the camera: 130 is scaled here, 200 is the camera's through zoom 7.
    sim.dev.setPropertyInt(kCropModeCode, 1, true);
    ASSERT_TRUE(until([&] { return camera->IsCropModeOn(); })) << "the poll did not read the crop mode";
    offMain([&] { lvc->SetZoom(130, true, true, true); });
    EXPECT_EQ(simInt(kZoomCode), 1);
    offMain([&] { lvc->SetZoom(200, true, true, true); });
    EXPECT_EQ(simInt(kZoomCode), 7);
    forgetFrames();
    ASSERT_TRUE(until([&] { return shownCount() >= 2; }));
    EXPECT_NE(jpegmarkers::look(shown().back()).comments.at(0).find("zoom 7"), std::string::npos);
    offMain([&] { lvc->SetZoom(100, true, true, true); });
    EXPECT_EQ(simInt(kZoomCode), 1);

    // Size class 3: the camera sends 320 x 240 frames.
    offMain([&] { lvc->SetLiveViewSizeByWidth(300, 200); });
    EXPECT_EQ(simInt(kLiveViewSizeCode), 3);
    forgetFrames();
    ASSERT_TRUE(until([&] {
        const std::vector<Bytes> f = shown();
        return !f.empty() && jpegmarkers::look(f.back()).width == 320;
    })) << "no 320 x 240 frame";
    EXPECT_EQ(jpegmarkers::look(shown().back()).height, 240u);
    offMain([&] { lvc->StopLiveView(true, false, true, 0); });
    EXPECT_EQ(simInt(kPriorityCode), 2);
}

// The camera controls change the AE mode, then the still mode, while live view runs at a
// camera-side zoom: their suspension stops live view and keeps the zoom here; after the AE mode
// live view resumes at the camera's zoom, after the still mode at fit with the camera's zoom off.
TEST_F(LiveviewOverService, ModeChangesAtACameraSideZoom) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.64.2"));
    KVTCtrlCamera* controls = KVTCtrlCamera::GetInstance();
    controls->SetShowCtrl(true);
    container->AddController(controls, 0xFFFFFFFF, true);
    DeviceKeyMap list;
    container->GetReferenceCameraPropKeys(list);
    list.AddKeys({"ReleaseStatus", "CropMode", "SportsFinderMode", "AFMode", "FocusArea"}, false);
    camera->SetDeviceKeyMap(list);
    KVCAMERA_CONDITION condition{};
    ASSERT_TRUE(until([&] { return camera->GetCameraCondition(condition, false, true) == 0; }));
    controls->NotifyEvent(101, 0);
    ASSERT_TRUE(until([&] { return controls->GetReleaseStatus(true) == 0; }));

    int64_t status = -1;
    offMain([&] {
        status = lvc->StartLiveView(0);
        lvc->SetZoom(250, true, true, true);
    });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(simInt(kZoomCode), 2);
    const int64_t ae = simInt(kExposureProgramCode) == 3 ? 4 : 3;
    offMain([&] { controls->SetModeAndAEMode(controls->GetMode(), ae); });
    EXPECT_EQ(simInt(kExposureProgramCode), ae);
    EXPECT_TRUE(sim.dev.liveView()) << "resumed";
    EXPECT_EQ(lvc->m_nZoom, 250) << "the AE mode alone keeps the zoom";
    EXPECT_EQ(simInt(kZoomCode), 2) << "and live view resumed at it";

    const long mode = controls->GetMode() == 2 ? 3 : 2;
    offMain([&] { controls->SetModeAndAEMode(mode, ae); });
    EXPECT_EQ(simInt(kStillModeCode), mode);
    // Live view comes back after the mode change, on a loaded machine a little after the call.
    EXPECT_TRUE(until([&] { return sim.dev.liveView(); })) << "resumed";
    EXPECT_EQ(lvc->m_nZoom, 100) << "another mode returns to fit";
    EXPECT_EQ(simInt(kZoomCode), 1);
    controls->RegisterCallBack(nullptr, nullptr);
    controls->Release();
}

// The focus settings after a stop at a camera-side zoom, the zoom kept here: live view being
// off, the grid and the focus size reach the camera as without magnification.
TEST_F(LiveviewOverService, FocusSettingsAfterAStopAtACameraSideZoom) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.64.4"));
    auto* fs = new KVTCtrlFocusSetting();
    fs->SetShowCtrl(true);
    container->AddController(fs, 0xFFFFFFFF, true);
    DeviceKeyMap list;
    container->GetReferenceCameraPropKeys(list);
    list.AddKeys({"ReleaseStatus", "CropMode", "SportsFinderMode", "AFMode", "FocusArea", "ImageSize"}, false);
    camera->SetDeviceKeyMap(list);
    const int64_t finest = camera->GetMaxNumberFocusPoint();
    int64_t status = -1;
    offMain([&] {
        status = lvc->StartLiveView(0);
        lvc->SetZoom(250, true, true, true);
    });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(simInt(kFocusPointsCode), finest);
    offMain([&] { status = lvc->StopLiveView(true, false, true, 0); });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(lvc->m_nZoom, 250);
    ASSERT_EQ(simInt(kZoomCode), 1);
    KVCAMERA_CONDITION condition{};
    ASSERT_TRUE(until([&] { return camera->GetCameraCondition(condition, false, true) == 0; }));
    fs->NotifyEvent(101, 0);

    sim.dev.clearRecording();
    offMain([&] { fs->SetNumberFocusPoint(finest - 1); });
    EXPECT_EQ(simtraffic::writesOf(sim.dev, kFocusPointsCode), std::vector<int64_t>{finest - 1});
    offMain([&] { fs->SetFocusArea(2); });
    EXPECT_EQ(sim.dev.property(kFocusAreaCode)->curText, "0,0,2");
    EXPECT_EQ(simInt(kZoomCode), 1) << "nothing magnified";
    EXPECT_FALSE(sim.dev.liveView());
    fs->Release();
}

// The connection lost: event 7 resets the controller.
TEST_F(LiveviewOverService, DroppedConnectionResets) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.64.3"));
    int64_t status = -1;
    offMain([&] {
        status = lvc->StartLiveView(0);
        lvc->SetZoom(250, true, true, true);
    });
    ASSERT_EQ(status, 0);
    lvc->SetAspect(3, 2);
    lvc->SetRotation(2, false);
    ASSERT_EQ(lvc->m_nZoom, 250);
    sim.control->handle(R"({"op": "closeRequest"})");
    ASSERT_TRUE(until([&] { return viewSaw(7); })) << "the session did not close";
    relay->drain();
    EXPECT_EQ(lvc->m_nZoom, 100);
    EXPECT_EQ(lvc->m_nRotation, 0);
    EXPECT_EQ(lvc->asspectX, 4.0f);
    EXPECT_EQ(lvc->GetThroughZoom(), 1);
    EXPECT_EQ(camera->GetLiveViewZoom(), 1);
    EXPECT_TRUE(until([&] { return road->framesNamed("deviceRemoved") > 0; }));
}

// A move-focus click: the mapped point written as the focus area and the AF settings backed up.
// At zoom 250 the camera goes back to its zoom 1 for the write, then to 2 with the area at the
// hand position.
TEST_F(LiveviewOverService, MoveFocusClicksOverTheRoad) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.64.5"));
    ASSERT_NO_FATAL_FAILURE(withFocusSetting());
    int64_t status = -1;
    offMain([&] { status = lvc->StartLiveView(0); });
    ASSERT_EQ(status, 0);
    const _FOCUS_AREA p = clickAt(500, 100);
    ASSERT_NE(p.lX, KVTLiveviewController::kNoPoint);
    ASSERT_GT(p.lX, 0) << "right of the centre";
    ASSERT_LT(p.lY, 0) << "above it";
    bool written = false;
    offMain([&] { written = lvc->BeginClickOperation(0, p.lSize) && lvc->MoveFocusAreaByClick(p); });
    EXPECT_TRUE(written);
    EXPECT_EQ(simText(kFocusAreaCode), text(p));
    const _FOCUS_AREA saved = camera->GetSavedFocusSetting().focusArea;
    EXPECT_EQ(text(saved), text(p)) << "the AF settings backed up";
    EXPECT_TRUE(sim.dev.liveView());
    EXPECT_FALSE(camera->IsFocusSettingChanging());

    // Zoomed on the camera around the hand at (1, 1).
    offMain([&] {
        lvc->SetZoom(250, true, true, true);
        lvc->SetHandToolPosition(1, 1, false, true);
    });
    ASSERT_EQ(simInt(kZoomCode), 2);
    const _FOCUS_AREA q = clickAt(200, 300);
    ASSERT_NE(q.lX, KVTLiveviewController::kNoPoint);
    sim.dev.clearRecording();
    offMain([&] { written = lvc->BeginClickOperation(0, q.lSize) && lvc->MoveFocusAreaByClick(q); });
    EXPECT_TRUE(written);
    std::set<uint16_t> codes = {kZoomCode, kFocusAreaCode};
    codes.insert(std::begin(kModeAreaCodes), std::end(kModeAreaCodes));
    const std::vector<std::string> seen = writesIn(sim.dev, codes);
    const std::string hand = "1,1," + std::to_string(q.lSize);
    EXPECT_TRUE(inOrder(seen, {"D01B=1", "D395=" + text(q), "D01B=2"})) << joined(seen);
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), "D395=" + hand) != seen.end()) << joined(seen);
    EXPECT_EQ(seen.back(), "D01B=2") << "the camera left zoomed";
    EXPECT_EQ(simInt(kZoomCode), 2);
    EXPECT_EQ(simText(kFocusAreaCode), hand) << "the magnified part back at the hand";
    EXPECT_TRUE(sim.dev.liveView());
    offMain([&] { lvc->SetZoom(100, true, true, true); });
}

// In manual focus a focus click pushes AF once; a shoot click takes a picture that the service
// saves byte for byte as the simulator made it, and live view comes back.
TEST_F(LiveviewOverService, FocusAndShootClicksOverTheRoad) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.64.6"));
    std::vector<Bytes> made;
    sim.dev.setImageObserver([&](const camsim::Object&, const Bytes& b) {
        std::lock_guard<std::mutex> g(m_);
        made.push_back(b);
    });
    ASSERT_NO_FATAL_FAILURE(withFocusSetting());
    int64_t status = -1;
    offMain([&] { status = lvc->StartLiveView(0); });
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(sim.dev.setPropertyInt(kFocusModeCode, kSimManualFocus));
    ASSERT_TRUE(until([&] {
        DevicePropMap m;
        m["FocusMode"].SetEmpty();
        camera->GetDeviceProp(m, true);
        return m["FocusMode"].m_Status == 0 && m["FocusMode"].GetLong() == 1;
    })) << "the poll did not read manual focus";
    const _FOCUS_AREA p = clickAt(320, 240);
    sim.dev.clearRecording();
    bool focused = false;
    offMain([&] { focused = lvc->BeginClickOperation(1, p.lSize) && lvc->FocusByClick(p); });
    EXPECT_TRUE(focused);
    const std::vector<std::string> pushed = writesIn(sim.dev, {kCaptureFunctionCode});
    EXPECT_TRUE(inOrder(pushed, {"D208=1536", "capture"})) << joined(pushed);
    EXPECT_EQ(std::count(pushed.begin(), pushed.end(), "capture"), 1) << "the end sends nothing";
    EXPECT_TRUE(sim.dev.liveView());

    road->frames.clear();
    bool shot = false;
    offMain([&] { shot = lvc->BeginClickOperation(2, p.lSize) && lvc->ShootByClick(p); });
    EXPECT_TRUE(shot);
    ASSERT_TRUE(until([&] { return road->framesNamed("objectWasAdded") >= 1; })) << "no image announced";
    std::string file;
    for (const kvhost::Message& f : road->frames)
        if (f.name == "objectWasAdded")
            if (const kvhost::Value* name = f.data.find("file_name")) file = name->text;
    {
        std::lock_guard<std::mutex> g(m_);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(file.rfind(g_strSaveFolder + "/", 0), 0u) << file;
        EXPECT_EQ(fileBytes(file), made[0]);
    }
    EXPECT_TRUE(until([&] { return sim.dev.liveView(); })) << "live view back after the picture";
    EXPECT_EQ(camera->GetShootMode(), KVCAMERA_SHOOTMODE_NONE);
    sim.dev.setImageObserver(nullptr);
}

// Picking the second focus-bracketing end point on the live image: manual focus for the push,
// the simulator's focus position taken as the end point, the focus mode back.
TEST_F(LiveviewOverService, EndPointPickOverTheRoad) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.64.7"));
    ASSERT_NO_FATAL_FAILURE(withFocusSetting());
    int64_t status = -1;
    offMain([&] { status = lvc->StartLiveView(0); });
    ASSERT_EQ(status, 0);
    const int64_t focusMode = simInt(kFocusModeCode);
    ASSERT_NE(focusMode, kSimManualFocus);
    auto* series = new KVTCtrlSequentialShooting();
    series->SetShowCtrl(true);
    container->AddController(series, 0xFFFFFFFF, true);
    ASSERT_TRUE(polled(kFocusPosCode, "FocusPos"));
    series->SetFocusBKTOn(true, true);
    ASSERT_TRUE(series->IsFocusBKTOn()) << "no lens range";
    const int position = series->FocusSliderToPosition(3000);
    ASSERT_TRUE(sim.dev.setPropertyInt(kFocusPosCode, position));
    series->SetFocusBKTEndPoint2Selecting(true);
    const _FOCUS_AREA p = clickAt(400, 300);
    sim.dev.clearRecording();
    offMain([&] {
        lvc->BeginClickOperation(3, p.lSize);
        lvc->PickFocusBKTEndPointByClick({p.lX, p.lY, p.lSize});
    });
    EXPECT_FALSE(series->IsFocusBKTEndPointSelecting());
    // Slider and position convert with truncation both ways: within one position.
    EXPECT_NEAR(series->FocusSliderToPosition(series->GetFocusBKTEndPoint2()), position, 1)
        << "the simulator's focus position";
    const std::vector<int64_t> modes = simtraffic::writesOf(sim.dev, kFocusModeCode);
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.front(), kSimManualFocus);
    EXPECT_EQ(modes.back(), focusMode);
    EXPECT_EQ(simInt(kFocusModeCode), focusMode) << "the focus mode back";
    EXPECT_TRUE(inOrder(writesIn(sim.dev, {kCaptureFunctionCode}), {"D208=1536", "capture"}));
    EXPECT_TRUE(until([&] { return sim.dev.liveView(); }));
    container->RemoveController(series);
    series->Release();
}

// The custom white-balance area from camera priority: live view runs for it in computer
// priority, and its end stops live view and gives the camera its priority back.
TEST_F(LiveviewOverService, CustomWhiteBalanceAreaFromCameraPriority) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.64.8"));
    ASSERT_EQ(simInt(kPriorityCode), 1);
    ASSERT_FALSE(sim.dev.liveView());
    lvc->SetCustomWBAreaStarting(true);
    offMain([&] { lvc->StartCustomWBAreaSetting(); });
    EXPECT_TRUE(lvc->m_bCustomWBAreaSetting);
    EXPECT_TRUE(lvc->IsLiveViewStartedForCustomWB());
    EXPECT_FALSE(lvc->IsCustomWBAreaStarting());
    EXPECT_TRUE(sim.dev.liveView());
    EXPECT_EQ(simInt(kPriorityCode), 2);
    EXPECT_TRUE(until([&] { return viewSaw(KVT_EVENTTYPE_CWBAREA_SETTING_START); }));
    offMain([&] { lvc->EndCustomWBAreaSetting(true); });
    EXPECT_FALSE(lvc->m_bCustomWBAreaSetting);
    EXPECT_FALSE(sim.dev.liveView());
    EXPECT_EQ(simInt(kPriorityCode), 1) << "camera priority again";
    EXPECT_TRUE(until([&] { return viewSaw(KVT_EVENTTYPE_CWBAREA_SETTING_END); }));
}

// Live view suspended around a camera-wide write at the camera's zoom 2: the record keeps the
// zoom and the focus area at the hand position, and resuming brings both back. The camera
// controls' AE-mode change suspends it the same way.
TEST_F(LiveviewOverService, SuspensionAtACameraSideZoomOverTheRoad) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.64.9"));
    KVTCtrlCamera* controls = KVTCtrlCamera::GetInstance();
    controls->SetShowCtrl(true);
    container->AddController(controls, 0xFFFFFFFF, true);
    ASSERT_NO_FATAL_FAILURE(withFocusSetting());
    controls->NotifyEvent(101, 0);
    ASSERT_TRUE(until([&] { return controls->GetReleaseStatus(true) == 0; }));
    int64_t status = -1;
    offMain([&] {
        status = lvc->StartLiveView(0);
        lvc->SetZoom(250, true, true, true);
        lvc->SetHandToolPosition(2, -1, false, true);
    });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(simInt(kZoomCode), 2);
    const std::string area = simText(kFocusAreaCode);
    ASSERT_EQ(area.rfind("2,-1,", 0), 0u) << area;

    KVTLiveViewSuspend state;
    offMain([&] { lvc->SuspendLiveView(state); });
    EXPECT_FALSE(sim.dev.liveView());
    EXPECT_EQ(simInt(kZoomCode), 1);
    EXPECT_EQ(state.cameraZoom, 2);
    EXPECT_EQ(state.stopResult, 0);
    EXPECT_EQ(state.zoomResult, 0);
    EXPECT_EQ(std::to_string(state.focusX) + "," + std::to_string(state.focusY) + "," + std::to_string(state.focusSize),
              area);
    const int64_t ae = simInt(kExposureProgramCode) == 3 ? 4 : 3;
    offMain([&] { controls->SetAEMode(ae, false); });
    EXPECT_EQ(simInt(kExposureProgramCode), ae);
    offMain([&] { lvc->ResumeLiveView(state); });
    EXPECT_EQ(state.stopResult, 0) << "started again";
    EXPECT_TRUE(sim.dev.liveView());
    EXPECT_EQ(simInt(kZoomCode), 2);
    EXPECT_EQ(simText(kFocusAreaCode), area);

    // The camera controls' own suspension around their AE-mode write.
    sim.dev.clearRecording();
    const int64_t back = ae == 3 ? 4 : 3;
    offMain([&] { controls->SetModeAndAEMode(controls->GetMode(), back); });
    EXPECT_EQ(simInt(kExposureProgramCode), back);
    const std::vector<std::string> seen = writesIn(sim.dev, {kZoomCode, kFocusAreaCode});
    EXPECT_TRUE(inOrder(seen, {"D01B=1", "D395=" + area, "D01B=2"})) << joined(seen);
    EXPECT_TRUE(sim.dev.liveView());
    EXPECT_EQ(simInt(kZoomCode), 2);
    EXPECT_EQ(simText(kFocusAreaCode), area);
    container->RemoveController(controls);
    controls->RegisterCallBack(nullptr, nullptr);
    controls->Release();
    offMain([&] { lvc->SetZoom(100, true, true, true); });
}
