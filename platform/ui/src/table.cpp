// Tables and outlines of kit views: rows in sight only, cells reused by identifier.
#include "kvui/table.h"

#include <algorithm>
#include <numeric>

#include "kvui/application.h"
#include "kvui/controls.h"
#include "kvui/scroll.h"

namespace kvui {

// ---- Cells and row views

void TableCellView::setTextField(TextField* field) {
    if (field == textField_) return;
    textField_ = field;
    if (field && field->superview() != this) addSubview(field);
    // A value set before the field arrived is shown now, because setObjectValue keeps its own
    // copy.
    if (field) field->setStringValue(objectValue_);
}

void TableCellView::setImageView(ImageView* view) {
    if (view == imageView_) return;
    imageView_ = view;
    if (view && view->superview() != this) addSubview(view);
}

void TableCellView::setObjectValue(std::string value) {
    objectValue_ = std::move(value);
    if (textField_) textField_->setStringValue(objectValue_);
}

// Drops the pointer to a subview that is leaving, so that setObjectValue does not write to a field
// the cell no longer holds.
void TableCellView::willRemoveSubview(View* subview) {
    if (subview == textField_) textField_ = nullptr;
    if (subview == imageView_) imageView_ = nullptr;
}

TableView* TableRowView::tableView() const { return dynamic_cast<TableView*>(superview()); }

void TableRowView::setSelected(bool on) {
    if (on == selected_) return;
    selected_ = on;
    setNeedsDisplay();
}

void TableRowView::drawRect(DrawContext& ctx, const Rect& dirty) {
    if (selected_) drawSelectionInRect(ctx, dirty);
}

void TableRowView::drawSelectionInRect(DrawContext& ctx, const Rect&) {
    TableView* t = tableView();
    // A row view outside a table draws the regular highlight.
    SelectionHighlightStyle s = t ? t->selectionHighlightStyle() : SelectionHighlightStyle::Regular;
    if (s == SelectionHighlightStyle::None) return;
    ctx.fillRect(bounds(), s == SelectionHighlightStyle::SourceList ? Color::rgb(200, 200, 205) : Color::rgb(48, 120, 214));
}

// ---- TableView

TableView::TableView(const Rect& frame) : View(frame) {}

TableView::~TableView() {
    auto& nc = kvp::NotificationCenter::defaultCenter();
    // Both callbacks hold this and would run on a dead table if they stayed registered.
    if (frameToken_) nc.removeObserver(frameToken_);
    if (boundsToken_) nc.removeObserver(boundsToken_);
    // Row views are subviews and go with the view tree; free cells wait in the pool.
    for (auto& [id, views] : pool_)
        for (View* v : views) delete v;
    for (View* v : handedOut_) delete v;
    // Dropped cells have left the view tree, so nothing else deletes those for which freeDropped
    // has not run yet.
    for (View* v : dropped_) delete v;
    for (TableColumn* c : columns_) delete c;
}

// The table takes ownership and deletes its columns in the destructor. Rows that already have
// views get no cell for the new column until they are realized again.
void TableView::addTableColumn(TableColumn* column) {
    if (!column) return;
    columns_.push_back(column);
    tile();
}

TableColumn* TableView::tableColumnWithIdentifier(const std::string& identifier) const {
    int i = columnWithIdentifier(identifier);
    return i < 0 ? nullptr : columns_[size_t(i)];
}

int TableView::columnWithIdentifier(const std::string& identifier) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i]->identifier() == identifier) return int(i);
    return -1;
}

Rect TableView::rectOfColumn(int column) const {
    if (column < 0 || column >= int(columns_.size())) return {};
    double x = 0;
    for (int i = 0; i < column; ++i) x += columns_[size_t(i)]->width();
    double w = columns_[size_t(column)]->width();
    // The last column takes up the spare width. Columns of 100 and 50 in a table 400 wide give the
    // second one x = 100 and width 300.
    if (column == int(columns_.size()) - 1) w = std::max(w, bounds().size.width - x);
    return {x, 0, w, bounds().size.height};
}

// Registering an identifier again replaces its factory. With reuse off, recycle sends the
// identifier's cells to be deleted and does not pool them.
void TableView::registerViewFactoryForIdentifier(const std::string& identifier, std::function<View*()> make,
                                                 bool reuse) {
    factories_[identifier] = std::move(make);
    if (reuse)
        notReused_.erase(identifier);
    else
        notReused_.insert(identifier);
}

// Takes a pooled cell first and calls the factory only when the pool has none; null if there is no
// factory either. A reused cell still carries its former content, which the caller has to set
// anew.
View* TableView::makeViewWithIdentifierOwner(const std::string& identifier, void*) {
    assertMainThread("makeViewWithIdentifier");
    View* v = nullptr;
    auto& free = pool_[identifier];
    if (!free.empty()) {
        v = free.back();
        free.pop_back();
    } else if (auto it = factories_.find(identifier); it != factories_.end() && it->second) {
        v = it->second();
        // The identifier is what recycle later reads to find the pool this cell goes back to.
        if (v) v->setIdentifier(identifier);
    }
    // Remembered until realize puts the cell into a row; what is left over there is recycled.
    if (v) handedOut_.insert(v);
    return v;
}

// Takes a cell out of its row and sends it one of three ways: deleted at once when no factory
// knows its identifier, deleted on a later turn when its identifier is not reused, else pooled for
// makeViewWithIdentifierOwner.
void TableView::recycle(View* cell) {
    if (!cell) return;
    // The cell may keep itself in place (its own removeFromSuperview); the table takes it out.
    cell->removeFromSuperview();
    if (cell->superview()) cell->detachFromSuperview();
    if (cell->identifier().empty() || !factories_.count(cell->identifier())) {
        delete cell;
    } else if (notReused_.count(cell->identifier())) {
        dropped_.push_back(cell);
        // One queued call serves the whole batch: ten cells dropped in a row lead to a single
        // freeDropped.
        if (!freeQueued_) {
            freeQueued_ = true;
            mainAsync(this, [this] { freeDropped(); });
        }
    } else {
        pool_[cell->identifier()].push_back(cell);
    }
}

void TableView::freeDropped() {
    // Cleared before the deletes, so a cell dropped while they run queues a call of its own.
    freeQueued_ = false;
    // A teardown may turn the main run loop (and so drop further cells) while it waits.
    std::vector<View*> gone;
    gone.swap(dropped_);
    for (View* v : gone) delete v;
}

int TableView::countRows() { return dataSource_ ? std::max(0, dataSource_->numberOfRowsInTableView(this)) : 0; }

// A negative answer from the delegate, or no delegate, means the table's standard row height. Zero
// is a valid height.
double TableView::heightOfRow(int row) {
    double h = delegate_ ? delegate_->tableViewHeightOfRow(this, row) : -1;
    return h < 0 ? rowHeight_ : h;
}

// OutlineView has its own version of this hook and of those around it that ask the delegate; there
// the delegate is asked by item and not by row number.
TableRowView* TableView::makeRowView(int row) { return delegate_ ? delegate_->tableViewRowViewForRow(this, row) : nullptr; }

View* TableView::makeCell(TableColumn* column, int row) {
    return delegate_ ? delegate_->tableViewViewForTableColumnRow(this, column, row) : nullptr;
}

std::vector<int> TableView::filterSelection(const std::vector<int>& proposed) {
    return delegate_ ? delegate_->tableViewSelectionIndexesForProposedSelection(this, proposed) : proposed;
}

void TableView::selectionDidChange() {
    if (delegate_) delegate_->tableViewSelectionDidChange(this);
}

void TableView::reloadData() {
    assertMainThread("reloadData");
    // Views go first: they were made for the old rows, and their cells can serve the new ones from
    // the pool.
    unrealizeAll();
    int n = countRows();
    heights_.assign(size_t(n), 0);
    // Heights are asked for once and kept. Layout reads only this list, so a later change has to
    // come through noteHeightOfRowsWithIndexesChanged or another reload.
    for (int i = 0; i < n; ++i) heights_[size_t(i)] = std::max(0.0, heightOfRow(i));
    std::set<int> keep;
    for (int r : selected_)
        if (r < n) keep.insert(r);
    // The delegate hears of it only if a selected row fell off the end: with row 4 selected, a
    // reload to three rows leaves nothing selected.
    if (keep != selected_) setSelection(std::move(keep), true);
    tile();
}

void TableView::reloadDataWithComplete(const std::function<void()>& complete) {
    reloadData();
    // Called directly, before this method returns, with the rows already laid out.
    if (complete) complete();
}

void TableView::noteHeightOfRowsWithIndexesChanged(const std::vector<int>& rows) {
    for (int r : rows)
        if (r >= 0 && r < numberOfRows()) heights_[size_t(r)] = std::max(0.0, heightOfRow(r));
    tile();
}

// Makes room for count rows before row at; at equal to the row count appends. The data behind the
// delegate must already hold the new rows, since their heights are asked for here.
void TableView::insertRowsAtIndexes(int at, int count) {
    at = std::clamp(at, 0, numberOfRows());
    if (count <= 0) return;
    // Rows after the new ones keep their views, one place further on per new row.
    std::map<int, Realized> moved;
    // Inserting 3 rows at 2 turns row 2 into 5 and leaves row 1 alone. A new map is filled because
    // keys changed in place could collide.
    for (auto& [row, r] : realized_) moved[row >= at ? row + count : row] = r;
    realized_ = std::move(moved);
    std::set<int> sel;
    for (int r : selected_) sel.insert(r >= at ? r + count : r);
    // The same rows stay selected under new numbers, so the delegate is not told.
    selected_ = std::move(sel);
    heights_.insert(heights_.begin() + at, size_t(count), 0.0);
    for (int i = at; i < at + count; ++i) heights_[size_t(i)] = std::max(0.0, heightOfRow(i));
    tile();
}

void TableView::removeRowsAtIndexes(int at, int count) {
    if (at < 0 || at >= numberOfRows() || count <= 0) return;
    count = std::min(count, numberOfRows() - at);
    // The removed rows give up their views before the numbers shift; afterwards their old numbers
    // may belong to the rows that followed.
    for (int i = at; i < at + count; ++i)
        if (realized_.count(i)) unrealize(i);
    std::map<int, Realized> moved;
    // Removing 2 rows at 3 turns row 6 into 4.
    for (auto& [row, r] : realized_) moved[row >= at + count ? row - count : row] = r;
    realized_ = std::move(moved);
    std::set<int> sel;
    bool lost = false;
    for (int r : selected_) {
        if (r >= at && r < at + count)
            lost = true;
        else
            sel.insert(r >= at + count ? r - count : r);
    }
    selected_ = std::move(sel);
    heights_.erase(heights_.begin() + at, heights_.begin() + at + count);
    tile();
    // Told only when a selected row was among those removed, and after tile, so the delegate finds
    // numbers, heights and views in step.
    if (lost) selectionDidChange();
}

void TableView::setRowHeight(double h) {
    rowHeight_ = std::max(0.0, h);
    reloadData();
}

// Running sums with one more entry than there are rows: heights 20, 30, 10 give 0, 20, 50, 60. Row
// i spans tops_[i] to tops_[i + 1], and the last entry is the height of all rows.
void TableView::recomputeTops() {
    tops_.assign(heights_.size() + 1, 0);
    for (size_t i = 0; i < heights_.size(); ++i) tops_[i + 1] = tops_[i] + heights_[i];
}

Rect TableView::rectOfRow(int row) const {
    // Between a change of heights_ and the next recomputeTops the two lists can differ in length;
    // the row then has no rectangle yet.
    if (row < 0 || row >= numberOfRows() || tops_.size() != heights_.size() + 1) return {};
    return {0, tops_[size_t(row)], bounds().size.width, heights_[size_t(row)]};
}

int TableView::rowAtPoint(Point p) const {
    if (numberOfRows() == 0 || p.y < 0 || p.y >= tops_.back() || p.x < 0 || p.x >= bounds().size.width) return -1;
    // Finds the first top beyond y and steps back one. With tops 0, 20, 50, 60, y = 20 finds 50
    // and gives row 1, so a border belongs to the row below it.
    auto it = std::upper_bound(tops_.begin(), tops_.end(), p.y);
    int row = int(it - tops_.begin()) - 1;
    // Rows of no height hold no point: the next row that has some does.
    while (row < numberOfRows() && heights_[size_t(row)] <= 0) ++row;
    return row < numberOfRows() ? row : -1;
}

// Returns the first row and a count. A rectangle without height gives no rows; one wholly above or
// below the rows gives the nearest row, because of the clamps.
std::pair<int, int> TableView::rowsInRect(const Rect& r) const {
    int n = numberOfRows();
    if (n == 0 || r.size.height <= 0) return {0, 0};
    int first = int(std::upper_bound(tops_.begin(), tops_.end(), r.minY()) - tops_.begin()) - 1;
    first = std::clamp(first, 0, n - 1);
    // lower_bound leaves out a row that is only touched at its top edge: with tops 0, 20, 50, 60,
    // a rectangle from 20 to 50 yields row 1 alone.
    int last = int(std::lower_bound(tops_.begin(), tops_.end(), r.maxY()) - tops_.begin()) - 1;
    last = std::clamp(last, first, n - 1);
    return {first, last - first + 1};
}

// In the row view's own coordinates, which is why y is 0 and not the row's top.
Rect TableView::cellFrame(int column, int row) const {
    Rect c = rectOfColumn(column);
    return {c.minX(), 0, c.size.width, rectOfRow(row).size.height};
}

// Fits existing views to the row's present number, size and selection without asking the delegate
// for new ones.
void TableView::placeRow(int row, Realized& r) {
    r.rowView->setFrame(rectOfRow(row));
    r.rowView->setSelected(isRowSelected(row));
    for (size_t c = 0; c < r.cells.size(); ++c)
        if (r.cells[c]) r.cells[c]->setFrame(cellFrame(int(c), row));
}

// Builds the views of one row: the delegate's row view or a plain one, then a cell per column.
// Call it only for a row that has no entry in realized_, since it fills the entry afresh.
TableView::Realized& TableView::realize(int row) {
    Realized& r = realized_[row];
    TableRowView* rv = makeRowView(row);
    r.rowView = rv ? rv : new TableRowView(rectOfRow(row));
    r.rowView->setFrame(rectOfRow(row));
    addSubview(r.rowView);
    // Runs before the cells are added; the outline puts its disclosure button into the row view
    // here.
    didRealizeRow(row, r.rowView);
    r.cells.assign(columns_.size(), nullptr);
    for (size_t c = 0; c < columns_.size(); ++c) {
        View* cell = makeCell(columns_[c], row);
        // The slot stays null, so that indexes in cells keep matching the columns.
        if (!cell) continue;
        handedOut_.erase(cell);
        r.cells[c] = cell;
        r.rowView->addSubview(cell);
    }
    // Cells the delegate asked for and did not use wait for the next row.
    for (View* v : handedOut_) recycle(v);
    handedOut_.clear();
    placeRow(row, r);
    return r;
}

void TableView::unrealize(int row) {
    auto it = realized_.find(row);
    if (it == realized_.end()) return;
    // Copied out and erased first, so that code run by the teardown does not find a row that is
    // half taken apart.
    Realized r = it->second;
    realized_.erase(it);
    // Cells leave before the row view is deleted, since subviews go with their parent and could
    // not be reused.
    for (View* cell : r.cells)
        if (cell) recycle(cell);
    delete r.rowView;
}

// Starts again from the first entry each time, because unrealize erases from the map being walked.
void TableView::unrealizeAll() {
    while (!realized_.empty()) unrealize(realized_.begin()->first);
}

// Follows the clip view the table currently stands in. Each tile calls it, and it does nothing
// while the clip is the same; on a change the old observers go before new ones are added.
void TableView::watchClip() {
    auto* clip = dynamic_cast<ClipView*>(superview());
    if (clip == watched_) return;
    auto& nc = kvp::NotificationCenter::defaultCenter();
    if (frameToken_) nc.removeObserver(frameToken_);
    if (boundsToken_) nc.removeObserver(boundsToken_);
    frameToken_ = boundsToken_ = 0;
    watched_ = clip;
    if (!clip) return;
    // Resizing the clip lays the rows out again; scrolling it brings other rows into sight.
    frameToken_ = nc.addObserver(kViewFrameDidChangeNotification, clip, nullptr, [this](auto&) { tile(); });
    boundsToken_ = nc.addObserver(kViewBoundsDidChangeNotification, clip, nullptr, [this](auto&) {
        // During tile the geometry is still changing; tile calls realizeVisible itself at the end.
        if (!tiling_) realizeVisible();
    });
}

// Brings layout up to date after a change of rows, columns or frame: row tops first, then the
// table's own size, then the rows that have views, and last the set of rows in sight. Each step
// reads what the one before it set.
void TableView::tile() {
    if (tiling_) return;
    tiling_ = true;
    watchClip();
    recomputeTops();
    double columnsWidth = 0;
    for (TableColumn* c : columns_) columnsWidth += c->width();
    Rect f = frame();
    auto* clip = dynamic_cast<ClipView*>(superview());
    if (clip) {
        // A scroll view that hides its scrollers may resize the clip on the new size: once more
        // for the clip that gives.
        for (int pass = 0; pass < 2; ++pass) {
            Size cs = clip->bounds().size;
            // The table at least fills the clip: three rows of 20 in a clip 200 high give a height
            // of 200. View::setFrame is named because the table's own setFrame would call tile.
            View::setFrame({f.origin, {std::max(columnsWidth, cs.width), std::max(tops_.back(), cs.height)}});
            if (clip->bounds().size == cs) break;
        }
        // A shorter table pulls the scroll position back inside it.
        clip->scrollToPoint(clip->bounds().origin);
    }
    for (auto& [row, r] : realized_) placeRow(row, r);
    // Cleared before rows are realized, so a change the delegate makes meanwhile can lay out
    // again.
    tiling_ = false;
    realizeVisible();
}

void TableView::realizeVisible() {
    if (tops_.size() != heights_.size() + 1) recomputeTops();
    Rect vr = visibleRect();
    auto [first, count] = rowsInRect(vr);
    // Collected first, since unrealize erases from realized_ and would upset the loop over it.
    std::vector<int> gone;
    for (auto& [row, r] : realized_)
        if (row < first || row >= first + count) gone.push_back(row);
    // Rows leaving go before rows arriving are built, so their pooled cells can be used again in
    // the same pass.
    for (int row : gone) unrealize(row);
    for (int row = first; row < first + count; ++row)
        if (!realized_.count(row)) realize(row);
}

// With make set, a row out of sight gets views as well; the next realizeVisible takes them away if
// the row is still out of sight.
TableRowView* TableView::rowViewAtRowMakeIfNecessary(int row, bool make) {
    if (row < 0 || row >= numberOfRows()) return nullptr;
    auto it = realized_.find(row);
    if (it != realized_.end()) return it->second.rowView;
    return make ? realize(row).rowView : nullptr;
}

View* TableView::viewAtColumnRowMakeIfNecessary(int column, int row, bool make) {
    if (column < 0 || column >= int(columns_.size())) return nullptr;
    // Makes sure the row has an entry; the lookup below would otherwise create an empty one.
    if (!rowViewAtRowMakeIfNecessary(row, make)) return nullptr;
    auto& cells = realized_[row].cells;
    // A row realized before a column was added holds fewer cells than there are columns.
    return size_t(column) < cells.size() ? cells[size_t(column)] : nullptr;
}

void TableView::scrollRowToVisible(int row) {
    auto* clip = dynamic_cast<ClipView*>(superview());
    Rect r = rectOfRow(row);
    if (!clip || row < 0 || row >= numberOfRows()) return;
    Rect vis = clip->documentVisibleRect();
    Point o = clip->bounds().origin;
    // Scrolls no further than needed: a row above lands at the top edge, one below at the bottom
    // edge. With 100 to 300 in view, a row from 320 to 340 gives 340 - 200 = 140.
    if (r.minY() < vis.minY())
        o.y = r.minY();
    else if (r.maxY() > vis.maxY())
        o.y = r.maxY() - vis.size.height;
    else
        return;
    clip->scrollToPoint(o);
}

void TableView::setSelection(std::set<int> rows, bool notify) {
    // An unchanged set returns here, so the delegate hears only of real changes.
    if (rows == selected_) return;
    selected_ = std::move(rows);
    // Rows without views need nothing now; placeRow gives them their state when they are realized.
    for (auto& [row, r] : realized_) r.rowView->setSelected(isRowSelected(row));
    if (notify) selectionDidChange();
}

// Row numbers out of range are ignored, and when several remain the highest is kept.
void TableView::selectRowIndexesByExtendingSelection(const std::vector<int>& rows, bool extend) {
    std::set<int> next = extend ? selected_ : std::set<int>{};
    for (int r : rows)
        if (r >= 0 && r < numberOfRows()) next.insert(r);
    // One row at most.
    if (next.size() > 1) next = {*next.rbegin()};
    setSelection(std::move(next), true);
}

void TableView::deselectRow(int row) {
    std::set<int> next = selected_;
    next.erase(row);
    setSelection(std::move(next), true);
}

void TableView::deselectAll() { setSelection({}, true); }

void TableView::setSelectionHighlightStyle(SelectionHighlightStyle s) {
    highlight_ = s;
    for (auto& [row, r] : realized_) r.rowView->setNeedsDisplay();
}

void TableView::setBackgroundColor(std::optional<Color> c) {
    background_ = c;
    setNeedsDisplay();
}

void TableView::keyDown(const Event& e) {
    // Up and down move the selection by a row, as far as the delegate lets it.
    if (e.keyCode == 126 || e.keyCode == 125) {
        int n = numberOfRows();
        if (n == 0) return;
        int cur = selectedRow();
        // With nothing selected, up starts at the last row and down at the first.
        int want = e.keyCode == 126 ? (cur < 0 ? n - 1 : cur - 1) : (cur < 0 ? 0 : cur + 1);
        if (want < 0 || want >= n) return;
        std::vector<int> got = filterSelection({want});
        std::set<int> next;
        for (int r : got)
            if (r >= 0 && r < n) next = {r};
        // An empty answer is a refusal: the selection stays as it was. In mouseDown an empty
        // answer clears it.
        if (next.empty()) return;
        setSelection(std::move(next), true);
        scrollRowToVisible(selectedRow());
        return;
    }
    View::keyDown(e);
}

void TableView::mouseDown(const Event& e) {
    if (Window* w = window())
        if (acceptsFirstResponder()) w->makeFirstResponder(this);
    Point p = convertPointFromView(e.locationInWindow, nullptr);
    // -1 when the press missed the rows. The delegate is then asked about an empty proposal, and
    // an empty answer clears the selection.
    clickedRow_ = rowAtPoint(p);
    pressed_ = true;
    std::vector<int> proposed;
    if (clickedRow_ >= 0) proposed.push_back(clickedRow_);
    std::set<int> next;
    for (int r : filterSelection(proposed))
        if (r >= 0 && r < numberOfRows()) next = {r};
    setSelection(std::move(next), true);
}

void TableView::mouseUp(const Event&) {
    if (!pressed_) return;
    pressed_ = false;
    // Runs on release after any press that began in this table, including one that hit no row.
    if (action_) action_(this);
}

void TableView::drawRect(DrawContext& ctx, const Rect&) {
    if (background_) ctx.fillRect(bounds(), *background_);
}

void TableView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    tile();
}

// tile begins with watchClip, so a table that came into a window inside a clip view starts
// following that clip here.
void TableView::viewDidMoveToWindow() { tile(); }

// ---- OutlineView

namespace {

// The outline's disclosure triangle: the button's pictures when it has some (the alternate
// one while open), else a drawn triangle pointing right, or down while open.
class DisclosureCell : public Cell {
public:
    void drawWithFrameInView(DrawContext& ctx, const Rect& frame, Control& control) override {
        // The cast holds because this cell is only given to the Button that didRealizeRow makes.
        auto& b = static_cast<Button&>(control);
        bool open = b.state() == 1;
        const Image& img = open && !b.alternateImage().isNull() ? b.alternateImage() : b.image();
        if (!img.isNull()) {
            ctx.drawImage(img, frame);
            return;
        }
        double cx = frame.midX(), cy = frame.midY(), r = std::min(frame.size.width, frame.size.height) / 3;
        Color c = Color::rgb(150, 150, 150);
        // The button is flipped: y grows downwards.
        if (open)
            ctx.fillPolygon({{cx - r, cy - r / 2}, {cx + r, cy - r / 2}, {cx, cy + r}}, c);
        else
            ctx.fillPolygon({{cx - r / 2, cy - r}, {cx - r / 2, cy + r}, {cx + r, cy}}, c);
    }
};

}  // namespace

OutlineView::OutlineView(const Rect& frame) : TableView(frame) {}

void OutlineView::setIndentationPerLevel(double points) {
    indentation_ = std::max(0.0, points);
    tile();
}

// Adds the children depth first, each open item directly followed by its own descendants. If A is
// open with B and C, and D follows A, the rows are A, B, C, D with levels 0, 1, 1, 0.
// descendantCount relies on this order.
void OutlineView::appendChildren(Item parent, int level, std::vector<Row>& out) {
    if (!outlineSource_) return;
    int n = std::max(0, outlineSource_->outlineViewNumberOfChildrenOfItem(this, parent));
    for (int i = 0; i < n; ++i) {
        Item child = outlineSource_->outlineViewChildOfItem(this, i, parent);
        out.push_back({child, level, parent});
        // An item that was open but can no longer be expanded adds no children.
        if (expanded_.count(child) && isExpandable(child)) appendChildren(child, level + 1, out);
    }
}

void OutlineView::buildRows() {
    rows_.clear();
    appendChildren(kRootItem, 0, rows_);
    // Items that are gone are no longer open.
    std::set<Item> present;
    // Only items that have a row count as present, so an open item below a closed parent is
    // forgotten by a reload too.
    for (const Row& r : rows_) present.insert(r.item);
    for (auto it = expanded_.begin(); it != expanded_.end();) it = present.count(*it) ? std::next(it) : expanded_.erase(it);
}

void OutlineView::reloadData() {
    // The row list has to be new before the base class asks for heights, because heightOfRow looks
    // up the item in rows_.
    buildRows();
    TableView::reloadData();
}

OutlineView::Item OutlineView::itemAtRow(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].item : kRootItem;
}

// Searches from the top. An item below a closed parent has no row, so the result is -1 for it as
// for an unknown item.
int OutlineView::rowForItem(Item item) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].item == item) return int(i);
    return -1;
}

int OutlineView::levelForRow(int row) const { return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].level : -1; }

// kRootItem is the answer both for a top-level item and for one that has no row.
OutlineView::Item OutlineView::parentForItem(Item item) const {
    int r = rowForItem(item);
    return r < 0 ? kRootItem : rows_[size_t(r)].parent;
}

bool OutlineView::isExpandable(Item item) const {
    return outlineSource_ && item != kRootItem && outlineSource_->outlineViewIsItemExpandable(const_cast<OutlineView*>(this), item);
}

// Counts the deeper rows that directly follow: for levels 0, 1, 2, 1, 0 row 0 has 3. The row must
// exist, as it is not checked here.
int OutlineView::descendantCount(int row) const {
    int level = rows_[size_t(row)].level, n = 0;
    for (size_t i = size_t(row) + 1; i < rows_.size() && rows_[i].level > level; ++i) ++n;
    return n;
}

// Opens an item that has a row; the delegate may refuse. With expandChildren its descendants are
// opened too, even if the item itself was already open.
void OutlineView::expandItem(Item item, bool expandChildren) {
    assertMainThread("expandItem");
    int row = rowForItem(item);
    if (row < 0 || !isExpandable(item)) return;
    if (!isItemExpanded(item)) {
        if (outlineDelegate_ && !outlineDelegate_->outlineViewShouldExpandItem(this, item)) return;
        if (outlineDelegate_) outlineDelegate_->outlineViewItemWillExpand(this, item);
        row = rowForItem(item);  // the delegate may have reloaded
        if (row < 0) return;
        expanded_.insert(item);
        std::vector<Row> children;
        // Items further down that were still open when this one was closed come back open, with
        // their rows.
        appendChildren(item, rows_[size_t(row)].level + 1, children);
        // rows_ grows before the table is told, because insertRowsAtIndexes asks for the new rows'
        // heights, and the answer depends on the item in rows_.
        rows_.insert(rows_.begin() + row + 1, children.begin(), children.end());
        insertRowsAtIndexes(row + 1, int(children.size()));
        // Redoes the disclosure button for the new state, if the row has views.
        if (auto* rv = rowViewAtRowMakeIfNecessary(row, false)) didRealizeRow(row, rv);
        if (outlineDelegate_) outlineDelegate_->outlineViewItemDidExpand(this, item);
    }
    if (expandChildren) {
        // Gathered as items before any is opened, since each expansion moves the row numbers and
        // changes rows_.
        std::vector<Item> kids;
        row = rowForItem(item);
        int level = levelForRow(row);
        for (size_t i = size_t(row) + 1; i < rows_.size() && rows_[i].level > level; ++i)
            if (rows_[i].level == level + 1) kids.push_back(rows_[i].item);
        for (Item k : kids) expandItem(k, true);
    }
}

// Closes an item and takes out the rows of all its descendants. Without collapseChildren the open
// items below stay marked as open and show again on the next expand.
void OutlineView::collapseItem(Item item, bool collapseChildren) {
    assertMainThread("collapseItem");
    int row = rowForItem(item);
    if (row < 0) return;
    if (collapseChildren) {
        std::vector<Item> kids;
        int level = levelForRow(row);
        for (size_t i = size_t(row) + 1; i < rows_.size() && rows_[i].level > level; ++i)
            if (rows_[i].level == level + 1) kids.push_back(rows_[i].item);
        // Children close while the parent is still open, because an item without a row is ignored.
        for (Item k : kids) collapseItem(k, true);
        row = rowForItem(item);
    }
    if (!isItemExpanded(item)) return;
    if (outlineDelegate_ && !outlineDelegate_->outlineViewShouldCollapseItem(this, item)) return;
    if (outlineDelegate_) outlineDelegate_->outlineViewItemWillCollapse(this, item);
    row = rowForItem(item);
    if (row < 0) return;
    expanded_.erase(item);
    // Counted only now, after the children and the delegate may have changed the rows.
    int n = descendantCount(row);
    // rows_ shrinks first: removeRowsAtIndexes lays out again and may realize rows, which look up
    // their items here.
    rows_.erase(rows_.begin() + row + 1, rows_.begin() + row + 1 + n);
    removeRowsAtIndexes(row + 1, n);
    if (auto* rv = rowViewAtRowMakeIfNecessary(row, false)) didRealizeRow(row, rv);
    if (outlineDelegate_) outlineDelegate_->outlineViewItemDidCollapse(this, item);
}

double OutlineView::heightOfRow(int row) {
    double h = outlineDelegate_ ? outlineDelegate_->outlineViewHeightOfRowByItem(this, itemAtRow(row)) : -1;
    return h < 0 ? rowHeight() : h;
}

TableRowView* OutlineView::makeRowView(int row) {
    return outlineDelegate_ ? outlineDelegate_->outlineViewRowViewForItem(this, itemAtRow(row)) : nullptr;
}

View* OutlineView::makeCell(TableColumn* column, int row) {
    return outlineDelegate_ ? outlineDelegate_->outlineViewViewForTableColumnItem(this, column, itemAtRow(row)) : nullptr;
}

std::vector<int> OutlineView::filterSelection(const std::vector<int>& proposed) {
    return outlineDelegate_ ? outlineDelegate_->outlineViewSelectionIndexesForProposedSelection(this, proposed) : proposed;
}

void OutlineView::selectionDidChange() {
    if (outlineDelegate_) outlineDelegate_->outlineViewSelectionDidChange(this);
}

Rect OutlineView::cellFrame(int column, int row) const {
    Rect f = TableView::cellFrame(column, row);
    if (column != 0) return f;
    // The tree's column: indented by level, right of the triangle of an expandable row.
    double indent = indentation_ * std::max(0, levelForRow(row)) + (isExpandable(itemAtRow(row)) ? kDisclosureWidth : 0);
    // Keeps the width from going negative when a deep row stands in a narrow column.
    indent = std::min(indent, f.size.width);
    return {f.minX() + indent, f.minY(), f.size.width - indent, f.size.height};
}

// Runs when a row is realized and again after its item opens or closes, so it reuses the button it
// finds, makes one if needed, and deletes it once the item cannot be expanded.
void OutlineView::didRealizeRow(int row, TableRowView* rowView) {
    Item item = itemAtRow(row);
    Button* disclosure = nullptr;
    for (View* v : rowView->subviews())
        if (v->identifier() == "disclosure") disclosure = dynamic_cast<Button*>(v);
    if (!isExpandable(item)) {
        delete disclosure;
        return;
    }
    // At most 13 points and never higher than the row. A row of 21 gives a button of 13 at y = 4,
    // centred in the strip of kDisclosureWidth that cellFrame leaves free.
    double h = rectOfRow(row).size.height, side = std::min(13.0, h);
    Rect f{indentation_ * std::max(0, levelForRow(row)) + (kDisclosureWidth - side) / 2, (h - side) / 2, side, side};
    if (!disclosure) {
        disclosure = new Button(f);
        disclosure->setIdentifier("disclosure");
        disclosure->setButtonType(ButtonType::PushOnPushOff);
        disclosure->setBordered(false);
        disclosure->setCell(std::make_shared<DisclosureCell>());
        rowView->addSubview(disclosure);
    }
    disclosure->setFrame(f);
    disclosure->setState(isItemExpanded(item) ? 1 : 0);
    // Holds the item and not the row number, which shifts as other rows open and close.
    disclosure->setAction([this, item](Control*) {
        // On a later turn: the rows it changes may take the pressed button with them. The
        // press toggled the button's state; the outline's own state decides.
        mainAsync(this, [this, item] {
            if (isItemExpanded(item))
                collapseItem(item);
            else
                expandItem(item);
        });
    });
}

}  // namespace kvui
