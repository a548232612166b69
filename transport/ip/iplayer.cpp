// PTP-over-IP device layer of KPLPTPIP. Until discovery and connections are wired in, no
// camera is found.
#include <new>

#include "stublayer.h"
#include "library.h"

kpl::CDeviceLayerWrapper* kplCreateDeviceLayer() { return new (std::nothrow) kpl::StubDeviceLayer(kpl::TransportKind::Ip); }
kpl::TransportKind kplLibraryKind() { return kpl::TransportKind::Ip; }
