#pragma once
// What the benchmarks that run tethrix share: its resident memory, and a scratch folder of
// its own (saved images and the single-instance lock stay in it) with the options that use it.
#include <stdlib.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kvhost/tether.h"

namespace kvbench {

inline long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Made under /tmp, removed on every way out; declared before the Tether, so it goes after it.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* stem) : path_(std::string("/tmp/") + stem + "-XXXXXX") {
        if (!mkdtemp(path_.data())) path_.clear();
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // tethrix from the build tree over the session with its seams, saving and locking in here.
    kvhost::TetherOptions tetherOptions(const std::string& buildDir, const std::string& sessionBundle) const {
        kvhost::TetherOptions o;
        o.appTree = buildDir + "/tethrix.app";
        o.folder = path_;
        o.sessionBundle = sessionBundle;
        o.lockFolder = path_ + "/lock";
        return o;
    }

private:
    std::string path_;
};

}  // namespace kvbench
