// The kit's second set of controls and view facilities: tab views, combo boxes, the text field
// delegate, radio groups, tick marks, the subview hooks and the bounds notice, the resize
// cursors and drops of files.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QStandardItemModel>
#include <QCursor>
#include <QDragEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTest>
#include <QLineEdit>
#include <QMimeData>
#include <QSlider>
#include <QTabBar>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kvplatform/notify.h"
#include "kvui/application.h"
#include "kvui/controls.h"
#include "kvui/menu.h"
#include "kvui/tabview.h"
#include "kvui_test.h"

using kvui::Rect;
using kvui::View;

namespace {

// Sends one key press straight to the widget, without a release and without giving it the focus.
// sendEvent runs the handlers before it returns, so a test can check the outcome on its next line.
// The text is what a typing widget inserts; keys that insert nothing leave it out.
void key(QWidget* w, int k, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &e);
}

// Writes all four callbacks into one list, so that a test checks their order as well as their
// number. `refuse` holds the identifier of the item whose selection is to be turned down.
class TabNotes : public kvui::TabViewDelegate {
public:
    std::vector<std::string> notes;
    std::string refuse;
    // The note is made before the answer, so a refused selection still leaves its "should" with no
    // "will" or "did" behind it.
    bool tabViewShouldSelectTabViewItem(kvui::TabView*, kvui::TabViewItem* i) override {
        notes.push_back("should " + i->identifier());
        return i->identifier() != refuse;
    }
    void tabViewWillSelectTabViewItem(kvui::TabView*, kvui::TabViewItem* i) override { notes.push_back("will " + i->identifier()); }
    void tabViewDidSelectTabViewItem(kvui::TabView*, kvui::TabViewItem* i) override { notes.push_back("did " + i->identifier()); }
    // Asks the tab view for its count during the call, so the note shows that the number is
    // already the new one when the delegate hears of it.
    void tabViewDidChangeNumberOfTabViewItems(kvui::TabView* t) override {
        notes.push_back("count " + std::to_string(t->numberOfTabViewItems()));
    }
};

}  // namespace

// Both ways to select, a change on the Qt bar and a call by the owner, must put the same questions
// to the delegate and leave the bar, the selected item and the view tree in agreement.
TEST(KitTabs, TheDelegateDecidesWhetherAClickOrTheOwnerSelects) {
    kvui::Window w(Rect(0, 0, 400, 300));
    auto* tabs = new kvui::TabView(Rect(0, 0, 400, 300));
    w.contentView()->addSubview(tabs);
    TabNotes notes;
    tabs->setDelegate(&notes);
    for (const char* id : {"general", "naming", "keys"}) {
        auto* item = new kvui::TabViewItem(id);
        // Only the last label differs from its identifier. Its ampersand has to be doubled on the
        // way to the Qt bar, where a single one would mark a mnemonic and vanish.
        item->setLabel(std::string(id) == "keys" ? "Keys & Buttons" : id);
        item->setView(new View(Rect(0, 0, 10, 10)));
        tabs->addTabViewItem(item);
    }
    // The first item added is selected at once.
    EXPECT_EQ(notes.notes, (std::vector<std::string>{"should general", "will general", "did general", "count 1", "count 2",
                                                     "count 3"}));
    auto* bar = static_cast<QTabBar*>(tabs->tabBarWidget());
    EXPECT_EQ(bar->count(), 3);
    EXPECT_EQ(bar->tabText(2), "Keys && Buttons");  // shown as written, no mnemonic
    View* general = tabs->tabViewItemAtIndex(0)->view();
    EXPECT_EQ(general->superview(), tabs);
    // The 10 by 10 frame the view came with is replaced: it fills the tab view less the bar and an
    // edge of 1 on each side, so its width is 400 - 2 = 398.
    EXPECT_EQ(general->frame(), Rect(1, 1, 398, 300 - kvui::TabView::kTabBarHeight - 2));

    // The rows build on one another, each starting from the selection the row before it left. The
    // two refused rows therefore expect "naming" from the first row to stay, and the last row asks
    // for the "general" that the fourth has just selected.
    struct {
        bool byUser;  // a click on the bar, or the owner's call
        std::string target, refuse;
        std::string selected;  // afterwards
        std::vector<std::string> notes;
    } cases[] = {
        {true, "naming", "", "naming", {"should naming", "will naming", "did naming"}},
        {true, "keys", "keys", "naming", {"should keys"}},
        {false, "keys", "keys", "naming", {"should keys"}},
        {false, "general", "", "general", {"should general", "will general", "did general"}},
        {false, "general", "", "general", {}},  // selected already
    };
    for (const auto& c : cases) {
        notes.notes.clear();
        notes.refuse = c.refuse;
        int index = tabs->indexOfTabViewItemWithIdentifier(c.target);
        // Setting the bar's index stands in for the click. The bar has then moved before the
        // delegate is asked, so after a refusal it has to be put back, which the check of its
        // current index proves.
        if (c.byUser)
            bar->setCurrentIndex(index);
        else
            EXPECT_EQ(tabs->selectTabViewItemAtIndex(index), c.refuse.empty()) << c.target;
        // In the last row the call still returns true although the delegate hears nothing: asking
        // for the item already selected counts as success.
        EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), c.selected) << c.target;
        EXPECT_EQ(bar->currentIndex(), tabs->indexOfTabViewItem(tabs->selectedTabViewItem())) << "the bar follows";
        EXPECT_EQ(notes.notes, c.notes) << c.target;
        // Only the selected item's view hangs in the tab view; the views of the others are taken
        // out, not merely hidden.
        for (auto* item : tabs->tabViewItems())
            EXPECT_EQ(item->view()->superview() == tabs, item->identifier() == c.selected) << item->identifier();
    }
    // Removing the selected item hands the selection to its neighbour.
    notes.notes.clear();
    notes.refuse.clear();
    // "general" is selected and stands at index 0, so "naming" takes over. The neighbour goes
    // through the full should, will and did, and the count comes last, once the item is gone.
    tabs->removeTabViewItem(tabs->tabViewItemAtIndex(0));
    EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), "naming");
    EXPECT_EQ(notes.notes, (std::vector<std::string>{"should naming", "will naming", "did naming", "count 2"}));
    EXPECT_EQ(bar->count(), 2);
    // The bar stays at the top as the view grows.
    tabs->setFrame(Rect(0, 0, 400, 200));
    w.displayIfNeeded();
    // The kit measures upwards from the bottom and Qt downwards from the top: a view 200 high at
    // the foot of a window 300 high has its top at 300 - 200 = 100.
    EXPECT_EQ(bar->geometry().top(), 100);
    EXPECT_EQ(tabs->tabViewItemAtIndex(0)->view()->frame().size.height, 200 - kvui::TabView::kTabBarHeight - 2);
}

// Selection and text are separate here: the text may stand with no item selected, even when it
// equals one in the list. The steps run on one box, so each index below depends on the insertions
// and selections before it.
TEST(KitCombo, ValuesSelectionTypedTextAndTheAction) {
    kvui::Window w(Rect(0, 0, 300, 100));
    auto* combo = new kvui::ComboBox(Rect(10, 10, 200, 26));
    w.contentView()->addSubview(combo);
    int actions = 0;
    combo->setAction([&](kvui::Control*) { ++actions; });
    combo->setStringValue("%Y%m%d");
    combo->addItemsWithObjectValues({"%Y%m%d", "%H%M%S", "IMG"});
    // Adding never selects: the text stays as the owner set it.
    EXPECT_EQ(combo->numberOfItems(), 3);
    // The text equals the first item, and still no index is selected, since filling the list does
    // not match it against the text.
    EXPECT_EQ(combo->indexOfSelectedItem(), -1);
    EXPECT_EQ(combo->stringValue(), "%Y%m%d");
    combo->insertItemWithObjectValueAtIndex("DSC", 0);
    EXPECT_EQ(combo->itemObjectValueAtIndex(0), "DSC");
    // The insertion at 0 moved the other values down by one, so "IMG" went from 2 to 3.
    EXPECT_EQ(combo->indexOfItemWithObjectValue("IMG"), 3);
    EXPECT_EQ(combo->indexOfItemWithObjectValue("none"), -1);
    // An index past the end gives an empty string and does not fail.
    EXPECT_EQ(combo->itemObjectValueAtIndex(9), "");

    // The list is now DSC, %Y%m%d, %H%M%S, IMG, so index 2 is the time pattern. Selecting an item
    // also puts its value into the text.
    combo->selectItemAtIndex(2);
    EXPECT_EQ(combo->indexOfSelectedItem(), 2);
    EXPECT_EQ(combo->stringValue(), "%H%M%S");
    EXPECT_EQ(actions, 0) << "the owner's changes send no action";
    // The user picks the next value with the arrow key: the action comes.
    auto* qt = static_cast<QComboBox*>(combo->nativeWidget());
    // Down steps from index 2 to 3. The key goes to the Qt widget, so the change counts as the
    // user's and sends the one action expected.
    key(qt, Qt::Key_Down);
    EXPECT_EQ(combo->indexOfSelectedItem(), 3);
    EXPECT_EQ(combo->stringValue(), "IMG");
    EXPECT_EQ(actions, 1);
    // Typed text leaves nothing selected.
    qt->lineEdit()->setText("IMG_");
    // Index 3 was selected a moment ago; text that differs from the item has to drop that index,
    // or the owner would read "IMG" as still chosen.
    EXPECT_EQ(combo->indexOfSelectedItem(), -1);
    EXPECT_EQ(combo->stringValue(), "IMG_");
    // Setting the values again (as the owner refills the list) keeps the typed text.
    combo->removeAllItems();
    combo->addItemsWithObjectValues({"A", "B"});
    EXPECT_EQ(combo->stringValue(), "IMG_");
    EXPECT_EQ(combo->indexOfSelectedItem(), -1);
    // Index 5 is out of range and is ignored. Removing index 0 then takes "A" away, which leaves
    // one item.
    combo->removeItemAtIndex(5);
    combo->removeItemAtIndex(0);
    EXPECT_EQ(combo->numberOfItems(), 1);
    // An index of -1 clears the selection but not the text.
    combo->selectItemAtIndex(-1);
    EXPECT_EQ(combo->stringValue(), "IMG_");
    combo->setEnabled(false);
    EXPECT_FALSE(qt->isEnabled());
}

namespace {

// Each note carries the field's text as read during the call. "begin a" thus shows that the first
// letter is already in the field when the session is reported.
class EditNotes : public kvui::TextFieldDelegate {
public:
    std::vector<std::string> notes;
    void controlTextDidBeginEditing(kvui::TextField* f) override { notes.push_back("begin " + f->stringValue()); }
    void controlTextDidChange(kvui::TextField* f) override { notes.push_back("change " + f->stringValue()); }
    void controlTextDidEndEditing(kvui::TextField* f) override { notes.push_back("end " + f->stringValue()); }
};

}  // namespace

// Drives one field through two editing sessions by typing and one without, checking after each
// step what the delegate heard and whether the field counts itself as editing.
TEST(KitTextField, TheDelegateHearsASessionsBeginChangesAndEnd) {
    kvui::Window w(Rect(0, 0, 300, 100));
    auto* field = new kvui::TextField(Rect(10, 10, 200, 22));
    w.contentView()->addSubview(field);
    field->setEditable(true);
    EditNotes notes;
    field->setDelegate(&notes);
    int actions = 0;
    field->setAction([&](kvui::Control*) { ++actions; });
    QWidget* edit = field->nativeWidget();
    // Sends the focus event with a chosen reason and moves no real focus. The reason matters: a
    // popup or a change of window must leave the session open, while Tab or the mouse ends it.
    auto focus = [&](QEvent::Type t, Qt::FocusReason why) {
        QFocusEvent e(t, why);
        QApplication::sendEvent(edit, &e);
    };
    using V = std::vector<std::string>;
    // The steps share one field and must run in order, since text and session carry over. After
    // "ab" the owner sets "ab1" and no note comes; Return ends the session with that text, and the
    // next letter opens a new one with "ab1c", though no focus event came between.
    struct Step {
        const char* what;
        std::function<void()> act;
        V notes;
        bool editing;
    } steps[] = {
        {"focus in", [&] { focus(QEvent::FocusIn, Qt::MouseFocusReason); }, {}, true},
        {"type a", [&] { key(edit, Qt::Key_A, "a"); }, {"begin a", "change a"}, true},
        {"type b", [&] { key(edit, Qt::Key_B, "b"); }, {"change ab"}, true},
        {"the owner's text", [&] { field->setStringValue("ab1"); }, {}, true},
        {"a menu opens", [&] { focus(QEvent::FocusOut, Qt::PopupFocusReason); }, {}, true},
        {"another window", [&] { focus(QEvent::FocusOut, Qt::ActiveWindowFocusReason); }, {}, true},
        {"return", [&] { key(edit, Qt::Key_Return); }, {"end ab1"}, false},
        {"type after return", [&] { key(edit, Qt::Key_C, "c"); }, {"begin ab1c", "change ab1c"}, true},
        {"tab away", [&] { focus(QEvent::FocusOut, Qt::TabFocusReason); }, {"end ab1c"}, false},
        {"focus out again", [&] { focus(QEvent::FocusOut, Qt::TabFocusReason); }, {}, false},
        {"focus in, no typing", [&] { focus(QEvent::FocusIn, Qt::TabFocusReason); }, {}, true},
        {"leave unchanged", [&] { focus(QEvent::FocusOut, Qt::MouseFocusReason); }, {"end ab1c"}, false},
    };
    for (auto& s : steps) {
        // Cleared for each step, so the expected notes are those of this step alone and a late or
        // doubled callback shows up where it happens.
        notes.notes.clear();
        s.act();
        EXPECT_EQ(notes.notes, s.notes) << s.what;
        // The field is editing from the moment it gains the focus, yet "begin" is held back until
        // the first change. That is why a visit with no typing gives an "end" with no "begin"
        // before it.
        EXPECT_EQ(field->isEditing(), s.editing) << s.what;
    }
    // Return and the Tab make two. The bound is a lower one because this check leaves open whether
    // leaving the field unchanged sends a further action.
    EXPECT_GE(actions, 2) << "Return and leaving the field still send the action";
}

// While an editor has the keyboard its typing is its own: no key equivalent of the main menu
// runs for a key it takes, whether the editor is a text field or the kit's own text view. A key
// the editor does not take (F12) still runs its item, and so does every key once nothing edits.
TEST(KitKeys, TypingIntoAnEditorRunsNoMenuKey) {
    // The menu is built with new and held by this test, which has to take it off the application
    // and delete it at the end.
    auto* main = new kvui::Menu("Main");
    kvui::MenuItem* top = main->addItemWithTitleActionKeyEquivalent("Camera", nullptr, "");
    top->setSubmenu(new kvui::Menu("Camera"));
    // The items' actions hold a reference to this string, and each adds its own mark, so the
    // string tells which items ran and in what order.
    std::string ran;
    // Autofocus on "a", live view on "l", and two more letters of the text typed below.
    for (const char* k : {"a", "l", "s", "t", "u"})
        top->submenu()->addItemWithTitleActionKeyEquivalent(k, [&ran, k](kvui::MenuItem*) { ran += k; }, k);
    top->submenu()->addItemWithTitleActionKeyEquivalent("Shoot", [&ran](kvui::MenuItem*) { ran += "F12"; },
                                                        kvui::functionKeyString(0xF70F));
    kvui::Application::shared().setMainMenu(main);
    {
        // The inner scope destroys the window and its editors while the menu is still in place,
        // before it is taken off and deleted.
        kvui::Window w(Rect(0, 0, 300, 120));
        auto* field = new kvui::TextField(Rect(10, 10, 200, 22));
        field->setEditable(true);
        w.contentView()->addSubview(field);
        auto* text = new kvui::TextView(Rect(10, 50, 200, 22));
        w.contentView()->addSubview(text);
        w.makeKeyAndOrderFront();
        QWidget* edit = field->nativeWidget();
        edit->setFocus(Qt::MouseFocusReason);

        // The text holds a, l, t and u in lower case, each the key of an item, so a key that
        // leaked to the menu would leave its letter in `ran`.
        QTest::keyClicks(edit, "Studio Lane al");
        EXPECT_EQ(field->stringValue(), "Studio Lane al");
        EXPECT_EQ(ran, "") << "the field's typing ran menu items";
        // Left puts the cursor between the final "a" and "l", and Backspace then removes the "a":
        // "Studio Lane al" becomes "Studio Lane l".
        QTest::keyClick(edit, Qt::Key_Left);
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(field->stringValue(), "Studio Lane l") << "its cursor and editing keys are its own";
        QTest::keyClick(edit, Qt::Key_F12);
        EXPECT_EQ(ran, "F12") << "a key the field does not take";

        // The F12 mark has to go first, or the next check for an empty string would fail.
        ran.clear();
        // The kit's text view has the keyboard as first responder of the window, so its keys are
        // sent to the window's host widget and not to a widget of its own.
        w.makeFirstResponder(text);
        QTest::keyClicks(w.hostWidget(), "last");
        EXPECT_EQ(text->string(), "last");
        EXPECT_EQ(ran, "") << "the text view's typing ran menu items";

        // Two ways of having no editor are tried: "al" is typed while the text view is still first
        // responder but no longer editable, "ut" with no first responder at all. `ran` gathers
        // both, hence "alut".
        text->setEditable(false);
        QTest::keyClicks(w.hostWidget(), "al");
        w.makeFirstResponder(nullptr);
        QTest::keyClicks(w.hostWidget(), "ut");
        EXPECT_EQ(ran, "alut") << "with no editor the keys are the menu's";
        EXPECT_EQ(text->string(), "last");
    }
    // The application must let go of the menu before it is deleted, or it would keep a pointer to
    // freed memory for later tests.
    kvui::Application::shared().setMainMenu(nullptr);
    delete main;
}

// A delegate that swallows the commands it is told to, noting every command asked about.
class Commands : public EditNotes {
public:
    std::set<std::string> swallow;
    std::vector<std::string> asked;
    // Returning true swallows the command. It is noted first, so a command let through is recorded
    // too.
    bool controlTextViewDoCommandBySelector(kvui::TextField*, const std::string& selector) override {
        asked.push_back(selector);
        return swallow.count(selector) != 0;
    }
};

// One session stays open over all rows but the last, which shows that a swallowed key neither ends
// it nor sends the action.
TEST(KitTextField, TheCommandHookMaySwallowReturnEnterAndEscape) {
    kvui::Window w(Rect(0, 0, 300, 100));
    auto* field = new kvui::TextField(Rect(10, 10, 200, 22));
    w.contentView()->addSubview(field);
    Commands d;
    field->setDelegate(&d);
    int actions = 0;
    field->setAction([&](kvui::Control*) { ++actions; });
    QWidget* edit = field->nativeWidget();
    // The session is opened by hand with a focus event, so that the field counts as editing before
    // the first row.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(edit, &in);
    auto press = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent e(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(edit, &e);
    };
    // Order matters: the letter row types the "x" that the last row then expects in its "end x".
    // That row must stay last, as it lets Return through and so closes the session.
    struct Row {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
        bool swallowed;
        const char* command;  // null: no command asked about
        bool ends;            // the session ends (Return not swallowed)
    } rows[] = {
        {"Return swallowed", Qt::Key_Return, Qt::NoModifier, true, "insertNewline:", false},
        {"Enter swallowed", Qt::Key_Enter, Qt::KeypadModifier, true, "insertNewline:", false},
        {"Option-Return swallowed", Qt::Key_Return, Qt::AltModifier, true, "insertNewlineIgnoringFieldEditor:", false},
        {"Escape swallowed", Qt::Key_Escape, Qt::NoModifier, true, "cancelOperation:", false},
        {"a letter is no command", Qt::Key_X, Qt::NoModifier, false, nullptr, false},
        {"Return let through", Qt::Key_Return, Qt::NoModifier, false, "insertNewline:", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        d.swallow.clear();
        // Only the command of this row is swallowed. With the set left empty the delegate answers
        // false and the key takes its usual course.
        if (r.swallowed && r.command) d.swallow.insert(r.command);
        d.asked.clear();
        d.notes.clear();
        const int before = actions;
        press(r.key, r.mods, r.key == Qt::Key_X ? QStringLiteral("x") : QString());
        EXPECT_EQ(d.asked, r.command ? std::vector<std::string>{r.command} : std::vector<std::string>{});
        // Looks for "end x" among the notes instead of comparing the whole list, because the
        // letter row also brings "begin" and "change" notes.
        const bool ended = std::find(d.notes.begin(), d.notes.end(), "end x") != d.notes.end();
        EXPECT_EQ(ended, r.ends);
        EXPECT_EQ(field->isEditing(), !r.ends);
        if (r.swallowed) EXPECT_EQ(actions, before) << "a swallowed key sends no action";
    }
    // Just the one letter is left: the swallowed keys put nothing into the text, and Escape did
    // not undo anything.
    EXPECT_EQ(field->stringValue(), "x");
}

// Radio buttons form a group when they share both the superview and the group name. The six
// buttons are laid out so that either one alone can be seen not to be enough.
TEST(KitControls, RadioButtonsTurnTheirGroupOff) {
    kvui::Window w(Rect(0, 0, 300, 200));
    auto* box = new View(Rect(0, 0, 300, 100));
    auto* other = new View(Rect(0, 100, 300, 100));
    w.contentView()->addSubview(box);
    w.contentView()->addSubview(other);
    std::vector<kvui::Button*> r;
    // Gives each button the next index in `r`; the table below names the buttons by these numbers.
    auto radio = [&](View* parent, const char* group, double x) {
        auto* b = new kvui::Button(Rect(x, 10, 60, 20), "r");
        b->setButtonType(kvui::ButtonType::Radio);
        b->setRadioGroup(group);
        parent->addSubview(b);
        r.push_back(b);
    };
    radio(box, "a", 0), radio(box, "a", 60), radio(box, "a", 120);  // 0 1 2: one group
    radio(box, "b", 180), radio(box, "b", 240);                     // 3 4: a second in the same box
    radio(other, "a", 0);                                            // 5: same name, other box
    auto* plain = new kvui::Button(Rect(0, 40, 60, 20), "toggle");
    plain->setButtonType(kvui::ButtonType::Toggle);
    box->addSubview(plain);
    // Switched on before any click and placed in the same box as two of the groups, so a button
    // that turned off all its siblings would be caught.
    plain->setState(1);
    // The states carry over from row to row. A click on 3 leaves 1 on, as group "b" is separate; 5
    // leaves both, being in another box; 2 turns off 1 alone. The second click on 2 must leave it
    // on, where a toggle would go off.
    struct {
        int click;
        std::vector<int> on;
    } cases[] = {{0, {0}}, {1, {1}}, {3, {1, 3}}, {5, {1, 3, 5}}, {2, {2, 3, 5}}, {2, {2, 3, 5}}, {4, {2, 4, 5}}};
    for (const auto& c : cases) {
        r[size_t(c.click)]->performClick();
        std::vector<int> on;
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i]->state() == 1) on.push_back(int(i));
        EXPECT_EQ(on, c.on) << "after a click on " << c.click;
        EXPECT_EQ(plain->state(), 1) << "other buttons keep their state";
    }
    // A click through Qt does the same.
    static_cast<QAbstractButton*>(r[0]->nativeWidget())->click();
    // Button 2 was the one on in this group after the last row, so a click on 0 has to switch it
    // off.
    EXPECT_EQ(r[0]->state(), 1);
    EXPECT_EQ(r[2]->state(), 0);
}

// With n marks the step is (max - min) / (n - 1): from 0 to 100 with 11 marks it is 10, so 37 lies
// nearest to 40, at index 4. The value itself stays 37 in that row, as only the marks-only setting
// makes the slider round.
TEST(KitControls, TickMarksSpreadFromMinimumToMaximum) {
    kvui::Window w(Rect(0, 0, 300, 100));
    auto* s = new kvui::Slider(Rect(10, 40, 150, 24));
    w.contentView()->addSubview(s);
    struct {
        double min, max;
        int ticks;
        bool only;
        double set;        // the value given
        double value;      // the value it has
        int index;         // its nearest mark
        double lastMark;   // the value of the last mark
    } cases[] = {
        {1, 5, 5, true, 3.4, 3, 2, 5},      // the interval slider: 1 to N, N marks, marks only
        {1, 5, 5, true, 3.6, 4, 3, 5},
        {1, 5, 5, true, 99, 5, 4, 5},
        {1, 2, 2, true, 1.49, 1, 0, 2},
        {0, 100, 11, false, 37, 37, 4, 100}, // marks to look at only
        {0, 100, 1, true, 10, 50, 0, 50},    // one mark sits in the middle
        {0, 100, 0, true, 37, 37, -1, 50},   // no marks: values are free
    };
    for (const auto& c : cases) {
        // The last row's marks are dropped before the range changes, so the new limits are set
        // with no old marks in force.
        s->setNumberOfTickMarks(0);
        s->setMinValue(c.min);
        s->setMaxValue(c.max);
        s->setNumberOfTickMarks(c.ticks);
        s->setAllowsTickMarkValuesOnly(c.only);
        // Set last, when range, marks and the marks-only setting are in place, since the expected
        // value depends on all three. 99 is first held to the maximum of 5 and so lands on index
        // 4.
        s->setDoubleValue(c.set);
        EXPECT_DOUBLE_EQ(s->doubleValue(), c.value) << c.set;
        EXPECT_EQ(s->indexOfTickMarkAtValue(c.set), c.index) << c.set;
        // With no marks this asks for index -1 and gets the middle of the range, 50, the same as
        // for a single mark.
        EXPECT_DOUBLE_EQ(s->tickMarkValueAtIndex(c.ticks - 1), c.lastMark);
        if (c.ticks > 0) EXPECT_DOUBLE_EQ(s->closestTickMarkValueToValue(c.set), s->tickMarkValueAtIndex(c.index));
        auto* qs = static_cast<QSlider*>(s->nativeWidget());
        EXPECT_EQ(qs->tickPosition(), c.ticks > 0 ? QSlider::TicksBelow : QSlider::NoTicks);
        // On marks only, the Qt slider counts mark indexes from 0 and not values, so five marks
        // give a maximum of 4.
        if (c.only && c.ticks > 0) EXPECT_EQ(qs->maximum(), c.ticks - 1) << "the widget steps from mark to mark";
    }
    // The marks lie evenly under the bar, the first at its left end, the last at its right.
    s->setMinValue(1);
    s->setMaxValue(5);
    s->setNumberOfTickMarks(5);
    Rect bar = s->barRect();
    for (int i = 0; i < 5; ++i) {
        Rect m = s->rectOfTickMarkAtIndex(i);
        // Five marks have four gaps, so mark i stands i/4 of the way along the bar: index 2 is at
        // its middle.
        EXPECT_NEAR(m.midX(), bar.minX() + bar.size.width * i / 4, 1e-9);
        EXPECT_GT(m.minY(), bar.maxY()) << "below the bar (the slider is flipped)";
    }
    // The last valid index is 4; one past it gives an empty rectangle.
    EXPECT_EQ(s->rectOfTickMarkAtIndex(5), Rect());
    // The user's moves on marks only: the action comes once per mark reached.
    s->setAllowsTickMarkValuesOnly(true);
    // Put on the first mark before the action is set, so the widget starts at index 0 and this
    // change is not among those recorded.
    s->setDoubleValue(1);
    std::vector<double> sent;
    s->setAction([&](kvui::Control* c) { sent.push_back(static_cast<kvui::Slider*>(c)->doubleValue()); });
    auto* qs = static_cast<QSlider*>(s->nativeWidget());
    // The numbers are mark indexes: 2 stands for the value 1 + 2 = 3 and 4 for 5. Setting 2 again
    // changes nothing, so Qt gives no signal and no second action follows.
    qs->setValue(2);
    qs->setValue(2);
    qs->setValue(4);
    EXPECT_EQ(sent, (std::vector<double>{3, 5}));
    // A vertical slider has its maximum at the top.
    auto* v = new kvui::Slider(Rect(200, 0, 24, 100));
    w.contentView()->addSubview(v);
    v->setNumberOfTickMarks(3);
    // No call makes this slider vertical; its frame, 24 wide and 100 high, does. Its y grows
    // downwards, so the smaller y of the last mark means that it is higher up.
    EXPECT_LT(v->rectOfTickMarkAtIndex(2).minY(), v->rectOfTickMarkAtIndex(0).minY());
    EXPECT_EQ(static_cast<QSlider*>(v->nativeWidget())->tickPosition(), QSlider::TicksRight);
}

namespace {

// Notes the hooks a superview gets, by the identifier of the subview, so a view needs its
// identifier before it is added.
class Keeper : public View {
public:
    using View::View;
    std::vector<std::string> notes;
    bool stay = false;
    void didAddSubview(View* v) override { notes.push_back("added " + v->identifier()); }
    void willRemoveSubview(View* v) override { notes.push_back("removing " + v->identifier()); }
};

class Sticky : public View {
public:
    using View::View;
    void removeFromSuperview() override {}  // stays where it is
};

}  // namespace

TEST(KitViews, SubviewHooksARefusedRemovalAndTheBoundsNotice) {
    kvui::Window w(Rect(0, 0, 200, 200));
    auto* parent = new Keeper(Rect(0, 0, 200, 200));
    w.contentView()->addSubview(parent);
    auto* a = new View(Rect(0, 0, 10, 10));
    a->setIdentifier("a");
    auto* sticky = new Sticky(Rect(0, 0, 10, 10));
    sticky->setIdentifier("sticky");
    parent->addSubview(a);
    parent->addSubview(sticky);
    a->removeFromSuperview();
    sticky->removeFromSuperview();
    // The refused removal leaves no "removing sticky": the hook is told of a removal that takes
    // place, not of the request.
    EXPECT_EQ(parent->notes, (std::vector<std::string>{"added a", "added sticky", "removing a"}));
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(sticky->superview(), parent);
    // The kit's own detaching takes it out all the same.
    sticky->detachFromSuperview();
    EXPECT_EQ(sticky->superview(), nullptr);
    // Neither view has a superview any more, so the test holds them and has to delete them.
    delete a;
    delete sticky;

    // The rows change one view in turn. The second sets the origin the first has already set, so
    // nothing changes and no notice is due. A new frame size changes the bounds and is reported; a
    // new frame origin alone leaves them as they are.
    struct {
        const char* what;
        std::function<void(View*)> change;
        int notices;
    } cases[] = {
        {"scrolled", [](View* v) { v->setBoundsOrigin({0, 20}); }, 1},
        {"scrolled to the same place", [](View* v) { v->setBoundsOrigin({0, 20}); }, 0},
        {"resized", [](View* v) { v->setFrameSize({120, 80}); }, 1},
        {"moved only", [](View* v) { v->setFrameOrigin({30, 30}); }, 0},
        {"moved and resized", [](View* v) { v->setFrame(Rect(0, 0, 100, 90)); }, 1},
    };
    auto* v = new View(Rect(0, 0, 100, 100));
    parent->addSubview(v);
    int notices = 0;
    auto& nc = kvp::NotificationCenter::defaultCenter();
    // Passing `v` limits the observer to this view, so bounds changes of other views are not
    // counted.
    auto token = nc.addObserver(View::kViewBoundsDidChangeNotification, v, nullptr, [&](auto&) { ++notices; });
    for (const auto& c : cases) {
        notices = 0;
        c.change(v);
        EXPECT_EQ(notices, c.notices) << c.what;
    }
    // The default centre outlives this test and the observer refers to a local counter, so leaving
    // it registered would let a later notice write to a dead variable.
    nc.removeObserver(token);
}

TEST(KitInput, ResizeAndCrosshairCursors) {
    kvui::Window w(Rect(0, 0, 300, 100));
    auto* v = new View(Rect(0, 0, 300, 100));
    w.contentView()->addSubview(v);
    w.orderFront();
    struct {
        std::shared_ptr<kvui::Cursor> cursor;
        Qt::CursorShape shape;
    } cases[] = {{kvui::Cursor::resizeLeftRightCursor(), Qt::SizeHorCursor},
                 {kvui::Cursor::resizeUpDownCursor(), Qt::SizeVerCursor},
                 {kvui::Cursor::crosshairCursor(), Qt::CrossCursor},
                 {kvui::Cursor::arrowCursor(), Qt::ArrowCursor}};
    for (const auto& c : cases) {
        // Set outside any cursor rectangle, the cursor shows on the window's host widget at once.
        // The arrow comes last in the table, so the horizontal shape seen after the loop can come
        // only from the cursor rectangle.
        c.cursor->set();
        EXPECT_EQ(w.hostWidget()->cursor().shape(), c.shape);
    }
    // In a cursor rectangle too.
    v->addCursorRect(Rect(0, 0, 100, 100), kvui::Cursor::resizeLeftRightCursor());
    // The point (50, 50) lies within the rectangle; the move over it is what brings up its cursor.
    kvuitest::sendMouse(w, QEvent::MouseMove, kvuitest::qtPoint(w, {50, 50}));
    EXPECT_EQ(w.hostWidget()->cursor().shape(), Qt::SizeHorCursor);
}

namespace {

// A drop target that notes what it hears and takes files when it answers Copy.
class DropTarget : public View {
public:
    using View::View;
    std::vector<std::string> notes;
    // Given back both on entering and on each update, so a row sets the view's whole attitude to
    // the drag with one value.
    uint64_t answer = kvui::DragOperationCopy;
    bool perform = true;
    std::vector<std::string> dropped;
    uint64_t draggingEntered(const kvui::DraggingInfo& i) override {
        // Notes the number of files and not just the call, which shows how many of the dragged
        // URLs reached the view as file names.
        notes.push_back("entered " + std::to_string(i.fileNames.size()));
        return answer;
    }
    uint64_t draggingUpdated(const kvui::DraggingInfo&) override {
        notes.push_back("updated");
        return answer;
    }
    void draggingExited(const kvui::DraggingInfo&) override { notes.push_back("exited"); }
    void draggingEnded(const kvui::DraggingInfo&) override { notes.push_back("ended"); }
    bool prepareForDragOperation(const kvui::DraggingInfo&) override {
        notes.push_back("prepare");
        return true;
    }
    bool performDragOperation(const kvui::DraggingInfo& i) override {
        notes.push_back("perform");
        // The names are kept only when the drop succeeds, so an empty list afterwards means that
        // nothing was taken.
        if (perform) dropped = i.fileNames;
        return perform;
    }
    void concludeDragOperation(const kvui::DraggingInfo&) override { notes.push_back("conclude"); }
};

}  // namespace

TEST(KitDrops, FilesDraggedOverARegisteredView) {
    kvui::Window w(Rect(0, 0, 300, 200));
    auto* target = new DropTarget(Rect(0, 0, 150, 200));
    auto* child = new View(Rect(10, 10, 50, 50));  // inside the target: the target hears it
    target->addSubview(child);
    w.contentView()->addSubview(target);
    target->registerForDraggedTypes({kvui::kFileNamesDragType});
    w.orderFront();
    QMimeData files;
    // Three URLs, of which the middle one is no local file. It is left out, which is why the notes
    // say "entered 2" and the drop yields two paths.
    files.setUrls({QUrl::fromLocalFile("/photos/a.jpg"), QUrl("https://example.org/b.jpg"), QUrl::fromLocalFile("/photos/c.tif")});
    QMimeData text;
    text.setText("not a file");
    QWidget* host = w.hostWidget();
    // The target covers x from 0 to 150, so 20 and 30 lie on it and 200 lies beside it, still
    // within the window.
    auto at = [&](double x) { return kvuitest::qtPoint(w, {x, 100}); };
    // Answers whether Qt would go on with the drag, which takes both an accepted event and an
    // action other than Ignore. Entering with files passes even when the view answers None;
    // otherwise that row would stop before its updates.
    auto enter = [&](const QMimeData& m, double x) {
        QDragEnterEvent e(at(x).toPoint(), Qt::CopyAction | Qt::MoveAction, &m, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &e);
        return e.isAccepted() && e.dropAction() != Qt::IgnoreAction;
    };
    auto move = [&](const QMimeData& m, double x) {
        QDragMoveEvent e(at(x).toPoint(), Qt::CopyAction | Qt::MoveAction, &m, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &e);
        return e.isAccepted();
    };
    // A drop asks the view for its answer once more before preparing, so each drop on the target
    // brings an "updated" of its own ahead of "prepare".
    auto drop = [&](const QMimeData& m, double x) {
        QDropEvent e(at(x), Qt::CopyAction | Qt::MoveAction, &m, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &e);
        return e.isAccepted();
    };
    auto leave = [&] {
        QDragLeaveEvent e;
        QApplication::sendEvent(host, &e);
    };
    using V = std::vector<std::string>;
    // Each row is one whole drag, and the && and || decide how far it goes: after a refused move
    // the drop is still tried. "conclude" follows only a drop that succeeded, while "ended" closes
    // each drag the view had entered, however it went.
    struct {
        const char* what;
        uint64_t answer;
        bool perform;
        std::function<bool()> act;
        V notes;
        bool accepted;
    } cases[] = {
        {"dropped on the child", kvui::DragOperationCopy, true,
         [&] { return enter(files, 20) && move(files, 30) && drop(files, 30); },
         {"entered 2", "updated", "updated", "prepare", "perform", "conclude", "ended"}, true},
        {"the view takes none", kvui::DragOperationNone, true,
         [&] { return enter(files, 20) && (move(files, 30) || drop(files, 30)); },
         {"entered 2", "updated", "updated", "exited", "ended"}, false},
        {"the drop fails", kvui::DragOperationCopy, false, [&] { return enter(files, 20) && drop(files, 30); },
         {"entered 2", "updated", "prepare", "perform", "ended"}, false},
        {"moved off the view", kvui::DragOperationCopy, true,
         [&] { return enter(files, 20) && (move(files, 200) || drop(files, 200)); }, {"entered 2", "exited", "ended"}, false},
        {"left the window", kvui::DragOperationCopy, true, [&] { return enter(files, 20) && (leave(), false); },
         {"entered 2", "exited", "ended"}, false},
        {"text, no files", kvui::DragOperationCopy, true, [&] { return enter(text, 20) || drop(text, 20); }, {}, false},
    };
    for (const auto& c : cases) {
        target->notes.clear();
        target->dropped.clear();
        // All rows use the same target, so answer and outcome are set anew each time, and the
        // notes and names of the last drag are cleared above.
        target->answer = c.answer;
        target->perform = c.perform;
        EXPECT_EQ(c.act(), c.accepted) << c.what;
        EXPECT_EQ(target->notes, c.notes) << c.what;
        // The two local paths must arrive in their dragged order, and a drag that was not accepted
        // must leave the list empty, the failed drop included.
        EXPECT_EQ(target->dropped, c.accepted ? (V{"/photos/a.jpg", "/photos/c.tif"}) : V()) << c.what;
    }
    // A view freed while the drag is over it hears nothing more, and nothing breaks.
    target->notes.clear();
    // Entering first makes the target the view the drag is over, so that deleting it below happens
    // in the middle of a live drag.
    EXPECT_TRUE(enter(files, 20));
    delete target;
    EXPECT_FALSE(move(files, 30));
    EXPECT_FALSE(drop(files, 30));
    // Unregistered, a view hears no drags.
    auto* quiet = new DropTarget(Rect(0, 0, 300, 200));
    w.contentView()->addSubview(quiet);
    // Whether the host accepts the entering is left open here; what counts is that the two
    // together do not pass and that the view's notes stay empty.
    EXPECT_FALSE(enter(files, 20) && move(files, 20));
    EXPECT_TRUE(quiet->notes.empty());
}

// The selected-control colour is the palette's active highlight and follows a palette change,
// as the drop frames drawn in it must.
TEST(KitColors, SelectedControlColorIsThePalettesHighlight) {
    const QPalette saved = QApplication::palette();
    const QColor h = saved.color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(kvui::selectedControlColor(), (kvui::Color{uint8_t(h.red()), uint8_t(h.green()), uint8_t(h.blue()), uint8_t(h.alpha())}));
    QPalette p = saved;
    // The active and inactive groups get different colours, so that reading the wrong group would
    // give (1, 2, 3) and fail.
    p.setColor(QPalette::Active, QPalette::Highlight, QColor(12, 34, 200));
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(1, 2, 3));
    QApplication::setPalette(p);
    EXPECT_EQ(kvui::selectedControlColor(), (kvui::Color{12, 34, 200, 255}));
    QApplication::setPalette(saved);
    // After the palette is put back the colour must change again, which a value remembered from
    // the call before would not do.
    EXPECT_NE(kvui::selectedControlColor(), (kvui::Color{12, 34, 200, 255}));
}

// A menu item's title in the user's fixed-pitch font at the size asked, in its menu and in the
// list of the pop-up that shows it; 0 gives back the menu's own font.
TEST(KitMenuItem, FixedPitchFontAtASizeInTheMenuAndThePopUp) {
    const QString fixedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    kvui::PopUpButton pop(kvui::Rect(0, 0, 200, 24));
    auto* plain = new kvui::MenuItem("100ABCDE\t[  12]");
    auto* fixed = new kvui::MenuItem("101KVX\t[----]");
    pop.menu()->addItem(plain);
    pop.menu()->addItem(fixed);
    // The rows run on one item, so the 0 has to undo the 9.5 set before it. A negative size counts
    // as 0 and reads back as 0.
    struct Row {
        double points;
        bool fixedPitch;
    } rows[] = {{13, true}, {9.5, true}, {0, false}, {-3, false}};
    for (const Row& r : rows) {
        fixed->setFixedPitchFont(r.points);
        // Brings the pop-up's list up to date with the items before its font is read.
        pop.synchronizeTitleAndSelectedItem();
        const QFont inMenu = fixed->qaction()->font();
        auto* combo = qobject_cast<QComboBox*>(pop.nativeWidget());
        ASSERT_NE(combo, nullptr);
        // The item model gives access to the font of a single entry. The assertions stop the test
        // here if a cast fails, before the null pointer is used.
        auto* model = qobject_cast<QStandardItemModel*>(combo->model());
        ASSERT_NE(model, nullptr);
        // Entry 1 is the second item added, the one whose font is being changed.
        const QFont inList = model->item(1)->font();
        if (r.fixedPitch) {
            EXPECT_EQ(fixed->fixedPitchFontSize(), r.points);
            EXPECT_EQ(inMenu.family(), fixedFamily) << r.points;
            EXPECT_DOUBLE_EQ(inMenu.pointSizeF(), r.points);
            EXPECT_EQ(inList.family(), fixedFamily);
            EXPECT_DOUBLE_EQ(inList.pointSizeF(), r.points);
        } else {
            EXPECT_EQ(fixed->fixedPitchFontSize(), 0);
            EXPECT_EQ(inMenu, QFont()) << r.points;
            // In the list the font entry must be gone altogether, not set to a default one, so
            // that the list's own font applies again.
            EXPECT_FALSE(model->item(1)->data(Qt::FontRole).isValid()) << "the list kept the fixed-pitch font";
        }
        EXPECT_EQ(plain->qaction()->font(), QFont()) << "the other item changed";
    }
}
