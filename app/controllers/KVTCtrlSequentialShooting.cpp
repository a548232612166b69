/*
 * Manages exposure bracketing, focus bracketing and time lapse, and decides which of them is
 * registered as the running sequence. The switches end in UpdateSequenceRegistration, where
 * bracketing takes precedence over time lapse. Focus bracketing reads the camera's "FocusPos"
 * descriptor once when switched on; the slider conversions, end points and shot count are then
 * worked out from that stored range. End points come either from a slider or from the camera's
 * present focus position, and each change recomputes the series. A connect or disconnect event
 * clears the focus state.
 */
#include "kvcontrollers/KVTCtrlSequentialShooting.h"

#include <cmath>
#include <mutex>

#include "kvcamera/KVCameraPoll.h"
#include "kvcamera/KVValueNames.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlTimelapse.h"
#include "kvcontrollers/KVTSeriesLink.h"
#include "kvcontrollers/KVTSessionIF.h"
#include "qsdk/QSDK.h"

namespace {
constexpr int64_t kZoomTimeoutMs = 10000;
constexpr int64_t kDescTimeoutMs = 500;

// The null key ends the table for the loops below. The value cannot mark the end, since 0 is also
// a real entry.
ValueNameItem ExposureBKTOrderValueNames[] = {
    {"EXPOSUREBKT_ORDER_0_FORWORD", 0}, {"EXPOSUREBKT_ORDER_FORWARD", 1}, {"EXPOSUREBKT_ORDER_0_REVERSE", 2}, {nullptr, 0}};
ValueNameItem ExposureBKTStepValueNames[] = {{"1/3EV", 0}, {"1/2EV", 1}, {"1EV", 2}, {nullptr, 0}};

// Both tables are localised once, on first use, and only read afterwards.
void localiseTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        LocalizeValueNameTable(ExposureBKTOrderValueNames);
        LocalizeValueNameTable(ExposureBKTStepValueNames);
    });
}
std::vector<std::string> ValueNameTableNames(const ValueNameItem* table) {
    // The text column is read below, so localisation has to come first. ValueNameTableValues reads
    // only numbers and can do without it.
    localiseTables();
    std::vector<std::string> out;
    for (const ValueNameItem* r = table; r->key; ++r) out.push_back(r->text);
    return out;
}
std::vector<long> ValueNameTableValues(const ValueNameItem* table) {
    std::vector<long> out;
    for (const ValueNameItem* r = table; r->key; ++r) out.push_back(static_cast<long>(r->value));
    return out;
}
std::string ValueNameTableString(long value, const ValueNameItem* table) {
    for (const ValueNameItem* r = table; r->key; ++r)
        if (r->value == value) return LocalizeValueNameKey(r->key);
    return {};
}
// The numbers of shots offered for a step: odd, 3 to 31 - 10 x step.
std::vector<long> offeredCounts(int step) {
    // Step 0 offers 3 to 31, step 1 offers 3 to 21 and step 2 offers 3 to 11. A step outside 0 to
    // 2 gives an empty list.
    std::vector<long> out;
    if (step < 0 || step > 2) return out;
    for (long n = 3; n <= 31 - 10 * step; n += 2) out.push_back(n);
    return out;
}
}  // namespace

KVTCtrlSequentialShooting::KVTCtrlSequentialShooting()
    : KVTController(KVT_KIND_SEQUENTIAL_SHOOTING), m_pTimelapse(new KVTCtrlTimelapse()) {
    KVTCtrlLiveview::GetInstance()->SetSequentialShootingController(this);
}

KVTCtrlSequentialShooting::~KVTCtrlSequentialShooting() {
    KVTUnlinkFromLiveview(KVTCtrlLiveview::kSequentialShooting, this);
    // Set before the join, so that the series thread can see the request while the destructor
    // waits for it.
    m_bStopRequested = true;
    {
        std::lock_guard<std::mutex> g(m_csThread);
        if (m_Thread.joinable()) {
            // A thread cannot join itself, so when the destructor runs on the series thread it
            // detaches instead. One of the two must happen, because destroying a joinable
            // std::thread terminates the program.
            if (m_SeriesThreadId.load() == std::this_thread::get_id())
                m_Thread.detach();
            else
                m_Thread.join();
        }
    }
    m_pTimelapse->Release();
}

void KVTCtrlSequentialShooting::EnableControl() {
    KVTController::EnableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlSequentialShooting::DisableControl() {
    KVTController::DisableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

bool KVTCtrlSequentialShooting::IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) {
    if (info.product[0] == '\0') return false;
    if (m_pCamera && m_pCamera->IsCommonModel()) return false;
    // Mode 2 passes without a camera. Other modes need an attached camera that supports priority
    // modes.
    if (priorityMode != 2 && !(m_pCamera && m_pCamera->IsSupportPriorityMode())) return false;
    return KVTBase::IsAvailable(priorityMode, info);
}

void KVTCtrlSequentialShooting::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    if (!IsShowCtrl()) return;
    // "FocusPos": a dropper's end point is read from the snapshot, and nothing else polls it
    // while the camera controls are not shown.
    for (const char* name : {"AEMode", "DynamicRange", "FocusMode", "Sensitivity", "ExposureBias", "ShutterSpeed", "Aperture",
                             "FocusPos"})
        pollList.AddKey(name, false);
}

void KVTCtrlSequentialShooting::SaveProperty() {
    KVTBase::SaveProperty();
    m_pTimelapse->SaveProperty();
}

// The step is corrected before the count because the list of valid counts depends on it. A stored
// step of 2 with a count of 15 keeps the step but falls back to 3 shots, as that step ends at 11.
void KVTCtrlSequentialShooting::ClampRestored() {
    if (m_ExposureBKTShootOrder < 0 || m_ExposureBKTShootOrder > 2) m_ExposureBKTShootOrder = 0;
    if (m_ExposureBKTShootStep < 0 || m_ExposureBKTShootStep > 2) m_ExposureBKTShootStep = 0;
    const std::vector<long> counts = offeredCounts(m_ExposureBKTShootStep);
    bool offered = false;
    for (long n : counts) offered = offered || n == m_ExposureBKTShootCnt;
    if (!offered) m_ExposureBKTShootCnt = 3;
}

void KVTCtrlSequentialShooting::RestoreProperty() {
    KVTBase::RestoreProperty();
    ClampRestored();
    m_pTimelapse->RestoreProperty();
    // Time lapse is handled first and returns, so the bracketing setters are not run.
    // UpdateSequenceRegistration still looks at their flags.
    if (m_isTimeLapseOn) {
        SetTimeLapseOn(true);
        return;
    }
    if (m_isExposureBKTOn) SetExposureBKTOn(true);
    if (m_bFocusBKTOn) SetFocusBKTOn(true, false);
}

void KVTCtrlSequentialShooting::RegisterProperties() {
    KVTBase::RegisterProperties();
    AddProperty(KVT_PROP_BOOL, "isExposureBKTOn", &m_isExposureBKTOn, 1, 0);
    AddProperty(KVT_PROP_INT32, "ExposureBKTShootOrder", &m_ExposureBKTShootOrder, 4, 0);
    AddProperty(KVT_PROP_INT32, "ExposureBKTShootStep", &m_ExposureBKTShootStep, 4, 0);
    AddProperty(KVT_PROP_INT32, "ExposureBKTShootCnt", &m_ExposureBKTShootCnt, 4, 0);
    AddProperty(KVT_PROP_BOOL, "isTimeLapseOn", &m_isTimeLapseOn, 1, 0);
    m_pTimelapse->RegisterProperties();
    UpdateSequenceRegistration();
}

void KVTCtrlSequentialShooting::SetExposureBKTOn(bool on) {
    m_isExposureBKTOn = on;
    UpdateSequenceRegistration();
}

void KVTCtrlSequentialShooting::SetExposureBKTShootStep(int step) {
    m_ExposureBKTShootStep = step;
    // The old count may not exist for the new step: 31 shots are offered at step 0 but not at step
    // 1. Three is in the list for steps 0 to 2.
    m_ExposureBKTShootCnt = 3;
}

std::vector<std::string> KVTCtrlSequentialShooting::GetExposureBKTShootOrderNames() { return ValueNameTableNames(ExposureBKTOrderValueNames); }
std::vector<long> KVTCtrlSequentialShooting::GetExposureBKTShootOrderValues() { return ValueNameTableValues(ExposureBKTOrderValueNames); }
std::string KVTCtrlSequentialShooting::GetExposureBKTShootOrderString() {
    return ValueNameTableString(m_ExposureBKTShootOrder, ExposureBKTOrderValueNames);
}
std::vector<std::string> KVTCtrlSequentialShooting::GetExposureBKTShootStepNames() { return ValueNameTableNames(ExposureBKTStepValueNames); }
std::vector<long> KVTCtrlSequentialShooting::GetExposureBKTShootStepValues() { return ValueNameTableValues(ExposureBKTStepValueNames); }
std::string KVTCtrlSequentialShooting::GetExposureBKTShootStepString() {
    return ValueNameTableString(m_ExposureBKTShootStep, ExposureBKTStepValueNames);
}
std::vector<std::string> KVTCtrlSequentialShooting::GetExposureBKTShootCntNames() {
    std::vector<std::string> out;
    for (long n : offeredCounts(m_ExposureBKTShootStep)) out.push_back(std::to_string(n));
    return out;
}
std::vector<long> KVTCtrlSequentialShooting::GetExposureBKTShootCntValues() { return offeredCounts(m_ExposureBKTShootStep); }
std::string KVTCtrlSequentialShooting::GetExposureBKTShootCntString() { return std::to_string(m_ExposureBKTShootCnt); }

// Gives the limits through the two pointers, which must both be valid. Step 1 yields 3 and 21 and
// returns 10; a step outside 0 to 2 yields 0 and 0 and returns the step itself. The return value
// is therefore neither a count nor a success flag.
int KVTCtrlSequentialShooting::GetExposureBKTShootCntRange(int* first, int* last) {
    *first = 0;
    *last = 0;
    const int step = m_ExposureBKTShootStep;
    if (step < 0 || step > 2) return step;
    *first = 3;
    *last = 31 - 10 * step;
    return 10 * step;
}

void KVTCtrlSequentialShooting::SetTimeLapseOn(bool on) {
    m_isTimeLapseOn = on;
    UpdateSequenceRegistration();
}

// Bracketing wins when time lapse is on as well, and with everything off the registration is
// cleared. Call this after changing any of the three flags, since it reads them afresh.
void KVTCtrlSequentialShooting::UpdateSequenceRegistration() {
    if (m_isExposureBKTOn || m_bFocusBKTOn)
        KVTSeriesSetRunningSequence(this);
    else if (m_isTimeLapseOn)
        m_pTimelapse->RegisterSeries(true);
    else
        KVTSeriesSetRunningSequence(nullptr);
}

void KVTCtrlSequentialShooting::RefreshCaches() {
    if (!m_pCamera) return;
    WithDescs([&] {
        m_DescCache.Clear();
        m_pCamera->GetDevicePropDescList(m_DescCache, true);
    });
    WithValues([&] { m_pCamera->GetDeviceProp(m_ValueCache, true); });
}

void KVTCtrlSequentialShooting::NotifyEvent(uint64_t code, uint64_t) {
    try {
        if (code == KVT_EVENTTYPE_CAMERA_DISCONNECTED || code == KVT_EVENTTYPE_CAMERA_CONNECTED) {
            // The end points and counts were worked out for the camera attached until now, so
            // connecting clears them just as disconnecting does.
            ResetFocusBKT();
            // With exposure bracketing on, this object would only be registered again, so nothing
            // needs to change.
            if (!m_isExposureBKTOn) UpdateSequenceRegistration();
        } else if (code == KVT_EVENTTYPE_UPDATE && !m_bSettingsHeld) {
            RefreshCaches();
        }
    } catch (...) {
        // An exception from the work above is logged and goes no further, so the callback below
        // still receives the event.
        KVTLogCaughtAt("KVTCtrlSequentialShooting::NotifyEvent (%llu)", static_cast<unsigned long long>(code));
    }
    CallBack(code);
}

// Focus bracketing.

void KVTCtrlSequentialShooting::ResetFocusBKT() {
    // Clears the focus state but neither the stored descriptor nor the sequence registration.
    // Callers follow up with UpdateSequenceRegistration.
    m_bFocusBKTOn = false;
    m_bEndPoint1Selecting = false;
    m_bEndPoint2Selecting = false;
    m_bLiveViewStartedForFocusBKT = false;
    m_bPriorityChangedForFocusBKT = false;
    m_nFocusComputedCnt = 0;
    m_nFocusUserCnt = 0;
    m_nFocusSpan = kSliderScale;
    m_nEndPoint1 = kEndPointUnset;
    m_nEndPoint2 = kEndPointUnset;
    m_nFocusStart = 0;
    m_nFocusEnd = 0;
}

// Succeeds only when a descriptor is stored and describes a range. The result is copied out under
// the lock, so callers calculate without holding it. A null out pointer just asks whether there is
// a range.
bool KVTCtrlSequentialShooting::FocusRange(KVTFocusRange* out) {
    std::lock_guard<std::mutex> g(m_csFocusPosDesc);
    auto it = m_FocusPosDesc.find("FocusPos");
    if (it == m_FocusPosDesc.end() || !it->second) return false;
    const KVTFocusRange r = KVTFocusRange::Of(*it->second);
    if (!r.IsRange()) return false;
    if (out) *out = r;
    return true;
}

bool KVTCtrlSequentialShooting::HasFocusBKTRange() { return FocusRange(nullptr); }

void KVTCtrlSequentialShooting::ApplySeriesRange(const KVTFocusRange& r) {
    const KVTFocusSeriesRange s = KVTComputeFocusSeriesRange(r, m_nEndPoint1, m_nEndPoint2);
    m_nFocusStart = s.start;
    m_nFocusEnd = s.end;
    m_nFocusComputedCnt = s.count;
    // A count picked by the user was a reduction of the old series, so new end points drop it.
    // Zero stands for no choice.
    m_nFocusUserCnt = 0;
}

int KVTCtrlSequentialShooting::FocusSliderToPosition(int slider) {
    KVTFocusRange r;
    if (!FocusRange(&r)) return kEndPointUnset;
    // Scales the slider over the span and adds the low end. With a low end of 100 and a span of
    // 1000, half of kSliderScale gives 600. The product is cut to a whole number before the
    // addition.
    return static_cast<int>(r.LowEnd() + static_cast<int64_t>(static_cast<double>(r.Span()) * (slider * (1.0 / kSliderScale))));
}

int KVTCtrlSequentialShooting::FocusPositionToSlider(int which) {
    KVTFocusRange r;
    if ((which != 1 && which != 2) || !FocusRange(&r)) return kEndPointUnset;
    const double point = which == 1 ? m_nEndPoint1 : m_nEndPoint2;
    // The way back from position to slider: position 600 with a low end of 100 and a span of 1000
    // gives 0.5 x 4096 = 2048. Fractions are cut off, so a round trip may come back slightly
    // lower.
    return static_cast<int>(((point - static_cast<double>(r.LowEnd())) / static_cast<double>(r.Span())) * 4096.0);
}

int KVTCtrlSequentialShooting::GetFocusBKTEndPoint1() {
    if ((m_pCamera && m_pCamera->IsPell1()) || !m_bFocusBKTOn) return kEndPointUnset;
    return FocusPositionToSlider(1);
}

int KVTCtrlSequentialShooting::GetFocusBKTEndPoint2() {
    if ((m_pCamera && m_pCamera->IsPell1()) || !m_bFocusBKTOn) return kEndPointUnset;
    return FocusPositionToSlider(2);
}

int KVTCtrlSequentialShooting::GetFocusBKTShootCnt() {
    if (m_pCamera && m_pCamera->IsPell1()) return 0;
    return m_nFocusUserCnt != 0 ? m_nFocusUserCnt.load() : m_nFocusComputedCnt.load();
}

// The user can only shorten the series. With 20 shots computed, 8 is kept and returned, while 25
// clears the choice and returns 20.
int KVTCtrlSequentialShooting::SetFocusBKTShootCnt(int count) {
    if (count < m_nFocusComputedCnt) {
        m_nFocusUserCnt = count;
        return count;
    }
    m_nFocusUserCnt = 0;
    return m_nFocusComputedCnt;
}

// Switching on has to read the focus range at zoom 1 and with PC priority, so it stops live view,
// resets the zoom, queries the descriptor and then undoes those steps. RestoreProperty passes
// notify as false, which leaves out the shoot start and end events.
void KVTCtrlSequentialShooting::SetFocusBKTOn(bool on, bool notify) {
    if (!m_pCamera) return;
    CKVCamera& camera = *m_pCamera;
    if (camera.IsPell1()) {
        m_bFocusBKTOn = false;
        UpdateSequenceRegistration();
        return;
    }
    if (notify) camera.NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    m_bFocusBKTOn = on;
    if (!on) {
        ResetFocusBKT();
    } else {
        const bool switched = camera.SetTempPCPriorityMode();
        bool live = false;
        int64_t stopResult = 0, zoomResult = 0, focusResult = 0, liveResult = 0;
        {
            // The inner scope closes the session before the camera calls that follow. A session
            // that tests false counts as no live view.
            KVTSessionIF session(&camera);
            live = session && session->IsAppStartLiveView();
        }
        if (live) stopResult = camera.StopLiveView(0);
        int64_t zoom = 1;
        // A zoom that cannot be read is taken as 1, which skips the zoom changes and their
        // undoing.
        if (camera.GetThroughImageZoom(&zoom) != 0) zoom = 1;
        bool focusApplied = false;
        if (zoom != 1) {
            zoomResult = camera.ChangeLiveViewZoom(1, false, false, kZoomTimeoutMs);
            if (live) {
                focusResult = camera.ApplySavedFocusSetting(kZoomTimeoutMs);
                focusApplied = true;
            }
        }
        {
            std::lock_guard<std::mutex> g(m_csFocusPosDesc);
            // Drops the previous descriptor. If the camera is not in PC priority or the query
            // fills nothing in, the null entry makes FocusRange fail further down.
            m_FocusPosDesc["FocusPos"] = nullptr;
            if (camera.GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC) {
                int64_t err = 0;
                camera.GetDevicePropDesc("FocusPos", m_FocusPosDesc, &err, kDescTimeoutMs);
            }
        }
        if (focusApplied) focusResult = camera.RevertFocusSetting(kZoomTimeoutMs);
        // The old zoom returns only if the focus setting was applied and reverted without error,
        // or was never touched.
        if (zoom != 1 && focusResult == 0) zoomResult = camera.ChangeLiveViewZoom(zoom, false, false, kZoomTimeoutMs);
        KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
        if (live) {
            // Live view restarts only after clean focus steps. Otherwise, or if the restart fails,
            // the live view controller is told to stop.
            liveResult = focusResult == 0 ? camera.StartLiveView(0, false) : stopResult;
            if (liveResult != 0 || focusResult != 0) lv->StopLiveView(true, true, true, 0);
            else liveResult = 0;
        }
        // After any failure both sides go back to a known zoom: 100 in the live view controller
        // and 1 in the camera.
        if (zoomResult != 0 || focusResult != 0 || liveResult != 0) {
            lv->SetZoom(100, true, true, true);
            camera.ChangeLiveViewZoom(1, false, false, kZoomTimeoutMs);
        }
        KVTFocusRange r;
        if (!FocusRange(&r)) {
            m_nFocusSpan = kSliderScale;
            // Without a usable range the request to switch on ends with bracketing off, so callers
            // should read the state back.
            m_bFocusBKTOn = false;
        } else {
            m_nFocusSpan = static_cast<int>(r.Span());
            // Unset end points both start in the middle of the range, for example 100 + 500 = 600
            // for a low end of 100 and a span of 1001. Points already chosen are kept.
            const int mid = static_cast<int>(r.LowEnd() + static_cast<int64_t>(r.Span() * 0.5));
            if (m_nEndPoint1 == kEndPointUnset) m_nEndPoint1 = mid;
            if (m_nEndPoint2 == kEndPointUnset) m_nEndPoint2 = mid;
            ApplySeriesRange(r);
        }
        if (switched) camera.SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, false);
    }
    // Has to follow the range check, which may have cleared m_bFocusBKTOn.
    UpdateSequenceRegistration();
    NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
    if (notify) camera.NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

void KVTCtrlSequentialShooting::SetFocusBKTEndPoint(int which, int slider) {
    if (which != 1 && which != 2) return;
    // Without a stored range this is kEndPointUnset, so the chosen end point becomes unset and the
    // series is not recomputed.
    const int position = FocusSliderToPosition(slider);
    (which == 1 ? m_nEndPoint1 : m_nEndPoint2) = position;
    KVTFocusRange r;
    if (FocusRange(&r)) ApplySeriesRange(r);
    NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
    if (m_pCamera) m_pCamera->NotifyEvent(static_cast<int64_t>(KVT_EVENTTYPE_CONTROL_ENABLE));
}

// Starts or ends picking an end point in live view. A number other than 1 or 2 only clears both
// selection flags, without events or live view changes.
void KVTCtrlSequentialShooting::SelectFocusBKTEndPoint(int which, bool on) {
    if (which != 1 && which != 2) {
        m_bEndPoint1Selecting = false;
        m_bEndPoint2Selecting = false;
        return;
    }
    (which == 1 ? m_bEndPoint1Selecting : m_bEndPoint2Selecting) = on;
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    if (on) {
        lv->NotifyEvent(KVT_EVENTTYPE_FOCUSBKT_SELECT_START, 0);
        if (m_pCamera) m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
        if (lv->m_nZoom != 100) lv->SetZoom(100, false, true, true);
        if (!lv->IsLiveViewActive()) {
            // Read before live view starts, so that ending the selection returns to camera
            // priority only if the camera was in it beforehand.
            const bool restore = m_pCamera && m_pCamera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_CAMERA && m_pCamera->IsSupportPriorityMode();
            if (lv->StartLiveView(0) != 0) {
                // A failed start ends the selection at once. The two end events balance the start
                // events sent above, and no undo flags are set.
                m_bEndPoint1Selecting = false;
                m_bEndPoint2Selecting = false;
                if (m_pCamera) m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
                lv->NotifyEvent(KVT_EVENTTYPE_FOCUSBKT_SELECT_END, 0);
                return;
            }
            m_bLiveViewStartedForFocusBKT = true;
            m_bPriorityChangedForFocusBKT = restore;
        }
        return;
    }
    if (m_pCamera) m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    lv->NotifyEvent(KVT_EVENTTYPE_FOCUSBKT_SELECT_END, 0);
    // Only live view started for this selection is stopped. The exchange reads and clears the flag
    // in one step, so a repeated end does not stop it again.
    if (m_bLiveViewStartedForFocusBKT.exchange(false)) lv->StopLiveView(true, true, true, 0);
    if (m_bPriorityChangedForFocusBKT.exchange(false) && m_pCamera) m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, false);
}

void KVTCtrlSequentialShooting::SetFocusBKTEndPointFromCamera(int which) {
    if (m_pCamera) {
        DevicePropMap m;
        // Naming the key creates an empty entry, which is the request that GetDeviceProp fills in.
        m["FocusPos"];
        KVCAMERA_CONDITION c;
        m_pCamera->GetCameraCondition(c, false, false);
        m_pCamera->GetDeviceProp(m, true);
        const DevicePropValue& v = m["FocusPos"];
        // A failed read or a value of another type keeps the old end point, though the selection
        // still ends below.
        if (v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG && (which == 1 || which == 2)) {
            (which == 1 ? m_nEndPoint1 : m_nEndPoint2) = static_cast<int>(v.GetLong());
            KVTFocusRange r;
            if (FocusRange(&r)) ApplySeriesRange(r);
        }
    }
    // Live view opened for the selection keeps running here. Its flag stays set until
    // SelectFocusBKTEndPoint is called with on false.
    m_bEndPoint1Selecting = false;
    m_bEndPoint2Selecting = false;
    NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
    if (m_pCamera) m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    KVTCtrlLiveview::GetInstance()->NotifyEvent(KVT_EVENTTYPE_FOCUSBKT_SELECT_END, 0);
}
