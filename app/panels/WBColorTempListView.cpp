// The colour-temperature list, its table and rows, and the one-shot hover timer.
#include "kvpanels/WBColorTempListView.h"

#include "kvplatform/log.h"
#include "kvui/animation.h"
#include "kvui/controls.h"

using kvui::Rect;

// ---- TimerClass

namespace {
// Main thread only, as every start, cancel and firing is.
std::shared_ptr<kvui::Timer>& heldTimer() {
    // One timer shared by all callers, so a new start replaces whichever wait is pending, no
    // matter which list began it.
    static std::shared_ptr<kvui::Timer> timer;
    return timer;
}
}  // namespace

// The date is in seconds on the kvui::Clock::main() scale, not a calendar time. With the clock at
// 100, a date of 100.5 becomes a delay of 0.5.
void TimerClass::setTimer(double date, std::function<void()> block) {
    asyncAfterDelay(date - kvui::Clock::main().now(), std::move(block));
}

void TimerClass::asyncAfterDelay(double seconds, std::function<void()> block) {
    asyncAfterDate(kvui::Clock::main().now() + seconds, std::move(block));
}

// The other two start methods end here. It replaces the pending timer, so at most one block is
// waiting at a time.
void TimerClass::asyncAfterDate(double date, std::function<void()> block) {
    std::shared_ptr<kvui::Timer>& held = heldTimer();
    if (held) held->invalidate();
    // One shot: a repeating source would preview a second time on a busy main thread.
    const double delay = date - kvui::Clock::main().now();
    held = kvui::Timer::scheduledTimerWithTimeIntervalBlock(delay, [block = std::move(block)](kvui::Timer& t) {
        // Dropped before the block runs: the block may start a new timer.
        std::shared_ptr<kvui::Timer>& h = heldTimer();
        // Only the firing timer's own entry is dropped; if a newer timer has taken its place, that
        // one stays. isPending() is therefore false while the block runs, unless a new timer was
        // started.
        if (h.get() == &t) h.reset();
        block();
    });
}

// Fine to call with nothing pending. The pointer is cleared too, so isPending() turns false at
// once.
void TimerClass::cancelTimer() {
    std::shared_ptr<kvui::Timer>& held = heldTimer();
    if (held) held->invalidate();
    held.reset();
}

bool TimerClass::isPending() { return heldTimer() && heldTimer()->isValid(); }

// ---- CustomTableView

namespace {
// With TrackingInVisibleRect the area follows the visible part of the view, which is why the
// tracking areas below are created with an empty rectangle.
constexpr uint64_t kTracking = kvui::TrackingActiveInActiveApp | kvui::TrackingInVisibleRect;
constexpr uint16_t kKeyReturn = 36, kKeyDown = 125, kKeyUp = 126;
}  // namespace

CustomTableView::CustomTableView(const Rect& frame) : kvui::TableView(frame) {
    trackingArea_ = std::make_shared<kvui::TrackingArea>(Rect(), kvui::TrackingMouseMoved | kTracking, this);
    addTrackingArea(trackingArea_);
}

// The area names this view as its owner, so it is removed before the view goes.
CustomTableView::~CustomTableView() { removeTrackingArea(trackingArea_); }

// The three handled keys return early, so the base table does not move the selection a second
// time. Other keys, and all keys when no delegate is set, take the normal path.
void CustomTableView::keyDown(const kvui::Event& e) {
    if (customDelegate_) switch (e.keyCode) {
        case kKeyReturn: customDelegate_->keyDownEnterKey(); return;
        case kKeyDown: customDelegate_->keyDownEventDownArrow(); return;
        case kKeyUp: customDelegate_->keyDownEventUpArrow(); return;
        default: break;
        }
    kvui::TableView::keyDown(e);
}

void CustomTableView::mouseMoved(const kvui::Event& e) {
    kvui::TableView::mouseMoved(e);
    // Despite its name, this is called on mouse movement: moving the pointer ends arrow-key
    // control and gives the selection back to the mouse.
    if (customDelegate_) customDelegate_->keyUpEventArrow();
}

// ---- CustomTableRowView

CustomTableRowView::CustomTableRowView(const Rect& frame) : kvui::TableRowView(frame) {
    // Each row watches the pointer entering and leaving it, while the table itself watches
    // movement.
    trackingArea_ = std::make_shared<kvui::TrackingArea>(Rect(), kvui::TrackingMouseEnteredAndExited | kTracking, this);
    addTrackingArea(trackingArea_);
}

CustomTableRowView::~CustomTableRowView() { removeTrackingArea(trackingArea_); }

void CustomTableRowView::mouseEntered(const kvui::Event&) {
    if (!delegate_) return;
    // The row under the pointer is recorded even when it is not selected, so keyUpEventArrow() can
    // return to it later. Scrolling by arrow key can slide rows under a resting pointer, and
    // selecting them here would take the selection away from the keys.
    delegate_->setMouseEnterIndex(index_);
    if (!delegate_->isKeyUpEventArrow()) delegate_->doSelectedRow(index_);
}

void CustomTableRowView::mouseExited(const kvui::Event&) {
    if (delegate_) delegate_->doDeselectRow(index_);
}

void CustomTableRowView::drawSelectionInRect(kvui::DrawContext& ctx, const Rect&) {
    // The menu's highlight, which reads on the list's dark ground.
    ctx.fillRect(bounds(), kvui::Color::rgb(52, 104, 190));
}

// ---- WBColorTempListView

namespace {
// The two columns' cells, as the list's interface file would have them.
kvui::TableCellView* checkMarkCell() {
    auto* cell = new kvui::TableCellView(Rect(0, 0, WBColorTempListView::kCheckWidth, WBColorTempListView::kRowHeight));
    auto* image = new kvui::ImageView(Rect(4, 4, 12, 12));
    cell->setImageView(image);
    return cell;
}

kvui::TableCellView* textAreaCell() {
    auto* cell = new kvui::TableCellView(Rect(0, 0, 80, WBColorTempListView::kRowHeight));
    auto* field = new kvui::TextField(Rect(0, 2, 78, 16));
    // The field only displays a title, so editing, border and background are all switched off.
    field->setEditable(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    field->setTextColor(kvui::Color::rgb(235, 235, 235));
    field->setFontSize(12);
    cell->setTextField(field);
    return cell;
}
}  // namespace

// Starts with no entries; setWBColorTempItem() adds them one by one.
WBColorTempListView::WBColorTempListView(const Rect& frame) : kvui::View(frame) {
    loadNibLayout(Rect(0, 0, frame.size.width, frame.size.height));
}

// Copies the entries, so later changes to the caller's list do not show here. The -1 values mean
// no hovered row, no remembered row and no current value.
WBColorTempListView::WBColorTempListView(const Rect& frame, const WBColorTempValues& dataList)
    : kvui::View(frame), hoverIndex_(-1), mousePositionIndex_(-1), currentValue_(-1) {
    // Null entries are skipped and do not take up a row: A, null, B gives A at row 0 and B at row
    // 1.
    for (const auto& e : dataList)
        if (e) WBColorTempValues_.push_back(std::make_shared<WBColorTempValueInfo>(e->title(), e->value()));
    // Comes after the entries are copied, because the layout ends by loading the table from them.
    loadNibLayout(Rect(0, 0, frame.size.width, frame.size.height));
}

WBColorTempListView::~WBColorTempListView() {
    delegate_ = nullptr;
    // The timer's block checks the list's token; cancelling keeps it from firing at all.
    TimerClass::cancelTimer();
    if (tableView_) {
        // The table keeps plain pointers to this list in three roles. They are cleared here so
        // that it cannot call back while the views are being torn down.
        tableView_->setCustomDelegate(nullptr);
        tableView_->setDelegate(nullptr);
        tableView_->setDataSource(nullptr);
    }
}

// Builds the view tree in code. The column identifiers must match the registered factories and the
// names tested in tableViewViewForTableColumnRow(), or the cells stay empty.
void WBColorTempListView::loadNibLayout(const Rect& rect) {
    view_ = new kvui::View(rect);
    scrollView_ = new kvui::ScrollView(rect);
    scrollView_->setHasVerticalScroller(true);
    scrollView_->setDrawsBackground(false);
    tableView_ = new CustomTableView(Rect(0, 0, rect.size.width, rect.size.height));
    tableView_->setRowHeight(kRowHeight);
    tableView_->addTableColumn(new kvui::TableColumn("CheckMark", kCheckWidth));
    tableView_->addTableColumn(new kvui::TableColumn("TextArea", rect.size.width - kCheckWidth));
    tableView_->registerViewFactoryForIdentifier("CheckMark", [] { return checkMarkCell(); });
    tableView_->registerViewFactoryForIdentifier("TextArea", [] { return textAreaCell(); });
    tableView_->setSelectionHighlightStyle(kvui::SelectionHighlightStyle::SourceList);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->setCustomDelegate(this);
    tableView_->setAction([this](kvui::TableView* t) { doClick(t); });
    scrollView_->setDocumentView(tableView_);
    view_->addSubview(scrollView_);
    addSubview(view_);
    // Last, since the load asks the data source and delegate set above for rows and cells.
    tableView_->reloadData();
}

// Appends without looking for duplicates, so the same value can take up two rows.
void WBColorTempListView::setWBColorTempItem(const std::string& title, int64_t value) {
    WBColorTempValues_.push_back(std::make_shared<WBColorTempValueInfo>(title, value));
    tableView_->reloadData();
}

// Scrolls to the first entry that holds the current value. With 2500, 5000 and 6500, a current
// value of 5000 gives row 1, while 4000 matches nothing and gives row 0.
void WBColorTempListView::scrollRowToVisible() {
    int row = 0;
    for (size_t i = 0; i < WBColorTempValues_.size(); ++i)
        if (WBColorTempValues_[i]->value() == currentValue_) {
            row = int(i);
            break;
        }
    tableView_->scrollRowToVisible(row);
}

// Arrow keys reach the table only while it has the focus. A list outside a window is skipped, and
// a focus already held is not set again.
void WBColorTempListView::setWBColorTempFocus() {
    if (kvui::Window* w = window())
        if (w->firstResponder() != tableView_) w->makeFirstResponder(tableView_);
}

void WBColorTempListView::drawRect(kvui::DrawContext& ctx, const Rect&) {
    ctx.fillRect(bounds(), kvui::Color::grey(kGround / 255.0));
}

void WBColorTempListView::doClick(kvui::View*) {
    // Cancelled first, or a waiting preview could arrive after the final choice.
    TimerClass::cancelTimer();
    const int64_t row = tableView_->selectedRow();
    // False marks a final choice; the hover timer passes true for a preview.
    if (inRange(row) && delegate_) delegate_->SetWBColorTempValue(*WBColorTempValues_[size_t(row)], false);
}

// Starts the half-second wait before a preview, each new row replacing the last. Entering row 3
// and then row 4 after 0.3 seconds previews only row 4, at 0.8 seconds.
void WBColorTempListView::doHoverEvent(kvui::TableView*, int64_t row) {
    if (!delegate_ || !delegate_->canHoverWBColorTempValue()) return;
    setWBColorTempFocus();
    // A pending preview of the same row keeps its time.
    if (row == hoverIndex_) return;
    // Stays set after the preview has fired, so the same row is not previewed again until another
    // row is hovered or cancelTimer() resets it.
    hoverIndex_ = row;
    TimerClass::cancelTimer();
    TimerClass::asyncAfterDelay(0.5, [this, life = lifetimeToken()] {
        // The token is tested first because the other conditions read members of the list, which
        // must still exist.
        if (life.expired() || hoverIndex_ == -1 || !inRange(hoverIndex_) || !delegate_) return;
        // Looked up now: the entry at the row when the wait ends.
        delegate_->SetWBColorTempValue(*WBColorTempValues_[size_t(hoverIndex_)], true);
    });
}

void WBColorTempListView::cancelTimer() {
    // Resetting the row as well lets the same row start a new wait later.
    hoverIndex_ = -1;
    TimerClass::cancelTimer();
}

int WBColorTempListView::numberOfRowsInTableView(kvui::TableView*) {
    kvp::systemLog("WBColorTempListView", "item count：%ld", long(WBColorTempValues_.size()));
    return int(WBColorTempValues_.size());
}

kvui::View* WBColorTempListView::tableViewViewForTableColumnRow(kvui::TableView* table, kvui::TableColumn* column,
                                                                int row) {
    // A row that no longer exists, or a missing column, gives no cell instead of reading past the
    // entries.
    if (!column || !inRange(row)) return nullptr;
    const WBColorTempValueInfo& e = *WBColorTempValues_[size_t(row)];
    auto* cell = static_cast<kvui::TableCellView*>(table->makeViewWithIdentifierOwner(column->identifier(), this));
    if (!cell) return nullptr;
    if (column->identifier() == "CheckMark") {
        // Every entry equal to the current value gets the tick, so duplicates are all marked.
        const bool on = e.value() == currentValue_;
        if (kvui::ImageView* image = cell->imageView()) {
            // Both cases are written each time, since a table may hand back a used cell that still
            // shows an old tick.
            image->setHidden(!on);
            image->setImage(on ? kvui::Image::imageNamed(kCheckMark) : kvui::Image());
        }
    } else if (column->identifier() == "TextArea") {
        if (kvui::TextField* field = cell->textField()) field->setStringValue(e.title());
    }
    return cell;
}

kvui::TableRowView* WBColorTempListView::tableViewRowViewForRow(kvui::TableView* table, int row) {
    auto* rowView = new CustomTableRowView(Rect(0, 0, table->frame().size.width, kRowHeight));
    rowView->setIdentifier("NSTableViewRowViewKey");
    // The row view reports this index with its mouse events, so it has to match the row it is made
    // for.
    rowView->setIndex(row);
    rowView->setDelegate(this);
    return rowView;
}

// Mouse and arrow keys both change the selection, so both lead to a preview through here. A
// cleared selection is ignored and leaves a running wait as it is.
void WBColorTempListView::tableViewSelectionDidChange(kvui::TableView* table) {
    const int64_t row = table->selectedRow();
    if (inRange(row)) doHoverEvent(table, row);
}

// False replaces the selection instead of extending it, so one row is selected at a time.
void WBColorTempListView::selectAlone(int64_t row) {
    tableView_->selectRowIndexesByExtendingSelection({int(row)}, false);
}

void WBColorTempListView::keyDownEnterKey() {
    if (tableView_->selectedRow() >= 0) doClick(tableView_);
}

void WBColorTempListView::keyDownEventDownArrow() {
    const int64_t sel = tableView_->selectedRow();
    // With nothing selected the first press goes to row 0. In a list of five, row 4 gives 5, which
    // is out of range, so the selection stops at the end without wrapping.
    const int64_t next = sel < 0 ? 0 : sel + 1;
    if (!inRange(next)) return;
    // Set before the selection and the scroll, as both can bring mouse events that must already
    // see the keys in control.
    isKeyDown_ = true;
    selectAlone(next);
    tableView_->scrollRowToVisible(int(next));
}

void WBColorTempListView::keyDownEventUpArrow() {
    const int64_t sel = tableView_->selectedRow();
    // Covers both no selection (-1) and the top row (0).
    if (sel <= 0) return;
    isKeyDown_ = true;
    selectAlone(sel - 1);
    tableView_->scrollRowToVisible(int(sel - 1));
}

// Ends arrow-key control. If the pointer entered a row in the meantime, that row is selected
// again, and the remembered index is used up so this happens once.
void WBColorTempListView::keyUpEventArrow() {
    if (isKeyDown_ && mousePositionIndex_ != -1) {
        if (inRange(mousePositionIndex_)) selectAlone(mousePositionIndex_);
        mousePositionIndex_ = -1;
    }
    isKeyDown_ = false;
}

void WBColorTempListView::doSelectedRow(int64_t row) {
    if (!inRange(row)) return;
    selectAlone(row);
}

// Called when the pointer leaves a row; an index that is no longer valid is ignored.
void WBColorTempListView::doDeselectRow(int64_t row) {
    if (inRange(row)) tableView_->deselectRow(int(row));
}
