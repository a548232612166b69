// The white-balance shift window: its controller, the map view and the map's image view.
#include "kvpanels/WhiteBalanceShiftWindowController.h"

#include "PanelCommon.h"
#include "PickWindowParts.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvui/application.h"

using kvui::Rect;

namespace {
const kvui::Color kAxis{66, 66, 66, 204};  // 0.8 alpha
const kvui::Color kTick = kvui::Color::rgb(255, 255, 255);
}  // namespace

// ---- the image view

WhiteBalanceShiftImageView::WhiteBalanceShiftImageView(const Rect& frame, KVTCtrlCamera* controller)
    : kvui::ImageView(frame), kvtController_(controller) {
    setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
    setImage(kvui::Image::imageNamed("WBmap"));
}

// Insets the selected cell by 2 on each side, so a cell at 40,60 of 20x20 gives an oval at 42,62
// of 16x16. Without a controller, a position or a real size the result is an empty rectangle.
Rect WhiteBalanceShiftImageView::markerOvalRect() const {
    const WBShiftSelectPosition* m = kvtController_ ? kvtController_->GetWBShiftSelectPosition() : nullptr;
    if (!m || m->width <= 0 || m->height <= 0) return {};
    return Rect(m->x + 2, m->y + 2, m->width - 4, m->height - 4);
}

void WhiteBalanceShiftImageView::drawRect(kvui::DrawContext& ctx, const Rect& dirty) {
    // The map is drawn first so that the marker lies on top of it.
    kvui::ImageView::drawRect(ctx, dirty);
    pickwindow::drawMarker(ctx, markerOvalRect());
}

// ---- the map view

void WhiteBalanceShiftView::initializeWBShiftRect(KVTCtrlCamera* controller) {
    // The first controller given is kept and its cells are laid out once; later calls do not
    // replace it. The inset counts on both sides: a view 200 wide with an inset of 10 would have
    // cells from 10 to 190.
    if (!kvtController_ && controller) {
        kvtController_ = controller;
        const Rect b = bounds();
        kvtController_->InitWBShiftCells(float(kGridInset), float(kGridInset), float(b.size.width - 2 * kGridInset),
                                         float(b.size.height - 2 * kGridInset));
    }
    // Follows the controller step because the image view takes its controller when it is
    // constructed. It is made even without one, and then shows the map with no marker.
    if (!imageView_) {
        imageView_ = new WhiteBalanceShiftImageView(bounds(), kvtController_);
        addSubview(imageView_);
    }
}

void WhiteBalanceShiftView::mouseDown(const kvui::Event& e) {
    if (!kvtController_) return;
    // The cells were laid out in the view's own coordinates, so the click is converted from window
    // coordinates before the search.
    const kvui::Point p = convertPointFromView(e.locationInWindow, nullptr);
    const int32_t i = kvtController_->FindWBShiftCell(p.x, p.y);
    const WBShiftCellInfo* cells = kvtController_->GetWBShiftCells();
    // A negative index means the click hit no cell.
    if (i < 0 || !cells) return;
    // The view only reports the shift; the marker moves later, once the window controller has
    // written the value.
    if (delegate_) delegate_->notifyMouseClickedValueB(cells[i].shiftR, cells[i].shiftB);
}

void WhiteBalanceShiftView::drawRect(kvui::DrawContext& ctx, const Rect&) {
    if (!kvtController_) return;
    const double w = bounds().size.width, h = bounds().size.height, t = kTickLength;
    // The axes stop one tick length short of the edges and the ticks fill the gaps. With w = 200
    // and a tick of 6, the horizontal axis runs from 6 to 194 and the ticks cover 0 to 6 and 194
    // to 200.
    ctx.strokeLine({w / 2, t}, {w / 2, h - t}, kAxis, 2);
    ctx.strokeLine({t, h / 2}, {w - t, h / 2}, kAxis, 2);
    ctx.strokeLine({w / 2, 0}, {w / 2, t}, kTick, 2);
    ctx.strokeLine({w / 2, h - t}, {w / 2, h}, kTick, 2);
    ctx.strokeLine({0, h / 2}, {t, h / 2}, kTick, 2);
    ctx.strokeLine({w - t, h / 2}, {w, h / 2}, kTick, 2);
}

// ---- the window controller

WhiteBalanceShiftWindowController::WhiteBalanceShiftWindowController()
    : writes_(kvp::makeSerialQueue("tethrix.wbshift.writes")) {}

WhiteBalanceShiftWindowController::~WhiteBalanceShiftWindowController() {
    // The window first: its views go, and with them every follow-up still queued for them.
    if (window_) window_->setDelegate(nullptr);
    // Done while the window still exists, as the map view goes away with it.
    if (viewWBShiftView_) viewWBShiftView_->setDelegate(nullptr);
    window_.reset();
}

// The window is built at the first request and the same one is returned afterwards.
kvui::Window* WhiteBalanceShiftWindowController::window() {
    if (!window_) load();
    return window_.get();
}

void WhiteBalanceShiftWindowController::load() {
    viewWBShiftView_ = new WhiteBalanceShiftView(Rect(0, 0, kMapSide, kMapSide));
    viewWBShiftView_->setIdentifier("viewWBShiftView");
    pickwindow::ValueLabels values;
    window_ = pickwindow::makeWindow({kMapSide, kMargin, kLabelRow}, "KVCamera_WBShift_WindowTitle", viewWBShiftView_,
                                     "KVCamera_WBShift_R", "KVCamera_WBShift_B", values);
    lblShiftRValue_ = values.first;
    lblShiftBValue_ = values.second;
    // Needs the map view and both labels, so it comes after they are stored.
    windowDidLoad();
}

void WhiteBalanceShiftWindowController::windowDidLoad() {
    viewWBShiftView_->setDelegate(this);
    // Lays out the cells before a position is selected among them below.
    viewWBShiftView_->initializeWBShiftRect(kvtController_);
    // Without a controller both shifts stay 0, and the labels show that.
    long r = 0, b = 0;
    if (kvtController_) {
        kvtController_->GetWBTune(&r, &b);
        kvtController_->SetWBShiftSelectPosition(r, b);
    }
    previusShiftR_ = currentShiftR_ = r;
    previusShiftB_ = currentShiftB_ = b;
    lblShiftRValue_->setStringValue(pickwindow::number(r));
    lblShiftBValue_->setStringValue(pickwindow::number(b));
    window_->setDelegate(this);
}

void WhiteBalanceShiftWindowController::notifyMouseClickedValueB(int64_t r, int64_t b) {
    if (!kvtController_ || !viewWBShiftView_) return;
    // The write holds the controller; its follow-up runs on the main thread for as long as the
    // map view lives (the marker and the labels are the main thread's).
    panelcommon::Held<KVTCtrlCamera> held(kvtController_);
    std::weak_ptr<void> alive = viewWBShiftView_->lifetimeToken();
    // The queue is serial, so quick clicks are written in the order they were made and the last
    // one stands.
    writes_->async([this, held, alive, r, b] {
        held.c->SetWBTune(static_cast<long>(r), static_cast<long>(b));
        kvp::mainQueue().async([this, held, alive, r, b] {
            // Tested before any member is used. The destructor destroys the window, and with it
            // the map view, so a live token also means this controller still exists.
            if (alive.expired()) return;
            currentShiftR_ = r;
            currentShiftB_ = b;
            held.c->SetWBShiftSelectPosition(static_cast<long>(r), static_cast<long>(b));
            updateWindowSettings();
        });
    });
}

void WhiteBalanceShiftWindowController::updateWindowSettings() {
    if (!viewWBShiftView_) return;
    viewWBShiftView_->setNeedsDisplay(true);
    // The marker is drawn by the image view, so redrawing the map view alone is not enough to move
    // it.
    if (viewWBShiftView_->imageView()) viewWBShiftView_->imageView()->setNeedsDisplay(true);
    lblShiftRValue_->setStringValue(pickwindow::number(static_cast<long>(currentShiftR_)));
    lblShiftBValue_->setStringValue(pickwindow::number(static_cast<long>(currentShiftB_)));
}

// The delegate is told first, and true then lets the window close.
bool WhiteBalanceShiftWindowController::windowShouldClose(kvui::Window*) {
    closeWindow();
    return true;
}

void WhiteBalanceShiftWindowController::windowWillClose(kvui::Window* window) {
    // Its own run only: closed outside it, the window leaves any other run alone.
    kvui::Application& app = kvui::Application::shared();
    if (app.modalWindow() == window) app.stopModal();
}

void WhiteBalanceShiftWindowController::closeWindow() {
    if (delegate_) delegate_->closeWBShiftWindow();
}
