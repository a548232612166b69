// Picture buttons, flat hover controls, menu mirroring and the small drawing views.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/cells.h"
#include "controls/imagebuttons.h"
#include "controls/menumirror.h"
#include "controls/texturedslider.h"
#include "controls/views.h"
#include "fixtures.h"
#include "kvui/application.h"
#include "kvui/menu.h"
#include "kvui/scroll.h"
#include "kvui_test.h"

using kvui::Color;
using kvui::Rect;
using namespace tethrix::controls;
using controlstest::centreOf;

namespace {

// Sends the event straight to the widget, so the result does not depend on where the real pointer
// is. sendEvent returns after the handler has run, so the new look can be checked at once.
void enter(kvui::Control& c) {
    QWidget* w = c.nativeWidget();
    QPointF p(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent e(p, p, w->mapToGlobal(p));
    QApplication::sendEvent(w, &e);
}

// Needs no position. It can be sent without an earlier enter, which is how the disabled cases
// check that nothing changes.
void leave(kvui::Control& c) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(c.nativeWidget(), &e);
}

// Kept apart from the release so that the look of a button held down can be checked between the
// two.
void press(kvui::Control& c) {
    QWidget* w = c.nativeWidget();
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// Lets go at the same centre point as press(), inside the control, so the pair makes a click.
void release(kvui::Control& c) {
    QWidget* w = c.nativeWidget();
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// One action and what must hold right after it. Steps build on each other: the button is not reset
// between them, so inserting one changes what the later ones should expect.
struct Step {
    // Enter to Leave are pointer events, while Enable to Load call the button's own methods, as
    // its owner would.
    enum Kind { Enter, Press, Release, Leave, Enable, Disable, On, Off, Load } kind;
    // The slots follow the order of the names in the Load step: 0 normal, 1 hover, 2 pressed or
    // on, 3 disabled.
    int slot;       // shown afterwards
    bool flag;      // enterFlag afterwards
    // Checked apart from the slot because the two can differ: a plain button held down still
    // reports slot 1 but shows the blue pressed picture.
    QColor colour;  // the centre of the button afterwards (invalid: not checked)
};

// The toggle flag chooses the class: CToggleButton when set, CButton otherwise.
struct PictureCase {
    const char* name;
    bool toggle;
    std::vector<Step> steps;
};

// A template, so that the calls go to the button's own class. A mismatch does not stop the walk,
// so one wrong step may make later ones fail as well; look at the first failure.
template <class B>
void run(B& b, const PictureCase& c) {
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        switch (s.kind) {
        case Step::Enter: enter(b); break;
        case Step::Press: press(b); break;
        case Step::Release: release(b); break;
        case Step::Leave: leave(b); break;
        case Step::Enable: b.setEnabled(true); break;
        case Step::Disable: b.setEnabled(false); break;
        case Step::On: b.setState(1); break;
        case Step::Off: b.setState(0); break;
        case Step::Load: b.setButtonFileNamesEnterDownDisable("BTN_N.png", "BTN_H.png", "BTN_S.png", "BTN_D.png"); break;
        }
        // Lives for one turn of the loop, so a failure names the case and the step it belongs to
        // and no earlier one.
        SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(i));
        EXPECT_EQ(b.shownSlot(), s.slot);
        EXPECT_EQ(b.enterFlag(), s.flag);
        // Skipped for steps that pass an invalid colour, which are judged by slot and flag alone.
        if (s.colour.isValid()) EXPECT_EQ(centreOf(b.nativeWidget()), s.colour);
    }
}

}  // namespace

// Walks both button classes through the same kinds of steps. The toggle differs at the release: a
// first click leaves slot 2 showing after the pointer has gone, and a second click brings back
// slot 0, while a plain button returns to slot 0 after any click.
TEST(ImageButtons, PictureShownThroughEnterPressReleaseLeaveEnablingAndState) {
    controlstest::pictureFolder();
    using controlstest::kBlue;
    using controlstest::kGreen;
    using controlstest::kRed;
    // A QColor built without arguments is invalid, which is the sign run() looks for to leave the
    // colour unchecked.
    const QColor any;
    const std::vector<PictureCase> cases = {
        {"loaded enabled, hover and back", false,
         {{Step::Load, 0, false, kRed}, {Step::Enter, 1, true, kGreen}, {Step::Leave, 0, false, kRed}}},
        {"loaded while disabled, then enabled", false,
         {{Step::Disable, 3, false, any}, {Step::Load, 3, false, any}, {Step::Enable, 0, false, kRed}}},
        {"a disabled button ignores the pointer", false,
         {{Step::Load, 0, false, any}, {Step::Disable, 3, false, any}, {Step::Enter, 3, false, any},
          {Step::Leave, 3, false, any}}},
        // Held down shows the pressed picture; the release shows the normal one, not the hover.
        {"press and release over it", false,
         {{Step::Load, 0, false, any}, {Step::Enter, 1, true, any}, {Step::Press, 1, true, kBlue},
          {Step::Release, 0, true, kRed}, {Step::Leave, 0, false, kRed}, {Step::Enter, 1, true, kGreen}}},
        // Disabled under the pointer: leaving keeps the disabled picture.
        {"disabled under the pointer", false,
         {{Step::Load, 0, false, any}, {Step::Enter, 1, true, any}, {Step::Disable, 3, true, any},
          {Step::Leave, 3, false, any}, {Step::Enable, 0, false, kRed}}},
        {"toggle switched by its owner", true,
         {{Step::Load, 0, false, kRed}, {Step::On, 2, false, kBlue}, {Step::Off, 0, false, kRed}}},
        // On under the pointer the toggle's on picture stays in front.
        {"toggle on, hovered", true,
         {{Step::Load, 0, false, any}, {Step::On, 2, false, any}, {Step::Enter, 1, true, kBlue},
          {Step::Leave, 2, false, kBlue}}},
        {"toggle clicked on and off", true,
         {{Step::Load, 0, false, any}, {Step::Enter, 1, true, kGreen}, {Step::Press, 1, true, kBlue},
          {Step::Release, 2, true, kBlue}, {Step::Leave, 2, false, kBlue}, {Step::Enter, 1, true, any},
          {Step::Press, 1, true, any}, {Step::Release, 0, true, any}, {Step::Leave, 0, false, kRed}}},
        {"toggle on, disabled and enabled", true,
         {{Step::Load, 0, false, any}, {Step::On, 2, false, any}, {Step::Disable, 3, false, any},
          {Step::Enable, 2, false, kBlue}}},
    };
    // One window serves all the cases, so each button has to be gone before the next is put in the
    // same place.
    kvui::Window w(Rect(0, 0, 200, 100));
    w.orderFront();
    for (const auto& c : cases) {
        if (c.toggle) {
            auto* b = new CToggleButton(Rect(10, 10, 40, 40));
            w.contentView()->addSubview(b);
            w.displayIfNeeded();
            run(*b, c);
            // The comma takes the button out of its parent first and then yields the pointer to
            // delete, so the window is not left holding a dead view.
            delete (b->removeFromSuperview(), b);
        } else {
            auto* b = new CButton(Rect(10, 10, 40, 40));
            w.contentView()->addSubview(b);
            w.displayIfNeeded();
            run(*b, c);
            delete (b->removeFromSuperview(), b);
        }
    }
}

// Covers a button without any pictures and then one with a gap in its set. Both must go on working
// as buttons and show an empty picture, not fail or borrow another slot's.
TEST(ImageButtons, NeverLoadedAndMissingPicturesShowNothing) {
    controlstest::pictureFolder();
    kvui::Window w(Rect(0, 0, 100, 100));
    auto* b = new CButton(Rect(10, 10, 40, 40));
    w.contentView()->addSubview(b);
    w.orderFront();
    w.displayIfNeeded();
    int clicks = 0;
    b->setAction([&](kvui::Control*) { ++clicks; });
    enter(*b);
    EXPECT_TRUE(b->image().isNull());
    press(*b);
    release(*b);
    // One press and release makes one click; the enter before them must not count.
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(b->image().isNull());
    // The type is part of the check because loading changes it: MomentaryLight before any
    // pictures, MomentaryChange afterwards, even though this set has no pressed picture.
    EXPECT_EQ(b->buttonType(), kvui::ButtonType::MomentaryLight);
    // A name that finds nothing leaves its slot empty; no pressed picture, no alternate.
    b->setButtonFileNamesEnterDownDisable("BTN_N.png", "nothing_H.png", std::nullopt, "BTN_D.png");
    // The hover slot still exists and is merely empty, so the slots after it keep their numbers.
    EXPECT_TRUE(b->btnImages().at(1).isNull());
    EXPECT_TRUE(b->alternateImage().isNull());
    EXPECT_EQ(b->buttonType(), kvui::ButtonType::MomentaryChange);
    enter(*b);
    // The button moves to the hover slot although it holds nothing. It does not fall back to the
    // normal picture, which did load.
    EXPECT_EQ(b->shownSlot(), 1);
    EXPECT_TRUE(b->image().isNull());
    // The tracking area is the one the button asked for.
    ASSERT_EQ(b->trackingAreas().size(), 1u);
    // Compares the whole set of options, so one added or dropped fails the test.
    EXPECT_EQ(b->trackingAreas()[0]->options, 0x341u);
}

namespace {
// Holds a factory and not a control, so that each one is built inside the loop once the window
// exists. The loop owns what make returns and deletes it.
struct HoverCase {
    const char* name;
    std::function<kvui::Control*()> make;
    // Idle is the colour without the pointer, over the one with it; the border must match before
    // any pointer event.
    Color idle, over, border;
    double borderWidth;
};
}  // namespace

// Puts five control classes through one sequence. The order matters: the control is disabled while
// hovered, so the test can tell a colour that is merely kept from one that is set anew.
TEST(HoverControls, ColoursWithDisabledEntryAndExitAndBorders) {
    const std::vector<HoverCase> cases = {
        {"CHoverButton", [] { return new CHoverButton(Rect(10, 10, 60, 24), "WB"); }, Color::rgb(10, 10, 10),
         Color::rgb(0, 0, 0), Color::rgb(48, 48, 48), 1.0},
        {"CPopUpButton", [] { return new CPopUpButton(Rect(10, 10, 60, 24)); }, Color::rgb(10, 10, 10),
         Color::rgb(0, 0, 0), Color::rgb(48, 48, 48), 1.0},
        {"CPopUpImageButton", [] { return new CPopUpImageButton(Rect(10, 10, 60, 24)); }, Color::rgb(10, 10, 10),
         Color::rgb(0, 0, 0), Color::rgb(48, 48, 48), 1.0},
        {"CustomPopUpButton", [] { return new CustomPopUpButton(Rect(10, 10, 60, 24)); }, Color::rgb(78, 78, 78),
         Color::rgb(62, 62, 62), Color::rgb(0, 0, 0), 0.0},
        {"CustomBorderButton", [] { return new CustomBorderButton(Rect(10, 10, 60, 24), "Set"); },
         Color::rgb(78, 78, 78), Color::rgb(62, 62, 62), Color::rgb(0, 0, 0), 0.0},
    };
    kvui::Window w(Rect(0, 0, 200, 100));
    w.orderFront();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvui::Control* ctl = c.make();
        w.contentView()->addSubview(ctl);
        w.displayIfNeeded();
        EXPECT_TRUE(ctl->wantsLayer());
        EXPECT_EQ(ctl->layerBackgroundColor(), c.idle);
        EXPECT_EQ(ctl->layerBorderColor(), c.border);
        EXPECT_EQ(ctl->layerBorderWidth(), c.borderWidth);
        enter(*ctl);
        EXPECT_EQ(ctl->layerBackgroundColor(), c.over);
        // Disabled under the pointer: the hover colour stays until the pointer leaves.
        ctl->setEnabled(false);
        EXPECT_EQ(ctl->layerBackgroundColor(), c.over);
        leave(*ctl);
        // Leaving restores the idle colour even while disabled; otherwise the control would stay
        // lit after the pointer had gone.
        EXPECT_EQ(ctl->layerBackgroundColor(), c.idle);
        enter(*ctl);
        // An enter while disabled is ignored, unlike the leave above.
        EXPECT_EQ(ctl->layerBackgroundColor(), c.idle);
        ctl->setEnabled(true);
        enter(*ctl);
        leave(*ctl);
        // Being enabled again, the control goes through a full enter and leave and must end idle,
        // with nothing left over from the ignored enter.
        EXPECT_EQ(ctl->layerBackgroundColor(), c.idle);
        delete (ctl->removeFromSuperview(), ctl);
    }

    // A border button by frame: black, zero wide, so nothing shows until a width is set.
    auto* b = new CustomBorderButton(Rect(10, 10, 60, 24), "");
    w.contentView()->addSubview(b);
    w.displayIfNeeded();
    EXPECT_EQ(b->borderColor(), Color::rgb(0, 0, 0));
    QImage shot = b->nativeWidget()->grab().toImage();
    // Column 0 halfway down the 24-pixel height lies on the left edge, where a border would show;
    // at zero width it has the background colour.
    EXPECT_EQ(shot.pixelColor(0, 12), QColor(78, 78, 78));
    b->setBorderWidth(1);
    shot = b->nativeWidget()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 12), QColor(0, 0, 0));
    // With a width of 1 the border takes column 0 and the next column is background again, so the
    // line is exactly one pixel thick.
    EXPECT_EQ(shot.pixelColor(1, 12), QColor(78, 78, 78));
    b->setBackgroundColor(Color::rgb(1, 2, 3));
    EXPECT_EQ(b->layerBackgroundColor(), Color::rgb(78, 78, 78));  // stored only
    b->setBorderColor(std::nullopt);
    EXPECT_FALSE(b->layerBorderColor().has_value());
}

// Moves a pop-up after it has been shown. The hover area has to move with it; a stale one would
// light the control from its old place.
TEST(HoverControls, AResizedPopUpReactsOverItsNewBoundsOnly) {
    kvui::Window w(Rect(0, 0, 300, 100));
    auto* p = new CPopUpButton(Rect(10, 40, 60, 24));
    w.contentView()->addSubview(p);
    w.orderFront();
    w.displayIfNeeded();
    int64_t first = p->trackingRect();
    EXPECT_NE(first, 0);
    p->setFrame(Rect(100, 40, 120, 24));
    w.displayIfNeeded();
    // A different handle shows that the area was registered again, and the count below that the
    // old one did not stay beside it.
    EXPECT_NE(p->trackingRect(), first);
    ASSERT_EQ(p->trackingAreas().size(), 1u);
    // The area is in the control's own coordinates, so it starts at 0, 0 although the frame starts
    // at 100, 40.
    EXPECT_EQ(p->trackingAreas()[0]->rect, Rect(0, 0, 120, 24));
    EXPECT_FALSE(p->trackingAreas()[0]->options & kvui::TrackingAssumeInside);

    // The real pointer: over the old place nothing; over the new one the hover colour.
    QWidget* host = w.hostWidget();
    // Host coordinates run down from the top: the frame's y from 40 to 64 in a window 100 high
    // becomes 36 to 60, so 48 is its middle. At x 40 the pointer is inside the old frame, 10 to
    // 70, but outside the new one, 100 to 220.
    QTest::mouseMove(host, QPoint(40, 48));
    // Lets the queued pointer events arrive before the colour is read.
    QApplication::processEvents();
    EXPECT_EQ(p->layerBackgroundColor(), Color::rgb(10, 10, 10));
    QTest::mouseMove(host, QPoint(200, 48));
    QApplication::processEvents();
    EXPECT_EQ(p->layerBackgroundColor(), Color::rgb(0, 0, 0));
    // Below the control's lower edge at 60 and right of its end at 220, so this counts as leaving.
    QTest::mouseMove(host, QPoint(250, 90));
    QApplication::processEvents();
    EXPECT_EQ(p->layerBackgroundColor(), Color::rgb(10, 10, 10));
}

TEST(HoverControls, TexturedButtonFollowsItsState) {
    kvui::Window w(Rect(0, 0, 100, 100));
    auto* b = new TexturedButton(Rect(10, 10, 60, 24), "AF");
    w.contentView()->addSubview(b);
    EXPECT_EQ(b->layerBackgroundColor(), Color::rgb(46, 46, 46));
    // Names the base class to get its own answer, whatever the derived button says about borders.
    EXPECT_FALSE(b->kvui::Button::isBordered());
    b->setState(1);
    EXPECT_EQ(b->layerBackgroundColor(), Color::rgb(108, 108, 108));
    b->setState(-1);
    // State -1 keeps the colour that was there: light after state 1 here, dark after state 0
    // below. Both are checked so that a fixed colour for -1 would fail.
    EXPECT_EQ(b->layerBackgroundColor(), Color::rgb(108, 108, 108));
    b->setState(0);
    EXPECT_EQ(b->layerBackgroundColor(), Color::rgb(46, 46, 46));
    b->setState(-1);
    EXPECT_EQ(b->layerBackgroundColor(), Color::rgb(46, 46, 46));
    QColor before = b->nativeWidget()->palette().color(QPalette::ButtonText);
    b->setTitleColor(Color::rgb(255, 0, 0));
    // The colour set on the line before must not reach the widget: its palette stays as it was,
    // and the normal and highlight title colours keep their values.
    EXPECT_EQ(b->nativeWidget()->palette().color(QPalette::ButtonText), before);
    EXPECT_EQ(b->normalTitleColor(), Color::rgb(0, 0, 0));
    EXPECT_EQ(b->highlightTitleColor(), Color::rgb(255, 255, 255));
}

namespace {

// The application delegate of these tests: the table lookup on a main menu of its own.
class TestDelegate : public kvui::ApplicationDelegate {
public:
    // Builds the menu first and registers last, so a report cannot meet a half-filled menu. Items
    // are tagged from 1 up to each count, and the tests rely on the highest ones: 11 in the camera
    // menu and 19 in the view menu.
    TestDelegate() {
        // The first pair spells out its type so that the bare braces after it can be read as the
        // same type.
        for (auto [tag, items] : {std::pair{kMenuApplication, 5}, {kMenuCamera, 11}, {kMenuView, 19}}) {
            auto* top = new kvui::MenuItem("menu " + std::to_string(tag));
            top->setTag(tag);
            auto* sub = new kvui::Menu;
            for (int i = 1; i <= items; ++i) {
                auto* it = new kvui::MenuItem("item " + std::to_string(i));
                it->setTag(i);
                sub->addItem(it);
            }
            top->setSubmenu(sub);
            menu.addItem(top);
        }
        kvui::Application::shared().setDelegate(this);
    }
    // Takes the delegate away again, so that controls in later tests do not report to a destroyed
    // object.
    ~TestDelegate() override { kvui::Application::shared().setDelegate(nullptr); }
    void setMenuEnabledEnabled(kvui::Control* c, bool on) override {
        // Counts every report, including those that change no item, so a test can tell "not
        // reported" from "reported but not matched".
        ++calls;
        mirrorMenuItems(&menu, c, on);
    }
    // Looks up the menu first and the item inside it second, since item tags repeat between menus.
    // Both tags must exist, as neither result is checked for null.
    kvui::MenuItem* item(int64_t top, int64_t tag) { return menu.itemWithTag(top)->submenu()->itemWithTag(tag); }
    // Returns the tags in menu order, which is ascending here, so tests can compare with a plain
    // sorted list.
    std::vector<int64_t> disabled(int64_t top) {
        std::vector<int64_t> out;
        for (auto* i : menu.itemWithTag(top)->submenu()->itemArray())
            if (!i->isEnabled()) out.push_back(i->tag());
        return out;
    }
    kvui::Menu menu;
    int calls = 0;
};

}  // namespace

TEST(MenuMirroring, ButtonsAndSlidersDriveTheirItems) {
    controlstest::pictureFolder();
    // Before a delegate exists the report reaches no one.
    {
        CButton loose(Rect(0, 0, 10, 10));
        loose.setIdentifier("Shoot");
        loose.setEnabled(false);
    }
    // Declared before the window, so it is destroyed after it: the controls still have a live
    // delegate while the window goes.
    TestDelegate d;
    kvui::Window w(Rect(0, 0, 300, 100));
    auto* shoot = new CButton(Rect(10, 10, 40, 40));
    shoot->setIdentifier("Shoot");
    auto* zoom = new TexturedLinearSliderProgress(Rect(100, 10, 150, 30));
    zoom->setIdentifier("Zoom");
    zoom->setIndicatorIndex(2);
    auto* plain = new CToggleButton(Rect(60, 10, 30, 30));
    w.contentView()->addSubview(shoot);
    w.contentView()->addSubview(zoom);
    w.contentView()->addSubview(plain);

    shoot->setEnabled(false);
    EXPECT_EQ(d.disabled(kMenuCamera), std::vector<int64_t>{1});
    // The item also remembers the control that last reported for it, not just the enabled flag.
    EXPECT_EQ(d.item(kMenuCamera, 1)->representedObject(), shoot);
    shoot->setEnabled(true);
    EXPECT_TRUE(d.disabled(kMenuCamera).empty());

    // Taken just before the change so that the difference covers this one call and not the reports
    // made earlier.
    int before = d.calls;
    zoom->setEnabled(false);
    // One slider answers for nine of the nineteen items, and the exact list shows that its
    // neighbours 2 and 12 stay enabled.
    EXPECT_EQ(d.disabled(kMenuView), (std::vector<int64_t>{3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_FALSE(zoom->minButton()->isEnabled());
    EXPECT_FALSE(zoom->maxButton()->isEnabled());
    EXPECT_EQ(d.calls - before, 3);  // both end buttons and the slider
    zoom->setEnabled(true);
    EXPECT_TRUE(d.disabled(kMenuView).empty());

    // No identifier: reported, nothing changes.
    before = d.calls;
    plain->setEnabled(false);
    EXPECT_EQ(d.calls - before, 1);
    EXPECT_TRUE(d.disabled(kMenuCamera).empty() && d.disabled(kMenuView).empty());
    // A slider identifier on a button, and a button identifier on a slider, mirror nothing.
    plain->setIdentifier("Zoom");
    // The button is disabled already, but a repeated call is still reported, so the new identifier
    // is tried.
    plain->setEnabled(false);
    zoom->setIdentifier("ZoomIn");
    zoom->setEnabled(false);
    EXPECT_TRUE(d.disabled(kMenuView).empty());
    zoom->setIdentifier("Exposure");
    zoom->setEnabled(false);
    // The slider was disabled before its identifier changed, so the identifier must be read at the
    // time of the report. Item 1 is absent because the shoot button has been enabled again.
    EXPECT_EQ(d.disabled(kMenuCamera), (std::vector<int64_t>{10, 11}));

    // A repeated enable still reports and re-enables an item changed behind the control's back.
    shoot->setEnabled(true);
    // Disables the item directly, leaving the button enabled, so the two disagree until the button
    // reports again.
    d.item(kMenuCamera, 1)->setEnabled(false);
    before = d.calls;
    shoot->setEnabled(true);
    EXPECT_EQ(d.calls - before, 1);
    EXPECT_TRUE(d.item(kMenuCamera, 1)->isEnabled());

    // A pop-up is a button here.
    auto* pop = new CPopUpButton(Rect(10, 60, 60, 20));
    pop->setIdentifier("Liveview");
    w.contentView()->addSubview(pop);
    pop->setEnabled(false);
    // Item 19 stands alone because the zoom items were enabled again earlier and the mismatched
    // identifiers since then changed nothing.
    EXPECT_EQ(d.disabled(kMenuView), std::vector<int64_t>{19});
}

// The bold font is put on the native widget directly, so setting the colour must build on the font
// that is there. Text and colour are checked too, since a restyled title could lose either.
TEST(MenuMirroring, TitleColourKeepsABoldTitleBold) {
    kvui::Button b(Rect(0, 0, 80, 24), "Live");
    QFont f = b.nativeWidget()->font();
    f.setBold(true);
    b.nativeWidget()->setFont(f);
    b.setTitleTextColor(Color::rgb(255, 255, 255));
    EXPECT_TRUE(b.nativeWidget()->font().bold());
    EXPECT_EQ(b.nativeWidget()->palette().color(QPalette::ButtonText), QColor(255, 255, 255));
    EXPECT_EQ(static_cast<QPushButton*>(b.nativeWidget())->text(), "Live");
}

// Runs the same numbers in both directions: 100 for the list, 1 for the divider and 200 for the
// other pane make 301. Growing to 401 must leave the list at 100 and give the other pane the whole
// 100, making 300.
TEST(DrawingViews, SplitViewResizesOnlyThePaneThatIsNoScrollView) {
    for (bool vertical : {true, false}) {
        SCOPED_TRACE(vertical ? "side by side" : "stacked");
        CustomSplitView split(Rect(0, 0, 301, 301));
        split.setVertical(vertical);
        auto* list = new kvui::ScrollView(vertical ? Rect(0, 0, 100, 301) : Rect(0, 0, 301, 100));
        auto* other = new kvui::View(vertical ? Rect(101, 0, 200, 301) : Rect(0, 101, 301, 200));
        split.addSubview(list);
        split.addSubview(other);
        split.setFrame(vertical ? Rect(0, 0, 401, 301) : Rect(0, 0, 301, 401));
        EXPECT_EQ(list->frame(), vertical ? Rect(0, 0, 100, 301) : Rect(0, 0, 301, 100));
        EXPECT_EQ(other->frame(), vertical ? Rect(101, 0, 300, 301) : Rect(0, 101, 301, 300));
        ASSERT_EQ(split.dividerRects().size(), 1u);
        // The divider sits right after the list, at 100, and is one unit thick, which is why the
        // other pane starts at 101.
        EXPECT_EQ(split.dividerRects()[0], vertical ? Rect(100, 0, 1, 301) : Rect(0, 100, 301, 1));
        // Asks the split view directly about each pane, so a wrong answer can be told from a wrong
        // layout.
        EXPECT_TRUE(split.splitViewShouldAdjustSizeOfSubview(&split, other));
        EXPECT_FALSE(split.splitViewShouldAdjustSizeOfSubview(&split, list));
    }
}

TEST(DrawingViews, GradientEndsAndPartialRedrawsAndBlackBackground) {
    GradientView g(Rect(0, 0, 256, 10));
    auto paint = [&](const Rect& dirty) {
        QImage img(256, 10, QImage::Format_RGB32);
        // Red does not occur in the grey ramp, so any pixel still red was not painted.
        img.fill(QColor(255, 0, 0));
        QPainter p(&img);
        kvui::DrawContext ctx(p);
        // Draws without a window, so the dirty rectangle is exactly the one passed and not one
        // chosen by the toolkit.
        g.drawRect(ctx, dirty);
        // The painter has to finish before the image it draws on is returned and read.
        p.end();
        return img;
    };
    QImage whole = paint(g.bounds());
    EXPECT_EQ(whole.pixelColor(0, 5), QColor(0, 0, 0));
    // The view is as wide as the image, 256 pixels, so columns 0 and 255 are the two ends of the
    // ramp.
    EXPECT_EQ(whole.pixelColor(255, 5), QColor(255, 255, 255));
    // A strip redrawn in the middle shows the middle of the ramp, and only the strip changes.
    QImage strip = paint(Rect(100, 0, 20, 10));
    EXPECT_EQ(strip.pixelColor(100, 5), whole.pixelColor(100, 5));
    EXPECT_EQ(strip.pixelColor(119, 5), whole.pixelColor(119, 5));
    // A ramp that began afresh at the strip would be near black here, while the full one is well
    // over a third of the way to white.
    EXPECT_GT(strip.pixelColor(100, 5).red(), 80);
    EXPECT_EQ(strip.pixelColor(99, 5), QColor(255, 0, 0));
    // The strip covers columns 100 to 119, so 99 and 120 are the first ones outside it on either
    // side.
    EXPECT_EQ(strip.pixelColor(120, 5), QColor(255, 0, 0));

    IntervalBaseView v(Rect(0, 0, 10, 10));
    EXPECT_TRUE(v.wantsLayer());
    EXPECT_EQ(v.layerBackgroundColor(), Color::rgb(0, 0, 0));
}
