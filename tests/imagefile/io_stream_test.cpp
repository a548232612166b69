/*
 * Checks the byte streams at the edges of their ranges: reads and writes that do not fit must fail
 * and leave the position alone, and positions near the top of 32 bits must not wrap back into the
 * buffer. The memory stream owns its storage, the file stream works on a caller's buffer, and the
 * substream shifts the positions of another stream and shares its cursor. Copying is tested over
 * them and over a counting stream that plugs its own functions into the procedure table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "imagefile/io_stream.h"

namespace {

TEST(MemoStream, ReadAndWriteStopAtTheirBoundsWithoutMoving) {
    MemoStream m;
    ASSERT_EQ(m.initialize(10), 0);
    u8 ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(m.writeByte(10, ten), 0);
    u8 out[4] = {};

    m.movePosition(8);
    // Bytes 8 to 11 are asked for and the data ends at 10. A read is held to the data size and a
    // write to the capacity, hence the two different errors.
    EXPECT_EQ(m.readByte(4, out), IF_OutOfRange);
    EXPECT_EQ(m.position(), 8u);
    EXPECT_EQ(m.writeByte(3, ten), IF_NoMemory);
    EXPECT_EQ(m.position(), 8u);
    EXPECT_EQ(m.size(), 10u);
    EXPECT_EQ(m.writeByte(2, ten), 0);
    EXPECT_EQ(m.size(), 10u);
    EXPECT_EQ(m.position(), 10u);
}

TEST(MemoStream, FromLeavesThePositionAtTheEnd) {
    MemoStream m;
    ASSERT_EQ(m.initialize(8), 0);
    const u8 data[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(m.from(5, data), 0);
    u8 b = 0;
    EXPECT_EQ(m.readByte(1, &b), IF_OutOfRange);
    m.movePosition(0);
    EXPECT_EQ(m.readByte(1, &b), 0);
    EXPECT_EQ(b, 1);
    u8 out[5] = {};
    EXPECT_EQ(m.to(5, out), 0);
    EXPECT_EQ(std::memcmp(out, data, 5), 0);
    EXPECT_EQ(m.to(6, out), IF_OutOfRange);
    u8 big[9] = {};
    EXPECT_EQ(m.from(9, big), IF_OutOfRange);
}

TEST(FileStream, OpenModesAndWritesRaiseTheDataSize) {
    u8 buffer[16] = {};
    u32 length = 16;
    FileStream f;
    f.open(buffer, &length, false);
    EXPECT_EQ(f.size(), 16u);
    f.open(buffer, &length, true);
    EXPECT_EQ(f.size(), 0u);

    u8 src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(f.writeByte(10, src), 0);
    f.movePosition(8);
    ASSERT_EQ(f.writeByte(4, src), 0);
    // Overwriting 8 and 9 and adding two bytes moves the end to 8 + 4 = 12, not to 10 + 4.
    EXPECT_EQ(f.size(), 12u);
    f.movePosition(14);
    EXPECT_EQ(f.writeByte(3, src), IF_NoMemory);
    u8 out[4];
    f.movePosition(10);
    EXPECT_EQ(f.readByte(4, out), IF_OutOfRange);  // data ends at 12
    EXPECT_EQ(f.position(), 10u);
    f.close();
    EXPECT_EQ(f.size(), 0u);
}

TEST(FileStream, PositionNearTheTopOfTheRangeDoesNotWrapIntoTheBuffer) {
    u8 buffer[64] = {};
    u32 length = 64;
    FileStream f;
    f.open(buffer, &length, false);
    u8 out[32];
    // 0xFFFFFFF0 + 32 wraps to 16 in 32 bits, which a check on the sum would take as inside the 64
    // bytes.
    for (u32 pos : {0xFFFFFFF0u, 0xFFFFFFFFu, 65u}) {
        f.movePosition(pos);
        EXPECT_EQ(f.readByte(32, out), IF_OutOfRange) << pos;
        EXPECT_EQ(f.writeByte(32, out), IF_NoMemory) << pos;
    }
}

// A sink stream that records the size of every read and write made through it.
struct CountingStream : IO_Stream {
    // Static, because the table's functions are plain functions that get only the base pointer.
    // The lists are shared by all instances and must be cleared before use.
    static std::vector<u32> reads, writes;
    static i16 rd(IO_Stream*, u32 n, void* d) {
        reads.push_back(n);
        std::memset(d, 0xAB, n);
        return 0;
    }
    static i16 wr(IO_Stream*, u32 n, const void*) {
        writes.push_back(n);
        return 0;
    }
    static u32 pos(IO_Stream*) { return 0; }
    static i16 mv(IO_Stream*, u32) { return 0; }
    static u32 sz(IO_Stream*) { return 0; }
    static i16 tl(IO_Stream*) { return 0; }
    static const IO_ProcTable table;
    CountingStream() : IO_Stream{&table} {}
};
std::vector<u32> CountingStream::reads, CountingStream::writes;
const IO_ProcTable CountingStream::table = {rd, wr, pos, mv, sz, tl};

TEST(IO_Stream, CopyToWorksInChunksAndCopiesNothingAtTheEnd) {
    CountingStream source, sink;
    CountingStream::reads.clear();
    CountingStream::writes.clear();
    ASSERT_EQ(source.copyTo(sink, 40000), 0);
    EXPECT_EQ(CountingStream::reads, (std::vector<u32>{16384, 16384, 7232}));
    EXPECT_EQ(CountingStream::writes, (std::vector<u32>{16384, 16384, 7232}));

    MemoStream a, b;
    a.initialize(4);
    b.initialize(4);
    const u8 d[4] = {1, 2, 3, 4};
    a.from(4, d);
    EXPECT_EQ(a.copyTo(b), 0);
    EXPECT_EQ(b.size(), 0u);
    a.movePosition(100);  // past the end: still nothing to copy
    EXPECT_EQ(a.copyTo(b), 0);
    // Three bytes go over and leave b with room for one, so the next copy of four cannot fit.
    a.movePosition(1);
    EXPECT_EQ(a.copyTo(b), 0);
    EXPECT_EQ(b.size(), 3u);
    a.movePosition(0);
    EXPECT_EQ(a.copyTo(b), IF_NoMemory);  // the first error ends the copy
}

TEST(IO_Substream, ShiftsPositionsByItsBase) {
    std::vector<u8> buffer(200);
    std::iota(buffer.begin(), buffer.end(), 0);
    u32 length = 200;
    FileStream f;
    f.open(buffer.data(), &length, false);
    IO_Substream s(f, 100);
    f.movePosition(130);
    EXPECT_EQ(s.position(), 30u);
    s.movePosition(0);
    EXPECT_EQ(f.position(), 100u);
    EXPECT_EQ(s.size(), 100u);
    u8 b;
    ASSERT_EQ(s.readByte(1, &b), 0);
    EXPECT_EQ(b, 100);

    // A position that would pass the 32-bit range must not wrap to the buffer's start.
    s.movePosition(0xFFFFFFF0u);
    EXPECT_EQ(s.readByte(1, &b), IF_OutOfRange);
    // The base lies past the end, so the size must stop at 0 and not become 200 - 500 wrapped.
    IO_Substream beyond(f, 500);
    EXPECT_EQ(beyond.size(), 0u);
}

}  // namespace
