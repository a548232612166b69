// The main menu as a photographer meets it, on an Xvfb display: the host's tethrix over the
// whole road to the simulator on loopback, its least control panel opened at start, the menu
// bar clicked and keys typed with xdotool, the screen photographed with import. tethrix
// writes where its menu bar's items and menus are (the test-only rectangles file), so the
// pointer goes where a user's would. The camera is a ZRM 9 of the first firmware: a model
// that does not switch priority itself, whose Camera menu follows the computer's priority.
#include "screen_fixture.h"

using namespace shellscreen;

namespace {

constexpr const char* kAddress = "127.0.72.1";
constexpr uint16_t kFirmware = 0xD153, kPriority = 0xD207;
constexpr int64_t App = 1, Cam = 2, View = 4;

class MenusOnScreen : public OnScreen {
protected:
    void SetUp() override {
        OnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // "1.00": the first firmware, without the priority switching of the later ones.
        serve(kAddress, "ZRM9.json", [](camsim::Device& d) { ASSERT_TRUE(d.setPropertyInt(kFirmware, 0x100, false)); });
    }
    // The least control panel: its shortcut listener carries function 8 as the title bar will.
    void start() { OnScreen::start({"TETHRIX_TEST_OPEN_CONTROL_PANEL=1", "TETHRIX_TEST_CONTROL_PANEL_STAND_IN=1"}); }
    int64_t simPriority() { return dev.property(kPriority) ? dev.property(kPriority)->curInt : -1; }
    // The pointer over the control panel, so that typed keys reach its window.
    void pointAtPanel() {
        const Screen s = screen();
        ASSERT_FALSE(s.windows.empty());
        Box w = s.windows.begin()->second;
        ASSERT_EQ(run({"xdotool", "mousemove", "--sync", std::to_string(w.x + w.w / 2), std::to_string(w.y + w.h - 40)}), 0);
    }
    void type(const std::string& keys) {
        ASSERT_NO_FATAL_FAILURE(pointAtPanel());
        ASSERT_EQ(run({"xdotool", "key", "--clearmodifiers", keys}), 0);
    }
    struct Photo {
        QImage image;
        Screen open;  // what the file said while the menu was open
    };
    // Clicks the menu open, photographs the screen, closes it.
    Photo photographOpen(int64_t top, const std::string& name) {
        const Box title = screen().bar[top].first;
        EXPECT_TRUE(title.valid()) << top;
        click(title);
        EXPECT_TRUE(until([&](const Screen& s) { return s.open.count(top) != 0; })) << "menu " << top << " opens";
        Photo p;
        p.image = photograph(name);
        p.open = screen();
        EXPECT_EQ(run({"xdotool", "key", "Escape"}), 0);
        EXPECT_TRUE(until([&](const Screen& s) { return s.open.count(top) == 0; })) << "menu " << top << " closes";
        return p;
    }
};

}  // namespace

TEST_F(MenusOnScreen, TheCameraMenuFollowsTheCameraAndAMenuKeyRunsItsFunctionOnce) {
    // The priority switch has the user's key, not its default "P".
    ASSERT_NO_FATAL_FAILURE(setShortcut("PcCamera", "⌥⇧F5"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(connect());

    // Connected, camera priority: the Camera menu is on, its camera items wait for the
    // computer's priority, and the switch shows with the user's key.
    ASSERT_TRUE(until([](const Screen& s) { return s.bar.count(Cam) && s.bar.at(Cam).second; }, 60s)) << "connected";
    ASSERT_NO_FATAL_FAILURE(answered("getCameraSettings"));
    Screen s = screen();
    for (int64_t tag : {App, Cam, View}) EXPECT_TRUE(s.bar[tag].first.valid()) << tag;
    EXPECT_TRUE(s.bar[App].second && s.bar[View].second);
    for (int64_t tag = 1; tag <= 8; ++tag) EXPECT_FALSE(s.item(Cam, tag).enabled) << tag;
    EXPECT_FALSE(s.item(Cam, 9).hidden);
    EXPECT_TRUE(s.item(Cam, 9).enabled);
    EXPECT_EQ(s.item(Cam, 9).shortcut, "Alt+Shift+F5") << "the key set before the start";
    EXPECT_EQ(s.item(Cam, 1).shortcut, "F12") << "a key left as it was";
    EXPECT_EQ(s.item(App, 5).shortcut, "Meta+Ctrl+S");
    EXPECT_EQ(simPriority(), 1);

    const Photo before = photographOpen(Cam, "menu-camera-camera-priority");

    // The old key does nothing; the user's key switches to the computer's priority, once.
    ASSERT_NO_FATAL_FAILURE(type("p"));
    ASSERT_NO_FATAL_FAILURE(type("alt+shift+F5"));
    ASSERT_TRUE(until([](const Screen& s) { return s.item(Cam, 1).enabled; })) << "computer priority";
    for (int64_t tag = 1; tag <= 8; ++tag) EXPECT_TRUE(screen().item(Cam, tag).enabled) << tag;
    EXPECT_EQ(simPriority(), 2) << "the camera has it";
    EXPECT_EQ(said("control panel stand-in: shortcut function 8"), 1u);
    EXPECT_EQ(said("control panel stand-in: shortcut function"), 1u) << "p ran nothing";
    ASSERT_NO_FATAL_FAILURE(answered("getCameraSettings"));

    // Photographed open: the release item was greyed and is inked now.
    const Photo after = photographOpen(Cam, "menu-camera");
    ASSERT_FALSE(before.image.isNull() || after.image.isNull());
    const Box release = before.open.item(Cam, 1).box;
    ASSERT_TRUE(release.valid());
    EXPECT_EQ(after.open.item(Cam, 1).box.y, release.y) << "the same row";
    EXPECT_LT(inkOf(after.image, release) + 40, inkOf(before.image, release)) << "a disabled item's text is lighter";
    photographOpen(App, "menu-application");
    photographOpen(View, "menu-view");
    ASSERT_NO_FATAL_FAILURE(answered("listDevices"));

    // Back to the camera's priority.
    ASSERT_NO_FATAL_FAILURE(type("alt+shift+F5"));
    ASSERT_TRUE(until([](const Screen& s) { return !s.item(Cam, 1).enabled; }));
    EXPECT_EQ(simPriority(), 1);
    EXPECT_EQ(said("control panel stand-in: shortcut function 8"), 2u);

    // The connection drops: the Camera menu goes off and the switch hides; it comes back.
    server->stop();
    ASSERT_TRUE(until([](const Screen& s) { return s.bar.count(Cam) && !s.bar.at(Cam).second; }, 60s)) << "the session closed";
    EXPECT_TRUE(screen().item(Cam, 9).hidden);
    EXPECT_TRUE(screen().bar[View].second) << "the panel is still open";
    {
        // Photographed: the Camera title greyed beside the View title.
        const QImage bar = photograph("menubar-disconnected");
        const Screen now = screen();
        ASSERT_FALSE(bar.isNull());
        EXPECT_LT(inkOf(bar, now.bar.at(View).first) + 40, inkOf(bar, now.bar.at(Cam).first));
    }
    std::string err;
    ASSERT_TRUE(server->start(&err)) << err;
    if (auto again = task->expectEvent("deviceAdded", 60s))
        task->send("connectDevice", Value::table({{Value::str("device_id"), Value::str(dev.identity().serial)}}));
    ASSERT_TRUE(until([](const Screen& s) { return s.bar.count(Cam) && s.bar.at(Cam).second; }, 60s))
        << "the session opened again";
    EXPECT_FALSE(screen().item(Cam, 9).hidden);
    photographOpen(Cam, "menu-camera-reconnected");
    ASSERT_NO_FATAL_FAILURE(answered("getCameraSettings"));

    task->send("shutdown");
    auto status = task->expectExit(60s);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
}
