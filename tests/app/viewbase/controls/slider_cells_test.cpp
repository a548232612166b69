// The textured slider and its end buttons, the pop-up and text cells and the buffer bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QTest>
#include <string>
#include <vector>

#include "controls/cells.h"
#include "controls/texturedslider.h"
#include "fixtures.h"
#include "kvui_test.h"

using kvui::Color;
using kvui::Rect;
using namespace tethrix::controls;

// Each end button takes 25 points, so the frame grows from x = 100, width 200 to x = 75, width
// 250. The cell's rectangle shrinks by as much inside the frame, which leaves the track where it
// was in the window.
TEST(TexturedSlider, EndButtonsWidenAndRestoreTheFrame) {
    controlstest::pictureFolder();
    kvui::Window w(Rect(0, 0, 400, 100));
    auto* s = new TexturedLinearSliderProgress(Rect(100, 20, 200, 30));
    w.contentView()->addSubview(s);
    w.orderFront();
    // Taken in window coordinates before any change, because the slider's own coordinates shift
    // along with its frame.
    Rect track = s->convertRectToView(s->sliderCellRect(), nullptr);

    s->setIndicatorIndex(3);
    EXPECT_EQ(s->frame(), Rect(75, 20, 250, 30));
    EXPECT_EQ(s->convertRectToView(s->sliderCellRect(), nullptr), track);
    // Has to stop the test on failure, as the next lines dereference both buttons.
    ASSERT_TRUE(s->minButton() && s->maxButton());
    // The buttons have the size of their pictures: 8 x 9 and 10 x 9 for index 3, then 12 x 12 and
    // 16 x 16 for index 2. The right one starts at 225 = 250 - 25, where the track's part ends.
    EXPECT_EQ(s->minButton()->frame(), Rect(18, 4, 8, 9));
    EXPECT_EQ(s->maxButton()->frame(), Rect(225, 4, 10, 9));
    EXPECT_FALSE(s->minButton()->isBordered());
    EXPECT_EQ(s->subviews().size(), 2u);

    // Going from one pair straight to another must not widen the frame a second time, and the old
    // buttons have to leave, so there are still two subviews.
    s->setIndicatorIndex(2);
    EXPECT_EQ(s->frame(), Rect(75, 20, 250, 30));
    EXPECT_EQ(s->minButton()->frame(), Rect(6, 3, 12, 12));
    EXPECT_EQ(s->maxButton()->frame(), Rect(229, 3, 16, 16));
    EXPECT_EQ(s->subviews().size(), 2u);

    // Index 0 takes the 25 points off both sides again, and the cell fills the whole bounds.
    s->setIndicatorIndex(0);
    EXPECT_EQ(s->frame(), Rect(100, 20, 200, 30));
    EXPECT_EQ(s->minButton(), nullptr);
    EXPECT_EQ(s->maxButton(), nullptr);
    EXPECT_TRUE(s->subviews().empty());
    EXPECT_EQ(s->sliderCellRect(), s->bounds());

    // Another index is kept and shows nothing, moving nothing.
    s->setIndicatorIndex(7);
    EXPECT_EQ(s->indicatorIndex(), 7);
    EXPECT_EQ(s->frame(), Rect(100, 20, 200, 30));
    EXPECT_TRUE(s->subviews().empty());
}

TEST(TexturedSlider, EndButtonsSetTheLimitsAndFollowEnabling) {
    controlstest::pictureFolder();
    kvui::Window w(Rect(0, 0, 400, 100));
    auto* s = new TexturedLinearSliderProgress(Rect(100, 20, 200, 30));
    w.contentView()->addSubview(s);
    s->setMinValue(-3);
    s->setMaxValue(3);
    // A start value between the limits makes both clicks a real change: 1 to -3, then -3 to 3.
    s->setDoubleValue(1);
    s->setIndicatorIndex(3);
    w.orderFront();
    w.displayIfNeeded();
    std::vector<double> actions;
    // Reads the value during the callback, so the test also proves that the slider has its new
    // value before the action is sent.
    s->setAction([&](kvui::Control* c) { actions.push_back(static_cast<kvui::Slider*>(c)->doubleValue()); });

    QTest::mouseClick(s->minButton()->nativeWidget(), Qt::LeftButton);
    EXPECT_EQ(actions, std::vector<double>{-3});
    QTest::mouseClick(s->maxButton()->nativeWidget(), Qt::LeftButton);
    EXPECT_EQ(actions, (std::vector<double>{-3, 3}));

    // The end buttons win the hit test over the track.
    kvui::Point inMin = s->convertPointToView({20, 8}, s->superview());
    // (20, 8) lies in the left button, which spans 18 to 26 by 4 to 13; (125, 15) is the middle of
    // the 250 x 30 slider. hitTest takes points in the superview's coordinates, hence the
    // conversion.
    EXPECT_EQ(s->hitTest(inMin), s->minButton());
    EXPECT_EQ(s->hitTest(s->convertPointToView({125, 15}, s->superview())), s);

    // Repaints before it grabs, then samples the middle of the track rectangle that the cell
    // itself reports.
    auto trackPixel = [&] {
        w.displayIfNeeded();
        QImage img = s->nativeWidget()->grab().toImage();
        Rect t = s->sliderCell().trackRectForBar(s->sliderCellRect());
        return img.pixelColor(int(t.midX()), int(t.midY()));
    };
    s->setDoubleValue(3);  // knob at the right: the middle of the track shows the centre picture
    EXPECT_EQ(trackPixel(), QColor(0, 255, 0));
    s->setEnabled(false);
    EXPECT_FALSE(s->minButton()->isEnabled());
    EXPECT_FALSE(s->maxButton()->isEnabled());
    // Half opacity: the background below shows through the green half way.
    QColor half = trackPixel();
    // The track picture has no red at all, so red here can come only from the background. The wide
    // range leaves room for different background shades.
    EXPECT_GT(half.red(), 60);
    EXPECT_LT(half.red(), 200);
    s->setEnabled(true);
    EXPECT_TRUE(s->minButton()->isEnabled() && s->maxButton()->isEnabled());
    EXPECT_EQ(trackPixel(), QColor(0, 255, 0));
}

// The value moves by (dy - dx) * range / track length. With a range of 100 on 200 points, one
// point is 0.5, so 50 becomes 50.5 or 49.5; the vertical slider gives 2 * 100 / 400 = 0.5. A delta
// of 500 would add 250 and stops at the maximum.
TEST(TexturedSlider, WheelMovesOnePointOfTrackPerPoint) {
    struct Case {
        const char* name;
        Rect frame;
        double dx, dy, expect;
    };
    const std::vector<Case> cases = {
        {"vertical delta up", Rect(0, 0, 200, 20), 0, 1, 50.5},
        {"horizontal delta down", Rect(0, 0, 200, 20), 1, 0, 49.5},
        {"both cancel", Rect(0, 0, 200, 20), 1, 1, 50},
        {"vertical slider uses its height", Rect(0, 0, 20, 400), 0, 2, 50.5},
        {"clamped at the top", Rect(0, 0, 200, 20), 0, 500, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TexturedLinearSliderProgress s(c.frame);
        s.setMaxValue(100);
        s.setDoubleValue(50);
        int actions = 0;
        s.setAction([&](kvui::Control*) { ++actions; });
        kvui::Event e;
        e.type = kvui::EventType::ScrollWheel;
        e.scrollingDeltaX = c.dx;
        e.scrollingDeltaY = c.dy;
        s.scrollWheel(e);
        EXPECT_DOUBLE_EQ(s.doubleValue(), c.expect);
        // The action is sent once even where the two deltas cancel and the value stays at 50.
        EXPECT_EQ(actions, 1);
    }
}

TEST(TexturedSlider, TrackKnobTickMarksAndSize) {
    controlstest::pictureFolder();
    TexturedLinearSliderProgressCell cell;
    // Centre picture 6 high; knob picture 10 x 12.
    Rect bar(25, 0, 150, 21);
    // The track starts 5 points into the bar and is 9 shorter: 25 + 5 = 30 and 150 - 9 = 141. Its
    // height is the picture's 6, and 7.5 is (21 - 6) / 2.
    EXPECT_EQ(cell.trackRectForBar(bar), Rect(30, 8, 141, 6));  // nearest(7.5) = 8
    // Across, the 10 wide picture is centred in the 20 wide knob: 40 + (20 - 10) / 2 = 45. The 4.5
    // is (21 - 12) / 2, and a bottom edge at 17 puts the top at 17 - 12 = 5.
    EXPECT_EQ(cell.knobImageRect(Rect(40, 0, 20, 21)), Rect(45, 5, 10, 12));  // bottom 21 - nearest(4.5) + 1
    // The track height is added to the picture's: 6 + 1 = 7, so the offset is (21 - 7) / 2 = 7.
    // The knob moves up by the same point and keeps its size.
    cell.setTrackHeight(1);
    EXPECT_EQ(cell.trackRectForBar(bar), Rect(30, 7, 141, 7));  // nearest(7) = 7, one point higher
    EXPECT_EQ(cell.knobImageRect(Rect(40, 0, 20, 21)), Rect(45, 4, 10, 12));

    // The cell accepts these two calls without effect: it has no tick marks and stays at the
    // regular size.
    cell.setNumberOfTickMarks(5);
    EXPECT_EQ(cell.numberOfTickMarks(), 0);
    cell.setControlSize(ControlSize::Small);
    EXPECT_EQ(cell.controlSize(), ControlSize::Regular);
    EXPECT_TRUE(cell.usesCustomTrackImage());

    // Through the slider: trackHeight is the cell's; dragging sets isPressed.
    kvui::Window w(Rect(0, 0, 300, 60));
    auto* s = new TexturedLinearSliderProgress(Rect(10, 10, 200, 21));
    w.contentView()->addSubview(s);
    s->setTrackHeight(1);
    EXPECT_EQ(s->sliderCell().trackHeight(), 1);
    w.orderFront();
    w.displayIfNeeded();
    QWidget* sw = s->nativeWidget();
    // Press and release are sent apart so that the state between them can be read.
    QTest::mousePress(sw, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_TRUE(s->sliderCell().isPressed());
    QTest::mouseRelease(sw, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_FALSE(s->sliderCell().isPressed());
    // The knob picture lands where the cell says.
    s->setDoubleValue(0);
    w.displayIfNeeded();
    Rect k = s->sliderCell().knobImageRect(s->cellKnobRect());
    QImage img = sw->grab().toImage();
    EXPECT_EQ(img.pixelColor(int(k.midX()), int(k.midY())), QColor(255, 255, 0));
}

// The fill is the track's width times value / max, cut to whole points: 50 of 100 on 101 points is
// 50.5, so 50. Values above the maximum fill all 101, negative ones nothing, and a maximum of 0
// gives 0 instead of a division by zero.
TEST(PaneCells, ProgressFillWidths) {
    struct Case {
        double value, max, width;
    };
    // Bounds 105 wide: the track is 101.
    const std::vector<Case> cases = {{0, 100, 0}, {50, 100, 50}, {100, 100, 101}, {140, 100, 101}, {-5, 100, 0},
                                     {10, 0, 0}};
    kvui::Window w(Rect(0, 0, 120, 30));
    auto* bar = new CustomProgressIndicator(Rect(0, 0, 105, 16));
    w.contentView()->addSubview(bar);
    w.orderFront();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.max));
        bar->setMaxValue(c.max);
        bar->setDoubleValue(c.value);
        // The track keeps 2 points free at each side: 105 - 4 = 101.
        EXPECT_EQ(bar->trackRect(), Rect(2, 4, 101, 8));
        EXPECT_EQ(bar->fillRect().size.width, c.width);
        w.displayIfNeeded();
        QImage img = w.hostWidget()->grab().toImage();
        // Row 22 from the top is the middle of the track (y-up 8).
        int y = 30 - 8;
        // Looks 5 pixels to either side of the end of the fill. For width 50 that is x = 47 in the
        // fill colour and x = 57 in the track colour. The two conditions keep the samples inside
        // the track, so an empty bar is checked only past the end and a full one only before it.
        if (c.width >= 10) EXPECT_EQ(img.pixelColor(2 + int(c.width) - 5, y), QColor(17, 108, 214));
        if (c.width <= 91) EXPECT_EQ(img.pixelColor(2 + int(c.width) + 5, y), QColor(93, 93, 93));
    }
}

TEST(PaneCells, VerticalCentringAndTexturedPopUpRectangles) {
    EXPECT_EQ(VerticallyCenteredTextFieldCell::baseTitleRect(Rect(0, 10, 100, 20)), Rect(2, 10, 96, 20));
    // Text 14 high in 20 leaves 6, so the top moves down by half of it, from 10 to 13. The height
    // shrinks by the same 3 to 17, which keeps the far edge at 30.
    EXPECT_EQ(VerticallyCenteredTextFieldCell::titleRectForBoundsTextHeight(Rect(0, 10, 100, 20), 14),
              Rect(2, 13, 96, 17));

    using P = kvui::CellImagePosition;
    struct Case {
        P position;
        int alignment;
        double imageDx, titleDx;  // against the base's, with a picture
    };
    // Alignment makes a difference in the two ImageRight rows: the title moves 2 to the left with
    // 0 and 5 with 1.
    const std::vector<Case> cases = {
        {P::ImageOnly, 0, 4, -2}, {P::ImageBelow, 0, 4, -2},  {P::ImageAbove, 0, 4, -2}, {P::ImageOverlaps, 0, 4, -2},
        {P::ImageRight, 0, 3, -2}, {P::ImageRight, 1, 3, -5}, {P::ImageLeft, 0, -1, 0},  {P::NoImage, 0, -1, 0},
        {P::ImageLeading, 0, 0, -2},
    };
    Rect b(0, 0, 120, 22);
    kvui::PopUpButtonCell base;
    for (const auto& c : cases) {
        // Packs both inputs into one number for the failure message: the last digit is the
        // alignment, the rest the position.
        SCOPED_TRACE(int(c.position) * 10 + c.alignment);
        TexturedPopUpButtonCell cell;
        cell.setImagePosition(c.position);
        cell.setAlignment(c.alignment);
        cell.setHasImage(true);
        // The expected rectangles start from a plain base cell, so the test checks only the shifts
        // and still holds if kvui's own layout changes.
        Rect bi = base.imageRectForBounds(b), bt = base.titleRectForBounds(b);
        Rect i = cell.imageRectForBounds(b), t = cell.titleRectForBounds(b);
        // Just the x shift depends on the position. In all cases the picture gets 3 more in y, and
        // the title 1 less in y and 6 more in width.
        EXPECT_EQ(i, Rect(bi.minX() + c.imageDx, bi.minY() + 3, bi.size.width, bi.size.height));
        EXPECT_EQ(t, Rect(bt.minX() + c.titleDx, bt.minY() - 1, bt.size.width + 6, bt.size.height));
        cell.setHasImage(false);
        // Without a picture the title moves 2 to the left whatever the position, even for
        // ImageLeft and NoImage, which do not move it when there is one.
        EXPECT_EQ(cell.titleRectForBounds(b).minX(), bt.minX() - 2);
    }
}

TEST(PaneCells, TexturedPopUpBarsTitlesAndCustomTitleColour) {
    controlstest::pictureFolder();
    kvui::Window w(Rect(0, 0, 300, 80));
    auto* normal = new TexturedPopUpButton(Rect(10, 40, 120, 20));
    auto* pull = new TexturedPopUpButton(Rect(150, 40, 120, 20), true);
    for (auto* p : {normal, pull}) {
        // One cell for each button, since a cell carries state such as its control size.
        p->setCell(std::make_shared<TexturedPopUpButtonCell>());
        p->addItemWithTitle("JPEG");
        w.contentView()->addSubview(p);
    }
    w.orderFront();
    w.displayIfNeeded();
    QImage a = normal->nativeWidget()->grab().toImage(), b = pull->nativeWidget()->grab().toImage();
    // The button is 120 wide, with a 6 wide left end and a 14 wide right end. So x = 2 falls in
    // the left picture, x = 60 in the middle one and x = 117 in the right one, which starts at
    // 106.
    EXPECT_EQ(a.pixelColor(2, 10), QColor(200, 0, 200));
    EXPECT_EQ(a.pixelColor(60, 2), QColor(40, 40, 40));
    EXPECT_EQ(a.pixelColor(117, 10), QColor(0, 200, 200));
    EXPECT_EQ(b.pixelColor(117, 10), QColor(200, 200, 0));  // the pull-down's right end
    auto* cell = static_cast<TexturedPopUpButtonCell*>(normal->cell().get());
    EXPECT_EQ(cell->interiorColor(*normal), Color::rgb(255, 255, 255));
    EXPECT_EQ(cell->fontSize(), 11);
    // The request for the regular size is ignored; this cell stays small.
    cell->setControlSize(ControlSize::Regular);
    EXPECT_EQ(cell->controlSize(), ControlSize::Small);
    normal->setEnabled(false);
    EXPECT_EQ(cell->interiorColor(*normal), Color::rgb(153, 153, 153));

    auto custom = std::make_shared<CustomPopUpButtonCell>();
    kvui::PopUpButton p(Rect(0, 0, 100, 20));
    // Shows the order of precedence: disabled wins over a custom colour, and a custom colour over
    // the base's.
    EXPECT_EQ(custom->titleColor(p), kvui::controlTextColor());  // none set: as the base
    custom->setTextColor(Color::rgb(255, 0, 0));
    EXPECT_EQ(custom->titleColor(p), Color::rgb(255, 0, 0));
    p.setEnabled(false);
    EXPECT_EQ(custom->titleColor(p), kvui::disabledControlTextColor());
}

namespace {
// Overrides a single callback, so the others run as CustomTextFieldDelegate defines them. It
// stores the sender to show which field reported.
struct OnlyDisabled : CustomTextFieldDelegate {
    void disabledTextField(CustomTextField* f) override { log.push_back(f); }
    std::vector<CustomTextField*> log;
};
struct Everything : CustomTextFieldDelegate {
    void becomeFocusTextField(CustomTextField*) override { log.push_back("focus"); }
    void enabledTextField(CustomTextField*) override { log.push_back("enabled"); }
    void disabledTextField(CustomTextField*) override { log.push_back("disabled"); }
    std::vector<std::string> log;
};
}  // namespace

TEST(PaneCells, TextFieldReportsFocusAndEnablingToItsDelegate) {
    kvui::Window w(Rect(0, 0, 300, 80));
    auto* f = new CustomTextField(Rect(10, 40, 120, 22), "a");
    auto* other = new kvui::TextField(Rect(150, 40, 120, 22), "b");
    w.contentView()->addSubview(f);
    w.contentView()->addSubview(other);
    w.orderFront();
    w.displayIfNeeded();

    OnlyDisabled only;
    f->setDelegateCustomTextField(&only);
    EXPECT_TRUE(w.makeFirstResponder(f));
    f->setEnabled(true);
    // Neither taking the focus nor setEnabled(true) may end up in the disabled callback.
    EXPECT_TRUE(only.log.empty());
    f->setEnabled(false);
    EXPECT_EQ(only.log, std::vector<CustomTextField*>{f});
    f->setEnabled(true);

    Everything all;
    f->setDelegateCustomTextField(&all);
    // Moves the focus away first, so that its return to f further down is a real change.
    w.makeFirstResponder(other);
    // Focus that returns with the window or from a closed popup is no new first responder.
    for (Qt::FocusReason r : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        QFocusEvent in(QEvent::FocusIn, r);
        QApplication::sendEvent(f->nativeWidget(), &in);
    }
    EXPECT_TRUE(all.log.empty());
    EXPECT_EQ(w.firstResponder(), other);
    // A mouse click as the reason does count: the field becomes first responder and reports
    // "focus" once.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(f->nativeWidget(), &in);
    EXPECT_EQ(w.firstResponder(), f);
    f->setEnabled(false);
    f->setEnabled(true);
    EXPECT_EQ(all.log, (std::vector<std::string>{"focus", "disabled", "enabled"}));
    f->setBFocus(true);
    EXPECT_TRUE(f->bFocus());
    // all is destroyed before the window, which was declared earlier, so the field must let go of
    // the pointer first.
    f->setDelegateCustomTextField(nullptr);
}
