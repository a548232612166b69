// The live-view seam's fields: atomics that a reader loads whole.
#include "kvcontrollers/KVLiveViewController.h"

// The persisted aspect is read and written through its address as four bytes.
static_assert(sizeof(std::atomic<float>) == sizeof(float) && std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);
static_assert(sizeof(KVTLiveViewSuspend) == 6 * sizeof(int64_t));
