// The compressed Exif writer: SOI, the APP1 segment with the TIFF structure, the caller's APP2
// segments and a baseline JPEG of the main image.
#include <memory>
#include <new>

#include "caller_pixels.h"
#include "imagefile/color_converter.h"
#include "imagefile/exif_tables.h"
#include "imagefile/exif_writers.h"

namespace {

constexpr u32 kTIFFHeader = 12;  // SOI 2, APP1 marker 2, length 2, "Exif\0\0" 6
// File offset of APP1's two length bytes, after SOI and the marker. The length counts from here to
// the end of the segment, so it is the file size minus 4.
constexpr u32 kLengthField = 4;
constexpr u32 kAPP1Limit = 65540;  // a file up to here leaves an APP1 length of 65535 at most
constexpr u16 kPositioning = 0x0213, kCoefficients = 0x0211, kPixelX = 0xA002, kPixelY = 0xA003,
              kComponents = 0x9101;
// The values are null because the size is not known when the IFD is written; startImage() puts
// them in later.
const TIFF_Entry kPixelRows[] = {{kPixelX, TIFF_LONG, 1, nullptr}, {kPixelY, TIFF_LONG, 1, nullptr}, {0, 0, 0, nullptr}};
const TIFF_Entry kComponentsRow = {kComponents, TIFF_UNDEFINED, 4, nullptr};
const u8 kYCbCrOrder[4] = {1, 2, 3, 0};

i32 roundUp(i32 value, i32 multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

// A null image list selects the mandatory entries, while a null exif list leaves what the base
// class set.
Exif_CompWriter::Exif_CompWriter(IO_Stream& s, u16 order, const TIFF_Entry* image, const TIFF_Entry* exif)
    : Exif_Writer(s), writer(s), tiffStream(s, kTIFFHeader), byteOrder(order) {
    imageEntries = image ? image : Exif_CompMandatoryEntries;
    if (exif) exifEntries = exif;
}

Exif_CompWriter::~Exif_CompWriter() {
    if (open_) close();
}

// Leaves the file positioned inside an APP1 segment whose length is still 0; closeAPP1() fills it
// in once the IFDs and thumbnail are written.
i16 Exif_CompWriter::open() {
    if (open_) return IF_WrongState;
    if (i16 err = stream.movePosition(0)) return err;
    if (i16 err = writer.open()) return err;
    // Set before the remaining steps so that close() will clean up after a failure; it refuses to
    // run while open_ is false.
    open_ = true;
    app1Closed_ = false;
    static const u8 identifier[6] = {'E', 'x', 'i', 'f', 0, 0};
    i16 err = writer.writeMarker(0xE1, 0);
    if (!err) err = stream.writeByte(sizeof identifier, identifier);
    if (!err) {
        storage_.reset(new (std::nothrow) TIFF_Storage(tiffStream));
        err = storage_ ? initializeSubfiles(*storage_) : IF_NoMemory;
    }
    if (!err) err = storage_->createAs(byteOrder);
    // These defaults are applied on every open, so a caller's own parameters have to be set after
    // it.
    if (!err) err = setYCCParams(2, 1, 2, nullptr);
    if (err) close();
    return err;
}

// Runs every cleanup step even after an error and returns the first one. The subfiles were set up
// on storage_, so they are released before it goes.
i16 Exif_CompWriter::close() {
    if (!open_) return IF_WrongState;
    open_ = false;
    i16 err = stream.tail();
    if (!err) err = writer.close();
    const i16 flushed = flushSubfiles();
    releaseSubfiles();
    storage_.reset();
    return err ? err : flushed;
}

i16 Exif_CompWriter::setYCCParams(i16 h, i16 v, i16 pos, const Image_Rational* c) {
    return TIFF_storeYCCParams(*this, h, v, pos, c);
}

i16 Exif_CompWriter::setPaddingType(i16 type) {
    if (type < 0 || type > 2) return IF_OutOfRange;
    paddingType = type;
    return IF_NoError;
}

// A factor of zero or less is reported as out of range, yet still changes the state: it resets the
// factor to 1024.
i16 Exif_CompWriter::setImageScaleFactor(i32 factor) {
    imageScaleFactor = factor <= 0 ? 1024 : factor;
    return factor <= 0 ? IF_OutOfRange : IF_NoError;
}

// No copy of the bytes is made here, and they are read when startImage() calls writeAPP2(), so the
// buffer must stay valid until then. The limit of 65533 leaves room for the two length bytes:
// 65533 + 2 = 65535.
i16 Exif_CompWriter::setAPP2(const void* data, u32 length) {
    if (!data || length < 1 || length > 65533 || app2Count >= kMaxAPP2) return IF_OutOfRange;
    app2Segments[app2Count++] = {data, u16(length)};
    return IF_NoError;
}

i16 Exif_CompWriter::writeAPP2() {
    for (u16 i = 0; i < app2Count; ++i) {
        if (i16 err = writer.writeMarker(0xE2, u16(app2Segments[i].length + 2))) return err;
        if (i16 err = stream.writeByte(app2Segments[i].length, app2Segments[i].data)) return err;
    }
    return IF_NoError;
}

// ---- The IFDs

i16 Exif_CompWriter::writeSubfiles() {
    if (!imageIFD || !exifIFD) return IF_WrongState;
    if (i16 err = Exif_CompEntries->add(kPositioning, *imageIFD)) return err;
    if (i16 err = addImageEntries()) return err;
    if (i16 err = imageIFD->write()) return err;
    if (i16 err = putImageEntries(*storage_)) return err;
    if (i16 err = exifIFD->addAll(kPixelRows)) return err;
    const u16 pos = u16(positioning);
    if (i16 err = imageIFD->atPut(kPositioning, &pos)) return err;
    // Coefficients are optional: they are stored when the caller's entry list brought the tag in.
    if (imageIFD->search(kCoefficients))
        if (i16 err = imageIFD->atPut(kCoefficients, coefficients)) return err;
    if (i16 err = kComponentsRow.add(*exifIFD)) return err;
    if (i16 err = writeExifSubfile()) return err;
    return exifIFD->atPut(kComponents, kYCbCrOrder);
}

// Takes the parameters from the image first, since writeYCC() refuses an image whose subsampling
// differs from the writer's.
i16 Exif_CompWriter::writeSubfiles(const Image_YCC* image) {
    if (!image) return IF_OutOfRange;
    if (i16 err = setYCCParams(image->hSubsampling, image->vSubsampling, image->positioning, image->coefficients))
        return err;
    return writeSubfiles();
}

i16 Exif_CompWriter::writeSubfiles(const Image_RGB*) { return writeSubfiles(); }
i16 Exif_CompWriter::writeSubfiles(const void*) { return writeSubfiles(); }

// Follows the same add, write, put order as writeSubfiles(). writeAll() does not call it, so a
// caller wanting GPS data calls it separately, before the main image closes APP1.
i16 Exif_CompWriter::writeGPSSubfiles() {
    if (!imageIFD || !gpsIFD) return IF_WrongState;
    if (i16 err = addGPSEntries()) return err;
    if (i16 err = gpsIFD->write()) return err;
    if (i16 err = putGPSEntries(*storage_)) return err;
    return writeGPSSubfile();
}

// Ends APP1 by measuring the file and patching the length. For a file of 1000 bytes the length is
// 996, stored as 03 E4, high byte first.
i16 Exif_CompWriter::closeAPP1() {
    if (!imageIFD) return IF_WrongState;
    if (app1Closed_) return IF_WrongState;  // one main image: the segment is already closed
    if (i16 err = stream.tail()) return err;
    const u32 size = stream.position();
    // An offset of 0 means the thumbnail IFD was never written, so it is dropped before the size
    // check can blame it.
    if (thumbnailIFD && thumbnailIFD->ifdOffset() == 0) {
        delete thumbnailIFD;
        thumbnailIFD = nullptr;
    }
    // The largest accepted size is 65539, giving length 65535. Beyond that, a written thumbnail is
    // unlinked from the image IFD and IF_ThumbnailTooLong stops the image; without one the result
    // is IF_NoExif.
    if (size >= kAPP1Limit) {
        if (!thumbnailIFD) return IF_NoExif;
        delete thumbnailIFD;
        thumbnailIFD = nullptr;
        if (i16 err = imageIFD->setNextIFDOffset(0)) return err;
        return IF_ThumbnailTooLong;
    }
    const u32 length = size - kLengthField;
    const u8 bytes[2] = {u8(length >> 8), u8(length)};
    if (i16 err = stream.movePosition(kLengthField)) return err;
    if (i16 err = stream.writeByte(2, bytes)) return err;
    app1Closed_ = true;
    // Patching left the position just after the length field; the next segment has to start at the
    // end.
    return stream.movePosition(size);
}

// ---- Tables

i16 Exif_CompWriter::prepareTables() {
    for (u16 id = 0; id < 3; ++id)
        if (!writer.quantizeTable(id))
            writer.addQuantizeTable(id, id == 0 ? JPEG_JIFWriter::defaultQuantizeTableForLuma
                                                : JPEG_JIFWriter::defaultQuantizeTableForChroma);
    writer.addQuantizeTable(3, nullptr);
    writer.selectQuantizeTable(0, 1, 2);
    // Scaling starts from whatever the writer holds, the caller's table or the default, and the
    // scaled copy takes its place before writing.
    for (u16 id = 0; id < 3; ++id) {
        scaleTable(writer.quantizeTable(id), imageScaleFactor, scaled_[id]);
        writer.addQuantizeTable(id, scaled_[id]);
    }
    // When both DC tables are present the caller's Huffman set is taken as complete: no AC default
    // is added and the selection is left alone. Otherwise just the missing ones are filled in.
    if (!writer.huffmanTable(0x00) || !writer.huffmanTable(0x01)) {
        const struct {
            u16 selector;
            const u8* table;
        } defaults[] = {{0x00, JPEG_JIFWriter::defaultHuffmanTableForLumaDC},
                        {0x10, JPEG_JIFWriter::defaultHuffmanTableForLumaAC},
                        {0x01, JPEG_JIFWriter::defaultHuffmanTableForChromaDC},
                        {0x11, JPEG_JIFWriter::defaultHuffmanTableForChromaAC}};
        for (const auto& d : defaults)
            if (!writer.huffmanTable(d.selector)) writer.addHuffmanTable(d.selector, d.table);
        writer.selectHuffmanTable(0x00, 0x11, 0x11);
    }
    if (i16 err = writer.writeQuantizeTable()) return err;
    return writer.writeHuffmanTable();
}

// ---- The main image

i16 Exif_CompWriter::geometry(i32 width, i32 height, Geometry& g) {
    const i32 mcuWidth = 8 * hSubsampling, mcuHeight = 8 * vSubsampling;
    g.codedWidth = g.declaredWidth = width;
    if (paddingType == 2) {
        // One restart interval spans 64 pixels: 4 MCUs of 16, or 8 MCUs of 8.
        writer.setRestartInterval(u16(64 / mcuWidth));
        g.codedWidth = roundUp(width, 64);
        // A decoder derives the MCUs per row from the declared width. Width 120 needs 8 MCUs of
        // 16, as coded in 128, so it stays; width 100 would imply 7 while 8 are coded, so 128 is
        // declared.
        if (g.codedWidth - width >= mcuWidth) g.declaredWidth = g.codedWidth;
    } else if (paddingType == 1) {
        g.codedWidth = roundUp(width, mcuWidth);
    } else if (width % mcuWidth || height % mcuHeight) {
        // Unpadded: a partial MCU would not be coded while the frame declares it.
        return IF_OutOfRange;
    }
    g.codedHeight = roundUp(height, mcuHeight);
    return g.codedWidth < 1 || g.codedHeight < 1 ? IF_OutOfRange : IF_NoError;
}

// Writes everything ahead of the entropy-coded data. APP1 must be closed before APP2 follows, and
// geometry() must come before writeInterval(), because padding type 2 sets the interval.
i16 Exif_CompWriter::startImage(i32 width, i32 height, Geometry& g) {
    if (!open_) return IF_WrongState;
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return IF_OutOfRange;
    if (i16 err = geometry(width, height, g)) return err;
    // Exif records the real size even when the frame declares a padded width: 100 here against 128
    // there.
    const u32 pixels[2] = {u32(width), u32(height)};
    for (int i = 0; i < 2; ++i)
        if (exifIFD && exifIFD->search(kPixelRows[i].tag))
            if (i16 err = exifIFD->atPut(kPixelRows[i].tag, &pixels[i])) return err;
    if (i16 err = closeAPP1()) return err;
    if (i16 err = writeAPP2()) return err;
    if (i16 err = prepareTables()) return err;
    if (i16 err = writer.writeInterval()) return err;
    if (i16 err = writer.writeFrame(u32(g.declaredWidth), u32(height), u8(hSubsampling), u8(vSubsampling)))
        return err;
    return writer.writeScan();
}

namespace {

// MCU rows band by band: predictors and restart numbering run on across bands.
template <class Fill>
i16 codeBands(JPEG_JIFWriter& writer, IO_Stream& stream, Image_YCC& band, i32 codedHeight, Fill fill) {
    // One compressor serves all bands, and its restart interval comes from the writer so that it
    // agrees with the one written in the header. A height of 100 with v = 1 is coded as 104 rows,
    // in 13 bands of 8.
    JPEG_YCCInterleavedCompressor compressor(stream);
    if (i16 err = compressor.bitStream.status()) return err;
    compressor.setRestartInterval(writer.restartInterval());
    compressor.setTotal(u32(codedHeight));
    if (i16 err = writer.initializeCompressor(compressor)) return err;
    for (i32 row = 0; row < codedHeight; row += band.height) {
        if (i16 err = fill(row)) return err;
        if (i16 err = compressor.compress(&band)) return err;
    }
    return compressor.flush();
}

}  // namespace

// Converts and compresses the picture one MCU row at a time, so a single band of YCC is held in
// memory. The converter and band are prepared before startImage(), so a failure there leaves APP1
// still open.
i16 Exif_CompWriter::writePicture(const Image_RGB& rgb) {
    if (!rgb.data || rgb.width <= 0 || rgb.height <= 0) return IF_OutOfRange;
    if (!open_) return IF_WrongState;
    std::unique_ptr<Image_ColorConverter> converter(
        rgb.pixelType() == Image_DIB      ? Image_ColorConverter::dib2ycc(coefficients)
        : rgb.pixelType() == Image_PixMap ? Image_ColorConverter::pix2ycc(coefficients)
                                          : Image_ColorConverter::rgb2ycc(coefficients));
    if (!converter) return IF_NoMemory;
    Geometry g;
    if (i16 err = geometry(rgb.width, rgb.height, g)) return err;
    Image_YCC band(hSubsampling, vSubsampling);
    if (i16 err = band.create(g.codedWidth, 8 * vSubsampling)) return err;
    band.positioning = positioning;
    if (i16 err = band.setCoefficients(coefficients)) return err;
    if (i16 err = converter->initialize(&rgb, 0, 0, rgb.width, rgb.height)) return err;
    if (i16 err = startImage(rgb.width, rgb.height, g)) return err;
    // The row is ignored because the converter keeps its own place in the source; padImage() then
    // fills the part of the band the picture does not reach.
    return codeBands(writer, stream, band, g.codedHeight, [&](i32) {
        if (i16 err = converter->copy(&band, 0, 0)) return err;
        return converter->padImage(&band);
    });
}

i16 Exif_CompWriter::writeRGB(const Image_RGB* image) {
    if (!image) return IF_OutOfRange;
    return writePicture(*image);
}

i16 Exif_CompWriter::writeImage(const void* record) {
    const CallerRecord r = recordOf(record);
    Image_RGB view;
    if (i16 err = attachRecord(view, record, r)) return err;
    return writePicture(view);
}

// The subsampling must match because the frame is declared from the writer's values, not the
// image's.
i16 Exif_CompWriter::writeYCC(const Image_YCC* image) {
    if (!image || !image->yPlane || image->hSubsampling != hSubsampling || image->vSubsampling != vSubsampling)
        return IF_OutOfRange;
    if (!open_) return IF_WrongState;
    Geometry g;
    if (i16 err = startImage(image->width, image->height, g)) return err;
    // With nothing to pad, the planes are compressed directly; otherwise they pass through a
    // padded band.
    if (g.codedWidth == image->width && g.codedHeight == image->height) return writer.writeYCCImage(image);
    Image_YCC band(hSubsampling, vSubsampling);
    if (i16 err = band.create(g.codedWidth, 8 * vSubsampling)) return err;
    band.positioning = image->positioning;
    if (i16 err = band.setCoefficients(image->coefficients)) return err;
    return codeBands(writer, stream, band, g.codedHeight, [&](i32 row) { return band.copyFromYCC(image, row); });
}

// Codes from coefficients the caller supplies, without geometry(), padding or bands. The first
// three sizes come from the writer after coding, so they are set on success alone.
i16 Exif_CompWriter::writeYCCWithDCT(const Image_YCC* image, const i16* dct, u32 sizes[4]) {
    if (!image || !dct || !sizes) return IF_OutOfRange;
    if (!open_) return IF_WrongState;
    if (i16 err = closeAPP1()) return err;
    // Everything so far except the two SOI bytes, which is the APP1 segment with its marker.
    sizes[3] = stream.position() - 2;
    if (i16 err = prepareTables()) return err;
    if (i16 err = writer.writeFrame(image)) return err;
    if (i16 err = writer.writeScan()) return err;
    if (i16 err = writer.writeYCCImageWithDCT(image, dct)) return err;
    for (int i = 0; i < 3; ++i) sizes[i] = writer.encodedSizes[i];
    return IF_NoError;
}

// The thumbnail has to precede the image, which closes APP1. A null image is caught by writeRGB(),
// after the subfiles are written.
i16 Exif_CompWriter::writeAll(const Image_RGB* image, const Image_RGB* thumbnail) {
    if (i16 err = writeSubfiles(image)) return err;
    if (i16 err = Exif_Writer::writeThumbnail(thumbnail)) return err;
    return writeRGB(image);
}

// Here a null image is refused at the first step, before anything is written.
i16 Exif_CompWriter::writeAll(const Image_YCC* image, const Image_RGB* thumbnail) {
    if (i16 err = writeSubfiles(image)) return err;
    if (i16 err = Exif_Writer::writeThumbnail(thumbnail)) return err;
    return writeYCC(image);
}
