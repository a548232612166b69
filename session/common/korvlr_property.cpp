// The settings record and its files "settings.plist" and "Shortcut.plist" in the settings
// folder, with the shipped defaults "settings.plist" and "ShortcutDefault.plist" beside the
// bundle.
#include "kvsession/korvlr_property.h"

#include <sys/stat.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "kvplatform/folders.h"
#include "kvplatform/plist.h"

// Held by ReadProperty and WriteProperty from working out the folders to the last file written, so
// g_cache and the two files in the settings folder change together. The path functions called
// meanwhile take no lock of this kind, and SetKorvLROption does not wait for it.
KorvLRCriticalSection g_CriticalSection;
KorvLRCriticalSection cs_BackupSettings[2];

namespace {

using kvp::PlistDict;
using kvp::PlistValue;

// Atomic because the folder functions read it without holding g_CriticalSection. It selects the
// edition, and with it the settings folder and whether the shortcut files are read at all.
std::atomic<uint64_t> g_dwKorvLROptions{0};

std::mutex g_rootsLock;
kvsession::FolderRoots g_roots;

// Hands out a copy, so g_rootsLock is released before the caller asks the platform for folders or
// builds paths.
kvsession::FolderRoots roots() {
    std::lock_guard<std::mutex> lock(g_rootsLock);
    return g_roots;
}

constexpr const char* kSettingsFile = "settings.plist";
constexpr const char* kShortcutFile = "Shortcut.plist";
constexpr const char* kShortcutDefaultFile = "ShortcutDefault.plist";

bool isStandAlone() { return (g_dwKorvLROptions.load() & kKorvLROptionStandAlone) != 0; }

// AppendPath changes the string it is given. Taking the path by value keeps the caller's folder
// intact, so one folder can be joined with several file names.
std::string join(std::string path, const char* component) { return AppendPath(path, component); }

// stat follows symbolic links, so a link to a regular file counts as a file. An empty path, which
// stands for an unavailable folder throughout this code, is false without a system call.
bool isFile(const std::string& path) {
    struct stat st{};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat st{};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The limit of 260 includes the terminator: a path of 259 bytes is stored, one of 260 comes back
// empty. It is never shortened, since a shortened path would name another place.
void putPath(char* buffer, const std::string& path) {
    if (!buffer) return;
    if (path.size() >= kKorvLRPathSize) {
        buffer[0] = '\0';
        return;
    }
    memcpy(buffer, path.c_str(), path.size() + 1);
}

// A fixed text field of the record, read no further than the field.
std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Stores text when it fits the field with its terminator; false (field untouched) otherwise.
bool putField(char* field, size_t size, const std::string& text) {
    if (text.size() >= size || text.find('\0') != std::string::npos) return false;
    memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

// A dictionary file, or nothing when it is missing or not a readable dictionary.
std::optional<PlistDict> readDict(const std::string& path) {
    std::string error;
    auto value = kvp::readPlistFile(path, &error);
    if (!value || !value->is<PlistDict>()) {
        debugmsg("  settings: cannot read [%s]: %s", path.c_str(), value ? "not a dictionary" : error.c_str());
        return std::nullopt;
    }
    return *value->get<PlistDict>();
}

// A failed write is logged and reported by the result only; callers go on with the values they
// have in memory. Replacing the file whole also changes its FileStamp, which makes the next read
// parse it.
bool writeDict(const std::string& path, const PlistDict& dict) {
    std::string error;
    if (kvp::writePlistFileAtomic(path, PlistValue(dict), &error)) return true;
    debugmsg("  settings: cannot write [%s]: %s", path.c_str(), error.c_str());
    return false;
}

// Accepts a flag stored as a number too, so an integer 1 or a real 0.5 reads as true. A missing
// key or another type, such as the text "true", reads as false.
bool readBool(const PlistDict& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end()) return false;
    if (auto b = it->second.get<bool>()) return *b;
    if (auto i = it->second.get<int64_t>()) return *i != 0;
    if (auto f = it->second.get<double>()) return *f != 0;
    return false;
}

// Takes integers, booleans and reals; a missing key or another type gives 0.
int64_t readInt64(const PlistDict& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end()) return 0;
    if (auto i = it->second.get<int64_t>()) return *i;
    if (auto b = it->second.get<bool>()) return *b ? 1 : 0;
    if (auto f = it->second.get<double>()) {
        // NaN differs from itself and is caught here. The two limits below keep the cast in range,
        // because converting a real that int64_t cannot hold is undefined behaviour; 1e19, for
        // example, becomes the largest int64_t.
        if (*f != *f) return 0;
        if (*f >= 9.2e18) return std::numeric_limits<int64_t>::max();
        if (*f <= -9.2e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(*f);
    }
    return 0;
}

// Clamps instead of dropping the upper bits: 3000000000 reads as 2147483647, where a plain cast
// would turn it negative.
int32_t readInt32(const PlistDict& d, const char* key) {
    int64_t v = readInt64(d, key);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The result points into the dictionary, so it must not outlive it or be kept across a change to
// it. Null covers both a missing key and a value that is not text.
const std::string* readString(const PlistDict& d, const std::string& key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.get<std::string>();
}

// A text key into its field; missing, empty or too long reads as an empty text.
void readText(const PlistDict& d, const char* key, char* field, size_t size) {
    const std::string* s = readString(d, key);
    if (!s || !putField(field, size, *s)) field[0] = '\0';
}

// The key names must match those in readSettings, or a value is lost between a write and the next
// read. Flag bytes are stored as booleans, so a DisplayFramerate of 5 reads back as 1. The numbers
// are widened to int64_t, the integer type that readInt64 looks for.
PlistDict settingsDict(const _KORVLR_PROPERTY& r) {
    PlistDict d;
    d["TransferJPEG"] = PlistValue(r.TransferJPEG != 0);
    d["TransferRAW"] = PlistValue(r.TransferRAW != 0);
    d["CardJPEG"] = PlistValue(r.CardJPEG != 0);
    d["CardRAW"] = PlistValue(r.CardRAW != 0);
    d["FolderSync"] = PlistValue(r.FolderSync != 0);
    d["StorageSave"] = PlistValue(r.StorageSave != 0);
    d["StorageSavePath"] = PlistValue(fieldText(r.StorageSavePath, sizeof r.StorageSavePath));
    d["hgDispMode"] = PlistValue(int64_t{r.hgDispMode});
    d["lvDispClickOpeMode"] = PlistValue(int64_t{r.lvDispClickOpeMode});
    d["lvImageAreaBackColor"] = PlistValue(int64_t{r.lvImageAreaBackColor});
    d["ProcessId"] = PlistValue(int64_t{r.ProcessId});
    d["DisplayFramerate"] = PlistValue(r.DisplayFramerate != 0);
    d["ConnectType"] = PlistValue(int64_t{r.ConnectType});
    d["WiFiDetectionMethod"] = PlistValue(int64_t{r.WiFiDetectionMethod});
    d["CameraIPAddress"] = PlistValue(fieldText(r.CameraIPAddress, sizeof r.CameraIPAddress));
    d["JPEGAppPath"] = PlistValue(fieldText(r.JPEGAppPath, sizeof r.JPEGAppPath));
    d["RAWAppPath"] = PlistValue(fieldText(r.RAWAppPath, sizeof r.RAWAppPath));
    d["JPEGAppOption"] = PlistValue(fieldText(r.JPEGAppOption, sizeof r.JPEGAppOption));
    d["RAWAppOption"] = PlistValue(fieldText(r.RAWAppOption, sizeof r.RAWAppOption));
    return d;
}

// Uses GetUserPicturesPath instead of defaultSaveFolder because the former also creates the
// folder. The text is empty when there is no pictures folder or the path does not fit.
std::string defaultSaveFolderCreated() {
    char buffer[kKorvLRPathSize];
    GetUserPicturesPath(buffer);
    return buffer;
}

// Overwrites every field except ShortcutInfo. A key missing from the dictionary gives false, 0 or
// empty text, not the preset from readPropertyLocked: a file without "TransferJPEG" turns that
// flag off. StorageSavePath alone has a fallback, the default save folder, which is created on the
// way.
void readSettings(const PlistDict& d, _KORVLR_PROPERTY& r) {
    r.TransferJPEG = readBool(d, "TransferJPEG");
    r.TransferRAW = readBool(d, "TransferRAW");
    r.CardJPEG = readBool(d, "CardJPEG");
    r.CardRAW = readBool(d, "CardRAW");
    r.FolderSync = readBool(d, "FolderSync");
    r.StorageSave = readBool(d, "StorageSave");
    const std::string* save = readString(d, "StorageSavePath");
    // A path too long for the field is not cut short: it would name another folder.
    if (!save || save->empty() || !putField(r.StorageSavePath, sizeof r.StorageSavePath, *save))
        putField(r.StorageSavePath, sizeof r.StorageSavePath, defaultSaveFolderCreated());
    r.hgDispMode = readInt32(d, "hgDispMode");
    r.lvDispClickOpeMode = readInt32(d, "lvDispClickOpeMode");
    r.lvImageAreaBackColor = readInt32(d, "lvImageAreaBackColor");
    r.ProcessId = readInt64(d, "ProcessId");
    r.DisplayFramerate = readBool(d, "DisplayFramerate");
    r.ConnectType = readInt64(d, "ConnectType");
    r.WiFiDetectionMethod = readInt32(d, "WiFiDetectionMethod");
    readText(d, "CameraIPAddress", r.CameraIPAddress, sizeof r.CameraIPAddress);
    readText(d, "JPEGAppPath", r.JPEGAppPath, sizeof r.JPEGAppPath);
    readText(d, "RAWAppPath", r.RAWAppPath, sizeof r.RAWAppPath);
    readText(d, "JPEGAppOption", r.JPEGAppOption, sizeof r.JPEGAppOption);
    readText(d, "RAWAppOption", r.RAWAppOption, sizeof r.RAWAppOption);
}

// Holds 30 entries, the table's 31 without kShortcutFollowing. The names in sKey are the file's
// keys, so renaming one cuts it off from the values users have stored.
PlistDict defaultShortcutDict() {
    PlistDict d;
    for (int i = 0; i < kShortcutCount; ++i) {
        if (i == kShortcutFollowing) continue;
        d[kBuiltInShortcuts[i].sKey] = PlistValue(std::string(kBuiltInShortcuts[i].sDefaultValue));
    }
    return d;
}

// Enters the section for the length of a scope, so it is left on early returns and exceptions too.
// Entering can fail: callers must check held() before touching what the section guards, and the
// destructor leaves only a section that was entered.
class SectionGuard {
public:
    explicit SectionGuard(KorvLRCriticalSection& cs) : cs_(cs), held_(cs.EnterCriticalSection() == 0) {}
    ~SectionGuard() {
        if (held_) cs_.LeaveCriticalSection();
    }
    bool held() const { return held_; }

private:
    KorvLRCriticalSection& cs_;
    bool held_;
};

// What a settings file was when it was last read: a file replaced (written atomically),
// grown, shrunk or touched reads anew.
struct FileStamp {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const FileStamp& o) const {
        return present == o.present && device == o.device && inode == o.inode && size == o.size &&
               mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec;
    }
};

// A missing file gives the default stamp, so two looks at an absent file compare equal and absence
// can be cached. Once the file appears, present differs and the cache no longer matches.
FileStamp stampOf(const std::string& path) {
    FileStamp f;
    struct stat st{};
    if (path.empty() || stat(path.c_str(), &st) != 0) return f;
    f.present = true;
    f.device = st.st_dev;
    f.inode = st.st_ino;
    f.size = st.st_size;
    f.mtimeSec = st.st_mtim.tv_sec;
    f.mtimeNsec = st.st_mtim.tv_nsec;
    return f;
}

// The last read's sources, kept so that a read of unchanged files parses nothing: the keys'
// dictionary and the shortcut table, with the paths and stamps of the four files they came
// from and the edition they were read for. Guarded by g_CriticalSection; a write forgets it.
struct SettingsCache {
    bool valid = false;
    uint64_t options = 0;
    std::string paths[4];
    FileStamp stamps[4];
    PlistDict source;
    bool haveTable = false;
    SHORTCUT_INFO table[kShortcutCount];
};
SettingsCache g_cache;

// Expects g_CriticalSection to be held and r to be a private copy of the caller's record, since r
// holds presets and partial values along the way. Sources are tried in order: the cache, the
// settings folder's file, the bundle's file, then the presets.
void readPropertyLocked(_KORVLR_PROPERTY& r) {
    // 1. Preset.
    r.TransferJPEG = r.TransferRAW = r.CardJPEG = r.CardRAW = 1;
    r.FolderSync = r.StorageSave = r.DisplayFramerate = 0;
    r.hgDispMode = r.lvDispClickOpeMode = r.lvImageAreaBackColor = 0;
    r.ProcessId = 0;
    r.WiFiDetectionMethod = 0;
    r.ConnectType = 1;
    // These presets reach the result only when neither settings file can be read, through
    // settingsDict below. The other editions keep the caller's StorageSavePath at this point, and
    // readSettings replaces it if it is empty.
    if (isStandAlone()) putField(r.StorageSavePath, sizeof r.StorageSavePath, defaultSaveFolderCreated());

    // 2. Folders.
    char buffer[kKorvLRPathSize];
    // Also creates the folder, so the writes further down have somewhere to go. With no usable
    // path the buffer is empty, the file names below become empty, and the steps that read or
    // write them are skipped.
    GetDefaultPath(buffer, true);
    const std::string settings = buffer;
    const std::string bundle = kvsession::bundleFolder();
    const std::string settingsFile = settings.empty() ? "" : join(settings, kSettingsFile);
    const std::string bundleSettings = bundle.empty() ? "" : join(bundle, kSettingsFile);
    const std::string defaultsFile = bundle.empty() ? "" : join(bundle, kShortcutDefaultFile);
    const std::string currentFile = settings.empty() ? "" : join(settings, kShortcutFile);

    // Unchanged files since the last read: its sources again, without a parse. Stamped before
    // reading, so that a change made during a read is read by the next one.
    const std::string paths[4] = {settingsFile, bundleSettings, defaultsFile, currentFile};
    FileStamp stamps[4];
    // A file created later in this call is remembered as absent. On a first run, read one writes
    // the files, read two sees the new stamps and parses them, and read three is answered from the
    // cache if nothing else changed.
    for (int i = 0; i < 4; ++i) stamps[i] = stampOf(paths[i]);
    // The paths are compared as well as the stamps, so new folder roots or another module path
    // also lead to a fresh read.
    bool same = g_cache.valid && g_cache.options == g_dwKorvLROptions.load();
    for (int i = 0; same && i < 4; ++i) same = g_cache.paths[i] == paths[i] && g_cache.stamps[i] == stamps[i];
    if (same) {
        readSettings(g_cache.source, r);
        // Without a cached table the last read was for the stand-alone edition, and the shortcut
        // table already in r stays as the caller passed it.
        if (g_cache.haveTable)
            memcpy(reinterpret_cast<char*>(&r) + offsetof(_KORVLR_PROPERTY, ShortcutInfo), g_cache.table,
                   sizeof g_cache.table);
        return;
    }
    // Stays false until remember has stored everything, so an exception during the read cannot
    // leave a half-filled cache in use.
    g_cache.valid = false;

    // 3. Source. A file that exists but cannot be read is left as it is, and the next
    // source is used.
    std::optional<PlistDict> source;
    // Kept for the check further down: the presets are written only where no settings file exists,
    // so a damaged one is not overwritten. When the bundle's file can be read, it is used and
    // nothing is written to the settings folder.
    const bool haveSettings = isFile(settingsFile);
    if (haveSettings) source = readDict(settingsFile);
    if (!source && isFile(bundleSettings)) source = readDict(bundleSettings);
    if (!source) {
        PlistDict preset = settingsDict(r);
        // The new file is read back, so this read goes through the same conversions as later ones.
        // If writing or reading back fails, the presets are used from memory.
        if (!haveSettings && !settingsFile.empty() && writeDict(settingsFile, preset)) source = readDict(settingsFile);
        if (!source) source = preset;
    }

    // 4. Keys.
    readSettings(*source, r);
    // Moves the dictionary out of source, so it may run once per read and only after readSettings
    // has used it. It sets valid last, when the other members are complete.
    auto remember = [&](const SHORTCUT_INFO* table) {
        g_cache.options = g_dwKorvLROptions.load();
        for (int i = 0; i < 4; ++i) {
            g_cache.paths[i] = paths[i];
            g_cache.stamps[i] = stamps[i];
        }
        g_cache.source = std::move(*source);
        g_cache.haveTable = table != nullptr;
        if (table) memcpy(g_cache.table, table, sizeof g_cache.table);
        g_cache.valid = true;
    };

    // 5. The stand-alone edition keeps the caller's shortcut table.
    if (isStandAlone()) {
        remember(nullptr);
        return;
    }

    // 6. Built-in table.
    SHORTCUT_INFO table[kShortcutCount];
    memcpy(table, kBuiltInShortcuts, sizeof table);

    // 7. Default shortcuts.
    std::optional<PlistDict> defaults;
    // An existing file that cannot be read is left alone and the built-in defaults are used. A
    // missing one is created from the built-in table and read back.
    if (isFile(defaultsFile)) {
        defaults = readDict(defaultsFile);
    } else if (!defaultsFile.empty() && writeDict(defaultsFile, defaultShortcutDict())) {
        defaults = readDict(defaultsFile);
    }
    if (!defaults) defaults = defaultShortcutDict();

    // 8. Current shortcuts.
    std::optional<PlistDict> current;
    // A missing file is created as a copy of the defaults. An unreadable one stays on disk, and
    // the defaults serve for this read.
    if (isFile(currentFile)) {
        current = readDict(currentFile);
    } else if (!currentFile.empty()) {
        writeDict(currentFile, *defaults);
    }
    if (!current) current = defaults;

    // 9. Values.
    for (int i = 0; i < kShortcutCount; ++i) {
        if (i == kShortcutFollowing) continue;
        const std::string* v = readString(*current, table[i].sKey);
        if (!v || !putField(table[i].sValue, sizeof table[i].sValue, *v))
            putField(table[i].sValue, sizeof table[i].sValue, table[i].sDefaultValue);
    }
    // Copied as bytes because the record is packed and its table need not be aligned for
    // SHORTCUT_INFO. The table starts at 1360 and takes 31 * 204 = 6324 bytes, which ends exactly
    // at the record's 7684.
    memcpy(reinterpret_cast<char*>(&r) + offsetof(_KORVLR_PROPERTY, ShortcutInfo), table, sizeof table);
    remember(table);
}

// Expects g_CriticalSection to be held. Each file is replaced whole, but the two are separate
// writes: a failure of the first is logged and the second is still tried.
void writePropertyLocked(const _KORVLR_PROPERTY& r) {
    // Cleared before any writing, so the next read parses the files even if a write fails or
    // throws.
    g_cache.valid = false;
    char buffer[kKorvLRPathSize];
    GetDefaultPath(buffer, true);
    const std::string settings = buffer;
    if (settings.empty()) return;
    writeDict(join(settings, kSettingsFile), settingsDict(r));

    SHORTCUT_INFO table[kShortcutCount];
    // Works on an aligned copy, for the same reason as the byte copy in readPropertyLocked.
    memcpy(table, reinterpret_cast<const char*>(&r) + offsetof(_KORVLR_PROPERTY, ShortcutInfo), sizeof table);
    PlistDict shortcuts;
    for (int i = 0; i < kShortcutCount; ++i) {
        if (i == kShortcutFollowing) continue;
        std::string key = fieldText(table[i].sKey, sizeof table[i].sKey);
        // A zeroed slot has no name to store under. A record whose table was never filled
        // therefore writes an empty dictionary, and the next read gives every shortcut its
        // built-in default.
        if (key.empty()) continue;
        shortcuts[key] = PlistValue(fieldText(table[i].sValue, sizeof table[i].sValue));
    }
    writeDict(join(settings, kShortcutFile), shortcuts);
}

// Takes write permission from group and others and leaves the other bits: 0664 becomes 0644. An
// error is dropped, and the item then keeps the permissions it had.
void stripOthersWrite(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::permissions(p, std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove | std::filesystem::perm_options::nofollow, ec);
}

}  // namespace

// Each entry's position equals its sFunction, and kShortcutFollowing selects entry 27 by position,
// so inserting or reordering entries means changing both. Entry 27 links to 13, "Zoom1.0", and
// repeats its "⌘0"; the others carry kNoLinkage, 31, one past the last position.
const SHORTCUT_INFO kBuiltInShortcuts[kShortcutCount] = {
    {0, "Shoot", "F12", "", 0, {}, kNoLinkage},
    {1, "MFMoveMinus3", "⌥⌘J", "", 0, {}, kNoLinkage},
    {2, "MFMoveMinus2", "⌥J", "", 0, {}, kNoLinkage},
    {3, "MFMoveMinus1", "⌘J", "", 0, {}, kNoLinkage},
    {4, "AF", "A", "", 0, {}, kNoLinkage},
    {5, "MFMovePlus1", "⌘K", "", 0, {}, kNoLinkage},
    {6, "MFMovePlus2", "⌥K", "", 0, {}, kNoLinkage},
    {7, "MFMovePlus3", "⌥⌘K", "", 0, {}, kNoLinkage},
    {8, "PcCamera", "P", "", 0, {}, kNoLinkage},
    {9, "ExposurePlus", "K", "", 0, {}, kNoLinkage},
    {10, "ExposureMinus", "J", "", 0, {}, kNoLinkage},
    {11, "ZoomIn", "⌘.", "", 0, {}, kNoLinkage},
    {12, "ZoomOut", "⌘,", "", 0, {}, kNoLinkage},
    {13, "Zoom1.0", "⌘0", "", 0, {}, kNoLinkage},
    {14, "Zoom1.6", "⌃⌘1", "", 0, {}, kNoLinkage},
    {15, "Zoom2.5", "⌃⌘2", "", 0, {}, kNoLinkage},
    {16, "Zoom4.0", "⌃⌘3", "", 0, {}, kNoLinkage},
    {17, "Zoom6.0", "⌃⌘4", "", 0, {}, kNoLinkage},
    {18, "Zoom8.0", "⌃⌘5", "", 0, {}, kNoLinkage},
    {19, "Zoom10.0", "⌃⌘6", "", 0, {}, kNoLinkage},
    {20, "Zoom16.0", "⌃⌘7", "", 0, {}, kNoLinkage},
    {21, "Zoom24.0", "⌃⌘8", "", 0, {}, kNoLinkage},
    {22, "AreaMoveUp", "⌘↑", "", 0, {}, kNoLinkage},
    {23, "AreaMoveDown", "⌘↓", "", 0, {}, kNoLinkage},
    {24, "AreaMoveLeft", "⌘←", "", 0, {}, kNoLinkage},
    {25, "AreaMoveRight", "⌘→", "", 0, {}, kNoLinkage},
    {26, "HandTool", "H", "", 0, {}, kNoLinkage},
    {27, "FitOnScreen", "⌘0", "", 1, {}, 13},
    {28, "RightRotate", "⌘]", "", 0, {}, kNoLinkage},
    {29, "LiveviewPreview", "L", "", 0, {}, kNoLinkage},
    {30, "NextScreen", "⌃⌘S", "", 0, {}, kNoLinkage},
};

namespace kvsession {

uint64_t korvLROptions() { return g_dwKorvLROptions.load(); }

// Takes effect at the next lookup. The settings cache needs no reset here, because it compares the
// paths it was read from.
void setFolderRoots(const FolderRoots& r) {
    std::lock_guard<std::mutex> lock(g_rootsLock);
    g_roots = r;
}

// Only works out the path; GetDefaultPath creates the folder. The stand-alone bit is tested first,
// so options 0x11 give the stand-alone folder, and the ZRM bit counts only without it. Empty when
// the platform names no Application Support folder.
std::string settingsFolder(bool withConditions) {
    FolderRoots r = roots();
    std::string path = r.applicationSupport.empty() ? kvp::applicationSupportFolder() : r.applicationSupport;
    if (path.empty()) return "";
    uint64_t options = g_dwKorvLROptions.load();
    const char* edition = (options & kKorvLROptionStandAlone) ? "KORVALUX Zelvio"
                          : (options & kKorvLROptionZRM)      ? "KORVALUX ZRM Varnel"
                                                              : "KORVALUX Varnel";
    AppendPath(path, kMakerSettingsFolder);
    AppendPath(path, edition);
    if (withConditions) AppendPath(path, "CONDITIONS");
    return path;
}

// The edition matters only without conditions: withConditions gives the same folder for every
// edition, and olderSettingsFolder adds the edition's own part below it. Nothing is created here.
std::string documentsFolder(bool withConditions) {
    FolderRoots r = roots();
    std::string path = r.documents.empty() ? kvp::documentsFolder() : r.documents;
    if (path.empty()) return "";
    AppendPath(path, "KORVALUX");
    if (withConditions) AppendPath(path, "CONDITIONS");
    else if (isStandAlone()) AppendPath(path, "Zelvio");
    return path;
}

// The folder under Documents that CopySettingsFiles copies from when the settings folder does not
// exist yet.
std::string olderSettingsFolder() {
    std::string path = documentsFolder(true);
    if (path.empty()) return "";
    return AppendPath(path, isStandAlone() ? "Zelvio" : "tether_korvalux");
}

std::string defaultSaveFolder() {
    FolderRoots r = roots();
    std::string path = r.pictures.empty() ? kvp::picturesFolder() : r.pictures;
    if (path.empty()) return "";
    return AppendPath(path, "KORVALUX");
}

// Trailing slashes go first, or the parent of "/a/b.bundle/" would come out as the bundle itself
// instead of "/a". A module directly under the root gives "/", and a path without a slash gives an
// empty text, which callers treat as no bundle folder.
std::string bundleFolder() {
    std::string module = GetModulePath();
    while (module.size() > 1 && module.back() == '/') module.pop_back();
    size_t slash = module.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : module.substr(0, slash);
}

// Reads the file on every call, past the cache and without g_CriticalSection. The bundle's file is
// consulted only when the settings folder has none; a settings file that exists but cannot be read
// gives false.
bool readUseSerialTag() {
    char buffer[kKorvLRPathSize];
    GetDefaultPath(buffer, true);
    std::string file = buffer[0] ? join(buffer, kSettingsFile) : "";
    if (!isFile(file)) {
        std::string bundle = bundleFolder();
        file = bundle.empty() ? "" : join(bundle, kSettingsFile);
        if (!isFile(file)) return false;
    }
    auto d = readDict(file);
    return d && readBool(*d, "UseSerialTag");
}

}  // namespace kvsession

extern "C" {

// Replaces all the bits at once instead of adding to them. Later path lookups follow the new
// edition immediately, and the next ReadProperty finds the cache's options different and reads
// again.
void SetKorvLROption(uint64_t options) { g_dwKorvLROptions.store(options); }

// Works out the path without touching the disk. The catch keeps exceptions inside the C interface
// and turns them into an empty path, the same sign as a path that does not fit.
void MakeDafaultPathForMac(char* buffer, bool withConditions) {
    try {
        putPath(buffer, kvsession::settingsFolder(withConditions));
    } catch (...) {
        if (buffer) buffer[0] = '\0';
    }
}

// A folder that cannot be created is not reported: the path is still returned, and it is the later
// write into it that fails and is logged.
void GetDefaultPath(char* buffer, bool withConditions) {
    MakeDafaultPathForMac(buffer, withConditions);
    if (!buffer || !buffer[0]) return;
    try {
        if (!isFolder(buffer)) kvp::makeFolders(buffer);
    } catch (...) {
    }
}

void GetUserDocumentsPath(char* buffer, bool withConditions) {
    try {
        putPath(buffer, kvsession::documentsFolder(withConditions));
    } catch (...) {
        if (buffer) buffer[0] = '\0';
    }
}

// Unlike GetUserDocumentsPath, this creates the folder it names. If creation throws, the path
// comes back empty.
void GetUserPicturesPath(char* buffer) {
    try {
        putPath(buffer, kvsession::defaultSaveFolder());
        if (buffer && buffer[0] && !isFolder(buffer)) kvp::makeFolders(buffer);
    } catch (...) {
        if (buffer) buffer[0] = '\0';
    }
}

// Carries settings over from the older folder once, while the settings folder does not exist. It
// must run before the first ReadProperty, WriteProperty or GetDefaultPath with conditions, because
// those create the folder and the copy would then be skipped. The edition must already be set,
// since both paths depend on it.
void CopySettingsFiles() {
    namespace fs = std::filesystem;
    try {
        // Asks settingsFolder rather than GetDefaultPath, which would create the very folder whose
        // absence is being tested.
        if (isFolder(kvsession::settingsFolder(true))) return;
        const std::string older = kvsession::olderSettingsFolder();
        if (!isFolder(older)) return;
        const std::string edition = kvsession::settingsFolder(false);
        if (edition.empty() || !kvp::makeFolders(edition)) return;
        // Copy into a fresh folder and rename it into place, so a copy cut short never
        // passes for the settings folder.
        std::string tmp = join(edition, "CONDITIONS.XXXXXX");
        // Replaces the six X in place with a unique ending. The temporary folder lies beside its
        // final name, so the rename below stays within one folder and needs no second copy.
        if (!mkdtemp(tmp.data())) return;
        std::error_code ec;
        fs::copy(older, tmp, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
        for (auto it = fs::recursive_directory_iterator(tmp, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            stripOthersWrite(it->path());
        // mkdtemp creates a folder open to its owner alone (0700); this gives it the usual 0755
        // before it becomes the settings folder.
        fs::permissions(tmp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec, ec);
        // Rename refuses a target folder that has gained contents in the meantime. That folder is
        // then kept and the temporary copy removed.
        if (rename(tmp.c_str(), kvsession::settingsFolder(true).c_str()) != 0) fs::remove_all(tmp, ec);
    } catch (...) {
    }
}

// Returns -1 only for a null record. Otherwise the result is 0 even if the section could not be
// entered or the read threw, and the record is then unchanged.
int64_t ReadProperty(_KORVLR_PROPERTY* record) {
    if (!record) return -1;
    try {
        // Filled in a copy and stored whole: the caller's record never holds the presets or
        // a half-read file.
        auto local = std::make_unique<_KORVLR_PROPERTY>();
        // The caller's contents matter as input: the stand-alone edition returns its ShortcutInfo
        // as it came.
        memcpy(local.get(), record, sizeof *local);
        SectionGuard guard(g_CriticalSection);
        if (guard.held()) {
            readPropertyLocked(*local);
            memcpy(record, local.get(), sizeof *local);
        }
    } catch (...) {
    }
    return 0;
}

// Returns -1 for a null record and 0 otherwise, whether or not the files were written; failed
// writes show only in the log. The record is read in place, so the caller must not change it
// during the call.
int64_t WriteProperty(_KORVLR_PROPERTY* record) {
    if (!record) return -1;
    try {
        SectionGuard guard(g_CriticalSection);
        if (guard.held()) writePropertyLocked(*record);
    } catch (...) {
    }
    return 0;
}

// The caller must pair each successful entry with LeaveCriticalSectionForBackup for the same
// index. These two locks are separate from g_CriticalSection, so holding one does not keep
// ReadProperty or WriteProperty out.
int EnterCriticalSectionForBackup(int index) {
    if (index < 0 || index > 1) return -1;
    return cs_BackupSettings[index].EnterCriticalSection();
}

int LeaveCriticalSectionForBackup(int index) {
    if (index < 0 || index > 1) return -1;
    return cs_BackupSettings[index].LeaveCriticalSection();
}

}  // extern "C"
