/*
 * Keeps a camera's shooting settings, above all drive mode and crop mode, in step with the camera
 * and lets callers read and set them. An update event runs Refresh, which refills the description
 * and value caches; each event is then passed on through CallBack. Drive mode has two sources: the
 * caches, or the camera object itself when it supports ReleaseEx and is in PC priority. Setting it
 * in that second state takes a short switch to camera priority and back, with an active live view
 * suspended meanwhile.
 */
#include "kvcontrollers/KVTCtrlShootingSettings.h"

#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvos/korvlr_util.h"
#include "qsdk/QSDK.h"

namespace {
constexpr long kDriveModeTimeoutMs = 5000;
}  // namespace

KVTCtrlShootingSettings::KVTCtrlShootingSettings() : KVTController(KVT_KIND_SHOOTING_SETTINGS) {}

void KVTCtrlShootingSettings::NotifyEvent(uint64_t code, uint64_t) {
    if (code == KVT_EVENTTYPE_UPDATE) {
        try {
            Refresh();
        } catch (...) {
            KVTLogCaught("KVTCtrlShootingSettings::NotifyEvent");
        }
    }
    CallBack(code);
}

void KVTCtrlShootingSettings::Refresh() {
    RefreshDescCache(true, &CKVCamera::GetShootingSettingsDesc);
    RefreshValueCache();
    // A missing entry, a failed read or a value that is not a long counts as 0. The number is
    // copied out so that SetZoom below runs outside WithValues.
    const int64_t crop = WithValues([&]() -> int64_t {
        auto it = m_ValueCache.find("CropMode");
        if (it == m_ValueCache.end() || it->second.m_Status != 0 || it->second.GetType() != DEVICEPROP_TYPE_LONG) return 0;
        return it->second.GetLong();
    });
    if (crop != m_lLastCropMode) {
        // Stored before SetZoom, so a Refresh set off by that call would see no change and not
        // zoom again.
        m_lLastCropMode = crop;
        KVTCtrlLiveview::GetInstance()->SetZoom(100, true, true, false);
    }
    if (!m_pCamera) return;
    // The cached drive mode is handed to the camera object while camera priority is on, because
    // under PC priority the drive mode getters ask that object and no longer the cache.
    if (m_pCamera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_CAMERA && m_pCamera->IsSupportReleaseEx() &&
        m_pCamera->IsSupportDriveMode()) {
        WithValues([&] {
            const DevicePropValue& v = ValueEntry("DriveMode");
            if (v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG) m_pCamera->SetDriveModeValue(v.GetLong());
        });
    }
}

void KVTCtrlShootingSettings::EnableControl() {
    SetDisabled(false);
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlShootingSettings::DisableControl() {
    SetDisabled(true);
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

bool KVTCtrlShootingSettings::IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) {
    if (info.product[0] == 0 || !m_pCamera || m_pCamera->IsCommonModel()) return false;
    // Modes other than 2 need a camera that supports priority modes, so mode 1 on a camera without
    // them gives false.
    if (priorityMode != 2 && !m_pCamera->IsSupportPriorityMode()) return false;
    return KVTBase::IsAvailable(priorityMode, info);
}

void KVTCtrlShootingSettings::SetShowCtrl(bool shown) {
    KVTBase::SetShowCtrl(shown);
    if (shown) m_bFront = true;
}

void KVTCtrlShootingSettings::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    // Read and cleared in one step, so a SetShowCtrl(true) puts the keys in front for one poll
    // list only. The flag is used up even if the control is hidden by then.
    const bool front = m_bFront.exchange(false);
    if (!IsShowCtrl()) return;
    pollList.AddKeys({"DriveMode", "SportsFinderMode", "MeteringMode", "ISMode", "CropMode"}, front);
}

// The drive mode getters and SetDriveMode use m_pCamera without a test of their own once this
// returns true, so the null test has to stay here.
bool KVTCtrlShootingSettings::DriveModeFromCamera() {
    return m_pCamera && m_pCamera->IsSupportReleaseEx() && m_pCamera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC;
}

long KVTCtrlShootingSettings::GetDriveMode() {
    if (!DriveModeFromCamera()) return GetPropLong("DriveMode", false);
    // Stays -1 if GetDriveModeValue writes nothing.
    int64_t v = -1;
    m_pCamera->GetDriveModeValue(&v);
    return static_cast<long>(v);
}

std::string KVTCtrlShootingSettings::GetDriveModeString() {
    if (!DriveModeFromCamera()) return GetPropString("DriveMode", false);
    std::string text;
    m_pCamera->GetDriveModeText(text);
    return text;
}

std::vector<std::string> KVTCtrlShootingSettings::GetDriveModeNames() {
    if (!DriveModeFromCamera()) return GetPropNames("DriveMode", false);
    std::vector<std::string> names;
    m_pCamera->GetDriveModeNameList(names);
    return names;
}

std::vector<long> KVTCtrlShootingSettings::GetDriveModeValues() {
    if (!DriveModeFromCamera()) return GetPropValues("DriveMode", false);
    std::vector<int64_t> values;
    m_pCamera->GetDriveModeValueList(values);
    return std::vector<long>(values.begin(), values.end());
}

void KVTCtrlShootingSettings::SetDriveMode(long value) {
    if (DriveModeFromCamera()) SetDriveModeByCameraPriority(value);
    else SetProp("DriveMode", value, false);
}

// Needs a camera in PC priority, which SetDriveMode has checked. The backup lock is entered first
// and left last, so the whole switch, including both shoot events, happens inside it.
void KVTCtrlShootingSettings::SetDriveModeByCameraPriority(long value) {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    debugmsg("%s EnterCriticalSectionForBackup", "SetDriveMode");
    m_pCamera->EnterCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_CAMERA_WIDE);
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    KVTLiveViewSuspend state;
    bool saved = false;
    if (lv->IsLiveViewActive()) {
        lv->SuspendLiveView(state);
        saved = true;
    }
    long status = 0;
    // The loop runs once; a break skips to the shared tail that resumes live view, sends SHOOT_END
    // and leaves the lock. A plain return here would skip all three.
    do {
        if (m_pCamera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC && m_pCamera->RestoreFocusMode() != 0) {
            status = -1;
            break;
        }
        if (m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, 0) != 0) {
            status = -1;
            break;
        }
        DevicePropMap request;
        request["DriveMode"].AssignLong(value);
        m_pCamera->SetDeviceProp(request, false, kDriveModeTimeoutMs);
        status = static_cast<long>(request["DriveMode"].m_Status);
        if (status == 0) m_pCamera->SetDriveModeValue(value);
        // PC priority is asked for again even when setting the property failed, so an error in
        // status does not leave the camera in camera priority.
        int64_t result = m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 0, 0);
        if (m_pCamera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC && m_pCamera->ChangeFocusModeToAFS() != 0) {
            result = -1;
            m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, 0);
        }
        // If the way back failed, live view is told it has stopped, and clearing saved keeps
        // ResumeLiveView from running below.
        if (saved && result != 0) {
            lv->NotifyEvent(KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED, 0);
            saved = false;
        }
    } while (false);
    if (saved) lv->ResumeLiveView(state);
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    m_pCamera->LeaveCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_CAMERA_WIDE);
    debugmsg("%s LeaveCriticalSectionForBackup", "SetDriveMode");
    if (status == -1) NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
}

void KVTCtrlShootingSettings::SetCropMode(long value) {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    if (lv->m_nZoom != 100) lv->SetZoom(100, true, true, true);
    SetProp("CropMode", value, false);
}

long KVTCtrlShootingSettings::UpdateDevicePropDesc(const char* name) {
    if (!m_pCamera || !name) return -1;
    return WithDescs([&] { return static_cast<long>(m_pCamera->GetDevicePropDescEx(name, m_DescCache)); });
}
