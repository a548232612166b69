// Live frames into the camera operation window's live-view panel, offscreen, over the whole
// road to the simulator (tether service, camera object, the window's relay and live-view
// queue, the live-view controller):
// - the chain from the camera: the simulator's 1024x680 JPEG frames as the road brings them,
//   with the spread of the period between two frames on screen;
// - the display path alone: 1024x680 JPEG frames handed to the panel back to back, each as
//   the window's live-view queue hands one over once the controller took it from the camera
//   (the frame in the controller's buffer, the panel told on a serial queue), decoded, and the
//   window drawn; the camera's own frames held back meanwhile.
// - the chain from the camera while the host captures once a second: the same frames, and a
//   "doCapture" from the host every second, each shot's files announced to it meanwhile.
// Each prints its histogram (frame periods, costs per frame) after its run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontDatabase>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kvcamera/KVEventCodes.h"
#include "kvhost/codec.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvliveview/KVTCtrlHistogram.h"
#include "kvliveviewui/HistogramView.h"
#include "kvliveviewui/NavigatorViews.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/runloop.h"
#include "kvui/application.h"
#include "live_frames.h"
#include "liveview_bench.h"
#include "liveview_on_road.h"

namespace {

constexpr const char* kCamera = "127.0.67.40";

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// One road for both benchmarks, opened at the first; closed before the application goes.
std::unique_ptr<LiveviewOnRoad>& road() {
    static std::unique_ptr<LiveviewOnRoad> r;
    return r;
}
std::string g_roadFailed;
LiveviewOnRoad* openRoad() {
    if (road() || !g_roadFailed.empty()) return road().get();
    road() = std::make_unique<LiveviewOnRoad>();
    g_roadFailed = road()->start(kCamera, {1100, 760}, kvbench::serveLargeLiveFrames);
    if (!g_roadFailed.empty()) road().reset();
    return road().get();
}

// The samples' spread as counters named key_..., and their histogram under the title.
void report(benchmark::State& state, const char* key, const char* title, const std::vector<double>& ms) {
    if (ms.empty()) return;
    const kvbench::Spread s = kvbench::spreadOf(ms);
    state.counters[std::string(key) + "_median_ms"] = s.median;
    state.counters[std::string(key) + "_p90_ms"] = s.p90;
    state.counters[std::string(key) + "_max_ms"] = s.max;
    kvbench::printHistogram(title, ms, 0.5, "ms");
}

void BM_CameraToPanel(benchmark::State& state) {
    LiveviewOnRoad* r = openRoad();
    if (!r) {
        state.SkipWithError(g_roadFailed.c_str());
        return;
    }
    LiveviewImageView* view = r->panel()->liveImageView();
    kvui::Window& window = r->host->window();
    int64_t shown = view->image().qimage().cacheKey();
    std::vector<double> periods;
    Clock::time_point last{};
    for (auto _ : state) {
        const auto bound = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            r->road->pump(std::chrono::milliseconds(0));
            const int64_t now = view->image().qimage().cacheKey();
            if (now != shown) {
                shown = now;
                break;
            }
            if (Clock::now() > bound) {
                state.SkipWithError("no frame for 10 s");
                return;
            }
        }
        window.displayIfNeeded();
        if (last != Clock::time_point{}) periods.push_back(msSince(last));
        last = Clock::now();
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    report(state, "period", "camera to panel: period between frames on screen", periods);
}
// One run of a fixed count, so that the histogram printed is the run reported.
BENCHMARK(BM_CameraToPanel)->UseRealTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// Frames on the panel over 30 s while the host sends "doCapture" once a second, as a host does
// that shoots on a timer with live view up. Counted by time, not frames, so that a live view
// that a shot stops for good shows as frames missing rather than a wait without end.
void BM_CameraToPanelWhileTheHostCaptures(benchmark::State& state) {
    LiveviewOnRoad* r = openRoad();
    if (!r) {
        state.SkipWithError(g_roadFailed.c_str());
        return;
    }
    LiveviewImageView* view = r->panel()->liveImageView();
    kvui::Window& window = r->host->window();
    const size_t addedBefore = r->road->framesNamed("objectWasAdded");
    uint32_t id = 9000;
    std::vector<double> periods;
    double frames = 0, others = 0, requests = 0, seconds = 0;
    for (auto _ : state) {
        frames = others = requests = 0;
        periods.clear();
        int64_t shown = view->image().qimage().cacheKey();
        const auto start = Clock::now();
        Clock::time_point last{}, nextShot = start;
        while (Clock::now() - start < std::chrono::seconds(30)) {
            if (Clock::now() >= nextShot) {
                r->road->peer->send(kvhost::Message{++id, "doCapture", kvhost::Value::nil()});
                ++requests;
                nextShot += std::chrono::seconds(1);
            }
            r->road->pump(std::chrono::milliseconds(0));
            const int64_t now = view->image().qimage().cacheKey();
            if (now == shown) continue;
            shown = now;
            window.displayIfNeeded();
            // The shots' own pictures (the simulator's 320x240) may show between live frames.
            if (view->image().qimage().width() != int(kvbench::kLiveFrameWidth)) {
                ++others;
                continue;
            }
            ++frames;
            if (last != Clock::time_point{}) periods.push_back(msSince(last));
            last = Clock::now();
        }
        seconds = msSince(start) / 1000;
    }
    // The last shot's files announced before the counts are read.
    r->pumpFor(std::chrono::seconds(3));
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["other_pictures"] = others;
    state.counters["doCapture"] = requests;
    state.counters["files_announced"] = double(r->road->framesNamed("objectWasAdded") - addedBefore);
    report(state, "period", "camera to panel while the host captures once a second: period between frames on screen",
           periods);
}
BENCHMARK(BM_CameraToPanelWhileTheHostCaptures)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The navigator and histogram panes of the detail-settings list, open beside the panel: bound to
// their controllers, linked into the live-view controller, shown in a window of their own.
struct SidePanes {
    explicit SidePanes(KVTLiveviewController* c) {
        nav = new KVTCtrlLiveviewNav();
        nav->SetLiveMode(true);
        c->SetLiveviewNavController(nav);
        histogram = new KVTCtrlHistogram();
        histogram->SetShowCtrl(true);
        window = std::make_unique<kvui::Window>(kvui::Rect(0, 0, 340, 256 + 92));
        navPane = new SettingListValueLiveNav(kvui::Rect(0, 92, 340, 256));
        histogramPane = new SettingListValueHistogram(kvui::Rect(0, 0, 340, 92));
        window->contentView()->addSubview(navPane);
        window->contentView()->addSubview(histogramPane);
        navPane->initializeProperty(nav);
        histogramPane->initializeProperty(histogram);
    }
    ~SidePanes() {
        window.reset();
        KVTCtrlLiveview::GetInstance()->SetLiveviewNavController(nullptr);
        nav->Release();
        histogram->Release();
    }
    // The frame's fan-out to them, as the live-view controller makes it.
    void frame() {
        nav->NotifyEvent(KVT_EVENTTYPE_LIVEVIEW_IMAGE, 0);
        histogram->NotifyEvent(KVT_EVENTTYPE_LIVEVIEW_IMAGE, 0);
    }
    KVTCtrlLiveviewNav* nav;
    KVTCtrlHistogram* histogram;
    std::unique_ptr<kvui::Window> window;
    SettingListValueLiveNav* navPane;
    SettingListValueHistogram* histogramPane;
};

void displayPath(benchmark::State& state, bool withPanes) {
    LiveviewOnRoad* r = openRoad();
    if (!r) {
        state.SkipWithError(g_roadFailed.c_str());
        return;
    }
    // The camera's frames held back (none waits for the computer any more) until the end.
    const camsim::Behaviour was = r->sim.dev.behaviour();
    camsim::Behaviour held = was;
    held.liveViewPending = 0;
    r->sim.dev.setBehaviour(held);
    r->pumpFor(std::chrono::milliseconds(500));

    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t n = 1; n <= 8; ++n)
        frames.push_back(camsim::makeLiveFrame(kvbench::kLiveFrameWidth, kvbench::kLiveFrameHeight, n, 1, 0));
    KVTLiveviewController* c = r->liveview;
    Liveview* panel = r->panel();
    kvui::Window& window = r->host->window();
    std::shared_ptr<kvp::DispatchQueue> queue = kvp::makeSerialQueue("bench.liveView");
    std::unique_ptr<SidePanes> panes;
    if (withPanes) panes = std::make_unique<SidePanes>(c);
    r->pumpFor(std::chrono::milliseconds(100));
    std::atomic<bool> drawn{false};
    std::vector<double> costs;
    size_t next = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::vector<uint8_t>& frame = frames[next++ % frames.size()];
        drawn = false;
        queue->async([&] {
            std::copy(frame.begin(), frame.end(), c->m_FrameBuffer.begin());
            c->m_nFrameLength = int64_t(frame.size());
            panel->update(KVT_EVENTTYPE_LIVEVIEW_IMAGE);
            if (panes) panes->frame();
            // After the panel's own show of the frame, which it queued first.
            kvp::mainQueue().async([&] {
                window.displayIfNeeded();
                if (panes) panes->window->displayIfNeeded();
                drawn = true;
                kvp::RunLoop::main().stop();
            });
        });
        const auto bound = Clock::now() + std::chrono::seconds(10);
        while (!drawn.load() && Clock::now() < bound) kvp::RunLoop::main().runFor(kvp::Millis(100));
        if (!drawn.load()) {
            state.SkipWithError("a frame was not drawn within 10 s");
            break;
        }
        costs.push_back(msSince(start));
        // What the service told the host meanwhile, read now and then so its pipe never fills.
        if (next % 16 == 0)
            while (auto m = r->road->peer->receive(std::chrono::milliseconds(0))) r->road->frames.push_back(*m);
    }
    queue->sync([] {});
    panes.reset();
    r->sim.dev.setBehaviour(was);
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frames[0].size()));
    report(state, "cost", "display path: cost per frame", costs);
}
void BM_DisplayPath(benchmark::State& state) { displayPath(state, false); }
BENCHMARK(BM_DisplayPath)->UseRealTime()->Iterations(300)->Unit(benchmark::kMillisecond);
// The same with the navigator and histogram panes open: each frame also reaches both.
void BM_DisplayPathWithSidePanes(benchmark::State& state) { displayPath(state, true); }
BENCHMARK(BM_DisplayPathWithSidePanes)->UseRealTime()->Iterations(300)->Unit(benchmark::kMillisecond);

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
