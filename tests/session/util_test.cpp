// The debug log, the string and path helpers and the writable-folder test.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvos/korvlr_util.h"
#include "scratch_dir.h"

namespace {

// Checks the debug log on real files in a scratch folder, then the string and path helpers, the
// writable-folder test and two stored pointers. InitLogFile sets a path that the whole process
// shares, and debugmsg and OutputDebugString append to it as long as its folder is acceptable. The
// DebugLog fixture therefore only names the folder, and each test creates it in the state it
// needs. Log contents are read whole and cut by lines(), which yields no empty piece after the
// final newline, so its size is the number of messages.
std::vector<std::string> lines(const std::string& text) { return splitString(text, '\n'); }

// lstat looks at the name itself, so a symbolic link counts as existing even when its target is
// gone.
bool exists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = dir_.file("kvdbg");
        log_ = folder_ + "/kv_plugin.log";
    }
    // The log path outlives the fixture, so it is emptied before dir_ is destroyed and the next
    // test starts.
    void TearDown() override { InitLogFile(""); }
    ScratchDir dir_;
    std::string folder_, log_;
};

}  // namespace

TEST_F(DebugLog, WritesOnlyWhileItsFolderExists) {
    debugmsg("before init %d", 1);  // no log file yet: nothing happens
    InitLogFile(log_.c_str());
    // The path is set but its folder is missing: the message is dropped and the folder is not
    // created for it.
    debugmsg("folder missing");
    EXPECT_FALSE(exists(folder_));

    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    debugmsg("Init start %s=%d", "x", 42);
    OutputDebugString("second %s", "line");
    auto got = lines(readWhole(log_));
    ASSERT_EQ(got.size(), 2u);
    const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
    EXPECT_TRUE(std::regex_search(got[0], stamp)) << got[0];
    // The stamp takes 24 characters: 10 for the date, a space, 12 for the time with milliseconds,
    // and a space.
    EXPECT_EQ(got[0].substr(24), "Init start x=42");
    EXPECT_EQ(got[1].substr(24), "second line");
    struct stat st{};
    ASSERT_EQ(stat(log_.c_str(), &st), 0);
    // The mask leaves the permission bits, as st_mode also carries the file type. The log is
    // readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A new start begins with an empty log.
    InitLogFile(log_.c_str());
    EXPECT_FALSE(exists(log_));
    debugmsg("fresh");
    ASSERT_EQ(lines(readWhole(log_)).size(), 1u);

    // Removing the folder switches it off again.
    std::filesystem::remove_all(folder_);
    debugmsg("off");
    EXPECT_FALSE(exists(folder_));
}

TEST_F(DebugLog, RefusesFolderThatIsALinkOrWritableByOthers) {
    std::string real = dir_.file("real");
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(symlink(real.c_str(), folder_.c_str()), 0);
    // InitLogFile deletes an old log and debugmsg appends to it, so this known text reveals either
    // one acting through the link.
    writeWhole(real + "/kv_plugin.log", "keep\n");
    InitLogFile(log_.c_str());
    debugmsg("through a link");
    // Neither removed nor written through the link.
    EXPECT_EQ(readWhole(real + "/kv_plugin.log"), "keep\n");
    unlink(folder_.c_str());

    // Write access for everyone, for the group alone, and for everyone with the sticky bit are
    // each enough to refuse the folder.
    for (mode_t mode : {0777, 0775, 01777}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
        // mkdir cuts its mode by the umask, for example 0777 to 0755 under 022, so chmod sets the
        // exact bits.
        ASSERT_EQ(chmod(folder_.c_str(), mode), 0);
        InitLogFile(log_.c_str());
        debugmsg("shared folder");
        EXPECT_FALSE(exists(log_));
        rmdir(folder_.c_str());
    }
}

TEST_F(DebugLog, DoesNotFollowALinkAsTheLogFile) {
    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    InitLogFile(log_.c_str());
    std::string victim = dir_.file("victim");
    writeWhole(victim, "untouched");
    // The link is planted after InitLogFile, which would otherwise remove it as an old log; this
    // way it is debugmsg that meets it.
    ASSERT_EQ(symlink(victim.c_str(), log_.c_str()), 0);
    debugmsg("must not land in the victim");
    EXPECT_EQ(readWhole(victim), "untouched");
}

TEST_F(DebugLog, ConcurrentCallersAppendWholeLinesAndLongMessagesAreCut) {
    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    InitLogFile(log_.c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) debugmsg("thread %d line %02d", t, i);
        });
    for (auto& th : threads) th.join();
    auto got = lines(readWhole(log_));
    ASSERT_EQ(got.size(), 200u);
    const std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3} thread \d line \d{2}$)");
    // Matching the whole line catches messages mixed into each other, which a count of 4 * 50 =
    // 200 lines could miss.
    for (auto& l : got) EXPECT_TRUE(std::regex_match(l, line)) << l;

    InitLogFile(log_.c_str());
    std::string huge(20000, 'm');
    debugmsg("%s", huge.c_str());
    got = lines(readWhole(log_));
    ASSERT_EQ(got.size(), 1u);
    // The message is cut to 10239 characters and the stamp comes on top, giving 10263 without the
    // newline.
    EXPECT_EQ(got[0].size(), 24u + 10239u);
}

TEST(SessionPathHelpers, AppendSplitAndNames) {
    struct AppendCase {
        std::string path, component, expected;
    };
    for (auto& c : std::vector<AppendCase>{{"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"", "b", "/b"}}) {
        std::string p = c.path;
        EXPECT_EQ(AppendPath(p, c.component), c.expected);
        EXPECT_EQ(p, c.expected);
        // AppendPath changes its argument as well as returning the result, so the path is restored
        // before the second overload is tried.
        p = c.path;
        EXPECT_EQ(AppendPath(p, c.component.c_str()), c.expected);
    }

    struct SplitCase {
        std::string text, base, ext;
    };
    // The split is at the last dot, which stays with the extension. Slashes are not considered, so
    // "/x.d/file" is cut inside its folder name.
    for (auto& c : std::vector<SplitCase>{{"name.JPG", "name", ".JPG"},
                                          {"noext", "noext", ""},
                                          {"/x.d/file", "/x", ".d/file"},
                                          {"a.tar.gz", "a.tar", ".gz"}}) {
        // Both outputs start with junk to prove that they are overwritten, also when there is no
        // extension, as for "noext".
        std::string base = "junk", ext = "junk";
        SplitFileName(c.text, base, ext);
        EXPECT_EQ(base, c.base) << c.text;
        EXPECT_EQ(ext, c.ext) << c.text;
    }

    EXPECT_EQ(GetFileNameWithRemoveExt(std::string("/x/y/z.tar.gz")), "/x/y/z.tar");
    EXPECT_EQ(GetFileNameWithRemoveExt("/x/y/z"), "/x/y/z");
    EXPECT_EQ(GetFileNameWithRemoveExt(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(charToString(nullptr), "");
    EXPECT_EQ(charToString("abc"), "abc");

    EXPECT_EQ(GetFileName("C:\\dir\\file.txt"), "file.txt");
    EXPECT_EQ(GetFileName("/dir/file.txt"), "file.txt");
    EXPECT_EQ(GetFileName("file.txt"), "file.txt");
    EXPECT_EQ(GetFunctionName("Outer::Inner::run"), "run");
    EXPECT_EQ(GetFunctionName("Klass::run"), "run");
    EXPECT_EQ(GetFunctionName("run"), "run");
}

// Empty pieces between separators are kept, but nothing is added after a trailing one: "a,,b,"
// gives three pieces, "," gives one empty piece and "" gives none.
TEST(SessionPathHelpers, SplitString) {
    using V = std::vector<std::string>;
    EXPECT_EQ(splitString("1.10", '.'), (V{"1", "10"}));
    EXPECT_EQ(splitString("a,,b,", ','), (V{"a", "", "b"}));
    EXPECT_EQ(splitString("", ','), V{});
    EXPECT_EQ(splitString(",", ','), V{""});
    EXPECT_EQ(splitString("abc", ','), V{"abc"});
}

TEST(SessionCheckDestination, WritableFolderOnly) {
    ScratchDir dir;
    EXPECT_EQ(CheckDestination(""), -1);
    EXPECT_EQ(CheckDestination(dir.path()), 0);
    EXPECT_EQ(CheckDestination(dir.path() + "/"), 0);
    // CheckDestination uses a file of this name to try the folder, and must not leave it behind.
    EXPECT_FALSE(exists(dir.file("___test.___")));
    EXPECT_EQ(CheckDestination(dir.file("missing")), -1);

    // A planted link in the folder is not written through.
    std::string victim = dir.file("victim");
    writeWhole(victim, "precious");
    ASSERT_EQ(symlink(victim.c_str(), dir.file("___test.___").c_str()), 0);
    // The same folder passed above; the link under the test file's name is what turns the result
    // into -1.
    EXPECT_EQ(CheckDestination(dir.path()), -1);
    EXPECT_EQ(readWhole(victim), "precious");
}

TEST(SessionStoredPointers, StartNullAndKeepWhatIsSet) {
    // The null checks must come before any setter has run in this process, since the pointers are
    // kept process-wide.
    EXPECT_EQ(GetAppInstance(), nullptr);
    EXPECT_EQ(GetMainWindowHandle(), nullptr);
    int a = 0, b = 0;
    SetAppInstance(&a);
    SetMainWindowHandle(&b);
    EXPECT_EQ(GetAppInstance(), &a);
    EXPECT_EQ(GetMainWindowHandle(), &b);
}
