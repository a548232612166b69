// RGB to YCbCr: the two per-pixel methods and the line operations of the six classes. Centred
// chroma is the box average of the pixels a sample covers; co-sited chroma is the [1 2 1] filter
// on the sample's own pixel, dropped at the edges of the rectangle.
#include <algorithm>

#include "color_method.h"
#include "imagefile/color_tables.h"

using color::clampByte;
using color::roundedShift;

// Arithmetic: 16.16 fixed point from the band's own coefficients. A pixel's contribution to a
// chroma sample is its colour difference, about twice the centred chroma.
template <>
struct Image_ArithmeticKernel<false> {
    Image_ArithmeticKernel(i32 red, i32 green, i32 blue)
        : kr(red),
          kg(green),
          kb(blue),
          byBlue(u32(std::max(65536 - blue, 1))),
          byRed(u32(std::max(65536 - red, 1))) {}

    i32 kr, kg, kb;
    color::Divisor byBlue, byRed;  // 1 - kb and 1 - kr

    i32 lumaSum(i32 r, i32 g, i32 b) const { return r * kr + g * kg + b * kb; }
    static u8 lumaOf(i32 sum) { return sum >= 0xFF8000 ? u8(255) : u8((sum + 0x8000) >> 16); }
    u8 luma(i32 r, i32 g, i32 b) const { return lumaOf(lumaSum(r, g, b)); }

    void pixel(i32 r, i32 g, i32 b, u8& y, i32& cb, i32& cr) const {
        const i32 sum = lumaSum(r, g, b);
        y = lumaOf(sum);
        cb = i16(byBlue.quotient(i32(b * 65536 - sum)));
        cr = i16(byRed.quotient(i32(r * 65536 - sum)));
    }

    // A sum of 2^shift differences, cut to 16 bits, divided once.
    static u8 chroma(i32 sum, int shift) {
        const int n = shift + 1;
        return clampByte(roundedShift(i16(sum) + (128 << n), n));
    }
};

// Tables: BT.601 only. A pixel's contribution is its own Cb or Cr byte.
template <>
struct Image_LookupKernel<false> {
    static bool tablesMade() { return TRGB_YCC_TABLE != nullptr; }

    const u16* red = yFromRed;
    const u16* green = yFromGreen;
    const u16* blue = yFromBlue;
    const u8* cbOf = cbFromDifference;
    const u8* crOf = crFromDifference;

    u8 luma(i32 r, i32 g, i32 b) const { return u8((red[r] + green[g] + blue[b]) >> 8); }

    void pixel(i32 r, i32 g, i32 b, u8& y, i32& cb, i32& cr) const {
        const i32 luma = this->luma(r, g, b);
        y = u8(luma);
        cb = cbOf[b - luma + 255];
        cr = crOf[r - luma + 255];
    }

    static u8 chroma(i32 sum, int shift) { return shift == 0 ? u8(sum) : u8(roundedShift(sum, shift)); }
};

// Line operations

namespace {

struct Contribution {
    i32 cb, cr;
};

template <class Layout, class Kernel>
Contribution onePixel(const Kernel k, const u8* pixel, u8& y) {
    i32 r, g, b;
    Layout::load(pixel, r, g, b);
    Contribution c;
    k.pixel(r, g, b, y, c.cb, c.cr);
    return c;
}

// Pixels of rows rgbRow and rgbRow + 1; their luma goes to y and one band row below.
template <class Layout, class Kernel>
Contribution twoRows(const Kernel k, const u8* upper, const u8* lower, u8* y, i32 bandWidth) {
    const Contribution a = onePixel<Layout>(k, upper, y[0]);
    const Contribution b = onePixel<Layout>(k, lower, y[bandWidth]);
    return {i16(a.cb + b.cb), i16(a.cr + b.cr)};
}

// The vertical [1 2 1] filter over rows rgbRow - 1, rgbRow and rgbRow + 1.
template <class Layout, class Kernel>
Contribution threeRows(const Kernel k, const u8* above, const u8* upper, const u8* lower, u8* y,
                       i32 bandWidth) {
    u8 unused;
    const Contribution a = onePixel<Layout>(k, above, unused);
    const Contribution b = onePixel<Layout>(k, upper, y[0]);
    const Contribution c = onePixel<Layout>(k, lower, y[bandWidth]);
    return {i16(a.cb + 2 * b.cb + c.cb), i16(a.cr + 2 * b.cr + c.cr)};
}

// The three ways a row of chroma samples is made from the columns of a rectangle. column(x)
// writes the luma of column x and gives its contribution, a sum of 2^shift pixels.
template <class Kernel>
struct ChromaRow {
    u8* cb;
    u8* cr;

    void put(i32 i, Contribution c, int shift) const {
        cb[i] = Kernel::chroma(c.cb, shift);
        cr[i] = Kernel::chroma(c.cr, shift);
    }

    // Full resolution: sample x from column x.
    template <class Column>
    void full(i32 w, int shift, Column column) const {
        for (i32 x = 0; x < w; ++x) put(x, column(x), shift);
    }

    // Halved, centred: sample k from columns 2k and 2k + 1; an odd row's last from its column.
    template <class Column>
    void box(i32 w, int shift, Column column) const {
        i32 x = 0;
        for (; x + 1 < w; x += 2) {
            const Contribution a = column(x), b = column(x + 1);
            put(x / 2, {a.cb + b.cb, a.cr + b.cr}, shift + 1);
        }
        if (x < w) put(x / 2, column(x), shift);
    }

    // Halved, co-sited: sample k from the [1 2 1] filter over columns 2k - 1, 2k, 2k + 1; the
    // first sample, and an odd row's last, from their one column.
    template <class Column>
    void filtered(i32 w, int shift, Column column) const {
        put(0, column(0), shift);
        if (w == 1) return;
        Contribution before = column(1);
        i32 k = 1;
        for (i32 x = 2; x + 1 < w; x += 2, ++k) {
            const Contribution on = column(x), after = column(x + 1);
            put(k, {before.cb + 2 * on.cb + after.cb, before.cr + 2 * on.cr + after.cr}, shift + 2);
            before = after;
        }
        if (w % 2 != 0) put(k, column(w - 1), shift);
    }
};

// How a row of chroma samples is made: at full resolution, or halved centred or co-sited.
enum Pattern { Full, Box, Filtered };

// A halved row of odd width fills the band's even luma width with a copy of its last sample.
void repeatLastLuma(u8* y, i32 w) {
    if (w % 2 != 0) y[w] = y[w - 1];
}

}  // namespace

template <class Method, class Layout>
template <int rgbRows, int pattern>
void Image_RGB2YCCLines<Method, Layout>::convertRows() {
    const auto k = this->kernel();
    const i32 first = rgbRows == 3 ? this->rgbRow - 1 : this->rgbRow;
    const u8* row[3] = {};
    for (int i = 0; i < rgbRows; ++i) row[i] = Layout::pixel(*this->rgb, first + i, this->left);
    u8* y = this->yLine;
    const i32 bandWidth = this->ycc->width, w = this->columns;
    auto column = [&](i32 x) {
        const i32 at = x * Layout::pixelBytes;
        if constexpr (rgbRows == 1) {
            return onePixel<Layout>(k, row[0] + at, y[x]);
        } else if constexpr (rgbRows == 2) {
            return twoRows<Layout>(k, row[0] + at, row[1] + at, y + x, bandWidth);
        } else {
            return threeRows<Layout>(k, row[0] + at, row[1] + at, row[2] + at, y + x, bandWidth);
        }
    };
    const ChromaRow<typename Method::Kernel> chroma{this->cbLine, this->crLine};
    constexpr int shift = rgbRows - 1;
    if constexpr (pattern == Full) {
        chroma.full(w, shift, column);
    } else if constexpr (pattern == Box) {
        chroma.box(w, shift, column);
    } else {
        chroma.filtered(w, shift, column);
    }
    const i32 lumaRows = rgbRows == 1 ? 1 : 2;
    if constexpr (pattern != Full) {
        for (i32 i = 0; i < lumaRows; ++i) repeatLastLuma(y + std::ptrdiff_t(i) * bandWidth, w);
    }
    this->rgbRow += lumaRows;
}

template <class Method, class Layout>
void Image_RGB2YCCLines<Method, Layout>::copyLine() {
    convertRows<1, Full>();
}

template <class Method, class Layout>
void Image_RGB2YCCLines<Method, Layout>::centeredSingleLine() {
    convertRows<1, Box>();
}

template <class Method, class Layout>
void Image_RGB2YCCLines<Method, Layout>::centeredMultiLine() {
    convertRows<2, Full>();
}

template <class Method, class Layout>
void Image_RGB2YCCLines<Method, Layout>::centeredSquareLine() {
    convertRows<2, Box>();
}

template <class Method, class Layout>
void Image_RGB2YCCLines<Method, Layout>::cositedYLine() {
    const auto k = this->kernel();
    const u8* pixel = Layout::pixel(*this->rgb, this->rgbRow, this->left);
    u8* y = this->yLine;
    for (i32 x = 0; x < this->columns; ++x, pixel += Layout::pixelBytes) {
        i32 r, g, b;
        Layout::load(pixel, r, g, b);
        y[x] = k.luma(r, g, b);
    }
    if (this->hShift) repeatLastLuma(y, this->columns);
    this->rgbRow += 1;
}

template <class Method, class Layout>
void Image_RGB2YCCLines<Method, Layout>::cositedSingleLine() {
    convertRows<1, Filtered>();
}

template <class Method, class Layout>
void Image_RGB2YCCLines<Method, Layout>::cositedMultiLine() {
    convertRows<3, Full>();
}

template <class Method, class Layout>
void Image_RGB2YCCLines<Method, Layout>::cositedSquareLine() {
    convertRows<3, Filtered>();
}

template <class Method, class Layout>
void Image_RGB2YCCLines<Method, Layout>::centeredColumn(const u8* upper, const u8* lower, u8* y, i16& cbSum,
                                                        i16& crSum) {
    const Contribution c = twoRows<Layout>(this->kernel(), upper, lower, y, this->ycc->width);
    cbSum = i16(cbSum + c.cb);
    crSum = i16(crSum + c.cr);
}

template <class Method, class Layout>
void Image_RGB2YCCLines<Method, Layout>::cositedColumn(const u8* above, const u8* upper, const u8* lower,
                                                       u8* y, i16& cbSum, i16& crSum) {
    const Contribution c = threeRows<Layout>(this->kernel(), above, upper, lower, y, this->ycc->width);
    cbSum = i16(c.cb);
    crSum = i16(c.cr);
}

template class Image_Arithmetic<Image_DIB2YCCConverter>;
template class Image_Arithmetic<Image_RGB2YCCConverter>;
template class Image_Arithmetic<Image_Pix2YCCConverter>;
template class Image_Lookup<Image_DIB2YCCConverter>;
template class Image_Lookup<Image_RGB2YCCConverter>;
template class Image_Lookup<Image_Pix2YCCConverter>;
template class Image_RGB2YCCLines<Image_Arithmetic<Image_DIB2YCCConverter>, Image_DIBLayout>;
template class Image_RGB2YCCLines<Image_Lookup<Image_DIB2YCCConverter>, Image_DIBLayout>;
template class Image_RGB2YCCLines<Image_Arithmetic<Image_RGB2YCCConverter>, Image_RGBLayout>;
template class Image_RGB2YCCLines<Image_Lookup<Image_RGB2YCCConverter>, Image_RGBLayout>;
template class Image_RGB2YCCLines<Image_Arithmetic<Image_Pix2YCCConverter>, Image_PixLayout>;
template class Image_RGB2YCCLines<Image_Lookup<Image_Pix2YCCConverter>, Image_PixLayout>;
