#pragma once
// The camera's own shutter button and the slowed transfer: their control requests, and the
// paced sending of an object's data phase.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "camsim/device.h"

namespace camsim {

// {"op": "button"} shoots; {"op": "slowTransfer", "ms": N} spreads each object read over N ms
// (0 ends it). False when the request is none of these.
bool buttonOp(Device& dev, const std::string& op, const nlohmann::json& req, nlohmann::json& reply);

// Writes the header, then the payload in pieces spread over `ms`; a wake-up ends it early.
bool writePaced(int fd, int wakeFd, const uint8_t* head, size_t headBytes, const std::vector<uint8_t>& payload,
                uint32_t ms, int timeoutMs);

}  // namespace camsim
