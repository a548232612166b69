#pragma once
// What the camera service's core and its backends share. A backend makes BackendDevice
// objects, reports them as they arrive and leave, and answers their synchronous operations,
// which the core runs on its worker thread one at a time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kvplatform/usbcamera.h"

namespace kvp::usb::detail {

// The fixed part of every still-image container: length, type, code, transaction id.
inline constexpr size_t kContainerHeader = 12;
enum ContainerType : uint16_t { kCommand = 1, kData = 2, kResponse = 3, kEvent = 4 };

inline uint32_t getLE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline uint16_t getLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void putLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void putLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// A container of `type` for the command's code and transaction with `payload` behind the header.
Bytes makeContainer(uint16_t type, uint16_t code, uint32_t transaction, const uint8_t* payload, size_t n);

class BackendDevice : public CameraDevice {
public:
    struct Result {
        int error = kErrNone;
        bool hasData = false;
        Bytes data;  // the payload of the data phase to the computer
        bool hasResponse = false;
        Bytes response;  // the whole response container
    };
    // `waitMs` is how long the caller waits for the request (0: the service's setting); a
    // backend never gives up on the device sooner.
    virtual int openSync(uint32_t waitMs) = 0;
    virtual int closeSync() = 0;
    virtual Result transactSync(const Bytes& command, const Bytes& outData, uint32_t waitMs) = 0;
    // Called once when the device leaves, on the reporting thread; frees what the backend holds.
    virtual void left() {}

    bool isGone() const { return gone_.load(); }

private:
    friend void deviceLeft(const std::shared_ptr<BackendDevice>&);
    std::atomic<bool> gone_{false};
};

// Reports from backends, from any thread; delivered on the main run loop in this order.
void deviceArrived(const std::shared_ptr<BackendDevice>& device);
void deviceLeft(const std::shared_ptr<BackendDevice>& device);
void eventArrived(const std::shared_ptr<BackendDevice>& device, Bytes eventContainer);

// The table of a backend that needs starting (the virtual backend needs none).
struct BackendOps {
    const char* name;
    bool (*start)();  // false when it cannot run here (logged)
    void (*stop)();   // reports every device it listed as gone
};
extern const BackendOps kLibusbBackend;

}  // namespace kvp::usb::detail
