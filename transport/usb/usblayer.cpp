// USB device layer of KPLPTP. Until the camera service is wired in, no camera is found.
#include <new>

#include "stublayer.h"
#include "library.h"

kpl::CDeviceLayerWrapper* kplCreateDeviceLayer() { return new (std::nothrow) kpl::StubDeviceLayer(kpl::TransportKind::Usb); }
kpl::TransportKind kplLibraryKind() { return kpl::TransportKind::Usb; }
