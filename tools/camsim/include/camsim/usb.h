#pragma once
// The in-process entry that the virtual USB backend calls: whole containers in, whole
// containers out, recorded like every other front end.
#include <cstdint>
#include <vector>

#include "camsim/device.h"

namespace camsim {

struct UsbExchange {
    enum Status { Ok, Malformed, Stalled, Dropped } status = Ok;
    std::vector<uint8_t> data;      // a data container to the computer, or empty
    std::vector<uint8_t> response;  // the response container
};

// `command` is a command container; `dataPhase` the computer's data container when the
// operation sends one (null otherwise).
UsbExchange usbTransaction(Device& device, const std::vector<uint8_t>& command,
                           const std::vector<uint8_t>* dataPhase);

// Whether the computer follows a command of this operation with a data container: on the
// bulk pipe the camera knows that from the operation alone.
bool usbOperationSendsData(uint16_t code);

}  // namespace camsim
