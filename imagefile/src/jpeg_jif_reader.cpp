#include "imagefile/jpeg_jif_reader.h"

#include <cstring>
#include <new>

JPEG_JIFReader::JPEG_JIFReader(IO_Stream& s) : stream(s) {
    for (int i = 0; i < 3; ++i) scanComponents[i][3] = u8(i);
}

JPEG_JIFReader::~JPEG_JIFReader() { release(); }

i16 JPEG_JIFReader::initialize() {
    width = height = 0;
    restartInterval = 0;
    return IF_NoError;
}

void JPEG_JIFReader::release() {
    width = height = 0;
    for (auto*& q : quantTables) {
        delete[] q;
        q = nullptr;
    }
    for (auto*& h : huffmanTables) {
        delete[] h;
        h = nullptr;
    }
}

i16 JPEG_JIFReader::read1Byte(u8& v) { return stream.readByte(1, &v); }

i16 JPEG_JIFReader::read2Bytes(u16& v) {
    u8 b[2];
    if (i16 err = stream.readByte(2, b)) return err;
    v = u16((b[0] << 8) | b[1]);
    return IF_NoError;
}

i16 JPEG_JIFReader::checkFormat() {
    u32 size = stream.size();
    if (size < 2) return IF_NotJPEG;
    u8 b[4];
    if (i16 err = stream.movePosition(0)) return err;
    if (i16 err = stream.readByte(2, b)) return err;
    if (b[0] != 0xFF || b[1] != 0xD8) return IF_NotJPEG;
    bool sawSOF0 = false;
    u64 p = 2;
    for (;;) {
        if (p + 4 > size) return IF_NotJPEG;
        if (i16 err = stream.movePosition(u32(p))) return err;
        if (i16 err = stream.readByte(4, b)) return err;
        if (b[0] != 0xFF) return IF_NotJPEG;
        if (b[1] == 0xC0) sawSOF0 = true;
        if (b[1] == 0xFF) {  // fill byte
            p += 1;
            if (p >= u64(size) - 3) break;
            continue;
        }
        p += 2 + ((u32(b[2]) << 8) | b[3]);
        if (p > size) return IF_NotJPEG;
        if (b[1] == 0xDA) break;
    }
    if (!sawSOF0) return IF_NotJPEG;
    return stream.movePosition(2);
}

i16 JPEG_JIFReader::readSegment(u16 marker) {
    if (marker < 0xFF00) return IF_BadSegment;
    switch (marker) {
    case 0xFFC0: return startOfFrame();
    case 0xFFC4: return defineHuffmanTable();
    case 0xFFDB: return defineQuantizTable();
    case 0xFFDD: return defineRestartInterval();
    case 0xFFDA: scanOffset = stream.position(); return IF_NoError;
    case 0xFFD8:
    case 0xFFD9: return IF_BadSegment;
    default: return unknownSegment();
    }
}

i16 JPEG_JIFReader::unknownSegment() {
    u32 start = stream.position();
    u16 length;
    if (i16 err = read2Bytes(length)) return err;
    // A length below 2 would step back into the segment's own length field.
    if (length < 2) return IF_BadSegment;
    return stream.movePosition(start + length);
}

i16 JPEG_JIFReader::startOfFrame() {
    u32 start = stream.position();
    u16 lf, y, x;
    u8 p, nf;
    if (i16 err = read2Bytes(lf)) return err;
    if (i16 err = read1Byte(p)) return err;
    if (i16 err = read2Bytes(y)) return err;
    if (i16 err = read2Bytes(x)) return err;
    if (i16 err = read1Byte(nf)) return err;
    if (p != 8 || x == 0 || y == 0) return IF_BadSegment;
    if (nf != 1 && nf != 3) return IF_Unsupported;
    frameComponentCount = scanComponentCount = nf;
    maxH = maxV = 1;
    for (u32 i = 0; i < nf; ++i) {
        u8 c[3];
        if (i16 err = stream.readByte(3, c)) return err;
        u8 h = c[1] >> 4, v = c[1] & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4 || c[2] > 3) return IF_BadSegment;
        frameComponents[i][0] = c[0];
        frameComponents[i][1] = h;
        frameComponents[i][2] = v;
        frameComponents[i][3] = c[2];
        if (h > maxH) maxH = h;
        if (v > maxV) maxV = v;
    }
    height = y;
    width = x;
    return stream.movePosition(start + lf);
}

i16 JPEG_JIFReader::defineHuffmanTable() {
    u32 start = stream.position();
    u16 lh;
    if (i16 err = read2Bytes(lh)) return err;
    u64 end = u64(start) + lh;
    while (stream.position() < end) {
        u8 tcth;
        if (i16 err = read1Byte(tcth)) return err;
        u8 tc = tcth >> 4, th = tcth & 15;
        if (tc > 1 || th > 1) return IF_BadSegment;
        u8 counts[16];
        if (i16 err = stream.readByte(16, counts)) return err;
        u32 total = 0;
        for (u8 c : counts) total += c;
        // The symbols must be in the file before room is made for them.
        u32 pos = stream.position(), size = stream.size();
        if (pos > size || total > size - pos) return IF_OutOfRange;
        auto* table = new (std::nothrow) u8[16 + total];
        if (!table) return IF_NoMemory;
        std::memcpy(table, counts, 16);
        if (i16 err = stream.readByte(total, table + 16)) {
            delete[] table;
            return err;
        }
        u8*& slot = huffmanTables[2 * th + tc];
        delete[] slot;
        slot = table;
    }
    return stream.position() == end ? IF_NoError : IF_BadSegment;
}

i16 JPEG_JIFReader::defineQuantizTable() {
    u32 start = stream.position();
    u16 lq;
    if (i16 err = read2Bytes(lq)) return err;
    u64 end = u64(start) + lq;
    while (stream.position() < end) {
        u8 pqtq;
        if (i16 err = read1Byte(pqtq)) return err;
        if (pqtq > 3) return IF_BadSegment;
        u8 raw[64];
        if (i16 err = stream.readByte(64, raw)) return err;
        auto* table = new (std::nothrow) i16[64];
        if (!table) return IF_NoMemory;
        for (int i = 0; i < 64; ++i) table[i] = raw[i];
        delete[] quantTables[pqtq];
        quantTables[pqtq] = table;
    }
    return stream.position() == end ? IF_NoError : IF_BadSegment;
}

i16 JPEG_JIFReader::defineRestartInterval() {
    u16 lr, ri;
    if (i16 err = read2Bytes(lr)) return err;
    if (i16 err = read2Bytes(ri)) return err;
    if (lr != 4) return IF_BadSegment;
    restartInterval = ri;
    return IF_NoError;
}

i16 JPEG_JIFReader::checkComplete() const {
    for (u32 i = 0; i < frameComponentCount && i < 3; ++i)
        if (!quantTables[frameComponents[i][3] & 3]) return IF_BadSegment;
    return IF_NoError;
}

i16 JPEG_JIFReader::analyze() {
    initialize();
    i16 err = checkFormat();
    while (!err) {
        u16 marker;
        err = read2Bytes(marker);
        if (!err) err = readSegment(marker);
        if (!err && marker == 0xFFDA) {
            err = checkComplete();
            if (!err) return IF_NoError;
        }
    }
    release();
    return err;
}

void JPEG_JIFReader::setComponentAssign(const u8* planes) {
    for (u32 i = 0; i < scanComponentCount && i < 3; ++i) scanComponents[i][3] = planes[i];
}

const u8* JPEG_JIFReader::huffmanTable(u16 selector) const {
    u16 id = selector & 1;
    u16 cls = (selector & 0x10) ? 1 : 0;
    return huffmanTables[2 * id + cls];
}
