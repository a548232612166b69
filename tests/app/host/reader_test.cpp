// The reader of the host's input: frames split anywhere, several per read, the end of input,
// and bad frames, each dropped whole with one report while the good one after it is queued.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "host_support.h"
#include "kvplatform/notify.h"
#include "kvplatform/runloop.h"

using namespace hosttest;
using namespace std::chrono_literals;
using kvhost::Value;

namespace {

// For well-formed input only: the encoder works out the length and the tags itself, so a test that
// needs them wrong builds its frame with rawFrame.
std::vector<uint8_t> frame(uint32_t id, const std::string& name, const Value& data) {
    return kvhost::encodeFrame({id, name, data});
}

// A frame of hand-made body bytes (the id and the two elements).
std::vector<uint8_t> rawFrame(uint32_t id, const std::string& bodyHex) {
    std::vector<uint8_t> body = bytes(bodyHex);
    std::vector<uint8_t> f;
    // Both header words go out lowest byte first. The length counts the id but not itself: an
    // 8-byte body under id 11 gives 0C 00 00 00, then 0B 00 00 00, and an empty body still gives
    // length 4.
    for (uint32_t v : {uint32_t(4 + body.size()), id})
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
    return f + body;
}

// Empties the reader's queue in arrival order and takes ownership of the messages. A null from
// getNextMessage ends the loop, so a second call returns just what was queued since the first.
std::vector<std::unique_ptr<CRCMessage>> drain(AgRCMessageAccumulator& reader) {
    std::vector<std::unique_ptr<CRCMessage>> out;
    while (auto m = reader.getNextMessage()) out.push_back(std::move(m));
    return out;
}

// Counts the reader's notifications by name while it lives.
class NotificationCount {
public:
    // The callback holds this object's address, so the counter must stay where it was built.
    // Declared after its reader, it is destroyed first and stops observing while the reader still
    // exists.
    explicit NotificationCount(const AgRCMessageAccumulator& reader) {
        token_ = kvp::NotificationCenter::defaultCenter().addObserver(
            "", &reader, nullptr, [this](const kvp::Notification& n) { names.push_back(n.name); });
    }
    // Without the removal a later notification would write into a destroyed names vector.
    ~NotificationCount() { kvp::NotificationCenter::defaultCenter().removeObserver(token_); }
    size_t count(const char* name) const { return size_t(std::count(names.begin(), names.end(), name)); }
    std::vector<std::string> names;

private:
    kvp::NotificationCenter::Token token_;
};

// Turns the main run loop until the condition holds (or a long patience runs out).
bool turnMainLoopUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + 20s;
    // The condition is tested before the clock and before any turn, so one that already holds
    // returns true without running the loop.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        kvp::RunLoop::main().runFor(kvp::Millis(1));
    }
    return true;
}

const Value kGoodData = T({{S("capture_id"), N(4)}});

}  // namespace

TEST(HostReader, TwoFramesSplitAtEveryOffset) {
    const kvhost::Message first{3, "getCaptureInfo", kGoodData};
    const kvhost::Message second{0, "shutdown", Value::nil()};
    const std::vector<uint8_t> stream = kvhost::encodeFrame(first) + kvhost::encodeFrame(second);
    // Both ends are included: cut 0 makes the first read empty and cut stream.size() the second,
    // so reads of zero bytes are covered too.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        AgRCMessageAccumulator reader;
        reader.formMessagesWithData(stream.data(), cut);
        // Nothing is consumed of a frame that has not arrived whole.
        if (cut < kvhost::encodeFrame(first).size()) {
            // This holds past the fourth byte as well: once the length is known, the reader still
            // keeps the header buffered with the rest.
            EXPECT_EQ(reader.bufferedByteCount(), cut);
        }
        reader.formMessagesWithData(stream.data() + cut, stream.size() - cut);
        auto got = drain(reader);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(reader.bufferedByteCount(), 0u);
        EXPECT_EQ(kvhost::describe(fromApp(*got[0])), kvhost::describe(first));
        EXPECT_EQ(kvhost::describe(fromApp(*got[1])), kvhost::describe(second));
        // A message without data carries nil; its length is 4 + name + 4.
        EXPECT_EQ(got[1]->dataElement->tag(), kAgLuaTENil);
        // The id takes 4 bytes, the name 17 (tag 4, length 4, "shutdown" 8, NUL 1) and nil just
        // its 4-byte tag: 25 in all, without the length field itself.
        EXPECT_EQ(got[1]->frameLength, 4 + 17 + 4);
    }
    // And one byte at a time.
    AgRCMessageAccumulator reader;
    // b is overwritten on each turn, so the reader has to keep its own copy of the bytes it was
    // handed.
    for (uint8_t b : stream) reader.formMessagesWithData(&b, 1);
    EXPECT_EQ(drain(reader).size(), 2u);
}

TEST(HostReader, SeveralFramesInOneReadEachPostTheirOwnNotification) {
    AgRCMessageAccumulator reader;
    NotificationCount notes(reader);
    const std::vector<uint8_t> stream = frame(1, "listDevices", Value::nil()) +
                                        frame(2, "doCapture", Value::nil()) +
                                        frame(3, "shutdown", Value::nil());
    reader.formMessagesWithData(stream.data(), stream.size());
    // Checked without turning the run loop: the notifications are posted inside
    // formMessagesWithData, one for each frame and before anything is drained.
    EXPECT_EQ(notes.count(kMessageIsAvailable), 3u);
    auto got = drain(reader);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[size_t(i)]->messageId, i + 1);
}

TEST(HostReader, TheEndOfInputIsPostedOnceAfterTheLastMessage) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    AgRCMessageAccumulator reader;
    NotificationCount notes(reader);
    reader.initWithSource(fds[0]);
    const std::vector<uint8_t> f = frame(9, "disconnectDevice", Value::nil());
    // The frame is a few dozen bytes and fits in the pipe's buffer, so the write can't block
    // although nothing reads until the loop is turned below.
    ASSERT_EQ(write(fds[1], f.data(), f.size()), ssize_t(f.size()));
    // With the only write end closed, the read end yields the frame first and then the end of
    // input.
    close(fds[1]);
    ASSERT_TRUE(turnMainLoopUntil([&] { return notes.count(kReadHandleIsFinished) > 0; }));
    for (int i = 0; i < 20; ++i) kvp::RunLoop::main().runFor(kvp::Millis(1));  // a closed pipe stays readable
    // Comparing the whole list checks the order and the number at once: a second end posted during
    // the extra turns, or an end ahead of the message, would fail here.
    EXPECT_EQ(notes.names, (std::vector<std::string>{kMessageIsAvailable, kReadHandleIsFinished}));
    EXPECT_EQ(drain(reader).size(), 1u);
    close(fds[0]);
}

TEST(HostReader, ABadFrameIsDroppedWholeAndTheNextOneRead) {
    // Body bytes for a good name followed by tables nested to the given depth. Each outer table
    // has one entry with a nil key, whose value is the next table; the innermost has count 0.
    // Depth 1 skips the loop and leaves one empty table; depth 33 is 32 outer tables around it.
    auto nested = [](int depth) {
        std::string hex = "03000000 03000000 6F6B00 ";
        for (int i = 1; i < depth; ++i) hex += "05000000 01000000 01000000 ";
        return hex + "05000000 00000000";
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bad;
        const char* report;  // what the one report holds
    };
    // A valid name element (tag 3, length 3, "ok" and its NUL). Cases that begin with it put their
    // fault in the data element after it.
    const std::string ok = "03000000 03000000 6F6B00 ";
    // The first three cases are raw bytes because the frame length itself is at fault. The others
    // come from rawFrame, whose outer length is true, so the reader can find the next frame even
    // when an inner length lies: id 19 declares a string of 0x40 = 64 bytes where 3 remain, and id
    // 16 declares F6FFFFFF, which is -10 as a signed number. In id 22 the first 01000000 is the
    // nil data and the second is the 4 bytes left over.
    const std::vector<Case> cases = {
        {"length 0", bytes("00000000"), "Dropped a host frame (no id): length 0 leaves no room for the id"},
        {"length 3", bytes("03000000 AABBCC"), "Dropped a host frame (no id): length 3"},
        {"length 0xFFFFFFFF", bytes("FFFFFFFF"),
         "Host input out of step (frame length 4294967295): dropped 4 bytes"},
        {"an unknown tag as the name", rawFrame(11, "09000000 01000000"),
         "Dropped a host frame (id 11): an unknown tag in the name"},
        {"a name that is no string", rawFrame(12, "02000000 000000000000F03F 01000000"),
         "Dropped a host frame (id 12): the name is no string"},
        {"an unknown tag as the data", rawFrame(13, ok + "00000000"),
         "Dropped a host frame (id 13): an unknown tag in the data"},
        {"an unknown tag as a table value",
         rawFrame(14, ok + "05000000 01000000 03000000 02000000 6100 06000000"),
         "Dropped a host frame (id 14): an unknown tag in a table value"},
        {"an unknown tag as a table key", rawFrame(24, ok + "05000000 01000000 FFFFFFFF 01000000"),
         "Dropped a host frame (id 24): an unknown tag in a table key"},
        {"a string whose bytes hold no NUL", rawFrame(15, "03000000 02000000 6F6B 01000000"),
         "Dropped a host frame (id 15): a string of 2 bytes holds no NUL"},
        {"a negative data length", rawFrame(16, ok + "04000000 F6FFFFFF"),
         "Dropped a host frame (id 16): a data element of negative length -10"},
        {"a NaN key", rawFrame(17, ok + "05000000 01000000 02000000 000000000000F87F 01000000"),
         "Dropped a host frame (id 17): a NaN table key"},
        {"tables nested 33 deep", rawFrame(18, nested(33)),
         "Dropped a host frame (id 18): tables nested deeper than 32"},
        {"a string running past its frame", rawFrame(19, ok + "03000000 40000000 616263"),
         "Dropped a host frame (id 19): an element runs past the frame"},
        {"a count running past its frame", rawFrame(20, ok + "05000000 FFFFFF7F 01000000 01000000"),
         "Dropped a host frame (id 20): an element runs past the frame"},
        {"an id and nothing more", rawFrame(21, ""),
         "Dropped a host frame (id 21): an element runs past the frame"},
        {"bytes left over", rawFrame(22, ok + "01000000 01000000"),
         "Dropped a host frame (id 22): 4 bytes left over after the data"},
    };
    // The name has to be a known request: after the out-of-step length the reader searches for
    // one, and would pass over a frame named "ok".
    const std::vector<uint8_t> good = frame(5, "getCaptureInfo", kGoodData);
    for (const Case& c : cases) {
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byteByByte ? ", byte by byte" : ", in one read"));
            AgRCMessageAccumulator reader;
            std::vector<std::string> reports;
            reader.setReporter([&](const std::string& line) { reports.push_back(line); });
            const std::vector<uint8_t> stream = c.bad + good;
            if (byteByByte)
                for (uint8_t b : stream) reader.formMessagesWithData(&b, 1);
            else
                reader.formMessagesWithData(stream.data(), stream.size());
            auto got = drain(reader);
            // Stops here on a wrong count, since got[0] is read next.
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(kvhost::describe(fromApp(*got[0])),
                      kvhost::describe(kvhost::Message{5, "getCaptureInfo", kGoodData}));
            ASSERT_EQ(reports.size(), 1u);
            // A search within the line, not a comparison, because some cases give just the start
            // of the report.
            EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
            EXPECT_EQ(reader.bufferedByteCount(), 0u);
        }
    }
    // 32 deep is the limit, not past it.
    AgRCMessageAccumulator reader;
    // 31 outer tables and the empty innermost one. The name "ok" is accepted here because the
    // reader is in step and not searching.
    const std::vector<uint8_t> deepest = rawFrame(23, nested(32));
    reader.formMessagesWithData(deepest.data(), deepest.size());
    EXPECT_EQ(drain(reader).size(), 1u);
}

TEST(HostReader, OutOfStepInputIsDroppedUpToTheNextFrameOfAKnownRequest) {
    AgRCMessageAccumulator reader;
    std::vector<std::string> reports;
    reader.setReporter([&](const std::string& line) { reports.push_back(line); });
    // A length no frame may have, then bytes that are never buffered while they are searched.
    const std::vector<uint8_t> start = bytes("FFFFFFFF");
    reader.formMessagesWithData(start.data(), start.size());
    const std::vector<uint8_t> junk(64 * 1024, 0xAA);
    for (int i = 0; i < 16; ++i) {
        reader.formMessagesWithData(junk.data(), junk.size());
        // At most 3 bytes may stay behind, too few to make up a length field. Four bytes of 0xAA
        // read as a length far over the limit, so no frame can start there.
        ASSERT_LT(reader.bufferedByteCount(), 4u);
    }
    // Passed over on the way: a whole frame of an unknown name, and a frame of a known request
    // that turns out broken once it is all there.
    const std::vector<uint8_t> unknown = frame(30, "fooBar", Value::nil());
    // The name is "listDevices" with its NUL, 12 bytes, so the search has a match before the data
    // arrives. The data's tag 9 is unknown, and the search must then go on without losing the good
    // frame behind it.
    const std::vector<uint8_t> broken = rawFrame(31, "03000000 0C000000 6C6973744465766963657300 09000000");
    const std::vector<uint8_t> good = frame(32, "listDevices", T());
    const std::vector<uint8_t> rest = unknown + broken + good + frame(33, "doCapture", Value::nil());
    for (uint8_t b : rest) reader.formMessagesWithData(&b, 1);
    auto got = drain(reader);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]->messageId, 32);
    EXPECT_EQ(got[1]->messageId, 33);
    // The broken frame gets no report of its own: its bytes count towards the single out-of-step
    // report, which gives the total passed over.
    ASSERT_EQ(reports.size(), 1u);
    // 4 for the bad length, 16 * 65536 = 1048576 of junk, 27 for the "fooBar" frame and 32 for the
    // broken one: 1048639.
    const size_t dropped = 4 + 16 * junk.size() + unknown.size() + broken.size();
    EXPECT_NE(reports[0].find("out of step (frame length 4294967295): dropped " + std::to_string(dropped) +
                              " bytes"),
              std::string::npos)
        << reports[0];
}

TEST(HostReader, AFrameJustOverTheLimitIsOutOfStepAndOneAtItIsRead) {
    const uint32_t limit = AgRCMessageAccumulator::kMaxFrameLength;
    // At the limit: a data element that fills the frame.
    const size_t dataLength = limit - 4 - 11 - 8;
    std::vector<uint8_t> big = frame(40, "ok", Value::data(std::vector<uint8_t>(dataLength, 0x5A)));
    // The extra 4 bytes are the length field, which the limit doesn't count.
    ASSERT_EQ(big.size(), size_t(limit) + 4);
    AgRCMessageAccumulator reader;
    for (size_t at = 0; at < big.size(); at += 64 * 1024)
        reader.formMessagesWithData(big.data() + at, std::min<size_t>(64 * 1024, big.size() - at));
    auto got = drain(reader);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(static_cast<const AgLuaTEData&>(*got[0]->dataElement).length(), int32_t(dataLength));

    std::vector<std::string> reports;
    // Set after the large frame has been read, so the single report expected below belongs to the
    // oversized length.
    reader.setReporter([&](const std::string& line) { reports.push_back(line); });
    // Lowest byte first this is 0x01000001, or 16777217. The same reader goes on from the large
    // frame, so it must have consumed that one to its last byte to see this as a length.
    const std::vector<uint8_t> over = bytes("01000001");  // limit + 1
    const std::vector<uint8_t> next = frame(41, "doCapture", Value::nil());
    reader.formMessagesWithData(over.data(), over.size());
    reader.formMessagesWithData(next.data(), next.size());
    got = drain(reader);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->messageId, 41);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("dropped 4 bytes"), std::string::npos) << reports[0];
}
