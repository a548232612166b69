/*
 * Parses a baseline JPEG from a stream and decodes it to YCC, RGB, DIB or PixMap pixels. analyze
 * has to succeed first: it walks the segments up to the scan header and fills the table slots, the
 * frame size and scanOffset. The read methods go back to scanOffset, build a decompressor that
 * borrows those tables, and take the picture whole or in bands of MCU rows. A non-null
 * decompressor means a picture is partly read, and a width of 0 means there is nothing to decode.
 */
#include "imagefile/jpeg_jif_reader.h"

#include <cstring>
#include <new>

#include "caller_pixels.h"

JPEG_JIFReader::JPEG_JIFReader(IO_Stream& s) : stream(s) {
    for (int i = 0; i < 3; ++i) scanComponents[i][3] = u8(i);
}

JPEG_JIFReader::~JPEG_JIFReader() { release(); }

// Clears the size and restart interval but keeps the quantization and Huffman tables, which
// release frees.
i16 JPEG_JIFReader::initialize() {
    releaseDecompressor();
    width = height = 0;
    restartInterval = 0;
    return IF_NoError;
}

void JPEG_JIFReader::release() {
    // The decompressor borrows the tables.
    releaseDecompressor();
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

// Hops from marker to marker by the lengths alone to learn whether a baseline frame header (0xC0)
// comes before the scan. On success the stream stands at offset 2, just past the start marker,
// where analyze begins.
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
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // puts the next marker at 2 + 2 + 16 = 20.
        p += 2 + ((u32(b[2]) << 8) | b[3]);
        if (p > size) return IF_NotJPEG;
        if (b[1] == 0xDA) break;
    }
    if (!sawSOF0) return IF_NotJPEG;
    return stream.movePosition(2);
}

i16 JPEG_JIFReader::readSegment(u16 marker) {
    // A new header ends an image being decoded: its decoders borrow the tables replaced here.
    releaseDecompressor();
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

// Accepts 8-bit samples, one or three components and sampling factors from 1 to 4. width and
// height are stored after the components have passed, because a non-zero width is what lets the
// read methods run.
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

// One segment may carry several tables, so the loop runs to the declared end. Each table goes to
// slot 2 * th + tc, with class 0 for DC and 1 for AC: a byte of 0x11 selects slot 3.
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
        // The old table is freed only once the new one has been read in full, so a failed read
        // leaves the slot usable. No decoder still points to it, as readSegment has dropped the
        // decompressor.
        u8*& slot = huffmanTables[2 * th + tc];
        delete[] slot;
        slot = table;
    }
    // A table that runs past the declared length leaves the position beyond end and is refused
    // here, after being stored.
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

// Covers only the quantization tables; startOfScan checks the Huffman tables, since the scan
// header names the ones in use.
i16 JPEG_JIFReader::checkComplete() const {
    for (u32 i = 0; i < frameComponentCount && i < 3; ++i)
        if (!quantTables[frameComponents[i][3] & 3]) return IF_BadSegment;
    return IF_NoError;
}

// The loop ends at a scan header whose quantization tables are all present, or at the first error.
// After an error release sets width to 0, so the read methods refuse to run.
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

// planes is indexed by place in the scan. The change applies to the next decompressor built, not
// to a band read under way.
void JPEG_JIFReader::setComponentAssign(const u8* planes) {
    for (u32 i = 0; i < scanComponentCount && i < 3; ++i) scanComponents[i][3] = planes[i];
}

const u8* JPEG_JIFReader::huffmanTable(u16 selector) const {
    u16 id = selector & 1;
    u16 cls = (selector & 0x10) ? 1 : 0;
    return huffmanTables[2 * id + cls];
}

// ---- Decoding

namespace {
// convert asks for bands of this height, and readYCCLines rounds a request down to whole MCU rows:
// 16 is two rows of 8 lines or one of 16.
constexpr u32 kBandLines = 16;

u32 roundUp(u32 value, u32 factor) { return (value + factor - 1) / factor * factor; }

}  // namespace

void JPEG_JIFReader::releaseDecompressor() {
    delete decompressor;
    decompressor = nullptr;
}

// Matches the scan's components to the frame's by id and records the frame index, AC table and DC
// table of each. The search runs downwards, so of two frame components with the same id the later
// one wins. On success the stream stands at the entropy-coded data.
i16 JPEG_JIFReader::startOfScan() {
    const u32 start = stream.position();
    u16 ls;
    u8 ns;
    if (i16 err = read2Bytes(ls)) return err;
    if (i16 err = read1Byte(ns)) return err;
    if (ns != scanComponentCount) return IF_Unsupported;
    // A scan header shorter than its own component list.
    if (ls < 6 + 2 * u32(ns)) return IF_BadSegment;
    for (u32 i = 0; i < ns; ++i) {
        u8 c[2];
        if (i16 err = stream.readByte(2, c)) return err;
        i32 j = i32(frameComponentCount) - 1;
        while (j >= 0 && frameComponents[j][0] != c[0]) --j;
        if (j < 0) return IF_BadSegment;
        const u8 td = c[1] >> 4, ta = c[1] & 15;
        if (td > 1 || ta > 1) return IF_BadSegment;
        if (!huffmanTables[2 * td] || !huffmanTables[2 * ta + 1]) return IF_BadSegment;
        scanComponents[i][0] = u8(j);
        scanComponents[i][1] = ta;
        scanComponents[i][2] = td;
    }
    return stream.movePosition(start + ls);
}

// Starts again at scanOffset, so decoding begins at the first line whatever was read before. The
// member is set only when setup is complete; on failure d is deleted and decompressor stays null.
i16 JPEG_JIFReader::initialDecompressor() {
    releaseDecompressor();
    if (i16 err = stream.movePosition(scanOffset)) return err;
    if (i16 err = startOfScan()) return err;
    auto* d = new (std::nothrow) JPEG_YCCInterleavedDecompressor(stream, restartInterval);
    if (!d) return IF_NoMemory;
    i16 err = d->bitStream.status();
    if (!err) err = d->initialize(scanComponentCount);
    for (u16 i = 0; i < scanComponentCount && !err; ++i) {
        JPEG_Decoder& decoder = *d->decoder(i);
        const u8* frame = frameComponents[scanComponents[i][0]];
        decoder.quantTable = quantTables[frame[3] & 3];
        if (!decoder.quantTable) {
            err = IF_BadSegment;
            break;
        }
        err = decoder.setHuffmanTable(huffmanTables[2 * scanComponents[i][2]],
                                      huffmanTables[2 * scanComponents[i][1] + 1]);
        // Only plane 0 may have factors above 1: a 2x1 component assigned to plane 1 is refused.
        if (!err && scanComponents[i][3] != 0 && (frame[1] != 1 || frame[2] != 1)) err = IF_Unsupported;
    }
    if (err) {
        delete d;
        return err;
    }
    u8 planes[3];
    for (u16 i = 0; i < scanComponentCount; ++i) planes[i] = scanComponents[i][3];
    d->setAssign(planes);
    decompressor = d;
    return IF_NoError;
}

// A lone component has one block per MCU whatever its factors say, hence 8 lines; otherwise maxV =
// 2 gives 16.
u32 JPEG_JIFReader::mcuLines() const { return frameComponentCount == 1 ? 8 : 8 * u32(maxV); }

Image_YCC* JPEG_JIFReader::newImage(u32 lines, i16& err) const {
    auto* image = new (std::nothrow) Image_YCC(hFactor(), vFactor());
    if (!image) {
        err = IF_NoMemory;
        return nullptr;
    }
    err = image->create(i32(roundUp(width, u32(hFactor()))), i32(roundUp(lines, u32(vFactor()))));
    if (err) {
        delete image;
        return nullptr;
    }
    return image;
}

i16 JPEG_JIFReader::startImage() {
    if (i16 err = initialDecompressor()) return err;
    const u32 lines = mcuLines();
    // Rounded up so that a partial last row counts: 100 lines at 16 per MCU row give 115 / 16 = 7.
    decompressor->setTotal((u32(height) + lines - 1) / lines);
    i16 err = IF_NoError;
    if (hFactor() > 2 || vFactor() > 2) {
        err = IF_Unsupported;
    } else {
        // Every block takes two bits at least: a DC code and an AC code.
        const u64 hs = frameComponentCount == 1 ? 1 : u64(maxH), vs = frameComponentCount == 1 ? 1 : u64(maxV);
        const u64 blocksPerMCU = frameComponentCount == 1 ? 1 : hs * vs + (scanComponentCount - 1);
        const u64 w = roundUp(width, u32(hFactor())), h = roundUp(height, u32(vFactor()));
        const u64 blocks = (w + 8 * hs - 1) / (8 * hs) * ((h + 8 * vs - 1) / (8 * vs)) * blocksPerMCU;
        const u32 size = stream.size(), pos = stream.position();
        const u64 bytes = pos < size ? size - pos : 0;
        // Refuses a picture too large for the bytes left, before an image is allocated for it.
        // Three components at 640 x 480 with 2x2 luma make 40 * 30 MCUs of 6 blocks, 7200 in all,
        // which need at least 14400 bits or 1800 bytes.
        if (2 * blocks > 8 * bytes) err = IF_BadData;
    }
    if (err) releaseDecompressor();
    return err;
}

i16 JPEG_JIFReader::readYCC(Image_YCC** out) {
    if (!out) return IF_OutOfRange;
    *out = nullptr;
    if (width == 0) return IF_WrongState;
    if (i16 err = startImage()) return err;
    i16 err;
    Image_YCC* image = newImage(height, err);
    if (image) err = decompressor->decompress(image, nullptr);
    releaseDecompressor();
    if (err) {
        delete image;
        return err;
    }
    // The samples added by rounding up repeat the last column and row of the picture.
    if (u32(image->width) > width) {
        // One column is enough: startImage refuses factors above 2, so rounding up adds at most
        // one.
        for (i32 r = 0; r < image->height; ++r) {
            u8* row = image->yPlane + std::ptrdiff_t(r) * image->width;
            row[width] = row[width - 1];
        }
    }
    if (u32(image->height) > height) {
        // Done after the columns, so that the copied row already has its corner sample filled in.
        u8* row = image->yPlane + std::ptrdiff_t(height) * image->width;
        std::memcpy(row, row - image->width, size_t(image->width));
    }
    *out = image;
    return IF_NoError;
}

// Returns the next band; the open decompressor keeps the place between calls. With 100 lines, 16
// per MCU row and lines = 40, successive calls give 32, 32 and the remaining 36. The last band
// releases the decompressor, so a further call starts again at the top.
i16 JPEG_JIFReader::readYCCLines(Image_YCC** out, u32 lines) {
    if (!out) return IF_OutOfRange;
    *out = nullptr;
    if (width == 0) return IF_WrongState;
    const u32 mcu = mcuLines();
    if (!decompressor) {
        if (i16 err = initialDecompressor()) return err;
        decompressor->setTotal((u32(height) + mcu - 1) / mcu);
    }
    const u64 done = u64(decompressor->rowsDone) * mcu;
    const u32 remaining = done < height ? u32(height - done) : 0;
    const u32 n = remaining <= lines ? remaining : lines - lines % mcu;
    // This value stands when n is 0: less than one MCU row was asked for and more lines remain.
    i16 err = IF_OutOfRange;
    Image_YCC* image = n ? newImage(n, err) : nullptr;
    if (image) err = decompressor->decompress(image, nullptr);
    if (err) {
        delete image;
        releaseDecompressor();
        return err;
    }
    if (n == remaining) releaseDecompressor();
    *out = image;
    return IF_NoError;
}

// Needs a successful startImage. The loop ends when readYCCLines releases the decompressor after
// the last band. converter is owned here and deleted on success and failure alike; a null one
// counts as a failed allocation.
i16 JPEG_JIFReader::convert(Image_RGB& rgb, Image_ColorConverter* converter) {
    i16 err = converter ? converter->initialize(&rgb, 0, 0, width, height) : IF_NoMemory;
    while (!err && decompressor) {
        Image_YCC* band;
        err = readYCCLines(&band, kBandLines);
        if (err) break;
        band->positioning = Image_Centered;
        err = converter->copy(band, 0, 0);
        delete band;
    }
    delete converter;
    releaseDecompressor();
    return err;
}

i16 JPEG_JIFReader::readRGB(Image_RGB** out) {
    if (!out) return IF_OutOfRange;
    *out = nullptr;
    if (width == 0) return IF_OutOfRange;
    if (i16 err = startImage()) return err;
    auto* rgb = new (std::nothrow) Image_RGB;
    i16 err = rgb ? rgb->create(width, height, Image_PackedRGB) : IF_NoMemory;
    if (!err) err = convert(*rgb, Image_ColorConverter::ycc2rgb(Image_BT601));
    releaseDecompressor();
    if (err) {
        delete rgb;
        return err;
    }
    *out = rgb;
    return IF_NoError;
}

// The buffer receives a 40-byte header followed by the pixels. The header is filled in only after
// startImage and attach have succeeded.
i16 JPEG_JIFReader::readDIB(void* buffer, u32 size) {
    if (!buffer || width == 0) return IF_OutOfRange;
    if (u64(size) < dibBytes(width, height)) return IF_OutOfRange;
    if (i16 err = startImage()) return err;
    u8* header = static_cast<u8*>(buffer);
    Image_RGB rgb;
    if (i16 err = rgb.attach(header + 40, width, height, Image_DIB)) {
        releaseDecompressor();
        return err;
    }
    fillDIBHeader(header, width, height);
    return convert(rgb, Image_ColorConverter::ycc2dib(Image_BT601));
}

i16 JPEG_JIFReader::readPixMap(PixMap* pixmap) {
    if (!pixmap || width == 0) return IF_OutOfRange;
    // Rows shorter than the picture would run into each other.
    if (!pixMapUsable(pixmap, width)) return IF_OutOfRange;
    const PixMap& p = *pixmap;
    if (i16 err = startImage()) return err;
    Image_RGB rgb;
    if (i16 err = rgb.attach(static_cast<u8*>(p.baseAddress), width, height, Image_PixMap)) {
        releaseDecompressor();
        return err;
    }
    // attach is given no row stride, so the caller's is set here, before convert writes pixels.
    rgb.setPixMapRowBytes(u16(p.rowBytes));
    return convert(rgb, Image_ColorConverter::ycc2pix(Image_BT601));
}
