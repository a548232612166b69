// The set-up pane's controller.
#include "kvcontrollers/KVTCtrlSetUp.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvos/korvlr_util.h"
#include "qsdk/QSDK.h"

namespace {

constexpr int32_t kFitZoom = 100;
constexpr uint64_t kPrioritySwitchMs = 500;
constexpr int64_t kBackupTimeoutMs = 500;
constexpr int64_t kZoomTimeoutMs = 10000;
constexpr int64_t kLiveViewStartMs = 10000;
constexpr long kSlotNotReady = 3;
constexpr size_t kSuffixMax = 5;
constexpr size_t kPrefixField = 5;

const char* const kWatched[] = {
    "FormatMemoryCard", "DateTimeDispFormat", "ResetSetting", "FrameGuideGridInfo", "FrameGuideMode",
    "PerformanceSettings", "DispMMode", "MediaStatus", "FoldernameSuffix", "sRGBFilenamePrefix",
    "AdobeRGBFilenamePrefix",
};

// Compares against ASCII ranges, so the result does not depend on the locale. Path separators are
// not in the set.
bool safeNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == ' ' || c == '-';
}

}  // namespace

// Makes a device string fit for use in a file name. At most size bytes are read, so the field
// needs no terminator, and at most max characters come out. "AB/C" becomes "AB_C" and ".x" becomes
// "_x"; null gives an empty string.
std::string KVTSafeNamePart(const char* text, size_t size, size_t max) {
    std::string out;
    if (!text) return out;
    const size_t n = strnlen(text, size);
    for (size_t i = 0; i < n && out.size() < max; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out.push_back(safeNameByte(c) ? static_cast<char>(c) : '_');
    }
    if (!out.empty() && out[0] == '.') out[0] = '_';
    return out;
}

KVTCtrlSetUp::KVTCtrlSetUp() : KVTController(KVT_KIND_SET_UP) {}

KVTCtrlSetUp::~KVTCtrlSetUp() = default;

void KVTCtrlSetUp::Refresh() {
    RefreshValueCache();
    RefreshDescCache(false, &CKVCamera::GetSetUpDesc);
}

void KVTCtrlSetUp::NotifyEvent(uint64_t code, uint64_t) {
    if (code == KVT_EVENTTYPE_UPDATE) Refresh();
    else if (code == KVT_EVENTTYPE_CONTROL_DISABLE) DisableControl();
    else if (code == KVT_EVENTTYPE_CONTROL_ENABLE) EnableControl();
    CallBack(code);
}

void KVTCtrlSetUp::EnableControl() {
    KVTController::EnableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlSetUp::DisableControl() {
    KVTController::DisableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

bool KVTCtrlSetUp::IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) {
    if (info.product[0] == 0) return false;
    if (priorityMode == 1 && m_pCamera && m_pCamera->IsPell1()) return false;
    return KVTBase::IsAvailable(priorityMode, info);
}

void KVTCtrlSetUp::SetShowCtrl(bool shown) {
    KVTBase::SetShowCtrl(shown);
    // The next poll list built after the pane is shown puts its keys in front;
    // GetReferenceCameraPropKeys uses the flag up.
    if (shown) m_bKeysToFront = true;
}

void KVTCtrlSetUp::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    // Taken before the visibility check, so a poll made while the pane is hidden also clears the
    // request.
    const bool front = m_bKeysToFront.exchange(false);
    if (!IsShowCtrl()) return;
    pollList.AddKeys(std::vector<std::string>(std::begin(kWatched), std::end(kWatched)), front);
}

// Sends one property and returns the status left in its own entry of the request, not the result
// of SetDeviceProp. Without a camera it returns -1, the same value WriteOrRefresh takes as a
// refusal.
long KVTCtrlSetUp::Write(const char* name, DevicePropValue value) {
    if (!m_pCamera) return -1;
    DevicePropMap request;
    request[name] = std::move(value);
    m_pCamera->SetDeviceProp(request, true, kSetTimeoutMs);
    return static_cast<long>(request[name].m_Status);
}

namespace {
DevicePropValue longValue(long v) {
    DevicePropValue value;
    value.AssignLong(v);
    return value;
}
}  // namespace

void KVTCtrlSetUp::WriteOrRefresh(const char* name, long value) {
    // A value the camera turned down: the pane shows the camera's own again.
    if (Write(name, longValue(value)) == -1) NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
}

void KVTCtrlSetUp::SetDispMMode(long value) { WriteOrRefresh("DispMMode", value); }

void KVTCtrlSetUp::SetPerformanceSettings(long value) { WriteOrRefresh("PerformanceSettings", value); }

long KVTCtrlSetUp::SetDateTimeDispFormat(long value) { return Write("DateTimeDispFormat", longValue(value)); }

void KVTCtrlSetUp::SetFrameGuideMode(long value) { Write("FrameGuideMode", longValue(value)); }

bool KVTCtrlSetUp::IsModelPell1() { return m_pCamera && m_pCamera->IsPell1(); }
bool KVTCtrlSetUp::IsModelDrum1() { return m_pCamera && m_pCamera->IsDrum1(); }

bool KVTCtrlSetUp::IsCameraPriority() { return m_pCamera && m_pCamera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_CAMERA; }

bool KVTCtrlSetUp::IsMediaReady(long slot) {
    // Slots count from 1 while the status array counts from 0, so this check also guards the index
    // below.
    if (slot != 1 && slot != 2) return false;
    return WithValues([&] {
        const DevicePropValue& v = ValueEntry("MediaStatus");
        // A failed read or an entry of another type counts as not ready.
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_MEDIASTATUS) return false;
        return v.GetMediaStatus()[slot - 1].lStatus != kSlotNotReady;
    });
}

long KVTCtrlSetUp::FormatMemoryCard(long slot) {
    if (!m_pCamera) return -1;
    // The camera is moved to PC priority only if it supports the modes and is not there already.
    // The same flag decides whether to switch back.
    const bool switched = m_pCamera->IsSupportPriorityMode() && m_pCamera->GetAppCameraPriorityMode(0) != QSDK_PRIORITY_PC;
    if (switched) {
        m_pCamera->SetForceMode();
        // If the switch is refused, the format command is never sent.
        if (m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, kPrioritySwitchMs, 0) != 0) return -1;
    }
    const long status = Write("FormatMemoryCard", longValue(slot));
    // Runs whether or not formatting succeeded. Its own result is dropped, so the caller gets the
    // status of the format.
    if (switched) m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, 0);
    return status;
}

long KVTCtrlSetUp::ResetSetting(long kind) {
    if (!m_pCamera) return -1;
    const long status = Write("ResetSetting", longValue(kind));
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    // Only a successful reset of kind 1 during live view goes on to the fit zoom and a new backup
    // of the AF settings. Other cases just return the status.
    if (kind == 1 && status == 0 && lv->IsLiveViewActive()) {
        lv->SetZoom(kFitZoom, false, true, true);
        m_pCamera->BackupAFSettingsAll();
    }
    return status;
}

std::string KVTCtrlSetUp::GetDateTimeString(const struct tm& when) {
    // struct tm counts years from 1900 and months from 0, so tm_mon 2 is shown as 3.
    const int year = when.tm_year + 1900, month = when.tm_mon + 1;
    char text[96];
    // The fields written with %2d are padded with a space, so hour 9 prints as " 9", while minute
    // 7 prints as "07". A width is only a minimum, so %02d in case 3 still prints the year in
    // full.
    switch (GetDateTimeDispFormat()) {
    case 2:
        std::snprintf(text, sizeof text, "%2d.%2d.%04d %2d:%02d", when.tm_mday, month, year, when.tm_hour,
                      when.tm_min);
        break;
    case 3:
        std::snprintf(text, sizeof text, "%2d/%2d/%02d %2d:%02d", month, when.tm_mday, year, when.tm_hour,
                      when.tm_min);
        break;
    default:
        std::snprintf(text, sizeof text, "%04d.%2d.%2d %2d:%02d", year, month, when.tm_mday, when.tm_hour,
                      when.tm_min);
        break;
    }
    return text;
}

void KVTCtrlSetUp::EnableForceMode() {
    // Needed only in camera priority. The result of the write is ignored, and SetDateTime goes on
    // regardless.
    if (IsCameraPriority()) Write("ForceMode", longValue(1));
}

long KVTCtrlSetUp::SetDateTime(const struct tm& when) {
    if (!m_pCamera) return -1;
    EnableForceMode();
    return static_cast<long>(m_pCamera->SetDateTime(when));
}

std::string KVTCtrlSetUp::GetBackupFileName() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return GetBackupFileName(local);
}

std::string KVTCtrlSetUp::GetBackupFileName(const struct tm& when) {
    // Zero-filled, so without a camera both name parts are empty and the file name starts with two
    // underscores.
    QSDK_DeviceInformation info{};
    if (m_pCamera) m_pCamera->GetDeviceInfo(&info);
    const std::string vendor = KVTSafeNamePart(info.vendor, sizeof info.vendor, kMaxNamePart);
    const std::string product = KVTSafeNamePart(info.product, sizeof info.product, kMaxNamePart);
    // Each part is limited to kMaxNamePart. With a four-digit year the rest takes 19 characters,
    // well within the extra 64.
    char text[2 * kMaxNamePart + 64];
    std::snprintf(text, sizeof text, "%s_%s_%04d%2d%2d_%2d%02d.dat", vendor.c_str(), product.c_str(),
                  when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min);
    return text;
}

bool KVTCtrlSetUp::UnlockAFAELock() { return KVTCtrlCamera::GetInstance()->UnlockAFAELock(); }

// Reads the settings in two calls, first for the size and then for the data, with the backup lock
// held and live view suspended. On failure the caller gets a null block and a size of 0. A null
// size pointer returns before the camera is touched.
std::unique_ptr<uint8_t[]> KVTCtrlSetUp::GetBackupSettings(long* size) {
    std::unique_ptr<uint8_t[]> block;
    if (size) *size = 0;
    if (!m_pCamera || !size) return block;
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    debugmsg("%s EnterCriticalSectionForBackup", "GetBackupSettings");
    m_pCamera->EnterCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_CAMERA_WIDE);
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    KVTLiveViewSuspend state;
    const bool suspended = lv->IsLiveViewActive();
    if (suspended) lv->SuspendLiveView(state);
    bool switched = false;
    // The loop runs once. A break skips the remaining steps but still reaches the shared undo code
    // below, so the lock is released and live view resumes after a failure too.
    do {
        if (!UnlockAFAELock()) break;
        long reported = 0;
        int64_t r;
        if (IsCameraPriority()) {
            m_pCamera->SetForceMode();
            if (m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, kPrioritySwitchMs, 0) != 0) break;
            // Set only after the switch has succeeded, so a refused switch is not undone later.
            switched = true;
            r = m_pCamera->GetBackupSettings(nullptr, &reported, kBackupTimeoutMs);
        } else {
            r = m_pCamera->GetBackupSettings(nullptr, &reported, 0);
        }
        // The size is the camera's word: none, or more than any settings block, reads nothing.
        if (r != 0 || reported <= 0 || reported > kMaxBackupSize) break;
        // The nothrow form returns null instead of throwing, which would skip the undo steps. The
        // trailing parentheses zero the block, so bytes the camera leaves alone read as 0.
        block.reset(new (std::nothrow) uint8_t[static_cast<size_t>(reported)]());
        if (!block) break;
        // A separate copy goes to the camera, since the call may change it. The caller receives
        // the size that was allocated.
        long filled = reported;
        if (m_pCamera->GetBackupSettings(block.get(), &filled, 0) != 0) {
            // Dropping the block keeps the pair consistent: size is still 0 at this point.
            block.reset();
            break;
        }
        *size = reported;
    } while (false);
    // Undoes the steps in reverse order: priority mode, live view, end event, lock.
    if (switched) m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, 0);
    if (suspended) lv->ResumeLiveView(state);
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    m_pCamera->LeaveCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_CAMERA_WIDE);
    debugmsg("%s LeaveCriticalSectionForBackup", "GetBackupSettings");
    return block;
}

long KVTCtrlSetUp::SetBackupSettings(uint8_t* block, long size) {
    if (!m_pCamera || !block || size <= 0) return -1;
    // The block is checked before live view or the priority mode is touched, so a rejected file
    // has no side effects.
    if (CKVCamera::CheckBackupSettingsFile(block, size) == -1) return -1;
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
    const bool wasActive = lv->IsLiveViewActive();
    bool zoomChanged = false;
    if (wasActive) {
        m_pCamera->StopLiveView(0);
        int64_t zoom = 1;
        // A zoom that cannot be read counts as 1, so nothing has to be put right afterwards.
        if (m_pCamera->GetThroughImageZoom(&zoom) == 0 && zoom != 1) {
            m_pCamera->ChangeLiveViewZoom(1, false, false, kZoomTimeoutMs);
            m_pCamera->RestoreAFSettings(false);
            zoomChanged = true;
        }
    }
    long status;
    if (IsCameraPriority()) {
        m_pCamera->SetForceMode();
        status = static_cast<long>(m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, kPrioritySwitchMs, 0));
        // If the camera refuses PC priority, the settings are not sent and the refusal becomes the
        // return value.
        if (status == 0) {
            status = static_cast<long>(m_pCamera->SetBackupSettings(block, size, kBackupTimeoutMs));
            m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, 0);
        }
    } else {
        status = static_cast<long>(m_pCamera->SetBackupSettings(block, size, 0));
    }
    if (wasActive) {
        if (zoomChanged) {
            // The AF settings are backed up before the zoom setting changes them. The fit zoom
            // follows only if both focus steps succeed.
            m_pCamera->BackupAFSettingsAll();
            if (lv->SetFocusSettingForZoom() && m_pCamera->CopyAFSettingsToAllFocusModes() == 0)
                lv->SetZoom(kFitZoom, false, true, true);
        }
        // If live view does not restart, it is closed in the controller as well. The status still
        // reports only how the settings transfer went.
        if (m_pCamera->StartLiveView(kLiveViewStartMs, 0) != 0) lv->StopLiveView(true, true, true, 0);
    }
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    return status;
}

// Brings up live view for the grid and notes in two flags what it had to change, so that
// EndFinderGrid undoes just that. Having no camera or a common model counts as success with
// nothing done.
long KVTCtrlSetUp::StartFinderGrid() {
    if (!m_pCamera || m_pCamera->IsCommonModel()) return 0;
    m_bPriorityChangedForGrid = false;
    m_bLiveViewStartedForGrid = false;
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    // Live view that already runs is only set to the fit zoom. Both flags stay false, so closing
    // the grid leaves it running.
    if (lv->IsLiveViewActive()) {
        lv->SetZoom(kFitZoom, false, true, false);
        return 0;
    }
    m_bLiveViewStartedForGrid = true;
    m_pCamera->SetForceMode();
    lv->SetZoom(kFitZoom, false, true, true);
    if (IsCameraPriority()) {
        m_bPriorityChangedForGrid = true;
        if (m_pCamera->IsSupportReleaseEx() && m_pCamera->IsSupportDriveMode()) m_pCamera->UpdateDriveMode(true);
        if (m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, kPrioritySwitchMs, 0) != 0) {
            // Nothing was changed, so the window's end has nothing to undo.
            m_bPriorityChangedForGrid = false;
            m_bLiveViewStartedForGrid = false;
            return -1;
        }
    }
    if (lv->StartLiveView(0) != 0) {
        // Puts the priority mode back and clears both flags, so an EndFinderGrid after a failed
        // start has nothing to do.
        if (m_bPriorityChangedForGrid) {
            m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, kPrioritySwitchMs, 0);
            m_bPriorityChangedForGrid = false;
        }
        m_bLiveViewStartedForGrid = false;
        return -1;
    }
    return 0;
}

void KVTCtrlSetUp::EndFinderGrid() {
    if (!m_pCamera || m_pCamera->IsCommonModel()) return;
    // Live view stops before the camera gets priority back, the reverse of the order in
    // StartFinderGrid.
    if (m_bLiveViewStartedForGrid) KVTCtrlLiveview::GetInstance()->StopLiveView(true, true, true, 0);
    if (m_bPriorityChangedForGrid) {
        m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, kPrioritySwitchMs, 0);
        m_bPriorityChangedForGrid = false;
    }
    m_bLiveViewStartedForGrid = false;
}

// Both outputs are optional and stay untouched when -1 is returned.
long KVTCtrlSetUp::GetFoldernameSuffix(std::string* suffix, long* folderNumber) {
    return WithValues([&]() -> long {
        const DevicePropValue& v = ValueEntry("FoldernameSuffix");
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_FOLDERNAME) return -1;
        const _FOLDER_NAME* f = v.GetFolderName();
        // The name may fill its field without a terminator, so the length is limited to
        // kSuffixMax.
        if (suffix) suffix->assign(f->szName, strnlen(f->szName, kSuffixMax));
        if (folderNumber) *folderNumber = static_cast<long>(f->lFolderNumber);
        return 0;
    });
}

long KVTCtrlSetUp::WriteFolder(const char* suffix, long folderNumber) {
    // Starts zeroed, so a short suffix is followed by zeros and a null one leaves the name empty.
    // Longer text is cut to five characters: "ABCDEFG" is stored as "ABCDE".
    _FOLDER_NAME folder{};
    folder.lFolderNumber = folderNumber;
    if (suffix) std::memcpy(folder.szName, suffix, strnlen(suffix, kSuffixMax));
    DevicePropValue value;
    value.Set(folder);
    return Write("FoldernameSuffix", std::move(value));
}

long KVTCtrlSetUp::SetFoldernameSuffix(const char* suffix) { return WriteFolder(suffix, 0); }
long KVTCtrlSetUp::SelectFolder(const char* suffix, long folderNumber) { return WriteFolder(suffix, folderNumber); }

long KVTCtrlSetUp::GetFolderInfo(long* numFolders, long* currentIndex, long priorityIndex, void* folderInfo) {
    if (!m_pCamera) return -1;
    return static_cast<long>(m_pCamera->GetFoldernameList(numFolders, currentIndex, priorityIndex, folderInfo));
}

// Stops live view and sets the zoom to 1, keeping the earlier state in members for ResumeLiveView.
// The return value is the status of the stop; the zoom is handled even if that failed.
long KVTCtrlSetUp::SuspendLiveView() {
    m_bLiveViewWasRunning = KVTCtrlLiveview::GetInstance()->IsLiveViewActive();
    if (!m_bLiveViewWasRunning || !m_pCamera) return 0;
    const long status = static_cast<long>(m_pCamera->StopLiveView(0));
    int64_t zoom = 1;
    // A failed read is saved as 1, and then neither this method nor ResumeLiveView changes the
    // zoom.
    m_lSavedZoom = m_pCamera->GetThroughImageZoom(&zoom) == 0 ? static_cast<long>(zoom) : 1;
    if (m_lSavedZoom != 1) m_pCamera->ChangeLiveViewZoom(1, false, false, kZoomTimeoutMs);
    return status;
}

// Call once for each SuspendLiveView, because the running flag is not cleared here. The zoom goes
// back before live view starts.
long KVTCtrlSetUp::ResumeLiveView() {
    if (!m_bLiveViewWasRunning || !m_pCamera) return 0;
    if (m_lSavedZoom != 1) m_pCamera->ChangeLiveViewZoom(m_lSavedZoom, false, false, kZoomTimeoutMs);
    const long status = static_cast<long>(m_pCamera->StartLiveView(kLiveViewStartMs, 0));
    if (status != 0) KVTCtrlLiveview::GetInstance()->StopLiveView(true, true, true, 0);
    return status;
}

// Asks the camera directly instead of using the value cache. A null prefix only tests whether the
// value can be read.
long KVTCtrlSetUp::ReadPrefix(const char* name, std::string* prefix) {
    if (!m_pCamera) return -1;
    DevicePropMap request;
    request[name].SetEmpty();
    m_pCamera->GetDeviceProp(request, false);
    const DevicePropValue& v = request[name];
    if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_STRING) return -1;
    if (prefix) {
        const char* text = v.GetString();
        // Takes at most kPrefixField characters, even if the camera's string is longer.
        prefix->assign(text, strnlen(text, kPrefixField));
    }
    return 0;
}

long KVTCtrlSetUp::WritePrefix(const char* name, const char* prefix) {
    DevicePropValue value;
    // A null prefix is written as an empty string.
    value.SetString(prefix ? prefix : "");
    return Write(name, std::move(value));
}

long KVTCtrlSetUp::UpdateDevicePropDesc(const char* name) {
    if (!m_pCamera || !name) return -1;
    // Runs inside WithDescs because the camera is handed the descriptor cache itself.
    return WithDescs([&] { return static_cast<long>(m_pCamera->GetDevicePropDescEx(name, m_DescCache)); });
}
