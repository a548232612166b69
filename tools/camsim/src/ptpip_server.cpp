/*
 * Serves the simulated camera over PTP/IP on one thread, one connection at a time. run accepts,
 * and serve does the handshake and then loops: read a command, read its data container if the
 * operation sends one, let Device::execute decide, then write the optional data phase and the
 * response. An outcome can also delay, stall or drop the connection. The eventfd wake_ carries
 * both a stop and a requestClose, told apart by stop_ and closeRequest_.
 */
#include "camsim/ptpip_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <kvcommon/ptpip_ids.h>

#include "button.h"
#include "net.h"

namespace camsim {

namespace {
constexpr int kIoTimeoutMs = 15000;
constexpr size_t kInitRequestSize = 82;
constexpr size_t kAckSize = 68;
constexpr int kMaxInitRequests = 16;
const char* const kChannel = "ptpip";

// The -1 lets cameraIdentifier step over separators in the text form.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::array<uint8_t, 16> cameraIdentifier() {
    // The shared constant is the identifier's text form; its hex digits, in order, are the bytes.
    std::array<uint8_t, 16> id{};
    size_t n = 0;
    // hi holds the first digit of a pair, or -1 between pairs: '4' then 'f' gives 0x4F. Too few
    // digits leave the remaining bytes zero, and digits past 16 bytes are ignored.
    int hi = -1;
    for (const char* p = kvcommon::kDiscoveryGuid; *p && n < id.size(); ++p) {
        int d = hexDigit(*p);
        if (d < 0) continue;
        if (hi < 0) { hi = d; continue; }
        id[n++] = uint8_t(hi << 4 | d);
        hi = -1;
    }
    return id;
}

PtpIpServer::PtpIpServer(Device& device, std::string address, uint16_t port)
    : dev_(device), address_(std::move(address)), port_(port) {}
PtpIpServer::PtpIpServer(Device& device, std::string address)
    : PtpIpServer(device, std::move(address), kvcommon::kPtpIpPort) {}

PtpIpServer::~PtpIpServer() { stop(); }

bool PtpIpServer::start(std::string* error) {
    uint32_t addr;
    if (!net::loopbackAddress(address_, addr)) {
        if (error) *error = "not a loopback address: " + address_;
        return false;
    }
    listen_ = net::listenTcp(addr, port_, error);
    return net::startService(listen_, wake_, stop_, thread_, [this] { run(); });
}

void PtpIpServer::stop() { net::stopService(listen_, wake_, stop_, thread_); }

void PtpIpServer::requestClose() {
    // The flag is set before the wake-up so that the serving thread finds it when it looks. The
    // call does not wait for the connection to close.
    closeRequest_ = true;
    net::wake(wake_);
}

void PtpIpServer::run() {
    while (!stop_) {
        net::Wait w = net::waitFd(listen_, wake_, 1000);
        if (w == net::Wait::Woken) {
            // Tested before the drain, since a stop needs no more waiting.
            if (stop_) break;
            net::drainWake(wake_);
            // Without this reset, a request made while no computer is connected would close the
            // next connection.
            closeRequest_ = false;  // nothing to close
            continue;
        }
        if (w != net::Wait::Ready) continue;
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // With TCP_NODELAY small packets such as a response leave at once instead of waiting for
        // earlier data to be acknowledged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        serve(fd);
        connected_ = false;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

bool PtpIpServer::send(int fd, const std::vector<uint8_t>& bytes) {
    // Recorded before the write, so the record also holds packets whose sending failed.
    dev_.record(kChannel, false, bytes);
    return net::writeAll(fd, bytes.data(), bytes.size(), kIoTimeoutMs);
}

bool PtpIpServer::handshake(int fd) {
    const auto guid = cameraIdentifier();
    // Only the busy answer leads to another round; the other paths return. The bound keeps a
    // device that stays busy from holding the thread for ever.
    for (int i = 0; i < kMaxInitRequests && !stop_; ++i) {
        uint8_t req[kInitRequestSize];
        // The length is read alone first, so a request of another size is recorded and dropped
        // without waiting for 82 bytes.
        if (!net::readExact(fd, wake_, req, 4, kIoTimeoutMs)) return false;
        uint32_t len = getLE32(req);
        if (len != kInitRequestSize) {
            dev_.record(kChannel, true, req, 4);
            return false;
        }
        if (!net::readExact(fd, wake_, req + 4, kInitRequestSize - 4, kIoTimeoutMs)) return false;
        dev_.record(kChannel, true, req, sizeof req);
        if (getLE32(req + 4) != 1) return false;
        if (std::memcmp(req + 8, kvcommon::kInitiatorGuid, 16) != 0) {
            // Not our computer side: a refusal that is not the busy answer.
            Writer w;
            send(fd, w.u32(12).u32(5).u32(ptp::InvalidParameter).take());
            return false;
        }
        if (dev_.takeHandshakeBusy()) {
            Writer w;
            // The connection stays open after the busy answer, and the computer repeats its
            // request on it.
            if (!send(fd, w.u32(12).u32(5).u32(ptp::DeviceBusy).take())) return false;
            continue;
        }
        std::vector<uint8_t> ack(kAckSize, 0);
        putLE32(ack.data(), kAckSize);
        putLE32(ack.data() + 4, 2);
        putLE32(ack.data() + 8, 1);
        std::memcpy(ack.data() + 12, guid.data(), 16);
        // Flipping the bits of one byte is enough to make the identifier differ from the right
        // one.
        if (dev_.badAckIdentifier()) ack[12] ^= 0xFF;
        std::string name = dev_.identity().name;
        // Each character takes two bytes, low byte first, with the high byte left zero. Nineteen
        // characters fill bytes 28 to 65, which leaves 66 and 67 as the terminating zero of the
        // 68-byte packet.
        for (size_t k = 0; k < name.size() && k < 19; ++k) ack[28 + 2 * k] = uint8_t(name[k]);
        return send(fd, ack);
    }
    return false;
}

PtpIpServer::Read PtpIpServer::readContainer(int fd, std::vector<uint8_t>& out, bool idle) {
    uint8_t head[4];
    if (idle) {
        // Between transactions the computer may stay silent for as long as it likes.
        for (;;) {
            // No byte is consumed while waiting, so a wake-up here leaves the stream at a
            // container boundary and serve can simply call again.
            net::Wait w = net::waitFd(fd, wake_, 1000);
            if (w == net::Wait::Woken) return Read::Woken;
            if (w == net::Wait::Ready) break;
            if (w == net::Wait::Error) return Read::Closed;
        }
    }
    net::Wait why;
    if (!net::readExact(fd, wake_, head, 4, kIoTimeoutMs, &why)) return why == net::Wait::Woken ? Read::Woken : Read::Closed;
    uint32_t len = getLE32(head);
    // Eight bytes is the close request: the length followed by 0xFFFFFFFF. It is shorter than a
    // container header, so it must be handled before the range check.
    if (len == 8) {
        uint8_t rest[4];
        if (!net::readExact(fd, wake_, rest, 4, kIoTimeoutMs)) return Read::Closed;
        out.assign(head, head + 4);
        out.insert(out.end(), rest, rest + 4);
        dev_.record(kChannel, true, out);
        return getLE32(rest) == 0xFFFFFFFFu ? Read::CloseRequest : Read::Malformed;
    }
    // Checked before the resize, so a peer's length cannot make the buffer larger than
    // kMaxContainer.
    if (len < kHeaderSize || len > kMaxContainer) {
        dev_.record(kChannel, true, head, 4);
        return Read::Malformed;
    }
    out.resize(len);
    std::memcpy(out.data(), head, 4);
    if (!net::readExact(fd, wake_, out.data() + 4, len - 4, kIoTimeoutMs, &why)) {
        return why == net::Wait::Woken ? Read::Woken : Read::Closed;
    }
    dev_.record(kChannel, true, out);
    return Read::Ok;
}

// Returns false when the connection must end. A stop ends it without a message, a requestClose
// sends the eight-byte close container first, and a stray wake-up lets the connection go on.
// exchange takes the request so that it is served once.
bool PtpIpServer::onWake(int fd) {
    if (stop_) return false;
    net::drainWake(wake_);
    if (!closeRequest_.exchange(false)) return true;
    send(fd, Writer().u32(8).u32(0xFFFFFFFFu).take());
    return false;
}

// Reads and discards without answering until the peer closes, an error comes up or onWake ends it,
// so the computer sees a camera that has gone silent on an open connection.
void PtpIpServer::stallUntilGone(int fd) {
    for (;;) {
        net::Wait w = net::waitFd(fd, wake_, 1000);
        if (w == net::Wait::Woken) {
            if (!onWake(fd)) return;
            continue;
        }
        if (w == net::Wait::Ready) {
            uint8_t sink[256];
            if (::recv(fd, sink, sizeof sink, 0) <= 0) return;
        }
        if (w == net::Wait::Error) return;
    }
}

void PtpIpServer::stallInData(int fd, const uint8_t* head, size_t headBytes, const std::vector<uint8_t>& data) {
    if (!net::writeAll(fd, head, headBytes, kIoTimeoutMs)) return;
    // The header announces the full size but half the payload follows: for 1000 bytes, 500 are
    // sent and the computer waits for the rest.
    if (!net::writeAll(fd, data.data(), data.size() / 2, kIoTimeoutMs)) return;
    stallUntilGone(fd);
}

void PtpIpServer::serve(int fd) {
    if (!handshake(fd)) return;
    connected_ = true;
    // Counts completed handshakes, not accepted connections.
    ++sessions_;
    for (;;) {
        std::vector<uint8_t> bytes;
        Read r = readContainer(fd, bytes, true);
        if (r == Read::Woken) {
            if (!onWake(fd)) return;
            continue;
        }
        if (r != Read::Ok) return;
        Container cmd;
        if (decodeContainer(bytes.data(), bytes.size(), cmd) != DecodeError::None || cmd.type != kCommand) return;
        std::vector<uint8_t> dataIn;
        bool haveData = false;
        if (Device::dataToDevice(cmd.code)) {
            std::vector<uint8_t> db;
            // Unlike the idle read above, a wake-up here also ends the connection, because a
            // half-read data phase cannot be resumed.
            if (readContainer(fd, db, false) != Read::Ok) return;
            Container data;
            if (decodeContainer(db.data(), db.size(), data) != DecodeError::None || data.type != kData ||
                data.transaction != cmd.transaction)
                return;
            dataIn = std::move(data.data);
            haveData = true;
        }
        // A null pointer means the operation had no data phase, which differs from one that
        // carried zero bytes.
        Outcome o = dev_.execute(cmd, haveData ? &dataIn : nullptr);
        if (o.action == Outcome::Drop) return;
        if (o.action == Outcome::Stall) {
            stallUntilGone(fd);
            return;
        }
        if (o.delayMs) {
            // Only a stop cuts the delay short; the computer's next command waits in the socket.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.delayMs);
            // Waits in slices of at most a second: 2500 ms goes as 1000, 1000 and 500. A
            // requestClose ends the delay as well, since onWake then returns false; after a stray
            // wake-up the remaining time is waited out.
            for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
                if (net::waitFd(wake_, -1, int(std::min<int64_t>(left, 1000))) == net::Wait::Ready && !onWake(fd))
                    return;
            }
        }
        if (const std::vector<uint8_t>* d = o.dataPhase()) {
            // The header goes out in front of the payload without joining them in one buffer.
            uint8_t head[kHeaderSize];
            // The length counts the header as well as the payload. The code goes low byte first,
            // so 0x1009 becomes 09 10.
            putLE32(head, uint32_t(kHeaderSize + d->size()));
            head[4] = uint8_t(kData);
            head[5] = 0;
            head[6] = uint8_t(cmd.code);
            head[7] = uint8_t(cmd.code >> 8);
            putLE32(head + 8, cmd.transaction);
            dev_.recordContainer(kChannel, false, head, sizeof head, *d,
                                 o.payload ? o.payloadHash : hashBytes(d->data(), d->size()));
            if (o.stallInData) {
                stallInData(fd, head, sizeof head, *d);
                return;
            }
            // Pacing applies only to an outcome's payload and a non-zero pace; other data phases
            // go out at full speed.
            if (o.payload && dev_.transferPace()) {
                if (!writePaced(fd, wake_, head, sizeof head, *d, dev_.transferPace(), kIoTimeoutMs)) return;
            } else if (!net::writeAll2(fd, head, sizeof head, d->data(), d->size(), kIoTimeoutMs)) {
                return;
            }
        }
        // The response must follow the whole data phase, so a failed write above returns before
        // reaching it.
        if (!send(fd, encodeContainer(o.response))) return;
    }
}

}  // namespace camsim
