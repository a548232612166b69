// Live-view frames per second through the bundle's exports (start, then the image information
// and read of each frame as the poll reports it) against the simulator serving 1024x680 JPEG
// frames over loopback PTP/IP, with the spread of the period between two frames in hand.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bench_support.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "liveview_bench.h"
#include "sdkframe/DetectOptions.h"
#include "sdkframe/SDKAPILayout.h"

namespace {

// Times the bundle as a host would use it: its exports are looked up by name in the loaded
// library, a simulated camera is opened over loopback, and each iteration ends when one frame has
// been read. The bundle reports events through OnEvent, which bumps a counter under a mutex; the
// benchmark loop sleeps on that counter between polls of the image information. Setup and teardown
// stay outside the timed loop.
constexpr const char* kCamera = "127.0.14.40";

std::mutex g_m;
std::condition_variable g_cv;
// Never reset between runs, since the waiter only compares it with a value taken just before it
// sleeps.
long g_frames = 0;
long OnEvent(char**, long event, unsigned long) {
    if (event != 3) return 0;
    std::lock_guard<std::mutex> l(g_m);
    ++g_frames;
    g_cv.notify_all();
    return 0;
}

#pragma pack(push, 1)
// Packed to 32 + 7 * 8 = 88 bytes, because the bundle fills it through a raw pointer and the
// offsets must agree.
struct ImageInfo {
    char fileName[32];
    int64_t format, dataSize, pixelHeight, pixelWidth, bitDepth, previewSize, objectHandle;
};
#pragma pack(pop)

void BM_LiveViewFrames(benchmark::State& state) {
    setenv("KVP_MAIN_BUNDLE", KV_APP_DIR, 1);
    const std::string path = std::string(KV_APP_DIR) + "/Contents/Resources/KV0013API.bundle/Contents/MacOS/KV0013API";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        state.SkipWithError("no bundle");
        return;
    }
    auto fn = [&](const char* name) { return dlsym(lib, name); };
    auto init = reinterpret_cast<long (*)(void*)>(fn("SDK_Init"));
    auto detect = reinterpret_cast<long (*)(void*, long*)>(fn("SDK_Detect"));
    auto open = reinterpret_cast<long (*)(long, char***, long (*)(char**, long, unsigned long), unsigned long)>(
        fn("SDK_Open"));
    auto close = reinterpret_cast<long (*)(char**)>(fn("SDK_Close"));
    auto exitSdk = reinterpret_cast<long (*)()>(fn("SDK_Exit"));
    auto start = reinterpret_cast<long (*)(char**)>(fn("SDK_StartLiveView"));
    auto stop = reinterpret_cast<long (*)(char**)>(fn("SDK_StopLiveView"));
    auto info = reinterpret_cast<long (*)(char**, long, ImageInfo*)>(fn("SDK_ReadImageInfo"));
    auto read = reinterpret_cast<long (*)(char**, void*, long)>(fn("SDK_ReadImage"));

    camsim::Device dev;
    std::string err;
    camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err);
    kvbench::serveLargeLiveFrames(dev);
    camsim::PtpIpServer server(dev, kCamera);
    camsim::DiscoveryResponder responder(dev, kCamera);
    char** h = nullptr;
    SDK_DETECT_OPTIONS options{};
    options.TransportSelection = kvsdk::layout::kTransportIP;
    options.WifiEnum.pTargets = kCamera;
    options.WifiEnum.Flags = KPL_WIFI_ENUM_SEARCH_TARGETS;
    long n = 0;
    // The simulator must be serving before detection looks for it. The two start calls return true
    // on success while the exports return 0, hence the mixed negation; short-circuiting stops at
    // the first failure.
    if (!server.start(&err) || !responder.start(&err) || init(nullptr) || detect(&options, &n) || n != 1 ||
        open(0, &h, &OnEvent, 0) || start(h)) {
        state.SkipWithError("no camera");
        dlclose(lib);
        return;
    }
    std::vector<uint8_t> buf;
    int64_t bytes = 0;
    std::vector<double> periods;
    auto last = std::chrono::steady_clock::now();
    bool first = true;
    for (auto _ : state) {
        ImageInfo ii{};
        for (;;) {
            // Other formats are passed over, so only a format 4 image ends the wait.
            if (info(h, 0, &ii) == 0 && ii.format == 4) break;
            std::unique_lock<std::mutex> l(g_m);
            const long seen = g_frames;
            // An event counted between the poll and the lock is already in `seen` and wakes
            // nobody; the 100 ms limit then brings the next poll.
            g_cv.wait_for(l, std::chrono::milliseconds(100), [&] { return g_frames != seen; });
        }
        buf.resize(static_cast<size_t>(ii.dataSize));
        if (read(h, buf.data(), static_cast<long>(buf.size()))) {
            state.SkipWithError("read failed");
            break;
        }
        bytes += ii.dataSize;
        const auto now = std::chrono::steady_clock::now();
        // Periods run from one completed read to the next, so they include waiting, polling and
        // copying; N frames give N - 1 periods.
        if (!first) periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        first = false;
        last = now;
    }
    if (!periods.empty()) {
        const kvbench::Spread s = kvbench::spreadOf(periods);
        state.counters["period_min_ms"] = s.min;
        state.counters["period_median_ms"] = s.median;
        state.counters["period_p95_ms"] = s.p95;
        state.counters["period_max_ms"] = s.max;
    }
    // Divided by elapsed time: 150 iterations in 5 s show as 30.
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
    // The session is shut down while the simulator still answers, and the library is unloaded last
    // because these pointers lead into it.
    stop(h);
    close(h);
    exitSdk();
    server.stop();
    responder.stop();
    dlclose(lib);
}
// Wall-clock time is used because the thread mostly sleeps between frames, which CPU time would
// not count.
BENCHMARK(BM_LiveViewFrames)->UseRealTime()->MinTime(5.0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
