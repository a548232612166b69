/*
 * Handles the control requests that press the camera's shutter button or slow its transfers, and
 * sends an object's data at such a slowed pace. The button press and the observer setter each take
 * the device's lock, and the capture runs while it is held. buttonOp hands the pace to the device;
 * writePaced gets its duration as an argument and reads no device state.
 */
#include "button.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "net.h"

namespace camsim {

namespace {
constexpr uint32_t kMaxPaceMs = 60000;
constexpr size_t kPieces = 20;
}  // namespace

void Device::pressShutterButton() {
    Lock l(mu_);
    captureLocked();
}

void Device::setImageObserver(ImageObserver observer) {
    Lock l(mu_);
    observer_ = std::move(observer);
}

bool buttonOp(Device& dev, const std::string& op, const nlohmann::json& req, nlohmann::json& reply) {
    if (op == "button") {
        dev.pressShutterButton();
        return true;
    }
    if (op == "slowTransfer") {
        const auto it = req.find("ms");
        // The bounds are tested on the 64-bit value, before the cast to 32 bits could wrap it.
        if (it == req.end() || !it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > kMaxPaceMs)
            throw std::runtime_error("ms: a whole number from 0 to " + std::to_string(kMaxPaceMs));
        dev.setTransferPace(uint32_t(it->get<int64_t>()));
        reply["ms"] = dev.transferPace();
        return true;
    }
    return false;
}

bool writePaced(int fd, int wakeFd, const uint8_t* head, size_t headBytes, const std::vector<uint8_t>& payload,
                uint32_t ms, int timeoutMs) {
    if (!net::writeAll(fd, head, headBytes, timeoutMs)) return false;
    // Rounded up so that at most 20 pieces cover the payload: 1000 bytes go as 20 pieces of 50, 45
    // bytes as 15 pieces of 3.
    const size_t piece = std::max<size_t>(1, (payload.size() + kPieces - 1) / kPieces);
    const auto start = std::chrono::steady_clock::now();
    for (size_t done = 0, k = 1; done < payload.size(); ++k) {
        const size_t n = std::min(piece, payload.size() - done);
        if (!net::writeAll(fd, payload.data() + done, n, timeoutMs)) return false;
        done += n;
        // No wait follows the last piece: for 1000 bytes over 2000 ms, piece 20 leaves at about
        // 1900 ms.
        if (done == payload.size()) break;
        // Wait until this piece's share of the time has passed; a wake-up (stop or close) ends the send.
        const auto due = start + std::chrono::milliseconds(uint64_t(ms) * k / kPieces);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        if (left.count() > 0 && net::waitFd(wakeFd, -1, int(left.count())) != net::Wait::Timeout) return false;
    }
    return true;
}

}  // namespace camsim
