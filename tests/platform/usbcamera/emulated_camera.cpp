// The emulated camera's usbdevfs side. URBs are answered the way the kernel does: submit
// returns at once, and a URB becomes reapable once the device side can finish it. Bulk in
// follows USB packet rules: a transfer is cut into max-packet pieces, one that fills whole
// packets is ended by a zero-length packet, and a URB ends on a short packet or when full.
#include "emulated_camera.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace umocktest {

// Reads two bytes, low byte first, with no bounds check, so the caller must know that both are
// there. The bytes 01 10 give 0x1001.
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
// The top byte is widened to uint32_t before its shift: as a plain int, a byte of 0x80 or more
// moved up by 24 would reach the sign bit.
uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

static void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
static void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The length field counts the 12 header bytes as well as the payload, so a payload of 4 bytes
// gives a container that declares 16. All fields go out low byte first.
Bytes container(uint16_t type, uint16_t code, uint32_t tid, const Bytes& payload) {
    Bytes b;
    put32(b, uint32_t(12 + payload.size()));
    put16(b, type);
    put16(b, code);
    put32(b, tid);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Each parameter adds 4 bytes after the header: a command without parameters is 12 bytes long, one
// with a single parameter 16.
Bytes command(uint16_t code, uint32_t tid, std::vector<uint32_t> params) {
    Bytes p;
    for (uint32_t v : params) put32(p, v);
    return container(1, code, tid, p);
}

// A submitted URB as the emulation holds it. It owns one reference to each resolved block and
// drops them when deleted, so pointers taken from u() or data() must not outlive it.
struct EmulatedCamera::Urb {
    UMockdevIoctlData* urb = nullptr;  // the client's usbdevfs_urb, resolved
    UMockdevIoctlData* buf = nullptr;  // its buffer, resolved (null when empty)
    // The URB's address in the client's own memory, which is how discard() recognises it.
    unsigned long clientAddr = 0;
    // Set by discard(). The URB stays queued after that, because the client still has to reap it.
    bool discarded = false;
    usbdevfs_urb* u() const { return reinterpret_cast<usbdevfs_urb*>(urb->data); }
    uint8_t* data() const { return buf ? buf->data : nullptr; }
    ~Urb() {
        if (buf) g_object_unref(buf);
        if (urb) g_object_unref(urb);
    }
};

namespace {

// The serial string index is 3 or, without a serial, 0. control() answers string index 3 with the
// serial, so the two must agree.
Bytes deviceDescriptor(const CameraSpec& s) {
    return {18,
            1,
            0x00,
            0x02,
            0,
            0,
            0,
            64,
            uint8_t(s.vendor),
            uint8_t(s.vendor >> 8),
            uint8_t(s.product),
            uint8_t(s.product >> 8),
            0x00,
            0x01,
            0,
            0,
            uint8_t(s.serial.empty() ? 0 : 3),
            1};
}

// One interface with bulk in 0x81, bulk out 0x02 and, if the spec asks for it, interrupt in 0x83.
// The endpoint count in the interface descriptor must match the endpoint descriptors that follow
// it.
Bytes configDescriptor(const CameraSpec& s) {
    uint8_t eps = s.interruptEndpoint ? 3 : 2;
    uint8_t mpl = uint8_t(s.maxPacket), mph = uint8_t(s.maxPacket >> 8);
    Bytes c = {9,
               2,
               0,
               0,
               1,
               1,
               0,
               0xC0,
               1,
               9,
               4,
               0,
               0,
               eps,
               s.interfaceClass,
               s.interfaceSubClass,
               s.interfaceProtocol,
               0,
               7,
               5,
               0x81,
               2,
               mpl,
               mph,
               0,
               7,
               5,
               0x02,
               2,
               mpl,
               mph,
               0};
    if (s.interruptEndpoint) c.insert(c.end(), {7, 5, 0x83, 3, 64, 0, 8});
    // The total length can be filled in only once the optional endpoint is there: 9 + 9 + 7 + 7 =
    // 32 bytes without it, 39 with it.
    c[2] = uint8_t(c.size());
    c[3] = uint8_t(c.size() >> 8);
    return c;
}

std::string hex(const Bytes& b) {
    std::string s;
    // Two hex digits and the terminator snprintf writes.
    char t[3];
    for (uint8_t c : b) {
        std::snprintf(t, sizeof t, "%02x", c);
        s += t;
    }
    return s;
}

}  // namespace

// Builds the umockdev record for the device, adds it to the testbed and then hooks the ioctl
// handler to its node. The node has to exist before the handler is attached. Either step throws
// when umockdev refuses it.
EmulatedCamera::EmulatedCamera(UMockdevTestbed* testbed, CameraSpec spec)
    : tb_(testbed), spec_(std::move(spec)) {
    char node[64];
    std::snprintf(node, sizeof node, "bus/usb/%03d/%03d", spec_.busnum, spec_.devnum);
    devnode_ = std::string("/dev/") + node;
    sysfs_ = "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(spec_.busnum) + "/" + spec_.port;
    Bytes desc = deviceDescriptor(spec_);
    Bytes cfg = configDescriptor(spec_);
    desc.insert(desc.end(), cfg.begin(), cfg.end());
    char ids[64];
    std::snprintf(ids, sizeof ids, "%x/%x/100", spec_.vendor, spec_.product);
    // "N:" makes the testbed create the device node; libusb reads ids and descriptors from
    // sysfs and the bus and device numbers from busnum and devnum.
    char bus[8], dev[8];
    std::snprintf(bus, sizeof bus, "%03d", spec_.busnum);
    std::snprintf(dev, sizeof dev, "%03d", spec_.devnum);
    // The P: line takes the path without its leading "/sys", hence substr(4). Minor numbers run in
    // blocks of 128 per bus, from zero: bus 1 device 2 gets 1, and bus 3 device 7 gets 2 * 128 + 6
    // = 262.
    std::string rec =
        "P: " + sysfs_.substr(4) + "\nN: " + node + "\nE: DEVNAME=" + devnode_ +
        "\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\nE: PRODUCT=" + ids + "\nE: BUSNUM=" + bus +
        "\nE: DEVNUM=" + dev +
        "\nE: MAJOR=189\nE: MINOR=" + std::to_string((spec_.busnum - 1) * 128 + spec_.devnum - 1) +
        "\nA: busnum=" + std::to_string(spec_.busnum) + "\nA: devnum=" + std::to_string(spec_.devnum) +
        "\nA: bConfigurationValue=1\nA: bNumConfigurations=1\nA: speed=480\nH: descriptors=" + hex(desc) +
        "\n";
    GError* err = nullptr;
    if (!umockdev_testbed_add_from_string(tb_, rec.c_str(), &err)) {
        std::string m = err ? err->message : "?";
        if (err) g_error_free(err);
        throw std::runtime_error("umockdev cannot add the device: " + m);
    }
    handler_ = umockdev_ioctl_base_new();
    // Both signals carry this object as their user data, and the destructor finds them again by
    // that pointer.
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedCamera::onIoctl), this);
    connVanished_ =
        g_signal_connect(handler_, "client-vanished", G_CALLBACK(&EmulatedCamera::onVanished), this);
    if (!umockdev_testbed_attach_ioctl(tb_, devnode_.c_str(), handler_, &err)) {
        std::string m = err ? err->message : "?";
        if (err) g_error_free(err);
        throw std::runtime_error("umockdev cannot attach the ioctl handler: " + m);
    }
}

// The handler is detached from the node before the URBs are freed, and its signals are
// disconnected before the reference is dropped, so no callback is left pointing at this object.
EmulatedCamera::~EmulatedCamera() {
    umockdev_testbed_detach_ioctl(tb_, devnode_.c_str(), nullptr);
    {
        std::lock_guard<std::mutex> l(mu_);
        for (Urb* u : urbs_) delete u;
        urbs_.clear();
    }
    g_signal_handlers_disconnect_matched(handler_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_object_unref(handler_);
}

void EmulatedCamera::announce() {
    umockdev_testbed_uevent(tb_, sysfs_.c_str(), "add");
}

// The flag is set before the uevent goes out, so a client that reacts to the removal already gets
// ENODEV. The lock covers the flag alone and is not held during the testbed calls.
void EmulatedCamera::unplug() {
    {
        std::lock_guard<std::mutex> l(mu_);
        gone_ = true;  // URBs in flight now reap with ENODEV, new ones are refused
    }
    umockdev_testbed_uevent(tb_, sysfs_.c_str(), "remove");
    umockdev_testbed_remove_device(tb_, sysfs_.c_str());
}

// bulkOut() calls the responder with mu_ held. A responder must therefore not call log() or a
// setter of this camera: the mutex is not recursive and the call would deadlock.
void EmulatedCamera::setResponder(Responder r) {
    std::lock_guard<std::mutex> l(mu_);
    responder_ = std::move(r);
}

void EmulatedCamera::setDataOutOps(std::set<uint16_t> ops) {
    std::lock_guard<std::mutex> l(mu_);
    dataOutOps_ = std::move(ops);
}

// The event waits in events_ until a reap finds an interrupt-in URB to carry it. Each such URB
// takes one event.
void EmulatedCamera::sendEvent(const Bytes& eventContainer) {
    std::lock_guard<std::mutex> l(mu_);
    events_.push_back(eventContainer);
}

// Stores the count only. It takes effect when a cancel request arrives and control() copies it to
// busy_.
void EmulatedCamera::setBusyAfterCancel(int answers) {
    std::lock_guard<std::mutex> l(mu_);
    busyAfterCancel_ = answers;
}

// Returns a copy made under the lock, so a caller sees one consistent moment and must ask again to
// see later traffic.
EmulatedCamera::Log EmulatedCamera::log() const {
    std::lock_guard<std::mutex> l(mu_);
    return log_;
}

int EmulatedCamera::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    return static_cast<EmulatedCamera*>(self)->handle(client);
}

// A client that has vanished can no longer reap, so the queued URBs are freed. Packets, events and
// halts on the device side stay as they are.
void EmulatedCamera::onVanished(UMockdevIoctlBase*, UMockdevIoctlClient*, void* self) {
    auto* cam = static_cast<EmulatedCamera*>(self);
    std::lock_guard<std::mutex> l(cam->mu_);
    for (Urb* u : cam->urbs_) delete u;
    cam->urbs_.clear();
}

// Every path completes the client once and returns true, which tells umockdev that the request has
// been dealt with.
bool EmulatedCamera::handle(UMockdevIoctlClient* client) {
    unsigned long req = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto answer = [&](long res, int err) {
        umockdev_ioctl_client_complete(client, res, err);
        return true;
    };
    // These three take mu_ themselves, so they must be sent on before the lock below. They also
    // have their own handling of a device that is gone: reaping has to go on then, to hand back
    // the URBs in flight.
    switch (req) {
        case USBDEVFS_SUBMITURB:
            submit(client);
            return true;
        case USBDEVFS_REAPURBNDELAY:
            reap(client);
            return true;
        case USBDEVFS_DISCARDURB:
            discard(client);
            return true;
        default:
            break;
    }
    std::lock_guard<std::mutex> l(mu_);
    if (gone_) return answer(-1, ENODEV);
    switch (req) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
            if (!d) return answer(-1, EFAULT);
            uint32_t caps =
                USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_ZERO_PACKET;
            std::memcpy(d->data, &caps, sizeof caps);
            // libusb asks for the capabilities while it opens a device, which makes this a count
            // of opens.
            ++log_.opens;
            umockdev_ioctl_client_complete(client, 0, 0);
            g_object_unref(d);
            return true;
        }
        case USBDEVFS_DISCONNECT_CLAIM:
        case USBDEVFS_CLAIMINTERFACE:
            // A refused claim is not counted, so claims and releases balance for a client that
            // gives back just what it got.
            if (spec_.claimErrno) return answer(-1, spec_.claimErrno);
            ++log_.claims;
            return answer(0, 0);
        case USBDEVFS_RELEASEINTERFACE:
            ++log_.releases;
            return answer(0, 0);
        case USBDEVFS_GETDRIVER:
            return answer(-1, ENODATA);  // no kernel driver bound
        case USBDEVFS_SETINTERFACE:
            return answer(0, 0);
        // Records the endpoint and lifts its halt. Clearing an endpoint that is not halted
        // succeeds too and is logged just the same.
        case USBDEVFS_CLEAR_HALT: {
            UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
            if (d) {
                unsigned int ep = 0;
                std::memcpy(&ep, d->data, sizeof ep);
                log_.clearedHalts.push_back(uint8_t(ep));
                halted_.erase(uint8_t(ep));
            }
            umockdev_ioctl_client_complete(client, 0, 0);
            if (d) g_object_unref(d);
            return true;
        }
        default:
            return answer(-1, ENOTTY);
    }
}

// The URB belongs to this function until it is put into urbs_, so each early return before that
// deletes it.
void EmulatedCamera::submit(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto* u = new Urb;
    u->urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    if (!u->urb) {
        delete u;
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    u->clientAddr = u->urb->client_addr;
    int len = u->u()->buffer_length;
    // Checked before the cast to size_t, where a negative length would turn into a huge one.
    if (len < 0) {
        delete u;
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    if (len > 0) {
        // Follows the buffer pointer stored inside the client's URB. The pointer is found by its
        // offset in the structure.
        u->buf = umockdev_ioctl_data_resolve(u->urb, offsetof(usbdevfs_urb, buffer), size_t(len), nullptr);
        if (!u->buf) {
            delete u;
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
    }
    std::lock_guard<std::mutex> l(mu_);
    if (gone_) {
        delete u;
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    // complete() writes a status only on failure, so zero has to be in place beforehand to mean
    // success.
    u->u()->status = 0;
    u->u()->actual_length = 0;
    uint8_t ep = u->u()->endpoint;
    // Bit 7 of the endpoint address is the direction, and clear means out. An empty transfer is
    // counted and kept away from the container stream.
    if (u->u()->type == USBDEVFS_URB_TYPE_BULK && !(ep & 0x80)) {
        // The device takes bulk out data at once.
        if (len == 0)
            ++log_.zeroLengthOut;
        else
            bulkOut(u->data(), size_t(len));
        u->u()->actual_length = len;
    } else if (u->u()->type == USBDEVFS_URB_TYPE_CONTROL) {
        // The answer is worked out now, but the client learns of it when it reaps the URB.
        control(*u);
    }
    urbs_.push_back(u);
    umockdev_ioctl_client_complete(client, 0, 0);
}

// Fills the URB from what the device has to send; false while it must wait.
bool EmulatedCamera::complete(Urb& u) {
    usbdevfs_urb* urb = u.u();
    // A discarded URB ends with ENOENT whatever else holds. It takes no packets, so data waiting
    // on bulk in is left for the next URB.
    if (u.discarded) {
        urb->status = -ENOENT;
        return true;
    }
    if (gone_) {
        urb->status = -ENODEV;
        return true;
    }
    bool in = urb->endpoint & 0x80;
    if (urb->type == USBDEVFS_URB_TYPE_INTERRUPT && in) {
        if (events_.empty()) return false;
        Bytes e = std::move(events_.front());
        events_.erase(events_.begin());
        size_t n = std::min(e.size(), size_t(urb->buffer_length));
        if (n) std::memcpy(u.data(), e.data(), n);
        urb->actual_length = int(n);
        // An event longer than the buffer is cut to fit and reported as an overflow. Its rest is
        // lost, since the event has already left the queue.
        if (n < e.size()) urb->status = -EOVERFLOW;
        return true;
    }
    if (urb->type == USBDEVFS_URB_TYPE_BULK && in) {
        if (halted_.count(urb->endpoint)) {
            urb->status = -EPIPE;
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        // Late answers move to the pipe only here, when a bulk-in URB is looked at. Just the front
        // is tested, so an answer due earlier but queued later waits its turn.
        while (!late_.empty() && late_.front().first <= now) {
            queueIn(late_.front().second);
            late_.erase(late_.begin());
        }
        if (inPackets_.empty()) return false;
        size_t room = size_t(urb->buffer_length), got = 0;
        while (!inPackets_.empty()) {
            Bytes& p = inPackets_.front();
            // A buffer filled exactly ends the URB, and the next packet stays queued. A 1024-byte
            // transfer read into 1024 bytes thus leaves its zero-length packet for the following
            // URB.
            if (got == room) break;
            if (p.size() > room - got) {  // babble: the packet does not fit
                std::memcpy(u.data() + got, p.data(), room - got);
                got = room;
                urb->status = -EOVERFLOW;
                inPackets_.erase(inPackets_.begin());
                break;
            }
            if (!p.empty()) std::memcpy(u.data() + got, p.data(), p.size());
            got += p.size();
            // Worked out before the erase, because p refers to the element about to go. An empty
            // packet is short as well and ends the URB with what it has gathered.
            bool isShort = p.size() < spec_.maxPacket;
            inPackets_.erase(inPackets_.begin());
            if (isShort) break;
        }
        urb->actual_length = int(got);
        return true;
    }
    return true;  // bulk out and control finished at submission
}

// Hands back the first URB in submission order that can finish. One that must wait, such as an
// idle interrupt URB, does not hold up those behind it.
void EmulatedCamera::reap(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    Urb* done = nullptr;
    {
        std::lock_guard<std::mutex> l(mu_);
        for (size_t i = 0; i < urbs_.size(); ++i) {
            if (complete(*urbs_[i])) {
                done = urbs_[i];
                urbs_.erase(urbs_.begin() + long(i));
                break;
            }
        }
        // After an unplug every queued URB can finish, so ENODEV is given here only once the queue
        // is empty.
        if (!done) {
            umockdev_ioctl_client_complete(client, -1, gone_ ? ENODEV : EAGAIN);
            return;
        }
    }
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
    // Writes the address of the client's own URB into the pointer it passed, which is how the
    // client knows which transfer has ended.
    if (!slot || !umockdev_ioctl_data_set_ptr(slot, 0, done->urb)) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
    } else {
        umockdev_ioctl_client_complete(client, 0, 0);
    }
    if (slot) g_object_unref(slot);
    delete done;
}

void EmulatedCamera::discard(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    unsigned long addr = 0;
    // The request's argument is the URB's address itself, so it is copied out as a number and
    // compared with the addresses kept at submission.
    std::memcpy(&addr, arg->data, std::min(sizeof addr, size_t(arg->data_len)));
    std::lock_guard<std::mutex> l(mu_);
    for (Urb* u : urbs_) {
        // A second discard of the same URB matches nothing and ends in EINVAL, as does an address
        // that is not queued.
        if (u->clientAddr == addr && !u->discarded) {
            u->discarded = true;
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
}

// The buffer starts with the 8-byte setup packet and the data stage follows it. Anything not
// answered here ends in EPIPE, the status of a stalled request.
void EmulatedCamera::control(Urb& u) {
    usbdevfs_urb* urb = u.u();
    if (urb->buffer_length < 8) {
        urb->status = -EPIPE;
        return;
    }
    uint8_t* s = u.data();
    uint8_t type = s[0], request = s[1];
    uint16_t value = le16(s + 2), length = le16(s + 6);
    uint8_t* data = s + 8;
    // Bounded by both the length in the setup packet and the space in the buffer: a length of 255
    // with 20 bytes left gives 20.
    size_t room = std::min<size_t>(length, size_t(urb->buffer_length) - 8);
    auto reply = [&](const Bytes& b) {
        size_t n = std::min(room, b.size());
        if (n) std::memcpy(data, b.data(), n);
        urb->actual_length = int(n);
    };
    if (type == 0x80 && request == 6 && (value >> 8) == 3) {  // GET_DESCRIPTOR, string
        uint8_t index = uint8_t(value);
        if (index == 0) return reply({4, 3, 0x09, 0x04});
        if (index == 3 && !spec_.serial.empty()) {
            // A 2-byte header, then two bytes for each character: "EMU0001" makes 16 bytes.
            Bytes d = {uint8_t(2 + 2 * spec_.serial.size()), 3};
            for (char c : spec_.serial) d.insert(d.end(), {uint8_t(c), 0});
            return reply(d);
        }
        urb->status = -EPIPE;
        return;
    }
    if ((type & 0x60) == 0x20) {  // class requests: cancel, reset, status
        // The data is logged for requests towards the device. For one towards the computer the
        // buffer holds nothing yet, so an empty entry is kept.
        log_.classRequests.push_back({request, Bytes(data, data + (type & 0x80 ? 0 : room))});
        if (request == 0x67) {
            // Busy, with the halted endpoints listed, until the device is ready again.
            Bytes st = {4, 0, 0x01, 0x20};
            if (!halted_.empty() || busy_ != 0) st = {4, 0, 0x19, 0x20};
            // Counted down after the answer has been chosen: a count of 2 gives busy, busy, ready.
            // A negative count is left alone and stays busy until a reset.
            if (busy_ > 0) --busy_;
            // Each halted endpoint adds four bytes, so one halt makes the status 8 bytes long, and
            // the length is written after that.
            for (uint8_t ep : halted_) put32(st, ep);
            st[0] = uint8_t(st.size());
            return reply(st);
        }
        urb->actual_length = (type & 0x80) ? 0 : int(room);
        if (request == 0x64) busy_ = busyAfterCancel_;
        if (request == 0x66) {  // device reset: drop whatever was in progress
            inPackets_.clear();
            late_.clear();
            outStream_.clear();
            pendingCommand_.clear();
            halted_.clear();
            busy_ = 0;
        }
        return;
    }
    urb->status = -EPIPE;
}

// With 512-byte packets, 1000 bytes become 512 and 488, while 1024 become 512, 512 and an empty
// packet. An empty transfer is a single empty packet.
void EmulatedCamera::queueIn(const Bytes& transfer) {
    size_t mp = spec_.maxPacket;
    for (size_t at = 0; at < transfer.size(); at += mp)
        inPackets_.emplace_back(transfer.begin() + long(at),
                                transfer.begin() + long(std::min(at + mp, transfer.size())));
    if (transfer.size() % mp == 0) inPackets_.emplace_back();  // a zero-length packet ends it
}

// Treats bulk out as one byte stream: a container may come in several transfers, and one transfer
// may complete several containers. Each whole container is taken off the stream before it is
// answered.
void EmulatedCamera::bulkOut(const uint8_t* p, size_t n) {
    outStream_.insert(outStream_.end(), p, p + n);
    while (outStream_.size() >= 12) {
        uint32_t len = le32(outStream_.data());
        if (len < 12) {  // not a container: drop it, as a function that stalls would
            outStream_.clear();
            return;
        }
        if (outStream_.size() < len) return;
        Bytes c(outStream_.begin(), outStream_.begin() + len);
        outStream_.erase(outStream_.begin(), outStream_.begin() + len);
        uint16_t type = le16(c.data() + 4);
        const Bytes* dataOut = nullptr;
        Bytes cmd;
        if (type == 1) {
            log_.commands.push_back(c);
            if (dataOutOps_.count(le16(c.data() + 6))) {
                // The responder is not called yet. The command waits here until its data container
                // has arrived.
                pendingCommand_ = std::move(c);
                continue;
            }
            cmd = std::move(c);
        } else if (type == 2 && !pendingCommand_.empty()) {
            log_.dataOut.push_back(std::move(c));
            // Points into the log, which is good for the responder call below. The next data
            // container may move the vector's storage.
            dataOut = &log_.dataOut.back();
            cmd.swap(pendingCommand_);
        } else {
            continue;
        }
        // Without a responder the default Answer applies: response code 0x2001, no data and no
        // parameters.
        Answer a = responder_ ? responder_(cmd, dataOut) : Answer{};
        if (a.silent) continue;
        if (a.stallIn) {
            halted_.insert(0x81);
            continue;
        }
        if (!a.raw.empty()) {
            for (const Bytes& t : a.raw) answerOn(t, a.lateMs);
            continue;
        }
        // The answer repeats the command's operation code and transaction id, so the client can
        // match it to its request.
        uint16_t code = le16(cmd.data() + 6);
        uint32_t tid = le32(cmd.data() + 8);
        if (a.hasData) answerOn(container(2, code, tid, a.data), a.lateMs);
        Bytes params;
        for (uint32_t v : a.params) put32(params, v);
        answerOn(container(3, a.code, tid, params), a.lateMs);
    }
}

// Even an answer that is not late queues behind late ones still waiting, so bulk in keeps the
// order in which answers were given.
void EmulatedCamera::answerOn(const Bytes& transfer, int lateMs) {
    if (lateMs <= 0 && late_.empty()) return queueIn(transfer);
    late_.emplace_back(std::chrono::steady_clock::now() + std::chrono::milliseconds(lateMs), transfer);
}

}  // namespace umocktest
