// The live view's modes beside the clicks: the three mouse tools, the hand-tool moves by
// keyboard and by dragging, the custom white-balance area mode, the suspension of live view
// around camera-wide operations, and the shutdown when the camera operation window goes.
#include <cmath>

#include "kvcontrollers/KVTCtrlLiveViewSwitchAndZoom.h"
#include "kvcontrollers/KVTSessionIF.h"
#include "kvliveview/KVTLiveviewController.h"
#include "qsdk/QSDK.h"

namespace {

constexpr int64_t kZoomMs = 10000;
constexpr long kResumeAreaMs = 5000;
constexpr int64_t kResumeStartMs = 10000;

}  // namespace

// ---------------------------------------------------------------- the mouse tools

void KVTLiveviewController::StartZoomInTool() {
    // Starting a tool clears the other two flags before the event goes out, so at most one tool is
    // on when a listener looks. The displaced tool gets no OFF event of its own; a listener learns
    // of the change from the new tool's ON event.
    m_bZoomInTool = true;
    m_bZoomOutTool = false;
    m_bHandTool = false;
    Post(KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_ON);
}

void KVTLiveviewController::EndZoomInTool() {
    // Ending touches just this tool's flag. If another tool has already taken over, that one stays
    // on, though the OFF event is still posted.
    m_bZoomInTool = false;
    Post(KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_OFF);
}

void KVTLiveviewController::StartZoomOutTool() {
    m_bZoomOutTool = true;
    m_bZoomInTool = false;
    m_bHandTool = false;
    Post(KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_ON);
}

void KVTLiveviewController::EndZoomOutTool() {
    m_bZoomOutTool = false;
    Post(KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_OFF);
}

void KVTLiveviewController::StartHandTool() {
    m_bHandTool = true;
    m_bZoomInTool = false;
    m_bZoomOutTool = false;
    Post(KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_ON);
}

void KVTLiveviewController::EndHandTool() {
    m_bHandTool = false;
    Post(KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_OFF);
}

// ---------------------------------------------------------------- hand-tool moves

void KVTLiveviewController::MoveHandToolByDirection(int32_t direction) {
    CKVCamera* camera = Camera();
    // At fit the whole image is visible, so there is nothing to move.
    if (m_nZoom == kFitZoom || !camera || !camera->IsEnableLiveViewScroll()) return;
    // The move is worked out on copies, so a refused move leaves the stored position as it was.
    int32_t x = m_nZoomPosX, y = m_nZoomPosY;
    if (IsLiveViewShown()) {
        // One focus point of the camera's grid.
        switch (direction) {
        // Positive y is downward here as in StepHand: 0 is down, 1 up, 2 left and 3 right. Another
        // code leaves both copies unchanged.
        case 0: ++y; break;
        case 1: --y; break;
        case 2: --x; break;
        case 3: ++x; break;
        default: break;
        }
    } else {
        // 5 % of the navigator's grid, the sum truncated toward zero.
        const double rowStep = 0.05 * GetFocusPointRowsSet(), columnStep = 0.05 * GetFocusPointColumnsSet();
        switch (direction) {
        // With 25 rows a step is 1.25: going down from 2 gives 3.25, stored as 3, and from -2
        // gives -0.75, stored as 0.
        case 0: y = static_cast<int32_t>(std::trunc(y + rowStep)); break;
        case 1: y = static_cast<int32_t>(std::trunc(y - rowStep)); break;
        case 2: x = static_cast<int32_t>(std::trunc(x - columnStep)); break;
        case 3: x = static_cast<int32_t>(std::trunc(x + columnStep)); break;
        default: break;
        }
    }
    // The ranges must start at zero because GetMovableRange leaves them untouched when the image
    // size or the table row is missing; then only the centre passes the check. A range of 41
    // halves to 20, so -20 to 20 is accepted and 21 refused.
    int32_t rangeX = 0, rangeY = 0;
    GetMovableRange(&rangeX, &rangeY);
    // A move beyond the range is refused.
    if (x < -(rangeX / 2) || x > rangeX / 2 || y < -(rangeY / 2) || y > rangeY / 2) return;
    // This clamps the stored position, not the requested one. SetHandToolPosition then keeps it as
    // the previous position, to which a failed write to the camera returns.
    bool changed = false;
    ClampHand(rangeX, rangeY, &changed);
    SetHandToolPosition(x, y, false, true);
}

void KVTLiveviewController::SetHandDragPosition(int32_t x, int32_t y) {
    // The drag has its own pair of fields. The zoom position and the camera's focus area do not
    // change here; the navigator is told and can react to the drag.
    m_nHandToolPosX = x;
    m_nHandToolPosY = y;
    PostTo(kNavigator, KVT_EVENTTYPE_LIVEVIEWNAV_HANDTOOL_DRAG);
}

// ---------------------------------------------------------------- custom white-balance area

void KVTLiveviewController::StartCustomWBAreaSetting() {
    CKVCamera* camera = Camera();
    if (!camera) return;
    KVTSessionIF session(camera);
    // Shooting is blocked for as long as the area is being set; EndCustomWBAreaSetting allows it
    // again, and so does StopProcessing.
    if (session) session->SetCanShoot(false);
    int64_t r = 0;
    if (session && session->IsAppStartLiveView()) {
        r = RestartAtFitIfAreaMoved(true);
    } else {
        SetZoom(kFitZoom, false, true, true);
        // The priority is read before StartLiveView, so the answer describes the state before the
        // start.
        const bool cameraPriority = camera->GetAppCameraPriorityMode(false) == QSDK_PRIORITY_CAMERA;
        r = StartLiveView(0);
        if (cameraPriority && r == 0 && camera->IsSupportPriorityMode()) {
            // Live view runs for the mode alone; its end stops it and gives the camera back.
            m_bLiveViewStartedForCustomWB = true;
            // The flags are set before the event, so a listener that asks already finds the mode
            // on.
            m_bCustomWBAreaSetting = true;
            Post(KVT_EVENTTYPE_CWBAREA_SETTING_START);
            m_bCustomWBAreaStarting = false;
            return;
        }
    }
    if (r == 0) {
        m_bCustomWBAreaSetting = true;
        Post(KVT_EVENTTYPE_CWBAREA_SETTING_START);
        m_bCustomWBAreaStarting = false;
        return;
    }
    // Live view could not be brought up at fit. The mode flag is cleared before StopLiveView, so
    // the stop does not find the mode still on.
    m_bCustomWBAreaSetting = false;
    Post(KVT_EVENTTYPE_CWBAREA_SETTING_END);
    m_bCustomWBAreaStarting = false;
    StopLiveView(true, false, true, 0);
}

void KVTLiveviewController::EndCustomWBAreaSetting(bool stopLiveView) {
    CKVCamera* camera = Camera();
    // Ended here, not cancelled: the stop below must not end it once more as a cancel.
    m_bCustomWBAreaSetting = false;
    // The exchange clears the mark even when live view is to stay on or the camera is gone, so a
    // second call cannot stop a live view that was started later for another purpose.
    if (m_bLiveViewStartedForCustomWB.exchange(false) && stopLiveView && camera) {
        StopLiveView(true, false, true, 0);
        // Priority goes back to the camera after the stop, since live view was running under the
        // application's control until then.
        camera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, false);
    }
    Post(KVT_EVENTTYPE_CWBAREA_SETTING_END);
    KVTSessionIF session(camera);
    if (session) session->SetCanShoot(true);
}

// ---------------------------------------------------------------- suspension

void KVTLiveviewController::SuspendLiveView(KVTLiveViewSuspend& state) {
    CKVCamera* camera = Camera();
    if (!camera) {
        // The caller can tell from -1 that nothing was stopped; the other fields keep what they
        // held.
        state.stopResult = -1;
        return;
    }
    // The area is read before the stop and the zoom change, so the state holds the place that was
    // magnified. If the read fails, the focus fields stay as the caller passed them.
    if (_FOCUS_AREA area{}; DirectFocusArea(&area)) {
        state.focusX = area.lX;
        state.focusY = area.lY;
        state.focusSize = area.lSize;
    }
    state.stopResult = camera->StopLiveView(0);
    int64_t zoom = 1;
    camera->GetThroughImageZoom(&zoom);
    state.cameraZoom = zoom;
    // At through zoom 1 there is nothing to undo. Otherwise the camera goes to 1 for the length of
    // the operation and gets its normal AF settings back; ResumeLiveView uses cameraZoom to
    // reverse both.
    if (zoom != 1) {
        state.zoomResult = camera->ChangeLiveViewZoom(1, false, false, kZoomMs);
        camera->RestoreAFSettings(false);
    }
}

void KVTLiveviewController::ResumeLiveView(KVTLiveViewSuspend& state) {
    CKVCamera* camera = Camera();
    if (!camera) return;
    // The order mirrors the suspension: first the AF settings for the zoom, then the focus area,
    // then the zoom, which magnifies around that area, and last the start. A failed copy of the
    // settings returns with live view still off.
    if (state.cameraZoom != 1 && SetFocusSettingForZoom()) {
        if (camera->CopyAFSettingsToAllFocusModes() != 0) return;
        WriteFocusArea({state.focusX, state.focusY, state.focusSize}, true, kResumeAreaMs);
        state.zoomResult = camera->ChangeLiveViewZoom(state.cameraZoom, false, false, kZoomMs);
    }
    // The camera could not zoom again: live view stays off.
    if (state.zoomResult != 0) return;
    // The result of the start replaces that of the stop, so after a resume the caller reads the
    // outcome in stopResult.
    state.stopResult = camera->StartLiveView(kResumeStartMs, 0);
    if (state.stopResult != 0) {
        StopLiveView(true, false, true, 0);
        BackToFit();
    }
}

// ---------------------------------------------------------------- shutdown

void KVTLiveviewController::StopProcessing(bool release) {
    // The link is cut before the camera is checked, so a release drops it even with no camera
    // present.
    if (release) SetLink(kSwitchAndZoom, nullptr);
    CKVCamera* camera = Camera();
    if (!camera) return;
    const int64_t stopped = camera->StopLiveView(0);
    const bool cameraSide = camera->IsLiveViewImageZoomOverLimit(m_nZoom);
    if (cameraSide) camera->ChangeLiveViewZoom(1, false, false, kZoomMs);
    // AF and manual-focus assist settings are put back only after a successful stop, and the AF
    // settings only when the window is released from a zoom the camera was doing.
    if (stopped == 0) {
        if (release && cameraSide) RestoreAFSettingsAfterZoom();
        camera->RestoreMFAssistMode();
    }
    camera->SetAppLiveViewMode(false, false);
    KVTSessionIF session(camera);
    // This also lifts a block left by a white-balance area setting that was still open, whether or
    // not the stop succeeded.
    if (session) session->SetCanShoot(true);
}
