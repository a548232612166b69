#pragma once
// The record behind SDK_Detect's first argument, shared by the model bundles and the
// dispatcher. A null argument detects on USB only.
#include <cstdint>

#include "kpl/kpl.h"

struct SDK_DETECT_OPTIONS {
    // Bits of kvsdk::layout (kTransportUSB, kTransportIP); 0 asks no transport.
    uint64_t TransportSelection;
    // Handed to the IP library as it is; its UsbEnum part is filled with the USB filter.
    _KPL_WIFI_ENUM WifiEnum;
};
