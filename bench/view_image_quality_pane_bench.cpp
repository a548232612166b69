// The main-thread cost of one refresh (event 101) of the image quality pane, offscreen, over
// the whole road to the simulator (tether service, camera object, the pane's own controller
// with its caches filled from the camera):
// - lists unchanged: every pop-up keeps its menu and only moves its selection;
// - lists changed: every menu emptied before the refresh, so that each of the 21 is rebuilt.
// And a value set in the camera until the pane shows it: the image quality set through the
// simulator's control channel (its Unix socket, as a test or a person drives it), then the
// camera's poll, the camera object's event, the detail-settings list relaying it on the main
// window's queues as the window does, the pane's controller and the pane's pop-up on the main
// thread.
// Each prints its histogram after its run.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "camsim/control.h"
#include "camsim_session.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlImageQualitySettings.h"
#include "kvpanes/SettingListModel.h"
#include "kvpanes/SettingListValueImageQualitySettings.h"
#include "kvui/application.h"
#include "list_host.h"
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

// ---- A value set in the camera until the pane shows it

constexpr const char* kListCamera = "127.0.87.41";
constexpr int32_t kQualitySection = 272;
constexpr uint16_t kImageQualityCode = 0xD018;

int64_t selectedTag(kvui::PopUpButton* p) { return p->selectedItem() ? p->selectedItem()->tag() : INT64_MIN; }

// The list built and started as the main window does it over the road, its image quality
// section opened, and a client on the simulator's control socket.
struct ListOnRoad {
    CamsimSession sim;
    std::unique_ptr<camsim::ControlServer> controlServer;
    int client = -1;
    std::unique_ptr<ServiceOnRoad> road;
    KVTCtrlCamera* cameraControls = nullptr;
    std::unique_ptr<ListHost> host;
    Pane* pane = nullptr;

    std::string start() {
        if (std::string failed = sim.start(kListCamera); !failed.empty()) return failed;
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        controlServer = std::make_unique<camsim::ControlServer>(*sim.control, sim.scratch.file("control"));
        std::string err;
        if (!controlServer->start(&err)) return "control socket: " + err;
        if (!connectClient(controlServer->socketPath())) return "cannot connect to the control socket";
        road = std::make_unique<ServiceOnRoad>();
        if (std::string failed = road->start(kListCamera); !failed.empty()) return failed;
        if (!road->pumpUntil([&] { return road->framesNamed("deviceAdded") > 0; })) return "the camera was not announced";
        cameraControls = KVTCtrlCamera::GetInstance();
        cameraControls->SetShowCtrl(true);
        host = std::make_unique<ListHost>(road->camera());
        host->otherHalf = cameraControls;
        host->build(1400);
        SettingListViewController* list = host->list.get();
        host->relay();
        host->start();
        if (!road->pumpUntil([&] { return host->reloadAsked() && list->settingContainer()->GetVisibleControllerCount() == 9; }))
            return "the camera's sections did not come";
        SettingListOutlineView* outline = list->settingLisDetailtView();
        using Item = kvui::OutlineView::Item;
        road->pumpUntil([&] {
            if (!outline->isItemExpanded(settinglist::kHeader + Item(kQualitySection))) list->expandCollapseItem(settinglist::kHeader + Item(kQualitySection));
            const int row = outline->rowForItem(settinglist::kPane + Item(kQualitySection));
            pane = row < 0 ? nullptr : dynamic_cast<Pane*>(outline->viewAtColumnRowMakeIfNecessary(0, row, true));
            return pane != nullptr;
        });
        if (!pane) return "the image quality section did not open";
        kvui::PopUpButton* quality = pane->popBtnImageQuality();
        if (!road->pumpUntil([&] { return selectedTag(quality) == cameraValue() && quality->isEnabled(); }))
            return "the pane did not show the camera's image quality";
        return {};
    }
    bool connectClient(const std::string& path) {
        client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (client < 0 || path.size() >= sizeof a.sun_path) return false;
        std::copy(path.begin(), path.end(), a.sun_path);
        return ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // One request line and its reply line.
    std::string request(const std::string& line) {
        const std::string out = line + "\n";
        if (::write(client, out.data(), out.size()) != ssize_t(out.size())) return {};
        std::string reply;
        char c = 0;
        while (::read(client, &c, 1) == 1 && c != '\n') reply += c;
        return reply;
    }
    int64_t cameraValue() {
        auto p = sim.dev.property(kImageQualityCode);
        return p ? p->curInt : INT64_MIN;
    }
    ~ListOnRoad() {
        if (client >= 0) ::close(client);
        host.reset();
        if (cameraControls) cameraControls->Release();
        road.reset();
        if (controlServer) controlServer->stop();
    }
};

void BM_CameraValueToPane(benchmark::State& state) {
    // One road at a time: both would be the process's one service and camera object.
    fixture().reset();
    auto f = std::make_unique<ListOnRoad>();
    if (std::string failed = f->start(); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    kvui::PopUpButton* quality = f->pane->popBtnImageQuality();
    // Two of the camera's allowed values, in turn.
    std::vector<int64_t> values;
    for (int i = 0; i < quality->numberOfItems() && values.size() < 2; ++i)
        if (quality->itemAtIndex(i)->tag() != f->cameraValue()) values.push_back(quality->itemAtIndex(i)->tag());
    values.push_back(f->cameraValue());
    std::vector<double> ms;
    size_t next = 0;
    // The camera's poll reads the value on a period of its own: a change that came right after
    // the pane showed the last one would always wait a whole period. A person's change comes at
    // any moment of it, so each waits a while first (untimed; the same pauses every run).
    std::mt19937 pauses(93);
    std::uniform_int_distribution<int> pauseMs(0, 3000);
    for (auto _ : state) {
        const int64_t value = values[next++ % values.size()];
        state.PauseTiming();
        f->road->pumpFor(std::chrono::milliseconds(pauseMs(pauses)));
        state.ResumeTiming();
        const auto t = Clock::now();
        const std::string reply =
            f->request(R"({"op": "set", "code": "0xD018", "value": )" + std::to_string(value) + "}");
        if (reply.find("\"ok\":true") == std::string::npos) {
            state.SkipWithError(("the simulator refused the value: " + reply).c_str());
            break;
        }
        const auto bound = t + std::chrono::seconds(30);
        while (selectedTag(quality) != value && Clock::now() < bound) f->road->pump(std::chrono::milliseconds(0));
        const double spent = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        if (selectedTag(quality) != value) {
            state.SkipWithError("the pane did not show the value within 30 s");
            break;
        }
        state.SetIterationTime(spent / 1000);
        ms.push_back(spent);
    }
    f.reset();
    const kvbench::Spread s = kvbench::spreadOf(ms);
    state.counters["min_ms"] = s.min;
    state.counters["median_ms"] = s.median;
    state.counters["p90_ms"] = s.p90;
    state.counters["max_ms"] = s.max;
    kvbench::printHistogram("camera value to the pane", ms, 10, "ms");
}

void BM_RefreshListsUnchanged(benchmark::State& state) { run(state, false, "refresh, lists unchanged"); }
void BM_RefreshListsChanged(benchmark::State& state) { run(state, true, "refresh, every list rebuilt"); }
BENCHMARK(BM_RefreshListsUnchanged)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshListsChanged)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraValueToPane)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    kvui::installQtRunLoopHook();
    const int rc = kvbench::runInScratchHome(argc, argv, KV_APP_DIR, KV_BUILD_DIR);
    fixture().reset();
    return rc;
}
