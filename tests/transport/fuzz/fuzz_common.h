#pragma once
// Shared by the dataset fuzz targets: an exact-size copy of the input (so any read past it
// is caught) and a check that a text field ends inside its 256 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kplfuzz {

inline std::unique_ptr<uint8_t[]> exactCopy(const uint8_t* data, size_t size) {
    auto p = std::make_unique<uint8_t[]>(size ? size : 1);
    if (size) std::memcpy(p.get(), data, size);
    return p;
}

inline void requireTerminated(const char* field) {
    if (!memchr(field, 0, 256)) abort();
}

}  // namespace kplfuzz
