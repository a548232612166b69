/*
 * Makes synthetic JPEG and raw images whose pixels and samples follow from position and seed.
 * makeRaw() puts a header before a JPEG from makeJpeg() and samples after it; makeJpeg() embeds
 * the Exif block from makeExifPayload() when given one. The Exif block and the maker note inside
 * it are both TIFF-style directories written by putIfd(), each with its own origin for offsets.
 */
#include "camsim/imagegen.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "live_frames.h"

namespace camsim {

namespace {

// One directory entry before layout: count is in units of type, while value holds the encoded
// little-endian bytes. A SHORT thus has count 1 and two bytes.
struct Entry {
    uint16_t tag;
    uint16_t type;  // 2 ASCII, 3 SHORT, 4 LONG, 7 UNDEFINED
    uint32_t count;
    std::vector<uint8_t> value;
};

void le16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void le32(std::vector<uint8_t>& b, uint32_t v) { le16(b, uint16_t(v)); le16(b, uint16_t(v >> 16)); }
// Overwrites four bytes that must already exist; it does not grow the buffer.
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); b[at + 2] = uint8_t(v >> 16); b[at + 3] = uint8_t(v >> 24);
}

// The count includes the terminating NUL: "abc" has count 4 and fits in the entry itself, "abcd"
// has 5 and is stored behind the directory.
Entry ascii(uint16_t tag, const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return {tag, 2, uint32_t(v.size()), v};
}
Entry shortv(uint16_t tag, uint16_t x) { std::vector<uint8_t> v; le16(v, x); return {tag, 3, 1, v}; }
Entry longv(uint16_t tag, uint32_t x) { std::vector<uint8_t> v; le32(v, x); return {tag, 4, 1, v}; }

// Writes an IFD at the end of `out`; offsets are counted from `origin`. Returns the position
// of each entry's value field, so that pointers can be patched afterwards.
std::vector<size_t> putIfd(std::vector<uint8_t>& out, size_t origin, const std::vector<Entry>& es) {
    size_t start = out.size();
    // Long values follow the directory: a 2-byte count, 12 bytes per entry and a 4-byte link to
    // the next one. Three entries take 2 + 36 + 4 = 42 bytes.
    size_t dataAt = start + 2 + 12 * es.size() + 4;
    std::vector<size_t> slots;
    le16(out, uint16_t(es.size()));
    std::vector<uint8_t> extra;
    for (auto& e : es) {
        le16(out, e.tag);
        le16(out, e.type);
        le32(out, e.count);
        slots.push_back(out.size());
        if (e.value.size() <= 4) {
            std::vector<uint8_t> v = e.value;
            // Short values sit at the front of the field, with zeros filling it to four bytes.
            v.resize(4, 0);
            out.insert(out.end(), v.begin(), v.end());
        } else {
            le32(out, uint32_t(dataAt + extra.size() - origin));
            extra.insert(extra.end(), e.value.begin(), e.value.end());
            // Keeps the next value at an even distance from the directory; the pad byte is not
            // part of the entry's count.
            if (extra.size() % 2) extra.push_back(0);
        }
    }
    // A zero link says that no further directory follows.
    le32(out, 0);
    out.insert(out.end(), extra.begin(), extra.end());
    return slots;
}

// Offsets count from the note's own first byte, so they stay right wherever the note is embedded.
// The directory starts at 12, after 8 bytes of identifier and this 4-byte offset.
std::vector<uint8_t> makerNote(const ExifInfo& ex) {
    std::vector<uint8_t> mn(kMakerNoteId, kMakerNoteId + 8);
    le32(mn, 12);  // the IFD follows the header
    putIfd(mn, 0, {shortv(kTagFrameKind, ex.frameKind), longv(kTagFrameNumber, ex.frameNumber),
                   ascii(kTagCardPath, ex.cardPath)});
    return mn;
}

}  // namespace

std::vector<uint8_t> makeExifPayload(const ExifInfo& ex) {
    std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
    // TIFF offsets count from the byte-order mark, not from the "Exif" prefix, so the first
    // directory is at 8.
    const size_t origin = out.size();
    out.insert(out.end(), {'I', 'I', 0x2A, 0x00});
    le32(out, 8);
    auto slots0 = putIfd(out, origin, {ascii(0x010F, ex.make), ascii(0x0110, ex.model), longv(0x8769, 0)});
    // The third entry, 0x8769, was written as 0 because the position of the Exif directory was not
    // yet known. It is the current end of out, so this must run before the next putIfd() appends
    // there.
    set32(out, slots0[2], uint32_t(out.size() - origin));
    std::vector<uint8_t> mn = makerNote(ex);
    putIfd(out, origin, {ascii(0x9003, ex.dateTime), {0x927C, 7, uint32_t(mn.size()), mn}});
    return out;
}

std::vector<uint8_t> makeJpeg(uint32_t width, uint32_t height, uint32_t seed, const ExifInfo* exif) {
    const std::vector<uint8_t> app1 = exif ? makeExifPayload(*exif) : std::vector<uint8_t>();
    auto fill = [&](uint32_t y, uint8_t* row) {
        for (uint32_t x = 0; x < width; ++x) {
            // The sum wraps at 256 in the cast. With width 256, x 128 and seed 1 it is 127 + 17 =
            // 144.
            row[3 * x] = uint8_t(x * 255 / width + seed * 17);
            row[3 * x + 1] = uint8_t(y * 255 / height + seed * 5);
            // Squares of 16 pixels; an odd change of seed swaps light and dark.
            row[3 * x + 2] = uint8_t(((x / 16 + y / 16 + seed) % 2) ? 200 : 40);
        }
    };
    return encodeRgbJpeg(width, height, fill, {}, 0, exif ? &app1 : nullptr);
}

std::vector<uint8_t> makeRaw(uint32_t width, uint32_t height, uint32_t seed, const ExifInfo& exif) {
    std::vector<uint8_t> jpeg = makeJpeg(width, height, seed, &exif);
    std::vector<uint8_t> out(kRawHeaderSize, 0);
    // The length is given outright because the mark contains NULs.
    std::memcpy(out.data(), "KVRAW\0\1\0", 8);
    set32(out, 8, width);
    set32(out, 12, height);
    // The preview's offset and length are big-endian, unlike the width and height above.
    auto be32 = [&](size_t at, uint32_t v) {
        out[at] = uint8_t(v >> 24); out[at + 1] = uint8_t(v >> 16); out[at + 2] = uint8_t(v >> 8); out[at + 3] = uint8_t(v);
    };
    be32(kRawJpegOffsetAt, uint32_t(kRawHeaderSize));
    be32(kRawJpegLengthAt, uint32_t(jpeg.size()));
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    // 16-bit sensor samples behind the preview.
    size_t samples = size_t(width) * height;
    out.reserve(out.size() + 2 * samples);
    for (size_t i = 0; i < samples; ++i) {
        // The mask keeps 14 bits, 0 to 16383, in a 16-bit little-endian sample; sample 1 with seed
        // 1 is 7 + 31 = 38.
        uint16_t v = uint16_t((i * 7 + seed * 31) & 0x3FFF);
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

}  // namespace camsim
