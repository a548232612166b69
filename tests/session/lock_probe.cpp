// A tethering session as a program of its own takes the machine's single-instance lock: loads
// the session bundle (its test build) beside the fake dispatcher, runs Init and prints
// "init=<result>"; with --hold it keeps the session until its standard input ends. The lock
// tests run it as users they make.
//
//   session_lock_probe BUNDLE DISPATCHER_FOLDER [--umask OCTAL] [--hold]
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvlr/KorvLR.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BUNDLE DISPATCHER_FOLDER [--umask OCTAL] [--hold]\n", argv[0]);
        return 2;
    }
    bool hold = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hold") == 0) hold = true;
        if (std::strcmp(argv[i], "--umask") == 0 && i + 1 < argc) umask(std::strtoul(argv[++i], nullptr, 8));
    }
    const std::string lib = std::string(argv[1]) + "/Contents/MacOS/KorvLR_Pro";
    void* bundle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!bundle) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto setModulePath = reinterpret_cast<PFN_SetModulePath>(dlsym(bundle, "SetModulePath"));
    auto init = reinterpret_cast<PFN_Init>(dlsym(bundle, "Init"));
    auto exit = reinterpret_cast<PFN_Exit>(dlsym(bundle, "Exit"));
    if (!setModulePath || !init || !exit) return 2;
    setModulePath((std::string(argv[2]) + "/KorvLR_Pro.bundle").c_str());
    void* session = nullptr;
    const int32_t r = init(&session, nullptr, 0);
    std::printf("init=%d\n", static_cast<int>(r));
    std::fflush(stdout);
    if (hold) {
        char c;
        while (read(0, &c, 1) > 0) {
        }
    }
    exit(&session);
    dlclose(bundle);
    return 0;
}
