// The control-panel window as a user meets it: tethrix over the whole road to the simulator on
// an Xvfb display with a tray, the window opened from the status item, its list hidden and shown
// by the separator's button, Control-F, a dropped connection and its return, closing (which
// writes the frame to "AppSettings.plist") and a second run placed by a frame edited there with
// Python's plistlib. The host is answered throughout.
#include <algorithm>

#include "kvplatform/strings.h"
#include "screen_fixture.h"

using namespace shellscreen;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAddress = "127.0.74.1";

// Reads or edits the window's frame under "99999" in the settings file.
const char* kGeometryScript = R"(
import plistlib, sys
path = sys.argv[1]
with open(path, "rb") as f:
    d = plistlib.load(f)
g = d["99999"]
if len(sys.argv) > 2:
    g["m_X"], g["m_Y"], g["m_Width"], g["m_Height"] = [int(v) for v in sys.argv[2:6]]
    g["m_bMaximize"] = sys.argv[6] == "1"
    with open(path, "wb") as f:
        plistlib.dump(d, f)
print(g["m_X"], g["m_Y"], g["m_Width"], g["m_Height"], g["m_Display_Width"], g["m_Display_Height"], int(g["m_bMaximize"]))
)";

class PanelOnScreen : public OnScreen {
protected:
    void SetUp() override {
        OnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (run({"python3", "-c", "import plistlib"}) != 0) GTEST_SKIP() << "no python3";
        serve(kAddress, "ZRM9A.json");
        title = kvp::localizedString("PLUGIN_MANAGER_NAME_ZRM");
    }
    void openPanel() {
        ASSERT_TRUE(until([](const Screen& s) { return s.statusShown && s.statusItem.valid(); }, 60s)) << "in the tray";
        click(screen().statusItem, 3);
        ASSERT_TRUE(until([](const Screen& s) { return s.statusMenuOpen; }));
        const Screen s = screen();
        ASSERT_TRUE(s.statusMenu.count(101));
        click(s.statusMenu.at(101).second);
        ASSERT_TRUE(until([&](const Screen& s) { return s.shows(title); }, 30s)) << "the control panel";
    }
    void closePanel() {
        ASSERT_EQ(run({"python3", "-c", kCloseWindowScript, title}), 0);
        ASSERT_TRUE(until([&](const Screen& s) { return !s.shows(title); }, 30s)) << "closed";
    }
    std::string settingsFile() {
        for (const auto& e : fs::recursive_directory_iterator(scratch.file("home")))
            if (e.path().filename() == "AppSettings.plist") return e.path().string();
        return {};
    }
    // x y width height screen-width screen-height maximised, as the file holds them.
    std::vector<long> geometry(const std::vector<std::string>& edit = {}) {
        const std::string out = scratch.file("geometry.txt");
        std::vector<std::string> args = {"sh", "-c", "python3 -c \"$0\" \"$@\" > " + out, kGeometryScript, settingsFile()};
        args.insert(args.end(), edit.begin(), edit.end());
        EXPECT_EQ(run(args), 0);
        std::istringstream in(readWhole(out));
        std::vector<long> v;
        for (long n; in >> n;) v.push_back(n);
        return v;
    }
    void hostAnswered() {
        ASSERT_NO_FATAL_FAILURE(answered("getCameraSettings"));
        auto m = task->expectReply(task->send("listDevices"), 20s);
        ASSERT_TRUE(m) << task->lastError();
    }
    Box panel() { return screen().windows[title]; }
    static Box separator(const Screen& s) { return s.controls.count("SeparatorButton") ? s.controls.at("SeparatorButton") : Box{}; }
    bool isFullScreen(const Screen& s) const {
        const Box b = s.windows.count(title) ? s.windows.at(title) : Box{};
        return b.w == 1280 && b.h == 800;
    }
    void stop() {
        task->send("shutdown");
        auto status = task->expectExit(60s);
        ASSERT_TRUE(status) << task->lastError();
        EXPECT_EQ(*status, 0);
    }

    std::string title;
};

}  // namespace

TEST_F(PanelOnScreen, OpenedFromTheStatusItemItsListHidesAndShowsItsFrameIsSavedAndRestored) {
    ASSERT_NO_FATAL_FAILURE(start({}, true));
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(openPanel());
    std::this_thread::sleep_for(2s);  // the first poll fills both halves
    photograph("panel-open");
    ASSERT_NO_FATAL_FAILURE(hostAnswered());

    // The separator's button hides the list, and shows it again.
    ASSERT_TRUE(until([](const Screen& s) { return s.controls.count("SeparatorButton") != 0; }));
    const Box shown = screen().controls["SeparatorButton"];
    click(shown);
    ASSERT_TRUE(until([&](const Screen& s) { return separator(s).x < shown.x - 300; })) << "the list hidden";
    std::this_thread::sleep_for(1s);  // the half's panes end their moves into the wide layout
    photograph("panel-list-hidden");
    click(screen().controls["SeparatorButton"]);
    ASSERT_TRUE(until([&](const Screen& s) { return separator(s).x == shown.x; })) << "the list shown";

    // The connection drops and returns with the window open; the host is answered meanwhile.
    server->stop();
    EXPECT_TRUE(task->expectEvent("deviceRemoved", 60s)) << "the host is told";
    std::this_thread::sleep_for(1s);
    photograph("panel-disconnected");
    ASSERT_NO_FATAL_FAILURE(answered("getCameraSettings"));
    std::string err;
    ASSERT_TRUE(server->start(&err)) << err;
    EXPECT_TRUE(task->expectEvent("deviceAdded", 60s)) << "back";
    std::this_thread::sleep_for(4s);
    photograph("panel-reconnected");
    ASSERT_NO_FATAL_FAILURE(hostAnswered());

    // Closing writes the frame back.
    const Box before = panel();
    ASSERT_NO_FATAL_FAILURE(closePanel());
    ASSERT_FALSE(settingsFile().empty()) << "AppSettings.plist written";
    const std::vector<long> saved = geometry();
    ASSERT_EQ(saved.size(), 7u);
    EXPECT_EQ(saved[2], before.w) << "the window's width under 99999";
    EXPECT_EQ(saved[4], 1280);
    EXPECT_EQ(saved[5], 800);
    EXPECT_EQ(saved[6], 0);

    ASSERT_NO_FATAL_FAILURE(stop());

    // Between two runs, a frame past the screen's right edge edited in the file: the next
    // window opens moved inside the screen. Screen coordinates are y-up, the rectangles' y-down.
    const long width = saved[2], height = saved[3];
    geometry({std::to_string(1280 - width / 2), "0", std::to_string(width), std::to_string(height), "0"});
    ASSERT_NO_FATAL_FAILURE(start({}, true));
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(openPanel());
    std::this_thread::sleep_for(1s);
    const Box placed = panel();
    EXPECT_EQ(placed.x + placed.w, 1280) << "the right edge on the screen's";
    EXPECT_EQ(placed.y + placed.h, 800) << "the bottom on the screen's";
    photograph("panel-placed");

    // Control-F: full screen (the window's state; Xvfb has no window manager to resize it);
    // closing saves it, and after a restart the window is in full screen again, which its next
    // close saves once more.
    click(Box{placed.x + placed.w / 2, placed.y + 40, 1, 1});
    EXPECT_EQ(run({"xdotool", "key", "--clearmodifiers", "ctrl+f"}), 0);
    std::this_thread::sleep_for(1s);
    photograph("panel-full-screen");
    ASSERT_NO_FATAL_FAILURE(closePanel());
    EXPECT_EQ(geometry()[6], 1) << "saved in full screen";
    ASSERT_NO_FATAL_FAILURE(stop());
    ASSERT_NO_FATAL_FAILURE(start({}, true));
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(openPanel());
    std::this_thread::sleep_for(1s);
    ASSERT_NO_FATAL_FAILURE(closePanel());
    EXPECT_EQ(geometry()[6], 1) << "full screen restored";
    // Plain F toggles nothing: the window stays as the file has it.
    ASSERT_NO_FATAL_FAILURE(openPanel());
    click(Box{panel().x + panel().w / 2, panel().y + 40, 1, 1});
    EXPECT_EQ(run({"xdotool", "key", "--clearmodifiers", "f"}), 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_NO_FATAL_FAILURE(closePanel());
    EXPECT_EQ(geometry()[6], 1) << "plain F leaves full screen on";
    ASSERT_NO_FATAL_FAILURE(hostAnswered());
    ASSERT_NO_FATAL_FAILURE(stop());
}

// The host's "shutdown", and the end of its input (a host killed, or kvhost's Ctrl-C), with the
// control panel open and live view running: the task ends with 0 (within the 10 s the service
// gives its windows; the time is printed, not asserted, as a loaded machine stretches it), and the panel
// saved what its close saves (its frame under "99999" and the sections of both halves) before
// the camera went.
TEST_F(PanelOnScreen, TheHostsShutdownDuringLiveViewSavesThePanelAndEndsWithZero) {
    struct End {
        const char* what;
        std::function<void(kvhost::Tether&)> end;
    };
    const End ends[] = {{"shutdown", [](kvhost::Tether& t) { t.send("shutdown"); }},
                        {"the end of the host's input", [](kvhost::Tether& t) { t.closeInput(); }}};
    for (const End& e : ends) {
        SCOPED_TRACE(e.what);
        ASSERT_NO_FATAL_FAILURE(start({}, true));
        ASSERT_NO_FATAL_FAILURE(connect());
        ASSERT_NO_FATAL_FAILURE(openPanel());
        ASSERT_NO_FATAL_FAILURE(hostAnswered());
        auto liveButton = [](const Screen& s) { return s.controls.count("Liveview") ? s.controls.at("Liveview") : Box{}; };
        ASSERT_TRUE(until([&](const Screen& s) { return liveButton(s).valid(); }, 30s)) << "no live-view button";
        // Enabled once the first poll has come: the control's line ends in its enabled flag.
        auto liveEnabled = [&] {
            std::istringstream in(readWhole(rects()));
            for (std::string line; std::getline(in, line);)
                if (line.rfind("control\tLiveview\t", 0) == 0) return line.size() > 2 && line.substr(line.size() - 2) == "\t1";
            return false;
        };
        ASSERT_TRUE(waitFor(liveEnabled, 30s)) << "the live-view button stayed off";
        // A press on a loaded display can be lost: press again, as a person would, only after a
        // long wait without live view (a second press on a late start would stop it).
        bool live = false;
        for (int press = 0; press < 3 && !live; ++press) {
            click(liveButton(screen()));
            live = waitFor([&] { return dev.liveView(); }, 15s);
        }
        ASSERT_TRUE(live) << "live view did not start";
        std::this_thread::sleep_for(2s);  // frames come and are painted
        photograph("panel-live-before-shutdown");
        const Box shown = panel();
        ASSERT_TRUE(settingsFile().empty() || fs::remove(settingsFile())) << "a settings file of an earlier close";

        const auto asked = std::chrono::steady_clock::now();
        e.end(*task);
        const std::optional<int> status = task->expectExit(10s);
        const auto took = std::chrono::steady_clock::now() - asked;
        ASSERT_TRUE(status) << task->lastError();
        EXPECT_EQ(*status, 0) << "the task's end (128 + signal for a signal)";
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        std::cerr << "the task ended " << ms << " ms after " << e.what << "\n";

        // Read back: the frame, and the halves' sections beside it.
        ASSERT_FALSE(settingsFile().empty()) << "AppSettings.plist not written at the end";
        const std::vector<long> saved = geometry();
        ASSERT_EQ(saved.size(), 7u);
        EXPECT_EQ(saved[2], shown.w) << "the window's width under 99999";
        EXPECT_EQ(saved[4], 1280);
        const std::string sections = scratch.file("sections.txt");
        ASSERT_EQ(run({"sh", "-c", "python3 -c \"$0\" \"$1\" > " + sections,
                       "import plistlib, sys; print(' '.join(sorted(plistlib.load(open(sys.argv[1], 'rb')).keys())))",
                       settingsFile()}),
                  0);
        const std::string keys = readWhole(sections);
        for (const char* id : {"99999", "271", "274", "257"}) EXPECT_NE(keys.find(id), std::string::npos) << id << " in " << keys;
    }
}

// The copyright typed into the image information pane with the X server's keys, as a user
// types it: every letter lands in the field, none runs the menu item of its key ("a" Autofocus,
// "l" live view), and the set button writes the text to the camera.
TEST_F(PanelOnScreen, ACopyrightTypedWithXKeysReachesTheCamera) {
    constexpr uint16_t kCopyright1 = 0xD215;
    // The image information section open from the start, as the last close of the panel left it.
    for (const std::string& folder : settingsFolders()) {
        fs::create_directories(folder);
        kvp::PlistDict info;
        info["m_bShowCtrl"] = kvp::PlistValue(true);
        kvp::PlistDict top;
        top["271"] = kvp::PlistValue(info);
        std::string why;
        ASSERT_TRUE(kvp::writePlistFileAtomic(folder + "/AppSettings.plist", kvp::PlistValue(top), &why)) << why;
    }
    ASSERT_NO_FATAL_FAILURE(start({}, true));
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(openPanel());
    ASSERT_NO_FATAL_FAILURE(hostAnswered());
    auto enabled = [&](const std::string& id) {
        std::istringstream in(readWhole(rects()));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("control\t" + id + "\t", 0) == 0) return line.size() > 2 && line.substr(line.size() - 2) == "\t1";
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return enabled("txtCopyright1") && enabled("btnCopyright1"); }, 30s))
        << "the image information pane's copyright field";
    // The menus are live: the panel's own keys would run.
    static constexpr int64_t kCameraMenu = 2;
    ASSERT_TRUE(until([](const Screen& s) { return s.bar.count(kCameraMenu) && s.bar.at(kCameraMenu).second; }))
        << "the Camera menu is on";
    EXPECT_FALSE(dev.liveView());

    click(screen().controls.at("txtCopyright1"));
    // Typed once the click has given the field the keys (a loaded run took the click after the
    // first letters, which then went to the window).
    ASSERT_TRUE(waitFor([&] { return readWhole(rects()).find("editing\ttxtCopyright1\n") != std::string::npos; }, 10s))
        << "the click left the copyright field without the keys";
    EXPECT_EQ(run({"xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"}), 0);
    EXPECT_EQ(run({"xdotool", "type", "--delay", "80", "Studio Lane"}), 0);
    std::this_thread::sleep_for(1s);
    photograph("panel-copyright-typed");
    EXPECT_FALSE(dev.liveView()) << "\"l\" switched live view on";
    click(screen().controls.at("btnCopyright1"));
    auto copyright = [&] {
        auto p = dev.property(kCopyright1);
        return p ? p->curText : std::string("<none>");
    };
    EXPECT_TRUE(waitFor([&] { return copyright() == "Studio Lane"; }, 20s)) << "the camera holds \"" << copyright() << "\"";
    EXPECT_FALSE(dev.liveView());
    ASSERT_NO_FATAL_FAILURE(hostAnswered());
    ASSERT_NO_FATAL_FAILURE(stop());
}
