// Fuzzes the image and thumbnail reading of both Exif readers and Exif_Information::open: the
// bytes as an uncompressed Exif file (whole and banded reads, thumbnails in every form) and as an
// Exif JPEG (main image and thumbnail in every form).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imagefile/exif_information.h"
#include "imagefile/exif_reader.h"

namespace {
// Pictures the harness lets the readers make: a lying file may honestly describe a huge one, and
// each picture is decoded several times over.
constexpr u64 kMaxPixels = u64(1) << 16;

bool small(u64 width, u64 height) { return width * height <= kMaxPixels; }

PixMap pixMapOver(std::vector<u8>& pixels, u32 width, u32 height) {
    pixels.assign(size_t(4) * width * height + 4, 0);
    PixMap pm{};
    pm.baseAddress = pixels.data();
    pm.rowBytes = i16(4 * width);
    pm.pixelType = 16;
    pm.pixelSize = 32;
    pm.componentCount = 3;
    pm.componentSize = 8;
    return pm;
}

template <class Reader>
void thumbnails(Reader& r) {
    const u32 w = r.thumbnailWidth(), h = r.thumbnailHeight();
    if (!small(w, h) || w > 8191 / 4) return;
    Image_RGB* rgb = nullptr;
    if (r.readThumbnail(rgb) == 0) delete rgb;
    for (i16 layout : {1, 2}) {
        Image_YCC* ycc = nullptr;
        if (r.readThumbnail(ycc, layout) == 0) delete ycc;
    }
    std::vector<u8> dib(40 + size_t(h) * ((3 * size_t(w) + 3) & ~size_t(3)));
    r.readThumbnail(dib.data(), u32(dib.size()));
    std::vector<u8> pixels;
    PixMap pm = pixMapOver(pixels, w, h);
    r.readThumbnail(static_cast<void*>(&pm));
    std::vector<u8> bytes(65535);
    r.getCompThumbnail(bytes.data(), u32(bytes.size()));
    Image_YCC* comp = nullptr;
    if (r.readCompThumbnail(comp) == 0) delete comp;
}

template <class Reader>
void mainImage(Reader& r) {
    const u32 w = r.imageWidth(), h = r.imageHeight();
    if (!small(w, h) || w > 8191 / 4) return;
    Image_RGB* rgb = nullptr;
    if (r.readRGB(rgb) == 0) delete rgb;
    Image_YCC* ycc = nullptr;
    if (r.readYCC(ycc) == 0) delete ycc;
    for (int band = 0; band < 4096; ++band) {
        Image_YCC* lines = nullptr;
        if (r.readYCCLines(lines, 16)) break;
        delete lines;
    }
    std::vector<u8> dib(40 + size_t(h) * ((3 * size_t(w) + 3) & ~size_t(3)));
    r.readImageDIB(dib.data(), u32(dib.size()));
    std::vector<u8> pixels;
    PixMap pm = pixMapOver(pixels, w, h);
    r.readImagePixMap(&pm);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly the input's size, so that a read past it is caught.
    std::vector<u8> copy(data, data + size);
    u32 length = u32(size);
    FileStream stream;
    stream.open(copy.data(), &length, false);
    {
        Exif_UncompReader r(stream);
        if (r.open() == 0) {
            mainImage(r);
            if (small(r.imageWidth(), r.imageHeight())) {
                for (int band = 0; band < 4096; ++band) {
                    Image_RGB* lines = nullptr;
                    if (r.readRGBLines(lines, 7)) break;
                    delete lines;
                }
            }
            thumbnails(r);
            Image_RGB* base = nullptr;
            if (small(r.thumbnailWidth(), r.thumbnailHeight()) && r.Exif_Reader::readThumbnail(base) == 0) delete base;
        }
    }
    {
        Exif_CompReader r(stream);
        if (r.open() == 0) {
            mainImage(r);
            thumbnails(r);
        }
    }
    Exif_Information info(stream);
    if (info.open() == 0) {
        i16 s;
        int pair[2];
        u8 text[64];
        info.imageOrientation(s);
        info.imageMake(text, sizeof text);
        info.imageDateTimeOriginal(text, sizeof text);
        info.imageExposureTime(pair);
    }
    return 0;
}
