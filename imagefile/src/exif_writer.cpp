// The Exif writer base.
#include "imagefile/exif_writer.h"

#include <initializer_list>
#include <new>
#include <type_traits>

#include "imagefile/exif_tables.h"
#include "imagefile/tiff_writer.h"

namespace {

constexpr u16 kExifPointer = 0x8769;
constexpr u16 kGPSPointer = 0x8825;
constexpr u16 kInteropPointer = 0xA005;
constexpr u16 kExifVersion = 0x9000;

constexpr TIFF_Entry kExifPointerRow = {kExifPointer, TIFF_LONG, 1, nullptr};
constexpr TIFF_Entry kGPSPointerRow = {kGPSPointer, TIFF_LONG, 1, nullptr};
constexpr TIFF_Entry kInteropPointerRow = {kInteropPointer, TIFF_LONG, 1, nullptr};
constexpr TIFF_Entry kOneStrip = {0x0111, TIFF_LONG, 1, nullptr};
const TIFF_Entry kThumbnailYCCTags[] = {{0x0212, TIFF_SHORT, 2, nullptr}, {0, 0, 0, nullptr}};

bool holdsEntries(const TIFF_Subfile* ifd) { return ifd && ifd->entryCount() > 0; }

}  // namespace

Exif_Writer::Exif_Writer(IO_Stream& s) : stream(s), exifEntries(Exif_ExifIFDMandatoryEntries) {}

Exif_Writer::~Exif_Writer() { releaseSubfiles(); }

void Exif_Writer::releaseSubfiles() {
    for (TIFF_Subfile** ifd : {&imageIFD, &thumbnailIFD, &exifIFD, &gpsIFD, &thumbnailExifIFD, &thumbnailGPSIFD, &interopIFD}) {
        delete *ifd;
        *ifd = nullptr;
    }
}

i16 Exif_Writer::initializeSubfiles(TIFF_Storage& storage) {
    releaseSubfiles();
    for (TIFF_Subfile** ifd : {&imageIFD, &thumbnailIFD, &exifIFD, &gpsIFD, &thumbnailExifIFD, &thumbnailGPSIFD, &interopIFD}) {
        *ifd = new (std::nothrow) TIFF_Subfile(storage);
        if (!*ifd) {
            releaseSubfiles();
            return IF_NoMemory;
        }
    }
    return exifEntries ? exifEntries->add(*exifIFD) : IF_NoError;
}

i16 Exif_Writer::addImageEntries() {
    if (!imageIFD) return IF_WrongState;
    if (i16 err = kExifPointerRow.add(*imageIFD)) return err;
    if (holdsEntries(gpsIFD))
        if (i16 err = kGPSPointerRow.add(*imageIFD)) return err;
    return imageEntries ? imageIFD->addAll(imageEntries) : IF_NoError;
}

i16 Exif_Writer::putImageEntries(TIFF_Storage& storage) {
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
    return owner->search(tag) ? owner->atPut(tag, &offset) : IF_NoError;
}

i16 Exif_Writer::writeExifSubfile() {
    if (!imageIFD || !exifIFD) return IF_WrongState;
    const bool interop = holdsEntries(interopIFD);
    if (interop)
        if (i16 err = kInteropPointerRow.add(*exifIFD)) return err;
    if (exifEntries)
        if (i16 err = exifIFD->addAll(exifEntries)) return err;
    if (i16 err = exifIFD->write()) return err;
    if (exifEntries)
        if (i16 err = exifIFD->putAll(exifEntries)) return err;
    if (interop)
        if (i16 err = linkSubfile(interopIFD, exifIFD, kInteropPointer)) return err;
    if (exifIFD->search(kExifVersion))
        if (i16 err = exifIFD->atPut(kExifVersion, Exif_Version)) return err;
    const u32 offset = exifIFD->ifdOffset();
    if (i16 err = imageIFD->atPut(kExifPointer, &offset)) return err;
    return holdsEntries(gpsIFD) ? writeGPSSubfile() : IF_NoError;
}

i16 Exif_Writer::writeGPSSubfile() {
    if (!imageIFD || !gpsIFD) return IF_WrongState;
    if (gpsEntries)
        if (i16 err = gpsIFD->addAll(gpsEntries)) return err;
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
    if (described) return described;
    if (i16 err = exif.writeThumbnailExifSubfile()) return err;
    if (i16 err = exif.writeThumbnailGPSSubfile()) return err;
    if constexpr (std::is_same_v<Image, Image_RGB>) {
        if (i16 err = writer.writeRGB(image)) return err;
    } else {
        if (i16 err = writer.writeYCC(image)) return err;
    }
    return exif.imageIFD->setNextIFDOffset(exif.thumbnailIFD->ifdOffset());
}

}  // namespace

i16 Exif_Writer::writeThumbnail(const Image_RGB* image) {
    if (!image) return IF_NoError;
    if (i16 err = addThumbnailEntries()) return err;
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
    return ifd && ifd->ifdOffset() ? ifd->write() : IF_NoError;
}

i16 Exif_Writer::flushSubfiles() {
    for (TIFF_Subfile* ifd : {imageIFD, exifIFD, thumbnailIFD, gpsIFD, thumbnailExifIFD, thumbnailGPSIFD, interopIFD})
        if (i16 err = flushSubfile(ifd)) return err;
    return IF_NoError;
}
