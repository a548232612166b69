// The debug log: every call opens the file for appending, writes one line and closes it, so
// creating or removing its folder switches the log on or off without a restart.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "kvos/korvlr_util.h"

namespace {

// One byte goes to the final null.
constexpr size_t kMessageSize = 10240;

std::mutex g_pathLock;
std::string g_logPath;
void* g_appInstance = nullptr;
void* g_mainWindow = nullptr;

// Returns a copy made under the lock, so callers do their file work without holding it while
// InitLogFile may replace the path.
std::string logPath() {
    std::lock_guard<std::mutex> lock(g_pathLock);
    return g_logPath;
}

// The log's folder, opened as OpenPrivateFolder opens it; on success *name points at the
// file name.
int openLogFolder(const std::string& path, std::string* name) {
    // "/tmp/kvdbg/kv_plugin.log" splits into "/tmp/kvdbg" and "kv_plugin.log"; a bare name belongs
    // to the current folder and "/x.log" to the root.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path that ends in a slash names no file.
    if (name->empty()) return -1;
    return OpenPrivateFolder(folder.c_str());
}

}  // namespace

extern "C" {

int OpenPrivateFolder(const char* folder) {
    if (!folder || !*folder) return -1;
    int dfd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return -1;
    struct stat st{};
    // The checks run on the open descriptor, so they hold for the very folder the caller goes on
    // to use, even if the path is renamed meanwhile.
    if (fstat(dfd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(dfd);
        return -1;
    }
    return dfd;
}

void InitLogFile(const char* path) {
    try {
        std::string p = path ? path : "";
        std::string name;
        int dfd = p.empty() ? -1 : openLogFolder(p, &name);
        if (dfd >= 0) {
            // The result is not needed: on a first run there is no old file to remove.
            unlinkat(dfd, name.c_str(), 0);
            close(dfd);
        }
        // The path is stored even when the folder is missing, so logging starts once the folder
        // appears. A null or empty path switches the log off.
        std::lock_guard<std::mutex> lock(g_pathLock);
        g_logPath = p;
    } catch (...) {
    }
}

void debugmsgV(const char* format, va_list args) {
    if (!format) return;
    char message[kMessageSize];
    int n = vsnprintf(message, sizeof message, format, args);
    if (n < 0) return;
    // vsnprintf returns the length the full message would have had, so for 20,000 bytes n lies
    // beyond the buffer. The length is measured on the cut text instead.
    size_t len = strnlen(message, sizeof message - 1);
    try {
        std::string path = logPath();
        if (path.empty()) return;
        std::string name;
        int dfd = openLogFolder(path, &name);
        if (dfd < 0) return;
        // With O_NONBLOCK the open cannot hang on a pipe that has no reader; the check below then
        // turns away whatever is not a regular file of this user.
        int fd = openat(dfd, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        close(dfd);
        if (fd < 0) return;
        struct stat st{};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            close(fd);
            return;
        }
        timeval tv{};
        gettimeofday(&tv, nullptr);
        time_t secs = tv.tv_sec;
        tm local{};
        localtime_r(&secs, &local);
        // With a four-digit year the stamp takes 24 characters, so 32 leaves room for it, its null
        // and the line feed added below.
        std::string line(32 + len, '\0');
        int stamp = snprintf(line.data(), line.size(), "%04d/%02d/%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900,
                             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                             static_cast<int>(tv.tv_usec / 1000));
        line.resize(stamp > 0 ? static_cast<size_t>(stamp) : 0);
        line.append(message, len);
        line.push_back('\n');
        // One write per line, so lines of concurrent callers never interleave.
        ssize_t w = write(fd, line.data(), line.size());
        (void)w;
        close(fd);
    } catch (...) {
    }
}

void debugmsg(const char* format, ...) {
    va_list args;
    va_start(args, format);
    debugmsgV(format, args);
    va_end(args);
}

void SetAppInstance(void* instance) { g_appInstance = instance; }
void* GetAppInstance() { return g_appInstance; }
void SetMainWindowHandle(void* window) { g_mainWindow = window; }
void* GetMainWindowHandle() { return g_mainWindow; }

}  // extern "C"
