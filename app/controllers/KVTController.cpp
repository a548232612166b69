// Controllers over camera properties: the two caches, the refresh and the per-property rules.
#include "kvcontrollers/KVTController.h"

#include <algorithm>

KVTController::KVTController(int32_t kind) : KVTBase(kind), m_pCamera(CKVCamera::GetInstance()) {}

KVTController::~KVTController() = default;

void KVTController::NotifyEvent(uint64_t, uint64_t) {}
void KVTController::EnableControl() { SetDisabled(false); }
void KVTController::DisableControl() { SetDisabled(true); }
void KVTController::HideControl() {}

// No camera and a throwing camera both count as not connected.
bool KVTController::IsCameraConnected() {
    try {
        return m_pCamera && m_pCamera->IsConnected();
    } catch (...) {
        KVTLogCaught("KVTController::IsCameraConnected");
        return false;
    }
}

// Keys are compared by their property name, so the whole map is walked instead of using find. A
// name without an entry gets a new one, so callers check status and type before they use the
// value. To be called inside WithValues, because the reference points into the cache.
DevicePropValue& KVTController::ValueEntry(const char* name) {
    for (auto& [key, value] : m_ValueCache)
        if (GetDevicePropName(key) == name) return value;
    return m_ValueCache[name];
}

// Answers from the cache where it can. With fetch false a missing descriptor gives null without
// asking the camera. The pointer belongs to the cache and is to be used within the same WithDescs
// block.
DeviceCapInfo* KVTController::Descriptor(const char* name, bool fetch) {
    auto it = m_DescCache.find(name);
    if (it != m_DescCache.end() && it->second) return it->second;
    if (!fetch || !m_pCamera) return nullptr;
    int64_t err = 0;
    // The error figure is not looked at: success is judged by whether the cache has a descriptor
    // afterwards.
    m_pCamera->GetDevicePropDesc(name, m_DescCache, &err, kDescTimeoutMs);
    it = m_DescCache.find(name);
    return it != m_DescCache.end() ? it->second : nullptr;
}

long KVTController::GetDevicePropValue(const char* name) { return GetPropLong(name, false); }

// The range is one of indexes, not of values: five allowed values give 0 to 4 and an empty list
// gives a max of -1. Without a descriptor the outputs stay as the caller set them.
void KVTController::GetDevicePropRange(const char* name, long* min, long* max) {
    try {
        WithDescs([&] {
            DeviceCapInfo* desc = Descriptor(name, true);
            if (!desc) return;
            if (min) *min = 0;
            if (max) *max = static_cast<long>(desc->m_ValueList.size()) - 1;
        });
    } catch (...) {
        KVTLogCaught("KVTController::GetDevicePropRange");
    }
}

// Finds the position of the current value among the allowed ones. 0 also stands for an unreadable
// value, a missing descriptor and a value that is not in the list.
long KVTController::GetDevicePropIndex(const char* name) {
    try {
        // The current-value lock is left before the allowed-value lock is taken.
        bool valid = false;
        long current = 0;
        WithValues([&] {
            DevicePropValue& v = ValueEntry(name);
            if (v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG) {
                current = v.GetLong();
                valid = true;
            }
        });
        if (!valid) return 0;
        return WithDescs([&]() -> long {
            DeviceCapInfo* desc = Descriptor(name, true);
            if (!desc) return 0;
            auto it = std::find(desc->m_ValueList.begin(), desc->m_ValueList.end(), current);
            return it == desc->m_ValueList.end() ? 0 : static_cast<long>(it - desc->m_ValueList.begin());
        });
    } catch (...) {
        KVTLogCaught("KVTController::GetDevicePropIndex");
        return 0;
    }
}

// Turns an index, as GetDevicePropIndex gives it, back into the value and writes that. An index
// outside the list gives -1 and nothing is sent. The write runs inside WithDescs, so the
// allowed-value lock is held until the camera answers.
long KVTController::SetDevicePropByIndex(const char* name, long index, long timeoutMs) {
    try {
        return WithDescs([&]() -> long {
            DeviceCapInfo* desc = Descriptor(name, true);
            if (!desc || index < 0 || static_cast<size_t>(index) >= desc->m_ValueList.size()) return -1;
            return SetDeviceProp(name, desc->m_ValueList[static_cast<size_t>(index)], timeoutMs);
        });
    } catch (...) {
        KVTLogCaught("KVTController::SetDevicePropByIndex");
        return -1;
    }
}

// Returns the status the camera left for this property, or -1 without a camera or after an
// exception. The value cache is not touched, so a read right after it can still give the former
// value.
long KVTController::SetDeviceProp(const char* name, long value, long timeoutMs) {
    if (!m_pCamera) return -1;
    try {
        DevicePropMap request;
        request[name].AssignLong(value);
        m_pCamera->SetDeviceProp(request, false, timeoutMs);
        return static_cast<long>(request[name].m_Status);
    } catch (...) {
        KVTLogCaught("KVTController::SetDeviceProp");
        return -1;
    }
}

template <class T>
void KVTController::UpdateValue(const char* name, const T& value, long status) {
    // Changes an existing entry and stops at the first match; unlike ValueEntry it never adds one,
    // so an update for a property not in the cache is dropped. A status other than 0 makes the
    // getters treat the value as unreadable.
    try {
        WithValues([&] {
            for (auto& [key, entry] : m_ValueCache) {
                if (GetDevicePropName(key) != name) continue;
                if constexpr (std::is_same_v<T, long>)
                    entry.SetLong(value);
                else
                    entry.Set(value);
                entry.m_Status = status;
                return;
            }
        });
    } catch (...) {
        KVTLogCaught("KVTController::UpdateValue");
    }
}

void KVTController::UpdateDevicePropValue(const char* name, long value, long status) { UpdateValue(name, value, status); }
void KVTController::UpdateDevicePropValue(const char* name, const _FOCUS_AREA& value, long status) {
    UpdateValue(name, value, status);
}
void KVTController::UpdateDevicePropValue(const char* name, const _WB_TUNE& value, long status) {
    UpdateValue(name, value, status);
}
void KVTController::UpdateDevicePropValue(const char* name, const _FOLDER_NAME& value, long status) {
    UpdateValue(name, value, status);
}
void KVTController::UpdateDevicePropValue(const char* name, const _FOCUS_LIMITER& value, long status) {
    UpdateValue(name, value, status);
}
void KVTController::UpdateDevicePropValue(const char* name, const _COLOR_MONOCHROME& value, long status) {
    UpdateValue(name, value, status);
}

// With reread, an unreadable value leads to one refresh of the whole cache and a second try. The
// result -1 means unreadable, so a property whose real value is -1 looks the same.
long KVTController::GetPropLong(const char* name, bool reread) {
    try {
        auto read = [&](long* out) {
            return WithValues([&] {
                DevicePropValue& v = ValueEntry(name);
                if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_LONG) return false;
                *out = v.GetLong();
                return true;
            });
        };
        long value = -1;
        if (read(&value)) return value;
        if (!reread) return -1;
        // read has left its WithValues block by now; the refresh enters its own.
        RefreshValueCache();
        return read(&value) ? value : -1;
    } catch (...) {
        KVTLogCaught("KVTController::GetPropLong");
        return -1;
    }
}

// Works like GetPropLong but takes the display text, whatever the type of the value, and gives an
// empty string on failure.
std::string KVTController::GetPropString(const char* name, bool reread) {
    try {
        auto read = [&](std::string* out) {
            return WithValues([&] {
                DevicePropValue& v = ValueEntry(name);
                if (v.m_Status != 0) return false;
                *out = v.m_DisplayName;
                return true;
            });
        };
        std::string text;
        if (read(&text)) return text;
        if (!reread) return {};
        RefreshValueCache();
        return read(&text) ? text : std::string();
    } catch (...) {
        KVTLogCaught("KVTController::GetPropString");
        return {};
    }
}

// The list is copied out, so the caller may keep it after the descriptor cache is cleared.
std::vector<std::string> KVTController::GetPropNames(const char* name, bool fetch) {
    try {
        return WithDescs([&] {
            DeviceCapInfo* desc = Descriptor(name, fetch);
            return desc ? desc->m_NameList : std::vector<std::string>();
        });
    } catch (...) {
        KVTLogCaught("KVTController::GetPropNames");
        return {};
    }
}

std::vector<long> KVTController::GetPropValues(const char* name, bool fetch) {
    try {
        return WithDescs([&] {
            DeviceCapInfo* desc = Descriptor(name, fetch);
            return desc ? std::vector<long>(desc->m_ValueList.begin(), desc->m_ValueList.end()) : std::vector<long>();
        });
    } catch (...) {
        KVTLogCaught("KVTController::GetPropValues");
        return {};
    }
}

void KVTController::SetProp(const char* name, long value, bool guarded) {
    try {
        const bool allowed = WithDescs([&] {
            // When guarded, a missing descriptor is fetched and the value must be among those
            // allowed. Otherwise a descriptor already in the cache is enough and the value goes
            // out unchecked.
            DeviceCapInfo* desc = Descriptor(name, guarded);
            if (!desc) return false;
            return !guarded || std::find(desc->m_ValueList.begin(), desc->m_ValueList.end(), value) !=
                                   desc->m_ValueList.end();
        });
        if (!allowed || !m_pCamera) {
            // Nothing was sent, so the controller notifies itself of an update, which lets a
            // derived class bring its display back in line.
            NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
            return;
        }
        DevicePropMap request;
        request[name].AssignLong(value);
        m_pCamera->SetDeviceProp(request, true, kSetTimeoutMs);
        // Only the status -1 is answered this way; other failures pass without a notice.
        if (request[name].m_Status == -1) NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
    } catch (...) {
        KVTLogCaught("KVTController::SetProp");
    }
}

void KVTController::RefreshDescCache(bool standardList, PaneDesc paneDesc) {
    try {
        WithDescs([&] {
            // Cleared even without a camera, so descriptors of a camera no longer there do not
            // linger. The pane's own call comes second and adds to the standard list.
            m_DescCache.Clear();
            if (!m_pCamera) return;
            if (standardList) m_pCamera->GetDevicePropDescList(m_DescCache, true);
            if (paneDesc) (m_pCamera->*paneDesc)(m_DescCache);
        });
    } catch (...) {
        KVTLogCaught("KVTController::RefreshDescCache");
    }
}

void KVTController::RefreshValueCache() {
    try {
        WithValues([&] {
            m_ValueCache.clear();
            if (m_pCamera) m_pCamera->GetDeviceProp(m_ValueCache, true);
        });
    } catch (...) {
        KVTLogCaught("KVTController::RefreshValueCache");
    }
}

// Both caches are filled before the callback, so whoever reacts to it reads the new state. The
// refreshes catch their own exceptions, so the callback comes even after a failed read.
void KVTController::StandardRefresh(bool standardList, PaneDesc paneDesc) {
    RefreshDescCache(standardList, paneDesc);
    RefreshValueCache();
    CallBack(KVT_EVENTTYPE_UPDATE);
}
