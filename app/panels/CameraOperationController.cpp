/*
 * Builds the camera operation half of the window and keeps its panels placed, fed with events and
 * shut down in order. loadView creates the views and viewDidLoad joins their controllers to one
 * container and creates the pane objects that work out positions; the three set...Pane methods
 * return early until that has happened. On a resize, setScreenControlPane comes first, then
 * setScreenDisplayPane, then setShootControlPane, because the later ones read frames the earlier
 * ones set. Camera events come in through notifyEventUserParam, which forwards them to the
 * container, with live view images going through a serial queue. The isTerminated_ flag closes
 * that entrance, and life_ tells blocks still waiting on the main thread whether the object
 * exists.
 */
#include "kvpanels/CameraOperationController.h"

#include <algorithm>

#include "kvcamera/KVEventCodes.h"
#include "kvcamera/KVShootMode.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvplatform/mainwait.h"
#include "kvui/animation.h"
#include "PanelCommon.h"

using kvui::Rect;
using kvui::Size;

namespace {

// The interface file's size of the half, before the window lays it out.
constexpr double kInitialWidth = 1080, kInitialHeight = 700;
// The background of the half, between the black live area and the camera controls' greys.
constexpr int kGround = 44;

// Event masks of the children, in the order they join the container.
constexpr uint64_t kLiveviewMask = 367, kAFAreaMask = 101, kCameraMask = 127, kScreenControlsMask = 8303,
                   kStatusMask = 103;

// The screen-control and screen-display panes' thresholds, and the camera pane's.
constexpr uint64_t kScreenLarge = 1020, kScreenSmall = 524, kShootLarge = 786, kShootSmall = 476;

// The camera controls by shoot-control state: their height, the base's size and the
// focus-limiter overlay's frame (x relative to the live view's middle).
struct ShootRow {
    // The limiter need not be centred: at -156 with width 390 it runs from 156 left of the middle
    // to 234 right of it, while the last row's -78 with width 156 is symmetric.
    double height, baseWidth, baseHeight, limiterDX, limiterY, limiterWidth, limiterHeight;
};
// Indexed by the result of stateOf, widest first. In each row limiterY plus limiterHeight equals
// height (86 + 36 = 122, 151 + 36 = 187, 216 + 33 = 249), and the base, placed at y 15, ends 6
// below the limiter (15 + 65 = 80). liveRowOf starts the live view one point above these heights,
// so change the two tables together.
constexpr ShootRow kShootRows[3] = {
    {122, 749, 65, -156, 86, 390, 36},
    {187, 395, 130, -156, 151, 390, 36},
    {249, 293, 195, -78, 216, 156, 33},
};

// Gives 0 for wide, 1 for middle and 2 for narrow. Both thresholds belong to the outer states:
// with 1020 and 524, a width of 1020 gives 0, 1019 and 525 give 1, and 524 gives 2.
int64_t stateOf(double w, double large, double small) { return w >= large ? 0 : (w <= small ? 2 : 1); }

// The live-view panel's own state, origin y and height for the half's width.
struct LiveRow {
    // Passed to the live view and remembered in _windowMode[1]. It is chosen by liveRowOf rather
    // than stateOf, so it can differ from the state of the other two panes at the same width.
    int64_t state;
    double y, height;
};
// y is the camera controls' height plus one: 123, 188 or 250. The height is what remains above
// that after the screen controls (sh) and small gaps, and below 524 also after the battery display
// (bh). For 1080 by 700 with sh 26 it is 700 - 26 - 124 = 550. The result can be negative in a low
// window; the caller clamps it.
LiveRow liveRowOf(double w, double h, double sh, double bh) {
    if (w >= kShootLarge) return {0, 123, h - sh - 124};
    if (w >= kScreenSmall) return {1, 188, h - sh - 189};
    if (w > kShootSmall) return {1, 188, h - sh - bh - 191};
    // At exactly 476 the camera controls are already in their tallest row, 249 high, so the live
    // view has to start at 250 although its own state is still 1.
    return {w == kShootSmall ? 1 : 2, 250, h - sh - bh - 253};
}

// A duration of 0 takes the same path, so callers need no separate code for an unanimated move.
// The block holds changes by reference and so relies on being run before runAnimationGroup
// returns; completion is moved in because it may run later, when the caller's locals are gone.
void runGroup(double seconds, const std::function<void()>& changes, std::function<void()> completion = {}) {
    kvui::AnimationContext::runAnimationGroup(
        [&](kvui::AnimationContext& ctx) {
            ctx.setDuration(seconds);
            ctx.setTimingFunction(kvui::TimingFunction::Linear);
            changes();
        },
        std::move(completion));
}

}  // namespace

CameraOperationController::CameraOperationController() { initializeController(); }

// The container and the queue are created just once, so calling this again merely resets the two
// flags.
void CameraOperationController::initializeController() {
    if (!cameraOperationContainer_) cameraOperationContainer_ = new KVTContainerCameraOperation();
    if (!liveViewWindowQue) liveViewWindowQue = kvp::makeSerialQueue(kLiveViewQueueLabel);
    bool_viewDidLoad = false;
    isTerminated_ = false;
}

CameraOperationController::~CameraOperationController() {
    // Set before the waits below, so that frames still queued see the flag and skip the container,
    // and new events return at once.
    isTerminated_ = true;
    // The blocks queued by stopProcessing use controllers that belong to the panels, so they must
    // end before the views are deleted.
    background_.wait();
    // The panels' presses too, while the panels are whole for what their waits let run.
    if (cameraControlsView_) cameraControlsView_->waitForWork();
    // A frame waiting for the main thread gives up rather than hold the drain.
    if (liveView_) liveView_->markGoing();
    // Frames already queued run (and are dropped) before the container goes.
    drainLiveViewQueue();
    // Expires the weak pointers held by the main-queue blocks and the animation completion. One
    // that runs after this returns without touching the views deleted below.
    life_.reset();
    if (view_) {
        view_->detachFromSuperview();
        delete view_;  // the panels unbind and give back their references
        view_ = nullptr;
    }
    // Follows the deletion of the views, which were handed these items while the layout was set
    // up.
    releaseLayout();
    if (CKVCamera* camera = CKVCamera::GetInstance()) camera->RemoveEventCallback(key());
    if (cameraOperationContainer_) cameraOperationContainer_->Release();
    liveViewWindowQue.reset();
}

// Runs work on a global queue as part of background_, the group the destructor waits for. An
// exception is logged and ends here, since nobody up the queue's call stack could handle it.
void CameraOperationController::inBackground(std::function<void()> work) {
    background_.async(kvp::globalQueue(kvp::QueuePriority::Default), [work = std::move(work)] {
        try {
            work();
        } catch (...) {
            KVTLogCaught("camera operation window");
        }
    });
}

// The queue is serial, so a synchronous empty block returns after the blocks queued before it have
// run. Do not call this from a block on that same queue: it would wait for itself.
void CameraOperationController::drainLiveViewQueue() {
    if (liveViewWindowQue) liveViewWindowQue->sync([] {});
}

// Gives back the one reference viewDidLoad took by creating each object. The null tests cover a
// controller whose view was never loaded, and clearing the pointers makes a second call do
// nothing.
void CameraOperationController::releaseLayout() {
    KVTWinBase* created[] = {m_pScreenControlPane, m_pPanelLiveViewSwitch, m_pPanelDummy,    m_pPanelSDCard,
                             m_pPanelBattery,      m_pScreenDisplayPane,   m_pMainScreen,    m_pShootControlPane,
                             m_pCameraPane,        m_pPanelShutterSpeed,   m_pPanelWB,       m_pPanelAF,
                             m_pPanelLockAndShoot};
    for (KVTWinBase* o : created)
        if (o) o->Release();
    m_pScreenControlPane = nullptr;
    m_pPanelLiveViewSwitch = m_pPanelDummy = m_pPanelSDCard = m_pPanelBattery = nullptr;
    m_pScreenDisplayPane = nullptr;
    m_pMainScreen = nullptr;
    m_pShootControlPane = nullptr;
    m_pCameraPane = m_pPanelShutterSpeed = m_pPanelWB = m_pPanelAF = m_pPanelLockAndShoot = nullptr;
}

// Creates the views once, at the initial size and in the widest layout; a repeated call returns at
// once. The frames are provisional and are replaced when the set...Pane methods run with the real
// size.
void CameraOperationController::loadView() {
    if (view_) return;
    const double w = kInitialWidth, h = kInitialHeight;
    view_ = new kvui::View(Rect(0, 0, w, h));
    view_->setWantsLayer(true);
    view_->setLayerBackgroundColor(panelcommon::grey(kGround));
    // The same frame liveRowOf gives for the widest state: y 123 and height 700 - 26 - 124 = 550.
    // The 20 taken off the width is also taken off in setScreenDisplayPane and
    // setShootControlPane.
    liveView_ = new Liveview(Rect(0, 123, w - 20, h - 26 - 124));
    // Borrowed from the live view, which is why it is missing from the list of subviews added
    // below.
    afArea_ = liveView_->afArea();
    cameraControlsView_ = new CameraControlsView(Rect(0, 0, w - 20, kShootRows[0].height));
    const double cx = (w - 20) / 2;
    // The first row of kShootRows written out: cx is 1060 / 2 = 530, so x is 374. The limiter is a
    // sibling of the camera controls, not their child, so its frame is in view_'s coordinates.
    focusLimiterView_ = new FocusLimiterView(Rect(cx - 156, 86, 390, 36));
    cameraControlsView_->setFocusLimiterView(focusLimiterView_);
    screenControlsView_ = new ScreenControlsView({1, h - 27});
    batteryStateDispView_ = new BatteryStateDispView({w - 21 - BatteryStateDispView::kWidth, h - 27});
    mediaStateDispView_ = new MediaStateDispView(
        {w - 21 - BatteryStateDispView::kWidth - 2 - MediaStateDispView::kWidth, h - 25});
    for (kvui::View* v : std::initializer_list<kvui::View*>{liveView_, cameraControlsView_, focusLimiterView_,
                                                            screenControlsView_, mediaStateDispView_,
                                                            batteryStateDispView_})
        view_->addSubview(v);
    viewDidLoad();
}

// Does nothing once loadView has run, since that calls viewDidLoad itself, and nothing before it
// either, because viewDidLoad returns without a view.
void CameraOperationController::awakeFromNib() {
    if (!bool_viewDidLoad) viewDidLoad();
}

// Runs once, and needs the views. The panels are initialised before their controllers are asked
// for, and the pane items are created before the init...Pane methods fill them.
void CameraOperationController::viewDidLoad() {
    if (bool_viewDidLoad || !view_) return;
    screenControlsView_->initializeController();
    mediaStateDispView_->initializeController();
    batteryStateDispView_->initializeController();
    cameraControlsView_->initializeController();
    liveView_->initializeProperty();
    focusLimiterView_->initializeController();
    bool_viewDidLoad = true;

    // The live view joins only when the program registered its controller.
    const std::pair<KVTController*, uint64_t> children[] = {
        {liveView_->kvtController(), kLiveviewMask},         {afArea_->kvtController(), kAFAreaMask},
        {cameraControlsView_->kvtController(), kCameraMask}, {screenControlsView_->kvtController(), kScreenControlsMask},
        {mediaStateDispView_->kvtController(), kStatusMask}, {batteryStateDispView_->kvtController(), kStatusMask},
    };
    // A panel without a controller is left out of the container, so events forwarded to the
    // container do not reach it that way.
    for (auto [controller, mask] : children)
        if (controller) cameraOperationContainer_->AddController(controller, mask, true);
    // Kept apart from the container so that the PC priority event can go to it directly, without
    // passing the masks.
    switchController_ = screenControlsView_->kvtController();

    m_pScreenControlPane = new KVTWinScreenControlPane();
    m_pPanelLiveViewSwitch = new KVTWinScreenControlItem();
    m_pPanelDummy = new KVTWinScreenControlItem();
    m_pPanelSDCard = new KVTWinScreenControlItem();
    m_pPanelBattery = new KVTWinScreenControlItem();
    initScreenControlPane();
    m_pScreenDisplayPane = new KVTWinScreenDisplayPane();
    m_pMainScreen = new KVTWinScreenDisplayItem();
    initScreenDisplayPane();
    m_pShootControlPane = new KVTWinShootControlPane();
    m_pCameraPane = new KVTWinShootControlItem();
    m_pPanelShutterSpeed = new KVTWinShootControlItem();
    m_pPanelWB = new KVTWinShootControlItem();
    m_pPanelAF = new KVTWinShootControlItem();
    m_pPanelLockAndShoot = new KVTWinShootControlItem();
    initShootControlPane();
    // State 0 is assumed for the three panes. A first layout at width 1080 therefore does not
    // animate, while one at 900 goes to state 1 and does.
    std::fill(std::begin(_windowMode), std::end(_windowMode), 0);
}

// Describes the top row to the layout: each item gets its size and places, is tied to the pane,
// and is added at the end. Positions are worked out later, by UpdateLayout in
// setScreenControlPane.
void CameraOperationController::initScreenControlPane() {
    KVTWinScreenControlPane* pane = m_pScreenControlPane;
    panelcommon::setItemRect(*pane, *screenControlsView_);
    pane->SetMargin(0, 0, 0, 0);
    screenControlsView_->initPanelLiveviewSwitch(m_pPanelLiveViewSwitch);
    m_pPanelLiveViewSwitch->SetPane(pane);
    // This item has no view behind it. It takes part in the layout as a 26 by 26 cell, and its
    // position is not read back here.
    m_pPanelDummy->SetPosition(0, 0);
    m_pPanelDummy->SetSize(26, 26);
    m_pPanelDummy->SetMargin(1, 1, 1, 1);
    panelcommon::setPlaces(*m_pPanelDummy, {{{2, 1, 0}, {2, 2, 0}, {2, 0, 0}}});
    m_pPanelDummy->SetPane(pane);
    mediaStateDispView_->initPanelSDCard(m_pPanelSDCard);
    m_pPanelSDCard->SetPane(pane);
    batteryStateDispView_->initPanelBattery(m_pPanelBattery);
    m_pPanelBattery->SetPane(pane);
    pane->SetLargeThreshold(kScreenLarge);
    pane->SetSmallThreshold(kScreenSmall);
    for (KVTWinPane* item : {static_cast<KVTWinPane*>(m_pPanelLiveViewSwitch), static_cast<KVTWinPane*>(m_pPanelDummy),
                             static_cast<KVTWinPane*>(m_pPanelSDCard), static_cast<KVTWinPane*>(m_pPanelBattery)})
        pane->AddItem(item, true);
}

// A pane with a single item, the live image. Its thresholds are those of the screen controls,
// although the state passed to the live view comes from liveRowOf.
void CameraOperationController::initScreenDisplayPane() {
    panelcommon::setItemRect(*m_pScreenDisplayPane, *liveView_);
    m_pScreenDisplayPane->SetMargin(0, 0, 0, 0);
    m_pScreenDisplayPane->SetLargeThreshold(kScreenLarge);
    m_pScreenDisplayPane->SetSmallThreshold(kScreenSmall);
    liveView_->initPanelLiveview(m_pMainScreen);
    m_pMainScreen->SetPane(m_pScreenDisplayPane);
    m_pScreenDisplayPane->AddItem(m_pMainScreen, true);
}

// Two levels: the base view's item lies in the shoot-control pane and is itself the pane of the
// four control groups. The thresholds and the groups therefore go on m_pCameraPane, the one
// setShootControlPane later lays out.
void CameraOperationController::initShootControlPane() {
    panelcommon::setItemRect(*m_pShootControlPane, *cameraControlsView_);
    m_pShootControlPane->SetMargin(0, 0, 0, 0);
    cameraControlsView_->initPanelBaseView(m_pCameraPane);
    m_pCameraPane->SetPane(m_pShootControlPane);
    cameraControlsView_->initPanelShutterSpeed(m_pPanelShutterSpeed);
    cameraControlsView_->initPanelWB(m_pPanelWB);
    cameraControlsView_->initPanelButtonAF(m_pPanelAF);
    cameraControlsView_->initPanelLockAndShoot(m_pPanelLockAndShoot);
    KVTWinShootControlItem* groups[] = {m_pPanelShutterSpeed, m_pPanelWB, m_pPanelAF, m_pPanelLockAndShoot};
    for (KVTWinShootControlItem* item : groups) item->SetPane(m_pCameraPane);
    m_pCameraPane->SetLargeThreshold(kShootLarge);
    m_pCameraPane->SetSmallThreshold(kShootSmall);
    for (KVTWinShootControlItem* item : groups) m_pCameraPane->AddItem(item, true);
}

// Layout items count y down from the top, views count it up from the bottom, so the value is
// flipped within the superview. With a superview 700 high, a view 26 high and an item at y 1, the
// result is 700 - 26 - 1 = 673. Without a view, a superview or an item it is 0.
double CameraOperationController::calcYOffsetItem(const kvui::View* view, const KVTWinPane* item) const {
    const kvui::View* super = view ? view->superview() : nullptr;
    if (!super || !item) return 0;
    int64_t x = 0, y = 0;
    item->GetPosition(&x, &y);
    return super->frame().size.height - view->frame().size.height - double(y);
}

// In the widest state the card display is shifted by the offset the battery display reports; in
// the other states the item's x is used as it is. The pane must have been laid out, since both the
// position and the state come from it.
double CameraOperationController::cardX() const {
    int64_t x = 0;
    m_pPanelSDCard->GetPosition(&x, nullptr);
    const double offset = m_pScreenControlPane->GetLayoutState() == 0 ? batteryStateDispView_->getBatteryHiddenOffset() : 0;
    return double(x) + offset;
}

// First sizes the panels for the new state, then hands the sizes to the items, then lays out the
// pane, and last moves the views to the positions found. Reading positions before UpdateLayout
// would give those of the previous size.
void CameraOperationController::setScreenControlPane(Size size) {
    if (!bool_viewDidLoad) return;
    const double w = size.width, h = size.height;
    // Must come before the moves below, because calcYOffsetItem measures from the superview's
    // height.
    view_->setFrameSize(size);
    m_pPanelSDCard->SetMargin(1, 1, w >= kScreenLarge ? 1 : 20, 1);
    const int64_t s = stateOf(w, kScreenLarge, kScreenSmall);
    screenControlsView_->setScreenControlPane(s);
    const Size sc = screenControlsView_->frame().size;
    m_pPanelLiveViewSwitch->SetSize(int64_t(sc.width), int64_t(sc.height));
    batteryStateDispView_->setBatteryControlPane(s);
    const Size bs = batteryStateDispView_->frame().size;
    m_pPanelBattery->SetSize(int64_t(bs.width), int64_t(bs.height));
    m_pScreenControlPane->SetSize(int64_t(w), int64_t(h));
    // The clamp matters: converting a negative double to an unsigned integer is undefined.
    m_pScreenControlPane->UpdateLayout(uint64_t(std::max(0.0, w)));
    // Animates when the state changes, not on each step of a resize. From 1100 to 1050 the state
    // stays 0 and the views jump with the window; from 1050 to 1000 it becomes 1 and they glide.
    const double seconds = s != _windowMode[0] ? kPanelMoveSeconds : 0;
    _windowMode[0] = s;
    runGroup(seconds, [&] {
        int64_t x = 0;
        m_pPanelLiveViewSwitch->GetPosition(&x, nullptr);
        screenControlsView_->animator().setFrameOrigin({double(x), calcYOffsetItem(screenControlsView_, m_pPanelLiveViewSwitch)});
        mediaStateDispView_->animator().setFrameOrigin({cardX(), calcYOffsetItem(mediaStateDispView_, m_pPanelSDCard)});
        m_pPanelBattery->GetPosition(&x, nullptr);
        batteryStateDispView_->animator().setFrameOrigin({double(x), calcYOffsetItem(batteryStateDispView_, m_pPanelBattery)});
    });
    screenControlsView_->setNeedsDisplay();
}

// Places the live view between the camera controls and the top row, then the image inside it. The
// heights are read from the frames, so setScreenControlPane has to have run for the same size.
void CameraOperationController::setScreenDisplayPane(Size size) {
    if (!bool_viewDidLoad) return;
    const double w = size.width, h = size.height;
    const double sh = screenControlsView_->frame().size.height, bh = batteryStateDispView_->frame().size.height;
    const LiveRow row = liveRowOf(w, h, sh, bh);
    // A window too low for the live view leaves it empty rather than of negative height.
    liveView_->setFrame(Rect(0, row.y, std::max(0.0, w - 20), std::max(0.0, row.height)));
    liveView_->setNeedsDisplay();
    // The state is set before the image size is asked for, so that the item is laid out with the
    // size belonging to the new state.
    liveView_->setScreenDisplayPane(row.state);
    const Size image = liveView_->getImageViewSize();
    m_pMainScreen->SetSize(int64_t(image.width), int64_t(image.height));
    // Uses the height of the frame just set, which is already clamped at 0, rather than
    // row.height, which may be negative.
    m_pScreenDisplayPane->SetSize(int64_t(w), int64_t(liveView_->frame().size.height));
    m_pScreenDisplayPane->UpdateLayout(uint64_t(std::max(0.0, w)));
    const double seconds = row.state != _windowMode[1] ? kImageMoveSeconds : 0;
    _windowMode[1] = row.state;
    runGroup(seconds, [&] {
        int64_t x = 0, y = 0;
        m_pMainScreen->GetPosition(&x, &y);
        // The item's y goes to the live view as it is, without the flip calcYOffsetItem makes for
        // the other panels.
        liveView_->setImagePos({double(x), double(y)});
    });
}

// Takes a row of kShootRows by width and applies it to the camera controls, the base, the limiter
// and the four groups. It reads the live view's frame for the middle, so setScreenDisplayPane has
// to run first.
void CameraOperationController::setShootControlPane(Size size) {
    if (!bool_viewDidLoad) return;
    const double w = size.width;
    const int64_t u = stateOf(w, kShootLarge, kShootSmall);
    const ShootRow& r = kShootRows[u];
    const Rect live = liveView_->frame();
    const double cx = live.minX() + live.size.width / 2;
    const double seconds = u != _windowMode[2] ? kPanelMoveSeconds : 0;
    _windowMode[2] = u;
    // The completion may run after this object is gone, so it holds a weak pointer and tests it
    // before using any member.
    std::weak_ptr<int> alive = life_;
    runGroup(
        seconds,
        [&] {
            const double width = std::max(0.0, w - 20);
            cameraControlsView_->animator().setFrameSize({width, r.height});
            // Centres the base in the controls. For a half 600 wide the state is 1 and width is
            // 580, so x is (580 - 395) / 2 = 92.5.
            cameraControlsView_->setBaseFrame(Rect((width - r.baseWidth) / 2, 15, r.baseWidth, r.baseHeight));
            focusLimiterView_->animator().setFrameSize({r.limiterWidth, r.limiterHeight});
            focusLimiterView_->animator().setFrame(Rect(cx + r.limiterDX, r.limiterY, r.limiterWidth, r.limiterHeight));
            m_pCameraPane->SetSize(int64_t(r.baseWidth), int64_t(r.baseHeight));
            m_pCameraPane->UpdateLayout(uint64_t(std::max(0.0, w)));
            // Comes after UpdateLayout, because the four items passed here must already carry
            // their new positions.
            cameraControlsView_->setShootControlPaneBaseShutterSpeedWBBtnAFLockAndShoot(
                u, {r.baseWidth, r.baseHeight}, m_pPanelShutterSpeed, m_pPanelWB, m_pPanelAF, m_pPanelLockAndShoot);
            focusLimiterView_->resize(u);
        },
        [this, alive] {
            if (!alive.lock()) return;
            cameraControlsView_->setNeedsDisplay();
            focusLimiterView_->setNeedsDisplay();
        });
}

// Places the card display again when the battery's offset may have changed without a resize. The
// offset counts in layout state 0 alone, so the other states need no move.
void CameraOperationController::moveCardPanel() {
    if (!bool_viewDidLoad || m_pScreenControlPane->GetLayoutState() != 0) return;
    mediaStateDispView_->animator().setFrameOrigin({cardX(), calcYOffsetItem(mediaStateDispView_, m_pPanelSDCard)});
}

// Entry point for events. Codes not listed are dropped, and so is everything once isTerminated_ is
// set. param is passed on as a plain number.
void CameraOperationController::notifyEventUserParam(int64_t code, void* param) {
    if (isTerminated_.load()) return;
    const uint64_t p = reinterpret_cast<uintptr_t>(param);
    KVTContainer* container = cameraOperationContainer_;
    switch (code) {
    case KVT_EVENTTYPE_LIVEVIEW_IMAGE:
        // Images leave the calling thread here and reach the container in order of arrival. The
        // flag is tested again because it may have been set while the block waited. Capturing this
        // is possible because the destructor drains the queue before the container goes.
        liveViewWindowQue->async([this, p] {
            if (!isTerminated_.load()) cameraOperationContainer_->NotifyEvent(KVT_EVENTTYPE_LIVEVIEW_IMAGE, p);
        });
        return;
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
    case KVT_EVENTTYPE_CAMERA_CONNECTED:
    case KVT_EVENTTYPE_UPDATE:
        container->NotifyEvent(uint64_t(code), p);
        // After the battery panel's own refresh, which it queued first.
        kvp::mainQueue().async([this, alive = std::weak_ptr<int>(life_)] {
            if (alive.lock()) moveCardPanel();
        });
        return;
    case panelcommon::kRefreshAsUpdate:
    case KVT_EVENTTYPE_IMAGECAPTURED:
    case KVT_EVENTTYPE_PROPERTY_WRITTEN:
    case KVT_EVENTTYPE_SHOOT_START:
    case KVT_EVENTTYPE_SHOOT_END:
    case KVT_EVENTTYPE_SHOT_RETURNED:
    case KVT_EVENTTYPE_BUFFER_CAPACITY:
    case KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_START:
    case KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_END:
    case KVT_EVENTTYPE_SAVE_FAILED:
    case int64_t(KVT_EVENTTYPE_CUSTOMWB_CANCEL):
    case int64_t(KVT_EVENTTYPE_CONTROL_DISABLE):
    case int64_t(KVT_EVENTTYPE_CONTROL_ENABLE):
        container->NotifyEvent(uint64_t(code), p);
        return;
    case KVT_EVENTTYPE_PRIORITY_PC_CHANGED:
        // Straight to the screen controls, whatever the container's masks say.
        if (switchController_) switchController_->NotifyEvent(uint64_t(code), 0);
        return;
    default:
        return;
    }
}

// These three forwards use the container without a null test; initializeController creates it in
// the constructor.
void CameraOperationController::GetReferenceCameraPropKeys(DeviceKeyMap& keyMap) {
    cameraOperationContainer_->GetReferenceCameraPropKeys(keyMap);
}

// The live view is asked separately, in addition to the container's own round.
void CameraOperationController::savePropertys() {
    cameraOperationContainer_->SaveProperty();
    if (liveView_) liveView_->propertyRegisterSave();
}

void CameraOperationController::restorePropertys() {
    cameraOperationContainer_->RestoreProperty();
    if (liveView_) liveView_->propertyRegisterRestore();
}

// The argument decides the direction: true opens the entrance for events, false closes it. In both
// cases what was under way is ended and the live view's zoom and rotation are reset, so a start
// begins from a known state. The controller calls run in the background and may still be going on
// when this returns.
void CameraOperationController::stopProcessing(bool running) {
    isTerminated_ = !running;
    // The window listens to the camera before its start: whatever connected before then is
    // caught up here, and what connects later is heard.
    if (running && cameraControlsView_) cameraControlsView_->showIfConnected();
    KVTContainer* container = cameraOperationContainer_;
    // Each block holds a reference on the controller it uses.
    if (auto* cameraControls = dynamic_cast<KVTCtrlCamera*>(container->FindController(KVT_KIND_CAMERA))) {
        CKVCamera* camera = CKVCamera::GetInstance();
        if (camera && camera->GetShootMode() != KVCAMERA_SHOOTMODE_NORMAL) {
            // The reference is taken here, before the block is queued, so the controller cannot
            // disappear in between; the block gives it back when it is done.
            cameraControls->AddRef();
            inBackground([cameraControls] {
                cameraControls->EndShooting(true);
                cameraControls->ClearShootMode();
                cameraControls->Release();
            });
        }
    }
    if (KVTBase* child = container->FindController(KVT_KIND_LIVEVIEW)) {
        if (auto* liveview = dynamic_cast<KVTCtrlLiveview*>(child)) {
            child->AddRef();
            // release is true when stopping and false when starting. child and liveview are the
            // same object; the reference is counted through child.
            inBackground([child, liveview, release = !running] {
                liveview->StopProcessing(release);
                liveview->ClearReceivedImage();
                liveview->m_nZoom = 100;
                liveview->SetRotation(0, false);
                if (liveview->m_bCustomWBAreaSetting.load()) liveview->EndCustomWBAreaSetting(false);
                child->Release();
            });
        }
    }
}

void CameraOperationController::hideLiveView(bool hide) {
    if (liveView_) liveView_->hideLiveView(hide);
}

void CameraOperationController::backupRoatation() {
    if (liveView_) liveView_->backupRotation();
}

void CameraOperationController::restoreRotation() {
    if (liveView_) liveView_->restoreRotation();
}

// Before loadView there are no screen controls, and the list is empty.
std::vector<int32_t> CameraOperationController::GetSupprotZoomValues() {
    return screenControlsView_ ? screenControlsView_->GetSupportZoomValues() : std::vector<int32_t>{};
}

// Something can be moved when the zoom differs from 100, the value stopProcessing resets it to, or
// while a focus area is being set. Without a live view controller of the expected type the answer
// is false.
bool CameraOperationController::IsAreaMoveAvailable() {
    auto* liveview = dynamic_cast<KVTLiveviewController*>(cameraOperationContainer_->FindController(KVT_KIND_LIVEVIEW));
    if (!liveview) return false;
    if (liveview->m_nZoom.load() != 100) return true;
    return liveview->IsFocusAreaSetting();
}

// Ends whichever of the three tools is active. The zoom factor itself is left unchanged here.
void CameraOperationController::clearZoomAndHandTool() {
    auto* liveview = dynamic_cast<KVTLiveviewController*>(cameraOperationContainer_->FindController(KVT_KIND_LIVEVIEW));
    if (!liveview) return;
    if (liveview->IsZoomInTool()) liveview->EndZoomInTool();
    if (liveview->IsZoomOutTool()) liveview->EndZoomOutTool();
    if (liveview->IsHandTool()) liveview->EndHandTool();
}
