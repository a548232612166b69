// Feeds the reader of the host's input in chunks the input chooses: the first byte says how
// many of the bytes after it are chunk lengths (none: one chunk), the rest is the stream.
// Every message queued must go back out as a frame that the host's strict decoder takes and
// encodes again to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvhost/codec.h"
#include "kvtether/AgRCMessageAccumulator.h"
#include "kvtether/TetherHostLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t cuts = std::min<size_t>(data[0], size - 1);
    const uint8_t* cut = data + 1;
    const uint8_t* stream = data + 1 + cuts;
    size_t left = size - 1 - cuts;

    AgRCMessageAccumulator reader;
    reader.setReporter([](const std::string&) {});
    for (size_t i = 0; left > 0; ++i) {
        size_t step = cuts ? std::max<size_t>(1, cut[i % cuts]) : left;
        step = std::min(step, left);
        reader.formMessagesWithData(stream, step);
        stream += step;
        left -= step;
    }
    while (std::unique_ptr<CRCMessage> m = reader.getNextMessage()) {
        std::vector<uint8_t> frame =
            TetherHostLink::frameBytes(*m->nameElement, m->messageId, m->dataElement.get());
        kvhost::Message decoded;
        std::string error;
        if (!kvhost::decodeFrame(frame.data(), frame.size(), decoded, &error)) {
            std::fprintf(stderr, "the host refuses what the application writes: %s\n", error.c_str());
            std::abort();
        }
        if (kvhost::encodeFrame(decoded) != frame) {
            std::fprintf(stderr, "the two codecs disagree on %s\n", kvhost::describe(decoded).c_str());
            std::abort();
        }
    }
    return 0;
}
