// Releases of the shutter: one at a time under the shooting ownership, the temporary computer
// priority and AF-S around them, busy retries on the camera-object clock, the focus-limiter
// events, and after a release that took a picture the wait for its image. Also the dummy shot,
// release cancel, and the session's shoot mode.
#include <algorithm>
#include <functional>
#include <vector>

#include "KVCameraBinding.h"
#include "KVCameraSnapshot.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraClock.h"
#include "kvcamera/KVCameraOwner.h"
#include "qsdk/QSDK.h"

using kvcamera::SnapshotLong;
using kvcamera::WithLock;

namespace {

// Handed to each focus-mode write around a release.
constexpr long kFocusWriteMs = 500;
constexpr long kMediaRecordWriteMs = 5000;
// The limit in WaitNewImage. It is checked between reads, so a slow read can make the whole wait
// longer.
constexpr int64_t kImageWaitMs = 5000;
// Bounds the buffer in IsSupportShootCancel, whatever count the camera reports.
constexpr long kMaxReleaseCodes = 512;

// True only when every bit of the mask is set, which matters for masks of several bits; a plain
// `code & mask` would accept any one of them.
bool has(int64_t code, int64_t mask) { return (code & mask) == mask; }
// Whole milliseconds, rounded down: 1999 microseconds count as 1.
int64_t elapsedMs(CKVCameraClock& clock, int64_t startedMicros) { return (clock.NowMicros() - startedMicros) / 1000; }

}  // namespace

// Never waits: if another release holds the flag, the answer is false at once. Test and set happen
// under one lock, so two callers cannot both get true, and each true needs one
// ReleaseShootringOwnerShip call.
bool CKVCamera::GetShootringOwnerShip() {
    return WithLock(m_csShootOwner, [&] {
        if (m_bShootOwner) return false;
        m_bShootOwner = 1;
        return true;
    });
}

// Clears the flag without asking who set it, so only the caller that was granted ownership may
// call it.
void CKVCamera::ReleaseShootringOwnerShip() {
    WithLock(m_csShootOwner, [&] { m_bShootOwner = 0; });
}

// Polls the owner until it answers 1 or more, or -1; other answers mean another try. The caller is
// not told which end was reached. The first read comes before the time check, so there is always
// at least one.
void CKVCamera::WaitNewImage() {
    CKVCameraOwner* owner = m_pOwner.load();
    if (!owner) return;
    CKVCameraClock& clock = GetClock();
    const int64_t started = clock.NowMicros();
    while (true) {
        const int64_t read = owner->ReadNewImage();
        if (read >= 1 || read == -1) return;
        if (elapsedMs(clock, started) >= kImageWaitMs) {
            debugmsg("CKVCamera::WaitNewImage no image");
            return;
        }
        clock.Yield();
    }
}

// The session's flag is changed before listeners hear of it, so a listener that asks the session
// during the event finds the new state.
void CKVCamera::AnnounceShooting(bool running) {
    if (m_pKorvLR) m_pKorvLR->SetCanShoot(!running);
    NotifyListeners(running ? KVT_EVENTTYPE_SHOOT_START : KVT_EVENTTYPE_SHOOT_END);
}

// Success is judged by the status that the write leaves in the map, not by a return value.
bool CKVCamera::WriteFocusMode(int64_t mode) {
    DevicePropMap map;
    map["FocusMode"].SetLong(mode);
    SetDevicePropNoLock(map, false, kFocusWriteMs);
    return map["FocusMode"].m_Status == 0;
}

// The frame shared by the three release methods: take ownership, announce, run the body under the
// owner's shot lock, announce the end, give ownership back. The body must not start another
// release through here, as that would be refused as busy, and it must return normally, because the
// closing steps are plain statements after it.
int64_t CKVCamera::RunRelease(const char* name, bool announce, const std::function<int64_t()>& body) {
    // Turned away before any announcement, so listeners get no start or end event for a refused
    // release.
    if (!GetShootringOwnerShip()) {
        debugmsg("CKVCamera::%s GetShootringOwnerShip error", name);
        return KORVLR_ERR_BUSY;
    }
    if (announce) AnnounceShooting(true);
    int64_t r = -1;
    {
        // The owner's shot lock, held for the release's whole length.
        std::unique_lock<KorvLRCriticalSection> shot;
        // Without an owner the release still runs, just without this lock. The block ends before
        // the end event, so listeners are not called with the lock held by this method.
        if (CKVCameraOwner* owner = m_pOwner.load()) shot = std::unique_lock(owner->m_csShot);
        r = body();
    }
    if (announce) AnnounceShooting(false);
    debugmsg("CKVCamera::%s end iRet=[0x%08x(%d)]", name, static_cast<unsigned>(r), static_cast<int>(r));
    ReleaseShootringOwnerShip();
    return r;
}

// Releases through the bound Shoot function, which takes no release code. KORVLR_ERR_BUSY is
// retried until the timeout unless singleTry is set; any other result ends the loop.
int64_t CKVCamera::Shoot(uint32_t* status, bool singleTry, bool announce, int64_t timeoutMs) {
    debugmsg("CKVCamera::Shoot m_hKorvLR=[0x%08x]",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(kvcamera::binding().hKorvLR)));
    return RunRelease("Shoot", announce, [&] {
        if (status) *status = 0;
        CKVCameraClock& clock = GetClock();
        const int64_t started = clock.NowMicros();
        bool hadPriority = false;
        // Camera priority is given up for the shot and put back here only if the release fails.
        // After a success the method waits for the image instead.
        if (IsSupportPriorityMode() && GetAppCameraPriorityMode(0) == QSDK_PRIORITY_CAMERA) {
            SetForceMode();
            hadPriority = true;
        }
        kvcamera::Binding& b = kvcamera::binding();
        int64_t r = -1;
        while (true) {
            const bool limiter = IsSupportFocusLimiter();
            if (limiter) NotifyListeners(KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_START);
            r = b.fn.Shoot ? b.fn.Shoot(&b.hKorvLR) : -1;
            NotifyListeners(KVT_EVENTTYPE_SHOT_RETURNED);
            if (limiter) NotifyListeners(KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_END);
            // Tested after the attempt, so even a timeout of 0 gives one try. The limiter events
            // are sent in pairs for each attempt, retries included.
            if (singleTry || r != KORVLR_ERR_BUSY || elapsedMs(clock, started) >= timeoutMs) break;
            clock.Yield();
        }
        if (r == 0) WaitNewImage();
        else if (hadPriority) SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, 0);
        return r;
    });
}

// Releases with a code of bit flags. Preparation comes first, and if any step of it fails the
// camera is not released and the result is -1; the restoring steps at the end run all the same, so
// whatever had been changed is undone.
int64_t CKVCamera::Shoot(int64_t code, int64_t* status, bool singleTry, bool announce, int64_t timeoutMs) {
    debugmsg("CKVCamera::Shoot m_hKorvLR=[0x%08x], lReleaseMode=[%ld]",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(kvcamera::binding().hKorvLR)), static_cast<long>(code));
    return RunRelease("Shoot", announce, [&] {
        int64_t r = -1;
        // The focus mode as the release found it: both AF-S rules look at it, so a code with
        // both bits writes AF-S twice.
        int64_t focusMode = 0;
        // False when the snapshot cannot supply the focus mode, and then no AF-S switch is made.
        const bool afc = SnapshotLong(*this, "FocusMode", &focusMode) && focusMode == QSDK_FOCUS_AFC;
        bool tempPriority = false;
        bool restoreAFC = false;
        bool prepared = true;
        if (IsSupportPriorityMode()) {
            if (GetAppCameraPriorityMode(0) != QSDK_PRIORITY_PC) {
                SetForceMode();
                // On failure tempPriority stays false, so the end of the method does not undo a
                // change that was not made.
                if (!m_pKorvLR || m_pKorvLR->SetTempPCPriorityModeForShoot() != 0) {
                    debugmsg("CKVCamera::Shoot SetTempPCPriorityModeForShoot error");
                    prepared = false;
                } else {
                    tempPriority = true;
                }
            }
            // This switch lasts for the present call only, and it sits inside the priority branch,
            // so a camera without priority modes skips it.
            if (prepared && has(code, QSDK_RELEASE_ONE_PICTURE) && afc) {
                if (!WriteFocusMode(QSDK_FOCUS_AFS)) {
                    debugmsg("CKVCamera::Shoot SetFocusMode AF-S error");
                    prepared = false;
                } else {
                    debugmsg("CKVCamera::Shoot SetFocusMode AF-S");
                    m_bAFSForHalfPress.store(false);
                    restoreAFC = true;
                }
            }
        }
        // This switch is meant to outlast the call: clearing restoreAFC leaves AF-S in place on
        // success, and the stored flag tells a later call to bring AF-C back. It applies with or
        // without priority modes.
        if (prepared && (code & 0x200) && afc) {
            if (!WriteFocusMode(QSDK_FOCUS_AFS)) {
                debugmsg("CKVCamera::Shoot SetFocusMode AF-S error");
                prepared = false;
            } else {
                debugmsg("CKVCamera::Shoot SetFocusMode AF-S");
                m_bAFSForHalfPress.store(true);
                restoreAFC = false;
            }
        }
        if (prepared) {
            CKVCameraClock& clock = GetClock();
            const int64_t started = clock.NowMicros();
            const bool display = has(code, QSDK_RELEASE_ONE_PICTURE) ||
                                 has(code, QSDK_RELEASE_MF_ONE_PUSH_AF) ||
                                 has(code, QSDK_RELEASE_ONE_PUSH_AF);
            while (true) {
                const bool limiter = IsSupportFocusLimiter();
                bool shown = false;
                // For a code with only BULB_S2_ON, `shown` stays false. The start event then has
                // no end event in this call if the release succeeds; the end comes with a later
                // BULB_END, or at once if the release fails.
                if (limiter && (display || has(code, QSDK_RELEASE_BULB_S2_ON))) {
                    NotifyListeners(KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_START);
                    shown = display;
                }
                long second = 0;
                r = m_pKorvLR ? m_pKorvLR->AppRelease(static_cast<long>(code), &second) : -1;
                if (status) *status = second;
                if (QSDK_ReleaseTakesPicture(code)) NotifyListeners(KVT_EVENTTYPE_SHOT_RETURNED);
                if (limiter && (has(code, QSDK_RELEASE_BULB_END) || shown ||
                                (has(code, QSDK_RELEASE_BULB_S2_ON) && r != 0)))
                    NotifyListeners(KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_END);
                // This path retries on QSDK_ERR_BUSY_RETRY, not on the busy code used by the
                // overload without a release code.
                if (singleTry || r != QSDK_ERR_BUSY_RETRY || elapsedMs(clock, started) >= timeoutMs) break;
                clock.Yield();
            }
        }
        // AF-C returns after a one-picture switch, or after a kept one when the bulb ends or a
        // release fails. For example, a 0x200 call that returns 0 leaves AF-S on, and the next
        // call with BULB_END writes AF-C. The flag is cleared before the write, so a failed write
        // is not tried again.
        if (restoreAFC || (m_bAFSForHalfPress.load() && (has(code, QSDK_RELEASE_BULB_END) || r != 0))) {
            m_bAFSForHalfPress.store(false);
            debugmsg(WriteFocusMode(QSDK_FOCUS_AFC) ? "CKVCamera::Shoot SetFocusMode AF-C"
                                               : "CKVCamera::Shoot SetFocusMode AF-C error");
        }
        // After a picture the session sets the wanted priority itself once it read the image.
        if (r == 0 && m_pKorvLR && !m_pKorvLR->GetDummyShoot() && QSDK_ReleaseTakesPicture(code)) WaitNewImage();
        else if (tempPriority) SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, 0);
        return r;
    });
}

// Works like the code-based Shoot but with the extended codes, and it changes neither the priority
// nor the focus mode.
int64_t CKVCamera::ShootEx(int64_t code, int64_t* status, bool singleTry, bool announce, int64_t timeoutMs) {
    debugmsg("CKVCamera::ShootEx m_hKorvLR=[0x%08x], lReleaseMode=[%ld]",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(kvcamera::binding().hKorvLR)), static_cast<long>(code));
    return RunRelease("ShootEx", announce, [&] {
        int64_t r = -1;
        CKVCameraClock& clock = GetClock();
        const int64_t started = clock.NowMicros();
        // FULL_PRESS needs all its bits, while either bit of 0x9000000 is enough.
        const bool display = has(code, QSDK_RELEASEEX_FULL_PRESS) || (code & 0x9000000) != 0;
        while (true) {
            const bool limiter = IsSupportFocusLimiter();
            bool shown = false;
            if (limiter && (display || (code & QSDK_RELEASEEX_BULB_S2_ON))) {
                NotifyListeners(KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_START);
                shown = display;
            }
            long second = 0;
            r = m_pKorvLR ? m_pKorvLR->AppReleaseEX(static_cast<long>(code), &second) : -1;
            if (status) *status = second;
            if (QSDK_ReleaseExTakesPicture(code)) NotifyListeners(KVT_EVENTTYPE_SHOT_RETURNED);
            if (limiter &&
                (has(code, QSDK_RELEASEEX_BULB_END) || shown || ((code & QSDK_RELEASEEX_BULB_S2_ON) && r != 0)))
                NotifyListeners(KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_END);
            // The image wait belongs to this exit alone. Running out of time below means that the
            // last answer was still busy, so there is no picture to wait for.
            if (singleTry || r != QSDK_ERR_BUSY_RETRY) {
                if (r == 0 && m_pKorvLR && !m_pKorvLR->GetDummyShoot() && QSDK_ReleaseExTakesPicture(code)) WaitNewImage();
                break;
            }
            if (elapsedMs(clock, started) >= timeoutMs) break;
            clock.Yield();
        }
        return r;
    });
}

// Goes straight to the session without RunRelease. A release in progress holds the ownership and
// the shot lock, so a cancel that asked for them could not reach the camera until that release was
// over.
void CKVCamera::ShootCancel() {
    debugmsg("CKVCamera::ShootCancel");
    long second = 1;
    if (m_pKorvLR) m_pKorvLR->AppRelease(QSDK_RELEASE_CANCEL, &second);
}

void CKVCamera::ShootExCancel() {
    debugmsg("CKVCamera::ShootExCancel");
    long second = 1;
    if (m_pKorvLR) m_pKorvLR->AppReleaseEX(QSDK_RELEASEEX_CANCEL, &second);
}

// Looks for the cancel code in the camera's release list, using the extended list when the camera
// has one. With fromCache the list comes from the property descriptions; otherwise the SDK is
// asked directly.
bool CKVCamera::IsSupportShootCancel(bool fromCache) {
    const bool ex = IsSupportReleaseEx();
    const int64_t wanted = ex ? QSDK_RELEASEEX_CANCEL : QSDK_RELEASE_CANCEL;
    if (fromCache) {
        DeviceMap<DeviceCapInfo*> map;
        map["CapRelease"] = nullptr;
        GetDevicePropDescList(map, true);
        const DeviceCapInfo* d = map["CapRelease"];  // the map owns it
        // The entry was set to null beforehand, so a description that was not supplied reads as
        // not supported.
        return d && std::find(d->m_ValueList.begin(), d->m_ValueList.end(), wanted) != d->m_ValueList.end();
    }
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!s) return false;
    long count = 0;
    // Asked twice: first with a null buffer for the count, then for the codes. A count of 600 is
    // cut to 512 by the buffer size, and `read` tells the second call how much room there is.
    if ((ex ? s->KLR_CapReleaseEx(&count, nullptr) : s->KLR_CapRelease(&count, nullptr)) != 0 || count < 1)
        return false;
    std::vector<long> codes(static_cast<size_t>(std::min<long>(count, kMaxReleaseCodes)));
    long read = static_cast<long>(codes.size());
    if ((ex ? s->KLR_CapReleaseEx(&read, codes.data()) : s->KLR_CapRelease(&read, codes.data())) != 0) return false;
    // A camera that answers more codes than asked for is read only as far as asked.
    const size_t n = static_cast<size_t>(std::clamp<long>(read, 0, static_cast<long>(codes.size())));
    return std::find(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n), wanted) !=
           codes.begin() + static_cast<std::ptrdiff_t>(n);
}

// Takes a shot with media recording switched off and then restores the earlier setting. The order
// matters: the old value must be known before anything is written, and a failure up to the
// switch-off returns -1 without a shot.
int64_t CKVCamera::DummyShoot(uint32_t* status, int64_t timeoutMs) {
    if (status) *status = 0;
    int64_t mediaRecord = 0;
    if (!SnapshotLong(*this, "MediaRecord", &mediaRecord)) return -1;
    DevicePropMap none;
    none["MediaRecord"].SetLong(QSDK_MEDIAREC_NONE);
    SetDeviceProp(none, false, kMediaRecordWriteMs);
    if (none["MediaRecord"].m_Status != 0) return -1;
    // Set before the release because the code-based Shoot looks at it to skip the image wait. It
    // is cleared here only if the release fails; after a success it stays set.
    if (m_pKorvLR) m_pKorvLR->SetDummyShoot(true);
    // Only "Pell-1" passes `status` on; for other models it keeps the 0 written above.
    const int64_t r = IsPell1() ? Shoot(status, false, false, timeoutMs)
                                : Shoot(QSDK_RELEASE_ONE_PICTURE, nullptr, false, false, timeoutMs);
    if (r != 0 && m_pKorvLR) m_pKorvLR->SetDummyShoot(false);
    DevicePropMap back;
    back["MediaRecord"].SetLong(mediaRecord);
    SetDeviceProp(back, false, kMediaRecordWriteMs);
    // A setting that could not be restored gives -1 even when the shot itself succeeded.
    return back["MediaRecord"].m_Status != 0 ? -1 : r;
}

// Follows the busy bit of the release status. While it is set, the session gets mode 3 for bulb or
// 1 otherwise, and only if that differs from its present mode.
void CKVCamera::UpdateShootMode(int32_t releaseStatus) {
    if (!m_pKorvLR) return;
    if (static_cast<uint32_t>(releaseStatus) & QSDK_RELSTATUS_BUSY) {
        const ShootMode wanted = IsBulb() ? 3 : 1;
        if (m_pKorvLR->GetShootMode() != wanted) {
            m_pKorvLR->SetShootMode(wanted);
            m_bShootModeFlag.store(1);
        }
    } else if (m_bShootModeFlag.load()) {
        m_pKorvLR->SetShootMode(KVCAMERA_SHOOTMODE_NONE);
        m_bShootModeFlag.store(0);
    }
}

bool CKVCamera::IsBulb() {
    int64_t bulb = 0;
    // A snapshot that cannot supply the value counts as not bulb.
    return SnapshotLong(*this, "BulbShoot", &bulb) && bulb == 1;
}

void CKVCamera::GetBufferCapacity(int64_t* images, int64_t* free) {
    long shootFrames = 0, blankFrames = 0;
    // On failure the outputs are left as they were, so callers should give them a starting value.
    // Either pointer may be null.
    if (!m_pKorvLR || m_pKorvLR->GetBufferCapacity(&shootFrames, &blankFrames) != 0) return;
    if (images) *images = shootFrames;
    if (free) *free = blankFrames;
}
