// The tether service: the host's shots, each on a thread of its own.
#include "TetherService.h"

#include "TetherServiceParts.h"
#include "korvlr/KorvLR_IF.h"
#include "kvplatform/log.h"

using namespace tetherservice;

namespace {

constexpr int64_t kPriorityCamera = 1;
constexpr int64_t kPriorityComputer = 2;
constexpr int64_t kReleaseExSingle = 0x30003;
constexpr int64_t kReleaseExHalf = 0x10000;
constexpr int64_t kReleaseExFull = 0x20000;
constexpr int64_t kReleaseExEnd = 3;
constexpr int64_t kReleaseHalf = 512;
constexpr int64_t kReleaseFull = 1280;
constexpr int64_t kReleaseEnd = 12;

// Lock category 2 of the camera object for a shot thread's run.
class ShotCategory {
public:
    explicit ShotCategory(IKVTetherCamera& c) : c_(c) { c_.EnterCriticalSectionForBackup(2); }
    ~ShotCategory() { c_.LeaveCriticalSectionForBackup(2); }
    ShotCategory(const ShotCategory&) = delete;
    ShotCategory& operator=(const ShotCategory&) = delete;

private:
    IKVTetherCamera& c_;
};

}  // namespace

bool CImageCaptureTetherService::ShotThreadRunning(ShotThread& thread) {
    if (!thread.handle) return false;
    if (!thread.ended.load()) return true;
    // It only has its return left.
    WaitForSingleObject(thread.handle, kInfinite);
    CloseHandle(thread.handle);
    thread.handle = nullptr;
    return false;
}

void CImageCaptureTetherService::StartShotThread(ShotThread& thread, LPTHREAD_START_ROUTINE entry) {
    thread.ended.store(false);
    DWORD id = 0;
    thread.handle = CreateThread(nullptr, 0, entry, this, 0, &id);
    if (!thread.handle) debugmsg("shot thread not started");
}

int64_t CImageCaptureTetherService::ShootThreadProc(void* parameter) {
    if (!parameter) return 0;
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    s->ShootThread();
    s->m_hShootThread.ended.store(true);
    return 0;
}

int64_t CImageCaptureTetherService::BulbStartThreadProc(void* parameter) {
    if (!parameter) return 0;
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    s->BulbStartThread();
    s->m_hBulbStartThread.ended.store(true);
    return 0;
}

int64_t CImageCaptureTetherService::BulbEndThreadProc(void* parameter) {
    if (!parameter) return 0;
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    s->BulbEndThread();
    s->m_hBulbEndThread.ended.store(true);
    return 0;
}

void CImageCaptureTetherService::ShootThread() {
    debugmsg("ShootThreadProc start");
    if (m_isMovieMode.load()) {
        debugmsg("ShootThreadProc end movie mode");
        return;
    }
    IKVTetherCamera& c = *m_Camera;
    {
        ShotCategory category(c);
        c.SetShootMode(1);
        if (c.IsSupportReleaseEx()) {
            const bool liveView = c.IsAppStartLiveView() != 0;
            if (liveView) c.SetAppStopLiveView();
            bool restoreZoom = false;
            int64_t oldZoom = 1;
            if (!c.IsPell1() && c.GetLiveViewZoom() != 1) {
                oldZoom = c.GetLiveViewZoom();
                c.ChangeLiveViewZoom(1, false, false, 10000);
                if (liveView) {
                    c.ApplySavedFocusSetting(10000);
                    restoreZoom = true;
                }
            }
            if (c.GetAppCameraPriorityMode(0) != kPriorityCamera) {
                if (c.SetAppCameraPriorityMode(kPriorityCamera, 500, 0) != 0) {
                    debugmsg("BulbShoot: SetAppCameraPriorityMode error");
                    c.ShootEx(kReleaseExSingle, nullptr, false, false, 0);
                } else {
                    c.RestoreFocusMode();
                    c.ShootEx(kReleaseExSingle, nullptr, false, false, 0);
                    c.SetAppCameraPriorityMode(kPriorityComputer, 500, 0);
                    c.ChangeFocusModeToAFS();
                }
            } else {
                c.ShootEx(kReleaseExSingle, nullptr, false, false, 0);
            }
            if (restoreZoom) {
                c.RevertFocusSetting(10000);
                c.ChangeLiveViewZoom(oldZoom, false, false, 10000);
            }
            if (liveView) c.SetAppLiveViewMode(true, true);
        } else {
            uint32_t status = 0;
            c.Shoot(&status, false, true, 0);
        }
        c.SetShootMode(0);
        c.NotifyEvent(109);
    }
    debugmsg("ShootThreadProc end");
}

void CImageCaptureTetherService::RevertBulbPriority(int64_t mode, bool extended) {
    IKVTetherCamera& c = *m_Camera;
    const int64_t r = c.SetAppCameraPriorityMode(mode, 15000, 1);
    if (extended) c.ChangeFocusModeToAFS();
    if (!c.IsSupportPriorityMode()) {
        if (r != 0) c.ReSetAppCameraPriorityMode();
        c.NotifyEvent(114);
    }
}

void CImageCaptureTetherService::BulbStartThread() {
    debugmsg("BulbStartThreadProc start");
    IKVTetherCamera& c = *m_Camera;
    {
        ShotCategory category(c);
        WithLock(c.BulbLock(), [&] {
            c.SetShootMode(3);
            const int64_t priority = c.GetAppCameraPriorityMode(0);
            m_BulbPriorityMode.store(priority);
            c.SetBulbPriority(false);
            const bool extended = c.IsSupportReleaseEx();
            if ((!extended && priority == kPriorityCamera) || (extended && priority == kPriorityComputer)) {
                if (c.IsSupportPriorityMode()) c.SetForceMode();
                if (c.SetAppCameraPriorityMode(extended ? kPriorityCamera : kPriorityComputer, 500, 0) != 0) {
                    debugmsg("BulbStartThreadProc: SetAppCameraPriorityMode error");
                    // Live view stays as it runs: no exposure follows to bring it back.
                    c.SetShootMode(0);
                    return;
                }
                c.SetBulbPriority(true);
                if (extended) c.RestoreFocusMode();
                if (!c.IsSupportPriorityMode()) c.NotifyEvent(114);
            }
            const bool liveView = c.IsAppStartLiveView() != 0;
            if (liveView) {
                c.StopLiveView(0);
                c.SetAppLiveViewMode(c.IsAppStartLiveView() != 0, true);
            }
            const bool pressed =
                (extended ? c.ShootEx(kReleaseExHalf, nullptr, false, false, 1000)
                          : c.Shoot(kReleaseHalf, nullptr, false, false, 1000)) == 0 &&
                (extended ? c.ShootEx(kReleaseExFull, nullptr, false, false, 1000)
                          : c.Shoot(kReleaseFull, nullptr, false, false, 1000)) == 0;
            if (pressed) {
                c.NotifyEvent(105);
                c.SetShootMode(3);
                return;
            }
            c.NotifyEvent(106);
            c.SetShootMode(0);
            if (c.IsAppReStartLiveView()) c.StartLiveView(10000, 0);
            if (c.IsBulbPriority())
                RevertBulbPriority(extended ? kPriorityComputer : kPriorityCamera, extended);
        });
    }
    debugmsg("BulbStartThreadProc end");
}

void CImageCaptureTetherService::BulbEndThread() {
    debugmsg("BulbEndThreadProc start");
    IKVTetherCamera& c = *m_Camera;
    {
        ShotCategory category(c);
        c.SetShootMode(1);
        const bool extended = c.IsSupportReleaseEx();
        const int64_t r = extended ? c.ShootEx(kReleaseExEnd, nullptr, true, true, 0)
                                   : c.Shoot(kReleaseEnd, nullptr, true, true, 0);
        if (r != 0) debugmsg("Failure: Bulb shooting end.(QSDK_RELEASE_N_S1OFF)");
        if (c.IsAppReStartLiveView()) c.StartLiveView(10000, 0);
        const int64_t priority = m_BulbPriorityMode.load();
        if (!extended && priority == kPriorityCamera) RevertBulbPriority(kPriorityCamera, false);
        else if (extended && priority == kPriorityComputer) RevertBulbPriority(kPriorityComputer, true);
        c.SetShootMode(0);
        c.NotifyEvent(109);
    }
    debugmsg("BulbEndThreadProc end");
}
