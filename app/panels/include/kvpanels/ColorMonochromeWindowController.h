#pragma once
// The colour and monochrome window: a 37 x 37 map of the monochrome colour pair (WC upwards,
// RG to the right, each -180 to +180 in steps of 10, shown divided by 10), whose clicked cell
// is sent to the camera through the image-quality controller. A pair the camera refuses leaves
// the window as it was. The controller keeps the cells and the marker; the map view and its
// image view each hold a counted reference on it.
//
// Opening, closing and threads are as for the white-balance shift window: the opener frees the
// window controller after the modal run has returned; the write runs on the window's serial
// queue holding a reference, and its follow-up comes back to the main thread while the map
// view lives.
#include <cstdint>
#include <memory>

#include "kvplatform/dispatch.h"
#include "kvui/controls.h"
#include "kvui/view.h"

class KVTCtrlImageQualitySettings;

class ColorMonochromeViewDelegate {
public:
    virtual ~ColorMonochromeViewDelegate() = default;
    virtual void notifyMouseClickedValueRG(int64_t wc, int64_t rg) = 0;
};

class ColorMonochromeWindowDelegate {
public:
    virtual ~ColorMonochromeWindowDelegate() = default;
    virtual void closeColorMonochromeWindow() = 0;
};

// The map picture and the marker; holds one reference on its controller.
class ColorMonochromeImageView : public kvui::ImageView {
public:
    explicit ColorMonochromeImageView(const kvui::Rect& frame);
    ~ColorMonochromeImageView() override;
    // Only the first controller given is taken (and counted).
    void setKVTController(KVTCtrlImageQualitySettings* controller);
    KVTCtrlImageQualitySettings* kvtController() const { return kvtController_; }
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    // The oval drawn now: exactly the marker square; empty without a marker.
    kvui::Rect markerOvalRect() const;

private:
    KVTCtrlImageQualitySettings* kvtController_ = nullptr;
};

// The map: unflipped, y up, the controller's cells with their bottom-left origin.
class ColorMonochromeView : public kvui::View {
public:
    static constexpr double kGridInset = 20;

    using kvui::View::View;
    ~ColorMonochromeView() override;
    // Once: takes and counts the controller and has it build the cells; makes the image view.
    void initializeColorMonochromeRect(KVTCtrlImageQualitySettings* controller);
    void mouseDown(const kvui::Event& e) override;

    ColorMonochromeViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ColorMonochromeViewDelegate* d) { delegate_ = d; }
    KVTCtrlImageQualitySettings* kvtController() const { return kvtController_; }
    ColorMonochromeImageView* imageView() const { return imageView_; }

private:
    KVTCtrlImageQualitySettings* kvtController_ = nullptr;  // counted
    ColorMonochromeViewDelegate* delegate_ = nullptr;
    ColorMonochromeImageView* imageView_ = nullptr;  // a subview
};

class ColorMonochromeWindowController : public kvui::WindowDelegate, public ColorMonochromeViewDelegate {
public:
    // The map picture's own size: cells of 6 points.
    static constexpr double kMapSide = 262;
    static constexpr double kMargin = 20;
    static constexpr double kLabelRow = 30;

    ColorMonochromeWindowController();
    ~ColorMonochromeWindowController() override;
    ColorMonochromeWindowController(const ColorMonochromeWindowController&) = delete;
    ColorMonochromeWindowController& operator=(const ColorMonochromeWindowController&) = delete;

    // The window, built on first use (then windowDidLoad runs): set the controller first.
    kvui::Window* window();
    void windowDidLoad();

    void notifyMouseClickedValueRG(int64_t wc, int64_t rg) override;
    void updateWindowSettings();
    bool windowShouldClose(kvui::Window* window) override;
    void windowWillClose(kvui::Window* window) override;
    void closeWindow();

    kvui::TextField* lblWCValue() const { return lblWCValue_; }
    kvui::TextField* lblRGValue() const { return lblRGValue_; }
    ColorMonochromeView* viewColorMonochrome() const { return viewColorMonochrome_; }
    ColorMonochromeWindowDelegate* delegate() const { return delegate_; }
    void setDelegate(ColorMonochromeWindowDelegate* d) { delegate_ = d; }
    KVTCtrlImageQualitySettings* kvtController() const { return kvtController_; }
    void setKvtController(KVTCtrlImageQualitySettings* c) { kvtController_ = c; }
    int64_t currentWC() const { return currentWC_; }
    int64_t currentRG() const { return currentRG_; }
    int64_t previusWC() const { return previusWC_; }
    int64_t previusRG() const { return previusRG_; }

private:
    void load();
    void showPair(int64_t wc, int64_t rg);

    std::unique_ptr<kvui::Window> window_;
    kvui::TextField* lblWCValue_ = nullptr;
    kvui::TextField* lblRGValue_ = nullptr;
    ColorMonochromeView* viewColorMonochrome_ = nullptr;
    int64_t currentWC_ = 0, currentRG_ = 0;
    int64_t previusWC_ = 0, previusRG_ = 0;
    ColorMonochromeWindowDelegate* delegate_ = nullptr;
    KVTCtrlImageQualitySettings* kvtController_ = nullptr;  // not counted here
    std::shared_ptr<kvp::DispatchQueue> writes_;
};
