// Click operations on the live image: moving the focus area there, focusing there, shooting
// with the focus there, picking a focus-bracketing end point there, and the focus area the
// overlay hands over. A camera-side zoom goes back to 1 while the camera works and comes back
// afterwards with the focus area at the hand-tool position. They run on workers, each from its
// begin (105) to its end (106).
#include <cstdio>
#include <mutex>

#include "LiveviewTables.h"
#include "kvcamera/KVCameraClock.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTSessionIF.h"
#include "kvliveview/KVTLiveviewController.h"
#include "qsdk/QSDK.h"

namespace {

using kvliveview::SnapshotLong;
using kvliveview::WriteLong;

// Carries out clicks on the live image as camera work: writing the focus area, focusing, shooting
// or setting a focus-bracketing end point. BeginClickOperation stops live view, remembers the
// camera's zoom and sets it to 1; the operation then does its work, and the ending brings back
// zoom, focus area and live view. The saved zoom, the saved focus size and the hand position link
// these steps, so begin has to come first. Operations that change saved focus settings put the old
// ones back when the camera refuses.
constexpr int64_t kZoomMs = 10000;
constexpr long kClickWriteMs = 10000;
// The longer limit is for the write with one entry per focus mode, the shorter for the single
// entry.
constexpr long kZoomAreaMs = 5000, kZoomAreaPlainMs = 1000;
constexpr int64_t kManualFocus = 1;
// A picked point outside the range is shown for this long before the user picks again.
constexpr int64_t kPickRetryMs = 300;
// The focus-mode indices of a model that keeps AF settings per focus mode.
constexpr int64_t kFocusModeIndices[] = {0, 1, 2, 4};

}  // namespace

// ---------------------------------------------------------------- small camera steps

int64_t KVTLiveviewController::WriteFocusArea(const _FOCUS_AREA& area, bool busyPriority, long timeoutMs) {
    CKVCamera* camera = Camera();
    if (!camera) return -1;
    DevicePropMap write;
    write["FocusArea"].SetFocusArea(area);
    write["FocusArea"].m_Params = {camera->GetAFSettingIndex()};
    camera->SetDeviceProp(write, busyPriority, timeoutMs);
    return write["FocusArea"].m_Status;
}

bool KVTLiveviewController::DirectFocusArea(_FOCUS_AREA* out) {
    CKVCamera* camera = Camera();
    if (!camera) return false;
    DevicePropValue v;
    camera->GetDevicePropDirect("FocusArea", v, false);
    // The type is checked before the value is read, and on failure *out stays untouched, so
    // callers set it beforehand.
    if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_FOCUSAREA) return false;
    *out = *v.GetFocusArea();
    return true;
}

// Sets the application's zoom and the camera's zoom together, so the two don't disagree after a
// failed restore.
void KVTLiveviewController::BackToFit() {
    SetZoom(kFitZoom, false, true, true);
    if (CKVCamera* camera = Camera()) camera->ChangeLiveViewZoom(1, false, false, kZoomMs);
}

void KVTLiveviewController::WriteFocusAreaAfterZoom() {
    CKVCamera* camera = Camera();
    if (!camera) return;
    // The position comes from the hand tool and the size from BeginClickOperation, so both must be
    // up to date before the camera's zoom is restored.
    const _FOCUS_AREA area{m_nZoomPosX.load(), m_nZoomPosY.load(), m_savedFocusSize.load()};
    DevicePropMap write;
    if (camera->IsSupportAFModePerFocusMode()) {
        // One entry per focus mode, sent in the order of their keys.
        for (int64_t index : kFocusModeIndices) {
            char key[32];
            // The zero-padded index makes text order equal number order: 0000:FocusArea comes
            // before 0001:FocusArea, and 0004:FocusArea is last.
            std::snprintf(key, sizeof key, "%04d:%s", static_cast<int>(index), "FocusArea");
            write[key].SetFocusArea(area);
            write[key].m_Params = {index};
        }
        camera->SetDeviceProp(write, true, kZoomAreaMs);
    } else {
        write["FocusArea"].SetFocusArea(area);
        camera->SetDeviceProp(write, false, kZoomAreaPlainMs);
    }
}

// Returns true only when the saved zoom is back and live view is running. A saved zoom of 1 needs
// no zoom step, so only live view is looked at.
bool KVTLiveviewController::RestoreCameraZoom(int64_t savedZoom) {
    CKVCamera* camera = Camera();
    if (!camera) return false;
    bool zoomed = true;
    if (savedZoom != 1) {
        // The focus settings have to be in place for all focus modes before the camera zooms in.
        if (!SetFocusSettingForZoom() || camera->CopyAFSettingsToAllFocusModes() != 0) return false;
        zoomed = camera->ChangeLiveViewZoom(savedZoom, false, false, kZoomMs) == 0;
        if (zoomed) WriteFocusAreaAfterZoom();
    }
    if (!camera->IsAppStartLiveView() && camera->StartLiveView(kZoomMs, 0) != 0) {
        StopLiveView(true, false, true, 0);
        BackToFit();
        return false;
    }
    // Live view runs by now even if the zoom failed; the view then falls back to fit and the
    // caller is told false.
    if (zoomed) return true;
    BackToFit();
    return false;
}

// ---------------------------------------------------------------- begin and end

bool KVTLiveviewController::BeginClickOperation(int32_t code, int64_t focusSize) {
    CKVCamera* camera = Camera();
    if (!camera) return false;
    NotifyShootingStart();
    // Reset before the early return below, so an end-point pick never inherits the zoom of an
    // earlier click.
    m_savedCameraZoom = 1;
    m_savedFocusSize = focusSize;
    if (code == kClickPickEndPoint) {
        camera->StopLiveView(0);
        return true;
    }
    // Stays set for the whole operation; each ending has to clear it again.
    camera->SetFocusSettingChanging(true);
    camera->StopLiveView(0);
    int64_t zoom = 1;
    camera->GetThroughImageZoom(&zoom);
    m_savedCameraZoom = zoom;
    if (!camera->IsPell1() && zoom != 1) camera->ChangeLiveViewZoom(1, false, false, kZoomMs);
    bool prepared = true;
    if (zoom != 1) {
        // The user's focus areas, clamped for the unmagnified frame, go back to the camera.
        AdjustFocusAreasForZoom();
        prepared = camera->RestoreAFSettings(false) == 0;
    }
    if (prepared) return true;
    // Undoes what was begun, whatever the code was: zoom, live view, the changing flag and the
    // shooting notice. The shoot mode needs no reset, as ShootByClick sets it only later. After
    // false the caller must not run the operation or end it again.
    EndClickOperation(kClickMoveFocusArea, true);
    return false;
}

// Moving restores zoom and live view in one call. Focusing and shooting restore the zoom here, as
// they differ in how live view returns. Pass enable as false to hold back the notice that shooting
// has ended.
void KVTLiveviewController::EndClickOperation(int32_t code, bool enable) {
    CKVCamera* camera = Camera();
    if (!camera) return;
    if (code == kClickMoveFocusArea) {
        RestoreCameraZoom(m_savedCameraZoom);
    } else if (code == kClickFocus || code == kClickShoot) {
        bool zoomed = true;
        if (const int64_t saved = m_savedCameraZoom; saved != 1) {
            camera->PrepareFocusAreaSetting();
            // Zoom first, then the focus area, because the area is written for the magnified
            // frame.
            zoomed = camera->ChangeLiveViewZoom(saved, false, false, kZoomMs) == 0;
            if (zoomed) WriteFocusAreaAfterZoom();
        }
        if (code == kClickShoot) {
            // Live view comes back after the picture was read.
            camera->SetAppLiveViewMode(true, true);
            if (!zoomed) BackToFit();
        } else if (!camera->IsAppStartLiveView() && camera->StartLiveView(kZoomMs, 0) != 0) {
            StopLiveView(true, false, true, 0);
            BackToFit();
        } else if (!zoomed) {
            BackToFit();
        }
    }
    camera->SetFocusSettingChanging(false);
    // Takes back the mode that ShootByClick set at its start.
    if (code == kClickShoot) camera->SetShootMode(KVCAMERA_SHOOTMODE_NONE);
    if (enable) NotifyShootingEnd();
}

// ---------------------------------------------------------------- the operations

bool KVTLiveviewController::MoveFocusAreaByClick(const _FOCUS_AREA& point) {
    std::lock_guard<kvcamera::RankedLock> click(m_clickLock);
    CKVCamera* camera = Camera();
    if (!camera) return false;
    bool written = false;
    // A point out of range writes nothing, but the ending below still runs, since begin has
    // already stopped live view. The settings are backed up only after a successful write, so a
    // refused point is never saved.
    if (IsFocusPointInRange(point, false)) {
        written = WriteFocusArea(point, false, kClickWriteMs) == 0;
        if (written) camera->BackupAFSettingsAll();
    }
    RestoreCameraZoom(m_savedCameraZoom);
    camera->SetFocusSettingChanging(false);
    NotifyShootingEnd();
    return written;
}

// Places the focus area, sends a press and its matching end, and keeps the new area only if both
// succeed. With wide tracking no area is placed and none is rolled back. Apart from a missing
// camera, each way out goes through EndClickOperation.
bool KVTLiveviewController::FocusByClick(const _FOCUS_AREA& point) {
    CKVCamera* camera = Camera();
    if (!camera) return false;
    int64_t focusMode = 0, afMode = 0;
    if (!SnapshotLong(camera, "FocusMode", &focusMode) || !SnapshotLong(camera, "AFMode", &afMode) ||
        !IsFocusPointInRange(point, false)) {
        EndClickOperation(kClickFocus, true);
        return false;
    }
    const bool wide = afMode == kWideTrackingAF;
    // Read before the new point replaces it; the rollback below needs the old area.
    const _FOCUS_AREA before = camera->GetSavedFocusSetting().focusArea;
    bool ready = true;
    if (!wide) {
        camera->SetSavedFocusArea(point);
        ready = camera->ApplySavedFocusSetting(kClickWriteMs) == 0;
    }
    bool focused = false;
    if (ready) {
        // A press of 0 means that no command fits: neither manual focus nor single-point AF is
        // set. Nothing is sent then, and the old area goes back.
        int64_t press = 0, end = 0;
        if (focusMode == kManualFocus) {
            press = QSDK_RELEASE_MF_ONE_PUSH_AF, end = QSDK_RELEASE_MF_ONE_PUSH_AF_END;
        } else if (m_clickFocusMode == kSinglePointAF) {
            if (camera->IsQuill2())
                press = QSDK_RELEASE_AF_LOCK_ON, end = QSDK_RELEASE_AF_LOCK_OFF;
            else
                press = QSDK_RELEASE_ONE_PUSH_AF, end = QSDK_RELEASE_ONE_PUSH_AF_END;
        }
        if (press != 0) {
            // The end goes even after a failed press: a half press is never left held.
            const int64_t pressed = camera->Shoot(press, nullptr, true, false, kClickWriteMs);
            const int64_t ended = camera->Shoot(end, nullptr, true, false, kClickWriteMs);
            focused = pressed == 0 && ended == 0;
        }
    }
    if (focused) {
        camera->BackupAFSettingsAll();
    } else if (!wide) {
        camera->SetSavedFocusArea(before);
        camera->ApplySavedFocusSetting(kClickWriteMs);
    }
    EndClickOperation(kClickFocus, true);
    return focused;
}

bool KVTLiveviewController::ShootByClick(const _FOCUS_AREA& point) {
    CKVCamera* camera = Camera();
    if (!camera) return false;
    // Set before anything else, so that EndClickOperation can clear it on success and on failure.
    camera->SetShootMode(KVCAMERA_SHOOTMODE_NORMAL);
    int64_t releaseStatus = 0, afMode = 0;
    const bool statusRead = SnapshotLong(camera, "ReleaseStatus", &releaseStatus);
    const bool wide = SnapshotLong(camera, "AFMode", &afMode) && afMode == kWideTrackingAF;
    // The focus goes to the point when it is in range and the camera is not in bulb; the
    // shot is taken in any case, a half press held by the camera finished into it.
    const bool aimed = IsFocusPointInRange(point, false) && !camera->IsBulb();
    const _FOCUS_AREA before = camera->GetSavedFocusSetting().focusArea;
    if (aimed && !wide) {
        camera->SetSavedFocusArea(point);
        camera->ApplySavedFocusSetting(kClickWriteMs);
    }
    // The half-press bit counts only when the shot is aimed: a status of 0x8001 then leads to a
    // full press, while 0x0001 leads to the one-picture command.
    const bool halfPressed = aimed && statusRead && (releaseStatus & 0x8000) != 0;
    int64_t r = -1;
    if (camera->IsPell1()) {
        uint32_t status = 0;
        r = camera->Shoot(&status, false, false, 0);
    } else {
        r = camera->Shoot(halfPressed ? QSDK_RELEASE_FULL_PRESS : QSDK_RELEASE_ONE_PICTURE, nullptr, false, false,
                          0);
    }
    const bool released = r == 0;
    if (released) {
        // A successful shot keeps the new area as the saved one; a failed one puts the old area
        // back, if it was changed at all.
        camera->BackupAFSettingsAll();
    } else if (aimed && !wide) {
        camera->SetSavedFocusArea(before);
        camera->ApplySavedFocusSetting(kClickWriteMs);
    }
    EndClickOperation(kClickShoot, true);
    return released;
}

void KVTLiveviewController::PickFocusBKTEndPointByClick(const _FOCUS_AREA& point) {
    CKVCamera* camera = Camera();
    Ref link = GetLink(kSequentialShooting);
    if (!camera || !link) return;
    auto* series = Linked<KVTCtrlSequentialShooting>(link);
    // Remembered before the flags are cleared, as pickAgain and the choice of end point 1 or 2
    // depend on them.
    const bool first = series->IsFocusBKTEndPoint1Selecting(), second = series->IsFocusBKTEndPoint2Selecting();
    series->SetFocusBKTEndPoint1Selecting(false);
    series->SetFocusBKTEndPoint2Selecting(false);
    // The picking goes on: the controls stay off and live view runs again.
    auto pickAgain = [&] {
        series->SetFocusBKTEndPoint1Selecting(first);
        series->SetFocusBKTEndPoint2Selecting(second);
        NotifyShootingStart();
    };
    // Nothing on the camera has been changed yet, so this way out has nothing to restore but live
    // view.
    if (!IsFocusPointInRange(point, true)) {
        CKVCamera::GetClock().SleepMs(kPickRetryMs);
        pickAgain();
        camera->StartLiveView(0, 0);
        return;
    }

    int64_t focusMode = 0, afMode = kSinglePointAF, points = 0;
    bool ok = SnapshotLong(camera, "FocusMode", &focusMode) && SnapshotLong(camera, "NumberFocusPoint", &points);
    if (!SnapshotLong(camera, "AFMode", &afMode)) afMode = kSinglePointAF;
    const bool wide = afMode == kWideTrackingAF;
    const int64_t finest = camera->GetMaxNumberFocusPoint();
    _FOCUS_AREA restoreArea{};
    // Each flag is set only after its write succeeded, so the restore below touches just what was
    // changed.
    bool focusModeSet = false, pointsSet = false;
    // The area is read in the focus mode in which it will be written back: here before the switch
    // to manual focus, for wide tracking after it.
    if (ok && !wide) ok = DirectFocusArea(&restoreArea);
    if (ok && focusMode != kManualFocus) {
        ok = WriteLong(camera, "FocusMode", kManualFocus, kClickWriteMs) == 0;
        focusModeSet = ok;
    }
    if (ok && wide) ok = DirectFocusArea(&restoreArea);
    if (ok && points != finest) {
        ok = WriteLong(camera, "NumberFocusPoint", finest, kClickWriteMs) == 0;
        pointsSet = ok;
    }
    // The last setting to be written, so ok after this line means the area was changed and has to
    // go back.
    if (ok) ok = WriteFocusArea({point.lX, point.lY, LargestSinglePointSize()}, false, kClickWriteMs) == 0;
    if (ok) {
        camera->Shoot(QSDK_RELEASE_MF_ONE_PUSH_AF, nullptr, false, false, 0);
        camera->Shoot(QSDK_RELEASE_MF_ONE_PUSH_AF_END, nullptr, false, false, 0);
        series->SetFocusBKTEndPointFromCamera(first ? 1 : 2);
    } else {
        pickAgain();
    }

    // What the pick changed goes back, in the camera's order.
    if (pointsSet) WriteLong(camera, "NumberFocusPoint", points, kClickWriteMs);
    if (wide && ok) WriteFocusArea(restoreArea, false, kClickWriteMs);
    if (afMode != kSinglePointAF) WriteLong(camera, "AFMode", afMode, kClickWriteMs);
    if (focusModeSet) WriteLong(camera, "FocusMode", focusMode, kClickWriteMs);
    if (!wide && ok) WriteFocusArea(restoreArea, false, kClickWriteMs);

    // Live view that was started just for this pick isn't started again; its stop is posted as an
    // event instead.
    if (series->IsLiveViewStartedForFocusBKT()) {
        camera->RestoreMFAssistMode();
        series->SetLiveViewStartedForFocusBKT(false);
        Post(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED);
    } else {
        camera->StartLiveView(0, 0);
    }
    if (series->IsPriorityChangedForFocusBKT()) {
        series->SetPriorityChangedForFocusBKT(false);
        camera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, false);
    }
}

// The return value tells whether the zoom came back, not whether the area was written; wasWritten
// reports that. It is cleared first, so each early return reports false.
bool KVTLiveviewController::SetFocusAreaFromOverlay(const _FOCUS_AREA& point, bool enable, bool* wasWritten) {
    if (wasWritten) *wasWritten = false;
    std::lock_guard<kvcamera::RankedLock> click(m_clickLock);
    CKVCamera* camera = Camera();
    if (!camera) return false;
    if (!IsFocusPointInRange(point, false)) {
        RestoreCameraZoom(m_savedCameraZoom);
        camera->SetFocusSettingChanging(false);
        if (enable) NotifyShootingEnd();
        return false;
    }
    bool written = false;
    if (camera->IsPell1() || !camera->IsLiveViewImageZoomOverLimit(m_nZoom)) {
        written = WriteFocusArea(point, false, kClickWriteMs) == 0;
        if (written) camera->BackupAFSettingsAll();
    } else {
        // The camera zooms on the focus area: the magnified part follows the point.
        const int32_t keptX = m_nZoomPosX, keptY = m_nZoomPosY;
        _FOCUS_AREA current{};
        DirectFocusArea(&current);
        DevicePropValue mode;
        camera->GetDevicePropDirect("AFMode", mode, false);
        const bool single = mode.m_Status == 0 && mode.GetType() == DEVICEPROP_TYPE_LONG && mode.GetLong() == kSinglePointAF;
        written = WriteFocusArea(point, false, kClickWriteMs) == 0;
        if (written) {
            // Coarse points are two hand-tool steps each.
            const bool fine = camera->GetSavedFocusSetting().numberFocusPoint == camera->GetMaxNumberFocusPoint() && single;
            // With the finest number of points and single-point AF, point 100, 50 is hand position
            // 100, 50; otherwise it becomes 200, 100.
            const int64_t scale = fine ? 1 : 2;
            m_nZoomPosX = static_cast<int32_t>(point.lX * scale);
            m_nZoomPosY = static_cast<int32_t>(point.lY * scale);
            camera->BackupAFSettingsAll();
        } else {
            m_nZoomPosX = keptX;
            m_nZoomPosY = keptY;
        }
    }
    bool result = true;
    // Must follow the new hand position, because RestoreCameraZoom writes the focus area from it.
    // While m_bFocusAreaSetting is set the zoom isn't restored here and the result stays true.
    if (!m_bFocusAreaSetting) result = RestoreCameraZoom(m_savedCameraZoom);
    int32_t rangeX = -1, rangeY = -1;
    GetMovableRange(&rangeX, &rangeY);
    // Without a range from the model the position stays as it is.
    if (rangeX >= 0 && rangeY >= 0) {
        bool changed = false;
        ClampHand(rangeX, rangeY, &changed);
    }
    // The navigation frame moves only for a point the camera accepted, and after clamping, so it
    // shows the final position.
    if (written) PlaceNavFrameAtHandPosition(false);
    if (wasWritten) *wasWritten = written;
    camera->SetFocusSettingChanging(false);
    if (enable) NotifyShootingEnd();
    return result;
}
