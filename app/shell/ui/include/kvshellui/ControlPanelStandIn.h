#pragma once
// Until the control panel exists, a least window stands for it: it shows the main menu in
// its menu bar over an empty panel, answers the menus with the camera's zoom steps (the
// live-view controller's) and no area move, and carries out the priority switch (function
// 8) as the panel's title bar will. It logs every function it is given. Only a test run
// opens it (TetherTaskUI::kOpenControlPanelVariable).
#include <cstdint>
#include <memory>
#include <vector>

#include "kvshellui/TetherTaskDelegate.h"
#include "kvui/view.h"

class TetherTaskUI;

class ControlPanelStandIn : public TetherTaskDelegate, public kvui::WindowDelegate {
public:
    static constexpr int32_t kPriorityFunction = 8;

    explicit ControlPanelStandIn(TetherTaskUI& ui);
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
    // Its close box: the listener goes and the menus follow.
    void windowWillClose(kvui::Window* window) override;

private:
    static bool shortcut(int32_t function, void* context);
    void switchPriority();

    TetherTaskUI& ui_;
    kvui::Window window_;
    bool listening_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
