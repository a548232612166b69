#pragma once
// Reading the answers of the model tables.
#include <cstdint>

#include "kvcamera/KVCamera.h"

namespace kvliveview {

// A field of a table's answer, or the fallback when the answer lacks it.
inline int64_t FieldOf(const DevicePropValue::StringLongMap& answer, const char* name, int64_t fallback) {
    auto it = answer.find(name);
    return it == answer.end() ? fallback : it->second;
}

}  // namespace kvliveview
