// Fuzzes the Exif tag reader and the IFD reader with the bytes as a JPEG and as a TIFF structure.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imagefile/exif_meta_info.h"
#include "imagefile/exif_reader.h"

namespace {
// Reads the value of each entry in an IFD, with null accepted for an IFD the file does not have.
// Results are ignored, since the point is to run the parsing code.
void walkValues(TIFF_Subfile* ifd, u32 limit) {
    if (!ifd) return;
    std::vector<u8> buffer;
    for (u32 i = 0; i < ifd->entryCount(); ++i) {
        // Lookups by tag find the first of equal tags: size the buffer for that one.
        const TIFF_DirectoryEntry* e = ifd->search(ifd->indexAt(i)->tag);
        u32 size = ifd->sizeAt(e->tag);
        if (size > limit) continue;  // the reader refuses these itself; keep the buffer small
        // intValueAt widens values to u32, so up to 8 of them need 32 bytes even where the stored
        // form is smaller: 8 BYTE values take 8 bytes in the file. The extra 32 cover that.
        buffer.resize(size + 8u * 4);
        ifd->valueAt(e->tag, buffer.data());
        if (e->count <= 8) ifd->intValueAt(e->tag, reinterpret_cast<u32*>(buffer.data()));
    }
}
}  // namespace

// Runs one input through three readers in turn: the tag reader, the JPEG reader and the TIFF
// reader. Inputs above 1 MiB are skipped to keep runs fast.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CExifMetaInfo info;
    if (info.Open(data, u32(size)) == 0) {
        int w, h;
        info.IsExif(&w, &h);
        // The getters run between a successful Init and its Exit, while Close belongs to the
        // successful Open.
        if (info.Init() == 0) {
            char text[300];
            int v, n, d;
            u16 s;
            for (u16 tag : {0x1439, 0x1100, 0x1438, 0x1000, 0x1002}) {
                info.GetMakerNoteTagInfo(tag, 260, text);
                info.GetMakerNoteTagInfo(tag, &v);
                info.GetMakerNoteTagInfo(tag, &s);
                info.GetMakerNoteTagInfo(tag, &n, &d);
            }
            info.GetExifTagInfo(0x9003, 20, text);
            info.GetExifTagInfo(0x829A, &n, &d);
            info.GetTIFFTagInfo(0x0112, &v);
            info.GetTIFFTagInfo(0x010F, 260, text);
            info.GetCompressionMode(text);
            info.GetWBMode(text);
            info.GetTessivaName(text);
            info.Exit();
        }
        info.Close();
    }

    // The stream works on a copy, as libFuzzer does not allow its input to be changed.
    std::vector<u8> copy(data, data + size);
    u32 length = u32(size);
    FileStream stream;
    stream.open(copy.data(), &length, false);
    {
        Exif_CompReader r(stream);
        if (r.open() == 0) {
            r.imageWidth();
            r.imageHeight();
            r.thumbnailWidth();
            r.thumbnailHeight();
            for (TIFF_Subfile* ifd : {r.ifd0(), r.ifd1(), r.exifIFD(), r.gpsIFD(), r.interopIFD()})
                walkValues(ifd, u32(size));
        }
    }
    // The same bytes go through both ways of opening a TIFF, each with a fresh reader.
    for (bool tiffOnly : {false, true}) {
        Exif_UncompReader r(stream);
        if ((tiffOnly ? r.openTiff() : r.open()) == 0) {
            r.imageWidth();
            r.thumbnailWidth();
            r.thumbnailHeight();
            for (TIFF_Subfile* ifd : {r.ifd0(), r.ifd1(), r.exifIFD(), r.gpsIFD(), r.ifd1ExifIFD(),
                                      r.ifd1GPSIFD(), r.interopIFD()})
                walkValues(ifd, u32(size));
        }
    }
    return 0;
}
