// The Exif writer base.
#include "imagefile/exif_writer.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>

#include "caller_pixels.h"
#include "imagefile/exif_tables.h"
#include "imagefile/jpeg_jif_writer.h"
#include "imagefile/tiff_writer.h"

namespace {

constexpr u16 kExifPointer = 0x8769;
constexpr u16 kGPSPointer = 0x8825;
constexpr u16 kInteropPointer = 0xA005;
constexpr u16 kExifVersion = 0x9000;

// A pointer row starts without a value, because the offset is known only once the target IFD is
// placed; atPut then fills it. These are single rows without an end row, so they go through add
// and not addAll.
constexpr TIFF_Entry kExifPointerRow = {kExifPointer, TIFF_LONG, 1, nullptr};
constexpr TIFF_Entry kGPSPointerRow = {kGPSPointer, TIFF_LONG, 1, nullptr};
constexpr TIFF_Entry kInteropPointerRow = {kInteropPointer, TIFF_LONG, 1, nullptr};
constexpr TIFF_Entry kOneStrip = {0x0111, TIFF_LONG, 1, nullptr};
const TIFF_Entry kThumbnailYCCTags[] = {{0x0212, TIFF_SHORT, 2, nullptr}, {0, 0, 0, nullptr}};

// An IFD without entries counts as absent: it gets no pointer row and is not written by the
// methods that ask here.
bool holdsEntries(const TIFF_Subfile* ifd) { return ifd && ifd->entryCount() > 0; }

}  // namespace

Exif_Writer::Exif_Writer(IO_Stream& s) : stream(s), exifEntries(Exif_ExifIFDMandatoryEntries) {}

Exif_Writer::~Exif_Writer() { releaseSubfiles(); }

void Exif_Writer::releaseSubfiles() {
    // The list holds the addresses of the members, so the members themselves become null. That
    // makes a second call harmless, such as the one from the destructor after close.
    for (TIFF_Subfile** ifd : {&imageIFD, &thumbnailIFD, &exifIFD, &gpsIFD, &thumbnailExifIFD, &thumbnailGPSIFD, &interopIFD}) {
        delete *ifd;
        *ifd = nullptr;
    }
}

i16 Exif_Writer::initializeSubfiles(TIFF_Storage& storage) {
    // IFDs from an earlier storage must go first. It also sets every pointer to null, which the
    // clean-up below relies on when an allocation fails halfway: either all the IFDs exist
    // afterwards or none.
    releaseSubfiles();
    for (TIFF_Subfile** ifd : {&imageIFD, &thumbnailIFD, &exifIFD, &gpsIFD, &thumbnailExifIFD, &thumbnailGPSIFD, &interopIFD}) {
        *ifd = new (std::nothrow) TIFF_Subfile(storage);
        if (!*ifd) {
            releaseSubfiles();
            return IF_NoMemory;
        }
    }
    // This adds just the first row of the table, so the Exif IFD is not empty from here on;
    // writeExifSubfile adds the whole table.
    return exifEntries ? exifEntries->add(*exifIFD) : IF_NoError;
}

i16 Exif_Writer::addImageEntries() {
    if (!imageIFD) return IF_WrongState;
    if (i16 err = kExifPointerRow.add(*imageIFD)) return err;
    // The GPS row is added only if the GPS IFD already has entries, so those must be set before
    // this call. Otherwise the row has to come from addGPSEntries, or writeGPSSubfile finds no row
    // of its own making to fill.
    if (holdsEntries(gpsIFD))
        if (i16 err = kGPSPointerRow.add(*imageIFD)) return err;
    return imageEntries ? imageIFD->addAll(imageEntries) : IF_NoError;
}

i16 Exif_Writer::putImageEntries(TIFF_Storage& storage) {
    // IFD0 must have its place in the file by now, since its offset is stored below as that of the
    // first IFD.
    if (!imageIFD) return IF_WrongState;
    if (imageEntries)
        if (i16 err = imageIFD->putAll(imageEntries)) return err;
    // The pointers get their values when the IFDs they name are placed.
    return storage.setFirstIFDOffset(imageIFD->ifdOffset());
}

i16 Exif_Writer::linkSubfile(TIFF_Subfile* ifd, TIFF_Subfile* owner, u16 tag) {
    u32 offset = 0;
    if (holdsEntries(ifd)) {
        if (i16 err = ifd->write()) return err;
        offset = ifd->ifdOffset();
    }
    // An empty IFD leaves the offset at 0, which is then stored if the owner has the tag. An owner
    // without the tag is no error.
    return owner->search(tag) ? owner->atPut(tag, &offset) : IF_NoError;
}

i16 Exif_Writer::writeExifSubfile() {
    if (!imageIFD || !exifIFD) return IF_WrongState;
    const bool interop = holdsEntries(interopIFD);
    // The pointer row has to be in the Exif IFD before that is written, because the number of rows
    // fixes the size of an IFD. Its value follows once the interoperability IFD has been written.
    if (interop)
        if (i16 err = kInteropPointerRow.add(*exifIFD)) return err;
    if (exifEntries)
        if (i16 err = exifIFD->addAll(exifEntries)) return err;
    if (i16 err = exifIFD->write()) return err;
    if (exifEntries)
        if (i16 err = exifIFD->putAll(exifEntries)) return err;
    if (interop)
        if (i16 err = linkSubfile(interopIFD, exifIFD, kInteropPointer)) return err;
    // Stored after putAll, so that Exif_Version replaces whatever value the table gave. A table
    // without the tag stays without it.
    if (exifIFD->search(kExifVersion))
        if (i16 err = exifIFD->atPut(kExifVersion, Exif_Version)) return err;
    const u32 offset = exifIFD->ifdOffset();
    // Fills the row that addImageEntries put into IFD0, so that method must have run before.
    if (i16 err = imageIFD->atPut(kExifPointer, &offset)) return err;
    return holdsEntries(gpsIFD) ? writeGPSSubfile() : IF_NoError;
}

i16 Exif_Writer::writeGPSSubfile() {
    if (!imageIFD || !gpsIFD) return IF_WrongState;
    if (gpsEntries)
        if (i16 err = gpsIFD->addAll(gpsEntries)) return err;
    // Rows go in before the write and values after it, as for the Exif IFD. The offset read below
    // is valid only once the IFD has its place.
    if (i16 err = gpsIFD->write()) return err;
    if (gpsEntries)
        if (i16 err = gpsIFD->putAll(gpsEntries)) return err;
    const u32 offset = gpsIFD->ifdOffset();
    return imageIFD->atPut(kGPSPointer, &offset);
}

i16 Exif_Writer::addGPSEntries() {
    if (!imageIFD) return IF_WrongState;
    return kGPSPointerRow.add(*imageIFD);
}

i16 Exif_Writer::putGPSEntries(TIFF_Storage& storage) {
    if (!imageIFD || !gpsIFD) return IF_WrongState;
    const u32 offset = gpsIFD->ifdOffset();
    if (i16 err = imageIFD->atPut(kGPSPointer, &offset)) return err;
    return storage.setFirstIFDOffset(offset);
}

i16 Exif_Writer::addThumbnailEntries() {
    if (!imageIFD || !thumbnailIFD) return IF_WrongState;
    // The rows must be there before the strip writer describes the thumbnail. With an empty IFD
    // the row is left out, and linkSubfile then finds no tag and does nothing.
    if (holdsEntries(thumbnailExifIFD))
        if (i16 err = kExifPointerRow.add(*thumbnailIFD)) return err;
    if (holdsEntries(thumbnailGPSIFD))
        if (i16 err = kGPSPointerRow.add(*thumbnailIFD)) return err;
    return kOneStrip.add(*thumbnailIFD);
}

i16 Exif_Writer::writeThumbnailExifSubfile() {
    if (!imageIFD || !thumbnailIFD) return IF_WrongState;
    return linkSubfile(thumbnailExifIFD, thumbnailIFD, kExifPointer);
}

i16 Exif_Writer::writeThumbnailGPSSubfile() {
    if (!imageIFD || !thumbnailIFD) return IF_WrongState;
    return linkSubfile(thumbnailGPSIFD, thumbnailIFD, kGPSPointer);
}

namespace {

// Describe, place the thumbnail's own IFDs, write the strip, link IFD1 behind IFD0.
template <class Writer, class Image>
i16 writeStripThumbnail(Exif_Writer& exif, Writer& writer, const Image* image, i16 described) {
    // The caller runs writeInformation while it builds the arguments, so the thumbnail is already
    // described, or has failed, when this function starts.
    if (described) return described;
    if (i16 err = exif.writeThumbnailExifSubfile()) return err;
    if (i16 err = exif.writeThumbnailGPSSubfile()) return err;
    // The branch is chosen at compile time, so a writer needs just the method that fits its image
    // type.
    if constexpr (std::is_same_v<Image, Image_RGB>) {
        if (i16 err = writer.writeRGB(image)) return err;
    } else {
        if (i16 err = writer.writeYCC(image)) return err;
    }
    // Linked last, so a thumbnail that fails on the way is never reachable from IFD0.
    return exif.imageIFD->setNextIFDOffset(exif.thumbnailIFD->ifdOffset());
}

}  // namespace

i16 Exif_Writer::writeThumbnail(const Image_RGB* image) {
    // No image means no thumbnail and is a success, which lets writeAll pass its optional
    // thumbnail on untested.
    if (!image) return IF_NoError;
    if (i16 err = addThumbnailEntries()) return err;
    // The dereference relies on addThumbnailEntries, which has refused a null thumbnailIFD.
    TIFF_RGBWriter writer(*thumbnailIFD);
    return writeStripThumbnail(*this, writer, image, writer.writeInformation(image));
}

i16 Exif_Writer::writeThumbnail(const Image_YCC* image) {
    if (!image) return IF_NoError;
    if (i16 err = addThumbnailEntries()) return err;
    TIFF_YCCWriter writer(*thumbnailIFD);
    return writeStripThumbnail(*this, writer, image, writer.writeInformation(image, kThumbnailYCCTags));
}

i16 Exif_Writer::flushSubfile(TIFF_Subfile* ifd) {
    // An offset of 0 marks an IFD that was never placed in the file; writing it now would add an
    // IFD that nothing points to.
    return ifd && ifd->ifdOffset() ? ifd->write() : IF_NoError;
}

i16 Exif_Writer::flushSubfiles() {
    // The first error ends the loop, and the IFDs after it are not written.
    for (TIFF_Subfile* ifd : {imageIFD, exifIFD, thumbnailIFD, gpsIFD, thumbnailExifIFD, thumbnailGPSIFD, interopIFD})
        if (i16 err = flushSubfile(ifd)) return err;
    return IF_NoError;
}

// ---- Thumbnail kinds and the compressed thumbnail

namespace {

using i64 = std::int64_t;

// Serves as the size of the memory stream and as the limit: a JPEG of 65535 bytes is the longest
// that passes.
constexpr u32 kThumbnailStream = 65536;
constexpr u16 kCompression = 0x0103, kXResolution = 0x011A, kYResolution = 0x011B, kResolutionUnit = 0x0128,
              kJPEGOffset = 0x0201, kJPEGLength = 0x0202;
// The table below keeps a pointer to this value, so it cannot be a local variable.
const u16 kInches = 2;
const TIFF_Entry kCompThumbnailRows[] = {
    {kCompression, TIFF_SHORT, 1, nullptr},
    {kXResolution, TIFF_RATIONAL, 1, nullptr},
    {kYResolution, TIFF_RATIONAL, 1, nullptr},
    {kResolutionUnit, TIFF_SHORT, 1, &kInches},
    {kJPEGOffset, TIFF_LONG, 1, nullptr},
    {kJPEGLength, TIFF_LONG, 1, nullptr},
    {0, 0, 0, nullptr},
};

i32 roundUp(i32 value, i32 multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

void Exif_Writer::scaleTable(const i16* table, i32 factor, i16* scaled) {
    for (int i = 0; i < 64; ++i) {
        // The factor is in 1024ths: 512 halves the table, and an entry of 11 gives 5632, which
        // rounds to 6. The 64-bit product leaves room for large factors.
        const i64 x = i64(factor) * table[i];
        // Results are held between 1 and 255. Up to 511 the rounding would give 0, which is no
        // valid quantizer, and from 261632, which is 255.5 times 1024, it would give 256, too much
        // for a byte.
        scaled[i] = x <= 511 ? 1 : x >= 261632 ? 255 : i16((x + 512) >> 10);
    }
}

i16 Exif_Writer::setThumbnailScaleFactor(i32 factor) {
    // A factor of 0 or less is reported as an error but still takes effect, as a reset to 1024,
    // which leaves the tables unscaled.
    thumbnailScaleFactor = factor <= 0 ? 1024 : factor;
    return factor <= 0 ? IF_OutOfRange : IF_NoError;
}

i16 Exif_Writer::thumbnailOfKind(const Image_YCC& ycc, u16 kind) {
    // Kinds 2 and 3 become uncompressed strips, 4 and 5 a JPEG. Kind 1 is RGB and is dealt with by
    // the callers.
    return kind <= 3 ? writeThumbnail(&ycc) : writeCompThumbnail(&ycc);
}

i16 Exif_Writer::thumbnailFromRGB(const Image_RGB& rgb, u16 kind) {
    // Kinds 3 and 5 halve the chroma in both directions, 2 and 4 only across.
    const bool v2 = kind == 3 || kind == 5;
    Image_YCC ycc(2, v2 ? 2 : 1);
    // Image_YCC::create refuses sizes that do not fit the subsampling. A picture of 161 by 121
    // becomes 162 by 122 for kind 3 and 162 by 121 for kind 2.
    if (i16 err = ycc.create(roundUp(rgb.width, 2), v2 ? roundUp(rgb.height, 2) : rgb.height)) return err;
    ycc.positioning = v2 ? Image_Centered : Image_Cosited;
    const i16 err = rgb.pixelType() == Image_DIB      ? ycc.copyFromDIB(&rgb)
                    : rgb.pixelType() == Image_PixMap ? ycc.copyFromPix(&rgb)
                                                      : ycc.copyFromRGB(&rgb);
    return err ? err : thumbnailOfKind(ycc, kind);
}

i16 Exif_Writer::writeThumbnail(const Image_RGB* image, u16 kind) {
    if (kind < 1 || kind > 5) return IF_OutOfRange;
    if (!image) return IF_NoError;
    if (kind == 1) return writeThumbnail(image);
    // thumbnailFromRGB has no checks of its own and works with the size and pixels at once.
    if (!image->data || image->width <= 0 || image->height <= 0) return IF_OutOfRange;
    return thumbnailFromRGB(*image, kind);
}

i16 Exif_Writer::writeThumbnail(const Image_YCC* image, u16 kind) {
    if (kind < 1 || kind > 5) return IF_OutOfRange;
    if (!image) return IF_NoError;
    if (kind == 1) {
        std::unique_ptr<Image_RGB> rgb(image->asRGB());
        return rgb ? writeThumbnail(rgb.get()) : IF_OutOfRange;
    }
    const i16 v = kind == 3 || kind == 5 ? 2 : 1;
    if (image->hSubsampling == 2 && image->vSubsampling == v) return thumbnailOfKind(*image, kind);
    // The copy converts between 2 by 1 and 2 by 2 only, so an image without subsampling gives null
    // and ends as IF_OutOfRange.
    std::unique_ptr<Image_YCC> copy(image->copy(2, v));
    return copy ? thumbnailOfKind(*copy, kind) : IF_OutOfRange;
}

i16 Exif_Writer::writeThumbnail(const void* record, u16 kind) {
    if (kind < 1 || kind > 5) return IF_OutOfRange;
    const CallerRecord r = recordOf(record);
    Image_RGB view;
    if (i16 err = attachRecord(view, record, r)) return err;
    // The conversion to YCC picks its method by the layout of the view, so only the RGB kind needs
    // a packed copy.
    if (kind != 1) return thumbnailFromRGB(view, kind);
    Image_RGB packed;
    if (i16 err = packedCopy(view, packed)) return err;
    return writeThumbnail(&packed);
}

i16 Exif_Writer::writeCompThumbnail(const Image_YCC* image) {
    if (!image) return IF_NoError;
    if (!imageIFD || !thumbnailIFD) return IF_WrongState;
    if (!image->yPlane || image->width <= 0 || image->height <= 0) return IF_OutOfRange;
    const i16 hs = image->hSubsampling, vs = image->vSubsampling;
    // JPEG codes whole units of 8 samples times the subsampling. At 2 by 2 a picture of 160 by 120
    // grows to 160 by 128, while at 2 by 1 it fits as it is and padded stays null.
    const i32 width = roundUp(image->width, 8 * hs), height = roundUp(image->height, 8 * vs);
    std::unique_ptr<Image_YCC> padded;
    if (width != image->width || height != image->height) {
        padded.reset(new (std::nothrow) Image_YCC(hs, vs));
        if (!padded) return IF_NoMemory;
        if (i16 err = padded->create(width, height)) return err;
        padded->positioning = hs == 2 && vs == 2 ? Image_Centered : image->positioning;
        if (i16 err = padded->setCoefficients(image->coefficients)) return err;
        // Luma 165 and chroma 128 outside the picture.
        if (i16 err = padded->copyFromYCC(image, 0)) return err;
    }
    // The JPEG is made first, so that a thumbnail too long for IFD1 leaves no IFD1 behind.
    MemoStream memory;
    if (i16 err = memory.initialize(kThumbnailStream)) return err;
    i16 luma[64], chroma[64];
    scaleTable(JPEG_JIFWriter::defaultQuantizeTableForLuma, thumbnailScaleFactor, luma);
    scaleTable(JPEG_JIFWriter::defaultQuantizeTableForChroma, thumbnailScaleFactor, chroma);
    JPEG_JIFWriter jpeg(memory);
    jpeg.addQuantizeTable(0, luma);
    jpeg.addQuantizeTable(1, chroma);
    // The second chroma table is a copy under a number of its own, so that each component has its
    // own table to select below.
    jpeg.addQuantizeTable(2, chroma);
    jpeg.selectQuantizeTable(0, 1, 2);
    // In these numbers the high digit is the class, 0 for DC and 1 for AC, and the low digit the
    // table. In the selection below the digits name the DC and the AC table instead, so 0x11 is
    // table 1 for both.
    jpeg.addHuffmanTable(0x00, JPEG_JIFWriter::defaultHuffmanTableForLumaDC);
    jpeg.addHuffmanTable(0x10, JPEG_JIFWriter::defaultHuffmanTableForLumaAC);
    jpeg.addHuffmanTable(0x01, JPEG_JIFWriter::defaultHuffmanTableForChromaDC);
    jpeg.addHuffmanTable(0x11, JPEG_JIFWriter::defaultHuffmanTableForChromaAC);
    jpeg.selectHuffmanTable(0x00, 0x11, 0x11);
    i16 err = jpeg.open();
    if (!err) err = jpeg.writeQuantizeTable();
    if (!err) err = jpeg.writeHuffmanTable();
    // The frame states the real size although whole units are coded, so a decoder cuts the padding
    // off.
    if (!err) err = jpeg.writeFrame(u32(image->width), u32(image->height), u8(hs), u8(vs));
    if (!err) err = jpeg.writeScan();
    if (!err) err = jpeg.writeYCCImage(padded ? padded.get() : image);
    if (!err) err = jpeg.close();
    if (err) return err;
    // Read after close, when the stream holds the complete JPEG.
    const u32 length = memory.dataSize;
    if (length >= kThumbnailStream) return IF_ThumbnailTooLong;
    padded.reset();

    if (i16 e = thumbnailIFD->addAll(kCompThumbnailRows)) return e;
    if (holdsEntries(thumbnailExifIFD))
        if (i16 e = kExifPointerRow.add(*thumbnailIFD)) return e;
    if (holdsEntries(thumbnailGPSIFD))
        if (i16 e = kGPSPointerRow.add(*thumbnailIFD)) return e;
    // Places IFD1 with all its rows, so its offset can be linked and the values put in below.
    if (i16 e = thumbnailIFD->write()) return e;
    if (i16 e = imageIFD->setNextIFDOffset(thumbnailIFD->ifdOffset())) return e;
    TIFF_Storage& storage = thumbnailIFD->storage();
    u32 offset = 0;
    if (i16 e = storage.allocate(length, offset)) return e;
    if (i16 e = storage.movePosition(offset)) return e;
    if (i16 e = storage.writeByte(length, memory.buffer)) return e;
    const u16 six = 6;
    // 720000 over 10000 is 72 dots per inch, with kInches as the unit.
    const TIFF_Rational resolution = {720000, 10000};
    if (i16 e = thumbnailIFD->atPut(kCompression, &six)) return e;
    if (i16 e = thumbnailIFD->atPut(kXResolution, &resolution)) return e;
    if (i16 e = thumbnailIFD->atPut(kYResolution, &resolution)) return e;
    if (i16 e = thumbnailIFD->atPut(kResolutionUnit, &kInches)) return e;
    if (i16 e = thumbnailIFD->atPut(kJPEGOffset, &offset)) return e;
    if (i16 e = thumbnailIFD->atPut(kJPEGLength, &length)) return e;
    if (i16 e = writeThumbnailExifSubfile()) return e;
    return writeThumbnailGPSSubfile();
}
