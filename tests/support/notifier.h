#pragma once
// A camera's discovery side for the tests: answers a DISCOVERY datagram on its own address
// (loopback, or one inside a network namespace the test made) by connecting back to the computer's port and sending a NOTIFY, with the address in
// its DSC line and the address it speaks from chosen by the test.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <kvcommon/ptpip_ids.h>

namespace kpliptest {

inline sockaddr_in inAddr(const std::string& a, uint16_t port) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = htons(port);
    ::inet_pton(AF_INET, a.c_str(), &s.sin_addr);
    return s;
}

class Notifier {
public:
    std::string address;   // where the datagram is received
    std::string bindAddress;  // what the datagram socket binds, when not `address` (0.0.0.0 hears broadcasts)
    std::string dsc;       // the address the NOTIFY claims
    std::string from;      // the address the NOTIFY connection leaves from
    std::string name = "ZRM9A-NET";

    explicit Notifier(std::string addr) : address(addr), dsc(addr), from(addr) {}
    ~Notifier() { stop(); }

    bool start() {
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = inAddr(bindAddress.empty() ? address : bindAddress, kvcommon::kDiscoveryUdpPort);
        int one = 1;
        ::setsockopt(udp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(udp_, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
        if (udp_ < 0 || ::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (udp_ >= 0) ::close(udp_);
        udp_ = -1;
    }
    std::vector<std::string> datagrams() const {
        std::lock_guard<std::mutex> l(mu_);
        return datagrams_;
    }
    std::vector<std::string> replies() const {
        std::lock_guard<std::mutex> l(mu_);
        return replies_;
    }
    // The address each datagram was sent to, dotted, in the order of datagrams().
    std::vector<std::string> destinations() const {
        std::lock_guard<std::mutex> l(mu_);
        return destinations_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{udp_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[600];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
            iovec io{buf, sizeof buf - 1};
            msghdr msg{};
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            ssize_t n = ::recvmsg(udp_, &msg, 0);
            if (n <= 0) continue;
            std::string d(buf, size_t(n));
            char dest[INET_ADDRSTRLEN] = {};
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info;
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    ::inet_ntop(AF_INET, &info.ipi_addr, dest, sizeof dest);
                }
            {
                std::lock_guard<std::mutex> l(mu_);
                datagrams_.push_back(d);
                destinations_.push_back(dest);
            }
            const size_t h = d.find("HOST: ");
            if (h == std::string::npos) continue;
            const std::string host = d.substr(h + 6, d.find("\r\n", h) - h - 6);
            answer(host);
        }
    }
    void answer(const std::string& host) {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in me = inAddr(from, 0);
        sockaddr_in to = inAddr(host, kvcommon::kDiscoveryTcpPort);
        if (::bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 ||
            ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(s);
            return;
        }
        std::string m = "NOTIFY * HTTP/1.1\r\nDSC: " + dsc + "\r\nCAMERANAME: " + name +
                        "\r\nPORT: 15740\r\nMX: 5\r\nSERVICE: PCSS/1.0\r\n";
        ::send(s, m.c_str(), m.size() + 1, MSG_NOSIGNAL);
        std::string reply;
        char c;
        timeval tv{2, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        while (reply.size() < 512 && ::recv(s, &c, 1, 0) == 1 && c != 0) reply.push_back(c);
        ::close(s);
        std::lock_guard<std::mutex> l(mu_);
        replies_.push_back(reply);
    }

    int udp_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::vector<std::string> datagrams_, replies_, destinations_;
};

// Open descriptors of this process.
inline int openDescriptors() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n - 1;  // the listing's own descriptor
}

// What the open descriptors are, for a failure message.
inline std::string describeDescriptors() {
    std::string out;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        ::readlink(link.c_str(), target, sizeof target - 1);
        out += std::string("\n  ") + e->d_name + " -> " + target;
    }
    ::closedir(d);
    return out;
}

}  // namespace kpliptest
