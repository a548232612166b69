// The converter frame: binding, the two drivers, the held-back co-sited row, the margins of a
// band, the factories, and the picture conversions of Image_YCC and Image_RGB built on them.
#include "imagefile/color_converter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

using i64 = std::int64_t;

}  // namespace

// Image_ColorConverter

i16 Image_ColorConverter::initialize(const Image_RGB* image, i32 first, i32 top, i32 width, i32 rows) {
    if (rows <= 0 || width <= 0 || !image || first < 0 || top < 0) return IF_OutOfRange;
    // The sums are formed in 64 bits, so a first or top near the 32-bit limit cannot wrap and slip
    // past the check.
    if (i64(first) + width > image->width || i64(top) + rows > image->height) return IF_OutOfRange;
    // Only the pointer is kept, so the picture must outlive the copies made from it. One
    // initialize serves a run of bands, with rowsLeft counting down from copy to copy.
    rgb = image;
    left = first;
    rgbRow = top;
    columns = width;
    rowsLeft = rows;
    return IF_NoError;
}

// Checks the band, points the three line pointers at (column, row) and claims the rows this copy
// will convert. It needs a successful initialize first and answers IF_WrongState without one.
i16 Image_ColorConverter::setup(const Image_YCC* band, i32 column, i32 row, i32& rows) {
    if (!rgb) return IF_WrongState;
    if (!band || column < 0 || row < 0) return IF_OutOfRange;
    if (band->hSubsampling < 1 || band->hSubsampling > 2 || band->vSubsampling < 1 ||
        band->vSubsampling > 2) {
        return IF_Unsupported;
    }
    hShift = i16(band->hSubsampling - 1);
    vShift = i16(band->vSubsampling - 1);
    // With 20 rows left and bands of 16 rows, the first copy takes 16 and the second 4. A start
    // below the band's end gives a negative count, which the next test refuses.
    rows = std::min(band->height - row, rowsLeft);
    // The start must fall on a chroma sample, or the shifts below would pair luma with the wrong
    // chroma. At 2 x 2, column 6 and row 4 lead to chroma column 3 and chroma row 2.
    if (column % band->hSubsampling != 0 || row % band->vSubsampling != 0 || rows < 0 ||
        i64(column) + columns > band->width) {
        return IF_OutOfRange;
    }
    ycc = band;
    yLine = band->yPlane + std::ptrdiff_t(row) * band->width + column;
    const std::ptrdiff_t chroma = std::ptrdiff_t(row >> vShift) * band->chromaWidth + (column >> hShift);
    cbLine = band->cbPlane + chroma;
    crLine = band->crPlane + chroma;
    // Taken off before any pixel is converted, because the co-sited YCbCr driver reads rowsLeft to
    // learn whether another band follows.
    rowsLeft -= rows;
    return IF_NoError;
}

i16 Image_ColorConverter::copy(const Image_YCC* band, i32 column, i32 row) {
    i32 rows = 0;
    const i16 status = setup(band, column, row, rows);
    if (status != IF_NoError) return status;
    if (band->positioning == Image_Centered) {
        centered(rows);
    } else {
        cosited(rows);
    }
    return IF_NoError;
}

// Luma and chroma step separately, because at halved height two luma rows share one chroma row and
// the co-sited drivers move them at different moments.
void Image_ColorConverter::advance(i32 lumaRows, i32 chromaRows) {
    yLine += std::ptrdiff_t(lumaRows) * ycc->width;
    cbLine += std::ptrdiff_t(chromaRows) * ycc->chromaWidth;
    crLine += std::ptrdiff_t(chromaRows) * ycc->chromaWidth;
}

void Image_ColorConverter::centered(i32 rows) {
    if (vShift) {
        // Each pass handles two picture rows and their shared chroma row, so 5 rows make two
        // passes and leave one row for the branch below.
        for (i32 i = 0; i < rows / 2; ++i) {
            hShift ? centeredSquareLine() : centeredMultiLine();
            advance(2, 1);
        }
        if (rows % 2 != 0) {
            // The unpaired row is converted alone. yLine must still point at it when squareLinePad
            // runs, so nothing advances in between; the next setup places the pointers anew.
            hShift ? centeredSingleLine() : copyLine();
            squareLinePad();
        }
        return;
    }
    for (i32 i = 0; i < rows; ++i) {
        hShift ? centeredSingleLine() : copyLine();
        advance(1, 1);
    }
}

// Fills what lies right of and below the picture in a band with the margin values. It works from
// rgbRow, so it belongs after the band's copy, when rgbRow has passed the converted rows.
i16 Image_ColorConverter::padImage(const Image_YCC* band) {
    if (!band || !band->yPlane || !rgb) return IF_NoError;
    const i32 width = band->width, height = band->height;
    const i32 hf = band->hSubsampling, vf = band->vSubsampling;
    // Rows of this band that hold picture data: all of them but in the last band.
    const i64 pictureRows = (i64(rgb->height) / height + 1) * height - rgbRow;
    // For a 21-row picture in 16-row bands at halved height, rgbRow is 21 after the second band,
    // so pictureRows is 32 - 21 = 11 and dataRows is 16 - 10 = 6: five picture rows and the
    // repeated one, which is kept.
    const i32 dataRows = pictureRows >= height ? height : height - i32(pictureRows) / vf * vf;
    const i32 dataWidth = std::min(width, (rgb->width + hf - 1) / hf * hf);
    for (i32 r = 0; r < height; ++r) {
        const i32 from = r < dataRows ? dataWidth : 0;
        std::memset(band->yPlane + std::ptrdiff_t(r) * width + from, Image_MarginLuma, size_t(width - from));
    }
    const i32 dataChromaRows = (dataRows + vf - 1) / vf;
    for (u8* plane : {band->cbPlane, band->crPlane}) {
        for (i32 k = 0; k < band->chromaRows(); ++k) {
            const i32 from = k < dataChromaRows ? dataWidth / hf : 0;
            std::memset(plane + std::ptrdiff_t(k) * band->chromaWidth + from, Image_MarginChroma,
                        size_t(band->chromaWidth - from));
        }
    }
    return IF_NoError;
}

namespace {

// The tables serve one set of coefficients, so any other set, or tables that are not made, falls
// back to the calculating class. The caller deletes the result, which is null when memory runs
// out.
template <class Table, class Calc>
Image_ColorConverter* choose(const Image_Rational coefficients[3]) {
    if (Table::isAvail(coefficients)) return new (std::nothrow) Table;
    return new (std::nothrow) Calc;
}

}  // namespace

Image_ColorConverter* Image_ColorConverter::ycc2dib(const Image_Rational coefficients[3]) {
    return choose<Image_TableYCC2DIB, Image_CalcYCC2DIB>(coefficients);
}
Image_ColorConverter* Image_ColorConverter::ycc2pix(const Image_Rational coefficients[3]) {
    return choose<Image_TableYCC2Pix, Image_CalcYCC2Pix>(coefficients);
}
Image_ColorConverter* Image_ColorConverter::ycc2rgb(const Image_Rational coefficients[3]) {
    return choose<Image_TableYCC2RGB, Image_CalcYCC2RGB>(coefficients);
}
Image_ColorConverter* Image_ColorConverter::dib2ycc(const Image_Rational coefficients[3]) {
    return choose<Image_TableDIB2YCC, Image_CalcDIB2YCC>(coefficients);
}
Image_ColorConverter* Image_ColorConverter::rgb2ycc(const Image_Rational coefficients[3]) {
    return choose<Image_TableRGB2YCC, Image_CalcRGB2YCC>(coefficients);
}
Image_ColorConverter* Image_ColorConverter::pix2ycc(const Image_Rational coefficients[3]) {
    return choose<Image_TablePix2YCC, Image_CalcPix2YCC>(coefficients);
}

// YCbCr to RGB

Image_YCC2RGBFamily::~Image_YCC2RGBFamily() {
    delete[] lineCache;
}

void Image_YCC2RGBFamily::copyLine() {
    convertLine(yLine, cbLine, crLine);
}

i16 Image_YCC2RGBFamily::initialize(const Image_RGB* image, i32 first, i32 top, i32 width, i32 rows) {
    // A row held for another rectangle belongs to nothing now.
    dropHeldLine();
    return Image_ColorConverter::initialize(image, first, top, width, rows);
}

i16 Image_YCC2RGBFamily::setup(const Image_YCC* band, i32 column, i32 row, i32& rows) {
    // A held row waits for the chroma row of a band in the same layout; any other band ends the
    // wait, and the cache, sized for this layout, goes.
    if (lineCache && band &&
        (band->hSubsampling - 1 != hShift || band->vSubsampling - 1 != vShift ||
         band->positioning == Image_Centered)) {
        // This must come before the base setup, which overwrites hShift: the held row is still in
        // the old layout. It takes the chroma row above it alone, as the one below will not come.
        if (lineHeld) convertHeldLine();
        dropHeldLine();
    }
    return Image_ColorConverter::setup(band, column, row, rows);
}

void Image_YCC2RGBFamily::convertOnChromaRow(const u8* y, const u8* cb, const u8* cr) {
    hShift ? cositedSingleLine(y, cb, cr) : convertLine(y, cb, cr);
}

// Keeps the buffer for the next held row, whereas dropHeldLine frees it and discards an
// unconverted row.
void Image_YCC2RGBFamily::convertHeldLine() {
    convertOnChromaRow(lineCache, cacheCb, cacheCr);
    lineHeld = false;
}

void Image_YCC2RGBFamily::dropHeldLine() {
    delete[] lineCache;
    lineCache = cacheCb = cacheCr = nullptr;
    lineHeld = false;
}

void Image_YCC2RGBFamily::holdLine() {
    // Rounded up so that an odd width keeps its last sample: 5 columns at halved width need 3
    // samples of each chroma, which makes a block of 5 + 2 * 3 = 11 bytes.
    const size_t chroma = size_t((columns + hShift) >> hShift);
    if (!lineCache) {
        // One block holds all three rows, and cacheCb and cacheCr point into it, so lineCache
        // alone is freed. Its size stays right because a new rectangle or another layout drops it
        // first.
        lineCache = new (std::nothrow) u8[size_t(columns) + 2 * chroma];
        if (!lineCache) {
            // Without room to wait, the row takes the chroma row it has.
            convertOnChromaRow(yLine, cbLine, crLine);
            return;
        }
        cacheCb = lineCache + columns;
        cacheCr = cacheCb + chroma;
    }
    std::memcpy(lineCache, yLine, size_t(columns));
    std::memcpy(cacheCb, cbLine, chroma);
    std::memcpy(cacheCr, crLine, chroma);
    lineHeld = true;
}

void Image_YCC2RGBFamily::cosited(i32 rows) {
    // A copy without rows leaves a held row waiting.
    if (rows <= 0) return;
    if (!vShift) {
        for (i32 i = 0; i < rows; ++i) {
            convertOnChromaRow(yLine, cbLine, crLine);
            advance(1, 1);
        }
        return;
    }
    // Even rows sit on a chroma row; an odd row lies between it and the next one.
    auto between = [this](const u8* y, const u8* cbAbove, const u8* crAbove) {
        hShift ? cositedSquareLine(y, cbAbove, crAbove) : cositedMultiLine(y, cbAbove, crAbove);
    };
    // The row held from the band before lies between its cached chroma and this band's first
    // chroma row, where setup has just put cbLine and crLine. It must be finished before those
    // pointers move.
    if (lineHeld) {
        between(lineCache, cacheCb, cacheCr);
        lineHeld = false;
    }
    // With 8 rows the loop converts rows 0 to 5, row 6 follows on its own chroma row and row 7 is
    // held or finished as the last. With 7 rows, row 6 ends the band.
    for (i32 i = 0; i < (rows - 1) / 2; ++i) {
        convertOnChromaRow(yLine, cbLine, crLine);
        advance(1, 0);
        const u8* cbAbove = cbLine;
        const u8* crAbove = crLine;
        // The chroma pointers step to the row below before the call, which is handed only the row
        // above.
        advance(0, 1);
        between(yLine, cbAbove, crAbove);
        advance(1, 0);
    }
    convertOnChromaRow(yLine, cbLine, crLine);
    if (rows % 2 != 0) return;
    advance(1, 0);
    if (rowsLeft != 0) {
        holdLine();
    } else {
        // The last row of the picture: the last chroma row stands for the missing next one.
        convertOnChromaRow(yLine, cbLine, crLine);
    }
}

// RGB to YCbCr

i16 Image_RGB2YCCFamily::initialize(const Image_RGB* image, i32 first, i32 top, i32 width, i32 rows) {
    firstBand = 1;
    return Image_ColorConverter::initialize(image, first, top, width, rows);
}

void Image_RGB2YCCFamily::squareLinePad() {
    // The luma row that completes the last row pair repeats the last picture row, from the
    // rectangle's first column to the end of the row.
    const i32 width = ycc->width;
    // yLine lies row * width + column bytes into the plane, so the remainder is the column: offset
    // 66 in a plane 16 wide is row 4, column 2. The band must have a luma row below yLine.
    const std::ptrdiff_t column = (yLine - ycc->yPlane) % width;
    std::memcpy(yLine + width, yLine, size_t(width - column));
}

void Image_RGB2YCCFamily::cosited(i32 rows) {
    if (rows <= 0) return;
    auto onChromaRow = [this] { hShift ? cositedSingleLine() : copyLine(); };
    if (vShift) {
        i32 pairs = rows / 2;
        // The top pair is split: row 0 gives chroma and luma, row 1 luma only. This leaves rgbRow
        // at the second pair, whose filter can then reach back to the row above it.
        if (firstBand && rows > 1) {
            // Nothing lies above the top row: its chroma is filtered across only.
            onChromaRow();
            advance(1, 1);
            cositedYLine();
            advance(1, 0);
            --pairs;
        }
        // With 6 rows in the first band, the two remaining passes filter rows 1 to 3 and 3 to 5.
        // In later bands the row above is read from the picture itself, so nothing is held between
        // copies.
        for (; pairs > 0; --pairs) {
            hShift ? cositedSquareLine() : cositedMultiLine();
            advance(2, 1);
        }
        if (rows % 2 != 0) {
            onChromaRow();
            squareLinePad();
        }
    } else {
        for (i32 i = 0; i < rows; ++i) {
            onChromaRow();
            advance(1, 1);
        }
    }
    firstBand = 0;
}

// Picture conversions

namespace {

using Factory = Image_ColorConverter* (*)(const Image_Rational coefficients[3]);

// Converts the whole picture as a single band, so rowsLeft is zero during the copy and no row
// stays held. The caller owns the result; every failure gives null.
Image_RGB* convertedToRGB(const Image_YCC& ycc, i32 pixelType, Factory factory) {
    if (!ycc.yPlane) return nullptr;
    auto* rgb = new (std::nothrow) Image_RGB;
    if (!rgb) return nullptr;
    Image_ColorConverter* converter = nullptr;
    i16 status = rgb->create(ycc.width, ycc.height, pixelType);
    if (status == IF_NoError) {
        converter = factory(ycc.coefficients);
        status = converter ? converter->initialize(rgb, 0, 0, ycc.width, ycc.height) : IF_NoMemory;
    }
    if (status == IF_NoError) status = converter->copy(&ycc, 0, 0);
    delete converter;
    if (status == IF_NoError && pixelType != Image_PackedRGB) status = rgb->padding();
    if (status != IF_NoError) {
        delete rgb;
        return nullptr;
    }
    return rgb;
}

// The picture cropped to the planes, or placed in their middle, in one band.
i16 convertedFromRGB(const Image_YCC& ycc, const Image_RGB* rgb, Factory factory) {
    if (!rgb || !rgb->data || !ycc.yPlane) return IF_OutOfRange;
    const i32 rows = std::min(rgb->height, ycc.height);
    const i32 width = std::min(rgb->width, ycc.width);
    Image_ColorConverter* converter = factory(ycc.coefficients);
    if (!converter) return IF_NoMemory;
    // A larger picture loses its edges evenly: 100 columns into planes 64 wide start at column 18.
    i16 status = converter->initialize(rgb, (rgb->width - width) / 2, (rgb->height - rows) / 2, width, rows);
    if (status == IF_NoError) {
        const i32 hf = ycc.hSubsampling, vf = ycc.vSubsampling;
        // Rounded down to a whole chroma sample, since setup refuses any other start: 50 columns
        // in planes 64 wide give (14 + 1) >> 1 = 7, then 6.
        const i32 column = ((ycc.width - width + hf - 1) >> 1) / hf * hf;
        const i32 row = ((ycc.height - rows + vf - 1) >> 1) / vf * vf;
        std::memset(ycc.yPlane, Image_MarginLuma, size_t(ycc.width) * size_t(ycc.height));
        // One fill covers both chroma planes, which relies on Cr starting right where Cb ends.
        // Both fills must precede the copy, which overwrites the picture's part.
        std::memset(ycc.cbPlane, Image_MarginChroma, 2 * size_t(ycc.chromaWidth) * size_t(ycc.chromaRows()));
        status = converter->copy(&ycc, column, row);
    }
    delete converter;
    return status;
}

}  // namespace

Image_RGB* Image_YCC::asDIB() const {
    return convertedToRGB(*this, Image_DIB, Image_ColorConverter::ycc2dib);
}
Image_RGB* Image_YCC::asPix() const {
    return convertedToRGB(*this, Image_PixMap, Image_ColorConverter::ycc2pix);
}
Image_RGB* Image_YCC::asRGB() const {
    return convertedToRGB(*this, Image_PackedRGB, Image_ColorConverter::ycc2rgb);
}

// The picture must already be in the layout named, because the factory alone decides how its
// pixels are read.
i16 Image_YCC::copyFromDIB(const Image_RGB* rgb) const {
    return convertedFromRGB(*this, rgb, Image_ColorConverter::dib2ycc);
}
i16 Image_YCC::copyFromRGB(const Image_RGB* rgb) const {
    return convertedFromRGB(*this, rgb, Image_ColorConverter::rgb2ycc);
}
i16 Image_YCC::copyFromPix(const Image_RGB* rgb) const {
    return convertedFromRGB(*this, rgb, Image_ColorConverter::pix2ycc);
}

Image_YCC* Image_RGB::asYCCWith(i16 h, i16 v, i16 (Image_YCC::*copyFrom)(const Image_RGB*) const) const {
    if (!data) return nullptr;
    auto* ycc = new (std::nothrow) Image_YCC(h, v);
    if (!ycc) return nullptr;
    if (ycc->hSubsampling == 2 && ycc->vSubsampling == 2) ycc->positioning = Image_Centered;
    const i32 vf = std::max<i32>(1, ycc->vSubsampling);
    // The planes are rounded up to whole chroma samples, so a 5 x 5 picture at 2 x 2 gets 6 x 6
    // planes and still starts at column 0, row 0. The 64-bit sums let a size past the 32-bit limit
    // be refused before the cast.
    const i64 evenWidth = (i64(width) + 1) / 2 * 2;
    const i64 fullHeight = (i64(height) + vf - 1) / vf * vf;
    i16 status = evenWidth > INT32_MAX || fullHeight > INT32_MAX
                     ? IF_NoMemory
                     : ycc->create(i32(evenWidth), i32(fullHeight));
    if (status == IF_NoError) status = (ycc->*copyFrom)(this);
    if (status != IF_NoError) {
        delete ycc;
        return nullptr;
    }
    return ycc;
}

Image_YCC* Image_RGB::asYCCDIB(i16 h, i16 v) const {
    return asYCCWith(h, v, &Image_YCC::copyFromDIB);
}
Image_YCC* Image_RGB::asYCC(i16 h, i16 v) const {
    return asYCCWith(h, v, &Image_YCC::copyFromRGB);
}
Image_YCC* Image_RGB::asYCCPix(i16 h, i16 v) const {
    return asYCCWith(h, v, &Image_YCC::copyFromPix);
}
