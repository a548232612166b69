// The JPEG decoder: cjpeg fixtures against djpeg's decodings, the reader's outputs and bands,
// its refusals, hand-made entropy-coded data for each error, truncated files, and the shortcuts
// of the inverse DCT against the full transform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "imagefile/jpeg_encoder.h"
#include "imagefile/jpeg_jif_reader.h"
#include "imagefile/jpeg_jif_writer.h"
#include "jpeg_helpers.h"

namespace {

using namespace jpegtest;
using i64 = std::int64_t;

// On an error the image stays null.
struct Decoded {
    i16 error = 0;
    std::unique_ptr<Image_YCC> image;
};

Decoded decodeYCC(const Bytes& file) {
    Source source(file);
    JPEG_JIFReader reader(source.stream);
    Decoded d;
    Image_YCC* ycc = nullptr;
    // analyze() has to succeed before any read call. The raw pointer starts as null and is handed
    // to the unique_ptr in either case, so a failed decode gives an empty image and a good one is
    // freed by the caller's Decoded.
    d.error = reader.analyze();
    if (!d.error) d.error = reader.readYCC(&ycc);
    d.image.reset(ycc);
    return d;
}

// ---- Fixtures against djpeg -dct int -nosmooth

class CjpegFixture : public ::testing::TestWithParam<const char*> {};

// The inverse DCT runs rows first where djpeg runs columns first, and the two colour
// conversions round apart: at most 3 units on a channel, rarely more than 0.
TEST_P(CjpegFixture, DecodesWithinThreeUnitsOfDjpeg) {
    // Each name in the list below stands for two fixtures, the coded .jpg and its reference
    // decoding in .ref.
    const std::string name = GetParam();
    const Netpbm ref = readNetpbm(fixture(name + ".ref"));
    ASSERT_GT(ref.width, 0);
    i16 err;
    auto rgb = decodeRGB(readFile(fixture(name + ".jpg")), &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(rgb->width, ref.width);
    ASSERT_EQ(rgb->height, ref.height);
    int maxDiff = 0;
    double sum = 0;
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int d =
                    std::abs(int(rgb->data[size_t(y) * rgb->rowBytes + 3 * x + c]) - ref.at(x, y, c));
                maxDiff = std::max(maxDiff, d);
                sum += d;
            }
        }
    }
    // The two limits catch different faults. One badly wrong pixel breaks the first; an error of
    // one unit on every channel would pass it but give a mean of 1, far above 0.15.
    EXPECT_LE(maxDiff, 3);
    EXPECT_LT(sum / (3.0 * ref.width * ref.height), 0.15);
}

INSTANTIATE_TEST_SUITE_P(Samplings, CjpegFixture,
                         ::testing::Values("s444", "s422", "s420", "s440", "grey", "restart_rows",
                                           "restart_mcus", "optimized", "tiny420", "band420"));

// ---- The reader's outputs

TEST(JPEGReader, DIBAndPixMapHoldThePixelsOfPackedRGB) {
    const Bytes file = readFile(fixture("tiny420.jpg"));
    auto rgb = decodeRGB(file);
    ASSERT_TRUE(rgb);
    const i32 w = rgb->width, h = rgb->height;
    // DIB rows are padded to four bytes: 7 pixels take 21 bytes and the row 24.
    const size_t dibRow = (size_t(w) * 3 + 3) & ~size_t(3);
    {
        // 0xEE marks bytes not yet written, so the refused call can be shown to have touched
        // nothing.
        Bytes dib(40 + dibRow * h, 0xEE);
        Source source(file);
        JPEG_JIFReader reader(source.stream);
        ASSERT_EQ(reader.analyze(), 0);
        // One byte short: refused, nothing written.
        EXPECT_EQ(reader.readDIB(dib.data(), u32(dib.size() - 1)), 1000);
        EXPECT_EQ(std::count(dib.begin(), dib.end(), 0xEE), std::ptrdiff_t(dib.size()));
        // The same reader is used again after the refusal, so a buffer that is too small must not
        // spoil it for a second try.
        ASSERT_EQ(reader.readDIB(dib.data(), u32(dib.size())), 0);
        // Size 40, width, height, one plane and 24 bits, all little-endian. One byte each is
        // enough for the width and height of this small picture. The height is positive, which in
        // a DIB means that the bottom row comes first.
        const u8 header[16] = {40, 0, 0, 0, u8(w), 0, 0, 0, u8(h), 0, 0, 0, 1, 0, 24, 0};
        EXPECT_EQ(std::memcmp(dib.data(), header, 16), 0);
        EXPECT_EQ(std::count(dib.begin() + 16, dib.begin() + 40, 0), 24);
        // Row y is therefore found at h - 1 - y, and channel c at 2 - c, because a DIB stores
        // blue, green, red.
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(dib[40 + size_t(h - 1 - y) * dibRow + 3 * x + (2 - c)],
                              rgb->data[size_t(y) * w * 3 + 3 * x + c]);
    }
    {
        // Eight bytes more than the pixels need, which gives each row a tail where a write past
        // its end would show.
        const i32 rowBytes = 4 * w + 8;
        Bytes pixels(size_t(rowBytes) * h, 0xEE);
        PixMap pm{};
        pm.baseAddress = pixels.data();
        pm.rowBytes = i16(0x8000 | rowBytes);  // a flag above the low 14 bits
        pm.pixelType = 16;
        pm.pixelSize = 32;
        pm.componentCount = 3;
        pm.componentSize = 8;
        Source source(file);
        JPEG_JIFReader reader(source.stream);
        ASSERT_EQ(reader.analyze(), 0);
        ASSERT_EQ(reader.readPixMap(&pm), 0);
        for (i32 y = 0; y < h; ++y) {
            for (i32 x = 0; x < w; ++x) {
                // A pixel is four bytes: a zero, then red, green and blue.
                const u8* p = &pixels[size_t(y) * rowBytes + 4 * x];
                EXPECT_EQ(p[0], 0);
                for (int c = 0; c < 3; ++c) EXPECT_EQ(p[1 + c], rgb->data[size_t(y) * w * 3 + 3 * x + c]);
            }
            EXPECT_EQ(pixels[size_t(y) * rowBytes + 4 * w], 0xEE);  // past the row: untouched
        }
    }
}

TEST(JPEGReader, RefusesPixMapsOfAnotherKind) {
    const Bytes file = readFile(fixture("tiny420.jpg"));
    Bytes pixels(4096);
    // A description that is accepted as it stands. Each case spoils one field of a fresh copy, so
    // a refusal can only come from that field.
    auto good = [&] {
        PixMap pm{};
        pm.baseAddress = pixels.data();
        pm.rowBytes = 64;
        pm.pixelType = 16;
        pm.pixelSize = 32;
        pm.componentCount = 3;
        pm.componentSize = 8;
        return pm;
    };
    std::vector<std::pair<const char*, void (*)(PixMap&)>> cases = {
        {"null base", [](PixMap& p) { p.baseAddress = nullptr; }},
        {"pack type", [](PixMap& p) { p.packType = 1; }},
        {"pack size", [](PixMap& p) { p.packSize = 4; }},
        {"pixel type", [](PixMap& p) { p.pixelType = 0; }},
        {"pixel size", [](PixMap& p) { p.pixelSize = 24; }},
        {"components", [](PixMap& p) { p.componentCount = 4; }},
        {"component size", [](PixMap& p) { p.componentSize = 5; }},
        {"pixel format", [](PixMap& p) { p.pixelFormat = 0x52474241; }},
        // 7 pixels need 28 bytes a row; the flag bits do not count.
        {"rows too short", [](PixMap& p) { p.rowBytes = i16(0xC000 | 27); }},
    };
    for (auto& [what, spoil] : cases) {
        PixMap pm = good();
        spoil(pm);
        Source source(file);
        JPEG_JIFReader reader(source.stream);
        ASSERT_EQ(reader.analyze(), 0);
        EXPECT_EQ(reader.readPixMap(&pm), 1000) << what;
    }
    // The counterpart to the refusals: if the unspoiled description failed too, the cases above
    // would pass for the wrong reason.
    PixMap pm = good();
    Source source(file);
    JPEG_JIFReader reader(source.stream);
    ASSERT_EQ(reader.analyze(), 0);
    EXPECT_EQ(reader.readPixMap(&pm), 0);
}

TEST(JPEGReader, GreyDecodesWithNeutralChromaIn2x2) {
    Decoded d = decodeYCC(readFile(fixture("grey.jpg")));
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(d.image->hSubsampling, 2);
    EXPECT_EQ(d.image->vSubsampling, 2);
    EXPECT_EQ(d.image->width, 102);
    EXPECT_EQ(d.image->height, 76);
    // Twice one plane's size, counted from cbPlane, covers Cr as well, because it follows Cb
    // directly.
    const size_t chroma = 2 * size_t(d.image->chromaWidth) * d.image->chromaRows();
    EXPECT_EQ(std::count(d.image->cbPlane, d.image->cbPlane + chroma, 128), std::ptrdiff_t(chroma));
}

TEST(JPEGReader, RoundedUpSamplesRepeatTheLastColumnAndRow) {
    Decoded d = decodeYCC(readFile(fixture("tiny420.jpg")));  // 7 x 5, 4:2:0
    ASSERT_EQ(d.error, 0);
    const Image_YCC& y = *d.image;
    ASSERT_EQ(y.width, 8);
    ASSERT_EQ(y.height, 6);
    // Column 7 and row 5 lie outside the 7 x 5 picture; they exist because 2 x 2 chroma needs even
    // sizes, and they take the values of column 6 and row 4.
    for (int r = 0; r < 6; ++r) EXPECT_EQ(y.yPlane[r * 8 + 7], y.yPlane[r * 8 + 6]) << r;
    EXPECT_EQ(std::memcmp(y.yPlane + 5 * 8, y.yPlane + 4 * 8, 8), 0);
}

TEST(JPEGReader, BandsOfMCURowsMakeTheWholeImage) {
    const Bytes file = readFile(fixture("band420.jpg"));  // 48 x 40, 4:2:0
    Decoded whole = decodeYCC(file);
    ASSERT_EQ(whole.error, 0);
    Source source(file);
    JPEG_JIFReader reader(source.stream);
    ASSERT_EQ(reader.analyze(), 0);
    Image_YCC* band = nullptr;
    // With 4:2:0 an MCU is 16 lines high, so a band of 8 has no room for one and is refused before
    // a band is made.
    EXPECT_EQ(reader.readYCCLines(&band, 8), 1000);  // less than one MCU row
    EXPECT_EQ(band, nullptr);
    for (int pass = 0; pass < 2; ++pass) {  // the second pass starts afresh after the last band
        i32 row = 0;
        // 40 lines are two full MCU rows and 8 lines of a third, so the last band is shorter than
        // the 16 asked for.
        for (i32 expected : {16, 16, 8}) {
            ASSERT_EQ(reader.readYCCLines(&band, 16), 0);
            // Each band is a new image that belongs to the caller.
            std::unique_ptr<Image_YCC> owned(band);
            ASSERT_EQ(band->height, expected);
            EXPECT_EQ(
                std::memcmp(band->yPlane, whole.image->yPlane + size_t(row) * 48, size_t(48) * expected), 0);
            // Chroma has half the lines and half the width: band row 16 starts at chroma row 8,
            // and a band of 16 lines compares 24 x 8 samples.
            EXPECT_EQ(std::memcmp(band->cbPlane, whole.image->cbPlane + size_t(row / 2) * 24,
                                  size_t(24) * expected / 2),
                      0);
            EXPECT_EQ(std::memcmp(band->crPlane, whole.image->crPlane + size_t(row / 2) * 24,
                                  size_t(24) * expected / 2),
                      0);
            row += expected;
        }
        // The decoding state kept between bands is dropped with the last one, which is what lets
        // the next pass begin at the top.
        EXPECT_EQ(reader.decompressor, nullptr);
    }
    // After release there is nothing to read from. The YCC calls answer 1001 and readRGB answers
    // 1000, so callers cannot test for one code alone.
    reader.release();
    EXPECT_EQ(reader.readYCCLines(&band, 16), 1001);
    EXPECT_EQ(reader.readYCC(&band), 1001);
    Image_RGB* rgb = nullptr;
    EXPECT_EQ(reader.readRGB(&rgb), 1000);
}

// A grey frame is coded in 8 x 8 blocks whatever its sampling factors: its bands are MCU rows of
// 8 lines even when the frame says 2 x 2.
TEST(JPEGReader, GreyBandsAreEightLinesWhateverTheSampling) {
    Bits six;
    // 16 x 24 is two blocks across and three down. Each is a zero DC difference and an end of
    // block, which decodes to the flat value 128.
    for (int i = 0; i < 6; ++i) six.put("0 00");
    const Bytes file = greyJPEG(16, 24, six.pad().bytes, 0, smallDC(), smallAC(), 1, 0x22);
    Source source(file);
    JPEG_JIFReader reader(source.stream);
    ASSERT_EQ(reader.analyze(), 0);
    for (int band = 0; band < 3; ++band) {
        Image_YCC* ycc = nullptr;
        // If the 2 x 2 factors counted, an MCU row would be 16 lines and this request for 8 would
        // be refused.
        ASSERT_EQ(reader.readYCCLines(&ycc, 8), 0) << band;
        std::unique_ptr<Image_YCC> owned(ycc);
        EXPECT_EQ(ycc->height, 8);
        EXPECT_EQ(std::count(ycc->yPlane, ycc->yPlane + 16 * 8, 128), 16 * 8);
    }
    EXPECT_EQ(reader.decompressor, nullptr);
}

// ---- Refusals

Bytes patched(Bytes file, u8 marker, size_t offset, u8 value) {
    // The search starts after SOI and stops at the first match, so only the first segment of that
    // kind changes.
    for (size_t i = 2; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == marker) {
            // Two marker bytes and two length bytes come before the payload, hence the 4. Offset 0
            // of SOF0 is the sample precision.
            file[i + 4 + offset] = value;
            return file;
        }
    }
    ADD_FAILURE() << "no marker " << int(marker);
    return file;
}

TEST(JPEGReader, RefusesWhatIsNotBaselineWithOneScan) {
    const Bytes s420 = readFile(fixture("s420.jpg"));
    Bytes noSOI = s420;
    noSOI[1] = 0xD9;
    Bytes sof2 = s420;  // the frame header renamed: SOF2 and no SOF0
    for (size_t i = 2; i + 1 < sof2.size(); ++i)
        if (sof2[i] == 0xFF && sof2[i + 1] == 0xC0) sof2[i + 1] = 0xC2;
    // In this file SOI takes bytes 0 and 1, the DQT marker 2 and 3 and its length 4 and 5, so the
    // payload begins at 6.
    Bytes dqtPrecision = kvtest::jpeg({});
    dqtPrecision[6] = 0x10;  // the first DQT's Pq/Tq byte: 16-bit entries
    struct Case {
        const char* what;
        Bytes file;
        i16 analyze;
        i16 decode;
    } cases[] = {
        {"progressive", readFile(fixture("progressive.jpg")), 1300, 0},
        {"arithmetic", readFile(fixture("arithmetic.jpg")), 1300, 0},
        {"no SOI", noSOI, 1300, 0},
        {"SOF2 only", sof2, 1300, 0},
        {"12-bit SOF0", patched(s420, 0xC0, 0, 12), 1301, 0},
        {"DQT precision 1", dqtPrecision, 1301, 0},
        {"three scans", readFile(fixture("three_scans.jpg")), 0, 1003},
    };
    for (const Case& c : cases) {
        Source source(c.file);
        JPEG_JIFReader reader(source.stream);
        EXPECT_EQ(reader.analyze(), c.analyze) << c.what;
        // The decode column counts only for files that analyze() accepts. Of these cases that is
        // the one with three scans, which is refused with 1003 on reading.
        if (c.analyze) continue;
        Image_YCC* ycc = nullptr;
        EXPECT_EQ(reader.readYCC(&ycc), c.decode) << c.what;
        EXPECT_EQ(ycc, nullptr);
    }
}

TEST(JPEGReader, FillBytesBetweenSegmentsAreSkippedByTheFormatCheck) {
    const Bytes file = readFile(fixture("s420.jpg"));
    // Three extra 0xFF bytes go between SOI and the next marker. The check must step over them and
    // then put the stream back to 2, right after SOI.
    Bytes filled(file.begin(), file.begin() + 2);
    filled.insert(filled.end(), {0xFF, 0xFF, 0xFF});
    filled.insert(filled.end(), file.begin() + 2, file.end());
    Source source(filled);
    JPEG_JIFReader reader(source.stream);
    EXPECT_EQ(reader.checkFormat(), 0);
    EXPECT_EQ(source.stream.position(), 2u);
}

// ---- Hand-made entropy-coded data

TEST(JPEGReader, EntropyCodedDataErrors) {
    auto blocks = [](int n, const std::string& block) {
        Bits b;
        for (int i = 0; i < n; ++i) b.put(block);
        return b.pad().bytes;
    };
    // A table is 16 counts, one for each code length, followed by the symbols. This one claims
    // three codes of one bit, where only two can exist.
    const Bytes overFull = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2};
    const Bytes noCodes(16, 0);
    // A single one-bit code whose symbol is 17, a well-formed table with a value no DC difference
    // may have.
    const Bytes dcCategory17 = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17};
    // The last two bytes are the EOI marker; without them the stream itself ends where the decoder
    // wants more bits.
    auto withoutEOI = [](Bytes f) {
        f.resize(f.size() - 2);
        return f;
    };
    // In the small tables used here 0 is a zero DC difference, 00 ends the block and 01 skips 16
    // zeros. Four skips from index 1 lead to 65, past the last index 63. The 16 x 8 pictures have
    // two blocks and an interval of 1, so RST0 is due between them; a fill byte before it is an
    // error here, unlike between segments.
    struct Case {
        const char* what;
        Bytes file;
        i16 error;
    } cases[] = {
        {"a bit pattern that begins no code", greyJPEG(8, 8, Bits().put("0 11").pad().bytes), 1302},
        {"a run past index 63", greyJPEG(8, 8, Bits().put("0 01 01 01 01").pad().bytes), 1302},
        {"the data ending inside a block", withoutEOI(greyJPEG(8, 8, {})), 1302},
        {"no codes at all", greyJPEG(8, 8, blocks(1, "0 00"), 0, smallDC(), noCodes), 1303},
        {"more codes than a length holds", greyJPEG(8, 8, blocks(1, "0 00"), 0, overFull), 1303},
        {"a DC category above 16", greyJPEG(8, 8, blocks(1, "0 00"), 0, dcCategory17), 1303},
        {"RST1 where RST0 is due",
         greyJPEG(16, 8, Bits().put("0 00").raw({0xFF, 0xD1}).put("0 00").pad().bytes, 1), 1304},
        {"0xFF 0xFF 0xD0 before a restart",
         greyJPEG(16, 8, Bits().put("0 00").raw({0xFF, 0xFF, 0xD0}).put("0 00").pad().bytes, 1), 1304},
        {"the data ending before a restart marker", withoutEOI(greyJPEG(16, 8, blocks(1, "0 00"), 1)), 1302},
    };
    for (const Case& c : cases) {
        // Whole and banded reading must report the same error, return no image and leave no
        // decoding state behind.
        for (bool banded : {false, true}) {
            Source source(c.file);
            JPEG_JIFReader reader(source.stream);
            ASSERT_EQ(reader.analyze(), 0) << c.what;
            Image_YCC* ycc = nullptr;
            EXPECT_EQ(banded ? reader.readYCCLines(&ycc, 8) : reader.readYCC(&ycc), c.error) << c.what;
            EXPECT_EQ(ycc, nullptr);
            EXPECT_EQ(reader.decompressor, nullptr);
        }
    }
}

TEST(JPEGReader, RestartMarkersInSequenceAndAStuffedByte) {
    // DRI 1 on ten MCUs: RST0 ... RST7, RST0 between them.
    Bits ten;
    // The marker number runs modulo 8, so the ninth marker, at i = 8, is RST0 again. No marker
    // follows the last MCU.
    for (int i = 0; i < 10; ++i) {
        ten.put("0 00");
        if (i < 9) ten.raw({0xFF, u8(0xD0 + i % 8)});
    }
    Decoded d = decodeYCC(greyJPEG(80, 8, ten.pad().bytes, 1));
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(std::count(d.image->yPlane, d.image->yPlane + 80 * 8, 128), 80 * 8);

    // DC category 7 of value 127: nine 1-bits, so the first byte is 0xFF and a 0x00 follows it.
    const Bytes dc = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 7};
    // The table gives the codes 0, 10 and 11 to categories 0, 1 and 7. So 11 announces seven bits,
    // 1111111 is 127 and 00 ends the block. The stuffed zero must be dropped, or the bits after it
    // would be read wrongly.
    const Bytes entropy = Bits().put("11 1111111 00").pad().bytes;
    ASSERT_EQ(entropy[0], 0xFF);
    ASSERT_EQ(entropy[1], 0x00);
    d = decodeYCC(greyJPEG(8, 8, entropy, 0, dc));
    ASSERT_EQ(d.error, 0);
    // DC 127: ((4 x 127 + 16) >> 5) + 128.
    EXPECT_EQ(std::count(d.image->yPlane, d.image->yPlane + 64, 144), 64);
}

TEST(JPEGDecoder, CoefficientsAfterZRLLandSixteenFurther) {
    const Bytes dc = smallDC(), ac = smallAC();
    // The DC difference is 0 and 01 skips indices 1 to 16. Then 10 announces one bit, whose 1
    // gives the value 1 at index 17, and 00 ends the block.
    const Bytes bytes = Bits().put("0 01 10 1 00").pad().bytes;
    Source source(bytes);
    JPEG_ReadBitStream bits(source.stream);
    JPEG_Decoder decoder;
    i16 ones[64];
    std::fill(std::begin(ones), std::end(ones), 1);
    // The decoder keeps only a pointer, so the table must outlive its use. Factors of 1 leave the
    // coded values as they are.
    decoder.quantTable = ones;
    ASSERT_EQ(decoder.setHuffmanTable(dc.data(), ac.data()), 0);
    i16 block[64];
    ASSERT_EQ(decoder.dehuffman(bits, block), 0);
    // The block is in row order while k counts in zigzag order, so the table translates the index.
    for (int k = 0; k < 64; ++k) EXPECT_EQ(block[JPEG_zigZag[k]], k == 17 ? 1 : 0) << k;
}

// ---- Hostile sizes and cut files

TEST(JPEGReader, AHugeFrameInAFewBytesIsRefusedBeforeAnythingIsMade) {
    // 65535 x 65535: planes beyond any buffer the library makes, which would fail with 1002.
    // 1302 comes first: 200 bytes cannot hold 67 million blocks.
    const Bytes file = greyJPEG(65535, 65535, Bytes(60, 0x12));
    // Guards the premise: 200 bytes are 1600 bits, far fewer than one for each block.
    ASSERT_LE(file.size(), 200u);
    Source source(file);
    JPEG_JIFReader reader(source.stream);
    ASSERT_EQ(reader.analyze(), 0);
    Image_YCC* ycc = nullptr;
    Image_RGB* rgb = nullptr;
    EXPECT_EQ(reader.readYCC(&ycc), 1302);
    EXPECT_EQ(reader.readRGB(&rgb), 1302);
    EXPECT_EQ(ycc, nullptr);
    EXPECT_EQ(rgb, nullptr);
}

TEST(JPEGReader, AFileCutAtEveryLengthGivesAnErrorOrThePicture) {
    for (const char* name : {"tiny420.jpg", "restart_mcus.jpg"}) {
        const Bytes file = readFile(fixture(name));
        auto full = decodeRGB(file);
        ASSERT_TRUE(full);
        for (size_t n = 0; n < file.size(); ++n) {
            i16 err;
            auto rgb = decodeRGB(Bytes(file.begin(), file.begin() + std::ptrdiff_t(n)), &err);
            // An error is a fair answer to any cut. Where there is none, as may happen when little
            // but the end marker is lost, the picture must match the full one byte for byte.
            if (err) continue;
            ASSERT_TRUE(rgb);
            EXPECT_EQ(std::memcmp(rgb->data, full->data, size_t(full->rowBytes) * full->height), 0)
                << name << " " << n;
        }
    }
}

// ---- The inverse DCT

// The transform as written in its definition, in 64-bit arithmetic.
void referenceIDCT(const i16* in, i32* out) {
    // One pass over eight values with constants scaled by 8192, so the results are 8192 times too
    // large and the callers shift them down. Even inputs form the e values and odd ones the o
    // values; output i and output 7 - i are the sum and difference of the same pair.
    auto pass = [](const i64* d, i64* o) {
        i64 z1 = (d[2] + d[6]) * 4433, t2 = z1 - d[6] * 15137, t3 = z1 + d[2] * 6270;
        i64 t0 = (d[0] + d[4]) * 8192, t1 = (d[0] - d[4]) * 8192;
        i64 e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;
        i64 o0 = d[7], o1 = d[5], o2 = d[3], o3 = d[1];
        i64 y1 = o0 + o3, y2 = o1 + o2, y3 = o0 + o2, y4 = o1 + o3, y5 = (y3 + y4) * 9633;
        o0 *= 2446, o1 *= 16819, o2 *= 25172, o3 *= 12299;
        y1 *= -7373, y2 *= -20995, y3 = y3 * -16069 + y5, y4 = y4 * -3196 + y5;
        o0 += y1 + y3, o1 += y2 + y4, o2 += y2 + y3, o3 += y1 + y4;
        const i64 r[8] = {e0 + o3, e1 + o2, e2 + o1, e3 + o0, e3 - o0, e2 - o1, e1 - o2, e0 - o3};
        std::copy(r, r + 8, o);
    };
    i64 ws[64];
    // Rows come before columns. The order matters because the values are rounded between the
    // passes, and the other order would round differently.
    for (int r = 0; r < 8; ++r) {
        i64 d[8], o[8];
        for (int c = 0; c < 8; ++c) d[c] = in[8 * r + c];
        pass(d, o);
        // Shifting by 11 and not 13 keeps two extra bits, with 1024 added to round. A DC of 127
        // becomes 508. The cast holds the value to 16 bits between the passes.
        for (int c = 0; c < 8; ++c) ws[8 * r + c] = i16((o[c] + 1024) >> 11);
    }
    for (int c = 0; c < 8; ++c) {
        i64 d[8], o[8];
        for (int r = 0; r < 8; ++r) d[r] = ws[8 * r + c];
        pass(d, o);
        // The 18 is made of 13 for the constants, 2 for the extra bits and 3 for the division by
        // 8. The 508 of a DC-only block gives 16, and 128 moves it to 144. Nothing is clamped
        // here.
        for (int r = 0; r < 8; ++r) out[8 * r + c] = i32(((o[r] + 131072) >> 18) + 128);
    }
}

// Random blocks whose non-zero coefficients stop at zigzag index `last`, with runs of zeros.
std::vector<std::array<i16, 64>> sparseBlocks(u32 seed) {
    // A fixed seed, so a failing block is the same on each run.
    std::mt19937 random(seed);
    std::vector<std::array<i16, 64>> blocks;
    for (int last : {0, 1, 2, 5, 9, 14, 20, 27, 35, 44, 63}) {
        for (int n = 0; n < 6; ++n) {
            std::array<i16, 64> b{};
            // The DC and the coefficient at `last` are always drawn, the others about one time in
            // three, from -800 to 800. Six blocks for each of the eleven values of `last` make 66.
            for (int k = 0; k <= last; ++k)
                if (k == 0 || k == last || random() % 3 == 0)
                    b[JPEG_zigZag[k]] = i16(int(random() % 1601) - 800);
            blocks.push_back(b);
        }
    }
    return blocks;
}

TEST(JPEGDecoder, InverseDCTEqualsItsDefinition) {
    for (const auto& b : sparseBlocks(5)) {
        i16 block[64];
        // The transform works in place, so it gets a copy, and the expected values are taken
        // before the call overwrites it.
        std::copy(b.begin(), b.end(), block);
        i32 expected[64];
        referenceIDCT(block, expected);
        JPEGinverseDCT(block);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], expected[i]) << i;
    }
    // Hostile coefficients wrap at 32 bits: some samples, and nothing undefined.
    i16 extreme[64];
    for (int i = 0; i < 64; ++i) extreme[i] = i16(i % 2 ? -32768 : 32767);
    JPEGinverseDCT(extreme);
}

// The decoder's sample output takes its own road (a DC-only block at once, the others eight
// lanes at a time); every sample must equal the full transform, clamped. A quantisation value
// of 255 makes the dequantised coefficients wrap at 16 bits: any values at all.
TEST(JPEGDecoder, SampleOutputEqualsTheFullTransform) {
    const auto blocks = sparseBlocks(9);
    // All blocks stand side by side in one row: 66 x 8 = 528 samples wide and 8 high.
    const u16 width = u16(8 * blocks.size());
    i16 ones[64];
    std::fill(std::begin(ones), std::end(ones), 1);
    MemoStream entropy;
    ASSERT_EQ(entropy.initialize(1 << 20), 0);
    {
        JPEG_Encoder encoder;
        // With factors of 1 the coefficients are coded as they are, and the factor under test is
        // brought in only by the file's own table.
        ASSERT_EQ(encoder.setQuantizeTable(ones), 0);
        ASSERT_EQ(encoder.setHuffmanTables(JPEG_JIFWriter::defaultHuffmanTableForLumaDC,
                                           JPEG_JIFWriter::defaultHuffmanTableForLumaAC),
                  0);
        JPEG_WriteBitStream bits(entropy);
        // One encoder takes the blocks in order, because JPEG codes each DC as the difference from
        // the block before.
        for (const auto& b : blocks) ASSERT_EQ(encoder.encodeTo(b.data(), bits), 0);
        // The last bits may not fill a byte; without the flush they would not reach the stream
        // that is copied below.
        ASSERT_EQ(bits.flushBits(), 0);
    }
    // Only the bytes written are taken, not the whole 1 MiB buffer.
    const Bytes coded(entropy.buffer, entropy.buffer + entropy.size());
    // Cuts a table to its 16 counts and as many symbols as they add up to. The file must carry the
    // tables the encoder used, or the codes would mean something else.
    auto spec = [](const u8* s) {
        u32 n = 0;
        for (int i = 0; i < 16; ++i) n += s[i];
        return Bytes(s, s + 16 + n);
    };
    for (u8 q : {1, 255}) {
        const Decoded d =
            decodeYCC(greyJPEG(width, 8, coded, 0, spec(JPEG_JIFWriter::defaultHuffmanTableForLumaDC),
                               spec(JPEG_JIFWriter::defaultHuffmanTableForLumaAC), q));
        ASSERT_EQ(d.error, 0);
        for (size_t i = 0; i < blocks.size(); ++i) {
            i16 block[64];
            // Repeats the decoder's dequantisation with its wrap at 16 bits: 800 x 255 = 204000
            // becomes 7392.
            for (int k = 0; k < 64; ++k) block[k] = i16(blocks[i][k] * q);
            JPEGinverseDCT(block);
            // Block i starts at column 8 x i. The transform alone can leave 0 to 255, so its
            // result is clamped before it is compared with the decoder's sample.
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    ASSERT_EQ(d.image->yPlane[size_t(r) * width + 8 * i + c],
                              std::clamp<int>(block[8 * r + c], 0, 255))
                        << "q " << int(q) << " block " << i << " at " << r << "," << c;
        }
    }
}

}  // namespace
