/*
 * Decodes uncompressed 8-bit TIFF images, RGB or YCbCr, strip by strip. analyze() has to succeed
 * first: it checks the tags, loads the strip tables and allocates one strip buffer, and the read
 * methods refuse to work without that. Reading then moves forward through rowsDone, loading a
 * strip when the wanted row is not in the buffer, so an image can be fetched in blocks of lines or
 * as a whole. YCbCr data is unpacked from data units into separate planes and, for RGB output,
 * converted band by band.
 */
#include "imagefile/tiff_reader.h"

#include <cstring>
#include <memory>
#include <new>

#include "imagefile/color_converter.h"
#include "imagefile/exif_tables.h"

namespace {
constexpr u16 kTagWidth = 0x0100, kTagLength = 0x0101, kTagBits = 0x0102, kTagCompression = 0x0103,
              kTagPhotometric = 0x0106, kTagStripOffsets = 0x0111, kTagSamples = 0x0115,
              kTagRowsPerStrip = 0x0116, kTagStripByteCounts = 0x0117, kTagXResolution = 0x011A,
              kTagYResolution = 0x011B, kTagPlanar = 0x011C, kTagResolutionUnit = 0x0128,
              kTagCoefficients = 0x0211, kTagSubSampling = 0x0212, kTagPositioning = 0x0213,
              kTagRefBlackWhite = 0x0214;
// Divisible by 1, 2 and 4, the accepted vertical subsampling factors, so a band consists of whole
// data units.
constexpr u32 kBandLines = 16;

// The usual luma weights 0.299, 0.587 and 0.114, which add up to 1.
const TIFF_Rational kCoefficients[3] = {{299, 1000}, {587, 1000}, {114, 1000}};
const u16 kSubSampling22[2] = {2, 2};
const u16 kCentred = 1;
}  // namespace

// Tags that must really be present, even where a table could supply a default. The 0 ends the list
// for checkRequired.
const u16 TIFF_Reader::theRequiredTags[] = {kTagBits, kTagCompression, kTagSamples, kTagRowsPerStrip,
                                            kTagResolutionUnit, 0};
const u16 TIFF_YCCReader::theThumbnailTags[] = {kTagBits, kTagCompression, kTagSamples, kTagRowsPerStrip,
                                                kTagResolutionUnit, kTagSubSampling, 0};
// Rows with data double as defaults when the tag is absent. The reference black and white row has
// none, so its absence shows up as IF_NoEntry, which readYCCParams accepts.
const TIFF_Entry TIFF_YCCReader::theYCCTags[] = {
    {kTagCoefficients, TIFF_RATIONAL, 3, kCoefficients},
    {kTagSubSampling, TIFF_SHORT, 2, kSubSampling22},
    {kTagPositioning, TIFF_SHORT, 1, &kCentred},
    {kTagRefBlackWhite, TIFF_RATIONAL, 6, nullptr},
    {0, 0, 0, nullptr},
};

// ---- TIFF_Reader

TIFF_Reader::TIFF_Reader(TIFF_Subfile& s) : subfile(s) {}

// releaseSegments leaves the strip buffer alone, so it is freed separately here.
TIFF_Reader::~TIFF_Reader() {
    releaseSegments();
    delete[] stripBuffer;
}

// The callers expect 2 for RGB and 6 for YCbCr, the codes of the TIFF standard.
i16 TIFF_Reader::photometricInterpretation(int expected) {
    u16 value = 0;
    if (i16 err = theBasicTags->get(kTagPhotometric, &value, subfile)) return err;
    return value == expected ? IF_NoError : IF_BadPhotometric;
}

i16 TIFF_Reader::checkRequired(const u16* tags) {
    for (; tags && *tags; ++tags)
        if (!subfile.search(*tags)) return IF_NoEntry;
    return IF_NoError;
}

// Stores width and height just when all the checks have passed. The resolutions are fetched merely
// to make sure that they are readable; their values are not kept.
i16 TIFF_Reader::readBasicParams(u16& compression, u16& planar) {
    u32 w = 0, h = 0;
    if (i16 err = theBasicTags->get(kTagWidth, &w, subfile)) return err;
    if (i16 err = theBasicTags->get(kTagLength, &h, subfile)) return err;
    if (i16 err = theBasicTags->get(kTagCompression, &compression, subfile)) return err;
    TIFF_Rational resolution;
    if (i16 err = theBasicTags->get(kTagXResolution, &resolution, subfile)) return err;
    if (i16 err = theBasicTags->get(kTagYResolution, &resolution, subfile)) return err;
    if (i16 err = theBasicTags->get(kTagPlanar, &planar, subfile)) return err;
    u16 unit = 0;
    if (i16 err = theBasicTags->get(kTagResolutionUnit, &unit, subfile)) return err;
    if (w == 0 || h == 0 || (planar != 1 && planar != 2) || unit < 1 || unit > 3) return IF_UnsupportedLayout;
    width = w;
    height = h;
    return IF_NoError;
}

// bits must have room for samples values; the count is compared before valueAt fills it. Without
// the tag, TIFF's default of 1 bit applies, accepted here for a single sample.
i16 TIFF_Reader::readBitsPerSample(int samples, u16* bits) {
    u16 count = 0;
    if (i16 err = theBasicTags->get(kTagSamples, &count, subfile)) return err;
    if (count != samples) return IF_Unsupported;
    const TIFF_DirectoryEntry* e = subfile.search(kTagBits);
    if (!e) {
        if (samples != 1) return IF_WrongCount;
        bits[0] = 1;
        return IF_NoError;
    }
    if (e->count != u32(samples)) return IF_WrongCount;
    if (e->type != TIFF_SHORT) return IF_WrongType;
    return subfile.valueAt(kTagBits, bits);
}

// Needs width and height from readBasicParams, since rowsPerStrip is limited by the height. On any
// failure both tables are released again.
i16 TIFF_Reader::initializeSegments() {
    releaseSegments();
    const TIFF_DirectoryEntry* offsets = subfile.search(kTagStripOffsets);
    const TIFF_DirectoryEntry* counts = subfile.search(kTagStripByteCounts);
    if (!offsets || !counts) return IF_NoEntry;
    if (offsets->count != counts->count || offsets->count == 0) return IF_WrongCount;
    for (const TIFF_DirectoryEntry* e : {offsets, counts})
        if (e->type != TIFF_SHORT && e->type != TIFF_LONG) return IF_WrongType;
    // The tables are in the data: a count the data cannot hold allocates nothing.
    if (offsets->byteSize() > 4 && !subfile.storage().holds(offsets->value, offsets->byteSize()))
        return IF_OutOfRange;
    if (counts->byteSize() > 4 && !subfile.storage().holds(counts->value, counts->byteSize()))
        return IF_OutOfRange;
    const u32 n = offsets->count;
    stripOffsets = new (std::nothrow) u32[n];
    stripByteCounts = new (std::nothrow) u32[n];
    i16 err = stripOffsets && stripByteCounts ? IF_NoError : IF_NoMemory;
    // Files may store these tables as SHORT or LONG; intValueAt widens both to u32, which is why
    // the arrays have a full u32 per strip.
    if (!err) err = subfile.intValueAt(kTagStripOffsets, stripOffsets);
    if (!err) err = subfile.intValueAt(kTagStripByteCounts, stripByteCounts);
    u32 rows = 0;
    if (!err) err = theBasicTags->get(kTagRowsPerStrip, &rows, subfile);
    if (!err && rows == 0) err = IF_UnsupportedLayout;
    if (err) {
        releaseSegments();
        return err;
    }
    stripCount = n;
    // Writers may give a huge number to mean one strip for the whole image. 4294967295 with a
    // height of 600 becomes 600, which keeps the buffer sizes derived from it within the image.
    rowsPerStrip = rows > height ? height : rows;
    rowLength = width;
    return IF_NoError;
}

void TIFF_Reader::releaseSegments() {
    delete[] stripOffsets;
    delete[] stripByteCounts;
    stripOffsets = stripByteCounts = nullptr;
    stripCount = 0;
    rowsDone = 0;
    // No strip has this index, so the next read is forced to load one.
    loadedStrip = ~0u;
}

// total is the number of bytes the whole image needs, buffer the size of one full strip. Each
// strip must lie inside the file, and a buffer larger than the file is refused, which bounds the
// later allocation.
i16 TIFF_Reader::checkStrips(u64 total, u64 buffer) {
    TIFF_Storage& storage = subfile.storage();
    u64 sum = 0;
    for (u32 i = 0; i < stripCount; ++i) {
        if (!storage.holds(stripOffsets[i], stripByteCounts[i])) return IF_UnsupportedLayout;
        sum += stripByteCounts[i];
    }
    if (sum < total || buffer > storage.size()) return IF_UnsupportedLayout;
    stripBufferSize = buffer;
    return IF_NoError;
}

i16 TIFF_Reader::allocateStripBuffer() {
    delete[] stripBuffer;
    stripBuffer = new (std::nothrow) u8[size_t(stripBufferSize ? stripBufferSize : 1)];
    return stripBuffer ? IF_NoError : IF_NoMemory;
}

// Loads a strip at position at of the buffer. Its stored length must lie between least and most
// and fit behind at; the index is checked because it is computed from row numbers.
i16 TIFF_Reader::readStrip(u32 index, u64 at, u64 least, u64 most) {
    if (index >= stripCount) return IF_UnsupportedLayout;
    const u32 count = stripByteCounts[index];
    if (count < least || count > most || at + count > stripBufferSize) return IF_UnsupportedLayout;
    TIFF_Storage& storage = subfile.storage();
    if (i16 err = storage.movePosition(stripOffsets[index])) return err;
    return storage.readByte(count, stripBuffer + at);
}

// row must be the first row of a strip and below height, or the subtraction wraps. With height 100
// and 32 rows per strip, row 96 gives 4.
u32 TIFF_Reader::rowsAt(u32 row) const {
    const u32 left = height - row;
    return left < rowsPerStrip ? left : rowsPerStrip;
}

// ---- TIFF_RGBReader

i16 TIFF_RGBReader::analyze(const u16* requiredTags) {
    // Each step runs only if the ones before it succeeded, and the order matters: the strip tables
    // need the dimensions, and the size checks need the tables.
    u16 compression = 0, bits[3] = {};
    i16 err = photometricInterpretation(2);
    if (!err) err = checkRequired(requiredTags);
    if (!err) err = readBasicParams(compression, planarConfiguration);
    if (!err) err = readBitsPerSample(3, bits);
    if (!err && (bits[0] != 8 || bits[1] != 8 || bits[2] != 8 || compression != 1)) err = IF_Unsupported;
    if (!err) err = initializeSegments();
    if (!err) {
        const u32 planes = planarConfiguration == 2 ? 3 : 1;
        // Planar files store red, green and blue in strips of their own, so they need three times
        // as many strips as chunky ones.
        if (stripCount != u64(stripsPerPlane()) * planes) err = IF_UnsupportedLayout;
        // One strip holds a band of one plane (planar) or of all three (chunky).
        const u64 strip = u64(rowsPerStrip) * width * (planes == 3 ? 1 : 3);
        if (!err) err = checkStrips(u64(width) * height * 3, strip);
        // Strips were checked one plane at a time, but readRows keeps the same band of all three
        // planes in the buffer together.
        if (!err) stripBufferSize = u64(rowsPerStrip) * width * 3;
        if (!err) err = allocateStripBuffer();
        if (err) releaseSegments();
    }
    if (err) fail();
    return err;
}

// Copies the next lines rows into the image, which must be packed RGB of that size; the caller
// limits lines to the rows left. With 32 rows per strip, row 40 is row 8 of band 1.
i16 TIFF_RGBReader::readRows(Image_RGB& image, u32 lines) {
    const u64 rowBytes = u64(width) * 3;
    for (u32 r = 0; r < lines; ++r) {
        const u32 row = rowsDone;
        const u32 band = row / rowsPerStrip;
        const u32 bandRows = rowsAt(band * rowsPerStrip);
        if (loadedStrip != band) {
            // Cleared before loading, so that after a failed read a half-filled buffer is not
            // taken for a valid strip.
            loadedStrip = ~0u;
            const u64 need = planarConfiguration == 2 ? u64(bandRows) * width : bandRows * rowBytes;
            if (planarConfiguration == 2) {
                for (u32 p = 0; p < 3; ++p)
                    if (i16 err = readStrip(band + p * stripsPerPlane(), p * need, need, need)) return err;
            } else if (i16 err = readStrip(band, 0, need, need)) {
                return err;
            }
            loadedStrip = band;
        }
        const u32 inBand = row - band * rowsPerStrip;
        u8* to = image.data + std::ptrdiff_t(r) * image.rowBytes;
        if (planarConfiguration == 2) {
            // Uses the rows actually in this band, matching need above; in a shorter last band the
            // planes lie closer together.
            const u64 plane = u64(bandRows) * width;
            const u8* red = stripBuffer + u64(inBand) * width;
            for (u32 x = 0; x < width; ++x) {
                to[3 * x] = red[x];
                to[3 * x + 1] = red[plane + x];
                to[3 * x + 2] = red[2 * plane + x];
            }
        } else {
            std::memcpy(to, stripBuffer + inBand * rowBytes, size_t(rowBytes));
        }
        ++rowsDone;
    }
    return IF_NoError;
}

// Returns the next lines rows, or fewer at the end of the image. out stays null on failure; on
// success the caller owns the image.
i16 TIFF_RGBReader::readRGBLines(Image_RGB*& out, u32 lines) {
    out = nullptr;
    if (width == 0 || !stripBuffer) return IF_WrongState;
    if (lines == 0) return IF_OutOfRange;
    if (rowsDone >= height) return IF_WrongState;
    const u32 left = height - rowsDone;
    const u32 n = lines < left ? lines : left;
    auto image = std::unique_ptr<Image_RGB>(new (std::nothrow) Image_RGB);
    if (!image) return IF_NoMemory;
    if (i16 err = image->create(i32(width), i32(n), Image_PackedRGB)) return err;
    if (i16 err = readRows(*image, n)) return err;
    out = image.release();
    return IF_NoError;
}

i16 TIFF_RGBReader::readRGB(Image_RGB*& out) {
    out = nullptr;
    if (width == 0) return IF_WrongState;
    // Starts again from the top; a strip still in the buffer is reused if it is the right one.
    rowsDone = 0;
    return readRGBLines(out, height);
}

// ---- TIFF_YCCReader

i16 TIFF_YCCReader::analyze() { return analyze(theRequiredTags, theYCCTags); }

// Members are set after all the checks, so a failure leaves the earlier parameters untouched.
i16 TIFF_YCCReader::readYCCParams(const TIFF_Entry* table) {
    TIFF_Rational coef[3];
    if (i16 err = table->get(kTagCoefficients, coef, subfile)) return err;
    for (const auto& c : coef)
        if (c.denominator == 0) return IF_UnsupportedLayout;
    u16 factors[2];
    if (i16 err = table->get(kTagSubSampling, factors, subfile)) return err;
    const u16 h = factors[0], v = factors[1];
    auto valid = [](u16 f) { return f == 1 || f == 2 || f == 4; };
    // Data units must cover the image exactly: a width of 641 with h = 2 is refused. Factors 2 by
    // 1 pass, 1 by 2 do not.
    if (!valid(h) || !valid(v) || h < v || width % h != 0 || height % v != 0) return IF_UnsupportedLayout;
    u16 pos = 0;
    if (i16 err = table->get(kTagPositioning, &pos, subfile)) return err;
    if (pos != 1 && pos != 2) return IF_UnsupportedLayout;
    TIFF_Rational reference[6];
    i16 err = table->get(kTagRefBlackWhite, reference, subfile);
    if (err && err != IF_NoEntry) return err;  // absent and without default: nothing to check
    if (!err)
        for (const auto& r : reference)
            if (r.denominator == 0) return IF_UnsupportedLayout;
    std::memcpy(coefficients, coef, sizeof coef);
    hSubsampling = h;
    vSubsampling = v;
    positioning = pos;
    return IF_NoError;
}

i16 TIFF_YCCReader::analyze(const u16* requiredTags, const TIFF_Entry* table) {
    // readYCCParams comes after readBasicParams because it tests width and height against the
    // factors, and before the strip checks, which use those factors.
    u16 compression = 0, planar = 0, bits[3] = {};
    i16 err = photometricInterpretation(6);
    if (!err) err = checkRequired(requiredTags);
    if (!err) err = readBasicParams(compression, planar);
    if (!err) err = readBitsPerSample(3, bits);
    if (!err) err = readYCCParams(table);
    if (!err && (compression != 1 || planar != 1 || bits[0] != 8 || bits[1] != 8 || bits[2] != 8))
        err = IF_Unsupported;
    if (!err) err = initializeSegments();
    if (!err) {
        // Data units do not straddle strips: a strip holds whole groups of v rows.
        if (rowsPerStrip % vSubsampling != 0) err = IF_UnsupportedLayout;
        const u64 buffer = u64(rowsPerStrip) * width + u64(2 / hSubsampling) * (rowsPerStrip / vSubsampling) * width;
        if (!err) err = checkStrips(unitsOf(height), buffer);
        if (!err) err = allocateStripBuffer();
        if (err) releaseSegments();
    }
    if (err) fail();
    return err;
}

// lines and rowsDone must be multiples of the vertical factor; readYCCLines sees to that, as the
// height is one too.
i16 TIFF_YCCReader::readChunkyYCC(Image_YCC*& out, u32 lines) {
    out = nullptr;
    auto image = std::unique_ptr<Image_YCC>(new (std::nothrow) Image_YCC(i16(hSubsampling), i16(vSubsampling)));
    if (!image) return IF_NoMemory;
    if (i16 err = image->create(i32(width), i32(lines))) return err;
    image->positioning = i16(positioning);
    for (int i = 0; i < 3; ++i) image->coefficients[i] = {coefficients[i].numerator, coefficients[i].denominator};
    const u32 h = hSubsampling, v = vSubsampling, units = width / h;
    // A unit holds h * v luma bytes, row by row, then one Cb and one Cr. For 2 by 2 that is 6
    // bytes, with Cb at index 4 and Cr at 5.
    const u64 unit = unitBytes();
    for (u32 r = 0; r < lines; r += v) {
        const u32 row = rowsDone;
        const u32 strip = row / rowsPerStrip;
        if (loadedStrip != strip) {
            loadedStrip = ~0u;
            // A strip shorter than its data units would leave rows of stale bytes.
            if (i16 err = readStrip(strip, 0, unitsOf(rowsAt(strip * rowsPerStrip)), stripBufferSize)) return err;
            loadedStrip = strip;
        }
        // For 2 by 2 units and a width of 640, a group of two rows takes 320 * 6 = 1920 bytes, so
        // row 10 of a strip starts at 5 * 1920 = 9600.
        const u8* from = stripBuffer + u64((row - strip * rowsPerStrip) / v) * units * unit;
        u8* cb = image->cbPlane + std::ptrdiff_t(r / v) * image->chromaWidth;
        u8* cr = image->crPlane + std::ptrdiff_t(r / v) * image->chromaWidth;
        for (u32 u = 0; u < units; ++u, from += unit) {
            // Row j of the unit supplies h neighbouring pixels of image row r + j, while the
            // chroma planes get one sample per unit.
            for (u32 j = 0; j < v; ++j)
                std::memcpy(image->yPlane + std::ptrdiff_t(r + j) * image->width + u * h, from + j * h, h);
            cb[u] = from[h * v];
            cr[u] = from[h * v + 1];
        }
        rowsDone += v;
    }
    out = image.release();
    return IF_NoError;
}

i16 TIFF_YCCReader::readYCCLines(Image_YCC*& out, u32 lines) {
    out = nullptr;
    if (width == 0 || !stripBuffer) return IF_WrongState;
    // Fewer lines than one data unit would round down to none. Otherwise the request is cut to
    // whole units: 17 lines with v = 2 give 16.
    if (lines < vSubsampling) return IF_OutOfRange;
    if (rowsDone >= height) return IF_WrongState;
    const u32 left = height - rowsDone, wanted = lines - lines % vSubsampling;
    return readChunkyYCC(out, wanted < left ? wanted : left);
}

i16 TIFF_YCCReader::readYCC(Image_YCC*& out) {
    out = nullptr;
    if (width == 0) return IF_WrongState;
    rowsDone = 0;
    return readYCCLines(out, height);
}

// Holds the full RGB image but just one YCbCr band at a time. It restarts at row 0 and ends with
// rowsDone at the height, so readYCCLines gives IF_WrongState afterwards until readYCC or readRGB
// starts over.
i16 TIFF_YCCReader::readRGB(Image_RGB*& out) {
    out = nullptr;
    if (width == 0 || !stripBuffer) return IF_WrongState;
    auto image = std::unique_ptr<Image_RGB>(new (std::nothrow) Image_RGB);
    if (!image) return IF_NoMemory;
    if (i16 err = image->create(i32(width), i32(height), Image_PackedRGB)) return err;
    Image_Rational coef[3];
    for (int i = 0; i < 3; ++i) coef[i] = {coefficients[i].numerator, coefficients[i].denominator};
    std::unique_ptr<Image_ColorConverter> converter(Image_ColorConverter::ycc2rgb(coef));
    if (!converter) return IF_NoMemory;
    if (i16 err = converter->initialize(image.get(), 0, 0, i32(width), i32(height))) return err;
    rowsDone = 0;
    while (rowsDone < height) {
        Image_YCC* band = nullptr;
        if (i16 err = readYCCLines(band, kBandLines)) return err;
        i16 err = converter->copy(band, 0, 0);
        // The band belongs to this loop, so it is freed before the converter's error is looked at.
        delete band;
        if (err) return err;
    }
    out = image.release();
    return IF_NoError;
}
