// Copyists: a new file with the content of one a reader has opened, the image data kept as stored
// and the tags the entry tables know taken over, so that a caller can add or change tags on the
// way. Each is an Exif_Writer over the destination's seven IFDs.
#pragma once

#include <memory>

#include "imagefile/exif_reader.h"
#include "imagefile/exif_writer.h"

// The strips of one IFD into another file, with the strip offsets fixed.
class TIFF_Copyist {
public:
    TIFF_Copyist(TIFF_Subfile& source, TIFF_Subfile& destination) : source(source), destination(destination) {}
    i16 copy() const;

    TIFF_Subfile& source;
    TIFF_Subfile& destination;
};

// What the copyists share: the steps that take the source's IFDs over into the writer's.
class Exif_CopyistBase : public Exif_Writer {
protected:
    using Exif_Writer::Exif_Writer;
    // IFD0 through `imageTable`, the Exif, Interoperability and GPS IFDs, linked.
    i16 copyMainSubfiles(Exif_Reader& source, TIFF_Storage& storage, const TIFF_Entry* imageTable);
    // The pointers IFD1 needs for the thumbnail's Exif and GPS IFDs of either side.
    i16 addThumbnailPointers(Exif_Reader& source);
    // The thumbnail's Exif and GPS IFDs, copied when the source has them, else the writer's own.
    i16 copyThumbnailSubfiles(Exif_Reader& source);
    // `ifd` from `from` through `table` when `from` holds entries, else placed when it has its
    // own; its offset into `owner`'s `tag`.
    i16 copyOrWrite(TIFF_Subfile* ifd, TIFF_Subfile* from, const TIFF_Entry* table, TIFF_Subfile* owner, u16 tag);
};

class Exif_UncompCopyist : public Exif_CopyistBase {
public:
    explicit Exif_UncompCopyist(IO_Stream& destination);
    ~Exif_UncompCopyist();

    i16 openOn(Exif_UncompReader& reader);
    i16 copySubfiles();
    i16 copyThumbnail();
    i16 copyImage();
    i16 close();
    bool isOpen() const { return open_; }

    Exif_UncompReader* source = nullptr;  // stays set after close: one copyist, one copy

private:
    std::unique_ptr<TIFF_Storage> storage_;
    bool open_ = false;
};

// The compressed copyists build the TIFF structure in memory and write the APP1 segment once its
// length is known, so that a thumbnail dropped to keep it under 64 KiB leaves no byte behind.
class Exif_CompCopyist : public Exif_CopyistBase {
public:
    explicit Exif_CompCopyist(IO_Stream& output);
    ~Exif_CompCopyist();

    i16 openOn(Exif_CompReader& source);
    i16 close();
    void release();
    bool isOpen() const { return source != nullptr; }

    i16 copySubfiles();
    i16 copyThumbnail();
    i16 copyImage();
    i16 closeAPP1();

    Exif_CompReader* source = nullptr;

protected:
    // The APP1 segment: its length, the TIFF structure up to `end`, the output then at its end.
    i16 emitAPP1(u32 end);
    // The source's bytes from its TIFF header plus `offset` to the TIFF structure's end; the
    // structure's offset of them in `at`.
    i16 copyThumbnailBytes(u32 offset, u32 length, u32& at);
    // Past the source's APP1 segment.
    i16 skipSourceAPP1();

    MemoStream tiff_;  // the output's TIFF structure, from its header on
    std::unique_ptr<TIFF_Storage> storage_;
    u32 app1Start_ = 0;  // where the output's APP1 length field lies
    bool emitted_ = false;
};

class Exif_CompCopyistEx : public Exif_CompCopyist {
public:
    static constexpr u16 kMaxAPP2 = 512;

    explicit Exif_CompCopyistEx(IO_Stream& output) : Exif_CompCopyist(output) {}

    // The payload stays the caller's until copyImage has run.
    i16 setAPP2(const void* data, u32 length);
    i16 copyCompThumbnail();
    i16 copyThumbnailTags();
    i16 copyImageTags();
    i16 copyImage();
    i16 closeAPP1();

    u16 app2Count = 0;
    struct APP2Payload {
        const void* data;
        u32 length;
    } app2Payloads[kMaxAPP2] = {};
};
