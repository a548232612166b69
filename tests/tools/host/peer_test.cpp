// The host stand-in's peer: how it cuts its writes, what it reads back, and its transcript.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <numeric>

#include "kvhost/peer.h"

using namespace std::chrono_literals;
using kvhost::Message;
using kvhost::Split;
using kvhost::Value;

namespace {

// A packet socket keeps every write apart, so the lengths of the writes can be read back.
class HostPeerWrites : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv_), 0); }
    void TearDown() override {
        close(sv_[0]);
        close(sv_[1]);
    }
    // Empties the socket without waiting: send has returned by then, so its writes are already
    // queued, and MSG_DONTWAIT makes recv fail once none is left. A packet longer than buf would
    // be cut short, so the frames sent here must stay under 4096 bytes.
    std::vector<size_t> lengths() {
        std::vector<size_t> out;
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = recv(sv_[1], buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) return out;
            got_.insert(got_.end(), buf, buf + n);
            out.push_back(size_t(n));
        }
    }
    int sv_[2];
    // Grows over every call of lengths(), so the bytes of all the sends can be compared at the
    // end.
    std::vector<uint8_t> got_;
};

const Message kMessage{4, "getCaptureInfo", Value::table({{Value::str("capture_id"), Value::num(2.9)}})};

}  // namespace

TEST_F(HostPeerWrites, WholeByteByByteRandomAndTogether) {
    const std::vector<uint8_t> f = kvhost::encodeFrame(kMessage);
    kvhost::Peer peer(sv_[0], -1, 7);
    ASSERT_TRUE(peer.send(kMessage, Split::Whole));
    EXPECT_EQ(lengths(), std::vector<size_t>{f.size()});
    ASSERT_TRUE(peer.send(kMessage, Split::ByteByByte));
    // Parentheses matter: f.size() elements of 1. Braces would make a list of two elements.
    EXPECT_EQ(lengths(), std::vector<size_t>(f.size(), 1));
    ASSERT_TRUE(peer.send(kMessage, Split::Random));
    std::vector<size_t> cut = lengths();
    EXPECT_GT(cut.size(), 1u);
    EXPECT_EQ(std::accumulate(cut.begin(), cut.end(), size_t(0)), f.size());
    ASSERT_TRUE(peer.sendTogether({kMessage, kMessage}));
    EXPECT_EQ(lengths(), std::vector<size_t>{2 * f.size()});
    // Every way, the same bytes.
    std::vector<uint8_t> expected;
    // Five frames: one each from the whole, byte-by-byte and random sends, two from sendTogether.
    for (int i = 0; i < 5; ++i) expected.insert(expected.end(), f.begin(), f.end());
    EXPECT_EQ(got_, expected);

    // The same seed cuts the same way.
    kvhost::Peer again(sv_[0], -1, 7);
    // The first peer had sent twice before its random cut and this one has sent nothing, so equal
    // cuts also show that those earlier sends do not shift the cutting.
    ASSERT_TRUE(again.send(kMessage, Split::Random));
    EXPECT_EQ(lengths(), cut);
}

TEST(HostPeer, ReadsStrictlyAndKeepsATranscript) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // The peer's clock reads this variable by reference, so time moves only where the test moves
    // it and the transcript's seconds can be compared exactly.
    auto t = std::chrono::steady_clock::time_point{};
    kvhost::Peer peer(-1, fds[0], 1, [&] { return t; });

    EXPECT_FALSE(peer.receive(0ms));
    EXPECT_TRUE(peer.timedOut());

    const std::vector<uint8_t> good = kvhost::encodeFrame({9, "ok", Value::nil()});
    // Keys out of order: refused, and the next frame still read.
    const std::vector<uint8_t> bad = {0x27, 0, 0, 0, 0, 0, 0, 0,               // length 39, id 0
                                      3,    0, 0, 0, 3, 0, 0, 0, 'o', 'k', 0,  // "ok"
                                      5,    0, 0, 0, 2, 0, 0, 0,               // a table of two pairs
                                      1,    0, 0, 0, 1, 0, 0, 0,               // nil = nil
                                      1,    0, 0, 0, 1, 0, 0, 0};              // nil = nil again
    std::vector<uint8_t> stream = good;
    stream.insert(stream.end(), bad.begin(), bad.end());
    stream.insert(stream.end(), good.begin(), good.end());
    // All 89 bytes (23 + 43 + 23) wait in the pipe at once, so the peer has to find each frame's
    // end from its length field.
    ASSERT_EQ(write(fds[1], stream.data(), stream.size()), ssize_t(stream.size()));

    t += 1500ms;
    auto first = peer.receive(1s);
    ASSERT_TRUE(first);
    EXPECT_EQ(kvhost::describe(*first), "#9 ok nil");
    EXPECT_FALSE(peer.receive(1s));
    // The flag set by the first, empty receive is cleared again: a refused frame is no timeout.
    EXPECT_FALSE(peer.timedOut());
    EXPECT_EQ(peer.lastError(), "key nil not after nil");
    EXPECT_TRUE(peer.receive(1s));
    close(fds[1]);
    EXPECT_FALSE(peer.receive(1s));
    EXPECT_EQ(peer.lastError(), "end of input");

    // One entry for each frame, the refused one included; the timeout and the end of input add
    // none.
    ASSERT_EQ(peer.transcript().size(), 3u);
    const kvhost::TranscriptEntry& e = peer.transcript()[0];
    EXPECT_EQ(e.seconds, 1.5);
    EXPECT_EQ(e.direction, '<');
    EXPECT_EQ(e.hex, kvhost::hex(good.data(), good.size()));
    EXPECT_EQ(e.decoded, "#9 ok nil");
    EXPECT_EQ(peer.transcript()[1].decoded, "DECODE ERROR: key nil not after nil");
    const std::string text = peer.transcriptText();
    // The length 0x13 is 19: 4 bytes of id, 11 of "ok" (tag, size, three characters with the
    // closing zero) and 4 of nil.
    EXPECT_NE(text.find("  1.500000 < #9 ok nil\n            13 00 00 00 09 00 00 00"), std::string::npos)
        << text;
    close(fds[0]);
}
