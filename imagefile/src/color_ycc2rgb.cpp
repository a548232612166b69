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

    // The red and blue of a pixel from its chroma terms come out of 16-bit sums: with
    // term = q x 2^16 + f, the rounded byte of y x 2^16 + term is y + q, plus 1 when f is above
    // one half, or equal to it with y + q odd, clamped to 0..255. The terms of a run of a row,
    // split so, one entry a chroma sample.
    struct Terms {
        i16 redNear[256], redTie[256], blueNear[256], blueTie[256];
        void set(i32 j, const Chroma& c) {
            auto split = [](i32 t, i16& near, i16& tie) {
                const i32 f = t & 0xFFFF;
                near = i16((t >> 16) + (f > 32768));
                tie = i16(f == 32768);
            };
            split(c.red, redNear[j], redTie[j]);
            split(c.blue, blueNear[j], blueTie[j]);
        }
    };

    // The first pixels of a row from luma y and each pixel's terms, as pixel() makes them, eight
    // at a time where the products fit the 16-bit multiplier; how many it made.
    static constexpr bool kBatched = true;
    template <i32 share>
    i32 pixels(const u8* y, const Terms& t, i32 n, u8* r, u8* g, u8* b) const {
        i32 x = 0;
#if defined(__SSE2__)
        if (kr < 32768 && kb < 32768 && byGreen.multiplier() <= 0xFFFFFFFFu) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i ceiling = _mm_set1_epi32(greenCeiling), halfGreen = _mm_set1_epi32(kg >> 1);
            const __m128i weights = _mm_set1_epi32(kr | kb << 16);
            const __m128i multiplier = _mm_set1_epi32(i32(u32(byGreen.multiplier())));
            const __m128i shift = _mm_cvtsi32_si128(byGreen.shift());
            auto green = [&](__m128i luma, __m128i products) {
                __m128i v = _mm_sub_epi32(_mm_add_epi32(_mm_slli_epi32(luma, 16), halfGreen), products);
                v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
                const __m128i over = _mm_cmpgt_epi32(v, ceiling);
                v = _mm_or_si128(_mm_and_si128(over, ceiling), _mm_andnot_si128(over, v));
                const __m128i even = _mm_srl_epi64(_mm_mul_epu32(v, multiplier), shift);
                const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), multiplier), shift);
                return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
            };
            for (; x + 8 <= n; x += 8) {
                // The terms of eight pixels: eight chroma samples, or four each taken twice.
                auto load = [&](const i16* field) {
                    if constexpr (share == 2) {
                        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(field + x / 2));
                        return _mm_unpacklo_epi16(v, v);
                    } else {
                        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + x));
                    }
                };
                const __m128i redNear = load(t.redNear), redTie = load(t.redTie);
                const __m128i blueNear = load(t.blueNear), blueTie = load(t.blueTie);
                const __m128i luma =
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero);
                const __m128i rs = _mm_add_epi16(luma, redNear), bs = _mm_add_epi16(luma, blueNear);
                const __m128i r8 = _mm_packus_epi16(_mm_add_epi16(rs, _mm_and_si128(redTie, rs)), zero);
                const __m128i b8 = _mm_packus_epi16(_mm_add_epi16(bs, _mm_and_si128(blueTie, bs)), zero);
                const __m128i rb = _mm_unpacklo_epi8(r8, zero), bb = _mm_unpacklo_epi8(b8, zero);
                const __m128i lo = green(_mm_unpacklo_epi16(luma, zero),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(rb, bb), weights));
                const __m128i hi = green(_mm_unpackhi_epi16(luma, zero),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(rb, bb), weights));
                const __m128i g8 = _mm_packus_epi16(_mm_packs_epi32(lo, hi), zero);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(r + x), r8);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(g + x), g8);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(b + x), b8);
            }
        }
#endif
        return x;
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

// Stores n pixels of a row; more pixels of the row follow when `more`.
template <class Layout>
void storeRun(u8* out, const u8* r, const u8* g, const u8* b, i32 n, bool more) {
    i32 i = 0;
#if defined(__SSE2__)
    if constexpr (Layout::pixelBytes == 3) {
        // Eight pixels as four 8-byte stores 6 bytes apart: the last two bytes of each store are
        // written again by the next, the last store's by the pixel after the eight.
        const __m128i zero = _mm_setzero_si128(), low = _mm_set_epi32(0, -1, 0, -1);
        auto bytes = [&](int offset, i32 at) {
            const u8* from = offset == Layout::redByte ? r : offset == Layout::greenByte ? g : b;
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + at));
        };
        for (; i + 8 < n || (i + 8 == n && more); i += 8) {
            const __m128i first = _mm_unpacklo_epi8(bytes(0, i), bytes(1, i));
            const __m128i third = _mm_unpacklo_epi8(bytes(2, i), zero);
            for (int half = 0; half < 2; ++half) {
                // Four pixels as words, then two pixels in each 64-bit lane: six bytes.
                const __m128i w = half ? _mm_unpackhi_epi16(first, third) : _mm_unpacklo_epi16(first, third);
                const __m128i packed =
                    _mm_or_si128(_mm_and_si128(w, low), _mm_slli_epi64(_mm_srli_epi64(w, 32), 24));
                u8* to = out + std::ptrdiff_t(i + 4 * half) * 3;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 6), _mm_unpackhi_epi64(packed, packed));
            }
        }
    }
#endif
    for (; i < n; ++i) Layout::store(out + std::ptrdiff_t(i) * Layout::pixelBytes, r[i], g[i], b[i]);
}

// RGB rows of a rectangle from `rows` luma rows (y, then every yStride bytes) sharing one row of
// chroma: pixel x takes luma y[x] and the chroma chromaOf(x / share), so a chroma pair shared by
// several pixels is converted once. The kernel comes by value: no byte stored can then alias it.
template <i32 share, class Layout, class Kernel, class ChromaOf>
void writeRows(const Image_ColorConverter& c, const Kernel k, i32 row, const u8* y, i32 yStride, i32 rows,
               ChromaOf chromaOf) {
    const i32 w = c.columns;
    if constexpr (requires { Kernel::kBatched; }) {
        // In runs: every pixel's chroma terms, then each row's pixels together, then the stores.
        constexpr i32 kRun = 256;
        typename Kernel::Terms terms;
        u8 r[kRun], g[kRun], b[kRun];
        for (i32 x0 = 0; x0 < w; x0 += kRun) {
            const i32 n = std::min(kRun, w - x0);
            for (i32 i = 0; i < n; i += share) {
                const ChromaPair pair = chromaOf((x0 + i) / share);
                terms.set(i / share, k.chroma(pair.cb, pair.cr));
            }
            for (i32 j = 0; j < rows; ++j) {
                const u8* luma = y + std::ptrdiff_t(j) * yStride + x0;
                // What the batch leaves, one pixel at a time.
                for (i32 i = k.template pixels<share>(luma, terms, n, r, g, b); i < n; ++i) {
                    const ChromaPair pair = chromaOf((x0 + i) / share);
                    k.pixel(luma[i], k.chroma(pair.cb, pair.cr), r[i], g[i], b[i]);
                }
                storeRun<Layout>(Layout::pixel(*c.rgb, row + j, c.left + x0), r, g, b, n, x0 + n < w);
            }
        }
        return;
    }
    for (i32 j = 0; j < rows; ++j) {
        u8* out = Layout::pixel(*c.rgb, row + j, c.left);
        const u8* luma = y + std::ptrdiff_t(j) * yStride;
        for (i32 x = 0; x < w; x += share) {
            const ChromaPair pair = chromaOf(x / share);
            const auto chroma = k.chroma(pair.cb, pair.cr);
            for (i32 i = 0; i < share && x + i < w; ++i) {
                u8 r, g, b;
                k.pixel(luma[x + i], chroma, r, g, b);
                Layout::store(out + std::ptrdiff_t(x + i) * Layout::pixelBytes, r, g, b);
            }
        }
    }
}

template <i32 share, class Layout, class Kernel, class ChromaOf>
void writeRow(const Image_ColorConverter& c, const Kernel k, i32 row, const u8* y, ChromaOf chromaOf) {
    writeRows<share, Layout>(c, k, row, y, 0, 1, chromaOf);
}

// The centred lines: one chroma row for `rows` luma rows from yLine, each sample for `share`
// pixels.
template <i32 share, class Layout, class Kernel>
void centeredRows(Image_ColorConverter& c, const Kernel k, i32 rows) {
    const u8* cb = c.cbLine;
    const u8* cr = c.crLine;
    writeRows<share, Layout>(c, k, c.rgbRow, c.yLine, c.ycc->width, rows, [=](i32 j) {
        return ChromaPair{cb[j], cr[j]};
    });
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
