// kvhost as a user runs it on a desktop, on an Xvfb display with a system tray: `kvhost --watch`
// starts tethrix on the display, its status item in the tray opens the control panel; the
// panel's frame saved at its close places it in the next run, from the settings folder kvhost
// keeps; with --offscreen tethrix runs headless on the same display.
#include <signal.h>

#include "kvhost_program.h"
#include "kvplatform/strings.h"
#include "screen_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shellscreen::Box;
using shellscreen::Screen;

namespace {

constexpr const char* kAddress = "127.0.75.1";

// Reads, or moves, the window's frame under "99999" in the settings file: x y width height.
const char* kGeometryScript = R"(
import plistlib, sys
path = sys.argv[1]
with open(path, "rb") as f:
    d = plistlib.load(f)
g = d["99999"]
if len(sys.argv) > 2:
    g["m_X"], g["m_Y"] = int(sys.argv[2]), int(sys.argv[3])
    with open(path, "wb") as f:
        plistlib.dump(d, f)
print(g["m_X"], g["m_Y"], g["m_Width"], g["m_Height"])
)";

class KvhostOnScreen : public kvhosttest::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure()) return;
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through its screen script";
        if (shellscreen::run({"python3", "-c", "import plistlib"}) != 0) GTEST_SKIP() << "no python3";
        onDisplay = true;
        environment = {"TETHRIX_TEST_SCREEN_RECTS=" + rects(), "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        title = kvp::localizedString("PLUGIN_MANAGER_NAME_ZRM");
    }
    std::string rects() { return scratch.file("rects.txt"); }
    Screen screen() { return Screen::read(rects()); }
    bool until(const std::function<bool(const Screen&)>& ok, std::chrono::seconds wait = 30s) {
        return kvhosttest::waitFor([&] { return ok(screen()); }, wait);
    }
    static void click(const Box& b, int button = 1) {
        EXPECT_TRUE(b.valid());
        EXPECT_EQ(shellscreen::run({"xdotool", "mousemove", "--sync", b.cx(), b.cy(), "click", std::to_string(button)}), 0);
    }
    void watch(const std::vector<std::string>& more = {}) {
        std::remove(rects().c_str());
        std::vector<std::string> args = {"--watch", "--sim-address", kAddress};
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_NO_FATAL_FAILURE(startProgram(args));
        ASSERT_TRUE(kvhosttest::waitFor([&] { return said("watching"); }, 60s)) << "no camera came";
    }
    void openPanel() {
        ASSERT_TRUE(until([](const Screen& s) { return s.statusShown && s.statusItem.valid(); }, 60s)) << "in the tray";
        click(screen().statusItem, 3);
        ASSERT_TRUE(until([](const Screen& s) { return s.statusMenuOpen && s.statusMenu.count(101); }));
        click(screen().statusMenu.at(101).second);
        ASSERT_TRUE(until([&](const Screen& s) { return s.shows(title); })) << "the control panel";
    }
    void interrupt() {
        ASSERT_EQ(::kill(pid, SIGINT), 0);
        EXPECT_EQ(waitExit(60s), 0);
    }
    std::string appSettings() { return keptSettings() + "/AppSettings.plist"; }
    std::vector<long> geometry(const std::vector<std::string>& move = {}) {
        const std::string out = scratch.file("geometry.txt");
        std::vector<std::string> args = {"sh", "-c", "python3 -c \"$0\" \"$@\" > " + out, kGeometryScript, appSettings()};
        args.insert(args.end(), move.begin(), move.end());
        EXPECT_EQ(shellscreen::run(args), 0);
        std::istringstream in(readWhole(out));
        std::vector<long> v;
        for (long n; in >> n;) v.push_back(n);
        return v;
    }

    std::string title;
};

}  // namespace

TEST_F(KvhostOnScreen, TheWatchShowsThePanelWhoseFrameTheNextRunKeepsAndOffscreenShowsNothing) {
    ASSERT_NO_FATAL_FAILURE(watch());
    EXPECT_TRUE(said("status item on this display"));
    ASSERT_NO_FATAL_FAILURE(openPanel());
    std::this_thread::sleep_for(1s);
    const Box first = screen().windows[title];
    ASSERT_EQ(shellscreen::run({"python3", "-c", shellscreen::kCloseWindowScript, title}), 0);
    ASSERT_TRUE(until([&](const Screen& s) { return !s.shows(title); })) << "closed";
    ASSERT_NO_FATAL_FAILURE(interrupt());
    ASSERT_TRUE(fs::exists(appSettings())) << "the frame is saved in the kept settings folder";
    const std::vector<long> saved = geometry();
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[2], first.w);
    EXPECT_FALSE(fs::exists(scratch.file("config/com.korvalux"))) << "nothing of tethrix's own beside kvhost's folder";

    // Moved in the kept file between the runs, past the screen's right edge: the next run's
    // panel opens moved back inside, its right edge on the screen's.
    geometry({std::to_string(1280 - saved[2] / 2), "0"});
    ASSERT_NO_FATAL_FAILURE(watch());
    ASSERT_NO_FATAL_FAILURE(openPanel());
    std::this_thread::sleep_for(1s);
    const Box placed = screen().windows[title];
    EXPECT_EQ(placed.x + placed.w, 1280) << "the kept frame placed the window";
    ASSERT_NO_FATAL_FAILURE(interrupt());

    // Headless on the same display: the status item is in no tray.
    ASSERT_NO_FATAL_FAILURE(watch({"--offscreen"}));
    EXPECT_TRUE(said("headless"));
    ASSERT_TRUE(until([](const Screen& s) { return s.statusItem.w >= 0 || !s.statusShown; }));
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(screen().statusShown) << "offscreen, yet in the display's tray";
    ASSERT_NO_FATAL_FAILURE(interrupt());
}
