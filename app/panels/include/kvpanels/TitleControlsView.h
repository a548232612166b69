#pragma once
// The title bar above the detail-settings list: the camera's name, whether the camera body may
// be operated, the camera's shot buffer as a thin bar, the computer and camera priority
// buttons and the move of the main window to the next screen. Bound to the title-pane
// controller (id 270), which its holder adds to a container with mask 8319.
//
// It also carries out the priority switches the screen controls ask for (8206, 8208). A
// computer-priority request always ends with 8207 through the camera object: the controller
// raises it after a good switch, this panel on every other way out, so that a live-view start
// waiting for it never stays waiting.
#include <cstdint>
#include <vector>

#include "controls/cells.h"
#include "controls/imagebuttons.h"
#include "kvcontrollers/KVTCtrlTitlePain.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvplatform/notify.h"
#include "kvui/controls.h"
#include "kvui/view.h"

class TitleControlsView : public NSBaseView {
public:
    static constexpr double kWidth = 340, kHeight = 44;
    // Background of the bar, and of the name and the buffer bar.
    static constexpr int kBackgroundGrey = 21, kBaseGrey = 154;
    // Title colours of a selected and an unselected priority button.
    // The buffer bar as drawn, and the cell's own inset around its track above and below.
    static constexpr double kBufferBarHeight = 3, kBufferInset = 4;
    static constexpr kvui::Color kSelectedInk{0, 0, 0, 255}, kUnselectedInk{200, 200, 200, 255};

    // The view tree, its controller bound, the screen-change observer, the first refresh.
    explicit TitleControlsView(const kvui::Rect& frame = {0, 0, kWidth, kHeight});
    ~TitleControlsView() override;

    void initializeProperty() override;
    void update(int64_t code) override;
    bool shortcutFunction(int32_t function) override;

    // State 1: selected (black title, the selected picture); any other: not selected.
    void setButtonTitleAtState(kvui::Button* button, int state);
    void setPCModeOn();
    void setCAMERAModeOn();
    void setPriorityBtnEnable(bool on);
    std::vector<kvui::Button*> priorityButtonsList() const { return {btnPCPriority_, btnCameraPriority_}; }
    void updateMenuState();
    void checkPriority();
    // Main thread; sender is one of the two priority buttons. Clears the busy flag on every path.
    void changePriority(kvui::Button* sender);
    void setProductName();
    void updateCameraOperatable();
    // Main thread. Clears the busy flag on every path.
    void didPushChangeDisplay(kvui::Control* sender);
    // Where the window goes on the target screen, keeping its place and size relative to the
    // current screen and at least its minimum size; screen coordinates, y up.
    static kvui::Rect moveWindowRect(const kvui::Rect& window, kvui::Size minSize, const kvui::Rect& target,
                                     const kvui::Rect& current);
    // Moves this view's window so (leaving full screen for the move and entering it again).
    void moveWindowRect(const kvui::Rect& target, const kvui::Rect& current);
    bool isFullScreen() const;
    void screenParametersChanged();

    KVTCtrlTitlePain* titleController() const { return static_cast<KVTCtrlTitlePain*>(kvtController()); }

    tethrix::controls::CButton* btnChangeDisplay() const { return btnChangeDisplay_; }
    kvui::Button* btnPCPriority() const { return btnPCPriority_; }
    kvui::Button* btnCameraPriority() const { return btnCameraPriority_; }
    kvui::View* productionNameLabelBaseView() const { return nameBase_; }
    kvui::TextField* productionNamelabel() const { return nameLabel_; }
    kvui::ImageView* cameraOperatable() const { return cameraOperatable_; }
    tethrix::controls::CustomProgressIndicator* progressBufferStatus() const { return buffer_; }
    kvui::View* progressBufferStatusBaseView() const { return bufferBase_; }

private:
    void clearBusy() const;
    void raisePriorityChanged() const;

    tethrix::controls::CButton* btnChangeDisplay_;
    kvui::Button *btnPCPriority_, *btnCameraPriority_;
    kvui::View *nameBase_, *bufferBase_;
    kvui::TextField* nameLabel_;
    kvui::ImageView* cameraOperatable_;
    tethrix::controls::CustomProgressIndicator* buffer_;
    kvp::NotificationCenter::Token screensObserver_ = 0;
};
