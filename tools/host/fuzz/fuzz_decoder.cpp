// The host's strict decoder against arbitrary bytes, as a frame and as a single value. What it
// takes is written the one way the wire allows, so encoding it again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kvhost/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input(data, data + size);
    kvhost::Message m;
    if (kvhost::decodeFrame(data, size, m) && kvhost::encodeFrame(m) != input) {
        std::fprintf(stderr, "frame does not encode back: %s\n", kvhost::describe(m).c_str());
        std::abort();
    }
    kvhost::Value v;
    if (kvhost::decodeValue(data, size, v) && kvhost::encode(v) != input) {
        std::fprintf(stderr, "value does not encode back: %s\n", kvhost::describe(v).c_str());
        std::abort();
    }
    return 0;
}
