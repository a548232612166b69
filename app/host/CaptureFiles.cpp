/*
 * Stores captured files without replacing what already lies in the folder, and finds names that
 * are still free. WriteFileNoReplace writes under a temporary name and then moves the file to the
 * first target name nobody holds. FolderListing keeps sorted copies of a folder's names and brings
 * them up to date from inotify before it answers. SeqFileMng asks it when handing out numbered or
 * suffixed names, and remembers the base name given to a pair of keys so that later files of the
 * pair share it. Neither class takes a lock here, so calls on one object must not overlap.
 */
#include "kvtether/CaptureFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "kvcommon/raw_file.h"

namespace capturefiles {

namespace {

// Null means the system's write. A replacement has to keep its contract, a byte count or -1 with
// errno set, because WriteFileNoReplace reads errno after a failure.
std::atomic<WriteFunction> gWrite{nullptr};

ssize_t DoWrite(int fd, const void* data, size_t size) {
    // Loaded once, so the test and the call see the same pointer even if SetWriteFunction runs in
    // between.
    WriteFunction f = gWrite.load();
    return f ? f(fd, data, size) : ::write(fd, data, size);
}

// Begins with, ignoring case.
bool BeginsWith(const std::string& listed, const std::string& name) {
    return listed.size() >= name.size() && ::strncasecmp(listed.data(), name.data(), name.size()) == 0;
}

// Owns the directory stream; d is null when the folder could not be opened, so test it before
// reading. Copying is deleted because two owners would close one stream twice.
struct Dir {
    explicit Dir(const std::string& folder) : d(::opendir(folder.c_str())) {}
    ~Dir() {
        if (d) ::closedir(d);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* d;
};

// A temporary name nobody can foresee: 64 bits from the system's generator.
bool RandomTempName(std::string* name) {
    uint64_t bits = 0;
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked; each turn goes on at got until the eight are
    // filled.
    while (got < sizeof bits) {
        const ssize_t n = ::getrandom(reinterpret_cast<char*>(&bits) + got, sizeof bits - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    // Sixteen hex digits and the closing zero. Padding keeps the length fixed: 0x2a becomes
    // 000000000000002a.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    *name = std::string(kTempPrefix) + text;
    return true;
}

// How many taken temporary names are passed over before WriteFileNoReplace gives up with EEXIST.
constexpr int kTempTries = 16;

std::atomic<TempNameFunction> gTempName{nullptr};

bool TempName(std::string* name) {
    TempNameFunction f = gTempName.load();
    return f ? f(name) : RandomTempName(name);
}

}  // namespace

// Cuts at the last dot and leaves the dot in ext, so base + ext is the name again: "a.b.JPG" gives
// "a.b" and ".JPG", "DSCK0001" gives itself and an empty ext. base must not point at name, which
// is read again after *base is written.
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

// Takes off one closing "(n)": "DSCK0001(12)" becomes "DSCK0001" and "A(1)(2)" becomes "A(1)". A
// base without digits in the brackets, such as "A()" or "A(1b)", or with nothing before them, such
// as "(12)", comes back unchanged.
std::string WithoutSuffixNumber(const std::string& base) {
    if (base.size() < 3 || base.back() != ')') return base;
    const size_t open = base.rfind('(');
    if (open == std::string::npos || open + 2 >= base.size() || open == 0) return base;
    for (size_t i = open + 1; i + 1 < base.size(); ++i)
        if (base[i] < '0' || base[i] > '9') return base;
    return base.substr(0, open);
}

// An empty folder counts as the root: the result is "/" + name.
std::string AppendPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Counts up first, unless keepCounter asks for the number of the call before. From counter 7, a
// raw file without a proposed name becomes "DSCK0008.RKV", and a proposed "a.jpg" becomes
// "8-a.jpg". Four digits are a minimum width: 12345 is written in full.
std::string MakeRunningNumberName(int32_t& counter, const std::string& proposed, bool raw, bool keepCounter) {
    if (!keepCounter) ++counter;
    if (!proposed.empty()) return std::to_string(counter) + "-" + proposed;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "DSCK%04d.%s", counter, raw ? "RKV" : "JPG");
    return buffer;
}

// Narrower than the name test in WriteFileNoReplace: besides the slash it also refuses spaces,
// brackets and bytes outside ASCII, so "A(1).JPG" does not pass.
bool IsSafeCardFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-';
    });
}

// Null brings back the system's write; likewise null in SetTempNameFunction brings back the random
// names.
void SetWriteFunction(WriteFunction f) { gWrite.store(f); }

void SetTempNameFunction(TempNameFunction f) { gTempName.store(f); }

// Returns 0 with the name really taken in usedName, or -1 with an errno value in error; both
// pointers may be null. The final name appears only after the data is written, synced and closed,
// so a reader of the folder does not meet a half-written file under it. If "A.JPG" is taken the
// file becomes "A(1).JPG", then "A(2).JPG" and so on.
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
    // The open, the rename and the clean-up go through this descriptor, so they stay in one folder
    // even if the path is pointed elsewhere meanwhile.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return fail(errno);
    // Whatever lies at a temporary name (a file, a folder, a link) is another name's turn.
    std::string temp;
    int fd = -1;
    // Starts as EEXIST to let the loop begin; after that only a taken name earns another try.
    int openError = EEXIST;
    for (int i = 0; i < kTempTries && fd < 0 && openError == EEXIST; ++i) {
        if (!TempName(&temp)) {
            // A name function may fail without setting errno; EIO then keeps the reported error
            // from being 0.
            openError = errno ? errno : EIO;
            break;
        }
        // O_EXCL refuses any existing entry, a dangling link included, so the descriptor is for a
        // file created here.
        fd = ::openat(dfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) openError = errno;
    }
    if (fd < 0) {
        ::close(dfd);
        return fail(openError);
    }
    int e = 0;
    // The process umask may have trimmed the mode passed to openat; this sets exactly 0644.
    if (::fchmod(fd, 0644) != 0) e = errno;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (e == 0 && left > 0) {
        const ssize_t n = DoWrite(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing would repeat without end, so it counts as a full disk.
            e = n == 0 ? ENOSPC : errno;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // Synced before the rename, so that after a power loss the final name does not stand for data
    // that never reached the disk.
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    // Closed whatever happened before; the first error is the one kept.
    if (::close(fd) != 0 && e == 0) e = errno;

    std::string base, ext;
    SplitExtension(name, &base, &ext);
    std::string target = name;
    // After an earlier error the loop is skipped and the temporary is removed below.
    for (int n = 1; e == 0; ++n) {
        // The kernel tests and renames in one step, so a file that appears under the target at the
        // last moment is kept and the next number is tried. Testing first and renaming afterwards
        // would leave a gap.
        int r = ::renameat2(dfd, temp.c_str(), dfd, target.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a hard link never replaces either.
            r = ::linkat(dfd, temp.c_str(), dfd, target.c_str(), 0);
            if (r == 0) ::unlinkat(dfd, temp.c_str(), 0);
        }
        if (r == 0) break;
        // Here errno belongs to the rename or to the link, whichever ran last. EEXIST leads to the
        // next number; another error ends the search, for instance when the suffix makes the name
        // too long.
        if (errno != EEXIST) {
            e = errno;
            break;
        }
        target = base + "(" + std::to_string(n) + ")" + ext;
    }
    if (e != 0) {
        ::unlinkat(dfd, temp.c_str(), 0);
        ::close(dfd);
        // Passes the saved e, because unlinkat and close may have changed errno.
        return fail(e);
    }
    ::fsync(dfd);
    ::close(dfd);
    if (usedName) *usedName = target;
    return 0;
}

// Removes regular files by prefix alone, even one that WriteFileNoReplace is still filling, so
// call it when no write into the folder is under way.
void RemoveLeftovers(const std::string& folder) {
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    // Gathered first and deleted afterwards: removing entries while readdir walks the folder
    // leaves it open which ones it still returns.
    std::vector<std::string> names;
    // fdopendir takes over the descriptor and closedir closes it; the duplicate leaves dfd open
    // for the calls below.
    if (DIR* d = ::fdopendir(::dup(dfd))) {
        while (dirent* ent = ::readdir(d)) {
            if (std::strncmp(ent->d_name, kTempPrefix, std::strlen(kTempPrefix)) == 0) names.emplace_back(ent->d_name);
        }
        ::closedir(d);
    }
    for (const std::string& n : names) {
        struct stat st {};
        // The entry itself is looked at, not what it links to, so a link or folder with the prefix
        // stays.
        if (::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dfd, n.c_str(), 0);
    }
    ::close(dfd);
}

// Sorted by name because readdir promises no order. Names with a leading dot, links, folders and
// devices are left out. A folder that cannot be opened gives the same empty result as an empty
// one.
std::vector<FolderFile> RegularFiles(const std::string& folder) {
    std::vector<FolderFile> files;
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return files;
    if (DIR* d = ::fdopendir(::dup(dfd))) {
        while (dirent* ent = ::readdir(d)) {
            if (ent->d_name[0] == '.') continue;
            struct stat st {};
            // A file deleted since readdir returned it fails here and is passed over.
            if (::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            files.push_back({ent->d_name, uint64_t(st.st_size)});
        }
        ::closedir(d);
    }
    ::close(dfd);
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
    return files;
}

namespace {

enum class HeaderKind { None, Jpeg, Raw };

bool EndsWithIgnoringCase(const std::string& name, const char* tail) {
    const size_t n = std::strlen(tail);
    // Needs at least one character before the tail: "A.JPG" ends with ".JPG", the bare ".JPG" does
    // not count.
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, tail) == 0;
}

// True only when all n bytes were read; a file that ends earlier gives false. Short reads go on
// where they stopped.
bool ReadAt(int fd, uint64_t at, uint8_t* out, size_t n) {
    while (n > 0) {
        const ssize_t r = ::pread(fd, out, n, off_t(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        out += r;
        n -= size_t(r);
        at += uint64_t(r);
    }
    return true;
}

// O_NONBLOCK: a pipe or device put in the folder under an image's name does not hold the open.
HeaderKind KindOfHeader(int dfd, const std::string& name, bool raw) {
    const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return HeaderKind::None;
    HeaderKind kind = HeaderKind::None;
    struct stat st {};
    uint8_t header[kvcommon::kRawHeaderNeeded] = {};
    // Tests the opened descriptor rather than the name, so the file checked is the file read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (!raw) {
            // A JPEG begins with the marker FF D8, followed by the FF of the next marker.
            if (ReadAt(fd, 0, header, 3) && header[0] == 0xFF && header[1] == 0xD8 && header[2] == 0xFF)
                kind = HeaderKind::Jpeg;
        } else {
            uint64_t at = 0, length = 0;
            uint8_t soi[2] = {};
            // The header and the file size give the place of the JPEG inside the raw file, and
            // that place must start with FF D8. A file shorter than the header stays None.
            if (ReadAt(fd, 0, header, sizeof header) &&
                kvcommon::RawJpegPlace(header, uint64_t(st.st_size), &at, &length) && length >= 2 &&
                ReadAt(fd, at, soi, 2) && soi[0] == 0xFF && soi[1] == 0xD8)
                kind = HeaderKind::Raw;
        }
    }
    ::close(fd);
    return kind;
}

}  // namespace

// The extension chooses the test and the content decides: a ".JPG" without a JPEG start is left
// out. The name order of RegularFiles is kept.
std::vector<ImageFile> ImageFiles(const std::string& folder) {
    std::vector<ImageFile> images;
    const std::vector<FolderFile> files = RegularFiles(folder);
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return images;
    for (const FolderFile& f : files) {
        const bool raw = EndsWithIgnoringCase(f.name, ".RKV");
        if (!raw && !EndsWithIgnoringCase(f.name, ".JPG")) continue;
        const HeaderKind kind = KindOfHeader(dfd, f.name, raw);
        if (kind != HeaderKind::None) images.push_back({f.name, f.size, kind == HeaderKind::Raw});
    }
    ::close(dfd);
    return images;
}

}  // namespace capturefiles

using namespace capturefiles;

// ---- Folder listing ----

namespace {

// Folds ASCII letters only, so the order of the sets does not depend on the locale.
std::string Folded(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A name in the set that begins with the prefix: the first name not below it does, if any.
bool AnyBegins(const std::multiset<std::string>& set, const std::string& prefix) {
    // Names that share a prefix stand together in sorted order. With "dsck0001.jpg" and
    // "dsck0003.rkv" in the set, "dsck0002" lands on the second, which does not begin with it, so
    // the answer is false.
    auto it = set.lower_bound(prefix);
    return it != set.end() && it->compare(0, prefix.size(), prefix) == 0;
}

// The events that change which names exist; writing into a file is not among them. IN_ONLYDIR
// makes adding the watch fail when the path is no folder.
constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

FolderListing::FolderListing(std::string folder)
    : folder_(std::move(folder)), notify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderListing::~FolderListing() {
    if (notify_ >= 0) ::close(notify_);
}

// Keeps three sets in step: exact names, lower-case names, and lower-case names less their last
// four characters. A known name returns early, since a second copy in the folded sets would
// outlive the single Erase.
void FolderListing::Insert(const std::string& name) {
    if (!names_.insert(name).second) return;
    folded_.insert(Folded(name));
    if (name.size() >= 4) stems_.insert(Folded(name.substr(0, name.size() - 4)));
}

// Erases through an iterator to take out one copy. Erasing by value would also drop the entry of
// another name that folds alike, as "A.JPG" and "a.jpg" do.
void FolderListing::Erase(const std::string& name) {
    if (names_.erase(name) == 0) return;
    folded_.erase(folded_.find(Folded(name)));
    if (name.size() >= 4) stems_.erase(stems_.find(Folded(name.substr(0, name.size() - 4))));
}

// The disk decides, not the kind of event: for a file created and deleted at once, both
// notifications find it gone. Hidden names are skipped just as ScanDirectory skips them.
void FolderListing::Follow(const std::string& name) {
    if (name.empty() || name[0] == '.') return;
    struct stat st {};
    if (::fstatat(AT_FDCWD, AppendPath(folder_, name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        Insert(name);
    else
        Erase(name);
}

void FolderListing::ListWhole() {
    ++wholeListings_;
    names_.clear();
    folded_.clear();
    stems_.clear();
    if (notify_ >= 0) {
        // The old watch may belong to a folder that no longer lies at this path.
        if (watch_ >= 0) ::inotify_rm_watch(notify_, watch_);
        // Watched before it is listed: a change during the listing is also a notification.
        watch_ = ::inotify_add_watch(notify_, folder_.c_str(), kFolderEvents);
        // Notifications of an earlier watch say nothing about this listing.
        alignas(inotify_event) char drain[4096];
        // The descriptor does not block, so read fails once the queue is empty. Events of the new
        // watch dropped here lose nothing, because the scan that follows sees their result.
        while (::read(notify_, drain, sizeof drain) > 0) {
        }
    }
    for (const std::string& n : SeqFileMng::ScanDirectory(folder_)) Insert(n);
    // Without a watch this stays false, and each Refresh lists the folder anew.
    current_ = watch_ >= 0;
}

// Takes in the changes since the last call; the public questions run it before they look at the
// sets.
void FolderListing::Refresh() {
    if (!current_) {
        ListWhole();
        return;
    }
    // Aligned because the records are read in place.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(notify_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // Steps over the record and its name before the tests, so the continue below cannot
            // meet the same record again.
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (at > n) break;
            // Tested before the watch number, since an overflow record carries -1 there. Events
            // were lost, so only a full listing helps.
            if (e->mask & IN_Q_OVERFLOW) {
                current_ = false;
            } else if (e->wd != watch_) {
                continue;  // an earlier watch's last word
            } else if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                // The folder was deleted, moved or unmounted, and the path may now mean another
                // one.
                current_ = false;
            } else if (e->len > 0) {
                // e->len counts the zero bytes that pad the name; strnlen cuts them off.
                Follow(std::string(e->name, strnlen(e->name, e->len)));
            }
        }
    }
    if (!current_) ListWhole();
}

// A plain prefix test without regard to case: "DSCK0001" is answered by "dsck0001.jpg" and also by
// "DSCK00012.JPG".
bool FolderListing::Begins(const std::string& name) {
    Refresh();
    return AnyBegins(folded_, Folded(name));
}

// The extension is taken as the last four characters, whatever they are, so "A.JPG" is answered by
// "a.rkv". A name shorter than four must match a whole name.
bool FolderListing::BeginsIgnoringExtension(const std::string& name) {
    Refresh();
    if (name.size() < 4) return folded_.count(Folded(name)) > 0;
    return AnyBegins(stems_, Folded(name.substr(0, name.size() - 4)));
}

int FolderListing::FirstFree(const std::function<std::string(int)>& prefixOf) {
    Refresh();
    int n = 1;
    while (AnyBegins(folded_, Folded(prefixOf(n)))) ++n;
    return n;
}

// The smallest n from 1 for which no name begins with head, n and tail, found in one pass. With
// "DSCK0001(1).JPG" and "DSCK0001(3).RKV" present, head "DSCK0001(" and tail ")" give 2.
int FolderListing::FirstFreeNumber(const std::string& head, const std::string& tail) {
    Refresh();
    const std::string h = Folded(head), t = Folded(tail);
    std::vector<int> taken;
    for (auto it = folded_.lower_bound(h); it != folded_.end() && it->compare(0, h.size(), h) == 0; ++it) {
        // Only a number as std::to_string writes it can be a candidate: no sign, no leading 0.
        size_t at = h.size(), end = at;
        int64_t n = 0;
        // Ten digits are enough for INT32_MAX and keep n well inside 64 bits.
        while (end < it->size() && end - at < 10 && (*it)[end] >= '0' && (*it)[end] <= '9')
            n = n * 10 + ((*it)[end++] - '0');
        if (end == at || (*it)[at] == '0' || n > INT32_MAX || it->compare(end, t.size(), t) != 0) continue;
        taken.push_back(int(n));
    }
    // Of k taken numbers one of 1 to k + 1 is free.
    std::vector<bool> used(taken.size() + 2, false);
    // Larger numbers cannot be the answer and are ignored. For 1 and 3 the vector has four places,
    // 1 and 3 are marked, and the search below stops at 2.
    for (int n : taken)
        if (size_t(n) < used.size()) used[size_t(n)] = true;
    int n = 1;
    while (used[size_t(n)]) ++n;
    return n;
}

size_t FolderListing::Size() {
    Refresh();
    return names_.size();
}

// ---- Pair table ----

bool SeqFileMng::Find(const std::string& key1, const std::string& key2, std::string* name) const {
    const int32_t i = FindIndex(key1, key2);
    if (i < 0) return false;
    // name may be null when the caller just asks whether the pair is known.
    if (name) *name = entries_[size_t(i)].name;
    return true;
}

int32_t SeqFileMng::FindIndex(const std::string& key1, const std::string& key2) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key1 == key1 && entries_[i].key2 == key2) return int32_t(i);
    return -1;
}

// A known pair gets the new name but keeps its place, so beyond kMaxEntries the pair that was
// first added longest ago is dropped.
void SeqFileMng::Add(const std::string& key1, const std::string& name, const std::string& key2) {
    const int32_t i = FindIndex(key1, key2);
    if (i >= 0) {
        entries_[size_t(i)].name = name;
        return;
    }
    entries_.push_back({key1, key2, name});
    if (entries_.size() > kMaxEntries) entries_.erase(entries_.begin());
}

// Returns "DSCK" with a four-digit number that no name in the folder begins with, or an empty
// string on failure. A remembered pair gets its earlier name back without a look at the folder or
// the counter.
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
        // A counter file that exists but cannot be opened ends the call instead of restarting at
        // 1.
        if (!f) return std::string();
        char word[32] = {};
        if (std::fscanf(f, "%31s", word) == 1) {
            char* end = nullptr;
            errno = 0;
            const long v = std::strtol(word, &end, 10);
            // errno shows a number too large for long. Text after the digits is ignored, so "12x"
            // counts as 12.
            if (end != word && errno == 0) start = v;
        }
        std::fclose(f);
    }
    if (start < 1 || start > 9999) start = 1;

    FolderListing& listing = Listing(folder);
    long n = start;
    char candidate[16];
    for (;;) {
        std::snprintf(candidate, sizeof candidate, "DSCK%04ld", n);
        if (!listing.Begins(candidate)) break;
        // Wraps from 9999 to 1: with start 9998 and both last numbers taken, 1 is tried next.
        // Coming back to start means that every number is taken.
        n = n == 9999 ? 1 : n + 1;
        if (n == start) return std::string();
    }
    FILE* f = std::fopen(counterPath.c_str(), "w");
    if (!f) return std::string();
    // Stores the number to try next time, again wrapping after 9999.
    const bool written = std::fprintf(f, "%ld", n == 9999 ? 1 : n + 1) > 0;
    // fclose flushes the buffer, so a full disk may show up only here. Without a stored counter no
    // name is given out.
    if (std::fclose(f) != 0 || !written) return std::string();
    if (!doNotRemember) Add(key1, candidate, key2);
    return candidate;
}

// An unreadable folder gives an empty list, like an empty one.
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

// The counterpart of BeginsIgnoringExtension for a given list. If either name has fewer than four
// characters the two must be equal, ignoring case; otherwise both lose their last four first.
// Returns the first position, or -1.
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

// Normally any file with the same base blocks the candidate. For a remembered pair only the full
// name does, so "DSCK0001.JPG" is free beside "DSCK0001.RKV".
bool SeqFileMng::IsFileNameFree(const std::string& candidate, const std::vector<std::string>& list, bool fromTable) {
    if (FindFile(list, WithoutExtension(candidate)) < 0) return true;
    return fromTable && FindFile(list, candidate) < 0;
}

// One listing for each spelling of the path, made at the first request and kept with its watch.
// The pointer in the map lets the reference stay valid when other folders are added.
FolderListing& SeqFileMng::Listing(const std::string& folder) {
    std::unique_ptr<FolderListing>& l = listings_[folder];
    if (!l) l = std::make_unique<FolderListing>(folder);
    return *l;
}

bool SeqFileMng::IsFileNameFree(const std::string& candidate, FolderListing& listing, bool fromTable) {
    if (!listing.Begins(WithoutExtension(candidate))) return true;
    return fromTable && !listing.Begins(candidate);
}

// On success fileName is the chosen name and folder has become the full path. If "DSCK0001.JPG" is
// taken the result is "DSCK0001(1).JPG" and the table keeps "DSCK0001(1)"; an ".RKV" with the same
// keys then becomes "DSCK0001(1).RKV". Nothing is created on disk, so the name is not reserved.
bool SeqFileMng::MakeUniqueFileName(std::string& folder, std::string& fileName, const std::string& key1,
                                    const std::string& key2) {
    if (folder.empty() || fileName.empty()) return false;
    std::string base, ext;
    SplitExtension(fileName, &base, &ext);
    std::string tableName;
    const bool fromTable = Find(key1, key2, &tableName);
    if (fromTable) base = tableName;
    std::string used = base + ext;
    FolderListing& listing = Listing(folder);
    if (!IsFileNameFree(used, listing, fromTable)) {
        // A remembered name that carries its own "(n)" gets the next number, not a second one.
        const std::string root = fromTable ? WithoutSuffixNumber(base) : base;
        auto numbered = [&](int n) { return root + "(" + std::to_string(n) + ")" + ext; };
        // Free as IsFileNameFree(candidate, listing, false) has it: no name begins with the
        // candidate less its extension.
        // With an extension, or no dot at all, the candidate less its extension is
        // root(n): one pass finds it. Otherwise the extension cut falls inside root.
        if (!ext.empty() || root.find('.') == std::string::npos)
            used = numbered(listing.FirstFreeNumber(root + "(", ")"));
        else
            used = numbered(listing.FirstFree([&](int n) { return WithoutExtension(numbered(n)); }));
    }
    // Stored without the extension, because the next file of the pair brings its own.
    Add(key1, WithoutExtension(used), key2);
    fileName = used;
    folder = AppendPath(folder, used);
    return true;
}

// Works without the pair table: a name counts as taken whatever the extension, so "A.JPG" beside
// "A.RKV" becomes "A(1).JPG". As above, folder turns into the full path.
bool SeqFileMng::MakeUniqueFrameFileName(std::string& folder, std::string& fileName) {
    if (folder.empty() || fileName.empty()) return false;
    std::string base, ext;
    SplitExtension(fileName, &base, &ext);
    FolderListing& listing = Listing(folder);
    std::string used = fileName;
    for (int n = 1; listing.BeginsIgnoringExtension(used); ++n) used = base + "(" + std::to_string(n) + ")" + ext;
    fileName = used;
    folder = AppendPath(folder, used);
    return true;
}
