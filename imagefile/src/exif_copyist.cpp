// The copyists: TIFF strips, whole uncompressed Exif files and compressed Exif JPEGs.
#include "imagefile/exif_copyist.h"

#include <memory>
#include <new>
#include <vector>

#include "imagefile/exif_tables.h"

namespace {

// Copies an Exif image from an open reader into a new stream, rebuilding its TIFF directories on
// the way. The uncompressed copyist writes directly to the destination. The JPEG copyist builds
// the TIFF structure in memory, because the APP1 length in front of it is known only once the
// structure is complete, and then places it among the source's other segments. In both, a
// directory receives its pointer entries before it is placed, and their offsets are stored once
// the directories they point to have a position. The calls therefore run in the order open,
// directories, thumbnail, image, close.
constexpr u16 kStripOffsets = 0x0111, kStripByteCounts = 0x0117, kExifPointer = 0x8769, kGPSPointer = 0x8825,
              kInteropPointer = 0xA005, kJPEGOffset = 0x0201, kJPEGLength = 0x0202;
constexpr u32 kAPP1Limit = 65536;
// An APP1 segment holds at most 65527 bytes of TIFF structure; the rest is room for a thumbnail
// that will be dropped and for the caller's own entries.
constexpr u32 kTIFFCapacity = 3 * 65536;
constexpr u32 kHeaderPart = 8;  // the length field and "Exif\0\0" in front of the TIFF header

// The rows carry no value: they reserve a pointer entry while its directory can still grow, and
// the offset is stored later with atPut.
const TIFF_Entry kPointerRows[] = {
    {kExifPointer, TIFF_LONG, 1, nullptr},
    {kGPSPointer, TIFF_LONG, 1, nullptr},
    {kInteropPointer, TIFF_LONG, 1, nullptr},
};
const TIFF_Entry& kExifPointerRow = kPointerRows[0];
const TIFF_Entry& kGPSPointerRow = kPointerRows[1];
const TIFF_Entry& kInteropPointerRow = kPointerRows[2];

bool holdsEntries(const TIFF_Subfile* ifd) { return ifd && ifd->entryCount() > 0; }

bool long1(const TIFF_Subfile& ifd, u16 tag) {
    const auto* e = ifd.search(tag);
    return e && e->type == TIFF_LONG && e->count == 1;
}

// The values of a strip entry as integers, read only when the source holds that many.
i16 stripTable(TIFF_Subfile& ifd, u16 tag, u32 count, std::vector<u32>& values) {
    // The count is checked first and the extent second, so that a damaged count cannot make the
    // vector allocate far more than the source could fill. Values of up to 4 bytes sit in the
    // entry itself and need no extent check: one LONG passes directly, three LONGs are 12 bytes
    // and must lie inside the source.
    const auto* e = ifd.search(tag);
    if (!e) return IF_NoEntry;
    if (e->count != count) return IF_WrongCount;
    if (e->byteSize() > 4 && !ifd.storage().holds(e->value, e->byteSize())) return IF_OutOfRange;
    values.assign(count, 0);
    return ifd.intValueAt(tag, values.data());
}

// A table into a SHORT or LONG entry, each value fitting a SHORT one.
i16 storeTable(TIFF_Subfile& ifd, u16 tag, const std::vector<u32>& values) {
    // atPut takes raw data in the entry's own type, so values for a SHORT entry are narrowed
    // first. An offset of 70000 does not fit and gives IF_UnsupportedLayout before anything is
    // stored.
    if (ifd.typeAt(tag) != TIFF_SHORT) return ifd.atPut(tag, values.data());
    std::vector<u16> shorts(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] > 0xFFFF) return IF_UnsupportedLayout;
        shorts[i] = u16(values[i]);
    }
    return ifd.atPut(tag, shorts.data());
}

}  // namespace

// ---- TIFF_Copyist

i16 TIFF_Copyist::copy() const {
    // The destination directory must already have both strip entries, with the source's strip
    // count, because the tables are only overwritten here and never resized. In this file the
    // entries come from a preceding copyEntries.
    if (!destination.search(kStripOffsets) || !destination.search(kStripByteCounts)) return IF_WrongState;
    const u32 strips = source.countAt(kStripOffsets);
    if (strips == 0) return IF_NoEntry;
    if (destination.countAt(kStripOffsets) != strips || destination.countAt(kStripByteCounts) != strips)
        return IF_WrongCount;
    std::vector<u32> offsets, counts;
    if (i16 err = stripTable(source, kStripOffsets, strips, offsets)) return err;
    if (i16 err = stripTable(source, kStripByteCounts, strips, counts)) return err;
    TIFF_Storage& from = source.storage();
    TIFF_Storage& to = destination.storage();
    // From here the strips are appended one after the other, in index order and without padding,
    // wherever they lay in the source.
    if (i16 err = to.tail()) return err;
    for (u32 i = 0; i < strips; ++i) {
        // A strip past the source's end fails in the source stream's read.
        if (i16 err = from.movePosition(offsets[i])) return err;
        if (i16 err = from.stream().copyTo(to.stream(), counts[i])) return err;
        // The stream stands just behind the strip, so its start is the position less its length.
        // With the tail at 1000 and strips of 300 and 200 bytes, the positions 1300 and 1500 give
        // the offsets 1000 and 1300.
        offsets[i] = to.position() - counts[i];
    }
    // The tables are stored after the last strip has been copied. If a copy fails earlier, the
    // destination's entries keep the values they had.
    if (i16 err = storeTable(destination, kStripOffsets, offsets)) return err;
    return storeTable(destination, kStripByteCounts, counts);
}

// ---- What the copyists share

i16 Exif_CopyistBase::copyOrWrite(TIFF_Subfile* ifd, TIFF_Subfile* from, const TIFF_Entry* table, TIFF_Subfile* owner,
                                  u16 tag) {
    // Entries in the source take precedence; the copyist's own directory is written by itself only
    // when the source has none. The owner must have its pointer entry by now, otherwise the offset
    // is not recorded anywhere and the call still succeeds.
    if (holdsEntries(from)) {
        if (i16 err = ifd->copyEntries(*from, table)) return err;
    } else if (holdsEntries(ifd)) {
        if (i16 err = ifd->write()) return err;
    }
    // 0 when nothing was placed: a pointer copied from the source must not keep its old offset.
    const u32 offset = ifd->ifdOffset();
    return owner->search(tag) ? owner->atPut(tag, &offset) : IF_NoError;
}

// Places IFD0, the Exif IFD, the interoperability IFD and the GPS IFD, in that order. The pointer
// entries are added first because a placed directory accepts no new ones, while the values of
// existing entries can still be changed.
i16 Exif_CopyistBase::copyMainSubfiles(Exif_Reader& source, TIFF_Storage& storage, const TIFF_Entry* imageTable) {
    if (holdsEntries(interopIFD) || holdsEntries(source.interopIFD()))
        if (i16 err = kInteropPointerRow.add(*exifIFD)) return err;
    if (holdsEntries(gpsIFD) || holdsEntries(source.gpsIFD()))
        if (i16 err = kGPSPointerRow.add(*imageIFD)) return err;
    // The pointer the Exif IFD's offset goes to, should the source's IFD0 lack it.
    if (i16 err = kExifPointerRow.add(*imageIFD)) return err;
    // This places IFD0, which gives it the offset that the TIFF header needs on the next line.
    if (i16 err = imageIFD->copyEntries(*source.ifd0(), imageTable)) return err;
    if (i16 err = storage.setFirstIFDOffset(imageIFD->ifdOffset())) return err;
    if (source.exifIFD()) {
        if (i16 err = exifIFD->copyEntries(*source.exifIFD(), Exif_ExifIFDEntries)) return err;
    } else if (i16 err = exifIFD->write()) {
        return err;
    }
    // The Exif IFD's offset exists only now, after IFD0 was placed, so the pointer reserved above
    // is overwritten. A value copied from the source would point to a position in the old file.
    const u32 exif = exifIFD->ifdOffset();
    if (i16 err = imageIFD->atPut(kExifPointer, &exif)) return err;
    if (i16 err = copyOrWrite(interopIFD, source.interopIFD(), Exif_InterOperabilityIFDEntries, exifIFD, kInteropPointer))
        return err;
    return copyOrWrite(gpsIFD, source.gpsIFD(), GPS_Entries, imageIFD, kGPSPointer);
}

// Must run before thumbnailIFD is filled and placed. copyThumbnailSubfiles later looks for these
// entries and skips the offset of a directory whose pointer is absent.
i16 Exif_CopyistBase::addThumbnailPointers(Exif_Reader& source) {
    if (holdsEntries(thumbnailExifIFD) || holdsEntries(source.ifd1ExifIFD()))
        if (i16 err = kExifPointerRow.add(*thumbnailIFD)) return err;
    if (holdsEntries(thumbnailGPSIFD) || holdsEntries(source.ifd1GPSIFD()))
        if (i16 err = kGPSPointerRow.add(*thumbnailIFD)) return err;
    return IF_NoError;
}

// Runs after thumbnailIFD has been placed and stores the two offsets in the entries that
// addThumbnailPointers reserved.
i16 Exif_CopyistBase::copyThumbnailSubfiles(Exif_Reader& source) {
    if (i16 err = copyOrWrite(thumbnailExifIFD, source.ifd1ExifIFD(), Exif_ExifIFDEntries, thumbnailIFD, kExifPointer))
        return err;
    return copyOrWrite(thumbnailGPSIFD, source.ifd1GPSIFD(), GPS_Entries, thumbnailIFD, kGPSPointer);
}

// ---- Exif_UncompCopyist

Exif_UncompCopyist::Exif_UncompCopyist(IO_Stream& destination) : Exif_CopyistBase(destination) {}

// The result of close is lost here. A caller who needs to know whether the final flush succeeded
// has to call close itself.
Exif_UncompCopyist::~Exif_UncompCopyist() {
    if (open_) close();
}

// A copyist of this kind serves one reader: close leaves source set, so a second openOn returns
// IF_WrongState. A failed openOn leaves source null and may be repeated.
i16 Exif_UncompCopyist::openOn(Exif_UncompReader& reader) {
    if (open_ || source) return IF_WrongState;
    if (!reader.ifd0()) return IF_WrongState;  // the reader is not open
    storage_.reset(new (std::nothrow) TIFF_Storage(stream));
    i16 err = storage_ ? initializeSubfiles(*storage_) : IF_NoMemory;
    // The copy takes the source's byte order.
    if (!err) err = storage_->createAs(reader.ifd0()->storage().byteOrder());
    if (err) {
        releaseSubfiles();
        storage_.reset();
        return err;
    }
    source = &reader;
    open_ = true;
    return IF_NoError;
}

i16 Exif_UncompCopyist::copySubfiles() {
    if (!open_) return IF_WrongState;
    return copyMainSubfiles(*source, *storage_, Exif_UncompYCCEntries);
}

// An absent IFD1 is no error. IFD0 is linked to the thumbnail directory only after the strips have
// been copied, so a failed strip copy leaves no link to an incomplete thumbnail.
i16 Exif_UncompCopyist::copyThumbnail() {
    if (!open_) return IF_WrongState;
    if (!source->ifd1()) return IF_NoError;
    if (i16 err = addThumbnailPointers(*source)) return err;
    if (i16 err = thumbnailIFD->copyEntries(*source->ifd1(), Exif_UncompYCCEntries)) return err;
    if (i16 err = TIFF_Copyist(*source->ifd1(), *thumbnailIFD).copy()) return err;
    if (i16 err = imageIFD->setNextIFDOffset(thumbnailIFD->ifdOffset())) return err;
    return copyThumbnailSubfiles(*source);
}

// TIFF_Copyist returns IF_WrongState while imageIFD lacks its strip entries, so copySubfiles
// normally has to come first to bring them over from the source.
i16 Exif_UncompCopyist::copyImage() {
    if (!open_) return IF_WrongState;
    return TIFF_Copyist(*source->ifd0(), *imageIFD).copy();
}

// open_ is cleared first, so the destructor does not close again even when the flush fails. The
// directories are flushed and released while the storage they were set up on still exists.
i16 Exif_UncompCopyist::close() {
    if (!open_) return IF_WrongState;
    open_ = false;
    const i16 err = flushSubfiles();
    releaseSubfiles();
    storage_.reset();
    return err;
}

// ---- Exif_CompCopyist

Exif_CompCopyist::Exif_CompCopyist(IO_Stream& output) : Exif_CopyistBase(output) {}

Exif_CompCopyist::~Exif_CompCopyist() {
    if (isOpen()) close();
}

// Takes things down in the reverse order of openOn: the directories use the storage, and the
// storage uses the memory stream.
void Exif_CompCopyist::release() {
    releaseSubfiles();
    storage_.reset();
    tiff_.release();
}

i16 Exif_CompCopyist::openOn(Exif_CompReader& reader) {
    if (isOpen()) return IF_WrongState;
    if (!reader.isOpen() || !reader.ifd0()) return IF_WrongState;
    IO_Stream& in = reader.fileStream();
    const u32 header = reader.tiffHeaderOffset();
    i16 err = in.movePosition(0);
    if (!err) err = stream.movePosition(0);
    // SOI, the segments before the Exif APP1, its marker, length field and identifier.
    if (!err) err = in.copyTo(stream, header);
    // The position of the APP1 length field in the output. When the Exif segment directly follows
    // SOI, the TIFF header is at 12 and the field is at 4, behind two markers of 2 bytes.
    app1Start_ = stream.position() - kHeaderPart;
    if (!err) err = tiff_.initialize(kTIFFCapacity);
    if (!err) {
        storage_.reset(new (std::nothrow) TIFF_Storage(tiff_));
        err = storage_ ? initializeSubfiles(*storage_) : IF_NoMemory;
    }
    if (!err) err = storage_->createAs(reader.ifd0()->storage().byteOrder());
    if (err) {
        release();
        return err;
    }
    // source is set once everything has succeeded; the failure path above has already released the
    // storage and the memory stream.
    source = &reader;
    emitted_ = false;
    return IF_NoError;
}

i16 Exif_CompCopyist::close() {
    if (!isOpen()) return IF_WrongState;
    // The directories' final rewrite; once the segment is written it holds them already.
    const i16 err = emitted_ ? IF_NoError : flushSubfiles();
    source = nullptr;
    release();
    return err;
}

i16 Exif_CompCopyist::copySubfiles() {
    if (!isOpen()) return IF_WrongState;
    return copyMainSubfiles(*source, *storage_, Exif_CompEntries);
}

// Appends the JPEG bytes at the tail of the structure in memory and returns their place there in
// at. The source stream's position is restored even if the copy fails, and a copy error takes
// precedence over one from restoring.
i16 Exif_CompCopyist::copyThumbnailBytes(u32 offset, u32 length, u32& at) {
    if (offset == 0) return IF_Unsupported;
    if (length > 65535) return IF_ThumbnailTooLong;
    IO_Stream& in = source->fileStream();
    const u32 saved = in.position();
    if (i16 err = storage_->tail()) return err;
    at = storage_->position();
    // Offsets in a TIFF structure count from its header, not from the start of the file: offset
    // 500 with the header at 12 is file position 512.
    i16 err = in.movePosition(source->tiffHeaderOffset() + offset);
    // A thumbnail running past the source's end fails in its stream's read.
    if (!err) err = in.copyTo(tiff_, length);
    const i16 restored = in.movePosition(saved);
    return err ? err : restored;
}

i16 Exif_CompCopyist::copyThumbnail() {
    if (!isOpen()) return IF_WrongState;
    TIFF_Subfile* from = source->ifd1();
    if (!from) return IF_NoError;
    if (i16 err = addThumbnailPointers(*source)) return err;
    // Strips are tried first, so an IFD1 that has both strip and JPEG entries is copied as an
    // uncompressed thumbnail.
    if (from->search(kStripOffsets) && from->search(kStripByteCounts)) {
        if (i16 err = thumbnailIFD->copyEntries(*from, Exif_UncompYCCEntries)) return err;
        if (i16 err = TIFF_Copyist(*from, *thumbnailIFD).copy()) return err;
    } else if (from->search(kJPEGOffset) || from->search(kJPEGLength)) {
        if (!long1(*from, kJPEGOffset) || !long1(*from, kJPEGLength)) return IF_UnsupportedLayout;
        u32 offset = 0, length = 0, at = 0;
        if (i16 err = from->intValueAt(kJPEGOffset, &offset)) return err;
        if (i16 err = from->intValueAt(kJPEGLength, &length)) return err;
        // copyThumbnailBytes makes the same two tests, but here they come before copyEntries, so
        // that a thumbnail that cannot be copied never gets its directory placed.
        if (offset == 0) return IF_Unsupported;
        if (length > 65535) return IF_ThumbnailTooLong;
        if (i16 err = thumbnailIFD->copyEntries(*from, Exif_CompThumbnailEntries)) return err;
        if (i16 err = copyThumbnailBytes(offset, length, at)) return err;
        // Only the offset changes in the copy; the length entry keeps the value that came with the
        // source's entries.
        if (i16 err = thumbnailIFD->atPut(kJPEGOffset, &at)) return err;
    } else {
        return IF_NoError;  // no thumbnail data: IFD1 stays unplaced and is dropped
    }
    if (i16 err = imageIFD->setNextIFDOffset(thumbnailIFD->ifdOffset())) return err;
    return copyThumbnailSubfiles(*source);
}

i16 Exif_CompCopyist::emitAPP1(u32 end) {
    // The APP1 length counts its own 2 bytes and the 6 of the identifier but not the marker. An
    // end of 1000 gives 1008, stored high byte first as 0x03 and 0xF0.
    const u32 length = kHeaderPart + end;
    if (length > 65535) return IF_NoExif;
    const u8 field[2] = {u8(length >> 8), u8(length)};
    if (i16 err = stream.movePosition(app1Start_)) return err;
    if (i16 err = stream.writeByte(2, field)) return err;
    // Steps over the identifier, which openOn already copied. Afterwards the output stands at the
    // end of the segment, where copyImage goes on.
    if (i16 err = stream.movePosition(app1Start_ + kHeaderPart)) return err;
    if (i16 err = tiff_.movePosition(0)) return err;
    if (i16 err = tiff_.copyTo(stream, end)) return err;
    emitted_ = true;
    return IF_NoError;
}

// Finishes the structure in memory and writes it out once. Cutting at IFD1 works only if the main
// directories lie in front of it, so copySubfiles has to be called before copyThumbnail.
i16 Exif_CompCopyist::closeAPP1() {
    if (!thumbnailIFD) return IF_WrongState;
    if (emitted_) return IF_WrongState;
    if (i16 err = flushSubfiles()) return err;
    // An end of 65527 gives a length of 65535 and still fits; 65528 reaches the limit and costs
    // the thumbnail. If the shortened structure is still too long, emitAPP1 returns IF_NoExif.
    u32 end = tiff_.size();
    if (thumbnailIFD->ifdOffset() == 0) {
        delete thumbnailIFD;
        thumbnailIFD = nullptr;
    } else if (kHeaderPart + u64(end) >= kAPP1Limit) {
        // Without its thumbnail: the segment ends where IFD1 began.
        end = thumbnailIFD->ifdOffset();
        delete thumbnailIFD;
        thumbnailIFD = nullptr;
        if (i16 err = imageIFD->setNextIFDOffset(0)) return err;
    }
    return emitAPP1(end);
}

// Leaves the source at the marker behind its Exif segment. The length counts from the field
// itself, so a field at 4 holding 4096 leads to position 4100.
i16 Exif_CompCopyist::skipSourceAPP1() {
    IO_Stream& in = source->fileStream();
    const u32 field = source->tiffHeaderOffset() - kHeaderPart;
    u8 length[2];
    if (i16 err = in.movePosition(field)) return err;
    if (i16 err = in.readByte(2, length)) return err;
    return in.movePosition(field + (u32(length[0]) << 8 | length[1]));
}

// The new APP1 must be out before the rest of the source follows it: the output is written
// strictly in sequence from here.
i16 Exif_CompCopyist::copyImage() {
    if (!isOpen()) return IF_WrongState;
    if (i16 err = closeAPP1()) return err;
    if (i16 err = skipSourceAPP1()) return err;
    return source->fileStream().copyTo(stream);
}

// ---- Exif_CompCopyistEx

i16 Exif_CompCopyistEx::setAPP2(const void* data, u32 length) {
    // 65533 is the longest payload because the segment's 16-bit length also counts its own 2
    // bytes. The payload is kept as pointer and length, so the caller's data must stay valid until
    // copyImage writes it.
    if (!data || length < 1 || length > 65533 || app2Count >= kMaxAPP2) return IF_OutOfRange;
    app2Payloads[app2Count++] = {data, length};
    return IF_NoError;
}

namespace {

const u16 kInches = 2, kPositioningCentred = 1, kSRGB = 1, kJPEG = 6;
// 720000 / 10000 is 72, in the unit that kInches gives.
const TIFF_Rational kResolution = {720000, 10000};
const u8 kExifVersion0230[4] = {'0', '2', '3', '0'};
const u8 kComponents[4] = {1, 2, 3, 0};
const u8 kFlashpix0100[4] = {'0', '1', '0', '0'};

const TIFF_Entry kImageRows[] = {
    {0x011A, TIFF_RATIONAL, 1, &kResolution},
    {0x011B, TIFF_RATIONAL, 1, &kResolution},
    {0x0128, TIFF_SHORT, 1, &kInches},
    {0x0213, TIFF_SHORT, 1, &kPositioningCentred},
    {kExifPointer, TIFF_LONG, 1, nullptr},
    {0, 0, 0, nullptr},
};
// The order matters: copyImageTags addresses these rows by index, 1 to 3 through takeRows and 4
// and 5 as the pixel dimensions.
const TIFF_Entry kExifRows[] = {
    {0x9000, TIFF_UNDEFINED, 4, kExifVersion0230},
    {0x9101, TIFF_UNDEFINED, 4, kComponents},
    {0xA000, TIFF_UNDEFINED, 4, kFlashpix0100},
    {0xA001, TIFF_SHORT, 1, &kSRGB},
    {0xA002, TIFF_LONG, 1, nullptr},
    {0xA003, TIFF_LONG, 1, nullptr},
    {0, 0, 0, nullptr},
};
const TIFF_Entry kThumbnailRows[] = {
    {0x0103, TIFF_SHORT, 1, &kJPEG},
    {0x011A, TIFF_RATIONAL, 1, &kResolution},
    {0x011B, TIFF_RATIONAL, 1, &kResolution},
    {0x0128, TIFF_SHORT, 1, &kInches},
    {kJPEGOffset, TIFF_LONG, 1, nullptr},
    {kJPEGLength, TIFF_LONG, 1, nullptr},
    {0, 0, 0, nullptr},
};

// Each row's value from the source when it has the tag, else the row's default (rows without one
// stay unset). A source tag of another type or count ends the copying there, with 0: the
// remaining rows keep their defaults or stay unset.
i16 takeRows(TIFF_Subfile& to, TIFF_Subfile* from, const TIFF_Entry* rows, const TIFF_Entry* last) {
    bool stopped = false;
    std::vector<u8> value;
    for (const TIFF_Entry* row = rows; row < last; ++row) {
        const auto* e = from && !stopped ? from->search(row->tag) : nullptr;
        // If the source's 0x011B is a SHORT, for example, 0x011A still comes from the source,
        // while 0x011B, 0x0128 and 0x0213 get their defaults, even where the source has usable
        // values for the last two.
        if (e && (e->type != row->baseType() || e->count != row->count)) stopped = true, e = nullptr;
        if (e) {
            value.resize(size_t(e->byteSize()));
            if (i16 err = from->valueAt(row->tag, value.data())) return err;
            if (i16 err = to.atPut(row->tag, value.data())) return err;
        } else if (row->data) {
            if (i16 err = to.atPut(row->tag, row->data)) return err;
        }
    }
    return IF_NoError;
}

const TIFF_Entry* endOf(const TIFF_Entry* table) {
    while (table->count != 0) ++table;
    return table;
}

}  // namespace

i16 Exif_CompCopyistEx::copyImageTags() {
    if (!isOpen()) return IF_WrongState;
    if (i16 err = imageIFD->addAll(kImageRows)) return err;
    // The rows' values only go to IFDs being filled: a placed IFD takes no new entries, its
    // values are stored all the same.
    if (i16 err = takeRows(*imageIFD, source->ifd0(), kImageRows, endOf(kImageRows) - 1)) return err;
    if (holdsEntries(interopIFD))
        if (i16 err = kInteropPointerRow.add(*exifIFD)) return err;
    if (i16 err = exifIFD->addAll(kExifRows)) return err;
    // ExifVersion gets the writer's own; the rest from the source or the defaults.
    if (i16 err = takeRows(*exifIFD, source->exifIFD(), kExifRows + 1, kExifRows + 4)) return err;
    // The pixel dimensions from the source, SHORT or LONG as Exif allows, else the image's size.
    const u32 size[2] = {source->imageWidth(), source->imageHeight()};
    for (int i = 0; i < 2; ++i) {
        const u16 tag = kExifRows[4 + i].tag;
        const auto* e = source->exifIFD() ? source->exifIFD()->search(tag) : nullptr;
        // intValueAt widens a SHORT, so v always matches the LONG entry that atPut fills.
        u32 v = size[i];
        if (e && e->count == 1 && (e->type == TIFF_SHORT || e->type == TIFF_LONG))
            if (i16 err = source->exifIFD()->intValueAt(tag, &v)) return err;
        if (i16 err = exifIFD->atPut(tag, &v)) return err;
    }
    return IF_NoError;
}

i16 Exif_CompCopyistEx::copyThumbnailTags() {
    if (!isOpen()) return IF_WrongState;
    if (i16 err = thumbnailIFD->addAll(kThumbnailRows)) return err;
    return takeRows(*thumbnailIFD, source->ifd1(), kThumbnailRows, kThumbnailRows + 4);
}

// Unlike copyThumbnail, this returns IF_WrongState when there is no IFD1, but it succeeds without
// copying anything when either JPEG entry is absent. The bytes are stored before the directories
// are written, so they can lie in front of IFD0.
i16 Exif_CompCopyistEx::copyCompThumbnail() {
    if (!isOpen()) return IF_WrongState;
    TIFF_Subfile* from = source->ifd1();
    if (!from) return IF_WrongState;
    const auto* offsetEntry = from->search(kJPEGOffset);
    const auto* lengthEntry = from->search(kJPEGLength);
    if (!offsetEntry || !lengthEntry) return IF_NoError;
    for (const auto* e : {offsetEntry, lengthEntry}) {
        if (e->type != TIFF_LONG) return IF_WrongType;
        if (e->count != 1) return IF_WrongCount;
    }
    u32 offset = 0, length = 0, at = 0;
    if (i16 err = from->intValueAt(kJPEGOffset, &offset)) return err;
    if (i16 err = from->intValueAt(kJPEGLength, &length)) return err;
    if (i16 err = copyThumbnailBytes(offset, length, at)) return err;
    if (i16 err = copyThumbnailTags()) return err;
    if (i16 err = thumbnailIFD->atPut(kJPEGOffset, &at)) return err;
    if (i16 err = thumbnailIFD->atPut(kJPEGLength, &length)) return err;
    if (holdsEntries(thumbnailExifIFD))
        if (i16 err = kExifPointerRow.add(*thumbnailIFD)) return err;
    if (holdsEntries(thumbnailGPSIFD))
        if (i16 err = kGPSPointerRow.add(*thumbnailIFD)) return err;
    if (i16 err = writeThumbnailExifSubfile()) return err;
    return writeThumbnailGPSSubfile();
}

// Adds the missing entries, then places the directories, then stores the offsets between them. It
// runs copyImageTags again, so values a caller has put into those rows are replaced by the
// source's or the defaults.
i16 Exif_CompCopyistEx::closeAPP1() {
    if (!thumbnailIFD) return IF_WrongState;
    if (emitted_) return IF_WrongState;
    if (i16 err = copyImageTags()) return err;
    if (i16 err = exifIFD->atPut(0x9000, Exif_Version)) return err;
    if (holdsEntries(gpsIFD))
        if (i16 err = imageIFD->add(kGPSPointer, TIFF_LONG, 1)) return err;
    if (i16 err = imageIFD->write()) return err;
    if (i16 err = exifIFD->write()) return err;
    u32 offset = 0;
    if (holdsEntries(interopIFD)) {
        if (i16 err = interopIFD->write()) return err;
        offset = interopIFD->ifdOffset();
        if (i16 err = exifIFD->atPut(kInteropPointer, &offset)) return err;
    }
    if (holdsEntries(gpsIFD)) {
        if (i16 err = gpsIFD->write()) return err;
        offset = gpsIFD->ifdOffset();
        if (i16 err = imageIFD->atPut(kGPSPointer, &offset)) return err;
    }
    if (i16 err = storage_->setFirstIFDOffset(imageIFD->ifdOffset())) return err;
    offset = exifIFD->ifdOffset();
    if (i16 err = imageIFD->atPut(kExifPointer, &offset)) return err;
    if (holdsEntries(thumbnailIFD)) {
        if (holdsEntries(thumbnailExifIFD))
            if (i16 err = kExifPointerRow.add(*thumbnailIFD)) return err;
        if (holdsEntries(thumbnailGPSIFD))
            if (i16 err = kGPSPointerRow.add(*thumbnailIFD)) return err;
        if (i16 err = thumbnailIFD->write()) return err;
        if (i16 err = imageIFD->setNextIFDOffset(thumbnailIFD->ifdOffset())) return err;
        if (i16 err = writeThumbnailExifSubfile()) return err;
        if (i16 err = writeThumbnailGPSSubfile()) return err;
    }
    if (i16 err = flushSubfiles()) return err;
    const u32 end = tiff_.size();
    if (thumbnailIFD->ifdOffset() == 0) {
        delete thumbnailIFD;
        thumbnailIFD = nullptr;
    }
    // The thumbnail's bytes may lie in front of the directories, so cutting at IFD1 would not
    // remove them. The thumbnail is unlinked and the error returned, with no segment written.
    if (kHeaderPart + u64(end) >= kAPP1Limit) {
        if (!thumbnailIFD) return IF_NoExif;
        delete thumbnailIFD;
        thumbnailIFD = nullptr;
        if (i16 err = imageIFD->setNextIFDOffset(0)) return err;
        return IF_ThumbnailTooLong;
    }
    return emitAPP1(end);
}

i16 Exif_CompCopyistEx::copyImage() {
    if (!isOpen()) return IF_WrongState;
    if (i16 err = closeAPP1()) return err;
    if (i16 err = skipSourceAPP1()) return err;
    // The caller's APP2 segments go directly behind the Exif segment. The loop below drops the
    // source's own APP2 segments, even when the caller has set none.
    for (u16 i = 0; i < app2Count; ++i) {
        const u32 length = app2Payloads[i].length + 2;
        const u8 head[4] = {0xFF, 0xE2, u8(length >> 8), u8(length)};
        if (i16 err = stream.writeByte(4, head)) return err;
        if (i16 err = stream.writeByte(app2Payloads[i].length, app2Payloads[i].data)) return err;
    }
    IO_Stream& in = source->fileStream();
    for (;;) {
        const u32 at = in.position();
        u8 head[4];
        if (i16 err = in.readByte(2, head)) return err;
        if (head[0] != 0xFF) return IF_BadSegment;
        // After SOS comes entropy-coded data without segment lengths, so from this marker on the
        // rest is copied unread.
        if (head[1] == 0xDA) {
            if (i16 err = in.movePosition(at)) return err;
            return in.copyTo(stream);
        }
        if (i16 err = in.readByte(2, head + 2)) return err;
        const u32 length = u32(head[2]) << 8 | head[3];
        if (length < 2) return IF_BadSegment;
        if (head[1] == 0xE2) {
            if (i16 err = in.movePosition(at + 2 + length)) return err;
            continue;
        }
        // Returns to the marker so that it is copied too. The length leaves out the marker's 2
        // bytes: a segment at 100 with length 16 takes 18 bytes, and the next one starts at 118.
        if (i16 err = in.movePosition(at)) return err;
        // A segment running past the source's end fails in its stream's read.
        if (i16 err = in.copyTo(stream, length + 2)) return err;
    }
}
