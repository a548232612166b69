// The base of every Exif writer and copyist: the seven IFDs of the file being written and the
// steps that place and link them, and the uncompressed thumbnail in IFD1.
#pragma once

#include "imagefile/image.h"
#include "imagefile/tiff.h"

class Exif_Writer {
public:
    explicit Exif_Writer(IO_Stream& stream);
    ~Exif_Writer();
    Exif_Writer(const Exif_Writer&) = delete;
    Exif_Writer& operator=(const Exif_Writer&) = delete;

    i16 initializeSubfiles(TIFF_Storage& storage);
    void releaseSubfiles();

    // Before and after IFD0 is placed.
    i16 addImageEntries();
    i16 putImageEntries(TIFF_Storage& storage);
    i16 writeExifSubfile();
    i16 writeGPSSubfile();
    i16 addGPSEntries();
    i16 putGPSEntries(TIFF_Storage& storage);

    // One strip in IFD1; a null image writes nothing.
    i16 writeThumbnail(const Image_RGB* image);
    i16 writeThumbnail(const Image_YCC* image);
    i16 writeThumbnailExifSubfile();
    i16 writeThumbnailGPSSubfile();

    // The thumbnail operations every Exif writer offers. Kinds: 1 uncompressed RGB; 2 and 3
    // uncompressed YCbCr 4:2:2 co-sited and 4:2:0 centred; 4 and 5 JPEG from 4:2:2 and 4:2:0.
    i16 setThumbnailScaleFactor(i32 factor);
    i16 writeThumbnail(const Image_RGB* image, u16 kind);
    i16 writeThumbnail(const Image_YCC* image, u16 kind);
    // A caller's 24-bit DIB or 32-bit PixMap record.
    i16 writeThumbnail(const void* record, u16 kind);
    // A baseline JPEG in IFD1, padded to whole MCUs; its tables scaled by thumbnailScaleFactor / 1024.
    i16 writeCompThumbnail(const Image_YCC* image);

    // Rewrites every placed IFD: IFD0, Exif, IFD1, GPS, thumbnail Exif, thumbnail GPS, Interoperability.
    i16 flushSubfiles();
    i16 flushSubfile(TIFF_Subfile* ifd);

    IO_Stream& stream;
    TIFF_Subfile* imageIFD = nullptr;
    TIFF_Subfile* thumbnailIFD = nullptr;
    TIFF_Subfile* exifIFD = nullptr;
    TIFF_Subfile* gpsIFD = nullptr;
    TIFF_Subfile* thumbnailExifIFD = nullptr;
    TIFF_Subfile* thumbnailGPSIFD = nullptr;
    TIFF_Subfile* interopIFD = nullptr;
    const TIFF_Entry* imageEntries = nullptr;
    const TIFF_Entry* exifEntries;
    const TIFF_Entry* gpsEntries = nullptr;
    i32 thumbnailScaleFactor = 1024;  // 1024: the Annex K tables unchanged

    // g(factor x v): a quantisation value scaled by factor / 1024, rounded, kept within 1..255.
    static void scaleTable(const i16* table, i32 factor, i16* scaled);

private:
    // IFD1's pointer rows and its one strip, before the thumbnail writer describes it.
    i16 addThumbnailEntries();
    // Places a non-empty IFD and stores its offset in `owner`'s pointer `tag` when it has one.
    i16 linkSubfile(TIFF_Subfile* ifd, TIFF_Subfile* owner, u16 tag);
    // Kinds 2 to 5 from an RGB picture in any layout.
    i16 thumbnailFromRGB(const Image_RGB& rgb, u16 kind);
    i16 thumbnailOfKind(const Image_YCC& ycc, u16 kind);
};
