// The live-view panel's update: every code of the live-view controller, live frames decoded on
// the live-view queue, the captured image while live view is off, the exposure warning and the
// histogram hooks, the frame-rate readout. Views change only in main tasks. This file: the main
// tasks and waits, and update:.
#include "LiveviewDisplayParts.h"

using namespace liveviewdisplay;

// Format 0 goes to the histogram as RGBX and every other value as BGRX, so a further bitmap format
// lands in BGRX unless a case is added here.
uint32_t Liveview::layoutOfBitmapFormat(int format) {
    return format == 0 ? KVTCtrlHistogram::kRGBX : KVTCtrlHistogram::kBGRX;
}

// Turns a pointer height, measured from the bottom of the view, into a bitmap row counted from the
// top. With y 30, scale 0.5 and 100 rows, r is 60 and the row is 39. With y 100 and scale 1, r is
// 100, outside the picture, and the result is 100, one past the last row.
uint64_t Liveview::pointerRow(double y, double scale, int pixelsHigh) {
    // trunc cuts toward zero, so a pointer a fraction below the edge still counts as the bottom
    // row. The test that follows is written as !(r >= 0) so that a NaN is turned away too.
    const double r = std::trunc(y / scale);
    // Above the picture or below it: a row the histogram skips.
    if (!(r >= 0) || r >= pixelsHigh) return uint64_t(pixelsHigh);
    return uint64_t(pixelsHigh - 1 - int64_t(r));
}

// ---- Main tasks and waits

void Liveview::markGoing() {
    // The flag is set under the lock the waiters use, so a waiter that has just tested it cannot
    // fall asleep and miss the notification. It also closes onWorker: once this returns, no
    // further worker is counted.
    std::lock_guard<std::mutex> g(going_->m);
    going_->flag = true;
    going_->cv.notify_all();
}

// Call markGoing first. Until the flag is set new workers can still be counted, and a worker
// blocked in onMainWaiting is released only by its main task or by that flag.
void Liveview::waitForWorkers() {
    std::unique_lock<std::mutex> l(going_->m);
    going_->cv.wait(l, [&] { return going_->workers == 0; });
}

// False means the panel is going and the task was dropped. True means only that it was queued: the
// flag is tested again when the worker starts, and the task may still be skipped.
bool Liveview::onWorker(std::function<void()> task) {
    std::shared_ptr<Going> going = going_;
    {
        std::lock_guard<std::mutex> g(going->m);
        if (going->flag.load()) return false;
        // Counted under the same lock as the flag test and before queueing, so waitForWorkers
        // cannot see zero while an accepted task has yet to start.
        ++going->workers;
    }
    kvp::globalQueue(kvp::QueuePriority::Default).async([going, task = std::move(task)] {
        // The count is still held while the task runs, which is what lets the task use the panel:
        // a teardown that waits for the workers cannot pass until the decrement below.
        if (!going->flag.load()) task();
        std::lock_guard<std::mutex> g(going->m);
        --going->workers;
        going->cv.notify_all();
    });
    return true;
}

// Returns without waiting, so a task must capture its values by copy and not refer to the caller's
// locals. The shared state is captured separately, so the flag can be read even when the panel
// itself is gone.
void Liveview::post(std::function<void()> task) {
    std::shared_ptr<Going> going = going_;
    mainHandle().async([going, task = std::move(task)] {
        if (!going->flag.load()) task();
    });
}

// Runs the task on the main thread and returns when it is finished. False means the wait ended
// because the panel is going, so callers stop there and do not use what the task was to produce.
bool Liveview::onMainWaiting(const std::function<void()>& task) {
    // Queueing and then waiting on the main thread would block the very thread that has to run the
    // task, so it is called directly.
    if (kvp::isMainThread()) {
        task();
        return true;
    }
    std::shared_ptr<Going> going = going_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The block owns copies of the task and of the shared state, because the waiter may leave
    // first when the panel goes.
    mainHandle().async([going, done, task] {
        if (!going->flag.load()) task();
        std::lock_guard<std::mutex> g(going->m);
        // Set even when the task was skipped, and under the lock, so the waiter is released either
        // way and cannot miss the wake-up.
        done->store(true);
        going->cv.notify_all();
    });
    std::unique_lock<std::mutex> l(going->m);
    going->cv.wait(l, [&] { return done->load() || going->flag.load(); });
    return done->load();
}

// Polls until cond turns false. The condition is tested before the clock, so one that is already
// false gives true even with maxMs 0. False means the time ran out or the panel is going; a limit
// of 2000 ms is compared as 2000000 microseconds.
bool Liveview::waitWhile(const std::function<bool()>& cond, int64_t maxMs) {
    const int64_t start = nowMicros();
    while (cond()) {
        if (isGoing() || nowMicros() - start >= maxMs * 1000) return false;
        // On the main thread the run loop is kept turning, so that main tasks which may bring
        // about the awaited change can still run. Other threads simply sleep for the slice.
        if (kvp::isMainThread())
            kvp::RunLoop::main().runFor(kvp::Millis(kSliceMs));
        else
            CKVCamera::GetClock().SleepMs(kSliceMs);
    }
    return true;
}

// ---- update:

void Liveview::afDivision(int32_t* columns, int32_t* rows) {
    *columns = 7, *rows = 7;
    // Seven by seven stands unless the controller gives two positive numbers. An answer of 9 and 0
    // is ignored as a whole, not mixed into 9 by 7.
    int32_t c = 0, r = 0;
    if (KVTLiveviewController* l = lvc()) l->GetAFAreaDivision(&c, &r);
    if (c > 0 && r > 0) *columns = c, *rows = r;
}

// Runs on the caller's thread. Controller values are mostly read here and passed by copy into main
// tasks. The null test of the controller also serves liveFrame, capturedOrStopped, overlayImage
// and focusAreaSettingStart, which use the pointer without testing it.
void Liveview::update(int64_t code) {
    KVTLiveviewController* c = lvc();
    if (!c || isGoing()) return;
    // The link is held until act returns and act is skipped when no overlay setting is linked. The
    // pointer must not be kept beyond that, so posted tasks take plain values from it.
    auto overlay = [&](auto&& act) {
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kOverlaySetting);
        if (auto* o = c->Linked<KVTCtrlOverlaySetting>(ref)) act(o);
    };
    // A stored overlay value handed to the overlay picture view on the main thread.
    auto overlayValue = [&](std::atomic<int32_t> KVTCtrlOverlaySetting::*value, void (OverlayImageView::*call)(int32_t)) {
        overlay([&](KVTCtrlOverlaySetting* o) {
            const int32_t v = (o->*value).load();
            post([this, call, v] { (overlayImageView_->*call)(v); });
        });
    };
    auto overlayHandTool = [&] {
        bool on = false;
        overlay([&](KVTCtrlOverlaySetting* o) { on = o->m_bHandTool.load(); });
        return on;
    };
    switch (code) {
    case KVT_EVENTTYPE_LIVEVIEW_IMAGE: liveFrame(); break;
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
        // Waited for, so the disconnect work on the views is finished before mouse events are
        // allowed again.
        onMainWaiting([this] { disconnectCamera(); });
        isMouseEventEnable = true;
        isLiveviewHandtoolProcessing = false;
        overlayRatios();
        break;
    case KVT_EVENTTYPE_CAMERA_CONNECTED:
        if (CKVCamera* cam = camera()) cam->StopLiveView(0);
        overlayRatios();
        break;
    case KVT_EVENTTYPE_UPDATE: changeProp(); break;
    // The three codes share one path, which tells them apart again by the code.
    case KVT_EVENTTYPE_IMAGECAPTURED:
    case KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE:
    case KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED: capturedOrStopped(code); break;
    case KVT_EVENTTYPE_PROPERTY_WRITTEN:
        post([this] {
            setLiveScreenBackgroundColor();
            updateImageMaskImage(false);
        });
        break;
    case KVT_EVENTTYPE_LIVEVIEWNAV_MOVE:
        // In live view a move only shifts the scrollers, as the next frame brings the new picture.
        // With live view off the captured picture has to be built again.
        if (c->IsLiveViewActive()) {
            if (isOnScroller.load()) break;
            post([this] {
                // The position is read when the task runs, not when the event came. Several queued
                // moves therefore collapse: the first takes the newest position and the others
                // find now equal to was. Going from (10, 10) to (14, 9) scrolls by (4, -1).
                KVTLiveviewController* l = lvc();
                if (!l) return;
                const Point now{double(l->m_nZoomPosX.load()), double(l->m_nZoomPosY.load())};
                const Point was = currentPos();
                if (!(now == was)) {
                    reflectScroller({now.x - was.x, now.y - was.y}, now.x - was.x, now.y - was.y);
                    std::lock_guard<std::mutex> g(posLock_);
                    _currentPos = now;
                }
                if (!guidelineView_->isHidden()) updateGuideline(true);
                updateOverlayPos();
            });
        } else {
            rebuildPreview();
        }
        break;
    case KVT_EVENTTYPE_OVERLAY_IMAGE: overlayImage(); break;
    case KVT_EVENTTYPE_OVERLAY_ALPHA: overlayValue(&KVTCtrlOverlaySetting::m_OverlayAlphaVal, &OverlayImageView::changeAlphaVal); break;
    case KVT_EVENTTYPE_OVERLAY_OFF:
        // The setting itself is not read; it only decides whether the task is posted at all.
        overlay([&](KVTCtrlOverlaySetting*) { post([this] { overlayImageView_->setOverlayVisibility(false); }); });
        break;
    case KVT_EVENTTYPE_OVERLAY_ON:
        overlay([&](KVTCtrlOverlaySetting* o) {
            const int32_t v = o->m_OverlayAlphaVal.load();
            post([this, v] {
                overlayImageView_->setOverlayVisibility(true);
                overlayImageView_->changeAlphaVal(v);
            });
        });
        break;
    case KVT_EVENTTYPE_OVERLAY_SCALE: overlayValue(&KVTCtrlOverlaySetting::m_OverlayScaleVal, &OverlayImageView::changeScaleVal); break;
    case KVT_EVENTTYPE_OVERLAY_VERTICAL:
        overlayValue(&KVTCtrlOverlaySetting::m_OverlayMoveVerticalVal, &OverlayImageView::changeVertivalVal);
        break;
    case KVT_EVENTTYPE_OVERLAY_HORIZONTAL:
        overlayValue(&KVTCtrlOverlaySetting::m_OverlayMoveHorizontalVal, &OverlayImageView::changeHorizontalVal);
        break;
    case KVT_EVENTTYPE_OVERLAY_ROTATE: overlayValue(&KVTCtrlOverlaySetting::m_OverlayRotateVal, &OverlayImageView::changeRotateVal); break;
    case KVT_EVENTTYPE_OVERLAY_HANDTOOL_ON: post([this] { setCursor(3); }); break;
    case KVT_EVENTTYPE_OVERLAY_HANDTOOL_OFF: post([this] { restoreCursor(); }); break;
    case KVT_EVENTTYPE_AFAREA_ASPECT: {
        int32_t cols, rows;
        afDivision(&cols, &rows);
        const float ax = c->asspectX.load(), ay = c->asspectY.load();
        post([this, ax, ay, cols, rows] {
            liveImageView_->setAspectRatio(ax, ay);
            afAreaView_->setAFDivision(cols, rows);
        });
        // The ratio and division are queued first, then the rectangle is worked out from them, and
        // the position and size come last.
        onMainWaiting([this] { updateAFAreaRect(); });
        post([this] { afAreaView_->setAFCurrentPosAndSize(); });
        break;
    }
    case KVT_EVENTTYPE_AFAREA_SETTING_START: focusAreaSettingStart(); break;
    case KVT_EVENTTYPE_AFAREA_SETTING_END:
        post([this] {
            liveImageView_->dismissAFArea();
            dismissAFArea();
            restoreCursor();
        });
        break;
    case KVT_EVENTTYPE_AFAREA_FOCUSMODE: {
        int32_t cols, rows;
        afDivision(&cols, &rows);
        post([this, cols, rows] {
            afAreaView_->setAFDivision(cols, rows);
            updateAFAreaRect();
            afAreaView_->setAFCurrentPosAndSize();
        });
        break;
    }
    case KVT_EVENTTYPE_AFAREA_UPDATE_START:
    case KVT_EVENTTYPE_AFAREA_UPDATE_END: afAreaView_->passUpdate(code); break;
    case KVT_EVENTTYPE_GUIDELINE_ON: {
        const float ax = c->asspectX.load(), ay = c->asspectY.load();
        const bool live = c->IsLiveViewActive();
        post([this, ax, ay, live] {
            liveImageView_->setAspectRatio(ax, ay);
            guidelineView_->setHidden(false);
            updateGuideline(live);
        });
        break;
    }
    case KVT_EVENTTYPE_GUIDELINE_OFF: post([this] { guidelineView_->setHidden(true); }); break;
    case KVT_EVENTTYPE_GUIDELINE_ASPECT: {
        const float ax = c->asspectX.load(), ay = c->asspectY.load();
        const bool live = c->IsLiveViewActive();
        post([this, ax, ay, live] {
            // Hidden guidelines can ignore the new ratio, because KVT_EVENTTYPE_GUIDELINE_ON reads
            // it again when they are shown.
            if (guidelineView_->isHidden()) return;
            liveImageView_->setAspectRatio(ax, ay);
            updateGuideline(live);
            guidelineView_->setDefaultMoveGuideline();
        });
        break;
    }
    case KVT_EVENTTYPE_GUIDELINE_COLOR: {
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kGuideline);
        if (auto* g = c->Linked<KVTCtrlGuideline>(ref)) {
            const int64_t color = g->GetGuidelineColor();
            post([this, color] {
                guidelineView_->setGuideLineColor(color);
                guidelineView_->setNeedsDisplay();
            });
        }
        break;
    }
    case KVT_EVENTTYPE_WHITEBLACKWARN_ON:
    case KVT_EVENTTYPE_WHITEBLACKWARN_OFF:
        // Nothing is done during live view, since each live frame asks warningOn() for itself.
        if (!c->IsLiveViewActive()) warningSwitched(code == KVT_EVENTTYPE_WHITEBLACKWARN_ON);
        break;
    case KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED: {
        int32_t cols, rows;
        afDivision(&cols, &rows);
        post([this, cols, rows] { liveViewStarted(cols, rows); });
        break;
    }
    case KVT_EVENTTYPE_LIVEVIEW_ROTATE: post([this] { doRotate(); }); break;
    case KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_ON:
    case KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_ON:
    case KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_ON: {
        // Cursor 1 is for zooming in, 2 for zooming out and 3 for the hand, the same number the
        // overlay hand tool sets; 0 is set when a tool is switched off.
        const uint64_t kind = code == KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_ON    ? 1
                              : code == KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_ON ? 2
                                                                               : 3;
        // The overlay hand tool takes precedence: while it is on, these tools do not change the
        // cursor.
        if (overlayHandTool()) break;
        post([this, kind] {
            setCursor(kind);
            if (kind != 3) refreshHandToolImageView();
        });
        break;
    }
    case KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_OFF:
    case KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_OFF:
    case KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_OFF: {
        post([this] {
            setCursor(0);
            refreshHandToolImageView();
        });
        bool replay = false;
        // With the overlay picture and its hand tool both on, the cursor goes back to that tool.
        // The nested call only posts setCursor(3), queued behind the setCursor(0) above, so the
        // hand is what remains.
        overlay([&](KVTCtrlOverlaySetting* o) { replay = o->m_bHandTool.load() && o->m_OverlayImageOn.load(); });
        if (replay) update(KVT_EVENTTYPE_OVERLAY_HANDTOOL_ON);
        break;
    }
    case KVT_EVENTTYPE_FOCUSBKT_SELECT_START:
        post([this] {
            discardCursorRects();
            liveImageView_->changeCursorImage(true);
        });
        break;
    case KVT_EVENTTYPE_FOCUSBKT_SELECT_END:
        post([this] {
            liveImageView_->changeCursorImage(false);
            restoreCursor();
        });
        break;
    case KVT_EVENTTYPE_CWBAREA_SETTING_START:
        post([this] {
            // Set before the area is shown and sized, and cleared in the matching end code only
            // after the area is dismissed.
            afAreaView_->setIsCWB(true);
            showAFArea();
            afAreaView_->setCWBCurrentPosAndSize();
            showLabelResult();
            setCursor(0);
            liveImageView_->changeCursorImage(true);
        });
        break;
    case KVT_EVENTTYPE_CWBAREA_SETTING_END:
        post([this] {
            liveImageView_->changeCursorImage(false);
            restoreCursor();
            liveImageView_->dismissAFArea();
            dismissAFArea();
            afAreaView_->setIsCWB(false);
            hideLabelResult();
        });
        break;
    case KVT_EVENTTYPE_CONTROL_DISABLE: {
        bool picking = false;
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kSequentialShooting);
        // While a focus end point is being picked the mouse flag is left as it is, because picking
        // needs the mouse. The scrollers are disabled in either case.
        if (auto* s = c->Linked<KVTCtrlSequentialShooting>(ref)) picking = s->IsFocusBKTEndPointSelecting();
        if (!picking) isMouseEventEnable = false;
        post([this] { scrollersEnabled(false); });
        break;
    }
    case KVT_EVENTTYPE_CONTROL_ENABLE: {
        isMouseEventEnable = true;
        KVTCtrlCamera* cc = KVTCtrlCamera::GetInstance();
        const bool none = cc && cc->IsShootModeNone();
        CKVCamera* cam = camera();
        // With live view off the scrollers are enabled. In live view they need a camera that
        // permits scrolling, so a null camera gives false.
        const bool scrolls = !(c->IsLiveViewActive() && !(cam && cam->IsEnableLiveViewScroll()));
        post([this, none, scrolls] {
            if (none) restoreCursor();
            scrollersEnabled(scrolls);
        });
        break;
    }
    default: break;
    }
}

// Asked anew for each picture, so a switch takes effect from the next one. A missing controller or
// link counts as off.
bool Liveview::warningOn() {
    KVTLiveviewController* c = lvc();
    if (!c) return false;
    KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kWhiteBlackWarn);
    auto* w = c->Linked<KVTCtrlWhiteBlackWarn>(ref);
    return w && w->m_isWhiteBlackWarn.load();
}

void Liveview::overlayRatios() {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    const double angle = c->GetViewAngleRatio(), belt = c->GetBlackBeltRatio();
    // Both ratios travel in one task, so the overlay view does not run other main tasks with one
    // new and one old value.
    post([this, angle, belt] {
        overlayImageView_->setViewAngleRatio(angle);
        overlayImageView_->setAdjustInBlackBeltRatio(belt);
    });
}

void Liveview::overlayImage() {
    KVTLiveviewController* c = lvc();
    std::string text;
    int32_t alpha = 0;
    {
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kOverlaySetting);
        auto* o = c->Linked<KVTCtrlOverlaySetting>(ref);
        if (!o) return;
        // strnlen stops at the end of the buffer, so a path that fills it without a terminator is
        // still read within bounds. After this block only the copied text and alpha are used.
        text.assign(o->m_OverlayImagePath, strnlen(o->m_OverlayImagePath, sizeof o->m_OverlayImagePath));
        alpha = o->m_OverlayAlphaVal.load();
    }
    // An empty path clears the overlay picture. A refused file or a failed decode further down
    // leaves the present one in place.
    if (text.empty()) {
        post([this] { overlayImageView_->setImage(Image()); });
        return;
    }
    const std::string path = overlayFile(text);
    if (path.empty()) {
        kvp::systemLog(kLog, "overlay picture ignored: not a local regular file of at most 64 MiB");
        return;
    }
    Image picture = Image::initWithContentsOfFile(path);
    if (picture.isNull()) return;
    post([this, picture, alpha] {
        overlayImageView_->setImage(picture);
        overlayImageView_->changeAlphaVal(alpha);
    });
}

void Liveview::focusAreaSettingStart() {
    KVTLiveviewController* c = lvc();
    // Holds the calling thread until live view is active or the limit is reached. The aspect ratio
    // is read only after this wait, as it may change meanwhile.
    if (!waitWhile([c] { return !c->IsLiveViewActive(); }, kLiveViewWaitMs)) {
        kvp::systemLog(kLog, "focus-area setting: live view did not start; the area stays hidden");
        return;
    }
    int32_t cols, rows;
    afDivision(&cols, &rows);
    post([this, cols, rows] { afAreaView_->setAFDivision(cols, rows); });
    onMainWaiting([this] { updateAFAreaRect(); });
    const float ax = c->asspectX.load(), ay = c->asspectY.load();
    post([this, ax, ay] {
        // Position and ratio are set before showAFArea, so the area does not appear with its
        // former geometry.
        afAreaView_->setAFCurrentPosAndSize();
        liveImageView_->setAspectRatio(ax, ay);
        setCursor(0);
        showAFArea();
    });
}

void Liveview::liveViewStarted(int32_t columns, int32_t rows) {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    afAreaView_->setAFDivision(columns, rows);
    updateAFAreaRect();
    afAreaView_->setAFCurrentPosAndSize();
    c->SetRotation(c->m_nRotation.load(), false);
    doRotate();
    c->NotifyNavigatorRotate();
    overlayRatios();
    refreshHandToolImageView();
    {
        std::lock_guard<std::mutex> g(fpsLock_);
        // Both clocks restart with live view. Otherwise the pause would count as one long frame:
        // ten seconds off would add a rate of 0.1 to the mean.
        lastTimeUs = lastDispTimeUs = nowMicros();
        frameCount = 0;
        sumFPS = 0;
    }
    // Undoes the hiding done by capturedOrStopped.
    if (isDispFPS.load()) lbl_rate_->setHidden(false);
}
