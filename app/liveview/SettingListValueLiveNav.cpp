// The navigator pane: set-up, the controller's events, the slider, the drag's relay, rotation.
#include <algorithm>
#include <cmath>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveviewui/NavigatorViews.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/notify.h"
#include "kvui/application.h"
#include "kvui/image.h"
#include "kvui/scroll.h"

using kvui::Point;
using kvui::Rect;
using kvui::Size;

namespace {

// Shows a thumbnail of the live or captured picture with a movable frame over it and a zoom slider
// below. Controller events enter through update, which decodes pictures on the event's thread and
// changes the views through the main queue. User input goes the other way: a drag through
// notifyMoseEvent to the controller, the slider through didChangeZoom to a worker.
// isMouseMovingNav_ and isDragging_ keep events from overriding that input. A quarter turn changes
// the row's height, and frameDidChange finishes it once the height settles. Camera reads can turn
// the main loop, so counters detect work that has been overtaken.
bool cameraConnected() {
    CKVCamera* c = CKVCamera::GetInstance();
    return c && c->IsConnected();
}

bool isPell1() {
    CKVCamera* c = CKVCamera::GetInstance();
    return c && c->IsPell1();
}

// A picture fitted into a view: the smaller of the two scales.
Size fitted(Size image, Size view) {
    // An empty image takes the view's size, which avoids a division by zero; the negated tests
    // catch NaN too. A 600 by 400 image in a 150 by 150 view has scales 0.25 and 0.375, so it
    // becomes 150 by 100.
    if (!(image.width > 0) || !(image.height > 0)) return view;
    const double s = std::min(view.width / image.width, view.height / image.height);
    return {s * image.width, s * image.height};
}

// Decoded at twice the thumbnail's size at most: a frame every 33 ms stays cheap.
kvui::Image decodeThumbnail(const std::vector<uint8_t>& bytes) {
    // Empty input gives a null image, which callers either skip or use to clear the thumbnail.
    if (bytes.empty()) return {};
    return kvui::Image::initWithData(bytes, Size{SettingListValueLiveNav::kBaseWidth * 2,
                                                 SettingListValueLiveNav::kBaseHeight * 2});
}

}  // namespace

SettingListValueLiveNav::SettingListValueLiveNav(const Rect& frame) : NSTableBaseCellView(frame) {
    setWantsLayer(true);
    base_ = new NavigatorBaseView(Rect(0, 0, kBaseWidth, kBaseHeight));
    addSubview(base_);
    image_ = new kvui::ImageView(Rect(0, 0, kBaseWidth, kBaseHeight));
    image_->setWantsLayer(true);
    image_->setLayerBackgroundColor(kvui::Color::rgb(0, 0, 0));
    image_->setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
    // Picture and frame are both children of base_, so turning or hiding base_ acts on the two
    // together. The frame is added second and lies on top.
    base_->addSubview(image_);
    frameView_ = new NavigationFrameView(Rect(0, 0, kBaseWidth, kBaseHeight));
    frameView_->setNaviMoveDelegate(this);
    base_->addSubview(frameView_);
    slider_ = new kvui::Slider(Rect(0, 0, kBaseWidth, kSliderHeight));
    slider_->setMinValue(1);
    // The range stays at the single step 1 until a controller supplies its zoom count.
    slider_->setMaxValue(1);
    slider_->setAllowsTickMarkValuesOnly(true);
    slider_->setAction([this](kvui::Control*) { didChangeZoom(); });
    addSubview(slider_);
    base_->setFrame(baseFrame());
    frameDidChange();
}

SettingListValueLiveNav::~SettingListValueLiveNav() {
    // The observer's callback captures this pane, so it must be removed before the pane goes.
    if (clipToken_) kvp::NotificationCenter::defaultCenter().removeObserver(clipToken_);
    setKvtController(nullptr);
}

// The upright place: centred across, on a whole point, and measured down from the top, since y
// counts upwards. It depends on the pane's current bounds, so it has to be asked for again after a
// resize.
Rect SettingListValueLiveNav::baseFrame() const {
    const Size s = bounds().size;
    return {std::floor((s.width - kBaseWidth) / 2), s.height - kTopMargin - kBaseHeight, kBaseWidth, kBaseHeight};
}

// The pane does not change its row itself; it asks the delegate, if one is set, for the new
// height.
void SettingListValueLiveNav::navigatorDidResize(double height) {
    if (naviResizeDelegate_) naviResizeDelegate_->liveNavRowResize(height);
}

// While this is true, the pane takes no live pictures and does not turn.
bool SettingListValueLiveNav::gridWindowOpen() const {
    CKVCamera* c = CKVCamera::GetInstance();
    return c && c->m_bFrameGuideGridWindow.load();
}

bool SettingListValueLiveNav::areaSettingOn() const {
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    return lv && (lv->IsFocusAreaSetting() || lv->m_bCustomWBAreaSetting.load());
}

// A new controller resets height, turn and drag state. A repeated call with the bound one keeps
// that state and only refreshes zoom, picture, frame and enabling.
void SettingListValueLiveNav::initializeProperty(KVTBase* controller) {
    KVTCtrlLiveviewNav* nav = navController();
    if (!nav || nav != controller) {
        nav = bindController<KVTCtrlLiveviewNav>(controller);
        currentNaviPainHeight_ = kUprightHeight;
        isRotate_ = isInitProperty_ = false;
        isDragging_ = false;
        updateZoomSlider();
    }
    if (!nav) return;
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    // 100 stands in when there is no live view controller; it is also the value at which update
    // takes the live frame buffer itself as the thumbnail.
    nav->SetNavZoom(lv ? lv->m_nZoom.load() : 100);
    update(KVT_EVENTTYPE_LIVEVIEWNAV_MOVE);
    update(KVT_EVENTTYPE_IMAGECAPTURED);
    const int32_t r = lv ? lv->GetRotation() : 0;
    if (!gridWindowOpen()) currentNaviPainHeight_ = (r == 1 || r == 3) ? kTurnedHeight : kUprightHeight;
    if (areaSettingOn()) slider_->setEnabled(false);
    const std::weak_ptr<void> life = lifetimeToken();
    setControlEnable(!nav->IsDisabled());
    // setControlEnable may turn the main loop and the pane may be gone afterwards, so the token is
    // tested before any member is used again.
    if (life.expired()) return;
    rotateNaviView();
}

// One tick stands for one zoom step: a count of 12 gives the range 1 to 12 with 12 ticks. An
// unchanged count leaves the slider alone, and a count of 0 is raised to 1 so that the range stays
// valid.
void SettingListValueLiveNav::updateZoomSlider() {
    KVTCtrlLiveviewNav* nav = navController();
    const int32_t count = nav ? nav->GetZoomIndexCount() : 1;
    if (slider_->maxValue() != double(count)) {
        slider_->setMinValue(1);
        slider_->setMaxValue(std::max(1, count));
        slider_->setNumberOfTickMarks(std::max(1, count));
    }
}

// Works out the slider's state and the frame's movability in locals and applies both at the end,
// so a call that is overtaken changes neither.
void SettingListValueLiveNav::setControlEnable(bool enable) {
    // The camera reads below may wait, and a wait here turns the main loop, where a later
    // enable or disable may run (that one's state stands) and the list may take the pane away.
    const uint64_t request = ++enableRequests_;
    const std::weak_ptr<void> life = lifetimeToken();
    KVTCtrlLiveviewNav* nav = navController();
    CKVCamera* camera = CKVCamera::GetInstance();
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    const bool movie = camera && camera->IsMovieMode();
    const bool liveShown = nav && nav->IsLiveMode();
    bool slider;
    // A locked navigator overrides everything else. Where the camera reports live view zoom as
    // disabled, the slider works only outside live mode; movie mode rules it out in both remaining
    // cases.
    if (nav && nav->IsNavigatorLocked()) slider = false;
    else if (camera && camera->IsSupportCameraCapList() && camera->IsLiveViewZoomDisabled())
        slider = enable && !liveShown && !movie;
    else slider = enable && !movie;
    bool movable = enable && !movie;
    // With live view active the frame moves only if a camera is there and allows scrolling.
    // Without live view no camera is needed.
    if (movable && lv && lv->IsLiveViewActive()) movable = camera && camera->IsEnableLiveViewScroll();
    // The token comes first because enableRequests_ is a member. If an enable holds request 7 and
    // a disable arrives during its wait as 8, the enable finds 8 here and leaves the disable's
    // result standing.
    if (life.expired() || request != enableRequests_) return;
    slider_->setEnabled(slider);
    frameView_->setIsEnableMove(movable);
}

void SettingListValueLiveNav::didChangeZoom() {
    KVTCtrlLiveviewNav* nav = navController();
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    if (!nav || !lv) return;
    // Keeps placements from setting the slider back to the controller's old index until the worker
    // has finished.
    isDragging_ = true;
    CKVCamera* camera = CKVCamera::GetInstance();
    // When the camera does not allow zooming, the first step is used whatever the slider shows.
    const int32_t step = camera && camera->IsEnableLiveViewZoom() ? slider_->intValue() : 1;
    const int32_t zoom = nav->GetZoomValue(step);
    // The zoom reaches the camera: a worker with the controllers, the pane through its token.
    nav->AddRef();
    lv->AddRef();
    std::weak_ptr<void> life = lifetimeToken();
    // Points into the pane, so it may be followed only after the token has been tested on the main
    // queue.
    std::atomic<bool>* dragging = &isDragging_;
    kvp::globalQueue().async([nav, lv, zoom, life, dragging] {
        // Catching here lets the lines below run after a failure too: without them the slider
        // would stay marked as dragged and both controllers would keep an extra reference.
        try {
            lv->NotifyShootingStart();
            bool picking = false;
            if (KVTCtrlLiveview::Ref s = lv->GetLink(KVTCtrlLiveview::kSequentialShooting))
                picking = lv->Linked<KVTCtrlSequentialShooting>(s)->IsFocusBKTEndPointSelecting();
            // The second argument turns false while a focus bracketing end point is being
            // selected.
            nav->SetLiveViewZoom(zoom, !picking);
            lv->NotifyShootingEnd();
        } catch (...) {
            KVTLogCaught("SettingListValueLiveNav::didChangeZoom");
        }
        kvp::mainQueue().async([life, dragging] {
            if (!life.expired()) *dragging = false;
        });
        lv->Release();
        nav->Release();
    });
}

// Takes the frame's dragged position, corrects it to the permitted area and passes it to the
// controller. Kinds other than 1 are ignored, as is a drag while the slider is disabled.
void SettingListValueLiveNav::notifyMoseEvent(int kind) {
    if (kind != 1 || !slider_->isEnabled()) return;
    KVTCtrlLiveviewNav* nav = navController();
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    if (!nav || !lv) return;
    const Rect f = frameView_->frame();
    const Size view = image_->frame().size;
    Point o = f.origin;
    const bool live = lv->IsLiveViewActive();
    Size area = view;
    if (live) {
        double w = 0, h = 0;
        // If the live size cannot be had, the whole view remains the permitted area.
        if (lv->GetLiveViewImageSize(&w, &h, view.width, view.height)) area = {w, h};
        float ax = 0, ay = 0;
        lv->GetLiveImageAspect(&ax, &ay);
        int32_t rx = 0, ry = 0;
        lv->GetMovableRange(&rx, &ry);
        // The comparison is exact, so only an aspect reported as precisely 1 by 1 counts.
        const bool squareZoomed = !isPell1() && ax == 1.0f && ay == 1.0f && lv->m_nZoom.load() >= 161;
        o = KVTClampNavOrigin(o, f.size, view, area, squareZoomed, frameView_->offsetX(), rx);
    } else {
        // The captured image fitted into the view: the frame stays inside it, never below 0.
        const Size image = image_->image().isNull() ? view : image_->image().size();
        area = fitted(image, view);
        const double mx = (view.width - area.width) / 2, my = (view.height - area.height) / 2;
        // With a 150 by 150 view and a picture fitted to 150 by 100, my is 25. A frame 50 high may
        // then sit from y 25 to 75, so 90 becomes 75. For a frame 120 high the upper limit would
        // be 5, below the margin, and the outer maximum settles on 25.
        o.x = std::max(0.0, std::max(mx, std::min(o.x, mx + area.width - f.size.width)));
        o.y = std::max(0.0, std::max(my, std::min(o.y, my + area.height - f.size.height)));
    }
    frameView_->setFrameOrigin(o);
    // Set only around the call, so that a move or captured-image event raised by MoveNavFrame does
    // not place the frame again under the user's pointer.
    isMouseMovingNav_ = true;
    // The first argument is true for a captured picture, and y goes before x.
    nav->MoveNavFrame(!live, o.y, o.x);
    isMouseMovingNav_ = false;
}

// The controller recalculates its frame first; the move event then places the view from the
// result. With no controller bound both steps do nothing.
void SettingListValueLiveNav::updateNaviFrame() {
    if (KVTCtrlLiveviewNav* nav = navController()) nav->UpdateNavFrame();
    update(KVT_EVENTTYPE_LIVEVIEWNAV_MOVE);
}

void SettingListValueLiveNav::rotateNaviView() {
    if (gridWindowOpen()) return;
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    const int32_t r = lv ? lv->GetRotation() : 0;
    // Indexed by rotation, so 1 is a quarter turn of -90 degrees and 3 is -270.
    static constexpr double kAngles[4] = {0, -90, -180, -270};
    // From the upright place under the pane's top: a quarter turn sits 37 points lower, in the
    // middle of the taller row.
    const double shift = (r == 1 || r == 3) ? -kShift : 0;
    // baseFrame is an upright rectangle, so the previous turn is taken off before it is set and
    // the new one is applied last. Repeated calls therefore do not add up.
    base_->setFrameRotation(0);
    Rect f = baseFrame();
    f.origin.y += shift;
    base_->setFrame(f);
    // The clamp keeps the index inside the table: a rotation of 5 would use the last angle.
    base_->setFrameCenterRotation(kAngles[std::clamp(r, 0, 3)]);
    frameView_->setRotateState(r);
    base_->setNeedsDisplay();
    frameView_->setNeedsDisplay();
    isRotate_ = false;
}

// Runs when the surrounding list scrolls, and also brings back a thumbnail that frameDidChange hid
// during a turn.
void SettingListValueLiveNav::redrawNaviView() {
    base_->setHidden(false);
    setNeedsDisplay();
}

void SettingListValueLiveNav::viewDidMoveToWindow() { watchListClip(); }

// Finds the nearest clip view above the pane and listens to its bounds. Outside a window the
// search gives null, which ends the watching.
void SettingListValueLiveNav::watchListClip() {
    const kvui::ClipView* clip = nullptr;
    if (window())
        for (const kvui::View* v = superview(); v && !clip; v = v->superview()) clip = dynamic_cast<const kvui::ClipView*>(v);
    // The same clip keeps its observer, so moving about within one list does not register a
    // second.
    if (clip == watchedClip_) return;
    auto& nc = kvp::NotificationCenter::defaultCenter();
    // The old observer is removed before the token is overwritten, since the token is the only
    // handle to it. A token of 0 means that nothing is being watched.
    if (clipToken_) nc.removeObserver(clipToken_);
    clipToken_ = 0;
    watchedClip_ = clip;
    if (clip)
        clipToken_ = nc.addObserver(kvui::View::kViewBoundsDidChangeNotification, clip, nullptr,
                                    [this](const kvp::Notification&) { redrawNaviView(); });
}

// The pane's own frame only: the row's height is settling after a turn.
void SettingListValueLiveNav::frameDidChange() {
    slider_->setFrame({std::floor((bounds().size.width - kBaseWidth) / 2), 0, kBaseWidth, kSliderHeight});
    const double h = bounds().size.height, c = currentNaviPainHeight_;
    // After a rotate event the pane may already have its target height. Marking the turn as
    // pending here sends it into the settling branch below, which would otherwise be passed over.
    if (isInitProperty_ && h == c) isRotate_ = true;
    // The height has not reached its target yet, so the thumbnail is hidden instead of being shown
    // at places in between. A later call with the target height turns it and shows it again.
    if (h != c && !isRotate_) {
        isRotate_ = true;
        base_->setHidden(true);
    } else if (isRotate_ && h == c) {
        isRotate_ = false;
        rotateNaviView();
        base_->setHidden(false);
    }
    // A row exactly 2 points taller than the target also counts as settled: for a target of 200, a
    // row of 202 ends the turn and the pane sets its own height to 200.
    if (isRotate_ && superview() && superview()->frame().size.height == c + 2.0) {
        isRotate_ = false;
        rotateNaviView();
        setFrameSize({bounds().size.width, c});
        base_->setHidden(false);
    }
    // The mark holds for one layout pass only.
    isInitProperty_ = false;
}

void SettingListValueLiveNav::changeProp() {
    // On the thread of 101: the camera's sizes are read here.
    CKVCamera* camera = CKVCamera::GetInstance();
    if (!camera) return;
    const bool pell1 = camera->IsPell1();
    // An entry set to empty names a property to be read; GetDeviceProp fills the same map with the
    // values.
    DevicePropMap request;
    request["ImageSize"].SetEmpty();
    // Not requested when IsPell1 is true; the fixed value 2 is used below in its place.
    if (!pell1) request["LiveViewImageSize"].SetEmpty();
    camera->GetDeviceProp(request, false);
    bool read = true;
    // Both values count only if every entry came back with status 0 and as a long. One failure
    // makes the whole read invalid, and the sizes remembered earlier stay.
    for (auto& [name, v] : request) read = read && v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG;
    const int64_t imageSize = read ? request["ImageSize"].GetLong() : -1;
    const int64_t liveViewSize = read ? (pell1 ? 2 : request["LiveViewImageSize"].GetLong()) : -1;
    kvui::mainAsync(this, [this, read, imageSize, liveViewSize] {
        // The frame is recalculated only when one of the two sizes has changed; the slider's range
        // is refreshed in any case, even after a failed read.
        if (read && (imageSize != lastImageSize_ || liveViewSize != lastLiveViewImageSize_)) {
            lastImageSize_ = imageSize;
            lastLiveViewImageSize_ = liveViewSize;
            updateNaviFrame();
        }
        updateZoomSlider();
    });
}


// May run on any thread that raises events, so changes to the views are handed to mainAsync. The
// pane also calls it directly to replay a single event. Without a bound controller nothing
// happens.
void SettingListValueLiveNav::update(int64_t code) {
    KVTCtrlLiveviewNav* nav = navController();
    if (!nav) return;
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    switch (code) {
    case KVT_EVENTTYPE_LIVEVIEW_IMAGE: {
        // Live pictures are left out while the frame is being dragged.
        if (!cameraConnected() || frameView_->isMouseMoving() || !lv) return;
        // The copy is taken here, during the frame's fan-out.
        std::vector<uint8_t> bytes;
        // At a navigator zoom other than 100 the controller's own navigator picture is used
        // instead of the live frame.
        if (nav->GetNavZoom() != 100) {
            bytes = nav->GetNavImageData();
        } else {
            // The length is capped by the buffer. Zero or a negative length leaves the bytes
            // empty, the decoding gives null and the last picture stays.
            const int64_t n = std::min<int64_t>(lv->m_nFrameLength.load(), int64_t(lv->m_FrameBuffer.size()));
            if (n > 0) bytes.assign(lv->m_FrameBuffer.begin(), lv->m_FrameBuffer.begin() + n);
        }
        kvui::Image image = decodeThumbnail(bytes);
        if (image.isNull()) return;
        kvui::mainAsync(this, [this, image] {
            KVTLiveviewController* l = KVTLiveviewController::GetInstance();
            // Tested again on the main queue, because live view may have stopped or the grid
            // window opened since the frame was decoded.
            if (l && l->IsLiveViewActive() && !gridWindowOpen()) image_->setImage(image);
        });
        break;
    }
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
        kvui::mainAsync(this, [this] {
            image_->setImage({});
            updateZoomSlider();
        });
        break;
    case KVT_EVENTTYPE_CAMERA_CONNECTED: kvui::mainAsync(this, [this] { updateZoomSlider(); }); break;
    case KVT_EVENTTYPE_UPDATE: changeProp(); break;
    case KVT_EVENTTYPE_IMAGECAPTURED: {
        if (!cameraConnected() || isMouseMovingNav_ || !lv) return;
        // In live mode a captured picture replaces the thumbnail only during sequential shooting.
        if (nav->IsLiveMode() && !KVTCtrlCamera::GetInstance()->IsShootModeSequential()) return;
        uint64_t size = 0;
        uint8_t* copy = lv->CopyReceivedImage(&size, true);
        // A null copy makes an empty range, whatever size says, and so ends as a null image.
        std::vector<uint8_t> bytes(copy, copy + (copy ? size : 0));
        KVTLiveviewController::FreeImageCopy(copy);
        kvui::Image image = decodeThumbnail(bytes);
        if (image.isNull()) return;
        kvui::mainAsync(this, [this, nav, image] {
            image_->setImage({});
            image_->setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
            image_->setImage(image);
            const Size view = image_->frame().size, fit = fitted(image.size(), view);
            // Picture and navigator sizes must be in the controller before UpdateNavFrame; its
            // frame fields are read only after that.
            nav->SetNavImageSize(image.size().width, image.size().height);
            nav->SetNavigatorSize(view.width, view.height);
            // Counts as a placement, so a move handler still waiting in UpdateNavFrame notices
            // that it was overtaken and starts again.
            ++framePlacements_;
            nav->UpdateNavFrame();
            const Size frame{std::floor(nav->m_dFrameW), std::floor(nav->m_dFrameH)};
            frameView_->setFrameSize(frame);
            frameView_->changeFrameSizeSubScreenSizeIsLive(frame, fit, nav->IsLiveMode());
            frameView_->setFrameOrigin({nav->m_dFrameX, nav->m_dFrameY});
        });
        break;
    }
    case KVT_EVENTTYPE_LIVEVIEWNAV_MOVE:
        // While the user is moving the frame, the user's position stands.
        if (isMouseMovingNav_ || frameView_->isMouseMoving()) return;
        kvui::mainAsync(this, [this, nav] {
            const Size view = image_->frame().size;
            const bool liveShown = nav->IsLiveMode();
            const Size shown = image_->image().isNull() ? view : image_->image().size();
            // UpdateNavFrame reads the camera, and a wait there turns the main loop, where a later
            // placement may run with a newer zoom; this one's older values would then be put back
            // over it (in the controller too): placed again until none ran meanwhile.
            uint64_t placement;
            // If this placement is 5 and another runs as 6 during the wait, 5 no longer matches
            // and the loop goes round again as 7 with current values.
            do {
                placement = ++framePlacements_;
                nav->SetNavigatorSize(view.width, view.height);
                if (!liveShown) nav->SetNavImageSize(shown.width, shown.height);
                nav->UpdateNavFrame();
            } while (placement != framePlacements_);
            // Infinite or NaN sizes leave the frame where it was, while the slider is still
            // brought up to date below.
            if (std::isfinite(nav->m_dFrameW) && std::isfinite(nav->m_dFrameH)) {
                const Size frame{nav->m_dFrameW, nav->m_dFrameH};
                frameView_->setFrameSize(frame);
                if (liveShown) frameView_->changeFrameSizeSubScreenSizeIsLive(frame, view, true);
                else frameView_->changeFrameSizeSubScreenSizeIsLive(frame, fitted(shown, view), false);
                frameView_->setFrameOrigin({nav->m_dFrameX, nav->m_dFrameY});
                frameView_->setNeedsDisplay();
            }
            const int32_t index = nav->GetCurrentZoomIndex();
            // Follows the controller's zoom unless the user's own change is still on its way to
            // the camera.
            if (slider_->intValue() != index && !isDragging_) slider_->setDoubleValue(index);
        });
        break;
    case KVT_EVENTTYPE_LIVEVIEWNAV_ROTATE:
        if (gridWindowOpen()) return;
        kvui::mainAsync(this, [this] {
            KVTLiveviewController* l = KVTLiveviewController::GetInstance();
            const int32_t r = l ? l->GetRotation() : 0;
            const double height = (r == 1 || r == 3) ? kTurnedHeight : kUprightHeight;
            navigatorDidResize(height);
            currentNaviPainHeight_ = height;
            frameView_->setRotateState(r);
            rotateNaviView();
            // Makes the next frameDidChange finish the turn even if the pane already has the new
            // height.
            isInitProperty_ = true;
        });
        break;
    case KVT_EVENTTYPE_LIVEVIEWNAV_HANDTOOL_DRAG: {
        nav->UpdateNavFrameByHandTool();
        // The position is copied on the event's thread, so the main queue places the frame where
        // this drag step put it.
        const Point o{nav->m_dFrameX, nav->m_dFrameY};
        kvui::mainAsync(this, [this, o] {
            frameView_->setFrameOrigin(o);
            frameView_->setNeedsDisplay();
        });
        break;
    }
    case KVT_EVENTTYPE_AFAREA_SETTING_START:
    case KVT_EVENTTYPE_CWBAREA_SETTING_START:
    case KVT_EVENTTYPE_CONTROL_DISABLE: kvui::mainAsync(this, [this] { setControlEnable(false); }); break;
    case KVT_EVENTTYPE_AFAREA_SETTING_END:
    case KVT_EVENTTYPE_CWBAREA_SETTING_END:
    case KVT_EVENTTYPE_CONTROL_ENABLE:
        kvui::mainAsync(this, [this] {
            // The end of one kind of area setting does not enable the controls while the other
            // kind is still on.
            if (!areaSettingOn()) setControlEnable(true);
        });
        break;
    case KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED:
        kvui::mainAsync(this, [this] {
            KVTLiveviewController* l = KVTLiveviewController::GetInstance();
            // A received picture with an orientation other than 0 needs the row height and the
            // turn worked out again before the frame is placed.
            if (l && l->GetReceivedImageOrientation() != 0) update(KVT_EVENTTYPE_LIVEVIEWNAV_ROTATE);
            updateNaviFrame();
        });
        break;
    case KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED: {
        if (lv && lv->GetReceivedImageOrientation() != 0) update(KVT_EVENTTYPE_LIVEVIEWNAV_ROTATE);
        uint64_t size = 0;
        uint8_t* copy = lv ? lv->CopyReceivedImage(&size, true) : nullptr;
        std::vector<uint8_t> bytes(copy, copy + (copy ? size : 0));
        KVTLiveviewController::FreeImageCopy(copy);
        kvui::Image image = decodeThumbnail(bytes);
        // A null image is passed on here as well and clears the last live picture. The frame is
        // updated after the picture, because outside live mode its placement uses the picture's
        // size.
        kvui::mainAsync(this, [this, image] {
            image_->setImage(image);
            updateNaviFrame();
        });
        break;
    }
    default: break;
    }
}
