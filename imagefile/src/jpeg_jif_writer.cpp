/*
 * Writes a three-component baseline JPEG to a stream, one segment per call. The caller sets table
 * pointers and selectors, then calls open, the table, frame, interval and scan writers, one of the
 * image writers, and close. The components array ties these together: each entry holds the
 * sampling byte, the quantization table id and the Huffman selectors, which the headers record and
 * initializeCompressor uses to pick the same tables. Tables are borrowed, so they must outlive the
 * image call.
 */
#include "imagefile/jpeg_jif_writer.h"

#include <cstring>

#include "jpeg_huffman.h"

// Entries are in zigzag order, the order of the file, because writeQuantizeTable copies them out
// unchanged.
const i16 JPEG_JIFWriter::defaultQuantizeTableForLuma[64] = {
    16, 11,  12, 14, 12, 10, 16,  14,  13,  14, 18, 17,  16,  19,  24,  40,  26, 24,  22,  22, 24, 49,
    35, 37,  29, 40, 58, 51, 61,  60,  57,  51, 56, 55,  64,  72,  92,  78,  64, 68,  87,  69, 55, 56,
    80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
const i16 JPEG_JIFWriter::defaultQuantizeTableForChroma[64] = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
const u8 JPEG_JIFWriter::defaultHuffmanTableForLumaDC[16 + 12] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0,  0,
                                                                  0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const u8 JPEG_JIFWriter::defaultHuffmanTableForChromaDC[16 + 12] = {
    0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The 16 counts must add up to the number of symbols, here 162: symbolCount relies on them to find
// where the table ends.
const u8 JPEG_JIFWriter::defaultHuffmanTableForLumaAC[16 + 162] = {
    0,    2,    1,    3,    3,    2,    4,    3,    5,    5,    4,    4,    0,    0,    1,    0x7d, 0x01,
    0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62,
    0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35,
    0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56,
    0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77,
    0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5,
    0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2,
    0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const u8 JPEG_JIFWriter::defaultHuffmanTableForChromaAC[16 + 162] = {
    0,    2,    1,    2,    4,    4,    3,    4,    7,    5,    4,    4,    0,    1,    2,    0x77, 0x00,
    0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72,
    0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a,
    0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
    0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95,
    0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2,
    0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

namespace {
u32 symbolCount(const u8* spec) {
    u32 n = 0;
    for (int i = 0; i < 16; ++i) n += spec[i];
    return n;
}
}  // namespace

JPEG_JIFWriter::JPEG_JIFWriter(IO_Stream& s) : stream(s) {
    cleanup();
}

// Returns the components to 1x1 sampling and table 0. The pointers are dropped without delete
// because the caller owns the tables, and they must be set again for another image.
void JPEG_JIFWriter::cleanup() {
    for (auto& c : components) c[0] = 0x11, c[1] = 0, c[2] = 0x00;
    for (auto& q : quantTables) q = nullptr;
    for (auto& h : huffmanTables) h = nullptr;
    restartInterval_ = 0;
}

i16 JPEG_JIFWriter::open() {
    return writeMarker(0xD8);
}

i16 JPEG_JIFWriter::writeMarker(u8 code) {
    const u8 b[2] = {0xFF, code};
    return writeBytes(b, 2);
}

// length includes its own two bytes but not the marker: one quantization table gives 2 + 65 = 67,
// written as 0x00 0x43.
i16 JPEG_JIFWriter::writeMarker(u8 code, u16 length) {
    const u8 b[4] = {0xFF, code, u8(length >> 8), u8(length)};
    return writeBytes(b, 4);
}

i16 JPEG_JIFWriter::write1Byte(u8 value) {
    return writeBytes(&value, 1);
}

i16 JPEG_JIFWriter::write2Bytes(u16 value) {
    const u8 b[2] = {u8(value >> 8), u8(value)};
    return writeBytes(b, 2);
}

void JPEG_JIFWriter::selectQuantizeTable(u8 y, u8 cb, u8 cr) {
    components[0][1] = y & 3;
    components[1][1] = cb & 3;
    components[2][1] = cr & 3;
}

// Bit 4 selects the DC table and bit 0 the AC table, as in the scan header; the mask limits both
// ids to 0 or 1.
void JPEG_JIFWriter::selectHuffmanTable(u8 y, u8 cb, u8 cr) {
    components[0][2] = y & 0x11;
    components[1][2] = cb & 0x11;
    components[2][2] = cr & 0x11;
}

// Checks the tables that are set before writing, so a bad entry leaves no half-written segment.
// Entries are stored in one byte each, hence the limit of 255, and a divisor of 0 is refused.
i16 JPEG_JIFWriter::writeQuantizeTable() {
    u16 count = 0;
    for (const i16* q : quantTables) {
        if (!q) continue;
        ++count;
        for (int k = 0; k < 64; ++k)
            if (q[k] < 1 || q[k] > 255) return IF_OutOfRange;
    }
    if (count == 0) return IF_WrongState;
    if (i16 err = writeMarker(0xDB, u16(2 + 65 * count))) return err;
    for (u8 id = 0; id < 4; ++id) {
        if (!quantTables[id]) continue;
        u8 b[65];
        b[0] = id;
        for (int k = 0; k < 64; ++k) b[1 + k] = u8(quantTables[id][k]);
        if (i16 err = writeBytes(b, 65)) return err;
    }
    return IF_NoError;
}

i16 JPEG_JIFWriter::writeHuffmanTable() {
    u32 length = 2;
    for (const u8* h : huffmanTables) {
        if (!h) continue;
        // The empty callback is there only for the check: a table with too many codes of some
        // length is refused before a byte is written.
        if (i16 err = JPEG_forEachCode(h, [](u32, u32, u32) -> i16 { return IF_NoError; })) return err;
        // 17 is the class and id byte plus 16 counts. The four default tables give 2 + 2 * (17 +
        // 12) + 2 * (17 + 162) = 418.
        length += 17 + symbolCount(h);
    }
    if (length == 2) return IF_WrongState;
    // Four tables of 255 symbols at most each fit the 16-bit length.
    if (i16 err = writeMarker(0xC4, u16(length))) return err;
    for (u8 i = 0; i < 4; ++i) {
        const u8* h = huffmanTables[i];
        if (!h) continue;
        // Slot 2 x id + class: the Tc/Th byte is class << 4 | id.
        if (i16 err = write1Byte(u8((i & 1) << 4 | i >> 1))) return err;
        if (i16 err = writeBytes(h, 16 + symbolCount(h))) return err;
    }
    return IF_NoError;
}

i16 JPEG_JIFWriter::writeFrame(u32 width, u32 height, u8 h, u8 v) {
    // The frame header holds 16-bit sizes.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || h < 1 || h > 2 || v < 1 || v > 2)
        return IF_OutOfRange;
    // h = 2 and v = 1 give 0x21. Only the first component changes; the other two keep the 0x11 set
    // by cleanup.
    components[0][0] = u8(h << 4 | v);
    // The length 17 is 8 fixed bytes plus 3 for each component, without the marker. Height comes
    // before width.
    u8 b[19] = {0xFF, 0xC0, 0, 17, 8, u8(height >> 8), u8(height), u8(width >> 8), u8(width), 3};
    for (int i = 0; i < 3; ++i) {
        b[10 + 3 * i] = u8(i + 1);
        b[11 + 3 * i] = components[i][0];
        b[12 + 3 * i] = components[i][1];
    }
    return writeBytes(b, sizeof b);
}

i16 JPEG_JIFWriter::writeFrame(const Image_YCC* image) {
    if (!image) return IF_OutOfRange;
    return writeFrame(u32(image->width), u32(image->height), u8(image->hSubsampling),
                      u8(image->vSubsampling));
}

i16 JPEG_JIFWriter::writeInterval() {
    if (restartInterval_ == 0) return IF_NoError;
    if (i16 err = writeMarker(0xDD, 4)) return err;
    return write2Bytes(restartInterval_);
}

i16 JPEG_JIFWriter::writeScan() {
    u8 b[14] = {0xFF, 0xDA, 0, 12, 3};
    for (int i = 0; i < 3; ++i) {
        b[5 + 2 * i] = u8(i + 1);
        b[6 + 2 * i] = components[i][2];
    }
    // Coefficients 0 to 63 in one pass, as a baseline scan requires.
    b[11] = 0;
    b[12] = 63;
    b[13] = 0;
    return writeBytes(b, sizeof b);
}

// Gives each encoder the tables its component selects. A selector of 0x10 takes DC slot 2 and AC
// slot 1. A table that is not set gives IF_WrongState before any image data is compressed.
i16 JPEG_JIFWriter::initializeCompressor(JPEG_YCCInterleavedCompressor& compressor) {
    if (i16 err = compressor.initialize(3)) return err;
    for (u16 i = 0; i < 3; ++i) {
        const i16* q = quantTables[components[i][1] & 3];
        const u8* dc = huffmanTables[2 * (components[i][2] >> 4 & 1)];
        const u8* ac = huffmanTables[2 * (components[i][2] & 1) + 1];
        if (!q || !dc || !ac) return IF_WrongState;
        JPEG_Encoder& e = *compressor.encoder(i);
        if (i16 err = e.setQuantizeTable(q)) return err;
        if (i16 err = e.setHuffmanTables(dc, ac)) return err;
        // DC values are coded as differences, and a scan starts from a prediction of 0.
        e.predictor = 0;
    }
    return IF_NoError;
}

// The headers must already be in the stream, as only entropy-coded data is written here. The image
// has to consist of whole MCUs; flush comes last to write out the bits still held.
i16 JPEG_JIFWriter::writeYCCImage(const Image_YCC* image) {
    if (!JPEG_YCCInterleavedCompressor::wholeMCUs(image)) return IF_OutOfRange;
    JPEG_YCCInterleavedCompressor compressor(stream);
    if (i16 err = compressor.bitStream.status()) return err;
    compressor.setRestartInterval(restartInterval_);
    compressor.setTotal(u32(image->height));
    if (i16 err = initializeCompressor(compressor)) return err;
    if (i16 err = compressor.compress(image)) return err;
    return compressor.flush();
}

i16 JPEG_JIFWriter::writeYCCImageWithDCT(const Image_YCC* image, const i16* coefficients) {
    if (!coefficients || !JPEG_YCCInterleavedCompressor::wholeMCUs(image)) return IF_OutOfRange;
    JPEG_YCCInterleavedCompressor compressor(stream);
    if (i16 err = compressor.bitStream.status()) return err;
    compressor.setTotal(u32(image->height));
    if (i16 err = initializeCompressor(compressor)) return err;
    if (i16 err = compressor.compress(image, coefficients)) return err;
    if (i16 err = compressor.flush()) return err;
    // Bits rounded up to whole bytes: 17 bits count as 3.
    for (u16 i = 0; i < 3; ++i) encodedSizes[i] = (u32(compressor.encoder(i)->bitTotal) + 7) / 8;
    return IF_NoError;
}

// Resets the settings even if a later step fails, so the next image starts from the defaults.
i16 JPEG_JIFWriter::close() {
    cleanup();
    // A restart marker after the last MCU ends nothing: EOI takes its place.
    const u32 pos = stream.position();
    u8 last[2];
    if (pos >= 2 && stream.movePosition(pos - 2) == IF_NoError) {
        // Inside entropy-coded data an 0xFF byte is followed by 0x00, so any other second byte
        // means a marker. Data ending in 0xFF 0xD3 is stepped back over and overwritten by the end
        // marker; 0xFF 0x00 is kept.
        const bool marker = stream.readByte(2, last) == IF_NoError && last[0] == 0xFF && last[1] != 0x00;
        if (i16 err = stream.movePosition(marker ? pos - 2 : pos)) return err;
    }
    return writeMarker(0xD9);
}
