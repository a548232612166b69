// Folder bundles over dlopen, with one process-wide registry so that every deliverable that
// opens a bundle by path shares one object and one load.
#include "kvplatform/bundle.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "files_io.h"
#include "kvplatform/log.h"
#include "kvplatform/plist.h"

namespace kvp {

// Resolves a folder to its canonical path, checks its Info.plist once, and keeps the resulting
// object in a registry keyed by that path. Both ways in, open() and mainBundle(), meet in
// openFolder(), which calls describe() only for a folder not yet registered. Opening runs no
// bundle code: load() does the dlopen, and function() finds nothing until it has succeeded. The
// mutex here guards only the handle, since describe() fills in the other fields before the Bundle
// exists and the methods below only read them.
struct Bundle::Impl {
    std::string path;
    PlistDict info;
    std::string executable;  // plain file name in Contents/MacOS, or "" when none

    mutable std::mutex mutex;
    void* handle = nullptr;
};

namespace {

// Returns false whatever happens, so a bool function can report and fail in one return statement.
bool setError(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Resolving symbolic links and ".." gives each spelling of a folder the same string, which the
// registry needs for its keys.
std::optional<std::string> canonicalFolder(const std::string& path) {
    if (path.empty()) return std::nullopt;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out(real);
    ::free(real);
    if (!files::isDirectory(out)) return std::nullopt;
    return out;
}

// "/opt/X.app" gives "/opt", while "/opt" and a path without a slash both give "/".
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The app tree's folder: $KVP_MAIN_BUNDLE, else X.app around X.app/Contents/MacOS/prog.
std::optional<std::string> mainBundleFolder() {
    // An empty variable counts as unset. One naming a bad folder yields nullopt, with no fallback
    // to the program's own location.
    if (const char* named = std::getenv("KVP_MAIN_BUNDLE"); named && *named) return canonicalFolder(named);
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte of the buffer is kept back for it.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::nullopt;
    exe[n] = '\0';
    // For /opt/X.app/Contents/MacOS/prog, macos is /opt/X.app/Contents/MacOS, contents is
    // /opt/X.app/Contents, and the result is /opt/X.app.
    const std::string macos = parentOf(exe);
    const std::string contents = parentOf(macos);
    if (nameOf(macos) != "MacOS" || nameOf(contents) != "Contents") return std::nullopt;
    return canonicalFolder(parentOf(contents));
}

// Never destroyed: bundles stay loaded until the process ends, so no exit-time destructor
// unloads code another thread may still run.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Bundle>> bundles;
};
Registry& registry() {
    static auto* r = new Registry();
    return *r;
}

// Reads and checks Info.plist. The main bundle may go without one (and without an
// executable: the program is already running).
std::unique_ptr<Bundle::Impl> describe(const std::string& folder, bool isMain, std::string* error) {
    auto impl = std::make_unique<Bundle::Impl>();
    impl->path = folder;
    const std::string infoPath = folder + "/Contents/Info.plist";
    // Only a missing file is excused: a main bundle whose Info.plist exists but cannot be parsed
    // still fails.
    if (isMain && !files::exists(infoPath)) return impl;

    std::string why;
    auto info = readPlistFile(infoPath, &why);
    if (!info) {
        setError(error, folder + ": no readable Info.plist (" + why + ")");
        return nullptr;
    }
    auto* dict = info->get<PlistDict>();
    if (!dict) {
        setError(error, infoPath + ": not a dictionary");
        return nullptr;
    }
    impl->info = std::move(*dict);
    auto it = impl->info.find("CFBundleExecutable");
    if (it == impl->info.end()) {
        if (isMain) return impl;
        setError(error, infoPath + ": no CFBundleExecutable");
        return nullptr;
    }
    const std::string* exe = it->second.get<std::string>();
    // This holds for the main bundle too. The name is later joined to Contents/MacOS, so a slash
    // in it could lead elsewhere.
    if (!exe || !files::isPlainName(*exe)) {
        setError(error, infoPath + ": CFBundleExecutable must be a plain file name");
        return nullptr;
    }
    impl->executable = *exe;
    if (!isMain && !files::isRegularFile(folder + "/Contents/MacOS/" + *exe)) {
        setError(error, folder + ": executable Contents/MacOS/" + *exe + " is missing");
        return nullptr;
    }
    return impl;
}

// The registry lock is held across describe(), so two threads opening one folder cannot build two
// objects. A failure is not stored, and the next call reads the folder afresh. isMain matters only
// when the entry is first created.
std::shared_ptr<Bundle> openFolder(const std::string& folder, bool isMain, std::string* error) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (auto it = r.bundles.find(folder); it != r.bundles.end()) return it->second;
    auto impl = describe(folder, isMain, error);
    if (!impl) return nullptr;
    auto bundle = std::make_shared<Bundle>(std::move(impl));
    r.bundles.emplace(folder, bundle);
    return bundle;
}

}  // namespace

Bundle::Bundle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Bundle::~Bundle() { unload(); }

std::shared_ptr<Bundle> Bundle::open(const std::string& path, std::string* error) {
    auto folder = canonicalFolder(path);
    if (!folder) {
        setError(error, path + ": no such bundle folder");
        return nullptr;
    }
    // Opening the main bundle by path must apply the same leniency as mainBundle(), because
    // whichever call comes first creates the shared entry.
    const auto main = mainBundleFolder();
    return openFolder(*folder, main && *main == *folder, error);
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
    auto folder = mainBundleFolder();
    if (!folder) return nullptr;
    std::string why;
    auto bundle = openFolder(*folder, true, &why);
    if (!bundle) systemLog("bundle", "main bundle unusable: %s", why.c_str());
    return bundle;
}

const std::string& Bundle::path() const { return impl_->path; }

std::string Bundle::executablePath() const {
    if (impl_->executable.empty()) return "";
    return impl_->path + "/Contents/MacOS/" + impl_->executable;
}

std::string Bundle::resourcesPath() const { return impl_->path + "/Contents/Resources"; }

std::optional<std::string> Bundle::infoValue(const std::string& key) const {
    auto it = impl_->info.find(key);
    if (it == impl_->info.end()) return std::nullopt;
    // A value of another type, such as a number, is reported just like a missing key.
    if (const auto* s = it->second.get<std::string>()) return *s;
    return std::nullopt;
}

std::string Bundle::version() const { return infoValue("CFBundleShortVersionString").value_or(""); }

std::optional<std::string> Bundle::resourcePath(const std::string& name, const std::string& ext) const {
    std::string file = name;
    // "icon" with "png" or ".png" gives "icon.png". The name is also checked by itself below,
    // since an empty name with "png" would give ".png", which passes as a plain name.
    if (!ext.empty()) file += (ext[0] == '.' ? "" : ".") + ext;
    // The name must stay inside Resources.
    if (!files::isPlainName(name) || !files::isPlainName(file)) return std::nullopt;
    const std::string full = resourcesPath() + "/" + file;
    if (!files::exists(full)) return std::nullopt;
    return full;
}

// Loads are not counted: repeated calls keep the single handle, so one unload() undoes them all.
bool Bundle::load(std::string* error) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->handle) return true;
    if (impl_->executable.empty()) return setError(error, impl_->path + ": bundle has no executable");
    const std::string exe = impl_->path + "/Contents/MacOS/" + impl_->executable;
    // RTLD_NOW makes an unresolved symbol fail here instead of at a first call, and RTLD_LOCAL
    // keeps the bundle's symbols from resolving references in libraries loaded later.
    void* handle = ::dlopen(exe.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* why = ::dlerror();
        return setError(error, exe + ": " + (why ? why : "cannot be loaded"));
    }
    impl_->handle = handle;
    return true;
}

bool Bundle::isLoaded() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->handle != nullptr;
}

void* Bundle::function(const char* name) const {
    if (!name || !*name) return nullptr;
    // Held through the whole lookup so that unload() cannot close the handle midway. The returned
    // pointer must not be used after unload().
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->handle) return nullptr;
    void* sym = ::dlsym(impl_->handle, name);
    if (!sym) return nullptr;
    // dlsym also searches the bundle's dependencies (the C library, this runtime); only the
    // bundle's own exports count.
    struct link_map* own = nullptr;
    if (::dlinfo(impl_->handle, RTLD_DI_LINKMAP, &own) != 0 || !own) return nullptr;
    Dl_info where {};
    struct link_map* found = nullptr;
    // Compares the object containing the address with the bundle's own. Asking for "malloc" in a
    // bundle that does not define it finds the C library's, whose link map differs, so the result
    // is null.
    if (!::dladdr1(sym, &where, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) || found != own) return nullptr;
    return sym;
}

void Bundle::unload() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->handle) return;
    ::dlclose(impl_->handle);
    // Clearing the handle makes a second unload() harmless and lets load() open the executable
    // again.
    impl_->handle = nullptr;
}

}  // namespace kvp
