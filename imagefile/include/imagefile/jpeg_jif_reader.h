// Marker layer of the baseline JPEG interchange-format reader: the frame header and the tables
// up to the start of scan. Entropy decoding lives below it.
#pragma once

#include "imagefile/io_stream.h"

class JPEG_JIFReader {
public:
    explicit JPEG_JIFReader(IO_Stream& stream);
    ~JPEG_JIFReader();
    JPEG_JIFReader(const JPEG_JIFReader&) = delete;
    JPEG_JIFReader& operator=(const JPEG_JIFReader&) = delete;

    i16 initialize();
    i16 checkFormat();
    i16 read2Bytes(u16& value);
    i16 readSegment(u16 marker);
    i16 checkComplete() const;
    i16 analyze();
    void setComponentAssign(const u8* planes);
    const u8* huffmanTable(u16 selector) const;
    const i16* quantizeTable(u16 id) const { return quantTables[id & 3]; }
    void release();

    IO_Stream& stream;
    u8 frameComponents[3][4] = {};  // C, H, V, Tq
    u8 scanComponents[3][4] = {};   // frameIndex, Ta, Td, plane
    u16 frameComponentCount = 0;
    u16 scanComponentCount = 0;
    i16* quantTables[4] = {};
    u8* huffmanTables[4] = {};
    u16 height = 0;
    u16 width = 0;
    i16 maxH = 0;
    i16 maxV = 0;
    u32 scanOffset = 0;
    u16 restartInterval = 0;

private:
    i16 startOfFrame();
    i16 defineHuffmanTable();
    i16 defineQuantizTable();
    i16 defineRestartInterval();
    i16 unknownSegment();
    i16 read1Byte(u8& value);
};
