// The small controllers over the fake session bundle with the recording live view: status
// (cards, battery, priority), the screen controls' switch and zoom.
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "controller_over_fake.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlFinderGridLiveview.h"
#include "kvcontrollers/KVTCtrlImageInfomation.h"
#include "kvcontrollers/KVTCtrlLiveViewSwitchAndZoom.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTCtrlShootingSettings.h"
#include "kvcontrollers/KVTCtrlStatus.h"
#include "kvcontrollers/KVTCtrlTitlePain.h"
#include "kvmodel/KVCameraDependentModels.h"

namespace {

// The table of abilities that openOn gives to whatever product it names. It holds the priority
// switch and the capability list but no drive mode, crop mode or extended release, so tests that
// need those open kReleaseEx further down.
const kvmodel::ModelClass kModel = {.className = "SmallControllers",
                                    .base = &CKVCameraDependentVela4::kClass,
                                    .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST};

// Fixture for the cases below. The model stays the same whichever product is opened, so where two
// products behave differently in a table, the product name made the difference and not the
// capability mask.
class SmallControllers : public ControllerOverFake {
protected:
    void openOn(const char* product) { openWatched(kModel, product); }
};

}  // namespace

// Fills the card controller from polled values and checks number, status and text apart, since the
// text follows rules of its own. Each row starts from a fresh session, because the controller and
// the snapshot would otherwise keep the previous row's values.
TEST_F(SmallControllers, CardsAsTable) {
    // The fake answers both slots alike (the slot number is the first argument; the Pell-1 reads
    // slot 1 only, without it).
    struct Row {
        const char* product;
        int64_t capacity, status;
        long cap1, cap2;
        const char* text1;
        const char* text2;
    };
    // With 250 frames, status 1 gives the text "250", while status 7 gives "0" and leaves the
    // number at 250. Status 4 gives an empty text although 3 frames are reported, and so does a
    // capacity of 0 under status 1. 99999 passes unchanged on the ZRM9A, but on the Pell-1 it
    // becomes -1 with an empty text.
    const Row rows[] = {
        {"ZRM9A", 250, 1, 250, 250, "250", "250"},
        {"ZRM9A", 250, 7, 250, 250, "0", "0"},
        {"ZRM9A", 0, 1, 0, 0, "", ""},
        {"ZRM9A", 3, 4, 3, 3, "", ""},
        {"ZRM9A", 99999, 1, 99999, 99999, "99999", "99999"},
        {"Pell-1", 99999, 1, -1, -1, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.product) + " " + std::to_string(r.capacity) + "/" + std::to_string(r.status));
        restart();
        openOn(r.product);
        // The fake's answers have to be in place before the poll reads them, and the poll has to
        // come before event 100, which is what moves the polled values into the controller.
        fake->SetPropValues(0x4068, {r.capacity, r.capacity, 0, 0, 0});
        fake->SetPropValues(0x4070, {r.status, r.status});
        poll({"MediaCapacity", "MediaStatus"});
        Held<KVTCtrlMediaInfo> m;
        EXPECT_EQ(m->GetMediaCapacity1(), -1);  // nothing filled before an event
        m->NotifyEvent(100, 0);
        EXPECT_EQ(m->GetMediaCapacity1(), r.cap1);
        EXPECT_EQ(m->GetMediaCapacity2(), r.cap2);
        EXPECT_EQ(m->GetMediaStatus1(), r.status);
        EXPECT_EQ(m->GetMediaCapacity1String(), r.text1);
        EXPECT_EQ(m->GetMediaCapacity2String(), r.text2);
        m->NotifyEvent(7, 0);  // disconnected: requested again, not valid until the next fill
        EXPECT_EQ(m->GetMediaCapacity1(), -1);
        EXPECT_EQ(m->GetMediaStatus2(), -1);
    }
}

// Checks which card states allow recording for each record setting, then that names are added to
// the poll list only while the control is shown.
TEST_F(SmallControllers, CardRecordRulesAndNamesAskedLater) {
    openOn("ZRM9A");
    Held<KVTCtrlMediaInfo> m;
    // A -1 on either side refuses. The same status can go both ways: 7 is accepted under record
    // setting 2 and refused under 3, while 2 is refused under 2 and accepted under 3. Setting 4 is
    // refused even with status 1.
    struct { long record, status; bool want; } rows[] = {
        {-1, 1, false}, {1, -1, false}, {1, 0, true}, {2, 1, true}, {2, 4, true}, {2, 7, true}, {2, 2, false},
        {3, 2, true},   {3, 6, true},   {3, 7, false}, {4, 1, false},
    };
    for (auto r : rows) EXPECT_EQ(m->CheckMediaRecordStatus(r.record, r.status), r.want) << r.record << "/" << r.status;
    // MediaRecord is asked for first: -1, and the next fill requests it.
    EXPECT_EQ(m->GetMediaRecord(), -1);
    fake->SetValues("KLR_GetMediaRecord", {2});
    poll({"MediaRecord"});
    // Event 101 fills the controller just as event 100 does in the card table above.
    m->NotifyEvent(101, 0);
    EXPECT_EQ(m->GetMediaRecord(), 2);
    DeviceKeyMap l;
    m->GetReferenceCameraPropKeys(l);
    EXPECT_EQ(l.size(), 0u);  // hidden: no names
    // The same map is passed again. The hidden call left it empty, so the three names counted next
    // all come from this second call.
    m->SetShowCtrl(true);
    m->GetReferenceCameraPropKeys(l);
    EXPECT_EQ(l.size(), 3u);
}

// Takes the battery controller through its life: events before a connection, a fill from six
// polled values, and a disconnection that puts the level back to 0 and leaves nothing to ask for.
TEST_F(SmallControllers, Battery) {
    SeenCodes view;
    {
        // 101 before any connection: the map stays empty, the descriptors are still refreshed.
        Held<KVTCtrlBattery> b;
        b->RegisterCallBack(SeenCodes::view, &view);
        b->NotifyEvent(7, 0);
        b->NotifyEvent(101, 0);
        EXPECT_EQ(view.take(), "7,101");
        EXPECT_EQ(b->GetBattery(), 0);
        b->UpdateBatteryValues();
        // The callback holds a bare pointer to the recorder, so it is taken off once the recorder
        // is no longer needed.
        b->RegisterCallBack(nullptr, nullptr);
    }
    openOn("ZRM9A");
    // Body, grip, grip 2 levels; body, grip, grip 2 ratios.
    fake->SetPropValues(0x4055, {3, -1, 2, 80, 0, 60});
    poll({"Battery", "BatteryGrip", "BatteryGrip2", "BodyBatteryRatio", "GripBatteryRatio", "GripBattery2Ratio"});
    Held<KVTCtrlBattery> b;
    b->NotifyEvent(100, 0);
    EXPECT_EQ(b->GetBattery(), 3);
    EXPECT_EQ(b->GetBatteryGrip(), 0);  // a grip reported as -1
    EXPECT_EQ(b->GetBatteryGrip2(), 2);
    EXPECT_EQ(b->GetBodyBatteryRatio(), 80);
    EXPECT_EQ(b->GetGripBattery2Ratio(), 60);
    EXPECT_EQ(b->GetBatteryDisplayType(), 0);  // no descriptor
    b->NotifyEvent(7, 0);
    EXPECT_EQ(b->GetBattery(), 0);
    // Emptied so that the check below sees only what UpdateBatteryValues itself asks, not the
    // reads made by the earlier poll.
    fake->ClearJournal();
    b->UpdateBatteryValues();  // nothing to ask after a disconnection
    EXPECT_TRUE(callsOf("KLR_GetProp").empty());
}

TEST_F(SmallControllers, PriorityController) {
    openOn("ZRM9A");
    Held<KVTCtrlPriority> p;
    fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
    // Asking the camera object comes after the fake's answer is set and before the controller is
    // read, so that the controller sees mode 2.
    camera->GetAppCameraPriorityMode(1);
    EXPECT_EQ(p->GetPriorityMode(), 2);
    fake->ClearJournal();
    EXPECT_EQ(p->SetCameraPriority(), 0);
    EXPECT_EQ(callsOf("IKorvLR::SetAppCameraPriorityMode").size(), 1u);
    // The one call carries 1, which is camera priority, although the mode read just before was 2.
    EXPECT_EQ(callsOf("IKorvLR::SetAppCameraPriorityMode")[0].args[0], 1);
}

// Starts or stops live view through the switch and compares four traces for each row: the returned
// status, the calls to the live view, the camera events and the codes sent to the screen controls.
// Events 105 and 106 frame the work even when it fails.
TEST_F(SmallControllers, SwitchStartAndStop) {
    openOn("ZRM9A");
    struct Row {
        const char* what;
        int64_t startStatus, stopStatus;
        bool connected, picking;
        bool startFirst;
        long want;
        bool stsAfter;
        std::string liveview, cameraEvents, hidden;
    };
    // A failed stop depends on the connection. With a camera, -3 is returned and live view still
    // counts as started. Without one the same -3 becomes 0, live view counts as stopped, and the
    // screen controls receive 2147483652, which is 2147483648 + 4.
    const Row rows[] = {
        {"start ok", 0, 0, true, false, false, 0, true, "StartLiveView(0)", "105,106", ""},
        {"start fails", -5, 0, true, false, false, -5, false, "StartLiveView(0)", "105,106", ""},
        {"stop ok", 0, 0, true, false, true, 0, false, "StopLiveView(1,1,1,0)", "105,106", ""},
        {"stop fails, camera connected", 0, -3, true, false, true, -3, true, "StopLiveView(1,1,1,0)", "105,106", ""},
        {"stop fails, no camera", 0, -3, false, false, true, 0, false, "StopLiveView(1,1,1,0)", "105,106", "2147483652"},
        {"stop ends end-point picking", 0, 0, true, true, true, 0, false, "StopLiveView(1,1,1,0),NotifyEvent(16387)",
         "105,106", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Closed before the controllers are made, so they live through the whole row without a
        // camera. The end of the loop opens the session again for the next row.
        if (!r.connected) close();
        Held<KVTCtrlLiveViewSwitchAndZoom> sz;
        Held<KVTCtrlCamera> controls;
        SeenCodes hidden;
        controls->RegisterCallBack(SeenCodes::view, &hidden);
        Held<KVTCtrlSequentialShooting> seq;
        // Both end-point flags are set together. Stopping has to clear them, and only the row that
        // sets them expects the extra 16387 sent to the live view.
        seq->SetFocusBKTEndPoint1Selecting(r.picking);
        seq->SetFocusBKTEndPoint2Selecting(r.picking);
        lv.startStatus = r.startStatus;
        lv.stopStatus = r.stopStatus;
        if (r.startFirst) {
            // A stop row needs a start that succeeds first, whatever start status the row itself
            // names.
            lv.startStatus = 0;
            ASSERT_EQ(sz->StartLiveView(), 0);
        }
        // Drops what the setup and the preparing start recorded, so that the traces hold the
        // tested call alone.
        lv.take();
        events.take();
        const long status = r.startFirst ? sz->StopLiveView() : (lv.startStatus = r.startStatus, sz->StartLiveView());
        EXPECT_EQ(status, r.want);
        EXPECT_EQ(sz->IsLiveViewStarted(), r.stsAfter);
        EXPECT_EQ(lv.takeJoined(), r.liveview);
        EXPECT_EQ(events.take(), r.cameraEvents);
        EXPECT_EQ(hidden.take(), r.hidden);
        EXPECT_FALSE(seq->IsFocusBKTEndPointSelecting());
        // The recorder is declared after the controls and so is destroyed before them. Without
        // this line the controls would be left with a pointer to an object that is gone.
        controls->RegisterCallBack(nullptr, nullptr);
        // The live view belongs to the fixture and outlasts the row, so its pointer to the switch
        // controller is cleared before that controller is released.
        lv.SetSwitchAndZoomController(nullptr);
        if (!r.connected) open("ZRM9A");
    }
}

// Checks how zoom, tools and rotation are passed on to the live view, and which codes go to the
// controller's own view and which to the camera's event callbacks.
TEST_F(SmallControllers, SwitchZoomAndTools) {
    openOn("ZRM9A");
    Held<KVTCtrlLiveViewSwitchAndZoom> sz;
    SeenCodes view;
    sz->RegisterCallBack(SeenCodes::view, &view);
    events.take();
    sz->SetZoom(250);
    EXPECT_EQ(lv.takeJoined(), "SetZoom(250,0,0,1)");
    EXPECT_EQ(events.take(), "105,106");
    EXPECT_EQ(view.take(), "258");  // through the live view's link
    EXPECT_EQ(sz->GetZoom(), 250);
    // The slider works on steps and not on percent: 250 sits at index 3, the count is 6, and index
    // 6 gives 1000, so the count is itself a valid index.
    EXPECT_EQ(sz->GetZoomSliderIndex(), 3);
    EXPECT_EQ(sz->GetZoomStepCount(), 6);
    EXPECT_EQ(sz->GetZoomValueByIndex(6), 1000);
    // Live view marked running and the camera busy outside AF-S: no zoom change, no events.
    fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
    fake->SetPropValues(0x2202, {2});
    fake->SetValues("KLR_GetReleaseStatus", {0xC000});
    poll({"FocusMode", "ReleaseStatus"});
    ASSERT_TRUE(camera->IsReleaseStatusBusy(false));
    sz->ChangeZoom(400);
    EXPECT_EQ(lv.takeJoined(), "");
    EXPECT_EQ(events.take(), "");
    // Only the running mark is taken back; the busy status and the focus mode stay as polled. The
    // same zoom of 400 now goes through, so a busy camera alone does not block it.
    fake->SetValues("IKorvLR::IsAppStartLiveView", {0});
    sz->ChangeZoom(400);
    EXPECT_EQ(lv.takeJoined(), "SetZoom(400,1,1,1)");
    view.take();
    // Switching a tool on or off picks a start or an end call, and each sends its own code to the
    // view, in the order of the calls.
    sz->SetZoomInTool(true);
    sz->SetZoomInTool(false);
    sz->SetZoomOutTool(true);
    sz->SetHandTool(false);
    EXPECT_EQ(lv.takeJoined(), "StartZoomInTool(),EndZoomInTool(),StartZoomOutTool(),EndHandTool()");
    EXPECT_EQ(view.take(), "8197,8198,8199,8202");
    // A value other than 0 shows where ResetRotation(true) gets its number: it sends the rotation
    // the live view holds, 2, and does not turn the picture back to 0.
    lv.m_nRotation = 2;
    sz->ResetRotation(true);
    sz->Rotate();
    EXPECT_EQ(lv.takeJoined(), "SetRotation(2,0),Rotate(0)");
    // The two priority requests change nothing themselves here. They go out as events 8206 and
    // 8208 to the camera's listeners, not to this controller's view.
    sz->RequestPCPriority();
    sz->RequestCameraPriority();
    EXPECT_EQ(events.take(), "8206,8208");
    sz->RegisterCallBack(nullptr, nullptr);
    lv.SetSwitchAndZoomController(nullptr);
}

namespace {

// The fake's calls of interest to a priority switch, in order, with their first argument.
std::string priorityJournal(const std::vector<fakekorvlr::Call>& journal) {
    std::string s;
    for (const fakekorvlr::Call& c : journal) {
        std::string n = c.name;
        // A call without arguments is written with -99, which keeps it visible in the text and
        // avoids reading an element that is not there.
        if (n == "KLR_SetForceMode" || n == "IKorvLR::SetAppCameraPriorityMode" || n == "IKorvLR::SetAppLiveViewMode")
            n += "(" + std::to_string(c.args.empty() ? -99 : c.args[0]) + ")";
        else if (n == "KLR_SetProp" && c.args.size() >= 3)
            n += "(" + std::to_string(c.args[0]) + ":" + std::to_string(c.args[2]) + ")";
        else
            continue;
        s += (s.empty() ? "" : ",") + n;
    }
    return s;
}

}  // namespace

// Runs the title bar's priority change and compares the order of session calls, events, live view
// calls and control codes. The order matters as much as the calls: ForceMode is set before the
// priority mode is written, and the AF-S write follows after it.
TEST_F(SmallControllers, TitleBarChangePriority) {
    struct Row {
        const char* what;
        long mode;
        bool disableAll, apply, connected, liveview;
        long want, member;
        std::string journal, events, liveviewCalls, controls;
    };
    // The camera object's own writes hold the through-image zoom at 1 around them (0x3327); the
    // title bar's own return to zoom 1 is the one before ForceMode on the way to camera priority.
    const std::string z1 = "KLR_SetProp(13095:1)", z200 = "KLR_SetProp(13095:200)";
    // The property written is 0x2201, while the AF-C state is fed to the fake below under 0x2202.
    // The zoom is split the same way, written as 0x3327 and read as 0x3328, so a read answer and a
    // write in the journal carry different numbers.
    const std::string afs = "KLR_SetProp(" + std::to_string(0x2201) + ":32769)";
    // Where z1 and z200 stand side by side, the journal text simply lists nothing between them.
    // Without "apply" the priority mode is not written and only event 101 goes out. The control
    // code 2147483754 is 2147483648 + 106; the row with no camera ends with 2147483648 + 4 and
    // falls back to mode 1.
    const Row rows[] = {
        {"computer priority from AF-C", 2, true, true, true, false, 0, 2,
         z1 + ",KLR_SetForceMode(1)," + z200 + ",IKorvLR::SetAppCameraPriorityMode(2)," + z1 + "," + z200 + "," + z1 +
             "," + afs + "," + z200,
         "105,119,8207,101,106", "", "2147483754"},
        {"camera priority, not applied, live view running", 1, false, false, true, true, 0, 1,
         z1 + "," + z1 + ",KLR_SetForceMode(1)," + z200, "101", "IsLiveViewActive(),StopLiveView(1,1,1,0)",
         "2147483754"},
        {"camera priority applied", 1, true, true, true, false, 0, 1,
         z1 + "," + z1 + ",KLR_SetForceMode(1)," + z200 + ",IKorvLR::SetAppCameraPriorityMode(1)," + z1 + "," + z200,
         "105,119,101,106", "IsLiveViewActive()", "2147483754"},
        {"no camera", 2, true, true, false, false, -1, 1, "IKorvLR::SetAppLiveViewMode(0)", "105,101,106", "",
         "2147483652"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        restart();
        openOn("ZRM9A");
        fake->SetPropValues(0x2202, {32770});  // AF-C
        // This 200 is the zoom that every z200 in the expected journals restores. With another
        // value here those texts would have to change too.
        fake->SetPropValues(0x3328, {200});
        if (!r.connected) close();
        Held<KVTCtrlTitlePain> t;
        Held<KVTCtrlCamera> controls;
        SeenCodes controlsView;
        controls->RegisterCallBack(SeenCodes::view, &controlsView);
        lv.active = r.liveview;
        lv.take();
        events.take();
        // Opening the session and making the controllers may leave calls in the journal, so it is
        // emptied last, right before the call under test.
        fake->ClearJournal();
        EXPECT_EQ(t->ChangePriority(r.mode, r.disableAll, r.apply), r.want);
        EXPECT_EQ(t->GetCurrentPriorityMode(), r.member);
        EXPECT_EQ(priorityJournal(fake->Journal()), r.journal);
        EXPECT_EQ(events.take(), r.events);
        EXPECT_EQ(lv.takeJoined(), r.liveviewCalls);
        EXPECT_EQ(controlsView.take(), r.controls);
        controls->RegisterCallBack(nullptr, nullptr);
    }
}

// Covers the product name with and without a camera, the codes for disabling and enabling, and how
// events 100 and 7 move the priority mode.
TEST_F(SmallControllers, TitleBarNameEventsAndDisable) {
    Held<KVTCtrlTitlePain> none;
    EXPECT_EQ(none->GetProductName(), "");
    openOn("Pell-3");
    Held<KVTCtrlTitlePain> t;
    EXPECT_EQ(t->GetProductName(), "KORVALUX Pell-3(USB)");
    fake->SetValues("IKorvLR::IsProfessional", {0});  // the connection kind only in that edition
    EXPECT_EQ(t->GetProductName(), "KORVALUX Pell-3");
    fake->SetValues("IKorvLR::IsProfessional", {1});
    SeenCodes view;
    t->RegisterCallBack(SeenCodes::view, &view);
    // DisableControl tells the view with 2147483753, which is 2147483648 + 105, and EnableControl
    // with 2147483648 + 106. IsDisabled stays false in between, so it cannot be used to find out
    // whether DisableControl was called.
    t->DisableControl();
    EXPECT_FALSE(t->IsDisabled());
    t->EnableControl();
    EXPECT_EQ(view.take(), "2147483753,2147483754");
    fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
    t->NotifyEvent(100, 0);
    EXPECT_EQ(t->GetCurrentPriorityMode(), 2);
    fake->ClearJournal();
    // Event 7 puts the controller back to camera priority by itself, although the fake would still
    // answer 2, and sets the session's live view mode to 0.
    t->NotifyEvent(7, 0);
    EXPECT_EQ(t->GetCurrentPriorityMode(), 1);
    EXPECT_EQ(priorityJournal(fake->Journal()), "IKorvLR::SetAppLiveViewMode(0)");
    EXPECT_EQ(view.take(), "100,7");
    DeviceKeyMap l;
    t->GetReferenceCameraPropKeys(l);  // shown from the start
    EXPECT_EQ(l.size(), 5u);
    t->RegisterCallBack(nullptr, nullptr);
}

namespace {

// The small model plus extended release, drive mode and crop mode, for the shooting settings
// tests.
const kvmodel::ModelClass kReleaseEx = {.className = "SmallControllersReleaseEx",
                                        .base = &CKVCameraDependentVela4::kClass,
                                        .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST |
                                                     MODELCAP_RELEASE_EX | MODELCAP_DRIVE_MODE | MODELCAP_CROP_MODE};
// Has no priority switch, which changes when the shooting settings count as available.
const kvmodel::ModelClass kNoSwitch = {.className = "SmallControllersNoSwitch",
                                       .base = &CKVCameraDependentVela4::kClass,
                                       .wholeWord = MODELCAP_CAMERA_CAP_LIST};

}  // namespace

// Shows where the drive mode is read from in each priority, and that a refused change of priority
// stops the write but still undoes every preparation made for it.
TEST_F(SmallControllers, ShootingSettingsDriveModeInComputerPriority) {
    fake->SetList("KLR_CapReleaseEx", {3, 16});  // the bundle has the extended release
    openModel(kReleaseEx);
    camera->AddEventCallback(1, SeenCodes::event, &events);
    Held<KVTCtrlShootingSettings> s;
    // Camera priority: the controller's own (empty) cache.
    camera->SetDriveModeValue(4);
    // The 4 was given to the camera object only. In camera priority the controller does not look
    // there, so it still answers -1; after the change to mode 2 the same call gives 4.
    EXPECT_EQ(s->GetDriveMode(), -1);
    fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
    camera->GetAppCameraPriorityMode(1);
    EXPECT_EQ(s->GetDriveMode(), 4);

    // The switch to camera priority is refused: nothing written, 105/106, the lock given back,
    // the view refreshed, live view resumed from its saved state.
    SeenCodes view;
    s->RegisterCallBack(SeenCodes::view, &view);
    lv.active = true;
    lv.take();
    events.take();
    fake->ClearJournal();
    // Makes the session refuse the priority change that SetDriveMode needs before it can write.
    fake->Script("IKorvLR::SetAppCameraPriorityMode", {{-1}});
    s->SetDriveMode(6);
    for (const fakekorvlr::Call& c : fake->Journal()) EXPECT_NE(c.name, "KLR_SetDriveMode");
    EXPECT_EQ(events.take(), "105,106");
    EXPECT_EQ(view.take(), "101");
    EXPECT_EQ(lv.takeJoined(), "IsLiveViewActive(),SuspendLiveView(),ResumeLiveView(1)");
    // The lock is tried from a second thread because a lock that lets its owner enter again would
    // let this thread in even if SetDriveMode had kept it.
    std::thread other([&] {
        camera->EnterCriticalSectionForBackup(7);
        camera->LeaveCriticalSectionForBackup(7);
    });
    other.join();
    s->RegisterCallBack(nullptr, nullptr);
    EXPECT_NE(log().find("SetDriveMode EnterCriticalSectionForBackup"), std::string::npos);
    EXPECT_NE(log().find("SetDriveMode LeaveCriticalSectionForBackup"), std::string::npos);
}

TEST_F(SmallControllers, ShootingSettingsCropResetsZoomOncePerMode) {
    openModel(kReleaseEx);
    Held<KVTCtrlShootingSettings> s;
    // The first value seen is only remembered. After that a reset to 100 follows a change and not
    // an event: 0 to 1 resets, 1 again does nothing, and 1 to 0 resets once more.
    struct { int64_t crop; std::string zoom; } rows[] = {
        {0, ""}, {1, "SetZoom(100,1,1,0)"}, {1, ""}, {0, "SetZoom(100,1,1,0)"}};
    for (auto r : rows) {
        fake->SetPropValues(0x2268, {r.crop, 0});
        poll({"CropMode"});
        lv.take();
        s->NotifyEvent(101, 0);
        EXPECT_EQ(lv.takeJoined(), r.zoom) << r.crop;
    }
    // A crop write first returns a magnified live view to 100.
    lv.m_nZoom = 400;
    s->SetCropMode(1);
    // Only the first call is compared, since the point is that the zoom is reset before anything
    // else. Its last argument is 1, where the reset caused by an event above has 0.
    EXPECT_EQ(lv.take().front(), "SetZoom(100,1,1,1)");
}

TEST_F(SmallControllers, ShootingSettingsAvailabilityAndPollNames) {
    QSDK_DeviceInformation empty{}, known{};
    // The structure starts zeroed and one byte less than the field is copied, so the name always
    // keeps its closing zero.
    std::strncpy(known.product, "ZRM9A", sizeof known.product - 1);
    struct Row {
        const kvmodel::ModelClass* model;
        long priority;
        const QSDK_DeviceInformation* info;
        bool want;
    };
    // An empty product name is refused even in computer priority. A model without the priority
    // switch is available in mode 2 only, while one that has the switch is available in mode 1 as
    // well.
    const Row rows[] = {{&kReleaseEx, 2, &empty, false},
                        {&kNoSwitch, 1, &known, false},
                        {&kNoSwitch, 2, &known, true},
                        {&kReleaseEx, 1, &known, true}};
    for (const Row& r : rows) {
        restart();
        openModel(*r.model);
        Held<KVTCtrlShootingSettings> s;
        EXPECT_EQ(s->IsAvailable(r.priority, *r.info), r.want) << r.model->className << " " << r.priority;
    }
    Held<KVTCtrlShootingSettings> s;
    DeviceKeyMap l;
    s->GetReferenceCameraPropKeys(l);
    EXPECT_EQ(l.size(), 0u);  // hidden: no names
    l.AddKeys({"Aperture"}, false);
    s->SetShowCtrl(true);
    s->GetReferenceCameraPropKeys(l);  // first after showing: in front
    EXPECT_EQ(l.begin()->name, "DriveMode");
    // A fresh map, because the first one already holds the names. The second request adds them
    // behind what is there, so "Aperture" stays in front.
    DeviceKeyMap later;
    later.AddKeys({"Aperture"}, false);
    s->GetReferenceCameraPropKeys(later);
    EXPECT_EQ(later.begin()->name, "Aperture");
}

TEST_F(SmallControllers, ImageInfomationCopyrightHalvesAndComment) {
    openOn("ZRM9A");
    Held<KVTCtrlImageInfomation> i;
    EXPECT_EQ(i->GetCopyright1(), "");  // nothing read yet
    fake->SetText("KLR_GetProp 0x4046 #0", "Ann");
    fake->SetText("KLR_GetProp 0x4046 #1", "Bob");
    fake->SetText("KLR_GetProp 0x4044 #0", "first comment");
    poll({"Copyright", "UserComment"});
    EXPECT_EQ(i->GetCopyright1(), "Ann");
    EXPECT_EQ(i->GetCopyright2(), "Bob");
    EXPECT_EQ(i->GetUserComment(), "first comment");
    // Not polled from here on, so the snapshot shows what the camera object wrote.
    poll({"Aperture"});
    events.take();
    struct Row {
        std::function<void()> act;
        std::string one, two, comment;
    };
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    std::string long1 = std::string(253, 'a') + euro;  // 256 bytes: the euro sign does not fit
    // The rows build on one another: "Cy" from the first is still there in the second. The long
    // text is 253 + 3 = 256 bytes and comes back as the 253 letters, because the cut drops the
    // whole euro sign and not just its last byte.
    const Row rows[] = {
        {[&] { i->SetCopyright1("Cy"); }, "Cy", "Bob", "first comment"},
        {[&] { i->SetCopyright2("Dee"); }, "Cy", "Dee", "first comment"},
        {[&] { i->SetCopyright1(long1); }, std::string(253, 'a'), "Dee", "first comment"},
        {[&] { i->SetUserComment("second"); }, std::string(253, 'a'), "Dee", "second"},
    };
    for (const Row& r : rows) {
        r.act();
        EXPECT_EQ(i->GetCopyright1(), r.one);
        EXPECT_EQ(i->GetCopyright2(), r.two);
        EXPECT_EQ(i->GetUserComment(), r.comment);
        EXPECT_EQ(events.take(), "105,106");
    }
    EXPECT_EQ(KVTCutText("abc", 2), "ab");
    // "a" and the euro sign take 1 + 3 = 4 bytes. A limit of 3 would fall inside the sign, so only
    // "a" is left; a limit of 4 keeps both.
    EXPECT_EQ(KVTCutText("a" + euro, 3), "a");
    EXPECT_EQ(KVTCutText("a" + euro, 4), "a" + euro);
}

// While the camera's copyright cannot be read (not read yet, or its read failing) neither half
// is written, for the record would blank the other half in the camera; the view refreshes as
// after a refused write. Once read again, the other half goes with the text as the camera has it.
TEST_F(SmallControllers, ImageInfomationCopyrightHalfNotWrittenWhileUnreadable) {
    openOn("ZRM9A");
    Held<KVTCtrlImageInfomation> i;
    SeenCodes view;
    i->RegisterCallBack(SeenCodes::view, &view);
    fake->SetText("KLR_GetProp 0x4046 #0", "Ann");
    fake->SetText("KLR_GetProp 0x4046 #1", "Bob");
    const std::string write = "KLR_SetProp:" + std::to_string(0x4045);
    struct Row {
        const char* what;
        std::function<void()> before;
        std::function<void()> act;
        bool written;
    };
    const Row rows[] = {
        {"nothing read yet", [] {}, [&] { i->SetCopyright1("Cy"); }, false},
        {"the read failing", [&] { fake->Script("KLR_GetProp", {{-1, 0}}); poll({"Copyright"}); },
         [&] { i->SetCopyright2("Dee"); }, false},
        // Then no longer polled, so the snapshot shows what the camera object wrote.
        {"read again",
         [&] {
             // An empty script takes away the failing answer, so the next poll reads "Ann" and
             // "Bob" again.
             fake->Script("KLR_GetProp", {});
             poll({"Copyright"});
             poll({"Aperture"});
         },
         [&] { i->SetCopyright1("Cy"); }, true},
    };
    for (const Row& r : rows) {
        r.before();
        // Cleared after the row's preparation, which may poll, and before its write, so that only
        // the write is judged.
        fake->ClearJournal();
        view.take();
        events.take();
        r.act();
        EXPECT_EQ(!journal({write}).empty(), r.written) << r.what;
        // Only a write held back sends 101, which makes the view show the camera's text again.
        // Events 105 and 106 come in both cases.
        EXPECT_EQ(view.take(), r.written ? "" : "101") << r.what;
        EXPECT_EQ(events.take(), "105,106") << r.what;
    }
    EXPECT_EQ(i->GetCopyright1(), "Cy");
    EXPECT_EQ(i->GetCopyright2(), "Bob");
    i->RegisterCallBack(nullptr, nullptr);
}

TEST_F(SmallControllers, ImageInfomationRefusedWriteWaitsOnTheClock) {
    openOn("ZRM9A");
    Held<KVTCtrlImageInfomation> i;
    SeenCodes view;
    i->RegisterCallBack(SeenCodes::view, &view);
    events.take();
    fake->Script("KLR_SetProp", {{-1, 0x2019}});
    // The wait is measured on the fixture's clock: a refused write has to move it on by at least
    // 300000 microseconds, or 0.3 seconds.
    const int64_t before = clock.NowMicros();
    i->SetUserComment("refused");
    EXPECT_GE(clock.NowMicros() - before, 300000);
    EXPECT_EQ(view.take(), "101");
    EXPECT_EQ(events.take(), "105,106");
    i->RegisterCallBack(nullptr, nullptr);
}

// Checks the texts kept by the session, as opposed to those in the camera, and when the control is
// offered: for the Pell-1 in computer priority only, and never for an empty product name.
TEST_F(SmallControllers, ImageInfomationSessionTextsAndAvailability) {
    Held<KVTCtrlImageInfomation> none;
    EXPECT_EQ(none->GetCopyright1(), "");
    EXPECT_EQ(none->GetUserComment(), "");
    QSDK_DeviceInformation known{};
    std::strncpy(known.product, "Pell-1", sizeof known.product - 1);
    openOn("Pell-1");
    Held<KVTCtrlImageInfomation> i;
    EXPECT_FALSE(i->IsAvailable(1, known));
    EXPECT_TRUE(i->IsAvailable(2, known));
    EXPECT_FALSE(i->IsAvailable(2, QSDK_DeviceInformation{}));
    // Event 100 makes the controller fetch the session's texts; the journal is then emptied so
    // that the write below is counted alone.
    i->NotifyEvent(100, 0);
    EXPECT_FALSE(callsOf("IKorvLR::GetImageInfomation").empty());
    fake->ClearJournal();
    i->SetImageInfomation();
    EXPECT_EQ(callsOf("IKorvLR::SetImageInfomation").size(), 1u);
    EXPECT_EQ(callsOf("KLR_SetForceMode").size(), 1u);  // camera priority
}

// Follows the two grid records through fetch, local edit, write, reset and a failed read. Editing
// changes the controller's copy only; nothing reaches the camera until SetFrameGuideGridInfo.
TEST_F(SmallControllers, FrameGuideGridRecordsAndWrites) {
    openOn("ZRM9A");
    Held<KVTCtrlFinderGridWindow> w;
    _FRAME_GUIDE_GRID out{};
    EXPECT_EQ(w->GetGridInfoOfDirection(&out, 1), 0);  // nothing fetched yet
    EXPECT_FALSE(w->IsSameGridInfoOfDirections());
    // Both slots read alike from the fake: their first field 7.
    fake->SetPropValues(0x4212, {0, 7});
    poll({"FrameGuideGridInfo", "FrameGuideMode"});
    w->UpdatePropValues();
    EXPECT_EQ(w->GetFrameGuideGridInfo(), 1);
    ASSERT_EQ(w->GetGridInfoOfDirection(&out, 1), 1);
    EXPECT_EQ(out.lHorizontal[0], 7);

    _FRAME_GUIDE_GRID mine{};
    // Values are set in two different arrays, one of them negative, so that a shifted field or a
    // lost sign would show when the whole record is compared.
    mine.lVertical[2] = 42;
    mine.lParam[3] = -1;
    w->SetGridInfoOfDirection(2, mine);
    w->SetGridInfoOfDirection(3, _FRAME_GUIDE_GRID{});  // ignored
    EXPECT_EQ(w->GetGridInfoOfDirection(&out, 3), 0);
    ASSERT_EQ(w->GetGridInfoOfDirection(&out, 2), 1);
    EXPECT_EQ(std::memcmp(&out, &mine, sizeof out), 0);
    ASSERT_EQ(w->GetGridInfoOfDirection(&out, 1), 1);
    EXPECT_EQ(out.lHorizontal[0], 7);

    // The write: two halves, grid 1 then grid 2, inside 105/106; the camera keeps what it sent.
    poll({"Aperture"});
    events.take();
    fake->ClearJournal();
    w->SetFrameGuideGridInfo();
    std::vector<int64_t> slots;
    for (const fakekorvlr::Call& c : callsOf("KLR_SetProp"))
        if (c.args.size() >= 3 && c.args[0] == 0x4211) slots.push_back(c.args[2]);
    EXPECT_EQ(slots, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(events.take(), "105,106");
    w->UpdatePropValues();
    ASSERT_EQ(w->GetFrameGuideGridInfo(), 1);
    ASSERT_EQ(w->GetGridInfoOfDirection(&out, 2), 1);
    EXPECT_EQ(out.lVertical[2], 42);

    // A reset sends 224 zero bytes.
    w->ResetFrameGuideGridInfo();
    w->UpdatePropValues();
    ASSERT_EQ(w->GetFrameGuideGridInfo(), 1);
    EXPECT_TRUE(w->IsSameGridInfoOfDirections());
    _FRAME_GUIDE_GRID zero{};
    ASSERT_EQ(w->GetGridInfoOfDirection(&out, 1), 1);
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);

    // Not valid any more: 0, and the record zero although it was filled before.
    w->SetGridInfoOfDirection(1, mine);
    fake->Script("KLR_GetProp", {{-1, 0x2019}, {-1, 0x2019}});
    poll({"FrameGuideGridInfo"});
    w->UpdatePropValues();
    EXPECT_EQ(w->GetFrameGuideGridInfo(), 0);
    // The call still returns 1 here, with a zeroed record. Whether the grid is valid has to be
    // learned from GetFrameGuideGridInfo, not from this result.
    ASSERT_EQ(w->GetGridInfoOfDirection(&out, 1), 1);
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);
}

TEST_F(SmallControllers, FrameGuideGridNamesAndLiveImage) {
    openOn("ZRM9A");
    Held<KVTCtrlFinderGridWindow> w;
    Held<KVTCtrlFinderGridLiveview> l;
    DeviceKeyMap keys;
    w->GetReferenceCameraPropKeys(keys);
    EXPECT_TRUE(keys.empty());  // hidden: no names
    l->GetReferenceCameraPropKeys(keys);  // hidden too, and still its six
    EXPECT_EQ(keys.size(), 6u);
    w->SetShowCtrl(true);
    w->GetReferenceCameraPropKeys(keys);
    // The map still holds the six names of the live image control, so the shown window has added
    // three of its own.
    EXPECT_EQ(keys.size(), 9u);
    // Making the control was enough to link it to the live view. The link lasts until
    // ClearController, which is checked at the end.
    EXPECT_EQ(lv.GetLink(KVTCtrlLiveview::kFinderGrid).get(), l.p);
    EXPECT_FALSE(l->IsLiveViewStarted());
    fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
    EXPECT_TRUE(l->IsLiveViewStarted());
    lv.m_nFrameLength = 12;
    EXPECT_EQ(l->GetLiveViewImageSize(), 12);
    // The same pointer and not only the same bytes: the control hands out the live view's own
    // buffer, so a caller must not keep it longer than that buffer stays unchanged.
    EXPECT_EQ(l->GetLiveViewImageData(), lv.m_FrameBuffer.data());
    l->ClearController();
    EXPECT_FALSE(lv.GetLink(KVTCtrlLiveview::kFinderGrid));
    w->SetCurrentDirection(2);
    EXPECT_EQ(w->GetCurrentDirection(), 2);
}
