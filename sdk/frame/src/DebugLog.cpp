#include "sdkframe/DebugLog.h"

#include <cstdarg>
#include <cstdio>

// The lines are formatted, as every call's trace is, but not written anywhere.
KVSDK_EXPORT int DEBUG_StartLog(void*) { return 1; }

KVSDK_EXPORT void DEBUG_EndLog(void) {}

KVSDK_EXPORT int DEBUG_LOG_PRINTF(const char* format, ...) {
    if (!format) return 1;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return 1;
}

KVSDK_EXPORT int DEBUG_LOG_WRITE_DATA(const void*, size_t) { return 1; }

KVSDK_EXPORT int DEBUG_SaveBinary(void) { return 1; }
