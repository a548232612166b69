// The camera-controls controller's release button, lock buttons, one-push AF, focus mode,
// temporary focus grid, manual focus and focus presets over the fake session bundle with the
// recording live view.
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "controller_over_fake.h"
#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTSeriesLink.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "kvshortcuts/ShortcutKeyManager.h"

namespace {

// Drives a real camera-controls controller against a fake camera and compares what reaches that
// camera. A test opens a model with openOn, changes the fake's answers, and uses poll() where the
// controller has to see them. It then empties the journal and the event record, runs one
// operation, and checks the journaled calls, the shooting marks and the session's shoot mode.
// Table tests that need a fresh camera for each row call TearDown and SetUp themselves. Where a
// state must change in the middle of a release, a barrier holds the call while a second thread
// acts.
constexpr uint64_t kCommon = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST | MODELCAP_MODE;
// Carries the white-balance lock bit, which kExtended lacks. UnlockAFAELockAndLockLamps relies on
// that difference: the same release status lights the WB lamp here and not there.
const kvmodel::ModelClass kPlain = {
    .className = "Release", .base = &CKVCameraDependentVela4::kClass, .wholeWord = kCommon | MODELCAP_WB_LOCK};
const kvmodel::ModelClass kExtended = {
    .className = "ReleaseEx", .base = &CKVCameraDependentVela4::kClass, .wholeWord = kCommon | MODELCAP_RELEASE_EX};
const kvmodel::ModelClass kLimiter = {.className = "ReleaseLimiter",
                                      .base = &CKVCameraDependentVela4::kClass,
                                      .wholeWord = kCommon | MODELCAP_FOCUS_LIMITER | MODELCAP_WB_LOCK};

// A controller with a series' id.
class Series : public KVTController {
public:
    explicit Series(int32_t kind) : KVTController(kind) {}
};

class CameraCtrl2 : public ControllerOverFake {
public:
    // The rows' set-ups reach the fake and the camera object.
    using CameraOverFake::camera;
    using CameraOverFake::fake;

    // Builds the controller last, on a camera that already has a model, a base condition and zoom
    // 1. Call it once per SetUp, because it overwrites ctrl without releasing an earlier one. It
    // ends with a poll, so a test starts from a controller that has seen the default values.
    void openOn(const kvmodel::ModelClass& model, const char* product = "ZRM9A") {
        fake->SetList("KLR_CapReleaseEx", {3});  // an extended-release model's bundle, with no cancel
        openModel(model, product);
        // Reset on each opening, so a bulb flag left by an earlier row does not carry over into
        // the next one.
        base = _CAMERA_CONDITION{};
        std::snprintf(base.cameraName, sizeof base.cameraName, "KORVALUX %s", product);
        std::snprintf(base.apertureText, sizeof base.apertureText, "5.6");  // an empty one means no record
        fake->SetBaseCondition(base);
        throughZoom(1);
        watchEvents();
        ctrl = new KVTCtrlCamera();
        ctrl->SetShowCtrl(true);
        DeviceKeyMap l;
        ctrl->GetReferenceCameraPropKeys(l);
        // Properties the tests vary or write, added beside the controller's own reference keys.
        for (const char* extra : {"AFMode", "NumberFocusPoint", "DriveMode", "LiveViewImageSize", "FocusArea"})
            l.AddKey(extra, false);
        camera->SetDeviceKeyMap(l);
        // Priority 2 is what the plain release path asks for, so by default no priority switch
        // shows in the journal. A row that wants to see the switch sets 1 first.
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
        fake->SetValues("KLR_GetReleaseStatus", {0});
        poll();
    }
    // Also called by hand between table rows, and after a test that has released the controller
    // itself, hence the null check. It unregisters a running series but does not release it; that
    // stays with whoever created it.
    void TearDown() override {
        if (ctrl) {
            ctrl->SetRunningSequence(nullptr);
            ctrl->Release();
            ctrl = nullptr;
        }
        ControllerOverFake::TearDown();
    }
    // Takes a new snapshot and then notifies the controller, in that order, so the controller
    // works from the fake's current values. A value set on the fake after the last poll may not
    // yet be known to the controller.
    void poll() {
        snapshot();
        ctrl->NotifyEvent(100, 0);
    }
    // Changes only the condition the fake will report. The controller learns of it at the next
    // poll.
    void bulb(bool on) {
        base.shutterSpeedExtension = on ? 1 : 0;
        fake->SetBaseCondition(base);
    }
    void live(bool running) { fake->SetValues("IKorvLR::IsAppStartLiveView", {running ? 1 : 0}); }
    // The zoom is read under 0x3328, which is 13096, but written under 13095, so the journal shows
    // the number one below. The other pairs here follow the same pattern: grid 0x2258 and 8791,
    // focus mode 0x2202 and 8705, focus position 0x2208 and 8711.
    void throughZoom(int64_t z) { fake->SetPropValues(0x3328, {z}); }
    void shootMode(int64_t mode) { fake->SetValues("IKorvLR::GetShootMode", {mode}); }
    // Reads back the mode the session holds after the controller's own SetShootMode calls, or -1
    // when the fake has no value for it.
    int64_t sessionShootMode() {
        std::vector<int64_t> v = fake->Values("IKorvLR::GetShootMode");
        return v.empty() ? -1 : v[0];
    }
    // The marks after one operation, with the polling lock left.
    void expectMarks(const std::string& marks) {
        // Reading the marks takes them out of the record, so call this once per operation; a
        // second call would compare against what came later.
        EXPECT_EQ(this->marks(), marks);
        EXPECT_FALSE(camera->IsPollingLocked());
    }

    // Only the shooting marks 105 and 106 of the camera events.
    std::string marks() { return events.take({105, 106}); }

    _CAMERA_CONDITION base{};
    // Owned by the fixture. A test that releases it must also set it to null, or TearDown would
    // release it a second time.
    KVTCtrlCamera* ctrl = nullptr;
};

// The journal filter for ReleasePaths. A call outside this set does not appear in the compared
// string, so a new kind of camera call on a release path has to be added here before a row can
// notice it.
const std::set<std::string> kReleaseCalls = {"IKorvLR::AppRelease", "IKorvLR::AppReleaseEX",
                                              "IKorvLR::SetAppCameraPriorityMode", "IKorvLR::SetAppStopLiveView",
                                              "IKorvLR::SetAppLiveViewMode", "KLR_SetProp:13095", "KLR_SetDriveMode",
                                              "IKorvLR::SetShootMode"};

}  // namespace

// ---------------------------------------------------------------- release

TEST_F(CameraCtrl2, ReleasePaths) {
    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        const char* product;
        std::function<void(CameraCtrl2&)> setUp;
        std::function<int64_t(KVTCtrlCamera&)> run;
        std::string calls;
        int64_t shootModeAfter;
        std::string marks;
    };
    const auto shoot = [](KVTCtrlCamera& c) { return c.Shoot(); };
    const Row rows[] = {
        {"series registered with bulb set: nothing starts", &kPlain, "ZRM9A",
         [](CameraCtrl2& t) {
             // Bulb together with a series cannot start: the mode goes to 2 and straight back to
             // 0, and only the closing mark 106 is sent.
             t.bulb(true);
             t.ctrl->SetRunningSequence(new Series(KVT_KIND_SEQUENTIAL_SHOOTING));
         },
         shoot, "IKorvLR::SetShootMode(2),IKorvLR::SetShootMode(0)", 0, "106"},
        // A series controller of the right id but not of the series' classes starts nothing.
        {"series registered: controls stay off", &kPlain, "ZRM9A",
         [](CameraCtrl2& t) { t.ctrl->SetRunningSequence(new Series(KVT_KIND_TIMELAPSE)); }, shoot,
         "IKorvLR::SetShootMode(2)", 2, "105"},
        {"Pell-1: the plain release, no marks of its own, live view untouched", &kPlain, "Pell-1",
         [](CameraCtrl2& t) { t.live(true); }, shoot, "IKorvLR::SetShootMode(1),IKorvLR::SetShootMode(0)", 0,
         "105,106" /* the release's own */},
        {"bulb start and end on the plain path with computer priority", &kPlain, "ZRM9A",
         [](CameraCtrl2& t) { t.bulb(true); },
         [](KVTCtrlCamera& c) {
             // The first call opens the exposure with 512 and then 1280 and leaves shoot mode 3.
             // EndShooting goes back to mode 1, sends 12 and ends in 0. Both halves run in one row
             // because the second needs the state left by the first.
             EXPECT_EQ(c.Shoot(), 0);
             EXPECT_TRUE(c.IsShootModeBulb());
             return c.EndShooting(false);
         },
         "IKorvLR::SetShootMode(1),IKorvLR::AppRelease(512),IKorvLR::AppRelease(1280),IKorvLR::SetShootMode(3),"
         "IKorvLR::SetShootMode(1),IKorvLR::AppRelease(12),IKorvLR::SetShootMode(0)",
         0, "105,105,106,106" /* the end release's own inside */},
        {"bulb start whose priority switch fails", &kPlain, "ZRM9A",
         [](CameraCtrl2& t) {
             t.bulb(true);
             // Priority 1 forces the switch to 2, and the scripted -1 makes that switch fail. No
             // AppRelease may follow, yet the shoot mode still has to return to 0 and both marks
             // must be sent.
             t.fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {1});
             t.fake->Script("IKorvLR::SetAppCameraPriorityMode", {{-1, 0}});
         },
         shoot, "IKorvLR::SetShootMode(1),IKorvLR::SetAppCameraPriorityMode(2),IKorvLR::SetShootMode(0)", 0,
         "105,106"},
        {"S1 fails", &kPlain, "ZRM9A",
         [](CameraCtrl2& t) {
             t.bulb(true);
             // The scripted failure hits the first AppRelease, so the second code, 1280, must not
             // be sent.
             t.fake->Script("IKorvLR::AppRelease", {{-1, 0}});
         },
         shoot, "IKorvLR::SetShootMode(1),IKorvLR::AppRelease(512),IKorvLR::SetShootMode(0)", 0, "105,106"},
        {"S2 fails: the finish restores", &kPlain, "ZRM9A",
         [](CameraCtrl2& t) {
             t.bulb(true);
             // Results are used up in call order: the first code succeeds and the second fails.
             // Both therefore show in the journal, and the shoot mode still comes back to 0.
             t.fake->Script("IKorvLR::AppRelease", {{0, 0}, {-1, 0}});
         },
         shoot,
         "IKorvLR::SetShootMode(1),IKorvLR::AppRelease(512),IKorvLR::AppRelease(1280),IKorvLR::SetShootMode(0)", 0,
         "105,106"},
        {"one picture with live view at zoom 3", &kPlain, "ZRM9A",
         [](CameraCtrl2& t) {
             // With the view running at zoom 3 the order is: stop the view, zoom to 1, release
             // with 260, zoom back to 3, then live view mode again. Zoom 3 in the journal proves
             // that the earlier value was remembered and not a default.
             t.live(true);
             t.throughZoom(3);
         },
         shoot,
         "IKorvLR::SetShootMode(1),IKorvLR::SetAppStopLiveView(),KLR_SetProp(13095:1),IKorvLR::AppRelease(260),"
         "KLR_SetProp(13095:3),IKorvLR::SetAppLiveViewMode(1),IKorvLR::SetShootMode(0)",
         0, "105,106"},
        {"extended path, DriveMode 7: released as single frame and put back", &kExtended, "ZRM9A",
         [](CameraCtrl2& t) {
             // Mode 7 is released as 4, taken from the list 2, 4, 5, 7, and written back
             // afterwards. Priority is 1 in this row and no switch is expected, unlike on the
             // plain path.
             t.fake->SetValues("KLR_GetDriveMode", {7});
             t.fake->SetList("KLR_CapDriveMode", {2, 4, 5, 7});
             t.fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {1});
         },
         [](KVTCtrlCamera& c) {
             // The drive mode list was given to the fake only in this row's set-up, so the
             // property's description is refreshed before the release needs a single-frame mode
             // from it.
             EXPECT_EQ(c.UpdateDevicePropDesc("DriveMode"), 0);
             return c.Shoot();
         },
         "IKorvLR::SetShootMode(1),KLR_SetDriveMode(4),IKorvLR::AppReleaseEX(196611),KLR_SetDriveMode(7),"
         "IKorvLR::SetShootMode(0)",
         0, "105,105,106,105,106,106" /* the notified writes' own inside */},
        {"extended path, DriveMode 2: untouched", &kExtended, "ZRM9A",
         [](CameraCtrl2& t) {
             t.fake->SetValues("KLR_GetDriveMode", {2});
             t.fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {1});
         },
         shoot, "IKorvLR::SetShootMode(1),IKorvLR::AppReleaseEX(196611),IKorvLR::SetShootMode(0)", 0,
         "105,106"},
        {"EndShooting(true) with time lapse registered: no 106", &kPlain, "ZRM9A",
         [](CameraCtrl2& t) {
             // With true, a registered series keeps shoot mode 2 and no mark is sent. The
             // busy-camera row below passes false for the same mode and gets mode 0 and mark 106.
             t.shootMode(2);
             t.ctrl->SetRunningSequence(new Series(KVT_KIND_TIMELAPSE));
         },
         [](KVTCtrlCamera& c) { return c.EndShooting(true); }, "", 2, ""},
        // The camera reads busy (a focus release shows as an AF lock): the series still ends.
        {"EndShooting(false) of a running series while the camera reads busy", &kPlain, "ZRM9A",
         [](CameraCtrl2& t) {
             t.shootMode(2);
             t.fake->SetValues("KLR_GetReleaseStatus", {0x8000});
             t.ctrl->SetRunningSequence(new Series(KVT_KIND_TIMELAPSE));
         },
         [](KVTCtrlCamera& c) { return c.EndShooting(false); }, "IKorvLR::SetShootMode(0)", 0, "106"},
        {"EndShooting in shoot mode 0", &kPlain, "ZRM9A", [](CameraCtrl2& t) { t.shootMode(0); },
         [](KVTCtrlCamera& c) { return c.EndShooting(true); }, "", 0, ""},
        {"EndShooting in shoot mode 1", &kPlain, "ZRM9A", [](CameraCtrl2& t) { t.shootMode(1); },
         [](KVTCtrlCamera& c) { return c.EndShooting(false); }, "", 1, ""},
    };
    // The set-up is followed by a poll so that the controller knows the row's state, and the
    // journal and events are emptied only after that. Otherwise the calls and marks of the
    // preparation would be counted as the operation's.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        openOn(*r.model, r.product);
        r.setUp(*this);
        poll();
        fake->ClearJournal();
        events.take();
        // Raised by hand so that the check after the run can tell a path that clears the flag from
        // one that leaves it alone.
        CShortcutKeyManager::GetInstance().SetBusy(true);
        const int64_t status = r.run(*ctrl);
        EXPECT_EQ(journal(kReleaseCalls), r.calls);
        EXPECT_EQ(sessionShootMode(), r.shootModeAfter);
        expectMarks(r.marks);
        // The one-picture paths on a camera that cannot cancel leave the flag to the view;
        // the series start, "Pell-1" and the bulb paths clear it.
        const std::string what = r.what;
        // The expectation is chosen by how the row's description begins, so rewording a row's text
        // can change what is checked. The EndShooting rows also leave the flag set.
        const bool keepsBusy = what.rfind("one picture", 0) == 0 || what.rfind("extended", 0) == 0 ||
                               what.rfind("EndShooting", 0) == 0;
        EXPECT_EQ(CShortcutKeyManager::GetInstance().IsBusy(), keepsBusy);
        (void)status;
        // The pointer is fetched before the controller is told to forget it. The row created the
        // series with new and TearDown does not release it, so it is released here.
        KVTController* series = ctrl->GetRunningSequence();
        ctrl->SetRunningSequence(nullptr);
        if (series) series->Release();
        TearDown();
        // Gives the next row a new fake and camera. After the last row it also leaves a fixture
        // that the framework's own TearDown can take down.
        SetUp();
    }
}

// ---------------------------------------------------------------- lock buttons

namespace {

// The commonModel flag changes two results below: WB-L stops and restarts live view around its
// lock code, and the temporary focus grid writes nothing.
const kvmodel::ModelClass kCommonModel = {.className = "ReleaseCommon",
                                          .base = &CKVCameraDependentVela4::kClass,
                                          .wholeWord = kCommon | MODELCAP_WB_LOCK,
                                          .commonModel = true};

}  // namespace

TEST_F(CameraCtrl2, AFLockTakesWhileTheCameraLocks) {
    openOn(kPlain);
    fake->ClearJournal();
    events.take();
    // The camera reports the lock once the lock code arrived.
    fake->ArmBarrier("IKorvLR::AppRelease");
    // The toggle runs on its own thread because the barrier holds it inside AppRelease. Meanwhile
    // this thread switches the status to locked, so the controller finds the lock when its call
    // returns.
    std::thread press([&] { ctrl->ToggleAFLock(); });
    ASSERT_TRUE(fake->WaitAtBarrier("IKorvLR::AppRelease", 10000));
    fake->SetValues("KLR_GetReleaseStatus", {0x8000});
    fake->ReleaseBarrier("IKorvLR::AppRelease");
    press.join();
    // 37120 is 0x9100, the AF lock code. The AE and WB buttons send 0x9000 and 0x9200 in
    // LockButtons.
    EXPECT_EQ(journal({"IKorvLR::AppRelease"}), "IKorvLR::AppRelease(37120)");
    expectMarks("105,106");
    EXPECT_TRUE(ctrl->IsAFLocked());
    EXPECT_FALSE(ctrl->IsAELocked());
}

// A button looks at the release status first: with its bit set (0x8000 for AF, 0x4000 for AE,
// 0x2000 for WB) it sends the unlocking code, otherwise the locking one. In manual focus AF-L is a
// one-push AF instead, sending 40960 and then 16.
TEST_F(CameraCtrl2, LockButtons) {
    const std::string grid = "KLR_SetProp:8791";
    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        int64_t releaseStatus;  // -1: the camera does not answer
        int64_t focusMode;
        bool liveAtZoom3;
        void (KVTCtrlCamera::*toggle)();
        std::string calls;
        std::string view;
    };
    // The view must get this event once for a button that acted, and nothing when the status could
    // not be read.
    const std::string seq = std::to_string(KVT_EVENTTYPE_SEQUENCE_CHANGED);
    const Row rows[] = {
        // The lock does not take on the fake: the temporary grid is set and put back.
        {"AE-L, no lock set: the finest grid for the time being", &kPlain, 0, 32769, false, &KVTCtrlCamera::ToggleAELock,
         "KLR_SetProp(8791:2),IKorvLR::AppRelease(36864),KLR_SetProp(8791:1)", seq},
        {"AE-L while AF is locked: the grid stays", &kPlain, 0x8000, 32769, false, &KVTCtrlCamera::ToggleAELock,
         "IKorvLR::AppRelease(36864)", seq},
        {"AE-L set: released", &kPlain, 0x4000, 32769, false, &KVTCtrlCamera::ToggleAELock, "IKorvLR::AppRelease(2)", seq},
        {"AF-L in manual focus: one-push AF, no limiter display", &kLimiter, 0, 1, false, &KVTCtrlCamera::ToggleAFLock,
         "IKorvLR::AppRelease(40960),IKorvLR::AppRelease(16)", seq},
        {"WB-L on the common model, live view at zoom 3", &kCommonModel, 0, 32769, true, &KVTCtrlCamera::ToggleWBLock,
         "IKorvLR::SetAppStopLiveView(),IKorvLR::AppRelease(37376),IKorvLR::SetAppStartLiveView(0)", seq},
        {"WB-L set: released", &kPlain, 0x2000, 32769, false, &KVTCtrlCamera::ToggleWBLock, "IKorvLR::AppRelease(64)", seq},
        {"an unreadable ReleaseStatus: nothing sent", &kPlain, -1, 32769, true, &KVTCtrlCamera::ToggleAFLock, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        openOn(*r.model);
        SeenCodes view;
        ctrl->RegisterCallBack(SeenCodes::view, &view);
        fake->SetPropValues(0x2202, {r.focusMode});
        fake->SetPropValues(0x2204, {32769});
        // Starts on the coarse grid, value 1, so a switch to the finest grid is a real change and
        // shows as a write of 2 followed by 1.
        fake->SetPropValues(0x2258, {1});
        // The unreadable row first opens with a readable status of 0; its failures are scripted
        // only after the poll.
        fake->SetValues("KLR_GetReleaseStatus", {r.releaseStatus == -1 ? 0 : r.releaseStatus});
        poll();
        if (r.liveAtZoom3) {
            live(true);
            throughZoom(3);
        }
        if (r.releaseStatus == -1) {
            // Eight failures cover the read made here as well as those of the toggle and the later
            // status check. The extra condition read makes the camera object meet the failure
            // before the button is pressed.
            fake->Script("KLR_GetReleaseStatus", std::vector<fakekorvlr::Result>(8, {-1, 0}));
            KVCAMERA_CONDITION c;
            camera->GetCameraCondition(c, false, false);
        }
        fake->ClearJournal();
        events.take();
        view.take();
        lv.take();
        (ctrl->*r.toggle)();
        // The saved focus settings' writes (AF mode, focus area) would show among these.
        EXPECT_EQ(journal({"IKorvLR::AppRelease", grid, "IKorvLR::SetAppStopLiveView", "IKorvLR::SetAppStartLiveView",
                           "KLR_SetProp:8707", "KLR_SetProp:8709"}),
                  r.calls);
        // The marks are expected even in the unreadable row: the operation opens and closes
        // although no code is sent.
        expectMarks("105,106");
        EXPECT_EQ(view.take(), r.view);
        if (r.releaseStatus == -1) EXPECT_EQ(ctrl->GetReleaseStatus(false), -1);
        // Live view is running at zoom 3 in this row, so an empty record shows that the toggle
        // gave up before touching it.
        if (r.releaseStatus == -1) EXPECT_EQ(lv.takeJoined(), "");
        // view is local to the loop body, so the callback has to go before the object it points to
        // does.
        ctrl->RegisterCallBack(nullptr, nullptr);
        TearDown();
        SetUp();
    }
}

// 0xC000 is the AF bit 0x8000 together with the AE bit 0x4000, which are released by codes 1 and 2
// in that order. A failure of the first does not stop the second but makes the result false; with
// no lock set the result is true and nothing is sent.
TEST_F(CameraCtrl2, UnlockAFAELockAndLockLamps) {
    struct Row {
        const char* what;
        int64_t releaseStatus;
        bool firstFails;
        std::string calls;
        bool result;
    };
    const Row rows[] = {
        {"both locks", 0xC000, false, "IKorvLR::AppRelease(1),IKorvLR::AppRelease(2)", true},
        {"the first release fails: the second still goes", 0xC000, true,
         "IKorvLR::AppRelease(1),IKorvLR::AppRelease(2)", false},
        {"none", 0, false, "", true},
    };
    openOn(kExtended);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake->SetValues("KLR_GetReleaseStatus", {r.releaseStatus});
        poll();
        if (r.firstFails) fake->Script("IKorvLR::AppRelease", {{-1, 0}});
        fake->ClearJournal();
        EXPECT_EQ(ctrl->UnlockAFAELock(), r.result);
        EXPECT_EQ(journal({"IKorvLR::AppRelease"}), r.calls);
        fake->Script("IKorvLR::AppRelease", {});
    }
    // The WB lamp only on a model with the button.
    fake->SetValues("KLR_GetReleaseStatus", {0x2000});
    // The status now carries only the WB bit. kExtended has no such button, so the lamp stays off;
    // the same status on kPlain below turns it on.
    poll();
    EXPECT_FALSE(ctrl->IsWBLocked());
    TearDown();
    SetUp();
    openOn(kPlain);
    fake->SetValues("KLR_GetReleaseStatus", {0x2000});
    poll();
    EXPECT_TRUE(ctrl->IsWBLocked());
}

// ---------------------------------------------------------------- focus

TEST(CameraCtrl2Focus, StepDistances) {
    constexpr int64_t kMax = INT64_MAX;
    // The fields e2 to e7 are named after their index in the range array handed to
    // FocusMoveDistance.
    struct Row {
        const char* what;
        int32_t step;
        int64_t e2, e3, e4, e5, e6, e7;
        bool moves;
        int64_t distance;
    };
    const Row rows[] = {
        {"+1: twice e7", 1, 0, 0, 0, 0, 0, 5, true, 10},
        {"-1: twice e7", -1, 0, 0, 0, 0, 0, 5, true, 10},
        {"+2: e6 scaled when larger", 2, 0, 0, 0, 0, 100, 5, true, 60},
        {"-2: twice e7 when larger", -2, 0, 0, 0, 0, 10, 5, true, 10},
        // 2^25 + 3 is 2^25 + 4 in single precision: 20132662, where double alone gives 20132661.
        {"+2: e6 through single precision", 2, 0, 0, 0, 0, 33554435, 0, true, 20132662},
        {"+3: (e4 + e5 + |e2 - e3|) / 6", 3, 10, 4, 20, 30, 0, 0, true, 9},
        {"-3: a negative difference", -3, 4, 10, 20, 30, 0, 0, true, 9},
        {"+3: only the low 32 bits of the difference", 3, 0x100000006, 0, 0, 0, 0, 0, true, 1},
        {"+3: a difference of INT32_MIN", 3, 0, 0x80000000, 0, 0, 0, 0, true, 2147483648 / 6},
        {"+3: e2 at INT32_MIN", 3, INT32_MIN, 0, 0, 0, 0, 0, true, 2147483648 / 6},
        {"+3: a sum that overflows", 3, 0, 0, kMax, 1, 0, 0, false, 0},
        {"+1: twice e7 overflows", 1, 0, 0, 0, 0, 0, kMax / 2 + 1, false, 0},
        {"0", 0, 0, 0, 0, 0, 0, 5, false, 0},
        {"4", 4, 0, 0, 0, 0, 0, 5, false, 0},
        {"INT32_MIN", INT32_MIN, 0, 0, 0, 0, 0, 5, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The first two entries are the same in every row and no expected distance depends on
        // them.
        const int64_t range[8] = {64, 0x10000, r.e2, r.e3, r.e4, r.e5, r.e6, r.e7};
        int64_t d = -1;
        ASSERT_EQ(KVTCtrlCamera::FocusMoveDistance(r.step, range, &d), r.moves);
        // The distance is compared only when a move is expected; after a refusal the output value
        // is left unchecked.
        if (r.moves) EXPECT_EQ(d, r.distance);
    }
}

// Applies the distance to the current position: 1000 - 10 = 990 for step -1 and 1000 + 60 = 1060
// for step 2. From INT64_MAX - 3 a move of 10 would overflow, so nothing may be written instead of
// a wrapped position.
TEST_F(CameraCtrl2, MoveFocusPosWritesWithinSixtyFourBits) {
    struct Row {
        const char* what;
        int32_t step;
        int64_t position;
        std::string calls;
    };
    const Row rows[] = {
        {"-1 moves by twice e7", -1, 1000, "KLR_SetProp(8711:990)"},
        {"+2 moves by at least twice e7", 2, 1000, "KLR_SetProp(8711:1060)"},
        {"4 moves nothing", 4, 1000, ""},
        {"a new position past 64 bits moves nothing", 1, INT64_MAX - 3, ""},
    };
    openOn(kPlain);
    // The last two values are e6 = 100 and e7 = 5 of the distance formula, which make step 1 worth
    // 10 and step 2 worth 60.
    fake->SetValues("KLR_CapProp 0x2259", {64, 0, 0, 0, 0, 0, 0, 100, 5});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake->SetPropValues(0x2208, {r.position});
        fake->ClearJournal();
        ctrl->MoveFocusPos(r.step);
        EXPECT_EQ(journal({"KLR_SetProp:8711"}), r.calls);
    }
}

// The flag records that the controller itself switched the grid, and only then may the way back
// write the default. Without it, a finest grid that was already set would be lost on returning.
TEST_F(CameraCtrl2, TemporaryFocusGrid) {
    const std::string grid = "KLR_SetProp:8791";
    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        // In afMode 32769 is SINGLE and 32770 is ZONE. The focus mode property uses 32770 too, but
        // for AF-C.
        int64_t afMode, points;
        bool flagBefore;  // set by a first (true, false) on a SINGLE, coarse camera
        bool to25;
        std::string calls;
        bool flagAfter;
    };
    const Row rows[] = {
        {"SINGLE, coarse grid: the finest for the time being", &kPlain, 32769, 1, false, true, "KLR_SetProp(8791:2)", true},
        {"ZONE: nothing", &kPlain, 32770, 1, false, true, "", false},
        {"the finest grid already: nothing", &kPlain, 32769, 2, false, true, "", false},
        {"back without the flag: nothing", &kPlain, 32769, 1, false, false, "", false},
        {"back with the flag: the default grid", &kPlain, 32769, 1, true, false, "KLR_SetProp(8791:1)", false},
        {"the common model: only the flag cleared", &kCommonModel, 32769, 1, false, true, "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        openOn(*r.model);
        fake->SetPropValues(0x2204, {r.afMode});
        fake->SetPropValues(0x2258, {r.points});
        poll();
        // The flag cannot be set from outside, so a first switch to the finest grid raises it. The
        // journal is cleared afterwards so that only the second call is compared.
        if (r.flagBefore) {
            ctrl->SetTemporaryFocusPoint25X(true, false);
            ASSERT_TRUE(ctrl->IsTempFocusPointGrid());
        }
        fake->ClearJournal();
        ctrl->SetTemporaryFocusPoint25X(r.to25, false);
        EXPECT_EQ(journal({grid}), r.calls);
        EXPECT_EQ(ctrl->IsTempFocusPointGrid(), r.flagAfter);
        TearDown();
        SetUp();
    }
}

// A preset keeps the focus position together with the lens it was taken on, and moves only when
// the same lens is attached. Slots 0 and 4 lie outside the valid range and are refused.
TEST_F(CameraCtrl2, FocusPresets) {
    openOn(kPlain);
    const auto lens = [&](const char* name, const char* focal) {
        fake->SetText("KLR_GetLensInfo #0", name);
        fake->SetText("KLR_GetLensInfo #1", focal);
    };
    lens("LENS-A", "50mm");
    // The position stored by the preset. It comes back as the value written to 8711 in the rows
    // below.
    fake->SetPropValues(0x2208, {1234});
    poll();
    EXPECT_FALSE(ctrl->SetFocusPosPreset(0));
    EXPECT_FALSE(ctrl->SetFocusPosPreset(4));
    EXPECT_FALSE(ctrl->IsFocusPosPresetSet(4));
    ASSERT_TRUE(ctrl->SetFocusPosPreset(1));
    EXPECT_TRUE(ctrl->IsFocusPosPresetSet(1));
    // Focus mode and position writes are journaled together, because their order matters:
    // autofocus has to be off before the position is written and is restored after it.
    const std::set<std::string> writes = {"KLR_SetProp:8705", "KLR_SetProp:8711"};
    struct Row {
        const char* what;
        const char* name;
        int64_t focusMode;
        std::string calls;
    };
    const Row rows[] = {
        {"another lens: nothing moves", "LENS-B", 32770, ""},
        {"AF-C: manual focus, the position, AF-C again", "LENS-A", 32770,
         "KLR_SetProp(8705:1),KLR_SetProp(8711:1234),KLR_SetProp(8705:32770)"},
        {"manual focus: the position only", "LENS-A", 1, "KLR_SetProp(8711:1234)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        lens(r.name, "50mm");
        fake->SetPropValues(0x2202, {r.focusMode});
        poll();
        fake->ClearJournal();
        ctrl->MoveToFocusPosPreset(1);
        EXPECT_EQ(journal(writes), r.calls);
    }
    // Empty lens texts empty the slot.
    for (const char* which : {"#0", "#1"}) {
        SCOPED_TRACE(which);
        lens("LENS-A", "50mm");
        // The slot is filled first, so that the later check shows it being emptied and not merely
        // never set. No poll comes after the text changes, so the call has to read the lens texts
        // itself.
        ASSERT_TRUE(ctrl->SetFocusPosPreset(2));
        fake->SetText(std::string("KLR_GetLensInfo ") + which, "");
        EXPECT_FALSE(ctrl->SetFocusPosPreset(2));
        EXPECT_FALSE(ctrl->IsFocusPosPresetSet(2));
    }
}

// ---------------------------------------------------------------- the focus controllers' link

TEST_F(CameraCtrl2, FocusControllersReachTheInstance) {
    openOn(kPlain);
    ASSERT_EQ(KVTCtrlCamera::GetInstance(), ctrl);
    fake->SetPropValues(0x2204, {32769});
    fake->SetPropValues(0x2258, {1});
    poll();
    fake->ClearJournal();
    // What the focus-setting controller calls after a focus-mode change, and the AF-area
    // controller's custom white-balance read, both through the link.
    EXPECT_TRUE(KVTCameraControlsLink::With([](KVTCameraControlsLink& l) { l.SetTemporaryFocusPoint25X(true, false); }));
    EXPECT_EQ(journal({"KLR_SetProp:8791"}), "KLR_SetProp(8791:2)");
    EXPECT_TRUE(ctrl->IsTempFocusPointGrid());
    long mode = 0;
    EXPECT_TRUE(KVTCameraControlsLink::With([&](KVTCameraControlsLink& l) { mode = l.GetWBMode(); }));
    EXPECT_EQ(mode, ctrl->GetWBMode());
    // The series register through their link and end the shooting state through it.
    Series* series = new Series(KVT_KIND_TIMELAPSE);
    KVTSeriesSetRunningSequence(series);
    EXPECT_EQ(ctrl->GetRunningSequence(), series);
    // A series counts as running only in shoot mode 2, so it is set by hand before ending; the end
    // must bring 0 and the single mark 106.
    shootMode(2);
    events.take();
    KVTSeriesEndShooting(false);
    EXPECT_EQ(sessionShootMode(), 0);
    expectMarks("106");
    KVTSeriesSetRunningSequence(nullptr);
    series->Release();
    // Gone with the instance.
    ctrl->Release();
    // Keeps TearDown from releasing the controller again.
    ctrl = nullptr;
    EXPECT_FALSE(KVTCameraControlsLink::With([](KVTCameraControlsLink&) {}));
    KVTSeriesSetRunningSequence(series);  // reaches nothing
}

// ---------------------------------------------------------------- shooting ownership

TEST_F(CameraCtrl2, HostReleaseDuringTheControllersReleaseIsRefused) {
    openOn(kPlain);
    fake->ArmBarrier("IKorvLR::AppRelease");
    std::thread press([&] { ctrl->Shoot(); });
    ASSERT_TRUE(fake->WaitAtBarrier("IKorvLR::AppRelease", 10000));
    // The refusal must come back at once: the barrier is opened only after this call, so a release
    // that waited for its turn would never return. The code 0x104 is 260, the same as the
    // controller's, so a second entry in the journal would reveal a host release that got through.
    EXPECT_EQ(camera->Shoot(0x104, nullptr, true, false, 0), -100);
    fake->ReleaseBarrier("IKorvLR::AppRelease");
    press.join();
    EXPECT_EQ(journal({"IKorvLR::AppRelease"}), "IKorvLR::AppRelease(260)");
    EXPECT_FALSE(camera->IsPollingLocked());
    EXPECT_EQ(sessionShootMode(), 0);
}

// When the focus area cannot be read, the new focus mode is not written, but the view must still
// be restored. Hence the journal has no 8705, while zoom 1 is followed by zoom 3 and live view
// starts again.
TEST_F(CameraCtrl2, MagnifiedFocusModeChangeWhoseFocusAreaFails) {
    openOn(kPlain);
    SeenCodes view;
    ctrl->RegisterCallBack(SeenCodes::view, &view);
    lv.active = true;
    live(true);
    throughZoom(3);
    fake->ClearJournal();
    // The zoom is read; every camera read after it fails, the focus area's among them.
    std::vector<fakekorvlr::Result> reads(40, {-1, 0x2002});
    reads[0] = {0, 0};
    fake->Script("KLR_GetProp", reads);
    ctrl->SetFocusMode(32770);
    // Drops the failures that were not used up, so later property reads are answered normally
    // again.
    fake->Script("KLR_GetProp", {});
    EXPECT_EQ(journal({"KLR_SetProp:8705", "KLR_SetProp:13095", "IKorvLR::SetAppStopLiveView",
                       "IKorvLR::SetAppStartLiveView"}),
              "IKorvLR::SetAppStopLiveView(),KLR_SetProp(13095:1),KLR_SetProp(13095:3),IKorvLR::SetAppStartLiveView(0)");
    EXPECT_EQ(view.take(), "101");
    ctrl->RegisterCallBack(nullptr, nullptr);
}
