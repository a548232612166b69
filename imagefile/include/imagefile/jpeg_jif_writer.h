// Baseline JPEG interchange-format writer: the marker segments one call at a time (SOI, DQT,
// DHT, SOF0, DRI, SOS, EOI) and the entropy-coded image of an Image_YCC, from its samples or
// from DCT coefficients computed beforehand. Tables are borrowed and must outlive the image.
//
// Order: open; the caller's segments; writeQuantizeTable; writeHuffmanTable; writeFrame;
// writeInterval; writeScan; writeYCCImage or writeYCCImageWithDCT; close.
#pragma once

#include "imagefile/image.h"
#include "imagefile/io_stream.h"
#include "imagefile/jpeg_encoder.h"

class JPEG_JIFWriter {
public:
    explicit JPEG_JIFWriter(IO_Stream& stream);
    JPEG_JIFWriter(const JPEG_JIFWriter&) = delete;
    JPEG_JIFWriter& operator=(const JPEG_JIFWriter&) = delete;

    void cleanup();
    i16 open();
    i16 writeMarker(u8 code);
    i16 writeMarker(u8 code, u16 length);
    i16 write1Byte(u8 value);
    i16 write2Bytes(u16 value);

    void addQuantizeTable(u16 id, const i16* table) { quantTables[id & 3] = table; }
    const i16* quantizeTable(u16 id) const { return quantTables[id & 3]; }
    void selectQuantizeTable(u8 y, u8 cb, u8 cr);
    // selector: class << 4 | id, as the Tc/Th byte of a DHT.
    void addHuffmanTable(u16 selector, const u8* spec) { huffmanTables[slot(selector)] = spec; }
    const u8* huffmanTable(u16 selector) const { return huffmanTables[slot(selector)]; }
    // Each Td << 4 | Ta.
    void selectHuffmanTable(u8 y, u8 cb, u8 cr);
    void setRestartInterval(u16 n) { restartInterval_ = n; }
    u16 restartInterval() const { return restartInterval_; }

    // Entries must be 1 to 255 (1000); no table gives 1001.
    i16 writeQuantizeTable();
    // An over-full table gives 1303; no table 1001.
    i16 writeHuffmanTable();
    i16 writeFrame(u32 width, u32 height, u8 h, u8 v);
    i16 writeFrame(const Image_YCC* image);
    i16 writeInterval();
    i16 writeScan();
    i16 writeYCCImage(const Image_YCC* image);
    i16 writeYCCImageWithDCT(const Image_YCC* image, const i16* coefficients);
    i16 close();

    // The tables of T.81 Annex K: quantisation in zigzag order, Huffman as in a DHT segment.
    static const i16 defaultQuantizeTableForLuma[64];
    static const i16 defaultQuantizeTableForChroma[64];
    static const u8 defaultHuffmanTableForLumaDC[16 + 12];
    static const u8 defaultHuffmanTableForChromaDC[16 + 12];
    static const u8 defaultHuffmanTableForLumaAC[16 + 162];
    static const u8 defaultHuffmanTableForChromaAC[16 + 162];

    IO_Stream& stream;
    u8 components[3][3];  // H << 4 | V, Tq, Td << 4 | Ta of Y, Cb, Cr
    const i16* quantTables[4];
    const u8* huffmanTables[4];  // DC 0, AC 0, DC 1, AC 1
    u16 restartInterval_ = 0;
    u32 encodedSizes[3] = {};

    // The compressor's three encoders on the selected tables, for a caller that codes bands.
    i16 initializeCompressor(JPEG_YCCInterleavedCompressor& compressor);

private:
    static u16 slot(u16 selector) { return u16(2 * (selector & 1) + ((selector >> 4) & 1)); }
    i16 writeBytes(const u8* bytes, u32 count) { return stream.writeByte(count, bytes); }
};
