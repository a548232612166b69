// INI-style profile files: "[section]" headers and "key=value" lines.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kvos/winos.h"

namespace {

// One line of any length without its line feed and carriage returns; false at the end of
// the file when nothing was read (a last line without a line feed still counts).
bool readLine(FILE* f, std::string& line) {
    line.clear();
    // An int, not a char, so that the byte 0xFF is not mistaken for EOF.
    int c;
    bool any = false;
    while ((c = fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') return true;
        if (c != '\r') line.push_back(static_cast<char>(c));
    }
    return any;
}

// A line holds the key when the key is followed directly by "=".
bool isKeyLine(const std::string& line, const std::string& key) {
    // The size test comes first and keeps line[key.size()] in range. "name=x" matches the key
    // "name" but not "nam", and "name =x" matches neither. An empty key matches no line.
    return !key.empty() && line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
           line[key.size()] == '=';
}

// size must be at least 1, or size - 1 wraps round; the caller checks this. With size 4, "abcdef"
// is stored as "abc" and a null. The unused rest of the buffer is zeroed.
void copyText(char* out, size_t size, const char* text, size_t length) {
    size_t n = length < size - 1 ? length : size - 1;
    memcpy(out, text, n);
    memset(out + n, 0, size - n);
}

bool hasLineBreak(const char* s) { return strpbrk(s, "\r\n") != nullptr; }

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

extern "C" {

int read_line(FILE* file, char* buffer, size_t size) {
    if (!file || !buffer || size == 0) return 0;
    size_t n = 0;
    int c;
    while ((c = fgetc(file)) != EOF) {
        if (c == '\n') {
            buffer[n] = '\0';
            return 1;
        }
        // The last byte is kept for the null. Characters that do not fit are still read, so the
        // next call starts at the next line.
        if (c != '\r' && n + 1 < size) buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = '\0';
    return 0;
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                              DWORD size, const char* path) {
    if (!out || size == 0 || !path) return 0;
    try {
        FILE* f = fopen(path, "re");
        if (!f) return 0;
        const std::string header = std::string("[") + (section ? section : "") + "]";
        // A null key becomes an empty one, which no line matches, so the caller gets the default.
        const std::string k = key ? key : "";
        const char* def = defaultValue ? defaultValue : "";
        std::string line;
        bool inSection = false;
        while (!inSection && readLine(f, line)) inSection = line == header;
        if (inSection) {
            // Blank lines are passed over here; the next line that starts with "[" ends the
            // search.
            while (readLine(f, line) && (line.empty() || line[0] != '[')) {
                if (isKeyLine(line, k)) {
                    fclose(f);
                    // For "port=80" and the key "port" the value starts at 4 + 1 = 5 and is 7 - 4
                    // - 1 = 2 characters long.
                    copyText(out, size, line.data() + k.size() + 1, line.size() - k.size() - 1);
                    return strlen(out);
                }
            }
        }
        fclose(f);
        copyText(out, size, def, strlen(def));
        return strlen(out);
    } catch (...) {
        return 0;
    }
}

// Writes a complete new copy beside the old file and renames it into place, so a failure on the
// way leaves the old file as it was and readers see either the old text or the new.
int WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path) {
    if (!section || !key || !value || !path || !*key) return 0;
    // A line break, or an "=" or "[" where the key begins, would write extra lines or
    // sections into the file.
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) || strchr(key, '=') || key[0] == '[')
        return 0;
    try {
        const std::string header = std::string("[") + section + "]";
        const std::string k = key;
        const std::string keyLine = k + "=" + value + "\n";
        // The temporary file sits in the target's own folder because rename cannot cross file
        // systems.
        std::string tmp = folderOf(path) + "/PRIVPROFXXXXXX";
        int tfd = mkostemp(tmp.data(), O_CLOEXEC);
        if (tfd < 0) return 0;
        // Once fdopen has succeeded the stream owns tfd, so only one of the two is closed; closing
        // both would close the descriptor twice.
        auto fail = [&](FILE* in, FILE* out) {
            if (in) fclose(in);
            if (out) fclose(out);
            else close(tfd);
            unlink(tmp.c_str());
            return 0;
        };
        FILE* in = fopen(path, "re");
        // Only a missing file is started afresh; one we cannot read is left alone.
        if (!in && errno != ENOENT) return fail(nullptr, nullptr);
        mode_t mode = 0644;
        struct stat st{};
        // Keeps the old file's permissions but drops write access for others: 0666 becomes 0664.
        if (in && fstat(fileno(in), &st) == 0) mode = st.st_mode & 0775;
        // mkostemp creates the file for its owner only, so the mode has to be set; unlike open,
        // fchmod is not subject to the umask.
        fchmod(tfd, mode);
        FILE* out = fdopen(tfd, "w");
        if (!out) return fail(in, nullptr);

        if (!in) {
            fprintf(out, "%s\n%s", header.c_str(), keyLine.c_str());
        } else {
            std::string line;
            bool inSection = false;
            bool done = false;
            while (readLine(in, line)) {
                // The key is replaced where it stands, or inserted before the line that ends its
                // section. Adding y=2 to "[a]", "x=1", "", "[b]" gives "[a]", "x=1", "y=2", "",
                // "[b]".
                if (!done && inSection) {
                    if (isKeyLine(line, k)) {
                        fputs(keyLine.c_str(), out);
                        done = true;
                        // Skips the copy below, so the old line is dropped.
                        continue;
                    }
                    // The section ends at an empty line or at the next header.
                    if (line.empty() || line[0] == '[') {
                        fputs(keyLine.c_str(), out);
                        done = true;
                    }
                }
                fwrite(line.data(), 1, line.size(), out);
                fputc('\n', out);
                // Set after the header has been copied, so the key search starts with the line
                // below it.
                if (!inSection && line == header) inSection = true;
            }
            // The file ended inside the section, or the section was not found and is added at the
            // end.
            if (!done) {
                if (inSection) fputs(keyLine.c_str(), out);
                else fprintf(out, "\n%s\n%s", header.c_str(), keyLine.c_str());
            }
            // A read error ends the loop just as the end of the file does; without this test a
            // cut-off copy would replace the whole file.
            if (ferror(in)) return fail(in, out);
            fclose(in);
            in = nullptr;
        }
        // The data must reach the disk before the rename, or a crash could leave the name pointing
        // at an incomplete file.
        if (fflush(out) != 0 || ferror(out) || fsync(tfd) != 0) return fail(nullptr, out);
        // fclose gives up the stream even when it fails, so fail(), which would close it again,
        // must not be used from here on.
        if (fclose(out) != 0) {
            unlink(tmp.c_str());
            return 0;
        }
        if (rename(tmp.c_str(), path) != 0) {
            unlink(tmp.c_str());
            return 0;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
