// USB device layer of KPLPTP: the cameras of the platform's camera service.
#include "usbdevicelayer.h"

kpl::CDeviceLayerWrapper* kplCreateDeviceLayer() {
    try {
        return new kpl::usb::CDeviceLayerWrapper();
    } catch (...) {
        return nullptr;
    }
}
