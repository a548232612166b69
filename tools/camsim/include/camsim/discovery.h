#pragma once
// The discovery responder: answers a "DISCOVERY" datagram on UDP 51562 by connecting back to
// the computer's TCP port 51560 with a "NOTIFY" message, and keeps the computer's reply.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsim/device.h"

namespace camsim {

class DiscoveryResponder {
public:
    // `address` is the camera's own loopback address.
    DiscoveryResponder(Device& device, std::string address);
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    bool start(std::string* error);
    void stop();
    // The computer's replies, in order ("HTTP/1.1 200 OK", ...), without the line end.
    std::vector<std::string> replies() const;
    // Datagrams that were not answered, and why.
    std::vector<std::string> ignored() const;

    // The NOTIFY message for a request whose name line is `nameLine` ("*" or a name).
    std::string notifyMessage(const std::string& nameLine) const;

private:
    void run();
    void answer(const std::string& datagram, uint32_t source);

    Device& dev_;
    std::string address_;
    int udp_ = -1;
    int wake_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::vector<std::string> replies_;
    std::vector<std::string> ignored_;
};

}  // namespace camsim
