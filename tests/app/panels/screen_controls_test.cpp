// The screen controls over the fake session bundle, the title bar beside them: the fixed
// zooms of the shortcut functions, the live-view hand-over to the title bar and the waits it
// must not leave behind, the zoom steps and the slider, the enabling rules, the own layout,
// and the busy flag after every function.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <thread>

#include "bars_fixture.h"
#include "kvcamera/KVCameraLock.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"

using namespace barstest;

namespace {

class ScreenControls : public Bars {
protected:
    // The live-view controller's calls of one name since the last take, joined.
    std::string lvCalls(const std::string& name) {
        std::string s;
        for (const std::string& c : lv.take())
            if (c.rfind(name + "(", 0) == 0) s += (s.empty() ? "" : ";") + c;
        return s;
    }
    std::vector<kvui::Control*> everyControl() {
        ScreenControlsView& s = screen();
        return {s.btnChangeLiveview(), s.btnChangePreview(), s.zoomSlider(), s.btnZoomMinus(), s.btnZoomPlus(),
                s.btnZoomX1(), s.btnRotate(), s.btnZoomIn(), s.btnZoomOut(), s.btnHandTool()};
    }
    bool liveSelected() { return screen().btnChangeLiveview()->state() == 1 && screen().btnChangePreview()->state() == 0; }
    // The user's press of live (or preview) as the shortcut dispatch makes it.
    void pressLive() {
        ASSERT_TRUE(shortcut(screen(), 29));
        settle();
    }
};

}  // namespace

// Functions 13 to 21 give the fixed zooms of the model and its crop mode.
TEST_F(ScreenControls, FixedZoomsOverFourColumns) {
    struct Row {
        const kvmodel::ModelClass* model;
        const char* product;
        int64_t crop;
        int32_t zooms[9];
    } rows[] = {
        {&kPlain, "ZRM9A", 0, {100, 160, 250, 400, 600, 800, 1000, 1600, 2400}},
        {&kCrop, "ZRM9A", 1, {100, 130, 200, 330, 490, 660, 820, 1310, 1970}},
        {&kPlain, "ZRM5A II", 0, {100, 160, 250, 400, 600, 830, 1000, 1700, 2400}},
        {&kCrop, "ZRM5A II", 1, {100, 130, 200, 330, 490, 680, 820, 1400, 1970}},
        {&kCrop, "ZRM9A", 0, {100, 160, 250, 400, 600, 800, 1000, 1600, 2400}},  // crop mode off
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.product << " crop " << r.crop);
        ASSERT_NO_FATAL_FAILURE(openOn(*r.model, r.product));
        fake->SetPropValues(0x2268, {r.crop, r.crop});
        // A snapshot counts only with an aperture text in it.
        _CAMERA_CONDITION base{};
        std::snprintf(base.apertureText, sizeof base.apertureText, "5.6");
        fake->SetBaseCondition(base);
        poll({"CropMode"});
        ASSERT_EQ(camera->IsCropModeOn(), r.crop == 1);
        for (int32_t f = 13; f <= 21; ++f) {
            SCOPED_TRACE(f);
            lv.take();
            EXPECT_TRUE(shortcut(screen(), f));
            settle();
            EXPECT_FALSE(busy());
            EXPECT_EQ(lvCalls("SetZoom"), "SetZoom(" + std::to_string(r.zooms[f - 13]) + ",1,1,1)");
        }
    }
}

// Live under camera priority: 8206 goes to the title bar, which switches; its 8207 starts
// live view. A later 8207 with nothing waiting does nothing.
TEST_F(ScreenControls, LiveUnderCameraPriorityIsHandedOver) {
    ASSERT_NO_FATAL_FAILURE(openOn(kPlain));
    events.take();
    lv.take();
    ASSERT_NO_FATAL_FAILURE(pressLive());
    const std::string codes = events.take();
    const size_t request = codes.find("8206"), done = codes.find("8207");
    ASSERT_NE(request, std::string::npos) << codes;
    ASSERT_NE(done, std::string::npos) << codes;
    EXPECT_LT(request, done);
    EXPECT_EQ(count(codes, 8207), 1);
    EXPECT_EQ(lvCalls("StartLiveView"), "StartLiveView(0)");
    EXPECT_FALSE(busy());
    EXPECT_FALSE(screen().isWaitForPriorityChanged.load());
    EXPECT_TRUE(liveSelected());

    camera->NotifyEvent(8207);
    settle();
    EXPECT_EQ(lvCalls("StartLiveView"), "");
}

// A computer-priority request that ends without a switch still ends the wait: a failed
// switch, a controller already in computer priority while the session is not, no camera.
// Nothing starts then, nor at a later 8207 in computer priority.
TEST_F(ScreenControls, NoStartIsLeftWaiting) {
    struct Row {
        const char* name;
        std::function<void()> before;
    } rows[] = {
        {"the switch fails", [this] { fake->Script("IKorvLR::SetAppCameraPriorityMode", {{-1}}); }},
        {"already in computer priority",
         [this] {
             title->controller().ChangePriority(2, false, true);
             settle();
             sessionMode(1);
         }},
        {"no camera", [this] { ASSERT_NO_FATAL_FAILURE(closeSession()); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(openOn(kPlain));
        ASSERT_NO_FATAL_FAILURE(r.before());
        events.take();
        lv.take();
        ASSERT_NO_FATAL_FAILURE(pressLive());
        const std::string codes = events.take();
        EXPECT_EQ(count(codes, 8206), 1) << codes;
        EXPECT_EQ(count(codes, 8207), 1) << codes;
        EXPECT_FALSE(screen().isWaitForPriorityChanged.load());
        EXPECT_FALSE(busy());
        EXPECT_EQ(lvCalls("StartLiveView"), "");
        EXPECT_FALSE(liveSelected());

        if (camera->IsConnected()) {
            sessionMode(2);
            camera->NotifyEvent(8207);
            settle();
            EXPECT_EQ(lvCalls("StartLiveView"), "") << "an unasked start";
            EXPECT_FALSE(liveSelected());
        }
    }
}

// Live in computer priority starts at once; preview stops it. Preview on a model that
// switches priority itself asks for camera priority back (8208), and the title bar clears the
// busy flag.
TEST_F(ScreenControls, LiveAndPreviewInComputerPriority) {
    for (const kvmodel::ModelClass* model : {&kPlain, &kSelfSwitching}) {
        SCOPED_TRACE(model->className);
        ASSERT_NO_FATAL_FAILURE(openOn(*model));
        title->controller().ChangePriority(2, false, true);
        settle();
        events.take();
        lv.take();
        ASSERT_NO_FATAL_FAILURE(pressLive());
        EXPECT_EQ(count(events.take(), 8206), 0);
        EXPECT_EQ(lvCalls("StartLiveView"), "StartLiveView(0)");
        EXPECT_TRUE(liveSelected());
        EXPECT_FALSE(busy());

        ASSERT_NO_FATAL_FAILURE(pressLive());  // the live button is on: preview
        const std::string codes = events.take();
        EXPECT_EQ(count(codes, 8208), model == &kSelfSwitching ? 1 : 0) << codes;
        EXPECT_FALSE(busy());
        EXPECT_FALSE(lv.active);
    }
}

// A frame switches the panel to live unless the camera stopped live view (8194) before.
TEST_F(ScreenControls, FrameAfterTheCameraStoppedStaysInPreview) {
    ASSERT_NO_FATAL_FAILURE(openOn(kPlain));
    struct Row {
        int64_t before;  // 0: none
        bool live;
    } rows[] = {{0, true}, {8194, false}, {8193, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.before);
        screen().changeLiveButtonState(0);
        if (r.before) screen().switchController()->NotifyEvent(uint64_t(r.before), 0);
        settle();
        screen().changeLiveButtonState(0);
        events.take();
        camera->NotifyEvent(3);
        settle();
        EXPECT_EQ(liveSelected(), r.live);
        EXPECT_EQ(count(events.take(), 101), r.live ? 1 : 0);
    }
}

// Minus at the first step and plus at the last only clear the busy flag; a step between
// writes the next zoom with 105 and 106 around it, and the controller's 258 moves the slider.
TEST_F(ScreenControls, ZoomStepsAndTheEnds) {
    ASSERT_NO_FATAL_FAILURE(openOn(kPlain));
    camera->NotifyEvent(101);
    settle();
    kvui::Slider* slider = screen().zoomSlider();
    ASSERT_EQ(slider->maxValue(), 6);
    EXPECT_EQ(slider->numberOfTickMarks(), 6);
    EXPECT_TRUE(slider->allowsTickMarkValuesOnly());

    struct Row {
        int position;
        bool plus;
        const char* write;  // empty: none
        int after;
        const char* text;
    } rows[] = {
        {1, false, "", 1, nullptr},
        {6, true, "", 6, nullptr},
        {3, true, "SetZoom(400,1,1,1)", 4, "x 4.0"},
        {3, false, "SetZoom(160,1,1,1)", 2, "x 1.6"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.position << (r.plus ? " plus" : " minus"));
        slider->setDoubleValue(r.position);
        lv.take();
        events.take();
        menus.areaMove = 0;
        CShortcutKeyManager::GetInstance().SetBusy(true);
        r.plus ? screen().onZoomPlus(screen().btnZoomPlus()) : screen().onZoomMinus(screen().btnZoomMinus());
        settle();
        EXPECT_FALSE(busy());
        EXPECT_EQ(lvCalls("SetZoom"), r.write);
        EXPECT_EQ(slider->intValue(), r.after);
        const std::string codes = events.take();
        EXPECT_EQ(count(codes, 105), *r.write ? 1 : 0) << codes;
        // The View menu's area-move items after the step, and again at the controller's 258.
        EXPECT_EQ(menus.areaMove.load() > 0, *r.write != 0);
        if (r.text) EXPECT_EQ(screen().scaleFactor()->stringValue(), r.text);
        for (kvui::Control* c : {static_cast<kvui::Control*>(slider), static_cast<kvui::Control*>(screen().btnZoomMinus()),
                                 static_cast<kvui::Control*>(screen().btnZoomPlus())})
            EXPECT_TRUE(c->isEnabled());
    }
}

// The slider set by the program (the step count, the camera's zoom) writes nothing; the
// user's move does.
TEST_F(ScreenControls, ProgrammaticSliderSetWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(openOn(kPlain));
    camera->NotifyEvent(101);
    settle();
    lv.take();
    events.take();
    screen().zoomSlider()->setDoubleValue(4);
    screen().updateZoomSlider();
    lv.m_nZoom = 250;
    screen().changeZoomVal(250);
    settle();
    EXPECT_EQ(lvCalls("SetZoom"), "");
    EXPECT_EQ(count(events.take(), 105), 0);
    EXPECT_EQ(screen().zoomSlider()->intValue(), 3);
    EXPECT_EQ(screen().scaleFactor()->stringValue(), "x 2.5");

    screen().zoomSlider()->setDoubleValue(5);
    screen().zoomSlider()->sendAction();
    settle();
    EXPECT_EQ(lvCalls("SetZoom"), "SetZoom(600,1,1,1)");
}

// x1 is ignored while one runs; otherwise it zooms to 100 and ends.
TEST_F(ScreenControls, ZoomX1IgnoredWhileOneRuns) {
    ASSERT_NO_FATAL_FAILURE(openOn(kPlain));
    lv.take();
    screen().isProcessingZoomX1 = true;
    screen().didPushZoomX1(screen().btnZoomX1());
    settle();
    EXPECT_EQ(lvCalls("SetZoom"), "");
    screen().isProcessingZoomX1 = false;
    EXPECT_TRUE(shortcut(screen(), 27));
    settle();
    EXPECT_EQ(lvCalls("SetZoom"), "SetZoom(100,1,1,1)");
    EXPECT_FALSE(screen().isProcessingZoomX1.load());
    EXPECT_FALSE(busy());
}

// In movie mode every control stays disabled whatever is asked.
TEST_F(ScreenControls, MovieModeKeepsEverythingDisabled) {
    ASSERT_NO_FATAL_FAILURE(openOn(kPlain));
    owner.m_bMovieMode = 1;
    for (bool e : {true, false}) {
        screen().setControlEnable(e);
        for (kvui::Control* c : everyControl()) EXPECT_FALSE(c->isEnabled()) << c->identifier() << " asked " << e;
    }
    camera->NotifyEvent(101);
    settle();
    screen().changeLiveButtonState(1);
    EXPECT_FALSE(screen().btnChangeLiveview()->isEnabled());
    EXPECT_FALSE(screen().btnChangePreview()->isEnabled());
    owner.m_bMovieMode = 0;
    screen().setControlEnable(true);
    for (kvui::Control* c : everyControl()) EXPECT_TRUE(c->isEnabled()) << c->identifier();
}

// A common-model camera in live display: the mouse tools off, the zoom and tool groups
// hidden, only the switches usable; in preview the groups come back.
TEST_F(ScreenControls, CommonModelInLiveDisplayHidesTheGroups) {
    ASSERT_NO_FATAL_FAILURE(openOn(kCommon));
    auto* nav = new KVTCtrlLiveviewNav();
    screen().changeLiveButtonState(1);
    screen().btnZoomIn()->setState(1);
    lv.take();
    screen().setControlEnable(true);
    settle();
    EXPECT_TRUE(screen().zoomView()->isHidden());
    EXPECT_TRUE(screen().toolView()->isHidden());
    EXPECT_EQ(screen().btnZoomIn()->state(), 0);
    EXPECT_EQ(lvCalls("EndZoomInTool"), "EndZoomInTool()");
    EXPECT_TRUE(screen().btnChangeLiveview()->isEnabled());
    EXPECT_TRUE(screen().btnChangePreview()->isEnabled());
    for (kvui::Control* c : everyControl())
        if (c != screen().btnChangeLiveview() && c != screen().btnChangePreview()) EXPECT_FALSE(c->isEnabled()) << c->identifier();

    screen().changeLiveButtonState(0);
    screen().setControlEnable(true);
    EXPECT_FALSE(screen().zoomView()->isHidden());
    EXPECT_FALSE(screen().toolView()->isHidden());
    KVTUnlinkFromLiveview(KVTCtrlLiveview::kNavigator, nav);
    nav->Release();
}

// While a focus-bracketing end point is picked with live view running the switches and the
// zoom are off; without the sequential-shooting link there is no pick.
TEST_F(ScreenControls, EndPointPickDisablesTheSwitches) {
    ASSERT_NO_FATAL_FAILURE(openOn(kPlain));
    struct Row {
        bool linked, picking, running, switches;
    } rows[] = {
        {false, false, true, true},
        {true, false, true, true},
        {true, true, false, true},
        {true, true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.linked << r.picking << r.running);
        KVTCtrlSequentialShooting* seq = r.linked ? new KVTCtrlSequentialShooting() : nullptr;
        if (seq) seq->SetFocusBKTEndPoint1Selecting(r.picking);
        lv.active = r.running;
        screen().changeLiveButtonState(1);
        EXPECT_EQ(screen().btnChangeLiveview()->isEnabled(), r.switches);
        EXPECT_EQ(screen().btnChangePreview()->isEnabled(), r.switches);
        screen().setControlEnable(true);
        for (kvui::Control* c : {static_cast<kvui::Control*>(screen().btnChangeLiveview()),
                                 static_cast<kvui::Control*>(screen().btnChangePreview()),
                                 static_cast<kvui::Control*>(screen().btnZoomMinus()),
                                 static_cast<kvui::Control*>(screen().btnZoomPlus()),
                                 static_cast<kvui::Control*>(screen().zoomSlider())})
            EXPECT_EQ(c->isEnabled(), r.switches) << c->identifier();
        EXPECT_TRUE(screen().btnRotate()->isEnabled());
        if (seq) {
            seq->SetFocusBKTEndPoint1Selecting(false);
            KVTUnlinkFromLiveview(KVTCtrlLiveview::kSequentialShooting, seq);
            seq->Release();
        }
        lv.active = false;
    }
}

// One row in mode 0, two in modes 1 and 2, the groups where the rows put them.
TEST_F(ScreenControls, OwnLayoutPerMode) {
    ScreenControlsView& s = screen();
    const double sw = s.btnSwitchLiveAndPreview()->frame().size.width, zw = s.zoomView()->frame().size.width,
                 tw = s.toolView()->frame().size.width, zh = s.zoomView()->frame().size.height;
    struct Row {
        int mode;
        double width, height;
        kvui::Point sw, zoom, tool;
    } rows[] = {
        {0, sw + 2 + zw + 2 + tw, 26, {0, 0}, {sw + 2, 0}, {sw + 2 + zw + 2, 0}},
        {1, sw + 2 + tw, 52, {0, zh}, {0, 0}, {sw + 2, zh}},
        {2, sw + 2 + tw, 52, {0, zh}, {0, 0}, {sw + 2, zh}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        const kvui::Point origin = s.frame().origin;
        s.setScreenControlPane(r.mode);
        EXPECT_EQ(s.getWidth(r.mode), r.width);
        EXPECT_EQ(s.getHeight(r.mode), r.height);
        EXPECT_EQ(s.frame().size, (kvui::Size{r.width, r.height}));
        EXPECT_EQ(s.frame().origin, origin);
        EXPECT_EQ(s.btnSwitchLiveAndPreview()->frame().origin, r.sw);
        EXPECT_EQ(s.zoomView()->frame().origin, r.zoom);
        EXPECT_EQ(s.toolView()->frame().origin, r.tool);
    }
    s.setScreenControlPane(0);
}

// Every function the panel serves leaves the busy flag clear once its work is done (29's
// hand-overs by the title bar); the listener answers false for the others.
TEST_F(ScreenControls, BusyFlagClearAfterEveryFunction) {
    ASSERT_NO_FATAL_FAILURE(openOn(kSelfSwitching));
    camera->NotifyEvent(101);
    settle();
    for (int32_t f : {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 26, 26, 27, 28, 29, 29, 11, 12}) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(shortcut(screen(), f));
        settle();
        EXPECT_FALSE(busy());
    }
    for (int32_t f : {0, 8, 10, 22, 25, 30, 31}) {
        SCOPED_TRACE(f);
        EXPECT_FALSE(shortcut(screen(), f));
        EXPECT_TRUE(busy());
    }
}

// On the main thread a camera read that waits for a lock turns the main loop; armed, the first
// lock taken there turns it once as such a wait would.
namespace {
std::atomic<bool> g_turnAtNextLock{false};
void turnAsAWaitWould(const kvcamera::RankedLock&, kvcamera::LockStep step) {
    if (step != kvcamera::LockStep::Entering || !kvp::isMainThread() || !g_turnAtNextLock.exchange(false)) return;
    kvp::RunLoop::main().runFor(kvp::Millis(2));
}
}  // namespace

// The controls follow the last enable or disable: one that runs while an earlier one's camera
// reads wait does not have the earlier state put back over it (seen as rotation, x1 and the
// mouse tools left grey after a zoom by its key, and after live view started, under load).
TEST_F(ScreenControls, ALaterEnableOrDisableStandsOverOneWhoseReadsTurnedTheLoop) {
    if (!kvcamera::LockRanksChecked()) GTEST_SKIP() << "the camera object's locks are observed in the checked builds only";
    ASSERT_NO_FATAL_FAILURE(openOn(kPlain));
    KVTCtrlLiveViewSwitchAndZoom* c = screen().switchController();
    ASSERT_NE(c, nullptr);
    const struct {
        const char* what;
        int64_t first, second;
        bool enabled;
    } cases[] = {
        {"disabled, then enabled while the disable reads", int64_t(KVT_EVENTTYPE_CONTROL_DISABLE), int64_t(KVT_EVENTTYPE_CONTROL_ENABLE), true},
        {"enabled, then disabled while the enable reads", int64_t(KVT_EVENTTYPE_CONTROL_ENABLE), int64_t(KVT_EVENTTYPE_CONTROL_DISABLE), false},
    };
    kvcamera::SetLockObserver(&turnAsAWaitWould);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        screen().setControlEnable(!k.enabled);
        // Both queued for the main thread, as the controller's calls from another thread leave them.
        std::thread t([&] {
            c->NotifyEvent(uint64_t(k.first), 0);
            c->NotifyEvent(uint64_t(k.second), 0);
        });
        t.join();
        g_turnAtNextLock = true;
        turn(50);
        EXPECT_FALSE(g_turnAtNextLock.exchange(false)) << "no camera read on the main thread";
        for (kvui::Control* v : {static_cast<kvui::Control*>(screen().btnRotate()), static_cast<kvui::Control*>(screen().btnZoomX1()),
                                 static_cast<kvui::Control*>(screen().btnZoomIn()), static_cast<kvui::Control*>(screen().btnHandTool())})
            EXPECT_EQ(v->isEnabled(), k.enabled) << v->identifier();
    }
    kvcamera::SetLockObserver(nullptr);
}
