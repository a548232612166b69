#include "ipsocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "kvplatform/ending.h"
#include "kvplatform/log.h"

namespace kpl::ip {

namespace {

uint32_t s_nTransactionID = 0;

constexpr uint8_t kCloseRequest[8] = {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

int secondsOf(uint32_t timeoutMs) {
    // Zero seconds would mean no limit at all on the socket and no wait in poll.
    const uint32_t s = timeoutMs / 1000;
    return s == 0 ? 1 : s > INT_MAX / 1000 ? INT_MAX / 1000 : static_cast<int>(s);
}

void closeSocket(int socket) {
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

}  // namespace

IpTimings& timings() {
    static IpTimings t;
    return t;
}

void initPtpTransactionId() { s_nTransactionID = 0; }
uint32_t incrementPtpTransactionId() { return ++s_nTransactionID; }
uint32_t getPtpTransactionId() { return s_nTransactionID; }

int setSocketTimeout(int option, uint32_t timeoutMs, int socket) {
    timeval tv{};
    tv.tv_sec = secondsOf(timeoutMs);
    tv.tv_usec = 0;
    if (::setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) != 0) return kIpOther;
    return kIpOk;
}

namespace {

// A camera that let a wait of the command time-out or longer pass without sending a byte is
// silent: later waits on its connection count from the start of that silence, so the commands
// queued behind a stalled one do not each wait their whole time-out again. Its next byte ends
// the silence. A shorter wait (a caller that judges a long operation by other means) leaves
// the next one its whole time-out. The library holds one connection at a time.
constexpr std::chrono::milliseconds kSilentAfter(15000);
std::mutex s_silenceLock;
int s_silentSocket = -1;
std::chrono::steady_clock::time_point s_silentSince;

}  // namespace

void forgetSilence(int socket) {
    std::lock_guard<std::mutex> g(s_silenceLock);
    if (s_silentSocket == socket) s_silentSocket = -1;
}

int receiveSub(uint8_t* buffer, size_t offset, size_t count, size_t& received, uint32_t timeoutMs, int socket) {
    received = 0;
    // A camera that sends nothing for the time-out has stalled, however far the read got: the
    // wait runs from the last byte (or the start of the camera's silence). While the process
    // ends, a camera silent for the ending's stall limit has stalled too, and nothing waits
    // past the ending's bound; the wait is cut into slices so that an end that begins
    // meanwhile is seen.
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;
    constexpr Ms kSlice(200);
    const Ms limit(int64_t(secondsOf(timeoutMs)) * 1000);
    auto lastByte = Clock::now();
    bool silent = false;
    {
        std::lock_guard<std::mutex> g(s_silenceLock);
        if (s_silentSocket == socket) {
            lastByte = s_silentSince;
            silent = true;
        }
    }
    while (received < count) {
        const auto now = Clock::now();
        auto until = lastByte + limit;
        if (kvp::processEnding()) {
            until = std::min(until, lastByte + Ms(kvp::kEndingStallMs));
            until = std::min(until, now + Ms(kvp::kEndingBoundMs - kvp::msSinceProcessEnd()));
        }
        const Ms left = std::max(Ms(0), std::chrono::duration_cast<Ms>(until - now));
        pollfd p{socket, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
        if (r < 0) {
            if (errno == EINTR) continue;
            return kIpOther;
        }
        if (r == 0) {
            if (left.count() > 0) continue;
            if (received == 0 && !silent && limit >= kSilentAfter) {
                std::lock_guard<std::mutex> g(s_silenceLock);
                s_silentSocket = socket;
                s_silentSince = lastByte;
            }
            return kIpTimeout;
        }
        ssize_t n = ::recv(socket, buffer + offset + received, count - received, MSG_DONTWAIT);
        if (n > 0) {
            received += static_cast<size_t>(n);
            lastByte = Clock::now();
            kvp::noteBytesArrived(static_cast<uint64_t>(n));
            if (silent) {
                forgetSilence(socket);
                silent = false;
            }
            continue;
        }
        if (n == 0) return kIpOther;  // the camera closed the stream without a close request
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        if (errno == EINPROGRESS || errno == ETIMEDOUT) return kIpTimeout;
        if (errno == ENETUNREACH) return kIpUnreachable;
        return kIpSocketError;
    }
    return kIpOk;
}

int sendErrSocketBufCheck(uint32_t timeoutMs, int socket) {
    if (setSocketTimeout(SO_RCVTIMEO, timeoutMs, socket) != kIpOk) return kIpOther;
    uint8_t got[8];
    size_t n = 0;
    if (receiveSub(got, 0, sizeof got, n, timeoutMs, socket) == kIpOk && std::memcmp(got, kCloseRequest, 8) == 0) {
        closeSocket(socket);
        return kIpClosedByCamera;
    }
    return kIpOk;
}

int sendCommand(const uint8_t* bytes, size_t length, int socket, uint32_t timeoutMs) {
    if (int r = setSocketTimeout(SO_SNDTIMEO, timeoutMs, socket)) return r;
    ssize_t n;
    do {
        n = ::send(socket, bytes, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return static_cast<size_t>(n) < length ? kIpShortSend : kIpOk;
    const int err = errno;
    if (sendErrSocketBufCheck(timeoutMs, socket) == kIpClosedByCamera) return kIpClosedByCamera;
    if (err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT || err == EINPROGRESS) return kIpTimeout;
    if (err == ENETUNREACH) return kIpUnreachable;
    return kIpOther;
}

namespace {

// Reads `count` bytes of a container into buffer + offset. A time-out after the container's
// first byte (`started`, or a byte of this read) leaves the stream inside it, out of step for
// every later transaction: the stream is shut down (the session still closes the descriptor).
int containerPart(uint8_t* buffer, size_t offset, size_t count, uint32_t timeoutMs, int socket, bool started) {
    size_t n = 0;
    const int r = receiveSub(buffer, offset, count, n, timeoutMs, socket);
    // While the process ends, a camera that stalled is not waited for again by what follows.
    if (r == kIpTimeout && (started || n > 0 || kvp::processEnding())) ::shutdown(socket, SHUT_RDWR);
    return r;
}

int dropBytes(uint64_t rest, uint32_t timeoutMs, int socket) {
    uint8_t sink[16384];
    while (rest > 0) {
        const size_t chunk = rest < sizeof sink ? static_cast<size_t>(rest) : sizeof sink;
        if (int r = containerPart(sink, 0, chunk, timeoutMs, socket, true)) return r;
        rest -= chunk;
    }
    return kIpOk;
}

}  // namespace

int receiveHeader(int socket, uint8_t* head, uint32_t& timeoutMs, uint32_t* length, const uint32_t* transaction) {
    if (length) *length = 0;
    if (int r = setSocketTimeout(SO_RCVTIMEO, timeoutMs, socket)) return r;
    const auto start = std::chrono::steady_clock::now();
    const auto wait = std::chrono::seconds(secondsOf(timeoutMs));
    uint64_t skipped = 0;
    for (;;) {
        if (int r = containerPart(head, 0, 4, timeoutMs, socket, false)) return r;
        const uint32_t len = getLE32(head);
        if (length) *length = len;
        if (len == sizeof kCloseRequest) {
            if (int r = containerPart(head, 4, 4, timeoutMs, socket, true)) return r;
            if (std::memcmp(head, kCloseRequest, 8) == 0) {
                closeSocket(socket);
                return kIpClosedByCamera;
            }
            return kIpOther;  // too short for a container
        }
        if (len < kContainerHeader) return kIpOther;
        if (int r = containerPart(head, 4, kContainerHeader - 4, timeoutMs, socket, true)) return r;
        if (!transaction) return kIpOk;
        const uint32_t id = getLE32(head + 8);
        if (id == *transaction) return kIpOk;
        kvp::systemLog("ptpip",
                       "dropped a container of transaction %u (type %u, code 0x%04x, %u bytes): transaction %u "
                       "is current",
                       id, getLE16(head + 4), getLE16(head + 6), len, *transaction);
        skipped += len;
        if (skipped > timings().skipLimitBytes) {
            kvp::systemLog("ptpip", "more than %llu bytes of earlier transactions: the stream is given up",
                           static_cast<unsigned long long>(timings().skipLimitBytes));
            return kIpOther;
        }
        if (int r = dropBytes(len - kContainerHeader, timeoutMs, socket)) return r;
        // Skipping shares the transaction's own wait; what is left of it applies from here.
        const auto used = std::chrono::steady_clock::now() - start;
        if (used >= wait) return kIpTimeout;
        timeoutMs = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(wait - used).count());
        if (int r = setSocketTimeout(SO_RCVTIMEO, timeoutMs, socket)) return r;
    }
}

int receiveCommand(int socket, uint8_t* buffer, size_t capacity, size_t* received, uint32_t timeoutMs,
                   uint32_t* length, const uint32_t* transaction) {
    *received = 0;
    if (length) *length = 0;
    if (capacity < kContainerHeader) return kIpOther;
    uint32_t len = 0;
    const int r = receiveHeader(socket, buffer, timeoutMs, &len, transaction);
    if (length) *length = len;
    if (r) {
        if (r == kIpClosedByCamera) *received = 8;
        return r;
    }
    const size_t take = len < capacity ? len : capacity;
    if (int e = containerPart(buffer, kContainerHeader, take - kContainerHeader, timeoutMs, socket, true)) return e;
    *received = take;
    // The rest of a container longer than the buffer is read and dropped.
    return dropBytes(uint64_t(len) - take, timeoutMs, socket);
}

int execPTPCommandPhase(int socket, PTPCommandFrame* frame, uint32_t timeoutMs) {
    const uint32_t id = incrementPtpTransactionId();
    const uint32_t n = frame->NumCommandParams <= KPL_PTP_MAX_PARAMS ? frame->NumCommandParams : KPL_PTP_MAX_PARAMS;
    uint8_t c[kMaxResponseContainer];
    const size_t len = kContainerHeader + 4 * n;
    putLE32(c, static_cast<uint32_t>(len));
    putLE16(c + 4, kTypeCommand);
    putLE16(c + 6, static_cast<uint16_t>(frame->OperationCode));
    putLE32(c + 8, id);
    for (uint32_t i = 0; i < n; ++i) putLE32(c + kContainerHeader + 4 * i, frame->Params[i]);
    return sendCommand(c, len, socket, timeoutMs);
}

int execPTPDataPhase(int socket, PTPCommandFrame* frame, uint32_t timeoutMs) {
    if (frame->DataDirection == KPL_PTP_FRAME_DIR_OUT) {
        if (frame->DataLength > UINT32_MAX - kContainerHeader) return kIpOther;
        const size_t len = kContainerHeader + frame->DataLength;
        Buffer c(static_cast<uint8_t*>(std::malloc(len)));
        if (!c) return kIpNoMemory;
        putLE32(c.get(), static_cast<uint32_t>(len));
        putLE16(c.get() + 4, kTypeData);
        putLE16(c.get() + 6, static_cast<uint16_t>(frame->OperationCode));
        putLE32(c.get() + 8, getPtpTransactionId());
        std::memcpy(c.get() + kContainerHeader, frame->Data, frame->DataLength);
        return sendCommand(c.get(), len, socket, timeoutMs);
    }
    if (frame->DataDirection != KPL_PTP_FRAME_DIR_IN) return kIpOk;
    return execPTPDataInPhase(socket, frame, frame->Data, frame->DataLength, nullptr, timeoutMs);
}

int execPTPDataInPhase(int socket, PTPCommandFrame* frame, uint8_t* data, uint32_t capacity, uint64_t* announced,
                       uint32_t timeoutMs) {
    if (announced) *announced = 0;
    uint8_t head[kContainerHeader];
    uint32_t length = 0;
    const uint32_t id = getPtpTransactionId();
    if (int r = receiveHeader(socket, head, timeoutMs, &length, &id)) return r;
    const uint16_t type = getLE16(head + 4);
    const uint16_t code = getLE16(head + 6);
    const uint64_t payload = uint64_t(length) - kContainerHeader;
    if (type == kTypeData) {
        // Straight into the caller's room; the excess of a longer container is read and dropped
        // so the response that follows is read in step. The caller sees it used all of its room.
        const uint32_t take = payload < capacity ? static_cast<uint32_t>(payload) : capacity;
        if (int r = containerPart(data, 0, take, timeoutMs, socket, true)) return r;
        if (int r = dropBytes(payload - take, timeoutMs, socket)) return r;
        frame->DataLength = take;
        if (announced) *announced = payload;
        return kIpOk;
    }
    // Nothing but data lands in the caller's room.
    if (int r = dropBytes(payload, timeoutMs, socket)) return r;
    if (type == kTypeResponse) {
        frame->DataLength = 0;
        frame->NumResponseParams = 0;
        frame->ResponseCode = code;
        // A code that could be read as one of our own results is no response at all.
        return code <= 0xFF ? kIpOther : code;
    }
    return kIpUnexpectedContainer;
}

int execPTPResponsePhase(int socket, PTPCommandFrame* frame, uint32_t timeoutMs) {
    uint8_t c[kMaxResponseContainer];
    size_t got = 0;
    uint32_t length = 0;
    const uint32_t id = getPtpTransactionId();
    if (int r = receiveCommand(socket, c, sizeof c, &got, timeoutMs, &length, &id)) return r;
    const uint16_t code = getLE16(c + 6);
    frame->ResponseCode = code;
    uint32_t want = frame->NumResponseParams <= KPL_PTP_MAX_PARAMS ? frame->NumResponseParams : KPL_PTP_MAX_PARAMS;
    const uint32_t present = static_cast<uint32_t>((got - kContainerHeader) / 4);
    if (want > present) want = present;
    for (uint32_t i = 0; i < want; ++i) frame->Params[i] = getLE32(c + kContainerHeader + 4 * i);
    frame->NumResponseParams = want;
    if (code == kResponseOK) return kIpOk;
    return code <= 0xFF ? kIpOther : code;
}

uint32_t getHostAddr(int socket) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return 0;
    return ntohl(a.sin_addr.s_addr);
}

std::string initiatorName(const std::string& raw, const std::tm& now) {
    std::string name = raw;
    const size_t local = name.find(".local");
    if (local != std::string::npos) name.resize(local);
    bool ok = !name.empty() && name.size() <= 25;
    bool allDigits = true;
    for (char ch : name) {
        const bool digit = ch >= '0' && ch <= '9';
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        if (!digit && !letter && ch != '-' && ch != '.') ok = false;
        if (!digit) allDigits = false;
    }
    if (ok && !allDigits && name.back() != '-' && name.back() != '.') return name;
    char buf[32];
    std::snprintf(buf, sizeof buf, "PC%04d%02d%02d%02d%02d", (now.tm_year + 1900) % 10000, now.tm_mon + 1,
                  now.tm_mday, now.tm_hour, now.tm_min);
    return buf;
}

int getHostName(char* name, int* length) {
    if (!name || !length || *length < 26) return kIpOther;
    char raw[129] = {};
    if (::gethostname(raw, 128) != 0) return kIpOther;
    raw[128] = '\0';
    const time_t t = ::time(nullptr);
    std::tm now{};
    if (!::localtime_r(&t, &now)) return kIpOther;
    const std::string n = initiatorName(raw, now);
    std::memcpy(name, n.c_str(), n.size() + 1);
    *length = static_cast<int>(n.size());
    return kIpOk;
}

}  // namespace kpl::ip
