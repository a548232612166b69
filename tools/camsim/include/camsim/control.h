#pragma once
// The control channel: a test changes properties, adds objects, injects faults and reads the
// recording. Requests and replies are one JSON object per line; the same requests are served
// in process (Control::handle) and over a Unix socket (ControlServer).
//
//   {"op": "set", "code": "0xD018", "value": 4}          integer, "text": ".." or "hex": ".."
//   {"op": "get", "code": "0xD018"}
//   {"op": "addObject", "kind": "jpeg" | "raw", "name": "KV000009.JPG", "frameNumber": 9}
//   {"op": "fault", "kind": "busy", "count": 3}
//   {"op": "fault", "kind": "refuse" | "stall" | "drop" | "stallData" | "gone", "opcode": "0x100E",
//    "response": "0x2019", "errorStatus": 4, "count": 1, "afterCapture": true}
//                                                         afterCapture: from the next picture on;
//                                                         stallData: half the data phase, then silence;
//                                                         gone: the object the command names is
//                                                         deleted on the body just before it
//   {"op": "fault", "kind": "late", "opcode": "0x1008", "ms": 20000, "count": 1, "afterCapture": true}
//                                                         the answer leaves after ms
//   {"op": "fault", "kind": "badAck"}
//   {"op": "fault", "kind": "lie", "lie": "wrongAddress" | "wrongNameLine" | "missingLines"}
//   {"op": "fault", "kind": "sizeClaim", "size": 16384, "count": 1}
//                                                         the next images' ObjectInfo claims size
//   {"op": "fault", "kind": "malformed", "what": "handleCount" | "deviceInfoStrings"}
//                                                         GetObjectHandles count 0x7FFFFFFF, or
//                                                         every DeviceInfo string unterminated
//   {"op": "clearFaults"}
//   {"op": "closeRequest"}
//   {"op": "changes"}
//   {"op": "recording"}                                   entries with t (ns), dir, channel, hex
//   {"op": "clearRecording"}
//   {"op": "movieMode", "on": true | false}               drive mode 0xD201 reads 8 and the
//                                                          still/movie mode 0xD206 0x101 while on
//   {"op": "button"}                                      a shot by the camera's own button
//   {"op": "slowTransfer", "ms": 1500}                    each object read takes 1.5 s; 0 ends it
// Every reply has "ok"; a failed request has "error".
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "camsim/device.h"

namespace camsim {

class PtpIpServer;

class Control {
public:
    Control(Device& device, PtpIpServer* server) : dev_(device), server_(server) {}
    std::string handle(const std::string& request);

    static constexpr uint16_t kDriveMode = 0xD201;
    static constexpr int64_t kMovieDrive = 8;
    static constexpr uint16_t kStillMovieMode = 0xD206;
    static constexpr int64_t kMovieMode = 0x101;

private:
    Device& dev_;
    PtpIpServer* server_;
    // The still drive mode while in movie mode.
    std::optional<int64_t> stillDrive_;
    // The still/movie mode follows the same dial, on a camera that has it (small_settings.cpp).
    void switchStillMovieMode(bool on);
    std::optional<int64_t> stillMode_;
};

class ControlServer {
public:
    // The socket "control.sock" is made in `folder`, which is created with mode 0700 when it is
    // missing and must otherwise be a real folder (not a link) of this user, closed to others.
    ControlServer(Control& control, std::string folder);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    bool start(std::string* error);
    void stop();
    std::string socketPath() const { return path_; }

private:
    void run();
    void serve(int fd);

    Control& control_;
    std::string folder_;
    std::string path_;
    int listen_ = -1;
    int wake_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace camsim
