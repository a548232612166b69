#pragma once
// Naming and writing of captured image files: the running-number names, the numbered "DSCK"
// names with their ".seq" counter, the pair table that gives the second file of a RAW+JPEG
// shot the name of the first, the "(n)" suffix, and a write that never leaves a partial file
// under an image name nor replaces one already there.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The names of one folder's entries not beginning with "." (files and folders alike), kept up
// to date from the folder's change notifications and searched by prefix ignoring case, so that
// a name search costs the same in an empty folder and in one of 50,000 entries. The folder is
// listed whole at the first search, and again only when the notifications cannot vouch for the
// names (their queue overflowed, the folder went or was replaced); without notifications it is
// listed at every search. A folder that cannot be listed holds no names.
class FolderListing {
public:
    explicit FolderListing(std::string folder);
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    const std::string& Folder() const { return folder_; }
    // A listed name begins with the name, ignoring case.
    bool Begins(const std::string& name);
    // The same with the last four characters of both left out; whole names are compared when
    // the name is shorter than four characters.
    bool BeginsIgnoringExtension(const std::string& name);
    // The first n from 1 for which no listed name begins with prefixOf(n), ignoring case. The
    // notifications are looked at once for the whole search, so that each "(n)" already taken
    // costs a look in memory, not a system call.
    int FirstFree(const std::function<std::string(int)>& prefixOf);
    // The same for prefixOf(n) = head + n in decimal + tail, found in one pass over the names
    // that begin with head, so each "(n)" already taken costs no search of its own.
    int FirstFreeNumber(const std::string& head, const std::string& tail);
    size_t Size();
    // Times the folder was listed whole (for tests).
    uint64_t WholeListings() const { return wholeListings_; }

private:
    void Refresh();
    void ListWhole();
    void Follow(const std::string& name);  // the entry is there or not: the names follow
    void Insert(const std::string& name);
    void Erase(const std::string& name);

    std::string folder_;
    int notify_ = -1;
    int watch_ = -1;
    bool current_ = false;
    std::set<std::string> names_;         // as they are
    std::multiset<std::string> folded_;   // in small letters
    std::multiset<std::string> stems_;    // in small letters, less their last four characters
    uint64_t wholeListings_ = 0;
};

struct SeqFileInfo {
    std::string key1;  // proposed name without its extension
    std::string key2;  // capture date text
    std::string name;  // name given, without its extension
};

class SeqFileMng {
public:
    static constexpr size_t kMaxEntries = 32;

    // The folder that holds the ".seq" counter file (the session's default folder).
    void SetCounterFolder(const std::string& folder) { counterFolder_ = folder; }

    bool Find(const std::string& key1, const std::string& key2, std::string* name) const;
    int32_t FindIndex(const std::string& key1, const std::string& key2) const;
    void Add(const std::string& key1, const std::string& name, const std::string& key2);
    void Clear() { entries_.clear(); }
    const std::vector<SeqFileInfo>& Entries() const { return entries_; }

    // A free "DSCK%04d" name (no extension) from the counter file, or empty.
    std::string GetSeqFileName(const std::string& folder, const std::string& key1, const std::string& key2,
                               bool doNotRemember);

    // Names of the folder's entries not beginning with ".", by byte value; empty when unlistable.
    static std::vector<std::string> ScanDirectory(const std::string& folder);
    // Index of the first listed name beginning with the name, ignoring case; -1 when none.
    static int32_t FindFile(const std::vector<std::string>& list, const std::string& name);
    // The same with the last four characters of both left out; whole names are compared when
    // either is shorter than four characters.
    static int32_t FindFileIgnoringExtension(const std::vector<std::string>& list, const std::string& name);
    static bool IsFileNameFree(const std::string& candidate, const std::vector<std::string>& list, bool fromTable);

    // On success the file name is the one used and the folder the file's full path.
    bool MakeUniqueFileName(std::string& folder, std::string& fileName, const std::string& key1,
                            const std::string& key2);
    bool MakeUniqueFrameFileName(std::string& folder, std::string& fileName);

    // The listing of a folder that this table names files in, kept for the table's life.
    FolderListing& Listing(const std::string& folder);

private:
    bool IsFileNameFree(const std::string& candidate, FolderListing& listing, bool fromTable);

    std::vector<SeqFileInfo> entries_;
    std::string counterFolder_;
    std::map<std::string, std::unique_ptr<FolderListing>> listings_;
};

namespace capturefiles {

// Base and extension at the last "." (the extension keeps its "."; empty without one).
void SplitExtension(const std::string& name, std::string* base, std::string* ext);
std::string WithoutExtension(const std::string& name);
std::string AppendPath(const std::string& folder, const std::string& name);
// The base without a last "(n)" that a unique-name search put there; as it is without one.
std::string WithoutSuffixNumber(const std::string& base);

// The running-number name; advances the counter unless told to keep it.
std::string MakeRunningNumberName(int32_t& counter, const std::string& proposed, bool raw, bool keepCounter);

// A card file name usable as a file name: 1 to 255 bytes of [A-Za-z0-9_.-], not "." or "..".
bool IsSafeCardFileName(const std::string& name);

// Prefix of the temporary files of a write in progress.
constexpr const char* kTempPrefix = ".kvsave-";

// Writes all bytes to a temporary file in the folder and renames it to the name without
// replacing anything; a name taken meanwhile gets the next "(n)". On success *usedName is the
// final name and 0 is returned; on any failure nothing is left and -1 is returned (errno kept
// in *error when given).
int WriteFileNoReplace(const std::string& folder, const std::string& name, const void* data, size_t size,
                       std::string* usedName, int* error = nullptr);
// Removes leftover temporary files of interrupted writes.
void RemoveLeftovers(const std::string& folder);

// The write of the file's bytes (a seam for tests: short writes).
using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
void SetWriteFunction(WriteFunction f);  // null restores write(2)
// The source of temporary names, kTempPrefix and 16 hexadecimal digits from the system's
// random generator (a seam for tests: names that clash); false when it has none.
using TempNameFunction = bool (*)(std::string* name);
void SetTempNameFunction(TempNameFunction f);  // null restores the generator

// Regular files of a folder (no links, folders or dot files), by name, with their sizes.
struct FolderFile {
    std::string name;
    uint64_t size = 0;
};
std::vector<FolderFile> RegularFiles(const std::string& folder);

// The camera's image files among a folder's regular files, by name: a name ending ".JPG" or
// ".RKV" (in either case) whose first bytes are those of a JPEG or of a RAW file whose embedded
// JPEG lies inside it. Only the first bytes are read.
struct ImageFile {
    std::string name;
    uint64_t size = 0;
    bool raw = false;
};
std::vector<ImageFile> ImageFiles(const std::string& folder);

}  // namespace capturefiles
