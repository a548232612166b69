/*
 * Runs camera operations as PTP transactions and turns the answers into the caller's values and
 * records. An operation typically checks its arguments, builds a frame with newFrame, sends it
 * through transact and checks the received length before unpacking. setCurDevice has to come
 * first, since it stores the device layer that transact uses, and over IP openConnection must then
 * supply the socket. Failures are kept in m_dwLastError and m_dwLastResponse, which the exports
 * read. Nothing here takes the library lock; ptpExport holds it around each operation.
 */
#include "ptpcontroller.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "datasets.h"

namespace kpl {

namespace {

// Standard PTP operation codes, placed unchanged in the frame's OperationCode.
constexpr uint16_t kOpGetDeviceInfo = 0x1001;
constexpr uint16_t kOpOpenSession = 0x1002;
constexpr uint16_t kOpCloseSession = 0x1003;
constexpr uint16_t kOpGetStorageIDs = 0x1004;
constexpr uint16_t kOpGetStorageInfo = 0x1005;
constexpr uint16_t kOpGetNumObjects = 0x1006;
constexpr uint16_t kOpGetObjectHandles = 0x1007;
constexpr uint16_t kOpGetObjectInfo = 0x1008;
constexpr uint16_t kOpGetObject = 0x1009;
constexpr uint16_t kOpGetThumb = 0x100A;
constexpr uint16_t kOpDeleteObject = 0x100B;
constexpr uint16_t kOpInitiateCapture = 0x100E;
constexpr uint16_t kOpGetDevicePropDesc = 0x1014;
constexpr uint16_t kOpGetDevicePropValue = 0x1015;
constexpr uint16_t kOpSetDevicePropValue = 0x1016;
constexpr uint16_t kOpResetDevicePropValue = 0x1017;
constexpr uint16_t kOpTerminateOpenCapture = 0x1018;
constexpr uint16_t kOpInitiateOpenCapture = 0x101C;

// Capacities count bytes of the data phase, without the frame header.
constexpr uint32_t kDatasetCapacity = 1024;
constexpr uint32_t kPropDescIntCapacity = 2048;
// Room for the 4-byte count and (256 - 4) / 4 = 63 storage IDs.
constexpr uint32_t kStorageIdCapacity = 256;
// The longest PTP string needs 511 bytes here: the count byte, 254 characters and a terminator of
// two bytes each. The character limit is therefore reached before this capacity.
constexpr uint32_t kSetValueCapacity = 514;
constexpr int32_t kResponseOk = 0x2001;
// Kept in place of a response code when the camera gave none.
constexpr uint32_t kNoResponse = 3;
constexpr size_t kHeader = offsetof(PTPCommandFrame, Data);
// The device layer allocates and copies frames by the public constant, so the two header sizes
// must agree or the data would start at the wrong offset.
static_assert(kHeader == KPL_PTP_FRAME_HEADER);

// Frames come from calloc, so they have to be released with free and not delete.
struct FrameFree {
    void operator()(PTPCommandFrame* f) const { std::free(f); }
};
using FramePtr = std::unique_ptr<PTPCommandFrame, FrameFree>;

// A zero-filled frame with `room` bytes of data area. One extra byte of room on an incoming
// data phase lets us see that the camera sent more than the caller can take, instead of
// receiving it cut and reporting success.
FramePtr newFrame(uint16_t code, uint32_t nParams, const uint32_t* params, uint32_t nResp, uint32_t dir,
                  uint64_t room) {
    // The frame's length field has 32 bits, so a larger request is refused instead of being cut.
    // Callers report it like a failed allocation.
    if (room > UINT32_MAX) return nullptr;
    const size_t area = room < 4 ? 4 : static_cast<size_t>(room);
    FramePtr f(static_cast<PTPCommandFrame*>(std::calloc(1, kHeader + area)));
    if (!f) return nullptr;
    f->OperationCode = code;
    f->ResponseCode = 0;
    f->NumCommandParams = nParams;
    f->NumResponseParams = nResp;
    // Unused parameter slots stay 0 from calloc, and the copy stops at the end of Params.
    for (uint32_t i = 0; i < nParams && i < KPL_PTP_MAX_PARAMS; ++i) f->Params[i] = params[i];
    f->DataDirection = dir;
    // For an incoming phase this is the room the layer may fill; for an outgoing one it is the
    // number of bytes to send, which setDevicePropValue lowers once the value is encoded.
    f->DataLength = dir == KPL_PTP_FRAME_DIR_NONE ? 0 : static_cast<uint32_t>(room);
    return f;
}

// Bytes the device layer reports received, never more than the room it was given.
uint32_t received(const PTPCommandFrame* f, uint64_t room) {
    // Callers add this to the data pointer to find the end of the bytes, so a larger figure from
    // the layer must not get through.
    return f->DataLength < room ? f->DataLength : static_cast<uint32_t>(room);
}

// Accepts a null layer, because some callers ask for the mode before the layer has been checked.
StringMode stringMode(const CDeviceLayerWrapper* layer) {
    return layer && layer->kind() == TransportKind::Ip ? StringMode::KeepAll : StringMode::DropLast;
}

void defaultPause(uint32_t us) { usleep(us); }

}  // namespace

// The wait goes through this pointer, so it can be replaced; closeConnection calls it.
void (*CPTPController::s_pfnPause)(uint32_t) = defaultPause;

CPTPController::~CPTPController() {
    // Freed without camera traffic; the descriptor itself must not leak.
    if (m_nSocket >= 0) ::close(m_nSocket);
}

// The layer is borrowed and must outlive the session. A null handle is refused and leaves the
// earlier device and layer in place.
int CPTPController::setCurDevice(const void* hDevice, CDeviceLayerWrapper* devLayer) {
    if (!hDevice) return fail(KPL_OPERR_INVALID_ARG);
    m_hDevice = hDevice;
    m_pDevLayer = devLayer;
    return ok();
}

// Runs one transaction; on failure keeps the response code and sets the error word. With
// `into`, the IP layer receives the incoming data phase there instead of the frame.
static int transact(CPTPController& s, PTPCommandFrame* f, uint32_t timeout, uint8_t* into = nullptr,
                    uint64_t* announced = nullptr) {
    // Callers have already checked m_pDevLayer, which is used here without a test. A success does
    // not clear the error word; the caller does that with ok() once it has also accepted the data.
    int r;
    if (s.m_pDevLayer->kind() == TransportKind::Ip) {
        // With a direct buffer, the frame's DataLength is handed over as the buffer's capacity, so
        // the caller must set it beforehand.
        r = into ? s.m_pDevLayer->execPTPOperationInto(s.m_nSocket, f, into, f->DataLength, announced, timeout)
                 : s.m_pDevLayer->execPTPOperation(s.m_nSocket, f, timeout);
        // Forgetting the socket keeps the destructor from closing a descriptor number that may by
        // then belong to something else. The code is nonzero, so the failure branch below still
        // runs.
        if (r == kDevConnectionClosed) s.m_nSocket = -1;  // already closed by the camera
    } else {
        // The USB call takes no timeout, so the caller's value has no effect there.
        r = s.m_pDevLayer->SendPTPCommand(s.m_hDevice, f);
    }
    // Any failure of the device layer, a time-out included, is a transaction without a
    // response: the public code says the camera did not answer (3).
    if (r != 0 || f->ResponseCode != kResponseOk) {
        // A refusal such as 0x2019 is kept as it is. After a time-out the field still holds the 0
        // from newFrame, so 3 is kept instead.
        s.m_dwLastResponse = f->ResponseCode > 0 ? static_cast<uint32_t>(f->ResponseCode) : kNoResponse;
        s.m_dwLastError = KPL_OPERR_TRANSACTION;
        return -1;
    }
    // The count may come from the camera and is limited to the slots that Params really has.
    if (f->NumResponseParams > KPL_PTP_MAX_PARAMS) f->NumResponseParams = KPL_PTP_MAX_PARAMS;
    return 0;
}

// Shared path of the operations without a data phase. nParams may be at most 2, as only p1 and p2
// exist; with 1, p2 is not sent. needDevice makes a missing device handle an error.
int CPTPController::simple(uint16_t code, uint32_t nParams, uint32_t p1, uint32_t p2, bool needDevice,
                           uint32_t timeout) {
    if ((needDevice && !m_hDevice) || !m_pDevLayer) return fail(KPL_OPERR_NO_DEVICE);
    const uint32_t params[2] = {p1, p2};
    FramePtr f = newFrame(code, nParams, params, 0, KPL_PTP_FRAME_DIR_NONE, 0);
    if (!f) return fail(KPL_OPERR_OTHER);
    if (transact(*this, f.get(), timeout)) return -1;
    return ok();
}

int CPTPController::openConnection(const void* hDevice) {
    if (!m_pDevLayer) return fail(KPL_OPERR_NO_DEVICE);
    // The second attempt runs only after a retry or fail code from the first, and asks the layer
    // to refresh. Each attempt needs a new socket, because the layer closes the one that failed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return fail(KPL_OPERR_OPEN);
        m_nSocket = s;
        int r = m_pDevLayer->OpenConnection(hDevice, s, attempt == 1);
        if (r == 0) return ok();
        m_nSocket = -1;  // the device layer has closed it
        if (r != kDevConnectRetry && r != kDevConnectFail) {
            // The layer's own code, not -1: it is all KPL_Open can tell its caller.
            m_dwLastError = KPL_OPERR_OPEN;
            return r;
        }
        // A retry or fail code from the second attempt is final and is returned as it is, so that
        // KPL_Open can choose the matching error word.
        if (attempt == 1) {
            m_dwLastError = KPL_OPERR_OPEN;
            return r;
        }
    }
    return fail(KPL_OPERR_OPEN);
}

int CPTPController::closeConnection() {
    if (!m_pDevLayer) return -1;
    int r = m_pDevLayer->CloseConnection(m_nSocket);
    // The descriptor has been handed to the layer for closing, so the destructor must not touch it
    // again.
    m_nSocket = -1;
    // Waits 100000 microseconds, a tenth of a second, after closing. The caller is blocked for
    // that time.
    s_pfnPause(100000);
    return r;
}

int CPTPController::openSession(uint32_t timeout) {
    if (!m_hDevice || !m_pDevLayer) return fail(KPL_OPERR_NO_DEVICE);
    // Over IP the session is opened by a PTP command whose single parameter is the session ID 1.
    // On USB the device layer opens it itself.
    if (isIp()) return simple(kOpOpenSession, 1, 1, 0, true, timeout);
    if (m_pDevLayer->OpenSession(m_hDevice) != 0) return fail(KPL_OPERR_OPEN);
    return ok();
}

// Over IP a refusal by the camera is returned to the caller, unlike on USB.
int CPTPController::closeSession(uint32_t timeout) {
    if (!m_hDevice || !m_pDevLayer) return fail(KPL_OPERR_NO_DEVICE);
    if (isIp()) return simple(kOpCloseSession, 0, 0, 0, true, timeout);
    m_pDevLayer->CloseSession(m_hDevice);  // succeeds whatever the device layer answers
    return ok();
}

int CPTPController::getDeviceInfo(_KPL_PTP_DEVICE_INFO* info, uint32_t timeout) {
    if (!info) return fail(KPL_OPERR_INVALID_ARG);
    if (!m_hDevice || !m_pDevLayer) return fail(KPL_OPERR_NO_DEVICE);
    const uint64_t room = kDatasetCapacity + 1;
    FramePtr f = newFrame(kOpGetDeviceInfo, 0, nullptr, 0, KPL_PTP_FRAME_DIR_IN, room);
    if (!f) return fail(KPL_OPERR_OTHER);
    if (transact(*this, f.get(), timeout)) return -1;
    const uint32_t len = received(f.get(), room);
    // The room is 1025 bytes, so a length of 1025 means the dataset was longer than the 1024
    // accepted. It is rejected before unpacking, since its end would be missing.
    if (len > kDatasetCapacity) return fail(KPL_OPERR_DATASET(kDatasetMalformed));
    auto tmp = std::make_unique<_KPL_PTP_DEVICE_INFO>();
    uint32_t r = arrangeDevInfoData(f->Data, len, tmp.get(), stringMode(m_pDevLayer));
    if (r != kDatasetOk) return fail(KPL_OPERR_DATASET(r));
    // The caller's record is written only here, after the whole dataset has been unpacked.
    std::memcpy(info, tmp.get(), sizeof *info);
    return ok();
}

int CPTPController::readIdArray(uint16_t code, uint32_t nParams, uint32_t p1, uint32_t p2, uint32_t* ids,
                                uint32_t* count, uint64_t areaCapacity, uint32_t timeout) {
    // Reads a 32-bit count followed by that many 32-bit IDs. On entry *count is the number of
    // slots in ids, on success the number filled; a failure leaves both untouched. An array longer
    // than the slots is cut and still succeeds, so getNumObjects is the way to learn the full
    // number of objects.
    if (!ids || !count) return fail(KPL_OPERR_INVALID_ARG);
    if (!m_hDevice || !m_pDevLayer) return fail(KPL_OPERR_NO_DEVICE);
    const uint32_t params[2] = {p1, p2};
    FramePtr f = newFrame(code, nParams, params, 0, KPL_PTP_FRAME_DIR_IN, areaCapacity);
    if (!f) return fail(KPL_OPERR_OTHER);
    if (transact(*this, f.get(), timeout)) return -1;
    const uint32_t len = received(f.get(), areaCapacity);
    uint32_t n = 0;
    const uint8_t* end = KPL_PTP_FrameBytes(f.get()) + len;
    const uint8_t* p = ptpBytesToUint32AndChangeEndian(&n, f->Data, end);
    if (!p) return fail(KPL_OPERR_OTHER);
    if (n > *count) n = *count;
    // The count was read, so len is at least 4 and the subtraction cannot wrap.
    const uint32_t present = (len - 4) / 4;
    if (n > present) {
        // Our own area can cut a long array; a camera whose count exceeds what it sent lies.
        if (len < areaCapacity) return fail(KPL_OPERR_OTHER);
        // Example for storage IDs: a count of 80 with all 256 bytes filled has 63 IDs present, so
        // 63 are returned. A count of 10 with only 20 bytes received has 4 present and, given 10
        // or more slots, fails above.
        n = present;
    }
    // n is now no larger than present, so each read stays inside the received bytes.
    for (uint32_t i = 0; i < n; ++i) p = ptpBytesToUint32AndChangeEndian(&ids[i], p, end);
    *count = n;
    return ok();
}

int CPTPController::getStorageIDs(uint32_t* ids, uint32_t* count, uint32_t timeout) {
    // The fixed area limits the result to 63 IDs, however many slots the caller offers.
    return readIdArray(kOpGetStorageIDs, 0, 0, 0, ids, count, kStorageIdCapacity, timeout);
}

int CPTPController::getObjectHandles(uint32_t storageId, uint32_t formatCode, uint32_t* handles, uint32_t* count,
                                     uint32_t timeout) {
    // Checked here as well, because *count is read to size the area before readIdArray can test
    // it.
    if (!handles || !count) return fail(KPL_OPERR_INVALID_ARG);
    // The area holds the count and exactly the caller's slots, computed in 64 bits so it cannot
    // wrap. A *count of 0x3FFFFFFF gives 0x100000000 bytes, which newFrame refuses; 0 leaves 4
    // bytes, enough for the count alone.
    return readIdArray(kOpGetObjectHandles, 2, storageId, formatCode, handles, count,
                       4 + 4 * static_cast<uint64_t>(*count), timeout);
}

namespace {
// Runs a dataset transaction with `capacity` bytes and hands the bytes to `unpack`.
template <class Unpack>
int datasetOp(CPTPController& s, uint16_t code, uint32_t param, uint32_t capacity, uint32_t timeout,
              Unpack unpack) {
    if (!s.m_pDevLayer) {
        s.m_dwLastError = KPL_OPERR_NO_DEVICE;
        return -1;
    }
    const uint64_t room = static_cast<uint64_t>(capacity) + 1;
    FramePtr f = newFrame(code, 1, &param, 0, KPL_PTP_FRAME_DIR_IN, room);
    if (!f) {
        s.m_dwLastError = KPL_OPERR_OTHER;
        return -1;
    }
    if (transact(s, f.get(), timeout)) return -1;
    const uint32_t len = received(f.get(), room);
    // The unpacker sees the data only if it fitted the capacity; the extra byte exists to detect a
    // longer dataset, not to hold data.
    uint32_t r = len > capacity ? kDatasetMalformed : unpack(f->Data, len);
    if (r == kDatasetOk) {
        s.m_dwLastError = 0;
        return 0;
    }
    // A dataset of the wrong type is recorded as if the camera had refused with 0x201B, so
    // KPL_GetLastError hands the caller that code.
    if (r == kDatasetWrongType) {
        s.m_dwLastResponse = kDatasetWrongType;
        s.m_dwLastError = KPL_OPERR_TRANSACTION;
    } else {
        // A bad argument found by the unpacker stays the caller's error; truncated or inconsistent
        // data becomes a general one.
        s.m_dwLastError = r == kDatasetBadArg ? KPL_OPERR_INVALID_ARG : KPL_OPERR_OTHER;
    }
    return -1;
}
}  // namespace

int CPTPController::getStorageInfo(uint32_t storageId, _KPL_PTP_STORAGE_INFO* info, uint32_t timeout) {
    if (!info) return fail(KPL_OPERR_INVALID_ARG);
    const StringMode mode = stringMode(m_pDevLayer);
    return datasetOp(*this, kOpGetStorageInfo, storageId, kDatasetCapacity, timeout,
                     [&](const uint8_t* d, size_t n) { return arrangeStorageInfoData(d, n, info, mode); });
}

int CPTPController::getObjectInfo(uint32_t handle, _KPL_PTP_OBJECT_INFO* info, uint32_t timeout) {
    if (!info) return fail(KPL_OPERR_INVALID_ARG);
    const StringMode mode = stringMode(m_pDevLayer);
    return datasetOp(*this, kOpGetObjectInfo, handle, kDatasetCapacity, timeout,
                     [&](const uint8_t* d, size_t n) { return arrangeObjectInfoData(d, n, info, mode); });
}

int CPTPController::getDevicePropDesc_Int(uint16_t code, _KPL_PTP_DEVICE_PROP_DESC_INT* desc, uint32_t timeout) {
    if (!desc) return fail(KPL_OPERR_INVALID_ARG);
    // Integer descriptions get 2048 bytes, twice the room of the other datasets.
    return datasetOp(*this, kOpGetDevicePropDesc, code, kPropDescIntCapacity, timeout,
                     [&](const uint8_t* d, size_t n) { return arrangePropDescIntData(d, n, desc); });
}

int CPTPController::getDevicePropDesc_Str(uint16_t code, _KPL_PTP_DEVICE_PROP_DESC_STR* desc, uint32_t timeout) {
    if (!desc) return fail(KPL_OPERR_INVALID_ARG);
    const StringMode mode = stringMode(m_pDevLayer);
    return datasetOp(*this, kOpGetDevicePropDesc, code, kDatasetCapacity, timeout,
                     [&](const uint8_t* d, size_t n) { return arrangePropDescStrData(d, n, desc, mode); });
}

int CPTPController::getNumObjects(uint32_t storageId, uint32_t formatCode, uint32_t* count, uint32_t timeout) {
    if (!count) return fail(KPL_OPERR_INVALID_ARG);
    if (!m_pDevLayer) return fail(KPL_OPERR_NO_DEVICE);
    const uint32_t params[2] = {storageId, formatCode};
    // The count comes back as a response parameter, not in a data phase, so the frame asks for one
    // and needs no data area.
    FramePtr f = newFrame(kOpGetNumObjects, 2, params, 1, KPL_PTP_FRAME_DIR_NONE, 0);
    if (!f) return fail(KPL_OPERR_OTHER);
    if (transact(*this, f.get(), timeout)) return -1;
    // Without the parameter the slot still holds our StorageID: not a count.
    if (f->NumResponseParams < 1) return fail(KPL_OPERR_OTHER);
    *count = f->Params[0];
    return ok();
}

int CPTPController::getObjectData(uint16_t code, uint32_t handle, uint8_t* buffer, uint32_t* size,
                                  uint32_t timeout) {
    if (!buffer || !size) return fail(KPL_OPERR_INVALID_ARG);
    if (!m_pDevLayer) return fail(KPL_OPERR_NO_DEVICE);
    // Kept aside because *size is overwritten with the result before or together with the failure
    // report.
    const uint32_t capacity = *size;
    if (m_pDevLayer->kind() == TransportKind::Ip) {
        // Received straight into the caller's buffer: no frame of the object's size, no copy.
        PTPCommandFrame f{};
        f.OperationCode = code;
        f.NumCommandParams = 1;
        f.Params[0] = handle;
        f.DataDirection = KPL_PTP_FRAME_DIR_IN;
        f.DataLength = capacity;
        uint64_t announced = 0;
        // buffer may already hold part of an object when this or the length check below fails. On
        // USB it is written only on success.
        if (transact(*this, &f, timeout, buffer, &announced)) return -1;
        // With a capacity of 1000 and 1500 bytes announced, *size becomes 1001 and the call fails.
        // USB gives the same answer, so callers can treat both alike.
        if (announced > capacity) {
            // Longer than the caller's buffer: its excess was read and dropped.
            *size = capacity == UINT32_MAX ? capacity : capacity + 1;
            return fail(KPL_OPERR_OTHER);
        }
        *size = f.DataLength;
        return ok();
    }
    // One byte more than the capacity shows an object longer than the buffer; at the 32-bit
    // limit of a transfer there is no longer one to show, and the room stays within the frame's
    // length (the calloc'd room is only taken as the bytes arrive).
    const uint64_t room = std::min<uint64_t>(uint64_t(capacity) + 1, UINT32_MAX);
    FramePtr f = newFrame(code, 1, &handle, 0, KPL_PTP_FRAME_DIR_IN, room);
    if (!f) return fail(KPL_OPERR_OTHER);
    if (transact(*this, f.get(), timeout)) return -1;
    const uint32_t len = received(f.get(), room);
    *size = len;
    // *size is already set to capacity + 1 at this point, which tells the caller that the buffer
    // was too small.
    if (len > capacity) return fail(KPL_OPERR_OTHER);  // longer than the caller's buffer
    std::memcpy(buffer, f->Data, len);
    return ok();
}

int CPTPController::getObject(uint32_t handle, uint8_t* buffer, uint32_t* size, uint32_t timeout) {
    return getObjectData(kOpGetObject, handle, buffer, size, timeout);
}

int CPTPController::getThumb(uint32_t handle, uint8_t* buffer, uint32_t* size, uint32_t timeout) {
    return getObjectData(kOpGetThumb, handle, buffer, size, timeout);
}

int CPTPController::deleteObject(uint32_t handle, uint32_t timeout) {
    return simple(kOpDeleteObject, 1, handle, 0, false, timeout);
}

int CPTPController::initiateCapture(uint32_t storageId, uint32_t formatCode, uint32_t timeout) {
    return simple(kOpInitiateCapture, 2, storageId, formatCode, false, timeout);
}

int CPTPController::resetDevicePropValue(uint32_t timeout) {
    // The parameter 0xFFFFFFFF stands for all properties in PTP, so no single property can be
    // chosen here.
    return simple(kOpResetDevicePropValue, 1, 0xFFFFFFFF, 0, false, timeout);
}

int CPTPController::initiateOpenCapture(uint32_t storageId, uint32_t formatCode, uint32_t timeout) {
    return simple(kOpInitiateOpenCapture, 2, storageId, formatCode, false, timeout);
}

int CPTPController::terminateOpenCapture(uint32_t timeout) {
    return simple(kOpTerminateOpenCapture, 1, 1, 0, false, timeout);
}

int CPTPController::getDevicePropValue(uint16_t code, KPL_PTP_DATA_TYPE type, GET_DEVICE_PROP_DATA data,
                                       uint32_t size, uint32_t timeout) {
    if (!data.pIntValue) return fail(KPL_OPERR_INVALID_ARG);
    if (!m_pDevLayer) return fail(KPL_OPERR_NO_DEVICE);
    const uint32_t param = code;
    const uint64_t room = kDatasetCapacity + 1;
    FramePtr f = newFrame(kOpGetDevicePropValue, 1, &param, 0, KPL_PTP_FRAME_DIR_IN, room);
    if (!f) return fail(KPL_OPERR_OTHER);
    if (transact(*this, f.get(), timeout)) return -1;
    const uint32_t len = received(f.get(), room);
    // The room is one byte above this limit, so 1025 received bytes mean a longer value.
    if (len > kDatasetCapacity) return fail(KPL_OPERR_OTHER);  // a value cut short is no value
    const uint8_t* end = KPL_PTP_FrameBytes(f.get()) + len;
    if (type == KPL_PTP_DATA_TYPE_STR) {
        // The count byte of a PTP string allows at most 255 units, so 255 characters and the
        // terminator always fit.
        char text[256];
        if (!ptpBytesToString(text, sizeof text, f->Data, end, stringMode(m_pDevLayer))) return fail(KPL_OPERR_OTHER);
        // size matters for strings only. With 0 nothing is written and the call still succeeds.
        if (size > 0) {
            // Always leave room for the terminator, even when the text fills the buffer.
            std::memset(data.pStrValue, 0, size);
            // Copies at most size - 1 characters over the zeroed buffer: with size 4, the text
            // 12345 arrives as 123 and a terminator.
            std::memcpy(data.pStrValue, text, strnlen(text, size - 1));
        }
        return ok();
    }
    if (type == KPL_PTP_DATA_TYPE_UNDEF) return fail(KPL_OPERR_INVALID_ARG);
    // getIntData does not check the length itself, so the bytes must be known to be there first.
    if (len < getDataSize(type)) return fail(KPL_OPERR_OTHER);
    *data.pIntValue = getIntData(f->Data, type);
    return ok();
}

int CPTPController::setDevicePropValue(uint16_t code, KPL_PTP_DATA_TYPE type, SET_DEVICE_PROP_DATA data,
                                       uint32_t timeout) {
    if (type == KPL_PTP_DATA_TYPE_UNDEF) return fail(KPL_OPERR_INVALID_ARG);
    if (type == KPL_PTP_DATA_TYPE_STR && !data.pStrValue) return fail(KPL_OPERR_INVALID_ARG);
    if (!m_pDevLayer) return fail(KPL_OPERR_NO_DEVICE);
    const uint32_t param = code;
    // The area is sized for the longest string; DataLength must be lowered to the encoded length
    // before sending, or the unused bytes would go out as well.
    FramePtr f = newFrame(kOpSetDevicePropValue, 1, &param, 0, KPL_PTP_FRAME_DIR_OUT, kSetValueCapacity);
    if (!f) return fail(KPL_OPERR_OTHER);
    if (type == KPL_PTP_DATA_TYPE_STR) {
        const uint32_t n = encodePtpString(data.pStrValue, f->Data, kSetValueCapacity);
        if (n == 0) return fail(KPL_OPERR_INVALID_ARG);  // too long for a PTP string
        f->DataLength = n;
    } else {
        const uint32_t s = getDataSize(type);
        const uint32_t v = static_cast<uint32_t>(changeEndian(type, data.nIntValue));
        // Writes the low byte first, whatever the host's byte order: a v of 0x1234 with a size of
        // 2 goes out as 0x34, 0x12.
        for (uint32_t i = 0; i < s; ++i) KPL_PTP_FrameBytes(f.get())[i] = static_cast<uint8_t>(v >> (8 * i));
        f->DataLength = s;
    }
    if (transact(*this, f.get(), timeout)) return -1;
    return ok();
}

int CPTPController::vendorExtensionOperation(uint16_t opCode, KPL_PTP_DATA_DIR dir, uint32_t* params, int numParams,
                                             uint8_t* data, int* dataSize, uint16_t* responseCode,
                                             uint32_t* responseParams, int* numResponseParams, uint32_t timeout) {
    if (numParams > 4 || numParams < 0 || !params || !data || !dataSize || !responseCode || !responseParams ||
        !numResponseParams)
        return fail(KPL_OPERR_INVALID_ARG);
    // Negative values are refused before the casts to unsigned below would turn them into huge
    // ones. The upper bound keeps the final copy inside Params.
    if (*dataSize < 0 || *numResponseParams < 0 || *numResponseParams > KPL_PTP_MAX_PARAMS)
        return fail(KPL_OPERR_INVALID_ARG);
    if (!m_pDevLayer) return fail(KPL_OPERR_NO_DEVICE);
    // A direction other than in or out becomes a transaction without a data phase, and *dataSize
    // is then left unchanged.
    const uint32_t frameDir = dir == KPL_PTP_DATA_DIR_IN    ? KPL_PTP_FRAME_DIR_IN
                              : dir == KPL_PTP_DATA_DIR_OUT ? KPL_PTP_FRAME_DIR_OUT
                                                            : KPL_PTP_FRAME_DIR_NONE;
    const uint64_t capacity = static_cast<uint64_t>(*dataSize);
    // Only an incoming phase gets the extra byte. For an outgoing one the room is also the length
    // sent, so it must match the caller's data exactly.
    const uint64_t room = frameDir == KPL_PTP_FRAME_DIR_IN ? capacity + 1 : capacity;
    FramePtr f = newFrame(opCode, static_cast<uint32_t>(numParams), params,
                          static_cast<uint32_t>(*numResponseParams), frameDir, room);
    if (!f) return fail(KPL_OPERR_OTHER);
    if (frameDir == KPL_PTP_FRAME_DIR_OUT) std::memcpy(f->Data, data, capacity);
    if (transact(*this, f.get(), timeout)) return -1;
    if (frameDir == KPL_PTP_FRAME_DIR_IN) {
        const uint32_t len = received(f.get(), room);
        // On this failure neither data nor the response outputs have been written.
        if (len > capacity) return fail(KPL_OPERR_OTHER);  // longer than the caller's buffer
        std::memcpy(data, f->Data, len);
        *dataSize = static_cast<int>(len);
    }
    *responseCode = static_cast<uint16_t>(kResponseOk);
    // Reached only after an OK response; a refusal returns earlier, and its code is read through
    // KPL_GetLastError.
    for (int i = 0; i < *numResponseParams; ++i) responseParams[i] = f->Params[i];
    return ok();
}

int CPTPController::setPtpEventCallback(KPL_PTP_EVENT_CALLBACK callback, uint64_t userParam) {
    // The layer's answer is not looked at, so this succeeds even without a layer, in which case
    // nothing is registered.
    if (m_pDevLayer) m_pDevLayer->setEventCallback(m_hDevice, callback, userParam);
    return ok();
}

int CPTPController::resetPtpEventCallback() {
    // A null callback takes the place of the one registered before.
    if (m_pDevLayer) m_pDevLayer->setEventCallback(m_hDevice, nullptr, 0);
    return ok();
}

}  // namespace kpl
