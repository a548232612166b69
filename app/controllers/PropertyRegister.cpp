// Persisted members in "AppSettings.plist" and in the process-wide dictionary.
#include "kvcontrollers/PropertyRegister.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "korvlr/KorvLR_IF.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvos/korvlr_util.h"
#include "kvplatform/plist.h"

namespace {

// Save and Load read, change and write the whole file: two owners at once would lose a
// section, so every save and load of the process runs under this one lock, which also guards
// the process-wide dictionary and the folder source.
KorvLRCriticalSection& registerLock() {
    static KorvLRCriticalSection lock;
    return lock;
}

// Maps a section id, as text, to its values; it lasts as long as the process and is never written
// to the file.
kvp::PlistDict& processDictionary() {
    static kvp::PlistDict dict;
    return dict;
}

PropertyRegister::FolderSource& folderSource() {
    static PropertyRegister::FolderSource source;
    return source;
}

// The two folders from the camera object's session interface.
bool foldersFromCamera(std::string& settings, std::string& older) {
    CKVCamera* camera = CKVCamera::GetInstance();
    if (!camera) return false;
    void* out = nullptr;
    camera->CreateIF(KORVLR_IF_SESSION, &out);
    auto* session = static_cast<IKorvLR*>(out);
    if (!session) return false;
    char buffer[kKorvLRPathSize + 1] = {};
    session->GetDefaultFolder(buffer, true);
    buffer[kKorvLRPathSize] = 0;
    settings = buffer;
    // Cleared so that a second call that writes nothing yields an empty folder, not the first one
    // again. The spare byte keeps the text terminated even when the path fills the buffer.
    std::memset(buffer, 0, sizeof buffer);
    session->GetUserDocumentsFolder(buffer, true);
    buffer[kKorvLRPathSize] = 0;
    older = buffer;
    session->release();
    return true;
}

std::string inFolder(const std::string& folder) {
    if (folder.empty()) return {};
    return folder.back() == '/' ? folder + kAppSettingsFileName : folder + "/" + kAppSettingsFileName;
}

bool exists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// The file's top level; a missing, unreadable or non-dictionary file reads as empty.
kvp::PlistDict readTopLevel(const std::string& primary, const std::string& older) {
    // The older file counts only while the primary is absent. As Save writes to the primary, the
    // first save carries the old sections over.
    std::string path = exists(primary) ? primary : (exists(older) ? older : std::string());
    if (path.empty()) return {};
    std::string error;
    std::optional<kvp::PlistValue> read = kvp::readPlistFile(path, &error);
    if (!read) {
        debugmsg("AppSettings: %s unreadable: %s", path.c_str(), error.c_str());
        return {};
    }
    if (const kvp::PlistDict* dict = read->get<kvp::PlistDict>()) return *dict;
    debugmsg("AppSettings: %s holds no dictionary", path.c_str());
    return {};
}

kvp::PlistValue valueOf(const PropertyRegister::PropertyAttr& m) {
    switch (m.type) {
        case KVT_PROP_INT32: {
            // Copied bytewise because the address is untyped; widened to 64 bits, the one integer
            // kind used for stored values, and range-checked again in apply.
            int32_t v;
            std::memcpy(&v, m.address, sizeof v);
            return kvp::PlistValue(int64_t(v));
        }
        case KVT_PROP_BOOL:
            return kvp::PlistValue(*static_cast<const uint8_t*>(m.address) != 0);
        case KVT_PROP_CHARS: {
            const char* text = static_cast<const char*>(m.address);
            // The member's size bounds the scan, so a full array without a terminator is not read
            // past its end.
            return kvp::PlistValue(std::string(text, strnlen(text, m.size)));
        }
        case KVT_PROP_STRING:
            return kvp::PlistValue(*static_cast<const std::string*>(m.address));
        case KVT_PROP_INT64: {
            int64_t v;
            std::memcpy(&v, m.address, sizeof v);
            return kvp::PlistValue(v);
        }
        default: {
            const auto* bytes = static_cast<const uint8_t*>(m.address);
            return kvp::PlistValue(kvp::PlistData(bytes, bytes + m.size));
        }
    }
}

// At most `limit` bytes of text, never ending inside a multi-byte character.
size_t utf8Cut(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // Steps back while the first byte cut off is a continuation byte. For "aé" (3 bytes) and limit
    // 2, byte 2 is a continuation and byte 1 a lead byte, so 1 byte is kept.
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// A stored value reaches the member only when its kind is the member's (and, for raw bytes,
// its length the member's size); otherwise the member keeps its value.
void apply(const PropertyRegister::PropertyAttr& m, const kvp::PlistValue& v) {
    switch (m.type) {
        case KVT_PROP_INT32:
            if (const int64_t* i = v.get<int64_t>(); i && *i >= INT32_MIN && *i <= INT32_MAX) {
                const int32_t n = static_cast<int32_t>(*i);
                std::memcpy(m.address, &n, sizeof n);
            }
            return;
        case KVT_PROP_BOOL:
            if (const bool* b = v.get<bool>()) *static_cast<uint8_t*>(m.address) = *b ? 1 : 0;
            return;
        case KVT_PROP_CHARS:
            if (const std::string* s = v.get<std::string>(); s && m.size > 0) {
                // One byte is reserved for the terminator; the size test above keeps the unsigned
                // subtraction from wrapping at 0.
                const size_t n = utf8Cut(*s, m.size - 1);
                char* out = static_cast<char*>(m.address);
                std::memcpy(out, s->data(), n);
                out[n] = 0;
            }
            return;
        case KVT_PROP_STRING:
            if (const std::string* s = v.get<std::string>()) *static_cast<std::string*>(m.address) = *s;
            return;
        case KVT_PROP_INT64:
            if (const int64_t* i = v.get<int64_t>()) std::memcpy(m.address, i, sizeof *i);
            return;
        default:
            if (const kvp::PlistData* d = v.get<kvp::PlistData>(); d && d->size() == m.size && m.size > 0)
                std::memcpy(m.address, d->data(), m.size);
            return;
    }
}

void applySection(const std::vector<PropertyRegister::PropertyAttr>& members, const kvp::PlistValue* section) {
    // A missing section, like a missing key below, leaves the members at their current values,
    // which therefore serve as defaults.
    if (!section || !section->is<kvp::PlistDict>()) return;
    for (const PropertyRegister::PropertyAttr& m : members) {
        if (!m.name || !m.address) continue;
        if (const kvp::PlistValue* v = section->find(m.name)) apply(m, *v);
    }
}

// The primary and the older file, or false when there is nothing to work on.
bool prepare(const std::vector<PropertyRegister::PropertyAttr>& members, std::string& primary, std::string& older) {
    // Without registered members the save or load ends here, so an empty register does not replace
    // a stored section. Callers must hold the register lock, as the folder source is read here.
    if (members.empty()) return false;
    std::string settingsFolder, olderFolder;
    const PropertyRegister::FolderSource& source = folderSource();
    if (!(source ? source(settingsFolder, olderFolder) : foldersFromCamera(settingsFolder, olderFolder))) return false;
    // Without a settings folder the name alone would land in the working folder.
    if (settingsFolder.empty()) return false;
    primary = inFolder(settingsFolder);
    older = inFolder(olderFolder);
    return true;
}

}  // namespace

void PropertyRegister::SetFolderSource(FolderSource source) {
    // Takes the same lock as Save and Load, so the source cannot change while one of them is using
    // it.
    std::lock_guard held(registerLock());
    folderSource() = std::move(source);
}

void PropertyRegister::SetId(int32_t id) {
    m_Id = id;
    // Starts a new section: call it before Add, since members registered earlier are dropped.
    m_Members.clear();
}

void PropertyRegister::Add(uint32_t type, const char* name, void* address, uint32_t size, uint32_t flags) {
    try {
        // Only the name and address pointers are kept, so both must stay valid until the last Save
        // or Load that uses them. A failed allocation is logged and that member is left out.
        m_Members.push_back({type, name, address, size, flags});
    } catch (...) {
        KVTLogCaughtAt("AppSettings: member %s not registered:", name ? name : "");
    }
}

void PropertyRegister::Save() {
    try {
        std::lock_guard held(registerLock());
        std::string primary, older;
        if (!prepare(m_Members, primary, older)) return;
        // The whole file is read first so that the sections of other ids survive the rewrite.
        kvp::PlistDict top = readTopLevel(primary, older);
        const std::string key = std::to_string(m_Id);
        kvp::PlistDict inFile, inProcess;
        for (const PropertyAttr& m : m_Members) {
            if (!m.name || !m.address) continue;
            (m.flags == KVT_PROP_IN_PROCESS ? inProcess : inFile)[m.name] = valueOf(m);
        }
        // Replaces the section as a whole, so keys that are no longer registered disappear from
        // it.
        top[key] = kvp::PlistValue(std::move(inFile));
        std::string error;
        // A failed write is only logged, and the process-wide values below are still updated.
        if (!kvp::writePlistFileAtomic(primary, kvp::PlistValue(std::move(top)), &error))
            debugmsg("AppSettings: %s not written: %s", primary.c_str(), error.c_str());
        processDictionary()[key] = kvp::PlistValue(std::move(inProcess));
    } catch (...) {
        KVTLogCaughtAt("AppSettings: section %d not saved:", m_Id);
    }
}

void PropertyRegister::Load() {
    try {
        std::lock_guard held(registerLock());
        std::string primary, older;
        if (!prepare(m_Members, primary, older)) return;
        const std::string key = std::to_string(m_Id);
        const kvp::PlistDict top = readTopLevel(primary, older);
        if (auto it = top.find(key); it != top.end()) applySection(m_Members, &it->second);
        const kvp::PlistDict& process = processDictionary();
        // Applied after the file, so a value held in the process wins over a stored one of the
        // same name.
        if (auto it = process.find(key); it != process.end()) applySection(m_Members, &it->second);
    } catch (...) {
        KVTLogCaughtAt("AppSettings: section %d not loaded:", m_Id);
    }
}
