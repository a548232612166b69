// The camera-controls controller over the fake session bundle with the recording live view:
// instance, events, watch list, descriptor reloads, exposure, white balance, focus limiter.
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "camera_on_step_clock.h"
#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "recording_liveview.h"

namespace {

const kvmodel::ModelClass kModel = {
    .className = "CameraControls",
    .base = &CKVCameraDependentVela4::kClass,
    .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST | MODELCAP_FOCUS_LIMITER | MODELCAP_MODE};

// Camera events and view calls as one text each.
struct Seen {
    std::mutex m;
    std::vector<int64_t> codes;
    void add(int64_t c) {
        std::lock_guard<std::mutex> g(m);
        codes.push_back(c);
    }
    std::string take() {
        std::lock_guard<std::mutex> g(m);
        std::string s;
        for (int64_t e : codes) s += (s.empty() ? "" : ",") + std::to_string(e);
        codes.clear();
        return s;
    }
    static int64_t event(uint64_t, int64_t code, void* ctx) {
        static_cast<Seen*>(ctx)->add(code);
        return 0;
    }
    static int64_t view(uint64_t code, void* ctx, uint64_t, uint64_t) {
        static_cast<Seen*>(ctx)->add(static_cast<int64_t>(code));
        return 0;
    }
};

// The view codes of the focus limiter, by name in the expectations.
const std::string kPanel = std::to_string(KVT_EVENTTYPE_FOCUSLIMITER_PANEL);
const std::string kPanelTemp = std::to_string(KVT_EVENTTYPE_FOCUSLIMITER_PANEL_TEMPORARY);
const std::string kMarkerB = std::to_string(KVT_EVENTTYPE_FOCUSLIMITER_MARKER_B);
const std::string kMarkerTemp = std::to_string(KVT_EVENTTYPE_FOCUSLIMITER_MARKER_TEMPORARY);

class CameraCtrl : public CameraOnStepClock {
protected:
    void openOn(const char* product = "ZRM9A") {
        openModel(kModel, product);
        _CAMERA_CONDITION b{};
        std::snprintf(b.cameraName, sizeof b.cameraName, "KORVALUX %s", product);
        std::snprintf(b.apertureText, sizeof b.apertureText, "5.6");
        b.aperture = 560;
        b.shutterSpeed = ShutterSpeedValueNames[5].value;
        fake->SetBaseCondition(b);
        fake->SetList("KLR_CapShutterSpeed", {ShutterSpeedValueNames[3].value, ShutterSpeedValueNames[5].value});
        camera->AddEventCallback(1, Seen::event, &events);
    }
    void TearDown() override {
        if (ctrl) {
            ctrl->RegisterCallBack(nullptr, nullptr);
            ctrl->Release();
            ctrl = nullptr;
        }
        if (camera) camera->RemoveEventCallback(1);
        CameraOnStepClock::TearDown();
    }
    // The controller, made on the open camera, with the recording view.
    KVTCtrlCamera* make() {
        ctrl = new KVTCtrlCamera();
        ctrl->RegisterCallBack(Seen::view, &view);
        return ctrl;
    }
    // Polls the controller's watch list once into the camera object's snapshot.
    void watch() {
        ctrl->SetShowCtrl(true);
        DeviceKeyMap l;
        ctrl->GetReferenceCameraPropKeys(l);
        camera->SetDeviceKeyMap(l);
        KVCAMERA_CONDITION c;
        ASSERT_EQ(camera->GetCameraCondition(c, false, false), 0);
    }
    // The fake's calls of these names with their first argument (the code for the generic
    // property calls), in order, a call retried in a row shown once.
    std::string journal(const std::set<std::string>& names) {
        std::string s, last;
        for (const fakekorvlr::Call& c : fake->Journal()) {
            if (!names.count(c.name)) continue;
            const bool generic = c.name == "KLR_SetProp" || c.name == "KLR_GetProp";
            // Addresses are left out.
            std::string arg = c.args.empty() || c.args[0] > 0xFFFFFF ? "" : std::to_string(c.args[0]);
            if (generic && c.args.size() >= 3) arg += ":" + std::to_string(c.args[2]);
            std::string entry = c.name + "(" + arg + ")";
            if (entry == last) continue;
            s += (s.empty() ? "" : ",") + entry;
            last = entry;
        }
        return s;
    }
    void shootMode(int64_t mode) { fake->SetValues("IKorvLR::GetShootMode", {mode}); }
    int64_t sessionShootMode() {
        std::vector<int64_t> v = fake->Values("IKorvLR::GetShootMode");
        return v.empty() ? -1 : v[0];
    }

    RecordingLiveview lv;
    Seen events, view;
    KVTCtrlCamera* ctrl = nullptr;
};

}  // namespace

// ---------------------------------------------------------------- instance

TEST(CameraCtrlInstance, OneSlotFilledOnceAndKeptByOthers) {
    KVTCtrlCamera* first = KVTCtrlCamera::GetInstance();
    EXPECT_EQ(KVTCtrlCamera::GetInstance(), first);
    EXPECT_EQ(first->GetKind(), KVT_KIND_CAMERA);
    // A second object leaves the slot; destroying it keeps the slot on the first.
    auto* second = new KVTCtrlCamera();
    EXPECT_EQ(KVTCtrlCamera::GetInstance(), first);
    second->Release();
    EXPECT_EQ(KVTCtrlCamera::GetInstance(), first);
    // The last reference gone: the next ask makes a new one.
    first->Release();
    KVTCtrlCamera* again = KVTCtrlCamera::GetInstance();
    ASSERT_NE(again, nullptr);
    again->Release();
}

TEST(CameraCtrlInstance, TwoThreadsAskingFirstGetOneObject) {
    for (int round = 0; round < 20; ++round) {
        KVTCtrlCamera* seen[2] = {};
        std::thread a([&] { seen[0] = KVTCtrlCamera::GetInstance(); });
        std::thread b([&] { seen[1] = KVTCtrlCamera::GetInstance(); });
        a.join();
        b.join();
        ASSERT_NE(seen[0], nullptr);
        ASSERT_EQ(seen[0], seen[1]);
        seen[0]->Release();
    }
}

// ---------------------------------------------------------------- events

TEST_F(CameraCtrl, EventTable) {
    const std::string shotCalls = "IKorvLR::SetShootMode";
    struct Row {
        const char* what;
        uint64_t code;
        int64_t shootMode;        // the session's before the event
        int64_t releaseStatus;    // -1: the camera does not answer
        std::string view;         // the view's codes
        std::string cameraEvents;
        int64_t shootModeAfter;
        bool released;            // the bulb exposure was ended with a release
    };
    const std::string panel = kPanel;
    const Row rows[] = {
        {"100 fills the caches", 100, 0, 0, "100", "", 0, false},
        {"101 bulb still open", 101, 3, 0x400, "101", "", 3, false},
        {"101 bulb closed", 101, 3, 0, "101", "105,108,116,106", 1, true},
        {"101 bulb, status unreadable", 101, 3, -1, "101", "", 3, false},
        {"7 plain", 7, 0, 0, panel + ",7", "", 0, false},
        {"7 in a series", 7, 2, 0, panel + ",7", "106", 0, false},
        {"7 in a bulb exposure", 7, 3, 0x400, panel + ",7", "105,108,116,106", 1, true},
        {"107", 107, 0, 0, "107", "", 0, false},
        {"108", 108, 0, 0, "108", "", 0, false},
        {"109", 109, 0, 0, "109", "", 0, false},
        {"111", 111, 0, 0, "111", "", 0, false},
        {"118", 118, 0, 0, "118", "", 0, false},
        {"sequence changed", 0x4001, 0, 0, "16385", "", 0, false},
        {"custom WB cancel", 0x80000005, 0, 0, "2147483653", "", 0, false},
        {"105 directly", 105, 0, 0, "", "", 0, false},
        {"106 directly", 106, 0, 0, "", "", 0, false},
        {"102", 102, 0, 0, "", "", 0, false},
        {"115 release starts", 115, 0, 0, "115", "", 0, false},
        {"116 release ends", 116, 0, 0, "101," + kPanelTemp, "", 0, false},
        {"hide", KVT_EVENTTYPE_CONTROL_HIDE, 0, 0, "2147483652", "", 0, false},
    };
    openOn();
    make();
    watch();
    ctrl->NotifyEvent(101, 0);  // the limiter state read once: later events change nothing of it
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        shootMode(r.shootMode);
        if (r.releaseStatus == -1)
            fake->Script("KLR_GetReleaseStatus", std::vector<fakekorvlr::Result>(8, {-1, 0}));
        else
            fake->SetValues("KLR_GetReleaseStatus", {r.releaseStatus});
        ctrl->SetShowCtrl(true);
        const bool disabledBefore = ctrl->IsDisabled();
        fake->ClearJournal();
        events.take();
        view.take();
        ctrl->NotifyEvent(r.code, 0);
        EXPECT_EQ(view.take(), r.view);
        EXPECT_EQ(events.take(), r.cameraEvents);
        EXPECT_EQ(sessionShootMode(), r.shootModeAfter);
        EXPECT_EQ(!callsOf("KLR_Shoot").empty() || !callsOf("IKorvLR::AppRelease").empty(), r.released)
            << journal({"KLR_Shoot", "IKorvLR::AppRelease"});
        EXPECT_EQ(ctrl->IsDisabled(), disabledBefore);
        if (r.code == 100) {
            EXPECT_EQ(ctrl->GetShutterSpeed(), ShutterSpeedValueNames[5].value);
            EXPECT_EQ(ctrl->GetShutterSpeedValues().size(), 2u);
        }
        if (r.code == 115) EXPECT_TRUE(ctrl->IsLimiterUpdateSuspended());
        if (r.code == 116) EXPECT_FALSE(ctrl->IsLimiterUpdateSuspended());
        if (r.code == 7) {
            EXPECT_EQ(ctrl->GetFocusLimiterMode(), -1);
            EXPECT_EQ(ctrl->GetAFLockBit(), -1);
            EXPECT_FALSE(ctrl->IsLimiterPanelFixed());
        }
        if (r.code == KVT_EVENTTYPE_CONTROL_HIDE) EXPECT_FALSE(ctrl->IsShowCtrl());
        fake->Script("KLR_GetReleaseStatus", {});
    }
}

TEST_F(CameraCtrl, WatchListAndRunningSequence) {
    const std::vector<std::string> want = {
        "CommandDialStatus", "ShutterSpeed",  "BulbShoot",      "Aperture",         "Sensitivity",  "WBMode",
        "WBTune",            "WBColorTemp",   "ExposureBias",   "Mode",             "AEMode",       "MeteringMode",
        "FocusMode",         "DynamicRange",  "ReleaseStatus",  "FocusPos",         "InterlockAEAFArea",
        "Copyright",         "UserComment",   "FocusSizeSingle", "FocusSizeZone",   "CustomWBSize", "CustomWBMode1",
        "CustomWBMode2",     "CustomWBMode3", "CustomWBMode4",  "CustomWBMode5",    "CapRelease",   "FocusLimiterMode",
        "FocusLimiter",      "FocusLimiterPos", "FocusScaleUnit"};
    openOn();
    make();
    auto names = [](const DeviceKeyMap& l) {
        std::vector<std::string> n;
        for (const DeviceKeyItem& i : l) n.push_back(i.name);
        return n;
    };
    DeviceKeyMap hidden;
    ctrl->GetReferenceCameraPropKeys(hidden);
    EXPECT_TRUE(hidden.empty());
    ctrl->SetShowCtrl(true);
    DeviceKeyMap fresh;
    ctrl->GetReferenceCameraPropKeys(fresh);
    EXPECT_EQ(names(fresh), want);
    // Names already listed stay once, where they were.
    DeviceKeyMap some;
    some.AddKey("FocusLimiter", false);
    some.AddKey("Battery", false);
    ctrl->GetReferenceCameraPropKeys(some);
    std::vector<std::string> got = names(some);
    std::vector<std::string> expected = {"FocusLimiter", "Battery"};
    for (const std::string& n : want)
        if (n != "FocusLimiter") expected.push_back(n);
    EXPECT_EQ(got, expected);

    KVTCtrlCamera other;  // any controller stands in for a series
    view.take();
    ctrl->SetRunningSequence(&other);
    EXPECT_EQ(view.take(), "16385");
    ctrl->SetRunningSequence(&other);
    EXPECT_EQ(view.take(), "");
    EXPECT_FALSE(ctrl->IsRunningSequenceBracketing());
    ctrl->SetRunningSequence(nullptr);
    EXPECT_EQ(view.take(), "16385");
    ctrl->SetRunningSequence(nullptr);
    EXPECT_EQ(view.take(), "");
    other.RegisterCallBack(nullptr, nullptr);
}

TEST_F(CameraCtrl, ReloadDescriptorAroundLiveView) {
    struct Row {
        const char* what;
        int64_t startResult;
        std::string camera;    // the fake's live-view and zoom calls
        std::string liveview;  // the live-view controller's calls
    };
    const std::string stop = "IKorvLR::SetAppStopLiveView()", start = "IKorvLR::SetAppStartLiveView(0)";
    const std::string zoom1 = "KLR_SetProp(13095:1)", zoom3 = "KLR_SetProp(13095:3)";
    const Row rows[] = {
        {"restart works", 0, stop + "," + zoom1 + ",KLR_CapShutterSpeed()," + zoom3 + "," + start, ""},
        {"restart fails", -1, stop + "," + zoom1 + ",KLR_CapShutterSpeed()," + zoom3 + "," + start + "," + zoom1,
         "StopLiveView(1,1,1,0),SetZoom(100,1,1,1)"},
    };
    openOn();
    make();
    watch();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
        fake->SetPropValues(0x3328, {3});
        fake->SetList("KLR_CapShutterSpeed", {ShutterSpeedValueNames[3].value});
        // Failing until the restart's time-out.
        if (r.startResult)
            fake->Script("IKorvLR::SetAppStartLiveView", std::vector<fakekorvlr::Result>(10002, {r.startResult, 0}));
        fake->ClearJournal();
        lv.take();
        ctrl->ReloadDevicePropDesc("ShutterSpeed");
        EXPECT_EQ(journal({"IKorvLR::SetAppStopLiveView", "IKorvLR::SetAppStartLiveView", "KLR_SetProp",
                           "KLR_CapShutterSpeed"}),
                  r.camera);
        EXPECT_EQ(lv.takeJoined(), r.liveview);
        EXPECT_EQ(ctrl->GetShutterSpeedValues(), std::vector<long>{ShutterSpeedValueNames[3].value});
    }
}
