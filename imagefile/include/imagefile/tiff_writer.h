// Writers of uncompressed 8-bit TIFF strips: chunky RGB, planar RGB and chunky YCbCr data units.
// Each works in two steps on an IFD the caller has made: writeInformation creates the entries,
// fixes the strip count and places the IFD; writeRGB or writeYCC appends the strips and stores
// the strip tables.
#pragma once

#include "imagefile/image.h"
#include "imagefile/tiff.h"

// What the two RGB writers share: the entries, the strip count and the GPS IFD.
class TIFF_RGBWriterBase : public TIFF_Writer {
public:
    i16 writeInformation(const Image_RGB* image);
    i16 writeInformation(u32 width, u32 height);
    i16 writeGPSInfo(const Image_RGB* image, const TIFF_Entry* gpsTable, TIFF_Storage& storage);

protected:
    TIFF_RGBWriterBase(TIFF_Subfile& subfile, bool planar) : TIFF_Writer(subfile), planar(planar) {}
    i16 information(u32 width, u32 height, const TIFF_Entry* gpsTable, TIFF_Storage* storage);

    TIFF_Subfile* gpsSubfile = nullptr;  // only during writeGPSInfo
    const bool planar;
};

class TIFF_RGBWriter : public TIFF_RGBWriterBase {
public:
    explicit TIFF_RGBWriter(TIFF_Subfile& subfile) : TIFF_RGBWriterBase(subfile, false) {}
    i16 writeRGB(const Image_RGB* image);
};

class TIFF_PlanarRGBWriter : public TIFF_RGBWriterBase {
public:
    explicit TIFF_PlanarRGBWriter(TIFF_Subfile& subfile) : TIFF_RGBWriterBase(subfile, true) {}
    i16 writeRGB(const Image_RGB* image);
};

// Subsampling 1 x 1, 2 x 1 or 2 x 2, positioning 1 or 2, coefficients without a zero denominator
// (null: BT.601), else 1000; each value is stored once it passes, the coefficients last to first.
template <class Target>
i16 TIFF_storeYCCParams(Target& t, i16 h, i16 v, i16 positioning, const Image_Rational* coefficients) {
    if (h < 1 || h > 2 || v < 1 || v > 2 || h < v) return IF_OutOfRange;
    t.hSubsampling = h;
    t.vSubsampling = v;
    if (positioning < 1 || positioning > 2) return IF_OutOfRange;
    t.positioning = positioning;
    const Image_Rational* c = coefficients ? coefficients : Image_BT601;
    for (int i = 2; i >= 0; --i) {
        if (c[i].denominator == 0) return IF_OutOfRange;
        t.coefficients[i] = c[i];
    }
    return IF_NoError;
}

class TIFF_YCCWriter : public TIFF_Writer {
public:
    explicit TIFF_YCCWriter(TIFF_Subfile& subfile) : TIFF_Writer(subfile) {}

    // The image forms first take the image's subsampling, positioning and coefficients.
    i16 writeInformation(const Image_YCC* image);
    i16 writeInformation(const Image_YCC* image, const TIFF_Entry* extraTable);
    i16 writeInformation(u32 width, u32 height, const TIFF_Entry* extraTable);
    i16 writeGPSInfo(const Image_YCC* image, const TIFF_Entry* gpsTable, TIFF_Storage& storage);
    i16 writeYCC(const Image_YCC* image);
    // Converts through an RGB-to-YCbCr converter, one band a strip.
    i16 writeRGB(const Image_RGB* image);

    i16 setYCCParams(i16 h, i16 v, i16 positioning, const Image_Rational* coefficients);
    void getYCCParams(i16& h, i16& v, i16& positioning, Image_Rational* coefficients) const;

    static const TIFF_Entry theYCCTags[];

    i16 hSubsampling = 2;
    i16 vSubsampling = 1;
    i16 positioning = 2;
    Image_Rational coefficients[3] = {{299, 1000}, {587, 1000}, {114, 1000}};

protected:
    TIFF_Subfile* gpsSubfile = nullptr;

private:
    i16 information(u32 width, u32 height, const TIFF_Entry* extraTable, bool gps);
    i16 takeParams(const Image_YCC* image);
    i16 packStrips(const Image_YCC& band, u32 bandRow, u32 lines, u8* buffer, u32 strip);
};
