// Run-loop sockets and socket streams on loopback, on ports the kernel picks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <kvplatform/rlsocket.h>

using namespace kvp;

namespace {

// The result goes into s_addr without htonl, so parseIpv4 delivers network byte order. Bad text
// records a test failure and returns 0 instead of stopping the test.
uint32_t ip(const char* text) {
    uint32_t a = 0;
    EXPECT_TRUE(parseIpv4(text, &a)) << text;
    return a;
}

// Returns the port in host order, so callers apply htons again when they fill a sockaddr. This is
// how a test learns the port chosen after binding to 0.
uint16_t localPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// sin_port stays zero, so the kernel picks the port. The caller owns the descriptor and closes it.
int rawSocket(int type, const char* from) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = ip(from);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    return fd;
}

// Runs the calling thread's loop until `done` or a generous guard passes.
template <class Done>
void runUntil(Done done) {
    // 400 rounds of 25 ms give up after about 10 seconds. Running out of time is not reported
    // here, so callers check their condition again afterwards.
    for (int i = 0; i < 400 && !done(); ++i) RunLoop::current().runFor(Millis(25));
}

}  // namespace

TEST(RunLoopSocketText, Ipv4TextIsStrict) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"127.0.0.1", true},   {"255.255.255.255", true}, {"0.0.0.0", true},  {"127.0.0", false},
        {"127.0.0.1 ", false}, {" 127.0.0.1", false},     {"127.0.0.01", false}, {"256.0.0.1", false},
        {"127.0.0.1.5", false}, {"", false},             {"localhost", false}, {"1.2.3.4x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parseIpv4(c.text, nullptr), c.ok) << c.text;
    // The explicit length 11 keeps the embedded zero and the 'x' after it; a parser that stopped
    // at the zero would see a valid address.
    EXPECT_FALSE(parseIpv4(std::string("127.0.0.1\0x", 11), nullptr));
    EXPECT_EQ(ipv4Text(ip("127.0.5.9")), "127.0.5.9");
}

TEST(RunLoopSocket, DeliversDatagramsWithTheirSender) {
    std::string got;
    Ipv4Endpoint from;
    auto sock = RunLoopSocket::datagram([&](const Ipv4Endpoint& f, const uint8_t* d, size_t n) {
        got.assign(reinterpret_cast<const char*>(d), n);
        from = f;
    });
    ASSERT_TRUE(sock && sock->setReuseAddress() && sock->bind(ip("127.0.90.1"), 0));
    ASSERT_TRUE(sock->schedule(RunLoop::current()));
    // A socket that is already scheduled refuses a second schedule.
    EXPECT_FALSE(sock->schedule(RunLoop::current()));
    int out = rawSocket(SOCK_DGRAM, "127.0.90.2");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(localPort(sock->nativeHandle()));
    to.sin_addr.s_addr = ip("127.0.90.1");
    ASSERT_EQ(::sendto(out, "hello", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
    runUntil([&] { return !got.empty(); });
    EXPECT_EQ(got, "hello");
    // Sender and receiver use different loopback addresses, so mixing up the two ends would be
    // noticed.
    EXPECT_EQ(from.address, ip("127.0.90.2"));
    EXPECT_EQ(from.port, localPort(out));
    ::close(out);
}

TEST(RunLoopSocket, StreamConnectsSendsReceivesAndReportsTheEnd) {
    // The null callback is fine because this listener is never scheduled on a loop; it is only
    // used for its descriptor.
    auto server = RunLoopSocket::listener(nullptr);  // accepts by hand below
    ASSERT_TRUE(server && server->setReuseAddress() && server->bind(ip("127.0.90.3"), 0));
    const uint16_t port = localPort(server->nativeHandle());

    std::string got;
    bool ended = false;
    auto client = RunLoopSocket::stream([&](const Ipv4Endpoint&, const uint8_t* d, size_t n) {
        // An empty chunk marks the end of the stream, and the append that follows then adds
        // nothing.
        if (n == 0) ended = true;
        got.append(reinterpret_cast<const char*>(d), n);
    });
    ASSERT_TRUE(client);
    // This succeeds before accept is called below, since the kernel completes the handshake for a
    // listening socket by itself.
    ASSERT_TRUE(client->connect(Ipv4Endpoint{ip("127.0.90.3"), port}, Millis(5000)));
    ASSERT_TRUE(client->send("ping", 4, Millis(5000)));
    int peer = ::accept(server->nativeHandle(), nullptr, nullptr);
    ASSERT_GE(peer, 0);
    char buf[8] = {};
    ASSERT_EQ(::recv(peer, buf, 4, MSG_WAITALL), 4);
    EXPECT_STREQ(buf, "ping");
    // Connecting and sending worked without a run loop; only receiving through the callback needs
    // the schedule.
    ASSERT_TRUE(client->schedule(RunLoop::current()));
    ::send(peer, "pong", 4, MSG_NOSIGNAL);
    ::close(peer);
    // The peer closed after sending, so "pong" arrives ahead of the end, and waiting for the end
    // covers both.
    runUntil([&] { return ended; });
    EXPECT_EQ(got, "pong");
    EXPECT_TRUE(ended);
    client->invalidate();
    EXPECT_FALSE(client->valid());
}

TEST(RunLoopSocket, ConnectToAClosedPortFails) {
    // Binding to port 0 and then invalidating the probe yields a port number that was free a
    // moment ago, so the connection should be refused rather than run into the 5 second limit.
    auto probe = RunLoopSocket::listener(nullptr);
    ASSERT_TRUE(probe && probe->bind(ip("127.0.90.4"), 0));
    const uint16_t port = localPort(probe->nativeHandle());
    probe->invalidate();  // nobody listens there now
    auto client = RunLoopSocket::stream(nullptr);
    ASSERT_TRUE(client);
    EXPECT_FALSE(client->connect(Ipv4Endpoint{ip("127.0.90.4"), port}, Millis(5000)));
    EXPECT_FALSE(client->send("x", 1, Millis(100)));
}

TEST(RunLoopSocket, ListenerHandsOverConnectionsAndStreamsTalk) {
    // Starts at -1 because 0 is a valid descriptor.
    int accepted = -1;
    Ipv4Endpoint peer;
    auto server = RunLoopSocket::listener([&](int fd, const Ipv4Endpoint& p) {
        accepted = fd;
        peer = p;
    });
    ASSERT_TRUE(server && server->setReuseAddress() && server->bind(ip("127.0.90.5"), 0));
    ASSERT_TRUE(server->schedule(RunLoop::current()));
    int c = rawSocket(SOCK_STREAM, "127.0.90.6");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(localPort(server->nativeHandle()));
    to.sin_addr.s_addr = ip("127.0.90.5");
    ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    runUntil([&] { return accepted >= 0; });
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(peer.address, ip("127.0.90.6"));

    SocketStreams s(accepted);
    // With the connection open but silent, the wait has to run out and return false.
    EXPECT_FALSE(s.waitForBytes(Millis(20)));  // nothing sent yet
    ::send(c, "abc", 3, MSG_NOSIGNAL);
    ASSERT_TRUE(s.waitForBytes(Millis(5000)));
    char buf[16] = {};
    EXPECT_EQ(s.read(buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
    ASSERT_TRUE(s.waitForSpace(Millis(5000)));
    EXPECT_TRUE(s.write("xyz", 3, Millis(5000)));
    char back[4] = {};
    EXPECT_EQ(::recv(c, back, 3, MSG_WAITALL), 3);
    EXPECT_STREQ(back, "xyz");
    ::close(c);
    // The peer's close also ends the wait with true, though no bytes came; the read then returns
    // 0. After close() on this side it returns -1, so the two cases can be told apart.
    ASSERT_TRUE(s.waitForBytes(Millis(5000)));
    EXPECT_EQ(s.read(buf, sizeof buf), 0);  // the end
    s.close();
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.read(buf, sizeof buf), -1);
}

TEST(RunLoopSocket, ACallbackMayDestroyItsOwnSocket) {
    // Declared before the lambda, which captures it by reference and resets this same variable.
    std::unique_ptr<RunLoopSocket> sock;
    int calls = 0;
    sock = RunLoopSocket::datagram([&](const Ipv4Endpoint&, const uint8_t*, size_t) {
        // Counting comes before the reset, because destroying the socket may destroy this lambda
        // and its captures while it is still running.
        ++calls;
        sock.reset();
    });
    ASSERT_TRUE(sock && sock->bind(ip("127.0.90.7"), 0));
    ASSERT_TRUE(sock->schedule(RunLoop::current()));
    int out = rawSocket(SOCK_DGRAM, "127.0.90.7");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(localPort(sock->nativeHandle()));
    to.sin_addr.s_addr = ip("127.0.90.7");
    ::sendto(out, "a", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::sendto(out, "b", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    runUntil([&] { return calls > 0; });
    // Both datagrams were sent before the loop ran. The extra 20 ms give the second one time to
    // cause a wrong second call, so a count of 1 means something.
    RunLoop::current().runFor(Millis(20));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sock, nullptr);
    ::close(out);
}
