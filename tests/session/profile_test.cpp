// INI-style profile files.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvos/winos.h"
#include "scratch_dir.h"

namespace {

class OsProfile : public ::testing::Test {
protected:
    std::string ini() const { return dir_.file("test.ini"); }
    // The buffer is filled with '#' and then read as a C string, so the reader has to store the
    // terminator itself. The returned count leaves the terminator out: "abcdef" read with size 4
    // must give 3. Do not call this for a missing file: nothing is stored then, and the string
    // would run past the buffer.
    std::string get(const char* section, const char* key, const char* def = "dflt", DWORD size = 64) {
        std::vector<char> out(size, '#');
        DWORD n = GetPrivateProfileString(section, key, def, out.data(), size, ini().c_str());
        std::string s(out.data());
        EXPECT_EQ(n, s.size());
        return s;
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        // The iteration order is unspecified, so the result is only fit for comparison with a list
        // of one name, unless it is sorted first.
        for (auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
        return names;
    }
    ScratchDir dir_;
};

}  // namespace

TEST_F(OsProfile, ReaderMatchesTheKeyExactlyWithinItsSection) {
    writeWhole(ini(),
               "[A]\r\n"
               "keyx=2\r\n"
               "key=1\r\n"
               "k=a=b\r\n"
               "empty=\r\n"
               "\r\n"
               "late=after blank\r\n"
               "[B]\r\n"
               "key=3\r\n"
               "only=b\r\n"
               "[C]\n"
               "last=no line feed");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"A", "key", "1"},           // not the "keyx" line before it
        {"A", "keyx", "2"},
        {"A", "ke", "dflt"},         // a prefix of a key is no key
        {"A", "k", "a=b"},           // the value runs from the key's "=" on
        {"A", "empty", ""},
        {"A", "late", "after blank"},
        {"A", "only", "dflt"},       // belongs to the next section
        {"B", "key", "3"},
        {"C", "last", "no line feed"},
        {"D", "key", "dflt"},        // no such section
        {"A", "", "dflt"},           // an empty key matches nothing
        {"A", nullptr, "dflt"},
    };
    for (const Case& c : cases) {
        // The null key is spelled out because adding a null pointer to a std::string is undefined.
        SCOPED_TRACE(std::string(c.section) + "/" + (c.key ? c.key : "(null)"));
        EXPECT_EQ(get(c.section, c.key), c.expected);
    }
}

TEST_F(OsProfile, ReaderTruncatesAndTerminatesWithinTheBuffer) {
    writeWhole(ini(), "[S]\nv=abcdef\nlong=" + std::string(2000, 'z') + "\n[T]\nafter=1\n");
    // The size includes the terminator: 4 leaves room for "abc". A default is cut by the same
    // rule, so "defaultvalue" with size 5 gives "defa".
    EXPECT_EQ(get("S", "v", "d", 4), "abc");
    EXPECT_EQ(get("S", "nokey", "defaultvalue", 5), "defa");
    EXPECT_EQ(get("S", "long", "d", 64), std::string(63, 'z'));
    // A long line does not spill over into what follows.
    EXPECT_EQ(get("T", "after"), "1");
}

TEST_F(OsProfile, ReaderOnMissingFileLeavesOutputUntouched) {
    char out[8];
    memset(out, '#', sizeof out);
    // Not even the default "d" is copied here, unlike for a key missing from an existing file.
    // Callers must look at the 0 before they use the buffer.
    EXPECT_EQ(GetPrivateProfileString("S", "k", "d", out, sizeof out, dir_.file("missing.ini").c_str()), 0u);
    for (char c : out) EXPECT_EQ(c, '#');
}

TEST_F(OsProfile, WriterReplacesOrInsertsTheKeyInItsOwnSection) {
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file
        const char* after;
    };
    // A new key goes at the end of its section's lines, before the next header or the first empty
    // line. A section added to existing text is set off by an empty line, but a new file starts
    // directly with the header.
    const Case cases[] = {
        {"new file", nullptr, "[S]\nk=v\n"},
        {"replaces the key", "[S]\nkk=x\nk=old\nz=1\n", "[S]\nkk=x\nk=v\nz=1\n"},
        {"a longer key is another key", "[S]\nkk=x\n", "[S]\nkk=x\nk=v\n"},
        {"stops at the next header", "[S]\na=1\n[T]\nk=old\n", "[S]\na=1\nk=v\n[T]\nk=old\n"},
        {"stops at an empty line", "[S]\na=1\n\n[T]\nb=2\n", "[S]\na=1\nk=v\n\n[T]\nb=2\n"},
        {"appends a missing section", "[T]\nk=other\n", "[T]\nk=other\n\n[S]\nk=v\n"},
        {"section at the end", "[T]\nx=1\n[S]\n", "[T]\nx=1\n[S]\nk=v\n"},
        {"carriage returns dropped", "[S]\r\nk=old\r\n", "[S]\nk=v\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a file that is not there is no error, so the first case may run this too.
        std::filesystem::remove(ini());
        if (c.before) writeWhole(ini(), c.before);
        EXPECT_EQ(WritePrivateProfileString("S", "k", "v", ini().c_str()), 1);
        EXPECT_EQ(readWhole(ini()), c.after);
        EXPECT_EQ(get("S", "k"), "v");
        // The temporary file was made beside the target and is gone.
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"test.ini"});
    }
}

TEST_F(OsProfile, WriterKeepsLongLinesAndTheFileMode) {
    std::string longLine = "note=" + std::string(3000, 'q');
    writeWhole(ini(), "[S]\n" + longLine + "\n[T]\nk=1\n");
    // The mode is set explicitly so that the check at the end can tell a preserved mode from the
    // one a newly created file would get.
    chmod(ini().c_str(), 0640);
    EXPECT_EQ(WritePrivateProfileString("T", "k", "2", ini().c_str()), 1);
    EXPECT_EQ(readWhole(ini()), "[S]\n" + longLine + "\n[T]\nk=2\n");
    struct stat st{};
    ASSERT_EQ(stat(ini().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(OsProfile, WriterRefusesTextsThatWouldAddLines) {
    writeWhole(ini(), "[S]\nk=old\n");
    struct Case {
        const char *section, *key, *value;
    };
    // Written as they stand, these texts would read back as something else: key "a=b" with value
    // "v" becomes key "a" with value "b=v", and a line feed in the value starts a line of its own.
    // Null pointers are refused as well, so a null value is no request to delete the key.
    const Case cases[] = {
        {"S", "k", "v\n[X]\nevil=1"}, {"S", "k\nx", "v"}, {"S\n[X]", "k", "v"},
        {"S", "a=b", "v"},            {"S", "[X]", "v"},  {"S", "", "v"},
        {"S", nullptr, "v"},          {nullptr, "k", "v"}, {"S", "k", nullptr},
    };
    // The cases share one file on purpose: a single accepted write would show in the comparison
    // after the loop.
    for (const Case& c : cases) EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, ini().c_str()), 0);
    EXPECT_EQ(readWhole(ini()), "[S]\nk=old\n");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"test.ini"});
    // Nothing is written into a folder that does not exist.
    EXPECT_EQ(WritePrivateProfileString("S", "k", "v", dir_.file("no/such.ini").c_str()), 0);
}

TEST(OsReadLine, KeepsAtMostTheBufferAndDropsTheRestOfTheLine) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    fputs("abcdefgh\r\nxy\nlast", f);
    rewind(f);
    // Five bytes hold four characters and the terminator. "abcdefgh" is cut to "abcd", and "efgh"
    // is skipped so that the next call starts at "xy".
    char buf[5];
    EXPECT_EQ(read_line(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(read_line(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "xy");
    // The result 0 means that the input ended without a line feed, not that nothing was read. A
    // loop that stops on 0 must still handle the text in the buffer.
    EXPECT_EQ(read_line(f, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "last");
    fclose(f);
}
