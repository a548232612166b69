#pragma once
// The live-view controller over the fake session bundle on the stepping clock, on the ZRM9A's
// own model tables: the controller registered for the case, with its view, navigator and
// histogram watched as they are linked.
#include <stdexcept>
#include <string>

#include "controller_over_fake.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvliveview/KVTCtrlHistogram.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvmodel/KVCameraDependentModels.h"

namespace liveviewtest {

// The fake's reads of the values the live view asks for.
inline constexpr long kImageSizeApi = 0x2102, kLiveViewSizeApi = 0x3326, kSportsAndCropApi = 0x2268,
                      kFocusAreaApi = 0x2206, kAFModeApi = 0x2204, kPointsApi = 0x2258, kZoomGetApi = 0x3328,
                      kZoomSetApi = 0x3327, kLiveViewSizeSetApi = 0x3325;
inline constexpr int64_t kSingle = 32769, kZone = 32770;
// The large 3:2 image size, whose live frames have belts at the top and bottom.
inline constexpr int64_t kLarge32 = 7;

// A navigator as the live-view pane has it, which may fail on one code.
class Navigator : public KVTCtrlLiveviewNav {
public:
    void NotifyEvent(uint64_t code, uint64_t param) override {
        if (code == throwOn) throw std::runtime_error("navigator");
        KVTCtrlLiveviewNav::NotifyEvent(code, param);
    }
    uint64_t throwOn = 0;
};

class LiveviewOverFake : public ControllerOverFake {
protected:
    void SetUp() override {
        ControllerOverFake::SetUp();
        lvc = new KVTLiveviewController();
        KVTLiveviewController::Register(lvc);
        lvc->RegisterCallBack(SeenCodes::view, &view);
    }
    void TearDown() override {
        if (hist) {
            hist->RegisterCallBack(nullptr, nullptr);
            hist->Release();
        }
        if (nav) {
            nav->RegisterCallBack(nullptr, nullptr);
            nav->Release();
        }
        if (focus) focus->Release();
        lvc->RegisterCallBack(nullptr, nullptr);
        KVTLiveviewController::Register(nullptr);
        lvc->Release();
        ControllerOverFake::TearDown();
    }

    // A ZRM9A session: crop and sports finder off, the large 3:2 image size, live-view size 2,
    // one poll into the snapshot.
    void openOn(const kvmodel::ModelClass& model = CKVCameraDependentVela4::kClass) {
        openWatched(model, "ZRM9A");
        cameraHas(false, false, kLarge32, 2);
    }
    void cameraHas(bool crop, bool sportsFinder, int64_t imageSize, int64_t liveViewSize) {
        fake->SetPropValues(kSportsAndCropApi, {sportsFinder ? 2 : 0, crop ? 0x31 : 0x30});
        fake->SetPropValues(kImageSizeApi, {imageSize});
        fake->SetPropValues(kLiveViewSizeApi, {liveViewSize});
        refresh();
    }
    // The controller's watch list and the names the camera object's own tests read, polled once.
    void refresh() {
        DeviceKeyMap l;
        lvc->GetReferenceCameraPropKeys(l);
        l.AddKeys({"ReleaseStatus", "SportsFinderMode", "CropMode", "FocusArea", "AFMode"}, false);
        pollKeys(l);
    }
    // The camera's focus state at every index.
    void focusIs(int64_t points, int64_t mode, std::vector<int64_t> area) {
        fake->SetPropValues(kPointsApi, {points});
        fake->SetPropValues(kAFModeApi, {mode});
        fake->SetPropValues(kFocusAreaApi, area);
        for (int i = 0; i <= 4; ++i) {
            fake->SetValues("AFMode #" + std::to_string(i), {mode});
            fake->SetValues("FocusArea #" + std::to_string(i), area);
        }
    }

    Navigator* linkNavigator(bool liveShown) {
        nav = new Navigator();
        nav->SetLiveMode(liveShown);
        nav->RegisterCallBack(SeenCodes::view, &navSeen);
        return nav;
    }
    KVTCtrlHistogram* linkHistogram(bool shown) {
        hist = new KVTCtrlHistogram();
        hist->SetShowCtrl(shown);
        hist->RegisterCallBack(SeenCodes::view, &histSeen);
        return hist;
    }
    KVTCtrlFocusSetting* linkFocusSetting() {
        focus = new KVTCtrlFocusSetting();
        return focus;
    }
    // The next frame the session answers.
    void frameWaiting(const std::string& bytes) { fake->SetText("IKorvLR::GetLiveVIewImage", bytes); }
    std::string frame() {
        return std::string(reinterpret_cast<const char*>(lvc->m_FrameBuffer.data()),
                           static_cast<size_t>(lvc->m_nFrameLength.load()));
    }
    void everyoneForgets() {
        view.take();
        navSeen.take();
        histSeen.take();
        events.take();
        fake->ClearJournal();
    }
    // The camera's through-zoom writes and live-view steps, in order.
    std::string cameraSteps() {
        std::string s;
        for (const fakekorvlr::Call& c : fake->Journal()) {
            std::string one;
            if (c.name == "KLR_SetProp" && c.args.size() >= 3 && c.args[0] == kZoomSetApi)
                one = "Zoom=" + std::to_string(c.args[2]);
            else if (c.name == "KLR_SetProp" && c.args.size() >= 3 && c.args[0] == 0x2205)
                one = "Area";
            else if (c.name == "IKorvLR::SetAppStartLiveView")
                one = "Start";
            else if (c.name == "IKorvLR::SetAppStopLiveView")
                one = "Stop";
            if (!one.empty()) s += (s.empty() ? "" : " ") + one;
        }
        return s;
    }

    KVTLiveviewController* lvc = nullptr;
    Navigator* nav = nullptr;
    KVTCtrlHistogram* hist = nullptr;
    KVTCtrlFocusSetting* focus = nullptr;
    SeenCodes view, navSeen, histSeen;
};

}  // namespace liveviewtest
