// The uncompressed Exif writers and the thumbnail kinds every Exif writer offers: files judged by
// exiftool and tiff2rgba, read back by our readers, and the states and records they refuse.
#include <gtest/gtest.h>

#include <numeric>
#include <type_traits>
#include <typeinfo>

#include "imagefile/exif_tables.h"
#include "imagefile/exif_writers.h"
#include "writer_helpers.h"

using kvtest::Bytes;
using namespace wtest;

namespace {

// The tests build small ramp pictures, let a writer turn them into a file in memory, and judge
// that file by reading it back, by running outside tools on it and by looking up single TIFF tags.
// Source holds one picture in every input form, so each result can be compared with the same RGB
// original. A test body returns the first nonzero status it meets, and the tests assert 0 before
// they look at the bytes. Bodies go in a fixed order: the IFDs are placed first, then comes the
// thumbnail, then the main image. The refusal tests expect 1000 for an argument that can't be used
// and 1001 for a call in the wrong state.
enum class Form { RGB, YCC, DIB, Pix };
const char* nameOf(Form f) { return f == Form::RGB ? "rgb" : f == Form::YCC ? "ycc" : f == Form::DIB ? "dib" : "pix"; }

// A picture in each of the forms a writer takes, all from one packed RGB source.
struct Source {
    // hs and vs are the chroma subsampling of the YCC form alone; the other forms keep every
    // pixel's full color. The default 2, 1 is 4:2:2.
    Source(i32 w, i32 h, int seed, i16 hs = 2, i16 vs = 1)
        : rgb(picture(w, h, seed)), ycc(yccOf(*rgb, hs, vs)), dib(dibOf(*rgb)), pix(pixOf(*rgb)) {}
    // Must stay the first member: members are initialized in declaration order, and the other
    // three are built from *rgb.
    std::unique_ptr<Image_RGB> rgb;
    std::unique_ptr<Image_YCC> ycc;
    Bytes dib;
    std::unique_ptr<PixRecord> pix;
    // The pointer for the untyped overloads, borrowed from this Source. It carries no hint of its
    // kind, so the writer has to recognize the record by its content. RGB and YCC would also get
    // the PixMap here, so callers pick the typed overloads for those two first.
    const void* record(Form f) const { return f == Form::DIB ? static_cast<const void*>(dib.data()) : &pix->map; }
};

// Writer appears only in the body, so callers must name it, while Body is deduced from the lambda.
template <class Writer, class Body>
Written uncompFile(Body body, u16 order = TIFF_II) {
    return writtenBy<Writer>(body, order);
}

// exiftool's warnings on these files, and why they are right.
const std::vector<std::string> kUncompKnown = {
    // its TIFF rules ask every GPS IFD for this tag; the tests add only GPSVersionID
    "Missing required TIFF GPS tag 0x001b GPSProcessingMethod",
    // its size check takes 3 bytes a pixel and ignores YCbCr subsampling: the strips hold
    // exactly the data units of the picture
    "Undersized IFD1 StripByteCounts",
    "Undersized IFD0 StripByteCounts",
    // its baseline TIFF rules allow PhotometricInterpretation 0 to 3 only, while TIFF 6.0's YCbCr
    // extension and Exif's uncompressed YCbCr files use 6
    "Invalid value for IFD0 tag 0x0106 PhotometricInterpretation",
};

// Gives null if opening or decoding fails. The image the reader hands out through the pointer
// belongs to the caller from then on, hence the unique_ptr.
std::unique_ptr<Image_RGB> readBackImage(const Bytes& file) {
    Reading r(file);
    Exif_UncompReader reader(r.stream);
    Image_RGB* image = nullptr;
    if (reader.open() || reader.readRGB(image)) return nullptr;
    return std::unique_ptr<Image_RGB>(image);
}

// The flag picks the reader, because compressed and uncompressed Exif files are opened by
// different classes. Null can mean a failed open, a failed read, or a read that succeeded and left
// the pointer null.
std::unique_ptr<Image_RGB> readBackThumbnail(const Bytes& file, bool compressedFile) {
    Reading r(file);
    Image_RGB* image = nullptr;
    if (compressedFile) {
        Exif_CompReader reader(r.stream);
        if (reader.open() || reader.readThumbnail(image)) return nullptr;
    } else {
        Exif_UncompReader reader(r.stream);
        if (reader.open() || reader.readThumbnail(image)) return nullptr;
    }
    return std::unique_ptr<Image_RGB>(image);
}

// As the checks below show, kind 1 is uncompressed RGB, 2 is uncompressed 4:2:2, 3 is uncompressed
// 4:2:0, and 4 and 5 are JPEG. Five kinds by four forms make twenty files.
TEST(Exif_Thumbnails, KindsOneToFiveFromEveryFormReadBack) {
    const Source main(40, 30, 10);
    // The 16 x 8 MCUs of 4:2:2 fit two across and two down, the 16 x 16 MCUs of 4:2:0 two across
    // and one down. No kind has to round the size, so the checks for 32 and 16 hold throughout.
    const Source thumb(32, 16, 60);  // whole MCUs in 4:2:2 and 4:2:0
    for (u16 kind = 1; kind <= 5; ++kind)
        for (Form form : {Form::RGB, Form::YCC, Form::DIB, Form::Pix}) {
            const std::string name = "thumb" + std::to_string(kind) + "_" + nameOf(form);
            SCOPED_TRACE(name);
            const auto f = uncompFile<Exif_UncompRGBWriter>([&](Exif_UncompRGBWriter& w) -> i16 {
                if (i16 e = w.writeSubfiles(main.rgb.get())) return e;
                // RGB and YCC reach the typed overloads; DIB and Pix share the one that takes an
                // untyped record.
                i16 e = form == Form::RGB   ? w.writeThumbnail(thumb.rgb.get(), kind)
                        : form == Form::YCC ? w.writeThumbnail(thumb.ycc.get(), kind)
                                            : w.writeThumbnail(thumb.record(form), kind);
                if (e) return e;
                return w.writeRGB(main.rgb.get());
            });
            ASSERT_EQ(f.status, 0);
            const auto back = readBackThumbnail(f.file, false);
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(back->width, 32);
            ASSERT_EQ(back->height, 16);
            // Exact through RGB strips; YCbCr from these ramps within 6, JPEG within 16.
            const bool exact = kind == 1 && form != Form::YCC;
            // Kind 1 from the YCC form gets the bound 6 although its strips are RGB, since the
            // color was already subsampled before the writer saw it. Kind 1 from a DIB must match
            // exactly, and kind 4 from any form may differ by 16.
            EXPECT_LE(maxDiff(kvtest::rowsOf(*back), kvtest::rowsOf(*thumb.rgb)), exact ? 0 : kind <= 3 ? 6 : 16);
            // The file's structure does not depend on the form: the tools judge one of them.
            if (form != Form::RGB) continue;
            EXPECT_EQ(validationFaults(f.file, name, kUncompKnown), std::vector<std::string>{});
            // Setting KV_DUMP in the environment keeps the files for inspection by hand; the
            // result of the test does not depend on it.
            if (getenv("KV_DUMP")) jpegtest::writeFile("/tmp/i42b_" + name + ".tif", f.file);

            kvtest::Opened tiff(f.file);
            ASSERT_EQ(tiff.opened, 0);
            // The thumbnail is described by the second IFD in the chain, so its Compression tag is
            // read through the next-IFD offset of the first. Reading tiff.ifd instead would give
            // the main image's value.
            TIFF_Subfile ifd1(tiff.storage);
            ASSERT_EQ(ifd1.read(tiff.ifd.nextIFDOffset()), 0);
            u32 compression = 0;
            ASSERT_EQ(ifd1.intValueAt(0x0103, &compression), 0);
            // In TIFF, Compression 1 means uncompressed and 6 means JPEG.
            EXPECT_EQ(compression, kind <= 3 ? 1u : 6u);
            TempFile t(f.file, name + ".tif");
            if (kind >= 4) {
                u32 offset = 0;
                ASSERT_EQ(ifd1.intValueAt(0x0201, &offset), 0);
                // The JPEG stream has to start on an even offset, as TIFF expects of data that
                // offsets point to.
                EXPECT_EQ(offset % 2, 0u);
                // Created empty just to have a path, which the shell redirection below then fills.
                TempFile jpeg(Bytes(), name + ".jpg");
                capture("exiftool -b -ThumbnailImage " + t.path + " > " + jpeg.path);
                const Decoded d = djpeg(jpegtest::readFile(jpeg.path), name);
                EXPECT_EQ(d.errors, "");
                EXPECT_EQ(d.picture.width, 32);
                EXPECT_EQ(d.picture.height, 16);
            } else {
                const std::string sampling = capture("exiftool -s3 -IFD1:PhotometricInterpretation -IFD1:YCbCrSubSampling " + t.path).out;
                // With -s3 exiftool prints bare values, one a line, and nothing for an absent tag.
                // RGB strips carry no YCbCrSubSampling, so kind 1 gives a single line.
                EXPECT_EQ(sampling, kind == 1 ? "RGB\n" : kind == 2 ? "YCbCr\nYCbCr4:2:2 (2 1)\n" : "YCbCr\nYCbCr4:2:0 (2 2)\n");
            }
        }
}

// The first half checks the size a decoder sees after rounding, the second the exact bytes that
// padding leads to.
TEST(Exif_Thumbnails, OddSizesRoundUpAndPadToWholeMCUs) {
    // 100 x 75 as kind 5 becomes 100 x 76 in 4:2:0, coded as 112 x 80.
    const Source main(16, 16, 0);
    const auto small = picture(100, 75, 30);
    const auto f = uncompFile<Exif_UncompRGBWriter>([&](Exif_UncompRGBWriter& w) -> i16 {
        if (i16 e = w.writeSubfiles(main.rgb.get())) return e;
        if (i16 e = w.writeThumbnail(small.get(), 5)) return e;
        return w.writeRGB(main.rgb.get());
    });
    ASSERT_EQ(f.status, 0);
    Reading r(f.file);
    Exif_UncompReader reader(r.stream);
    ASSERT_EQ(reader.open(), 0);
    // Much larger than the thumbnail, so zeros follow the JPEG data. The decoder has to stop at
    // the end marker without a complaint.
    Bytes jpeg(65536);
    ASSERT_EQ(reader.getCompThumbnail(jpeg.data(), u32(jpeg.size())), 0);
    const Decoded d = djpeg(jpeg, "thumb_100x75");
    EXPECT_EQ(d.errors, "");
    EXPECT_EQ(d.picture.width, 100);
    // 76 is the height made even for 4:2:0. Neither the 75 of the source nor the 80 rows actually
    // coded may show up in the frame.
    EXPECT_EQ(d.picture.height, 76);

    // 162 x 122 in 4:2:0 is coded from a copy padded to 176 x 128 with luma 165 and chroma 128,
    // while its frame says 162 x 122: the same bytes as a JPEG of that copy made by hand.
    const auto ycc = yccOf(*picture(162, 122, 50), 2, 2);
    // 162 / 16 rounds up to 11 MCUs and 122 / 16 to 8, which gives 176 x 128, with chroma planes
    // of half that, 88 x 64.
    Image_YCC padded(2, 2);
    ASSERT_EQ(padded.create(176, 128), 0);
    padded.positioning = Image_Centered;
    // The planes are filled first and the picture is copied over them, so that only the 14 columns
    // on the right and the 6 rows at the bottom keep the padding values.
    std::memset(padded.yPlane, 165, 176 * 128);
    std::memset(padded.cbPlane, 128, 88 * 64);
    std::memset(padded.crPlane, 128, 88 * 64);
    // Source and target rows have different lengths, so each plane needs its own step: luma row 2
    // is read from byte 324 and written at byte 352. The planes are taken as packed, with no gap
    // between rows.
    for (int y = 0; y < 122; ++y) std::memcpy(padded.yPlane + y * 176, ycc->yPlane + y * 162, 162);
    for (int y = 0; y < 61; ++y) {
        std::memcpy(padded.cbPlane + y * 88, ycc->cbPlane + y * 81, 81);
        std::memcpy(padded.crPlane + y * 88, ycc->crPlane + y * 81, 81);
    }
    MemoStream byHand;
    byHand.initialize(65536);
    JPEG_JIFWriter j(byHand);
    // The streams are compared byte for byte, so the tables, their ids and their order must equal
    // what the thumbnail writer emits. That includes a third quantization table with the same
    // values as the second.
    j.addQuantizeTable(0, JPEG_JIFWriter::defaultQuantizeTableForLuma);
    j.addQuantizeTable(1, JPEG_JIFWriter::defaultQuantizeTableForChroma);
    j.addQuantizeTable(2, JPEG_JIFWriter::defaultQuantizeTableForChroma);
    j.selectQuantizeTable(0, 1, 2);
    j.addHuffmanTable(0x00, JPEG_JIFWriter::defaultHuffmanTableForLumaDC);
    j.addHuffmanTable(0x10, JPEG_JIFWriter::defaultHuffmanTableForLumaAC);
    j.addHuffmanTable(0x01, JPEG_JIFWriter::defaultHuffmanTableForChromaDC);
    j.addHuffmanTable(0x11, JPEG_JIFWriter::defaultHuffmanTableForChromaAC);
    // The byte is read differently here than in addHuffmanTable. There the high digit is the
    // class, 0 for DC and 1 for AC, and the low digit the id; here the digits are the DC and the
    // AC table of a component, so 0x11 is DC table 1 with AC table 1.
    j.selectHuffmanTable(0x00, 0x11, 0x11);
    // Tables are registered before open and written after it; the rest follows the order of a JPEG
    // stream: tables, frame, scan, coded data, end.
    ASSERT_EQ(j.open(), 0);
    ASSERT_EQ(j.writeQuantizeTable(), 0);
    ASSERT_EQ(j.writeHuffmanTable(), 0);
    ASSERT_EQ(j.writeFrame(162, 122, 2, 2), 0);
    ASSERT_EQ(j.writeScan(), 0);
    ASSERT_EQ(j.writeYCCImage(&padded), 0);
    ASSERT_EQ(j.close(), 0);
    const auto g = uncompFile<Exif_UncompRGBWriter>([&](Exif_UncompRGBWriter& w) -> i16 {
        if (i16 e = w.writeSubfiles(main.rgb.get())) return e;
        if (i16 e = w.writeCompThumbnail(ycc.get())) return e;
        return w.writeRGB(main.rgb.get());
    });
    ASSERT_EQ(g.status, 0);
    Reading r2(g.file);
    Exif_UncompReader reader2(r2.stream);
    ASSERT_EQ(reader2.open(), 0);
    u32 length = 0;
    // The length from tag 0x0202 makes the buffer exactly as long as the stream, so the comparison
    // below covers its size too and sees no zeros after its end.
    ASSERT_EQ(reader2.ifd1()->intValueAt(0x0202, &length), 0);
    Bytes written(length);
    ASSERT_EQ(reader2.getCompThumbnail(written.data(), length), 0);
    EXPECT_EQ(written, bytesOf(byHand));
    EXPECT_EQ(djpeg(written, "thumb_162").picture.width, 162);
}

TEST(Exif_Thumbnails, KindsOutsideOneToFiveAndNullImages) {
    const Source s(16, 16, 0);
    MemoStream stream;
    stream.initialize(1u << 16);
    Exif_UncompRGBWriter rgbWriter(stream, TIFF_II, nullptr, nullptr);
    ASSERT_EQ(rgbWriter.open(), 0);
    EXPECT_EQ(rgbWriter.writeThumbnail(s.record(Form::DIB), 6), 0);  // this writer alone
    EXPECT_EQ(rgbWriter.writeThumbnail(s.record(Form::Pix), 0), 0);
    EXPECT_EQ(rgbWriter.writeThumbnail(s.rgb.get(), 6), 1000);
    EXPECT_EQ(rgbWriter.writeThumbnail(s.ycc.get(), 6), 1000);
    // The casts choose the overload, since a bare nullptr would fit several. A null thumbnail
    // counts as nothing to do and gives 0.
    EXPECT_EQ(rgbWriter.writeThumbnail(static_cast<const Image_RGB*>(nullptr), 1), 0);
    EXPECT_EQ(rgbWriter.writeThumbnail(static_cast<const Image_YCC*>(nullptr), 4), 0);
    EXPECT_EQ(rgbWriter.writeCompThumbnail(nullptr), 0);
    const u8 notARecord[64] = {};
    // Kind 1 is valid, so this 1000 can only come from the record: its zero bytes are recognized
    // as neither a DIB nor a PixMap.
    EXPECT_EQ(rgbWriter.writeThumbnail(notARecord, 1), 1000);
    // Counted after all the calls above, accepted and refused alike: none of them may leave an
    // entry behind.
    EXPECT_EQ(rgbWriter.thumbnailIFD->entryCount(), 0);
    EXPECT_EQ(rgbWriter.close(), 0);

    MemoStream other;
    other.initialize(1u << 16);
    Exif_UncompYCCWriter yccWriter(other, TIFF_II, nullptr, nullptr);
    ASSERT_EQ(yccWriter.open(), 0);
    EXPECT_EQ(yccWriter.writeThumbnail(s.record(Form::DIB), 6), 1000);
    Exif_CompWriter comp(other, TIFF_II, nullptr, nullptr);
    // comp is never opened, yet this gives 1000, not 1001, so the kind is checked before the
    // state. With the valid kind 2, closedWriterRefuses gets 1001 from the same class.
    EXPECT_EQ(comp.writeThumbnail(s.record(Form::DIB), 6), 1000);
    EXPECT_EQ(comp.setThumbnailScaleFactor(0), 1000);
    // A refused factor must not replace the one already set.
    EXPECT_EQ(comp.thumbnailScaleFactor, 1024);
}

// The value becomes part of the file name in the test below. The two YCC layouts share one writer
// class and differ only in its parameters.
enum class Main { RGB, Planar, YCC422, YCC420 };

// One whole file: IFDs, a GPS entry, an RGB thumbnail and the main image from `form`.
template <class Writer>
i16 writeWhole(Writer& w, const Source& s, Form form, const Image_RGB& thumbnail) {
    // The entry is added before writeSubfiles places the IFDs, so that the GPS IFD has something
    // in it by then. Its value can follow later, because atPut fills an entry that already exists.
    if (i16 e = w.gpsIFD->add(0x0000, TIFF_BYTE, 4)) return e;
    i16 e = form == Form::RGB   ? w.writeSubfiles(s.rgb.get())
            : form == Form::YCC ? w.writeSubfiles(s.ycc.get())
                                : w.writeSubfiles(s.record(form));
    if (e) return e;
    const u8 version[4] = {2, 3, 0, 0};
    if (i16 e2 = w.gpsIFD->atPut(0x0000, version)) return e2;
    if (i16 e2 = w.writeThumbnail(&thumbnail, 1)) return e2;
    return form == Form::RGB   ? w.writeRGB(s.rgb.get())
           : form == Form::YCC ? w.writeYCC(s.ycc.get())
                               : w.writeImage(s.record(form));
}

template <class Writer>
Written wholeFile(Main main, const Source& s, Form form, const Image_RGB& thumbnail, u16 order) {
    const auto u = uncompFile<Writer>(
        [&](Writer& w) -> i16 {
            // The call is compiled for the YCbCr writer alone, and the other writers never use
            // main. It has to come before writeSubfiles, which places the IFDs these parameters
            // describe.
            if constexpr (std::is_same_v<Writer, Exif_UncompYCCWriter>) {
                const bool v2 = main == Main::YCC420;
                // 4:2:2 passes 2, 1, 2 and 4:2:0 passes 2, 2, 1. The third value matches TIFF's
                // YCbCrPositioning, where 1 is centered and 2 co-sited.
                if (i16 e = w.setYCCParams(2, v2 ? 2 : 1, v2 ? 1 : 2, nullptr)) return e;
            }
            return writeWhole(w, s, form, thumbnail);
        },
        order);
    return u;
}

TEST(Exif_UncompWriters, EveryWriterFromEveryFormGivesItsPixelsBack) {
    const auto thumbnail = picture(16, 12, 90);
    for (Main main : {Main::RGB, Main::Planar, Main::YCC422, Main::YCC420})
        for (Form form : {Form::RGB, Form::YCC, Form::DIB, Form::Pix}) {
            const bool ycc = main == Main::YCC422 || main == Main::YCC420;
            const std::string name = std::string("uncomp") + std::to_string(int(main)) + "_" + nameOf(form);
            SCOPED_TRACE(name);
            // For the 4:2:0 layout the YCC form is subsampled the same way as the file, otherwise
            // it is 4:2:2.
            const Source s(40, 30, 10, 2, main == Main::YCC420 ? 2 : 1);
            const u16 order = form == Form::DIB ? TIFF_MM : TIFF_II;  // both byte orders
            // The layout is known only at run time but the writer is a template argument, so each
            // class is spelled out.
            const Written f = main == Main::RGB      ? wholeFile<Exif_UncompRGBWriter>(main, s, form, *thumbnail, order)
                                  : main == Main::Planar ? wholeFile<Exif_UncompPlanarRGBWriter>(main, s, form, *thumbnail, order)
                                                         : wholeFile<Exif_UncompYCCWriter>(main, s, form, *thumbnail, order);
            ASSERT_EQ(f.status, 0);
            // RGB strips hold the pixels exactly; through YCbCr, these ramps come back within 5.
            const bool exact = !ycc && form != Form::YCC;
            // RGB strips from a PixMap must match exactly, while planar RGB from the YCC form may
            // be off by 5.
            const int bound = exact ? 0 : 5;
            const auto back = readBackImage(f.file);
            ASSERT_NE(back, nullptr);
            EXPECT_LE(maxDiff(kvtest::rowsOf(*back), kvtest::rowsOf(*s.rgb)), bound);
            const auto thumb = readBackThumbnail(f.file, false);
            ASSERT_NE(thumb, nullptr);
            // Exact for all sixteen files, because the thumbnail always goes in as RGB with kind
            // 1, whatever the main image is.
            EXPECT_EQ(kvtest::rowsOf(*thumb), kvtest::rowsOf(*thumbnail));
            Reading r(f.file);
            Exif_UncompReader reader(r.stream);
            ASSERT_EQ(reader.open(), 0);
            ASSERT_NE(reader.gpsIFD(), nullptr);
            u8 version[4] = {};
            EXPECT_EQ(reader.gpsIFD()->valueAt(0x0000, version), 0);
            // The array starts as zeros, so the 3 can only have come from the file.
            EXPECT_EQ(version[1], 3);
            // tiff2rgba decodes what our reader does, RGBA rows.
            const Bytes rgba = kvtest::tiff2rgba(f.file, name);
            ASSERT_EQ(rgba.size(), size_t(4 * 40 * 30));
            Bytes rgb;
            // Drops the alpha byte of each pixel, 4800 bytes becoming 3600, to match the layout of
            // rowsOf.
            for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
            // A second opinion on the pixels: a mistake that our writer and reader share would
            // cancel out in readBackImage but not here.
            EXPECT_LE(maxDiff(rgb, kvtest::rowsOf(*s.rgb)), bound);
            if (form != Form::RGB) continue;  // one form per writer for exiftool
            EXPECT_EQ(validationFaults(f.file, name, kUncompKnown), std::vector<std::string>{});
        }
}

// The cases are separate files, but later ones reuse the pictures s, tiny and dib of earlier ones.
TEST(Exif_UncompWriters, EdgeCases) {
    // 101 x 50 RGB into the YCbCr writer's defaults: 102 wide, data units Y Y Cb Cr.
    const auto odd = picture(101, 50, 0);
    const auto f = uncompFile<Exif_UncompYCCWriter>([&](Exif_UncompYCCWriter& w) -> i16 {
        if (i16 e = w.writeSubfiles(odd.get())) return e;
        return w.writeRGB(odd.get());
    });
    ASSERT_EQ(f.status, 0);
    {
        kvtest::Opened t(f.file);
        ASSERT_EQ(t.opened, 0);
        u32 width = 0, height = 0;
        EXPECT_EQ(t.ifd.intValueAt(0x0100, &width), 0);
        EXPECT_EQ(t.ifd.intValueAt(0x0101, &height), 0);
        EXPECT_EQ(width, 102u);
        EXPECT_EQ(height, 50u);
        const u32 n = t.ifd.countAt(0x0117);
        std::vector<u32> counts(n);
        ASSERT_EQ(t.ifd.intValueAt(0x0117, counts.data()), 0);
        // A data unit of 4 bytes covers two pixels, so a row of 102 takes 51 units or 204 bytes,
        // and 50 rows take 10200.
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0u), 102u * 50 * 2);
        u16 sampling[2] = {};
        EXPECT_EQ(t.ifd.valueAt(0x0212, sampling), 0);
        EXPECT_EQ(sampling[0], 2);
        EXPECT_EQ(sampling[1], 1);
    }
    // The planar writer's writeYCC of a 4:2:0 picture stores three full planes.
    const Source s(40, 30, 0, 2, 2);
    const auto p = uncompFile<Exif_UncompPlanarRGBWriter>([&](Exif_UncompPlanarRGBWriter& w) -> i16 {
        if (i16 e = w.writeSubfiles(s.ycc.get())) return e;
        return w.writeYCC(s.ycc.get());
    });
    ASSERT_EQ(p.status, 0);
    {
        kvtest::Opened t(p.file);
        ASSERT_EQ(t.opened, 0);
        const u32 n = t.ifd.countAt(0x0117);
        std::vector<u32> counts(n);
        ASSERT_EQ(t.ifd.intValueAt(0x0117, counts.data()), 0);
        // Each plane has its own strips, equally many per plane. Chroma left at 4:2:0 would make
        // the total below 1800 bytes instead of 3600.
        EXPECT_EQ(n % 3, 0u);
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0u), 3u * 40 * 30);
    }
    // A 3 x 2 DIB comes out top-down in red, green, blue.
    const auto tiny = picture(3, 2, 100);
    const Bytes dib = dibOf(*tiny);
    const auto d = uncompFile<Exif_UncompRGBWriter>([&](Exif_UncompRGBWriter& w) -> i16 {
        if (i16 e = w.writeSubfiles(dib.data())) return e;
        return w.writeImage(dib.data());
    });
    ASSERT_EQ(d.status, 0);
    const auto back = readBackImage(d.file);
    ASSERT_NE(back, nullptr);
    // Equality is exact, so rows left upside down or red and blue left swapped would both show.
    EXPECT_EQ(kvtest::rowsOf(*back), kvtest::rowsOf(*tiny));
    // The GPS IFD placed through writeGPSSubfiles before the image's IFDs.
    const auto g = uncompFile<Exif_UncompPlanarRGBWriter>([&](Exif_UncompPlanarRGBWriter& w) -> i16 {
        const u8 version[4] = {2, 3, 0, 0};
        if (i16 e = w.gpsIFD->add(0x0000, TIFF_BYTE, 4)) return e;
        if (i16 e = w.gpsIFD->atPut(0x0000, version)) return e;
        // The value goes in before this call because the GPS IFD is written here; writeAll then
        // adds the main image with tiny as its thumbnail, which is why ifd1 exists below.
        if (i16 e = w.writeGPSSubfiles()) return e;
        return w.writeAll(s.rgb.get(), tiny.get());
    });
    ASSERT_EQ(g.status, 0);
    {
        Reading r(g.file);
        Exif_UncompReader reader(r.stream);
        ASSERT_EQ(reader.open(), 0);
        ASSERT_NE(reader.gpsIFD(), nullptr);
        EXPECT_EQ(reader.gpsIFD()->countAt(0x0000), 4u);
        EXPECT_NE(reader.ifd1(), nullptr);
        EXPECT_EQ(validationFaults(g.file, "uncomp_gps", kUncompKnown), std::vector<std::string>{});
    }
    // A record that is neither a DIB nor a 32-bit PixMap: 1000, and no IFD placed.
    Bytes notDIB = dib;
    // A DIB begins with the size of its header, low byte first, and no DIB header is 41 bytes
    // long.
    notDIB[0] = 41;
    MemoStream stream;
    stream.initialize(1u << 16);
    Exif_UncompRGBWriter w(stream, TIFF_II, nullptr, nullptr);
    ASSERT_EQ(w.open(), 0);
    EXPECT_EQ(w.writeSubfiles(notDIB.data()), 1000);
    // Offset 0 means the IFD has no place in the file, so the record was refused before anything
    // was laid out.
    EXPECT_EQ(w.imageIFD->ifdOffset(), 0u);
    EXPECT_EQ(w.writeImage(notDIB.data()), 1000);
    // Unlike a null thumbnail, which gives 0, a null main image is an error.
    EXPECT_EQ(w.writeSubfiles(static_cast<const Image_RGB*>(nullptr)), 1000);
}

// Every operation of a closed writer gives 1001, and so does a second open.
template <class Writer>
void closedWriterRefuses() {
    // Names the writer class in a failure message, as the same lines run for each of them.
    SCOPED_TRACE(typeid(Writer).name());
    const Source s(16, 16, 0);
    MemoStream stream;
    stream.initialize(1u << 16);
    Writer w(stream, TIFF_II, nullptr, nullptr);
    // The arguments from here to close are all valid, so the closed state is the only reason left
    // to refuse.
    EXPECT_EQ(w.writeSubfiles(s.rgb.get()), 1001);
    EXPECT_EQ(w.writeSubfiles(s.ycc.get()), 1001);
    EXPECT_EQ(w.writeSubfiles(s.record(Form::DIB)), 1001);
    EXPECT_EQ(w.writeGPSSubfiles(), 1001);
    EXPECT_EQ(w.writeRGB(s.rgb.get()), 1001);
    EXPECT_EQ(w.writeYCC(s.ycc.get()), 1001);
    EXPECT_EQ(w.writeImage(s.record(Form::Pix)), 1001);
    EXPECT_EQ(w.writeAll(s.rgb.get(), s.rgb.get()), 1001);
    EXPECT_EQ(w.writeThumbnail(s.rgb.get(), 2), 1001);
    EXPECT_EQ(w.writeCompThumbnail(s.ycc.get()), 1001);
    EXPECT_EQ(w.close(), 1001);
    ASSERT_EQ(w.open(), 0);
    EXPECT_EQ(w.open(), 1001);
    // The refused second open must leave the writer open, or this close would give 1001 as well.
    EXPECT_EQ(w.close(), 0);
}

TEST(Exif_UncompWriters, ClosedWritersRefuse) {
    closedWriterRefuses<Exif_UncompRGBWriter>();
    closedWriterRefuses<Exif_UncompYCCWriter>();
    closedWriterRefuses<Exif_UncompPlanarRGBWriter>();
    closedWriterRefuses<Exif_CompWriter>();
    MemoStream stream;
    // setYCCParams is not among the calls the template makes, so it is tried here, with values
    // that an open writer accepts.
    Exif_UncompYCCWriter w(stream, TIFF_II, nullptr, nullptr);
    EXPECT_EQ(w.setYCCParams(2, 1, 2, nullptr), 1001);
}

}  // namespace
