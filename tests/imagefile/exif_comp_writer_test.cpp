// The compressed Exif writer: padding, restart intervals, scaled tables, APP2 segments and the
// APP1 and thumbnail limits, judged by djpeg, identify and exiftool and read back by our readers.
#include <gtest/gtest.h>

#include <sstream>

#include "imagefile/exif_tables.h"
#include "imagefile/exif_writers.h"
#include "picture_fixtures.h"
#include "writer_helpers.h"

using kvtest::Bytes;
using namespace wtest;

namespace {

using Comp = Written;
template <class Body>
Comp compFile(Body body) {
    return writtenBy<Exif_CompWriter>(body);
}

u16 be16(const Bytes& b, size_t at) { return u16(b[at] << 8 | b[at + 1]); }

// The marker segments of a JPEG up to SOS: marker and payload.
struct Segment {
    u8 marker;
    Bytes payload;
};
std::vector<Segment> segments(const Bytes& f) {
    std::vector<Segment> out;
    for (size_t at = 2; at + 4 <= f.size() && f[at] == 0xFF;) {
        const u16 length = be16(f, at + 2);
        out.push_back({f[at + 1], Bytes(f.begin() + at + 4, f.begin() + std::min(f.size(), at + 2 + length))});
        if (f[at + 1] == 0xDA) break;
        at += 2 + length;
    }
    return out;
}
const Segment* find(const std::vector<Segment>& s, u8 marker) {
    for (const auto& x : s)
        if (x.marker == marker) return &x;
    return nullptr;
}

// The known exiftool warnings on these files, and why they are right.
// exiftool's validation of these files gives no warning at all.
const std::vector<std::string> kCompKnown = {};

TEST(Exif_CompWriter, PaddingCasesDecodeAsDeclared) {
    struct Case {
        const char* name;
        i16 h, v, padding;
        i32 width, height;
        i16 status;
        u16 restart;      // DRI, 0 without one
        u16 sofWidth;     // the width the frame declares
    };
    const Case cases[] = {
        {"pad2_422_100", 2, 1, 2, 100, 40, 0, 4, 128},   // 28 columns of margin: a whole MCU and more
        {"pad2_422_120", 2, 1, 2, 120, 40, 0, 4, 120},   // 8 of margin: less than one MCU
        {"pad2_444_100", 1, 1, 2, 100, 40, 0, 8, 128},
        {"pad1_420_100x75", 2, 2, 1, 100, 75, 0, 0, 100},
        {"pad0_420_96x64", 2, 2, 0, 96, 64, 0, 0, 96},
        {"pad0_420_100x75", 2, 2, 0, 100, 75, 1000, 0, 0},  // not whole MCUs
        {"pad0_422_96x60", 2, 1, 0, 96, 60, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = picture(c.width, c.height, 20);
        const Comp f = compFile([&](Exif_CompWriter& w) -> i16 {
            if (i16 e = w.setYCCParams(c.h, c.v, c.v == 2 ? 1 : 2, nullptr)) return e;
            if (i16 e = w.setPaddingType(c.padding)) return e;
            if (i16 e = w.writeSubfiles(image.get())) return e;
            return w.writeRGB(image.get());
        });
        ASSERT_EQ(f.status, c.status);
        if (c.status) continue;
        const auto segs = segments(f.file);
        const Segment* sof = find(segs, 0xC0);
        ASSERT_NE(sof, nullptr);
        EXPECT_EQ(be16(sof->payload, 1), c.height);
        EXPECT_EQ(be16(sof->payload, 3), c.sofWidth);
        EXPECT_EQ(sof->payload[7], u8(c.h << 4 | c.v));
        const Segment* dri = find(segs, 0xDD);
        EXPECT_EQ(dri ? be16(dri->payload, 0) : 0, c.restart);

        const Decoded d = djpeg(f.file, std::string("comp_") + c.name);
        EXPECT_EQ(d.errors, "");
        ASSERT_EQ(d.picture.width, c.sofWidth);
        ASSERT_EQ(d.picture.height, c.height);
        // Away from the blocks that meet the margin, both decoders give the source closely.
        Reading r(f.file);
        Exif_CompReader reader(r.stream);
        ASSERT_EQ(reader.open(), 0);
        Image_RGB* ours = nullptr;
        ASSERT_EQ(reader.readRGB(ours), 0);
        std::unique_ptr<Image_RGB> owned(ours);
        ASSERT_GE(ours->width, c.width);  // the reader gives the Exif width by default
        int djpegError = 0, ourError = 0;
        for (i32 y = 0; y < c.height / 16 * 16; ++y)
            for (i32 x = 0; x < c.width / 16 * 16; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int want = image->data[size_t(y) * image->rowBytes + 3 * x + k];
                    djpegError = std::max(djpegError, std::abs(d.picture.at(x, y, k) - want));
                    ourError = std::max(ourError, std::abs(int(ours->data[size_t(y) * ours->rowBytes + 3 * x + k]) - want));
                }
        EXPECT_LE(djpegError, 12);
        EXPECT_LE(ourError, 12);
        // Columns beyond the picture that the frame declares are the margin's grey (luma 165).
        if (c.sofWidth > c.width) {
            EXPECT_NEAR(d.picture.at(c.sofWidth - 1, 0, 1), 165, 3);
        }

        const std::string sampling = c.h == 1 ? "1x1,1x1,1x1" : c.v == 2 ? "2x2,1x1,1x1" : "2x1,1x1,1x1";
        TempFile t(f.file, std::string("comp_id_") + c.name + ".jpg");
        EXPECT_NE(capture("identify -verbose " + t.path).out.find("jpeg:sampling-factor: " + sampling), std::string::npos);
        EXPECT_EQ(validationFaults(f.file, std::string("comp_v_") + c.name, kCompKnown), std::vector<std::string>{});
        EXPECT_EQ(reader.GetPixelXDimension(), c.width);
        EXPECT_EQ(reader.GetPixelYDimension(), c.height);
    }
}

// djpeg -verbose -verbose lists each DQT's entries in natural order, eight a line.
std::vector<std::vector<int>> djpegTables(const Bytes& jpeg, const std::string& name) {
    TempFile in(jpeg, name + ".jpg");
    const Output o = capture("djpeg -verbose -verbose -outfile /dev/null " + in.path);
    std::vector<std::vector<int>> tables;
    std::istringstream lines(o.err);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("Define Quantization Table") != std::string::npos) {
            tables.emplace_back();
            continue;
        }
        if (tables.empty() || tables.back().size() >= 64) continue;
        std::istringstream numbers(line);
        int v;
        while (numbers >> v) tables.back().push_back(v);
    }
    return tables;
}

std::vector<int> expectedNatural(const i16* zigzagTable, i32 factor) {
    std::vector<int> natural(64);
    for (int k = 0; k < 64; ++k) {
        const std::int64_t x = std::int64_t(factor) * zigzagTable[k];
        natural[JPEG_zigZag[k]] = x <= 511 ? 1 : x >= 261632 ? 255 : int((x + 512) >> 10);
    }
    return natural;
}

TEST(Exif_CompWriter, ScaleFactorsScaleImageAndThumbnailTables) {
    const auto image = picture(64, 32, 5);
    const auto thumb = yccOf(*picture(32, 16, 40), 2, 1);
    for (const i32 factor : {1024, 512, 2048}) {
        SCOPED_TRACE(factor);
        const Comp f = compFile([&](Exif_CompWriter& w) -> i16 {
            if (i16 e = w.setImageScaleFactor(factor)) return e;
            if (i16 e = w.setThumbnailScaleFactor(factor)) return e;
            if (i16 e = w.writeSubfiles(image.get())) return e;
            if (i16 e = w.writeCompThumbnail(thumb.get())) return e;
            return w.writeRGB(image.get());
        });
        ASSERT_EQ(f.status, 0);
        Reading r(f.file);
        Exif_CompReader reader(r.stream);
        ASSERT_EQ(reader.open(), 0);
        Bytes jpegThumb(65536);
        ASSERT_EQ(reader.getCompThumbnail(jpegThumb.data(), u32(jpegThumb.size())), 0);
        u32 length = 0;
        ASSERT_EQ(reader.ifd1()->intValueAt(0x0202, &length), 0);
        jpegThumb.resize(length);
        const auto luma = expectedNatural(JPEG_JIFWriter::defaultQuantizeTableForLuma, factor);
        const auto chroma = expectedNatural(JPEG_JIFWriter::defaultQuantizeTableForChroma, factor);
        // One DQT segment of three tables, in djpeg's order.
        for (const Bytes* jpeg : {static_cast<const Bytes*>(&f.file), static_cast<const Bytes*>(&jpegThumb)}) {
            const auto tables = djpegTables(*jpeg, "scale_" + std::to_string(factor));
            ASSERT_EQ(tables.size(), 3u);
            EXPECT_EQ(tables[0], luma);
            EXPECT_EQ(tables[1], chroma);
            EXPECT_EQ(tables[2], chroma);
            EXPECT_EQ(djpeg(*jpeg, "scale_dec").errors, "");
        }
        if (factor == 512) {
            EXPECT_EQ(luma[0], 8);  // 16 -> 8
            EXPECT_EQ(luma[1], 6);  // 11 -> 6
        }
    }
    MemoStream s;
    Exif_CompWriter w(s, TIFF_II, nullptr, nullptr);
    EXPECT_EQ(w.setImageScaleFactor(0), 1000);
    EXPECT_EQ(w.imageScaleFactor, 1024);
    EXPECT_EQ(w.setThumbnailScaleFactor(-5), 1000);
    EXPECT_EQ(w.thumbnailScaleFactor, 1024);
}

TEST(Exif_CompWriter, EveryImageFormAndTheGPSIFD) {
    // 100 x 75 at 4:2:0 with padding to whole MCUs, from RGB, YCbCr (coded in padded bands), a
    // DIB and a PixMap; the GPS IFD placed before the others.
    const auto rgb = picture(100, 75, 12);
    const auto ycc = yccOf(*rgb, 2, 2);  // 100 x 76
    const Bytes dib = dibOf(*rgb);
    const auto pix = pixOf(*rgb);
    for (int form = 0; form < 4; ++form) {
        SCOPED_TRACE(form);
        const Comp f = compFile([&](Exif_CompWriter& w) -> i16 {
            const u8 version[4] = {2, 3, 0, 0};
            if (i16 e = w.gpsIFD->add(0x0000, TIFF_BYTE, 4)) return e;
            if (i16 e = w.gpsIFD->atPut(0x0000, version)) return e;
            if (i16 e = w.writeGPSSubfiles()) return e;
            if (form == 1) return w.writeAll(ycc.get(), rgb.get());
            if (i16 e = w.setYCCParams(2, 2, 1, nullptr)) return e;
            if (form == 0) return w.writeAll(rgb.get(), nullptr);
            if (i16 e = w.writeSubfiles(form == 2 ? static_cast<const void*>(dib.data()) : &pix->map)) return e;
            return w.writeImage(form == 2 ? static_cast<const void*>(dib.data()) : &pix->map);
        });
        ASSERT_EQ(f.status, 0);
        const Decoded d = djpeg(f.file, "forms" + std::to_string(form));
        EXPECT_EQ(d.errors, "");
        ASSERT_EQ(d.picture.width, 100);
        ASSERT_EQ(d.picture.height, form == 1 ? 76 : 75);
        int worst = 0;
        for (i32 y = 0; y < 64; ++y)
            for (i32 x = 0; x < 96; ++x)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(d.picture.at(x, y, k) - int(rgb->data[size_t(y) * rgb->rowBytes + 3 * x + k])));
        EXPECT_LE(worst, 12);
        Reading r(f.file);
        Exif_CompReader reader(r.stream);
        ASSERT_EQ(reader.open(), 0);
        ASSERT_NE(reader.gpsIFD(), nullptr);
        EXPECT_EQ(reader.gpsIFD()->countAt(0x0000), 4u);
        EXPECT_EQ(reader.ifd1() != nullptr, form == 1);  // writeAll's thumbnail
        EXPECT_EQ(validationFaults(f.file, "forms_v" + std::to_string(form),
                                   {// exiftool's rules ask every GPS IFD for it; the test adds GPSVersionID only
                                    "GPSProcessingMethod",
                                    // writeAll's thumbnail is the uncompressed RGB one, where exiftool's JPEG
                                    // rules want a JPEG in IFD1
                                    "is not allowed in JPEG", "Invalid value for IFD1 tag 0x0103",
                                    "Missing required JPEG IFD1 tag"}),
                  std::vector<std::string>{});
    }
}

TEST(Exif_CompWriter, APP2SegmentsFollowAPP1InOrderWithinTheirLimits) {
    const auto image = picture(32, 16, 0);
    Bytes first(300, 0x11), second(65533, 0x22);
    first[0] = 'A', second[0] = 'B';
    const Comp f = compFile([&](Exif_CompWriter& w) -> i16 {
        if (i16 e = w.setAPP2(first.data(), u32(first.size()))) return e;
        if (i16 e = w.setAPP2(second.data(), u32(second.size()))) return e;
        if (i16 e = w.writeSubfiles(image.get())) return e;
        return w.writeRGB(image.get());
    });
    ASSERT_EQ(f.status, 0);
    const auto segs = segments(f.file);
    ASSERT_GE(segs.size(), 4u);
    EXPECT_EQ(segs[0].marker, 0xE1);
    EXPECT_EQ(segs[1].marker, 0xE2);
    EXPECT_EQ(segs[1].payload, first);
    EXPECT_EQ(segs[2].marker, 0xE2);
    EXPECT_EQ(segs[2].payload, second);
    EXPECT_EQ(segs[3].marker, 0xDB);
    EXPECT_EQ(djpeg(f.file, "app2").errors, "");
    Reading r(f.file);
    Exif_CompReader reader(r.stream);
    ASSERT_EQ(reader.open(), 0);
    EXPECT_EQ(reader.app2Count(), 2);
    // The payloads are the test's own bytes, neither an ICC profile nor FlashPix data.
    EXPECT_EQ(validationFaults(f.file, "app2_v", {"[minor] Unknown APP2 segment"}), std::vector<std::string>{});

    MemoStream s;
    Exif_CompWriter w(s, TIFF_II, nullptr, nullptr);
    const u8 byte = 1;
    EXPECT_EQ(w.setAPP2(&byte, 0), 1000);
    EXPECT_EQ(w.setAPP2(second.data(), 65534), 1000);
    EXPECT_EQ(w.setAPP2(nullptr, 1), 1000);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(w.setAPP2(&byte, 1), 0) << i;
    EXPECT_EQ(w.setAPP2(&byte, 1), 1000);  // the 513th
    EXPECT_EQ(w.app2Count, 512);
}

TEST(Exif_CompWriter, APP1AndThumbnailLimits) {
    const auto image = picture(16, 16, 0);
    // IFD0's ImageDescription takes as many bytes as asked for.
    auto describe = [](Exif_CompWriter& w, u32 length) -> i16 {
        std::string text(length - 1, 'x');
        if (i16 e = w.imageIFD->add(0x010E, TIFF_ASCII, length)) return e;
        if (i16 e = w.writeSubfiles()) return e;
        return w.imageIFD->atPut(0x010E, text.c_str());
    };
    // No thumbnail, Exif data over 65535 bytes: 1100.
    EXPECT_EQ(compFile([&](Exif_CompWriter& w) -> i16 {
                  if (i16 e = describe(w, 70000)) return e;
                  return w.writeRGB(image.get());
              }).status,
              1100);
    // A thumbnail that pushes the segment over the limit is dropped with 1007.
    const auto thumb = picture(120, 100, 3);  // 36000 bytes of strip
    {
        MemoStream stream;
        stream.initialize(1u << 20);
        Exif_CompWriter w(stream, TIFF_II, nullptr, nullptr);
        ASSERT_EQ(w.open(), 0);
        ASSERT_EQ(describe(w, 40000), 0);
        ASSERT_EQ(w.writeThumbnail(thumb.get(), 1), 0);
        EXPECT_EQ(w.writeRGB(image.get()), 1007);
        EXPECT_EQ(w.thumbnailIFD, nullptr);
        EXPECT_EQ(w.imageIFD->nextIFDOffset(), 0u);
        w.close();
    }
    // The same thumbnail with room for it fits.
    const Comp fits = compFile([&](Exif_CompWriter& w) -> i16 {
        if (i16 e = describe(w, 20000)) return e;
        if (i16 e = w.writeThumbnail(thumb.get(), 1)) return e;
        return w.writeRGB(image.get());
    });
    ASSERT_EQ(fits.status, 0);
    EXPECT_GT(be16(fits.file, 4), 56000);  // the length field counts description and thumbnail
    EXPECT_EQ(djpeg(fits.file, "limits_fit").errors, "");
    // A JPEG thumbnail longer than its 64 KiB stream: the stream's 1002, and no IFD1 placed.
    Image_YCC noise(2, 2);
    ASSERT_EQ(noise.create(256, 256), 0);
    pictures::randomBytes(noise.yPlane, 256 * 256 * 3 / 2, 7);
    {
        MemoStream stream;
        stream.initialize(1u << 20);
        Exif_CompWriter w(stream, TIFF_II, nullptr, nullptr);
        ASSERT_EQ(w.open(), 0);
        ASSERT_EQ(w.writeSubfiles(), 0);
        ASSERT_EQ(w.setThumbnailScaleFactor(1), 0);  // every table entry 1
        EXPECT_EQ(w.writeCompThumbnail(&noise), 1002);
        EXPECT_EQ(w.thumbnailIFD->search(0x0201), nullptr);
        EXPECT_EQ(w.imageIFD->nextIFDOffset(), 0u);
        EXPECT_EQ(w.writeRGB(image.get()), 0);
        EXPECT_EQ(w.close(), 0);
        EXPECT_EQ(djpeg(bytesOf(stream), "limits_1002").errors, "");
    }
}

TEST(Exif_CompWriter, FromDCTCoefficientsReportsItsSizes) {
    const auto rgb = picture(64, 32, 9);
    const auto ycc = yccOf(*rgb, 2, 1);
    std::unique_ptr<i16[]> dct(JPEG_Encoder::forwardDCT(ycc.get()));
    ASSERT_NE(dct, nullptr);
    u32 sizes[4] = {};
    const Comp f = compFile([&](Exif_CompWriter& w) -> i16 {
        if (i16 e = w.writeSubfiles(ycc.get())) return e;
        return w.writeYCCWithDCT(ycc.get(), dct.get(), sizes);
    });
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(sizes[3], be16(f.file, 4) + 2u);
    // The coded bytes of the three components make the scan, bar stuffing and the last byte.
    const auto segs = segments(f.file);
    size_t scan = 2;
    for (const auto& seg : segs) scan += 4 + seg.payload.size();
    const size_t entropy = f.file.size() - scan - 2;
    size_t stuffed = 0;
    for (size_t i = scan; i + 1 < f.file.size(); ++i) stuffed += f.file[i] == 0xFF && f.file[i + 1] == 0;
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_NEAR(double(sizes[0] + sizes[1] + sizes[2]), double(entropy - stuffed), 3.0);
    EXPECT_EQ(find(segs, 0xDD), nullptr);
    const Decoded d = djpeg(f.file, "dct");
    EXPECT_EQ(d.errors, "");
    EXPECT_EQ(d.picture.width, 64);
    MemoStream s;
    Exif_CompWriter w(s, TIFF_II, nullptr, nullptr);
    EXPECT_EQ(w.writeYCCWithDCT(nullptr, dct.get(), sizes), 1000);
    EXPECT_EQ(w.writeYCCWithDCT(ycc.get(), dct.get(), sizes), 1001);
}

}  // namespace
