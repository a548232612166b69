// Fuzzes the JPEG reader: the marker layer, then the whole-image, banded and RGB decodings of
// the same reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imagefile/jpeg_jif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly the input's size, so that a read past it is caught.
    std::vector<u8> copy(data, data + size);
    u32 length = u32(size);
    FileStream stream;
    stream.open(copy.data(), &length, false);
    JPEG_JIFReader reader(stream);
    if (reader.analyze()) return 0;
    Image_YCC* ycc = nullptr;
    if (reader.readYCC(&ycc) == 0) delete ycc;
    for (int band = 0; band < 4096; ++band) {
        Image_YCC* lines = nullptr;
        if (reader.readYCCLines(&lines, 16)) break;
        delete lines;
        if (!reader.decompressor) break;
    }
    Image_RGB* rgb = nullptr;
    if (reader.readRGB(&rgb) == 0) delete rgb;
    return 0;
}
