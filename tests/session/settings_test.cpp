// The settings record and its property-list files; the files are checked with python3's
// plistlib, so the writer and the reader under test do not vouch for each other.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvplatform/plist.h"
#include "kvsession/korvlr_property.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Expected both from a first start and from the shipped settings.plist, so a changed preset has to
// change here and there. Presets apply only when there is no usable file: CardJPEG is true here,
// yet reads as 0 when an existing file lacks the key.
const char* kPresetJson =
    R"({"TransferJPEG": true, "TransferRAW": true, "CardJPEG": true, "CardRAW": true,
        "FolderSync": false, "StorageSave": false, "StorageSavePath": "", "hgDispMode": 0,
        "lvDispClickOpeMode": 0, "lvImageAreaBackColor": 0, "ProcessId": 0, "DisplayFramerate": false,
        "ConnectType": 1, "WiFiDetectionMethod": 0, "CameraIPAddress": "", "JPEGAppPath": "",
        "RAWAppPath": "", "JPEGAppOption": "", "RAWAppOption": ""})";

// The 30 shortcuts of the built-in table as JSON, with `override` replacing one value.
std::string shortcutJson(const std::string& key = "", const std::string& value = "") {
    std::string s = "{";
    for (int i = 0; i < kShortcutCount; ++i) {
        // The files hold no entry for this shortcut, and its sValue reads as empty.
        if (i == kShortcutFollowing) continue;
        // The length is tested rather than i, so the commas stay right whichever entry is skipped.
        if (s.size() > 1) s += ", ";
        std::string v = kBuiltInShortcuts[i].sKey == key ? value : kBuiltInShortcuts[i].sDefaultValue;
        s += "\"" + std::string(kBuiltInShortcuts[i].sKey) + "\": \"" + v + "\"";
    }
    return s + "}";
}

bool isDir(const std::string& p) { return fs::is_directory(p); }

// Gives each test its own config, Documents, Pictures and bundle folder below one scratch folder.
// Roots, module path and edition option are process-wide: TearDown resets the roots, while an
// edition that a test has chosen is put back to 0 by the next SetUp.
class SessionSettings : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_.path();
        kvsession::setFolderRoots({root_ + "/config", root_ + "/Documents", root_ + "/Pictures"});
        bundleDir_ = root_ + "/app/Resources";
        fs::create_directories(bundleDir_ + "/KorvLR_Pro.bundle");
        SetModulePath((bundleDir_ + "/KorvLR_Pro.bundle").c_str());
        SetKorvLROption(0);
        rec_ = std::make_unique<_KORVLR_PROPERTY>();
    }
    void TearDown() override { kvsession::setFolderRoots({}); }

    // Spelled out by hand, so a wrong folder in the code under test fails the expectation instead
    // of moving with it. The default edition is the one that option 0 selects.
    std::string settingsDir(const std::string& edition = "KORVALUX Varnel") const {
        return root_ + "/config/com.korvalux/" + edition + "/CONDITIONS";
    }
    std::string saveFolder() const { return root_ + "/Pictures/KORVALUX"; }

    // python3 plistlib reads the file and compares it with the JSON value.
    void expectPlist(const std::string& file, const std::string& json) {
        std::string expected = dir_.file("expected.json");
        writeWhole(expected, json);
        // The single quotes keep a path with spaces, such as the one with "KORVALUX Varnel", in
        // one shell argument. Exit status 0 means that file and JSON agree.
        std::string cmd = "python3 '" KV_SESSION_TEST_SOURCE "/check_plist.py' '" + file + "' '" +
                          expected + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << file;
    }

    void writePlist(const std::string& path, const kvp::PlistDict& d) {
        // Tests call this before the code under test has made any folder. A failing ASSERT below
        // leaves only this helper; the calling test goes on.
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(kvp::writePlistFileAtomic(path, kvp::PlistValue(d)));
    }

    ScratchDir dir_;
    std::string root_, bundleDir_;
    std::unique_ptr<_KORVLR_PROPERTY> rec_;
};

// Fills every setting that kFilledJson lists, so the two have to change together. The transfer and
// card flags alternate 0 and 1, which exposes a mix-up of neighbours. ShortcutInfo is left as the
// caller read it.
void fill(_KORVLR_PROPERTY& r) {
    // Whole fields, so that a record read back compares equal byte for byte.
    memset(r.StorageSavePath, 0, sizeof r.StorageSavePath);
    memset(r.CameraIPAddress, 0, sizeof r.CameraIPAddress);
    memset(r.JPEGAppPath, 0, sizeof r.JPEGAppPath);
    memset(r.RAWAppPath, 0, sizeof r.RAWAppPath);
    memset(r.JPEGAppOption, 0, sizeof r.JPEGAppOption);
    memset(r.RAWAppOption, 0, sizeof r.RAWAppOption);
    r.TransferJPEG = 0;
    r.TransferRAW = 1;
    r.CardJPEG = 0;
    r.CardRAW = 1;
    r.FolderSync = 1;
    r.StorageSave = 1;
    strcpy(r.StorageSavePath, "/media/shots");
    r.hgDispMode = -3;
    r.lvDispClickOpeMode = 2;
    r.lvImageAreaBackColor = 0x7fffffff;
    // Needs more than 32 bits: 0x123456789 is 4886718345, and a writer that cut it to 32 bits
    // would store 591751049.
    r.ProcessId = 0x123456789LL;
    r.DisplayFramerate = 1;
    r.ConnectType = 6;
    r.WiFiDetectionMethod = 1;
    strcpy(r.CameraIPAddress, "192.168.100.200");
    strcpy(r.JPEGAppPath, "/usr/bin/viewer");
    strcpy(r.RAWAppPath, "/usr/bin/develop");
    strcpy(r.JPEGAppOption, "--fit");
    strcpy(r.RAWAppOption, "--raw=1");
}

// The int flags of the record must appear as real booleans in the file: 1 as true, 0 as false.
const char* kFilledJson =
    R"({"TransferJPEG": false, "TransferRAW": true, "CardJPEG": false, "CardRAW": true,
        "FolderSync": true, "StorageSave": true, "StorageSavePath": "/media/shots", "hgDispMode": -3,
        "lvDispClickOpeMode": 2, "lvImageAreaBackColor": 2147483647, "ProcessId": 4886718345,
        "DisplayFramerate": true, "ConnectType": 6, "WiFiDetectionMethod": 1,
        "CameraIPAddress": "192.168.100.200", "JPEGAppPath": "/usr/bin/viewer", "RAWAppPath": "/usr/bin/develop",
        "JPEGAppOption": "--fit", "RAWAppOption": "--raw=1"})";

}  // namespace

TEST_F(SessionSettings, FirstStartCreatesEveryFileFromThePresets) {
    // With no file in any folder, this one read creates settings.plist and Shortcut.plist in the
    // settings folder and ShortcutDefault.plist beside the bundle.
    EXPECT_EQ(ReadProperty(rec_.get()), 0);
    const _KORVLR_PROPERTY& r = *rec_;
    EXPECT_EQ(r.TransferJPEG, 1);
    EXPECT_EQ(r.CardRAW, 1);
    EXPECT_EQ(r.FolderSync, 0);
    // The unary plus hands the macro a promoted copy of the value instead of a reference to the
    // field.
    EXPECT_EQ(+r.ConnectType, 1);
    EXPECT_EQ(+r.ProcessId, 0);
    // An empty save folder reads as the Pictures folder "KORVALUX", which is created.
    EXPECT_EQ(std::string(r.StorageSavePath), saveFolder());
    EXPECT_TRUE(isDir(saveFolder()));

    expectPlist(settingsDir() + "/settings.plist", kPresetJson);
    expectPlist(bundleDir_ + "/ShortcutDefault.plist", shortcutJson());
    expectPlist(settingsDir() + "/Shortcut.plist", shortcutJson());

    for (int i = 0; i < kShortcutCount; ++i) {
        SCOPED_TRACE(i);
        const SHORTCUT_INFO& e = r.ShortcutInfo[i];
        EXPECT_EQ(e.sFunction, i);
        EXPECT_STREQ(e.sKey, kBuiltInShortcuts[i].sKey);
        EXPECT_STREQ(e.sDefaultValue, kBuiltInShortcuts[i].sDefaultValue);
        EXPECT_STREQ(e.sValue, i == kShortcutFollowing ? "" : kBuiltInShortcuts[i].sDefaultValue);
    }
    // The loop compares with the same table the code reads from, so a wrong table entry would pass
    // it; these literals pin a few entries independently.
    EXPECT_STREQ(r.ShortcutInfo[27].sKey, "FitOnScreen");
    EXPECT_EQ(r.ShortcutInfo[27].sReadOnly, 1);
    EXPECT_EQ(r.ShortcutInfo[27].sLinkageFunction, 13);
    EXPECT_EQ(r.ShortcutInfo[0].sLinkageFunction, kNoLinkage);
    EXPECT_STREQ(r.ShortcutInfo[1].sDefaultValue, "⌥⌘J");
}

TEST_F(SessionSettings, ShippedDefaultsMatchThePresetsAndTheBuiltInTable) {
    // The application's real Resources folder, not the scratch bundle: an edit to the presets or
    // the built-in table has to be made in those files too.
    std::string resources = KV_SESSION_APP_DIR "/Contents/Resources";
    expectPlist(resources + "/settings.plist", kPresetJson);
    expectPlist(resources + "/ShortcutDefault.plist", shortcutJson());
}

TEST_F(SessionSettings, DefaultsBesideTheBundleAreReadWhenTheSettingsFolderHasNone) {
    // Only the bundle folder gets files, so the read has to fall through from the empty settings
    // folder to this one.
    writePlist(bundleDir_ + "/settings.plist", {{"TransferJPEG", true}, {"TransferRAW", false}, {"ConnectType", int64_t{2}},
                                               {"StorageSavePath", "/srv/photos"}});
    kvp::PlistDict shortcuts;
    shortcuts["Shoot"] = "F5";
    writePlist(bundleDir_ + "/ShortcutDefault.plist", shortcuts);

    ReadProperty(rec_.get());
    EXPECT_EQ(rec_->TransferJPEG, 1);
    EXPECT_EQ(rec_->TransferRAW, 0);
    EXPECT_EQ(rec_->CardJPEG, 0);  // missing key: false, not the preset
    EXPECT_EQ(+rec_->ConnectType, 2);
    EXPECT_STREQ(rec_->StorageSavePath, "/srv/photos");
    // The defaults only seed the shortcut file; sDefaultValue stays the built-in one.
    EXPECT_STREQ(rec_->ShortcutInfo[0].sValue, "F5");
    EXPECT_STREQ(rec_->ShortcutInfo[0].sDefaultValue, "F12");
    // Entry 4 is not in the seeded file and falls back to its built-in text. The check of
    // Shortcut.plist below shows that such a fallback is not written into the file by a read.
    EXPECT_STREQ(rec_->ShortcutInfo[4].sValue, "A");
    // Settings read from the bundle are not copied to the settings folder by a read; only the
    // shortcut file is created there.
    EXPECT_FALSE(fs::exists(settingsDir() + "/settings.plist"));
    expectPlist(settingsDir() + "/Shortcut.plist", R"({"Shoot": "F5"})");
}

TEST_F(SessionSettings, WrittenRecordReadsBackTheSame) {
    // A key that only the shipped or hand-made file holds is not written back.
    writePlist(settingsDir() + "/settings.plist", {{"UseSerialTag", true}});
    EXPECT_TRUE(kvsession::readUseSerialTag());

    // Loads the shortcut table, which fill does not touch but WriteProperty stores.
    ReadProperty(rec_.get());
    fill(*rec_);
    // Four UTF-8 bytes and the terminator cover the old "F12" completely, so no stale byte is left
    // to upset the memcmp below.
    strcpy(rec_->ShortcutInfo[0].sValue, "⌘F");
    strcpy(rec_->ShortcutInfo[27].sValue, "ignored");
    EXPECT_EQ(WriteProperty(rec_.get()), 0);

    expectPlist(settingsDir() + "/settings.plist", kFilledJson);
    expectPlist(settingsDir() + "/Shortcut.plist", shortcutJson("Shoot", "⌘F"));
    EXPECT_FALSE(kvsession::readUseSerialTag());

    auto back = std::make_unique<_KORVLR_PROPERTY>();
    ReadProperty(back.get());
    // The text "ignored" was never stored, so the record read back has an empty value here. The
    // whole field is cleared because memcmp also looks past the terminator.
    memset(rec_->ShortcutInfo[27].sValue, 0, sizeof rec_->ShortcutInfo[27].sValue);
    EXPECT_EQ(memcmp(back.get(), rec_.get(), sizeof(_KORVLR_PROPERTY)), 0);
}

// A read of files that did not change is served from the last read, without a parse; a
// file replaced, touched or written through WriteProperty is read again. The proof of the
// first: a change that keeps the file's place, size and time (which no writer of ours makes)
// is not seen.
TEST_F(SessionSettings, OnlyChangedFilesAreReadAgain) {
    const std::string file = settingsDir() + "/settings.plist";
    writePlist(file, {{"CameraIPAddress", std::string("127.0.0.1")}, {"ConnectType", int64_t{1}}});
    ReadProperty(rec_.get());  // makes the shortcut files, which the next read reads
    ReadProperty(rec_.get());
    ASSERT_STREQ(rec_->CameraIPAddress, "127.0.0.1");

    // Kept so that the file's times can be put back after the edit.
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    std::string text = readWhole(file);
    const size_t at = text.find("127.0.0.1");
    ASSERT_NE(at, std::string::npos);
    // Both addresses have nine characters, so the file keeps its size.
    text.replace(at, 9, "127.0.0.2");
    writeWhole(file, text);  // in place: same inode and size
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // Access and modification time go back, but the change time cannot be set this way and has
    // moved on. The expectation below therefore holds only while the stamp ignores the change
    // time.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ReadProperty(rec_.get());
    EXPECT_STREQ(rec_->CameraIPAddress, "127.0.0.1") << "unchanged stamp: from memory";

    // Moves the modification time by one full second, enough to show even where a file system
    // keeps coarse times. The content is the same as before this step, so only the stamp can
    // trigger the new read.
    const timespec later[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
    ReadProperty(rec_.get());
    EXPECT_STREQ(rec_->CameraIPAddress, "127.0.0.2") << "touched";

    writePlist(file, {{"CameraIPAddress", std::string("127.0.0.3")}});
    ReadProperty(rec_.get());
    EXPECT_STREQ(rec_->CameraIPAddress, "127.0.0.3") << "replaced";

    strcpy(rec_->CameraIPAddress, "127.0.0.4");
    rec_->ConnectType = 0x20;
    ASSERT_EQ(WriteProperty(rec_.get()), 0);
    auto back = std::make_unique<_KORVLR_PROPERTY>();
    ReadProperty(back.get());
    EXPECT_STREQ(back->CameraIPAddress, "127.0.0.4") << "written";
    EXPECT_EQ(back->ConnectType, 0x20);

    // Another edition reads its own folder, not what was read for this one.
    SetKorvLROption(kKorvLROptionZRM);
    writePlist(settingsDir("KORVALUX ZRM Varnel") + "/settings.plist", {{"CameraIPAddress", std::string("127.0.0.5")}});
    ReadProperty(back.get());
    EXPECT_STREQ(back->CameraIPAddress, "127.0.0.5");
}

TEST_F(SessionSettings, MissingWrongAndOversizedValuesReadSafely) {
    kvp::PlistDict d;
    d["TransferJPEG"] = true;
    d["StorageSavePath"] = "";
    // The low 32 bits of 1 << 40 are all zero, so a plain cut to int would give 0. The expected
    // int limits show that values are clamped, in both directions.
    d["hgDispMode"] = int64_t{1} << 40;
    d["lvDispClickOpeMode"] = -(int64_t{1} << 40);
    d["ConnectType"] = "not a number";
    // Nineteen characters, while a dotted IPv4 address has at most 15. Text that does not fit is
    // dropped whole, not shortened: the same goes for the path of 300 characters, whereas the one
    // of 260 is kept in full.
    d["CameraIPAddress"] = "1234.1234.1234.1234";
    d["JPEGAppPath"] = std::string(300, 'p');
    d["RAWAppPath"] = std::string(260, 'r');
    writePlist(settingsDir() + "/settings.plist", d);
    kvp::PlistDict s;
    // A shortcut that is too long, or a number like HandTool below, falls back to its built-in
    // text. A setting of the wrong type reads as 0 instead, as ConnectType shows.
    s["Shoot"] = std::string(70, 'k');
    s["AF"] = "⌘A";
    s["HandTool"] = int64_t{5};
    writePlist(settingsDir() + "/Shortcut.plist", s);

    ReadProperty(rec_.get());
    const _KORVLR_PROPERTY& r = *rec_;
    EXPECT_EQ(r.TransferJPEG, 1);
    EXPECT_EQ(r.TransferRAW, 0);
    EXPECT_EQ(+r.ConnectType, 0);
    EXPECT_EQ(+r.hgDispMode, 2147483647);
    // The smallest int, written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(+r.lvDispClickOpeMode, -2147483647 - 1);
    EXPECT_EQ(std::string(r.StorageSavePath), saveFolder());
    EXPECT_TRUE(isDir(saveFolder()));
    EXPECT_STREQ(r.CameraIPAddress, "");
    EXPECT_STREQ(r.JPEGAppPath, "");
    EXPECT_EQ(std::string(r.RAWAppPath), std::string(260, 'r'));
    EXPECT_STREQ(r.ShortcutInfo[0].sValue, "F12");
    EXPECT_STREQ(r.ShortcutInfo[4].sValue, "⌘A");
    EXPECT_STREQ(r.ShortcutInfo[26].sValue, "H");
}

TEST_F(SessionSettings, UnreadableFilesAreLeftAsTheyAre) {
    fs::create_directories(settingsDir());
    // One file is no property list at all, the other has an array where a dictionary is needed.
    // Both count as unusable: the presets apply, so ConnectType reads as 1 and not as the 0 of a
    // bad value, and the read must not overwrite what is on disk.
    writeWhole(settingsDir() + "/settings.plist", "garbage");
    writeWhole(settingsDir() + "/Shortcut.plist", "<plist><array></array></plist>");
    ReadProperty(rec_.get());
    EXPECT_EQ(rec_->TransferJPEG, 1);
    EXPECT_EQ(+rec_->ConnectType, 1);
    EXPECT_STREQ(rec_->ShortcutInfo[0].sValue, "F12");
    EXPECT_EQ(readWhole(settingsDir() + "/settings.plist"), "garbage");
    EXPECT_EQ(readWhole(settingsDir() + "/Shortcut.plist"), "<plist><array></array></plist>");
}

TEST_F(SessionSettings, FailedWriteLeavesTheOldFileIntact) {
    ReadProperty(rec_.get());
    // Puts a complete file in place, whose bytes the failed write must not disturb.
    WriteProperty(rec_.get());
    const std::string file = settingsDir() + "/settings.plist";
    const std::string before = readWhole(file);
    ASSERT_FALSE(before.empty());

    fill(*rec_);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process when a write passes the limit; once ignored, the
    // write fails with an error that the code under test has to handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so the old one can be restored without privileges.
    small.rlim_cur = 64;  // every write of the new file fails part-way
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    WriteProperty(rec_.get());
    // Restored before the check, since the limit covers the whole process, including any report
    // file the test run writes.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(readWhole(file), before);
}

TEST_F(SessionSettings, OlderSettingsAreMigratedOnce) {
    const std::string older = root_ + "/Documents/KORVALUX/CONDITIONS/tether_korvalux";
    writePlist(older + "/settings.plist", {{"TransferJPEG", false}, {"TransferRAW", true}, {"ConnectType", int64_t{4}}});
    kvp::PlistDict s;
    s["Shoot"] = "F9";
    writePlist(older + "/Shortcut.plist", s);
    // A nested folder, to show that the copy goes below the top level.
    fs::create_directories(older + "/extra");
    writeWhole(older + "/extra/note.txt", "n");

    // Has to come before the first ReadProperty, which would create the settings folder itself and
    // so make the copy do nothing.
    CopySettingsFiles();
    EXPECT_EQ(readWhole(settingsDir() + "/extra/note.txt"), "n");
    ReadProperty(rec_.get());
    EXPECT_EQ(rec_->TransferJPEG, 0);
    EXPECT_EQ(+rec_->ConnectType, 4);
    EXPECT_STREQ(rec_->ShortcutInfo[0].sValue, "F9");
    WriteProperty(rec_.get());
    // The older file held one key. Writing the record adds the other shortcuts from the built-in
    // table and keeps F9.
    expectPlist(settingsDir() + "/Shortcut.plist", shortcutJson("Shoot", "F9"));

    // A second call finds the settings folder and copies nothing.
    writePlist(older + "/settings.plist", {{"TransferJPEG", true}});
    CopySettingsFiles();
    ReadProperty(rec_.get());
    EXPECT_EQ(rec_->TransferJPEG, 0);
    // Only the settings folder itself stands in the edition folder: no half copy beside it.
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(root_ + "/config/com.korvalux/KORVALUX Varnel"))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"CONDITIONS"});
}

TEST_F(SessionSettings, NoOlderSettingsMeansNoCopy) {
    CopySettingsFiles();
    // Not even an empty folder may be left, because a later call would take it for settings
    // already in place and skip the copy.
    EXPECT_FALSE(fs::exists(settingsDir()));
}

TEST_F(SessionSettings, EditionsChooseTheirFolders) {
    struct Case {
        uint64_t options;
        const char* edition;
        const char* documents;  // without CONDITIONS
    };
    // Bit 0x01 selects Zelvio and wins over 0x10, so 0x11 gives the same folders as 0x01. The
    // order counts: the check for a missing folder below relies on 0x11 coming after 0x01.
    const Case cases[] = {
        {0, "KORVALUX Varnel", "/Documents/KORVALUX"},
        {0x10, "KORVALUX ZRM Varnel", "/Documents/KORVALUX"},
        {0x01, "KORVALUX Zelvio", "/Documents/KORVALUX/Zelvio"},
        {0x11, "KORVALUX Zelvio", "/Documents/KORVALUX/Zelvio"},
    };
    char buf[kKorvLRPathSize];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        SetKorvLROption(c.options);
        // With true the path ends in CONDITIONS, with false it stops at the edition folder.
        MakeDafaultPathForMac(buf, true);
        EXPECT_EQ(std::string(buf), settingsDir(c.edition));
        MakeDafaultPathForMac(buf, false);
        EXPECT_EQ(std::string(buf), root_ + "/config/com.korvalux/" + c.edition);
        // The 0x11 case shares its folder with 0x01, and the GetDefaultPath call of that earlier
        // pass has already created it.
        if (c.options != 0x11) {
            EXPECT_FALSE(fs::exists(buf));  // looked up, not made
        }
        GetDefaultPath(buf, true);
        EXPECT_TRUE(isDir(buf));
        GetUserDocumentsPath(buf, false);
        EXPECT_EQ(std::string(buf), root_ + c.documents);
        // With true the edition plays no part: even Zelvio gets Documents/KORVALUX/CONDITIONS. Its
        // own name comes below that folder, in olderSettingsFolder.
        GetUserDocumentsPath(buf, true);
        EXPECT_EQ(std::string(buf), root_ + "/Documents/KORVALUX/CONDITIONS");
        EXPECT_EQ(kvsession::olderSettingsFolder(),
                  root_ + "/Documents/KORVALUX/CONDITIONS/" + ((c.options & 1) ? "Zelvio" : "tether_korvalux"));
    }
    GetUserPicturesPath(buf);
    EXPECT_EQ(std::string(buf), saveFolder());
    EXPECT_TRUE(isDir(saveFolder()));
}

TEST_F(SessionSettings, StandAloneEditionKeepsTheCallersShortcutTable) {
    SetKorvLROption(0x11);
    // Marks the caller's data in two places: this edition's read leaves the shortcut table alone
    // but replaces the save folder.
    strcpy(rec_->ShortcutInfo[3].sValue, "mine");
    strcpy(rec_->StorageSavePath, "/callers/folder");
    ReadProperty(rec_.get());
    EXPECT_STREQ(rec_->ShortcutInfo[3].sValue, "mine");
    EXPECT_STREQ(rec_->ShortcutInfo[0].sKey, "");
    EXPECT_EQ(std::string(rec_->StorageSavePath), saveFolder());
    EXPECT_TRUE(fs::exists(settingsDir("KORVALUX Zelvio") + "/settings.plist"));
    EXPECT_FALSE(fs::exists(settingsDir("KORVALUX Zelvio") + "/Shortcut.plist"));
    EXPECT_FALSE(fs::exists(settingsDir("KORVALUX ZRM Varnel")));
}

TEST_F(SessionSettings, FolderTooLongForItsBufferIsNotUsed) {
    // One name of 250 bytes is within the usual limit of 255, so the folder itself could be
    // created; it is the full path that does not fit the buffer.
    std::string deep = root_ + "/" + std::string(250, 'd');
    kvsession::setFolderRoots({deep, deep, root_ + "/Pictures"});
    char buf[kKorvLRPathSize];
    MakeDafaultPathForMac(buf, true);
    EXPECT_STREQ(buf, "");
    // Reading falls back to presets and built-in shortcuts, and writing below stores nothing in
    // these folders; both still return 0, so the return value does not tell a caller that nothing
    // was saved.
    EXPECT_EQ(ReadProperty(rec_.get()), 0);
    EXPECT_EQ(+rec_->ConnectType, 1);
    EXPECT_STREQ(rec_->ShortcutInfo[0].sValue, "F12");
    EXPECT_EQ(WriteProperty(rec_.get()), 0);
    EXPECT_FALSE(fs::exists(deep));
}

TEST(SessionBackupLocks, TwoIndexesOnly) {
    for (int i : {0, 1}) {
        EXPECT_EQ(EnterCriticalSectionForBackup(i), 0);
        // A lock that is not recursive would hang or fail here, on the same thread. Each enter is
        // paired with one leave, so the lock ends up free.
        EXPECT_EQ(EnterCriticalSectionForBackup(i), 0);  // recursive
        EXPECT_EQ(LeaveCriticalSectionForBackup(i), 0);
        EXPECT_EQ(LeaveCriticalSectionForBackup(i), 0);
    }
    // The values just outside 0 and 1, on either side, are refused with -1.
    EXPECT_EQ(EnterCriticalSectionForBackup(2), -1);
    EXPECT_EQ(LeaveCriticalSectionForBackup(-1), -1);
}
