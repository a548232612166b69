// The Exif file writers: a compressed Exif JPEG, and uncompressed Exif TIFF files whose main image
// is chunky RGB, chunky YCbCr data units or planar RGB strips. Each is an Exif_Writer, so that a
// caller fills the IFDs' entries directly; the thumbnail operations come from there too.
#pragma once

#include <memory>

#include "imagefile/exif_writer.h"
#include "imagefile/jpeg_jif_writer.h"
#include "imagefile/tiff_writer.h"

class Exif_CompWriter : public Exif_Writer {
public:
    static constexpr u16 kMaxAPP2 = 512;

    Exif_CompWriter(IO_Stream& stream, u16 byteOrder, const TIFF_Entry* imageEntries, const TIFF_Entry* exifEntries);
    ~Exif_CompWriter();

    i16 open();
    i16 close();
    bool isOpen() const { return open_; }

    i16 setYCCParams(i16 h, i16 v, i16 positioning, const Image_Rational* coefficients);
    // 0 none (whole MCUs given), 1 to whole MCUs, 2 to 64 pixels with restart intervals.
    i16 setPaddingType(i16 type);
    i16 setImageScaleFactor(i32 factor);
    // The payload stays the caller's until the image is written.
    i16 setAPP2(const void* data, u32 length);
    i16 writeAPP2();

    i16 writeSubfiles();
    i16 writeSubfiles(const Image_YCC* image);
    i16 writeSubfiles(const Image_RGB* image);
    i16 writeSubfiles(const void* record);
    i16 writeGPSSubfiles();

    i16 writeRGB(const Image_RGB* image);
    i16 writeYCC(const Image_YCC* image);
    i16 writeImage(const void* record);
    // sizes: the coded bytes of Y, Cb and Cr, then the APP1 segment's size with its marker.
    i16 writeYCCWithDCT(const Image_YCC* image, const i16* coefficients, u32 sizes[4]);
    i16 writeAll(const Image_RGB* image, const Image_RGB* thumbnail);
    i16 writeAll(const Image_YCC* image, const Image_RGB* thumbnail);

    i16 closeAPP1();
    i16 prepareTables();

    JPEG_JIFWriter writer;
    IO_Substream tiffStream;
    u16 byteOrder;
    i16 hSubsampling = 2;
    i16 vSubsampling = 1;
    i16 positioning = 2;
    Image_Rational coefficients[3] = {{299, 1000}, {587, 1000}, {114, 1000}};
    i16 paddingType = 1;
    u16 app2Count = 0;
    struct APP2Segment {
        const void* data;
        u16 length;
    } app2Segments[kMaxAPP2] = {};
    i32 imageScaleFactor = 1024;

private:
    struct Geometry {
        i32 codedWidth, codedHeight, declaredWidth;
    };
    i16 geometry(i32 width, i32 height, Geometry& g);
    i16 startImage(i32 width, i32 height, Geometry& g);
    i16 writePicture(const Image_RGB& rgb);

    std::unique_ptr<TIFF_Storage> storage_;
    bool open_ = false;
    bool app1Closed_ = false;
    i16 scaled_[3][64] = {};  // the image's quantisation tables, borrowed by the writer
};

// What the three uncompressed writers share: a TIFF storage on the file stream and the IFD0 strip
// writer that open makes.
template <class StripWriter>
class Exif_UncompWriter : public Exif_Writer {
public:
    ~Exif_UncompWriter();

    i16 open();
    i16 close();
    bool isOpen() const { return tiffWriter != nullptr; }
    // Before writeSubfiles only.
    i16 writeGPSSubfiles();

    u16 byteOrder;
    StripWriter* tiffWriter = nullptr;

protected:
    Exif_UncompWriter(IO_Stream& stream, u16 byteOrder, const TIFF_Entry* imageEntries, const TIFF_Entry* exifEntries);
    // addImageEntries, the strip writer's entries through `describe`, putImageEntries, the Exif IFD.
    template <class Describe>
    i16 subfiles(bool given, Describe describe);

    std::unique_ptr<TIFF_Storage> storage;
};

// The chunky and the planar RGB writer: the same operations on their own strip writer.
template <class StripWriter>
class Exif_UncompRGBFamily : public Exif_UncompWriter<StripWriter> {
public:
    i16 writeSubfiles(const Image_RGB* image);
    i16 writeSubfiles(const Image_YCC* image);
    i16 writeSubfiles(const void* record);
    i16 writeRGB(const Image_RGB* image);
    // Converted to packed RGB first.
    i16 writeYCC(const Image_YCC* image);
    i16 writeImage(const void* record);
    i16 writeAll(const Image_RGB* image, const Image_RGB* thumbnail);

protected:
    Exif_UncompRGBFamily(IO_Stream& stream, u16 byteOrder, const TIFF_Entry* imageEntries, const TIFF_Entry* exifEntries);
};

class Exif_UncompRGBWriter : public Exif_UncompRGBFamily<TIFF_RGBWriter> {
public:
    Exif_UncompRGBWriter(IO_Stream& stream, u16 byteOrder, const TIFF_Entry* imageEntries, const TIFF_Entry* exifEntries)
        : Exif_UncompRGBFamily(stream, byteOrder, imageEntries, exifEntries) {}

    using Exif_Writer::writeThumbnail;
    // This writer alone writes nothing for a kind outside 1 to 5 and returns 0.
    i16 writeThumbnail(const void* record, u16 kind);
};

class Exif_UncompPlanarRGBWriter : public Exif_UncompRGBFamily<TIFF_PlanarRGBWriter> {
public:
    Exif_UncompPlanarRGBWriter(IO_Stream& stream, u16 byteOrder, const TIFF_Entry* imageEntries,
                               const TIFF_Entry* exifEntries)
        : Exif_UncompRGBFamily(stream, byteOrder, imageEntries, exifEntries) {}
};

class Exif_UncompYCCWriter : public Exif_UncompWriter<TIFF_YCCWriter> {
public:
    Exif_UncompYCCWriter(IO_Stream& stream, u16 byteOrder, const TIFF_Entry* imageEntries, const TIFF_Entry* exifEntries);

    i16 setYCCParams(i16 h, i16 v, i16 positioning, const Image_Rational* coefficients);
    i16 writeSubfiles(const Image_RGB* image);
    i16 writeSubfiles(const Image_YCC* image);
    i16 writeSubfiles(const void* record);
    i16 writeRGB(const Image_RGB* image);
    i16 writeYCC(const Image_YCC* image);
    i16 writeImage(const void* record);
    i16 writeAll(const Image_RGB* image, const Image_RGB* thumbnail);
    i16 writeAll(const Image_YCC* image, const Image_RGB* thumbnail);

    static const TIFF_Entry theExtraRows[];

private:
    i16 sizedSubfiles(u32 width, u32 height);
};

