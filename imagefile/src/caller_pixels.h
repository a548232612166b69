// The caller's DIB buffers and PixMaps: the size a DIB needs, its header, which PixMaps the
// library reads and writes, and how a record handed to a writer is told apart.
#pragma once

#include <cstring>

#include "imagefile/color_converter.h"
#include "imagefile/image.h"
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

// The caller's DIB pixels or PixMap as a picture of width x height.
inline i16 attachDIB(Image_RGB& image, void* dib, u32 length, u32 width, u32 height) {
    if (!dib || width == 0 || height == 0 || u64(length) < dibBytes(width, height)) return IF_OutOfRange;
    return image.attach(static_cast<u8*>(dib) + 40, i32(width), i32(height), Image_DIB);
}

inline i16 attachPixMap(Image_RGB& image, void* pixmap, u32 width, u32 height) {
    auto* p = static_cast<PixMap*>(pixmap);
    if (!pixMapUsable(p, width) || height == 0) return IF_OutOfRange;
    if (i16 err = image.attach(static_cast<u8*>(p->baseAddress), i32(width), i32(height), Image_PixMap)) return err;
    image.setPixMapRowBytes(u16(p->rowBytes));
    return IF_NoError;
}

// What a record handed to a writer is: a 24-bit DIB, a 32-bit PixMap, or neither (kind 0).
struct CallerRecord {
    i32 kind = 0;  // Image_DIB or Image_PixMap when known
    u32 width = 0;
    u32 height = 0;
};

inline CallerRecord recordOf(const void* record) {
    CallerRecord r;
    if (!record) return r;
    const u8* b = static_cast<const u8*>(record);
    auto u16At = [b](int at) { u16 v; std::memcpy(&v, b + at, 2); return v; };
    auto u32At = [b](int at) { u32 v; std::memcpy(&v, b + at, 4); return v; };
    if (u32At(0) == 40 && u16At(12) == 1 && u16At(14) == 24) {
        const i32 w = i32(u32At(4)), h = i32(u32At(8));
        if (w > 0 && h > 0) r = {Image_DIB, u32(w), u32(h)};
        // A DIB shorter than a PixMap record is not read past its end by the PixMap test.
        if (dibBytes(u32(w > 0 ? w : 0), u32(h > 0 ? h : 0)) < sizeof(PixMap)) return r;
    }
    PixMap p;
    std::memcpy(&p, record, sizeof p);
    if (p.packType == 0 && p.pixelType == 16 && p.pixelSize == 32 && p.componentCount == 3 &&
        p.componentSize == 8 && p.pixelFormat == 0) {
        const i32 w = i32(p.bounds[3]) - p.bounds[1], h = i32(p.bounds[2]) - p.bounds[0];
        r = w > 0 && h > 0 && pixMapUsable(&p, u32(w)) ? CallerRecord{Image_PixMap, u32(w), u32(h)} : CallerRecord{};
    }
    return r;
}

// The record's pixels as a picture in its own layout, without copying them.
inline i16 attachRecord(Image_RGB& image, const void* record, const CallerRecord& r) {
    void* bytes = const_cast<void*>(record);  // read only: the writers never store into it
    if (r.kind == Image_DIB) return attachDIB(image, bytes, u32(dibBytes(r.width, r.height)), r.width, r.height);
    if (r.kind == Image_PixMap) return attachPixMap(image, bytes, r.width, r.height);
    return IF_OutOfRange;
}

// A packed RGB copy of a DIB or PixMap picture: rows top-down in red, green, blue order.
inline i16 packedCopy(const Image_RGB& view, Image_RGB& out) {
    if (i16 err = out.create(view.width, view.height, Image_PackedRGB)) return err;
    for (i32 y = 0; y < view.height; ++y) {
        u8* to = out.data + std::ptrdiff_t(y) * out.rowBytes;
        for (i32 x = 0; x < view.width; ++x, to += 3) {
            i32 r, g, b;
            if (view.pixelType() == Image_DIB) Image_DIBLayout::load(Image_DIBLayout::pixel(view, y, x), r, g, b);
            else Image_PixLayout::load(Image_PixLayout::pixel(view, y, x), r, g, b);
            to[0] = u8(r), to[1] = u8(g), to[2] = u8(b);
        }
    }
    return IF_NoError;
}
