#include "stillimage.h"

#include <algorithm>
#include <cinttypes>

#include "kvplatform/log.h"

namespace kvp::usb::detail {

namespace {

constexpr size_t kFirstRead = 16384;
constexpr size_t kChunk = 1u << 20;
constexpr size_t kDropChunk = 64u << 10;
const char* kLog = "usbcamera";

// The first transfer of a container, its header checked; `c` holds what came.
int readHead(const BulkRead& read, Bytes& c) {
    c.resize(kFirstRead);
    size_t got = 0;
    int e = read(c.data(), c.size(), got);
    // A container that fills whole packets is ended by a zero-length packet; when a read
    // stopped at the container's end, that packet is still waiting and comes first here.
    if (e == kErrNone && got == 0) e = read(c.data(), c.size(), got);
    if (e) return e;
    if (got < kContainerHeader || got > c.size()) return kErrProtocol;
    const uint32_t len = getLE32(c.data());
    if (len < kContainerHeader || len > kMaxDataPhase + kContainerHeader || got > len) return kErrProtocol;
    c.resize(got);
    return kErrNone;
}

// The rest of the container whose first transfer is in `c`: appended to it, or dropped.
int readRest(const BulkRead& read, Bytes& c, bool keep) {
    const uint32_t len = getLE32(c.data());
    size_t have = c.size();
    Bytes sink;
    while (have < len) {
        // Kept data grows with what came, so a length alone reserves little.
        const size_t step = keep ? std::clamp(have, kDropChunk, kChunk) : kDropChunk;
        const size_t want = std::min<size_t>(len - have, step);
        uint8_t* at;
        if (keep) {
            c.resize(have + want);
            at = c.data() + have;
        } else {
            sink.resize(kDropChunk);
            at = sink.data();
        }
        size_t n = 0;
        if (int e = read(at, want, n)) return e;
        // A transfer that ends before the declared length ends the container short.
        if (n != want) return kErrProtocol;
        have += n;
    }
    return kErrNone;
}

}  // namespace

void logDropped(const char* who, const uint8_t* c, const char* why) {
    systemLog(kLog,
              "%s: dropped a container of transaction %" PRIu32 " (type %u, code 0x%04x, %" PRIu32
              " bytes): %s",
              who, getLE32(c + 8), getLE16(c + 4), getLE16(c + 6), getLE32(c), why);
}

bool foreignTransaction(const Bytes& c, uint32_t tid, const char* who) {
    if (c.size() < kContainerHeader || getLE32(c.data() + 8) == tid) return false;
    logDropped(who, c.data(), "not the current transaction");
    return true;
}

BackendDevice::Result readAnswer(const BulkRead& read, uint32_t tid, const char* who) {
    BackendDevice::Result res;
    // A failure hands out nothing of what came before it.
    auto fail = [](int e) {
        BackendDevice::Result r;
        r.error = e;
        return r;
    };
    uint64_t droppedBytes = 0;
    unsigned dropped = 0;
    for (;;) {
        Bytes c;
        if (int e = readHead(read, c)) return fail(e);
        if (foreignTransaction(c, tid, who)) {
            droppedBytes += getLE32(c.data());
            if (++dropped > kMaxDroppedContainers || droppedBytes > kMaxDroppedBytes) {
                systemLog(kLog, "%s: too much left of earlier transactions", who);
                return fail(kErrProtocol);
            }
            if (int e = readRest(read, c, false)) return fail(e);
            continue;
        }
        const uint16_t type = getLE16(c.data() + 4);
        if ((type != kData || res.hasData) && type != kResponse) return fail(kErrProtocol);
        if (int e = readRest(read, c, true)) return fail(e);
        if (type == kData) {
            res.hasData = true;
            res.data.assign(c.begin() + kContainerHeader, c.end());
            continue;
        }
        res.hasResponse = true;
        res.response = std::move(c);
        return res;
    }
}

unsigned drainContainers(const BulkRead& read, const char* who) {
    unsigned n = 0;
    uint64_t bytes = 0;
    while (n < kMaxDroppedContainers && bytes <= kMaxDroppedBytes) {
        Bytes c;
        if (readHead(read, c)) break;
        logDropped(who, c.data(), "left of a cancelled transaction");
        bytes += getLE32(c.data());
        ++n;
        if (bytes > kMaxDroppedBytes || readRest(read, c, false)) break;
    }
    return n;
}

}  // namespace kvp::usb::detail
