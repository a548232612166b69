#pragma once
// Standard folders: Application Support -> $XDG_CONFIG_HOME (default ~/.config); Documents and
// Pictures -> the XDG user folders (default ~/Documents, ~/Pictures).
#include <string>

#include "kvplatform/export.h"

namespace kvp {

KVP_API std::string homeFolder();
KVP_API std::string applicationSupportFolder();
KVP_API std::string documentsFolder();
KVP_API std::string picturesFolder();
// Creates path and its parents with mode 0755 (never world-writable). True when it exists.
KVP_API bool makeFolders(const std::string& path);

}  // namespace kvp
