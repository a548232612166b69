#pragma once
// The hand-kept reference counts of controllers and window-layout objects: atomic, and only
// the step from 1 to 0 frees the object.
#include <atomic>
#include <cstdint>

// Drops one reference; true when it was the last. A count already at 0 or below is a fault of
// the caller: it is logged and left as it is.
bool KVTDropReference(std::atomic<int32_t>& count, const char* owner, int32_t id);
