// The shortcut-key field driven by Qt key clicks and mouse presses.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "controls/inputkeytext.h"
#include "kvui/application.h"
#include "kvui_test.h"

using kvui::Rect;

namespace {

// Logs each call as text, so one comparison checks both which calls came and their order. answers
// decides whether the field consults the owner about a new text, and accept is the verdict it then
// gets.
struct Owner : InputKeyTextDelegate {
    std::vector<std::string> calls;
    bool answers = false, accept = true;
    void delegateInputKeyTextMouseDown(InputKeyText*, int64_t row) override {
        calls.push_back("down " + std::to_string(row));
    }
    void delegateInputKeyTextResignResponder(InputKeyText*) override { calls.push_back("resign"); }
    bool respondsToDelegateInputKeyTextChange() const override { return answers; }
    bool delegateInputKeyTextChange(const std::string& text) override {
        calls.push_back("ask " + text);
        return accept;
    }
};

// Registers itself as the application's delegate for its own lifetime and logs each menu switch.
// The tests declare it before their Scene, so it is destroyed after the Scene and still hears what
// the window does while closing.
struct Menus : kvui::ApplicationDelegate {
    std::vector<bool> calls;
    Menus() { kvui::Application::shared().setDelegate(this); }
    ~Menus() override { kvui::Application::shared().setDelegate(nullptr); }
    void updateAllMenuEnabled(bool on) override { calls.push_back(on); }
};

// One window with one field whose text starts as "Q". No key in the tests produces Q, so a field
// that still reads "Q" has ignored the key.
struct Scene {
    kvui::Window w{Rect(0, 0, 200, 100)};
    InputKeyText* field = new InputKeyText(Rect(10, 10, 120, 24));
    Owner owner;
    Scene() {
        w.contentView()->addSubview(field);
        field->setRowIndex(4);
        field->setInputKeyTextDelegate(&owner);
        field->setString("Q");
    }
    // Window point (20, 20) lies inside the field, which spans 10 to 130 across and 10 to 34 along
    // y.
    void click() {
        kvuitest::sendMouse(w, QEvent::MouseButtonPress, kvuitest::qtPoint(w, {20, 20}), Qt::LeftButton,
                            Qt::LeftButton);
        kvuitest::sendMouse(w, QEvent::MouseButtonRelease, kvuitest::qtPoint(w, {20, 20}), Qt::LeftButton);
    }
    // Keys go to the host widget, not to the field, so they reach the field only by way of the
    // window's first responder.
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(w.hostWidget(), Qt::Key(k), m);
    }
};

}  // namespace

// Alt shows as ⌥, Meta as ⌃, Shift as ⇧ and Control as ⌘, in that order before the key's own text.
// The exception is the row with all four held, whose text has no ⌘. Keypad arrows count as digits,
// so Up gives "8" with the keypad modifier and "↑" without it, and a shifted sign goes back to its
// key, as Exclam gives "⇧1".
TEST(InputKeyTextKeys, ClicksWithModifiersGiveTheirShortcut) {
    const Qt::KeyboardModifiers all = Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier | Qt::ControlModifier;
    struct Row {
        int key;
        Qt::KeyboardModifiers mods;
        const char* want;  // "Q": ignored
    } rows[] = {
        {Qt::Key_F1, Qt::AltModifier | Qt::ShiftModifier, "⌥⇧F1"},
        {Qt::Key_S, Qt::MetaModifier, "⌃S"},
        {Qt::Key_A, all, "⌥⌃⇧A"},
        {Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, "⇧⌘A"},
        {Qt::Key_8, Qt::KeypadModifier, "8"},
        {Qt::Key_Up, Qt::KeypadModifier, "8"},
        {Qt::Key_8, Qt::NoModifier, "8"},
        {Qt::Key_Up, Qt::NoModifier, "↑"},
        {Qt::Key_Equal, Qt::NoModifier, "+"},
        {Qt::Key_Plus, Qt::ShiftModifier, "⇧+"},
        {Qt::Key_Exclam, Qt::ShiftModifier, "⇧1"},
        {Qt::Key_Space, Qt::NoModifier, "Q"},
        {Qt::Key_Tab, Qt::NoModifier, "Q"},
        {Qt::Key_Escape, Qt::NoModifier, "Q"},
        {Qt::Key_Home, Qt::NoModifier, "Q"},
        {Qt::Key_Shift, Qt::ShiftModifier, "Q"},
        {Qt::Key_QuoteLeft, Qt::NoModifier, "Q"},
        {Qt::Key_F20, Qt::NoModifier, "Q"},
        {Qt::Key_Adiaeresis, Qt::NoModifier, "Q"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("key ") + std::to_string(r.key) + " -> " + r.want);
        // A new scene for each row, so that an ignored key is compared with "Q" and not with the
        // text of the row before.
        Scene s;
        s.click();
        ASSERT_TRUE(s.field->editing());
        s.key(r.key, r.mods);
        EXPECT_EQ(s.field->string(), r.want);
        // Holds for ignored keys too: Tab does not move the focus on and Escape does not end the
        // capture.
        EXPECT_EQ(s.w.firstResponder(), s.field);
        EXPECT_TRUE(s.field->editing());
    }
}

TEST(InputKeyTextKeys, EveryAcceptedRowGivesItsText) {
    Scene s;
    s.click();
    int accepted = 0;
    for (const InputKeyRow& r : InputKeyText::keyTable()) {
        if (!r.accepted) continue;
        ++accepted;
        SCOPED_TRACE(r.text);
        // Without this reset a row that the field ignored could pass on the text left by the row
        // before it.
        s.field->setString("Q");
        s.key(r.qtKey, r.keypad ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(s.field->string(), r.text);
    }
    // Fails if the table is empty or accepts nothing, when the loop would otherwise check nothing
    // and pass.
    EXPECT_GT(accepted, 0);
}

TEST(InputKeyTextCapture, StartEndMenusAndTheDelegate) {
    Menus menus;
    Scene s;
    // Keys before the click change nothing.
    s.key(Qt::Key_A);
    EXPECT_EQ(s.field->string(), "Q");
    s.click();
    EXPECT_TRUE(s.field->hasSelection());
    EXPECT_TRUE(s.field->isEditable());
    EXPECT_EQ(s.owner.calls, std::vector<std::string>{"down 4"});
    // The click switches the menus off, so that a shortcut typed into the field does not set off a
    // menu command; the end of the capture switches them on again.
    EXPECT_EQ(menus.calls, std::vector<bool>{false});
    s.key(Qt::Key_B);
    EXPECT_EQ(s.field->string(), "B");  // no delegateInputKeyTextChange: shown at once
    // Backspace and Delete without modifiers empty the field instead of being taken as shortcuts,
    // and the capture goes on: C and D are still accepted after them.
    s.key(Qt::Key_Backspace);
    EXPECT_EQ(s.field->string(), "");
    s.key(Qt::Key_C);
    s.key(Qt::Key_Delete);
    EXPECT_EQ(s.field->string(), "");
    s.key(Qt::Key_D);
    s.key(Qt::Key_Return);
    // Return ends the capture and keeps the text, but the field remains first responder. That is
    // why giving up the focus below reports a second time.
    EXPECT_FALSE(s.field->editing());
    EXPECT_FALSE(s.field->isEditable());
    EXPECT_EQ(s.field->string(), "D");
    s.key(Qt::Key_E);  // after Return
    EXPECT_EQ(s.field->string(), "D");
    // Losing the focus later reports and restores again.
    EXPECT_TRUE(s.w.makeFirstResponder(nullptr));
    // The click gives "down 4", with the row index set in Scene; Return gives the first "resign"
    // and makeFirstResponder(nullptr) the second. The menu log has a true for each of the two.
    EXPECT_EQ(s.owner.calls, (std::vector<std::string>{"down 4", "resign", "resign"}));
    EXPECT_EQ(menus.calls, (std::vector<bool>{false, true, true}));

    // Keypad Enter ends a capture too.
    s.click();
    s.key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(s.field->editing());
}

TEST(InputKeyTextCapture, AnOwnerThatRefusesAndARestrictedField) {
    Menus menus;
    Scene s;
    s.owner.answers = true;
    s.owner.accept = false;
    s.click();
    s.key(Qt::Key_A);
    s.key(Qt::Key_Backspace);  // never asked
    EXPECT_EQ(s.field->string(), "");
    s.owner.accept = true;
    s.key(Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(s.field->string(), "⌥B");
    // The owner is asked about the whole text, modifier sign included, and Backspace leaves no
    // entry between the two questions.
    EXPECT_EQ(s.owner.calls, (std::vector<std::string>{"down 4", "ask A", "ask ⌥B"}));

    Scene r;
    r.field->setRestriction(true);
    // The click on the first scene has already logged a false here; only what the restricted field
    // does should count.
    menus.calls.clear();
    r.click();
    EXPECT_FALSE(r.field->editing());
    EXPECT_FALSE(r.field->hasSelection());
    EXPECT_TRUE(r.owner.calls.empty());
    EXPECT_TRUE(menus.calls.empty());
    r.key(Qt::Key_A);
    EXPECT_EQ(r.field->string(), "Q");
    EXPECT_EQ(r.field->backgroundColor(), kvui::Color::grey(0.5));
    EXPECT_EQ(r.field->layerBorderWidth(), 1.0);
    EXPECT_EQ(r.field->layerBorderColor(), kvui::Color::grey(0.5));
}

TEST(InputKeyTextCapture, DeactivationAndPopupsKeepItOtherFocusLossEndsIt) {
    Menus menus;
    Scene s;
    s.click();
    for (Qt::FocusReason why : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        // Sent straight to the host widget, so the test chooses the reason and does not depend on
        // the desktop's real focus.
        QFocusEvent out(QEvent::FocusOut, why);
        QApplication::sendEvent(s.w.hostWidget(), &out);
        EXPECT_TRUE(s.field->editing());
    }
    s.key(Qt::Key_K);
    EXPECT_EQ(s.field->string(), "K");
    auto* other = new kvui::TextView(Rect(10, 50, 120, 24));
    s.w.contentView()->addSubview(other);
    EXPECT_TRUE(s.w.makeFirstResponder(other));
    EXPECT_FALSE(s.field->editing());
    // The single true comes from the move to the other view; the two focus losses before it
    // switched nothing.
    EXPECT_EQ(menus.calls, (std::vector<bool>{false, true}));
}
