// The camera-controls controller's focus part: focus mode, the temporary finest focus-point
// grid under an AF or AE lock, the manual-focus steps and the three focus-position presets;
// and the link the focus controllers reach it through.
#include <cmath>
#include <cstring>
#include <memory>

#include "kvcamera/KVCameraCondition.h"
#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "qsdk/QSDK.h"

namespace {

// Writes focus settings to the camera, stopping live view first where a step needs it and bringing
// magnification and picture back afterwards. SetFocusMode takes back the temporary grid through
// SetTemporaryFocusPoint25X and, when magnified, also runs ForceSinglePointForZoom before the old
// zoom returns. The flag m_bTempFocusPointGrid carries over from one call to the next whether
// there is a grid to take back. The presets pair a lens record with a position under m_csPresets,
// and MoveToFocusPosPreset moves only when the mounted lens equals the stored one. Other
// controllers come in through Link, which RegisterLink must have set up first.
constexpr int64_t kAFSingle = 32769, kAFZone = 32770, kAFWideTracking = 32771;

// The lens record as the presets keep and compare it: all 164 bytes, zero past what the
// camera object fills.
KVTLensInfo ToLensInfo(const QSDK_LensInformation& record) {
    KVTLensInfo info{};
    // Stops the build if the SDK record outgrows the byte array, because the memcpy below has no
    // other bound.
    static_assert(sizeof record <= sizeof info.bytes);
    std::memcpy(info.bytes, &record, sizeof record);
    return info;
}

// Looks at the first character only; the size test comes first so that a zero-length field is not
// read.
bool IsEmptyText(const char* field, size_t size) { return size == 0 || field[0] == '\0'; }

}  // namespace

// Forwards to the controller through a plain pointer that it does not own, so the controller has
// to outlive the link.
struct KVTCtrlCamera::Link : KVTCameraControlsLink {
    explicit Link(KVTCtrlCamera* c) : ctrl(c) {}
    long GetWBMode() override { return ctrl->GetWBMode(); }
    long GetCustomWBMode(long mode, _CUSTOM_WB_MODE* out) override { return ctrl->GetCustomWBMode(mode, out); }
    void SetTemporaryFocusPoint25X(bool to25, bool zoomed) override { ctrl->SetTemporaryFocusPoint25X(to25, zoomed); }
    void UpdateFocusLimiterMode(int64_t mode) override { ctrl->UpdateFocusLimiterMode(mode); }
    KVTCtrlCamera* ctrl;
};

// Keeps the pointer in m_pLink so that DeleteLink can free it later. A second call would overwrite
// that pointer, so DeleteLink has to come in between.
void KVTCtrlCamera::RegisterLink() {
    m_pLink = new Link(this);
    KVTCameraControlsLink::Register(m_pLink);
}

// Nulling the pointer makes a repeated call harmless, since deleting null does nothing.
void KVTCtrlCamera::DeleteLink() {
    delete m_pLink;
    m_pLink = nullptr;
}

// The lambda does the work and its result says whether live view must be restored. When not
// magnified it reports problems itself and returns false; when magnified it puts them in result
// and returns true, so that zoom and picture come back before the update event is sent.
void KVTCtrlCamera::SetFocusMode(int64_t mode) {
    if (!m_pCamera) return;
    try {
        KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
        const int64_t zoom = SavedZoom();
        // Zoom 1 means no magnification, and then live view is left running throughout.
        const bool magnified = lv->IsLiveViewActive() && zoom != 1;
        int64_t result = 0, failure = 0, zoomFailed = 0;
        _FOCUS_AREA area{};
        bool changed = false;
        // The work before the restore; false ends at once (not magnified).
        const auto body = [&]() -> bool {
            if (magnified) {
                m_pCamera->StopLiveView(0);
                m_pCamera->ChangeLiveViewZoom(1, false, false, 1000);
                if (!m_pCamera->SetFocusArea(&area, &changed)) {
                    result = -1;
                    return true;
                }
                m_pCamera->RestoreAFSettings(false);
            }
            // Without a descriptor the mode is not written. The magnified path only notes -1 here,
            // as its event has to wait for the restore.
            if (!FetchDescriptor("FocusMode", nullptr)) {
                if (magnified) {
                    result = -1;
                    return true;
                }
                NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
                return false;
            }
            const int64_t status = WriteLong("FocusMode", mode, true, 5000);
            // Any non-zero status ends the change, but only -1 leads to the update event, on both
            // paths.
            if (status != 0) {
                if (magnified) {
                    result = status;
                    return true;
                }
                if (status == -1) NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
                return false;
            }
            // Runs only after the camera has accepted the mode, so a refused change leaves the
            // temporary grid in place.
            SetTemporaryFocusPoint25X(false, false);
            if (!magnified) return false;
            // With wide tracking saved, the saved area is written first, and setting changed makes
            // the area obtained before the mode change be written again further down.
            if (m_pCamera->GetSavedFocusSetting().afMode == kAFWideTracking) {
                m_pCamera->SetFocusAreaPoint(m_pCamera->GetSavedFocusSetting().focusArea);
                changed = true;
            }
            m_pCamera->UpdateAFModeAll();
            ForceSinglePointForZoom();
            if (changed) m_pCamera->SetFocusAreaPoint(area);
            failure = m_pCamera->CopyAFSettingsToAllFocusModes();
            result = 0;
            return true;
        };
        if (!body()) return;
        // Zoom is set while the picture is still stopped. If that fails, live view is started all
        // the same, and ZoomReset follows; StopOnFailure is kept for a failed start.
        zoomFailed = m_pCamera->ChangeLiveViewZoom(zoom, false, false, 1000);
        const int64_t restart = m_pCamera->StartLiveView(0, 0);
        if (restart != 0) StopOnFailure();
        if (zoomFailed != 0 || failure != 0 || restart != 0) ZoomReset();
        if (result == -1) NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::SetFocusMode");
    }
}

// Brings the camera to single-point AF on the finest grid. It polls the camera, refreshes the
// saved focus setting from what it read, then compares that setting with the wanted values and
// writes the differences. Live view, if running, is stopped around all this and started again at
// the end.
void KVTCtrlCamera::ForceSinglePointForZoom() {
    if (!m_pCamera) return;
    try {
        KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
        const bool live = IsAppLiveViewRunning();
        // Stays 1 when there was no magnification to undo, and the zoom is then not touched again
        // at the end. With a THROUGH_ZOOM of 5, say, the camera goes to 1 here and back to 5
        // before the restart.
        int64_t back = 1;
        if (live) {
            m_pCamera->StopLiveView(0);
            const DevicePropValue::StringLongMap zoomRow = KVTReadModelTable(m_pCamera, "Zoom", {lv->m_nZoom});
            const auto it = zoomRow.find("THROUGH_ZOOM");
            if (it != zoomRow.end() && it->second != 1) {
                m_pCamera->ChangeLiveViewZoom(1, false, false, 1000);
                back = it->second;
            }
        }
        KVCAMERA_CONDITION condition{};
        m_pCamera->GetCameraCondition(condition, false, false);
        // The fresh poll is in the snapshot now; its values refresh the focus-setting store.
        DevicePropMap read;
        // SetEmpty creates the entries, and these name the properties the call is to read.
        read["FocusArea"].SetEmpty();
        read["AFMode"].SetEmpty();
        read["NumberFocusPoint"].SetEmpty();
        m_pCamera->GetDeviceProp(read, true);
        const int64_t finest = m_pCamera->GetMaxNumberFocusPoint();
        const DevicePropValue &fa = read["FocusArea"], &af = read["AFMode"], &nfp = read["NumberFocusPoint"];
        const bool afValid = af.m_Status == 0 && af.GetType() == DEVICEPROP_TYPE_LONG;
        const bool nfpValid = nfp.m_Status == 0 && nfp.GetType() == DEVICEPROP_TYPE_LONG;
        if (fa.m_Status == 0 && fa.GetType() == DEVICEPROP_TYPE_FOCUSAREA && fa.GetFocusArea()) {
            _FOCUS_AREA area = *fa.GetFocusArea();
            // Zone AF on the finest grid has its coordinates halved before they are saved: 10 and
            // 6 become 5 and 3. This needs both reads to be valid; otherwise the area is saved as
            // read.
            if (afValid && nfpValid && af.GetLong() == kAFZone && nfp.GetLong() == finest) {
                area.lX /= 2;
                area.lY /= 2;
            }
            m_pCamera->SetSavedFocusArea(area);
        }
        // A failed read leaves the older saved value standing, and the comparison below then works
        // with that.
        if (afValid) m_pCamera->SetSavedAFMode(af.GetLong());
        if (nfpValid) m_pCamera->SetSavedNumberFocusPoint(nfp.GetLong());
        const CKVCamera::SavedFocusSetting saved = m_pCamera->GetSavedFocusSetting();
        DevicePropMap write;
        // Only differing values go into the map, so a camera already in the wanted state gets no
        // write at all.
        if (saved.afMode != kAFSingle) write["AFMode"].SetLong(kAFSingle);
        if (saved.numberFocusPoint != finest) write["NumberFocusPoint"].SetLong(finest);
        if (!write.empty()) m_pCamera->SetDeviceProp(write, false, 5000);
        if (live) {
            const int64_t zoomFailed = back != 1 ? m_pCamera->ChangeLiveViewZoom(back, false, false, 1000) : 0;
            const int64_t restart = m_pCamera->StartLiveView(0, 0);
            if (restart != 0) StopOnFailure();
            if (restart != 0 || zoomFailed != 0) ZoomReset();
        }
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::ForceSinglePointForZoom");
    }
}

// With to25 it switches single AF to the finest grid and sets the flag; without it, it goes back
// to the default grid, but only if the flag was set. A call to take back a grid that was never set
// therefore costs nothing, and callers need not check.
void KVTCtrlCamera::SetTemporaryFocusPoint25X(bool to25, bool zoomed) {
    // Reads and clears the flag in one step, so two callers cannot both find it set. It is set
    // again only once the finest grid has been written.
    const bool wasSet = m_bTempFocusPointGrid.exchange(false);
    if (!m_pCamera || !m_pCamera->IsConnected() || m_pCamera->IsCommonModel()) return;
    try {
        const int64_t finest = m_pCamera->GetMaxNumberFocusPoint();
        if (to25) {
            int64_t afMode = 0, grid = 0;
            // While zoomed, the mode and grid come from the saved focus setting; otherwise they
            // are read from the properties, and a failed read ends the call.
            if (zoomed) {
                const CKVCamera::SavedFocusSetting saved = m_pCamera->GetSavedFocusSetting();
                afMode = saved.afMode;
                grid = saved.numberFocusPoint;
            } else if (!ReadLong("AFMode", true, &afMode) || !ReadLong("NumberFocusPoint", true, &grid)) {
                return;
            }
            if (afMode != kAFSingle || grid == finest) return;
        } else if (!wasSet) {
            return;
        }
        const int64_t zoom = SavedZoom();
        const bool live = IsAppLiveViewRunning();
        if (live) m_pCamera->StopLiveView(0);
        // Under magnification the saved focus setting is applied for the duration of the write;
        // RevertFocusSetting below is its counterpart.
        if (zoom != 1) {
            m_pCamera->ApplySavedFocusSetting(10000);
            m_pCamera->RestoreAFSettings(false);
        }
        // Success is judged by the status the call leaves in the map entry.
        const auto writeGrid = [&](int64_t grid) {
            DevicePropMap map;
            map["NumberFocusPoint"].SetLong(grid);
            m_pCamera->SetDeviceProp(map, false, 1000);
            return map["NumberFocusPoint"].m_Status == 0;
        };
        if (to25) {
            if (writeGrid(finest)) {
                debugmsg("SetTemporaryFocusPoint25X: SetFocusPoint25X");
                m_pCamera->BackupAFSettingsAll();
                // Set after the write has succeeded, so that a later call takes back only a grid
                // that was really put in place.
                m_bTempFocusPointGrid = true;
            } else {
                debugmsg("SetTemporaryFocusPoint25X: SetFocusPoint25X error");
            }
        } else if (writeGrid(m_pCamera->GetDefaultNumberFocusPoint())) {
            debugmsg("SetTemporaryFocusPoint25X: SetFocusPoint13X");
            // The backup is taken between the two writes, while the default grid is current. Only
            // then does a zoomed view get the finest grid again.
            m_pCamera->BackupAFSettingsAll();
            if (zoomed && !writeGrid(finest)) debugmsg("SetTemporaryFocusPoint25X: Zooming SetFocusPoint25X error");
        } else {
            debugmsg("SetTemporaryFocusPoint25X: SetFocusPoint13X error");
        }
        int64_t failure = 0, restart = 0;
        if (zoom != 1) {
            failure = m_pCamera->RevertFocusSetting(10000);
            // Copying makes sense only after a successful revert, so the first failure is kept and
            // the restart is skipped.
            if (failure == 0) failure = m_pCamera->CopyAFSettingsToAllFocusModes();
        }
        if (failure == 0) {
            KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
            // Single AF gets back the zoom saved at the start; other AF modes go through ApplyZoom
            // with the live-view controller's own zoom index.
            if (m_pCamera->GetSavedFocusSetting().afMode != kAFSingle)
                lv->ApplyZoom(lv->m_nZoom, 0, true);
            else if (zoom != 1)
                m_pCamera->ChangeLiveViewZoom(zoom, false, false, 10000);
            if (live) restart = m_pCamera->StartLiveView(10000, 0);
        }
        if (failure != 0 || restart != 0) {
            StopOnFailure();
            ZoomReset();
        }
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::SetTemporaryFocusPoint25X");
    }
}

// Works out the size of a step from the descriptor's range entries; the sign of step is ignored
// here and applied by MoveFocusPos. False means no move, either for an unknown step or because the
// arithmetic does not fit in 64 bits.
bool KVTCtrlCamera::FocusMoveDistance(int32_t step, const int64_t (&range)[8], int64_t* distance) {
    const int64_t e2 = range[2], e3 = range[3], e4 = range[4], e5 = range[5], e6 = range[6], e7 = range[7];
    int64_t twiceE7 = 0;
    // The builtin returns true on overflow, hence the negation. Steps 1 and 2 both depend on it;
    // with an e7 of 5, step 1 gives 10.
    const bool twiceFits = !__builtin_mul_overflow(e7, int64_t{2}, &twiceE7);
    switch (step) {
    case 1:
    case -1:
        if (!twiceFits) return false;
        *distance = twiceE7;
        return true;
    case 2:
    case -2: {
        // Takes 60 percent of e6, and the added 0.5 rounds it when the cast cuts the fraction: 101
        // gives 61.1 and so 61. The larger of this and twice e7 wins, so with an e7 of 20 the
        // distance is 61, with 40 it is 80.
        const double scaled = static_cast<double>(static_cast<float>(e6)) * 60.0 / 100.0 + 0.5;
        // A value beyond 64 bits cannot be converted: no move.
        if (!(std::fabs(scaled) < 9.2e18) || !twiceFits) return false;
        const int64_t fromE6 = static_cast<int64_t>(scaled);
        *distance = twiceE7 > fromE6 ? twiceE7 : fromE6;
        return true;
    }
    case 3:
    case -3: {
        // The low 32 bits of the difference as a signed 32-bit number; its absolute in 64 bits,
        // so that INT32_MIN does not overflow.
        const auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(e2) - static_cast<uint64_t>(e3)));
        const int64_t a = low < 0 ? -static_cast<int64_t>(low) : low;
        int64_t sum = 0;
        // A sixth of e4, e5 and the absolute difference together: for e2 1000, e3 400, e4 200 and
        // e5 100 it is 900 / 6 = 150. Overflow in either addition means no move.
        if (__builtin_add_overflow(e4, e5, &sum) || __builtin_add_overflow(sum, a, &sum)) return false;
        *distance = sum / 6;
        return true;
    }
    default:
        return false;
    }
}

// Moves relative to the position the camera reports now. With an e7 of 5, step -1 from position
// 100 writes 90.
void KVTCtrlCamera::MoveFocusPos(int32_t step) {
    if (!m_pCamera) return;
    try {
        int64_t err = 0;
        // The caller owns the returned descriptor; the unique_ptr frees it on the early returns
        // too.
        std::unique_ptr<DeviceCapInfo> desc(m_pCamera->CreateDevicePropDesc("FocusPos", &err, 0));
        if (!desc) return;
        int64_t distance = 0;
        if (!FocusMoveDistance(step, desc->m_Range, &distance) || distance == 0) return;
        DevicePropValue now;
        m_pCamera->GetDevicePropDirect("FocusPos", now, false);
        if (now.m_Status != 0 || now.GetType() != DEVICEPROP_TYPE_LONG) return;
        int64_t target = 0;
        const bool overflow = step > 0 ? __builtin_add_overflow(now.GetLong(), distance, &target)
                                       : __builtin_sub_overflow(now.GetLong(), distance, &target);
        if (overflow) return;
        DevicePropMap map;
        map["FocusPos"].SetLong(target);
        m_pCamera->SetDevicePropNoLock(map, true, 0);
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::MoveFocusPos");
    }
}

// Returns true only when a lens and a position were stored. A failed lens query leaves the slot as
// it was, whereas an empty lens text or an unreadable position clears it.
bool KVTCtrlCamera::SetFocusPosPreset(int32_t slot) {
    if (!m_pCamera || slot < 1 || slot > 3) return false;
    try {
        QSDK_LensInformation record{};
        if (m_pCamera->GetLensInfo(&record) != 0) return false;
        const int32_t i = slot - 1;
        int64_t pos = 0;
        // The text checks come first, so the position is not read for a lens without its texts.
        if (IsEmptyText(record.text0, sizeof record.text0) || IsEmptyText(record.text1, sizeof record.text1) ||
            !ReadLong("FocusPos", true, &pos)) {
            std::lock_guard<std::mutex> held(m_csPresets);
            m_LensInfo[i] = KVTLensInfo{};
            m_lFocusPos[i] = 0;
            return false;
        }
        const KVTLensInfo lens = ToLensInfo(record);
        // The camera has been queried by now, so the lock covers just the two assignments that
        // must change together.
        std::lock_guard<std::mutex> held(m_csPresets);
        m_LensInfo[i] = lens;
        m_lFocusPos[i] = pos;
        return true;
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::SetFocusPosPreset");
        return false;
    }
}

// A slot counts as set when any byte of its lens record is non-zero. The position plays no part,
// so a preset stored at position 0 still counts.
bool KVTCtrlCamera::IsFocusPosPresetSet(int32_t slot) {
    if (slot < 1 || slot > 3) return false;
    static const KVTLensInfo kEmpty{};
    std::lock_guard<std::mutex> held(m_csPresets);
    return std::memcmp(m_LensInfo[slot - 1].bytes, kEmpty.bytes, sizeof kEmpty.bytes) != 0;
}

// Checks the lens, switches to focus mode 1 if needed, writes the position, then puts the earlier
// mode and priority back.
void KVTCtrlCamera::MoveToFocusPosPreset(int32_t slot) {
    if (!m_pCamera || slot < 1 || slot > 3) return;
    try {
        QSDK_LensInformation record{};
        if (m_pCamera->GetLensInfo(&record) != 0) return;
        const KVTLensInfo lens = ToLensInfo(record);
        const int32_t i = slot - 1;
        KVTLensInfo stored;
        int64_t position = 0;
        {
            // Copies lens and position together under the lock, so they belong to the same preset
            // and the camera calls below run without holding it.
            std::lock_guard<std::mutex> held(m_csPresets);
            stored = m_LensInfo[i];
            position = m_lFocusPos[i];
        }
        // Comparing raw bytes works because ToLensInfo zeroes whatever the record does not fill.
        // An unset slot is all zero and so differs from a lens record with any byte filled.
        if (std::memcmp(lens.bytes, stored.bytes, sizeof lens.bytes) != 0) {
            debugmsg("mismatch lens information.");
            return;
        }
        int64_t previous = 0;
        if (!ReadLong("FocusMode", true, &previous)) return;
        bool switched = false;
        // Setting the priority to PC is needed only where the camera has it; switched remembers to
        // hand it back.
        if (m_pCamera->IsSupportPriorityMode() && m_pCamera->GetAppCameraPriorityMode(false) == QSDK_PRIORITY_CAMERA) {
            m_pCamera->SetForceMode();
            if (m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 500, false) != 0) {
                debugmsg("SetAppCameraPriorityMode: error");
                return;
            }
            switched = true;
        }
        if (previous != 1) SetDeviceProp("FocusMode", 1, 10000);
        // A failure is only logged, so that the mode and priority below are still put back.
        if (SetDeviceProp("FocusPos", static_cast<long>(position), 10000) == -1) debugmsg("preset focuspos error");
        // A previous 32769 goes to 1 for the move and returns to 32769 here. Modes other than
        // these two are not written back.
        if (previous == kAFSingle || previous == kAFZone) SetDeviceProp("FocusMode", static_cast<long>(previous), 10000);
        if (switched) m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, false);
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::MoveToFocusPosPreset");
    }
}
