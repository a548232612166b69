// Readers of uncompressed 8-bit TIFF strips: RGB (chunky or planar) and YCbCr in chunky data
// units, whole or a band of rows at a time, into the library's pictures.
#pragma once

#include "imagefile/image.h"
#include "imagefile/tiff.h"

class TIFF_Reader {
public:
    explicit TIFF_Reader(TIFF_Subfile& subfile);
    ~TIFF_Reader();
    TIFF_Reader(const TIFF_Reader&) = delete;
    TIFF_Reader& operator=(const TIFF_Reader&) = delete;

    i16 photometricInterpretation(int expected);
    i16 readBasicParams(u16& compression, u16& planarConfiguration);
    i16 readBitsPerSample(int samples, u16* bits);
    i16 initializeSegments();
    void releaseSegments();
    bool isCompleted() const { return rowsDone == height; }

    static const TIFF_Entry theBasicTags[];
    // BitsPerSample, Compression, SamplesPerPixel, RowsPerStrip, ResolutionUnit.
    static const u16 theRequiredTags[];

    u32 width = 0;
    u32 height = 0;
    u32 rowLength = 0;
    u32 rowsPerStrip = 0;
    u32 stripCount = 0;
    u32* stripOffsets = nullptr;
    u32* stripByteCounts = nullptr;
    u8* stripBuffer = nullptr;
    u64 stripBufferSize = 0;
    u32 rowsDone = 0;

protected:
    i16 checkRequired(const u16* tags);
    // Before anything large is made: every strip inside the data, together at least `total`
    // bytes, and a strip buffer of `buffer` bytes no larger than the data.
    i16 checkStrips(u64 total, u64 buffer);
    i16 allocateStripBuffer();
    // Reads strip `index` whole into the buffer at `at`; its byte count must lie in [least, most].
    i16 readStrip(u32 index, u64 at, u64 least, u64 most);
    // Rows in the strip (or band) beginning at `row`.
    u32 rowsAt(u32 row) const;
    u32 stripsPerPlane() const { return (height + rowsPerStrip - 1) / rowsPerStrip; }
    void fail() { width = height = 0; }

    TIFF_Subfile& subfile;
    u32 loadedStrip = ~0u;  // the band whose strips the buffer holds
};

class TIFF_RGBReader : public TIFF_Reader {
public:
    explicit TIFF_RGBReader(TIFF_Subfile& subfile) : TIFF_Reader(subfile) {}

    i16 analyze() { return analyze(theRequiredTags); }
    i16 analyze(const u16* requiredTags);
    i16 readRGB(Image_RGB*& image);
    i16 readRGBLines(Image_RGB*& image, u32 lines);

    u16 planarConfiguration = 1;

private:
    i16 readRows(Image_RGB& image, u32 lines);
};

class TIFF_YCCReader : public TIFF_Reader {
public:
    explicit TIFF_YCCReader(TIFF_Subfile& subfile) : TIFF_Reader(subfile) {}

    i16 analyze();
    i16 analyze(const u16* requiredTags, const TIFF_Entry* table);
    i16 readYCCParams(const TIFF_Entry* table);
    i16 readYCC(Image_YCC*& image);
    i16 readYCCLines(Image_YCC*& image, u32 lines);
    i16 readRGB(Image_RGB*& image);

    static const TIFF_Entry theYCCTags[];
    // The required tags with YCbCrSubSampling, as thumbnails are read.
    static const u16 theThumbnailTags[];

    TIFF_Rational coefficients[3] = {{299, 1000}, {587, 1000}, {114, 1000}};
    u16 positioning = 1;
    u16 hSubsampling = 2;
    u16 vSubsampling = 2;

private:
    i16 readChunkyYCC(Image_YCC*& image, u32 lines);
    u64 unitBytes() const { return u64(hSubsampling) * vSubsampling + 2; }
    // Bytes of the data units of `rows` rows.
    u64 unitsOf(u32 rows) const { return u64(rows / vSubsampling) * (width / hSubsampling) * unitBytes(); }
};
