#pragma once
// Folder bundles: X.bundle/Contents/Info.plist and X.bundle/Contents/MacOS/<CFBundleExecutable>,
// an ELF shared object loaded with RTLD_NOW | RTLD_LOCAL; resources in Contents/Resources.
// The main bundle is the app tree around the running program (X.app/Contents/MacOS/prog),
// found from /proc/self/exe; the KVP_MAIN_BUNDLE environment variable names it instead
// (tests run outside the tree).
#include <memory>
#include <optional>
#include <string>

#include "kvplatform/export.h"

namespace kvp {

class KVP_API Bundle {
public:
    // Opens (does not load) the bundle at path; the same path yields the same object.
    // Returns null with a reason in *error when the folder or its Info.plist is not usable.
    // CFBundleExecutable must be a plain file name present in Contents/MacOS. The main
    // bundle's folder may go without Info.plist (it then has no version and no executable).
    static std::shared_ptr<Bundle> open(const std::string& path, std::string* error = nullptr);
    // The app tree, or null when the program does not run inside one.
    static std::shared_ptr<Bundle> mainBundle();

    const std::string& path() const;                 // the bundle folder
    std::string executablePath() const;              // Contents/MacOS/<CFBundleExecutable>
    std::string resourcesPath() const;               // Contents/Resources
    // A string value of Info.plist, if present.
    std::optional<std::string> infoValue(const std::string& key) const;
    std::string version() const;                     // CFBundleShortVersionString or ""
    // Contents/Resources/<name>[.<ext>] when it exists.
    std::optional<std::string> resourcePath(const std::string& name, const std::string& ext = "") const;

    // Loads the executable; false with a reason when it fails. Loading twice is harmless.
    bool load(std::string* error = nullptr);
    bool isLoaded() const;
    // Looks a function up by name; null (never a crash) when not loaded or not exported by
    // the bundle itself (symbols of the libraries it uses do not count).
    void* function(const char* name) const;
    // Unloads the executable; pointers from function() are invalid afterwards.
    void unload();

    ~Bundle();
    struct Impl;
    explicit Bundle(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvp
