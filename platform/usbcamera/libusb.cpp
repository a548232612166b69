#include "core.h"
namespace kvp::usb::detail {
namespace { bool start() { return false; } void stop() {} }
const BackendOps kLibusbBackend = {"libusb", start, stop};
}
