// Runs the test binary under libumockdev-preload: before anything else, a process without it
// re-executes itself with the library in LD_PRELOAD. The address sanitizer's runtime, if mapped, goes
// first in the list, as it insists on being the first library loaded.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";
constexpr const char* kMarker = "KVP_UMOCKDEV_REEXEC";

// The path of a mapped library whose file name starts with `stem`, or "".
std::string mapped(const char* stem) {
    FILE* f = std::fopen("/proc/self/maps", "r");
    if (!f) return {};
    char line[1024];
    std::string found;
    while (std::fgets(line, sizeof line, f)) {
        const char* path = std::strchr(line, '/');
        if (!path) continue;
        const char* base = std::strrchr(path, '/') + 1;
        if (std::strncmp(base, stem, std::strlen(stem)) == 0) {
            found.assign(path, std::strcspn(path, "\n"));
            break;
        }
    }
    std::fclose(f);
    return found;
}

__attribute__((constructor)) void reexecUnderUmockdev(int argc, char** argv, char**) {
    (void)argc;
    if (!mapped("libumockdev-preload").empty()) return;
    if (const char* m = std::getenv(kMarker); m && *m) {
        std::fprintf(stderr,
                     "FATAL: %s could not be preloaded; install umockdev (Debian packages umockdev and "
                     "libumockdev-dev)\n",
                     kPreload);
        std::_Exit(3);
    }
    std::string list;
    for (const char* runtime : {"libasan.so", "libclang_rt.asan"}) {
        std::string path = mapped(runtime);
        if (!path.empty()) {
            list = path + ":";
            break;
        }
    }
    list += kPreload;
    if (const char* old = std::getenv("LD_PRELOAD"); old && *old) list += std::string(":") + old;
    setenv("LD_PRELOAD", list.c_str(), 1);
    setenv(kMarker, "1", 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "FATAL: cannot re-execute the test under %s: %s\n", kPreload, std::strerror(errno));
    std::_Exit(3);
}

}  // namespace
