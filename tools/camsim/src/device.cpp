/*
 * Simulates a PTP camera: execute() takes a command container, applies a matching injected fault
 * if there is one, and passes the command to dispatch(), which checks the session and calls the
 * handler. Handlers work on properties, storages, objects and the queue of changes that the
 * computer collects by reading ChangeList. That state is guarded by mu_, and methods ending in
 * Locked expect the caller to hold it. Live-view frames are encoded ahead by a worker thread with
 * its own mutex, lvMu_, and the traffic recording has a third, recMu_, so neither the encoding
 * worker nor recording needs mu_.
 */
#include "camsim/device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "camsim/imagegen.h"
#include "live_frames.h"

namespace camsim {

namespace {
// The change list travels in one data phase of at most this many bytes.
constexpr size_t kChangeListBytes = 1202;
// Two bytes go to the entry count and six to an entry, a 16-bit code and a 32-bit value, so (1202
// - 2) / 6 = 200 entries fit.
constexpr size_t kMaxChanges = (kChangeListBytes - 2) / 6;

// Decides whether a value written by the computer is allowed by the property's form: 1 is a range,
// 2 a list, and other forms accept any value. With min 10, max 50 and step 5, 20 passes because
// (20 - 10) % 5 is 0, while 22 is refused.
bool fitsForm(const Property& p, int64_t v) {
    // The focus position has its own rule for form 2, so it must be tested before the plain list
    // lookup below.
    if (p.code == kFocusPositionCode && p.form == 2) return focusPositionFits(p, v);
    if (p.form == 1) {
        if (v < p.min || v > p.max) return false;
        // A step of zero or less means that any value between the limits will do, and testing it
        // first also avoids a modulo by zero.
        return p.step <= 0 || (v - p.min) % p.step == 0;
    }
    if (p.form == 2) return std::find(p.values.begin(), p.values.end(), v) != p.values.end();
    return true;
}
}  // namespace

// Blocks of 32 bytes feed the four lanes, then whole words and single bytes are folded into the
// merged result. For n = 45 that is one block, one word and five bytes. With n = 0 no loop reads
// p, so a null pointer is fine.
uint64_t hashBytes(const uint8_t* p, size_t n) {
    // Four independent lanes over 8-byte words: fast enough to hash an object when it is made.
    constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull;
    auto rotl = [](uint64_t v, int r) { return (v << r) | (v >> (64 - r)); };
    // memcpy allows a word to start at an unaligned address. Words are read in host byte order, so
    // hashes compare only between machines of the same endianness.
    auto word = [](const uint8_t* q) {
        uint64_t v;
        std::memcpy(&v, q, 8);
        return v;
    };
    uint64_t lane[4] = {P1 + P2, P2, 0, 0 - P1};
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; ++k) lane[k] = rotl(lane[k] + word(p + i + 8 * k) * P2, 31) * P1;
    // Adding the length makes it part of the result even where the lanes themselves would come out
    // the same.
    uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18) + uint64_t(n);
    for (; i + 8 <= n; i += 8) h = rotl(h ^ (rotl(word(p + i) * P2, 31) * P1), 27) * P1 + P3;
    for (; i < n; ++i) h = rotl(h ^ (p[i] * P3), 11) * P1;
    // These final shifts and multiplications spread late input over the whole word, as the last
    // bytes have passed through few rounds by now.
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    return h ^ (h >> 32);
}

// Combines a fresh header hash with a known hash of the rest, so a large object that was hashed
// when stored need not be hashed again for the recording. The multiplication binds before the XOR,
// which keeps the two parts from being interchangeable.
uint64_t recordHash(const uint8_t* header, size_t headerBytes, uint64_t restHash) {
    return hashBytes(header, headerBytes) * 0x9E3779B185EBCA87ull ^ restHash;
}

// Splits a flat record at kHeaderSize so that it hashes the same as a header and payload passed
// separately. This holds only if the other caller's header has that same length, and if an empty
// rest is given as hashBytes(nullptr, 0).
uint64_t recordHash(const uint8_t* bytes, size_t n) {
    const size_t head = std::min(n, kHeaderSize);
    return recordHash(bytes, head, n > head ? hashBytes(bytes + head, n - head) : hashBytes(nullptr, 0));
}

Device::Device() : start_(std::chrono::steady_clock::now()) {}

Device::~Device() {
    {
        // The flag is set under lvMu_ because encodeAhead() tests it under that mutex. Otherwise
        // the worker could test the flag, miss the notification and sleep on, and join() would
        // hang.
        std::lock_guard<std::mutex> l(lvMu_);
        lvStop_ = true;
    }
    lvCv_.notify_all();
    // The thread is started by the first live-view request, so there may be none to join. A frame
    // being encoded is finished first.
    if (lvThread_.joinable()) lvThread_.join();
}

void Device::setIdentity(const Identity& id) { Lock l(mu_); id_ = id; }
Identity Device::identity() const { Lock l(mu_); return id_; }
void Device::setBehaviour(const Behaviour& b) { Lock l(mu_); beh_ = b; }
Behaviour Device::behaviour() const { Lock l(mu_); return beh_; }

void Device::addProperty(const Property& p) {
    Lock l(mu_);
    // A code that is added again replaces the property but keeps its place in the order reported
    // by getDeviceInfo().
    if (!props_.count(p.code)) propOrder_.push_back(p.code);
    props_[p.code] = p;
}

void Device::addStorage(const Storage& s) { Lock l(mu_); storages_.push_back(s); }

// Used twice: getDeviceInfo() reports this list, and dispatch() uses it before a session is open
// to tell a known operation from an unsupported one. A new operation has to be added here as well
// as to the switch.
std::vector<uint16_t> Device::operationsSupported() const {
    using namespace ptp;
    return {GetDeviceInfo, OpenSession, CloseSession, GetStorageIDs, GetStorageInfo, GetNumObjects,
            GetObjectHandles, GetObjectInfo, GetObject, GetThumb, DeleteObject, SendObjectInfo, SendObject,
            InitiateCapture, GetDevicePropDesc, GetDevicePropValue, SetDevicePropValue,
            TerminateOpenCapture, InitiateOpenCapture, FirmwareSendInfo, FirmwareSendData};
}

bool Device::dataToDevice(uint16_t op) {
    return op == ptp::SendObjectInfo || op == ptp::SendObject || op == ptp::SetDevicePropValue ||
           op == ptp::FirmwareSendInfo || op == ptp::FirmwareSendData;
}

Outcome Device::answer(const Container& cmd, uint16_t rc, std::vector<uint32_t> params) {
    Outcome o;
    o.response = makeResponse(rc, cmd.transaction, std::move(params));
    return o;
}

// Looks for the first fault that matches the operation and, where param0 is set, the first
// parameter. Every match returns from inside the loop, so the iterator is not used again after the
// erase. Faults marked afterCapture are passed over until armCaptureFaultsLocked() clears the
// mark.
Outcome Device::execute(const Container& cmd, const std::vector<uint8_t>* dataIn) {
    Lock l(mu_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->op != cmd.code || it->remaining == 0 || it->afterCapture) continue;
        if (it->param0 && (cmd.params.empty() || cmd.params[0] != *it->param0)) continue;
        // A copy is needed because the next line may erase the entry while its kind, delay and
        // response are still to be read.
        OpFault f = *it;
        // A positive count is used up by one per match and the fault goes at zero, while a
        // negative count lasts until clearFaults(). With remaining = 2, two commands are hit and
        // the third runs normally.
        if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
        if (f.kind == FaultKind::Stall) { Outcome o; o.action = Outcome::Stall; return o; }
        if (f.kind == FaultKind::Drop) { Outcome o; o.action = Outcome::Drop; return o; }
        if (f.kind == FaultKind::Late) {
            // The command takes effect at once; the delay is merely noted in the outcome for
            // whoever sends the answer.
            Outcome o = dispatch(cmd, dataIn);
            o.delayMs = f.delayMs;
            return o;
        }
        if (f.kind == FaultKind::Gone) {
            if (!cmd.params.empty())
                objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                              [&](const Object& o) { return o.handle == cmd.params[0]; }),
                               objects_.end());
            return dispatch(cmd, dataIn);
        }
        if (f.kind == FaultKind::StallData) {
            Outcome o = dispatch(cmd, dataIn);
            // The command is carried out first, so its side effects stay. If it yields no data
            // phase to break off, the fault becomes a plain stall.
            o.stallInData = o.dataPhase() != nullptr;
            if (!o.stallInData) o.action = Outcome::Stall;
            return o;
        }
        // The error status is stored without queueing a change, so the computer finds it by
        // reading the property and not through the change list.
        if (f.errorStatus) setIntLocked(ptp::ErrorStatus, *f.errorStatus, false);
        return answer(cmd, f.response);
    }
    return dispatch(cmd, dataIn);
}

// The order of the checks matters: GetDeviceInfo works without a session, OpenSession comes next,
// and everything below needs an open session. The settings operations get their turn before the
// switch and fall through to it when they return nothing.
Outcome Device::dispatch(const Container& cmd, const std::vector<uint8_t>* dataIn) {
    using namespace ptp;
    if (cmd.code == GetDeviceInfo) return getDeviceInfo(cmd);
    if (cmd.code == OpenSession) {
        if (session_) return answer(cmd, SessionAlreadyOpen);
        if (cmd.params.empty() || cmd.params[0] == 0) return answer(cmd, InvalidParameter);
        session_ = true;
        sessionId_ = cmd.params[0];
        return answer(cmd, OK);
    }
    if (!session_) {
        bool known = false;
        for (uint16_t op : operationsSupported()) known |= op == cmd.code;
        return answer(cmd, known ? SessionNotOpen : OperationNotSupported);
    }
    if (auto o = settingsOperationLocked(cmd, dataIn)) return *o;
    switch (cmd.code) {
    case CloseSession:
        // Closing also drops a half-finished object or firmware transfer, so a SendObject after
        // reopening is answered with NoValidObjectInfo until a new SendObjectInfo arrives.
        session_ = false;
        liveView_ = false;
        bulb_ = false;
        pendingSend_.reset();
        firmwareSize_.reset();
        return answer(cmd, OK);
    case GetStorageIDs: {
        Outcome o = answer(cmd, OK);
        Writer w;
        std::vector<uint32_t> ids;
        for (auto& s : storages_) ids.push_back(s.id);
        o.data = w.u32array(ids).take();
        return o;
    }
    case GetStorageInfo: return getStorageInfo(cmd);
    case GetNumObjects: return getObjectHandles(cmd, true);
    case GetObjectHandles: return getObjectHandles(cmd, false);
    case GetObjectInfo: return getObjectInfo(cmd);
    case GetObject: return getObject(cmd);
    case GetThumb: return getThumb(cmd);
    case DeleteObject: return deleteObject(cmd);
    case SendObjectInfo: return sendObjectInfo(cmd, dataIn);
    case SendObject: return sendObject(cmd, dataIn);
    case InitiateCapture: return initiateCapture(cmd);
    case GetDevicePropDesc: return getPropDesc(cmd);
    case GetDevicePropValue: return getPropValue(cmd);
    case SetDevicePropValue: return setPropValue(cmd, dataIn);
    case InitiateOpenCapture:
        liveView_ = true;
        // The first frame is under way before the first change-list read asks for it.
        takeLiveViewFrame({}, liveFrameSpecLocked(nextFrame_));
        return answer(cmd, OK);
    case TerminateOpenCapture:
        liveView_ = false;
        // Frames nobody fetched do not outlive the live view.
        objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                      [](const Object& o) { return o.handle & kLiveViewBit; }),
                       objects_.end());
        return answer(cmd, OK);
    case FirmwareSendInfo:
    case FirmwareSendData: return firmware(cmd, dataIn);
    default: return answer(cmd, OperationNotSupported);
    }
}

Outcome Device::getDeviceInfo(const Container& cmd) {
    Writer w;
    std::vector<uint16_t> props(propOrder_.begin(), propOrder_.end());
    // getPropValue() builds the change list from changes_ instead of looking it up in props_, so
    // its code has to be added to the reported list here.
    props.push_back(ptp::ChangeList);
    const bool bad = malformed_ == Malformed::DeviceInfoStrings;
    auto text = [&](const std::string& t) -> Writer& { return bad ? w.strUnterminated(t) : w.str(t); };
    w.u16(100).u32(id_.vendorId).u16(id_.vendorVersion);
    text(id_.vendorDesc).u16(0);
    w.u16array(operationsSupported()).u16array({}).u16array(props);
    w.u16array({ptp::ExifJpeg}).u16array({ptp::ExifJpeg, ptp::Undefined});
    text(id_.manufacturer);
    text(id_.model);
    text(id_.deviceVersion);
    text(id_.serial);
    Outcome o = answer(cmd, ptp::OK);
    o.data = w.take();
    return o;
}

Outcome Device::getStorageInfo(const Container& cmd) {
    if (cmd.params.empty()) return answer(cmd, ptp::InvalidParameter);
    for (auto& s : storages_) {
        if (s.id != cmd.params[0]) continue;
        Writer w;
        w.u16(s.storageType).u16(s.filesystemType).u16(s.access).u64(s.maxCapacity).u64(s.freeSpace);
        w.u32(s.freeImages).str(s.description).str(s.label);
        Outcome o = answer(cmd, ptp::OK);
        o.data = w.take();
        return o;
    }
    return answer(cmd, ptp::InvalidStorageID);
}

// Serves both the count and the list, so the two follow the same filters. A missing storage or
// 0xFFFFFFFF means all storages; a missing format, 0 or 0xFFFFFFFF means all formats. Live-view
// frames still held in objects_ are included.
Outcome Device::getObjectHandles(const Container& cmd, bool countOnly) {
    uint32_t storage = cmd.params.size() > 0 ? cmd.params[0] : 0xFFFFFFFFu;
    uint32_t format = cmd.params.size() > 1 ? cmd.params[1] : 0;
    if (storage != 0xFFFFFFFFu &&
        std::none_of(storages_.begin(), storages_.end(), [&](const Storage& s) { return s.id == storage; }))
        return answer(cmd, ptp::InvalidStorageID);
    std::vector<uint32_t> handles;
    for (auto& o : objects_) {
        if (storage != 0xFFFFFFFFu && o.storage != storage) continue;
        if (format != 0 && format != 0xFFFFFFFFu && o.format != format) continue;
        handles.push_back(o.handle);
    }
    if (countOnly) return answer(cmd, ptp::OK, {uint32_t(handles.size())});
    Outcome o = answer(cmd, ptp::OK);
    Writer w;
    if (malformed_ == Malformed::HandleCount) {
        // The count promises far more handles than follow, to test whether the computer checks it
        // against the length of the data.
        w.u32(0x7FFFFFFFu);
        for (uint32_t h : handles) w.u32(h);
    } else {
        w.u32array(handles);
    }
    o.data = w.take();
    return o;
}

// A claimedSize replaces the true size in the dataset only. getObject() still sends the real
// bytes, so the computer sees the announced and the received size disagree.
std::vector<uint8_t> Device::encodeObjectInfo(const Object& o, size_t size) const {
    Writer w;
    w.u32(o.storage).u16(o.format).u16(0).u32(o.claimedSize ? *o.claimedSize : uint32_t(size));
    if (o.thumb.empty())
        w.u16(0).u32(0).u32(0).u32(0);
    else
        w.u16(ptp::ExifJpeg).u32(uint32_t(o.thumb.size())).u32(o.thumbWidth).u32(o.thumbHeight);
    w.u32(o.width).u32(o.height).u32(o.bitDepth).u32(o.parent).u16(0).u32(0).u32(0);
    w.str(o.name).str(o.captureDate).str(o.captureDate).str("");
    return w.take();
}

Outcome Device::getObjectInfo(const Container& cmd) {
    if (cmd.params.empty()) return answer(cmd, ptp::InvalidParameter);
    for (auto& o : objects_) {
        if (o.handle != cmd.params[0]) continue;
        Outcome out = answer(cmd, ptp::OK);
        // The size comes from the shared bytes, since addObjectLocked() leaves the data member of
        // a stored object empty.
        out.data = encodeObjectInfo(o, o.bytes->size());
        return out;
    }
    return answer(cmd, ptp::InvalidObjectHandle);
}

Outcome Device::getObject(const Container& cmd) {
    if (cmd.params.empty()) return answer(cmd, ptp::InvalidParameter);
    for (auto& o : objects_) {
        if (o.handle != cmd.params[0]) continue;
        Outcome out = answer(cmd, ptp::OK);
        // The outcome shares ownership of the bytes instead of copying them, so the transfer can
        // go on even if the object is deleted meanwhile.
        out.payload = o.bytes;
        out.payloadHash = o.hash;
        return out;
    }
    return answer(cmd, ptp::InvalidObjectHandle);
}

Outcome Device::deleteObject(const Container& cmd) {
    if (cmd.params.empty()) return answer(cmd, ptp::InvalidParameter);
    uint32_t h = cmd.params[0];
    // This handle stands for all objects, live-view frames included, and is answered with OK even
    // when there are none.
    if (h == 0xFFFFFFFFu) {
        objects_.clear();
        return answer(cmd, ptp::OK);
    }
    auto it = std::find_if(objects_.begin(), objects_.end(), [&](const Object& o) { return o.handle == h; });
    if (it == objects_.end()) return answer(cmd, ptp::InvalidObjectHandle);
    objects_.erase(it);
    return answer(cmd, ptp::OK);
}

// First half of an upload: parses the dataset, reserves a handle and keeps the object in
// pendingSend_ until sendObject() brings the bytes. A second call before that replaces the waiting
// object, and the earlier handle is not given out again.
Outcome Device::sendObjectInfo(const Container& cmd, const std::vector<uint8_t>* dataIn) {
    if (!dataIn) return answer(cmd, ptp::IncompleteTransfer);
    const std::vector<uint8_t>& d = *dataIn;
    Reader r(d.data(), d.size());
    Object o;
    uint16_t u16v;
    uint32_t size;
    // The 14 skipped bytes are the thumbnail fields and the 10 are the association fields and
    // sequence number, in the layout encodeObjectInfo() writes. The name therefore starts at byte
    // 52.
    if (!r.u32(o.storage) || !r.u16(o.format) || !r.u16(u16v) || !r.u32(size) || !r.skip(14) ||
        !r.u32(o.width) || !r.u32(o.height) || !r.u32(o.bitDepth) || !r.u32(o.parent) || !r.skip(10))
        return answer(cmd, ptp::InvalidParameter);
    // The file name comes either as a PTP string or, from a fixed-size record, as 8-bit text.
    std::string name;
    Reader probe(r.here(), r.left());
    // A PTP string is a length byte followed by 16-bit little-endian characters, so the third byte
    // is zero for a Latin first letter. "A.JPG" arrives as 06 41 00 and so on, while the 8-bit
    // form is 41 2E 4A. The probe is a separate reader, which leaves r at the start of the name
    // for the fallback.
    bool ptpString = probe.str(name) && r.left() > 0 && r.here()[0] > 0 && r.left() >= 3 &&
                     r.here()[2] == 0;
    if (!ptpString) {
        name.clear();
        for (size_t i = 0; i < r.left() && i < 255 && r.here()[i] != 0; ++i) name.push_back(char(r.here()[i]));
    }
    o.name = name;
    if (storages_.empty()) return answer(cmd, ptp::InvalidStorageID);
    // A storage parameter of zero, or none, leaves the choice to the camera, which takes the first
    // one. It overrides the storage named in the dataset.
    uint32_t storage = !cmd.params.empty() && cmd.params[0] != 0 ? cmd.params[0] : storages_.front().id;
    if (std::none_of(storages_.begin(), storages_.end(), [&](const Storage& s) { return s.id == storage; }))
        return answer(cmd, ptp::InvalidStorageID);
    o.storage = storage;
    o.handle = nextHandle_++;
    o.data.reserve(std::min<uint32_t>(size, 1u << 20));
    o.captureDate = captureDateLocked();
    pendingSend_ = o;
    return answer(cmd, ptp::OK, {storage, o.parent, o.handle});
}

Outcome Device::sendObject(const Container& cmd, const std::vector<uint8_t>* dataIn) {
    // A missing data phase leaves the pending object in place for another try, while a completed
    // send uses it up. The handle promised in sendObjectInfo() is kept because addObjectLocked()
    // assigns one only if it is zero.
    if (!pendingSend_) return answer(cmd, ptp::NoValidObjectInfo);
    if (!dataIn) return answer(cmd, ptp::IncompleteTransfer);
    Object o = std::move(*pendingSend_);
    pendingSend_.reset();
    o.data = *dataIn;
    addObjectLocked(std::move(o));
    return answer(cmd, ptp::OK);
}

// What a capture does depends on the CaptureFunction property, which the computer sets beforehand,
// and not on the command's parameters. 0x500 starts a bulb exposure, and 0x8 or 0xC ends it and
// makes the picture. Sending 0x8 without a preceding 0x500 leaves the switch and ends in
// ErrorStatus 1 and GeneralError.
Outcome Device::initiateCapture(const Container& cmd) {
    int64_t f = intLocked(ptp::CaptureFunction, 0);
    switch (f) {
    case 0x200:  // half press
    case 0x600:  // one-push AF
        // The autofocus result is queued as a change, so the computer learns of it at its next
        // change-list read.
        setIntLocked(ptp::AfStatus, beh_.afResult, true);
        return answer(cmd, ptp::OK);
    case 0x4:  // back to S0
        setIntLocked(ptp::AfStatus, 0, true);
        return answer(cmd, ptp::OK);
    case 0x300:
    case 0x304:
        if (bulb_) break;
        captureLocked();
        return answer(cmd, ptp::OK);
    case 0x500:
        if (bulb_) break;
        bulb_ = true;
        return answer(cmd, ptp::OK);
    case 0x8:
    case 0xC:
        if (!bulb_) break;
        bulb_ = false;
        captureLocked();
        return answer(cmd, ptp::OK);
    case 0x8000:
        // The measurement is a shot of the grey card: the computer learns of its end from
        // the new image, and reads the result after it.
        setIntLocked(ptp::WbResult, beh_.wbResult, true);
        captureLocked();
        return answer(cmd, ptp::OK);
    default:
        return answer(cmd, ptp::InvalidParameter);
    }
    // A press that does not fit the bulb state.
    setIntLocked(ptp::ErrorStatus, 1, false);
    return answer(cmd, ptp::GeneralError);
}

// Raw properties keep a single value, so they give the same bytes whether the default or the
// current one is asked for.
std::vector<uint8_t> Device::encodeValue(const Property& p, bool current) const {
    Writer w;
    if (p.isText()) w.str(current ? p.curText : p.defText);
    else if (p.isRaw()) w.bytes(p.raw);
    else w.typed(p.type, current ? p.curInt : p.defInt);
    return w.take();
}

Outcome Device::getPropDesc(const Container& cmd) {
    if (cmd.params.empty()) return answer(cmd, ptp::InvalidParameter);
    auto it = props_.find(uint16_t(cmd.params[0]));
    if (it == props_.end()) return answer(cmd, ptp::DevicePropNotSupported);
    const Property& p = it->second;
    if (p.isRaw()) return answer(cmd, ptp::OperationNotSupported);
    Writer w;
    w.u16(p.code).u16(p.type).u8(p.writable ? 1 : 0);
    // The descriptor carries the default value before the current one; swapping them would still
    // parse but show the computer the wrong setting.
    w.bytes(encodeValue(p, false)).bytes(encodeValue(p, true));
    w.u8(p.form);
    if (p.form == 1 && !p.isText()) {
        w.typed(p.type, p.min).typed(p.type, p.max).typed(p.type, p.step);
    } else if (p.form == 2) {
        if (p.isText()) {
            w.u16(uint16_t(p.textValues.size()));
            for (auto& t : p.textValues) w.str(t);
        } else {
            w.u16(uint16_t(p.values.size()));
            for (int64_t v : p.values) w.typed(p.type, v);
        }
    }
    Outcome o = answer(cmd, ptp::OK);
    o.data = w.take();
    return o;
}

// Reading ChangeList has side effects: in live view it may produce the next frame, and it empties
// the queue, so an entry is delivered once. Other codes simply return the current value.
Outcome Device::getPropValue(const Container& cmd) {
    if (cmd.params.empty()) return answer(cmd, ptp::InvalidParameter);
    uint16_t code = uint16_t(cmd.params[0]);
    if (code == ptp::ChangeList) {
        // The frame is added before the queue is written out, so its LiveViewObject entry travels
        // in this same answer.
        if (liveView_) addLiveViewFrameLocked();
        std::vector<uint8_t> d;
        // The change list is big-endian, unlike the other datasets. One entry with code 0x5007 and
        // value 560 gives 00 01 50 07 00 00 02 30.
        d.push_back(uint8_t(changes_.size() >> 8));
        d.push_back(uint8_t(changes_.size()));
        for (auto& c : changes_) {
            d.push_back(uint8_t(c.code >> 8));
            d.push_back(uint8_t(c.code));
            for (int s = 24; s >= 0; s -= 8) d.push_back(uint8_t(c.value >> s));
        }
        changes_.clear();
        Outcome o = answer(cmd, ptp::OK);
        o.data = std::move(d);
        return o;
    }
    auto it = props_.find(code);
    if (it == props_.end()) return answer(cmd, ptp::DevicePropNotSupported);
    Outcome o = answer(cmd, ptp::OK);
    o.data = encodeValue(it->second, true);
    return o;
}

// Handles a write by the computer. The value is parsed and checked before it is stored, so a
// refused write leaves the property as it was. An accepted write is queued as a change too, as if
// the camera had reported it.
Outcome Device::setPropValue(const Container& cmd, const std::vector<uint8_t>* dataIn) {
    if (cmd.params.empty()) return answer(cmd, ptp::InvalidParameter);
    if (!dataIn) return answer(cmd, ptp::IncompleteTransfer);
    auto it = props_.find(uint16_t(cmd.params[0]));
    if (it == props_.end()) return answer(cmd, ptp::DevicePropNotSupported);
    Property& p = it->second;
    if (!p.writable) return answer(cmd, ptp::AccessDenied);
    Reader r(dataIn->data(), dataIn->size());
    if (p.isRaw()) {
        p.raw = *dataIn;
        // Raw and text values do not fit the 32-bit field of an entry, so 0 is queued and the
        // computer has to read the property itself.
        pushChangeLocked(p.code, 0);
    } else if (p.isText()) {
        std::string s;
        if (!r.str(s)) return answer(cmd, ptp::InvalidDevicePropFormat);
        if (p.form == 2 && std::find(p.textValues.begin(), p.textValues.end(), s) == p.textValues.end())
            return answer(cmd, ptp::InvalidDevicePropValue);
        p.curText = s;
        pushChangeLocked(p.code, 0);
        afterPropertyWriteLocked(p.code);
    } else {
        int64_t v;
        if (!r.typed(p.type, v)) return answer(cmd, ptp::InvalidDevicePropFormat);
        if (!fitsForm(p, v)) return answer(cmd, ptp::InvalidDevicePropValue);
        p.curInt = v;
        // The cast keeps the low 32 bits, so -1 is queued as 0xFFFFFFFF and the reader must
        // restore the sign from the property's type.
        pushChangeLocked(p.code, uint32_t(v));
        afterPropertyWriteLocked(p.code);
    }
    return answer(cmd, ptp::OK);
}

// Firmware comes in two steps: the first announces a size, the second brings the data. A length
// mismatch is still answered with OK and shows only in FirmupStatus: with 4096 bytes announced,
// 4096 received give 100 and 4000 give 101.
Outcome Device::firmware(const Container& cmd, const std::vector<uint8_t>* dataIn) {
    if (!dataIn) return answer(cmd, ptp::IncompleteTransfer);
    if (cmd.code == ptp::FirmwareSendInfo) {
        if (dataIn->size() < 12) return answer(cmd, ptp::InvalidParameter);
        firmwareSize_ = getLE32(dataIn->data() + 8);  // ObjectCompressedSize of the dataset
        setIntLocked(ptp::FirmupStatus, 0, false);
        return answer(cmd, ptp::OK, {0, 0, 0});
    }
    if (!firmwareSize_) return answer(cmd, ptp::NoValidObjectInfo);
    bool whole = *firmwareSize_ == dataIn->size();
    // The announcement is good for one transfer, so another one needs a new FirmwareSendInfo.
    firmwareSize_.reset();
    setIntLocked(ptp::FirmupStatus, whole ? 100 : 101, true);
    return answer(cmd, ptp::OK);
}

void Device::pushChangeLocked(uint16_t code, uint32_t value) {
    if (code == ptp::ChangeList) return;
    // When the queue is full the oldest entry gives way, so the newest changes survive a computer
    // that polls rarely. Repeated codes are not merged.
    if (changes_.size() >= kMaxChanges) changes_.erase(changes_.begin());
    changes_.push_back({code, value});
}

// The camera's own way to set a number: it ignores the writable flag and the allowed values, and
// creates the property if it is missing. The value is normalised to the property's type before it
// is stored, and that stored form is what goes into the queue.
void Device::setIntLocked(uint16_t code, int64_t v, bool notify) {
    auto it = props_.find(code);
    if (it == props_.end()) {
        Property p;
        p.code = code;
        propOrder_.push_back(code);
        it = props_.emplace(code, p).first;
    }
    it->second.curInt = normalise(it->second.type, v);
    if (notify) pushChangeLocked(code, uint32_t(it->second.curInt));
}

int64_t Device::intLocked(uint16_t code, int64_t fallback) const {
    auto it = props_.find(code);
    return it == props_.end() || it->second.isText() || it->second.isRaw() ? fallback : it->second.curInt;
}

std::string Device::captureDateLocked() const {
    // The camera clock is its date-time property, "YYYYMMDDThhmmss".
    auto it = props_.find(ptp::DateTime);
    // captureLocked() cuts this text at fixed positions up to the 15th character, so a value of
    // any other length must not get through.
    if (it != props_.end() && it->second.curText.size() == 15) return it->second.curText;
    return "20260101T000000";
}

// Every new object passes through here, whether captured, uploaded or injected. Handle, storage
// and date are filled in only where empty, so values chosen by the caller survive.
uint32_t Device::addObjectLocked(Object o) {
    if (o.handle == 0) o.handle = nextHandle_++;
    if (o.storage == 0 && !storages_.empty()) o.storage = storages_.front().id;
    if (o.captureDate.empty()) o.captureDate = captureDateLocked();
    // A negative claimsLeft_ applies the false size to every new object and a positive one to that
    // many. Live-view frames neither get a claim nor use one up.
    if (claimsLeft_ != 0 && !(o.handle & ptp::kLiveViewBit)) {
        o.claimedSize = claim_;
        if (claimsLeft_ > 0) --claimsLeft_;
    }
    StoredObject s;
    // The bytes move into a shared, immutable buffer and the object keeps just its metadata.
    // Outcomes can then hold the buffer without copying, and the hash taken below stays valid
    // because the content cannot change.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(o.data));
    o.data = {};
    static_cast<Object&>(s) = std::move(o);
    s.hash = hashBytes(bytes->data(), bytes->size());
    // The observer runs with mu_ held and before the object is listed. It gets the bytes
    // separately because s.data is already empty.
    if (observer_ && !(s.handle & ptp::kLiveViewBit)) observer_(s, *bytes);
    s.bytes = std::move(bytes);
    objects_.push_back(std::move(s));
    return objects_.back().handle;
}

// Rebuilds a self-contained object by copying the bytes back into data, so the caller's copy has
// no tie to the store.
Object Device::plain(const StoredObject& s) {
    Object o = s;
    o.data = *s.bytes;
    return o;
}

// Hands over the frame for now and asks the worker for next; a width of 0 in now means that only
// the request matters. Callers hold mu_ while this waits on lvMu_. The worker takes lvMu_ alone,
// so the two cannot deadlock, and no second caller can replace the request being waited for.
std::vector<uint8_t> Device::takeLiveViewFrame(const FrameSpec& now, const FrameSpec& next) {
    std::vector<uint8_t> bytes;
    bool have = false;
    {
        std::unique_lock<std::mutex> l(lvMu_);
        if (!lvThread_.joinable()) lvThread_ = std::thread([this] { encodeAhead(); });
        // Waiting makes sense only if the worker has this frame queued or in progress; for any
        // other frame the wait would not end.
        if (now.width && (lvWanted_ == now || lvBusy_ == now))
            lvCv_.wait(l, [&] { return lvReadySpec_ == now || lvStop_; });
        if (now.width && lvReadySpec_ == now) {
            bytes = std::move(lvReady_);
            have = true;
        }
        // A ready frame that is not the next one is stale or was just moved out, so its spec must
        // be cleared, or it would go on naming bytes that are gone. If the worker is already
        // encoding next, asking again would do the work twice.
        if (lvReadySpec_ != next) {
            lvReadySpec_.reset();
            lvReady_.clear();
            if (lvBusy_ != next) lvWanted_ = next;
        }
    }
    // The worker and a waiting caller share one condition variable, so all are woken and each
    // tests its own condition.
    lvCv_.notify_all();
    // Only a frame nobody asked for ahead is encoded here, on the PTP path.
    if (!have && now.width) bytes = encodeLiveFrame(now);
    return bytes;
}

// Worker loop: a request moves from lvWanted_ to lvBusy_ and then to lvReadySpec_ with its bytes.
// Stopping is tested before a new request is taken.
void Device::encodeAhead() {
    std::unique_lock<std::mutex> l(lvMu_);
    for (;;) {
        lvCv_.wait(l, [&] { return lvStop_ || lvWanted_; });
        if (lvStop_) return;
        const FrameSpec spec = *lvWanted_;
        lvWanted_.reset();
        // Marked busy before the mutex is released, so a caller sees the frame as either wanted,
        // busy or ready and does not encode it a second time.
        lvBusy_ = spec;
        // Encoding runs without the mutex so that a caller can collect its result or leave the
        // next request meanwhile.
        l.unlock();
        std::vector<uint8_t> bytes = encodeLiveFrame(spec);
        l.lock();
        lvBusy_.reset();
        lvReady_ = std::move(bytes);
        lvReadySpec_ = spec;
        lvCv_.notify_all();
    }
}

void Device::armCaptureFaultsLocked() {
    for (OpFault& f : faults_) f.afterCapture = false;
}

// Makes the files of one shot. Quality 1 gives raw only, 4, 5 and 7 give raw and JPEG, and other
// values, including the default 2, give JPEG only. The pair shares frame number, date and base
// name, and raw is added first, so it gets the lower handle.
void Device::captureLocked() {
    int64_t q = intLocked(ptp::ImageQuality, 2);
    bool raw = q == 1 || q == 4 || q == 5 || q == 7;
    bool jpeg = q != 1;
    uint32_t frame = beh_.frameNumber++;
    std::string date = captureDateLocked();
    ExifInfo ex;
    ex.make = id_.manufacturer;
    ex.model = id_.model;
    ex.frameNumber = frame;
    // EXIF wants its own date form: "20260101T000000" becomes "2026:01:01 00:00:00".
    ex.dateTime = date.substr(0, 4) + ":" + date.substr(4, 2) + ":" + date.substr(6, 2) + " " +
                  date.substr(9, 2) + ":" + date.substr(11, 2) + ":" + date.substr(13, 2);
    char base[64];
    // The modulo keeps the number at six digits, so frame 1000001 is named with 000001. A long
    // prefix is cut to fit the buffer.
    std::snprintf(base, sizeof base, "%s%06u", beh_.filePrefix.c_str(), frame % 1000000u);
    auto make = [&](bool isRaw) {
        Object o;
        o.name = std::string(base) + (isRaw ? ".RKV" : ".JPG");
        // The path differs between the two files, so it must be set before ex is handed to the
        // encoder.
        ex.cardPath = "\\DCIM\\" + beh_.folder + "\\" + o.name;
        o.format = isRaw ? ptp::Undefined : ptp::ExifJpeg;
        o.width = beh_.imageWidth;
        o.height = beh_.imageHeight;
        o.bitDepth = isRaw ? 14 : 24;
        o.captureDate = date;
        o.data = isRaw ? makeRaw(o.width, o.height, frame, ex) : makeJpeg(o.width, o.height, frame, &ex);
        addThumbnail(o, frame);
        addObjectLocked(std::move(o));
    };
    if (raw) make(true);
    if (jpeg) make(false);
    armCaptureFaultsLocked();
    // The value is written back unchanged, or as 20 if unset; what counts is the queued change,
    // which tells the computer that new images are there.
    setIntLocked(ptp::BufferCapacity, intLocked(ptp::BufferCapacity, 20), true);
}

void Device::addLiveViewFrameLocked() {
    size_t pending = std::count_if(objects_.begin(), objects_.end(),
                                   [](const Object& o) { return o.handle & ptp::kLiveViewBit; });
    // Frames leave objects_ when they are deleted, not when they are read, so a computer that does
    // not delete them stops the supply here. Returning before the counter moves keeps the frame
    // encoded ahead valid for the next poll.
    if (pending >= beh_.liveViewPending) return;
    uint32_t n = nextFrame_++;
    Object o;
    o.handle = ptp::kLiveViewBit | (n & 0x7FFFFFFFu);
    char name[32];
    std::snprintf(name, sizeof name, "LV%06u.JPG", n % 1000000u);
    o.name = name;
    FrameSpec now = liveFrameSpecLocked(n);
    // Reading the flag also clears it, so a single frame is padded.
    if (std::exchange(oversizeNext_, false)) now.padTo = kOversizedLiveFrame;
    o.width = now.width;
    o.height = now.height;
    // nextFrame_ has already been advanced, so while frame 7 is taken, frame 8 is requested from
    // the worker.
    o.data = takeLiveViewFrame(now, liveFrameSpecLocked(nextFrame_));
    // Live frames are reported here because addObjectLocked() keeps them from the general
    // observer, and it must happen before the data is moved away.
    if (liveObserver_) liveObserver_(o.handle, o.data);
    addObjectLocked(std::move(o));
    pushChangeLocked(ptp::LiveViewObject, 1);
}

// Changes a number from the simulator's side, without testing it against the allowed values.
// Unknown, text and raw codes are refused first, since setIntLocked() would create the missing
// ones.
bool Device::setPropertyInt(uint16_t code, int64_t value, bool notify) {
    Lock l(mu_);
    auto it = props_.find(code);
    if (it == props_.end() || it->second.isText() || it->second.isRaw()) return false;
    setIntLocked(code, value, notify);
    followCustomWBLocked(code);
    return true;
}

bool Device::setAllowedValues(uint16_t code, const std::vector<int64_t>& values) {
    // A descriptor's enumeration counts its values in 16 bits.
    if (values.empty() || values.size() > 0xFFFF) return false;
    Lock l(mu_);
    auto it = props_.find(code);
    if (it == props_.end() || it->second.isText() || it->second.isRaw()) return false;
    // The current value is left alone even if the new list does not contain it; the list is
    // applied to later writes by the computer.
    it->second.form = 2;
    it->second.values = values;
    return true;
}

bool Device::setAllowedRange(uint16_t code, int64_t min, int64_t max, int64_t step) {
    if (step <= 0 || min > max) return false;
    Lock l(mu_);
    auto it = props_.find(code);
    if (it == props_.end() || it->second.isText() || it->second.isRaw()) return false;
    it->second.form = 1;
    it->second.min = min;
    it->second.max = max;
    it->second.step = step;
    it->second.values.clear();
    return true;
}

bool Device::setPropertyText(uint16_t code, const std::string& value, bool notify) {
    Lock l(mu_);
    auto it = props_.find(code);
    if (it == props_.end() || !it->second.isText()) return false;
    it->second.curText = value;
    if (notify) pushChangeLocked(code, 0);
    followCustomWBLocked(code);
    return true;
}

bool Device::setPropertyRaw(uint16_t code, const std::vector<uint8_t>& value, bool notify) {
    Lock l(mu_);
    auto it = props_.find(code);
    if (it == props_.end() || !it->second.isRaw()) return false;
    it->second.raw = value;
    if (notify) pushChangeLocked(code, 0);
    return true;
}

std::optional<Property> Device::property(uint16_t code) const {
    Lock l(mu_);
    auto it = props_.find(code);
    if (it == props_.end()) return std::nullopt;
    return it->second;
}

// Injects an object from outside the PTP path. With notify set, the computer is told in the same
// way as for a real shot or live-view frame, through BufferCapacity or LiveViewObject.
uint32_t Device::addObject(Object o, bool notify) {
    Lock l(mu_);
    uint32_t h = addObjectLocked(std::move(o));
    if (notify) {
        if (h & ptp::kLiveViewBit) pushChangeLocked(ptp::LiveViewObject, 1);
        else setIntLocked(ptp::BufferCapacity, intLocked(ptp::BufferCapacity, 20), true);
    }
    return h;
}

// Copies the bytes of every object while mu_ is held, so with large images it costs memory and
// holds up commands.
std::vector<Object> Device::objects() const {
    Lock l(mu_);
    std::vector<Object> out;
    out.reserve(objects_.size());
    for (auto& o : objects_) out.push_back(plain(o));
    return out;
}

std::optional<Object> Device::object(uint32_t handle) const {
    Lock l(mu_);
    for (auto& o : objects_)
        if (o.handle == handle) return plain(o);
    return std::nullopt;
}

void Device::pushChange(uint16_t code, uint32_t value) { Lock l(mu_); pushChangeLocked(code, value); }
// Returns a copy and leaves the queue as it is, unlike a ChangeList read by the computer.
std::vector<ChangeEntry> Device::pendingChanges() const { Lock l(mu_); return changes_; }
bool Device::sessionOpen() const { Lock l(mu_); return session_; }
bool Device::liveView() const { Lock l(mu_); return liveView_; }
bool Device::bulbActive() const { Lock l(mu_); return bulb_; }

void Device::addFault(const OpFault& f) { Lock l(mu_); faults_.push_back(f); }
// Also resets the faults kept outside faults_. Objects that were already stored with a false size
// keep it, as the claim was written into them.
void Device::clearFaults() {
    Lock l(mu_);
    faults_.clear();
    busyAnswers_ = 0;
    badAck_ = false;
    lie_ = DiscoveryLie::None;
    claimsLeft_ = 0;
    malformed_ = Malformed::None;
}
void Device::setSizeClaim(uint32_t size, int count) {
    Lock l(mu_);
    claim_ = size;
    claimsLeft_ = count;
}
void Device::setMalformed(Malformed what) { Lock l(mu_); malformed_ = what; }
void Device::setHandshakeBusy(int answers) { Lock l(mu_); busyAnswers_ = answers; }
// Test and decrement happen under one lock, so two connections cannot use up the same busy answer.
// After setHandshakeBusy(2) the calls give true, true, false.
bool Device::takeHandshakeBusy() {
    Lock l(mu_);
    if (busyAnswers_ <= 0) return false;
    --busyAnswers_;
    return true;
}
void Device::setBadAckIdentifier(bool on) { Lock l(mu_); badAck_ = on; }
bool Device::badAckIdentifier() const { Lock l(mu_); return badAck_; }
void Device::setDiscoveryLie(DiscoveryLie lie) { Lock l(mu_); lie_ = lie; }
DiscoveryLie Device::discoveryLie() const { Lock l(mu_); return lie_; }

// Stores length and hash of the whole message but only the first recLimit_ bytes of it. Time and
// hash are taken before recMu_ is locked, so with several threads the entries may not be strictly
// in time order. A null pointer is recorded as an empty message.
void Device::record(const std::string& channel, bool fromComputer, const uint8_t* bytes, size_t n) {
    RecordEntry e;
    e.nanos = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start_).count());
    e.fromComputer = fromComputer;
    e.channel = channel;
    e.length = bytes ? n : 0;
    e.hash = recordHash(bytes, e.length);
    std::lock_guard<std::mutex> l(recMu_);
    if (bytes && n) e.bytes.assign(bytes, bytes + std::min(n, recLimit_));
    rec_.push_back(std::move(e));
}

// Does the same as record() for a header and payload held apart, without joining them or hashing
// the payload again. payloadHash must be the hashBytes() result for this payload.
void Device::recordContainer(const std::string& channel, bool fromComputer, const uint8_t* header,
                             size_t headerBytes, const std::vector<uint8_t>& payload, uint64_t payloadHash) {
    RecordEntry e;
    e.nanos = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start_).count());
    e.fromComputer = fromComputer;
    e.channel = channel;
    e.length = headerBytes + payload.size();
    e.hash = recordHash(header, headerBytes, payloadHash);
    std::lock_guard<std::mutex> l(recMu_);
    const size_t keep = std::min(e.length, uint64_t(recLimit_));
    e.bytes.assign(header, header + std::min(headerBytes, keep));
    // With a 12-byte header, 100 bytes of payload and a limit of 40, the header and 28 payload
    // bytes are kept. With a limit of 8 the test fails, which also keeps the subtraction from
    // wrapping around.
    if (keep > headerBytes) e.bytes.insert(e.bytes.end(), payload.begin(), payload.begin() + (keep - headerBytes));
    rec_.push_back(std::move(e));
}

std::vector<RecordEntry> Device::recording() const { std::lock_guard<std::mutex> l(recMu_); return rec_; }
void Device::clearRecording() { std::lock_guard<std::mutex> l(recMu_); rec_.clear(); }
// The new limit applies to later entries; those already recorded keep the bytes they have.
void Device::setRecordLimit(size_t bytes) { std::lock_guard<std::mutex> l(recMu_); recLimit_ = bytes; }
size_t Device::recordLimit() const { std::lock_guard<std::mutex> l(recMu_); return recLimit_; }

}  // namespace camsim
