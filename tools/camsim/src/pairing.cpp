/*
 * Plays the camera's side of pairing with a computer. announce sends a datagram naming this
 * camera's address; the serving thread takes connections on kPairingPortA one at a time, and serve
 * reads the notification, answers 200 or 403, and after a 200 connects back to the same computer
 * on kPairingPortB to send the model and read the reply. The outcome is gathered in result_ under
 * mu_ for result to copy, and messages in both directions go to the device's record.
 */
#include "camsim/pairing.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <kvcommon/ptpip_ids.h>

#include "net.h"

namespace camsim {

namespace {
constexpr size_t kMessageMax = 1024;
constexpr int kTimeoutMs = 5000;
constexpr int kConnectTries = 50;  // the computer opens its registration port after our answer
const char* const kChannel = "pairing";

// CR and LF each end a line and empty lines are dropped, so "A\r\n\r\nB" gives just A and B, and
// ls[0] is the first line with text.
std::vector<std::string> splitLines(const std::string& text) {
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

// Reads until `done` says the text is whole, the peer closes, the bound or the time-out.
template <typename Done>
std::string readText(int fd, int wake, Done done) {
    std::string s;
    // Reads byte by byte so that nothing after the end of the message is consumed. kTimeoutMs
    // applies to each byte, and whatever arrived before a failure is still returned.
    uint8_t c;
    while (s.size() < kMessageMax && !done(s) && net::readExact(fd, wake, &c, 1, kTimeoutMs)) s.push_back(char(c));
    return s;
}
}  // namespace

PairingPeer::PairingPeer(Device& device, std::string address) : dev_(device), address_(std::move(address)) {}
// The thread uses this object's members, so it must be joined before they go.
PairingPeer::~PairingPeer() { stop(); }

bool PairingPeer::start(std::string* error) {
    uint32_t addr;
    if (!net::loopbackAddress(address_, addr)) {
        if (error) *error = "not a loopback address: " + address_;
        return false;
    }
    // A failed listen leaves listen_ at -1 with the reason in error; startService then returns
    // false without starting a thread.
    listen_ = net::listenTcp(addr, kvcommon::kPairingPortA, error);
    return net::startService(listen_, wake_, stop_, thread_, [this] { run(); });
}

void PairingPeer::stop() { net::stopService(listen_, wake_, stop_, thread_); }

PairingPeer::Result PairingPeer::result() const { std::lock_guard<std::mutex> l(mu_); return result_; }

// Works on the caller's thread with a socket of its own, so it does not touch the listener. True
// means the datagram was handed over whole, not that a computer received it.
bool PairingPeer::announce(const std::string& computer, std::string* error) {
    uint32_t to, from;
    if (!net::loopbackAddress(computer, to) || !net::loopbackAddress(address_, from)) {
        if (error) *error = "pairing stays on loopback addresses";
        return false;
    }
    // Port 0 lets the system pick a port, while the fixed source address matches the DSCADDR sent
    // in the text.
    int fd = net::bindUdp(from, 0, error);
    if (fd < 0) return false;
    std::string m = "data: DISCOVER * HTTP/1.1\r\nHOST:" + computer + "\r\nMX:5\r\nDSCADDR:" + address_ + "\r\n";
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kvcommon::kPairingPortB);
    sa.sin_addr.s_addr = to;
    dev_.record(kChannel, false, reinterpret_cast<const uint8_t*>(m.data()), m.size());
    bool ok = ::sendto(fd, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == ssize_t(m.size());
    ::close(fd);
    if (!ok && error) *error = "the announcement could not be sent";
    return ok;
}

void PairingPeer::run() {
    while (!stop_) {
        net::Wait w = net::waitFd(listen_, wake_, 1000);
        // The wake-up is left undrained, so one that arrives during serve also ends the reads
        // there and is seen again here.
        if (w == net::Wait::Woken) break;
        if (w != net::Wait::Ready) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd, peer.sin_addr.s_addr);
        ::close(fd);
    }
}

void PairingPeer::serve(int fd, uint32_t computer) {
    // The message counts as whole once the IMPORTER line has its CRLF; later lines are not waited
    // for.
    std::string notify = readText(fd, wake_, [](const std::string& s) {
        size_t at = s.find("IMPORTER:");
        return at != std::string::npos && s.find("\r\n", at) != std::string::npos;
    });
    dev_.record(kChannel, true, reinterpret_cast<const uint8_t*>(notify.data()), notify.size());
    std::vector<std::string> ls = splitLines(notify);
    std::string importer;
    // "IMPORTER:PC1" gives "PC1". The name must start its line, and the last such line wins.
    for (auto& l : ls)
        if (l.compare(0, 9, "IMPORTER:") == 0) importer = l.substr(9);
    // The request line must match exactly and the importer must not be empty; refuse_ turns even a
    // good notification into a 403.
    bool accept = !ls.empty() && ls[0] == "NOTIFY * HTTP/1.1" && !importer.empty() && !refuse_;
    std::string answer = accept ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 403 Forbidden\r\n";
    dev_.record(kChannel, false, reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
    net::writeAll(fd, reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), kTimeoutMs);
    {
        std::lock_guard<std::mutex> l(mu_);
        // Each notification starts a fresh result, refused ones too, so an earlier pairing's
        // folder or reply does not linger.
        result_ = Result{};
        result_.importer = importer;
    }
    if (!accept) return;

    // Register with the computer that sent the NOTIFY, and no one else, from the address we
    // announced: the computer takes a registration only from the camera it notified.
    uint32_t self = 0;
    // The return value can be ignored because start has already accepted the same address.
    net::loopbackAddress(address_, self);
    int reg = -1;
    // Each try uses a new socket and is followed by a pause of 100 ms, so 50 quick refusals spread
    // over about five seconds.
    for (int i = 0; i < kConnectTries && !stop_; ++i) {
        reg = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = self;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(kvcommon::kPairingPortB);
        sa.sin_addr.s_addr = computer;
        // The break skips closeFd, so reg is non-negative after the loop only if the connection
        // was made.
        if (reg >= 0 && ::bind(reg, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            ::connect(reg, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
            break;
        net::closeFd(reg);
        // The wake-up descriptor is polled as the main one: a time-out is the pause between tries,
        // and Ready means stop. reg is already closed, so returning leaks nothing.
        if (net::waitFd(wake_, -1, 100) == net::Wait::Ready) return;  // stopping
    }
    if (reg < 0) return;
    char host[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = computer;
    ::inet_ntop(AF_INET, &a, host, sizeof host);
    std::string m = std::string("HOST:") + host + "\r\nDSCMODEL:" + dev_.identity().model + "\r\n";
    dev_.record(kChannel, false, reinterpret_cast<const uint8_t*>(m.data()), m.size());
    std::string reply;
    if (net::writeAll(reg, reinterpret_cast<const uint8_t*>(m.data()), m.size(), kTimeoutMs)) {
        // This condition is never met, so the reply runs until the computer closes, the size
        // bound, five silent seconds or a stop.
        reply = readText(reg, wake_, [](const std::string&) { return false; });
        // A stop that came after the computer answered still takes the answer whole.
        uint8_t c;
        while (reply.size() < kMessageMax && net::readExact(reg, -1, &c, 1, 0)) reply.push_back(char(c));
    }
    ::close(reg);
    dev_.record(kChannel, true, reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    // The lock is taken after the network work, so result does not block on a slow computer.
    std::lock_guard<std::mutex> l(mu_);
    result_.registration = reply;
    std::vector<std::string> rl = splitLines(reply);
    // An empty or failed reply leaves registered false.
    result_.registered = !rl.empty() && rl[0] == "HTTP/1.1 200 OK";
    for (auto& l : rl)
        if (l.compare(0, 7, "FOLDER:") == 0) {
            // The spaces after the colon are dropped: "FOLDER:  A" gives "A".
            result_.folder = l.substr(7);
            while (!result_.folder.empty() && result_.folder.front() == ' ') result_.folder.erase(0, 1);
        }
}

}  // namespace camsim
