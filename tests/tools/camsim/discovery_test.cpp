// The discovery responder against a computer side built from raw sockets. These tests bind the
// computer's fixed notify port and so hold the shared port lock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <kvcommon/ptpip_ids.h>

#include "camsim/description.h"
#include "camsim/discovery.h"

using namespace camsim;

namespace {

// Plays the computer's end of discovery against a running camera responder. A UDP request goes to
// the camera's address, the camera connects back over TCP to the computer's notify port, and the
// test reads the notification and answers it. The listener must exist before a request is sent.
// One accepted connection is held at a time, so an accept is followed by a reply before the next
// accept. The responder's records are read after the reply has finished.
const char* const kComputer = "127.0.78.1";

sockaddr_in at(const char* addr, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, addr, &sa.sin_addr);
    return sa;
}

class Computer {
public:
    Computer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Lets a later test bind the same fixed port while connections from an earlier one still
        // linger in TIME_WAIT.
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa = at(kComputer, kvcommon::kDiscoveryTcpPort);
        ok = ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(listen_, 4) == 0;
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the kernel pick the port, but the address is fixed so that the datagram's
        // source matches the default HOST value.
        sockaddr_in local = at(kComputer, 0);
        ok = ok && ::bind(udp_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~Computer() {
        ::close(listen_);
        ::close(udp_);
    }
    void discover(const char* camera, const std::string& nameLine, const std::string& host = kComputer) {
        // The terminating NUL is sent as well, hence size() + 1 below; the camera's answer is read
        // up to a NUL in the same way.
        std::string m = "DISCOVERY " + nameLine + " HTTP/1.1\r\nHOST: " + host + "\r\nMX: 5\r\nSERVICE: PCSS/1.0\r\n";
        sockaddr_in to = at(camera, kvcommon::kDiscoveryUdpPort);
        ::sendto(udp_, m.c_str(), m.size() + 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Accepts the camera's connection (20 s at most) and reads its message up to the NUL.
    std::string acceptNotify() {
        pollfd p{listen_, POLLIN, 0};
        // On timeout the result is empty and conn_ is left as it was, so there is no connection to
        // reply on.
        if (::poll(&p, 1, 20000) != 1) return "";
        conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        // The limit applies to each recv, not to the whole message; a stalled camera yields
        // whatever text came before the stall.
        timeval tv{20, 0};
        ::setsockopt(conn_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string m;
        char c;
        while (m.size() < 512 && ::recv(conn_, &c, 1, 0) == 1 && c != 0) m.push_back(c);
        return m;
    }
    // Answers and waits until the camera has closed its side.
    void reply(const std::string& text) {
        ::send(conn_, text.c_str(), text.size() + 1, MSG_NOSIGNAL);
        char c;
        // Discards any further bytes; the loop ends on the camera's close, or on an error or the
        // 20 s receive timeout.
        while (::recv(conn_, &c, 1, 0) > 0) {
        }
        ::close(conn_);
        conn_ = -1;
    }
    bool ok = false;

private:
    int listen_ = -1, udp_ = -1, conn_ = -1;
};

// Splits at CRLF and drops text after the last one. For "A\r\nB\r\n" the matches at 1 and 4 give
// "A" and "B", with start moving from 0 to 3 and then 6.
std::vector<std::string> lines(const std::string& m) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i + 1 < m.size() + 1; ++i) {
        if (m.compare(i, 2, "\r\n") == 0) {
            out.push_back(m.substr(start, i - start));
            start = i + 2;
            ++i;
        }
    }
    return out;
}

// The description is loaded before the responder starts, so the first request already meets a
// named model. Failures use EXPECT because gtest's fatal ASSERT cannot be used in a constructor.
struct Camera {
    explicit Camera(const char* address) : responder(dev, address) {
        std::string err;
        EXPECT_TRUE(loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        EXPECT_TRUE(responder.start(&err)) << err;
    }
    // Must stay declared before responder, which is constructed from it and destroyed first.
    Device dev;
    DiscoveryResponder responder;
};

}  // namespace

TEST(CamsimDiscovery, NotifiesTheComputerAndKeepsItsReply) {
    Computer pc;
    ASSERT_TRUE(pc.ok);
    Camera cam("127.0.77.20");
    pc.discover("127.0.77.20", "*");
    std::string m = pc.acceptNotify();
    EXPECT_EQ(lines(m), (std::vector<std::string>{"NOTIFY * HTTP/1.1", "DSC: 127.0.77.20", "CAMERANAME: ZRM9A",
                                                  "PORT: 15740", "MX: 5", "SERVICE: PCSS/1.0"}));
    pc.reply("HTTP/1.1 403 Forbidden\r\n");
    // The reply is kept without its CRLF, and a refusal is kept just like an acceptance.
    EXPECT_EQ(cam.responder.replies(), (std::vector<std::string>{"HTTP/1.1 403 Forbidden"}));
}

TEST(CamsimDiscovery, LiesInTheAnswerWhenInjected) {
    struct Case {
        DiscoveryLie lie;
        std::vector<std::string> want;
    };
    // The camera sits at .23 and is asked for "*", so the first case is wrong in DSC, the second
    // in the NOTIFY line, and the third stops after two lines.
    const Case cases[] = {
        {DiscoveryLie::WrongAddress, {"NOTIFY * HTTP/1.1", "DSC: 127.0.77.22", "CAMERANAME: ZRM9A", "PORT: 15740",
                                      "MX: 5", "SERVICE: PCSS/1.0"}},
        {DiscoveryLie::WrongNameLine, {"NOTIFY ZRM9A HTTP/1.1", "DSC: 127.0.77.23", "CAMERANAME: ZRM9A",
                                       "PORT: 15740", "MX: 5", "SERVICE: PCSS/1.0"}},
        {DiscoveryLie::MissingLines, {"NOTIFY * HTTP/1.1", "DSC: 127.0.77.23"}},
    };
    Computer pc;
    ASSERT_TRUE(pc.ok);
    Camera cam("127.0.77.23");
    for (const Case& c : cases) {
        // Set on a device whose responder is already running, so the lie has to take effect from
        // the next request.
        cam.dev.setDiscoveryLie(c.lie);
        pc.discover("127.0.77.23", "*");
        EXPECT_EQ(lines(pc.acceptNotify()), c.want) << int(c.lie);
        pc.reply("HTTP/1.1 200 OK\r\n");
    }
    EXPECT_EQ(cam.responder.replies().size(), 3u);
}

TEST(CamsimDiscovery, AnswersOnlyItsSenderAndItsName) {
    Computer pc;
    ASSERT_TRUE(pc.ok);
    Camera cam("127.0.77.24");
    pc.discover("127.0.77.24", "*", "127.0.78.9");  // HOST names someone else
    pc.discover("127.0.77.24", "OTHERCAM");
    // A request by name is echoed by name in the NOTIFY line, where a "*" request gets "*" back.
    pc.discover("127.0.77.24", "ZRM9A");
    // Requests are served in order, so the first connection is the last request's.
    EXPECT_EQ(lines(pc.acceptNotify()).at(0), "NOTIFY ZRM9A HTTP/1.1");
    pc.reply("HTTP/1.1 200 OK\r\n");
    // One reason is recorded for each dropped request, in arrival order; the answered third
    // request adds none.
    EXPECT_EQ(cam.responder.ignored(), (std::vector<std::string>{"HOST is not the sender", "asks for another camera"}));
    EXPECT_EQ(cam.responder.replies(), (std::vector<std::string>{"HTTP/1.1 200 OK"}));
}
