// The container reader against arbitrary camera bytes: the bytes arrive on a socket, then the
// stream ends. The first two bytes choose the data phase and the caller's capacity; the
// transaction is number 1, so containers of any other number are what is left of earlier ones.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ipsocket.h"
#include "wifilayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 60000) return 0;
    const uint32_t dir = data[0] % 3;
    const uint32_t capacity = data[1] * 97u;
    const uint32_t wantParams = data[0] / 3 % 7;
    data += 2;
    size -= 2;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
    size_t off = 0;
    while (off < size) {
        ssize_t n = ::send(sv[1], data + off, size - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    ::shutdown(sv[1], SHUT_WR);

    const size_t room = dir == KPL_PTP_FRAME_DIR_NONE ? 4 : capacity < 4 ? 4 : capacity;
    auto* f = static_cast<PTPCommandFrame*>(std::calloc(1, KPL_PTP_FRAME_HEADER + room));
    f->OperationCode = 0x1009;
    f->NumCommandParams = 1;
    f->NumResponseParams = wantParams;
    f->DataDirection = dir;
    f->DataLength = dir == KPL_PTP_FRAME_DIR_NONE ? 0 : capacity;
    kpl::ip::CWiFiLayer layer;
    kpl::ip::initPtpTransactionId();  // the transaction is number 1
    const int r = layer.execPTPOperation(sv[0], f, 1000);
    if (dir == KPL_PTP_FRAME_DIR_IN && f->DataLength > capacity) std::abort();
    if (f->NumResponseParams > wantParams) std::abort();
    const bool answered = r == 0 || r > 0xFF;  // a response container was read
    if (answered && f->NumResponseParams > KPL_PTP_MAX_PARAMS) std::abort();
    if (r != kpl::ip::kIpClosedByCamera) ::close(sv[0]);
    ::close(sv[1]);
    std::free(f);
    return 0;
}
