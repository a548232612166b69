// The catch-all's log line.
#include "kvcamera/KVTLogCaught.h"

#include <cstdarg>
#include <cstdio>
#include <exception>

#include "kvos/korvlr_util.h"

// Logs the exception being handled by rethrowing it to find its type, so both functions need an
// active exception; KVTLogCaughtAt first formats the label, cutting it to 255 characters.
void KVTLogCaught(const char* where) noexcept {
    try {
        // With no exception in flight this ends in std::terminate.
        throw;
    } catch (const std::exception& e) {
        debugmsg("%s exception: %s", where, e.what());
    } catch (...) {
        debugmsg("%s exception", where);
    }
}

void KVTLogCaughtAt(const char* format, ...) noexcept {
    char where[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(where, sizeof where, format, args);
    va_end(args);
    KVTLogCaught(where);
}
