// The camera controls panel without a camera: the release button's decision over every press
// step and every branch of its picture rules, each row applied to a panel and checked against
// the picture its button shows; the panel as prepared; its shortcut functions and the busy
// flag; its events that reach the focus-limiter panel; the panel freed while the controller
// and a delivering worker live on.
#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvpanels/CameraControlsView.h"
#include "kvshellui/TetherTaskUI.h"
#include "kvui/screen.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui_test.h"
#include "panels_fixture.h"

using kvui::Rect;
using namespace panelstest;
using Pictures = CameraControlsView::ReleasePictures;
using Enable = CameraControlsView::ReleaseEnable;
using Work = CameraControlsView::ReleaseWork;
using Flags = CameraControlsView::ReleaseFlags;
using State = CameraControlsView::ReleaseState;

namespace {

const char* nameOf(Pictures p) {
    static const char* const names[] = {"Keep",  "Plain",       "PlainRunning",  "PlainStarting", "Bulb",
                                        "BulbRunning", "BulbStarting", "Series", "SeriesRunning", "SeriesStarting"};
    return names[int(p)];
}

// The camera's side of a row, as the controller's predicates answer.
struct Camera {
    bool seriesRegistered = false, seriesRunning = false, bulbMode = false, bulbRunning = false, singleRunning = false,
         cancelSupported = false;
};
State stateOf(const Camera& c, bool ctrlEnable, Flags f) {
    State s;
    s.seriesRegistered = c.seriesRegistered;
    s.seriesRunning = c.seriesRunning;
    s.bulbMode = c.bulbMode;
    s.bulbRunning = c.bulbRunning;
    s.singleRunning = c.singleRunning;
    s.nothingRunning = !c.seriesRunning && !c.bulbRunning && !c.singleRunning;
    s.cancelSupported = c.cancelSupported;
    s.ctrlEnable = ctrlEnable;
    s.flags = f;
    return s;
}

constexpr Camera kIdle{}, kBulbIdle{.bulbMode = true}, kBulbExposing{.bulbMode = true, .bulbRunning = true},
    kSeries{.seriesRegistered = true}, kSeriesRunning{.seriesRegistered = true, .seriesRunning = true},
    kCancellable{.singleRunning = true, .cancelSupported = true},
    kBulbCancellable{.bulbMode = true, .singleRunning = true, .cancelSupported = true},
    kSingleNoCancel{.singleRunning = true};
constexpr Flags kNone{}, kShooting{true, false, false}, kStopping{false, true, false}, kCanceling{false, false, true};

// The keys K0 to K30 run functions 0 to 30; the dispatcher sets the busy flag before.
class Keys {
public:
    Keys() {
        SHORTCUT_INFO entries[kShortcutCount];
        for (int i = 0; i < kShortcutCount; ++i) {
            SHORTCUT_INFO& e = entries[i];
            std::memset(&e, 0, sizeof e);
            e.sFunction = i;
            std::snprintf(e.sKey, sizeof e.sKey, "Key%d", i);
            std::snprintf(e.sValue, sizeof e.sValue, "K%d", i);
            e.sLinkageFunction = kNoLinkage;
        }
        keys.SetEntries(entries);
        keys.RemoveAllListeners();
        keys.SetBusy(false);
    }
    ~Keys() { keys.RemoveAllListeners(); }
    void press(int function) {
        keys.SetBusy(true);
        keys.ExecuteKey(("K" + std::to_string(function)).c_str());
    }
    CShortcutKeyManager& keys = CShortcutKeyManager::GetInstance();
};

// A panel that notes what it hands the focus-limiter panel.
class NotingPanel : public CameraControlsView {
public:
    using CameraControlsView::CameraControlsView;
    std::atomic<int> limiterCalls{0};
    std::atomic<int> changeShowPanel{0};

protected:
    void toFocusLimiter(LimiterCall call, int64_t argument) override {
        ++limiterCalls;
        if (call == LimiterCall::ChangeShowPanel) ++changeShowPanel;
        CameraControlsView::toFocusLimiter(call, argument);
    }
};

class CameraControlsPanel : public ::testing::Test {
protected:
    void SetUp() override {
        panel = std::make_unique<NotingPanel>(Rect(0, 0, 749, 122));
        panel->initializeController();
        turn();
    }
    void TearDown() override {
        panel.reset();
        turn();
    }
    // The picture the release button shows now is the set's picture for its slot.
    void expectReleaseShows(Pictures set) {
        kvui::Button* b = panel->btnRelease();
        auto* pb = panel->btnRelease();
        const int slot = pb->shownSlot();
        ASSERT_EQ(slot, b->isEnabled() ? tethrix::controls::ImageSlots::Normal : tethrix::controls::ImageSlots::Disabled);
        const std::vector<std::string> names = CameraControlsView::releasePictureNames(set);
        ASSERT_EQ(names.size(), 4u);
        const QImage want = kvui::Image::imageNamed(names[size_t(slot)]).qimage();
        ASSERT_FALSE(want.isNull()) << names[size_t(slot)];
        EXPECT_EQ(pb->btnImages().at(slot).qimage(), want) << names[size_t(slot)];
    }

    Keys keys;
    std::unique_ptr<NotingPanel> panel;
};

}  // namespace

// A press: stop a running bulb exposure or series, cancel a cancellable release, ignore a
// press while a start is unsettled, or start; the button is disabled on every path that does
// camera work.
TEST(ReleaseDecision, EveryPressStep) {
    struct Row {
        const char* what;
        Camera camera;
        Flags before;
        Pictures pictures;
        Enable enable;
        Flags after;
        Work work;
    } rows[] = {
        {"1: bulb exposing stops", kBulbExposing, kShooting, Pictures::Bulb, Enable::PlainDisable, {false, true, false}, Work::Stop},
        {"1: series running stops", kSeriesRunning, kNone, Pictures::Series, Enable::PlainDisable, {false, true, false}, Work::Stop},
        {"1: a running series wins over bulb mode",
         {.seriesRegistered = true, .seriesRunning = true, .bulbMode = true},
         kNone, Pictures::Series, Enable::PlainDisable, kStopping, Work::Stop},
        {"2: cancels a single release", kCancellable, kShooting, Pictures::Plain, Enable::PlainDisable, {true, false, true}, Work::Cancel},
        {"2: in bulb mode with the bulb pictures", kBulbCancellable, kNone, Pictures::Bulb, Enable::PlainDisable, kCanceling, Work::Cancel},
        {"3: a start unsettled", kIdle, kShooting, Pictures::Keep, Enable::None, kShooting, Work::Ignore},
        {"3: no cancel on this camera", kSingleNoCancel, kShooting, Pictures::Keep, Enable::None, kShooting, Work::Ignore},
        {"4: plain start", kIdle, kNone, Pictures::PlainStarting, Enable::PlainDisable, kShooting, Work::Shoot},
        {"4: clears stop and cancel", kIdle, {false, true, true}, Pictures::PlainStarting, Enable::PlainDisable, kShooting, Work::Shoot},
        {"4: bulb start", kBulbIdle, kNone, Pictures::BulbStarting, Enable::PlainDisable, kShooting, Work::Shoot},
        {"4: series start", kSeries, kNone, Pictures::SeriesStarting, Enable::PlainDisable, kShooting, Work::Shoot},
        {"4: a registered series wins over bulb mode", {.seriesRegistered = true, .bulbMode = true}, kNone,
         Pictures::SeriesStarting, Enable::PlainDisable, kShooting, Work::Shoot},
    };
    for (bool ctrl : {false, true}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (ctrl ? " (controls on)" : " (controls off)"));
            const auto d = CameraControlsView::decideReleasePress(stateOf(r.camera, ctrl, r.before));
            EXPECT_STREQ(nameOf(d.pictures), nameOf(r.pictures));
            EXPECT_EQ(d.enable, r.enable);
            EXPECT_TRUE(d.flags == r.after);
            EXPECT_EQ(d.work, r.work);
        }
    }
}

// The pictures and enabling after a refresh or an event, every branch of the three rules.
TEST_F(CameraControlsPanel, EveryPictureRuleAndTheButtonShowsIt) {
    struct Row {
        const char* what;
        Camera camera;
        bool ctrl;
        Flags before;
        Pictures pictures;
        Enable enable;
        Flags after;
    } rows[] = {
        {"A1 idle series", kSeries, true, {true, true, false}, Pictures::Series, Enable::Enable, kNone},
        {"A1 running series", kSeriesRunning, true, kShooting, Pictures::SeriesRunning, Enable::Enable, kNone},
        {"A2 controls off, nothing running", kSeries, false, kShooting, Pictures::Keep, Enable::PlainDisable, kShooting},
        {"A3 stopping: nothing", kSeriesRunning, false, kStopping, Pictures::Keep, Enable::None, kStopping},
        {"A3 running, controls off: stays to stop it", kSeriesRunning, false, kShooting, Pictures::SeriesRunning,
         Enable::PlainEnable, kShooting},
        {"B1 exposing", kBulbExposing, false, kShooting, Pictures::BulbRunning, Enable::Enable, kNone},
        {"B2 cancellable, start unsettled", kBulbCancellable, false, kShooting, Pictures::BulbRunning,
         Enable::EnableFalse, kShooting},
        {"B2 cancelling: nothing", kBulbCancellable, true, kCanceling, Pictures::Keep, Enable::None, kCanceling},
        {"B2 cancellable", kBulbCancellable, true, kNone, Pictures::PlainStarting, Enable::Enable, kNone},
        {"B3 idle", kBulbIdle, true, {true, false, true}, Pictures::Bulb, Enable::Enable, kNone},
        {"B3 a single release without cancel", {.bulbMode = true, .singleRunning = true}, true, {true, false, true},
         Pictures::Keep, Enable::Enable, kShooting},
        {"B4 controls off", kBulbIdle, false, kNone, Pictures::Bulb, Enable::PlainDisable, kNone},
        {"B4 controls off, start unsettled", kBulbIdle, false, kShooting, Pictures::BulbRunning, Enable::PlainDisable,
         kShooting},
        {"C1 idle", kIdle, true, {true, false, true}, Pictures::Plain, Enable::Enable, kNone},
        {"C1 cancellable", kCancellable, true, kShooting, Pictures::PlainRunning, Enable::Enable, kNone},
        {"C2 cancelling", kCancellable, false, {true, false, true}, Pictures::Keep, Enable::None, kCanceling},
        {"C2 cancellable, controls off", kCancellable, false, kShooting, Pictures::PlainRunning, Enable::Enable, kNone},
        {"C3 controls off", kSingleNoCancel, false, kShooting, Pictures::Plain, Enable::PlainDisable, kNone},
    };
    panel->cameraControlBaseView()->setHidden(false);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from the plain pictures and a disabled button.
        panel->applyRelease({Pictures::Plain, Enable::PlainDisable, r.before, Work::None});
        const auto d = CameraControlsView::decideReleaseImage(stateOf(r.camera, r.ctrl, r.before));
        EXPECT_STREQ(nameOf(d.pictures), nameOf(r.pictures));
        EXPECT_EQ(d.enable, r.enable);
        EXPECT_TRUE(d.flags == r.after);
        EXPECT_EQ(d.work, Work::None);
        panel->applyRelease(d);
        const bool enabled = r.enable == Enable::Enable || r.enable == Enable::PlainEnable;
        EXPECT_EQ(panel->btnRelease()->isEnabled(), enabled);
        EXPECT_TRUE(panel->releaseFlags() == r.after);
        const Pictures shown = r.pictures == Pictures::Keep ? Pictures::Plain : r.pictures;
        EXPECT_EQ(panel->releasePictures(), shown);
        ASSERT_NO_FATAL_FAILURE(expectReleaseShows(shown));
    }
}

// The edge cases as sequences: bulb press, exposure, press, the return; a series started,
// running with the controls off, stopped; a long single exposure cancelled; the base hidden
// or movie mode never enabling the button.
TEST_F(CameraControlsPanel, ReleaseSequences) {
    panel->cameraControlBaseView()->setHidden(false);
    auto press = [&](const Camera& c, bool ctrl) {
        const auto d = CameraControlsView::decideReleasePress(stateOf(c, ctrl, panel->releaseFlags()));
        panel->applyRelease(d);
        return d.work;
    };
    auto settle = [&](const Camera& c, bool ctrl) {
        panel->applyRelease(CameraControlsView::decideReleaseImage(stateOf(c, ctrl, panel->releaseFlags())));
    };
    // Bulb.
    settle(kBulbIdle, true);
    EXPECT_EQ(press(kBulbIdle, true), Work::Shoot);
    EXPECT_EQ(panel->releasePictures(), Pictures::BulbStarting);
    EXPECT_FALSE(panel->btnRelease()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(expectReleaseShows(Pictures::BulbStarting));
    settle(kBulbExposing, false);
    EXPECT_EQ(panel->releasePictures(), Pictures::BulbRunning);
    EXPECT_TRUE(panel->btnRelease()->isEnabled());
    EXPECT_EQ(press(kBulbExposing, false), Work::Stop);
    EXPECT_EQ(panel->releasePictures(), Pictures::Bulb);
    EXPECT_FALSE(panel->btnRelease()->isEnabled());
    settle(kBulbIdle, true);  // after 108 the shoot mode is cleared
    EXPECT_EQ(panel->releasePictures(), Pictures::Bulb);
    EXPECT_TRUE(panel->btnRelease()->isEnabled());
    EXPECT_TRUE(panel->releaseFlags() == kStopping) << "only a series settles the stop flag";

    // A series.
    EXPECT_EQ(press(kSeries, true), Work::Shoot);
    EXPECT_EQ(panel->releasePictures(), Pictures::SeriesStarting);
    settle(kSeriesRunning, false);
    EXPECT_EQ(panel->releasePictures(), Pictures::SeriesRunning);
    EXPECT_TRUE(panel->btnRelease()->isEnabled());
    EXPECT_EQ(press(kSeriesRunning, false), Work::Stop);
    settle(kSeriesRunning, false);
    EXPECT_FALSE(panel->btnRelease()->isEnabled()) << "stopping: the button waits for the end";
    settle(kSeries, true);
    EXPECT_EQ(panel->releasePictures(), Pictures::Series);
    EXPECT_TRUE(panel->releaseFlags() == kNone);

    // Cancel of a long single exposure.
    settle(kIdle, true);
    EXPECT_EQ(press(kIdle, true), Work::Shoot);
    settle(kCancellable, false);
    EXPECT_EQ(panel->releasePictures(), Pictures::PlainRunning);
    EXPECT_TRUE(panel->btnRelease()->isEnabled());
    EXPECT_EQ(press(kCancellable, false), Work::Cancel);
    settle(kCancellable, false);
    EXPECT_FALSE(panel->btnRelease()->isEnabled()) << "disabled until the cancel settles";
    settle(kIdle, true);
    EXPECT_TRUE(panel->btnRelease()->isEnabled());
    EXPECT_TRUE(panel->releaseFlags() == kNone);

    // The base hidden: never enabled.
    panel->cameraControlBaseView()->setHidden(true);
    settle(kIdle, true);
    EXPECT_FALSE(panel->btnRelease()->isEnabled());
    settle(kBulbExposing, true);
    EXPECT_FALSE(panel->btnRelease()->isEnabled());
}

// Prepared without a camera: six pop-ups holding one red "----", disabled; the base hidden;
// every button disabled; the scale picture in place, the slider in front of it.
TEST_F(CameraControlsPanel, PreparedWithoutACamera) {
    const std::vector<kvui::PopUpButton*> popups = panel->settingPopUps();
    ASSERT_EQ(popups.size(), 6u);
    for (kvui::PopUpButton* p : popups) {
        SCOPED_TRACE(p->identifier());
        ASSERT_EQ(p->numberOfItems(), 1);
        EXPECT_EQ(p->titleOfSelectedItem(), "----");
        EXPECT_FALSE(p->isEnabled());
        EXPECT_TRUE(CameraControlsView::hasRedTitle(p));
        EXPECT_EQ(p->menu()->delegate(), static_cast<kvui::MenuDelegate*>(panel.get()));
    }
    EXPECT_TRUE(panel->cameraControlBaseView()->isHidden());
    EXPECT_FALSE(panel->isCtrlEnable());
    std::vector<kvui::Control*> buttons = {panel->btnAF(), panel->btnCWB(), panel->btnWhiteBalanceTune(),
                                           panel->btnAEL(), panel->btnAFL(), panel->btnWBL(), panel->btnRelease(),
                                           panel->exposureSlider()};
    for (int i = 0; i < 6; ++i) buttons.push_back(panel->btnMFMove(i));
    for (int n = 1; n <= 3; ++n) buttons.push_back(panel->btnFS(n));
    for (kvui::Control* b : buttons) {
        SCOPED_TRACE(b->identifier());
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_FALSE(panel->exposureSliderBackImg()->image().qimage().isNull());
    const auto& inExposure = panel->exposureView()->subviews();
    ASSERT_EQ(inExposure.size(), 2u);
    EXPECT_EQ(inExposure.back(), panel->exposureSlider()) << "the slider in front of its scale";
    // A value shown afterwards is no longer red; the helpers' selection rules.
    kvui::PopUpButton* iso = panel->popBtnISO();
    panel->setCurrentPopupMenuCurrent(iso, "ISO 200");
    EXPECT_EQ(iso->titleOfSelectedItem(), "ISO 200");
    EXPECT_FALSE(CameraControlsView::hasRedTitle(iso));
    panel->updateMenuNamesValuesCurVal(iso, {"ISO 100", "", "ISO 400"}, {100, 200, 400}, 400);
    ASSERT_EQ(iso->numberOfItems(), 2) << "empty names are left out";
    EXPECT_EQ(iso->titleOfSelectedItem(), "ISO 400");
    EXPECT_EQ(iso->selectedItem()->tag(), 400);
    panel->setCurrentPopupMenuCurrent(iso, "ISO 100");
    EXPECT_EQ(iso->selectedItem()->tag(), 100);
    panel->setCurrentPopupMenuCurrent(iso, "ISO 6400");
    EXPECT_EQ(iso->selectedItem(), nullptr) << "no item has it";
    EXPECT_EQ(iso->numberOfItems(), 2);
    panel->updateMenuNamesValuesCurVal(iso, {"ISO 100"}, {100}, 800);
    EXPECT_EQ(iso->selectedItem(), nullptr);
}

// The functions the panel carries out answer true and end with the busy flag cleared; 8 and
// those above 10 are the title bar's or nobody's. 9 and 10 at the slider's ends only clear
// the flag, and the slider keeps its value.
TEST_F(CameraControlsPanel, ShortcutFunctions) {
    for (int f = 0; f <= 12; ++f) {
        SCOPED_TRACE(f);
        const bool carried = f <= 7 || f == 9 || f == 10;
        EXPECT_EQ(panel->shortcutFunction(f), carried);
        CShortcutKeyManager::GetInstance().SetBusy(false);
    }
    kvui::Slider* s = panel->exposureSlider();
    s->setMinValue(0);
    s->setMaxValue(6);
    struct Row {
        int function;
        double from;
    } ends[] = {{9, 6}, {10, 0}};
    for (const Row& r : ends) {
        SCOPED_TRACE(r.function);
        s->setDoubleValue(r.from);
        keys.press(r.function);
        EXPECT_FALSE(keys.keys.IsBusy()) << "the registry is ready for the next key";
        EXPECT_EQ(s->intValue(), int(r.from));
    }
    // Every function through the registry, the panel its only listener: the flag is clear
    // again once the function's work has ended.
    panel->addShortcutListener();
    for (int f : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10}) {
        SCOPED_TRACE(f);
        s->setDoubleValue(3);
        keys.press(f);
        ASSERT_TRUE(kvuitest::waitUntil([&] { return !keys.keys.IsBusy(); })) << "the busy flag stays set";
        if (f == 9 || f == 10) EXPECT_EQ(s->intValue(), f == 9 ? 4 : 2);
    }
}

// Without a focus-limiter model only 0x80000006 reaches the focus-limiter panel; the events
// that change views do so on the main thread only.
TEST_F(CameraControlsPanel, FocusLimiterEventsWithoutAFocusLimiterModel) {
    const uint64_t codes[] = {101, 111, 115, 0x80000007, 0x80000008, 0x80000009, 0x8000000A, 0x80000069,
                              0x8000006A, 0x80000006};
    std::thread worker([&] {
        for (uint64_t c : codes) panel->update(int64_t(c));
    });
    worker.join();
    turn();
    EXPECT_EQ(panel->limiterCalls.load(), 1);
    EXPECT_EQ(panel->changeShowPanel.load(), 1);
    // 0x8000006A without a camera: the base stays hidden (no priority switching, priority not
    // the computer's) and every setting stays disabled.
    EXPECT_TRUE(panel->cameraControlBaseView()->isHidden());
    for (kvui::PopUpButton* p : panel->settingPopUps()) EXPECT_FALSE(p->isEnabled()) << p->identifier();
    EXPECT_FALSE(panel->btnRelease()->isEnabled());
}

// Freed while the controller lives on and a worker delivers events to it: the controller's
// count is back by one, no event or key reaches the freed panel (ASan would see it).
TEST(CameraControlsPanelLife, FreedWhileTheControllerLivesOn) {
    Keys keys;
    KVTCtrlCamera* c = KVTCtrlCamera::GetInstance();
    c->AddRef();
    const int32_t before = c->GetRefCount();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        auto* panel = new CameraControlsView(Rect(0, 0, 749, 122));
        panel->initializeController();
        EXPECT_EQ(c->GetRefCount(), before + 1);
        std::atomic<bool> stop{false};
        std::thread worker([&] {
            // The controller's own deliveries: 0x80000069, 0x8000006A and 101.
            for (size_t i = 0; !stop.load(); ++i) {
                if (i % 3 == 0) c->DisableControl();
                else if (i % 3 == 1) c->EnableControl();
                else c->NotifyEvent(101, 0);
            }
        });
        turn(5);
        delete panel;
        // The panel's reference at once; those of its background reads once they have run.
        EXPECT_TRUE(kvuitest::waitUntil([&] { return c->GetRefCount() == before; })) << c->GetRefCount();
        turn(10);
        stop = true;
        worker.join();
        keys.press(0);
        EXPECT_FALSE(keys.keys.IsBusy()) << "no listener carried it out";
    }
    turn();
    c->Release();
}

// The release, AF and MF buttons and the exposure slider rule their Camera menu items through
// the shell's menus: disabling one disables its item, enabling enables it, and no other item
// changes.
TEST_F(CameraControlsPanel, TheCameraMenusItemsFollowTheirControls) {
    TetherTaskUI ui;
    const int64_t cam = TetherTaskUI::kMenuCamera;
    struct Row {
        const char* what;
        kvui::Control* control;
        std::vector<int64_t> items;
    } rows[] = {
        {"release", panel->btnRelease(), {1}},      {"left 3", panel->btnMFMove(0), {2}},
        {"left 2", panel->btnMFMove(1), {3}},       {"left 1", panel->btnMFMove(2), {4}},
        {"AF", panel->btnAF(), {5}},                {"right 1", panel->btnMFMove(3), {6}},
        {"right 2", panel->btnMFMove(4), {7}},      {"right 3", panel->btnMFMove(5), {8}},
        {"exposure slider", panel->exposureSlider(), {10, 11}},
    };
    const auto states = [&] {
        std::vector<bool> s;
        for (int64_t tag = 1; tag <= 11; ++tag) s.push_back(ui.item(cam, tag) && ui.item(cam, tag)->isEnabled());
        return s;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (int64_t tag = 1; tag <= 11; ++tag)
            if (kvui::MenuItem* i = ui.item(cam, tag)) i->setEnabled(true);
        std::vector<bool> want = states();
        for (bool on : {false, true}) {
            r.control->setEnabled(on);
            for (int64_t tag : r.items) want[size_t(tag - 1)] = on;
            EXPECT_EQ(states(), want) << (on ? "enabled" : "disabled");
            for (int64_t tag : r.items) EXPECT_EQ(ui.item(cam, tag)->representedObject(), r.control) << tag;
        }
    }
}

// The slider's place per model and screen density, and the panel's slider placed anew when its
// window moves onto a screen of another density (screens.json: the third screen at 2).
TEST(CameraControlsSlider, PlacedPerModelAndDensityAndAgainOnAnotherScreen) {
    using Placement = CameraControlsView::SliderPlacement;
    struct Row {
        bool pell1;
        double scale;
        Placement want;
    } rows[] = {
        {false, 1, {Rect(3, 0, 132, 18), "M_EV_SCALE5.png"}}, {false, 2, {Rect(4, 0, 132, 18), "M_EV_SCALE5.png"}},
        {true, 1, {Rect(9, 0, 120, 18), "M_EV_SCALE3.png"}},  {true, 2, {Rect(10, 0, 120, 18), "M_EV_SCALE3.png"}},
    };
    for (const Row& r : rows) EXPECT_EQ(CameraControlsView::exposureSliderPlacement(r.pell1, r.scale), r.want) << r.scale;

    const auto screens = kvui::Screen::screens();
    ASSERT_EQ(screens.size(), 3u) << "run with the three-screen configuration";
    ASSERT_EQ(screens[2].backingScaleFactor(), 2);
    kvui::Window window(Rect(100, 100, 760, 140));
    auto* panel = new CameraControlsView(Rect(0, 0, 749, 122));
    window.contentView()->addSubview(panel);
    panel->initializeController();
    window.orderFront();
    const Rect dense = screens[2].frame();
    struct Move {
        const char* what;
        Rect frame;
        double x;
    } moves[] = {{"onto the dense screen", Rect(dense.minX() + 50, dense.minY() + 50, 760, 140), 4},
                 {"back to the main one", Rect(100, 100, 760, 140), 3},
                 {"onto the dense screen again", Rect(dense.minX() + 80, dense.minY() + 60, 760, 140), 4}};
    EXPECT_EQ(panel->exposureSlider()->frame(), Rect(3, 0, 132, 18));
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        window.setFrameDisplay(m.frame, true);
        turn();
        EXPECT_EQ(panel->exposureSlider()->frame(), Rect(m.x, 0, 132, 18));
    }
    window.orderOut();
}
