#pragma once
// What the list stands on until the views of later work come: a title bar that holds its
// controller, and a least pane for every other section.
// Each records the codes that reach its update:, for the tests of the list.
#include <cstdint>
#include <mutex>
#include <vector>

#include "kvcontrollers/KVTCtrlTitlePain.h"
#include "kvliveviewui/HistogramView.h"
#include "kvliveviewui/NavigatorViews.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvui/controls.h"

// The codes a view was called with, in order; any thread.
class PaneRecord {
public:
    void add(int64_t code);
    std::vector<int64_t> codes() const;
    int count(int64_t code) const;
    void clear();

private:
    mutable std::mutex m_;
    std::vector<int64_t> codes_;
};

// The title bar: it makes its controller as the panel does (shown from the start) and shows the
// camera's name.
class TitleBarStandIn : public NSBaseView {
public:
    explicit TitleBarStandIn(const kvui::Rect& frame = {0, 0, 340, 44});
    ~TitleBarStandIn() override;
    bool isFlipped() const override { return true; }
    void initializeProperty() override;
    void update(int64_t code) override;
    void frameDidChange() override;
    KVTCtrlTitlePain* titleController() const { return static_cast<KVTCtrlTitlePain*>(kvtController()); }
    kvui::TextField* productionNamelabel() const { return productionNamelabel_; }

    PaneRecord record;
    static constexpr kvui::Color kBackground{21, 21, 21, 255};

private:
    // Reads the name where it is called, shows it on the main queue.
    void setProductName();
    kvui::TextField* productionNamelabel_;
};

// A pane that notes every code its update: gets.
class RecordingPane : public NSTableBaseCellView {
public:
    using NSTableBaseCellView::NSTableBaseCellView;
    void update(int64_t code) override { record.add(code); }
    PaneRecord record;
};

// Any other section's pane: bound when the list hands it a controller of its section's class.
template <class Controller>
class LeastSettingPane final : public RecordingPane {
public:
    using RecordingPane::RecordingPane;
    ~LeastSettingPane() override { setKvtController(nullptr); }
    void initializeProperty(KVTBase* controller) override { bindController<Controller>(controller); }
};
