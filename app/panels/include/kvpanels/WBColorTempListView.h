#pragma once
// The colour-temperature list of the white-balance menu: one row per temperature the camera
// allows, a check mark on the one in force. Resting on a row (pointer or arrow keys) for half a
// second previews it through the delegate; a click or Return chooses it. The list keeps no
// camera state; its delegate (the camera controls panel) talks to the controller.
//
// Threads: main thread only. The hover timer is a one-shot kit timer on the kit's clock; its
// block checks the list's lifetime token, so a list gone before it fires is left alone.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kvui/scroll.h"
#include "kvui/table.h"
#include "kvui/view.h"

namespace kvui {
class Timer;
}

// One process-wide one-shot timer: a new one replaces the one held (callers cancel first).
class TimerClass {
public:
    // Dates are on the kit's clock (kvui::Clock::main().now()).
    static void setTimer(double date, std::function<void()> block);
    static void asyncAfterDelay(double seconds, std::function<void()> block);
    static void asyncAfterDate(double date, std::function<void()> block);
    // Harmless when it fired or was cancelled already.
    static void cancelTimer();
    static bool isPending();
};

// One row: the temperature's text as the camera object words it, and its camera value.
class WBColorTempValueInfo {
public:
    WBColorTempValueInfo() = default;
    WBColorTempValueInfo(std::string title, int64_t value) : title_(std::move(title)), value_(value) {}
    std::string title() const {
        std::lock_guard<std::mutex> l(m_);
        return title_;
    }
    void setTitle(std::string t) {
        std::lock_guard<std::mutex> l(m_);
        title_ = std::move(t);
    }
    int64_t value() const { return value_; }
    void setValue(int64_t v) { value_ = v; }
    void reset() {
        setTitle({});
        value_ = 0;
    }

private:
    mutable std::mutex m_;
    std::string title_;
    int64_t value_ = 0;
};
using WBColorTempValues = std::vector<std::shared_ptr<WBColorTempValueInfo>>;

class WBColorTempListViewDelegate {
public:
    virtual ~WBColorTempListViewDelegate() = default;
    virtual void SetWBColorTempValue(const WBColorTempValueInfo& entry, bool isHover) = 0;
    virtual bool canHoverWBColorTempValue() = 0;
};

class CustomTableViewDelegate {
public:
    virtual ~CustomTableViewDelegate() = default;
    virtual void keyDownEnterKey() = 0;
    virtual void keyDownEventDownArrow() = 0;
    virtual void keyDownEventUpArrow() = 0;
    virtual void keyUpEventArrow() = 0;
};

class CustomTableRowViewDelegate {
public:
    virtual ~CustomTableRowViewDelegate() = default;
    virtual void setMouseEnterIndex(int64_t row) = 0;
    virtual bool isKeyUpEventArrow() = 0;
    virtual void doSelectedRow(int64_t row) = 0;
    virtual void doDeselectRow(int64_t row) = 0;
};

// Return, Down and Up go to the delegate, other keys to the kit's table; pointer movement over
// it (through its tracking area) also reaches the delegate, after the table's own handling.
class CustomTableView : public kvui::TableView {
public:
    explicit CustomTableView(const kvui::Rect& frame);
    ~CustomTableView() override;
    CustomTableViewDelegate* customDelegate() const { return customDelegate_; }
    void setCustomDelegate(CustomTableViewDelegate* d) { customDelegate_ = d; }
    void keyDown(const kvui::Event& e) override;
    void mouseMoved(const kvui::Event& e) override;

private:
    CustomTableViewDelegate* customDelegate_ = nullptr;
    std::shared_ptr<kvui::TrackingArea> trackingArea_;
};

// A row view that tracks the pointer entering and leaving it.
class CustomTableRowView : public kvui::TableRowView {
public:
    explicit CustomTableRowView(const kvui::Rect& frame);
    ~CustomTableRowView() override;
    int64_t index() const { return index_; }
    void setIndex(int64_t i) { index_ = i; }
    CustomTableRowViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CustomTableRowViewDelegate* d) { delegate_ = d; }
    void mouseEntered(const kvui::Event& e) override;
    void mouseExited(const kvui::Event& e) override;
    void drawSelectionInRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;

private:
    int64_t index_ = 0;
    CustomTableRowViewDelegate* delegate_ = nullptr;  // not owned
    std::shared_ptr<kvui::TrackingArea> trackingArea_;
};

class WBColorTempListView : public kvui::View,
                            public kvui::TableViewDataSource,
                            public kvui::TableViewDelegate,
                            public CustomTableViewDelegate,
                            public CustomTableRowViewDelegate {
public:
    static constexpr double kRowHeight = 20, kCheckWidth = 20;
    static constexpr int kGround = 38;  // the list's dark grey
    // The check mark's picture.
    static constexpr const char* kCheckMark = "M_CHECK.png";

    // Without entries, the three indexes at 0.
    explicit WBColorTempListView(const kvui::Rect& frame);
    WBColorTempListView(const kvui::Rect& frame, const WBColorTempValues& dataList);
    ~WBColorTempListView() override;

    void loadNibLayout(const kvui::Rect& rect);
    void SetCurrentValue(int64_t value) { currentValue_ = value; }
    int64_t currentValue() const { return currentValue_; }
    void setWBColorTempItem(const std::string& title, int64_t value);
    void scrollRowToVisible();
    // Gives the table the keys: once the list's menu opens (never from painting).
    void setWBColorTempFocus();
    void doClick(kvui::View* sender);
    void doHoverEvent(kvui::TableView* table, int64_t row);
    void cancelTimer();

    WBColorTempListViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WBColorTempListViewDelegate* d) { delegate_ = d; }
    kvui::View* view() const { return view_; }
    kvui::ScrollView* scrollView() const { return scrollView_; }
    CustomTableView* tableView() const { return tableView_; }
    const WBColorTempValues& entries() const { return WBColorTempValues_; }
    int64_t hoverIndex() const { return hoverIndex_; }
    int64_t mousePositionIndex() const { return mousePositionIndex_; }
    bool isKeyDown() const { return isKeyDown_; }
    bool acceptsFirstResponder() const override { return true; }
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;

    // Table data.
    int numberOfRowsInTableView(kvui::TableView* table) override;
    kvui::View* tableViewViewForTableColumnRow(kvui::TableView* table, kvui::TableColumn* column, int row) override;
    kvui::TableRowView* tableViewRowViewForRow(kvui::TableView* table, int row) override;
    void tableViewSelectionDidChange(kvui::TableView* table) override;

    void keyDownEnterKey() override;
    void keyDownEventDownArrow() override;
    void keyDownEventUpArrow() override;
    void keyUpEventArrow() override;
    void setMouseEnterIndex(int64_t row) override { mousePositionIndex_ = row; }
    bool isKeyUpEventArrow() override { return isKeyDown_; }
    void doSelectedRow(int64_t row) override;
    void doDeselectRow(int64_t row) override;

private:
    bool inRange(int64_t row) const { return row >= 0 && row < int64_t(WBColorTempValues_.size()); }
    void selectAlone(int64_t row);

    WBColorTempValues WBColorTempValues_;
    int64_t hoverIndex_ = 0, mousePositionIndex_ = 0, currentValue_ = 0;
    bool isKeyDown_ = false;
    WBColorTempListViewDelegate* delegate_ = nullptr;  // not owned
    kvui::View* view_ = nullptr;
    kvui::ScrollView* scrollView_ = nullptr;
    CustomTableView* tableView_ = nullptr;
};
