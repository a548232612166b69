/*
 * Carries one PTP transaction between host bytes and the simulated device. The command, and the
 * data container if one came, are decoded and checked, the device executes the operation, and its
 * outcome is encoded as optional data followed by a response. Host bytes are recorded before they
 * are decoded, so a malformed container still appears in the device's record. A stall or drop ends
 * the exchange without either.
 */
#include "camsim/usb.h"

#include "camsim/ptp.h"

namespace camsim {

bool usbOperationSendsData(uint16_t code) {
    switch (code) {
    case ptp::SendObjectInfo:
    case ptp::SendObject:
    case ptp::SetDevicePropValue:
    case ptp::FirmwareSendInfo:
    case ptp::FirmwareSendData: return true;
    default: return false;
    }
}

UsbExchange usbTransaction(Device& device, const std::vector<uint8_t>& command,
                           const std::vector<uint8_t>* dataPhase) {
    UsbExchange x;
    device.record("usb", true, command);
    Container cmd;
    if (decodeContainer(command.data(), command.size(), cmd) != DecodeError::None || cmd.type != kCommand) {
        x.status = UsbExchange::Malformed;
        return x;
    }
    std::vector<uint8_t> dataIn;
    bool haveData = false;
    if (dataPhase) {
        device.record("usb", true, *dataPhase);
        Container d;
        // The data container must repeat the command's transaction number; otherwise the operation
        // is not executed.
        if (decodeContainer(dataPhase->data(), dataPhase->size(), d) != DecodeError::None || d.type != kData ||
            d.transaction != cmd.transaction) {
            x.status = UsbExchange::Malformed;
            return x;
        }
        dataIn = std::move(d.data);
        haveData = true;
    }
    Outcome o = device.execute(cmd, haveData ? &dataIn : nullptr);
    // The device has already executed the command here.
    if (o.action == Outcome::Stall) { x.status = UsbExchange::Stalled; return x; }
    if (o.action == Outcome::Drop) { x.status = UsbExchange::Dropped; return x; }
    if (const std::vector<uint8_t>* d = o.dataPhase()) {
        x.data = encodeContainer(makeData(cmd.code, cmd.transaction, o.payload ? *d : std::move(*o.data)));
        device.record("usb", false, x.data);
    }
    x.response = encodeContainer(o.response);
    device.record("usb", false, x.response);
    return x;
}

}  // namespace camsim
