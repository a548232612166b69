// The preferences window as a photographer meets it, on an Xvfb display with a system tray:
// tethrix over the whole road to the simulator on loopback, the window opened from the status
// item, every tab clicked and photographed, a fixed address typed, JPEG transfer cleared and a
// function given a new key with xdotool, then OK: the session's own files, read by Python's
// plistlib, hold those values and every other key as it was, and the new release key typed over
// the control panel shoots. After a restart the window shows what was saved, and then a record
// edited by plistlib (USB alone: both network radios greyed, probed in the picture). The host
// is answered meanwhile.
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "kvplatform/strings.h"
#include "qsdk/QSDK.h"
#include "screen_fixture.h"

using namespace shellscreen;

namespace {

constexpr const char* kAddress = "127.0.73.2";
constexpr int64_t Cam = 2;

std::string text(const Value* v) { return v && v->kind == Value::Kind::String ? v->text : "<none>"; }
double number(const Value* v) { return v && v->kind == Value::Kind::Number ? v->number : -1; }

// The tab bar's tabs, the named text views and what the controls hold, from the rectangles file.
struct Extra {
    std::map<std::string, std::pair<Box, bool>> tabs;         // identifier: place, selected
    std::map<std::string, std::pair<Box, std::string>> text;  // identifier: place, text
    std::map<std::string, bool> enabled;                      // control: enabled
    std::map<std::string, std::string> value;                 // control: state or text
    std::string valueOf(const std::string& id) const { return value.count(id) ? value.at(id) : "<none>"; }
};


// Python's plistlib sets keys of the file (KEY=LITERAL, a Python literal) and writes it back.
int plistlibEdit(const std::string& path, const std::vector<std::string>& edits) {
    const std::string script = "import ast,plistlib,sys\nd=plistlib.load(open(sys.argv[1],'rb'))\n"
                               "for e in sys.argv[2:]:\n k,v=e.split('=',1)\n d[k]=ast.literal_eval(v)\n"
                               "plistlib.dump(d,open(sys.argv[1],'wb'))\n";
    std::vector<std::string> args = {"python3", "-c", script, path};
    args.insert(args.end(), edits.begin(), edits.end());
    return run(args);
}

// What Python's plistlib reads from the file, one "key=value" a line (sorted).
std::string plistlibRead(const std::string& path) {
    const std::string out = path + ".read";
    const std::string script = "import plistlib,sys\nd=plistlib.load(open(sys.argv[1],'rb'))\n"
                               "open(sys.argv[2],'w').write(''.join('%s=%r\\n'%(k,d[k]) for k in sorted(d)))\n";
    if (run({"python3", "-c", script, path, out}) != 0) return "<unreadable>";
    return readWhole(out);
}

std::map<std::string, std::string> asMap(const std::string& lines) {
    std::map<std::string, std::string> m;
    std::istringstream in(lines);
    std::string l;
    while (std::getline(in, l)) {
        const size_t eq = l.find('=');
        if (eq != std::string::npos) m[l.substr(0, eq)] = l.substr(eq + 1);
    }
    return m;
}

class PreferencesOnScreen : public OnScreen {
protected:
    void SetUp() override {
        OnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        serve(kAddress, "ZRM9A.json");
        dev.setImageObserver([this](const camsim::Object&, const std::vector<uint8_t>& b) {
            std::lock_guard<std::mutex> g(m);
            made.push_back(std::string(b.begin(), b.end()));
        });
    }
    bool madeOne(const std::string& bytes) {
        std::lock_guard<std::mutex> g(m);
        return std::find(made.begin(), made.end(), bytes) != made.end();
    }
    Extra extra() const {
        Extra e;
        std::istringstream in(readWhole(rects()));
        std::string line;
        while (std::getline(in, line)) {
            const auto f = rectsFields(line);
            if (f.size() == 7 && f[0] == "tab") e.tabs[f[1]] = {rectsBox(f, 2), f[6] == "1"};
            if (f.size() >= 6 && f[0] == "textview") e.text[f[1]] = {rectsBox(f, 2), f.size() > 6 ? f[6] : ""};
            if (f.size() == 7 && f[0] == "control") e.enabled[f[1]] = f[6] == "1";
            if (f.size() >= 2 && f[0] == "value") e.value[f[1]] = f.size() > 2 ? f[2] : "";
        }
        return e;
    }
    bool untilExtra(const std::function<bool(const Extra&)>& ok) {
        return waitFor([&] { return ok(extra()); }, 20s);
    }
    void chooseTab(const std::string& id) {
        ASSERT_TRUE(untilExtra([&](const Extra& e) { return e.tabs.count(id) != 0; })) << id;
        click(extra().tabs[id].first);
        ASSERT_TRUE(untilExtra([&](const Extra& e) { return e.tabs.count(id) && e.tabs.at(id).second; })) << id << " selected";
    }
    void chooseStatusItem(int64_t tag) {
        click(screen().statusItem, 3);
        ASSERT_TRUE(until([](const Screen& s) { return s.statusMenuOpen; }));
        const Screen s = screen();
        ASSERT_TRUE(s.statusMenu.count(tag)) << tag;
        click(s.statusMenu.at(tag).second);
        ASSERT_TRUE(until([](const Screen& s) { return !s.statusMenuOpen; }));
    }
    std::string settingsFile(const char* name) const {
        for (const std::string& folder : settingsFolders())
            if (std::filesystem::exists(folder + "/" + name)) return folder + "/" + name;
        return "";
    }
    // Keys typed with the pointer over the window of that title, which then has the keyboard.
    void typeOver(const std::string& title, const std::string& key) {
        const Box w = screen().windows[title];
        ASSERT_TRUE(w.valid()) << title;
        ASSERT_EQ(run({"xdotool", "mousemove", "--sync", w.cx(), std::to_string(w.y + w.h - 40), "key", "--clearmodifiers", key}), 0);
    }
    // A key typed into the control panel (clicked first where nothing reacts: it then has the
    // keyboard) shoots: the host is told of the RAW, and the file it downloads is the camera's,
    // byte for byte.
    void keyShoots(const std::string& panel, const std::string& key) {
        const Box w = screen().windows[panel];
        ASSERT_TRUE(w.valid()) << panel;
        click(Box{w.x + 120, w.y + w.h * 3 / 4, 1, 1});  // the section list's empty end
        ASSERT_EQ(run({"xdotool", "key", "--clearmodifiers", key}), 0);
        auto added = task->expectEvent("objectWasAdded", 30s);
        ASSERT_TRUE(added) << key << ": " << task->lastError();
        EXPECT_EQ(text(added->data.find("file_name")).find(".JPG"), std::string::npos) << "the RAW alone";
        const double id = number(added->data.find("capture_id"));
        ASSERT_NO_FATAL_FAILURE(answered("startDownload", Value::table({{Value::str("capture_id"), Value::num(id)}})));
        auto done = task->expectEvent("fileDownloadComplete", 30s);
        ASSERT_TRUE(done) << task->lastError();
        const std::string path = text(done->data.find("file_path"));
        EXPECT_TRUE(madeOne(readWhole(path))) << path << " is the camera's image, byte for byte";
    }
    void closeWindow(const std::string& title) {
        ASSERT_EQ(run({"python3", "-c", kCloseWindowScript, title}), 0);
        ASSERT_TRUE(until([&](const Screen& s) { return !s.shows(title); })) << title << " closed";
    }

    std::mutex m;
    std::vector<std::string> made;  // the camera's images, byte for byte
};

}  // namespace

TEST_F(PreferencesOnScreen, ThePreferencesShowTheRecordAndOkStoresTheUsersChanges) {
    // Alerts are answered by the script (the save error's OK).
    const std::string script = scratch.file("responder.script");
    writeWhole(script, "alert 1000\n");
    ASSERT_NO_FATAL_FAILURE(start({"KVUI_RESPONDER_SCRIPT=" + script}));
    ASSERT_TRUE(until([](const Screen& s) { return s.statusShown && s.statusItem.valid(); }, 60s)) << "in the tray";
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_NO_FATAL_FAILURE(answered("getCameraSettings"));
    const std::string settingsPath = settingsFile("settings.plist"), shortcutPath = settingsFile("Shortcut.plist");
    ASSERT_FALSE(settingsPath.empty());
    const auto settingsBefore = asMap(plistlibRead(settingsPath));
    const auto shortcutsBefore = asMap(plistlibRead(shortcutPath));
    ASSERT_FALSE(settingsBefore.empty());

    const std::string title = kvp::localizedString("SETUP_TITLE");
    ASSERT_NO_FATAL_FAILURE(chooseStatusItem(102));
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(title); })) << "the preferences";
    ASSERT_TRUE(untilExtra([](const Extra& e) { return e.tabs.count("connection") && e.tabs.at("connection").second; }));
    EXPECT_EQ(extra().tabs.size(), 6u) << "no linked-applications tab";
    Screen s = screen();
    const QImage connection = photograph("preferences-connection");
    // The selected tab is drawn apart from the others.
    const Box selected = extra().tabs["connection"].first, other = extra().tabs["fileType"].first;
    ASSERT_TRUE(selected.valid() && other.valid());
    EXPECT_NE(connection.pixel(selected.x + selected.w / 2, selected.y + 3), connection.pixel(other.x + other.w / 2, other.y + 3))
        << "the selected tab stands out";

    // A fixed address: the address radio, the simulator's address typed into the field.
    click(s.controls["radioBtnWiFi_IP"]);
    ASSERT_TRUE(untilExtra([](const Extra& e) { return e.enabled.count("ipaddress") && e.enabled.at("ipaddress"); }));
    click(screen().controls["ipaddress"]);
    EXPECT_EQ(run({"xdotool", "key", "--delay", "20", "ctrl+a", "BackSpace"}), 0);
    EXPECT_EQ(run({"xdotool", "type", "--delay", "30", kAddress}), 0);
    photograph("preferences-connection-address");

    // JPEG transfer cleared.
    ASSERT_NO_FATAL_FAILURE(chooseTab("fileType"));
    photograph("preferences-file-type");
    click(screen().controls["chkTransferJPEG"]);
    ASSERT_TRUE(untilExtra([](const Extra& e) { return e.enabled.count("chkTransferRAW") && !e.enabled.at("chkTransferRAW"); }))
        << "the box left cannot be cleared";
    photograph("preferences-file-type-raw-only");
    ASSERT_NO_FATAL_FAILURE(chooseTab("sequentialShooting"));
    photograph("preferences-sequential");
    ASSERT_NO_FATAL_FAILURE(chooseTab("histogram"));
    photograph("preferences-histogram");
    ASSERT_NO_FATAL_FAILURE(chooseTab("liveView"));
    photograph("preferences-live-view");

    // A new key for the priority switch (row 8); the menus are off on this tab.
    ASSERT_NO_FATAL_FAILURE(chooseTab("shortcutSettings"));
    ASSERT_TRUE(until([](const Screen& s) { return s.bar.count(1) == 0 || !s.bar.at(1).second; })) << "menus off";
    ASSERT_TRUE(untilExtra([](const Extra& e) { return e.text.count("keyField8") != 0; }));
    click(extra().text["keyField8"].first);
    EXPECT_EQ(run({"xdotool", "key", "F6"}), 0);
    ASSERT_TRUE(untilExtra([](const Extra& e) { return e.text.count("keyField8") && e.text.at("keyField8").second == "F6"; }))
        << "the key stays in its field";
    // And the release's (row 0; F12 by default).
    click(extra().text["keyField0"].first);
    EXPECT_EQ(run({"xdotool", "key", "F7"}), 0);
    ASSERT_TRUE(untilExtra([](const Extra& e) { return e.text.count("keyField0") && e.text.at("keyField0").second == "F7"; }));
    // Another function's key turns that row red and is refused.
    click(extra().text["keyField9"].first);
    EXPECT_EQ(run({"xdotool", "key", "F6"}), 0);
    const std::string oldKey = extra().text["keyField9"].second;
    const Box red = extra().text["keyField8"].first;
    auto reddish = [&](const QImage& shot) {
        for (int y = red.y + 2; y < red.y + red.h - 2; ++y)
            for (int x = red.x + 2; x < red.x + red.w - 2; ++x) {
                const QRgb p = shot.pixel(x, y);
                if (qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90) return true;
            }
        return false;
    };
    EXPECT_TRUE(waitFor([&] { return reddish(photograph("preferences-shortcut-keys")); }, 10s)) << "the clashing key is red";
    EXPECT_EQ(extra().text["keyField9"].second, oldKey) << "the refused key is not taken";
    ASSERT_NO_FATAL_FAILURE(answered("listDevices"));

    // OK, from the file-type tab.
    ASSERT_NO_FATAL_FAILURE(chooseTab("fileType"));
    click(screen().controls["btnOK"]);
    ASSERT_TRUE(until([&](const Screen& s) { return !s.shows(title); })) << "closed after the save";
    ASSERT_TRUE(waitFor([&] { return asMap(plistlibRead(settingsPath))["TransferJPEG"] == "False"; }, 20s));
    const auto settingsAfter = asMap(plistlibRead(settingsPath));
    const auto shortcutsAfter = asMap(plistlibRead(shortcutPath));
    EXPECT_EQ(settingsAfter.at("CameraIPAddress"), std::string("'") + kAddress + "'");
    EXPECT_EQ(settingsAfter.at("ConnectType"), "32") << "the fixed address alone, as the network box was";
    EXPECT_EQ(settingsAfter.at("WiFiDetectionMethod"), "1");
    for (const auto& [key, value] : settingsBefore) {
        if (key == "TransferJPEG" || key == "CameraIPAddress" || key == "ConnectType" || key == "WiFiDetectionMethod") continue;
        // The session reads an empty save folder as its default folder, which the window shows and keeps.
        if (key == "StorageSavePath" && value == "''") {
            EXPECT_NE(settingsAfter.at(key), "''");
            continue;
        }
        EXPECT_EQ(settingsAfter.count(key) ? settingsAfter.at(key) : "<gone>", value) << key;
    }
    EXPECT_EQ(shortcutsAfter.count("PcCamera") ? shortcutsAfter.at("PcCamera") : "<none>", "'F6'");
    EXPECT_EQ(shortcutsAfter.count("Shoot") ? shortcutsAfter.at("Shoot") : "<none>", "'F7'");
    EXPECT_EQ(screen().item(Cam, 9).shortcut, "F6") << "the priority switch's menu item carries the new key";
    EXPECT_EQ(screen().item(Cam, 1).shortcut, "F7") << "and the release's";
    EXPECT_TRUE(screen().bar.count(1) && screen().bar.at(1).second) << "the menus on again";
    for (const auto& [key, value] : shortcutsBefore)
        if (key != "PcCamera" && key != "Shoot") EXPECT_EQ(shortcutsAfter.count(key) ? shortcutsAfter.at(key) : "<gone>", value) << key;
    ASSERT_NO_FATAL_FAILURE(answered("getCameraSettings"));

    // The host's next shot on RAW+JPEG brings the RAW alone: JPEG files are no longer transferred.
    ASSERT_TRUE(dev.setPropertyInt(0xD018, 4));
    bool shot = false;
    for (int i = 0; i < 40 && !shot; ++i) {
        auto r = task->expectReply(task->send("doCapture"), 20s);
        ASSERT_TRUE(r) << task->lastError();
        shot = r->name == "ok";
        if (!shot) std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(shot) << "a doCapture shot";
    auto added = task->expectEvent("objectWasAdded", 30s);
    ASSERT_TRUE(added) << task->lastError();
    const Value* name = added->data.find("file_name");
    ASSERT_TRUE(name && name->kind == Value::Kind::String);
    EXPECT_EQ(name->text.find(".JPG"), std::string::npos) << name->text << ": the RAW";
    EXPECT_FALSE(task->expectEvent("objectWasAdded", 3s)) << "no JPEG follows";

    // The new key runs its function at once, typed over the control panel: the release's shoots,
    // and the image the host is told of is the camera's, byte for byte. Its old key runs nothing.
    const std::string panel = kvp::localizedString("PLUGIN_MANAGER_NAME_ZRM");
    ASSERT_NO_FATAL_FAILURE(chooseStatusItem(101));
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(panel); }, 30s)) << "the control panel";
    ASSERT_TRUE(until([](const Screen& s) { return s.bar.count(Cam) && s.bar.at(Cam).second; })) << "the Camera menu on";
    // This model releases on its own priority too (its priority switch is hidden).
    ASSERT_TRUE(until([](const Screen& s) { return s.item(Cam, 1).enabled; })) << "the release item on";
    ASSERT_NO_FATAL_FAILURE(keyShoots(panel, "F7"));
    ASSERT_NO_FATAL_FAILURE(typeOver(panel, "F12"));
    EXPECT_FALSE(task->expectEvent("objectWasAdded", 2s)) << "F12 shoots no more";
    photograph("preferences-keys-used");
    ASSERT_NO_FATAL_FAILURE(closeWindow(panel));  // it covers the tray

    // The camera refuses the card-recording write: the record is stored, "Settings Save Error"
    // shows and the window stays for another try, which goes through once the camera takes it.
    ASSERT_NO_FATAL_FAILURE(chooseStatusItem(102));
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(title); }));
    ASSERT_NO_FATAL_FAILURE(chooseTab("fileType"));
    camsim::OpFault refuse;
    refuse.op = 0x1016;
    refuse.kind = camsim::FaultKind::Refuse;
    refuse.response = 0x2002;  // a general error: a busy camera would be tried again
    refuse.param0 = camsim::ptp::MediaRecord;  // the card recording's write alone
    refuse.remaining = 1;                       // the camera takes the next one
    dev.addFault(refuse);
    ASSERT_EQ(extra().valueOf("chkCardJPEG"), "1");
    click(screen().controls["chkCardJPEG"]);
    ASSERT_TRUE(untilExtra([](const Extra& e) { return e.valueOf("chkCardJPEG") == "0"; })) << "JPEG on the card cleared";
    click(screen().controls["btnOK"]);
    ASSERT_TRUE(saysWithin("preferences: the settings could not be saved")) << "Settings Save Error";
    ASSERT_NO_FATAL_FAILURE(answered("listDevices"));
    EXPECT_TRUE(screen().shows(title)) << "the window stays open";
    photograph("preferences-save-refused");
    dev.clearFaults();
    click(screen().controls["btnOK"]);
    ASSERT_TRUE(until([&](const Screen& s) { return !s.shows(title); })) << "saved on the second try";
    EXPECT_EQ(asMap(plistlibRead(settingsPath))["CardJPEG"], "False");
    EXPECT_EQ(dev.property(camsim::ptp::MediaRecord) ? dev.property(camsim::ptp::MediaRecord)->curInt : -1, QSDK_MEDIAREC_RAW)
        << "the camera records RAW alone on its card";
    ASSERT_NO_FATAL_FAILURE(answered("getCameraSettings"));

    // A restart over the files as saved: tethrix finds the camera at the saved address and the
    // window shows what was saved.
    task->send("shutdown");
    auto status = task->expectExit(60s);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
    std::filesystem::remove(rects());  // the last run's places
    ASSERT_NO_FATAL_FAILURE(start({"KVUI_RESPONDER_SCRIPT=" + script}, false));
    ASSERT_TRUE(until([](const Screen& s) { return s.statusShown && s.statusItem.valid(); }, 60s)) << "in the tray again";
    ASSERT_NO_FATAL_FAILURE(connect()) << "at the saved address, with the saved card recording";
    ASSERT_NO_FATAL_FAILURE(answered("getCameraSettings"));
    // This time the preferences come from the control panel's application menu.
    ASSERT_NO_FATAL_FAILURE(chooseStatusItem(101));
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(panel) && s.bar.count(1) && s.bar.at(1).first.valid(); }, 30s));
    click(screen().bar[1].first);
    ASSERT_TRUE(until([](const Screen& s) { return s.open.count(1) != 0; }));
    click(screen().item(1, 3).box);
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(title); })) << "the preferences after the restart";
    ASSERT_TRUE(untilExtra([](const Extra& e) { return e.value.count("ipaddress") != 0; }));
    Extra shown = extra();
    EXPECT_EQ(shown.valueOf("chkConnectType_USB"), "0");
    EXPECT_EQ(shown.valueOf("chkConnectType_WiFi"), "1");
    EXPECT_EQ(shown.valueOf("radioBtnWiFi_IP"), "1");
    EXPECT_EQ(shown.valueOf("radioBtnWiFi_Local"), "0");
    EXPECT_EQ(shown.valueOf("ipaddress"), kAddress);
    EXPECT_TRUE(shown.enabled["radioBtnWiFi_Local"] && shown.enabled["radioBtnWiFi_IP"]);
    const QImage radiosOn = photograph("preferences-after-restart");
    const Box local = screen().controls["radioBtnWiFi_Local"], address = screen().controls["radioBtnWiFi_IP"];
    ASSERT_NO_FATAL_FAILURE(chooseTab("fileType"));
    shown = extra();
    EXPECT_EQ(shown.valueOf("chkTransferJPEG"), "0");
    EXPECT_EQ(shown.valueOf("chkTransferRAW"), "1");
    EXPECT_EQ(shown.valueOf("chkCardJPEG"), "0");
    EXPECT_EQ(shown.valueOf("chkCardRAW"), "1");
    ASSERT_NO_FATAL_FAILURE(chooseTab("shortcutSettings"));
    ASSERT_TRUE(untilExtra([](const Extra& e) { return e.text.count("keyField8") != 0; }));
    EXPECT_EQ(extra().text["keyField8"].second, "F6");
    EXPECT_EQ(extra().text["keyField0"].second, "F7");
    // A key accepted in the editor acts at once, before any OK: back on another tab (the menus
    // on again), it shoots in the control panel; a plain close keeps it until the next load.
    click(extra().text["keyField0"].first);
    EXPECT_EQ(run({"xdotool", "key", "F8"}), 0);
    ASSERT_TRUE(untilExtra([](const Extra& e) { return e.text.count("keyField0") && e.text.at("keyField0").second == "F8"; }));
    ASSERT_NO_FATAL_FAILURE(chooseTab("fileType"));
    ASSERT_TRUE(until([](const Screen& s) { return s.item(Cam, 1).shortcut == "F8"; })) << "on the release item at once";
    ASSERT_NO_FATAL_FAILURE(keyShoots(panel, "F8"));
    ASSERT_NO_FATAL_FAILURE(closeWindow(title));
    ASSERT_NO_FATAL_FAILURE(keyShoots(panel, "F8"));
    ASSERT_NO_FATAL_FAILURE(closeWindow(panel));  // it covers the tray

    // The record edited by Python's plistlib while tethrix runs: the window opened next shows the
    // edit. USB alone greys both network radios, in the picture too.
    ASSERT_EQ(plistlibEdit(settingsPath, {"ConnectType=1", "hgDispMode=1", "lvDispClickOpeMode=2", "lvImageAreaBackColor=1"}), 0);
    ASSERT_EQ(plistlibEdit(shortcutPath, {"AF='F9'"}), 0);
    ASSERT_NO_FATAL_FAILURE(chooseStatusItem(102));
    ASSERT_TRUE(until([&](const Screen& s) { return s.shows(title); })) << "the preferences over the edited record";
    ASSERT_TRUE(untilExtra([](const Extra& e) { return e.value.count("chkConnectType_USB") != 0; }));
    shown = extra();
    EXPECT_EQ(shown.valueOf("chkConnectType_USB"), "1");
    EXPECT_EQ(shown.valueOf("chkConnectType_WiFi"), "0");
    EXPECT_FALSE(shown.enabled["radioBtnWiFi_Local"] || shown.enabled["radioBtnWiFi_IP"] || shown.enabled["ipaddress"]);
    const QImage radiosOff = photograph("preferences-edited-usb-only");
    EXPECT_EQ(screen().controls["radioBtnWiFi_Local"].y, local.y) << "the same place";
    for (const Box& radio : {local, address})
        EXPECT_LT(inkOf(radiosOn, radio) + 40, inkOf(radiosOff, radio)) << "a greyed radio is drawn lighter";
    ASSERT_NO_FATAL_FAILURE(chooseTab("histogram"));
    EXPECT_EQ(extra().valueOf("radioBtnHistogram_RGBValue"), "1");
    EXPECT_EQ(extra().valueOf("radioBtnHistogram_BrightnessValue"), "0");
    ASSERT_NO_FATAL_FAILURE(chooseTab("liveView"));
    shown = extra();
    EXPECT_EQ(shown.valueOf("radioBtnLiveView_ClickOpe_Shoot"), "1");
    EXPECT_EQ(shown.valueOf("radioBtnLiveView_ClickOpe_FocusAreaMove"), "0");
    EXPECT_EQ(shown.valueOf("radioBtnLiveView_ImageAreaBKColor_2"), "1");
    ASSERT_NO_FATAL_FAILURE(chooseTab("shortcutSettings"));
    ASSERT_TRUE(untilExtra([](const Extra& e) { return e.text.count("keyField4") != 0; }));
    EXPECT_EQ(extra().text["keyField4"].second, "F9") << "the focus key as edited";
    EXPECT_EQ(extra().text["keyField0"].second, "F7") << "the release key as stored, the unsaved one gone";
    EXPECT_EQ(screen().item(Cam, 1).shortcut, "F7");
    ASSERT_NO_FATAL_FAILURE(closeWindow(title));
    ASSERT_NO_FATAL_FAILURE(answered("listDevices"));
}
