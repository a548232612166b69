// The bulk-in container reader against arbitrary camera bytes. Input: the current transaction
// id (4 bytes), a mode byte (bit 0: drain what is left afterwards), then transfers, each a
// 16-bit length and its bytes; the pipe gives nothing more once they are used up.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stillimage.h"

namespace {

using namespace kvp::usb;
using namespace kvp::usb::detail;

struct Pipe {
    std::vector<Bytes> transfers;
    size_t index = 0, offset = 0;
    int read(uint8_t* p, size_t n, size_t& got) {
        got = 0;
        if (index >= transfers.size()) return kErrTimeout;
        const Bytes& t = transfers[index];
        got = std::min(n, t.size() - offset);
        if (got) std::memcpy(p, t.data() + offset, got);
        offset += got;
        if (offset == t.size()) {
            ++index;
            offset = 0;
        }
        return kErrNone;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > 200000) return 0;
    const uint32_t tid = getLE32(data);
    const bool drain = data[4] & 1;
    Pipe pipe;
    for (size_t at = 5; at + 2 <= size;) {
        size_t n = std::min<size_t>(getLE16(data + at), size - at - 2);
        pipe.transfers.emplace_back(data + at + 2, data + at + 2 + n);
        at += 2 + n;
    }
    BulkRead read = [&pipe](uint8_t* p, size_t n, size_t& got) { return pipe.read(p, n, got); };
    BackendDevice::Result r = readAnswer(read, tid, "fuzz");
    if (r.error == kErrNone) {
        // An answer is only ever made of the current transaction's own, well-formed containers.
        const Bytes& c = r.response;
        if (!r.hasResponse || c.size() < kContainerHeader || getLE32(c.data()) != c.size() ||
            getLE16(c.data() + 4) != kResponse || getLE32(c.data() + 8) != tid)
            std::abort();
        if (r.hasData && r.data.size() > kMaxDataPhase) std::abort();
    } else if (r.hasData || r.hasResponse) {
        std::abort();
    }
    if (drain && drainContainers(read, "fuzz") > kMaxDroppedContainers) std::abort();
    return 0;
}
