// Exif readers: the IFDs of an Exif file, from a JPEG stream or from a TIFF-structured stream.
#pragma once

#include "imagefile/image_rational.h"
#include "imagefile/jpeg_jif_reader.h"
#include "imagefile/pixmap.h"
#include "imagefile/tiff.h"
#include "imagefile/tiff_reader.h"

class Exif_Reader {
public:
    explicit Exif_Reader(IO_Stream& stream);
    ~Exif_Reader();
    Exif_Reader(const Exif_Reader&) = delete;
    Exif_Reader& operator=(const Exif_Reader&) = delete;

    i16 initializeSubfiles(TIFF_Storage& storage, bool tiffOnly);
    void releaseSubfiles();

    TIFF_Subfile* ifd0() const { return ifd0_; }
    TIFF_Subfile* ifd1() const { return ifd1_; }
    TIFF_Subfile* exifIFD() const { return exif_; }
    TIFF_Subfile* gpsIFD() const { return gps_; }
    TIFF_Subfile* ifd1ExifIFD() const { return ifd1Exif_; }
    TIFF_Subfile* ifd1GPSIFD() const { return ifd1Gps_; }
    TIFF_Subfile* interopIFD() const { return interop_; }

    // An uncompressed (strip) thumbnail as RGB; no IFD1 gives a null image and 0.
    i16 readThumbnail(Image_RGB*& image);

    // The file the reader reads, for a copyist that copies its bytes.
    IO_Stream& fileStream() { return stream; }

protected:
    bool ready() const { return ifd0_ && exif_; }
    // How IFD1 holds the thumbnail.
    enum ThumbnailKind { ThumbRGB, ThumbYCC, ThumbJPEG };
    i16 thumbnailKind(ThumbnailKind& kind);
    // The four thumbnail forms and the JPEG thumbnail's bytes, shared by both readers.
    i16 thumbnailAsRGB(Image_RGB*& image);
    i16 thumbnailAsYCC(Image_YCC*& image, i16 layout);
    i16 thumbnailAsDIB(void* dib, u32 length);
    i16 thumbnailAsPixMap(void* pixmap);
    i16 compThumbnailBytes(void* buffer, u32 length);
    i16 compThumbnail(Image_YCC*& image);
    // The thumbnail as YCbCr: its strips, or its JPEG stream.
    i16 thumbnailYCC(ThumbnailKind kind, Image_YCC*& image);

    IO_Stream& stream;

    // Thumbnail size through IFD1: its own tags, else the frame of its JPEG stream.
    u32 thumbnailSize(bool height);
    u16 thumbnailOrientationOf() const;

private:
    i16 readIFD(TIFF_Storage& storage, u32 offset, TIFF_Subfile*& out);

    TIFF_Subfile* ifd0_ = nullptr;
    TIFF_Subfile* ifd1_ = nullptr;
    TIFF_Subfile* exif_ = nullptr;
    TIFF_Subfile* gps_ = nullptr;
    TIFF_Subfile* ifd1Exif_ = nullptr;
    TIFF_Subfile* ifd1Gps_ = nullptr;
    TIFF_Subfile* interop_ = nullptr;
};

class Exif_CompReader : public Exif_Reader {
public:
    static constexpr u16 kMaxAPP2 = 512;

    explicit Exif_CompReader(IO_Stream& stream);
    ~Exif_CompReader();

    i16 open();
    i16 openView();
    void close();
    bool isOpen() const { return open_; }

    i16 readSegment(u16 marker);
    i16 checkComplete() const;
    i16 readAPP1();
    i16 readAPP2();
    i16 readAPP2(i16 index, void* buffer, u16 length);
    u16 app2Count() const { return app2Count_; }
    i16 readParams(u8 componentAssignment[4], Image_Rational coefficients[3], u16& positioning);

    u32 imageWidth();
    u32 imageHeight();
    int GetPixelXDimension();
    int GetPixelYDimension();
    u16 GetSOFWidth() const { return jpeg_.width; }
    u16 GetSOFHeight() const { return jpeg_.height; }
    void SetImageSizeMode(i16 mode) { sizeMode_ = mode; }
    i16 GetImageSizeMode() const { return sizeMode_; }
    u16 imageOrientation();
    u32 thumbnailWidth() { return thumbnailSize(false); }
    u32 thumbnailHeight() { return thumbnailSize(true); }
    u16 thumbnailOrientation() const { return thumbnailOrientationOf(); }

    JPEG_JIFReader& jpegReader() { return jpeg_; }
    // Where the TIFF header of the Exif APP1 segment lies in the file; 0 when not open.
    u32 tiffHeaderOffset() const { return app1_ ? app1_->baseOffset : 0; }

    i16 readYCC(Image_YCC*& image);
    i16 readYCCLines(Image_YCC*& image, u32 lines);
    i16 readRGB(Image_RGB*& image);
    i16 readImageDIB(void* dib, u32 length);
    i16 readImagePixMap(void* pixmap);
    i16 getCompThumbnail(void* buffer, u32 length);
    i16 readCompThumbnail(Image_YCC*& image);
    i16 readThumbnail(Image_RGB*& image);
    i16 readThumbnail(Image_YCC*& image, i16 layout);
    i16 readThumbnail(void* dib, u32 length);
    i16 readThumbnail(void* pixmap);

private:
    // readParams, the component assignment handed on, and the decompressor started.
    i16 startDecoding(bool whole);
    // Decodes bands into the image until its rows are covered; deletes the converter.
    i16 convertInto(Image_RGB& rgb, Image_ColorConverter* converter);
    i16 walk();
    int pixelDimension(u16 tag);
    void imageSize(u32& width, u32& height);

    JPEG_JIFReader jpeg_;
    i16 sizeMode_ = 0;
    IO_Substream* app1_ = nullptr;
    TIFF_Storage* storage_ = nullptr;
    u16 app2Count_ = 0;
    struct App2 {
        u32 position;
        u16 length;
    } app2_[kMaxAPP2] = {};
    bool open_ = false;
    Image_Rational coefficients_[3] = {{299, 1000}, {587, 1000}, {114, 1000}};
    u16 positioning_ = 1;
};

class Exif_UncompReader : public Exif_Reader {
public:
    explicit Exif_UncompReader(IO_Stream& stream);
    ~Exif_UncompReader();

    i16 open();
    i16 openTiff();
    void close();

    bool hasRGB();
    bool hasYCC();
    u32 imageWidth();
    u32 imageHeight();
    u16 imageOrientation();
    u32 thumbnailWidth() { return thumbnailSize(false); }
    u32 thumbnailHeight();
    u16 thumbnailOrientation() const { return thumbnailOrientationOf(); }

    i16 readYCC(Image_YCC*& image);
    i16 readYCCLines(Image_YCC*& image, u32 lines);
    i16 readRGB(Image_RGB*& image);
    i16 readRGBLines(Image_RGB*& image, u32 lines);
    i16 readImageDIB(void* dib, u32 length);
    i16 readImagePixMap(void* pixmap);
    i16 getCompThumbnail(void* buffer, u32 length);
    i16 readCompThumbnail(Image_YCC*& image);
    i16 readThumbnail(Image_RGB*& image);
    i16 readThumbnail(Image_YCC*& image, i16 layout);
    i16 readThumbnail(void* dib, u32 length);
    i16 readThumbnail(void* pixmap);

private:
    u32 dimension(u16 tag);
    // The main image band by band into the caller's pixels.
    i16 readInto(Image_RGB& target);
    void releaseLineReaders();

    TIFF_Storage storage_;
    TIFF_RGBReader* rgbLines_ = nullptr;
    TIFF_YCCReader* yccLines_ = nullptr;
};
