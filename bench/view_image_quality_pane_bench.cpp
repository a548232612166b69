// The main-thread cost of one refresh (event 101) of the image quality pane, offscreen, over
// the whole road to the simulator (tether service, camera object, the pane's own controller
// with its caches filled from the camera):
// - lists unchanged: every pop-up keeps its menu and only moves its selection;
// - lists changed: every menu emptied before the refresh, so that each of the 21 is rebuilt.
// Each prints its histogram after its run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "camsim_session.h"
#include "kvcontrollers/KVTCtrlImageQualitySettings.h"
#include "kvpanes/SettingListValueImageQualitySettings.h"
#include "kvui/application.h"
#include "service_on_road.h"

namespace {

constexpr const char* kCamera = "127.0.87.40";
using Clock = std::chrono::steady_clock;
using Pane = SettingListValueImageQualitySettings;

// The simulator, the service and the pane bound to its controller; made at the first run.
struct PaneOnRoad {
    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    KVTCtrlImageQualitySettings* ctrl = nullptr;
    std::unique_ptr<kvui::Window> window;
    Pane* pane = nullptr;

    std::string start() {
        if (std::string failed = sim.start(kCamera); !failed.empty()) return failed;
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        road = std::make_unique<ServiceOnRoad>();
        if (std::string failed = road->start(kCamera); !failed.empty()) return failed;
        if (!road->pumpUntil([&] { return road->framesNamed("deviceAdded") > 0; })) return "the camera was not announced";
        CKVCamera* camera = road->camera();
        ctrl = new KVTCtrlImageQualitySettings();
        ctrl->SetShowCtrl(true);
        DeviceKeyMap keys;
        ctrl->GetReferenceCameraPropKeys(keys);
        camera->SetDeviceKeyMap(keys);
        KVCAMERA_CONDITION c{};
        if (!road->pumpUntil([&] { return camera->GetCameraCondition(c, false, false) == 0; })) return "no poll";
        ctrl->NotifyEvent(101, 0);
        pane = new Pane();
        window = std::make_unique<kvui::Window>(kvui::Rect({0, 0}, pane->frame().size));
        window->contentView()->addSubview(pane);
        pane->initializeProperty(ctrl);
        if (pane->popBtnImageQuality()->numberOfItems() == 0) return "the pane was not filled";
        return {};
    }
    ~PaneOnRoad() {
        window.reset();
        if (ctrl) ctrl->Release();
        road.reset();
    }
};

std::unique_ptr<PaneOnRoad>& fixture() {
    static std::unique_ptr<PaneOnRoad> f;
    return f;
}
std::string g_failed;
PaneOnRoad* open() {
    if (fixture() || !g_failed.empty()) return fixture().get();
    fixture() = std::make_unique<PaneOnRoad>();
    g_failed = fixture()->start();
    if (!g_failed.empty()) fixture().reset();
    return fixture().get();
}

void run(benchmark::State& state, bool changed, const char* title) {
    PaneOnRoad* f = open();
    if (!f) {
        state.SkipWithError(g_failed.c_str());
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        if (changed)
            for (int i = 0; i < Pane::kRowCount; ++i) f->pane->popUp(i)->removeAllItems();
        const auto t = Clock::now();
        f->pane->updateCameraSettings();
        const double spent = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        state.SetIterationTime(spent / 1000);
        ms.push_back(spent);
    }
    const kvbench::Spread s = kvbench::spreadOf(ms);
    state.counters["median_ms"] = s.median;
    state.counters["p90_ms"] = s.p90;
    state.counters["max_ms"] = s.max;
    kvbench::printHistogram(title, ms, 0.05, "ms");
}

void BM_RefreshListsUnchanged(benchmark::State& state) { run(state, false, "refresh, lists unchanged"); }
void BM_RefreshListsChanged(benchmark::State& state) { run(state, true, "refresh, every list rebuilt"); }
BENCHMARK(BM_RefreshListsUnchanged)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshListsChanged)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    kvui::installQtRunLoopHook();
    const int rc = kvbench::runInScratchHome(argc, argv, KV_APP_DIR, KV_BUILD_DIR);
    fixture().reset();
    return rc;
}
