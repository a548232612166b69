#pragma once
// The PTP-over-IP front end: the initiator handshake, command, data and response containers on
// one TCP connection, and the close request in either direction. One connection at a time.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "camsim/device.h"

namespace camsim {

// The camera's 16-byte identifier in the handshake answer, from the project constant.
std::array<uint8_t, 16> cameraIdentifier();

class PtpIpServer {
public:
    PtpIpServer(Device& device, std::string address, uint16_t port);
    explicit PtpIpServer(Device& device, std::string address);  // the fixed PTP/IP port
    ~PtpIpServer();
    PtpIpServer(const PtpIpServer&) = delete;
    PtpIpServer& operator=(const PtpIpServer&) = delete;

    bool start(std::string* error);
    void stop();
    // Ends the live connection from the camera's side with a close request.
    void requestClose();
    bool connected() const { return connected_; }
    // Number of connections that completed the handshake.
    unsigned sessions() const { return sessions_; }

private:
    void run();
    void serve(int fd);
    bool handshake(int fd);
    bool send(int fd, const std::vector<uint8_t>& bytes);
    enum class Read { Ok, Closed, CloseRequest, Malformed, Woken };
    Read readContainer(int fd, std::vector<uint8_t>& out, bool idle);
    // A wake of the serving thread: false when the connection ends (a stop, or the camera
    // closing it, which the computer is told).
    bool onWake(int fd);
    // Says nothing more until the test ends, the computer goes away or the camera closes.
    void stallUntilGone(int fd);
    // A data phase that stops halfway: its header and the first half of the data, then silence.
    void stallInData(int fd, const uint8_t* head, size_t headBytes, const std::vector<uint8_t>& data);

    Device& dev_;
    std::string address_;
    uint16_t port_;
    int listen_ = -1;
    int wake_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closeRequest_{false};
    std::atomic<bool> connected_{false};
    std::atomic<unsigned> sessions_{0};
};

}  // namespace camsim
