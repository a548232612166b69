// YCbCr to RGB: the two per-pixel methods and the line operations of the six classes. Centred
// chroma is replicated over the luma samples it covers; co-sited chroma is interpolated between
// neighbouring samples.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "color_method.h"
#include "imagefile/color_tables.h"

using color::roundedShift;

// Arithmetic: 16.16 fixed point from the band's own coefficients.
template <>
struct Image_ArithmeticKernel<true> {
    Image_ArithmeticKernel(i32 red, i32 green, i32 blue)
        : kr(red),
          kg(green),
          kb(blue),
          redFactor(131072 - 2 * red),
          blueFactor(131072 - 2 * blue),
          byGreen(u32(std::max(green, 1))),
          greenCeiling(256 * std::max(green, 1) - 1) {}

    i32 kr, kg, kb;
    i32 redFactor, blueFactor;  // 2 - 2 kr and 2 - 2 kb: 1.402 and 1.772 for BT.601
    color::Divisor byGreen;
    i32 greenCeiling;  // the largest numerator whose quotient is below 256

    struct Chroma {
        i32 red, blue;
    };
    Chroma chroma(i32 cb, i32 cr) const { return {redFactor * (cr - 128), blueFactor * (cb - 128)}; }

    // Below 0 gives 0, above 0xFEFFFF 255 (which 0xFEFFFF itself rounds to), without a branch.
    static u8 toByte(i32 v) { return u8(roundedShift(std::clamp(v, 0, 0xFEFFFF), 16)); }

    void pixel(i32 y, Chroma c, u8& r, u8& g, u8& b) const {
        const i32 luma = y << 16;
        r = toByte(luma + c.red);
        b = toByte(luma + c.blue);
        // Green from the luma equation with the rounded red and blue, truncated: a quotient of 0
        // or less gives 0, of 256 or more 255, as the numerator clamped first gives them.
        const i32 n = luma + (kg >> 1) - kr * r - kb * b;
        g = u8(byGreen.quotient(u32(std::clamp(n, 0, greenCeiling))));
    }

    // Pixels 0 .. n - 1 of a row from luma y and each pixel's chroma terms, as pixel() makes
    // them; four at a time where the products fit the 16-bit multiplier.
    static constexpr bool kBatched = true;
    void pixels(const u8* y, const i32* red, const i32* blue, i32 n, u8* r, u8* g, u8* b) const {
        i32 x = 0;
#if defined(__SSE2__)
        if (kr < 32768 && kb < 32768 && byGreen.multiplier() <= 0xFFFFFFFFu) {
            const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1), half = _mm_set1_epi32(32767);
            const __m128i byteCeiling = _mm_set1_epi32(0xFEFFFF), ceiling = _mm_set1_epi32(greenCeiling);
            const __m128i weights = _mm_set1_epi32(kr | kb << 16), halfGreen = _mm_set1_epi32(kg >> 1);
            const __m128i multiplier = _mm_set1_epi32(i32(u32(byGreen.multiplier())));
            const __m128i shift = _mm_cvtsi32_si128(byGreen.shift());
            auto clamp = [&](__m128i v, __m128i top) {
                v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
                const __m128i over = _mm_cmpgt_epi32(v, top);
                return _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, v));
            };
            auto toBytes = [&](__m128i v) {
                v = clamp(v, byteCeiling);
                v = _mm_add_epi32(_mm_add_epi32(v, half), _mm_and_si128(_mm_srli_epi32(v, 16), one));
                return _mm_srli_epi32(v, 16);
            };
            auto store4 = [](u8* to, __m128i v) {
                v = _mm_packs_epi32(v, v);
                const i32 bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
                std::memcpy(to, &bytes, 4);
            };
            for (; x + 4 <= n; x += 4) {
                i32 four;
                std::memcpy(&four, y + x, 4);
                const __m128i luma = _mm_slli_epi32(
                    _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero), 16);
                const __m128i rv =
                    toBytes(_mm_add_epi32(luma, _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x))));
                const __m128i bv =
                    toBytes(_mm_add_epi32(luma, _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x))));
                const __m128i products = _mm_madd_epi16(_mm_or_si128(rv, _mm_slli_epi32(bv, 16)), weights);
                const __m128i num = clamp(_mm_sub_epi32(_mm_add_epi32(luma, halfGreen), products), ceiling);
                const __m128i even = _mm_srl_epi64(_mm_mul_epu32(num, multiplier), shift);
                const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(num, 32), multiplier), shift);
                store4(r + x, rv);
                store4(g + x, _mm_or_si128(even, _mm_slli_epi64(odd, 32)));
                store4(b + x, bv);
            }
        }
#endif
        for (; x < n; ++x) pixel(y[x], {red[x], blue[x]}, r[x], g[x], b[x]);
    }
};

// Tables: BT.601 only. Green is luma minus a rounded offset of both chroma samples.
template <>
struct Image_LookupKernel<true> {
    static bool tablesMade() { return TR_RGB_TABLE && TG_RGB_TABLE && TB_RGB_TABLE && TRB_RGB_TABLE; }

    const u8* red = TR_RGB_TABLE;
    const u8* blue = TB_RGB_TABLE;
    const u8* green = TG_RGB_TABLE;
    const u16* greenOffset = TRB_RGB_TABLE;

    struct Chroma {
        i32 cb, cr, green;
    };
    Chroma chroma(i32 cb, i32 cr) const { return {cb, cr, greenOffset[cr * 256 + cb] * 256}; }

    void pixel(i32 y, Chroma c, u8& r, u8& g, u8& b) const {
        r = red[y * 256 + c.cr];
        b = blue[y * 256 + c.cb];
        g = green[c.green + y];
    }
};

namespace {

struct ChromaPair {
    i32 cb, cr;
};

u8 avg2(i32 a, i32 b) {
    return u8(roundedShift(a + b, 1));
}

u8 avg4(i32 a, i32 b, i32 c, i32 d) {
    return u8(roundedShift(a + b + c + d, 2));
}

// One RGB row of a rectangle: pixel x takes luma y[x] and the chroma chromaOf(x / share), so a
// chroma pair shared by two pixels is converted once. The kernel comes by value: no byte stored
// can then alias it.
template <i32 share, class Layout, class Kernel, class ChromaOf>
void writeRow(const Image_ColorConverter& c, const Kernel k, i32 row, const u8* y, ChromaOf chromaOf) {
    u8* out = Layout::pixel(*c.rgb, row, c.left);
    const i32 w = c.columns;
    if constexpr (requires { Kernel::kBatched; }) {
        // In runs: every pixel's chroma terms, the pixels together, then the stores.
        constexpr i32 kRun = 256;
        i32 red[kRun], blue[kRun];
        u8 r[kRun], g[kRun], b[kRun];
        for (i32 x0 = 0; x0 < w; x0 += kRun) {
            const i32 n = std::min(kRun, w - x0);
            for (i32 i = 0; i < n; i += share) {
                const ChromaPair pair = chromaOf((x0 + i) / share);
                const auto chroma = k.chroma(pair.cb, pair.cr);
                for (i32 s = 0; s < share && i + s < n; ++s)
                    red[i + s] = chroma.red, blue[i + s] = chroma.blue;
            }
            k.pixels(y + x0, red, blue, n, r, g, b);
            for (i32 i = 0; i < n; ++i)
                Layout::store(out + std::ptrdiff_t(x0 + i) * Layout::pixelBytes, r[i], g[i], b[i]);
        }
        return;
    }
    for (i32 x = 0; x < w; x += share) {
        const ChromaPair pair = chromaOf(x / share);
        const auto chroma = k.chroma(pair.cb, pair.cr);
        for (i32 i = 0; i < share && x + i < w; ++i) {
            u8 r, g, b;
            k.pixel(y[x + i], chroma, r, g, b);
            Layout::store(out + std::ptrdiff_t(x + i) * Layout::pixelBytes, r, g, b);
        }
    }
}

// The centred lines: one chroma row for `rows` luma rows from yLine, each sample for `share`
// pixels.
template <i32 share, class Layout, class Kernel>
void centeredRows(Image_ColorConverter& c, const Kernel k, i32 rows) {
    const u8* cb = c.cbLine;
    const u8* cr = c.crLine;
    for (i32 i = 0; i < rows; ++i) {
        writeRow<share, Layout>(c, k, c.rgbRow + i, c.yLine + std::ptrdiff_t(i) * c.ycc->width, [=](i32 j) {
            return ChromaPair{cb[j], cr[j]};
        });
    }
    c.rgbRow += rows;
}

// Co-sited chroma along a row: an even pixel sits on sample x / 2, an odd one between that and
// the next, except the last pixel of an even row, which has only the one on its left.
template <class OnSample, class Between>
ChromaPair cositedAt(i32 x, i32 w, OnSample onSample, Between between) {
    return (x & 1) && x + 1 < w ? between(x >> 1) : onSample(x >> 1);
}

}  // namespace

template <class Method, class Layout>
void Image_YCC2RGBLines<Method, Layout>::centeredSingleLine() {
    centeredRows<2, Layout>(*this, this->kernel(), 1);
}

template <class Method, class Layout>
void Image_YCC2RGBLines<Method, Layout>::centeredMultiLine() {
    centeredRows<1, Layout>(*this, this->kernel(), 2);
}

template <class Method, class Layout>
void Image_YCC2RGBLines<Method, Layout>::centeredSquareLine() {
    centeredRows<2, Layout>(*this, this->kernel(), 2);
}

template <class Method, class Layout>
void Image_YCC2RGBLines<Method, Layout>::convertLine(const u8* y, const u8* cb, const u8* cr) {
    writeRow<1, Layout>(*this, this->kernel(), this->rgbRow, y, [=](i32 x) {
        return ChromaPair{cb[x], cr[x]};
    });
    this->rgbRow += 1;
}

template <class Method, class Layout>
void Image_YCC2RGBLines<Method, Layout>::cositedSingleLine(const u8* y, const u8* cb, const u8* cr) {
    const i32 w = this->columns;
    writeRow<1, Layout>(*this, this->kernel(), this->rgbRow, y, [=](i32 x) {
        return cositedAt(
            x, w,
            [=](i32 i) {
                return ChromaPair{cb[i], cr[i]};
            },
            [=](i32 i) {
                return ChromaPair{avg2(cb[i], cb[i + 1]), avg2(cr[i], cr[i + 1])};
            });
    });
    this->rgbRow += 1;
}

template <class Method, class Layout>
void Image_YCC2RGBLines<Method, Layout>::cositedMultiLine(const u8* y, const u8* cbAbove, const u8* crAbove) {
    const u8* cb = this->cbLine;
    const u8* cr = this->crLine;
    writeRow<1, Layout>(*this, this->kernel(), this->rgbRow, y, [=](i32 x) {
        return ChromaPair{avg2(cbAbove[x], cb[x]), avg2(crAbove[x], cr[x])};
    });
    this->rgbRow += 1;
}

template <class Method, class Layout>
void Image_YCC2RGBLines<Method, Layout>::cositedSquareLine(const u8* y, const u8* cbAbove,
                                                           const u8* crAbove) {
    const u8* cb = this->cbLine;
    const u8* cr = this->crLine;
    const i32 w = this->columns;
    writeRow<1, Layout>(*this, this->kernel(), this->rgbRow, y, [=](i32 x) {
        return cositedAt(
            x, w,
            [=](i32 i) {
                return ChromaPair{avg2(cbAbove[i], cb[i]), avg2(crAbove[i], cr[i])};
            },
            [=](i32 i) {
                return ChromaPair{avg4(cbAbove[i], cb[i], cbAbove[i + 1], cb[i + 1]),
                                  avg4(crAbove[i], cr[i], crAbove[i + 1], cr[i + 1])};
            });
    });
    this->rgbRow += 1;
}

template class Image_Arithmetic<Image_YCC2DIBConverter>;
template class Image_Arithmetic<Image_YCC2PixConverter>;
template class Image_Arithmetic<Image_YCC2RGBConverter>;
template class Image_Lookup<Image_YCC2DIBConverter>;
template class Image_Lookup<Image_YCC2PixConverter>;
template class Image_Lookup<Image_YCC2RGBConverter>;
template class Image_YCC2RGBLines<Image_Arithmetic<Image_YCC2DIBConverter>, Image_DIBLayout>;
template class Image_YCC2RGBLines<Image_Lookup<Image_YCC2DIBConverter>, Image_DIBLayout>;
template class Image_YCC2RGBLines<Image_Arithmetic<Image_YCC2PixConverter>, Image_PixLayout>;
template class Image_YCC2RGBLines<Image_Lookup<Image_YCC2PixConverter>, Image_PixLayout>;
template class Image_YCC2RGBLines<Image_Arithmetic<Image_YCC2RGBConverter>, Image_RGBLayout>;
template class Image_YCC2RGBLines<Image_Lookup<Image_YCC2RGBConverter>, Image_RGBLayout>;
