// The focus-area overlay: the grid of focus-point cells over the valid image area, the AF frame,
// the zone hover frame, and in the custom white-balance area mode the measuring grid. A click
// moves the focus point, the wheel steps the focus size, the area-move keys move it by a cell;
// a click in the white-balance mode measures there. The main thread reads the snapshot and the
// model tables only; every camera write and direct read runs in a task of this view.
#include <algorithm>
#include <cmath>
#include <map>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveviewui/LiveviewOverlays.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/runloop.h"
#include "kvshortcuts/ShortcutKeyManager.h"

using kvui::Color;
using kvui::Point;
using kvui::Rect;

namespace {
// Both kinds of tracking area share these options: enter and exit events, while the application is
// active.
constexpr uint64_t kCellTracking = kvui::TrackingMouseEnteredAndExited | kvui::TrackingActiveInActiveApp;
using TrackInfo = std::map<std::string, int64_t>;
const Color kGreyCell = Color::rgb(65, 65, 65);

// The held controllers of one task.
struct Held {
    // Takes a reference for as long as a queued task may use the controller. A null pointer is
    // accepted and stays without effect in both the constructor and the destructor.
    explicit Held(KVTBase* c) : c_(c) {
        if (c_) c_->AddRef();
    }
    ~Held() {
        if (c_) c_->Release();
    }
    // A copy would release twice what was referenced once. Tasks therefore share one Held through
    // a shared_ptr, which also keeps their lambdas copyable, as std::function demands.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    KVTBase* c_;
};
}  // namespace

AFArea::AFArea(const Rect& frame) : NSBaseView(frame) {
    setWantsLayer(true);
    setLayerBackgroundColor(Color{0, 0, 0, 0});
    // Shown only through the panel's showAFArea.
    setHidden(true);
}

AFArea::~AFArea() {
    // Has to come first: the tasks capture this view, so they must have ended before the tracking
    // areas and the controller binding go.
    markGoing();
    for (auto& t : tracking_) removeTrackingArea(t);
    unbindController();
}

void AFArea::initialize() { bindSharedController(KVTCtrlAFArea::GetInstance()); }

// Gives null when no controller is bound or the bound one has another type, so the callers test
// the result before use.
KVTCtrlAFArea* AFArea::ctrl() const { return dynamic_cast<KVTCtrlAFArea*>(kvtController()); }

// Closes the view to new tasks and waits until the running ones have ended. Once going is set,
// onWorker refuses work, so the count can only fall.
void AFArea::markGoing() {
    std::shared_ptr<State> s = state_;
    std::unique_lock<std::mutex> l(s->m);
    s->going = true;
    s->cv.notify_all();
    // The tasks' camera calls may wait for the main thread: turn it while they end.
    while (s->tasks > 0) {
        // On the main thread the wait runs the run loop in slices of 5 ms. The lock is given up
        // meanwhile, because a task needs it to count itself out. Another thread simply sleeps on
        // the condition variable.
        if (kvp::isMainThread()) {
            l.unlock();
            kvp::RunLoop::main().runFor(kvp::Millis(5));
            l.lock();
        } else {
            s->cv.wait(l);
        }
    }
}

int AFArea::tasksRunning() const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->tasks;
}

// Runs a task on the global queue and counts it. A false result means that the task will never
// run, so the caller must undo by itself whatever the task would have undone, such as the updating
// flag.
bool AFArea::onWorker(std::function<void()> task) {
    std::shared_ptr<State> s = state_;
    {
        std::lock_guard<std::mutex> g(s->m);
        if (s->going) return false;
        // Counted under the lock that also guards going, and before the task is queued. markGoing
        // therefore cannot find a count of zero while an accepted task is still waiting to start.
        ++s->tasks;
    }
    // The block holds the shared state itself, since the view may be destroyed as soon as the
    // count reaches zero, while this block still has to notify and unlock.
    kvp::globalQueue(kvp::QueuePriority::Default).async([s, task = std::move(task)] {
        try {
            task();
        } catch (...) {
            KVTLogCaught("AFArea task");
        }
        std::lock_guard<std::mutex> g(s->m);
        --s->tasks;
        s->cv.notify_all();
    });
    return true;
}

// May be called from any thread: off the main thread the repaint request is posted there instead
// of being made directly.
void AFArea::redisplay() {
    if (kvp::isMainThread()) {
        setNeedsDisplay();
        return;
    }
    mainHandle().async([this] { setNeedsDisplay(); });
}

// ---- Feeding

void AFArea::setAFDivision(int32_t columns, int32_t rows) {
    // Stores the numbers only. The cells are made from them in setAFRect, so a new division shows
    // after the next call of that method.
    journal.note("setAFDivision:" + std::to_string(columns) + "," + std::to_string(rows));
    horizontalDivNum = columns;
    verticalDiviNum = rows;
}

// Gives each cell its own tracking area, carrying the cell's index, and adds one over the whole
// valid area. Entering is handled for the cells and leaving for the whole, so crossing from cell
// to cell does not drop the hover frame.
void AFArea::rebuildTracking(const Rect& valid) {
    // The old areas go before the controller is tested, so without a controller no area with an
    // outdated index remains.
    for (auto& t : tracking_) removeTrackingArea(t);
    tracking_.clear();
    KVTCtrlAFArea* c = ctrl();
    if (!c) return;
    for (int32_t i = 0; i < c->GetCellCount(); ++i) {
        const AFPointCell* cell = c->GetCell(i);
        auto t = std::make_shared<kvui::TrackingArea>(Rect(cell->x, cell->y, cell->w, cell->h), kCellTracking, this,
                                                      TrackInfo{{"cellsIndex", i}});
        tracking_.push_back(t);
        addTrackingArea(t);
    }
    auto whole = std::make_shared<kvui::TrackingArea>(valid, kCellTracking, this, TrackInfo{{"AFArea", 1}});
    tracking_.push_back(whole);
    addTrackingArea(whole);
}

// Rebuilds all that depends on the image's place: the view width, the cells, their tracking areas
// and the kept phase sizes. The division and the white-balance mode must be set beforehand, as
// both are read here.
void AFArea::setAFRect(const Rect& valid) {
    journal.note("setAFRect");
    KVTCtrlAFArea* c = ctrl();
    if (!c) return;
    validRect_ = valid;
    const float width = float(bounds().size.width);
    c->SetViewWidth(width);
    c->MakeAFPointCells(horizontalDivNum, verticalDiviNum, 0, 0, float(valid.minX()), float(valid.minY()),
                        float(valid.size.width), float(valid.size.height));
    // In the white-balance mode the cells are made a second time with 25 and 17 in place of the
    // zeros, and the measuring frame is scaled to the new width.
    if (cwb_) {
        c->MakeAFPointCells(horizontalDivNum, verticalDiviNum, 25, 17, float(valid.minX()), float(valid.minY()),
                            float(valid.size.width), float(valid.size.height));
        c->UpdateCustomWBFrameScale(width);
    }
    // Must follow the making of the cells, since the tracking rectangles and indices are read from
    // them.
    rebuildTracking(valid);
    keepPhaseAreas();
    if (shown_) setNeedsDisplay();
}

// The rectangle passed in is ignored. The flag governs the focus grid and the green frame; the
// zone hover frame and the white-balance grid are drawn without regard to it.
void AFArea::showFocusView(const Rect&) {
    journal.note("showFocusView");
    shown_ = true;
    redisplay();
}

void AFArea::dismissFocusView() {
    journal.note("dismissFocusView");
    shown_ = false;
    redisplay();
}

void AFArea::setIsCWB(bool on) {
    journal.note(std::string("setIsCWB:") + (on ? "YES" : "NO"));
    // Switches the branch taken by clicks, wheel, updates and painting. The cells stay as they are
    // until setAFRect runs again.
    cwb_ = on;
}

// Brings the controller's frame into line with the current focus area and repaints. queueMove and
// scrollWheel also use it to take the view back after a refused write, once the saved area has
// been restored.
void AFArea::setAFCurrentPosAndSize() {
    journal.note("setAFCurrentPosAndSize");
    KVTCtrlAFArea* c = ctrl();
    CKVCamera* cam = CKVCamera::GetInstance();
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    if (!c || !cam) return;
    const AFAreaFrame* f = c->GetAFFrame();
    // A missing frame counts as 0, 0, 0, so a different area still leads to an update.
    const int64_t col = f ? f->column : 0, row = f ? f->row : 0, size = f ? f->size : 0;
    // With live view active the saved setting is compared; otherwise the controller is asked, and
    // its answer counts only when the call returns 0. For example, a frame at 3, 2 and a saved
    // area at 4, 2 cause one update, while equal values cause none.
    if (lv && lv->IsLiveViewActive()) {
        const _FOCUS_AREA a = cam->GetSavedFocusSetting().focusArea;
        if (a.lX != col || a.lY != row || a.lSize != size) c->SetAFCurrentPosAndSize(a.lX, a.lY, a.lSize);
    } else {
        int64_t x = 0, y = 0, s = 0;
        if (c->GetFocusArea(&x, &y, &s) == 0 && (x != col || y != row || s != size)) c->SetAFCurrentPosAndSize(x, y, s);
    }
    keepPhaseAreas();
    redisplay();
}

void AFArea::setCWBCurrentPosAndSize() {
    journal.note("setCWBCurrentPosAndSize");
    KVTCtrlAFArea* c = ctrl();
    if (!c) return;
    // The width is read before the task starts, so the worker does not have to touch the view's
    // geometry.
    const float width = float(bounds().size.width);
    auto held = std::make_shared<Held>(c);
    onWorker([this, c, width, held, main = mainHandle()] {
        c->UpdateCustomWBFrame(width);
        main.async([this] { setNeedsDisplay(); });
    });
}

void AFArea::passUpdate(int64_t code) {
    journal.note("update:" + std::to_string(code));
    update(code);
}

void AFArea::update(int64_t code) {
    switch (code) {
    // While this flag is set, mouseDown and setCWB fail to claim it and scrollWheel returns at
    // once, so user input is dropped until the end event.
    case KVT_EVENTTYPE_AFAREA_UPDATE_START: state_->updating = true; break;
    case KVT_EVENTTYPE_AFAREA_UPDATE_END:
        // The flag is cleared first and the new position is then fetched on the main thread.
        state_->updating = false;
        mainHandle().async([this] { setAFCurrentPosAndSize(); });
        break;
    case KVT_EVENTTYPE_UPDATE: {
        KVTCtrlAFArea* c = ctrl();
        if (!c) return;
        // The values start negative so that a ratio which was not filled in fails the test below
        // and leaves the live-view aspect alone.
        float w = -1, h = -1;
        c->GetImageAspectRatio(&w, &h);
        KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
        if (lv && w > 0 && h > 0) lv->SetAspect(w, h);
        mainHandle().async([this] {
            // The mode is tested when the block runs on the main thread, not when the event
            // arrives.
            if (cwb_)
                setCWBCurrentPosAndSize();
            else
                setAFCurrentPosAndSize();
            setNeedsDisplay();
        });
        break;
    }
    default: break;
    }
}

// ---- Drawing

std::pair<float, float> AFArea::zoneHoverFactors(int64_t size) {
    // The factors are fractions of the view's width, for the height as well. At a width of 1000,
    // size 2 or 18 gives a frame of 350 by 210, and a size not listed gives 490 by 490.
    switch (size) {
    case 1:
    case 17: return {0.21f, 0.21f};
    case 2:
    case 18: return {0.35f, 0.21f};
    case 3:
    case 19: return {0.35f, 0.35f};
    default: return {0.49f, 0.49f};
    }
}

// Fetches the phase-detection sizes ahead of time so that drawGrid works from kept numbers.
// Crosses use the single-AF size for the saved number of points, squares the zone-AF size for the
// default number.
void AFArea::keepPhaseAreas() {
    KVTCtrlAFArea* c = ctrl();
    CKVCamera* cam = CKVCamera::GetInstance();
    if (!c || !cam) return;
    const int64_t fallback = cam->GetDefaultNumberFocusPoint();
    const int64_t points = cam->IsPell1() ? fallback : cam->GetSavedFocusSetting().numberFocusPoint;
    // Cleared first, so that sizes of an earlier setting do not survive a lookup that fills in
    // nothing. A vertical size of 0 makes drawGrid paint all cells grey.
    crossH_ = crossV_ = squareH_ = squareV_ = 0;
    c->GetPhaseDiffrenceSize(points, kSingleAF, &crossH_, &crossV_);
    c->GetPhaseDiffrenceSize(fallback, kZoneAF, &squareH_, &squareV_);
}

void AFArea::drawGrid(kvui::DrawContext& ctx, bool cross) {
    KVTCtrlAFArea* c = ctrl();
    if (!c) return;
    const int64_t H = cross ? crossH_ : squareH_, V = cross ? crossV_ : squareV_;
    for (int32_t i = 0; i < c->GetCellCount(); ++i) {
        const AFPointCell* k = c->GetCell(i);
        // Rows and columns count from the centre of the grid, with negative values on one side.
        // With H 7 and V 5, columns -3 to 3 and rows -2 to 2 are white.
        const bool inside = V != 0 && -(V / 2) <= k->row && k->row <= V / 2 && -(H / 2) <= k->column && k->column <= H / 2;
        const Color colour = inside ? Color::rgb(255, 255, 255) : kGreyCell;
        if (cross) {
            // Both strokes take their length from the cell's height, so the cross stays square in
            // an oblong cell. A cell 20 high gives arms of 4, a cross 8 across.
            const double arm = 0.4 * k->h * 0.5;
            ctx.strokeLine({k->cx - arm, k->cy}, {k->cx + arm, k->cy}, colour, 1.5);
            ctx.strokeLine({k->cx, k->cy - arm}, {k->cx, k->cy + arm}, colour, 1.5);
        } else {
            // Cells inside the phase area get the larger square: at a cell width of 24 the side is
            // 8 inside and 6 outside.
            const double side = k->w / (inside ? 3.0 : 4.0);
            ctx.strokeRect(Rect(k->cx - side / 2, k->cy - side / 2, side, side), colour, 1.5);
        }
    }
}

void AFArea::drawRect(kvui::DrawContext& ctx, const Rect& dirty) {
    NSBaseView::drawRect(ctx, dirty);
    KVTCtrlAFArea* c = ctrl();
    CKVCamera* cam = CKVCamera::GetInstance();
    // The flag turns away a paint that arrives while another is in progress.
    if (isDrawing || !c || !cam) return;
    // The white-balance mode draws its crosses and measuring frame and then leaves, so neither the
    // AF frame nor the hover frame appears with them.
    if (cwb_) {
        isDrawing = true;
        drawGrid(ctx, true);
        const AFAreaFrame* f = c->GetCustomWBFrame();
        ctx.strokeRect(Rect(f->x, f->y, f->w, f->h), Color::rgb(255, 255, 255), 2.0);
        isDrawing = false;
        return;
    }
    const AFAreaFrame* f = c->GetAFFrame();
    // The AF mode as the live-view controller keeps it: a paint asks the session nothing.
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    // Wide AF has no focus point to show, so nothing of the overlay is painted.
    if (!f || (lv && lv->IsKeptSavedAFMode(kWideAF))) return;
    isDrawing = true;
    const CKVCamera::SavedFocusSetting saved = cam->GetSavedFocusSetting();
    // A division of zero means that no grid has been set up yet.
    if (shown_ && horizontalDivNum != 0 && verticalDiviNum != 0) {
        drawGrid(ctx, saved.afMode == kSingleAF);
        ctx.strokeRect(Rect(f->x, f->y, f->w, f->h), Color::rgb(0, 255, 0), 2.0);
    }
    if (saved.afMode == kZoneAF && currenIndex != -1) {
        // The hovered cell may have led to no zone centre, in which case the index is -1 and the
        // missing cell is skipped.
        if (const AFPointCell* centre = c->GetCell(hoverCentre_)) {
            const auto [fw, fh] = zoneHoverFactors(saved.focusArea.lSize);
            const double w = c->GetViewWidth() * fw, h = c->GetViewWidth() * fh;
            ctx.strokeRect(Rect(centre->cx - w / 2, centre->cy - h / 2, w, h), Color::rgb(255, 255, 255), 1.0);
        }
    }
    isDrawing = false;
}

// ---- Hover

void AFArea::mouseEntered(const kvui::Event& e) {
    // The pointer form of any_cast gives null for user data of another type instead of throwing.
    const auto* info = std::any_cast<TrackInfo>(&e.userData());
    if (!info) return;
    auto it = info->find("cellsIndex");
    // Entering the whole-area region also arrives here. It carries no cell index and is ignored.
    if (it == info->end()) return;
    CKVCamera* cam = CKVCamera::GetInstance();
    // While a release is in progress the previous hover cell is kept.
    if (cam && cam->IsReleaseStatusBusy(true)) return;
    currenIndex = int32_t(it->second);
    // The zone's cell, kept inside the grid, found here rather than in the paint.
    hoverCentre_ = -1;
    if (KVTCtrlAFArea* c = ctrl())
        if (const AFPointCell* hover = c->GetCell(currenIndex)) hoverCentre_ = c->FindAFPointCell(hover->column, hover->row);
    setNeedsDisplay();
}

void AFArea::mouseExited(const kvui::Event& e) {
    const auto* info = std::any_cast<TrackInfo>(&e.userData());
    // Exits from single cells are ignored; the hover frame disappears only when the pointer leaves
    // the whole valid area.
    if (!info || !info->count("AFArea")) return;
    currenIndex = -1;
    setNeedsDisplay();
}

// ---- Moves

void AFArea::queueMove(_FOCUS_AREA area, bool fromShortcut) {
    KVTCtrlAFArea* c = ctrl();
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    std::shared_ptr<State> s = state_;
    // Frees the updating flag and, for a key, the shortcut manager. Each way out of the move has
    // to run it, or later clicks or keys would stay blocked. It holds the state rather than the
    // view.
    auto finish = [s, fromShortcut] {
        s->updating = false;
        if (fromShortcut) CShortcutKeyManager::GetInstance().SetBusy(false);
    };
    if (!c || !lv) return finish();
    // Held can be neither copied nor moved, so both are constructed in place inside the pair.
    auto held = std::make_shared<std::pair<Held, Held>>(std::piecewise_construct, std::forward_as_tuple(c),
                                                        std::forward_as_tuple(lv));
    const bool queued = onWorker([c, lv, area, held, finish, main = mainHandle(), this]() mutable {
        CKVCamera* cam = CKVCamera::GetInstance();
        if (!cam) return finish();
        const CKVCamera::SavedFocusSetting saved = cam->GetSavedFocusSetting();
        // The size limit of the model, asked before the write.
        if (cam->IsSupportFocusAreaSizeLimit()) {
            const auto m = KVTReadModelTable(cam, "FocusAreaSizeLimit", {saved.numberFocusPoint, saved.afMode});
            // A key missing from the table reads as 0, which the tests below take as no limit.
            auto at = [&](const char* key) {
                auto it = m.find(key);
                return it == m.end() ? int64_t{0} : it->second;
            };
            const int64_t maxX = at("FOCUS_AREA_SIZE_LIMIT_MAX_X"), minX = at("FOCUS_AREA_SIZE_LIMIT_MIN_X"),
                          maxY = at("FOCUS_AREA_SIZE_LIMIT_MAX_Y"), minY = at("FOCUS_AREA_SIZE_LIMIT_MIN_Y"),
                          limit = at("FOCUS_AREA_SIZE_LIMIT_SIZE");
            const bool onEdge = (maxX != 0 && area.lX == maxX) || (minX != 0 && area.lX == minX) ||
                                (maxY != 0 && area.lY == maxY) || (minY != 0 && area.lY == minY);
            // On an edge named by the table, a size above the limit is remembered and then cut.
            // With limit 2, a move of size 4 to the edge stores 4 and writes 2. A later move of
            // size 2 away from the edge finds the larger 4 and returns to it.
            if (!m.empty() && limit != 0 && area.lSize > limit && onEdge) {
                cam->SetFocusSizeBeforeLimit(area.lSize);
                area.lSize = limit;
            } else if (cam->GetFocusSizeBeforeLimit() > area.lSize) {
                area.lSize = cam->GetFocusSizeBeforeLimit();
            }
        }
        const _FOCUS_AREA old = saved.focusArea;
        cam->SetSavedFocusArea(area);
        // Starts as false, so a call that does not report success counts as refused.
        bool written = false;
        lv->SetFocusAreaFromOverlay(area, false, &written);
        // A refused write leaves the camera where it was: so does the view.
        if (!written) cam->SetSavedFocusArea(old);
        main.async([this] { setAFCurrentPosAndSize(); });
        finish();
    });
    // A refused task never reaches its own finish, so it is run here.
    if (!queued) finish();
}

void AFArea::mouseDown(const kvui::Event& e) {
    if (cwb_) return setCWB(e);
    bool expected = false;
    // Claims the flag in one atomic step, so a second click during a move is dropped. From here on
    // each early return must give it back; after queueMove, finish does so.
    if (!state_->updating.compare_exchange_strong(expected, true)) return;
    KVTCtrlAFArea* c = ctrl();
    CKVCamera* cam = CKVCamera::GetInstance();
    _FOCUS_AREA area{};
    {
        // Declared before the guard and therefore destroyed after it, which keeps the mutex alive
        // until it is unlocked.
        std::shared_ptr<State> s = state_;
        kvp::MainSafeGuard<std::recursive_mutex> g(s->viewLock);
        if (!c || !cam || cam->IsReleaseStatusBusy(true) || c->GetAFMode() == kWideAF) {
            state_->updating = false;
            return;
        }
        const Point p = convertPointFromView(e.locationInWindow, nullptr);
        const AFPointCell* hit = c->GetCell(c->HitTestAFPointCell(p.x, p.y));
        if (!hit) {
            state_->updating = false;
            return;
        }
        int64_t x = hit->column, y = hit->row;
        // In zone AF the zone stays inside the grid.
        if (const AFPointCell* moved = c->GetCell(c->FindAFPointCell(x, y))) x = moved->column, y = moved->row;
        // A click changes the position and keeps the saved size.
        area = {x, y, cam->GetSavedFocusSetting().focusArea.lSize};
    }
    // Queued after the guarded block has ended, so the view lock is no longer held.
    queueMove(area, false);
}

void AFArea::shortcutProcAreaMove(int32_t direction) {
    journal.note("shortcutProcAreaMove:" + std::to_string(direction));
    KVTCtrlAFArea* c = ctrl();
    CKVCamera* cam = CKVCamera::GetInstance();
    // The early returns have to free the shortcut manager themselves; once the move is queued, its
    // finish does it.
    if (!c || !cam) return CShortcutKeyManager::GetInstance().SetBusy(false);
    const _FOCUS_AREA now = cam->GetSavedFocusSetting().focusArea;
    int64_t x = now.lX, y = now.lY;
    switch (direction) {
    case 0: ++y; break;
    case 1: --y; break;
    case 2: --x; break;
    case 3: ++x; break;
    // An unknown direction leaves the position as it is, and the current area is written again.
    default: break;
    }
    // The stepped position goes through the same lookup as a click: from 4, 2 direction 0 asks for
    // 4, 3, and the move goes to the cell that comes back.
    const AFPointCell* cell = c->GetCell(c->FindAFPointCell(x, y));
    if (!cell) return CShortcutKeyManager::GetInstance().SetBusy(false);
    queueMove({cell->column, cell->row, now.lSize}, true);
}

void AFArea::scrollWheel(const kvui::Event& e) {
    // The flag is only read here, not claimed, so wheel steps can follow one another without
    // waiting for the earlier write.
    if (state_->updating || cwb_) return;
    KVTCtrlAFArea* c = ctrl();
    CKVCamera* cam = CKVCamera::GetInstance();
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    if (!c || !cam || !lv) return;
    _FOCUS_AREA old{};
    {
        std::shared_ptr<State> s = state_;
        kvp::MainSafeGuard<std::recursive_mutex> g(s->viewLock);
        const double delta = e.scrollingDeltaY;
        if (delta == 0) return;
        const int64_t mode = c->GetAFMode();
        if (cam->IsReleaseStatusBusy(true) || mode == kWideAF) return;
        KVTCtrlLiveview::Ref ref = lv->GetLink(KVTCtrlLiveview::kFocusSetting);
        auto* fs = lv->Linked<KVTCtrlFocusSetting>(ref);
        if (!fs) return;
        old = cam->GetSavedFocusSetting().focusArea;
        // A next of -1 means that there is no further size in this direction, and the step ends
        // without a write.
        long next = -1;
        if (fs->StepFocusSize(long(mode), long(old.lSize), delta > 0, &next) != 0 || next == -1) return;
        _FOCUS_AREA area{old.lX, old.lY, next};
        // A zone of the new size may not fit at the old position, so the controller may alter both
        // coordinates in place.
        if (mode == kZoneAF) c->LimitAFPointPosition(&area.lX, &area.lY, next);
        // Saved before the write, so that the next wheel step starts from this size even if the
        // task has not finished.
        cam->SetSavedFocusArea(area);
    }
    auto held = std::make_shared<Held>(c);
    onWorker([c, cam, old, held, main = mainHandle(), this] {
        if (!c->SetFocusArea()) {
            // Puts back the area that held before this step and lets the view follow.
            cam->SetSavedFocusArea(old);
            main.async([this] { setAFCurrentPosAndSize(); });
        }
    });
}

// ---- Custom white-balance measurement

void AFArea::setCWB(const kvui::Event& e) {
    // Measures white balance at the clicked cell. The geometry is worked out before the task, and
    // the measurement itself runs on the worker.
    KVTCtrlAFArea* c = ctrl();
    if (!c) return;
    const float w = float(bounds().size.width);
    const Point p = convertPointFromView(e.locationInWindow, nullptr);
    const AFPointCell* cell = c->GetCell(c->HitTestAFPointCell(p.x, p.y));
    if (!cell) return;
    bool expected = false;
    // Claimed after the hit test, so a click outside the cells has nothing to give back.
    if (!state_->updating.compare_exchange_strong(expected, true)) return;
    // The cell's white-balance point, copied here: the task touches no grid of the view.
    const int64_t px = cell->centreX, py = cell->centreY;
    std::shared_ptr<State> s = state_;
    auto held = std::make_shared<Held>(c);
    const bool queued = onWorker([this, s, c, held, w, px, py, main = mainHandle()] {
        _CUSTOM_WB_MODE record{0, 0, 1, 1};
        long mode = -1;
        AFAreaViewDelegate* to = nullptr;
        {
            // Only to copy the inputs; never across the measurement.
            std::lock_guard<std::recursive_mutex> g(s->viewLock);
            to = delegate;
        }
        // Stays -1 when no camera controller, no mode or no record is available, and the delegate
        // is then told that value.
        int64_t r = -1;
        KVTCtrlCamera* cc = KVTCtrlCamera::GetInstance();
        Held ccHeld(cc);
        if (cc) mode = cc->GetWBMode();
        // The current record of the mode is read first, so its other fields go back to the camera
        // unchanged with the new area.
        if (cc && mode != -1 && cc->GetCustomWBMode(mode, &record) == 0) {
            record.lAreaX = px;
            record.lAreaY = py;
            r = cc->ShootCustomWB(mode, record);
            c->UpdateCustomWBFrame(w);
            main.async([this] { setNeedsDisplay(); });
        }
        // Called on the worker thread, for failures as well as for results, and before the flag
        // allows the next click.
        if (to) to->delegateAFAreaViewSetCustomWBResult(r);
        s->updating = false;
    });
    if (!queued) state_->updating = false;
}
