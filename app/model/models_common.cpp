// The common model (cameras of no listed model) and the Pell-1 models.
//
// HOW A MODEL CLASS IS WRITTEN
//
// A model class is data: its C++ class is declared once in KVCameraDependentModels.h
// (KV_MODEL_CLASS(class, base)) and its description is the static member kClass, defined in
// the file of its model line. The base constructor walks the chain of descriptions through
// `.base` and applies each, from the root down, so a class states only what it changes
// relative to its base. A description is a kvmodel::ModelClass (KVModelClass.h) written with
// designated initialisers, which must keep the order of its members:
//
//   const kvmodel::ModelClass CKVCameraDependentX::kClass = {
//       .className = "CKVCameraDependentX",       // as in the class tree
//       .base = &CKVCameraDependentBase::kClass,   // left out for a root class
//       .modelName = "X",                          // GetModelName; left out: the base's
//       .afModeSelector = 0,                       // GetAFModeSelector; left out: the base's (1)
//       .wholeWord = 0x400002,                     // the capability word stored whole, or
//       .setBits = MODELCAP_CROP_MODE | ...,       // bits set (named as the bit table names them)
//       .clearBits = MODELCAP_MODE,                // bits cleared, after the ones set
//       .wbModeListType = 2,                       // the numeric members, each left out when
//       .customWBAreaType = 2,                     // the class keeps its base's
//       .performanceSettingsType = 2,
//       .batteryInfoType = 2,
//       .commonModel = true,                       // the switches, likewise
//       .mfAssistSupport = true,
//       .monochromePollSwitch = true,
//       .fallback = kvmodel::Fallback::Empty,      // SupportAPIListFallback: Empty (an empty
//                                                  // body), AllLow32Bits; left out: the base's
//       .tables = {...},                           // the table changes, in order (below)
//   };
//
// Table changes run in the order written. Store(key, blocks...) builds a whole list and puts
// it under key, replacing a list a base stored there; Remove(key) erases the key. No class
// edits single records: a changed table is written again whole.
//
// Values are signed 64-bit numbers, ratios and scale factors times 100000000; write codes as
// the tables write them (0x8001, -20). A list's records come in the order they are written:
//
//   Store("ImageSize", List({7, 8, 9, 4, 5, 6, 1, 2, 3})),      // one "_VAL" per record
//   Store("FocusSizeZone", Records({"_VAL", "FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H"},
//                                  {{1, 210, 210},                // one row per record
//                                   {2, 350, 210}})),
//
// A grid (row keys down the side, column keys across the top, several result values in each
// cell) is written as the grid: the columns with the fields they give, then one row per row of
// the grid, its own values first and then each cell's values, column by column. Every cell
// becomes one record with the row's, the column's and the cell's fields:
//
//   Store("ZoomAFAreaRange",
//         kvmodel::Block{.fields = {"_VAL"},
//                        .columnFields = {"_PARAM1"},
//                        .columns = {{160}, {250}, {400}},
//                        .cellFields = {"AFAREA_RANGE_X", "AFAREA_RANGE_Y"},
//                        .rows = {{14, /*160*/ 12, 8, /*250*/ 16, 12, /*400*/ 20, 14},
//                                 {10, /*160*/ 12, 8, /*250*/ 16, 12, /*400*/ 20, 14}}}),
//
// The records run row by row (every cell of row 14, then of row 10); .order =
// kvmodel::Order::ColumnByColumn runs them column by column instead. A column may give more
// than its key ({"_PARAM1", "LIVEVIEW_SIZE_H", "LIVEVIEW_SIZE_V"} with {1, 1024, 768}).
// `.fixed = {{"_PARAM1", 0}}` gives every record of the block a field with one value, and
// `.negated = {{"AFAREA_RANGE_MIN_X", "AFAREA_RANGE_MAX_X"}}` one that is the negative of
// another. A table whose records run in parts (some rows row by row, some column by column)
// is stored from several blocks, in the order of its records: Store(key, block1, block2).
// A row or column of the wrong width stops the class from being built, naming the table; the
// class-tree test in tests/app/model builds every class, so such a mistake fails there. Hold
// each table against its source by its record count and a few lookups, as the common and
// Pell-1 tests do.
#include "kvmodel/KVCameraDependentModels.h"

using kvmodel::Block;
using kvmodel::Fallback;
using kvmodel::List;
using kvmodel::Records;
using kvmodel::Store;

const kvmodel::ModelClass CKVCameraDependentCommon::kClass =
    {
        .className = "CKVCameraDependentCommon",
        .modelName = "",
        .setBits = MODELCAP_AFMODE_PER_FOCUSMODE | MODELCAP_BACKUP_SETTINGS | MODELCAP_WB_LOCK |
                   MODELCAP_WB_COLORTEMP_KELVIN | MODELCAP_PRIORITY_MODE | MODELCAP_RELEASE_STATUS_EX,
        .wbModeListType = 2,
        .commonModel = true,
        .fallback = Fallback::Empty,
        .tables =
            {
                Store("BlackBeltSize",
                      Records({"_VAL", "_PARAM1", "LIVEVIEW_SIZE_H", "LIVEVIEW_SIZE_V", "BLACKBELT_LEFT",
                               "BLACKBELT_RIGHT", "BLACKBELT_TOP", "BLACKBELT_BOTTOM"},
                              {
                                  {0, 1, 1024, 768, 0, 0, 0, 0},
                                  {0, 2, 640, 480, 0, 0, 0, 0},
                                  {0, 3, 320, 240, 0, 0, 0, 0},
                              })),
                Store("ViveAngleRatio", List({99500000})),
                Store("Zoom", Records({"_VAL", "ZOOM_SLIDER_INDEX", "THROUGH_ZOOM", "APP_ZOOM"},
                                      {
                                          {100, 1, 1, 100000000},
                                          {160, 2, 1, 160000000},
                                          {250, 3, 2, 100000000},
                                          {400, 4, 2, 160000000},
                                          {600, 5, 3, 100000000},
                                          {1000, 6, 3, 166666666},
                                      })),
            },
};

const kvmodel::ModelClass CKVCameraDependentPell1::kClass = {
    .className = "CKVCameraDependentPell1",
    .modelName = "Pell-1",
    .fallback = Fallback::Empty,
    .tables =
        {
            Store("BatteryDisplayType", List({1})),
            Store("CapNumberFocusPoint", List({1})),
            Store("ImageSize", List({7, 8, 9, 4, 5, 6, 1, 2, 3})),
            Store("ImageQuality", List({2, 3, 1, 4, 5})),
            Store("Tessiva", List({1, 2, 3, 11, 4, 5, 6, 7, 8, 9, 10})),
            Store("HighLightTone", List({20, 10, 0, -10, -20})),
            Store("ShadowTone", List({20, 10, 0, -10, -20})),
            Store("Color", List({20, 10, 0, -10, -20})),
            Store("Sharpness", List({20, 10, 0, -10, -20})),
            Store("NoiseReducation", List({0, 0x1000, 0x2000, 0x3000, 0x4000})),
            Store("ColorSpace", List({1, 2})),
            Store("ISMode", List({3, 1, 2})),
            Store("ViveAngleRatio", List({98161765})),
            Store("FocusSizeSingle", Records({"_VAL", "FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H"},
                                             {
                                                 {1, 50, 50},
                                                 {2, 75, 75},
                                                 {3, 100, 100},
                                                 {4, 125, 125},
                                                 {5, 150, 150},
                                             })),
            Store("FocusSizeZone",
                  Records({"_VAL", "FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H", "FOCUSSIZE_H", "FOCUSSIZE_V"},
                          {
                              {1, 210, 210, 3, 3},
                              {2, 350, 210, 5, 3},
                              {3, 350, 350, 5, 5},
                          })),
            Store("BlackBeltSize",
                  Block{.fields = {"_VAL", "BLACKBELT_LEFT", "BLACKBELT_RIGHT", "BLACKBELT_TOP",
                                   "BLACKBELT_BOTTOM"},
                        .rows =
                            {
                                {7, 0, 0, 27, 27},  // 3:2
                                {4, 0, 0, 27, 27},
                                {1, 0, 0, 27, 27},
                                {8, 0, 0, 60, 60},  // 16:9
                                {5, 0, 0, 60, 60},
                                {2, 0, 0, 60, 60},
                                {9, 106, 106, 27, 27},  // 1:1
                                {6, 106, 106, 27, 27},
                                {3, 106, 106, 27, 27},
                            },
                        .fixed = {{"_PARAM1", 0}, {"LIVEVIEW_SIZE_H", 640}, {"LIVEVIEW_SIZE_V", 480}}}),
            Store("Zoom", Records({"_VAL", "ZOOM_SLIDER_INDEX", "THROUGH_ZOOM", "APP_ZOOM"},
                                  {
                                      {100, 1, 1, 100000000},
                                      {160, 2, 1, 160000000},
                                      {250, 3, 1, 250000000},
                                      {400, 4, 1, 400000000},
                                      {600, 5, 1, 600000000},
                                      {1000, 6, 1, 1000000000},
                                  })),
            Store("PhaseDiffrenceSize",
                  Records({"_VAL", "_PARAM1", "PHASE_DIFFRENCE_SIZE_H", "PHASE_DIFFRENCE_SIZE_V"},
                          {
                              {1, 0x8001, 3, 3},
                              {1, 0x8002, 5, 3},
                          })),
            Store("ValidateAFArea", Block{.fields = {"_VAL", "_PARAM1", "_PARAM2"},
                                          .rows =
                                              {
                                                  {3, 2, 1},
                                                  {16, 9, 1},
                                                  {1, 1, 1},
                                              },
                                          .fixed = {{"VALIDATE_AFAREA_W", 8000000}, {"VALIDATE_AFAREA_H", 8000000}}}),
            Store("AFAreaPoint",
                  Block{.fields = {"_PARAM1", "_PARAM2", "_PARAM3", "_PARAM4", "AFAREA_POINT_X", "AFAREA_POINT_Y",
                                   "AFAREA_RANGE_MIN_X", "AFAREA_RANGE_MAX_X", "AFAREA_RANGE_MIN_Y",
                                   "AFAREA_RANGE_MAX_Y"},
                        .rows =
                            {
                                {0x8001, 3, 2, 1, 7, 7, -3, 3, -3, 3},
                                {0x8001, 16, 9, 1, 7, 7, -3, 3, -3, 3},
                                {0x8001, 1, 1, 1, 7, 7, -3, 3, -3, 3},
                                {0x8002, 3, 2, 1, 11, 7, -4, 4, -2, 2},
                                {0x8002, 3, 2, 2, 11, 7, -3, 3, -2, 2},
                                {0x8002, 3, 2, 3, 11, 7, -3, 3, -1, 1},
                                {0x8002, 16, 9, 1, 11, 7, -4, 4, -2, 2},
                                {0x8002, 16, 9, 2, 11, 7, -3, 3, -2, 2},
                                {0x8002, 16, 9, 3, 11, 7, -3, 3, -1, 1},
                                {0x8002, 1, 1, 1, 7, 7, -2, 2, -2, 2},
                                {0x8002, 1, 1, 2, 7, 7, -1, 1, -2, 2},
                                {0x8002, 1, 1, 3, 7, 7, -1, 1, -1, 1},
                                {0x8003, 3, 2, 1, 11, 7, -5, 5, -3, 3},
                                {0x8003, 16, 9, 1, 11, 7, -5, 5, -3, 3},
                                {0x8003, 1, 1, 1, 7, 7, -3, 3, -3, 3},
                            },
                        .fixed = {{"_VAL", 1}}}),
        },
};

const kvmodel::ModelClass CKVCameraDependentPell1v52::kClass = {
    .className = "CKVCameraDependentPell1v52",
    .base = &CKVCameraDependentPell1::kClass,
    .setBits = MODELCAP_BACKUP_SETTINGS,
};
