#pragma once
// Socket helpers of the PTP-over-IP device layer: whole containers on one TCP connection,
// the transaction counter and the computer's identity in the init request.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "kpl/kpl.h"

namespace kpl::ip {

// Result codes of the layer (0 success; any other value a PTP response code).
inline constexpr int kIpOk = 0;
inline constexpr int kIpNoMemory = 1;
inline constexpr int kIpUnreachable = 3;
inline constexpr int kIpTimeout = 4;
inline constexpr int kIpUnexpectedContainer = 5;
inline constexpr int kIpShortSend = 17;
inline constexpr int kIpClosedByCamera = 18;
inline constexpr int kIpSocketError = 33;
inline constexpr int kIpInvalidSocket = 129;
inline constexpr int kIpOther = 255;

inline constexpr size_t kContainerHeader = 12;
inline constexpr size_t kMaxResponseContainer = kContainerHeader + 4 * KPL_PTP_MAX_PARAMS;
inline constexpr uint16_t kTypeCommand = 1;
inline constexpr uint16_t kTypeData = 2;
inline constexpr uint16_t kTypeResponse = 3;
inline constexpr uint16_t kResponseOK = 0x2001;

// Waits and time-outs of the layer, in milliseconds, and its one byte bound. Tests shorten them.
struct IpTimings {
    uint32_t connectWaitMs = 15000;     // a connect still in progress
    uint32_t handshakeTimeoutMs = 15000;
    uint32_t busyWaitMs = 500;          // between init requests the camera answered busy
    uint32_t closeTimeoutMs = 15000;    // sending the close request
    uint32_t discoveryWindowMs = 5000;  // collecting NOTIFY answers
    uint32_t discoverySocketTimeoutMs = 5000;
    uint64_t skipLimitBytes = 1ull << 30;  // of earlier transactions' answers, before one's own
};
IpTimings& timings();

// Byte helpers, little-endian.
inline uint32_t getLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t getLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void putLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void putLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The transaction id of the most recent command, shared by the library.
void initPtpTransactionId();
uint32_t incrementPtpTransactionId();
uint32_t getPtpTransactionId();

// SO_SNDTIMEO or SO_RCVTIMEO in whole seconds (below one second counts as one).
int setSocketTimeout(int option, uint32_t timeoutMs, int socket);
// Sends one whole container with a single call.
int sendCommand(const uint8_t* bytes, size_t length, int socket, uint32_t timeoutMs);
// Reads one whole container. At most `capacity` bytes are placed in the buffer; the rest of a
// longer container is read and dropped so the next container starts in step. `received` is
// the number placed in the buffer, `length` (may be null) the container's own length field.
// A close request from the camera shuts the socket down, closes it and gives 18.
// With `transaction` given, a container of any other transaction (the late answer of one that
// timed out) is read whole, logged and dropped, until one of `transaction` comes: within the
// time-out (a time-out between containers gives 4 and leaves the stream in step) and
// timings().skipLimitBytes (passed: 255). A time-out inside a container shuts the stream down.
int receiveCommand(int socket, uint8_t* buffer, size_t capacity, size_t* received, uint32_t timeoutMs,
                   uint32_t* length = nullptr, const uint32_t* transaction = nullptr);
// Reads the 12-byte header of one container into `head`, with the close request and the
// skipping of other transactions' containers as in receiveCommand; `timeoutMs` becomes what is
// left of the wait for the rest of the container.
int receiveHeader(int socket, uint8_t* head, uint32_t& timeoutMs, uint32_t* length, const uint32_t* transaction);
// Reads exactly `count` bytes into buffer + offset. After a wait of 15 s or more that timed out
// without a byte, the next waits on the same socket count from the start of that silence until
// a byte comes. While the process ends, 5 s without a byte is a time-out.
int receiveSub(uint8_t* buffer, size_t offset, size_t count, size_t& received, uint32_t timeoutMs, int socket);
// Forgets the silence of a socket that is closed or opened anew.
void forgetSilence(int socket);
// After a failed send: a close request already waiting from the camera gives 18.
int sendErrSocketBufCheck(uint32_t timeoutMs, int socket);

// The three phases of one transaction.
int execPTPCommandPhase(int socket, PTPCommandFrame* frame, uint32_t timeoutMs);
int execPTPDataPhase(int socket, PTPCommandFrame* frame, uint32_t timeoutMs);
int execPTPResponsePhase(int socket, PTPCommandFrame* frame, uint32_t timeoutMs);
// The incoming data phase received straight into `data` (room for `capacity` bytes); the frame's
// data length becomes the bytes placed there and `announced` (may be null) the payload length
// the camera sent, which may exceed the room.
int execPTPDataInPhase(int socket, PTPCommandFrame* frame, uint8_t* data, uint32_t capacity, uint64_t* announced,
                       uint32_t timeoutMs);

// Local IPv4 address of a connected socket, first octet most significant; 0 when unknown.
uint32_t getHostAddr(int socket);
// The computer's name for the init request (at most 25 characters).
int getHostName(char* name, int* length);
// The rule behind getHostName: `raw` is the system's host name, `now` the local time.
std::string initiatorName(const std::string& raw, const std::tm& now);

}  // namespace kpl::ip
