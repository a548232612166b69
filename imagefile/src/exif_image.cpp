// The main image and the thumbnail of an open Exif reader, as YCbCr, RGB, a DIB or a PixMap.
#include <cstring>
#include <memory>
#include <new>

#include "caller_pixels.h"
#include "imagefile/color_converter.h"
#include "imagefile/exif_reader.h"
#include "imagefile/exif_tables.h"

namespace {
// Decodes the main image or the thumbnail of an open Exif reader and delivers it as a new picture
// or in the caller's DIB or PixMap. Thumbnails share one path in the base class: the kind is found
// from IFD1's tags, then either the strip readers or the JPEG reader decodes it, and the result is
// converted if necessary. Main images pass through in bands, so a conversion does not need a full
// YCbCr copy beside its target. The line-by-line calls keep their decoder between calls and drop
// it on an error or at the end.
constexpr u32 kBandLines = 16;
constexpr u16 kTagPhotometric = 0x0106, kTagPlanar = 0x011C, kTagCoefficients = 0x0211,
              kTagPositioning = 0x0213, kTagJPEGOffset = 0x0201, kTagJPEGLength = 0x0202;

// The luma weights, as fractions that add up to 1. They serve YCbCr thumbnails drawn into a DIB or
// PixMap, and uncompressed main images without a coefficients entry.
const Image_Rational kBT601[3] = {{299, 1000}, {587, 1000}, {114, 1000}};

// Copies packed RGB rows into rows from `row` on of a DIB or PixMap picture.
void copyRows(const Image_RGB& band, Image_RGB& target, i32 row) {
    // Clipped to both pictures, so a band that runs past the target's last row or column is cut
    // off. The source pointer is recomputed per row because rowBytes may be larger than three
    // bytes per pixel.
    for (i32 y = 0; y < band.height && row + y < target.height; ++y) {
        const u8* from = band.data + std::ptrdiff_t(y) * band.rowBytes;
        for (i32 x = 0; x < band.width && x < target.width; ++x, from += 3) {
            if (target.pixelType() == Image_DIB)
                Image_DIBLayout::store(Image_DIBLayout::pixel(target, row + y, x), from[0], from[1], from[2]);
            else
                Image_PixLayout::store(Image_PixLayout::pixel(target, row + y, x), from[0], from[1], from[2]);
        }
    }
}

// A YCbCr picture through a fresh converter into the whole of `target`.
i16 convertWhole(const Image_YCC& ycc, Image_RGB& target, Image_ColorConverter* converter) {
    // Takes over the converter before testing it, so callers can pass a factory's result directly,
    // a null one included, and it is freed on every return.
    std::unique_ptr<Image_ColorConverter> owned(converter);
    if (!converter) return IF_NoMemory;
    if (i16 err = converter->initialize(&target, 0, 0, target.width, target.height)) return err;
    return converter->copy(&ycc, 0, 0);
}

// The caller owns the result and has to test it for null. A target that is not a DIB is treated as
// a PixMap.
Image_ColorConverter* converterFor(const Image_RGB& target, const Image_Rational coefficients[3]) {
    return target.pixelType() == Image_DIB ? Image_ColorConverter::ycc2dib(coefficients)
                                           : Image_ColorConverter::ycc2pix(coefficients);
}

bool long1(TIFF_Subfile& ifd, u16 tag) {
    const auto* e = ifd.search(tag);
    return e && e->type == TIFF_LONG && e->count == 1;
}
}  // namespace

// ---- thumbnails, shared by both readers

namespace {
// The thumbnail's size in a decoded picture: a JPEG's planes are rounded up to its sampling, and
// IFD1's own size tags may claim more than the stream holds.
void pictureSize(bool jpeg, const Image_YCC& ycc, u32 width, u32 height, u32& w, u32& h) {
    // A decoded JPEG may be 160 x 112 for a thumbnail that is 160 x 107; with a height of 107 from
    // the caller, the 5 padding rows are left out. A claimed width of 200 leaves 160, and a
    // claimed size of 0 is ignored.
    w = u32(ycc.width);
    h = u32(ycc.height);
    if (!jpeg) return;  // strips: the picture is the thumbnail
    if (width && width < w) w = width;
    if (height && height < h) h = height;
}

// An RGB thumbnail in layout 1 (4:2:2) or 2 (4:2:0, centred).
i16 yccFromRGB(const Image_RGB& rgb, i16 layout, Image_YCC*& out) {
    const i16 v = layout == 2 ? 2 : 1;
    auto picture = std::unique_ptr<Image_YCC>(new (std::nothrow) Image_YCC(2, v));
    if (!picture) return IF_NoMemory;
    // Chroma at half resolution needs even dimensions. A 161 x 107 picture becomes 162 x 108 in
    // layout 2, but 162 x 107 in layout 1, where chroma is halved only across.
    const i32 w = (rgb.width + 1) & ~1, h = v == 2 ? (rgb.height + 1) & ~1 : rgb.height;
    if (i16 e = picture->create(w, h)) return e;
    if (layout == 2) picture->positioning = Image_Centered;
    if (i16 e = picture->copyFromRGB(&rgb)) return e;
    out = picture.release();
    return IF_NoError;
}
}  // namespace

// Needs an IFD1; the callers test for it. The photometric entry decides when it is present, and
// the JPEG entry counts only without it. On an error kind stays unset.
i16 Exif_Reader::thumbnailKind(ThumbnailKind& kind) {
    TIFF_Subfile& ifd = *ifd1_;
    if (ifd.search(kTagPhotometric)) {
        u16 value = 0;
        if (ifd.typeAt(kTagPhotometric) != TIFF_SHORT || ifd.countAt(kTagPhotometric) != 1 ||
            ifd.valueAt(kTagPhotometric, &value))
            return IF_Unsupported;
        if (value == 2) kind = ThumbRGB;
        else if (value == 6) kind = ThumbYCC;
        else return IF_Unsupported;
        return IF_NoError;
    }
    if (ifd.search(kTagJPEGOffset)) {
        kind = ThumbJPEG;
        return IF_NoError;
    }
    return IF_UnsupportedLayout;
}

i16 Exif_Reader::readThumbnail(Image_RGB*& out) {
    out = nullptr;
    if (!ifd1_) return IF_NoError;
    TIFF_RGBReader rgb(*ifd1_);
    i16 err = rgb.analyze();
    // IF_BadPhotometric means the strips are not RGB, so they are tried as YCbCr. Any other error
    // from analyze is final.
    if (err == IF_BadPhotometric) {
        TIFF_YCCReader ycc(*ifd1_);
        if (i16 e = ycc.analyze(TIFF_Reader::theRequiredTags, Exif_UncompYCCEntries)) return e;
        Image_YCC* picture = nullptr;
        if (i16 e = ycc.readYCC(picture)) return e;
        out = picture->asRGB();
        delete picture;
        return out ? IF_NoError : IF_NoMemory;
    }
    if (err) return err;
    return rgb.readRGB(out);
}

// Copies the thumbnail's JPEG stream undecoded. IF_NoError does not prove that bytes were
// delivered: with a size of 0, or an offset that is absent or 0, the buffer stays untouched.
i16 Exif_Reader::compThumbnailBytes(void* buffer, u32 length) {
    if (!ifd1_) return IF_WrongState;
    TIFF_Subfile& ifd = *ifd1_;
    if (!ifd.search(kTagJPEGLength)) return IF_NoEntry;
    if (!long1(ifd, kTagJPEGLength)) return IF_UnsupportedLayout;
    u32 size = 0;
    if (i16 err = ifd.intValueAt(kTagJPEGLength, &size)) return err;
    if (size == 0) return IF_NoError;
    if (size > 65535) return IF_ThumbnailTooLong;
    // The buffer is tested after the size is known, so a size of 0 succeeds even with a null
    // buffer.
    if (!buffer || length < size) return IF_OutOfRange;
    if (!ifd.search(kTagJPEGOffset)) return IF_NoError;
    if (!long1(ifd, kTagJPEGOffset)) return IF_UnsupportedLayout;
    u32 offset = 0;
    if (i16 err = ifd.intValueAt(kTagJPEGOffset, &offset)) return err;
    if (offset == 0) return IF_NoError;
    TIFF_Storage& storage = ifd.storage();
    if (i16 err = storage.movePosition(offset)) return err;
    return storage.stream().readByte(size, buffer);
}

i16 Exif_Reader::compThumbnail(Image_YCC*& out) {
    out = nullptr;
    if (!ifd1_) return IF_WrongState;
    TIFF_Subfile& ifd = *ifd1_;
    u32 offset = 0, size = 0;
    // An absent entry leaves its value at 0, which the test below the loop turns into
    // IF_Unsupported.
    for (u16 tag : {kTagJPEGOffset, kTagJPEGLength}) {
        if (!ifd.search(tag)) continue;
        if (!long1(ifd, tag)) return IF_UnsupportedLayout;
        if (i16 err = ifd.intValueAt(tag, tag == kTagJPEGOffset ? &offset : &size)) return err;
    }
    if (size > 65535) return IF_ThumbnailTooLong;
    // Even an empty JPEG stream has the 2-byte SOI and EOI markers, so fewer than 4 bytes cannot
    // be one.
    if (offset == 0 || size < 4) return IF_Unsupported;
    // The JPEG reader works on a copy in memory that ends where the thumbnail ends, so it cannot
    // read on into other data of the file. The copy is declared before the reader and so outlives
    // it.
    MemoStream bytes;
    if (i16 err = bytes.initialize(size)) return err;
    TIFF_Storage& storage = ifd.storage();
    i16 err = storage.movePosition(offset);
    if (!err) err = storage.stream().copyTo(bytes, size);
    // Copying leaves the memory stream at its end; the reader has to start at the first byte.
    if (!err) err = bytes.movePosition(0);
    if (err) return err;
    JPEG_JIFReader jpeg(bytes);
    if (i16 e = jpeg.analyze()) return e;
    Image_YCC* picture = nullptr;
    if (i16 e = jpeg.readYCC(&picture)) return e;
    out = picture;
    return IF_NoError;
}

// Needs an IFD1 and a kind from thumbnailKind. Strips are analyzed with the thumbnail's list of
// required tags, not the one that readThumbnail uses.
i16 Exif_Reader::thumbnailYCC(ThumbnailKind kind, Image_YCC*& out) {
    out = nullptr;
    if (kind == ThumbJPEG) return compThumbnail(out);
    TIFF_YCCReader ycc(*ifd1_);
    if (i16 err = ycc.analyze(TIFF_YCCReader::theThumbnailTags, Exif_UncompYCCEntries)) return err;
    return ycc.readYCC(out);
}

// Without an IFD1 this returns IF_NoError and a null picture, so callers have to test the pointer
// as well as the code.
i16 Exif_Reader::thumbnailAsRGB(Image_RGB*& out) {
    out = nullptr;
    if (!ifd1_) return IF_NoError;
    ThumbnailKind kind;
    if (i16 err = thumbnailKind(kind)) return err;
    if (kind != ThumbJPEG) return readThumbnail(out);
    Image_YCC* picture = nullptr;
    if (i16 err = compThumbnail(picture)) return err;
    out = picture->asRGB();
    delete picture;
    return out ? IF_NoError : IF_NoMemory;
}

// Layout 1 asks for 2 x 1 chroma subsampling and layout 2 for 2 x 2. The layout is checked before
// IFD1, so a wrong one is reported even when there is no thumbnail.
i16 Exif_Reader::thumbnailAsYCC(Image_YCC*& out, i16 layout) {
    out = nullptr;
    if (layout != 1 && layout != 2) return IF_OutOfRange;
    if (!ifd1_) return IF_NoError;
    const i16 v = layout == 2 ? 2 : 1;
    ThumbnailKind kind;
    if (i16 err = thumbnailKind(kind)) return err;
    if (kind == ThumbRGB) {
        TIFF_RGBReader reader(*ifd1_);
        Image_RGB* rgb = nullptr;
        i16 err = reader.analyze();
        if (!err) err = reader.readRGB(rgb);
        if (err) return err;
        std::unique_ptr<Image_RGB> owned(rgb);
        return yccFromRGB(*rgb, layout, out);
    }
    Image_YCC* picture = nullptr;
    if (i16 err = thumbnailYCC(kind, picture)) return err;
    std::unique_ptr<Image_YCC> source(picture);
    // The picture is handed over as it is when its subsampling already fits. For layout 2, a 2 x 1
    // picture goes through copy(2, 2) and a 1 x 1 picture through RGB.
    if (picture->hSubsampling == 2 && picture->vSubsampling == v) {
        out = source.release();
        return IF_NoError;
    }
    if (picture->hSubsampling == 2) {  // 4:2:2 and 4:2:0 into each other
        out = picture->copy(2, v);
        return out ? IF_NoError : IF_NoMemory;
    }
    // Full-width chroma (4:4:4, 4:4:0) has no resampling of its own: through RGB.
    std::unique_ptr<Image_RGB> rgb(picture->asRGB());
    if (!rgb) return IF_NoMemory;
    return yccFromRGB(*rgb, layout, out);
}

i16 Exif_Reader::thumbnailAsDIB(void* dib, u32 length) {
    if (!ifd1_) return IF_NoError;
    ThumbnailKind kind;
    if (i16 err = thumbnailKind(kind)) return err;
    const u32 w = thumbnailSize(false), h = thumbnailSize(true);
    // A first test with the size from the tags turns down a missing or short buffer before any
    // decoding. The decoded picture's size may differ, so attachDIB is given that one.
    if (!dib || u64(length) < dibBytes(w, h)) return IF_OutOfRange;
    Image_RGB target;
    if (kind == ThumbRGB) {
        Image_RGB* rgb = nullptr;
        if (i16 err = readThumbnail(rgb)) return err;
        std::unique_ptr<Image_RGB> owned(rgb);
        if (i16 err = attachDIB(target, dib, length, u32(rgb->width), u32(rgb->height))) return err;
        copyRows(*rgb, target, 0);
    } else {
        Image_YCC* ycc = nullptr;
        if (i16 err = thumbnailYCC(kind, ycc)) return err;
        std::unique_ptr<Image_YCC> owned(ycc);
        u32 tw, th;
        pictureSize(kind == ThumbJPEG, *ycc, w, h, tw, th);
        if (i16 err = attachDIB(target, dib, length, tw, th)) return err;
        // The siting and coefficients that came with the picture are replaced, so the picture and
        // its converter work with the same weights.
        ycc->positioning = Image_Cosited;
        if (i16 err = ycc->setCoefficients(kBT601)) return err;
        if (i16 err = convertWhole(*ycc, target, Image_ColorConverter::ycc2dib(kBT601))) return err;
    }
    // The header is filled in last, after the pixels have been converted without an error.
    fillDIBHeader(dib, u32(target.width), u32(target.height));
    return IF_NoError;
}

// Follows thumbnailAsDIB but has no header to fill in. The PixMap is tested against the tagged
// width before decoding and attached with the decoded size afterwards.
i16 Exif_Reader::thumbnailAsPixMap(void* pixmap) {
    if (!ifd1_) return IF_NoError;
    ThumbnailKind kind;
    if (i16 err = thumbnailKind(kind)) return err;
    Image_RGB target;
    if (kind == ThumbRGB) {
        Image_RGB* rgb = nullptr;
        if (!pixMapUsable(static_cast<PixMap*>(pixmap), thumbnailSize(false))) return IF_OutOfRange;
        if (i16 err = readThumbnail(rgb)) return err;
        std::unique_ptr<Image_RGB> owned(rgb);
        if (i16 err = attachPixMap(target, pixmap, u32(rgb->width), u32(rgb->height))) return err;
        copyRows(*rgb, target, 0);
        return IF_NoError;
    }
    const u32 w = thumbnailSize(false), h = thumbnailSize(true);
    if (!pixMapUsable(static_cast<PixMap*>(pixmap), w)) return IF_OutOfRange;
    Image_YCC* ycc = nullptr;
    if (i16 err = thumbnailYCC(kind, ycc)) return err;
    std::unique_ptr<Image_YCC> owned(ycc);
    u32 tw, th;
    pictureSize(kind == ThumbJPEG, *ycc, w, h, tw, th);
    if (i16 err = attachPixMap(target, pixmap, tw, th)) return err;
    ycc->positioning = Image_Cosited;
    if (i16 err = ycc->setCoefficients(kBT601)) return err;
    return convertWhole(*ycc, target, Image_ColorConverter::ycc2pix(kBT601));
}

// ---- Exif_CompReader

i16 Exif_CompReader::getCompThumbnail(void* buffer, u32 length) { return ready() ? compThumbnailBytes(buffer, length) : IF_WrongState; }
// In these wrappers out is cleared before the state is tested, so a caller finds null and not an
// old pointer when the reader is not ready.
i16 Exif_CompReader::readCompThumbnail(Image_YCC*& out) {
    out = nullptr;
    return ready() ? compThumbnail(out) : IF_WrongState;
}
i16 Exif_CompReader::readThumbnail(Image_RGB*& out) {
    out = nullptr;
    return ready() ? thumbnailAsRGB(out) : IF_WrongState;
}
i16 Exif_CompReader::readThumbnail(Image_YCC*& out, i16 layout) {
    out = nullptr;
    return ready() ? thumbnailAsYCC(out, layout) : IF_WrongState;
}
i16 Exif_CompReader::readThumbnail(void* dib, u32 length) { return ready() ? thumbnailAsDIB(dib, length) : IF_WrongState; }
i16 Exif_CompReader::readThumbnail(void* pixmap) { return ready() ? thumbnailAsPixMap(pixmap) : IF_WrongState; }

// The component assignment has to reach the JPEG reader before the first lines are decoded.
// Reading the whole image also calls startImage; reading by lines leaves that out.
i16 Exif_CompReader::startDecoding(bool whole) {
    u8 assignment[4];
    Image_Rational coefficients[3];
    u16 positioning = 0;
    if (i16 err = readParams(assignment, coefficients, positioning)) return err;
    jpeg_.setComponentAssign(assignment);
    return whole ? jpeg_.startImage() : IF_NoError;
}

// Joins the decoded bands into one picture with even width, and with even height when chroma is
// halved vertically. Columns and rows added for this repeat the last real ones, so that no
// undefined samples reach the edge.
i16 Exif_CompReader::readYCC(Image_YCC*& out) {
    out = nullptr;
    if (!ready()) return IF_WrongState;
    if (i16 err = startDecoding(true)) return err;
    const u32 width = imageWidth(), height = imageHeight();
    // The bands' factors: what the JPEG reader makes of the frame.
    const i16 h = jpeg_.frameComponentCount == 1 ? 2 : jpeg_.maxH, v = jpeg_.frameComponentCount == 1 ? 2 : jpeg_.maxV;
    auto image = std::make_unique<Image_YCC>(h, v);
    i16 err = width && height ? image->create(i32((width + 1) & ~1u), i32(v == 2 ? (height + 1) & ~1u : height))
                              : IF_OutOfRange;
    // With h = 1 and a width of 101, the picture is 102 wide and has 102 chroma columns, of which
    // 101 are used; the last one repeats column 100. With h = 2 the value is 51 and nothing needs
    // repeating.
    const u32 chromaUsed = (width + h - 1) / h;  // chroma columns that cover picture pixels
    u32 frameRow = 0;
    while (!err && jpeg_.decompressor) {
        Image_YCC* band = nullptr;
        err = jpeg_.readYCCLines(&band, kBandLines);
        if (err) break;
        std::unique_ptr<Image_YCC> owned(band);
        // The last band may reach past the picture's height; its surplus rows are left out.
        for (i32 r = 0; r < band->height && frameRow + u32(r) < height; ++r) {
            const u32 row = frameRow + u32(r);
            u8* to = image->yPlane + std::ptrdiff_t(row) * image->width;
            std::memcpy(to, band->yPlane + std::ptrdiff_t(r) * band->width, width);
            if (u32(image->width) > width) to[width] = to[width - 1];
            // A chroma row serves v luma rows and is copied with the first of them. Row r of the
            // band and the frame row must agree in this, so a band has to start at a multiple of
            // v.
            if (r % v != 0) continue;
            const std::ptrdiff_t cRow = std::ptrdiff_t(row / u32(v)) * image->chromaWidth;
            const std::ptrdiff_t bRow = std::ptrdiff_t(r / v) * band->chromaWidth;
            for (i32 c = 0; c < image->chromaWidth; ++c) {
                u32 from = u32(c) < chromaUsed ? u32(c) : chromaUsed - 1;
                if (from >= u32(band->chromaWidth)) from = u32(band->chromaWidth) - 1;
                image->cbPlane[cRow + c] = band->cbPlane[bRow + from];
                image->crPlane[cRow + c] = band->crPlane[bRow + from];
            }
        }
        frameRow += u32(band->height);
    }
    // Released before the error is looked at, so a failed read does not leave a decoder behind
    // that readYCCLines would take for its own.
    jpeg_.releaseDecompressor();
    if (err) return err;
    // The decoder finished before the picture was full, so the rows below were never written.
    if (frameRow < height) return IF_BadData;
    // With a height of 75 and v = 2 the picture has 76 rows, and row 75 becomes a copy of row 74.
    if (u32(image->height) > height) {
        u8* row = image->yPlane + std::ptrdiff_t(height) * image->width;
        std::memcpy(row, row - image->width, size_t(image->width));
    }
    image->positioning = i16(positioning_);
    if (i16 e = image->setCoefficients(coefficients_)) return e;
    out = image.release();
    return IF_NoError;
}

// A live decompressor means that a pass is under way and the call continues it. Without one, a new
// pass is set up. The caller owns the returned band.
i16 Exif_CompReader::readYCCLines(Image_YCC*& out, u32 lines) {
    out = nullptr;
    if (!ready()) return IF_WrongState;
    if (!jpeg_.decompressor)
        if (i16 err = startDecoding(false)) return err;
    Image_YCC* band = nullptr;
    if (i16 err = jpeg_.readYCCLines(&band, lines)) return err;
    band->positioning = i16(positioning_);
    if (i16 err = band->setCoefficients(coefficients_)) {
        delete band;
        // Ends the pass, since the band just dropped would otherwise be missing from the sequence
        // without notice.
        jpeg_.releaseDecompressor();
        return err;
    }
    out = band;
    return IF_NoError;
}

// Takes ownership of the converter and draws the image band by band. startDecoding(true) must come
// first: without a live decompressor the loop does not run and the result is IF_BadData.
i16 Exif_CompReader::convertInto(Image_RGB& rgb, Image_ColorConverter* c) {
    std::unique_ptr<Image_ColorConverter> converter(c);
    i16 err = converter ? converter->initialize(&rgb, 0, 0, rgb.width, rgb.height) : IF_NoMemory;
    u32 done = 0;
    while (!err && done < u32(rgb.height) && jpeg_.decompressor) {
        Image_YCC* band = nullptr;
        err = jpeg_.readYCCLines(&band, kBandLines);
        if (err) break;
        band->positioning = i16(positioning_);
        err = band->setCoefficients(coefficients_);
        // The call passes no row number, so the bands have to reach the converter in order from
        // the top.
        if (!err) err = converter->copy(band, 0, 0);
        done += u32(band->height);
        delete band;
    }
    if (!err && done < u32(rgb.height)) err = IF_BadData;
    jpeg_.releaseDecompressor();
    return err;
}

i16 Exif_CompReader::readRGB(Image_RGB*& out) {
    out = nullptr;
    if (!ready()) return IF_WrongState;
    if (i16 err = startDecoding(true)) return err;
    auto rgb = std::make_unique<Image_RGB>();
    i16 err = rgb->create(i32(imageWidth()), i32(imageHeight()), Image_PackedRGB);
    if (!err) err = convertInto(*rgb, Image_ColorConverter::ycc2rgb(coefficients_));
    // convertInto already does this at its end, but it is not reached when create fails.
    jpeg_.releaseDecompressor();
    if (err) return err;
    out = rgb.release();
    return IF_NoError;
}

i16 Exif_CompReader::readImageDIB(void* dib, u32 length) {
    if (!ready()) return IF_WrongState;
    const u32 w = imageWidth(), h = imageHeight();
    Image_RGB target;
    // The caller's memory is attached before decoding starts, so an unsuitable buffer is turned
    // down without leaving a decoder open.
    if (i16 err = attachDIB(target, dib, length, w, h)) return err;
    if (i16 err = startDecoding(true)) return err;
    if (i16 err = convertInto(target, Image_ColorConverter::ycc2dib(coefficients_))) return err;
    fillDIBHeader(dib, w, h);
    return IF_NoError;
}

i16 Exif_CompReader::readImagePixMap(void* pixmap) {
    if (!ready()) return IF_WrongState;
    Image_RGB target;
    if (i16 err = attachPixMap(target, pixmap, imageWidth(), imageHeight())) return err;
    if (i16 err = startDecoding(true)) return err;
    return convertInto(target, Image_ColorConverter::ycc2pix(coefficients_));
}

// ---- Exif_UncompReader

Exif_UncompReader::~Exif_UncompReader() { releaseLineReaders(); }

// The pointers are also the sign of a pass under way, so they are cleared: the next call for lines
// then begins at the top with a new reader.
void Exif_UncompReader::releaseLineReaders() {
    delete rgbLines_;
    delete yccLines_;
    rgbLines_ = nullptr;
    yccLines_ = nullptr;
}

i16 Exif_UncompReader::getCompThumbnail(void* buffer, u32 length) { return ready() ? compThumbnailBytes(buffer, length) : IF_WrongState; }
i16 Exif_UncompReader::readCompThumbnail(Image_YCC*& out) {
    out = nullptr;
    return ready() ? compThumbnail(out) : IF_WrongState;
}
i16 Exif_UncompReader::readThumbnail(Image_RGB*& out) {
    out = nullptr;
    return ready() ? thumbnailAsRGB(out) : IF_WrongState;
}
i16 Exif_UncompReader::readThumbnail(Image_YCC*& out, i16 layout) {
    out = nullptr;
    return ready() ? thumbnailAsYCC(out, layout) : IF_WrongState;
}
i16 Exif_UncompReader::readThumbnail(void* dib, u32 length) { return ready() ? thumbnailAsDIB(dib, length) : IF_WrongState; }
i16 Exif_UncompReader::readThumbnail(void* pixmap) { return ready() ? thumbnailAsPixMap(pixmap) : IF_WrongState; }

// RGB strips are read directly; YCbCr strips are converted by the YCbCr reader. A main image that
// is neither gives IF_Unsupported.
i16 Exif_UncompReader::readRGB(Image_RGB*& out) {
    out = nullptr;
    if (!ready()) return IF_WrongState;
    if (hasRGB()) {
        TIFF_RGBReader reader(*ifd0());
        if (i16 err = reader.analyze()) return err;
        return reader.readRGB(out);
    }
    if (!hasYCC()) return IF_Unsupported;
    TIFF_YCCReader reader(*ifd0());
    if (i16 err = reader.analyze(TIFF_Reader::theRequiredTags, Exif_UncompYCCEntries)) return err;
    return reader.readRGB(out);
}

i16 Exif_UncompReader::readYCC(Image_YCC*& out) {
    out = nullptr;
    if (!ifd0()) return IF_WrongState;
    TIFF_YCCReader reader(*ifd0());
    if (i16 err = reader.analyze(TIFF_Reader::theRequiredTags, Exif_UncompYCCEntries)) return err;
    return reader.readYCC(out);
}

// The reader is kept between calls, so successive calls return successive bands. It belongs to
// this object, the bands to the caller.
i16 Exif_UncompReader::readRGBLines(Image_RGB*& out, u32 lines) {
    out = nullptr;
    if (!ready()) return IF_WrongState;
    i16 err = IF_NoError;
    if (!rgbLines_) {
        rgbLines_ = new (std::nothrow) TIFF_RGBReader(*ifd0());
        err = rgbLines_ ? rgbLines_->analyze() : IF_NoMemory;
    }
    if (!err) err = rgbLines_->readRGBLines(out, lines);
    // err is tested first because rgbLines_ is null after a failed allocation. Dropping the reader
    // after the last band makes the next call start over from the first row.
    if (err || rgbLines_->isCompleted()) {
        delete rgbLines_;
        rgbLines_ = nullptr;
    }
    return err;
}

// Works like readRGBLines but with a reader of its own, so a pass over YCbCr lines and one over
// RGB lines keep separate row counts.
i16 Exif_UncompReader::readYCCLines(Image_YCC*& out, u32 lines) {
    out = nullptr;
    if (!ifd0()) return IF_WrongState;
    i16 err = IF_NoError;
    if (!yccLines_) {
        yccLines_ = new (std::nothrow) TIFF_YCCReader(*ifd0());
        err = yccLines_ ? yccLines_->analyze(TIFF_Reader::theRequiredTags, Exif_UncompYCCEntries) : IF_NoMemory;
    }
    if (!err) err = yccLines_->readYCCLines(out, lines);
    if (err || yccLines_->isCompleted()) {
        delete yccLines_;
        yccLines_ = nullptr;
    }
    return err;
}

// Fills an attached target completely or returns an error; rows converted before the error stay in
// the caller's memory.
i16 Exif_UncompReader::readInto(Image_RGB& target) {
    if (hasRGB()) {
        TIFF_RGBReader reader(*ifd0());
        if (i16 err = reader.analyze()) return err;
        // The strip reader's own dimensions must match the target, which was attached with the
        // reader's image size, so that the bands cover it exactly.
        if (reader.width != u32(target.width) || reader.height != u32(target.height)) return IF_UnsupportedLayout;
        while (!reader.isCompleted()) {
            Image_RGB* band = nullptr;
            // Taken before the read, which moves rowsDone on. With full bands, an image of 40
            // lines goes to rows 0, 16 and 32, and the last band has 8 lines.
            const i32 row = i32(reader.rowsDone);
            if (i16 err = reader.readRGBLines(band, kBandLines)) return err;
            copyRows(*band, target, row);
            delete band;
        }
        return IF_NoError;
    }
    if (!hasYCC()) return IF_Unsupported;
    TIFF_Subfile& ifd = *ifd0();
    // The BT.601 weights hold unless the file has its own. An entry of another type or count is an
    // error and does not fall back to them.
    Image_Rational coefficients[3] = {kBT601[0], kBT601[1], kBT601[2]};
    if (ifd.search(kTagCoefficients)) {
        if (ifd.typeAt(kTagCoefficients) != TIFF_RATIONAL || ifd.countAt(kTagCoefficients) != 3)
            return IF_UnsupportedLayout;
        TIFF_Rational values[3];
        if (i16 err = ifd.valueAt(kTagCoefficients, values)) return err;
        for (int i = 0; i < 3; ++i) coefficients[i] = {values[i].numerator, values[i].denominator};
    }
    // Without a positioning entry, chroma is taken as cosited.
    u16 positioning = Image_Cosited;
    if (ifd.search(kTagPositioning))
        if (i16 err = Exif_UncompYCCEntries->get(kTagPositioning, &positioning, ifd)) return err;
    TIFF_YCCReader reader(ifd);
    if (i16 err = reader.analyze(TIFF_Reader::theRequiredTags, Exif_UncompYCCEntries)) return err;
    if (reader.width != u32(target.width) || reader.height != u32(target.height)) return IF_UnsupportedLayout;
    std::unique_ptr<Image_ColorConverter> converter(converterFor(target, coefficients));
    if (!converter) return IF_NoMemory;
    if (i16 err = converter->initialize(&target, 0, 0, target.width, target.height)) return err;
    while (!reader.isCompleted()) {
        Image_YCC* band = nullptr;
        if (i16 err = reader.readYCCLines(band, kBandLines)) return err;
        std::unique_ptr<Image_YCC> owned(band);
        band->positioning = i16(positioning);
        // The bands get the same coefficients the converter was made with, as a band does not
        // bring the file's values along itself.
        if (i16 err = band->setCoefficients(coefficients)) return err;
        if (i16 err = converter->copy(band, 0, 0)) return err;
    }
    return IF_NoError;
}

i16 Exif_UncompReader::readImageDIB(void* dib, u32 length) {
    if (!ready()) return IF_WrongState;
    if (!hasRGB() && !hasYCC()) return IF_Unsupported;
    const u32 w = imageWidth(), h = imageHeight();
    Image_RGB target;
    if (i16 err = attachDIB(target, dib, length, w, h)) return err;
    if (i16 err = readInto(target)) return err;
    // As with the thumbnail, the header follows the pixels, so a failed read returns before it is
    // filled in.
    fillDIBHeader(dib, w, h);
    return IF_NoError;
}

i16 Exif_UncompReader::readImagePixMap(void* pixmap) {
    if (!ready()) return IF_WrongState;
    // A layout that cannot be read is reported before the caller's PixMap is touched.
    if (!hasRGB() && !hasYCC()) return IF_Unsupported;
    Image_RGB target;
    if (i16 err = attachPixMap(target, pixmap, imageWidth(), imageHeight())) return err;
    return readInto(target);
}
