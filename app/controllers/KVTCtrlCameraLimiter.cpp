// The camera-controls controller's focus limiter: the last known state, which parts of the
// overlay stay shown, and the display held still during a release.
#include <cstring>

#include "kvcontrollers/KVTCtrlCamera.h"
#include "qsdk/QSDK.h"

namespace {

// Keeps the limiter mode, the AF lock bit and the indicator as last known, and derives from the
// first two whether the limiter panel and its marker stay shown. Camera changes arrive through
// LimiterUpdateOn101 and a chosen mode through UpdateFocusLimiterMode; both lead to
// UpdateFocusLimiterDisplay, which sets the flags and sends the event. RereadFocusLimiter fetches
// the limiter straight from the camera after an action that may have altered it. Mode and lock bit
// use -1 for unknown, and the indicator has a mutex of its own.
constexpr int64_t kLimiterOff = 1, kLimiterCustom = 2, kLimiterPreset1 = 3, kLimiterPreset2 = 4;
constexpr int64_t kAFLockBit = 0x8000;

}  // namespace

// The structure is replaced whole under the lock, so a reader does not get half of an old and half
// of a new one.
void KVTCtrlCamera::SetIndicator(const _SDK_FOCUS_LIMITER_INDICATOR& v) {
    std::lock_guard<std::mutex> g(m_csIndicator);
    m_FocusLimiterIndicator = v;
}

_SDK_FOCUS_LIMITER_INDICATOR KVTCtrlCamera::GetFocusLimiterIndicator() {
    std::lock_guard<std::mutex> g(m_csIndicator);
    return m_FocusLimiterIndicator;
}

int64_t KVTCtrlCamera::ResetFocusLimiterState() {
    m_lFocusLimiterMode = -1;
    m_lAFLockBit = -1;
    SetIndicator({});
    m_bLimiterUpdateSuspended = false;
    return 0;
}

// Takes a fresh value past the stored one; pass decides which read statuses are acceptable. The
// camera condition, the value store and the indicator are updated together, and the update event
// goes out only after WithValues has returned and only if something was stored.
template <class Pass>
void KVTCtrlCamera::RereadFocusLimiter(Pass pass) {
    if (!m_pCamera) return;
    bool told = false;
    WithValues([&] {
        DevicePropValue v;
        m_pCamera->GetDevicePropDirect("FocusLimiter", v, false);
        if (!pass(v.m_Status) || v.GetType() != DEVICEPROP_TYPE_FOCUSLIMITER || !v.GetFocusLimiter()) return;
        m_pCamera->UpdateCameraCondition("FocusLimiter", v);
        const _FOCUS_LIMITER limiter = *v.GetFocusLimiter();
        UpdateDevicePropValue("FocusLimiter", limiter, static_cast<long>(v.m_Status));
        SetIndicator(limiter.stIndicator);
        told = true;
    });
    if (told) CallBack(KVT_EVENTTYPE_UPDATE);
}

// Works from the stored value without asking the camera. Either output may be null. The mode
// selects the range record, so mode 3 reads record 1; with the limiter off or the mode unknown,
// the range is 0 to 0.
int64_t KVTCtrlCamera::GetFocusLimiter(_SDK_FOCUS_LIMITER_INDICATOR* indicator, int64_t range[2]) {
    try {
        return WithValues([&]() -> int64_t {
            DevicePropValue& v = ValueEntry("FocusLimiter");
            if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_FOCUSLIMITER || !v.GetFocusLimiter()) return -1;
            const _FOCUS_LIMITER& limiter = *v.GetFocusLimiter();
            if (indicator) *indicator = limiter.stIndicator;
            int record = -1;
            switch (m_lFocusLimiterMode.load()) {
            case kLimiterCustom: record = 0; break;
            case kLimiterPreset1: record = 1; break;
            case kLimiterPreset2: record = 2; break;
            default: break;
            }
            if (range) {
                range[0] = record < 0 ? 0 : limiter.stRange.stFocusLimiter[record].lPos_A;
                range[1] = record < 0 ? 0 : limiter.stRange.stFocusLimiter[record].lPos_B;
            }
            return 0;
        });
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::GetFocusLimiter");
        return -1;
    }
}

// The order of the tests is the priority: a preset or custom mode decides before the AF lock, and
// the lock before a mere change of the indicator. Only custom mode keeps the marker shown as well.
void KVTCtrlCamera::UpdateFocusLimiterDisplay(bool indicatorChanged) {
    const int64_t mode = m_lFocusLimiterMode.load();
    if (mode == kLimiterPreset1 || mode == kLimiterPreset2) {
        m_bLimiterPanelFixed = true;
        m_bLimiterMarkerFixed = false;
    } else if (mode == kLimiterCustom) {
        m_bLimiterPanelFixed = true;
        m_bLimiterMarkerFixed = true;
    } else if (m_lAFLockBit.load() == kAFLockBit) {
        m_bLimiterPanelFixed = true;
        m_bLimiterMarkerFixed = false;
    } else if (indicatorChanged && !m_bLimiterPanelFixed) {
        // A panel shown for a while leaves the flags alone, and the return skips the regular panel
        // event.
        CallBack(KVT_EVENTTYPE_FOCUSLIMITER_PANEL_TEMPORARY);
        return;
    } else {
        // Also reached when the indicator changed while the panel was still fixed from an earlier
        // state; the panel is then released.
        m_bLimiterPanelFixed = false;
        m_bLimiterMarkerFixed = false;
    }
    CallBack(KVT_EVENTTYPE_FOCUSLIMITER_PANEL);
}

// Compares the stored properties with the last known state and redraws only on a difference. The
// caller must already have a camera.
void KVTCtrlCamera::LimiterUpdateOn101() {
    int64_t prevMode = -1, prevBit = -1, prevCurrent = 0;
    _SDK_FOCUS_LIMITER_INDICATOR indicator{};
    WithValues([&] {
        DevicePropValue& mode = ValueEntry("FocusLimiterMode");
        const bool modeValid = mode.m_Status == 0 && mode.GetType() == DEVICEPROP_TYPE_LONG;
        // For an invalid property the previous value becomes -1 just like the new one, so losing
        // it does not count as a change.
        prevMode = modeValid ? m_lFocusLimiterMode.load() : -1;
        m_lFocusLimiterMode = modeValid ? mode.GetLong() : -1;
        DevicePropValue& rs = ValueEntry("ReleaseStatus");
        const bool rsValid = rs.m_Status == 0 && rs.GetType() == DEVICEPROP_TYPE_LONG;
        prevBit = rsValid ? m_lAFLockBit.load() : -1;
        // Keeps one bit of the status: 0xC000 gives 0x8000, and 0x4000 gives 0.
        m_lAFLockBit = rsValid ? (rs.GetLong() & kAFLockBit) : -1;
        DevicePropValue& lim = ValueEntry("FocusLimiter");
        if (lim.m_Status == 0 && lim.GetType() == DEVICEPROP_TYPE_FOCUSLIMITER && lim.GetFocusLimiter()) {
            // Read before SetIndicator overwrites it. Without a valid limiter both sides stay 0,
            // so no change is seen.
            prevCurrent = GetFocusLimiterIndicator().lCurrent;
            indicator = lim.GetFocusLimiter()->stIndicator;
        }
        SetIndicator(indicator);
    });
    // In these states the panel is not held: the mode is recorded as off and the event goes out
    // without comparing anything.
    if (m_pCamera->IsMovieMode() ||
        (m_pCamera->GetAppCameraPriorityMode(0) != QSDK_PRIORITY_PC && !m_pCamera->IsSupportPriorityMode())) {
        m_bLimiterPanelFixed = false;
        m_bLimiterMarkerFixed = false;
        m_lFocusLimiterMode = kLimiterOff;
        CallBack(KVT_EVENTTYPE_FOCUSLIMITER_PANEL);
        return;
    }
    const bool currentChanged = indicator.lCurrent != prevCurrent;
    if (m_lFocusLimiterMode.load() != prevMode || m_lAFLockBit.load() != prevBit || currentChanged)
        UpdateFocusLimiterDisplay(currentChanged);
}

bool KVTCtrlCamera::LimiterEventsApply() {
    return m_pCamera && m_pCamera->IsSupportFocusLimiter() &&
           (m_pCamera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC || m_pCamera->IsSupportPriorityMode());
}

// Start and end come as a pair around a release. The limiter is read again at the end, and the
// panel is shown for a while unless it is fixed anyway.
void KVTCtrlCamera::LimiterReleaseEvent(bool start) {
    if (!LimiterEventsApply()) return;
    if (start) {
        m_bLimiterUpdateSuspended = true;
        if (!m_bLimiterPanelFixed) CallBack(KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_START);
        return;
    }
    m_bLimiterUpdateSuspended = false;
    RereadFocusLimiter([](int64_t status) { return status == 0; });
    if (!m_bLimiterPanelFixed) CallBack(KVT_EVENTTYPE_FOCUSLIMITER_PANEL_TEMPORARY);
}

// The marker for the chosen end is announced first. The closing event stands after the catch, so
// it is sent even without a camera or after an exception.
void KVTCtrlCamera::SetFocusLimiterPos(int64_t limit) {
    if (limit == 1) CallBack(KVT_EVENTTYPE_FOCUSLIMITER_MARKER_A);
    if (limit == 2) CallBack(KVT_EVENTTYPE_FOCUSLIMITER_MARKER_B);
    try {
        if (m_pCamera) {
            DevicePropMap request;
            request["FocusLimiterPos"] = _FOCUS_LIMITER_POS{limit, m_lFocusLimiterMode.load()};
            m_pCamera->SetDeviceProp(request, true, kSetTimeoutMs);
            // Only -1 is treated as refused; other statuses lead to a fresh read that shows what
            // the camera actually took.
            if (request["FocusLimiterPos"].m_Status == -1)
                NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
            else
                RereadFocusLimiter([](int64_t status) { return status != -1; });
        }
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::SetFocusLimiterPos");
    }
    CallBack(KVT_EVENTTYPE_FOCUSLIMITER_MARKER_TEMPORARY);
}

void KVTCtrlCamera::UpdateFocusLimiterMode(int64_t mode) {
    // Stored before the read, so the display below follows the new mode even if reading throws.
    m_lFocusLimiterMode = mode;
    try {
        RereadFocusLimiter([](int64_t status) { return status != -1; });
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::UpdateFocusLimiterMode");
    }
    UpdateFocusLimiterDisplay(false);
}
