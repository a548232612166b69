// Byte streams of the image-file library. No virtual functions: every stream record begins
// with a pointer to a static procedure table, and IO_Stream is the view the library calls.
#pragma once

#include "imagefile/errors.h"

struct IO_Stream;

struct IO_ProcTable {
    i16 (*readByte)(IO_Stream* stream, u32 count, void* destination);
    i16 (*writeByte)(IO_Stream* stream, u32 count, const void* source);
    u32 (*position)(IO_Stream* stream);
    i16 (*movePosition)(IO_Stream* stream, u32 position);
    u32 (*size)(IO_Stream* stream);
    i16 (*tail)(IO_Stream* stream);
};

struct IO_Stream {
    const IO_ProcTable* procs;

    i16 readByte(u32 count, void* destination) { return procs->readByte(this, count, destination); }
    i16 writeByte(u32 count, const void* source) { return procs->writeByte(this, count, source); }
    u32 position() { return procs->position(this); }
    i16 movePosition(u32 position) { return procs->movePosition(this, position); }
    u32 size() { return procs->size(this); }
    i16 tail() { return procs->tail(this); }

    // Copies from the current position to the data size.
    i16 copyTo(IO_Stream& target);
    i16 copyTo(IO_Stream& target, u32 count);
};

// Shifts the positions of a base stream by a base offset.
struct IO_Substream : IO_Stream {
    IO_Substream(IO_Stream& base, u32 baseOffset);

    IO_Stream* base;
    u32 baseOffset;

    static const IO_ProcTable myProcTable;
};

// A stream over a buffer that the caller owns.
struct FileStream : IO_Stream {
    FileStream();

    i16 open(void* buffer, const u32* length, bool forWriting);
    i16 close();

    static i16 readByteProc(IO_Stream* s, u32 count, void* destination);
    static i16 writeByteProc(IO_Stream* s, u32 count, const void* source);
    static u32 positionProc(IO_Stream* s);
    static i16 movePositionProc(IO_Stream* s, u32 position);
    static u32 sizeProc(IO_Stream* s);
    static i16 tailProc(IO_Stream* s);

    static const IO_ProcTable myTable;

    u8* buffer = nullptr;
    u32 capacity = 0;
    u32 pos = 0;
    u32 dataSize = 0;
};

// A stream over a buffer of its own with a fixed capacity.
struct MemoStream : IO_Stream {
    MemoStream();
    ~MemoStream();
    MemoStream(const MemoStream&) = delete;
    MemoStream& operator=(const MemoStream&) = delete;

    i16 initialize(u32 capacity);
    void release();
    void empty();
    i16 from(u32 count, const u8* source);
    i16 to(u32 count, u8* destination) const;
    static void memcpy(void* destination, const void* source, u32 count);

    static i16 readByteProc(IO_Stream* s, u32 count, void* destination);
    static i16 writeByteProc(IO_Stream* s, u32 count, const void* source);
    static u32 positionProc(IO_Stream* s);
    static i16 movePositionProc(IO_Stream* s, u32 position);
    static u32 sizeProc(IO_Stream* s);
    static i16 tailProc(IO_Stream* s);

    static const IO_ProcTable myProcTable;

    u8* buffer = nullptr;
    u32 capacity = 0;
    u32 pos = 0;
    u32 dataSize = 0;
};
