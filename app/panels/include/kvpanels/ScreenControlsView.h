#pragma once
// The strip above the live view: the live/preview switch, the zoom and the mouse tools, bound
// to the screen controls' controller (id 266). Live view needs computer priority: under camera
// priority the start asks the title bar for it (8206) and goes on when 8207 comes; every 8207
// ends that wait, and only one that finds computer priority starts live view.
//
// Its three flags are written from the event threads, the workers and the main thread.
#include <atomic>
#include <cstdint>
#include <vector>

#include "controls/imagebuttons.h"
#include "kvcontrollers/KVTCtrlLiveViewSwitchAndZoom.h"
#include "kvcontrollers/KVTWin.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvui/controls.h"

class CKVCamera;

class ScreenControlsView : public NSBaseView {
public:
    // The panel's view tree, at its one-row size.
    explicit ScreenControlsView(kvui::Point origin = {});
    ~ScreenControlsView() override { unbindController(); }

    void initialize();
    void update(int64_t code) override;
    bool shortcutFunction(int32_t function) override;

    // Actions (main thread); each clears the busy flag when its work is done, except the
    // hand-overs to the title bar (8206, 8208), which it clears.
    void didPushChangeLiveView(kvui::Control* sender);
    void didPushRotateButton(kvui::Control* sender);
    void didPushZoomX1(kvui::Control* sender);
    void didPushZoomIn(kvui::Control* sender);
    void didPushZoomOut(kvui::Control* sender);
    void didPushHandTool(kvui::Control* sender);
    void onZoomMinus(kvui::Control* sender);
    void onZoomPlus(kvui::Control* sender);
    void didChangeZoom(kvui::Control* slider);
    void shortcutProcZoomIn();
    void shortcutProcZoomOut();
    void shortcutProcHandTool();
    void shortcutProcChangeZoom(int32_t percent);
    // The fixed zoom of a shortcut function 13..21 for the connected model; 0 for others.
    int32_t shortcutZoom(int32_t function);

    // 1 selects live, any other value preview.
    void changeLiveButtonState(int n);
    void setControlEnable(bool e);
    void updateBufferCapacity();
    void updateZoomSlider();
    void changeZoomVal(int32_t percent);
    void LiveViewSwitchAndZoomChangeControlHide();
    // Layer-backed, bound to a new switch-and-zoom controller, the switch group's background,
    // the buttons' pictures, preview selected.
    void initializeController();
    // The panel's item: its rectangle in window coordinates, margins 1, left in row 0 and
    // column 0 in every state.
    void initPanelLiveviewSwitch(KVTWinScreenControlItem* item);
    // Mode 0 one row, 1 and 2 two rows; the origin stays.
    void setScreenControlPane(int64_t mode);
    double getWidth(int64_t mode) const;
    double getHeight(int64_t mode) const;
    // The zoom percents of the model's zoom steps 1..N.
    std::vector<int32_t> GetSupportZoomValues();

    KVTCtrlLiveViewSwitchAndZoom* switchController() const {
        return static_cast<KVTCtrlLiveViewSwitchAndZoom*>(kvtController());
    }

    kvui::View* btnSwitchLiveAndPreview() const { return switchGroup_; }
    kvui::View* zoomView() const { return zoomGroup_; }
    kvui::View* toolView() const { return toolGroup_; }
    kvui::Button* btnChangeLiveview() const { return live_; }
    kvui::Button* btnChangePreview() const { return preview_; }
    kvui::Slider* zoomSlider() const { return slider_; }
    kvui::TextField* scaleFactor() const { return scale_; }
    tethrix::controls::CButton* btnZoomMinus() const { return minus_; }
    tethrix::controls::CButton* btnZoomPlus() const { return plus_; }
    tethrix::controls::CButton* btnZoomX1() const { return x1_; }
    tethrix::controls::CButton* btnRotate() const { return rotate_; }
    tethrix::controls::CToggleButton* btnZoomIn() const { return zoomIn_; }
    tethrix::controls::CToggleButton* btnZoomOut() const { return zoomOut_; }
    tethrix::controls::CToggleButton* btnHandTool() const { return hand_; }

    std::atomic<bool> isLiveviewStopped{false};
    std::atomic<bool> isWaitForPriorityChanged{false};
    std::atomic<bool> isProcessingZoomX1{false};

private:
    // The enables and disables so far (main thread): a later one may run during a read.
    uint64_t enableRequests_ = 0;
    CKVCamera* camera() const;
    bool connected() const;
    bool movieMode() const;
    // Whether a focus-bracketing end point is being picked (no sequential link: no pick).
    static bool endPointPicking();
    static void setNavigatorLive(bool on);
    void clearBusy() const;
    // The start once computer priority is set, on a worker: touches the view only through
    // the handle.
    void startLiveView(KVTCtrlLiveViewSwitchAndZoom* c, const MainHandle& main);
    void setToolsOff();
    // The hand tool's task also clears the busy flag (zoom in and out leave it to the step).
    void pushTool(tethrix::controls::CToggleButton* button, void (KVTCtrlLiveViewSwitchAndZoom::*set)(bool), bool clears);

    kvui::View *switchGroup_, *zoomGroup_, *toolGroup_;
    kvui::Button *live_, *preview_;
    kvui::Slider* slider_;
    kvui::TextField* scale_;
    tethrix::controls::CButton *minus_, *plus_, *x1_, *rotate_;
    tethrix::controls::CToggleButton *zoomIn_, *zoomOut_, *hand_;
};
