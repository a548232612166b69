// Bytes per second through the reader of the host's input, as the main run loop hands it
// chunks of up to 64 KiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "kvhost/codec.h"
#include "kvtether/AgRCMessageAccumulator.h"

namespace {

constexpr size_t kChunk = 64 * 1024;

void feed(AgRCMessageAccumulator& reader, const std::vector<uint8_t>& stream) {
    for (size_t at = 0; at < stream.size(); at += kChunk)
        reader.formMessagesWithData(stream.data() + at, std::min(kChunk, stream.size() - at));
}

size_t drain(AgRCMessageAccumulator& reader) {
    size_t n = 0;
    while (reader.getNextMessage()) ++n;
    return n;
}

// Requests of about 60 bytes, back to back.
void BM_SmallFrames(benchmark::State& state) {
    using kvhost::Value;
    std::vector<uint8_t> stream;
    for (int i = 0; i < 10000; ++i) {
        auto f = kvhost::encodeFrame(
            {uint32_t(i + 1), "getCaptureInfo", Value::table({{Value::str("capture_id"), Value::num(i)}})});
        stream.insert(stream.end(), f.begin(), f.end());
    }
    for (auto _ : state) {
        AgRCMessageAccumulator reader;
        feed(reader, stream);
        if (drain(reader) != 10000) state.SkipWithError("messages lost");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_SmallFrames)->Unit(benchmark::kMillisecond);

// One frame of 16 MiB (a data element that fills it).
void BM_FrameAtTheLimit(benchmark::State& state) {
    using kvhost::Value;
    const size_t data = AgRCMessageAccumulator::kMaxFrameLength - 4 - 11 - 8;
    const std::vector<uint8_t> stream =
        kvhost::encodeFrame({1, "ok", Value::data(std::vector<uint8_t>(data, 0x5A))});
    for (auto _ : state) {
        AgRCMessageAccumulator reader;
        feed(reader, stream);
        if (drain(reader) != 1) state.SkipWithError("message lost");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_FrameAtTheLimit)->Unit(benchmark::kMillisecond);

// A length over the limit, then 16 MiB of bytes that hold no frame, then one that does.
void BM_OutOfStepScan(benchmark::State& state) {
    std::vector<uint8_t> stream = {0xFF, 0xFF, 0xFF, 0xFF};
    stream.resize(4 + 16 * 1024 * 1024, 0x33);
    auto f = kvhost::encodeFrame({2, "doCapture", kvhost::Value::nil()});
    stream.insert(stream.end(), f.begin(), f.end());
    for (auto _ : state) {
        AgRCMessageAccumulator reader;
        reader.setReporter([](const std::string&) {});
        feed(reader, stream);
        if (drain(reader) != 1) state.SkipWithError("message lost");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_OutOfStepScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
