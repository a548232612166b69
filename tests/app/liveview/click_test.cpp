// Click operations on the live image over the fake session bundle: the camera calls of each
// operation in order, on models of each kind, at the camera's zoom 1 and 3.
#include <algorithm>
#include <cstdio>

#include <atomic>
#include <thread>

#include "kvcamera/KVCameraLock.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTCtrlShootingSettings.h"
#include "liveview_fixture.h"

using namespace liveviewtest;

namespace {

constexpr int64_t kFocusPosApi = 0x2208;

class Click : public LiveviewOverFake {
protected:
    void TearDown() override {
        if (series) series->Release();
        series = nullptr;
        LiveviewOverFake::TearDown();
    }
    // One whole click: its begin and its operation, which ends it.
    bool click(int32_t op, const _FOCUS_AREA& p) {
        if (!lvc->BeginClickOperation(op, p.lSize)) return false;
        switch (op) {
        case KVTLiveviewController::kClickMoveFocusArea: return lvc->MoveFocusAreaByClick(p);
        case KVTLiveviewController::kClickFocus: return lvc->FocusByClick(p);
        case KVTLiveviewController::kClickShoot: return lvc->ShootByClick(p);
        default: lvc->PickFocusBKTEndPointByClick(p); return true;
        }
    }
    // Every begin (105) has its end (106), the first begins and the last ends; nothing is
    // left marked as changing the focus settings.
    void expectPaired(const std::string& seen) {
        std::vector<std::string> codes;
        for (size_t at = 0; at <= seen.size();) {
            const size_t comma = std::min(seen.find(',', at), seen.size());
            codes.push_back(seen.substr(at, comma - at));
            at = comma + 1;
        }
        const auto begins = std::count(codes.begin(), codes.end(), "105");
        EXPECT_EQ(begins, std::count(codes.begin(), codes.end(), "106")) << seen;
        EXPECT_GE(begins, 1) << seen;
        EXPECT_EQ(codes.front(), "105") << seen;
        EXPECT_EQ(codes.back(), "106") << seen;
        EXPECT_FALSE(camera->IsFocusSettingChanging());
    }
    // The series picking end point 2 over the worked lens range, in computer priority.
    void seriesPicking() {
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
        fake->SetValues("KLR_CapProp 0x2259", {64, 64, 65536, 1000, 200, 50, 30, 10, 0});
        poll({"FocusMode", "MediaRecord", "FocusPos"});
        series = new KVTCtrlSequentialShooting();
        series->SetFocusBKTOn(true, true);
        ASSERT_TRUE(series->IsFocusBKTOn());
        series->SetFocusBKTEndPoint2Selecting(true);
        DeviceKeyMap l;
        lvc->GetReferenceCameraPropKeys(l);
        l.AddKeys({"ReleaseStatus", "FocusArea", "AFMode", "FocusMode", "FocusSizeSingle", "FocusPos", "MediaRecord"}, false);
        pollKeys(l);
        everyoneForgets();
    }

    KVTCtrlSequentialShooting* series = nullptr;
};

}  // namespace

TEST_F(Click, EveryOperationOnEveryModelAtZoomOneAndThree) {
    struct Row {
        const Model& model;
        int64_t zoom;
        int32_t op;
        const char* steps;
    };
    // At zoom 3 the camera goes back to 1 first (the Pell-1 zooms on its own), the user's AF
    // settings go back to the camera, and at the end the finest grid, the zoom and the focus
    // area at the hand position come back; a focus area written while zoomed is the camera
    // object's own zoom out and in, wrapped in its own 105 and 106.
    const Row rows[] = {
        {kCommon, 1, 0, "105 Stop Area0=0,0,1 Start 106"},
        {kCommon, 1, 1, "105 Stop Points=1 Release=0x9300 Release=0x20 Start 106"},
        {kCommon, 1, 2, "105 Stop Points=1 Release=0x104 Mode=11 106"},
        {kCommon, 3, 0,
         "105 Stop Zoom=1 Points=1 AF1=32769 AF2=32769 AF4=32769 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 Area0=0,0,1 "
         "Points=2 AF0=32769 AF1=32769 AF2=32769 AF4=32769 Area0=0,0,1 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 Zoom=3 "
         "105 Zoom=1 Area0=0,0,1 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 Zoom=3 106 Start 106"},
        {kCommon, 3, 1,
         "105 Stop Zoom=1 Points=1 AF1=32769 AF2=32769 AF4=32769 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 Points=1 "
         "Release=0x9300 Release=0x20 Points=2 Zoom=3 105 Zoom=1 Area0=0,0,1 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 "
         "Zoom=3 106 Start 106"},
        {kCommon, 3, 2,
         "105 Stop Zoom=1 Points=1 AF1=32769 AF2=32769 AF4=32769 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 Points=1 "
         "Release=0x104 Points=2 Zoom=3 105 Zoom=1 Area0=0,0,1 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 Zoom=3 106 "
         "Mode=11 106"},
        {kPell1, 1, 0, "105 Stop Area1=2,-1,1 Start 106"},
        {kPell1, 1, 1, "105 Stop Area1=2,-1,1 Release=0x9300 Release=0x20 Start 106"},
        {kPell1, 1, 2, "105 Stop Area1=2,-1,1 Shoot Mode=11 106"},
        {kPell1, 3, 0, "105 Stop AF=32769 Area1=0,0,1 Area1=2,-1,1 Zoom=3 Area1=0,0,1 Start 106"},
        {kPell1, 3, 1,
         "105 Stop AF=32769 Area1=0,0,1 Area1=2,-1,1 Release=0x9300 Release=0x20 Zoom=3 Area1=0,0,1 Start 106"},
        {kPell1, 3, 2, "105 Stop AF=32769 Area1=0,0,1 Area1=2,-1,1 Shoot Zoom=3 Area1=0,0,1 Mode=11 106"},
        // The Quill-2 focuses with a half press kept while the camera reports focus.
        {kQuill2, 1, 0, "105 Stop Area0=2,-1,1 Start 106"},
        {kQuill2, 1, 1, "105 Stop Points=1 Area1=2,-1,1 Release=0x9100 Release=0x1 Start 106"},
        {kQuill2, 1, 2, "105 Stop Points=1 Area1=2,-1,1 Release=0x104 Mode=11 106"},
        {kQuill2, 3, 0,
         "105 Stop Zoom=1 Points=1 AF0=32769 Area1=0,0,1 Area0=2,-1,1 Points=2 Zoom=3 Zoom=1 Area1=0,0,1 Zoom=3 "
         "Start 106"},
        {kQuill2, 3, 1,
         "105 Stop Zoom=1 Points=1 AF0=32769 Area1=0,0,1 Points=1 Area1=2,-1,1 Release=0x9100 Release=0x1 Points=2 "
         "Zoom=3 Zoom=1 Area1=0,0,1 Zoom=3 Start 106"},
        {kQuill2, 3, 2,
         "105 Stop Zoom=1 Points=1 AF0=32769 Area1=0,0,1 Points=1 Area1=2,-1,1 Release=0x104 Points=2 Zoom=3 Zoom=1 "
         "Area1=0,0,1 Zoom=3 Mode=11 106"},
        {kZRM9A, 1, 0, "105 Stop Area0=2,-1,1 Start 106"},
        {kZRM9A, 1, 1, "105 Stop Points=3 Area0=2,-1,1 Release=0x9300 Release=0x20 Start 106"},
        {kZRM9A, 1, 2, "105 Stop Points=3 Area0=2,-1,1 Release=0x104 Mode=11 106"},
        {kZRM9A, 3, 0,
         "105 Stop Zoom=1 Points=3 AF1=32769 AF2=32769 AF4=32769 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 Area0=2,-1,1 "
         "Points=4 AF0=32769 AF1=32769 AF2=32769 AF4=32769 Area0=2,-1,1 Area1=2,-1,1 Area2=2,-1,1 Area4=2,-1,1 "
         "Zoom=3 105 Zoom=1 Area0=0,0,1 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 Zoom=3 106 Start 106"},
        {kZRM9A, 3, 1,
         "105 Stop Zoom=1 Points=3 AF1=32769 AF2=32769 AF4=32769 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 Points=3 "
         "Area0=2,-1,1 Release=0x9300 Release=0x20 Points=4 Zoom=3 105 Zoom=1 Area0=0,0,1 Area1=0,0,1 Area2=0,0,1 "
         "Area4=0,0,1 Zoom=3 106 Start 106"},
        {kZRM9A, 3, 2,
         "105 Stop Zoom=1 Points=3 AF1=32769 AF2=32769 AF4=32769 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 Points=3 "
         "Area0=2,-1,1 Release=0x104 Points=4 Zoom=3 105 Zoom=1 Area0=0,0,1 Area1=0,0,1 Area2=0,0,1 Area4=0,0,1 "
         "Zoom=3 106 Mode=11 106"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.model.name) + " zoom " + std::to_string(r.zoom) + " op " + std::to_string(r.op));
        openLive(r.model, r.zoom);
        // The common model's grid is its centre alone.
        const _FOCUS_AREA p = &r.model == &kCommon ? _FOCUS_AREA{0, 0, 1} : _FOCUS_AREA{2, -1, 1};
        EXPECT_TRUE(click(r.op, p));
        EXPECT_EQ(steps(), r.steps);
        expectPaired(events.take());
        EXPECT_EQ(lvc->GetSavedCameraZoom(), r.zoom);
        // The Pell-1 and the Quill-2 read their area back from another index than the one written.
        if (r.op == KVTLiveviewController::kClickMoveFocusArea && (&r.model == &kCommon || &r.model == &kZRM9A)) {
            EXPECT_EQ(camera->GetSavedFocusSetting().focusArea.lX, p.lX) << "the AF settings backed up";
            EXPECT_EQ(camera->GetSavedFocusSetting().focusArea.lY, p.lY);
        }
        if (r.op == KVTLiveviewController::kClickShoot) EXPECT_EQ(camera->GetShootMode(), KVCAMERA_SHOOTMODE_NONE);
    }
}

// Outside the range no focus area is written and nothing focuses; a shoot click still shoots,
// with the focus where it was.
TEST_F(Click, PointOutOfRange) {
    struct Row {
        int32_t op;
        bool result;
        const char* steps;
    };
    const Row rows[] = {
        {0, false, "105 Stop Start 106"},
        {1, false, "105 Stop Start 106"},
        {2, true, "105 Stop Release=0x104 Mode=11 106"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        openLive(kZRM9A, 1);
        EXPECT_EQ(click(r.op, {20, 0, 1}), r.result);
        EXPECT_EQ(steps(), r.steps);
        expectPaired(events.take());
    }
}

TEST_F(Click, FailedReleaseRestoresTheSavedArea) {
    struct Row {
        int32_t op;
        std::vector<fakekorvlr::Result> releases;
        const char* steps;
    };
    const Row rows[] = {
        {1, {{-1}}, "105 Stop Points=3 Area0=2,-1,1 Release=0x9300 Release=0x20 Points=3 Area0=0,0,1 Start 106"},
        {1, {{0}, {-1}}, "105 Stop Points=3 Area0=2,-1,1 Release=0x9300 Release=0x20 Points=3 Area0=0,0,1 Start 106"},
        {2, {{-1}}, "105 Stop Points=3 Area0=2,-1,1 Release=0x104 Points=3 Area0=0,0,1 Mode=11 106"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        openLive(kZRM9A, 1);
        fake->Script("IKorvLR::AppRelease", r.releases);
        EXPECT_FALSE(click(r.op, {2, -1, 1}));
        EXPECT_EQ(steps(), r.steps);
        expectPaired(events.take());
        EXPECT_EQ(camera->GetSavedFocusSetting().focusArea.lX, 0) << "the saved area as it was";
    }
}

TEST_F(Click, FocusClickInManualFocusPushesAF) {
    openLive(kQuill2, 1, 1);
    EXPECT_TRUE(click(KVTLiveviewController::kClickFocus, {2, -1, 1}));
    EXPECT_EQ(steps(), "105 Stop Points=1 Area1=2,-1,1 Release=0xA000 Release=0x10 Start 106");
}

TEST_F(Click, PickingEndPointTwo) {
    openLive(kZRM9A, 1);
    ASSERT_NO_FATAL_FAILURE(seriesPicking());
    const int64_t position = series->FocusSliderToPosition(4096);
    fake->SetPropValues(kFocusPosApi, {position});
    ASSERT_TRUE(lvc->BeginClickOperation(KVTLiveviewController::kClickPickEndPoint, 1));
    lvc->PickFocusBKTEndPointByClick({2, -1, 1});
    // Manual focus and the finest grid for the push, everything back in the camera's order.
    EXPECT_EQ(steps(), "105 Stop FocusMode=1 Points=4 Area0=2,-1,5 Release=0xA000 Release=0x10 106 Points=3 "
                       "FocusMode=3 Area0=0,0,1 Start");
    EXPECT_EQ(fake->Values("FocusArea #0"), (std::vector<int64_t>{0, 0, 1}));
    EXPECT_FALSE(series->IsFocusBKTEndPointSelecting());
    EXPECT_EQ(series->GetFocusBKTEndPoint2(), 4096) << "the camera's focus position";
    EXPECT_NE(view.take().find(std::to_string(KVT_EVENTTYPE_FOCUSBKT_SELECT_END)), std::string::npos);

    // A point outside the finest grid: shown for 300 ms, then the picking goes on.
    series->SetFocusBKTEndPoint2Selecting(true);
    everyoneForgets();
    clock.sleeps();
    ASSERT_TRUE(lvc->BeginClickOperation(KVTLiveviewController::kClickPickEndPoint, 1));
    lvc->PickFocusBKTEndPointByClick({40, 0, 1});
    const std::vector<int64_t> slept = clock.sleeps();
    EXPECT_NE(std::find(slept.begin(), slept.end(), 300), slept.end());
    EXPECT_EQ(steps(), "105 Stop 105 Start");
    EXPECT_TRUE(series->IsFocusBKTEndPoint2Selecting());
    EXPECT_FALSE(series->IsFocusBKTEndPoint1Selecting());
}

TEST_F(Click, OverlayAreaWhileZoomedFollowsTheHandPosition) {
    struct Row {
        const char* what;
        bool fineGrid;
        int32_t handX, handY;
    };
    // A point of the coarse grid is two hand-tool steps.
    const Row rows[] = {{"coarse", false, 6, -2}, {"finest", true, 3, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        openLive(kZRM9A, 3);
        if (r.fineGrid) {
            focusIs(camera->GetMaxNumberFocusPoint(), kSingle, {0, 0, 1});
            refresh();
            camera->BackupAFSettingsAll();
        }
        ASSERT_TRUE(lvc->BeginClickOperation(KVTLiveviewController::kClickMoveFocusArea, 1));
        everyoneForgets();
        EXPECT_TRUE(lvc->SetFocusAreaFromOverlay({3, -1, 1}, true));
        EXPECT_EQ(lvc->m_nZoomPosX, r.handX);
        EXPECT_EQ(lvc->m_nZoomPosY, r.handY);
        EXPECT_NE(steps().find("Area0=3,-1,1"), std::string::npos) << steps();
        EXPECT_FALSE(camera->IsFocusSettingChanging());
        const std::string seen = events.take();
        EXPECT_EQ(seen.substr(seen.size() >= 3 ? seen.size() - 3 : 0), "106") << seen;
    }
}

// ---------------------------------------------------------------- at once

namespace {

// The drive mode of this one lives in the camera object while the computer has priority, and
// is written in camera priority with live view suspended.
const kvmodel::ModelClass kReleaseEx = {
    .className = "ReleaseExClicks", .base = &CKVCameraDependentVela4::kClass, .setBits = MODELCAP_RELEASE_EX};

// Ranked locks taken while the thread holds the click lock (which must come first).
std::atomic<int> g_takenUnderClick{0};
thread_local int t_clickHeld = 0;
void watchClickLock(const kvcamera::RankedLock& lock, kvcamera::LockStep step) {
    const bool click = lock.rank() == kvcamera::LockRank::LiveviewClick;
    if (click && step == kvcamera::LockStep::Entered) ++t_clickHeld;
    if (click && step == kvcamera::LockStep::Left) --t_clickHeld;
    if (!click && step == kvcamera::LockStep::Entered && t_clickHeld > 0) ++g_takenUnderClick;
}

}  // namespace

// Two workers click while a third writes the drive mode from the camera, which suspends live
// view around it. Where the camera object checks its lock order (the test builds) it is checked
// on every step: taken against it, the test aborts; a cycle hangs it until the test's
// time-out. Without the check the locks are not observed, and the rest still holds.
TEST_F(Click, ClicksFromTwoWorkersAndASuspensionAtOnce) {
#ifdef KV_TEST_LOCK_RANKS_CHECKED
    ASSERT_TRUE(kvcamera::LockRanksChecked());
#endif
    const bool checked = kvcamera::LockRanksChecked();
    fake->SetList("KLR_CapReleaseEx", {3, 16});  // the bundle has the extended release
    openLive({"release-ex", &kReleaseEx, "ZRM9A"}, 3);
    fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
    KVTCtrlShootingSettings* shooting = new KVTCtrlShootingSettings();
    g_takenUnderClick = 0;
    kvcamera::SetLockObserver(&watchClickLock);
    constexpr int kRounds = 12;
    std::atomic<int> moved{0}, overlaid{0};
    std::thread mover([&] {
        for (int i = 0; i < kRounds; ++i)
            if (lvc->BeginClickOperation(KVTLiveviewController::kClickMoveFocusArea, 1) &&
                lvc->MoveFocusAreaByClick({i % 3, -1, 1}))
                ++moved;
    });
    std::thread overlay([&] {
        for (int i = 0; i < kRounds; ++i)
            if (lvc->BeginClickOperation(KVTLiveviewController::kClickMoveFocusArea, 1) &&
                lvc->SetFocusAreaFromOverlay({-(i % 3), 1, 1}, true))
                ++overlaid;
    });
    std::thread drive([&] {
        for (int i = 0; i < kRounds / 2; ++i) shooting->SetDriveMode(i % 2 == 0 ? 4 : 7);
    });
    mover.join();
    overlay.join();
    drive.join();
    kvcamera::SetLockObserver(nullptr);
    if (checked) EXPECT_GT(g_takenUnderClick.load(), 0) << "the camera's locks were taken inside the click lock";
    EXPECT_GT(moved.load(), 0);
    EXPECT_GT(overlaid.load(), 0);
    EXPECT_FALSE(camera->IsFocusSettingChanging());
    const std::string seen = events.take();
    size_t begins = 0, ends = 0;
    for (size_t at = seen.find("105"); at != std::string::npos; at = seen.find("105", at + 1)) ++begins;
    for (size_t at = seen.find("106"); at != std::string::npos; at = seen.find("106", at + 1)) ++ends;
    EXPECT_EQ(begins, ends) << "every begin ended";
    // The drive mode went through camera priority, live view suspended around it.
    EXPECT_NE(journal({"IKorvLR::SetAppCameraPriorityMode"}).find("SetAppCameraPriorityMode(1"), std::string::npos);
    shooting->Release();
}
