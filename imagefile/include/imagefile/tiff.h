// TIFF header and byte-order layer, image file directories held in memory, and entry-table rows.
#pragma once

#include "imagefile/io_stream.h"

enum : u16 {
    TIFF_BYTE = 1, TIFF_ASCII = 2, TIFF_SHORT = 3, TIFF_LONG = 4, TIFF_RATIONAL = 5,
    TIFF_SBYTE = 6, TIFF_UNDEFINED = 7, TIFF_SSHORT = 8, TIFF_SLONG = 9, TIFF_SRATIONAL = 10,
    TIFF_FLOAT = 11, TIFF_DOUBLE = 12,
    TIFF_SHORT_OR_LONG = 0,     // entry tables only: SHORT or LONG delivered as u32
    TIFF_VARIABLE = 0x4000,     // entry tables only: the count is a capacity, not a requirement
    TIFF_TYPE_MASK = 0x3FFF,
};

enum : u16 { TIFF_II = 0x4949, TIFF_MM = 0x4D4D };

// Size in bytes of one value of a type (type 0 counts as a 32-bit integer); 0 above 12.
u32 TIFF_typeSize(u16 type);

struct TIFF_Rational {
    u32 numerator;
    u32 denominator;
};

struct TIFF_DirectoryEntry {
    u16 tag;
    u16 type;
    u32 count;
    u32 value;  // the value itself when it takes at most 4 bytes, else its file offset

    // Byte size of the value, computed without wrap-around.
    u64 byteSize() const { return u64(TIFF_typeSize(type)) * count; }
};

class TIFF_Storage {
public:
    explicit TIFF_Storage(IO_Stream& stream);

    i16 open();
    i16 createAs(u16 byteOrder);
    static u16 machineByteOrder() { return TIFF_II; }
    u16 byteOrder() const { return fileOrder_; }
    u32 firstIFDOffset() const { return firstIFD_; }

    i16 readByte(u32 count, void* destination);
    i16 readShort(u32 count, u16* destination);
    i16 readLong(u32 count, u32* destination);
    i16 readRational(u32 count, TIFF_Rational* destination);
    i16 writeByte(u32 count, const void* source);
    i16 writeShort(u32 count, const u16* source);
    i16 writeLong(u32 count, const u32* source);
    i16 writeRational(u32 count, const TIFF_Rational* source);

    i16 allocate(u32 length, u32& offset);
    i16 setFirstIFDOffset(u32 offset);

    u32 position() { return stream_.position(); }
    i16 movePosition(u32 p) { return stream_.movePosition(p); }
    i16 tail() { return stream_.tail(); }
    u32 size() { return stream_.size(); }
    IO_Stream& stream() { return stream_; }

    // True when `length` bytes at `offset` lie inside the data.
    bool holds(u32 offset, u64 length) { return u64(offset) + length <= stream_.size(); }

private:
    bool swapped() const { return fileOrder_ != machineByteOrder(); }

    IO_Stream& stream_;
    u16 fileOrder_ = 0;
    u32 firstIFD_ = 0;
};

struct TIFF_Entry;

class TIFF_Subfile {
public:
    static constexpr u16 kMaxEntries = 2048;

    explicit TIFF_Subfile(TIFF_Storage& storage);
    ~TIFF_Subfile();
    TIFF_Subfile(const TIFF_Subfile&) = delete;
    TIFF_Subfile& operator=(const TIFF_Subfile&) = delete;

    i16 read(u32 offset);
    i16 add(u16 tag, u16 type, u32 count);

    const TIFF_DirectoryEntry* search(u16 tag) const;
    TIFF_DirectoryEntry* search(u16 tag);
    const TIFF_DirectoryEntry* indexAt(u32 i) const { return i < count_ ? &entries_[i] : nullptr; }
    u16 typeAt(u16 tag) const;
    u32 countAt(u16 tag) const;
    u32 sizeAt(u16 tag) const;  // saturates at 0xFFFFFFFF

    i16 valueAt(u16 tag, void* destination);
    i16 intValueAt(u16 tag, u32* destination);
    i16 atPut(u16 tag, const void* source);

    i16 write();
    i16 setNextIFDOffset(u32 offset);

    i16 addEntries(const TIFF_Subfile& other);
    i16 addEntries(const TIFF_Subfile& other, const TIFF_Entry* table);
    i16 copyFrom(TIFF_Subfile& other);
    i16 copyEntries(TIFF_Subfile& other, const TIFF_Entry* table);
    i16 addAll(const TIFF_Entry* table);
    i16 getAll(TIFF_Entry* requests, const TIFF_Entry* defaults);
    i16 putAll(const TIFF_Entry* requests);
    void sortEntries();

    TIFF_Storage& storage() { return storage_; }
    u32 ifdOffset() const { return ifdOffset_; }
    u32 nextIFDOffset() const { return nextIFD_; }
    u16 entryCount() const { return count_; }

private:
    i16 readValue(const TIFF_DirectoryEntry& e, void* destination);
    i16 writeValue(const TIFF_DirectoryEntry& e, const void* source);
    void clear();

    TIFF_Storage& storage_;
    u32 ifdOffset_ = 0;
    u16 count_ = 0;
    u16 capacity_ = 0;
    TIFF_DirectoryEntry* entries_ = nullptr;
    u32 nextIFD_ = 0;
};

// A row of an entry table, or the first row of a table ended by a row of count 0.
struct TIFF_Entry {
    u16 tag;
    u16 type;          // type in bits 0..13, TIFF_VARIABLE in bit 14
    u32 count;
    const void* data;  // default value in a table; the caller's buffer in a request list

    u16 baseType() const { return type & TIFF_TYPE_MASK; }
    bool variable() const { return (type & TIFF_VARIABLE) != 0; }

    i16 add(TIFF_Subfile& subfile) const;
    i16 get(void* destination, TIFF_Subfile& subfile) const;
    i16 get(void* destination, u32 capacity, TIFF_Subfile& subfile) const;
    i16 put(const void* source, TIFF_Subfile& subfile) const;

    // The same on the row of the table starting here whose tag matches; 1000 without one.
    const TIFF_Entry* find(u16 tag) const;
    i16 add(u16 tag, TIFF_Subfile& subfile) const;
    i16 get(u16 tag, void* destination, TIFF_Subfile& subfile) const;
    i16 get(u16 tag, void* destination, u32 capacity, TIFF_Subfile& subfile) const;
    i16 put(u16 tag, const void* source, TIFF_Subfile& subfile) const;

private:
    i16 getChecked(void* destination, const u32* capacity, TIFF_Subfile& subfile) const;
};

// Base of the TIFF image writers: the strip tables of the image being written.
class TIFF_Writer {
public:
    explicit TIFF_Writer(TIFF_Subfile& subfile);
    ~TIFF_Writer();
    TIFF_Writer(const TIFF_Writer&) = delete;
    TIFF_Writer& operator=(const TIFF_Writer&) = delete;

    i16 initializeSegments();
    i16 writeSegments(u32 width, u32 height, u32 rowsPerStrip);
    void releaseSegments();

    static const TIFF_Entry theRequiredTags[];
    static const TIFF_Entry theGPSRequired[];

protected:
    TIFF_Subfile& subfile;
    u32* stripOffsets = nullptr;
    u32* stripByteCounts = nullptr;
    u32 stripCount = 0;
};
