/*
 * Drives kvp::Bundle against real folder trees: opening a bundle by path, reading its Info.plist,
 * loading its shared object, finding functions and resources, and picking the main bundle. Most
 * tests copy the built bundle, change that copy on disk, then open it and check the result or the
 * error text. Opening and loading are separate steps, so a bundle can open well and still fail to
 * load. The main-bundle test works through the KVP_MAIN_BUNDLE variable instead, which is state of
 * the whole process.
 */
#include "kvplatform/bundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "fixtures/temp_dir.h"
#include "kvplatform/plist.h"

using namespace kvp;
using kvtest::TempDir;
namespace fs = std::filesystem;

namespace {

// A copy of the built test bundle inside a temporary tree, so that nothing depends on where
// the build put it.
class BundleTest : public ::testing::Test {
protected:
    // Copies the whole bundle folder and returns the new path. A test that calls this more than
    // once must pass different names, because fs::copy throws when a file it would write already
    // exists.
    std::string copyBundle(const std::string& as = "KVTestBundle.bundle") {
        const std::string to = tree_ / as;
        fs::copy(KV_TEST_BUNDLE, to, fs::copy_options::recursive);
        return to;
    }
    // Replaces the whole Info.plist, so keys left out of info are gone. ASSERT_TRUE needs a void
    // function and on failure leaves only this helper, not the calling test.
    void writeInfo(const std::string& bundle, const PlistValue& info) {
        ASSERT_TRUE(writePlistFileAtomic(bundle + "/Contents/Info.plist", info));
    }
    // gtest builds a new fixture object for each test, so bundles with the same name in different
    // tests do not collide.
    TempDir tree_;
};

// Bundle reports paths with links and dots resolved, so expected values must be resolved the same
// way; the temporary folder may itself lie behind a link. Throws if the path does not exist.
std::string realPath(const std::string& p) { return fs::canonical(p).string(); }

}  // namespace

TEST_F(BundleTest, LoadsFromACopiedTreeAndLooksFunctionsUp) {
    const std::string path = copyBundle();
    std::string error;
    auto b = Bundle::open(path, &error);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(b->path(), realPath(path));
    EXPECT_EQ(b->version(), "1.2.3");
    EXPECT_EQ(b->infoValue("CFBundleIdentifier").value_or(""), "com.tethrix.KVTestBundle");
    EXPECT_FALSE(b->infoValue("NoSuchKey"));
    EXPECT_EQ(b->executablePath(), realPath(path) + "/Contents/MacOS/KVTestBundle");
    EXPECT_EQ(b->resourcesPath(), realPath(path) + "/Contents/Resources");

    EXPECT_FALSE(b->isLoaded());
    EXPECT_EQ(b->function("kvtest_answer"), nullptr);  // not loaded yet

    ASSERT_TRUE(b->load(&error)) << error;
    EXPECT_TRUE(b->isLoaded());
    // Nothing checks this signature at run time; it must match the function's definition in the
    // test bundle. The pointer is used only before unload, and the lookup is repeated after the
    // reload.
    auto answer = reinterpret_cast<int (*)()>(b->function("kvtest_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // Missing, hidden, or only found in a library the bundle uses: none of them is the
    // bundle's function.
    for (const char* name : {"kvtest_missing", "kvtest_hidden", "malloc", "dlopen", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(b->function(name), nullptr);
    }
    EXPECT_EQ(b->function(nullptr), nullptr);

    EXPECT_TRUE(b->load());  // loading twice is harmless
    // One unload ends the loaded state although load succeeded twice, so loads are not counted.
    b->unload();
    EXPECT_FALSE(b->isLoaded());
    EXPECT_EQ(b->function("kvtest_answer"), nullptr);
    ASSERT_TRUE(b->load());
    EXPECT_NE(b->function("kvtest_answer"), nullptr);
}

TEST_F(BundleTest, OnePathOneObject) {
    const std::string path = copyBundle();
    fs::create_directory_symlink(path, tree_ / "link.bundle");
    auto a = Bundle::open(path);
    ASSERT_TRUE(a);
    // A trailing slash, a dot component and a symbolic link all lead to the same folder. Since a
    // is still held here, equal pointers mean the same live object.
    for (const std::string& other : {path + "/", tree_.path() + "/./KVTestBundle.bundle", tree_ / "link.bundle"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(Bundle::open(other), a);
    }
    // The loaded state belongs to the shared object: loading through one handle shows through
    // another.
    ASSERT_TRUE(a->load());
    EXPECT_TRUE(Bundle::open(path)->isLoaded());
}

TEST_F(BundleTest, RefusesUnusableBundles) {
    const PlistDict good{{"CFBundleExecutable", "KVTestBundle"}, {"CFBundleShortVersionString", "1.2.3"}};
    // Changes only the executable entry of an otherwise good dictionary, so a refusal can come
    // from that entry alone. Taking a PlistValue also allows a number in place of a string.
    auto withExecutable = [&](PlistValue exe) {
        PlistDict d = good;
        d["CFBundleExecutable"] = std::move(exe);
        return PlistValue(d);
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
        const char* says;  // part of the error
    };
    const Case cases[] = {
        {"no Info.plist", [](const std::string& b) { fs::remove(b + "/Contents/Info.plist"); }, "Info.plist"},
        {"garbage Info.plist",
         [](const std::string& b) { kvtest::writeFile(b + "/Contents/Info.plist", "not a plist <<<"); }, "Info.plist"},
        {"Info.plist is a folder",
         [](const std::string& b) {
             // The file has to go first, as a folder cannot take a name that is in use.
             fs::remove(b + "/Contents/Info.plist");
             fs::create_directory(b + "/Contents/Info.plist");
         },
         "Info.plist"},
        {"Info.plist not a dictionary", [&](const std::string& b) { writeInfo(b, PlistArray{"KVTestBundle"}); },
         "dictionary"},
        {"no executable key", [&](const std::string& b) { writeInfo(b, PlistDict{{"CFBundleShortVersionString", "1"}}); },
         "CFBundleExecutable"},
        {"executable climbs out", [&](const std::string& b) { writeInfo(b, withExecutable("../../../evil.so")); },
         "plain file name"},
        {"executable in a subfolder", [&](const std::string& b) { writeInfo(b, withExecutable("sub/KVTestBundle")); },
         "plain file name"},
        {"executable is ..", [&](const std::string& b) { writeInfo(b, withExecutable("..")); }, "plain file name"},
        {"executable empty", [&](const std::string& b) { writeInfo(b, withExecutable("")); }, "plain file name"},
        {"executable not a string", [&](const std::string& b) { writeInfo(b, withExecutable(5)); }, "plain file name"},
        {"executable missing",
         [](const std::string& b) { fs::remove(b + "/Contents/MacOS/KVTestBundle"); }, "missing"},
        {"executable is a folder",
         [](const std::string& b) {
             fs::remove(b + "/Contents/MacOS/KVTestBundle");
             fs::create_directory(b + "/Contents/MacOS/KVTestBundle");
         },
         "missing"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives case0.bundle, case1.bundle and so on, so each case damages a fresh
        // copy at a path not opened before.
        const std::string path = copyBundle("case" + std::to_string(n++) + ".bundle");
        c.damage(path);
        std::string error;
        EXPECT_FALSE(Bundle::open(path, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // A new, empty string, so text found in it must come from opening the absent bundle.
    std::string error;
    EXPECT_FALSE(Bundle::open(tree_ / "absent.bundle", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Bundle::open("", &error));
}

// Opening accepts any regular file as the executable here; its content is first judged by load,
// which must leave the bundle unloaded.
TEST_F(BundleTest, ExecutableThatIsNoSharedObjectFailsToLoad) {
    const std::string path = copyBundle();
    kvtest::writeFile(path + "/Contents/MacOS/KVTestBundle", "#!/bin/sh\necho not a library\n");
    auto b = Bundle::open(path);
    ASSERT_TRUE(b);
    std::string error;
    EXPECT_FALSE(b->load(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(b->isLoaded());
    EXPECT_EQ(b->function("kvtest_answer"), nullptr);
}

TEST_F(BundleTest, ResourceLookupStaysInsideResources) {
    const std::string path = copyBundle();
    kvtest::writeFile(path + "/Contents/Resources/settings.plist", "x");
    kvtest::writeFile(path + "/Contents/Resources/README", "x");
    fs::create_directory(path + "/Contents/Resources/Inner.bundle");
    // This file really exists where "../../../outside" with "txt" points: up from Resources to
    // Contents, to the bundle, to the tree. An empty result therefore shows a refusal, not a mere
    // absence.
    kvtest::writeFile(tree_ / "outside.txt", "x");
    auto b = Bundle::open(path);
    ASSERT_TRUE(b);
    const std::string res = b->resourcesPath();

    struct Case {
        std::string name, ext;
        std::optional<std::string> found;
    };
    // The extension works with or without its leading dot, and an empty one takes the name as it
    // stands. A folder such as Inner.bundle counts as a resource too.
    const Case cases[] = {
        {"settings", "plist", res + "/settings.plist"},
        {"settings", ".plist", res + "/settings.plist"},
        {"settings.plist", "", res + "/settings.plist"},
        {"README", "", res + "/README"},
        {"Inner", "bundle", res + "/Inner.bundle"},
        {"missing", "plist", std::nullopt},
        {"settings", "txt", std::nullopt},
        {"../../../outside", "txt", std::nullopt},
        {"..", "", std::nullopt},
        {"", "", std::nullopt},
        {"sub/settings", "plist", std::nullopt},
        {"settings", "/../../Info.plist", std::nullopt},
        {"/etc/passwd", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " | " + c.ext);
        EXPECT_EQ(b->resourcePath(c.name, c.ext), c.found);
    }
}

TEST_F(BundleTest, MainBundleFromTheEnvironment) {
    // The build's app tree, which has no Info.plist, named as the test environment does.
    const std::string appTree = KV_TEST_APP_DIR;
    ASSERT_EQ(::setenv("KVP_MAIN_BUNDLE", appTree.c_str(), 1), 0);
    auto app = Bundle::mainBundle();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->path(), realPath(appTree));
    EXPECT_EQ(app->version(), "");
    EXPECT_TRUE(app->resourcePath("en", "strings"));
    EXPECT_EQ(Bundle::mainBundle(), app);
    EXPECT_EQ(Bundle::open(appTree), app);  // open() tolerates the missing Info.plist too
    EXPECT_FALSE(app->load());

    // Another tree, with an Info.plist.
    const std::string other = tree_ / "Other.app";
    fs::create_directories(other + "/Contents/Resources");
    // No CFBundleExecutable here: the main bundle is accepted without one, while open refuses a
    // copied test bundle that lacks it.
    ASSERT_TRUE(writePlistFileAtomic(other + "/Contents/Info.plist",
                                     PlistDict{{"CFBundleShortVersionString", "9.8"}}));
    ASSERT_EQ(::setenv("KVP_MAIN_BUNDLE", other.c_str(), 1), 0);
    // The variable is read again, so the earlier main bundle is not kept for the life of the
    // process.
    auto main = Bundle::mainBundle();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->path(), realPath(other));
    EXPECT_EQ(main->version(), "9.8");

    // A broken Info.plist in the tree, a missing folder, or no variable at all outside a tree.
    const std::string broken = tree_ / "Broken.app";
    fs::create_directories(broken + "/Contents");
    kvtest::writeFile(broken + "/Contents/Info.plist", "<<<");
    // An absent Info.plist was accepted above, but one that cannot be parsed is not.
    for (const char* named : {broken.c_str(), "/nonexistent/X.app"}) {
        SCOPED_TRACE(named);
        ASSERT_EQ(::setenv("KVP_MAIN_BUNDLE", named, 1), 0);
        EXPECT_FALSE(Bundle::mainBundle());
    }
    ASSERT_EQ(::unsetenv("KVP_MAIN_BUNDLE"), 0);
    EXPECT_FALSE(Bundle::mainBundle());  // this test program is not inside an app tree
}
