#pragma once
// What the shell's screen tests share: the host's tethrix over the whole road to the simulator
// on loopback, on an Xvfb display; the test-only rectangles file that tethrix writes, so that
// the pointer goes where a user's would; the display's tools (xdotool, import); ink probes.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "kvhost/tether.h"
#include "kvplatform/plist.h"
#include "scratch_dir.h"

extern char** environ;

namespace shellscreen {

using kvhost::Message;
using kvhost::Value;
using namespace std::chrono_literals;

inline bool waitFor(const std::function<bool()>& ok, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!ok()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Asks the window of that title to close, as a window manager's close box does (Xvfb has none).
// python3 -c kCloseWindowScript TITLE.
inline constexpr const char* kCloseWindowScript = R"(
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XInternAtom.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(ctypes.c_void_p(d))
target = sys.argv[1].encode()
def find(w):
    name = ctypes.c_char_p()
    if x.XFetchName(ctypes.c_void_p(d), ctypes.c_ulong(w), ctypes.byref(name)) and name.value == target:
        return w
    r, p, kids, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(ctypes.c_void_p(d), ctypes.c_ulong(w), ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
        return 0
    for i in range(n.value):
        f = find(kids[i])
        if f:
            return f
    return 0
w = find(root)
if not w:
    sys.exit(2)
class Msg(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("l", ctypes.c_long * 5),
                ("pad", ctypes.c_long * 12)]
m = Msg()
m.type = 33
m.window = w
m.message_type = x.XInternAtom(ctypes.c_void_p(d), b"WM_PROTOCOLS", 0)
m.format = 32
m.l[0] = x.XInternAtom(ctypes.c_void_p(d), b"WM_DELETE_WINDOW", 0)
x.XSendEvent(ctypes.c_void_p(d), ctypes.c_ulong(w), 0, 0, ctypes.byref(m))
x.XFlush(ctypes.c_void_p(d))
)";

// A program of the display's tools; its exit status.
inline int run(std::vector<std::string> args) {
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
    std::string cx() const { return std::to_string(x + w / 2); }
    std::string cy() const { return std::to_string(y + h / 2); }
};

// A line of the rectangles file cut at its tabs; a last field left empty (a field's empty
// text) counts.
inline std::vector<std::string> rectsFields(const std::string& line) {
    std::vector<std::string> f;
    std::string cell;
    std::istringstream c(line);
    while (std::getline(c, cell, '\t')) f.push_back(cell);
    if (!line.empty() && line.back() == '\t') f.push_back("");
    return f;
}
// The box of the four fields from at (none when the line is shorter).
inline Box rectsBox(const std::vector<std::string>& f, size_t at) {
    Box b;
    if (f.size() >= at + 4) b = {std::stoi(f[at]), std::stoi(f[at + 1]), std::stoi(f[at + 2]), std::stoi(f[at + 3])};
    return b;
}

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
    std::map<std::string, Box> windows;  // by title
    std::map<std::string, int> windowCount;
    std::map<std::string, Box> controls;  // by identifier
    Box statusItem;
    bool statusShown = false;
    bool statusMenuOpen = false;
    std::map<int64_t, std::pair<std::string, Box>> statusMenu;  // tag: title, place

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
        const auto box = rectsBox;
        while (std::getline(in, line)) {
            const auto f = fields(line);
            if (f.empty()) continue;
            if (f[0] == "menubar" && f.size() == 8) s.bar[std::stoll(f[1])] = {box(f, 3), f[7] == "1"};
            if (f[0] == "open" && f.size() == 6) s.open[std::stoll(f[1])] = box(f, 2);
            if (f[0] == "window" && f.size() == 6) {
                s.windows[f[1]] = box(f, 2);
                ++s.windowCount[f[1]];
            }
            if (f[0] == "control" && f.size() == 7) s.controls[f[1]] = box(f, 2);
            if (f[0] == "item" && f.size() == 11)
                s.items[{std::stoll(f[1]), std::stoll(f[2])}] = {f[3], f[6], f[4] == "1", f[5] == "1", box(f, 7)};
            if (f[0] == "statusitem" && f.size() == 6) {
                s.statusItem = box(f, 1);
                s.statusShown = f[5] == "1";
            }
            if (f[0] == "statusmenu") s.statusMenuOpen = true;
            if (f[0] == "statusmenuitem" && f.size() == 7) s.statusMenu[std::stoll(f[1])] = {f[2], box(f, 3)};
        }
        return s;
    }
    const Item& item(int64_t top, int64_t tag) const {
        static const Item none;
        auto it = items.find({top, tag});
        return it == items.end() ? none : it->second;
    }
    bool shows(const std::string& title) const { return windows.count(title) != 0; }
};

// The darkest grey within the box: its text's (or picture's) ink.
inline int inkOf(const QImage& shot, const Box& b, int inset = 2) {
    int darkest = 255;
    for (int y = b.y + inset; y < b.y + b.h - inset; ++y)
        for (int x = b.x + inset; x < b.x + b.w - inset; ++x) darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    return darkest;
}

// tethrix on the display with the rectangles file, over the real chain to the simulator.
class OnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through its screen script";
        ASSERT_FALSE(scratch.path().empty());
        const char* build = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        appTree = std::string(build) + "/tethrix.app";
        shots = std::getenv("KV_SCREENSHOTS") ? std::getenv("KV_SCREENSHOTS") : scratch.path();
    }
    void TearDown() override {
        if (HasFailure() && task)
            std::cerr << "tethrix stderr:\n" << task->errorOutput() << "\nrectangles:\n" << readWhole(rects());
        task.reset();
        if (responder) responder->stop();
        if (server) server->stop();
    }
    // The simulated camera of the model file, changed by the tweak before it serves.
    void serve(const char* address, const std::string& model, const std::function<void(camsim::Device&)>& tweak = {}) {
        address_ = address;
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/" + model, &err)) << err;
        if (tweak) tweak(dev);
        server = std::make_unique<camsim::PtpIpServer>(dev, address);
        ASSERT_TRUE(server->start(&err)) << err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, address);
        ASSERT_TRUE(responder->start(&err)) << err;
    }

    std::string rects() const { return scratch.file("rects.txt"); }
    Screen screen() const { return Screen::read(rects()); }
    bool until(const std::function<bool(const Screen&)>& ok, std::chrono::milliseconds wait = 20s) {
        return waitFor([&] { return ok(screen()); }, wait);
    }
    // The settings folders of both editions (the session may read them before it knows which).
    std::vector<std::string> settingsFolders() const {
        std::vector<std::string> out;
        for (const char* edition : {"KORVALUX ZRM Varnel", "KORVALUX Varnel"})
            out.push_back(scratch.file("home/.config/com.korvalux/") + edition + "/CONDITIONS");
        return out;
    }
    // A key text the user set before this start, in the settings' shortcut file.
    void setShortcut(const std::string& key, const std::string& text) {
        kvp::PlistDict d;
        d[key] = kvp::PlistValue(text);
        for (const std::string& folder : settingsFolders()) {
            std::filesystem::create_directories(folder);
            std::string why;
            ASSERT_TRUE(kvp::writePlistFileAtomic(folder + "/Shortcut.plist", kvp::PlistValue(d), &why)) << why;
        }
    }
    // Starts tethrix on the display; the settings are written for the simulator unless the
    // test wrote its own.
    void start(const std::vector<std::string>& environment = {}, bool writeSettings = true) {
        kvhost::TetherOptions o;
        o.appTree = appTree;
        o.folder = scratch.file("home");
        if (writeSettings) o.cameraAddress = address_;
        o.sessionBundle = KV_SESSION_SEAMS_BUNDLE;
        o.lockFolder = scratch.file("lock");
        o.environment = {"QT_QPA_PLATFORM=xcb", "TETHRIX_TEST_SCREEN_RECTS=" + rects(),
                         "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + scratch.file("no-bus"), "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        o.environment.insert(o.environment.end(), environment.begin(), environment.end());
        task = std::make_unique<kvhost::Tether>();
        std::string err;
        ASSERT_TRUE(task->start(o, &err)) << err;
    }
    void connect() {
        auto added = task->expectEvent("deviceAdded", 60s);
        ASSERT_TRUE(added) << task->lastError();
        task->send("connectDevice", Value::table({{Value::str("device_id"), Value::str(dev.identity().serial)}}));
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
    bool saysWithin(const std::string& what, std::chrono::milliseconds wait = 20s) {
        return waitFor([&] { return said(what) != 0; }, wait);
    }
    // The pointer moved and clicked with that button.
    static void click(const Box& b, int button = 1) {
        EXPECT_TRUE(b.valid());
        EXPECT_EQ(run({"xdotool", "mousemove", "--sync", b.cx(), b.cy(), "click", std::to_string(button)}), 0);
    }
    // The screen as it looks now, in the shots folder.
    QImage photograph(const std::string& name) {
        std::this_thread::sleep_for(300ms);  // drawn
        const std::string file = shots + "/" + name + ".png";
        EXPECT_EQ(run({"import", "-window", "root", file}), 0);
        return QImage(QString::fromStdString(file));
    }

    ScratchDir scratch;
    std::string appTree, shots;
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
    std::unique_ptr<kvhost::Tether> task;

private:
    std::string address_;
};

}  // namespace shellscreen
