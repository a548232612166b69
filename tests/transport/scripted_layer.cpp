/*
 * Plays the part of the camera transport for tests: it lists numbered cameras, records every
 * command frame handed to it and answers from scripted replies. Both command paths go through
 * transact, which logs the frame, runs the test's hook and then writes the reply into the same
 * frame; they differ in how they turn the usual result into a return value. The factory function
 * at the end creates the layer from the static kind and publishes it in s_instance, so a test sets
 * the kind before creation and reaches the layer afterwards.
 */
#include "scripted_layer.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "library.h"

namespace kpltest {

kpl::TransportKind ScriptedDeviceLayer::s_kind = kpl::TransportKind::Usb;
ScriptedDeviceLayer* ScriptedDeviceLayer::s_instance = nullptr;

ScriptedDeviceLayer::~ScriptedDeviceLayer() {
    // A newer layer may already have taken the slot, so only the one registered there clears it.
    if (s_instance == this) s_instance = nullptr;
}

void ScriptedDeviceLayer::clearEnumeration() { m_enumerated = false; }

uint32_t ScriptedDeviceLayer::enumDeviceInfo(const void*) {
    m_enumerated = true;
    return enumResult;
}

// count is the capacity on entry and the number written on return: with 3 cameras and room for 2,
// handles 1 and 2 are filled in and count stays 2.
uint32_t ScriptedDeviceLayer::getEnumDevInfo(unsigned* count, const void** handles) {
    if (!m_enumerated) return KPL_DEVERR_NOT_ENUMERATED;
    if (!count || !handles) return KPL_DEVERR_INVALID_ARG;
    unsigned n = std::min(*count, m_cameras);
    for (unsigned i = 0; i < n; ++i) handles[i] = camera(i + 1);
    *count = n;
    return 0;
}

void ScriptedDeviceLayer::setCameras(unsigned n) { m_cameras = n; }

// A handle is just the camera's number cast to a pointer and must not be dereferenced. Numbers
// start at 1, so null is not a valid handle.
const void* ScriptedDeviceLayer::camera(unsigned i) const { return reinterpret_cast<const void*>(uintptr_t(i)); }

bool ScriptedDeviceLayer::checkDeviceHandle(const void* h) {
    uintptr_t i = reinterpret_cast<uintptr_t>(h);
    return i >= 1 && i <= m_cameras;
}

const kpl::ip::ENUMDEV_DEVINFO* ScriptedDeviceLayer::getDeviceInfo(const void* h) {
    uintptr_t i = reinterpret_cast<uintptr_t>(h);
    // The limit is the number of records, not m_cameras, so a handle can pass checkDeviceHandle
    // and still have no record.
    if (i < 1 || i > ipRecords.size()) return nullptr;
    return &ipRecords[i - 1];
}

int ScriptedDeviceLayer::OpenConnection(const void*, int socket, bool refresh) {
    connectRefresh.push_back(refresh);
    int r = 0;
    // Each attempt uses up one scripted result; once the queue is empty, attempts succeed.
    if (!connectResults.empty()) {
        r = connectResults.front();
        connectResults.pop_front();
    }
    if (r != 0) ::close(socket);  // a failed attempt closes the socket itself
    return r;
}

int ScriptedDeviceLayer::CloseConnection(int socket) {
    ++closeConnectionCalls;
    if (socket >= 0) ::close(socket);
    return 0;
}

int ScriptedDeviceLayer::transact(PTPCommandFrame* f, uint32_t timeout) {
    // The copy has to be taken first, because the reply below overwrites the frame's parameters,
    // counts and data.
    SentFrame s;
    s.code = f->OperationCode;
    s.numParams = f->NumCommandParams;
    s.params.assign(f->Params, f->Params + std::min<uint32_t>(f->NumCommandParams, KPL_PTP_MAX_PARAMS));
    s.numResponseParams = f->NumResponseParams;
    s.direction = f->DataDirection;
    s.dataLength = f->DataLength;
    s.timeout = timeout;
    if (f->DataDirection == KPL_PTP_FRAME_DIR_OUT) s.out.assign(KPL_PTP_FrameBytes(f), KPL_PTP_FrameBytes(f) + f->DataLength);
    sent.push_back(s);
    // Runs after the frame is logged and before the reply is looked up, so a reply changed in the
    // hook already applies to this command.
    if (onTransaction) onTransaction();

    auto it = m_replies.find(static_cast<uint16_t>(f->OperationCode));
    Reply r = it != m_replies.end() ? it->second : Reply{};
    f->ResponseCode = r.response;
    // The caller's count limits the parameters: three scripted and one requested gives one, and
    // the count is then set to what was written.
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(r.params.size()), f->NumResponseParams);
    for (uint32_t i = 0; i < n; ++i) f->Params[i] = r.params[i];
    f->NumResponseParams = n;
    if (f->DataDirection == KPL_PTP_FRAME_DIR_IN) {
        // Like the real layers: the data phase is cut to the frame's capacity.
        uint32_t len = std::min<uint32_t>(static_cast<uint32_t>(r.data.size()), f->DataLength);
        if (len) std::memcpy(f->Data, r.data.data(), len);
        f->DataLength = len;
    }
    return r.result;
}

int ScriptedDeviceLayer::execPTPOperation(int, PTPCommandFrame* f, uint32_t timeout) {
    int r = transact(f, timeout);
    // Without an explicit result, the return value follows the response code: 0 for 0x2001 and 1
    // for anything else.
    if (r == Reply::kUsual) return f->ResponseCode == 0x2001 ? 0 : 1;
    return r;
}

int ScriptedDeviceLayer::SendPTPCommand(const void*, PTPCommandFrame* f) {
    int r = transact(f, 0);
    // Here the usual result is 0 whatever the response code, so a caller has to look at
    // f->ResponseCode itself.
    return r == Reply::kUsual ? 0 : r;
}

uint32_t ScriptedDeviceLayer::getDeviceInfo(const void* h, _KPL_DEVICEINFO* info) {
    // A scripted error wins even over an invalid handle. On success one character per field is
    // set, and the rest of the record stays as the caller passed it.
    if (usbDeviceInfoResult) return usbDeviceInfoResult;
    if (!checkDeviceHandle(h)) return KPL_DEVERR_NO_RECORD;
    info->usb.Manufacturer[0] = 'K';
    info->usb.SerialNumber[0] = '7';
    return 0;
}

int ScriptedDeviceLayer::OpenSession(const void*) {
    ++openSessionCalls;
    return openSessionResult;
}

int ScriptedDeviceLayer::CloseSession(const void*) {
    ++closeSessionCalls;
    return closeSessionResult;
}

int ScriptedDeviceLayer::setEventCallback(const void*, KPL_PTP_EVENT_CALLBACK cb, uint64_t userParam) {
    ++callbackCalls;
    callback = cb;
    callbackParam = userParam;
    return 0;
}

}  // namespace kpltest

kpl::CDeviceLayerWrapper* kplCreateDeviceLayer() {
    // If allocation fails, both the return value and s_instance are null. Creating another layer
    // replaces the pointer without deleting the earlier one.
    auto* l = new (std::nothrow) kpltest::ScriptedDeviceLayer(kpltest::ScriptedDeviceLayer::s_kind);
    kpltest::ScriptedDeviceLayer::s_instance = l;
    return l;
}

kpl::TransportKind kplLibraryKind() { return kpltest::ScriptedDeviceLayer::s_kind; }
