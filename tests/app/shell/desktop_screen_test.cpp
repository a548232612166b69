// The whole application in one run, as a photographer and a host meet it at once: tethrix over
// the whole road to the simulated ZRM9A on loopback, on a 1600 × 1000 Xvfb display with a tray.
// The user's part is X input only (xdotool), aimed by the rectangles file; every step waits,
// bounded, for what the screen, the rectangles or the host show. Every file the host is told of
// is the simulator's image, byte for byte; the host is answered all along. A failure keeps the
// host's transcript and the simulator's recording beside the screenshots.
#include <sys/resource.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>

#include "kvplatform/strings.h"
#include "live_frames.h"
#include "screen_fixture.h"

using namespace shellscreen;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAddress = "127.0.75.1";
constexpr int kScreenWidth = 1600, kScreenHeight = 1000;
constexpr int64_t kImageQualityPair = 4;
constexpr uint16_t kImageQuality = 0xD018;
// The list's sections by their controllers' ids.
constexpr int kHistogramSection = 269, kNavigator = 257, kImageQualitySection = 272, kSequentialSection = 276,
              kSetUpSection = 277;
constexpr int64_t kApplicationMenu = 1, kCameraMenu = 2, kViewMenu = 4;
constexpr int64_t kReleaseItem = 1, kZoomInItem = 1, kZoomOutItem = 2, kRotateItem = 18;

std::string text(const Value* v) {
    return v && v->kind == Value::Kind::String ? v->text : "<none>";
}
double number(const Value* v) {
    return v && v->kind == Value::Kind::Number ? v->number : -1;
}


// What the rectangles file says beyond the shared reader: the list's sections, the items of an
// open pop-up, the live image, the controls' states, the kit's dialogs.
struct Desk {
    struct Section {
        bool expanded = false;
        Box box;
    };
    struct PopUpItem {
        int64_t tag = 0;
        std::string title;
        bool enabled = false;
        Box box;
    };
    std::vector<std::pair<int, Section>> sections;        // in the list's order
    std::map<std::string, std::vector<PopUpItem>> popUp;  // by the pop-up's identifier
    Box liveImage, liveShown;
    std::map<std::string, std::pair<Box, bool>> controls;  // place, enabled
    std::map<std::string, std::pair<Box, bool>> tabs;      // place, selected
    std::map<std::string, std::pair<Box, std::string>> text;
    std::vector<std::string> dialogs;

    static Desk read(const std::string& path) {
        Desk d;
        std::istringstream in(readWhole(path));
        for (std::string line; std::getline(in, line);) {
            const auto f = rectsFields(line);
            if (f.empty()) continue;
            if (f[0] == "section" && f.size() == 7)
                d.sections.push_back({std::stoi(f[1]), {f[2] == "1", rectsBox(f, 3)}});
            if (f[0] == "popupitem" && f.size() == 9)
                d.popUp[f[1]].push_back({std::stoll(f[2]), f[3], f[4] == "1", rectsBox(f, 5)});
            if (f[0] == "liveimage" && f.size() == 9) d.liveImage = rectsBox(f, 1), d.liveShown = rectsBox(f, 5);
            if (f[0] == "control" && f.size() == 7) d.controls[f[1]] = {rectsBox(f, 2), f[6] == "1"};
            if (f[0] == "tab" && f.size() == 7) d.tabs[f[1]] = {rectsBox(f, 2), f[6] == "1"};
            if (f[0] == "textview" && f.size() >= 6) d.text[f[1]] = {rectsBox(f, 2), f.size() > 6 ? f[6] : ""};
            if (f[0] == "dialog" && f.size() == 6) d.dialogs.push_back(f[1]);
        }
        return d;
    }
    const Section* section(int id) const {
        for (const auto& [i, s] : sections)
            if (i == id) return &s;
        return nullptr;
    }
    bool on(const std::string& id) const {
        return controls.count(id) && controls.at(id).second && controls.at(id).first.valid();
    }
    Box at(const std::string& id) const { return controls.count(id) ? controls.at(id).first : Box{}; }
    const PopUpItem* item(const std::string& popUpId,
                          const std::function<bool(const PopUpItem&)>& which) const {
        auto it = popUp.find(popUpId);
        if (it == popUp.end()) return nullptr;
        for (const PopUpItem& i : it->second)
            if (which(i)) return &i;
        return nullptr;
    }
};

// A key as the menus show it ("Ctrl+Shift+R", "F7", "+") in xdotool's names.
std::string xKey(const std::string& portable) {
    static const std::map<std::string, std::string> names = {
        {"Ctrl", "ctrl"},   {"Shift", "shift"},   {"Alt", "alt"},        {"Meta", "super"},  {"+", "plus"},
        {"-", "minus"},     {"=", "equal"},       {".", "period"},       {",", "comma"},     {"/", "slash"},
        {";", "semicolon"}, {"[", "bracketleft"}, {"]", "bracketright"}, {"Space", "space"}, {"Left", "Left"},
        {"Right", "Right"}, {"Up", "Up"},         {"Down", "Down"}};
    std::vector<std::string> parts;
    std::string rest = portable;
    while (!rest.empty()) {
        // A "+" at the end, or right after a "+", is the key itself.
        size_t plus = rest.find('+');
        if (plus == 0 || plus == std::string::npos) {
            parts.push_back(rest);
            break;
        }
        parts.push_back(rest.substr(0, plus));
        rest = rest.substr(plus + 1);
    }
    std::string out;
    for (std::string p : parts) {
        if (names.count(p))
            p = names.at(p);
        else if (p.size() == 1 && std::isalpha(static_cast<unsigned char>(p[0])))
            p = std::string(1, char(std::tolower(static_cast<unsigned char>(p[0]))));
        out += (out.empty() ? "" : "+") + p;
    }
    return out;
}

// Descriptors and threads of a process, from /proc.
std::pair<int, int> countsOf(pid_t pid) {
    int fds = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        ++fds;
    int threads = -1;
    std::istringstream in(readWhole("/proc/" + std::to_string(pid) + "/status"));
    for (std::string l; std::getline(in, l);)
        if (l.rfind("Threads:", 0) == 0) threads = std::stoi(l.substr(8));
    return {fds, threads};
}

// The lightest grey within the box: light text on a dark bar.
int brightest(const QImage& shot, const Box& b) {
    int light = 0;
    for (int y = b.y + 2; y < b.y + b.h - 2; ++y)
        for (int x = b.x + 2; x < b.x + b.w - 2; ++x) light = std::max(light, qGray(shot.pixel(x, y)));
    return light;
}

bool near(QRgb p, const uint8_t* c, int slack = 50) {
    return std::abs(qRed(p) - c[0]) < slack && std::abs(qGreen(p) - c[1]) < slack &&
           std::abs(qBlue(p) - c[2]) < slack;
}

class DesktopOnScreen : public OnScreen {
protected:
    void SetUp() override {
        OnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (run({"python3", "-c", "import plistlib"}) != 0) GTEST_SKIP() << "no python3";
        if (const char* size = std::getenv("KV_SCREEN_SIZE"); !size || std::string(size) != "1600x1000")
            GTEST_SKIP() << "run through screen.sh with a 1600x1000 screen";
        serve(kAddress, "ZRM9A.json");
        dev.setImageObserver([this](const camsim::Object&, const std::vector<uint8_t>& b) {
            std::lock_guard<std::mutex> g(m_);
            made_.push_back(std::string(b.begin(), b.end()));
        });
        panelTitle = kvp::localizedString("PLUGIN_MANAGER_NAME_ZRM");
        prefsTitle = kvp::localizedString("SETUP_TITLE");
        started_ = std::chrono::steady_clock::now();
    }
    void TearDown() override {
        if (HasFailure()) keepEvidence();
        OnScreen::TearDown();
    }
    // The host's transcript and the simulator's recording beside the screenshots.
    void keepEvidence() {
        if (task)
            writeWhole(shots + "/host-transcript.txt",
                       task->peer().transcriptText() + "\n---- stderr\n" + task->errorOutput());
        std::ostringstream r;
        for (const camsim::RecordEntry& e : dev.recording()) {
            r << e.nanos << (e.fromComputer ? " > " : " < ") << e.channel << " " << e.length << " "
              << std::hex << e.hash << std::dec;
            for (size_t i = 0; i < std::min<size_t>(e.bytes.size(), 32); ++i) {
                char b[4];
                std::snprintf(b, sizeof b, " %02x", e.bytes[i]);
                r << b;
            }
            r << "\n";
        }
        writeWhole(shots + "/simulator-recording.txt", r.str());
        writeWhole(shots + "/rects-at-failure.txt", readWhole(rects()));
        // Where a task that stopped answering waits, when a debugger is at hand.
        if (task && !task->exited() && run({"sh", "-c", "command -v gdb >/dev/null"}) == 0)
            run({"sh", "-c",
                 "gdb -p " + std::to_string(task->pid()) + " -batch -ex 'thread apply all bt' >" + shots +
                     "/tethrix-threads.txt 2>&1"});
    }

    // ---- The host's side: every message kept, events found wherever they came.
    void absorb() {
        for (const Message& m : task->skipped()) {
            inbox_.push_back(m);
            all_.push_back(m);
        }
        task->clearSkipped();
    }
    std::optional<Message> event(const std::string& name, std::chrono::milliseconds wait = 30s) {
        absorb();
        for (auto it = inbox_.begin(); it != inbox_.end(); ++it)
            if (it->id == 0 && it->name == name) {
                Message m = *it;
                inbox_.erase(it);
                return m;
            }
        auto m = task->expectEvent(name, wait);
        absorb();
        if (m) all_.push_back(*m);
        return m;
    }
    size_t eventsSince(size_t mark, const std::string& name) {
        absorb();
        size_t n = 0;
        for (size_t i = mark; i < all_.size(); ++i) n += all_[i].id == 0 && all_[i].name == name;
        return n;
    }
    // The cameraSettingsChanged events since the mark that carry that sensitivity.
    size_t isoTold(size_t mark, double iso) {
        absorb();
        size_t n = 0;
        for (size_t i = mark; i < all_.size(); ++i)
            n += all_[i].id == 0 && all_[i].name == "cameraSettingsChanged" &&
                 number(all_[i].data.find("isoSpeed")) == iso;
        return n;
    }
    size_t mark() {
        absorb();
        return all_.size();
    }
    // A request answered with "ok" (the reply's data).
    Value ask(const std::string& name, const Value& data = Value::nil()) {
        auto m = task->expectReply(task->send(name, data), 20s);
        absorb();
        EXPECT_TRUE(m) << name << ": " << task->lastError();
        if (!m) return Value::nil();
        all_.push_back(*m);
        EXPECT_EQ(m->name, "ok") << kvhost::describe(*m);
        ++answered_;
        return m->data;
    }
    void hostAnswered() {
        ask("getCameraSettings");
        ask("listDevices");
        absorb();
        for (const Message& m : inbox_)
            EXPECT_NE(m.name, "objectWasAdded") << "a file no step expected: " << kvhost::describe(m);
    }
    void connectDevice() {
        auto added = event("deviceAdded", 60s);
        ASSERT_TRUE(added) << task->lastError();
        task->send("connectDevice",
                   Value::table({{Value::str("device_id"), Value::str(dev.identity().serial)}}));
    }

    // ---- Images: each one the host is told of, downloaded and compared with the camera's.
    size_t madeCount() {
        std::lock_guard<std::mutex> g(m_);
        return made_.size();
    }
    bool madeOne(const std::string& bytes) {
        std::lock_guard<std::mutex> g(m_);
        return std::find(made_.begin(), made_.end(), bytes) != made_.end();
    }
    // The next n files the host is told of; their names.
    std::vector<std::string> received(size_t n, std::chrono::milliseconds wait = 60s) {
        std::vector<std::string> names;
        for (size_t i = 0; i < n; ++i) {
            auto added = event("objectWasAdded", wait);
            EXPECT_TRUE(added) << "file " << i + 1 << " of " << n << ": " << task->lastError();
            if (!added) break;
            const double id = number(added->data.find("capture_id"));
            EXPECT_GT(id, lastCaptureId_) << "capture ids grow";
            lastCaptureId_ = std::max(lastCaptureId_, id);
            ask("startDownload", Value::table({{Value::str("capture_id"), Value::num(id)}}));
            auto done = event("fileDownloadComplete", 30s);
            EXPECT_TRUE(done) << task->lastError();
            if (!done) break;
            const std::string path = text(done->data.find("file_path"));
            EXPECT_TRUE(madeOne(readWhole(path))) << path << " is the simulator's image, byte for byte";
            names.push_back(text(added->data.find("file_name")));
            ++files_;
        }
        return names;
    }
    // A "doCapture" that shoots, once the shot before has ended.
    void hostCapture() {
        bool ok = false;
        for (int i = 0; i < 80 && !ok; ++i) {
            auto r = task->expectReply(task->send("doCapture"), 20s);
            absorb();
            ASSERT_TRUE(r) << task->lastError();
            all_.push_back(*r);
            ok = r->name == "ok";
            if (!ok) std::this_thread::sleep_for(250ms);  // the camera still busy with the last
        }
        ASSERT_TRUE(ok) << "a doCapture shot";
    }

    // ---- The user's side.
    Desk desk() const { return Desk::read(rects()); }
    bool untilDesk(const std::function<bool(const Desk&)>& ok, std::chrono::milliseconds wait = 20s) {
        return waitFor([&] { return ok(desk()); }, wait);
    }
    QImage shot(const std::string& name) {
        ++shotCount_;
        return photograph(name);
    }
    void key(const std::string& k) { EXPECT_EQ(run({"xdotool", "key", "--clearmodifiers", k}), 0) << k; }
    // Focus on the control panel without touching a control: its title bar's empty middle.
    void focusPanel() {
        const Box p = panel();
        click(Box{p.x + p.w / 2, p.y + 6, 1, 1});
    }
    Box panel() { return screen().windows[panelTitle]; }
    void chooseStatusItem(int64_t tag) {
        ASSERT_TRUE(until([](const Screen& s) { return s.statusShown && s.statusItem.valid(); }, 60s))
            << "in the tray";
        click(screen().statusItem, 3);
        ASSERT_TRUE(until([](const Screen& s) { return s.statusMenuOpen; })) << "the status menu";
        const Screen s = screen();
        ASSERT_TRUE(s.statusMenu.count(tag)) << tag;
        click(s.statusMenu.at(tag).second);
        ASSERT_TRUE(until([](const Screen& s) { return !s.statusMenuOpen; }));
    }
    void openPanel() {
        ASSERT_NO_FATAL_FAILURE(chooseStatusItem(101));
        ASSERT_TRUE(until([&](const Screen& s) { return s.shows(panelTitle); }, 30s)) << "the control panel";
    }
    // A section header clicked until the section shows as wanted.
    void showSection(int id, bool shown) {
        ASSERT_TRUE(
            untilDesk([&](const Desk& d) { return d.section(id) && d.section(id)->box.valid(); }, 30s))
            << "section " << id << " in sight";
        if (desk().section(id)->expanded == shown) return;
        click(desk().section(id)->box);
        ASSERT_TRUE(untilDesk([&](const Desk& d) {
            return d.section(id) && d.section(id)->expanded == shown;
        })) << "section "
            << id << (shown ? " opened" : " closed");
    }
    // A pop-up opened with the pointer and one of its items chosen; the item's title.
    std::string pick(const std::string& popUpId, const std::function<bool(const Desk::PopUpItem&)>& which) {
        EXPECT_TRUE(untilDesk([&](const Desk& d) { return d.on(popUpId); }, 30s)) << popUpId << " on";
        click(desk().at(popUpId));
        EXPECT_TRUE(untilDesk([&](const Desk& d) { return d.popUp.count(popUpId) != 0; }))
            << popUpId << " opens";
        // Where the list settled (Qt moves a list that would leave the screen after it shows).
        Desk d;
        Box last;
        waitFor(
            [&] {
                d = desk();
                const Desk::PopUpItem* i = d.item(popUpId, which);
                const Box now = i ? i->box : Box{};
                const bool settled =
                    now.valid() && now.x == last.x && now.y == last.y && now.y + now.h <= kScreenHeight;
                last = now;
                if (!settled) std::this_thread::sleep_for(150ms);
                return settled;
            },
            10s);
        shot("popup-" + popUpId);
        writeWhole(shots + "/popup-" + popUpId + ".txt", readWhole(rects()));
        const Desk::PopUpItem* item = d.item(popUpId, which);
        EXPECT_TRUE(item && item->enabled && item->box.valid()) << "no such item in " << popUpId;
        if (!item) {
            key("Escape");
            return {};
        }
        const std::string title = item->title;
        click(item->box);
        EXPECT_TRUE(untilDesk([&](const Desk& d) { return d.popUp.count(popUpId) == 0; }))
            << popUpId << " closes";
        return title;
    }
    // The window a click on the control opens: its title (none within the wait).
    std::string openedBy(const Box& control, std::chrono::milliseconds wait = 30s) {
        std::set<std::string> before;
        for (const auto& [t, b] : screen().windows) before.insert(t);
        click(control);
        std::string opened;
        until(
            [&](const Screen& s) {
                for (const auto& [t, b] : s.windows)
                    if (!before.count(t)) opened = t;
                return !opened.empty();
            },
            wait);
        return opened;
    }
    // A small window opens whole on the screen and about its middle (they stood in its
    // bottom-left corner, the colour/monochrome window cut by the screen's edge).
    void expectCentred(const std::string& title) {
        const Box b = screen().windows[title];
        ASSERT_TRUE(b.valid()) << title;
        EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.w <= kScreenWidth && b.y + b.h <= kScreenHeight)
            << title << " at " << b.x << "," << b.y << " " << b.w << "x" << b.h;
        EXPECT_NEAR(b.x + b.w / 2, kScreenWidth / 2, kScreenWidth / 20) << title;
        EXPECT_NEAR(b.y + b.h / 2, kScreenHeight / 2, kScreenHeight / 10) << title;
    }
    // A menu item's key can run: the item (and the control it mirrors) on.
    bool menuKeyUsable(int64_t menu, int64_t item) {
        // On, and the rectangles unchanged for a second and a half: the work of the key
        // before (a zoom's disabling and enabling of the panel) has ended.
        std::string last;
        auto since = std::chrono::steady_clock::now();
        const bool usable = waitFor(
            [&] {
                const std::string now = readWhole(rects());
                if (now != last) last = now, since = std::chrono::steady_clock::now();
                return Screen::read(rects()).item(menu, item).enabled &&
                       std::chrono::steady_clock::now() - since > 1500ms;
            },
            30s);
        if (!usable) {
            shot("key-not-usable-" + std::to_string(menu) + "-" + std::to_string(item));
            std::error_code ec;
            const auto age = fs::file_time_type::clock::now() - fs::last_write_time(rects(), ec);
            std::cerr << "rectangles written "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(age).count() << " ms ago\n";
        }
        return usable;
    }
    // A window of the kit closed as a window manager's close box would.
    void closeWindow(const std::string& title) {
        ASSERT_EQ(run({"python3", "-c", kCloseWindowScript, title}), 0) << title;
        ASSERT_TRUE(until([&](const Screen& s) { return !s.shows(title); }, 30s)) << title << " closed";
    }
    // The live image's four quadrants probed in a screenshot: the scene's colours, or none.
    bool sceneShown(const std::string& name, int rotation = 0) {
        const Desk d = desk();
        if (!d.liveImage.valid()) return false;
        const QImage s = shot(name);
        const Box b = d.liveImage;
        auto at = [&](double u, double v) { return s.pixel(b.x + int(u * b.w), b.y + int(v * b.h)); };
        const uint8_t* c[4] = {camsim::LiveScene::kTopLeft, camsim::LiveScene::kTopRight,
                               camsim::LiveScene::kBottomRight, camsim::LiveScene::kBottomLeft};
        // Clockwise from the top left; a quarter turn moves each colour one corner on.
        const QRgb p[4] = {at(0.36, 0.38), at(0.64, 0.38), at(0.64, 0.62), at(0.36, 0.62)};
        for (int i = 0; i < 4; ++i)
            if (!near(p[(i + rotation) % 4], c[i])) return false;
        return true;
    }
    // A point of the picture (0..1 across and down) in a screenshot: the live image holds the
    // camera's whole frame, its belts above and below the picture outside it.
    QRgb pictureAt(const std::string& name, double u, double v) {
        const Box b = desk().liveImage;
        if (!b.valid()) return 0;
        const double belt = double(camsim::LiveScene::belt(1024, 768)) / 768;
        const QImage s = shot(name);
        return s.pixel(b.x + int(u * b.w), b.y + int(b.h * (belt + v * (1 - 2 * belt))));
    }
    std::string settingsFile(const char* name) const {
        for (const std::string& folder : settingsFolders())
            if (fs::exists(folder + "/" + name)) return folder + "/" + name;
        return "";
    }
    // What Python's plistlib reads: "key=value" a line, sorted; nested dictionaries as Python shows them.
    std::string plistlib(const std::string& path, const std::string& expression = "d") {
        const std::string out = scratch.file("plistlib.out");
        const std::string script =
            "import plistlib,sys\nd=plistlib.load(open(sys.argv[1],'rb'))\nv=" + expression +
            "\nopen(sys.argv[2],'w').write(''.join('%s=%r\\n'%(k,v[k]) for k in sorted(v)) if "
            "isinstance(v,dict) else repr(v))\n";
        if (run({"python3", "-c", script, path, out}) != 0) return "<unreadable>";
        return readWhole(out);
    }
    void shutdownWithZero() {
        task->send("shutdown");
        auto status = task->expectExit(60s);
        ASSERT_TRUE(status) << task->lastError();
        EXPECT_EQ(*status, 0);
    }
    // The task's environment: the leak check on for tethrix, system libraries suppressed; the
    // kit's own dialogs and panels (no scripted answers).
    std::vector<std::string> environment() const {
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=1",
                std::string("LSAN_OPTIONS=suppressions=") + KV_LSAN_SUPPRESSIONS};
    }
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }
    void step(const char* what) { std::cerr << "[desktop " << int(seconds()) << " s] " << what << "\n"; }

    std::string panelTitle, prefsTitle;
    size_t answered_ = 0, files_ = 0, shotCount_ = 0;
    double lastCaptureId_ = 0;

private:
    std::mutex m_;
    std::vector<std::string> made_;
    std::deque<Message> inbox_;
    std::vector<Message> all_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

TEST_F(DesktopOnScreen, TheWholeApplicationWithAUserAndAHostAtOnce) {
    // ---- An earlier run leaves the control panel's frame; edited between the runs, it places the window.
    step("an earlier run");
    ASSERT_NO_FATAL_FAILURE(start(environment()));
    ASSERT_NO_FATAL_FAILURE(connectDevice());
    ASSERT_NO_FATAL_FAILURE(openPanel());
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.sections.size() >= 3; }, 30s)) << "the list";
    ASSERT_NO_FATAL_FAILURE(shutdownWithZero());
    const std::string appSettings = settingsFile("AppSettings.plist");
    ASSERT_FALSE(appSettings.empty()) << "AppSettings.plist written by the earlier run";
    const Box frame{120, 60, 1360, 900};  // y-down; the file's y counts up from the screen's bottom
    ASSERT_EQ(run({"python3", "-c",
                   "import plistlib,sys\np=sys.argv[1]\nd=plistlib.load(open(p,'rb'))\ng=d['99999']\n"
                   "g['m_X'],g['m_Y'],g['m_Width'],g['m_Height']=[int(v) for v in sys.argv[2:6]]\n"
                   "g['m_bMaximize']=False\nplistlib.dump(d,open(p,'wb'))\n",
                   appSettings, std::to_string(frame.x), std::to_string(kScreenHeight - frame.y - frame.h),
                   std::to_string(frame.w), std::to_string(frame.h)}),
              0);

    // ---- Start: the host told of the camera, the icon in the tray, the panel from its menu
    // where the earlier run left it, the list with the simulator's nine sections.
    step("start");
    ASSERT_NO_FATAL_FAILURE(start(environment(), false));
    ASSERT_TRUE(until([](const Screen& s) { return s.statusShown && s.statusItem.valid(); }, 60s))
        << "in the tray";
    ASSERT_NO_FATAL_FAILURE(connectDevice());
    ASSERT_TRUE(waitFor(
        [&] {
            const Screen s = screen();
            if (!s.statusItem.valid()) return false;
            return 255 - inkOf(shot("start-tray"), s.statusItem, 0) > 120;  // the icon's dark body
        },
        20s))
        << "the status icon in the tray";
    ASSERT_NO_FATAL_FAILURE(openPanel());
    EXPECT_TRUE(until([&](const Screen& s) {
        const Box b = s.windows.count(panelTitle) ? s.windows.at(panelTitle) : Box{};
        return b.x == frame.x && b.y == frame.y && b.w == frame.w && b.h == frame.h;
    })) << "placed by the earlier run's frame: "
        << panel().x << "," << panel().y << " " << panel().w << "x" << panel().h;
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.sections.size() == 9; }, 30s))
        << "nine sections: " << desk().sections.size();
    shot("start-panel");
    ASSERT_NO_FATAL_FAILURE(hostAnswered());

    // ---- Live view by the panel's switch: the simulator's scene; zoom and rotation by their keys.
    step("live view");
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.on("Liveview"); }, 30s)) << "the live-view switch";
    bool live = false;
    for (int press = 0; press < 3 && !live; ++press) {
        click(desk().at("Liveview"));
        live = waitFor([&] { return dev.liveView(); }, 15s);  // a press on a loaded display may be lost
    }
    ASSERT_TRUE(live) << "live view did not start";
    ASSERT_TRUE(waitFor([&] { return sceneShown("live-scene"); }, 30s))
        << "the scene's quadrants in the live image";
    const Screen keys = screen();
    const std::string zoomIn = keys.item(kViewMenu, kZoomInItem).shortcut,
                      zoomOut = keys.item(kViewMenu, kZoomOutItem).shortcut,
                      rotate = keys.item(kViewMenu, kRotateItem).shortcut;
    ASSERT_FALSE(zoomIn.empty() || zoomOut.empty() || rotate.empty()) << "the view menu's keys";
    // Zoomed in, the white mark near the top left corner reaches a point of the red before it.
    static constexpr uint8_t white[3] = {255, 255, 255};
    focusPanel();
    ASSERT_TRUE(menuKeyUsable(kViewMenu, kZoomInItem));
    key(xKey(zoomIn));
    EXPECT_TRUE(waitFor([&] { return near(pictureAt("live-zoomed", 0.1, 0.2), white); }, 20s))
        << "zoomed in by " << zoomIn;
    // As a user, the next key once the zoom's controls are on again. (They stay grey now and
    // then after a zoom by its key: told, and the run goes on.)
    EXPECT_TRUE(menuKeyUsable(kViewMenu, kZoomOutItem)) << "the zoom's controls grey after " << zoomIn;
    key(xKey(zoomOut));
    EXPECT_TRUE(waitFor(
        [&] { return near(pictureAt("live-zoomed-out", 0.1, 0.2), camsim::LiveScene::kTopLeft); }, 20s))
        << "back by " << zoomOut;
    EXPECT_TRUE(menuKeyUsable(kViewMenu, kRotateItem)) << "the panel's controls grey after " << zoomOut;
    key(xKey(rotate));
    EXPECT_TRUE(untilDesk([&](const Desk& d) {
        return d.liveImage.valid() && d.liveImage.w < d.liveImage.h;
    })) << "turned upright by "
        << rotate;
    EXPECT_TRUE(waitFor([&] { return sceneShown("live-rotated", 1) || sceneShown("live-rotated", 3); }, 20s))
        << "the scene turned a quarter";
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(menuKeyUsable(kViewMenu, kRotateItem));
        const Box before = desk().liveImage;
        key(xKey(rotate));
        EXPECT_TRUE(untilDesk([&](const Desk& d) {
            return d.liveImage.valid() && d.liveImage.w != before.w;
        })) << "turn "
            << i + 2;
    }
    EXPECT_TRUE(waitFor([&] { return sceneShown("live-rotated-back"); }, 20s))
        << "four quarters: upright again";
    ASSERT_NO_FATAL_FAILURE(hostAnswered());

    // ---- RAW+JPEG in the image quality pane; the host's shot brings the pair.
    step("image quality and the host's shot");
    ASSERT_NO_FATAL_FAILURE(showSection(kImageQualitySection, true));
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.on("popBtnImageQuality"); }, 30s))
        << "the pane filled";
    shot("image-quality-pane");
    EXPECT_FALSE(pick("popBtnImageQuality", [](const Desk::PopUpItem& i) {
                     return i.tag == kImageQualityPair;
                 }).empty());
    ASSERT_TRUE(waitFor(
        [&] {
            return dev.property(kImageQuality) && dev.property(kImageQuality)->curInt == kImageQualityPair;
        },
        20s))
        << "the camera on RAW+JPEG";
    ASSERT_NO_FATAL_FAILURE(hostCapture());
    auto pair = received(2);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_NE(pair[0].substr(pair[0].rfind('.')), pair[1].substr(pair[1].rfind('.')))
        << pair[0] << " and " << pair[1];
    shot("after-host-shot");

    // ---- Function 0's release key: the user's shot, the host told of it.
    step("the release key");
    const std::string release = screen().item(kCameraMenu, kReleaseItem).shortcut;
    ASSERT_FALSE(release.empty());
    ASSERT_TRUE(menuKeyUsable(kCameraMenu, kReleaseItem));
    focusPanel();
    key(xKey(release));
    EXPECT_EQ(received(2).size(), 2u) << "the shot of " << release;

    // ---- An exposure bracketing of 3 from the sequential pane, released by the panel's button.
    step("bracketing");
    ASSERT_NO_FATAL_FAILURE(showSection(kImageQualitySection, false));
    ASSERT_NO_FATAL_FAILURE(showSection(kSequentialSection, true));
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.on("chkBtnExposureBKT"); }, 30s))
        << "the bracketing box";
    shot("sequential-pane");
    click(desk().at("chkBtnExposureBKT"));
    const std::string three = pick("popBtnExposureBKT_NumberOfShoots", [](const Desk::PopUpItem& i) {
        return i.title.find('3') != std::string::npos;
    });
    EXPECT_FALSE(three.empty());
    shot("sequential-bracketing-set");
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.on("Shoot"); }, 30s)) << "the release button";
    click(desk().at("Shoot"));
    EXPECT_EQ(received(6, 90s).size(), 6u) << "three shots of a pair each";
    shot("after-bracketing");
    // Bracketing off again (it stays set on the camera): the next releases are single shots.
    // (The pane stays grey now and then after a series; a host's shot wakes it: told, and the
    // run goes on.)
    if (!untilDesk([](const Desk& d) { return d.on("chkBtnExposureBKT"); }, 30s)) {
        ADD_FAILURE() << "the sequential pane stayed grey after the series";
        shot("bracketing-pane-grey");
        ASSERT_NO_FATAL_FAILURE(hostCapture());
        EXPECT_EQ(received(2).size(), 2u);
    }
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.on("chkBtnExposureBKT"); }, 30s));
    click(desk().at("chkBtnExposureBKT"));
    EXPECT_TRUE(untilDesk([](const Desk& d) { return !d.on("popBtnExposureBKT_NumberOfShoots"); }))
        << "the bracketing pop-ups off with the box";
    shot("bracketing-off");
    ASSERT_NO_FATAL_FAILURE(hostAnswered());

    // ---- A sensitivity changed in the camera controls reaches the host once.
    step("sensitivity");
    const size_t beforeIso = mark();
    const std::string iso =
        pick("popBtnISO", [](const Desk::PopUpItem& i) { return i.title == "ISO 400" || i.title == "400"; });
    ASSERT_FALSE(iso.empty());
    bool told = false;
    for (int i = 0; i < 20 && !told; ++i) {
        auto changed = event("cameraSettingsChanged", 30s);
        ASSERT_TRUE(changed) << "cameraSettingsChanged for " << iso;
        told = number(changed->data.find("isoSpeed")) == 400;
    }
    EXPECT_TRUE(told) << "the host told of ISO 400";
    ASSERT_NO_FATAL_FAILURE(hostAnswered());
    EXPECT_EQ(isoTold(beforeIso, 400), 1u) << "one cameraSettingsChanged with the new value";
    shot("iso-400");

    // ---- The preferences: a new key for the release acts at once and is in "Shortcut.plist".
    step("preferences");
    ASSERT_NO_FATAL_FAILURE(chooseStatusItem(102));
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(prefsTitle); })) << "the preferences";
    auto chooseTab = [&](const std::string& id) {
        ASSERT_TRUE(untilDesk([&](const Desk& d) { return d.tabs.count(id) != 0; })) << id;
        click(desk().tabs[id].first);
        ASSERT_TRUE(untilDesk([&](const Desk& d) { return d.tabs.count(id) && d.tabs.at(id).second; }))
            << id << " selected";
    };
    ASSERT_NO_FATAL_FAILURE(chooseTab("shortcutSettings"));
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.text.count("keyField0") != 0; }));
    click(desk().text["keyField0"].first);
    key("F7");
    ASSERT_TRUE(untilDesk([](const Desk& d) {
        return d.text.count("keyField0") && d.text.at("keyField0").second == "F7";
    })) << "the key stays in its field";
    shot("preferences-new-key");
    ASSERT_NO_FATAL_FAILURE(chooseTab("fileType"));
    click(desk().at("btnOK"));
    ASSERT_TRUE(until([&](const Screen& s) { return !s.shows(prefsTitle); })) << "closed after the save";
    EXPECT_TRUE(until([](const Screen& s) { return s.item(kCameraMenu, kReleaseItem).shortcut == "F7"; }))
        << "the release's menu item carries the new key";
    const std::string shortcuts = plistlib(settingsFile("Shortcut.plist"));
    EXPECT_NE(shortcuts.find("='F7'"), std::string::npos) << shortcuts;
    ASSERT_TRUE(menuKeyUsable(kCameraMenu, kReleaseItem));
    focusPanel();
    key("F7");
    EXPECT_EQ(received(2).size(), 2u) << "F7 shoots at once";
    ASSERT_NO_FATAL_FAILURE(hostAnswered());

    // ---- The About, white-balance shift and frame-guide windows open and close.
    step("small windows");
    const std::string about = kvp::localizedString("MENU_DIZ_ABOUT_ZRM");
    click(screen().bar[kApplicationMenu].first);
    ASSERT_TRUE(until([](const Screen& s) { return s.open.count(kApplicationMenu) != 0; }))
        << "the application menu";
    shot("application-menu");
    click(screen().item(kApplicationMenu, 1).box);
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(about); })) << "the About window";
    shot("about");
    ASSERT_NO_FATAL_FAILURE(closeWindow(about));
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.on("btnWhiteBalanceTune"); }, 30s));
    const std::string shift = openedBy(desk().at("btnWhiteBalanceTune"));
    ASSERT_FALSE(shift.empty()) << "the white-balance shift window";
    shot("white-balance-shift");
    expectCentred(shift);
    ASSERT_NO_FATAL_FAILURE(closeWindow(shift));
    ASSERT_NO_FATAL_FAILURE(showSection(kSequentialSection, false));
    ASSERT_NO_FATAL_FAILURE(showSection(kSetUpSection, true));
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.on("btnFinderGrid"); }, 30s))
        << "the frame-guide button";
    shot("set-up-pane");
    const std::string grid = openedBy(desk().at("btnFinderGrid"), 60s);
    ASSERT_FALSE(grid.empty()) << "the frame-guide window";
    shot("frame-guide");
    expectCentred(grid);
    ASSERT_NO_FATAL_FAILURE(closeWindow(grid));
    ASSERT_NO_FATAL_FAILURE(showSection(kSetUpSection, false));
    ASSERT_NO_FATAL_FAILURE(hostAnswered());

    // ---- The drop with the colour/monochrome window up, and the return.
    step("the drop");
    ASSERT_NO_FATAL_FAILURE(showSection(kImageQualitySection, true));
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.on("popBtnImageQuality"); }, 30s))
        << "the pane filled";
    if (!untilDesk([](const Desk& d) { return d.on("popBtnColorMonochrome"); }, 5s))
        pick("popBtnTessiva",
             [](const Desk::PopUpItem& i) { return i.title.find("ono") != std::string::npos; });
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.on("popBtnColorMonochrome"); }, 30s))
        << "the colour/monochrome pop-up";
    // Its one entry hands off to the window: a click opens it.
    const std::string tune = openedBy(desk().at("popBtnColorMonochrome"));
    ASSERT_FALSE(tune.empty()) << "the colour/monochrome window";
    shot("colour-monochrome");
    expectCentred(tune);
    const size_t beforeDrop = mark();
    server->stop();
    EXPECT_TRUE(until([&](const Screen& s) { return !s.shows(tune); }, 60s))
        << "the window closes with the camera";
    EXPECT_TRUE(untilDesk([](const Desk& d) { return d.sections.size() == 3; }, 60s))
        << "three sections: " << desk().sections.size();
    ASSERT_TRUE(event("deviceRemoved", 60s)) << "the host told";
    ASSERT_NO_FATAL_FAILURE(hostAnswered());
    const QImage dropped = shot("dropped");
    // Without a camera the Camera menu is grey (its title darker than the View menu's) and the
    // camera controls are gone.
    EXPECT_TRUE(
        until([](const Screen& s) { return s.bar.count(kCameraMenu) && !s.bar.at(kCameraMenu).second; }));
    EXPECT_TRUE(untilDesk([](const Desk& d) { return !d.on("Shoot") && !d.on("popBtnISO"); }));
    EXPECT_LT(brightest(dropped, screen().bar[kCameraMenu].first),
              brightest(dropped, screen().bar[kViewMenu].first) - 40)
        << "the Camera menu's title drawn grey";
    EXPECT_EQ(eventsSince(beforeDrop, "deviceRemoved"), 1u);
    std::string err;
    ASSERT_TRUE(server->start(&err)) << err;
    ASSERT_NO_FATAL_FAILURE(connectDevice());
    EXPECT_TRUE(untilDesk([](const Desk& d) { return d.sections.size() == 9; }, 60s))
        << "nine sections again";
    EXPECT_TRUE(untilDesk(
        [](const Desk& d) {
            return d.section(kImageQualitySection) && d.section(kImageQualitySection)->expanded;
        },
        60s))
        << "the shown section reopened";
    EXPECT_EQ(eventsSince(beforeDrop, "deviceRemoved"), 1u) << "told once";
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.on("Shoot"); }, 60s)) << "the release button back";
    shot("returned");
    ASSERT_NO_FATAL_FAILURE(hostCapture());
    EXPECT_EQ(received(2).size(), 2u) << "a capture after the return";
    ASSERT_NO_FATAL_FAILURE(hostAnswered());

    // ---- A soak: host captures while the user opens and closes sections, menus and the preferences.
    step("soak");
    const int kSoak = 100;
    std::pair<int, int> atTen{};
    for (int i = 1; i <= kSoak; ++i) {
        ASSERT_NO_FATAL_FAILURE(hostCapture());
        switch (i % 4) {
            case 0:
                ASSERT_NO_FATAL_FAILURE(showSection(kHistogramSection, i % 8 == 0));
                break;
            case 1:
                click(screen().bar[kViewMenu].first);
                EXPECT_TRUE(until([](const Screen& s) { return s.open.count(kViewMenu) != 0; }))
                    << "the view menu";
                key("Escape");
                EXPECT_TRUE(until([](const Screen& s) { return s.open.count(kViewMenu) == 0; }));
                break;
            case 2:
                ASSERT_NO_FATAL_FAILURE(chooseStatusItem(102));
                EXPECT_TRUE(until([&](const Screen& s) { return s.shows(prefsTitle); }));
                ASSERT_NO_FATAL_FAILURE(closeWindow(prefsTitle));
                break;
            default:
                ASSERT_NO_FATAL_FAILURE(showSection(kNavigator, i % 8 == 3));
                break;
        }
        ASSERT_EQ(received(2).size(), 2u) << "soak shot " << i;
        ask("getCameraSettings");
        if (i == 10) atTen = countsOf(task->pid());
    }
    const auto atEnd = countsOf(task->pid());
    std::cerr << "descriptors and threads after 10 shots " << atTen.first << " " << atTen.second << ", after "
              << kSoak << " " << atEnd.first << " " << atEnd.second << "\n";
    EXPECT_EQ(atEnd.first, atTen.first) << "descriptors";
    EXPECT_EQ(atEnd.second, atTen.second) << "threads";
    shot("soak-end");

    // ---- The host's shutdown with the control panel, the preferences and the backup's save panel open.
    step("shutdown");
    for (int id : {kImageQualitySection, kNavigator, kHistogramSection})
        ASSERT_NO_FATAL_FAILURE(showSection(id, false));
    ASSERT_NO_FATAL_FAILURE(showSection(kSetUpSection, true));
    ASSERT_TRUE(untilDesk([](const Desk& d) { return d.on("btnSaveCameraBackup"); }, 30s))
        << "the backup button";
    ASSERT_NO_FATAL_FAILURE(chooseStatusItem(102));
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(prefsTitle); }));
    click(desk().at("btnSaveCameraBackup"));
    ASSERT_TRUE(untilDesk([](const Desk& d) { return !d.dialogs.empty(); }, 30s)) << "the save panel";
    shot("shutdown-with-save-panel");
    const Box shownPanel = panel();
    ASSERT_NO_FATAL_FAILURE(hostAnswered());
    task->send("shutdown");
    auto status = task->expectExit(60s);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0) << "the task's end";
    const std::string stderrText = task->errorOutput();
    EXPECT_EQ(stderrText.find("LeakSanitizer"), std::string::npos) << "no leak reported";
    const std::string saved = plistlib(appSettings);
    EXPECT_NE(saved.find("99999="), std::string::npos) << saved;
    EXPECT_NE(plistlib(appSettings, "d['99999']").find("m_Width=" + std::to_string(shownPanel.w)),
              std::string::npos);
    for (int id : {kSetUpSection})
        EXPECT_NE(plistlib(appSettings, "d['" + std::to_string(id) + "']").find("m_bShowCtrl=True"),
                  std::string::npos)
            << "section " << id << " saved as shown";
    for (const auto& e : fs::recursive_directory_iterator(scratch.file("home"))) {
        const std::string name = e.path().filename().string();
        const bool temporary = name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.' &&
                               name.find(".plist.") != std::string::npos;
        EXPECT_FALSE(temporary || name.ends_with(".part") || name.ends_with(".dat")) << e.path() << " left";
    }
    std::cerr << "the run: " << files_ << " files compared, " << answered_ << " requests answered, "
              << shotCount_ << " screenshots, " << int(seconds()) << " s\n";
}
