// The line that starts at the Pell-2: the Pell-2, Quill-2, Drum-1, Pell-3, Quill-3, Pell-4
// and Brio-5 models; written as told at the top of models_common.cpp.
//
// Every class of the line derives from the Pell-2 and so inherits its 24 tables, the MF-assist
// switch and focus-mode selector 0. The Quill-2 classes store their whole capability word (the
// Pell-2's bit 0 goes); every other class sets and clears bits of its base's word.
#include "kvmodel/KVCameraDependentModels.h"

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

// Image-size codes by aspect ratio (3:2, 16:9, 1:1), each from the large size to the small.
constexpr Value kImageSizes[3][3] = {{7, 4, 1}, {8, 5, 2}, {9, 6, 3}};

// A grid whose three rows are the aspect ratios, as one row per image size in the order 7, 4,
// 1, 8, 5, 2, 9, 6, 3: the image sizes of one ratio share its values.
Rows PerImageSize(const Rows& byAspect) {
    Rows rows;
    for (size_t a = 0; a < 3; ++a)
        for (Value size : kImageSizes[a]) {
            rows.push_back({size});
            rows.back().insert(rows.back().end(), byAspect.at(a).begin(), byAspect.at(a).end());
        }
    return rows;
}

// "ZoomAFAreaRange": per aspect ratio, the cells of the zooms 160, 250, 400, 600 and 1000 (the
// zoom 100 has no record), each the AF-area range across and down.
TableChange ZoomAFAreaRange(const Rows& byAspect) {
    return Store("ZoomAFAreaRange", Block{.fields = {"_VAL"},
                                          .columnFields = {"_PARAM1"},
                                          .columns = {{160}, {250}, {400}, {600}, {1000}},
                                          .cellFields = {"AFAREA_RANGE_X", "AFAREA_RANGE_Y"},
                                          .rows = PerImageSize(byAspect)});
}

// "AFAreaPoint" rows as the grids write them: "_VAL" (focus-point grid), "_PARAM1" (AF mode),
// "_PARAM4" (focus size), then for each aspect ratio 3:2, 16:9, 1:1 the points across and down
// and the greatest offsets across and down; the least offsets are their negatives.
Block AFAreaCells(Rows rows, Order order) {
    return Block{
        .fields = {"_VAL", "_PARAM1", "_PARAM4"},
        .columnFields = {"_PARAM2", "_PARAM3"},
        .columns = {{3, 2}, {16, 9}, {1, 1}},
        .cellFields = {"AFAREA_POINT_X", "AFAREA_POINT_Y", "AFAREA_RANGE_MAX_X", "AFAREA_RANGE_MAX_Y"},
        .rows = std::move(rows),
        .order = order,
        .negated = {{"AFAREA_RANGE_MIN_X", "AFAREA_RANGE_MAX_X"},
                    {"AFAREA_RANGE_MIN_Y", "AFAREA_RANGE_MAX_Y"}}};
}

// The whole "AFAreaPoint" table: the single-point records row by row, the zone records aspect
// ratio by aspect ratio (each with its four zone sizes), then the wide records row by row.
TableChange AFAreaPoint(Rows single, Rows zone, Rows wide) {
    return Store("AFAreaPoint", AFAreaCells(std::move(single), Order::RowByRow),
                 AFAreaCells(std::move(zone), Order::ColumnByColumn),
                 AFAreaCells(std::move(wide), Order::RowByRow));
}

// The rows once for each focus size, in the order of the sizes.
Rows Sized(const Rows& rows, std::initializer_list<Value> sizes) {
    Rows out;
    for (Value size : sizes)
        for (std::vector<Value> r : rows) {
            r.at(2) = size;
            out.push_back(std::move(r));
        }
    return out;
}

// The 13x7 and 25x13 grids.
const Rows kSingle13x7 = {
    {1, 0x8001, 1, /*3:2*/ 13, 7, 6, 3, /*16:9*/ 13, 7, 6, 3, /*1:1*/ 9, 7, 4, 3},
    {2, 0x8001, 1, /*3:2*/ 25, 13, 12, 6, /*16:9*/ 25, 13, 12, 6, /*1:1*/ 17, 13, 8, 6},
};
const Rows kZone13x7 = {
    {1, 0x8002, 17, /*3:2*/ 13, 7, 5, 2, /*16:9*/ 13, 7, 5, 2, /*1:1*/ 9, 7, 3, 2},
    {1, 0x8002, 18, /*3:2*/ 13, 7, 4, 2, /*16:9*/ 13, 7, 4, 2, /*1:1*/ 9, 7, 2, 2},
    {1, 0x8002, 19, /*3:2*/ 13, 7, 4, 1, /*16:9*/ 13, 7, 4, 1, /*1:1*/ 9, 7, 2, 1},
    {1, 0x8002, 20, /*3:2*/ 13, 7, 3, 0, /*16:9*/ 13, 7, 3, 0, /*1:1*/ 9, 7, 1, 0},
};
const Rows kWide13x7 = {
    {1, 0x8003, 1, /*3:2*/ 13, 7, 6, 3, /*16:9*/ 13, 7, 6, 3, /*1:1*/ 9, 7, 4, 3},
};

// The 13x9 and 25x17 grids.
const Rows kSingle13x9 = {
    {3, 0x8001, 1, /*3:2*/ 13, 9, 6, 4, /*16:9*/ 13, 7, 6, 3, /*1:1*/ 9, 9, 4, 4},
    {4, 0x8001, 1, /*3:2*/ 25, 17, 12, 8, /*16:9*/ 25, 13, 12, 6, /*1:1*/ 17, 17, 8, 8},
};
const Rows kZone13x9 = {
    {3, 0x8002, 17, /*3:2*/ 13, 9, 5, 3, /*16:9*/ 13, 7, 5, 2, /*1:1*/ 9, 9, 3, 3},
    {3, 0x8002, 18, /*3:2*/ 13, 9, 4, 3, /*16:9*/ 13, 7, 4, 2, /*1:1*/ 9, 9, 2, 3},
    {3, 0x8002, 19, /*3:2*/ 13, 9, 4, 1, /*16:9*/ 13, 7, 4, 1, /*1:1*/ 9, 9, 2, 2},
    {3, 0x8002, 20, /*3:2*/ 13, 9, 3, 0, /*16:9*/ 13, 7, 3, 0, /*1:1*/ 9, 9, 1, 1},
};
const Rows kWide13x9 = {
    {3, 0x8003, 1, /*3:2*/ 13, 9, 6, 4, /*16:9*/ 13, 7, 6, 3, /*1:1*/ 9, 9, 4, 4},
};

// The Pell-4's zone rows: the Quill-3's with one more step of vertical range at 3:2 for the
// zone sizes 19 and 20.
Rows Pell4Zone() {
    constexpr size_t kRangeY32 = 6;  // the 3:2 cell's "AFAREA_RANGE_MAX_Y"
    Rows rows = kZone13x9;
    rows.at(2).at(kRangeY32) = 2;  // zone size 19
    rows.at(3).at(kRangeY32) = 1;  // zone size 20
    return rows;
}

// "FocusAreaSizeLimit" of the 13x9 and 25x17 grids; only the single-point size differs by model.
TableChange FocusAreaSizeLimit(Value singlePointSize) {
    return Store("FocusAreaSizeLimit", Records({"_VAL", "_PARAM1", "FOCUS_AREA_SIZE_LIMIT_MAX_X",
                                                "FOCUS_AREA_SIZE_LIMIT_MIN_X", "FOCUS_AREA_SIZE_LIMIT_MAX_Y",
                                                "FOCUS_AREA_SIZE_LIMIT_MIN_Y", "FOCUS_AREA_SIZE_LIMIT_SIZE"},
                                               {
                                                   {3, 0x8001, 0, 0, 4, -4, singlePointSize},
                                                   {4, 0x8001, 0, 0, 8, -8, singlePointSize},
                                                   {3, 0x8002, 0, 0, 0, 0, 0},
                                                   {4, 0x8002, 0, 0, 0, 0, 0},
                                               }));
}

// Lists that several classes of the line add alike.
const TableChange kWideDynamicRange = Store("WideDynamicRange", List({0x8000, 2, 1, 0}));
const TableChange kShadowing = Store("Shadowing", List({3, 2, 1}));
const TableChange kSportsFinderMode = Store("SportsFinderMode", List({0, 2}));
const TableChange kFocusLimiterMode = Store("FocusLimiterMode", List({1, 2, 3, 4}));

}  // namespace

const kvmodel::ModelClass CKVCameraDependentPell2::kClass = {
    .className = "CKVCameraDependentPell2",
    .modelName = "Pell-2",
    .afModeSelector = 0,
    .setBits = MODELCAP_BACKUP_SETTINGS | MODELCAP_STOP_LIVEVIEW_FOR_FOCUS_AREA | MODELCAP_RAW_COMPRESSION,
    .mfAssistSupport = true,
    .fallback = Fallback::Empty,
    .tables =
        {
            Store("RAWCompression", List({1, 2})),
            Store("BatteryDisplayType", List({2})),
            Store("CapNumberFocusPoint", List({1, 2})),
            Store("ImageSize", List({7, 8, 9, 4, 5, 6, 1, 2, 3})),
            Store("ImageQuality", List({2, 3, 1, 4, 5})),
            Store("Tessiva", List({1, 2, 3, 11, 4, 5, 12, 13, 14, 15, 6, 7, 8, 9, 10})),
            Store("GrainEffect", List({3, 2, 1})),
            Store("HighLightTone", List({40, 30, 20, 10, 0, -10, -20})),
            Store("ShadowTone", List({40, 30, 20, 10, 0, -10, -20})),
            Store("Color", List({40, 30, 20, 10, 0, -10, -20, -30, -40})),
            Store("Sharpness", List({40, 30, 20, 10, 0, -10, -20, -30, -40})),
            Store("NoiseReducation", List({0x5000, 0x6000, 0, 0x1000, 0x2000, 0x3000, 0x4000, 0x7000, 0x8000})),
            Store("LongExposureNR", List({1, 2})),
            Store("ColorSpace", List({1, 2})),
            Store("ISMode", List({3, 1, 2})),
            Store("ViveAngleRatio", List({98000000})),
            Store("FocusSizeSingle",
                  Scales("FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H", {{1, 50}, {2, 75}, {3, 100}, {4, 125}, {5, 150}})),
            Store("FocusSizeZone",
                  Records({"_VAL", "FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H", "FOCUSSIZE_H", "FOCUSSIZE_V"},
                          {
                              {17, 210, 210, 3, 3},
                              {19, 350, 350, 5, 5},
                              {20, 490, 490, 7, 7},
                          })),
            // The camera zooms its through image in three steps; the application magnifies on top.
            Store("Zoom", Records({"_VAL", "ZOOM_SLIDER_INDEX", "THROUGH_ZOOM", "APP_ZOOM"},
                                  {
                                      {100, 1, 1, 100000000},
                                      {160, 2, 1, 160000000},
                                      {250, 3, 2, 100000000},
                                      {400, 4, 2, 160000000},
                                      {600, 5, 3, 100000000},
                                      {1000, 6, 3, 166666666},
                                  })),
            ZoomAFAreaRange({
                {/*160*/ 10, 8, /*250*/ 16, 10, /*400*/ 20, 12, /*600*/ 22, 12, /*1000*/ 22, 12},  // 3:2
                {/*160*/ 10, 6, /*250*/ 16, 10, /*400*/ 20, 12, /*600*/ 22, 12, /*1000*/ 22, 12},  // 16:9
                {/*160*/ 8, 8, /*250*/ 12, 10, /*400*/ 16, 12, /*600*/ 16, 12, /*1000*/ 16, 12},   // 1:1
            }),
            // Per aspect ratio and live-view size, the black bars left, right, top and bottom.
            Store("BlackBeltSize",
                  Block{.fields = {"_VAL"},
                        .columnFields = {"_PARAM1", "LIVEVIEW_SIZE_H", "LIVEVIEW_SIZE_V"},
                        .columns = {{1, 1024, 768}, {2, 640, 480}, {3, 320, 240}},
                        .cellFields = {"BLACKBELT_LEFT", "BLACKBELT_RIGHT", "BLACKBELT_TOP", "BLACKBELT_BOTTOM"},
                        .rows = PerImageSize({
                            {/*1*/ 0, 0, 44, 44, /*2*/ 0, 0, 28, 28, /*3*/ 0, 0, 14, 14},              // 3:2
                            {/*1*/ 0, 0, 96, 96, /*2*/ 0, 0, 60, 60, /*3*/ 0, 0, 30, 30},              // 16:9
                            {/*1*/ 172, 172, 44, 44, /*2*/ 108, 108, 28, 28, /*3*/ 54, 54, 14, 14},  // 1:1
                        })}),
            Store("PhaseDiffrenceSize",
                  Records({"_VAL", "_PARAM1", "PHASE_DIFFRENCE_SIZE_V", "PHASE_DIFFRENCE_SIZE_H"},
                          {
                              {1, 0x8001, 7, 7},
                              {1, 0x8002, 7, 7},
                              {2, 0x8001, 13, 13},
                              {2, 0x8002, 0, 0},
                          })),
            AFAreaPoint(kSingle13x7, kZone13x7, kWide13x7),
            Store("ValidateAFArea", Records({"_VAL", "_PARAM1", "_PARAM2", "VALIDATE_AFAREA_W", "VALIDATE_AFAREA_H"},
                                            {
                                                {3, 2, 1, 9100000, 7378823},
                                                {16, 9, 1, 9100000, 8711111},
                                                {1, 1, 1, 9487058, 7400441},
                                                {3, 2, 2, 8750000, 6851760},
                                                {16, 9, 2, 8750000, 8066480},
                                                {1, 1, 2, 8880597, 6851760},
                                            })),
        },
};

const kvmodel::ModelClass CKVCameraDependentPell2v2::kClass = {
    .className = "CKVCameraDependentPell2v2",
    .base = &CKVCameraDependentPell2::kClass,
    .setBits = MODELCAP_AFMODE_PER_FOCUSMODE,
    .clearBits = MODELCAP_STOP_LIVEVIEW_FOR_FOCUS_AREA,
    .tables =
        {
            Store("FocusSizeSingle", Scales("FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H",
                                            {{0, 25}, {1, 50}, {2, 75}, {3, 100}, {4, 125}, {5, 150}})),
            // Single-point and wide records with focus size 0; the wide ones again with size 1.
            AFAreaPoint(Sized(kSingle13x7, {0}), kZone13x7, Sized(kWide13x7, {0, 1})),
            Store("ViveAngleRatio", List({99500000})),
        },
};

const kvmodel::ModelClass CKVCameraDependentPell2v4::kClass = {
    .className = "CKVCameraDependentPell2v4",
    .base = &CKVCameraDependentPell2v2::kClass,
    .setBits = MODELCAP_FOLDER_NAME,
};

const kvmodel::ModelClass CKVCameraDependentPell2v5::kClass = {
    .className = "CKVCameraDependentPell2v5",
    .base = &CKVCameraDependentPell2v4::kClass,
    .setBits = MODELCAP_WIDE_DYNAMIC_RANGE | MODELCAP_VIRETH_EFFECT | MODELCAP_SPORTS_FINDER_MODE,
    .tables = {kWideDynamicRange, kShadowing, kSportsFinderMode},
};

// The Quill-2 classes store the whole word, so the bit 0 of their base goes.
const kvmodel::ModelClass CKVCameraDependentQuill2::kClass = {
    .className = "CKVCameraDependentQuill2",
    .base = &CKVCameraDependentPell2v2::kClass,
    .modelName = "Quill-2",
    .wholeWord = MODELCAP_BACKUP_SETTINGS | MODELCAP_RAW_COMPRESSION,
    .fallback = Fallback::Empty,
};

const kvmodel::ModelClass CKVCameraDependentQuill2v5::kClass = {
    .className = "CKVCameraDependentQuill2v5",
    .base = &CKVCameraDependentQuill2::kClass,
    .wholeWord = MODELCAP_BACKUP_SETTINGS | MODELCAP_FOLDER_NAME | MODELCAP_RAW_COMPRESSION,
};

const kvmodel::ModelClass CKVCameraDependentQuill2v6::kClass = {
    .className = "CKVCameraDependentQuill2v6",
    .base = &CKVCameraDependentQuill2v5::kClass,
    .wholeWord = MODELCAP_BACKUP_SETTINGS | MODELCAP_FOLDER_NAME | MODELCAP_WIDE_DYNAMIC_RANGE |
                 MODELCAP_VIRETH_EFFECT | MODELCAP_RAW_COMPRESSION,
    .tables = {kWideDynamicRange, kShadowing},
};

const kvmodel::ModelClass CKVCameraDependentDrum1::kClass = {
    .className = "CKVCameraDependentDrum1",
    .base = &CKVCameraDependentPell2v2::kClass,
    .modelName = "Drum-1",
    .setBits = MODELCAP_FOLDER_NAME | MODELCAP_WIDE_DYNAMIC_RANGE,
    .fallback = Fallback::Empty,
    .tables =
        {
            Store("Tessiva", List({1, 2, 3, 11, 4, 5, 16, 12, 13, 14, 15, 6, 7, 8, 9, 10})),
            kWideDynamicRange,
        },
};

const kvmodel::ModelClass CKVCameraDependentDrum1v2::kClass = {
    .className = "CKVCameraDependentDrum1v2",
    .base = &CKVCameraDependentDrum1::kClass,
    .setBits = MODELCAP_VIRETH_EFFECT | MODELCAP_SPORTS_FINDER_MODE,
    .tables = {kShadowing, kSportsFinderMode},
};

const kvmodel::ModelClass CKVCameraDependentPell3::kClass =
    {
        .className = "CKVCameraDependentPell3",
        .base = &CKVCameraDependentDrum1::kClass,
        .modelName = "Pell-3",
        .setBits = MODELCAP_VIRETH_EFFECT | MODELCAP_BLACK_IMAGE_TONE | MODELCAP_SPORTS_FINDER_MODE |
                   MODELCAP_WB_LOCK | MODELCAP_FOCUS_AREA_SIZE_LIMIT | MODELCAP_FOCUS_POINT_13X9 |
                   MODELCAP_FOCUS_POINT_25X17,
        .fallback = Fallback::Empty,
        .tables =
            {
                kShadowing,
                Store("BlackImageTone", List({90, 80, 70, 60, 50, 40, 30, 20, 10, 0, -10, -20, -30, -40, -50,
                                              -60, -70, -80, -90})),
                kSportsFinderMode,
                Store("CapNumberFocusPoint", List({3, 4})),
                Store("PhaseDiffrenceSize",
                      Records({"_VAL", "_PARAM1", "PHASE_DIFFRENCE_SIZE_V", "PHASE_DIFFRENCE_SIZE_H"},
                              {
                                  {3, 0x8001, 0, 0},
                                  {3, 0x8002, 0, 0},
                                  {4, 0x8001, 0, 0},
                                  {4, 0x8002, 0, 0},
                              })),
                // Single-point and wide records with focus size 0; the wide ones again with size 1.
                AFAreaPoint(Sized(kSingle13x9, {0}), kZone13x9, Sized(kWide13x9, {0, 1})),
                Store("ValidateAFArea",
                      Records({"_VAL", "_PARAM1", "_PARAM2", "VALIDATE_AFAREA_W", "VALIDATE_AFAREA_H"},
                              {
                                  {3, 2, 3, 9100000, 9487058},
                                  {16, 9, 3, 9100000, 8711111},
                                  {1, 1, 3, 9487058, 9487058},
                                  {3, 2, 4, 8750000, 8809405},
                                  {16, 9, 4, 8750000, 8066480},
                                  {1, 1, 4, 8880597, 8809405},
                              })),
                FocusAreaSizeLimit(3),
            },
};

const kvmodel::ModelClass CKVCameraDependentPell3v4::kClass = {
    .className = "CKVCameraDependentPell3v4",
    .base = &CKVCameraDependentPell3::kClass,
    .setBits = MODELCAP_FOCUS_LIMITER | MODELCAP_RELEASE_STATUS_EX,
    .tables = {kFocusLimiterMode},
};

const kvmodel::ModelClass CKVCameraDependentQuill3::kClass =
    {
        .className = "CKVCameraDependentQuill3",
        .base = &CKVCameraDependentPell3::kClass,
        .modelName = "Quill-3",
        .setBits = MODELCAP_CUSTOM_WB_AREA | MODELCAP_FOCUS_LIMITER | MODELCAP_BLUE_EFFECT |
                   MODELCAP_COLOR_MONOCHROME | MODELCAP_WB_COLORTEMP_KELVIN | MODELCAP_CLARITY |
                   MODELCAP_GRAIN_EFFECT_SIZE,
        .clearBits = MODELCAP_BLACK_IMAGE_TONE,
        .fallback = Fallback::Empty,
        .tables =
            {
                Store("GrainEffect", List({5, 4, 7, 3, 2, 1})),
                Store("Tessiva", List({1, 2, 3, 11, 4, 5, 17, 16, 12, 13, 14, 15, 6, 7, 8, 9, 10})),
                Store("ClarityMode", List({50, 40, 30, 20, 10, 0, -10, -20, -30, -40, -50})),
                Store("BlueEffect", List({3, 2, 1})),
                kFocusLimiterMode,
                Remove("BlackImageTone"),
                Store("FocusSizeSingle", Scales("FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H",
                                                {{1, 25}, {2, 50}, {3, 75}, {4, 100}, {5, 125}, {6, 150}})),
                Store("CustomWBSize",
                      Scales("CUSTOM_WB_SIZE_SCALE_W", "CUSTOM_WB_SIZE_SCALE_H",
                             {{1, 25}, {2, 50}, {3, 75}, {4, 100}, {5, 125}, {6, 150}})),
                ZoomAFAreaRange(
                    {
                        {/*160*/ 12, 8, /*250*/ 16, 10, /*400*/ 20, 12, /*600*/ 22, 14, /*1000*/ 22,
                         14},  // 3:2
                        {/*160*/ 12, 6, /*250*/ 16, 10, /*400*/ 20, 12, /*600*/ 22, 12, /*1000*/ 22,
                         12},  // 16:9
                        {/*160*/ 8, 8, /*250*/ 16, 10, /*400*/ 16, 12, /*600*/ 16, 14, /*1000*/ 16,
                         14},  // 1:1
                    }),
                AFAreaPoint(kSingle13x9, kZone13x9, kWide13x9),
                FocusAreaSizeLimit(4),
            },
};

const kvmodel::ModelClass CKVCameraDependentPell4::kClass =
    {
        .className = "CKVCameraDependentPell4",
        .base = &CKVCameraDependentQuill3::kClass,
        .modelName = "Pell-4",
        .setBits = MODELCAP_PRIORITY_MODE | MODELCAP_RAW_COMPRESSION | MODELCAP_PERFORMANCE_SETTING |
                   MODELCAP_HIGH_NOISE_REDUCTION | MODELCAP_RELEASE_STATUS_EX,
        .wbModeListType = 2,
        .fallback = Fallback::Empty,
        .tables =
            {
                Store("RAWCompression", List({1, 2, 3})),
                Store("PerformanceSettings", List({3, 4, 5, 1, 2})),
                Store("Tessiva", List({1, 2, 3, 11, 4, 5, 17, 16, 18, 12, 13, 14, 15, 6, 7, 8, 9, 10})),
                Store("HighLightTone", List({40, 35, 30, 25, 20, 15, 10, 5, 0, -5, -10, -15, -20})),
                Store("ShadowTone", List({40, 35, 30, 25, 20, 15, 10, 5, 0, -5, -10, -15, -20})),
                AFAreaPoint(kSingle13x9, Pell4Zone(), kWide13x9),
            },
};

// Nothing sets the supported-API-list bit for this line; called directly, the fallback reports
// every low capability as supported.
const kvmodel::ModelClass CKVCameraDependentBrio5::kClass = {
    .className = "CKVCameraDependentBrio5",
    .base = &CKVCameraDependentPell4::kClass,
    .modelName = "Brio-5",
    .setBits = MODELCAP_MODE,
    .fallback = Fallback::AllLow32Bits,
    .tables =
        {
            Store("PerformanceSettings", List({3, 4, 5, 1})),
            Store("Mode", List({1, 2, 3, 4, 5, 0x101, 0x81, 0xB1, 0xF0})),
        },
};
