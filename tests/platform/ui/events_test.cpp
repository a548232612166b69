// Qt input through a window's host: tracking areas, cursor rectangles, event deltas and
// modifiers, and scroller presses, drags and releases with their live scroll.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QWidget>
#include <any>
#include <string>
#include <vector>

#include "kvplatform/notify.h"
#include "kvui/scroll.h"
#include "kvui/table.h"
#include "kvui/view.h"
#include "kvui_test.h"

using kvui::Event;
using kvui::EventType;
using kvui::Point;
using kvui::Rect;
using kvui::View;
using kvuitest::qtPoint;
using kvuitest::sendMouse;

namespace {

// Logs what reaches it: "enter one", "move two", "down", ...
class Recorder : public View {
public:
    using View::View;
    // Holds one line per tracking callback. The tests compare the whole vector, so the order of
    // the calls counts as well as their number.
    std::vector<std::string> log;
    // Holds copies of the events, so a test can look at their fields after the handler has
    // returned.
    std::vector<Event> events;
    // The cast is to exactly std::string and throws std::bad_any_cast for another held type. That
    // is why the tests wrap each area's name in std::string("...") instead of passing a bare
    // literal. An area without user data logs as "-".
    static std::string info(const Event& e) {
        const std::any& u = e.userData();
        return u.has_value() ? std::any_cast<std::string>(u) : std::string("-");
    }
    void mouseEntered(const Event& e) override { log.push_back("enter " + info(e)); }
    void mouseExited(const Event& e) override { log.push_back("exit " + info(e)); }
    void mouseMoved(const Event& e) override { log.push_back("move " + info(e)); }
    void mouseDown(const Event& e) override { events.push_back(e); }
    void mouseDragged(const Event& e) override { events.push_back(e); }
    void mouseUp(const Event& e) override { events.push_back(e); }
    void scrollWheel(const Event& e) override { events.push_back(e); }
};

// Takes p in window coordinates, where y counts up, and lets qtPoint turn it into the position Qt
// expects. No button is passed, so the recorder sees a plain move and not a drag.
void moveTo(kvui::Window& w, Point p) { sendMouse(w, QEvent::MouseMove, qtPoint(w, p)); }

}  // namespace

// Area one covers 0 to 100 on both axes and area two covers 50 to 150, so the square from 50 to
// 100 belongs to both. The path passes through one alone, the overlap, two alone and neither.
TEST(KitInput, PathOverOverlappingTrackingAreas) {
    kvui::Window w(Rect(0, 0, 300, 300));
    auto* v = new Recorder(Rect(0, 0, 300, 300));
    w.contentView()->addSubview(v);
    uint64_t opts = kvui::TrackingMouseEnteredAndExited | kvui::TrackingMouseMoved | kvui::TrackingActiveInActiveApp;
    v->addTrackingArea(std::make_shared<kvui::TrackingArea>(Rect(0, 0, 100, 100), opts, v, std::string("one")));
    v->addTrackingArea(std::make_shared<kvui::TrackingArea>(Rect(50, 50, 100, 100), opts, v, std::string("two")));
    w.orderFront();

    struct {
        Point to;
        std::vector<std::string> want;
    } path[] = {
        {{10, 10}, {"enter one", "move one"}},
        {{75, 75}, {"enter two", "move one", "move two"}},
        {{25, 25}, {"exit two", "move one"}},
        // Out of one and into two at once: the exit first, then the enter, then the move.
        {{125, 125}, {"exit one", "enter two", "move two"}},
        {{250, 250}, {"exit two"}},
        {{260, 260}, {}},
    };
    // Each step starts where the one before it left the pointer, so the order of the rows matters.
    // For example, (25, 25) gives "exit two" only because (75, 75) was inside both areas, and
    // (260, 260) gives nothing because (250, 250) was already outside them.
    for (const auto& step : path) {
        v->log.clear();
        moveTo(w, step.to);
        EXPECT_EQ(v->log, step.want) << "at " << step.to.x << ", " << step.to.y;
    }
    // Leaving the window leaves every area.
    moveTo(w, {10, 10});
    // Drops the "enter one" and "move one" that the move back to (10, 10) has just logged, so that
    // the comparison below sees the exit alone.
    v->log.clear();
    QEvent leave(QEvent::Leave);
    // sendEvent delivers before it returns, so the log can be read on the next line and the event
    // may live on the stack.
    QApplication::sendEvent(w.hostWidget(), &leave);
    EXPECT_EQ(v->log, (std::vector<std::string>{"exit one"}));
}

// An area added under the pointer starts inside it: no enter, and the pointer's next move out of
// it is an exit, even when it jumps straight out. One added away from the pointer is entered.
TEST(KitInput, AreaAddedUnderThePointerStartsInside) {
    kvui::Window w(Rect(0, 0, 300, 300));
    auto* v = new Recorder(Rect(0, 0, 300, 300));
    w.contentView()->addSubview(v);
    const uint64_t opts = kvui::TrackingMouseEnteredAndExited | kvui::TrackingMouseMoved | kvui::TrackingActiveInActiveApp;
    auto first = std::make_shared<kvui::TrackingArea>(Rect(0, 0, 100, 100), opts, v, std::string("first"));
    v->addTrackingArea(first);
    w.orderFront();
    moveTo(w, {10, 10});
    // Rebuilt while hovered, as a view does on a new layout; the pointer then jumps out.
    auto rebuild = [&](std::shared_ptr<kvui::TrackingArea>& old, const char* name) {
        // old is a reference to the caller's pointer. Removal needs the area that is registered
        // now, and storing the new one back into old lets the next rebuild find it.
        v->removeTrackingArea(old);
        old = std::make_shared<kvui::TrackingArea>(Rect(0, 0, 100, 100), opts, v, std::string(name));
        v->addTrackingArea(old);
    };
    // The pointer rests at (10, 10), inside the rectangle from 0 to 100. The new area gets no
    // enter for that, yet the first step below expects "exit again" from it.
    rebuild(first, "again");
    // Covers 200 to 250 on both axes, so the jump to (260, 260) passes it by and only the later
    // move to (220, 220) enters it.
    v->addTrackingArea(std::make_shared<kvui::TrackingArea>(Rect(200, 200, 50, 50), opts, v, std::string("away")));
    struct Step {
        Point to;
        const char* rebuiltAs;  // the first area rebuilt under the pointer before the move
        std::vector<std::string> want;
    } path[] = {
        {{260, 260}, nullptr, {"exit again"}},
        {{10, 10}, nullptr, {"enter again", "move again"}},
        {{20, 20}, "third", {"move third"}},
        {{220, 220}, nullptr, {"exit third", "enter away", "move away"}},
    };
    for (const Step& step : path) {
        // Only the third step rebuilds. The pointer is then at (10, 10), inside the area, and
        // moves to (20, 20), still inside, so "move third" comes without an enter before it.
        if (step.rebuiltAs) rebuild(first, step.rebuiltAs);
        // Cleared after the rebuild, not before it, so that the comparison covers only what the
        // move itself logs.
        v->log.clear();
        moveTo(w, step.to);
        EXPECT_EQ(v->log, step.want) << "at " << step.to.x << ", " << step.to.y;
    }
    // Added after the pointer left the window: outside.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.hostWidget(), &leave);
    // This rectangle fills the window and so contains the pointer's last position, (220, 220). The
    // "enter late" expected below therefore depends on the leave event having put the pointer
    // outside.
    v->addTrackingArea(std::make_shared<kvui::TrackingArea>(Rect(0, 0, 300, 300), opts, v, std::string("late")));
    v->log.clear();
    moveTo(w, {150, 150});
    EXPECT_EQ(v->log, (std::vector<std::string>{"enter late", "move late"}));
}

// In window coordinates the rectangle of a runs from x 0 to 100 and that of b from 50 to 150. The
// cases lie half a point to either side of the edges at 50 and 150; in the overlap b wins, as it
// was added later.
TEST(KitInput, LastAddedCursorRectangleUnderThePointerWins) {
    kvui::Window w(Rect(0, 0, 300, 200));
    auto* a = new View(Rect(0, 0, 300, 200));
    auto* b = new View(Rect(50, 0, 100, 200));
    w.contentView()->addSubview(a);
    w.contentView()->addSubview(b);
    a->addCursorRect(Rect(0, 0, 100, 200), kvui::Cursor::openHandCursor());
    // The rectangle is in b's own coordinates, starting at 0. The frame of b puts it at x 50 to
    // 150 in the window.
    b->addCursorRect(b->bounds(), kvui::Cursor::closedHandCursor());
    w.orderFront();
    struct {
        double x;
        Qt::CursorShape shape;
    } cases[] = {{10, Qt::OpenHandCursor}, {49.5, Qt::OpenHandCursor}, {50.5, Qt::ClosedHandCursor},
                 {149.5, Qt::ClosedHandCursor}, {150.5, Qt::ArrowCursor}};
    for (const auto& c : cases) {
        moveTo(w, {c.x, 100});
        EXPECT_EQ(w.hostWidget()->cursor().shape(), c.shape) << "at x " << c.x;
    }
    // Rebuilt rectangles take effect at once, without another move.
    moveTo(w, {60, 100});
    EXPECT_EQ(w.hostWidget()->cursor().shape(), Qt::ClosedHandCursor);
    // The pointer stays at x 60, which both rectangles cover. Once b's rectangle is gone, the one
    // of a underneath decides, and the cursor must change without a new event.
    w.invalidateCursorRectsForView(b);  // b adds none of its own
    EXPECT_EQ(w.hostWidget()->cursor().shape(), Qt::OpenHandCursor);
}

TEST(KitInput, DeltaSignsAndModifiers) {
    kvui::Window w(Rect(0, 0, 200, 200));
    auto* v = new Recorder(Rect(0, 0, 200, 200));
    w.contentView()->addSubview(v);
    w.orderFront();
    // Qt counts y down: (100, 100) is window (100, 100); the drag goes right 10 and down 20.
    sendMouse(w, QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton);
    // The first button argument is the one that changed, none for a move, and the second is the
    // set held down. The held left button is what makes this a drag.
    sendMouse(w, QEvent::MouseMove, QPointF(110, 120), Qt::NoButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, QPointF(110, 120), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(v->events.size(), 3u);
    EXPECT_EQ(v->events[0].type, EventType::LeftMouseDown);
    EXPECT_EQ(v->events[0].locationInWindow, (Point{100, 100}));
    EXPECT_EQ(v->events[1].type, EventType::LeftMouseDragged);
    // The window is 200 high, so Qt's y of 120 becomes 200 - 120 = 80.
    EXPECT_EQ(v->events[1].locationInWindow, (Point{110, 80}));
    EXPECT_EQ(v->events[1].deltaX, 10);
    // The delta keeps Qt's direction, positive downwards, while the location counts up: y falls
    // from 100 to 80 and deltaY is still +20. Code that adds the delta to a window position must
    // turn its sign.
    EXPECT_EQ(v->events[1].deltaY, 20);
    EXPECT_EQ(v->events[2].type, EventType::LeftMouseUp);

    struct {
        QPoint angle, pixel;
        double dx, dy;
        bool precise;
    } wheels[] = {
        {{0, 120}, {}, 0, 1, false},    // a notch up
        {{0, -240}, {}, 0, -2, false},  // two notches down
        {{120, 0}, {}, 1, 0, false},    // a notch to the left
        {{0, 0}, {-3, 7}, -3, 7, true}, // trackpad: precise points
    };
    // Qt reports 120 angle units for one notch of a common wheel, so -240 becomes -2. When a pixel
    // delta is given, as in the last row, it passes through unscaled and the event is marked
    // precise.
    for (const auto& k : wheels) {
        v->events.clear();
        kvuitest::sendWheel(w, QPointF(50, 50), k.angle, k.pixel);
        ASSERT_EQ(v->events.size(), 1u);
        const Event& e = v->events[0];
        EXPECT_EQ(e.type, EventType::ScrollWheel);
        EXPECT_EQ(e.scrollingDeltaX, k.dx);
        EXPECT_EQ(e.scrollingDeltaY, k.dy);
        EXPECT_EQ(e.hasPreciseScrollingDeltas, k.precise);
    }

    struct {
        Qt::KeyboardModifiers qt;
        uint64_t kit;
    } mods[] = {
        {Qt::ControlModifier, kvui::CommandKeyMask},
        {Qt::MetaModifier, kvui::ControlKeyMask},
        {Qt::AltModifier, kvui::AlternateKeyMask},
        {Qt::ShiftModifier | Qt::AltModifier, kvui::ShiftKeyMask | kvui::AlternateKeyMask},
    };
    // Qt's Control arrives as Command and Qt's Meta as Control. The comparison is for equality, so
    // an extra flag fails just as a missing one does. Each round ends with a release, so the next
    // press starts with no button held.
    for (const auto& m : mods) {
        v->events.clear();
        sendMouse(w, QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton, m.qt);
        sendMouse(w, QEvent::MouseButtonRelease, QPointF(20, 20), Qt::LeftButton, Qt::NoButton, m.qt);
        ASSERT_FALSE(v->events.empty());
        EXPECT_EQ(v->events[0].modifierFlags, m.kit);
    }
}

namespace {

// Counts the live scroll notices of one scroll view while it exists. Both handlers capture this,
// so the object must stay where it was built; a copy would share the tokens and remove the
// observers when it is destroyed.
struct LiveScrollCount {
    int starts = 0, ends = 0;
    kvp::NotificationCenter::Token a, b;
    explicit LiveScrollCount(const kvui::ScrollView* sv) {
        auto& nc = kvp::NotificationCenter::defaultCenter();
        a = nc.addObserver(kvui::ScrollView::kWillStartLiveScrollNotification, sv, nullptr, [this](auto&) { ++starts; });
        b = nc.addObserver(kvui::ScrollView::kDidEndLiveScrollNotification, sv, nullptr, [this](auto&) { ++ends; });
    }
    // Without the removal the default centre, which outlives the test, would go on calling
    // handlers that point to a dead object.
    ~LiveScrollCount() {
        kvp::NotificationCenter::defaultCenter().removeObserver(a);
        kvp::NotificationCenter::defaultCenter().removeObserver(b);
    }
};

}  // namespace

// The clip is 217 - 17 = 200 wide and 117 - 17 = 100 high. Over a document of 600 x 300 it can
// travel 400 points across, and the horizontal bar's values below are fractions of that.
TEST(KitScrolling, PageClickKnobDragAndRelease) {
    kvui::Window w(Rect(0, 0, 217, 117));
    auto* sv = new kvui::ScrollView(Rect(0, 0, 217, 117));
    w.contentView()->addSubview(sv);
    sv->setHasHorizontalScroller(true);
    sv->setHasVerticalScroller(true);
    sv->setDocumentView(new View(Rect(0, 0, 600, 300)));
    // Each scroller takes 17 points.
    EXPECT_EQ(sv->contentView()->frame(), Rect(0, 17, 200, 100));
    EXPECT_EQ(sv->horizontalScroller()->frame(), Rect(0, 0, 200, 17));
    EXPECT_EQ(sv->verticalScroller()->frame(), Rect(200, 17, 17, 100));
    // An unflipped document starts at its origin: the bottom, which is the vertical bar's end.
    EXPECT_EQ(sv->horizontalScroller()->floatValue(), 0);
    EXPECT_EQ(sv->verticalScroller()->floatValue(), 1);
    w.orderFront();

    kvui::Scroller* h = sv->horizontalScroller();
    std::vector<std::pair<int, double>> calls;
    // Writes down the part and value seen during the call, then hands only knob drags on to the
    // scroll view. A page click is thus recorded but leaves the clip where it was.
    h->setAction([&](kvui::Scroller* s) {
        calls.emplace_back(s->hitPart(), s->floatValue());
        if (s->hitPart() == kvui::Knob) sv->scrollerDefaultAction(s);
    });
    // Declared after the window, so it is destroyed first and its observers are gone before the
    // window and its scroll view are.
    LiveScrollCount live(sv);
    Rect knob = h->convertRectToView(h->knobRect(), nullptr);
    ASSERT_FALSE(knob.isEmpty());
    // Lies 20 points beyond the knob's right end and about halfway up the 17 point bar, so the
    // press hits the track and not the knob.
    QPointF track = qtPoint(w, {knob.maxX() + 20, 8});

    // Page forward: the action sees part 3; as it scrolls nothing, the bar stays with the clip.
    sendMouse(w, QEvent::MouseButtonPress, track, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(live.starts, 1);
    EXPECT_EQ(live.ends, 0);
    sendMouse(w, QEvent::MouseButtonRelease, track, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(live.ends, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, kvui::IncrementPage);
    EXPECT_EQ(h->floatValue(), 0);

    // Knob drag by half the free track: value 0.5 and the clip follows.
    calls.clear();
    // The knob can travel the bar's length less its own width. Taking the width from knobRect
    // keeps the drag at exactly half the range whatever size the knob has. The rectangle read
    // earlier still holds, since the page click moved nothing.
    double free = h->bounds().size.width - knob.size.width;
    QPointF grab = qtPoint(w, {knob.midX(), 8});
    sendMouse(w, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseMove, grab + QPointF(free / 2, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, grab + QPointF(free / 2, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(live.starts, 2);
    EXPECT_EQ(live.ends, 2);
    // Press, move and release together make one action call, and it already carries the dragged
    // value.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, kvui::Knob);
    EXPECT_NEAR(calls[0].second, 0.5, 1e-9);
    EXPECT_NEAR(sv->contentView()->bounds().origin.x, 200, 1e-9);  // half of 600 - 200
    EXPECT_NEAR(h->floatValue(), 0.5, 1e-9);

    // Page back, left of the knob, with the scroll view's own handling.
    h->setAction(nullptr);
    // The drag has moved the knob, so its rectangle must be read again before a point to its left
    // can be picked.
    Rect k2 = h->convertRectToView(h->knobRect(), nullptr);
    QPointF left = qtPoint(w, {k2.minX() - 5, 8});
    sendMouse(w, QEvent::MouseButtonPress, left, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, left, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(h->hitPart(), kvui::DecrementPage);
    // The clip stood at 200, so a page of 180 back leaves 20, and 20 / 400 gives the bar's value
    // of 0.05. The page is 20 points shorter than the clip's width of 200.
    EXPECT_NEAR(sv->contentView()->bounds().origin.x, 20, 1e-9);  // one page of 180 back
    EXPECT_NEAR(h->floatValue(), 0.05, 1e-9);
    EXPECT_EQ(live.starts, 3);
    EXPECT_EQ(live.ends, 3);
}

// With autohiding, a scroller shows only while the document does not fit; the clip view takes
// its room meanwhile, and one scroller shown can make the other needed.
TEST(KitScrolling, AutohidingScrollersComeAndGoWithTheDocumentsSize) {
    kvui::Window w(Rect(0, 0, 217, 117));
    auto* sv = new kvui::ScrollView(Rect(0, 0, 217, 117));
    w.contentView()->addSubview(sv);
    sv->setHasHorizontalScroller(true);
    sv->setHasVerticalScroller(true);
    sv->setAutohidesScrollers(true);
    auto* doc = new View(Rect(0, 0, 100, 50));
    sv->setDocumentView(doc);
    struct Step {
        const char* what;
        kvui::Size doc;
        bool h, v;
        Rect clip;
    } steps[] = {
        {"fits", {100, 50}, false, false, Rect(0, 0, 217, 117)},
        {"too high", {100, 300}, false, true, Rect(0, 0, 200, 117)},
        {"as wide as the frame and too high: both", {210, 300}, true, true, Rect(0, 17, 200, 100)},
        {"shrinks into the frame again", {217, 117}, false, false, Rect(0, 0, 217, 117)},
        {"too wide", {600, 50}, true, false, Rect(0, 17, 217, 100)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Resizing the document is the only trigger; nothing is called on the scroll view. At 210
        // x 300 the height needs the vertical bar, which cuts the width to 200, and 210 no longer
        // fits. At 217 x 117 an exact fit hides both bars, although the clip was only 200 x 100
        // just before.
        doc->setFrameSize(s.doc);
        EXPECT_EQ(sv->horizontalScroller()->isHidden(), !s.h);
        EXPECT_EQ(sv->verticalScroller()->isHidden(), !s.v);
        EXPECT_EQ(sv->contentView()->frame(), s.clip);
    }
    // Without autohiding the scrollers it has always show.
    sv->setAutohidesScrollers(false);
    // The document is still 600 x 50 from the last step. Its height fits, yet the vertical
    // scroller must show too.
    EXPECT_FALSE(sv->horizontalScroller()->isHidden());
    EXPECT_FALSE(sv->verticalScroller()->isHidden());
    EXPECT_EQ(sv->contentView()->frame(), Rect(0, 17, 200, 100));

    // A table as the document: its rows decide.
    struct Rows : kvui::TableViewDataSource {
        int n = 2;
        int numberOfRowsInTableView(kvui::TableView*) override { return n; }
    } rows;
    auto* table = new kvui::TableView(Rect(0, 0, 200, 10));
    table->addTableColumn(new kvui::TableColumn("c", 200));
    table->setRowHeight(20);
    // With no horizontal scroller the clip keeps its full height of 117, and only the vertical one
    // can change its width.
    sv->setHasHorizontalScroller(false);
    sv->setAutohidesScrollers(true);
    sv->setDocumentView(table);
    table->setDataSource(&rows);
    table->reloadData();
    EXPECT_TRUE(sv->verticalScroller()->isHidden());
    // The table was made 200 wide and is widened to fill the clip: 217 without the vertical bar,
    // and 200 below once ten rows of 20 no longer fit into 117.
    EXPECT_EQ(table->frame().size.width, 217);
    rows.n = 10;
    // The row count is asked for again here; changing n alone tells the table nothing.
    table->reloadData();
    EXPECT_FALSE(sv->verticalScroller()->isHidden());
    EXPECT_EQ(table->frame().size.width, 200);
    rows.n = 1;
    table->reloadData();
    EXPECT_TRUE(sv->verticalScroller()->isHidden());
    // rows is a local declared after the window, so it is destroyed first. Taking the table out
    // here keeps the window from holding a view whose data source is gone.
    sv->setDocumentView(nullptr);
}

TEST(KitScrolling, WheelOverTheDocumentScrollsTheClip) {
    kvui::Window w(Rect(0, 0, 217, 117));
    auto* sv = new kvui::ScrollView(Rect(0, 0, 217, 117));
    w.contentView()->addSubview(sv);
    sv->setHasHorizontalScroller(true);
    sv->setHasVerticalScroller(true);
    sv->setDocumentView(new View(Rect(0, 0, 600, 300)));
    w.orderFront();
    // A notch up shows what is above; a precise left scroll shows what is to the left.
    kvuitest::sendWheel(w, QPointF(50, 50), QPoint(0, 120));
    // One notch moves the clip by ten points. The origin's y grows because the document counts y
    // up.
    EXPECT_EQ(sv->contentView()->bounds().origin, (Point{0, 10}));
    // Moves away from the left edge first, so that there is room to scroll left. The 30 precise
    // points then count one to one: 100 - 30 = 70.
    sv->contentView()->scrollToPoint({100, 10});
    kvuitest::sendWheel(w, QPointF(50, 50), QPoint(), QPoint(30, 0));
    EXPECT_EQ(sv->contentView()->bounds().origin, (Point{70, 10}));
    EXPECT_NEAR(sv->horizontalScroller()->floatValue(), 70.0 / 400, 1e-9);
}

namespace {

class KeyTaker : public Recorder {
public:
    using Recorder::Recorder;
    // Lets makeFirstResponder succeed in the test below, so that key presses sent to the host
    // reach this view.
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const Event& e) override { events.push_back(e); }
};

// Counts the touching fingers as a pinch view does.
class Pinch : public View {
public:
    using View::View;
    std::vector<std::string> log;
    void touchesBeganWithEvent(const Event& e) override {
        // Counts the fingers still down at the time of the event, not the ones that caused it.
        // When one of two fingers lifts, the ended event therefore reports 1.
        log.push_back("began " + std::to_string(e.touchesMatchingPhase(kvui::TouchPhaseTouching).size()));
    }
    void touchesEndedWithEvent(const Event& e) override {
        log.push_back("ended " + std::to_string(e.touchesMatchingPhase(kvui::TouchPhaseTouching).size()));
    }
};

}  // namespace

TEST(KitInput, KeyNumbersOfTheUsKeyboardAndTrackpadTouches) {
    kvui::Window w(Rect(0, 0, 200, 200));
    auto* v = new KeyTaker(Rect(0, 0, 200, 200));
    w.contentView()->addSubview(v);
    ASSERT_TRUE(w.makeFirstResponder(v));
    struct {
        int key;
        Qt::KeyboardModifiers mods;
        uint16_t code;
        uint64_t flags;
    } keys[] = {
        {Qt::Key_F1, Qt::ShiftModifier | Qt::AltModifier, 122, kvui::ShiftKeyMask | kvui::AlternateKeyMask},
        {Qt::Key_S, Qt::MetaModifier, 1, kvui::ControlKeyMask},
        {Qt::Key_8, Qt::NoModifier, 28, 0},
        {Qt::Key_8, Qt::KeypadModifier, 91, kvui::NumericPadKeyMask},
        {Qt::Key_Equal, Qt::NoModifier, 24, 0},
        {Qt::Key_Return, Qt::NoModifier, 36, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, 76, kvui::NumericPadKeyMask},
        {Qt::Key_Backspace, Qt::NoModifier, 51, 0},
        {Qt::Key_Delete, Qt::NoModifier, 117, 0},
        {Qt::Key_VolumeUp, Qt::NoModifier, 0xffff, 0},
    };
    // The same Qt key can give two codes: Key_8 is 28 alone and 91 with the keypad modifier, which
    // also sets the numeric pad flag. Return and Enter, and Backspace and Delete, are told apart
    // as well.
    for (const auto& k : keys) {
        v->events.clear();
        QKeyEvent e(QEvent::KeyPress, k.key, k.mods);
        QApplication::sendEvent(w.hostWidget(), &e);
        ASSERT_EQ(v->events.size(), 1u) << k.key;
        EXPECT_EQ(v->events[0].keyCode, k.code) << k.key;
        EXPECT_EQ(v->events[0].modifierFlags, k.flags) << k.key;
    }

    // Two fingers down, then one lifted: the pinch view hears both, through a child that does
    // not take touches.
    auto* pinch = new Pinch(Rect(0, 0, 200, 200));
    pinch->setAcceptsTouchEvents(true);
    w.contentView()->addSubview(pinch);
    // The child covers 0 to 100 on both axes and never opts in to touches, so the events have to
    // get past it to its parent.
    pinch->addSubview(new View(Rect(0, 0, 100, 100)));
    // Puts the pointer over the child. The finger positions lie elsewhere: Qt's y of 10 is window
    // y 190, above the child.
    moveTo(w, {50, 50});
    // Describes a trackpad that reports up to five points and has no buttons. The events keep a
    // pointer to the device, so it is declared before them and outlives them.
    QPointingDevice pad(QStringLiteral("pad"), 77, QInputDevice::DeviceType::TouchPad,
                        QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 5, 0);
    QTouchEvent down(QEvent::TouchBegin, &pad, Qt::NoModifier,
                     {QEventPoint(1, QEventPoint::Pressed, {10, 10}, {10, 10}),
                      QEventPoint(2, QEventPoint::Pressed, {20, 10}, {20, 10})});
    QApplication::sendEvent(w.hostWidget(), &down);
    // One finger remains, so Qt's type is an update and not an end; TouchEnd is for the last
    // finger lifting. Only the Released state of point 2 says that a touch ended, while the
    // stationary point 1 is listed too and gives the count of 1.
    QTouchEvent up(QEvent::TouchUpdate, &pad, Qt::NoModifier,
                   {QEventPoint(1, QEventPoint::Stationary, {10, 10}, {10, 10}),
                    QEventPoint(2, QEventPoint::Released, {20, 10}, {20, 10})});
    QApplication::sendEvent(w.hostWidget(), &up);
    EXPECT_EQ(pinch->log, (std::vector<std::string>{"began 2", "ended 1"}));
}
