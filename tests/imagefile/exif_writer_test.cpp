// The Exif writer base: a whole uncompressed Exif file placed and linked through it, checked by
// exiftool's validation and read back by our Exif reader, and the states it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "imagefile/exif_reader.h"
#include "imagefile/exif_writer.h"
#include "imagefile/tiff_writer.h"
#include "tiff_helpers.h"

using kvtest::Bytes;
using kvtest::rowsOf;

namespace {

// Builds small uncompressed Exif files through the Exif_Writer base, one step at a time, and
// checks them with exiftool and with Exif_UncompReader. writeExif holds the order of steps: create
// the IFDs, add entries, place the IFDs, fill in values, write the thumbnail and the pixels, then
// flush. The main image goes through a TIFF_RGBWriter that works on the Exif writer's own
// imageIFD, so both add to the same directory. The other tests cover what must stay out of the
// file and the 1001 that steps give before the IFDs exist.
std::unique_ptr<Image_RGB> picture(i32 w, i32 h, int seed) {
    auto image = std::make_unique<Image_RGB>();
    image->create(w, h, Image_PackedRGB);
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            // Rows are rowBytes apart, which need not equal 3 * w, so the address is built from
            // the row and not from a running pointer.
            u8* p = image->data + size_t(y) * image->rowBytes + 3 * size_t(x);
            // Gentle ramps: with seed 10 the pixel at x 5, y 2 is 20, 16, 193. At the sizes and
            // seeds used here no channel wraps past 255, which would put a hard edge into the
            // picture and break the bound of 4 on subsampled chroma.
            p[0] = u8(seed + x * 2), p[1] = u8(seed + y * 3), p[2] = u8(200 - x - y);
        }
    return image;
}

// exiftool's validation lines: "Validate", "Warning" and "Error".
std::vector<std::string> validate(const Bytes& file, const std::string& name) {
    // The process id keeps test processes that run side by side from sharing a file.
    const std::string path = ::testing::TempDir() + name + "_" + std::to_string(getpid()) + ".tif";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before exiftool opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    std::vector<std::string> lines;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(("exiftool -validate -warning -error -a " + path).c_str(), "r"), pclose);
    char line[4096];
    while (p && std::fgets(line, sizeof line, p.get())) lines.emplace_back(line);
    // The loop above has read exiftool's output to its end, so the file is no longer needed. The
    // pipe itself is closed when p goes out of scope.
    std::remove(path.c_str());
    return lines;
}

enum class Thumb { None, RGB, YCC422, YCC420 };

// status is the first error of any step, 0 if there was none. file stays empty when the IFDs could
// not be created.
struct Written {
    Bytes file;
    i16 status = 0;
};

// A whole uncompressed RGB Exif file: GPS and Interoperability IFDs with one entry each.
Written writeExif(const Image_RGB& image, Thumb thumb, bool gps) {
    MemoStream stream;
    stream.initialize(1u << 20);
    TIFF_Storage storage(stream);
    Written out;
    // Keeps the first error and ignores later ones. The call passed as the argument is evaluated
    // before step runs, so later steps are still carried out after a failure; only their status is
    // dropped.
    auto step = [&](i16 err) { return out.status == 0 && (out.status = err) == 0; };
    step(storage.createAs(0));
    Exif_Writer w(stream);
    step(w.initializeSubfiles(storage));
    // An early return is needed here, since the lines below dereference the IFDs that
    // initializeSubfiles creates.
    if (out.status) return out;
    if (gps) step(w.gpsIFD->add(0x0000, TIFF_BYTE, 4));
    // Four characters: "R98" and the terminating zero that TIFF counts in an ASCII value.
    step(w.interopIFD->add(0x0001, TIFF_ASCII, 4));
    step(w.addImageEntries());
    TIFF_RGBWriter main(*w.imageIFD);
    step(main.writeInformation(&image));
    // By now the Exif writer and the TIFF writer have both added their entries to imageIFD; an
    // entry added after this point would come too late for its placement.
    step(w.putImageEntries(storage));
    step(w.writeExifSubfile());
    const u8 version[4] = {2, 3, 0, 0};
    // Values may follow once the IFDs are placed, because the entries already exist and
    // flushSubfiles rewrites the IFDs at the end.
    if (gps) step(w.gpsIFD->atPut(0x0000, version));
    step(w.interopIFD->atPut(0x0001, "R98"));
    const auto small = picture(16, 12, 30);
    // Made for every case but given pixels only in the YCC ones. 4:2:0 is marked centered and
    // 4:2:2 co-sited.
    Image_YCC ycc(2, thumb == Thumb::YCC420 ? 2 : 1);
    ycc.positioning = thumb == Thumb::YCC420 ? Image_Centered : Image_Cosited;
    if (thumb == Thumb::RGB) step(w.writeThumbnail(small.get()));
    if (thumb == Thumb::YCC422 || thumb == Thumb::YCC420) {
        step(ycc.create(16, 12));
        step(ycc.copyFromRGB(small.get()));
        step(w.writeThumbnail(&ycc));
    }
    step(main.writeRGB(&image));
    step(w.flushSubfiles());
    out.file.resize(stream.dataSize);
    stream.to(u32(out.file.size()), out.file.data());
    return out;
}

TEST(Exif_Writer, WholeFilesValidateAndReadBack) {
    const auto image = picture(40, 30, 10);
    const auto small = picture(16, 12, 30);
    struct Case {
        const char* name;
        Thumb thumb;
    };
    for (const Case c : {Case{"none", Thumb::None}, Case{"rgb", Thumb::RGB}, Case{"ycc422", Thumb::YCC422},
                         Case{"ycc420", Thumb::YCC420}}) {
        SCOPED_TRACE(c.name);
        const Written w = writeExif(*image, c.thumb, true);
        ASSERT_EQ(w.status, 0);
        // The warnings exiftool gives and why:
        const char* const known[] = {
            // its TIFF rules ask every GPS IFD for this tag; the file holds only the one the test adds
            "Missing required TIFF GPS tag 0x001b GPSProcessingMethod",
            // an Interoperability IFD in a TIFF-structured file, as the test asks for
            "[minor] InteropIFD tag 0x0001 InteropIndex is not allowed in TIFF",
            // its size check takes 3 bytes a pixel and ignores YCbCr subsampling: 384 and 288
            // bytes are exactly the 4:2:2 and 4:2:0 data units of 16 x 12
            "Undersized IFD1 StripByteCounts",
        };
        for (const std::string& line : validate(w.file, std::string("exifw_") + c.name)) {
            // rfind with position 0 tests whether the line starts with the word, giving 0 if it
            // does.
            EXPECT_NE(line.rfind("Error", 0), 0u) << line;
            if (line.rfind("Warning", 0) != 0) continue;
            bool named = false;
            for (const char* k : known) named = named || line.find(k) != std::string::npos;
            EXPECT_TRUE(named) << line;
            // The size warning is excused only for subsampled strips. An RGB thumbnail of 16 x 12
            // must hold the full 576 bytes, so there the warning would point to a real fault in
            // the file.
            if (line.find("Undersized") != std::string::npos) EXPECT_NE(c.thumb, Thumb::RGB) << line;
        }
        FileStream stream;
        Bytes bytes = w.file;
        const u32 length = u32(bytes.size());
        stream.open(bytes.data(), &length, false);
        Exif_UncompReader reader(stream);
        ASSERT_EQ(reader.open(), 0);
        Image_RGB* back = nullptr;
        ASSERT_EQ(reader.readRGB(back), 0);
        std::unique_ptr<Image_RGB> owned(back);
        EXPECT_EQ(rowsOf(*back), rowsOf(*image));
        ASSERT_NE(reader.gpsIFD(), nullptr);
        ASSERT_NE(reader.interopIFD(), nullptr);
        char index[4] = {};
        EXPECT_EQ(reader.interopIFD()->valueAt(0x0001, index), 0);
        EXPECT_STREQ(index, "R98");
        Image_RGB* thumb = nullptr;
        ASSERT_EQ(reader.readThumbnail(thumb), 0);
        std::unique_ptr<Image_RGB> ownedThumb(thumb);
        if (c.thumb == Thumb::None) {
            // A file without a thumbnail is no error to the reader: it returns 0 and leaves the
            // pointer null.
            EXPECT_EQ(thumb, nullptr);
            continue;
        }
        ASSERT_NE(thumb, nullptr);
        const Bytes got = rowsOf(*thumb), want = rowsOf(*small);
        ASSERT_EQ(got.size(), want.size());
        int diff = 0;
        for (size_t i = 0; i < got.size(); ++i) diff = std::max(diff, std::abs(int(got[i]) - int(want[i])));
        // Exact for RGB; the chroma of these gentle ramps survives subsampling within 4.
        EXPECT_LE(diff, c.thumb == Thumb::RGB ? 0 : 4);
    }
}

TEST(Exif_Writer, EmptyGPSAndNullThumbnailWriteNothing) {
    const auto image = picture(8, 8, 0);
    const Written w = writeExif(*image, Thumb::None, false);
    ASSERT_EQ(w.status, 0);
    kvtest::Opened f(w.file);
    ASSERT_EQ(f.opened, 0);
    // 0x8825 points to the GPS IFD and 0x8769 to the Exif IFD. A GPS IFD with no entries gets no
    // pointer, while the Exif IFD is there regardless.
    EXPECT_EQ(f.ifd.search(0x8825), nullptr);
    EXPECT_NE(f.ifd.search(0x8769), nullptr);
    // Offset 0 ends the IFD chain, so no IFD was made for the missing thumbnail.
    EXPECT_EQ(f.ifd.nextIFDOffset(), 0u);

    MemoStream stream;
    stream.initialize(4096);
    TIFF_Storage storage(stream);
    ASSERT_EQ(storage.createAs(0), 0);
    Exif_Writer writer(stream);
    ASSERT_EQ(writer.initializeSubfiles(storage), 0);
    EXPECT_EQ(writer.writeThumbnail(static_cast<const Image_RGB*>(nullptr)), 0);
    EXPECT_EQ(writer.writeThumbnail(static_cast<const Image_YCC*>(nullptr)), 0);
    EXPECT_EQ(writer.thumbnailIFD->entryCount(), 0);
    EXPECT_EQ(writer.exifIFD->countAt(0x9000), 4u);  // ExifVersion from the first row
}

TEST(Exif_Writer, EveryStepBeforeTheIFDsExistGives1001) {
    MemoStream stream;
    stream.initialize(4096);
    TIFF_Storage storage(stream);
    ASSERT_EQ(storage.createAs(0), 0);
    // The storage is ready and both images are valid; only initializeSubfiles has been left out,
    // so the missing IFDs alone explain each 1001.
    Exif_Writer w(stream);
    const auto image = picture(4, 4, 0);
    Image_YCC ycc(2, 1);
    ASSERT_EQ(ycc.create(4, 4), 0);
    EXPECT_EQ(w.addImageEntries(), 1001);
    EXPECT_EQ(w.putImageEntries(storage), 1001);
    EXPECT_EQ(w.writeExifSubfile(), 1001);
    EXPECT_EQ(w.writeGPSSubfile(), 1001);
    EXPECT_EQ(w.addGPSEntries(), 1001);
    EXPECT_EQ(w.putGPSEntries(storage), 1001);
    EXPECT_EQ(w.writeThumbnail(image.get()), 1001);
    EXPECT_EQ(w.writeThumbnail(&ycc), 1001);
    EXPECT_EQ(w.writeThumbnailExifSubfile(), 1001);
    EXPECT_EQ(w.writeThumbnailGPSSubfile(), 1001);
    EXPECT_EQ(w.flushSubfiles(), 0);  // nothing placed, nothing to rewrite
}

}  // namespace
