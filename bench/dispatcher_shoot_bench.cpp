// From the session's Shoot to the image's bytes in hand: the app tree's session bundle, the
// dispatcher, the model bundle and the PTP/IP library against the simulator on loopback, the
// simulator making the image at once. One shot at a time: an iteration is Shoot, then
// ReadImage for the size and ReadImage for the bytes, after a pause of the argument's
// milliseconds that is not timed. Each shot's time is kept: the median and the maximum are
// the figures (a mean hides the shot that waited out a poll).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "korvlr/KorvLR.h"
#include "korvlr/KorvLR_Seams.h"
#include "kvplatform/bundle.h"
#include "kvplatform/runloop.h"
#include "kvsession/korvlr_property.h"

namespace {

constexpr const char* kCamera = "127.0.9.31";

// Raised by the event callback and waited for after init. It goes back to zero at the end of a
// run, so that the next pause length waits for its own session.
std::atomic<int> gOpened{0};
long onEvent(void*, long event, uintptr_t) {
    if (event == KORVLR_EVENT_SESSION_OPENED) ++gOpened;
    return 0;
}

// Runs once for each registered pause, and each run loads the bundle, starts the simulator and
// opens a session anew. A failed step reports its reason through SkipWithError and returns before
// anything is timed.
void BM_ShootToBytesInHand(benchmark::State& state) {
    const std::string resources = std::string(KV_APP_DIR) + "/Contents/Resources";
    auto bundle = kvp::Bundle::open(KV_SESSION_SEAMS_BUNDLE);
    if (!bundle || !bundle->load()) {
        state.SkipWithError("the session bundle cannot be loaded");
        return;
    }
    // Exports are looked up by name and cast, so the compiler can't check that a signature matches
    // the bundle's.
    auto fn = [&](const char* name) { return bundle->function(name); };
    auto setModulePath = reinterpret_cast<PFN_SetModulePath>(fn("SetModulePath"));
    auto setLockFolder = reinterpret_cast<PFN_KorvLR_SetLockFolder>(fn("KorvLR_SetLockFolder"));
    auto init = reinterpret_cast<PFN_Init>(fn("Init"));
    auto exitSession = reinterpret_cast<PFN_Exit>(fn("Exit"));
    auto shoot = reinterpret_cast<PFN_Shoot>(fn("Shoot"));
    auto readImage = reinterpret_cast<PFN_ReadImage>(fn("ReadImage"));
    auto readProperty = reinterpret_cast<int64_t (*)(_KORVLR_PROPERTY*)>(fn("ReadProperty"));
    auto writeProperty = reinterpret_cast<int64_t (*)(_KORVLR_PROPERTY*)>(fn("WriteProperty"));
    if (!setModulePath || !setLockFolder || !init || !exitSession || !shoot || !readImage || !readProperty ||
        !writeProperty) {
        state.SkipWithError("the session bundle lacks an export");
        return;
    }

    camsim::Device dev;
    std::string err;
    if (!camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    // Locals are destroyed in reverse order, so the responder and the server go before the device
    // they were built on.
    camsim::PtpIpServer server(dev, kCamera);
    camsim::DiscoveryResponder responder(dev, kCamera);
    if (!server.start(&err) || !responder.start(&err)) {
        state.SkipWithError(err.c_str());
        return;
    }

    setModulePath((resources + "/KorvLR_Pro.bundle").c_str());
    // HOME is already the scratch folder that main set up, so the lock folder lies in there and is
    // removed with it.
    setLockFolder((std::string(getenv("HOME")) + "/KORVALUX").c_str());
    _KORVLR_PROPERTY p{};
    // Read first and written back whole, so the fields not set here keep the values the session
    // reported.
    readProperty(&p);
    p.ConnectType = 0x20;
    p.WiFiDetectionMethod = 1;
    std::memset(p.CameraIPAddress, 0, sizeof p.CameraIPAddress);
    // Copies at most one byte less than the field holds; the cleared last byte keeps the address
    // terminated.
    std::strncpy(p.CameraIPAddress, kCamera, sizeof p.CameraIPAddress - 1);
    writeProperty(&p);

    void* handle = nullptr;
    if (init(&handle, onEvent, 0) != 0) {
        state.SkipWithError("the session does not start");
        return;
    }
    // Runs the main loop in turns of 1 ms, up to 60000 of them, and stops as soon as the opened
    // event has been counted.
    for (int i = 0; i < 60000 && gOpened.load() == 0; ++i) kvp::RunLoop::main().runFor(kvp::Millis(1));
    if (gOpened.load() == 0) {
        // Init has succeeded by now, so this early return must end the session too.
        exitSession(&handle);
        state.SkipWithError("the session did not open the simulated camera");
        return;
    }

    std::vector<uint8_t> bytes;
    std::vector<double> shots;
    const auto pause = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        // Sleeps before the clock is read, so the pause stays out of the shot's time.
        std::this_thread::sleep_for(pause);
        const auto t0 = std::chrono::steady_clock::now();
        int64_t size = 0;
        uint8_t raw = 0;
        if (shoot(&handle) != 0 ||
            readImage(&handle, nullptr, &size, &raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 ||
            size <= 0) {
            state.SkipWithError("no image");
            break;
        }
        // Lies within the timed stretch: the first shot pays for the allocation, and later ones
        // reuse it unless an image is larger.
        bytes.resize(static_cast<size_t>(size));
        if (readImage(&handle, bytes.data(), &size, &raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
            state.SkipWithError("the image could not be read");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        // Kept in milliseconds, while the iteration time above is in seconds: 0.25 there is 250
        // here.
        shots.push_back(s * 1000.0);
    }
    // Empty when the very first shot failed, and then no counters are set. For 30 shots the median
    // is the mean of the 15th and 16th in order, for 15 it is the 8th.
    if (!shots.empty()) {
        const kvbench::Spread s = kvbench::spreadOf(shots);
        state.counters["median_ms"] = s.median;
        state.counters["max_ms"] = s.max;
    }
    // Counts every iteration at the size of the last image read.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    // Ends the session while the simulator and the bundle are still alive, as both go when the
    // function returns.
    exitSession(&handle);
    gOpened = 0;
}
// Back to back, one every 200 ms, one a second.
BENCHMARK(BM_ShootToBytesInHand)->Unit(benchmark::kMillisecond)->UseManualTime()->ArgName("pause_ms")->Arg(0)
    ->Iterations(30);
BENCHMARK(BM_ShootToBytesInHand)->Unit(benchmark::kMillisecond)->UseManualTime()->ArgName("pause_ms")->Arg(200)
    ->Iterations(30);
// Half the shots of the others, as the untimed pauses alone already add 15 seconds.
BENCHMARK(BM_ShootToBytesInHand)->Unit(benchmark::kMillisecond)->UseManualTime()->ArgName("pause_ms")->Arg(1000)
    ->Iterations(15);

}  // namespace

// No build folder is passed, since the simulator is started directly in this program.
int main(int argc, char** argv) { return kvbench::runInScratchHome(argc, argv, KV_APP_DIR); }
