// Decoding core of baseline JPEG: the bit reader that removes stuffed bytes, Huffman decode
// tables, one component's block decoder (dequantisation, integer inverse DCT, sample output) and
// the MCU loop with restart intervals. JPEG_JIFReader parses the segments and drives it.
#pragma once

#include "imagefile/image.h"
#include "imagefile/io_stream.h"

// Natural index (8 x row + column) of each zigzag index, shared by the decoder and the encoder.
extern const u8 JPEG_zigZag[64];

// In place on 64 dequantised coefficients in natural order: the samples, level shift added,
// not clamped.
void JPEGinverseDCT(i16* block);

class JPEG_ReadBitStream {
public:
    explicit JPEG_ReadBitStream(IO_Stream& stream);
    ~JPEG_ReadBitStream();
    JPEG_ReadBitStream(const JPEG_ReadBitStream&) = delete;
    JPEG_ReadBitStream& operator=(const JPEG_ReadBitStream&) = delete;

    // 1002 when the constructor could not allocate its buffer.
    i16 status() const { return byteBuffer ? IF_NoError : IF_NoMemory; }

    // n <= 16, most significant bit first.
    i16 readBits(u16 n, u16& value);
    i16 peekBits(u16 n, u16& value);
    // Appends the next data byte below the pending bits; a 0x00 after 0xFF is dropped.
    i16 appendByte();
    i16 fillByteBuffer();

    // At least n pending bits (n <= 57), appending as many bytes as fit; the error of the first
    // append that failed when fewer remain. Errors come out exactly where a reader appending one
    // byte at a time would meet them.
    i16 ensure(i32 n) { return bitCount >= n ? IF_NoError : refill(n); }
    u32 peek(i32 n) const { return u32(bitBuffer >> (bitCount - n)) & ((1u << n) - 1); }
    void consume(i32 n) { bitCount -= n; }

    IO_Stream& stream;
    u64 bitBuffer = 0;  // the newest byte in the low 8 bits
    i32 bitCount = 0;   // low bits of bitBuffer not yet consumed
    i32 bufferIndex = 0;
    u32 bufferCapacity = 16384;
    i32 bufferFill = 0;
    u8* byteBuffer = nullptr;

private:
    i16 refill(i32 n);
    i16 appendSlow();
    u8 lastByte = 0;  // the byte appended last: a 0x00 after 0xFF is a stuffed byte
};

class JPEG_Decoder {
public:
    // Codes up to kFastBits long are found with one lookup; longer ones by their canonical ranges.
    static constexpr i32 kFastBits = 10;

    class HuffmanDecodeTable {
    public:
        // A null table gives 1000; no code, or more codes than a length holds, 1303; so
        // does a symbol above largestSymbol.
        i16 initialize(const u8* spec, u32 largestSymbol = 255);
        // The next symbol: 1302 for a bit pattern that begins no code; the reader's error when
        // fewer than codeLength bits remain.
        i16 decode(JPEG_ReadBitStream& bits, u32& symbol) const;

        u16 codeLength = 0;             // the longest code length in use
        u16 fast[1 << kFastBits] = {};  // symbol | length << 8; length 0: longer code or none
        // AC symbol and magnitude bits together, when both fit kFastBits: value << 16 |
        // end of block << 9 | run << 5 | bits used; 0 when they do not.
        i32 fastAC[1 << kFastBits] = {};
        i32 firstCode[17] = {};
        i32 codeCount[17] = {};
        i32 firstSymbol[17] = {};
        const u8* symbols = nullptr;
    };

    i16 setHuffmanTable(const u8* dcSpec, const u8* acSpec);
    // The 64 dequantised coefficients of the next block, natural order; last receives the
    // highest zigzag index stored. 1302 for bad data or the end of the stream.
    i16 dehuffman(JPEG_ReadBitStream& bits, i16* block, i32& last);
    i16 dehuffman(JPEG_ReadBitStream& bits, i16* block) {
        i32 last;
        return dehuffman(bits, block, last);
    }
    // Decodes a block and stores columns x rows of its samples (each at most 8) at dest.
    i16 decodeFrom(u8* dest, i32 stride, JPEG_ReadBitStream& bits, i32 columns, i32 rows);
    i16 decodeUnitsFrom(u8* dest, i32 stride, i32 horizontalBlocks, i32 verticalBlocks,
                        JPEG_ReadBitStream& bits, i32 columns, i32 rows);

    HuffmanDecodeTable dcTable;
    HuffmanDecodeTable acTable;
    const u8* dcSpec = nullptr;
    const u8* acSpec = nullptr;
    const i16* quantTable = nullptr;
    i16 predictor = 0;
};

class JPEG_InterleavedDecompressor {
public:
    JPEG_InterleavedDecompressor(IO_Stream& stream, u16 restartInterval);
    ~JPEG_InterleavedDecompressor();
    JPEG_InterleavedDecompressor(const JPEG_InterleavedDecompressor&) = delete;
    JPEG_InterleavedDecompressor& operator=(const JPEG_InterleavedDecompressor&) = delete;

    i16 initialize(u16 count);
    JPEG_Decoder* decoder(u16 i) { return &decoders[i % decoderCount]; }
    void resetRestart(u16 n);
    // Before every MCU: at the end of an interval, expects RST n and clears the predictors.
    i16 checkInterval(JPEG_ReadBitStream& bits);

    u16 decoderCount = 0;
    JPEG_Decoder* decoders = nullptr;
    IO_Stream& stream;
    u16 restartInterval;
    u16 restartCounter = 0;
    u16 nextRestart = 0;
    u16 componentCount = 0;
};

class JPEG_YCCInterleavedDecompressor : public JPEG_InterleavedDecompressor {
public:
    JPEG_YCCInterleavedDecompressor(IO_Stream& stream, u16 restartInterval);

    // planes[i] is the plane scan position i fills; a list that is no permutation of
    // 0 .. count - 1 leaves the order as it was.
    void setAssign(const u8* planes);
    void setTotal(u32 rows) {
        rowsTotal = rows;
        rowsDone = 0;
    }
    // Decodes as many MCU rows as the image holds.
    i16 decompress(Image_YCC* image, const u8* planes);

    JPEG_ReadBitStream bitStream;
    u8 planeOrder[3] = {0, 1, 2};  // the scan position that fills Y, Cb, Cr
    u32 rowsDone = 0;
    u32 rowsTotal = 0;
};
