/*
 * Checks how quoted key and text pairs are parsed into a StringTable, loaded from a file, and
 * chosen by language. The parsing table compares the count of errors with the entries that
 * survive, to show what a malformed line costs its neighbours. The language cases write a bundle
 * directory and steer localizedString through KVP_MAIN_BUNDLE and LANG, which are shared by the
 * whole process.
 */
#include "kvplatform/strings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "fixtures/temp_dir.h"

using namespace kvp;
using kvtest::TempDir;
namespace fs = std::filesystem;

TEST(StringTableParse, Table) {
    using Entries = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        std::string text;
        Entries entries;
        int bad;
    };
    // An error costs its own line and parsing resumes on the next, so an entry split over two
    // lines counts 2: neither half stands alone. An unclosed comment swallows the rest of the text
    // and counts once. Junk after a finished entry leaves that entry in place. The nul row passes
    // its length, 23, because a string built from the literal alone would end at the zero byte.
    const Case cases[] = {
        {"plain", "\"Tethrix\" = \"Tethrix\";\n", {{"Tethrix", "Tethrix"}}, 0},
        {"blanks around", "  \"a\"\t=\t\"b\" ;  \r\n", {{"a", "b"}}, 0},
        {"no final line break", "\"a\" = \"b\";", {{"a", "b"}}, 0},
        {"escaped quote", R"("q" = "say \"hi\"";)", {{"q", "say \"hi\""}}, 0},
        {"escaped backslash", R"("p" = "C:\\dir";)", {{"p", "C:\\dir"}}, 0},
        {"escaped line break", R"("two" = "one\ntwo";)", {{"two", "one\ntwo"}}, 0},
        {"escape in key", R"("a\"b" = "x";)", {{"a\"b", "x"}}, 0},
        {"unknown escape", R"("t" = "a\tb";)", {}, 1},
        {"utf-8", "\"\xC3\xBC\" = \"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\";", {{"\xC3\xBC", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"}}, 0},
        {"invalid utf-8", "\"a\" = \"\xFF\";\n\"b\" = \"\xC3\";\n\"c\" = \"\xED\xA0\x80\";\n\"d\" = \"\xC0\xAF\";", {}, 4},
        {"byte-order mark", "\xEF\xBB\xBF\"a\" = \"b\";", {{"a", "b"}}, 0},
        {"comments",
         "// heading\n\"a\" = \"b\"; // after\n/* block */ \"c\" = \"d\"; /* two\nlines */\n\"e\" = /* in */ \"f\";\n",
         {{"a", "b"}, {"c", "d"}, {"e", "f"}}, 0},
        {"comment markers inside text", R"("url" = "http://x/*y*/";)", {{"url", "http://x/*y*/"}}, 0},
        {"two entries on a line", "\"a\" = \"1\"; \"b\" = \"2\";", {{"a", "1"}, {"b", "2"}}, 0},
        {"missing semicolon spares the next line", "\"a\" = \"b\"\n\"c\" = \"d\";", {{"c", "d"}}, 1},
        {"missing equals", "\"a\" \"b\";\n\"c\" = \"d\";", {{"c", "d"}}, 1},
        {"unterminated text", "\"a\" = \"b;\n\"c\" = \"d\";", {{"c", "d"}}, 1},
        {"unquoted key", "a = \"b\";\n\"c\" = \"d\";", {{"c", "d"}}, 1},
        {"entry split over lines", "\"a\" =\n\"b\";\n\"c\" = \"d\";", {{"c", "d"}}, 2},
        {"junk after entry", "\"a\" = \"b\"; junk\n\"c\" = \"d\";", {{"a", "b"}, {"c", "d"}}, 1},
        {"unterminated comment", "\"a\" = \"b\";\n/* never closed\n\"c\" = \"d\";", {{"a", "b"}}, 1},
        {"nul byte", std::string("\"a\" = \"x\0y\";\n\"c\" = \"d\";", 23), {{"c", "d"}}, 1},
        {"duplicate key: last wins", "\"a\" = \"1\";\n\"a\" = \"2\";", {{"a", "2"}}, 0},
        {"empty key and text", "\"\" = \"\";", {{"", ""}}, 0},
        {"empty", "", {}, 0},
        {"only comments", "// a\n/* b */\n", {}, 0},
        {"lone quote", "\"", {}, 1},
        {"backslash at end", "\"a\" = \"b\\", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1, which no count can be, so a parse that never writes the count fails even
        // the rows expecting 0.
        int bad = -1;
        StringTable t = StringTable::parse(c.text, &bad);
        EXPECT_EQ(bad, c.bad);
        EXPECT_EQ(t.size(), c.entries.size());
        for (const auto& [k, v] : c.entries) {
            // A lookup that misses returns the key, so lookup alone would pass for "Tethrix" =
            // "Tethrix" or the empty pair even if the entry were lost.
            EXPECT_TRUE(t.contains(k)) << k;
            EXPECT_EQ(t.lookup(k), v);
        }
    }
}

TEST(StringTableParse, MissingKeyShowsTheKey) {
    StringTable t = StringTable::parse("\"known\" = \"Bekannt\";");
    EXPECT_EQ(t.lookup("known"), "Bekannt");
    EXPECT_EQ(t.lookup("unknown key"), "unknown key");
    EXPECT_FALSE(t.contains("unknown key"));
    EXPECT_EQ(t.lookup(""), "");
}

TEST(StringTableLoad, FromFile) {
    TempDir dir;
    kvtest::writeFile(dir / "de.strings", "/* German */\n\"Tethrix\" = \"Tethrix\";\n\"Quit\" = \"Beenden\";\n");
    auto t = StringTable::load(dir / "de.strings");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), 2u);
    EXPECT_EQ(t->lookup("Quit"), "Beenden");
    EXPECT_FALSE(StringTable::load(dir / "missing.strings"));
    EXPECT_FALSE(StringTable::load(dir.path()));
}

TEST(StringTableLoad, ShippedEnglishTableIsClean) {
    auto text = kvtest::readFile(KV_TEST_EN_STRINGS);
    // Empty text also parses with 0 bad, so a file that could not be read stops the test here.
    ASSERT_FALSE(text.empty());
    int bad = -1;
    StringTable t = StringTable::parse(text, &bad);
    EXPECT_EQ(bad, 0);
    EXPECT_GT(t.size(), 0u);
}

TEST(LocalizedString, FollowsLangWithEnglishFallback) {
    TempDir dir;
    const std::string app = dir / "T.app";
    fs::create_directories(app + "/Contents/Resources");
    kvtest::writeFile(app + "/Contents/Resources/en.strings",
                      "\"Quit\" = \"Quit\";\n\"Only English\" = \"English text\";\n");
    kvtest::writeFile(app + "/Contents/Resources/de.strings", "\"Quit\" = \"Beenden\";\n");
    ASSERT_EQ(::setenv("KVP_MAIN_BUNDLE", app.c_str(), 1), 0);

    struct Case {
        const char* lang;  // nullptr: unset
        std::string key, text;
    };
    // The language part of LANG picks the table, upper case included: DE_de.UTF-8 reads
    // de.strings. A key missing there is sought in en.strings, and failing that comes back itself.
    // "Only English" under fr_FR shows that the English table is really read, since its text
    // differs from its key.
    const Case cases[] = {
        {"de_DE.UTF-8", "Quit", "Beenden"},
        {"de", "Quit", "Beenden"},
        {"de_AT@euro", "Quit", "Beenden"},
        {"DE_de.UTF-8", "Quit", "Beenden"},
        {"de_DE.UTF-8", "Only English", "English text"},
        {"de_DE.UTF-8", "Nowhere", "Nowhere"},
        {"fr_FR.UTF-8", "Quit", "Quit"},
        {"fr_FR.UTF-8", "Only English", "English text"},
        {"C", "Quit", "Quit"},
        {"POSIX", "Quit", "Quit"},
        {"", "Quit", "Quit"},
        {nullptr, "Quit", "Quit"},
        {"../../etc/passwd", "Quit", "Quit"},
        {"de/../de", "Quit", "Quit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang ? c.lang : "(unset)");
        // The rows share one process, so localizedString has to follow a LANG that changes between
        // calls and not stay with the first table it chose.
        if (c.lang)
            ::setenv("LANG", c.lang, 1);
        else
            ::unsetenv("LANG");
        EXPECT_EQ(localizedString(c.key), c.text);
    }
}

// The test above leaves KVP_MAIN_BUNDLE set when both run in one process, so it is cleared first.
TEST(LocalizedString, KeyItselfWithoutATree) {
    ::unsetenv("KVP_MAIN_BUNDLE");
    EXPECT_EQ(localizedString("Quit"), "Quit");
}
