// The caller's DIB buffers and PixMaps: the size a DIB needs, its header, and which PixMaps the
// library writes into.
#pragma once

#include <cstring>

#include "imagefile/pixmap.h"

// The 40-byte header and bottom-up rows of 4n bytes.
inline u64 dibBytes(u32 width, u32 height) { return 40 + u64(height) * ((3 * u64(width) + 3) & ~u64(3)); }

inline void fillDIBHeader(void* buffer, u32 width, u32 height) {
    u8* h = static_cast<u8*>(buffer);
    auto put = [](u8* p, u32 value, int bytes) {
        for (int i = 0; i < bytes; ++i) p[i] = u8(value >> (8 * i));
    };
    std::memset(h, 0, 40);
    put(h, 40, 4);
    put(h + 4, width, 4);
    put(h + 8, height, 4);
    put(h + 12, 1, 2);
    put(h + 14, 24, 2);
}

// Direct 32-bit 0RGB pixels only, with rows long enough for `width` pixels.
inline bool pixMapUsable(const PixMap* p, u32 width) {
    return p && p->baseAddress && p->packType == 0 && p->packSize == 0 && p->pixelType == 16 &&
           p->pixelSize == 32 && p->componentCount == 3 && p->componentSize == 8 && p->pixelFormat == 0 &&
           (u32(u16(p->rowBytes)) & 0x3FFF) >= 4 * u64(width);
}
