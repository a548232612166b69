// The main image and thumbnail of the Exif readers in their four forms, against djpeg and the
// TIFF fixtures, and Exif_Information against what exiftool wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

#include "image_builders.h"
#include "jpeg_helpers.h"
#include "imagefile/exif_information.h"
#include "imagefile/exif_reader.h"

using kvtest::Bytes;
using kvtest::Ent;
using kvtest::StripImage;
using kvtest::Tiff;

namespace {

// The directory comes from a macro that has to expand to a string literal, since std::string is
// built from it directly.
std::string fixture(const std::string& name) { return std::string(KV_IMAGEFILE_FIXTURES_DIR) + "/" + name; }

// A path that can't be opened gives an empty result, not an error. A missing fixture therefore
// shows up later, when a reader's open or a width check fails.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An input file held in memory with a stream opened over it. The declaration order matters: length
// is initialised from the member bytes, which must already hold the moved-in data. The stream is
// handed the addresses of both members, so keep a Buffer alive and in place while a reader works
// on its stream.
struct Buffer {
    explicit Buffer(Bytes b) : bytes(std::move(b)), length(u32(bytes.size())) { stream.open(bytes.data(), &length, false); }
    Bytes bytes;
    u32 length;
    FileStream stream;
};

// Packed RGB rows of a P6 file; empty when it is none.
struct Picture {
    // A width of 0 marks a picture that could not be made. The tests assert on it before they
    // trust a reference.
    int width = 0, height = 0;
    Bytes rgb;  // 3 bytes a pixel, rows top-down
    std::array<int, 3> at(int x, int y) const {
        const u8* p = &rgb[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

Picture readPPM(const Bytes& b) {
    Picture p;
    int max = 0, used = 0;
    // The %n stores how many characters the header took and doesn't count as a conversion, so a
    // complete header returns 3. For "P6 37 29 255" used becomes 12.
    if (b.size() < 2 || std::sscanf(reinterpret_cast<const char*>(b.data()), "P6 %d %d %d%n", &p.width, &p.height, &max, &used) != 3)
        return {};
    // One whitespace byte separates the header from the samples, hence the + 1. With used at 12
    // the pixels start at offset 13.
    p.rgb.assign(b.begin() + used + 1, b.end());
    return p;
}

// What djpeg makes of a JPEG file, without fancy upsampling as the codec's tests compare.
Picture djpeg(const std::string& path) {
    // Tests run in parallel processes: a file name of this process's own.
    const std::string out = ::testing::TempDir() + "exif_image_djpeg_" + std::to_string(getpid()) + ".ppm";
    // A failed or missing djpeg yields the default Picture, whose width of 0 trips the callers'
    // ASSERT_GT.
    if (std::system(("djpeg -dct int -nosmooth -outfile " + out + " " + path).c_str()) != 0) return {};
    Picture p = readPPM(readFile(out));
    std::remove(out.c_str());
    return p;
}

// Drops whatever padding the image's rows carry, stepping by rowBytes but copying width * 3 bytes,
// so that pictures from differently padded buffers can be compared byte for byte.
Picture packed(const Image_RGB& image) {
    Picture p{image.width, image.height, {}};
    for (i32 y = 0; y < image.height; ++y)
        for (i32 x = 0; x < image.width; ++x) {
            const u8* q = image.data + size_t(y) * image.rowBytes + size_t(x) * 3;
            p.rgb.insert(p.rgb.end(), q, q + 3);
        }
    return p;
}

// The rows of a DIB buffer (bottom-up, blue first) as packed RGB; the header checked.
Picture fromDIB(const Bytes& dib, int w, int h) {
    // The first 16 bytes of a BITMAPINFOHEADER, little-endian: header size 40, width, height, one
    // plane, 24 bits a pixel. The height is positive, which in a DIB means bottom-up rows. For 37
    // x 29 the bytes are 40 0 0 0, 37 0 0 0, 29 0 0 0, 1 0, 24 0. The header fields after these
    // are not compared.
    const u8 header[16] = {40, 0, 0, 0, u8(w), u8(w >> 8), 0, 0, u8(h), u8(h >> 8), 0, 0, 1, 0, 24, 0};
    EXPECT_EQ(std::memcmp(dib.data(), header, 16), 0);
    // DIB rows are padded to a multiple of four bytes: 37 pixels take 111 bytes, and (111 + 3) &
    // ~3 gives 112.
    const size_t row = (size_t(w) * 3 + 3) & ~size_t(3);
    Picture p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Picture row y lies at stored row h - 1 - y, so the top row is the last one in the
            // buffer.
            const u8* q = &dib[40 + size_t(h - 1 - y) * row + 3 * size_t(x)];
            p.rgb.insert(p.rgb.end(), {q[2], q[1], q[0]});
        }
    return p;
}

// A PixMap over `pixels`, with a flag above the row bytes' low 14 bits.
PixMap pixMap(Bytes& pixels, int w, int h, i16 pixelSize = 32) {
    // Eight spare bytes a row make the stride differ from 4 * w. Code that assumed tightly packed
    // rows would put the second row in the wrong place and fail the comparison.
    const int rowBytes = 4 * w + 8;
    // The 0xEE filling makes unwritten pixels visible: fromPixMap expects the first byte of a
    // pixel to be 0.
    pixels.assign(size_t(rowBytes) * h, 0xEE);
    PixMap pm{};
    pm.baseAddress = pixels.data();
    // For a width of 320 the stride is 1288, or 0x0508, and the field holds 0x8508. A reader has
    // to mask the flag off before using it as a distance. The 14 bits also limit w to 4093 here.
    pm.rowBytes = i16(0x8000 | rowBytes);
    pm.pixelType = 16;
    pm.pixelSize = pixelSize;
    pm.componentCount = 3;
    pm.componentSize = 8;
    return pm;
}

// Reads back a buffer laid out by pixMap, so the stride here must stay equal to the one there. A
// pixel is a zero byte followed by red, green and blue.
Picture fromPixMap(const Bytes& pixels, int w, int h) {
    const size_t row = 4 * size_t(w) + 8;
    Picture p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const u8* q = &pixels[size_t(y) * row + 4 * size_t(x)];
            EXPECT_EQ(q[0], 0);
            p.rgb.insert(p.rgb.end(), {q[1], q[2], q[3]});
        }
    return p;
}

// The largest difference on a channel and the mean difference.
std::pair<int, double> difference(const Picture& a, const Picture& b) {
    // These checks report a size mismatch but let the function run on, and the length test below
    // then keeps the loop from indexing past the shorter picture.
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // 999 lies above the bounds the tests use, so pictures that are empty or of unequal length
    // fail the caller's check too instead of passing as equal.
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return {999, 999};
    int most = 0;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const int d = std::abs(int(a.rgb[i]) - int(b.rgb[i]));
        most = std::max(most, d);
        sum += d;
    }
    // The mean is taken over channel samples, not pixels. One sample in ten off by 1 gives 0.1.
    return {most, sum / double(a.rgb.size())};
}

// The exact size of a 24-bit DIB with its 40-byte header. For 10 x 2 a row is 30 bytes padded to
// 32, giving 40 + 2 * 32 = 104.
size_t dibSizeFor(int w, int h) { return 40 + size_t(h) * ((size_t(w) * 3 + 3) & ~size_t(3)); }

// ---- Exif JPEG main image

class ExifJPEG : public ::testing::TestWithParam<const char*> {};

// The RGB picture is the pivot: it is held against djpeg within a tolerance, and the other forms
// are then held against it. One reader serves the reads in turn, so a whole-image read must work
// again after an earlier one has finished.
TEST_P(ExifJPEG, FourFormsAgreeWithEachOtherAndWithDjpeg) {
    const std::string path = fixture(GetParam());
    const Picture ref = djpeg(path);
    ASSERT_GT(ref.width, 0);
    Buffer b(readFile(path));
    Exif_CompReader r(b.stream);
    ASSERT_EQ(r.open(), 0);
    const int w = int(r.imageWidth()), h = int(r.imageHeight());
    ASSERT_EQ(w, ref.width);

    Image_RGB* rgb = nullptr;
    ASSERT_EQ(r.readRGB(rgb), 0);
    // A successful read hands the picture to the caller. Taking ownership at once frees it even
    // when a later ASSERT leaves the test.
    std::unique_ptr<Image_RGB> ownedRGB(rgb);
    const Picture fromRGB = packed(*rgb);
    auto [most, mean] = difference(fromRGB, ref);
    // The codec's bound against djpeg; the saturated plasma of the ImageMagick file meets the
    // clamps, where the two colour conversions round further apart.
    const bool saturated = std::string(GetParam()) == "ii_magick.jpg";
    EXPECT_LE(most, saturated ? 8 : 3);
    EXPECT_LT(mean, 0.15);

    // The buffer starts as 0xEE so that rows left unwritten differ from the RGB picture. The DIB
    // and PixMap forms must match it exactly, with no rounding tolerance.
    Bytes dib(dibSizeFor(w, h), 0xEE);
    ASSERT_EQ(r.readImageDIB(dib.data(), u32(dib.size())), 0);
    EXPECT_EQ(fromDIB(dib, w, h).rgb, fromRGB.rgb);

    Bytes pixels;
    PixMap pm = pixMap(pixels, w, h);
    ASSERT_EQ(r.readImagePixMap(&pm), 0);
    EXPECT_EQ(fromPixMap(pixels, w, h).rgb, fromRGB.rgb);

    Image_YCC* ycc = nullptr;
    ASSERT_EQ(r.readYCC(ycc), 0);
    std::unique_ptr<Image_YCC> ownedYCC(ycc);
    // The YCC picture has an even width, so an odd one gains a column: 101 becomes 102, while 320
    // stays 320.
    EXPECT_EQ(ycc->width, (w + 1) & ~1);
    EXPECT_EQ(ycc->positioning, Image_Centered);  // what the file's YCbCrPositioning says
    std::unique_ptr<Image_RGB> converted(ycc->asRGB());
    ASSERT_TRUE(converted);
    // The converted picture may be wider or taller than the file's image because of the added
    // column and row. They are cut off here, as difference needs pictures of equal size.
    Picture cropped{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const u8* q = converted->data + size_t(y) * converted->rowBytes + 3 * size_t(x);
            cropped.rgb.insert(cropped.rgb.end(), q, q + 3);
        }
    // Going through the YCC planes and converting afterwards may round differently from the direct
    // RGB read, so one step a channel is allowed.
    EXPECT_LE(difference(cropped, fromRGB).first, 1);

    // Bands of 16 lines hold the frame's rows, the same samples as the whole image.
    i32 row = 0;
    // The guard ends the test if the reader keeps returning bands without finishing. A hundred
    // bands of 16 lines cover 1600 rows.
    for (int guard = 0; guard < 100; ++guard) {
        Image_YCC* band = nullptr;
        ASSERT_EQ(r.readYCCLines(band, 16), 0);
        std::unique_ptr<Image_YCC> owned(band);
        EXPECT_EQ(band->positioning, Image_Centered);
        // Rows at or beyond h are padding and are skipped. Just the first w luma samples are
        // compared, while the offsets use the two pictures' own widths as strides.
        for (i32 y = 0; y < band->height && row + y < h; ++y)
            ASSERT_EQ(std::memcmp(band->yPlane + size_t(y) * band->width, ycc->yPlane + size_t(row + y) * ycc->width, size_t(w)), 0)
                << "row " << row + y;
        row += band->height;
        // The band read that completes the image leaves the decompressor null, and this is how the
        // loop knows to stop. Another call would be a new read, not an end marker.
        if (!r.jpegReader().decompressor) break;
    }
    // At least, not exactly: the last band may carry padding rows, so the total can exceed the
    // image height.
    EXPECT_GE(row, h);
}

// The names are opened as fixtures, and the test body also compares against "ii_magick.jpg" to
// widen its tolerance. Rename that file in both places.
INSTANTIATE_TEST_SUITE_P(Fixtures, ExifJPEG,
                         ::testing::Values("mm_cjpeg.jpg", "ii_magick.jpg", "odd420.jpg", "odd444.jpg", "small10x2.jpg"));

TEST(Exif_CompReader, OddSizesRepeatTheLastColumnAndRow) {
    for (const char* name : {"odd420.jpg", "odd444.jpg"}) {
        Buffer b(readFile(fixture(name)));
        Exif_CompReader r(b.stream);
        ASSERT_EQ(r.open(), 0);
        Image_YCC* ycc = nullptr;
        ASSERT_EQ(r.readYCC(ycc), 0);
        std::unique_ptr<Image_YCC> owned(ycc);
        // True for the file with halved chroma in both directions. It decides whether the height
        // is rounded up as well as the width.
        const bool sub = std::string(name) == "odd420.jpg";
        EXPECT_EQ(ycc->width, 102) << name;
        // Vertical chroma halving needs an even number of rows, so 75 becomes 76. Without it the
        // height stays 75.
        EXPECT_EQ(ycc->height, sub ? 76 : 75) << name;
        for (i32 y = 0; y < ycc->height; ++y)
            EXPECT_EQ(ycc->yPlane[size_t(y) * 102 + 101], ycc->yPlane[size_t(y) * 102 + 100]) << name << " row " << y;
        if (sub) {
            // Row 75 is the added one and must equal row 74 over its full stride of 102 bytes.
            EXPECT_EQ(std::memcmp(ycc->yPlane + 75 * 102, ycc->yPlane + 74 * 102, 102), 0);
        } else {
            // One chroma sample a column: the added one repeats the last.
            ASSERT_EQ(ycc->chromaWidth, 102);
            for (i32 y = 0; y < ycc->chromaRows(); ++y) {
                EXPECT_EQ(ycc->cbPlane[size_t(y) * 102 + 101], ycc->cbPlane[size_t(y) * 102 + 100]);
                EXPECT_EQ(ycc->crPlane[size_t(y) * 102 + 101], ycc->crPlane[size_t(y) * 102 + 100]);
            }
        }
    }
}

TEST(Exif_CompReader, CallerBuffersAreCheckedFirst) {
    Buffer b(readFile(fixture("small10x2.jpg")));
    Exif_CompReader r(b.stream);
    ASSERT_EQ(r.open(), 0);
    // Exactly what a 10 x 2 picture needs: 40 bytes of header and two rows of 32. One byte less
    // must be refused.
    Bytes dib(104, 0xEE);
    EXPECT_EQ(r.readImageDIB(dib.data(), 103), IF_OutOfRange);
    // A refused call must leave the buffer alone, so the 104 filler bytes are still there.
    EXPECT_EQ(std::count(dib.begin(), dib.end(), 0xEE), 104);
    EXPECT_EQ(r.readImageDIB(dib.data(), 104), 0);
    Bytes pixels;
    // A depth of 24 is refused: the readers write four bytes a pixel and expect a pixelSize of 32.
    PixMap pm = pixMap(pixels, 10, 2, 24);
    EXPECT_EQ(r.readImagePixMap(&pm), IF_OutOfRange);
    pm = pixMap(pixels, 10, 2);
    // Ten pixels need 40 bytes a row, so 39 is the largest stride that must fail.
    pm.rowBytes = 4 * 10 - 1;  // rows that would overlap
    EXPECT_EQ(r.readImagePixMap(&pm), IF_OutOfRange);
    pm = pixMap(pixels, 10, 2);
    pm.baseAddress = nullptr;
    EXPECT_EQ(r.readImagePixMap(&pm), IF_OutOfRange);

    // Constructed but not opened. The stream and the buffers are good, so the error can come from
    // nothing but the missing open.
    Exif_CompReader closed(b.stream);
    Image_RGB* rgb = nullptr;
    EXPECT_EQ(closed.readRGB(rgb), IF_WrongState);
    EXPECT_EQ(closed.readImageDIB(dib.data(), 104), IF_WrongState);
}

// A frame header that promises more blocks than the bytes after SOS can hold: refused before
// any picture is made.
TEST(Exif_CompReader, AFrameTooBigForItsDataIsRefusedFirst) {
    Tiff t(false);
    // The structure is built from the inside out: ifd returns the offset of the directory it
    // wrote, and the parent entry 0x8769 needs that offset as its value.
    uint32_t exif = t.ifd({t.U(0x9101, {1, 2, 3, 0})});
    t.setFirst(t.ifd({t.L(0x8769, {exif}), t.S(0x0213, {1})}));
    // 60000 / 8 is 7500, so the grey frame promises 7500 * 7500 = 56,250,000 blocks, against two
    // bytes of scan data.
    Bytes file = jpegtest::greyJPEG(60000, 60000, {0x00, 0x00});
    const Bytes app1 = kvtest::exifApp1(t.bytes);
    // The Exif segment goes right behind the two-byte SOI marker that starts a JPEG.
    file.insert(file.begin() + 2, app1.begin(), app1.end());
    Buffer b(file);
    Exif_CompReader r(b.stream);
    // Opening succeeds, because the refusal belongs to the picture reads and not to the parsing of
    // the headers.
    ASSERT_EQ(r.open(), 0);
    Image_RGB* rgb = nullptr;
    Image_YCC* ycc = nullptr;
    EXPECT_EQ(r.readRGB(rgb), IF_BadData);
    EXPECT_EQ(r.readYCC(ycc), IF_BadData);
    Bytes pixels(16);
    // On failure the caller's pointer stays null, so there is nothing to free.
    EXPECT_EQ(rgb, nullptr);
    EXPECT_EQ(ycc, nullptr);
}

// ---- Thumbnails

// Builder files: an Exif TIFF structure whose IFD1 holds the given thumbnail entries.
Bytes exifWithThumbnail(bool mm, const std::function<std::vector<Ent>(Tiff&)>& ifd1) {
    Tiff t(mm);
    uint32_t exif = t.ifd({t.U(0x9101, {1, 2, 3, 0})});
    // The callback gets the same Tiff, so that strip data it adds lands in this file and its
    // offsets are valid here.
    uint32_t thumb = t.ifd(ifd1(t));
    // The second argument links the thumbnail directory behind the first one, which is what makes
    // it IFD1.
    t.setFirst(t.ifd({t.L(0x8769, {exif}), t.S(0x0213, {1})}, thumb));
    return t.bytes;
}

// A gradient in which the channels vary differently, so swapped channels, rows or columns show up.
// At 10 x 6 the values stay between 40 and 200 and don't wrap.
Bytes smallRGB(u32 w, u32 h) {
    Bytes b;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) b.insert(b.end(), {u8(40 + x * 9), u8(60 + y * 11), u8(200 - x * y)});
    return b;
}

TEST(ExifThumbnail, JPEGThumbnailsDecodeWithinTheCodecsBoundOfDjpeg) {
    for (const char* name : {"mm_cjpeg.jpg", "thumb444.jpg"}) {
        const std::string extracted = ::testing::TempDir() + "exif_thumb_" + std::to_string(getpid()) + ".jpg";
        // exiftool supplies the thumbnail's bytes independently of the readers. The same bytes
        // serve as input for djpeg and as the expected result of getCompThumbnail.
        ASSERT_EQ(std::system(("exiftool -q -b -ThumbnailImage " + fixture(name) + " > " + extracted).c_str()), 0);
        const Picture ref = djpeg(extracted);
        const Bytes bytes = readFile(extracted);
        std::remove(extracted.c_str());
        ASSERT_GT(ref.width, 0) << name;
        Buffer b(readFile(fixture(name)));
        Exif_CompReader r(b.stream);
        ASSERT_EQ(r.open(), 0);
        Bytes got(bytes.size());
        // The buffer must hold the whole stream. One byte short is refused, not cut off.
        EXPECT_EQ(r.getCompThumbnail(got.data(), u32(got.size() - 1)), IF_OutOfRange);
        ASSERT_EQ(r.getCompThumbnail(got.data(), u32(got.size())), 0);
        EXPECT_EQ(got, bytes) << name;

        Image_RGB* rgb = nullptr;
        ASSERT_EQ(r.readThumbnail(rgb), 0) << name;
        std::unique_ptr<Image_RGB> owned(rgb);
        const Picture fromRGB = packed(*rgb);
        // The codec's bound; 4:2:0 chroma is interpolated where djpeg -nosmooth repeats it, so
        // more pixels differ a little there.
        const bool sub = std::string(name) == "mm_cjpeg.jpg";
        EXPECT_LE(difference(fromRGB, ref).first, 3) << name;
        EXPECT_LT(difference(fromRGB, ref).second, sub ? 0.5 : 0.15) << name;

        Bytes dib(40 + size_t(ref.height) * ((size_t(ref.width) * 3 + 3) & ~size_t(3)));
        ASSERT_EQ(r.readThumbnail(dib.data(), u32(dib.size())), 0) << name;
        EXPECT_EQ(r.readThumbnail(dib.data(), u32(dib.size() - 1)), IF_OutOfRange) << name;
        const Picture fromDib = fromDIB(dib, ref.width, ref.height);
        EXPECT_LE(difference(fromDib, ref).first, 3) << name;
        EXPECT_LT(difference(fromDib, ref).second, sub ? 0.5 : 0.15) << name;
        Bytes pixels;
        PixMap pm = pixMap(pixels, ref.width, ref.height);
        ASSERT_EQ(r.readThumbnail(&pm), 0) << name;
        // The DIB and PixMap forms must agree exactly with each other. The RGB picture above is
        // tied to them just through the common djpeg bound.
        EXPECT_EQ(fromPixMap(pixels, ref.width, ref.height).rgb, fromDib.rgb) << name;

        // The layout number is the vertical subsampling: 1 gives 4:2:2 and 2 gives 4:2:0. It holds
        // for the 4:4:4 thumbnail too, so the reader has to resample where the stored form
        // differs.
        for (i16 layout : {1, 2}) {
            Image_YCC* ycc = nullptr;
            ASSERT_EQ(r.readThumbnail(ycc, layout), 0) << name << layout;
            std::unique_ptr<Image_YCC> y(ycc);
            EXPECT_EQ(ycc->hSubsampling, 2);
            EXPECT_EQ(ycc->vSubsampling, layout);
            EXPECT_EQ(ycc->width, (ref.width + 1) & ~1);
        }
        Image_YCC* ycc = nullptr;
        EXPECT_EQ(r.readThumbnail(ycc, 3), IF_OutOfRange);
        EXPECT_EQ(ycc, nullptr);
    }
}

TEST(ExifThumbnail, StripThumbnailsInEveryForm) {
    const u32 w = 10, h = 6;
    const Bytes rgb = smallRGB(w, h);
    // YCbCr thumbnail planes, 4:2:2, from the RGB by hand: the forms are checked against RGB.
    Bytes y, cb, cr;
    for (u32 r = 0; r < h; ++r)
        for (u32 x = 0; x < w; ++x) y.push_back(u8(60 + x * 8 + r));
    // 4:2:2 halves the chroma columns but not the rows, so each plane has 5 x 6 = 30 samples
    // against 60 for luma.
    for (u32 r = 0; r < h; ++r)
        for (u32 x = 0; x < w / 2; ++x) cb.push_back(u8(120 + x)), cr.push_back(u8(136 - r));
    for (bool ycc : {false, true}) {
        for (bool planar : {false, true}) {
            // Three layouts remain, and each is read from two containers, giving six files.
            if (ycc && planar) continue;
            const std::string name = ycc ? "YCbCr 4:2:2" : planar ? "planar RGB" : "chunky RGB";
            // The planar flag is also passed as mm, so the planar case differs from the chunky one
            // in both respects.
            Bytes tiff = exifWithThumbnail(planar, [&](Tiff& t) {
                StripImage s{w, h, 4, u16(ycc ? 6 : 2), u16(planar ? 2 : 1),
                             ycc ? kvtest::yccStrips(y, cb, cr, w, h, 2, 1, 4) : kvtest::rgbStrips(rgb, w, h, 4, planar)};
                auto e = s.entries(t);
                if (ycc) e = kvtest::with(kvtest::with(e, t.S(0x0212, {2, 1})), t.S(0x0213, {2}));
                return e;
            });
            for (bool compressed : {true, false}) {
                // The same structure in a JPEG's APP1, and as an uncompressed file's whole.
                Buffer b(compressed ? kvtest::jpeg({kvtest::exifApp1(tiff)}) : tiff);
                // Both readers are constructed over the stream, but just the one that fits the
                // container is opened. The lambdas below send their calls to that one.
                Exif_CompReader comp(b.stream);
                Exif_UncompReader uncomp(b.stream);
                ASSERT_EQ(compressed ? comp.open() : uncomp.open(), 0) << name;
                auto thumbRGB = [&](Image_RGB*& i) { return compressed ? comp.readThumbnail(i) : uncomp.readThumbnail(i); };
                auto thumbDIB = [&](void* d, u32 n) { return compressed ? comp.readThumbnail(d, n) : uncomp.readThumbnail(d, n); };
                // The uncompressed reader takes its PixMap as a void pointer, hence the cast. The
                // lambda gives both readers one signature.
                auto thumbPix = [&](PixMap* p) { return compressed ? comp.readThumbnail(p) : uncomp.readThumbnail(static_cast<void*>(p)); };
                auto thumbYCC = [&](Image_YCC*& i, i16 l) { return compressed ? comp.readThumbnail(i, l) : uncomp.readThumbnail(i, l); };
                Image_RGB* image = nullptr;
                ASSERT_EQ(thumbRGB(image), 0) << name;
                std::unique_ptr<Image_RGB> owned(image);
                const Picture fromRGB = packed(*image);
                if (!ycc) EXPECT_EQ(fromRGB.rgb, rgb) << name;
                // Rows of 10 pixels are 30 bytes padded to 32, so the buffer is 40 + 6 * 32 = 232
                // bytes.
                Bytes dib(40 + h * 32);
                ASSERT_EQ(thumbDIB(dib.data(), u32(dib.size())), 0) << name;
                Bytes pixels;
                PixMap pm = pixMap(pixels, int(w), int(h));
                ASSERT_EQ(thumbPix(&pm), 0) << name;
                const Picture fromDib = fromDIB(dib, int(w), int(h));
                EXPECT_EQ(fromPixMap(pixels, int(w), int(h)).rgb, fromDib.rgb) << name;
                // RGB strips are copied; YCbCr ones converted co-sited with BT.601, as RGB is.
                EXPECT_LE(difference(fromDib, fromRGB).first, ycc ? 1 : 0) << name;
                for (i16 layout : {1, 2}) {
                    Image_YCC* yc = nullptr;
                    ASSERT_EQ(thumbYCC(yc, layout), 0) << name << layout;
                    std::unique_ptr<Image_YCC> o(yc);
                    EXPECT_EQ(yc->vSubsampling, layout);
                    // Layout 1 matches how the strips are stored, so the luma samples must come
                    // through unchanged.
                    if (ycc && layout == 1) EXPECT_EQ(Bytes(yc->yPlane, yc->yPlane + y.size()), y);
                }
            }
        }
    }
}

TEST(ExifThumbnail, KindsLengthsAndTheirErrors) {
    struct Case {
        const char* name;
        std::function<std::vector<Ent>(Tiff&)> ifd1;
        // Expected results: every for the RGB, YCC, DIB and PixMap forms, bytes for
        // getCompThumbnail and comp for readCompThumbnail. A 0 in bytes means success, as raw
        // bytes can be fetched even when they don't decode. A 0 in comp means that the call is not
        // made.
        i16 every, bytes, comp;
    } cases[] = {
        {"PhotometricInterpretation 1",
         [](Tiff& t) { return StripImage{4, 2, 2, 1, 1, {Bytes(8)}}.entries(t); }, IF_Unsupported, IF_NoEntry, 0},
        {"JPEG of 70000 bytes",
         [](Tiff& t) { return std::vector<Ent>{t.L(0x0201, {8}), t.L(0x0202, {70000})}; }, IF_ThumbnailTooLong,
         IF_ThumbnailTooLong, IF_ThumbnailTooLong},
        {"JPEG length as SHORT",
         [](Tiff& t) { return std::vector<Ent>{t.L(0x0201, {8}), t.S(0x0202, {100})}; }, IF_UnsupportedLayout,
         IF_UnsupportedLayout, IF_UnsupportedLayout},
        {"JPEG offset 0", [](Tiff& t) { return std::vector<Ent>{t.L(0x0201, {0}), t.L(0x0202, {100})}; },
         IF_Unsupported, 0, IF_Unsupported},
        {"JPEG of 3 bytes", [](Tiff& t) { return std::vector<Ent>{t.L(0x0201, {8}), t.L(0x0202, {3})}; },
         IF_Unsupported, 0, IF_Unsupported},
        {"JPEG past the end", [](Tiff& t) { return std::vector<Ent>{t.L(0x0201, {0xFFFF0000u}), t.L(0x0202, {1000})}; },
         IF_OutOfRange, IF_OutOfRange, IF_OutOfRange},
        {"neither strips nor JPEG", [](Tiff& t) { return std::vector<Ent>{t.S(0x0112, {1})}; }, IF_UnsupportedLayout,
         IF_NoEntry, 0},
    };
    for (auto& c : cases) {
        Buffer b(kvtest::jpeg({kvtest::exifApp1(exifWithThumbnail(false, c.ifd1))}));
        Exif_CompReader r(b.stream);
        ASSERT_EQ(r.open(), 0) << c.name;
        Image_RGB* rgb = nullptr;
        Image_YCC* ycc = nullptr;
        Bytes dib(4096), pixels;
        // Large enough for the small thumbnails in the table, so that a failure comes from the
        // file and not from the destination.
        PixMap pm = pixMap(pixels, 64, 64);
        EXPECT_EQ(r.readThumbnail(rgb), c.every) << c.name;
        EXPECT_EQ(rgb, nullptr);
        for (i16 layout : {1, 2}) EXPECT_EQ(r.readThumbnail(ycc, layout), c.every) << c.name;
        EXPECT_EQ(ycc, nullptr);
        EXPECT_EQ(r.readThumbnail(dib.data(), u32(dib.size())), c.every) << c.name;
        EXPECT_EQ(r.readThumbnail(&pm), c.every) << c.name;
        // As long as the longest thumbnail declared with a readable length apart from the
        // out-of-range case, so IF_ThumbnailTooLong can't be mistaken for a short buffer.
        Bytes bytes(70000);
        EXPECT_EQ(r.getCompThumbnail(bytes.data(), u32(bytes.size())), c.bytes) << c.name;
        if (c.comp) {
            EXPECT_EQ(r.readCompThumbnail(ycc), c.comp) << c.name;
            EXPECT_EQ(ycc, nullptr);
        }
    }
    // No IFD1: a null picture and 0 from every form; the bytes ask for IFD1.
    Tiff t(false);
    uint32_t exif = t.ifd({t.U(0x9101, {1, 2, 3, 0})});
    t.setFirst(t.ifd({t.L(0x8769, {exif}), t.S(0x0213, {1})}));
    Buffer b(kvtest::jpeg({kvtest::exifApp1(t.bytes)}));
    Exif_CompReader r(b.stream);
    ASSERT_EQ(r.open(), 0);
    Image_RGB* rgb = nullptr;
    Image_YCC* ycc = nullptr;
    // Success with a null picture means there is no thumbnail. Callers must test the pointer as
    // well as the result before using it.
    EXPECT_EQ(r.readThumbnail(rgb), 0);
    EXPECT_EQ(r.readThumbnail(ycc, 2), 0);
    EXPECT_EQ(rgb, nullptr);
    EXPECT_EQ(ycc, nullptr);
    u8 byte;
    EXPECT_EQ(r.getCompThumbnail(&byte, 1), IF_WrongState);
    EXPECT_EQ(r.readCompThumbnail(ycc), IF_WrongState);
}

// ---- Uncompressed Exif main image

TEST(Exif_UncompReader, ExifTIFFsReadAsTheirSourceInEveryForm) {
    int w = 0, h = 0;
    const Bytes ppm = readFile(fixture("strips_source.ppm"));
    const Picture source = readPPM(ppm);
    w = source.width;
    h = source.height;
    // One source picture is stored in two sample arrangements, and both must give the same bytes
    // in all the forms below.
    for (const char* name : {"exif_chunky.tif", "exif_planar.tif"}) {
        Buffer b(readFile(fixture(name)));
        Exif_UncompReader r(b.stream);
        ASSERT_EQ(r.open(), 0) << name;
        Image_RGB* rgb = nullptr;
        ASSERT_EQ(r.readRGB(rgb), 0) << name;
        std::unique_ptr<Image_RGB> owned(rgb);
        EXPECT_EQ(packed(*rgb).rgb, source.rgb) << name;
        Bytes banded;
        for (int guard = 0; guard < 100; ++guard) {
            Image_RGB* band = nullptr;
            // Six lines do not divide the 29 rows: the bands come to 6, 6, 6, 6 and 5, which tests
            // the short last one.
            i16 err = r.readRGBLines(band, 6);
            if (err == IF_WrongState && banded.size() == source.rgb.size()) break;
            ASSERT_EQ(err, 0) << name;
            std::unique_ptr<Image_RGB> o(band);
            Picture p = packed(*band);
            banded.insert(banded.end(), p.rgb.begin(), p.rgb.end());
            if (banded.size() == source.rgb.size()) break;
        }
        EXPECT_EQ(banded, source.rgb) << name;
        Bytes dib(dibSizeFor(w, h), 0);
        ASSERT_EQ(r.readImageDIB(dib.data(), u32(dib.size())), 0) << name;
        EXPECT_EQ(r.readImageDIB(dib.data(), u32(dib.size() - 1)), IF_OutOfRange) << name;
        EXPECT_EQ(fromDIB(dib, w, h).rgb, source.rgb) << name;
        Bytes pixels;
        PixMap pm = pixMap(pixels, w, h);
        ASSERT_EQ(r.readImagePixMap(&pm), 0) << name;
        EXPECT_EQ(fromPixMap(pixels, w, h).rgb, source.rgb) << name;
        Image_YCC* ycc = nullptr;
        // An RGB file is not converted to YCC. The request is refused by its photometric
        // interpretation.
        EXPECT_EQ(r.readYCC(ycc), IF_BadPhotometric) << name;
    }
}

TEST(Exif_UncompReader, YCbCrMainImageInEveryForm) {
    const u32 w = 12, h = 20;
    Bytes y, cb, cr;
    for (u32 r = 0; r < h; ++r)
        for (u32 x = 0; x < w; ++x) y.push_back(u8(40 + x * 11 + r * 3));
    // 4:2:0 halves both directions, so the 12 x 20 picture has chroma planes of 6 x 10 samples.
    for (u32 r = 0; r < h / 2; ++r)
        for (u32 x = 0; x < w / 2; ++x) cb.push_back(u8(110 + x * 3)), cr.push_back(u8(150 - r * 2));
    auto file = [&](std::vector<Ent> extra, std::vector<u16> drop) {
        Tiff t(true);
        uint32_t exif = t.ifd({t.A(0x9003, "2026:01:02 03:04:05")});
        StripImage s{w, h, 8, 6, 1, kvtest::yccStrips(y, cb, cr, w, h, 2, 2, 8)};
        auto e = s.entries(t);
        e = kvtest::with(kvtest::with(e, t.S(0x0212, {2, 2})), t.L(0x8769, {exif}));
        // Extra entries are applied after the standard ones, so a case can change the file it
        // gets: the last block below uses this to give it another photometric value.
        for (const Ent& x : extra) e = kvtest::with(e, x);
        for (u16 tag : drop) e = kvtest::without(e, tag);
        t.setFirst(t.ifd(e));
        return t.bytes;
    };
    // Used just to encode the rationals below, in the same byte order as the files the lambda
    // builds.
    Tiff t(true);
    {
        Buffer b(file({t.S(0x0213, {2})}, {}));
        Exif_UncompReader r(b.stream);
        ASSERT_EQ(r.open(), 0);
        EXPECT_TRUE(r.hasYCC());
        Image_YCC* ycc = nullptr;
        ASSERT_EQ(r.readYCC(ycc), 0);
        std::unique_ptr<Image_YCC> o(ycc);
        EXPECT_EQ(Bytes(ycc->yPlane, ycc->yPlane + y.size()), y);
        EXPECT_EQ(Bytes(ycc->crPlane, ycc->crPlane + cr.size()), cr);
        Bytes bands;
        // Twenty rows in bands of 8 give 8, 8 and 4. The comparison with y fails if the last band
        // is padded to full height.
        for (int i = 0; i < 3; ++i) {
            Image_YCC* band = nullptr;
            ASSERT_EQ(r.readYCCLines(band, 8), 0);
            bands.insert(bands.end(), band->yPlane, band->yPlane + size_t(band->width) * band->height);
            delete band;
        }
        EXPECT_EQ(bands, y);
        Image_RGB* rgb = nullptr;
        ASSERT_EQ(r.readRGB(rgb), 0);
        std::unique_ptr<Image_RGB> ro(rgb);
        Bytes dib(dibSizeFor(int(w), int(h)), 0);
        ASSERT_EQ(r.readImageDIB(dib.data(), u32(dib.size())), 0);
        EXPECT_EQ(fromDIB(dib, int(w), int(h)).rgb, packed(*rgb).rgb);
        Bytes pixels;
        PixMap pm = pixMap(pixels, int(w), int(h));
        ASSERT_EQ(r.readImagePixMap(&pm), 0);
        EXPECT_EQ(fromPixMap(pixels, int(w), int(h)).rgb, packed(*rgb).rgb);
    }
    {
        // A RATIONAL is two 32-bit numbers, so these four words make two values, 299/1000 and
        // 587/1000, where a conversion needs three coefficients.
        Buffer b(file({{0x0211, 5, 2, t.enc32({299, 1000, 587, 1000})}}, {}));
        Exif_UncompReader r(b.stream);
        ASSERT_EQ(r.open(), 0);
        Bytes dib(dibSizeFor(int(w), int(h)), 0);
        EXPECT_NE(r.readImageDIB(dib.data(), u32(dib.size())), 0);  // coefficients of count 2
    }
    {
        // Neither RGB nor YCbCr: nothing is written, and the failure is told.
        Buffer b(file({t.S(0x0106, {1})}, {}));
        Exif_UncompReader r(b.stream);
        ASSERT_EQ(r.open(), 0);
        Bytes dib(dibSizeFor(int(w), int(h)), 0xEE);
        EXPECT_EQ(r.readImageDIB(dib.data(), u32(dib.size())), IF_Unsupported);
        EXPECT_EQ(std::count(dib.begin(), dib.end(), 0xEE), std::ptrdiff_t(dib.size()));
        Image_RGB* rgb = nullptr;
        EXPECT_EQ(r.readRGB(rgb), IF_Unsupported);
    }
}

// ---- Exif_Information

Bytes exifTiffYCC(std::vector<Ent> extra, std::vector<u16> drop, bool thumbnail70000 = false) {
    Tiff t(false);
    uint32_t exif = t.ifd({t.A(0x9003, "2026:01:02 03:04:05")});
    StripImage s{4, 2, 2, 6, 1, {Bytes(12)}};
    auto e = s.entries(t);
    e = kvtest::with(kvtest::with(e, t.S(0x0212, {2, 1})), t.L(0x8769, {exif}));
    for (const Ent& x : extra) e = kvtest::with(e, x);
    for (u16 tag : drop) e = kvtest::without(e, tag);
    // An offset of 0 ends the chain of directories, so without the flag the file has no IFD1.
    uint32_t ifd1 = thumbnail70000 ? t.ifd({t.L(0x0201, {8}), t.L(0x0202, {70000})}) : 0;
    t.setFirst(t.ifd(e, ifd1));
    return t.bytes;
}

TEST(Exif_Information, ClassifiesStreams) {
    struct Case {
        const char* name;
        Bytes file;
        // Image kinds in this table: 1 for JPEG, 2 for chunky RGB, 3 for planar RGB, 4 for YCbCr
        // strips. Thumbnail kinds: 0 for none, 1 for RGB strips, 3 for YCbCr strips, 4 for JPEG.
        // Rows with a nonzero result are not checked beyond that result and the getter that
        // follows it.
        i16 result, image, thumbnail;
        u16 width, height, thumbWidth;
    } cases[] = {
        {"Exif JPEG with JPEG thumbnail", readFile(fixture("mm_cjpeg.jpg")), 0, 1, 4, 320, 240, 160},
        {"chunky RGB TIFF", readFile(fixture("exif_chunky.tif")), 0, 2, 0, 37, 29, 0},
        {"planar RGB TIFF", readFile(fixture("exif_planar.tif")), 0, 3, 0, 37, 29, 0},
        {"YCbCr strips", exifTiffYCC({}, {}), 0, 4, 0, 4, 2, 0},
        {"YCbCr strips, RGB strip thumbnail", readFile(fixture("seed_ycc422_rgbthumb.tif")), 0, 4, 1, 16, 8, 4},
        {"YCbCr strips, YCbCr strip thumbnail", readFile(fixture("seed_ycc420_yccthumb.tif")), 0, 4, 3, 16, 8, 4},
        {"JPEG without Exif", readFile(fixture("plain.jpg")), IF_NoExifInJPEG, 0, 0, 0, 0, 0},
        {"TIFF without Exif", readFile(fixture("no_exif.tif")), IF_NoExifInTIFF, 0, 0, 0, 0, 0},
        {"neither", Bytes(300, 0x42), IF_Unsupported, 0, 0, 0, 0, 0},
        {"grey TIFF", readFile(fixture("exif_grey.tif")), IF_UnsupportedLayout, 0, 0, 0, 0, 0},
        {"YCbCr without YCbCrSubSampling", exifTiffYCC({}, {0x0212}), IF_UnsupportedLayout, 0, 0, 0, 0, 0},
        {"JPEG thumbnail of 70000 bytes", exifTiffYCC({}, {}, true), IF_ThumbnailTooLong, 0, 0, 0, 0, 0},
    };
    for (auto& c : cases) {
        Buffer b(c.file);
        Exif_Information info(b.stream);
        EXPECT_EQ(info.open(), c.result) << c.name;
        if (c.result) {
            i16 v;
            EXPECT_EQ(info.imageOrientation(v), IF_NoExif) << c.name;  // no IFDs kept
            continue;
        }
        EXPECT_EQ(info.imageKind, c.image) << c.name;
        EXPECT_EQ(info.thumbnailKind, c.thumbnail) << c.name;
        EXPECT_EQ(info.imageWidth, c.width) << c.name;
        EXPECT_EQ(info.imageHeight, c.height) << c.name;
        EXPECT_EQ(info.thumbnailWidth, c.thumbWidth) << c.name;
        if (c.image == 1) {
            EXPECT_EQ(info.hSubsampling, 2);
            EXPECT_EQ(info.vSubsampling, 2);
            EXPECT_EQ(info.thumbnailLength, 841u);
        }
        if (c.image == 4) {  // the 4:2:0 seed carries the YCbCr thumbnail
            // The case name selects the expectation, so its wording matters. The two factors are
            // folded into one number: 2 and 2 give 22, 2 and 1 give 21.
            const bool s420 = std::string(c.name).find("YCbCr strip thumbnail") != std::string::npos;
            EXPECT_EQ(info.hSubsampling * 10 + info.vSubsampling, s420 ? 22 : 21) << c.name;
        }
    }
}

TEST(Exif_Information, GettersOnExiftoolValues) {
    Buffer b(readFile(fixture("exif_chunky.tif")));
    Exif_Information info(b.stream);
    i16 s = 0;
    EXPECT_EQ(info.imageOrientation(s), IF_NoExif);  // before open
    ASSERT_EQ(info.open(), 0);
    int pair[2] = {};
    u32 upair[2] = {};
    u8 text[64] = {};
    // A getter call with its expected result and value. The table pairs it with a function that
    // turns the shared output variables into text.
    struct Case {
        const char* name;
        std::function<i16()> get;
        i16 result;
        std::string value;
        auto operator()() const { return get(); }
    };
    // Takes an explicit length, so that terminating and embedded zero bytes are part of the
    // comparison.
    auto str = [&](int n) { return std::string(reinterpret_cast<char*>(text), size_t(n)); };
    auto rat = [&] { return std::to_string(pair[0]) + "/" + std::to_string(pair[1]); };
    // The lambdas share s, pair and text, so a value is meaningful just after its own getter has
    // run. Text lengths include the terminating zero: an eight-letter Make has count 9, and a
    // buffer of 8 is refused.
    std::vector<std::pair<Case, std::function<std::string()>>> cases = {
        {{"Orientation", [&] { return info.imageOrientation(s); }, 0, "8"}, [&] { return std::to_string(s); }},
        {{"Make count", [&] { return info.getImageMakeCount(pair[0]); }, 0, "9"}, [&] { return std::to_string(pair[0]); }},
        {{"Make", [&] { return info.imageMake(text, 9); }, 0, std::string("Korvalux\0", 9)}, [&] { return str(9); }},
        {{"Make, 8 bytes", [&] { return info.imageMake(text, 8); }, IF_OutOfRange, ""}, [] { return std::string(); }},
        {{"Model count", [&] { return info.getImageModelCount(pair[0]); }, 0, "5"}, [&] { return std::to_string(pair[0]); }},
        {{"Model", [&] { return info.imageModel(text, 64); }, 0, std::string("KV-3\0", 5)}, [&] { return str(5); }},
        {{"ExifVersion", [&] { return info.imageExifVersion(text, 4); }, 0, "0230"}, [&] { return str(4); }},
        {{"ExifVersion, 3 bytes", [&] { return info.imageExifVersion(text, 3); }, IF_OutOfRange, ""}, [] { return std::string(); }},
        {{"DateTimeOriginal", [&] { return info.imageDateTimeOriginal(text, 20); }, 0, std::string("2026:07:08 09:10:11\0", 20)},
         [&] { return str(20); }},
        {{"DateTimeOriginal, 19 bytes", [&] { return info.imageDateTimeOriginal(text, 19); }, IF_OutOfRange, ""},
         [] { return std::string(); }},
        {{"DateTimeDigitized absent", [&] { return info.imageDateTimeDigitized(text, 20); }, IF_NoEntry, ""}, [] { return std::string(); }},
        {{"ComponentsConfiguration", [&] { return info.imageComponentsConfiguration(text, 4); }, 0, std::string("\1\2\3\0", 4)},
         [&] { return str(4); }},
        {{"ExposureTime", [&] { return info.imageExposureTime(pair); }, 0, "1/500"}, rat},
        {{"FNumber", [&] { return info.imageFNumber(pair); }, 0, "4/1"}, rat},
        {{"FocalLength", [&] { return info.imageFocalLength(pair); }, 0, "35/1"}, rat},
        {{"MeteringMode", [&] { return info.imageMeteringMode(s); }, 0, "5"}, [&] { return std::to_string(s); }},
        {{"Flash", [&] { return info.imageFlash(s); }, 0, "16"}, [&] { return std::to_string(s); }},
        {{"LightSource absent", [&] { return info.imageLightSource(s); }, IF_NoEntry, ""}, [] { return std::string(); }},
        {{"CompressedBitsPerPixel absent", [&] { return info.imageCompressedBitsPerPixel(pair); }, IF_NoEntry, ""}, [] { return std::string(); }},
        {{"ShutterSpeedValue absent", [&] { return info.imageShutterSpeedValue(pair); }, IF_NoEntry, ""}, [] { return std::string(); }},
        {{"ApertureValue absent", [&] { return info.imageApertureValue(upair); }, IF_NoEntry, ""}, [] { return std::string(); }},
        {{"BrightnessValue absent", [&] { return info.imageBrightnessValue(pair); }, IF_NoEntry, ""}, [] { return std::string(); }},
        {{"ExposureBiasValue absent", [&] { return info.imageExposureBiasValue(pair); }, IF_NoEntry, ""}, [] { return std::string(); }},
        {{"MaxApertureValue absent", [&] { return info.imageMaxApertureValue(pair); }, IF_NoEntry, ""}, [] { return std::string(); }},
        {{"SubjectDistance absent", [&] { return info.imageSubjectDistance(pair); }, IF_NoEntry, ""}, [] { return std::string(); }},
    };
    for (auto& [c, value] : cases) {
        EXPECT_EQ(c(), c.result) << c.name;
        // The value is read after the getter and on success alone, since after an error the shared
        // variables may still hold an earlier case's output.
        if (c.result == 0) EXPECT_EQ(value(), c.value) << c.name;
    }
}

TEST(Exif_Information, GettersCheckTypeAndCount) {
    Tiff t(false);
    // Twenty characters and a terminating zero, one more than the 20 bytes a DateTimeOriginal has.
    Bytes date21(21, '1');
    date21.back() = 0;
    // Apart from 0x9101 and 0x9204 these entries are wrong on purpose: a date of 21 bytes, a
    // shutter speed stored as SHORT and a metering mode with two values. The signed rational
    // 0xFFFFFFFF / 3 is valid and must come back as -1.
    uint32_t exif = t.ifd({{0x9003, 2, 21, date21}, t.S(0x9201, {1}), {0x9204, 10, 1, t.enc32({0xFFFFFFFFu, 3})},
                           t.S(0x9207, {2, 3}), t.U(0x9101, {1, 2, 3, 0})});
    // Here Make has a count of 0, and Orientation is stored as LONG where the getter expects
    // SHORT.
    t.setFirst(t.ifd({t.L(0x8769, {exif}), {0x010F, 2, 0, {}}, t.L(0x0112, {1})}));
    Buffer b(kvtest::jpeg({kvtest::exifApp1(t.bytes)}));
    Exif_Information info(b.stream);
    ASSERT_EQ(info.open(), 0);
    // Bigger than the texts asked for, so a refusal has to come from the entry's count and not
    // from the buffer.
    u8 text[32];
    int pair[2];
    i16 s;
    EXPECT_EQ(info.imageDateTimeOriginal(text, 32), IF_WrongCount);
    EXPECT_EQ(info.imageShutterSpeedValue(pair), IF_WrongType);
    ASSERT_EQ(info.imageExposureBiasValue(pair), 0);
    EXPECT_EQ(pair[0], -1);
    EXPECT_EQ(info.imageMeteringMode(s), IF_WrongCount);
    EXPECT_EQ(info.imageMake(text, 32), IF_WrongCount);  // count 0
    EXPECT_EQ(info.imageOrientation(s), IF_WrongType);
    EXPECT_EQ(info.imageModel(text, 32), IF_NoEntry);
    // Starts at -1 to prove that the getter writes the 0. An absent Model is IF_NoEntry for the
    // text but a successful count of 0 here.
    int n = -1;
    EXPECT_EQ(info.getImageModelCount(n), 0);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(info.imageComponentsConfiguration(text, 4), 0);
    EXPECT_EQ(Bytes(text, text + 4), (Bytes{1, 2, 3, 0}));
}

}  // namespace
