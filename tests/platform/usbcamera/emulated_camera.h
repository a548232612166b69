#pragma once
// A USB still-image camera emulated with umockdev: sysfs entries and a /dev/bus/usb node in a
// testbed, and an ioctl handler that answers usbdevfs requests the way the kernel would for
// a device with one bulk-out, one bulk-in and one interrupt-in endpoint. Behind the pipes a
// small PTP responder runs; tests decide how it answers.
//
// The process must run with libumockdev-preload loaded (see preload.cpp).
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace umocktest {

using Bytes = std::vector<uint8_t>;

uint16_t le16(const uint8_t* p);
uint32_t le32(const uint8_t* p);
Bytes container(uint16_t type, uint16_t code, uint32_t tid, const Bytes& payload = {});
Bytes command(uint16_t code, uint32_t tid, std::vector<uint32_t> params = {});

// What the emulated function does with one command (and its data phase, when it takes one).
struct Answer {
    bool hasData = false;
    Bytes data;              // payload of the data container to the computer
    uint16_t code = 0x2001;  // response code
    std::vector<uint32_t> params;
    bool silent = false;     // never answer (the command stays in progress)
    std::vector<Bytes> raw;  // when set: sent on bulk in as they are, instead of the above
    int lateMs = 0;          // the answer is put on bulk in this late, whatever happens meanwhile
    bool stallIn = false;    // halt bulk in instead of answering
};

struct CameraSpec {
    uint16_t vendor = 0xFFF0, product = 0x0101;
    uint8_t interfaceClass = 6, interfaceSubClass = 1, interfaceProtocol = 1;
    bool interruptEndpoint = true;
    std::string serial;        // empty: no serial string descriptor
    uint16_t maxPacket = 512;  // bulk endpoints
    int busnum = 1, devnum = 2;
    std::string port = "1-1";
    int claimErrno = 0;  // errno for claiming the interface (EBUSY: held by another program)
};

class EmulatedCamera {
public:
    // Adds the device to the testbed (no uevent: it is present from the start).
    EmulatedCamera(UMockdevTestbed* testbed, CameraSpec spec);
    ~EmulatedCamera();
    EmulatedCamera(const EmulatedCamera&) = delete;
    EmulatedCamera& operator=(const EmulatedCamera&) = delete;

    // Sends the "add" uevent for a device plugged in after the browser started.
    void announce();
    // Pulls the device: URBs in flight end with ENODEV, the node and sysfs entries go.
    void unplug();

    using Responder = std::function<Answer(const Bytes& command, const Bytes* dataOut)>;
    void setResponder(Responder r);
    // Opcodes whose command is followed by a data container from the computer.
    void setDataOutOps(std::set<uint16_t> ops);
    // Queues a container on the interrupt-in endpoint.
    void sendEvent(const Bytes& eventContainer);
    // How many times Get Device Status answers Device Busy after a Cancel request (-1: always).
    void setBusyAfterCancel(int answers);

    struct Log {
        std::vector<Bytes> commands;                           // every command container received
        std::vector<Bytes> dataOut;                            // every data container received
        std::vector<std::pair<uint8_t, Bytes>> classRequests;  // bRequest and its data
        std::vector<uint8_t> clearedHalts;                     // endpoint addresses
        int claims = 0, releases = 0, opens = 0;
        size_t zeroLengthOut = 0;
    };
    Log log() const;
    const std::string& sysfsPath() const { return sysfs_; }
    const std::string& devnode() const { return devnode_; }
    const CameraSpec& spec() const { return spec_; }

private:
    struct Urb;
    static int onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    static void onVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    bool handle(UMockdevIoctlClient* client);
    void submit(UMockdevIoctlClient* client);
    void reap(UMockdevIoctlClient* client);
    void discard(UMockdevIoctlClient* client);
    bool complete(Urb& u);  // under mu_; true when the URB can be reaped now
    void bulkOut(const uint8_t* p, size_t n);
    void control(Urb& u);
    void queueIn(const Bytes& transfer);
    void answerOn(const Bytes& transfer, int lateMs);

    UMockdevTestbed* tb_;
    CameraSpec spec_;
    std::string sysfs_, devnode_;
    UMockdevIoctlBase* handler_ = nullptr;
    unsigned long connVanished_ = 0;

    mutable std::mutex mu_;
    std::vector<Urb*> urbs_;        // submitted, not yet reaped, in order
    std::vector<Bytes> inPackets_;  // what the device has put on bulk in, packet by packet
    std::vector<Bytes> events_;     // waiting on interrupt in
    Bytes outStream_;               // bytes from bulk out not yet made into containers
    Bytes pendingCommand_;          // a command waiting for its data container
    std::vector<std::pair<std::chrono::steady_clock::time_point, Bytes>> late_;  // answers not out yet
    std::set<uint8_t> halted_;      // endpoints halted until cleared
    int busyAfterCancel_ = 0, busy_ = 0;
    Responder responder_;
    std::set<uint16_t> dataOutOps_;
    bool gone_ = false;
    Log log_;
};

}  // namespace umocktest
