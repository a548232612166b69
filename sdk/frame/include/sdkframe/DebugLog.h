#pragma once
// The bundle's debug-log entry points. They write nothing: every call still hands its entry
// and exit trace lines to DEBUG_LOG_PRINTF, and they go no further.
#include <cstddef>
#include <cstdint>

#define KVSDK_EXPORT extern "C" __attribute__((visibility("default")))

KVSDK_EXPORT int DEBUG_StartLog(void* opaque);
KVSDK_EXPORT void DEBUG_EndLog(void);
KVSDK_EXPORT int DEBUG_LOG_PRINTF(const char* format, ...) __attribute__((format(printf, 1, 2)));
KVSDK_EXPORT int DEBUG_LOG_WRITE_DATA(const void* data, size_t size);
KVSDK_EXPORT int DEBUG_SaveBinary(void);

namespace kvsdk {
// A pointer argument in a trace line ("0x%08x"): its low 32 bits.
inline unsigned TracePtr(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }
// Stands in for a secret in a trace line: passwords are never formatted.
inline constexpr const char* kTraceHidden = "********";
}  // namespace kvsdk
