// The libusb-1.0 backend: USB still-image class devices (bulk out for command and data, bulk
// in for data and response, interrupt in for events). Hot-plug where libusb offers it, else a
// periodic scan. After a failed transaction the class's road back to a ready device.
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core.h"
#include "kvplatform/log.h"
#include "kvplatform/runloop.h"
#include "stillimage.h"

namespace kvp::usb {

namespace {

std::atomic<uint32_t> g_transferTimeoutMs{15000};
constexpr uint8_t kStillImageClass = 6;
constexpr uint8_t kReqCancel = 0x64, kReqReset = 0x66, kReqGetStatus = 0x67;
constexpr uint16_t kOpOpenSession = 0x1002, kOpCloseSession = 0x1003;
constexpr uint16_t kCancelCode = 0x4001;
constexpr uint16_t kStatusOk = 0x2001;
constexpr uint32_t kMaxRecoveryMs = 3000;  // Get Device Status is asked until ready, this long at most
constexpr auto kStatusInterval = std::chrono::milliseconds(20);
constexpr uint32_t kDrainReadMs = 100;  // a read this long that brings nothing: the pipe is empty
constexpr uint32_t kEndSessionMs = 1000;  // what a camera is given to close its session at the stop

const char* kLog = "usbcamera";

struct Endpoints {
    int interface = -1;
    int altsetting = 0;
    uint8_t bulkIn = 0, bulkOut = 0, intrIn = 0;
    uint16_t bulkOutPacket = 512, intrPacket = 64;
};

// The still-image interface of a device: class 6, or any interface with the three
// endpoints when the vendor is the maker's.
bool findInterface(libusb_device* dev, uint16_t vendor, Endpoints& out) {
    libusb_config_descriptor* cfg = nullptr;
    if (libusb_get_active_config_descriptor(dev, &cfg) != 0 && libusb_get_config_descriptor(dev, 0, &cfg) != 0)
        return false;
    bool found = false;
    for (int i = 0; i < cfg->bNumInterfaces && !found; ++i) {
        const libusb_interface& itf = cfg->interface[i];
        for (int a = 0; a < itf.num_altsetting && !found; ++a) {
            const libusb_interface_descriptor& d = itf.altsetting[a];
            if (d.bInterfaceClass != kStillImageClass && vendor != makerVendorId()) continue;
            Endpoints e;
            e.interface = d.bInterfaceNumber;
            e.altsetting = d.bAlternateSetting;
            for (int k = 0; k < d.bNumEndpoints; ++k) {
                const libusb_endpoint_descriptor& ep = d.endpoint[k];
                int type = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
                bool in = ep.bEndpointAddress & LIBUSB_ENDPOINT_IN;
                if (type == LIBUSB_TRANSFER_TYPE_BULK && in && !e.bulkIn) e.bulkIn = ep.bEndpointAddress;
                if (type == LIBUSB_TRANSFER_TYPE_BULK && !in && !e.bulkOut) {
                    e.bulkOut = ep.bEndpointAddress;
                    e.bulkOutPacket = ep.wMaxPacketSize ? ep.wMaxPacketSize : 512;
                }
                if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in && !e.intrIn) {
                    e.intrIn = ep.bEndpointAddress;
                    e.intrPacket = ep.wMaxPacketSize ? ep.wMaxPacketSize : 64;
                }
            }
            if (e.bulkIn && e.bulkOut && e.intrIn) {
                out = e;
                found = true;
            }
        }
    }
    libusb_free_config_descriptor(cfg);
    return found;
}

// What the interrupt pipe delivers is passed on only when it is one whole event container.
bool isEventContainer(const uint8_t* p, size_t n) {
    return n >= detail::kContainerHeader && detail::getLE32(p) == n && detail::getLE16(p + 4) == detail::kEvent;
}

int mapError(int r) {
    switch (r) {
    case LIBUSB_ERROR_NO_DEVICE: return kErrDeviceGone;
    case LIBUSB_ERROR_BUSY: return kErrBusy;
    case LIBUSB_ERROR_ACCESS: return kErrAccess;
    case LIBUSB_ERROR_TIMEOUT: return kErrTimeout;
    case LIBUSB_ERROR_PIPE: return kErrStalled;
    case LIBUSB_ERROR_OVERFLOW: return kErrProtocol;  // the device sent more than it announced
    default: return kErrIo;
    }
}

constexpr uint8_t kClassOut = uint8_t(LIBUSB_REQUEST_TYPE_CLASS) | uint8_t(LIBUSB_RECIPIENT_INTERFACE);
constexpr uint8_t kClassIn = kClassOut | uint8_t(LIBUSB_ENDPOINT_IN);

class LibusbDevice;

// The libusb context lives as long as the backend or any device made from it.
struct Context {
    libusb_context* ctx = nullptr;
    ~Context() {
        if (ctx) libusb_exit(ctx);
    }
};

struct Backend {
    std::shared_ptr<Context> context;
    libusb_context* ctx = nullptr;
    std::thread events;
    std::atomic<bool> stopping{false};
    libusb_hotplug_callback_handle hotplug = 0;
    bool hasHotplug = false;
    std::mutex mu;
    std::map<libusb_device*, std::shared_ptr<LibusbDevice>> devices;
    // Hot-plug reports wait here (each holding a device reference): the callback runs inside
    // libusb's event handling, where opening the device to read its serial cannot work.
    std::mutex pendingMu;
    std::vector<std::pair<libusb_device*, bool>> pending;  // device, arrived (else left)
};
Backend* g_backend = nullptr;

class LibusbDevice : public detail::BackendDevice {
public:
    LibusbDevice(std::shared_ptr<Context> ctx, libusb_device* dev, const libusb_device_descriptor& dd,
                 const Endpoints& ep)
        : ctx_(std::move(ctx)), dev_(libusb_ref_device(dev)), vendor_(dd.idVendor), product_(dd.idProduct), ep_(ep) {
        location_ = uint32_t(libusb_get_bus_number(dev)) << 24;
        uint8_t ports[7];
        int n = libusb_get_port_numbers(dev, ports, 7);
        for (int i = 0; i < n && i < 6; ++i) location_ |= uint32_t(ports[i] & 0xF) << (20 - 4 * i);
        iSerial_ = dd.iSerialNumber;
        std::snprintf(who_, sizeof who_, "camera %04x:%04x", vendor_, product_);
    }
    ~LibusbDevice() override {
        closeHandle();
        libusb_unref_device(dev_);
    }

    // Reads the serial text; needs the device opened once (off the event thread). Just after
    // an arrival the device node may not answer yet, so a failed read is tried again briefly.
    void readSerial() {
        if (!iSerial_) return;
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            libusb_device_handle* h = nullptr;
            if (libusb_open(dev_, &h) != 0) continue;
            unsigned char buf[128] = {};
            int n = libusb_get_string_descriptor_ascii(h, iSerial_, buf, sizeof buf - 1);
            libusb_close(h);
            if (n > 0) {
                serial_.assign(reinterpret_cast<char*>(buf), size_t(n));
                return;
            }
        }
        systemLog(kLog, "%s: no serial number could be read", who_);
    }

    TransportType transportType() const override { return TransportType::USB; }
    uint16_t usbVendorID() const override { return vendor_; }
    uint16_t usbProductID() const override { return product_; }
    uint32_t usbLocationID() const override { return location_; }
    std::string serialNumberString() const override { return serial_; }
    libusb_device* device() const { return dev_; }

    int openSync(uint32_t waitMs) override {
        std::lock_guard<std::mutex> l(mu_);
        if (!handle_) {
            if (int e = claimLocked()) return e;
            startEvents();
        }
        uint8_t p[4];
        detail::putLE32(p, 1);
        Result r = transactLocked(detail::makeContainer(detail::kCommand, kOpOpenSession, 0, p, 4), {}, waitMs);
        int error = r.error;
        if (!error && r.response.size() < detail::kContainerHeader) error = kErrProtocol;
        if (!error) {
            uint16_t rc = detail::getLE16(r.response.data() + 6);
            if (rc != 0x2001 && rc != 0x201E) error = kErrRefused;
        }
        // Without a session the camera is left free for other programs.
        if (error) closeHandleLocked();
        return error;
    }

    int closeSync() override {
        std::lock_guard<std::mutex> l(mu_);
        if (!handle_) return kErrNotOpen;
        Result r =
            transactLocked(detail::makeContainer(detail::kCommand, kOpCloseSession, lastTid_ + 1, nullptr, 0), {}, 0);
        closeHandleLocked();
        return r.error;
    }

    // When the service stops: an open session is closed and the interface given back, so the
    // camera is left as a program found it. A camera that does not answer soon is left anyway.
    void endSession() {
        std::lock_guard<std::mutex> l(mu_);
        if (!handle_) return;
        const uint32_t tid = lastTid_ + 1;
        const Bytes c = detail::makeContainer(detail::kCommand, kOpCloseSession, tid, nullptr, 0);
        if (bulkOut(c.data(), c.size(), kEndSessionMs) == kErrNone) detail::readAnswer(bulkIn(kEndSessionMs), tid, who());
        closeHandleLocked();
    }

    Result transactSync(const Bytes& command, const Bytes& outData, uint32_t waitMs) override {
        std::lock_guard<std::mutex> l(mu_);
        if (handle_) return transactLocked(command, outData, waitMs);
        // Outside a session (a camera is asked for its DeviceInfo before one is opened): the
        // interface is held for this one transaction, so the camera stays free for others.
        Result r;
        r.error = claimLocked();
        if (r.error) return r;
        r = transactLocked(command, outData, waitMs);
        closeHandleLocked();
        return r;
    }


private:
    // Opens the device and claims its still-image interface.
    int claimLocked() {
        int r = libusb_open(dev_, &handle_);
        if (r != 0) {
            handle_ = nullptr;
            systemLog(kLog, "cannot open camera %04x:%04x: %s", vendor_, product_, libusb_error_name(r));
            return mapError(r);
        }
        libusb_set_auto_detach_kernel_driver(handle_, 1);
        r = libusb_claim_interface(handle_, ep_.interface);
        if (r != 0) {
            systemLog(kLog, "camera %04x:%04x: %s", vendor_, product_,
                      r == LIBUSB_ERROR_BUSY ? "in use by another program" : libusb_error_name(r));
            libusb_close(handle_);
            handle_ = nullptr;
            return mapError(r);
        }
        if (ep_.altsetting) libusb_set_interface_alt_setting(handle_, ep_.interface, ep_.altsetting);
        return kErrNone;
    }

    // Never shorter than the wait of the request's caller.
    static uint32_t transferTimeout(uint32_t waitMs) { return std::max(g_transferTimeoutMs.load(), waitMs); }

    int bulkOut(const uint8_t* p, size_t n, uint32_t timeoutMs) {
        size_t off = 0;
        while (off < n) {
            int chunk = int(std::min<size_t>(n - off, 1u << 20)), done = 0;
            int r = libusb_bulk_transfer(handle_, ep_.bulkOut, const_cast<uint8_t*>(p + off), chunk, &done, timeoutMs);
            if (r != 0) return mapError(r);
            off += size_t(done);
        }
        // A transfer that fills whole packets ends with a zero-length packet.
        if (n % ep_.bulkOutPacket == 0) {
            int done = 0;
            libusb_bulk_transfer(handle_, ep_.bulkOut, nullptr, 0, &done, timeoutMs);
        }
        return kErrNone;
    }

    detail::BulkRead bulkIn(uint32_t timeoutMs) {
        return [this, timeoutMs](uint8_t* p, size_t n, size_t& got) {
            int done = 0;
            int r = libusb_bulk_transfer(handle_, ep_.bulkIn, p, int(n), &done, timeoutMs);
            got = done > 0 ? size_t(done) : 0;
            return r == 0 ? int(kErrNone) : mapError(r);
        };
    }

    const char* who() const { return who_; }

    // Get Device Status until the device says it is ready, clearing the halts it lists; false
    // when it does not within the bound or cannot be asked. `cleared` collects the endpoints.
    bool waitReady(uint32_t boundMs, std::vector<uint8_t>& cleared) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            uint8_t st[64] = {};
            int n = libusb_control_transfer(handle_, kClassIn, kReqGetStatus, 0, uint16_t(ep_.interface), st,
                                            sizeof st, boundMs);
            if (n < 4) return false;
            const size_t len = std::min<size_t>(detail::getLE16(st), size_t(n));
            for (size_t at = 4; at + 4 <= len; at += 4) {
                const uint8_t ep = uint8_t(detail::getLE32(st + at));
                libusb_clear_halt(handle_, ep);
                cleared.push_back(ep);
            }
            if (detail::getLE16(st + 2) == kStatusOk) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(kStatusInterval);
        }
    }

    // After a failed transaction: a time-out gets the Cancel request for it, a malformed or
    // broken answer a Device Reset, a stall nothing first. Then Get Device Status until the
    // device is ready, and what is left of the transaction is read and dropped. A device
    // that does not come back is reset and both bulk pipes cleared.
    void recover(int error, uint32_t tid) {
        if (!handle_ || error == kErrDeviceGone) return;
        const uint32_t bound = std::min(g_transferTimeoutMs.load(), kMaxRecoveryMs);
        if (error == kErrTimeout) {
            uint8_t data[6];
            detail::putLE16(data, kCancelCode);
            detail::putLE32(data + 2, tid);
            libusb_control_transfer(handle_, kClassOut, kReqCancel, 0, uint16_t(ep_.interface), data, sizeof data, bound);
        } else if (error != kErrStalled) {
            libusb_control_transfer(handle_, kClassOut, kReqReset, 0, uint16_t(ep_.interface), nullptr, 0, bound);
        }
        std::vector<uint8_t> cleared;
        if (!waitReady(bound, cleared)) {
            systemLog(kLog, "%s: not ready after transaction %u failed (%s); resetting", who(), tid,
                      cameraErrorText(error));
            libusb_control_transfer(handle_, kClassOut, kReqReset, 0, uint16_t(ep_.interface), nullptr, 0, bound);
            libusb_clear_halt(handle_, ep_.bulkIn);
            libusb_clear_halt(handle_, ep_.bulkOut);
            return;
        }
        if (error == kErrStalled && cleared.empty()) {
            // A device that stalled a pipe without saying which: both are cleared.
            libusb_clear_halt(handle_, ep_.bulkIn);
            libusb_clear_halt(handle_, ep_.bulkOut);
        }
        detail::drainContainers(bulkIn(kDrainReadMs), who());
    }

    Result transactLocked(const Bytes& command, const Bytes& outData, uint32_t waitMs) {
        Result res;
        if (command.size() < detail::kContainerHeader || detail::getLE32(command.data()) != command.size()) {
            res.error = kErrProtocol;
            return res;
        }
        uint16_t code = detail::getLE16(command.data() + 6);
        uint32_t tid = detail::getLE32(command.data() + 8);
        lastTid_ = tid;
        const uint32_t timeout = transferTimeout(waitMs);
        int e = bulkOut(command.data(), command.size(), timeout);
        if (e == kErrNone && !outData.empty()) {
            Bytes d = detail::makeContainer(detail::kData, code, tid, outData.data(), outData.size());
            e = bulkOut(d.data(), d.size(), timeout);
        }
        if (e == kErrNone) {
            res = detail::readAnswer(bulkIn(timeout), tid, who());
            e = res.error;
        }
        if (e != kErrNone) {
            res.error = e;
            recover(e, tid);
        }
        return res;
    }

    // The interrupt-in transfer runs while the device is open; each container read is an event.
    void startEvents() {
        intr_ = libusb_alloc_transfer(0);
        if (!intr_) return;
        intrBuf_.assign(std::max<size_t>(ep_.intrPacket, 64) * 4, 0);
        self_ = std::static_pointer_cast<LibusbDevice>(shared_from_this());
        libusb_fill_interrupt_transfer(intr_, handle_, ep_.intrIn, intrBuf_.data(), int(intrBuf_.size()),
                                       &LibusbDevice::onInterrupt, this, 0);
        intrActive_ = libusb_submit_transfer(intr_) == 0;
        if (!intrActive_) {
            libusb_free_transfer(intr_);
            intr_ = nullptr;
            self_.reset();
        }
    }

    static void LIBUSB_CALL onInterrupt(libusb_transfer* t) {
        auto* d = static_cast<LibusbDevice*>(t->user_data);
        std::shared_ptr<LibusbDevice> keep;
        {
            std::lock_guard<std::mutex> l(d->intrMu_);
            if (t->status == LIBUSB_TRANSFER_COMPLETED && t->actual_length > 0 && !d->isGone()) {
                if (isEventContainer(t->buffer, size_t(t->actual_length))) {
                    Bytes ev(t->buffer, t->buffer + t->actual_length);
                    detail::eventArrived(std::static_pointer_cast<detail::BackendDevice>(d->shared_from_this()),
                                         std::move(ev));
                } else {
                    systemLog(kLog, "camera %04x:%04x: dropped a malformed event (%d bytes)", d->vendor_,
                              d->product_, t->actual_length);
                }
            }
            if (!d->intrStop_ && t->status != LIBUSB_TRANSFER_NO_DEVICE && t->status != LIBUSB_TRANSFER_CANCELLED &&
                libusb_submit_transfer(t) == 0)
                return;
            d->intrActive_ = false;
            keep = std::move(d->self_);
        }
        // Dropped on the main run loop, never inside libusb's event handling.
        if (keep) RunLoop::main().post([keep] {});
    }

    void closeHandle() {
        std::lock_guard<std::mutex> l(mu_);
        closeHandleLocked();
    }
    void closeHandleLocked() {
        if (intr_) {
            {
                std::lock_guard<std::mutex> l(intrMu_);
                intrStop_ = true;
                if (intrActive_) libusb_cancel_transfer(intr_);
            }
            // Serve events until the cancelled transfer has come back (the event thread may be
            // doing it already, or may have stopped).
            for (int i = 0; i < 100; ++i) {
                {
                    std::lock_guard<std::mutex> l(intrMu_);
                    if (!intrActive_) break;
                }
                timeval tv{0, 50000};
                libusb_handle_events_timeout_completed(ctx_->ctx, &tv, nullptr);
            }
            std::lock_guard<std::mutex> l(intrMu_);
            if (!intrActive_) libusb_free_transfer(intr_);
            intr_ = nullptr;
            intrStop_ = false;
        }
        if (handle_) {
            libusb_release_interface(handle_, ep_.interface);
            libusb_close(handle_);
            handle_ = nullptr;
        }
        std::shared_ptr<LibusbDevice> keep;
        {
            std::lock_guard<std::mutex> l(intrMu_);
            keep = std::move(self_);
        }
        if (keep) RunLoop::main().post([keep] {});
    }

    std::shared_ptr<Context> ctx_;
    libusb_device* dev_;
    uint16_t vendor_, product_;
    uint32_t location_ = 0;
    uint8_t iSerial_ = 0;
    std::string serial_;
    Endpoints ep_;
    std::mutex mu_;  // the handle and the bulk pipes, one transaction at a time
    libusb_device_handle* handle_ = nullptr;
    uint32_t lastTid_ = 0;
    char who_[32] = {};
    std::mutex intrMu_;
    libusb_transfer* intr_ = nullptr;
    Bytes intrBuf_;
    bool intrActive_ = false, intrStop_ = false;
    std::shared_ptr<LibusbDevice> self_;  // kept alive while the interrupt transfer is out
};

void considerArrival(libusb_device* dev) {
    libusb_device_descriptor dd;
    if (libusb_get_device_descriptor(dev, &dd) != 0) return;
    Endpoints ep;
    if (!findInterface(dev, dd.idVendor, ep)) return;
    std::shared_ptr<LibusbDevice> d;
    {
        std::lock_guard<std::mutex> l(g_backend->mu);
        if (g_backend->devices.count(dev)) return;
        d = std::make_shared<LibusbDevice>(g_backend->context, dev, dd, ep);
        g_backend->devices[dev] = d;
    }
    d->readSerial();
    detail::deviceArrived(d);
}

void considerRemoval(libusb_device* dev) {
    std::shared_ptr<LibusbDevice> d;
    {
        std::lock_guard<std::mutex> l(g_backend->mu);
        auto it = g_backend->devices.find(dev);
        if (it == g_backend->devices.end()) return;
        d = it->second;
        g_backend->devices.erase(it);
    }
    detail::deviceLeft(d);
}

// Without hot-plug: compare the device list with what is known.
void scan() {
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(g_backend->ctx, &list);
    if (n < 0) return;
    std::vector<libusb_device*> present(list, list + n);
    for (auto* dev : present) considerArrival(dev);
    std::vector<libusb_device*> known;
    {
        std::lock_guard<std::mutex> l(g_backend->mu);
        for (auto& [dev, d] : g_backend->devices) known.push_back(dev);
    }
    for (auto* dev : known)
        if (std::find(present.begin(), present.end(), dev) == present.end()) considerRemoval(dev);
    libusb_free_device_list(list, 1);
}

int LIBUSB_CALL onHotplug(libusb_context* ctx, libusb_device* dev, libusb_hotplug_event ev, void*) {
    {
        std::lock_guard<std::mutex> l(g_backend->pendingMu);
        g_backend->pending.emplace_back(libusb_ref_device(dev), ev == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    }
    libusb_interrupt_event_handler(ctx);  // the event thread takes them up at once
    return 0;
}

// Runs the waiting hot-plug reports in order, outside libusb's event handling.
void runPending(bool report) {
    for (;;) {
        std::vector<std::pair<libusb_device*, bool>> batch;
        {
            std::lock_guard<std::mutex> l(g_backend->pendingMu);
            batch.swap(g_backend->pending);
        }
        if (batch.empty()) return;
        for (auto& [dev, arrived] : batch) {
            if (report && arrived) considerArrival(dev);
            else if (report) considerRemoval(dev);
            libusb_unref_device(dev);
        }
    }
}

bool start() {
    auto* b = new Backend;
    b->context = std::make_shared<Context>();
    int r = libusb_init(&b->context->ctx);
    if (r != 0) {
        systemLog(kLog, "libusb cannot start: %s", libusb_error_name(r));
        b->context->ctx = nullptr;
        delete b;
        return false;
    }
    b->ctx = b->context->ctx;
    g_backend = b;
    b->hasHotplug = libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG);
    if (b->hasHotplug) {
        r = libusb_hotplug_register_callback(
            b->ctx, libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            onHotplug, nullptr, &b->hotplug);
        if (r != 0) b->hasHotplug = false;
        runPending(true);  // the devices present, reported before start() returns
    }
    b->events = std::thread([b] {
        auto nextScan = std::chrono::steady_clock::now();
        while (!b->stopping.load()) {
            if (!b->hasHotplug && std::chrono::steady_clock::now() >= nextScan) {
                scan();
                nextScan = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            }
            timeval tv{0, 200000};
            libusb_handle_events_timeout_completed(b->ctx, &tv, nullptr);
            runPending(!b->stopping.load());
        }
    });
    return true;
}

void stop() {
    Backend* b = g_backend;
    if (!b) return;
    // The event thread ends first, so that no hot-plug report adds a device behind our back.
    if (b->hasHotplug) libusb_hotplug_deregister_callback(b->ctx, b->hotplug);
    b->stopping = true;
    libusb_interrupt_event_handler(b->ctx);
    b->events.join();
    runPending(false);
    std::map<libusb_device*, std::shared_ptr<LibusbDevice>> all;
    {
        std::lock_guard<std::mutex> l(b->mu);
        all.swap(b->devices);
    }
    for (auto& [dev, d] : all) {
        d->endSession();
        detail::deviceLeft(d);
    }
    g_backend = nullptr;
    all.clear();
    delete b;  // devices still referenced elsewhere keep the context alive
}

}  // namespace

void setTransferTimeout(uint32_t milliseconds) { g_transferTimeoutMs = milliseconds; }

namespace detail {
const BackendOps kLibusbBackend = {"libusb", start, stop};
}

}  // namespace kvp::usb
