// Baseline JPEG encoder: the bit writer with byte stuffing, one component's encoder (forward
// DCT, quantisation, Huffman coding) and the MCU loop with restart markers. JPEG_JIFWriter
// writes the marker segments around it.
#pragma once

#include "imagefile/image.h"
#include "imagefile/io_stream.h"
#include "imagefile/jpeg_decoder.h"

class JPEG_WriteBitStream {
public:
    explicit JPEG_WriteBitStream(IO_Stream& stream);
    ~JPEG_WriteBitStream();
    JPEG_WriteBitStream(const JPEG_WriteBitStream&) = delete;
    JPEG_WriteBitStream& operator=(const JPEG_WriteBitStream&) = delete;

    // 1002 when the constructor could not allocate its buffer.
    i16 status() const { return byteBuffer ? IF_NoError : IF_NoMemory; }

    // The low n bits of value (n <= 16), most significant first; 0xFF is followed by 0x00.
    i16 writeBits(i32 n, u32 value);
    // Completes the pending bits with 1-bits, then writes the whole buffer to the stream.
    i16 flushBits();
    // Completes the pending bits with 1-bits; nothing when none are pending.
    i16 skipToBoundary();
    // Two bytes as they are, after the pending bits: a marker.
    i16 writeMarker(u8 code);

    IO_Stream& stream;
    u32 bitBuffer = 0;  // pending bits at the top
    i32 bitCount = 0;
    i32 bufferFill = 0;
    i32 bufferCapacity = 16384;
    u8* byteBuffer = nullptr;

private:
    i16 putByte(u8 b);
    i16 drain();
};

class JPEG_Encoder {
public:
    class HuffmanEncodeTable {
    public:
        HuffmanEncodeTable() = default;
        ~HuffmanEncodeTable() { release(); }
        HuffmanEncodeTable(const HuffmanEncodeTable&) = delete;
        HuffmanEncodeTable& operator=(const HuffmanEncodeTable&) = delete;

        // A null table gives 1000; more codes than a length holds 1303 (as the
        // decoder refuses it); no memory 1002.
        i16 initialize(const u8* spec);
        void release();

        struct Code {
            u16 code;
            u16 length;  // 0: the table lacks the symbol
        };
        u32 entryCount = 0;
        Code* codes = nullptr;
    };

    i16 setHuffmanTables(const u8* dcSpec, const u8* acSpec);
    // Borrows 64 quantisation values in zigzag order, each 1 to 255, else 1000.
    i16 setQuantizeTable(const i16* table);

    // 64 samples in, 64 coefficients out, natural order, at the scale of T.81.
    static void JPEGforwardDCT(const u8* samples, i16* coefficients);
    // One block from 64 samples or from 64 coefficients, natural order. The 62 variants, for
    // chroma, code zigzag indices 1 to 61 only and always end with EOB. A value the tables have
    // no code for gives 1303.
    i16 encodeTo(const u8* samples, JPEG_WriteBitStream& bits);
    i16 encode62To(const u8* samples, JPEG_WriteBitStream& bits);
    i16 encodeTo(const i16* coefficients, JPEG_WriteBitStream& bits);
    i16 encode62To(const i16* coefficients, JPEG_WriteBitStream& bits);
    // The unquantised coefficients of every whole MCU, row by row: the luma blocks, then Cb and
    // Cr; a new array of (hs x vs x 64 + 128) values an MCU for the caller, null on failure.
    static i16* forwardDCT(const Image_YCC* image);

    static const u8 bitLength[256];
    static constexpr const u8 (&zigZag)[64] = JPEG_zigZag;

    HuffmanEncodeTable dcTable;
    HuffmanEncodeTable acTable;
    const u8* dcSpec = nullptr;
    const u8* acSpec = nullptr;
    const i16* quantTable = nullptr;
    i16 predictor = 0;
    i32 bitTotal = 0;

private:
    i16 encodeBlock(const i16* coefficients, i32 lastIndex, JPEG_WriteBitStream& bits);
    i16 putCode(const HuffmanEncodeTable& table, u32 symbol, JPEG_WriteBitStream& bits);
    u64 reciprocal[64] = {};  // 2^32 / Q + 1: exact division of every magnitude an i16 holds
};

class JPEG_InterleavedCompressor {
public:
    explicit JPEG_InterleavedCompressor(IO_Stream& stream) : stream(stream) {}
    ~JPEG_InterleavedCompressor() { delete[] encoders; }
    JPEG_InterleavedCompressor(const JPEG_InterleavedCompressor&) = delete;
    JPEG_InterleavedCompressor& operator=(const JPEG_InterleavedCompressor&) = delete;

    i16 initialize(u16 count);
    JPEG_Encoder* encoder(u16 i) { return &encoders[i % encoderCount]; }

    u16 encoderCount = 0;
    JPEG_Encoder* encoders = nullptr;
    IO_Stream& stream;
};

class JPEG_YCCInterleavedCompressor : public JPEG_InterleavedCompressor {
public:
    explicit JPEG_YCCInterleavedCompressor(IO_Stream& stream)
        : JPEG_InterleavedCompressor(stream), bitStream(stream) {}

    // Whole MCUs only: the compressor codes nothing else, and a picture cut short would leave
    // a file no decoder reads.
    static bool wholeMCUs(const Image_YCC* image);
    void setTotal(u32 lines) { totalLines = lines; }
    void setRestartInterval(u16 n) { restartInterval = n; }
    // Codes the image as the next MCU rows: it must be whole MCUs (8 hs wide, 8 vs high),
    // else 1000. MCUs are counted across calls, so restart markers fall every restartInterval
    // MCUs of the picture.
    i16 compress(const Image_YCC* image);
    // Codes coefficients from JPEG_Encoder::forwardDCT of the image; no restart markers.
    i16 compress(const Image_YCC* image, const i16* coefficients);
    i16 flush() { return bitStream.flushBits(); }

    JPEG_WriteBitStream bitStream;
    u32 totalLines = 0;
    u16 restartInterval = 0;
    u16 nextRestart = 0;
    u32 mcusCoded = 0;
};
