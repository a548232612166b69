#pragma once
// The persisted members of a controller or window object: a list of member descriptions that
// the owner rebuilds before every save or restore, written into one section of
// "AppSettings.plist" (flags 0) or of a dictionary that lives as long as the process (flags 1).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Member kinds; any other kind is `size` raw bytes stored as data.
inline constexpr uint32_t KVT_PROP_INT32 = 1;
inline constexpr uint32_t KVT_PROP_BOOL = 2;
inline constexpr uint32_t KVT_PROP_CHARS = 3;
inline constexpr uint32_t KVT_PROP_STRING = 4;
inline constexpr uint32_t KVT_PROP_DATA = 5;
inline constexpr uint32_t KVT_PROP_INT64 = 6;

inline constexpr uint32_t KVT_PROP_IN_FILE = 0;
inline constexpr uint32_t KVT_PROP_IN_PROCESS = 1;

// The section of window geometry, shared by every window that persists its frame.
inline constexpr int32_t KVT_WINDOW_SECTION = 99999;

inline constexpr const char* kAppSettingsFileName = "AppSettings.plist";

class PropertyRegister {
public:
    struct PropertyAttr {
        uint32_t type;
        const char* name;
        void* address;  // not owned
        uint32_t size;
        uint32_t flags;
    };

    // Where the file lies: the edition's settings folder and the older location, each empty
    // when unknown. False: nothing is read or written.
    using FolderSource = std::function<bool(std::string& settingsFolder, std::string& olderFolder)>;

    PropertyRegister() = default;

    void SetId(int32_t id);
    int32_t GetId() const { return m_Id; }
    void Add(uint32_t type, const char* name, void* address, uint32_t size, uint32_t flags);
    const std::vector<PropertyAttr>& Members() const { return m_Members; }
    void Save();
    void Load();

    // The default source asks the camera object's session interface; null restores it.
    static void SetFolderSource(FolderSource source);

private:
    int32_t m_Id = 0;
    std::vector<PropertyAttr> m_Members;
};
