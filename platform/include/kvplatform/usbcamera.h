#pragma once
// The USB camera service: a device browser that reports cameras as they come and go, camera
// devices with a session, PTP command pass-through with a data phase in either direction,
// and PTP events.
//
// Every callback (device added or removed, session opened or closed, command completed, PTP
// event) is delivered on the main run loop, in the order the backends produced them. A caller
// that waits on the main thread must keep that loop turning.
//
// Backends sit behind one internal table: libusb-1.0 speaking the USB still-image class, and
// a virtual backend whose devices are played by a StillImageFunction in this process.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvplatform/export.h"

namespace kvp::usb {

using Bytes = std::vector<uint8_t>;

// Errors carried by completions; 0 is none.
enum CameraError : int {
    kErrNone = 0,
    kErrDeviceGone = 1,    // the device went away
    kErrBusy = 2,          // the device is held by another program
    kErrAccess = 3,        // no permission to open the device
    kErrIo = 4,            // a transfer failed
    kErrTimeout = 5,       // the device did not answer in time
    kErrProtocol = 6,      // the device sent something that is not a valid container
    kErrNotOpen = 7,       // no session is open
    kErrRefused = 8,       // the device answered OpenSession with a failure
    kErrStopped = 9,       // the service stopped before the request ran
    kErrStalled = 10,      // the device stalled a pipe
};
KVP_API const char* cameraErrorText(int error);

enum class TransportType { USB, Virtual };

class CameraDevice;

class CameraDeviceDelegate {
public:
    virtual ~CameraDeviceDelegate() = default;
    virtual void deviceDidOpenSessionWithError(CameraDevice& device, int error) = 0;
    virtual void deviceDidCloseSessionWithError(CameraDevice& device, int error) = 0;
    virtual void cameraDeviceDidReceivePTPEvent(CameraDevice& device, const Bytes& eventContainer) = 0;
};

// Completion of a pass-through command: the command container echoed, the data the device
// sent (null when none), the response container (null when none), and an error.
using PTPCompletion =
    std::function<void(const Bytes& command, const Bytes* inData, const Bytes* response, int error)>;

class KVP_API CameraDevice : public std::enable_shared_from_this<CameraDevice> {
public:
    virtual ~CameraDevice();
    virtual TransportType transportType() const = 0;
    virtual uint16_t usbVendorID() const = 0;
    virtual uint16_t usbProductID() const = 0;
    virtual uint32_t usbLocationID() const = 0;
    virtual std::string serialNumberString() const = 0;  // empty when the device has none

    // The delegate is called on the main run loop; null detaches it.
    void setDelegate(CameraDeviceDelegate* delegate);
    CameraDeviceDelegate* delegate() const;

    bool hasOpenSession() const;
    // Completion through deviceDidOpenSessionWithError / deviceDidCloseSessionWithError.
    // `waitMs` is how long the caller waits for the completion: the device is given at least
    // that long (0: the transfer time-out setting alone).
    void requestOpenSession(uint32_t waitMs = 0);
    void requestCloseSession();
    // `command` is a whole command container; `outData` the data phase payload to send
    // (empty: none). Exactly one completion follows, on the main run loop. Only containers of
    // the command's own transaction make its answer; what is left of an earlier transaction
    // is dropped. A device without an open session answers too (DeviceInfo is read before
    // one is opened); the libusb backend claims the interface for that one transaction. After
    // a time-out or a stall the still-image class's cancel road is taken
    // (Cancel request, Get Device Status until ready, halts cleared as it lists) before the
    // completion; after a malformed answer, a Device Reset.
    void requestSendPTPCommand(const Bytes& command, const Bytes& outData, PTPCompletion completion,
                               uint32_t waitMs = 0);

    struct State;
    State& state() const { return *state_; }

protected:
    CameraDevice();

private:
    std::unique_ptr<State> state_;
};

class DeviceBrowser;

class DeviceBrowserDelegate {
public:
    virtual ~DeviceBrowserDelegate() = default;
    virtual void deviceBrowserDidAddDevice(DeviceBrowser& browser, const std::shared_ptr<CameraDevice>& device,
                                           bool moreComing) = 0;
    virtual void deviceBrowserDidRemoveDevice(DeviceBrowser& browser, const std::shared_ptr<CameraDevice>& device,
                                              bool moreGoing) = 0;
    // After start(): every device present at the time has been reported.
    virtual void deviceBrowserDidEnumerateLocalDevices(DeviceBrowser&) {}
};

class KVP_API DeviceBrowser {
public:
    enum : uint32_t { kMaskCamera = 0x1, kMaskLocal = 0x100 };

    DeviceBrowser();
    ~DeviceBrowser();  // stops the browser
    DeviceBrowser(const DeviceBrowser&) = delete;
    DeviceBrowser& operator=(const DeviceBrowser&) = delete;

    uint32_t browsedDeviceTypeMask() const;
    void setBrowsedDeviceTypeMask(uint32_t mask);
    void setDelegate(DeviceBrowserDelegate* delegate);
    // After start() every device present, and later arrivals and removals, reach the delegate.
    void start();
    void stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;  // shared with callbacks already posted
};

// ---------------------------------------------------------------- settings

// Whether the service drives real USB devices through libusb, read when the first browser
// starts (default on; the environment variable KVP_USB_LIBUSB=0 turns it off). Virtual
// cameras are always browsed.
KVP_API void setLibusbBackendEnabled(bool enabled);
KVP_API bool libusbBackendEnabled();

// Devices of this vendor are cameras when an interface of theirs has the still-image
// endpoints, whatever its class. The default is a placeholder (KVP_USB_MAKER_VENDOR_ID
// overrides it, in hex).
inline constexpr uint16_t kPlaceholderMakerVendorId = 0xFFFF;
KVP_API void setMakerVendorId(uint16_t vendorId);
KVP_API uint16_t makerVendorId();

// Time the libusb backend allows one bulk or control transfer (milliseconds; 15000 by
// default, the camera layer's own wait). A request that names a longer wait gets that one.
// The device's way back to ready after a failure is bounded by the same time, at most 3 s.
KVP_API void setTransferTimeout(uint32_t milliseconds);

// ---------------------------------------------------------------- virtual backend

// One USB still-image function played in this process. Its calls come from a backend
// worker thread, one at a time per device, never from the main thread.
class StillImageFunction {
public:
    enum class Status { Ok, Stalled, Malformed, Dropped };
    struct Reply {
        Status status = Status::Ok;
        Bytes data;      // a data container to the computer, or empty
        Bytes response;  // the response container
    };
    virtual ~StillImageFunction() = default;
    // `command` is a command container; `dataOut` the computer's data container, or null.
    virtual Reply transact(const Bytes& command, const Bytes* dataOut) = 0;
    // Class requests sent after a failed transaction.
    virtual void cancelRequest(uint32_t /*transactionId*/) {}
    virtual void deviceReset() {}
};

struct VirtualCameraInfo {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint32_t locationId = 0;
    std::string serial;
    uint8_t interfaceClass = 6;  // 6 still image; anything else only matches the maker's vendor id
};

using VirtualCameraId = uint64_t;

// Plugs a virtual camera in; 0 when it does not look like a camera (class and vendor).
KVP_API VirtualCameraId virtualPlug(const VirtualCameraInfo& info, std::shared_ptr<StillImageFunction> function);
// Unplugs it: a request in progress completes with kErrDeviceGone.
KVP_API void virtualUnplug(VirtualCameraId id);
// Sends a container on the interrupt-in endpoint (delivered while a session is open).
KVP_API bool virtualSendEvent(VirtualCameraId id, const Bytes& eventContainer);
// Unplugs every virtual camera (for tests).
KVP_API void virtualReset();

}  // namespace kvp::usb
