// A host that does not read: tethrix's resident memory while a host sends three million
// requests and reads none of the replies, how far the host got before its writes blocked, and
// the memory once it reads them all; then the memory before and after one request that carries
// a 15 MiB table. Prints its figures; status 1 when a reply is missing.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kvhost/codec.h"
#include "kvhost/tether.h"
#include "tethrix_run.h"

using namespace std::chrono_literals;
using kvhost::Message;
using kvhost::Value;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kRequests = 3000000;
constexpr uint32_t kPerWrite = 1000;

}  // namespace

int main() {
    kvbench::ScratchFolder folder("host-backpressure-bench");
    if (!folder.made()) return 1;
    kvhost::TetherOptions o = folder.tetherOptions(KV_BUILD_DIR, KV_SESSION_SEAMS_BUNDLE);
    // Two log lines a request: only the last of them are kept.
    o.errorOutputKept = 64 * 1024;
    kvhost::Tether t;
    std::string err;
    if (!t.start(o, &err)) {
        std::fprintf(stderr, "tethrix: %s\n", err.c_str());
        return 1;
    }
    t.peer().keepTranscript(false);
    // Up and answering.
    if (!t.expectReply(t.send("getCameraSettings"), 30s)) {
        std::fprintf(stderr, "no answer: %s\n", t.lastError().c_str());
        return 1;
    }
    std::this_thread::sleep_for(1s);
    const long before = kvbench::residentKiB(t.pid());

    std::atomic<uint32_t> sent{0};
    std::thread writer([&] {
        std::vector<uint8_t> chunk;
        for (uint32_t first = 1000; first < 1000 + kRequests; first += kPerWrite) {
            chunk.clear();
            for (uint32_t id = first; id < first + kPerWrite; ++id) {
                const std::vector<uint8_t> f = kvhost::encodeFrame({id, "getCameraSettings", Value::nil()});
                chunk.insert(chunk.end(), f.begin(), f.end());
            }
            if (!t.peer().sendBytes(chunk, "")) return;
            sent += kPerWrite;
        }
    });
    // Not reading until the writes stop coming.
    uint32_t seen = 0;
    long peakHeld = 0;
    for (int quiet = 0; quiet < 3;) {
        std::this_thread::sleep_for(500ms);
        peakHeld = std::max(peakHeld, kvbench::residentKiB(t.pid()));
        quiet = sent.load() == seen ? quiet + 1 : 0;
        seen = sent.load();
        if (seen >= kRequests) break;
    }
    std::printf("not reading: the host's writes stopped after %u of %u requests; tethrix resident %ld KiB before, "
                "at most %ld KiB meanwhile\n",
                seen, kRequests, before, peakHeld);
    std::fflush(stdout);

    const auto start = Clock::now();
    long peak = 0;
    uint32_t answered = 0;
    auto last = Clock::now();
    for (uint32_t expected = 1000; expected < 1000 + kRequests; ++expected) {
        auto m = t.peer().receive(30s);
        if (!m || m->id != expected) {
            std::fprintf(stderr, "reply %u missing: %s\n", expected, t.peer().lastError().c_str());
            writer.detach();
            return 1;
        }
        ++answered;
        if (Clock::now() - last > 200ms) {
            peak = std::max(peak, kvbench::residentKiB(t.pid()));
            last = Clock::now();
        }
    }
    writer.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("reading: %u replies in %.1f s (%.1f us a request); tethrix resident at most %ld KiB, %ld KiB after\n",
                answered, took, took * 1e6 / answered, peak, kvbench::residentKiB(t.pid()));
    std::fflush(stdout);

    // One huge table, and the memory it took given back.
    std::this_thread::sleep_for(1s);
    const long beforeTable = kvbench::residentKiB(t.pid());
    Value big = Value::table();
    for (int i = 0; i < 200000; ++i)
        big.pairs.push_back({Value::str("key" + std::to_string(i)), Value::str(std::string(40, 'x'))});
    const std::vector<uint8_t> frame = kvhost::encodeFrame({77, "getCameraSettings", big});
    t.peer().sendBytes(frame, "");
    if (!t.expectReply(77, 60s)) {
        std::fprintf(stderr, "no answer to the table: %s\n", t.lastError().c_str());
        return 1;
    }
    std::this_thread::sleep_for(1s);
    std::printf("a %zu-byte table: tethrix resident %ld KiB before, %ld KiB after\n", frame.size(), beforeTable,
                kvbench::residentKiB(t.pid()));
    t.send("shutdown");
    auto status = t.expectExit(60s);
    return status && *status == 0 ? 0 : 1;
}
