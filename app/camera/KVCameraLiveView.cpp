// Live-view start and stop with their retries, the through-image zoom with its busy retries,
// the crop-mode and sports-finder tests, the release status from the snapshot, and the
// DriveMode and Mode caches with the AE-mode list.
#include "KVCameraBinding.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraClock.h"

using kvcamera::WithLock;

namespace {

constexpr long kApiSetZoom = 0x3327;
constexpr long kApiGetZoom = 0x3328;
constexpr long kBusy = 0x1006;
constexpr int64_t kZoomRetryMs = 200;
constexpr int64_t kReleaseStatusBusy = 0xC000;
constexpr int64_t kReleaseStatusBusyEx = 0x8000;

int64_t elapsedMs(CKVCameraClock& clock, int64_t startedMicros) { return (clock.NowMicros() - startedMicros) / 1000; }

// The long value of a snapshot read, when valid.
bool validLong(const DevicePropValue& v, int64_t* out) {
    if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_LONG) return false;
    *out = v.GetLong();
    return true;
}

}  // namespace

int64_t CKVCamera::StartLiveView(int64_t timeoutMs, uint8_t saveAssist) {
    if (timeoutMs == 0 && IsSupportPriorityMode()) timeoutMs = 15000;
    debugmsg("CKVCamera::StartLiveView(timeout=%ld) start", static_cast<long>(timeoutMs));
    CKVCameraClock& clock = GetClock();
    const int64_t started = clock.NowMicros();
    while (true) {
        const int64_t r = m_pKorvLR ? m_pKorvLR->SetAppStartLiveView(saveAssist != 0) : -1;
        if (r == 0) break;
        if (!m_pKorvLR || elapsedMs(clock, started) >= timeoutMs) {
            debugmsg("CKVCamera::StartLiveView() end lRet = [%ld]", static_cast<long>(r));
            return r;
        }
        clock.Yield();
    }
    if (IsSupportSportsFinderMode()) {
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
    while (s->KLR_SetProp(kApiSetZoom, 1, static_cast<long>(zoom)) != 0) {
        long api = 0, error = 0;
        if (s->KLR_GetErrorNumber(&api, &error) != 0 || error != kBusy) return -1;
        if (elapsedMs(clock, started) >= timeoutMs) return -1;
        clock.SleepMs(kZoomRetryMs);
    }
    m_lThroughImageZoom.store(zoom);
    if (m_pKorvLR) m_pKorvLR->SetThroughImageZoom(static_cast<long>(zoom));
    return 0;
}

int64_t CKVCamera::GetThroughImageZoom(int64_t* out) {
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    if (!out || !s) return -1;
    long zoom = 0;
    const int64_t r = s->KLR_GetProp(kApiGetZoom, 1, &zoom);
    if (r == 0) *out = zoom;
    return r;
}

bool CKVCamera::IsCropModeOn() {
    if (!IsSupportCropMode()) return false;
    DevicePropMap map;
    map["CropMode"].SetEmpty();
    GetDeviceProp(map, true);
    const DevicePropValue& v = map["CropMode"];
    int64_t mode = 0;
    return validLong(v, &mode) && !v.m_Params.empty() && (v.m_Params[0] & 1) != 0;
}

bool CKVCamera::IsSportsFinderModeOn() {
    if (!IsSupportSportsFinderMode()) return false;
    DevicePropMap map;
    map["SportsFinderMode"].SetEmpty();
    GetDeviceProp(map, true);
    int64_t mode = 0;
    return validLong(map["SportsFinderMode"], &mode) && mode == 2;
}

int64_t CKVCamera::GetReleaseStatus() {
    DevicePropMap map;
    map["ReleaseStatus"].SetEmpty();
    GetDeviceProp(map, true);
    int64_t status = -1;
    return validLong(map["ReleaseStatus"], &status) ? status : -1;
}

bool CKVCamera::IsReleaseStatusBusy(bool strict) {
    DevicePropMap map;
    map["ReleaseStatus"].SetEmpty();
    GetDeviceProp(map, true);
    int64_t status = 0;
    if (!validLong(map["ReleaseStatus"], &status)) return false;
    const int64_t mask = strict && IsSupportReleaseStatusEx() ? kReleaseStatusBusyEx : kReleaseStatusBusy;
    return (status & mask) != 0;
}

// ---------------------------------------------------------------- DriveMode and Mode caches

int64_t CKVCamera::UpdateDriveMode(bool withList) {
    DevicePropValue v;
    GetDevicePropDirect("DriveMode", v, false);
    int64_t value = -1;
    const bool read = validLong(v, &value);
    DeviceCapInfo* d = nullptr;
    if (read && withList) {
        int64_t err = 0;
        d = CreateDevicePropDesc("DriveMode", &err, 0);
    }
    const bool ok = read && (!withList || d);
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
    return read ? -1 : (v.m_Status != 0 ? v.m_Status : -1);
}

void CKVCamera::GetDriveModeValue(int64_t* out) {
    if (out) *out = WithLock(m_csDriveMode, [&] { return m_lDriveMode; });
}

void CKVCamera::SetDriveModeValue(int64_t value) {
    WithLock(m_csDriveMode, [&] { m_lDriveMode = value; });
}

void CKVCamera::GetDriveModeText(std::string& out) {
    const int64_t value = WithLock(m_csDriveMode, [&] { return m_lDriveMode; });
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
    for (int64_t mode : {6, 4, 3, 1}) {
        values.push_back(mode);
        names.push_back(GetDisplayName(AEModeValueNames, mode));
    }
}
