// The bracketing series of the sequential-shooting controller: its thread, the preparation and
// restoration of the camera around it, and the exposure and focus series.
#include <climits>
#include <cmath>

#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTSeriesLink.h"
#include "kvcontrollers/KVTSessionIF.h"
#include "kvos/korvlr_util.h"
#include "qsdk/QSDK.h"

namespace {
// Given to the series' releases and to its property writes. The focus-mode writes around the
// series go through writeFocusMode with 500 ms instead.
constexpr long kSeriesTimeoutMs = 32000;
constexpr int64_t kZoomTimeoutMs = 10000;
constexpr long kFocusModeTimeoutMs = 500;

// Success is read from the entry's own status after the write, not from what SetDevicePropNoLock
// returns, so a false result means that this one property was not accepted.
bool writeFocusMode(CKVCamera& camera, int64_t mode) {
    DevicePropMap request;
    request["FocusMode"].AssignLong(mode);
    camera.SetDevicePropNoLock(request, false, kFocusModeTimeoutMs);
    return request["FocusMode"].m_Status == 0;
}
}  // namespace

long KVTCtrlSequentialShooting::ModeRelease() {
    return static_cast<long>(m_pCamera->Shoot(QSDK_RELEASE_ONE_PICTURE, nullptr, false, false, kSeriesTimeoutMs));
}
// Takes no counted picture: ExposureBKTShoot uses it on cameras other than Pell1, before it writes
// FocusMode, and goes on whatever it returns.
long KVTCtrlSequentialShooting::FocusRelease() {
    return static_cast<long>(m_pCamera->Shoot(QSDK_RELEASE_AF_LOCK_ON, nullptr, false, false, kSeriesTimeoutMs));
}
// Callers ignore the result and leave m_nShotCounter alone, so a dummy shot never shows up in the
// series' progress.
long KVTCtrlSequentialShooting::DummyShot() {
    uint32_t status = 0;
    return static_cast<long>(m_pCamera->DummyShoot(&status, kSeriesTimeoutMs));
}
// Pell1 releases through the Shoot overload without a release code, other cameras through
// ModeRelease. Only the exposure steps choose this way; a focus series calls ModeRelease directly
// on either kind.
long KVTCtrlSequentialShooting::StepRelease() {
    if (!m_pCamera->IsPell1()) return ModeRelease();
    uint32_t status = 0;
    return static_cast<long>(m_pCamera->Shoot(&status, false, false, kSeriesTimeoutMs));
}

void KVTCtrlSequentialShooting::StartBKTShoot() {
    if (!m_pCamera) return;
    // Marked before the thread exists, so a second quick start finds the series running.
    if (m_bSeriesRunning.exchange(true)) return;
    // A finished series leaves m_Thread joinable, and assigning a new thread over a joinable one
    // would terminate the program. Normally the old thread is joined. A start made from the
    // series' own thread, possible once that thread has cleared the running flag and is in its end
    // handling, cannot join itself, so it detaches and m_csSeries makes the new thread wait its
    // turn.
    std::lock_guard<std::mutex> g(m_csThread);
    if (m_Thread.joinable()) {
        if (m_SeriesThreadId.load() == std::this_thread::get_id())
            m_Thread.detach();
        else
            m_Thread.join();
    }
    // A stop left over from the previous series would otherwise end the new one before its first
    // picture.
    m_bStopRequested = false;
    m_Thread = std::thread(&KVTCtrlSequentialShooting::BKTShootThreadProc, this);
}

// Does one of two things. While a series runs it only raises the flag, which the series looks at
// between shots, so a release under way is completed. With no series running it does the end
// handling itself.
void KVTCtrlSequentialShooting::StopBKTShoot() {
    if (m_bSeriesRunning)
        m_bStopRequested = true;
    else
        KVTSeriesEndShooting(false);
}

void KVTCtrlSequentialShooting::BKTShootThreadProc(KVTCtrlSequentialShooting* self) {
    self->m_SeriesThreadId = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> series(self->m_csSeries);
        self->m_bSeriesRunning = true;
        // An exception that left the thread function would terminate the program. Caught here, it
        // still lets the end handling below run.
        try {
            self->BKTShoot_Exec();
        } catch (...) {
            KVTLogCaught("KVTCtrlSequentialShooting::BKTShoot_Exec");
        }
        // The flag must fall before StopBKTShoot: with it still set, the call would only request a
        // stop and the end handling would be skipped.
        self->m_bSeriesRunning = false;
        self->StopBKTShoot();
    }
    self->m_SeriesThreadId = std::thread::id();
}

// The condition and the value cache are both read anew before the values are picked out, because
// BKTShoot_Exec later writes these values back to the camera.
void KVTCtrlSequentialShooting::SaveBKTSettings(BKTSavedSettings& out) {
    KVCAMERA_CONDITION c;
    m_pCamera->GetCameraCondition(c, false, false);
    WithValues([&] { m_pCamera->GetDeviceProp(m_ValueCache, true); });
    out.ShutterSpeed = GetDevicePropValue("ShutterSpeed");
    out.Aperture = GetDevicePropValue("Aperture");
    out.AEMode = GetDevicePropValue("AEMode");
    out.DynamicRange = GetDevicePropValue("DynamicRange");
    out.FocusMode = GetDevicePropValue("FocusMode");
    out.Sensitivity = GetDevicePropValue("Sensitivity");
    out.ExposureBias = GetDevicePropValue("ExposureBias");
}

// The value is copied out first, so the descriptor lookup does not run inside WithValues. The
// answer is the nearest allowed value's position. It is also 0 when the value has an error status
// or there is no descriptor, so a caller cannot tell these cases from a real first position.
long KVTCtrlSequentialShooting::GetCurrentValueIndex(const char* name) {
    DevicePropValue value;
    bool have = false;
    WithValues([&] {
        DevicePropValue& v = ValueEntry(name);
        if (v.m_Status == 0) {
            value = v;
            have = true;
        }
    });
    if (!have) return 0;
    return WithDescs([&]() -> long {
        DeviceCapInfo* d = Descriptor(name, false);
        return d ? KVTFindNearestValueIndex(value, d->m_ValueList) : 0;
    });
}

// Prepares the camera, runs one series and undoes the preparation. The order matters: PC priority
// comes first, the settings are saved before anything below alters them, then live view stops, the
// zoom goes to 1 and AF-C becomes AF-S. Each undo step depends on a local flag, so only what was
// really changed is put back.
void KVTCtrlSequentialShooting::BKTShoot_Exec() {
    CKVCamera& camera = *m_pCamera;
    const bool switched = camera.SetTempPCPriorityMode();
    if (camera.GetAppCameraPriorityMode(0) != QSDK_PRIORITY_PC) return;
    BKTSavedSettings saved{};
    SaveBKTSettings(saved);
    bool live = false;
    {
        KVTSessionIF session(&camera);
        live = session && session->IsAppStartLiveView();
    }
    if (live) camera.StopLiveView(0);
    int64_t zoomToRestore = 1;
    bool zoomChanged = false, focusApplied = false;
    int64_t zoom = 1;
    // The zoom is touched only when it could be read and is not 1 already. The old value is kept
    // in zoomToRestore, and the saved focus setting is applied only if live view had been running.
    if (!camera.IsPell1() && camera.GetThroughImageZoom(&zoom) == 0 && zoom != 1) {
        camera.ChangeLiveViewZoom(1, false, false, kZoomTimeoutMs);
        if (live) {
            camera.ApplySavedFocusSetting(kZoomTimeoutMs);
            focusApplied = true;
        }
        zoomChanged = true;
        zoomToRestore = zoom;
    }
    bool afcSwitched = false;
    bool afsRefused = false;
    {
        DevicePropMap m;
        // The bare lookup creates the entry, so the map passed to GetDeviceProp names the property
        // to read.
        m["FocusMode"];
        camera.GetDeviceProp(m, true);
        const DevicePropValue& v = m["FocusMode"];
        if (v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG && v.GetLong() == QSDK_FOCUS_AFC) {
            if (writeFocusMode(camera, QSDK_FOCUS_AFS)) {
                debugmsg("KVTCtrlSequentialShooting::BKTShoot_Exec SetFocusMode AF-S");
                afcSwitched = true;
            } else {
                debugmsg("KVTCtrlSequentialShooting::BKTShoot_Exec SetFocusMode AF-S error");
                // A refused AF-S skips the series and the write-back of the settings, but the
                // zoom, live view and priority below are still restored.
                afsRefused = true;
            }
        }
    }
    if (!afsRefused) {
        // A total of 0 tells FocusBKTShoot that it runs alone. In a combined series
        // ExposureBKTShoot stores its own count first, and the focus series multiplies it.
        m_nShotCounter = 0;
        m_nShotTotal = 0;
        // With both kinds switched on, the exposure series leads and runs a whole focus series at
        // each of its shots.
        if (m_isExposureBKTOn)
            ExposureBKTShoot(saved);
        else if (m_bFocusBKTOn)
            FocusBKTShoot(saved);
        m_bSettingsHeld = false;
        // The mode is written before the shutter speed and aperture, the same order in which the
        // series set them. Sensitivity is saved but missing here because the series only reads it.
        const std::pair<const char*, long> back[] = {{"AEMode", saved.AEMode},           {"DynamicRange", saved.DynamicRange},
                                                     {"ShutterSpeed", saved.ShutterSpeed}, {"Aperture", saved.Aperture},
                                                     {"ExposureBias", saved.ExposureBias}, {"FocusMode", saved.FocusMode}};
        for (const auto& [name, value] : back) SetDeviceProp(name, value, kSeriesTimeoutMs);
        if (afcSwitched)
            debugmsg(writeFocusMode(camera, QSDK_FOCUS_AFC) ? "KVTCtrlSequentialShooting::BKTShoot_Exec SetFocusMode AF-C"
                                                       : "KVTCtrlSequentialShooting::BKTShoot_Exec SetFocusMode AF-C error");
    }
    if (focusApplied) camera.RevertFocusSetting(kZoomTimeoutMs);
    {
        // The zoom back and live view marked running again, with the poller held off: its
        // upkeep sets a zoom other than 1 back to 1 while live view is not marked running, and
        // the restart then kept 1.
        kvcamera::PollingHeld held(&camera, zoomChanged);
        if (zoomChanged) camera.ChangeLiveViewZoom(zoomToRestore, false, false, kZoomTimeoutMs);
        if (live) {
            if (zoomChanged) camera.RevertFocusSetting(kZoomTimeoutMs);
            KVTSessionIF session(&camera);
            if (session) session->SetAppLiveViewMode(true, true);
        }
    }
    // Priority is given back only if this run switched it; a camera already in PC priority stays
    // there.
    if (switched) {
        KVTSessionIF session(&camera);
        if (session) session->ReSetAppCameraPriorityMode();
    }
    // The series' own fresh reads stored the camera as it stood between its steps (the first
    // half press's AF lock among it) in the snapshot, which the panes read at the series' end
    // as a camera still busy; the poller reports no change for what its own record never saw.
    // One more read leaves the snapshot as the camera is now.
    KVCAMERA_CONDITION now;
    camera.GetCameraCondition(now, false, false);
}

// Brings the camera to AEMode 1 with the exposure it had, turns shutter speed and aperture into
// positions in their allowed values, then shoots the steps. The saved mode is passed to the count
// and step calculations because the camera's own mode has been overwritten by then.
void KVTCtrlSequentialShooting::ExposureBKTShoot(BKTSavedSettings saved) {
    CKVCamera& camera = *m_pCamera;
    if (saved.DynamicRange == 65535) SetDeviceProp("DynamicRange", 100, kSeriesTimeoutMs);
    bool dummyDone = false;
    // The focusing release, or the dummy shot on Pell1, has to come before the write, while the
    // previous focus mode is still in force.
    if (saved.FocusMode != 1) {
        if (camera.IsPell1()) {
            debugmsg("DUMMY Shooting.");
            DummyShot();
            dummyDone = true;
        } else {
            FocusRelease();
        }
        SetDeviceProp("FocusMode", 1, kSeriesTimeoutMs);
    }
    // A negative Sensitivity calls for a dummy shot first; the one Pell1 may have taken above
    // serves for this too.
    if (!dummyDone && saved.Sensitivity < 0) DummyShot();
    SetDeviceProp("ExposureBias", 0, kSeriesTimeoutMs);
    {
        KVCAMERA_CONDITION a;
        // Read before the mode is changed, so the shutter speed and aperture in use at that moment
        // can be written back under AEMode 1 and become the centre of the series.
        camera.GetCameraCondition(a, false, false);
        if (saved.AEMode != 1) {
            SetDeviceProp("AEMode", 1, kSeriesTimeoutMs);
            SetDeviceProp("ShutterSpeed", static_cast<long>(a.lShutterSpeed), kSeriesTimeoutMs);
            SetDeviceProp("Aperture", static_cast<long>(a.lAperture), kSeriesTimeoutMs);
        }
        KVCAMERA_CONDITION b;
        camera.GetCameraCondition(b, false, false);
    }
    NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
    m_bSettingsHeld = true;
    // The positions worked out below refer to the lists of allowed values, so these are renewed
    // after the mode change and before the first lookup.
    camera.UpdateDevicePropDescCache();

    long s0 = GetCurrentValueIndex("ShutterSpeed");
    long sFirst = 0, sLast = 0;
    GetDevicePropRange("ShutterSpeed", &sFirst, &sLast);
    if (sLast != 0) {
        WithDescs([&] {
            DeviceCapInfo* d = Descriptor("ShutterSpeed", true);
            // Bulb, the last allowed value, is never a step of the series.
            if (d && !d->m_ValueList.empty() && d->m_ValueList.back() == -1) {
                sLast -= 1;
                // A start on the removed position moves down with it: with sLast 9 and s0 9, both
                // become 8, while an s0 of 5 stays.
                if (sLast < s0) s0 -= 1;
            }
        });
    }
    const long a0 = GetDevicePropIndex("Aperture");
    long aFirst = 0, aLast = 0;
    GetDevicePropRange("Aperture", &aFirst, &aLast);
    m_nShotTotal = CountExposureBKTShots(s0, sFirst, sLast, a0, aFirst, aLast, saved.AEMode);
    debugmsg("ExposureBracketing Shoot TotalCount [%d]", m_nShotTotal.load());

    auto finish = [&] { debugmsg("  ---------- Shoot FINISH ( %d, %d )", m_nShotCounter.load(), m_nShotTotal.load()); };
    if (m_bStopRequested) return finish();
    // One shot at the steps' current settings: a focus series or a release. False ends it all.
    auto shootHere = [&](const char* endLine) -> bool {
        // The focus series counts its own pictures, so the counter is not raised here. Any result
        // other than 0, including the -1 of a stop, ends the exposure series as well.
        if (m_bFocusBKTOn) {
            const long r = FocusBKTShoot(saved);
            debugmsg(endLine, r);
            return r == 0;
        }
        const long r = StepRelease();
        if (r != 0) {
            debugmsg("  ---------- Exposure BKT Shoot Failed.");
            debugmsg("             Reason [ Failed Shoot Image. ]");
            debugmsg(endLine, r);
            return false;
        }
        m_nShotCounter += 1;
        debugmsg("Shooting Count - Exposure BKT : ( %d / %d)", m_nShotCounter.load(), m_nShotTotal.load());
        debugmsg(endLine, 0L);
        return true;
    };
    const int order = m_ExposureBKTShootOrder;
    // Order 0 takes the picture at the starting settings ahead of the loop; for other orders the
    // loop's steps alone decide what is shot.
    if (order == 0) {
        debugmsg("First Time Shoot START");
        if (!shootHere("First Time Shoot END lRet=[%ld]")) return finish();
    }
    const int n = m_ExposureBKTShootCnt;
    if (n <= 0 || m_bStopRequested) return finish();
    long curShutter = s0, curAperture = a0;
    for (const KVTExposureStep& s :
         KVTExposureBracketSteps(order, m_ExposureBKTShootStep, n, s0, sFirst, sLast, a0, aFirst, aLast, saved.AEMode)) {
        bool changed = false;
        // Only a position that differs from the previous step's is written. If neither differs, as
        // when two steps in a row have shutter 5 and aperture 3, no picture is taken, so the same
        // exposure is not shot twice running.
        if (s.shutter != curShutter) {
            SetDevicePropByIndex("ShutterSpeed", s.shutter, kSeriesTimeoutMs);
            changed = true;
        }
        if (s.aperture != curAperture) {
            SetDevicePropByIndex("Aperture", s.aperture, kSeriesTimeoutMs);
            changed = true;
        }
        // Updated for skipped steps too, since their settings have been sent to the camera and the
        // next step must be compared with them.
        curShutter = s.shutter;
        curAperture = s.aperture;
        debugmsg("Loop [%2d] stepCounter [%3ld] ShutterSpeed [%2ld]  Aperture [%2ld]", s.i, s.offset, s.shutter, s.aperture);
        if (s.centreSkipped) {
            debugmsg("  ---------- Skip Center Potision");
            debugmsg("  ---------- Shoot Skip");
        } else if (!changed) {
            debugmsg("  ---------- Shoot Skip");
        } else {
            debugmsg("  ---------- Shoot START");
            if (!shootHere("  ---------- Shoot END lRet=[%ld]")) return finish();
        }
        if (s.i == n || m_bStopRequested) break;
    }
    finish();
}

// Runs alone or once for each exposure shot. Returns 0 when done or when there is no usable focus
// range, -1 after a stop or a total too large, and otherwise the code of the write or release that
// failed.
long KVTCtrlSequentialShooting::FocusBKTShoot(BKTSavedSettings) {
    // Read before AEMode is written, so that the same exposure can be set again under mode 1.
    const long ss = GetDevicePropValue("ShutterSpeed");
    const long ap = GetDevicePropValue("Aperture");
    const long iso = GetDevicePropValue("Sensitivity");
    if (iso < 0) {
        debugmsg("DUMMY Shooting.");
        DummyShot();
    }
    if (GetDevicePropValue("AEMode") != 1) {
        SetDeviceProp("AEMode", 1, kSeriesTimeoutMs);
        SetDeviceProp("ShutterSpeed", ss, kSeriesTimeoutMs);
        SetDeviceProp("Aperture", ap, kSeriesTimeoutMs);
    }
    SetDeviceProp("ExposureBias", 0, kSeriesTimeoutMs);
    if (GetDevicePropValue("DynamicRange") == 65535) SetDeviceProp("DynamicRange", 100, kSeriesTimeoutMs);
    if (GetDevicePropValue("FocusMode") != 1) SetDeviceProp("FocusMode", 1, kSeriesTimeoutMs);

    long result = 0;
    KVTFocusRange r;
    // Without a usable range there is nothing to step through.
    if (FocusRange(&r)) {
        const KVTFocusSeriesRange range = KVTComputeFocusSeriesRange(r, m_nEndPoint1, m_nEndPoint2);
        m_nFocusStart = range.start;
        m_nFocusEnd = range.end;
        // Widened before subtracting, so that ends far apart cannot overflow.
        const int64_t w = std::llabs(int64_t(range.start) - int64_t(range.end));
        int count = range.count;
        m_nFocusComputedCnt = count;
        double move = static_cast<double>(r.S);
        const int u = m_nFocusUserCnt;
        // A user count that differs from the computed one replaces it and respaces the positions:
        // over a width of 100, 5 pictures give a move of 100 / 4 = 25. A count of 1 takes the full
        // width, which avoids dividing by zero.
        if (u != 0 && u != count) {
            move = u >= 2 ? static_cast<double>(w) / (u - 1) : static_cast<double>(w);
            count = u;
            m_nFocusComputedCnt = count;
        }
        debugmsg("FocusBracketing Parameter -- before Correct [start - end]=[%ld, %ld]", long(range.start), long(range.end));
        // Half of what is left over after the last position, which centres the series in the
        // range. From 0 to 100 with a move of 30 and 4 pictures, the last would be at 90, so the
        // margin is 5 and the positions are 5, 35, 65 and 95. A single picture lands in the
        // middle, at 50.
        const int margin = static_cast<int>((range.end - (range.start + (count - 1) * move)) * 0.5);
        int64_t position = int64_t(range.start) + margin;
        debugmsg("FocusBracketing Parameter -- after Correct [start - end]=[%ld, %ld]", long(range.start + margin),
                 long(range.end - margin));
        // The fraction is dropped: a move of 33.3 steps by 33, so 4 pictures from 0 end at 99
        // instead of 100.
        const int step = static_cast<int>(move);
        debugmsg("FocusBracketing Parameter -- move step [double - int]=[%f, %d]", move, step);
        // A combined series multiplies; a total beyond an int refuses the series.
        int64_t total = m_nShotTotal;
        // The multiplication must happen once in a combined series. With 3 exposures of 5
        // pictures, the first call finds the counter at 0 and makes 15; the second finds it at 5,
        // no longer below the count, and leaves 15.
        if (total == 0)
            total = count;
        else if (m_nShotCounter < count)
            total = total * count;
        if (total > INT_MAX || total < INT_MIN) {
            debugmsg("FocusBracketing Shoot TotalCount too large [%lld]", static_cast<long long>(total));
            // A count of 0 keeps the loop from running, and the -1 ends a surrounding exposure
            // series too.
            count = 0;
            result = -1;
        } else {
            m_nShotTotal = static_cast<int>(total);
        }
        debugmsg("FocusBracketing Shoot TotalCount [%d]", count);
        debugmsg("Bracketing Shooting Count [%d]", m_nShotTotal.load());
        for (int k = 0; k < count; ++k) {
            if (m_bStopRequested) {
                result = -1;
                break;
            }
            debugmsg("FocusBracketing Parameter -- setFocusPosValue[%d]", static_cast<int>(position));
            // The release is tried only after the focus position was accepted; both failures share
            // the exit below, with reason telling them apart.
            long rr = SetDeviceProp("FocusPos", static_cast<long>(position), kSeriesTimeoutMs);
            const char* reason = "             Reason [ Failed Change FocusPos. ]";
            if (rr == 0) {
                rr = ModeRelease();
                reason = "             Reason [ Failed Shoot Image. ]";
            }
            if (rr != 0) {
                debugmsg("  ---------- Focus BKT Shoot Failed.");
                debugmsg("%s", reason);
                debugmsg("  ---------- Focus BKT Shoot Failed at ( %d / %d) image Shooting. lRet=[%ld]", m_nShotCounter.load() + 1,
                         m_nShotTotal.load(), rr);
                result = rr;
                break;
            }
            m_nShotCounter += 1;
            debugmsg("Shooting Count - Focus BKT : ( %d / %d)", m_nShotCounter.load(), m_nShotTotal.load());
            position += step;
        }
    }
    // In a combined series ExposureBKTShoot logs this line itself, once for the whole run.
    if (!m_isExposureBKTOn) debugmsg("  ---------- Shoot FINISH ( %d, %d )", m_nShotCounter.load(), m_nShotTotal.load());
    return result;
}
