/*
 * Exercises the lookup of the home, configuration, documents and pictures folders, and the
 * creation of nested folders, against a throwaway home. The fixture redirects HOME and
 * XDG_CONFIG_HOME before each test, so the lookups read only what the test has put there. Lookup
 * results depend on those variables, then on a user-dirs.dirs file in the configuration folder,
 * with fixed defaults when that file gives nothing usable. The folder creation test uses only the
 * temporary folder and checks modes as well as results.
 */
#include "kvplatform/folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixtures/temp_dir.h"

using namespace kvp;
using kvtest::TempDir;
namespace fs = std::filesystem;

namespace {

// HOME and XDG_CONFIG_HOME point into a fresh temporary folder.
class FoldersTest : public ::testing::Test {
protected:
    // The variables belong to the whole process and some tests change or unset them, so both are
    // set again before each test.
    void SetUp() override {
        home_ = tmp_ / "home";
        config_ = home_ + "/.config";
        // Creates home_ as well, since config_ lies inside it.
        fs::create_directories(config_);
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    }
    void userDirs(const std::string& text) { kvtest::writeFile(config_ + "/user-dirs.dirs", text); }

    TempDir tmp_;
    std::string home_, config_;
};

}  // namespace

TEST_F(FoldersTest, HomeAndApplicationSupport) {
    EXPECT_EQ(homeFolder(), home_);
    EXPECT_EQ(applicationSupportFolder(), config_);

    ::setenv("XDG_CONFIG_HOME", "/elsewhere/conf", 1);
    EXPECT_EQ(applicationSupportFolder(), "/elsewhere/conf");
    // An empty or relative value counts as unset, so the result falls back to .config under HOME.
    for (const char* ignored : {"", "relative/conf"}) {
        SCOPED_TRACE(ignored);
        ::setenv("XDG_CONFIG_HOME", ignored, 1);
        EXPECT_EQ(applicationSupportFolder(), home_ + "/.config");
    }
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(applicationSupportFolder(), home_ + "/.config");

    // Without HOME the password database says where home is.
    ::unsetenv("HOME");
    struct passwd* pw = ::getpwuid(::getuid());
    // Must stop the test here on failure, because the next line dereferences pw.
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(homeFolder(), pw->pw_dir);
}

TEST_F(FoldersTest, DefaultsWithoutUserDirsFile) {
    EXPECT_EQ(documentsFolder(), home_ + "/Documents");
    EXPECT_EQ(picturesFolder(), home_ + "/Pictures");
}

TEST_F(FoldersTest, UserDirsFileMapping) {
    struct Case {
        const char* name;
        std::string text;
        std::string documents, pictures;  // relative to home unless absolute
    };
    // Each case gives the file's text and the two folders it must lead to; a line that cannot be
    // used leaves the earlier value or the default. For "escapes" the file holds \"hi\" and \$x,
    // which must come out as "hi" and $x without expansion. The binary case passes its length, 22,
    // because its first byte is a NUL that would otherwise end the string.
    const Case cases[] = {
        {"home relative",
         "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Docs", "Bilder"},
        {"absolute", "XDG_PICTURES_DIR=\"/srv/photos\"\n", "Documents", "/srv/photos"},
        {"comments and blanks",
         "# written by xdg-user-dirs-update\n\n  XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\r\n", "My Documents",
         "Pictures"},
        {"escapes", "XDG_DOCUMENTS_DIR=\"$HOME/say \\\"hi\\\" \\$x\"\n", "say \"hi\" $x", "Pictures"},
        {"home itself", "XDG_PICTURES_DIR=\"$HOME/\"\n", "Documents", ""},
        {"nested", "XDG_DOCUMENTS_DIR=\"$HOME/a/b/c/\"\n", "a/b/c", "Pictures"},
        {"last line wins", "XDG_DOCUMENTS_DIR=\"$HOME/first\"\nXDG_DOCUMENTS_DIR=\"$HOME/second\"\n", "second",
         "Pictures"},
        {"bad line keeps the earlier good one",
         "XDG_DOCUMENTS_DIR=\"$HOME/good\"\nXDG_DOCUMENTS_DIR=\"$USER/bad\"\n", "good", "Pictures"},
        {"relative path", "XDG_DOCUMENTS_DIR=\"Docs\"\n", "Documents", "Pictures"},
        {"unquoted", "XDG_DOCUMENTS_DIR=$HOME/Docs\n", "Documents", "Pictures"},
        {"unterminated", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\n", "Documents", "Pictures"},
        {"other variable", "XDG_DOCUMENTS_DIR=\"$XDG_DATA_HOME/x\"\n", "Documents", "Pictures"},
        {"command substitution", "XDG_DOCUMENTS_DIR=\"$HOME/`id`\"\nXDG_PICTURES_DIR=\"$(id)\"\n", "Documents",
         "Pictures"},
        {"$HOME glued to a name", "XDG_DOCUMENTS_DIR=\"$HOMEx/Docs\"\n", "Documents", "Pictures"},
        {"trailing text", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\" ; rm -rf /\n", "Documents", "Pictures"},
        {"prefix of another name", "XDG_DOCUMENTS_DIRS=\"$HOME/Docs\"\n", "Documents", "Pictures"},
        {"binary junk", std::string("\0\xff\x01XDG_DOCUMENTS_DIR\n\"", 22), "Documents", "Pictures"},
        {"empty file", "", "Documents", "Pictures"},
    };
    // An empty string means home itself, "/srv/photos" stays as it is, and "Docs" becomes home_ +
    // "/Docs".
    auto expected = [&](const std::string& p) {
        if (p.empty()) return home_;
        return p[0] == '/' ? p : home_ + "/" + p;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookups follow with no reset between cases, so this passes only if the file is read
        // afresh and not cached from the case before.
        userDirs(c.text);
        EXPECT_EQ(documentsFolder(), expected(c.documents));
        EXPECT_EQ(picturesFolder(), expected(c.pictures));
    }
}

TEST_F(FoldersTest, UserDirsFileThatIsNoRegularFileIsIgnored) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo((config_ + "/user-dirs.dirs").c_str(), 0600), 0);
    EXPECT_EQ(documentsFolder(), home_ + "/Documents");  // and does not block on the FIFO
}

TEST_F(FoldersTest, MakeFolders) {
    const mode_t oldMask = ::umask(0);  // even with no umask, nothing is world-writable
    const std::string deep = tmp_ / "a/b/c";
    EXPECT_TRUE(makeFolders(deep));
    // Intermediate folders must get the same mode as the last one.
    for (const std::string& p : {tmp_ / "a", tmp_ / "a/b", deep}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must
        // be clear too.
        EXPECT_EQ(st.st_mode & 07777, 0755u) << p;
    }
    ::umask(oldMask);

    EXPECT_TRUE(makeFolders(deep));           // already there
    EXPECT_TRUE(makeFolders(deep + "//d/"));  // doubled and trailing slashes
    EXPECT_TRUE(fs::is_directory(deep + "/d"));

    // A plain file in the way fails both as the last part of the path and as a parent.
    kvtest::writeFile(tmp_ / "file", "x");
    EXPECT_FALSE(makeFolders(tmp_ / "file"));
    EXPECT_FALSE(makeFolders(tmp_ / "file/sub"));
    EXPECT_FALSE(makeFolders(""));
}
