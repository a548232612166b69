#pragma once
// What a JPEG's markers say before its scan: the frame size (SOF) and the comments (COM).
// Only the header is read; a file cut short or without markers reads as size 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jpegmarkers {

struct Look {
    uint32_t width = 0, height = 0;
    std::vector<std::string> comments;
    bool complete = false;  // starts with SOI and ends with EOI
};

inline Look look(const uint8_t* p, size_t n) {
    Look l;
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return l;
    l.complete = p[n - 2] == 0xFF && p[n - 1] == 0xD9;
    size_t at = 2;
    while (at + 4 <= n && p[at] == 0xFF) {
        const uint8_t marker = p[at + 1];
        const size_t length = size_t(p[at + 2]) << 8 | p[at + 3];
        if (length < 2 || at + 2 + length > n) break;
        const uint8_t* body = p + at + 4;
        if (marker == 0xFE) l.comments.emplace_back(reinterpret_cast<const char*>(body), length - 2);
        if ((marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && length >= 7) {
            l.height = uint32_t(body[1]) << 8 | body[2];
            l.width = uint32_t(body[3]) << 8 | body[4];
        }
        if (marker == 0xDA) break;
        at += 2 + length;
    }
    return l;
}
inline Look look(const std::vector<uint8_t>& b) { return look(b.data(), b.size()); }

}  // namespace jpegmarkers
