// Filling and enabling pop-ups, buttons, sliders and labels from a controller's lists.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QMenu>
#include <string>
#include <vector>

#include "controls/uiutility.h"
#include "kvui/application.h"
#include "kvui_test.h"

using kvui::PopUpButton;
using kvui::Rect;

namespace {

// Each value picks one fill function, and a table row lists the variants it holds for. The trace
// prints the number, so variant 0 is Names and variant 4 is Cell.
enum class V { Names, Base, Delegate, InPlace, Cell };

// Gives the five fill functions one signature so that a table can drive them. Names ignores cv and
// d, and Base and Cell ignore d, so a delegate passed with those variants has no effect.
void fill(V v, PopUpButton* p, UIUtility::Names n, UIUtility::Values vals, std::string cur, int64_t cv,
          kvui::MenuDelegate* d = nullptr) {
    switch (v) {
        case V::Names: UIUtility::setCameraInfosToPopUpButton(p, n, vals, cur); break;
        case V::Base: UIUtility::setCameraValueInfosToPopUpButton(p, n, vals, cur, cv); break;
        case V::Delegate: UIUtility::setCameraValueInfosToPopUpButton(p, n, vals, cur, cv, d); break;
        case V::InPlace: UIUtility::setCameraValueInfosToPopUpButtonOfDescriptor(p, n, vals, cur, cv, d); break;
        case V::Cell: UIUtility::setCameraValueInfosToPopUpButtonCell(p, n, vals, cur, cv, {}); break;
    }
}

// A snapshot of what a pop-up shows. titles[i] and tags[i] describe the same item, and selected is
// -1 when no item is selected.
struct Face {
    std::vector<std::string> titles;
    std::vector<int64_t> tags;
    int selected;
    bool enabled;
};

Face faceOf(const PopUpButton& p) {
    Face f{{}, {}, p.indexOfSelectedItem(), p.isEnabled()};
    for (int i = 0; i < p.numberOfItems(); ++i) {
        f.titles.push_back(p.itemAtIndex(i)->title());
        f.tags.push_back(p.itemAtIndex(i)->tag());
    }
    return f;
}

// Logs the delegate calls in the order they arrive. The onOpen hook lets a test change the pop-up
// from inside menuWillOpen, after "open" has been logged.
struct Recorder : kvui::MenuDelegate {
    std::vector<std::string> calls;
    std::function<void(kvui::Menu*)> onOpen;
    void menuWillOpen(kvui::Menu* m) override {
        calls.push_back("open");
        // An empty std::function throws when called, and tests that only watch the calls leave
        // onOpen unset.
        if (onOpen) onOpen(m);
    }
    void menuDidClose(kvui::Menu*) override { calls.push_back("close"); }
};

// Opens the menu through the Qt widget beneath the pop-up. The cast is unchecked, so it relies on
// nativeWidget() being a QComboBox.
void openMenu(PopUpButton* p) { static_cast<QComboBox*>(p->nativeWidget())->showPopup(); }

}  // namespace

TEST(UIUtilityFill, EdgeCasesOnEveryVariant) {
    // 0xC3 begins a two-byte UTF-8 sequence whose second byte is absent here, so the string is not
    // valid UTF-8.
    const std::string cut = "B\xC3";  // a name cut inside a character
    struct Row {
        const char* what;
        std::vector<V> variants;
        UIUtility::Names names;
        UIUtility::Values values;
        std::string current;
        int64_t currentValue;
        Face want;
    };
    // The variants that take a current value and select by it on a first fill. Names has no such
    // parameter and selects by title, so it gets rows of its own.
    const std::vector<V> values = {V::Base, V::Delegate, V::InPlace, V::Cell};
    // Tags tell which entry an item came from once positions shift: with {"", "A", "B"} and value
    // 2, B is index 2 where empty names are kept and index 1 where they are left out. A value that
    // is not listed, such as 3 among {1, 2}, falls back to index 0. Without names, the value
    // variants show the current text as a single disabled item, while Names leaves the pop-up
    // empty. The cut current expects index 0, not 1, so it must not be taken for the empty title.
    const std::vector<Row> rows = {
        {"A B, current B", {V::Base, V::Delegate, V::InPlace, V::Cell, V::Names}, {"A", "B"}, {1, 2}, "B", 2,
         {{"A", "B"}, {1, 2}, 1, true}},
        {"current value missing", values, {"A", "B"}, {1, 2}, "B", 3, {{"A", "B"}, {1, 2}, 0, true}},
        {"no names, current Off", values, {}, {}, "Off", 0, {{"Off"}, {0}, 0, false}},
        {"no names, current Off, by name", {V::Names}, {}, {}, "Off", 0, {{}, {}, -1, false}},
        {"one name, no current", values, {"A"}, {1}, "", 1, {{}, {}, -1, false}},
        {"empty names left out", {V::Delegate, V::InPlace}, {"", "A", "B"}, {0, 1, 2}, "B", 2,
         {{"A", "B"}, {1, 2}, 1, true}},
        {"empty names kept", {V::Base, V::Cell}, {"", "A", "B"}, {0, 1, 2}, "B", 2,
         {{"", "A", "B"}, {0, 1, 2}, 2, true}},
        {"equal titles stay apart", {V::Base, V::Delegate}, {"A", "A"}, {1, 2}, "A", 2,
         {{"A", "A"}, {1, 2}, 1, true}},
        {"equal titles, by name", {V::Names}, {"B", "A", "A"}, {1, 2, 3}, "A", 0,
         {{"B", "A", "A"}, {1, 2, 3}, 1, true}},
        {"a cut name is an empty title", {V::Base}, {"A", cut}, {1, 2}, "A", 2, {{"A", ""}, {1, 2}, 1, true}},
        {"a cut name is left out", {V::Delegate}, {"A", cut}, {1, 2}, "A", 1, {{"A"}, {1}, 0, true}},
        {"a cut current matches nothing", {V::Names}, {"A", ""}, {1, 2}, cut, 0, {{"A", ""}, {1, 2}, 0, true}},
        {"a cut current shows empty", {V::Base}, {}, {}, cut, 0, {{""}, {0}, 0, false}},
    };
    for (const Row& r : rows)
        for (V v : r.variants) {
            // The checks below share their lines across all rows, so the trace is what tells which
            // row and variant failed.
            SCOPED_TRACE(std::string(r.what) + " variant " + std::to_string(int(v)));
            // A new pop-up for each variant makes every call here a first fill. Refilling with the
            // same lists follows other selection rules, which the next test covers.
            PopUpButton p(Rect(0, 0, 100, 24));
            fill(v, &p, r.names, r.values, r.current, r.currentValue);
            Face f = faceOf(p);
            EXPECT_EQ(f.titles, r.want.titles);
            EXPECT_EQ(f.tags, r.want.tags);
            EXPECT_EQ(f.selected, r.want.selected);
            EXPECT_EQ(f.enabled, r.want.enabled);
            // Having no selection must also read as an empty title, not as the title of some item.
            if (f.selected < 0) EXPECT_EQ(p.titleOfSelectedItem(), "");
        }
}

// The first item carries a mark of the test's: a kept item still has it, a rebuilt one does not
// (an address alone cannot tell, since a new item may take a freed one's).
TEST(UIUtilityFill, ReuseKeepsTheMenuAndSelectsByTitle) {
    // Only the address matters. Being static, it can be used by the lambda below without a
    // capture.
    static int mark;
    // Checks for an item first, so an emptied menu counts as unmarked instead of dereferencing
    // null.
    auto marked = [](PopUpButton& p) { return p.itemAtIndex(0) && p.itemAtIndex(0)->representedObject() == &mark; };
    PopUpButton p(Rect(0, 0, 100, 24));
    UIUtility::setCameraValueInfosToPopUpButton(&p, {"A", "B"}, {1, 2}, "B", 2);
    p.itemAtIndex(0)->setRepresentedObject(&mark);
    // With unchanged lists the items stay and the title decides: "C" matches nothing, giving -1,
    // although value 2 would have picked index 1 on a first fill.
    UIUtility::setCameraValueInfosToPopUpButton(&p, {"A", "B"}, {1, 2}, "C", 2);
    EXPECT_TRUE(marked(p));
    EXPECT_EQ(p.indexOfSelectedItem(), -1);
    EXPECT_EQ(p.titleOfSelectedItem(), "");
    EXPECT_TRUE(p.isEnabled());
    // Title and value disagree on purpose: "A" is index 0 and value 2 is index 1, so index 0
    // proves that the title won.
    UIUtility::setCameraValueInfosToPopUpButton(&p, {"A", "B"}, {1, 2}, "A", 2);
    EXPECT_EQ(p.indexOfSelectedItem(), 0);
    // An empty current only enables.
    p.setEnabled(false);
    UIUtility::setCameraValueInfosToPopUpButton(&p, {"A", "B"}, {1, 2}, "", 2);
    EXPECT_TRUE(marked(p));
    EXPECT_EQ(p.indexOfSelectedItem(), 0);
    EXPECT_TRUE(p.isEnabled());

    // Two items for three names: the next call rebuilds again.
    UIUtility::setCameraValueInfosToPopUpButton(&p, {"", "A", "B"}, {0, 1, 2}, "B", 2, nullptr);
    // The fill before this one replaced the items, so the mark has to be set again before the
    // repeated call can be judged.
    p.itemAtIndex(0)->setRepresentedObject(&mark);
    // The sixth argument, even when null, picks the variant that leaves out empty names. The two
    // items therefore never match the three names, and the mark is lost although the lists are the
    // same.
    UIUtility::setCameraValueInfosToPopUpButton(&p, {"", "A", "B"}, {0, 1, 2}, "B", 2, nullptr);
    EXPECT_FALSE(marked(p));
    EXPECT_EQ(p.numberOfItems(), 2);
}

TEST(UIUtilityFill, OpenMenuStaysOpenForTheSameListsAndClosesForChangedOnes) {
    kvui::Window w(Rect(0, 0, 200, 100));
    auto* p = new PopUpButton(Rect(10, 10, 100, 24));
    w.contentView()->addSubview(p);
    Recorder d;
    UIUtility::setCameraValueInfosToPopUpButton(p, {"A", "B"}, {1, 2}, "B", 2, &d);
    openMenu(p);
    // An ASSERT, because the checks below mean nothing unless the menu is really showing.
    ASSERT_TRUE(p->menu()->qmenu()->isVisible());
    EXPECT_EQ(d.calls, std::vector<std::string>{"open"});
    // Only the current title differs, so the selection moves from index 1 to 0 under the open menu
    // without a rebuild.
    UIUtility::setCameraValueInfosToPopUpButton(p, {"A", "B"}, {1, 2}, "A", 2, &d);
    EXPECT_TRUE(p->menu()->qmenu()->isVisible());
    EXPECT_TRUE(p->isMenuOpen());
    EXPECT_EQ(p->indexOfSelectedItem(), 0);

    // A third name makes the lists differ, which forces a rebuild. isMenuOpen() turns false at
    // once, while the delegate hears of the close later.
    UIUtility::setCameraValueInfosToPopUpButton(p, {"A", "B", "C"}, {1, 2, 3}, "A", 1, &d);
    EXPECT_FALSE(p->isMenuOpen());
    // The close comes on a later turn, never inside the fill.
    EXPECT_EQ(d.calls, std::vector<std::string>{"open"});
    EXPECT_TRUE(kvuitest::waitUntil([&] { return d.calls.size() == 2; }));
    EXPECT_EQ(d.calls.back(), "close");
}

TEST(UIUtilityFill, InPlaceFillInsideMenuWillOpenFillsTheMenuThatOpens) {
    kvui::Window w(Rect(0, 0, 200, 100));
    auto* p = new PopUpButton(Rect(10, 10, 100, 24));
    w.contentView()->addSubview(p);
    Recorder d;
    UIUtility::setCameraValueInfosToPopUpButton(p, {"A"}, {1}, "A", 1, &d);
    // Kept to show that the fill inside menuWillOpen reuses this very menu. The opening is already
    // under way with it, so items put into a replacement would not be shown.
    kvui::Menu* menu = p->menu();
    // Grows the menu from one item to three while it is about to open, and moves the selection to
    // the last one.
    d.onOpen = [&](kvui::Menu*) {
        UIUtility::setCameraValueInfosToPopUpButtonOfDescriptor(p, {"A", "B", "C"}, {1, 2, 3}, "C", 3, &d);
    };
    openMenu(p);
    EXPECT_EQ(p->menu(), menu);
    EXPECT_TRUE(menu->qmenu()->isVisible());
    // An ASSERT, since the lines below index into these actions.
    ASSERT_EQ(menu->qmenu()->actions().size(), 3);
    EXPECT_EQ(menu->qmenu()->actions()[2]->text(), "C");
    EXPECT_EQ(p->titleOfSelectedItem(), "C");
    // Items changed while it shows appear at once.
    menu->itemAtIndex(1)->setTitle("B2");
    EXPECT_EQ(menu->qmenu()->actions()[1]->text(), "B2");
    EXPECT_EQ(static_cast<QComboBox*>(p->nativeWidget())->itemText(1), "B2");

    // Choosing an item selects it and runs the pop-up's action.
    int actions = 0;
    // Set after the fills, so the count covers only the triggered item.
    p->setAction([&](kvui::Control*) { ++actions; });
    // Stands in for a click. The selection was at index 2, so index 0 afterwards can only come
    // from this trigger.
    menu->qmenu()->actions()[0]->trigger();
    EXPECT_EQ(p->indexOfSelectedItem(), 0);
    EXPECT_EQ(actions, 1);
}

TEST(UIUtilityFill, CancelTrackingInsideMenuWillOpenKeepsTheMenuShut) {
    kvui::Window w(Rect(0, 0, 200, 100));
    auto* p = new PopUpButton(Rect(10, 10, 100, 24));
    w.contentView()->addSubview(p);
    Recorder d;
    UIUtility::setCameraValueInfosToPopUpButton(p, {"A"}, {1}, "A", 1, &d);
    // menuWillOpen runs before the menu shows, so cancelling here stops the opening itself. No
    // "close" follows, because the menu never opened.
    d.onOpen = [](kvui::Menu* m) { m->cancelTracking(); };
    openMenu(p);
    EXPECT_FALSE(p->isMenuOpen());
    EXPECT_EQ(d.calls, std::vector<std::string>{"open"});
}

namespace {
// Registers itself as the application's delegate for its own lifetime. The destructor sets null
// instead of restoring an earlier delegate, so the shared application keeps no pointer to a
// destroyed recorder and two recorders must not overlap.
struct EnableRecorder : kvui::ApplicationDelegate {
    std::vector<std::pair<kvui::Control*, bool>> calls;
    EnableRecorder() { kvui::Application::shared().setDelegate(this); }
    ~EnableRecorder() override { kvui::Application::shared().setDelegate(nullptr); }
    void setMenuEnabledEnabled(kvui::Control* c, bool on) override { calls.push_back({c, on}); }
};
}  // namespace

TEST(UIUtilityEnable, PopUpsButtonsSlidersTextFieldsAndLabels) {
    EnableRecorder rec;
    PopUpButton empty(Rect(0, 0, 100, 24));
    empty.setEnabled(false);
    // A pop-up without items has nothing to choose, so the request to enable it is ignored. It
    // starts out disabled to make that visible.
    UIUtility::setEnableWithUITarget(true, &empty);
    EXPECT_FALSE(empty.isEnabled());
    PopUpButton filled(Rect(0, 0, 100, 24));
    filled.addItemWithTitle("A");
    UIUtility::setEnableWithUITarget(false, &filled);
    EXPECT_FALSE(filled.isEnabled());

    kvui::Slider slider(Rect(0, 0, 100, 20));
    // Drops whatever was recorded so far, so that the single expected call belongs to the slider.
    rec.calls.clear();
    UIUtility::setEnableWithUITarget(false, &slider);
    EXPECT_FALSE(slider.isEnabled());
    ASSERT_EQ(rec.calls.size(), 1u);  // its menu item follows
    EXPECT_EQ(rec.calls[0].first, &slider);
    EXPECT_FALSE(rec.calls[0].second);

    kvui::TextField field(Rect(0, 0, 100, 20), "x");
    rec.calls.clear();
    // Text fields are left alone by this function: the field stays enabled and the delegate is not
    // told.
    UIUtility::setEnableWithUITarget(false, &field);
    EXPECT_TRUE(field.isEnabled());
    EXPECT_TRUE(rec.calls.empty());

    // The cell variant goes by the control carrying the cell.
    empty.setCell(std::make_shared<kvui::PopUpButtonCell>());
    UIUtility::setEnableWithUITargetCell(true, &empty);
    EXPECT_FALSE(empty.isEnabled());

    kvui::TextField label(Rect(0, 0, 100, 20), "ISO");
    // A label is dimmed through its text colour, and its text must stay as it was.
    UIUtility::setLabelControlEnable(&label, false);
    EXPECT_EQ(label.stringValue(), "ISO");
    // The colour is read back from the Qt palette, which shows that it reached the native widget.
    QColor c = label.nativeWidget()->palette().color(QPalette::Text);
    kvui::Color grey = kvui::disabledControlTextColor();
    EXPECT_EQ(c, QColor(grey.r, grey.g, grey.b, grey.a));
}
