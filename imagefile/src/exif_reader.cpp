/*
 * Finds the Exif directories in a JPEG or TIFF stream and answers queries about size, orientation,
 * colour parameters and thumbnail from them. For a JPEG, open() walks the markers up to the start
 * of scan and mounts a TIFF storage on the first Exif APP1 segment; for a TIFF, the storage covers
 * the whole stream. Both paths meet in initializeSubfiles(), which fills the directory pointers
 * the queries share. Directories are built on the storage and the storage on its stream, so they
 * are released in that order.
 */
#include "imagefile/exif_reader.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "imagefile/exif_tables.h"

namespace {
constexpr u16 kTagExifIFD = 0x8769;
constexpr u16 kTagGPSIFD = 0x8825;
constexpr u16 kTagInteropIFD = 0xA005;
constexpr u16 kTagImageWidth = 0x0100;
constexpr u16 kTagImageLength = 0x0101;
constexpr u16 kTagPhotometric = 0x0106;
constexpr u16 kTagOrientation = 0x0112;
constexpr u16 kTagJPEGOffset = 0x0201;
constexpr u16 kTagJPEGLength = 0x0202;
constexpr u16 kTagPixelX = 0xA002;
constexpr u16 kTagPixelY = 0xA003;

// A pointer tag counts only as LONG with count 1.
bool pointerOf(TIFF_Subfile& ifd, u16 tag, u32& offset) {
    const auto* e = ifd.search(tag);
    if (!e || e->type != TIFF_LONG || e->count != 1) return false;
    return ifd.intValueAt(tag, &offset) == IF_NoError;
}

// Takes either integer width and widens it to u32. On false, value may be unset, so callers use it
// only after true.
bool shortOrLong1(TIFF_Subfile& ifd, u16 tag, u32& value) {
    const auto* e = ifd.search(tag);
    if (!e || (e->type != TIFF_SHORT && e->type != TIFF_LONG) || e->count != 1) return false;
    return ifd.intValueAt(tag, &value) == IF_NoError;
}

bool short1(TIFF_Subfile& ifd, u16 tag, u16& value) {
    const auto* e = ifd.search(tag);
    if (!e || e->type != TIFF_SHORT || e->count != 1) return false;
    return ifd.valueAt(tag, &value) == IF_NoError;
}

// Out of memory keeps its own code; any other failure in a sub-directory is reported as missing
// Exif.
i16 subIFDError(i16 err) { return err == IF_NoMemory ? IF_NoMemory : IF_NoExif; }
}  // namespace

// ---- Exif_Reader

Exif_Reader::Exif_Reader(IO_Stream& s) : stream(s) {}
Exif_Reader::~Exif_Reader() { releaseSubfiles(); }

void Exif_Reader::releaseSubfiles() {
    for (TIFF_Subfile** p : {&ifd0_, &ifd1_, &exif_, &gps_, &ifd1Exif_, &ifd1Gps_, &interop_}) {
        delete *p;
        *p = nullptr;
    }
}

// Hands the directory over only after a successful read, so on failure out keeps its old value and
// nothing leaks.
i16 Exif_Reader::readIFD(TIFF_Storage& storage, u32 offset, TIFF_Subfile*& out) {
    // The pointers followed are a fixed set, so a directory pointed at twice is simply read twice.
    auto* ifd = new (std::nothrow) TIFF_Subfile(storage);
    if (!ifd) return IF_NoMemory;
    if (i16 err = ifd->read(offset)) {
        delete ifd;
        return err;
    }
    out = ifd;
    return IF_NoError;
}

// IFD0 comes first because the way to all the others starts there. With tiffOnly set, the Exif and
// interoperability directories are not read even if present; otherwise a missing Exif pointer is
// an error. One failure releases everything loaded so far.
i16 Exif_Reader::initializeSubfiles(TIFF_Storage& storage, bool tiffOnly) {
    releaseSubfiles();
    i16 err = storage.open();
    if (!err) err = readIFD(storage, storage.firstIFDOffset(), ifd0_);
    if (!err) {
        u32 exifOffset = 0;
        bool hasExif = Exif_CompEntries->get(kTagExifIFD, &exifOffset, *ifd0_) == IF_NoError;
        if (!hasExif && !tiffOnly) err = IF_NoExif;
        if (!err && !tiffOnly) {
            if (i16 e = readIFD(storage, exifOffset, exif_)) err = subIFDError(e);
            u32 interop;
            if (!err && pointerOf(*exif_, kTagInteropIFD, interop))
                if (i16 e = readIFD(storage, interop, interop_)) err = subIFDError(e);
        }
    }
    // IFD1 has no pointer tag: it follows IFD0 in the chain, and a next offset of 0 ends that
    // chain.
    if (!err && ifd0_->nextIFDOffset() != 0) err = readIFD(storage, ifd0_->nextIFDOffset(), ifd1_);
    u32 offset;
    if (!err && pointerOf(*ifd0_, kTagGPSIFD, offset))
        if (i16 e = readIFD(storage, offset, gps_)) err = subIFDError(e);
    if (!err && ifd1_) {
        if (pointerOf(*ifd1_, kTagExifIFD, offset))
            if (i16 e = readIFD(storage, offset, ifd1Exif_)) err = subIFDError(e);
        if (!err && pointerOf(*ifd1_, kTagGPSIFD, offset))
            if (i16 e = readIFD(storage, offset, ifd1Gps_)) err = subIFDError(e);
    }
    if (err) releaseSubfiles();
    return err;
}

// Tries the dimension tag in IFD1, then analyzes a memory copy of the embedded JPEG. 0 stands both
// for no thumbnail and for a failure on the way.
u32 Exif_Reader::thumbnailSize(bool height) {
    if (!ifd1_) return 0;
    u32 value;
    if (shortOrLong1(*ifd1_, height ? kTagImageLength : kTagImageWidth, value)) return value;
    u32 offset, length;
    if (!pointerOf(*ifd1_, kTagJPEGOffset, offset) || !pointerOf(*ifd1_, kTagJPEGLength, length)) return 0;
    // Tested before the allocation below, so a corrupt length cannot ask for more than 65535
    // bytes.
    if (length >= 65536) return 0;
    TIFF_Storage& storage = ifd1_->storage();
    if (!storage.holds(offset, length)) return 0;
    MemoStream thumb;
    if (thumb.initialize(length)) return 0;
    u32 saved = storage.position();
    i16 err = storage.movePosition(offset);
    if (!err) err = storage.stream().copyTo(thumb, length);
    storage.movePosition(saved);
    if (err) return 0;
    JPEG_JIFReader jpeg(thumb);
    if (jpeg.analyze()) return 0;
    return height ? jpeg.height : jpeg.width;
}

u16 Exif_Reader::thumbnailOrientationOf() const {
    u16 value;
    if (ifd1_ && short1(*ifd1_, kTagOrientation, value)) return value;
    return 1;
}

// ---- Exif_CompReader

Exif_CompReader::Exif_CompReader(IO_Stream& s) : Exif_Reader(s), jpeg_(s) {}
// Runs before the base destructor, so the directories go while storage_ and app1_ still exist; the
// base then finds null pointers.
Exif_CompReader::~Exif_CompReader() { close(); }

void Exif_CompReader::close() {
    releaseSubfiles();
    delete storage_;
    storage_ = nullptr;
    delete app1_;
    app1_ = nullptr;
    jpeg_.release();
    // walk() begins with close(), so a mode set before open() falls back to 0.
    sizeMode_ = 0;
    open_ = false;
}

// app2Count_ is cleared here and not in close(), so segments recorded before a failed open() stay
// indexed after it.
i16 Exif_CompReader::walk() {
    close();
    app2Count_ = 0;
    jpeg_.initialize();
    if (i16 err = jpeg_.checkFormat()) return err;
    for (;;) {
        u16 marker;
        if (i16 err = jpeg_.read2Bytes(marker)) return err;
        if (marker == 0xFFFF) {  // fill byte: look again one byte further
            u32 pos = stream.position();
            u32 size = stream.size();
            // A marker needs two bytes from pos - 1. With bytes FF FF E1 at 0, pos is 2, and
            // stepping back to 1 reads FFE1. With size 10 and pos 10, 9 >= 9 ends the walk.
            // Testing for size 0 first keeps size - 1 from wrapping.
            if (size == 0 || pos - 1 >= size - 1) return IF_NotJPEG;
            if (i16 err = stream.movePosition(pos - 1)) return err;
            continue;
        }
        if (i16 err = readSegment(marker)) return err;
        if (marker == 0xFFDA) {
            if (i16 err = jpeg_.checkComplete()) return err;
            return storage_ ? IF_NoError : IF_NoExif;
        }
    }
}

i16 Exif_CompReader::open() {
    i16 err = walk();
    if (err) {
        close();
        return err;
    }
    open_ = true;
    return IF_NoError;
}

// Reports success whatever open() returns. After a failure open_ is false and the directories are
// gone, but APP2 segments noted by then keep their index.
i16 Exif_CompReader::openView() {
    open();
    return IF_NoError;
}

i16 Exif_CompReader::readSegment(u16 marker) {
    if (marker == 0xFFE2) return readAPP2();
    if (marker == 0xFFE1) return readAPP1();
    return jpeg_.readSegment(marker);
}

i16 Exif_CompReader::checkComplete() const {
    if (i16 err = jpeg_.checkComplete()) return err;
    return storage_ ? IF_NoError : IF_NoExif;
}

// The length field counts its own two bytes, so start + length is the next marker, however much
// was read in between. Once storage_ is set, later APP1 segments are skipped.
i16 Exif_CompReader::readAPP1() {
    u32 start = stream.position();
    u16 length;
    if (i16 err = jpeg_.read2Bytes(length)) return err;
    if (length < 2) return IF_BadSegment;  // would step back into its own length field
    if (!storage_ && length >= 9) {
        u8 id[6];
        if (i16 err = stream.readByte(6, id)) return err;
        // Comparing five bytes takes in the zero after the name; the sixth byte is read but not
        // checked.
        if (std::memcmp(id, "Exif", 5) == 0) {
            // The sub-stream begins at start + 8, just past the identifier, because TIFF offsets
            // count from the TIFF header and not from the file.
            app1_ = new (std::nothrow) IO_Substream(stream, stream.position());
            storage_ = app1_ ? new (std::nothrow) TIFF_Storage(*app1_) : nullptr;
            i16 err = storage_ ? initializeSubfiles(*storage_, false) : IF_NoMemory;
            if (err) {
                delete storage_;
                storage_ = nullptr;
                delete app1_;
                app1_ = nullptr;
                return err;
            }
        }
    }
    return stream.movePosition(start + length);
}

i16 Exif_CompReader::readAPP2() {
    u32 start = stream.position();
    u16 length;
    if (i16 err = jpeg_.read2Bytes(length)) return err;
    // Below 2 the data length would wrap around.
    if (app2Count_ >= kMaxAPP2 || length < 2) return IF_OutOfRange;
    // Only the place is noted here. With start 100 and a length field of 16, the data is 14 bytes
    // at 102.
    app2_[app2Count_++] = App2{start + 2, u16(length - 2)};
    return stream.movePosition(start + length);
}

// length is the capacity of buffer; a buffer too small for the whole segment is refused, not
// partly filled. The stream position is put back even if the read fails.
i16 Exif_CompReader::readAPP2(i16 index, void* buffer, u16 length) {
    if (index < 0 || index >= app2Count_) return IF_OutOfRange;
    const App2& seg = app2_[index];
    if (length < seg.length) return IF_OutOfRange;
    u32 saved = stream.position();
    i16 err = stream.movePosition(seg.position);
    if (!err) err = stream.readByte(seg.length, buffer);
    stream.movePosition(saved);
    return err;
}

// Everything is checked before the first output is written, so a failed call leaves the arguments
// and the cached members as they were.
i16 Exif_CompReader::readParams(u8 assignment[4], Image_Rational coefficients[3], u16& positioning) {
    TIFF_Subfile* ifd0 = this->ifd0();
    TIFF_Subfile* exif = exifIFD();
    if (!ifd0 || !exif) return IF_WrongState;
    for (u16 tag : {u16(0x011A), u16(0x011B)})
        if (ifd0->search(tag))
            if (i16 err = Exif_CompEntries->get(tag, nullptr, *ifd0)) return err;
    u16 unit = 0;
    if (i16 err = Exif_CompEntries->get(0x0128, &unit, *ifd0)) return err;
    if (unit < 1 || unit > 3) return IF_UnsupportedLayout;
    // The table has a default for 0x0213, but here the tag itself must be present.
    if (!ifd0->search(0x0213)) return IF_NoEntry;
    u16 pos = 0;
    if (i16 err = Exif_CompEntries->get(0x0213, &pos, *ifd0)) return err;
    if (pos != 1 && pos != 2) return IF_UnsupportedLayout;
    TIFF_Rational coef[3];
    if (i16 err = Exif_CompEntries->get(0x0211, coef, *ifd0)) return err;
    for (const auto& c : coef)
        if (c.denominator == 0) return IF_UnsupportedLayout;
    TIFF_Rational refBlackWhite[6];
    if (i16 err = Exif_CompEntries->get(0x0214, refBlackWhite, *ifd0)) return err;
    for (const auto& r : refBlackWhite)
        if (r.denominator == 0) return IF_UnsupportedLayout;
    if (!exif->search(0x9101)) return IF_NoEntry;
    u8 config[4];
    if (i16 err = Exif_ExifIFDEntries->get(0x9101, config, *exif)) return err;
    bool seen[4] = {};
    // c > 3 is tested first because c indexes seen. With no repeats and 0 required last, the first
    // three must be 1, 2 and 3 in some order.
    for (u8 c : config) {
        if (c > 3 || seen[c]) return IF_Unsupported;
        seen[c] = true;
    }
    if (config[3] != 0) return IF_Unsupported;
    // Component numbers become zero-based: 1, 2, 3, 0 gives 0, 1, 2 and 255 for the empty fourth
    // slot.
    for (int i = 0; i < 3; ++i) {
        assignment[i] = u8(config[i] - 1);
        coefficients_[i] = coefficients[i] = Image_Rational{coef[i].numerator, coef[i].denominator};
    }
    assignment[3] = 255;
    positioning_ = positioning = pos;
    return IF_NoError;
}

int Exif_CompReader::pixelDimension(u16 tag) {
    u32 value;
    if (exifIFD() && shortOrLong1(*exifIFD(), tag, value)) return int(value);
    return -1;
}

int Exif_CompReader::GetPixelXDimension() { return pixelDimension(kTagPixelX); }
int Exif_CompReader::GetPixelYDimension() { return pixelDimension(kTagPixelY); }

// The caller must have checked exifIFD(). The Exif size wins only if both sides fit in the JPEG
// frame: with a 4000 x 3008 frame, 4000 x 3000 is taken, while 4200 x 3000 is dropped as a pair in
// favour of the frame. A sizeMode_ of 1 forces the frame size.
void Exif_CompReader::imageSize(u32& width, u32& height) {
    u32 sofW = jpeg_.width, sofH = jpeg_.height;
    u32 px = sofW, py = sofH, v;
    if (shortOrLong1(*exifIFD(), kTagPixelX, v)) px = v;
    if (shortOrLong1(*exifIFD(), kTagPixelY, v)) py = v;
    if (px <= sofW && py <= sofH && sizeMode_ != 1) {
        width = px;
        height = py;
    } else {
        width = sofW;
        height = sofH;
    }
}

u32 Exif_CompReader::imageWidth() {
    if (!exifIFD()) return IF_WrongState;
    u32 w, h;
    imageSize(w, h);
    return w;
}

u32 Exif_CompReader::imageHeight() {
    if (!exifIFD()) return IF_WrongState;
    u32 w, h;
    imageSize(w, h);
    return h;
}

u16 Exif_CompReader::imageOrientation() {
    if (!ifd0()) return IF_WrongState;
    u16 value;
    return short1(*ifd0(), kTagOrientation, value) ? value : 1;
}

// ---- Exif_UncompReader

Exif_UncompReader::Exif_UncompReader(IO_Stream& s) : Exif_Reader(s), storage_(s) {}

i16 Exif_UncompReader::open() { return initializeSubfiles(storage_, false); }
i16 Exif_UncompReader::openTiff() { return initializeSubfiles(storage_, true); }
void Exif_UncompReader::close() {
    releaseLineReaders();
    releaseSubfiles();
}

bool Exif_UncompReader::hasRGB() {
    u16 v;
    // In TIFF's photometric tag 2 means RGB, and the 6 tested in hasYCC() means YCbCr. Without a
    // loaded IFD0 both answer false.
    return ifd0() && short1(*ifd0(), kTagPhotometric, v) && v == 2;
}

bool Exif_UncompReader::hasYCC() {
    u16 v;
    return ifd0() && short1(*ifd0(), kTagPhotometric, v) && v == 6;
}

u32 Exif_UncompReader::dimension(u16 tag) {
    if (!ifd0()) return IF_WrongState;
    u32 v;
    return shortOrLong1(*ifd0(), tag, v) ? v : 0;
}

u32 Exif_UncompReader::imageWidth() { return dimension(kTagImageWidth); }
u32 Exif_UncompReader::imageHeight() { return dimension(kTagImageLength); }

u16 Exif_UncompReader::imageOrientation() {
    if (!ifd0()) return IF_WrongState;
    u16 value;
    return short1(*ifd0(), kTagOrientation, value) ? value : 1;
}

u32 Exif_UncompReader::thumbnailHeight() {
    TIFF_Subfile* ifd1 = this->ifd1();
    if (!ifd1) return 0;
    u32 value;
    if (shortOrLong1(*ifd1, kTagImageLength, value)) return value;
    // The length is looked at first so that an oversized thumbnail gets its own code;
    // thumbnailSize() would answer 0 for it.
    u32 length = 0;
    if (i16 err = Exif_CompThumbnailEntries->get(kTagJPEGLength, &length, *ifd1)) return u32(err);
    if (length > 65535) return IF_ThumbnailTooLong;
    return thumbnailSize(true);
}
