/*
 * Turns the camera service's callbacks into blocking calls. A request marks itself pending in the
 * shared state, raises the request number, calls the device and waits; the completion checks that
 * state, stores its result, sets m_bComplete and wakes the waiter. There is a single pending slot,
 * so requests have to be made one after another. The camera list has its own mutex, apart from the
 * one guarding the request state and the event callback. init() has to come before cameras can be
 * reported, and uninit() ends both browsing and any wait.
 */
#include "cameralayer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kvplatform/runloop.h"

namespace kpl::usb {

using kvp::usb::Bytes;
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds CCameraLayer::s_requestTimeout{15000};

// Clamps instead of wrapping: 15000 ms gives 15000, zero or a negative value gives 0, and anything
// from UINT32_MAX up gives UINT32_MAX.
uint32_t CCameraLayer::waitMs() {
    const auto ms = s_requestTimeout.count();
    return ms <= 0 ? 0 : ms >= int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(ms);
}

namespace {

// Bytes before the parameters: total length at 0 (4 bytes), type at 4 (2), code at 6 (2),
// transaction number at 8 (4).
constexpr size_t kHeader = 12;
constexpr uint16_t kTypeCommand = 1, kTypeResponse = 3, kTypeEvent = 4;
// Bounds each turn of the run loop while the main thread waits, and so how late a completion or
// the deadline is noticed.
constexpr std::chrono::milliseconds kMainSlice{10};

// Private to the send operation; never reset.
std::atomic<uint32_t> s_nTransactionID{0};

// The top byte is widened before the shift, since a value of 0x80 or more would otherwise reach
// the sign bit of int. Neither reader checks bounds, so callers test the size first.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// Not make_shared: its type-info helpers would become exports of the library.
CCameraLayer::CCameraLayer() : m_state(new Shared) {}

CCameraLayer::~CCameraLayer() { uninit(); }

// A second call does nothing while the browser exists. The mask and the delegate are set before
// start(), so that the first reports already reach this object.
int CCameraLayer::init() {
    if (m_pDeviceBrowser) return 0;
    m_arrCamera.reserve(16);
    m_pDeviceBrowser = std::make_unique<kvp::usb::DeviceBrowser>();
    m_pDeviceBrowser->setBrowsedDeviceTypeMask(m_pDeviceBrowser->browsedDeviceTypeMask() |
                                               kvp::usb::DeviceBrowser::kMaskCamera |
                                               kvp::usb::DeviceBrowser::kMaskLocal);
    m_pDeviceBrowser->setDelegate(this);
    m_pDeviceBrowser->start();
    return 0;
}

// The browser goes first, so that no late report can refill the camera list. May be called again:
// the second run finds no browser and an empty list.
void CCameraLayer::uninit() {
    if (m_pDeviceBrowser) {
        // After stop() and setDelegate(null) no callback of the browser runs any more.
        m_pDeviceBrowser->stop();
        m_pDeviceBrowser->setDelegate(nullptr);
        m_pDeviceBrowser.reset();
    }
    // The list is swapped out under the lock, and the delegates are cleared and the cameras
    // released after it is dropped, so no device code runs with m_arrMutex held.
    std::vector<std::shared_ptr<CameraDevice>> cams;
    {
        std::lock_guard<std::mutex> l(m_arrMutex);
        cams.swap(m_arrCamera);
    }
    for (auto& c : cams) c->setDelegate(nullptr);
    std::lock_guard<std::mutex> l(m_state->m_mutex);
    // With nothing pending and no frame, a completion that still arrives cannot write to the
    // caller's buffer; the notify wakes a thread blocked in waitForEvent.
    m_state->m_pending = Shared::Pending::None;
    m_state->m_pFrame = nullptr;
    m_state->m_bComplete = true;
    m_state->m_cv.notify_all();
}

// The returned shared_ptr keeps the camera object alive for the caller even if the remove callback
// drops it from the list meanwhile.
std::shared_ptr<CameraDevice> CCameraLayer::checkDeviceEnable(const void* device) const {
    if (!device) return nullptr;
    std::lock_guard<std::mutex> l(m_arrMutex);
    for (auto& c : m_arrCamera)
        if (c.get() == device) return c;
    return nullptr;
}

// Returns a copy, so callers can iterate without holding the lock while cameras come and go.
std::vector<std::shared_ptr<CameraDevice>> CCameraLayer::cameras() const {
    std::lock_guard<std::mutex> l(m_arrMutex);
    return m_arrCamera;
}

// ---------------------------------------------------------------- browser and device callbacks

void CCameraLayer::deviceBrowserDidAddDevice(kvp::usb::DeviceBrowser&, const std::shared_ptr<CameraDevice>& device,
                                             bool) {
    if (!device || device->transportType() != kvp::usb::TransportType::USB) return;
    // The delegate is set before the camera is listed, so a camera found by its handle already
    // reports to this layer.
    device->setDelegate(this);
    std::lock_guard<std::mutex> l(m_arrMutex);
    // A camera reported twice is kept once.
    if (std::find(m_arrCamera.begin(), m_arrCamera.end(), device) == m_arrCamera.end()) m_arrCamera.push_back(device);
}

void CCameraLayer::deviceBrowserDidRemoveDevice(kvp::usb::DeviceBrowser&,
                                                const std::shared_ptr<CameraDevice>& device, bool) {
    if (!device || device->transportType() != kvp::usb::TransportType::USB) return;
    device->requestCloseSession();
    device->setDelegate(nullptr);
    {
        std::lock_guard<std::mutex> l(m_state->m_mutex);
        // Cleared here because the delegate is already gone, so the answer to the close request is
        // not relied on to do it.
        m_state->m_bSessionOpened = false;
    }
    std::lock_guard<std::mutex> l(m_arrMutex);
    m_arrCamera.erase(std::remove(m_arrCamera.begin(), m_arrCamera.end(), device), m_arrCamera.end());
}

void CCameraLayer::deviceDidOpenSessionWithError(CameraDevice&, int error) {
    std::lock_guard<std::mutex> l(m_state->m_mutex);
    // Recorded even for a late answer: the session is open although nobody waits for it any more.
    if (error == kvp::usb::kErrNone) m_state->m_bSessionOpened = true;
    if (m_state->m_pending != Shared::Pending::Open) return;  // a late answer
    m_state->m_nOpenError = error;
    m_state->m_bComplete = true;
    m_state->m_cv.notify_all();
}

void CCameraLayer::deviceDidCloseSessionWithError(CameraDevice&, int) {
    std::lock_guard<std::mutex> l(m_state->m_mutex);
    m_state->m_bSessionOpened = false;
    if (m_state->m_pending != Shared::Pending::None) return;  // a close never completes another request
    m_state->m_bComplete = true;
    m_state->m_cv.notify_all();
}

void CCameraLayer::cameraDeviceDidReceivePTPEvent(CameraDevice&, const Bytes& event) {
    // Drops an event that is shorter than the header, whose length field differs from the real
    // size, or that has another type.
    if (event.size() < kHeader || le32(event.data()) != event.size() || le16(event.data() + 4) != kTypeEvent) return;
    KPL_PTP_EVENT_CALLBACK cb;
    uint64_t user;
    {
        // The callback and its parameter are copied as a pair under the lock and used after it is
        // released, so the callback may itself call setEventCallback without deadlock.
        std::lock_guard<std::mutex> l(m_state->m_mutex);
        cb = m_state->m_pfnEventCallback;
        user = m_state->m_nEventUserParam;
    }
    if (!cb) return;
    // A 24-byte event carries (24 - 12) / 4 = 3 parameters; a tail of fewer than four bytes is
    // ignored.
    uint32_t n = uint32_t((event.size() - kHeader) / 4);
    // At least one element, so the callback gets a valid pointer even when the count is 0.
    std::vector<uint32_t> params(n ? n : 1);
    for (uint32_t i = 0; i < n; ++i) params[i] = le32(event.data() + kHeader + 4 * i);
    (void)cb(nullptr, le16(event.data() + 6), params.data(), n, user);
}

// ---------------------------------------------------------------- requests

int CCameraLayer::openSession(const void* device) {
    auto dev = checkDeviceEnable(device);
    if (!dev) return kUsbErrDisconnected;
    // An already open session needs no request, which is the usual path after closeSession has
    // left it open.
    if (dev->hasOpenSession()) return 0;
    {
        // The state is prepared before the device is called, since the completion may come before
        // the wait begins; resetting m_bComplete afterwards would lose it.
        std::lock_guard<std::mutex> l(m_state->m_mutex);
        m_state->m_bComplete = false;
        m_state->m_pending = Shared::Pending::Open;
        m_state->m_nOpenError = 0;
        // The new number also makes the completion of an earlier, abandoned send fail its check.
        ++m_state->m_nRequest;
    }
    dev->requestOpenSession(waitMs());
    int r = waitRequestComplete(s_requestTimeout);
    if (r != 0) return r;
    int err;
    {
        std::lock_guard<std::mutex> l(m_state->m_mutex);
        err = m_state->m_nOpenError;
    }
    // A completion that carries an error is a failed open, not a success.
    if (err == kvp::usb::kErrNone) return 0;
    return err == kvp::usb::kErrDeviceGone ? kUsbErrDisconnected : int(KPL_DEVERR_OTHER);
}

int CCameraLayer::closeSession(const void* device) {
    auto dev = checkDeviceEnable(device);
    if (!dev) return kUsbErrDisconnected;
    // The service's session stays open; it ends when the camera goes away.
    std::lock_guard<std::mutex> l(m_state->m_mutex);
    if (m_state->m_bSessionOpened) m_state->m_bComplete = true;
    return 0;
}

// One callback serves the whole layer; the device is only checked for being connected. A null
// callback unregisters and clears the parameter.
int CCameraLayer::setEventCallback(const void* device, KPL_PTP_EVENT_CALLBACK callback, uint64_t userParam) {
    if (!checkDeviceEnable(device)) return kUsbErrDisconnected;
    std::lock_guard<std::mutex> l(m_state->m_mutex);
    m_state->m_pfnEventCallback = callback;
    m_state->m_nEventUserParam = callback ? userParam : 0;
    return 0;
}

int CCameraLayer::sendPTPCommand(const void* device, PTPCommandFrame* frame) {
    auto dev = checkDeviceEnable(device);
    if (!dev) return kUsbErrDisconnected;
    if (!frame) return int(KPL_DEVERR_INVALID_ARG);
    // Numbers start at 1 and are shared by all layers in the process; the atomic keeps them
    // distinct across threads.
    uint32_t tid = ++s_nTransactionID;
    // The count comes from the caller, so it is capped before it sizes the command and indexes
    // Params.
    uint32_t n = std::min<uint32_t>(frame->NumCommandParams, KPL_PTP_MAX_PARAMS);
    // Two parameters give 12 + 8 = 20 bytes. With operation 0x1001 and no parameters the first
    // eight bytes are 0C 00 00 00 01 00 01 10.
    Bytes command(kHeader + 4 * n);
    put32(command.data(), uint32_t(command.size()));
    command[4] = kTypeCommand;
    command[5] = 0;
    command[6] = uint8_t(frame->OperationCode);
    command[7] = uint8_t(frame->OperationCode >> 8);
    put32(command.data() + 8, tid);
    for (uint32_t i = 0; i < n; ++i) put32(command.data() + kHeader + 4 * i, frame->Params[i]);
    Bytes out;
    if (frame->DataDirection == KPL_PTP_FRAME_DIR_OUT) out.assign(KPL_PTP_FrameBytes(frame), KPL_PTP_FrameBytes(frame) + frame->DataLength);

    uint64_t request;
    {
        std::lock_guard<std::mutex> l(m_state->m_mutex);
        m_state->m_bComplete = false;
        m_state->m_pending = Shared::Pending::Send;
        // The completion writes straight into the caller's frame, which must stay valid until this
        // call returns; both wait functions clear the pointer before returning.
        m_state->m_pFrame = frame;
        request = ++m_state->m_nRequest;
    }
    std::weak_ptr<Shared> weak = m_state;
    dev->requestSendPTPCommand(command, out,
                               [weak, request](const Bytes& cmd, const Bytes* in, const Bytes* resp, int err) {
                                   // The layer may be gone: only a matching request number may touch it.
                                   if (auto s = weak.lock()) completeSend(*s, request, cmd, in, resp, err);
                               },
                               waitMs());
    // Zero means that a completion came, not that the operation succeeded: the caller must also
    // look at ResponseCode, which is negative for the failures found in completeSend.
    return waitRequestComplete(s_requestTimeout);
}

void CCameraLayer::completeSend(Shared& s, uint64_t request, const Bytes& command, const Bytes* inData,
                                const Bytes* response, int error) {
    // Held to the end, so that a waiter timing out cannot give the frame back to its owner while
    // it is being written.
    std::lock_guard<std::mutex> l(s.m_mutex);
    if (s.m_pending != Shared::Pending::Send || s.m_nRequest != request || !s.m_pFrame) return;
    PTPCommandFrame* f = s.m_pFrame;
    // Stays 0 when the service reports no error but passes no response.
    f->ResponseCode = 0;
    int failure = 0;
    if (error != kvp::usb::kErrNone) {
        failure = -1;
    } else if (!command.empty() &&
               (command.size() < 8 || le16(command.data() + 6) != uint16_t(f->OperationCode))) {
        // The command handed back belongs to another operation; an empty one is not checked.
        failure = -2;
    } else if (response) {
        const Bytes& r = *response;
        if (r.size() < kHeader || le32(r.data()) != r.size() || le16(r.data() + 4) != kTypeResponse) {
            failure = -3;
        } else {
            f->ResponseCode = le16(r.data() + 6);
            uint32_t n = uint32_t((r.size() - kHeader) / 4);
            // NumResponseParams goes in as the number wanted and comes out as the number stored: 5
            // wanted with a 20-byte response gives 2. The values replace the command's parameters
            // in Params.
            uint32_t want = std::min<uint32_t>(f->NumResponseParams, KPL_PTP_MAX_PARAMS);
            if (n <= want) want = n;
            f->NumResponseParams = want;
            for (uint32_t i = 0; i < want; ++i) f->Params[i] = le32(r.data() + kHeader + 4 * i);
        }
    }
    if (!failure && f->DataDirection == KPL_PTP_FRAME_DIR_IN) {
        // Only what came is handed on: an answer without a data phase of its own is no data,
        // not a buffer's worth of it.
        uint32_t len = inData ? uint32_t(std::min<size_t>(inData->size(), f->DataLength)) : 0;
        if (len) std::memcpy(f->Data, inData->data(), len);
        f->DataLength = len;
    }
    // Written last, so a failure replaces whatever code was there: -1 for a service error, -2 for
    // a foreign command, -3 for a malformed response.
    if (failure) f->ResponseCode = failure;
    s.m_bComplete = true;
    s.m_cv.notify_all();
}

int CCameraLayer::waitRequestComplete(std::chrono::milliseconds timeout) {
    // Service callbacks arrive on the main run loop, so blocking the main thread would hold back
    // the very completion it waits for. It runs the loop in slices instead.
    if (!kvp::isMainThread()) return waitForEvent(timeout);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard<std::mutex> l(m_state->m_mutex);
            // Completion and deadline are judged under one lock, and a completion that is already
            // there wins over an expired deadline.
            if (m_state->m_bComplete || Clock::now() >= deadline) {
                bool done = m_state->m_bComplete;
                m_state->m_pending = Shared::Pending::None;
                m_state->m_pFrame = nullptr;
                return done ? 0 : kUsbErrTimeout;
            }
        }
        // Run without the lock, because the callbacks delivered here take it themselves.
        kvp::RunLoop::current().runFor(kMainSlice);
    }
}

int CCameraLayer::waitForEvent(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock<std::mutex> l(m_state->m_mutex);
    // The predicate covers spurious wakeups and a completion that came before the wait. The lock
    // is held again on return, so no completion can slip in before the frame is cleared.
    bool done = m_state->m_cv.wait_until(l, deadline, [&] { return m_state->m_bComplete; });
    m_state->m_pending = Shared::Pending::None;
    m_state->m_pFrame = nullptr;
    return done ? 0 : kUsbErrTimeout;
}

}  // namespace kpl::usb
