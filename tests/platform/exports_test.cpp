// Every deliverable's dynamic symbol table (nm -D --defined-only) against its export list: each
// listed name is there and nothing else is, least of all what the standard library
// instantiates. The lists are the ones the build makes the version scripts from.
#include <fnmatch.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kStdString = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";

std::string shortened(std::string name) {
    for (size_t at = name.find(kStdString); at != std::string::npos; at = name.find(kStdString, at))
        name.replace(at, kStdString.size(), "std::string");
    return name;
}

// As the build reads the lists: a function's entry, with its "(", is exact ("*" is a pointer
// there); a "*" elsewhere stands for any text.
bool isPattern(const std::string& entry) {
    return entry.find('*') != std::string::npos && entry.find('(') == std::string::npos;
}

bool matches(const std::string& entry, const std::string& name) {
    return isPattern(entry) ? fnmatch(entry.c_str(), name.c_str(), 0) == 0 : entry == name;
}

// The entries of export lists (under the source folder), as the build reads them. With a build,
// a list's names may be followed by the builds that alone export them (the model bundles').
std::vector<std::string> readLists(const std::vector<std::string>& lists, const char* build = nullptr) {
    std::vector<std::string> out;
    for (const std::string& list : lists) {
        std::ifstream in(std::string(KV_SOURCE_DIR) + "/" + list);
        EXPECT_TRUE(in) << list;
        std::string line;
        while (std::getline(in, line)) {
            const size_t a = line.find_first_not_of(" \t");
            if (a == std::string::npos || line[a] == '#') continue;
            std::string entry = line.substr(a, line.find_last_not_of(" \t\r") - a + 1);
            if (build) {
                const size_t blank = entry.find_first_of(" \t");
                if (blank != std::string::npos) {
                    const std::string builds = " " + entry.substr(blank + 1) + " ";
                    entry.erase(blank);
                    if (builds.find(std::string(" ") + build + " ") == std::string::npos) continue;
                }
            }
            out.push_back(entry);
        }
    }
    return out;
}

// Demangled names of the defined dynamic symbols; empty with a failure when nm cannot run.
std::set<std::string> dynamicSymbols(const std::string& path) {
    std::set<std::string> out;
    FILE* p = popen(("nm -D --defined-only -C '" + path + "' 2>&1").c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run nm";
        return out;
    }
    std::string text;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << text;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // "<address> <type> <name>", the name possibly with blanks
        const size_t type = line.find(' ');
        if (type == std::string::npos || type + 3 > line.size()) continue;
        out.insert(shortened(line.substr(type + 3)));
    }
    return out;
}

struct Deliverable {
    const char* file;  // under the build folder
    std::vector<std::string> lists;
    const char* build = nullptr;  // the model bundle's build, for its list's build names
};

const Deliverable kDeliverables[] = {
#ifdef KV_WITH_APP
    {"tethrix.app/Contents/MacOS/tethrix", {"app/tethrix.exports"}},
#endif
    {"tethrix.app/Contents/Frameworks/libkvplatform.so", {"platform/kvplatform.exports"}},
    {"tethrix.app/Contents/Resources/KPLPTP.dylib", {"transport/KPL.exports"}},
    {"tethrix.app/Contents/Resources/KPLPTPIP.dylib", {"transport/KPL.exports"}},
    {"tethrix.app/Contents/Resources/QAPI.bundle/Contents/MacOS/QAPI", {"dispatcher/QAPI.exports"}},
    {"tethrix.app/Contents/Resources/KV0013API.bundle/Contents/MacOS/KV0013API", {"sdk/model.exports"}, "KV0013"},
    {"tethrix.app/Contents/Resources/KV0000API.bundle/Contents/MacOS/KV0000API", {"sdk/model.exports"}, "KV0000"},
    {"tethrix.app/Contents/Resources/KV0008API.bundle/Contents/MacOS/KV0008API", {"sdk/model.exports"}, "KV0008"},
    {"tethrix.app/Contents/Resources/KorvLR_Pro.bundle/Contents/MacOS/KorvLR_Pro", {"session/KorvLR_Pro.exports"}},
    // Not a deliverable: the session bundle's test build, which alone adds the seams.
    {"session-seams/KorvLR_Pro.bundle/Contents/MacOS/KorvLR_Pro",
     {"session/KorvLR_Pro.exports", "session/KorvLR_Pro_seams.exports"}},
};

}  // namespace

TEST(DeliverableExports, EveryDeliverableExportsItsListAndNothingElse) {
    for (const Deliverable& d : kDeliverables) {
        SCOPED_TRACE(d.file);
        const std::vector<std::string> entries = readLists(d.lists, d.build);
        const std::set<std::string> symbols = dynamicSymbols(std::string(KV_BUILD_DIR) + "/" + d.file);
        for (const std::string& name : symbols) {
            bool listed = false;
            for (const std::string& e : entries) listed = listed || matches(e, name);
            EXPECT_TRUE(listed) << "exports " << name;
        }
        for (const std::string& e : entries) {
            bool found = false;
            for (const std::string& name : symbols) found = found || matches(e, name);
            EXPECT_TRUE(found) << "does not export " << e;
        }
    }
}

TEST(DeliverableExports, TheSessionBundleHasNoSeams) {
    const std::set<std::string> symbols = dynamicSymbols(
        std::string(KV_BUILD_DIR) + "/tethrix.app/Contents/Resources/KorvLR_Pro.bundle/Contents/MacOS/KorvLR_Pro");
    ASSERT_TRUE(symbols.count("Init"));
    for (const char* seam : {"KorvLR_SetClock", "KorvLR_SetLockFolder", "KorvLR_SetThreadStarter"})
        EXPECT_FALSE(symbols.count(seam)) << seam;
}
