// The live view's tools, hand-tool moves, custom white-balance area mode, suspension and
// shutdown over the fake session bundle.
#include <algorithm>

#include "kvcontrollers/KVTCtrlLiveViewSwitchAndZoom.h"
#include "liveview_fixture.h"

using namespace liveviewtest;

namespace {

// The hand may move 8 points across and 6 down at zoom 250.
const kvmodel::ModelClass kRanged = {
    .className = "Ranged",
    .base = &CKVCameraDependentVela4::kClass,
    .tables = {kvmodel::Store("ZoomAFAreaRange",
                              kvmodel::Records({"_VAL", "_PARAM1", "AFAREA_RANGE_X", "AFAREA_RANGE_Y"},
                                               {{kLarge32, 250, 8, 6}}))}};
const Model kRangedModel{"ranged", &kRanged, "ZRM9A"};

// The view's record is searched as decimal text, so these two are looked for as 65537 and 65538.
constexpr int64_t kCustomWBStart = 0x10001, kCustomWBEnd = 0x10002;

// A camera that never starts live view: the start is tried until its time-out.
const std::vector<fakekorvlr::Result> kNeverStarts(20000, {-1});

// Runs of one word as the word once with "+" (a call retried until its time-out).
std::string squeezed(const std::string& steps) {
    // "Start Start Stop" becomes "Start+ Stop". A word that comes back later opens a run of its
    // own, so the order of the steps is kept.
    std::string out, last;
    size_t at = 0;
    bool repeated = false;
    // Writes out the run that has just ended. An empty last means that no word has been read yet,
    // so nothing is added.
    auto flush = [&] {
        if (last.empty()) return;
        out += (out.empty() ? "" : " ") + last + (repeated ? "+" : "");
    };
    // An empty text gets one pass with an empty word, which flush drops, so the result is empty
    // too. After the last word, at is one past the size and the loop ends.
    while (at <= steps.size()) {
        // Without a further space find gives npos, and min turns that into the end of the text.
        const size_t space = std::min(steps.find(' ', at), steps.size());
        const std::string word = steps.substr(at, space - at);
        if (word == last) {
            repeated = true;
        } else {
            flush();
            last = word;
            repeated = false;
        }
        at = space + 1;
    }
    // A run is written only when a different word follows it, so the last one is still open here.
    flush();
    return out;
}

class Modes : public LiveviewOverFake {
protected:
    // Commas around both the record and the code make only whole codes match: 8201 is not found in
    // 18201. The record is taken by the search, so a second look would not find the same code.
    bool seen(uint64_t code) { return ("," + view.take() + ",").find("," + std::to_string(code) + ",") != std::string::npos; }
};

}  // namespace

TEST_F(Modes, ToolsAreExclusive) {
    // The flags are the state after the call, and posted is all that the view may receive from it.
    struct Row {
        void (KVTLiveviewController::*op)();
        bool zoomIn, zoomOut, hand;
        const char* posted;
    };
    // The order matters because one controller goes through all rows. Starting a tool switches off
    // the one before without posting that tool's end code. Ending the zoom-out tool leaves the
    // zoom-in tool on, with 8200 alone posted, and only ending that one leaves no tool.
    const Row rows[] = {
        {&KVTLiveviewController::StartHandTool, false, false, true, "8201"},
        {&KVTLiveviewController::StartZoomOutTool, false, true, false, "8199"},
        {&KVTLiveviewController::StartZoomInTool, true, false, false, "8197"},
        {&KVTLiveviewController::EndZoomOutTool, true, false, false, "8200"},
        {&KVTLiveviewController::EndZoomInTool, false, false, false, "8198"},
        {&KVTLiveviewController::StartHandTool, false, false, true, "8201"},
        {&KVTLiveviewController::EndHandTool, false, false, false, "8202"},
    };
    // Drops what the setup posted, so that the first row compares only its own code.
    view.take();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.posted);
        (lvc->*r.op)();
        EXPECT_EQ(lvc->IsZoomInTool(), r.zoomIn);
        EXPECT_EQ(lvc->IsZoomOutTool(), r.zoomOut);
        EXPECT_EQ(lvc->IsHandTool(), r.hand);
        EXPECT_EQ(view.take(), r.posted);
    }
}

TEST_F(Modes, KeyboardMovesOfTheHand) {
    // Directions are 0 up, 1 down, 2 left and 3 right, and up raises Y. The range is centred on 0:
    // 8 across allows X from -4 to 4, and 6 down allows Y from -3 to 3. So a step right from 4
    // stays at 4, while a step up from 2 still reaches 3.
    struct Row {
        const char* what;
        int32_t zoom;
        bool shown;
        int32_t fromX, fromY, direction;
        int32_t toX, toY;
    };
    // Shown: one point. Not shown: 5 % of the navigator's 25 x 9 grid, truncated.
    const Row rows[] = {
        {"fit: nothing", 100, true, 0, 0, 3, 0, 0},
        {"right", 250, true, 0, 0, 3, 1, 0},
        {"up", 250, true, 0, 0, 0, 0, 1},
        {"down", 250, true, 0, 0, 1, 0, -1},
        {"left", 250, true, 0, 0, 2, -1, 0},
        {"no such direction", 250, true, 1, 1, 7, 1, 1},
        {"beyond half the range", 250, true, 4, 0, 3, 4, 0},
        {"to the edge of the range", 250, true, 0, 2, 0, 0, 3},
        {"beyond it down", 250, true, 0, -3, 1, 0, -3},
        {"25 navigator columns: 1.25 left is 1", 250, false, 0, 0, 2, -1, 0},
        {"9 navigator rows: 0.45 up is nothing", 250, false, 0, 0, 0, 0, 0},
    };
    openLive(kRangedModel);
    lvc->SetFocusPointColumns(25);
    lvc->SetFocusPointRows(9);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The navigator and the camera's answer are set to the same state, so a row never mixes
        // the two step sizes.
        nav->SetLiveMode(r.shown);
        fake->SetValues("IKorvLR::IsAppStartLiveView", {r.shown ? 1 : 0});
        // The start is written straight into the fields, so a row does not depend on where the one
        // before it ended.
        lvc->m_nZoom = r.zoom;
        lvc->m_nZoomPosX = r.fromX;
        lvc->m_nZoomPosY = r.fromY;
        lvc->MoveHandToolByDirection(r.direction);
        EXPECT_EQ(lvc->m_nZoomPosX, r.toX);
        EXPECT_EQ(lvc->m_nZoomPosY, r.toY);
    }
    // A drag goes to the navigator only.
    everyoneForgets();
    lvc->SetHandDragPosition(3, -2);
    EXPECT_EQ(lvc->m_nHandToolPosX, 3);
    EXPECT_EQ(lvc->m_nHandToolPosY, -2);
    EXPECT_EQ(navSeen.take(), "260");
    EXPECT_EQ(view.take(), "");
}

TEST_F(Modes, CustomWhiteBalanceAreaOnEveryBranch) {
    // The first group of fields sets up the camera, startSteps is what entering the mode must
    // send, and the rest is the state after entering and what leaving must send.
    struct Row {
        const char* what;
        bool running;
        bool areaMoved;
        int64_t cameraZoom;
        // 1 is camera priority and 2 computer priority. Live view that is off under 1 needs the
        // switch to 2 before it starts, and the end puts 1 back.
        int64_t priority;
        bool startFails;
        const char* startSteps;
        // startedForIt is true only when live view was off in camera priority. In computer
        // priority live view is started as well but does not count as the mode's own, so the end
        // leaves it running and sends only CanShoot=1.
        bool on, startedForIt;
        const char* endSteps;  // of the end with stop
    };
    const Row rows[] = {
        // The zoom's own stop and start, not the controller's (which restores the focus assist).
        {"running, the area where it was saved: only the zoom", true, false, 1, 2, false, "CanShoot=0 Stop Zoom=1 Start",
         true, false, "CanShoot=1"},
        {"running, the area moved: live view again", true, true, 1, 2, false, "CanShoot=0 Stop MFAssist Start", true,
         false, "CanShoot=1"},
        // The camera object writes the user's areas at zoom 1 and zooms in again; the stop
        // leaves the camera-side zoom, the zoom to fit then finds nothing to do.
        {"running zoomed, the area moved: the user's areas back first", true, true, 3, 2, false,
         "CanShoot=0 Mode=00 Zoom=1 Points=3 AF1=32769 AF2=32769 AF4=32769 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 Zoom=3 "
         "Mode=10 Zoom=1 Zoom=3 Stop Zoom=1 Points=3 AF1=32769 AF2=32769 AF4=32769 Area1=0,0,1 Area2=0,0,1 "
         "Area4=0,0,1 Zoom=3 Zoom=1 Zoom=3 Zoom=1+ MFAssist Start",
         true, false, "CanShoot=1"},
        // Stopped once by the failed restart, once more by the mode's failure.
        {"running, the area moved, no restart", true, true, 1, 2, true,
         "CanShoot=0 Stop MFAssist Start+ Stop MFAssist Stop MFAssist", false, false, ""},
        {"off in camera priority: live view for the mode alone", false, false, 1, 1, false,
         "CanShoot=0 Priority=2 Start", true, true, "Stop MFAssist Priority=1 CanShoot=1"},
        {"off in computer priority", false, false, 1, 2, false, "CanShoot=0 Start", true, false, "CanShoot=1"},
        {"off, no start", false, false, 1, 2, true, "CanShoot=0 Start+ Stop MFAssist", false, false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        openLive(kZRM9A, r.cameraZoom);
        fake->SetValues("IKorvLR::IsAppStartLiveView", {r.running ? 1 : 0});
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {r.priority});
        if (r.areaMoved) {
            fake->SetPropValues(kFocusAreaApi, {2, 1, 1});
            fake->SetValues("FocusArea #0", {2, 1, 1});
        }
        refresh();
        // Scripted after openLive, so that the failing start meets the mode and not the setup.
        if (r.startFails) fake->Script("IKorvLR::SetAppStartLiveView", kNeverStarts);
        everyoneForgets();
        // The caller raises this flag before the start. The start has to lower it on success and
        // on failure alike, which is checked below for every row.
        lvc->SetCustomWBAreaStarting(true);
        lvc->StartCustomWBAreaSetting();
        // Takes away the failures that were not used up, so that they cannot reach the mode's end
        // or the next row.
        fake->Script("IKorvLR::SetAppStartLiveView", {});
        // The number of retries depends on the time-out, so runs are squeezed before comparing.
        // The end below retries nothing and is compared word for word.
        EXPECT_EQ(squeezed(steps(true)), r.startSteps);
        EXPECT_EQ(lvc->m_bCustomWBAreaSetting.load(), r.on);
        EXPECT_EQ(lvc->IsLiveViewStartedForCustomWB(), r.startedForIt);
        EXPECT_FALSE(lvc->IsCustomWBAreaStarting());
        EXPECT_EQ(lvc->m_nZoom, 100);
        // A start that fails posts the end code, so the view hears of the outcome either way.
        EXPECT_TRUE(seen(r.on ? kCustomWBStart : kCustomWBEnd));
        if (!r.on) continue;
        everyoneForgets();
        lvc->EndCustomWBAreaSetting(true);
        EXPECT_EQ(steps(true), r.endSteps);
        EXPECT_FALSE(lvc->m_bCustomWBAreaSetting.load());
        EXPECT_FALSE(lvc->IsLiveViewStartedForCustomWB());
        // Kept in a variable because several checks read it, and taking it again would not give
        // the same text.
        const std::string posted = view.take();
        EXPECT_NE(posted.find(std::to_string(kCustomWBEnd)), std::string::npos) << posted;
        // The first and the last place being the same means one occurrence. Without the check
        // above, a record lacking the code would pass too, as both searches would give npos.
        EXPECT_EQ(posted.find(std::to_string(kCustomWBEnd)), posted.rfind(std::to_string(kCustomWBEnd)))
            << "ended once, not cancelled as well: " << posted;
    }
}

TEST_F(Modes, SuspendAndResumeKeepTheRecord) {
    // In the suspend record the camera's zoom comes first and the three numbers of the focus area
    // last. Resuming must leave the record as the suspension filled it, hence the equal values in
    // both columns.
    struct Row {
        const char* what;
        int64_t cameraZoom;
        std::vector<int64_t> area;  // empty: unreadable
        const char* suspendSteps;
        KVTLiveViewSuspend afterSuspend;
        const char* resumeSteps;
        KVTLiveViewSuspend afterResume;
    };
    // At zoom 1 no zoom or area is written in either direction. At zoom 3 the resume writes the
    // areas first, then the zoom, and starts live view last. A focus area that cannot be read does
    // not keep live view from stopping.
    const Row rows[] = {
        {"zoom 1: only live view", 1, {2, -1, 3}, "Stop", {1, 0, 0, 2, -1, 3}, "Start", {1, 0, 0, 2, -1, 3}},
        {"zoom 3: the camera's zoom back to 1 and the user's areas, then all again",
         3,
         {2, -1, 3},
         "Stop Zoom=1 Points=3 AF1=32769 AF2=32769 AF4=32769 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1",
         {3, 0, 0, 2, -1, 3},
         // The AF settings of the focus mode of the moment go to all, then the kept area with
         // busy priority (its own begin and end), then the zoom.
         "Points=4 AF0=32769 AF1=32769 AF2=32769 AF4=32769 Area0=2,-1,3 Area1=2,-1,3 Area2=2,-1,3 Area4=2,-1,3 "
         "105 Area0=2,-1,3 106 Zoom=3 Start",
         {3, 0, 0, 2, -1, 3}},
        {"the focus area unreadable: zeros", 1, {}, "Stop", {1, 0, 0, 0, 0, 0}, "Start", {1, 0, 0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        openLive(kZRM9A, r.cameraZoom);
        if (!r.area.empty()) fake->SetValues("FocusArea #0", r.area);
        fake->ClearJournal();
        // The focus area is the first thing read.
        if (r.area.empty()) fake->Script("KLR_GetProp", {{-1}});
        KVTLiveViewSuspend state;
        lvc->SuspendLiveView(state);
        EXPECT_EQ(steps(), r.suspendSteps);
        EXPECT_EQ(state, r.afterSuspend);
        fake->ClearJournal();
        lvc->ResumeLiveView(state);
        EXPECT_EQ(steps(), r.resumeSteps);
        EXPECT_EQ(state, r.afterResume);
    }
}

TEST_F(Modes, ResumeThatCannotZoomOrStart) {
    // The zoom refused: live view stays off. The writes before the zoom are counted on a
    // resume that works.
    openLive(kZRM9A, 3);
    KVTLiveViewSuspend state;
    lvc->SuspendLiveView(state);
    fake->ClearJournal();
    lvc->ResumeLiveView(state);
    // Counts the property writes that a working resume makes before its first zoom write. Other
    // calls are passed over because the script below answers KLR_SetProp alone.
    size_t before = 0;
    for (const fakekorvlr::Call& c : fake->Journal()) {
        if (c.name != "KLR_SetProp") continue;
        if (c.args.at(0) == kZoomSetApi) break;
        ++before;
    }
    state = {};
    lvc->SuspendLiveView(state);
    // The zoom write is expected only when the record holds a zoom above 1. Otherwise the scripted
    // failure would not meet the call it is meant for.
    ASSERT_EQ(state.cameraZoom, 3);
    // If the count were 10, ten writes would succeed and the eleventh, the zoom, would be refused.
    std::vector<fakekorvlr::Result> writes(before, {0});
    writes.push_back({-1});
    fake->Script("KLR_SetProp", writes);
    fake->ClearJournal();
    lvc->ResumeLiveView(state);
    // The refusal is reported through the record passed in.
    EXPECT_NE(state.zoomResult, 0);
    EXPECT_EQ(steps().find("Start"), std::string::npos) << steps();
    // The start refused: stopped, back to fit.
    openLive(kZRM9A, 1);
    state = {};
    lvc->SuspendLiveView(state);
    fake->Script("IKorvLR::SetAppStartLiveView", kNeverStarts);
    // Set by hand to something other than fit, so that the 100 expected below must come from the
    // failed resume.
    lvc->m_nZoom = 160;
    fake->ClearJournal();
    lvc->ResumeLiveView(state);
    fake->Script("IKorvLR::SetAppStartLiveView", {});
    EXPECT_NE(state.stopResult, 0);
    EXPECT_EQ(lvc->m_nZoom, 100);
    EXPECT_EQ(squeezed(steps()), "Start+ Stop Zoom=1");
}

TEST_F(Modes, StopProcessingWithAndWithoutRelease) {
    struct Row {
        bool release;
        const char* steps;
        bool linked;
    };
    // Both rows begin at camera zoom 3 and bring it back to 1. Only the release also writes the
    // user's areas, between the zoom and the focus assist, and lets go of the link.
    const Row rows[] = {
        {false, "Stop Zoom=1 MFAssist Mode=00 CanShoot=1", true},
        {true,
         "Stop Zoom=1 Points=3 AF1=32769 AF2=32769 AF4=32769 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 MFAssist Mode=00 "
         "CanShoot=1",
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.release);
        openLive(kZRM9A, 3);
        auto* zoom = new KVTCtrlLiveViewSwitchAndZoom();
        // Gives up the creator's reference. From here on the object is reached only through the
        // link, since the release may end its life and leave the plain pointer dangling.
        zoom->Release();  // the live view's link holds it
        ASSERT_TRUE(lvc->GetLink(KVTCtrlLiveview::kSwitchAndZoom));
        fake->ClearJournal();
        lvc->StopProcessing(r.release);
        EXPECT_EQ(steps(true), r.steps);
        EXPECT_EQ(static_cast<bool>(lvc->GetLink(KVTCtrlLiveview::kSwitchAndZoom)), r.linked);
        // Clears the link that the row without release keeps, so that its object does not stay on
        // into the next row.
        lvc->SetLink(KVTCtrlLiveview::kSwitchAndZoom, nullptr);
    }
}
