// Colour converters: the planes of an Image_YCC into the pixels of an Image_RGB or back, one band
// of rows at a time, so that a JPEG decoder can deliver a picture in MCU rows and an encoder can
// take one in bands. Six families, one for each direction and RGB layout; each has an arithmetic
// class that works from the band's own luma coefficients and a table class for BT.601 once the
// tables are made (color_tables.h). The factories choose.
//
// A converter is bound to a rectangle of an RGB image by initialize and then given bands with
// copy, each band going on where the previous one ended. Co-sited 4:2:0 and 4:4:0 towards RGB hold
// back the last odd row of a band until the next band brings the chroma row below it; a converter
// deleted before its last band drops that row.
#pragma once

#include <cstddef>
#include <type_traits>

#include "imagefile/image.h"

class Image_ColorConverter {
public:
    Image_ColorConverter() = default;
    Image_ColorConverter(const Image_ColorConverter&) = delete;
    Image_ColorConverter& operator=(const Image_ColorConverter&) = delete;

    // The virtual operations, in their table order.
    virtual void centered(i32 rows);
    virtual void squareLinePad() = 0;
    virtual void cosited(i32 rows) = 0;
    virtual i16 setup(const Image_YCC* band, i32 column, i32 row, i32& rows);
    virtual void copyLine() = 0;
    virtual void centeredSingleLine() = 0;
    virtual void centeredMultiLine() = 0;
    virtual void centeredSquareLine() = 0;
    virtual ~Image_ColorConverter() = default;
    virtual i16 initialize(const Image_RGB* image, i32 left, i32 top, i32 columns, i32 rows);

    // Converts one band whose rows start at (column, row) of its planes.
    i16 copy(const Image_YCC* band, i32 column, i32 row);
    // The margins of a band after copy(band, 0, 0) of a whole picture towards YCbCr: every sample
    // that holds no picture becomes luma 165 or chroma 128.
    i16 padImage(const Image_YCC* band);

    // New converters for bands with these luma coefficients; the caller deletes them. Null only
    // when memory runs out.
    static Image_ColorConverter* ycc2dib(const Image_Rational coefficients[3]);
    static Image_ColorConverter* ycc2pix(const Image_Rational coefficients[3]);
    static Image_ColorConverter* ycc2rgb(const Image_Rational coefficients[3]);
    static Image_ColorConverter* dib2ycc(const Image_Rational coefficients[3]);
    static Image_ColorConverter* rgb2ycc(const Image_Rational coefficients[3]);
    static Image_ColorConverter* pix2ycc(const Image_Rational coefficients[3]);

    const Image_RGB* rgb = nullptr;
    i32 left = 0;
    i32 rgbRow = 0;  // the RGB row the next line operation reads or writes
    i32 columns = 0;
    i32 rowsLeft = 0;  // rows of the rectangle not yet given to a band
    i16 hShift = 0;
    i16 vShift = 0;
    const Image_YCC* ycc = nullptr;
    u8* yLine = nullptr;
    u8* cbLine = nullptr;
    u8* crLine = nullptr;

protected:
    void advance(i32 lumaRows, i32 chromaRows);
};

// YCbCr to RGB: the frame the three families share.
class Image_YCC2RGBFamily : public Image_ColorConverter {
public:
    ~Image_YCC2RGBFamily() override;
    void squareLinePad() override {}
    void cosited(i32 rows) override;
    i16 setup(const Image_YCC* band, i32 column, i32 row, i32& rows) override;
    void copyLine() override;
    i16 initialize(const Image_RGB* image, i32 left, i32 top, i32 columns, i32 rows) override;

    // One RGB row from a luma row and its chroma rows.
    virtual void convertLine(const u8* y, const u8* cb, const u8* cr) = 0;
    virtual void cositedSingleLine(const u8* y, const u8* cb, const u8* cr) = 0;
    // A row between the chroma row given and the current one.
    virtual void cositedMultiLine(const u8* y, const u8* cbAbove, const u8* crAbove) = 0;
    virtual void cositedSquareLine(const u8* y, const u8* cbAbove, const u8* crAbove) = 0;

    u8* lineCache = nullptr;  // a luma row of columns bytes, then its Cb and Cr rows
    u8* cacheCb = nullptr;
    u8* cacheCr = nullptr;
    bool lineHeld = false;

private:
    // A row on a chroma row: cositedSingleLine, or convertLine without horizontal halving.
    void convertOnChromaRow(const u8* y, const u8* cb, const u8* cr);
    void holdLine();
    void convertHeldLine();
    void dropHeldLine();
};

// RGB to YCbCr: the frame the three families share.
class Image_RGB2YCCFamily : public Image_ColorConverter {
public:
    void squareLinePad() override;
    void cosited(i32 rows) override;
    i16 initialize(const Image_RGB* image, i32 left, i32 top, i32 columns, i32 rows) override;

    // Luma only, for the row under the top row of the rectangle.
    virtual void cositedYLine() = 0;
    virtual void cositedSingleLine() = 0;
    virtual void cositedMultiLine() = 0;
    virtual void cositedSquareLine() = 0;

    i32 firstBand = 0;  // the next band begins at the top of the rectangle
};

class Image_YCC2DIBConverter : public Image_YCC2RGBFamily {};
class Image_YCC2PixConverter : public Image_YCC2RGBFamily {};
class Image_YCC2RGBConverter : public Image_YCC2RGBFamily {};
class Image_DIB2YCCConverter : public Image_RGB2YCCFamily {};
class Image_RGB2YCCConverter : public Image_RGB2YCCFamily {};
class Image_Pix2YCCConverter : public Image_RGB2YCCFamily {};

// Where a pixel of an Image_RGB lies and in which byte order: red, green and blue at the byte
// offsets given, a PixMap's first byte written 0.
template <i32 bytes, bool bottomUp, int red, int green, int blue>
struct Image_PixelLayout {
    static constexpr i32 pixelBytes = bytes;
    static constexpr int redByte = red, greenByte = green, blueByte = blue;
    static u8* pixel(const Image_RGB& image, i32 row, i32 column) {
        const i32 bufferRow = bottomUp ? image.height - 1 - row : row;
        return image.data + std::ptrdiff_t(bufferRow) * image.rowBytes + std::ptrdiff_t(column) * bytes;
    }
    static void store(u8* p, u8 r, u8 g, u8 b) {
        if constexpr (bytes == 4) p[0] = 0;
        p[red] = r;
        p[green] = g;
        p[blue] = b;
    }
    static void load(const u8* p, i32& r, i32& g, i32& b) {
        r = p[red];
        g = p[green];
        b = p[blue];
    }
};
using Image_DIBLayout = Image_PixelLayout<3, true, 2, 1, 0>;
using Image_PixLayout = Image_PixelLayout<4, false, 1, 2, 3>;
using Image_RGBLayout = Image_PixelLayout<3, false, 0, 1, 2>;

// The per-pixel methods, one layer over each family. Kernel is a method's state for one line,
// held in locals while the line runs; each direction has its own.
template <bool towardsRGB>
struct Image_ArithmeticKernel;
template <bool towardsRGB>
struct Image_LookupKernel;

template <class Family>
inline constexpr bool Image_TowardsRGB = std::is_base_of_v<Image_YCC2RGBFamily, Family>;

// From the band's own luma weights, taken by setup from every band in 16.16. Coefficients come
// from files: setup refuses with 1004 those outside 0..1 and those on which the arithmetic would
// divide by zero (a green weight of 0 towards RGB, a red or blue weight of 1 towards YCbCr).
template <class Family>
class Image_Arithmetic : public Family {
public:
    i16 setup(const Image_YCC* band, i32 column, i32 row, i32& rows) override;

    i32 kr = 0;
    i32 kg = 0;
    i32 kb = 0;

protected:
    using Kernel = Image_ArithmeticKernel<Image_TowardsRGB<Family>>;
    Kernel kernel() const;
};

// From the BT.601 tables of color_tables.h.
template <class Family>
class Image_Lookup : public Family {
public:
    // 1 when the tables are made and the coefficients are BT.601's.
    static i32 isAvail(const Image_Rational coefficients[3]);

protected:
    using Kernel = Image_LookupKernel<Image_TowardsRGB<Family>>;
    Kernel kernel() const;
};

// The line operations, written once for every method and layout.
template <class Method, class Layout>
class Image_YCC2RGBLines : public Method {
public:
    void centeredSingleLine() override;
    void centeredMultiLine() override;
    void centeredSquareLine() override;
    void convertLine(const u8* y, const u8* cb, const u8* cr) override;
    void cositedSingleLine(const u8* y, const u8* cb, const u8* cr) override;
    void cositedMultiLine(const u8* y, const u8* cbAbove, const u8* crAbove) override;
    void cositedSquareLine(const u8* y, const u8* cbAbove, const u8* crAbove) override;
};

template <class Method, class Layout>
class Image_RGB2YCCLines : public Method {
public:
    void copyLine() override;
    void centeredSingleLine() override;
    void centeredMultiLine() override;
    void centeredSquareLine() override;
    void cositedYLine() override;
    void cositedSingleLine() override;
    void cositedMultiLine() override;
    void cositedSquareLine() override;

    // The pixels at upper (row rgbRow) and lower (the row below): their luma at y and one band
    // row below, their chroma contributions added to the sums.
    void centeredColumn(const u8* upper, const u8* lower, u8* y, i16& cbSum, i16& crSum);
    // The same for rows rgbRow - 1, rgbRow and rgbRow + 1: each sum becomes the [1 2 1] sum.
    void cositedColumn(const u8* above, const u8* upper, const u8* lower, u8* y, i16& cbSum, i16& crSum);

private:
    // One line from rgbRows RGB rows (1; 2 from rgbRow; 3 from rgbRow - 1) in one of the three
    // ways chroma is made along a row.
    template <int rgbRows, int pattern>
    void convertRows();
};

class Image_CalcYCC2DIB final
    : public Image_YCC2RGBLines<Image_Arithmetic<Image_YCC2DIBConverter>, Image_DIBLayout> {};
class Image_TableYCC2DIB final
    : public Image_YCC2RGBLines<Image_Lookup<Image_YCC2DIBConverter>, Image_DIBLayout> {};
class Image_CalcYCC2Pix final
    : public Image_YCC2RGBLines<Image_Arithmetic<Image_YCC2PixConverter>, Image_PixLayout> {};
class Image_TableYCC2Pix final
    : public Image_YCC2RGBLines<Image_Lookup<Image_YCC2PixConverter>, Image_PixLayout> {};
class Image_CalcYCC2RGB final
    : public Image_YCC2RGBLines<Image_Arithmetic<Image_YCC2RGBConverter>, Image_RGBLayout> {};
class Image_TableYCC2RGB final
    : public Image_YCC2RGBLines<Image_Lookup<Image_YCC2RGBConverter>, Image_RGBLayout> {};

class Image_CalcDIB2YCC final
    : public Image_RGB2YCCLines<Image_Arithmetic<Image_DIB2YCCConverter>, Image_DIBLayout> {};
class Image_TableDIB2YCC final
    : public Image_RGB2YCCLines<Image_Lookup<Image_DIB2YCCConverter>, Image_DIBLayout> {};
class Image_CalcRGB2YCC final
    : public Image_RGB2YCCLines<Image_Arithmetic<Image_RGB2YCCConverter>, Image_RGBLayout> {};
class Image_TableRGB2YCC final
    : public Image_RGB2YCCLines<Image_Lookup<Image_RGB2YCCConverter>, Image_RGBLayout> {};
class Image_CalcPix2YCC final
    : public Image_RGB2YCCLines<Image_Arithmetic<Image_Pix2YCCConverter>, Image_PixLayout> {};
class Image_TablePix2YCC final
    : public Image_RGB2YCCLines<Image_Lookup<Image_Pix2YCCConverter>, Image_PixLayout> {};
