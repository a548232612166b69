// The tether service: the host's shots, each on a thread of its own.
#include "kvtether/TetherService.h"

#include "TetherServiceParts.h"
#include "korvlr/KorvLR_IF.h"
#include "kvplatform/log.h"

using namespace tetherservice;

namespace {

// Lock category 2 of the camera object for a shot thread's run.
class ShotCategory {
public:
    // Holds the category from construction to destruction, so early returns and exceptions give it
    // back too. Copying is deleted because a second object would leave the category twice.
    explicit ShotCategory(IKVTetherCamera& c) : c_(c) { c_.EnterCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_SHOT); }
    ~ShotCategory() { c_.LeaveCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_SHOT); }
    ShotCategory(const ShotCategory&) = delete;
    ShotCategory& operator=(const ShotCategory&) = delete;

private:
    IKVTetherCamera& c_;
};

// What a release's result says, for the line about a shot that was not taken.
const char* ReleaseFailure(int64_t r) {
    switch (r) {
    case KORVLR_ERR_BUSY:
        return "the camera was busy";
    case KORVLR_ERR_NO_SESSION:
        return "no camera session was open";
    case KORVLR_ERR_CAMERA:
        return "the camera did not answer or refused it";
    default:
        return "the release failed";
    }
}

}  // namespace

// Tells whether the thread still runs and also cleans up after one that has ended: it joins the
// thread, closes the handle and sets it to null, which makes the ShotThread ready for another
// start.
bool CImageCaptureTetherService::ShotThreadRunning(ShotThread& thread) {
    if (!thread.handle) return false;
    if (!thread.ended.load()) return true;
    // It only has its return left.
    WaitForSingleObject(thread.handle, kInfinite);
    CloseHandle(thread.handle);
    thread.handle = nullptr;
    return false;
}

// Overwrites the handle, so the ShotThread must hold none: ShotThreadRunning has to have returned
// false first.
bool CImageCaptureTetherService::StartShotThread(ShotThread& thread, LPTHREAD_START_ROUTINE entry) {
    // Cleared before the thread exists. A short run can set the flag before CreateThread returns,
    // and clearing it afterwards would make ShotThreadRunning report a finished thread as running
    // for good.
    thread.ended.store(false);
    DWORD id = 0;
    thread.handle = CreateThread(nullptr, 0, entry, this, 0, &id);
    if (!thread.handle) debugmsg("shot thread not started");
    return thread.handle != nullptr;
}

int64_t CImageCaptureTetherService::ShootThreadProc(void* parameter) {
    if (!parameter) return 0;
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    Contained("ShootThreadProc", [&] { s->ShootThread(); });
    // The last use of the service by this thread: once the flag is set, ShotThreadRunning may wait
    // for the thread and close its handle.
    s->m_hShootThread.ended.store(true);
    return 0;
}

int64_t CImageCaptureTetherService::BulbStartThreadProc(void* parameter) {
    if (!parameter) return 0;
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    Contained("BulbStartThreadProc", [&] { s->BulbStartThread(); });
    s->m_hBulbStartThread.ended.store(true);
    return 0;
}

int64_t CImageCaptureTetherService::BulbEndThreadProc(void* parameter) {
    if (!parameter) return 0;
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    Contained("BulbEndThreadProc", [&] { s->BulbEndThread(); });
    s->m_hBulbEndThread.ended.store(true);
    return 0;
}

int64_t CImageCaptureTetherService::CancelThreadProc(void* parameter) {
    if (!parameter) return 0;
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    // No ShotCategory is taken here, because the shot thread holds it through the release that
    // this call is meant to cancel.
    IKVTetherCamera& c = *s->m_Camera;
    if (c.IsSupportShootCancel(false)) {
        debugmsg("Shoot Cancel");
        // The same test as in ShootThread, so the cancel call matches the kind of release in
        // progress.
        if (c.IsSupportReleaseEx())
            c.ShootExCancel();
        else
            c.ShootCancel();
    }
    s->m_hCancelThread.ended.store(true);
    return 0;
}

// Takes one picture. With the extended release it first stops live view, sets the zoom to 1 and
// gives the camera priority, then undoes these steps once the release has returned. Movie mode
// ends the run before the category is taken and without a SHOT_FINISHED event.
void CImageCaptureTetherService::ShootThread() {
    debugmsg("ShootThreadProc start");
    if (m_isMovieMode.load()) {
        debugmsg("ShootThreadProc end movie mode");
        return;
    }
    IKVTetherCamera& c = *m_Camera;
    int64_t released = 0;
    {
        ShotCategory category(c);
        c.SetShootMode(KVCAMERA_SHOOTMODE_NORMAL);
        if (c.IsSupportReleaseEx()) {
            // Remembered before live view is stopped, since it decides later whether live view and
            // zoom are brought back.
            const bool liveView = c.IsAppStartLiveView() != 0;
            if (liveView) c.SetAppStopLiveView();
            bool restoreZoom = false;
            int64_t oldZoom = 1;
            // With live view running at zoom 5, oldZoom becomes 5, the shot is taken at zoom 1,
            // and 5 is set again afterwards.
            if (!c.IsPell1() && c.GetLiveViewZoom() != 1) {
                oldZoom = c.GetLiveViewZoom();
                c.ChangeLiveViewZoom(1, false, false, 10000);
                if (liveView) {
                    c.ApplySavedFocusSetting(10000);
                    restoreZoom = true;
                }
            }
            if (c.GetAppCameraPriorityMode(0) != QSDK_PRIORITY_CAMERA) {
                if (c.SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 500, 0) != 0) {
                    debugmsg("BulbShoot: SetAppCameraPriorityMode error");
                    // The picture is still attempted when the switch fails. As the priority did
                    // not change, there is none to give back.
                    released = c.ShootEx(QSDK_RELEASEEX_ONE_PICTURE, nullptr, false, false, 0);
                } else {
                    c.RestoreFocusMode();
                    released = c.ShootEx(QSDK_RELEASEEX_ONE_PICTURE, nullptr, false, false, 0);
                    // The priority returns to the PC before the focus mode is changed, the reverse
                    // of the order before the release.
                    c.SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 500, 0);
                    c.ChangeFocusModeToAFS();
                }
            } else {
                released = c.ShootEx(QSDK_RELEASEEX_ONE_PICTURE, nullptr, false, false, 0);
            }
            if (restoreZoom) {
                // Undone in reverse: the focus setting was applied after the zoom change, so it is
                // reverted before it.
                c.RevertFocusSetting(10000);
                c.ChangeLiveViewZoom(oldZoom, false, false, 10000);
            }
            if (liveView) c.SetAppLiveViewMode(true, true);
        } else {
            uint32_t status = 0;
            released = c.Shoot(&status, false, true, 0);
        }
        // Also reached after a failed release, so listeners hear that the shot is over in either
        // case.
        c.SetShootMode(KVCAMERA_SHOOTMODE_NONE);
        c.NotifyEvent(KVT_EVENTTYPE_SHOT_FINISHED);
    }
    // The host had its "ok" when the shot started: this line is what tells of its failure.
    if (released != 0) kvp::systemLog("tethrix", "The shot the host asked for was not taken: %s.", ReleaseFailure(released));
    debugmsg("ShootThreadProc end");
}

// Puts the priority back after a bulb exposure, for both the failed start and the normal end.
// Where priority mode is not supported, a failed switch is followed by a reset and the change is
// announced, as BulbStartThread announced the switch.
void CImageCaptureTetherService::RevertBulbPriority(int64_t mode, bool extended) {
    IKVTetherCamera& c = *m_Camera;
    const int64_t r = c.SetAppCameraPriorityMode(mode, 15000, 1);
    if (extended) c.ChangeFocusModeToAFS();
    if (!c.IsSupportPriorityMode()) {
        if (r != 0) c.ReSetAppCameraPriorityMode();
        c.NotifyEvent(KVT_EVENTTYPE_BULB_PRIORITY_CHANGED);
    }
}

// Presses the bulb release and returns with the exposure running. On success the shoot mode stays
// BULB, and the switched priority and stopped live view are left for BulbEndThread to restore; a
// refused press is undone here.
void CImageCaptureTetherService::BulbStartThread() {
    debugmsg("BulbStartThreadProc start");
    IKVTetherCamera& c = *m_Camera;
    {
        ShotCategory category(c);
        // A lambda, so that each return inside it drops the bulb lock and still reaches the
        // closing log line.
        [&] {
            std::lock_guard bulb(c.BulbLock());
            c.SetShootMode(KVCAMERA_SHOOTMODE_BULB);
            const int64_t priority = c.GetAppCameraPriorityMode(0);
            // Stored before any switch, because BulbEndThread needs the priority that was in force
            // before the exposure.
            m_BulbPriorityMode.store(priority);
            c.SetBulbPriority(false);
            const bool extended = c.IsSupportReleaseEx();
            // The extended release needs camera priority, the plain one PC priority. An extended
            // camera at PC is switched to CAMERA; one already at CAMERA skips the block.
            if ((!extended && priority == QSDK_PRIORITY_CAMERA) || (extended && priority == QSDK_PRIORITY_PC)) {
                if (c.IsSupportPriorityMode()) c.SetForceMode();
                if (c.SetAppCameraPriorityMode(extended ? QSDK_PRIORITY_CAMERA : QSDK_PRIORITY_PC, 500, 0) != 0) {
                    debugmsg("BulbStartThreadProc: SetAppCameraPriorityMode error");
                    kvp::systemLog("tethrix", "The bulb exposure the host asked for did not start: the priority could "
                                              "not be switched.");
                    // Live view stays as it runs: no exposure follows to bring it back.
                    c.SetShootMode(KVCAMERA_SHOOTMODE_NONE);
                    return;
                }
                // Set only after a successful switch; the failure path below reads it to know
                // whether there is something to revert.
                c.SetBulbPriority(true);
                if (extended) c.RestoreFocusMode();
                if (!c.IsSupportPriorityMode()) c.NotifyEvent(KVT_EVENTTYPE_BULB_PRIORITY_CHANGED);
            }
            const bool liveView = c.IsAppStartLiveView() != 0;
            if (liveView) {
                c.StopLiveView(0);
                c.SetAppLiveViewMode(c.IsAppStartLiveView() != 0, true);
            }
            // S2 is pressed only if S1 was accepted, and a failure of either one counts as a
            // refused press.
            const bool pressed =
                (extended ? c.ShootEx(QSDK_RELEASEEX_BULB_S1_ON, nullptr, false, false, 1000)
                          : c.Shoot(QSDK_RELEASE_BULB_S1_ON, nullptr, false, false, 1000)) == 0 &&
                (extended ? c.ShootEx(QSDK_RELEASEEX_BULB_S2_ON, nullptr, false, false, 1000)
                          : c.Shoot(QSDK_RELEASE_BULB_S2_ON, nullptr, false, false, 1000)) == 0;
            if (pressed) {
                c.NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
                c.SetShootMode(KVCAMERA_SHOOTMODE_BULB);
                return;
            }
            kvp::systemLog("tethrix", "The bulb exposure the host asked for did not start: the camera refused the press.");
            c.NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
            c.SetShootMode(KVCAMERA_SHOOTMODE_NONE);
            if (c.IsAppReStartLiveView()) c.StartLiveView(10000, 0);
            // The old priority follows from the release kind, since a switch happens in one
            // direction for each: extended came from PC, plain from CAMERA.
            if (c.IsBulbPriority())
                RevertBulbPriority(extended ? QSDK_PRIORITY_PC : QSDK_PRIORITY_CAMERA, extended);
        }();
    }
    debugmsg("BulbStartThreadProc end");
}

// Ends the exposure that BulbStartThread began and restores what it left changed. A failed release
// is logged but does not cut this short: live view, priority and shoot mode are still dealt with,
// and SHOT_FINISHED is sent.
void CImageCaptureTetherService::BulbEndThread() {
    debugmsg("BulbEndThreadProc start");
    IKVTetherCamera& c = *m_Camera;
    {
        ShotCategory category(c);
        c.SetShootMode(KVCAMERA_SHOOTMODE_NORMAL);
        const bool extended = c.IsSupportReleaseEx();
        const int64_t r = extended ? c.ShootEx(QSDK_RELEASEEX_BULB_END, nullptr, true, true, 0)
                                   : c.Shoot(QSDK_RELEASE_BULB_END, nullptr, true, true, 0);
        if (r != 0) {
            debugmsg("Failure: Bulb shooting end.(QSDK_RELEASE_N_S1OFF)");
            kvp::systemLog("tethrix", "The bulb exposure could not be ended: %s.", ReleaseFailure(r));
        }
        if (c.IsAppReStartLiveView()) c.StartLiveView(10000, 0);
        // The same pairs as at the start, tested against the stored priority: extended with PC
        // goes back to PC, while extended with CAMERA was never switched and needs nothing.
        const int64_t priority = m_BulbPriorityMode.load();
        if (!extended && priority == QSDK_PRIORITY_CAMERA) RevertBulbPriority(QSDK_PRIORITY_CAMERA, false);
        else if (extended && priority == QSDK_PRIORITY_PC) RevertBulbPriority(QSDK_PRIORITY_PC, true);
        c.SetShootMode(KVCAMERA_SHOOTMODE_NONE);
        c.NotifyEvent(KVT_EVENTTYPE_SHOT_FINISHED);
    }
    debugmsg("BulbEndThreadProc end");
}
