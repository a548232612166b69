// The camera-controls controller: instance, events, watch list and descriptor reloads.
#include "kvcontrollers/KVTCtrlCamera.h"

#include <cstring>
#include <mutex>

#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTSeriesLink.h"
#include "kvcontrollers/KVTSessionIF.h"

namespace {

// The instance slot and the calls on it share one lock; recursive, because GetInstance
// constructs under it and the constructor takes it again.
std::recursive_mutex g_csInstance;
// Guarded by g_csInstance. The first object constructed fills it and only that object's destructor
// clears it, so it is null before the first construction and again after that destruction.
KVTCtrlCamera* g_instance = nullptr;

// Property names that GetReferenceCameraPropKeys adds to the poll list while the control is shown.
// They are matched as text, so each must be spelled exactly as the device property is.
const char* const kWatchList[] = {
    "CommandDialStatus", "ShutterSpeed",      "BulbShoot",     "Aperture",      "Sensitivity",
    "WBMode",            "WBTune",            "WBColorTemp",   "ExposureBias",  "Mode",
    "AEMode",            "MeteringMode",      "FocusMode",     "DynamicRange",  "ReleaseStatus",
    "FocusPos",          "InterlockAEAFArea", "Copyright",     "UserComment",   "FocusSizeSingle",
    "FocusSizeZone",     "CustomWBSize",      "CustomWBMode1", "CustomWBMode2", "CustomWBMode3",
    "CustomWBMode4",     "CustomWBMode5",     "CapRelease",    "FocusLimiterMode", "FocusLimiter",
    "FocusLimiterPos",   "FocusScaleUnit",
};

// The series reach the instance through the slot, so that a call racing its destruction finds
// it gone rather than freed.
void InstallSeriesLink() {
    // The lock is held for the whole call, not just for the null test. The destructor needs the
    // same lock to clear the slot, so it waits until a running call has returned.
    KVTSetSeriesLink({[](KVTController* series) {
                          std::lock_guard<std::recursive_mutex> g(g_csInstance);
                          if (g_instance) g_instance->SetRunningSequence(series);
                      },
                      [](bool cancel) {
                          std::lock_guard<std::recursive_mutex> g(g_csInstance);
                          if (g_instance) g_instance->EndShooting(cancel);
                      }});
}

}  // namespace

// Only the first object takes the slot and installs the links. One made while the slot is filled
// stays a plain controller that the static calls never reach.
KVTCtrlCamera::KVTCtrlCamera() : KVTController(KVT_KIND_CAMERA) {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    if (!g_instance) {
        g_instance = this;
        RegisterLink();
        InstallSeriesLink();
    }
}

// Creates the controller on first use, so callers get a non-null pointer. The static calls below
// do not create one: with an empty slot they do nothing or return false.
KVTCtrlCamera* KVTCtrlCamera::GetInstance() {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    if (!g_instance) new KVTCtrlCamera();  // the constructor fills the slot
    return g_instance;
}

bool KVTCtrlCamera::IsInstanceLiveViewStoppedForShoot() {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    return g_instance && g_instance->IsLiveViewStoppedForShoot();
}

KVTCtrlCamera::~KVTCtrlCamera() {
    {
        std::lock_guard<std::recursive_mutex> g(g_csInstance);
        // Only the slot's owner withdraws the links; another object going away must not cut off
        // the live instance. The slot and both links are cleared under one lock, before the
        // members are freed.
        if (g_instance == this) {
            g_instance = nullptr;
            KVTCameraControlsLink::Register(nullptr);
            KVTSetSeriesLink({});
        }
    }
    DeleteLink();
    delete m_pWBShiftSelectPosition;
    delete[] m_pWBShiftCells;
}

void KVTCtrlCamera::EnableInstance() {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    if (g_instance) g_instance->EnableControl();
}

void KVTCtrlCamera::HideInstance() {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    if (g_instance) g_instance->HideControl();
}

// The view hides itself; the shown flag (and with it the watch list) stays as it is.
void KVTCtrlCamera::HideControl() { CallBack(KVT_EVENTTYPE_CONTROL_HIDE); }

// The base class changes state first, so the view's callback already finds the control enabled.
// DisableControl keeps the same order.
void KVTCtrlCamera::EnableControl() {
    KVTController::EnableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlCamera::DisableControl() {
    KVTController::DisableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

// Adds nothing while the control is not shown, so these properties are then not polled on its
// behalf.
void KVTCtrlCamera::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    if (!m_bShowCtrl) return;
    for (const char* name : kWatchList) pollList.AddKey(name, false);
}

void KVTCtrlCamera::RegisterProperties() {
    KVTController::RegisterProperties();
    // Both members are registered as raw blocks of 492 and 24 bytes. A change to either layout
    // stops the build here instead of silently changing the size that is registered.
    static_assert(sizeof m_LensInfo == 492 && sizeof m_lFocusPos == 24);
    AddProperty(KVT_PROP_DATA, "m_LensInfo", m_LensInfo, sizeof m_LensInfo, KVT_PROP_IN_PROCESS);
    AddProperty(KVT_PROP_DATA, "m_lFocusPos", m_lFocusPos, sizeof m_lFocusPos, KVT_PROP_IN_PROCESS);
}

// Gives 0 when no session can be opened on the camera, so callers compare the result with a mode
// without a separate check.
int64_t KVTCtrlCamera::ShootMode() {
    KVTSessionIF s(m_pCamera);
    return s ? static_cast<int64_t>(s->GetShootMode()) : 0;
}

int32_t KVTCtrlCamera::LiveviewZoom() { return KVTCtrlLiveview::GetInstance()->m_nZoom; }

// Refreshes descriptors, then values, taking the two locks one after the other and never nested.
// Without a camera the descriptor cache ends up empty while the value cache keeps its entries. An
// exception in the first step skips the second and is only logged.
void KVTCtrlCamera::ReloadCaches() {
    try {
        WithDescs([&] {
            m_DescCache.Clear();
            if (m_pCamera) m_pCamera->GetDevicePropDescList(m_DescCache, true);
        });
        WithValues([&] {
            if (m_pCamera) m_pCamera->GetDeviceProp(m_ValueCache, true);
        });
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::ReloadCaches");
    }
}

// Turns camera events into state changes followed by a callback to the view. The second argument
// is ignored, unlisted codes are dropped, and exceptions are logged rather than passed to the
// sender.
void KVTCtrlCamera::NotifyEvent(uint64_t code, uint64_t) {
    try {
        switch (code) {
        case KVT_EVENTTYPE_CAMERA_CONNECTED:
            // Reloaded before the callback, so that a view reading the caches from it gets the new
            // camera's data.
            ReloadCaches();
            CallBack(KVT_EVENTTYPE_CAMERA_CONNECTED);
            return;
        case KVT_EVENTTYPE_UPDATE: {
            if (m_pCamera && ShootMode() == KVCAMERA_SHOOTMODE_BULB) {
                // Shared with the tether service's bulb start. An unreadable status (-1) has
                // every bit set and ends nothing.
                m_pCamera->m_csBulb.EnterCriticalSection();
                // The bulb exposure counts as over once bit 0x400 is clear: a status of 0x401
                // keeps it running, 0x001 ends it without cancelling.
                if ((GetReleaseStatus(false) & 0x400) == 0) EndShooting(false);
                m_pCamera->m_csBulb.LeaveCriticalSection();
            }
            ReloadCaches();
            // While a release is still busy the temporary grid stays, and a later update event
            // removes it.
            if (m_pCamera && m_bTempFocusPointGrid && !m_pCamera->IsReleaseStatusBusy(false))
                SetTemporaryFocusPoint25X(false, m_pCamera->IsLiveViewZoomOverLimit(LiveviewZoom()));
            if (m_pCamera && m_pCamera->IsSupportFocusLimiter() && !m_bLimiterUpdateSuspended) LimiterUpdateOn101();
            CallBack(KVT_EVENTTYPE_UPDATE);
            return;
        }
        case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
            // A lost camera ends the shooting as cancelled, unlike the normal bulb end above,
            // which passes false.
            if (IsShootModeSequential() || ShootMode() == KVCAMERA_SHOOTMODE_BULB) EndShooting(true);
            ResetFocusLimiterState();
            m_bLimiterPanelFixed = false;
            m_bLimiterMarkerFixed = false;
            SetTemporaryFocusPoint25X(false, false);
            // Sent after the limiter and focus state has been reset, so the view redraws from the
            // cleared values.
            CallBack(KVT_EVENTTYPE_FOCUSLIMITER_PANEL);
            CallBack(KVT_EVENTTYPE_CAMERA_DISCONNECTED);
            return;
        case KVT_EVENTTYPE_RELEASE_CANCELLABLE:
        case KVT_EVENTTYPE_SHOT_RETURNED:
        case KVT_EVENTTYPE_SHOT_FINISHED:
        case KVT_EVENTTYPE_BUFFER_CAPACITY:
        case KVT_EVENTTYPE_SAVE_FAILED:
        case KVT_EVENTTYPE_SEQUENCE_CHANGED:
        case KVT_EVENTTYPE_CUSTOMWB_CANCEL:
            CallBack(code);
            return;
        case KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_START:
        case KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_END:
            LimiterReleaseEvent(code == KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_START);
            return;
        case KVT_EVENTTYPE_CONTROL_HIDE:
            HideControl();
            return;
        default:
            return;
        }
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::NotifyEvent");
    }
}

void KVTCtrlCamera::SetRunningSequence(KVTController* controller) {
    // The exchange stores the new controller and returns the old one in a single atomic step.
    // Setting the same controller twice therefore raises one event, not two.
    if (m_pRunningSequence.exchange(controller) == controller) return;
    NotifyEvent(KVT_EVENTTYPE_SEQUENCE_CHANGED, 0);
}

bool KVTCtrlCamera::IsRunningSequenceBracketing() {
    // Loaded once, so the null test and the GetKind call use the same pointer even if another
    // thread changes the sequence in between.
    KVTController* c = m_pRunningSequence.load();
    return c && c->GetKind() == KVT_KIND_SEQUENTIAL_SHOOTING;
}

// Returns the camera's own result, or -1 when there is no camera, no name or an exception.
int64_t KVTCtrlCamera::UpdateDevicePropDesc(const char* name) {
    if (!m_pCamera || !name) return -1;
    try {
        return WithDescs([&] { return m_pCamera->GetDevicePropDescEx(name, m_DescCache); });
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::UpdateDevicePropDesc");
        return -1;
    }
}

// Brings both zooms to their base: 100 on the application's scale, 1 on the camera's. Needs a
// non-null m_pCamera, which ReloadDevicePropDesc has checked before calling.
void KVTCtrlCamera::ZoomReset() {
    KVTCtrlLiveview::GetInstance()->SetZoom(100, true, true, true);
    m_pCamera->ChangeLiveViewZoom(1, false, false, 10000);
}

// Rereads one descriptor with live view stopped and the camera's zoom at 1, then restores both.
// The descriptor lock is held throughout, so other users of that lock wait until the camera is
// back in its former state.
void KVTCtrlCamera::ReloadDevicePropDesc(const char* name) {
    if (!m_pCamera || !name) return;
    try {
        WithDescs([&] {
            KVTSessionIF s(m_pCamera);
            const bool live = s && s->IsAppStartLiveView() != 0;
            // Starts at 1, so if the query leaves it untouched no zoom change is made or undone.
            int64_t zoom = 1;
            m_pCamera->GetThroughImageZoom(&zoom);
            if (live) m_pCamera->StopLiveView(10000);
            if (zoom != 1) m_pCamera->ChangeLiveViewZoom(1, false, false, 10000);
            int64_t err = 0;
            m_pCamera->GetDevicePropDesc(name, m_DescCache, &err, 0);
            // Undone in reverse: zoom first, then live view. With a zoom of 1 the test stops early
            // and no command is sent; with 2, the camera went to 1 for the read and is set back to
            // 2 here.
            bool failed = zoom != 1 && m_pCamera->ChangeLiveViewZoom(zoom, false, false, 10000) != 0;
            if (live && m_pCamera->StartLiveView(10000, 0) != 0) {
                // The camera did not restart, so the application's live view is stopped too
                // instead of waiting for images.
                KVTCtrlLiveview::GetInstance()->StopLiveView(true, true, true, 0);
                failed = true;
            }
            if (failed) ZoomReset();
        });
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::ReloadDevicePropDesc");
    }
}

// Unlike ReloadCaches, this leaves the value cache alone, and without a camera it keeps the old
// descriptors.
void KVTCtrlCamera::ReloadAllDevicePropDescs() {
    if (!m_pCamera) return;
    try {
        WithDescs([&] {
            m_DescCache.Clear();
            m_pCamera->GetDevicePropDescList(m_DescCache, false);
        });
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::ReloadAllDevicePropDescs");
    }
}

// Empties one cached value but keeps its key. A name that is not in the cache changes nothing.
void KVTCtrlCamera::InvalidateCachedValue(const char* name) {
    if (!m_pCamera || !name) return;
    try {
        WithValues([&] {
            for (auto& [key, entry] : m_ValueCache) {
                if (GetDevicePropName(key) != name) continue;
                DevicePropValue v;
                // The value read is thrown away; only its status counts. The entry is emptied when
                // the camera answered with status 0, otherwise the old value stays. The return
                // then ends the search at the first matching key.
                m_pCamera->GetDevicePropDirect(name, v, false);
                if (v.m_Status == 0) entry.SetEmpty();
                return;
            }
        });
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::InvalidateCachedValue");
    }
}
