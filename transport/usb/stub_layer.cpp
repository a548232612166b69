// Stand-in USB device layer of KPLPTP, built until usb/usb.cmake brings the real one: it
// finds no camera.
#include <new>

#include "stublayer.h"

kpl::CDeviceLayerWrapper* kplCreateDeviceLayer() {
    return new (std::nothrow) kpl::StubDeviceLayer(kpl::TransportKind::Usb);
}
