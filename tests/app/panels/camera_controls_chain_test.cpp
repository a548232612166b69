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
#include "panel_host.h"
#include "panels_fixture.h"
#include "service_on_road.h"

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

}  // namespace
