// Key equivalents from the registry's key texts, the menu action that builds the same text
// back and runs its function through the registry, and the busy flag that keeps actions one
// at a time.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "menus_fixture.h"

using namespace shelltest;
using kvui::Rect;

namespace {

constexpr int64_t App = TetherTaskUI::kMenuApplication, Cam = TetherTaskUI::kMenuCamera, View = TetherTaskUI::kMenuView;
constexpr uint64_t Opt = kvui::AlternateKeyMask, Ctl = kvui::ControlKeyMask, Sh = kvui::ShiftKeyMask,
                   Cmd = kvui::CommandKeyMask;

}  // namespace

TEST(MenuKeys, FunctionKeysAndTheirDisplayTextsBothWays) {
    struct {
        std::string text;
        bool displayStr;
        std::string want;
    } rows[] = {
        {"\xEF\x9C\x80", true, "↑"},
        {"\xEF\x9C\x83", true, "→"},
        {"\xEF\x9C\x84", true, "F1"},
        {"\xEF\x9C\x96", true, "F19"},
        {"↓", false, "\xEF\x9C\x81"},
        {"F5", false, "\xEF\x9C\x88"},
        {"F19", false, "\xEF\x9C\x96"},
        // Anything else comes back in lower case.
        {"A", true, "a"},
        {"A", false, "a"},
        {"F5", true, "f5"},
        {"F20", false, "f20"},
        {"⌥A", false, "⌥a"},
        {"\xEF\x9C\x88", false, "\xEF\x9C\x88"},
        {"", false, ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(TetherTaskUI::convertFunctionKeysDisplayStr(r.text, r.displayStr), r.want) << r.text << r.displayStr;
}

// Each row: a function's key text in the registry, what the menu item's key equivalent becomes,
// and the action of the item, which builds the key text back: every listener is called once,
// with the function whose entry that text is.
TEST_F(Menus, KeyEquivalentsFromKeyTextsAndTheActionThatBuildsThemBack) {
    struct Row {
        const char* text;
        int64_t menu, tag;
        int32_t function;
        std::string key;
        uint64_t mask;
        bool oneKey;
        const char* shortcut;  // as the menu shows it
        int32_t runs;          // the function the action runs
    } rows[] = {
        {"⌥⇧F5", Cam, 1, 0, "\xEF\x9C\x88", Opt | Sh, true, "Alt+Shift+F5", 0},
        {"⌃⌥A", Cam, 4, 3, "⌥a", Ctl, false, "", 3},
        {"⌘F1", Cam, 5, 4, "\xEF\x9C\x84", Cmd, true, "Ctrl+F1", 4},
        {"⌥⌘K", Cam, 8, 7, "k", Opt | Cmd, true, "Ctrl+Alt+K", 7},
        {"↑", View, 12, 22, "\xEF\x9C\x80", 0, true, "Up", 22},
        {"⌘→", View, 15, 25, "\xEF\x9C\x83", Cmd, true, "Ctrl+Right", 25},
        {"F19", View, 19, 29, "\xEF\x9C\x96", 0, true, "F19", 29},
        {"⌃⌘S", App, 5, 30, "s", Ctl | Cmd, true, "Meta+Ctrl+S", 30},
        // Fit (27) shares Zoom 1.0's key: it shows 13's key, and that key runs 13.
        {"⌘0", View, 3, 13, "0", Cmd, true, "Ctrl+0", 13},
        {nullptr, View, 17, 27, "0", Cmd, true, "Ctrl+0", 13},
        // No key text: no key equivalent, and the empty text matches the first empty entry.
        {"", Cam, 9, 8, "", 0, false, "", 1},
    };
    std::vector<std::pair<int32_t, std::string>> keys;
    for (const Row& r : rows)
        if (r.text) keys.push_back({r.function, r.text});
    fillRegistry(keys);
    ui->applicationDidFinishLaunching(camera.get(), nullptr);
    Recorder first, second;
    CShortcutKeyManager::GetInstance().AddListener(&Recorder::call, &first);
    CShortcutKeyManager::GetInstance().AddListener(&Recorder::call, &second);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text ? r.text : "linked");
        kvui::MenuItem* i = item(r.menu, r.tag);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->keyEquivalent(), r.key);
        EXPECT_EQ(i->keyEquivalentModifierMask(), r.mask);
        EXPECT_EQ(i->hasKeyEquivalentKey(), r.oneKey);
        EXPECT_EQ(i->qaction()->shortcut().toString(QKeySequence::PortableText).toStdString(), r.shortcut);
        first.got.clear(), second.got.clear();
        ui->doMenuAction(i);
        EXPECT_EQ(first.got, std::vector<int32_t>{r.runs});
        EXPECT_EQ(second.got, std::vector<int32_t>{r.runs});
        EXPECT_FALSE(CShortcutKeyManager::GetInstance().IsBusy()) << "cleared by the listener that carried it out";
    }
}

// The key pressed in a window runs the item's function through the registry, once.
TEST_F(Menus, AKeyPressedInAWindowRunsItsFunctionOnce) {
    fillRegistry({{0, "⌥⇧F5"}, {3, "⌃⌥A"}, {22, "⌘↑"}});
    ui->applicationDidFinishLaunching(camera.get(), nullptr);
    ui->updateMenuState();
    Recorder r;
    CShortcutKeyManager::GetInstance().AddListener(&Recorder::call, &r);
    kvui::Window window(Rect(0, 0, 200, 100));
    window.orderFront();
    panel.movable = true;
    ui->updateViewMenuAreaMoveState();
    struct {
        int key;
        Qt::KeyboardModifiers mods;
        std::vector<int32_t> runs;
    } presses[] = {
        {Qt::Key_F5, Qt::AltModifier | Qt::ShiftModifier, {0}},
        {Qt::Key_F5, Qt::AltModifier, {}},
        {Qt::Key_Up, Qt::ControlModifier, {22}},
        // The item whose rest is not one key takes no key press.
        {Qt::Key_A, Qt::MetaModifier | Qt::AltModifier, {}},
    };
    for (const auto& p : presses) {
        r.got.clear();
        QKeyEvent e(QEvent::KeyPress, p.key, p.mods);
        QApplication::sendEvent(window.hostWidget(), &e);
        EXPECT_EQ(r.got, p.runs) << p.key;
    }
}

// While an action is being carried out a second one is ignored; a key that no entry matches,
// or a function no listener carries out, leaves the flag clear for the next action.
TEST_F(Menus, OneActionAtATime) {
    fillRegistry({{0, "F12"}, {4, "A"}});
    ui->applicationDidFinishLaunching(camera.get(), nullptr);
    CShortcutKeyManager& registry = CShortcutKeyManager::GetInstance();
    Recorder slow;
    slow.clearsBusy = false;  // its action is still running
    registry.AddListener(&Recorder::call, &slow);
    ui->doMenuAction(item(Cam, 1));
    ui->doMenuAction(item(Cam, 1));
    ui->doMenuAction(item(Cam, 5));
    EXPECT_EQ(slow.got, std::vector<int32_t>{0}) << "the second and third are ignored";
    registry.SetBusy(false);  // its action ended
    ui->doMenuAction(item(Cam, 5));
    EXPECT_EQ(slow.got, (std::vector<int32_t>{0, 4}));
    registry.SetBusy(false);

    // A key no entry has: nothing runs and the flag is clear again.
    item(Cam, 2)->setKeyEquivalent("\xEF\x9C\x85");
    item(Cam, 2)->setKeyEquivalentModifierMask(Cmd);
    ui->doMenuAction(item(Cam, 2));
    EXPECT_FALSE(registry.IsBusy());
    ui->doMenuAction(item(Cam, 1));
    EXPECT_EQ(slow.got, (std::vector<int32_t>{0, 4, 0})) << "the next action runs";
    registry.SetBusy(false);

    // A function no listener carries out.
    slow.carries = {99};
    ui->doMenuAction(item(Cam, 5));
    EXPECT_FALSE(registry.IsBusy());
    EXPECT_EQ(slow.got.back(), 4);
}

// Listeners that came, were emptied (the panel closed) and came again: each runs a function
// once.
TEST_F(Menus, ListenersAddedEmptiedAndAddedAgainRunEachFunctionOnce) {
    fillRegistry({{26, "H"}});
    ui->applicationDidFinishLaunching(camera.get(), nullptr);
    CShortcutKeyManager& registry = CShortcutKeyManager::GetInstance();
    Recorder a, b;
    registry.AddListener(&Recorder::call, &a);
    registry.AddListener(&Recorder::call, &b);
    registry.RemoveAllListeners();
    ui->doMenuAction(item(View, 16));
    EXPECT_TRUE(a.got.empty() && b.got.empty());
    EXPECT_FALSE(registry.IsBusy()) << "no listener: cleared";
    registry.AddListener(&Recorder::call, &a);
    registry.AddListener(&Recorder::call, &b);
    ui->doMenuAction(item(View, 16));
    EXPECT_EQ(a.got, std::vector<int32_t>{26});
    EXPECT_EQ(b.got, std::vector<int32_t>{26});
}
