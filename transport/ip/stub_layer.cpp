// Stand-in PTP-over-IP device layer of KPLPTPIP, built until ip/ip.cmake brings the real one:
// it finds no camera.
#include <new>

#include "stublayer.h"

kpl::CDeviceLayerWrapper* kplCreateDeviceLayer() {
    return new (std::nothrow) kpl::StubDeviceLayer(kpl::TransportKind::Ip);
}
