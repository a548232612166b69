#pragma once
// View-based tables and outlines: one kit view per row (a row view) holding one cell view per
// column, made by the delegate, for the rows in sight only. Cells are made by identifier from
// registered factories (they stand in for an interface file) and reused as rows leave sight.
// Rows have the heights the delegate gives; the table counts y downwards (it is flipped) and
// scrolls as the document of a scroll view. No Qt item model is involved.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kvplatform/notify.h"
#include "kvui/view.h"

namespace kvui {

class TableView;
class OutlineView;
class TextField;
class ImageView;
class Button;

class TableColumn {
public:
    explicit TableColumn(std::string identifier, double width = 100) : identifier_(std::move(identifier)), width_(width) {}
    const std::string& identifier() const { return identifier_; }
    double width() const { return width_; }
    void setWidth(double w) { width_ = w < 0 ? 0 : w; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }

private:
    std::string identifier_, title_;
    double width_;
};

// A cell: a view with an optional text field and image view, and an object value.
class TableCellView : public View {
public:
    using View::View;
    TextField* textField() const { return textField_; }
    // Adds the field as a subview unless it is one already (the cell owns it).
    void setTextField(TextField* field);
    ImageView* imageView() const { return imageView_; }
    void setImageView(ImageView* view);
    const std::string& objectValue() const { return objectValue_; }
    // Also the text of the text field, when there is one.
    void setObjectValue(std::string value);
    void willRemoveSubview(View* subview) override;

private:
    TextField* textField_ = nullptr;
    ImageView* imageView_ = nullptr;
    std::string objectValue_;
};

enum class SelectionHighlightStyle { None = -1, Regular = 0, SourceList = 1 };

// The view behind one row; it draws the selection when its row is selected.
class TableRowView : public View {
public:
    using View::View;
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool on);
    void drawRect(DrawContext& ctx, const Rect& dirty) override;
    virtual void drawSelectionInRect(DrawContext& ctx, const Rect& dirty);
    TableView* tableView() const;

private:
    bool selected_ = false;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRowsInTableView(TableView* table) { return 0; }
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual View* tableViewViewForTableColumnRow(TableView* table, TableColumn* column, int row) { return nullptr; }
    // Null: a plain row view.
    virtual TableRowView* tableViewRowViewForRow(TableView* table, int row) { return nullptr; }
    // Below 0: the table's row height.
    virtual double tableViewHeightOfRow(TableView* table, int row) { return -1; }
    // The rows to select when the user asks for these; none keeps any from being selected.
    virtual std::vector<int> tableViewSelectionIndexesForProposedSelection(TableView* table, const std::vector<int>& proposed) {
        return proposed;
    }
    virtual void tableViewSelectionDidChange(TableView* table) {}
};

class TableView : public View {
public:
    explicit TableView(const Rect& frame);
    ~TableView() override;
    bool isFlipped() const override { return true; }

    // Columns, owned by the table. The last column takes the width left over.
    void addTableColumn(TableColumn* column);
    const std::vector<TableColumn*>& tableColumns() const { return columns_; }
    TableColumn* tableColumnWithIdentifier(const std::string& identifier) const;
    int columnWithIdentifier(const std::string& identifier) const;
    Rect rectOfColumn(int column) const;

    void setDataSource(TableViewDataSource* d) { dataSource_ = d; }
    void setDelegate(TableViewDelegate* d) { delegate_ = d; }
    TableViewDataSource* dataSource() const { return dataSource_; }
    TableViewDelegate* delegate() const { return delegate_; }

    // Cells by identifier: a reused one when one is free, else a new one of the factory. A cell
    // of an identifier registered without reuse serves one row only: once the row goes it is
    // freed, on a later turn of the main queue (so a teardown that waits never waits inside the
    // table's own work), or at the table's end, whichever comes first.
    void registerViewFactoryForIdentifier(const std::string& identifier, std::function<View*()> make,
                                          bool reuse = true);
    View* makeViewWithIdentifierOwner(const std::string& identifier, void* owner);

    // Asks for every row again; the views of the rows are made anew.
    virtual void reloadData();
    // reloadData, then the block before returning.
    void reloadDataWithComplete(const std::function<void()>& complete);
    void noteHeightOfRowsWithIndexesChanged(const std::vector<int>& rows);
    void insertRowsAtIndexes(int at, int count);
    void removeRowsAtIndexes(int at, int count);
    int numberOfRows() const { return int(heights_.size()); }
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    Rect rectOfRow(int row) const;
    // The row under a point of the table; -1 when none.
    int rowAtPoint(Point p) const;
    // The rows the rectangle meets (first, count).
    std::pair<int, int> rowsInRect(const Rect& r) const;
    // The row's view, made only when asked to (null when it is out of sight and not made).
    TableRowView* rowViewAtRowMakeIfNecessary(int row, bool make);
    View* viewAtColumnRowMakeIfNecessary(int column, int row, bool make);
    void scrollRowToVisible(int row);

    // Selection: none, or one row (the delegate decides which proposals stand).
    int selectedRow() const { return selected_.empty() ? -1 : *selected_.begin(); }
    std::vector<int> selectedRowIndexes() const { return {selected_.begin(), selected_.end()}; }
    void selectRowIndexesByExtendingSelection(const std::vector<int>& rows, bool extend);
    void deselectRow(int row);
    void deselectAll();
    bool isRowSelected(int row) const { return selected_.count(row) != 0; }
    SelectionHighlightStyle selectionHighlightStyle() const { return highlight_; }
    void setSelectionHighlightStyle(SelectionHighlightStyle s);
    // Sent after a click on the table (the clicked row is -1 below the last row).
    void setAction(std::function<void(TableView*)> action) { action_ = std::move(action); }
    int clickedRow() const { return clickedRow_; }
    void setBackgroundColor(std::optional<Color> c);

    // Keyboard: the table takes the focus and moves the selection with the arrow keys.
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const Event& e) override;
    void mouseDown(const Event& e) override;
    void mouseUp(const Event& e) override;
    void drawRect(DrawContext& ctx, const Rect& dirty) override;
    void setFrame(const Rect& frame) override;
    void viewDidMoveToWindow() override;

    // Lays the rows out again for the table's size and what is in sight.
    void tile();

protected:
    // What the outline answers differently.
    virtual int countRows();
    virtual double heightOfRow(int row);
    virtual TableRowView* makeRowView(int row);
    virtual View* makeCell(TableColumn* column, int row);
    virtual std::vector<int> filterSelection(const std::vector<int>& proposed);
    virtual void selectionDidChange();
    // Where a column's cell lies in its row view.
    virtual Rect cellFrame(int column, int row) const;
    // Called after a row's views were made (the outline adds its disclosure button).
    virtual void didRealizeRow(int row, TableRowView* rowView) {}

private:
    struct Realized {
        TableRowView* rowView = nullptr;
        std::vector<View*> cells;
    };
    void recomputeTops();
    void realizeVisible();
    Realized& realize(int row);
    void unrealize(int row);
    void unrealizeAll();
    void recycle(View* cell);
    void placeRow(int row, Realized& r);
    void watchClip();
    void setSelection(std::set<int> rows, bool notify);
    void freeDropped();

    std::vector<TableColumn*> columns_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    std::map<std::string, std::function<View*()>> factories_;
    std::map<std::string, std::vector<View*>> pool_;
    std::set<View*> handedOut_;
    std::set<std::string> notReused_;
    std::vector<View*> dropped_;  // cells of rows gone, to be freed
    bool freeQueued_ = false;
    std::map<int, Realized> realized_;
    std::vector<double> heights_, tops_;
    double rowHeight_ = 17;
    std::set<int> selected_;
    SelectionHighlightStyle highlight_ = SelectionHighlightStyle::Regular;
    std::function<void(TableView*)> action_;
    int clickedRow_ = -1;
    bool pressed_ = false, tiling_ = false;
    std::optional<Color> background_;
    const View* watched_ = nullptr;
    kvp::NotificationCenter::Token frameToken_ = 0, boundsToken_ = 0;
};

class OutlineViewDataSource;
class OutlineViewDelegate;

class OutlineView : public TableView {
public:
    // Items are the data source's numbers; kRootItem stands for the root (and for no item).
    using Item = uint64_t;
    static constexpr Item kRootItem = ~Item(0);
    static constexpr double kDisclosureWidth = 16;

    explicit OutlineView(const Rect& frame);
    void setOutlineDataSource(OutlineViewDataSource* d) { outlineSource_ = d; }
    void setOutlineDelegate(OutlineViewDelegate* d) { outlineDelegate_ = d; }
    OutlineViewDataSource* outlineDataSource() const { return outlineSource_; }
    OutlineViewDelegate* outlineDelegate() const { return outlineDelegate_; }
    // The column that holds the tree's indentation and disclosure buttons (the first).
    TableColumn* outlineTableColumn() const { return tableColumns().empty() ? nullptr : tableColumns().front(); }
    double indentationPerLevel() const { return indentation_; }
    void setIndentationPerLevel(double points);

    Item itemAtRow(int row) const;
    int rowForItem(Item item) const;
    int levelForRow(int row) const;
    int levelForItem(Item item) const { return levelForRow(rowForItem(item)); }
    Item parentForItem(Item item) const;
    bool isExpandable(Item item) const;
    bool isItemExpanded(Item item) const { return expanded_.count(item) != 0; }
    // With the delegate's consent; will-expand before the rows come, did-expand after.
    void expandItem(Item item, bool expandChildren = false);
    void collapseItem(Item item, bool collapseChildren = false);
    // The rows of the visible tree again; items stay expanded while they stay.
    void reloadData() override;

protected:
    int countRows() override { return int(rows_.size()); }
    double heightOfRow(int row) override;
    TableRowView* makeRowView(int row) override;
    View* makeCell(TableColumn* column, int row) override;
    std::vector<int> filterSelection(const std::vector<int>& proposed) override;
    void selectionDidChange() override;
    Rect cellFrame(int column, int row) const override;
    void didRealizeRow(int row, TableRowView* rowView) override;

private:
    struct Row {
        Item item;
        int level;
        Item parent;
    };
    void buildRows();
    void appendChildren(Item parent, int level, std::vector<Row>& out);
    int descendantCount(int row) const;

    OutlineViewDataSource* outlineSource_ = nullptr;
    OutlineViewDelegate* outlineDelegate_ = nullptr;
    std::vector<Row> rows_;
    std::set<Item> expanded_;
    double indentation_ = 16;
};

class OutlineViewDataSource {
public:
    virtual ~OutlineViewDataSource() = default;
    virtual int outlineViewNumberOfChildrenOfItem(OutlineView* outline, OutlineView::Item item) { return 0; }
    virtual OutlineView::Item outlineViewChildOfItem(OutlineView* outline, int index, OutlineView::Item item) { return 0; }
    virtual bool outlineViewIsItemExpandable(OutlineView* outline, OutlineView::Item item) { return false; }
};

class OutlineViewDelegate {
public:
    virtual ~OutlineViewDelegate() = default;
    virtual View* outlineViewViewForTableColumnItem(OutlineView* outline, TableColumn* column, OutlineView::Item item) {
        return nullptr;
    }
    virtual TableRowView* outlineViewRowViewForItem(OutlineView* outline, OutlineView::Item item) { return nullptr; }
    // Below 0: the outline's row height.
    virtual double outlineViewHeightOfRowByItem(OutlineView* outline, OutlineView::Item item) { return -1; }
    virtual bool outlineViewShouldExpandItem(OutlineView* outline, OutlineView::Item item) { return true; }
    virtual bool outlineViewShouldCollapseItem(OutlineView* outline, OutlineView::Item item) { return true; }
    virtual void outlineViewItemWillExpand(OutlineView* outline, OutlineView::Item item) {}
    virtual void outlineViewItemDidExpand(OutlineView* outline, OutlineView::Item item) {}
    virtual void outlineViewItemWillCollapse(OutlineView* outline, OutlineView::Item item) {}
    virtual void outlineViewItemDidCollapse(OutlineView* outline, OutlineView::Item item) {}
    virtual std::vector<int> outlineViewSelectionIndexesForProposedSelection(OutlineView* outline,
                                                                             const std::vector<int>& proposed) {
        return proposed;
    }
    virtual void outlineViewSelectionDidChange(OutlineView* outline) {}
};

}  // namespace kvui
