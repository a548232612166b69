/*
 * Encodes the planes of an Image_YCC as interleaved, Huffman-coded JPEG scan data.
 * JPEG_YCCInterleavedCompressor cuts each MCU into 8 x 8 blocks, luma first and then one block for
 * each chroma plane. A JPEG_Encoder transforms and quantises a block and writes its codes to the
 * shared JPEG_WriteBitStream. Each encoder carries its DC predictor from block to block, so the
 * order of blocks matters, and a restart marker sets the predictors back to 0. The tables must be
 * set before encoding, and flushBits has to follow the last block.
 */
#include "imagefile/jpeg_encoder.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "jpeg_huffman.h"

namespace {
// The number of bits needed for a, up to 65535: 300 has 1 in its high byte, so 1 + 8 = 9.
u32 magnitudeBits(u32 a) {
    return a < 256 ? JPEG_Encoder::bitLength[a] : JPEG_Encoder::bitLength[(a >> 8) & 0xFF] + 8u;
}

// One pass of the forward transform over s0..s7 (wrapping 32-bit arithmetic). even0 and even4
// are the unscaled sums, the others carry the 13-bit constants.
struct ForwardPass {
    i32 out[8];
};
ForwardPass forwardPass(const i32* s, i32 step) {
    auto in = [&](int i) { return u32(s[i * step]); };
    const u32 t0 = in(0) + in(7), t7 = in(0) - in(7), t1 = in(1) + in(6), t6 = in(1) - in(6);
    const u32 t2 = in(2) + in(5), t5 = in(2) - in(5), t3 = in(3) + in(4), t4 = in(3) - in(4);
    const u32 t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    ForwardPass p;
    p.out[0] = i32(t10 + t11);
    p.out[4] = i32(t10 - t11);
    u32 z1 = (t12 + t13) * 4433u;
    p.out[2] = i32(z1 + t13 * 6270u);
    p.out[6] = i32(z1 - t12 * 15137u);
    z1 = t4 + t7;
    u32 z2 = t5 + t6, z3 = t4 + t6, z4 = t5 + t7;
    const u32 z5 = (z3 + z4) * 9633u;
    z1 *= u32(-7373);
    z2 *= u32(-20995);
    z3 = z3 * u32(-16069) + z5;
    z4 = z4 * u32(-3196) + z5;
    p.out[7] = i32(t4 * 2446u + z1 + z3);
    p.out[5] = i32(t5 * 16819u + z2 + z4);
    p.out[3] = i32(t6 * 25172u + z2 + z3);
    p.out[1] = i32(t7 * 12299u + z1 + z4);
    return p;
}

// The block at (x, y) of a plane.
void copyBlock(const u8* plane, i32 stride, i32 x, i32 y, u8* samples) {
    // Reads a full 8 x 8 square, so the block must lie wholly inside the plane.
    for (i32 r = 0; r < 8; ++r) std::memcpy(samples + 8 * r, plane + std::ptrdiff_t(y + r) * stride + x, 8);
}
}  // namespace

const u8 JPEG_Encoder::bitLength[256] = {
    0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

// ---- JPEG_WriteBitStream

JPEG_WriteBitStream::JPEG_WriteBitStream(IO_Stream& s)
    : stream(s), byteBuffer(new (std::nothrow) u8[16384]) {}

JPEG_WriteBitStream::~JPEG_WriteBitStream() {
    delete[] byteBuffer;
}

i16 JPEG_WriteBitStream::drain() {
    if (bufferFill == 0) return IF_NoError;
    const i32 n = bufferFill;
    // Cleared before the write, so bytes of a failed write are dropped and not sent twice.
    bufferFill = 0;
    return stream.writeByte(u32(n), byteBuffer);
}

i16 JPEG_WriteBitStream::putByte(u8 b) {
    if (bufferFill == bufferCapacity)
        if (i16 err = drain()) return err;
    byteBuffer[bufferFill++] = b;
    return IF_NoError;
}

// Pending bits sit at the top of bitBuffer, at most 7 between successful calls, so n may be up to
// 25. With 3 pending and n = 7 the value is shifted by 22, one byte goes out and 2 bits stay. The
// mask cuts off the sign bits of negative values.
i16 JPEG_WriteBitStream::writeBits(i32 n, u32 value) {
    if (n <= 0) return IF_NoError;
    bitBuffer |= (value & ((1u << n) - 1)) << (32 - bitCount - n);
    bitCount += n;
    while (bitCount >= 8) {
        const u8 b = u8(bitBuffer >> 24);
        bitBuffer <<= 8;
        bitCount -= 8;
        if (i16 err = putByte(b)) return err;
        // In scan data a 0xFF must be followed by 0x00, or a reader would take it for the start of
        // a marker.
        if (b == 0xFF)
            if (i16 err = putByte(0x00)) return err;
    }
    return IF_NoError;
}

// Pads with 1-bits: 3 pending bits get five more, while at a byte boundary nothing is written.
i16 JPEG_WriteBitStream::skipToBoundary() {
    // A whole byte of 1-bits here would stand between the data and a marker as 0xFF 0x00.
    return writeBits((8 - bitCount) & 7, 0xFF);
}

i16 JPEG_WriteBitStream::flushBits() {
    if (i16 err = skipToBoundary()) return err;
    return drain();
}

i16 JPEG_WriteBitStream::writeMarker(u8 code) {
    if (i16 err = skipToBoundary()) return err;
    // Marker bytes go through putByte, since writeBits would stuff a 0x00 after the 0xFF.
    if (i16 err = putByte(0xFF)) return err;
    return putByte(code);
}

// ---- JPEG_Encoder

i16 JPEG_Encoder::HuffmanEncodeTable::initialize(const u8* spec) {
    release();
    if (!spec) return IF_OutOfRange;
    u32 total = 0, largest = 0;
    for (int i = 0; i < 16; ++i) total += spec[i];
    for (u32 i = 0; i < total; ++i)
        if (spec[16 + i] > largest) largest = spec[16 + i];
    // The table is indexed by symbol and so reaches to the largest one. Entries start zeroed, and
    // a length of 0 marks a symbol without a code.
    const u32 count = total ? largest + 1 : 1;
    codes = new (std::nothrow) Code[count]();
    if (!codes) return IF_NoMemory;
    entryCount = count;
    const i16 err = JPEG_forEachCode(spec, [&](u32 symbol, u32 code, u32 length) -> i16 {
        codes[symbol] = {u16(code), u16(length)};
        return IF_NoError;
    });
    if (err) release();
    return err;
}

void JPEG_Encoder::HuffmanEncodeTable::release() {
    delete[] codes;
    codes = nullptr;
    entryCount = 0;
}

i16 JPEG_Encoder::setHuffmanTables(const u8* dc, const u8* ac) {
    if (i16 err = dcTable.initialize(dc)) return err;
    if (i16 err = acTable.initialize(ac)) {
        // Both tables load or neither stays: encodeBlock refuses to run while one of them has no
        // codes.
        dcTable.release();
        return err;
    }
    dcSpec = dc;
    acSpec = ac;
    return IF_NoError;
}

i16 JPEG_Encoder::setQuantizeTable(const i16* table) {
    if (!table) return IF_OutOfRange;
    // 0 would divide by zero; above 255 does not fit an 8-bit DQT entry.
    for (int k = 0; k < 64; ++k)
        if (table[k] < 1 || table[k] > 255) return IF_OutOfRange;
    // Replaces division by multiplication. Adding 1 makes up for the truncated quotient, and the
    // result is exact while dividend times divisor stays below 2^32; here it is at most about
    // 32895 x 255.
    for (int k = 0; k < 64; ++k) reciprocal[k] = (u64(1) << 32) / u64(table[k]) + 1;
    // Keeps only the pointer, so the table must outlive its use here. Its entries are in zigzag
    // order, as encodeBlock indexes it by k.
    quantTable = table;
    return IF_NoError;
}

// The output has the scale that the decoder's inverse expects. A block of samples 138 becomes 10
// throughout, 320 after the row pass, then (2560 + 16) >> 5 = 80 as DC.
void JPEG_Encoder::JPEGforwardDCT(const u8* samples, i16* coefficients) {
    i32 ws[64];
    for (int r = 0; r < 8; ++r) {
        i32 s[8];
        for (int c = 0; c < 8; ++c) s[c] = i32(samples[8 * r + c]) - 128;
        const ForwardPass p = forwardPass(s, 1);
        // Outputs 0 and 4 lack the 13 constant bits, so they shift up by 2 where the others shift
        // down by 11. Both then carry 2 fraction bits.
        for (int c = 0; c < 8; ++c)
            ws[8 * r + c] = (c == 0 || c == 4) ? i32(u32(p.out[c]) << 2) : i32(u32(p.out[c]) + 1024u) >> 11;
    }
    for (int c = 0; c < 8; ++c) {
        const ForwardPass p = forwardPass(ws + c, 8);
        // The shifts remove the 2 extra bits and 3 bits of transform scale, 5 in all, and for the
        // other rows the 13 constant bits too, 18.
        for (int r = 0; r < 8; ++r)
            coefficients[8 * r + c] =
                i16((r == 0 || r == 4) ? i32(u32(p.out[r]) + 16u) >> 5 : i32(u32(p.out[r]) + 131072u) >> 18);
    }
}

i16 JPEG_Encoder::putCode(const HuffmanEncodeTable& table, u32 symbol, JPEG_WriteBitStream& bits) {
    // A symbol that the table has no code for fails here, before any bits are written for it.
    if (symbol >= table.entryCount || table.codes[symbol].length == 0) return IF_BadHuffman;
    const HuffmanEncodeTable::Code code = table.codes[symbol];
    bitTotal += code.length;
    return bits.writeBits(code.length, code.code);
}

i16 JPEG_Encoder::encodeBlock(const i16* coefficients, i32 lastIndex, JPEG_WriteBitStream& bits) {
    if (!quantTable || !dcTable.codes || !acTable.codes) return IF_WrongState;
    auto quantise = [&](i32 v, int k) -> i32 {
        // Adding half the divisor rounds to nearest, on the magnitude so that both signs behave
        // alike: -40 with a divisor of 16 gives (40 + 8) / 16 = 3, then -3.
        const u64 a = u64(v < 0 ? -v : v) + u64(quantTable[k] >> 1);
        const i32 q = i32((a * reciprocal[k]) >> 32);
        return v < 0 ? -q : q;
    };
    const i16 value = i16(quantise(coefficients[0], 0));
    const i16 diff = i16(value - predictor);
    // Predicts from the quantised value, the one a decoder will have, so rounding errors do not
    // add up across blocks.
    predictor = value;
    u32 s = magnitudeBits(u32(diff < 0 ? -i32(diff) : diff));
    if (i16 err = putCode(dcTable, s, bits)) return err;
    if (s) {
        bitTotal += i32(s);
        // A negative value is sent as the low s bits of value - 1: -5 becomes -6, whose low three
        // bits are 010. The decoder's extend turns 2 back into -5.
        if (i16 err = bits.writeBits(i32(s), u32(diff < 0 ? diff - 1 : diff))) return err;
    }
    i32 run = 0;
    for (i32 k = 1; k <= lastIndex; ++k) {
        const i32 v = quantise(coefficients[zigZag[k]], k);
        if (v == 0) {
            ++run;
            continue;
        }
        // A symbol holds runs up to 15, so 0xF0 stands for 16 zeros: a run of 20 becomes one 0xF0
        // and a run of 4. Zeros at the end of the block do not get here.
        for (; run >= 16; run -= 16)
            if (i16 err = putCode(acTable, 0xF0, bits)) return err;
        s = magnitudeBits(u32(v < 0 ? -v : v));
        // An AC symbol holds sizes up to 15.
        if (s > 15) return IF_BadHuffman;
        if (i16 err = putCode(acTable, u32(run) * 16 + s, bits)) return err;
        bitTotal += i32(s);
        if (i16 err = bits.writeBits(i32(s), u32(v < 0 ? v - 1 : v))) return err;
        run = 0;
    }
    // The end-of-block code is left out only when coefficient 63 itself was coded, because the
    // decoder stops there by itself.
    if (run > 0 || lastIndex < 63) return putCode(acTable, 0x00, bits);
    return IF_NoError;
}

i16 JPEG_Encoder::encodeTo(const i16* coefficients, JPEG_WriteBitStream& bits) {
    return encodeBlock(coefficients, 63, bits);
}

// Codes scan positions 0 to 61 and drops the last two, so the block always ends with the
// end-of-block code.
i16 JPEG_Encoder::encode62To(const i16* coefficients, JPEG_WriteBitStream& bits) {
    return encodeBlock(coefficients, 61, bits);
}

i16 JPEG_Encoder::encodeTo(const u8* samples, JPEG_WriteBitStream& bits) {
    i16 coefficients[64];
    JPEGforwardDCT(samples, coefficients);
    return encodeBlock(coefficients, 63, bits);
}

i16 JPEG_Encoder::encode62To(const u8* samples, JPEG_WriteBitStream& bits) {
    i16 coefficients[64];
    JPEGforwardDCT(samples, coefficients);
    return encodeBlock(coefficients, 61, bits);
}

// Returns a new[] array that the caller must free with delete[], or null for an empty image or a
// failed allocation. Blocks lie in the order that compress reads them: the luma blocks of an MCU,
// then Cb, then Cr. Partial MCUs at the right and bottom are left out.
i16* JPEG_Encoder::forwardDCT(const Image_YCC* image) {
    if (!image || !image->yPlane) return nullptr;
    const i32 hs = image->hSubsampling, vs = image->vSubsampling;
    const u64 mcusPerRow = u64(image->width / (8 * hs)), mcuRows = u64(image->height / (8 * vs));
    // 64 values for each luma block and 128 for the two chroma blocks: 2 x 2 subsampling gives 4 x
    // 64 + 128 = 384.
    const u64 perMCU = u64(hs * vs) * 64 + 128;
    const u64 total = mcusPerRow * mcuRows * perMCU;
    if (total == 0) return nullptr;
    auto* out = new (std::nothrow) i16[size_t(total)];
    if (!out) return nullptr;
    i16* p = out;
    u8 samples[64];
    for (u64 my = 0; my < mcuRows; ++my) {
        for (u64 mx = 0; mx < mcusPerRow; ++mx) {
            for (i32 by = 0; by < vs; ++by) {
                for (i32 bx = 0; bx < hs; ++bx, p += 64) {
                    copyBlock(image->yPlane, image->width, i32(mx) * 8 * hs + 8 * bx,
                              i32(my) * 8 * vs + 8 * by, samples);
                    JPEGforwardDCT(samples, p);
                }
            }
            for (const u8* plane : {image->cbPlane, image->crPlane}) {
                copyBlock(plane, image->chromaWidth, i32(mx) * 8, i32(my) * 8, samples);
                JPEGforwardDCT(samples, p);
                p += 64;
            }
        }
    }
    return out;
}

// ---- Compressors

i16 JPEG_InterleavedCompressor::initialize(u16 count) {
    if (count == 0) return IF_OutOfRange;
    delete[] encoders;
    encoders = new (std::nothrow) JPEG_Encoder[count];
    encoderCount = encoders ? count : 0;
    return encoders ? IF_NoError : IF_NoMemory;
}

// The compressors have no padding for cut blocks: with a subsampling of 2, the size in that
// direction must be a multiple of 16.
bool JPEG_YCCInterleavedCompressor::wholeMCUs(const Image_YCC* image) {
    return image && image->yPlane && image->width % (8 * image->hSubsampling) == 0 &&
           image->height % (8 * image->vSubsampling) == 0;
}

// Uses encoders 0, 1 and 2 for luma, Cb and Cr, so initialize must have made three. Predictors and
// counters are not reset at the start, so a further call continues the same scan.
i16 JPEG_YCCInterleavedCompressor::compress(const Image_YCC* image) {
    if (!wholeMCUs(image) || encoderCount == 0) return IF_OutOfRange;
    if (i16 err = bitStream.status()) return err;
    const i32 hs = image->hSubsampling, vs = image->vSubsampling;
    const i32 mcusPerRow = image->width / (8 * hs), mcuRows = image->height / (8 * vs);
    u8 samples[64];
    for (i32 my = 0; my < mcuRows; ++my) {
        for (i32 mx = 0; mx < mcusPerRow; ++mx) {
            for (i32 by = 0; by < vs; ++by) {
                for (i32 bx = 0; bx < hs; ++bx) {
                    copyBlock(image->yPlane, image->width, mx * 8 * hs + 8 * bx, my * 8 * vs + 8 * by,
                              samples);
                    if (i16 err = encoder(0)->encodeTo(samples, bitStream)) return err;
                }
            }
            copyBlock(image->cbPlane, image->chromaWidth, mx * 8, my * 8, samples);
            if (i16 err = encoder(1)->encode62To(samples, bitStream)) return err;
            copyBlock(image->crPlane, image->chromaWidth, mx * 8, my * 8, samples);
            if (i16 err = encoder(2)->encode62To(samples, bitStream)) return err;
            ++mcusCoded;
            if (restartInterval && mcusCoded % restartInterval == 0) {
                if (i16 err = bitStream.writeMarker(u8(0xD0 + nextRestart))) return err;
                // The decoder clears its predictors at the marker, so the encoders must do so at
                // the same place.
                for (u16 i = 0; i < encoderCount; ++i) encoders[i].predictor = 0;
                nextRestart = (nextRestart + 1) % 8;
            }
        }
    }
    return IF_NoError;
}

// Takes coefficients as forwardDCT lays them out, so an image can be coded again without repeating
// the transform. Predictors are cleared first, which makes each call independent of earlier ones.
i16 JPEG_YCCInterleavedCompressor::compress(const Image_YCC* image, const i16* coefficients) {
    if (!wholeMCUs(image) || !coefficients || encoderCount == 0) return IF_OutOfRange;
    if (i16 err = bitStream.status()) return err;
    for (u16 i = 0; i < encoderCount; ++i) encoders[i].predictor = 0;
    const i32 lumaBlocks = image->hSubsampling * image->vSubsampling;
    const u64 mcus =
        u64(image->width / (8 * image->hSubsampling)) * u64(image->height / (8 * image->vSubsampling));
    const i16* p = coefficients;
    for (u64 m = 0; m < mcus; ++m) {
        for (i32 b = 0; b < lumaBlocks; ++b, p += 64)
            if (i16 err = encoder(0)->encodeTo(p, bitStream)) return err;
        if (i16 err = encoder(1)->encode62To(p, bitStream)) return err;
        if (i16 err = encoder(2)->encode62To(p + 64, bitStream)) return err;
        p += 128;
    }
    return IF_NoError;
}
