#pragma once
// The camera's side of the pairing exchange: it announces its address to the computer's UDP
// port 51552, accepts the computer's NOTIFY on TCP 51550 and answers it, then registers its
// model on the computer's TCP port 51552 and keeps the folder it is given.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "camsim/device.h"

namespace camsim {

class PairingPeer {
public:
    PairingPeer(Device& device, std::string address);
    ~PairingPeer();
    PairingPeer(const PairingPeer&) = delete;
    PairingPeer& operator=(const PairingPeer&) = delete;

    bool start(std::string* error);
    void stop();
    // Sends the announcement datagram to the computer (a loopback address).
    bool announce(const std::string& computer, std::string* error);
    // Answer the NOTIFY with "HTTP/1.1 403 Forbidden" instead of accepting it.
    void setRefuseNotify(bool on) { refuse_ = on; }

    struct Result {
        std::string importer;      // the computer's name from the NOTIFY
        std::string registration;  // the computer's answer to the registration, as received
        bool registered = false;   // the answer was "HTTP/1.1 200 OK"
        std::string folder;        // from its "FOLDER:" line
    };
    Result result() const;

private:
    void run();
    void serve(int fd, uint32_t computer);

    Device& dev_;
    std::string address_;
    int listen_ = -1;
    int wake_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> refuse_{false};
    mutable std::mutex mu_;
    Result result_;
};

}  // namespace camsim
