// The camera controls in the camera operation half over the whole road, nothing faked: the real
// tether service owns the camera object, headless in this process, saving into the scratch
// folder, over the session bundle, the dispatcher, the model bundle and the PTP/IP library to
// the simulated ZRM9A on a loopback address of its own. The half hears the camera object
// through the host's relay, as the main window relays.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "camsim_session.h"
#include "kvpanels/CameraControlsView.h"
#include "kvplatform/dispatch.h"
#include "kvui/application.h"
#include "panel_host.h"
#include "panels_fixture.h"
#include "service_on_road.h"
#include "sim_traffic.h"

using namespace std::chrono_literals;
using kvui::Rect;
using kvui::Size;
using namespace panelstest;

namespace {

using Pictures = CameraControlsView::ReleasePictures;

constexpr double kHeight = 760;
constexpr uint16_t kShutterSpeed = 0x500D, kAELock = 0xD114, kSensitivityDial = 0xD035;
constexpr int64_t kBulb = 65520, kSixtieth = 15625;

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ControlsOverTheRoad : public ::testing::Test {
protected:
    // Each case on a loopback address of its own. The half opens while the service looks for
    // the camera, or once the camera is connected and its connection's events have passed.
    void start(const char* address, bool openWhenConnected = false) {
        ASSERT_EQ(sim.start(address), "");
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        sim.dev.setImageObserver([this](const camsim::Object&, const std::vector<uint8_t>& b) {
            std::lock_guard<std::mutex> g(m_);
            made_.emplace_back(b.begin(), b.end());
        });
        road = std::make_unique<ServiceOnRoad>();
        ASSERT_EQ(road->start(address), "");
        if (!openWhenConnected) host = PanelHost::opened({kWidth + 20, kHeight}, road->camera());
        ASSERT_TRUE(until([&] { return road->framesNamed("deviceAdded") > 0; })) << "the camera was not announced";
        if (openWhenConnected) {
            ASSERT_TRUE(until([&] { return road->camera()->IsConnected(); }));
            pumpFor(500ms);
            host = PanelHost::opened({kWidth + 20, kHeight}, road->camera());
        }
    }
    void TearDown() override {
        host.reset();
        if (HasFailure() && road) {
            std::ifstream log(sim.scratch.file("kv_tether_plugin.log"));
            std::cerr << "service log:\n" << log.rdbuf();
        }
        road.reset();
        SetModulePath("");
    }

    bool until(const std::function<bool()>& check, std::chrono::seconds bound = 60s) {
        return road->pumpUntil(check, bound);
    }
    void pumpFor(std::chrono::milliseconds d) { road->pumpFor(d); }
    // A person presses a button once it is enabled: after a focus move the panel refreshes
    // its controls from the camera's answer, and a click on a disabled button does nothing.
    void press(kvui::Button* button) {
        ASSERT_TRUE(until([&] { return button->isEnabled(); })) << "the button stayed disabled";
        button->performClick();
    }
    void control(const std::string& request) {
        const std::string reply = sim.control->handle(request);
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << request << ": " << reply;
    }
    void setInt(uint16_t code, int64_t value) {
        char request[96];
        std::snprintf(request, sizeof request, R"({"op": "set", "code": "0x%04X", "value": %lld})", code,
                      static_cast<long long>(value));
        control(request);
    }
    int64_t simInt(uint16_t code) {
        auto p = sim.dev.property(code);
        return p ? p->curInt : INT64_MIN;
    }
    // Every dial at its command position: in camera priority the computer may set them all.
    void dialsAtCommand() {
        for (uint16_t code : {0xD033, 0xD034, 0xD035, 0xD036}) ASSERT_NO_FATAL_FAILURE(setInt(code, 1));
    }
    size_t madeCount() {
        std::lock_guard<std::mutex> g(m_);
        return made_.size();
    }
    // Every image the simulator made so far is announced once and saved with its bytes.
    void expectSaved(size_t images) {
        ASSERT_TRUE(until([&] { return road->framesNamed("objectWasAdded") >= images; }))
            << road->framesNamed("objectWasAdded") << " announced";
        pumpFor(300ms);  // nothing more comes
        std::vector<std::string> files;
        for (const kvhost::Message& f : road->frames)
            if (f.name == "objectWasAdded") {
                const kvhost::Value* name = f.data.find("file_name");
                files.push_back(name ? name->text : "");
            }
        std::lock_guard<std::mutex> g(m_);
        ASSERT_EQ(made_.size(), images);
        ASSERT_EQ(files.size(), images);
        for (size_t i = 0; i < images; ++i) {
            SCOPED_TRACE(files[i]);
            EXPECT_EQ(files[i].rfind(sim.scratch.path() + "/", 0), 0u);
            EXPECT_FALSE(made_[i].empty());
            EXPECT_EQ(fileBytes(files[i]), made_[i]);
        }
    }

    CameraControlsView& cc() { return *host->half().cameraControlsView(); }
    bool idle() { return cc().btnRelease()->isEnabled() && cc().releasePictures() == Pictures::Plain; }
    // The controls the photographer sets the camera with, each by its name.
    std::vector<std::pair<const char*, kvui::Control*>> controls() {
        return {{"AE mode", cc().popBtnAEMode()},    {"shutter speed", cc().popBtnShutterSpeed()},
                {"aperture", cc().popBtnAperture()}, {"sensitivity", cc().popBtnISO()},
                {"exposure", cc().exposureSlider()}, {"white balance", cc().popBtnWhitebalance()},
                {"focus mode", cc().popBtnFocusMode()}, {"AF", cc().btnAF()},
                {"AE-L", cc().btnAEL()},             {"AF-L", cc().btnAFL()},
                {"release", cc().btnRelease()}};
    }
    // The colour of the window's picture at one point inside the view's lower-left corner.
    QColor cornerColour(const QImage& img, const kvui::View* v) {
        const Rect r = v->convertRectToView(v->bounds(), nullptr);
        const int height = host->window().hostWidget()->height();
        return img.pixelColor(int(r.minX()) + 1, height - 1 - (int(r.minY()) + 1));
    }

    static constexpr double kWidth = 1100;
    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    std::unique_ptr<PanelHost> host;
    std::mutex m_;
    std::vector<std::string> made_;
};

// After the connection alone the base and its sub-panels stand where the layout puts them, in
// their greys, and the controls enable; a press shows the starting pictures, then idle ones,
// and gives one image saved with the simulator's bytes.
TEST_F(ControlsOverTheRoad, TheConnectionShowsTheControlsAndAPressSavesOneImage) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.1"));
    ASSERT_TRUE(until([&] { return !cc().cameraControlBaseView()->isHidden() && idle(); }))
        << "the controls did not show after the connection";
    EXPECT_EQ(cc().cameraControlBaseView()->frame(), Rect((kWidth - 20 - 749) / 2.0, 15, 749, 65));
    EXPECT_EQ(cc().shutterSpeedView()->frame().origin, (kvui::Point{2, 2}));
    EXPECT_EQ(cc().whiteBalanceView()->frame().origin, (kvui::Point{256, 2}));
    EXPECT_EQ(cc().buttonAFView()->frame().origin, (kvui::Point{395, 2}));
    EXPECT_EQ(cc().lockAndShootView()->frame().origin, (kvui::Point{599, 2}));
    pumpFor(200ms);
    host->window().displayIfNeeded();
    const QImage img = host->window().hostWidget()->grab().toImage();
    const struct {
        const char* what;
        const kvui::View* view;
        int grey;
    } greys[] = {
        {"base", cc().cameraControlBaseView(), CameraControlsView::kBaseGrey},
        {"shutter speed", cc().shutterSpeedView(), CameraControlsView::kShutterSpeedGrey},
        {"white balance", cc().whiteBalanceView(), CameraControlsView::kWhiteBalanceGrey},
        {"AF", cc().buttonAFView(), CameraControlsView::kButtonAFGrey},
        {"lock and shoot", cc().lockAndShootView(), CameraControlsView::kLockAndShootGrey},
    };
    for (const auto& g : greys) {
        SCOPED_TRACE(g.what);
        const QColor got = cornerColour(img, g.view);
        EXPECT_EQ((std::vector<int>{got.red(), got.green(), got.blue()}), (std::vector<int>{g.grey, g.grey, g.grey}));
    }
    for (const auto& [what, view] : {std::pair<const char*, kvui::Control*>{"AF", cc().btnAF()},
                                     {"AE-L", cc().btnAEL()}, {"AF-L", cc().btnAFL()},
                                     {"white balance", cc().popBtnWhitebalance()}})
        EXPECT_TRUE(view->isEnabled()) << what;

    cc().onShoot(cc().btnRelease());
    EXPECT_EQ(cc().releasePictures(), Pictures::PlainStarting);
    EXPECT_FALSE(cc().btnRelease()->isEnabled());
    ASSERT_TRUE(until([&] { return idle() && madeCount() == 1; })) << "the release never settled";
    ASSERT_NO_FATAL_FAILURE(expectSaved(1));
}

// A window opened on a camera that is already connected shows its controls enabled, and a
// press saves an image.
TEST_F(ControlsOverTheRoad, AHalfOpenedOnAConnectedCameraShowsItsControls) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.6", true));
    ASSERT_TRUE(until([&] { return !cc().cameraControlBaseView()->isHidden() && idle() && cc().btnAEL()->isEnabled(); }))
        << "the controls did not show";
    cc().onShoot(cc().btnRelease());
    ASSERT_TRUE(until([&] { return idle() && madeCount() == 1; })) << "the release never settled";
    ASSERT_NO_FATAL_FAILURE(expectSaved(1));
}

// Bulb set at the camera shows the bulb pictures; the first press opens the exposure, the
// second ends it, and the pair gives one image.
TEST_F(ControlsOverTheRoad, BulbShowsItsPicturesAndTwoPressesGiveOneImage) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.2"));
    ASSERT_TRUE(until([&] { return idle(); })) << "the controls never enabled";
    ASSERT_NO_FATAL_FAILURE(setInt(kShutterSpeed, kBulb));
    ASSERT_TRUE(until([&] { return cc().releasePictures() == Pictures::Bulb && cc().btnRelease()->isEnabled(); }))
        << "the bulb pictures never showed";
    cc().onShoot(cc().btnRelease());
    ASSERT_TRUE(until([&] {
        return cc().releasePictures() == Pictures::BulbRunning && cc().btnRelease()->isEnabled();
    })) << "the exposure never showed as running";
    pumpFor(300ms);
    EXPECT_EQ(madeCount(), 0u);
    cc().onShoot(cc().btnRelease());
    ASSERT_TRUE(until([&] {
        return madeCount() == 1 && cc().releasePictures() == Pictures::Bulb && cc().btnRelease()->isEnabled();
    })) << "the exposure never ended";
    ASSERT_NO_FATAL_FAILURE(expectSaved(1));
    ASSERT_NO_FATAL_FAILURE(setInt(kShutterSpeed, kSixtieth));
    EXPECT_TRUE(until([&] { return idle(); })) << "bulb never ended";
}

// AE-L locks the camera's AE and the button follows after the refresh; pressed again it
// unlocks.
TEST_F(ControlsOverTheRoad, AELockSetsTheCamerasLockAndTheButtonFollows) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.3"));
    ASSERT_TRUE(until([&] { return idle() && cc().btnAEL()->isEnabled(); })) << "the controls never enabled";
    EXPECT_EQ(simInt(kAELock), 0);
    EXPECT_EQ(cc().btnAEL()->state(), 0);
    // A lock press reads these from the last poll first and does nothing while one of them
    // cannot be read yet (right after the connection, on a loaded machine). Before its first
    // read a value shows as read, so the camera is asked here, then the poll must agree.
    ASSERT_TRUE(until([&] {
        for (bool fromCamera : {true, false}) {
            DevicePropMap map;
            map["InterlockAEAFArea"].SetEmpty();
            map["ReleaseStatus"].SetEmpty();
            road->camera()->GetDeviceProp(map, !fromCamera);
            if (!DevicePropMap::IsAllValid(map)) return false;
        }
        return true;
    })) << "the lock's state never read";
    for (int want : {1, 0}) {
        SCOPED_TRACE(want);
        cc().didPushBtnAELButton(cc().btnAEL());
        EXPECT_TRUE(until([&] { return simInt(kAELock) == want; })) << "the camera's AE lock stayed";
        EXPECT_TRUE(until([&] { return cc().btnAEL()->state() == want && cc().btnAEL()->isEnabled(); }))
            << "the button did not follow";
    }
}

// In camera priority the sensitivity pop-up follows its dial's status at the camera.
TEST_F(ControlsOverTheRoad, ADialStatusEnablesItsPopUpInCameraPriority) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.4"));
    ASSERT_TRUE(until([&] { return idle(); })) << "the controls never enabled";
    ASSERT_EQ(road->camera()->GetAppCameraPriorityMode(1), 1) << "the simulator is not in camera priority";
    for (int64_t status : {1, 0, 1}) {
        SCOPED_TRACE(status);
        ASSERT_NO_FATAL_FAILURE(setInt(kSensitivityDial, status));
        EXPECT_TRUE(until([&] { return cc().popBtnISO()->isEnabled() == (status != 0); }));
    }
}

// Movie mode at the camera disables every control and its end enables them again; a drop
// hides the base.
TEST_F(ControlsOverTheRoad, MovieModeDisablesEveryControlAndADropHidesTheBase) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.5"));
    ASSERT_TRUE(until([&] { return idle(); })) << "the controls never enabled";
    ASSERT_NO_FATAL_FAILURE(control(R"({"op": "movieMode", "on": true})"));
    EXPECT_TRUE(until([&] {
        for (const auto& c : controls())
            if (c.second->isEnabled()) return false;
        return true;
    }));
    for (const auto& [what, view] : controls()) EXPECT_FALSE(view->isEnabled()) << what;
    ASSERT_NO_FATAL_FAILURE(control(R"({"op": "movieMode", "on": false})"));
    EXPECT_TRUE(until([&] { return idle(); })) << "the controls stayed off after movie mode";

    ASSERT_NO_FATAL_FAILURE(control(R"({"op": "closeRequest"})"));
    EXPECT_TRUE(until([&] { return cc().cameraControlBaseView()->isHidden(); })) << "the base stayed after the drop";
    EXPECT_FALSE(cc().btnRelease()->isEnabled());
}

std::string tagsOf(const kvui::PopUpButton* p) {
    std::string s;
    for (const kvui::MenuItem* i : p->menu()->itemArray()) s += (s.empty() ? "" : ",") + std::to_string(i->tag());
    return s;
}

// The shutter-speed, aperture and sensitivity menus list the simulator's values; a choice
// reaches the simulator and shows after the next poll, as a change made at the camera. The
// camera lists bulb last by its own code; the menu offers it as "Bulb" (-1), and choosing it
// writes the camera's bulb code.
TEST_F(ControlsOverTheRoad, TheValueMenusListTheSimulatorsValuesAndAChoiceReachesIt) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.7"));
    ASSERT_NO_FATAL_FAILURE(dialsAtCommand());
    ASSERT_TRUE(until([&] { return idle() && cc().popBtnShutterSpeed()->isEnabled(); })) << "the controls never enabled";
    struct Row {
        const char* what;
        kvui::PopUpButton* popup;
        uint16_t code;
        std::string values;
        int64_t choose, atCamera;
    } rows[] = {
        {"shutter speed", cc().popBtnShutterSpeed(), kShutterSpeed,
         "3906,7812,15625,31250,62500,125000,250000,500000,1000000,-1", 62500, 250000},
        {"aperture", cc().popBtnAperture(), 0x5007, "280,400,560,800,1100,1600,2200", 800, 1100},
        {"sensitivity", cc().popBtnISO(), 0x500F, "12800,6400,3200,1600,800,400,200,100", 400, 1600},
    };
    const std::vector<long> speeds = cc().cameraController()->GetShutterSpeedValues();
    ASSERT_FALSE(speeds.empty());
    EXPECT_EQ(speeds.back(), kShutterSpeedBulb) << "the camera's list ends with bulb";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        kvui::PopUpButton* p = r.popup;
        cc().menuWillOpen(p->menu());
        ASSERT_TRUE(until([&] { return tagsOf(p) == r.values; })) << tagsOf(p);
        ASSERT_TRUE(p->selectItemWithTag(r.choose));
        const std::string title = p->selectedItem()->title();
        p->sendAction();
        EXPECT_TRUE(until([&] { return simInt(r.code) == r.choose; })) << "the choice never reached the camera";
        EXPECT_TRUE(until([&] { return CameraControlsView::faceTitle(p) == title; })) << CameraControlsView::faceTitle(p);
        ASSERT_NO_FATAL_FAILURE(setInt(r.code, r.atCamera));
        EXPECT_TRUE(until([&] { return p->selectedItem() && p->selectedItem()->tag() == r.atCamera; }))
            << "the camera's change never showed: " << CameraControlsView::faceTitle(p);
    }

    // Bulb, the menu's last item, writes the camera's bulb code and shows as the bulb text.
    kvui::PopUpButton* p = cc().popBtnShutterSpeed();
    cc().menuWillOpen(p->menu());
    ASSERT_TRUE(until([&] { return !p->menu()->itemArray().empty() && p->menu()->itemArray().back()->tag() == -1; }))
        << tagsOf(p);
    const std::string bulb = p->menu()->itemArray().back()->title();
    EXPECT_EQ(bulb, "Bulb");
    sim.dev.clearRecording();
    ASSERT_TRUE(p->selectItemWithTag(kShutterSpeedBulb));
    p->sendAction();
    EXPECT_TRUE(until([&] { return simInt(kShutterSpeed) == kBulb; })) << simInt(kShutterSpeed);
    cc().waitForWork();
    EXPECT_EQ(simtraffic::writesOf(sim.dev, kShutterSpeed), std::vector<int64_t>{kBulb});
    EXPECT_TRUE(until([&] { return cc().releasePictures() == Pictures::Bulb && CameraControlsView::faceTitle(p) == bulb; }))
        << CameraControlsView::faceTitle(p);
}

// The slider's range is the simulator's biases; a position writes the bias at its index.
TEST_F(ControlsOverTheRoad, TheSliderWritesTheBiasAtItsIndex) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.8"));
    ASSERT_NO_FATAL_FAILURE(dialsAtCommand());
    kvui::Slider* s = cc().exposureSlider();
    ASSERT_TRUE(until([&] { return idle() && s->isEnabled() && s->maxValue() == 18; }))
        << "range " << s->minValue() << ".." << s->maxValue();
    EXPECT_EQ(s->numberOfTickMarks(), 19);
    EXPECT_EQ(s->intValue(), 9) << "0 EV";
    for (const std::pair<int, int64_t> r : {std::pair<int, int64_t>{12, 100}, {3, -200}}) {
        const int index = r.first;
        const int64_t bias = r.second;
        SCOPED_TRACE(index);
        s->setDoubleValue(index);
        s->sendAction();
        EXPECT_TRUE(until([&] { return simInt(0x5010) == bias; })) << simInt(0x5010);
        EXPECT_TRUE(until([&] { return s->intValue() == index; }));
    }
}

// Focus over the road: the medium steps move the simulator's focus position by the model's
// distance, up for the left button and down for the right; a stored preset brings it back; AF
// sends the one-push AF; in AF-C the open menu lacks AF-C, the closed one shows it.
TEST_F(ControlsOverTheRoad, FocusStepsPresetsAFAndAFC) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.9"));
    ASSERT_TRUE(until([&] { return idle() && cc().btnMFMove(1)->isEnabled(); })) << "the controls never enabled";
    ASSERT_TRUE(sim.dev.setPropertyInt(0x500A, 1, true));  // manual focus
    ASSERT_TRUE(until([&] { return !cc().btnFS(1)->isHidden(); })) << "the presets never showed";
    int64_t err = 0;
    std::unique_ptr<DeviceCapInfo> desc(road->camera()->CreateDevicePropDesc("FocusPos", &err, 0));
    ASSERT_TRUE(desc);
    int64_t step = 0;
    ASSERT_TRUE(KVTCtrlCamera::FocusMoveDistance(2, desc->m_Range, &step));
    ASSERT_GT(step, 0);
    const int64_t start = simInt(0xD171);
    cc().btnMFMove(1)->performClick();
    EXPECT_TRUE(until([&] { return simInt(0xD171) == start + step; })) << start << " + " << step << ": " << simInt(0xD171);
    cc().waitForWork();
    ASSERT_NO_FATAL_FAILURE(press(cc().btnMFMove(4)));
    EXPECT_TRUE(until([&] { return simInt(0xD171) == start; })) << simInt(0xD171);
    cc().waitForWork();

    // Preset 1 at the start, a step away, back by the preset.
    // The store takes the position the poll last read; in manual focus the poll reads it
    // every second, which a slow build may not have reached since the move.
    ASSERT_TRUE(until([&] {
        DevicePropMap m;
        m["FocusPos"].SetEmpty();
        road->camera()->GetDeviceProp(m, true);
        return m["FocusPos"].m_Status == 0 && m["FocusPos"].GetLong() == start;
    })) << "the poll never read the focus position";
    cc().didPushPopUpBtnFS(cc().popBtnFS(1));
    ASSERT_NE(cc().presetMenu(), nullptr);
    cc().presetMenu()->itemAtIndex(0)->performAction();
    ASSERT_TRUE(until([&] { return cc().btnFS(1)->isEnabled(); })) << "the preset was not stored";
    cc().presetMenu()->cancelTracking();
    ASSERT_NO_FATAL_FAILURE(press(cc().btnMFMove(1)));
    ASSERT_TRUE(until([&] { return simInt(0xD171) == start + step; }));
    cc().waitForWork();
    ASSERT_NO_FATAL_FAILURE(press(cc().btnFS(1)));
    EXPECT_TRUE(until([&] { return simInt(0xD171) == start; })) << simInt(0xD171);
    cc().waitForWork();

    // AF: the one-push AF.
    ASSERT_TRUE(sim.dev.setPropertyInt(0x500A, 32769, true));  // AF-S
    ASSERT_TRUE(until([&] { return cc().btnFS(1)->isHidden(); }));
    sim.dev.clearRecording();
    cc().btnAF()->performClick();
    cc().waitForWork();
    const std::vector<int64_t> functions = simtraffic::writesOf(sim.dev, simtraffic::kCaptureFunction);
    EXPECT_NE(std::find(functions.begin(), functions.end(), 0x600), functions.end()) << "no one-push AF";

    // AF-C.
    ASSERT_TRUE(sim.dev.setPropertyInt(0x500A, 32770, true));
    kvui::PopUpButton* focus = cc().popBtnFocusMode();
    ASSERT_TRUE(until([&] { return focus->selectedItem() && focus->selectedItem()->tag() == 32770; }))
        << CameraControlsView::faceTitle(focus);
    const std::string afc = CameraControlsView::faceTitle(focus);
    cc().menuWillOpen(focus->menu());
    EXPECT_TRUE(until([&] { return tagsOf(focus) == "32769,1" && !focus->selectedItem(); })) << tagsOf(focus);
    cc().menuDidClose(focus->menu());
    EXPECT_TRUE(until([&] { return tagsOf(focus) == "32769,32770,1"; })) << tagsOf(focus);
    EXPECT_EQ(CameraControlsView::faceTitle(focus), afc);
}

// With the model reading the camera's own lists, a descriptor read the camera refuses as busy
// keeps the menu it had.
TEST_F(ControlsOverTheRoad, ABusyCameraKeepsTheOpenMenu) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.10"));
    ASSERT_NO_FATAL_FAILURE(dialsAtCommand());
    kvui::PopUpButton* p = cc().popBtnISO();
    ASSERT_TRUE(until([&] { return idle() && p->isEnabled(); }));
    std::shared_ptr<CKVCameraDependent> model = road->camera()->GetCameraDependent();
    ASSERT_TRUE(model);
    model->m_Lock.EnterCriticalSection();
    model->m_Capability |= MODELCAP_CAMERA_CAP_LIST;
    model->m_Lock.LeaveCriticalSection();
    cc().menuWillOpen(p->menu());
    ASSERT_TRUE(until([&] { return p->numberOfItems() == 8; })) << tagsOf(p);
    p->menu()->removeItemAtIndex(7);
    const std::string kept = tagsOf(p);
    ASSERT_NO_FATAL_FAILURE(
        control(R"({"op": "fault", "kind": "refuse", "opcode": "0x1014", "response": "0x2019", "count": 1})"));
    cc().menuWillOpen(p->menu());
    pumpFor(1500ms);
    cc().waitForWork();
    pumpFor(200ms);
    EXPECT_EQ(tagsOf(p), kept) << "the busy camera's answer rebuilt the menu";
}

// In computer priority the exposure-mode menu lists the camera's custom modes beside the
// standard mode's P, S, A and M; a choice there reaches the camera.
TEST_F(ControlsOverTheRoad, InComputerPriorityTheExposureModeMenuListsTheModes) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.11"));
    ASSERT_TRUE(until([&] { return idle(); })) << "the controls never enabled";
    ASSERT_EQ(road->camera()->SetAppCameraPriorityMode(2, 5000, 0), 0);
    ASSERT_EQ(road->camera()->GetAppCameraPriorityMode(0), 2);
    kvui::PopUpButton* p = cc().popBtnAEMode();
    const auto packed = [](long mode, long ae) { return KVTCtrlCamera::PackModeAndAEMode(mode, ae); };
    const auto listed = [&] {
        std::string s;
        for (const kvui::MenuItem* i : p->menu()->itemArray())
            s += (s.empty() ? "" : ",") + std::to_string(KVTCtrlCamera::UnpackMode(i->tag())) + "/" +
                 std::to_string(KVTCtrlCamera::UnpackAEMode(i->tag()));
        return s;
    };
    ASSERT_TRUE(until([&] {
        cc().menuWillOpen(p->menu());
        pumpFor(100ms);
        return p->menu()->itemWithTag(packed(1, 6)) && p->menu()->itemWithTag(packed(2, 0));
    })) << listed() << " priority " << road->camera()->GetAppCameraPriorityMode(0) << " modes "
        << cc().cameraController()->GetModeNames().size() << " ae " << cc().cameraController()->GetAEModeNames().size()
        << " mode " << cc().cameraController()->GetMode() << " hasMode " << road->camera()->IsSupportMode();
    for (long ae : {6, 4, 3, 1}) EXPECT_NE(p->menu()->itemWithTag(packed(1, ae)), nullptr) << ae << ": " << listed();
    // The menu lists the camera's fixed modes at once; a pick is written only once the refresh
    // after the switch has read the allowed modes (before it, the pick only asks for a refresh),
    // and once the camera object holds the camera's release status again (until the next poll
    // after the switch it may hold none, and a pick then finds no lock state and writes nothing).
    ASSERT_TRUE(until([&] {
        const std::vector<long> allowed = cc().cameraController()->GetAEModeValues();
        return std::find(allowed.begin(), allowed.end(), 4L) != allowed.end() &&
               road->camera()->GetReleaseStatus() != -1;
    })) << "the allowed AE modes never came, or the release status: " << road->camera()->GetReleaseStatus();
    kvui::MenuItem* s = p->menu()->itemWithTag(packed(1, 4));
    ASSERT_NE(s, nullptr);
    s->performAction();
    EXPECT_TRUE(until([&] { return simInt(0x500E) == 4; })) << "the AE mode never reached the camera";
    EXPECT_TRUE(until([&] { return p->selectedItem() && p->selectedItem()->tag() == packed(1, 4); })) << listed();
}

// In computer priority the white-balance menu lists the simulator's modes with its temperatures;
// resting on one previews it once, a close writes the mode that stood before back after it, and
// a temperature chosen stays and shows on the pop-up after the next poll.
TEST_F(ControlsOverTheRoad, TheWhiteBalanceMenuPreviewsRestoresAndChooses) {
    constexpr uint16_t kWBMode = 0x5005, kWBColorTemp = 0xD017;
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.12"));
    ASSERT_TRUE(until([&] { return idle(); })) << "the controls never enabled";
    ASSERT_EQ(road->camera()->SetAppCameraPriorityMode(2, 5000, 0), 0);
    ASSERT_NO_FATAL_FAILURE(setInt(kWBMode, 4));
    ASSERT_TRUE(until([&] { return cc().cameraController()->GetWBMode() == 4; }));
    kvui::PopUpButton* p = cc().popBtnWhitebalance();
    // The menu restores what the pop-up shows: wait until the refresh has shown the new mode.
    ASSERT_TRUE(until([&] { return p->selectedItem() && p->selectedItem()->tag() == 4; })) << "the pop-up never showed mode 4";
    const auto openMenu = [&] {
        return until([&] {
            cc().menuWillOpen(p->menu());
            cc().waitForWork();
            pumpFor(100ms);
            WBColorTempListView* list = cc().wbColorTempListView();
            return list && list->entries().size() > 10 && p->menu()->itemWithTag(4) && p->menu()->itemWithTag(2);
        });
    };
    const auto closeMenu = [&] {
        if (kvui::Menu* sub = cc().wbColorTempMenu()) cc().menuDidClose(sub);
        cc().menuDidClose(p->menu());
        cc().waitForWork();
    };
    const auto rowOf = [&](long temp) {
        const auto& e = cc().wbColorTempListView()->entries();
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i]->value() == temp) return int(i);
        return -1;
    };
    ASSERT_TRUE(openMenu()) << p->numberOfItems() << " items";
    for (long mode : {2, 4, 6, 0x8007}) EXPECT_NE(p->menu()->itemWithTag(mode), nullptr) << mode;
    ASSERT_GE(rowOf(6000), 0);
    sim.dev.clearRecording();
    cc().wbColorTempListView()->tableView()->selectRowIndexesByExtendingSelection({rowOf(6000)}, false);
    ASSERT_TRUE(until([&] { return simtraffic::writesOf(sim.dev, kWBColorTemp).size() == 1; }));
    pumpFor(700ms);  // no second preview comes
    // The road writes a temperature together with its mode: the preview's mode write and the
    // temperature's own, both colour temperature, and the temperature once.
    const std::vector<int64_t> previewModes = simtraffic::writesOf(sim.dev, kWBMode);
    EXPECT_FALSE(previewModes.empty());
    for (int64_t m : previewModes) EXPECT_EQ(m, 0x8007);
    EXPECT_EQ(simtraffic::writesOf(sim.dev, kWBColorTemp), std::vector<int64_t>{6000});
    closeMenu();
    ASSERT_TRUE(until([&] { return simtraffic::writesOf(sim.dev, kWBMode).size() == previewModes.size() + 1; }));
    EXPECT_EQ(simtraffic::writesOf(sim.dev, kWBMode).back(), 4) << "the mode before, written back last";
    EXPECT_EQ(simtraffic::writesOf(sim.dev, kWBColorTemp), std::vector<int64_t>{6000});
    EXPECT_EQ(simInt(kWBMode), 4);
    // A temperature chosen stays, and the pop-up shows it after the next poll.
    ASSERT_TRUE(openMenu());
    WBColorTempListView* list = cc().wbColorTempListView();
    ASSERT_GE(rowOf(6500), 0);
    const std::string title = list->entries()[size_t(rowOf(6500))]->title();
    list->tableView()->selectRowIndexesByExtendingSelection({rowOf(6500)}, false);
    list->doClick(list->tableView());
    closeMenu();
    ASSERT_TRUE(until([&] { return simInt(kWBMode) == 0x8007 && simInt(kWBColorTemp) == 6500; }));
    pumpFor(300ms);
    EXPECT_EQ(simInt(kWBColorTemp), 6500) << "nothing restored after the choice";
    EXPECT_TRUE(until([&] { return CameraControlsView::faceTitle(p) == title; }))
        << CameraControlsView::faceTitle(p) << " for " << title;
}

// A shift set at the camera reads on the shift button after the next poll; the button opens
// the shift window on it.
TEST_F(ControlsOverTheRoad, TheShiftButtonShowsTheCamerasShiftAndOpensItsWindow) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.69.13"));
    ASSERT_TRUE(until([&] { return idle(); })) << "the controls never enabled";
    ASSERT_NO_FATAL_FAILURE(setInt(0xD00B, 3));
    ASSERT_NO_FATAL_FAILURE(setInt(0xD00C, -2));
    ASSERT_TRUE(until([&] { return cc().btnWhiteBalanceTune()->title() == "R:3 B:-2"; }))
        << cc().btnWhiteBalanceTune()->title();
    std::string shown;
    int level = 0;
    bool done = false;
    kvp::mainQueue().async([&] {
        if (done) return;
        if (WhiteBalanceShiftWindowController* w = cc().wbShiftWindow()) {
            shown = w->lblShiftRValue()->stringValue() + " " + w->lblShiftBValue()->stringValue();
            level = w->window()->level();
        }
        cc().closeWBShiftWindow();
    });
    cc().btnWhiteBalanceTune()->performClick();
    done = true;
    pumpFor(50ms);
    EXPECT_EQ(shown, "3 -2");
    EXPECT_EQ(level, 25);
    EXPECT_EQ(cc().wbShiftWindow(), nullptr);
}

}  // namespace
