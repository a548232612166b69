// One unscheduled poll of the camera-condition record's 77 names through the camera object,
// the app tree's session bundle, the dispatcher, the model bundle and the PTP/IP library,
// against the simulator on loopback answering at once.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <memory>
#include <string>

#include "bench_support.h"
#include "camsim_session.h"
#include "kvcamera/KVCamera.h"
#include "poll_names.h"
#include "recording_owner.h"

namespace {

std::atomic<int> gOpened{0};
int64_t onEvent(uint64_t, int64_t event, void*) {
    if (event == KVT_EVENTTYPE_CAMERA_CONNECTED) ++gOpened;
    return 0;
}

void BM_UnscheduledPollOf77Names(benchmark::State& state) {
    // The simulator fixture takes the app tree from here; the benchmark runs in the build tree.
    setenv("KV_BUILD_DIR", KV_BUILD_DIR, 0);
    // The fixture points HOME into its own folder, which goes with it: each run starts from
    // the benchmark's HOME again.
    static const std::string home = getenv("HOME") ? getenv("HOME") : "/tmp";
    setenv("HOME", home.c_str(), 1);
    CamsimSession sim;
    const std::string failed = sim.start("127.0.9.32");
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    if (!CKVCamera::LoadSDK()) {
        state.SkipWithError("the session bundle cannot be bound");
        return;
    }
    RecordingOwner owner;
    {
        CKVCamera camera(&owner);
        camera.AddEventCallback(1, onEvent, nullptr);
        if (!pumpUntil([] { return gOpened.load() > 0; }, 60000)) {
            state.SkipWithError("the camera session did not open");
            return;
        }
        DeviceKeyMap list;
        for (const PolledName& n : polledNames()) list.AddKey(n.name, false);
        camera.SetDeviceKeyMap(list);
        KVCAMERA_CONDITION c{};
        // Just after the session opens the base condition can still be refused: wait for the
        // first poll that goes through, as the camera-event thread would, before timing.
        bool through = false;
        for (int i = 0; i < 100 && !through; ++i) {
            through = camera.GetCameraCondition(c, false, false) == 0;
            if (!through) pumpUntil([] { return false; }, 200);
        }
        if (!through) {
            state.SkipWithError("no poll went through");
            return;
        }
        for (auto _ : state) {
            if (const int64_t r = camera.GetCameraCondition(c, false, false); r != 0) {
                const std::string why = "a poll failed: " + std::to_string(r);
                state.SkipWithError(why.c_str());
                break;
            }
            benchmark::DoNotOptimize(c);
        }
        camera.RemoveEventCallback(1);
    }
    CKVCamera::ReleaseSDK();
    SetModulePath("");
}
BENCHMARK(BM_UnscheduledPollOf77Names)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// The app tree as the main bundle: the model bundle finds its transport library there.
int main(int argc, char** argv) { return kvbench::runInScratchHome(argc, argv, KV_APP_DIR, KV_BUILD_DIR); }
