// Helpers of the TIFF reader and writer tests: files in streams of their exact size, tiff2rgba's
// decoding at test time, and the rows of a packed RGB picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "image_builders.h"
#include "imagefile/image.h"
#include "imagefile/tiff.h"

namespace kvtest {

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A TIFF structure in a stream of exactly its size, its IFD0 read.
struct Opened {
    explicit Opened(Bytes b) : bytes(std::move(b)), length(u32(bytes.size())) {
        stream.open(bytes.data(), &length, false);
        opened = storage.open();
        if (!opened) opened = ifd.read(storage.firstIFDOffset());
    }
    Bytes bytes;
    u32 length;
    FileStream stream;
    TIFF_Storage storage{stream};
    TIFF_Subfile ifd{storage};
    i16 opened;
};

inline Bytes rowsOf(const Image_RGB& image) {
    Bytes out;
    for (i32 y = 0; y < image.height; ++y)
        out.insert(out.end(), image.data + size_t(y) * image.rowBytes, image.data + size_t(y) * image.rowBytes + 3 * size_t(image.width));
    return out;
}

// What tiff2rgba makes of a file: its RGBA strips, rows top-down.
inline Bytes tiff2rgba(const Bytes& file, const std::string& name) {
    // Tests run in parallel processes: file names of this process's own.
    const std::string base = ::testing::TempDir() + name + "_" + std::to_string(getpid());
    const std::string in = base + ".tif", out = base + "_rgba.tif";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    if (std::system(("tiff2rgba -c none " + in + " " + out).c_str()) != 0) return {};
    Opened f(readFile(out));
    std::remove(in.c_str());
    std::remove(out.c_str());
    if (f.opened) return {};
    const u32 n = f.ifd.countAt(0x0111);
    std::vector<u32> offsets(n), counts(n);
    f.ifd.intValueAt(0x0111, offsets.data());
    f.ifd.intValueAt(0x0117, counts.data());
    Bytes rgba;
    for (u32 i = 0; i < n; ++i) rgba.insert(rgba.end(), f.bytes.begin() + offsets[i], f.bytes.begin() + offsets[i] + counts[i]);
    return rgba;
}

}  // namespace kvtest
