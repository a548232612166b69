// The menus' states over the control panel's visibility, the camera session, the priority mode,
// the model's priority switching and the live-view size read; the zoom and area-move items;
// the items tied to the panel's controls; the launch's titles and listener; and the
// application menu's own items.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QMenuBar>
#include <thread>

#include "kvcamera/KVEventCodes.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/strings.h"
#include "kvshellui/ControlPanelStandIn.h"
#include "menus_fixture.h"

using namespace shelltest;
using kvui::Rect;
using kvuitest::waitUntil;

namespace {
constexpr int64_t App = TetherTaskUI::kMenuApplication, Cam = TetherTaskUI::kMenuCamera, View = TetherTaskUI::kMenuView;
}

// One row a situation, applied in turn to the same menus, so every row also shows that the
// states change back. Items the row leaves unchecked (-1) stay as the menu was.
TEST_F(Menus, TheStateTableOverShownConnectedPriorityAndTheLiveViewSize) {
    struct Row {
        const char* what;
        bool shown, connected;
        int64_t priority;
        bool supported;
        int64_t sizeStatus, size;
        // Expected: application items 4 and 5, the Camera menu, its items 1 to 8, item 9
        // enabled and hidden, items 10 and 11, the View menu.
        bool app45, camera;
        int camera1to8, camera9, camera9Hidden, camera10and11;
        bool view;
    } rows[] = {
        {"computer priority, no switching", true, true, 2, false, 0, 2, true, true, 1, 1, 0, 1, true},
        {"camera priority, no switching", true, true, 1, false, 0, 2, true, true, 0, 1, 0, 0, true},
        {"camera priority, switching", true, true, 1, true, 0, 2, true, true, 1, 0, 1, 1, true},
        {"computer priority, switching", true, true, 2, true, 0, 2, true, true, 1, 0, 1, 1, true},
        {"live-view size 1", true, true, 2, false, 0, 1, true, true, 1, 1, 0, 0, true},
        {"live-view size unread", true, true, 2, false, -1, 2, true, true, 1, 1, 0, 0, true},
        {"live-view size 3", true, true, 2, false, 0, 3, true, true, 1, 1, 0, 1, true},
        {"not connected", true, false, 2, false, 0, 2, true, false, -1, -1, 1, -1, true},
        {"connected again", true, true, 1, false, 0, 2, true, true, 0, 1, 0, 0, true},
        {"panel closed", false, true, 2, false, 0, 2, false, false, -1, -1, 1, -1, false},
        {"panel closed, no camera", false, false, 2, true, 0, 2, false, false, -1, -1, 1, -1, false},
        {"panel open again", true, true, 2, true, 0, 2, true, true, 1, 0, 1, 1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        panel.shown = r.shown;
        script([&](fakecamera::Script& s) {
            s.connected = r.connected;
            s.priority = r.priority;
            s.prioritySwitching = r.supported;
            s.condition.lLiveViewImageSizeStatus = r.sizeStatus;
            s.condition.lLiveViewImageSize = r.size;
        });
        ui->updateMenuState();
        EXPECT_TRUE(top(App)->isEnabled());
        for (int64_t tag : {4, 5}) EXPECT_EQ(item(App, tag)->isEnabled(), r.app45) << tag;
        EXPECT_EQ(top(Cam)->isEnabled(), r.camera);
        if (r.camera1to8 >= 0)
            for (int64_t tag = 1; tag <= 8; ++tag) EXPECT_EQ(item(Cam, tag)->isEnabled(), r.camera1to8 == 1) << tag;
        if (r.camera9 >= 0) EXPECT_EQ(item(Cam, 9)->isEnabled(), r.camera9 == 1);
        EXPECT_EQ(item(Cam, 9)->isHidden(), r.camera9Hidden == 1);
        if (r.camera10and11 >= 0)
            for (int64_t tag : {10, 11}) EXPECT_EQ(item(Cam, tag)->isEnabled(), r.camera10and11 == 1) << tag;
        EXPECT_EQ(top(View)->isEnabled(), r.view);
    }
}

// Each zoom item shows only when the camera's list holds its value; 8 stands for 830 and 10
// for 1700 where the list holds them. Items 12 to 15 follow the panel's area-move answer.
TEST_F(Menus, ZoomItemsFollowTheCamerasValuesAndAreaMovesThePanelsAnswer) {
    struct {
        std::vector<int64_t> zooms;
        std::vector<int64_t> shown;  // tags 3 to 11 that show
    } rows[] = {
        {{100, 160, 250, 400, 600, 800, 1000, 1600, 2400}, {3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {{100, 160, 250, 400, 600, 830, 1000, 1700, 2400}, {3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {{100, 800, 830}, {3, 8}},
        {{100, 200, 1600, 1700}, {3, 10}},
        {{160, 801, 1599}, {4}},
        {{}, {}},
    };
    for (const auto& r : rows) {
        panel.zooms = r.zooms;
        ui->updateMenuState();
        for (int64_t tag = 3; tag <= 11; ++tag) {
            const bool shows = std::find(r.shown.begin(), r.shown.end(), tag) != r.shown.end();
            EXPECT_EQ(item(View, tag)->isHidden(), !shows) << "tag " << tag << " of a list of " << r.zooms.size();
        }
    }
    for (bool movable : {true, false, true}) {
        panel.movable = movable;
        ui->updateViewMenuAreaMoveState();
        for (int64_t tag = 12; tag <= 15; ++tag) EXPECT_EQ(item(View, tag)->isEnabled(), movable) << tag;
    }
    panel.movable = false;
    ui->updateMenuState();
    for (int64_t tag = 12; tag <= 15; ++tag) EXPECT_FALSE(item(View, tag)->isEnabled()) << "refreshed with the state";
    // Without a panel to ask, nothing shows and nothing moves.
    ui->setDelegateTetherTask(nullptr);
    panel.movable = true;
    ui->updateMenuState();
    for (int64_t tag = 3; tag <= 11; ++tag) EXPECT_TRUE(item(View, tag)->isHidden()) << tag;
    for (int64_t tag = 12; tag <= 15; ++tag) EXPECT_FALSE(item(View, tag)->isEnabled()) << tag;
}

// A control's enabling drives its items at once, and a refresh enables such an item only while
// its control is enabled and shown; a freed control rules nothing any more.
TEST_F(Menus, TheShootButtonAndTheExposureSliderRuleTheirItems) {
    kvui::Window window(Rect(0, 0, 300, 100));
    auto* shoot = new kvui::Button(Rect(10, 10, 60, 30));
    shoot->setIdentifier("Shoot");
    auto* exposure = new kvui::Slider(Rect(80, 10, 150, 30));
    exposure->setIdentifier("Exposure");
    window.contentView()->addSubview(shoot);
    window.contentView()->addSubview(exposure);
    struct {
        const char* what;
        std::function<void()> change;
        bool item1, items10and11;
    } steps[] = {
        {"all usable", [] {}, true, true},
        {"shoot disabled", [&] { shoot->setEnabled(false); }, false, true},
        {"shoot enabled", [&] { shoot->setEnabled(true); }, true, true},
        {"shoot hidden", [&] { shoot->setHidden(true); }, false, true},
        {"shoot shown", [&] { shoot->setHidden(false); }, true, true},
        {"exposure disabled", [&] { exposure->setEnabled(false); }, true, false},
        {"exposure hidden and enabled", [&] { exposure->setHidden(true), exposure->setEnabled(true); }, true, false},
        {"both freed", [&] { delete shoot, delete exposure; }, true, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        // The state enables all of them; the controls have the last word.
        ui->updateMenuState();
        EXPECT_EQ(item(Cam, 1)->isEnabled(), s.item1);
        EXPECT_TRUE(item(Cam, 2)->isEnabled());
        for (int64_t tag : {10, 11}) EXPECT_EQ(item(Cam, tag)->isEnabled(), s.items10and11) << tag;
    }
    // Disabling reaches the item without a refresh.
    auto* again = new kvui::Button(Rect(10, 10, 60, 30));
    again->setIdentifier("Shoot");
    window.contentView()->addSubview(again);
    again->setEnabled(false);
    EXPECT_FALSE(item(Cam, 1)->isEnabled());
    EXPECT_EQ(item(Cam, 1)->representedObject(), again);
}

// False disables every top-level menu (a shortcut key being typed into the editor); true
// recomputes them from the state.
TEST_F(Menus, AllMenusOffAndBackOn) {
    ui->updateMenuState();
    for (int64_t tag : {App, Cam, View}) ASSERT_TRUE(top(tag)->isEnabled()) << tag;
    ui->updateAllMenuEnabled(false);
    for (int64_t tag : {App, Cam, View}) EXPECT_FALSE(top(tag)->isEnabled()) << tag;
    script([](fakecamera::Script& s) { s.connected = false; });
    ui->updateAllMenuEnabled(true);
    EXPECT_TRUE(top(App)->isEnabled());
    EXPECT_FALSE(top(Cam)->isEnabled()) << "recomputed, not restored";
    EXPECT_TRUE(top(View)->isEnabled());
}

// From a worker the item's state is set on the main queue, and applied when the call returns;
// a refresh asked from a worker runs there too.
TEST_F(Menus, AWorkersChangesRunOnTheMainQueueAndAreAppliedWhenTheyReturn) {
    ui->updateMenuState();
    kvui::Menu* camera = ui->submenu(Cam);
    struct Seen {
        bool enabled, hidden, refreshed;
    } seen{};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ui->setMenuItemEnabledTagEnabled(camera, 3, false);
        seen.enabled = item(Cam, 3)->isEnabled();
        ui->setMenuItemHiddenTagIsHidden(camera, 3, true);
        seen.hidden = item(Cam, 3)->isHidden();
        script([](fakecamera::Script& s) { s.connected = false; });
        ui->updateMenuState();
        seen.refreshed = top(Cam)->isEnabled();
        done.store(true);
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_FALSE(seen.enabled);
    EXPECT_TRUE(seen.hidden);
    EXPECT_FALSE(seen.refreshed);
}

// The launch gives every menu and item its text of the string table, keys from the registry
// and states, and listens to the camera: 100 and 7 refresh the menus on the main queue, other
// codes do nothing.
TEST_F(Menus, TheLaunchTitlesTheMenusAndTheListenerRefreshesOnOpenAndClose) {
    fillRegistry({{0, "F12"}, {8, "P"}});
    ui->applicationDidFinishLaunching(camera.get(), nullptr);
    const std::pair<int64_t, std::vector<std::pair<int64_t, const char*>>> keys[] = {
        {App, {{0, "MENU_DIZ_TITLE_ZRM"}, {1, "MENU_DIZ_ABOUT_ZRM"}, {2, "MENU_DIZ_CONTROLPANEL"}, {3, "MENU_DIZ_PREFERENCES"},
               {5, "MENU_DIZ_MOVESCREEN"}, {6, "MENU_DIZ_HIDEAPP_ZRM"}, {7, "MENU_DIZ_HIDEOTHER"}, {8, "MENU_DIZ_SHOWALL"}}},
        {Cam, {{0, "MENU_CAMERA_TITLE"}, {1, "MENU_CAMERA_RELEASE"}, {2, "MENU_CAMERA_MFMOVELEFT3"}, {3, "MENU_CAMERA_MFMOVELEFT2"},
               {4, "MENU_CAMERA_MFMOVELEFT1"}, {5, "MENU_CAMERA_AF"}, {6, "MENU_CAMERA_MFMOVERIGHT1"},
               {7, "MENU_CAMERA_MFMOVERIGHT2"}, {8, "MENU_CAMERA_MFMOVERIGHT3"}, {9, "MENU_CAMERA_PRIORITYMODE"},
               {10, "MENU_CAMERA_EVPLUS"}, {11, "MENU_CAMERA_EVMINUS"}}},
        {View, {{0, "MENU_VIEW_TITLE"}, {1, "MENU_VIEW_ZOOMIN"}, {2, "MENU_VIEW_ZOOMOUT"}, {3, "MENU_ZOOM_X1.0"},
                {4, "MENU_ZOOM_X1.6"}, {5, "MENU_ZOOM_X2.5"}, {6, "MENU_ZOOM_X4.0"}, {7, "MENU_ZOOM_X6.0"},
                {8, "MENU_ZOOM_X8.0"}, {9, "MENU_ZOOM_X10.0"}, {10, "MENU_ZOOM_X16.0"}, {11, "MENU_ZOOM_X24.0"},
                {12, "MENU_MOVE_UP"}, {13, "MENU_MOVE_DOWN"}, {14, "MENU_MOVE_LEFT"}, {15, "MENU_MOVE_RIGHT"},
                {16, "MENU_VIEW_HANDTOOL"}, {17, "MENU_VIEW_FITTOSCREEN"}, {18, "MENU_VIEW_ROTATE"},
                {19, "MENU_VIEW_SWITCHLIVEVIEW"}}},
    };
    size_t titled = 0;
    for (const auto& [menu, rows] : keys) {
        for (const auto& [tag, key] : rows) {
            const std::string text = kvp::localizedString(key);
            EXPECT_NE(text, key) << key << " has its English text";
            EXPECT_EQ(tag == 0 ? top(menu)->title() : item(menu, tag)->title(), text) << key;
            ++titled;
        }
        // Every item of the menu is in the table, and no other has a title.
        size_t items = 0;
        for (kvui::MenuItem* i : ui->submenu(menu)->itemArray()) items += !i->isSeparatorItem();
        EXPECT_EQ(items + 1, rows.size()) << menu;
    }
    EXPECT_EQ(titled, 3u + 7 + 11 + 19);
    EXPECT_TRUE(item(App, 4)->isSeparatorItem()) << "the item without a title keeps its tag";
    EXPECT_TRUE(item(App, 7)->isHidden()) << "other applications cannot be hidden here";
    EXPECT_EQ(item(Cam, 1)->qaction()->shortcut().toString(QKeySequence::PortableText), "F12");
    EXPECT_TRUE(top(Cam)->isEnabled());

    // The camera listener: a close refreshes on the main queue, not inside the call.
    script([](fakecamera::Script& s) { s.connected = false; });
    EXPECT_EQ(TetherTaskUI::cameraEvent(0, KVT_EVENTTYPE_UPDATE, ui.get()), 0);
    EXPECT_EQ(TetherTaskUI::cameraEvent(0, KVT_EVENTTYPE_CAMERA_DISCONNECTED, ui.get()), 0);
    EXPECT_TRUE(top(Cam)->isEnabled()) << "queued, not run inside the camera's call";
    EXPECT_TRUE(waitUntil([&] { return !top(Cam)->isEnabled(); }));
    script([](fakecamera::Script& s) { s.connected = true; });
    for (int64_t code : {KVT_EVENTTYPE_UPDATE, KVT_EVENTTYPE_IMAGECAPTURED, KVT_EVENTTYPE_PRIORITY_MODE_RESTORED})
        TetherTaskUI::cameraEvent(0, code, ui.get());
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(top(Cam)->isEnabled()) << "other codes refresh nothing";
    TetherTaskUI::cameraEvent(0, KVT_EVENTTYPE_CAMERA_CONNECTED, ui.get());
    EXPECT_TRUE(waitUntil([&] { return top(Cam)->isEnabled(); }));
    // A refresh still queued when the menus go finds them gone.
    TetherTaskUI::cameraEvent(0, KVT_EVENTTYPE_CAMERA_CONNECTED, ui.get());
    ui.reset();
    waitUntil([] { return false; }, 50);
}

// Once the service is going the menus read no camera: every camera-bound item is off.
TEST_F(Menus, AfterTheServiceEndsTheMenusReadNoCamera) {
    ui->updateMenuState();
    ASSERT_TRUE(top(Cam)->isEnabled());
    ui->tetherServiceWillEnd();
    size_t reads = fakecamera::Fake::get().Count("GetCameraCondition");
    ui->updateMenuState();
    EXPECT_FALSE(top(Cam)->isEnabled());
    EXPECT_EQ(fakecamera::Fake::get().Count("GetCameraCondition"), reads);
    // A launch that comes after gives nothing back.
    ui->applicationDidFinishLaunching(camera.get(), nullptr);
    EXPECT_FALSE(top(Cam)->isEnabled());
}

// The application menu's own items: Hide minimises the application's windows and Show All
// brings them back; preferences, About and the control panel wait for the status item.
TEST_F(Menus, HideShowAllAndTheItemsThatWaitForTheStatusItem) {
    kvui::Window window(Rect(100, 100, 200, 100), "panel");
    window.orderFront();
    const size_t windows = kvui::Window::all().size();
    for (int64_t tag : {1, 2, 3}) item(App, tag)->performAction();
    EXPECT_EQ(kvui::Window::all().size(), windows) << "no window opens before the status item exists";
    item(App, 6)->performAction();
    EXPECT_TRUE(window.isMiniaturized());
    item(App, 8)->performAction();
    EXPECT_FALSE(window.isMiniaturized());
    EXPECT_TRUE(window.isVisible());
}

// The least control panel: open, it counts as shown, shows the main menu in its menu bar and
// listens for shortcut functions; its priority switch writes the camera off the main thread
// and refreshes the menus; its close box takes the listener away and the menus follow.
TEST_F(Menus, TheLeastControlPanelStandsForThePanel) {
    fillRegistry({{8, "P"}});
    script([](fakecamera::Script& s) { s.priority = 1; });
    ui->setShowProUI([this] { return ui->controlPanel() && ui->controlPanel()->isShown(); });
    ui->applicationDidFinishLaunching(camera.get(), nullptr);
    EXPECT_FALSE(top(Cam)->isEnabled()) << "closed";
    ui->openControlPanelStandIn();
    ControlPanelStandIn* standIn = ui->controlPanel();
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(ui->delegateTetherTask(), standIn);
    EXPECT_TRUE(standIn->isShown());
    EXPECT_TRUE(top(Cam)->isEnabled());
    EXPECT_FALSE(item(Cam, 1)->isEnabled()) << "camera priority on a model that does not switch";
    EXPECT_TRUE(item(Cam, 9)->isEnabled());
    auto* bar = standIn->window().hostWidget()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 3);
    EXPECT_EQ(bar->actions()[1]->text().toStdString(), kvp::localizedString("MENU_CAMERA_TITLE"));

    // The key typed in the window.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, "p");
    QApplication::sendEvent(standIn->window().hostWidget(), &press);
    EXPECT_TRUE(CShortcutKeyManager::GetInstance().IsBusy()) << "until the switch is done";
    EXPECT_TRUE(waitUntil([&] { return item(Cam, 1)->isEnabled(); }));
    EXPECT_FALSE(CShortcutKeyManager::GetInstance().IsBusy());
    EXPECT_EQ(fakecamera::Fake::get().Count("SetAppCameraPriorityMode 2"), 1u);

    standIn->window().performClose();
    EXPECT_TRUE(waitUntil([&] { return !top(Cam)->isEnabled(); }));
    EXPECT_FALSE(top(View)->isEnabled());
    Recorder other;
    CShortcutKeyManager::GetInstance().AddListener(&Recorder::call, &other);
    ui->doMenuAction(item(Cam, 9));
    EXPECT_EQ(other.got, std::vector<int32_t>{8});
    EXPECT_EQ(fakecamera::Fake::get().Count("SetAppCameraPriorityMode"), 1u) << "the closed panel listens no more";
}

// The service may end while the panel's switch is on its way to the camera: the end waits for
// it, and what comes after finds no camera.
TEST_F(Menus, TheServiceEndWaitsForAPanelsCameraWrite) {
    fillRegistry({{8, "P"}});
    ui->setShowProUI([this] { return ui->controlPanel() && ui->controlPanel()->isShown(); });
    ui->applicationDidFinishLaunching(camera.get(), nullptr);
    ui->openControlPanelStandIn();
    ui->doMenuAction(item(Cam, 9));
    std::atomic<bool> ended{false};
    std::thread end([&] {
        ui->tetherServiceWillEnd();
        ended.store(true);
    });
    EXPECT_TRUE(waitUntil([&] { return ended.load(); }));
    end.join();
    camera.reset();  // as the service deletes it
    EXPECT_TRUE(waitUntil([] { return !CShortcutKeyManager::GetInstance().IsBusy(); }));
    ui->updateMenuState();
    EXPECT_FALSE(top(Cam)->isEnabled());
}
