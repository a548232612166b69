// The TIFF strip writers.
#include "imagefile/tiff_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "imagefile/color_converter.h"

namespace {

using i64 = std::int64_t;

constexpr u16 kStripOffsets = 0x0111;
constexpr u16 kStripByteCounts = 0x0117;
constexpr u16 kPhotometric = 0x0106;
constexpr u16 kPlanar = 0x011C;
constexpr u16 kGPSPointer = 0x8825;
constexpr u16 kCoefficients = 0x0211;
constexpr u16 kSubSampling = 0x0212;
constexpr u16 kPositioning = 0x0213;
// Bytes, before packing, that a strip should at least reach; rows are rounded up, so a strip other
// than the last of its image or plane is never planned below this.
constexpr u32 kStripTarget = 8192;

// Adds in 64 bits, so the rounding term cannot wrap for 32-bit operands; b must not be zero.
// ceilDiv(8192, 1920) is 5.
u32 ceilDiv(u64 a, u64 b) { return u32((a + b - 1) / b); }

// The strip entries, unless the caller made them: their count is the strip count.
i16 addStripEntries(TIFF_Subfile& ifd, u32 computed) {
    u32 count = computed;
    // An entry already in the directory wins over the computed count, and the offsets entry wins
    // over the byte counts. Whichever table is missing then gets the same length as the one found.
    if (ifd.search(kStripOffsets)) count = ifd.countAt(kStripOffsets);
    else if (ifd.search(kStripByteCounts)) count = ifd.countAt(kStripByteCounts);
    if (!ifd.search(kStripOffsets))
        if (i16 err = ifd.add(kStripOffsets, TIFF_LONG, count)) return err;
    if (!ifd.search(kStripByteCounts))
        if (i16 err = ifd.add(kStripByteCounts, TIFF_LONG, count)) return err;
    return IF_NoError;
}

// Everything writeInformation does before a writer stores its own values.
i16 placeInformation(TIFF_Subfile& ifd, u32 strips, bool planar, bool gps, const TIFF_Entry* extra) {
    // Entries are all added before ifd.write(), and values are stored only after it. The planar
    // and GPS pointer entries are only reserved here: storePhotometric() and writeGPSSubfile()
    // fill them in later.
    if (i16 err = addStripEntries(ifd, strips)) return err;
    if (planar)
        if (i16 err = ifd.add(kPlanar, TIFF_SHORT, 1)) return err;
    if (gps)
        if (i16 err = ifd.addAll(TIFF_Writer::theGPSRequired)) return err;
    if (i16 err = ifd.addAll(TIFF_Writer::theRequiredTags)) return err;
    if (extra)
        if (i16 err = ifd.addAll(extra)) return err;
    if (i16 err = ifd.write()) return err;
    // The extra table goes first, so for a tag that is in both tables the required value is the
    // one stored last.
    if (extra)
        if (i16 err = ifd.putAll(extra)) return err;
    return ifd.putAll(TIFF_Writer::theRequiredTags);
}

// The planar flag must match the one given to placeInformation(), which adds the entry that the
// value 2 (separate planes) is stored into.
i16 storePhotometric(TIFF_Subfile& ifd, u16 photometric, bool planar) {
    if (i16 err = ifd.atPut(kPhotometric, &photometric)) return err;
    if (!planar) return IF_NoError;
    const u16 two = 2;
    return ifd.atPut(kPlanar, &two);
}

// Makes the image IFD the first one and writes the GPS IFD that its pointer names.
i16 writeGPSSubfile(TIFF_Subfile& ifd, const TIFF_Entry* table, TIFF_Storage& storage, TIFF_Subfile*& gps) {
    // Needs the image IFD already written, because its offset is used at once. After the
    // allocation, errors are carried in err instead of returned, so that the delete below runs on
    // each path and the caller's pointer ends up null.
    if (i16 err = storage.setFirstIFDOffset(ifd.ifdOffset())) return err;
    gps = new (std::nothrow) TIFF_Subfile(storage);
    if (!gps) return IF_NoMemory;
    i16 err = gps->addAll(table);
    if (!err) err = gps->write();
    if (!err) err = gps->putAll(table);
    if (!err) err = gps->write();  // the values of at most 4 bytes live in the directory
    if (!err) {
        const u32 offset = gps->ifdOffset();
        err = ifd.atPut(kGPSPointer, &offset);
    }
    // The pointer is a single 4-byte value held in the directory itself, so the image IFD has to
    // be written again after it is stored.
    if (!err) err = ifd.write();
    delete gps;
    gps = nullptr;
    return err;
}

// Rows per strip for `strips` strips of `height` rows, a multiple of `multiple`. A count these
// rows cannot fill exactly would leave table entries unwritten: 1206.
i16 stripRows(u32 height, u32 strips, u32 multiple, u32& rows) {
    // The zero test comes first because both numbers end up as divisors.
    if (strips == 0 || height == 0) return IF_WrongCount;
    // With 100 rows in 3 strips this gives 34, and 100 / 34 rounds up to 3, so the count fits.
    // With 10 rows in 7 strips it gives 2, which fills only 5 strips and is refused. With a
    // multiple of 2, 10 rows in 2 strips give 5, raised to 6, which still makes 2 strips.
    rows = ceilDiv(height, strips);
    rows = ceilDiv(rows, multiple) * multiple;
    return ceilDiv(height, rows) == strips ? IF_NoError : IF_WrongCount;
}

// Row padding is accepted, but a negative rowBytes is not, since it must reach three bytes per
// pixel. The comparison is in 64 bits so that tripling a large width cannot overflow.
bool packedRows(const Image_RGB* image) {
    return image && image->data && image->width > 0 && image->height > 0 &&
           i64(image->rowBytes) >= 3 * i64(image->width);
}

}  // namespace

// ---- TIFF_RGBWriter and TIFF_PlanarRGBWriter

i16 TIFF_RGBWriterBase::information(u32 width, u32 height, const TIFF_Entry* gps, TIFF_Storage* storage) {
    // Plans the strips from the size alone. At 640 x 480, interleaved rows take 1920 bytes, so 5
    // rows per strip and 96 strips; planar rows take 640 bytes, so 13 rows per strip and 37 strips
    // for each of 3 planes, 111 in all. storage is dereferenced only when gps is given, so both
    // may be null together.
    if (width == 0 || height == 0) return IF_OutOfRange;
    const u32 rows = ceilDiv(kStripTarget, (planar ? 1 : 3) * u64(width));
    const u32 strips = (planar ? 3 : 1) * ceilDiv(height, rows);
    if (i16 err = placeInformation(subfile, strips, planar, gps != nullptr, nullptr)) return err;
    if (i16 err = storePhotometric(subfile, 2, planar)) return err;
    return gps ? writeGPSSubfile(subfile, gps, *storage, gpsSubfile) : IF_NoError;
}

i16 TIFF_RGBWriterBase::writeInformation(const Image_RGB* image) {
    if (!image || image->width <= 0 || image->height <= 0) return IF_OutOfRange;
    return information(u32(image->width), u32(image->height), nullptr, nullptr);
}

i16 TIFF_RGBWriterBase::writeInformation(u32 width, u32 height) { return information(width, height, nullptr, nullptr); }

i16 TIFF_RGBWriterBase::writeGPSInfo(const Image_RGB* image, const TIFF_Entry* gpsTable, TIFF_Storage& storage) {
    // A null table has to be refused here, as information() would take it to mean that no GPS IFD
    // is wanted and report success without one.
    if (!gpsTable || !image || image->width <= 0 || image->height <= 0) return IF_OutOfRange;
    return information(u32(image->width), u32(image->height), gpsTable, &storage);
}

i16 TIFF_RGBWriter::writeRGB(const Image_RGB* image) {
    if (!packedRows(image)) return IF_OutOfRange;
    TIFF_Storage& storage = subfile.storage();
    if (i16 err = storage.tail()) return err;
    // Once this has succeeded, errors are kept in err rather than returned, so that
    // releaseSegments() runs at the end whatever fails in between.
    if (i16 err = initializeSegments()) return err;
    const u32 width = u32(image->width), height = u32(image->height), rowBytes = 3 * width;
    u32 rows = 0;
    // The rows are worked out again from the strip count and may be fewer than planned: 11 rows
    // planned at 5 per strip give 3 strips, which are then filled with 4, 4 and 3 rows.
    i16 err = stripRows(height, stripCount, 1, rows);
    std::unique_ptr<u8[]> buffer;
    if (!err) {
        buffer.reset(new (std::nothrow) u8[u64(rows) * rowBytes]);
        if (!buffer) err = IF_NoMemory;
    }
    for (u32 strip = 0, row = 0; !err && strip < stripCount; ++strip) {
        // Only the last strip can be short. stripRows() has made sure that each strip starts above
        // the image's end, so the subtraction cannot wrap.
        const u32 lines = std::min(rows, height - row);
        // Copying row by row drops the source's padding, so the strip holds exactly three bytes
        // per pixel.
        for (u32 i = 0; i < lines; ++i, ++row)
            std::memcpy(buffer.get() + u64(i) * rowBytes, image->data + i64(row) * image->rowBytes, rowBytes);
        // The position has to be noted before writeByte() appends the strip, as it is where the
        // strip's data begins.
        stripOffsets[strip] = storage.position();
        stripByteCounts[strip] = lines * rowBytes;
        err = storage.writeByte(stripByteCounts[strip], buffer.get());
    }
    // Given the rows per strip really used, so that the directory agrees with the strips just
    // written.
    if (!err) err = writeSegments(width, height, rows);
    releaseSegments();
    return err;
}

i16 TIFF_PlanarRGBWriter::writeRGB(const Image_RGB* image) {
    if (!packedRows(image)) return IF_OutOfRange;
    TIFF_Storage& storage = subfile.storage();
    if (i16 err = storage.tail()) return err;
    if (i16 err = initializeSegments()) return err;
    // The three planes need equal shares of the strips. A count of zero passes this test but is
    // refused by stripRows(), so the loop never divides by a zero perPlane.
    i16 err = stripCount % 3 ? IF_WrongCount : IF_NoError;
    const u32 width = u32(image->width), height = u32(image->height), perPlane = stripCount / 3;
    u32 rows = 0;
    if (!err) err = stripRows(height, perPlane, 1, rows);
    std::unique_ptr<u8[]> buffer;
    if (!err) {
        buffer.reset(new (std::nothrow) u8[u64(rows) * width]);
        if (!buffer) err = IF_NoMemory;
    }
    for (u32 strip = 0; !err && strip < stripCount; ++strip) {
        // Strips run through one whole plane before the next. With 37 strips per plane and 13 rows
        // per strip, strip 40 is component 1, starting at row 39.
        const u32 component = strip / perPlane, first = (strip % perPlane) * rows;
        const u32 lines = std::min(rows, height - first);
        u8* out = buffer.get();
        for (u32 row = first; row < first + lines; ++row) {
            const u8* in = image->data + i64(row) * image->rowBytes + component;
            for (u32 x = 0; x < width; ++x) *out++ = in[3 * x];
        }
        stripOffsets[strip] = storage.position();
        stripByteCounts[strip] = lines * width;
        err = storage.writeByte(stripByteCounts[strip], buffer.get());
    }
    if (!err) err = writeSegments(width, height, rows);
    releaseSegments();
    return err;
}

// ---- TIFF_YCCWriter

namespace {
constexpr u16 kSubSampling21[2] = {2, 1};
constexpr u16 kPositioningCosited = 2;
constexpr TIFF_Rational kReferenceBlackWhite[6] = {{0, 1}, {255, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}};
}  // namespace

// The zero entry ends the table. The coefficients have no value here because information() stores
// the writer's own; it also replaces the subsampling and positioning defaults with the current
// settings.
const TIFF_Entry TIFF_YCCWriter::theYCCTags[] = {
    {kCoefficients, TIFF_RATIONAL, 3, nullptr},
    {kSubSampling, TIFF_SHORT, 2, kSubSampling21},
    {kPositioning, TIFF_SHORT, 1, &kPositioningCosited},
    {0x0214, TIFF_RATIONAL, 6, kReferenceBlackWhite},
    {0, 0, 0, nullptr},
};

i16 TIFF_YCCWriter::setYCCParams(i16 h, i16 v, i16 pos, const Image_Rational* given) {
    return TIFF_storeYCCParams(*this, h, v, pos, given);
}

void TIFF_YCCWriter::getYCCParams(i16& h, i16& v, i16& pos, Image_Rational* c) const {
    h = hSubsampling;
    v = vSubsampling;
    pos = positioning;
    // The coefficients are optional: pass null to skip them, otherwise room for three.
    if (c)
        for (int i = 0; i < 3; ++i) c[i] = coefficients[i];
}

i16 TIFF_YCCWriter::takeParams(const Image_YCC* image) {
    if (!image) return IF_OutOfRange;
    return setYCCParams(image->hSubsampling, image->vSubsampling, image->positioning, image->coefficients);
}

i16 TIFF_YCCWriter::information(u32 width, u32 height, const TIFF_Entry* extra, bool gps) {
    // Rounded down, so a width smaller than one data unit becomes 0 and is refused below. The
    // width only steers how many rows a strip gets, not the image size recorded later.
    const u32 w = width / u32(hSubsampling) * u32(hSubsampling);
    // Rounded up, as writeRGB rounds it: a height rounded down here could need one strip more.
    const u32 h = ceilDiv(height, u32(vSubsampling)) * u32(vSubsampling);
    if (w == 0 || h == 0) return IF_OutOfRange;
    // Bytes in one row of data units: each luma column brings vSubsampling luma bytes plus its
    // share of Cb and Cr. For 2 x 2 units at width 640 that is 640 * (2 + 1) = 1920, so a strip
    // takes 5 unit rows, or 10 image rows.
    const u64 unitRow = u64(w) * (u32(vSubsampling) + 2 / u32(hSubsampling));
    const u32 rows = u32(vSubsampling) * ceilDiv(kStripTarget, unitRow);
    if (i16 err = placeInformation(subfile, ceilDiv(h, rows), false, gps, extra)) return err;
    // The coefficients are handed to atPut() as raw memory for a TIFF_RATIONAL entry, so the two
    // structs must have the same size.
    static_assert(sizeof(Image_Rational) == sizeof(TIFF_Rational));
    // These entries exist only if the extra table or the caller added them, hence the search
    // before each store.
    if (subfile.search(kCoefficients))
        if (i16 err = subfile.atPut(kCoefficients, coefficients)) return err;
    const u16 factors[2] = {u16(hSubsampling), u16(vSubsampling)};
    if (subfile.search(kSubSampling))
        if (i16 err = subfile.atPut(kSubSampling, factors)) return err;
    const u16 pos = u16(positioning);
    if (subfile.search(kPositioning))
        if (i16 err = subfile.atPut(kPositioning, &pos)) return err;
    return storePhotometric(subfile, 6, false);
}

i16 TIFF_YCCWriter::writeInformation(const Image_YCC* image) { return writeInformation(image, theYCCTags); }

i16 TIFF_YCCWriter::writeInformation(const Image_YCC* image, const TIFF_Entry* extra) {
    // Runs before any use of image because it is also the null check, and because information()
    // reads the factors it stores.
    if (i16 err = takeParams(image)) return err;
    if (image->width <= 0 || image->height <= 0) return IF_OutOfRange;
    return information(u32(image->width), u32(image->height), extra, false);
}

i16 TIFF_YCCWriter::writeInformation(u32 width, u32 height, const TIFF_Entry* extra) {
    // With no image to take them from, the subsampling, positioning and coefficients are those the
    // writer already holds.
    return information(width, height, extra, false);
}

i16 TIFF_YCCWriter::writeGPSInfo(const Image_YCC* image, const TIFF_Entry* gpsTable, TIFF_Storage& storage) {
    if (!gpsTable) return IF_OutOfRange;
    if (i16 err = takeParams(image)) return err;
    if (image->width <= 0 || image->height <= 0) return IF_OutOfRange;
    if (i16 err = information(u32(image->width), u32(image->height), theYCCTags, true)) return err;
    return writeGPSSubfile(subfile, gpsTable, storage, gpsSubfile);
}

// Data units of `lines` rows of the band from bandRow on, TIFF's order: the luma samples of the
// unit row by row, then Cb and Cr; appended as strip `strip`.
i16 TIFF_YCCWriter::packStrips(const Image_YCC& band, u32 bandRow, u32 lines, u8* buffer, u32 strip) {
    // bandRow and lines must be multiples of the vertical factor and the width one of the
    // horizontal factor, or whole units would read past the band. A 2 x 2 unit comes out as 6
    // bytes: two luma samples of the upper row, two of the lower, then Cb and Cr.
    const u32 hs = u32(band.hSubsampling), vs = u32(band.vSubsampling), width = u32(band.width);
    u8* out = buffer;
    for (u32 row = bandRow; row < bandRow + lines; row += vs) {
        const u8* cb = band.cbPlane + i64(row / vs) * band.chromaWidth;
        const u8* cr = band.crPlane + i64(row / vs) * band.chromaWidth;
        for (u32 x = 0; x < width; x += hs) {
            for (u32 dy = 0; dy < vs; ++dy)
                for (u32 dx = 0; dx < hs; ++dx) *out++ = band.yPlane[i64(row + dy) * width + x + dx];
            *out++ = cb[x / hs];
            *out++ = cr[x / hs];
        }
    }
    TIFF_Storage& storage = subfile.storage();
    stripOffsets[strip] = storage.position();
    stripByteCounts[strip] = u32(out - buffer);
    return storage.writeByte(stripByteCounts[strip], buffer);
}

i16 TIFF_YCCWriter::writeYCC(const Image_YCC* image) {
    // The planes are packed as they are, with nothing repeated at the edges, so both dimensions
    // must already be whole numbers of units.
    if (!image || !image->yPlane || image->width <= 0 || image->height <= 0 ||
        image->width % image->hSubsampling || image->height % image->vSubsampling) {
        return IF_OutOfRange;
    }
    if (i16 err = subfile.storage().tail()) return err;
    if (i16 err = initializeSegments()) return err;
    const u32 width = u32(image->width), height = u32(image->height), vs = u32(image->vSubsampling);
    const u64 unitRow = u64(width) * (vs + 2 / u32(image->hSubsampling));
    u32 rows = 0;
    i16 err = stripRows(height, stripCount, vs, rows);
    std::unique_ptr<u8[]> buffer;
    if (!err) {
        buffer.reset(new (std::nothrow) u8[rows / vs * unitRow]);
        if (!buffer) err = IF_NoMemory;
    }
    // The whole image serves as the band, so the start row moves on with each strip, unlike in
    // writeRGB().
    for (u32 strip = 0, row = 0; !err && strip < stripCount; ++strip, row += rows)
        err = packStrips(*image, row, std::min(rows, height - row), buffer.get(), strip);
    if (!err) err = writeSegments(width, height, rows);
    releaseSegments();
    return err;
}

i16 TIFF_YCCWriter::writeRGB(const Image_RGB* image) {
    if (!image || !image->data || image->width <= 0 || image->height <= 0) return IF_OutOfRange;
    // The converter is made and initialized before initializeSegments(), so its failures can
    // return directly with no segments to release.
    std::unique_ptr<Image_ColorConverter> converter(Image_ColorConverter::rgb2ycc(coefficients));
    if (!converter) return IF_NoMemory;
    if (i16 err = converter->initialize(image, 0, 0, image->width, image->height)) return err;
    if (i16 err = subfile.storage().tail()) return err;
    if (i16 err = initializeSegments()) return err;
    const u32 hs = u32(hSubsampling), vs = u32(vSubsampling);
    // The converter repeats the last column and row into the units they leave unfilled.
    const u32 width = ceilDiv(u32(image->width), hs) * hs, height = ceilDiv(u32(image->height), vs) * vs;
    u32 rows = 0;
    i16 err = stripRows(height, stripCount, vs, rows);
    Image_YCC band(hSubsampling, vSubsampling);
    std::unique_ptr<u8[]> buffer;
    // One band of a strip's height is reused for each strip, so the YCC form of the whole image is
    // never held in memory.
    if (!err) err = band.create(i32(width), i32(rows));
    if (!err) {
        band.positioning = positioning;
        err = band.setCoefficients(coefficients);
    }
    if (!err) {
        buffer.reset(new (std::nothrow) u8[u64(rows / vs) * width * (vs + 2 / hs)]);
        if (!buffer) err = IF_NoMemory;
    }
    for (u32 strip = 0, row = 0; !err && strip < stripCount; ++strip, row += rows) {
        // No source row is passed, so the converter itself moves down the image; it must be called
        // once per strip, in order. The last strip may pack fewer rows than the band holds.
        err = converter->copy(&band, 0, 0);
        if (!err) err = packStrips(band, 0, std::min(rows, height - row), buffer.get(), strip);
    }
    if (!err) err = writeSegments(width, height, rows);
    releaseSegments();
    return err;
}
