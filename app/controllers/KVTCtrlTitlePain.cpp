/*
 * Switches the camera between PC and camera priority and supplies the data for a title display,
 * such as product name and buffer figures. ChangePriority does the main work: it prepares focus
 * mode, zoom and live view, asks for the new mode, then records the mode and sends an update
 * event. Connect and disconnect events reset or reread the same m_lPriorityMode. When a switch
 * fails with -1, the session's live view mode is set again from flags saved at the start.
 */
#include "kvcontrollers/KVTCtrlTitlePain.h"

#include <cstring>

#include "kvcamera/KVCameraPoll.h"
#include "kvcamera/KVEventCodes.h"
#include "kvcontrollers/KVTCameraShooting.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTSessionIF.h"
#include "qsdk/QSDK.h"

namespace {

constexpr long kForceModeTimeoutMs = 5000;
constexpr int64_t kZoomTimeoutMs = 10000;

// Stops at the first null or at the field's size, so a field filled to its last byte without a
// terminator is not read past its end.
std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

void setNavigatorLiveMode(KVTCtrlLiveview* lv, bool on) {
    if (KVTCtrlLiveview::Ref ref = lv->GetLink(KVTCtrlLiveview::kNavigator))
        lv->Linked<KVTCtrlLiveviewNav>(ref)->SetLiveMode(on);
}

}  // namespace

KVTCtrlTitlePain::KVTCtrlTitlePain() : KVTController(KVT_KIND_TITLE_PAIN) { m_bShowCtrl = true; }

void KVTCtrlTitlePain::Raise(int64_t code) {
    if (m_pCamera) m_pCamera->NotifyEvent(code);
}

void KVTCtrlTitlePain::NotifyEvent(uint64_t code, uint64_t) {
    try {
        if (code == KVT_EVENTTYPE_CAMERA_DISCONNECTED) {
            if (m_pCamera) {
                m_pCamera->ClearCameraCondition();
                m_pCamera->WithDescCache([](DeviceMap<DeviceCapInfo*>& cache) { cache.Clear(); });
            }
            // Back to 1, the same mode that GetPriorityMode reports without a camera.
            m_lPriorityMode = 1;
            if (m_pCamera) m_pCamera->ReSetAppCameraPriorityMode();
            KVTSessionIF session(m_pCamera);
            if (session) session->SetAppLiveViewMode(false, false);
        } else if (code == KVT_EVENTTYPE_CAMERA_CONNECTED) {
            if (m_pCamera) m_lPriorityMode = static_cast<long>(m_pCamera->GetAppCameraPriorityMode(1));
        }
    } catch (...) {
        KVTLogCaught("KVTCtrlTitlePain::NotifyEvent");
    }
    // Runs after the state is reset and also after a caught exception, so listeners get each
    // event.
    CallBack(code);
}

void KVTCtrlTitlePain::EnableControl() {
    KVTController::EnableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlTitlePain::DisableControl() { CallBack(KVT_EVENTTYPE_CONTROL_DISABLE); }

void KVTCtrlTitlePain::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    if (!IsShowCtrl()) return;
    pollList.AddKeys({"ForceMode", "FocusMode", "FunctionLock", "FunctionCategoryLock1", "FunctionCategoryLock2"}, false);
}

// Mode 2 takes the first branch and other modes the second; both end in the shared refresh.
// Returns 0 on success, -1 if there is no usable camera or the switch failed with -1, and
// otherwise the error of the step that failed.
long KVTCtrlTitlePain::ChangePriority(long mode, bool disableAll, bool apply) {
    // Paired with SHOOT_END at the bottom. An early return added in between would leave the start
    // without its end.
    if (disableAll) Raise(KVT_EVENTTYPE_SHOOT_START);
    bool running = false, restart = false;
    {
        // The session object lives only for this block. Both flags are copied now because stopping
        // live view below may change them, and the failure path needs the earlier state.
        KVTSessionIF session(m_pCamera);
        if (session) {
            running = session->IsAppStartLiveView() != 0;
            restart = session->IsAppReStartLiveView() != 0;
        }
    }
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    long result = -1;
    bool unusable = !m_pCamera || !IsCameraConnected();
    bool done = false;  // straight to the refresh
    if (!unusable && mode == 2) {
        DevicePropMap force;
        force["ForceMode"].AssignLong(1);
        m_pCamera->SetDeviceProp(force, false, kForceModeTimeoutMs);
        if (m_pCamera->IsSupportReleaseEx()) {
            if (m_pCamera->IsSupportDriveMode()) m_pCamera->UpdateDriveMode(true);
            if (m_pCamera->IsSupportMode()) m_pCamera->UpdateModeList();
        }
        result = static_cast<long>(m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 0, 0));
        // What counts is the mode read back, not the return value above: if the camera is in PC
        // priority and the focus change works, the result becomes 0 even after an error code. If
        // the focus change fails, the camera goes back to camera priority and the result is -1.
        if (m_pCamera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC) {
            if (m_pCamera->ChangeFocusModeToAFS() != 0) {
                result = -1;
                m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, 0);
            } else {
                result = 0;
            }
        }
    } else if (!unusable) {
        result = 0;
        if (lv->IsLiveViewActive()) {
            // The navigator leaves live mode before the stop and is put back if the stop fails.
            // That failure also skips restoring the focus mode and the switch itself.
            setNavigatorLiveMode(lv, false);
            const long stopped = static_cast<long>(lv->StopLiveView(true, true, true, 0));
            if (stopped != 0) {
                setNavigatorLiveMode(lv, true);
                result = stopped;
            }
        }
        if (!m_pCamera->IsPell1()) {
            int64_t zoom = 1;
            // Zoom is written only if it could be read and is not already 1, which spares the
            // camera a needless call with a timeout of 10 seconds.
            if (m_pCamera->GetThroughImageZoom(&zoom) == 0 && zoom != 1) m_pCamera->SetThroughImageZoom(1, kZoomTimeoutMs);
        }
        if (result == 0) result = static_cast<long>(m_pCamera->RestoreFocusMode());
        if (result == 0) {
            if (m_pCamera->IsSupportPriorityMode()) m_pCamera->SetForceMode();
            // Without apply the mode is only recorded here and the camera is not asked to switch.
            // done then skips the result handling, so no PC_CHANGED event is raised.
            if (!apply) {
                m_lPriorityMode = mode;
                done = true;
            } else {
                result = static_cast<long>(m_pCamera->SetAppCameraPriorityMode(mode, 0, 0));
            }
        }
    }
    if (!unusable && !done) {
        if (result == 0) {
            m_lPriorityMode = mode;
            if (mode == QSDK_PRIORITY_PC) Raise(KVT_EVENTTYPE_PRIORITY_PC_CHANGED);
        } else {
            // After a failure the mode is read back from the camera, so the record shows where it
            // really ended up. Only -1 leads on to the live view handling below; other codes are
            // returned as they are.
            m_lPriorityMode = static_cast<long>(m_pCamera->GetAppCameraPriorityMode(0));
            unusable = result == -1;
        }
    }
    if (unusable) {
        const bool m = (m_pCamera && m_pCamera->IsSupportPriorityMode()) || running;
        KVTSessionIF session(m_pCamera);
        if (session) session->SetAppLiveViewMode(m, restart);
        result = -1;
        // If live view was due to restart, the live view controller and its linked switch-and-zoom
        // control are told directly that it has started.
        if (restart && m) {
            lv->NotifyEvent(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED, 0);
            if (KVTCtrlLiveview::Ref sz = lv->GetLink(KVTCtrlLiveview::kSwitchAndZoom))
                sz.get()->NotifyEvent(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED, 0);
        }
    }
    // Sent on success and failure alike, after m_lPriorityMode is settled, so that handlers see
    // the final mode.
    Raise(KVT_EVENTTYPE_UPDATE);
    if (IsCameraConnected() && (m_lPriorityMode == 2 || m_pCamera->IsSupportPriorityMode()))
        KVTCtrlCamera::EnableInstance();
    else
        KVTCtrlCamera::HideInstance();
    if (disableAll) Raise(KVT_EVENTTYPE_SHOOT_END);
    return result;
}

long KVTCtrlTitlePain::GetPriorityMode() {
    return m_pCamera ? static_cast<long>(m_pCamera->GetAppCameraPriorityMode(1)) : 1;
}

std::string KVTCtrlTitlePain::GetProductName() {
    if (!m_pCamera || !IsCameraConnected()) return "";
    QSDK_DeviceInformation info{};
    m_pCamera->GetDeviceInfo(&info);
    std::string name = field(info.vendor, sizeof info.vendor) + " " + field(info.product, sizeof info.product);
    KVTSessionIF session(m_pCamera);
    // Only professional sessions get a suffix: "USB" adds "(USB)", "IP" and "ETHER" add
    // "(NETWORK)", and another standard version leaves the name bare.
    if (session && session->IsProfessional()) {
        const std::string kind = field(info.standardVersion, sizeof info.standardVersion);
        if (kind == "USB") name += "(USB)";
        else if (kind == "IP" || kind == "ETHER") name += "(NETWORK)";
    }
    return name;
}

// Either pointer may be null if the caller wants just one figure. Without a camera both are 0.
void KVTCtrlTitlePain::GetBufferCapacity(long* shot, long* free) {
    int64_t images = 0, blank = 0;
    if (m_pCamera) kvtcamera::GetBufferCapacity(*m_pCamera, &images, &blank);
    if (shot) *shot = static_cast<long>(images);
    if (free) *free = static_cast<long>(blank);
}

long KVTCtrlTitlePain::GetBufferCapacityTotal() {
    long total = 0;
    // Returns the first figure alone, not the sum of the two.
    GetBufferCapacity(&total, nullptr);
    return total;
}

void KVTCtrlTitlePain::GetDeviceInfo(QSDK_DeviceInformation* record) {
    if (!record) return;
    *record = {};
    // The record has been cleared by now, so without a camera the caller gets zeros and not old
    // contents.
    if (m_pCamera) m_pCamera->GetDeviceInfo(record);
}
