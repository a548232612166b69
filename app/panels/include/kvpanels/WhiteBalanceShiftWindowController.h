#pragma once
// The white-balance shift window: a 19 x 19 map of the shift pair (R, B), each -9 to +9, whose
// clicked cell is sent to the camera through the camera-controls controller. The controller
// keeps the cells and the marker; the map and its image view only show them.
//
// The opener creates the window controller, sets itself as delegate and the controller, raises
// the window to level 25, places it and runs it modally; closeWBShiftWindow ends the run, and
// the window controller is freed only after the run has returned, never inside its own call.
//
// Threads: everything here runs on the main thread, except the camera write, which runs on the
// window's own serial queue (two quick clicks end at the second) with a counted reference on
// the controller. The write's follow-up (the pair, the marker, the labels) comes back to the
// main thread as a task dropped once the map view has gone.
#include <cstdint>
#include <memory>

#include "kvplatform/dispatch.h"
#include "kvui/controls.h"
#include "kvui/view.h"

class KVTCtrlCamera;

class WBShiftViewDelegate {
public:
    virtual ~WBShiftViewDelegate() = default;
    virtual void notifyMouseClickedValueB(int64_t r, int64_t b) = 0;
};

class WBShiftWindowDelegate {
public:
    virtual ~WBShiftWindowDelegate() = default;
    virtual void closeWBShiftWindow() = 0;
};

// The map picture over the whole map, and the marker the controller holds.
class WhiteBalanceShiftImageView : public kvui::ImageView {
public:
    WhiteBalanceShiftImageView(const kvui::Rect& frame, KVTCtrlCamera* controller);
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    // The oval drawn now: the marker square inset by 2; empty without a marker.
    kvui::Rect markerOvalRect() const;

private:
    KVTCtrlCamera* kvtController_;  // not counted
};

// The map: unflipped, y up, so that the controller's cells keep their bottom-left origin.
class WhiteBalanceShiftView : public kvui::View {
public:
    static constexpr double kGridInset = 6.5;  // the cells start this far in
    static constexpr double kTickLength = 13;

    using kvui::View::View;
    // Once: takes the controller and has it build the cells; makes the image view.
    void initializeWBShiftRect(KVTCtrlCamera* controller);
    void mouseDown(const kvui::Event& e) override;
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    double GetWBShiftAreaWidth() const { return bounds().size.width - 26; }
    double GetWBShiftAreaHeight() const { return bounds().size.height - 26; }

    WBShiftViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WBShiftViewDelegate* d) { delegate_ = d; }
    KVTCtrlCamera* kvtController() const { return kvtController_; }
    void setKvtController(KVTCtrlCamera* c) { kvtController_ = c; }
    WhiteBalanceShiftImageView* imageView() const { return imageView_; }

private:
    KVTCtrlCamera* kvtController_ = nullptr;  // not counted
    WBShiftViewDelegate* delegate_ = nullptr;
    WhiteBalanceShiftImageView* imageView_ = nullptr;  // a subview
};

class WhiteBalanceShiftWindowController : public kvui::WindowDelegate, public WBShiftViewDelegate {
public:
    // The window's content and the map's size (the map picture's own: cells of 10 points).
    static constexpr double kMapSide = 203;
    static constexpr double kMargin = 20;
    static constexpr double kLabelRow = 30;

    WhiteBalanceShiftWindowController();
    ~WhiteBalanceShiftWindowController() override;
    WhiteBalanceShiftWindowController(const WhiteBalanceShiftWindowController&) = delete;
    WhiteBalanceShiftWindowController& operator=(const WhiteBalanceShiftWindowController&) = delete;

    // The window, built on first use (then windowDidLoad runs): set the controller first.
    kvui::Window* window();
    void windowDidLoad();

    void notifyMouseClickedValueB(int64_t r, int64_t b) override;
    void updateWindowSettings();
    bool windowShouldClose(kvui::Window* window) override;
    void windowWillClose(kvui::Window* window) override;
    void closeWindow();

    kvui::TextField* lblShiftRValue() const { return lblShiftRValue_; }
    kvui::TextField* lblShiftBValue() const { return lblShiftBValue_; }
    WhiteBalanceShiftView* viewWBShiftView() const { return viewWBShiftView_; }
    WBShiftWindowDelegate* delegate() const { return delegate_; }
    void setDelegate(WBShiftWindowDelegate* d) { delegate_ = d; }
    KVTCtrlCamera* kvtController() const { return kvtController_; }
    void setKvtController(KVTCtrlCamera* c) { kvtController_ = c; }
    int64_t currentShiftR() const { return currentShiftR_; }
    int64_t currentShiftB() const { return currentShiftB_; }
    int64_t previusShiftR() const { return previusShiftR_; }
    int64_t previusShiftB() const { return previusShiftB_; }

private:
    void load();

    std::unique_ptr<kvui::Window> window_;
    kvui::TextField* lblShiftRValue_ = nullptr;
    kvui::TextField* lblShiftBValue_ = nullptr;
    WhiteBalanceShiftView* viewWBShiftView_ = nullptr;
    int64_t currentShiftR_ = 0, currentShiftB_ = 0;
    int64_t previusShiftR_ = 0, previusShiftB_ = 0;
    WBShiftWindowDelegate* delegate_ = nullptr;
    KVTCtrlCamera* kvtController_ = nullptr;  // not counted
    // The camera writes, one at a time in click order; pending ones still run after the window.
    std::shared_ptr<kvp::DispatchQueue> writes_;
};
