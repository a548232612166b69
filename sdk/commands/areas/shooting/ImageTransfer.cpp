/*
 * Moves images between the camera and the caller's buffers over PTP, working from the front of two
 * queues kept in the camera handle's data. An exported function builds a command object for the
 * call; its CheckParameter vets pointers and sizes, and its CommandExec takes the queue lock and
 * branches on the API code. A caller normally asks for the front object's record, makes a buffer
 * of that size and reads the image, which also deletes it on the camera and moves the queue on.
 * Reading thumbnail data leaves the queues alone. Sending also takes two calls, the description
 * first and the bytes second.
 */
#include "shooting/ImageTransfer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sdkframe/DebugLog.h"
#include "sdkframe/HandleData.h"
#include "sdkframe/PlatformDependent.h"
#include "sdkframe/SDKAPI.h"
#include "shooting/ExportFrame.h"

using namespace NsSDK;

namespace {
constexpr SDKErr SDKErr_PTP_GENERAL_ERROR = 36;
constexpr SDKErr SDKErr_PTP_INVALID_OBJECT_HANDLE = 43;  // the camera's Invalid_ObjectHandle
constexpr uint32_t ALL_OBJECTS = 0xFFFFFFFF;

// The camera's General Error answer to a read, delete or clear is a sequence error here.
SDKErr General(SDKErr err) { return err == SDKErr_PTP_GENERAL_ERROR ? SDKErr_SEQUENCE : err; }

// Holds the handle's image-queue lock for one operation.
class QueueLockHold {
public:
    // The result of taking the lock is kept, not thrown, so the user of this class must look at
    // error() before touching the queues.
    explicit QueueLockHold(CCameraHandleData& hd) : m_hd(hd), m_err(hd.ImageObjEnterCriticalSection()) {}
    ~QueueLockHold() {
        if (!m_err) m_hd.ImageObjLeaveCriticalSection();
    }
    QueueLockHold(const QueueLockHold&) = delete;
    QueueLockHold& operator=(const QueueLockHold&) = delete;
    SDKErr error() const { return m_err; }

private:
    CCameraHandleData& m_hd;
    SDKErr m_err;
};

// The front handle of the queue the selector names, or 0.
uint32_t Front(const CCameraHandleData& hd, int64_t selector) {
    // Any selector but 0 means the thumbnail queue. The size is checked before the front is taken,
    // so an empty queue gives 0, which the callers treat as nothing waiting.
    if (selector != 0) return hd.GetThumbnailObjQueSize() ? hd.GetTopThumbnailObj() : 0;
    return hd.GetImageObjQueSize() ? hd.GetTopImageObj() : 0;
}
}  // namespace

// ---------------------------------------------------------------- object fetch helpers

SDKErr CCommandReadImage::GetObjectHandles(CPTPCommand& ptp, uint32_t storage, std::vector<uint32_t>& handles) {
    handles.clear();
    const void* session = GetSessionHandle();
    if (!session) return SDKErr_INVALIDHANDLE;
    const auto timeout = static_cast<uint32_t>(GetCmdTimeout());
    uint32_t count = 0;
    if (SDKErr err = ptp.GetNumObjects(session, storage, ALL_OBJECTS, &count, timeout)) return err;
    if (count == 0) return SDKErr_SEQUENCE;
    std::vector<uint32_t> buffer(count);
    // Goes in as the room in buffer and comes back as the number of handles sent. If 5 were
    // counted and 3 then arrive, the vector shrinks to 3; if 8 were reported, it stays at 5.
    uint32_t received = count;
    if (SDKErr err = ptp.GetObjectHandles(session, storage, ALL_OBJECTS, buffer.data(), &received, timeout))
        return err;
    // Never more than the room the camera was given.
    buffer.resize(std::min(received, count));
    handles = std::move(buffer);
    return 0;
}

// Sizes the block from the object's info, then fills it in one transfer. The outputs are set to
// null and 0 before the camera is asked and get real values only on success, so the caller has a
// block to free only when 0 is returned.
SDKErr CCommandReadImage::GetObject(CPTPCommand& ptp, uint32_t handle, void** data, uint32_t* size) {
    if (!data || !size) return SDKErr_NULLPOINTER;
    *data = nullptr;
    *size = 0;
    if (!m_pPlatformDependent) return SDKErr_SEQUENCE;
    _KPL_PTP_OBJECT_INFO info{};
    if (SDKErr err = GetObjectInfo(ptp, handle, info)) return err;
    CToolMemory* memory = m_pPlatformDependent->GetToolMemory();
    void* block = memory->MemAllocHandle(info.ObjectCompressedSize ? info.ObjectCompressedSize : 1);
    if (!block) return SDKErr_NOMEMORY;
    NotifyStartGetObject();
    uint32_t received = info.ObjectCompressedSize;
    SDKErr err = ptp.GetObject(GetSessionHandle(), handle, &received,
                               static_cast<uint8_t*>(memory->LockMemHandle(block)), nullptr,
                               static_cast<uint32_t>(GetCmdTimeout()));
    if (err) {
        memory->MemFreeHandle(block);
    } else {
        *data = block;
        *size = std::min(received, info.ObjectCompressedSize);
    }
    NotifyStopGetObject();
    return err;
}

// ---------------------------------------------------------------- reads

SDKErr CCameraCommandReadImage::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    if (m_iApiCode == API_READ_IMAGE_INFO && !m_pImageInfo) return SDKErr_NULLPOINTER;
    if (m_iApiCode == API_READ_IMAGE) {
        if (!m_pData) return SDKErr_NULLPOINTER;
        if (m_dataSize == 0) return SDKErr_INVALIDPARAM;
    }
    if (m_iApiCode == API_READ_THUMBNAIL && m_bCameraThumb) {
        if (!m_pData) return SDKErr_NULLPOINTER;
        // Negative sizes must stop here: ExecReadCameraThumb narrows the size to 32 bits unsigned,
        // and -1 would become 4294967295.
        if (m_dataSize <= 0) return SDKErr_INVALIDPARAM;
    }
    return 0;
}

SDKErr CCameraCommandReadImage::CommandExec(CSDKAPI&, CPTPCommand& ptp) {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    // Held until this method returns, transfers included. The Exec methods look at the front
    // handle, talk to the camera and pop the front afterwards; the lock keeps the popped entry the
    // one that was read.
    QueueLockHold hold(*hd);
    if (hold.error()) return hold.error();
    switch (m_iApiCode) {
    case API_READ_IMAGE_INFO: return ExecReadImageInfo(ptp, *hd);
    case API_READ_IMAGE: return ExecReadImage(ptp, *hd);
    case API_READ_THUMBNAIL: return m_bCameraThumb ? ExecReadCameraThumb(ptp, *hd) : ExecReadImage(ptp, *hd);
    case API_DELETE_IMAGE: return ExecDeleteImage(ptp, *hd);
    case API_CLEAR_ALL_IMAGE: return ExecClearObject(ptp, *hd);
    default: return SDKErr_INTERNAL;
    }
}

// The tests run in order of strength: bit 31 of the handle marks a live-view frame whatever its
// name, then comes the third character from the end of the name, then the selector. For
// "P0001.RAW" n is 9 and character 6 is 'R', which gives RAW; for "P0001.JPG" it is 'J', which
// gives THUMBNAIL with selector 1 and OTHER with selector 0.
int64_t CCameraCommandReadImage::ImageFormat(uint32_t handle, const char* fileName, size_t capacity,
                                             int64_t selector) {
    if (handle & 0x80000000u) return SDK_IMAGEFORMAT_LIVEVIEW;
    const size_t n = fileName ? strnlen(fileName, capacity) : 0;
    // A name shorter than three characters has no such character.
    if (n >= 3 && (fileName[n - 3] == 'R' || fileName[n - 3] == 'r')) return SDK_IMAGEFORMAT_RAW;
    return selector == 1 ? SDK_IMAGEFORMAT_THUMBNAIL : SDK_IMAGEFORMAT_OTHER;
}

SDKErr CCameraCommandReadImage::ExecReadImageInfo(CPTPCommand& ptp, CCameraHandleData& hd) {
    // The record is reset before the queue is looked at, so an empty queue is reported as success
    // with the format SDK_IMAGEFORMAT_NONE. previewSize is not reset: it is written only after
    // UseCameraThumbnail.
    QSDK_ImageInformation& rec = *m_pImageInfo;
    std::memset(rec.fileName, 0, sizeof rec.fileName);
    rec.format = SDK_IMAGEFORMAT_NONE;
    rec.dataSize = rec.pixelHeight = rec.pixelWidth = rec.bitDepth = rec.objectHandle = 0;
    SDKErr last = 0;
    for (;;) {
        const uint32_t handle = Front(hd, m_selector);
        if (!handle) return last;
        _KPL_PTP_OBJECT_INFO info{};
        if (const _KPL_PTP_OBJECT_INFO* known = hd.QueuedObjectInfo(handle)) {
            info = *known;  // as the poll that queued it read it
        } else if (SDKErr err = GetObjectInfo(ptp, handle, info)) {
            // An object that cannot be described is dropped.
            hd.ImageObjPopFront();
            // Remembered only for the case that nothing usable follows. With a bad object A ahead
            // of a good B, A is popped, B is described and 0 is returned; if B is bad too, its
            // error comes back with an empty record.
            last = err;
            continue;
        }
        rec.format = ImageFormat(handle, info.Filename, sizeof info.Filename, m_selector);
        const size_t n = strnlen(info.Filename, sizeof info.Filename);
        // At most 31 characters, which leaves room for the terminator: a 40-character name is cut
        // to 31.
        const size_t copy = std::min(n, sizeof rec.fileName - 1);
        std::memcpy(rec.fileName, info.Filename, copy);
        rec.fileName[copy] = '\0';
        rec.dataSize = info.ObjectCompressedSize;
        rec.pixelHeight = info.ImagePixHeight;
        rec.pixelWidth = info.ImagePixWidth;
        rec.bitDepth = info.ImageBitDepth;
        rec.objectHandle = handle;
        // A live-view frame has no thumbnail; a camera that gives none reports size 0.
        if (m_bCameraThumb)
            rec.previewSize = (handle & 0x80000000u) || info.ThumbFormat == 0 ? 0 : info.ThumbCompressedSize;
        // The object described here stays queued, ready for the read that follows with the same
        // selector.
        return 0;
    }
}

SDKErr CCameraCommandReadImage::ExecReadCameraThumb(CPTPCommand& ptp, CCameraHandleData& hd) {
    const uint32_t handle = Front(hd, 0);
    // No image waits, or the front is a live-view frame, which has no thumbnail.
    if (!handle || (handle & 0x80000000u)) return SDKErr_INTERNAL;
    // A thumbnail larger than the buffer is refused by the transport; the object stays queued.
    uint32_t size = static_cast<uint32_t>(std::min<int64_t>(m_dataSize, std::numeric_limits<uint32_t>::max()));
    // size goes in as the room in the caller's buffer. The queue is not touched on success either,
    // so the full image can still be read afterwards.
    if (SDKErr err = ptp.GetThumb(GetSessionHandle(), handle, &size, static_cast<uint8_t*>(m_pData),
                                  static_cast<uint32_t>(GetCmdTimeout())))
        return General(err);
    return 0;
}

// Copies the front object into the caller's buffer. For the image queue it then finishes with
// DeleteObject, whose result is returned: an error can therefore follow a transfer that already
// filled the buffer.
SDKErr CCameraCommandReadImage::ExecReadImage(CPTPCommand& ptp, CCameraHandleData& hd) {
    const uint32_t handle = Front(hd, m_selector);
    if (!handle) return SDKErr_INTERNAL;
    _KPL_PTP_OBJECT_INFO info{};
    if (const _KPL_PTP_OBJECT_INFO* known = hd.QueuedObjectInfo(handle))
        info = *known;
    else if (SDKErr err = GetObjectInfo(ptp, handle, info))
        return General(err);
    // Checked before the transfer, while the object is still queued, so the caller can come back
    // with a larger buffer: 4000000 bytes for an object of 5000000 give SDKErr_INVALIDPARAM.
    if (m_dataSize < static_cast<int64_t>(info.ObjectCompressedSize)) return SDKErr_INVALIDPARAM;
    // The whole room is offered, not the object's stated size, because the data phase may be
    // longer than the info said. Sizes beyond 32 bits are capped at 4294967295 rather than
    // wrapped.
    uint32_t size = static_cast<uint32_t>(
        std::min<int64_t>(m_dataSize, std::numeric_limits<uint32_t>::max()));
    if (SDKErr err = ptp.GetObject(GetSessionHandle(), handle, &size, static_cast<uint8_t*>(m_pData), nullptr,
                                   GET_OBJECT_TIMEOUT))
        return General(err);
    // The data phase's own length, whatever the ObjectInfo claimed.
    if (m_pReceived) *m_pReceived = size;
    if (m_selector != 0) return 0;
    return DeleteObject(ptp, hd, handle);
}

// Deletes the front thumbnail object if there is one, then the image, and pops the front last.
// When a step fails nothing is popped, so the caller can try again; if the camera then answers
// Invalid_ObjectHandle for a thumbnail deleted in the first try, it counts as deleted and the
// second try still reaches the image.
SDKErr CCameraCommandReadImage::DeleteObject(CPTPCommand& ptp, CCameraHandleData& hd, uint32_t handle) {
    const auto timeout = static_cast<uint32_t>(GetCmdTimeout());
    // An object the camera no longer has (a card formatted or a picture deleted on the body
    // after it was queued) is as good as deleted: kept queued, it would hold up every image
    // behind it, each read and delete failing for ever.
    auto deleted = [](SDKErr err) { return err == 0 || err == SDKErr_PTP_INVALID_OBJECT_HANDLE; };
    if (hd.GetThumbnailObjQueSize()) {
        const SDKErr err = ptp.DeleteObject(GetSessionHandle(), hd.GetTopThumbnailObj(), timeout);
        if (!deleted(err)) return General(err);
    }
    const SDKErr err = ptp.DeleteObject(GetSessionHandle(), handle, timeout);
    if (!deleted(err)) return General(err);
    hd.ImageObjPopFront();
    return 0;
}

SDKErr CCameraCommandReadImage::ExecDeleteImage(CPTPCommand& ptp, CCameraHandleData& hd) {
    // An empty queue is SDKErr_SEQUENCE here, SDKErr_INTERNAL in ExecReadImage and a success in
    // ExecReadImageInfo.
    if (!hd.GetImageObjQueSize()) return SDKErr_SEQUENCE;
    return DeleteObject(ptp, hd, hd.GetTopImageObj());
}

SDKErr CCameraCommandReadImage::ExecClearObject(CPTPCommand& ptp, CCameraHandleData& hd) {
    // The camera is cleared before the local queues. If it refuses, the queues keep their entries
    // and the images can still be read.
    if (SDKErr err = ptp.DeleteObject(GetSessionHandle(), ALL_OBJECTS, static_cast<uint32_t>(GetCmdTimeout())))
        return General(err);
    hd.ClearImageObj();
    return 0;
}

// ---------------------------------------------------------------- writes

SDKErr CCameraCommandWriteImage::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    if (m_iApiCode == API_WRITE_IMAGE_INFO) {
        if (!m_pWriteImageInformation) return SDKErr_NULLPOINTER;
        // The caller must put this format value in itself. It marks a record meant for sending;
        // one filled by ExecReadImageInfo does not carry it and is refused.
        if (m_pWriteImageInformation->format != SDK_IMAGEFORMAT_WRITE_OBJECT) return SDKErr_INVALIDPARAM;
        if (m_pWriteImageInformation->dataSize < 1) return SDKErr_INVALIDPARAM;
    } else if (m_iApiCode == API_WRITE_IMAGE) {
        if (!m_pData) return SDKErr_NULLPOINTER;
        if (m_dataSize == 0) return SDKErr_INVALIDPARAM;
    }
    return 0;
}

SDKErr CCameraCommandWriteImage::CommandExec(CSDKAPI&, CPTPCommand& ptp) {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    QueueLockHold hold(*hd);
    if (hold.error()) return hold.error();
    // The two calls belong together: PTP sends an object as SendObjectInfo followed by SendObject,
    // so API_WRITE_IMAGE_INFO has to succeed before API_WRITE_IMAGE is called. The lock is
    // released between them.
    if (m_iApiCode == API_WRITE_IMAGE_INFO) return ExecWriteImageInfo(ptp, *hd);
    if (m_iApiCode == API_WRITE_IMAGE) return ExecWriteImage(ptp, *hd);
    return SDKErr_INTERNAL;
}

SDKErr CCameraCommandWriteImage::ExecWriteImageInfo(CPTPCommand& ptp, CCameraHandleData& hd) {
    const QSDK_ImageInformation& rec = *m_pWriteImageInformation;
    _KPL_PTP_OBJECT_INFO info{};
    info.StorageID = 0;
    info.ObjectFormat = OBJECT_FORMAT_EXIF_JPEG;
    info.ObjectCompressedSize = static_cast<uint32_t>(rec.dataSize);
    info.ImagePixHeight = static_cast<uint32_t>(rec.pixelHeight);
    info.ImagePixWidth = static_cast<uint32_t>(rec.pixelWidth);
    info.ImageBitDepth = static_cast<uint32_t>(rec.bitDepth);
    if (rec.fileName[0] != '\0')
        std::memcpy(info.Filename, rec.fileName, strnlen(rec.fileName, sizeof rec.fileName));
    uint32_t params[2] = {0, 0};
    // The struct itself is the data phase, so its layout in memory is what gets sent.
    int size = static_cast<int>(sizeof info);
    uint16_t response = 0;
    uint32_t responseParams[3] = {};
    int responseCount = 3;
    // 0x100C is PTP's SendObjectInfo. Its response carries the storage, the parent and the new
    // object's handle in that order, hence the third value below.
    SDKErr err = ptp.VendorExtensionOperation(hd.m_hSession, 0x100C, KPL_PTP_DATA_DIR_OUT, params, 2,
                                              reinterpret_cast<uint8_t*>(&info), &size, &response, responseParams,
                                              &responseCount, static_cast<uint32_t>(GetCmdTimeout()));
    if (err) return err;
    m_pWriteImageInformation->objectHandle = responseParams[2];
    return 0;
}

SDKErr CCameraCommandWriteImage::ExecWriteImage(CPTPCommand& ptp, CCameraHandleData& hd) {
    uint32_t params[1] = {0};
    int size = static_cast<int>(static_cast<uint32_t>(m_dataSize));
    uint16_t response = 0;
    uint32_t responseParams[1] = {0};
    int responseCount = 0;
    return ptp.VendorExtensionOperation(hd.m_hSession, 0x100D, KPL_PTP_DATA_DIR_OUT, params, 0,
                                        static_cast<uint8_t*>(m_pData), &size, &response, responseParams,
                                        &responseCount, SEND_OBJECT_TIMEOUT);
}

// ---------------------------------------------------------------- exports

using kvsdk::TracePtr;
using kvsdk::shooting::Guard;
using kvsdk::shooting::RunCommand;

namespace {
long ReadCommand(char** hCamera, int apiCode, QSDK_ImageInformation* info, void* data, int64_t size,
                 int64_t selector) {
    return Guard([&] {
        CCameraCommandReadImage command(apiCode, hCamera, info, data, size, selector);
        return RunCommand(hCamera, command);
    });
}
}  // namespace

KVSDK_EXPORT long SDK_ReadImageInfo(char** hCamera, long selector, QSDK_ImageInformation* pImageInfo) {
    DEBUG_LOG_PRINTF("--> ReadImageInfo(selector=%ld, pImageInfo=0x%08x)", selector, TracePtr(pImageInfo));
    // A return of 0 does not prove that an image waits: the caller must also look for
    // SDK_IMAGEFORMAT_NONE in the record.
    long r = ReadCommand(hCamera, CCameraCommandReadImage::API_READ_IMAGE_INFO, pImageInfo, nullptr, 0, selector);
    DEBUG_LOG_PRINTF("<-- ReadImageInfo() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_ReadImage(char** hCamera, void* pData, long dataSize) {
    DEBUG_LOG_PRINTF("--> ReadImage(pData=0x%08x, dataSize=%ld)", TracePtr(pData), dataSize);
    // Selector 0, so a successful read also removes the image from the camera; a second call gets
    // the next one.
    long r = ReadCommand(hCamera, CCameraCommandReadImage::API_READ_IMAGE, nullptr, pData, dataSize, 0);
    DEBUG_LOG_PRINTF("<-- ReadImage() return %ld\n", r);
    return r;
}

// SDK_ReadImage that also gives the length of the data the camera sent, which may differ from
// the ObjectInfo's size: the caller keeps only the bytes that came.
KVSDK_EXPORT long QSDK_ReadImageWithLength(char** hCamera, void* pData, long dataSize, long* pReceived) {
    DEBUG_LOG_PRINTF("--> ReadImageWithLength(pData=0x%08x, dataSize=%ld)", TracePtr(pData), dataSize);
    long r = Guard([&] {
        if (!pReceived) return kvsdk::areas::Refuse(CCameraCommandReadImage::API_READ_IMAGE, hCamera, SDKErr_NULLPOINTER);
        *pReceived = 0;
        int64_t received = 0;
        CCameraCommandReadImage command(CCameraCommandReadImage::API_READ_IMAGE, hCamera, nullptr, pData, dataSize, 0);
        command.ReportReceived(&received);
        const long result = RunCommand(hCamera, command);
        // Left at 0 when the read succeeded but the delete after it failed, since that returns an
        // error.
        if (result == 0) *pReceived = static_cast<long>(received);
        return result;
    });
    DEBUG_LOG_PRINTF("<-- ReadImageWithLength() return %ld, *pReceived = %ld\n", r, pReceived ? *pReceived : 0L);
    return r;
}

KVSDK_EXPORT long SDK_DeleteImage(char** hCamera) {
    DEBUG_LOG_PRINTF("--> DeleteImage()");
    long r = ReadCommand(hCamera, CCameraCommandReadImage::API_DELETE_IMAGE, nullptr, nullptr, 0, 0);
    DEBUG_LOG_PRINTF("<-- DeleteImage() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_ReadThumbnail(char** hCamera, void* pData, long dataSize) {
    DEBUG_LOG_PRINTF("--> ReadThumbnail(pData=0x%08x, dataSize=%ld)", TracePtr(pData), dataSize);
    long r = ReadCommand(hCamera, CCameraCommandReadImage::API_READ_THUMBNAIL, nullptr, pData, dataSize, 1);
    DEBUG_LOG_PRINTF("<-- ReadThumbnail() return %ld\n", r);
    return r;
}

// The dispatcher's preview road: the front image's record with the size of the camera's
// thumbnail of it, and that thumbnail. Nothing is removed from the queues.
KVSDK_EXPORT long QSDK_ReadImageInfoWithPreview(char** hCamera, QSDK_ImageInformation* pImageInfo) {
    DEBUG_LOG_PRINTF("--> ReadImageInfoWithPreview(pImageInfo=0x%08x)", TracePtr(pImageInfo));
    long r = Guard([&] {
        CCameraCommandReadImage command(CCameraCommandReadImage::API_READ_IMAGE_INFO, hCamera, pImageInfo, nullptr, 0, 0);
        command.UseCameraThumbnail();
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- ReadImageInfoWithPreview() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long QSDK_ReadImagePreview(char** hCamera, void* pData, long dataSize) {
    DEBUG_LOG_PRINTF("--> ReadImagePreview(pData=0x%08x, dataSize=%ld)", TracePtr(pData), dataSize);
    long r = Guard([&] {
        // Without the UseCameraThumbnail call below, this read with selector 0 would go to
        // ExecReadImage and delete the image.
        CCameraCommandReadImage command(CCameraCommandReadImage::API_READ_THUMBNAIL, hCamera, nullptr, pData, dataSize, 0);
        command.UseCameraThumbnail();
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- ReadImagePreview() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_ClearAllImage(char** hCamera) {
    DEBUG_LOG_PRINTF("--> ClearAllImage()");
    long r = ReadCommand(hCamera, CCameraCommandReadImage::API_CLEAR_ALL_IMAGE, nullptr, nullptr, 0, 0);
    DEBUG_LOG_PRINTF("<-- ClearAllImage() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_WriteImageInfo(char** hCamera, QSDK_ImageInformation* pImageInfo) {
    DEBUG_LOG_PRINTF("--> WriteImageInfo(pImageInfo=0x%08x)", TracePtr(pImageInfo));
    long r = Guard([&] {
        CCameraCommandWriteImage command(CCameraCommandWriteImage::API_WRITE_IMAGE_INFO, hCamera, pImageInfo,
                                         nullptr, 0);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- WriteImageInfo() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_WriteImage(char** hCamera, void* pData, long dataSize) {
    DEBUG_LOG_PRINTF("--> WriteImage(pData=0x%08x, dataSize=%ld)", TracePtr(pData), dataSize);
    long r = Guard([&] {
        CCameraCommandWriteImage command(CCameraCommandWriteImage::API_WRITE_IMAGE, hCamera, nullptr, pData, dataSize);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- WriteImage() return %ld\n", r);
    return r;
}
