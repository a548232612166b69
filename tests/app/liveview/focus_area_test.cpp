// The live view's focus-point geometry and the mapping of a click to a focus point, over the
// fake session bundle and the model tables.
#include <cstdio>

#include "liveview_fixture.h"

using namespace liveviewtest;

namespace {

// Limits a point of the coarse single-point grid at the right edge (x = 6) to size 2.
const kvmodel::ModelClass kSizeLimited = {
    .className = "SizeLimited",
    .base = &CKVCameraDependentPell3::kClass,
    .tables = {kvmodel::Store("FocusAreaSizeLimit",
                              kvmodel::Records({"_VAL", "_PARAM1", "FOCUS_AREA_SIZE_LIMIT_MAX_X",
                                                "FOCUS_AREA_SIZE_LIMIT_MIN_X", "FOCUS_AREA_SIZE_LIMIT_MAX_Y",
                                                "FOCUS_AREA_SIZE_LIMIT_MIN_Y", "FOCUS_AREA_SIZE_LIMIT_SIZE"},
                                               {{3, 0x8001, 6, 0, 0, 0, 2}}))}};
// The rows that use this model ask with 3 focus points, the _VAL of the limit record. At x 6 the
// record caps the size at 2; at other columns no record matches and the size stays free.
const Model kLimited{"size-limited", &kSizeLimited, "Pell-3"};

// One record per aspect and focus-point count, each with its own width.
const kvmodel::ModelClass kAreaByKeys = {
    .className = "AreaByKeys",
    .base = &CKVCameraDependentVela4::kClass,
    .setBits = MODELCAP_SPORTS_FINDER_MODE,
    .tables = {kvmodel::Store("ValidateAFArea",
                              kvmodel::Records({"_VAL", "_PARAM1", "_PARAM2", "VALIDATE_AFAREA_W", "VALIDATE_AFAREA_H"},
                                               {{3, 2, 3, 3230000, 5000000},
                                                {3, 2, 4, 3240000, 5000000},
                                                {4, 3, 3, 4330000, 5000000},
                                                {16, 9, 4, 1690000, 5000000}}))}};

// Doubles as the preset of the out-parameter: a field still holding it after a call was not
// written, which is how a miss is told from a hit on the centre point 0, 0.
constexpr int64_t kNo = KVTLiveviewController::kNoPoint;

class FocusArea : public LiveviewOverFake {};

}  // namespace

// ---------------------------------------------------------------- clicks as focus points

TEST_F(FocusArea, ClickToFocusPointEdgeCases) {
    // Becomes the two bool arguments of GetClickFocusArea: kForZoom sets the first, kLargest the
    // second, kPlain neither.
    enum Flags { kPlain, kForZoom, kLargest };
    struct Row {
        const char* what;
        const Model& model;
        int64_t points, afMode, savedSize;
        int32_t zoom, handX, handY, movableX;
        int32_t navColumns;  // > 0: the navigator's grid, live view not shown
        Flags flags;
        float x, y;
        // Points count from the middle of the grid, so 25 columns run from -12 to 12 and 13 rows
        // from -6 to 6. A fine cell is 640 / 25 = 25.6 wide: x 320 falls in cell 12, which is
        // point 0, and x 639.9 in cell 24, which is point 12.
        int64_t wantX, wantY, wantSize;
    };
    // The view's focus rectangle is 640 x 480 at the origin. The Quill-2's fine grid is 25 x 13,
    // its coarse one 13 x 7; the size-limited model's coarse grid 13 x 9.
    const Row rows[] = {
        {"the corner cell, only in floats", kQuill2, 2, kSingle, 1, 100, 0, 0, 0, 0, kForZoom, 0, 0, -12, -6, 1},
        {"the centre", kQuill2, 2, kSingle, 1, 100, 0, 0, 0, 0, kForZoom, 320, 240, 0, 0, 1},
        {"the last cell", kQuill2, 2, kSingle, 1, 100, 0, 0, 0, 0, kPlain, 639.9f, 479.9f, 12, 6, 1},
        {"zoom 200 at hand (4, 0): column 4 in the middle", kQuill2, 2, kSingle, 1, 200, 4, 0, 0, 0, kForZoom, 320,
         240, 4, 0, 1},
        {"coarse at hand x 3: half a cell left, right of the middle", kQuill2, 1, kSingle, 1, 100, 3, 0, 0, 0, kPlain,
         330, 240, 2, 0, 1},
        {"coarse at hand x 3: left of the middle", kQuill2, 1, kSingle, 1, 100, 3, 0, 0, 0, kPlain, 310, 240, 1, 0, 1},
        {"hand 20 in a range of 24 counts as 11", kQuill2, 2, kSingle, 1, 200, 20, 0, 24, 0, kForZoom, 320, 240, 11, 0,
         1},
        {"hand 12 in a range of 24 stays", kQuill2, 2, kSingle, 1, 200, 12, 0, 24, 0, kForZoom, 320, 240, 12, 0, 1},
        {"outside every cell", kQuill2, 2, kSingle, 1, 100, 0, 0, 0, 0, kPlain, -5, 240, kNo, kNo, 1},
        {"below every cell", kQuill2, 2, kSingle, 1, 100, 0, 0, 0, 0, kPlain, 320, 480, kNo, kNo, 1},
        {"the navigator's 24 columns are 25", kQuill2, 2, kSingle, 1, 100, 0, 0, 0, 24, kPlain, 0.5f, 240, -12, 0, 1},
        {"at the edge a size above the limit is the limit", kLimited, 3, kSingle, 4, 100, 0, 0, 0, 0, kPlain, 639,
         240, 6, 0, 2},
        {"away from the edge the size before the limit comes back", kLimited, 3, kSingle, 2, 100, 0, 0, 0, 0, kPlain,
         320, 240, 0, 0, 4},
        {"at the edge within the limit nothing changes", kLimited, 3, kSingle, 2, 100, 0, 0, 0, 0, kPlain, 639, 240,
         6, 0, 2},
    };
    // Consecutive rows of one model share a session, so state carries over and the order of the
    // rows matters. The size-limited rows need this: the first clicks at the edge with size 4 and
    // gets 2, the next starts from size 2 and gets the remembered 4 back in the middle. Reopening
    // for each row would lose that memory.
    const Model* open = nullptr;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (open != &r.model) openLive(r.model);
        open = &r.model;
        // The order counts: the setting goes into the fake, refresh has it read, and the backup
        // then takes it as the saved setting that the click works from.
        focusIs(r.points, r.afMode, {0, 0, r.savedSize});
        refresh();
        camera->BackupAFSettingsAll();
        lvc->m_nZoom = r.zoom;
        lvc->m_nZoomPosX = r.handX;
        lvc->m_nZoomPosY = r.handY;
        lvc->SetMovablePointRange(r.movableX, 0);
        lvc->m_afAreaViewWidth = 640;
        lvc->SetValidateAFRect(0, 0, 640, 480);
        // A navigator row has to switch off both states. With either one left on, the grid would
        // still be the model's and the 24 columns set below would not be used.
        nav->SetLiveMode(r.navColumns == 0);
        fake->SetValues("IKorvLR::IsAppStartLiveView", {r.navColumns == 0 ? 1 : 0});
        if (r.navColumns != 0) {
            lvc->SetFocusPointColumns(r.navColumns);
            lvc->SetFocusPointRows(13);
        }
        // An arbitrary rectangle that differs from a frame computed for a hit, so comparing with
        // it after the click shows whether the frame was moved.
        const KVTViewRect before{1, 2, 3, 4};
        lvc->SetAFFrameRect(before);
        // The size is filled in on a miss too: those rows expect kNo in lX and lY but 1 in lSize,
        // although all three start as kNo.
        _FOCUS_AREA p{kNo, kNo, kNo};
        lvc->GetClickFocusArea(&p, r.flags == kForZoom, r.flags == kLargest, r.x, r.y);
        EXPECT_EQ(p.lX, r.wantX);
        EXPECT_EQ(p.lY, r.wantY);
        EXPECT_EQ(p.lSize, r.wantSize);
        // Both sides are booleans: the frame must be unchanged exactly when no point was hit, so a
        // frame moved by a miss fails just like one left behind by a hit.
        EXPECT_EQ(lvc->GetAFFrameRect() == before, r.wantX == kNo) << "the AF frame moves with a hit only";
    }
    // The navigator's counts are odd.
    lvc->SetFocusPointColumns(25);
    // An odd count is kept and an even one goes up by one, which leaves a middle column for point
    // 0 with equally many on both sides.
    EXPECT_EQ(lvc->GetFocusPointColumnsSet(), 25);
    lvc->SetFocusPointColumns(24);
    EXPECT_EQ(lvc->GetFocusPointColumnsSet(), 25);
}

TEST_F(FocusArea, AFFrameOnTheHitCell) {
    openLive(kQuill2);
    focusIs(2, kSingle, {0, 0, 1});
    refresh();
    camera->BackupAFSettingsAll();
    lvc->m_afAreaViewWidth = 640;
    // With 25 x 13 cells on 640 x 480 a cell is 25.6 x 36.9, and the middle of cell 12, 6 lies at
    // 12.5 x 25.6 = 320 and 6.5 x 36.9 = 240. The cell is not square, so the square frame expected
    // below cannot simply be the cell.
    lvc->SetValidateAFRect(0, 0, 640, 480);
    _FOCUS_AREA p{kNo, kNo, kNo};
    lvc->GetClickFocusArea(&p, false, false, 320, 240);
    const KVTViewRect fit = lvc->GetAFFrameRect();
    EXPECT_NEAR(fit.x + fit.width / 2, 320, 0.01) << "centred on the centre cell";
    EXPECT_NEAR(fit.y + fit.height / 2, 240, 0.01);
    EXPECT_EQ(fit.width, fit.height) << "a square";
    // Zoomed, the frame grows about its centre.
    lvc->m_nZoom = 200;
    // The same click as before, with the zoom as the one change: 200 must double the width of the
    // fit frame while the centre stays at 320.
    lvc->GetClickFocusArea(&p, false, false, 320, 240);
    const KVTViewRect zoomed = lvc->GetAFFrameRect();
    EXPECT_FLOAT_EQ(zoomed.width, fit.width * 2);
    EXPECT_NEAR(zoomed.x + zoomed.width / 2, 320, 0.01);
}

TEST_F(FocusArea, LargestSizeAndANoImageSize) {
    openLive(kZRM9A);
    lvc->SetValidateAFRect(0, 0, 640, 480);
    _FOCUS_AREA p{kNo, kNo, kNo};
    lvc->GetClickFocusArea(&p, false, true, 320, 240);
    EXPECT_EQ(p.lX, 0);
    // The expected size is asked from the focus-setting controller rather than written down, so
    // the test follows the model's own list of single-point sizes.
    EXPECT_EQ(p.lSize, focus->GetFocusSizeByIndex(kSingle, focus->GetFocusSizeCount(kSingle) - 1))
        << "the single-point size at position count - 1";
    // Guards the next step: if the largest size were 1 here, the fallback of 1 without the
    // controller could not be told from it.
    EXPECT_GT(p.lSize, 1);
    // Without the focus-setting controller the largest size is 1.
    dropLinked();
    // The navigator is linked again so that the missing focus-setting controller is what makes the
    // difference.
    linkNavigator(true);
    // Reset before the call, or the size left by the previous click could pass for a new answer.
    p = {kNo, kNo, kNo};
    lvc->GetClickFocusArea(&p, false, true, 320, 240);
    EXPECT_EQ(p.lSize, 1);
    // No image size: the size only.
    fake->SetPropValues(kImageSizeApi, {});
    // The image size is taken away on three sides: an empty property, a failing read and -1 in the
    // camera's state. The click can then place no grid, so lX keeps its preset while lSize is
    // still written.
    fake->Script("KLR_GetProp", {{-1}});
    cameraHas(false, false, -1, 2);
    p = {kNo, kNo, kNo};
    lvc->GetClickFocusArea(&p, false, false, 320, 240);
    EXPECT_EQ(p.lX, kNo);
    EXPECT_EQ(p.lSize, 1);
}

TEST_F(FocusArea, RangeTestAndClamping) {
    // forClick picks the grid. Without it the ZRM9A is tested against 13 x 9, x -6 to 6 and y -4
    // to 4, so 7, 0 is out; with it against 25 x 17, x -12 to 12 and y -8 to 8, so 12, -8 is in. A
    // model without an answer has bounds of 0, which leaves 0, 0 inside.
    struct Row {
        const Model& model;
        bool forClick;
        _FOCUS_AREA point;
        bool inside;
    };
    // The ZRM9A's coarse grid is 13 x 9, its finest 25 x 17; the common model answers nothing.
    const Row rows[] = {
        {kZRM9A, false, {6, 4, 1}, true},   {kZRM9A, false, {7, 0, 1}, false}, {kZRM9A, false, {0, -5, 1}, false},
        {kZRM9A, true, {12, -8, 1}, true},  {kZRM9A, true, {13, 0, 1}, false}, {kCommon, false, {0, 0, 1}, true},
        {kCommon, false, {1, 0, 1}, false}, {kCommon, true, {0, -1, 1}, false},
    };
    const Model* open = nullptr;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.model.name) + " " + std::to_string(r.point.lX) + "," + std::to_string(r.point.lY));
        if (open != &r.model) openLive(r.model);
        open = &r.model;
        EXPECT_EQ(lvc->IsFocusPointInRange(r.point, r.forClick), r.inside);
    }
    // Relies on the table ending with the common model, whose session is still open here. A row of
    // another model added at the end would change what is tested.
    EXPECT_TRUE(lvc->IsClickDisabled()) << "a camera of no known model, live view shown";
    nav->SetLiveMode(false);
    EXPECT_FALSE(lvc->IsClickDisabled());
    // Clamping: into the grid of the saved count, the navigator's while live view is not shown.
    openLive(kZRM9A);
    // Each axis goes to its nearest bound on its own: 13 columns give (13 - 1) / 2 = 6 for x, 9
    // rows give -4 for y.
    int64_t x = 20, y = -20;
    lvc->ClampFocusPoint(&x, &y);
    EXPECT_EQ(std::make_pair(x, y), (std::pair<int64_t, int64_t>{6, -4}));
    nav->SetLiveMode(false);
    // A grid of 9 x 5 has bounds of 4 and 2, smaller than the ZRM9A's own, so the result shows
    // which grid was used.
    lvc->SetFocusPointColumns(9);
    lvc->SetFocusPointRows(5);
    x = 20, y = -20;
    lvc->ClampFocusPoint(&x, &y);
    EXPECT_EQ(std::make_pair(x, y), (std::pair<int64_t, int64_t>{4, -2}));
    openLive(kCommon);
    x = 3, y = 3;
    lvc->ClampFocusPoint(&x, &y);
    EXPECT_EQ(std::make_pair(x, y), (std::pair<int64_t, int64_t>{0, 0})) << "no answer: bounds of 0";
}

// ---------------------------------------------------------------- geometry

TEST_F(FocusArea, RequestKeysLiveAndNot) {
    // The widths in the table spell their key: 3230000 belongs to aspect 3:2 with count 3, 4330000
    // to 4:3 with count 3. Over a view of 1000 they come out as 323 and 433, so the expected width
    // alone tells which aspect and count were asked for.
    struct Row {
        const char* what;
        bool live, wbArea, sportsFinder;
        int32_t zoom;
        float aspectX, aspectY;
        int64_t savedPoints, savedMode;
        double width;  // of 1000
    };
    // Not live: the camera's count of the moment (4) and the live image's aspect (16:9).
    const Row rows[] = {
        {"not live", false, false, false, 100, 3, 2, 3, kSingle, 169},
        {"live: the saved count of single point", true, false, false, 100, 3, 2, 4, kSingle, 324},
        {"live: the default count otherwise", true, false, false, 100, 3, 2, 4, kZone, 323},
        {"live: the persisted aspect", true, false, false, 100, 4, 3, 3, kSingle, 433},
        {"sports finder at fit: 3:2", true, false, true, 100, 4, 3, 3, kSingle, 323},
        {"sports finder zoomed: the persisted aspect", true, false, true, 200, 4, 3, 3, kSingle, 433},
        {"custom white-balance area counts as live", false, true, false, 100, 3, 2, 3, kSingle, 323},
    };
    openLive({"area by keys", &kAreaByKeys, "ZRM9A"});
    // Gives the live image its 16:9, the aspect of the "not live" row. SetAspect in the loop sets
    // the persisted one, so the two sources can be told apart.
    lvc->CalcAspectRatio(1920, 1080);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        focusIs(r.savedPoints, r.savedMode, {0, 0, 1});
        cameraHas(false, r.sportsFinder, kLarge32, 2);
        // The backup comes before the count is changed to 4, so the saved count and the camera's
        // count of the moment can differ. Taken after the change, a saved 3 could not be seen in
        // the result.
        camera->BackupAFSettingsAll();
        fake->SetPropValues(kPointsApi, {4});
        refresh();
        // The live mode left on by openLive is not touched: for these keys the running state
        // decides alone. The white-balance row has it off as well, so there the flag by itself
        // makes the request a live one.
        fake->SetValues("IKorvLR::IsAppStartLiveView", {r.live ? 1 : 0});
        lvc->m_bCustomWBAreaSetting = r.wbArea;
        lvc->SetAspect(r.aspectX, r.aspectY);
        lvc->m_nZoom = r.zoom;
        double w = 0, h = 0;
        ASSERT_TRUE(lvc->GetValidateAFArea(&w, &h, 1000, 1000));
        EXPECT_DOUBLE_EQ(w, r.width);
        EXPECT_DOUBLE_EQ(h, 500);
    }
    // The last row leaves the flag set, so it is cleared here.
    lvc->m_bCustomWBAreaSetting = false;
}

TEST_F(FocusArea, GridPerModelAndTheNavigatorsGrid) {
    struct Row {
        const Model& model;
        int32_t columns, rows;
    };
    const Row rows[] = {{kPell1, 7, 7}, {kQuill2, 25, 13}, {kZRM9A, 25, 17}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.model.name);
        openLive(r.model);
        // 9 x 5 matches none of the models' grids, so each answer shows its source.
        lvc->SetFocusPointColumns(9);
        lvc->SetFocusPointRows(5);
        EXPECT_EQ(lvc->GetFocusPointColumns(), r.columns) << "live view running and shown";
        EXPECT_EQ(lvc->GetFocusPointRows(), r.rows);
        // The two states are walked through all four combinations: running and shown, running,
        // neither, shown. Either one is enough for the model's grid; the navigator's 9 x 5 is used
        // when both are off.
        nav->SetLiveMode(false);
        EXPECT_EQ(lvc->GetFocusPointColumns(), r.columns) << "live view running";
        fake->SetValues("IKorvLR::IsAppStartLiveView", {0});
        EXPECT_EQ(lvc->GetFocusPointColumns(), 9) << "neither running nor shown";
        EXPECT_EQ(lvc->GetFocusPointRows(), 5);
        nav->SetLiveMode(true);
        EXPECT_EQ(lvc->GetFocusPointRows(), r.rows) << "shown";
    }
}

TEST_F(FocusArea, AFAreaDivisionAndTheFinest) {
    // Preset to a value that no expectation here uses, so the 0, 0 and the -1, -1 must have been
    // written by the calls.
    int32_t c = 7, r = 7;
    lvc->GetAFAreaDivision(&c, &r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(0, 0)) << "nothing answered yet";
    lvc->GetFinestAFAreaDivision(&c, &r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(-1, -1)) << "no camera";
    openLive(kZRM9A);
    lvc->GetAFAreaDivision(&c, &r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(13, 9)) << "the saved coarse count";
    lvc->GetFinestAFAreaDivision(&c, &r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(25, 17));
    // The common model answers nothing: the division stays as it was, the finest is -1.
    openLive(kCommon);
    // c and r still hold 25 and 17 from the previous call, so the 0, 0 expected next is written
    // and not left over.
    lvc->GetAFAreaDivision(&c, &r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(0, 0));
    lvc->GetFinestAFAreaDivision(&c, &r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(-1, -1));
}

TEST_F(FocusArea, FocusSettingForZoomByReleaseStatus) {
    struct Row {
        const Model& model;
        int64_t status;
        std::vector<fakekorvlr::Result> writes;
        bool allowed;
        const char* writesSeen;
    };
    // 0x4000 and 0x8000 allow the zoom without a write. With 0x2000 the AF mode is written first
    // and the focus-point count second. The Pell-1 writes its AF mode even at 0x4000, since the
    // status plays no part there.
    const Row rows[] = {
        {kZRM9A, 0x4000, {}, true, ""},
        {kZRM9A, 0x8000, {}, true, ""},
        {kZRM9A, 0x2000, {}, true, "KLR_SetProp(8707:0),KLR_SetProp(8791:4)"},
        // Live view is paused around the write (0x3302 and 0x3301), then the AF mode refused.
        {kZRM9A, 0, {{0}, {-1}}, false, "KLR_SetProp(8707:0)"},
        // The Pell-1 reads no release status and has one grid.
        {kPell1, 0x4000, {}, true, "KLR_SetProp(8707:32769)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.model.name) + " " + std::to_string(r.status));
        openLive(r.model);
        // Starts from a zone at the model's default count, so a row that expects writes has
        // something to change.
        focusIs(camera->GetDefaultNumberFocusPoint(), kZone, {0, 0, 1});
        fake->SetValues("KLR_GetReleaseStatus", {r.status});
        refresh();
        camera->BackupAFSettingsAll();
        // Cleared after the setup so that the journal holds the writes of the tested call alone.
        fake->ClearJournal();
        if (!r.writes.empty()) fake->Script("KLR_SetProp", r.writes);
        EXPECT_EQ(lvc->SetFocusSettingForZoom(), r.allowed);
        // The filter drops the writes that pause live view. In the refused row 8707 stands alone:
        // after the failed AF mode the count is not attempted.
        EXPECT_EQ(journal({"KLR_SetProp:8707", "KLR_SetProp:8791"}), r.writesSeen);
    }
}

TEST_F(FocusArea, ZoneClampAndIndexZeroLeftAlone) {
    openLive(kZRM9A);
    // Index 0 and 1 zone at x 9, index 2 single beyond the grid, index 4 inside.
    const int64_t zoneSize = 17;
    fake->SetPropValues(kAFModeApi, {kZone});
    fake->SetPropValues(kFocusAreaApi, {9, 0, zoneSize});
    fake->SetValues("AFMode #0", {kZone});
    fake->SetValues("FocusArea #0", {9, 0, zoneSize});
    fake->SetValues("AFMode #1", {kZone});
    fake->SetValues("FocusArea #1", {9, 0, zoneSize});
    fake->SetValues("FocusArea #2", {20, -20, 1});
    fake->SetValues("FocusArea #4", {1, 1, 1});
    camera->BackupAFSettingsAll();
    // Set by hand after the backup so that index 0 surely holds x 9 before the adjustment. Index 1
    // has the same zone at the same place, and the pair shows that the index alone makes the
    // difference.
    camera->SetSavedFocusAreaOfMode(0, {9, 0, zoneSize});
    lvc->AdjustFocusAreasForZoom();
    // A copy, so it has to be taken after the adjustment to show its result.
    const CKVCamera::SavedFocusSetting s = camera->GetSavedFocusSetting();
    EXPECT_EQ(s.focusAreaOfMode[0].lX, 9) << "index 0 is never clamped";
    EXPECT_EQ(s.focusAreaOfMode[1].lX, 5) << "the model's centre range of the zone of size 17";
    EXPECT_EQ(s.focusAreaOfMode[2].lX, 6) << "a single point into the grid";
    EXPECT_EQ(s.focusAreaOfMode[2].lY, -4);
    EXPECT_EQ(s.focusAreaOfMode[4].lX, 1);
    // While live view is not shown the range is the navigator's grid: 13 columns, -6 to 6.
    nav->SetLiveMode(false);
    // The bound is now plainly (13 - 1) / 2 = 6, where the model's range for the same zone size
    // gave 5 above.
    lvc->SetFocusPointColumns(13);
    lvc->SetFocusPointRows(9);
    int64_t x = 9, y = -9;
    lvc->ClampFocusPointZone(&x, &y, zoneSize);
    EXPECT_EQ(std::make_pair(x, y), (std::pair<int64_t, int64_t>{6, -4}));
    // A zone size the model does not know changes nothing.
    x = 9;
    lvc->ClampFocusPointZone(&x, &y, 99);
    EXPECT_EQ(x, 9);
}
