// The focus controllers over the fake session bundle with the recording live view: the AF-area
// geometry, the focus-setting controller's lists and sizes, and the focus setters around a
// magnified live view.
#include <climits>
#include <cstring>
#include <thread>

#include "controller_over_fake.h"
#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"

namespace {

using kvmodel::Records;
using kvmodel::Store;

// kAFS and kSingle hold the same number, as do kAFC and kZone, so a value handed to the wrong one
// of the two settings would still compare equal there; kManual and kWide tell them apart. The step
// strings expected below print them in decimal: 0x8001 is 32769 and 0x8002 is 32770.
constexpr int64_t kSingle = 0x8001, kZone = 0x8002, kWide = 0x8003;
constexpr int64_t kAFS = 0x8001, kAFC = 0x8002, kManual = 1;

// Both focus-point grids (coarse 3, finest 4), the size limit and the custom white-balance area.
const uint64_t kFocusBits = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST | MODELCAP_FOCUS_POINT_13X9 |
                            MODELCAP_FOCUS_POINT_25X17 | MODELCAP_FOCUS_AREA_SIZE_LIMIT | MODELCAP_CUSTOM_WB_AREA;

// The scales are thousandths of the view width: size 3 of the single point holds 100, so its frame
// is 100 wide in a view of 1000 and 20 in one of 200. Single sizes run 1 to 5 and zone sizes 18 to
// 20, without overlap, and size 9 has no row because the tests use it as the unknown size. The
// Zoom rows pair a view zoom of 400 with the camera's through-image zoom 2, and 100 with 1.
std::vector<kvmodel::TableChange> focusTables() {
    return {
        Store("FocusSizeSingle", Records({"_VAL", "FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H"},
                                         {{1, 50, 50}, {2, 75, 75}, {3, 100, 100}, {4, 125, 125}, {5, 150, 150}})),
        Store("FocusSizeZone", Records({"_VAL", "FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H", "FOCUSSIZE_H", "FOCUSSIZE_V"},
                                       {{18, 210, 210, 3, 3}, {19, 350, 350, 5, 5}, {20, 490, 490, 7, 7}})),
        Store("FocusAreaSizeLimit",
              Records({"_VAL", "_PARAM1", "FOCUS_AREA_SIZE_LIMIT_MAX_X", "FOCUS_AREA_SIZE_LIMIT_MIN_X",
                       "FOCUS_AREA_SIZE_LIMIT_MAX_Y", "FOCUS_AREA_SIZE_LIMIT_MIN_Y", "FOCUS_AREA_SIZE_LIMIT_SIZE"},
                      {{4, kSingle, 12, -12, 0, 0, 3}})),
        Store("AFAreaPoint",
              Records({"_VAL", "_PARAM1", "_PARAM2", "_PARAM3", "_PARAM4", "AFAREA_POINT_X", "AFAREA_POINT_Y",
                       "AFAREA_RANGE_MIN_X", "AFAREA_RANGE_MAX_X", "AFAREA_RANGE_MIN_Y", "AFAREA_RANGE_MAX_Y"},
                      {{3, kZone, 3, 2, 20, 13, 9, -9, 9, -3, 3}, {3, kZone, 3, 2, 19, 13, 9, -8, 8, -2, 2}})),
        Store("Zoom", Records({"_VAL", "ZOOM_SLIDER_INDEX", "THROUGH_ZOOM", "APP_ZOOM"}, {{100, 1, 1, 0}, {400, 4, 2, 0}})),
    };
}

// The three models below build on this one through its address and change one field each, so a
// difference between two rows of a test comes from that field alone.
const kvmodel::ModelClass kFocusModel = {
    .className = "FocusControllers", .wholeWord = kFocusBits, .customWBAreaType = 2, .tables = focusTables()};
// Changes just the custom white-balance area type, which moves the vertical numbers of a cell
// (pitch 53 in place of 47) and leaves the horizontal ones.
const kvmodel::ModelClass kFocusModelTall = {
    .className = "FocusControllersTall", .base = &kFocusModel, .customWBAreaType = 1};
// With this bit an AF mode chosen under magnified live view is written to the camera before the
// store is read back; without it MagnifiedAFModeChange expects no such write.
const kvmodel::ModelClass kPerModeModel = {
    .className = "FocusControllersPerMode", .base = &kFocusModel, .setBits = MODELCAP_AFMODE_PER_FOCUSMODE};
// On a common model the same ImageSize code can stand for another aspect: code 3 is 1:1 on
// kFocusModel and 4:3 here.
const kvmodel::ModelClass kCommonModel = {
    .className = "FocusControllersCommon", .base = &kFocusModel, .commonModel = true};

// A camera-controls stand-in: the custom record it answers and the notices it got.
struct ControlsLink : KVTCameraControlsLink {
    ControlsLink() { Register(this); }
    ~ControlsLink() override { Register(nullptr); }
    long GetWBMode() override { return 11; }
    // Answers for mode 11 alone, the one GetWBMode gives, so a caller that asks with another mode
    // fails. On failure the output is left as it was, which lets a test put a new record in place
    // and still prove that the controller did not take it.
    long GetCustomWBMode(long mode, _CUSTOM_WB_MODE* out) override {
        if (mode != 11 || readStatus != 0) return -1;
        *out = record;
        return 0;
    }
    // std::to_string prints a bool as 0 or 1, so the expected note for two false arguments is
    // "Temporary(0,0)".
    void SetTemporaryFocusPoint25X(bool to25, bool zoomed) override {
        notes.push_back("Temporary(" + std::to_string(to25) + "," + std::to_string(zoomed) + ")");
    }
    void UpdateFocusLimiterMode(int64_t mode) override { notes.push_back("Limiter(" + std::to_string(mode) + ")"); }
    _CUSTOM_WB_MODE record{};
    long readStatus = 0;
    std::vector<std::string> notes;
};

// Three places hold focus state, and the tests keep them apart: the fake camera (cameraHas), the
// store of the user's settings (filled from the camera by BackupAFSettingsAll) and the polled
// snapshot (poll). A controller takes up the snapshot and the allowed values when the test sends
// it event 101, so the usual order is camera, backup, poll, event. cameraSteps then tells from the
// fake's journal what a setter did.
class FocusCtrl : public ControllerOverFake {
protected:
    void openOn(const kvmodel::ModelClass& model = kFocusModel, const char* product = "ZRM9A") {
        openWatched(model, product);
    }
    // Polls the names once into the camera object's snapshot, with the focus section's names
    // listed as the shown section lists them (descriptors are built only for listed names).
    void poll(const std::vector<std::string>& names) {
        DeviceKeyMap l;
        l.AddKeys({"FocusArea", "FocusSizeSingle", "FocusSizeZone", "FocusMode", "AFMode", "NumberFocusPoint",
                   "FaceDetectionSetting", "FaceEyeDetectionSetting", "PreAFMode", "FocusLimiterMode", "ImageSize"},
                  false);
        l.AddKeys(names, false);
        pollKeys(l);
    }
    // The camera's AF state at every index, its focus mode and grid.
    void cameraHas(int64_t focusMode, int64_t points, int64_t mode, std::vector<int64_t> area) {
        // The state is set under codes one above those a write uses: 0x2202 here is the focus mode
        // that cameraSteps sees written as 0x2201, and the grid, AF mode and area follow the same
        // pattern.
        fake->SetPropValues(0x2202, {focusMode});
        fake->SetPropValues(0x2258, {points});
        fake->SetPropValues(0x2204, {mode});
        fake->SetPropValues(0x2206, area);
        // The indexed values start out equal, so a later difference at one index shows that the
        // controller wrote there.
        for (int i = 0; i <= 4; ++i) {
            fake->SetValues("AFMode #" + std::to_string(i), {mode});
            fake->SetValues("FocusArea #" + std::to_string(i), area);
        }
    }
    // Gives -1 for an index without a value, which matches none of the AF modes, so a missing
    // entry fails the comparison instead of reading past an empty vector.
    int64_t afMode(int index) {
        const std::vector<int64_t> v = fake->Values("AFMode #" + std::to_string(index));
        return v.empty() ? -1 : v[0];
    }
    std::vector<int64_t> area(int index) { return fake->Values("FocusArea #" + std::to_string(index)); }
    // The focus writes and live-view steps on the camera, in order.
    std::string cameraSteps() {
        // Turns the journal into one line of words in call order, skipping calls that are neither
        // focus writes, zoom writes nor live-view steps. The journal holds the call, not its
        // outcome, so a refused write shows up too; tests that care look at the camera's value as
        // well.
        std::string s;
        auto arg = [](const fakekorvlr::Call& c, size_t i) { return c.args.size() > i ? std::to_string(c.args[i]) : ""; };
        for (const fakekorvlr::Call& c : fake->Journal()) {
            std::string one;
            if (c.name == "KLR_SetProp" && !c.args.empty()) {
                switch (c.args[0]) {
                case 0x2201: one = "FocusMode=" + arg(c, 2); break;
                case 0x2257: one = "Points=" + arg(c, 2); break;
                // A second argument of 2 marks the form with an index: arguments 0x2203, 2, 0,
                // 32770 become "AF0=32770", while the form without an index gives "AF=32770". The
                // tests rely on the two spellings to tell which way the mode was written.
                case 0x2203: one = c.args[1] == 2 ? "AF" + arg(c, 2) + "=" + arg(c, 3) : "AF=" + arg(c, 2); break;
                case 0x2205: one = c.args[1] == 2 ? "Area" + arg(c, 2) : "Area"; break;
                case 0x3327: one = "Zoom=" + arg(c, 2); break;
                default: break;
                }
            } else if (c.name == "IKorvLR::SetAppStartLiveView") {
                one = "Start";
            } else if (c.name == "IKorvLR::SetAppStopLiveView") {
                one = "Stop";
            }
            // Steps are parted by exactly one space with none at the ends; the prefix, suffix and
            // last-word checks in the tests depend on that.
            if (!one.empty()) s += (s.empty() ? "" : " ") + one;
        }
        return s;
    }

    // The camera's allowed values of the focus section.
    void focusLists() {
        // The fake finds a list by text, so the key must be spelled exactly so, with four
        // upper-case hex digits, as in "KLR_CapProp 0x223E".
        auto cap = [](long code) {
            char name[32];
            std::snprintf(name, sizeof name, "KLR_CapProp 0x%04lX", code);
            return std::string(name);
        };
        fake->SetList(cap(0x2209), {kAFS, kAFC, kManual});
        fake->SetList(cap(0x2234), {kSingle, kZone, kWide});
        fake->SetList(cap(0x223E), {1, 2, 3, 4});
        fake->SetList(cap(0x223D), {1, 2, 3, 4});
        fake->SetList(cap(0x2187), {1, 2});
        fake->SetList(cap(0x2244), {1, 2});
    }
    void live(bool running) { fake->SetValues("IKorvLR::IsAppStartLiveView", {running ? 1 : 0}); }
    // This is the camera's own zoom step, apart from the view's zoom in lv.m_nZoom. A test of a
    // magnified setter sets both, and live(true), to make one consistent picture.
    void throughZoom(int64_t z) { fake->SetPropValues(0x3328, {z}); }
    // The user's settings in the store, then the camera in another state, polled.
    void savedThenCamera(std::vector<int64_t> saved, std::vector<int64_t> now) {
        // Both vectors need six values in this order: focus mode, grid, AF mode, column, row,
        // size; they are indexed without a check. The backup has to stand between the two
        // cameraHas calls, since it copies whatever the camera holds at that moment, and the poll
        // comes last so that the snapshot shows the second state.
        cameraHas(saved[0], saved[1], saved[2], {saved[3], saved[4], saved[5]});
        camera->BackupAFSettingsAll();
        cameraHas(now[0], now[1], now[2], {now[3], now[4], now[5]});
        poll({"FocusMode", "AFMode", "NumberFocusPoint", "FocusArea", "ImageSize"});
    }
};

// ---------------------------------------------------------------- AF-area geometry

TEST_F(FocusCtrl, GridCellsRunAroundTheMiddle) {
    // A 25 x 13 grid over 250 x 130 gives cells of 10 x 10, starting at 10, 20. Columns run -12 to
    // 12 and rows -6 to 6 from the top, so the index is (row + 6) * 25 + column + 12: the middle
    // cell is 6 * 25 + 12 = 162, at x 10 + 12 * 10 = 130 and y 20 + 6 * 10 = 80.
    Held<KVTCtrlAFArea> a;
    a->MakeAFPointCells(25, 13, 0, 0, 10, 20, 250, 130);
    ASSERT_EQ(a->GetCellCount(), 325);
    const struct {
        int32_t index, column, row;
        float x, y, cx, cy;
    } kCells[] = {
        {0, -12, -6, 10, 20, 15, 25},
        {24, 12, -6, 250, 20, 255, 25},
        {6 * 25 + 12, 0, 0, 130, 80, 135, 85},
        {324, 12, 6, 250, 140, 255, 145},
    };
    for (const auto& c : kCells) {
        SCOPED_TRACE(c.index);
        const AFPointCell* cell = a->GetCell(c.index);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->column, c.column);
        EXPECT_EQ(cell->row, c.row);
        EXPECT_FLOAT_EQ(cell->x, c.x);
        EXPECT_FLOAT_EQ(cell->y, c.y);
        EXPECT_FLOAT_EQ(cell->w, 10);
        EXPECT_FLOAT_EQ(cell->h, 10);
        EXPECT_FLOAT_EQ(cell->cx, c.cx);
        EXPECT_FLOAT_EQ(cell->cy, c.cy);
        EXPECT_EQ(a->GetAFPointCellIndex(c.column, c.row), c.index);
        EXPECT_EQ(cell->areaX, 0);  // no camera with the custom area
    }
    // Upper bounds are exclusive: the right and bottom edges belong to the neighbour.
    const struct {
        double x, y;
        int32_t want;
    } kHits[] = {{10, 20, 0}, {19.999, 29.999, 0}, {20, 20, 1}, {10, 30, 25}, {260, 20, -1}, {9.99, 20, -1},
                 {259.99, 149.99, 324}, {100, 150, -1}};
    for (const auto& h : kHits) EXPECT_EQ(a->HitTestAFPointCell(h.x, h.y), h.want) << h.x << "," << h.y;
    int64_t column = 99, row = 99;
    // 131, 81 falls in the middle cell, which covers 130 to 140 across and 80 to 90 down. The
    // starting value 99 shows that both outputs were really written.
    a->GetAFPointAt(131, 81, &column, &row);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 0);
    a->GetAFPointAt(500, 500, &column, &row);  // outside: unchanged
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 0);
}

TEST_F(FocusCtrl, BadGridSizesKeepNoCells) {
    Held<KVTCtrlAFArea> a;
    // 65 x 64 is one column past the largest grid accepted at the end of this test. The INT_MAX
    // and INT_MIN rows overflow a 32-bit product (INT_MIN squared wraps to 0, INT_MAX times 2 to
    // -2), so a check on the wrapped product alone could take them for small grids.
    const struct {
        int32_t columns, rows;
    } kBad[] = {{0, 13}, {25, 0}, {-1, 5}, {5, -3}, {65, 64}, {INT_MAX, 2}, {INT_MIN, INT_MIN}};
    for (const auto& b : kBad) {
        SCOPED_TRACE(std::to_string(b.columns) + "x" + std::to_string(b.rows));
        // A good grid is made first, so the refused one has to drop the old cells; merely
        // returning early would leave 325 of them and fail the count.
        a->MakeAFPointCells(25, 13, 0, 0, 0, 0, 250, 130);
        a->MakeAFPointCells(b.columns, b.rows, 0, 0, 0, 0, 250, 130);
        EXPECT_EQ(a->GetCellCount(), 0);
        EXPECT_EQ(a->GetCell(0), nullptr);
        EXPECT_EQ(a->HitTestAFPointCell(1, 1), -1);
        EXPECT_EQ(a->GetAFPointCellIndex(0, 0), -1);
        int64_t column = 5, row = 5;
        // Without cells the outputs become -1, whereas a point outside a filled grid leaves them
        // as they were.
        a->GetAFPointAt(1, 1, &column, &row);
        EXPECT_EQ(column, -1);
        EXPECT_EQ(row, -1);
        a->SetAFCurrentPosAndSize(0, 0, 3);
        EXPECT_FLOAT_EQ(a->GetAFFrame()->w, 0);
    }
    a->MakeAFPointCells(64, 64, 0, 0, 0, 0, 640, 640);  // the largest grid allowed
    EXPECT_EQ(a->GetCellCount(), 4096);
    // An even count has no middle column, and the extra one lies on the negative side: columns run
    // -32 to 31, so the last cell, 4095 = 63 * 64 + 63, has column 63 - 32 = 31.
    EXPECT_EQ(a->GetCell(4095)->column, 31);
}

TEST_F(FocusCtrl, CustomWBAreaFieldsOfTheCells) {
    // The area frame is 7680 units high on type 2, 6827 otherwise.
    const struct {
        const kvmodel::ModelClass* model;
        int32_t i, j;
        int32_t areaX, areaY, centreX, centreY;
        float pitchY;
    } kCases[] = {
        {&kFocusModel, 0, 16, 645, 797, 82, 130, 47.0f},
        {&kFocusModel, 0, 0, 645, 6525, 82, 893, 47.0f},
        {&kFocusModelTall, 0, 16, 645, 370, 82, 82, 53.0f},
        {&kFocusModel, 24, 8, 645 + 24 * 358, 797 + 8 * 358, (645 + 24 * 358 + 179) / 10,
         ((797 + 8 * 358 + 179) * 10240 / 7680) / 10, 47.0f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.model->className) + " " + std::to_string(c.i) + "," + std::to_string(c.j));
        restart();
        // The area numbers depend on the opened model, so the camera must be open before the cells
        // are made; a grid made without a camera has areaX 0, as GridCellsRunAroundTheMiddle
        // checks.
        openOn(*c.model);
        Held<KVTCtrlAFArea> a;
        a->MakeAFPointCells(25, 17, 25, 17, 0, 0, 250, 170);
        const AFPointCell* cell = a->GetCell(c.j * 25 + c.i);
        ASSERT_NE(cell, nullptr);
        // Cells are 358 units apart from a margin of 645, so column 0 is at 645 and column 24 at
        // 645 + 24 * 358 = 9237.
        EXPECT_EQ(cell->areaX, c.areaX);
        // The vertical unit counts upwards while the cell rows count down: row 16, the lowest,
        // sits at the margin 797, and row 0 at 797 + 16 * 358 = 6525. The other area type has a
        // margin of 370.
        EXPECT_EQ(cell->areaY, c.areaY);
        EXPECT_FLOAT_EQ(cell->pitchX, 35.0f);
        // The vertical pitch is stretched to a height of 10240, divided by 10 and truncated: 358 *
        // 10240 / 7680 / 10 gives 47, and with 6827 it gives 53. Across there is no stretch, hence
        // 35.
        EXPECT_FLOAT_EQ(cell->pitchY, c.pitchY);
        EXPECT_EQ(cell->centreX, c.centreX);
        // The centre adds half a cell, 179, before the same stretch: for row 16 on type 2, (797 +
        // 179) * 10240 / 7680 = 1301, then 130. The order of the integer divisions matters, as
        // each one truncates.
        EXPECT_EQ(cell->centreY, c.centreY);
    }
    // A sub-grid sits centred in the full one: 13 x 9 inside 25 x 17, the first cell 6 pitches in.
    Held<KVTCtrlAFArea> a;
    // The camera is still the one of the last row above, type 2, hence the margin 797. Across, (25
    // - 13) / 2 = 6 cells are left out at the side; down, (17 - 9) / 2 = 4 are left out below, and
    // the first cell is 8 rows above the lowest of the nine, which gives 4 + 8.
    a->MakeAFPointCells(13, 9, 25, 17, 0, 0, 130, 90);
    EXPECT_EQ(a->GetCell(0)->areaX, 6 * 358 + 645);
    EXPECT_EQ(a->GetCell(0)->areaY, (4 + 8) * 358 + 797);
}

TEST_F(FocusCtrl, CustomWBFrameMatchesAtTruncatedEdges) {
    openOn();
    Held<KVTCtrlAFArea> a;
    poll({"FocusArea"});
    a->MakeAFPointCells(25, 17, 25, 17, 0, 0, 250, 170);
    // Cell (0, 16): centre 82, 130; pitch 35, 47; low edges trunc(64.5) = 64 and trunc(106.5) = 106.
    // Cell (1, 16) starts at trunc(100.5) = 100, so 99 lies in neither; cell (0, 15) starts at
    // trunc(153.5) = 153.
    const struct {
        int64_t posX, posY;
        int32_t cell;  // -1: frame left as it was
    } kCases[] = {{64, 106, 16 * 25}, {98, 152, 16 * 25}, {63, 106, -1}, {99, 120, -1}, {100, 106, 16 * 25 + 1},
                  {64, 153, 15 * 25}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.posX) + "," + std::to_string(c.posY));
        AFAreaFrame* f = a->GetCustomWBFrame();
        *f = AFAreaFrame{};
        // A mark that no cell position can give here, so an unmatched position is seen to leave
        // the frame alone and not to move it to zero.
        f->x = -7;
        f->posX = c.posX;
        f->posY = c.posY;
        f->size = 3;  // scale 0.1
        // Size 3 is 0.1 of the width 200, so the frame is 20 square, and it is put around the
        // cell's centre, 10 to each side.
        a->UpdateCustomWBFrameScale(200);
        if (c.cell < 0) {
            EXPECT_FLOAT_EQ(f->x, -7);
            continue;
        }
        const AFPointCell* cell = a->GetCell(c.cell);
        EXPECT_FLOAT_EQ(f->w, 20);
        EXPECT_FLOAT_EQ(f->h, 20);
        EXPECT_FLOAT_EQ(f->x, cell->cx - 10);
        EXPECT_FLOAT_EQ(f->y, cell->cy - 10);
    }
    // Through the camera controls: the record of the current white-balance mode.
    {
        ControlsLink link;
        link.record = {100, 106, 2, 0};
        // The record's position 100, 106 is the first point of cell (1, 16), and its size 2 scales
        // a width of 100 to 7.5, half of which is the 3.75 taken off the centre below.
        EXPECT_EQ(a->UpdateCustomWBFrame(100), 0);
        const AFAreaFrame* f = a->GetCustomWBFrame();
        EXPECT_EQ(f->posX, 100);
        EXPECT_EQ(f->size, 2);
        EXPECT_FLOAT_EQ(f->w, 7.5f);
        EXPECT_FLOAT_EQ(f->x, a->GetCell(16 * 25 + 1)->cx - 3.75f);
        // The new record would match cell (0, 16), so if the failed read were used, the position
        // would become 64.
        link.readStatus = -1;
        link.record = {64, 106, 5, 0};
        EXPECT_EQ(a->UpdateCustomWBFrame(100), -1);
        EXPECT_EQ(a->GetCustomWBFrame()->posX, 100);  // nothing changed
    }
    EXPECT_EQ(a->UpdateCustomWBFrame(100), -1);  // no camera controls
}

TEST_F(FocusCtrl, AFFrameSizesAndTheSizeLimit) {
    openOn();
    cameraHas(kAFS, 4, kSingle, {0, 0, 3});
    camera->BackupAFSettingsAll();  // saved: single point on the finest grid
    poll({"FocusArea"});
    Held<KVTCtrlAFArea> a;
    // With a width of 1000 the frame's width equals the number in the model's table, so the
    // expected values can be read straight from it.
    a->SetViewWidth(1000);
    a->MakeAFPointCells(25, 17, 0, 0, 0, 0, 250, 170);
    // The limit row of grid 4: MAX_X 12, MIN_X -12, SIZE 3 (scale 0.1); size 5 is 0.15.
    const struct {
        int64_t column, row, size;
        float w;
    } kCases[] = {{12, 0, 5, 100}, {11, 0, 5, 150}, {-12, 3, 5, 100}, {12, 0, 2, 75}, {12, 0, 3, 100}, {0, 8, 5, 150}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row) + " size " + std::to_string(c.size));
        // The limit row caps the frame at size 3 when the column is at its edge, 12 or -12: size 5
        // drops from 150 to 100, while size 2 keeps its 75, as a cap does not enlarge. One column
        // further in, at 11, size 5 is left alone. The 0 for the row limits does not act as an
        // edge: row 0 with column 11 still gives 150.
        a->SetAFCurrentPosAndSize(c.column, c.row, c.size);
        const AFAreaFrame* f = a->GetAFFrame();
        const AFPointCell* cell = a->GetCell(a->GetAFPointCellIndex(c.column, c.row));
        EXPECT_FLOAT_EQ(f->w, c.w);
        EXPECT_FLOAT_EQ(f->h, c.w);
        // The frame shares the centre of its 10-wide cell: at column 12 the cell starts at 240, so
        // a frame of 100 starts at 240 - 45 = 195.
        EXPECT_FLOAT_EQ(f->x, cell->x + (10 - c.w) * 0.5f);
        EXPECT_FLOAT_EQ(f->y, cell->y + (10 - c.w) * 0.5f);
    }
    // Zone: the saved size's zone scales, centred on the cell.
    cameraHas(kAFS, 3, kZone, {0, 0, 19});
    // The backup is what matters here, since zone mode and size 19 are taken from the store; the
    // size 5 passed in the next call does not count. Size 19 holds 350, hence a width of 350 and a
    // start 175 before the centre.
    camera->BackupAFSettingsAll();
    a->SetAFCurrentPosAndSize(1, 1, 5);
    const AFPointCell* cell = a->GetCell(a->GetAFPointCellIndex(1, 1));
    EXPECT_FLOAT_EQ(a->GetAFFrame()->w, 350);
    EXPECT_FLOAT_EQ(a->GetAFFrame()->x, cell->cx - 175);
    // A point outside the grid: the frame stays cleared.
    a->SetAFCurrentPosAndSize(40, 0, 5);
    EXPECT_FLOAT_EQ(a->GetAFFrame()->w, 0);
    // Model tables without an answer leave the outputs.
    float s = -2;
    // Size 9 has no row. This form leaves the caller's number, so a caller must set it beforehand,
    // while the form that returns the scale answers 0.
    a->GetFocusSizeSingleScale(9, &s);
    EXPECT_FLOAT_EQ(s, -2);
    EXPECT_FLOAT_EQ(a->GetFocusSizeSingleScaleValue(9), 0);
    int64_t h = -2, v = -2;
    a->GetFocusSizeZoneCells(20, &h, &v);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(v, 7);
}

TEST_F(FocusCtrl, ZonePointKeptInsideAndAspectTables) {
    openOn();
    Held<KVTCtrlAFArea> a;
    a->MakeAFPointCells(25, 13, 0, 0, 0, 0, 250, 130);
    // The same 25 x 13 as the cells above, the numbers the zone's bounds below are worked from.
    lv.m_nAFAreaPointX = 25;
    lv.m_nAFAreaPointY = 13;
    // Single point: exact search.
    cameraHas(kAFS, 3, kSingle, {0, 0, 20});
    camera->BackupAFSettingsAll();
    poll({"AFMode", "ImageSize"});
    a->NotifyEvent(101, 0);
    // Size 20 is stored here too, yet column 12 is found as asked: the bounds below belong to the
    // zone mode and not to the size.
    EXPECT_EQ(a->GetCell(a->FindAFPointCell(12, 0))->column, 12);
    // Zone of size 20 (7 x 7): the column is kept within (25 - 7) / 2 = 9, the row (13 - 7) / 2 = 3.
    cameraHas(kAFS, 3, kZone, {0, 0, 20});
    camera->BackupAFSettingsAll();
    poll({"AFMode"});
    a->NotifyEvent(101, 0);
    const struct {
        int64_t column, row, wantColumn, wantRow;
    } kZone20[] = {{12, 0, 9, 0}, {-12, -6, -9, -3}, {4, 2, 4, 2}};
    for (const auto& z : kZone20) {
        const AFPointCell* cell = a->GetCell(a->FindAFPointCell(z.column, z.row));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->column, z.wantColumn);
        EXPECT_EQ(cell->row, z.wantRow);
    }

    // Picture aspect by ImageSize code; an unknown code is 16:9.
    const float kAspect[][2] = {{3, 2},  {16, 9}, {1, 1},  {3, 2},  {16, 9}, {1, 1},  {3, 2},  {16, 9},
                                {1, 1},  {4, 3},  {65, 24}, {5, 4}, {7, 6},  {4, 3},  {65, 24}, {5, 4},
                                {7, 6},  {4, 3},  {65, 24}, {5, 4}, {7, 6},  {16, 9}};
    // Entry k - 1 belongs to code k. Codes 1 to 9 repeat three aspects and 10 to 21 repeat four;
    // 22 is the unknown code, put last to reach the fallback.
    for (int64_t k = 1; k <= 22; ++k) {
        fake->SetPropValues(0x2102, {k});
        poll({"ImageSize"});
        a->NotifyEvent(101, 0);
        float w = 0, h = 0;
        a->GetImageAspectRatio(&w, &h);
        EXPECT_EQ(w, kAspect[k - 1][0]) << k;
        EXPECT_EQ(h, kAspect[k - 1][1]) << k;
    }
    restart();
    openOn(kCommonModel);
    Held<KVTCtrlAFArea> common;
    fake->SetPropValues(0x2102, {3});
    poll({"ImageSize"});
    common->NotifyEvent(101, 0);
    float w = 0, h = 0;
    common->GetImageAspectRatio(&w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
}

// The bounds lie evenly around zero and depend on product, size and, for ZRM9A, picture aspect. On
// Pell-1 size 3 holds the row within 3 and size 2 the column within 3. On ZRM9A size 20 allows
// columns to 1 in a 1:1 picture and to 3 in 3:2, with row 0; size 19 allows 2 and 4, with rows to
// 1. Other sizes in the table pass unchanged.
TEST_F(FocusCtrl, LimitAFPointPosition) {
    const struct {
        const char* product;
        int64_t imageSize;  // 3: 1:1, 1: 3:2
        int64_t size, column, row, wantColumn, wantRow;
    } kCases[] = {
        {"Pell-1", 1, 3, 9, 9, 9, 3},   {"Pell-1", 1, 3, -9, -9, -9, -3}, {"Pell-1", 1, 2, 9, 9, 3, 9},
        {"Pell-1", 1, 20, 9, 9, 9, 9},  {"ZRM9A", 3, 20, 5, 4, 1, 0},      {"ZRM9A", 1, 20, -5, 4, -3, 0},
        {"ZRM9A", 3, 19, 5, -4, 2, -1}, {"ZRM9A", 1, 19, -5, 4, -4, 1},   {"ZRM9A", 1, 19, 2, 0, 2, 0},
        {"ZRM9A", 1, 18, 9, 9, 9, 9},   {"ZRM9A", 1, 3, 9, 9, 9, 9},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.product) + " size " + std::to_string(c.size) + " image " + std::to_string(c.imageSize));
        restart();
        openOn(kFocusModel, c.product);
        fake->SetPropValues(0x2102, {c.imageSize});
        poll({"ImageSize"});
        Held<KVTCtrlAFArea> a;
        a->NotifyEvent(101, 0);
        int64_t column = c.column, row = c.row;
        a->LimitAFPointPosition(&column, &row, c.size);
        EXPECT_EQ(column, c.wantColumn);
        EXPECT_EQ(row, c.wantRow);
    }
}

TEST_F(FocusCtrl, FocusAreaWriteIsBracketed) {
    openOn();
    cameraHas(kAFS, 3, kSingle, {2, -1, 3});
    camera->BackupAFSettingsAll();
    Held<KVTCtrlAFArea> a;
    Held<KVTCtrlFocusSetting> fs;
    SeenCodes areaView, focusView;
    a->RegisterCallBack(SeenCodes::view, &areaView);
    fs->RegisterCallBack(SeenCodes::view, &focusView);
    // The saved area goes to the camera, and the store is read back after it.
    cameraHas(kAFS, 3, kZone, {0, 0, 1});
    // The camera was moved on after the backup, so the area 2, -1, 3 found on it afterwards can
    // have come from the store alone. 1030 opens the write and 1031 closes it, and both
    // controllers' views hear both codes.
    a->SetFocusArea();
    EXPECT_EQ(areaView.take(), "1030,1031");
    EXPECT_EQ(focusView.take(), "1030,1031");
    EXPECT_EQ(area(1), (std::vector<int64_t>{2, -1, 3}));
    // The store held single point before the call; zone shows that it was read again from the
    // camera after the write.
    EXPECT_EQ(camera->GetSavedFocusSetting().afMode, kZone);
    // A refused write leaves the store and still ends the bracket.
    cameraHas(kAFS, 3, kWide, {0, 0, 1});
    // One scripted refusal, used up by the next property write. The camera is in wide mode by now,
    // so a store that still says zone proves that nothing was read back.
    fake->Script("KLR_SetProp", {{-1, 0x2002}});
    a->SetFocusArea();
    EXPECT_EQ(areaView.take(), "1030,1031");
    EXPECT_EQ(camera->GetSavedFocusSetting().afMode, kZone);
    // The listeners are declared after the controllers and so are destroyed before them; taking
    // the callbacks away first keeps a controller from reaching a listener that is gone.
    a->RegisterCallBack(nullptr, nullptr);
    fs->RegisterCallBack(nullptr, nullptr);
}


// ---------------------------------------------------------------- focus-setting controller

TEST_F(FocusCtrl, FaceEyeListAndFocusSizes) {
    openOn();
    focusLists();
    cameraHas(kAFS, 3, kSingle, {0, 0, 3});
    poll({"AFMode"});
    Held<KVTCtrlFocusSetting> fs;
    fs->NotifyEvent(101, 0);
    // The values are not in numeric order, 33 stands second, and the names below go by the same
    // positions, so the two lists have to be kept in step.
    EXPECT_EQ(fs->GetFaceEyeDetectionSettingValues(), (std::vector<long>{17, 33, 18, 19, 20}));
    EXPECT_EQ(fs->GetFaceEyeDetectionSettingNames(),
              (std::vector<std::string>{"KVCamera_FaceEyeDetection_OFF", "KVCamera_FaceEyeDetection_OFFOFF",
                                        "KVCamera_FaceEyeDetection_AUTO", "KVCamera_FaceEyeDetection_RIGHT_PRIORITY",
                                        "KVCamera_FaceEyeDetection_LEFT_PRIORITY"}));
    EXPECT_EQ(fs->GetFaceDetectionSettingValues(), (std::vector<long>{1, 2}));

    // Sizes: single 1..5, zone 18..20 (the model's tables), nothing for wide.
    EXPECT_EQ(fs->GetFocusSizeCount(kSingle), 5);
    EXPECT_EQ(fs->GetFocusSizeCount(kZone), 3);
    EXPECT_EQ(fs->GetFocusSizeCount(kWide), 0);
    // Index of a size (1 when not found) and size at an index (1 outside 1 to the count).
    const struct {
        // Indexes count from 1, so size 20 is number 3 of the zone's 18, 19, 20. Since an unknown
        // size also gives 1, a caller cannot tell it from the first size: single 9 and zone 18
        // both answer 1.
        long afMode, size, wantIndex, index, wantSize;
    } kLookups[] = {{kSingle, 3, 3, 3, 3}, {kZone, 20, 3, 3, 20}, {kZone, 18, 1, 1, 18}, {kSingle, 9, 1, 0, 1},
                    {kWide, 3, 1, 1, 1},    {kSingle, 0, 1, 6, 1}};
    for (const auto& l : kLookups) {
        EXPECT_EQ(fs->GetFocusSizeIndex(l.afMode, l.size), l.wantIndex) << l.afMode << "/" << l.size;
        EXPECT_EQ(fs->GetFocusSizeByIndex(l.afMode, l.index), l.wantSize) << l.afMode << "/" << l.index;
    }
    EXPECT_EQ(fs->GetMinFocusSize(), 1);
    EXPECT_EQ(fs->GetMaxFocusSize(), 5);
    const struct {
        long afMode, size;
        bool larger;
        long answer, result;
    } kSteps[] = {{kSingle, 3, true, 0, 4},  {kSingle, 3, false, 0, 2},  {kSingle, 5, true, -1, -1},
                  {kSingle, 1, false, -1, -1}, {kSingle, 1, true, 0, 2},   {kSingle, 9, true, -1, 77},
                  {kSingle, 9, false, -1, 77}};
    for (const auto& st : kSteps) {
        // 77 tells two failures apart: stepping past an end answers -1 and also stores -1, whereas
        // an unknown size answers -1 and leaves the result untouched.
        long result = 77;
        EXPECT_EQ(fs->StepFocusSize(st.afMode, st.size, st.larger, &result), st.answer) << st.size << st.larger;
        EXPECT_EQ(result, st.result) << st.size << st.larger;
    }
}

TEST_F(FocusCtrl, ZoneClampAndFocusSizeWrite) {
    openOn();
    fake->SetPropValues(0x2102, {1});  // 3:2
    cameraHas(kAFS, 3, kZone, {20, 1, 19});
    camera->BackupAFSettingsAll();
    poll({"ImageSize"});
    Held<KVTCtrlAFArea> a;  // the instance the clamp asks for the picture aspect
    a->NotifyEvent(101, 0);
    Held<KVTCtrlFocusSetting> fs;
    const struct {
        int64_t x, y;
        long size;
        int64_t wantX, wantY;
    } kClamps[] = {{20, 0, 20, 9, 0}, {4, -2, 20, 4, -2}, {-15, 5, 20, -9, 3}, {20, 5, 19, 8, 2}, {20, 5, 18, 20, 5}};
    for (const auto& c : kClamps) {
        int64_t x = c.x, y = c.y;
        // The bounds come from the AFAreaPoint rows for grid 3 at aspect 3:2: size 20 allows
        // columns to 9 and rows to 3, size 19 to 8 and 2. So -15, 5 with size 20 becomes -9, 3.
        // Size 18 has no row, and 20, 5 stays as it is.
        fs->ClampZoneFocusPosition(&x, &y, c.size);
        EXPECT_EQ(x, c.wantX) << c.x << "," << c.y << " size " << c.size;
        EXPECT_EQ(y, c.wantY) << c.x << "," << c.y << " size " << c.size;
    }
    // The new size goes with the clamped position; the size remembered from before a limit is
    // forgotten after a write that took.
    SeenCodes view;
    fs->RegisterCallBack(SeenCodes::view, &view);
    camera->SetFocusSizeBeforeLimit(5);
    lv.take();
    // The stored area is 20, 1 with size 19. For the new size 20 the column comes down to 9 and
    // the row 1 fits, and position and size go out as one write.
    fs->SetFocusArea(20);
    EXPECT_EQ(area(1), (std::vector<int64_t>{9, 1, 20}));
    EXPECT_EQ(camera->GetFocusSizeBeforeLimit(), -1);
    EXPECT_EQ(camera->GetSavedFocusSetting().focusArea.lSize, 20);
    EXPECT_EQ(view.take(), "1030,1031");
    EXPECT_EQ(lv.takeJoined(), "NotifyEvent(1030),NotifyEvent(1031)");
    camera->SetFocusSizeBeforeLimit(5);
    fake->Script("KLR_SetProp", {{-1, 0x2002}});
    fs->SetFocusArea(18);
    // After the refusal the remembered size is kept, so the size from before the limit is not lost
    // to a write that did not take; the closing code 1031 is still sent.
    EXPECT_EQ(camera->GetFocusSizeBeforeLimit(), 5);
    EXPECT_EQ(view.take(), "1030,1031");
    fs->RegisterCallBack(nullptr, nullptr);
}

TEST_F(FocusCtrl, ZoomAwareGettersAsTruthTable) {
    // saved and camera: focus mode, grid, AF mode, area.
    const struct {
        const char* what;
        // The store answers when live view runs magnified and the focus area is not shown; a
        // stopped view, a zoom of 160 or a shown area brings back the polled values. Manual focus
        // is the exception under magnification: the AF mode then comes from the camera, while the
        // grid is not the camera's 2.
        bool running, shown;
        int32_t zoom;
        std::vector<int64_t> saved, now;
        // With zone or wide the grid reads 3 whatever the source holds: the stored 4 and the
        // polled 2 both become 3. With single point it passes through, as 4 from the store or 2
        // from the camera.
        long afMode, points;
    } kRows[] = {
        {"not running", false, false, 400, {kAFS, 4, kSingle, 0, 0, 1}, {kAFS, 2, kZone, 0, 0, 1}, kZone, 3},
        {"zoomed single", true, false, 400, {kAFS, 4, kSingle, 0, 0, 1}, {kAFS, 2, kZone, 0, 0, 1}, kSingle, 4},
        {"zoomed zone", true, false, 400, {kAFS, 4, kZone, 0, 0, 1}, {kAFS, 2, kSingle, 0, 0, 1}, kZone, 3},
        {"zoomed manual", true, false, 400, {kAFS, 4, kZone, 0, 0, 1}, {kManual, 2, kSingle, 0, 0, 1}, kSingle, 3},
        {"within limit", true, false, 160, {kAFS, 4, kZone, 0, 0, 1}, {kAFS, 2, kSingle, 0, 0, 1}, kSingle, 2},
        {"area shown", true, true, 400, {kAFS, 4, kZone, 0, 0, 1}, {kAFS, 2, kSingle, 0, 0, 1}, kSingle, 2},
        {"camera wide", false, false, 100, {kAFS, 4, kZone, 0, 0, 1}, {kAFS, 2, kWide, 0, 0, 1}, kWide, 3},
    };
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.what);
        restart();
        openOn();
        focusLists();
        savedThenCamera(r.saved, r.now);
        live(r.running);
        lv.m_nZoom = r.zoom;
        Held<KVTCtrlFocusSetting> fs;
        fs->NotifyEvent(101, 0);
        if (r.shown) fs->ShowFocusArea();
        // Drops what showing the focus area recorded, so that the check below sees the getter's
        // own call and nothing else.
        lv.take();
        EXPECT_EQ(fs->GetAFMode(), r.afMode);
        // GetAFMode is more than a getter: it also passes the mode it found to the live view, so
        // calling it has an effect there.
        EXPECT_EQ(lv.takeJoined(), "SetFocusMode(" + std::to_string(r.afMode) + ")");
        EXPECT_EQ(fs->GetNumberFocusPoint(), r.points);
        const std::string afText = r.afMode == kSingle ? "SINGLE" : r.afMode == kZone ? "ZONE" : "WIDETRACKING";
        EXPECT_EQ(fs->GetAFModeString(), "KVCamera_AFMode_" + afText);
        if (r.shown) fs->HideFocusArea();
    }
    // Not valid: -1 passes through without telling the live view.
    restart();
    openOn();
    Held<KVTCtrlFocusSetting> fs;
    lv.take();
    // This camera has not been polled, so there is no valid AF mode to answer with.
    EXPECT_EQ(fs->GetAFMode(), -1);
    EXPECT_EQ(lv.takeJoined(), "");
    EXPECT_EQ(fs->GetAFModeString(), "");
}

TEST_F(FocusCtrl, ShowingPollNamesAndHiding) {
    openOn();
    Held<KVTCtrlFocusSetting> fs;
    DeviceKeyMap l;
    l.AddKey("Aperture", false);
    fs->GetReferenceCameraPropKeys(l);
    EXPECT_EQ(l.size(), 1u);  // hidden: nothing
    const std::vector<std::string> watched = {"FocusArea",           "FocusSizeSingle",      "FocusSizeZone",
                                              "FocusMode",           "AFMode",               "NumberFocusPoint",
                                              "FaceDetectionSetting", "FaceEyeDetectionSetting", "PreAFMode",
                                              "FocusLimiterMode"};
    auto names = [&] {
        std::vector<std::string> n;
        for (const DeviceKeyItem& k : l) n.push_back(k.name);
        return n;
    };
    fs->SetShowCtrl(true);
    // The first listing after showing puts the watched names before those already in the list; the
    // second one, further down, puts them after. The test therefore compares the whole order and
    // not just the contents.
    fs->GetReferenceCameraPropKeys(l);
    std::vector<std::string> front = watched;
    front.push_back("Aperture");
    EXPECT_EQ(names(), front);
    l.clear();
    l.AddKey("Aperture", false);
    fs->GetReferenceCameraPropKeys(l);
    std::vector<std::string> back = {"Aperture"};
    back.insert(back.end(), watched.begin(), watched.end());
    EXPECT_EQ(names(), back);

    // The focus area shown and hidden again by a disconnection.
    lv.take();
    events.take();
    fs->ShowFocusArea();
    EXPECT_TRUE(lv.m_bFocusAreaRequest);
    EXPECT_TRUE(fs->IsFocusAreaShown());
    EXPECT_EQ(lv.takeJoined(), "StartFocusAreaSetting()");
    SeenCodes view;
    fs->RegisterCallBack(SeenCodes::view, &view);
    // The event alone has to take the focus area down and tell the live view to end it, without a
    // call of HideFocusArea.
    fs->NotifyEvent(7, 0);
    EXPECT_FALSE(fs->IsFocusAreaShown());
    EXPECT_EQ(lv.takeJoined(), "EndFocusAreaSetting()");
    fs->NotifyFocusAreaHidden();
    EXPECT_EQ(view.take(), "7,1027");
    // The camera's events are awaited before they are read, or the pair 105, 106 might not have
    // arrived yet.
    ASSERT_TRUE(fake->WaitDelivered(10000));
    EXPECT_EQ(events.take(), "105,106");
    fs->RegisterCallBack(nullptr, nullptr);
}

TEST_F(FocusCtrl, SizeRangeAndFocusLimiter) {
    openOn();
    focusLists();
    cameraHas(kAFS, 3, kSingle, {0, 0, 3});
    poll({"AFMode"});
    Held<KVTCtrlFocusSetting> fs;
    fs->NotifyEvent(101, 0);
    // The camera's two focus-area records: the third number and the sixth.
    const struct {
        std::vector<int64_t> record;
        bool same;
    } kRanges[] = {{{0, 0, 1, 0, 0, 5}, true}, {{0, 0, 2, 0, 0, 5}, false}, {{0, 0, 1, 0, 0, 4}, false}};
    for (const auto& r : kRanges) {
        fake->SetValues("KLR_CapProp 0x2235", r.record);
        // The range is the same when the third and sixth numbers equal the smallest and largest
        // single size, 1 and 5; one of them being off is enough for false.
        EXPECT_EQ(fs->IsSameFocusSizeRange(), r.same) << r.record[2] << "/" << r.record[5];
    }
    fake->Script("KLR_CapProp", {{-1, 0x2002}});
    EXPECT_FALSE(fs->IsSameFocusSizeRange());  // no record

    // The limiter mode goes to the camera controls after a write that was not refused.
    ControlsLink link;
    SeenCodes view;
    fs->RegisterCallBack(SeenCodes::view, &view);
    fs->SetFocusLimiterMode(2);
    EXPECT_EQ(link.notes, std::vector<std::string>{"Limiter(2)"});
    // A write that took sends the view nothing; a refused one sends 101 instead, so the view can
    // go back to the value the camera still has.
    EXPECT_EQ(view.take(), "");
    fake->Script("KLR_SetProp", {{-1, 0x2002}});
    fs->SetFocusLimiterMode(1);
    EXPECT_EQ(link.notes, std::vector<std::string>{"Limiter(2)"});  // nothing more
    EXPECT_EQ(view.take(), "101");
    fs->RegisterCallBack(nullptr, nullptr);
}


// ---------------------------------------------------------------- setters around magnified live view

// The camera's steps end with live view back at the old zoom (2).
bool endsAtOldZoom(const std::string& steps) {
    // The zoom has to be set before live view starts, so the order inside the tail counts, and it
    // must be the very end: "Zoom=2 Start Zoom=1", the fallback, does not pass. The size check
    // keeps the subtraction from wrapping on a short text.
    const std::string tail = "Zoom=2 Start";
    return steps.size() >= tail.size() && steps.compare(steps.size() - tail.size(), tail.size(), tail) == 0;
}
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(FocusCtrl, PlainAFModeChange) {
    const struct {
        const char* product;
        int64_t focusMode, from, to;
        // Refuses the first property write, which in that row is the grid. The step list still
        // shows "Points=3", since the attempt is recorded, but no AF mode follows, so the camera
        // is not left in zone mode on the finest grid by a half-done change.
        bool refuseFirst;
        const char* steps;
        int64_t after;
    } kCases[] = {
        {"ZRM9A", kAFS, kSingle, kZone, false, "Points=3 AF=32770", kZone},  // the coarse grid first
        {"Pell-1", kAFS, kSingle, kZone, false, "AF=32770", kZone},
        {"ZRM9A", kAFS, kZone, kSingle, false, "AF=32769", kSingle},
        {"ZRM9A", kManual, kSingle, kZone, false, "AF=32770", kZone},
        {"ZRM9A", kAFS, kSingle, kZone, true, "Points=3", kSingle},  // the grid refused: no AF mode
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.from) + " to " + std::to_string(c.to));
        restart();
        openOn(kFocusModel, c.product);
        focusLists();
        savedThenCamera({c.focusMode, 4, c.from, 1, 1, 2}, {c.focusMode, 4, c.from, 1, 1, 2});
        Held<KVTCtrlFocusSetting> fs;
        fs->NotifyEvent(101, 0);
        SeenCodes view;
        fs->RegisterCallBack(SeenCodes::view, &view);
        lv.take();
        events.take();
        // Clears what the set-up and the controller's start have recorded, so the steps compared
        // below are those of the setter alone.
        fake->ClearJournal();
        if (c.refuseFirst) fake->Script("KLR_SetProp", {{-1, 0x2002}});
        fs->SetAFMode(c.to);
        EXPECT_EQ(cameraSteps(), c.steps);
        EXPECT_EQ(afMode(1), c.after);
        EXPECT_EQ(has(lv.takeJoined(), "SetFocusMode(" + std::to_string(c.to) + ")"), !c.refuseFirst);
        // The view is refreshed and the pair 105, 106 is sent in every row, the refused one
        // included; a setter that returned early without them would leave listeners waiting for
        // the end.
        EXPECT_TRUE(has(view.take(), "101"));
        ASSERT_TRUE(fake->WaitDelivered(10000));
        EXPECT_EQ(events.take(), "105,106");
        EXPECT_FALSE(camera->IsFocusSettingChanging());
        fs->RegisterCallBack(nullptr, nullptr);
    }
}

TEST_F(FocusCtrl, MagnifiedAFModeChange) {
    const struct {
        const char* what;
        const kvmodel::ModelClass* model;
        int64_t focusMode;
        // Each start uses up one scripted failure, so the row needs enough of them for the
        // controller to give up retrying and fall back.
        int failedStarts;  // of the restart after the change
        bool written, restarted, fallback;
    } kCases[] = {
        {"per-mode", &kPerModeModel, kAFS, 0, true, true, false},
        {"per-mode, restart fails", &kPerModeModel, kAFS, 10001, true, false, true},
        {"one AF mode", &kFocusModel, kAFS, 0, false, true, false},
        {"manual focus", &kPerModeModel, kManual, 0, false, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        restart();
        openOn(*c.model);
        focusLists();
        // The user's single point on the coarse grid; the camera prepared.
        savedThenCamera({c.focusMode, 3, kSingle, 1, 1, 2}, {c.focusMode, 4, kSingle, 0, 0, 1});
        live(true);
        throughZoom(2);
        lv.m_nZoom = 400;
        Held<KVTCtrlFocusSetting> fs;
        fs->NotifyEvent(101, 0);
        SeenCodes view;
        fs->RegisterCallBack(SeenCodes::view, &view);
        lv.take();
        events.take();
        fake->ClearJournal();
        if (c.failedStarts) fake->Script("IKorvLR::SetAppStartLiveView", std::vector<fakekorvlr::Result>(c.failedStarts, {-1}));
        fs->SetAFMode(kZone);
        const std::string steps = cameraSteps();
        const std::string seen = lv.takeJoined();
        // The change reached the camera's current index; the store keeps it, the camera is
        // prepared again (single point at every index).
        EXPECT_EQ(has(steps, "AF0=32770"), c.written) << steps;
        // The store keeps the new mode even on the model with one AF mode, where nothing was
        // written to the camera first. Under manual focus the change is dropped and the stored
        // single point stays.
        EXPECT_EQ(camera->GetSavedFocusSetting().afMode, c.focusMode == kManual ? kSingle : kZone);
        for (int i : {0, 1, 2, 4}) EXPECT_EQ(afMode(i), kSingle) << i;
        EXPECT_EQ(endsAtOldZoom(steps), c.restarted) << steps;
        EXPECT_EQ(has(seen, "SetZoom(100,0,1,0)"), c.fallback) << seen;
        EXPECT_EQ(has(seen, "StopLiveView(1,0,1,0)"), c.fallback) << seen;
        // Looks behind the last start tried: the fallback has to bring the camera's zoom back to 1
        // after it, so that a later start is not magnified.
        if (c.fallback) EXPECT_TRUE(has(steps.substr(steps.rfind("Start")), "Zoom=1")) << steps;
        EXPECT_TRUE(has(view.take(), "101"));
        ASSERT_TRUE(fake->WaitDelivered(10000));
        EXPECT_EQ(events.take(), "105,106");
        EXPECT_FALSE(camera->IsFocusSettingChanging());
        fs->RegisterCallBack(nullptr, nullptr);
    }
}

TEST_F(FocusCtrl, NumberFocusPointPaths) {
    const struct {
        const char* what;
        bool magnified;
        // A stored zone blocks the change under AF-C: nothing is written and the view is refreshed
        // to show the old grid. Under manual focus the same zone does not block it, and the write
        // and restart go as for single point.
        int64_t focusMode, savedAF;
        bool refuse;
        std::string steps;  // empty: nothing written
        bool refreshed, restarted;
    } kCases[] = {
        {"magnified zone AF-C", true, kAFC, kZone, false, "", true, false},
        {"magnified single", true, kAFS, kSingle, false, "Points=2", false, true},
        {"magnified zone manual", true, kManual, kZone, false, "Points=2", false, true},
        {"plain", false, kAFS, kSingle, false, "Points=2", false, false},
        {"plain refused", false, kAFS, kSingle, true, "Points=2", true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        restart();
        openOn(kPerModeModel);
        focusLists();
        savedThenCamera({c.focusMode, 3, c.savedAF, 1, 1, 2}, {c.focusMode, 4, kSingle, 0, 0, 1});
        if (c.magnified) {
            live(true);
            throughZoom(2);
            lv.m_nZoom = 400;
        }
        Held<KVTCtrlFocusSetting> fs;
        fs->NotifyEvent(101, 0);
        SeenCodes view;
        fs->RegisterCallBack(SeenCodes::view, &view);
        events.take();
        fake->ClearJournal();
        if (c.refuse) fake->Script("KLR_SetProp", {{-1, 0x2002}});
        fs->SetNumberFocusPoint(2);
        const std::string steps = cameraSteps();
        // Looks for focus writes only; zoom and live-view steps would not fail this row here.
        if (c.steps.empty()) EXPECT_FALSE(has(steps, "Points") || has(steps, "AF") || has(steps, "Area")) << steps;
        else EXPECT_TRUE(has(steps, c.steps)) << steps;
        EXPECT_EQ(endsAtOldZoom(steps), c.restarted) << steps;
        EXPECT_EQ(has(view.take(), "101"), c.refreshed);
        ASSERT_TRUE(fake->WaitDelivered(10000));
        EXPECT_EQ(events.take(), "105,106");
        EXPECT_FALSE(camera->IsFocusSettingChanging());
        fs->RegisterCallBack(nullptr, nullptr);
    }
}

TEST_F(FocusCtrl, RefreshedStoreAndPreparedCamera) {
    // A zone area read back on the finest grid is halved toward zero.
    const struct {
        int64_t mode, points, x, y, wantX, wantY;
        const char* steps;
    } kCases[] = {
        {kZone, 4, 7, -7, 3, -3, "AF=32769"},
        {kZone, 3, 7, -7, 7, -7, "AF=32769 Points=4"},
        {kSingle, 4, 7, -7, 7, -7, ""},
        {kSingle, 2, -5, 5, -5, 5, "Points=4"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.mode) + " grid " + std::to_string(c.points));
        restart();
        openOn();
        // The poll comes before the new state is set, so the snapshot does not have it; the values
        // checked in the store must have been read from the camera during the call.
        poll({});
        cameraHas(kAFS, c.points, c.mode, {c.x, c.y, 19});
        Held<KVTCtrlFocusSetting> fs;
        fake->ClearJournal();
        // Prepared means single point on the finest grid, 4, and just what differs is written, the
        // AF mode before the grid: zone on grid 3 needs both writes, single point on grid 4 none.
        fs->RefreshPreparedFocusState();
        const CKVCamera::SavedFocusSetting saved = camera->GetSavedFocusSetting();
        // 7 becomes 3 and -7 becomes -3; a shift or a rounding down would give -4. Only the
        // position is halved: the size stays 19 and the stored grid stays 4.
        EXPECT_EQ(saved.focusArea.lX, c.wantX);
        EXPECT_EQ(saved.focusArea.lY, c.wantY);
        EXPECT_EQ(saved.focusArea.lSize, 19);
        EXPECT_EQ(saved.afMode, c.mode);
        EXPECT_EQ(saved.numberFocusPoint, c.points);
        EXPECT_EQ(cameraSteps(), c.steps);
    }
    // Running magnified: live view down, zoom 1 around the work, back at the model's zoom.
    live(true);
    lv.m_nZoom = 400;  // the model's table: through-image zoom 2
    Held<KVTCtrlFocusSetting> fs;
    fake->ClearJournal();
    fs->RefreshPreparedFocusState();
    const std::string steps = cameraSteps();
    EXPECT_EQ(steps.rfind("Stop Zoom=1", 0), 0u) << steps;
    EXPECT_TRUE(endsAtOldZoom(steps)) << steps;
    EXPECT_FALSE(has(lv.takeJoined(), "SetZoom(100"));
    // The zoom change refused: live view still comes back, unmagnified.
    fake->ClearJournal();
    // The first property write of the call is the change to zoom 1, right after the stop, so that
    // is the one refused.
    fake->Script("KLR_SetProp", {{-1, 0x2002}});
    fs->RefreshPreparedFocusState();
    const std::string refused = cameraSteps();
    EXPECT_TRUE(has(lv.takeJoined(), "SetZoom(100,0,1,0)"));
    EXPECT_TRUE(has(refused, "Zoom=2 Start")) << refused;
    // The last step must be the zoom going back to 1: live view was first started at zoom 2 and
    // then taken out of magnification.
    EXPECT_EQ(refused.substr(refused.rfind(' ') + 1), "Zoom=1") << refused;
}

TEST_F(FocusCtrl, FocusModeChange) {
    const struct {
        const char* what;
        bool magnified, lists;
        bool written, refreshed;
    } kCases[] = {
        {"plain", false, true, true, false},
        {"magnified", true, true, true, false},
        {"magnified without allowed values", true, false, false, true},
        {"plain without allowed values", false, false, false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        restart();
        openOn(kPerModeModel);
        focusLists();
        savedThenCamera({kAFS, 3, kZone, 1, 1, 18}, {kAFS, 4, kSingle, 0, 0, 1});
        throughZoom(1);
        lv.active = false;
        if (c.magnified) {
            live(true);
            throughZoom(2);
            lv.m_nZoom = 400;
            lv.active = true;
        }
        ControlsLink link;
        Held<KVTCtrlFocusSetting> fs;
        // The allowed values are on the fake in all rows, but the controller learns them from this
        // event. Leaving it out gives a controller that knows no allowed mode and so refuses the
        // write.
        if (c.lists) fs->NotifyEvent(101, 0);
        SeenCodes view;
        fs->RegisterCallBack(SeenCodes::view, &view);
        lv.take();
        fake->ClearJournal();
        fs->SetFocusMode(kManual);
        const std::string steps = cameraSteps();
        EXPECT_EQ(has(steps, "FocusMode=1"), c.written) << steps;
        // The camera controls hear of the change only when the focus mode was written; both flags
        // are false for manual focus here.
        EXPECT_EQ(link.notes, c.written ? std::vector<std::string>{"Temporary(0,0)"} : std::vector<std::string>{});
        // The live view goes down and comes back at zoom 2 even in the row where the write is
        // refused, so a refusal does not leave the user without a picture.
        EXPECT_EQ(endsAtOldZoom(steps), c.magnified) << steps;
        EXPECT_EQ(steps.rfind("Stop Zoom=1", 0) == 0, c.magnified) << steps;
        EXPECT_FALSE(has(lv.takeJoined(), "SetZoom(100"));
        EXPECT_EQ(has(view.take(), "101"), c.refreshed);
        if (c.magnified && c.written) {
            // The user's zone came back before the write and the camera is prepared again.
            EXPECT_EQ(camera->GetSavedFocusSetting().afMode, kZone);
            EXPECT_EQ(afMode(0), kSingle);
        }
        fs->RegisterCallBack(nullptr, nullptr);
    }
}

// The newest object is the instance; a destructor clears only its own slot; GetInstance made
// from two threads at once gives one object.
TEST(FocusInstance, SlotUnderTwoThreads) {
    // Each thread writes its own slot and both are read after the joins, so the test adds no race
    // of its own. Two different pointers would mean that both threads found the slot empty and
    // made an object.
    KVTCtrlAFArea* seen[2] = {};
    std::thread t1([&] { seen[0] = KVTCtrlAFArea::GetInstance(); });
    std::thread t2([&] { seen[1] = KVTCtrlAFArea::GetInstance(); });
    t1.join();
    t2.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    KVTCtrlAFArea* first = seen[0];
    auto* second = new KVTCtrlAFArea();
    EXPECT_EQ(KVTCtrlAFArea::GetInstance(), second);
    first->Release();  // not the instance any more: the slot stays
    EXPECT_EQ(KVTCtrlAFArea::GetInstance(), second);
    // Released on another thread than the one that made it: clearing the slot must not depend on
    // the thread.
    std::thread t3([&] { second->Release(); });
    t3.join();
    KVTCtrlAFArea* fresh = KVTCtrlAFArea::GetInstance();
    // The new object may get the address of a released one, so comparing pointers would prove
    // nothing; its empty state does. It has no AF frame yet either, which is why the other tests
    // read the frame only after setting a position.
    EXPECT_EQ(fresh->GetCellCount(), 0);
    EXPECT_EQ(fresh->GetAFFrame(), nullptr);
    fresh->Release();
}

}  // namespace
