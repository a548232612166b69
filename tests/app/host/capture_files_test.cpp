// Naming and writing of captured files on temporary folders: unique names and pairs, the ".seq"
// counter, the pair table's bound, writes that never leave a partial or replaced file, card
// names, leftovers and the listing of existing images.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "kvtether/CaptureFiles.h"
#include "scratch_dir.h"

using namespace capturefiles;
namespace fs = std::filesystem;

namespace {

// The default single byte serves the tests where only the name matters; those that check contents
// or sizes pass their own text.
void Touch(const std::string& path, const std::string& text = "x") { writeWhole(path, text); }

// Sorted because the directory iterator gives no fixed order. Dot names are included, so a
// temporary file left behind by a write shows up in every comparison that uses this.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(CaptureNaming, UniqueNamesPairsAndSuffixes) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        // Stored under the same number and date that the naming call passes below, so the call
        // finds it as the name already given to the shot's other file.
        const char* tableName;  // pair entry for the keys, or null
        // Picks the frame naming, which takes no keys and so neither reads nor fills the pair
        // table.
        bool frame;
        const char* input;
        const char* expected;
    };
    // A candidate is taken when a listed name begins with its base, ignoring case and whatever the
    // extension. With a pair entry only the full name has to be free: 101-00000001.RKV does not
    // stop its partner 101-00000001.JPG. When that full name exists too, numbering goes on from
    // the remembered base, not from the input: for 103-00000001.JPG with 101-00000001(1)
    // remembered and its JPG present, the result is 101-00000001(2).JPG.
    const Case cases[] = {
        {"free name", {"099-x.JPG"}, nullptr, false, "101-00000001.JPG", "101-00000001.JPG"},
        {"base of another shot", {"101-00000001.RKV"}, nullptr, false, "101-00000001.JPG", "101-00000001(1).JPG"},
        {"next free suffix", {"101-00000001.RKV", "101-00000001(1).JPG"}, nullptr, false, "101-00000001.JPG",
         "101-00000001(2).JPG"},
        {"case ignored", {"101-abc.jpg"}, nullptr, false, "101-ABC.JPG", "101-ABC(1).JPG"},
        {"longer listed name", {"101-00000001X.JPG"}, nullptr, false, "101-00000001.JPG", "101-00000001(1).JPG"},
        {"pair partner keeps the base", {"101-00000001.RKV"}, "101-00000001", false, "101-00000001.JPG",
         "101-00000001.JPG"},
        {"pair partner keeps the suffix", {"101-00000001.RKV", "101-00000001(1).RKV"}, "101-00000001(1)", false,
         "101-00000001.JPG", "101-00000001(1).JPG"},
        {"pair never shares a full name", {"101-00000001.JPG"}, "101-00000001", false, "101-00000001.JPG",
         "101-00000001(1).JPG"},
        // The same image read again (a camera that came back): the next number, never "(1)(1)".
        {"a remembered name taken again", {"101-00000001.JPG", "101-00000001(1).JPG"}, "101-00000001(1)", false,
         "103-00000001.JPG", "101-00000001(2).JPG"},
        {"a remembered name of its own brackets", {"101-a(b).JPG"}, "101-a(b)", false, "103-a(b).JPG",
         "101-a(b)(1).JPG"},
        // What counts as "(n)" taken: a listed name that begins with it, ignoring case.
        {"a gap is filled", {"101-x.JPG", "101-x(1).JPG", "101-x(3).JPG"}, nullptr, false, "101-x.JPG",
         "101-x(2).JPG"},
        {"a longer name after the bracket takes it", {"101-x.JPG", "101-X(1)b.jpg", "101-x(2).RKV"}, nullptr, false,
         "101-x.JPG", "101-x(3).JPG"},
        {"other numbers take nothing",
         {"101-x.JPG", "101-x(12).JPG", "101-x(01).JPG", "101-x(1", "101-x(-1).JPG", "101-x(99999999999).JPG",
          "101-x(4294967297).JPG"},
         nullptr, false, "101-x.JPG", "101-x(1).JPG"},
        {"no extension", {"101-x", "101-x(1)"}, nullptr, false, "101-x", "101-x(2)"},
        {"frame: other extension still taken", {"101-00000001.RKV"}, nullptr, true, "101-00000001.JPG",
         "101-00000001(1).JPG"},
        {"frame: free", {"102-00000002.RKV"}, nullptr, true, "101-00000001.JPG", "101-00000001.JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        for (const std::string& f : c.files) Touch(dir.file(f));
        // A new table for each case, so that an entry remembered by one case cannot steer the
        // next.
        SeqFileMng table;
        if (c.tableName) table.Add("00000001", c.tableName, "2026:12:17 10:00:00");
        // Both strings are passed in and rewritten: the folder comes back as the full path of the
        // chosen file, the name as the chosen file name.
        std::string folder = dir.path();
        std::string name = c.input;
        const bool ok = c.frame ? table.MakeUniqueFrameFileName(folder, name)
                                : table.MakeUniqueFileName(folder, name, "00000001", "2026:12:17 10:00:00");
        ASSERT_TRUE(ok);
        EXPECT_EQ(name, c.expected);
        EXPECT_EQ(folder, dir.file(c.expected));
        // The table keeps the chosen name without its extension, which is what lets the other file
        // of the shot take the same base with its own extension.
        if (!c.frame) {
            std::string remembered;
            ASSERT_TRUE(table.Find("00000001", "2026:12:17 10:00:00", &remembered));
            EXPECT_EQ(remembered, WithoutExtension(c.expected));
        }
    }
}

// The counter is raised before use, so 100 gives 101. The last flag keeps the number for the
// second file of a shot, which is why the JPG is 101 again and the next call gives 102. With an
// empty card name the number goes into a DSCK name with four digits, and the other flag picks
// between RKV and JPG.
TEST(CaptureNaming, RunningNumberAndFolderJoin) {
    int32_t counter = 100;
    EXPECT_EQ(MakeRunningNumberName(counter, "00000007.RKV", true, false), "101-00000007.RKV");
    EXPECT_EQ(MakeRunningNumberName(counter, "00000007.JPG", false, true), "101-00000007.JPG");
    EXPECT_EQ(MakeRunningNumberName(counter, "", true, false), "DSCK0102.RKV");
    EXPECT_EQ(MakeRunningNumberName(counter, "", false, false), "DSCK0103.JPG");
    EXPECT_EQ(AppendPath("/a/", "b"), "/a/b");
    EXPECT_EQ(AppendPath("/a", "b"), "/a/b");
    std::string base, ext;
    // Only the last dot splits the name, and the dot stays with the extension, so base and
    // extension joined give the name back.
    SplitExtension("x.tar.JPG", &base, &ext);
    EXPECT_EQ(base, "x.tar");
    EXPECT_EQ(ext, ".JPG");
    SplitExtension("noext", &base, &ext);
    EXPECT_EQ(base, "noext");
    EXPECT_EQ(ext, "");
}

// The counter file holds the next number to try. After number n is given out the file holds n + 1,
// and after 9999 it holds 1. Content that is no number from that range counts as 1.
TEST(CaptureNaming, SeqCounterFile) {
    struct Case {
        const char* what;
        const char* counter;  // null: no counter file
        std::vector<std::string> files;
        const char* expected;
        // The exact text of the file afterwards, without leading zeros or a line end.
        const char* after;
    };
    // With the counter at 5, dsck0005.jpg takes 5 and DSCK0006(1).JPG takes 6, because it begins
    // with DSCK0006. So 7 is given out and 8 is stored.
    const Case cases[] = {
        {"no counter file", nullptr, {}, "DSCK0001", "2"},
        {"9999 with DSCK9999 taken wraps", "9999", {"DSCK9999.JPG"}, "DSCK0001", "2"},
        {"letters only", "abc", {}, "DSCK0001", "2"},
        {"empty file", "", {}, "DSCK0001", "2"},
        {"out of range", "12000", {}, "DSCK0001", "2"},
        {"skips taken names, case ignored", "5", {"dsck0005.jpg", "DSCK0006(1).JPG"}, "DSCK0007", "8"},
        {"last number", "9999", {}, "DSCK9999", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // The images lie in a folder of their own, apart from the one that holds the counter file.
        const std::string storage = dir.file("storage");
        fs::create_directory(storage);
        if (c.counter) writeWhole(dir.file(".seq"), c.counter);
        for (const std::string& f : c.files) Touch(storage + "/" + f);
        SeqFileMng table;
        table.SetCounterFolder(dir.path());
        // This call also remembers the name under the key and date, which is how the repeated call
        // below gets it back although no image has been written.
        EXPECT_EQ(table.GetSeqFileName(storage, "k", "d", false), c.expected);
        EXPECT_EQ(readWhole(dir.file(".seq")), c.after);
        // The second file of the shot gets the same name; the counter stays.
        EXPECT_EQ(table.GetSeqFileName(storage, "k", "d", false), c.expected);
        EXPECT_EQ(readWhole(dir.file(".seq")), c.after);
    }
}

// An empty name is the failure result. A failure must leave both the counter and the pair table as
// they were.
TEST(CaptureNaming, SeqCounterFailures) {
    ScratchDir dir;
    const std::string storage = dir.file("storage");
    fs::create_directory(storage);
    SeqFileMng table;
    table.SetCounterFolder(dir.path());
    // All numbers used.
    writeWhole(dir.file(".seq"), "1");
    // Names without an extension are enough to take a number, since only the beginning of a listed
    // name counts.
    for (int i = 1; i <= 9999; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "DSCK%04d", i);
        Touch(storage + "/" + n);
    }
    // The search has to end after one round through the numbers instead of wrapping for ever, and
    // the stored 1 stays.
    EXPECT_EQ(table.GetSeqFileName(storage, "k", "d", false), "");
    EXPECT_EQ(readWhole(dir.file(".seq")), "1");
    // An unreadable counter (a folder in its place).
    fs::remove(dir.file(".seq"));
    // A counter that exists but cannot be read is not the same as a missing one, which starts at
    // 1. Starting over here would hide the error.
    fs::create_directory(dir.file(".seq"));
    // Emptied so that numbers are free again and the failure can only come from the counter. The
    // new key rules out a remembered name.
    fs::remove_all(storage);
    fs::create_directory(storage);
    EXPECT_EQ(table.GetSeqFileName(storage, "k2", "d", false), "");
    EXPECT_FALSE(table.Find("k2", "d", nullptr));
}

// Entries k0 to k32 are 33, one more than the table holds, so the oldest, k0, is dropped.
TEST(CaptureNaming, PairTableKeepsTheNewest32) {
    SeqFileMng table;
    for (int i = 0; i < 33; ++i) table.Add("k" + std::to_string(i), "n" + std::to_string(i), "d");
    EXPECT_EQ(table.Entries().size(), 32u);
    EXPECT_FALSE(table.Find("k0", "d", nullptr));
    std::string n;
    ASSERT_TRUE(table.Find("k32", "d", &n));
    EXPECT_EQ(n, "n32");
    // Adding a key that is present with the same date replaces its name and pushes no other entry
    // out.
    table.Add("k1", "renamed", "d");
    EXPECT_EQ(table.Entries().size(), 32u);
    ASSERT_TRUE(table.Find("k1", "d", &n));
    EXPECT_EQ(n, "renamed");
    // The date is part of the key: a card that counts from the start again must not be paired with
    // an older shot of the same number.
    EXPECT_FALSE(table.Find("k1", "other date", nullptr));
    table.Clear();
    EXPECT_TRUE(table.Entries().empty());
}

TEST(CaptureNaming, FindFileIgnoringExtension) {
    const std::vector<std::string> list = {"ab", "IMG_0001.RKV", "x.JPG"};
    struct Case {
        const char* name;
        int32_t expected;
    };
    // For img_0001.JPG the search text is img_0001, which begins entry 1. For x.RKV it is x, found
    // at entry 2. A short name is not cut and must match a whole entry, so "ab" finds entry 0
    // while "a" finds nothing, although "ab" begins with it.
    const Case cases[] = {
        {"img_0001.JPG", 1},  // last four left out, case ignored
        {"IMG_0001(1).JPG", -1},
        {"IMG_.JPG", 1},  // a listed name that begins with it
        {"ab", 0},        // short: whole names
        {"abc", -1},
        {"a", -1},
        {"y.RKV", -1},
        {"x.RKV", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SeqFileMng::FindFileIgnoringExtension(list, c.name), c.expected);
    }
    // The plain search cuts nothing and accepts any listed name that begins with the text,
    // ignoring case.
    EXPECT_EQ(SeqFileMng::FindFile(list, "img_"), 1);
    EXPECT_EQ(SeqFileMng::FindFile(list, "zz"), -1);
}

TEST(CaptureFiles, CardNames) {
    // Three dots are an ordinary file name; only one or two dots have a meaning of their own in a
    // path.
    for (const char* ok : {"IMG_0001.JPG", "a", "a-b_c.d", ".x", "..."}) EXPECT_TRUE(IsSafeCardFileName(ok)) << ok;
    // These are std::string because of the last one: built with its length it keeps the zero byte,
    // whereas as a C string it would end after "a" and be accepted.
    for (const std::string& bad :
         {std::string(), std::string("."), std::string(".."), std::string("../x"), std::string("a/b"),
          std::string("a b"), std::string("a\nb"), std::string("caf\xc3\xa9"), std::string(256, 'a'),
          std::string("a\0b", 3)})
        EXPECT_FALSE(IsSafeCardFileName(bad)) << bad;
    // 255 bytes is the longest file name Linux file systems commonly take, so this and the 256
    // above mark both sides of the limit.
    EXPECT_TRUE(IsSafeCardFileName(std::string(255, 'a')));
}

TEST(CaptureFiles, WritesWithoutReplacing) {
    ScratchDir dir;
    const std::string data = "image bytes \x01\x02";
    std::string used;
    ASSERT_EQ(WriteFileNoReplace(dir.path(), "101-1.JPG", data.data(), data.size(), &used), 0);
    EXPECT_EQ(used, "101-1.JPG");
    EXPECT_EQ(readWhole(dir.file(used)), data);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(used).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A file that appeared between the naming and the write: the next "(n)", nothing overwritten.
    SeqFileMng table;
    std::string folder = dir.path();
    std::string name = "102-2.JPG";
    // Naming only chooses a name and creates no file, so another program can take it before the
    // write. The two Touch calls play that program.
    ASSERT_TRUE(table.MakeUniqueFileName(folder, name, "2", "d"));
    Touch(dir.file(name), "someone else");
    Touch(dir.file("102-2(1).JPG"), "another");
    // The plain name and "(1)" both exist by now, so the data goes to "(2)". The caller has to go
    // on with the name returned in used, not with the one it asked for.
    ASSERT_EQ(WriteFileNoReplace(dir.path(), name, data.data(), data.size(), &used), 0);
    EXPECT_EQ(used, "102-2(2).JPG");
    EXPECT_EQ(readWhole(dir.file("102-2.JPG")), "someone else");
    EXPECT_EQ(readWhole(dir.file("102-2(1).JPG")), "another");
    EXPECT_EQ(readWhole(dir.file(used)), data);
    // The complete listing also proves that no temporary file stayed behind.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"101-1.JPG", "102-2(1).JPG", "102-2(2).JPG", "102-2.JPG"}));
}

namespace {
// Plays a disk that fills up in the middle of a file: three bytes really get written, then the
// next call fails with ENOSPC. The flag is set back on failure, so the next file starts with a
// short write again.
ssize_t ShortWrite(int fd, const void* data, size_t size) {
    static thread_local bool first = true;
    if (first && size > 3) {
        first = false;
        return ::write(fd, data, 3);
    }
    first = true;
    errno = ENOSPC;
    return -1;
}
}  // namespace

TEST(CaptureFiles, FailedWritesLeaveNothing) {
    ScratchDir dir;
    const std::string data(1000, 'z');
    int error = 0;
    SetWriteFunction(&ShortWrite);
    // Of the 1000 bytes 3 reach the disk before the error, so there is a partial file that has to
    // be cleaned up.
    EXPECT_EQ(WriteFileNoReplace(dir.path(), "101-1.JPG", data.data(), data.size(), nullptr, &error), -1);
    // Null puts the ordinary write back; without it the later writes would go on failing with
    // ENOSPC and hide the errors expected below.
    SetWriteFunction(nullptr);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_TRUE(Names(dir.path()).empty());

    // A folder replaced by a regular file, a missing folder, a hostile name.
    Touch(dir.file("notafolder"));
    EXPECT_EQ(WriteFileNoReplace(dir.file("notafolder"), "a.JPG", data.data(), data.size(), nullptr, &error), -1);
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_EQ(WriteFileNoReplace(dir.file("missing"), "a.JPG", data.data(), data.size(), nullptr), -1);
    fs::create_directory(dir.file("sub"));
    // Joined to the folder, this name would land in the parent, so it is refused with EINVAL. Both
    // folders are listed afterwards to show that nothing was created in either.
    EXPECT_EQ(WriteFileNoReplace(dir.file("sub"), "../a.JPG", data.data(), data.size(), nullptr, &error), -1);
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"notafolder", "sub"}));
    EXPECT_TRUE(Names(dir.file("sub")).empty());
}

// Temporary names come from the system's generator; whatever already lies at one (a folder,
// a file, a link) only makes the write take another, and stays as it was.
namespace {
// Shared by the two hooks below: one collects the temporary names it sees here, the other hands
// out the names a test has put here.
std::vector<std::string> gPlanted;
bool PlantedFirst(std::string* name) {
    static size_t next = 0;
    if (next < gPlanted.size()) {
        *name = gPlanted[next++];
        return true;
    }
    *name = std::string(kTempPrefix) + "fresh";
    return true;
}
// The hook gets only a descriptor, so the name is read from the link that Linux keeps for it under
// /proc. At the time of the write the file still has its temporary name.
ssize_t NoteTemporaryName(int fd, const void* data, size_t size) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // Zero-filled and read one byte short, because readlink adds no terminating zero.
    char target[4096] = {};
    if (::readlink(path, target, sizeof target - 1) > 0) gPlanted.push_back(fs::path(target).filename().string());
    return ::write(fd, data, size);
}
}  // namespace

TEST(CaptureFiles, TemporaryNamesAreUnforeseeableAndAClashTakesAnother) {
    ScratchDir dir;
    const std::string data = "bytes";
    gPlanted.clear();
    SetWriteFunction(&NoteTemporaryName);
    for (const char* name : {"a.JPG", "b.JPG"})
        ASSERT_EQ(WriteFileNoReplace(dir.path(), name, data.data(), data.size(), nullptr), 0);
    SetWriteFunction(nullptr);
    // One name per file: the five bytes go out in a single write, and the hook adds an entry on
    // each call.
    ASSERT_EQ(gPlanted.size(), 2u);
    for (const std::string& n : gPlanted) {
        ASSERT_EQ(n.size(), std::strlen(kTempPrefix) + 16) << n;
        EXPECT_EQ(n.find_first_not_of("0123456789abcdef", std::strlen(kTempPrefix)), std::string::npos) << n;
        EXPECT_EQ(n.find(std::to_string(::getpid())), std::string::npos) << n;
    }
    EXPECT_NE(gPlanted[0], gPlanted[1]);

    // From here on the list holds the names to hand out, each already occupied by something else.
    gPlanted = {std::string(kTempPrefix) + "folder", std::string(kTempPrefix) + "file",
                std::string(kTempPrefix) + "link"};
    fs::create_directory(dir.file(gPlanted[0]));
    Touch(dir.file(gPlanted[1]), "theirs");
    // The link points to a file that does not exist. Opening the temporary name in a way that
    // follows links would create that file, which the check on "elsewhere" would show.
    fs::create_symlink(dir.file("elsewhere"), dir.file(gPlanted[2]));
    SetTempNameFunction(&PlantedFirst);
    std::string used;
    // Three names clash and the fourth, "fresh", is free, so the write has to keep asking for
    // names rather than give up at the first clash.
    EXPECT_EQ(WriteFileNoReplace(dir.path(), "c.JPG", data.data(), data.size(), &used), 0);
    SetTempNameFunction(nullptr);
    EXPECT_EQ(used, "c.JPG");
    EXPECT_EQ(readWhole(dir.file("c.JPG")), data);
    EXPECT_TRUE(fs::is_directory(dir.file(gPlanted[0])));
    EXPECT_EQ(readWhole(dir.file(gPlanted[1])), "theirs");
    EXPECT_TRUE(fs::is_symlink(dir.file(gPlanted[2])));
    EXPECT_FALSE(fs::exists(dir.file("elsewhere")));
    EXPECT_FALSE(fs::exists(dir.file(std::string(kTempPrefix) + "fresh")));
}

// The names a folder holds, followed from its notifications: a name made, renamed or removed
// by anyone is seen at the next search without a listing of the whole folder; a folder removed
// and made again is listed anew.
TEST(CaptureNaming, TheListingFollowsTheFolder) {
    ScratchDir dir;
    Touch(dir.file("a.JPG"));
    SeqFileMng table;
    // The same listing object serves the table's own naming further down, so its count covers
    // those searches too.
    FolderListing& listing = table.Listing(dir.path());
    EXPECT_TRUE(listing.Begins("A"));
    EXPECT_FALSE(listing.Begins("b"));
    EXPECT_EQ(listing.WholeListings(), 1u);
    Touch(dir.file("b.JPG"));
    EXPECT_TRUE(listing.Begins("B.jpg"));
    fs::rename(dir.file("b.JPG"), dir.file("c.JPG"));
    EXPECT_FALSE(listing.Begins("b"));
    EXPECT_TRUE(listing.Begins("c"));
    fs::remove(dir.file("c.JPG"));
    EXPECT_FALSE(listing.Begins("c"));
    fs::create_directory(dir.file("sub"));
    Touch(dir.file(".hidden"));
    EXPECT_TRUE(listing.Begins("SUB"));
    EXPECT_FALSE(listing.Begins(".h"));
    // Two names that differ in case only: one removed, the other still takes the name.
    Touch(dir.file("d.JPG"));
    Touch(dir.file("D.jpg"));
    // The listing ignores case, so both files fall under one name. Removing one must not free the
    // name while the other is still there.
    fs::remove(dir.file("d.JPG"));
    EXPECT_TRUE(listing.Begins("d.JPG"));
    EXPECT_TRUE(listing.BeginsIgnoringExtension("D.RKV"));
    EXPECT_FALSE(listing.BeginsIgnoringExtension("e.RKV"));
    EXPECT_TRUE(listing.BeginsIgnoringExtension("sub"));
    // The three are a.JPG, sub and D.jpg; the dot name is not counted.
    EXPECT_EQ(listing.Size(), 3u);
    // Ten saves of one name: each gets the next suffix, and the folder is never listed again.
    for (int i = 0; i < 10; ++i) {
        std::string folder = dir.path(), name = "101-00000001.JPG";
        // Each round uses another key; with the same key the pair table would bring back the
        // remembered name instead of testing the listing.
        ASSERT_TRUE(table.MakeUniqueFileName(folder, name, "k" + std::to_string(i), "d"));
        EXPECT_EQ(name, i ? "101-00000001(" + std::to_string(i) + ").JPG" : "101-00000001.JPG");
        ASSERT_EQ(WriteFileNoReplace(dir.path(), name, "x", 1, nullptr), 0);
    }
    EXPECT_EQ(listing.WholeListings(), 1u);
    fs::remove_all(dir.path());
    EXPECT_FALSE(listing.Begins("a"));
    // A folder made again at the same path is a new one to the system, so notifications for the
    // old one say nothing about its contents.
    fs::create_directory(dir.path());
    Touch(dir.file("a.JPG"));
    EXPECT_TRUE(listing.Begins("a"));
    EXPECT_GT(listing.WholeListings(), 1u);
}

TEST(CaptureFiles, LeftoversAndExistingImages) {
    ScratchDir dir;
    Touch(dir.file(std::string(kTempPrefix) + "1-0-7"));
    Touch(dir.file(".hidden"));
    Touch(dir.file("b.JPG"), "12345");
    Touch(dir.file("a.RKV"), "1");
    fs::create_directory(dir.file("folder.JPG"));
    fs::create_directory(dir.file(std::string(kTempPrefix) + "dir"));
    fs::create_symlink(dir.file("b.JPG"), dir.file("link.JPG"));
    // Only regular files with the temporary prefix are removed. A folder with that prefix and
    // other dot files stay.
    RemoveLeftovers(dir.path());
    EXPECT_FALSE(fs::exists(dir.file(std::string(kTempPrefix) + "1-0-7")));
    EXPECT_TRUE(fs::exists(dir.file(".hidden")));
    EXPECT_TRUE(fs::is_directory(dir.file(std::string(kTempPrefix) + "dir")));

    // Sorted by name, with sizes in bytes. Folders, links and dot names are left out, even a link
    // that leads to a regular image.
    const std::vector<FolderFile> files = RegularFiles(dir.path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "a.RKV");
    EXPECT_EQ(files[0].size, 1u);
    EXPECT_EQ(files[1].name, "b.JPG");
    EXPECT_EQ(files[1].size, 5u);
    // A missing folder gives an empty list, the same as a folder without images.
    EXPECT_TRUE(RegularFiles(dir.file("missing")).empty());
    // The naming listing sees folders and links too, but no dot names.
    EXPECT_EQ(SeqFileMng::ScanDirectory(dir.path()),
              (std::vector<std::string>{"a.RKV", "b.JPG", "folder.JPG", "link.JPG"}));
}
