#include "KVTLiveviewStandIn.h"

#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTSessionIF.h"

namespace {

// The polling lock held around one live-view call, when asked.
struct PollingHeld {
    PollingHeld(CKVCamera* camera, bool lock) : camera_(lock ? camera : nullptr) {
        if (camera_) camera_->EnterCriticalSectionForPolling();
    }
    ~PollingHeld() {
        if (camera_) camera_->LeaveCriticalSectionForPolling();
    }
    CKVCamera* camera_;
};

}  // namespace

int32_t KVTDefaultZoomValue(int32_t index) {
    static const int32_t steps[] = {100, 160, 250, 400, 600, 1000};
    return index >= 2 && index <= kKVTDefaultZoomCount ? steps[index - 1] : 100;
}

bool KVTLiveviewStandIn::IsLiveViewActive() {
    KVTSessionIF session(CKVCamera::GetInstance());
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
    if (status != 0) return status;
    m_bActive = false;
    m_nZoom = 100;
    if (notify) NotifyEvent(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED, 0);
    return 0;
}

void KVTLiveviewStandIn::SuspendLiveView(int64_t* state) {
    if (!state) return;
    state[0] = IsLiveViewActive() ? 1 : 0;
    state[1] = 0;
    state[2] = 0;
    if (state[0]) StopLiveView(false, false, true, 0);
}

void KVTLiveviewStandIn::ResumeLiveView(int64_t* state) {
    if (!state || !state[0]) return;
    state[0] = 0;
    if (StartLiveView(0) != 0) {
        StopLiveView(false, false, true, 0);
        m_nZoom = 100;
    }
}

void KVTLiveviewStandIn::SetZoom(int32_t percent, bool, bool, bool) {
    m_nZoom = percent;
    if (Ref sz = GetLink(kSwitchAndZoom)) sz.get()->NotifyEvent(KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE, 0);
}

int32_t KVTLiveviewStandIn::GetZoomCount() { return kKVTDefaultZoomCount; }
int32_t KVTLiveviewStandIn::GetZoomValue(int32_t index) { return KVTDefaultZoomValue(index); }
int32_t KVTLiveviewStandIn::GetZoomIndex() {
    for (int32_t i = 1; i <= kKVTDefaultZoomCount; ++i)
        if (KVTDefaultZoomValue(i) == m_nZoom) return i;
    return 1;
}

int32_t KVTLiveviewStandIn::GetFocusPointColumns() {
    CKVCamera* camera = CKVCamera::GetInstance();
    return camera && camera->IsPell1() ? 7 : 25;
}

int32_t KVTLiveviewStandIn::GetFocusPointRows() {
    CKVCamera* camera = CKVCamera::GetInstance();
    if (camera && camera->IsPell1()) return 7;
    return camera && camera->IsSupportFocusPoint25X17() ? 17 : 13;
}

bool KVTLiveviewStandIn::GetLiveViewImageSize(double* width, double* height, double viewWidth, double viewHeight) {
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
