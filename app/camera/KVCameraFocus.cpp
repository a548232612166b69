// The focus-setting store: the user's NumberFocusPoint, AF mode and focus area (also per
// focus-mode index), the prepared focus state that a click in the live view needs, and the
// user's settings written back for the length of a shot.
#include <cstdio>
#include <cstring>
#include <utility>

#include "KVCameraBinding.h"
#include "kvcamera/KVCamera.h"

using kvcamera::WithLock;

namespace {

// AF mode is read with kApiAFMode but written with kApiSetAFMode, so the two codes are not
// interchangeable; the direct KLR_SetProp calls below depend on that.
constexpr long kApiFocusMode = 0x2202;
constexpr long kApiSetAFMode = 0x2203;
constexpr long kApiAFMode = 0x2204;
constexpr long kApiFocusArea = 0x2206;
constexpr long kApiNumberFocusPoint = 0x2258;
constexpr int64_t kFocusManual = 1;
constexpr int64_t kAFSingle = 32769;
constexpr int64_t kAFZone = 32770;
constexpr int64_t kAFWideTracking = 32771;
// One bit of kReleaseBusyMask: a status of 0x4000 makes PrepareFocusAreaSetting hold back, while
// IsReleasingNow still answers false for it.
constexpr int64_t kReleasing = 0x8000;
constexpr int64_t kReleaseBusyMask = 0xC000;
constexpr long kWriteMs = 5000;
// Index 0 is the current one; the per-mode loops walk the others.
constexpr long kModeIndices[] = {0, 1, 2, 4};
// These values also index the saved per-mode arrays directly, so those arrays need a slot for
// index 4; slot 3 is not used by the loops here.
constexpr long kOtherIndices[] = {1, 2, 4};

// The number fixes an entry's place and keeps keys unique, so one map can carry the same property
// once per focus-mode index. Order 2 with "FocusArea" gives "0002:FocusArea"; the zero padding
// makes text order equal number order up to 9999.
std::string orderedKey(int order, const char* name) {
    char key[64];
    std::snprintf(key, sizeof key, "%04d:%s", order, name);
    return key;
}

bool sameArea(const _FOCUS_AREA& a, const _FOCUS_AREA& b) { return a.lX == b.lX && a.lY == b.lY && a.lSize == b.lSize; }

// Writes *out only on success, so a caller's default survives a failed read. A null interface
// counts as a failure. The second argument of KLR_GetProp matches the number of arguments after
// it: 1 here, 2 when an index goes along.
bool readLong(IKorvLR_QSDKAPI* s, long api, int64_t* out) {
    long v = 0;
    if (!s || s->KLR_GetProp(api, 1, &v) != 0) return false;
    *out = v;
    return true;
}

bool readIndexed(IKorvLR_QSDKAPI* s, long api, long index, int64_t* out) {
    long v = 0;
    if (!s || s->KLR_GetProp(api, 2, index, &v) != 0) return false;
    *out = v;
    return true;
}

bool readArea(IKorvLR_QSDKAPI* s, long index, _FOCUS_AREA* out) {
    _FOCUS_AREA a{};
    if (!s || s->KLR_GetProp(kApiFocusArea, 2, index, &a) != 0) return false;
    *out = a;
    return true;
}

// Every entry of a written map took.
bool allWritten(const DevicePropMap& map) {
    // An empty map passes, which RestoreAFSettings relies on when its first pass has nothing to
    // write.
    for (const auto& [key, value] : map)
        if (value.m_Status != 0) return false;
    return true;
}

}  // namespace

// Copies the whole store under one lock, so the caller gets values that belong together and can
// then talk to the camera without holding the lock. The arrays are copied by the size of the
// destination, so both sides must keep the same dimensions.
CKVCamera::SavedFocusSetting CKVCamera::GetSavedFocusSetting() {
    return WithLock(m_csFocusMap, [&] {
        SavedFocusSetting out{m_lSavedNumberFocusPoint, m_lSavedAFMode, m_stSavedFocusArea, {}, {}};
        std::memcpy(out.afModeOfMode, m_lSavedAFModeOfMode, sizeof out.afModeOfMode);
        std::memcpy(out.focusAreaOfMode, m_stSavedFocusAreaOfMode, sizeof out.focusAreaOfMode);
        return out;
    });
}

int64_t CKVCamera::FinestFocusPoint() { return IsSupportFocusPoint25X17() ? 4 : 2; }

// A status that cannot be read, or is not a long, counts as not releasing. On Pell1 the camera is
// not asked at all.
bool CKVCamera::IsReleasingNow() {
    if (IsPell1()) return false;
    DevicePropValue v;
    GetDevicePropDirect("ReleaseStatus", v, false);
    return v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG && (v.GetLong() & kReleasing) != 0;
}

// Only Pell1 without per-mode support uses the read without an index; every other case passes the
// index from GetAFSettingIndex.
bool CKVCamera::ReadCurrentAFMode(int64_t* out) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!IsSupportAFModePerFocusMode() && IsPell1()) return readLong(s, kApiAFMode, out);
    return readIndexed(s, kApiAFMode, static_cast<long>(GetAFSettingIndex()), out);
}

bool CKVCamera::ReadCurrentFocusArea(_FOCUS_AREA* out) {
    const bool indexOne = !IsSupportAFModePerFocusMode() && (IsPell2() || IsQuill2());
    return readArea(kvcamera::sdk(), indexOne ? 1 : static_cast<long>(GetAFSettingIndex()), out);
}

// Refreshes the store from the camera: grid first, then each other focus-mode index, then the
// current mode and area. The grid must come first because the halving of zone areas compares
// against it. A value that cannot be read leaves its saved one alone. Returns -1 if the current
// mode or area cannot be read.
int64_t CKVCamera::BackupAFSettingsAll() {
    StopPolling();
    // The destructor resumes polling on every way out, an exception included. Polling is held off
    // because the loop below may switch the camera's AF mode for a moment.
    struct Resume {
        CKVCamera& c;
        ~Resume() { c.ResumePolling(); }
    } resume{*this};
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    const bool releasing = IsReleasingNow();
    const int64_t finest = FinestFocusPoint();
    int64_t points = 0;
    int64_t last = readLong(s, kApiNumberFocusPoint, &points) ? 0 : -1;
    WithLock(m_csFocusMap, [&] {
        if (last == 0) m_lSavedNumberFocusPoint = points;
    });
    if (IsSupportAFModePerFocusMode() && s) {
        for (long i : kOtherIndices) {
            int64_t mode = 0;
            if (readIndexed(s, kApiAFMode, i, &mode)) WithLock(m_csFocusMap, [&] { m_lSavedAFModeOfMode[i] = mode; });
            const bool wide = mode == kAFWideTracking;
            // Tracking hides the area; on a single point the camera reports it.
            if (wide && !releasing) {
                last = s->KLR_SetProp(kApiSetAFMode, 2, i, static_cast<long>(kAFSingle));
                if (last == -1) debugmsg("BackupAFSettingsAll Error.");
            }
            // During a release the switch above is left out, so a tracking index keeps the area
            // saved earlier.
            if (!(wide && releasing)) {
                _FOCUS_AREA area{};
                last = readArea(s, i, &area) ? 0 : -1;
                if (last == 0) {
                    // Zone areas read while the finest grid is set are saved at half their
                    // coordinates: with 4 saved and 4 finest, lX 10 and lY 6 become 5 and 3. lSize
                    // is not scaled.
                    const bool halve = mode == kAFZone && WithLock(m_csFocusMap, [&] { return m_lSavedNumberFocusPoint; }) == finest;
                    if (halve) {
                        area.lX /= 2;
                        area.lY /= 2;
                    }
                    WithLock(m_csFocusMap, [&] { m_stSavedFocusAreaOfMode[i] = area; });
                }
            }
            // Puts back the tracking mode that was taken away above to read the area.
            if (wide) last = s->KLR_SetProp(kApiSetAFMode, 2, i, static_cast<long>(kAFWideTracking));
        }
    }
    int64_t mode = 0;
    _FOCUS_AREA area{};
    const bool haveMode = ReadCurrentAFMode(&mode);
    const bool haveArea = ReadCurrentFocusArea(&area);
    WithLock(m_csFocusMap, [&] {
        if (haveMode) m_lSavedAFMode = mode;
        if (haveArea) m_stSavedFocusArea = area;
    });
    return haveMode && haveArea ? last : -1;
}

// Brings the camera to a single AF point on the finest grid, judging by the saved settings what
// has to be written. The AF mode goes first; if the grid then fails, the mode is put back, so a
// false return does not leave a half-prepared state when that write takes.
bool CKVCamera::PrepareFocusAreaSetting() {
    const bool pell1 = IsPell1();
    if (!pell1) {
        int64_t status = 0;
        DevicePropMap m;
        m["ReleaseStatus"].SetEmpty();
        GetDeviceProp(m, true);
        const DevicePropValue& v = m["ReleaseStatus"];
        if (v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG) status = v.GetLong();
        // Either bit of the mask is enough. The answer is true although nothing was written, so
        // true does not prove that the camera is in the prepared state.
        if (status & kReleaseBusyMask) return true;
    }
    const auto [savedMode, savedPoints] =
        WithLock(m_csFocusMap, [&] { return std::make_pair(m_lSavedAFMode, m_lSavedNumberFocusPoint); });
    if (savedMode != kAFSingle) {
        DevicePropMap m;
        m["AFMode"].SetLong(kAFSingle);
        SetDeviceProp(m, false, kWriteMs);
        if (m["AFMode"].m_Status != 0) return false;
    }
    const int64_t finest = FinestFocusPoint();
    // Pell1 never gets a grid write; a saved grid that is already the finest needs none.
    if (pell1 || savedPoints == finest) return true;
    DevicePropMap grid;
    grid["NumberFocusPoint"].SetLong(finest);
    SetDeviceProp(grid, false, kWriteMs);
    if (grid["NumberFocusPoint"].m_Status == 0) return true;
    if (savedMode != kAFSingle) {
        DevicePropMap back;
        back["AFMode"].SetLong(savedMode);
        SetDeviceProp(back, false, kWriteMs);
    }
    return false;
}

// Writes the user's settings over the prepared state, leaving out those that already match it.
// With 2 points saved, a finest grid of 4, zone mode, autofocus and an unchanged area, an idle
// camera other than Pell1 gets "0000:NumberFocusPoint" = 2 and "0001:AFMode" = 32770. The map is
// kept so that RevertFocusSetting knows what to undo. Returns 0 on every path.
int64_t CKVCamera::ApplySavedFocusSetting(long timeoutMs) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    int64_t focusMode = 0;
    _FOCUS_AREA cameraArea{};
    if (!readLong(s, kApiFocusMode, &focusMode) || !ReadCurrentFocusArea(&cameraArea)) return 0;
    const bool busy = IsReleaseStatusBusy(false);
    const bool pell1 = IsPell1();
    const int64_t finest = FinestFocusPoint();
    // Built and stored under the focus-setting lock, written outside it: the lock is a leaf.
    DevicePropMap map = WithLock(m_csFocusMap, [&] {
        // Must be taken before the write below replaces the area; RevertFocusSetting writes this
        // one back.
        m_stLastFocusArea = cameraArea;
        m_mapAppliedFocusSetting.clear();
        if (!pell1 && !busy && m_lSavedNumberFocusPoint != finest)
            m_mapAppliedFocusSetting[orderedKey(0, "NumberFocusPoint")].SetLong(m_lSavedNumberFocusPoint);
        if (focusMode != kFocusManual && m_lSavedAFMode != kAFSingle)
            m_mapAppliedFocusSetting[orderedKey(1, "AFMode")].SetLong(m_lSavedAFMode);
        if (!sameArea(m_stSavedFocusArea, cameraArea))
            m_mapAppliedFocusSetting[orderedKey(2, "FocusArea")].SetFocusArea(m_stSavedFocusArea);
        return m_mapAppliedFocusSetting;
    });
    if (map.empty()) return 0;
    SetDeviceProp(map, false, timeoutMs);
    // Stored again because the written map now carries the status of each entry.
    WithLock(m_csFocusMap, [&] { m_mapAppliedFocusSetting = map; });
    return 0;
}

// Undoes ApplySavedFocusSetting. The applied map only tells which properties were involved; the
// values come from the prepared state (single point, finest grid) and the remembered camera area.
// An entry counts even if its write failed, since only its name is looked at. A strictly busy
// camera gets no write and the result is 0.
int64_t CKVCamera::RevertFocusSetting(long timeoutMs) {
    if (IsReleaseStatusBusy(true)) return 0;
    const bool busy = IsReleaseStatusBusy(false);
    const int64_t finest = FinestFocusPoint();
    DevicePropMap map = WithLock(m_csFocusMap, [&] {
        DevicePropMap m;
        bool hasAF = false, hasPoints = false, hasArea = false;
        for (const auto& [key, value] : m_mapAppliedFocusSetting) {
            const std::string name = GetDevicePropName(key);
            hasAF = hasAF || name == "AFMode";
            hasPoints = hasPoints || name == "NumberFocusPoint";
            hasArea = hasArea || name == "FocusArea";
        }
        // Numbers are given only to entries that exist: if just the grid and the area were
        // applied, they become 0000 and 0001. The AF mode goes ahead of the grid here, the reverse
        // of the order used when applying.
        int order = 0;
        if (hasAF) m[orderedKey(order++, "AFMode")].SetLong(kAFSingle);
        if (hasPoints && !busy) m[orderedKey(order++, "NumberFocusPoint")].SetLong(finest);
        if (hasArea) m[orderedKey(order++, "FocusArea")].SetFocusArea(m_stLastFocusArea);
        return m;
    });
    if (map.empty()) return 0;
    SetDeviceProp(map, false, timeoutMs);
    return allWritten(map) ? 0 : -1;
}

// Writes the saved settings back in two passes. The first sends tracking as a single point, so
// that the areas are written while the camera is not tracking; the second switches those indices
// to tracking, and only if all of the first pass took. Finally the store is read back from the
// camera.
int64_t CKVCamera::RestoreAFSettings(bool notify) {
    const bool releasing = IsReleasingNow();
    const bool pell1 = IsPell1();
    const bool perMode = IsSupportAFModePerFocusMode();
    int64_t focusMode = 0;
    DevicePropMap fm;
    fm["FocusMode"].SetEmpty();
    GetDeviceProp(fm, true);
    // If the read fails focusMode stays 0, which is not manual, so the AF modes are still written.
    if (fm["FocusMode"].m_Status == 0 && fm["FocusMode"].GetType() == DEVICEPROP_TYPE_LONG) focusMode = fm["FocusMode"].GetLong();
    const bool manual = focusMode == kFocusManual;
    const bool busy = IsReleaseStatusBusy(false);
    const bool busyStrict = IsReleaseStatusBusy(true);
    auto asWritten = [](int64_t mode) { return mode == kAFWideTracking ? kAFSingle : mode; };

    DevicePropMap first;
    WithLock(m_csFocusMap, [&] {
        int order = 0;
        if (!pell1 && !busy) first[orderedKey(order, "NumberFocusPoint")].SetLong(m_lSavedNumberFocusPoint);
        // Counts on even when an entry is left out, so places are fixed: grid 0, then with
        // per-mode support AF modes 1 to 3 and areas 4 to 6. Every mode thus precedes every area.
        ++order;
        if (!perMode) {
            if (!releasing && !manual) first[orderedKey(order, "AFMode")].SetLong(asWritten(m_lSavedAFMode));
            ++order;
            if (!busyStrict) first[orderedKey(order, "FocusArea")].SetFocusArea(m_stSavedFocusArea);
            return;
        }
        for (long i : kOtherIndices) {
            const int64_t mode = m_lSavedAFModeOfMode[i];
            // Only the three known modes are written; another saved value, such as 0, is passed
            // over.
            if (!releasing && !manual && (mode == kAFSingle || mode == kAFZone || mode == kAFWideTracking)) {
                DevicePropValue& v = first[orderedKey(order, "AFMode")];
                v.SetLong(asWritten(mode));
                // The parameter names the focus-mode index this entry is for; without it the three
                // AFMode entries would differ only in their key.
                v.m_Params = {i};
            }
            ++order;
        }
        for (long i : kOtherIndices) {
            if (!busyStrict) {
                DevicePropValue& v = first[orderedKey(order, "FocusArea")];
                v.SetFocusArea(m_stSavedFocusAreaOfMode[i]);
                v.m_Params = {i};
            }
            ++order;
        }
    });
    if (!first.empty()) SetDeviceProp(first, notify, kWriteMs);
    bool ok = allWritten(first);

    if (!releasing && ok && !manual) {
        DevicePropMap second;
        WithLock(m_csFocusMap, [&] {
            if (!perMode) {
                if (m_lSavedAFMode == kAFWideTracking) second["AFMode"].SetLong(kAFWideTracking);
                return;
            }
            int order = 0;
            for (long i : kOtherIndices) {
                if (m_lSavedAFModeOfMode[i] != kAFWideTracking) continue;
                DevicePropValue& v = second[orderedKey(order++, "AFMode")];
                v.SetLong(kAFWideTracking);
                v.m_Params = {i};
            }
        });
        if (!second.empty()) {
            SetDeviceProp(second, notify, kWriteMs);
            ok = allWritten(second);
        }
    }
    KVCAMERA_CONDITION refreshed;
    GetCameraCondition(refreshed, false, false);
    // Runs after both passes, so the store takes the tracking mode and not the single point that
    // stood in for it.
    BackupAFSettingsAll();
    return ok ? 0 : -1;
}

// Copies the mode and area of index 0 to all indices. A failed write does not stop the rest, but
// one failure is enough for a result of -1. Without per-mode support there is nothing to copy and
// the result is 0.
int64_t CKVCamera::CopyAFSettingsToAllFocusModes() {
    if (!IsSupportAFModePerFocusMode()) return 0;
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!s) return -1;
    // Live view is restarted at the end only if it ran here. A return added in between would leave
    // it stopped.
    const bool stopped = m_pKorvLR && m_pKorvLR->IsAppStartLiveView();
    if (stopped) StopLiveView(0);
    int64_t result = 0;
    int64_t mode = kAFSingle;
    if (!readIndexed(s, kApiAFMode, 0, &mode)) {
        mode = kAFSingle;
        result = -1;
    }
    _FOCUS_AREA area{};
    if (!readArea(s, 0, &area)) result = -1;
    // A FocusMode that cannot be read counts as manual: no AF mode is forced onto the camera.
    int64_t focusMode = kFocusManual;
    if (!readLong(s, kApiFocusMode, &focusMode)) {
        focusMode = kFocusManual;
        result = -1;
    }
    // Modes are written before areas, as in RestoreAFSettings.
    if (focusMode != kFocusManual)
        for (long i : kModeIndices)
            if (s->KLR_SetProp(kApiSetAFMode, 2, i, static_cast<long>(mode)) != 0) result = -1;
    if (!IsReleaseStatusBusy(true))
        for (long i : kModeIndices)
            if (s->KLR_SetProp(0x2205, 2, i, &area) != 0) result = -1;
    if (stopped) StartLiveView(0, 0);
    return result;
}

// Index 0 is not written. The keys take the index as their number, giving 0001, 0002 and 0004.
// Without locks the write goes through SetDevicePropNoLock with a last argument of 0 instead of
// kWriteMs. One refused entry makes the result -1.
int64_t CKVCamera::SetFocusAreaAll(const _FOCUS_AREA& area, bool withLocks) {
    DevicePropMap map;
    for (long i : kOtherIndices) {
        DevicePropValue& v = map[orderedKey(static_cast<int>(i), "FocusArea")];
        v.SetFocusArea(area);
        v.m_Params = {i};
    }
    if (withLocks) SetDeviceProp(map, true, kWriteMs);
    else SetDevicePropNoLock(map, true, 0);
    return allWritten(map) ? 0 : -1;
}

// Failures are not reported to the caller, and the method itself does not store the mode;
// UpdateAFModeAll reads the modes into the store.
void CKVCamera::SetAFModeAll(int64_t mode) {
    DevicePropMap map;
    for (long i : kOtherIndices) {
        DevicePropValue& v = map[orderedKey(static_cast<int>(i), "AFMode")];
        v.SetLong(mode);
        v.m_Params = {i};
    }
    SetDeviceProp(map, true, kWriteMs);
}

// An index that cannot be read keeps its earlier saved mode. The camera is read outside the lock,
// which is taken only for the store.
void CKVCamera::UpdateAFModeAll() {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    for (long i : kOtherIndices) {
        int64_t mode = 0;
        if (readIndexed(s, kApiAFMode, i, &mode)) WithLock(m_csFocusMap, [&] { m_lSavedAFModeOfMode[i] = mode; });
    }
}

// Moves the camera to the saved area, setting the saved grid and AF mode first. All four reads
// must succeed before anything is written, as they are the values to return to on failure.
// *current gets the area found at the start; *changed becomes true only after an area write that
// took.
bool CKVCamera::SetFocusArea(_FOCUS_AREA* current, bool* changed) {
    if (changed) *changed = false;
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    _FOCUS_AREA area{};
    int64_t focusMode = 0, afMode = 0, points = 0;
    if (!ReadCurrentFocusArea(&area) || !readLong(s, kApiFocusMode, &focusMode) || !ReadCurrentAFMode(&afMode) ||
        !readLong(s, kApiNumberFocusPoint, &points))
        return false;
    if (current) *current = area;
    const SavedFocusSetting saved = GetSavedFocusSetting();
    const _FOCUS_AREA savedArea = saved.focusArea;
    const int64_t savedMode = saved.afMode, savedPoints = saved.numberFocusPoint;
    if (sameArea(area, savedArea)) return true;
    const int64_t finest = FinestFocusPoint();
    // Used for both the way there and the way back, under the same conditions, so the rollback
    // covers exactly the properties that were written. It is empty for a finest saved grid in
    // manual focus, and then the area is written directly.
    auto settings = [&](int64_t p, int64_t m) {
        DevicePropMap map;
        if (savedPoints != finest) map[orderedKey(0, "NumberFocusPoint")].SetLong(p);
        if (focusMode != kFocusManual) map[orderedKey(1, "AFMode")].SetLong(m);
        return map;
    };
    bool failed = false;
    DevicePropMap first = settings(savedPoints, savedMode);
    if (!first.empty()) {
        SetDeviceProp(first, false, kWriteMs);
        failed = !allWritten(first);
    }
    if (!failed) {
        // In tracking the area is not written: the call succeeds with *changed still false.
        if (savedMode == kAFWideTracking) return true;
        DevicePropMap a;
        a["FocusArea"].SetFocusArea(savedArea);
        SetDeviceProp(a, false, kWriteMs);
        if (a["FocusArea"].m_Status == 0) {
            if (changed) *changed = true;
            return true;
        }
    }
    // Reached when the settings or the area were refused; puts back the grid and mode read at the
    // start.
    DevicePropMap back = settings(points, afMode);
    if (!back.empty()) SetDeviceProp(back, false, kWriteMs);
    return false;
}

void CKVCamera::SetFocusAreaPoint(_FOCUS_AREA area) {
    DevicePropMap map;
    map["FocusArea"].SetFocusArea(area);
    SetDeviceProp(map, false, kWriteMs);
}
