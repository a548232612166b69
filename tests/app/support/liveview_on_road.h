#pragma once
// The camera operation window's live view over the whole road to the simulator: the simulated
// ZRM9A, the headless tether service owning the camera object, the window's relay and live-view
// queue (PanelHost), the live-view controller with its histogram and exposure-warning
// controllers, and the panel, live view started and a frame on screen. The shot program and the
// live-view benchmarks drive it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camsim_session.h"
#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"
#include "kvliveview/KVTCtrlHistogram.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveviewui/Liveview.h"
#include "panel_host.h"
#include "service_on_road.h"

class LiveviewOnRoad {
public:
    // Empty on success, else what failed. camera, where given, sets the simulator up before
    // the road opens. The window's content is windowSize.
    std::string start(const char* address, kvui::Size windowSize,
                      const std::function<void(camsim::Device&)>& camera = {}) {
        if (std::string failed = sim.start(address); !failed.empty()) return failed;
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        sim.dev.setLiveFrameObserver([this](uint32_t, const std::vector<uint8_t>&) { ++served; });
        // Crop mode off; the 13 x 9 grid, which the simulated camera reports only once set.
        sim.dev.setPropertyInt(0xD16F, 0, false);
        sim.dev.setPropertyInt(0xD025, 3, false);
        if (camera) camera(sim.dev);
        liveview = new KVTLiveviewController();
        KVTLiveviewController::Register(liveview);
        histogram = new KVTCtrlHistogram();
        warning = new KVTCtrlWhiteBlackWarn();
        liveview->SetWhiteBlackWarnController(warning);
        road = std::make_unique<ServiceOnRoad>();
        if (std::string failed = road->start(address); !failed.empty()) return failed;
        host = PanelHost::opened({windowSize.width + PanelHost::kInset, windowSize.height}, road->camera());
        if (!until([&] { return liveview->IsCameraConnected(); })) return "the camera never connected";
        // The zoom table is the model's for the image size the poll reads.
        if (!until([&] { return liveview->GetImageSize() != -1; })) return "the poll did not read the image size";
        int64_t status = -1;
        offMain([&] { status = liveview->StartLiveView(0); });
        if (status != 0) return "live view did not start";
        if (!frameShown()) return "no live frame reached the panel";
        return {};
    }
    ~LiveviewOnRoad() {
        sim.dev.setLiveFrameObserver({});
        host.reset();
        road.reset();
        if (warning) {
            liveview->SetWhiteBlackWarnController(nullptr);
            warning->Release();
        }
        if (histogram) histogram->Release();
        if (liveview) {
            KVTLiveviewController::Register(nullptr);
            liveview->Release();
        }
        SetModulePath("");
    }
    Liveview* panel() { return host->half().liveView(); }
    // A frame newer than now is on screen.
    bool frameShown() {
        const uint64_t before = served.load();
        return until([&] { return served.load() > before + 2; });
    }
    void offMain(const std::function<void()>& work) { road->offMain(work); }
    void pumpFor(std::chrono::milliseconds span) { road->pumpFor(span); }
    bool until(const std::function<bool()>& check) { return road->pumpUntil(check); }

    // Frames the simulator served.
    std::atomic<uint64_t> served{0};
    CamsimSession sim;
    KVTLiveviewController* liveview = nullptr;
    KVTCtrlHistogram* histogram = nullptr;
    KVTCtrlWhiteBlackWarn* warning = nullptr;
    std::unique_ptr<ServiceOnRoad> road;
    std::unique_ptr<PanelHost> host;
};
