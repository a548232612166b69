// The host stand-in's strict decoder: what the application must write, and every way of not.
// (The golden bytes that both codecs share are checked in the host-link tests.)
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "kvhost/codec.h"

using kvhost::Value;

namespace {

// Turns hex text into bytes, two digits at a time. White space is dropped first, so it can group
// fields freely; a single digit left at the end is ignored.
std::vector<uint8_t> bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : hex)
        if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// A frame around hand-made elements: length, id 1, then the bytes.
std::vector<uint8_t> frame(const std::string& elementsHex) {
    std::vector<uint8_t> body = bytes(elementsHex);
    // Counts the id and the elements but not the length field itself. For kName + kNil that is 4 +
    // 11 + 4 = 19.
    uint32_t length = uint32_t(4 + body.size());
    std::vector<uint8_t> f = {
        uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24), 1, 0, 0, 0};
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Tag 3, then a size of 3 that includes the closing NUL, then the bytes. Each frame starts with
// such a name, so most cases put it before the element they are about.
const std::string kName = "03000000 03000000 6F6B00 ";  // "ok"
const std::string kNil = "01000000 ";

// Each turn opens a table of one pair whose key is nil and whose value is the next table. The
// innermost table is empty, so depth 1 is that one alone and depth 33 has 32 around it.
std::string nested(int depth) {
    std::string hex;
    for (int i = 1; i < depth; ++i) hex += "05000000 01000000 01000000 ";
    return hex + "05000000 00000000";
}

}  // namespace

TEST(HostCodec, StrictDecodingRefusesWhatTheWireForbids) {
    // error is a fragment to look for in the decoder's message, so a frame refused for another
    // reason still fails the test.
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        const char* error;
    };
    // The length field still says 19, while 20 bytes now follow it.
    std::vector<uint8_t> longer = frame(kName + kNil);
    longer.push_back(0);
    std::vector<uint8_t> shorter = frame(kName + kNil);
    // Raises the stated length from 19 to 20 with no byte added. The low byte is far from 255, so
    // no carry is needed.
    shorter[0] += 1;
    // In the hex, tag 1 is nil, 2 a little-endian double, 3 a string, 4 data and 5 a table with
    // its count of pairs. 0000000000000040 is 2.0 and 000000000000F03F is 1.0. A count of 2
    // promises four elements of at least 4 bytes each, 16 in all, so the case with 8 bytes left is
    // refused.
    const std::vector<Case> cases = {
        {"keys out of order",
         frame(kName + "05000000 02000000 03000000 02000000 6200 01000000 03000000 02000000 6100 01000000"),
         "key \"a\" not after \"b\""},
        {"a repeated key",
         frame(kName + "05000000 02000000 03000000 02000000 6100 01000000 03000000 02000000 6100 01000000"),
         "key \"a\" not after \"a\""},
        {"two nil keys", frame(kName + "05000000 02000000 01000000 01000000 01000000 01000000"),
         "key nil not after nil"},
        {"numbers out of order",
         frame(kName +
               "05000000 02000000 02000000 0000000000000040 01000000 02000000 000000000000F03F 01000000"),
         "key 1 not after 2"},
        {"a string key before a number key",
         frame(kName +
               "05000000 02000000 03000000 02000000 6100 01000000 02000000 000000000000F03F 01000000"),
         "key 1 not after \"a\""},
        {"a NUL before the last byte", frame(kName + "03000000 04000000 61006200"),
         "whose NUL is not its last byte"},
        {"no NUL", frame(kName + "03000000 02000000 6162"), "whose NUL is not its last byte"},
        {"n = 0", frame(kName + "03000000 00000000"), "string without its NUL (n = 0)"},
        {"a negative string length", frame(kName + "03000000 FFFFFFFF"), "string length: negative length -1"},
        {"a negative data length", frame(kName + "04000000 FEFFFFFF"), "data length: negative length -2"},
        {"a negative count", frame(kName + "05000000 FFFFFFFF"), "table count: negative length -1"},
        {"a count past the bytes", frame(kName + "05000000 02000000 01000000 01000000"),
         "table count 2 past the bytes left"},
        {"an unknown tag", frame(kName + "06000000"), "unknown tag 6"},
        {"an element past the frame", frame(kName + "04000000 10000000 0102"),
         "data: needs 16 bytes, 2 left"},
        {"a NaN key", frame(kName + "05000000 01000000 02000000 000000000000F87F 01000000"), "NaN key"},
        {"tables 33 deep", frame(kName + nested(33)), "tables nested deeper than 32"},
        {"a name that is no string", frame("01000000 01000000"), "name is not a string"},
        {"bytes after the data", frame(kName + kNil + kNil), "4 bytes left in the frame"},
        {"more bytes than the length", longer, "frame length 19 but 20 bytes follow"},
        {"fewer bytes than the length", shorter, "frame length 20 but 19 bytes follow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvhost::Message m;
        std::string error;
        EXPECT_FALSE(kvhost::decodeFrame(c.frame.data(), c.frame.size(), m, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(HostCodec, StrictDecodingTakesTheWireAsTheApplicationWritesIt) {
    const std::vector<std::vector<uint8_t>> accepted = {
        frame(kName + nested(32)),              // 32 deep is the limit
        frame("03000000 01000000 00 " + kNil),  // an empty name
        // Data keys have no order among themselves.
        frame(kName + "05000000 02000000 04000000 01000000 02 01000000 04000000 01000000 01 01000000"),
        // -0 and 0 are one key; a NaN value is no key.
        frame(kName + "05000000 01000000 02000000 0000000000000080 02000000 000000000000F87F"),
    };
    for (const auto& f : accepted) {
        kvhost::Message m;
        std::string error;
        EXPECT_TRUE(kvhost::decodeFrame(f.data(), f.size(), m, &error)) << error;
        // Encoding the result must give back the very same bytes. That shows that the sign of -0,
        // the bits of the NaN and the given order of data keys survive the round trip.
        EXPECT_EQ(kvhost::encodeFrame(m), f);
    }
}

TEST(HostCodec, EncodingPutsKeysInWireOrderUnlessAskedNotTo) {
    // Given as "b", 5, "a", an order the wire forbids, so the encoder has to sort: numbers before
    // strings, and strings among themselves.
    const Value t = Value::table(
        {{Value::str("b"), Value::nil()}, {Value::num(5), Value::nil()}, {Value::str("a"), Value::nil()}});
    Value back;
    // The pointer and the size come from two separate encodings of the same value. Both
    // temporaries live until the whole expression ends, so the pointer stays valid during the
    // call.
    ASSERT_TRUE(kvhost::decodeValue(kvhost::encode(t).data(), kvhost::encode(t).size(), back));
    EXPECT_EQ(kvhost::describe(back), "{5 = nil, \"a\" = nil, \"b\" = nil}");
    // With true the pairs stay as given, which lets a test produce a frame the strict decoder must
    // refuse: here 5 comes after "b".
    const std::vector<uint8_t> asGiven = kvhost::encode(t, true);
    EXPECT_FALSE(kvhost::decodeValue(asGiven.data(), asGiven.size(), back));
    // A quote is escaped with a backslash and a newline is written as \x0A, so a description stays
    // on one line.
    EXPECT_EQ(kvhost::describe(Value::str("q\"\n")), "\"q\\\"\\x0A\"");
}
