/*
 * Holds its own copy of an image file's bytes, parses it as an Exif JPEG and answers tag queries
 * as numbers, fractions or text. Open() replaces the bytes, Init() builds a reader over them and
 * fills the directory pointers, and the getters search those directories. Init() also rewrites the
 * MakerNote into a small TIFF structure with a reader of its own. Exit() drops the parsed state
 * but keeps the bytes, so Init() can run again, while Close() drops both. Streams are opened on
 * these buffers, so parsed state is always released before the bytes under it.
 */
#include "imagefile/exif_meta_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "debug_copy.h"
#include "imagefile/exif_reader.h"

namespace {
constexpr u16 kTagMakerNote = 0x927C;

// read() may deliver fewer bytes than asked, so the loop continues until length is reached. An
// interrupted call is retried; an early end of file is a failure, which catches a file that shrank
// after its size was taken.
bool readAll(int fd, u8* buffer, u32 length) {
    u32 done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += u32(n);
    }
    return true;
}

// Where the entry's whole value lies; false when it is not inside the data.
bool valueInside(TIFF_Subfile& ifd, const TIFF_DirectoryEntry& e) {
    // In TIFF a value of up to 4 bytes sits in the entry itself, and a larger one is reached
    // through an offset. Two shorts (4 bytes) need no check; three shorts (6 bytes) must lie
    // within the storage.
    u64 size = e.byteSize();
    return size <= 4 || ifd.storage().holds(e.value, size);
}
}  // namespace

namespace kvimagefile_detail {
// Every failure here is silent, so the result of Open() does not depend on whether the copy was
// written.
void writeDebugCopy(const char* folder, const u8* data, u32 length) {
    struct stat st;
    // lstat() looks at the name itself, so a symbolic link to a directory is turned down, and a
    // missing folder is not created.
    if (::lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return;
    std::string path = std::string(folder) + "/" + kDebugFileName;
    ::unlink(path.c_str());
    // A fresh private file: never follow a planted link, never write into someone else's file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    u32 done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += u32(n);
    }
    ::close(fd);
}
}  // namespace kvimagefile_detail

CExifMetaInfo::CExifMetaInfo() = default;

CExifMetaInfo::~CExifMetaInfo() { Close(); }

// The order matters: the reader works on the stream and the stream on the buffer, so they go in
// that sequence. The flag and null pointers make a repeated call harmless.
void CExifMetaInfo::freeMakerNote() {
    delete makerNoteReader_;
    makerNoteReader_ = nullptr;
    if (makerNoteOpen_) makerNoteStream_.close();
    makerNoteOpen_ = false;
    makerNoteIFD_ = nullptr;
    delete[] makerNote_;
    makerNote_ = nullptr;
    makerNoteSize_ = 0;
}

// Leaves m_pData alone, so that Init() can parse the same bytes again.
void CExifMetaInfo::releaseParsed() {
    freeMakerNote();
    delete reader_;
    reader_ = nullptr;
    ifd0_ = exifIFD_ = nullptr;
    if (mainOpen_) mainStream_.close();
    mainOpen_ = false;
}

int CExifMetaInfo::Open(const u8* data, u32 length) {
    // The new copy is complete before anything old is released. A failed allocation thus leaves
    // the previous image usable, and data may even point into the current buffer. Empty input
    // still gets one byte, so emptiness shows in m_nDataSize, not in a null m_pData.
    u8* copy = new (std::nothrow) u8[length ? length : 1];
    if (!copy) return -2;
    if (length) std::memcpy(copy, data, length);
    releaseParsed();
    delete[] m_pData;
    m_pData = copy;
    m_nDataSize = length;
    kvimagefile_detail::writeDebugCopy(kvimagefile_detail::kDebugFolder, m_pData, m_nDataSize);
    return 0;
}

int CExifMetaInfo::Open(const char* path) {
    if (!path) return -1;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // Only regular files are taken, and the size must fit the 32-bit length, so 4294967295 bytes
    // is the upper limit.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || u64(st.st_size) > 0xFFFFFFFFu) {
        ::close(fd);
        return -1;
    }
    u32 length = u32(st.st_size);
    u8* copy = new (std::nothrow) u8[length ? length : 1];
    if (!copy) {
        ::close(fd);
        return -2;
    }
    bool ok = readAll(fd, copy, length);
    ::close(fd);
    if (!ok) {
        delete[] copy;
        return -1;
    }
    // As in the memory overload, the old image is given up only once the new one has been read
    // completely.
    releaseParsed();
    delete[] m_pData;
    m_pData = copy;
    m_nDataSize = length;
    return 0;
}

bool CExifMetaInfo::IsExif(int* width, int* height) {
    if (reader_) return true;
    if (!m_pData || m_nDataSize == 0) return false;
    // A local stream and reader keep this test from touching the state that Init() builds. The
    // stream is declared first, so it outlives the reader that refers to it.
    FileStream stream;
    u32 length = m_nDataSize;
    stream.open(m_pData, &length, false);
    auto reader = std::unique_ptr<Exif_CompReader>(new (std::nothrow) Exif_CompReader(stream));
    if (!reader || reader->open() != IF_NoError) return false;
    reader->close();
    JPEG_JIFReader& jpeg = reader->jpegReader();
    // Failed frame analysis does not change the answer: the data still counts as Exif, with both
    // sizes reported as 0.
    bool framed = jpeg.analyze() == IF_NoError;
    if (width) *width = framed ? jpeg.width : 0;
    if (height) *height = framed ? jpeg.height : 0;
    return true;
}

bool CExifMetaInfo::IsExif() { return IsExif(nullptr, nullptr); }

// Returns -3 without data, -2 when memory runs out and -4 when the JPEG reader cannot open the
// data. A missing Exif directory or an unusable MakerNote still gives 0; the matching getters then
// return -1.
int CExifMetaInfo::Init() {
    if (!m_pData || m_nDataSize == 0) return -3;
    releaseParsed();
    mainStream_.open(m_pData, &m_nDataSize, false);
    mainOpen_ = true;
    reader_ = new (std::nothrow) Exif_CompReader(mainStream_);
    if (!reader_) return -2;
    if (reader_->open() != IF_NoError) {
        delete reader_;
        reader_ = nullptr;
        return -4;
    }
    ifd0_ = reader_->ifd0();
    exifIFD_ = reader_->exifIFD();
    freeMakerNote();

    if (!exifIFD_) return 0;
    const TIFF_DirectoryEntry* note = exifIFD_->search(kTagMakerNote);
    if (!note) return 0;
    // Sized in bytes, and only when the bytes are really in the file.
    u64 size = note->byteSize();
    // At least 12 bytes are needed because bytes 8 to 11 are read below. Checking the range before
    // allocating also keeps a false count from requesting more memory than the data could fill.
    if (size < 12 || !valueInside(*exifIFD_, *note)) return 0;
    makerNote_ = new (std::nothrow) u8[size];
    if (!makerNote_) return -2;
    makerNoteSize_ = u32(size);
    if (exifIFD_->valueAt(kTagMakerNote, makerNote_) != IF_NoError) {
        freeMakerNote();
        return 0;
    }
    // The MakerNote becomes a little-endian TIFF structure whose first IFD is its own.
    static const u8 header[4] = {0x49, 0x49, 0x2A, 0x00};
    // The directory offset at bytes 8 to 11 moves to bytes 4 to 7, where a TIFF header keeps it.
    // With 0C 00 00 00 there, the first directory is looked for at byte 12 of the block, since the
    // stream starts at makerNote_.
    std::memcpy(makerNote_ + 4, makerNote_ + 8, 4);
    std::memcpy(makerNote_, header, 4);
    makerNoteStream_.open(makerNote_, &makerNoteSize_, false);
    makerNoteOpen_ = true;
    makerNoteReader_ = new (std::nothrow) Exif_UncompReader(makerNoteStream_);
    if (makerNoteReader_ && makerNoteReader_->openTiff() == IF_NoError) {
        makerNoteIFD_ = makerNoteReader_->ifd0();
    } else {
        // A block that does not parse is dropped without failing Init(), so the main directories
        // remain available.
        freeMakerNote();
    }
    return 0;
}

int CExifMetaInfo::Exit() {
    releaseParsed();
    return 0;
}

int CExifMetaInfo::Close() {
    releaseParsed();
    delete[] m_pData;
    m_pData = nullptr;
    m_nDataSize = 0;
    return 0;
}

// ---- getters

int CExifMetaInfo::GetTagInfo(TIFF_Subfile* ifd, u16 tag, int* value) {
    // The output is zeroed before any check, so a failed lookup leaves 0 and not an old value.
    if (value) *value = 0;
    if (!ifd || !value) return -1;
    const TIFF_DirectoryEntry* e = ifd->search(tag);
    if (!e || (e->type != TIFF_SHORT && e->type != TIFF_LONG) || e->count == 0) return -1;
    if (!valueInside(*ifd, *e)) return -1;
    u32 first = 0;
    if (e->byteSize() <= 4) {
        // Four bytes can hold one LONG or two SHORTs, so there must be room for two results
        // although only the first is used.
        u32 both[2];
        if (ifd->intValueAt(tag, both) != IF_NoError) return -1;
        first = both[0];
    } else {
        // Only the first value is wanted: read it alone instead of the whole array.
        TIFF_Storage& storage = ifd->storage();
        if (storage.movePosition(e->value) != IF_NoError) return -1;
        if (e->type == TIFF_SHORT) {
            u16 v;
            if (storage.readShort(1, &v) != IF_NoError) return -1;
            first = v;
        } else if (storage.readLong(1, &first) != IF_NoError) {
            return -1;
        }
    }
    *value = int(first);
    return 0;
}

// Works through the int overload, so the same types are accepted, and then keeps the low 16 bits.
int CExifMetaInfo::GetTagInfo(TIFF_Subfile* ifd, u16 tag, u16* value) {
    if (value) *value = 0;
    if (!value) return -1;
    int v = 0;
    int result = GetTagInfo(ifd, tag, &v);
    *value = u16(v);
    return result;
}

int CExifMetaInfo::GetTagInfo(TIFF_Subfile* ifd, u16 tag, int* numerator, int* denominator) {
    // Failure leaves 0/1, a fraction that can still be divided.
    if (numerator) *numerator = 0;
    if (denominator) *denominator = 1;
    if (!ifd || !numerator || !denominator) return -1;
    const TIFF_DirectoryEntry* e = ifd->search(tag);
    if (!e || (e->type != TIFF_RATIONAL && e->type != TIFF_SRATIONAL) || e->count == 0) return -1;
    if (!valueInside(*ifd, *e)) return -1;
    TIFF_Storage& storage = ifd->storage();
    TIFF_Rational r;
    // A rational takes 8 bytes and never fits in the entry, so e->value is always an offset here.
    // Only the first one is read.
    if (storage.movePosition(e->value) != IF_NoError || storage.readRational(1, &r) != IF_NoError) return -1;
    *numerator = int(r.numerator);
    *denominator = int(r.denominator);
    return 0;
}

// maxLength includes the terminator. The entry's type is not checked, and text is left unchanged
// on failure, unlike the outputs of the numeric overloads.
int CExifMetaInfo::GetTagInfo(TIFF_Subfile* ifd, u16 tag, u32 maxLength, char* text) {
    if (!ifd || maxLength == 0 || !text) return -1;
    const TIFF_DirectoryEntry* e = ifd->search(tag);
    if (!e) return -1;
    u64 size = e->byteSize();
    if (size > maxLength) return -1;
    std::unique_ptr<u8[]> work(new (std::nothrow) u8[size ? size : 1]);
    if (!work) return -1;
    if (ifd->valueAt(tag, work.get()) != IF_NoError) return -1;
    // Stored text may lack a terminator, so the scan stops at size. Five bytes without one and a
    // maxLength of 5 give four characters and the added terminator.
    size_t n = strnlen(reinterpret_cast<const char*>(work.get()), size_t(size));
    if (n >= maxLength) n = maxLength - 1;
    std::memcpy(text, work.get(), n);
    text[n] = '\0';
    return 0;
}

// The three getter families differ only in the directory they search. A null directory makes them
// return -1, so they may be called before a successful Init() only where the pointers are already
// null.
int CExifMetaInfo::GetTIFFTagInfo(u16 tag, int* v) { return GetTagInfo(ifd0_, tag, v); }
int CExifMetaInfo::GetTIFFTagInfo(u16 tag, u16* v) { return GetTagInfo(ifd0_, tag, v); }
int CExifMetaInfo::GetTIFFTagInfo(u16 tag, int* n, int* d) { return GetTagInfo(ifd0_, tag, n, d); }
int CExifMetaInfo::GetTIFFTagInfo(u16 tag, u32 m, char* t) { return GetTagInfo(ifd0_, tag, m, t); }
int CExifMetaInfo::GetExifTagInfo(u16 tag, int* v) { return GetTagInfo(exifIFD_, tag, v); }
int CExifMetaInfo::GetExifTagInfo(u16 tag, u16* v) { return GetTagInfo(exifIFD_, tag, v); }
int CExifMetaInfo::GetExifTagInfo(u16 tag, int* n, int* d) { return GetTagInfo(exifIFD_, tag, n, d); }
int CExifMetaInfo::GetExifTagInfo(u16 tag, u32 m, char* t) { return GetTagInfo(exifIFD_, tag, m, t); }
int CExifMetaInfo::GetMakerNoteTagInfo(u16 tag, int* v) { return GetTagInfo(makerNoteIFD_, tag, v); }
int CExifMetaInfo::GetMakerNoteTagInfo(u16 tag, u16* v) { return GetTagInfo(makerNoteIFD_, tag, v); }
int CExifMetaInfo::GetMakerNoteTagInfo(u16 tag, int* n, int* d) { return GetTagInfo(makerNoteIFD_, tag, n, d); }
int CExifMetaInfo::GetMakerNoteTagInfo(u16 tag, u32 m, char* t) { return GetTagInfo(makerNoteIFD_, tag, m, t); }

// ---- MakerNote decoders

int CExifMetaInfo::GetCompressionMode(char* text) {
    if (!text) return -1;
    text[0] = '\0';
    std::unique_ptr<char[]> work(new (std::nothrow) char[257]);
    if (!work) return -2;
    // An absent tag is not an error: the result is 0 with empty text.
    if (GetMakerNoteTagInfo(0x1000, 256, work.get()) != 0) return 0;
    // Only the part before the first blank is kept, so "NORMAL  " becomes "NORMAL". Text without a
    // blank gives -3. The caller's buffer may need up to 255 bytes, terminator included.
    const char* blank = std::strchr(work.get(), ' ');
    if (!blank) return -3;
    size_t n = size_t(blank - work.get());
    std::memcpy(text, work.get(), n);
    text[n] = '\0';
    return 0;
}

// The caller must provide at least 32 bytes, the bound used for the formatted temperature. Both a
// missing tag and a mode outside the table return 0 with empty text.
int CExifMetaInfo::GetWBMode(char* text) {
    if (!text) return -1;
    text[0] = '\0';
    int mode = 0;
    if (GetMakerNoteTagInfo(0x1002, &mode) != 0) return 0;
    static const struct {
        int value;
        const char* name;
    } names[] = {
        {0x0000, "AUTO"}, {0x0100, "FINE"}, {0x0200, "SHADE"}, {0x0300, "FL1"},
        {0x0301, "FL2"}, {0x0302, "FL3"}, {0x0400, "INC."}, {0x0600, "UW"},
        {0x0F00, "CUSTOM(CUSTOM1)"}, {0x0F01, "CUSTOM2"}, {0x0F02, "CUSTOM3"},
        {0x0FF0, "COLOR TEMPERATURE"},
    };
    for (const auto& n : names) {
        if (n.value != mode) continue;
        int kelvin = 0;
        // Mode 0x0FF0 prefers the number in tag 0x1005, so 5600 becomes "5600K"; without that tag
        // the table name is used.
        if (mode == 0x0FF0 && GetMakerNoteTagInfo(0x1005, &kelvin) == 0)
            std::snprintf(text, 32, "%dK", kelvin);
        else
            std::strcpy(text, n.name);
        break;
    }
    return 0;
}

int CExifMetaInfo::GetTessivaName(char* text) {
    if (!text) return -256;
    text[0] = '\0';
    struct Preset {
        u16 value;
        const char* name;
    };
    static const Preset tessiva[] = {
        {0x0000, "TESSIVA STANDARD"}, {0x0120, "TESSIVA SOFT"}, {0x0200, "TESSIVA VIVID"},
        {0x0500, "TESSIVA MUTED"}, {0x0501, "TESSIVA DEEP"},
    };
    static const Preset monochrome[] = {
        {0x0300, "MONOCHROME"}, {0x0301, "MONOCHROME+YELLOW"}, {0x0302, "MONOCHROME+RED"},
        {0x0303, "MONOCHROME+GREEN"}, {0x0310, "SEPIA"},
    };
    u16 value = 0;
    const Preset* list = nullptr;
    // Tag 0x1003 is consulted only when 0x1401 cannot be read. A 0x1401 value outside its own list
    // gives -256 without trying the other list.
    if (GetMakerNoteTagInfo(0x1401, &value) == 0)
        list = tessiva;
    else if (GetMakerNoteTagInfo(0x1003, &value) == 0)
        list = monochrome;
    if (!list) return -256;
    // Both tables must keep exactly five rows, because this bound serves whichever was chosen.
    for (int i = 0; i < 5; ++i) {
        if (list[i].value == value) {
            std::strcpy(text, list[i].name);
            return 0;
        }
    }
    return -256;
}

// Reduces a fraction to lowest terms. A zero denominator yields 0/1 with -1, a zero numerator 0/1
// with 0.
int CExifMetaInfo::Yakubun(int numerator, int denominator, int* outNumerator, int* outDenominator) {
    if (!outNumerator || !outDenominator) return -1;
    if (denominator == 0) {
        *outNumerator = 0;
        *outDenominator = 1;
        return -1;
    }
    if (numerator == 0) {
        *outNumerator = 0;
        *outDenominator = 1;
        return 0;
    }
    // Euclid's algorithm on the magnitudes, in 64 bits so that INT_MIN has one.
    long long n = numerator, d = denominator;
    long long a = n < 0 ? -n : n, b = d < 0 ? -d : d;
    // For 10/600 the pair (a, b) goes from (10, 600) to (600, 10) to (10, 0), and dividing by 10
    // gives 1/60. Both inputs are nonzero here, so a cannot end as 0.
    while (b != 0) {
        long long r = a % b;
        a = b;
        b = r;
    }
    n /= a;
    d /= a;
    // The sign goes to the numerator where that still fits an int.
    if (d < 0 && n != -2147483648LL && d != -2147483648LL) {
        n = -n;
        d = -d;
    }
    *outNumerator = int(n);
    *outDenominator = int(d);
    return 0;
}
