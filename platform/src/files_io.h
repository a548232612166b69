#pragma once
// Small file helpers shared by the file-facing parts of the runtime (not exported).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace kvp::files {

inline std::string errnoText(int err) { return std::strerror(err); }

// Reads a whole regular file of at most maxBytes. Opening with O_NONBLOCK keeps a FIFO or a
// device at that path from blocking us; anything but a regular file is refused.
inline std::optional<std::string> readSmallFile(const std::string& path, size_t maxBytes,
                                                std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return std::nullopt;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(errnoText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return fail(errnoText(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return fail("file too large");
    }
    std::string data;
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // The file may grow under us: read until end of file, but never past the limit.
    while (true) {
        if (got == data.size()) {
            if (data.size() >= maxBytes) {
                char extra;
                ssize_t n;
                do n = ::read(fd, &extra, 1); while (n < 0 && errno == EINTR);
                if (n > 0) {
                    ::close(fd);
                    return fail("file too large");
                }
                break;
            }
            data.resize(std::min(maxBytes, data.size() + 4096));
        }
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(errnoText(e));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    return data;
}

// True when path names an existing entry (of any kind).
inline bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

inline bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A single path component that cannot leave its folder: not empty, not "." or "..", no '/'
// and no NUL.
inline bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace kvp::files
