// Windows and their delegate (the close box, the user's resizes and moves, full screen), the
// in-window menu bar, modal runs and how they end, alerts and panels over stay-on-top
// windows, held and cancelled requests, the status item's left click and template picture,
// and the end of the session.
#include <gtest/gtest.h>

#include <QPalette>
#include <QPainter>
#include <QImage>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvplatform/dispatch.h"
#include "kvui/animation.h"
#include "kvui/application.h"
#include "kvui/menu.h"
#include "kvui/screen.h"
#include "kvui_test.h"

using kvui::Rect;
using kvui::Size;
using kvuitest::scripted;
using kvuitest::waitUntil;

namespace {

class WindowNotes : public kvui::WindowDelegate {
public:
    std::vector<std::string> notes;
    bool allowClose = true;
    double step = 0;  // sizes are rounded down to this step when set
    bool windowShouldClose(kvui::Window*) override {
        notes.push_back("should close");
        return allowClose;
    }
    void windowWillClose(kvui::Window*) override { notes.push_back("will close"); }
    Size windowWillResizeToSize(kvui::Window*, Size s) override {
        notes.push_back("will resize " + std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)));
        if (step > 0) s.width = std::floor(s.width / step) * step;
        return s;
    }
    void windowDidResize(kvui::Window* w) override {
        notes.push_back("did resize " + std::to_string(int(w->frame().size.width)));
    }
    void windowWillStartLiveResize(kvui::Window*) override { notes.push_back("start live"); }
    void windowDidEndLiveResize(kvui::Window*) override { notes.push_back("end live"); }
    void windowDidMove(kvui::Window*) override { notes.push_back("did move"); }
    void windowKeyDown(kvui::Window*, const kvui::Event& e) override { notes.push_back("key " + e.characters); }
};

// The kit's clock stands still in a test until it is stepped.
struct SteppedTime {
    std::shared_ptr<kvui::SteppedClock> clock = std::make_shared<kvui::SteppedClock>();
    SteppedTime() { kvui::Clock::setMain(clock); }
    ~SteppedTime() { kvui::Clock::setMain(nullptr); }
};

bool closeBox(kvui::Window& w) {
    QCloseEvent e;
    QApplication::sendEvent(w.hostWidget(), &e);
    return e.isAccepted();
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

}  // namespace

TEST(KitWindows, TheCloseBoxAsksTheDelegate) {
    kvui::Window w(Rect(100, 100, 300, 200), "Settings");
    WindowNotes notes;
    w.setDelegate(&notes);
    w.orderFront();
    using V = std::vector<std::string>;
    struct {
        const char* what;
        bool allow;
        std::function<void()> act;
        V notes;
        bool visible;
    } cases[] = {
        {"close box, refused", false, [&] { EXPECT_FALSE(closeBox(w)); }, {"should close"}, true},
        {"performClose, refused", false, [&] { w.performClose(); }, {"should close"}, true},
        {"close box", true, [&] { EXPECT_FALSE(closeBox(w)) << "the kit hides it, Qt never closes it"; },
         {"should close", "will close"}, false},
        {"close asks nobody", false, [&] { w.close(); }, {"will close"}, false},
        {"performClose", true, [&] { w.performClose(); }, {"should close", "will close"}, false},
    };
    for (const auto& c : cases) {
        w.orderFront();
        notes.notes.clear();
        notes.allowClose = c.allow;
        c.act();
        EXPECT_EQ(notes.notes, c.notes) << c.what;
        EXPECT_EQ(w.isVisible(), c.visible) << c.what;
    }
    // A closed window shows again and works as before.
    w.orderFront();
    EXPECT_TRUE(w.isVisible());
    // A delegate that frees the window as it closes.
    struct Freeing : kvui::WindowDelegate {
        std::unique_ptr<kvui::Window> w;
        void windowWillClose(kvui::Window*) override { w.reset(); }
    } freeing;
    freeing.w = std::make_unique<kvui::Window>(Rect(0, 0, 100, 100));
    freeing.w->setDelegate(&freeing);
    freeing.w->orderFront();
    closeBox(*freeing.w);
    EXPECT_EQ(freeing.w, nullptr);
}

TEST(KitWindows, TheUsersResizeIsALiveResizeThatEndsWhenQuiet) {
    SteppedTime time;
    kvui::Window w(Rect(100, 100, 300, 200));
    WindowNotes notes;
    w.setDelegate(&notes);
    w.setMinSize({200, 150});
    notes.step = 10;
    w.orderFront();
    QWidget* host = w.hostWidget();
    ASSERT_TRUE(waitUntil([&] { return host->isVisible(); }));
    notes.notes.clear();

    // The user drags the edge: two steps, the delegate rounds the width down to tens.
    host->resize(345, 220);
    ASSERT_TRUE(waitUntil([&] { return has(notes.notes, "did resize 340"); }));
    EXPECT_EQ(notes.notes.front(), "start live");
    EXPECT_TRUE(has(notes.notes, "will resize 345x220"));
    EXPECT_TRUE(w.inLiveResize());
    EXPECT_EQ(w.contentView()->frame().size, (Size{340, 220}));
    time.clock->advance(kvui::Window::kLiveResizeQuiet / 2);
    host->resize(367, 230);
    ASSERT_TRUE(waitUntil([&] { return has(notes.notes, "did resize 360"); }));
    // Quiet for less than the quiet time since the last step: still live.
    time.clock->advance(kvui::Window::kLiveResizeQuiet - 0.01);
    EXPECT_TRUE(w.inLiveResize());
    time.clock->advance(0.02);
    EXPECT_FALSE(w.inLiveResize());
    EXPECT_EQ(std::count(notes.notes.begin(), notes.notes.end(), "start live"), 1);
    EXPECT_EQ(notes.notes.back(), "end live");

    // Below the minimum size the proposal is the minimum.
    notes.notes.clear();
    host->resize(100, 100);
    ASSERT_TRUE(waitUntil([&] { return has(notes.notes, "did resize 200"); }));
    EXPECT_TRUE(has(notes.notes, "will resize 200x150"));
    EXPECT_GE(host->minimumWidth(), 200);
    time.clock->advance(1);

    // The owner's own resize is no live resize and proposes nothing.
    notes.notes.clear();
    w.setFrameDisplay(Rect(100, 100, 420, 240), true);
    ASSERT_TRUE(waitUntil([&] { return has(notes.notes, "did resize 420"); }));
    EXPECT_FALSE(has(notes.notes, "start live"));
    EXPECT_FALSE(w.inLiveResize());
    // A move, by the owner or the user, is told.
    notes.notes.clear();
    w.setFrameOrigin({150, 120});
    EXPECT_TRUE(waitUntil([&] { return has(notes.notes, "did move"); }));
    EXPECT_EQ(w.frame().origin, (kvui::Point{150, 120}));
    // A window freed during a live resize leaves its end behind harmlessly.
    {
        kvui::Window gone(Rect(0, 0, 200, 200));
        gone.orderFront();
        gone.hostWidget()->resize(250, 250);
        ASSERT_TRUE(waitUntil([&] { return gone.inLiveResize(); }));
    }
    time.clock->advance(1);
}

TEST(KitWindows, AKeyNoViewTakesReachesTheWindowsDelegate) {
    kvui::Window w(Rect(100, 100, 300, 200));
    WindowNotes notes;
    w.setDelegate(&notes);
    auto* inner = new kvui::View(Rect(10, 10, 100, 100));
    w.contentView()->addSubview(inner);
    auto* field = new kvui::TextView(Rect(120, 10, 100, 30));
    w.contentView()->addSubview(field);
    struct Row {
        kvui::View* responder;
        const char* typed;
        bool reaches;
    } rows[] = {{nullptr, "a", true}, {inner, "b", true}, {field, "c", false}};
    for (const Row& r : rows) {
        notes.notes.clear();
        w.makeFirstResponder(r.responder);
        kvui::Event e;
        e.type = kvui::EventType::KeyDown;
        e.characters = r.typed;
        e.window = &w;
        w.sendEvent(e);
        EXPECT_EQ(has(notes.notes, std::string("key ") + r.typed), r.reaches) << r.typed;
    }
    // A view's key-down called by hand on a view outside any window goes nowhere.
    kvui::View loose(Rect(0, 0, 10, 10));
    kvui::Event e;
    e.type = kvui::EventType::KeyDown;
    loose.keyDown(e);
}

TEST(KitWindows, TheDarkAppearanceDarkensTheWindowsWidgetsAndComesOff) {
    kvui::Window w(Rect(100, 100, 300, 200));
    w.setShowsMenuBar(true);
    const int light = w.hostWidget()->palette().color(QPalette::Window).lightness();
    w.setDarkAppearance(true);
    EXPECT_TRUE(w.isDarkAppearance());
    const QPalette dark = w.hostWidget()->palette();
    EXPECT_LT(dark.color(QPalette::Window).lightness(), 80);
    EXPECT_GT(dark.color(QPalette::WindowText).lightness(), 180) << "light text on it";
    w.setDarkAppearance(false);
    EXPECT_FALSE(w.isDarkAppearance());
    EXPECT_EQ(w.hostWidget()->palette().color(QPalette::Window).lightness(), light);
}

TEST(KitWindows, FullScreenTheStyleBitsAndTheScreen) {
    kvui::Window w(Rect(40, 40, 300, 200));
    w.orderFront();
    EXPECT_EQ(w.styleMask() & kvui::WindowStyleMaskFullScreen, 0u);
    EXPECT_NE(w.styleMask() & kvui::WindowStyleMaskResizable, 0u);
    kvui::Screen s = w.screen();
    EXPECT_EQ(s.screenNumber(), kvui::Screen::mainScreen().screenNumber());
    w.toggleFullScreen();
    ASSERT_TRUE(waitUntil([&] { return w.isFullScreen(); }));
    EXPECT_EQ(w.styleMask() & kvui::WindowStyleMaskFullScreen, kvui::WindowStyleMaskFullScreen);
    EXPECT_TRUE(waitUntil([&] { return w.frame() == s.frame(); }));
    EXPECT_TRUE(waitUntil([&] { return w.contentView()->frame().size == s.frame().size; }));
    w.toggleFullScreen();
    ASSERT_TRUE(waitUntil([&] { return !w.isFullScreen(); }));
    EXPECT_EQ(w.styleMask() & kvui::WindowStyleMaskFullScreen, 0u);
    // Every workspace: the desktop cannot; the bits are kept.
    w.setCollectionBehavior(kvui::WindowCollectionBehaviorCanJoinAllSpaces);
    EXPECT_EQ(w.collectionBehavior(), kvui::WindowCollectionBehaviorCanJoinAllSpaces);
}

// A window without a title bar has no border either: placed in a screen's corner, its frame
// is that corner.
TEST(KitWindows, AWindowWithoutATitleBarSitsWhereItIsPut) {
    const kvui::Rect screen = kvui::Screen::mainScreen().visibleFrame();
    kvui::Window w(Rect(0, 0, 200, 80));
    EXPECT_NE(w.styleMask() & kvui::WindowStyleMaskTitled, 0u);
    w.setStyleMask(0);
    EXPECT_EQ(w.styleMask() & kvui::WindowStyleMaskTitled, 0u);
    w.setFrameOrigin({screen.maxX() - 200, screen.maxY() - 80});
    w.orderFront();
    ASSERT_TRUE(waitUntil([&] { return w.isVisible(); }));
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(w.frame().maxX(), screen.maxX());
    EXPECT_EQ(w.frame().maxY(), screen.maxY());
}

// A ground of its own, drawn by a view: a rounded rectangle over the whole content.
class RoundedGround : public kvui::View {
public:
    using View::View;
    void drawRect(kvui::DrawContext& ctx, const Rect&) override {
        ctx.fillRoundedRect(bounds(), 8, 8, kvui::Color::rgb(81, 81, 81));
    }
};

// A window that is not opaque has no ground: where its views leave the corners of a rounded
// ground unpainted the picture is clear, inside it the view's colour. An opaque window fills
// the same corners with its own ground, and going opaque again brings that back.
TEST(KitWindows, AWindowThatIsNotOpaqueShowsOnlyWhatItsViewsDraw) {
    kvui::Window w(Rect(0, 0, 120, 60));
    w.setStyleMask(0);
    auto* ground = new RoundedGround(Rect(0, 0, 120, 60));
    w.contentView()->addSubview(ground);
    struct Spot {
        int x, y;
        bool inGround;
    } spots[] = {{0, 0, false}, {119, 0, false}, {0, 59, false}, {119, 59, false}, {1, 1, false},
                 {60, 30, true}, {4, 30, true}, {60, 1, true}, {111, 58, true}};
    for (bool opaque : {false, true, false}) {
        SCOPED_TRACE(opaque ? "opaque" : "clear");
        w.setOpaque(opaque);
        EXPECT_EQ(w.isOpaque(), opaque);
        w.orderFront();
        ASSERT_TRUE(waitUntil([&] { return w.isVisible(); }));
        const QImage img = w.hostWidget()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.size(), QSize(120, 60));
        for (const Spot& s : spots) {
            const QColor c = img.pixelColor(s.x, s.y);
            if (s.inGround) {
                EXPECT_EQ(c, QColor(81, 81, 81)) << s.x << "," << s.y;
            } else if (opaque) {
                EXPECT_EQ(c.alpha(), 255) << s.x << "," << s.y;
                EXPECT_NE(c, QColor(81, 81, 81)) << "the window's own ground at " << s.x << "," << s.y;
            } else {
                EXPECT_EQ(c.alpha(), 0) << "clear at " << s.x << "," << s.y;
            }
        }
        w.orderOut();
    }
}

// The radii are cut to half the sides: a rounded rectangle twice as high as its radius is a
// capsule, never drawn outside its rectangle.
TEST(KitWindows, ARoundedRectangleStaysInsideItsRectangle) {
    QImage img(40, 20, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        kvui::DrawContext ctx(p);
        ctx.fillRoundedRect(Rect(0, 0, 40, 20), 30, 30, kvui::Color::rgb(0, 0, 255));
        ctx.fillRoundedRect(Rect(0, 0, 0, 20), 4, 4, kvui::Color::rgb(255, 0, 0));  // empty: nothing
    }
    EXPECT_EQ(img.pixelColor(20, 10), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(10, 10), QColor(0, 0, 255)) << "the capsule's end reaches its full height at its radius";
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(img.pixelColor(1, 2).alpha(), 0);
    EXPECT_EQ(img.pixelColor(39, 19).alpha(), 0);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 20; ++y) EXPECT_NE(img.pixelColor(x, y).red(), 255) << "the empty rectangle drew";
}

TEST(KitMenus, AWindowShowsTheMainMenuAsItsMenuBar) {
    auto* main = new kvui::Menu("Main");
    auto* file = main->addItemWithTitleActionKeyEquivalent("File", nullptr, "");
    file->setSubmenu(new kvui::Menu("File"));
    std::vector<std::string> fired;
    auto add = [&](const char* title, const char* key, uint64_t mask) {
        auto* i = file->submenu()->addItemWithTitleActionKeyEquivalent(title, [&fired, title](kvui::MenuItem*) { fired.push_back(title); }, key);
        i->setKeyEquivalentModifierMask(mask);
    };
    add("Previous", "\xEF\x9C\x80", kvui::CommandKeyMask);  // U+F700, the up arrow
    add("Next", "\xEF\x9C\x81", kvui::CommandKeyMask);      // U+F701, the down arrow
    add("Refresh", "\xEF\x9C\x88", 0);                      // U+F708, F5
    main->addItem(kvui::MenuItem::separatorItem());
    kvui::Application::shared().setMainMenu(main);

    kvui::Window w(Rect(100, 100, 300, 200), "Tethrix");
    w.orderFront();
    const Rect before = w.frame();
    w.setShowsMenuBar(true);
    ASSERT_TRUE(w.showsMenuBar());
    double bar = w.menuBarHeight();
    EXPECT_GT(bar, 10);
    // The window grows at its top; the content keeps its size and place.
    EXPECT_EQ(w.frame().size.height, before.size.height + bar);
    EXPECT_EQ(w.frame().minY(), before.minY());
    EXPECT_EQ(w.contentView()->frame().size, before.size);
    auto* qbar = w.hostWidget()->findChild<QMenuBar*>();
    ASSERT_NE(qbar, nullptr);
    ASSERT_EQ(qbar->actions().size(), 1);  // the separator stays out
    EXPECT_EQ(qbar->actions()[0]->text(), "File");
    // A top-level item added later shows too.
    auto* view = main->addItemWithTitleActionKeyEquivalent("View", nullptr, "");
    view->setSubmenu(new kvui::Menu("View"));
    ASSERT_EQ(qbar->actions().size(), 2);
    EXPECT_EQ(qbar->actions()[1]->text(), "View");

    struct {
        int key;
        Qt::KeyboardModifiers mods;
        const char* fires;
    } keys[] = {{Qt::Key_Up, Qt::ControlModifier, "Previous"},
                {Qt::Key_Down, Qt::ControlModifier, "Next"},
                {Qt::Key_F5, Qt::NoModifier, "Refresh"},
                {Qt::Key_Up, Qt::NoModifier, nullptr}};
    for (const auto& k : keys) {
        fired.clear();
        QKeyEvent e(QEvent::KeyPress, k.key, k.mods);
        QApplication::sendEvent(w.hostWidget(), &e);
        EXPECT_EQ(fired, k.fires ? std::vector<std::string>{k.fires} : std::vector<std::string>{}) << k.key;
    }
    w.setShowsMenuBar(false);
    EXPECT_EQ(w.frame().size.height, before.size.height);
    EXPECT_EQ(w.menuBarHeight(), 0);
    kvui::Application::shared().setMainMenu(nullptr);
    delete main;
}

// The one table of function keys: each by its platform character or its shown name is the
// same Qt key; a key equivalent of several characters names no key and matches nothing.
TEST(KitMenus, FunctionKeysByCharacterOrNameAndKeysOfOneCharacter) {
    ASSERT_EQ(kvui::kFunctionKeys.size(), 23u);
    const int arrows[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right};
    for (size_t i = 0; i < kvui::kFunctionKeys.size(); ++i) {
        const kvui::FunctionKey& f = kvui::kFunctionKeys[i];
        EXPECT_EQ(f.character, 0xF700 + i);
        const int qt = i < 4 ? arrows[i] : Qt::Key_F1 + int(i - 4);
        for (const std::string& key : {kvui::functionKeyString(f.character), std::string(f.display)}) {
            kvui::MenuItem item("item", nullptr, key);
            item.setKeyEquivalentModifierMask(kvui::CommandKeyMask | kvui::ShiftKeyMask);
            EXPECT_TRUE(item.hasKeyEquivalentKey()) << f.display;
            EXPECT_TRUE(item.matchesKey(qt, kvui::CommandKeyMask | kvui::ShiftKeyMask)) << f.display;
            EXPECT_FALSE(item.matchesKey(qt, kvui::CommandKeyMask)) << f.display;
        }
    }
    EXPECT_EQ(kvui::functionKeyString(0xF716), "\xEF\x9C\x96");
    struct {
        const char* key;
        bool oneKey;
        int qt;
    } keys[] = {{"a", true, Qt::Key_A}, {"0", true, Qt::Key_0}, {".", true, Qt::Key_Period},
                {"]", true, Qt::Key_BracketRight}, {"", false, 0}, {"\xE2\x8C\xA5" "a", false, Qt::Key_A},
                {"f5", false, Qt::Key_F5}};
    for (const auto& k : keys) {
        kvui::MenuItem item("item", nullptr, k.key);
        EXPECT_EQ(item.hasKeyEquivalentKey(), k.oneKey) << k.key;
        EXPECT_EQ(item.matchesKey(k.qt, 0), k.oneKey) << k.key;
        EXPECT_EQ(item.qaction()->shortcut().isEmpty(), !k.oneKey) << k.key;
    }
}

// A key equivalent runs only while its item and every menu it is in are enabled; a disabled
// one still takes the press, so the focused widget does not get it either.
TEST(KitMenus, ADisabledMenuKeepsItsItemsKeysFromRunning) {
    kvui::Menu main("Main");
    auto* camera = main.addItemWithTitleActionKeyEquivalent("Camera", nullptr, "");
    camera->setSubmenu(new kvui::Menu("Camera"));
    int fired = 0;
    auto* shoot = camera->submenu()->addItemWithTitleActionKeyEquivalent("Shoot", [&](kvui::MenuItem*) { ++fired; }, "p");
    struct {
        bool menu, item;
        int fires;
    } rows[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}, {false, false, 0}};
    for (const auto& r : rows) {
        camera->setEnabled(r.menu);
        shoot->setEnabled(r.item);
        fired = 0;
        EXPECT_TRUE(main.performKeyEquivalent(Qt::Key_P, 0)) << "taken";
        EXPECT_EQ(fired, r.fires) << r.menu << r.item;
    }
    EXPECT_FALSE(main.performKeyEquivalent(Qt::Key_Q, 0)) << "no item has it";
}

// A represented object given with its view's lifetime reads null once the view is freed; one
// given without stays as given.
TEST(KitMenus, ARepresentedObjectReadsNullOnceItsViewIsFreed) {
    kvui::MenuItem item("Shoot");
    auto* view = new kvui::View(Rect(0, 0, 10, 10));
    item.setRepresentedObject(view, view->lifetimeToken());
    EXPECT_EQ(item.representedObject(), view);
    delete view;
    EXPECT_EQ(item.representedObject(), nullptr);
    int plain = 0;
    item.setRepresentedObject(&plain);
    EXPECT_EQ(item.representedObject(), &plain);
    item.setRepresentedObject(nullptr);
    EXPECT_EQ(item.representedObject(), nullptr);
}

// Hiding the application minimises its shown windows; showing all brings back the minimised
// ones and leaves a window that was never shown alone.
TEST(KitWindows, HideMinimisesTheShownWindowsAndShowAllBringsThemBack) {
    kvui::Window a(Rect(100, 100, 200, 100), "A"), b(Rect(400, 100, 200, 100), "B"), closed(Rect(0, 0, 50, 50), "C");
    a.orderFront();
    b.orderFront();
    auto& app = kvui::Application::shared();
    app.hide();
    for (kvui::Window* w : {&a, &b}) EXPECT_TRUE(w->isMiniaturized()) << w->title();
    EXPECT_FALSE(closed.isMiniaturized());
    EXPECT_FALSE(closed.isVisible());
    app.unhideAllApplications();
    for (kvui::Window* w : {&a, &b}) {
        EXPECT_FALSE(w->isMiniaturized()) << w->title();
        EXPECT_TRUE(w->isVisible()) << w->title();
    }
    EXPECT_FALSE(closed.isVisible()) << "never shown, not shown now";
}

// A hidden application is shown again by whatever brings it forward: its activation shows
// every window the hide minimised, and a window brought to the front is shown, not left an
// icon.
TEST(KitWindows, AHiddenApplicationBroughtForwardIsShownAgain) {
    auto& app = kvui::Application::shared();
    struct Row {
        const char* what;
        std::function<void(kvui::Window&)> forward;
        bool otherShown;  // the window not brought forward
    } rows[] = {
        {"activated", [&](kvui::Window&) { app.activateIgnoringOtherApps(true); }, true},
        {"its window to the front", [](kvui::Window& w) { w.makeKeyAndOrderFront(); }, false},
        {"both", [&](kvui::Window& w) { app.activateIgnoringOtherApps(true); w.makeKeyAndOrderFront(); }, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        kvui::Window panel(Rect(100, 100, 200, 100), "panel"), other(Rect(400, 100, 200, 100), "other");
        panel.orderFront();
        other.orderFront();
        app.hide();
        ASSERT_TRUE(app.isHidden());
        ASSERT_TRUE(panel.isMiniaturized());
        r.forward(panel);
        EXPECT_FALSE(panel.isMiniaturized());
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(!other.isMiniaturized(), r.otherShown);
        app.unhideAllApplications();
        EXPECT_FALSE(app.isHidden());
    }
}

TEST(KitModal, ARunEndsByItsCodeTheCloseBoxACloseOrTheWindowGoing) {
    auto& app = kvui::Application::shared();
    struct {
        const char* what;
        std::function<void(std::unique_ptr<kvui::Window>&)> end;
        int64_t code;
    } cases[] = {
        {"stop with a code", [&](auto&) { app.stopModalWithCode(7); }, 7},
        {"abort", [&](auto&) { app.abortModal(); }, kvui::ModalResponseAbort},
        {"the close box", [&](auto& w) { closeBox(*w); }, kvui::ModalResponseStop},
        {"close", [&](auto& w) { w->close(); }, kvui::ModalResponseStop},
        {"the window is freed", [&](auto& w) { w.reset(); }, kvui::ModalResponseStop},
    };
    for (const auto& c : cases) {
        auto w = std::make_unique<kvui::Window>(Rect(0, 0, 200, 100), "Modal");
        w->setLevel(kvui::StatusWindowLevel);
        kvui::Window* seen = nullptr;
        kvp::mainQueue().async([&] {
            seen = app.modalWindow();
            c.end(w);
        });
        EXPECT_EQ(app.runModalForWindow(*w), c.code) << c.what;
        EXPECT_EQ(seen, w ? w.get() : seen) << c.what;
        EXPECT_EQ(app.modalWindow(), nullptr) << c.what;
    }
    // A refused close box keeps the run going.
    kvui::Window w(Rect(0, 0, 200, 100));
    WindowNotes notes;
    notes.allowClose = false;
    w.setDelegate(&notes);
    kvp::mainQueue().async([&] {
        closeBox(w);
        kvp::mainQueue().async([&] {
            EXPECT_EQ(app.modalWindow(), &w);
            app.stopModalWithCode(3);
        });
    });
    EXPECT_EQ(app.runModalForWindow(w), 3);
    // Nested runs: the inner one ends first, the outer one by its own window's close.
    kvui::Window outer(Rect(0, 0, 200, 100)), inner(Rect(0, 0, 100, 50));
    int64_t innerCode = 0;
    kvp::mainQueue().async([&] {
        kvp::mainQueue().async([&] { outer.close(); });  // runs inside the inner run
        innerCode = app.runModalForWindow(inner);
    });
    kvp::mainQueue().async([&] { inner.close(); });
    EXPECT_EQ(app.runModalForWindow(outer), kvui::ModalResponseStop);
    EXPECT_EQ(innerCode, kvui::ModalResponseStop);
}

TEST(KitModal, AlertsAndPanelsOpenAboveStayOnTopWindows) {
    kvui::Window overlay(Rect(0, 0, 200, 100), "Capture overlay");
    overlay.setLevel(kvui::StatusWindowLevel);
    overlay.orderFront();
    struct {
        const char* what;
        int asked;
        kvui::Window* parent;
        int level;
    } cases[] = {{"no level", 0, nullptr, kvui::StatusWindowLevel + 1},
                 {"the modal panel level", kvui::ModalPanelWindowLevel, nullptr, kvui::StatusWindowLevel + 1},
                 {"over its parent", 0, &overlay, kvui::StatusWindowLevel + 1},
                 {"asked higher", 40, nullptr, 40}};
    for (const auto& c : cases) {
        kvui::Alert a;
        a.messageText = c.what;
        a.level = c.asked;
        scripted().answerAlert(1000);
        int64_t code = 0;
        if (c.parent) {
            a.beginSheetModalForWindowCompletionHandler(c.parent, [&](int64_t r) { code = r; });
            ASSERT_TRUE(waitUntil([&] { return code != 0; }));
        } else {
            code = a.runModal();
        }
        EXPECT_EQ(code, 1000);
        auto rec = scripted().records().back();
        EXPECT_EQ(rec.level, c.level) << c.what;
        EXPECT_EQ(rec.parent, c.parent ? "Capture overlay" : "") << c.what;
    }
    // With no stay-on-top window shown, the level is as asked.
    overlay.orderOut();
    kvui::SavePanel save;
    save.level = kvui::ModalPanelWindowLevel;
    scripted().answerSave("/photos/a.kvs");
    EXPECT_EQ(save.runModal(), kvui::ModalResponseOK);
    EXPECT_EQ(scripted().records().back().level, kvui::ModalPanelWindowLevel);
}

TEST(KitModal, HeldAlertsAndPanelsEndByTheirAnswerOrACancel) {
    auto& app = kvui::Application::shared();
    kvui::Window modal(Rect(0, 0, 200, 100), "Modal");
    modal.setLevel(kvui::StatusWindowLevel);
    // An alert over a modal window of level 25, answered while it is open.
    kvui::Alert alert;
    alert.messageText = "Card full";
    alert.addButtonWithTitle("OK");
    alert.addButtonWithTitle("Stop");
    int64_t alertCode = 0;
    bool wasOpen = false;
    scripted().answerHeld("alert");
    kvp::mainQueue().async([&] {
        kvp::mainQueue().async([&] {
            wasOpen = alert.isOpen() && scripted().isHolding();
            scripted().releaseHeld(1001);
        });
        alertCode = alert.runModal();
        app.stopModalWithCode(1);
    });
    EXPECT_EQ(app.runModalForWindow(modal), 1);
    EXPECT_TRUE(wasOpen);
    EXPECT_EQ(alertCode, 1001);
    EXPECT_GT(scripted().records().back().level, kvui::StatusWindowLevel);
    EXPECT_FALSE(alert.isOpen());

    struct {
        const char* what;
        std::function<void()> end;
        int64_t code;
        std::vector<std::string> urls;
    } cases[] = {
        {"released with a file", [] { scripted().releaseHeld(kvui::ModalResponseOK, {"/photos/x.jpg"}); }, kvui::ModalResponseOK,
         {"/photos/x.jpg"}},
        {"released empty", [] { scripted().releaseHeld(kvui::ModalResponseOK); }, kvui::ModalResponseCancel, {}},
        {"released as cancelled", [] { scripted().releaseHeld(kvui::ModalResponseCancel); }, kvui::ModalResponseCancel, {}},
    };
    for (const auto& c : cases) {
        kvui::OpenPanel open;
        scripted().answerHeld("open");
        kvp::mainQueue().async(c.end);
        EXPECT_EQ(open.runModal(), c.code) << c.what;
        EXPECT_EQ(open.URLs(), c.urls) << c.what;
    }
    // Cancelled by its owner while open (the task runs inside the open panel's loop): the
    // panel answers Cancel and the cancel is recorded.
    auto* panel = new kvui::OpenPanel;
    int64_t panelCode = -1;
    bool panelWasOpen = false;
    scripted().answerHeld("open");
    panel->beginSheetModalForWindowCompletionHandler(nullptr, [&](int64_t c) { panelCode = c; });
    kvp::mainQueue().async([&] {
        panelWasOpen = panel->isOpen();
        panel->cancel();
    });
    ASSERT_TRUE(waitUntil([&] { return panelCode != -1; }));
    EXPECT_TRUE(panelWasOpen);
    EXPECT_EQ(panelCode, kvui::ModalResponseCancel);
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(scripted().records().back().kind, "cancel");
    delete panel;
    // An alert freed while it is open is cancelled, and its sheet's handler still hears.
    auto* gone = new kvui::Alert;
    gone->messageText = "Gone";
    int64_t goneCode = 0;
    scripted().answerHeld("alert");
    gone->beginSheetModalForWindowCompletionHandler(nullptr, [&](int64_t c) { goneCode = c; });
    kvp::mainQueue().async([&] { delete gone; });
    ASSERT_TRUE(waitUntil([&] { return goneCode != 0; }));
    EXPECT_EQ(goneCode, kvui::ModalResponseAbort);
    EXPECT_FALSE(scripted().isHolding());
}

TEST(KitMenus, TheStatusItemsLeftClickAndTemplatePicture) {
    kvui::StatusItem* item = kvui::StatusBar::systemStatusBar().statusItemWithLength(kvui::StatusItem::kVariableLength);
    // A template picture: black with a shape in its alpha; the tray shows it in the panel's text colour.
    kvui::Image shape(16, 16, true);
    shape.mutableQImage().fill(Qt::transparent);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x) shape.mutableQImage().setPixelColor(x, y, QColor(0, 0, 0, 200));
    shape.setTemplate(true);
    item->setImage(shape);
    kvui::Image shown = item->displayedImage();
    kvui::Color text = kvui::StatusItem::panelTextColor();
    QColor in = shown.qimage().pixelColor(8, 8), out = shown.qimage().pixelColor(1, 1);
    EXPECT_EQ(in, QColor(text.r, text.g, text.b, 200));
    EXPECT_EQ(out.alpha(), 0);
    shape.setTemplate(false);
    item->setImage(shape);
    EXPECT_EQ(item->displayedImage().qimage().pixelColor(8, 8), QColor(0, 0, 0, 200));

    EXPECT_FALSE(item->performClick()) << "no menu, nothing opens";
    // The status bar knows its items; without a tray an item has no place on the screen.
    const auto& items = kvui::StatusBar::systemStatusBar().statusItems();
    EXPECT_NE(std::find(items.begin(), items.end(), item), items.end());
    EXPECT_TRUE(item->screenGeometry().size.width == 0 && item->screenGeometry().size.height == 0);
    auto* m = new kvui::Menu;
    m->addItemWithTitleActionKeyEquivalent("Open Tethrix", nullptr, "")->setTag(101);
    m->addItemWithTitleActionKeyEquivalent("Quit", nullptr, "")->setTag(102);
    struct Opened : kvui::MenuDelegate {
        int opened = 0;
        void menuWillOpen(kvui::Menu*) override { ++opened; }
    } opened;
    m->setDelegate(&opened);
    item->setMenu(m);
    EXPECT_TRUE(item->performClick());
    EXPECT_EQ(opened.opened, 1);
    EXPECT_TRUE(waitUntil([&] { return m->isOpen(); }));
    m->cancelTracking();
    EXPECT_TRUE(waitUntil([&] { return !m->isOpen(); }));
    kvui::StatusBar::systemStatusBar().removeStatusItem(item);
    EXPECT_EQ(std::find(items.begin(), items.end(), item), items.end()) << "gone with its removal";
}

// Last: the session's end cannot be undone in this process.
TEST(KitModal, TerminateEndsEveryRunAndCancelsWhatIsOpen) {
    auto& app = kvui::Application::shared();
    kvui::Window outer(Rect(0, 0, 200, 100)), inner(Rect(0, 0, 100, 50));
    int64_t innerCode = 0, alertCode = 0;
    kvui::Alert alert;
    alert.messageText = "Still shooting";
    scripted().answerHeld("alert");
    kvp::mainQueue().async([&] {
        kvp::mainQueue().async([&] {
            kvp::mainQueue().async([&] {
                ASSERT_TRUE(scripted().isHolding());
                app.terminate();
            });
            alertCode = alert.runModal();
        });
        innerCode = app.runModalForWindow(inner);
    });
    EXPECT_EQ(app.runModalForWindow(outer), kvui::ModalResponseAbort);
    EXPECT_TRUE(waitUntil([&] { return innerCode != 0 && alertCode != 0; }));
    EXPECT_EQ(innerCode, kvui::ModalResponseAbort);
    EXPECT_EQ(alertCode, kvui::ModalResponseAbort);
    // After the end nothing modal opens: runs end at once, alerts and panels answer at once.
    EXPECT_TRUE(app.isTerminating());
    EXPECT_EQ(app.runModalForWindow(inner), kvui::ModalResponseAbort);
    size_t records = scripted().records().size();
    kvui::Alert late;
    EXPECT_EQ(late.runModal(), kvui::ModalResponseAbort);
    kvui::SavePanel panel;
    EXPECT_EQ(panel.runModal(), kvui::ModalResponseCancel);
    EXPECT_EQ(scripted().records().size(), records) << "nothing was asked";
}
