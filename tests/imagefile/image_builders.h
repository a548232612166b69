// Small builders of TIFF structures and JPEG streams for the image-file tests, so that lying
// and broken files can be made byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvtest {

using Bytes = std::vector<uint8_t>;

struct Ent {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes data;            // value bytes in file order
    bool rawField = false; // write `field` as the value-or-offset field as it is
    uint32_t field = 0;
};

// A TIFF structure in memory: header first, IFDs and their values appended in call order.
class Tiff {
public:
    explicit Tiff(bool bigEndian) : mm_(bigEndian) {
        bytes = {uint8_t(mm_ ? 'M' : 'I'), uint8_t(mm_ ? 'M' : 'I')};
        put16(42);
        put32(0);
    }

    Bytes bytes;

    void put16(uint16_t v) {
        if (mm_) bytes.insert(bytes.end(), {uint8_t(v >> 8), uint8_t(v)});
        else bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
    void put32(uint32_t v) {
        if (mm_) put16(uint16_t(v >> 16)), put16(uint16_t(v));
        else put16(uint16_t(v)), put16(uint16_t(v >> 16));
    }
    void patch32(uint32_t at, uint32_t v) {
        Bytes saved(bytes.begin() + at + 4, bytes.end());
        bytes.resize(at);
        put32(v);
        bytes.insert(bytes.end(), saved.begin(), saved.end());
    }
    void setFirst(uint32_t offset) { patch32(4, offset); }
    void setNext(uint32_t ifd, uint32_t next, size_t entries) { patch32(ifd + 2 + 12 * uint32_t(entries), next); }

    Bytes enc16(std::initializer_list<uint16_t> vs) const {
        Bytes b;
        for (uint16_t v : vs) {
            if (mm_) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
            else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
        }
        return b;
    }
    Bytes enc32(std::initializer_list<uint32_t> vs) const {
        Bytes b;
        for (uint32_t v : vs) {
            Bytes hi = enc16({uint16_t(v >> 16)}), lo = enc16({uint16_t(v)});
            if (mm_) b.insert(b.end(), hi.begin(), hi.end()), b.insert(b.end(), lo.begin(), lo.end());
            else b.insert(b.end(), lo.begin(), lo.end()), b.insert(b.end(), hi.begin(), hi.end());
        }
        return b;
    }

    Ent S(uint16_t tag, std::initializer_list<uint16_t> vs) const { return {tag, 3, uint32_t(vs.size()), enc16(vs)}; }
    Ent L(uint16_t tag, std::initializer_list<uint32_t> vs) const { return {tag, 4, uint32_t(vs.size()), enc32(vs)}; }
    Ent R(uint16_t tag, uint32_t n, uint32_t d) const { return {tag, 5, 1, enc32({n, d})}; }
    Ent A(uint16_t tag, const std::string& text) const {
        Bytes b(text.begin(), text.end());
        b.push_back(0);
        return {tag, 2, uint32_t(b.size()), b};
    }
    Ent U(uint16_t tag, const Bytes& b) const { return {tag, 7, uint32_t(b.size()), b}; }
    // An entry whose value-or-offset field is given as it is (for lying offsets and counts).
    Ent Raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) const {
        Ent e{tag, type, count, {}};
        e.rawField = true;
        e.field = field;
        return e;
    }

    // Appends an IFD (at an even offset) followed by its large values; returns its offset.
    uint32_t ifd(const std::vector<Ent>& entries, uint32_t next = 0) {
        if (bytes.size() & 1) bytes.push_back(0);
        uint32_t at = uint32_t(bytes.size());
        uint32_t data = at + 2 + 12 * uint32_t(entries.size()) + 4;
        Bytes values;
        put16(uint16_t(entries.size()));
        for (const Ent& e : entries) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            if (e.rawField) {
                put32(e.field);
            } else if (e.data.size() <= 4) {
                Bytes v = e.data;
                v.resize(4, 0);
                bytes.insert(bytes.end(), v.begin(), v.end());
            } else {
                put32(data + uint32_t(values.size()));
                values.insert(values.end(), e.data.begin(), e.data.end());
                if (values.size() & 1) values.push_back(0);
            }
        }
        put32(next);
        bytes.insert(bytes.end(), values.begin(), values.end());
        return at;
    }

private:
    bool mm_;
};

inline Bytes segment(uint8_t marker, const Bytes& payload) {
    size_t len = payload.size() + 2;
    Bytes b = {0xFF, marker, uint8_t(len >> 8), uint8_t(len)};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline Bytes exifApp1(const Bytes& tiff) {
    Bytes p = {'E', 'x', 'i', 'f', 0, 0};
    p.insert(p.end(), tiff.begin(), tiff.end());
    return segment(0xE1, p);
}

// The frame part of a baseline JPEG: DQT, SOF0 (4:2:0), SOS header and a few data bytes, EOI.
inline Bytes frame(uint16_t width, uint16_t height) {
    Bytes dqt(65, 1);
    dqt[0] = 0;
    Bytes sof = {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 3,
                 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0};
    Bytes sos = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    Bytes b = segment(0xDB, dqt);
    Bytes s = segment(0xC0, sof);
    b.insert(b.end(), s.begin(), s.end());
    s = segment(0xDA, sos);
    b.insert(b.end(), s.begin(), s.end());
    b.insert(b.end(), {0x12, 0x34, 0x56, 0xFF, 0xD9});
    return b;
}

// SOI, the given segments, then the frame.
inline Bytes jpeg(const std::vector<Bytes>& segments, uint16_t width = 64, uint16_t height = 48) {
    Bytes b = {0xFF, 0xD8};
    for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
    Bytes f = frame(width, height);
    b.insert(b.end(), f.begin(), f.end());
    return b;
}

}  // namespace kvtest
