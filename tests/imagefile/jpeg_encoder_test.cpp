// The JPEG encoder and writer: files that djpeg and our reader decode, the Annex K tables and
// DRI as djpeg reads them, the block and marker cases, the two roads giving the same data, and
// the refusals of sizes and tables that would make a file no decoder reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "annex_k.h"
#include "imagefile/jpeg_encoder.h"
#include "imagefile/jpeg_jif_reader.h"
#include "imagefile/jpeg_jif_writer.h"
#include "jpeg_helpers.h"

namespace {

using namespace jpegtest;
using W = JPEG_JIFWriter;

// Smooth light and hard edges in moderate colours.
std::unique_ptr<Image_RGB> picture(i32 width, i32 height) {
    auto rgb = std::make_unique<Image_RGB>();
    EXPECT_EQ(rgb->create(width, height, Image_PackedRGB), 0);
    // For the sizes used here, at most 64 x 48, the samples stay within a byte without wrapping:
    // red peaks at 60 + 126 + 40 = 226, green at 70 + 94 = 164, and blue falls no lower than 170 -
    // 40 - 63 = 67.
    for (i32 y = 0; y < height; ++y) {
        for (i32 x = 0; x < width; ++x) {
            u8* p = rgb->data + size_t(y) * rgb->rowBytes + 3 * x;
            // Cells of 10 x 6 pixels, every third one along a row raised by 40. The cell edges do
            // not line up with the 8 x 8 blocks, so many blocks carry a hard edge and real AC
            // content.
            const int edge = (x / 10 + y / 6) % 3 == 0 ? 40 : 0;
            p[0] = u8(60 + x * 2 + edge);
            p[1] = u8(70 + y * 2);
            p[2] = u8(170 - edge - x);
        }
    }
    return rgb;
}

Bytes contents(const MemoStream& m) {
    // Copies only the dataSize bytes written, not the whole buffer, so the result outlives the
    // stream.
    return Bytes(m.buffer, m.buffer + m.dataSize);
}

// A whole file with the Annex K tables; the image error, if any, in *imageError.
Bytes encode(const Image_YCC& ycc, u16 restartInterval, i16* imageError = nullptr) {
    MemoStream m;
    EXPECT_EQ(m.initialize(1 << 20), 0);
    W w(m);
    // Tables and interval must be set before the write calls below: writeQuantizeTable() and
    // writeHuffmanTable() return 1001 when no table has been added.
    useAnnexK(w);
    w.setRestartInterval(restartInterval);
    EXPECT_EQ(w.open(), 0);
    EXPECT_EQ(w.writeQuantizeTable(), 0);
    EXPECT_EQ(w.writeHuffmanTable(), 0);
    EXPECT_EQ(w.writeFrame(&ycc), 0);
    // Called for an interval of 0 too. CoefficientsGiveTheSameDataAsSamples leaves this call out
    // and still expects an identical file, so at 0 it must write nothing.
    EXPECT_EQ(w.writeInterval(), 0);
    EXPECT_EQ(w.writeScan(), 0);
    const i16 err = w.writeYCCImage(&ycc);
    if (imageError) *imageError = err;
    EXPECT_EQ(w.close(), 0);
    return contents(m);
}

// Peak signal-to-noise ratio in dB over all three channels: a mean squared error of 65.025 gives
// 10 * log10(65025 / 65.025) = 30. Identical images divide by zero and give infinity, which still
// passes a lower bound. The loops run over a's size, so b must be at least as large.
double psnr(const Image_RGB& a, const Image_RGB& b) {
    double se = 0;
    for (i32 y = 0; y < a.height; ++y)
        for (i32 x = 0; x < 3 * a.width; ++x) {
            const double d = double(a.data[size_t(y) * a.rowBytes + x]) - b.data[size_t(y) * b.rowBytes + x];
            se += d * d;
        }
    return 10 * std::log10(255.0 * 255.0 / (se / (3.0 * a.width * a.height)));
}

std::string tempPath(const std::string& name) {
    // TempDir() already ends in a separator, so the name is simply appended.
    return ::testing::TempDir() + name;
}

// Luma sampling factors, and the restart interval in MCUs, where 0 means no restart markers.
struct Sampling {
    i16 h, v;
    u16 restart;
};

class WriterRoundTrip : public ::testing::TestWithParam<Sampling> {};

// 64 x 48: 8 MCUs a row at 4:4:4 and 4:4:0, 4 at 4:2:2 and 4:2:0; an interval of 3 divides none.
TEST_P(WriterRoundTrip, DjpegAndOurReaderDecodeIt) {
    const Sampling s = GetParam();
    auto rgb = picture(64, 48);
    std::unique_ptr<Image_YCC> ycc(rgb->asYCC(s.h, s.v));
    ASSERT_TRUE(ycc);
    const Bytes file = encode(*ycc, s.restart);
    // The sampling and interval are part of the name, so no two parameter sets share a file: 2 x 1
    // with interval 3 becomes enc_21_3.
    const std::string name =
        "enc_" + std::to_string(s.h) + std::to_string(s.v) + "_" + std::to_string(s.restart);
    writeFile(tempPath(name + ".jpg"), file);
    // -nosmooth makes djpeg repeat chroma samples instead of interpolating them, and -dct int
    // picks its accurate integer transform. Other settings would move its pixels for reasons that
    // have nothing to do with the encoder.
    const Ran r =
        run("djpeg -dct int -nosmooth -outfile " + tempPath(name + ".ppm") + " " + tempPath(name + ".jpg"));
    EXPECT_EQ(r.status, 0);
    // Warnings about damaged data go to the error output, so it has to be empty as well as the
    // status zero.
    EXPECT_EQ(r.errors, "");
    const Netpbm ref = readNetpbm(tempPath(name + ".ppm"));
    i16 err;
    auto back = decodeRGB(file, &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(ref.width, 64);
    // Subsampled chroma loses the picture's coloured edges.
    EXPECT_GT(psnr(*rgb, *back), s.h * s.v == 1 ? 30.0 : 26.0);
    // The two decoders may round the inverse transform and the colour conversion differently,
    // hence a limit of 3 rather than equality. The 192 is 64 * 3: the decoded rows are taken to
    // have no padding.
    int maxDiff = 0;
    for (i32 y = 0; y < 48; ++y)
        for (i32 x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c)
                maxDiff = std::max(maxDiff,
                                   std::abs(int(back->data[size_t(y) * 192 + 3 * x + c]) - ref.at(x, y, c)));
    EXPECT_LE(maxDiff, 3);
    std::remove(tempPath(name + ".jpg").c_str());
    std::remove(tempPath(name + ".ppm").c_str());
}

// Interval 3 at 4:4:4 cuts the 48 MCUs into 16 intervals with 15 markers between them, so the
// marker number has to wrap from RST7 to RST0. Interval 1 at 4:2:0 ends an interval after every
// one of the 12 MCUs.
INSTANTIATE_TEST_SUITE_P(Samplings, WriterRoundTrip,
                         ::testing::Values(Sampling{1, 1, 0}, Sampling{2, 1, 0}, Sampling{2, 2, 0},
                                           Sampling{1, 2, 0}, Sampling{1, 1, 3}, Sampling{2, 1, 3},
                                           Sampling{2, 2, 1}, Sampling{1, 2, 4}));

// The table and interval paragraphs of djpeg -verbose -verbose.
std::vector<std::string> tableDump(const std::string& errors) {
    std::vector<std::string> blocks;
    std::istringstream in(errors);
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        const bool starts =
            line.rfind("Define Quantization Table", 0) == 0 || line.rfind("Define Huffman Table", 0) == 0;
        if (starts || line.rfind("Define Restart Interval", 0) == 0) {
            blocks.push_back(line);
            // A restart interval is a single line, so it opens no table and indented lines after
            // it are not joined to it.
            inTable = starts;
        } else if (inTable && !line.empty() && line[0] == ' ') {
            blocks.back() += "\n" + line;
        } else {
            inTable = false;
        }
    }
    // Sorted because two writers may put the same tables in a different order, which does not
    // matter here.
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

TEST(JPEGWriter, DjpegReadsTheAnnexKTablesAndTheInterval) {
    // At 2 x 1 an MCU is 16 x 8 pixels, so there are 4 in a row and an interval of 4 is one MCU
    // row.
    auto rgb = picture(64, 16);
    std::unique_ptr<Image_YCC> ycc(rgb->asYCC(2, 1));
    writeFile(tempPath("annexk_ours.jpg"), encode(*ycc, 4));
    // cjpeg at quality 50 writes the Annex K tables unscaled.
    Bytes ppm;
    const std::string header = "P6\n64 16\n255\n";
    ppm.assign(header.begin(), header.end());
    // The pixels are copied as one run of 64 * 16 * 3 bytes, which relies on rows without padding.
    ppm.insert(ppm.end(), rgb->data, rgb->data + 64 * 16 * 3);
    writeFile(tempPath("annexk.ppm"), ppm);
    // The B in 4B counts the interval in MCUs; a bare 4 would mean MCU rows and give a different
    // DRI.
    ASSERT_EQ(run("cjpeg -quality 50 -sample 2x1 -restart 4B -outfile " + tempPath("annexk_cjpeg.jpg") + " " +
                  tempPath("annexk.ppm"))
                  .status,
              0);
    // -verbose is given twice because djpeg prints the table contents only at the second level;
    // once gives just the headings.
    const Ran ours = run("djpeg -verbose -verbose -outfile /dev/null " + tempPath("annexk_ours.jpg"));
    const Ran theirs = run("djpeg -verbose -verbose -outfile /dev/null " + tempPath("annexk_cjpeg.jpg"));
    const auto ourTables = tableDump(ours.errors);
    EXPECT_EQ(ourTables, tableDump(theirs.errors));
    ASSERT_EQ(ourTables.size(), 7u);  // two DQT, four DHT, DRI
    EXPECT_NE(ours.errors.find("Define Restart Interval 4"), std::string::npos);
    // The first row of the luma table in row order. Comparing the two dumps alone would not show
    // that the values are the right ones.
    EXPECT_NE(ours.errors.find("   16   11   10   16   24   40   51   61"), std::string::npos);
    for (const char* f : {"annexk_ours.jpg", "annexk.ppm", "annexk_cjpeg.jpg"})
        std::remove(tempPath(f).c_str());
}

// ---- Blocks

// The symbols of one coded luma block, read back with the decoder's tables.
std::vector<u32> symbolsOf(Bytes bytes, const u8* dcSpec, const u8* acSpec) {
    // A symbol is read only with the longest code's bits at hand: zeros after the block.
    bytes.insert(bytes.end(), 4, 0x00);
    Source source(bytes);
    JPEG_ReadBitStream bits(source.stream);
    JPEG_Decoder::HuffmanDecodeTable dc, ac;
    EXPECT_EQ(dc.initialize(dcSpec), 0);
    EXPECT_EQ(ac.initialize(acSpec), 0);
    std::vector<u32> symbols;
    // A DC symbol is the bit count of the difference that follows. Those bits are read only to
    // reach the next code; their value is dropped.
    u32 s;
    EXPECT_EQ(dc.decode(bits, s), 0);
    symbols.push_back(s);
    u16 magnitude;
    bits.readBits(u16(s), magnitude);
    for (int k = 1; k < 64; ++k) {
        // A decoding error ends the list early, so a bad stream shows up as a mismatch in the
        // caller's comparison.
        if (ac.decode(bits, s)) break;
        symbols.push_back(s);
        if (s == 0) break;
        bits.readBits(u16(s & 15), magnitude);
        // The run is skipped here and the loop's ++k steps over the coefficient itself. 0xF0 moves
        // k from 1 to 17, 16 zeros in all; 0x41 then skips 4 more and lands on coefficient 21.
        k += int(s >> 4);
    }
    return symbols;
}

// An encoder with quantisation values of 1, so coefficients reach the Huffman coder unchanged.
// Each case builds its own, which gives it a zero DC predictor and an empty stream.
struct BlockCoder {
    i16 ones[64];
    MemoStream out;
    JPEG_Encoder encoder;
    BlockCoder() {
        std::fill(std::begin(ones), std::end(ones), 1);
        EXPECT_EQ(out.initialize(4096), 0);
        EXPECT_EQ(encoder.setQuantizeTable(ones), 0);
        EXPECT_EQ(encoder.setHuffmanTables(W::defaultHuffmanTableForLumaDC, W::defaultHuffmanTableForLumaAC),
                  0);
    }
    template <class F>
    Bytes code(F&& body) {
        JPEG_WriteBitStream bits(out);
        EXPECT_EQ(body(bits), 0);
        // Without the flush the last partial byte would be missing from the stream.
        EXPECT_EQ(bits.flushBits(), 0);
        return contents(out);
    }
};

TEST(JPEGEncoder, BlockCases) {
    {
        // 64 samples of 128 with a zero predictor: DC category 0 ("00") and EOB ("1010").
        BlockCoder c;
        u8 samples[64];
        std::fill(std::begin(samples), std::end(samples), 128);
        // The six bits 00 1010 are filled up with ones: 0010 1011 is 0x2B.
        EXPECT_EQ(c.code([&](JPEG_WriteBitStream& b) { return c.encoder.encodeTo(samples, b); }),
                  Bytes{0x2B});
    }
    {
        // Twenty zeros before a 1: one ZRL, then run 4 size 1, then EOB.
        BlockCoder c;
        i16 coefficients[64] = {};
        // Coefficients are stored in row order; JPEG_zigZag turns a zigzag position into that
        // index. Positions 1 to 20 stay zero, and 20 = 16 + 4 gives the ZRL and the run of 4.
        coefficients[JPEG_zigZag[21]] = 1;
        const Bytes b =
            c.code([&](JPEG_WriteBitStream& bits) { return c.encoder.encodeTo(coefficients, bits); });
        EXPECT_EQ(symbolsOf(b, W::defaultHuffmanTableForLumaDC, W::defaultHuffmanTableForLumaAC),
                  (std::vector<u32>{0, 0xF0, 0x41, 0x00}));
    }
    {
        // Chroma coefficients at zigzag 62 and 63 are never coded: DC, then EOB.
        BlockCoder c;
        i16 coefficients[64] = {};
        coefficients[JPEG_zigZag[62]] = 5;
        coefficients[JPEG_zigZag[63]] = -7;
        const Bytes b =
            c.code([&](JPEG_WriteBitStream& bits) { return c.encoder.encode62To(coefficients, bits); });
        EXPECT_EQ(symbolsOf(b, W::defaultHuffmanTableForLumaDC, W::defaultHuffmanTableForLumaAC),
                  (std::vector<u32>{0, 0x00}));
    }
}

TEST(JPEGEncoder, ForwardDCTAtTheScaleOfT81) {
    u8 samples[64];
    i16 coefficients[64];
    std::fill(std::begin(samples), std::end(samples), 200);
    JPEG_Encoder::JPEGforwardDCT(samples, coefficients);
    // The transform's DC term is the sum of the 64 level-shifted samples divided by 8: 64 * 72 / 8
    // = 576. A flat block must leave the other 63 coefficients at exactly zero.
    EXPECT_EQ(coefficients[0], 8 * (200 - 128));
    EXPECT_EQ(std::count(coefficients + 1, coefficients + 64, 0), 63);
    // Through the inverse transform the samples come back within a unit or two.
    for (int i = 0; i < 64; ++i) samples[i] = u8(40 + (i * 37) % 170);
    JPEG_Encoder::JPEGforwardDCT(samples, coefficients);
    // The inverse works in place and adds the 128 back, so the array now holds samples that
    // compare directly with the input.
    JPEGinverseDCT(coefficients);
    for (int i = 0; i < 64; ++i) EXPECT_LE(std::abs(coefficients[i] - samples[i]), 2) << i;
}

// ---- Markers

TEST(JPEGWriter, RestartMarkersEveryIntervalAndEOIInPlaceOfTheLast) {
    auto rgb = picture(64, 16);  // 4:4:4: 8 MCUs a row, 16 in all
    std::unique_ptr<Image_YCC> ycc(rgb->asYCC(1, 1));
    const Bytes file = encode(*ycc, 4);
    // The header holds no 0xFF but its markers; after SOS (14 bytes) every 0xFF is a marker or stuffed.
    size_t i = 2;
    while (!(file[i] == 0xFF && file[i + 1] == 0xDA)) ++i;
    // 16 MCUs at an interval of 4 make four intervals: RST0 to RST2 stand between them, and EOI
    // follows the fourth.
    std::vector<u8> markers;
    for (i += 14; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] != 0x00) markers.push_back(file[i + 1]);
    EXPECT_EQ(markers, (std::vector<u8>{0xD0, 0xD1, 0xD2, 0xD9}));
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file.back(), 0xD9);
}

TEST(JPEGWriter, MarkerSegments) {
    MemoStream m;
    ASSERT_EQ(m.initialize(4096), 0);
    W w(m);
    // No table has been added yet, so there is nothing to write. open() is not called either,
    // which puts the DQT segment at byte 0 of the buffer.
    EXPECT_EQ(w.writeQuantizeTable(), 1001);
    EXPECT_EQ(w.writeHuffmanTable(), 1001);
    w.addQuantizeTable(0, W::defaultQuantizeTableForLuma);
    w.addQuantizeTable(2, W::defaultQuantizeTableForChroma);
    ASSERT_EQ(w.writeQuantizeTable(), 0);
    Bytes b = contents(m);
    // 2 bytes of marker, 2 of length and two tables of 1 + 64 bytes. The length field, 0x84 = 132,
    // counts itself but not the marker.
    ASSERT_EQ(b.size(), 134u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 5), (Bytes{0xFF, 0xDB, 0x00, 0x84, 0x00}));
    EXPECT_EQ(b[5], 16);
    // The second table's header byte: 8-bit precision in the high half, slot 2 in the low half.
    // Slot 1 is empty and is skipped.
    EXPECT_EQ(b[4 + 65], 0x02);
    EXPECT_EQ(b[4 + 66], 17);
    // V = 3: refused, nothing written.
    EXPECT_EQ(w.writeFrame(64, 48, 2, 3), 1000);
    EXPECT_EQ(w.writeFrame(0, 48, 1, 1), 1000);
    // A frame header stores each dimension in 16 bits, so 65535 is the largest that fits.
    EXPECT_EQ(w.writeFrame(70000, 48, 1, 1), 1000);
    EXPECT_EQ(w.writeFrame(nullptr), 1000);
    EXPECT_EQ(m.size(), 134u);
}

// ---- The coefficient road

TEST(JPEGWriter, CoefficientsGiveTheSameDataAsSamples) {
    for (auto [h, v] : {std::pair<i16, i16>{2, 1}, {2, 2}, {1, 1}}) {
        auto rgb = picture(64, 48);
        std::unique_ptr<Image_YCC> ycc(rgb->asYCC(h, v));
        const Bytes fromSamples = encode(*ycc, 0);
        std::unique_ptr<i16[]> coefficients(JPEG_Encoder::forwardDCT(ycc.get()));
        ASSERT_TRUE(coefficients);
        MemoStream m;
        ASSERT_EQ(m.initialize(1 << 20), 0);
        W w(m);
        useAnnexK(w);
        ASSERT_EQ(w.open(), 0);
        ASSERT_EQ(w.writeQuantizeTable(), 0);
        ASSERT_EQ(w.writeHuffmanTable(), 0);
        ASSERT_EQ(w.writeFrame(ycc.get()), 0);
        ASSERT_EQ(w.writeScan(), 0);
        // This refusal must leave the stream untouched, or the comparison with fromSamples below
        // would fail.
        EXPECT_EQ(w.writeYCCImageWithDCT(ycc.get(), nullptr), 1000);
        ASSERT_EQ(w.writeYCCImageWithDCT(ycc.get(), coefficients.get()), 0);
        const u32 sizes[3] = {w.encodedSizes[0], w.encodedSizes[1], w.encodedSizes[2]};
        ASSERT_EQ(w.close(), 0);
        EXPECT_EQ(contents(m), fromSamples);
        // Each component's bits rounded up to bytes; the file adds stuffed bytes and the padding.
        size_t header = 0;
        while (!(fromSamples[header] == 0xFF && fromSamples[header + 1] == 0xDA)) ++header;
        // The coded data alone: what follows the 14-byte SOS segment, less the 2 bytes of EOI.
        const size_t data = fromSamples.size() - (header + 14) - 2;
        const size_t total = size_t(sizes[0]) + sizes[1] + sizes[2];
        EXPECT_GT(sizes[0] * sizes[1] * sizes[2], 0u);
        // Rounding up adds less than a byte for each of the three components, so the sum can pass
        // the data by no more than 3.
        EXPECT_LE(total, data + 3);
        // Every stuffed byte is a 0x00, so the zeros in the whole file are an upper bound on the
        // stuffing; those in the header only loosen it.
        EXPECT_GE(total + size_t(std::count(fromSamples.begin(), fromSamples.end(), 0x00)), data);
    }
}

// ---- Refusals

TEST(JPEGWriter, RefusesImagesAndTablesThatMakeNoReadableFile) {
    auto rgb = picture(64, 16);
    std::unique_ptr<Image_YCC> good(rgb->asYCC(2, 1));
    // 24 wide at 4:2:2 is a multiple of 8 but not of the 16-pixel MCU.
    std::unique_ptr<Image_YCC> partMCU(picture(24, 8)->asYCC(2, 1));
    i16 zeroQ[64], bigQ[64];
    std::fill(std::begin(zeroQ), std::end(zeroQ), 4);
    // Copied before the zero goes in, so each table has exactly one bad entry: a divisor of 0, or
    // 256, which does not fit an 8-bit table.
    std::copy(std::begin(zeroQ), std::end(zeroQ), bigQ);
    zeroQ[10] = 0;
    bigQ[63] = 256;
    // Sixteen counts by code length, then the symbols. Three codes of length 1 are asked for where
    // one bit allows two.
    const u8 overFull[16 + 3] = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2};
    // DC categories 0 and 1 only: the picture's DC differences need more.
    const u8 shortDC[16 + 2] = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture; the test's tables are passed in
        // as arguments instead.
        void (*setUp)(W&, const i16*, const i16*, const u8*, const u8*);
        const Image_YCC* image;
        i16 tables;  // from writeQuantizeTable, then writeHuffmanTable
        i16 image_;
    };
    // Each case changes one thing in a complete Annex K set. Passing nullptr empties slot 1: the
    // remaining table is still written, but the chroma components then have none.
    const Case cases[] = {
        {"not whole MCUs", [](W&, const i16*, const i16*, const u8*, const u8*) {}, partMCU.get(), 0, 1000},
        {"a quantisation value of 0",
         [](W& w, const i16* z, const i16*, const u8*, const u8*) { w.addQuantizeTable(1, z); }, good.get(),
         1000, 1000},
        {"a quantisation value of 256",
         [](W& w, const i16*, const i16* b, const u8*, const u8*) { w.addQuantizeTable(0, b); }, good.get(),
         1000, 1000},
        {"an over-full Huffman table",
         [](W& w, const i16*, const i16*, const u8* o, const u8*) { w.addHuffmanTable(0x11, o); }, good.get(),
         1303, 1303},
        {"a DC table lacking a category",
         [](W& w, const i16*, const i16*, const u8*, const u8* s) { w.addHuffmanTable(0x00, s); }, good.get(),
         0, 1303},
        {"a missing table",
         [](W& w, const i16*, const i16*, const u8*, const u8*) { w.addQuantizeTable(1, nullptr); },
         good.get(), 0, 1001},
    };
    for (const Case& c : cases) {
        MemoStream m;
        ASSERT_EQ(m.initialize(1 << 16), 0);
        W w(m);
        useAnnexK(w);
        c.setUp(w, zeroQ, bigQ, overFull, shortDC);
        i16 tables = w.writeQuantizeTable();
        if (!tables) tables = w.writeHuffmanTable();
        EXPECT_EQ(tables, c.tables) << c.what;
        const u32 before = m.size();
        // Called even when the table step has failed, since the image call must refuse on its own
        // account.
        EXPECT_EQ(w.writeYCCImage(c.image), c.image_) << c.what;
        // 1000 and 1001 must be found before any output. A lacking category is met only while
        // coding, when bytes may already be out, so 1303 is not held to this.
        if (c.image_ == 1000 || c.image_ == 1001) {
            EXPECT_EQ(m.size(), before) << c.what;
        }
    }
    // An AC magnitude of 16 bits has no symbol: -32768 with a quantisation value of 1.
    BlockCoder coder;
    i16 coefficients[64] = {};
    // 32768 needs 16 bits, while the size field of an AC symbol is four bits wide and ends at 15.
    coefficients[1] = -32768;
    JPEG_WriteBitStream bits(coder.out);
    EXPECT_EQ(coder.encoder.encodeTo(coefficients, bits), 1303);
}

}  // namespace
