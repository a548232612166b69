// The camera-controls controller's AF-L, AE-L and WB-L buttons, the AF button and the unlock
// before mode changes and backups.
#include "kvcamera/KVCameraCondition.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTSessionIF.h"
#include "qsdk/QSDK.h"

namespace {

// Sends the lock, unlock and one-push AF commands and keeps live view, zoom and the focus setting
// in step with them. ToggleLock and ExecAF share one frame: announce the start, hold polling, stop
// live view, take PC priority for the command, give it back, restart the picture, announce the
// end. ToggleLock decides between locking and unlocking by the release status and brings in the
// temporary grid with the first of the AF and AE locks. UnlockAFAELock is the short form, without
// the live-view handling of its own.
constexpr int64_t kAFLockBit = 0x8000, kAELockBit = 0x4000, kWBLockBit = 0x2000;

// An invalid status reads as 0, that is, as no lock held.
int64_t StatusOf(DevicePropMap& map) {
    const DevicePropValue& v = map["ReleaseStatus"];
    return v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG ? v.GetLong() : 0;
}

}  // namespace

// Returns -1 when the status cannot be had. As a number -1 has all bits set, so callers must rule
// it out before masking.
int64_t KVTCtrlCamera::GetReleaseStatus(bool cachedOnly) {
    if (!m_pCamera) return -1;
    try {
        DevicePropMap map;
        map["ReleaseStatus"].SetEmpty();
        m_pCamera->GetDeviceProp(map, cachedOnly);
        const DevicePropValue& v = map["ReleaseStatus"];
        if (!DevicePropMap::IsAllValid(map) || v.GetType() != DEVICEPROP_TYPE_LONG) return -1;
        return v.GetLong();
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::GetReleaseStatus");
        return -1;
    }
}

bool KVTCtrlCamera::IsAFLocked() {
    const int64_t s = GetReleaseStatus(true);
    // Without the first test a failed read would look like a held lock.
    return s != -1 && (s & kAFLockBit) != 0;
}

bool KVTCtrlCamera::IsAELocked() {
    const int64_t s = GetReleaseStatus(true);
    return s != -1 && (s & kAELockBit) != 0;
}

bool KVTCtrlCamera::IsWBLocked() {
    if (!m_pCamera || !m_pCamera->IsSupportWBLock()) return false;
    const int64_t s = GetReleaseStatus(true);
    return s != -1 && (s & kWBLockBit) != 0;
}

// The button's own bit selects the branch: set means unlock, clear means lock. With a status of
// 0xC000 the AF button finds 0x8000 set and releases AF, while the AE bit 0x4000 keeps the grid
// and the focus setting as they are.
void KVTCtrlCamera::ToggleLock(LockKind kind) {
    if (!m_pCamera) return;
    const bool af = kind == LockKind::AF, wb = kind == LockKind::WB;
    const int64_t own = af ? kAFLockBit : wb ? kWBLockBit : kAELockBit;
    const int64_t other = af ? kAELockBit : kAFLockBit;
    bool manual = false;
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    try {
        DevicePropMap map;
        {
            PollingHeld polling(m_pCamera);
            if (af) {
                map["FocusMode"].SetEmpty();
                map["LiveViewImageSize"].SetEmpty();
            } else if (!m_pCamera->IsCommonModel()) {
                map["InterlockAEAFArea"].SetEmpty();
            }
            map["ReleaseStatus"].SetEmpty();
            m_pCamera->GetDeviceProp(map, true);
            // If any requested value is invalid, no command is sent and live view is not
            // interrupted.
            if (DevicePropMap::IsAllValid(map)) {
                KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
                const bool live = IsAppLiveViewRunning();
                const int64_t zoom = SavedZoom();
                const int64_t first = StatusOf(map);
                const bool zoomed = !wb && live && zoom != 1;
                const bool focusCondition = wb ? !m_pCamera->IsCommonModel() : zoom != 1;
                if (live) m_pCamera->StopLiveView(10000);
                // Polls the camera before reading the cached status, and refreshes map as well,
                // which the limiter part at the end relies on.
                const auto readBack = [&] {
                    KVCAMERA_CONDITION condition{};
                    m_pCamera->GetCameraCondition(condition, false, false);
                    m_pCamera->GetDeviceProp(map, true);
                    return StatusOf(map);
                };
                int64_t failure = 0;
                if (first & own) {
                    const bool switched = m_pCamera->SetTempPCPriorityMode();
                    // The switch may not have worked, so the priority is checked again before the
                    // command goes out.
                    if (m_pCamera->GetAppCameraPriorityMode(false) == QSDK_PRIORITY_PC) {
                        m_pCamera->Shoot(af   ? QSDK_RELEASE_AF_LOCK_OFF
                                         : wb ? QSDK_RELEASE_WB_LOCK_OFF
                                              : QSDK_RELEASE_AE_LOCK_OFF,
                                         nullptr, true, false, 1000);
                        // The grid belongs to AF and AE together, so it is taken back only when
                        // the other lock was not held.
                        if (!wb && !(first & other)) SetTemporaryFocusPoint25X(false, zoomed);
                    }
                    if (switched) m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, false);
                    const int64_t now = readBack();
                    // The same rule for the focus setting, but judged by the status read after the
                    // command.
                    if (live && !(now & other) && focusCondition) failure = m_pCamera->RevertFocusSetting(10000);
                    if (!wb && !m_pCamera->IsReleaseStatusBusy(false)) m_pCamera->UpdateFocusPosDesc();
                } else {
                    // Only the first of the AF and AE locks prepares the view and applies the
                    // saved focus setting; with one already held that has been done.
                    if (live && !(first & (kAFLockBit | kAELockBit))) {
                        lv->SetZoom(100, false, false, true);
                        lv->ApplyZoom(lv->m_nZoom, 0, true);
                        if (focusCondition) failure = m_pCamera->ApplySavedFocusSetting(10000);
                    }
                    const bool switched = m_pCamera->SetTempPCPriorityMode();
                    if (!wb && zoom != 1) m_pCamera->RestoreAFSettings(false);
                    if (m_pCamera->GetAppCameraPriorityMode(false) == QSDK_PRIORITY_PC) {
                        // In focus mode 1 the AF button does not lock but runs a one-push AF,
                        // start and end together. The flag manual later keeps the limiter display
                        // from being redrawn for it.
                        if (af && map["FocusMode"].GetLong() == 1) {
                            m_pCamera->Shoot(QSDK_RELEASE_MF_ONE_PUSH_AF, nullptr, true, false, 1000);
                            m_pCamera->Shoot(QSDK_RELEASE_MF_ONE_PUSH_AF_END, nullptr, true, false, 1000);
                            manual = true;
                        } else if (wb) {
                            m_pCamera->Shoot(QSDK_RELEASE_WB_LOCK_ON, nullptr, true, false, 1000);
                        } else {
                            // The finest grid must be in place before the lock command, and is
                            // already there if the other lock was held.
                            if (!(first & other)) SetTemporaryFocusPoint25X(true, zoomed);
                            m_pCamera->Shoot(af ? QSDK_RELEASE_AF_LOCK_ON : QSDK_RELEASE_AE_LOCK_ON, nullptr,
                                             true, false, 1000);
                        }
                    }
                    if (switched) m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, false);
                    const int64_t now = readBack();
                    if (!(now & own)) {
                        // The lock did not take: the grid and the focus settings go back.
                        if (!wb && !(first & other)) SetTemporaryFocusPoint25X(false, zoomed);
                        if (live && !(now & other) && focusCondition && !manual)
                            failure = m_pCamera->RevertFocusSetting(10000);
                    }
                }
                if (live) {
                    const int64_t restart = m_pCamera->StartLiveView(af ? 0 : 10000, 0);
                    // A failed focus setting counts like a failed restart, even when the picture
                    // has come back.
                    if (restart != 0 || failure != 0) {
                        StopOnFailure();
                        ZoomReset();
                    }
                    lv->NotifyNavigationMoved();
                }
                NotifyEvent(KVT_EVENTTYPE_SEQUENCE_CHANGED, 0);
            }
        }
        if (af && m_pCamera->IsSupportFocusLimiter() && map["ReleaseStatus"].m_Status == 0 &&
            map["ReleaseStatus"].GetType() == DEVICEPROP_TYPE_LONG) {
            // Stored first, because UpdateFocusLimiterDisplay reads it to decide whether the lock
            // keeps the panel shown.
            m_lAFLockBit = map["ReleaseStatus"].GetLong() & kAFLockBit;
            if (!manual) UpdateFocusLimiterDisplay(false);
        }
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::ToggleLock");
    }
    // Placed after the catch, so the start event gets its end even when an exception cut the work
    // short.
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

// Runs one autofocus as a start and an end command. If the focus mode cannot be read, nothing is
// sent except the two surrounding events.
void KVTCtrlCamera::ExecAF() {
    if (!m_pCamera) return;
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    try {
        PollingHeld polling(m_pCamera);
        int64_t focusMode = 0;
        if (ReadLong("FocusMode", true, &focusMode)) {
            KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
            const int64_t zoom = SavedZoom();
            const bool live = IsAppLiveViewRunning();
            int64_t stop = 0, failure = 0;
            if (live) {
                stop = m_pCamera->StopLiveView(0);
                // At magnification the saved focus setting is applied before the AF and reverted
                // after it.
                if (zoom != 1) failure = m_pCamera->ApplySavedFocusSetting(10000);
            }
            const bool switched = m_pCamera->SetTempPCPriorityMode();
            if (m_pCamera->GetAppCameraPriorityMode(false) == QSDK_PRIORITY_PC) {
                // The start and end commands are chosen by the same two tests, so they match:
                // focus mode 1 decides first, then the model.
                const int64_t start = focusMode == 1            ? QSDK_RELEASE_MF_ONE_PUSH_AF
                                      : m_pCamera->IsQuill2() ? QSDK_RELEASE_AF_LOCK_ON
                                                              : QSDK_RELEASE_ONE_PUSH_AF;
                const int64_t end = focusMode == 1            ? QSDK_RELEASE_MF_ONE_PUSH_AF_END
                                    : m_pCamera->IsQuill2() ? QSDK_RELEASE_AF_LOCK_OFF
                                                            : QSDK_RELEASE_ONE_PUSH_AF_END;
                m_pCamera->Shoot(start, nullptr, true, false, 1000);
                m_pCamera->Shoot(end, nullptr, true, false, 1000);
            }
            if (switched) m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, false);
            if (live) {
                if (zoom != 1) failure = m_pCamera->RevertFocusSetting(10000);
                if (failure == 0) {
                    // Single AF returns to the zoom noted at the start; other modes let the
                    // live-view controller apply its own zoom index.
                    if (m_pCamera->GetSavedFocusSetting().afMode == 32769) {
                        if (zoom != 1) m_pCamera->ChangeLiveViewZoom(zoom, false, false, 10000);
                    } else {
                        lv->ApplyZoom(lv->m_nZoom, 0, true);
                    }
                    // Reuses stop for the restart result, so the check below sees a failed start.
                    // After a failed revert the picture is not started at all.
                    stop = m_pCamera->StartLiveView(10000, 0);
                }
                if (stop != 0 || failure != 0) {
                    StopOnFailure();
                    ZoomReset();
                }
                lv->NotifyNavigationMoved();
            }
        }
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::ExecAF");
    }
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

// True means that no release failed, which includes the case where nothing was locked. An
// unreadable status gives false, as the locks are then unknown.
bool KVTCtrlCamera::UnlockAFAELock() {
    if (!m_pCamera) return false;
    if (m_pCamera->IsPell1()) return true;
    const int64_t status = GetReleaseStatus(true);
    if (status == -1) return false;
    // Both can end up true: if AF is released and AE fails, the status is read again and the
    // result is still false.
    bool failed = false, released = false;
    if (status & kAFLockBit) {
        const int64_t r = m_pCamera->Shoot(QSDK_RELEASE_AF_LOCK_OFF, nullptr, true, true, 1000);
        debugmsg("UnlockAFAELock: QSDK_RELEASE_N_AFOFF lRet = [%d]", static_cast<int>(r));
        (r == 0 ? released : failed) = true;
    }
    if (status & kAELockBit) {
        const int64_t r = m_pCamera->Shoot(QSDK_RELEASE_AE_LOCK_OFF, nullptr, true, true, 1000);
        debugmsg("UnlockAFAELock: QSDK_RELEASE_N_AEOFF lRet = [%d]", static_cast<int>(r));
        (r == 0 ? released : failed) = true;
    }
    if (released) {
        DevicePropValue v;
        // The value itself is not used; the read fetches the status anew after a lock has been
        // released.
        m_pCamera->GetDevicePropDirect("ReleaseStatus", v, true);
    }
    // Needs no check for held locks, since the call does nothing unless the temporary grid was
    // set.
    SetTemporaryFocusPoint25X(false, false);
    debugmsg("UnlockAFAELock: bResult = [%d]", failed ? 0 : 1);
    return !failed;
}
