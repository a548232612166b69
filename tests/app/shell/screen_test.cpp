// The main menu as a photographer meets it, on an Xvfb display: the host's tethrix over the
// whole road to the simulator on loopback, its least control panel opened at start, the menu
// bar clicked and keys typed with xdotool, the screen photographed with import. tethrix
// writes where its menu bar's items and menus are (the test-only rectangles file), so the
// pointer goes where a user's would. The camera is a ZRM 9 of the first firmware: a model
// that does not switch priority itself, whose Camera menu follows the computer's priority.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camsim/control.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "kvhost/tether.h"
#include "kvplatform/plist.h"
#include "scratch_dir.h"

extern char** environ;

using kvhost::Message;
using kvhost::Value;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAddress = "127.0.72.1";
constexpr uint16_t kFirmware = 0xD153, kPriority = 0xD207;
constexpr int64_t App = 1, Cam = 2, View = 4;

bool waitFor(const std::function<bool()>& ok, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!ok()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A program of the display's tools; its exit status.
int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct Box {
    int x = -1, y = -1, w = -1, h = -1;
    bool valid() const { return w > 0 && h > 0; }
    std::string centre() const { return std::to_string(x + w / 2) + " " + std::to_string(y + h / 2); }
};

// What the rectangles file says.
struct Screen {
    struct Item {
        std::string title, shortcut;
        bool enabled = false, hidden = false;
        Box box;
    };
    std::map<int64_t, std::pair<Box, bool>> bar;  // top tag: place, enabled
    std::map<int64_t, Box> open;
    std::map<std::pair<int64_t, int64_t>, Item> items;
    std::map<std::string, Box> windows;

    static Screen read(const std::string& path) {
        Screen s;
        std::istringstream in(readWhole(path));
        std::string line;
        auto fields = [](const std::string& l) {
            std::vector<std::string> f;
            std::string cell;
            std::istringstream c(l);
            while (std::getline(c, cell, '\t')) f.push_back(cell);
            return f;
        };
        auto box = [](const std::vector<std::string>& f, size_t at) {
            Box b;
            if (f.size() >= at + 4) b = {std::stoi(f[at]), std::stoi(f[at + 1]), std::stoi(f[at + 2]), std::stoi(f[at + 3])};
            return b;
        };
        while (std::getline(in, line)) {
            const auto f = fields(line);
            if (f.empty()) continue;
            if (f[0] == "menubar" && f.size() == 8) s.bar[std::stoll(f[1])] = {box(f, 3), f[7] == "1"};
            if (f[0] == "open" && f.size() == 6) s.open[std::stoll(f[1])] = box(f, 2);
            if (f[0] == "window" && f.size() == 6) s.windows[f[1]] = box(f, 2);
            if (f[0] == "item" && f.size() == 11)
                s.items[{std::stoll(f[1]), std::stoll(f[2])}] = {f[3], f[6], f[4] == "1", f[5] == "1", box(f, 7)};
        }
        return s;
    }
    const Item& item(int64_t top, int64_t tag) const {
        static const Item none;
        auto it = items.find({top, tag});
        return it == items.end() ? none : it->second;
    }
};

class MenusOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through menus_screen.sh";
        ASSERT_FALSE(scratch.path().empty());
        const char* build = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        appTree = std::string(build) + "/tethrix.app";
        shots = std::getenv("KV_SCREENSHOTS") ? std::getenv("KV_SCREENSHOTS") : scratch.path();
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9.json", &err)) << err;
        // "1.00": the first firmware, without the priority switching of the later ones.
        ASSERT_TRUE(dev.setPropertyInt(kFirmware, 0x100, false));
        server = std::make_unique<camsim::PtpIpServer>(dev, kAddress);
        ASSERT_TRUE(server->start(&err)) << err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, kAddress);
        ASSERT_TRUE(responder->start(&err)) << err;
    }
    void TearDown() override {
        if (HasFailure() && task)
            std::cerr << "tethrix stderr:\n" << task->errorOutput() << "\nrectangles:\n" << readWhole(rects());
        task.reset();
        if (responder) responder->stop();
        if (server) server->stop();
    }

    std::string rects() const { return scratch.file("rects.txt"); }
    Screen screen() const { return Screen::read(rects()); }
    bool until(const std::function<bool(const Screen&)>& ok, std::chrono::milliseconds wait = 20s) {
        return waitFor([&] { return ok(screen()); }, wait);
    }
    // A key text the user set before this start, in the settings' shortcut file.
    void setShortcut(const std::string& key, const std::string& text) {
        kvp::PlistDict d;
        d[key] = kvp::PlistValue(text);
        for (const char* edition : {"KORVALUX ZRM Varnel", "KORVALUX Varnel"}) {
            const std::string folder = scratch.file("home/.config/com.korvalux/") + edition + "/CONDITIONS";
            std::filesystem::create_directories(folder);
            std::string why;
            ASSERT_TRUE(kvp::writePlistFileAtomic(folder + "/Shortcut.plist", kvp::PlistValue(d), &why)) << why;
        }
    }
    void start() {
        kvhost::TetherOptions o;
        o.appTree = appTree;
        o.folder = scratch.file("home");
        o.cameraAddress = kAddress;
        o.sessionBundle = KV_SESSION_SEAMS_BUNDLE;
        o.lockFolder = scratch.file("lock");
        o.environment = {"QT_QPA_PLATFORM=xcb", "TETHRIX_TEST_OPEN_CONTROL_PANEL=1", "TETHRIX_TEST_SCREEN_RECTS=" + rects(),
                         "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + scratch.file("no-bus"), "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        task = std::make_unique<kvhost::Tether>();
        std::string err;
        ASSERT_TRUE(task->start(o, &err)) << err;
    }
    // A host request answered with "ok".
    void answered(const std::string& name, const Value& data = Value::nil()) {
        auto m = task->expectReply(task->send(name, data), 20s);
        ASSERT_TRUE(m) << name << ": " << task->lastError();
        EXPECT_EQ(m->name, "ok") << kvhost::describe(*m);
    }
    size_t said(const std::string& what) {
        const std::string text = task->errorOutput();
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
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
        std::istringstream c(title.centre());
        std::string x, y;
        c >> x >> y;
        EXPECT_EQ(run({"xdotool", "mousemove", "--sync", x, y, "click", "1"}), 0);
        EXPECT_TRUE(until([&](const Screen& s) { return s.open.count(top) != 0; })) << "menu " << top << " opens";
        std::this_thread::sleep_for(300ms);  // drawn
        Photo p;
        p.open = screen();
        const std::string file = shots + "/" + name + ".png";
        EXPECT_EQ(run({"import", "-window", "root", file}), 0);
        EXPECT_EQ(run({"xdotool", "key", "Escape"}), 0);
        EXPECT_TRUE(until([&](const Screen& s) { return s.open.count(top) == 0; })) << "menu " << top << " closes";
        p.image = QImage(QString::fromStdString(file));
        return p;
    }

    ScratchDir scratch;
    std::string appTree, shots;
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
    std::unique_ptr<kvhost::Tether> task;
};

// The darkest grey of the row of an item in a photographed menu: its text's ink.
int inkOf(const QImage& shot, const Box& b) {
    int darkest = 255;
    for (int y = b.y + 2; y < b.y + b.h - 2; ++y)
        for (int x = b.x + 4; x < b.x + b.w - 4; ++x) darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    return darkest;
}

}  // namespace

TEST_F(MenusOnScreen, TheCameraMenuFollowsTheCameraAndAMenuKeyRunsItsFunctionOnce) {
    // The priority switch has the user's key, not its default "P".
    ASSERT_NO_FATAL_FAILURE(setShortcut("PcCamera", "⌥⇧F5"));
    ASSERT_NO_FATAL_FAILURE(start());
    auto added = task->expectEvent("deviceAdded", 60s);
    ASSERT_TRUE(added) << task->lastError();
    task->send("connectDevice", Value::table({{Value::str("device_id"), Value::str(dev.identity().serial)}}));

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
        std::this_thread::sleep_for(300ms);
        const std::string file = shots + "/menubar-disconnected.png";
        ASSERT_EQ(run({"import", "-window", "root", file}), 0);
        const QImage bar(QString::fromStdString(file));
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
