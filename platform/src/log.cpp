// The system log on standard error. Each line goes out in one write under a lock, so lines
// from different threads never mix.
#include "kvplatform/log.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kvp {

namespace {

std::mutex gLogMutex;

std::string timePrefix() {
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    struct tm local {};
    ::localtime_r(&tv.tv_sec, &local);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  int(tv.tv_usec / 1000));
    return buf;
}

// Expects the caller to hold gLogMutex: write(2) may take just part of the line, and the lock
// keeps the remaining pieces next to the first.
void writeLine(const std::string& line) {
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report it
        }
        p += n;
        left -= size_t(n);
    }
}

}  // namespace

void systemLogV(const char* component, const char* format, va_list args) {
    if (!format) return;
    // The first pass uses up the list it is given, so it works on a copy and leaves args whole for
    // a second pass.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return;
    std::string message;
    // vsnprintf returns the full length without the terminator: 511 fits in small, while 512 needs
    // the second pass into a buffer of 513.
    if (size_t(n) < sizeof small) {
        message.assign(small, size_t(n));
    } else {
        std::vector<char> big(size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, args);
        message.assign(big.data(), size_t(n));
    }
    while (!message.empty() && message.back() == '\n') message.pop_back();

    const std::string head = timePrefix() + (component && *component ? component : "-") + ": ";
    std::lock_guard<std::mutex> lock(gLogMutex);
    size_t start = 0;
    // Runs at least once, so an empty message still gives a line with its head. For "a\nb" the
    // size is 3: the first turn writes "a" and sets start to 2, the second writes "b" and sets it
    // to 4, which ends the loop.
    do {
        size_t end = message.find('\n', start);
        if (end == std::string::npos) end = message.size();
        writeLine(head + message.substr(start, end - start) + "\n");
        start = end + 1;
    } while (start <= message.size());
}

void systemLog(const char* component, const char* format, ...) {
    va_list args;
    va_start(args, format);
    systemLogV(component, format, args);
    va_end(args);
}

void systemLogOnce(const char* key, const char* component, const char* format, ...) {
    static std::mutex onceMutex;
    static std::set<std::string>* said = new std::set<std::string>;  // lives as long as the process
    {
        // insert reports true to just one caller per key, even when several race. A null key
        // counts as the empty one.
        std::lock_guard<std::mutex> lock(onceMutex);
        if (!said->insert(key ? key : "").second) return;
    }
    va_list args;
    va_start(args, format);
    systemLogV(component, format, args);
    va_end(args);
}

}  // namespace kvp
