/*
 * Reads and writes TIFF directories and their values through a stream, converting between the
 * file's byte order and the machine's. TIFF_Storage opens or creates the header, which settles the
 * byte order that its typed reads and writes depend on. TIFF_Subfile holds one directory in
 * memory: it is filled either by read() or by add(), and write() gives it a place in the file,
 * after which no entry can be added. TIFF_Entry rows form tables, ended by a count of 0, that
 * check type and count before values pass to or from a subfile. TIFF_Writer keeps the strip tables
 * until the directory is written.
 */
#include "imagefile/tiff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {
// Bytes per value, indexed by the type code of an entry; validType accepts 1 to 12, so slot 0
// never belongs to a stored entry.
constexpr u32 kTypeSizes[13] = {4, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

u16 swap16(u16 v) { return u16((v >> 8) | (v << 8)); }
u32 swap32(u32 v) { return __builtin_bswap32(v); }

// Goes through memcpy because p may be unaligned, as with the fields of a 12-byte directory entry.
u16 load16(const u8* p, bool swapped) {
    u16 v;
    std::memcpy(&v, p, 2);
    return swapped ? swap16(v) : v;
}
u32 load32(const u8* p, bool swapped) {
    u32 v;
    std::memcpy(&v, p, 4);
    return swapped ? swap32(v) : v;
}
void store16(u8* p, u16 v, bool swapped) {
    if (swapped) v = swap16(v);
    std::memcpy(p, &v, 2);
}
void store32(u8* p, u32 v, bool swapped) {
    if (swapped) v = swap32(v);
    std::memcpy(p, &v, 4);
}

bool isShortType(u16 t) { return t == TIFF_SHORT || t == TIFF_SSHORT; }
bool isLongType(u16 t) { return t == TIFF_LONG || t == TIFF_SLONG; }
bool isRationalType(u16 t) { return t == TIFF_RATIONAL || t == TIFF_SRATIONAL; }
bool validType(u16 t) { return t >= 1 && t <= 12; }

// The value field of an in-memory entry, by type, from or to the file byte order.
void decodeValueField(TIFF_DirectoryEntry& e, const u8* raw, bool swapped) {
    // More than 4 bytes do not fit the field, so it then holds a file offset, which is a 32-bit
    // number whatever the entry's type.
    if (e.byteSize() > 4 || isLongType(e.type)) {
        e.value = load32(raw, swapped);
    } else if (isShortType(e.type)) {
        // Two shorts are swapped one by one and kept in memory order, so copying the first bytes
        // of value yields them directly. A big-endian 00 08 00 00 on a little-endian machine
        // becomes {8, 0}; swapped as one long, the first short would come out as 0.
        u16 halves[2] = {load16(raw, swapped), load16(raw + 2, swapped)};
        std::memcpy(&e.value, halves, 4);
    } else {
        // Single-byte types have no byte order, so the four bytes stay as they are.
        std::memcpy(&e.value, raw, 4);
    }
}
void encodeValueField(const TIFF_DirectoryEntry& e, u8* raw, bool swapped) {
    // Must mirror decodeValueField case by case, or a directory that is read and written back
    // would change its values.
    if (e.byteSize() > 4 || isLongType(e.type)) {
        store32(raw, e.value, swapped);
    } else if (isShortType(e.type)) {
        u16 halves[2];
        std::memcpy(halves, &e.value, 4);
        store16(raw, halves[0], swapped);
        store16(raw + 2, halves[1], swapped);
    } else {
        std::memcpy(raw, &e.value, 4);
    }
}
}  // namespace

// Gives 0 for an unknown type, so a size computed from it is 0 as well.
u32 TIFF_typeSize(u16 type) { return type <= 12 ? kTypeSizes[type] : 0; }

// ---- TIFF_Storage

TIFF_Storage::TIFF_Storage(IO_Stream& stream) : stream_(stream) {}

// Checks the header and that the first directory fits, without reading its entries. The order and
// first offset are stored at the very end, so a failed open leaves the storage closed and open or
// createAs can still be called.
i16 TIFF_Storage::open() {
    if (fileOrder_ != 0) return IF_WrongState;
    u32 size = stream_.size();
    if (size < 8) return IF_NotTIFF;
    u8 header[8];
    if (i16 err = stream_.movePosition(0)) return err;
    if (i16 err = stream_.readByte(8, header)) return err;
    // Both bytes of the mark are equal, so it reads the same on either kind of machine and needs
    // no swap.
    u16 order = load16(header, false);
    if (order != TIFF_II && order != TIFF_MM) return IF_NotTIFF;
    bool sw = order != machineByteOrder();
    if (load16(header + 2, sw) != 42) return IF_NotTIFF;
    u32 first = load32(header + 4, sw);
    // An offset below 8 would point into the header itself; the two bytes are the entry count read
    // next. The sum is taken in 64 bits so that a huge offset cannot wrap.
    if (first < 8 || u64(first) + 2 > size) return IF_NotTIFF;
    u8 countBytes[2];
    if (i16 err = stream_.movePosition(first)) return err;
    if (i16 err = stream_.readByte(2, countBytes)) return err;
    u16 n = load16(countBytes, sw);
    // A directory takes 2 bytes of count, 12 per entry and 4 for the next offset. With first = 8
    // and n = 10 the file needs at least 134 bytes.
    if (u64(first) + 12 * u64(n) + 6 > size) return IF_NotTIFF;
    fileOrder_ = order;
    firstIFD_ = first;
    return IF_NoError;
}

// Order 0 picks the machine's own order, which spares all swapping. The header is written with the
// current first directory offset; setFirstIFDOffset fills in the real one later.
i16 TIFF_Storage::createAs(u16 order) {
    if (fileOrder_ != 0) return IF_WrongState;
    if (order == 0) order = machineByteOrder();
    if (order != TIFF_II && order != TIFF_MM) return IF_OutOfRange;
    fileOrder_ = order;
    u8 header[8];
    std::memcpy(header, &order, 2);  // "II" or "MM": both bytes alike
    store16(header + 2, 42, swapped());
    store32(header + 4, firstIFD_, swapped());
    i16 err = stream_.movePosition(0);
    if (!err) err = stream_.writeByte(8, header);
    // Order 0 marks the storage as not open, so after a failed write createAs may be tried again
    // instead of being refused with IF_WrongState.
    if (err) fileOrder_ = 0;
    return err;
}

i16 TIFF_Storage::readByte(u32 count, void* d) {
    if (fileOrder_ == 0) return IF_WrongState;
    return stream_.readByte(count, d);
}

i16 TIFF_Storage::readShort(u32 count, u16* d) {
    if (fileOrder_ == 0) return IF_WrongState;
    // Tested in 64 bits because count * 2 would wrap in 32: a count of 0x80000001 would otherwise
    // ask for 2 bytes while the swap loop ran over the full count.
    if (u64(count) * 2 > 0xFFFFFFFFu) return IF_OutOfRange;
    if (i16 err = stream_.readByte(count * 2, d)) return err;
    // The data is swapped in place in the caller's buffer, so after success it is in machine
    // order.
    if (swapped())
        for (u32 i = 0; i < count; ++i) d[i] = swap16(d[i]);
    return IF_NoError;
}

i16 TIFF_Storage::readLong(u32 count, u32* d) {
    if (fileOrder_ == 0) return IF_WrongState;
    if (u64(count) * 4 > 0xFFFFFFFFu) return IF_OutOfRange;
    if (i16 err = stream_.readByte(count * 4, d)) return err;
    if (swapped())
        for (u32 i = 0; i < count; ++i) d[i] = swap32(d[i]);
    return IF_NoError;
}

// Treats each rational as two consecutive longs, so this depends on TIFF_Rational being exactly a
// pair of 32-bit fields. The doubling is checked here and the byte size again in readLong.
i16 TIFF_Storage::readRational(u32 count, TIFF_Rational* d) {
    if (u64(count) * 2 > 0xFFFFFFFFu) return IF_OutOfRange;
    return readLong(count * 2, reinterpret_cast<u32*>(d));
}

i16 TIFF_Storage::writeByte(u32 count, const void* s) {
    if (fileOrder_ == 0) return IF_WrongState;
    return stream_.writeByte(count, s);
}

i16 TIFF_Storage::writeShort(u32 count, const u16* s) {
    if (fileOrder_ == 0) return IF_WrongState;
    if (u64(count) * 2 > 0xFFFFFFFFu) return IF_OutOfRange;
    if (!swapped()) return stream_.writeByte(count * 2, s);
    // The source is const, so swapped values go through a small stack buffer. 300 shorts are
    // written as 128, 128 and 44; if a later piece fails, the earlier ones are already in the
    // stream.
    u16 work[128];
    while (count > 0) {
        u32 n = std::min<u32>(count, 128);
        for (u32 i = 0; i < n; ++i) work[i] = swap16(s[i]);
        if (i16 err = stream_.writeByte(n * 2, work)) return err;
        s += n;
        count -= n;
    }
    return IF_NoError;
}

i16 TIFF_Storage::writeLong(u32 count, const u32* s) {
    if (fileOrder_ == 0) return IF_WrongState;
    if (u64(count) * 4 > 0xFFFFFFFFu) return IF_OutOfRange;
    if (!swapped()) return stream_.writeByte(count * 4, s);
    u32 work[64];
    while (count > 0) {
        u32 n = std::min<u32>(count, 64);
        for (u32 i = 0; i < n; ++i) work[i] = swap32(s[i]);
        if (i16 err = stream_.writeByte(n * 4, work)) return err;
        s += n;
        count -= n;
    }
    return IF_NoError;
}

i16 TIFF_Storage::writeRational(u32 count, const TIFF_Rational* s) {
    if (u64(count) * 2 > 0xFFFFFFFFu) return IF_OutOfRange;
    return writeLong(count * 2, reinterpret_cast<const u32*>(s));
}

// Appends length zero bytes at the end of the stream and returns where they start. The offset is
// set just on success, and the stream is left behind the new block, so callers must move before
// writing into it.
i16 TIFF_Storage::allocate(u32 length, u32& offset) {
    if (fileOrder_ == 0) return IF_WrongState;
    if (i16 err = stream_.tail()) return err;
    u32 start = stream_.position();
    static const u8 zero[1] = {0};
    // TIFF offsets have to be even. A stream ending at 135 gets one pad byte and the block starts
    // at 136.
    if (start & 1) {
        if (i16 err = stream_.writeByte(1, zero)) return err;
        ++start;
    }
    // Small blocks take a small buffer; longer ones are zeroed in pieces of 16384 bytes, so the
    // memory used does not grow with length.
    u32 chunkSize = length <= 256 ? 256 : 16384;
    std::unique_ptr<u8[]> work(new (std::nothrow) u8[chunkSize]());
    if (!work) return IF_NoMemory;
    for (u32 left = length; left > 0;) {
        u32 n = std::min(left, chunkSize);
        if (i16 err = stream_.writeByte(n, work.get())) return err;
        left -= n;
    }
    offset = start;
    return IF_NoError;
}

// Patches bytes 4 to 7 of the header, which moves the stream position; code that was writing
// elsewhere has to position again.
i16 TIFF_Storage::setFirstIFDOffset(u32 offset) {
    if (fileOrder_ == 0) return IF_WrongState;
    firstIFD_ = offset;
    if (i16 err = stream_.movePosition(4)) return err;
    return writeLong(1, &offset);
}

// ---- TIFF_Subfile

TIFF_Subfile::TIFF_Subfile(TIFF_Storage& storage) : storage_(storage) {}
TIFF_Subfile::~TIFF_Subfile() { delete[] entries_; }

// Returns the subfile to its unbound state, in which read() and add() are accepted again. Pointers
// got from search() are invalid afterwards.
void TIFF_Subfile::clear() {
    delete[] entries_;
    entries_ = nullptr;
    ifdOffset_ = 0;
    count_ = capacity_ = 0;
    nextIFD_ = 0;
}

// Loads a directory into an empty, unbound subfile; call clear() before reusing one. Errors up to
// the raw read end in clear(), so no half-filled directory stays behind.
i16 TIFF_Subfile::read(u32 offset) {
    if (entries_ || ifdOffset_ != 0) return IF_WrongState;
    if (storage_.byteOrder() == 0) return IF_WrongState;
    // Offset 0 would leave the subfile looking unbound; below 8 it lies inside the header.
    if (offset < 8) return IF_NotTIFF;
    bool sw = storage_.byteOrder() != TIFF_Storage::machineByteOrder();
    u16 n = 0;
    i16 err = storage_.movePosition(offset);
    if (!err) err = storage_.readShort(1, &n);
    if (!err && n > kMaxEntries) err = IF_NotTIFF;
    // Refuse a directory that does not fit before allocating room for it.
    if (!err && !storage_.holds(offset, 12 * u64(n) + 6)) err = IF_OutOfRange;
    std::unique_ptr<u8[]> raw;
    if (!err) {
        // An empty directory still gets room for one entry, so that entries_ is not null.
        entries_ = new (std::nothrow) TIFF_DirectoryEntry[n ? n : 1];
        raw.reset(new (std::nothrow) u8[12 * u32(n) + 4]);
        if (!entries_ || !raw) err = IF_NoMemory;
    }
    // The stream stands right behind the count, so one read takes all entries and the 4-byte next
    // offset.
    if (!err) err = storage_.readByte(12 * u32(n) + 4, raw.get());
    if (err) {
        clear();
        return err;
    }
    ifdOffset_ = offset;
    capacity_ = n;
    count_ = 0;
    for (u32 i = 0; i < n; ++i) {
        const u8* p = raw.get() + 12 * i;
        TIFF_DirectoryEntry e;
        e.tag = load16(p, sw);
        e.type = load16(p + 2, sw);
        e.count = load32(p + 4, sw);
        if (!validType(e.type)) continue;  // unknown types are dropped
        decodeValueField(e, p + 8, sw);
        entries_[count_++] = e;
    }
    // Located by n, not count_: dropped entries still take up their 12 bytes in the file.
    nextIFD_ = load32(raw.get() + 12 * u32(n), sw);
    // search() stops early in a bound subfile, which is right only while the entries are in
    // ascending tag order.
    sortEntries();
    return IF_NoError;
}

void TIFF_Subfile::sortEntries() {
    // Stable, so entries with equal tags keep their order.
    std::stable_sort(entries_, entries_ + count_,
                     [](const TIFF_DirectoryEntry& a, const TIFF_DirectoryEntry& b) { return a.tag < b.tag; });
}

// Adds an entry without a value; tags stay unique because an existing one is refused. Not allowed
// once the directory has a place in the file, since it could no longer grow there and the sorted
// order would be lost.
i16 TIFF_Subfile::add(u16 tag, u16 type, u32 count) {
    if (ifdOffset_ != 0) return IF_WrongState;
    if (search(tag)) return IF_EntryExists;
    if (!validType(type)) return IF_WrongType;
    if (count == 0) return IF_WrongCount;
    if (count_ == capacity_) {
        // Room grows by 64 entries at a time: 0, 64, 128. The array moves, so entry pointers taken
        // before an add must not be used after it.
        u32 grown = u32(capacity_) + 64;
        if (grown > kMaxEntries) return IF_NoMemory;
        auto* bigger = new (std::nothrow) TIFF_DirectoryEntry[grown];
        if (!bigger) return IF_NoMemory;
        if (count_) std::memcpy(bigger, entries_, count_ * sizeof(TIFF_DirectoryEntry));
        delete[] entries_;
        entries_ = bigger;
        capacity_ = u16(grown);
    }
    // A value of 0 means that a value longer than 4 bytes has no place in the file yet; atPut and
    // write test for it.
    entries_[count_++] = TIFF_DirectoryEntry{tag, type, count, 0};
    return IF_NoError;
}

// A bound subfile is sorted, so a larger tag proves the wanted one absent. While entries are still
// being added they stand in the order of the add calls, and the whole array is scanned.
const TIFF_DirectoryEntry* TIFF_Subfile::search(u16 tag) const {
    bool sorted = ifdOffset_ != 0;
    for (u32 i = 0; i < count_; ++i) {
        if (entries_[i].tag == tag) return &entries_[i];
        if (sorted && entries_[i].tag > tag) return nullptr;
    }
    return nullptr;
}

TIFF_DirectoryEntry* TIFF_Subfile::search(u16 tag) {
    return const_cast<TIFF_DirectoryEntry*>(static_cast<const TIFF_Subfile*>(this)->search(tag));
}

// 0 stands for an absent tag, which is unambiguous because 0 is not a valid type.
u16 TIFF_Subfile::typeAt(u16 tag) const {
    const auto* e = search(tag);
    return e ? e->type : 0;
}
u32 TIFF_Subfile::countAt(u16 tag) const {
    const auto* e = search(tag);
    return e ? e->count : 0;
}
u32 TIFF_Subfile::sizeAt(u16 tag) const {
    const auto* e = search(tag);
    if (!e) return 0;
    // Clamped rather than cut off: 0x40000000 rationals are 2^33 bytes, which would become 0 in 32
    // bits.
    u64 size = e->byteSize();
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(size);
}

// Delivers the value in machine order; d must have room for e.byteSize() bytes. Values of up to 4
// bytes come from the entry itself and do not touch the stream.
i16 TIFF_Subfile::readValue(const TIFF_DirectoryEntry& e, void* d) {
    u64 size = e.byteSize();
    if (size <= 4) {
        std::memcpy(d, &e.value, size);
        return IF_NoError;
    }
    // The offset and count come from the file, so the range is checked before the stream is moved
    // there.
    if (!storage_.holds(e.value, size)) return IF_OutOfRange;
    if (i16 err = storage_.movePosition(e.value)) return err;
    if (isShortType(e.type)) return storage_.readShort(e.count, static_cast<u16*>(d));
    if (isLongType(e.type)) return storage_.readLong(e.count, static_cast<u32*>(d));
    if (isRationalType(e.type)) return storage_.readRational(e.count, static_cast<TIFF_Rational*>(d));
    return storage_.readByte(u32(size), d);
}

// For values longer than 4 bytes, whose e.value must already be an allocated offset; atPut makes
// sure of both.
i16 TIFF_Subfile::writeValue(const TIFF_DirectoryEntry& e, const void* s) {
    u64 size = e.byteSize();
    if (i16 err = storage_.movePosition(e.value)) return err;
    if (isShortType(e.type)) return storage_.writeShort(e.count, static_cast<const u16*>(s));
    if (isLongType(e.type)) return storage_.writeLong(e.count, static_cast<const u32*>(s));
    if (isRationalType(e.type)) return storage_.writeRational(e.count, static_cast<const TIFF_Rational*>(s));
    return storage_.writeByte(u32(size), s);
}

i16 TIFF_Subfile::valueAt(u16 tag, void* d) {
    const auto* e = search(tag);
    if (!e) return IF_NoEntry;
    if (!validType(e->type)) return IF_WrongType;
    return readValue(*e, d);
}

// Returns SHORT or LONG values as u32. The buffer needs 4 bytes per value even for SHORT, since
// the shorts are read into its first half and then widened.
i16 TIFF_Subfile::intValueAt(u16 tag, u32* d) {
    const auto* e = search(tag);
    if (!e) return IF_NoEntry;
    if (e->type == TIFF_LONG) return readValue(*e, d);
    if (e->type != TIFF_SHORT) return IF_WrongType;
    if (i16 err = readValue(*e, d)) return err;
    // Widen in place from the last value, so no value is overwritten before it is read.
    auto* bytes = reinterpret_cast<u8*>(d);
    // With 3 shorts in bytes 0 to 5, the last goes to bytes 8 to 11, then the middle one to 4 to
    // 7, then the first to 0 to 3. Going upwards, the first store would destroy the second short.
    for (u32 i = e->count; i-- > 0;) {
        u16 v;
        std::memcpy(&v, bytes + 2 * u64(i), 2);
        u32 w = v;
        std::memcpy(bytes + 4 * u64(i), &w, 4);
    }
    return IF_NoError;
}

// Sets the value of an existing entry, taking byteSize() bytes in machine order from s. Up to 4
// bytes change just the entry in memory and reach the file when write() encodes the directory;
// longer values go to the stream at once.
i16 TIFF_Subfile::atPut(u16 tag, const void* s) {
    auto* e = search(tag);
    if (!e) return IF_NoEntry;
    if (!validType(e->type)) return IF_WrongType;
    u64 size = e->byteSize();
    if (size <= 4) {
        // Cleared first, so the bytes a short value does not use are 0 in the file.
        e->value = 0;
        std::memcpy(&e->value, s, size);
        return IF_NoError;
    }
    if (size > 0xFFFFFFFFu) return IF_OutOfRange;
    // Space is allocated once; a later atPut overwrites the same place, which fits because an
    // entry's type and count do not change.
    if (e->value == 0) {
        u32 offset = 0;
        if (i16 err = storage_.allocate(u32(size), offset)) return err;
        e->value = offset;
    }
    return writeValue(*e, s);
}

i16 TIFF_Subfile::write() {
    if (storage_.byteOrder() == 0) return IF_WrongState;
    bool sw = storage_.byteOrder() != TIFF_Storage::machineByteOrder();
    // The first write sorts the entries and binds the subfile to an offset. Later writes reuse
    // that place, and the directory keeps its length because add() is refused by then.
    if (ifdOffset_ == 0) {
        sortEntries();
        u32 offset = 0;
        // Two bytes are enough to get an even offset at the end of the stream; writing the
        // directory from there extends the file over the rest.
        if (i16 err = storage_.allocate(2, offset)) return err;
        ifdOffset_ = offset;
    }
    std::vector<u8> raw(2 + 12 * size_t(count_) + 4);
    store16(raw.data(), count_, sw);
    for (u32 i = 0; i < count_; ++i) {
        u8* p = raw.data() + 2 + 12 * i;
        const auto& e = entries_[i];
        store16(p, e.tag, sw);
        store16(p + 2, e.type, sw);
        store32(p + 4, e.count, sw);
        encodeValueField(e, p + 8, sw);
    }
    store32(raw.data() + 2 + 12 * count_, nextIFD_, sw);
    if (i16 err = storage_.movePosition(ifdOffset_)) return err;
    if (i16 err = storage_.writeByte(u32(raw.size()), raw.data())) return err;
    for (u32 i = 0; i < count_; ++i) {
        auto& e = entries_[i];
        u64 size = e.byteSize();
        if (size <= 4 || e.value != 0) continue;
        if (size > 0xFFFFFFFFu) return IF_OutOfRange;
        u32 offset = 0;
        if (i16 err = storage_.allocate(u32(size), offset)) return err;
        e.value = offset;
    }
    return IF_NoError;
}

// Before the directory has a place, the offset is just remembered for write(). After that it is
// patched in the file too: for 10 entries written at 1000 it lies at 1000 + 2 + 120 = 1122.
i16 TIFF_Subfile::setNextIFDOffset(u32 offset) {
    nextIFD_ = offset;
    if (ifdOffset_ == 0) return IF_NoError;
    if (i16 err = storage_.movePosition(ifdOffset_ + 2 + 12 * u32(count_))) return err;
    return storage_.writeLong(1, &offset);
}

// Takes over tags, types and counts but no values. Tags already present keep their own type and
// count.
i16 TIFF_Subfile::addEntries(const TIFF_Subfile& other) {
    for (u32 i = 0; i < other.count_; ++i) {
        const auto& e = other.entries_[i];
        if (search(e.tag)) continue;
        if (i16 err = add(e.tag, e.type, e.count)) return err;
    }
    return IF_NoError;
}

// Takes over just the tags named in the table, after checking them against it; tags that the other
// subfile lacks are passed over. An error leaves the entries added so far in place.
i16 TIFF_Subfile::addEntries(const TIFF_Subfile& other, const TIFF_Entry* table) {
    if (!table) return addEntries(other);
    for (const TIFF_Entry* row = table; row->count != 0; ++row) {
        if (search(row->tag)) continue;
        const auto* e = other.search(row->tag);
        if (!e) continue;
        u16 want = row->baseType();
        // The combined type accepts either width, and the entry is then added with the type
        // actually found in the source.
        bool typeOk = want == TIFF_SHORT_OR_LONG ? (e->type == TIFF_SHORT || e->type == TIFF_LONG) : e->type == want;
        if (!typeOk) return IF_WrongType;
        if (!row->variable() && e->count != row->count) return IF_WrongCount;
        if (i16 err = add(e->tag, e->type, e->count)) return err;
    }
    return IF_NoError;
}

// Copies values into entries that already exist here with the same type and count; the others are
// skipped. Values pass through memory in machine order, so the two files may differ in byte order.
i16 TIFF_Subfile::copyFrom(TIFF_Subfile& other) {
    std::vector<u8> work;
    for (u32 i = 0; i < other.count_; ++i) {
        const auto& e = other.entries_[i];
        if (!validType(e.type)) continue;
        const auto* mine = search(e.tag);
        if (!mine || mine->type != e.type || mine->count != e.count) continue;
        u64 size = e.byteSize();
        // The source file's count must not size a buffer beyond the source's own data.
        if (size > 4 && !other.storage_.holds(e.value, size)) return IF_OutOfRange;
        // One buffer serves all entries and grows to the largest value met.
        if (work.size() < size) work.resize(size_t(size));
        if (i16 err = other.readValue(e, work.data())) return err;
        if (i16 err = atPut(e.tag, work.data())) return err;
    }
    return IF_NoError;
}

// Entries must be added before write(), which closes the directory to new ones. The values follow
// last, so atPut finds the space that write() has reserved for long ones.
i16 TIFF_Subfile::copyEntries(TIFF_Subfile& other, const TIFF_Entry* table) {
    if (i16 err = addEntries(other, table)) return err;
    if (i16 err = write()) return err;
    return copyFrom(other);
}

i16 TIFF_Subfile::addAll(const TIFF_Entry* table) {
    for (const TIFF_Entry* row = table; row->count != 0; ++row) {
        if (search(row->tag)) continue;
        if (i16 err = add(row->tag, row->baseType(), row->count)) return err;
    }
    return IF_NoError;
}

// Fills each row's buffer from the directory or, failing that, from the defaults. For a variable
// row, count goes in as the capacity of the buffer and comes out as the number of values.
i16 TIFF_Subfile::getAll(TIFF_Entry* requests, const TIFF_Entry* defaults) {
    for (TIFF_Entry* row = requests; row->count != 0; ++row) {
        if (!row->data) continue;
        if (row->baseType() > 12) return IF_OutOfRange;
        void* dest = const_cast<void*>(row->data);
        if (const auto* e = search(row->tag)) {
            if (row->variable()) {
                if (i16 err = row->get(dest, row->count, *this)) return err;
                row->count = e->count;
            } else if (i16 err = row->get(dest, *this)) {
                return err;
            }
            continue;
        }
        if (!defaults) {
            // Reports the tag as absent. As a count of 0 also ends a table, the caller must
            // restore the counts before using the same requests again.
            row->count = 0;
            continue;
        }
        const TIFF_Entry* def = defaults;
        while (def->count != 0 && def->data && def->tag != row->tag) ++def;
        if (def->count == 0 || !def->data) return IF_NoEntry;
        if (def->baseType() != row->baseType()) return IF_WrongType;
        // A default may be shorter than the buffer just for a variable row; otherwise the counts
        // must agree exactly.
        if (def->count > row->count || (!row->variable() && def->count != row->count)) return IF_WrongCount;
        std::memcpy(dest, def->data, size_t(def->count) * TIFF_typeSize(def->baseType()));
        row->count = def->count;
    }
    return IF_NoError;
}

// A tag missing from the directory is an error, but a row whose type or count differs from the
// entry is passed over without one.
i16 TIFF_Subfile::putAll(const TIFF_Entry* requests) {
    for (const TIFF_Entry* row = requests; row->count != 0; ++row) {
        if (!row->data) continue;
        const auto* e = search(row->tag);
        if (!e) return IF_NoEntry;
        if (row->baseType() != e->type || row->count != e->count) continue;
        if (i16 err = atPut(row->tag, row->data)) return err;
    }
    return IF_NoError;
}

// ---- TIFF_Entry

i16 TIFF_Entry::getChecked(void* d, const u32* capacity, TIFF_Subfile& subfile) const {
    // Common part of both get forms. A null capacity demands exactly the row's count, otherwise
    // the entry may hold up to *capacity values; a null d runs the checks without copying.
    u16 want = baseType();
    if (want > 12) return IF_OutOfRange;
    if (const auto* e = subfile.search(tag)) {
        if (capacity ? e->count > *capacity : e->count != count) return IF_WrongCount;
        if (want == TIFF_SHORT_OR_LONG) {
            if (e->type != TIFF_SHORT && e->type != TIFF_LONG) return IF_WrongType;
            return d ? subfile.intValueAt(tag, static_cast<u32*>(d)) : IF_NoError;
        }
        if (e->type != want) return IF_WrongType;
        return d ? subfile.valueAt(tag, d) : IF_NoError;
    }
    // Tag absent: the row's own data serves as the default, and a row without data gives
    // IF_NoEntry.
    if (!data) return IF_NoEntry;
    if (capacity && count > *capacity) return IF_WrongCount;
    if (d) std::memcpy(d, data, size_t(count) * TIFF_typeSize(want));
    return IF_NoError;
}

i16 TIFF_Entry::get(void* d, TIFF_Subfile& subfile) const { return getChecked(d, nullptr, subfile); }
i16 TIFF_Entry::get(void* d, u32 capacity, TIFF_Subfile& subfile) const { return getChecked(d, &capacity, subfile); }

// An entry that already exists counts as success, whatever its type and count.
i16 TIFF_Entry::add(TIFF_Subfile& subfile) const {
    if (subfile.search(tag)) return IF_NoError;
    return subfile.add(tag, baseType(), count);
}

// Checks the entry against the row before storing. For a variable row the entry's own count
// decides how many values are taken from s.
i16 TIFF_Entry::put(const void* s, TIFF_Subfile& subfile) const {
    if (baseType() > 12) return IF_OutOfRange;
    const auto* e = subfile.search(tag);
    if (!e) return IF_NoEntry;
    if (baseType() != e->type) return IF_WrongType;
    if (!variable() && e->count != count) return IF_WrongCount;
    return subfile.atPut(tag, s);
}

// Must be called on the first row of a table, as it walks forward to the row with count 0. The
// lookups below turn a null result into IF_OutOfRange, distinct from IF_NoEntry for a tag missing
// in the directory.
const TIFF_Entry* TIFF_Entry::find(u16 t) const {
    for (const TIFF_Entry* row = this; row->count != 0; ++row)
        if (row->tag == t) return row;
    return nullptr;
}

i16 TIFF_Entry::add(u16 t, TIFF_Subfile& subfile) const {
    const auto* row = find(t);
    return row ? row->add(subfile) : IF_OutOfRange;
}
i16 TIFF_Entry::get(u16 t, void* d, TIFF_Subfile& subfile) const {
    const auto* row = find(t);
    return row ? row->get(d, subfile) : IF_OutOfRange;
}
i16 TIFF_Entry::get(u16 t, void* d, u32 capacity, TIFF_Subfile& subfile) const {
    const auto* row = find(t);
    return row ? row->get(d, capacity, subfile) : IF_OutOfRange;
}
i16 TIFF_Entry::put(u16 t, const void* s, TIFF_Subfile& subfile) const {
    const auto* row = find(t);
    return row ? row->put(s, subfile) : IF_OutOfRange;
}

// ---- TIFF_Writer

TIFF_Writer::TIFF_Writer(TIFF_Subfile& s) : subfile(s) {}
TIFF_Writer::~TIFF_Writer() { releaseSegments(); }

void TIFF_Writer::releaseSegments() {
    delete[] stripOffsets;
    delete[] stripByteCounts;
    stripOffsets = stripByteCounts = nullptr;
    stripCount = 0;
}

// Needs the strip offset (273) and byte count (279) entries to have been added as LONG with equal
// counts. The arrays start zeroed for the caller to fill, and stripCount stays 0 unless both
// exist.
i16 TIFF_Writer::initializeSegments() {
    releaseSegments();
    const auto* offsets = subfile.search(273);
    const auto* counts = subfile.search(279);
    if (!offsets || !counts) return IF_NoEntry;
    if (offsets->type != TIFF_LONG || counts->type != TIFF_LONG) return IF_WrongType;
    if (offsets->count != counts->count) return IF_WrongCount;
    stripOffsets = new (std::nothrow) u32[offsets->count]();
    stripByteCounts = new (std::nothrow) u32[offsets->count]();
    if (!stripOffsets || !stripByteCounts) {
        releaseSegments();
        return IF_NoMemory;
    }
    stripCount = offsets->count;
    return IF_NoError;
}

// Call after initializeSegments and once the strip arrays are filled. The values are put first
// because write() encodes the small ones, such as the width, into the directory itself.
i16 TIFF_Writer::writeSegments(u32 width, u32 height, u32 rowsPerStrip) {
    if (i16 err = theRequiredTags->put(256, &width, subfile)) return err;
    if (i16 err = theRequiredTags->put(257, &height, subfile)) return err;
    if (i16 err = theRequiredTags->put(278, &rowsPerStrip, subfile)) return err;
    if (i16 err = subfile.atPut(273, stripOffsets)) return err;
    if (i16 err = subfile.atPut(279, stripByteCounts)) return err;
    return subfile.write();
}
