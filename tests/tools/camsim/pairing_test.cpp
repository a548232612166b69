// The camera's side of the pairing exchange against a raw-socket computer. The computer's
// pairing ports are fixed, so these tests hold the shared port lock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <kvcommon/ptpip_ids.h>

#include "camsim/pairing.h"

using namespace camsim;

namespace {

// Plays the computer in the pairing exchange. The camera announces itself by datagram, the
// computer connects to it with a NOTIFY and reads the status line, and the camera then connects
// back to register its model and is told a folder. Both computer sockets are bound before the
// announcement so that neither the datagram nor the later connection is missed. A second test
// covers the refusals.
const char* const kComputer = "127.0.78.2";

sockaddr_in at(const char* addr, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, addr, &sa.sin_addr);
    return sa;
}

// Gives a bound socket, also listening if it is a stream, or -1 with the descriptor already
// closed. Datagram sockets skip the listen step.
int bound(int type, const char* addr, uint16_t port) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in sa = at(addr, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (type == SOCK_STREAM && ::listen(fd, 4) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes, an error, the socket's timeout or max. The limit is checked before
// each read, so the result can exceed it: 1023 bytes plus a full 256 gives 1279.
std::string readAll(int fd, size_t max = 1024) {
    std::string s;
    char buf[256];
    ssize_t n;
    while (s.size() < max && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) s.append(buf, size_t(n));
    return s;
}

// Sends the NOTIFY and gives the camera's answer (read until it closes the connection or the
// answer's line end).
std::string notify(const char* camera, const std::string& text) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding the local end makes the camera see the connection come from the computer's address
    // instead of one the kernel picks.
    sockaddr_in local = at(kComputer, 0), to = at(camera, kvcommon::kPairingPortA);
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Stays empty if the bind or connect fails or nothing arrives, so a comparison with a status
    // line fails too.
    std::string answer;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        char c;
        while (answer.size() < 256 && ::recv(fd, &c, 1, 0) == 1) {
            answer.push_back(c);
            // The size test comes first because size() - 2 would wrap on a single character and
            // make compare throw. Stopping here avoids waiting for the camera to close.
            if (answer.size() >= 2 && answer.compare(answer.size() - 2, 2, "\r\n") == 0) break;
        }
    }
    ::close(fd);
    return answer;
}

}  // namespace

TEST(CamsimPairing, AnnouncesAnswersAndRegisters) {
    // UDP and TCP have separate port spaces, so both sockets can hold the same number.
    int udp = bound(SOCK_DGRAM, kComputer, kvcommon::kPairingPortB);
    int reg = bound(SOCK_STREAM, kComputer, kvcommon::kPairingPortB);
    ASSERT_GE(udp, 0);
    ASSERT_GE(reg, 0);
    Device dev;
    PairingPeer peer(dev, "127.0.77.50");
    std::string err;
    ASSERT_TRUE(peer.start(&err)) << err;
    ASSERT_TRUE(peer.announce(kComputer, &err)) << err;
    char dgram[512];
    ssize_t n = ::recv(udp, dgram, sizeof dgram, 0);
    ASSERT_GT(n, 0);
    std::string text(dgram, size_t(n));
    // The line breaks on both sides make this match a whole line, not part of a longer one.
    EXPECT_NE(text.find("\r\nDSCADDR:127.0.77.50\r\n"), std::string::npos) << text;

    EXPECT_EQ(notify("127.0.77.50", "NOTIFY * HTTP/1.1\r\nHOST:127.0.77.50:51550\r\nIMPORTER:Tethrix\r\n"),
              "HTTP/1.1 200 OK\r\n");
    pollfd p{reg, POLLIN, 0};
    // The listen queue holds the connection, so it does not matter if the camera connects before
    // this poll.
    ASSERT_EQ(::poll(&p, 1, 20000), 1);
    int conn = ::accept4(reg, nullptr, nullptr, SOCK_CLOEXEC);
    timeval tv{20, 0};
    ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string registration;
    char c;
    // Stops at the model line instead of at end of stream, because the camera keeps the connection
    // open for its answer.
    while (registration.find("DSCMODEL:ZRM9A\r\n") == std::string::npos && registration.size() < 1024 &&
           ::recv(conn, &c, 1, 0) == 1)
        registration.push_back(c);
    // HOST carries the computer's address here, whereas the announcement carried the camera's.
    EXPECT_EQ(registration, "HOST:127.0.78.2\r\nDSCMODEL:ZRM9A\r\n");
    std::string answer = "HTTP/1.1 200 OK\r\nFOLDER: guest\r\n";
    ::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::shutdown(conn, SHUT_WR);
    readAll(conn);  // the camera closes once it has the answer
    ::close(conn);
    // The result is read once the exchange is over and the peer has been stopped.
    peer.stop();
    PairingPeer::Result r = peer.result();
    EXPECT_EQ(r.importer, "Tethrix");
    EXPECT_TRUE(r.registered);
    // The space after "FOLDER:" in the answer is not part of the stored name.
    EXPECT_EQ(r.folder, "guest");
    ::close(udp);
    ::close(reg);
}

TEST(CamsimPairing, RefusesAMalformedOrRefusedNotify) {
    Device dev;
    PairingPeer peer(dev, "127.0.77.51");
    std::string err;
    ASSERT_TRUE(peer.start(&err)) << err;
    // The IMPORTER line is well formed, but the first line is not a NOTIFY.
    EXPECT_EQ(notify("127.0.77.51", "HELLO\r\nIMPORTER:Tethrix\r\n"), "HTTP/1.1 403 Forbidden\r\n");
    // Switched on while the peer runs; the earlier refusal must not have stopped it from answering
    // again.
    peer.setRefuseNotify(true);
    EXPECT_EQ(notify("127.0.77.51", "NOTIFY * HTTP/1.1\r\nIMPORTER:Tethrix\r\n"), "HTTP/1.1 403 Forbidden\r\n");
    EXPECT_FALSE(peer.result().registered);
    // The target belongs to a block reserved for documentation, and announce has to report the
    // failure through its return value.
    EXPECT_FALSE(peer.announce("192.0.2.1", &err));
}
