#pragma once
// The device layer as the shared frame sees it. Each library supplies one implementation
// (USB, PTP over IP) through kplCreateDeviceLayer(); the frame never touches the wire itself.
#include <cstdint>
#include <mutex>

#include "kpl/kpl.h"

namespace kpl {

namespace ip {
// One camera found on the network.
struct ENUMDEV_DEVINFO {
    uint32_t dwIPAddress;  // network byte order
    char szName[256];
    int32_t nInterfaceKind;  // 1 wireless, 2 other
};
}  // namespace ip

enum class TransportKind { Usb, Ip };

// Device-layer result codes the frame interprets.
inline constexpr int kDevConnectionClosed = 18;  // the camera closed the connection
inline constexpr int kDevConnectRetry = 3;
inline constexpr int kDevConnectFail = 4;

class CDeviceLayerWrapper {
public:
    virtual ~CDeviceLayerWrapper() = default;
    virtual TransportKind kind() const = 0;

    // Enumeration (both libraries).
    virtual void clearEnumeration() = 0;  // empties the list and clears the complete flag
    virtual uint32_t enumDeviceInfo(const void* filter) = 0;
    virtual uint32_t getEnumDevInfo(unsigned* count, const void** handles) = 0;
    virtual bool checkDeviceHandle(const void* hDevice) = 0;
    // From any thread: a running enumeration ends at once and later ones find nothing, until
    // lifted. The USB enumeration never waits, so it has nothing to cancel.
    virtual void cancelEnumeration(bool) {}

    // PTP over IP.
    virtual const ip::ENUMDEV_DEVINFO* getDeviceInfo(const void* hDevice) { return nullptr; }
    virtual int OpenConnection(const void* hDevice, int socket, bool refresh) { return -1; }
    virtual int CloseConnection(int socket) { return 0; }
    // Data length on return: bytes received, never more than the capacity given.
    virtual int execPTPOperation(int socket, PTPCommandFrame* frame, uint32_t timeout) { return -1; }
    // The same with the incoming data phase placed in `data` (room for `capacity` bytes) instead
    // of the frame's own area: the frame's data length comes back as the bytes placed there and
    // `announced` as the payload length the camera sent (above `capacity` when it sent more).
    // Layers that cannot do so run execPTPOperation through a frame of their own.
    virtual int execPTPOperationInto(int socket, PTPCommandFrame* frame, uint8_t* data, uint32_t capacity,
                                     uint64_t* announced, uint32_t timeout);

    // USB.
    virtual uint32_t getDeviceInfo(const void* hDevice, _KPL_DEVICEINFO* info) { return KPL_DEVERR_OTHER; }
    virtual int SendPTPCommand(const void* hDevice, PTPCommandFrame* frame) { return -1; }
    virtual int OpenSession(const void* hDevice) { return -1; }
    virtual int CloseSession(const void* hDevice) { return 0; }
    virtual int setEventCallback(const void* hDevice, KPL_PTP_EVENT_CALLBACK callback, uint64_t userParam) {
        return 0;
    }

    // The library lock around every PTP operation. On the main thread the waiter keeps the
    // main run loop turning, so camera callbacks delivered there are served meanwhile.
    static void enterCriticalSection();
    static void leaveCriticalSection();

private:
    static std::mutex m_Mutex;
};

// Scoped library lock.
class LibraryLock {
public:
    LibraryLock() { CDeviceLayerWrapper::enterCriticalSection(); }
    ~LibraryLock() { CDeviceLayerWrapper::leaveCriticalSection(); }
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
};

}  // namespace kpl

// Made by the library's device layer (or a test's stand-in); null when it cannot be made.
kpl::CDeviceLayerWrapper* kplCreateDeviceLayer();
