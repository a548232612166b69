// The caller's 32-bit PixMap record in its 64-bit layout: where its pixels are and how they are
// laid out. The library reads and writes the pixel memory it describes, never the record's own
// colour table or extension.
#pragma once

#include <cstddef>

#include "imagefile/errors.h"

#pragma pack(push, 2)
struct PixMap {
    void* baseAddress;
    i16 rowBytes;   // the low 14 bits; the bits above are flags
    i16 bounds[4];  // top, left, bottom, right
    i16 version;
    i16 packType;
    u16 reserved;
    i32 packSize;
    i32 hResolution;  // 16.16
    i32 vResolution;
    i16 pixelType;  // 16: direct RGB
    i16 pixelSize;
    i16 componentCount;
    i16 componentSize;
    u32 pixelFormat;
};
#pragma pack(pop)

static_assert(offsetof(PixMap, rowBytes) == 8 && offsetof(PixMap, bounds) == 10 &&
              offsetof(PixMap, version) == 18 && offsetof(PixMap, packType) == 20 &&
              offsetof(PixMap, packSize) == 24 && offsetof(PixMap, hResolution) == 28 &&
              offsetof(PixMap, vResolution) == 32 && offsetof(PixMap, pixelType) == 36 &&
              offsetof(PixMap, pixelSize) == 38 && offsetof(PixMap, componentCount) == 40 &&
              offsetof(PixMap, componentSize) == 42 && offsetof(PixMap, pixelFormat) == 44 &&
              sizeof(PixMap) == 48);
