// Camera events: the listener list and its fan-out, the session bundle's callback, the
// preparation of an opened session and what a closed one leaves behind.
#include <algorithm>
#include <cstring>

#include "KVCameraBinding.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVTLogCaught.h"

using kvcamera::WithLock;

namespace {

constexpr int kReleaseExBit = 31;  // the capability bit of the extended release
constexpr long kReleaseStatusHalfPress = 0x200;
constexpr long kReleaseStatusCancellable = 0x8000;

}  // namespace

void CKVCamera::AddEventCallback(uint64_t key, KVEventCallback callback, void* context) {
    if (!callback) return;
    WithLock(m_csEventCallback, [&] {
        for (EventCallbackInfo& e : m_EventCallbacks) {
            if (e.key == key) {
                e.callback = callback;
                e.context = context;
                return;
            }
        }
        m_EventCallbacks.push_back({key, callback, context});
    });
}

void CKVCamera::RemoveEventCallback(uint64_t key) {
    WithLock(m_csEventCallback, [&] {
        auto it = std::find_if(m_EventCallbacks.begin(), m_EventCallbacks.end(),
                               [&](const EventCallbackInfo& e) { return e.key == key; });
        if (it != m_EventCallbacks.end()) m_EventCallbacks.erase(it);
    });
    // A listener that goes away next is never called after this returns: a call of it in
    // progress on another thread ends first (one on this thread is the caller's own).
    m_EventCalls.WaitOut(static_cast<uintptr_t>(key));
}

int64_t CKVCamera::CallNextEventCallback(uint64_t hCamera, int64_t event, std::vector<EventCallbackInfo>& called,
                                         bool* more) {
    EventCallbackInfo next{};
    kvcamera::CallGate::Pass call;
    const bool found = WithLock(m_csEventCallback, [&] {
        for (const EventCallbackInfo& e : m_EventCallbacks) {
            const bool done = std::any_of(called.begin(), called.end(), [&](const EventCallbackInfo& c) {
                return c.key == e.key && c.callback == e.callback;
            });
            if (!done) {
                next = e;
                // Marked while the listener is surely still registered.
                call = m_EventCalls.Enter(static_cast<uintptr_t>(e.key));
                return true;
            }
        }
        return false;
    });
    if (more) *more = found;
    if (!found) return 0;
    called.push_back(next);
    return next.callback(hCamera, event, next.context);
}

int64_t CKVCamera::FanOut(uint64_t hCamera, int64_t event) {
    std::vector<EventCallbackInfo> called;
    int64_t result = 0;
    bool more = true;
    while (true) {
        const int64_t r = CallNextEventCallback(hCamera, event, called, &more);
        if (!more) break;
        result = r;
    }
    return result;
}

long CKVCamera::EventCallback(void* hCamera, long event, uintptr_t context) {
    auto* self = reinterpret_cast<CKVCamera*>(context);
    if (!self) return 0;
    try {
        // An event of the session thread waits until the constructor has its interfaces.
        WithLock(self->m_csSessionStart, [] {});
        const uint64_t handle = reinterpret_cast<uintptr_t>(hCamera);
        if (event == KVT_EVENTTYPE_CAMERA_CONNECTED) self->PrepareSession();
        const int64_t result = self->FanOut(handle, event);
        if (event == KVT_EVENTTYPE_CAMERA_DISCONNECTED) {
            self->m_lRememberedFocusMode.store(1);
            self->DeleteCameraDependent();
            self->ClearDriveModeCache();
            self->ClearModeCache();
        }
        return static_cast<long>(result);
    } catch (...) {
        KVTLogCaught("CKVCamera::EventCallback");
        return 0;
    }
}

int64_t CKVCamera::NotifyEvent(int64_t event) {
    if (m_pKorvLR && event == KVT_EVENTTYPE_SHOOT_START) m_pKorvLR->SetCanShoot(false);
    if (m_pKorvLR && event == KVT_EVENTTYPE_SHOOT_END) m_pKorvLR->SetCanShoot(true);
    void* handle = m_pKorvLR ? m_pKorvLR->GetCameraHandle() : nullptr;
    return EventCallback(handle, static_cast<long>(event), reinterpret_cast<uintptr_t>(this));
}

void CKVCamera::PrepareSession() {
    // A grid window of the last session is gone with it.
    m_bFrameGuideGridWindow.store(false);
    CreateCameraDependent();
    if (IsSupportDeviceInfoEx()) UpdateSupportAPIList();
    SettleReleaseEx();
    if (IsSupportCameraCapList()) m_bLiveViewZoomDisabled.store(0);
    std::shared_ptr<CKVCameraDependent> model = GetCameraDependent();
    if (m_pKorvLR && model && IsConnected() && model->m_bCommonModel) m_pKorvLR->SetCommonModel(true);

    if (IsSupportPriorityMode()) {
        DevicePropValue status;
        GetDevicePropDirect("ReleaseStatus", status, false);
        if (status.m_Status == 0 && status.GetType() == DEVICEPROP_TYPE_LONG && m_pKorvLR) {
            const long value = static_cast<long>(status.GetLong());
            debugmsg("ReleaseStatus [0x%08x]", static_cast<unsigned>(value));
            long second = 0;
            if (value & kReleaseStatusHalfPress) m_pKorvLR->AppRelease(QSDK_RELEASE_CLEAR_HALF_PRESS, &second);
            if (value & kReleaseStatusCancellable) {
                m_pKorvLR->AppRelease(QSDK_RELEASE_CLEAR_RELEASE, &second);
                m_pKorvLR->AppRelease(QSDK_RELEASE_CLEAR_RELEASE_END, &second);
            }
        }
        if (m_pKorvLR && m_pKorvLR->GetAppCameraPriorityMode(true) != QSDK_PRIORITY_CAMERA) {
            m_pKorvLR->SetAppStopLiveView();
            SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, 0);
        }
    }
    if (m_pKorvLR && model) {
        const bool assist = WithLock(model->m_Lock, [&] { return model->m_bMFAssistSupport; });
        m_pKorvLR->SetMFAssistSupport(assist);
    }
}

std::shared_ptr<CKVCameraDependent> CKVCamera::GetCameraDependent() {
    return WithLock(m_csCameraDependent, [&] { return m_pCameraDependent; });
}

void CKVCamera::CreateCameraDependent() {
    if (GetCameraDependent()) return;
    // The reads stay outside the lock: a reader must never wait on the camera.
    QSDK_DeviceInformation info{};
    GetDeviceInfo(&info);
    char firmware[kDispatcherTextSize] = {};
    if (IKorvLR_QSDKAPI* s = kvcamera::sdk()) s->KLR_GetFirmwareVersion(firmware);
    firmware[sizeof firmware - 1] = 0;
    const std::string product(info.product, strnlen(info.product, sizeof info.product));
    WithLock(m_csCameraDependent, [&] {
        if (!m_pCameraDependent) m_pCameraDependent.reset(MakeCameraDependent(product, firmware));
    });
}

void CKVCamera::DeleteCameraDependent() {
    std::shared_ptr<CKVCameraDependent> gone;
    WithLock(m_csCameraDependent, [&] { gone.swap(m_pCameraDependent); });
    // Readers that copied it keep it until they are done; the last one deletes it.
}

// The extended release is taken only where the bundle lists its codes: the model's word (or the
// notice of an unreadable API list) alone would send every shot to a release that fails.
void CKVCamera::SettleReleaseEx() {
    std::shared_ptr<CKVCameraDependent> model = GetCameraDependent();
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!model || !s || !HasCapability(kReleaseExBit)) return;
    long count = 0;
    if (s->KLR_CapReleaseEx(&count, nullptr) == 0 && count > 0) return;
    WithLock(model->m_Lock, [&] { model->m_Capability &= ~(1ull << kReleaseExBit); });
    debugmsg("CKVCamera::SettleReleaseEx the bundle lists no extended release; the plain release is used");
}

void CKVCamera::UpdateSupportAPIList() {
    std::shared_ptr<CKVCameraDependent> model = GetCameraDependent();
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!model || !s) return;
    auto unreadable = [&] { WithLock(model->m_Lock, [&] { model->SupportAPIListFallback(); }); };
    QSDK_DeviceInformation info{};
    long count = 0;
    if (s->KLR_GetDeviceInfoEx(&info, &count, nullptr) != 0 || count < 0 || count > kMaxSupportAPICount) {
        unreadable();
        return;
    }
    if (count == 0) return;
    std::vector<long> list(static_cast<size_t>(count));
    long filled = count;
    if (s->KLR_GetDeviceInfoEx(&info, &filled, list.data()) != 0) {
        unreadable();
        return;
    }
    list.resize(static_cast<size_t>(std::clamp(filled, 0L, count)));
    if (list.empty()) return;
    const std::vector<int64_t> codes(list.begin(), list.end());
    WithLock(model->m_Lock, [&] { model->SetSupportAPIList(codes); });
}
