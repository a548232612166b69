// A shot at a camera's full size (6000 x 4000 JPEG) into the window's live-view panel while
// live view is off, offscreen, over the whole road to the simulator (tether service, camera
// object, the window's relay, the live-view controller): from the camera's button to the
// host's "objectWasAdded", and from "objectWasAdded" to the full picture on the panel (the
// panel's decode at the size it needs, then the window drawn). A picture already on the panel
// when "objectWasAdded" comes counts as 0. Each prints its histogram after the run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontDatabase>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kvui/application.h"
#include "liveview_on_road.h"

namespace {

constexpr const char* kCamera = "127.0.67.41";

using Clock = std::chrono::steady_clock;
double msBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

std::unique_ptr<LiveviewOnRoad>& road() {
    static std::unique_ptr<LiveviewOnRoad> r;
    return r;
}

void report(benchmark::State& state, const char* key, const char* title, const std::vector<double>& ms) {
    if (ms.empty()) return;
    const kvbench::Spread s = kvbench::spreadOf(ms);
    state.counters[std::string(key) + "_median_ms"] = s.median;
    state.counters[std::string(key) + "_p90_ms"] = s.p90;
    state.counters[std::string(key) + "_max_ms"] = s.max;
    kvbench::printHistogram(title, ms, 5, "ms");
}

void BM_FullSizeShotToPanel(benchmark::State& state) {
    road() = std::make_unique<LiveviewOnRoad>();
    LiveviewOnRoad* r = road().get();
    const std::string failed = r->start(kCamera, {1100, 760}, [](camsim::Device& dev) {
        camsim::Behaviour b = dev.behaviour();
        b.imageWidth = 6000;
        b.imageHeight = 4000;
        dev.setBehaviour(b);
    });
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    r->offMain([&] { r->liveview->StopLiveView(true, false, true, 0); });
    r->pumpFor(std::chrono::milliseconds(500));
    LiveviewImageView* view = r->panel()->liveImageView();
    kvui::Window& window = r->host->window();
    std::vector<double> announced, shown;
    for (auto _ : state) {
        const size_t added = r->road->framesNamed("objectWasAdded");
        const int64_t before = view->image().qimage().cacheKey();
        const auto press = Clock::now();
        r->sim.control->handle(R"({"op": "button"})");
        Clock::time_point atAdded{}, atShown{};
        const auto bound = press + std::chrono::seconds(60);
        while (Clock::now() < bound && (atAdded == Clock::time_point{} || atShown == Clock::time_point{})) {
            r->road->pump(std::chrono::milliseconds(0));
            if (atAdded == Clock::time_point{} && r->road->framesNamed("objectWasAdded") > added) atAdded = Clock::now();
            const kvui::Image now = view->image();
            // The full picture, not the camera's preview before it.
            if (atShown == Clock::time_point{} && now.qimage().cacheKey() != before && now.pixelsWide() > 1000 &&
                !r->liveview->IsReceivedImagePreview()) {
                window.displayIfNeeded();
                atShown = Clock::now();
            }
        }
        if (atAdded == Clock::time_point{} || atShown == Clock::time_point{}) {
            state.SkipWithError("no full-size picture on the panel within 60 s");
            break;
        }
        announced.push_back(msBetween(press, atAdded));
        shown.push_back(std::max(0.0, msBetween(atAdded, atShown)));
    }
    report(state, "announced", "button to objectWasAdded", announced);
    report(state, "shown", "objectWasAdded to the picture on the panel", shown);
    road().reset();
}
// One run of a fixed count, so that the histogram printed is the run reported.
BENCHMARK(BM_FullSizeShotToPanel)->UseRealTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    kvui::installQtRunLoopHook();
    const int rc = kvbench::runInScratchHome(argc, argv, KV_APP_DIR, KV_BUILD_DIR);
    road().reset();
    return rc;
}
