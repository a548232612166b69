// The focus-setting controller.
#include "kvcontrollers/KVTCtrlFocusSetting.h"

#include <algorithm>
#include <memory>

#include "kvcamera/KVCameraPoll.h"
#include "kvcamera/KVValueNames.h"
#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTSessionIF.h"

namespace {

constexpr long kAFSingle = 0x8001;
constexpr long kAFZone = 0x8002;
constexpr long kAFWide = 0x8003;
constexpr long kFocusManual = 1;
constexpr long kWriteMs = 5000;
constexpr long kFocusSizeWriteMs = 10000;
constexpr int64_t kLongZoomMs = 10000;
constexpr int64_t kShortZoomMs = 1000;
constexpr int64_t kDefaultStartMs = 0;  // the camera object's own default

// The combined face/eye codes (face * 16 + eye).
const ValueNameItem kFaceEyeNames[] = {
    {"KVCamera_FaceEyeDetection_AUTO", 18},
    {"KVCamera_FaceEyeDetection_RIGHT_PRIORITY", 19},
    {"KVCamera_FaceEyeDetection_LEFT_PRIORITY", 20},
    {"KVCamera_FaceEyeDetection_OFF", 17},
    {"KVCamera_FaceEyeDetection_OFFOFF", 33},
    {nullptr, 0},
};

const std::vector<std::string> kWatched = {"FocusArea",           "FocusSizeSingle",      "FocusSizeZone",
                                           "FocusMode",           "AFMode",               "NumberFocusPoint",
                                           "FaceDetectionSetting", "FaceEyeDetectionSetting", "PreAFMode",
                                           "FocusLimiterMode"};

}  // namespace

KVTCtrlFocusSetting::KVTCtrlFocusSetting() : KVTController(KVT_KIND_FOCUS_SETTING) {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    lv->SetFocusSettingController(this);
    lv->ResetFocusAreaSetting();
}

// The live view must not call back into a controller that is gone.
KVTCtrlFocusSetting::~KVTCtrlFocusSetting() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kFocusSetting, this); }

void KVTCtrlFocusSetting::NotifyEvent(uint64_t code, uint64_t) {
    if (code == KVT_EVENTTYPE_CAMERA_DISCONNECTED) HideFocusArea();
    if (code == KVT_EVENTTYPE_UPDATE) {
        // The order matters: the refresh reloads the plain descriptors, MakeFaceDetectionList then
        // replaces the eye descriptor with the combined one, and the callback comes last, when
        // both caches have been refreshed.
        RefreshDescCache(false, &CKVCamera::GetFocusSettingDesc);
        if (m_pCamera && m_pCamera->IsSupportCameraCapList()) MakeFaceDetectionList();
        RefreshValueCache();
    }
    CallBack(code);
}

void KVTCtrlFocusSetting::EnableControl() {
    KVTController::EnableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlFocusSetting::DisableControl() {
    KVTController::DisableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

// An empty product name means there is no camera to judge. Priority mode 2 passes the second test
// at once; any other needs a camera that supports priority modes, and the base class has the last
// word.
bool KVTCtrlFocusSetting::IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) {
    if (info.product[0] == 0 || !m_pCamera || m_pCamera->IsCommonModel()) return false;
    if (priorityMode != 2 && !m_pCamera->IsSupportPriorityMode()) return false;
    return KVTBase::IsAvailable(priorityMode, info);
}

void KVTCtrlFocusSetting::SetShowCtrl(bool shown) {
    KVTBase::SetShowCtrl(shown);
    if (shown) m_bJustShown = true;
}

void KVTCtrlFocusSetting::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    // Read and cleared in one step, so front is true just for the first poll list built after
    // SetShowCtrl(true), even if the control has been hidden since.
    const bool front = m_bJustShown.exchange(false);
    if (IsShowCtrl()) pollList.AddKeys(kWatched, front);
}

// ---------------------------------------------------------------- small helpers

bool KVTCtrlFocusSetting::HasDescriptor(const char* name) {
    return WithDescs([&] { return Descriptor(name, false) != nullptr; });
}

long KVTCtrlFocusSetting::CachedLong(const char* name) { return GetPropLong(name, false); }

bool KVTCtrlFocusSetting::IsSessionLiveView() {
    KVTSessionIF session(m_pCamera);
    return session && session->IsAppStartLiveView();
}

bool KVTCtrlFocusSetting::IsZoomed() {
    // False while the focus area is being set, even if live view is magnified: the getters then
    // report the cached camera values instead of the saved ones.
    return m_pCamera && IsSessionLiveView() && !m_bFocusAreaShown.load() &&
           m_pCamera->IsLiveViewZoomOverLimit(KVTCtrlLiveview::GetInstance()->m_nZoom);
}

int64_t KVTCtrlFocusSetting::ThroughImageZoom() {
    int64_t z = 1;
    if (m_pCamera && m_pCamera->GetThroughImageZoom(&z) != 0) z = 1;
    return z;
}

// -1 stands for no camera, an exception or the camera's own -1; several callers answer it with an
// update, so that the display goes back to the real value. Other statuses are passed on as they
// are.
int64_t KVTCtrlFocusSetting::Write(const char* name, const DevicePropValue& value, bool notify, long timeoutMs) {
    if (!m_pCamera) return -1;
    try {
        DevicePropMap request;
        request[name] = value;
        m_pCamera->SetDeviceProp(request, notify, timeoutMs);
        return request[name].m_Status;
    } catch (...) {
        KVTLogCaught("KVTCtrlFocusSetting::Write");
        return -1;
    }
}

std::string KVTCtrlFocusSetting::TextOf(const char* name, long value) {
    return WithDescs([&]() -> std::string {
        DeviceCapInfo* d = Descriptor(name, false);
        if (!d) return {};
        auto it = std::find(d->m_ValueList.begin(), d->m_ValueList.end(), value);
        const size_t i = static_cast<size_t>(it - d->m_ValueList.begin());
        // Names and values are parallel lists: the position of the value picks the name. A name
        // list shorter than the value list gives an empty text, not a read past the end.
        return it != d->m_ValueList.end() && i < d->m_NameList.size() ? d->m_NameList[i] : std::string();
    });
}

// ---------------------------------------------------------------- zoom-aware getters

long KVTCtrlFocusSetting::GetAFMode() {
    // While magnified the camera itself is prepared with single-point AF, so the mode the user
    // chose comes from the saved setting; manual focus reports single point. Any known mode is
    // also passed to the live view, so this getter has a side effect.
    long mode = -1;
    if (IsZoomed())
        mode = GetFocusMode() == kFocusManual ? kAFSingle : static_cast<long>(m_pCamera->GetSavedFocusSetting().afMode);
    else
        mode = CachedLong("AFMode");
    if (mode != -1) KVTCtrlLiveview::GetInstance()->SetFocusMode(mode);
    return mode;
}

long KVTCtrlFocusSetting::GetNumberFocusPoint() {
    if (!m_pCamera) return -1;
    // Magnified, the camera is prepared with its finest grid (see RefreshPreparedFocusState), so
    // the saved count is reported, and the default count for modes other than single point.
    if (IsZoomed()) {
        const CKVCamera::SavedFocusSetting saved = m_pCamera->GetSavedFocusSetting();
        return static_cast<long>(saved.afMode == kAFSingle ? saved.numberFocusPoint
                                                           : m_pCamera->GetDefaultNumberFocusPoint());
    }
    const long mode = GetAFMode();
    // Only single-point AF has a selectable grid.
    if (mode == kAFSingle || mode == -1) return CachedLong("NumberFocusPoint");
    return static_cast<long>(m_pCamera->GetDefaultNumberFocusPoint());
}

std::string KVTCtrlFocusSetting::GetAFModeString() { return TextOf("AFMode", GetAFMode()); }
std::string KVTCtrlFocusSetting::GetNumberFocusPointString() { return TextOf("NumberFocusPoint", GetNumberFocusPoint()); }

void KVTCtrlFocusSetting::SetFocusLimiterMode(long value) {
    if (!HasDescriptor("FocusLimiterMode") || !m_pCamera) {
        NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        return;
    }
    DevicePropValue v;
    v.SetLong(value);
    if (Write("FocusLimiterMode", v, true, kWriteMs) == -1) {
        NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        return;
    }
    KVTCameraControlsLink::With([&](KVTCameraControlsLink& l) { l.UpdateFocusLimiterMode(value); });
}

// ---------------------------------------------------------------- face/eye list

long KVTCtrlFocusSetting::MakeFaceDetectionList() {
    if (!m_pCamera) return -1;
    return WithDescs([&]() -> long {
        // Both source descriptors are read from the camera again, because the cache entry for the
        // eyes may hold the combined list from the last run. The first error ends the work and is
        // returned.
        for (const char* name : {"FaceEyeDetectionSetting", "FaceDetectionSetting"})
            if (int64_t err = m_pCamera->GetDevicePropDescEx(name, m_DescCache)) return static_cast<long>(err);
        DeviceCapInfo* eyes = Descriptor("FaceEyeDetectionSetting", false);
        DeviceCapInfo* faces = Descriptor("FaceDetectionSetting", false);
        if (!eyes || !faces) return -1;
        auto combined = std::make_unique<DeviceCapInfo>();
        combined->m_Kind = eyes->m_Kind;
        // Example: faces 1 and 2 with eyes 1 and 2 give 17, 33 and 18. Face 2 with eye 2 would be
        // 34 and is left out, since with faces off only eye value 1 is kept.
        for (int64_t e : eyes->m_ValueList)
            for (int64_t f : faces->m_ValueList)
                if (e == 1 || f != 2) combined->m_ValueList.push_back(f * 16 + e);  // eyes need faces
        SetDisplayNameList(kFaceEyeNames, combined.get());
        // The cache entry takes over the new object. From here on eyes may point to a descriptor
        // that has been replaced and must not be used again.
        m_DescCache["FaceEyeDetectionSetting"] = combined.release();
        return 0;
    });
}

// ---------------------------------------------------------------- focus sizes

std::optional<std::vector<int64_t>> KVTCtrlFocusSetting::FocusSizes(long afMode) {
    const char* name = afMode == kAFSingle ? "FocusSizeSingle" : afMode == kAFZone ? "FocusSizeZone" : nullptr;
    if (!name) return std::nullopt;
    // A copy is returned, so callers can search it without holding the descriptor lock. No value
    // means the mode has no size list or no descriptor was found.
    return WithDescs([&]() -> std::optional<std::vector<int64_t>> {
        DeviceCapInfo* d = Descriptor(name, false);
        if (!d) return std::nullopt;
        return d->m_ValueList;
    });
}

long KVTCtrlFocusSetting::GetFocusSizeCount(long afMode) {
    const auto sizes = FocusSizes(afMode);
    return sizes ? static_cast<long>(sizes->size()) : 0;
}

long KVTCtrlFocusSetting::GetFocusSizeIndex(long afMode, long size) {
    const auto sizes = FocusSizes(afMode);
    if (!sizes) return 1;
    auto it = std::find(sizes->begin(), sizes->end(), size);
    // Counts from 1. A size that is not in the list also gives 1, which StepFocusSize has to tell
    // apart from a real first entry.
    return it == sizes->end() ? 1 : static_cast<long>(it - sizes->begin()) + 1;
}

long KVTCtrlFocusSetting::GetFocusSizeByIndex(long afMode, long index) {
    const auto sizes = FocusSizes(afMode);
    // Outside 1 to the count answers as without a list.
    if (!sizes || index < 1 || static_cast<size_t>(index) > sizes->size()) return 1;
    return static_cast<long>((*sizes)[static_cast<size_t>(index) - 1]);
}

long KVTCtrlFocusSetting::GetMaxFocusSize() {
    const long mode = GetAFMode();
    if (mode == -1) return -1;
    const auto sizes = FocusSizes(mode);
    return sizes && !sizes->empty() ? static_cast<long>(sizes->back()) : -1;
}

long KVTCtrlFocusSetting::GetMinFocusSize() {
    const long mode = GetAFMode();
    if (mode == -1) return -1;
    const auto sizes = FocusSizes(mode);
    return sizes && !sizes->empty() ? static_cast<long>(sizes->front()) : -1;
}

// With sizes 1, 2, 3 a step up from 2 goes from index 2 to 3 and gives 3; a step up from 3 finds a
// count of 3 below 4 and gives -1.
long KVTCtrlFocusSetting::StepFocusSize(long afMode, long size, bool larger, long* result) {
    if (!result) return -1;
    long i = GetFocusSizeIndex(afMode, size);
    // Index 1 is either the true first entry or the answer for an unknown size; comparing with the
    // smallest size tells them apart. *result stays unwritten on this path.
    if (i == 1 && GetMinFocusSize() != size) return -1;  // not in the list
    if (larger) {
        if (GetFocusSizeCount(afMode) < i + 1) return *result = -1, -1;
        ++i;
    } else {
        if (i < 2) return *result = -1, -1;
        --i;
    }
    *result = GetFocusSizeByIndex(afMode, i);
    return 0;
}

bool KVTCtrlFocusSetting::IsSameFocusSizeRange() {
    const long mode = GetAFMode();
    if (mode == -1) return false;
    // Modes without a size list have nothing to compare and count as the same.
    if (mode != kAFSingle && mode != kAFZone) return true;
    if (!m_pCamera) return false;
    // The cap object belongs to this function and is freed by the unique_ptr. Its m_Range[2] is
    // compared with the first size and m_Range[5] with the number of sizes.
    std::unique_ptr<DeviceCapInfo> cap(m_pCamera->GetFocusAreaCap());
    if (!cap) return false;
    const std::vector<int64_t> sizes = FocusSizes(mode).value_or(std::vector<int64_t>());
    const int64_t first = sizes.empty() ? 0 : sizes.front();
    return first == cap->m_Range[2] && static_cast<int64_t>(sizes.size()) == cap->m_Range[5];
}

long KVTCtrlFocusSetting::UpdateDeviceCapInfo(const char* name) {
    if (!m_pCamera || !name) return -1;
    return WithDescs([&] { return static_cast<long>(m_pCamera->GetDevicePropDescEx(name, m_DescCache)); });
}

// ---------------------------------------------------------------- focus area

_FOCUS_AREA KVTCtrlFocusSetting::GetFocusAreaDirect() {
    // Stays all zero when there is no camera, the read fails or the type is another, so callers
    // cannot tell a failure from an area at 0, 0.
    _FOCUS_AREA area{};
    if (!m_pCamera) return area;
    try {
        DevicePropValue v;
        m_pCamera->GetDevicePropDirect("FocusArea", v, false);
        if (v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_FOCUSAREA) area = *v.GetFocusArea();
    } catch (...) {
        KVTLogCaught("KVTCtrlFocusSetting::UpdateDeviceCapInfo");
    }
    return area;
}

long KVTCtrlFocusSetting::GetFocusAreaSize() {
    if (!m_pCamera) return -1;
    if (IsSessionLiveView()) return static_cast<long>(m_pCamera->GetSavedFocusSetting().focusArea.lSize);
    return WithValues([&]() -> long {
        DevicePropValue v;
        m_pCamera->GetDevicePropDirect("FocusArea", v, false);
        return v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_FOCUSAREA ? static_cast<long>(v.GetFocusArea()->lSize)
                                                                           : -1;
    });
}

// Moves a zone position into the range the model table gives for this picture ratio and size. With
// x from 1 to 10, 14 becomes 10 and 0 becomes 1. If one of the four limits is missing, the
// position is left as it came.
void KVTCtrlFocusSetting::ClampZoneFocusPosition(int64_t* x, int64_t* y, long size) {
    if (!x || !y || !m_pCamera) return;
    // Without a known picture size the commonest 3:2 is assumed.
    float w = 3, h = 2;
    KVTCtrlAFArea::GetInstance()->GetImageAspectRatio(&w, &h);
    if (KVTCtrlLiveview::GetInstance()->m_nZoom == 100 && m_pCamera->IsSportsFinderModeOn()) w = 3, h = 2;
    const auto m = KVTReadModelTable(m_pCamera, "AFAreaPoint",
                                     {m_pCamera->GetDefaultNumberFocusPoint(), kAFZone, static_cast<int64_t>(w),
                                      static_cast<int64_t>(h), size});
    auto get = [&](const char* k, int64_t* out) {
        auto it = m.find(k);
        return it != m.end() ? (*out = it->second, true) : false;
    };
    int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    if (!get("AFAREA_RANGE_MIN_X", &minX) || !get("AFAREA_RANGE_MAX_X", &maxX) || !get("AFAREA_RANGE_MIN_Y", &minY) ||
        !get("AFAREA_RANGE_MAX_Y", &maxY))
        return;
    *x = std::min(std::max(*x, minX), maxX);
    *y = std::min(std::max(*y, minY), maxY);
}

void KVTCtrlFocusSetting::SendAreaEvent(uint64_t code) {
    NotifyEvent(code, 0);
    KVTCtrlLiveview::GetInstance()->NotifyEvent(static_cast<int64_t>(code), 0);
}

void KVTCtrlFocusSetting::SetFocusArea(long size) {
    // START is matched by END below even without a camera or after a failed write, so a listener
    // waiting for the end is not left hanging.
    SendAreaEvent(KVT_EVENTTYPE_AFAREA_UPDATE_START);
    if (m_pCamera) {
        // The current area is read back so that its size can be changed without losing the
        // position. A zone position is fitted to the new size before the write, since the allowed
        // range depends on the size.
        _FOCUS_AREA area = GetFocusAreaDirect();
        if (m_pCamera->GetSavedFocusSetting().afMode == kAFZone) ClampZoneFocusPosition(&area.lX, &area.lY, size);
        area.lSize = size;
        DevicePropValue v;
        v.SetFocusArea(area);
        if (Write("FocusArea", v, false, kFocusSizeWriteMs) == 0) {
            m_pCamera->BackupAFSettingsAll();
            m_pCamera->SetFocusSizeBeforeLimit(-1);
        }
    }
    SendAreaEvent(KVT_EVENTTYPE_AFAREA_UPDATE_END);
}

void KVTCtrlFocusSetting::ShowFocusArea() {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    // Both flags are set before the live view starts the setting; m_bFocusAreaShown also turns
    // IsZoomed off. The SHOOT_START sent here is matched by SHOOT_END in HideFocusArea.
    lv->m_bFocusAreaRequest = true;
    m_bFocusAreaShown = true;
    if (m_pCamera) m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    lv->StartFocusAreaSetting();
}

void KVTCtrlFocusSetting::HideFocusArea() {
    m_bFocusAreaShown = false;
    KVTCtrlLiveview::GetInstance()->EndFocusAreaSetting();
    if (m_pCamera) m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

void KVTCtrlFocusSetting::NotifyFocusAreaHidden() { NotifyEvent(KVT_EVENTTYPE_AFAREA_SETTING_END, 0); }

bool KVTCtrlFocusSetting::IsPell1() { return m_pCamera && m_pCamera->IsPell1(); }
bool KVTCtrlFocusSetting::IsFocusLimiterSupported() { return m_pCamera && m_pCamera->IsSupportFocusLimiter(); }
void KVTCtrlFocusSetting::GetFocusSizeZoneCells(long size, int64_t* h, int64_t* v) {
    KVTCtrlAFArea::GetInstance()->GetFocusSizeZoneCells(size, h, v);
}

// ---------------------------------------------------------------- setters around magnified live view

void KVTCtrlFocusSetting::RestoreLiveView(int64_t z, int64_t zoomMs, int64_t startMs, bool startAfterFailedZoom,
                                          bool failedBefore) {
    // Brings the camera back to zoom z and then starts live view; m_pCamera must be set.
    // startAfterFailedZoom says whether live view is started even at the wrong zoom or left down,
    // and failedBefore lets the caller force the reset at the end because an earlier step went
    // wrong.
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    bool failed = failedBefore;
    const bool zoomOk = z == 1 || m_pCamera->ChangeLiveViewZoom(z, false, false, zoomMs) == 0;
    failed = failed || !zoomOk;
    if (zoomOk || startAfterFailedZoom) {
        if (m_pCamera->StartLiveView(startMs, 0) != 0) {
            lv->StopLiveView(true, false, true, 0);
            failed = true;
        }
    }
    if (failed) {
        // After any failure both sides go to the unmagnified state, 100 in the live view
        // controller and 1 in the camera, so that neither keeps a zoom the other does not have.
        lv->SetZoom(100, false, true, false);
        m_pCamera->ChangeLiveViewZoom(1, false, false, kLongZoomMs);
    }
}

void KVTCtrlFocusSetting::SetFocusMode(long value) {
    if (!m_pCamera) return;
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    const int64_t z = ThroughImageZoom();
    // Only a magnified, active live view needs the long way round: stop, zoom to 1, restore the AF
    // settings, write, prepare again, restore live view. Otherwise the mode is simply written.
    const bool magnified = z != 1 && lv->IsLiveViewActive();
    bool special = false;
    int64_t result = 0;
    int64_t copyError = 0;
    _FOCUS_AREA previous{};
    bool changed = false;
    // One pass; a break leaves for the live-view restore.
    do {
        if (magnified) {
            m_pCamera->StopLiveView(0);
            m_pCamera->ChangeLiveViewZoom(1, false, false, kShortZoomMs);
            if (!m_pCamera->SetFocusArea(&previous, &changed)) {
                result = -1;
                break;
            }
            m_pCamera->RestoreAFSettings(false);
            special = true;
        }
        if (!HasDescriptor("FocusMode")) {
            // Live view is down in the magnified case, so the failure has to go through the
            // restore after the loop; unmagnified there is nothing to restore and the method
            // returns here.
            if (special) {
                result = -1;
                break;
            }
            NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
            return;
        }
        DevicePropValue v;
        v.SetLong(value);
        const int64_t status = Write("FocusMode", v, true, kWriteMs);
        if (status != 0) {
            if (special) {
                result = status;
                break;
            }
            if (status == -1) NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
            return;
        }
        KVTCameraControlsLink::With([](KVTCameraControlsLink& l) { l.SetTemporaryFocusPoint25X(false, false); });
        if (!special) return;
        const CKVCamera::SavedFocusSetting saved = m_pCamera->GetSavedFocusSetting();
        if (saved.afMode == kAFWide) {
            m_pCamera->SetFocusAreaPoint(saved.focusArea);
            changed = true;
        }
        m_pCamera->UpdateAFModeAll();
        RefreshPreparedFocusState();
        if (changed) m_pCamera->SetFocusAreaPoint(previous);
        copyError = m_pCamera->CopyAFSettingsToAllFocusModes();
        result = 0;
    } while (false);
    // Runs after success and after each break alike. A failed copy of the AF settings comes in as
    // failedBefore, so the zoom is given up even if live view starts.
    if (magnified) RestoreLiveView(z, kShortZoomMs, kDefaultStartMs, true, copyError != 0);
    if (result == -1) NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
}

int64_t KVTCtrlFocusSetting::ChangeMagnified(const char* name, long value, int64_t z) {
    // The area is read before anything else, because the steps below change the camera's AF state;
    // it is written back once the focus area state is prepared.
    const _FOCUS_AREA area = GetFocusAreaDirect();
    if (IsSessionLiveView()) m_pCamera->StopLiveView(0);
    m_pCamera->ChangeLiveViewZoom(1, false, false, kLongZoomMs);
    m_pCamera->RestoreAFSettings(false);
    DevicePropValue v;
    v.SetLong(value);
    // The AF mode of the current focus mode's index.
    if (std::string(name) == "AFMode") v.m_Params = {0};
    const int64_t status = Write(name, v, false, kWriteMs);
    m_pCamera->BackupAFSettingsAll();
    // Without the prepared state a click could not land: live view stays down.
    if (m_pCamera->PrepareFocusAreaSetting() && m_pCamera->CopyAFSettingsToAllFocusModes() == 0) {
        DevicePropValue a;
        a.SetFocusArea(area);
        Write("FocusArea", a, false, kWriteMs);
        RestoreLiveView(z, kLongZoomMs, kLongZoomMs, false, false);
    }
    return status;
}

void KVTCtrlFocusSetting::SetAFMode(long value) {
    if (!m_pCamera) return;
    // The changing flag and the SHOOT_START and SHOOT_END pair bracket the whole change. The flag
    // is dropped before the closing update, so the update no longer runs under it.
    m_pCamera->SetFocusSettingChanging(true);
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    const int64_t z = ThroughImageZoom();
    const bool magnified = z != 1 && IsSessionLiveView();
    bool ok = false;
    if (magnified) {
        if (value == kAFWide) m_pCamera->SaveAFModeSetting();
        // With manual focus nothing is written and ok stays false, so just the closing events go
        // out.
        if (GetFocusMode() != kFocusManual) {
            if (!m_pCamera->IsSupportAFModePerFocusMode()) {
                // The camera reads back the prepared single point: the chosen mode is kept.
                m_pCamera->SetSavedAFMode(value);
                // The refresh reads the AF mode from the camera, which stands at single point, and
                // would overwrite the saved choice; passing the value lets it win at the end.
                RefreshPreparedFocusState(value);
            } else {
                ChangeMagnified("AFMode", value, z);
            }
            ok = true;
        }
    } else {
        const long current = CachedLong("AFMode");
        ok = true;
        if (GetFocusMode() != kFocusManual) {
            // The zone and wide modes have no fine grid: back to the coarse one first.
            ok = WithValues([&] {
                // Only a change from single point to another mode needs the default grid. If that
                // write fails, the AF mode is not tried.
                if (current != kAFSingle || value == kAFSingle || m_pCamera->IsPell1()) return true;
                DevicePropValue v;
                v.SetLong(m_pCamera->GetDefaultNumberFocusPoint());
                return Write("NumberFocusPoint", v, false, kWriteMs) == 0;
            });
        }
        if (ok && HasDescriptor("AFMode")) {
            DevicePropValue v;
            v.SetLong(value);
            ok = Write("AFMode", v, false, kWriteMs) == 0;
        }
        if (ok) m_pCamera->BackupAFSettingsAll();
    }
    if (ok) KVTCtrlLiveview::GetInstance()->SetFocusMode(value);
    m_pCamera->SetFocusSettingChanging(false);
    NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

void KVTCtrlFocusSetting::SetNumberFocusPoint(long value) {
    if (!m_pCamera) return;
    m_pCamera->SetFocusSettingChanging(true);
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    const int64_t z = ThroughImageZoom();
    if (z != 1 && IsSessionLiveView()) {
        const bool manual = CachedLong("FocusMode") == kFocusManual;
        if (!manual && m_pCamera->GetSavedFocusSetting().afMode != kAFSingle) {
            // Only single-point AF has a grid to choose.
            m_pCamera->SetFocusSettingChanging(false);
            NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        } else if (ChangeMagnified("NumberFocusPoint", value, z) == -1) {
            m_pCamera->SetFocusSettingChanging(false);
            NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        }
    } else {
        int64_t status = -1;
        if (HasDescriptor("NumberFocusPoint")) {
            DevicePropValue v;
            v.SetLong(value);
            status = Write("NumberFocusPoint", v, false, kWriteMs);
        }
        if (status == -1) {
            // The flag is lowered around the update, so that it does not run as part of a change
            // in progress, and raised again for the backup that follows.
            m_pCamera->SetFocusSettingChanging(false);
            NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
            m_pCamera->SetFocusSettingChanging(true);
        }
        m_pCamera->BackupAFSettingsAll();
    }
    m_pCamera->SetFocusSettingChanging(false);
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
}

void KVTCtrlFocusSetting::RefreshPreparedFocusState(std::optional<int64_t> keepAFMode) {
    if (!m_pCamera) return;
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    // Takes the camera's present AF settings over as the saved ones, then sets the camera to
    // single point on the finest grid. keepAFMode overrides the mode that was read. A running live
    // view is stopped for this and restored at its zoom.
    const bool running = IsSessionLiveView();
    int64_t remembered = 1;
    bool zoomFailed = false;
    if (running) {
        m_pCamera->StopLiveView(0);
        // The live view's zoom is translated by the model table. If it gives 5, the camera is set
        // to 1 for the work and 5 is remembered; without an entry 1 stands and no zoom is
        // restored.
        const auto m = KVTReadModelTable(m_pCamera, "Zoom", {lv->m_nZoom});
        auto it = m.find("THROUGH_ZOOM");
        if (it != m.end() && it->second != 1) {
            zoomFailed = m_pCamera->ChangeLiveViewZoom(1, false, false, kShortZoomMs) != 0;
            remembered = it->second;
        }
    }
    KVCAMERA_CONDITION c{};
    m_pCamera->GetCameraCondition(c, false, false);
    // The index picks an entry in the condition's arrays; clamping it to 0 to 4 keeps an
    // unexpected answer from running past them.
    const size_t idx = static_cast<size_t>(std::clamp<int64_t>(m_pCamera->GetAFSettingIndex(), 0, 4));
    if (c.lFocusAreaStatus[idx] == 0) {
        _FOCUS_AREA area = c.stFocusArea[idx];
        // A zone area on the finest grid counts in half steps of the coarse one.
        if (c.lAFModeStatus[idx] == 0 && c.lNumberFocusPointStatus == 0 && c.lAFMode[idx] == kAFZone &&
            c.lNumberFocusPoint == m_pCamera->GetMaxNumberFocusPoint()) {
            // So a position of 30, 20 is saved as 15, 10.
            area.lX /= 2;
            area.lY /= 2;
        }
        m_pCamera->SetSavedFocusArea(area);
    }
    // A field whose status is not 0 keeps its earlier saved value.
    if (c.lAFModeStatus[idx] == 0) m_pCamera->SetSavedAFMode(c.lAFMode[idx]);
    if (c.lNumberFocusPointStatus == 0) m_pCamera->SetSavedNumberFocusPoint(c.lNumberFocusPoint);
    if (keepAFMode) m_pCamera->SetSavedAFMode(*keepAFMode);

    // Read again after the updates above. Just the properties that differ are written, so a camera
    // that is already prepared gets no request; with a saved zone mode and the finest grid only
    // AFMode goes out.
    const CKVCamera::SavedFocusSetting saved = m_pCamera->GetSavedFocusSetting();
    const int64_t finest = m_pCamera->GetMaxNumberFocusPoint();
    DevicePropMap prepare;
    if (saved.afMode != kAFSingle) prepare["AFMode"].SetLong(kAFSingle);
    if (saved.numberFocusPoint != finest) prepare["NumberFocusPoint"].SetLong(finest);
    if (!prepare.empty()) m_pCamera->SetDeviceProp(prepare, false, kWriteMs);

    if (running) RestoreLiveView(remembered, kShortZoomMs, kDefaultStartMs, true, zoomFailed);
}
