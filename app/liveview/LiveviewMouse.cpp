// The live-view panel's pointer: each tool's dispatch (overlay move, guide line, the hand tools
// over the live and the captured image, the zoom tools, the click on the live image), the
// cursor and the pointer readout, the pinch's zoom and the white-balance result. Nothing here
// asks the camera or the disk on the main thread: a click's reads and writes, the zoom click's
// camera side and every commit run on the panel's counted workers; views change in main tasks.
#include <algorithm>
#include <climits>

#include "LiveviewDisplayParts.h"
#include "kvplatform/strings.h"
#include "kvsession/korvlr_record.h"

using namespace liveviewdisplay;
using kvui::Size;

namespace {
// Makes a whole number of a view quotient, rounding toward zero: 3.9 gives 3 and -2.7 gives -2.
// NaN and infinity give 0, so a division by a zero step moves nothing. The clamp comes before the
// cast because casting a double outside the int32_t range is undefined.
int32_t to32(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

// A panel with no navigator linked counts as not live, so callers then take their captured-image
// path.
bool navigatorLive(KVTLiveviewController* c) {
    KVTCtrlLiveview::Ref r = c->GetLink(KVTCtrlLiveview::kNavigator);
    auto* n = c->Linked<KVTCtrlLiveviewNav>(r);
    return n && n->IsLiveMode();
}

// Gates the press, drag, release and cursor handlers. Without a camera control the answer is
// false; without a camera object only the shoot mode decides, since there is no movie mode to ask
// about.
bool shootingIdle() {
    KVTCtrlCamera* cc = KVTCtrlCamera::GetInstance();
    CKVCamera* cam = CKVCamera::GetInstance();
    return cc && cc->IsShootModeNone() && !(cam && cam->IsMovieMode());
}

bool connected() {
    KVTCtrlCamera* cc = KVTCtrlCamera::GetInstance();
    return cc && cc->IsCameraConnected();
}

// A snapshot of the linked controls' flags, taken once per event so that one handler decides on
// one set of values. A control that is not linked leaves its flags false.
struct Links {
    bool overlayHandTool = false, overlayOn = false, guidelineOn = false, picking = false;
};

// Each lookup has a scope of its own, so one link's Ref is gone before the next link is asked for.
Links linksOf(KVTLiveviewController* c) {
    Links l;
    {
        KVTCtrlLiveview::Ref r = c->GetLink(KVTCtrlLiveview::kOverlaySetting);
        if (auto* o = c->Linked<KVTCtrlOverlaySetting>(r)) {
            l.overlayHandTool = o->m_bHandTool.load();
            l.overlayOn = o->m_OverlayImageOn.load();
        }
    }
    {
        KVTCtrlLiveview::Ref r = c->GetLink(KVTCtrlLiveview::kGuideline);
        if (auto* g = c->Linked<KVTCtrlGuideline>(r)) l.guidelineOn = g->IsGuidelineOn();
    }
    {
        KVTCtrlLiveview::Ref r = c->GetLink(KVTCtrlLiveview::kSequentialShooting);
        if (auto* s = c->Linked<KVTCtrlSequentialShooting>(r)) l.picking = s->IsFocusBKTEndPointSelecting();
    }
    return l;
}

// The built-in zoom steps by their count.
int32_t builtInMaxZoom(int32_t n) {
    switch (n) {
    case 2: return 160;
    case 3: return 250;
    case 4: return 400;
    case 5: return 600;
    case 6: return 1000;
    default: return 100;
    }
}
}  // namespace

// ---- Dispatch

void Liveview::mouseDown(const kvui::Event& e) {
    // The order of the tests is the priority of the tools: end-point picking and the spoit mode
    // come first, then the overlay move, a guide line under the pointer, the hand tool, the zoom
    // tools and last the plain click. A tool moved up this list takes presses from those below it.
    KVTLiveviewController* c = lvc();
    if (!c || !shootingIdle()) return;
    if (c->IsFocusAreaSetting() || c->IsCustomWBAreaStarting()) return;
    const Links l = linksOf(c);
    const bool afShown = afAreaView_->isShowAFArea();
    // The shared end of several branches. It reads the views here, on the main thread, and hands
    // the controller the geometry before clickTask starts, because the worker maps the point with
    // GetClickFocusArea and must find that geometry already set.
    auto click = [&] {
        CKVCamera* cam = camera();
        if (!c->IsLiveViewActive() || afShown || !isMouseEventEnable.load() || !cam || !cam->IsEnableFocusAreaClick())
            return;
        // No second click until this one ends.
        isMouseEventEnable = false;
        // The point is taken in the live image view's coordinates, the ones isInImageRect and the
        // later mapping work in. A press beside the picture starts no task, so the flag is given
        // back at once.
        const Point p = liveImageView_->convertPointFromView(e.locationInWindow, nullptr);
        if (!isInImageRect(p)) {
            isMouseEventEnable = true;
            return;
        }
        const Rect v = liveImageView_->getValidateAFRect();
        c->SetValidateAFRect(float(v.origin.x), float(v.origin.y), float(v.size.width), float(v.size.height));
        c->m_afAreaViewWidth = int64_t(std::trunc(afAreaView_->bounds().size.width));
        int32_t mx = 0, my = 0;
        c->GetMovableRange(&mx, &my);
        c->SetMovablePointRange(mx, my);
        // A pick of -1 tells clickTask to read the operation from the camera's record; while an
        // end point is being picked, the operation is fixed here instead.
        clickTask(_FOCUS_AREA{}, l.picking ? KVTLiveviewController::kClickPickEndPoint : -1, p);
    };
    if (l.picking || liveImageView_->isSpoitMode()) return click();
    if (l.overlayHandTool) {
        setCursor(4);
        // The overlay move keeps this mark in window coordinates, and mouseDragged compares it
        // with window coordinates too. The hand tools keep the same field in the panel's
        // coordinates.
        lastDragPoint = e.locationInWindow;
        isMoveOverlayImg = true;
        return;
    }
    if (l.guidelineOn && guidelineView_->isOnGuideLine() && !afShown) {
        // The guide line view must see the press before it is asked for its selection. A selection
        // of 0 means the press took no line, and it then counts as an ordinary click.
        guidelineView_->guidelineMouseDown(e);
        if (guidelineView_->getSelectedGuideline() != 0) return;
        return click();
    }
    if (c->IsHandTool()) {
        setCursor(4);
        // With no camera connected there is nothing to scroll, so the press falls through to the
        // click, which has its own tests.
        if (!connected()) return click();
        if (c->IsLiveViewActive())
            mouseDownHandTool(e);
        else
            mouseDownPreviewHandTool(e);
        return;
    }
    if (!c->IsZoomInTool() && !c->IsZoomOutTool()) {
        // A disabled click also drops a pending zoom click; otherwise the compare-and-exchange in
        // the zoom path would go on refusing new ones.
        if (c->IsClickDisabled()) {
            c->m_bZoomClickPending = false;
            return;
        }
        return click();
    }
    if (!connected()) return click();
    mouseDownZoomTool(e);
}

// Called from the workers when a click ends. The flag is set in a posted task, so it takes its
// turn among the panel's other posted work.
void Liveview::enableClicks() {
    post([this] { isMouseEventEnable = true; });
}

// The click's camera side: the record's click operation and the camera's focus area are read
// here, then the operation begins under the polling section, which is held only to begin, map
// and queue; the operation runs in a task of its own.
void Liveview::clickTask(_FOCUS_AREA, int32_t pick, Point at) {
    if (isGoing()) return;
    onWorker([this, pick, at] {
        KVTLiveviewController* c = lvc();
        CKVCamera* cam = camera();
        if (!c || !cam) return enableClicks();
        // A negative pick means the record decides. A failed read, or a stored value outside 0 to
        // 2, falls back to shooting.
        int32_t mode = pick;
        if (mode < 0) {
            _KORVLR_PROPERTY record{};
            mode = cam->ReadProperty(&record) == 0 ? record.lvDispClickOpeMode : KVTLiveviewController::kClickShoot;
            if (mode < 0 || mode > 2) mode = KVTLiveviewController::kClickShoot;
        }
        // Both properties are asked for in one call, and before the polling section is entered, so
        // the polling is not held up by this read.
        DevicePropMap map;
        map["FocusArea"].SetEmpty();
        map["AFMode"].SetEmpty();
        cam->GetDeviceProp(map, false);
        const DevicePropValue& fa = map["FocusArea"];
        const DevicePropValue& af = map["AFMode"];
        // The pointer is used further down only when the status, the type and the pointer itself
        // all hold. Without a usable focus area the click goes on just for wide tracking AF; in
        // other modes it ends here.
        const bool faValid = fa.m_Status == 0 && fa.GetType() == DEVICEPROP_TYPE_FOCUSAREA && fa.GetFocusArea();
        if (!faValid && !(af.m_Status == 0 && af.GetLong() == KVTLiveviewController::kWideTrackingAF))
            return enableClicks();
        // The saved focus area is the starting value and the camera's own replaces it when valid.
        // In wide tracking AF without a valid area, the saved size is therefore what
        // BeginClickOperation receives.
        _FOCUS_AREA current = cam->GetSavedFocusSetting().focusArea;
        if (faValid) {
            const _FOCUS_AREA* f = fa.GetFocusArea();
            current.lX = f->lX, current.lY = f->lY, current.lSize = f->lSize;
        }
        _FOCUS_AREA result{};
        // kNoPoint in all three fields marks the result as not yet mapped; GetClickFocusArea below
        // fills it in.
        result.lX = result.lY = result.lSize = KVTLiveviewController::kNoPoint;
        cam->EnterCriticalSectionForPolling();
        // A refused begin leaves nothing to end, so this path gives the clicks back and leaves the
        // polling section without calling EndClickOperation.
        if (!c->BeginClickOperation(mode, current.lSize)) {
            enableClicks();
            cam->LeaveCriticalSectionForPolling();
            return;
        }
        // Maps the view point to a focus area using the rectangle, width and movable range that
        // mouseDown stored in the controller.
        c->GetClickFocusArea(&result, false, mode == KVTLiveviewController::kClickPickEndPoint, float(at.x),
                             float(at.y));
        // The window went meanwhile: the begun click is ended, outside the polling section.
        bool queued = true, ended = false;
        switch (mode) {
        case KVTLiveviewController::kClickPickEndPoint:
            // The lambda takes the mapped result by value, since it runs after this task's locals
            // are gone. Clicks come back once the pick has finished, not when it is queued.
            queued = onWorker([this, result] {
                if (KVTLiveviewController* l = lvc()) l->PickFocusBKTEndPointByClick(result);
                enableClicks();
            });
            break;
        case KVTLiveviewController::kClickMoveFocusArea:
            // Wide tracking has no area to move, and an area equal to the saved one needs no move.
            // The click was already begun, so it has to be ended here; no task follows to do it.
            if (c->IsSavedAFMode(KVTLiveviewController::kWideTrackingAF) || c->IsSavedFocusArea(result)) {
                enableClicks();
                c->EndClickOperation(0, true);
                ended = true;
                break;
            }
            [[fallthrough]];
        default:
            // Moving, focusing and shooting share this task and differ in the one controller call.
            // A mode that is neither moving nor focusing shoots.
            queued = onWorker([this, result, mode] {
                KVTLiveviewController* l = lvc();
                bool ok = false;
                if (l) {
                    if (mode == KVTLiveviewController::kClickMoveFocusArea)
                        ok = l->MoveFocusAreaByClick(result);
                    else if (mode == KVTLiveviewController::kClickFocus)
                        ok = l->FocusByClick(result);
                    else
                        ok = l->ShootByClick(result);
                }
                // The AF frame is redrawn in a posted task because it is a view, and only after
                // success, so a failed operation leaves the drawn frame as it was.
                if (ok) post([this] { liveImageView_->drawAFRect(); });
                enableClicks();
            });
            break;
        }
        cam->LeaveCriticalSectionForPolling();
        // When the worker did not accept the task, nobody else would end the begun click.
        if (!queued && !ended) c->EndClickOperation(mode, true);
    });
}

// For live view the picture is taken as centred in the view: with bounds of 800 by 600 and a
// picture of 600 by 400, x0 and y0 are both 100, so x from 100 to 700 and y from 100 to 500 count
// as inside, edges included. A captured image uses the view's own rectangle.
bool Liveview::isInImageRect(Point p) {
    KVTLiveviewController* c = lvc();
    const Rect r = liveImageView_->getImageRect();
    if (c && c->IsLiveViewActive()) {
        double w = r.size.width, h = r.size.height;
        c->GetLiveViewImageSize(&w, &h, r.size.width, r.size.height);
        const Size B = liveImageView_->bounds().size;
        const double x0 = (B.width - w) / 2, y0 = (B.height - h) / 2;
        return x0 <= p.x && p.x <= x0 + w && y0 <= p.y && p.y <= y0 + h;
    }
    return r.contains(p);
}

// ---- The zoom tools

void Liveview::mouseDownZoomTool(const kvui::Event& e) {
    KVTLiveviewController* c = lvc();
    CKVCamera* cam = camera();
    if (!c || c->IsDisabled() || !cam || !cam->IsEnableLiveViewScroll()) return;
    // Zoom indexes run from 1 to the count. At either end k stays at i: with a count of 5 and
    // index 5, zooming in keeps 5, and the click still goes on with the same zoom and a new
    // position.
    const int32_t i = c->GetZoomIndex(), n = c->GetZoomCount();
    int32_t k = i;
    if (c->IsZoomInTool())
        k = i < n ? i + 1 : i;
    else if (c->IsZoomOutTool())
        k = i > 1 ? i - 1 : i;
    const int32_t z = c->GetZoomValue(k);
    _FOCUS_AREA point{};
    GetClickFocusAreaFocusAreaSetZoomValue(e, &point, z);
}

void Liveview::GetClickFocusAreaFocusAreaSetZoomValue(const kvui::Event& e, _FOCUS_AREA* point, int32_t z) {
    constexpr const char* kOperation = "mouseDownZoomTool:";
    KVTLiveviewController* c = lvc();
    CKVCamera* cam = camera();
    // The point starts as kNoPoint. For a captured image it is computed below on the main thread;
    // for live view it stays unset here and the worker maps it.
    point->lX = point->lY = point->lSize = KVTLiveviewController::kNoPoint;
    const Point p = liveImageView_->convertPointFromView(e.locationInWindow, nullptr);
    if (!c || !cam) return;
    if (!isInImageRect(p)) {
        isMouseEventEnable = true;
        return;
    }
    // Reads the views and stores their geometry in the controller before the worker's mapping
    // depends on it.
    SetCurrentFocusAreaInfo();
    const bool live = c->IsLiveViewActive();
    if (!live) {
        const Size B = liveImageView_->bounds().size;
        // Counts whole steps from the view's centre and adds the current zoom position. With a
        // width of 800, a step of 10 and a press at x 430, ceil(30 / 10) is 3; from zoom position
        // 2 that gives column 5.
        const int32_t col = to32(std::ceil((p.x - B.width / 2) / _offsetX)) + c->m_nZoomPosX.load();
        const int32_t row = to32(std::ceil((p.y - B.height / 2) / _offsetY)) + c->m_nZoomPosY.load();
        // Integer halves give the limits on both sides of the centre: 21 columns allow -10 to 10.
        const int32_t hc = c->GetFocusPointColumns() / 2, hr = c->GetFocusPointRows() / 2;
        point->lX = std::clamp(col, -hc, hc);
        point->lY = std::clamp(row, -hr, hr);
    }
    if (!cam->IsEnableLiveViewZoom()) return;
    bool expected = false;
    // The exchange lets one zoom click through while none is pending; a second one returns here
    // without touching the flag. A closing panel and an unmapped point, both handled below, clear
    // it again.
    if (!c->m_bZoomClickPending.compare_exchange_strong(expected, true)) return;
    if (isGoing()) {
        c->m_bZoomClickPending = false;
        return;
    }
    // A copy for the task, because the point belongs to the caller's stack and is gone when the
    // worker runs.
    const _FOCUS_AREA mapped = *point;
    // The camera write of the focus settings and the mapping belong to the task.
    onWorker([this, live, mapped, p, z, kOperation] {
        KVTLiveviewController* l = lvc();
        CKVCamera* cm = camera();
        if (!l || !cm) return;
        _FOCUS_AREA at = mapped;
        if (live) {
            // A zoom over the camera's limit needs the focus settings changed first, so this comes
            // before the mapping and the zoom.
            if (cm->IsLiveViewZoomOverLimit(z)) l->SetFocusSettingForZoom();
            l->GetClickFocusArea(&at, true, false, float(p.x), float(p.y));
        }
        // One unmapped coordinate is enough to give up. The pending flag is cleared so the next
        // zoom click is not refused.
        if (at.lX == KVTLiveviewController::kNoPoint || at.lY == KVTLiveviewController::kNoPoint) {
            kvp::systemLog(kLog, "[%s] click point is out of range.", kOperation);
            l->m_bZoomClickPending = false;
            return;
        }
        // Read once and kept, so the shooting start and end notices stay paired even if the
        // navigator changes between them.
        const bool navLive = navigatorLive(l);
        if (!navLive) l->NotifyShootingStart();
        if (navLive) {
            l->SetHandToolPosition(int32_t(at.lX), int32_t(at.lY), false, true);
        } else {
            // Without a live navigator the position is stored directly, and this must come before
            // SetZoomForClick so that the new zoom starts from the clicked point.
            l->m_nZoomPosX = int32_t(at.lX);
            l->m_nZoomPosY = int32_t(at.lY);
        }
        l->SetZoomForClick(z, false, true, true);
        if (!navLive) l->NotifyShootingEnd();
    });
}

// Reads views, so it belongs on the main thread. Live view supplies the live image's AF rectangle
// and a captured image its own image area; the width and movable range are taken the same way for
// both.
void Liveview::SetCurrentFocusAreaInfo() {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    const Rect v = c->IsLiveViewActive() ? liveImageView_->getValidateAFRect() : getValidateImageArea();
    c->SetValidateAFRect(float(v.origin.x), float(v.origin.y), float(v.size.width), float(v.size.height));
    c->m_afAreaViewWidth = int64_t(std::trunc(afAreaView_->bounds().size.width));
    c->SetMovablePointRange(getMovablePointX(), getMovablePointY());
}

// ---- The hand tools

bool Liveview::isDraggableHandTool() {
    // At a zoom of 100 there is no drag, and without a picture there is nothing to drag.
    KVTLiveviewController* c = lvc();
    return c && !liveImageView_->image().isNull() && c->m_nZoom.load() != 100;
}

bool Liveview::isDraggablePreviewHandTool() {
    KVTLiveviewController* c = lvc();
    return c && !previewHandToolView_->imageView()->image().isNull() && c->m_nZoom.load() != 100 && !c->IsDisabled();
}

void Liveview::mouseDownHandTool(const kvui::Event& e) {
    CKVCamera* cam = camera();
    if (!cam || !cam->IsEnableLiveViewScroll()) return;
    // In the live drag startDragPoint is a count of steps taken, not a place, which is why it
    // starts at zero. The captured-image drag uses the same field for the point of the press.
    startDragPoint = {0, 0};
    lastDragPoint = convertPointFromView(e.locationInWindow, nullptr);
    if (!isDraggableHandTool()) return;
    KVTLiveviewController* c = lvc();
    const Size B = liveImageView_->bounds().size;
    float x = 0, y = 0, w = 0, h = 0;
    if (!c->GetValidImageRect(float(B.width), float(B.height), &x, &y, &w, &h)) return;
    const Rect r(x, y, w, h);
    // The drag moves a half-transparent snapshot of the valid image part over the live view, while
    // the live picture itself stays in place until release.
    Image snapshot = liveImageView_->bitmapImageRepForCachingDisplayInRect(r);
    liveImageView_->cacheDisplayInRectToBitmapImageRep(r, snapshot);
    if (snapshot.isNull()) return;
    handToolImageView_->setImage(snapshot);
    handToolImageView_->setAlphaValue(0.5);
    handToolImageView_->setHidden(false);
    // Set only once the snapshot is showing; mouseUpHandTool uses it to tell whether there is a
    // snapshot to take away.
    isDraggingImage = true;
}

void Liveview::mouseDraggedHandTool(const kvui::Event& e) {
    CKVCamera* cam = camera();
    KVTLiveviewController* c = lvc();
    if (!c || !cam || !cam->IsEnableLiveViewScroll() || !isDraggableHandTool()) return;
    const Point p = convertPointFromView(e.locationInWindow, nullptr);
    // The difference is the last mark minus the pointer, so moving left gives a positive dx and
    // moves the zoom position to the right.
    const double dx = lastDragPoint.x - p.x, dy = lastDragPoint.y - p.y;
    const int32_t rot = c->GetRotation();
    // At rotations 1 and 3 the image's x follows the pointer's vertical movement, so the step
    // sizes are swapped along with the axes below.
    const bool turned = rot == 1 || rot == 3;
    double sx = _offsetX, sy = _offsetY;
    if (turned) std::swap(sx, sy);
    double u, v;
    switch (rot) {
    case 1: u = -dy, v = dx; break;
    case 2: u = -dx, v = -dy; break;
    case 3: u = dy, v = -dx; break;
    default: u = dx, v = dy; break;
    }
    const Point o = handToolImageView_->frame().origin;
    double nx = o.x, ny = o.y;
    bool xStep = false, yStep = false;
    // An event moves at most one step per axis, and movement short of a step adds up because the
    // mark stays put. With rotation 0 and a step of 10, two moves of 6 to the left give u as 6 and
    // then 12; the second takes one step and shifts the snapshot left by 10.
    if (u > 0 && u > sx) {
        nx -= sx, startDragPoint.x += 1, xStep = true;
    } else if (u < 0 && -u > sx) {
        nx += sx, startDragPoint.x -= 1, xStep = true;
    }
    if (v > 0 && v > sy) {
        ny -= sy, startDragPoint.y += 1, yStep = true;
    } else if (v < 0 && -v > sy) {
        ny += sy, startDragPoint.y -= 1, yStep = true;
    }
    // An x step marks the pointer's coordinate it came from.
    bool markX = false, markY = false;
    (turned ? markY : markX) |= xStep;
    (turned ? markX : markY) |= yStep;
    // Half the movable range, rounded down, is the limit on either side: a range of 21 gives -10
    // to 10.
    const int32_t hx = int32_t(std::floor(getMovablePointX() * 0.5)), hy = int32_t(std::floor(getMovablePointY() * 0.5));
    int32_t px = to32(c->m_nZoomPosX.load() + startDragPoint.x), py = to32(c->m_nZoomPosY.load() + startDragPoint.y);
    // At the limit the snapshot goes back to its old coordinate on that axis, so it stops where
    // the zoom position stops.
    if (px > hx) {
        px = hx, nx = o.x;
    } else if (px < -hx) {
        px = -hx, nx = o.x;
    }
    if (py > hy) {
        py = hy, ny = o.y;
    } else if (py < -hy) {
        py = -hy, ny = o.y;
    }
    c->SetHandDragPosition(px, py);
    if (markX || markY) {
        // The snapshot's frame is relative to its container, so the container's origin is added
        // before testing the overlap with the live view. A step that would take it fully outside
        // is not drawn.
        Rect moved = handToolContainer_->frame();
        moved.origin.x += nx, moved.origin.y += ny;
        if (moved.intersects(liveImageView_->frame())) handToolImageView_->setFrameOrigin({nx, ny});
        // Only the pointer coordinate that produced a step is marked anew; the other keeps
        // gathering its small movements.
        if (markX) lastDragPoint.x = p.x;
        if (markY) lastDragPoint.y = p.y;
    }
}

void Liveview::mouseUpHandTool(const kvui::Event&) {
    // A release is ignored while the worker is still handling the previous one.
    if (isLiveviewHandtoolProcessing.load()) return;
    setCursor(3);
    KVTLiveviewController* c = lvc();
    CKVCamera* cam = camera();
    if (!c || !cam || !cam->IsEnableLiveViewScroll() || !isDraggableHandTool() || isGoing()) return;
    isLiveviewHandtoolProcessing = true;
    const int32_t hx = int32_t(std::floor(getMovablePointX() * 0.5)), hy = int32_t(std::floor(getMovablePointY() * 0.5));
    // Adds the steps counted during the drag to the zoom position and limits the sum as the drag
    // did: position 3 plus 9 steps with a limit of 10 gives 10.
    const int32_t px = std::clamp(to32(c->m_nZoomPosX.load() + startDragPoint.x), -hx, hx);
    const int32_t py = std::clamp(to32(c->m_nZoomPosY.load() + startDragPoint.y), -hy, hy);
    onWorker([this, px, py] {
        KVTLiveviewController* l = lvc();
        // The connection is tested again here, since the camera may have gone between the release
        // and this task.
        if (l && connected()) l->SetHandToolPosition(px, py, true, true);
        // The exchange makes one caller responsible for the clean-up. With a snapshot showing, the
        // processing flag falls after the views are reset in the posted task; without one it falls
        // at once.
        if (isDraggingImage.exchange(false)) {
            post([this] {
                handToolImageView_->setImage(Image());
                handToolImageView_->setFrameOrigin({0, 0});
                handToolImageView_->setHidden(true);
                isLiveviewHandtoolProcessing = false;
            });
        } else {
            isLiveviewHandtoolProcessing = false;
        }
    });
}

// Takes the snapshot away during a drag but leaves isDraggingImage set, so the release still runs
// its own clean-up.
void Liveview::refreshHandToolImageView() {
    if (!isDraggingImage.load() || handToolImageView_->image().isNull()) return;
    handToolImageView_->setImage(Image());
    handToolImageView_->setFrameOrigin({0, 0});
    handToolImageView_->setHidden(true);
}

// Hides the guide lines and the overlay picture when they show over the captured image, and
// sends the event again once they are hidden; true when it did.
bool Liveview::hideViewsForPreviewDrag(const kvui::Event& e) {
    KVTLiveviewController* c = lvc();
    if (!c) return false;
    const Links l = linksOf(c);
    // Being switched on is not enough: a view already hidden does not count. That is what lets the
    // resent press through, as it finds both hidden and starts the drag instead of being sent
    // again.
    const bool guide = l.guidelineOn && !guidelineView_->isHidden();
    const bool overlay = l.overlayOn && !overlayImageView_->isHidden();
    if (!guide && !overlay) return false;
    if (!guidelineView_->isHidden()) guidelineView_->setHidden(true);
    if (!overlayImageView_->isHidden()) overlayImageView_->setHidden(true);
    resendLater(e);
    return true;
}

void Liveview::resendLater(const kvui::Event& e) {
    // Not from inside the handler: a posted copy, delivered as the host delivers input.
    kvui::Event copy = e;
    post([copy] {
        if (copy.window)
            copy.window->sendEvent(copy);
        else
            kvui::Application::shared().sendEvent(copy);
    });
}

void Liveview::mouseDownPreviewHandTool(const kvui::Event& e) {
    if (!isDraggablePreviewHandTool()) return;
    if (hideViewsForPreviewDrag(e)) return;
    // This flag, tested before the live-view state in mouseDragged and mouseUp, keeps a drag begun
    // on a captured image on that path until release.
    _isPreviewHandtoolDragging = true;
    // The start stays at the press for the whole travel, while the last point follows the pointer.
    lastDragPoint = startDragPoint = convertPointFromView(e.locationInWindow, nullptr);
    previewHandToolView_->setHidden(false);
    // Paired with NotifyShootingEnd in mouseUpPreviewHandTool.
    if (KVTLiveviewController* c = lvc()) c->NotifyShootingStart();
}

void Liveview::mouseDraggedPreviewHandTool(const kvui::Event& e) {
    KVTLiveviewController* c = lvc();
    const Point p = convertPointFromView(e.locationInWindow, nullptr);
    // The picture follows the pointer freely, without steps; the travel is turned into whole steps
    // at release. The switch turns the screen movement into the image's own axes.
    const double dx = p.x - lastDragPoint.x, dy = lastDragPoint.y - p.y;
    switch (c ? c->GetRotation() : 0) {
    case 1: previewHandToolView_->moveXY(dy, -dx); break;
    case 2: previewHandToolView_->moveXY(-dx, -dy); break;
    case 3: previewHandToolView_->moveXY(-dy, dx); break;
    default: previewHandToolView_->moveXY(dx, dy); break;
    }
    lastDragPoint = p;
}

void Liveview::mouseUpPreviewHandTool(const kvui::Event&) {
    _isPreviewHandtoolDragging = false;
    KVTLiveviewController* c = lvc();
    if (!c) return;
    // Uses the whole travel from press to release, not the sum of moves. With rotation 0, a step
    // of 10 and 35 to the right, sx is -3.5 and to32 makes it -3, so zoom position 4 becomes 1.
    const double a = lastDragPoint.x - startDragPoint.x, b = startDragPoint.y - lastDragPoint.y;
    double sx, sy;
    switch (c->GetRotation()) {
    case 1: sx = -b / _offsetX, sy = -a / _offsetY; break;
    case 2: sx = a / _offsetX, sy = -b / _offsetY; break;
    case 3: sx = b / _offsetX, sy = a / _offsetY; break;
    default: sx = -a / _offsetX, sy = b / _offsetY; break;
    }
    const PreviewHandToolView* v = previewHandToolView_;
    // The upper limit is raised to at least the lower one, because std::clamp is undefined when
    // its limits are crossed.
    const int32_t px = std::clamp(to32(sx) + c->m_nZoomPosX.load(), v->moveMinX(), std::max(v->moveMinX(), v->moveMaxX()));
    const int32_t py = std::clamp(to32(sy) + c->m_nZoomPosY.load(), v->moveMinY(), std::max(v->moveMinY(), v->moveMaxY()));
    c->NotifyShootingEnd();
    onWorker([this, px, py] {
        if (KVTLiveviewController* l = lvc()) l->SetHandToolPosition(px, py, true, false);
    });
}

void Liveview::mouseDragged(const kvui::Event& e) {
    KVTLiveviewController* c = lvc();
    if (!c || !shootingIdle()) return;
    // Set even when no tool takes the drag; resetCursorRects reads it to choose between the closed
    // and the open hand.
    isDragging = true;
    const Links l = linksOf(c);
    // The tool being on is not enough: the press must have started the move, or lastDragPoint
    // would hold some other tool's mark.
    if (l.overlayHandTool && isMoveOverlayImg) {
        const Point p = e.locationInWindow;
        const Rect f = overlayImageView_->frame();
        overlayImageView_->setFrame(
            Rect(f.origin.x + p.x - lastDragPoint.x, f.origin.y + p.y - lastDragPoint.y, f.size.width, f.size.height));
        lastDragPoint = p;
        notifyMoseEvent(1);
        return;
    }
    if (l.guidelineOn && guidelineView_->isOnGuideLine() && !afAreaView_->isShowAFArea()) {
        guidelineView_->guidelineMouseDragged(e);
        return;
    }
    if (c->IsHandTool() && connected()) {
        // The captured-image drag is asked first, so live view starting in the middle does not
        // switch the drag to the other path.
        if (_isPreviewHandtoolDragging.load())
            mouseDraggedPreviewHandTool(e);
        else if (c->IsLiveViewActive())
            mouseDraggedHandTool(e);
    }
}

void Liveview::mouseUp(const kvui::Event& e) {
    KVTLiveviewController* c = lvc();
    if (!c || !shootingIdle()) return;
    liveImageView_->resetAFRect();
    isDragging = false;
    if (!afAreaView_->isShowAFArea() && !c->IsCustomWBAreaStarting()) {
        const Links l = linksOf(c);
        if (l.overlayHandTool) {
            // The hand cursor returns only over the panel, but the move ends wherever the button
            // is released.
            if (bounds().contains(convertPointFromView(e.locationInWindow, nullptr))) setCursor(3);
            isMoveOverlayImg = false;
        } else if (!(l.guidelineOn && guidelineView_->isOnGuideLine()) && c->IsHandTool() && connected()) {
            setCursor(3);
            if (_isPreviewHandtoolDragging.load())
                mouseUpPreviewHandTool(e);
            else if (c->IsLiveViewActive())
                mouseUpHandTool(e);
        }
    }
    // The release is passed on whether or not a tool used it, so views further up the chain still
    // see it.
    if (kvui::View* next = nextResponder()) next->mouseUp(e);
}

// ---- Cursor and pointer readout

void Liveview::mouseMoved(const kvui::Event& e) {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    // While the camera is shooting, the cursor goes to type 0 and the pointer readout is left
    // alone.
    if (!shootingIdle()) {
        setCursor(0);
        return;
    }
    const Links l = linksOf(c);
    const bool afShown = afAreaView_->isShowAFArea();
    if (c->IsCustomWBAreaStarting()) {
        setCursor(0);
    } else if (afShown || l.picking || liveImageView_->isSpoitMode()) {
        // The cursor is theirs.
    } else if (l.overlayHandTool) {
        setCursor(3);
    } else {
        bool guideCursor = false;
        if (l.guidelineOn) {
            // The guide line view must take in the move first, because isOnGuideLine answers for
            // the position it last saw.
            guidelineView_->guidelineMouseMoved(e);
            guideCursor = guidelineView_->isOnGuideLine();
        }
        if (!guideCursor) setCursor(c->IsHandTool() ? 3 : c->IsZoomInTool() ? 1 : c->IsZoomOutTool() ? 2 : 0);
    }
    const Point p = liveImageView_->convertPointFromView(e.locationInWindow, nullptr);
    const Point inBase = liveBaseView_->convertPointFromView(e.locationInWindow, nullptr);
    KVTPointerPos pos = c->GetPointerPos();
    if (!liveBaseView_->bounds().contains(inBase)) {
        // A coordinate of -1 means no position. The first move outside clears it and sends the
        // event; later ones return here, so the histogram is not told again and again.
        if (pos.x == -1.0f || pos.y == -1.0f) return;
        c->SetPointerPos({-1.0f, -1.0f, pos.scale});
        c->NotifyEvent(KVT_EVENTTYPE_HISTOGRAM_PREVIEW, 0);
        return;
    }
    // One histogram calculation runs at a time, and moves that arrive meanwhile are dropped
    // instead of queued. A return after this point has to clear the flag, or the readout stops.
    if (isHistogramCalcProcessing.exchange(true)) return;
    if (!isInImageRect(p)) {
        pos.x = pos.y = -1.0f;
    } else {
        const Rect r = liveImageView_->getImageRect();
        const Size I = liveImageView_->image().size();
        const Size B = liveImageView_->bounds().size;
        // The longer side sets the scale: a 1600 by 1200 picture in a view 800 wide gives 0.5. The
        // position is then measured from the picture's corner, not the view's.
        pos.scale = float(I.width > I.height ? B.width / I.width : B.height / I.height);
        pos.x = float(p.x - r.origin.x), pos.y = float(p.y - r.origin.y);
    }
    c->SetPointerPos(pos);
    if (isGoing()) {
        isHistogramCalcProcessing = false;
        return;
    }
    onWorker([this] {
        KVTLiveviewController* l = lvc();
        if (l) {
            KVTCtrlLiveview::Ref ref = l->GetLink(KVTCtrlLiveview::kHistogram);
            auto* h = l->Linked<KVTCtrlHistogram>(ref);
            if (h && h->IsShowCtrl()) {
                // The position is read anew from the controller, so a pointer that left in the
                // meantime is seen as -1. That case skips the calculation but still sends the
                // event, while a missing picture sends nothing.
                const KVTPointerPos at = l->GetPointerPos();
                bool send = true;
                if (at.x != -1.0f && at.y != -1.0f) {
                    const Image image = getTargetImgRef();
                    if (image.isNull())
                        send = false;
                    else
                        calculationCurrentPositionHistogram(image, l->IsLiveViewActive());
                }
                if (send) l->NotifyEvent(KVT_EVENTTYPE_HISTOGRAM_PREVIEW, 0);
            }
        }
        isHistogramCalcProcessing = false;
    });
}

// Returns by value under the lock, so the histogram calculation works on its own Image without
// holding the mutex.
kvui::Image Liveview::getTargetImgRef() {
    std::lock_guard<std::mutex> g(m_cs_CGIImage);
    return targetImageRef;
}

void Liveview::mouseEntered(const kvui::Event&) {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    if (linksOf(c).picking || liveImageView_->isSpoitMode() || afAreaView_->isShowAFArea()) return;
    // Brings back the cursor type that mouseExited kept.
    setCursor(_currentCursorType);
}

void Liveview::mouseExited(const kvui::Event& e) {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    // The position is cleared but the scale is kept, so the cleared state differs from the old one
    // in its coordinates alone.
    c->SetPointerPos({-1.0f, -1.0f, c->GetPointerPos().scale});
    c->NotifyEvent(KVT_EVENTTYPE_HISTOGRAM_PREVIEW, 0);
    isDragging = false;
    const Links l = linksOf(c);
    const bool afShown = afAreaView_->isShowAFArea();
    if (!afShown) {
        if (l.overlayHandTool) {
            // An exit can arrive with the pointer still inside the panel; the overlay move goes on
            // then and ends only when the point is really outside.
            if (!bounds().contains(convertPointFromView(e.locationInWindow, nullptr))) {
                isMoveOverlayImg = false;
                setCursor(3);
            }
        } else if (l.guidelineOn && !l.picking) {
            guidelineView_->guidelineMouseExited(e);
        }
    }
    if (!l.picking && !afShown) {
        // The tool's cursor type is put back after the change to 0, so that mouseEntered can show
        // it again.
        const uint64_t kept = _currentCursorType;
        setCursor(0);
        _currentCursorType = kept;
    }
}

void Liveview::resetCursorRects() {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    KVTCtrlLiveview::Ref r = c->GetLink(KVTCtrlLiveview::kOverlaySetting);
    auto* o = c->Linked<KVTCtrlOverlaySetting>(r);
    // Cursor rectangles are added just for the overlay's hand tool; the other tools set their
    // cursor through setCursor.
    if (!o || !o->m_bHandTool.load()) return;
    shownCursor_ = isDragging ? kvui::Cursor::closedHandCursor() : kvui::Cursor::openHandCursor();
    addCursorRect(bounds(), shownCursor_);
}

// ---- Pinch zoom and the white-balance result

int32_t Liveview::getCurrentZoomValue() {
    KVTLiveviewController* c = lvc();
    return c ? c->m_nZoom.load() : 100;
}

int32_t Liveview::getMinZoomValue() {
    KVTLiveviewController* c = lvc();
    CKVCamera* cam = camera();
    // Index 1 is the lowest step, matching the lower end used by the zoom tool and the pinch.
    if (c && cam && cam->IsConnected()) return c->GetZoomValue(1);
    return 100;
}

int32_t Liveview::getMaxZoomValue() {
    KVTLiveviewController* c = lvc();
    const int32_t n = c ? c->GetZoomCount() : kKVTDefaultZoomCount;
    CKVCamera* cam = camera();
    // A connected camera gives its own value for the last index; otherwise the built-in table
    // answers from the count alone.
    if (c && cam && cam->IsConnected()) return c->GetZoomValue(n);
    return builtInMaxZoom(n);
}

void Liveview::magnifyFromTouch(double m) {
    KVTLiveviewController* c = lvc();
    CKVCamera* cam = camera();
    if (!c || c->IsDisabled() || !cam || !cam->IsEnableLiveViewZoom()) return;
    const int32_t i = c->GetZoomIndex(), n = c->GetZoomCount();
    // Only the sign of the pinch counts, and one call moves one index. Zero, or a pinch past
    // either end, keeps the index.
    const int32_t k = m > 0 && i < n ? i + 1 : m < 0 && i > 1 ? i - 1 : i;
    const int32_t z = c->GetZoomValue(k);
    // An unchanged zoom stops here, so no shooting events are sent for a pinch that would do
    // nothing.
    if (z == c->m_nZoom.load()) return;
    onWorker([this, z] {
        KVTLiveviewController* l = lvc();
        CKVCamera* cm = camera();
        if (!l || !cm) return;
        // The flag and the start and end events enclose the zoom change, so listeners see it as
        // one closed span. SetZoom must stay between them.
        liveBaseView_->isMagnifying = true;
        cm->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
        l->SetZoom(z, false, true, true);
        cm->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
        liveBaseView_->isMagnifying = false;
    });
}

void Liveview::delegateAFAreaViewSetCustomWBResult(int64_t result) {
    // Results 1, 2 and 3 have texts of their own; anything else, 0 and negative values included,
    // shows the error text.
    const char* key = result == 1   ? "KVCamera_CustomWB_Result_Good"
                      : result == 2 ? "KVCamera_CustomWB_Result_Over"
                      : result == 3 ? "KVCamera_CustomWB_Result_Under"
                                    : "KVCamera_CustomWB_Result_Error";
    const std::string text = kvp::localizedString(key);
    // The text is captured by value, because the label is changed in a posted task after this
    // function has returned.
    post([this, text] { lblResult_->setStringValue(text); });
}

