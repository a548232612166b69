// What kind of Exif file a stream holds, and validating getters of its frequently used tags.
#pragma once

#include "imagefile/exif_reader.h"

class Exif_Information {
public:
    explicit Exif_Information(IO_Stream& stream);
    ~Exif_Information();
    Exif_Information(const Exif_Information&) = delete;
    Exif_Information& operator=(const Exif_Information&) = delete;

    i16 open();
    void close();

    i16 imageOrientation(i16& value);
    i16 getImageMakeCount(int& count);
    i16 imageMake(u8* buffer, u32 length);
    i16 getImageModelCount(int& count);
    i16 imageModel(u8* buffer, u32 length);
    i16 imageExifVersion(u8* buffer, u32 length);
    i16 imageDateTimeOriginal(u8* buffer, u32 length);
    i16 imageDateTimeDigitized(u8* buffer, u32 length);
    i16 imageComponentsConfiguration(u8* buffer, u32 length);
    i16 imageCompressedBitsPerPixel(int value[2]);
    i16 imageShutterSpeedValue(int value[2]);
    i16 imageApertureValue(u32 value[2]);
    i16 imageBrightnessValue(int value[2]);
    i16 imageExposureBiasValue(int value[2]);
    i16 imageMaxApertureValue(int value[2]);
    i16 imageSubjectDistance(int value[2]);
    i16 imageMeteringMode(i16& value);
    i16 imageLightSource(i16& value);
    i16 imageFlash(i16& value);
    i16 imageFocalLength(int value[2]);
    i16 imageExposureTime(int value[2]);
    i16 imageFNumber(int value[2]);

    // 1 JPEG, 2 chunky RGB strips, 3 planar RGB strips, 4 YCbCr strips; 0 before open.
    i16 imageKind = 0;
    u16 imageWidth = 0;
    u16 imageHeight = 0;
    u16 hSubsampling = 0;
    u16 vSubsampling = 0;
    // 0 none, 1 chunky RGB, 2 planar RGB, 3 YCbCr, 4 JPEG.
    i16 thumbnailKind = 0;
    u16 thumbnailWidth = 0;
    u16 thumbnailHeight = 0;
    u32 thumbnailLength = 0;

private:
    i16 classifyStrips();
    i16 classifyThumbnail();
    // The value of `tag` in `ifd`, which must have this type and count.
    i16 value(TIFF_Subfile* ifd, u16 tag, u16 type, u32 count, void* destination);
    i16 count(TIFF_Subfile* ifd, u16 tag, int& count);
    i16 text(TIFF_Subfile* ifd, u16 tag, u8* buffer, u32 length);
    i16 fixed(TIFF_Subfile* ifd, u16 tag, u16 type, u32 need, u8* buffer, u32 length);
    i16 shortValue(TIFF_Subfile* ifd, u16 tag, i16& value);
    i16 rational(TIFF_Subfile* ifd, u16 tag, u16 type, void* value);

    IO_Stream& stream;
    Exif_CompReader* comp_ = nullptr;
    Exif_UncompReader* uncomp_ = nullptr;
    TIFF_Subfile* ifd0_ = nullptr;
    TIFF_Subfile* ifd1_ = nullptr;
    TIFF_Subfile* exif_ = nullptr;
};
