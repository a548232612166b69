// The colour-temperature list on its own, in a window, driven by Qt key and pointer input on the
// stepped kit clock: the arrow keys and Return, resting on a row, clicks, the key-navigation
// mode, the check mark, and the one-shot hover timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "kvpanels/WBColorTempListView.h"
#include "kvui/animation.h"
#include "kvui/controls.h"
#include "kvui_test.h"
#include "panels_fixture.h"

using kvui::Point;
using kvui::Rect;
using namespace panelstest;

namespace {

const std::vector<std::pair<std::string, int64_t>> kTemps = {
    {"2500K", 2500}, {"3200K", 3200}, {"4000K", 4000}, {"5500K", 5500}, {"6000K", 6000}, {"7500K", 7500}};

struct Recorder : WBColorTempListViewDelegate {
    std::vector<std::string> heard;
    bool hover = true;
    std::function<void()> onPreview;
    void SetWBColorTempValue(const WBColorTempValueInfo& e, bool isHover) override {
        heard.push_back(std::string(isHover ? "preview " : "choose ") + std::to_string(e.value()));
        if (isHover && onPreview) onPreview();
    }
    bool canHoverWBColorTempValue() override { return hover; }
    std::string text() const {
        std::string s;
        for (const auto& h : heard) s += (s.empty() ? "" : ",") + h;
        return s;
    }
};

class ColorTempList : public ::testing::Test {
protected:
    void SetUp() override {
        WBColorTempValues entries;
        for (const auto& [t, v] : kTemps) entries.push_back(std::make_shared<WBColorTempValueInfo>(t, v));
        // Tall enough for every row: no scrolling moves them between the cases' points.
        window = std::make_unique<kvui::Window>(Rect(200, 200, 100, 200));
        list = new WBColorTempListView(Rect(0, 0, 100, 200), entries);
        list->SetCurrentValue(5500);
        list->setDelegate(&rec);
        window->setContentView(list);
        window->orderFront();
        list->setWBColorTempFocus();
        turn();
    }
    void TearDown() override {
        list = nullptr;
        window.reset();
        TimerClass::cancelTimer();
    }
    void turn() { QApplication::processEvents(); }
    CustomTableView& table() { return *list->tableView(); }
    void key(Qt::Key k) {
        for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(t, k, Qt::NoModifier);
            QApplication::sendEvent(window->hostWidget(), &e);
        }
        turn();
    }
    // The middle of the row, in the window's host widget.
    QPointF at(int row) {
        const Rect r = table().rectOfRow(row);
        const Point p = table().convertPointToView({r.midX(), r.midY()}, nullptr);
        return kvuitest::qtPoint(*window, p);
    }
    void moveTo(int row, double dx = 0) {
        QPointF p = at(row);
        p.rx() += dx;
        kvuitest::sendMouse(*window, QEvent::MouseMove, p);
        turn();
    }
    void moveOut() {
        kvuitest::sendMouse(*window, QEvent::MouseMove, QPointF(50, 199.5 + 40));
        turn();
    }
    void click(int row) {
        kvuitest::sendMouse(*window, QEvent::MouseButtonPress, at(row), Qt::LeftButton, Qt::LeftButton);
        kvuitest::sendMouse(*window, QEvent::MouseButtonRelease, at(row), Qt::LeftButton, Qt::NoButton);
        turn();
    }
    void wait(double seconds) { stepped.clock->advance(seconds); }

    SteppedKitClock stepped;
    Recorder rec;
    std::unique_ptr<kvui::Window> window;
    WBColorTempListView* list = nullptr;  // the window's content
};

}  // namespace

TEST_F(ColorTempList, ArrowKeysAndReturnMoveAndChooseWithinTheRows) {
    const int last = int(kTemps.size()) - 1;
    struct Row {
        const char* what;
        int from;  // -1: nothing selected
        Qt::Key key;
        int to;
        bool keyMode;
    } rows[] = {
        {"down from none selects the first row", -1, Qt::Key_Down, 0, true},
        {"down moves one row", 2, Qt::Key_Down, 3, true},
        {"down at the last row does nothing", last, Qt::Key_Down, last, false},
        {"up moves one row", 3, Qt::Key_Up, 2, true},
        {"up at the first row does nothing", 0, Qt::Key_Up, 0, false},
        {"up with none selected does nothing", -1, Qt::Key_Up, -1, false},
        {"return with none selected does nothing", -1, Qt::Key_Return, -1, false},
        {"another key is the table's own", 1, Qt::Key_Left, 1, false},
    };
    rec.hover = false;  // the selection alone
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.from < 0)
            table().deselectAll();
        else
            table().selectRowIndexesByExtendingSelection({r.from}, false);
        list->keyUpEventArrow();  // out of key navigation
        rec.heard.clear();
        key(r.key);
        EXPECT_EQ(table().selectedRow(), r.to);
        EXPECT_EQ(list->isKeyDown(), r.keyMode);
        EXPECT_EQ(rec.text(), "");
    }
    table().selectRowIndexesByExtendingSelection({4}, false);
    key(Qt::Key_Return);
    EXPECT_EQ(rec.text(), "choose 6000");
}

TEST_F(ColorTempList, RestingOnARowPreviewsItOnceAfterHalfASecond) {
    // Resting: one preview, after 0.5 s and not before.
    moveTo(1);
    EXPECT_EQ(table().selectedRow(), 1);
    wait(0.49);
    EXPECT_EQ(rec.text(), "");
    wait(0.02);
    EXPECT_EQ(rec.text(), "preview 3200");
    // A main thread busy long after the timer fired still sends that one preview only.
    wait(1.5);
    EXPECT_EQ(rec.text(), "preview 3200");
    // Resting again on the row previewed sends nothing more ...
    moveTo(1, 10);
    wait(1);
    EXPECT_EQ(rec.text(), "preview 3200");
    // ... until another row was hovered: the wait restarts for the new row.
    rec.heard.clear();
    moveTo(2);
    wait(0.3);
    moveTo(3);
    wait(0.3);
    EXPECT_EQ(rec.text(), "") << "the wait restarted for row 3";
    wait(0.21);
    EXPECT_EQ(rec.text(), "preview 5500");
    // Re-entering the row waiting keeps its time.
    rec.heard.clear();
    moveTo(4);
    wait(0.3);
    moveOut();  // leaving deselects and keeps the pending preview
    EXPECT_EQ(table().selectedRow(), -1);
    moveTo(4);
    wait(0.21);
    EXPECT_EQ(rec.text(), "preview 6000");
    // After cancelTimer the same row previews again.
    list->cancelTimer();
    rec.heard.clear();
    moveOut();
    moveTo(4);
    wait(0.5);
    EXPECT_EQ(rec.text(), "preview 6000");
}

TEST_F(ColorTempList, ClicksCommitAndCancelledPreviewsNeverCome) {
    // A click within the wait commits the row, and no preview follows.
    moveTo(2);
    wait(0.2);
    click(2);
    wait(1);
    EXPECT_EQ(rec.text(), "choose 4000");
    // Cancelled before the time: no preview.
    rec.heard.clear();
    moveTo(5);
    wait(0.4);
    list->cancelTimer();
    EXPECT_EQ(list->hoverIndex(), -1);
    wait(1);
    EXPECT_EQ(rec.text(), "");
    // Cancelled by a task that falls due at the very instant, queued ahead of the timer's:
    // the timer's turn then finds nothing to send.
    moveOut();
    kvui::Clock::main().schedule(0.5, [this] { list->cancelTimer(); });
    moveTo(0);
    wait(1);
    EXPECT_EQ(rec.text(), "");
    EXPECT_EQ(list->hoverIndex(), -1);
    // A preview whose delegate cancels inside it: harmless, and nothing comes after.
    rec.heard.clear();
    rec.onPreview = [this] { list->cancelTimer(); };
    moveTo(3);
    wait(2);
    EXPECT_EQ(rec.text(), "preview 5500");
    EXPECT_FALSE(TimerClass::isPending());
    // With previews refused, hovering only selects, and a click still commits.
    rec.heard.clear();
    rec.hover = false;
    moveTo(4);
    EXPECT_EQ(table().selectedRow(), 4);
    wait(1);
    EXPECT_EQ(rec.text(), "");
    click(4);
    EXPECT_EQ(rec.text(), "choose 6000");
}

TEST_F(ColorTempList, AfterArrowKeysTheFirstPointerMovementTakesTheSelection) {
    rec.hover = false;
    moveTo(1);
    ASSERT_EQ(table().selectedRow(), 1);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    // The pointer stands still over row 1: the keys' row keeps the selection.
    EXPECT_EQ(table().selectedRow(), 3);
    EXPECT_TRUE(list->isKeyDown());
    EXPECT_EQ(list->mousePositionIndex(), 1);
    // Its first movement, still within row 1, selects the row it last entered.
    moveTo(1, 5);
    EXPECT_EQ(table().selectedRow(), 1);
    EXPECT_FALSE(list->isKeyDown());
    EXPECT_EQ(list->mousePositionIndex(), -1);
    // Out of key navigation, entering a row selects it at once.
    moveTo(4);
    EXPECT_EQ(table().selectedRow(), 4);
    // In key navigation, the movement that enters a row also ends the mode and takes it.
    key(Qt::Key_Up);
    EXPECT_EQ(table().selectedRow(), 3);
    moveTo(0);
    EXPECT_EQ(table().selectedRow(), 0);
    EXPECT_FALSE(list->isKeyDown());
}

TEST_F(ColorTempList, TheCheckMarkIsOnTheRowsOfTheCurrentValue) {
    struct Row {
        int64_t current;
        std::vector<int> marked;
    } rows[] = {{5500, {3}}, {2500, {0}}, {-1, {}}, {4100, {}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.current);
        list->SetCurrentValue(r.current);
        table().reloadData();
        for (int row = 0; row < int(kTemps.size()); ++row) {
            auto* cell = dynamic_cast<kvui::TableCellView*>(table().viewAtColumnRowMakeIfNecessary(0, row, true));
            ASSERT_NE(cell, nullptr);
            ASSERT_NE(cell->imageView(), nullptr);
            const bool on = std::find(r.marked.begin(), r.marked.end(), row) != r.marked.end();
            EXPECT_EQ(!cell->imageView()->isHidden(), on) << row;
            EXPECT_EQ(!cell->imageView()->image().isNull(), on) << row;
            auto* text = dynamic_cast<kvui::TableCellView*>(table().viewAtColumnRowMakeIfNecessary(1, row, true));
            ASSERT_NE(text, nullptr);
            ASSERT_NE(text->textField(), nullptr);
            EXPECT_EQ(text->textField()->stringValue(), kTemps[size_t(row)].first);
        }
    }
    // Two rows of one value both carry it.
    list->setWBColorTempItem("5500K again", 5500);
    list->SetCurrentValue(5500);
    table().reloadData();
    for (int row : {3, 6}) {
        auto* cell = dynamic_cast<kvui::TableCellView*>(table().viewAtColumnRowMakeIfNecessary(0, row, true));
        ASSERT_NE(cell, nullptr);
        EXPECT_FALSE(cell->imageView()->isHidden()) << row;
    }
}

// A list freed with its preview pending: no timer stays and its delegate hears nothing.
TEST_F(ColorTempList, AListFreedWithAPendingPreviewCallsNobody) {
    moveTo(2);
    ASSERT_TRUE(TimerClass::isPending());
    list = nullptr;
    window.reset();
    EXPECT_FALSE(TimerClass::isPending());
    wait(2);
    EXPECT_EQ(rec.text(), "");
}
