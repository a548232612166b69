// The ZRM series, from the ZRM 5A to the ZRM5A II; written as told at the top of
// models_common.cpp.
//
// Every class of the series derives from the ZRM 5A's first class and so starts from its 25
// tables. Image-size codes: 14, 7, 8, 9, 15, 16, 17 the large size at 4:3, 3:2, 16:9, 1:1,
// 65:24, 5:4 and 7:6; 18, 4, 5, 6, 19, 20, 21 the medium and 10, 1, 2, 3, 11, 12, 13 the small
// size at the same ratios.
#include "kvmodel/KVCameraDependentModels.h"

#include <stdexcept>

using kvmodel::Block;
using kvmodel::Fallback;
using kvmodel::List;
using kvmodel::Order;
using kvmodel::Records;
using kvmodel::Remove;
using kvmodel::Rows;
using kvmodel::Scales;
using kvmodel::Store;
using kvmodel::TableChange;
using kvmodel::Value;

namespace {

// The fields of the zoom tables; "APP_ZOOM" is "_VAL" over the first "_VAL" of the same
// "THROUGH_ZOOM", rounded.
Block ZoomSteps(Rows rows) {
    // A ratio of 1 is written 100000000, and the last column is typed in, not computed here. Step
    // 600 shares THROUGH_ZOOM 4 with 400, so it holds 600 / 400 = 1.5 as 150000000. Changing the
    // first _VAL of such a group means working out the ratios of the whole group again.
    return Records({"_VAL", "ZOOM_SLIDER_INDEX", "THROUGH_ZOOM", "APP_ZOOM"}, std::move(rows));
}

// Works on its own copy of the rows, so a shared constant such as kZoom stays as it is for the
// other models that use it. The new rows go behind the old ones, and nothing looks for a duplicate
// _VAL or slider index.
Rows With(Rows rows, std::initializer_list<std::vector<Value>> more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// ZOOM_SLIDER_INDEX runs from 1 without a gap, and the row the ZRM 9 appends goes on with 9. A
// step inserted in the middle would shift the indices after it and also needs a column in the
// AF-area grid.
const Rows kZoom = {
    {100, 1, 1, 100000000}, {160, 2, 1, 160000000}, {250, 3, 2, 100000000},  {400, 4, 4, 100000000},
    {600, 5, 4, 150000000}, {800, 6, 5, 100000000}, {1000, 7, 5, 125000000}, {1600, 8, 6, 100000000},
};
// Matches kZoom slider index by slider index: index 3 is 250 there and 200 here. THROUGH_ZOOM 1 is
// common to both lists, while the later steps have numbers of their own, 7 to 10, so the two lists
// cannot share rows beyond the first.
const Rows kZoomCropOn = {
    {100, 1, 1, 100000000}, {130, 2, 1, 130000000}, {200, 3, 7, 100000000}, {330, 4, 8, 100000000},
    {490, 5, 8, 148484848}, {660, 6, 9, 100000000}, {820, 7, 9, 124242424}, {1310, 8, 10, 100000000},
};

// "ZoomAFAreaRange" and its crop form: one row per image size, then per zoom column the
// AF-area range across and down.
Block ZoomAFAreaRange(const Rows& columns, Rows rows) {
    // A row must hold one image size and then two numbers per column: 15 numbers for seven
    // columns, 17 for eight. Size 14 in kZoomRanges17 begins 14, 12, 8, 16, 12, which reads as 12
    // by 8 at zoom 160 and 16 by 12 at zoom 250. Zoom 100 has no column in the grids of this
    // series.
    return Block{.fields = {"_VAL"},
                 .columnFields = {"_PARAM1"},
                 .columns = columns,
                 .cellFields = {"AFAREA_RANGE_X", "AFAREA_RANGE_Y"},
                 .rows = std::move(rows)};
}

// The ZRM 5A's grid; the ZRM5A II keeps its cells under other zoom columns.
const Rows kZoomRanges17 = {
    // 160      250      400      600      800      1000     1600
    {14, 12, 8, 16, 12, 20, 14, 20, 14, 24, 16, 24, 16, 24, 16},
    {10, 12, 8, 16, 12, 20, 14, 20, 14, 24, 16, 24, 16, 24, 16},
    {7, 12, 8, 16, 12, 20, 12, 20, 12, 24, 12, 24, 12, 24, 12},
    {4, 12, 8, 16, 12, 20, 12, 20, 12, 24, 12, 24, 12, 24, 12},
    {1, 12, 8, 16, 12, 20, 12, 20, 12, 24, 12, 24, 12, 24, 12},
    {8, 12, 6, 16, 12, 20, 12, 20, 12, 24, 12, 24, 12, 24, 12},
    {5, 12, 6, 16, 12, 20, 12, 20, 12, 24, 12, 24, 12, 24, 12},
    {2, 12, 6, 16, 12, 20, 12, 20, 12, 24, 12, 24, 12, 24, 12},
    {9, 8, 8, 16, 12, 16, 14, 16, 14, 16, 16, 16, 16, 16, 16},
    {6, 8, 8, 12, 12, 16, 14, 16, 14, 16, 16, 16, 16, 16, 16},
    {3, 8, 8, 12, 12, 16, 14, 16, 14, 16, 16, 16, 16, 16, 16},
    {15, 12, 4, 16, 8, 20, 8, 20, 8, 24, 8, 24, 8, 24, 8},
    {11, 12, 4, 16, 8, 20, 8, 20, 8, 24, 8, 24, 8, 24, 8},
    {16, 10, 8, 16, 12, 20, 14, 20, 14, 20, 16, 20, 16, 20, 16},
    {12, 10, 8, 16, 12, 20, 14, 20, 14, 20, 16, 20, 16, 20, 16},
    {17, 10, 8, 16, 12, 20, 14, 20, 14, 20, 16, 20, 16, 20, 16},
    {13, 10, 8, 16, 12, 20, 14, 20, 14, 20, 16, 20, 16, 20, 16},
};
// Columns belong to cells by position alone: counting from 0, column n owns the numbers at 1 + 2n
// and 2 + 2n of each row. That lets another column list of the same length be put over the same
// cells, but a column added or moved here has to be added or moved in every row as well.
const Rows kZoomColumns17 = {{160}, {250}, {400}, {600}, {800}, {1000}, {1600}};

// The ZRM 9's grid, with the medium sizes and the ninth zoom step.
const Rows kZoomRanges21 = {
    // 160      250      400      600      800      1000     1600     2400
    {14, 12, 8, 16, 12, 20, 16, 20, 16, 24, 16, 24, 16, 24, 16, 24, 16},
    {18, 12, 8, 16, 12, 20, 16, 20, 16, 24, 16, 24, 16, 24, 16, 24, 16},
    {10, 12, 8, 16, 12, 20, 16, 20, 16, 24, 16, 24, 16, 24, 16, 24, 16},
    {7, 12, 8, 16, 12, 20, 16, 20, 16, 24, 16, 24, 16, 24, 16, 24, 16},
    {4, 12, 8, 16, 12, 20, 16, 20, 16, 24, 16, 24, 16, 24, 16, 24, 16},
    {1, 12, 8, 16, 12, 20, 16, 20, 16, 24, 16, 24, 16, 24, 16, 24, 16},
    {8, 12, 6, 16, 12, 20, 12, 20, 12, 24, 12, 24, 12, 24, 12, 24, 12},
    {5, 12, 6, 16, 12, 20, 12, 20, 12, 24, 12, 24, 12, 24, 12, 24, 12},
    {2, 12, 6, 16, 12, 20, 12, 20, 12, 24, 12, 24, 12, 24, 12, 24, 12},
    {9, 8, 8, 16, 12, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {6, 8, 8, 12, 12, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {3, 8, 8, 12, 12, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {15, 12, 4, 16, 8, 20, 8, 20, 8, 24, 8, 24, 8, 24, 8, 24, 8},
    {19, 12, 4, 16, 8, 20, 8, 20, 8, 24, 8, 24, 8, 24, 8, 24, 8},
    {11, 12, 4, 16, 8, 20, 8, 20, 8, 24, 8, 24, 8, 24, 8, 24, 8},
    {16, 10, 8, 16, 12, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16},
    {20, 10, 8, 16, 12, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16},
    {12, 10, 8, 16, 12, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16},
    {17, 10, 8, 16, 12, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16},
    {21, 10, 8, 16, 12, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16},
    {13, 10, 8, 16, 12, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16, 20, 16},
};
// The 21 in the name counts the image sizes, that is the rows, not these eight columns. In the
// crop-mode names below, the 7 and 8 count the columns instead, as those grids have a single row.
const Rows kZoomColumns21 = {{160}, {250}, {400}, {600}, {800}, {1000}, {1600}, {2400}};

// The crop-mode grids, for the large 3:2 size only.
const Rows kZoomRangesCropOn7 = {{7, 8, 6, 20, 12, 24, 12, 24, 12, 24, 12, 24, 12, 24, 12}};
// These are the steps of kZoomCropOn after its first, 100. Both lists have to change together, or
// a crop-mode step is left without an AF-area range.
const Rows kZoomColumnsCropOn7 = {{130}, {200}, {330}, {490}, {660}, {820}, {1310}};
// Not the seven-column grid with a pair added: from zoom 200 on the range down is larger too, 14
// and then 16 where the other has 12. The two rows therefore have to be kept separately.
const Rows kZoomRangesCropOn8 = {{7, 8, 6, 20, 14, 24, 16, 24, 16, 24, 16, 24, 16, 24, 16, 24, 16}};
// The last column goes with the 1970 step that the ZRM 9 appends to kZoomCropOn.
const Rows kZoomColumnsCropOn8 = {{130}, {200}, {330}, {490}, {660}, {820}, {1310}, {1970}};

// The ZRM9A's grids: the ZRM 9's with other values in one zoom column.
constexpr size_t kZoom250 = 1;  // the second column (crop grid: the zoom 200)
// Returns a changed copy, so the ZRM 9's grid is not touched. The column counts from 0, and the
// given pair replaces whatever a row held there. With column 1 and the pair 14, 10, the row of
// size 14 goes from 16, 12 to 14, 10, and the row of size 6 from 12, 12 to the same 14, 10, so
// differences between the ratios vanish in that column, except for 65:24.
Rows WithColumn(Rows rows, size_t column, Value x, Value y, Value xAt6524, Value yAt6524) {
    for (std::vector<Value>& row : rows) {
        // The large, medium and small size at 65:24, whose ranges down are lower than those of the
        // other ratios. The crop-mode grid has only size 7, so there the second pair is never
        // picked.
        const bool wide = row.at(0) == 15 || row.at(0) == 19 || row.at(0) == 11;
        // The 1 skips the image size, and each column takes two numbers: column 1 is at positions
        // 3 and 4. A row too short for the column makes at() throw instead of writing past its
        // end.
        row.at(1 + 2 * column) = wide ? xAt6524 : x;
        row.at(2 + 2 * column) = wide ? yAt6524 : y;
    }
    return rows;
}

// "BlackBeltSize": the bands left, right, top and bottom depend on the aspect ratio alone,
// given for the live-view sizes 1, 2 and 3.
const Rows kBandsByAspect = {
    {/*1*/ 0, 0, 0, 0, /*2*/ 0, 0, 0, 0, /*3*/ 0, 0, 0, 0},            // 4:3
    {/*1*/ 0, 0, 44, 44, /*2*/ 0, 0, 28, 28, /*3*/ 0, 0, 14, 14},      // 3:2
    {/*1*/ 0, 0, 96, 96, /*2*/ 0, 0, 60, 60, /*3*/ 0, 0, 30, 30},      // 16:9
    {/*1*/ 128, 128, 0, 0, /*2*/ 80, 80, 0, 0, /*3*/ 40, 40, 0, 0},    // 1:1
    {/*1*/ 0, 0, 196, 196, /*2*/ 0, 0, 122, 122, /*3*/ 0, 0, 62, 62},  // 65:24
    {/*1*/ 32, 32, 0, 0, /*2*/ 20, 20, 0, 0, /*3*/ 10, 10, 0, 0},      // 5:4
    {/*1*/ 64, 64, 0, 0, /*2*/ 40, 40, 0, 0, /*3*/ 20, 20, 0, 0},      // 7:6
};
// Reduces an image size to the index of its ratio, which is also the row of kBandsByAspect. Size
// 19 is found fifth in the medium list, so it gives 4, the 65:24 row, just as 15 and 11 do.
size_t AspectOf(Value imageSize) {
    // Each list must name its ratios in the order of the rows in kBandsByAspect; a swap here would
    // hand a size the bands of another ratio without any error.
    static constexpr Value kSizes[3][7] = {
        {14, 7, 8, 9, 15, 16, 17}, {18, 4, 5, 6, 19, 20, 21}, {10, 1, 2, 3, 11, 12, 13}};
    for (const auto& sizes : kSizes)
        for (size_t a = 0; a < 7; ++a)
            if (sizes[a] == imageSize) return a;
    // Reached only by a size missing from the lists above. The calls are made while the class
    // constants below are initialised, where an escaping exception ends the program through
    // std::terminate, so a mistyped size shows at startup and not as wrong bands.
    throw std::logic_error("no image size " + std::to_string(imageSize));
}
// Each band is half of what the picture leaves free in the live view, rounded up to an even
// number. At 16:9 a width of 1024 gives a height of 576, and (768 - 576) / 2 = 96 above and below.
// At 3:2 the height is about 682.7, half the rest is about 42.7, and the table has 44. A 4:3
// picture fills the view and has no bands.
TableChange BlackBeltSize(std::initializer_list<Value> imageSizes) {
    Rows rows;
    for (Value size : imageSizes) {
        // The rows keep the order in which the caller lists the sizes. Each starts with its size,
        // the one row field, and the twelve band numbers follow: size 8 becomes 8, 0, 0, 96, 96,
        // 0, 0, 60, 60, 0, 0, 30, 30.
        rows.push_back({size});
        const std::vector<Value>& bands = kBandsByAspect.at(AspectOf(size));
        rows.back().insert(rows.back().end(), bands.begin(), bands.end());
    }
    // Three columns of four cells use up the twelve numbers of a kBandsByAspect row, in the order
    // of the live-view sizes 1, 2, 3. A further live-view size needs four more numbers in every
    // row of that table.
    return Store("BlackBeltSize", Block{.fields = {"_VAL"},
                                        .columnFields = {"_PARAM1", "LIVEVIEW_SIZE_H", "LIVEVIEW_SIZE_V"},
                                        .columns = {{1, 1024, 768}, {2, 640, 480}, {3, 320, 240}},
                                        .cellFields = {"BLACKBELT_LEFT", "BLACKBELT_RIGHT", "BLACKBELT_TOP",
                                                       "BLACKBELT_BOTTOM"},
                                        .rows = std::move(rows)});
}

// "AFAreaPoint" rows: "_VAL" (focus-point grid), "_PARAM1" (AF mode), "_PARAM4" (focus size),
// then per aspect ratio 4:3, 3:2, 16:9, 1:1, 65:24, 5:4, 7:6 the points across and down and
// the greatest offsets across and down; the least offsets are their negatives.
Block AFAreaCells(Rows rows, Order order) {
    // A row is three keys and seven groups of four, 31 numbers in all. The least offsets are not
    // written in the rows but named under negated: a greatest offset across of 6 goes with a least
    // of -6, so the range is symmetric about the centre.
    return Block{
        .fields = {"_VAL", "_PARAM1", "_PARAM4"},
        .columnFields = {"_PARAM2", "_PARAM3"},
        .columns = {{4, 3}, {3, 2}, {16, 9}, {1, 1}, {65, 24}, {5, 4}, {7, 6}},
        .cellFields = {"AFAREA_POINT_X", "AFAREA_POINT_Y", "AFAREA_RANGE_MAX_X", "AFAREA_RANGE_MAX_Y"},
        .rows = std::move(rows),
        .order = order,
        .negated = {{"AFAREA_RANGE_MIN_X", "AFAREA_RANGE_MAX_X"},
                    {"AFAREA_RANGE_MIN_Y", "AFAREA_RANGE_MAX_Y"}}};
}

// clang-format off
const Rows kSinglePoint = {
    // grid, mode, size   4:3             3:2             16:9            1:1           65:24          5:4             7:6
    {3, 0x8001, 1,     13, 9, 6, 4,    13, 7, 6, 3,    13, 7, 6, 3,    9, 9, 4, 4,   13, 5, 6, 2,   11, 9, 5, 4,    11, 9, 5, 4},
    {4, 0x8001, 1,     25, 17, 12, 8,  25, 13, 12, 6,  25, 13, 12, 6,  17, 17, 8, 8, 25, 9, 12, 4,  21, 17, 10, 8,  21, 17, 10, 8},
};
// The greatest offset is half of the points the zone does not cover, so that the zone stays inside
// the grid. Size 17 is 3 by 3 in FocusSizeZone: on 13 by 9 points that gives (13 - 3) / 2 = 5 and
// (9 - 3) / 2 = 3. Size 20 is 7 by 7 and higher than the 5 points down at 65:24, so its offset
// there is 0, not negative.
const Rows kZone = {
    {3, 0x8002, 17,    13, 9, 5, 3,    13, 7, 5, 2,    13, 7, 5, 2,    9, 9, 3, 3,   13, 5, 5, 1,   11, 9, 4, 3,    11, 9, 4, 3},
    {3, 0x8002, 18,    13, 9, 4, 3,    13, 7, 4, 2,    13, 7, 4, 2,    9, 9, 2, 3,   13, 5, 4, 1,   11, 9, 3, 3,    11, 9, 3, 3},
    {3, 0x8002, 19,    13, 9, 4, 2,    13, 7, 4, 1,    13, 7, 4, 1,    9, 9, 2, 2,   13, 5, 4, 0,   11, 9, 3, 2,    11, 9, 3, 2},
    {3, 0x8002, 20,    13, 9, 3, 1,    13, 7, 3, 0,    13, 7, 3, 0,    9, 9, 1, 1,   13, 5, 3, 0,   11, 9, 2, 1,    11, 9, 2, 1},
};
// The cells equal those of the grid 3 row in kSinglePoint, where an offset is (points - 1) / 2, as
// 13 gives 6 and 9 gives 4. Like the zones, this mode has rows for grid 3 only.
const Rows kWide = {
    {3, 0x8003, 1,     13, 9, 6, 4,    13, 7, 6, 3,    13, 7, 6, 3,    9, 9, 4, 4,   13, 5, 6, 2,   11, 9, 5, 4,    11, 9, 5, 4},
};
// clang-format on

// The single-point records row by row, the zone records aspect ratio by aspect ratio (each
// with its four zone sizes), then the wide records; rows changed by change.
TableChange AFAreaPoint(Rows (*change)(Rows)) {
    // The table is made of three blocks because the order is set per block and the zones need
    // another one than the single points. The change receives a copy of each row set and must
    // leave the three keys and the count of 31 numbers alone. With a single wide row, either order
    // gives the same sequence.
    return Store("AFAreaPoint", AFAreaCells(change(kSinglePoint), Order::RowByRow),
                 AFAreaCells(change(kZone), Order::ColumnByColumn),
                 AFAreaCells(change(kWide), Order::RowByRow));
}
// For a model that takes the rows unchanged; AFAreaPoint calls its argument without a test, so a
// function has to be passed even then.
Rows AsWritten(Rows rows) {
    return rows;
}
// The ZRM 9 gives its 3:2 images the 4:3 geometry.
Rows ThreeTwoAsFourThree(Rows rows) {
    // The 4:3 group follows the three keys at positions 3 to 6, and the 3:2 group comes right
    // after it at 7 to 10.
    constexpr size_t kKeys = 3, kCell = 4;
    // In the grid 3 single-point row the 3:2 cells 13, 7, 6, 3 become 13, 9, 6, 4. The offsets are
    // copied along with the point counts, so the two still fit each other, for the zones as well.
    for (std::vector<Value>& row : rows)
        for (size_t i = 0; i < kCell; ++i) row.at(kKeys + kCell + i) = row.at(kKeys + i);
    return rows;
}

// "ValidateAFArea" per aspect ratio and grid; only the 3:2 heights differ by model.
TableChange ValidateAFArea(Value height32Grid3, Value height32Grid4) {
    // _PARAM2 is the focus-point grid, 3 or 4 as in CapNumberFocusPoint. The 3:2 heights go with
    // the rows given to AFAreaPoint: the ZRM 5A has 7 points down on grid 3 and passes 7378823,
    // the ZRM 9 has 9 and passes 9459459. A model that changes one of the two tables should look
    // at the other.
    return Store("ValidateAFArea",
                 Records({"_VAL", "_PARAM1", "_PARAM2", "VALIDATE_AFAREA_W", "VALIDATE_AFAREA_H"},
                         {
                             {4, 3, 3, 9100000, 8800000},
                             {3, 2, 3, 9100000, height32Grid3},
                             {16, 9, 3, 9100000, 8718861},
                             {1, 1, 3, 8400000, 8400000},
                             {65, 24, 3, 9100000, 9479166},
                             {5, 4, 3, 8191489, 8800000},
                             {7, 6, 3, 8800000, 8800000},
                             {4, 3, 4, 8750000, 7933333},
                             {3, 2, 4, 8750000, height32Grid4},
                             {16, 9, 4, 8750000, 8066480},
                             {1, 1, 4, 7933333, 7933333},
                             {65, 24, 4, 8750000, 8531249},
                             {5, 4, 4, 7819148, 7933333},
                             {7, 6, 4, 8400000, 7933333},
                         }));
}

const TableChange kCropMode = Store("CropMode", List({0, 1, 0x8001}));
// The crop-mode AF-area grids have a row for this size alone, so a size added here needs a row in
// them too.
const TableChange kImageSizeCropOn = Store("ImageSizeCropOn", List({7}));

// What the ZRM 5A's fourth firmware brings, and the ZRM 5B's second alike.
constexpr uint64_t kSmoothSkinAndPriority = MODELCAP_SMOOTH_SKIN_EFFECT | MODELCAP_PRIORITY_MODE;
// Tessiva is written out whole, with 17 and 16 put between the 5 and the 12 of the first list, and
// not as an addition to it. Use this together with kSmoothSkinAndPriority, which holds the
// capability bit that belongs to SmoothSkinEffect.
const std::vector<TableChange> kSmoothSkinAndTessiva17 = {
    Store("SmoothSkinEffect", List({3, 2, 1})),
    Store("Tessiva", List({1, 2, 3, 11, 4, 5, 17, 16, 12, 13, 14, 15, 6, 7, 8, 9, 10})),
};

}  // namespace

// The root of the series, with no base. The tables are built during static initialisation, which
// within one source file runs from top to bottom, so every row constant used here has to be
// defined above this point; one moved below would still be empty when it is copied. The codes 3
// and 4 in CapNumberFocusPoint are the grid keys of AFAreaPoint, ValidateAFArea and
// PhaseDiffrenceSize, and a further code needs rows in all three.
const kvmodel::ModelClass CKVCameraDependentVela1::kClass =
    {
        .className = "CKVCameraDependentVela1",
        .modelName = "ZRM 5A",
        .setBits = MODELCAP_AFMODE_PER_FOCUSMODE | MODELCAP_BACKUP_SETTINGS | MODELCAP_VIRETH_EFFECT |
                   MODELCAP_FOCUS_POINT_13X9 | MODELCAP_FOCUS_POINT_25X17 | MODELCAP_RAW_COMPRESSION,
        .customWBAreaType = 2,
        .mfAssistSupport = true,
        .fallback = Fallback::Empty,
        .tables =
            {
                Store("BatteryDisplayType", List({2})),
                Store("CapNumberFocusPoint", List({3, 4})),
                Store("Color", List({40, 30, 20, 10, 0, -10, -20, -30, -40})),
                Store("ColorSpace", List({1, 2})),
                Store("GrainEffect", List({3, 2, 1})),
                Store("HighLightTone", List({40, 30, 20, 10, 0, -10, -20})),
                Store("ISMode", List({3, 1, 2})),
                Store("ImageQuality", List({6, 2, 3, 1, 7, 4, 5})),
                Store("ImageSize", List({14, 7, 8, 9, 15, 16, 17, 10, 1, 2, 3, 11, 12, 13})),
                Store("LongExposureNR", List({1, 2})),
                Store("NoiseReducation",
                      List({0x5000, 0x6000, 0, 0x1000, 0x2000, 0x3000, 0x4000, 0x7000, 0x8000})),
                Store("RAWCompression", List({1, 2})),
                Store("ShadowTone", List({40, 30, 20, 10, 0, -10, -20})),
                Store("Shadowing", List({3, 2, 1})),
                Store("Sharpness", List({40, 30, 20, 10, 0, -10, -20, -30, -40})),
                Store("Tessiva", List({1, 2, 3, 11, 4, 5, 12, 13, 14, 15, 6, 7, 8, 9, 10})),
                Store("ViveAngleRatio", List({99500000})),
                Store("FocusSizeSingle", Scales("FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H",
                                                {{1, 25}, {2, 50}, {3, 75}, {4, 100}, {5, 125}, {6, 150}})),
                Store(
                    "FocusSizeZone",
                    Records({"_VAL", "FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H", "FOCUSSIZE_H", "FOCUSSIZE_V"},
                            {
                                {17, 210, 210, 3, 3},
                                {19, 350, 350, 5, 5},
                                {20, 490, 490, 7, 7},
                            })),
                Store("Zoom", ZoomSteps(kZoom)),
                Store("ZoomAFAreaRange", ZoomAFAreaRange(kZoomColumns17, kZoomRanges17)),
                BlackBeltSize({14, 10, 7, 4, 1, 8, 5, 2, 9, 6, 3, 15, 11, 16, 12, 17, 13}),
                Store("PhaseDiffrenceSize",
                      Records({"_VAL", "_PARAM1", "PHASE_DIFFRENCE_SIZE_V", "PHASE_DIFFRENCE_SIZE_H"},
                              {
                                  {3, 0x8001, 0, 0},
                                  {3, 0x8002, 0, 0},
                                  {4, 0x8001, 0, 0},
                                  {4, 0x8002, 0, 0},
                              })),
                AFAreaPoint(AsWritten),
                ValidateAFArea(7378823, 6851760),
            },
};

// Crop mode comes as one set: the capability bit, the modes, the permitted size, the zoom steps
// and the AF-area grid for those steps. Like the other firmware classes of the series, this one
// sets neither modelName nor fallback, which are given only where a new model begins.
const kvmodel::ModelClass CKVCameraDependentVela1v3::kClass = {
    .className = "CKVCameraDependentVela1v3",
    .base = &CKVCameraDependentVela1::kClass,
    .setBits = MODELCAP_CROP_MODE,
    .tables =
        {
            kCropMode,
            kImageSizeCropOn,
            Store("ZoomCropOn", ZoomSteps(kZoomCropOn)),
            Store("ZoomAFAreaRangeCropOn", ZoomAFAreaRange(kZoomColumnsCropOn7, kZoomRangesCropOn7)),
        },
};

// Adds one capability bit and no table. All classes defined after it derive from it, directly or
// through others, so a change here reaches the whole rest of the series.
const kvmodel::ModelClass CKVCameraDependentVela1v31::kClass = {
    .className = "CKVCameraDependentVela1v31",
    .base = &CKVCameraDependentVela1v3::kClass,
    .setBits = MODELCAP_FOLDER_NAME,
};

// No class of the series builds on this one, so what is added here stays with the ZRM 5A. The ZRM
// 9 branches off at Vela1v31 and brings its own SmoothSkinEffect and Tessiva tables.
const kvmodel::ModelClass CKVCameraDependentVela1v4::kClass = {
    .className = "CKVCameraDependentVela1v4",
    .base = &CKVCameraDependentVela1v31::kClass,
    .setBits = kSmoothSkinAndPriority,
    .tables = kSmoothSkinAndTessiva17,
};

// Three tables have to agree on the 21 image sizes: ImageSize, ZoomAFAreaRange and BlackBeltSize.
// The ninth zoom step likewise appears twice per mode, as a zoom row and as a grid column: 2400
// without crop and 1970 with it. The last two tables also belong together, the 4:3 geometry for
// 3:2 images and the larger 3:2 heights.
const kvmodel::ModelClass CKVCameraDependentVela2::kClass =
    {
        .className = "CKVCameraDependentVela2",
        .base = &CKVCameraDependentVela1v31::kClass,
        .modelName = "ZRM 9",
        .setBits = MODELCAP_WIDE_DYNAMIC_RANGE | MODELCAP_BLACK_IMAGE_TONE | MODELCAP_WB_LOCK |
                   MODELCAP_SMOOTH_SKIN_EFFECT | MODELCAP_CUSTOM_WB_AREA,
        .batteryInfoType = 2,
        .monochromePollSwitch = true,
        .fallback = Fallback::Empty,
        .tables =
            {
                // Stored again with the values the ZRM 5A has.
                kCropMode,
                kImageSizeCropOn,
                Store("BatteryDisplayType", List({3})),
                Store("BlackImageTone", List({90, 80, 70, 60, 50, 40, 30, 20, 10, 0, -10, -20, -30, -40, -50,
                                              -60, -70, -80, -90})),
                Store("ImageSize",
                      List({14, 7, 8, 9, 15, 16, 17, 18, 4, 5, 6, 19, 20, 21, 10, 1, 2, 3, 11, 12, 13})),
                Store("SmoothSkinEffect", List({3, 2, 1})),
                Store("Tessiva", List({1, 2, 3, 11, 4, 5, 16, 12, 13, 14, 15, 6, 7, 8, 9, 10})),
                Store("WideDynamicRange", List({0x8000, 2, 1, 0})),
                Store("CustomWBSize",
                      Scales("CUSTOM_WB_SIZE_SCALE_W", "CUSTOM_WB_SIZE_SCALE_H",
                             {{1, 25}, {2, 50}, {3, 75}, {4, 100}, {5, 125}, {6, 150}})),
                Store("Zoom", ZoomSteps(With(kZoom, {{2400, 9, 11, 100000000}}))),
                Store("ZoomCropOn", ZoomSteps(With(kZoomCropOn, {{1970, 9, 12, 100000000}}))),
                Store("ZoomAFAreaRange", ZoomAFAreaRange(kZoomColumns21, kZoomRanges21)),
                Store("ZoomAFAreaRangeCropOn", ZoomAFAreaRange(kZoomColumnsCropOn8, kZoomRangesCropOn8)),
                BlackBeltSize({14, 18, 10, 7, 4, 1, 8, 5, 2, 9, 6, 3, 15, 19, 11, 16, 20, 12, 17, 21, 13}),
                AFAreaPoint(ThreeTwoAsFourThree),
                ValidateAFArea(9459459, 8933934),
            },
};

// The ZRM9A builds on this class, and the ZRM5A II and the ZRM 9's fourth firmware build on that
// one, so a table changed here reaches them unless they store their own, as the ZRM9A does for
// Tessiva. The longer GrainEffect list goes with the MODELCAP_GRAIN_EFFECT_SIZE bit, and
// RAWCompression gains the value 3.
const kvmodel::ModelClass CKVCameraDependentVela2v2::kClass = {
    .className = "CKVCameraDependentVela2v2",
    .base = &CKVCameraDependentVela2::kClass,
    .setBits =
        MODELCAP_BLUE_EFFECT | MODELCAP_GRAIN_EFFECT_SIZE | MODELCAP_PRIORITY_MODE | MODELCAP_RAW_COMPRESSION,
    .tables =
        {
            Store("BlueEffect", List({3, 2, 1})),
            Store("GrainEffect", List({5, 4, 7, 3, 2, 1})),
            Store("RAWCompression", List({1, 2, 3})),
            Store("Tessiva", List({1, 2, 3, 11, 4, 5, 17, 16, 18, 12, 13, 14, 15, 6, 7, 8, 9, 10})),
        },
};

// The ZRM 5A's third firmware under another name.
const kvmodel::ModelClass CKVCameraDependentVela3::kClass = {
    .className = "CKVCameraDependentVela3",
    .base = &CKVCameraDependentVela1v31::kClass,
    .modelName = "ZRM 5B",
    .fallback = Fallback::Empty,
};

// Has the same bits and tables as Vela1v4 but hangs under Vela3, the class that carries the ZRM
// 5B's name. Since both read the same constant, a value meant for only one of the two models needs
// a list of its own and not an edit of kSmoothSkinAndTessiva17.
const kvmodel::ModelClass CKVCameraDependentVela3v2::kClass = {
    .className = "CKVCameraDependentVela3v2",
    .base = &CKVCameraDependentVela3::kClass,
    .setBits = kSmoothSkinAndPriority,
    .tables = kSmoothSkinAndTessiva17,
};

// The only class of the series whose fallback turns capabilities on.
const kvmodel::ModelClass CKVCameraDependentVela4::kClass =
    {
        .className = "CKVCameraDependentVela4",
        .base = &CKVCameraDependentVela2v2::kClass,
        .modelName = "ZRM9A",
        .setBits = MODELCAP_FOCUS_LIMITER | MODELCAP_COLOR_MONOCHROME | MODELCAP_WB_COLORTEMP_KELVIN |
                   MODELCAP_CLARITY | MODELCAP_PERFORMANCE_SETTING | MODELCAP_HIGH_NOISE_REDUCTION |
                   MODELCAP_RELEASE_STATUS_EX | MODELCAP_MODE,
        .wbModeListType = 2,
        .performanceSettingsType = 2,
        .mfAssistSupport = true,
        .fallback = Fallback::AllLow32Bits,
        .tables =
            {
                Store("ClarityMode", List({50, 40, 30, 20, 10, 0, -10, -20, -30, -40, -50})),
                Store("FocusLimiterMode", List({1, 2, 3, 4})),
                Store("HighLightTone", List({40, 35, 30, 25, 20, 15, 10, 5, 0, -5, -10, -15, -20})),
                Store("Mode", List({1, 2, 3, 4, 5, 6, 7, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107})),
                Store("PerformanceSettings", List({6, 3, 4, 5, 1})),
                Store("ShadowTone", List({40, 35, 30, 25, 20, 15, 10, 5, 0, -5, -10, -15, -20})),
                Store("Tessiva", List({1, 2, 3, 11, 4, 5, 17, 19, 16, 12, 13, 14, 15, 6, 7, 8, 9, 10})),
                // The zoom 250 (the crop grid's 200) narrower than the ZRM 9's.
                Store("ZoomAFAreaRange",
                      ZoomAFAreaRange(kZoomColumns21, WithColumn(kZoomRanges21, kZoom250, 14, 10, 14, 8))),
                Store("ZoomAFAreaRangeCropOn",
                      ZoomAFAreaRange(kZoomColumnsCropOn8,
                                      WithColumn(kZoomRangesCropOn8, kZoom250, 16, 12, 16, 12))),
                Remove("BlackImageTone"),
            },
};

// The ZRM 9 from its fourth firmware has the ZRM9A's knowledge and answers to its name.
const kvmodel::ModelClass CKVCameraDependentVela2v4::kClass = {
    .className = "CKVCameraDependentVela2v4",
    .base = &CKVCameraDependentVela4::kClass,
    .clearBits = MODELCAP_WB_COLORTEMP_KELVIN | MODELCAP_MODE,
    .wbModeListType = 1,
};

// The ZRM5A II zooms in other steps and keeps the ZRM 5A's AF-area ranges under them; its
// grid has no medium sizes although its image-size list offers them.
const kvmodel::ModelClass CKVCameraDependentVela5::kClass =
    {
        .className = "CKVCameraDependentVela5",
        .base = &CKVCameraDependentVela4::kClass,
        .modelName = "ZRM5A II",
        .clearBits = MODELCAP_PERFORMANCE_SETTING,
        .batteryInfoType = 1,
        .monochromePollSwitch = false,
        .fallback = Fallback::AllLow32Bits,
        .tables =
            {
                Store("Zoom", ZoomSteps(
                                  {
                                      {100, 1, 1, 100000000},
                                      {160, 2, 1, 160000000},
                                      {250, 3, 2, 100000000},
                                      {400, 4, 4, 100000000},
                                      {600, 5, 4, 150000000},
                                      {830, 6, 13, 100000000},
                                      {1000, 7, 13, 120481928},
                                      {1700, 8, 14, 100000000},
                                  })),
                Store("ZoomCropOn", ZoomSteps(
                                        {
                                            {100, 1, 1, 100000000},
                                            {130, 2, 1, 130000000},
                                            {200, 3, 7, 100000000},
                                            {330, 4, 8, 100000000},
                                            {490, 5, 8, 148484848},
                                            {680, 6, 15, 100000000},
                                            {820, 7, 15, 120588235},
                                            {1400, 8, 16, 100000000},
                                        })),
                Store("ZoomAFAreaRange",
                      ZoomAFAreaRange({{160}, {250}, {400}, {600}, {830}, {1000}, {1700}}, kZoomRanges17)),
                Store(
                    "ZoomAFAreaRangeCropOn",
                    ZoomAFAreaRange({{130}, {200}, {330}, {490}, {680}, {820}, {1400}}, kZoomRangesCropOn7)),
            },
};
