/*
 * Shoots a series of pictures at a fixed interval on its own thread and reports progress to
 * listeners by event code. Start stores interval and count and launches the thread, which readies
 * zoom, priority mode and focus mode, alternates countdown and release, then undoes its changes.
 * Stop raises a flag that the loop takes up at its next wait, then joins, so another thread gets
 * control back after the camera is restored. Listeners run on the series thread. The counters
 * behind the text getters are atomic; stop flag, listener list and thread handle each have a
 * mutex.
 */
#include "kvcontrollers/KVTIntervalEventControl.h"

#include <cstdio>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraClock.h"
#include "kvcontrollers/KVTSessionIF.h"
#include "kvos/korvlr_util.h"
#include "qsdk/QSDK.h"

namespace {
constexpr int64_t kZoomTimeoutMs = 10000;
constexpr int64_t kFocusModeTimeoutMs = 500;
constexpr int32_t kUnlimitedCap = 99999;

// Integer division drops the fraction: 2,999,999 microseconds still count as 2 seconds, so the
// countdown changes only on full seconds.
int64_t wholeSecondsSince(int64_t t0) { return (CKVCamera::GetClock().NowMicros() - t0) / 1000000; }

bool writeFocusMode(CKVCamera& camera, int64_t mode) {
    DevicePropMap request;
    request["FocusMode"].AssignLong(mode);
    camera.SetDevicePropNoLock(request, false, kFocusModeTimeoutMs);
    // The outcome is read from the status left in the request entry, where 0 means the mode was
    // accepted.
    return request["FocusMode"].m_Status == 0;
}

bool snapshotFocusModeIsAFC(CKVCamera& camera) {
    DevicePropMap m;
    // Indexing creates the empty entry that names the property to read. A failed read or a value
    // that is not a long gives false, so the focus mode is then left alone.
    m["FocusMode"];
    camera.GetDeviceProp(m, true);
    const DevicePropValue& v = m["FocusMode"];
    return v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG && v.GetLong() == QSDK_FOCUS_AFC;
}
}  // namespace

CIntervalEventControl::CIntervalEventControl(CKVCamera* camera) : m_pCamera(camera) {}

CIntervalEventControl::~CIntervalEventControl() {
    Stop();
    // Only a destruction on the series' own thread (from a listener) leaves it unjoined; the
    // owner must not destroy the engine from its last code, INTERVAL_COMPLETE or INTERVAL_STOPPED.
    if (m_Thread.joinable()) m_Thread.detach();
}

void CIntervalEventControl::AddListener(uint64_t key, Callback callback, void* context) {
    std::lock_guard<std::mutex> g(m_csListeners);
    for (Listener& l : m_Listeners) {
        // A key stands for one listener: adding it again replaces callback and context instead of
        // causing a second call per event.
        if (l.key == key) {
            l.callback = callback;
            l.context = context;
            return;
        }
    }
    m_Listeners.push_back({key, callback, context});
}

void CIntervalEventControl::RemoveListener(uint64_t key) {
    std::lock_guard<std::mutex> g(m_csListeners);
    for (auto it = m_Listeners.begin(); it != m_Listeners.end(); ++it) {
        if (it->key == key) {
            m_Listeners.erase(it);
            return;
        }
    }
}

void CIntervalEventControl::NotifyListeners(int32_t code) {
    std::vector<Listener> copy;
    {
        std::lock_guard<std::mutex> g(m_csListeners);
        // Callbacks run on a copy with the mutex free, so a listener may add or remove listeners
        // itself. A removal made during a round takes effect from the next round.
        copy = m_Listeners;
    }
    for (const Listener& l : copy)
        if (l.callback) l.callback(code, l.context);
}

// Outside a series the stored id is the default one, which no running thread has, so the answer is
// then false.
bool CIntervalEventControl::OnSeriesThread() const { return m_ThreadId.load() == std::this_thread::get_id(); }

void CIntervalEventControl::Join() {
    // The series' own thread never touches the handle: Start may still be storing it.
    if (OnSeriesThread()) return;
    std::lock_guard<std::mutex> g(m_csThread);
    if (m_Thread.joinable()) m_Thread.join();
}

void CIntervalEventControl::Start(int32_t hours, int32_t minutes, int32_t seconds, int32_t count) {
    if (OnSeriesThread()) {
        debugmsg("CIntervalEventControl::Start refused on the series thread");
        return;
    }
    // Waits for an earlier series to end but does not ask it to stop; call Stop first to cut it
    // short. The fields below are set only once the old thread no longer uses them.
    Join();
    m_lInterval = int64_t(hours) * 3600 + int64_t(minutes) * 60 + int64_t(seconds);
    // Zero remaining makes the first picture due at once, without waiting one interval.
    m_lRemaining = 0;
    m_nTotal = count;
    m_nTaken = 0;
    {
        std::lock_guard<std::mutex> g(m_csStop);
        // Clears a stop request that arrived when no loop was left to consume it; otherwise the
        // new series would end at its first wait.
        m_bStop = false;
    }
    // Set before the thread exists, so the series counts as running as soon as Start returns.
    m_bRunning = true;
    std::lock_guard<std::mutex> g(m_csThread);
    m_Thread = std::thread([this] {
        m_ThreadId = std::this_thread::get_id();
        IntervalShootingThreadProc();
        m_ThreadId = std::thread::id();
    });
}

void CIntervalEventControl::Stop() {
    {
        // The flag changes under the mutex the wait uses, so the wake-up cannot fall between the
        // waiter's test and its sleep. Called from a listener, Stop only leaves the request, as
        // Join returns at once there.
        std::lock_guard<std::mutex> g(m_csStop);
        m_bStop = true;
    }
    m_StopCv.notify_all();
    Join();
}

bool CIntervalEventControl::WaitStop(int64_t ms) {
    std::unique_lock<std::mutex> lock(m_csStop);
    const bool set = CKVCamera::GetClock().WaitFor(lock, m_StopCv, [this] { return m_bStop; }, ms);
    if (set) m_bStop = false;  // auto-reset
    return set;
}

// Leading zero units are dropped, inner ones kept: 3725 gives "1 h 2 m 5 s", 3600 gives "1 h 0 m 0
// s" and 59 gives "59 s".
std::string CIntervalEventControl::RemainingTimeText(int64_t remaining) {
    const int64_t h = remaining / 3600;
    const int64_t m = (remaining - h * 3600) / 60;
    const int64_t s = remaining - h * 3600 - m * 60;
    char text[96];
    if (h >= 1)
        std::snprintf(text, sizeof text, "%lld h %lld m %lld s", (long long)h, (long long)m, (long long)s);
    else if (m >= 1)
        std::snprintf(text, sizeof text, "%lld m %lld s", (long long)m, (long long)s);
    else
        std::snprintf(text, sizeof text, "%lld s", (long long)s);
    return text;
}

void CIntervalEventControl::GetRemainingTimeString(std::string& out) const { out = RemainingTimeText(m_lRemaining.load()); }

void CIntervalEventControl::GetShotCountString(std::string& out) const {
    // A total of -1 means no limit, so only the taken count is shown: "7" instead of "7/20".
    const int32_t total = m_nTotal.load();
    out = total == -1 ? std::to_string(m_nTaken.load())
                      : std::to_string(m_nTaken.load()) + "/" + std::to_string(total);
}

void CIntervalEventControl::IntervalShootingThreadProc() {
    NotifyListeners(KVT_EVENTTYPE_INTERVAL_START);
    if (m_pCamera) RunSeries();
    // An unlimited series ends as stopped, since the taken count never equals -1.
    NotifyListeners(m_nTaken.load() == m_nTotal.load() ? KVT_EVENTTYPE_INTERVAL_COMPLETE : KVT_EVENTTYPE_INTERVAL_STOPPED);
    m_bRunning = false;
}

void CIntervalEventControl::RunSeries() {
    CKVCamera& camera = *m_pCamera;
    bool live = false;
    {
        KVTSessionIF session(&camera);
        if (session && session->IsAppStartLiveView()) {
            live = true;
            // Live view is marked stopped for the series, and the local flag remembers to mark it
            // running again at the end.
            session->SetAppStopLiveView();
        }
    }
    int64_t zoomToRestore = 1;
    bool zoomChanged = false;
    bool focusApplied = false;
    if (!camera.IsPell1()) {
        int64_t zoom = 1;
        // A failed read or a zoom of 1 skips the change, and with it the restore steps below.
        if (camera.GetThroughImageZoom(&zoom) == 0 && zoom != 1) {
            camera.ChangeLiveViewZoom(1, false, false, kZoomTimeoutMs);
            zoomToRestore = zoom;
            zoomChanged = true;
            if (live) {
                camera.ApplySavedFocusSetting(kZoomTimeoutMs);
                focusApplied = true;
            }
        }
    }
    const bool switched = camera.SetTempPCPriorityMode();
    const bool pcPriority = camera.GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC;
    bool restoreAFC = false;
    bool afsFailed = false;
    if (pcPriority && snapshotFocusModeIsAFC(camera)) {
        if (writeFocusMode(camera, QSDK_FOCUS_AFS)) {
            debugmsg("CIntervalEventControl::IntervalShootingThreadProc SetFocusMode AF-S");
            restoreAFC = true;
        } else {
            debugmsg("CIntervalEventControl::IntervalShootingThreadProc SetFocusMode AF-S error");
            afsFailed = true;
        }
    }
    // Without PC priority, or when AF-S was refused, no picture is taken, but the restore steps
    // below still run.
    if (pcPriority && !afsFailed) {
        CKVCameraClock& clock = CKVCamera::GetClock();
        const int64_t interval = m_lInterval.load();
        int64_t t0 = clock.NowMicros();
        for (;;) {
            bool due = true;
            if (m_lRemaining.load() > 0) {
                int64_t r = interval - wholeSecondsSince(t0);
                if (r < 0) r = 0;
                // Listeners hear of the countdown only when the whole second changes, not on each
                // slice. With an interval of 5 and 2.3 seconds gone, r is 3.
                if (r != m_lRemaining.load()) {
                    m_lRemaining = r;
                    NotifyListeners(KVT_EVENTTYPE_INTERVAL_COUNTDOWN);
                }
                due = m_lRemaining.load() <= 0;
            }
            if (due) {
                NotifyListeners(KVT_EVENTTYPE_INTERVAL_COUNTDOWN);
                NotifyListeners(KVT_EVENTTYPE_INTERVAL_SHOOT_BEGIN);
                // The interval runs from the start of the release, not its end. At 10 seconds, a
                // release taking 3 leaves 7 to wait; one taking 12 leaves 0 and the next picture
                // is due at once.
                t0 = clock.NowMicros();
                int64_t result;
                if (camera.IsPell1()) {
                    uint32_t status = 0;
                    result = camera.Shoot(&status, false, false, kReleaseTimeoutMs);
                } else {
                    result = camera.Shoot(QSDK_RELEASE_ONE_PICTURE, nullptr, false, false, kReleaseTimeoutMs);
                }
                NotifyListeners(KVT_EVENTTYPE_INTERVAL_SHOOT_DONE);
                const int32_t taken = m_nTaken.load();
                // Only an unlimited series stops counting at the cap; it goes on shooting while
                // the number stays at 99999.
                if (!(m_nTotal.load() == -1 && taken >= kUnlimitedCap)) m_nTaken = taken + 1;
                int64_t r = interval - wholeSecondsSince(t0);
                m_lRemaining = r < 0 ? 0 : r;
                NotifyListeners(KVT_EVENTTYPE_INTERVAL_COUNTDOWN);
                if (result != 0) break;
                if (m_nTotal.load() != -1 && m_nTaken.load() >= m_nTotal.load()) break;
            }
            // With nothing left to wait for, the zero timeout still checks for a stop request, so
            // back-to-back pictures can be interrupted as well.
            if (WaitStop(m_lRemaining.load() > 0 ? kSliceMs : 0)) break;
        }
    }
    // Runs before the priority mode is reset, since the switch to AF-S was also made under PC
    // priority.
    if (restoreAFC) {
        debugmsg(writeFocusMode(camera, QSDK_FOCUS_AFC) ? "CIntervalEventControl::IntervalShootingThreadProc SetFocusMode AF-C"
                                                   : "CIntervalEventControl::IntervalShootingThreadProc SetFocusMode AF-C error");
    }
    if (switched) {
        KVTSessionIF session(&camera);
        if (session) session->ReSetAppCameraPriorityMode();
    }
    if (focusApplied) camera.RevertFocusSetting(kZoomTimeoutMs);
    // The zoom goes back whenever it was changed, with live view running or not; with the
    // poller held off until live view is marked running again (its upkeep sets a zoom other
    // than 1 back to 1 while live view is not marked running).
    if (zoomChanged) camera.EnterCriticalSectionForPolling();
    if (zoomChanged) camera.ChangeLiveViewZoom(zoomToRestore, false, false, kZoomTimeoutMs);
    if (live) {
        KVTSessionIF session(&camera);
        if (session) session->SetAppLiveViewMode(true, true);
    }
    if (zoomChanged) camera.LeaveCriticalSectionForPolling();
}
