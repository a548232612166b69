#pragma once
// Containers of the still-image class as they come from bulk in, one transfer at a time: whole
// containers, their lengths checked before use, and the rule that keeps transactions in step.
// A container of another transaction (what is left of one that was cancelled or timed out) is
// read whole, logged with its id, type, code and length, and dropped: it is never taken as an
// answer. Backends hand in the pipe as a read function, so the rule lives here once.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core.h"

namespace kvp::usb::detail {

// One read from bulk in of at most `n` bytes: kErrNone with `got` set (0 is a zero-length
// packet), or an error.
using BulkRead = std::function<int(uint8_t* buffer, size_t n, size_t& got)>;

inline constexpr uint32_t kMaxDataPhase = 256u << 20;  // larger data phases are refused
// What one answer may be preceded by before the pipe counts as out of step for good.
inline constexpr uint64_t kMaxDroppedBytes = uint64_t(kMaxDataPhase) + (1u << 20);
inline constexpr unsigned kMaxDroppedContainers = 64;

// Reads the answer of transaction `tid`: an optional data container, then the response.
// `who` names the camera in log lines.
BackendDevice::Result readAnswer(const BulkRead& read, uint32_t tid, const char* who);

// Reads and drops the containers still waiting on the pipe (after a cancel), until a read
// brings nothing or a bound is passed; the number dropped.
unsigned drainContainers(const BulkRead& read, const char* who);

// The log line of a dropped container (at least a header's worth of bytes).
void logDropped(const char* who, const uint8_t* container, const char* why);

// True, with the log line, when `container` carries a transaction id other than `tid`.
bool foreignTransaction(const Bytes& container, uint32_t tid, const char* who);

}  // namespace kvp::usb::detail
