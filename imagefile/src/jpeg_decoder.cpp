/*
 * Decodes interleaved, Huffman-coded JPEG scan data into the planes of an Image_YCC.
 * JPEG_YCCInterleavedDecompressor walks the MCUs, looks for a due restart marker before each and
 * hands every component's blocks to its JPEG_Decoder. That decoder takes bits from the shared
 * JPEG_ReadBitStream, rebuilds the dequantised coefficients and turns them into samples by an
 * inverse DCT, with SSE2 where the target has it. Each decoder carries its DC predictor from block
 * to block, so blocks must be decoded in scan order. Decoders and their tables have to be set up
 * before decompress runs.
 */
#include "imagefile/jpeg_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg_huffman.h"

// Maps a coefficient's place in the scan to its row-major place in the block: k = 2 goes to 8,
// which is row 1, column 0.
constexpr u8 JPEG_zigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

// ---- Inverse DCT
//
// The integer Loeffler-Ligtenberg-Moschytz factorisation with 13-bit constants, rows first,
// 2 extra bits between the passes. Arithmetic wraps at 32 bits (unsigned), so that hostile
// coefficients give some samples and never undefined behaviour.

struct Pass {
    // Sums before descaling, still with the 13 constant bits in them; each caller applies the
    // rounding and shift of its own pass.
    u32 out[8];
};

// One pass over the eight inputs d[0], d[step], ...
inline Pass idctPass(const i32* d, i32 step) {
    const u32 d0 = u32(d[0]), d1 = u32(d[step]), d2 = u32(d[2 * step]), d3 = u32(d[3 * step]);
    const u32 d4 = u32(d[4 * step]), d5 = u32(d[5 * step]), d6 = u32(d[6 * step]), d7 = u32(d[7 * step]);
    u32 z1 = (d2 + d6) * 4433u;
    const u32 t2 = z1 - d6 * 15137u;
    const u32 t3 = z1 + d2 * 6270u;
    // The shift brings d0 and d4 to the same scale as the products with 13-bit constants, so both
    // kinds can be added.
    const u32 t0 = (d0 + d4) << 13;
    const u32 t1 = (d0 - d4) << 13;
    const u32 e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;

    u32 o0 = d7, o1 = d5, o2 = d3, o3 = d1;
    z1 = o0 + o3;
    u32 z2 = o1 + o2, z3 = o0 + o2, z4 = o1 + o3;
    const u32 z5 = (z3 + z4) * 9633u;
    o0 *= 2446u;
    o1 *= 16819u;
    o2 *= 25172u;
    o3 *= 12299u;
    // A negative factor cast to u32 multiplies correctly modulo 2^32, so the wrapped sums below
    // come out as the signed ones would.
    z1 *= u32(-7373);
    z2 *= u32(-20995);
    z3 = z3 * u32(-16069) + z5;
    z4 = z4 * u32(-3196) + z5;
    o0 += z1 + z3;
    o1 += z2 + z4;
    o2 += z2 + z3;
    o3 += z1 + z4;
    // Outputs k and 7 - k share one even and one odd sum, added for the first and subtracted for
    // the second.
    return {{e0 + o3, e1 + o2, e2 + o1, e3 + o0, e3 - o0, e2 - o1, e1 - o2, e0 - o3}};
}

// Goes back to signed before a right shift, which must copy the sign bit; shifting the u32 would
// bring in zeros.
inline i32 asSigned(u32 v) {
    return i32(v);
}

#if defined(__SSE2__)
// The same transform on eight rows or columns side by side. Every product of the definition is
// rewritten as 16 x 16-bit multiply-adds over pairs of inputs, (d2 + d6) x 4433 - d6 x 15137 as
// d2 x 4433 + d6 x -10704 and so on: the same integers modulo 2^32, so the same samples.
namespace sse2 {

// Puts a in the low and b in the high half of each 32-bit lane, the order in which _mm_madd_epi16
// meets pairs interleaved as (a, b). The u16 casts keep the sign bits of a out of b's half.
inline __m128i weights(int a, int b) {
    return _mm_set1_epi32(i32(u32(u16(i16(a))) | u32(u16(i16(b))) << 16));
}

// out[k] for lanes 0-3 (high: 4-7) of the eight inputs d[0..7]; with lowOnly, d[4..7] are
// known to be zero and their products are left out.
template <bool high, bool lowOnly>
inline void pass(const __m128i* d, __m128i* out) {
    auto pair = [](__m128i a, __m128i b) {
        return high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128i p26 = pair(d[2], lowOnly ? zero : d[6]), p04 = pair(d[0], lowOnly ? zero : d[4]);
    const __m128i p13 = pair(d[1], d[3]), p57 = lowOnly ? zero : pair(d[5], d[7]);
    const __m128i t2 = _mm_madd_epi16(p26, weights(4433, -10704));
    const __m128i t3 = _mm_madd_epi16(p26, weights(10703, 4433));
    // Multiplying by 8192 is the shift by 13. The multiply-add sums in 32 bits, so d0 + d4 cannot
    // overflow a 16-bit lane.
    const __m128i t0 = _mm_madd_epi16(p04, weights(8192, 8192));
    const __m128i t1 = _mm_madd_epi16(p04, weights(8192, -8192));
    const __m128i e0 = _mm_add_epi32(t0, t3), e3 = _mm_sub_epi32(t0, t3);
    const __m128i e1 = _mm_add_epi32(t1, t2), e2 = _mm_sub_epi32(t1, t2);
    auto odd = [&](int a, int b, int c, int d) {  // d1 x a + d3 x b + d5 x c + d7 x d
        const __m128i low = _mm_madd_epi16(p13, weights(a, b));
        return lowOnly ? low : _mm_add_epi32(low, _mm_madd_epi16(p57, weights(c, d)));
    };
    // Each weight collects the factors that one input meets in idctPass. For d1 in o3 these are
    // 12299 - 7373 - 3196 + 9633 = 11363.
    const __m128i o0 = odd(2260, -6436, 9633, -11363), o1 = odd(6437, -11362, 2261, 9633);
    const __m128i o2 = odd(9633, -2259, -11362, -6436), o3 = odd(11363, 9633, 6437, 2260);
    out[0] = _mm_add_epi32(e0, o3);
    out[7] = _mm_sub_epi32(e0, o3);
    out[1] = _mm_add_epi32(e1, o2);
    out[6] = _mm_sub_epi32(e1, o2);
    out[2] = _mm_add_epi32(e2, o1);
    out[5] = _mm_sub_epi32(e2, o1);
    out[3] = _mm_add_epi32(e3, o0);
    out[4] = _mm_sub_epi32(e3, o0);
}

// Transposes 8 x 8 values of 16 bits by interleaving units of 16, then 32, then 64 bits. Lane j of
// register i ends up in lane i of register j.
inline void transpose(__m128i* r) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

template <bool lowOnly>
inline void bothHalves(const __m128i* d, __m128i* lo, __m128i* hi) {
    // The sums are 32 bits wide, so eight lanes of input need two result registers, lanes 0-3 in
    // lo and 4-7 in hi.
    pass<false, lowOnly>(d, lo);
    pass<true, lowOnly>(d, hi);
}

// The clamped samples of a block, row r at dest + r x stride.
inline void samples(const i16* block, u8* dest, std::ptrdiff_t stride) {
    __m128i v[8], lo[8], hi[8];
    for (int r = 0; r < 8; ++r) v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    // Rows 4-7 of zeros give rows of zeros, so the column pass may leave them out; columns 4-7
    // of zeros let the row pass leave them out.
    const bool lowRows =
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(_mm_or_si128(v[4], v[5]), _mm_or_si128(v[6], v[7])),
                                          _mm_setzero_si128())) == 0xFFFF;
    // Lane c of this OR is zero only if column c is zero in all eight rows. Lanes 4-7 are the
    // upper eight bits of the byte mask, hence 0xFF00.
    __m128i any = _mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3]));
    any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(v[4], v[5]), _mm_or_si128(v[6], v[7])));
    const bool lowColumns = (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) & 0xFF00) == 0xFF00;
    transpose(v);  // v[k]: coefficient k of every row
    if (lowColumns) {
        bothHalves<true>(v, lo, hi);
    } else {
        bothHalves<false>(v, lo, hi);
    }
    const __m128i rowRound = _mm_set1_epi32(1024);
    auto toI16 = [&](__m128i x) {  // (x + 1024) >> 11, kept to 16 bits as the row pass stores it
        x = _mm_srai_epi32(_mm_add_epi32(x, rowRound), 11);
        // Shifting up and back sign-extends the low 16 bits, so the pack below has nothing to
        // saturate. Oversized values then wrap exactly as the i16 cast in JPEGinverseDCT makes
        // them.
        return _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
    };
    for (int k = 0; k < 8; ++k) v[k] = _mm_packs_epi32(toI16(lo[k]), toI16(hi[k]));
    transpose(v);  // v[i]: row i of the row pass, one column a lane
    if (lowRows) {
        bothHalves<true>(v, lo, hi);
    } else {
        bothHalves<false>(v, lo, hi);
    }
    // Adding 131072, half of 2^18, rounds to nearest. The shift of 18 removes the 13 constant
    // bits, the 2 extra bits of the row pass and 3 bits for the transform's division by 8.
    const __m128i columnRound = _mm_set1_epi32(131072), levelShift = _mm_set1_epi16(128);
    for (int r = 0; r < 8; ++r) {
        const __m128i s =
            _mm_add_epi16(_mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo[r], columnRound), 18),
                                          _mm_srai_epi32(_mm_add_epi32(hi[r], columnRound), 18)),
                          levelShift);
        // The values lie within about 8192 of zero after the shift, so adding 128 cannot overflow,
        // and the unsigned pack clamps to 0..255. The store writes eight bytes and touches nothing
        // right of the block.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + r * stride), _mm_packus_epi16(s, s));
    }
}

}  // namespace sse2
#endif

inline u8 clampSample(i32 v) {
    return u8(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Stores columns x rows (each at most 8) of the block's samples at dest.
void storeBlock(const i16* block, i32 last, u8* dest, i32 stride, i32 columns, i32 rows) {
    // last is 0 when no AC coefficient was stored. The formula is what both passes come to for a
    // lone DC value: 80 gives 320, (320 + 16) >> 5 = 10, and 138 after the level shift.
    if (last == 0) {
        // Only DC: every sample is the same.
        const u8 v = clampSample(((i16(i32(block[0]) * 4) + 16) >> 5) + 128);
        for (i32 r = 0; r < rows; ++r) std::memset(dest + std::ptrdiff_t(r) * stride, v, size_t(columns));
        return;
    }
#if defined(__SSE2__)
    // The transform writes a full 8 x 8 square, so it may go straight to dest only for a whole
    // block. A block cut by the image edge goes through part, and just the visible samples are
    // copied.
    if (columns == 8 && rows == 8) {
        sse2::samples(block, dest, stride);
        return;
    }
    u8 part[64];
    sse2::samples(block, part, 8);
#else
    u8 part[64];
    i16 samples[64];
    std::memcpy(samples, block, sizeof samples);
    JPEGinverseDCT(samples);
    for (int i = 0; i < 64; ++i) part[i] = clampSample(samples[i]);
#endif
    for (i32 r = 0; r < rows; ++r)
        std::memcpy(dest + std::ptrdiff_t(r) * stride, part + 8 * r, size_t(columns));
}

// The end of the stream inside a block is bad data.
inline i16 blockError(i16 err) {
    return err == IF_EndOfStream ? IF_BadData : err;
}

// T.81 F.2.2.1: the s-bit value v as a signed difference.
inline i32 extend(u32 v, u32 s) {
    // The lower half of the s-bit values stands for negative numbers: with s = 3, 5 stays 5, but 2
    // is below 4 and becomes 2 - 7 = -5. s must be at least 1.
    return v < (1u << (s - 1)) ? i32(v) - i32((1u << s) - 1) : i32(v);
}

// Resolves codes of up to kFastBits with one table lookup and longer ones by a search over the
// lengths. Bits are consumed only once a code has matched.
inline i16 decodeSymbol(const JPEG_Decoder::HuffmanDecodeTable& t, JPEG_ReadBitStream& bits, u32& symbol) {
    if (i16 err = bits.ensure(t.codeLength)) return err;
    constexpr i32 fast = JPEG_Decoder::kFastBits;
    // With a short longest code there may be fewer than kFastBits bits at hand. The missing low
    // bits are filled with zeros, which is harmless because a short code owns every index that
    // starts with it.
    const u32 look = bits.bitCount >= fast
                         ? bits.peek(fast)
                         : u32(bits.bitBuffer << (fast - bits.bitCount)) & ((1u << fast) - 1);
    const u32 entry = t.fast[look];
    // An entry holds the code length in its high byte and the symbol in its low byte. Length 0
    // means that no code this short matches.
    if (entry >> 8) {
        bits.consume(i32(entry >> 8));
        symbol = entry & 0xFF;
        return IF_NoError;
    }
    for (i32 length = fast + 1; length <= t.codeLength; ++length) {
        // Codes of one length are consecutive, so the offset from the first picks the symbol. With
        // firstCode 1020 and codeCount 3, 1021 gives offset 1, while 1019 wraps to a huge number
        // and fails the test.
        const u32 offset = bits.peek(length) - u32(t.firstCode[length]);
        if (offset < u32(t.codeCount[length])) {
            bits.consume(length);
            symbol = t.symbols[t.firstSymbol[length] + i32(offset)];
            return IF_NoError;
        }
    }
    return IF_BadData;
}

// s magnitude bits, s <= 16.
inline i16 readMagnitude(JPEG_ReadBitStream& bits, u32 s, i32& value) {
    // Size 0 has no bits in the stream, and extend cannot take it because s - 1 would wrap.
    if (s == 0) {
        value = 0;
        return IF_NoError;
    }
    if (i16 err = bits.ensure(i32(s))) return err;
    value = extend(bits.peek(i32(s)), s);
    bits.consume(i32(s));
    return IF_NoError;
}

}  // namespace

// Works in place: the row pass puts its results in ws, and only the column pass writes to block.
// Samples come out with the level shift added but not clamped, which is left to the caller.
void JPEGinverseDCT(i16* block) {
    i32 ws[64];
    for (int r = 0; r < 8; ++r) {
        const i16* in = block + 8 * r;
        i32* out = ws + 8 * r;
        if (std::all_of(in + 1, in + 8, [](i16 v) { return v == 0; })) {
            // (d0 x 8192 + 1024) >> 11 is exactly 4 x d0.
            std::fill(out, out + 8, i16(i32(in[0]) * 4));
            continue;
        }
        i32 d[8];
        std::copy(in, in + 8, d);
        const Pass p = idctPass(d, 1);
        // Shifting by 11 instead of 13 keeps 2 fraction bits for the column pass.
        for (int c = 0; c < 8; ++c) out[c] = i16(asSigned(p.out[c] + 1024u) >> 11);
    }
    for (int c = 0; c < 8; ++c) {
        const Pass p = idctPass(ws + c, 8);
        for (int r = 0; r < 8; ++r) block[8 * r + c] = i16((asSigned(p.out[r] + 131072u) >> 18) + 128);
    }
}

// ---- JPEG_ReadBitStream

JPEG_ReadBitStream::JPEG_ReadBitStream(IO_Stream& s) : stream(s), byteBuffer(new (std::nothrow) u8[16384]) {}

JPEG_ReadBitStream::~JPEG_ReadBitStream() {
    delete[] byteBuffer;
}

// Replaces the whole buffer, so it may be called only when every byte in it has been used. It
// reads ahead, which leaves the stream's position beyond the bits decoded so far.
i16 JPEG_ReadBitStream::fillByteBuffer() {
    const u32 size = stream.size();
    const u32 pos = stream.position();
    if (pos >= size) return IF_EndOfStream;
    const u32 n = size - pos < bufferCapacity ? size - pos : bufferCapacity;
    if (i16 err = stream.readByte(n, byteBuffer)) return err;
    bufferIndex = 0;
    bufferFill = i32(n);
    return IF_NoError;
}

i16 JPEG_ReadBitStream::appendSlow() {
    if (bufferIndex >= bufferFill)
        if (i16 err = fillByteBuffer()) return err;
    u8 b = byteBuffer[bufferIndex++];
    // A 0x00 after 0xFF is stuffing and is skipped: FF 00 12 gives FF and 12. lastByte outlives
    // the buffer, so a pair split between two fills is still recognised. Markers are not detected
    // here and enter as ordinary bytes.
    if (b == 0x00 && lastByte == 0xFF) {
        if (bufferIndex >= bufferFill)
            if (i16 err = fillByteBuffer()) return err;
        b = byteBuffer[bufferIndex++];
    }
    bitBuffer = (bitBuffer << 8) | b;
    bitCount += 8;
    lastByte = b;
    return IF_NoError;
}

i16 JPEG_ReadBitStream::appendByte() {
    return appendSlow();
}

i16 JPEG_ReadBitStream::refill(i32 n) {
    while (bitCount <= 56) {
        // After a 0xFF the next byte may be stuffing, so that case is left to appendSlow, as are
        // the last few bytes of the buffer.
        if (bufferIndex + 8 <= bufferFill && lastByte != 0xFF) {
            u64 x;
            std::memcpy(&x, byteBuffer + bufferIndex, 8);
            x = __builtin_bswap64(x);
            // Inverting turns a byte 0xFF into 0x00, so the usual test for a zero byte in a word
            // finds it.
            const u64 t = ~x;
            // No byte 0xFF among the eight: no stuffing to undo, take what fits at once.
            if (((t - 0x0101010101010101ull) & ~t & 0x8080808080808080ull) == 0) {
                // As many whole bytes as there is room for: with 20 bits held, (64 - 20) >> 3 = 5
                // bytes bring the count to 60. The rest of the eight is loaded again next time.
                const i32 k = (64 - bitCount) >> 3;
                // Taking all eight bytes needs its own case, since shifting a 64-bit value by 64
                // is undefined.
                bitBuffer = k == 8 ? x : (bitBuffer << (8 * k)) | (x >> (64 - 8 * k));
                bitCount += 8 * k;
                bufferIndex += k;
                lastByte = u8(x >> (64 - 8 * k));
                continue;
            }
        }
        // Running out of data is no error while n bits are there, so the last codes of a stream
        // can still be decoded.
        if (i16 err = appendSlow()) return bitCount >= n ? IF_NoError : err;
    }
    return IF_NoError;
}

i16 JPEG_ReadBitStream::peekBits(u16 n, u16& value) {
    value = 0;
    if (n == 0) return IF_NoError;
    if (i16 err = ensure(n)) return err;
    value = u16(peek(n));
    return IF_NoError;
}

i16 JPEG_ReadBitStream::readBits(u16 n, u16& value) {
    const i16 err = peekBits(n, value);
    if (!err) consume(n);
    return err;
}

// ---- JPEG_Decoder

i16 JPEG_Decoder::HuffmanDecodeTable::initialize(const u8* spec, u32 largestSymbol) {
    // spec holds 16 counts, one for each code length, followed by the symbols in code order.
    if (!spec) return IF_OutOfRange;
    codeLength = 0;
    for (u16 length = 16; length >= 1 && codeLength == 0; --length)
        if (spec[length - 1]) codeLength = length;
    if (codeLength == 0) return IF_BadHuffman;
    std::memset(fast, 0, sizeof fast);
    // Points into the caller's spec, which must therefore outlive the table.
    symbols = spec + 16;
    // Canonical codes: those of one length are consecutive numbers from firstCode.
    i32 index = 0, code = 0;
    // Example: one code of length 2 and two of length 3. Length 2 starts at code 00; length 3 then
    // starts at (0 + 1) << 1 = 010 with firstSymbol 1, and its second code is 011.
    for (i32 length = 1; length <= 16; ++length) {
        codeCount[length] = spec[length - 1];
        firstSymbol[length] = index;
        firstCode[length] = code;
        index += spec[length - 1];
        code = (code + spec[length - 1]) << 1;
    }
    return JPEG_forEachCode(spec, [&](u32 symbol, u32 code, u32 length) -> i16 {
        if (symbol > largestSymbol) return IF_BadHuffman;
        if (length <= u32(kFastBits)) {
            // A short code owns all indices that begin with it: 10 fills the range from 10
            // followed by zeros to 10 followed by ones.
            const u32 from = code << (kFastBits - length), to = (code + 1) << (kFastBits - length);
            const u32 size = symbol & 15;
            for (u32 i = from; i < to; ++i) {
                fast[i] = u16(symbol | length << 8);
                if (symbol == 0) {
                    fastAC[i] = 1 << 9 | i32(length);
                } else if (length + size <= u32(kFastBits)) {
                    // If the magnitude bits also fit into the index, they follow the code there,
                    // so one lookup yields run, value and total length.
                    const u32 magnitude = (i >> (kFastBits - length - size)) & ((1u << size) - 1);
                    const i32 value = size ? extend(magnitude, size) : 0;
                    // The value sits in the upper 16 bits, the run in bits 5-8 and the bits to
                    // consume in 0-4. Symbol 0x11 with a 4-bit code and magnitude bit 1 gives
                    // 65536 + 32 + 5. Bit 9 stays clear, as it marks the end of block.
                    fastAC[i] = i32(u32(value) << 16) | i32(symbol >> 4) << 5 | i32(length + size);
                }
            }
        }
        return IF_NoError;
    });
}

i16 JPEG_Decoder::HuffmanDecodeTable::decode(JPEG_ReadBitStream& bits, u32& symbol) const {
    return decodeSymbol(*this, bits, symbol);
}

i16 JPEG_Decoder::setHuffmanTable(const u8* dc, const u8* ac) {
    // A DC category above 16 would ask the reader for more bits than it delivers at once.
    if (i16 err = dcTable.initialize(dc, 16)) return err;
    if (i16 err = acTable.initialize(ac)) return err;
    dcSpec = dc;
    acSpec = ac;
    return IF_NoError;
}

// Decodes one block into row-major order, already dequantised. last receives the scan index of the
// final coefficient stored, which lets storeBlock take its short path when it is 0.
i16 JPEG_Decoder::dehuffman(JPEG_ReadBitStream& bits, i16* block, i32& last) {
    std::memset(block, 0, 64 * sizeof(i16));
    last = 0;
    u32 s;
    if (i16 err = decodeSymbol(dcTable, bits, s)) return blockError(err);
    i32 diff;
    if (i16 err = readMagnitude(bits, s, diff)) return blockError(err);
    // The stream holds differences: a predictor of 50 and a difference of -3 give 47, which is
    // kept undequantised for the next block. The cast wraps on extreme data.
    predictor = i16(predictor + diff);
    block[0] = i16(i32(predictor) * quantTable[0]);
    // Enough bits for the lookup and also for the longest AC code, should the lookup give no
    // entry.
    const i32 fastNeed = acTable.codeLength > kFastBits ? acTable.codeLength : kFastBits;
    for (i32 k = 1;; ++k) {
        // Symbol and magnitude from one lookup when the bits are all there: no append can then
        // fail where the symbol-by-symbol reading would not.
        if (bits.bitCount >= fastNeed || bits.ensure(fastNeed) == IF_NoError) {
            const i32 entry = acTable.fastAC[bits.peek(kFastBits)];
            if (entry) {
                bits.consume(entry & 31);
                if (entry & (1 << 9)) break;
                k += (entry >> 5) & 15;
                // A run leading past coefficient 63 is bad data; without this test it would index
                // beyond both tables.
                if (k > 63) return IF_BadData;
                block[JPEG_zigZag[k]] = i16((entry >> 16) * quantTable[k]);
                last = k;
                if (k == 63) break;
                continue;
            }
        }
        u32 rs;
        if (i16 err = decodeSymbol(acTable, bits, rs)) return blockError(err);
        if (rs == 0) break;
        // Symbol 0xF0 needs no case of its own: from k = 1 it moves to 16, stores a zero there and
        // the loop goes on at 17, which makes 16 zeros.
        k += i32(rs >> 4);
        if (k > 63) return IF_BadData;
        i32 value;
        if (i16 err = readMagnitude(bits, rs & 15, value)) return blockError(err);
        block[JPEG_zigZag[k]] = i16(value * quantTable[k]);
        last = k;
        if (k == 63) break;
    }
    return IF_NoError;
}

i16 JPEG_Decoder::decodeFrom(u8* dest, i32 stride, JPEG_ReadBitStream& bits, i32 columns, i32 rows) {
    alignas(32) i16 block[64];
    i32 last;
    // Runs even for a block wholly outside the image, since the following bits and the next DC
    // value depend on it.
    if (i16 err = dehuffman(bits, block, last)) return err;
    // Callers pass the distance to the image edge, which may exceed one block or be negative.
    if (columns > 8) columns = 8;
    if (rows > 8) rows = 8;
    if (columns > 0 && rows > 0) storeBlock(block, last, dest, stride, columns, rows);
    return IF_NoError;
}

i16 JPEG_Decoder::decodeUnitsFrom(u8* dest, i32 stride, i32 horizontalBlocks, i32 verticalBlocks,
                                  JPEG_ReadBitStream& bits, i32 columns, i32 rows) {
    for (i32 j = 0; j < verticalBlocks; ++j) {
        for (i32 i = 0; i < horizontalBlocks; ++i) {
            // Blocks outside the image are decoded and dropped.
            if (i16 err = decodeFrom(dest + std::ptrdiff_t(8 * j) * stride + 8 * i, stride, bits,
                                     columns - 8 * i, rows - 8 * j))
                return err;
        }
    }
    return IF_NoError;
}

// ---- JPEG_InterleavedDecompressor

JPEG_InterleavedDecompressor::JPEG_InterleavedDecompressor(IO_Stream& s, u16 interval)
    : stream(s), restartInterval(interval) {}

JPEG_InterleavedDecompressor::~JPEG_InterleavedDecompressor() {
    delete[] decoders;
}

i16 JPEG_InterleavedDecompressor::initialize(u16 count) {
    if (count == 0) return IF_OutOfRange;
    delete[] decoders;
    decoders = new (std::nothrow) JPEG_Decoder[count];
    decoderCount = componentCount = decoders ? count : 0;
    return decoders ? IF_NoError : IF_NoMemory;
}

void JPEG_InterleavedDecompressor::resetRestart(u16 n) {
    restartCounter = 0;
    nextRestart = n % 8;
    for (u16 i = 0; i < decoderCount; ++i) decoders[i].predictor = 0;
}

// Called before each MCU. With an interval of 4, four calls raise the counter from 0 to 4 and the
// fifth expects the marker. The counter then restarts at 1, because that call also stands for the
// MCU about to be decoded.
i16 JPEG_InterleavedDecompressor::checkInterval(JPEG_ReadBitStream& bits) {
    if (restartInterval == 0) return IF_NoError;
    if (restartCounter++ != restartInterval) return IF_NoError;
    // Bits arrive in whole bytes, so the remainder modulo 8 is the padding left of the current
    // byte: 19 bits become 16.
    bits.bitCount &= ~7;
    u16 byte;
    do {
        if (i16 err = bits.readBits(8, byte)) return blockError(err);
    } while (byte != 0xFF);
    if (i16 err = bits.readBits(8, byte)) return blockError(err);
    // Restart markers count 0xD0 to 0xD7 in turn, so one out of sequence shows lost or repeated
    // data.
    if (byte != 0xD0 + nextRestart) return IF_BadRestart;
    for (u16 i = 0; i < decoderCount; ++i) decoders[i].predictor = 0;
    nextRestart = (nextRestart + 1) % 8;
    restartCounter = 1;
    return IF_NoError;
}

// ---- JPEG_YCCInterleavedDecompressor

JPEG_YCCInterleavedDecompressor::JPEG_YCCInterleavedDecompressor(IO_Stream& s, u16 interval)
    : JPEG_InterleavedDecompressor(s, interval), bitStream(s) {}

// planes[i] names the plane that scan position i fills. It is accepted only as a permutation of 0
// to n - 1; otherwise the previous order stays.
void JPEG_YCCInterleavedDecompressor::setAssign(const u8* planes) {
    const u16 n = componentCount < 3 ? componentCount : 3;
    for (i32 value = n - 1; value >= 0; --value) {
        bool found = false;
        for (u16 i = 0; i < n; ++i) found |= planes[i] == value;
        if (!found) return;
    }
    for (u16 i = 0; i < n; ++i) planeOrder[planes[i]] = u8(i);
}

i16 JPEG_YCCInterleavedDecompressor::decompress(Image_YCC* image, const u8* planes) {
    if (planes) setAssign(planes);
    if (!image || !image->yPlane || decoderCount == 0) return IF_OutOfRange;
    // Grey or three-component YCbCr; the planes of anything else would not hold its blocks.
    if (componentCount != 1 && componentCount != 3) return IF_Unsupported;
    if (i16 err = bitStream.status()) return err;
    const i32 width = image->width, height = image->height, chromaWidth = image->chromaWidth;
    i32 hs = 1, vs = 1;
    if (componentCount == 3) {
        hs = image->hSubsampling;
        vs = image->vSubsampling;
    } else {
        // A grey image gets neutral chroma. One memset covers both planes, so crPlane must
        // directly follow cbPlane in memory.
        std::memset(image->cbPlane, 128, 2 * size_t(chromaWidth) * size_t(image->chromaRows()));
    }
    const u16 positions = componentCount;
    // The plane each scan position fills.
    u8 planeOf[3] = {0, 1, 2};
    // Inverts planeOrder: {1, 2, 0} means that scan position 0 fills plane 2, position 1 plane 0
    // and position 2 plane 1.
    for (u8 plane = 0; plane < 3; ++plane)
        if (planeOrder[plane] < 3) planeOf[planeOrder[plane]] = plane;
    u8* const planeBase[3] = {image->yPlane, image->cbPlane, image->crPlane};
    const i32 mcuWidth = 8 * hs, mcuHeight = 8 * vs;
    // Rounded up so that a partial MCU counts: a height of 50 with 16-line MCUs gives 4 rows, the
    // last with 2 visible lines.
    const i32 mcuRows = (height + mcuHeight - 1) / mcuHeight;
    const i32 mcusPerRow = (width + mcuWidth - 1) / mcuWidth;
    for (i32 my = 0; my < mcuRows; ++my) {
        const i32 y = my * mcuHeight;
        const i32 rows = height - y < mcuHeight ? height - y : mcuHeight;
        for (i32 mx = 0; mx < mcusPerRow; ++mx) {
            if (i16 err = checkInterval(bitStream)) return err;
            const i32 x = mx * mcuWidth;
            const i32 columns = width - x < mcuWidth ? width - x : mcuWidth;
            for (u16 p = 0; p < positions; ++p) {
                JPEG_Decoder& d = *decoder(p);
                const u8 plane = planeOf[p];
                i16 err;
                if (plane == 0) {
                    err = d.decodeUnitsFrom(planeBase[0] + std::ptrdiff_t(y) * width + x, width, hs, vs,
                                            bitStream, columns, rows);
                } else {
                    err = d.decodeFrom(planeBase[plane] + std::ptrdiff_t(8 * my) * chromaWidth + 8 * mx,
                                       chromaWidth, bitStream, columns / hs, rows / vs);
                }
                if (err) return err;
            }
        }
        // Counted only when a row is complete, so after an error the row that failed is not
        // included.
        ++rowsDone;
    }
    return IF_NoError;
}
