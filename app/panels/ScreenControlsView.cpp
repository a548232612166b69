/*
 * Runs the strip of live/preview, zoom and mouse-tool controls and keeps it in step with the
 * controller and camera. Clicks and shortcut functions share the same handlers, which read and set
 * controls directly and push most camera work to a background queue, holding a counted controller
 * reference meanwhile. Changes from elsewhere arrive as event codes in update(), which moves
 * control changes to the main thread. initializeController() has to run before the buttons act,
 * since it binds the controller and attaches the actions. Shortcuts also depend on the busy flag
 * being cleared, either by the handler or at the end of its background task.
 */
#include "kvpanels/ScreenControlsView.h"

#include <cstdio>
#include <string>

#include "PanelCommon.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVEventCodes.h"
#include "kvcontrollers/KVTCameraShooting.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvcontrollers/KVTSessionIF.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui/application.h"
#include "qsdk/QSDK.h"

using kvui::Rect;
using tethrix::controls::CButton;
using tethrix::controls::CToggleButton;
using Held = panelcommon::Held<KVTCtrlLiveViewSwitchAndZoom>;

namespace {

// The event on which update() reads the current zoom from the live view controller and shows it.
constexpr int64_t kZoomChanged = 258;
constexpr kvui::Color kOnInk{255, 255, 255, 255}, kOffInk{170, 170, 170, 255};

// The fixed zooms of shortcut functions 13..21: plain, crop mode, the ZRM5A II, both.
constexpr int32_t kFixedZooms[4][9] = {
    {100, 160, 250, 400, 600, 800, 1000, 1600, 2400},
    {100, 130, 200, 330, 490, 660, 820, 1310, 1970},
    {100, 160, 250, 400, 600, 830, 1000, 1700, 2400},
    {100, 130, 200, 330, 490, 680, 820, 1400, 1970},
};

// Turns a percentage into a factor with one decimal: 250 gives "x 2.5", 1310 gives "x 13.1".
std::string scaleText(int32_t percent) {
    char text[32];
    std::snprintf(text, sizeof text, "x %.1f", percent / 100.0);
    return text;
}

void areaMoveMenu() {
    if (kvui::ApplicationDelegate* d = kvui::Application::shared().delegate()) d->updateViewMenuAreaMoveState();
}

// The groups as the interface file lays them out, 26 points high.
constexpr double kRow = 26, kSwitchWidth = 100, kZoomWidth = 204, kToolWidth = 102, kGap = 2;

// Mode 0 puts all groups in one row: 100 + 2 + 204 + 2 + 102 = 410. Other modes use two rows, and
// switch plus tools come to 100 + 2 + 102 = 204, exactly the width of the zoom row.
double widthOf(int64_t mode) {
    return mode == 0 ? kSwitchWidth + kGap + kZoomWidth + kGap + kToolWidth : kSwitchWidth + kGap + kToolWidth;
}
double heightOf(int64_t mode) { return mode == 0 ? kRow : 2 * kRow; }

// A four-picture stem: "STEM_N.png" ... or, with a space, "STEM N.png" ...
void pictures(tethrix::controls::PictureButton* b, const std::string& stem, const char* sep) {
    auto name = [&](const char* state) { return stem + sep + state + ".png"; };
    b->setButtonFileNamesEnterDownDisable(name("N"), name("H"), name("S"), name("D"));
}

}  // namespace

ScreenControlsView::ScreenControlsView(kvui::Point origin)
    : NSBaseView(Rect(origin.x, origin.y, widthOf(0), heightOf(0))) {
    switchGroup_ = panelcommon::group(Rect(0, 0, kSwitchWidth, kRow));
    live_ = new kvui::Button(Rect(0, 0, kSwitchWidth / 2, kRow), panelcommon::text("SCREEN_CONTROL_BUTTON_LIVE"));
    preview_ = new kvui::Button(Rect(kSwitchWidth / 2, 0, kSwitchWidth / 2, kRow),
                                panelcommon::text("SCREEN_CONTROL_BUTTON_PREVIEW"));
    for (kvui::Button* b : {live_, preview_}) {
        b->setButtonType(kvui::ButtonType::PushOnPushOff);
        b->setBordered(false);
        switchGroup_->addSubview(b);
    }
    live_->setIdentifier("Liveview");

    zoomGroup_ = panelcommon::group(Rect(0, 0, kZoomWidth, kRow));
    minus_ = new CButton(Rect(0, 3, 20, 20));
    slider_ = new kvui::Slider(Rect(22, 3, 88, 20));
    plus_ = new CButton(Rect(112, 3, 20, 20));
    scale_ = panelcommon::label(Rect(134, 0, 44, kRow), panelcommon::kValueInk, 2);
    x1_ = new CButton(Rect(180, 2, 24, 22));
    for (kvui::View* v : std::initializer_list<kvui::View*>{minus_, slider_, plus_, scale_, x1_}) zoomGroup_->addSubview(v);

    toolGroup_ = panelcommon::group(Rect(0, 0, kToolWidth, kRow));
    rotate_ = new CButton(Rect(0, 2, 24, 22));
    zoomIn_ = new CToggleButton(Rect(26, 2, 24, 22));
    zoomOut_ = new CToggleButton(Rect(52, 2, 24, 22));
    hand_ = new CToggleButton(Rect(78, 2, 24, 22));
    for (kvui::View* v : std::initializer_list<kvui::View*>{rotate_, zoomIn_, zoomOut_, hand_}) toolGroup_->addSubview(v);

    // The step buttons share their identifiers with the mouse tools: plus_ and zoomIn_ are both
    // "ZoomIn", minus_ and zoomOut_ both "ZoomOut". An identifier alone does not tell them apart.
    minus_->setIdentifier("ZoomOut");
    plus_->setIdentifier("ZoomIn");
    slider_->setIdentifier("Zoom");
    x1_->setIdentifier("FitOnScreen");
    rotate_->setIdentifier("Rotate");
    zoomIn_->setIdentifier("ZoomIn");
    zoomOut_->setIdentifier("ZoomOut");
    hand_->setIdentifier("HandTool");

    for (kvui::View* v : {switchGroup_, zoomGroup_, toolGroup_}) addSubview(v);
    initialize();
    // Comes after the groups are built, because the placement reads their frames.
    setScreenControlPane(0);
}

void ScreenControlsView::initialize() {
    isLiveviewStopped = false;
    isWaitForPriorityChanged = false;
    isProcessingZoomX1 = false;
}

void ScreenControlsView::initializeController() {
    setWantsLayer(true);
    // Bound before the rest, since movieMode() and changeLiveButtonState() below ask the
    // controller about the camera.
    bindController(new KVTCtrlLiveViewSwitchAndZoom());
    switchGroup_->setWantsLayer(true);
    switchGroup_->setLayerBackgroundColor(kvui::Color::rgb(60, 60, 60));
    if (movieMode()) setControlEnable(false);
    changeLiveButtonState(0);
    pictures(minus_, "M_DISP_M", " ");
    pictures(plus_, "M_DISP_P", " ");
    pictures(x1_, "M_FULL", "_");
    pictures(rotate_, "M_ROTATE", "_");
    pictures(zoomIn_, "M_ZOOM_P", " ");
    pictures(zoomOut_, "M_ZOOM_M", " ");
    pictures(hand_, "M_HAND", " ");
    scale_->setStringValue("x 1.0");
    // The slider holds a zoom step counted from 1, not a percentage. Until updateZoomSlider()
    // learns the step count, the range is the single step 1.
    slider_->setMinValue(1);
    slider_->setMaxValue(1);
    slider_->setAllowsTickMarkValuesOnly(true);
    live_->setAction([this](kvui::Control* s) { didPushChangeLiveView(s); });
    preview_->setAction([this](kvui::Control* s) { didPushChangeLiveView(s); });
    slider_->setAction([this](kvui::Control* s) { didChangeZoom(s); });
    minus_->setAction([this](kvui::Control* s) { onZoomMinus(s); });
    plus_->setAction([this](kvui::Control* s) { onZoomPlus(s); });
    x1_->setAction([this](kvui::Control* s) { didPushZoomX1(s); });
    rotate_->setAction([this](kvui::Control* s) { didPushRotateButton(s); });
    zoomIn_->setAction([this](kvui::Control* s) { didPushZoomIn(s); });
    zoomOut_->setAction([this](kvui::Control* s) { didPushZoomOut(s); });
    hand_->setAction([this](kvui::Control* s) { didPushHandTool(s); });
    addShortcutListener();
}

void ScreenControlsView::initPanelLiveviewSwitch(KVTWinScreenControlItem* item) {
    if (!item) return;
    panelcommon::setItemRect(*item, *this);
    item->SetMargin(1, 1, 1, 1);
    panelcommon::setPlaces(*item, {{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}});
}

double ScreenControlsView::getWidth(int64_t mode) const { return widthOf(mode); }
double ScreenControlsView::getHeight(int64_t mode) const { return heightOf(mode); }

void ScreenControlsView::setScreenControlPane(int64_t mode) {
    setFrameSize({getWidth(mode), getHeight(mode)});
    const double sw = switchGroup_->frame().size.width, zw = zoomGroup_->frame().size.width;
    const double zh = zoomGroup_->frame().size.height;
    // In one row the groups start at x 0, 102 and 308. Otherwise the zoom group sits at y 0, with
    // the switch and tools at y 26 and the tools at x 102.
    if (mode == 0) {
        switchGroup_->setFrameOrigin({0, 0});
        zoomGroup_->setFrameOrigin({sw + kGap, 0});
        toolGroup_->setFrameOrigin({sw + kGap + zw + kGap, 0});
    } else {
        switchGroup_->setFrameOrigin({0, zh});
        zoomGroup_->setFrameOrigin({0, 0});
        toolGroup_->setFrameOrigin({sw + kGap, zh});
    }
}

std::vector<int32_t> ScreenControlsView::GetSupportZoomValues() {
    std::vector<int32_t> values;
    KVTCtrlLiveViewSwitchAndZoom* c = switchController();
    if (!c) return values;
    const int32_t n = c->GetZoomStepCount();
    // Steps count from 1 to n inclusive, the same numbering the slider uses; without a controller
    // the list stays empty.
    for (int32_t i = 1; i <= n; ++i) values.push_back(c->GetZoomValueByIndex(i));
    return values;
}

// ---- Helpers

CKVCamera* ScreenControlsView::camera() const {
    KVTCtrlLiveViewSwitchAndZoom* c = switchController();
    return c ? c->GetCamera() : nullptr;
}
bool ScreenControlsView::connected() const {
    KVTCtrlLiveViewSwitchAndZoom* c = switchController();
    return c && c->IsCameraConnected();
}
bool ScreenControlsView::movieMode() const {
    CKVCamera* cam = camera();
    return cam && cam->IsMovieMode();
}
bool ScreenControlsView::endPointPicking() {
    // A missing live view controller or sequential shooting link counts as no pick in progress.
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    KVTCtrlLiveview::Ref ref = lv ? lv->GetLink(KVTCtrlLiveview::kSequentialShooting) : KVTCtrlLiveview::Ref();
    return ref && lv->Linked<KVTCtrlSequentialShooting>(ref)->IsFocusBKTEndPointSelecting();
}
void ScreenControlsView::setNavigatorLive(bool on) {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    if (!lv) return;
    if (KVTCtrlLiveview::Ref ref = lv->GetLink(KVTCtrlLiveview::kNavigator)) lv->Linked<KVTCtrlLiveviewNav>(ref)->SetLiveMode(on);
}
void ScreenControlsView::clearBusy() const { CShortcutKeyManager::GetInstance().SetBusy(false); }

// ---- Shortcuts

bool ScreenControlsView::shortcutFunction(int32_t function) {
    switch (function) {
    case 11: shortcutProcZoomIn(); return true;
    case 12: shortcutProcZoomOut(); return true;
    case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 21:
        shortcutProcChangeZoom(shortcutZoom(function));
        return true;
    case 26: shortcutProcHandTool(); return true;
    case 27: didPushZoomX1(x1_); return true;
    // The handler tells live from preview by its sender, so toggling means passing the button that
    // is not lit now.
    case 28: didPushRotateButton(rotate_); return true;
    case 29: didPushChangeLiveView(live_->state() == 1 ? preview_ : live_); return true;
    default: return false;
    }
}

int32_t ScreenControlsView::shortcutZoom(int32_t function) {
    if (function < 13 || function > 21) return 0;
    CKVCamera* cam = camera();
    const bool crop = cam && cam->IsCropModeOn(), special = cam && cam->IsZRM5AII();
    // The row is 2 for the special model plus 1 for crop mode, and the column is the function less
    // 13. Function 15 with crop alone reads row 1, column 2: 200. Function 18 with both reads row
    // 3, column 5: 680. Without a camera row 0 applies.
    return kFixedZooms[(special ? 2 : 0) + (crop ? 1 : 0)][function - 13];
}

void ScreenControlsView::shortcutProcZoomIn() {
    // Selects the tool first if it is off, then moves one step. The tool handler leaves the busy
    // flag alone, and the step that follows clears it, even when the slider is already at its end.
    if (zoomIn_->state() != 1) {
        zoomIn_->setState(1);
        didPushZoomIn(zoomIn_);
    }
    onZoomPlus(plus_);
}

void ScreenControlsView::shortcutProcZoomOut() {
    if (zoomOut_->state() != 1) {
        zoomOut_->setState(1);
        didPushZoomOut(zoomOut_);
    }
    onZoomMinus(minus_);
}

void ScreenControlsView::shortcutProcHandTool() {
    // Flipped before the handler runs, because pushTool() takes the wanted state from the button.
    hand_->setState(hand_->state() == 1 ? 0 : 1);
    didPushHandTool(hand_);
}

void ScreenControlsView::shortcutProcChangeZoom(int32_t percent) {
    // The task captures the controller reference and the number but not the view, so it can finish
    // after the view is gone.
    kvp::globalQueue(kvp::QueuePriority::Default).async([held = Held(switchController()), percent] {
        if (held.c) held.c->ChangeZoom(percent);
        CShortcutKeyManager::GetInstance().SetBusy(false);
        kvp::systemLog("ScreenControlsView", "Completed!!");
    });
}

// ---- Live and preview

void ScreenControlsView::changeLiveButtonState(int n) {
    // Only 1 means live; other values light preview. The navigator follows the same choice, so
    // callers that set the buttons need not tell it separately.
    const bool live = n == 1;
    live_->setState(live ? 1 : 0);
    preview_->setState(live ? 0 : 1);
    live_->setTitleTextColor(live ? kOnInk : kOffInk);
    preview_->setTitleTextColor(live ? kOffInk : kOnInk);
    setNavigatorLive(live);
    if (connected()) {
        KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
        // Both switches are locked in movie mode, and also while an end point is being picked with
        // live view active. An end-point pick without active live view does not lock them.
        const bool on = !(endPointPicking() && lv && lv->IsLiveViewActive()) && !movieMode();
        live_->setEnabled(on);
        preview_->setEnabled(on);
    } else {
        // Without a connection only live_ is switched off; preview_ keeps the enabled state it
        // had.
        live_->setEnabled(false);
    }
}

void ScreenControlsView::startLiveView(KVTCtrlLiveViewSwitchAndZoom* c, const MainHandle& main) {
    // The navigator goes live before the camera is asked. If the start fails,
    // changeLiveButtonState(0) takes it back out of live mode along with the buttons.
    setNavigatorLive(true);
    const long status = c->StartLiveView();
    if (status != 0) {
        main.async([this] { changeLiveButtonState(0); });
        return;
    }
    if (CKVCamera* cam = c->GetCamera(); cam && cam->IsSupportCameraCapList()) cam->CheckLiveViewZoomEnable();
    // The task holds its own reference, because the caller's may be released before the main
    // thread gets to ResetRotation.
    main.async([this, held = Held(c)] {
        changeLiveButtonState(1);
        held.c->ResetRotation(true);
    });
}

void ScreenControlsView::didPushChangeLiveView(kvui::Control* sender) {
    KVTCtrlLiveViewSwitchAndZoom* c = switchController();
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    const bool running = lv && lv->IsLiveViewActive();
    if (!c) {
        clearBusy();
        return;
    }
    if (sender == live_) {
        // Live view already runs, so the buttons are only set to live again and the camera is left
        // alone.
        if (running) {
            changeLiveButtonState(1);
            clearBusy();
            return;
        }
        kvp::globalQueue(kvp::QueuePriority::Default).async([this, held = Held(c), main = mainHandle(), life = lifetimeToken()] {
            held.c->SetZoom(100);
            CKVCamera* cam = held.c->GetCamera();
            if (cam && cam->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_CAMERA) {
                // The title bar switches and clears the busy flag; 8207 ends the wait.
                if (!life.expired()) isWaitForPriorityChanged = true;
                // Requested after the flag is raised: update() ignores a priority event that finds
                // the flag false, so an event arriving during the request would otherwise not
                // start live view.
                held.c->RequestPCPriority();
                return;
            }
            startLiveView(held.c, main);
            CShortcutKeyManager::GetInstance().SetBusy(false);
        });
        return;
    }
    // Nothing to stop: the buttons and rotation are reset at once, without a background task.
    if (!running) {
        changeLiveButtonState(0);
        c->ResetRotation(false);
        clearBusy();
        return;
    }
    kvp::globalQueue(kvp::QueuePriority::Default).async([this, held = Held(c), main = mainHandle()] {
        setNavigatorLive(false);
        const long status = held.c->StopLiveView();
        CKVCamera* cam = held.c->GetCamera();
        // A failed stop still puts the buttons on preview. The other two branches do not touch the
        // buttons; update() sets them when the stopped event arrives.
        if (status != 0) {
            main.async([this] { changeLiveButtonState(0); });
            held.c->ResetRotation(false);
        } else if (cam && cam->IsSupportPriorityMode()) {
            // The title bar gives priority back to the camera and clears the busy flag.
            held.c->RequestCameraPriority();
            held.c->ResetRotation(false);
            return;
        } else {
            held.c->ResetRotation(false);
        }
        CShortcutKeyManager::GetInstance().SetBusy(false);
    });
}

void ScreenControlsView::LiveViewSwitchAndZoomChangeControlHide() {
    KVTCtrlLiveViewSwitchAndZoom* c = switchController();
    // The start is tried on the calling thread, and only its outcome goes to the main thread. A
    // missing controller counts as a failure, and a success shows the groups again.
    const bool failed = !c || c->StartLiveView() != 0;
    onMain([this, failed] {
        zoomGroup_->setHidden(failed);
        toolGroup_->setHidden(failed);
    });
}

// ---- Zoom

void ScreenControlsView::updateZoomSlider() {
    KVTCtrlLiveViewSwitchAndZoom* c = switchController();
    if (!c) return;
    const int32_t n = c->GetZoomStepCount();
    // The range is rebuilt only when the step count changes. Nine steps give a range of 1 to 9
    // with nine tick marks, so each mark is one zoom step.
    if (slider_->maxValue() != double(n)) {
        slider_->setMinValue(1);
        slider_->setMaxValue(n);
        slider_->setNumberOfTickMarks(n);
    }
}

void ScreenControlsView::onZoomMinus(kvui::Control*) {
    const int position = slider_->intValue();
    // Step 1 is the lowest. The busy flag is cleared here because didChangeZoom(), which normally
    // sees to it, is not reached.
    if (position < 2) {
        clearBusy();
        return;
    }
    slider_->setDoubleValue(position - 1);
    didChangeZoom(slider_);
}

void ScreenControlsView::onZoomPlus(kvui::Control*) {
    KVTCtrlLiveViewSwitchAndZoom* c = switchController();
    const int position = slider_->intValue();
    if (!c || position >= c->GetZoomStepCount()) {
        clearBusy();
        return;
    }
    // The handler reads the step back from the slider, so the slider has to move first.
    slider_->setDoubleValue(position + 1);
    didChangeZoom(slider_);
}

void ScreenControlsView::didChangeZoom(kvui::Control*) {
    KVTCtrlLiveViewSwitchAndZoom* c = switchController();
    CKVCamera* cam = camera();
    if (!c) {
        clearBusy();
        return;
    }
    // Locked until the background task reports back, so that another step cannot be started from
    // these controls while the zoom is being set.
    for (kvui::Control* v : std::initializer_list<kvui::Control*>{minus_, plus_, slider_}) v->setEnabled(false);
    const bool allowed = cam && kvtcamera::IsEnableLiveViewZoom(*cam);
    // When the camera does not allow zooming, step 1 is used whatever the slider says, and the
    // label shows that step's value.
    const int32_t percent = c->GetZoomValueByIndex(allowed ? slider_->intValue() : 1);
    scale_->setStringValue(scaleText(percent));
    // Decided before the task is queued, so a pick that begins or ends later does not change how
    // this zoom is sent.
    const bool cameraWrite = !endPointPicking();
    kvp::globalQueue(kvp::QueuePriority::Default).async([this, held = Held(c), main = mainHandle(), percent, cameraWrite] {
        CKVCamera* cam = held.c->GetCamera();
        // The start and end events bracket the zoom change. They have to stay paired around
        // SetZoom, or listeners would see a start without its end.
        if (cam) cam->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
        if (KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance()) lv->SetZoom(percent, cameraWrite, true, true);
        if (cam) cam->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
        main.async([this] {
            for (kvui::Control* v : std::initializer_list<kvui::Control*>{minus_, plus_, slider_}) v->setEnabled(true);
            areaMoveMenu();
        });
        // Posted without the view, so clearing the flag does not depend on it.
        kvp::mainQueue().async([] { CShortcutKeyManager::GetInstance().SetBusy(false); });
    });
}

void ScreenControlsView::changeZoomVal(int32_t percent) {
    // Display only: no zoom is requested here. The slider position comes from the controller's
    // index while the label uses the percentage passed in, so the two have separate sources.
    auto apply = [this, percent] {
        if (KVTCtrlLiveViewSwitchAndZoom* c = switchController()) slider_->setDoubleValue(c->GetZoomSliderIndex());
        scale_->setStringValue(scaleText(percent));
        areaMoveMenu();
    };
    if (kvp::isMainThread())
        apply();
    else
        onMain(apply);
}

void ScreenControlsView::didPushZoomX1(kvui::Control*) {
    // exchange() returns the old value, so a push during a running reset is dropped. The flag
    // falls when the task ends or the camera disconnects.
    if (isProcessingZoomX1.exchange(true)) return;
    kvp::globalQueue(kvp::QueuePriority::Default).async([this, held = Held(switchController()), life = lifetimeToken()] {
        if (held.c) held.c->ChangeZoom(100);
        CShortcutKeyManager::GetInstance().SetBusy(false);
        // The flag belongs to the view, so it is written only while the lifetime token is alive;
        // the controller call and the busy flag do not need the view.
        if (!life.expired()) isProcessingZoomX1 = false;
    });
}

// ---- Rotation and mouse tools

void ScreenControlsView::didPushRotateButton(kvui::Control*) {
    kvp::globalQueue(kvp::QueuePriority::Default).async([held = Held(switchController())] {
        if (held.c) held.c->Rotate();
        CShortcutKeyManager::GetInstance().SetBusy(false);
    });
}

// A mouse tool's button changed state: on turns the other two off; the tool follows on a worker.
void ScreenControlsView::pushTool(CToggleButton* button, void (KVTCtrlLiveViewSwitchAndZoom::*set)(bool), bool clears) {
    // Read before the task is queued, so the controller gets the state of this push even if the
    // button changes again. The other tools are only unlit here; their own setters are not called.
    const bool on = button->state() == 1;
    if (on)
        for (CToggleButton* other : {zoomIn_, zoomOut_, hand_})
            if (other != button) other->setState(0);
    kvp::globalQueue(kvp::QueuePriority::Default).async([held = Held(switchController()), set, on, clears] {
        if (held.c) (held.c->*set)(on);
        // True for the hand tool, after which nothing else would clear the flag. The zoom tools
        // pass false because their shortcuts go on to a zoom step that clears it.
        if (clears) CShortcutKeyManager::GetInstance().SetBusy(false);
    });
}

void ScreenControlsView::didPushZoomIn(kvui::Control*) { pushTool(zoomIn_, &KVTCtrlLiveViewSwitchAndZoom::SetZoomInTool, false); }
void ScreenControlsView::didPushZoomOut(kvui::Control*) { pushTool(zoomOut_, &KVTCtrlLiveViewSwitchAndZoom::SetZoomOutTool, false); }
void ScreenControlsView::didPushHandTool(kvui::Control*) { pushTool(hand_, &KVTCtrlLiveViewSwitchAndZoom::SetHandTool, true); }

// Unlights the buttons only. A caller that also wants the tools off in the controller has to call
// the setters, as setControlEnable() does.
void ScreenControlsView::setToolsOff() {
    zoomIn_->setState(0);
    zoomOut_->setState(0);
    hand_->setState(0);
}

// ---- Enabling

void ScreenControlsView::setControlEnable(bool e) {
    KVTCtrlLiveViewSwitchAndZoom* c = switchController();
    CKVCamera* cam = camera();
    // The camera's answers first: a read on the main thread may turn the main loop, where a
    // later enable or disable runs; then only the newest call sets the controls.
    const uint64_t request = ++enableRequests_;
    const std::weak_ptr<void> life = lifetimeToken();
    const bool movie = movieMode();
    const bool common = c && c->IsCommonModelLiveView();
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    const bool picking = endPointPicking() && lv && lv->IsLiveViewActive();
    const bool zoomDisabled = cam && cam->IsSupportCameraCapList() && cam->IsLiveViewZoomDisabled();
    const bool isConnected = connected();
    // The view may have been destroyed while the main loop turned, so this test precedes any
    // further use of members. Then the numbers are compared: if this call took 7 and a nested one
    // took 8, 7 is no longer the newest and the result of 8 stands.
    if (life.expired()) return;
    if (request != enableRequests_) {
        kvp::systemLog("ScreenControlsView", "setControlEnable %d left to a later call", e ? 1 : 0);
        return;
    }
    // Movie mode turns an enable into a disable for everything below.
    if (movie) e = false;
    // The tools' last word, for a control left grey.
    kvp::systemLog("ScreenControlsView", "setControlEnable %d (movie %d, common %d)", e ? 1 : 0, movie ? 1 : 0,
                   common ? 1 : 0);
    if (common) {
        // Noted before setToolsOff() clears the buttons, since the task switches off only those
        // tools that were on.
        const bool tools[3] = {zoomIn_->state() == 1, zoomOut_->state() == 1, hand_->state() == 1};
        setToolsOff();
        if (tools[0] || tools[1] || tools[2])
            kvp::globalQueue(kvp::QueuePriority::Default).async([held = Held(c), in = tools[0], out = tools[1], hand = tools[2]] {
                if (in) held.c->SetZoomInTool(false);
                if (out) held.c->SetZoomOutTool(false);
                if (hand) held.c->SetHandTool(false);
            });
        zoomGroup_->setHidden(true);
        toolGroup_->setHidden(true);
        // For these models only the live and preview switches follow the request; zoom and tools
        // are hidden and disabled whatever was asked.
        live_->setEnabled(e);
        preview_->setEnabled(e);
        for (kvui::Control* v : std::initializer_list<kvui::Control*>{minus_, plus_, slider_, rotate_, x1_, zoomIn_, zoomOut_, hand_})
            v->setEnabled(false);
        return;
    }
    zoomGroup_->setHidden(false);
    toolGroup_->setHidden(false);
    if (picking) {
        // A pick during live view locks the switches and zoom even on an enable, while rotation,
        // fit and the mouse tools below still follow the request.
        for (kvui::Control* v : std::initializer_list<kvui::Control*>{live_, preview_, minus_, plus_, slider_}) v->setEnabled(false);
    } else {
        live_->setEnabled(e);
        preview_->setEnabled(e);
        // A camera that reports zoom as disabled greys the zoom controls only while live_ is lit;
        // in preview they still follow the request.
        const bool zoomOffered = !(zoomDisabled && live_->state() == 1);
        for (kvui::Control* v : std::initializer_list<kvui::Control*>{minus_, plus_, slider_}) v->setEnabled(e && zoomOffered);
    }
    for (kvui::Control* v : std::initializer_list<kvui::Control*>{rotate_, x1_, zoomIn_, zoomOut_, hand_}) v->setEnabled(e);
    // A running end-point pick keeps the switches off.
    if (e && !picking) {
        if (isConnected) {
            live_->setEnabled(true);
            preview_->setEnabled(true);
        } else {
            // preview_ was enabled above and stays so; without a connection only live_ is taken
            // back.
            live_->setEnabled(false);
        }
    }
}

void ScreenControlsView::updateBufferCapacity() {
    KVTCtrlLiveViewSwitchAndZoom* c = switchController();
    CKVCamera* cam = camera();
    // Cameras that support ReleaseEx are not locked by their buffer, so the controls stay as they
    // are.
    if (!c || !cam || cam->IsSupportReleaseEx()) return;
    int64_t shot = 0, free = 0;
    cam->GetBufferCapacity(&shot, &free);
    const bool disabled = c->IsDisabled();
    kvp::systemLog("ScreenControlsView", "buffer: %lld waiting, controller %s", static_cast<long long>(shot),
                   disabled ? "disabled" : "enabled");
    // With 3 shots waiting the controls are disabled; a later event that finds 0 enables them
    // again, unless the controller itself is disabled.
    setControlEnable(shot == 0 && !disabled);
}

// ---- Events

void ScreenControlsView::update(int64_t code) {
    KVTCtrlLiveViewSwitchAndZoom* c = switchController();
    if (!c) return;
    switch (code) {
    case KVT_EVENTTYPE_LIVEVIEW_IMAGE:
        onMain([this, held = Held(c)] {
            // Tested on the main thread, when the task runs rather than when the image arrived.
            // The stopped flag keeps a late image from lighting live again after a stop, and the
            // button state lets only the first image of a run go further.
            if (live_->state() == 1 || isLiveviewStopped) return;
            changeLiveButtonState(1);
            kvp::globalQueue(kvp::QueuePriority::Default).async([held = Held(held.c)] {
                CKVCamera* cam = held.c->GetCamera();
                {
                    // The inner block ends the session object before the notifications below go
                    // out.
                    KVTSessionIF session(cam);
                    if (session) session->SetAppLiveViewMode(true, false);
                }
                if (KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance())
                    if (KVTCtrlLiveview::Ref seq = lv->GetLink(KVTCtrlLiveview::kSequentialShooting))
                        seq.get()->NotifyEvent(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED, 0);
                if (cam) cam->NotifyEvent(KVT_EVENTTYPE_UPDATE);
            });
        });
        break;
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
        onMain([this] {
            updateZoomSlider();
            setToolsOff();
            zoomGroup_->setHidden(false);
            toolGroup_->setHidden(false);
            // Both flags are cleared so that a reset or stop cut short by the disconnection does
            // not block the zoom button or ignore images after the next connection.
            isProcessingZoomX1 = false;
            isLiveviewStopped = false;
            changeLiveButtonState(0);
        });
        break;
    case KVT_EVENTTYPE_UPDATE:
        // A disabled controller keeps its controls as they are; an update event must not enable
        // the switches behind its back.
        if (c->IsDisabled()) break;
        onMain([this] {
            updateZoomSlider();
            if (connected()) {
                const bool on = !movieMode();
                live_->setEnabled(on);
                preview_->setEnabled(on);
            } else {
                live_->setEnabled(false);
            }
        });
        break;
    case KVT_EVENTTYPE_BUFFER_CAPACITY:
        onMain([this] { updateBufferCapacity(); });
        break;
    case kZoomChanged:
        // The zoom is read on the delivering thread; changeZoomVal() moves to the main thread
        // itself if needed.
        if (KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance()) changeZoomVal(lv->m_nZoom.load());
        break;
    case int64_t(KVT_EVENTTYPE_AFAREA_SETTING_START):
    case int64_t(KVT_EVENTTYPE_CWBAREA_SETTING_START):
    case int64_t(KVT_EVENTTYPE_CONTROL_DISABLE):
        onMain([this] { setControlEnable(false); });
        break;
    case int64_t(KVT_EVENTTYPE_AFAREA_SETTING_END):
    case int64_t(KVT_EVENTTYPE_CWBAREA_SETTING_END):
    case int64_t(KVT_EVENTTYPE_CONTROL_ENABLE):
        onMain([this] {
            KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
            auto* ui = dynamic_cast<KVTLiveviewController*>(lv);
            // One of the enabling events can arrive while a focus area or custom white-balance
            // area is still being set. The controls then stay locked, and the setting's own end
            // event gets another chance to enable them.
            const bool areaSetting = lv && ((ui && ui->IsFocusAreaSetting()) || lv->m_bCustomWBAreaSetting.load());
            if (!areaSetting)
                setControlEnable(true);
            else
                kvp::systemLog("ScreenControlsView", "enable left to the area setting's end");
        });
        break;
    case KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED:
        isLiveviewStopped = false;
        onMain([this] { changeLiveButtonState(1); });
        break;
    case KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED:
        // Set at once rather than in the main-thread task, so that image tasks already queued
        // there see it and leave preview lit.
        isLiveviewStopped = true;
        onMain([this] { changeLiveButtonState(0); });
        break;
    case KVT_EVENTTYPE_PRIORITY_PC_CHANGED: {
        // Every 8207 ends a wait; only one that finds computer priority starts live view.
        if (!isWaitForPriorityChanged.exchange(false)) break;
        CKVCamera* cam = c->GetCamera();
        // Live view starts on the thread that delivered the event. If the camera is disconnected
        // or has another priority, the wait is over but nothing starts and the buttons are left
        // alone.
        if (cam && c->IsCameraConnected() && cam->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC) startLiveView(c, mainHandle());
        break;
    }
    default:
        break;
    }
}
