// The live view's zoom and hand tool: the zoom steps, the choice between the camera's
// through-image zoom and the application's own scaling, the hand-tool position that picks the
// magnified part (the camera's focus area while the camera zooms), the visible rectangle the
// view crops, and the live-view size class.
#include <algorithm>
#include <cmath>

#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvcontrollers/KVTCtrlLiveViewSwitchAndZoom.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTSessionIF.h"
#include "LiveviewTables.h"
#include "kvliveview/KVTLiveviewController.h"

namespace {

using kvliveview::FieldOf;

constexpr int64_t kZoomChangeMs = 10000;
constexpr long kZoomAreaWriteMs = 1000;

}  // namespace

// Without a camera the answer is false, so the zoom counts as the application's own scaling.
bool KVTLiveviewController::IsCameraSideZoom(int32_t zoom) {
    CKVCamera* camera = Camera();
    return camera && camera->IsLiveViewZoomOverLimit(zoom);
}

// Each output may be null if the caller does not need it. When the model has no row for the zoom,
// the outputs stay untouched, so callers preset them or check the result. A field missing from an
// existing row falls back to no magnification, or to slider index 1.
bool KVTLiveviewController::ZoomRow(int32_t zoom, int64_t* throughZoom, int64_t* appZoom, int64_t* sliderIndex) {
    const DevicePropValue::StringLongMap row = KVTReadModelTable(Camera(), "Zoom", {zoom});
    if (row.empty()) return false;
    if (throughZoom) *throughZoom = FieldOf(row, "THROUGH_ZOOM", 1);
    if (appZoom) *appZoom = FieldOf(row, "APP_ZOOM", kAppZoomUnit);
    if (sliderIndex) *sliderIndex = FieldOf(row, "ZOOM_SLIDER_INDEX", 1);
    return true;
}

// ---------------------------------------------------------------- zoom steps

int32_t KVTLiveviewController::GetZoomCount() {
    if (!IsCameraConnected()) return kKVTDefaultZoomCount;
    // The count is copied out inside WithDescs, so the descriptor pointer does not leave the
    // lambda.
    const size_t n = WithDescs([&]() -> size_t {
        DeviceCapInfo* d = Descriptor("Zoom", false);
        return d ? d->m_ValueList.size() : 0;
    });
    // An empty list is treated like a missing descriptor and gives the default count, so the
    // caller does not get zero steps from it.
    return n >= 1 ? static_cast<int32_t>(n) : kKVTDefaultZoomCount;
}

int32_t KVTLiveviewController::GetZoomValue(int32_t step) {
    if (IsCameraConnected()) {
        // This separates a missing descriptor, which leads to the default table, from a listed
        // answer. Steps count from 1: step 1 reads element 0, and step 0 or one past the end gives
        // fit.
        bool listed = false;
        const int64_t value = WithDescs([&]() -> int64_t {
            DeviceCapInfo* d = Descriptor("Zoom", false);
            if (!d) return 0;
            listed = true;
            return step >= 1 && static_cast<size_t>(step) <= d->m_ValueList.size() ? d->m_ValueList[size_t(step) - 1]
                                                                                  : kFitZoom;
        });
        if (listed) return static_cast<int32_t>(value);
    }
    return KVTDefaultZoomValue(step);
}

int32_t KVTLiveviewController::GetZoomIndex() {
    // The atomic is read once, so the model table and the default table are asked about the same
    // zoom even if it changes meanwhile.
    const int32_t zoom = m_nZoom;
    int64_t index = 0;
    if (IsCameraConnected() && ZoomRow(zoom, nullptr, nullptr, &index)) return static_cast<int32_t>(index);
    return KVTDefaultZoomIndex(zoom);
}

double KVTLiveviewController::GetAppZoom() {
    int64_t app = 0;
    // The fraction is kept here, unlike in ApplyZoom: a table value of one and a half units gives
    // 1.5 here but an m_appZoomScale of 1 there.
    return ZoomRow(m_nZoom, nullptr, &app, nullptr) ? static_cast<double>(app) / kAppZoomUnit : 1.0;
}

void KVTLiveviewController::UpdateZoomCapInfo(DeviceMap<DeviceCapInfo*>& cache) {
    CKVCamera* camera = Camera();
    // Both keys are created up front, so a lookup finds a null entry rather than none. With no
    // camera, a cache that was already filled keeps its entries.
    if (cache.empty()) {
        cache["Zoom"] = nullptr;
        cache["ViveAngleRatio"] = nullptr;
    }
    if (!camera) return;
    for (const char* name : {"Zoom", "ViveAngleRatio"}) {
        int64_t err = 0;
        cache[name] = camera->CreateDevicePropDesc(name, &err, 0);
    }
}

// ---------------------------------------------------------------- zoom changes

void KVTLiveviewController::SetZoom(int32_t zoom, bool shootingNotice, bool notify, bool lockPolling) {
    CKVCamera* camera = Camera();
    // Fit shows the whole image, so the hand position returns to the centre.
    if (zoom == kFitZoom) {
        m_nZoomPosX = 0;
        m_nZoomPosY = 0;
    }
    const bool running = camera && IsLiveViewActive();
    if (running) {
        // Polling is held only if the caller asks and it is not locked already, so this scope does
        // not release a lock held by someone else. The hold covers stop, zoom change and restart.
        PollingHeld polling(camera, lockPolling && !camera->IsPollingLocked());
        camera->StopLiveView(0);
        // Both calls compare the new zoom with m_nZoom, so it must still hold the old value here;
        // storing the new one earlier would hide the change between application and camera zoom.
        if (NeedsCameraZoomChange(zoom)) ApplyZoom(zoom, shootingNotice, true);
        camera->StartLiveView(0, false);
    }
    m_nZoom = zoom;
    KeepPaintValues();
    PostTo(kSwitchAndZoom, KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE);
    // With live view running the views follow the next frame.
    if (!running && notify) Post(KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE);
    if (Ref nav = GetLink(kNavigator)) {
        Linked<KVTCtrlLiveviewNav>(nav)->SetNavZoom(zoom);
        nav.get()->NotifyEvent(KVT_EVENTTYPE_LIVEVIEWNAV_MOVE, 0);
    }
    m_bZoomClickPending = false;
}

// Differs from SetZoom in three ways: live view keeps running through the change, the AF settings
// are taken as they are, and ApplyZoom is told not to take the hand position from the camera's
// focus area, so a position already set for the click stands.
void KVTLiveviewController::SetZoomForClick(int32_t zoom, bool shootingNotice, bool notify, bool lockPolling) {
    CKVCamera* camera = Camera();
    if (zoom == kFitZoom) {
        m_nZoomPosX = 0;
        m_nZoomPosY = 0;
    }
    const bool running = camera && IsLiveViewActive();
    if (running) {
        PollingHeld polling(camera, lockPolling && !camera->IsPollingLocked());
        if (NeedsCameraZoomChangeForClick(zoom)) ApplyZoom(zoom, shootingNotice, false);
    }
    // Stored after ApplyZoom for the same reason as in SetZoom, and stored even when no camera
    // change was made.
    m_nZoom = zoom;
    KeepPaintValues();
    PostTo(kSwitchAndZoom, KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE);
    if (!running && notify) Post(KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE);
    if (Ref nav = GetLink(kNavigator)) {
        Linked<KVTCtrlLiveviewNav>(nav)->SetNavZoom(zoom);
        nav.get()->NotifyEvent(KVT_EVENTTYPE_LIVEVIEWNAV_MOVE, 0);
    }
    m_bZoomClickPending = false;
}

bool KVTLiveviewController::NeedsCameraZoomChange(int32_t newZoom) { return PrepareZoomChange(newZoom, false); }

bool KVTLiveviewController::NeedsCameraZoomChangeForClick(int32_t newZoom) { return PrepareZoomChange(newZoom, true); }

// Gets the camera's AF settings ready for the move between the two kinds of zoom and tells whether
// ApplyZoom should follow. It is more than a question: it can back up, copy or restore settings,
// so call it once per change and before m_nZoom is updated.
bool KVTLiveviewController::PrepareZoomChange(int32_t newZoom, bool click) {
    CKVCamera* camera = Camera();
    if (!camera) return false;
    // While the release is busy the AF settings are left alone, but the zoom change still goes
    // ahead.
    if (camera->IsReleaseStatusBusy(true)) return true;
    const bool fromCamera = IsCameraSideZoom(m_nZoom), toCamera = IsCameraSideZoom(newZoom);
    if (fromCamera) {
        if (toCamera) return true;
        // Leaving the camera's zoom for the application's: the settings saved on the way in are
        // put back. Between two camera zooms they stay as they are.
        if (!camera->IsCommonModel()) {
            AdjustFocusAreasForZoom();
            camera->RestoreAFSettings(false);
        }
        return true;
    }
    // Application to application needs no AF work.
    if (!toCamera) return true;
    // The backup must precede every change below, as it is what RestoreAFSettings later goes back
    // to.
    camera->BackupAFSettingsAll();
    // From here to the end there is no early return, so the changing mark is cleared on each path.
    camera->SetFocusSettingChanging(true);
    bool answer = true;
    // A click takes the AF settings as they are; a zoom step first sets the ones for the zoom.
    if (!click && !SetFocusSettingForZoom()) {
        AdjustFocusAreasForZoom();
        camera->RestoreAFSettings(false);
        // The zoom's settings could not be made, so they are rolled back and the answer keeps
        // ApplyZoom from running.
        answer = false;
    } else if (click || !m_bFocusAreaSetting) {
        // A zoom step taken while the focus area is being set skips this copy, and the answer
        // stays true.
        answer = camera->CopyAFSettingsToAllFocusModes() == 0;
    }
    camera->SetFocusSettingChanging(false);
    return answer;
}

// A range of 41 allows -20 to 20, so x = 25 becomes 20 and is reported as changed; a range of 0
// forces the centre. Ranges must not be negative, because std::clamp needs its lower bound to be
// no higher than the upper one.
void KVTLiveviewController::ClampHand(int32_t rangeX, int32_t rangeY, bool* changed) {
    // Halves truncated toward zero.
    const int32_t hx = std::clamp<int32_t>(m_nZoomPosX, -(rangeX / 2), rangeX / 2);
    const int32_t hy = std::clamp<int32_t>(m_nZoomPosY, -(rangeY / 2), rangeY / 2);
    *changed = hx != m_nZoomPosX || hy != m_nZoomPosY;
    m_nZoomPosX = hx;
    m_nZoomPosY = hy;
}

// Sends the through zoom to the camera after bringing the hand position into the new zoom's range.
// It relies on m_nZoom still being the zoom that is being left.
void KVTLiveviewController::ApplyZoom(int32_t zoom, int64_t shootingNotice, bool takeFocusArea) {
    CKVCamera* camera = Camera();
    if (!camera || camera->IsPell1()) return;
    int64_t through = 1, scale = kAppZoomUnit;
    if (!ZoomRow(zoom, &through, &scale, nullptr)) through = 1, scale = kAppZoomUnit;
    // Whole numbers: the scale of a step between the camera's own is the camera's.
    m_appZoomScale = static_cast<double>(scale / kAppZoomUnit);
    if (zoom == kFitZoom) {
        m_nZoomPosX = 0;
        m_nZoomPosY = 0;
    } else {
        DevicePropValue area;
        camera->GetDevicePropDirect("FocusArea", area, false);
        // If the focus area cannot be read, the position is neither clamped nor sent, but the zoom
        // change below still happens.
        if (zoom > kFitZoom && area.m_Status == 0 && area.GetType() == DEVICEPROP_TYPE_FOCUSAREA) {
            // Coming from fit there is no hand position yet, so the magnified part starts where
            // the camera's focus area is.
            if (m_nZoom == kFitZoom && takeFocusArea) {
                m_nZoomPosX = static_cast<int32_t>(area.GetFocusArea()->lX);
                m_nZoomPosY = static_cast<int32_t>(area.GetFocusArea()->lY);
            }
            const int64_t imageSize = GetImageSize();
            // Nothing reaches the camera without the image size.
            if (imageSize == -1) return;
            int32_t rangeX = 0, rangeY = 0;
            // When the table has no row the ranges stay 0, and the clamp then pulls the position
            // to the centre.
            GetZoomAFAreaRange(imageSize, zoom, &rangeX, &rangeY);
            bool changed = false;
            ClampHand(rangeX, rangeY, &changed);
            // The area is written only if the clamp moved it or the camera's zoom is just being
            // entered; otherwise the camera already has this position.
            if (IsCameraSideZoom(zoom) && (changed || !IsCameraSideZoom(m_nZoom))) MoveZoomAreaOnCamera();
            PostTo(kNavigator, KVT_EVENTTYPE_LIVEVIEWNAV_MOVE);
        }
    }
    KVTSessionIF session(camera);
    const bool running = session && session->IsAppStartLiveView() != 0;
    camera->ChangeLiveViewZoom(through, running, shootingNotice != 0, kZoomChangeMs);
    m_throughZoom = through;
}

void KVTLiveviewController::RestoreAFSettingsAfterZoom() {
    CKVCamera* camera = Camera();
    if (!camera) return;
    if (!camera->IsPell1()) {
        // The value -1 is kept out of the bit tests because it has every bit set and would match
        // both. Bit 0x8000 alone is enough to put the restore off; 0x4000 counts only on a camera
        // without the extended release status.
        const int64_t status = camera->GetReleaseStatus();
        if (status != -1 && ((status & 0x8000) || ((status & 0x4000) && !camera->IsSupportReleaseStatusEx()))) return;
    }
    AdjustFocusAreasForZoom();
    camera->RestoreAFSettings(false);
}

// ---------------------------------------------------------------- the hand tool

int64_t KVTLiveviewController::SetHandToolPosition(int32_t x, int32_t y, bool updateNavigator, bool pauseShooting) {
    // Stores a new position, passes it to the camera when the camera does the zoom, and then tells
    // the views. The caller must have checked the range, as nothing is clamped here.
    CKVCamera* camera = Camera();
    const bool cameraSide = IsCameraSideZoom(m_nZoom);
    const bool pause = cameraSide && pauseShooting && camera && IsLiveViewShown();
    // The start event needs its matching end event below, so no return may be added between the
    // two.
    if (pause) camera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    {
        // The old position is saved before it is overwritten; MoveZoomAreaOnCamera reads it back
        // when the camera refuses the area.
        std::lock_guard<std::mutex> g(m_csGeometry);
        m_geometry.prevHandX = m_nZoomPosX;
        m_geometry.prevHandY = m_nZoomPosY;
    }
    m_nZoomPosX = x;
    m_nZoomPosY = y;
    // This comes before the notifications: on failure the members already hold the old position
    // again, so the views are told of the position that really applies.
    const int64_t result = cameraSide ? MoveZoomAreaOnCamera() : 0;
    if (updateNavigator) {
        if (Ref nav = GetLink(kNavigator)) {
            Linked<KVTCtrlLiveviewNav>(nav)->UpdateNavFrame();
            nav.get()->NotifyEvent(KVT_EVENTTYPE_LIVEVIEWNAV_MOVE, 0);
        }
    }
    Post(KVT_EVENTTYPE_LIVEVIEWNAV_MOVE);
    if (pause) camera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    return result;
}

void KVTLiveviewController::StepHand(bool xAxis, int32_t direction, bool updateNavigator) {
    // A reference to the atomic lets one body serve both axes.
    std::atomic<int32_t>& coordinate = xAxis ? m_nZoomPosX : m_nZoomPosY;
    if (IsLiveViewShown()) {
        coordinate += direction;
    } else {
        const int32_t grid = xAxis ? GetFocusPointColumnsSet() : GetFocusPointRowsSet();
        // With a grid of 41 a step is 2.05, so from 10 a plus step gives 12.05, stored as 12.
        const int32_t moved = static_cast<int32_t>(std::trunc(coordinate + direction * 0.05 * grid));
        int32_t rangeX = 0, rangeY = 0;
        GetMovableRange(&rangeX, &rangeY);
        const int32_t range = xAxis ? rangeX : rangeY;
        // Unlike MoveHandToolByDirection, a step past the edge is shortened rather than refused:
        // with a range of 41, 21 becomes 20.
        coordinate = std::clamp<int32_t>(moved, -(range / 2), range / 2);
    }
    if (IsCameraSideZoom(m_nZoom)) {
        // Polling is held while the area is read and written, and let go at the end of this block.
        PollingHeld polling(Camera(), true);
        MoveZoomAreaOnCamera();
    }
    if (updateNavigator) {
        if (Ref nav = GetLink(kNavigator)) {
            auto* n = Linked<KVTCtrlLiveviewNav>(nav);
            // Positive y is downward, so a plus step on that axis moves the navigator's frame
            // down.
            if (xAxis)
                direction > 0 ? n->MoveNavFrameRight() : n->MoveNavFrameLeft();
            else
                direction > 0 ? n->MoveNavFrameDown() : n->MoveNavFrameUp();
            n->NotifyEvent(KVT_EVENTTYPE_LIVEVIEWNAV_MOVE, 0);
        }
    }
    Post(KVT_EVENTTYPE_LIVEVIEWNAV_MOVE);
}

void KVTLiveviewController::StepHandXPlus(bool updateNavigator) { StepHand(true, 1, updateNavigator); }
void KVTLiveviewController::StepHandXMinus(bool updateNavigator) { StepHand(true, -1, updateNavigator); }
void KVTLiveviewController::StepHandYPlus(bool updateNavigator) { StepHand(false, 1, updateNavigator); }
void KVTLiveviewController::StepHandYMinus(bool updateNavigator) { StepHand(false, -1, updateNavigator); }

// Writes the hand position to the camera as its focus area, which selects the part the camera
// magnifies. A result of 0 also covers the cases with nothing to send: no camera, or live view not
// shown.
int64_t KVTLiveviewController::MoveZoomAreaOnCamera() {
    CKVCamera* camera = Camera();
    if (!camera || camera->IsPell1() || !IsLiveViewShown()) return 0;
    DevicePropMap request;
    // The current area is read first because only its position is to change; the size should
    // survive the move.
    request["FocusArea"].SetEmpty();
    camera->GetDeviceProp(request, true);
    const DevicePropValue& read = request["FocusArea"];
    int64_t size = read.m_Status == 0 && read.GetType() == DEVICEPROP_TYPE_FOCUSAREA ? read.GetFocusArea()->lSize : 0;
    int64_t first = 1, count = 0;
    if (Ref fs = GetLink(kFocusSetting)) {
        auto* f = Linked<KVTCtrlFocusSetting>(fs);
        first = f->GetFocusSizeByIndex(kSinglePointAF, 1);
        count = f->GetFocusSizeCount(kSinglePointAF);
    }
    // With first 1 and count 4, size 3 is kept and 5 becomes 1. Without the focus-setting link,
    // first is 1 and count 0, so no size passes and 1 is used.
    if (size < first || size > count) size = 1;
    const _FOCUS_AREA area{m_nZoomPosX.load(), m_nZoomPosY.load(), size};
    const bool busy = camera->IsReleaseStatusBusy(false);
    int64_t result = 0;
    // Run after the area write: if the camera is found at through zoom 1, the zoom of the current
    // step is sent again. With fallBack set, a camera that refuses it is taken to fit, so that the
    // views and the camera agree.
    auto backToThroughZoom = [&](bool fallBack) {
        int64_t now = 1;
        camera->GetThroughImageZoom(&now);
        if (now != 1) return;
        int64_t through = 1;
        ZoomRow(m_nZoom, &through, nullptr, nullptr);
        if (camera->ChangeLiveViewZoom(through, true, false, kZoomChangeMs) == -1 && fallBack) {
            SetZoom(kFitZoom, true, true, true);
            camera->ChangeLiveViewZoom(1, false, false, kZoomChangeMs);
        }
    };
    if (camera->IsSupportAFModePerFocusMode()) {
        // When busy, the write is skipped and the result stays 0, so the new position is kept.
        if (!busy) result = camera->SetFocusAreaAll(area, camera->IsStopLiveViewForFocusArea());
        backToThroughZoom(true);
    } else {
        DevicePropMap write;
        write["FocusArea"].SetFocusArea(area);
        // The choice between the locking and the non-locking write depends on whether this camera
        // has to stop live view for a focus-area change.
        if (camera->IsStopLiveViewForFocusArea())
            camera->SetDeviceProp(write, false, kZoomAreaWriteMs);
        else
            camera->SetDevicePropNoLock(write, false, kZoomAreaWriteMs);
        backToThroughZoom(false);
        // A busy camera reports 1, which is neither success nor the -1 that triggers the rollback
        // below, so the position stands.
        result = busy ? 1 : write["FocusArea"].m_Status;
    }
    // Only -1 rolls back. Both coordinates are taken under the lock, so they belong to the same
    // saved position.
    if (result == -1) {
        std::lock_guard<std::mutex> g(m_csGeometry);
        m_nZoomPosX = m_geometry.prevHandX;
        m_nZoomPosY = m_geometry.prevHandY;
    }
    return result;
}

// The result is a table key: 0 for a common model, the camera's value otherwise, and -1 when it
// cannot be read. Callers must test for -1 before using it.
int64_t KVTLiveviewController::GetImageSize() {
    CKVCamera* camera = Camera();
    if (!camera) return -1;
    if (camera->IsCommonModel()) return 0;
    DevicePropMap request;
    request["ImageSize"].SetEmpty();
    camera->GetDeviceProp(request, true);
    const DevicePropValue& v = request["ImageSize"];
    return v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG ? v.GetLong() : -1;
}

bool KVTLiveviewController::GetZoomAFAreaRange(int64_t imageSize, int32_t zoom, int32_t* x, int32_t* y) {
    const DevicePropValue::StringLongMap row = KVTReadModelTable(Camera(), "ZoomAFAreaRange", {imageSize, zoom});
    if (row.empty()) return false;
    // While live view is shown the limits come from the table; otherwise they are the navigator's
    // grid, though the row must exist in both cases. On false the outputs are untouched.
    if (IsLiveViewShown()) {
        if (x) *x = static_cast<int32_t>(FieldOf(row, "AFAREA_RANGE_X", 0));
        if (y) *y = static_cast<int32_t>(FieldOf(row, "AFAREA_RANGE_Y", 0));
    } else {
        if (x) *x = GetFocusPointColumnsSet();
        if (y) *y = GetFocusPointRowsSet();
    }
    return true;
}

// Nothing is written when the size or the row is missing, so callers initialise both values first.
void KVTLiveviewController::GetMovableRange(int32_t* x, int32_t* y) {
    const int64_t imageSize = GetImageSize();
    if (imageSize == -1) return;
    GetZoomAFAreaRange(imageSize, m_nZoom, x, y);
}

void KVTLiveviewController::SetFocusPointColumns(int32_t columns) {
    // An even count is raised to the next odd one, so that a middle column exists: 40 becomes 41,
    // with 20 on each side of position 0. Zero and negative counts are stored as they are, and the
    // getter turns negatives into 0.
    m_navFocusPointColumns = columns > 0 && columns % 2 == 0 ? columns + 1 : columns;
}

void KVTLiveviewController::SetFocusPointRows(int32_t rows) {
    m_navFocusPointRows = rows > 0 && rows % 2 == 0 ? rows + 1 : rows;
}

int32_t KVTLiveviewController::GetFocusPointColumnsSet() { return std::max<int32_t>(m_navFocusPointColumns, 0); }
int32_t KVTLiveviewController::GetFocusPointRowsSet() { return std::max<int32_t>(m_navFocusPointRows, 0); }

void KVTLiveviewController::PlaceNavFrameAtHandPosition(bool noNotify) {
    Ref ref = GetLink(kNavigator);
    if (!ref) return;
    auto* nav = Linked<KVTCtrlLiveviewNav>(ref);
    double fitW = 0, fitH = 0, navW = 0, navH = 0;
    nav->GetFitImageSize(&fitW, &fitH);
    nav->GetNavigatorSize(&navW, &navH);
    const int32_t columns = GetFocusPointColumns(), rows = GetFocusPointRows();
    // One step of the hand position is one grid cell of the fitted image. A count of 0 gives a
    // unit of 0, which avoids the division and centres the frame.
    double unitX = columns > 0 ? fitW / columns : 0, unitY = rows > 0 ? fitH / rows : 0;
    // With live view active both axes use the same unit, 3.5 % of the navigator's width, in place
    // of the grid cells.
    if (IsLiveViewActive()) unitX = unitY = navW * 0.035f;
    // Position 0 centres the frame: with a navigator height of 200 and a frame of 50, y is 75;
    // position 2 at a unit of 5 gives 85.
    const double y = m_nZoomPosY * unitY - nav->m_dFrameH / 2 + navH / 2;
    const double x = m_nZoomPosX * unitX - nav->m_dFrameW / 2 + navW / 2;
    nav->MoveNavFrame(noNotify, y, x);
}

// ---------------------------------------------------------------- view geometry

void KVTLiveviewController::SetLiveImageSize(double width, double height) {
    double vertical = 0, horizontal = 0;
    {
        // The view position is copied out and the lock released before SetViewPosition is called,
        // because that method locks the same mutex and std::mutex cannot be locked twice by one
        // thread.
        std::lock_guard<std::mutex> g(m_csGeometry);
        m_geometry.liveImageWidth = width;
        m_geometry.liveImageHeight = height;
        vertical = m_geometry.viewPosY;
        horizontal = m_geometry.viewPosX;
    }
    CalcAspectRatio(width, height);
    SetViewPosition(vertical, horizontal);
}

void KVTLiveviewController::SetViewPosition(double vertical, double horizontal) {
    double imageW = 0, imageH = 0;
    {
        std::lock_guard<std::mutex> g(m_csGeometry);
        m_geometry.viewPosY = vertical;
        m_geometry.viewPosX = horizontal;
        imageW = m_geometry.liveImageWidth;
        imageH = m_geometry.liveImageHeight;
    }
    const int32_t zoom = m_nZoom;
    // Zoom is a percentage, so 200 gives 0.5 and a 640 wide image shows 320. Fit is not a
    // percentage to divide by, and anything not above zero shows the whole image.
    const double s = zoom > 0 ? 100.0 / zoom : 1.0;
    KVTVisibleRect r;
    r.width = std::trunc(imageW * s);
    r.height = std::trunc(imageH * s);
    double a = 0, b = 0;
    if (IsLiveViewActive() && GetLiveViewImageSize(&a, &b, imageW, imageH)) {
        r.width = a * s;
        r.height = b * s;
        // The picture is taken as centred between its black belts, so half of the difference is
        // skipped before the position, a fraction of the picture, is applied.
        r.originX = (imageW - a) / 2 + horizontal * a;
        // The vertical origin counts from the bottom while the position counts from the top. For
        // an image and picture of 480 at zoom 200, position 0.25 gives 480 * 0.75 - 240 = 120.
        r.originY = (imageH - b) / 2 + b * (1 - vertical) - r.height;
    } else {
        a = imageW, b = imageH;
        GetValidateAFArea(&a, &b, imageW, imageH);
        const int32_t columns = GetFocusPointColumns(), rows = GetFocusPointRows();
        const double unitX = columns > 0 ? a / columns : 0, unitY = rows > 0 ? b / rows : 0;
        // The rectangle is centred on the hand position: for a 600 wide image at zoom 200 and a
        // unit of 20, x = 3 gives 60 - 150 + 300 = 210. The y term is negated because hand
        // positions grow downward.
        r.originX = m_nZoomPosX * unitX - r.width / 2 + imageW / 2;
        r.originY = -m_nZoomPosY * unitY - r.height / 2 + imageH / 2;
        // Keeps the rectangle inside the image: with 300 of 600 visible, an origin of 350 becomes
        // 300 and one of -20 becomes 0.
        auto clampOrigin = [](double origin, double visible, double whole) {
            if (origin < 0) return 0.0;
            if (origin + visible > whole) return whole - visible;
            return origin;
        };
        r.originX = clampOrigin(r.originX, r.width, imageW);
        r.originY = clampOrigin(r.originY, r.height, imageH);
    }
    // The lock is taken again just to store the result. It is not held during the calculation,
    // which may have to query the camera.
    std::lock_guard<std::mutex> g(m_csGeometry);
    m_geometry.visibleRect = r;
}

// Scales the given image size down to the part without black belts. On false the outputs are not
// written, and SetViewPosition falls back to the hand position.
bool KVTLiveviewController::GetLiveViewImageSize(double* width, double* height, double imageWidth,
                                                 double imageHeight) {
    if (!width || !height) return false;
    const int64_t imageSize = GetImageSize();
    if (imageSize == -1) return false;
    int64_t liveViewSize = 0;
    if (!IsPell1()) {
        CKVCamera* camera = Camera();
        if (!camera) return false;
        DevicePropMap request;
        request["LiveViewImageSize"].SetEmpty();
        camera->GetDeviceProp(request, true);
        const DevicePropValue& v = request["LiveViewImageSize"];
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_LONG) return false;
        liveViewSize = v.GetLong();
    }
    int64_t frameW = 640, frameH = 480, left = 0, right = 0, top = 0, bottom = 0;
    GetBlackBeltSize(imageSize, liveViewSize, &frameW, &frameH, &left, &right, &top, &bottom);
    // Guards the divisions below. A 640 wide frame with belts of 80 on each side leaves 480, or
    // 0.75, so an image width of 960 gives 720.
    if (frameW <= 0 || frameH <= 0) return false;
    *width = imageWidth * static_cast<double>(frameW - left - right) / static_cast<double>(frameW);
    *height = imageHeight * static_cast<double>(frameH - top - bottom) / static_cast<double>(frameH);
    return true;
}

void KVTLiveviewController::SetLiveViewSizeByWidth(double width, double) {
    // A width of 320 gives class 3, 640 gives 2 and 641 gives 1.
    const int64_t sizeClass = width < 321 ? 3 : width <= 640 ? 2 : 1;
    // The exchange stores the class and compares it in one step, so resizing within one class
    // sends nothing to the camera.
    if (m_liveViewSizeClass.exchange(sizeClass) == sizeClass) return;
    // Otherwise the next start sends it.
    if (IsCameraConnected()) Camera()->SetLiveViewImageSize(sizeClass);
}
