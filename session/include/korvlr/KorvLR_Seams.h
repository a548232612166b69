#pragma once
// The seams that only the test build of the session bundle exports (KorvLR_Pro_seams, outside
// the app tree): the bundle's own tests set its clock, its lock folder and its thread start.
#include <cstdint>

#include "korvlr/KorvLR.h"

// Null restores the real clock.
typedef void (*PFN_KorvLR_SetClock)(const KorvLRClock* clock);
// The folder that holds "lock/KVTether.lock" ("/tmp/KORVALUX" by default; null restores it).
typedef void (*PFN_KorvLR_SetLockFolder)(const char* folder);
// Replaces how Init starts the session thread (null: the OS layer's thread).
typedef void (*PFN_KorvLR_SetThreadStarter)(void* (*starter)(int64_t (*proc)(void*), void* arg));
