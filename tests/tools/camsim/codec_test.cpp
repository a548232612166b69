/*
 * Checks the byte layout that the camsim codec writes and reads, in memory and without a socket.
 * Containers are encoded, compared with literal little-endian bytes and decoded again, while
 * hand-made bad ones must each give their own error. The lower-level Writer and Reader are held to
 * the same standard, including what happens at the end of the buffer and at the longest string.
 */
#include <gtest/gtest.h>

#include "camsim/codec.h"
#include "camsim/ptp.h"

using namespace camsim;

TEST(CamsimCodec, CommandRoundTripKeepsEveryField) {
    Container c = makeCommand(0x1016, 0x01020304, {0xD018, 7, 0xFFFFFFFF});
    std::vector<uint8_t> b = encodeContainer(c);
    // A 12-byte header plus three 4-byte parameters: 12 + 3 * 4 = 24.
    ASSERT_EQ(b.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 12),
              (std::vector<uint8_t>{24, 0, 0, 0, 1, 0, 0x16, 0x10, 4, 3, 2, 1}));
    Container d;
    ASSERT_EQ(decodeContainer(b.data(), b.size(), d), DecodeError::None);
    EXPECT_EQ(d.type, kCommand);
    EXPECT_EQ(d.code, 0x1016);
    EXPECT_EQ(d.transaction, 0x01020304u);
    EXPECT_EQ(d.params, (std::vector<uint32_t>{0xD018, 7, 0xFFFFFFFF}));
}

TEST(CamsimCodec, DataContainerCarriesItsBytes) {
    // Three bytes are no multiple of four, so this also shows that the parameters' alignment rule
    // does not apply to data.
    std::vector<uint8_t> payload = {1, 2, 3};
    auto b = encodeContainer(makeData(0x1009, 5, payload));
    Container d;
    ASSERT_EQ(decodeContainer(b.data(), b.size(), d), DecodeError::None);
    EXPECT_EQ(d.type, kData);
    EXPECT_EQ(d.data, payload);
}

TEST(CamsimCodec, MalformedContainersAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        DecodeError want;
    };
    const Case cases[] = {
        {"empty", {}, DecodeError::Short},
        {"shorter than a header", {12, 0, 0, 0, 1, 0}, DecodeError::Short},
        {"length larger than bytes", {16, 0, 0, 0, 1, 0, 1, 0x10, 1, 0, 0, 0}, DecodeError::BadLength},
        {"length smaller than bytes", {4, 0, 0, 0, 1, 0, 1, 0x10, 1, 0, 0, 0}, DecodeError::BadLength},
        {"unknown type", {12, 0, 0, 0, 9, 0, 1, 0x10, 1, 0, 0, 0}, DecodeError::BadType},
        {"half a parameter", {14, 0, 0, 0, 1, 0, 1, 0x10, 1, 0, 0, 0, 7, 7}, DecodeError::Unaligned},
        {"six parameters",
         [] {
             // 12 + 6 * 4 = 36, so length and alignment are right and only the parameter count is
             // wrong.
             std::vector<uint8_t> v = {36, 0, 0, 0, 3, 0, 1, 0x20, 1, 0, 0, 0};
             v.resize(36, 0);
             return v;
         }(),
         DecodeError::TooManyParams},
    };
    for (const Case& c : cases) {
        Container out;
        EXPECT_EQ(decodeContainer(c.bytes.data(), c.bytes.size(), out), c.want) << c.what;
    }
}

TEST(CamsimCodec, StringsAndIntegersFollowThePtpForms) {
    Writer w;
    w.str("AB").str("").typed(ptp::INT8, -1).typed(ptp::UINT16, 0xBEEF).u16array({1, 2});
    std::vector<uint8_t> b = w.take();
    // A string's count byte includes its terminating zero: "AB" gives 3 and three 16-bit units,
    // while "" is a lone 0. The array's count takes four bytes.
    EXPECT_EQ(b, (std::vector<uint8_t>{3, 'A', 0, 'B', 0, 0, 0, 0, 0xFF, 0xEF, 0xBE, 2, 0, 0, 0, 1, 0, 2, 0}));
    Reader r(b.data(), b.size());
    std::string s1, s2;
    int64_t i8, u16;
    ASSERT_TRUE(r.str(s1));
    ASSERT_TRUE(r.str(s2));
    ASSERT_TRUE(r.typed(ptp::INT8, i8));
    ASSERT_TRUE(r.typed(ptp::UINT16, u16));
    EXPECT_EQ(s1, "AB");
    EXPECT_EQ(s2, "");
    EXPECT_EQ(i8, -1);
    EXPECT_EQ(u16, 0xBEEF);
}

TEST(CamsimCodec, ReaderNeverPassesTheEnd) {
    // The count promises five units, ten bytes, but three bytes follow; the failed read must leave
    // the position at 0.
    const uint8_t truncatedString[] = {5, 'A', 0, 'B'};
    Reader r(truncatedString, sizeof truncatedString);
    std::string s;
    EXPECT_FALSE(r.str(s));
    EXPECT_EQ(r.pos(), 0u);
    uint32_t v;
    EXPECT_TRUE(r.skip(1));
    EXPECT_FALSE(r.u32(v));
    EXPECT_EQ(r.left(), 3u);
    int64_t x;
    EXPECT_FALSE(r.typed(0x4004, x));  // array types are not values
}

TEST(CamsimCodec, OverlongTextIsCutToFitTheCountByte) {
    Writer w;
    w.str(std::string(300, 'x'));
    auto b = w.take();
    EXPECT_EQ(b[0], 255);
    EXPECT_EQ(b.size(), 1u + 2 * 255);
}
