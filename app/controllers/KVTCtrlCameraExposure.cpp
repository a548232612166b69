// The camera-controls controller's exposure settings: command-dial tests, exposure bias by
// position and the two-step exposure-mode change.
#include <algorithm>

#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "qsdk/QSDK.h"

namespace {

// False for an empty list, so a setting whose descriptor offers no values is refused by the
// setters below.
bool Contains(const std::vector<int64_t>& list, int64_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }

}  // namespace

// Copies the descriptor while the lock is held, so the caller can use its copy afterwards even if
// the cache is reloaded. The result tells whether a descriptor was found; out may be null when
// only that matters.
bool KVTCtrlCamera::FetchDescriptor(const char* name, DeviceCapInfo* out) {
    return WithDescs([&] {
        DeviceCapInfo* desc = Descriptor(name, true);
        if (desc && out) out->CopyFrom(desc);
        return desc != nullptr;
    });
}

// Shared test behind the four functions below; the member pointer picks which field is read. Only
// a field equal to 1 gives true. A bad status, another value type, a null dial or an exception
// gives false. The field is read inside the lambda, while the value lock still protects the cache
// entry.
bool KVTCtrlCamera::CommandDialField(int64_t _COMMAND_DIAL_STATUS::*field) {
    try {
        return WithValues([&] {
            DevicePropValue& v = ValueEntry("CommandDialStatus");
            if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_COMMANDDIALSTATUS) return false;
            const _COMMAND_DIAL_STATUS* dial = v.GetCommandDialStatus();
            return dial && dial->*field == 1;
        });
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::CommandDialField");
        return false;
    }
}

bool KVTCtrlCamera::IsShutterSpeedSetByCommandDial() { return CommandDialField(&_COMMAND_DIAL_STATUS::lShutterSpeed); }
bool KVTCtrlCamera::IsExposureBiasSetByCommandDial() { return CommandDialField(&_COMMAND_DIAL_STATUS::lExposureBias); }
bool KVTCtrlCamera::IsSensitivitySetByCommandDial() { return CommandDialField(&_COMMAND_DIAL_STATUS::lSensitivity); }
bool KVTCtrlCamera::IsApertureSetByCommandDial() { return CommandDialField(&_COMMAND_DIAL_STATUS::lAperture); }

void KVTCtrlCamera::GetExposureBiasIndexRange(long* min, long* max) { GetDevicePropRange("ExposureBias", min, max); }

// Last valid position: 31 allowed values give 30, and an empty list gives -1. A missing descriptor
// gives 0, so 0 can mean either one value or no descriptor.
long KVTCtrlCamera::GetExposureBiasMaxIndex() {
    try {
        DeviceCapInfo desc;
        if (!FetchDescriptor("ExposureBias", &desc)) return 0;
        return static_cast<long>(desc.m_ValueList.size()) - 1;
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::GetExposureBiasMaxIndex");
        return 0;
    }
}

// Finds the position of the current bias in the allowed list. If the value cannot be read or there
// is no descriptor, the middle position stands in for it.
long KVTCtrlCamera::GetExposureBiasIndex() {
    try {
        // An empty list has no middle: -1 however the current value stands.
        auto middle = [&] {
            const long max = GetExposureBiasMaxIndex();
            // With 31 values the maximum is 30 and the middle 15; with 30 values, 29 / 2 rounds
            // down to 14.
            return max < 0 ? -1 : max / 2;
        };
        bool valid = false;
        long answer = 0;
        bool useMiddle = false;
        WithValues([&] {
            DevicePropValue& v = ValueEntry("ExposureBias");
            if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_LONG) return;
            valid = true;
            const int64_t current = v.GetLong();
            // Current-value lock first, allowed-value lock second.
            WithDescs([&] {
                DeviceCapInfo* desc = Descriptor("ExposureBias", true);
                if (!desc) {
                    // Only noted here; the middle is worked out after both locks are released,
                    // because it fetches the descriptor again.
                    useMiddle = true;
                    return;
                }
                const std::vector<int64_t>& list = desc->m_ValueList;
                if (list.empty()) {
                    answer = -1;
                    return;
                }
                auto it = std::find(list.begin(), list.end(), current);
                // A current value missing from the list is shown as position 0, not as an error.
                const long pos = it == list.end() ? 0 : static_cast<long>(it - list.begin());
                answer = std::min(pos, static_cast<long>(list.size()) - 1);
            });
        });
        return !valid || useMiddle ? middle() : answer;
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::GetExposureBiasIndex");
        return -1;
    }
}

void KVTCtrlCamera::SetExposureBiasByIndex(long index) {
    if (!m_pCamera) return;
    try {
        m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
        DeviceCapInfo desc;
        const bool have = FetchDescriptor("ExposureBias", &desc);
        // The cast turns a negative index into a very large number, so this one comparison refuses
        // both ends: -1 fails just as an index equal to the size does. A refused index raises an
        // update, which reloads the caches and lets the view return to the camera's real setting.
        if (!have || static_cast<unsigned long>(index) >= desc.m_ValueList.size()) {
            NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        } else {
            DevicePropMap request;
            request["ExposureBias"].AssignLong(desc.m_ValueList[static_cast<size_t>(index)]);
            m_pCamera->SetDeviceProp(request, false, kSetTimeoutMs);
            // The status is read back from the request map, where SetDeviceProp leaves the outcome
            // for each property. -1 is handled like a refused index.
            if (request["ExposureBias"].m_Status == -1) NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        }
        m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::SetExposureBiasByIndex");
    }
}

std::vector<std::string> KVTCtrlCamera::GetModeNames() {
    // When the camera supports the extended release and the PC has priority, the names come from
    // the camera object; otherwise from the "Mode" descriptor.
    if (m_pCamera && m_pCamera->IsSupportReleaseEx() && m_pCamera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC) {
        std::vector<std::string> names;
        m_pCamera->GetModeNameList(names);
        return names;
    }
    return GetPropNames("Mode", true);
}

std::vector<long> KVTCtrlCamera::GetModeValues() {
    // Must stay the same test as in GetModeNames, or the names and the values would come from
    // different sources and no longer match.
    if (m_pCamera && m_pCamera->IsSupportReleaseEx() && m_pCamera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_PC) {
        std::vector<int64_t> values;
        m_pCamera->GetModeValueList(values);
        return std::vector<long>(values.begin(), values.end());
    }
    return GetPropValues("Mode", true);
}

// Writes the value without looking at the allowed list and without the start and end events that
// SetAEMode can send. Only a status of -1 refreshes the view.
void KVTCtrlCamera::WriteAEModeUnchecked(long aeMode) {
    if (!m_pCamera) return;
    try {
        DevicePropMap request;
        request["AEMode"].AssignLong(aeMode);
        m_pCamera->SetDeviceProp(request, true, kSetTimeoutMs);
        if (request["AEMode"].m_Status == -1) NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::WriteAEModeUnchecked");
    }
}

// Writes the exposure mode only if the descriptor offers it. Callers that have already sent the
// shoot start event, as SetModeAndAEMode has, pass controlsOff as false so that the pair is not
// sent twice.
void KVTCtrlCamera::SetAEMode(long aeMode, bool controlsOff) {
    if (!m_pCamera) return;
    try {
        if (controlsOff) m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
        DeviceCapInfo desc;
        if (!FetchDescriptor("AEMode", &desc) || !Contains(desc.m_ValueList, aeMode)) {
            NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        } else {
            DevicePropMap request;
            request["AEMode"].AssignLong(aeMode);
            m_pCamera->SetDeviceProp(request, false, kSetTimeoutMs);
            const int64_t status = request["AEMode"].m_Status;
            if (status == -1) {
                NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
            } else {
                // The temporary focus grid is dropped only after a clean success, status 0. The
                // condition check below runs for any status except -1.
                if (status == 0) SetTemporaryFocusPoint25X(false, m_pCamera->IsLiveViewZoomOverLimit(LiveviewZoom()));
                m_pCamera->CheckCameraCondition();
            }
        }
        if (controlsOff) m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::SetAEMode");
    }
}

// Changes the mode and then the exposure mode as one step, under the camera-wide lock and with
// live view suspended. The lock is taken before the try block and released after the catch, so a
// caught exception still releases it.
void KVTCtrlCamera::SetModeAndAEMode(long mode, long aeMode) {
    if (!m_pCamera) return;
    debugmsg("%s EnterCriticalSectionForBackup", "SetModeAndAEMode");
    m_pCamera->EnterCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_CAMERA_WIDE);
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    bool suspended = false;
    KVTLiveViewSuspend state;
    try {
        m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
        // Suspended only if it was running; the flag makes sure that live view is not started for
        // a user who had it off.
        if (lv->IsLiveViewActive()) {
            lv->SuspendLiveView(state);
            suspended = true;
        }
        bool changed = false;
        // This is the instance: the one object that the process makes of this class.
        if (!UnlockAFAELock()) {
            // A lock that stays set: nothing is written.
        } else if (GetMode() == mode) {
            SetAEMode(aeMode, false);
        } else {
            DeviceCapInfo desc;
            if (!FetchDescriptor("Mode", &desc) || !Contains(desc.m_ValueList, mode)) {
                NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
            } else {
                DevicePropMap request;
                request["Mode"].AssignLong(mode);
                m_pCamera->SetDeviceProp(request, false, kSetTimeoutMs);
                if (request["Mode"].m_Status == -1) {
                    NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
                } else {
                    // After a mode change only these four values are written as exposure mode. An
                    // aeMode of 2, for example, leaves the exposure mode to the camera and just
                    // runs the condition check, which SetAEMode would otherwise do itself after a
                    // successful write.
                    if (aeMode == 1 || aeMode == 3 || aeMode == 4 || aeMode == 6)
                        SetAEMode(aeMode, false);
                    else
                        m_pCamera->CheckCameraCondition();
                    changed = true;
                }
            }
        }
        if (suspended) {
            // The zoom is reset only after a mode write that did not fail. It has to happen before
            // the resume, because ResumeLiveView gets the camera zoom through state.
            if (changed && LiveviewZoom() != 100) {
                lv->SetZoom(100, false, true, true);
                // Live view comes back at fit: the camera's zoom stays at 1.
                state.cameraZoom = 1;
            }
            lv->ResumeLiveView(state);
            // Cleared only once the resume has returned, so an exception anywhere earlier leaves
            // it set and the catch block resumes live view.
            suspended = false;
        }
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::SetModeAndAEMode");
        if (suspended) lv->ResumeLiveView(state);
    }
    // Reached on success, refusal and caught exceptions alike, so the start event gets its
    // matching end. It is sent before the camera-wide lock is released.
    m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    m_pCamera->LeaveCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_CAMERA_WIDE);
    debugmsg("%s LeaveCriticalSectionForBackup", "SetModeAndAEMode");
}
