// One step of a bracketing series over the whole road, as the series thread makes it: the
// shutter speed written through the controller, the release, and the image read, saved and
// announced by the tether service that owns the camera object. The simulator answers at once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "camsim_session.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "service_on_road.h"

namespace {

constexpr long kSeriesTimeoutMs = 32000;
constexpr int64_t kReleaseMode = 260;

// Counts the host's frames of a name, reading every frame that waits.
size_t drain(ServiceOnRoad& road, const char* name, std::chrono::milliseconds wait) {
    for (size_t seen = road.frames.size();; seen = road.frames.size()) {
        road.pump(wait);
        if (road.frames.size() == seen) break;
        wait = std::chrono::milliseconds(0);
    }
    return road.framesNamed(name);
}

void BM_BracketingStep(benchmark::State& state) {
    CamsimSession sim;
    const std::string failed = sim.start("127.0.62.2");
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    ServiceOnRoad road;
    const std::string down = road.start("127.0.62.2");
    if (!down.empty()) {
        state.SkipWithError(down.c_str());
        return;
    }
    CKVCamera* camera = road.camera();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (road.framesNamed("deviceAdded") == 0 && std::chrono::steady_clock::now() < deadline)
        road.pump(std::chrono::milliseconds(20));
    if (road.framesNamed("deviceAdded") == 0) {
        state.SkipWithError("the camera session did not open");
        return;
    }
    {
        auto* seq = new KVTCtrlSequentialShooting();
        seq->SetShowCtrl(true);
        DeviceKeyMap list;
        seq->GetReferenceCameraPropKeys(list);
        camera->SetDeviceKeyMap(list);
        KVCAMERA_CONDITION condition{};
        camera->GetCameraCondition(condition, false, false);
        // As the series holds it: computer priority for the whole run, manual exposure.
        camera->SetTempPCPriorityMode();
        if (const long r = seq->SetDeviceProp("AEMode", 1, kSeriesTimeoutMs); r != 0) {
            const std::string why = "manual exposure refused: " + std::to_string(r);
            state.SkipWithError(why.c_str());
        }
        // The caches the series' writes go by, refreshed as its preparation does.
        camera->GetCameraCondition(condition, false, false);
        seq->NotifyEvent(101, 0);
        std::vector<double> steps;
        long index = 3;
        size_t images = 0;
        for (auto _ : state) {
            if (state.error_occurred()) break;
            const auto start = std::chrono::steady_clock::now();
            const long written = seq->SetDevicePropByIndex("ShutterSpeed", index, kSeriesTimeoutMs);
            const int64_t released = camera->Shoot(kReleaseMode, nullptr, false, false, kSeriesTimeoutMs);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (written != 0 || released != 0) {
                const std::string why = "a step failed: write " + std::to_string(written) + ", release " +
                                        std::to_string(released);
                state.SkipWithError(why.c_str());
                break;
            }
            state.SetIterationTime(took.count());
            steps.push_back(took.count() * 1000.0);
            index = index == 3 ? 5 : 3;
            ++images;
            drain(road, "objectWasAdded", std::chrono::milliseconds(0));
        }
        size_t announced = drain(road, "objectWasAdded", std::chrono::milliseconds(200));
        for (int i = 0; i < 20 && announced < images; ++i) announced = drain(road, "objectWasAdded", std::chrono::milliseconds(100));
        if (!state.error_occurred() && announced != images) {
            const std::string why = std::to_string(images) + " steps, " + std::to_string(announced) + " announced";
            state.SkipWithError(why.c_str());
        }
        if (!steps.empty()) {
            const kvbench::Spread s = kvbench::spreadOf(steps);
            state.counters["median_ms"] = s.median;
            state.counters["min_ms"] = s.min;
            state.counters["max_ms"] = s.max;
        }
        seq->Release();
    }
    SetModulePath("");
}
BENCHMARK(BM_BracketingStep)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

}  // namespace

int main(int argc, char** argv) { return kvbench::runInScratchHome(argc, argv, KV_APP_DIR, KV_BUILD_DIR); }
