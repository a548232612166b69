// Live-view start and stop with their retries, the through-image zoom with its busy retries,
// the crop-mode and sports-finder tests, the release status from the snapshot, and the
// DriveMode and Mode caches with the AE-mode list.
#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "KVCameraBinding.h"
#include "KVCameraSnapshot.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraClock.h"
#include "qsdk/QSDK.h"

using kvcamera::SnapshotLong;
using kvcamera::ValidLong;
using kvcamera::WithLock;

namespace {

constexpr int64_t kZoomRetryMs = 200;
constexpr int64_t kReleaseStatusBusy = 0xC000;
constexpr int64_t kReleaseStatusBusyEx = 0x8000;
constexpr long kApiSetLiveViewSize = 0x3325;
constexpr long kApiZoomList = 0x332B;
constexpr long kApiFocusAreaCap = 0x2235;
constexpr long kApiSetDateTime = 0x4001;
constexpr int64_t kDateTimeZoomMs = 10000;
constexpr long kMaxZoomList = 4096;
constexpr int64_t kAFModeSinglePoint = 32769;

// The division drops the remainder, so 1,999 microseconds count as 1 ms against a timeout.
int64_t elapsedMs(CKVCameraClock& clock, int64_t startedMicros) { return (clock.NowMicros() - startedMicros) / 1000; }

}  // namespace

int64_t CKVCamera::StartLiveView(int64_t timeoutMs, uint8_t saveAssist) {
    // Where priority mode is supported, a timeout of 0 becomes 15 seconds; elsewhere 0 means a
    // single attempt, because the time is tested only after a failed try.
    if (timeoutMs == 0 && IsSupportPriorityMode()) timeoutMs = 15000;
    debugmsg("CKVCamera::StartLiveView(timeout=%ld) start", static_cast<long>(timeoutMs));
    CKVCameraClock& clock = GetClock();
    const int64_t started = clock.NowMicros();
    while (true) {
        const int64_t r = m_pKorvLR ? m_pKorvLR->SetAppStartLiveView(saveAssist != 0) : -1;
        if (r == 0) break;
        // Without m_pKorvLR there is nothing to retry, so -1 goes back at once; otherwise the
        // caller gets the code of the last failed attempt.
        if (!m_pKorvLR || elapsedMs(clock, started) >= timeoutMs) {
            debugmsg("CKVCamera::StartLiveView() end lRet = [%ld]", static_cast<long>(r));
            return r;
        }
        clock.Yield();
    }
    if (IsSupportSportsFinderMode()) {
        // m_PollList is shared, so both requests are made under m_csPollList. They come only after
        // a successful start; a failed one has already returned.
        WithLock(m_csPollList, [&] {
            m_PollList.RequestUpdate(HashPropertyName("CropAreaFrameInfo"), 0);
            m_PollList.RequestUpdate(HashPropertyName("SportsFinderMode"), 0);
        });
    }
    debugmsg("CKVCamera::StartLiveView() end lRet = [%ld]", 0L);
    return 0;
}

int64_t CKVCamera::StopLiveView(int64_t timeoutMs) {
    debugmsg("CKVCamera::StopLiveView(timeout=%ld) start", static_cast<long>(timeoutMs));
    CKVCameraClock& clock = GetClock();
    const int64_t started = clock.NowMicros();
    int64_t r = -1;
    // The result stays -1 when m_pKorvLR is null. Unlike the start, a timeout of 0 is kept as it
    // is and gives one attempt.
    while (m_pKorvLR) {
        r = m_pKorvLR->SetAppStopLiveView();
        if (r == 0 || elapsedMs(clock, started) >= timeoutMs) break;
        clock.Yield();
    }
    debugmsg("CKVCamera::StopLiveView() end lRet = [%ld]", static_cast<long>(r));
    return r;
}

int64_t CKVCamera::SetThroughImageZoom(int64_t zoom, int64_t timeoutMs) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!s) return -1;
    CKVCameraClock& clock = GetClock();
    const int64_t started = clock.NowMicros();
    while (s->KLR_SetProp(QSDK_API_SET_LIVEVIEW_ZOOM, 1, static_cast<long>(zoom)) != 0) {
        long api = 0, error = 0;
        // Only a busy camera is worth another try; any other error, or an error number that can't
        // be read, ends the loop.
        if (s->KLR_GetErrorNumber(&api, &error) != 0 || error != QSDK_ERR_BUSY_RETRY) return -1;
        // The time is tested before the wait, so the call can overrun by one pause. With a timeout
        // of 500 and instant replies, attempts fall at 0, 200, 400 and 600 ms, and the last one
        // gives up.
        if (elapsedMs(clock, started) >= timeoutMs) return -1;
        clock.SleepMs(kZoomRetryMs);
    }
    // The stored zoom and m_pKorvLR change only after the camera has accepted the value, so a
    // failed call leaves both at the previous zoom.
    m_lThroughImageZoom.store(zoom);
    if (m_pKorvLR) m_pKorvLR->SetThroughImageZoom(static_cast<long>(zoom));
    return 0;
}

int64_t CKVCamera::GetThroughImageZoom(int64_t* out) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!out || !s) return -1;
    long zoom = 0;
    const int64_t r = s->KLR_GetProp(QSDK_API_GET_LIVEVIEW_ZOOM, 1, &zoom);
    // The caller's variable is left untouched when the read fails.
    if (r == 0) *out = zoom;
    return r;
}

int64_t CKVCamera::GetLiveViewImage(uint8_t* buffer, int64_t* length) {
    return m_pKorvLR ? static_cast<int64_t>(m_pKorvLR->GetLiveVIewImage(buffer, length)) : -1;
}

int64_t CKVCamera::ChangeLiveViewZoom(int64_t zoom, bool restart, bool announce, int64_t timeoutMs) {
    if (announce) AnnounceShooting(true);
    int64_t r = 0;
    if (restart) {
        // One stop attempt, its result ignored: the zoom is set either way. SetAppLiveViewMode
        // also follows a failed zoom, while the returned code is that of the zoom alone.
        StopLiveView(0);
        r = SetThroughImageZoom(zoom, timeoutMs);
        if (m_pKorvLR) m_pKorvLR->SetAppLiveViewMode(true, true);
    } else {
        r = SetThroughImageZoom(zoom, timeoutMs);
    }
    if (announce) AnnounceShooting(false);
    return r;
}

void CKVCamera::SetLiveViewImageSize(int64_t size) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!s || !m_pKorvLR || !IsConnected() || IsPell1()) return;
    // Stays true when live view is not running, so the size is then sent straight away; a running
    // live view that refuses to stop keeps its size.
    bool stopped = true;
    if (m_pKorvLR->IsAppStartLiveView()) stopped = s->KLR_SetProp(QSDK_API_STOP_LIVEVIEW, 0) == 0;
    if (stopped) s->KLR_SetProp(kApiSetLiveViewSize, 1, static_cast<long>(size));
    // Sent whether or not the stop and the size change succeeded, as long as m_pKorvLR still
    // reports live view as started.
    if (m_pKorvLR->IsAppStartLiveView()) s->KLR_SetProp(QSDK_API_START_LIVEVIEW, 0);
}

int64_t CKVCamera::SetDateTime(const struct tm& when) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!s) return -1;
    int64_t r = -1;
    PauseLiveView(kDateTimeZoomMs, [&] {
        // struct tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 go out
        // as 2024 and 1. The result is still -1 if the pause never runs this step.
        r = s->KLR_SetProp(kApiSetDateTime, 6, static_cast<long>(when.tm_year) + 1900, static_cast<long>(when.tm_mon) + 1,
                           static_cast<long>(when.tm_mday), static_cast<long>(when.tm_hour),
                           static_cast<long>(when.tm_min), static_cast<long>(when.tm_sec));
    });
    return r;
}

// The caller owns the returned descriptor. Null means a call failed, while a descriptor with an
// empty list means the camera reported no zooms.
DeviceCapInfo* CKVCamera::GetThroughImageZoomCap() {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!s) return nullptr;
    long count = 0;
    // With no list passed, this call asks only for the count; the second call below fills the
    // list.
    if (s->KLR_CapProp(kApiZoomList, 2, &count, nullptr) != 0) return nullptr;
    auto* d = new DeviceCapInfo;
    if (count < 1) return d;
    // A camera never lists more zooms than the descriptors' largest list.
    std::vector<long> list(static_cast<size_t>(std::min<long>(count, kMaxZoomList)));
    long asked = static_cast<long>(list.size());
    if (s->KLR_CapProp(kApiZoomList, 2, &asked, list.data()) != 0) {
        delete d;
        return nullptr;
    }
    d->m_Kind = 1;
    // asked goes in as the room available and comes back as the camera's count, so it is bounded
    // again before it is used as an iterator offset. A returned 5000 for a 4096-entry list copies
    // 4096.
    const size_t n = static_cast<size_t>(std::clamp<long>(asked, 0, static_cast<long>(list.size())));
    d->m_ValueList.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
    return d;
}

DeviceCapInfo* CKVCamera::GetFocusAreaCap() {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!s) return nullptr;
    auto* d = new DeviceCapInfo;
    static_assert(sizeof(d->m_Range[0]) == sizeof(long), "the camera fills 64-bit numbers");
    // One call fills two parts of the range, starting at elements 0 and 3, through long pointers;
    // hence the size check above. The caller owns the result, and a failure frees it.
    if (s->KLR_CapProp(kApiFocusAreaCap, 3, 0L, reinterpret_cast<long*>(&d->m_Range[0]),
                       reinterpret_cast<long*>(&d->m_Range[3])) != 0) {
        delete d;
        return nullptr;
    }
    return d;
}

// Zoom is disabled as soon as one readable Zoom step maps to a through-image zoom the camera does
// not list, or when that list can't be fetched. With no readable steps it stays enabled.
void CKVCamera::CheckLiveViewZoomEnable() {
    std::unique_ptr<DeviceCapInfo> camera(GetThroughImageZoomCap());
    if (!camera) {
        m_bLiveViewZoomDisabled.store(1);
        return;
    }
    // The steps are returned as a copy, so the loop below keeps no pointer into the cache. A
    // missing descriptor is requested first and then looked up again, as the old iterator can't be
    // relied on.
    const std::vector<int64_t> steps = WithDescCache([&](DeviceMap<DeviceCapInfo*>& cache) {
        auto it = cache.find("Zoom");
        if (it == cache.end() || !it->second) {
            int64_t err = 0;
            GetDevicePropDesc("Zoom", cache, &err, 0);
            it = cache.find("Zoom");
        }
        return it != cache.end() && it->second ? it->second->m_ValueList : std::vector<int64_t>{};
    });
    const std::vector<int64_t>& list = camera->m_ValueList;
    for (int64_t step : steps) {
        DevicePropMap map;
        map["Zoom"].SetEmpty();
        // The step travels as a parameter, so each pass asks for the record of that one step.
        map["Zoom"].m_Params = {step};
        GetDeviceProp(map, true);
        const DevicePropValue& v = map["Zoom"];
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_MAP_STRING_LONG) continue;
        const DevicePropValue::StringLongMap& record = v.GetMapStringLong();
        auto through = record.find("THROUGH_ZOOM");
        // A step without the camera's zoom counts like one without a valid read.
        if (through == record.end()) continue;
        // With a camera list of 100 and 200, a step whose record says 150 disables the zoom, and
        // later steps are not read.
        if (std::find(list.begin(), list.end(), through->second) == list.end()) {
            debugmsg("liveview zoom disabled=[%ld]", static_cast<long>(through->second));
            m_bLiveViewZoomDisabled.store(1);
            return;
        }
    }
    m_bLiveViewZoomDisabled.store(0);
}

bool CKVCamera::IsPreAFOn() {
    int64_t v = 0;
    // A value missing from the snapshot counts as off.
    return SnapshotLong(*this, "PreAFMode", &v) && v == 1;
}

bool CKVCamera::IsEnableLiveViewZoom() {
    if (!m_pKorvLR || !m_pKorvLR->IsAppStartLiveView()) return true;
    int64_t focusMode = 0;
    // While live view runs, a busy release status blocks zooming unless the focus mode is readable
    // and equals QSDK_FOCUS_AFS. Pre-AF blocks it even then.
    if (IsReleaseStatusBusy(false) && !(SnapshotLong(*this, "FocusMode", &focusMode) && focusMode == QSDK_FOCUS_AFS))
        return false;
    return !IsPreAFOn();
}

bool CKVCamera::IsEnableLiveViewScroll() {
    if (!m_pKorvLR || !m_pKorvLR->IsAppStartLiveView()) return true;
    // Without the extended release status both tests use the same mask, so any busy bit refuses
    // here. With it, a status of 0x4000 passes this test and is decided by the number of focus
    // points.
    if (IsReleaseStatusBusy(true)) return false;
    if (!IsReleaseStatusBusy(false)) return true;
    int64_t points = 0;
    return SnapshotLong(*this, "NumberFocusPoint", &points) && points == GetMaxNumberFocusPoint();
}

bool CKVCamera::IsEnableFocusAreaClick() {
    if (IsReleaseStatusBusy(true)) return false;
    if (!IsReleaseStatusBusy(false)) return true;
    int64_t points = 0, afMode = 0;
    // Reached when only the looser test reports busy. A value that can't be read refuses the
    // click; the full number of points allows it, whatever the AF mode.
    if (!SnapshotLong(*this, "NumberFocusPoint", &points) || !SnapshotLong(*this, "AFMode", &afMode)) return false;
    if (points == GetMaxNumberFocusPoint()) return true;
    return afMode != kAFModeSinglePoint;
}

// Outside crop mode this limit is one lower than the next one: 160 is over here but still allowed
// there. In crop mode both stop at 130.
bool CKVCamera::IsLiveViewImageZoomOverLimit(int32_t zoom) { return IsCropModeOn() ? zoom > 130 : zoom > 159; }

bool CKVCamera::IsLiveViewZoomOverLimit(int32_t zoom) { return IsCropModeOn() ? zoom > 130 : zoom > 160; }

bool CKVCamera::IsCropModeOn() {
    if (!IsSupportCropMode()) return false;
    DevicePropMap map;
    map["CropMode"].SetEmpty();
    GetDeviceProp(map, true);
    const DevicePropValue& v = map["CropMode"];
    int64_t mode = 0;
    // The mode's own number is not compared: it must only be valid, and bit 0 of the first
    // parameter decides. A parameter of 3 means on, 2 means off.
    return ValidLong(v, &mode) && !v.m_Params.empty() && (v.m_Params[0] & 1) != 0;
}

bool CKVCamera::IsSportsFinderModeOn() {
    if (!IsSupportSportsFinderMode()) return false;
    DevicePropMap map;
    map["SportsFinderMode"].SetEmpty();
    GetDeviceProp(map, true);
    int64_t mode = 0;
    // Only the value 2 counts as on; an unreadable property counts as off.
    return ValidLong(map["SportsFinderMode"], &mode) && mode == 2;
}

int64_t CKVCamera::GetReleaseStatus() {
    int64_t status = -1;
    return SnapshotLong(*this, "ReleaseStatus", &status) ? status : -1;
}

bool CKVCamera::IsReleaseStatusBusy(bool strict) {
    int64_t status = 0;
    // An unreadable status counts as not busy, so the checks built on this do not block on it.
    if (!SnapshotLong(*this, "ReleaseStatus", &status)) return false;
    // The wide mask covers bits 0x8000 and 0x4000, the strict one only 0x8000. A status of 0x4000
    // is therefore busy in the loose test and free in the strict one, where the extended status is
    // supported.
    const int64_t mask = strict && IsSupportReleaseStatusEx() ? kReleaseStatusBusyEx : kReleaseStatusBusy;
    return (status & mask) != 0;
}

// ---------------------------------------------------------------- DriveMode and Mode caches

int64_t CKVCamera::UpdateDriveMode(bool withList) {
    DevicePropValue v;
    GetDevicePropDirect("DriveMode", v, false);
    int64_t value = -1;
    const bool read = ValidLong(v, &value);
    DeviceCapInfo* d = nullptr;
    if (read && withList) {
        int64_t err = 0;
        d = CreateDevicePropDesc("DriveMode", &err, 0);
    }
    // When the list is asked for, value and list succeed or fail together: a missing descriptor
    // also discards a value that was read.
    const bool ok = read && (!withList || d);
    // The camera has already been asked, so the lock is held only for the copy. A successful read
    // without the list leaves the stored lists as they were.
    WithLock(m_csDriveMode, [&] {
        m_lDriveMode = ok ? value : -1;
        if (d) {
            m_DriveModeValues = d->m_ValueList;
            m_DriveModeNames = d->m_NameList;
        } else if (!ok) {
            m_DriveModeValues.clear();
            m_DriveModeNames.clear();
        }
    });
    delete d;
    if (ok) return 0;
    // A failed read passes on its own status; a zero status with an unusable value, or a missing
    // list, gives -1.
    return read ? -1 : (v.m_Status != 0 ? v.m_Status : -1);
}

void CKVCamera::GetDriveModeValue(int64_t* out) {
    if (out) *out = WithLock(m_csDriveMode, [&] { return m_lDriveMode; });
}

void CKVCamera::SetDriveModeValue(int64_t value) {
    // Only the value changes; the stored lists stay.
    WithLock(m_csDriveMode, [&] { m_lDriveMode = value; });
}

void CKVCamera::GetDriveModeText(std::string& out) {
    const int64_t value = WithLock(m_csDriveMode, [&] { return m_lDriveMode; });
    // -1 marks an unknown drive mode and gives an empty text. The name is looked up after the lock
    // is released.
    out = value == -1 ? std::string() : GetDisplayName(DriveModeValueNames, value);
}

void CKVCamera::GetDriveModeValueList(std::vector<int64_t>& out) {
    out = WithLock(m_csDriveMode, [&] { return m_DriveModeValues; });
}

void CKVCamera::GetDriveModeNameList(std::vector<std::string>& out) {
    out = WithLock(m_csDriveMode, [&] { return m_DriveModeNames; });
}

int64_t CKVCamera::UpdateModeList() {
    int64_t err = 0;
    DeviceCapInfo* d = CreateDevicePropDesc("Mode", &err, 0);
    // Both lists are replaced under one lock and from one descriptor, so their entries keep
    // matching; a failed request empties both. The Mode lists share the drive-mode lock.
    WithLock(m_csDriveMode, [&] {
        m_ModeValues = d ? d->m_ValueList : std::vector<int64_t>{};
        m_ModeNames = d ? d->m_NameList : std::vector<std::string>{};
    });
    const bool ok = d != nullptr;
    delete d;
    return ok ? 0 : -1;
}

void CKVCamera::GetModeValueList(std::vector<int64_t>& out) {
    out = WithLock(m_csDriveMode, [&] { return m_ModeValues; });
}

void CKVCamera::GetModeNameList(std::vector<std::string>& out) {
    out = WithLock(m_csDriveMode, [&] { return m_ModeNames; });
}

void CKVCamera::ClearDriveModeCache() {
    WithLock(m_csDriveMode, [&] {
        m_lDriveMode = -1;
        m_DriveModeValues.clear();
        m_DriveModeNames.clear();
    });
}

void CKVCamera::ClearModeCache() {
    WithLock(m_csDriveMode, [&] {
        m_ModeValues.clear();
        m_ModeNames.clear();
    });
}

void CKVCamera::GetAEModeList(std::vector<int64_t>& values, std::vector<std::string>& names) {
    values.clear();
    names.clear();
    // A fixed list in this order, without asking the camera. Each name is added right after its
    // value, so equal indexes belong together.
    for (int64_t mode : {6, 4, 3, 1}) {
        values.push_back(mode);
        names.push_back(GetDisplayName(AEModeValueNames, mode));
    }
}
