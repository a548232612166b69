// Feeds arbitrary bytes to the simulator as a stream of containers, the way its PTP/IP front
// end and its in-process USB entry receive them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/usb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    camsim::Device dev;
    static const char* kDescription = R"({
      "behaviour": {"imageWidth": 16, "imageHeight": 16, "liveViewWidth": 16, "liveViewHeight": 16},
      "storages": [{"id": "0x00010001"}],
      "properties": [
        {"code": "0xD018", "type": "UINT16", "default": 4, "form": "enum", "values": [1, 2, 4]},
        {"code": "0xD208", "type": "UINT16", "default": 772},
        {"code": "0xD0F1", "type": "INT8", "form": "range", "min": -5, "max": 5, "step": 1},
        {"code": "0xD0F2", "type": "STR", "default": "a", "form": "enum", "values": ["a", "b"]},
        {"code": "0xD0F3", "type": "raw", "layout": "strings", "value": {"strings": ["x"]}},
        {"code": "0x5011", "type": "STR", "default": "20260101T000000"}]})";
    if (!camsim::loadDescriptionText(dev, kDescription, nullptr)) return 0;
    camsim::Outcome o = dev.execute(camsim::makeCommand(camsim::ptp::OpenSession, 1, {1}), nullptr);
    (void)o;
    // Decode length-prefixed containers one after another; a command whose operation carries
    // data takes the next container as its data phase.
    size_t pos = 0;
    int captures = 0;
    while (pos + 4 <= size) {
        uint32_t len = camsim::getLE32(data + pos);
        if (len < 4 || len > size - pos) len = uint32_t(size - pos);
        std::vector<uint8_t> cmd(data + pos, data + pos + len);
        pos += len;
        camsim::Container c;
        if (camsim::decodeContainer(cmd.data(), cmd.size(), c) != camsim::DecodeError::None) continue;
        // Captures encode real images; a few per input keep the fuzzer fast.
        if (c.code == camsim::ptp::InitiateCapture && ++captures > 3) continue;
        std::vector<uint8_t> phase;
        const std::vector<uint8_t>* dp = nullptr;
        if (camsim::Device::dataToDevice(c.code) && pos + 4 <= size) {
            uint32_t dl = camsim::getLE32(data + pos);
            if (dl < 4 || dl > size - pos) dl = uint32_t(size - pos);
            phase.assign(data + pos, data + pos + dl);
            pos += dl;
            dp = &phase;
        }
        camsim::usbTransaction(dev, cmd, dp);
    }
    return 0;
}
