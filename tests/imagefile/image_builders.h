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
    Ent Lv(uint16_t tag, const std::vector<uint32_t>& vs) const {
        Bytes b;
        for (uint32_t v : vs) {
            Bytes e = enc32({v});
            b.insert(b.end(), e.begin(), e.end());
        }
        return {tag, 4, uint32_t(vs.size()), b};
    }
    // Appends raw bytes (a strip) at an even offset; returns the offset.
    uint32_t blob(const Bytes& b) {
        if (bytes.size() & 1) bytes.push_back(0);
        uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), b.begin(), b.end());
        return at;
    }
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

// An uncompressed 8-bit, three-sample strip image: its strips appended to the file and the
// entries of its IFD (photometric 2 RGB or 6 YCbCr), to which a test adds or removes entries.
struct StripImage {
    uint32_t width, height, rowsPerStrip;
    uint16_t photometric = 2, planar = 1;
    std::vector<Bytes> strips;

    std::vector<Ent> entries(Tiff& t) const {
        std::vector<uint32_t> offsets, counts;
        for (const Bytes& s : strips) {
            offsets.push_back(t.blob(s));
            counts.push_back(uint32_t(s.size()));
        }
        std::vector<Ent> e = {t.L(0x0100, {width}), t.L(0x0101, {height}), t.S(0x0102, {8, 8, 8}),
                              t.S(0x0103, {1}), t.S(0x0106, {photometric}), t.Lv(0x0111, offsets),
                              t.S(0x0115, {3}), t.L(0x0116, {rowsPerStrip}), t.Lv(0x0117, counts),
                              t.R(0x011A, 72, 1), t.R(0x011B, 72, 1), t.S(0x011C, {planar}),
                              t.S(0x0128, {2})};
        return e;
    }
};

// Removes the entry of a tag, or replaces it.
inline std::vector<Ent> without(std::vector<Ent> e, uint16_t tag) {
    for (size_t i = 0; i < e.size(); ++i)
        if (e[i].tag == tag) e.erase(e.begin() + long(i--));
    return e;
}
inline std::vector<Ent> with(std::vector<Ent> e, const Ent& entry) {
    e = without(e, entry.tag);
    size_t i = 0;
    while (i < e.size() && e[i].tag < entry.tag) ++i;
    e.insert(e.begin() + long(i), entry);
    return e;
}

// Packed RGB rows cut into strips of rowsPerStrip rows, chunky or plane after plane.
inline std::vector<Bytes> rgbStrips(const Bytes& rgb, uint32_t w, uint32_t h, uint32_t rps, bool planar) {
    std::vector<Bytes> strips;
    for (int p = 0; p < (planar ? 3 : 1); ++p) {
        for (uint32_t y0 = 0; y0 < h; y0 += rps) {
            Bytes s;
            for (uint32_t y = y0; y < h && y < y0 + rps; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c)
                        if (!planar || c == p) s.push_back(rgb[(size_t(y) * w + x) * 3 + c]);
            strips.push_back(s);
        }
    }
    return strips;
}

// YCbCr planes (chroma of w/h x rows/v samples) as TIFF data units: h x v luma samples row by
// row, then Cb and Cr; strips of rps rows.
inline std::vector<Bytes> yccStrips(const Bytes& y, const Bytes& cb, const Bytes& cr, uint32_t w, uint32_t rows,
                                    uint32_t h, uint32_t v, uint32_t rps) {
    std::vector<Bytes> strips;
    const uint32_t cw = w / h;
    for (uint32_t y0 = 0; y0 < rows; y0 += rps) {
        Bytes s;
        for (uint32_t g = y0; g < rows && g < y0 + rps; g += v) {
            for (uint32_t u = 0; u < cw; ++u) {
                for (uint32_t j = 0; j < v; ++j)
                    for (uint32_t i = 0; i < h; ++i) s.push_back(y[size_t(g + j) * w + u * h + i]);
                s.push_back(cb[size_t(g / v) * cw + u]);
                s.push_back(cr[size_t(g / v) * cw + u]);
            }
        }
        strips.push_back(s);
    }
    return strips;
}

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
