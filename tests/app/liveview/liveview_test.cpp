// The live-view controller over the fake session bundle, on the ZRM9A's model tables: its
// event table and fan-out, start, stop and focus-area setting mode, zoom and hand tool,
// rotation and aspect, the live image's geometry, and the controllers that read its zoom
// after a stop.
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <cmath>
#include <thread>

#include "event_relay.h"
#include "kvcontrollers/KVTContainer.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTCtrlShootingSettings.h"
#include "liveview_fixture.h"

using namespace liveviewtest;

namespace {

// Gives the cases below their suite name; the state comes from LiveviewOverFake, which sets it up
// anew for each case. SetUp makes and registers lvc but opens no session, so a case that needs a
// camera opens one itself, and a few run without one on purpose.
class Liveview : public LiveviewOverFake {};

// Takes the place of SeenCodes::view as the view callback. It records nothing and answers -1 to
// whatever code comes, so a case using it can prove only that the listeners after the view heard
// nothing.
int64_t refuseFanOut(uint64_t, void*, uint64_t, uint64_t) { return -1; }

// A captured image of these bytes and orientation; the caller releases it.
CCameraData* capturedImage(const std::string& bytes, int32_t orientation) {
    auto* image = new CCameraData();
    // Empty bytes skip SetData, which leaves an image of size 0 for the case that hands one to the
    // controller. The const_cast is there because SetData takes a pointer to non-const bytes.
    if (!bytes.empty())
        image->SetData(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), bytes.size(), 0, 1, 0);
    image->m_nOrientation = orientation;
    return image;
}

}  // namespace

// ---------------------------------------------------------------- the event table

TEST_F(Liveview, EventTable) {
    // The rows run in order on one controller and one clock, so each inherits the pause state, the
    // last captured image and the time the histogram was last fed. Moving or adding a row can
    // change what a later one sees.
    openOn();
    linkNavigator(true);
    linkHistogram(true);
    clock.SleepMs(2000);  // a second has passed since the histogram was last fed
    struct Row {
        const char* what;
        std::function<void()> act;
        std::string view, navigator, histogram;
        std::function<void()> check;
    };
    // One byte more than the frame buffer holds, the smallest frame that has to be turned down.
    const std::string big(KVTLiveviewController::kFrameBufferSize + 1, 'B');
    // Each row acts, then names the codes the view, the navigator and the histogram must have
    // received, joined by commas in order of arrival; an empty string means that the listener
    // heard nothing. The optional check looks at the controller's state afterwards.
    const Row rows[] = {
        {"a frame fanned out", [&] { frameWaiting("JPEG-1"); lvc->NotifyEvent(uint64_t(3), 0); }, "3", "3", "3",
         [&] {
             EXPECT_EQ(frame(), "JPEG-1");
             EXPECT_EQ(nav->GetNavImageData(), std::vector<uint8_t>({'J', 'P', 'E', 'G', '-', '1'}))
                 << "the navigator copies the frame during the fan-out";
         }},
        {"none waiting (-1)", [&] { lvc->NotifyEvent(int64_t(3), 0); }, "", "", "",
         [&] { EXPECT_EQ(lvc->m_nFrameLength, 0); }},
        {"too large (-2)", [&] { frameWaiting(big); lvc->NotifyEvent(uint64_t(3), 0); }, "", "", "",
         [&] { EXPECT_EQ(lvc->m_nFrameLength, 0); }},
        {"of size 0", [&] { frameWaiting(""); lvc->NotifyEvent(uint64_t(3), 0); }, "", "", "",
         [&] { EXPECT_EQ(lvc->m_nFrameLength, 0); }},
        {"paused by the stop", [&] {
             // Event 8194 pauses the display and is itself fanned out, so the recorded codes are
             // dropped before the frame arrives. The empty strings of this row then speak of the
             // frame alone.
             lvc->NotifyEvent(uint64_t(8194), 0);
             everyoneForgets();
             frameWaiting("JPEG-2");
             lvc->NotifyEvent(uint64_t(3), 0);
         },
         "", "", "", [&] {
             EXPECT_TRUE(lvc->IsPaused());
             EXPECT_EQ(frame(), "JPEG-2") << "taken, not shown";
             // Event 8193 ends the pause for the rows that follow, whose frames would otherwise be
             // taken but not shown. It sits in the check, after the codes were compared, and the
             // next row begins by forgetting what it posts.
             lvc->NotifyEvent(uint64_t(8193), 0);
         }},
        {"frames 0.5 s apart: one to the histogram", [&] {
             // A full second makes the histogram due again, so frame A reaches it. Frame B comes
             // 500 ms later, inside the same second, and goes to the view and the navigator only:
             // two 3s for them, one for the histogram.
             clock.SleepMs(1000);
             frameWaiting("A");
             lvc->NotifyEvent(uint64_t(3), 0);
             clock.SleepMs(500);
             frameWaiting("B");
             lvc->NotifyEvent(uint64_t(3), 0);
         },
         "3,3", "3,3", "3", nullptr},
        {"4097 reaches a shown histogram twice", [&] { lvc->NotifyWhiteBlackWarnOn(); }, "4097", "4097", "4097,4097",
         nullptr},
        {"a captured image of size 0", [&] {
             // Event 102 carries the image as a pointer in its parameter. The case drops its own
             // reference right after the call, so whatever the controller still needs from the
             // image it must hold by itself.
             CCameraData* empty = capturedImage("", 0);
             lvc->NotifyEvent(uint64_t(102), reinterpret_cast<uintptr_t>(empty));
             empty->Release();
         },
         "", "", "", [&] { EXPECT_EQ(lvc->GetReceivedImageSize(), 0u); }},
        {"a captured image", [&] {
             CCameraData* image = capturedImage("PICTURE", 0);
             lvc->NotifyEvent(uint64_t(102), reinterpret_cast<uintptr_t>(image));
             image->Release();
         },
         "102", "102", "102", [&] {
             uint64_t size = 0;
             // The copy belongs to the caller and is given back through FreeImageCopy. Its bytes
             // are not zero-terminated text, so the string is built with the size that was
             // returned.
             uint8_t* copy = lvc->CopyReceivedImage(&size, true);
             EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), size), "PICTURE");
             KVTLiveviewController::FreeImageCopy(copy);
         }},
        {"the focus-bracketing pick, fan-out only", [&] {
             lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_FOCUSBKT_SELECT_START), 0);
             lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_FOCUSBKT_SELECT_END), 0);
         },
         "16386,16387", "16386,16387", "", nullptr},
        {"a callback answering -1 ends the fan-out", [&] {
             lvc->RegisterCallBack(refuseFanOut, nullptr);
             frameWaiting("C");
             // The second on the clock makes the histogram due. Its silence in this row is then
             // caused by the -1 from the view callback and not by the limit of one frame a second.
             clock.SleepMs(1000);
             lvc->NotifyEvent(uint64_t(3), 0);
             // The recording callback goes back before the row ends, since the comparisons after
             // act() and the rows that follow read the view's codes through it.
             lvc->RegisterCallBack(SeenCodes::view, &view);
         },
         "", "", "", [&] { EXPECT_EQ(frame(), "C"); }},
        {"a throwing navigator ends the fan-out, the next event goes on", [&] {
             // The navigator throws before it reaches its base class, so its recorder misses the
             // 3, while the view, called earlier, has it. The histogram is due but comes after the
             // navigator and gets nothing. The exception must stay inside NotifyEvent, or the 2049
             // after it would not be sent.
             nav->throwOn = 3;
             frameWaiting("D");
             clock.SleepMs(1000);
             lvc->NotifyEvent(uint64_t(3), 0);
             nav->throwOn = 0;
             lvc->NotifyEvent(uint64_t(KVT_EVENTTYPE_GUIDELINE_ON), 0);
         },
         "3,2049", "2049", "", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Codes left by the previous row or its check are dropped here. The row's own check runs
        // last, after the three comparisons, so events it raises cannot disturb them.
        everyoneForgets();
        r.act();
        EXPECT_EQ(view.take(), r.view);
        EXPECT_EQ(navSeen.take(), r.navigator);
        EXPECT_EQ(histSeen.take(), r.histogram);
        if (r.check) r.check();
    }
}

// While the display is stopped the captured image decides the orientation, here 1. Starting again
// does not turn the view by itself: the first live frame posts 8195 ahead of its own 3 and brings
// the orientation back to 0.
TEST_F(Liveview, RotationBackToLiveAfterAStopWithAnOrientedImage) {
    openOn();
    linkNavigator(true);
    CCameraData* image = capturedImage("PICTURE", 1);
    lvc->NotifyEvent(uint64_t(102), reinterpret_cast<uintptr_t>(image));
    image->Release();
    lvc->NotifyEvent(uint64_t(8194), 0);
    EXPECT_EQ(lvc->GetImageOrientation(), 1);
    lvc->NotifyEvent(uint64_t(8193), 0);
    everyoneForgets();
    // Two frames are needed to show that the turn is posted once: the second finds the orientation
    // already at 0 and adds just a 3, which gives 8195,3,3.
    for (const char* f : {"F1", "F2"}) {
        frameWaiting(f);
        lvc->NotifyEvent(uint64_t(3), 0);
    }
    EXPECT_EQ(view.take(), "8195,3,3") << "the view turns back to the live orientation once";
    EXPECT_EQ(lvc->GetImageOrientation(), 0);
}

// Each piece of state is first moved off its default, so that a value left out of the reset shows
// up as a failure. A new per-session field in the controller belongs in both halves of this case.
TEST_F(Liveview, SessionClosedResetsEverything) {
    openOn();
    linkNavigator(true);
    CCameraData* image = capturedImage("PICTURE", 2);
    lvc->NotifyEvent(uint64_t(102), reinterpret_cast<uintptr_t>(image));
    image->Release();
    lvc->m_nZoom = 250;
    lvc->m_nZoomPosX = 3;
    lvc->m_nZoomPosY = -2;
    lvc->SetRotation(1, false);
    lvc->SetAspect(3, 2);
    lvc->SetLiveViewSizeByWidth(320, 240);
    lvc->m_bCustomWBAreaSetting = true;
    lvc->m_bFocusAreaRequest = true;
    lvc->SetPointerPos({10, 20, 2});
    lvc->SetLiveImageSize(640, 480);
    camera->SetLiveViewZoom(2);
    everyoneForgets();
    lvc->NotifyEvent(uint64_t(7), 0);
    // The codes of the reset come before the 7, so a listener that reacts to the closing already
    // finds the zoom and the rotation at their defaults. The navigator hears 257 and 259 in
    // addition to the view's codes.
    EXPECT_EQ(view.take(), "258,8195,7");
    EXPECT_EQ(navSeen.take(), "258,257,8195,259,7");
    EXPECT_EQ(lvc->m_nZoom, 100);
    EXPECT_EQ(lvc->m_nZoomPosX, 0);
    EXPECT_EQ(lvc->m_nZoomPosY, 0);
    // The two rotations differ on purpose: the step is back to 0, but the orientation 2 of the
    // captured image still counts, and 0 + 2 gives 2 on the next line, although the image's bytes
    // are dropped.
    EXPECT_EQ(lvc->m_nRotation, 0);
    EXPECT_EQ(lvc->GetRotation(), 2) << "step 0 with the image's orientation, the captured image being gone";
    EXPECT_EQ(lvc->asspectX, 4.0f);
    EXPECT_EQ(lvc->asspectY, 3.0f);
    EXPECT_EQ(lvc->GetLiveViewSizeClass(), 0);
    EXPECT_FALSE(lvc->m_bCustomWBAreaSetting);
    EXPECT_FALSE(lvc->m_bFocusAreaRequest);
    EXPECT_EQ(lvc->GetPointerPos(), KVTPointerPos{});
    EXPECT_EQ(lvc->GetVisibleRect(), KVTVisibleRect{});
    EXPECT_EQ(lvc->GetReceivedImageSize(), 0u);
    // The through zoom is held twice, by the controller and by the camera object, and both have to
    // return to 1. If one kept 2, the next session would begin with the two in disagreement.
    EXPECT_EQ(lvc->GetThroughZoom(), 1);
    EXPECT_EQ(camera->GetLiveViewZoom(), 1);
}

// ---------------------------------------------------------------- start, stop, focus-area mode

namespace {

// The camera-side steps of start and stop: ForceMode, priority, the size class, the through
// zoom, and live view itself.
const std::set<std::string> kLiveSteps = {"KLR_SetForceMode", "IKorvLR::SetAppCameraPriorityMode", "KLR_SetProp:13093",
                                          "KLR_SetProp:13095", "IKorvLR::SetAppStartLiveView",
                                          "IKorvLR::SetAppStopLiveView"};
// A start refused for longer than any start waits.
const std::vector<fakekorvlr::Result> kStartRefused(16000, {-1});

}  // namespace

// In the journal strings 13093 is 0x3325, the write of the live-view size class, and 13095 is
// 0x3327, the write of the through zoom. The filter kLiveSteps leaves other camera calls out, so
// the strings fix the order of these steps only.
TEST_F(Liveview, StartAndStopAsJournals) {
    openOn();
    linkNavigator(true);
    focusIs(3, kSingle, {0, 0, 1});
    fake->SetPropValues(kZoomGetApi, {1});
    refresh();
    // A view 320 wide selects size class 3, which is the value the start writes as 13093:3. The
    // write made by this call is itself cleared from the journal before the start.
    lvc->SetLiveViewSizeByWidth(320, 240);
    fake->SetPropValues(kPointsApi, {4});  // the user's grid since the last backup
    everyoneForgets();
    // The camera has priority: ForceMode, the size class, the computer's priority, the AF
    // settings saved, live view.
    ASSERT_EQ(lvc->StartLiveView(0), 0);
    EXPECT_EQ(journal(kLiveSteps),
              "KLR_SetForceMode(1),KLR_SetProp(13093:3),IKorvLR::SetAppCameraPriorityMode(2),"
              "IKorvLR::SetAppStartLiveView(1)");
    // The last poll saw grid 3 and the camera was changed to 4 without another one. A saved 4
    // therefore shows that the start reads the camera afresh before it saves, rather than trusting
    // the snapshot.
    EXPECT_EQ(camera->GetSavedFocusSetting().numberFocusPoint, 4) << "the AF settings saved before the start";
    EXPECT_EQ(view.take(), "8193");
    EXPECT_EQ(navSeen.take(), "8193");
    EXPECT_TRUE(lvc->IsLiveViewActive());

    // A stop at a camera-side zoom puts the camera's zoom back to 1 and keeps the zoom here.
    lvc->SetZoom(250, false, true, true);
    everyoneForgets();
    ASSERT_EQ(lvc->StopLiveView(true, false, true, 0), 0);
    // Live view stops before the zoom is written. The camera ends at zoom 1 while m_nZoom stays at
    // 250, and the next start relies on that difference to write the camera's zoom again.
    EXPECT_EQ(journal(kLiveSteps), "IKorvLR::SetAppStopLiveView(),KLR_SetProp(13095:1)");
    EXPECT_EQ(view.take(), "258,8194");
    EXPECT_EQ(lvc->m_nZoom, 250);
    // The scale answers -1.0 while stopped at the kept zoom. With live view running at the same
    // 250 it answers 1.0, as the case on going into and out of a camera-side zoom checks.
    EXPECT_EQ(lvc->GetAppZoomScale(), -1.0);
    EXPECT_TRUE(lvc->IsPaused());

    // The next start applies it again; priority is the computer's already.
    everyoneForgets();
    ASSERT_EQ(lvc->StartLiveView(0), 0);
    // ForceMode and the priority write are gone because the computer already has priority. The
    // zoom is written before the size class and before live view starts, so the first frame comes
    // at the zoom that was kept.
    EXPECT_EQ(journal(kLiveSteps), "KLR_SetProp(13095:2),KLR_SetProp(13093:3),IKorvLR::SetAppStartLiveView(1)");
    EXPECT_EQ(lvc->GetThroughZoom(), 2);

    // A start the camera refuses is answered; nothing is posted.
    lvc->StopLiveView(false, false, true, 0);
    // Back to fit while stopped, so that the refused start below has no camera-side zoom to bring
    // back.
    lvc->SetZoom(100, false, false, true);
    fake->Script("IKorvLR::SetAppStartLiveView", kStartRefused);
    everyoneForgets();
    // A refused start must leave the listeners alone: without the 8193 the view does not take
    // itself to be live.
    EXPECT_NE(lvc->StartLiveView(10), 0);
    EXPECT_EQ(view.take(), "");
    fake->Script("IKorvLR::SetAppStartLiveView", {});
}

TEST_F(Liveview, FocusAreaSettingAsJournals) {
    openOn();
    linkNavigator(false);
    linkFocusSetting();
    focusIs(3, kSingle, {0, 0, 1});
    refresh();
    struct Row {
        const char* what;
        bool running;          // live view runs before
        int64_t priority;      // the camera's priority mode
        int64_t startStatus;   // what the camera answers a start
        std::string steps, view;
        bool setting, startedForIt;
        std::vector<int64_t> area = {0, 0, 1};  // the camera's; the saved one is at the centre
    };
    // The rows vary whether live view runs, who has priority (1 the camera, 2 the computer),
    // whether the camera accepts a start, and whether its focus area equals the saved one. Only a
    // live view that was off under camera priority counts as started for the mode, and that flag
    // decides what the end undoes.
    const Row rows[] = {
        {"off, camera priority: started for the mode", false, 1, 0,
         "KLR_SetForceMode(1),IKorvLR::SetAppCameraPriorityMode(2),IKorvLR::SetAppStartLiveView(1)", "258,8193,1026",
         true, true},
        {"off, computer priority: started", false, 2, 0, "IKorvLR::SetAppStartLiveView(1)", "258,8193,1026", true,
         false},
        {"running, the same area: the zoom back to fit around a restart", true, 2, 0,
         "IKorvLR::SetAppStopLiveView(),KLR_SetProp(13095:1),IKorvLR::SetAppStartLiveView(0)", "1026", true, false},
        {"running, another area: stopped, the condition read, started", true, 2, 0,
         "IKorvLR::SetAppStopLiveView(),GetCameraCondition(),IKorvLR::SetAppStartLiveView(1)", "258,8193,1026", true,
         false, {2, 1, 1}},
        {"a start refused: the mode ends at once", false, 2, -1,
         "IKorvLR::SetAppStartLiveView(1),IKorvLR::SetAppStopLiveView()", "258,1027,8194", false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {r.priority});
        fake->SetValues("IKorvLR::IsAppStartLiveView", {r.running ? 1 : 0});
        // The refusals are scripted just for the row that wants them and are cleared after its
        // checks; left in place, they would make the starts of any later row fail too.
        if (r.startStatus) fake->Script("IKorvLR::SetAppStartLiveView", kStartRefused);
        focusIs(3, kSingle, r.area);
        // The row's focus area has to be polled before the mode begins, because the choice between
        // a plain restart and a stop with a fresh reading depends on comparing it with the saved
        // area at the centre.
        refresh();
        everyoneForgets();
        lvc->StartFocusAreaSetting();
        std::set<std::string> steps = kLiveSteps;
        // GetCameraCondition joins the filter here so that its place between stop and start is
        // checked in the row with another area, and its absence is checked in the other rows.
        steps.insert("GetCameraCondition");
        EXPECT_EQ(journal(steps), r.steps);
        EXPECT_EQ(view.take(), r.view);
        EXPECT_EQ(lvc->IsFocusAreaSetting(), r.setting);
        EXPECT_EQ(lvc->IsLiveViewStartedForFocusArea(), r.startedForIt);
        // The request flag must be down once the call returns, whether the mode was entered or the
        // start was refused.
        EXPECT_FALSE(lvc->m_bFocusAreaRequest);
        fake->Script("IKorvLR::SetAppStartLiveView", {});
        // The end stops only a live view started for the mode (the stop ends the mode first), and
        // gives the camera back its priority.
        everyoneForgets();
        lvc->EndFocusAreaSetting();
        EXPECT_EQ(journal(kLiveSteps), r.startedForIt ? "IKorvLR::SetAppStopLiveView(),IKorvLR::SetAppCameraPriorityMode(1)" : "");
        // For a live view started for the mode the order 1027, 8194 matters: the mode is over
        // before the view hears of the stop. In the refused row the mode had already ended, so
        // ending it again posts nothing.
        EXPECT_EQ(view.take(), r.setting ? (r.startedForIt ? "1027,8194" : "1027") : "");
        EXPECT_FALSE(lvc->IsFocusAreaSetting());
        // Shooting must be allowed again after each path through the mode, the refused start
        // included; otherwise the camera would stay blocked after the mode is gone.
        EXPECT_EQ(fake->Values("IKorvLR::IsCanShoot"), std::vector<int64_t>{1});
    }
}

// ---------------------------------------------------------------- zoom and hand tool

namespace {

// The zoom writes of a change with live view running: the finest grid for a camera-side zoom,
// the AF modes and areas, the through zoom, live view around it.
const std::set<std::string> kZoomSteps = {"KLR_SetProp:8791", "KLR_SetProp:13095", "IKorvLR::SetAppStartLiveView",
                                          "IKorvLR::SetAppStopLiveView"};

// The ZRM9A with hand-tool ranges of 25 and 24 at two camera-side zooms of the large 3:2 size.
const kvmodel::ModelClass kOddRanges = {
    .className = "OddRanges",
    .base = &CKVCameraDependentVela4::kClass,
    .tables = {kvmodel::Store("ZoomAFAreaRange",
                              kvmodel::Records({"_VAL", "_PARAM1", "AFAREA_RANGE_X", "AFAREA_RANGE_Y"},
                                               {{kLarge32, 250, 25, 25}, {kLarge32, 400, 24, 24}}))}};

}  // namespace

TEST_F(Liveview, CameraSideZoomByCropMode) {
    struct Row {
        bool crop;
        int32_t zoom;
        std::string steps;  // from 100 with live view running
    };
    // A write of 8791:4, the finest grid, marks a zoom done on the camera's side. With crop off
    // 160 is still enlarged by the application and 250 is the camera's, at through zoom 2. With
    // crop on the camera's side begins by 159, with 130 still below it, and the through zoom
    // written is 1 even at 250.
    const Row rows[] = {
        {false, 130, "IKorvLR::SetAppStopLiveView(),KLR_SetProp(13095:1),IKorvLR::SetAppStartLiveView(0)"},
        {false, 159, "IKorvLR::SetAppStopLiveView(),KLR_SetProp(13095:1),IKorvLR::SetAppStartLiveView(0)"},
        {false, 160, "IKorvLR::SetAppStopLiveView(),KLR_SetProp(13095:1),IKorvLR::SetAppStartLiveView(0)"},
        {false, 250,
         "IKorvLR::SetAppStopLiveView(),KLR_SetProp(8791:4),KLR_SetProp(13095:2),IKorvLR::SetAppStartLiveView(0)"},
        {true, 130, "IKorvLR::SetAppStopLiveView(),KLR_SetProp(13095:1),IKorvLR::SetAppStartLiveView(0)"},
        {true, 159,
         "IKorvLR::SetAppStopLiveView(),KLR_SetProp(8791:4),KLR_SetProp(13095:1),IKorvLR::SetAppStartLiveView(0)"},
        {true, 160,
         "IKorvLR::SetAppStopLiveView(),KLR_SetProp(8791:4),KLR_SetProp(13095:1),IKorvLR::SetAppStartLiveView(0)"},
        {true, 250,
         "IKorvLR::SetAppStopLiveView(),KLR_SetProp(8791:4),KLR_SetProp(13095:1),IKorvLR::SetAppStartLiveView(0)"},
    };
    openOn();
    fake->SetPropValues(kZoomGetApi, {1});
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.crop ? "crop on, " : "crop off, ") + std::to_string(r.zoom));
        cameraHas(r.crop, false, kLarge32, 2);
        focusIs(3, kSingle, {0, 0, 1});
        refresh();
        fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
        // The field is set directly, not through SetZoom, so the return to 100 between rows sends
        // nothing and each row starts from the same place.
        lvc->m_nZoom = 100;
        everyoneForgets();
        lvc->SetZoom(r.zoom, false, true, true);
        EXPECT_EQ(journal(kZoomSteps), r.steps);
        EXPECT_EQ(lvc->m_nZoom, r.zoom);
        EXPECT_EQ(view.take(), "") << "with live view running the views follow the next frame";
    }
}

TEST_F(Liveview, IntoAndOutOfCameraSideZoom) {
    openOn();
    linkNavigator(true);
    linkFocusSetting();
    // Zone AF with an off-centre area differs from what a camera-side zoom needs in both mode and
    // position. That makes both the change on the way in and the return on the way out visible.
    focusIs(3, kZone, {2, -1, 18});
    fake->SetPropValues(kZoomGetApi, {1});
    refresh();
    ASSERT_EQ(lvc->StartLiveView(0), 0);
    // The start is what saves the user's AF settings. The way out of the zoom restores this copy,
    // so it has to hold zone AF before the zoom replaces it with single-point AF.
    ASSERT_EQ(camera->GetSavedFocusSetting().afMode, kZone);
    everyoneForgets();
    // Into: the finest single-point grid, the area copied to every focus mode, the camera's area
    // as the hand position written back, the through zoom. The move's own return to the zoom it
    // finds is asked for the zoom being left (it is still the current one), so it writes 1.
    lvc->SetZoom(250, false, true, true);
    EXPECT_EQ(cameraSteps(), "Stop Area Area Area Area Area Area Area Stop Zoom=1 Zoom=2 Start");
    EXPECT_EQ(fake->PropValues(0x2257), std::vector<int64_t>{4}) << "the finest grid written";
    EXPECT_EQ(fake->Values("AFMode #1"), std::vector<int64_t>{kSingle});
    // The hand starts where the camera's focus area was: the area {2, -1, 18} gives x = 2 and y =
    // -1, while its size plays no part in the position.
    EXPECT_EQ(lvc->m_nZoomPosX, 2);
    EXPECT_EQ(lvc->m_nZoomPosY, -1);
    EXPECT_EQ(lvc->GetThroughZoom(), 2);
    EXPECT_EQ(lvc->GetAppZoomScale(), 1.0);
    EXPECT_EQ(navSeen.take(), "257,257");
    // Out to an application-side zoom: the user's settings back, the camera's zoom off, no area.
    everyoneForgets();
    // With crop off 160 is an application-side zoom, so this step leaves the camera's zoom
    // altogether and does not just choose a smaller one.
    lvc->SetZoom(160, false, true, true);
    EXPECT_EQ(fake->Values("AFMode #1"), std::vector<int64_t>{kZone});
    EXPECT_EQ(fake->PropValues(0x2257), std::vector<int64_t>{3});
    EXPECT_EQ(lvc->GetThroughZoom(), 1);
    EXPECT_EQ(lvc->GetAppZoomScale(), 1.0) << "whole numbers: 1.6 counts as 1";
    const std::string out = cameraSteps();
    EXPECT_EQ(out, "Stop Area Area Area Zoom=1 Start") << "the user's areas back, no area for the new zoom";
    // To fit: the hand back to the centre.
    lvc->SetZoom(100, false, true, true);
    // At fit the whole image is visible and there is nothing to scroll, so the hand position of
    // the earlier zoom must not survive into the next one.
    EXPECT_EQ(lvc->m_nZoomPosX, 0);
    EXPECT_EQ(lvc->m_nZoomPosY, 0);
}

TEST_F(Liveview, HandToolClampedIntoTheRangeOfACameraSideZoom) {
    struct Row {
        int32_t zoom, range;
    };
    openOn(kOddRanges);
    linkNavigator(true);
    focusIs(3, kSingle, {0, 0, 1});
    refresh();
    // An odd and an even range are tried because halving must not differ between them: 25 gives
    // (25 - 1) / 2 = 12 to each side of the centre, and 24 gives 24 / 2 = 12. A start at 20, -20
    // therefore ends at 12, -12 in both rows.
    for (Row r : {Row{250, 25}, Row{400, 24}}) {
        SCOPED_TRACE(r.range);
        // Zoom and position are written straight into the fields, so the hand is out of range when
        // ApplyZoom finds it and the clamp is the work of that call alone.
        lvc->m_nZoom = r.zoom;
        lvc->m_nZoomPosX = 20;
        lvc->m_nZoomPosY = -20;
        fake->ClearJournal();
        lvc->ApplyZoom(r.zoom, 0, true);
        EXPECT_EQ(lvc->m_nZoomPosX, 12);
        EXPECT_EQ(lvc->m_nZoomPosY, -12);
        // The clamped position reached the camera.
        EXPECT_EQ(fake->Values("FocusArea #1").at(0), 12);
        EXPECT_EQ(fake->Values("FocusArea #1").at(1), -12);
    }
    // With live view shown a scroll step goes past the range.
    lvc->StepHandXPlus(false);
    // The step starts from the clamped 12 and reaches 13: the scroll step does not apply the limit
    // that ApplyZoom enforces, so code that reads m_nZoomPosX cannot count on its lying within the
    // range.
    EXPECT_EQ(lvc->m_nZoomPosX, 13);
}

TEST_F(Liveview, RefusedMovePutsTheHandBack) {
    openOn();
    linkNavigator(true);
    focusIs(3, kSingle, {1, 1, 1});
    fake->SetPropValues(kZoomGetApi, {2});
    refresh();
    // 250 is a camera-side zoom here, so each move of the hand is also a write to the camera,
    // which can refuse it.
    lvc->m_nZoom = 250;
    lvc->m_nZoomPosX = 1;
    lvc->m_nZoomPosY = 1;
    EXPECT_EQ(lvc->SetHandToolPosition(3, 2, false, true), 0);
    EXPECT_EQ(lvc->m_nZoomPosX, 3);
    EXPECT_EQ(events.take(), "105,105,106,106") << "shooting paused around the move and its write";
    // Eight refusals are queued because one move can write more than once. The list is emptied
    // again below so that the rest of the case runs against a willing camera.
    fake->Script("KLR_SetProp", std::vector<fakekorvlr::Result>(8, {-1}));
    EXPECT_EQ(lvc->SetHandToolPosition(5, 4, false, false), -1);
    // The hand returns to 3, 2, the last position the camera accepted, and neither to the 1, 1 the
    // case began with nor to the refused 5, 4. The view and the camera thus keep showing the same
    // spot.
    EXPECT_EQ(lvc->m_nZoomPosX, 3);
    EXPECT_EQ(lvc->m_nZoomPosY, 2);
    fake->Script("KLR_SetProp", {});
    // Application-side, nothing reaches the camera.
    lvc->m_nZoom = 160;
    fake->ClearJournal();
    // At 160 the application does the scrolling, so the move succeeds and is kept without a write
    // that could fail.
    EXPECT_EQ(lvc->SetHandToolPosition(-4, 0, false, true), 0);
    EXPECT_EQ(cameraSteps(), "");
    EXPECT_EQ(lvc->m_nZoomPosX, -4);
}

TEST_F(Liveview, SizeClassByViewWidth) {
    openOn();
    struct Row {
        double width;
        std::string sent;
    };
    // The limits belong to the smaller class: up to 320 is class 3, 321 to 640 is class 2, and 641
    // and more is class 1. A write goes out only when the class changes, so 640 after 321 and the
    // second 641 send nothing. The height stays at 10 and has no say.
    const Row rows[] = {{320, "KLR_SetProp(13093:3)"}, {321, "KLR_SetProp(13093:2)"}, {640, ""},
                        {641, "KLR_SetProp(13093:1)"}, {641, ""}, {100, "KLR_SetProp(13093:3)"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width);
        fake->ClearJournal();
        lvc->SetLiveViewSizeByWidth(r.width, 10);
        EXPECT_EQ(journal({"KLR_SetProp:13093"}), r.sent);
    }
    EXPECT_EQ(lvc->GetLiveViewSizeClass(), 3);
}

TEST_F(Liveview, RefreshFindsTheCameraLeftItsZoom) {
    openOn();
    linkNavigator(true);
    focusIs(3, kSingle, {0, 0, 1});
    fake->SetPropValues(kZoomGetApi, {2});
    refresh();
    ASSERT_EQ(lvc->StartLiveView(0), 0);
    lvc->SetZoom(250, false, true, true);
    ASSERT_EQ(lvc->GetThroughZoom(), 2);
    // The camera still zooms: nothing changes.
    lvc->NotifyEvent(uint64_t(101), 0);
    EXPECT_EQ(lvc->m_nZoom, 250);
    // It left its zoom by itself: back to fit.
    fake->SetPropValues(kZoomGetApi, {1});
    everyoneForgets();
    // The refresh now reads 1 where the controller believes 2. It corrects both its own zoom and
    // the through zoom, and the view hears just the 101, without a 258 of its own.
    lvc->NotifyEvent(uint64_t(101), 0);
    EXPECT_EQ(lvc->m_nZoom, 100);
    EXPECT_EQ(lvc->GetThroughZoom(), 1);
    EXPECT_EQ(view.take(), "101");
    EXPECT_EQ(lvc->GetZoomValue(1), 100);
    EXPECT_EQ(lvc->GetZoomValue(99), 100) << "outside the camera's list";
}

// With no session opened the controller answers from a list of its own: index 3 is 250 and index 4
// is 400. An index outside the list gives 100, and a zoom that is not in it, such as 333, counts
// as index 1.
TEST_F(Liveview, ZoomStepsWithoutACamera) {
    EXPECT_EQ(lvc->GetZoomCount(), 6);
    EXPECT_EQ(lvc->GetZoomValue(7), 100);
    EXPECT_EQ(lvc->GetZoomValue(3), 250);
    lvc->m_nZoom = 400;
    EXPECT_EQ(lvc->GetZoomIndex(), 4);
    lvc->m_nZoom = 333;
    EXPECT_EQ(lvc->GetZoomIndex(), 1);
    EXPECT_EQ(lvc->GetAppZoom(), 1.0);
}

// ---------------------------------------------------------------- rotation and aspect

TEST_F(Liveview, RotationByStepAndOrientation) {
    openOn();
    for (int32_t orientation = 0; orientation < 4; ++orientation) {
        CCameraData* image = capturedImage("PICTURE", orientation);
        lvc->NotifyEvent(uint64_t(102), reinterpret_cast<uintptr_t>(image));
        image->Release();
        // The step and the orientation of the image are added modulo 4: step 3 on an image of
        // orientation 2 gives 5 % 4 = 1. With false the orientation is left out. m_nRotation holds
        // the step alone, so the orientation is added on reading and cannot pile up.
        for (int32_t step = 0; step < 4; ++step) {
            lvc->SetRotation(step, true);
            EXPECT_EQ(lvc->GetRotation(), (step + orientation) % 4) << step << " " << orientation;
            EXPECT_EQ(lvc->m_nRotation, step);
            lvc->SetRotation(step, false);
            EXPECT_EQ(lvc->GetRotation(), step);
        }
    }
    // An orientation the producer never gives counts as upright.
    CCameraData* odd = capturedImage("PICTURE", 7);
    lvc->NotifyEvent(uint64_t(102), reinterpret_cast<uintptr_t>(odd));
    odd->Release();
    EXPECT_EQ(lvc->GetReceivedImageOrientation(), 0);
    EXPECT_EQ(lvc->GetImageOrientation(), 0);
}

TEST_F(Liveview, RotateStepsWithOrWithoutTheCapturedImagesOrientation) {
    openOn();
    linkNavigator(false);
    CCameraData* image = capturedImage("PICTURE", 1);
    lvc->NotifyEvent(uint64_t(102), reinterpret_cast<uintptr_t>(image));
    image->Release();
    // Starting from the last step makes the next turn wrap: 3 + 1 goes back to 0 rather than on to
    // 4. The same start is used for both halves, so the orientation of the captured image, 1, is
    // the whole difference between the results 0 and 1.
    lvc->SetRotation(3, false);
    everyoneForgets();
    lvc->Rotate(true);
    EXPECT_EQ(lvc->m_nRotation, 0);
    EXPECT_EQ(lvc->GetRotation(), 0) << "the live image shown: its orientation does not count";
    EXPECT_EQ(view.take(), "8195");
    EXPECT_EQ(navSeen.take(), "8195,259");
    lvc->SetRotation(3, false);
    lvc->Rotate(false);
    EXPECT_EQ(lvc->m_nRotation, 0);
    EXPECT_EQ(lvc->GetRotation(), 1) << "the captured image shown";
}

TEST_F(Liveview, LiveImageAspectAndAFAreaAspect) {
    struct Row {
        double width, height;
        float x, y;
    };
    // The first four sizes match a known ratio, 6000 by 4000 being 3:2. A size of 0 by 0 returns
    // to 4:3 even right after 3:2. The last two match nothing and keep the aspect before them,
    // which is 4:3 in both cases; 1e300 also tries a ratio far beyond any real image.
    const Row rows[] = {{1920, 1080, 16, 9}, {640, 480, 4, 3}, {1000, 1000, 1, 1}, {6000, 4000, 3, 2},
                        {0, 0, 4, 3},        {1000, 100, 4, 3}, {1e300, 1, 4, 3}};
    // Begins at 1:1 so that the first row has an aspect to replace.
    lvc->CalcAspectRatio(1000, 1000);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width);
        // Sets 4:3 explicitly before the 10:1 size, so the row tests keeping the previous aspect
        // without leaning on the 0 by 0 row above it.
        if (r.width == 1000 && r.height == 100) lvc->CalcAspectRatio(640, 480);
        lvc->CalcAspectRatio(r.width, r.height);
        float x = 0, y = 0;
        lvc->GetLiveImageAspect(&x, &y);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
    }
    // A size that fits no row keeps the aspect it had.
    lvc->CalcAspectRatio(1920, 1080);
    lvc->CalcAspectRatio(1000, 100);
    float x = 0, y = 0;
    lvc->GetLiveImageAspect(&x, &y);
    EXPECT_EQ(x, 16);
    // The AF-area aspect: the same values post nothing, new ones 1025 before 2051.
    view.take();
    // The AF-area aspect still has its starting value of 4:3 here; CalcAspectRatio above changed
    // only the live image's aspect, which is separate state. That is why setting 4:3 again posts
    // nothing.
    lvc->SetAspect(4, 3);
    EXPECT_EQ(view.take(), "");
    lvc->SetAspect(3, 2);
    EXPECT_EQ(view.take(), "1025,2051");
    EXPECT_EQ(lvc->asspectX, 3.0f);
}

TEST_F(Liveview, RestoredAspectMustBeFiniteAndPositive) {
    // One bad half is enough to reset the pair to 4:3. NAN needs its own row because each ordered
    // comparison with it is false, so a plain test for values of 0 or less would let it through.
    for (auto [x, y] : {std::pair<float, float>{NAN, 3}, {3, -2}, {INFINITY, 1}, {0, 0}}) {
        lvc->asspectX = x;
        lvc->asspectY = y;
        lvc->RestoreProperty();
        EXPECT_EQ(lvc->asspectX, 4.0f);
        EXPECT_EQ(lvc->asspectY, 3.0f);
    }
    // A usable pair must come through untouched, which shows that RestoreProperty does not simply
    // reset to 4:3.
    lvc->asspectX = 16;
    lvc->asspectY = 9;
    lvc->RestoreProperty();
    EXPECT_EQ(lvc->asspectX, 16.0f);
}

// ---------------------------------------------------------------- the live image's geometry

namespace {

// Replaces the angle list of the base model with a single value, so the expected ratio follows
// from this one number: 100000000 / 80000000 = 1.25.
const kvmodel::ModelClass kNarrowAngle = {.className = "NarrowAngle",
                                          .base = &CKVCameraDependentVela4::kClass,
                                          .tables = {kvmodel::Store("ViveAngleRatio", kvmodel::List({80000000}))}};
// Takes both tables away from the base model, so the controller has to fall back on its own
// answers for the angle and for the valid AF area.
const kvmodel::ModelClass kNoAngle = {.className = "NoAngle",
                                      .base = &CKVCameraDependentVela4::kClass,
                                      .tables = {kvmodel::Remove("ViveAngleRatio"), kvmodel::Remove("ValidateAFArea")}};

// Adds the sports-finder capability to the base model, so that one session can run rows with the
// finder on and off.
const kvmodel::ModelClass kSportsFinder = {.className = "SportsFinder",
                                           .base = &CKVCameraDependentVela4::kClass,
                                           .setBits = MODELCAP_SPORTS_FINDER_MODE};

// The expected place of the real image inside the view, in the view's own units and measured from
// its top left corner.
struct Rect {
    float x, y, w, h;
};

}  // namespace

TEST_F(Liveview, BeltsAndTheValidImageRectangle) {
    constexpr int64_t kSquare = 9;  // 1:1: belts left and right
    struct Row {
        const char* what;
        int64_t imageSize, liveViewSize;
        bool sportsFinder;
        int32_t zoom;
        float viewW, viewH;
        Rect rect;
        int64_t left, top;  // belts
    };
    // The frame is scaled to fit the view, then its belts are cut off. First row: 800 / 640 =
    // 1.25, so a belt of 80 becomes 100 and the 480 wide image becomes 600. Last row: 300 / 640 =
    // 0.46875, so the 424 lines between belts of 28 become 198.75, centred on the middle of the
    // view at 300.
    const Row rows[] = {
        {"1:1 frame 640 x 480, belts of 80 at the sides", kSquare, 2, false, 100, 800, 600, {100, 0, 600, 600}, 80, 0},
        {"no answer: 640 x 480 without belts fills the view", kSquare, 0, false, 100, 800, 600, {0, 0, 800, 600}, -1,
         -1},
        {"3:2 at size 1: top and bottom", kLarge32, 1, false, 100, 1024, 768, {0, 44, 1024, 680}, 0, 44},
        {"sports finder at fit: the 3:2 key", kSquare, 2, true, 100, 640, 480, {0, 28, 640, 424}, 0, 28},
        {"sports finder zoomed: the camera's own key", kSquare, 2, true, 200, 640, 480, {80, 0, 480, 480}, 80, 0},
        {"a view taller than wide fits its width", kLarge32, 2, false, 100, 300, 600,
         {0, 300 - 198.75f / 2, 300, 198.75f}, 0, 28},
    };
    openOn(kSportsFinder);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        cameraHas(false, r.sportsFinder, r.imageSize, r.liveViewSize);
        lvc->m_nZoom = r.zoom;
        // The outputs start at -1, a value no row expects in its rectangle, so an output that was
        // left unwritten cannot pass for a result.
        float x = -1, y = -1, w = -1, h = -1;
        ASSERT_TRUE(lvc->GetValidImageRect(r.viewW, r.viewH, &x, &y, &w, &h));
        EXPECT_FLOAT_EQ(x, r.rect.x);
        EXPECT_FLOAT_EQ(y, r.rect.y);
        EXPECT_FLOAT_EQ(w, r.rect.w);
        EXPECT_FLOAT_EQ(h, r.rect.h);
        int64_t fw = -1, fh = -1, left = -1, right = -1, top = -1, bottom = -1;
        // Gets the image size of the row even with the sports finder on. The 1:1 size then yields
        // belts of 28 at the top at fit, but 80 at the sides at zoom 200, so the choice of key is
        // made inside this call and depends on the zoom.
        lvc->GetBlackBeltSize(r.imageSize, r.liveViewSize, &fw, &fh, &left, &right, &top, &bottom);
        EXPECT_EQ(left, r.left) << "untouched without an answer";
        EXPECT_EQ(top, r.top);
    }
    // The frame size for the view follows the size class the view chose.
    lvc->m_nZoom = 100;
    cameraHas(false, false, kLarge32, 2);
    // A width of 320 chooses class 3, whose frame is 320 by 240. The camera's polled size of 2
    // would mean 640 by 480, so the result shows which of the two decides.
    lvc->SetLiveViewSizeByWidth(320, 240);
    double fw = 0, fh = 0;
    lvc->GetLiveViewFrameSize(&fw, &fh);
    EXPECT_EQ(fw, 320);
    EXPECT_EQ(fh, 240);
}

TEST_F(Liveview, NoValidImageRectangleBeforeTheCameraIsRead) {
    float x = -1, y = -1, w = -1, h = -1;
    EXPECT_FALSE(lvc->GetValidImageRect(800, 600, &x, &y, &w, &h)) << "no camera";
    // Uses openWatched and not openOn, because openOn also polls. This leaves the state between
    // opening a session and its first reading, in which the geometry must refuse and leave the
    // outputs as they were.
    openWatched(CKVCameraDependentVela4::kClass, "ZRM9A");
    EXPECT_FALSE(lvc->GetValidImageRect(800, 600, &x, &y, &w, &h)) << "nothing polled yet";
    EXPECT_EQ(x, -1);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(lvc->GetImageSize(), -1);
    double a = -1, b = -1;
    EXPECT_FALSE(lvc->GetLiveViewImageSize(&a, &b, 640, 480));
    lvc->GetLiveViewFrameSize(&a, &b);
    EXPECT_EQ(a, -1);
}

TEST_F(Liveview, ImageFractionAndViewAngle) {
    openOn(kNarrowAngle);
    // The angle comes from the model's allowed values, which the controller takes in on event 101.
    // Without this event the 1.25 below would have nothing to come from.
    lvc->NotifyEvent(uint64_t(101), 0);  // the allowed values read
    EXPECT_EQ(lvc->GetViewAngleRatio(), 1.0) << "live view off";
    EXPECT_EQ(lvc->GetBlackBeltRatio(), 1.0);
    fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
    // Turning live view on in the fake is enough to change the answer: the ratio is worked out on
    // each call and not remembered from the 1.0 above.
    EXPECT_DOUBLE_EQ(lvc->GetViewAngleRatio(), 1.25);
    EXPECT_DOUBLE_EQ(lvc->GetBlackBeltRatio(), 1.0) << "belts at the top only: the width is all image";
}

TEST_F(Liveview, ViewAngleWithoutAListAndValidAFAreaWithoutATable) {
    openOn(kNoAngle);
    lvc->NotifyEvent(uint64_t(101), 0);
    fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
    EXPECT_EQ(lvc->GetViewAngleRatio(), 1.0);
    linkNavigator(false);
    double w = 0, h = 0;
    ASSERT_TRUE(lvc->GetValidateAFArea(&w, &h, 1000, 500));
    EXPECT_EQ(w, 1000) << "the whole image while live view is not shown";
    nav->SetLiveMode(true);
    ASSERT_TRUE(lvc->GetValidateAFArea(&w, &h, 1000, 500));
    // Without a table the valid area is 0.8 of each side: 1000 becomes 800 and 500 becomes 400.
    // This applies only while live view is shown; before that the whole image counts.
    EXPECT_DOUBLE_EQ(w, 800);
    EXPECT_DOUBLE_EQ(h, 400);
    // A null output makes the call answer false instead of writing through it, even though the
    // height pointer is good.
    EXPECT_FALSE(lvc->GetValidateAFArea(nullptr, &h, 1000, 500));
}

TEST_F(Liveview, FocusPointGridAndTheNavigatorsOwn) {
    openOn();
    linkNavigator(false);
    // An even count has no middle column, so 8 is raised to 9 when read, while the 5 rows are odd
    // already and stay.
    lvc->SetFocusPointColumns(8);
    lvc->SetFocusPointRows(5);
    EXPECT_EQ(lvc->GetFocusPointColumns(), 9) << "the navigator's grid, odd";
    EXPECT_EQ(lvc->GetFocusPointRows(), 5);
    nav->SetLiveMode(true);
    EXPECT_EQ(lvc->GetFocusPointColumns(), 25);
    EXPECT_EQ(lvc->GetFocusPointRows(), 17);
    nav->SetLiveMode(false);
    // Either sign of live view is enough for the grid of 25 by 17: the navigator showing it, as
    // above, or the camera running it while the navigator shows something else, as here.
    fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
    EXPECT_EQ(lvc->GetFocusPointColumns(), 25) << "live view running";
}

TEST_F(Liveview, FocusSettingForZoomLeavesABusyCameraAlone) {
    openOn();
    focusIs(3, kZone, {0, 0, 18});
    // A busy release status makes the call answer true without writing anything. The caller may go
    // on with its zoom, but it must not take true as proof that the AF mode and the grid were
    // changed.
    fake->SetValues("KLR_GetReleaseStatus", {0x4000});
    refresh();
    camera->BackupAFSettingsAll();
    fake->ClearJournal();
    EXPECT_TRUE(lvc->SetFocusSettingForZoom());
    EXPECT_EQ(journal({"KLR_SetProp"}), "");
    fake->SetValues("KLR_GetReleaseStatus", {0});
    refresh();
    EXPECT_TRUE(lvc->SetFocusSettingForZoom());
    // 8707 is 0x2203, the AF mode, and the 0 after it is the index written, not the mode; the mode
    // itself is checked on the next line. 8791 is 0x2257, the focus-point grid, set to 4.
    EXPECT_EQ(journal({"KLR_SetProp:8707", "KLR_SetProp:8791"}), "KLR_SetProp(8707:0),KLR_SetProp(8791:4)");
    EXPECT_EQ(fake->Values("AFMode #0"), std::vector<int64_t>{kSingle});
    // A grid write refused: the AF mode goes back and the zoom does not go ahead.
    focusIs(3, kZone, {0, 0, 18});
    // The saved copy is taken again because the earlier success left single-point AF in the
    // camera; zone AF has to be in both the camera and the copy before the failure is tried.
    camera->BackupAFSettingsAll();
    fake->ClearJournal();
    // Three answers for three writes: the AF mode accepted, the grid refused, and the write that
    // puts the AF mode back accepted.
    fake->Script("KLR_SetProp", {{0}, {-1}, {0}});
    EXPECT_FALSE(lvc->SetFocusSettingForZoom());
    EXPECT_EQ(journal({"KLR_SetProp"}), "KLR_SetProp(8707:0),KLR_SetProp(8791:4),KLR_SetProp(8707:0)");
    EXPECT_EQ(fake->Values("AFMode #0"), std::vector<int64_t>{kZone});
}

TEST_F(Liveview, GeometryOnTheMainThreadReadsOnlyTheSnapshot) {
    openOn();
    linkNavigator(true);
    fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
    // Cleared after the set-up, whose polling reads the camera, so the journal holds only what the
    // geometry calls below cause.
    fake->ClearJournal();
    float x, y, w, h;
    double a, b;
    int64_t fw = 640, fh = 480, l = 0, r = 0, t = 0, bo = 0;
    EXPECT_TRUE(lvc->GetValidImageRect(640, 480, &x, &y, &w, &h));
    EXPECT_TRUE(lvc->GetLiveViewImageSize(&a, &b, 640, 480));
    EXPECT_EQ(lvc->GetImageSize(), kLarge32);
    lvc->GetBlackBeltSize(kLarge32, 2, &fw, &fh, &l, &r, &t, &bo);
    EXPECT_TRUE(lvc->GetValidateAFArea(&a, &b, 640, 480));
    lvc->GetLiveViewFrameSize(&a, &b);
    lvc->GetBlackBeltRatio();
    lvc->GetViewAngleRatio();
    lvc->GetFocusPointColumns();
    lvc->GetFocusPointRows();
    lvc->SetLiveImageSize(640, 480);
    // The answers must come from the last poll: a direct read would make the thread that lays out
    // the views wait for the camera. A new geometry method should be added to the calls above so
    // that this loop covers it.
    for (const fakekorvlr::Call& c : fake->Journal()) {
        EXPECT_NE(c.name, "GetCameraCondition");
        EXPECT_NE(c.name, "KLR_GetProp") << "a direct read";
    }
    // The visible part: the real image inside the belts.
    const KVTVisibleRect v = lvc->GetVisibleRect();
    // The live size is 640 by 480 with belts of 28 at the top and bottom, so the full width stays
    // visible and the height is 480 - 2 * 28 = 424.
    EXPECT_DOUBLE_EQ(v.width, 640);
    EXPECT_DOUBLE_EQ(v.height, 424);
}

// ---------------------------------------------------------------- threads and the controllers

// Frames come from the camera object through a relay's serial queue while a worker zooms in
// and out and the main thread asks the geometry the views ask.
TEST_F(Liveview, FramesAZoomingWorkerAndMainThreadGeometryAtOnce) {
    openOn();
    linkNavigator(true);
    linkHistogram(true);
    focusIs(3, kSingle, {0, 0, 1});
    fake->SetPropValues(kZoomGetApi, {1});
    refresh();
    ASSERT_EQ(lvc->StartLiveView(0), 0);
    auto* container = new KVTContainer();
    container->AddController(lvc, 0xFFFFFFFF, true);
    std::atomic<bool> done{false};
    std::atomic<int> raised{0};
    {
        // The relay lives in this inner block because it delivers into the container: it must be
        // drained and gone before the container is released below.
        EventRelay relay(*camera, container, "test.liveview.frames");
        // A frame every few milliseconds, as a camera sends them, each a third of a second on
        // the stepping clock.
        std::thread frames([&] {
            // The loop ends when done is set, and after 400 frames at the latest, so a failure
            // elsewhere cannot keep it sending forever.
            for (int i = 0; !done && i < 400; ++i) {
                frameWaiting("FRAME-" + std::to_string(i));
                fake->Raise(3);
                ++raised;
                // At 300 ms a frame the histogram's second is over after four frames, so it is fed
                // during the run but not with each frame.
                clock.SleepMs(300);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        std::thread zoomer([&] {
            // Even turns zoom to 250 and odd ones back to 100. The twelfth turn has i = 11 and is
            // odd, so the run ends at fit, which the check of m_nZoom after the block depends on.
            for (int i = 0; i < 12; ++i) lvc->SetZoom(i % 2 ? 100 : 250, false, true, true);
        });
        int rects = 0;
        for (int i = 0; i < 300; ++i) {
            float x, y, w, h;
            double a, b;
            if (lvc->GetValidImageRect(640, 480, &x, &y, &w, &h)) ++rects;
            lvc->SetLiveImageSize(640, 480);
            lvc->GetVisibleRect();
            lvc->GetLiveViewImageSize(&a, &b, 640, 480);
            lvc->GetValidateAFArea(&a, &b, 640, 480);
            nav->GetNavImageData();
            hist->GetBins();
        }
        // The zoom thread finishes while frames are still coming, so each of its changes meets
        // live traffic. Only then, with at least five frames raised, is the frame thread told to
        // stop.
        zoomer.join();
        while (raised < 5) std::this_thread::yield();
        done = true;
        frames.join();
        // Two queues have to run empty, in this order: first the fake delivers what was raised,
        // which may still add to the relay's queue, and then the relay hands over what it holds.
        ASSERT_TRUE(fake->WaitDelivered(10000));
        relay.drain();
        EXPECT_EQ(rects, 300);
    }
    container->Release();
    EXPECT_EQ(lvc->m_nZoom, 100);
    const std::vector<uint8_t> copied = nav->GetNavImageData();
    // Only the prefix is compared, since the timing of the threads decides which frame was copied
    // last. A torn copy would be likely to show in these first bytes.
    EXPECT_EQ(std::string(copied.begin(), copied.end()).substr(0, 6), "FRAME-") << "the navigator's copy of a frame";
    EXPECT_TRUE(lvc->IsLiveViewActive());
}

// The camera controls change the mode while live view runs at a camera-side zoom: the
// suspension takes the camera's zoom back to 1 without telling the views, and the mode change
// returns the view to fit, so live view resumes there at zoom 1.
TEST_F(Liveview, ModeChangeAtACameraSideZoomReturnsToFit) {
    openOn();
    linkNavigator(true);
    focusIs(3, kSingle, {0, 0, 1});
    fake->SetPropValues(kZoomGetApi, {1});
    fake->SetList("KLR_CapMode", {4, 5});
    fake->SetList("KLR_CapAEMode", {1, 3, 4, 6});
    fake->SetValues("KLR_GetMode", {4});
    fake->SetValues("KLR_GetReleaseStatus", {0});
    auto* controls = new KVTCtrlCamera();
    controls->SetShowCtrl(true);
    DeviceKeyMap keys;
    // The keys of both controllers go into one list and are polled together, so the camera
    // controls and the live view start from the same reading of the camera.
    controls->GetReferenceCameraPropKeys(keys);
    lvc->GetReferenceCameraPropKeys(keys);
    keys.AddKeys({"ReleaseStatus", "SportsFinderMode", "CropMode", "FocusArea", "AFMode"}, false);
    pollKeys(keys);
    controls->NotifyEvent(100, 0);
    ASSERT_EQ(lvc->StartLiveView(0), 0);
    lvc->SetZoom(250, false, true, true);
    ASSERT_EQ(lvc->GetThroughZoom(), 2);
    // The camera answers the zoom it was given from here on.
    fake->SetPropValues(kZoomGetApi, {2});
    fake->SetValues(fakekorvlr::kZoomFollows, {1});
    everyoneForgets();
    controls->SetModeAndAEMode(5, 2);
    EXPECT_EQ(journal({"KLR_SetMode"}), "KLR_SetMode(5)");
    EXPECT_EQ(lvc->m_nZoom, 100);
    EXPECT_TRUE(lvc->IsLiveViewActive()) << "resumed";
    // One stop and one start enclose the return to zoom 1. A 13095:2 before the start would mean
    // that live view resumed at the old zoom although the view had gone to fit.
    EXPECT_EQ(journal(kLiveSteps), "IKorvLR::SetAppStopLiveView(),KLR_SetProp(13095:1),IKorvLR::SetAppStartLiveView(0)");
    // The codes 8194 and 8193 are absent even though the journal shows a stop and a start, so the
    // views go on as if live view had run through.
    EXPECT_EQ(view.take(), "258") << "only the mode change's return to fit";
    controls->Release();
}

// A stop keeps the zoom here: the controllers that read it afterwards return it to fit without
// live view, and the next start stays at the camera's zoom 1.
TEST_F(Liveview, ControllersReadTheZoomKeptAfterAStop) {
    openOn();
    linkNavigator(true);
    focusIs(3, kSingle, {0, 0, 1});
    fake->SetPropValues(kZoomGetApi, {1});
    refresh();
    // An ASSERT in a lambda returns from the lambda only. The calls below are therefore wrapped in
    // ASSERT_NO_FATAL_FAILURE, which ends the case if the set-up did not reach zoom 250 with live
    // view stopped.
    auto atZoomStopped = [&] {
        ASSERT_EQ(lvc->StartLiveView(0), 0);
        lvc->SetZoom(250, false, true, true);
        ASSERT_EQ(lvc->StopLiveView(true, false, true, 0), 0);
        ASSERT_EQ(lvc->m_nZoom, 250);
        everyoneForgets();
    };

    // A crop-mode write returns the zoom to fit first.
    ASSERT_NO_FATAL_FAILURE(atZoomStopped());
    auto* shooting = new KVTCtrlShootingSettings();
    // The settings controller is given no pointer to lvc; the fixture has registered lvc for the
    // case. The write must bring m_nZoom to 100 without starting live view.
    shooting->SetCropMode(1);
    EXPECT_EQ(lvc->m_nZoom, 100);
    EXPECT_EQ(cameraSteps(), "") << "live view stays off and the camera's zoom is 1 already";
    shooting->Release();

    // A focus-bracketing end point chosen: live view starts again at fit.
    ASSERT_NO_FATAL_FAILURE(atZoomStopped());
    auto* series = new KVTCtrlSequentialShooting();
    series->SelectFocusBKTEndPoint(1, true);
    EXPECT_EQ(lvc->m_nZoom, 100);
    EXPECT_TRUE(lvc->IsLiveViewActive());
    // A start at the kept 250 would have written zoom 2 first. The lone Start shows that the zoom
    // went to fit before live view was started, not after it.
    EXPECT_EQ(cameraSteps(), "Start") << "no zoom 2 written by the start";
    // Ends the selection begun above before the controller is released, so that it does not go
    // away in the middle of one.
    series->SelectFocusBKTEndPoint(1, false);
    series->Release();
}
