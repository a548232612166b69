// The colour and monochrome window: its controller, the map view and the map's image view.
#include "kvpanels/ColorMonochromeWindowController.h"

#include "PanelCommon.h"
#include "PickWindowParts.h"
#include "kvcontrollers/KVTCtrlImageQualitySettings.h"
#include "kvui/application.h"

using kvui::Rect;

// ---- the image view

ColorMonochromeImageView::ColorMonochromeImageView(const Rect& frame) : kvui::ImageView(frame) {
    setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
    setImage(kvui::Image::imageNamed("PIXMAP_MONOCOLOR"));
}

ColorMonochromeImageView::~ColorMonochromeImageView() {
    // Gives back the reference taken in setKVTController.
    if (kvtController_) kvtController_->Release();
}

void ColorMonochromeImageView::setKVTController(KVTCtrlImageQualitySettings* controller) {
    // Only the first controller is kept; a later one or a null is ignored, so one AddRef matches
    // the one Release in the destructor.
    if (kvtController_ || !controller) return;
    controller->AddRef();
    kvtController_ = controller;
}

Rect ColorMonochromeImageView::markerOvalRect() const {
    const ColorMonochromeSelectPosition* m =
        kvtController_ ? kvtController_->GetColorMonochromeSelectPosition() : nullptr;
    // Without a controller, a selection or a positive size the rectangle is empty, and drawRect
    // hands that to drawMarker as it is.
    if (!m || m->width <= 0 || m->height <= 0) return {};
    return Rect(m->x, m->y, m->width, m->height);
}

void ColorMonochromeImageView::drawRect(kvui::DrawContext& ctx, const Rect& dirty) {
    kvui::ImageView::drawRect(ctx, dirty);
    // Drawn after the base class, so the marker lies over the map picture.
    pickwindow::drawMarker(ctx, markerOvalRect());
}

// ---- the map view

ColorMonochromeView::~ColorMonochromeView() {
    // The map view holds a reference of its own, apart from the one its image view holds.
    if (kvtController_) kvtController_->Release();
}

void ColorMonochromeView::initializeColorMonochromeRect(KVTCtrlImageQualitySettings* controller) {
    if (!kvtController_ && controller) {
        controller->AddRef();
        kvtController_ = controller;
        const Rect b = bounds();
        // The cells are laid out once, when the first controller arrives, with the inset taken off
        // both sides: a view 200 wide with an inset of 10 gets cells from 10 across 180. Later
        // changes of the bounds do not move them.
        kvtController_->MakeColorMonochromeCells(float(kGridInset), float(kGridInset),
                                                 float(b.size.width - 2 * kGridInset),
                                                 float(b.size.height - 2 * kGridInset));
    }
    if (!imageView_) {
        imageView_ = new ColorMonochromeImageView(bounds());
        imageView_->setKVTController(kvtController_);
        addSubview(imageView_);
    }
}

void ColorMonochromeView::mouseDown(const kvui::Event& e) {
    if (!kvtController_) return;
    // The event is in window coordinates, while the cells were laid out in this view's, so the
    // point is converted before the hit test.
    const kvui::Point p = convertPointFromView(e.locationInWindow, nullptr);
    const int i = kvtController_->HitTestColorMonochromeCell(p.x, p.y);
    const ColorMonochromeCellInfo* cells = kvtController_->GetColorMonochromeCells();
    // A negative index means that no cell was hit, for instance on a click in the margin around
    // the grid.
    if (i < 0 || !cells) return;
    // The vertical value is WC, the horizontal RG.
    if (delegate_) delegate_->notifyMouseClickedValueRG(cells[i].WC, cells[i].MG);
}

// ---- the window controller

ColorMonochromeWindowController::ColorMonochromeWindowController()
    : writes_(kvp::makeSerialQueue("tethrix.colormonochrome.writes")) {}

ColorMonochromeWindowController::~ColorMonochromeWindowController() {
    // Both delegates point at this controller, so they are cleared before the window is let go.
    if (window_) window_->setDelegate(nullptr);
    if (viewColorMonochrome_) viewColorMonochrome_->setDelegate(nullptr);
    window_.reset();
}

kvui::Window* ColorMonochromeWindowController::window() {
    // The window is built on first request, and later calls return the same one.
    if (!window_) load();
    return window_.get();
}

void ColorMonochromeWindowController::load() {
    viewColorMonochrome_ = new ColorMonochromeView(Rect(0, 0, kMapSide, kMapSide));
    viewColorMonochrome_->setIdentifier("viewColorMonochrome");
    pickwindow::ValueLabels values;
    window_ = pickwindow::makeWindow({kMapSide, kMargin, kLabelRow}, "KVCamera_ColorMonochrome_WindowTitle",
                                     viewColorMonochrome_, "KVCamera_ColorMonochrome_WC",
                                     "KVCamera_ColorMonochrome_MG", values);
    lblWCValue_ = values.first;
    lblRGValue_ = values.second;
    // This comes after the labels are set, because windowDidLoad writes the first pair into them.
    windowDidLoad();
}

void ColorMonochromeWindowController::windowDidLoad() {
    viewColorMonochrome_->setDelegate(this);
    viewColorMonochrome_->initializeColorMonochromeRect(kvtController_);
    // No pair held: GetColorMonochrome writes nothing, and the window starts at 0 and 0.
    long wc = 0, rg = 0;
    if (kvtController_) {
        kvtController_->GetColorMonochrome(&wc, &rg);
        // Mind the order: this call takes rg before wc, the reverse of GetColorMonochrome just
        // above. Its result is not used.
        kvtController_->GetColorMonochromeMarker(rg, wc);
    }
    previusWC_ = currentWC_ = wc;
    previusRG_ = currentRG_ = rg;
    showPair(wc, rg);
    window_->setDelegate(this);
}

void ColorMonochromeWindowController::notifyMouseClickedValueRG(int64_t wc, int64_t rg) {
    if (!kvtController_ || !viewColorMonochrome_) return;
    // Both blocks work on the controller through this holder and not through the member, as the
    // window controller may be gone by the time they run. The view's token tells the second block
    // whether that has happened.
    panelcommon::Held<KVTCtrlImageQualitySettings> held(kvtController_);
    std::weak_ptr<void> alive = viewColorMonochrome_->lifetimeToken();
    // The camera write stays off the main thread, and the serial queue sends quick clicks in the
    // order they were made.
    writes_->async([this, held, alive, wc, rg] {
        // Refresh on a refusal; the cache keeps the camera's pair until the camera says more.
        const long status = held.c->SetColorMonochrome(static_cast<long>(wc), static_cast<long>(rg), true, false);
        // At -1 the current pair, the marker and the labels stay as they were; with another status
        // the clicked pair is shown.
        if (status == -1) return;
        kvp::mainQueue().async([this, held, alive, wc, rg] {
            // Checked on the main queue before the first use of a member, since the captured this
            // pointer does not keep the controller alive.
            if (alive.expired()) return;
            currentWC_ = wc;
            currentRG_ = rg;
            held.c->GetColorMonochromeMarker(static_cast<long>(rg), static_cast<long>(wc));
            updateWindowSettings();
        });
    });
}

void ColorMonochromeWindowController::showPair(int64_t wc, int64_t rg) {
    // Shown divided by 10, toward zero (-150 is -15).
    lblWCValue_->setStringValue(pickwindow::number(static_cast<long>(wc / 10)));
    lblRGValue_->setStringValue(pickwindow::number(static_cast<long>(rg / 10)));
}

void ColorMonochromeWindowController::updateWindowSettings() {
    if (!viewColorMonochrome_) return;
    viewColorMonochrome_->setNeedsDisplay(true);
    // The marker is drawn by the image view, so it needs a redraw of its own to show the new
    // position.
    if (viewColorMonochrome_->imageView()) viewColorMonochrome_->imageView()->setNeedsDisplay(true);
    showPair(currentWC_, currentRG_);
}

bool ColorMonochromeWindowController::windowShouldClose(kvui::Window*) {
    // closeWindow only tells the delegate; returning true then lets the window itself close.
    closeWindow();
    return true;
}

void ColorMonochromeWindowController::windowWillClose(kvui::Window* window) {
    // Its own run only: closed outside it, the window leaves any other run alone.
    kvui::Application& app = kvui::Application::shared();
    if (app.modalWindow() == window) app.stopModal();
}

void ColorMonochromeWindowController::closeWindow() {
    if (delegate_) delegate_->closeColorMonochromeWindow();
}
