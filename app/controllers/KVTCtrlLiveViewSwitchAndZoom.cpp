/*
 * Drives live view on and off, its zoom, rotation and pointer tools for a pane, and holds almost
 * no state of its own. Calls go to whatever KVTCtrlLiveview::GetInstance returns at that moment,
 * so the instance is looked up afresh and not kept. What is kept is stsLiveView, which follows the
 * starts and stops made through this controller and is published as a property. Starting, stopping
 * and SetZoom are framed by shoot start and end events sent to the camera, which must stay paired
 * on each path.
 */
#include "kvcontrollers/KVTCtrlLiveViewSwitchAndZoom.h"

#include "kvcamera/KVEventCodes.h"
#include "kvcontrollers/KVTCameraShooting.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"

KVTCtrlLiveViewSwitchAndZoom::KVTCtrlLiveViewSwitchAndZoom()
    : KVTCtrlLiveviewSwitchAndZoom(KVT_KIND_LIVEVIEW_SWITCH_AND_ZOOM) {
    KVTCtrlLiveview::GetInstance()->SetSwitchAndZoomController(this);
}

// The live-view controller's reference keeps it alive while linked, so nothing is left to unlink.
KVTCtrlLiveViewSwitchAndZoom::~KVTCtrlLiveViewSwitchAndZoom() = default;

void KVTCtrlLiveViewSwitchAndZoom::NotifyEvent(uint64_t code, uint64_t) { CallBack(code); }

void KVTCtrlLiveViewSwitchAndZoom::EnableControl() {
    SetDisabled(false);
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlLiveViewSwitchAndZoom::DisableControl() {
    SetDisabled(true);
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

void KVTCtrlLiveViewSwitchAndZoom::RegisterProperties() {
    KVTBase::RegisterProperties();
    // The property is declared as a bool of one element but is given the address of an atomic, so
    // the atomic must be exactly one byte.
    static_assert(sizeof(std::atomic<bool>) == 1);
    AddProperty(KVT_PROP_BOOL, "stsLiveView", &stsLiveView, 1, 0);
}

// Without a camera the event is dropped, so callers need no test of their own.
void KVTCtrlLiveViewSwitchAndZoom::Raise(int64_t code) {
    if (m_pCamera) m_pCamera->NotifyEvent(code);
}

void KVTCtrlLiveViewSwitchAndZoom::RequestPCPriority() { Raise(KVT_EVENTTYPE_PRIORITY_PC_REQUEST); }
void KVTCtrlLiveViewSwitchAndZoom::RequestCameraPriority() { Raise(KVT_EVENTTYPE_PRIORITY_CAMERA_REQUEST); }

long KVTCtrlLiveViewSwitchAndZoom::StartLiveView() {
    Raise(KVT_EVENTTYPE_SHOOT_START);
    const long status = static_cast<long>(KVTCtrlLiveview::GetInstance()->StartLiveView(0));
    // Set on success only; a failed start leaves the flag as it was and returns the status.
    if (status == 0) stsLiveView = true;
    Raise(KVT_EVENTTYPE_SHOOT_END);
    return status;
}

// A failed stop counts as a failure only while the camera is connected: the flag then stays set
// and the status is returned. If the camera has gone there is nothing left to stop, so the cleanup
// below runs and the result is 0.
long KVTCtrlLiveViewSwitchAndZoom::StopLiveView() {
    Raise(KVT_EVENTTYPE_SHOOT_START);
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    const long status = static_cast<long>(lv->StopLiveView(true, true, true, 0));
    if (status != 0 && IsCameraConnected()) {
        Raise(KVT_EVENTTYPE_SHOOT_END);
        return status;
    }
    stsLiveView = false;
    if (status != 0) KVTCtrlCamera::HideInstance();
    // The reference keeps the linked controller alive for the whole block. An end-point selection
    // for focus bracketing cannot go on without live view, so both selections are cleared before
    // the live view is told that selecting has ended.
    if (KVTCtrlLiveview::Ref ref = lv->GetLink(KVTCtrlLiveview::kSequentialShooting)) {
        auto* seq = lv->Linked<KVTCtrlSequentialShooting>(ref);
        if (seq->IsFocusBKTEndPointSelecting()) {
            seq->SetFocusBKTEndPoint1Selecting(false);
            seq->SetFocusBKTEndPoint2Selecting(false);
            lv->NotifyEvent(KVT_EVENTTYPE_FOCUSBKT_SELECT_END, 0);
        }
    }
    Raise(KVT_EVENTTYPE_SHOOT_END);
    return 0;
}

// True only for a common model whose navigator is linked and in live mode; a missing navigator
// gives false.
bool KVTCtrlLiveViewSwitchAndZoom::IsCommonModelLiveView() {
    if (!m_pCamera || !m_pCamera->IsCommonModel()) return false;
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    KVTCtrlLiveview::Ref ref = lv->GetLink(KVTCtrlLiveview::kNavigator);
    return ref && lv->Linked<KVTCtrlLiveviewNav>(ref)->IsLiveMode();
}

void KVTCtrlLiveViewSwitchAndZoom::SetZoom(int32_t percent) {
    Raise(KVT_EVENTTYPE_SHOOT_START);
    KVTCtrlLiveview::GetInstance()->SetZoom(percent, false, false, true);
    Raise(KVT_EVENTTYPE_SHOOT_END);
}

// Unlike SetZoom, this asks first whether the camera allows zooming, raises no shoot events and
// passes different flags to the live view.
void KVTCtrlLiveViewSwitchAndZoom::ChangeZoom(int32_t percent) {
    if (!m_pCamera || !kvtcamera::IsEnableLiveViewZoom(*m_pCamera)) return;
    KVTCtrlLiveview::GetInstance()->SetZoom(percent, true, true, true);
}

int32_t KVTCtrlLiveViewSwitchAndZoom::GetZoom() { return KVTCtrlLiveview::GetInstance()->m_nZoom; }
int32_t KVTCtrlLiveViewSwitchAndZoom::GetZoomStepCount() { return KVTCtrlLiveview::GetInstance()->GetZoomCount(); }
int32_t KVTCtrlLiveViewSwitchAndZoom::GetZoomValueByIndex(int32_t index) {
    return KVTCtrlLiveview::GetInstance()->GetZoomValue(index);
}
int32_t KVTCtrlLiveViewSwitchAndZoom::GetZoomSliderIndex() { return KVTCtrlLiveview::GetInstance()->GetZoomIndex(); }
void KVTCtrlLiveViewSwitchAndZoom::Rotate() { KVTCtrlLiveview::GetInstance()->Rotate(stsLiveView); }
int32_t KVTCtrlLiveViewSwitchAndZoom::GetReceivedImageOrientation() {
    return KVTCtrlLiveview::GetInstance()->GetReceivedImageOrientation();
}
// Applies the rotation already in force once more; only the flag, the reverse of live, differs
// from call to call.
void KVTCtrlLiveViewSwitchAndZoom::ResetRotation(bool live) {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    lv->SetRotation(lv->m_nRotation, !live);
}

// The tool is switched before the callback, so a listener that looks at the live view finds it in
// the new state. The other two tools keep the same order.
void KVTCtrlLiveViewSwitchAndZoom::SetZoomInTool(bool on) {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    on ? lv->StartZoomInTool() : lv->EndZoomInTool();
    NotifyEvent(on ? KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_ON : KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_OFF, 0);
}

void KVTCtrlLiveViewSwitchAndZoom::SetZoomOutTool(bool on) {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    on ? lv->StartZoomOutTool() : lv->EndZoomOutTool();
    NotifyEvent(on ? KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_ON : KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_OFF, 0);
}

void KVTCtrlLiveViewSwitchAndZoom::SetHandTool(bool on) {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    on ? lv->StartHandTool() : lv->EndHandTool();
    NotifyEvent(on ? KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_ON : KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_OFF, 0);
}
