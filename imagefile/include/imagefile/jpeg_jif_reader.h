// Baseline JPEG interchange-format reader: the marker layer (the frame header and the tables up
// to the start of scan) and the decoding of the single interleaved scan, whole or in bands of
// MCU rows, into an Image_YCC or through a colour converter into RGB pixels. The decoding core
// of jpeg_decoder.h does the entropy decoding.
#pragma once

#include "imagefile/color_converter.h"
#include "imagefile/image.h"
#include "imagefile/io_stream.h"
#include "imagefile/jpeg_decoder.h"
#include "imagefile/pixmap.h"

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

    // Each output is null on failure; a new image is the caller's.
    i16 readYCC(Image_YCC** image);
    // The next band of whole MCU rows, at most the given number of lines.
    i16 readYCCLines(Image_YCC** image, u32 lines);
    i16 readRGB(Image_RGB** image);
    // A 24-bit DIB: the 40-byte header, then the rows bottom-up.
    i16 readDIB(void* buffer, u32 size);
    i16 readPixMap(PixMap* pixmap);
    void releaseDecompressor();
    // The set-up of a whole-image decode: the decompressor, and 1302 before anything is made
    // when the bytes after SOS cannot hold the frame's blocks.
    i16 startImage();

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
    JPEG_YCCInterleavedDecompressor* decompressor = nullptr;

private:
    i16 startOfFrame();
    i16 defineHuffmanTable();
    i16 defineQuantizTable();
    i16 defineRestartInterval();
    i16 unknownSegment();
    i16 startOfScan();
    i16 initialDecompressor();
    i16 read1Byte(u8& value);
    // Lines of one MCU row, the frame's subsampling in an Image_YCC, and the image's MCU rows.
    u32 mcuLines() const;
    i16 hFactor() const { return frameComponentCount == 1 ? 2 : maxH; }
    i16 vFactor() const { return frameComponentCount == 1 ? 2 : maxV; }
    Image_YCC* newImage(u32 lines, i16& err) const;
    // Converts the image band by band into rgb; deletes the converter and the decompressor.
    i16 convert(Image_RGB& rgb, Image_ColorConverter* converter);
};
