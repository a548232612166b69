// String and path helpers and the writable-folder test.
#include <fcntl.h>

#include <sstream>

#include "kvos/korvlr_util.h"

// Null becomes an empty string, which is what lets the const char* overloads below accept null.
std::string charToString(const char* text) { return text ? std::string(text) : std::string(); }

// An empty path gets a slash too, so "" and "a" give "/a". Slashes at the start of the component
// are kept: "/tmp" and "/a" give "/tmp//a".
std::string& AppendPath(std::string& path, const std::string& component) {
    if (path.empty() || path.back() != '/') path += '/';
    path += component;
    return path;
}

std::string& AppendPath(std::string& path, const char* component) { return AppendPath(path, charToString(component)); }

void SplitFileName(const std::string& text, std::string& base, std::string& extension) {
    // The dot stays with the extension: "a.tar.gz" gives "a.tar" and ".gz".
    size_t dot = text.rfind('.');
    if (dot == std::string::npos) {
        base = text;
        extension.clear();
        return;
    }
    // Copy first: base or extension may be the text itself.
    std::string b = text.substr(0, dot);
    std::string e = text.substr(dot);
    base = std::move(b);
    extension = std::move(e);
}

std::string GetFileNameWithRemoveExt(const std::string& text) {
    size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

std::string GetFileNameWithRemoveExt(const char* text) { return GetFileNameWithRemoveExt(charToString(text)); }

// Empty pieces in the middle are kept, but a delimiter at the end adds none: "a,,b," gives "a", ""
// and "b". An empty text gives no pieces.
std::vector<std::string> splitString(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, delimiter)) pieces.push_back(piece);
    return pieces;
}

int CheckDestination(std::string folder) {
    if (folder.empty()) return -1;
    AppendPath(folder, "___test.___");
    // A planted symbolic link must not make the test write into some other file.
    HANDLE h = CreateFile(folder.c_str(), O_WRONLY, 0600, nullptr, O_CREAT | O_NOFOLLOW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    static const char zeros[8] = {};
    int64_t written = -1;
    // WriteFile also reports success for a short write, as on a nearly full disk, so the byte
    // count is compared below as well.
    int ok = WriteFile(h, zeros, sizeof zeros, &written, nullptr);
    FlushFileBuffers(h);
    CloseHandle(h);
    // The test file is removed before the result is judged, so a failed write leaves nothing
    // behind.
    DeleteFile(folder.c_str());
    return ok && written == static_cast<int64_t>(sizeof zeros) ? 0 : -1;
}

// A slash counts as separator only when the text has no backslash. A text that ends in its
// separator gives an empty name.
std::string GetFileName(const std::string& text) {
    size_t sep = text.rfind('\\');
    if (sep == std::string::npos) sep = text.rfind('/');
    return sep == std::string::npos ? text : text.substr(sep + 1);
}

std::string GetFunctionName(const std::string& qualifiedName) {
    // "A::B::run" gives "run"; the 2 skips both colons.
    size_t sep = qualifiedName.rfind("::");
    return sep == std::string::npos ? qualifiedName : qualifiedName.substr(sep + 2);
}
