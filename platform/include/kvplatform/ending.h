#pragma once
// The process's end, as its camera transfers see it. Once the end has begun, a wait for a
// camera that sends nothing for `kEndingStallMs` is given up (a transfer whose bytes keep
// coming still finishes), and nothing waits past `kEndingBoundMs` from the end's start. The
// bytes that arrive are counted, so that the shutdown's watchdog can tell a slow transfer
// from a stuck one. Process-wide, thread-safe, shared by every library of the process.
#include <cstdint>

#include "kvplatform/export.h"

namespace kvp {

// Longer than any pause of a transfer that moves, short beside the host's patience.
inline constexpr int64_t kEndingStallMs = 5000;
// The most a shutdown waits for the shot in hand: a 34 MB RAW and its JPEG over a link of a
// quarter of a megabyte a second. Past it the images stay on the camera for the next session.
inline constexpr int64_t kEndingBoundMs = 300000;

// Marks the start of the end; later calls keep the first start.
KVP_API void beginProcessEnd();
KVP_API bool processEnding();
// Milliseconds since the end began; 0 while it has not.
KVP_API int64_t msSinceProcessEnd();
// Counts bytes that arrived from a camera.
KVP_API void noteBytesArrived(uint64_t bytes);
KVP_API uint64_t bytesArrived();
// Back to "not ending", for tests that end several times in one process.
KVP_API void resetProcessEnd();

}  // namespace kvp
