// Entry of KPLPTPIP's device layer: the frame makes it once in KPL_Init.
#include "ipdevicelayer.h"

kpl::CDeviceLayerWrapper* kplCreateDeviceLayer() {
    try {
        return new kpl::ip::CDeviceLayerWrapper;
    } catch (...) {
        return nullptr;
    }
}
