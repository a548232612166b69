/*
 * Answers discovery datagrams as a camera would, on a loopback address. start() binds a UDP socket
 * and hands run() to a service thread. run() passes each datagram to answer(), which checks it,
 * connects back to the sender over TCP, sends the text from notifyMessage() and reads one reply.
 * The outcome lands in replies_ or ignored_, which mu_ guards because other threads read them
 * through the accessors.
 */
#include "camsim/discovery.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <kvcommon/ptpip_ids.h>

#include "net.h"

namespace camsim {

namespace {
// Bounds both a received datagram and the reply to the NOTIFY; the rest of a longer datagram is
// dropped by recvfrom.
constexpr size_t kMessageMax = 512;
constexpr int kTimeoutMs = 5000;
const char* const kChannel = "discovery";

// CR and LF each end a line and empty lines are dropped, so "A\r\n\r\nB" gives "A" and "B". Text
// after the last line end still counts as a line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
}  // namespace

DiscoveryResponder::DiscoveryResponder(Device& device, std::string address)
    : dev_(device), address_(std::move(address)) {}

// The service runs run() on this object, so it has to end before the members go away.
DiscoveryResponder::~DiscoveryResponder() { stop(); }

bool DiscoveryResponder::start(std::string* error) {
    uint32_t addr;
    if (!net::loopbackAddress(address_, addr)) {
        if (error) *error = "not a loopback address: " + address_;
        return false;
    }
    udp_ = net::bindUdp(addr, kvcommon::kDiscoveryUdpPort, error);
    return net::startService(udp_, wake_, stop_, thread_, [this] { run(); });
}

void DiscoveryResponder::stop() { net::stopService(udp_, wake_, stop_, thread_); }

std::vector<std::string> DiscoveryResponder::replies() const { std::lock_guard<std::mutex> l(mu_); return replies_; }
std::vector<std::string> DiscoveryResponder::ignored() const { std::lock_guard<std::mutex> l(mu_); return ignored_; }

// Builds the NOTIFY for a request whose name part was nameLine, bent by the lie the device is set
// to tell. The name part is normally echoed as it came, "*" included.
std::string DiscoveryResponder::notifyMessage(const std::string& nameLine) const {
    Identity id = dev_.identity();
    std::string dsc = address_;
    DiscoveryLie lie = dev_.discoveryLie();
    if (lie == DiscoveryLie::WrongAddress) {
        in_addr a{};
        ::inet_pton(AF_INET, address_.c_str(), &a);
        a.s_addr = htonl(ntohl(a.s_addr) ^ 1u);
        char buf[INET_ADDRSTRLEN];
        dsc = ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    }
    // This lie shows only for a "*" request, which then gets the camera's name instead of "*".
    std::string first = lie == DiscoveryLie::WrongNameLine && nameLine == "*" ? id.name : nameLine;
    std::string m = "NOTIFY " + first + " HTTP/1.1\r\nDSC: " + dsc + "\r\n";
    if (lie == DiscoveryLie::MissingLines) return m;
    m += "CAMERANAME: " + id.name + "\r\nPORT: " + std::to_string(kvcommon::kPtpIpPort) +
         "\r\nMX: 5\r\nSERVICE: PCSS/1.0\r\n";
    return m;
}

void DiscoveryResponder::run() {
    while (!stop_) {
        // The timeout lets the loop look at stop_ again even when nothing arrives; a wake ends it
        // at once.
        net::Wait w = net::waitFd(udp_, wake_, 1000);
        if (w == net::Wait::Woken) break;
        if (w != net::Wait::Ready) continue;
        // One byte more than recvfrom may fill, so that buf[n] is in range even for a full
        // 512-byte datagram.
        char buf[kMessageMax + 1];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // A socket reported ready may still have nothing to read; without MSG_DONTWAIT the thread
        // would block here, out of reach of wake_.
        ssize_t n = ::recvfrom(udp_, buf, kMessageMax, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n <= 0) continue;
        dev_.record(kChannel, true, reinterpret_cast<const uint8_t*>(buf), size_t(n));
        buf[n] = 0;
        // The text ends at the first NUL, so a terminating NUL in the datagram does not spoil the
        // match on the end of the request line. The record above keeps the full bytes.
        answer(std::string(buf, ::strnlen(buf, size_t(n))), from.sin_addr.s_addr);
    }
}

// Each call adds one entry, either a reason to ignored_ or a reply to replies_. It runs inside the
// receive loop, so the next datagram waits until this exchange is over.
void DiscoveryResponder::answer(const std::string& datagram, uint32_t source) {
    auto ignore = [&](const std::string& why) {
        std::lock_guard<std::mutex> l(mu_);
        ignored_.push_back(why);
    };
    std::vector<std::string> ls = lines(datagram);
    const std::string head = "DISCOVERY ", tail = " HTTP/1.1";
    // The size test demands at least one character of name and keeps the subtractions below from
    // wrapping. The head takes 10 characters and the tail 9, so "DISCOVERY * HTTP/1.1" with its 20
    // is the shortest request accepted.
    if (ls.empty() || !startsWith(ls[0], head) || ls[0].size() <= head.size() + tail.size() ||
        ls[0].compare(ls[0].size() - tail.size(), tail.size(), tail) != 0)
        return ignore("not a discovery request");
    std::string nameLine = ls[0].substr(head.size(), ls[0].size() - head.size() - tail.size());
    if (nameLine != "*" && nameLine != dev_.identity().name) return ignore("asks for another camera");
    std::string host;
    // With several HOST lines the last one wins.
    for (auto& l : ls)
        if (startsWith(l, "HOST: ")) host = l.substr(6);
    // Only call back the sender itself: a request must not send the camera to a third party.
    in_addr hostAddr{};
    if (host.empty() || ::inet_pton(AF_INET, host.c_str(), &hostAddr) != 1) return ignore("no HOST address");
    // Both values are in network byte order, so they compare without conversion.
    if (hostAddr.s_addr != source) return ignore("HOST is not the sender");
    uint32_t check;
    if (!net::loopbackAddress(host, check)) return ignore("HOST is not a loopback address");

    // Non-blocking, so that the connect below is bounded by waitFd, which also watches wake_ and
    // lets stop() cut it short.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return ignore("no socket");
    // Call back from the camera's own address: the computer checks that the NOTIFY comes
    // from the address it names.
    uint32_t own;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (!net::loopbackAddress(address_, own)) {
        ::close(fd);
        return ignore("not a loopback address");
    }
    from.sin_addr.s_addr = own;
    // The port stays 0, which leaves its choice to the system.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return ignore("cannot bind the camera's address");
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kvcommon::kDiscoveryTcpPort);
    to.sin_addr = hostAddr;
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (r != 0 && errno == EINPROGRESS) {
        int err = 0;
        socklen_t len = sizeof err;
        // Readiness alone does not mean connected, since a refused connection also makes the
        // socket ready; SO_ERROR tells the two apart. After a timeout or a wake r stays nonzero.
        if (net::waitFd(fd, wake_, kTimeoutMs, true) == net::Wait::Ready &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            r = 0;
    }
    if (r != 0) {
        ::close(fd);
        return ignore("the computer does not listen");
    }
    std::string m = notifyMessage(nameLine);
    std::vector<uint8_t> out(m.begin(), m.end());
    out.push_back(0);  // the message travels with its terminating NUL
    dev_.record(kChannel, false, out);
    if (!net::writeAll(fd, out.data(), out.size(), kTimeoutMs)) {
        ::close(fd);
        return ignore("the NOTIFY could not be sent");
    }
    // The reply is one short text; read until its NUL, the peer's close or the bound.
    std::string reply;
    uint8_t c;
    while (reply.size() < kMessageMax) {
        // The timeout applies to each byte, not to the whole reply. A failed read ends the loop
        // too, and what came before it is kept as the reply.
        if (!net::readExact(fd, wake_, &c, 1, kTimeoutMs) || c == 0) break;
        reply.push_back(char(c));
    }
    // Recorded before the line ends are trimmed, so the record shows the text as received, without
    // its NUL.
    dev_.record(kChannel, true, reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    {
        std::lock_guard<std::mutex> l(mu_);
        replies_.push_back(reply);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace camsim
