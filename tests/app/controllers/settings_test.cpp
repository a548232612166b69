// The settings file "AppSettings.plist" on the test's own HOME and XDG folders, in the folders
// that the session bundle's own path code names.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "kvcontrollers/KVTWin.h"
#include "kvplatform/folders.h"
#include "kvplatform/plist.h"
#include "kvsession/korvlr_property.h"
#include "probe.h"
#include "scratch_dir.h"

// posix_spawn gets this array in ProcessOnlyMembersLastAsLongAsTheProcess, so the child sees the
// HOME, XDG_CONFIG_HOME and marker values that setenv has put there.
extern char** environ;

namespace {

// A controller with a member of every kind.
class Persisted : public Probe {
public:
    // With the default kind the tests find this controller's members under the key "262", the same
    // key that file262 writes.
    explicit Persisted(ProbeLog& log, int32_t kind = KVT_KIND_CAMERA) : Probe(kind, log) {}
    void RegisterProperties() override {
        // A saved section holds seven keys: the six members added below without
        // KVT_PROP_IN_PROCESS, and m_bShowCtrl, which this class does not add itself.
        KVTBase::RegisterProperties();
        AddProperty(KVT_PROP_INT32, "i", &i, 4, 0);
        AddProperty(KVT_PROP_BOOL, "b", &b, 1, 0);
        AddProperty(KVT_PROP_CHARS, "c", c, sizeof c, 0);
        AddProperty(KVT_PROP_STRING, "s", &s, 0, 0);
        AddProperty(KVT_PROP_INT64, "l", &l, 8, 0);
        AddProperty(KVT_PROP_DATA, "d", d, sizeof d, 0);
        // The flag keeps these 24 bytes out of the file. They still come back in a later
        // controller of the same process, but not in a new process.
        AddProperty(KVT_PROP_DATA, "p", p, sizeof p, KVT_PROP_IN_PROCESS);
    }
    // Derives every member from n, so that one number tells which save a value came from. set(3)
    // gives i = 3, b = true, c = "c3", s = "s3" and every byte of d and p = 3. The shift puts l at
    // 3 * 2^40, which a 32-bit store could not hold.
    void set(int32_t n) {
        i = n;
        b = n % 2 == 1;
        std::snprintf(c, sizeof c, "c%d", n);
        s = "s" + std::to_string(n);
        l = int64_t(n) << 40;
        std::memset(d, n, sizeof d);
        std::memset(p, n, sizeof p);
    }
    // One string for comparing all members at once. Of d and p only the first and last bytes are
    // shown, so a copy that stops short is noticed. A new object gives "7|1|seven|seven|7|77|00".
    std::string dump() const {
        return std::to_string(i) + "|" + std::to_string(b) + "|" + c + "|" + s + "|" + std::to_string(l) + "|" +
               std::to_string(d[0]) + std::to_string(d[3]) + "|" + std::to_string(p[0]) + std::to_string(p[23]);
    }

    // The initial values of the file members are not zero, so a load that wrongly clears a member
    // shows up in dump().
    int32_t i = 7;
    bool b = true;
    char c[8] = "seven";
    std::string s = "seven";
    int64_t l = 7;
    uint8_t d[4] = {7, 7, 7, 7};
    uint8_t p[24] = {};
};

// Points the register at the same two folders that the tests inspect. SetUp sets the environment
// before it asks for any path, and the tests then compare what controllers save and restore with
// the files at primary and older.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // Every case has folders of its own: the cases of this binary run in parallel.
        // A child process started by a case works in its parent's folders.
        ASSERT_FALSE(scratch.path().empty());
        // The child inherits the marker together with its parent's HOME. Setting HOME again there
        // would hide the saved file that the child has to read.
        if (!std::getenv("KV_SETTINGS_CHILD_MARKER")) {
            setenv("HOME", scratch.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", scratch.file(".config").c_str(), 1);
        }
        PropertyRegister::SetFolderSource([](std::string& settings, std::string& older) {
            char buffer[kKorvLRPathSize] = {};
            GetDefaultPath(buffer, true);
            settings = buffer;
            GetUserDocumentsPath(buffer, true);
            older = buffer;
            return true;
        });
        // The same two functions that the folder source calls give the expected paths. The buffer
        // serves both, so the first result is copied into a string before the second call.
        char buffer[kKorvLRPathSize] = {};
        GetDefaultPath(buffer, true);
        primary = std::string(buffer) + "/AppSettings.plist";
        GetUserDocumentsPath(buffer, true);
        olderFolder = buffer;
        older = olderFolder + "/AppSettings.plist";
    }
    // The source is set on the class, not on an object, so it would outlive this fixture if it
    // were not reset.
    void TearDown() override { PropertyRegister::SetFolderSource(nullptr); }

    // A file that is missing, unreadable or has no dictionary at the top gives an empty
    // dictionary, so the caller's size check reports the failure.
    kvp::PlistDict top(const std::string& path) {
        std::optional<kvp::PlistValue> v = kvp::readPlistFile(path);
        if (!v || !v->is<kvp::PlistDict>()) return {};
        return *v->get<kvp::PlistDict>();
    }
    // Replaces the whole content of the file. The stream does not create folders, so a test makes
    // the folder first when nothing else has.
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A section "262" around the given members.
    static std::string file262(const std::string& members) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>262</key><dict>" +
               members + "</dict></dict></plist>\n";
    }

    ScratchDir scratch;
    std::string primary, older, olderFolder;
    ProbeLog log;
};

}  // namespace

TEST_F(Settings, FirstSaveWritesOneSectionThatPlistutilReads) {
    EXPECT_NE(primary.find("/CONDITIONS/AppSettings.plist"), std::string::npos) << primary;
    auto* c = new Persisted(log);
    c->SetShowCtrl(true);
    c->set(3);
    c->SaveProperty();
    // The second save must replace the section, not add to it: the checks below still expect one
    // section with seven keys.
    c->SaveProperty();
    const kvp::PlistDict written = top(primary);
    ASSERT_EQ(written.size(), 1u);
    const kvp::PlistValue& section = written.at("262");
    ASSERT_TRUE(section.is<kvp::PlistDict>());
    // The process-only member stays out of the file.
    EXPECT_EQ(section.get<kvp::PlistDict>()->size(), 7u);
    EXPECT_EQ(*section.find("m_bShowCtrl"), kvp::PlistValue(true));
    // Integers are compared as 64-bit values even for the 32-bit member i; the file does not keep
    // the member's width.
    EXPECT_EQ(*section.find("i"), kvp::PlistValue(int64_t(3)));
    EXPECT_EQ(*section.find("c"), kvp::PlistValue("c3"));
    EXPECT_EQ(*section.find("l"), kvp::PlistValue(int64_t(3) << 40));
    EXPECT_EQ(*section.find("d"), kvp::PlistValue(kvp::PlistData{3, 3, 3, 3}));

    // plistutil reads the file: its binary form of it holds the same values.
    const std::string binary = scratch.file("copy.bplist");
    // The tool must be installed, as a nonzero status from the shell ends the test here. The
    // single quotes keep a path with spaces in one piece.
    const std::string command = "plistutil -i '" + primary + "' -o '" + binary + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::optional<kvp::PlistValue> converted = kvp::readPlistFile(binary);
    ASSERT_TRUE(converted);
    EXPECT_EQ(*converted, kvp::PlistValue(written));

    auto* restored = new Persisted(log);
    restored->RestoreProperty();
    EXPECT_TRUE(restored->IsShowCtrl());
    // dump() includes p, which is not in the file. The two match only because both controllers
    // live in the process that did the save.
    EXPECT_EQ(restored->dump(), c->dump());
    c->Release();
    restored->Release();
}

TEST_F(Settings, OlderFileIsReadUntilTheFirstSaveCarriesItOver) {
    ASSERT_TRUE(kvp::makeFolders(olderFolder));
    write(older,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          "<key>262</key><dict><key>m_bShowCtrl</key><true/><key>i</key><integer>41</integer>"
          "<key>gone</key><integer>1</integer></dict>"
          "<key>99999</key><dict><key>m_X</key><integer>12</integer></dict>"
          "<key>4711</key><dict><key>other</key><string>kept</string></dict>"
          "</dict></plist>\n");
    // Both conditions are needed: with a primary file already there, the restore below would prove
    // nothing about the older one.
    ASSERT_EQ(access(older.c_str(), F_OK), 0);
    ASSERT_NE(access(primary.c_str(), F_OK), 0);

    auto* c = new Persisted(log);
    c->RestoreProperty();
    EXPECT_TRUE(c->IsShowCtrl());
    EXPECT_EQ(c->i, 41);
    // This save creates the primary file. It has to bring along sections 99999 and 4711, which
    // this controller knows nothing about, hence three sections.
    c->SaveProperty();
    const kvp::PlistDict written = top(primary);
    EXPECT_EQ(written.size(), 3u);
    EXPECT_EQ(*written.at("99999").find("m_X"), kvp::PlistValue(int64_t(12)));
    EXPECT_EQ(*written.at("4711").find("other"), kvp::PlistValue("kept"));
    // The re-saved section loses the key no longer registered.
    EXPECT_EQ(written.at("262").find("gone"), nullptr);
    EXPECT_EQ(*written.at("262").find("i"), kvp::PlistValue(int64_t(41)));

    // From now on the primary file is the one read.
    write(older, file262("<key>i</key><integer>99</integer>"));
    // Zero is in neither file, so the result tells the source: 41 comes from the primary file and
    // 99 would come from the older one.
    c->i = 0;
    c->RestoreProperty();
    EXPECT_EQ(c->i, 41);
    c->Release();
}

// What a new process of the test binary sees of the members saved by the parent.
TEST_F(Settings, ChildOfNewProcess) {
    const char* marker = std::getenv("KV_SETTINGS_CHILD_MARKER");
    // In an ordinary run of all tests the marker is not set and this case has nothing to check.
    if (!marker) GTEST_SKIP() << "run by ProcessOnlyMembersLastAsLongAsTheProcess";
    auto* c = new Persisted(log);
    c->RestoreProperty();
    // The file member is back, the process-only member is at its initial value.
    EXPECT_EQ(c->i, 5);
    EXPECT_EQ(c->p[0], 0);
    // A failed EXPECT does not end the test, so the result is worked out again here to decide
    // whether to write the marker.
    const bool ok = c->i == 5 && c->p[0] == 0;
    c->Release();
    if (ok && !HasFailure()) write(marker, "ok");
}

TEST_F(Settings, ProcessOnlyMembersLastAsLongAsTheProcess) {
    auto* window = new Persisted(log);
    window->set(5);
    window->SaveProperty();
    // Released before the next controller is made, so the values have to come from what was saved
    // and not from a live object.
    window->Release();
    // A reopened window: both kinds come back.
    auto* reopened = new Persisted(log);
    reopened->RestoreProperty();
    EXPECT_EQ(reopened->p[0], 5);
    EXPECT_EQ(reopened->p[23], 5);
    EXPECT_EQ(reopened->i, 5);
    reopened->Release();

    // A new process: only the file's members.
    const std::string marker = scratch.file("child.ok");
    // Must be set before the spawn, because the child gets its environment at that moment. For the
    // same reason it can be unset right afterwards without affecting the child.
    setenv("KV_SETTINGS_CHILD_MARKER", marker.c_str(), 1);
    // A non-const string, because argv needs writable char pointers.
    std::string filter = "--gtest_filter=Settings.ChildOfNewProcess";
    // This path names the running test binary itself, wherever it was built or started from.
    char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ), 0);
    unsetenv("KV_SETTINGS_CHILD_MARKER");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Exit status 0 is not enough, since a skipped test also ends with it. Only the marker file
    // shows that the child made its checks and passed.
    EXPECT_EQ(readWhole(marker), "ok");
}

// Both panes save under the same section, so the later save wins as a whole. The first pane then
// restores the second one's values, including those the second never set.
TEST_F(Settings, WindowsShareTheGeometrySection) {
    auto* panel = new KVTWinPane();
    auto* status = new KVTWinPane();
    panel->SetPosition(10, 20);
    panel->SetSize(300, 400);
    panel->m_DisplayID = 1;
    panel->SaveProperty(KVT_WINDOW_SECTION);
    status->SetPosition(-5, 6);
    status->SetMaximize(true);
    status->SaveProperty(KVT_WINDOW_SECTION);
    panel->RestoreProperty(KVT_WINDOW_SECTION);
    int64_t x, y;
    panel->GetPosition(&x, &y);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, 6);
    EXPECT_TRUE(panel->m_bMaximize);
    // The first pane had width 300 and display 1. Zeros here show that nothing of its own save was
    // left in the section.
    EXPECT_EQ(panel->m_Width, 0);
    EXPECT_EQ(panel->m_DisplayID, 0);
    const kvp::PlistDict written = top(primary);
    ASSERT_EQ(written.size(), 1u);
    const kvp::PlistDict& section = *written.at("99999").get<kvp::PlistDict>();
    std::vector<std::string> keys;
    for (const auto& [k, v] : section) keys.push_back(k);
    // The list is in byte order: capitals sort before the underscore and small letters after it,
    // which puts m_DisplayID before m_Display_Height and m_bMaximize last.
    EXPECT_EQ(keys, (std::vector<std::string>{"m_DisplayID", "m_DisplayVenderNumber", "m_Display_Height",
                                              "m_Display_Width", "m_Display_X", "m_Display_Y", "m_Height", "m_Width",
                                              "m_X", "m_Y", "m_bMaximize"}));
    panel->Release();
    status->Release();
}

TEST_F(Settings, TextsAreCutOnACharacterBoundary) {
    struct Case {
        const char* stored;
        const char* member;  // what an 8-byte member holds after the load
    };
    // Eight bytes leave room for seven and the terminator. "abcdef" plus a two-byte character is
    // eight bytes long; cutting at seven would keep half of the character, so the text ends after
    // six. Three three-byte characters make nine bytes, and two of them fit.
    const std::vector<Case> cases = {
        {"1234567", "1234567"},
        {"12345678", "1234567"},
        {"abcde\xC3\xA9", "abcde\xC3\xA9"},     // 7 bytes fit
        {"abcdef\xC3\xA9", "abcdef"},           // the cut would split the two-byte character
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC"},  // three-byte characters
        {"a\xF0\x9F\x93\xB7\xF0\x9F\x93\xB7", "a\xF0\x9F\x93\xB7"},
    };
    // The files are written here before any controller has saved, so the folder may not exist yet.
    ASSERT_TRUE(kvp::makeFolders(primary.substr(0, primary.rfind('/'))));
    for (const Case& k : cases) {
        kvp::PlistDict section{{"c", kvp::PlistValue(k.stored)}};
        ASSERT_TRUE(kvp::writePlistFileAtomic(primary, kvp::PlistValue(kvp::PlistDict{{"262", section}})));
        // A new controller for each text, so the member cannot still hold the previous one.
        auto* c = new Persisted(log);
        c->RestoreProperty();
        EXPECT_STREQ(c->c, k.member) << k.stored;
        c->Release();
    }
}

TEST_F(Settings, HandEditedFilesLeaveMembersAlone) {
    // A value must match its member in kind, in range and, for data, in exact length. 4294967296
    // is 2^32, whose low 32 bits are zero, so plain truncation would show as i = 0. -2147483649 is
    // one below the smallest 32-bit value. The truncated file stops after 90 characters, inside
    // the first key tag of the section.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"wrong kinds",
         file262("<key>i</key><string>1</string><key>b</key><integer>1</integer><key>c</key><integer>3</integer>"
                 "<key>s</key><data>AAAA</data><key>l</key><true/><key>d</key><string>abcd</string>"
                 "<key>m_bShowCtrl</key><string>yes</string>")},
        {"reals for integers", file262("<key>i</key><real>1.5</real><key>l</key><real>2.5</real>")},
        {"short data", file262("<key>d</key><data>AQID</data>")},
        {"long data", file262("<key>d</key><data>AQIDBAU=</data>")},
        {"beyond 32 bits", file262("<key>i</key><integer>4294967296</integer>")},
        {"below 32 bits", file262("<key>i</key><integer>-2147483649</integer>")},
        {"section no dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>262</key>"
                                  "<array><integer>1</integer></array></dict></plist>"},
        {"no dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>i</key>"
                          "<integer>1</integer></dict></array></plist>"},
        {"truncated", file262("<key>i</key><integer>1</integer><key>b</key><false/>").substr(0, 90)},
        {"not a property list", "i = 1\n"},
        {"empty", ""},
    };
    ASSERT_TRUE(kvp::makeFolders(primary.substr(0, primary.rfind('/'))));
    // Taken from an object that never restores anything, so it holds just the initial values.
    const std::string untouched = Persisted(log).dump();
    for (const auto& [what, text] : cases) {
        write(primary, text);
        auto* c = new Persisted(log);
        c->RestoreProperty();
        EXPECT_EQ(c->dump(), untouched) << what;
        EXPECT_FALSE(c->IsShowCtrl()) << what;
        c->Release();
    }
    // And a file that is right changes every member of its kind.
    write(primary, file262("<key>i</key><integer>-2147483648</integer><key>b</key><false/>"
                           "<key>c</key><string>x</string><key>s</key><string>y</string>"
                           "<key>l</key><integer>-4294967296</integer><key>d</key><data>AQIDBA==</data>"));
    auto* c = new Persisted(log);
    c->RestoreProperty();
    // The smallest 32-bit value is still accepted, and l takes a number beyond 32 bits. "14" is
    // the first and last byte of d, and "00" is p, which no file can change.
    EXPECT_EQ(c->dump(), "-2147483648|0|x|y|-4294967296|14|00");
    c->Release();
}

// Without a settings folder nothing is read or written, not even in the working folder.
TEST_F(Settings, NoFolderNoFile) {
    PropertyRegister::SetFolderSource([](std::string& settings, std::string& older) {
        settings.clear();
        older.clear();
        return true;
    });
    auto* c = new Persisted(log);
    c->SaveProperty();
    c->Release();
    EXPECT_NE(access("AppSettings.plist", F_OK), 0);
    // Without a camera object there are no folders at all.
    PropertyRegister::SetFolderSource(nullptr);
    auto* d = new Persisted(log);
    d->SaveProperty();
    d->Release();
    // primary still holds the path from SetUp, so a save that fell back on the usual folder would
    // be found here.
    EXPECT_NE(access(primary.c_str(), F_OK), 0);
}
