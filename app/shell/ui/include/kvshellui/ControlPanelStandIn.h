#pragma once
// Until the control panel exists, a least window stands for it: it shows the main menu in
// its menu bar over an empty panel, answers the menus with the camera's zoom steps (the
// live-view controller's) and no area move, and carries out the priority switch (function
// 8) as the panel's title bar will. It logs every function it is given. The status item opens
// it (and a test run at start, TetherTaskUI::kOpenControlPanelVariable). With
// kSeriesVariable set it also shows a switch that puts the session into sequential shooting
// and out of it, as a series that the panel starts and ends does, so that a test can have the
// camera's own shots saved as a series.
#include <cstdint>
#include <memory>
#include <vector>

#include "kvshellui/TetherTaskDelegate.h"
#include "kvui/controls.h"
#include "kvui/view.h"

class TetherTaskUI;

// Told when the control panel's window closes.
class ControlPanelDelegate {
public:
    virtual ~ControlPanelDelegate() = default;
    virtual void closeDiravedudProUI() = 0;
};

class ControlPanelStandIn : public TetherTaskDelegate, public kvui::WindowDelegate {
public:
    static constexpr int32_t kPriorityFunction = 8;
    static constexpr const char* kSeriesVariable = "TETHRIX_TEST_SERIES";
    static constexpr const char* kSeriesIdentifier = "Series";

    ControlPanelStandIn(TetherTaskUI& ui, ControlPanelDelegate* delegate);
    ~ControlPanelStandIn() override;
    ControlPanelStandIn(const ControlPanelStandIn&) = delete;
    ControlPanelStandIn& operator=(const ControlPanelStandIn&) = delete;

    // Shows the window and registers its shortcut listener.
    void show();
    // Open, visible and not minimised.
    bool isShown() const;
    kvui::Window& window() { return window_; }

    std::vector<int64_t> delegateTetherTaskSupportZoomArray() override;
    bool delegateTetherTaskUpdateAreaMoveMenuState() override { return false; }
    // Its close box: the listener goes and the delegate is told.
    void windowWillClose(kvui::Window* window) override;
    // The test's series switch, when shown.
    kvui::Button* seriesSwitch() const { return series_; }

private:
    static bool shortcut(int32_t function, void* context);
    void switchPriority();
    void switchSeries(bool on);

    TetherTaskUI& ui_;
    ControlPanelDelegate* delegate_;
    kvui::Window window_;
    kvui::Button* series_ = nullptr;
    bool listening_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
