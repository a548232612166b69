// Map keys, the value map's validity and the allowed-value descriptor.
#include "kvmodel/DevicePropMap.h"

#include <algorithm>

// Property names are recovered by cutting at the first colon: "0012:A:B" gives "A:B", and a key
// without a colon comes back whole.
std::string GetDevicePropName(const std::string& key) {
    const size_t colon = key.find(':');
    return colon == std::string::npos ? key : key.substr(colon + 1);
}

bool DevicePropMap::IsAllValid(const DevicePropMap& map) {
    return std::all_of(map.begin(), map.end(), [](const auto& entry) { return entry.second.m_Status == 0; });
}

DeviceCapInfo::DeviceCapInfo(const DeviceCapInfo* source) {
    if (source) *this = *source;
}

// Null resets every field, including lists left from earlier use.
void DeviceCapInfo::CopyFrom(const DeviceCapInfo* source) {
    *this = source ? *source : DeviceCapInfo();
}
