#pragma once
// Long values from the camera object's snapshot, shared by its sources.
#include "kvcamera/KVCamera.h"

namespace kvcamera {

// The long value of a read, when valid.
inline bool ValidLong(const DevicePropValue& v, int64_t* out) {
    if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_LONG) return false;
    *out = v.GetLong();
    return true;
}

// The long value of one snapshot read, when valid.
inline bool SnapshotLong(CKVCamera& camera, const char* name, int64_t* out) {
    DevicePropMap map;
    map[name].SetEmpty();
    camera.GetDeviceProp(map, true);
    return ValidLong(map[name], out);
}

}  // namespace kvcamera
