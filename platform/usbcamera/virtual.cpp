// The virtual backend: cameras played in this process by a StillImageFunction. It checks
// what comes back from the function the way the libusb backend checks the wire.
#include <cstdio>
#include <map>
#include <mutex>

#include "core.h"
#include "kvplatform/log.h"
#include "stillimage.h"

namespace kvp::usb {

using detail::BackendDevice;

namespace {

constexpr uint16_t kOpOpenSession = 0x1002;
constexpr uint16_t kOpCloseSession = 0x1003;
constexpr uint16_t kRespOk = 0x2001;
constexpr uint16_t kRespSessionAlreadyOpen = 0x201E;

// A container whose length field matches its size and whose type is `type`.
bool wellFormed(const Bytes& b, uint16_t type) {
    return b.size() >= detail::kContainerHeader && detail::getLE32(b.data()) == b.size() &&
           detail::getLE16(b.data() + 4) == type;
}

// Both session calls go through transactSync, so opening and closing meet the same checks as any
// other transaction. The class takes no lock of its own around a transaction.
class VirtualDevice : public BackendDevice {
public:
    VirtualDevice(const VirtualCameraInfo& info, std::shared_ptr<StillImageFunction> fn)
        : info_(info), fn_(std::move(fn)) {}

    TransportType transportType() const override { return TransportType::USB; }
    uint16_t usbVendorID() const override { return info_.vendorId; }
    uint16_t usbProductID() const override { return info_.productId; }
    uint32_t usbLocationID() const override { return info_.locationId; }
    std::string serialNumberString() const override { return info_.serial; }

    int openSync(uint32_t) override {
        uint8_t p[4];
        detail::putLE32(p, 1);
        // OpenSession carries transaction id 0, which transactSync stores, so a close sent
        // straight afterwards uses id 1.
        Bytes cmd = detail::makeContainer(detail::kCommand, kOpOpenSession, 0, p, 4);
        Result r = transactSync(cmd, {}, 0);
        if (r.error) return r.error;
        // transactSync hands the response on unjudged, so its length must be proved here before
        // the code at offset 6 is read.
        if (!wellFormed(r.response, detail::kResponse)) return kErrProtocol;
        uint16_t rc = detail::getLE16(r.response.data() + 6);
        // A session that is already open counts as success, so opening twice does not fail.
        if (rc != kRespOk && rc != kRespSessionAlreadyOpen) return kErrRefused;
        return kErrNone;
    }

    int closeSync() override {
        // Only a transport error is reported from here; the response code of the close is not
        // looked at.
        Bytes cmd = detail::makeContainer(detail::kCommand, kOpCloseSession, nextTransaction(), nullptr, 0);
        Result r = transactSync(cmd, {}, 0);
        return r.error;
    }

    Result transactSync(const Bytes& command, const Bytes& outData, uint32_t) override {
        Result r;
        // This check also keeps the fixed-offset header reads below within the buffer.
        if (!wellFormed(command, detail::kCommand)) {
            r.error = kErrProtocol;
            return r;
        }
        uint16_t code = detail::getLE16(command.data() + 6);
        uint32_t tid = detail::getLE32(command.data() + 8);
        // Stored before the outcome is known, so a failed transaction uses up its id too: after 7
        // times out, closeSync sends 8.
        lastTransaction_ = tid;
        Bytes dataOut;
        if (!outData.empty()) dataOut = detail::makeContainer(detail::kData, code, tid, outData.data(), outData.size());
        StillImageFunction::Reply reply = fn_->transact(command, outData.empty() ? nullptr : &dataOut);
        // Asked after the call because the camera may be unplugged while the function is working;
        // whatever it replied is then discarded.
        if (isGone()) {
            r.error = kErrDeviceGone;
            return r;
        }
        // Containers of another transaction are no answer; a reply left without one is a
        // silent device, as on the wire.
        char who[32];
        std::snprintf(who, sizeof who, "virtual camera %04x:%04x", info_.vendorId, info_.productId);
        // Data too short to hold a header is not called foreign, so it stays and fails the
        // wellFormed check below.
        if (detail::foreignTransaction(reply.data, tid, who)) reply.data.clear();
        // An empty response is not foreign either: the status stays Ok and the call ends in
        // kErrProtocol at the bottom.
        if (reply.status == StillImageFunction::Status::Ok && detail::foreignTransaction(reply.response, tid, who))
            reply.status = StillImageFunction::Status::Dropped;
        switch (reply.status) {
        case StillImageFunction::Status::Ok: break;
        case StillImageFunction::Status::Dropped:
            // No answer on the bulk pipe: the transfer times out, and the request is cancelled.
            fn_->cancelRequest(tid);
            r.error = kErrTimeout;
            return r;
        case StillImageFunction::Status::Stalled:
        case StillImageFunction::Status::Malformed:
            fn_->deviceReset();
            r.error = kErrIo;
            return r;
        }
        if (!reply.data.empty()) {
            if (!wellFormed(reply.data, detail::kData)) {
                fn_->deviceReset();
                r.error = kErrProtocol;
                return r;
            }
            r.hasData = true;
            // The caller gets the payload alone. A container that is just a header gives hasData
            // true with empty data.
            r.data.assign(reply.data.begin() + detail::kContainerHeader, reply.data.end());
        }
        // The response is passed on as it came; the caller judges its form.
        if (!reply.response.empty()) {
            r.hasResponse = true;
            r.response = std::move(reply.response);
        } else {
            // Data accepted above stays in the result, so error has to be looked at before
            // hasData.
            r.error = kErrProtocol;
        }
        return r;
    }

    std::shared_ptr<StillImageFunction> function() const { return fn_; }

private:
    uint32_t nextTransaction() { return lastTransaction_ + 1; }

    VirtualCameraInfo info_;
    std::shared_ptr<StillImageFunction> fn_;
    uint32_t lastTransaction_ = 0;  // worker thread only
};

// The mutex guards both the id counter and the map.
struct VirtualTable {
    std::mutex mu;
    // Starts at 1 because virtualPlug returns 0 for a refused camera.
    VirtualCameraId next = 1;
    std::map<VirtualCameraId, std::shared_ptr<VirtualDevice>> devices;
};

VirtualTable& table() {
    // Allocated once and never deleted, so the table remains usable while other static objects are
    // being destroyed at exit.
    static VirtualTable* t = new VirtualTable;
    return *t;
}

}  // namespace

VirtualCameraId virtualPlug(const VirtualCameraInfo& info, std::shared_ptr<StillImageFunction> function) {
    if (!function) return 0;
    // The same rule as findInterface in the libusb backend: another interface class is accepted
    // only with the maker's vendor id.
    if (info.interfaceClass != 6 && info.vendorId != makerVendorId()) {
        systemLog("usbcamera", "virtual device %04x:%04x has no still-image interface: ignored", info.vendorId,
                  info.productId);
        return 0;
    }
    auto dev = std::make_shared<VirtualDevice>(info, std::move(function));
    VirtualCameraId id;
    {
        std::lock_guard<std::mutex> l(table().mu);
        id = table().next++;
        table().devices[id] = dev;
    }
    // Announced after the lock is released, since the mutex is not recursive and a handler calling
    // back into these functions would deadlock.
    detail::deviceArrived(dev);
    return id;
}

// An unknown id, or one already unplugged, is ignored, so deviceLeft is reported at most once per
// camera.
void virtualUnplug(VirtualCameraId id) {
    std::shared_ptr<VirtualDevice> dev;
    {
        std::lock_guard<std::mutex> l(table().mu);
        auto it = table().devices.find(id);
        if (it == table().devices.end()) return;
        dev = it->second;
        table().devices.erase(it);
    }
    detail::deviceLeft(dev);
}

// True means that the id was plugged in and the event was handed on; the container's form is not
// examined here.
bool virtualSendEvent(VirtualCameraId id, const Bytes& eventContainer) {
    std::shared_ptr<VirtualDevice> dev;
    {
        std::lock_guard<std::mutex> l(table().mu);
        auto it = table().devices.find(id);
        if (it == table().devices.end()) return false;
        // This shared reference keeps the device alive if another thread unplugs it before the
        // event is delivered.
        dev = it->second;
    }
    detail::eventArrived(dev, eventContainer);
    return true;
}

void virtualReset() {
    std::map<VirtualCameraId, std::shared_ptr<VirtualDevice>> all;
    {
        std::lock_guard<std::mutex> l(table().mu);
        // The swap empties the table in one step, so a concurrent virtualUnplug cannot report the
        // same camera again. The counter is left alone, so old ids are not handed out anew.
        all.swap(table().devices);
    }
    for (auto& [id, dev] : all) detail::deviceLeft(dev);
}

}  // namespace kvp::usb
