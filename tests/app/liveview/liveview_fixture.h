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
inline constexpr long kFocusModeApi = 0x2202, kImageSizeApi = 0x2102, kLiveViewSizeApi = 0x3326, kSportsAndCropApi = 0x2268,
                      kFocusAreaApi = 0x2206, kAFModeApi = 0x2204, kPointsApi = 0x2258, kZoomGetApi = 0x3328,
                      kZoomSetApi = 0x3327, kLiveViewSizeSetApi = 0x3325;
inline constexpr int64_t kSingle = 32769, kZone = 32770;
// The large 3:2 image size, whose live frames have belts at the top and bottom.
inline constexpr int64_t kLarge32 = 7;

// A model the live view is tried on, with the product name it opens as.
struct Model {
    const char* name;
    const kvmodel::ModelClass* cls;
    const char* product;
};
inline const Model kCommon{"common", &CKVCameraDependentCommon::kClass, "X-100"};
inline const Model kPell1{"Pell-1", &CKVCameraDependentPell1::kClass, "Pell-1"};
inline const Model kQuill2{"Quill-2", &CKVCameraDependentQuill2::kClass, "Quill-2"};
// Keeps its AF settings per focus mode.
inline const Model kZRM9A{"ZRM9A", &CKVCameraDependentVela4::kClass, "ZRM9A"};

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
        dropLinked();
        if (camera) camera->RemoveEventCallback(kShootingKey);
        lvc->RegisterCallBack(nullptr, nullptr);
        KVTLiveviewController::Register(nullptr);
        lvc->Release();
        ControllerOverFake::TearDown();
    }

    // The linked controllers released (they keep the camera object they were made with).
    void dropLinked() {
        if (hist) {
            hist->RegisterCallBack(nullptr, nullptr);
            hist->Release();
            hist = nullptr;
        }
        if (nav) {
            nav->RegisterCallBack(nullptr, nullptr);
            nav->Release();
            nav = nullptr;
        }
        if (focus) focus->Release();
        focus = nullptr;
    }
    // Another session from scratch, on another model: the camera object made again.
    void reopen(const kvmodel::ModelClass& model, const char* product) {
        dropLinked();
        if (camera) camera->RemoveEventCallback(kShootingKey);
        if (camera) camera->RemoveEventCallback(kEventsKey);
        lvc->RegisterCallBack(nullptr, nullptr);
        KVTLiveviewController::Register(nullptr);
        lvc->Release();
        restart();
        lvc = new KVTLiveviewController();
        KVTLiveviewController::Register(lvc);
        lvc->RegisterCallBack(SeenCodes::view, &view);
        openWatched(model, product);
    }

    // A ZRM9A session: crop and sports finder off, the large 3:2 image size, live-view size 2,
    // one poll into the snapshot.
    void openOn(const kvmodel::ModelClass& model = CKVCameraDependentVela4::kClass) {
        openWatched(model, "ZRM9A");
        cameraHas(false, false, kLarge32, 2);
    }
    // A session from scratch on the model with live view running in focus mode 3 at the
    // camera's zoom: single-point AF at the centre on the coarse grid, the live image's aspect
    // 3:2, the navigator showing live view, the focus sizes read.
    void openLive(const Model& m, int64_t cameraZoom = 1, int64_t focusMode = 3) {
        if (camera)
            reopen(*m.cls, m.product);
        else
            openWatched(*m.cls, m.product);
        cameraHas(false, false, kLarge32, 2);
        lvc->SetAspect(3, 2);
        linkNavigator(true);
        linkFocusSetting();
        focusIs(camera->GetDefaultNumberFocusPoint(), kSingle, {0, 0, 1});
        fake->SetValues(fakekorvlr::kZoomFollows, {1});
        fake->SetPropValues(kFocusModeApi, {focusMode});
        fake->SetPropValues(kZoomGetApi, {cameraZoom});
        fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
        refresh();
        focus->NotifyEvent(101, 0);
        camera->BackupAFSettingsAll();
        lvc->m_nZoom = cameraZoom == 1 ? 100 : 250;
        noteShooting();
        everyoneForgets();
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
        l.AddKeys({"ReleaseStatus", "SportsFinderMode", "CropMode", "FocusArea", "AFMode", "FocusMode", "FocusSizeSingle",
                   "FocusSizeZone"},
                  false);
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
    // The camera calls of the click operations and the suspension, in order, each one word:
    // "Stop" and "Start" (live view), "Zoom=2" (the through zoom), "Area0=3,-1,1" (the focus
    // area of index 0, as x, y and size), "AF1=32769" (the AF mode of index 1; "AF" without
    // an index), "Points=4", "FocusMode=1", "Release=0x9300", and the camera's events 105 and
    // 106 in their place once noteShooting() was called; with session also "CanShoot=0",
    // "MFAssist" (its restore) and "Priority=1".
    std::string steps(bool session = false) {
        std::string s;
        for (const fakekorvlr::Call& c : fake->Journal()) {
            std::string one;
            const auto hex = [](int64_t v) {
                char b[24];
                std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
                return std::string(b);
            };
            if (c.name == "KLR_SetProp" && c.args.size() >= 3) {
                const int64_t code = c.args[0], count = c.args[1];
                if (code == kZoomSetApi) one = "Zoom=" + std::to_string(c.args[2]);
                else if (code == 0x2205) one = "Area" + std::to_string(c.args[2]) + "=" + c.text;
                else if (code == 0x2203 && count == 1) one = "AF=" + std::to_string(c.args[2]);
                else if (code == 0x2203 && c.args.size() >= 4)
                    one = "AF" + std::to_string(c.args[2]) + "=" + std::to_string(c.args[3]);
                else if (code == 0x2257) one = "Points=" + std::to_string(c.args[2]);
                else if (code == 0x2201) one = "FocusMode=" + std::to_string(c.args[2]);
            } else if (c.name == "IKorvLR::AppRelease" && !c.args.empty()) {
                one = "Release=" + hex(c.args[0]);
            } else if (c.name == "Shoot") {
                one = "Shoot";
            } else if (c.name == "IKorvLR::SetAppStartLiveView") {
                one = "Start";
            } else if (c.name == "IKorvLR::SetAppStopLiveView") {
                one = "Stop";
            } else if (c.name == "IKorvLR::SetAppLiveViewMode" && c.args.size() >= 2) {
                one = "Mode=" + std::to_string(c.args[0]) + std::to_string(c.args[1]);
            } else if (c.name == "note" && (c.text == "105" || c.text == "106")) {
                one = c.text;
            } else if (session && c.name == "IKorvLR::SetCanShoot" && !c.args.empty()) {
                one = "CanShoot=" + std::to_string(c.args[0]);
            } else if (session && c.name == "IKorvLR::RestoreMFAssistMode") {
                one = "MFAssist";
            } else if (session && c.name == "IKorvLR::SetAppCameraPriorityMode" && !c.args.empty()) {
                one = "Priority=" + std::to_string(c.args[0]);
            }
            if (!one.empty()) s += (s.empty() ? "" : " ") + one;
        }
        return s;
    }
    // The camera's 105 and 106 go into the fake's journal from here on.
    void noteShooting() {
        camera->AddEventCallback(kShootingKey, &LiveviewOverFake::noteShootingEvent, fake);
    }
    static int64_t noteShootingEvent(uint64_t, int64_t code, void* context) {
        if (code == KVT_EVENTTYPE_SHOOT_START || code == KVT_EVENTTYPE_SHOOT_END)
            static_cast<fakekorvlr::Control*>(context)->Note(std::to_string(code));
        return 0;
    }
    static constexpr uint64_t kShootingKey = 2;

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
