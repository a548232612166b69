/*
 * Checks the property list reader and writer against Python's plistlib, against hand-built binary
 * lists and against failed or interrupted file writes. One reference value is written here and
 * checked by a script, or written by the script and compared here. Malformed binary input comes
 * from binaryPlist and arrayOf, which must agree on two-byte references. The file tests look for
 * dot-named leftovers beside the target, and the last one kills a forked writer at a chosen stage
 * through the write hook.
 */
#include "kvplatform/plist.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fixtures/temp_dir.h"

using namespace kvp;
using kvtest::TempDir;

namespace {

// The value that fixtures/plist_roundtrip.py knows as its reference.
PlistValue reference() {
    PlistData all;
    for (int i = 0; i < 256; ++i) all.push_back(uint8_t(i));
    PlistDict inner{{"deep", PlistArray{true, PlistData{0x00, 0x01}}}};
    // The edges matter here: 1 << 40 does not fit 32 bits, the markup string needs escaping in
    // XML, and the second date is negative because it lies before 2001. Both dates are whole
    // seconds, so they survive XML too. A value changed here must change in the script as well, or
    // the interop tests fail.
    return PlistDict{
        {"bool_true", true},
        {"bool_false", false},
        {"int_zero", 0},
        {"int_negative", -5},
        {"int_big", int64_t(1) << 40},
        {"int_max", INT64_MAX},
        {"int_min", INT64_MIN},
        {"real", 0.1},
        {"real_negative", -1.5e300},
        {"string", "plain"},
        {"string_empty", ""},
        {"string_markup", "a<b & c> \"d\" 'e'"},
        {"string_unicode", "Gr\u00fc\u00dfe \u2713 \u65e5\u672c \U0001F600"},
        {"key_\u00e9\u00e8", 1},
        {"data", all},
        {"data_empty", PlistData{}},
        {"date", PlistDate{819130366.0}},
        {"date_before_2001", PlistDate{-336744000.0}},
        {"array", PlistArray{1, "two", 3.5, PlistArray{}, PlistDict{{"inner", inner}}}},
        {"dict_empty", PlistDict{}},
        {"nested", PlistDict{{"a", PlistDict{{"b", PlistDict{{"c", "d"}}}}}}},
    };
}

// Gives the script's exit status, or -1 when the command did not exit normally, so comparing with
// 0 catches both.
int runScript(const std::string& args) {
    const std::string cmd = std::string("python3 '") + KV_PLIST_SCRIPT + "' " + args;
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// A binary property list from raw objects, with two-byte references and three-byte offsets.
std::string binaryPlist(const std::vector<std::string>& objects, uint64_t top = 0) {
    // An object's index is its place in the vector. After the eight-byte header come the objects,
    // the offset table and a 32-byte trailer. For the single object 10 01 the offset is 8 and the
    // table starts at 10, so the list has 10 + 3 + 32 = 45 bytes.
    std::string out = "bplist00";
    std::vector<uint32_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(uint32_t(out.size()));
        out += o;
    }
    const uint64_t table = out.size();
    for (uint32_t off : offsets) {
        out += char((off >> 16) & 0xFF);
        out += char((off >> 8) & 0xFF);
        out += char(off & 0xFF);
    }
    std::string trailer(32, '\0');
    trailer[6] = 3;  // offset size
    trailer[7] = 2;  // reference size
    // Stores v as eight big-endian bytes, filled from the last one backwards. The calls below set
    // the object count, the index of the top object and the table's offset.
    auto put = [&](size_t at, uint64_t v) {
        for (int k = 7; k >= 0; --k, v >>= 8) trailer[at + k] = char(v & 0xFF);
    };
    put(8, objects.size());
    put(16, top);
    put(24, table);
    return out + trailer;
}

// The marker keeps the count in its low four bits, so at most 14 references fit; 15 there would
// announce a separate length. arrayOf({1, 1}) gives A2 00 01 00 01, two bytes per reference as
// trailer[7] says.
std::string arrayOf(std::initializer_list<uint16_t> refs) {
    std::string o(1, char(0xA0 | refs.size()));
    for (uint16_t r : refs) {
        o += char(r >> 8);
        o += char(r & 0xFF);
    }
    return o;
}

// Looks in dir itself, not below it. The checks for an empty list rest on the writer giving its
// temporary files dot names, which the killed-writer test confirms by finding exactly one.
std::vector<std::string> tempFilesIn(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".", 0) == 0) out.push_back(e.path().string());
    }
    return out;
}

}  // namespace

TEST(PlistInterop, WrittenByUsReadByPlistlib) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(writePlistFileAtomic(dir / "ours.plist", reference(), &error)) << error;
    EXPECT_EQ(runScript("check " + quoted(dir / "ours.plist")), 0);
}

TEST(PlistInterop, WrittenByPlistlibReadByUs) {
    TempDir dir;
    ASSERT_EQ(runScript("write " + quoted(dir / "py.xml") + " " + quoted(dir / "py.bin")), 0);
    const PlistValue expected = reference();
    // One script run made both files, so the XML and binary readers are held to the same expected
    // value.
    for (const char* name : {"py.xml", "py.bin"}) {
        SCOPED_TRACE(name);
        std::string error;
        auto v = readPlistFile(dir / name, &error);
        ASSERT_TRUE(v) << error;
        EXPECT_TRUE(*v == expected) << "read:\n" << toXmlPlist(*v) << "\nexpected:\n" << toXmlPlist(expected);
    }
}

TEST(PlistValues, EqualityAndFind) {
    PlistValue a = reference();
    PlistValue b = reference();
    EXPECT_TRUE(a == b);
    (*b.get<PlistDict>())["nested"] = PlistDict{{"a", "changed"}};
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(PlistValue(int64_t(1)) == PlistValue(1.0));  // kinds differ
    EXPECT_FALSE(PlistValue(PlistDate{1}) == PlistValue(PlistDate{2}));
    ASSERT_NE(a.find("string"), nullptr);
    EXPECT_EQ(*a.find("string")->get<std::string>(), "plain");
    EXPECT_EQ(a.find("absent"), nullptr);
    EXPECT_EQ(PlistValue("text").find("string"), nullptr);
}

TEST(PlistValues, FractionalDateSurvivesBinaryAndWholeSecondsSurviveXml) {
    TempDir dir;
    // plistlib keeps fractions in binary lists; XML dates carry whole seconds.
    const std::string script = dir / "frac.py";
    kvtest::writeFile(script,
                      "import plistlib,datetime,sys\n"
                      "v={'d':datetime.datetime(2001,1,1,0,0,10,250000)}\n"
                      "open(sys.argv[1],'wb').write(plistlib.dumps(v,fmt=plistlib.FMT_BINARY))\n");
    ASSERT_EQ(std::system(("python3 " + quoted(script) + " " + quoted(dir / "frac.bin")).c_str()), 0);
    auto v = readPlistFile(dir / "frac.bin");
    ASSERT_TRUE(v);
    ASSERT_NE(v->find("d"), nullptr);
    ASSERT_TRUE(v->find("d")->is<PlistDate>());
    EXPECT_NEAR(v->find("d")->get<PlistDate>()->secondsSince2001, 10.25, 1e-6);

    // Pointer and size come from two separate temporaries. Both live until the end of the full
    // expression, and the pair fits as long as the same value gives the same text.
    auto back = parsePlist(toXmlPlist(PlistDict{{"d", PlistDate{-1.0}}}).data(),
                           toXmlPlist(PlistDict{{"d", PlistDate{-1.0}}}).size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == PlistValue(PlistDict{{"d", PlistDate{-1.0}}}));
}

TEST(PlistValues, NullsAreLeftOut) {
    PlistValue v = PlistDict{{"keep", 1}, {"drop", PlistValue()}, {"list", PlistArray{PlistValue(), 2}}};
    const std::string xml = toXmlPlist(v);
    auto back = parsePlist(xml.data(), xml.size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == PlistValue(PlistDict{{"keep", 1}, {"list", PlistArray{2}}}));
    // A null at the top has no text form, so the file writer must report an error and leave
    // nothing at the target.
    EXPECT_EQ(toXmlPlist(PlistValue()), "");
    TempDir dir;
    std::string error;
    EXPECT_FALSE(writePlistFileAtomic(dir / "null.plist", PlistValue(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "null.plist"));
}

TEST(PlistParse, BadInputGivesAnError) {
    // This text is well formed, so the refusal has to come from a limit on nesting and not from a
    // syntax error. Unbounded recursion could exhaust the stack here.
    std::string deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 100000; ++i) deepXml += "<array>";
    for (int i = 0; i < 100000; ++i) deepXml += "</array>";
    deepXml += "</plist>";

    // A chain of 1000 arrays, each holding the next.
    std::vector<std::string> deepBinary;
    for (int i = 0; i < 1000; ++i) deepBinary.push_back(arrayOf({uint16_t(i + 1)}));
    deepBinary.push_back(std::string("\x10\x01", 2));
    // Each array holds the next one twice: a few hundred bytes that unfold into 2^60 values.
    std::vector<std::string> dag;
    // The nesting is just 60 deep, but each level doubles the count: 3 levels would give 8
    // integers, 60 give 2^60. A limit on depth alone may let this through, so the unfolded values
    // need a bound too.
    for (int i = 0; i < 60; ++i) dag.push_back(arrayOf({uint16_t(i + 1), uint16_t(i + 1)}));
    dag.push_back(std::string("\x10\x01", 2));

    std::string tableOutside = binaryPlist({std::string("\x10\x01", 2)});
    // This is the low byte of the table offset, which goes from 10 to 240 in a list of 45 bytes.
    tableOutside[tableOutside.size() - 1] = char(0xF0);  // offset table past the end

    struct Case {
        const char* name;
        std::string bytes;
    };
    // The small binary cases each break one rule: object 0 lists itself, reference 5 and top index
    // 3 exceed the one object present, and the bare magic has no trailer.
    const Case cases[] = {
        {"empty", ""},
        {"garbage", "hello, world"},
        {"truncated xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"unclosed tag", "<plist version=\"1.0\"><string>abc"},
        {"deep xml", deepXml},
        {"deep binary", binaryPlist(deepBinary)},
        {"shared binary", binaryPlist(dag)},
        {"cycle", binaryPlist({arrayOf({0})})},
        {"reference out of range", binaryPlist({arrayOf({5})})},
        {"offset table outside", tableOutside},
        {"magic only", "bplist00"},
        {"top out of range", binaryPlist({std::string("\x10\x01", 2)}, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(parsePlist(c.bytes.data(), c.bytes.size(), &error));
        EXPECT_FALSE(error.empty());
    }
    // Sanity of the builder: the same shapes within the limits parse.
    auto ok = binaryPlist({arrayOf({1, 1}), std::string("\x10\x07", 2)});
    auto v = parsePlist(ok.data(), ok.size());
    ASSERT_TRUE(v);
    EXPECT_TRUE(*v == PlistValue(PlistArray{7, 7}));
}

TEST(PlistParse, DamagedBinaryNeverCrashes) {
    const std::string xml = toXmlPlist(reference());
    TempDir dir;
    ASSERT_TRUE(writePlistFileAtomic(dir / "ref.plist", reference()));
    ASSERT_EQ(runScript("write " + quoted(dir / "x.xml") + " " + quoted(dir / "b.bin")), 0);
    const std::string bin = kvtest::readFile(dir / "b.bin");
    ASSERT_GT(bin.size(), 100u);
    // Every truncation and every single damaged byte: a value or an error, never a fault.
    for (size_t n = 0; n < bin.size(); ++n) {
        std::string cut = bin.substr(0, n);
        (void)parsePlist(cut.data(), cut.size());
    }
    // The flip changes the byte whatever it was, 00 to FF for instance, so sizes and offsets take
    // extreme values. Damage inside a string may still parse, which is why the result is not
    // checked.
    for (size_t i = 0; i < bin.size(); ++i) {
        std::string bad = bin;
        bad[i] = char(bad[i] ^ 0xFF);
        (void)parsePlist(bad.data(), bad.size());
    }
    for (size_t n = 0; n < xml.size(); n += 7) {
        std::string cut = xml.substr(0, n);
        (void)parsePlist(cut.data(), cut.size());
    }
}

TEST(PlistFiles, ReadingRefusesWhatIsNoRegularFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(readPlistFile(dir / "fifo", &error));  // must not block waiting for a writer
    EXPECT_NE(error.find("regular"), std::string::npos) << error;
    EXPECT_FALSE(readPlistFile(dir.path(), &error));
    EXPECT_FALSE(readPlistFile(dir / "missing", &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST(PlistFiles, AtomicWriteModes) {
    TempDir dir;
    struct stat st {};
    ASSERT_TRUE(writePlistFileAtomic(dir / "new.plist", PlistDict{{"a", 1}}));
    ASSERT_EQ(::stat((dir / "new.plist").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    struct ModeCase {
        mode_t before, after;
    };
    // A replaced file passes its mode on, except for write permission for others: 0666 becomes
    // 0664. The trace prints decimal, so 0600 shows as 384.
    for (const ModeCase c : {ModeCase{0600, 0600}, ModeCase{0640, 0640}, ModeCase{0666, 0664}}) {
        SCOPED_TRACE(c.before);
        const std::string path = dir / "mode.plist";
        kvtest::writeFile(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        ASSERT_TRUE(writePlistFileAtomic(path, PlistDict{{"a", 2}}));
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
    }
    EXPECT_TRUE(tempFilesIn(dir.path()).empty());
}

TEST(PlistFiles, FailedWriteLeavesNoTemporaryFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "taken");
    kvtest::writeFile(dir / "taken/inside", "x");
    std::string error;
    // A folder stands at the target: the rename fails after the temporary file is written.
    EXPECT_FALSE(writePlistFileAtomic(dir / "taken", PlistDict{{"a", 1}}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    EXPECT_TRUE(tempFilesIn(dir.path()).empty());

    error.clear();
    EXPECT_FALSE(writePlistFileAtomic(dir / "no/such/folder.plist", PlistDict{{"a", 1}}, &error));
    EXPECT_FALSE(error.empty());
}

// A writer killed while writing (half way through, or with the data complete but not yet
// renamed) leaves the old file as it was.
TEST(PlistFiles, KilledWriterLeavesOldFileIntact) {
    PlistArray big;
    // Two million bytes of text, so that the hook can be called with part of the data written. If
    // one write took it whole, the mid-write stage would not occur and the child would exit with
    // 3.
    for (int i = 0; i < 20000; ++i) big.push_back(std::string(100, char('a' + i % 26)));
    const PlistValue bigValue = PlistDict{{"big", big}};
    const PlistValue oldValue = PlistDict{{"version", 1}, {"name", "old"}};

    enum Stage { kMidWrite, kBeforeRename };
    for (Stage stage : {kMidWrite, kBeforeRename}) {
        SCOPED_TRACE(stage == kMidWrite ? "mid-write" : "before rename");
        TempDir dir;
        const std::string path = dir / "settings.plist";
        ASSERT_TRUE(writePlistFileAtomic(path, oldValue));
        const std::string oldBytes = kvtest::readFile(path);

        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            // Installed after the fork, so it exists in the child alone and the parent's later
            // write runs unhindered.
            setPlistWriteHook([&](const std::string&, size_t written, size_t total) {
                // Waits where both sides agree. At 1000 of 2000 bytes the mid-write child stops
                // and the other returns to go on writing; at 2000 of 2000 it is the before-rename
                // child that stops.
                if ((stage == kMidWrite) != (written < total)) return;
                char ready = 'r';
                (void)::write(pipeFds[1], &ready, 1);
                for (;;) ::pause();  // wait here to be killed
            });
            // Does not return once the hook holds the child. If it does, _exit skips the
            // destructors and the remaining tests, which belong to the parent.
            writePlistFileAtomic(path, bigValue);
            ::_exit(3);  // the hook was never reached
        }
        ::close(pipeFds[1]);
        char ready = 0;
        // Gives 1 when the child reports its stage, or 0 at end of file if it exits first. That
        // end can arrive because the parent has closed its own writing end; otherwise this would
        // wait forever.
        const ssize_t got = ::read(pipeFds[0], &ready, 1);
        ::close(pipeFds[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(got, 1) << "the writer finished without reaching the hook";
        ASSERT_TRUE(WIFSIGNALED(status));

        EXPECT_EQ(kvtest::readFile(path), oldBytes);
        auto v = readPlistFile(path);
        ASSERT_TRUE(v);
        EXPECT_TRUE(*v == oldValue);
        // The interrupted temporary file is there beside it, with part or all of the data.
        auto temps = tempFilesIn(dir.path());
        // The killed child could not clean up. The size is compared with the XML text because that
        // is the form the file writer produces.
        ASSERT_EQ(temps.size(), 1u);
        const auto size = std::filesystem::file_size(temps[0]);
        const size_t total = toXmlPlist(bigValue).size();
        if (stage == kMidWrite) {
            EXPECT_LT(size, total);
        } else {
            EXPECT_EQ(size, total);
        }
        // A later write still goes through.
        ASSERT_TRUE(writePlistFileAtomic(path, bigValue));
        // The leftover temporary file was still in the folder during this write, so it must not
        // get in the way.
        auto now = readPlistFile(path);
        ASSERT_TRUE(now);
        EXPECT_TRUE(*now == bigValue);
    }
}
