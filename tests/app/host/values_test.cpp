// Host message values: golden bytes against both codecs (the application's and the host
// stand-in's), each codec reading what the other writes, the reading rules, and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>

#include "host_support.h"
#include "kvtether/TetherHostLink.h"

using namespace hosttest;
using kvhost::Value;

namespace {

// The hex is the complete encoding, tags and lengths included, with spaces only to set the fields
// apart. Each row serves as expected output for both writers and as input for both readers, so one
// wrong byte here fails several checks at once.
struct GoldenValue {
    const char* what;
    Value value;  // pairs as a caller might give them; the wire puts them in key order
    const char* hex;
};

const std::vector<GoldenValue>& goldenValues() {
    // An element starts with a 4-byte little-endian tag: 1 nil, 2 number, 3 string, 4 data, 5
    // table. A number follows with 8 bytes of double; a string with a length that counts its NUL,
    // then the text; data with a length and its bytes; a table with a pair count, then key and
    // value in turn. So "ok" has length 3 and the empty string length 1. Number keys go before
    // string keys, numbers by value and strings by bytes.
    static const std::vector<GoldenValue> rows = {
        {"the string ok", S("ok"), "03000000 03000000 6F6B00"},
        {"{a = 1}", T({{S("a"), N(1)}}),
         "05000000 01000000 03000000 02000000 6100 02000000 000000000000F03F"},
        {"the empty string", S(""), "03000000 01000000 00"},
        {"the empty table", T(), "05000000 00000000"},
        {"nil", Value::nil(), "01000000"},
        {"a number", N(-2.5), "02000000 00000000000004C0"},
        {"data", Value::data({1, 2, 3}), "04000000 03000000 010203"},
        {"nested tables", T({{S("n"), N(0)}, {S("list"), T({{N(2), T()}, {N(1), S("x")}})}}),
         "05000000 02000000"
         " 03000000 05000000 6C69737400"
         "  05000000 02000000"
         "   02000000 000000000000F03F 03000000 02000000 7800"
         "   02000000 0000000000000040 05000000 00000000"
         " 03000000 02000000 6E00 02000000 0000000000000000"},
        {"1 before \"1\"", T({{S("1"), Value::nil()}, {N(1), Value::nil()}}),
         "05000000 02000000 02000000 000000000000F03F 01000000 03000000 02000000 3100 01000000"},
        {"2 before 10", T({{N(10), Value::nil()}, {N(2), Value::nil()}}),
         "05000000 02000000 02000000 0000000000000040 01000000 02000000 0000000000002440 01000000"},
        {"\"10\" before \"2\"", T({{S("2"), Value::nil()}, {S("10"), Value::nil()}}),
         "05000000 02000000 03000000 03000000 313000 01000000 03000000 02000000 3200 01000000"},
        {"upper case first", T({{S("a"), Value::nil()}, {S("B"), Value::nil()}}),
         "05000000 02000000 03000000 02000000 4200 01000000 03000000 02000000 6100 01000000"},
        {"prefix first", T({{S("abc"), Value::nil()}, {S("ab"), Value::nil()}}),
         "05000000 02000000 03000000 03000000 616200 01000000 03000000 04000000 61626300 01000000"},
    };
    return rows;
}

// A whole message with its wire form, which adds a length, an id and the name in front of the data
// element.
struct GoldenFrame {
    const char* what;
    kvhost::Message message;
    const char* hex;
};

const std::vector<GoldenFrame>& goldenFrames() {
    // The leading length leaves out its own 4 bytes. For the first row it is 4 for the id, 11 for
    // the name element and 4 for the nil, so 19 or 0x13. The order of rows matters: the seed files
    // are numbered by it, and the cut test takes row 1 for its table of five pairs.
    static const std::vector<GoldenFrame> rows = {
        {"a reply ok with nil",
         {7, "ok", Value::nil()},
         "13000000 07000000 03000000 03000000 6F6B00 01000000"},
        {"objectWasAdded",
         {0, "objectWasAdded",
          T({{S("primary_filename"), S("a.JPG")},
             {S("capture_id"), N(3)},
             {S("has_sidecar"), N(0)},
             {S("file_name"), S("/s/a.JPG")},
             {S("file_size"), N(1024)}})},
         "CA000000 00000000 03000000 0F000000 6F626A656374576173416464656400"
         " 05000000 05000000"
         " 03000000 0B000000 636170747572655F696400 02000000 0000000000000840"
         " 03000000 0A000000 66696C655F6E616D6500 03000000 09000000 2F732F612E4A504700"
         " 03000000 0A000000 66696C655F73697A6500 02000000 0000000000009040"
         " 03000000 0C000000 6861735F7369646563617200 02000000 0000000000000000"
         " 03000000 11000000 7072696D6172795F66696C656E616D6500 03000000 06000000 612E4A504700"},
    };
    return rows;
}

// Everything the reader queued, in order.
std::vector<std::unique_ptr<CRCMessage>> drain(AgRCMessageAccumulator& reader) {
    // Reading ends at the first null message. The vector owns what it collects, so callers can
    // look at the messages after the reader has moved on.
    std::vector<std::unique_ptr<CRCMessage>> out;
    while (auto m = reader.getNextMessage()) out.push_back(std::move(m));
    return out;
}

}  // namespace

TEST(HostValues, GoldenBytesOfBothCodecs) {
    for (const GoldenValue& row : goldenValues()) {
        SCOPED_TRACE(row.what);
        const std::vector<uint8_t> golden = bytes(row.hex);
        // The application writes and reads them.
        EXPECT_EQ(hexOf(appBytes(*toApp(row.value))), hexOf(golden));
        std::unique_ptr<AgLuaTE> read = appRead(golden);
        // A null result has to stop the test here, because the next lines dereference it.
        ASSERT_TRUE(read);
        // Writing the element out again shows that reading kept the whole value, including the
        // order of the pairs.
        EXPECT_EQ(hexOf(appBytes(*read)), hexOf(golden));
        // The host stand-in writes and strictly reads them.
        EXPECT_EQ(hexOf(kvhost::encode(row.value)), hexOf(golden));
        Value decoded;
        std::string error;
        ASSERT_TRUE(kvhost::decodeValue(golden.data(), golden.size(), decoded, &error)) << error;
        // Compares the two readers with each other. Equal bytes from both writers would not show
        // that both readers build the same tree.
        EXPECT_TRUE(fromApp(*read) == decoded) << kvhost::describe(decoded);
    }
    for (const GoldenFrame& row : goldenFrames()) {
        SCOPED_TRACE(row.what);
        const std::vector<uint8_t> golden = bytes(row.hex);
        // Held in a local because frameBytes gets only a raw pointer; the element must live until
        // that call returns.
        std::unique_ptr<AgLuaTE> data = toApp(row.message.data);
        EXPECT_EQ(hexOf(TetherHostLink::frameBytes(AgLuaTEString(row.message.name), int32_t(row.message.id),
                                                   data.get())),
                  hexOf(golden));
        EXPECT_EQ(hexOf(kvhost::encodeFrame(row.message)), hexOf(golden));

        AgRCMessageAccumulator reader;
        reader.formMessagesWithData(golden.data(), golden.size());
        auto got = drain(reader);
        ASSERT_EQ(got.size(), 1u);
        // The stored length excludes the length field itself: the 23-byte reply gives 19.
        EXPECT_EQ(got[0]->frameLength, int32_t(golden.size() - 4));
        kvhost::Message decoded;
        std::string error;
        ASSERT_TRUE(kvhost::decodeFrame(golden.data(), golden.size(), decoded, &error)) << error;
        // Both readers' results are brought to the host's message type, so id, name and data can
        // be compared field by field.
        kvhost::Message app = fromApp(*got[0]);
        EXPECT_EQ(app.id, decoded.id);
        EXPECT_EQ(app.name, decoded.name);
        EXPECT_TRUE(app.data == decoded.data) << kvhost::describe(app.data);
    }
    // A reply without data is 23 bytes on the wire: 4 + name + a 4-byte nil after the length.
    EXPECT_EQ(TetherHostLink::frameBytes(AgLuaTEString("ok"), 7, nullptr).size(), 23u);
}

// The seeds of the two fuzz targets are the golden frames; a drifted seed shows here.
TEST(HostValues, FuzzSeedsAreTheGoldenFrames) {
    const char* root = std::getenv("KV_TEST_SOURCE_DIR");
    // Must stop the test when the variable is unset, since the lambda builds a std::string from
    // this pointer.
    ASSERT_NE(root, nullptr);
    auto file = [&](const std::string& path) {
        // Binary mode keeps the bytes unchanged on every platform. A file that cannot be opened
        // reads as an empty vector, which then fails the comparison with the expected bytes.
        std::ifstream in(std::string(root) + "/tests/app/host/corpus/" + path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Gathers the frames back to back in row order, as the cut seed holds them. An accumulator
    // seed starts with the number of cut lengths, then the lengths, then the frames: 00 means no
    // cuts, while 03 01 05 11 means three.
    std::vector<uint8_t> all;
    // The index forms the file name, so a new row in goldenFrames() needs its own pair of seed
    // files and a new cut seed.
    for (size_t i = 0; i < goldenFrames().size(); ++i) {
        const std::vector<uint8_t> golden = bytes(goldenFrames()[i].hex);
        EXPECT_EQ(file("frames/golden" + std::to_string(i) + ".bin"), golden) << goldenFrames()[i].what;
        // One chunk (no cut lengths), then the frame.
        EXPECT_EQ(file("accumulator/golden" + std::to_string(i) + ".bin"), bytes("00") + golden);
        all = all + golden;
    }
    // Both frames together, cut into chunks of 1, 5 and 17 bytes.
    EXPECT_EQ(file("accumulator/golden-cut.bin"), bytes("03 01 05 11") + all);
}

// Random messages: tables of number and string keys nesting a few levels, every kind of value.
class MessageGenerator {
public:
    // A fixed seed makes a failing message come back on the next run of the same build.
    explicit MessageGenerator(uint32_t seed) : rng_(seed) {}

    kvhost::Message message() {
        static const char* names[] = {"listDevices", "ok", "error", "objectWasAdded", "startDownload"};
        // About one id in four is forced to 0. The others span all 32 bits, so ids above the
        // int32_t maximum also go through the signed cast that frameBytes needs. The data is
        // forced to be a table by the second argument.
        return {uint32_t(rng_() % 4 == 0 ? 0 : rng_()), names[rng_() % 5], value(0, true)};
    }

private:
    std::string text() {
        std::string s;
        // Lengths run from 0 to 11, so empty texts occur, also as keys.
        size_t n = rng_() % 12;
        for (size_t i = 0; i < n; ++i) s += char(1 + rng_() % 255);  // any byte but NUL
        return s;
    }
    // Yields whole numbers from -1000 to 999, 32-bit integers scaled down by up to 2^39, negative
    // infinity or NaN. It serves values only; keys are drawn apart because a NaN key is a format
    // error. The tests compare whole trees, so Value's == has to take two NaNs as equal when one
    // is drawn.
    double number() {
        switch (rng_() % 4) {
            case 0:
                return double(int(rng_() % 2000) - 1000);
            case 1:
                return std::ldexp(double(rng_()), -int(rng_() % 40));
            case 2:
                return -std::numeric_limits<double>::infinity();
            default:
                return std::numeric_limits<double>::quiet_NaN();
        }
    }
    // Case 4 makes a table and can be drawn only while depth is below 3, which ends the recursion.
    // The top table is at depth 0, so tables nest at most three levels, and the values at depth 3
    // are nil, numbers, strings or data. That stays far below the reader's limit of 32.
    Value value(int depth, bool top = false) {
        switch (top ? 4 : rng_() % (depth < 3 ? 5 : 4)) {
            case 0:
                return Value::nil();
            case 1:
                return N(number());
            case 2:
                return S(text());
            case 3: {
                std::vector<uint8_t> b(rng_() % 20);
                for (auto& x : b) x = uint8_t(rng_());
                return Value::data(std::move(b));
            }
            default: {
                Value t = T();
                size_t n = rng_() % 6;
                for (size_t i = 0; i < n; ++i) {
                    // Number keys are whole, from -10 to 39. The narrow range makes repeats likely
                    // enough to need the check below.
                    Value key = rng_() % 2 ? N(double(int(rng_() % 50) - 10)) : S(text());
                    // Two keys are equal when neither sorts before the other. Repeats are skipped
                    // because the application's table merges equal keys while pairs here is a
                    // plain list, so a repeat would make the two sides differ. A table can
                    // therefore end up with fewer than n pairs.
                    bool repeat = false;
                    for (auto& kv : t.pairs)
                        repeat = repeat ||
                                 (!kvhost::keyBefore(kv.first, key) && !kvhost::keyBefore(key, kv.first));
                    if (!repeat) t.pairs.push_back({std::move(key), value(depth + 1)});
                }
                return t;
            }
        }
    }
    // All draws share this one sequence, so adding or removing a draw anywhere changes every
    // message after it.
    std::mt19937 rng_;
};

TEST(HostValues, EachCodecReadsWhatTheOtherWrites) {
    MessageGenerator gen(35);
    for (int i = 0; i < 300; ++i) {
        // Its pairs are in the random order they were drawn in, so later comparisons use the
        // decoded canonical message instead.
        const kvhost::Message sent = gen.message();
        const std::vector<uint8_t> hostFrame = kvhost::encodeFrame(sent);
        SCOPED_TRACE(kvhost::describe(sent));
        // What the host encoded, in wire order, is what it strictly decodes.
        kvhost::Message canonical;
        std::string error;
        ASSERT_TRUE(kvhost::decodeFrame(hostFrame.data(), hostFrame.size(), canonical, &error)) << error;

        // The application reads the host's frame ...
        AgRCMessageAccumulator reader;
        // Set before any bytes go in, so that whatever the reader reports about a valid frame
        // fails the test, even if a message still comes out.
        reader.setReporter([](const std::string& line) { ADD_FAILURE() << line; });
        reader.formMessagesWithData(hostFrame.data(), hostFrame.size());
        auto got = drain(reader);
        ASSERT_EQ(got.size(), 1u);
        kvhost::Message app = fromApp(*got[0]);
        EXPECT_EQ(app.id, canonical.id);
        EXPECT_EQ(app.name, canonical.name);
        EXPECT_TRUE(app.data == canonical.data) << kvhost::describe(app.data);

        // ... and the host strictly reads the application's, byte for byte the same.
        std::unique_ptr<AgLuaTE> data = toApp(sent.data);
        // Starts from the unsorted message, not from the canonical one, so the application's
        // writer has to put the pairs in key order by itself.
        std::vector<uint8_t> appFrame =
            TetherHostLink::frameBytes(AgLuaTEString(sent.name), int32_t(sent.id), data.get());
        kvhost::Message back;
        ASSERT_TRUE(kvhost::decodeFrame(appFrame.data(), appFrame.size(), back, &error)) << error;
        // The strongest check of the round: both writers must agree on key order, lengths and
        // number bits, not just on a tree that decodes alike.
        EXPECT_EQ(appFrame, hostFrame);
    }
}

// Input that the writers would not produce but the application's reader accepts. Only appRead sees
// these bytes; the host's strict decoder is not asked.
TEST(HostValues, LenientReadingRules) {
    struct Case {
        const char* what;
        const char* hex;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"n = 0 reads as the empty string", "03000000 00000000", S("")},
        {"a negative n reads as the empty string", "03000000 FBFFFFFF", S("")},
        {"a text ends at its first NUL", "03000000 04000000 61006200", S("a")},
        {"a negative count is an empty table", "05000000 FFFFFFFF", T()},
        {"a repeated key takes the last value",
         "05000000 02000000 03000000 02000000 6B00 02000000 000000000000F03F"
         " 03000000 02000000 6B00 02000000 0000000000000040",
         T({{S("k"), N(2)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<AgLuaTE> e = appRead(bytes(c.hex));
        ASSERT_TRUE(e);
        // Compares values, not bytes, since writing the result again gives the regular form: a
        // string read with n = 0 is written with length 1.
        EXPECT_TRUE(fromApp(*e) == c.expected) << kvhost::describe(fromApp(*e));
    }
    // A repeated key keeps the key first stored: -0 and 0 are equal keys, -0 came first.
    std::unique_ptr<AgLuaTE> zeros =
        appRead(bytes("05000000 02000000 02000000 0000000000000080 01000000 02000000 0000000000000000 "
                      "03000000 02000000 7A00"));
    // Two pairs went in, -0 with nil and then 0 with "z".
    ASSERT_TRUE(zeros);
    // Compared as bytes because -0 == 0 as numbers, so a value comparison could not tell which key
    // was kept. The 80 in the last key byte is the sign of -0, and the value is the later "z".
    EXPECT_EQ(appBytes(*zeros), bytes("05000000 01000000 02000000 0000000000000080 03000000 02000000 7A00"));

    // An unknown tag on its own gives no element and reads nothing further.
    std::vector<uint8_t> unknown = bytes("09000000 01000000");
    AgNSDataReadStreamBuf in(unknown.data(), unknown.size());
    EXPECT_EQ(AgLuaTE::readElementFromStreamBuf(in), nullptr);
    // Only the 4-byte tag was consumed, and the nil after it is left unread. Inside a table an
    // unknown tag is a format error instead, as the next test shows.
    EXPECT_EQ(in.position(), 4u);
}

TEST(HostValues, MalformedValuesAreFormatErrors) {
    // Wraps an empty table in depth - 1 tables that each hold one pair with the key 1. nested(1)
    // is the empty table alone, and nested(33) has 32 wrappers around it.
    auto nested = [](int depth) {
        std::string hex;
        for (int i = 1; i < depth; ++i) hex += "05000000 01000000 02000000 000000000000F03F ";
        hex += "05000000 00000000";
        return hex;
    };
    struct Case {
        const char* what;
        std::string hex;
        // Only a fragment of the exception's reason, so the rest of its wording may change.
        const char* reason;
    };
    // Each input holds enough bytes to reach its error, so none is a mere cut. The string without
    // its NUL does have the 2 bytes its length promises.
    const std::vector<Case> cases = {
        {"an unknown tag as a key", "05000000 01000000 07000000 01000000", "unknown tag in a table key"},
        {"an unknown tag as a value", "05000000 01000000 01000000 00000000", "unknown tag in a table value"},
        {"a string without its NUL", "03000000 02000000 6162", "holds no NUL"},
        {"a negative data length", "04000000 FFFFFFFF", "negative length"},
        {"a NaN key", "05000000 01000000 02000000 000000000000F87F 01000000", "NaN table key"},
        {"tables 33 deep", nested(33), "nested deeper than 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            appRead(bytes(c.hex));
            ADD_FAILURE() << "read without error";
        } catch (const AgLuaException& e) {
            // Tells a malformed value from one that ended too early, which the next test covers.
            EXPECT_FALSE(e.isStreamError());
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
        }
    }
    EXPECT_TRUE(appRead(bytes(nested(32))));  // 32 deep is the limit, not past it
}

TEST(HostValues, AValueCutAnywhereIsAStreamError) {
    std::vector<std::vector<uint8_t>> encodings;
    for (const GoldenValue& row : goldenValues()) encodings.push_back(bytes(row.hex));
    // Adds a table of five pairs that mixes string and number values, for more places to cut.
    encodings.push_back(kvhost::encode(goldenFrames()[1].message.data));
    for (const auto& whole : encodings) {
        // Starts at 0, so empty input counts as a cut too, and stops before the full length, which
        // would read well. A nil of 4 bytes gives the cuts 0 to 3.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE(kvhost::hex(whole.data(), whole.size()) + " cut at " + std::to_string(cut));
            // Built from iterators because the encodings are full of zero bytes, at which a C
            // string would end.
            std::string text(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            std::istringstream stream(text);
            try {
                AgLuaTE::readElement(stream);
                ADD_FAILURE() << "read a cut value";
            } catch (const AgLuaException& e) {
                // Missing bytes must be noticed before the content is judged. "ok" cut at 10 of
                // its 11 bytes lacks its NUL, yet this has to be a stream error and not the format
                // error for a missing NUL.
                EXPECT_EQ(e.name(), "Stream Error");
                EXPECT_EQ(e.reason(), "Stream Error");
                EXPECT_TRUE(stream.fail());
            }
        }
    }
}

TEST(HostValues, AccessorsOfTheOtherKinds) {
    // Asking an element for another kind gives an empty string or 0 rather than an exception, and
    // the text "5" is not converted to a number.
    EXPECT_EQ(AgLuaTENumber(5).stringValue(), "");
    EXPECT_EQ(AgLuaTEString("5").numberValue(), 0.0);
    EXPECT_EQ(AgLuaTETable().numberValue(), 0.0);
    EXPECT_EQ(AgLuaTEString(std::string("a\0b", 3)).stringValue(), "a");  // a text holds no NUL
    // The thrown type is a plain int, so a handler for AgLuaException would not catch it.
    EXPECT_THROW(AgLuaTEData(nullptr, -1), int);
}

// Elements are handed over as unique_ptr and the table owns them from then on; getValue lends a
// raw pointer.
TEST(HostValues, TablesSetFindAndCloneApart) {
    auto table = std::make_unique<AgLuaTETable>();
    table->setValue("name", std::make_unique<AgLuaTEString>("first"));
    table->setValue("name", std::make_unique<AgLuaTEString>("second"));  // replaces the pair
    table->setValue(std::make_unique<AgLuaTENumber>(1), std::make_unique<AgLuaTEData>("\x01\x02", 2));
    auto inner = std::make_unique<AgLuaTETable>();
    inner->setValue("deep", std::make_unique<AgLuaTENumber>(9));
    table->setValue("inner", std::move(inner));
    // Two data keys with equal bytes are two keys: data compares by identity.
    table->setValue(std::make_unique<AgLuaTEData>("k", 1), std::make_unique<AgLuaTENil>());
    table->setValue(std::make_unique<AgLuaTEData>("k", 1), std::make_unique<AgLuaTENil>());

    // The five are "name" once, 1, "inner" and the two data keys.
    EXPECT_EQ(table->pairs().size(), 5u);
    ASSERT_TRUE(table->getValue("name"));
    EXPECT_EQ(table->getValue("name")->stringValue(), "second");
    EXPECT_EQ(table->getValue(std::string("missing")), nullptr);

    // Taken while the source still exists, for the size check on the clone.
    const std::vector<uint8_t> before = appBytes(*table);
    std::unique_ptr<AgLuaTE> copy = table->clone();
    table.reset();  // the clone owns nothing of its source
    auto* t = static_cast<AgLuaTETable*>(copy.get());
    ASSERT_TRUE(t->getValue("inner"));
    // Reaching the inner number after the source is gone shows that nested tables are cloned as
    // well, not shared.
    EXPECT_EQ(static_cast<AgLuaTETable*>(t->getValue("inner"))->getValue("deep")->numberValue(), 9.0);
    // Only the size is compared, so this does not fix the order of pairs in the clone's bytes.
    EXPECT_EQ(appBytes(*copy).size(), before.size());
    EXPECT_EQ(t->pairs().size(), 5u);
}

TEST(HostValues, StreamBuffers) {
    const uint8_t six[] = {1, 2, 3, 4, 5, 6};
    // Covers just the first 4 of the 6 bytes, so reading past the given length would bring up the
    // 5.
    AgNSDataReadStreamBuf in(six, 4);
    char got[8] = {};
    EXPECT_EQ(in.read(got, 3), 3u);
    // A seek by 0 from the current place moves nothing and returns the position, which is how a
    // stream's tellg asks for it.
    EXPECT_EQ(in.pubseekoff(0, std::ios_base::cur, std::ios_base::in), std::streampos(3));
    EXPECT_EQ(in.read(got, 8), 1u);  // never past its length
    EXPECT_EQ(got[0], 4);
    EXPECT_EQ(in.sgetc(), std::char_traits<char>::eof());
    in.attachData(six + 4, 2);  // another run, from its start
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(in.read(got, 8), 2u);
    // Old contents of got cannot pass for this: its second byte was 2 before the new run was read.
    EXPECT_EQ(got[1], 6);

    AgNSDataWriteStreamBuf out(0);
    std::ostream os(&out);
    // put hands over one character and write a block, two different paths into a stream buffer.
    // Their bytes must land in call order, with no flush before data() is read.
    os.put('a');
    os.write("bc", 2);
    AgLuaTENil().writeToStream(os);
    EXPECT_EQ(out.data(), (std::vector<uint8_t>{'a', 'b', 'c', 1, 0, 0, 0}));
}
