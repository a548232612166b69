// Helpers of the JPEG codec tests: fixture files, netpbm references, hand-made bit streams and
// minimal JPEG files whose tables and entropy-coded bytes a test chooses, and djpeg at test time.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image_builders.h"
#include "imagefile/jpeg_jif_reader.h"

namespace jpegtest {

using kvtest::Bytes;

inline std::string fixture(const std::string& name) {
    return std::string(KV_JPEG_FIXTURES_DIR) + "/" + name;
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A P5 or P6 file as djpeg writes it: channels 1 or 3.
struct Netpbm {
    int width = 0, height = 0, channels = 0;
    Bytes pixels;
    u8 at(int x, int y, int c) const {
        return pixels[(size_t(y) * width + x) * channels + (channels == 3 ? c : 0)];
    }
};

inline Netpbm readNetpbm(const std::string& path) {
    Bytes b = readFile(path);
    Netpbm n;
    int maxValue = 0, used = 0;
    char kind = 0;
    if (b.size() < 2 || std::sscanf(reinterpret_cast<const char*>(b.data()), "P%c %d %d %d%n", &kind,
                                    &n.width, &n.height, &maxValue, &used) != 4)
        return {};
    n.channels = kind == '6' ? 3 : 1;
    n.pixels.assign(b.begin() + used + 1, b.end());
    return n;
}

// The bytes of a file in a stream of exactly their size, so that any read past them is caught.
class Source {
public:
    explicit Source(const Bytes& bytes)
        : data_(new u8[bytes.size() ? bytes.size() : 1]), length_(u32(bytes.size())) {
        if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
        stream.open(data_.get(), &length_, false);
    }
    FileStream stream;

private:
    std::unique_ptr<u8[]> data_;
    u32 length_;
};

// Bits most significant first, a 0x00 stuffed after every 0xFF; pad() completes a byte with 1s.
class Bits {
public:
    Bits& put(const std::string& pattern) {
        for (char c : pattern) {
            if (c != '0' && c != '1') continue;
            acc_ = acc_ << 1 | (c == '1');
            if (++count_ == 8) flushByte();
        }
        return *this;
    }
    Bits& pad() {
        while (count_ != 0) put("1");
        return *this;
    }
    Bits& raw(std::initializer_list<u8> b) {
        pad();
        bytes.insert(bytes.end(), b);
        return *this;
    }
    Bytes bytes;

private:
    void flushByte() {
        bytes.push_back(u8(acc_));
        if (u8(acc_) == 0xFF) bytes.push_back(0x00);
        acc_ = 0;
        count_ = 0;
    }
    u32 acc_ = 0;
    int count_ = 0;
};

// DC: "0" is category 0, "10" category 1. AC: "00" EOB, "01" ZRL, "10" run 0 size 1; "11"
// begins no code.
inline Bytes smallDC() {
    return {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
}
inline Bytes smallAC() {
    return {0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF0, 0x01};
}

// A grey baseline JPEG with the given tables (class/id byte, then the counts and symbols), one
// quantisation value for every coefficient, the component's sampling byte, optional DRI, and the
// entropy-coded bytes as given, then EOI.
inline Bytes greyJPEG(u16 width, u16 height, const Bytes& entropy, u16 restartInterval = 0,
                      const Bytes& dc = smallDC(), const Bytes& ac = smallAC(), u8 quantisation = 1,
                      u8 sampling = 0x11) {
    Bytes f = {0xFF, 0xD8};
    auto add = [&](const Bytes& s) { f.insert(f.end(), s.begin(), s.end()); };
    Bytes dqt(65, quantisation);
    dqt[0] = 0;
    add(kvtest::segment(0xDB, dqt));
    Bytes dht = {0x00};
    dht.insert(dht.end(), dc.begin(), dc.end());
    dht.push_back(0x10);
    dht.insert(dht.end(), ac.begin(), ac.end());
    add(kvtest::segment(0xC4, dht));
    add(kvtest::segment(0xC0,
                        {8, u8(height >> 8), u8(height), u8(width >> 8), u8(width), 1, 1, sampling, 0}));
    if (restartInterval) add(kvtest::segment(0xDD, {u8(restartInterval >> 8), u8(restartInterval)}));
    add(kvtest::segment(0xDA, {1, 1, 0x00, 0, 63, 0}));
    add(entropy);
    add({0xFF, 0xD9});
    return f;
}

// Runs a shell command; its standard error and the exit status.
struct Ran {
    int status;
    std::string errors;
};
inline Ran run(const std::string& command) {
    const std::string errFile = ::testing::TempDir() + "jpeg_test_stderr.txt";
    const int status = std::system((command + " 2>" + errFile).c_str());
    Bytes err = readFile(errFile);
    std::remove(errFile.c_str());
    return {status, std::string(err.begin(), err.end())};
}

// The picture an analyzed reader decodes to packed RGB; null with the error otherwise.
inline std::unique_ptr<Image_RGB> decodeRGB(const Bytes& file, i16* error = nullptr) {
    Source source(file);
    JPEG_JIFReader reader(source.stream);
    Image_RGB* rgb = nullptr;
    i16 err = reader.analyze();
    if (!err) err = reader.readRGB(&rgb);
    if (error) *error = err;
    return std::unique_ptr<Image_RGB>(rgb);
}

}  // namespace jpegtest
