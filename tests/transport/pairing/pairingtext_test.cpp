// The text rules of the pairing exchange: Shift-JIS decoding, lines, the computer's name.
#include <gtest/gtest.h>

#include <cstring>

#include "pairingtext.h"

using namespace kpl::pairing;

namespace {

// strlen stops at the first zero byte, so a sample cannot contain one; the empty input is tested
// on decodeShiftJis directly.
std::optional<std::string> sjis(const char* bytes) {
    return decodeShiftJis(reinterpret_cast<const uint8_t*>(bytes), std::strlen(bytes));
}

}  // namespace

TEST(PairingText, DecodesShiftJisAndRejectsBrokenBytes) {
    EXPECT_EQ(sjis("DSCMODEL:ZRM9A\r\n"), "DSCMODEL:ZRM9A\r\n");
    EXPECT_EQ(sjis("\x83\x4A\x83\x81\x83\x89"), "\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9");  // katakana "kamera"
    EXPECT_EQ(sjis("\x83"), std::nullopt);      // a lead byte cut off at the end
    EXPECT_EQ(sjis("A\x83\x0A"), std::nullopt);  // a lead byte without its trail
    // Null with length zero counts as valid empty text: the result holds "", unlike the nullopt
    // that marks broken bytes.
    EXPECT_EQ(decodeShiftJis(nullptr, 0), "");
}

TEST(PairingText, SplitsLinesAndKeepsAnOpenLastLineOnlyWhenAsked) {
    const std::string text = "HOST:1\r\nDSCMODEL:A\nDSCMODEL:B";
    // With false, "DSCMODEL:B" is left out because no line end follows it, so a half-received line
    // is not taken for a whole one.
    EXPECT_EQ(splitLines(text, false), (std::vector<std::string>{"HOST:1", "DSCMODEL:A"}));
    EXPECT_EQ(splitLines(text, true), (std::vector<std::string>{"HOST:1", "DSCMODEL:A", "DSCMODEL:B"}));
    EXPECT_EQ(valueAfter("DSCADDR:127.0.0.2", "DSCADDR:"), "127.0.0.2");
    EXPECT_EQ(valueAfter("DSCMODEL:a:b", "DSCMODEL:"), "a:b");
    // The prefix has to start the line; here it begins one character in, so there is no value.
    EXPECT_EQ(valueAfter("XDSCADDR:1", "DSCADDR:"), std::nullopt);
}

TEST(PairingText, ComputerNameIsASafeHostNameOrTheDate) {
    std::tm now{};
    now.tm_year = 2026 - 1900;
    now.tm_mon = 2;  // March
    now.tm_mday = 4;
    now.tm_hour = 5;
    now.tm_min = 7;
    // The parts are joined without zero padding, and tm_mon counts from 0: 2026, 3, 4, 5, 7 give
    // PC20263457.
    const std::string dated = "PC20263457";
    struct Case {
        const char* host;
        std::string expected;
    } cases[] = {
        {"studio-mac", "studio-mac"},
        {"a", "a"},
        {"host.local", "host.local"},
        {"123abc", "123abc"},
        {"abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"},  // 24 characters
        {"abcdefghijklmnopqrstuvwxy", dated},                      // 25
        {"", dated},
        {"12345", dated},
        {"studio-", dated},
        {"studio.", dated},
        {"stu dio", dated},
        {"st\xC3\xBC" "dio", dated},
        {"a;rm -rf", dated},
        {nullptr, dated},
    };
    for (const Case& c : cases) EXPECT_EQ(computerName(c.host, now), c.expected) << (c.host ? c.host : "(null)");
    now.tm_mon = 11;
    now.tm_mday = 31;
    now.tm_hour = 23;
    now.tm_min = 59;
    // Two-digit parts go in whole: 2026, 12, 31, 23 and 59. The two adjacent literals form one
    // string.
    EXPECT_EQ(computerName("", now), "PC2026123123" "59");
}
