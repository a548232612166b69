#pragma once
// The settings record's property-list files and the folders of the three editions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kvos/korvlr_util.h"
#include "kvsession/korvlr_record.h"

// Serialise the settings files; the two backup locks are taken by the application.
extern KorvLRCriticalSection g_CriticalSection;
extern KorvLRCriticalSection cs_BackupSettings[2];

// The built-in shortcut table (sValue empty).
extern const SHORTCUT_INFO kBuiltInShortcuts[kShortcutCount];

extern "C" {

KVOS_API void SetKorvLROption(uint64_t options);
// Path buffers hold kKorvLRPathSize bytes; a path that does not fit comes back empty.
KVOS_API void MakeDafaultPathForMac(char* buffer, bool withConditions);
KVOS_API void GetDefaultPath(char* buffer, bool withConditions);
KVOS_API void GetUserDocumentsPath(char* buffer, bool withConditions);
KVOS_API void GetUserPicturesPath(char* buffer);
KVOS_API void CopySettingsFiles();
KVOS_API int64_t ReadProperty(_KORVLR_PROPERTY* record);
KVOS_API int64_t WriteProperty(_KORVLR_PROPERTY* record);
// index 0 or 1; 0 once entered, -1 for another index.
KVOS_API int EnterCriticalSectionForBackup(int index);
KVOS_API int LeaveCriticalSectionForBackup(int index);

}  // extern "C"

namespace kvsession {

uint64_t korvLROptions();

// Roots of the folder lookups; empty members use the platform's standard folders. Tests point
// them at scratch folders.
struct FolderRoots {
    std::string applicationSupport;
    std::string documents;
    std::string pictures;
};
void setFolderRoots(const FolderRoots& roots);

// Reverse-domain folder of the maker under Application Support.
inline constexpr const char* kMakerSettingsFolder = "com.korvalux";

std::string settingsFolder(bool withConditions);
std::string documentsFolder(bool withConditions);
std::string olderSettingsFolder();
std::string defaultSaveFolder();
// The folder that holds the session bundle: the parent of the stored module path.
std::string bundleFolder();

// "UseSerialTag" of the settings folder's "settings.plist", else of the bundle folder's;
// false when missing.
bool readUseSerialTag();

}  // namespace kvsession
