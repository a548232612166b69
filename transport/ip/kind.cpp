// This library speaks PTP over IP.
#include "library.h"

kpl::TransportKind kplLibraryKind() { return kpl::TransportKind::Ip; }
