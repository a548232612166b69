// Captured images and previews: the waiting-image checks, the preview with its debug copy,
// and the image read. Sizes from the camera are bounded before anything is allocated.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "KVCameraBinding.h"
#include "kvcamera/KVCamera.h"
#include "kvplatform/log.h"

using kvcamera::binding;
using kvcamera::Binding;

namespace {

constexpr size_t kQueryNameSize = 260;
constexpr size_t kDateSize = 20;
constexpr const char* kPreviewName = "preview.jpg";

// A buffer for size bytes from the camera, or null when the size is out of bounds or the
// memory is not there.
uint8_t* cameraBuffer(int64_t size) {
    if (size <= 0 || size > CKVCamera::kMaxImageSize) return nullptr;
    return new (std::nothrow) uint8_t[static_cast<size_t>(size)];
}

// Room for an image whatever size the camera announced: address space only, up to the
// transfer's own 32-bit limit, so memory is taken as the bytes arrive and a data phase longer or
// shorter than the announcement comes whole. Where no such room can be had, the announced size
// within the bound is reserved the same way.
class ImageRoom {
public:
    static constexpr size_t kTransferLimit = 0xFFFFFFFFu;
    explicit ImageRoom(int64_t announced) {
        m_size = kTransferLimit;
        m_data = reserve(m_size);
        if (!m_data && announced > 0 && announced <= CKVCamera::kMaxImageSize) {
            m_size = static_cast<size_t>(announced);
            m_data = reserve(m_size);
        }
        if (!m_data) m_size = 0;
    }
    ~ImageRoom() {
        if (m_data) ::munmap(m_data, m_size);
    }
    ImageRoom(const ImageRoom&) = delete;
    ImageRoom& operator=(const ImageRoom&) = delete;
    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    static uint8_t* reserve(size_t n) {
        void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

bool writeAll(int fd, const uint8_t* data, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

int64_t CKVCamera::QueryNextImage(uint8_t* raw) {
    Binding& b = binding();
    if (!b.fn.ReadImage || !b.hKorvLR) return -1;
    char name[kQueryNameSize] = {};
    int64_t size = 0, kind = 0;
    *raw = 0;
    const int64_t r = b.fn.ReadImage(&b.hKorvLR, nullptr, &size, raw, &kind, name, nullptr, nullptr, nullptr, nullptr);
    if (r == KORVLR_ERR_DELETED) return r;
    return r == 0 && size > 0 ? 0 : -1;
}

int64_t CKVCamera::CheckNewImage() {
    uint8_t raw = 0;
    return QueryNextImage(&raw);
}

int64_t CKVCamera::CheckNextImage(uint8_t rawFlag) {
    uint8_t raw = 0;
    const int64_t r = QueryNextImage(&raw);
    if (r != 0) return r;
    return (raw != 0) != (rawFlag != 0) ? 0 : -1;
}

int64_t CKVCamera::ReadPreview(CCameraData* data) {
    debugmsg("CKVCamera::ReadPreview() start");
    int64_t r = -1;
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    QSDK_ImageInformation info{};
    if (data && s && (r = s->KLR_ReadImageInfo(&info)) == 0) {
        uint8_t* buffer = cameraBuffer(info.previewSize);
        if (!buffer) {
            r = -1;
        } else if ((r = s->KLR_ReadPreview(buffer, static_cast<unsigned long>(info.previewSize))) != 0) {
            delete[] buffer;
        } else {
            data->SetData(buffer, static_cast<uint64_t>(info.previewSize), 0, CCameraData::KindOfFormat(info.format), 1);
            WriteDebugPreview(buffer, static_cast<uint64_t>(info.previewSize));
        }
    }
    debugmsg("CKVCamera::ReadPreview() end iRet = [%d]", static_cast<int>(r));
    return r;
}

int64_t CKVCamera::ReadImage(CCameraData* data, char* proposedName, char* cardFileName, char* cardFolderName) {
    debugmsg("CKVCamera::ReadImage() start");
    if (cardFileName) cardFileName[0] = 0;
    if (cardFolderName) cardFolderName[0] = 0;
    Binding& b = binding();
    int64_t size = 0, kind = 0;
    uint8_t raw = 0, frame = 0;
    int64_t r = -1;
    if (data && b.fn.ReadImage && b.hKorvLR &&
        b.fn.ReadImage(&b.hKorvLR, nullptr, &size, &raw, &kind, proposedName, cardFileName, cardFolderName, &frame,
                    nullptr) == 0) {
        // A size of nothing is no image; any other is only the camera's word for it.
        ImageRoom room(size);
        if (size > 0 && room.data()) {
            char date[kDateSize] = {};
            int64_t got = static_cast<int64_t>(room.size());
            r = b.fn.ReadImage(&b.hKorvLR, room.data(), &got, &raw, &kind, proposedName, cardFileName, cardFolderName,
                               &frame, date);
            // The bundle may say it delivered less, never more than the room holds.
            got = std::min(got, static_cast<int64_t>(room.size()));
            if (r == 0 && got <= 0) r = -1;
            uint8_t* bytes = r == 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(got)] : nullptr;
            if (r == 0 && !bytes) r = -1;
            if (r == 0) {
                if (got != size)
                    kvp::systemLog("tethrix",
                                   "The camera announced %lld bytes for image %s and sent %lld: the bytes sent are kept.",
                                   static_cast<long long>(size), proposedName ? proposedName : "",
                                   static_cast<long long>(got));
                std::memcpy(bytes, room.data(), static_cast<size_t>(got));
                data->SetData(bytes, static_cast<uint64_t>(got), raw, kind, 1);
                data->m_bFrame = frame;
                data->m_strDate.assign(date, strnlen(date, sizeof date));
            }
        }
    }
    debugmsg("CKVCamera::ReadImage() end iRet = [%d]", static_cast<int>(r));
    return r;
}

void CKVCamera::WriteDebugPreview(const uint8_t* data, uint64_t size) {
    static std::atomic<unsigned> serial{0};
    const int folder = OpenPrivateFolder(GetDebugFolder().c_str());
    if (folder < 0) return;
    // Written under a name of its own and renamed over the copy, so the file is never seen
    // half-written and nothing planted at either name is written through.
    char temporary[64];
    std::snprintf(temporary, sizeof temporary, "%s.%d.%u", kPreviewName, static_cast<int>(getpid()), serial++);
    const int fd = openat(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool written = writeAll(fd, data, size);
        const bool closed = ::close(fd) == 0;
        if (!written || !closed || renameat(folder, temporary, folder, kPreviewName) != 0)
            unlinkat(folder, temporary, 0);
    }
    ::close(folder);
}
