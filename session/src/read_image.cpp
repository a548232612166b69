// The camera's queued objects: still images reported, transferred or deleted, live-view
// frames pulled into the double buffer, and file names proposed from the Exif data.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "imagefile/exif_meta_info.h"
#include "kvplatform/log.h"
#include "korvlr_session_ops.h"

namespace {

constexpr uint16_t kTagCardPath = 0x1439;
constexpr uint16_t kTagFrameKind = 0x1100;
constexpr uint16_t kTagFrameNumber = 0x1438;
constexpr uint16_t kTagDateTimeOriginal = 0x9003;
constexpr int kFrameKindFlagged = 6;
constexpr size_t kCardPathRead = 260;

enum class ObjectType { Raw, Jpeg, LiveView, Empty, Other };

ObjectType objectType(int64_t format, int64_t* kind) {
    static const int64_t kKinds[] = {0, 2, 1, 3};
    static const int64_t kPrefixes[] = {0, 0x300, 0x600, 0x800};
    for (int i = 0; i < 4; ++i) {
        if (format == kPrefixes[i] + 1) return *kind = kKinds[i], ObjectType::Raw;
        if (format == kPrefixes[i] + 7) return *kind = kKinds[i], ObjectType::Jpeg;
        if (format == kPrefixes[i] + 4) return ObjectType::LiveView;
    }
    return format == 5 ? ObjectType::Empty : ObjectType::Other;
}

void readCapacity(_KORVLR_INFO* info, QSDK_Handle h) {
    long frames = 0, blank = 0;
    if (info->pKorvSDK->m_pfnGetBufferCapacity(h, &frames, &blank) != 0) return;
    // The application's threads read these through the interface while images are read.
    sharedStore(info->shootFrameNum, frames);
    sharedStore(info->blankFrameNum, blank);
    korvlrNotify(info, KORVLR_EVENT_BUFFER_CAPACITY);
}

void copyText(char* out, size_t size, const char* text) {
    size_t n = strnlen(text, size - 1);
    memcpy(out, text, n);
    out[n] = 0;
}

// Card file and folder names from the card path, into outputs of kCardTextSize bytes.
void splitCardPath(char* path, char* fileName, char* folderName) {
    Trim(path);
    if (fileName) {
        char copy[kCardTextSize];
        copyText(copy, sizeof copy, path);
        GetFileName(copy);
        copyText(fileName, kCardTextSize, copy);
    }
    if (folderName) {
        char copy[kCardTextSize];
        copyText(copy, sizeof copy, path);
        GetFolderName(copy);
        copyText(folderName, kCardTextSize, copy);
    }
}

struct ExifNames {
    bool haveFrame = false;
    int frameNumber = 0;
    int32_t result = KORVLR_OK;
};

ExifNames readExifNames(const uint8_t* jpeg, size_t size, bool useSerialTag, char* cardFileName, char* cardFolderName,
                        uint8_t* frameFlag, char* date) {
    ExifNames names;
    if (size > std::numeric_limits<u32>::max()) {
        names.result = KORVLR_ERR_IMAGE;
        return names;
    }
    auto reader = std::make_unique<CExifMetaInfo>();
    if (reader->Open(jpeg, static_cast<u32>(size)) != 0) {
        names.result = KORVLR_ERR_IMAGE;
        return names;
    }
    if (reader->IsExif()) {
        if (reader->Init() != 0) {
            names.result = KORVLR_ERR_IMAGE;
        } else {
            if (!useSerialTag) {
                char path[kCardTextSize] = {};
                if (reader->GetMakerNoteTagInfo(kTagCardPath, kCardPathRead, path) == 0 && path[0])
                    splitCardPath(path, cardFileName, cardFolderName);
            }
            if (frameFlag) *frameFlag = 0;
            int kindValue = 0;
            if (reader->GetMakerNoteTagInfo(kTagFrameKind, &kindValue) == 0 && frameFlag)
                *frameFlag = kindValue == kFrameKindFlagged ? 1 : 0;
            if (date) {
                char text[kDateTextSize] = {};
                if (reader->GetExifTagInfo(kTagDateTimeOriginal, kDateTextSize, text) == 0)
                    copyText(date, kDateTextSize, text);
            }
            int frame = 0;
            if (reader->GetMakerNoteTagInfo(kTagFrameNumber, &frame) == 0) {
                names.haveFrame = true;
                names.frameNumber = frame;
            } else {
                names.result = KORVLR_ERR_IMAGE;
            }
            reader->Exit();
        }
    }
    reader->Close();
    return names;
}

int32_t query(_KORVLR_INFO* info, QSDK_Handle h, int64_t* size, uint8_t* raw, int64_t* kind) {
    CKorvSDK* sdk = info->pKorvSDK;
    QSDK_ImageInformation image{};
    if (sdk->m_pfnReadImageInfo(h, &image) != 0) return KORVLR_OK;
    int64_t objectKind = 0;
    ObjectType type = objectType(image.format, &objectKind);

    if (type == ObjectType::Raw || type == ObjectType::Jpeg) {
        bool isRaw = type == ObjectType::Raw;
        if (size) *size = image.dataSize;
        if (raw) *raw = isRaw ? 1 : 0;
        if (kind) *kind = objectKind;
        readCapacity(info, h);
        const SessionSettings settings = RefreshSettings(info);
        int32_t result = KORVLR_OK;
        if (isRaw ? settings.transferRAW : settings.transferJPEG) {
            info->jpegDeleteCount = 0;
            info->rawDeleteCount = 0;
        } else if (sdk->m_pfnDeleteImage(h) == 0) {
            int64_t& count = isRaw ? info->rawDeleteCount : info->jpegDeleteCount;
            if (count != 2) ++count;
            if (size) *size = 0;
            readCapacity(info, h);
            result = KORVLR_ERR_DELETED;
        }
        if (info->pfnNotify) {
            if (info->jpegDeleteCount == 2 || info->rawDeleteCount == 2) {
                korvlrNotify(info, KORVLR_EVENT_DELETE_NOTICE);
                info->boDeleteNotice = 1;
            } else if (info->jpegDeleteCount == 0 && info->rawDeleteCount == 0 && info->boDeleteNotice) {
                korvlrNotify(info, KORVLR_EVENT_DELETE_NOTICE_END);
            }
        }
        return result;
    }
    if (type == ObjectType::LiveView) {
        if (info->pfnNotify) {
            int idx = info->liveViewIndex == 1 ? 1 : 0;
            int half = info->liveViewSize[idx] == 0 ? idx : 1 - idx;
            if (image.dataSize > static_cast<int64_t>(kLiveViewBufferSize)) {
                // The dispatcher refuses a read into a half too small and keeps the frame at
                // the front of its queue, where it would hold up every later frame and image:
                // it is deleted unread.
                long r = sdk->m_pfnDeleteImage(h);
                debugmsg("  klrReadImage: live-view frame of %" PRId64 " bytes does not fit its buffer: deleted, result=[%ld]",
                         image.dataSize, r);
            } else if (sdk->m_pfnReadImage(h, info->liveViewBuffer[half], kLiveViewBufferSize) == 0) {
                // A frame that claims no bytes is never handed out.
                info->liveViewSize[half] = image.dataSize > 0 ? image.dataSize : 0;
            }
            korvlrNotify(info, KORVLR_EVENT_LIVEVIEW_FRAME);
        }
        if (size) *size = 0;
        return KORVLR_OK;
    }
    if (type == ObjectType::Empty && size) *size = 0;
    return KORVLR_OK;
}

// Reads of one image that fail in a row before it is given up: it would hold up every image
// after it, and have its preview read again on every pass.
constexpr int32_t kReadAttempts = 3;

// Counts a failed read of the front image; at the last attempt it is deleted unread, said once.
void noteFailedRead(_KORVLR_INFO* info, QSDK_Handle h, const QSDK_ImageInformation& image) {
    if (image.objectHandle == 0) return;
    if (info->unreadableObject != image.objectHandle) {
        info->unreadableObject = image.objectHandle;
        info->unreadableReads = 0;
    }
    if (++info->unreadableReads < kReadAttempts) return;
    char name[sizeof image.fileName + 1] = {};
    memcpy(name, image.fileName, strnlen(image.fileName, sizeof image.fileName));
    const long r = info->pKorvSDK->m_pfnDeleteImage(h);
    if (r == 0)
        kvp::systemLog("KorvLR_Pro", "The image %s cannot be read from the camera (%d tries): it is skipped.", name,
                       static_cast<int>(info->unreadableReads));
    info->unreadableObject = 0;
    info->unreadableReads = 0;
}

int32_t transfer(_KORVLR_INFO* info, QSDK_Handle h, uint8_t* buffer, int64_t* size, uint8_t* raw, char* fileName,
                 char* cardFileName, char* cardFolderName, uint8_t* frameFlag, char* date) {
    CKorvSDK* sdk = info->pKorvSDK;
    int64_t given = size ? *size : 0;
    bool isRaw = raw && *raw;
    ExifNames names;
    // The front image, as the read below finds it.
    QSDK_ImageInformation image{};
    if (given < 0) {
        names.result = KORVLR_ERR_IMAGE;
    } else if (sdk->m_pfnReadImageWithLength) {
        // The bytes the camera sent are the image, whatever size it announced.
        if (sdk->m_pfnReadImageInfo(h, &image) != 0) image = QSDK_ImageInformation{};
        unsigned long received = 0;
        long r = sdk->m_pfnReadImageWithLength(h, buffer, static_cast<unsigned long>(given), &received);
        debugmsg("  klrReadImage:m_pfnReadImageWithLength result=[%ld] received=[%lu]", r, received);
        if (r != 0) names.result = KORVLR_ERR_IMAGE;
        else given = static_cast<int64_t>(std::min<uint64_t>(received, static_cast<uint64_t>(given)));
    } else {
        // Without the length the announced size is all there is to go by.
        long r = sdk->m_pfnReadImageInfo(h, &image);
        if (r == 0) r = sdk->m_pfnReadImage(h, buffer, static_cast<unsigned long>(given));
        else image = QSDK_ImageInformation{};
        debugmsg("  klrReadImage:m_pfnReadImage result=[%ld]", r);
        if (r != 0) names.result = KORVLR_ERR_IMAGE;
        else given = std::clamp<int64_t>(image.dataSize, 0, given);
    }
    if (names.result != KORVLR_OK) {
        noteFailedRead(info, h, image);
    } else {
        info->unreadableObject = 0;
        info->unreadableReads = 0;
    }
    if (names.result == KORVLR_OK && size) *size = given;
    if (names.result == KORVLR_OK) {
        const uint8_t* jpeg = buffer;
        size_t jpegSize = static_cast<size_t>(given);
        if (isRaw && !LocateRawJpeg(buffer, static_cast<size_t>(given), &jpeg, &jpegSize)) {
            debugmsg("  klrReadImage: embedded JPEG outside the RAW data");
            names.result = KORVLR_ERR_IMAGE;
        } else {
            names = readExifNames(jpeg, jpegSize, info->boUseSerialTag != 0, cardFileName, cardFolderName, frameFlag,
                                  date);
        }
    }
    if (fileName) {
        if (names.haveFrame) MakeFileNameProposal(names.frameNumber, isRaw, fileName, kFileNameSize);
        else fileName[0] = 0;
    }

    int32_t result = names.result;
    if (info->boDummyShoot) {
        info->dummyShootFrameNo = names.haveFrame ? names.frameNumber : 0;
        info->boDummyShoot = 0;
        SetEvent(info->hDummyShootEvent);
        if (size) *size = 0;
        result = KORVLR_ERR_FAILED;
    } else if (names.haveFrame && info->dummyShootFrameNo != 0 && names.frameNumber == info->dummyShootFrameNo) {
        // 0 stands for no dummy shot, so a frame numbered 0 is never taken for one.
        if (size) *size = 0;
        info->dummyShootFrameNo = 0;
        result = KORVLR_ERR_FAILED;
    }
    return result;
}

void tail(_KORVLR_INFO* info, QSDK_Handle h, bool withBuffer) {
    CKorvSDK* sdk = info->pKorvSDK;
    long mode = 0;
    if (sdk->m_pfnGetPriorityMode(h, &mode) != 0) mode = 0;
    // The application's threads set the wanted priority and zoom through the interface meanwhile.
    const long wanted = sharedLoad(info->appPriorityMode);
    if (mode != wanted && sdk->m_pfnSetPriorityMode(h, wanted) == 0) korvlrNotify(info, KORVLR_EVENT_PRIORITY_RESTORED);

    if (sharedLoad(info->boReStartLiveView) && sharedLoad(info->boLiveView)) {
        readCapacity(info, h);
        const long zoom = static_cast<long>(sharedLoad(info->throughImageZoom));
        if (zoom >= 2 && sdk->m_pfnSetProp(h, QSDK_API_SET_LIVEVIEW_ZOOM, 1, zoom) != 0) return;
        if (sdk->m_pfnSetProp(h, QSDK_API_START_LIVEVIEW, 0) == 0) sharedStore(info->boReStartLiveView, 0);
    } else if (withBuffer) {
        // Read again after every transfer, live view or not: the count read before it still
        // had the image in the camera, and a shot the computer did not ask for (the camera's
        // own button during live view) has no restart above to read it, so the windows would
        // keep their controls off for an image that is long gone.
        readCapacity(info, h);
    }
}

}  // namespace

bool LocateRawJpeg(const uint8_t* raw, size_t rawSize, const uint8_t** jpeg, size_t* jpegSize) {
    uint64_t offset = 0, length = 0;
    if (!kvcommon::RawJpegPlace(raw, rawSize, &offset, &length)) return false;
    *jpeg = raw + offset;
    *jpegSize = static_cast<size_t>(length);
    return true;
}

void MakeFileNameProposal(int64_t frameNumber, bool raw, char* out, size_t outSize) {
    int64_t n = frameNumber % 100000000;
    // A negative number keeps its sign and its last seven digits, so the name still fits.
    if (n < 0) n = -((-n) % 10000000);
    snprintf(out, outSize, raw ? "%08" PRId64 ".RKV" : "%08" PRId64 ".JPG", n);
}

void Trim(char* text) {
    if (!text) return;
    size_t len = strlen(text);
    size_t start = 0;
    while (start < len && isspace(static_cast<unsigned char>(text[start]))) ++start;
    while (len > start && isspace(static_cast<unsigned char>(text[len - 1]))) --len;
    memmove(text, text + start, len - start);
    text[len - start] = 0;
}

void GetFileName(char* text) {
    if (!text) return;
    const char* last = strrchr(text, '\\');
    if (last) memmove(text, last + 1, strlen(last + 1) + 1);
}

void GetFolderName(char* text) {
    if (!text) return;
    char* last = strrchr(text, '\\');
    if (!last) {
        text[0] = 0;
        return;
    }
    *last = 0;
    const char* previous = strrchr(text, '\\');
    if (previous) memmove(text, previous + 1, strlen(previous + 1) + 1);
}

int32_t ReadImageImpl(_KORVLR_INFO* info, uint8_t* buffer, int64_t* size, uint8_t* raw, int64_t* kind,
                      char* fileName, char* cardFileName, char* cardFolderName, uint8_t* frameFlag, char* date) {
    if (!info || !info->pKorvSDK) return KORVLR_ERR_NO_SESSION;
    KorvSDKLock dispatcher(info->pKorvSDK);
    QSDK_Handle h = nullptr;
    if (!openCamera(info, &h)) return KORVLR_ERR_FAILED;
    int32_t result = buffer ? transfer(info, h, buffer, size, raw, fileName, cardFileName, cardFolderName, frameFlag, date)
                            : query(info, h, size, raw, kind);
    tail(info, h, buffer != nullptr);
    return result;
}

int32_t GetLiveVIewImage(_KORVLR_INFO* info, uint8_t* buffer, int64_t* length) {
    if (!info || !info->pKorvSDK || !length) return -1;
    KorvSDKLock dispatcher(info->pKorvSDK);
    int idx = info->liveViewIndex == 1 ? 1 : 0;
    int64_t count = info->liveViewSize[idx];
    if (count <= 0) return -1;
    if (count > *length || !buffer) {
        *length = count;
        return -2;
    }
    memcpy(buffer, info->liveViewBuffer[idx], static_cast<size_t>(count));
    *length = count;
    info->liveViewSize[idx] = 0;
    info->liveViewIndex = 1 - idx;
    return 0;
}

int32_t GetRawInJpeg(const uint8_t* raw, int64_t rawSize, uint8_t* buffer, int64_t* length) {
    const uint8_t* jpeg = nullptr;
    size_t jpegSize = 0;
    if (rawSize <= 0 || !LocateRawJpeg(raw, static_cast<size_t>(rawSize), &jpeg, &jpegSize)) return KORVLR_ERR_IMAGE;
    // Without a length a copy has no bound: such a call is refused.
    if (buffer && !length) return KORVLR_ERR_IMAGE;
    auto reader = std::make_unique<CExifMetaInfo>();
    if (reader->Open(jpeg, static_cast<u32>(jpegSize)) != 0) return KORVLR_ERR_IMAGE;
    if (!reader->IsExif()) {
        reader->Close();
        return KORVLR_OK;
    }
    if (reader->Init() != 0) {
        reader->Close();
        return KORVLR_ERR_IMAGE;
    }
    int64_t copySize = reader->m_nDataSize;
    if (buffer) {
        int64_t n = *length < 0 ? 0 : std::min(*length, copySize);
        if (n > 0) memcpy(buffer, reader->m_pData, static_cast<size_t>(n));
        *length = n;
    } else if (length) {
        *length = copySize;
    }
    reader->Exit();
    reader->Close();
    return KORVLR_OK;
}

namespace {

// At most this much of a file is read for its Exif header; a camera's headers take far less.
constexpr uint64_t kHeaderReadCap = 4u << 20;

// Appends bytes of `fd` from `at` + out->size() until `out` holds `want` bytes.
bool readMore(int fd, uint64_t at, size_t want, std::vector<uint8_t>* out) {
    while (out->size() < want) {
        const size_t have = out->size();
        out->resize(want);
        const ssize_t n = pread(fd, out->data() + have, want - have, off_t(at + have));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                out->resize(have);
                continue;
            }
            out->resize(have);
            return false;
        }
        out->resize(have + size_t(n));
    }
    return true;
}

// The JPEG at `at` of `fd`, `length` bytes long, up to the end of its scan header: what the Exif
// reader walks, without the compressed data that follows.
bool readJpegHeader(int fd, uint64_t at, uint64_t length, std::vector<uint8_t>* out) {
    const uint64_t limit = std::min(length, kHeaderReadCap);
    // Reads in steps of 64 KiB, so that a header costs one or two reads.
    auto upTo = [&](uint64_t end) {
        if (end > limit) return false;
        if (end > out->size())
            readMore(fd, at, size_t(std::min(limit, std::max<uint64_t>(end, out->size() + (64u << 10)))), out);
        return end <= out->size();
    };
    out->clear();
    if (!upTo(2) || (*out)[0] != 0xFF || (*out)[1] != 0xD8) return false;
    uint64_t p = 2;
    for (;;) {
        if (!upTo(p + 4)) return false;
        const uint8_t* b = out->data() + p;
        if (b[0] != 0xFF) return false;
        if (b[1] == 0xFF) {  // fill byte
            p += 1;
            continue;
        }
        const bool scan = b[1] == 0xDA;
        p += 2 + ((uint64_t(b[2]) << 8) | b[3]);
        if (!upTo(p)) return false;
        if (scan) {
            out->resize(size_t(p));
            return true;
        }
    }
}

// The Exif header of a JPEG file, or of a RAW file's embedded JPEG; never the whole file.
bool readExifHeader(const char* path, bool raw, std::vector<uint8_t>* out) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    uint64_t at = 0, length = ok ? uint64_t(st.st_size) : 0;
    if (ok && raw) {
        std::vector<uint8_t> header;
        ok = readMore(fd, 0, kvcommon::kRawHeaderNeeded, &header) &&
             kvcommon::RawJpegPlace(header.data(), uint64_t(st.st_size), &at, &length);
    }
    ok = ok && readJpegHeader(fd, at, length, out);
    close(fd);
    return ok;
}

}  // namespace

bool GetExifMediaFileName(const char* path, char* fileName, char* folderName, bool raw) {
    if (!path) return false;
    std::vector<uint8_t> header;
    if (!readExifHeader(path, raw, &header)) return false;
    const uint8_t* jpeg = header.data();
    const size_t jpegSize = header.size();

    char cardFile[kCardTextSize] = {}, cardFolder[kCardTextSize] = {};
    auto reader = std::make_unique<CExifMetaInfo>();
    if (reader->Open(jpeg, static_cast<u32>(jpegSize)) == 0 && reader->IsExif() && reader->Init() == 0) {
        char text[kCardTextSize] = {};
        if (reader->GetMakerNoteTagInfo(kTagCardPath, kCardPathRead, text) == 0) splitCardPath(text, cardFile, cardFolder);
        reader->Exit();
    }
    reader->Close();
    bool found = false;
    if (fileName && cardFile[0]) {
        copyText(fileName, kCardTextSize, cardFile);
        found = true;
    }
    if (folderName && cardFolder[0]) copyText(folderName, kCardTextSize, cardFolder);
    return found;
}
