// The uncompressed Exif writers: IFD0 holds the main image in strips, on a TIFF storage directly
// on the file stream.
#include <algorithm>
#include <new>

#include "caller_pixels.h"
#include "imagefile/exif_tables.h"
#include "imagefile/exif_writers.h"

namespace {
// Integer division drops the remainder after the bias, so 101 with a multiple of 2 gives 102, and
// 102 or 0 stays as it is. The multiple must not be 0.
u32 roundUp(u32 value, u32 multiple) { return (value + multiple - 1) / multiple * multiple; }
}  // namespace

// ---- The shared frame

template <class StripWriter>
Exif_UncompWriter<StripWriter>::Exif_UncompWriter(IO_Stream& s, u16 order, const TIFF_Entry* image,
                                                  const TIFF_Entry* exif)
    : Exif_Writer(s), byteOrder(order) {
    imageEntries = image;
    // A null table keeps the mandatory rows the base constructor has set, while a null image table
    // is stored as it is and later means no rows of its own.
    if (exif) exifEntries = exif;
}

template <class StripWriter>
Exif_UncompWriter<StripWriter>::~Exif_UncompWriter() {
    // The result of close is lost here, so a caller who must know whether the last flush worked
    // has to call close first.
    if (isOpen()) close();
}

template <class StripWriter>
i16 Exif_UncompWriter<StripWriter>::open() {
    if (isOpen()) return IF_WrongState;
    // A storage of its own each time: a storage once created keeps its byte order.
    storage.reset(new (std::nothrow) TIFF_Storage(stream));
    // The IFDs are built over the storage before createAs gives it its byte order, and the strip
    // writer comes last because it needs imageIFD.
    i16 err = storage ? initializeSubfiles(*storage) : IF_NoMemory;
    if (!err) err = storage->createAs(byteOrder);
    if (!err) {
        tiffWriter = new (std::nothrow) StripWriter(*imageIFD);
        if (!tiffWriter) err = IF_NoMemory;
    }
    // The IFDs refer to the storage, so they go first. After a failed open nothing is left over
    // and open can be tried again.
    if (err) {
        releaseSubfiles();
        storage.reset();
    }
    return err;
}

template <class StripWriter>
i16 Exif_UncompWriter<StripWriter>::close() {
    if (!isOpen()) return IF_WrongState;
    delete tiffWriter;
    tiffWriter = nullptr;
    // The flush needs both the IFDs and the storage alive. Its error is kept until both have been
    // released, so a failed close still tears everything down.
    const i16 err = flushSubfiles();
    releaseSubfiles();
    storage.reset();
    return err;
}

template <class StripWriter>
i16 Exif_UncompWriter<StripWriter>::writeGPSSubfiles() {
    if (!isOpen()) return IF_WrongState;
    if (i16 err = addGPSEntries()) return err;
    if (i16 err = putGPSEntries(*storage)) return err;
    return writeGPSSubfile();
}

template <class StripWriter>
template <class Describe>
i16 Exif_UncompWriter<StripWriter>::subfiles(bool given, Describe describe) {
    // Tested before the state, so a missing image on a closed writer gives IF_OutOfRange and not
    // IF_WrongState.
    if (!given) return IF_OutOfRange;
    if (!isOpen()) return IF_WrongState;
    // IFD0 gets its pointer and table rows before describe passes the size to the strip writer.
    // The table values follow, and the Exif IFD comes last, because its offset goes into the
    // pointer row added here.
    if (i16 err = addImageEntries()) return err;
    if (i16 err = describe(*tiffWriter)) return err;
    if (i16 err = putImageEntries(*storage)) return err;
    return writeExifSubfile();
}

// The member definitions live in this source file, so a further strip writer needs its own line
// here to link. The member template subfiles is not covered by these lines and is instantiated by
// the calls below.
template class Exif_UncompWriter<TIFF_RGBWriter>;
template class Exif_UncompWriter<TIFF_YCCWriter>;
template class Exif_UncompWriter<TIFF_PlanarRGBWriter>;

// ---- Chunky and planar RGB

template <class StripWriter>
Exif_UncompRGBFamily<StripWriter>::Exif_UncompRGBFamily(IO_Stream& s, u16 order, const TIFF_Entry* image,
                                                        const TIFF_Entry* exif)
    : Exif_UncompWriter<StripWriter>(s, order, image ? image : Exif_RGBMandatoryEntries, exif) {}

template <class StripWriter>
i16 Exif_UncompRGBFamily<StripWriter>::writeSubfiles(const Image_RGB* image) {
    // The lambda runs after subfiles has found the image given and the writer open, so it can use
    // both unchecked.
    return this->subfiles(image != nullptr, [image](StripWriter& w) { return w.writeInformation(image); });
}

template <class StripWriter>
i16 Exif_UncompRGBFamily<StripWriter>::writeSubfiles(const Image_YCC* image) {
    return this->subfiles(image != nullptr, [image](StripWriter& w) {
        // Without the clamp a width of -1 would turn into 4294967295 in the unsigned type.
        return w.writeInformation(u32(image->width > 0 ? image->width : 0), u32(image->height > 0 ? image->height : 0));
    });
}

template <class StripWriter>
i16 Exif_UncompRGBFamily<StripWriter>::writeSubfiles(const void* record) {
    const CallerRecord r = recordOf(record);
    return this->subfiles(r.kind != 0, [&r](StripWriter& w) { return w.writeInformation(r.width, r.height); });
}

template <class StripWriter>
i16 Exif_UncompRGBFamily<StripWriter>::writeRGB(const Image_RGB* image) {
    if (!this->isOpen()) return IF_WrongState;
    return this->tiffWriter->writeRGB(image);
}

template <class StripWriter>
i16 Exif_UncompRGBFamily<StripWriter>::writeYCC(const Image_YCC* image) {
    // Needed here because asRGB is called on the image itself; writeRGB above hands its pointer on
    // to the strip writer unchecked.
    if (!image) return IF_OutOfRange;
    if (!this->isOpen()) return IF_WrongState;
    std::unique_ptr<Image_RGB> rgb(image->asRGB());
    return rgb ? this->tiffWriter->writeRGB(rgb.get()) : IF_OutOfRange;
}

template <class StripWriter>
i16 Exif_UncompRGBFamily<StripWriter>::writeImage(const void* record) {
    const CallerRecord r = recordOf(record);
    if (!r.kind) return IF_OutOfRange;
    if (!this->isOpen()) return IF_WrongState;
    Image_RGB view, packed;
    // The view stands for the caller's pixels in their own layout; the strip writer gets the
    // packed copy, which lives until this method returns.
    if (i16 err = attachRecord(view, record, r)) return err;
    if (i16 err = packedCopy(view, packed)) return err;
    return this->tiffWriter->writeRGB(&packed);
}

template <class StripWriter>
i16 Exif_UncompRGBFamily<StripWriter>::writeAll(const Image_RGB* image, const Image_RGB* thumbnail) {
    // A null image ends here, before any thumbnail is written, and a null thumbnail is skipped as
    // a success. A failure in any step leaves the writer open, so close is still due.
    if (i16 err = writeSubfiles(image)) return err;
    if (i16 err = Exif_Writer::writeThumbnail(thumbnail)) return err;
    return writeRGB(image);
}

template class Exif_UncompRGBFamily<TIFF_RGBWriter>;
template class Exif_UncompRGBFamily<TIFF_PlanarRGBWriter>;

i16 Exif_UncompRGBWriter::writeThumbnail(const void* record, u16 kind) {
    // Any other kind, such as 0, means no thumbnail and succeeds here, where the base method
    // answers IF_OutOfRange.
    if (kind < 1 || kind > 5) return IF_NoError;
    return Exif_Writer::writeThumbnail(record, kind);
}

// ---- YCbCr data units

const TIFF_Entry Exif_UncompYCCWriter::theExtraRows[] = {
    {0x0212, TIFF_SHORT, 2, nullptr},
    {0x0213, TIFF_SHORT, 1, nullptr},
    {0, 0, 0, nullptr},
};

Exif_UncompYCCWriter::Exif_UncompYCCWriter(IO_Stream& s, u16 order, const TIFF_Entry* image, const TIFF_Entry* exif)
    : Exif_UncompWriter(s, order, image ? image : Exif_YCCMandatoryEntries, exif) {}

i16 Exif_UncompYCCWriter::setYCCParams(i16 h, i16 v, i16 pos, const Image_Rational* c) {
    // The strip writer exists from open to close, so the parameters must be set again after each
    // open. They belong before writeSubfiles, which rounds the size by the subsampling.
    if (!isOpen()) return IF_WrongState;
    return tiffWriter->setYCCParams(h, v, pos, c);
}

// The size rounded up to the writer's subsampling, as the strips from RGB will hold it.
i16 Exif_UncompYCCWriter::sizedSubfiles(u32 width, u32 height) {
    return subfiles(true, [width, height](TIFF_YCCWriter& w) {
        return w.writeInformation(roundUp(width, u32(w.hSubsampling)), roundUp(height, u32(w.vSubsampling)),
                                  theExtraRows);
    });
}

i16 Exif_UncompYCCWriter::writeSubfiles(const Image_RGB* image) {
    // The size is read before subfiles could test the pointer.
    if (!image) return IF_OutOfRange;
    return sizedSubfiles(u32(std::max(image->width, 0)), u32(std::max(image->height, 0)));
}

i16 Exif_UncompYCCWriter::writeSubfiles(const Image_YCC* image) {
    // No rounding is needed, as Image_YCC::create refuses a size that is no multiple of the
    // image's own subsampling.
    return subfiles(image != nullptr, [image](TIFF_YCCWriter& w) { return w.writeInformation(image, theExtraRows); });
}

i16 Exif_UncompYCCWriter::writeSubfiles(const void* record) {
    const CallerRecord r = recordOf(record);
    if (!r.kind) return IF_OutOfRange;
    return sizedSubfiles(r.width, r.height);
}

i16 Exif_UncompYCCWriter::writeRGB(const Image_RGB* image) {
    if (!isOpen()) return IF_WrongState;
    return tiffWriter->writeRGB(image);
}

i16 Exif_UncompYCCWriter::writeYCC(const Image_YCC* image) {
    if (!isOpen()) return IF_WrongState;
    return tiffWriter->writeYCC(image);
}

i16 Exif_UncompYCCWriter::writeImage(const void* record) {
    const CallerRecord r = recordOf(record);
    if (!r.kind) return IF_OutOfRange;
    if (!isOpen()) return IF_WrongState;
    Image_RGB view;
    if (i16 err = attachRecord(view, record, r)) return err;
    const TIFF_YCCWriter& w = *tiffWriter;
    // The image takes the subsampling of the writer, so a 5 by 3 record at 2 by 2 becomes 6 by 4.
    Image_YCC ycc(w.hSubsampling, w.vSubsampling);
    // Rounded as writeSubfiles rounds the size, so that the strips match the declared size.
    if (i16 err = ycc.create(i32(roundUp(r.width, u32(w.hSubsampling))), i32(roundUp(r.height, u32(w.vSubsampling)))))
        return err;
    // Positioning and coefficients are taken over before any pixel is converted, so that the
    // conversion and the strips go by the same values.
    ycc.positioning = w.positioning;
    if (i16 err = ycc.setCoefficients(w.coefficients)) return err;
    if (i16 err = r.kind == Image_DIB ? ycc.copyFromDIB(&view) : ycc.copyFromPix(&view)) return err;
    return tiffWriter->writeYCC(&ycc);
}

i16 Exif_UncompYCCWriter::writeAll(const Image_RGB* image, const Image_RGB* thumbnail) {
    if (i16 err = writeSubfiles(image)) return err;
    if (i16 err = Exif_Writer::writeThumbnail(thumbnail)) return err;
    return writeRGB(image);
}

i16 Exif_UncompYCCWriter::writeAll(const Image_YCC* image, const Image_RGB* thumbnail) {
    if (i16 err = writeSubfiles(image)) return err;
    if (i16 err = Exif_Writer::writeThumbnail(thumbnail)) return err;
    return writeYCC(image);
}
