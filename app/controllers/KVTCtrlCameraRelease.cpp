// The camera-controls controller's release button: one picture, a bulb exposure and its end,
// the start and stop of a registered series, and the cancel of a release in progress.
#include <functional>

#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTCtrlTimelapse.h"
#include "kvcontrollers/KVTSessionIF.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "qsdk/QSDK.h"

namespace {

// The registered series by its id: the bracketing series of the sequential-shooting
// controller, or the time-lapse run.
void StartOrStopSeries(KVTController* series, bool start) {
    if (!series) return;
    // The kind picks the branch and the cast then checks the object's real type; a series of
    // another kind, or one whose cast fails, is left alone without a report.
    if (series->GetKind() == KVT_KIND_SEQUENTIAL_SHOOTING) {
        if (auto* bkt = dynamic_cast<KVTCtrlSequentialShooting*>(series)) start ? bkt->StartBKTShoot() : bkt->StopBKTShoot();
    } else if (series->GetKind() == KVT_KIND_TIMELAPSE) {
        if (auto* lapse = dynamic_cast<KVTCtrlTimelapse*>(series)) start ? lapse->StartTimeLapse() : lapse->StopTimeLapse();
    }
}

}  // namespace

void KVTCtrlCamera::ClearShortcutBusy() { CShortcutKeyManager::GetInstance().SetBusy(false); }

// Shoot writes 1 for a plain release and 2 for a series, ShootBulbStart writes 3 once the bulb
// exposure is open, and 0 means nothing runs. Without a session the mode is not stored.
void KVTCtrlCamera::SetSessionShootMode(int64_t mode) {
    KVTSessionIF s(m_pCamera);
    if (s) s->SetShootMode(static_cast<::ShootMode>(mode));
}

bool KVTCtrlCamera::IsAppLiveViewRunning() {
    KVTSessionIF s(m_pCamera);
    return s && s->IsAppStartLiveView() != 0;
}

int64_t KVTCtrlCamera::SavedZoom() {
    int64_t zoom = 1;
    m_pCamera->GetThroughImageZoom(&zoom);
    return zoom;
}

void KVTCtrlCamera::StopOnFailure() { KVTCtrlLiveview::GetInstance()->StopLiveView(true, true, true, 0); }

// The empty entry names the property to ask for, and the answer comes back in the same map. On
// false *out is not written, so the caller's old value stands.
bool KVTCtrlCamera::ReadLong(const char* name, bool cachedOnly, int64_t* out) {
    DevicePropMap map;
    map[name].SetEmpty();
    m_pCamera->GetDeviceProp(map, cachedOnly);
    const DevicePropValue& v = map[name];
    if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_LONG) return false;
    *out = v.GetLong();
    return true;
}

int64_t KVTCtrlCamera::WriteLong(const char* name, int64_t value, bool notify, long timeoutMs) {
    DevicePropMap map;
    map[name].SetLong(value);
    m_pCamera->SetDeviceProp(map, notify, timeoutMs);
    return map[name].m_Status;
}

void KVTCtrlCamera::ShootCancel() {
    if (!m_pCamera) return;
    if (m_pCamera->IsSupportReleaseEx())
        m_pCamera->ShootExCancel();
    else
        m_pCamera->ShootCancel();
}

bool KVTCtrlCamera::IsShootCancelSupported() { return m_pCamera && m_pCamera->IsSupportShootCancel(true); }

bool KVTCtrlCamera::IsBulbMode() { return m_pCamera && m_pCamera->IsBulb(); }

// True when a series is registered and the camera is ready for it, not that one is running: the
// busy test makes it false during a release. EndShooting therefore also looks at the shoot mode.
bool KVTCtrlCamera::IsSequenceShooting() {
    return m_pCamera && !m_pCamera->IsCommonModel() && !m_pCamera->IsReleaseStatusBusy(false) &&
           m_pRunningSequence.load() != nullptr;
}

bool KVTCtrlCamera::IsShootModeSequential() {
    return m_pCamera && ShootMode() == KVCAMERA_SHOOTMODE_SEQUENTIAL && !m_pCamera->IsReleaseStatusBusy(false);
}

void KVTCtrlCamera::ClearShootMode() {
    if (m_pCamera) SetSessionShootMode(0);
}

// Runs one press of the release button. With a series ready it starts that; otherwise it takes
// live view down, drops the zoom to 1, releases a picture or opens a bulb exposure, and puts both
// back. An opened bulb exposure returns with live view still down, and EndShooting does the
// restoring. Returns the release status, 0 for a series, and -1 without a camera or after an
// exception.
int64_t KVTCtrlCamera::Shoot() {
    if (!m_pCamera) {
        ClearShortcutBusy();
        return -1;
    }
    try {
        PollingHeld polling(m_pCamera);
        SetSessionShootMode(IsSequenceShooting() ? 2 : 1);
        if (IsSequenceShooting()) {
            // The mode is already 2 here, so EndShooting(false) takes its series branch: mode back
            // to 0 and SHOOT_END, with no stop sent to the series.
            if (m_pCamera->IsBulb()) {
                // A series cannot run on bulb: nothing starts.
                EndShooting(false);
                ClearShortcutBusy();
                return 0;
            }
            m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
            StartOrStopSeries(m_pRunningSequence.load(), true);
            ClearShortcutBusy();
            return 0;
        }
        if (m_pCamera->IsPell1()) {
            uint32_t status = 0;
            const int64_t r = m_pCamera->Shoot(&status, true, true, 0);
            SetSessionShootMode(0);
            ClearShortcutBusy();
            return r;
        }
        m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
        const bool live = IsAppLiveViewRunning();
        m_bLiveViewStoppedForShoot = live;
        if (live) m_pCamera->StopLiveView(0);
        // Kept in a member as well, because a bulb exposure is ended by a later EndShooting call
        // that has to restore the same zoom.
        m_lZoomBeforeShoot = SavedZoom();
        const int64_t zoom = m_lZoomBeforeShoot;
        // Example with live view on and a zoom of 5: zoom to 1, saved focus setting applied,
        // release, focus setting reverted, zoom back to 5. At zoom 1 none of the four steps around
        // the release runs.
        int64_t zoomFailed = zoom != 1 ? m_pCamera->ChangeLiveViewZoom(1, false, false, 10000) : 0;
        if (live && zoom != 1) m_pCamera->ApplySavedFocusSetting(10000);
        const int64_t status = m_pCamera->IsBulb() ? ShootBulbStart(live) : ShootOnePicture(live);
        // Only a release that is over by now is closed here. An opened bulb exposure has mode 3
        // and waits for EndShooting; a failed S1 has mode 0 and has done its own restoring; a
        // failed S2 keeps mode 1 and is cleaned up by this block.
        if (ShootMode() == KVCAMERA_SHOOTMODE_NORMAL) {
            const int64_t revert = live && zoom != 1 ? m_pCamera->RevertFocusSetting(10000) : 0;
            // The zoom goes back only once the focus setting is reverted. Its result replaces that
            // of the first zoom change, so ZoomReset depends on the final state.
            if (revert == 0 && zoom != 1) zoomFailed = m_pCamera->ChangeLiveViewZoom(zoom, false, false, 10000);
            if (live) {
                m_bLiveViewStoppedForShoot = false;
                if (revert != 0) {
                    StopOnFailure();
                } else if (KVTSessionIF s(m_pCamera); s) {
                    s->SetAppLiveViewMode(true, true);
                }
            }
            if (zoomFailed != 0 || revert != 0) ZoomReset();
            SetSessionShootMode(0);
            m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
        }
        return status;
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::Shoot");
        ClearShortcutBusy();
        return -1;
    }
}

int64_t KVTCtrlCamera::ShootOnePicture(bool) {
    // Cleared before the release call, so the shortcut keys are not held busy while a release that
    // can be cancelled runs.
    if (m_pCamera->IsSupportShootCancel(true)) ClearShortcutBusy();
    if (!m_pCamera->IsSupportReleaseEx())
        return m_pCamera->Shoot(QSDK_RELEASE_ONE_PICTURE, nullptr, true, false, 0);
    int64_t status = 0;
    bool switched = false;
    if (m_pCamera->GetAppCameraPriorityMode(false) != QSDK_PRIORITY_CAMERA) {
        if (m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 500, false) != 0) {
            debugmsg("BulbShoot: SetAppCameraPriorityMode error");
            status = -1;
        } else {
            m_pCamera->RestoreFocusMode();
            switched = true;
        }
    }
    int64_t driveMode = 0;
    const bool driveValid = WithValues([&] {
        const DevicePropValue& v = ValueEntry("DriveMode");
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_LONG) return false;
        driveMode = v.GetLong();
        return true;
    });
    // Multiple exposure and panorama release as single frame, then come back.
    const bool switchDrive = driveValid && (driveMode == 5 || driveMode == 7);
    bool release = true;
    // With a drive mode of 5 the camera is set to 4, releases, and is set to 5 again. If the
    // descriptor is missing or the write fails, no picture is taken, because it would be released
    // in the wrong drive mode.
    if (switchDrive) {
        const bool desc = WithDescs([&] { return Descriptor("DriveMode", false) != nullptr; });
        if (!desc) {
            status = -1;
            release = false;
        } else if (const int64_t w = WriteLong("DriveMode", 4, true, 5000); w != 0) {
            status = w;
            release = false;
        }
    }
    if (release) {
        m_pCamera->ShootEx(QSDK_RELEASEEX_ONE_PICTURE, nullptr, true, false, 0);
        if (switchDrive && WithDescs([&] { return Descriptor("DriveMode", false) != nullptr; }))
            WriteLong("DriveMode", driveMode, true, 5000);
    }
    if (switched) {
        m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 0, false);
        m_pCamera->ChangeFocusModeToAFS();
    }
    return status;
}

// Undoes the switch ShootBulbStart recorded in m_bBulbPriority. The two release interfaces switch
// in opposite directions: the extended one goes to camera priority and back to PC, the other to PC
// and back to camera.
void KVTCtrlCamera::SwitchBulbPriorityBack(bool extended) {
    if (!m_pCamera->m_bBulbPriority.load()) return;
    if (extended) {
        m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 0, false);
        m_pCamera->ChangeFocusModeToAFS();
    } else {
        m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, false);
    }
}

int64_t KVTCtrlCamera::ShootBulbStart(bool live) {
    const bool extended = m_pCamera->IsSupportReleaseEx();
    // Cleared first, so a switch recorded by an earlier exposure is not undone a second time.
    m_pCamera->m_bBulbPriority = 0;
    const int64_t wanted = extended ? QSDK_PRIORITY_CAMERA : QSDK_PRIORITY_PC;
    bool s1Failed = false;
    if (m_pCamera->GetAppCameraPriorityMode(false) != wanted) {
        m_pCamera->SetForceMode();
        // A refused switch counts as a failed S1: the release is not tried and the cleanup below
        // runs.
        if (m_pCamera->SetAppCameraPriorityMode(wanted, 500, false) != 0) {
            debugmsg("BulbShoot: SetAppCameraPriorityMode error");
            s1Failed = true;
        } else {
            if (extended) m_pCamera->RestoreFocusMode();
            m_pCamera->m_bBulbPriority = 1;
        }
    }
    if (!s1Failed)
        s1Failed = m_pCamera->Shoot(extended ? QSDK_RELEASEEX_BULB_S1_ON : QSDK_RELEASE_BULB_S1_ON, nullptr,
                                    false, false, 1000) != 0;
    // Nothing was exposed, so what Shoot prepared is undone here: priority, focus setting, zoom,
    // then live view. Zoom and live view come back only if the focus setting was reverted. Setting
    // the mode to 0 makes Shoot skip its own closing step, which would otherwise do this twice.
    if (s1Failed) {
        debugmsg("BulbShoot: RELEASE_S1ON error");
        SwitchBulbPriorityBack(extended);
        const int64_t zoom = m_lZoomBeforeShoot;
        const int64_t revert = live && zoom != 1 ? m_pCamera->RevertFocusSetting(10000) : 0;
        int64_t zoomFailed = 0, restart = 0;
        if (revert == 0 && zoom != 1) zoomFailed = m_pCamera->ChangeLiveViewZoom(zoom, false, false, 10000);
        if (live && revert == 0) restart = m_pCamera->StartLiveView(0, 0);
        if (live && (revert != 0 || restart != 0)) StopOnFailure();
        if (zoomFailed != 0 || revert != 0 || restart != 0) ZoomReset();
        m_bLiveViewStoppedForShoot = false;
        SetSessionShootMode(0);
        m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
        ClearShortcutBusy();
        return -1;
    }
    const int64_t status = m_pCamera->Shoot(extended ? QSDK_RELEASEEX_BULB_S2_ON : QSDK_RELEASE_BULB_S2_ON,
                                            nullptr, false, false, 1000);
    // Mode 3 is what EndShooting looks for. On failure the mode stays 1, so Shoot restores live
    // view and zoom.
    if (status == 0) {
        SetSessionShootMode(3);
    } else {
        debugmsg("BulbShoot: RELEASE_BULBS2_ON error");
        SwitchBulbPriorityBack(extended);
    }
    m_bLiveViewRunningForBulb = live;
    ClearShortcutBusy();
    return status;
}

// Ends a series or an open bulb exposure; in other modes it does nothing and returns 0. For a
// series, cancel decides between stopping it and only clearing the mode with SHOOT_END; for a bulb
// exposure the parameter is not looked at.
int64_t KVTCtrlCamera::EndShooting(bool cancel) {
    if (!m_pCamera) return 0;
    try {
        // A series that runs is ended even while the camera's last status reads busy (a focus
        // release shows as an AF lock until the next poll): left at 2, the shoot mode would
        // keep the controls off and refuse the host's shots for good.
        const bool seriesRunning = ShootMode() == KVCAMERA_SHOOTMODE_SEQUENTIAL && m_pRunningSequence.load() != nullptr;
        if (IsSequenceShooting() || seriesRunning) {
            if (cancel) {
                if (m_pCamera->IsSupportShootCancel(true)) ShootCancel();
                // The series reports its own end.
                StartOrStopSeries(m_pRunningSequence.load(), false);
            } else {
                SetSessionShootMode(0);
                m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
            }
            return 0;
        }
        if (ShootMode() != KVCAMERA_SHOOTMODE_BULB) return 0;
        // No longer bulb while the exposure is being closed, so a second call meanwhile returns at
        // the test above.
        SetSessionShootMode(1);
        if (m_pCamera->IsSupportShootCancel(true)) ClearShortcutBusy();
        const bool extended = m_pCamera->IsSupportReleaseEx();
        const int64_t result = extended ? m_pCamera->ShootEx(QSDK_RELEASEEX_BULB_END, nullptr, true, true, 0)
                                        : m_pCamera->Shoot(QSDK_RELEASE_BULB_END, nullptr, true, true, 0);
        if (m_pCamera->m_bBulbPriority.load()) {
            if (extended) {
                m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 0, true);
                m_pCamera->ChangeFocusModeToAFS();
            } else {
                m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, true);
            }
        }
        const int64_t zoom = m_lZoomBeforeShoot;
        int64_t revert = 0;
        if (zoom != 1) {
            revert = m_bLiveViewRunningForBulb ? m_pCamera->RevertFocusSetting(10000) : 0;
            if (m_pCamera->ChangeLiveViewZoom(zoom, false, false, 10000) != 0) {
                if (KVTSessionIF s(m_pCamera); s) s->SetThroughImageZoom(static_cast<long>(zoom));
            }
        }
        if (m_bLiveViewRunningForBulb) {
            // The zoom was put back above even though the focus setting did not revert; with live
            // view shut down it goes to 1 again.
            if (revert != 0) {
                m_bLiveViewStoppedForShoot = false;
                StopOnFailure();
                m_pCamera->ChangeLiveViewZoom(1, false, false, 10000);
            } else {
                // A camera that went away during the exposure gets no live view restart, but the
                // flag below is cleared all the same.
                if (m_pCamera->IsConnected()) {
                    if (KVTSessionIF s(m_pCamera); s) s->SetAppLiveViewMode(true, true);
                }
                m_bLiveViewStoppedForShoot = false;
            }
        }
        // The exposure is over: left at 1, the next press would be taken for a cancel and the
        // host's shots refused as busy.
        SetSessionShootMode(0);
        m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
        return result;
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::EndShooting");
        return -1;
    }
}
