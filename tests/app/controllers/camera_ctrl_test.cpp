// The camera-controls controller over the fake session bundle with the recording live view:
// instance, events, watch list, descriptor reloads, exposure, white balance, focus limiter.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstring>
#include <set>
#include <thread>

#include "controller_over_fake.h"
#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvmodel/KVCameraDependentModels.h"

namespace {

// The capability word is spelled out here, so a row can expect focus-limiter codes: with
// MODELCAP_FOCUS_LIMITER set, event 7 puts the panel code in front of its own, and event 116 adds
// the temporary panel code after 101.
const kvmodel::ModelClass kModel = {
    .className = "CameraControls",
    .base = &CKVCameraDependentVela4::kClass,
    .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST | MODELCAP_FOCUS_LIMITER | MODELCAP_MODE};

// The view codes of the focus limiter, by name in the expectations.
const std::string kPanel = std::to_string(KVT_EVENTTYPE_FOCUSLIMITER_PANEL);
const std::string kPanelTemp = std::to_string(KVT_EVENTTYPE_FOCUSLIMITER_PANEL_TEMPORARY);
const std::string kMarkerB = std::to_string(KVT_EVENTTYPE_FOCUSLIMITER_MARKER_B);
const std::string kMarkerTemp = std::to_string(KVT_EVENTTYPE_FOCUSLIMITER_MARKER_TEMPORARY);

// The same without the focus limiter, where a refresh tells the view 101 alone.
const kvmodel::ModelClass kPlainModel = {.className = "CameraControlsPlain",
                                         .base = &CKVCameraDependentVela4::kClass,
                                         .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST | MODELCAP_MODE};

// Fixture for the tests below. The usual order is openOn, make, watch, then NotifyEvent: the
// controller is built on an open camera, the poll fills the camera object's snapshot, and the
// event makes the controller take its values from there. Leaving out watch leaves the controller
// without new values.
class CameraCtrl : public ControllerOverFake {
protected:
    // Opens the fake camera with one consistent condition: the aperture text 5.6 goes with the
    // number 560, and the current shutter speed is entry 5 of the table. Only entries 3 and 5 are
    // offered, which leaves entry 4 as a speed the application knows but this camera refuses.
    // Tests that need other values change base and set it again.
    void openOn(const char* product = "ZRM9A", const kvmodel::ModelClass& model = kModel) {
        openModel(model, product);
        std::snprintf(base.cameraName, sizeof base.cameraName, "KORVALUX %s", product);
        std::snprintf(base.apertureText, sizeof base.apertureText, "5.6");
        base.aperture = 560;
        base.shutterSpeed = ShutterSpeedValueNames[5].value;
        fake->SetBaseCondition(base);
        fake->SetList("KLR_CapShutterSpeed", {ShutterSpeedValueNames[3].value, ShutterSpeedValueNames[5].value});
        watchEvents();
    }
    // The callback goes first, because it points at the fixture's view and Release could otherwise
    // still report into it. A test that released its own controller has set ctrl to null and is
    // skipped here. The base fixture is taken down last, since the controller works on its camera.
    void TearDown() override {
        if (ctrl) {
            ctrl->RegisterCallBack(nullptr, nullptr);
            ctrl->Release();
            ctrl = nullptr;
        }
        ControllerOverFake::TearDown();
    }
    // The controller, made on the open camera, with the recording view.
    KVTCtrlCamera* make() {
        // This overwrites ctrl without releasing it, so a test that makes one controller per row
        // must release the old one and set ctrl to null before the next call.
        ctrl = new KVTCtrlCamera();
        ctrl->RegisterCallBack(SeenCodes::view, &view);
        return ctrl;
    }
    // Polls the controller's watch list once into the camera object's snapshot.
    void watch() {
        // Showing has to come before the list is asked for: a hidden controller adds no names, and
        // the poll would then read nothing for it.
        ctrl->SetShowCtrl(true);
        DeviceKeyMap l;
        ctrl->GetReferenceCameraPropKeys(l);
        pollKeys(l);
    }
    void shootMode(int64_t mode) { fake->SetValues("IKorvLR::GetShootMode", {mode}); }
    int64_t sessionShootMode() {
        std::vector<int64_t> v = fake->Values("IKorvLR::GetShootMode");
        // -1 stands for a session without a stored shoot mode, so it can't be mistaken for mode 0,
        // which the tables expect after an ended exposure.
        return v.empty() ? -1 : v[0];
    }

    // Kept as a member so that a test can change a single field, such as the exposure bias, and
    // hand the whole condition to the fake again.
    _CAMERA_CONDITION base{};
    SeenCodes view;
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
    // Only non-null is checked. Comparing with the old pointer would prove nothing, because a new
    // object may be placed at the freed address.
    KVTCtrlCamera* again = KVTCtrlCamera::GetInstance();
    ASSERT_NE(again, nullptr);
    again->Release();
}

// Each round starts both threads against an empty slot, so the object's creation itself is
// contested. The single Release at the end of a round is what empties the slot again; without it
// the later rounds would only find the existing object. Twenty rounds give the race more chances
// to show.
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
    // On event 7 the limiter state is reset before the event is passed on, so the view gets the
    // panel code ahead of the 7.
    const std::string panel = kPanel;
    // View codes are recorded in decimal: 16385 is 0x4001 and 2147483653 is 0x80000005. In the
    // bulb rows shoot mode 3 is an exposure under way. Event 101 ends it only when the status was
    // read and lacks 0x400; a failed read leaves it running. Event 7 ends it even with 0x400 still
    // reported, and the shoot mode goes back to 0.
    const Row rows[] = {
        {"100 fills the caches", 100, 0, 0, "100", "", 0, false},
        {"101 bulb still open", 101, 3, 0x400, "101", "", 3, false},
        // The end release's own 105/106, then the controller's 106.
        {"101 bulb closed", 101, 3, 0, "101", "105,108,116,106,106", 0, true},
        {"101 bulb, status unreadable", 101, 3, -1, "101", "", 3, false},
        {"7 plain", 7, 0, 0, panel + ",7", "", 0, false},
        // Shoot mode 2 without a registered series: nothing to stop.
        {"7 in a series' mode, none registered", 7, 2, 0, panel + ",7", "", 2, false},
        {"7 in a bulb exposure", 7, 3, 0x400, panel + ",7", "105,108,116,106,106", 0, true},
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
        // An unreadable status needs a queue of failures, because one event may ask more than
        // once; eight keep every ask in the row failing. The queue is emptied at the end of the
        // row so that leftovers don't fail the next one.
        if (r.releaseStatus == -1)
            fake->Script("KLR_GetReleaseStatus", std::vector<fakekorvlr::Result>(8, {-1, 0}));
        else
            fake->SetValues("KLR_GetReleaseStatus", {r.releaseStatus});
        ctrl->SetShowCtrl(true);
        // Taken before the event and compared after it, since none of these codes may change
        // whether the controller is disabled.
        const bool disabledBefore = ctrl->IsDisabled();
        // The setup above can itself cause calls and codes, so all three recorders are emptied
        // right before the event. What they hold afterwards comes from the event alone.
        fake->ClearJournal();
        events.take();
        view.take();
        ctrl->NotifyEvent(r.code, 0);
        EXPECT_EQ(view.take(), r.view);
        EXPECT_EQ(events.take(), r.cameraEvents);
        EXPECT_EQ(sessionShootMode(), r.shootModeAfter);
        // A release may reach the session by either of two calls, so one of them is enough. With
        // released false, both must be absent.
        EXPECT_EQ(!callsOf("KLR_Shoot").empty() || !callsOf("IKorvLR::AppRelease").empty(), r.released)
            << journal({"KLR_Shoot", "IKorvLR::AppRelease"});
        EXPECT_EQ(ctrl->IsDisabled(), disabledBefore);
        if (r.code == 100) {
            EXPECT_EQ(ctrl->GetShutterSpeed(), ShutterSpeedValueNames[5].value);
            EXPECT_EQ(ctrl->GetShutterSpeedValues().size(), 2u);
        }
        // The order of these two rows matters: 115 suspends the limiter updates, and the 116 that
        // follows lifts the suspension.
        if (r.code == 115) EXPECT_TRUE(ctrl->IsLimiterUpdateSuspended());
        if (r.code == 116) EXPECT_FALSE(ctrl->IsLimiterUpdateSuspended());
        if (r.code == 7) {
            EXPECT_EQ(ctrl->GetFocusLimiterMode(), -1);
            EXPECT_EQ(ctrl->GetAFLockBit(), -1);
            EXPECT_FALSE(ctrl->IsLimiterPanelFixed());
        }
        EXPECT_TRUE(ctrl->IsShowCtrl());  // hiding is the view's; the flag stays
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
    // The controller has just been made and not yet shown, so its list has to stay empty. This
    // keeps a hidden controller from adding to the poll.
    DeviceKeyMap hidden;
    ctrl->GetReferenceCameraPropKeys(hidden);
    EXPECT_TRUE(hidden.empty());
    ctrl->SetShowCtrl(true);
    DeviceKeyMap fresh;
    ctrl->GetReferenceCameraPropKeys(fresh);
    // The comparison includes the order, so a name added to the controller's list must go at the
    // same position in want.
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
    // The code 16385 (0x4001) is sent only on a change. Setting, setting the same again, clearing
    // and clearing again give one code, none, one and none. The clearing also matters for
    // lifetime: other is a local object and is gone before TearDown releases ctrl.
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

// Reloading a descriptor while live view runs takes live view down, sets the camera zoom to 1,
// reads the list, puts the old zoom back and starts live view again. If the restart fails, the
// zoom returns to 1 and the live-view controller is told to stop and go to 100, so that neither
// side keeps a zoom for a picture that isn't there.
TEST_F(CameraCtrl, ReloadDescriptorAroundLiveView) {
    struct Row {
        const char* what;
        int64_t startResult;
        std::string camera;    // the fake's live-view and zoom calls
        std::string liveview;  // the live-view controller's calls
    };
    const std::string stop = "IKorvLR::SetAppStopLiveView()", start = "IKorvLR::SetAppStartLiveView(0)";
    // 13095 is 0x3327, the code the zoom is written with. The zoom is read through 0x3328, which
    // each row sets to 3; that is where the 3 written back after the reload comes from.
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
        // One speed instead of the two from openOn, so the check at the end of the row tells a
        // reloaded list from the old cached one.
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

// ---------------------------------------------------------------- exposure

TEST_F(CameraCtrl, ExposureBiasPositionsPackingAndCommandDial) {
    std::vector<int64_t> fifteen;
    // Gives 15 values from -70 to 70 in steps of 10. Position 7 holds 0, the middle, and -30 sits
    // at position (-30 + 70) / 10 = 4.
    for (int i = -70; i <= 70; i += 10) fifteen.push_back(i);
    struct Row {
        const char* what;
        std::vector<int64_t> allowed;
        int64_t reportedCount;  // what the count query says
        bool read;              // the current value was read
        int64_t current;
        long index, maxIndex;
    };
    // An empty list gives -1 for both positions, even though the count query claims one entry.
    // Without a read value the index is the middle, 14 / 2 = 7. A value that was read but isn't in
    // the list, such as 5, falls back to 0 while the maximum stays 14.
    const Row rows[] = {
        {"empty list, not read", {}, 1, false, 0, -1, -1},
        {"empty list, read", {}, 1, true, 0, -1, -1},
        {"not read: the middle", fifteen, 15, false, 0, 7, 14},
        {"read, in the list", fifteen, 15, true, -30, 4, 14},
        {"read, not in the list", fifteen, 15, true, 5, 0, 14},
    };
    openOn("ZRM9A", kPlainModel);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake->SetList("KLR_CapExposureBias", r.allowed, r.reportedCount);
        // The allowed values are cached in the camera object. Without this reload the new
        // controller would still get the list of the previous row.
        camera->UpdateCachedDevicePropDesc("ExposureBias");
        base.exposureBias = r.current;
        // The result field, not the value, says whether the bias was read: the first two rows both
        // carry the value 0 and differ only here.
        base.exposureBiasResult = r.read ? 0 : -1;
        fake->SetBaseCondition(base);
        make();
        watch();
        ctrl->NotifyEvent(100, 0);
        EXPECT_EQ(ctrl->GetExposureBiasIndex(), r.index);
        EXPECT_EQ(ctrl->GetExposureBiasMaxIndex(), r.maxIndex);
        // The -5 would remain visible if the call left either one unwritten. For an empty list the
        // range comes out as 0 to -1, so a caller has to check the maximum before using it.
        long min = -5, max = -5;
        ctrl->GetExposureBiasIndexRange(&min, &max);
        EXPECT_EQ(min, 0);
        EXPECT_EQ(max, r.maxIndex);
        ctrl->RegisterCallBack(nullptr, nullptr);
        ctrl->Release();
        ctrl = nullptr;
    }

    // Mode goes into the upper half and the AE mode into the low 16 bits: 4 shifted left by 16 is
    // 0x40000, and adding 3 gives 0x40003.
    EXPECT_EQ(KVTCtrlCamera::PackModeAndAEMode(4, 3), 0x40003);
    EXPECT_EQ(KVTCtrlCamera::UnpackMode(0x40003), 4);
    EXPECT_EQ(KVTCtrlCamera::UnpackAEMode(0x40003), 3);

    // The command dial: false for all four before a read, then field by field.
    make();
    EXPECT_FALSE(ctrl->IsShutterSpeedSetByCommandDial() || ctrl->IsExposureBiasSetByCommandDial() ||
                 ctrl->IsSensitivitySetByCommandDial() || ctrl->IsApertureSetByCommandDial());
    // Two of the four flags are set. Shutter speed and sensitivity must then come out true while
    // exposure bias and aperture stay false, so one dial flag can't stand for all of them.
    fake->SetPropValues(0x216e, {1, 0, 1, 0});
    watch();
    ctrl->NotifyEvent(101, 0);
    EXPECT_TRUE(ctrl->IsShutterSpeedSetByCommandDial());
    EXPECT_FALSE(ctrl->IsExposureBiasSetByCommandDial());
    EXPECT_TRUE(ctrl->IsSensitivitySetByCommandDial());
    EXPECT_FALSE(ctrl->IsApertureSetByCommandDial());
}

TEST_F(CameraCtrl, GuardedWritesAndExposureBiasByIndex) {
    openOn("ZRM9A", kPlainModel);
    fake->SetList("KLR_CapExposureBias", {-30, 0, 30});
    make();
    watch();
    ctrl->NotifyEvent(100, 0);
    const std::set<std::string> writes = {"KLR_SetShutterSpeed", "KLR_SetExposureBias"};
    struct Row {
        const char* what;
        std::function<void()> act;
        std::string written, view, cameraEvents;
    };
    // The offered biases -30, 0 and 30 have the indexes 0 to 2, so 3 is just past the end and
    // index 2 writes 30. A refused write sends the view 101, which makes it show the value still
    // in force. Refused bias writes also report 105 and 106 although nothing reaches the camera; a
    // refused shutter speed reports neither.
    const Row rows[] = {
        {"shutter speed not offered", [&] { ctrl->SetShutterSpeed(ShutterSpeedValueNames[4].value); }, "", "101", ""},
        {"shutter speed offered", [&] { ctrl->SetShutterSpeed(ShutterSpeedValueNames[3].value); },
         "KLR_SetShutterSpeed(" + std::to_string(ShutterSpeedValueNames[3].value) + ")", "", "105,106"},
        {"bias at the end of the list", [&] { ctrl->SetExposureBiasByIndex(3); }, "", "101", "105,106"},
        {"bias at a negative index", [&] { ctrl->SetExposureBiasByIndex(-1); }, "", "101", "105,106"},
        {"bias by index", [&] { ctrl->SetExposureBiasByIndex(2); }, "KLR_SetExposureBias(30)", "", "105,106"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake->ClearJournal();
        view.take();
        events.take();
        r.act();
        EXPECT_EQ(journal(writes), r.written);
        EXPECT_EQ(view.take(), r.view);
        EXPECT_EQ(events.take(), r.cameraEvents);
    }
}

TEST_F(CameraCtrl, ModeAndAEModeChange) {
    const std::set<std::string> writes = {"KLR_SetMode", "KLR_SetAEMode", "IKorvLR::AppRelease"};
    const std::set<std::string> sections = {"IKorvLR::EnterCriticalSectionForBackup",
                                            "IKorvLR::LeaveCriticalSectionForBackup"};
    // The sections are left in the reverse order of entering. Each row is compared with this same
    // text, so a refused Mode or a failed unlock must come out through both sections too.
    const std::string balanced = "IKorvLR::EnterCriticalSectionForBackup(0),IKorvLR::EnterCriticalSectionForBackup(1),"
                                 "IKorvLR::LeaveCriticalSectionForBackup(1),IKorvLR::LeaveCriticalSectionForBackup(0)";
    struct Row {
        const char* what;
        long mode, aeMode;
        int64_t releaseStatus;
        bool releaseFails;
        int32_t zoom;
        std::string written, liveview;
        bool recheck;  // the tether service is asked to re-check the camera's condition
    };
    // Mode 4 is current in each row. Live view is suspended and resumed in all of them, also when
    // nothing is written. The camera zoom of 3 survives an AE-mode change, but in the row for Mode
    // 5 with AE mode 2 it goes back to fit. A Mode that isn't offered also stops the AE-mode
    // write, though 4 is allowed. Status 0x8000 leads to AppRelease(1) and 0x4000 to
    // AppRelease(2); if that fails, neither mode is written.
    const Row rows[] = {
        {"Mode current: the AE mode only", 4, 3, 0, false, 100, "KLR_SetAEMode(3)",
         "IsLiveViewActive(),SuspendLiveView(),ResumeLiveView(1)", true},
        {"Mode current at a camera zoom of 3: live view resumes at it", 4, 3, 0, false, 250, "KLR_SetAEMode(3)",
         "IsLiveViewActive(),SuspendLiveView(),ResumeLiveView(3)", true},
        {"new Mode, AE mode 2: a re-check instead, live view back at fit", 5, 2, 0, false, 250, "KLR_SetMode(5)",
         "IsLiveViewActive(),SuspendLiveView(),SetZoom(100,0,1,1),ResumeLiveView(1)", true},
        {"new Mode and AE mode S", 5, 4, 0, false, 100, "KLR_SetMode(5),KLR_SetAEMode(4)",
         "IsLiveViewActive(),SuspendLiveView(),ResumeLiveView(1)", true},
        {"Mode not offered", 9, 4, 0, false, 100, "", "IsLiveViewActive(),SuspendLiveView(),ResumeLiveView(1)", false},
        {"AF lock released first", 5, 4, 0x8000, false, 100, "IKorvLR::AppRelease(1),KLR_SetMode(5),KLR_SetAEMode(4)",
         "IsLiveViewActive(),SuspendLiveView(),ResumeLiveView(1)", true},
        {"AE lock that cannot be released", 5, 4, 0x4000, true, 100, "IKorvLR::AppRelease(2)",
         "IsLiveViewActive(),SuspendLiveView(),ResumeLiveView(1)", false},
    };
    openOn("ZRM9A", kPlainModel);
    fake->SetList("KLR_CapMode", {4, 5});
    fake->SetList("KLR_CapAEMode", {1, 3, 4, 6});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Set again for each row, so that every row starts from Mode 4 whatever the row before has
        // written.
        fake->SetValues("KLR_GetMode", {4});
        fake->SetValues("KLR_GetReleaseStatus", {r.releaseStatus});
        make();
        watch();
        ctrl->NotifyEvent(100, 0);
        // Queued only after event 100, so the single failure is left for the unlock inside the
        // mode change.
        if (r.releaseFails) fake->Script("IKorvLR::AppRelease", {{-1, 0}});
        lv.active = true;
        lv.m_nZoom = r.zoom;
        // The two zooms are separate numbers: a view zoom of 250 is paired here with a camera zoom
        // of 3, and ResumeLiveView is expected with the camera's.
        lv.cameraZoom = r.zoom == 250 ? 3 : 1;
        lv.take();
        fake->ClearJournal();
        // The owner's call list isn't emptied between rows. Remembering its length lets the search
        // below start at this row's calls, so a re-check from an earlier row doesn't count.
        const size_t ownerBefore = owner.calls().size();
        events.take();
        ctrl->SetModeAndAEMode(r.mode, r.aeMode);
        EXPECT_EQ(journal(writes), r.written);
        EXPECT_EQ(lv.takeJoined(), r.liveview);
        const std::string ev = events.take();
        // Only the first and last codes are fixed, because what lies between them depends on what
        // the row writes and unlocks.
        EXPECT_EQ(ev.substr(0, 3), "105") << ev;
        EXPECT_EQ(ev.substr(ev.size() - 3), "106") << ev;
        // Every backup category is left again: both session sections entered and left, in order.
        EXPECT_EQ(journal(sections), balanced);
        const std::vector<std::string> ownerCalls = owner.calls();
        EXPECT_EQ(std::find(ownerCalls.begin() + static_cast<long>(ownerBefore), ownerCalls.end(),
                            "chkCameraCondition(false)") != ownerCalls.end(),
                  r.recheck);
        ctrl->RegisterCallBack(nullptr, nullptr);
        ctrl->Release();
        ctrl = nullptr;
        fake->Script("IKorvLR::AppRelease", {});
    }
}

// Mode changes run against a poll, a property writer, a shooting thread and the event thread, all
// working on the same camera. The results in between depend on timing and aren't checked. What
// counts is that the test ends, since a deadlock would hang it, and that a plain mode change still
// works afterwards.
TEST_F(CameraCtrl, ModeChangeAgainstPollWriterAndShot) {
    openOn("ZRM9A", kModel);
    fake->SetList("KLR_CapMode", {4, 5});
    fake->SetList("KLR_CapAEMode", {1, 3, 4, 6});
    fake->SetValues("KLR_GetMode", {4});
    // 0xC000 is 0x8000 and 0x4000 together, the AF and the AE lock, so the mode changes below also
    // have locks to release.
    fake->SetValues("KLR_GetReleaseStatus", {0xC000});
    make();
    watch();
    ctrl->NotifyEvent(100, 0);
    std::atomic<bool> done{false};
    std::vector<std::thread> others;
    others.emplace_back([&] {
        while (!done) {
            KVCAMERA_CONDITION c;
            camera->GetCameraCondition(c, false, false);
        }
    });
    others.emplace_back([&] {
        for (int i = 0; !done; ++i) {
            DevicePropMap m;
            // Alternates between the two speeds openOn offers, so the value keeps changing while
            // staying within the camera's list.
            m["ShutterSpeed"].AssignLong(ShutterSpeedValueNames[i % 2 ? 3 : 5].value);
            camera->SetDeviceProp(m, true, 1000);
        }
    });
    others.emplace_back([&] {
        while (!done) camera->Shoot(1, nullptr, true, true, 1000);
    });
    others.emplace_back([&] {
        while (!done) ctrl->NotifyEvent(101, 0);  // the event thread
    });
    // Even rounds ask for Mode 5 with AE mode 4, odd rounds for Mode 4 with AE mode 3, so each
    // round asks for a pair different from the last.
    for (int i = 0; i < 8; ++i) ctrl->SetModeAndAEMode(i % 2 ? 4 : 5, i % 2 ? 3 : 4);
    // The threads loop until this is set, so it has to come before the joins.
    done = true;
    for (std::thread& t : others) t.join();
    // Every lock was left: with the locks released, the next change writes both.
    fake->SetValues("KLR_GetReleaseStatus", {0});
    fake->SetValues("KLR_GetMode", {4});
    watch();
    ctrl->NotifyEvent(101, 0);
    fake->ClearJournal();
    ctrl->SetModeAndAEMode(5, 4);
    EXPECT_EQ(journal({"KLR_SetMode", "KLR_SetAEMode"}), "KLR_SetMode(5),KLR_SetAEMode(4)");
}

// ---------------------------------------------------------------- white balance

TEST_F(CameraCtrl, WBShiftGrid) {
    // No camera is opened: the grid is plain geometry and works on a controller of its own.
    KVTCtrlCamera c;
    EXPECT_EQ(c.FindWBShiftCell(1, 1), -1);  // no grid yet
    // Before the grid: R and B stored, the marker empty.
    const WBShiftSelectPosition* before = c.SetWBShiftSelectPosition(3, -4);
    EXPECT_EQ(before->r, 3);
    EXPECT_EQ(before->b, -4);
    EXPECT_EQ(before->width + before->height + before->x + before->y, 0.0f);

    // Shifts from -9 to 9 make 19 steps each way, hence 19 * 19 = 361 cells, and a side of 190
    // makes each cell 10 wide and high.
    c.InitWBShiftCells(0, 0, 190, 190);
    EXPECT_EQ(c.GetWBShiftCellCount(), 361);
    EXPECT_FLOAT_EQ(c.GetWBShiftCells()[0].width, 10);
    EXPECT_FLOAT_EQ(c.GetWBShiftCells()[0].height, 10);
    struct Row {
        double px, py;
        int32_t cell, r, b;
    };
    // R grows with x and B with y, and cells are numbered row by row. The point 95,95 is in column
    // 9 of row 9: 9 * 19 + 9 = 180, the cell of shift 0,0. The start of the last row is 18 * 19 =
    // 342. The far edge is outside, so 190 gives -1 while 189.9 still hits a cell.
    const Row rows[] = {{95, 95, 180, 0, 0}, {0, 0, 0, -9, -9}, {189.9, 0, 18, 9, -9},
                        {0, 189.9, 342, -9, 9}, {190, 5, -1, 0, 0}, {-0.1, 5, -1, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.px) + "," + std::to_string(r.py));
        const int32_t i = c.FindWBShiftCell(r.px, r.py);
        EXPECT_EQ(i, r.cell);
        // -1 means no cell and can't be used as an index, so rows outside the grid end here.
        if (i < 0) continue;
        EXPECT_EQ(c.GetWBShiftCells()[i].shiftR, r.r);
        EXPECT_EQ(c.GetWBShiftCells()[i].shiftB, r.b);
        EXPECT_EQ(c.FindWBShiftCellByShift(r.r, r.b), i);
    }
    // A tall grid: the marker is a square of the cell's height, centred on the cell.
    c.InitWBShiftCells(0, 0, 380, 760);
    const WBShiftCellInfo& cell = c.GetWBShiftCells()[c.FindWBShiftCellByShift(9, -9)];
    const WBShiftSelectPosition* m = c.SetWBShiftSelectPosition(9, -9);
    // The cells are 380 / 19 = 20 wide and 760 / 19 = 40 high. A square of 40 centred on a cell 20
    // wide sticks out by 10 on each side, hence x minus 10, while y stays the cell's own.
    EXPECT_FLOAT_EQ(m->width, 40);
    EXPECT_FLOAT_EQ(m->height, 40);
    EXPECT_FLOAT_EQ(m->x, cell.x - 10);
    EXPECT_FLOAT_EQ(m->y, cell.y);
    c.RegisterCallBack(nullptr, nullptr);
}

TEST_F(CameraCtrl, WBTuneCustomRecordsAndSizes) {
    openOn("ZRM9A", kPlainModel);
    make();
    // Starting at 5 shows that the call really writes zeros when nothing has been read. The text
    // form tells the two cases apart: it stays empty until there is a value.
    long r = 5, b = 5;
    ctrl->GetWBTune(&r, &b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(ctrl->GetWBTuneString(), "");
    fake->SetPropValues(0x2305, {0, -2, 3});
    watch();
    ctrl->NotifyEvent(100, 0);
    ctrl->GetWBTune(&r, &b);
    EXPECT_EQ(r, -2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(ctrl->GetWBTuneString(), "R:-2 B:3");

    // The shift is offered only for the full -9 to 9 in both directions.
    fake->SetValues("KLR_CapProp 0x2324", {-9, -9, 9, 9});
    EXPECT_TRUE(ctrl->IsWBShiftAvailable());
    // One direction that reaches only from -8 to 8 is enough to withdraw the shift, even with the
    // other at its full range.
    fake->SetValues("KLR_CapProp 0x2324", {-9, -8, 9, 8});
    EXPECT_FALSE(ctrl->IsWBShiftAvailable());

    // Custom records: only the five custom modes have one.
    const std::set<std::string> recordCalls = {"KLR_GetProp:9044", "KLR_SetProp:9043"};
    struct Row {
        long mode;
        const char* name;
    };
    // The custom modes run from 0x8008 to 0x800C and are numbered from 1, so 0x800A is the third.
    // 0x8007 and 0x800D are the neighbours just outside, where an off-by-one in the range check
    // would show.
    const Row rows[] = {{2, nullptr},
                        {0x8007, nullptr},
                        {0x8008, "CustomWBMode1"},
                        {0x800A, "CustomWBMode3"},
                        {0x800C, "CustomWBMode5"},
                        {0x800D, nullptr}};
    fake->SetPropValues(0x2354, {0, 7});  // the fake fills the record's first field
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        const char* name = KVTCtrlCamera::CustomWBModeName(row.mode);
        EXPECT_STREQ(name ? name : "", row.name ? row.name : "");
        fake->ClearJournal();
        // Recognisable values, so the 1 that remains in the first field proves that a refused read
        // left the caller's record alone.
        _CUSTOM_WB_MODE rec{1, 2, 3, 4};
        const long got = ctrl->GetCustomWBMode(row.mode, &rec);
        const long set = ctrl->SetCustomWBMode(row.mode, {5, 6, 7, 8});
        const std::string m = std::to_string(row.mode);
        if (!row.name) {
            EXPECT_EQ(got, -1);
            EXPECT_EQ(set, -1);
            EXPECT_EQ(rec.lAreaX, 1);  // untouched
            EXPECT_EQ(journal(recordCalls), "");
        } else {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(set, 0);
            EXPECT_EQ(rec.lAreaX, 7);
            EXPECT_EQ(journal(recordCalls), "KLR_GetProp(9044:" + m + "),KLR_SetProp(9043:" + m + ")");
        }
    }
    // Size positions are 1-based; a size that is not allowed sits at 1.
    DeviceMap<DeviceCapInfo*> descs;
    int64_t err = 0;
    // The allowed sizes are taken from the camera object instead of being written out here, so the
    // position checks hold for whatever list the model has.
    camera->GetDevicePropDesc("CustomWBSize", descs, &err, 0);
    ASSERT_NE(static_cast<DeviceCapInfo*>(descs["CustomWBSize"]), nullptr);
    const std::vector<int64_t> sizes = descs["CustomWBSize"]->m_ValueList;
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(ctrl->GetCustomWBSizeCount(), static_cast<long>(sizes.size()));
    EXPECT_EQ(ctrl->GetCustomWBSizeIndex(sizes[0]), 1);
    EXPECT_EQ(ctrl->GetCustomWBSizeIndex(sizes[1]), 2);
    EXPECT_EQ(ctrl->GetCustomWBSizeIndex(-12345), 1);
    // A failed read: no write, the view refreshed all the same.
    fake->Script("KLR_GetProp", {{-1, 0}});
    fake->ClearJournal();
    view.take();
    // The size is one field of the mode's record, so the record has to be read before it can be
    // written back. Writing after a failed read would overwrite the measuring point with values
    // that didn't come from the camera.
    ctrl->SetCustomWBSize(0x8008, sizes[1]);
    EXPECT_EQ(journal({"KLR_SetProp:9043"}), "");
    EXPECT_EQ(view.take(), "101");
    // Mode 2 has no custom record to take a size from, and the answer is again position 1.
    EXPECT_EQ(ctrl->GetCustomWBSize(2), 1);
}

TEST_F(CameraCtrl, CustomWBMeasurementRestartsLiveView) {
    openOn("ZRM9A", kPlainModel);
    make();
    watch();
    struct Row {
        const char* what;
        int64_t release;
        int64_t start;
        std::string liveview;
    };
    const Row rows[] = {
        {"release works", 0, 0, ""},
        {"release fails", -1, 0, ""},
        {"release and restart fail", -1, -1, "StopLiveView(1,1,1,0)"},
    };
    // 32777 is 0x8009, the mode whose record is written, and 32768 is 0x8000, the release for the
    // measurement. The record must go first because it holds the measuring point. The sequence is
    // the same in all rows: a failed release must not leave live view stopped.
    const std::string calls = "KLR_SetProp(9043:32777),IKorvLR::SetAppStopLiveView(),IKorvLR::AppRelease(32768),"
                              "IKorvLR::SetAppStartLiveView(0)";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.release) fake->Script("IKorvLR::AppRelease", {{r.release, 0}});
        if (r.start)
            fake->Script("IKorvLR::SetAppStartLiveView", std::vector<fakekorvlr::Result>(10002, {r.start, 0}));
        fake->ClearJournal();
        lv.take();
        ctrl->ShootCustomWB(0x8009, {1, 2, 3, 4});
        EXPECT_EQ(journal({"KLR_SetProp:9043", "IKorvLR::SetAppStopLiveView", "IKorvLR::AppRelease",
                           "IKorvLR::SetAppStartLiveView"}),
                  calls);
        EXPECT_EQ(lv.takeJoined(), r.liveview);
        // Results left in the queues would make the next row's calls fail, so both are emptied.
        fake->Script("IKorvLR::AppRelease", {});
        fake->Script("IKorvLR::SetAppStartLiveView", {});
    }
    // Not a custom mode: nothing is sent.
    fake->ClearJournal();
    EXPECT_EQ(ctrl->ShootCustomWB(2, {1, 2, 3, 4}), -1);
    EXPECT_EQ(journal({"KLR_SetProp:9043", "IKorvLR::AppRelease"}), "");
}

// ---------------------------------------------------------------- focus limiter

namespace {

// One state of the camera's focus limiter.
struct Limiter {
    // As the rows of the state table name them, mode 1 is OFF, 2 CUSTOM, 3 PRISET_1 and 4
    // PRISET_2. In the release status the limiter looks at 0x8000, the AF lock, and current is the
    // focus position.
    int64_t mode, releaseStatus, current;
};

}  // namespace

// SetUp polls the camera but sends no event, so a test begins with a controller that hasn't taken
// over any limiter state yet.
class CameraCtrlLimiter : public CameraCtrl {
protected:
    void SetUp() override {
        CameraCtrl::SetUp();
        openOn();
        make();
        watch();
    }
    // The camera in this state, polled, then event 101; the view's codes before its 101.
    std::string to(const Limiter& l) {
        fake->SetPropValues(0x226e, {l.mode});
        fake->SetValues("KLR_GetReleaseStatus", {l.releaseStatus});
        fake->SetPropValues(0x226b, {l.current});
        // Three range records that begin with different numbers, so a test can tell which one was
        // picked: PRISET_1 has to give 1200.
        fake->SetPropValues(0x226c, {3, 1100, 1200, 1300});
        // Event 101 works from the polled snapshot, so the new values must be polled before the
        // event is sent.
        watch();
        view.take();
        ctrl->NotifyEvent(101, 0);
        std::string v = view.take();
        EXPECT_EQ(v.size() >= 3 ? v.substr(v.size() - 3) : v, "101");
        // Cuts the closing 101 together with its comma, four characters; a lone 101 leaves an
        // empty string.
        return v.size() > 4 ? v.substr(0, v.size() - 4) : "";
    }
};

TEST_F(CameraCtrlLimiter, StateTable) {
    struct Row {
        const char* what;
        Limiter from, next;
        std::string view;
        bool panel, markers;
    };
    // The panel is fixed in each mode but OFF, and in OFF too while AF is locked; the markers are
    // fixed in CUSTOM only. A change of mode or AF lock sends the panel code once, even if the
    // position changed with it. A new position alone, in OFF, sends the temporary code instead.
    // The bit 0x4000 has no effect.
    const Row rows[] = {
        {"OFF, new focus position: shown for a moment", {1, 0, 100}, {1, 0, 200}, kPanelTemp, false, false},
        {"CUSTOM to OFF, same position", {2, 0, 100}, {1, 0, 100}, kPanel, false, false},
        {"OFF to CUSTOM", {1, 0, 100}, {2, 0, 100}, kPanel, true, true},
        {"OFF to PRISET_1", {1, 0, 100}, {3, 0, 100}, kPanel, true, false},
        {"PRISET_2 with a new position", {1, 0, 100}, {4, 0, 300}, kPanel, true, false},
        {"AF locked in OFF", {1, 0, 100}, {1, 0x8000, 100}, kPanel, true, false},
        {"AF unlocked again", {1, 0x8000, 100}, {1, 0, 100}, kPanel, false, false},
        {"other release bits only", {1, 0, 100}, {1, 0x4000, 100}, "", false, false},
        {"nothing changed in CUSTOM", {2, 0, 100}, {2, 0, 100}, "", true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The result is dropped on purpose: these codes depend on the state the row before left
        // behind.
        to(r.from);
        EXPECT_EQ(to(r.next), r.view);
        EXPECT_EQ(ctrl->IsLimiterPanelFixed(), r.panel);
        EXPECT_EQ(ctrl->IsLimiterMarkerFixed(), r.markers);
        EXPECT_EQ(ctrl->GetFocusLimiterMode(), r.next.mode);
        EXPECT_EQ(ctrl->GetAFLockBit(), r.next.releaseStatus & 0x8000);
        EXPECT_EQ(ctrl->GetFocusLimiterIndicator().lCurrent, r.next.current);
    }
}

TEST_F(CameraCtrlLimiter, RangeMovieModeReleaseAndLimitWrites) {
    _SDK_FOCUS_LIMITER_INDICATOR ind{};
    int64_t range[2] = {-5, -5};
    EXPECT_EQ(ctrl->GetFocusLimiter(&ind, range), -1);  // not read yet
    EXPECT_EQ(range[0], -5);
    to({1, 0, 150});
    EXPECT_EQ(ctrl->GetFocusLimiter(&ind, range), 0);
    EXPECT_EQ(ind.lCurrent, 150);
    // In OFF the range is zero although the camera still reports its three records.
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[1], 0);
    to({3, 0, 150});
    EXPECT_EQ(ctrl->GetFocusLimiter(&ind, range), 0);
    EXPECT_EQ(range[0], 1200);  // the second range record in PRISET_1

    // Movie mode: off whatever the camera reports.
    owner.m_bMovieMode = 1;
    // The camera reports CUSTOM with AF locked, which would normally fix the panel. Movie mode
    // overrides both, so the panel fixed by PRISET_1 goes away and the mode reads 1, OFF.
    EXPECT_EQ(to({2, 0x8000, 150}), kPanel);
    EXPECT_EQ(ctrl->GetFocusLimiterMode(), 1);
    EXPECT_FALSE(ctrl->IsLimiterPanelFixed() || ctrl->IsLimiterMarkerFixed());
    owner.m_bMovieMode = 0;

    // A release with the panel fixed: the updates wait, the view is not told.
    to({2, 0, 150});
    ASSERT_TRUE(ctrl->IsLimiterPanelFixed());
    view.take();
    // With the panel fixed the view isn't told about the 115. In the event table, where the panel
    // isn't fixed, the same event does pass on its code.
    ctrl->NotifyEvent(115, 0);
    EXPECT_EQ(view.take(), "");
    EXPECT_TRUE(ctrl->IsLimiterUpdateSuspended());
    // The camera moves to OFF at 400 in the middle of the release. The event still ends in 101,
    // but mode 2 and position 150 are kept until the release is over.
    EXPECT_EQ(to({1, 0, 400}), "");  // held still
    EXPECT_EQ(ctrl->GetFocusLimiterMode(), 2);
    EXPECT_EQ(ctrl->GetFocusLimiterIndicator().lCurrent, 150);
    // The release ends: read once straight from the camera; panel fixed, so no temporary show.
    ctrl->NotifyEvent(116, 0);
    EXPECT_EQ(view.take(), "101");
    EXPECT_FALSE(ctrl->IsLimiterUpdateSuspended());
    // The position has caught up, yet no panel code was sent, and the limit write below still goes
    // out with mode 2.
    EXPECT_EQ(ctrl->GetFocusLimiterIndicator().lCurrent, 400);

    // Limit B: its marker first, the temporary markers last, limit and mode in one value.
    fake->ClearJournal();
    ctrl->SetFocusLimiterPos(2);
    const std::string v = view.take();
    EXPECT_EQ(v.substr(0, kMarkerB.size()), kMarkerB) << v;
    EXPECT_EQ(v.substr(v.size() - kMarkerTemp.size()), kMarkerTemp) << v;
    std::vector<fakekorvlr::Call> sets = callsOf("KLR_SetProp");
    // One call has to carry both the limit, 2 for B, and the mode, so the camera can't be left
    // with one of them changed and the other not. The count is asserted because the arguments are
    // indexed next.
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_GE(sets[0].args.size(), 4u);
    EXPECT_EQ(sets[0].args[0], 0x226A);
    EXPECT_EQ(sets[0].args[2], 2);
    EXPECT_EQ(sets[0].args[3], 2);  // the mode last read

    // The focus-setting pane's mode change: read again, shown as the new mode says.
    fake->SetPropValues(0x226b, {500});
    // There is no poll between setting 500 and this call, so the value can only show up if the
    // method reads the camera itself. The view gets 101 before the panel code here, the reverse of
    // the order in a refresh.
    ctrl->UpdateFocusLimiterMode(3);
    EXPECT_EQ(view.take(), "101," + kPanel);
    EXPECT_EQ(ctrl->GetFocusLimiterIndicator().lCurrent, 500);
    EXPECT_TRUE(ctrl->IsLimiterPanelFixed());
    EXPECT_FALSE(ctrl->IsLimiterMarkerFixed());

    // The camera lost: everything back to the start.
    ctrl->NotifyEvent(7, 0);
    EXPECT_EQ(view.take(), kPanel + ",7");
    EXPECT_EQ(ctrl->GetFocusLimiterMode(), -1);
    EXPECT_EQ(ctrl->GetFocusLimiterIndicator().lCurrent, 0);
    EXPECT_FALSE(ctrl->IsLimiterPanelFixed());
}
