#pragma once
// What the list stands on until the views of later work come: a title bar that holds its
// controller, the navigator pane, and a least pane for every other section.
// Each records the codes that reach its update:, for the tests of the list.
#include <cstdint>
#include <mutex>
#include <vector>

#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlTitlePain.h"
#include "kvliveviewui/HistogramView.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvpanelbase/NaviResizeDelegate.h"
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

// The navigator pane ("SettingLiveViewNav"): bound to the navigator controller, it hears the
// live-view frames, and tells its resize delegate of every new height.
class SettingListValueLiveNav : public RecordingPane {
public:
    using RecordingPane::RecordingPane;
    ~SettingListValueLiveNav() override;
    void initializeProperty(KVTBase* controller) override;
    bool receivesLiveViewEvents() const override { return true; }
    // Not retained; may be none.
    void setNaviResizeDelegate(NaviResizeDelegate* d) { naviResizeDelegate_ = d; }
    NaviResizeDelegate* naviResizeDelegate() const { return naviResizeDelegate_; }
    // The navigator took this height: the delegate hears it.
    void navigatorDidResize(double height);
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;

    static constexpr double kPictureWidth = 296, kPictureHeight = 222;

private:
    NaviResizeDelegate* naviResizeDelegate_ = nullptr;
    kvui::Image picture_;
};

// Any other section's pane: bound when the list hands it a controller of its section's class.
template <class Controller>
class LeastSettingPane final : public RecordingPane {
public:
    using RecordingPane::RecordingPane;
    ~LeastSettingPane() override { setKvtController(nullptr); }
    void initializeProperty(KVTBase* controller) override { bindController<Controller>(controller); }
};
