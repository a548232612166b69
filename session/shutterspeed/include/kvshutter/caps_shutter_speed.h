#pragma once
// The camera's shutter-speed codes with their exposure times and display texts.
#include <cstddef>
#include <cstdint>

struct ShutterSpeedRow {
    int64_t code;
    int64_t exposureMicros;  // -1 for bulb
    const char* text;
};

class CCapsShutterSpeed {
public:
    CCapsShutterSpeed();
    // The first row with the code, null when none.
    const ShutterSpeedRow* operator[](int64_t code) const;
    static size_t size();
    static const ShutterSpeedRow& row(size_t index);
};
