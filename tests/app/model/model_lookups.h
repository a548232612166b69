#pragma once
// Lookups as the camera object makes them, with failure folded into one value.
#include <cstdint>
#include <vector>

#include "kvmodel/KVCameraDependent.h"

inline constexpr int64_t kFailed = -999;

// A whole value list, asked for as the camera object does: the count, then the values.
inline std::vector<int64_t> Values(CKVCameraDependent& m, const char* key, const char* field = nullptr) {
    int64_t count = 0;
    if (m.GetValueList(key, field, &count, nullptr) != 0) return {kFailed};
    std::vector<int64_t> values(static_cast<size_t>(count));
    if (m.GetValueList(key, field, &count, values.data()) != 0) return {kFailed};
    return values;
}

// One field of the record that the keys select.
template <class... Keys>
int64_t Param(CKVCameraDependent& m, const char* key, const char* field, Keys... keys) {
    int64_t out = kFailed;
    return m.GetParamValue(key, field, &out, sizeof...(Keys), keys...) == 0 ? out : kFailed;
}
