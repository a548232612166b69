/*
 * Starts and stops live view straight through the camera object and gives simple default answers
 * for zoom, focus grid and picture size. The polling hold around each camera call ends with its
 * block, so notifications go out after it is released. Without a camera, start and stop return -1,
 * while the getters fall back to fixed values.
 */
#include "KVTLiveviewStandIn.h"

#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTSessionIF.h"

bool KVTLiveviewStandIn::IsLiveViewActive() {
    KVTSessionIF session(CKVCamera::GetInstance());
    // Asks the session each time instead of relying on the stored flag; without a session the
    // answer is false.
    m_bActive = session && session->IsAppStartLiveView() != 0;
    return m_bActive;
}

int64_t KVTLiveviewStandIn::StartLiveView(int64_t timeoutMs) {
    CKVCamera* camera = CKVCamera::GetInstance();
    if (!camera) return -1;
    int64_t status;
    {
        PollingHeld held(camera, true);
        status = camera->StartLiveView(timeoutMs, 0);
    }
    m_bActive = status == 0;
    if (status == 0) NotifyEvent(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED, 0);
    return status;
}

int64_t KVTLiveviewStandIn::StopLiveView(bool notify, bool, bool lockPolling, int64_t timeoutMs) {
    CKVCamera* camera = CKVCamera::GetInstance();
    if (!camera) return -1;
    int64_t status;
    {
        PollingHeld held(camera, lockPolling);
        status = camera->StopLiveView(timeoutMs);
    }
    // A failed stop leaves the active flag and the zoom as they were and sends no event.
    if (status != 0) return status;
    m_bActive = false;
    m_nZoom = 100;
    if (notify) NotifyEvent(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED, 0);
    return 0;
}

void KVTLiveviewStandIn::SuspendLiveView(KVTLiveViewSuspend& state) { SuspendByStopping(state); }
void KVTLiveviewStandIn::ResumeLiveView(KVTLiveViewSuspend& state) { ResumeByStarting(state); }

// Stores the percentage without a range check and ignores the three flags; the linked controller
// is then told to resize.
void KVTLiveviewStandIn::SetZoom(int32_t percent, bool, bool, bool) {
    m_nZoom = percent;
    if (Ref sz = GetLink(kSwitchAndZoom)) sz.get()->NotifyEvent(KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE, 0);
}

int32_t KVTLiveviewStandIn::GetZoomCount() { return kKVTDefaultZoomCount; }
int32_t KVTLiveviewStandIn::GetZoomValue(int32_t index) { return KVTDefaultZoomValue(index); }
int32_t KVTLiveviewStandIn::GetZoomIndex() { return KVTDefaultZoomIndex(m_nZoom); }

int32_t KVTLiveviewStandIn::GetFocusPointColumns() {
    CKVCamera* camera = CKVCamera::GetInstance();
    // With no camera the grid is taken as 25 columns, and as 13 rows below.
    return camera && camera->IsPell1() ? 7 : 25;
}

int32_t KVTLiveviewStandIn::GetFocusPointRows() {
    CKVCamera* camera = CKVCamera::GetInstance();
    if (camera && camera->IsPell1()) return 7;
    return camera && camera->IsSupportFocusPoint25X17() ? 17 : 13;
}

bool KVTLiveviewStandIn::GetLiveViewImageSize(double* width, double* height, double viewWidth, double viewHeight) {
    // The size passed in comes back unchanged, and false is returned only for a null output
    // pointer.
    if (!width || !height) return false;
    *width = viewWidth;
    *height = viewHeight;
    return true;
}

bool KVTLiveviewStandIn::GetValidateAFArea(double* width, double* height, double pictureWidth, double pictureHeight) {
    if (!width || !height) return false;
    *width = pictureWidth;
    *height = pictureHeight;
    return true;
}
