/*
 * Opens a stream first as an Exif JPEG and then as an Exif TIFF, works out how the image and its
 * thumbnail are stored, and hands out single tag values. open() keeps the one reader that accepted
 * the stream and borrows its directory pointers, which the accessors then search. Each accessor
 * goes through a small helper that checks the entry before its value is copied. open() must
 * succeed first: after close() or a failed open() those pointers are null and lookups fail.
 */
#include "imagefile/exif_information.h"

#include <new>

namespace {
constexpr u16 kTagPhotometric = 0x0106, kTagPlanar = 0x011C, kTagSubSampling = 0x0212,
              kTagJPEGOffset = 0x0201, kTagJPEGLength = 0x0202;

// A missing entry and one of the wrong shape both give false. Callers that treat a missing entry
// as acceptable therefore call search() first.
bool has(TIFF_Subfile& ifd, u16 tag, u16 type, u32 count) {
    const auto* e = ifd.search(tag);
    return e && e->type == type && e->count == count;
}
}  // namespace

Exif_Information::Exif_Information(IO_Stream& s) : stream(s) {}
Exif_Information::~Exif_Information() { close(); }

// The directory pointers belong to the readers, so they are cleared together with them. Repeated
// calls do no harm, because deleting null does nothing. Kinds and sizes keep their values here;
// open() resets them.
void Exif_Information::close() {
    delete comp_;
    delete uncomp_;
    comp_ = nullptr;
    uncomp_ = nullptr;
    ifd0_ = ifd1_ = exif_ = nullptr;
}

i16 Exif_Information::open() {
    close();
    imageKind = thumbnailKind = 0;
    imageWidth = imageHeight = hSubsampling = vSubsampling = thumbnailWidth = thumbnailHeight = 0;
    thumbnailLength = 0;
    comp_ = new (std::nothrow) Exif_CompReader(stream);
    if (!comp_) return IF_NoMemory;
    i16 err = comp_->open();
    // IF_NoExif from the JPEG reader is a final answer. Any other error only rules out JPEG and
    // leads to the TIFF attempt.
    if (err == IF_NoExif) {
        close();
        return IF_NoExifInJPEG;
    }
    Exif_Reader* reader = comp_;
    if (err) {
        // The JPEG reader goes before the TIFF reader opens the same stream. Exactly one of the
        // two pointers is set from here on, and the branch on comp_ below depends on that.
        delete comp_;
        comp_ = nullptr;
        uncomp_ = new (std::nothrow) Exif_UncompReader(stream);
        if (!uncomp_) return IF_NoMemory;
        err = uncomp_->open();
        if (err == IF_NoExif) {
            close();
            return IF_NoExifInTIFF;
        }
        if (err) {
            close();
            return IF_Unsupported;  // neither an Exif JPEG nor an Exif TIFF
        }
        reader = uncomp_;
    }
    ifd0_ = reader->ifd0();
    ifd1_ = reader->ifd1();
    exif_ = reader->exifIFD();
    if (!ifd0_ || !exif_) {
        // The result is chosen before close(), which sets ifd0_ to null. A null ifd1_ is no error;
        // it means there is no thumbnail.
        const i16 result = ifd0_ ? IF_NoExif : IF_Unsupported;
        close();
        return result;
    }
    if (comp_) {
        const JPEG_JIFReader& jpeg = comp_->jpegReader();
        // For a JPEG the sampling factors come from the first frame component; for a TIFF,
        // classifyStrips() reads them from a tag.
        hSubsampling = jpeg.frameComponents[0][1];
        vSubsampling = jpeg.frameComponents[0][2];
        imageWidth = u16(comp_->imageWidth());
        imageHeight = u16(comp_->imageHeight());
        if (ifd1_) {
            thumbnailWidth = u16(comp_->thumbnailWidth());
            thumbnailHeight = u16(comp_->thumbnailHeight());
        }
        imageKind = 1;
    } else {
        imageWidth = u16(uncomp_->imageWidth());
        imageHeight = u16(uncomp_->imageHeight());
        if (ifd1_) {
            thumbnailWidth = u16(uncomp_->thumbnailWidth());
            thumbnailHeight = u16(uncomp_->thumbnailHeight());
        }
        err = classifyStrips();
    }
    if (!err) err = classifyThumbnail();
    // An error from either classification drops the reader too, so a nonzero return leaves no
    // directory to query.
    if (err) close();
    return err;
}

// Sets imageKind from the photometric value: 6 gives kind 4 and requires sampling factors, 2 gives
// kind 2 or 3 depending on the planar entry, and the rest is IF_UnsupportedLayout.
i16 Exif_Information::classifyStrips() {
    TIFF_Subfile& ifd = *ifd0_;
    u16 photometric = 0;
    if (!ifd.search(kTagPhotometric)) return IF_UnsupportedLayout;
    if (!has(ifd, kTagPhotometric, TIFF_SHORT, 1) || ifd.valueAt(kTagPhotometric, &photometric))
        return IF_UnsupportedLayout;
    if (photometric == 6) {
        u16 factors[2];
        // The count is checked before the read because factors has room for exactly two values.
        if (!has(ifd, kTagSubSampling, TIFF_SHORT, 2) || ifd.valueAt(kTagSubSampling, factors))
            return IF_UnsupportedLayout;
        hSubsampling = factors[0];
        vSubsampling = factors[1];
        imageKind = 4;
        return IF_NoError;
    }
    if (photometric != 2) return IF_UnsupportedLayout;
    imageKind = 2;
    // Without a planar entry the kind stays 2, just as with an explicit 1.
    if (ifd.search(kTagPlanar)) {
        u16 planar = 0;
        if (!has(ifd, kTagPlanar, TIFF_SHORT, 1) || ifd.valueAt(kTagPlanar, &planar)) return IF_UnsupportedLayout;
        if (planar == 2) imageKind = 3;
        else if (planar != 1) return IF_UnsupportedLayout;
    }
    return IF_NoError;
}

// A JPEG offset entry decides the kind before photometric is looked at. With no usable length
// entry, thumbnailLength stays 0 and the call still succeeds. A length of 65535 passes, 65536
// gives IF_ThumbnailTooLong.
i16 Exif_Information::classifyThumbnail() {
    if (!ifd1_) return IF_NoError;
    TIFF_Subfile& ifd = *ifd1_;
    if (has(ifd, kTagJPEGOffset, TIFF_LONG, 1)) {
        thumbnailKind = 4;
        if (has(ifd, kTagJPEGLength, TIFF_LONG, 1)) {
            if (i16 err = ifd.intValueAt(kTagJPEGLength, &thumbnailLength)) return err;
            if (thumbnailLength > 65535) return IF_ThumbnailTooLong;
        }
        return IF_NoError;
    }
    u16 photometric = 0;
    // A thumbnail directory without a usable photometric entry leaves thumbnailKind at 0 and does
    // not fail open().
    if (!has(ifd, kTagPhotometric, TIFF_SHORT, 1)) return IF_NoError;
    if (i16 err = ifd.valueAt(kTagPhotometric, &photometric)) return err;
    if (photometric == 6) {
        thumbnailKind = 3;
    } else if (photometric == 2) {
        thumbnailKind = 1;
        if (ifd.search(kTagPlanar)) {
            u16 planar = 0;
            if (!has(ifd, kTagPlanar, TIFF_SHORT, 1) || ifd.valueAt(kTagPlanar, &planar)) return IF_UnsupportedLayout;
            if (planar == 2) thumbnailKind = 2;
        }
    } else {
        return IF_UnsupportedLayout;
    }
    return IF_NoError;
}

// valueAt() is given no buffer size, so the exact count match is what ties the copy to the space
// the caller provides.
i16 Exif_Information::value(TIFF_Subfile* ifd, u16 tag, u16 type, u32 n, void* destination) {
    if (!ifd) return IF_NoExif;
    const auto* e = ifd->search(tag);
    if (!e) return IF_NoEntry;
    if (e->type != type) return IF_WrongType;
    if (e->count != n) return IF_WrongCount;
    return ifd->valueAt(tag, destination);
}

// An absent tag is reported as n = 0 with IF_NoError; only a missing directory is an error.
i16 Exif_Information::count(TIFF_Subfile* ifd, u16 tag, int& n) {
    n = 0;
    if (!ifd) return IF_NoExif;
    if (const auto* e = ifd->search(tag)) n = int(e->count);
    return IF_NoError;
}

// The buffer must hold the entry's full count: a count of 10 with a length of 9 gives
// IF_OutOfRange, even before the type is checked. No terminator is added here.
i16 Exif_Information::text(TIFF_Subfile* ifd, u16 tag, u8* buffer, u32 length) {
    if (!ifd) return IF_NoExif;
    const auto* e = ifd->search(tag);
    if (!e) return IF_NoEntry;
    if (e->count == 0) return IF_WrongCount;
    if (!buffer || length < e->count) return IF_OutOfRange;
    if (e->type != TIFF_ASCII) return IF_WrongType;
    return ifd->valueAt(tag, buffer);
}

// The value of need serves twice, as the smallest accepted buffer and as the exact count the entry
// must have.
i16 Exif_Information::fixed(TIFF_Subfile* ifd, u16 tag, u16 type, u32 need, u8* buffer, u32 length) {
    if (!buffer || length < need) return IF_OutOfRange;
    return value(ifd, tag, type, need, buffer);
}

// On error out keeps its old value. Values above 32767 come out negative, so 65535 reads as -1.
i16 Exif_Information::shortValue(TIFF_Subfile* ifd, u16 tag, i16& out) {
    u16 v = 0;
    i16 err = value(ifd, tag, TIFF_SHORT, 1, &v);
    if (!err) out = i16(v);
    return err;
}

// One rational fills two 32-bit numbers, numerator first, so callers pass arrays of two.
i16 Exif_Information::rational(TIFF_Subfile* ifd, u16 tag, u16 type, void* out) {
    return value(ifd, tag, type, 1, out);
}

i16 Exif_Information::imageOrientation(i16& v) { return shortValue(ifd0_, 0x0112, v); }
i16 Exif_Information::getImageMakeCount(int& n) { return count(ifd0_, 0x010F, n); }
i16 Exif_Information::imageMake(u8* b, u32 n) { return text(ifd0_, 0x010F, b, n); }
i16 Exif_Information::getImageModelCount(int& n) { return count(ifd0_, 0x0110, n); }
i16 Exif_Information::imageModel(u8* b, u32 n) { return text(ifd0_, 0x0110, b, n); }
i16 Exif_Information::imageExifVersion(u8* b, u32 n) { return fixed(exif_, 0x9000, TIFF_UNDEFINED, 4, b, n); }
// Exif date texts take 20 bytes: 19 characters such as "2001:02:03 04:05:06" and the terminator.
i16 Exif_Information::imageDateTimeOriginal(u8* b, u32 n) { return fixed(exif_, 0x9003, TIFF_ASCII, 20, b, n); }
i16 Exif_Information::imageDateTimeDigitized(u8* b, u32 n) { return fixed(exif_, 0x9004, TIFF_ASCII, 20, b, n); }
i16 Exif_Information::imageComponentsConfiguration(u8* b, u32 n) { return fixed(exif_, 0x9101, TIFF_UNDEFINED, 4, b, n); }
i16 Exif_Information::imageCompressedBitsPerPixel(int v[2]) { return rational(exif_, 0x9102, TIFF_RATIONAL, v); }
i16 Exif_Information::imageShutterSpeedValue(int v[2]) { return rational(exif_, 0x9201, TIFF_SRATIONAL, v); }
i16 Exif_Information::imageApertureValue(u32 v[2]) { return rational(exif_, 0x9202, TIFF_RATIONAL, v); }
i16 Exif_Information::imageBrightnessValue(int v[2]) { return rational(exif_, 0x9203, TIFF_SRATIONAL, v); }
i16 Exif_Information::imageExposureBiasValue(int v[2]) { return rational(exif_, 0x9204, TIFF_SRATIONAL, v); }
i16 Exif_Information::imageMaxApertureValue(int v[2]) { return rational(exif_, 0x9205, TIFF_RATIONAL, v); }
i16 Exif_Information::imageSubjectDistance(int v[2]) { return rational(exif_, 0x9206, TIFF_RATIONAL, v); }
i16 Exif_Information::imageMeteringMode(i16& v) { return shortValue(exif_, 0x9207, v); }
i16 Exif_Information::imageLightSource(i16& v) { return shortValue(exif_, 0x9208, v); }
i16 Exif_Information::imageFlash(i16& v) { return shortValue(exif_, 0x9209, v); }
i16 Exif_Information::imageFocalLength(int v[2]) { return rational(exif_, 0x920A, TIFF_RATIONAL, v); }
i16 Exif_Information::imageExposureTime(int v[2]) { return rational(exif_, 0x829A, TIFF_RATIONAL, v); }
i16 Exif_Information::imageFNumber(int v[2]) { return rational(exif_, 0x829D, TIFF_RATIONAL, v); }
