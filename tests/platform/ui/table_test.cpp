// Outlines and tables of kit views: rows of given heights, only the rows in sight made, cells
// reused by identifier, expansion with its notices, row views looked up without making them,
// reloads, selection and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kvui/controls.h"
#include "kvui/scroll.h"
#include "kvui/table.h"
#include "kvui_test.h"

using kvui::OutlineView;
using kvui::Rect;
using kvui::View;
using kvuitest::waitUntil;
using Item = OutlineView::Item;

namespace {

// Items as the detail-settings list numbers them: a kind in the top bits, an id below.
constexpr Item kHeader = 0x10000000, kPane = 0x40000000, kSeparator = 0x80000000;
Item kindOf(Item i) { return i & 0xF0000000; }
int idOf(Item i) { return int(i & 0xFFFF); }

// Remembers what was added to it (the outline's disclosure button among them).
class RowView : public kvui::TableRowView {
public:
    using TableRowView::TableRowView;
    std::vector<View*> added;
    void didAddSubview(View* v) override { added.push_back(v); }
};

// A cell that keeps itself in its superview when asked to leave (as some panes do).
class StubbornCell : public kvui::TableCellView {
public:
    using TableCellView::TableCellView;
    int asked = 0;
    void removeFromSuperview() override { ++asked; }
};

// N sections, each a header row (30) and a separator row (0.1); an open section adds its
// pane row between them, of 50, 70, 90 or 110 points by id.
class Sections : public kvui::OutlineViewDataSource, public kvui::OutlineViewDelegate {
public:
    int sections = 80;
    std::map<std::string, int> made;  // cells made by the factories, by identifier
    std::vector<std::string> notices;
    std::set<Item> refuse;
    bool noSelection = false;
    std::vector<RowView*> rowViews;

    void install(OutlineView& o) {
        o.setOutlineDataSource(this);
        o.setOutlineDelegate(this);
        o.addTableColumn(new kvui::TableColumn("main", 200));
        o.setIndentationPerLevel(0);
        for (const char* id : {"Header", "Pane", "Separator"})
            o.registerViewFactoryForIdentifier(id, [this, id] {
                ++made[id];
                return std::string(id) == "Pane" ? new StubbornCell(Rect(0, 0, 10, 10)) : new kvui::TableCellView(Rect(0, 0, 10, 10));
            });
    }
    static double paneHeight(int id) { return 50 + 20 * (id % 4); }

    int outlineViewNumberOfChildrenOfItem(OutlineView*, Item item) override {
        if (item == OutlineView::kRootItem) return 2 * sections;
        return kindOf(item) == kHeader ? 1 : 0;
    }
    Item outlineViewChildOfItem(OutlineView*, int index, Item item) override {
        if (item == OutlineView::kRootItem) return (index % 2 ? kSeparator : kHeader) + Item(index / 2);
        return kPane + Item(idOf(item));
    }
    bool outlineViewIsItemExpandable(OutlineView*, Item item) override { return kindOf(item) == kHeader; }
    View* outlineViewViewForTableColumnItem(OutlineView* o, kvui::TableColumn*, Item item) override {
        const char* id = kindOf(item) == kHeader ? "Header" : kindOf(item) == kPane ? "Pane" : "Separator";
        auto* cell = static_cast<kvui::TableCellView*>(o->makeViewWithIdentifierOwner(id, this));
        cell->setObjectValue(std::to_string(item));
        return cell;
    }
    kvui::TableRowView* outlineViewRowViewForItem(OutlineView*, Item) override {
        auto* r = new RowView(Rect(0, 0, 10, 10));
        rowViews.push_back(r);
        return r;
    }
    double outlineViewHeightOfRowByItem(OutlineView*, Item item) override {
        switch (kindOf(item)) {
        case kHeader: return 30;
        case kPane: return paneHeight(idOf(item));
        default: return double(0.1f);
        }
    }
    bool outlineViewShouldExpandItem(OutlineView*, Item item) override { return !refuse.count(item); }
    void outlineViewItemWillExpand(OutlineView*, Item item) override { notices.push_back("will expand " + std::to_string(idOf(item))); }
    void outlineViewItemDidExpand(OutlineView*, Item item) override { notices.push_back("did expand " + std::to_string(idOf(item))); }
    void outlineViewItemWillCollapse(OutlineView*, Item item) override { notices.push_back("will collapse " + std::to_string(idOf(item))); }
    void outlineViewItemDidCollapse(OutlineView*, Item item) override { notices.push_back("did collapse " + std::to_string(idOf(item))); }
    std::vector<int> outlineViewSelectionIndexesForProposedSelection(OutlineView*, const std::vector<int>& p) override {
        return noSelection ? std::vector<int>{} : p;
    }
};

// A window of 240 x 400 holding the outline in a scroll view.
struct OutlineWindow {
    kvui::Window window{Rect(0, 0, 240, 400)};
    kvui::ScrollView* scroll = new kvui::ScrollView(Rect(0, 0, 240, 400));
    OutlineView* outline = new OutlineView(Rect(0, 0, 223, 400));
    Sections data;
    OutlineWindow() {
        scroll->setHasVerticalScroller(true);
        data.install(*outline);
        scroll->setDocumentView(outline);
        window.contentView()->addSubview(scroll);
        outline->reloadData();
    }
    int realized() const {
        int n = 0;
        for (int r = 0; r < outline->numberOfRows(); ++r) n += outline->rowViewAtRowMakeIfNecessary(r, false) != nullptr;
        return n;
    }
    void scrollTo(double y) { scroll->contentView()->scrollToPoint({0, y}); }
};

}  // namespace

TEST(KitOutline, TwoHundredRowsOfMixedHeights) {
    OutlineWindow w;
    ASSERT_EQ(w.outline->numberOfRows(), 160);
    // Every second section opens: 40 pane rows join.
    for (int id = 0; id < 80; id += 2) w.outline->expandItem(kHeader + Item(id));
    ASSERT_EQ(w.outline->numberOfRows(), 200);

    double y = 0;
    std::vector<double> tops;
    for (int id = 0; id < 80; ++id) {
        tops.push_back(y);
        y += 30 + (id % 2 == 0 ? Sections::paneHeight(id) : 0) + double(0.1f);
    }
    struct {
        int section;
        int offset;  // 0 header, 1 pane or separator, 2 separator of an open section
        Item item;
        int level;
        double height;
    } rows[] = {
        {0, 0, kHeader + 0, 0, 30},       {0, 1, kPane + 0, 1, 50},        {0, 2, kSeparator + 0, 0, double(0.1f)},
        {1, 0, kHeader + 1, 0, 30},       {1, 1, kSeparator + 1, 0, double(0.1f)},
        {2, 1, kPane + 2, 1, 90},         {41, 0, kHeader + 41, 0, 30},    {78, 1, kPane + 78, 1, 90},
        {79, 1, kSeparator + 79, 0, double(0.1f)},
    };
    for (const auto& r : rows) {
        int row = w.outline->rowForItem(r.item);
        ASSERT_GE(row, 0) << r.item;
        EXPECT_EQ(w.outline->itemAtRow(row), r.item);
        EXPECT_EQ(w.outline->levelForRow(row), r.level) << r.item;
        Rect rect = w.outline->rectOfRow(row);
        EXPECT_DOUBLE_EQ(rect.size.height, r.height) << r.item;
        double top = tops[size_t(r.section)] + (r.offset >= 1 ? 30 : 0) + (r.offset == 2 ? Sections::paneHeight(r.section) : 0);
        EXPECT_NEAR(rect.minY(), top, 1e-9) << r.item;
        EXPECT_EQ(w.outline->rowAtPoint({10, rect.minY() + rect.size.height / 2}), row) << r.item;
    }
    EXPECT_EQ(w.outline->parentForItem(kPane + 2), kHeader + 2);
    EXPECT_EQ(w.outline->parentForItem(kHeader + 2), OutlineView::kRootItem);
    EXPECT_EQ(w.outline->itemAtRow(200), OutlineView::kRootItem);
    // The document is as high as its rows; a separator row is 0.1 high, never 0.
    EXPECT_NEAR(w.outline->frame().size.height, y, 1e-6);
    EXPECT_GT(w.outline->rectOfRow(2).size.height, 0.09);
}

TEST(KitOutline, OnlyTheRowsInSightHaveViewsAndLookupsMakeNone) {
    OutlineWindow w;
    for (int id = 0; id < 80; id += 2) w.outline->expandItem(kHeader + Item(id));
    int inSight = w.realized();
    EXPECT_GT(inSight, 5);
    EXPECT_LT(inSight, 30);
    EXPECT_NE(w.outline->rowViewAtRowMakeIfNecessary(0, false), nullptr);
    int far = w.outline->numberOfRows() - 1;
    auto made = w.data.made;
    // Looking up a row out of sight makes nothing.
    EXPECT_EQ(w.outline->rowViewAtRowMakeIfNecessary(far, false), nullptr);
    EXPECT_EQ(w.outline->viewAtColumnRowMakeIfNecessary(0, far, false), nullptr);
    EXPECT_EQ(w.data.made, made);
    EXPECT_EQ(w.realized(), inSight);

    // Scrolled to the end: the last row has views, the first none; the scroller follows.
    w.scrollTo(w.outline->frame().size.height);
    EXPECT_NE(w.outline->rowViewAtRowMakeIfNecessary(far, false), nullptr);
    EXPECT_EQ(w.outline->rowViewAtRowMakeIfNecessary(0, false), nullptr);
    EXPECT_NEAR(w.scroll->verticalScroller()->floatValue(), 1, 1e-9);
    auto* cell = static_cast<kvui::TableCellView*>(w.outline->viewAtColumnRowMakeIfNecessary(0, far, false));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->objectValue(), std::to_string(kSeparator + 79));
    // The cell sits right of the triangle's place only on expandable rows.
    EXPECT_EQ(cell->frame().origin.x, 0);
    auto* header = w.outline->viewAtColumnRowMakeIfNecessary(0, w.outline->rowForItem(kHeader + 79), false);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->frame().origin.x, OutlineView::kDisclosureWidth);

    // Down and back up: the cells of rows that left sight come back for new ones.
    w.scrollTo(0);
    int totalMade = 0;
    for (auto& [id, n] : w.data.made) totalMade += n;
    EXPECT_LT(totalMade, 3 * inSight) << "cells are reused, not made per row";
}

TEST(KitOutline, ExpandCollapseNoticesAndTheDisclosureButton) {
    OutlineWindow w;
    w.outline->expandItem(kHeader + 0);
    w.outline->collapseItem(kHeader + 0);
    w.outline->expandItem(kHeader + 0);
    w.outline->expandItem(kHeader + 0);  // open already: nothing
    w.outline->collapseItem(kSeparator + 0);  // never expandable: nothing
    EXPECT_EQ(w.data.notices, (std::vector<std::string>{"will expand 0", "did expand 0", "will collapse 0",
                                                         "did collapse 0", "will expand 0", "did expand 0"}));
    // A refused expansion changes nothing and tells nothing.
    w.data.notices.clear();
    w.data.refuse.insert(kHeader + 1);
    w.outline->expandItem(kHeader + 1);
    EXPECT_FALSE(w.outline->isItemExpanded(kHeader + 1));
    EXPECT_TRUE(w.data.notices.empty());

    // Rows below an opened section keep their views, moved down by the pane's height.
    int row = w.outline->rowForItem(kHeader + 2);
    kvui::TableRowView* below = w.outline->rowViewAtRowMakeIfNecessary(row, false);
    ASSERT_NE(below, nullptr);
    double before = below->frame().minY();
    w.outline->collapseItem(kHeader + 0);
    EXPECT_EQ(w.outline->rowViewAtRowMakeIfNecessary(row - 1, false), below);
    EXPECT_NEAR(below->frame().minY(), before - 50, 1e-9);

    // An expandable row's view gets the outline's disclosure button; a press toggles.
    int h = w.outline->rowForItem(kHeader + 3);
    auto* rv = static_cast<RowView*>(w.outline->rowViewAtRowMakeIfNecessary(h, false));
    ASSERT_NE(rv, nullptr);
    kvui::Button* disclosure = nullptr;
    for (View* v : rv->added)
        if (auto* b = dynamic_cast<kvui::Button*>(v)) disclosure = b;
    ASSERT_NE(disclosure, nullptr);
    EXPECT_EQ(disclosure->state(), 0);
    disclosure->performClick();
    EXPECT_TRUE(waitUntil([&] { return w.outline->isItemExpanded(kHeader + 3); }));
    EXPECT_EQ(disclosure->state(), 1);
    EXPECT_EQ(w.outline->itemAtRow(h + 1), kPane + 3);
    // A separator row's view has no button.
    auto* sep = static_cast<RowView*>(w.outline->rowViewAtRowMakeIfNecessary(h + 2, false));
    ASSERT_NE(sep, nullptr);
    EXPECT_TRUE(sep->added.size() == 1 && !dynamic_cast<kvui::Button*>(sep->added[0]));
}

TEST(KitOutline, ReloadWithACompletionKeepsOpenItemsAndTakesCellsOut) {
    OutlineWindow w;
    w.outline->expandItem(kHeader + 0);
    auto* pane = dynamic_cast<StubbornCell*>(w.outline->viewAtColumnRowMakeIfNecessary(0, 1, false));
    ASSERT_NE(pane, nullptr);
    w.data.sections = 3;
    int rowsInBlock = -1;
    w.outline->reloadDataWithComplete([&] { rowsInBlock = w.outline->numberOfRows(); });
    EXPECT_EQ(rowsInBlock, 7);  // the block runs before the call returns, on the new rows
    EXPECT_TRUE(w.outline->isItemExpanded(kHeader + 0));
    // The pane that keeps itself in place was asked to leave and taken out all the same.
    EXPECT_EQ(pane->asked, 1);
    // The reload made its row again; the old cell came back from the pool.
    EXPECT_EQ(w.outline->viewAtColumnRowMakeIfNecessary(0, 1, false), pane);
    EXPECT_EQ(pane->superview(), w.outline->rowViewAtRowMakeIfNecessary(1, false));
    // A section that is gone is no longer open.
    w.outline->expandItem(kHeader + 2);
    w.data.sections = 2;
    w.outline->reloadData();
    w.data.sections = 3;
    w.outline->reloadData();
    EXPECT_FALSE(w.outline->isItemExpanded(kHeader + 2));
    EXPECT_EQ(w.outline->numberOfRows(), 7);
}

// Cells that count their own end.
class CountedCell : public kvui::TableCellView {
public:
    CountedCell(int& freed) : TableCellView(Rect(0, 0, 10, 10)), freed_(freed) {}
    ~CountedCell() override { ++freed_; }

private:
    int& freed_;
};

TEST(KitOutline, CellsWithoutReuseServeOneRowAndAreFreedOnALaterTurn) {
    int made = 0, freed = 0;
    struct Case {
        const char* what;
        std::function<void(OutlineWindow&)> drop;
        bool runQueue;  // else the table goes first
    } cases[] = {
        {"a collapse", [](OutlineWindow& w) { w.outline->collapseItem(kHeader + 0); }, true},
        {"a reload", [](OutlineWindow& w) { w.outline->reloadData(); }, true},
        {"a collapse, then the table goes", [](OutlineWindow& w) { w.outline->collapseItem(kHeader + 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        made = freed = 0;
        {
            OutlineWindow w;
            w.outline->registerViewFactoryForIdentifier("Pane", [&] {
                ++made;
                return new CountedCell(freed);
            }, false);
            w.outline->expandItem(kHeader + 0);
            View* pane = w.outline->viewAtColumnRowMakeIfNecessary(0, 1, false);
            ASSERT_NE(pane, nullptr);
            ASSERT_EQ(made, 1);
            c.drop(w);
            EXPECT_EQ(pane->superview(), nullptr) << "taken out at once";
            EXPECT_EQ(freed, 0) << "not freed inside the table's own work";
            if (c.runQueue) {
                EXPECT_TRUE(waitUntil([&] { return freed == 1; }));
                // A row that comes back gets a cell of its own.
                w.outline->expandItem(kHeader + 0);
                View* again = w.outline->viewAtColumnRowMakeIfNecessary(0, 1, false);
                ASSERT_NE(again, nullptr);
                EXPECT_EQ(made, 2);
            }
        }
        EXPECT_EQ(freed, made) << "every cell freed, by a later turn or at the table's end";
        kvuitest::waitUntil([] { return false; }, 30);  // a queued turn of a gone table does nothing
    }
}

TEST(KitOutline, SelectionNoneOrSingleByMouseAndKeys) {
    OutlineWindow w;
    w.window.orderFront();
    struct {
        bool refused;
        int clickRow;
        int want;
    } cases[] = {{false, 0, 0}, {false, 3, 3}, {true, 4, -1}};
    for (const auto& c : cases) {
        w.outline->deselectAll();
        w.data.noSelection = c.refused;
        Rect r = w.outline->convertRectToView(w.outline->rectOfRow(c.clickRow), nullptr);
        QPointF at = kvuitest::qtPoint(w.window, {r.midX(), r.midY()});
        kvuitest::sendMouse(w.window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        kvuitest::sendMouse(w.window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(w.outline->selectedRow(), c.want) << c.clickRow;
        EXPECT_EQ(w.outline->clickedRow(), c.clickRow);
        EXPECT_EQ(w.outline->rowViewAtRowMakeIfNecessary(c.clickRow, false)->isSelected(), c.want >= 0);
    }
    // The click made the outline the first responder; the arrows move one row.
    w.data.noSelection = false;
    w.outline->selectRowIndexesByExtendingSelection({5}, false);
    EXPECT_EQ(w.window.firstResponder(), w.outline);
    auto key = [&](int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w.window.hostWidget(), &e);
    };
    key(Qt::Key_Down);
    EXPECT_EQ(w.outline->selectedRow(), 6);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(w.outline->selectedRow(), 4);
    // Far down: the selection scrolls into sight.
    w.outline->selectRowIndexesByExtendingSelection({150}, false);
    key(Qt::Key_Down);
    EXPECT_EQ(w.outline->selectedRow(), 151);
    EXPECT_NE(w.outline->rowViewAtRowMakeIfNecessary(151, false), nullptr);
    // Selecting several keeps the last.
    w.outline->selectRowIndexesByExtendingSelection({2, 7}, false);
    EXPECT_EQ(w.outline->selectedRowIndexes(), (std::vector<int>{7}));
}

TEST(KitOutline, AChangedRowHeightMovesTheRowsBelow) {
    // A pane that grows (as a pane whose contents change does) keeps its old height until the
    // outline is told; then the rows below move and keep their views.
    struct Growing : Sections {
        double extra = 0;
        double outlineViewHeightOfRowByItem(OutlineView* o, Item item) override {
            return Sections::outlineViewHeightOfRowByItem(o, item) + (item == kPane + 0 ? extra : 0);
        }
    };
    kvui::Window window(Rect(0, 0, 240, 400));
    auto* scroll = new kvui::ScrollView(Rect(0, 0, 240, 400));
    auto* outline = new OutlineView(Rect(0, 0, 223, 400));
    Growing data;
    data.install(*outline);
    scroll->setDocumentView(outline);
    window.contentView()->addSubview(scroll);
    outline->reloadData();
    outline->expandItem(kHeader + 0);
    const double height = outline->frame().size.height;
    kvui::TableRowView* third = outline->rowViewAtRowMakeIfNecessary(3, false);
    ASSERT_NE(third, nullptr);
    const double y3 = outline->rectOfRow(3).minY();

    data.extra = 40;
    EXPECT_DOUBLE_EQ(outline->rectOfRow(3).minY(), y3) << "heights are asked for only when told";
    outline->noteHeightOfRowsWithIndexesChanged({1});
    EXPECT_DOUBLE_EQ(outline->rectOfRow(1).size.height, 90);
    EXPECT_DOUBLE_EQ(outline->rectOfRow(3).minY(), y3 + 40);
    EXPECT_DOUBLE_EQ(outline->frame().size.height, height + 40);
    EXPECT_EQ(outline->rowViewAtRowMakeIfNecessary(3, false), third);
    EXPECT_DOUBLE_EQ(third->frame().minY(), y3 + 40);
    // Told of a row whose height did not change: nothing moves.
    outline->noteHeightOfRowsWithIndexesChanged({0, 2});
    EXPECT_DOUBLE_EQ(outline->rectOfRow(3).minY(), y3 + 40);
    // Rows out of range are ignored.
    outline->noteHeightOfRowsWithIndexesChanged({-1, 10000});
    EXPECT_DOUBLE_EQ(outline->frame().size.height, height + 40);
}

namespace {

// The shortcut table's shape: 31 rows, a title and a key column.
class Keys : public kvui::TableViewDataSource, public kvui::TableViewDelegate {
public:
    int rows = 31;
    int made = 0;
    int numberOfRowsInTableView(kvui::TableView*) override { return rows; }
    View* tableViewViewForTableColumnRow(kvui::TableView* t, kvui::TableColumn* c, int row) override {
        auto* cell = static_cast<kvui::TableCellView*>(t->makeViewWithIdentifierOwner(c->identifier(), this));
        if (!cell) return nullptr;
        cell->setObjectValue(c->identifier() + " " + std::to_string(row));
        return cell;
    }
    std::vector<int> tableViewSelectionIndexesForProposedSelection(kvui::TableView*, const std::vector<int>&) override {
        return {};  // rows are never selected
    }
};

}  // namespace

TEST(KitTable, ColumnsCellsByIdentifierAndNoSelection) {
    kvui::Window window(Rect(0, 0, 300, 200));
    auto* scroll = new kvui::ScrollView(Rect(0, 0, 300, 200));
    scroll->setHasVerticalScroller(true);
    auto* table = new kvui::TableView(Rect(0, 0, 283, 200));
    Keys keys;
    table->setDataSource(&keys);
    table->setDelegate(&keys);
    table->addTableColumn(new kvui::TableColumn("TITLE", 180));
    table->addTableColumn(new kvui::TableColumn("VALUE", 60));
    for (const char* id : {"TITLE", "VALUE"})
        table->registerViewFactoryForIdentifier(id, [&] {
            ++keys.made;
            auto* cell = new kvui::TableCellView(Rect(0, 0, 10, 10));
            cell->setTextField(new kvui::TextField(Rect(0, 0, 10, 10)));
            return cell;
        });
    table->setRowHeight(20);
    scroll->setDocumentView(table);
    window.contentView()->addSubview(scroll);
    table->reloadData();

    EXPECT_EQ(table->numberOfRows(), 31);
    EXPECT_EQ(table->frame().size.height, 31 * 20);
    // The last column takes the width left over.
    EXPECT_EQ(table->rectOfColumn(1), Rect(180, 0, 103, 31 * 20));
    auto* value = static_cast<kvui::TableCellView*>(table->viewAtColumnRowMakeIfNecessary(1, 2, false));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->objectValue(), "VALUE 2");
    EXPECT_EQ(value->textField()->stringValue(), "VALUE 2");
    EXPECT_EQ(value->frame(), Rect(180, 0, 103, 20));
    // A row out of sight: no cell unless one is asked for.
    EXPECT_EQ(table->viewAtColumnRowMakeIfNecessary(1, 30, false), nullptr);
    EXPECT_NE(table->viewAtColumnRowMakeIfNecessary(1, 30, true), nullptr);
    EXPECT_EQ(table->columnWithIdentifier("VALUE"), 1);
    EXPECT_EQ(table->tableColumnWithIdentifier("NONE"), nullptr);
    // Clicking a label cell reaches the table: the delegate allows no row.
    window.orderFront();
    Rect r = table->convertRectToView(table->rectOfRow(1), nullptr);
    QPointF at = kvuitest::qtPoint(window, {r.minX() + 20, r.midY()});
    int clicked = -2;
    table->setAction([&](kvui::TableView* t) { clicked = t->clickedRow(); });
    kvuitest::sendMouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    kvuitest::sendMouse(window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(table->selectedRow(), -1);
    // Scrolling a row into sight.
    table->scrollRowToVisible(25);
    EXPECT_NE(table->rowViewAtRowMakeIfNecessary(25, false), nullptr);
    EXPECT_EQ(table->rowViewAtRowMakeIfNecessary(0, false), nullptr);
    // Fewer rows after a reload pull the scroll position back.
    keys.rows = 5;
    table->reloadData();
    EXPECT_EQ(scroll->contentView()->bounds().origin.y, 0);
    EXPECT_NE(table->rowViewAtRowMakeIfNecessary(4, false), nullptr);
}
