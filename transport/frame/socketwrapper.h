#pragma once
// The pairing object behind KPL_EnumDeviceLogo. The pairing exchange itself is not part of
// this frame yet: until it is, the exchange reports failure without touching the network.
#include <cstdint>

namespace kpl {

class CSocketWrapper {
public:
    int EnumDeviceLogo(char* name, char* address, int* count, uint32_t timeBudgetSeconds) { return -1; }
};

}  // namespace kpl
