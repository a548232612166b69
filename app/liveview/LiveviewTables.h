#pragma once
// Reading the answers of the model tables and the camera object's snapshot, and writing one
// value, as the live view's sources all do.
#include <cstdint>

#include "kvcamera/KVCamera.h"

namespace kvliveview {

// A field of a table's answer, or the fallback when the answer lacks it.
inline int64_t FieldOf(const DevicePropValue::StringLongMap& answer, const char* name, int64_t fallback) {
    auto it = answer.find(name);
    return it == answer.end() ? fallback : it->second;
}

// One number of the camera object's snapshot; false when it is absent or no number.
inline bool SnapshotLong(CKVCamera* camera, const char* name, int64_t* out) {
    if (!camera) return false;
    DevicePropMap request;
    request[name].SetEmpty();
    camera->GetDeviceProp(request, true);
    const DevicePropValue& v = request[name];
    if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_LONG) return false;
    *out = v.GetLong();
    return true;
}

// One number written; the entry's status afterwards (-1 without a camera object).
inline int64_t WriteLong(CKVCamera* camera, const char* name, int64_t value, long timeoutMs) {
    if (!camera) return -1;
    DevicePropMap write;
    write[name].SetLong(value);
    camera->SetDeviceProp(write, false, timeoutMs);
    return write[name].m_Status;
}

}  // namespace kvliveview
