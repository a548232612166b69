// Exif tag reader for captured images: keeps a copy of a JPEG, parses IFD0, the Exif IFD and the
// camera's MakerNote, and answers typed tag queries on these three IFDs. Never throws.
#pragma once

#include "imagefile/io_stream.h"

// Forward declarations are enough here because the members below only point to these types; code
// that calls into them or deletes them needs exif_reader.h and tiff.h.
class Exif_CompReader;
class Exif_UncompReader;
class TIFF_Subfile;

class CExifMetaInfo {
public:
    CExifMetaInfo();
    virtual ~CExifMetaInfo();
    // Not copyable: a memberwise copy would leave two objects holding the same raw buffers and
    // readers.
    CExifMetaInfo(const CExifMetaInfo&) = delete;
    CExifMetaInfo& operator=(const CExifMetaInfo&) = delete;

    int Open(const u8* data, u32 length);
    int Open(const char* path);
    bool IsExif(int* width, int* height);
    bool IsExif();
    int Init();
    int Exit();
    int Close();

    // The type of the pointer passed picks the query: with a u16 variable, &v selects the u16
    // form, while a pointer to short matches no overload and does not compile.
    int GetTIFFTagInfo(u16 tag, int* value);
    int GetTIFFTagInfo(u16 tag, u16* value);
    int GetTIFFTagInfo(u16 tag, int* numerator, int* denominator);
    int GetTIFFTagInfo(u16 tag, u32 maxLength, char* text);
    int GetExifTagInfo(u16 tag, int* value);
    int GetExifTagInfo(u16 tag, u16* value);
    int GetExifTagInfo(u16 tag, int* numerator, int* denominator);
    int GetExifTagInfo(u16 tag, u32 maxLength, char* text);
    int GetMakerNoteTagInfo(u16 tag, int* value);
    int GetMakerNoteTagInfo(u16 tag, u16* value);
    int GetMakerNoteTagInfo(u16 tag, int* numerator, int* denominator);
    int GetMakerNoteTagInfo(u16 tag, u32 maxLength, char* text);

    int GetCompressionMode(char* text);
    int GetWBMode(char* text);
    int GetTessivaName(char* text);
    int Yakubun(int numerator, int denominator, int* outNumerator, int* outDenominator);

    u8* m_pData = nullptr;
    u32 m_nDataSize = 0;

private:
    // The same four query shapes as the public ones, with the IFD to search passed in.
    int GetTagInfo(TIFF_Subfile* ifd, u16 tag, int* value);
    int GetTagInfo(TIFF_Subfile* ifd, u16 tag, u16* value);
    int GetTagInfo(TIFF_Subfile* ifd, u16 tag, int* numerator, int* denominator);
    int GetTagInfo(TIFF_Subfile* ifd, u16 tag, u32 maxLength, char* text);
    void releaseParsed();
    void freeMakerNote();

    FileStream mainStream_;
    bool mainOpen_ = false;
    FileStream makerNoteStream_;
    bool makerNoteOpen_ = false;
    // A reader keeps a reference to the stream it was made on, so that stream must outlive it.
    Exif_CompReader* reader_ = nullptr;
    Exif_UncompReader* makerNoteReader_ = nullptr;
    // IFD pointers taken from a reader are not owned here and must not be used after that reader
    // releases its subfiles.
    TIFF_Subfile* ifd0_ = nullptr;
    TIFF_Subfile* exifIFD_ = nullptr;
    TIFF_Subfile* makerNoteIFD_ = nullptr;
    u8* makerNote_ = nullptr;
    u32 makerNoteSize_ = 0;
};
