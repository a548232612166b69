/*
 * Holds the state of the memory cards, the batteries and the priority mode, one controller for
 * each. Events drive them: on connect or update a controller has the camera fill its value map,
 * and the getters then read that map without asking the camera. The map's keys name what is asked
 * for, so the card and battery controllers seed their maps before the first fill. Entries that are
 * unread, failed or of the wrong type turn into fixed fallbacks, -1 for cards and 0 for batteries.
 * The priority getter and setters are different and go straight to the camera.
 */
#include "kvcontrollers/KVTCtrlStatus.h"

#include <cstdio>

#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTSessionIF.h"
#include "qsdk/QSDK.h"

namespace {

// These names seed m_BatteryValues. The battery OwnLong does not add names by itself, so a new
// battery value has to be listed here to be requested.
const char* const kBatteryNames[] = {"Battery",     "BodyBatteryRatio", "Battery2",     "BodyBattery2Ratio",
                                     "BatteryGrip", "GripBatteryRatio", "BatteryGrip2", "GripBattery2Ratio"};

// On failure *out is left untouched, so callers may use it only after a true result.
bool validLong(const DevicePropValue& v, long* out) {
    if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_LONG) return false;
    *out = static_cast<long>(v.GetLong());
    return true;
}

}  // namespace

// --- memory cards

KVTCtrlMediaInfo::KVTCtrlMediaInfo() : KVTController(KVT_KIND_MEDIA_INFO) { RequestCardValues(); }

// Puts both card entries back to unread: status -1 makes Capacity and Status return -1 until a
// fill succeeds, while the keys stay in the map for that fill to find.
void KVTCtrlMediaInfo::RequestCardValues() {
    WithValues([&] {
        m_MediaValues["MediaCapacity"].SetEmpty();
        m_MediaValues["MediaStatus"].SetEmpty();
        m_MediaValues["MediaCapacity"].m_Status = -1;
        m_MediaValues["MediaStatus"].m_Status = -1;
    });
}

// Connect and update both refill the map before listeners are called, so a listener reads new
// values. Codes other than these three are dropped without a callback.
void KVTCtrlMediaInfo::NotifyEvent(uint64_t code, uint64_t) {
    try {
        if (code == KVT_EVENTTYPE_CAMERA_DISCONNECTED) {
            RequestCardValues();
            CallBack(KVT_EVENTTYPE_CAMERA_DISCONNECTED);
        } else if (code == KVT_EVENTTYPE_CAMERA_CONNECTED || code == KVT_EVENTTYPE_UPDATE) {
            WithValues([&] {
                if (m_pCamera) m_pCamera->GetDeviceProp(m_MediaValues, true);
            });
            CallBack(code);
        }
    } catch (...) {
        KVTLogCaught("KVTCtrlMediaInfo::NotifyEvent");
    }
}

void KVTCtrlMediaInfo::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    if (!IsShowCtrl()) return;
    pollList.AddKeys({"MediaCapacity", "MediaStatus", "MediaRecord"}, false);
}

long KVTCtrlMediaInfo::Capacity(int slot) {
    return WithValues([&]() -> long {
        const DevicePropValue& v = m_MediaValues["MediaCapacity"];
        // The type is tested before the typed access, since the entry holds an array of slots only
        // when it has this type and an allocation.
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_MEDIACAPACITY || !v.GetAlloc()) return -1;
        return static_cast<long>(v.GetMediaCapacity()[slot].lBlankFrames);
    });
}

long KVTCtrlMediaInfo::Status(int slot) {
    return WithValues([&]() -> long {
        const DevicePropValue& v = m_MediaValues["MediaStatus"];
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_MEDIASTATUS || !v.GetAlloc()) return -1;
        return static_cast<long>(v.GetMediaStatus()[slot].lStatus);
    });
}

long KVTCtrlMediaInfo::GetMediaCapacity1() {
    const long c = Capacity(0);
    // The Pell-1 reports an empty slot 1 as 99999 shots.
    if (c == 99999 && m_pCamera && m_pCamera->IsPell1()) return -1;
    return c;
}
long KVTCtrlMediaInfo::GetMediaCapacity2() { return Capacity(1); }
long KVTCtrlMediaInfo::GetMediaStatus1() { return Status(0); }
long KVTCtrlMediaInfo::GetMediaStatus2() { return Status(1); }

namespace {
// Status 1 shows the count if it is at least 1, status 7 shows "0", and the rest is blank. So (1,
// 250) gives "250", (1, 0) gives "" and (7, -1) gives "0".
std::string capacityText(long status, long capacity) {
    if (status == 1 && capacity >= 1) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%ld", capacity);
        return buf;
    }
    return status == 7 ? "0" : "";
}
}  // namespace

std::string KVTCtrlMediaInfo::GetMediaCapacity1String() { return capacityText(GetMediaStatus1(), GetMediaCapacity1()); }
std::string KVTCtrlMediaInfo::GetMediaCapacity2String() { return capacityText(GetMediaStatus2(), GetMediaCapacity2()); }

// The first request for a name only plants its key and returns -1. GetImageQuality, for example,
// has a value to return only after a later connect or update event has filled the map.
long KVTCtrlMediaInfo::OwnLong(const char* name) {
    return WithValues([&]() -> long {
        auto it = m_MediaValues.find(name);
        if (it == m_MediaValues.end()) {
            // Asked for the first time: the next fill requests it.
            m_MediaValues[name].SetEmpty();
            return -1;
        }
        long v;
        return validLong(it->second, &v) ? v : -1;
    });
}

long KVTCtrlMediaInfo::GetMediaRecord() { return OwnLong("MediaRecord"); }
long KVTCtrlMediaInfo::GetImageQuality() { return OwnLong("ImageQuality"); }

// Tells whether a card with this status fits the record setting; -1 in either means not known and
// gives false. Setting 1 takes any known status. Settings 2 and 3 overlap at 4 and 5: status 4
// passes both, status 7 passes 2 but not 3, and status 2 passes 3 but not 2.
bool KVTCtrlMediaInfo::CheckMediaRecordStatus(long record, long status) {
    if (record == -1 || status == -1) return false;
    switch (record) {
        case 1: return true;
        case 2: return status == 1 || status == 4 || status == 5 || status == 7;
        case 3: return status >= 2 && status <= 6;
        default: return false;
    }
}

// --- battery

KVTCtrlBattery::KVTCtrlBattery() : KVTController(KVT_KIND_BATTERY) { RequestBatteryValues(); }

void KVTCtrlBattery::RequestBatteryValues() {
    WithValues([&] {
        for (const char* n : kBatteryNames) {
            DevicePropValue& v = m_BatteryValues[n];
            v.SetEmpty();
            v.m_Status = -1;
        }
    });
}

void KVTCtrlBattery::NotifyEvent(uint64_t code, uint64_t) {
    try {
        switch (code) {
            case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
                // Clearing the map also removes the keys, so an update that arrives while
                // disconnected requests nothing. Connecting has to seed the names again before its
                // fill.
                WithValues([&] { m_BatteryValues.clear(); });
                break;
            case KVT_EVENTTYPE_CAMERA_CONNECTED:
                RequestBatteryValues();
                WithValues([&] {
                    if (m_pCamera) m_pCamera->GetDeviceProp(m_BatteryValues, true);
                });
                break;
            case KVT_EVENTTYPE_UPDATE:
                WithDescs([&] {
                    m_DescCache.Clear();
                    if (m_pCamera) m_pCamera->GetBatteryDesc(m_DescCache);
                });
                WithValues([&] {
                    if (m_pCamera && !m_BatteryValues.empty()) m_pCamera->GetDeviceProp(m_BatteryValues, true);
                });
                break;
            default:
                break;
        }
    } catch (...) {
        KVTLogCaught("KVTCtrlBattery::NotifyEvent");
    }
    // Outside the try block, so listeners hear of every code even when the refresh threw.
    CallBack(code);
}

void KVTCtrlBattery::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    if (!IsShowCtrl()) return;
    pollList.AddKeys({"Battery", "Battery2", "BatteryGrip", "BatteryGrip2", "BodyBatteryRatio", "BodyBattery2Ratio",
                      "GripBatteryRatio", "GripBattery2Ratio", "BatteryDisplayType"},
                     false);
}

// Missing or failed values read as 0, unlike the -1 of the card controller. With minusOneIsZero
// false, a -1 result is therefore a value that was really read.
long KVTCtrlBattery::OwnLong(const char* name, bool minusOneIsZero) {
    return WithValues([&]() -> long {
        auto it = m_BatteryValues.find(name);
        long v;
        if (it == m_BatteryValues.end() || !validLong(it->second, &v)) return 0;
        return minusOneIsZero && v == -1 ? 0 : v;
    });
}

// Taken from the descriptions, not from m_BatteryValues: the first entry of the value list counts.
// It is 0 until an update event has filled the description cache.
long KVTCtrlBattery::GetBatteryDisplayType() {
    return WithDescs([&]() -> long {
        auto it = m_DescCache.find("BatteryDisplayType");
        if (it == m_DescCache.end() || !it->second || it->second->m_ValueList.empty()) return 0;
        return static_cast<long>(it->second->m_ValueList.front());
    });
}

// Refills the values as an update event does, but with false as the second argument, and without
// renewing descriptions or calling listeners.
void KVTCtrlBattery::UpdateBatteryValues() {
    WithValues([&] {
        if (m_pCamera && !m_BatteryValues.empty()) m_pCamera->GetDeviceProp(m_BatteryValues, false);
    });
}

// --- priority mode

KVTCtrlPriority::KVTCtrlPriority() : KVTController(KVT_KIND_PRIORITY) {}

void KVTCtrlPriority::NotifyEvent(uint64_t code, uint64_t) {
    if (code != KVT_EVENTTYPE_UPDATE) return;
    try {
        bool running = true;
        {
            KVTSessionIF session(m_pCamera);
            // Without a session this becomes false, so the descriptions are then reloaded as if no
            // live view were running.
            running = session && session->IsAppStartLiveView();
        }
        // While live view runs, the old descriptions are kept and only the values are renewed.
        if (!running) {
            WithDescs([&] {
                m_DescCache.Clear();
                if (m_pCamera) m_pCamera->GetDevicePropDescList(m_DescCache, true);
            });
        }
        WithValues([&] {
            if (m_pCamera) m_pCamera->GetDeviceProp(m_ValueCache, true);
        });
    } catch (...) {
        KVTLogCaught("KVTCtrlPriority::NotifyEvent");
    }
    CallBack(KVT_EVENTTYPE_UPDATE);
}

long KVTCtrlPriority::GetPriorityMode() {
    // Without a camera the mode reads as 1, while the two setters below report -1.
    return m_pCamera ? static_cast<long>(m_pCamera->GetAppCameraPriorityMode(0)) : 1;
}
long KVTCtrlPriority::SetPCPriority() {
    return m_pCamera ? static_cast<long>(m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_PC, 0, 0)) : -1;
}
long KVTCtrlPriority::SetCameraPriority() {
    return m_pCamera ? static_cast<long>(m_pCamera->SetAppCameraPriorityMode(QSDK_PRIORITY_CAMERA, 0, 0)) : -1;
}
