// This library speaks PTP over USB.
#include "library.h"

kpl::TransportKind kplLibraryKind() { return kpl::TransportKind::Usb; }
