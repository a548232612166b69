// The transport profile store against property lists written and read by python3's plistlib.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "profilestore.h"

using namespace kpl;

namespace {

// The result of mkdir is ignored, because the folder normally exists already once another test has
// run. Without HOME the folder goes under /tmp.
std::string scratch() {
    const char* home = std::getenv("HOME");
    std::string dir = std::string(home ? home : "/tmp") + "/profilestore";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

// Reads in binary mode so that two snapshots can be compared byte for byte. A file that cannot be
// opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test runs in its own process, side by side with the others in one scratch folder.
std::string own(const std::string& name) { return scratch() + "/" + std::to_string(::getpid()) + "-" + name; }

// Runs a python3 program with the file's path as its argument; its standard output.
std::string python(const std::string& program, const std::string& path) {
    // Each call in a process overwrites the same script, which works because the calls run one
    // after another and pclose waits for the previous interpreter to end.
    const std::string script = own("step.py");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // python3 opens the script.
    std::ofstream(script) << "import plistlib, sys\np = sys.argv[1]\n" << program;
    std::string out;
    FILE* p = ::popen(("python3 '" + script + "' '" + path + "'").c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // A Python exception makes the exit status nonzero, so a failing step shows up here together
    // with its program text.
    EXPECT_EQ(::pclose(p), 0) << program;
    return out;
}

const char* const kProfile =
    "d = {'Net': {'Port': 51550, 'Name': 'Studio \\u00fc', 'Neg': -7, 'Big': 2**40, 'Lead': '42abc',\n"
    "             'Real': 3.75, 'List': [1, 2], 'Empty': ''},\n"
    "     'Flat': 5}\n";

// The parameter is the name of a plistlib format constant, which SetUp pastes into the script.
// Each test therefore starts from a freshly written file with the same contents in that format.
class ProfileStore : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        path = own("KPLPTP.plist");
        std::remove(path.c_str());
        python(std::string(kProfile) + "with open(p, 'wb') as f: plistlib.dump(d, f, fmt=plistlib." + GetParam() +
                   ")\n",
               path);
    }
    std::string path;
};

}  // namespace

TEST_P(ProfileStore, ReadsIntegersAndTexts) {
    // The table fixes the conversions: 2**40 is clamped to INT_MAX, "42abc" gives its leading 42,
    // 3.75 is cut to 3, and text without digits still counts as found with value 0. A list, a
    // missing key or section, and a section that is not a dictionary all report false and store
    // the default -1.
    struct IntCase {
        const char* section;
        const char* key;
        bool found;
        int value;
    } ints[] = {
        {"Net", "Port", true, 51550}, {"Net", "Neg", true, -7},      {"Net", "Big", true, INT_MAX},
        {"Net", "Lead", true, 42},    {"Net", "Real", true, 3},      {"Net", "Name", true, 0},
        {"Net", "List", false, -1},   {"Net", "Missing", false, -1}, {"Gone", "Port", false, -1},
        {"Flat", "Port", false, -1},
    };
    for (const IntCase& c : ints) {
        // 1234 is neither the default nor an expected value, so it would survive visibly if the
        // call left the output unset.
        int v = 1234;
        EXPECT_EQ(GetPrivateProfileInt(c.section, c.key, &v, -1, path.c_str()), c.found) << c.key;
        EXPECT_EQ(v, c.value) << c.section << "/" << c.key;
    }

    // The size includes the NUL. "Studio \xC3\xBC" is 9 bytes, so size 10 holds it whole; size 9
    // leaves room for 8, which would split the last character, so the text ends after the 7 bytes
    // of "Studio ". The fallback is cut by the same rule.
    struct TextCase {
        const char* section;
        const char* key;
        size_t size;
        std::string expected;
    } texts[] = {
        {"Net", "Name", 64, "Studio \xC3\xBC"},
        {"Net", "Port", 64, "51550"},
        {"Net", "Empty", 64, ""},
        {"Net", "Missing", 64, "fallback"},
        {"Gone", "Name", 64, "fallback"},
        {"Net", "List", 64, "fallback"},
        {"Net", "Name", 5, "Stud"},        // cut to the destination with its NUL
        {"Net", "Name", 9, "Studio "},     // never half of the two-byte character
        {"Net", "Name", 10, "Studio \xC3\xBC"},
        {"Net", "Missing", 4, "fal"},
    };
    for (const TextCase& c : texts) {
        // The buffer is larger than the biggest size in the table, 64, so the byte at c.size
        // exists and its 'x' acts as a guard.
        char buf[80];
        std::memset(buf, 'x', sizeof buf);
        GetPrivateProfileString(c.section, c.key, buf, c.size, "fallback", path.c_str());
        EXPECT_EQ(std::string(buf, strnlen(buf, c.size)), c.expected) << c.key << " in " << c.size;
        EXPECT_EQ(buf[c.size], 'x') << "wrote past the destination";
    }
}

TEST_P(ProfileStore, WritesIntoAnExistingSectionOnly) {
    EXPECT_TRUE(WritePrivateProfileString("Net", "Name", "Booth \xE2\x82\xAC", path.c_str()));
    EXPECT_TRUE(WritePrivateProfileString("Net", "Added", "new", path.c_str()));
    // Python loads the file again, detecting the format itself, to check that the two writes kept
    // the types and values of their neighbours, including a number beyond 32 bits and a list.
    EXPECT_EQ(python("d = plistlib.load(open(p, 'rb'))\n"
                     "print(d['Net']['Name'] == 'Booth \\u20ac', d['Net']['Added'], d['Net']['Port'],\n"
                     "      d['Net']['Big'], d['Net']['Real'], d['Net']['List'], d['Flat'])\n",
                     path),
              "True new 51550 1099511627776 3.75 [1, 2] 5\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Writing must not leave the file writable by every user.
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);

    // Comparing the bytes shows that a refused write does not even re-encode the file.
    const std::string before = slurp(path);
    EXPECT_FALSE(WritePrivateProfileString("Gone", "Name", "x", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("Flat", "Name", "x", path.c_str()));  // not a section
    EXPECT_EQ(slurp(path), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, ProfileStore, ::testing::Values("FMT_XML", "FMT_BINARY"));

TEST(ProfileStoreFile, MissingOrBrokenFileGivesDefaultsAndIsNeverCreated) {
    const std::string missing = own("absent.plist");
    std::remove(missing.c_str());
    const std::string broken = own("broken.plist");
    // The document stops inside a key, so the file exists but cannot be parsed.
    std::ofstream(broken) << "<?xml version=\"1.0\"?><plist><dict><key>Net";
    for (const std::string& file : {missing, broken}) {
        SCOPED_TRACE(file);
        int v = 0;
        EXPECT_FALSE(GetPrivateProfileInt("Net", "Port", &v, 77, file.c_str()));
        EXPECT_EQ(v, 77);
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        GetPrivateProfileString("Net", "Name", buf, sizeof buf, "default", file.c_str());
        EXPECT_STREQ(buf, "default");
        EXPECT_FALSE(WritePrivateProfileString("Net", "Name", "x", file.c_str()));
    }
    struct stat st {};
    EXPECT_NE(::stat(missing.c_str(), &st), 0);
    char buf[4] = {'x', 'x', 'x', 'x'};
    // A null default gives an empty string rather than leaving the destination as it was.
    GetPrivateProfileString("Net", "Name", buf, sizeof buf, nullptr, missing.c_str());
    EXPECT_EQ(buf[0], '\0');
}

TEST(ProfileStoreFile, PathIsBesideTheApplicationBundle) {
    const char* bundle = std::getenv("KVP_MAIN_BUNDLE");
    ASSERT_TRUE(bundle && *bundle);
    char real[PATH_MAX];
    ASSERT_NE(::realpath(bundle, real), nullptr);
    std::string folder(real);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Cutting at the last slash leaves the parent folder: /x/App.app becomes /x, and the expected
    // file is /x/KPLPTP.plist.
    folder = folder.substr(0, folder.rfind('/'));
    char path[4096];
    ASSERT_TRUE(GetPlistFilePath(path, sizeof path));
    EXPECT_EQ(std::string(path), folder + "/KPLPTP.plist");

    // A path that does not fit is not cut to some other file's name.
    char small[8];
    // "/KPLPTP.plist" alone is 13 characters, so 8 bytes are too few whatever the folder is.
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(GetPlistFilePath(small, sizeof small));
    EXPECT_EQ(small[0], '\0');
}
