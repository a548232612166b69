#include "kvtether/CaptureFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace capturefiles {

namespace {

std::atomic<WriteFunction> gWrite{nullptr};

ssize_t DoWrite(int fd, const void* data, size_t size) {
    WriteFunction f = gWrite.load();
    return f ? f(fd, data, size) : ::write(fd, data, size);
}

// Begins with, ignoring case.
bool BeginsWith(const std::string& listed, const std::string& name) {
    return listed.size() >= name.size() && ::strncasecmp(listed.data(), name.data(), name.size()) == 0;
}

struct Dir {
    explicit Dir(const std::string& folder) : d(::opendir(folder.c_str())) {}
    ~Dir() {
        if (d) ::closedir(d);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* d;
};

std::atomic<uint32_t> gTempSerial{0};

}  // namespace

void SplitExtension(const std::string& name, std::string* base, std::string* ext) {
    const size_t dot = name.rfind('.');
    *base = dot == std::string::npos ? name : name.substr(0, dot);
    *ext = dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string WithoutExtension(const std::string& name) {
    std::string base, ext;
    SplitExtension(name, &base, &ext);
    return base;
}

std::string WithoutSuffixNumber(const std::string& base) {
    if (base.size() < 3 || base.back() != ')') return base;
    const size_t open = base.rfind('(');
    if (open == std::string::npos || open + 2 >= base.size() || open == 0) return base;
    for (size_t i = open + 1; i + 1 < base.size(); ++i)
        if (base[i] < '0' || base[i] > '9') return base;
    return base.substr(0, open);
}

std::string AppendPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string MakeRunningNumberName(int32_t& counter, const std::string& proposed, bool raw, bool keepCounter) {
    if (!keepCounter) ++counter;
    if (!proposed.empty()) return std::to_string(counter) + "-" + proposed;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "DSCK%04d.%s", counter, raw ? "RKV" : "JPG");
    return buffer;
}

bool IsSafeCardFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-';
    });
}

void SetWriteFunction(WriteFunction f) { gWrite.store(f); }

int WriteFileNoReplace(const std::string& folder, const std::string& name, const void* data, size_t size,
                       std::string* usedName, int* error) {
    auto fail = [&](int e) {
        if (error) *error = e;
        return -1;
    };
    // One name inside the folder, never a path.
    if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return fail(EINVAL);
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return fail(errno);
    const std::string temp = std::string(kTempPrefix) + std::to_string(::getpid()) + "-" +
                             std::to_string(gTempSerial.fetch_add(1)) + "-" + std::to_string(std::rand());
    const int fd = ::openat(dfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        ::close(dfd);
        return fail(e);
    }
    int e = 0;
    if (::fchmod(fd, 0644) != 0) e = errno;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (e == 0 && left > 0) {
        const ssize_t n = DoWrite(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            e = n == 0 ? ENOSPC : errno;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && e == 0) e = errno;

    std::string base, ext;
    SplitExtension(name, &base, &ext);
    std::string target = name;
    for (int n = 1; e == 0; ++n) {
        int r = ::renameat2(dfd, temp.c_str(), dfd, target.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a hard link never replaces either.
            r = ::linkat(dfd, temp.c_str(), dfd, target.c_str(), 0);
            if (r == 0) ::unlinkat(dfd, temp.c_str(), 0);
        }
        if (r == 0) break;
        if (errno != EEXIST) {
            e = errno;
            break;
        }
        target = base + "(" + std::to_string(n) + ")" + ext;
    }
    if (e != 0) {
        ::unlinkat(dfd, temp.c_str(), 0);
        ::close(dfd);
        return fail(e);
    }
    ::fsync(dfd);
    ::close(dfd);
    if (usedName) *usedName = target;
    return 0;
}

void RemoveLeftovers(const std::string& folder) {
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    std::vector<std::string> names;
    if (DIR* d = ::fdopendir(::dup(dfd))) {
        while (dirent* ent = ::readdir(d)) {
            if (std::strncmp(ent->d_name, kTempPrefix, std::strlen(kTempPrefix)) == 0) names.emplace_back(ent->d_name);
        }
        ::closedir(d);
    }
    for (const std::string& n : names) {
        struct stat st {};
        if (::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dfd, n.c_str(), 0);
    }
    ::close(dfd);
}

std::vector<FolderFile> RegularFiles(const std::string& folder) {
    std::vector<FolderFile> files;
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return files;
    if (DIR* d = ::fdopendir(::dup(dfd))) {
        while (dirent* ent = ::readdir(d)) {
            if (ent->d_name[0] == '.') continue;
            struct stat st {};
            if (::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            files.push_back({ent->d_name, uint64_t(st.st_size)});
        }
        ::closedir(d);
    }
    ::close(dfd);
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
    return files;
}

}  // namespace capturefiles

using namespace capturefiles;

// ---- Pair table ----

bool SeqFileMng::Find(const std::string& key1, const std::string& key2, std::string* name) const {
    const int32_t i = FindIndex(key1, key2);
    if (i < 0) return false;
    if (name) *name = entries_[size_t(i)].name;
    return true;
}

int32_t SeqFileMng::FindIndex(const std::string& key1, const std::string& key2) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key1 == key1 && entries_[i].key2 == key2) return int32_t(i);
    return -1;
}

void SeqFileMng::Add(const std::string& key1, const std::string& name, const std::string& key2) {
    const int32_t i = FindIndex(key1, key2);
    if (i >= 0) {
        entries_[size_t(i)].name = name;
        return;
    }
    entries_.push_back({key1, key2, name});
    if (entries_.size() > kMaxEntries) entries_.erase(entries_.begin());
}

std::string SeqFileMng::GetSeqFileName(const std::string& folder, const std::string& key1, const std::string& key2,
                                       bool doNotRemember) {
    std::string name;
    if (!doNotRemember && Find(key1, key2, &name)) return name;
    const std::string counterPath = AppendPath(counterFolder_, ".seq");
    ::mkdir(counterFolder_.c_str(), 0755);
    long start = 1;
    struct stat st {};
    if (::stat(counterPath.c_str(), &st) == 0) {
        FILE* f = std::fopen(counterPath.c_str(), "r");
        if (!f) return std::string();
        char word[32] = {};
        if (std::fscanf(f, "%31s", word) == 1) {
            char* end = nullptr;
            errno = 0;
            const long v = std::strtol(word, &end, 10);
            if (end != word && errno == 0) start = v;
        }
        std::fclose(f);
    }
    if (start < 1 || start > 9999) start = 1;

    const std::vector<std::string> list = ScanDirectory(folder);
    long n = start;
    char candidate[16];
    for (;;) {
        std::snprintf(candidate, sizeof candidate, "DSCK%04ld", n);
        if (FindFile(list, candidate) < 0) break;
        n = n == 9999 ? 1 : n + 1;
        if (n == start) return std::string();
    }
    FILE* f = std::fopen(counterPath.c_str(), "w");
    if (!f) return std::string();
    const bool written = std::fprintf(f, "%ld", n == 9999 ? 1 : n + 1) > 0;
    if (std::fclose(f) != 0 || !written) return std::string();
    if (!doNotRemember) Add(key1, candidate, key2);
    return candidate;
}

std::vector<std::string> SeqFileMng::ScanDirectory(const std::string& folder) {
    std::vector<std::string> names;
    Dir dir(folder);
    if (!dir.d) return names;
    while (dirent* ent = ::readdir(dir.d)) {
        if (ent->d_name[0] != '.') names.emplace_back(ent->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int32_t SeqFileMng::FindFile(const std::vector<std::string>& list, const std::string& name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (BeginsWith(list[i], name)) return int32_t(i);
    return -1;
}

int32_t SeqFileMng::FindFileIgnoringExtension(const std::vector<std::string>& list, const std::string& name) {
    const bool wholeName = name.size() < 4;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string& listed = list[i];
        if (wholeName || listed.size() < 4) {
            if (listed.size() == name.size() && ::strcasecmp(listed.c_str(), name.c_str()) == 0) return int32_t(i);
            continue;
        }
        if (BeginsWith(listed.substr(0, listed.size() - 4), name.substr(0, name.size() - 4))) return int32_t(i);
    }
    return -1;
}

bool SeqFileMng::IsFileNameFree(const std::string& candidate, const std::vector<std::string>& list, bool fromTable) {
    if (FindFile(list, WithoutExtension(candidate)) < 0) return true;
    return fromTable && FindFile(list, candidate) < 0;
}

bool SeqFileMng::MakeUniqueFileName(std::string& folder, std::string& fileName, const std::string& key1,
                                    const std::string& key2) {
    if (folder.empty() || fileName.empty()) return false;
    std::string base, ext;
    SplitExtension(fileName, &base, &ext);
    std::string tableName;
    const bool fromTable = Find(key1, key2, &tableName);
    if (fromTable) base = tableName;
    std::string used = base + ext;
    const std::vector<std::string> list = ScanDirectory(folder);
    if (!IsFileNameFree(used, list, fromTable)) {
        // A remembered name that carries its own "(n)" gets the next number, not a second one.
        const std::string root = fromTable ? WithoutSuffixNumber(base) : base;
        for (int n = 1;; ++n) {
            used = root + "(" + std::to_string(n) + ")" + ext;
            if (IsFileNameFree(used, list, false)) break;
        }
    }
    Add(key1, WithoutExtension(used), key2);
    fileName = used;
    folder = AppendPath(folder, used);
    return true;
}

bool SeqFileMng::MakeUniqueFrameFileName(std::string& folder, std::string& fileName) {
    if (folder.empty() || fileName.empty()) return false;
    std::string base, ext;
    SplitExtension(fileName, &base, &ext);
    const std::vector<std::string> list = ScanDirectory(folder);
    std::string used = fileName;
    for (int n = 1; FindFileIgnoringExtension(list, used) >= 0; ++n) used = base + "(" + std::to_string(n) + ")" + ext;
    fileName = used;
    folder = AppendPath(folder, used);
    return true;
}
