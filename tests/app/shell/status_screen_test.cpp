// The status item as a photographer meets it, on an Xvfb display with a system tray (trayer,
// started first by status_screen.sh): the host's tethrix over the whole road to the simulated
// ZRM9A on loopback, one start, the cases in sequence. The item's picture follows the session
// (probed where tethrix says the icon is); clicks open its menu, whose entries open the control
// panel and the preferences; JPEG shots that are not transferred bring the notice and a
// transferred one takes it away; a series into a missing folder brings the folder panel, whose
// scripted answer ends the wait with the image saved there; and a panel still open when the
// host says "shutdown" lets its waiter go, the task ending with 0. The host is answered all
// along, and the images it downloads are the simulator's, byte for byte.
#include <algorithm>
#include <mutex>

#include "kvplatform/strings.h"
#include "screen_fixture.h"

using namespace shellscreen;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAddress = "127.0.73.1";
constexpr int64_t kQualityJpeg = 2, kQualityPair = 4;
constexpr uint16_t kImageQuality = 0xD018;
constexpr int64_t App = 1;

std::string text(const Value* v) { return v && v->kind == Value::Kind::String ? v->text : "<none>"; }
double number(const Value* v) { return v && v->kind == Value::Kind::Number ? v->number : -1; }

// How dark the icon is at one of the picture's own 18 × 18 cells (the pixel that covers it).
// The tray draws the picture centred at its own size, shrunk only where its place is smaller.
int inkAt(const QImage& shot, const Box& icon, int cx, int cy) {
    const int side = std::min({icon.w, icon.h, 18});
    const int x = icon.x + (icon.w - side) / 2 + cx * side / 18, y = icon.y + (icon.h - side) / 2 + cy * side / 18;
    return 255 - inkOf(shot, Box{x, y, 1, 1}, 0);
}

class StatusOnScreen : public OnScreen {
protected:
    void SetUp() override {
        OnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        serve(kAddress, "ZRM9A.json", [](camsim::Device& d) { ASSERT_TRUE(d.setPropertyInt(kImageQuality, kQualityJpeg, false)); });
        dev.setImageObserver([this](const camsim::Object& o, const std::vector<uint8_t>& b) {
            std::lock_guard<std::mutex> g(m);
            made.push_back(std::string(b.begin(), b.end()));
            (void)o;
        });
    }
    // The settings for the simulator, with JPEG files not transferred and a series saved into
    // a folder that is not there.
    void writeSettings() {
        std::string why;
        ASSERT_TRUE(kvhost::Tether::writeSettings(scratch.file("home/.config"), appTree, kAddress, &why)) << why;
        for (const std::string& folder : settingsFolders()) {
            auto list = kvp::readPlistFile(folder + "/settings.plist", &why);
            ASSERT_TRUE(list && list->get<kvp::PlistDict>()) << why;
            kvp::PlistDict d = *list->get<kvp::PlistDict>();
            d["TransferJPEG"] = kvp::PlistValue(false);
            d["TransferRAW"] = kvp::PlistValue(true);
            d["StorageSave"] = kvp::PlistValue(true);
            d["StorageSavePath"] = kvp::PlistValue(missing());
            ASSERT_TRUE(kvp::writePlistFileAtomic(folder + "/settings.plist", kvp::PlistValue(d), &why)) << why;
        }
    }
    std::string missing() const { return scratch.file("series-missing"); }
    std::string chosen() const { return scratch.file("series-chosen"); }
    bool madeOne(const std::string& bytes) {
        std::lock_guard<std::mutex> g(m);
        return std::find(made.begin(), made.end(), bytes) != made.end();
    }
    size_t madeCount() {
        std::lock_guard<std::mutex> g(m);
        return made.size();
    }
    // A "doCapture" that shoots, once the shot before has ended; the camera's images of it made.
    void shoot() {
        const size_t before = madeCount();
        bool ok = false;
        for (int i = 0; i < 40 && !ok; ++i) {
            auto r = task->expectReply(task->send("doCapture"), 20s);
            ASSERT_TRUE(r) << task->lastError();
            ok = r->name == "ok";
            if (!ok) std::this_thread::sleep_for(250ms);
        }
        ASSERT_TRUE(ok) << "a doCapture shot";
        ASSERT_TRUE(waitFor([&] { return madeCount() > before; }, 20s)) << "the camera made the picture";
    }
    // The icon shows the open session's picture (a filled body) or the closed one's (outlined,
    // struck through): probed in the photographed tray where tethrix says the icon is.
    bool iconShows(bool connected, const std::string& name) {
        return waitFor(
            [&] {
                const Screen s = screen();
                if (!s.statusItem.valid()) return false;
                const QImage shot = photograph(name);
                // Inside the body clear of the outline, lens and strike; on the strike above the body.
                const int body = inkAt(shot, s.statusItem, 4, 11), strike = inkAt(shot, s.statusItem, 3, 3);
                return connected ? body > 120 && strike < 60 : strike > 120 && body < 60;
            },
            20s);
    }
    void openStatusMenu(int button) {
        click(screen().statusItem, button);
        EXPECT_TRUE(until([](const Screen& s) { return s.statusMenuOpen; })) << "button " << button << " opens the menu";
    }
    void chooseStatusItem(int64_t tag) {
        ASSERT_NO_FATAL_FAILURE(openStatusMenu(3));
        const Screen s = screen();
        ASSERT_TRUE(s.statusMenu.count(tag)) << tag;
        click(s.statusMenu.at(tag).second);
        EXPECT_TRUE(until([](const Screen& s) { return !s.statusMenuOpen; }));
    }
    // The host's requests are answered while the service waits for the user.
    void hostAnswered() {
        ASSERT_NO_FATAL_FAILURE(answered("getCameraSettings"));
        ASSERT_NO_FATAL_FAILURE(answered("listDevices"));
    }

    std::mutex m;
    std::vector<std::string> made;
};

}  // namespace

TEST_F(StatusOnScreen, TheStatusItemItsWindowsAndTheRequestsThatWaitForTheUser) {
    ASSERT_NO_FATAL_FAILURE(writeSettings());
    fs::create_directories(chosen());
    const std::string script = scratch.file("responder.script");
    writeWhole(script, "open " + chosen() + "\nhold open\n");
    ASSERT_NO_FATAL_FAILURE(start({"TETHRIX_TEST_SERIES=1", "KVUI_RESPONDER_SCRIPT=" + script}, false));
    ASSERT_TRUE(until([](const Screen& s) { return s.statusShown && s.statusItem.valid(); }, 60s)) << "in the tray";
    EXPECT_EQ(said("no system tray"), 0u);
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_TRUE(iconShows(true, "status-item-session")) << "StatusItem-Image once the camera is added";

    // Both buttons open the menu; its entries open the control panel and the preferences, one
    // window each however often they are chosen.
    ASSERT_NO_FATAL_FAILURE(openStatusMenu(1));
    photograph("status-menu");
    const Screen menu = screen();
    EXPECT_EQ(menu.statusMenu.size(), 2u);
    EXPECT_EQ(menu.statusMenu.count(101) ? menu.statusMenu.at(101).first : "", kvp::localizedString("MENU_OPEN_ZRM"));
    EXPECT_EQ(menu.statusMenu.count(102) ? menu.statusMenu.at(102).first : "", kvp::localizedString("MENU_SETUP_ZRM"));
    EXPECT_EQ(run({"xdotool", "key", "Escape"}), 0);
    ASSERT_TRUE(until([](const Screen& s) { return !s.statusMenuOpen; }));
    const std::string panel = kvp::localizedString("MENU_DIZ_CONTROLPANEL"), prefs = kvp::localizedString("SETUP_TITLE"),
                      about = kvp::localizedString("MENU_DIZ_ABOUT_ZRM");
    ASSERT_NO_FATAL_FAILURE(chooseStatusItem(101));
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(panel); })) << "the control panel";
    ASSERT_NO_FATAL_FAILURE(chooseStatusItem(102));
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(prefs); })) << "the preferences";
    ASSERT_NO_FATAL_FAILURE(chooseStatusItem(101));
    ASSERT_NO_FATAL_FAILURE(chooseStatusItem(102));
    EXPECT_EQ(screen().windowCount[panel], 1);
    EXPECT_EQ(screen().windowCount[prefs], 1);
    // About, from the application menu in the control panel's bar.
    click(screen().bar[App].first);
    ASSERT_TRUE(until([](const Screen& s) { return s.open.count(App) != 0; }));
    click(screen().item(App, 1).box);
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(about); })) << "the About window";
    photograph("windows");
    ASSERT_NO_FATAL_FAILURE(hostAnswered());

    // Two JPEG shots that are not transferred: the camera deletes them and the notice shows in
    // the screen's top-right corner; the next shot's transferred RAW takes it away.
    const std::string notice = kvp::localizedString("BalloonTipTitle");
    ASSERT_NO_FATAL_FAILURE(shoot());
    ASSERT_NO_FATAL_FAILURE(shoot());
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(notice); }, 30s)) << "the notice";
    const Box n = screen().windows[notice];
    EXPECT_EQ(n.x + n.w, 1280);
    EXPECT_EQ(n.y, 0);
    photograph("notice");
    ASSERT_TRUE(dev.setPropertyInt(kImageQuality, kQualityPair));
    ASSERT_NO_FATAL_FAILURE(shoot());
    auto added = task->expectEvent("objectWasAdded", 30s);
    ASSERT_TRUE(added) << task->lastError();
    const double id = number(added->data.find("capture_id"));
    ASSERT_NO_FATAL_FAILURE(answered("startDownload", Value::table({{Value::str("capture_id"), Value::num(id)}})));
    auto done = task->expectEvent("fileDownloadComplete", 30s);
    ASSERT_TRUE(done) << task->lastError();
    const std::string path = text(done->data.find("file_path"));
    EXPECT_TRUE(madeOne(readWhole(path))) << path << " is the simulator's image, byte for byte";
    EXPECT_TRUE(until([&](const Screen& s) { return !s.shows(notice); }, 30s)) << "gone with the transferred one";

    // The simulator drops the connection: the closed session's picture; back, the open one's.
    server->stop();
    EXPECT_TRUE(iconShows(false, "status-item-no-session")) << "StatusItem-OffImage";
    std::string err;
    ASSERT_TRUE(server->start(&err)) << err;
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_TRUE(iconShows(true, "status-item-session-again"));

    // A series into the missing folder: the panel (the script's first answer chooses a folder),
    // the series' image saved there, byte for byte.
    ASSERT_TRUE(until([](const Screen& s) { return s.controls.count("Series") != 0; })) << screen().controls.size();
    click(screen().controls["Series"]);
    ASSERT_TRUE(saysWithin("control panel stand-in: series on"));
    const size_t before = madeCount();
    dev.pressShutterButton();
    ASSERT_TRUE(waitFor([&] { return madeCount() > before; }, 20s));
    ASSERT_TRUE(saysWithin("save-folder request: " + chosen() + " stored", 60s)) << "the panel was answered";
    ASSERT_TRUE(saysWithin("save-folder request answered: a folder was stored"));
    ASSERT_TRUE(waitFor([&] { return !fs::is_empty(chosen()); }, 30s)) << "saved in the folder chosen";
    for (const auto& e : fs::directory_iterator(chosen()))
        EXPECT_TRUE(madeOne(readWhole(e.path().string()))) << e.path() << " byte for byte";
    EXPECT_FALSE(fs::exists(missing()));
    ASSERT_NO_FATAL_FAILURE(hostAnswered());
    photograph("series-saved");

    // The chosen folder goes too: the next image of the series brings the panel again, held
    // open; the host says "shutdown" meanwhile, the waiter gets no folder and the task ends
    // with 0.
    fs::rename(chosen(), scratch.file("series-taken-away"));
    dev.pressShutterButton();
    ASSERT_TRUE(waitFor([&] { return said("save-folder request: the folder panel opens") == 2; }, 60s)) << "open again";
    ASSERT_NO_FATAL_FAILURE(hostAnswered());
    task->send("shutdown");
    auto status = task->expectExit(60s);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(said("save-folder request answered: no folder"), 1u);
}
