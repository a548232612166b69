// Helpers of the Exif writer and copyist tests: pictures, the caller's DIB and PixMap records,
// the bytes a memory stream holds, and the command-line tools that judge the files written.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "imagefile/exif_reader.h"
#include "imagefile/pixmap.h"
#include "jpeg_helpers.h"
#include "tiff_helpers.h"

namespace wtest {

using kvtest::Bytes;

// Gentle ramps without wrap-around below 200 x 100, so that chroma survives subsampling closely.
inline std::unique_ptr<Image_RGB> picture(i32 w, i32 h, int seed) {
    auto image = std::make_unique<Image_RGB>();
    image->create(w, h, Image_PackedRGB);
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            u8* p = image->data + size_t(y) * image->rowBytes + 3 * size_t(x);
            p[0] = u8(seed + x), p[1] = u8(seed + 2 * y), p[2] = u8(220 - x / 2 - y / 2);
        }
    return image;
}

inline std::unique_ptr<Image_YCC> yccOf(const Image_RGB& rgb, i16 h, i16 v) {
    auto ycc = std::make_unique<Image_YCC>(h, v);
    ycc->positioning = h == 2 && v == 2 ? Image_Centered : Image_Cosited;
    ycc->create((rgb.width + h - 1) / h * h, (rgb.height + v - 1) / v * v);
    ycc->copyFromRGB(&rgb);
    return ycc;
}

// A DIB record of a packed picture: header, then bottom-up rows of blue, green, red.
inline Bytes dibOf(const Image_RGB& rgb) {
    const size_t stride = (3 * size_t(rgb.width) + 3) & ~size_t(3);
    Bytes b(40 + stride * rgb.height, 0);
    auto put = [&](size_t at, u32 v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = u8(v >> (8 * i));
    };
    put(0, 40, 4), put(4, u32(rgb.width), 4), put(8, u32(rgb.height), 4), put(12, 1, 2), put(14, 24, 2);
    for (i32 y = 0; y < rgb.height; ++y)
        for (i32 x = 0; x < rgb.width; ++x) {
            const u8* p = rgb.data + size_t(y) * rgb.rowBytes + 3 * size_t(x);
            u8* q = b.data() + 40 + stride * size_t(rgb.height - 1 - y) + 3 * size_t(x);
            q[0] = p[2], q[1] = p[1], q[2] = p[0];
        }
    return b;
}

// A PixMap record and its 0RGB pixels, rows padded past the picture.
struct PixRecord {
    PixMap map{};
    Bytes pixels;
};
inline std::unique_ptr<PixRecord> pixOf(const Image_RGB& rgb) {
    auto r = std::make_unique<PixRecord>();
    const i16 rowBytes = i16(4 * rgb.width + 8);
    r->pixels.assign(size_t(rowBytes) * rgb.height, 0xEE);
    for (i32 y = 0; y < rgb.height; ++y)
        for (i32 x = 0; x < rgb.width; ++x) {
            const u8* p = rgb.data + size_t(y) * rgb.rowBytes + 3 * size_t(x);
            u8* q = r->pixels.data() + size_t(y) * rowBytes + 4 * size_t(x);
            q[0] = 0, q[1] = p[0], q[2] = p[1], q[3] = p[2];
        }
    r->map.baseAddress = r->pixels.data();
    r->map.rowBytes = i16(rowBytes | 0x8000);  // flag bits above the count
    r->map.bounds[0] = 10, r->map.bounds[1] = 20;
    r->map.bounds[2] = i16(10 + rgb.height), r->map.bounds[3] = i16(20 + rgb.width);
    r->map.pixelType = 16, r->map.pixelSize = 32, r->map.componentCount = 3, r->map.componentSize = 8;
    return r;
}

inline Bytes bytesOf(const MemoStream& s) {
    Bytes b(s.dataSize);
    s.to(s.dataSize, b.data());
    return b;
}

inline int maxDiff(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return 1000;
    int d = 0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
    return d;
}

// A file of this process's own in the test folder, removed with the object.
struct TempFile {
    TempFile(const Bytes& b, const std::string& name)
        : path(::testing::TempDir() + name + "_" + std::to_string(getpid())) {
        jpegtest::writeFile(path, b);
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

// Standard output of a command, standard error kept apart.
struct Output {
    int status;
    std::string out, err;
};
inline Output capture(const std::string& command) {
    const std::string errFile = ::testing::TempDir() + "writer_err_" + std::to_string(getpid());
    Output o{0, {}, {}};
    if (FILE* p = popen((command + " 2>" + errFile).c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.out.append(buf, n);
        o.status = pclose(p);
    }
    Bytes e = jpegtest::readFile(errFile);
    o.err.assign(e.begin(), e.end());
    std::remove(errFile.c_str());
    return o;
}

// exiftool's validation: every error line, and every warning that none of `known` names.
inline std::vector<std::string> validationFaults(const Bytes& file, const std::string& name,
                                                 const std::vector<std::string>& known) {
    TempFile f(file, name);
    const Output o = capture("exiftool -validate -warning -error -a " + f.path);
    std::vector<std::string> faults;
    size_t start = 0;
    while (start < o.out.size()) {
        size_t end = o.out.find('\n', start);
        if (end == std::string::npos) end = o.out.size();
        const std::string line = o.out.substr(start, end - start);
        start = end + 1;
        if (line.rfind("Error", 0) == 0) faults.push_back(line);
        if (line.rfind("Warning", 0) != 0) continue;
        bool named = false;
        for (const std::string& k : known) named = named || line.find(k) != std::string::npos;
        if (!named) faults.push_back(line);
    }
    return faults;
}

// djpeg's decoding to PPM: the picture and what djpeg said on standard error.
struct Decoded {
    jpegtest::Netpbm picture;
    std::string errors;
};
inline Decoded djpeg(const Bytes& jpeg, const std::string& name, const std::string& options = "") {
    TempFile in(jpeg, name + ".jpg");
    const std::string out = in.path + ".ppm";
    Decoded d;
    d.errors = capture("djpeg " + options + " -pnm -outfile " + out + " " + in.path).err;
    d.picture = jpegtest::readNetpbm(out);
    std::remove(out.c_str());
    return d;
}

// The packed RGB rows of a PPM, for comparison with rowsOf.
inline Bytes rowsOf(const jpegtest::Netpbm& n) { return n.channels == 3 ? n.pixels : Bytes{}; }

// A reader's stream over a file's bytes, of exactly their size.
struct Reading {
    explicit Reading(Bytes b) : bytes(std::move(b)), length(u32(bytes.size())) {
        stream.open(bytes.data(), &length, false);
    }
    Bytes bytes;
    u32 length;
    FileStream stream;
};

// What a writer made between its open and close: `body` returns the first error.
struct Written {
    Bytes file;
    i16 status = 0;
};
template <class Writer, class Body>
Written writtenBy(Body body, u16 order = TIFF_II) {
    MemoStream stream;
    stream.initialize(4u << 20);
    Written out;
    {
        Writer w(stream, order, nullptr, nullptr);
        out.status = w.open();
        if (!out.status) out.status = body(w);
        const i16 closed = w.close();
        if (!out.status) out.status = closed;
    }
    out.file = bytesOf(stream);
    return out;
}

}  // namespace wtest
