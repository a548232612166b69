#pragma once
// The transport profile store: values in the property-list file "KPLPTP.plist" beside the
// application's bundle, a dictionary of sections, each a dictionary of keys. Every call reads
// the file anew; nothing creates the file or a section. Texts are UTF-8. Every copy out takes
// the size of its destination and always ends in a NUL.
//
// Plain functions of the library, for code built into it: the libraries' dynamic interface
// stays the KPL_* set.
#include <cstddef>

namespace kpl {

// The file's path: the folder holding the application bundle, then "/KPLPTP.plist". False
// (and an empty text when size allows) when there is no bundle or the path does not fit.
bool GetPlistFilePath(char* path, size_t size);

// The key's integer in *value and true; else the default and false.
bool GetPrivateProfileInt(const char* section, const char* key, int* value, int defaultValue, const char* path);

// The key's text, else the default text (empty when null), cut to fit size with its NUL.
void GetPrivateProfileString(const char* section, const char* key, char* text, size_t size, const char* defaultText,
                             const char* path);

// Sets the key of an existing section to the text and writes the file back atomically; false
// and nothing written when the file or the section is missing.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path);

}  // namespace kpl
