// The status item and the windows it opens, offscreen over the tether service's recording fake
// camera and a settings record in memory: the item's menu and picture, the listener's table of
// codes, the save-folder request with the scripted responder, the application-error alert, the
// notice on a stepped clock, one window of each kind, and the end of the session letting every
// thread it holds go.
#include <QAction>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "kvcamera/KVEventCodes.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/strings.h"
#include "controls/imagebuttons.h"
#include "kvshellui/NotificationWindowController.h"
#include "kvshellui/StatusMenuController.h"
#include "kvui/animation.h"
#include "kvui/image.h"
#include "kvui/menu.h"
#include "kvui/screen.h"
#include "menus_fixture.h"
#include "scratch_dir.h"

using namespace shelltest;
using namespace std::chrono_literals;
using kvuitest::scripted;
using kvuitest::waitUntil;
using Record = kvui::ScriptedResponder::Record;

namespace {

constexpr int64_t App = TetherTaskUI::kMenuApplication, Cam = TetherTaskUI::kMenuCamera;

// The settings record as the session keeps it in its files.
class MemoryRecord : public SettingsRecordAccess {
public:
    int64_t ReadProperty(_KORVLR_PROPERTY* r) override {
        std::lock_guard g(m_);
        *r = *record_;
        return 0;
    }
    int64_t WriteProperty(_KORVLR_PROPERTY* r) override {
        std::lock_guard g(m_);
        *record_ = *r;
        ++writes_;
        return 0;
    }
    std::string savePath() {
        std::lock_guard g(m_);
        return std::string(record_->StorageSavePath, strnlen(record_->StorageSavePath, sizeof record_->StorageSavePath));
    }
    // What follows the path's terminator in its field is zero.
    bool fieldClean() {
        std::lock_guard g(m_);
        const size_t n = strnlen(record_->StorageSavePath, sizeof record_->StorageSavePath);
        for (size_t i = n; i < sizeof record_->StorageSavePath; ++i)
            if (record_->StorageSavePath[i] != 0) return false;
        return n < sizeof record_->StorageSavePath;
    }
    int writes() {
        std::lock_guard g(m_);
        return writes_;
    }
    void setSavePath(const std::string& path) {
        std::lock_guard g(m_);
        std::strncpy(record_->StorageSavePath, path.c_str(), sizeof record_->StorageSavePath - 1);
    }

private:
    std::mutex m_;
    std::unique_ptr<_KORVLR_PROPERTY> record_ = std::make_unique<_KORVLR_PROPERTY>();
    int writes_ = 0;
};

bool samePicture(const kvui::Image& shown, const char* name) {
    const kvui::Image want = kvui::Image::imageNamed(name);
    return !want.isNull() && !shown.isNull() && shown.qimage() == want.qimage();
}

// A folder whose path is exactly `bytes` long, its names made of `unit` (ASCII or not), made on
// disk under the base.
std::string folderOfLength(const std::string& base, size_t bytes, const std::string& unit) {
    auto name = [&](size_t length) {
        std::string n;
        while (n.size() + unit.size() <= length) n += unit;
        return n + std::string(length - n.size(), 'd');
    };
    std::string path = base;
    while (bytes - path.size() > 121) path += "/" + name(100);
    path += "/" + name(bytes - path.size() - 1);
    std::filesystem::create_directories(path);
    return path;
}

class Status : public Menus {
protected:
    void SetUp() override {
        Menus::SetUp();
        ASSERT_FALSE(scratch.path().empty());
        record = std::make_shared<MemoryRecord>();
        status = std::make_unique<StatusMenuController>(*ui, ui->cameraAccess(), record);
        mark = scripted().records().size();
    }
    void TearDown() override {
        status.reset();
        Menus::TearDown();
    }
    // The listener called on a thread of the service, as the camera object calls it.
    std::future<int64_t> raise(int64_t code) {
        StatusMenuController* s = status.get();
        return std::async(std::launch::async, [s, code] { return StatusMenuController::cameraEvent(0, code, s); });
    }
    // The main run loop turns until the thread has its answer.
    static bool answered(std::future<int64_t>& f, int ms = 5000) {
        return waitUntil([&] { return f.wait_for(0s) == std::future_status::ready; }, ms);
    }
    // The step runs on a thread of its own once a held request is open: the main thread turns
    // inside that request's loop meanwhile, so only another thread can look and answer.
    static std::thread whileHeld(std::function<void()> step) {
        return std::thread([step] {
            while (!scripted().isHolding()) std::this_thread::sleep_for(1ms);
            step();
        });
    }
    // The responder's records since the test began.
    std::vector<Record> asked() {
        std::vector<Record> all = scripted().records();
        return std::vector<Record>(all.begin() + long(mark), all.end());
    }
    size_t askedOf(const std::string& kind) {
        size_t n = 0;
        for (const Record& r : asked()) n += r.kind == kind;
        return n;
    }

    ScratchDir scratch;
    std::shared_ptr<MemoryRecord> record;
    std::unique_ptr<StatusMenuController> status;
    size_t mark = 0;
};

}  // namespace

// The item: its menu of two, its tool tip, and a template picture that follows the session,
// changed on the main queue after the listener has returned.
TEST_F(Status, TheItemItsMenuAndItsPictureFollowTheSession) {
    kvui::StatusItem* item = status->statusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(samePicture(item->image(), "StatusItem-Image")) << "a session is open";
    EXPECT_TRUE(item->image().isTemplate());
    EXPECT_TRUE(item->highlightMode());
    EXPECT_EQ(item->length(), kvui::StatusItem::kVariableLength);
    EXPECT_FALSE(item->isShownInTray()) << "offscreen there is no tray";
    const std::string tip = kvp::localizedString("APP_BALOON_TEXT_ZRM");
    EXPECT_NE(tip, "APP_BALOON_TEXT_ZRM") << "has its English text";
    EXPECT_EQ(item->toolTip(), tip);
    ASSERT_NE(item->menu(), nullptr);
    const auto& items = item->menu()->itemArray();
    ASSERT_EQ(items.size(), 2u);
    const std::pair<int64_t, const char*> rows[] = {{101, "MENU_OPEN_ZRM"}, {102, "MENU_SETUP_ZRM"}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(items[i]->tag(), rows[i].first);
        EXPECT_EQ(items[i]->title(), kvp::localizedString(rows[i].second));
        EXPECT_NE(items[i]->title(), rows[i].second) << "has its English text";
    }

    script([](fakecamera::Script& s) { s.connected = false; });
    EXPECT_EQ(StatusMenuController::cameraEvent(0, KVT_EVENTTYPE_CAMERA_DISCONNECTED, status.get()), 0);
    EXPECT_TRUE(samePicture(item->image(), "StatusItem-Image")) << "queued, not changed inside the camera's call";
    EXPECT_TRUE(waitUntil([&] { return samePicture(item->image(), "StatusItem-OffImage"); }));
    EXPECT_TRUE(item->image().isTemplate());
    script([](fakecamera::Script& s) { s.connected = true; });
    auto opened = raise(KVT_EVENTTYPE_CAMERA_CONNECTED);
    ASSERT_TRUE(answered(opened));
    EXPECT_EQ(opened.get(), 0);
    EXPECT_TRUE(waitUntil([&] { return samePicture(item->image(), "StatusItem-Image"); }));
}

// Codes that ask nobody are answered at once, and neither the notice's nor any other window
// opens for them; the notice's own codes return before the window is touched.
TEST_F(Status, OtherCodesAreAnsweredAtOnce) {
    const size_t windows = kvui::Window::all().size();
    for (int64_t code : {KVT_EVENTTYPE_LIVEVIEW_IMAGE, KVT_EVENTTYPE_UPDATE, KVT_EVENTTYPE_IMAGECAPTURED,
                         KVT_EVENTTYPE_BUFFER_CAPACITY, KVT_EVENTTYPE_BULB_PRIORITY_CHANGED,
                         KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_START, KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_END,
                         KVT_EVENTTYPE_SAVE_FAILED, KVT_EVENTTYPE_PRIORITY_MODE_RESTORED, KVT_EVENTTYPE_PRIORITY_PC_REQUEST}) {
        auto f = raise(code);
        ASSERT_EQ(f.wait_for(5s), std::future_status::ready) << code << ": without the main thread";
        EXPECT_EQ(f.get(), 0) << code;
    }
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(kvui::Window::all().size(), windows);
    EXPECT_TRUE(asked().empty());
    for (int64_t code : {KVT_EVENTTYPE_DELETE_NOTICE, KVT_EVENTTYPE_DELETE_NOTICE_END}) {
        auto f = raise(code);
        ASSERT_EQ(f.wait_for(5s), std::future_status::ready) << code;
        EXPECT_EQ(f.get(), 0) << code;
    }
    EXPECT_EQ(status->notification(), nullptr) << "made on the main queue";
    EXPECT_TRUE(waitUntil([&] { return status->notification() != nullptr; }));
}

// 110 on two threads while the panel is open: one panel, opened over the control panel when
// that is open and on its own otherwise; both threads are held until it is answered, then
// both get 1 for a writable folder (stored in the record) and 0 when it is cancelled.
TEST_F(Status, TwoRequestsShareOnePanelAndItsAnswer) {
    const std::string chosen = scratch.file("series");
    std::filesystem::create_directories(chosen);
    record->setSavePath(scratch.file("gone"));
    struct Case {
        const char* what;
        bool panelOpen;
        int64_t response;
        int64_t result;
        std::string stored;
    } cases[] = {
        {"a writable folder", true, kvui::ModalResponseOK, 1, chosen},
        {"cancelled", false, kvui::ModalResponseCancel, 0, chosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.panelOpen) status->showDiravedudProUI();
        const size_t opens = askedOf("open");
        scripted().answerHeld("open");
        auto first = raise(KVT_EVENTTYPE_SAVE_FOLDER_UNWRITABLE);
        std::future<int64_t> second;
        std::thread answer = whileHeld([&] {
            second = raise(KVT_EVENTTYPE_SAVE_FOLDER_UNWRITABLE);
            while (status->waitingRequests() != 2) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(askedOf("open"), opens + 1) << "one panel";
            EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << "held while the panel is open";
            const Record panel = asked().back();
            EXPECT_EQ(panel.kind, "open");
            EXPECT_GE(panel.level, StatusMenuController::kPanelLevel);
            EXPECT_EQ(panel.parent, c.panelOpen ? kvp::localizedString("MENU_DIZ_CONTROLPANEL") : std::string())
                << "a sheet on the control panel, else on its own";
            EXPECT_EQ(panel.title, kvp::localizedString("SEQSHOOT_SAVE_FOLDER_MESSAGE"));
            scripted().releaseHeld(c.response, {chosen});
        });
        ASSERT_TRUE(answered(first));
        answer.join();
        ASSERT_TRUE(answered(second));
        EXPECT_EQ(first.get(), c.result);
        EXPECT_EQ(second.get(), c.result);
        EXPECT_EQ(record->savePath(), c.stored);
        EXPECT_EQ(status->waitingRequests(), 0u);
        if (c.panelOpen) status->controlPanel()->window().performClose();
    }
    EXPECT_EQ(record->writes(), 1) << "written once, for the folder chosen";
}

// A folder the record cannot take: not writable (below a regular file), or a path of 244
// bytes (fewer characters: "é" is two bytes). The waiter gets 0, the user an alert that says
// why, and the panel opens again; a folder chosen then is stored for nobody in particular. A
// path of 243 bytes is taken whole, terminated in its field.
TEST_F(Status, AFolderTheRecordCannotTakeIsRefusedAndThePanelOpensAgain) {
    const std::string file = scratch.file("file");
    writeWhole(file, "not a folder");
    const std::string under = file + "/series";
    const std::string long244 = folderOfLength(scratch.path(), 244, "é");
    const std::string long243 = folderOfLength(scratch.path(), 243, "d");
    ASSERT_EQ(long244.size(), 244u);
    ASSERT_EQ(long243.size(), 243u);
    ASSERT_LT(QString::fromStdString(long244).size(), 244) << "fewer characters than bytes";
    std::string longMessage = kvp::localizedString(StatusMenuController::kLongPathMessage);
    longMessage.replace(longMessage.find("%d"), 2, "243");
    const std::string later = scratch.file("later");
    std::filesystem::create_directories(later);
    struct Case {
        const char* what;
        std::string path;
        std::string alert;  // empty: taken
    } cases[] = {
        {"below a regular file", under, kvp::localizedString("ZV_ERROR_FOLDER")},
        {"244 bytes", long244, longMessage},
        {"243 bytes", long243, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t from = asked().size();
        const int writes = record->writes();
        scripted().answerOpen({c.path});
        if (!c.alert.empty()) {
            scripted().answerAlert(kvui::AlertFirstButtonReturn);
            scripted().answerOpen({later});  // the panel again
        }
        auto f = raise(KVT_EVENTTYPE_SAVE_FOLDER_UNWRITABLE);
        ASSERT_TRUE(answered(f));
        EXPECT_EQ(f.get(), c.alert.empty() ? 1 : 0);
        if (c.alert.empty()) {
            EXPECT_EQ(record->savePath(), c.path);
            EXPECT_TRUE(record->fieldClean());
            EXPECT_EQ(record->writes(), writes + 1);
            continue;
        }
        // The last case left the same folder stored: this one's store is the write it adds.
        ASSERT_TRUE(waitUntil([&] { return record->writes() == writes + 1 && record->savePath() == later; }))
            << "the panel again, then stored";
        const std::vector<Record> seen = asked();
        ASSERT_EQ(seen.size(), from + 3);
        EXPECT_EQ(seen[from].kind, "open");
        EXPECT_EQ(seen[from + 1].kind, "alert");
        EXPECT_EQ(seen[from + 1].title, c.alert);
        EXPECT_GE(seen[from + 1].level, StatusMenuController::kPanelLevel);
        EXPECT_EQ(seen[from + 2].kind, "open");
        EXPECT_EQ(record->writes(), writes + 1) << "only the folder chosen the second time";
        EXPECT_EQ(status->waitingRequests(), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(under));
}

// 117: the alert, modal, holds the raising thread until it is answered; then 0.
TEST_F(Status, TheApplicationErrorAlertHoldsItsThreadUntilAnswered) {
    scripted().answerHeld("alert");
    auto f = raise(KVT_EVENTTYPE_FILE_OPEN_FAILED);
    std::thread answer = whileHeld([&] {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(f.wait_for(0s), std::future_status::timeout);
        const Record alert = asked().back();
        EXPECT_EQ(alert.kind, "alert");
        EXPECT_EQ(alert.title, "KORVALUX ZRM Varnel    Application Error");
        scripted().releaseHeld(kvui::AlertFirstButtonReturn);
    });
    ASSERT_TRUE(answered(f));
    answer.join();
    EXPECT_EQ(f.get(), 0);
}

// The notice, on a stepped clock: 112 shows it in the main screen's visible frame's top-right
// corner; a second 112 within 5 s keeps it until 5 s after that one; 113 hides it at once.
TEST_F(Status, TheNoticeStaysFiveSecondsAfterTheLastShowAndGoesOn113) {
    auto clock = std::make_shared<kvui::SteppedClock>();
    kvui::Clock::setMain(clock);
    auto notice = [&](int64_t code) {
        EXPECT_EQ(StatusMenuController::cameraEvent(0, code, status.get()), 0);
        waitUntil([] { return false; }, 30);  // the main queue's turn
    };
    auto shown = [&] { return status->notification() && status->notification()->window().isVisible(); };
    notice(KVT_EVENTTYPE_DELETE_NOTICE);
    ASSERT_TRUE(waitUntil(shown));
    NotificationWindowController* n = status->notification();
    EXPECT_EQ(n->window().level(), StatusMenuController::kFloatingLevel);
    const kvui::Rect frame = n->window().frame(), visible = kvui::Screen::mainScreen().visibleFrame();
    EXPECT_EQ(frame.maxX(), visible.maxX());
    EXPECT_EQ(frame.maxY(), visible.maxY());
    EXPECT_TRUE(samePicture(n->imgIcon->image(), "128_W.png"));
    EXPECT_EQ(n->lblTitle->stringValue(), kvp::localizedString("BalloonTipTitle"));
    EXPECT_EQ(n->lblInformativeText->string(), kvp::localizedString("BalloonTipMsg"));
    EXPECT_NE(n->lblInformativeText->string(), "BalloonTipMsg");

    clock->advance(3);
    notice(KVT_EVENTTYPE_DELETE_NOTICE);
    clock->advance(3);
    EXPECT_TRUE(shown()) << "6 s after the first, 3 s after the second";
    clock->advance(1.9);
    EXPECT_TRUE(shown());
    clock->advance(0.2);
    EXPECT_FALSE(shown()) << "5 s after the second";

    notice(KVT_EVENTTYPE_DELETE_NOTICE);
    EXPECT_TRUE(shown());
    EXPECT_EQ(status->notification(), n) << "the same window";
    notice(KVT_EVENTTYPE_DELETE_NOTICE_END);
    EXPECT_FALSE(shown()) << "at once";
    clock->advance(10);
    EXPECT_FALSE(shown());
    kvui::Clock::setMain(nullptr);
}

// Each window opens once however often it is asked for, at its level, and is forgotten when
// it closes (and freed on a later turn); the next opening makes a new one. The control panel's
// close takes every shortcut listener away and the menus follow.
TEST_F(Status, EachWindowOpensOnceAndIsForgottenWhenItCloses) {
    fillRegistry({{8, "P"}});
    struct Row {
        const char* what;
        std::function<void()> open;
        std::function<kvui::Window*()> window;
        int level;
        std::function<void()> close;
    } rows[] = {
        {"control panel", [&] { status->showDiravedudProUI(); },
         [&] { return status->controlPanel() ? &status->controlPanel()->window() : nullptr; }, 0,
         [&] { status->controlPanel()->window().performClose(); }},
        {"preferences", [&] { status->showProperty(); status->showSetUpMenu(); },
         [&] { return status->preferences() ? &status->preferences()->window() : nullptr; },
         StatusMenuController::kFloatingLevel, [&] { status->preferences()->window().performClose(); }},
        {"About", [&] { status->showAbout(); },
         [&] { return status->aboutBox() ? &status->aboutBox()->window() : nullptr; }, StatusMenuController::kAboutLevel,
         [&] { status->aboutBox()->btnClose->performClick(); }},
        {"camera status", [&] { status->showDiravedudStdUI(); },
         [&] { return status->cameraStatus() ? status->cameraStatus()->window() : nullptr; },
         StatusMenuController::kPanelLevel, [&] { status->cameraStatus()->onExit(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const size_t before = kvui::Window::all().size();
        r.open();
        kvui::Window* w = r.window();
        ASSERT_NE(w, nullptr);
        r.open();
        EXPECT_EQ(r.window(), w) << "the same window";
        EXPECT_EQ(kvui::Window::all().size(), before + 1);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->level(), r.level);
        EXPECT_NE(w->title(), "") << "titled";
        Recorder listener;
        CShortcutKeyManager::GetInstance().AddListener(&Recorder::call, &listener);
        r.close();
        EXPECT_EQ(r.window(), nullptr) << "forgotten";
        EXPECT_TRUE(waitUntil([&] { return kvui::Window::all().size() == before; })) << "freed";
        ui->doMenuAction(item(Cam, 9));
        const bool panel = std::string(r.what) == "control panel";
        EXPECT_EQ(listener.got.empty(), panel) << "only the panel's close empties the registry's listeners";
        CShortcutKeyManager::GetInstance().RemoveAllListeners();
        CShortcutKeyManager::GetInstance().SetBusy(false);
        r.open();
        EXPECT_NE(r.window(), nullptr) << "opened anew";
        r.close();
        waitUntil([&] { return kvui::Window::all().size() == before; });
    }
    EXPECT_FALSE(status->isShowProUI());
}

// The camera-status window opened without the camera object (this controller listens to none
// here): "NO" on its rounded ground, borderless and clear, at the panel level; its hide button
// hides it and the open command shows the same window again.
TEST_F(Status, TheCameraStatusWindowWithoutTheCameraObjectShowsNoCamera) {
    script([](fakecamera::Script& s) { std::strcpy(s.info.product, "ZRM9A"); });
    status->showDiravedudStdUI();
    Zelvio_CameraStatus* w = status->cameraStatus();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->window()->title(), "Std_CameraStatus");
    EXPECT_EQ(w->window()->level(), StatusMenuController::kPanelLevel);
    EXPECT_EQ(w->window()->styleMask() & kvui::WindowStyleMaskTitled, 0u);
    EXPECT_FALSE(w->window()->isOpaque());
    EXPECT_EQ(w->ZVdelegate(), static_cast<Zelvio_CameraStatusDeleagte*>(status.get()));
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(w->txtModelName()->stringValue(), "NO");
    w->btnHide()->performClick();
    EXPECT_FALSE(w->window()->isVisible());
    status->showDiravedudStdUI();
    EXPECT_EQ(status->cameraStatus(), w) << "the same window";
    EXPECT_TRUE(w->window()->isVisible()) << "visible again";
}

// The launch makes the status item, and the application menu's items then open the windows
// through it, as do the status item's own two.
TEST_F(Status, TheMenusItemsOpenTheWindowsThroughTheStatusItem) {
    ui->applicationDidFinishLaunching(camera.get(), nullptr);
    StatusMenuController* own = ui->statusMenuController();
    ASSERT_NE(own, nullptr);
    const size_t before = kvui::Window::all().size();
    item(App, 1)->performAction();
    EXPECT_NE(own->aboutBox(), nullptr);
    item(App, 2)->performAction();
    ASSERT_NE(own->controlPanel(), nullptr);
    EXPECT_EQ(ui->controlPanel(), own->controlPanel());
    EXPECT_EQ(ui->delegateTetherTask(), own->controlPanel());
    EXPECT_TRUE(own->isShowProUI());
    item(App, 3)->performAction();
    EXPECT_NE(own->preferences(), nullptr);
    EXPECT_EQ(kvui::Window::all().size(), before + 3);
    for (kvui::MenuItem* i : own->statusItem()->menu()->itemArray()) i->performAction();
    EXPECT_EQ(kvui::Window::all().size(), before + 3) << "the same ones, in front";
}

// "Hide" minimises the control panel with every other window, and with it the menu bar that
// holds "Show All": the status item's "Open" then shows the application again, the panel in
// front and the other windows back as they were.
TEST_F(Status, OpeningThePanelFromTheStatusItemShowsAHiddenApplication) {
    ui->applicationDidFinishLaunching(camera.get(), nullptr);
    StatusMenuController* own = ui->statusMenuController();
    ASSERT_NE(own, nullptr);
    kvui::Menu* statusMenu = own->statusItem()->menu();
    statusMenu->itemWithTag(101)->performAction();
    statusMenu->itemWithTag(102)->performAction();
    ASSERT_NE(own->controlPanel(), nullptr);
    ASSERT_NE(own->preferences(), nullptr);
    kvui::Window& panel = own->controlPanel()->window();
    kvui::Window& preferences = own->preferences()->window();
    ASSERT_TRUE(own->isShowProUI());

    item(App, 6)->performAction();  // Hide
    EXPECT_TRUE(panel.isMiniaturized());
    EXPECT_TRUE(preferences.isMiniaturized());
    EXPECT_FALSE(own->isShowProUI());

    statusMenu->itemWithTag(101)->performAction();
    EXPECT_FALSE(panel.isMiniaturized()) << "the panel is left an icon";
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(preferences.isMiniaturized()) << "the application is shown again, not the panel alone";
    EXPECT_FALSE(kvui::Application::shared().isHidden());
    EXPECT_TRUE(own->isShowProUI());
}

// Last: the end of the session cannot be undone in this process. A thread held in a folder
// request and one held in the application-error alert both return when the service ends, on
// the ending thread without the main thread's help; the panel and the alert are cancelled on
// the main thread; later requests are answered at once and ask nobody.
TEST_F(Status, TheServiceEndLetsEveryHeldThreadGo) {
    ui->applicationDidFinishLaunching(camera.get(), nullptr);
    StatusMenuController* own = ui->statusMenuController();
    ASSERT_NE(own, nullptr);
    auto raiseOn = [own](int64_t code) {
        return std::async(std::launch::async, [own, code] { return StatusMenuController::cameraEvent(0, code, own); });
    };
    scripted().answerHeld("open");
    scripted().answerHeld("alert");
    auto folder = raiseOn(KVT_EVENTTYPE_SAVE_FOLDER_UNWRITABLE);
    std::future<int64_t> error;
    std::thread ending = whileHeld([&] {
        // The alert opens inside the panel's turn.
        error = raiseOn(KVT_EVENTTYPE_FILE_OPEN_FAILED);
        while (askedOf("alert") != 1) std::this_thread::sleep_for(1ms);
        ui->tetherServiceWillEnd();
        EXPECT_EQ(folder.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(error.wait_for(10s), std::future_status::ready);
    });
    ASSERT_TRUE(answered(folder, 20000));
    ending.join();
    ASSERT_TRUE(answered(error));
    EXPECT_EQ(folder.get(), 0) << "no folder";
    EXPECT_EQ(error.get(), 0);
    EXPECT_TRUE(waitUntil([] { return !scripted().isHolding(); }));
    EXPECT_EQ(askedOf("cancel"), 2u) << "the panel and the alert";
    EXPECT_TRUE(kvui::Application::shared().isTerminating());

    const size_t seen = asked().size();
    for (int64_t code : {KVT_EVENTTYPE_SAVE_FOLDER_UNWRITABLE, KVT_EVENTTYPE_FILE_OPEN_FAILED}) {
        auto f = raiseOn(code);
        ASSERT_EQ(f.wait_for(5s), std::future_status::ready) << code;
        EXPECT_EQ(f.get(), 0) << code;
    }
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(asked().size(), seen) << "nobody asked";
}

// A modal run opened inside a main-thread wait (the user's panel while a camera lock turned the
// loop) is ended by the service's end at once: the closing, which waits for the waits, then
// runs, and the end returns well within its bound (it waited its 10 s and left the windows up).
TEST_F(Status, TheServiceEndEndsAModalRunOpenedInsideAMainWait) {
    ui->applicationDidFinishLaunching(camera.get(), nullptr);
    scripted().answerHeld("alert");
    bool modalEnded = false;
    int64_t answer = 0;
    kvp::mainQueue().async([&] {
        kvui::Alert alert;
        alert.messageText = "inside a wait";
        answer = alert.runModal();
        modalEnded = true;
    });
    std::chrono::steady_clock::duration took{};
    std::atomic<bool> ended{false};
    std::thread ending = whileHeld([&] {
        const auto started = std::chrono::steady_clock::now();
        ui->tetherServiceWillEnd();
        took = std::chrono::steady_clock::now() - started;
        ended = true;
    });
    // The wait the task runs in, as a camera lock's wait on the main thread turns the loop.
    EXPECT_TRUE(kvp::mainSafeWait([&](kvp::Millis) { return modalEnded; }, kvp::Millis(20000)));
    // Outside the wait the closing runs.
    EXPECT_TRUE(waitUntil([&] { return ended.load(); }, 20000));
    ending.join();
    EXPECT_EQ(answer, kvui::ModalResponseAbort);
    EXPECT_LT(took, std::chrono::seconds(StatusMenuController::kCloseWaitSeconds)) << "the end waited out its bound";
}
