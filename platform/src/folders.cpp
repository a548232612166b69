// Standard folders after the XDG conventions. user-dirs.dirs is the user's own file but still
// read from outside: only well-formed lines count, anything else leaves the default.
#include "kvplatform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "files_io.h"

namespace kvp {

namespace {

constexpr size_t kMaxUserDirsBytes = 64 * 1024;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// home + "/" + rest, without doubled or trailing slashes.
std::string inHome(const std::string& home, std::string rest) {
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string base = home;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (rest.empty()) return base;
    return (base == "/" ? "" : base) + "/" + rest;
}

// The value of a line VAR="$HOME/..." or VAR="/...", or nullopt when the line is not one.
std::optional<std::string> userDirValue(const std::string& line, const std::string& var,
                                        const std::string& home) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (line.compare(i, var.size(), var) != 0) return std::nullopt;
    i += var.size();
    if (i >= line.size() || line[i] != '=') return std::nullopt;
    ++i;
    if (i >= line.size() || line[i] != '"') return std::nullopt;
    ++i;
    std::string value;
    bool fromHome = false;
    bool closed = false;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\') {
            if (i + 1 >= line.size()) return std::nullopt;
            char e = line[++i];
            if (e != '"' && e != '\\' && e != '$' && e != '`') return std::nullopt;
            value += e;
        } else if (c == '"') {
            closed = true;
            ++i;
            break;
        } else if (c == '$' || c == '`' || c == '\0') {
            // Only a leading $HOME is expanded; any other expansion is not ours to do.
            if (c == '$' && value.empty() && !fromHome && line.compare(i, 5, "$HOME") == 0) {
                fromHome = true;
                i += 4;
                continue;
            }
            return std::nullopt;
        } else {
            value += c;
        }
    }
    if (!closed) return std::nullopt;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i != line.size()) return std::nullopt;
    if (fromHome) {
        if (!value.empty() && value[0] != '/') return std::nullopt;  // "$HOMEfoo"
        return inHome(home, value);
    }
    if (value.empty() || value[0] != '/') return std::nullopt;
    return value;
}

std::string userDir(const char* var, const char* fallback) {
    const std::string home = homeFolder();
    std::string result = inHome(home, fallback);
    auto text = files::readSmallFile(applicationSupportFolder() + "/user-dirs.dirs", kMaxUserDirsBytes, nullptr);
    if (!text) return result;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        // The last valid line wins, as when the shell sources the file.
        if (auto v = userDirValue(text->substr(start, end - start), var, home)) result = *v;
        start = end + 1;
    }
    return result;
}

}  // namespace

std::string homeFolder() {
    std::string home = env("HOME");
    if (!home.empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (found && found->pw_dir && *found->pw_dir) return found->pw_dir;
    return "/";
}

std::string applicationSupportFolder() {
    // Relative values are to be ignored, as the XDG rules say.
    std::string config = env("XDG_CONFIG_HOME");
    if (!config.empty() && config[0] == '/') return config;
    return inHome(homeFolder(), ".config");
}

std::string documentsFolder() { return userDir("XDG_DOCUMENTS_DIR", "Documents"); }

std::string picturesFolder() { return userDir("XDG_PICTURES_DIR", "Pictures"); }

bool makeFolders(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/') continue;
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return files::isDirectory(path);
}

}  // namespace kvp
