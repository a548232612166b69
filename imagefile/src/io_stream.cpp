/*
 * Implements byte streams whose operations go through a table of plain functions: a view of
 * another stream from an offset, a stream over the caller's memory and one over its own heap
 * block. Each procedure casts the IO_Stream pointer down to its own type. The memory streams share
 * one scheme: reads are bounded by dataSize, writes by capacity, and a write that ends past
 * dataSize raises it. Setting a position checks nothing; the next read or write tests the bounds.
 */
#include "imagefile/io_stream.h"

#include <cstring>
#include <memory>
#include <new>

namespace {
constexpr u32 kCopyChunk = 16384;

// Both checks are written so that position + count cannot wrap.
bool fits(u32 position, u32 count, u32 limit) { return count <= limit && position <= limit - count; }
}  // namespace

// Copies from the current position to the end. A position past the end copies nothing and
// succeeds, where size - pos would wrap.
i16 IO_Stream::copyTo(IO_Stream& target) {
    u32 size = this->size();
    u32 pos = position();
    return copyTo(target, pos >= size ? 0 : size - pos);
}

// Copies in pieces: 40000 bytes go as 16384, 16384 and 7232. An error stops it midway, with the
// earlier pieces already written.
i16 IO_Stream::copyTo(IO_Stream& target, u32 count) {
    if (count == 0) return IF_NoError;
    std::unique_ptr<u8[]> work(new (std::nothrow) u8[kCopyChunk]);
    if (!work) return IF_NoMemory;
    while (count > 0) {
        u32 chunk = count < kCopyChunk ? count : kCopyChunk;
        if (i16 err = readByte(chunk, work.get())) return err;
        if (i16 err = target.writeByte(chunk, work.get())) return err;
        count -= chunk;
    }
    return IF_NoError;
}

// ---- IO_Substream

namespace {
IO_Substream* sub(IO_Stream* s) { return static_cast<IO_Substream*>(s); }

// The view keeps no position of its own: reading or moving it moves the base stream too.
i16 subRead(IO_Stream* s, u32 count, void* d) { return sub(s)->base->readByte(count, d); }
i16 subWrite(IO_Stream* s, u32 count, const void* src) { return sub(s)->base->writeByte(count, src); }
u32 subPosition(IO_Stream* s) {
    u32 p = sub(s)->base->position();
    // A base stream standing before the view's start is reported at the view's end of range,
    // so that nothing reads as if it were inside the view.
    return p >= sub(s)->baseOffset ? p - sub(s)->baseOffset : 0xFFFFFFFFu;
}
i16 subMove(IO_Stream* s, u32 p) {
    // Added in 64 bits, since 0xFFFFFFF0 + 0x20 would wrap to 0x10, near the base's start.
    u64 target = u64(p) + sub(s)->baseOffset;
    // Past the end of the 32-bit range: park at the last position, where every read fails.
    return sub(s)->base->movePosition(target > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(target));
}
u32 subSize(IO_Stream* s) {
    u32 size = sub(s)->base->size();
    return size >= sub(s)->baseOffset ? size - sub(s)->baseOffset : 0;
}
i16 subTail(IO_Stream* s) { return sub(s)->base->tail(); }
}  // namespace

const IO_ProcTable IO_Substream::myProcTable = {subRead, subWrite, subPosition, subMove, subSize, subTail};

// Keeps a pointer, so the base must outlive the view. The base is not moved here; to begin at the
// view's start, move to 0 first.
IO_Substream::IO_Substream(IO_Stream& b, u32 offset) : IO_Stream{&myProcTable}, base(&b), baseOffset(offset) {}

// ---- FileStream

const IO_ProcTable FileStream::myTable = {readByteProc, writeByteProc, positionProc,
                                          movePositionProc, sizeProc, tailProc};

FileStream::FileStream() : IO_Stream{&myTable} {}

// Works directly on the caller's memory, which must hold *length bytes and stay valid while the
// stream is used. For writing, the stream starts empty and may grow to that length.
i16 FileStream::open(void* b, const u32* length, bool forWriting) {
    buffer = static_cast<u8*>(b);
    capacity = length ? *length : 0;
    pos = 0;
    dataSize = forWriting ? 0 : capacity;
    return IF_NoError;
}

i16 FileStream::close() {
    capacity = pos = dataSize = 0;
    return IF_NoError;
}

i16 FileStream::readByteProc(IO_Stream* s, u32 count, void* d) {
    auto* f = static_cast<FileStream*>(s);
    if (!fits(f->pos, count, f->dataSize)) return IF_OutOfRange;
    if (count) std::memcpy(d, f->buffer + f->pos, count);
    f->pos += count;
    return IF_NoError;
}

i16 FileStream::writeByteProc(IO_Stream* s, u32 count, const void* src) {
    auto* f = static_cast<FileStream*>(s);
    if (!fits(f->pos, count, f->capacity)) return IF_NoMemory;
    if (count) std::memcpy(f->buffer + f->pos, src, count);
    f->pos += count;
    // Overwriting inside the data keeps the size: with dataSize 10, 4 bytes at 2 leave 10, at 8
    // they make it 12.
    if (f->pos > f->dataSize) f->dataSize = f->pos;
    return IF_NoError;
}

u32 FileStream::positionProc(IO_Stream* s) { return static_cast<FileStream*>(s)->pos; }
i16 FileStream::movePositionProc(IO_Stream* s, u32 p) {
    static_cast<FileStream*>(s)->pos = p;
    return IF_NoError;
}
u32 FileStream::sizeProc(IO_Stream* s) { return static_cast<FileStream*>(s)->dataSize; }
i16 FileStream::tailProc(IO_Stream* s) {
    auto* f = static_cast<FileStream*>(s);
    f->pos = f->dataSize;
    return IF_NoError;
}

// ---- MemoStream

const IO_ProcTable MemoStream::myProcTable = {readByteProc, writeByteProc, positionProc,
                                              movePositionProc, sizeProc, tailProc};

MemoStream::MemoStream() : IO_Stream{&myProcTable} {}
MemoStream::~MemoStream() { delete[] buffer; }

i16 MemoStream::initialize(u32 cap) {
    delete[] buffer;
    // A capacity of 0 still gets one byte, so a null buffer means not allocated rather than empty.
    buffer = new (std::nothrow) u8[cap ? cap : 1];
    if (!buffer) {
        capacity = pos = dataSize = 0;
        return IF_NoMemory;
    }
    capacity = cap;
    pos = dataSize = 0;
    return IF_NoError;
}

void MemoStream::release() {
    delete[] buffer;
    buffer = nullptr;
}

void MemoStream::empty() { pos = dataSize = 0; }

// Replaces the content and leaves the position at its end, so a reader has to move back to 0
// first.
i16 MemoStream::from(u32 count, const u8* source) {
    if (!buffer || count > capacity) return IF_OutOfRange;
    memcpy(buffer, source, count);
    pos = dataSize = count;
    return IF_NoError;
}

i16 MemoStream::to(u32 count, u8* destination) const {
    if (!buffer || count > dataSize) return IF_OutOfRange;
    memcpy(destination, buffer, count);
    return IF_NoError;
}

// Inside the class this hides std::memcpy. With a count of 0 it touches neither pointer.
void MemoStream::memcpy(void* destination, const void* source, u32 count) {
    if (count) std::memcpy(destination, source, count);
}

i16 MemoStream::readByteProc(IO_Stream* s, u32 count, void* d) {
    auto* m = static_cast<MemoStream*>(s);
    if (!fits(m->pos, count, m->dataSize)) return IF_OutOfRange;
    memcpy(d, m->buffer + m->pos, count);
    m->pos += count;
    return IF_NoError;
}

i16 MemoStream::writeByteProc(IO_Stream* s, u32 count, const void* src) {
    auto* m = static_cast<MemoStream*>(s);
    if (!m->buffer || !fits(m->pos, count, m->capacity)) return IF_NoMemory;
    memcpy(m->buffer + m->pos, src, count);
    m->pos += count;
    if (m->pos > m->dataSize) m->dataSize = m->pos;
    return IF_NoError;
}

u32 MemoStream::positionProc(IO_Stream* s) { return static_cast<MemoStream*>(s)->pos; }
i16 MemoStream::movePositionProc(IO_Stream* s, u32 p) {
    static_cast<MemoStream*>(s)->pos = p;
    return IF_NoError;
}
u32 MemoStream::sizeProc(IO_Stream* s) { return static_cast<MemoStream*>(s)->dataSize; }
i16 MemoStream::tailProc(IO_Stream* s) {
    auto* m = static_cast<MemoStream*>(s);
    m->pos = m->dataSize;
    return IF_NoError;
}
