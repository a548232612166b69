// The line that starts at the Pell-2: every class's word, members and tables against its base,
// the value lists and lookups its cameras need, the invariants of every record, and the
// factory's choice. No model bundle detects these cameras, so they are checked here as units.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "kvmodel/KVCameraDependentModels.h"
#include "model_line.h"

namespace {

using modelline::kKeyFields;
using modelline::List;
using modelline::Lookup;
using modelline::New;
using modelline::Sizes;
using modelline::TableSizes;

// Each class of the line, base first: its word before and after the supported-API-list
// fallback, its white-balance list type, and how many table keys it has.
struct LineClass {
    const char* name;
    // A creator rather than an object, so that a test can ask for a fresh instance or share one
    // through Objects.
    std::unique_ptr<CKVCameraDependent> (*make)();
    const char* base;
    // The expected word is written out in full because a derived class may also drop bits of its
    // base. Pell2 has bits 1, 12 and 22 (0x401002); Pell2v2 has bits 0, 1 and 22 (0x400003), so
    // bit 12 goes and bit 0 comes.
    uint64_t word;
    // Equal to the word before in every row but Brio5, whose fallback sets all 32 low bits.
    uint64_t afterFallback;
    int64_t wbModeListType;
    // Written by hand as a second check on the sizes derived from kChanged. For Quill3, the 29
    // tables of Pell3 plus ClarityMode, BlueEffect, FocusLimiterMode and CustomWBSize, minus
    // BlackImageTone, make 32.
    size_t keys;
};

// The table is built on the first call and lives until the program ends. That matters because
// BuiltOnce and the results of Find keep references into it.
const std::vector<LineClass>& Line() {
    static const std::vector<LineClass> line = {
        {"Pell2", New<CKVCameraDependentPell2>, nullptr, 0x401002, 0x401002, 1, 24},
        {"Pell2v2", New<CKVCameraDependentPell2v2>, "Pell2", 0x400003, 0x400003, 1, 24},
        {"Pell2v4", New<CKVCameraDependentPell2v4>, "Pell2v2", 0x40000B, 0x40000B, 1, 24},
        {"Pell2v5", New<CKVCameraDependentPell2v5>, "Pell2v4", 0x4000BB, 0x4000BB, 1, 27},
        {"Quill2", New<CKVCameraDependentQuill2>, "Pell2v2", 0x400002, 0x400002, 1, 24},
        {"Quill2v5", New<CKVCameraDependentQuill2v5>, "Quill2", 0x40000A, 0x40000A, 1, 24},
        {"Quill2v6", New<CKVCameraDependentQuill2v6>, "Quill2v5", 0x40003A, 0x40003A, 1, 26},
        {"Drum1", New<CKVCameraDependentDrum1>, "Pell2v2", 0x40001B, 0x40001B, 1, 25},
        {"Drum1v2", New<CKVCameraDependentDrum1v2>, "Drum1", 0x4000BB, 0x4000BB, 1, 27},
        {"Pell3", New<CKVCameraDependentPell3>, "Drum1", 0x400FFB, 0x400FFB, 1, 29},
        {"Pell3v4", New<CKVCameraDependentPell3v4>, "Pell3", 0x2408FFB, 0x2408FFB, 1, 30},
        {"Quill3", New<CKVCameraDependentQuill3>, "Pell3", 0x5FCFBB, 0x5FCFBB, 1, 32},
        {"Pell4", New<CKVCameraDependentPell4>, "Quill3", 0x3FFCFBB, 0x3FFCFBB, 2, 33},
        {"Brio5", New<CKVCameraDependentBrio5>, "Pell4", 0x23FFCFBB, 0xFFFFFFFF, 2, 34},
    };
    return line;
}

// The tables each class stores or removes, with their record counts (0: removed); all else it
// inherits whole from its base.
const std::map<std::string, Sizes> kChanged = {
    {"Pell2",
     {{"RAWCompression", 2},
      {"BatteryDisplayType", 1},
      {"CapNumberFocusPoint", 2},
      {"ImageSize", 9},
      {"ImageQuality", 5},
      {"Tessiva", 15},
      {"GrainEffect", 3},
      {"HighLightTone", 7},
      {"ShadowTone", 7},
      {"Color", 9},
      {"Sharpness", 9},
      {"NoiseReducation", 9},
      {"LongExposureNR", 2},
      {"ColorSpace", 2},
      {"ISMode", 3},
      {"ViveAngleRatio", 1},
      {"FocusSizeSingle", 5},
      {"FocusSizeZone", 3},
      {"Zoom", 6},
      {"ZoomAFAreaRange", 45},
      {"BlackBeltSize", 27},
      {"PhaseDiffrenceSize", 4},
      {"AFAreaPoint", 21},
      {"ValidateAFArea", 6}}},
    {"Pell2v2", {{"FocusSizeSingle", 6}, {"AFAreaPoint", 24}, {"ViveAngleRatio", 1}}},
    {"Pell2v4", {}},
    {"Pell2v5", {{"WideDynamicRange", 4}, {"Shadowing", 3}, {"SportsFinderMode", 2}}},
    {"Quill2", {}},
    {"Quill2v5", {}},
    {"Quill2v6", {{"WideDynamicRange", 4}, {"Shadowing", 3}}},
    {"Drum1", {{"Tessiva", 16}, {"WideDynamicRange", 4}}},
    {"Drum1v2", {{"Shadowing", 3}, {"SportsFinderMode", 2}}},
    {"Pell3",
     {{"Shadowing", 3},
      {"BlackImageTone", 19},
      {"SportsFinderMode", 2},
      {"CapNumberFocusPoint", 2},
      {"PhaseDiffrenceSize", 4},
      {"AFAreaPoint", 24},
      {"ValidateAFArea", 6},
      {"FocusAreaSizeLimit", 4}}},
    {"Pell3v4", {{"FocusLimiterMode", 4}}},
    {"Quill3",
     {{"GrainEffect", 6},
      {"Tessiva", 17},
      {"ClarityMode", 11},
      {"BlueEffect", 3},
      {"FocusLimiterMode", 4},
      {"BlackImageTone", 0},
      {"FocusSizeSingle", 6},
      {"CustomWBSize", 6},
      {"ZoomAFAreaRange", 45},
      {"AFAreaPoint", 21},
      {"FocusAreaSizeLimit", 4}}},
    {"Pell4",
     {{"RAWCompression", 3},
      {"PerformanceSettings", 5},
      {"Tessiva", 18},
      {"HighLightTone", 13},
      {"ShadowTone", 13},
      {"AFAreaPoint", 21}}},
    {"Brio5", {{"PerformanceSettings", 4}, {"Mode", 9}}},
};

// An unknown name throws std::invalid_argument, so a misspelt class in a case table fails its test
// instead of checking some other class.
const LineClass& Find(const std::string& name) {
    return modelline::FindClass(Line(), name);
}
// Builds a new object at each call, for tests that change the object or compare it with another.
// Tests that only read use Objects, which builds a class once.
std::unique_ptr<CKVCameraDependent> Make(const std::string& name) {
    return Find(name).make();
}
// Recurses to the root and applies the changes on the way back. For Quill3 the order is Pell2,
// Pell2v2, Drum1, Pell3, Quill3: BlackImageTone enters with 19 records at Pell3, and the count 0
// at Quill3 takes it out again. Each class needs a row in kChanged, even an empty one like that of
// Pell2v4, because a missing row throws.
Sizes Expected(const LineClass& c) {
    return modelline::ExpectedSizes(Line(), kChanged, c);
}
// A store of models that builds each class when first asked for and hands out the same object
// afterwards. Cases of one test share these objects, so a test that writes to a model must take
// one from Make instead.
struct Objects : modelline::BuiltOnce<LineClass> {
    Objects() : BuiltOnce(Line()) {}
};

}  // namespace

// Word, members and the fallback of every class, and its tables as its base's with the changes
// it names: every other table equal whole, every named one different or gone.
TEST(PellLine, EveryClassItsWordMembersAndTablesAgainstItsBase) {
    // Collects every key that some class of the line has, so that each class is also asked for
    // tables found only elsewhere. The check works both ways: a key must fail where the class
    // lacks the table and must succeed where it has it. Quill3, for example, must fail on
    // "BlackImageTone", which its base still answers.
    std::set<std::string> everyKey;
    for (const LineClass& c : Line())
        for (const auto& [key, count] : Expected(c)) everyKey.insert(key);

    for (const LineClass& c : Line()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CKVCameraDependent> m = c.make();
        EXPECT_EQ(m->m_Capability, c.word);
        EXPECT_EQ(m->m_WBModeListType, c.wbModeListType);
        EXPECT_EQ(m->m_CustomWBAreaType, 1);
        EXPECT_EQ(m->m_PerformanceSettingsType, 1);
        EXPECT_EQ(m->m_BatteryInfoType, 1);
        EXPECT_FALSE(m->m_bCommonModel);
        EXPECT_TRUE(m->m_bMFAssistSupport);
        EXPECT_FALSE(m->m_bMonochromePollSwitch);
        EXPECT_EQ(m->GetAFModeSelector(), 0);

        // The sizes are compared with the object and the number of keys with the row, so a mistake
        // in kChanged can't pass by matching the same mistake in the model unless the hand-written
        // count agrees too.
        const Sizes expected = Expected(c);
        EXPECT_EQ(TableSizes(*m), expected);
        EXPECT_EQ(expected.size(), c.keys);
        // A value list of a key the class has no table for fails, as for any unknown key.
        for (const std::string& key : everyKey)
            EXPECT_EQ(Values(*m, key.c_str()) == List{kFailed}, expected.count(key) == 0) << key;

        if (c.base) {
            std::unique_ptr<CKVCameraDependent> base = Make(c.base);
            // The union of both key sets covers tables the class adds as well as tables it
            // removes; going through one object's tables alone would miss one of the two.
            std::set<std::string> keys;
            for (const auto& [key, records] : base->m_Tables) keys.insert(key);
            for (const auto& [key, records] : m->m_Tables) keys.insert(key);
            for (const std::string& key : keys) {
                auto mine = m->m_Tables.find(key);
                auto theirs = base->m_Tables.find(key);
                // A table that kChanged doesn't name must exist on both sides with equal records.
                // This catches a changed value that leaves the record count as it was.
                if (kChanged.at(c.name).count(key) == 0) {
                    // ASSERT rather than EXPECT, since the comparison below dereferences both
                    // iterators and must not be reached with an end iterator.
                    ASSERT_NE(mine, m->m_Tables.end()) << key;
                    ASSERT_NE(theirs, base->m_Tables.end()) << key;
                    EXPECT_EQ(mine->second, theirs->second) << key;
                } else if (mine != m->m_Tables.end() && theirs != base->m_Tables.end()) {
                    // A table named as changed but equal to the base's is a needless second copy.
                    // Comparing counts wouldn't settle it: ViveAngleRatio has one record in both
                    // Pell2 and Pell2v2, with 98000000 in the first and 99500000 in the second.
                    // Tables present on one side only have nothing to compare here, and the size
                    // check above covers them.
                    EXPECT_NE(mine->second, theirs->second) << key << " is stored again unchanged";
                }
            }
        }

        // Comes last because it may change the word that was checked at the top of the loop.
        m->SupportAPIListFallback();
        EXPECT_EQ(m->m_Capability, c.afterFallback);
    }
}

// The Brio-5's fallback sets the low 32 bits and keeps the upper ones; the Pell-4's, like every
// other of the line, leaves the word as it is.
TEST(PellLine, SupportAPIListFallbackOnAWordWithUpperBits) {
    // The words in the class table have no bits above 31, so they can't tell setting the low half
    // from overwriting the whole word. This one has bits 6, 40 and 63: on Brio5 the low half
    // becomes FFFFFFFF while bits 40 and 63 stay.
    const struct {
        const char* name;
        uint64_t before;
        uint64_t after;
    } cases[] = {
        {"Brio5", 0x8000'0100'0000'0040ull, 0x8000'0100'FFFF'FFFFull},
        {"Pell4", 0x8000'0100'0000'0040ull, 0x8000'0100'0000'0040ull},
        {"Pell2", 0x8000'0100'0000'0040ull, 0x8000'0100'0000'0040ull},
    };
    for (const auto& c : cases) {
        // Each case gets its own object because the next line overwrites the word.
        std::unique_ptr<CKVCameraDependent> m = Make(c.name);
        m->m_Capability = c.before;
        m->SupportAPIListFallback();
        EXPECT_EQ(m->m_Capability, c.after) << c.name;
    }
}

// Every value list where a class of the line stores it, in offer order; the classes after it
// inherit it whole (above).
TEST(PellLine, ValueListsWhereTheyAreStored) {
    // Lists used by more than one case. Their lengths agree with the record counts in kChanged: 40
    // down to -20 gives 7 entries in steps of 10 and 13 in steps of 5. The order counts as well,
    // since the lists are compared element by element; a value inserted at another place fails
    // even if the set of values is right.
    const List tessiva15 = {1, 2, 3, 11, 4, 5, 12, 13, 14, 15, 6, 7, 8, 9, 10};
    const List tone7 = {40, 30, 20, 10, 0, -10, -20};
    const List tone9 = {40, 30, 20, 10, 0, -10, -20, -30, -40};
    const List tone13 = {40, 35, 30, 25, 20, 15, 10, 5, 0, -5, -10, -15, -20};
    const List wideDynamicRange = {0x8000, 2, 1, 0};
    const List scales6 = {25, 50, 75, 100, 125, 150};
    const struct {
        const char* name;
        const char* key;
        // Null asks for the "_VAL" column; a name asks for that field of each record, in the same
        // record order.
        const char* field;
        // In the Zoom case, APP_ZOOM is the zoom relative to the smallest zoom with the same
        // THROUGH_ZOOM, times 100000000. Zooms 250 and 400 share 2, so 400 gives 1.6, stored as
        // 160000000. Zooms 600 and 1000 share 3, so 1000 gives 1.666..., stored cut off as
        // 166666666.
        List values;
    } cases[] = {
        {"Pell2", "RAWCompression", nullptr, {1, 2}},
        {"Pell2", "BatteryDisplayType", nullptr, {2}},
        {"Pell2", "CapNumberFocusPoint", nullptr, {1, 2}},
        {"Pell2", "ImageSize", nullptr, {7, 8, 9, 4, 5, 6, 1, 2, 3}},
        {"Pell2", "ImageQuality", nullptr, {2, 3, 1, 4, 5}},
        {"Pell2", "Tessiva", nullptr, tessiva15},
        {"Pell2", "GrainEffect", nullptr, {3, 2, 1}},
        {"Pell2", "HighLightTone", nullptr, tone7},
        {"Pell2", "ShadowTone", nullptr, tone7},
        {"Pell2", "Color", nullptr, tone9},
        {"Pell2", "Sharpness", nullptr, tone9},
        {"Pell2",
         "NoiseReducation",
         nullptr,
         {0x5000, 0x6000, 0, 0x1000, 0x2000, 0x3000, 0x4000, 0x7000, 0x8000}},
        {"Pell2", "LongExposureNR", nullptr, {1, 2}},
        {"Pell2", "ColorSpace", nullptr, {1, 2}},
        {"Pell2", "ISMode", nullptr, {3, 1, 2}},
        {"Pell2", "ViveAngleRatio", nullptr, {98000000}},
        {"Pell2", "FocusSizeSingle", nullptr, {1, 2, 3, 4, 5}},
        {"Pell2", "FocusSizeSingle", "FOCUSSIZE_SCALE_W", {50, 75, 100, 125, 150}},
        {"Pell2", "FocusSizeSingle", "FOCUSSIZE_SCALE_H", {50, 75, 100, 125, 150}},
        {"Pell2", "FocusSizeZone", nullptr, {17, 19, 20}},
        {"Pell2", "FocusSizeZone", "FOCUSSIZE_SCALE_W", {210, 350, 490}},
        {"Pell2", "FocusSizeZone", "FOCUSSIZE_SCALE_H", {210, 350, 490}},
        {"Pell2", "FocusSizeZone", "FOCUSSIZE_H", {3, 5, 7}},
        {"Pell2", "FocusSizeZone", "FOCUSSIZE_V", {3, 5, 7}},
        {"Pell2", "Zoom", nullptr, {100, 160, 250, 400, 600, 1000}},
        {"Pell2", "Zoom", "ZOOM_SLIDER_INDEX", {1, 2, 3, 4, 5, 6}},
        {"Pell2", "Zoom", "THROUGH_ZOOM", {1, 1, 2, 2, 3, 3}},
        // Written as given, 1.666666 truncated.
        {"Pell2", "Zoom", "APP_ZOOM", {100000000, 160000000, 100000000, 160000000, 100000000, 166666666}},
        {"Pell2v2", "FocusSizeSingle", nullptr, {0, 1, 2, 3, 4, 5}},
        {"Pell2v2", "FocusSizeSingle", "FOCUSSIZE_SCALE_W", scales6},
        {"Pell2v2", "FocusSizeSingle", "FOCUSSIZE_SCALE_H", scales6},
        {"Pell2v2", "ViveAngleRatio", nullptr, {99500000}},
        {"Pell2v5", "WideDynamicRange", nullptr, wideDynamicRange},
        {"Pell2v5", "Shadowing", nullptr, {3, 2, 1}},
        {"Pell2v5", "SportsFinderMode", nullptr, {0, 2}},
        {"Quill2v6", "WideDynamicRange", nullptr, wideDynamicRange},
        {"Quill2v6", "Shadowing", nullptr, {3, 2, 1}},
        {"Drum1", "Tessiva", nullptr, {1, 2, 3, 11, 4, 5, 16, 12, 13, 14, 15, 6, 7, 8, 9, 10}},
        {"Drum1", "WideDynamicRange", nullptr, wideDynamicRange},
        {"Drum1v2", "Shadowing", nullptr, {3, 2, 1}},
        {"Drum1v2", "SportsFinderMode", nullptr, {0, 2}},
        {"Pell3", "Shadowing", nullptr, {3, 2, 1}},
        {"Pell3",
         "BlackImageTone",
         nullptr,
         {90, 80, 70, 60, 50, 40, 30, 20, 10, 0, -10, -20, -30, -40, -50, -60, -70, -80, -90}},
        {"Pell3", "SportsFinderMode", nullptr, {0, 2}},
        {"Pell3", "CapNumberFocusPoint", nullptr, {3, 4}},
        {"Pell3v4", "FocusLimiterMode", nullptr, {1, 2, 3, 4}},
        {"Quill3", "GrainEffect", nullptr, {5, 4, 7, 3, 2, 1}},
        {"Quill3", "Tessiva", nullptr, {1, 2, 3, 11, 4, 5, 17, 16, 12, 13, 14, 15, 6, 7, 8, 9, 10}},
        {"Quill3", "ClarityMode", nullptr, {50, 40, 30, 20, 10, 0, -10, -20, -30, -40, -50}},
        {"Quill3", "BlueEffect", nullptr, {3, 2, 1}},
        {"Quill3", "FocusLimiterMode", nullptr, {1, 2, 3, 4}},
        {"Quill3", "FocusSizeSingle", nullptr, {1, 2, 3, 4, 5, 6}},
        {"Quill3", "FocusSizeSingle", "FOCUSSIZE_SCALE_W", scales6},
        {"Quill3", "FocusSizeSingle", "FOCUSSIZE_SCALE_H", scales6},
        {"Quill3", "CustomWBSize", nullptr, {1, 2, 3, 4, 5, 6}},
        {"Quill3", "CustomWBSize", "CUSTOM_WB_SIZE_SCALE_W", scales6},
        {"Quill3", "CustomWBSize", "CUSTOM_WB_SIZE_SCALE_H", scales6},
        {"Pell4", "RAWCompression", nullptr, {1, 2, 3}},
        {"Pell4", "PerformanceSettings", nullptr, {3, 4, 5, 1, 2}},
        {"Pell4", "Tessiva", nullptr, {1, 2, 3, 11, 4, 5, 17, 16, 18, 12, 13, 14, 15, 6, 7, 8, 9, 10}},
        {"Pell4", "HighLightTone", nullptr, tone13},
        {"Pell4", "ShadowTone", nullptr, tone13},
        {"Brio5", "PerformanceSettings", nullptr, {3, 4, 5, 1}},
        {"Brio5", "Mode", nullptr, {1, 2, 3, 4, 5, 0x101, 0x81, 0xB1, 0xF0}},
    };
    Objects line;
    for (const auto& c : cases) {
        // A null field is printed as an empty text, because streaming a null character pointer is
        // undefined.
        EXPECT_EQ(Values(line[c.name], c.key, c.field), c.values)
            << c.name << ' ' << c.key << ' ' << (c.field ? c.field : "");
    }
}

// The order of the grid tables' records: image size by image size (7, 4, 1, 8, 5, 2, 9, 6, 3)
// with the columns in order; "AFAreaPoint" single-point records grid by grid, then the zone
// records aspect ratio by aspect ratio with the zone sizes 17 to 20, then the wide records.
TEST(PellLine, GridRecordsInStorageOrder) {
    Objects line;
    // Neither ascending nor grouped by aspect ratio, so the order is spelled out once and both
    // kinds of table are measured against it.
    const List imageSizes = {7, 4, 1, 8, 5, 2, 9, 6, 3};
    // Builds the expected "_VAL" and "_PARAM1" columns side by side, with the size in the outer
    // loop and the column in the inner one. For the zoom table this starts (7, 160), (7, 250) and
    // reaches (4, 160) at the sixth record. Nine sizes with five zooms give 45 records, and with
    // three live-view sizes 27.
    auto across = [&](const List& columns, const char* key, const std::string& name) {
        List vals, params;
        for (int64_t size : imageSizes)
            for (int64_t column : columns) {
                vals.push_back(size);
                params.push_back(column);
            }
        // The two columns are read by separate calls, which return records in the same order, so
        // equal positions belong to the same record.
        EXPECT_EQ(Values(line[name], key), vals) << name << ' ' << key;
        EXPECT_EQ(Values(line[name], key, "_PARAM1"), params) << name << ' ' << key;
    };
    across({160, 250, 400, 600, 1000}, "ZoomAFAreaRange", "Pell2");
    across({160, 250, 400, 600, 1000}, "ZoomAFAreaRange", "Quill3");
    across({1, 2, 3}, "BlackBeltSize", "Pell2");

    using Keys = std::array<int64_t, 5>;
    const std::array<std::array<int64_t, 2>, 3> aspects = {{{3, 2}, {16, 9}, {1, 1}}};
    // Only the single-point records use both grids; zone and wide records exist for the first grid
    // alone. That makes 2 x 3 single-point records, 3 x 4 zone records and 3 wide records per
    // size: 21 for Pell2 with the one wide size 1, and 24 for Pell2v2 with sizes 0 and 1.
    auto afOrder = [&](int64_t grid, int64_t grid2, int64_t singleSize, const List& wideSizes) {
        std::vector<Keys> order;
        for (int64_t g : {grid, grid2})
            for (auto [w, h] : aspects) order.push_back({g, 0x8001, w, h, singleSize});
        // Here the aspect ratio is the outer loop and the zone size the inner one. The wide
        // records below nest the other way round, with all three aspect ratios under one size, so
        // the two loops can't be merged without changing the expected order.
        for (auto [w, h] : aspects)
            for (int64_t zone : {17, 18, 19, 20}) order.push_back({grid, 0x8002, w, h, zone});
        for (int64_t size : wideSizes)
            for (auto [w, h] : aspects) order.push_back({grid, 0x8003, w, h, size});
        return order;
    };
    const struct {
        const char* name;
        std::vector<Keys> order;
    } cases[] = {
        {"Pell2", afOrder(1, 2, 1, {1})},    {"Pell2v2", afOrder(1, 2, 0, {0, 1})},
        {"Pell3", afOrder(3, 4, 0, {0, 1})}, {"Quill3", afOrder(3, 4, 1, {1})},
        {"Pell4", afOrder(3, 4, 1, {1})},
    };
    for (const auto& c : cases) {
        // The records are read straight from the table because all five keys of a record are
        // compared together, and a value list would return one field at a time.
        std::vector<Keys> order;
        for (const KVRecord& r : line[c.name].m_Tables.at("AFAreaPoint"))
            order.push_back(
                {r.at("_VAL"), r.at("_PARAM1"), r.at("_PARAM2"), r.at("_PARAM3"), r.at("_PARAM4")});
        EXPECT_EQ(order, c.order) << c.name;
    }
}

// Every cell of every grid where a class of the line stores it, looked up as the camera object
// looks it up; each case gives all of the cell's results. The image sizes of one aspect ratio
// share their cells (checked over every record below), so each cell is asked with one of them.
TEST(PellLine, EveryGridCellWhereItIsStored) {
    // The fields to ask for in each table. Their order here fixes the order of the numbers in
    // every case below: {0, 0, 4, -4, 3} for "FocusAreaSizeLimit" means maximum X, minimum X,
    // maximum Y, minimum Y and size.
    const std::map<std::string, std::vector<const char*>> results = {
        {"ZoomAFAreaRange", {"AFAREA_RANGE_X", "AFAREA_RANGE_Y"}},
        {"BlackBeltSize", {"BLACKBELT_LEFT", "BLACKBELT_RIGHT", "BLACKBELT_TOP", "BLACKBELT_BOTTOM"}},
        {"AFAreaPoint", {"AFAREA_POINT_X", "AFAREA_POINT_Y", "AFAREA_RANGE_MAX_X", "AFAREA_RANGE_MAX_Y"}},
        {"ValidateAFArea", {"VALIDATE_AFAREA_W", "VALIDATE_AFAREA_H"}},
        {"PhaseDiffrenceSize", {"PHASE_DIFFRENCE_SIZE_H", "PHASE_DIFFRENCE_SIZE_V"}},
        {"FocusAreaSizeLimit",
         {"FOCUS_AREA_SIZE_LIMIT_MAX_X", "FOCUS_AREA_SIZE_LIMIT_MIN_X", "FOCUS_AREA_SIZE_LIMIT_MAX_Y",
          "FOCUS_AREA_SIZE_LIMIT_MIN_Y", "FOCUS_AREA_SIZE_LIMIT_SIZE"}},
    };
    const struct {
        const char* name;
        const char* key;
        // Given in lookup order, "_VAL" first. The number of keys selects the call in Lookup,
        // which accepts one, two, three or five and throws for other counts.
        List keys;
        // For "AFAreaPoint" on Pell2, the ranges follow from the grid and the focus size. A single
        // point on the 13x7 grid can move (13 - 1) / 2 = 6 across and (7 - 1) / 2 = 3 down. Zone
        // 17 covers 3x3 points, which leaves (13 - 3) / 2 = 5 and (7 - 3) / 2 = 2; zone 20 covers
        // 7x7, which leaves 3 and 0.
        List values;
    } cases[] = {
        // Image size, zoom.
        {"Pell2", "ZoomAFAreaRange", {7, 160}, {10, 8}},
        {"Pell2", "ZoomAFAreaRange", {4, 250}, {16, 10}},
        {"Pell2", "ZoomAFAreaRange", {1, 400}, {20, 12}},
        {"Pell2", "ZoomAFAreaRange", {7, 600}, {22, 12}},
        {"Pell2", "ZoomAFAreaRange", {4, 1000}, {22, 12}},
        {"Pell2", "ZoomAFAreaRange", {8, 160}, {10, 6}},
        {"Pell2", "ZoomAFAreaRange", {5, 250}, {16, 10}},
        {"Pell2", "ZoomAFAreaRange", {2, 400}, {20, 12}},
        {"Pell2", "ZoomAFAreaRange", {8, 600}, {22, 12}},
        {"Pell2", "ZoomAFAreaRange", {5, 1000}, {22, 12}},
        {"Pell2", "ZoomAFAreaRange", {9, 160}, {8, 8}},
        {"Pell2", "ZoomAFAreaRange", {6, 250}, {12, 10}},
        {"Pell2", "ZoomAFAreaRange", {3, 400}, {16, 12}},
        {"Pell2", "ZoomAFAreaRange", {9, 600}, {16, 12}},
        {"Pell2", "ZoomAFAreaRange", {6, 1000}, {16, 12}},
        {"Quill3", "ZoomAFAreaRange", {1, 160}, {12, 8}},
        {"Quill3", "ZoomAFAreaRange", {7, 250}, {16, 10}},
        {"Quill3", "ZoomAFAreaRange", {4, 400}, {20, 12}},
        {"Quill3", "ZoomAFAreaRange", {1, 600}, {22, 14}},
        {"Quill3", "ZoomAFAreaRange", {7, 1000}, {22, 14}},
        {"Quill3", "ZoomAFAreaRange", {2, 160}, {12, 6}},
        {"Quill3", "ZoomAFAreaRange", {8, 250}, {16, 10}},
        {"Quill3", "ZoomAFAreaRange", {5, 400}, {20, 12}},
        {"Quill3", "ZoomAFAreaRange", {2, 600}, {22, 12}},
        {"Quill3", "ZoomAFAreaRange", {8, 1000}, {22, 12}},
        {"Quill3", "ZoomAFAreaRange", {3, 160}, {8, 8}},
        {"Quill3", "ZoomAFAreaRange", {9, 250}, {16, 10}},
        {"Quill3", "ZoomAFAreaRange", {6, 400}, {16, 12}},
        {"Quill3", "ZoomAFAreaRange", {3, 600}, {16, 14}},
        {"Quill3", "ZoomAFAreaRange", {9, 1000}, {16, 14}},
        // Image size, live-view size.
        {"Pell2", "BlackBeltSize", {7, 1}, {0, 0, 44, 44}},
        {"Pell2", "BlackBeltSize", {4, 2}, {0, 0, 28, 28}},
        {"Pell2", "BlackBeltSize", {1, 3}, {0, 0, 14, 14}},
        {"Pell2", "BlackBeltSize", {8, 1}, {0, 0, 96, 96}},
        {"Pell2", "BlackBeltSize", {5, 2}, {0, 0, 60, 60}},
        {"Pell2", "BlackBeltSize", {2, 3}, {0, 0, 30, 30}},
        {"Pell2", "BlackBeltSize", {6, 1}, {172, 172, 44, 44}},
        {"Pell2", "BlackBeltSize", {9, 2}, {108, 108, 28, 28}},
        {"Pell2", "BlackBeltSize", {3, 3}, {54, 54, 14, 14}},
        // Aspect width and height, grid.
        {"Pell2", "ValidateAFArea", {3, 2, 1}, {9100000, 7378823}},
        {"Pell2", "ValidateAFArea", {16, 9, 1}, {9100000, 8711111}},
        {"Pell2", "ValidateAFArea", {1, 1, 1}, {9487058, 7400441}},
        {"Pell2", "ValidateAFArea", {3, 2, 2}, {8750000, 6851760}},
        {"Pell2", "ValidateAFArea", {16, 9, 2}, {8750000, 8066480}},
        {"Pell2", "ValidateAFArea", {1, 1, 2}, {8880597, 6851760}},
        {"Pell3", "ValidateAFArea", {3, 2, 3}, {9100000, 9487058}},
        {"Pell3", "ValidateAFArea", {16, 9, 3}, {9100000, 8711111}},
        {"Pell3", "ValidateAFArea", {1, 1, 3}, {9487058, 9487058}},
        {"Pell3", "ValidateAFArea", {3, 2, 4}, {8750000, 8809405}},
        {"Pell3", "ValidateAFArea", {16, 9, 4}, {8750000, 8066480}},
        {"Pell3", "ValidateAFArea", {1, 1, 4}, {8880597, 8809405}},
        // Grid, AF mode.
        {"Pell2", "PhaseDiffrenceSize", {1, 0x8001}, {7, 7}},
        {"Pell2", "PhaseDiffrenceSize", {1, 0x8002}, {7, 7}},
        {"Pell2", "PhaseDiffrenceSize", {2, 0x8001}, {13, 13}},
        {"Pell2", "PhaseDiffrenceSize", {2, 0x8002}, {0, 0}},
        {"Pell3", "PhaseDiffrenceSize", {3, 0x8001}, {0, 0}},
        {"Pell3", "PhaseDiffrenceSize", {3, 0x8002}, {0, 0}},
        {"Pell3", "PhaseDiffrenceSize", {4, 0x8001}, {0, 0}},
        {"Pell3", "PhaseDiffrenceSize", {4, 0x8002}, {0, 0}},
        {"Pell3", "FocusAreaSizeLimit", {3, 0x8001}, {0, 0, 4, -4, 3}},
        {"Pell3", "FocusAreaSizeLimit", {4, 0x8001}, {0, 0, 8, -8, 3}},
        {"Pell3", "FocusAreaSizeLimit", {3, 0x8002}, {0, 0, 0, 0, 0}},
        {"Pell3", "FocusAreaSizeLimit", {4, 0x8002}, {0, 0, 0, 0, 0}},
        {"Quill3", "FocusAreaSizeLimit", {3, 0x8001}, {0, 0, 4, -4, 4}},
        {"Quill3", "FocusAreaSizeLimit", {4, 0x8001}, {0, 0, 8, -8, 4}},
        {"Quill3", "FocusAreaSizeLimit", {3, 0x8002}, {0, 0, 0, 0, 0}},
        {"Quill3", "FocusAreaSizeLimit", {4, 0x8002}, {0, 0, 0, 0, 0}},
        // Grid, AF mode, aspect width and height, focus size.
        {"Pell2", "AFAreaPoint", {1, 0x8001, 3, 2, 1}, {13, 7, 6, 3}},
        {"Pell2", "AFAreaPoint", {1, 0x8001, 16, 9, 1}, {13, 7, 6, 3}},
        {"Pell2", "AFAreaPoint", {1, 0x8001, 1, 1, 1}, {9, 7, 4, 3}},
        {"Pell2", "AFAreaPoint", {2, 0x8001, 3, 2, 1}, {25, 13, 12, 6}},
        {"Pell2", "AFAreaPoint", {2, 0x8001, 16, 9, 1}, {25, 13, 12, 6}},
        {"Pell2", "AFAreaPoint", {2, 0x8001, 1, 1, 1}, {17, 13, 8, 6}},
        {"Pell2", "AFAreaPoint", {1, 0x8002, 3, 2, 17}, {13, 7, 5, 2}},
        {"Pell2", "AFAreaPoint", {1, 0x8002, 16, 9, 17}, {13, 7, 5, 2}},
        {"Pell2", "AFAreaPoint", {1, 0x8002, 1, 1, 17}, {9, 7, 3, 2}},
        {"Pell2", "AFAreaPoint", {1, 0x8002, 3, 2, 18}, {13, 7, 4, 2}},
        {"Pell2", "AFAreaPoint", {1, 0x8002, 16, 9, 18}, {13, 7, 4, 2}},
        {"Pell2", "AFAreaPoint", {1, 0x8002, 1, 1, 18}, {9, 7, 2, 2}},
        {"Pell2", "AFAreaPoint", {1, 0x8002, 3, 2, 19}, {13, 7, 4, 1}},
        {"Pell2", "AFAreaPoint", {1, 0x8002, 16, 9, 19}, {13, 7, 4, 1}},
        {"Pell2", "AFAreaPoint", {1, 0x8002, 1, 1, 19}, {9, 7, 2, 1}},
        {"Pell2", "AFAreaPoint", {1, 0x8002, 3, 2, 20}, {13, 7, 3, 0}},
        {"Pell2", "AFAreaPoint", {1, 0x8002, 16, 9, 20}, {13, 7, 3, 0}},
        {"Pell2", "AFAreaPoint", {1, 0x8002, 1, 1, 20}, {9, 7, 1, 0}},
        {"Pell2", "AFAreaPoint", {1, 0x8003, 3, 2, 1}, {13, 7, 6, 3}},
        {"Pell2", "AFAreaPoint", {1, 0x8003, 16, 9, 1}, {13, 7, 6, 3}},
        {"Pell2", "AFAreaPoint", {1, 0x8003, 1, 1, 1}, {9, 7, 4, 3}},
        {"Quill3", "AFAreaPoint", {3, 0x8001, 3, 2, 1}, {13, 9, 6, 4}},
        {"Quill3", "AFAreaPoint", {3, 0x8001, 16, 9, 1}, {13, 7, 6, 3}},
        {"Quill3", "AFAreaPoint", {3, 0x8001, 1, 1, 1}, {9, 9, 4, 4}},
        {"Quill3", "AFAreaPoint", {4, 0x8001, 3, 2, 1}, {25, 17, 12, 8}},
        {"Quill3", "AFAreaPoint", {4, 0x8001, 16, 9, 1}, {25, 13, 12, 6}},
        {"Quill3", "AFAreaPoint", {4, 0x8001, 1, 1, 1}, {17, 17, 8, 8}},
        {"Quill3", "AFAreaPoint", {3, 0x8002, 3, 2, 17}, {13, 9, 5, 3}},
        {"Quill3", "AFAreaPoint", {3, 0x8002, 16, 9, 17}, {13, 7, 5, 2}},
        {"Quill3", "AFAreaPoint", {3, 0x8002, 1, 1, 17}, {9, 9, 3, 3}},
        {"Quill3", "AFAreaPoint", {3, 0x8002, 3, 2, 18}, {13, 9, 4, 3}},
        {"Quill3", "AFAreaPoint", {3, 0x8002, 16, 9, 18}, {13, 7, 4, 2}},
        {"Quill3", "AFAreaPoint", {3, 0x8002, 1, 1, 18}, {9, 9, 2, 3}},
        {"Quill3", "AFAreaPoint", {3, 0x8002, 3, 2, 19}, {13, 9, 4, 1}},
        {"Quill3", "AFAreaPoint", {3, 0x8002, 16, 9, 19}, {13, 7, 4, 1}},
        {"Quill3", "AFAreaPoint", {3, 0x8002, 1, 1, 19}, {9, 9, 2, 2}},
        {"Quill3", "AFAreaPoint", {3, 0x8002, 3, 2, 20}, {13, 9, 3, 0}},
        {"Quill3", "AFAreaPoint", {3, 0x8002, 16, 9, 20}, {13, 7, 3, 0}},
        {"Quill3", "AFAreaPoint", {3, 0x8002, 1, 1, 20}, {9, 9, 1, 1}},
        {"Quill3", "AFAreaPoint", {3, 0x8003, 3, 2, 1}, {13, 9, 6, 4}},
        {"Quill3", "AFAreaPoint", {3, 0x8003, 16, 9, 1}, {13, 7, 6, 3}},
        {"Quill3", "AFAreaPoint", {3, 0x8003, 1, 1, 1}, {9, 9, 4, 4}},
        {"Pell4", "AFAreaPoint", {3, 0x8002, 3, 2, 19}, {13, 9, 4, 2}},
        {"Pell4", "AFAreaPoint", {3, 0x8002, 3, 2, 20}, {13, 9, 3, 1}},
    };
    // The long case table asks only a few classes many times, so each model is built once and kept
    // for the rest of the loop.
    Objects line;
    for (const auto& c : cases) {
        List values;
        // A field that can't be found adds kFailed to the list, so the comparison fails and prints
        // -999 at that field's position. A table missing from results throws instead of being
        // skipped.
        for (const char* field : results.at(c.key))
            values.push_back(Lookup(line[c.name], c.key, field, c.keys));
        std::string keys;
        for (int64_t k : c.keys) keys += ' ' + std::to_string(k);
        EXPECT_EQ(values, c.values) << c.name << ' ' << c.key << keys;
    }
}

// The "AFAreaPoint" tables given as changes of another: each record has the results of the
// other's record of the same grid, AF mode, aspect ratio and zone size (the single-point and
// wide sizes 0 and 1 share them), except the cells named.
TEST(PellLine, AFAreaPointTablesDerivedFromAnother) {
    using Cell = std::array<int64_t, 5>;
    // Turns the table into a map from what a record is for to what it yields. The focus size stays
    // in the cell only for mode 0x8002; elsewhere it becomes 0, so that Pell2's single-point size
    // 1 and Pell2v2's size 0 meet in the same cell.
    auto cells = [](const CKVCameraDependent& m) {
        std::map<Cell, KVRecord> out;
        // The record is taken by value because operator[] and erase below change it, and the
        // model's own table must stay as it is.
        for (KVRecord r : m.m_Tables.at("AFAreaPoint")) {
            const Cell cell = {r["_VAL"], r["_PARAM1"], r["_PARAM2"], r["_PARAM3"],
                               r["_PARAM1"] == 0x8002 ? r["_PARAM4"] : 0};
            // With the key fields gone, two records compare by their results alone; otherwise the
            // differing focus sizes would make equal results look different.
            for (const std::string& field : kKeyFields) r.erase(field);
            // Records that fall into one cell replace each other, and the last one stays.
            // Pell2v2's 24 records therefore shrink to 21 cells, the number Pell2 has, as its wide
            // sizes 0 and 1 coincide.
            out[cell] = r;
        }
        return out;
    };
    const struct {
        const char* name;
        const char* from;
        // The cells whose results must differ. From Quill3 to Pell4 these are zones 19 and 20 of
        // the 3:2 grid, where the maximum Y goes from 1 to 2 and from 0 to 1.
        std::set<Cell> changed;
    } cases[] = {
        {"Pell2v2", "Pell2", {}},
        {"Pell3", "Quill3", {}},
        {"Quill3", "Pell3", {}},
        {"Pell4", "Quill3", {{3, 0x8002, 3, 2, 19}, {3, 0x8002, 3, 2, 20}}},
    };
    Objects line;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + c.from);
        const std::map<Cell, KVRecord> mine = cells(line[c.name]);
        const std::map<Cell, KVRecord> theirs = cells(line[c.from]);
        std::set<Cell> changed;
        for (const auto& [cell, results] : mine) {
            // Needed before the at() below, which would throw for a cell the other table lacks.
            // Together with the equal sizes checked after the loop, it means both tables have
            // exactly the same cells.
            ASSERT_EQ(theirs.count(cell), 1u);
            if (theirs.at(cell) != results) changed.insert(cell);
        }
        EXPECT_EQ(mine.size(), theirs.size());
        // Comparing the sets works in both directions: a difference that isn't listed fails, and
        // so does a listed cell whose results turn out equal.
        EXPECT_EQ(changed, c.changed);
    }
}

// The misses the models name, and the single-record tables.
TEST(PellLine, LookupMisses) {
    const struct {
        const char* name;
        const char* key;
        const char* field;
        List keys;
        // Most cases expect a failure, but a misspelt key or field would fail too. The few hits
        // among them guard against that: the same "AFAREA_POINT_X" lookup gives kFailed on Pell2
        // for wide size 0 and 13 on Pell2v2.
        int64_t expected;
    } cases[] = {
        // Zoom 100 has no AF-area range; the live-view sizes are 1 to 3.
        {"Pell2", "ZoomAFAreaRange", "AFAREA_RANGE_X", {7, 100}, kFailed},
        {"Quill3", "ZoomAFAreaRange", "AFAREA_RANGE_Y", {1, 100}, kFailed},
        {"Pell2", "BlackBeltSize", "BLACKBELT_LEFT", {9, 0}, kFailed},
        {"Pell3", "ValidateAFArea", "VALIDATE_AFAREA_W", {3, 2, 1}, kFailed},
        {"Pell3", "PhaseDiffrenceSize", "PHASE_DIFFRENCE_SIZE_H", {1, 0x8001}, kFailed},
        {"Quill3", "FocusAreaSizeLimit", "FOCUS_AREA_SIZE_LIMIT_SIZE", {3, 0x8003}, kFailed},
        {"Pell2", "FocusSizeSingle", "FOCUSSIZE_SCALE_W", {0}, kFailed},
        {"Pell2v2", "FocusSizeSingle", "FOCUSSIZE_SCALE_H", {0}, 25},
        // No zone record in the 25x13 grid, no wide record of size 0 on the first Pell-2 (from
        // its second firmware on there is, and the size 1 stays), no 13x7 or 25x13 grid from the
        // Pell-3 on, no zone or wide record in the 25x17 grid, and from the Quill-3 on the
        // single-point and wide size 1 only.
        {"Pell2", "AFAreaPoint", "AFAREA_POINT_X", {2, 0x8002, 3, 2, 17}, kFailed},
        {"Pell2v4", "AFAreaPoint", "AFAREA_POINT_X", {2, 0x8002, 1, 1, 20}, kFailed},
        {"Pell2", "AFAreaPoint", "AFAREA_POINT_X", {1, 0x8003, 3, 2, 0}, kFailed},
        {"Pell2", "AFAreaPoint", "AFAREA_POINT_X", {1, 0x8003, 3, 2, 1}, 13},
        {"Pell2v2", "AFAreaPoint", "AFAREA_POINT_X", {1, 0x8003, 3, 2, 0}, 13},
        {"Pell2v4", "AFAreaPoint", "AFAREA_POINT_X", {1, 0x8003, 3, 2, 1}, 13},
        {"Pell2v5", "AFAreaPoint", "AFAREA_POINT_X", {1, 0x8003, 3, 2, 0}, 13},
        {"Pell2", "AFAreaPoint", "AFAREA_POINT_X", {1, 0x8001, 3, 2, 0}, kFailed},
        {"Pell2v2", "AFAreaPoint", "AFAREA_POINT_X", {1, 0x8001, 3, 2, 1}, kFailed},
        {"Pell3", "AFAreaPoint", "AFAREA_POINT_X", {1, 0x8001, 3, 2, 0}, kFailed},
        {"Pell3", "AFAreaPoint", "AFAREA_POINT_X", {2, 0x8001, 3, 2, 0}, kFailed},
        {"Pell3v4", "AFAreaPoint", "AFAREA_POINT_X", {1, 0x8002, 3, 2, 17}, kFailed},
        {"Quill3", "AFAreaPoint", "AFAREA_POINT_X", {2, 0x8001, 16, 9, 1}, kFailed},
        {"Pell4", "AFAreaPoint", "AFAREA_POINT_X", {1, 0x8003, 3, 2, 1}, kFailed},
        {"Brio5", "AFAreaPoint", "AFAREA_POINT_X", {2, 0x8001, 1, 1, 1}, kFailed},
        {"Pell3", "AFAreaPoint", "AFAREA_POINT_X", {4, 0x8002, 3, 2, 17}, kFailed},
        {"Pell3", "AFAreaPoint", "AFAREA_POINT_X", {4, 0x8003, 3, 2, 0}, kFailed},
        {"Quill3", "AFAreaPoint", "AFAREA_POINT_X", {3, 0x8001, 3, 2, 0}, kFailed},
        {"Quill3", "AFAreaPoint", "AFAREA_POINT_X", {3, 0x8003, 3, 2, 0}, kFailed},
        {"Pell4", "AFAreaPoint", "AFAREA_POINT_X", {4, 0x8001, 3, 2, 0}, kFailed},
    };
    Objects line;
    for (const auto& c : cases) {
        std::string keys;
        for (int64_t k : c.keys) keys += ' ' + std::to_string(k);
        // The keys are printed with the class and table because many cases differ only in a single
        // key.
        EXPECT_EQ(Lookup(line[c.name], c.key, c.field, c.keys), c.expected) << c.name << ' ' << c.key << keys;
    }
}

// Over every record of every table of every class: one set of fields per table, "_VAL" in
// each, no two records with the same keys; AF-area minimums the negatives of their maximums;
// the live-view size of each "BlackBeltSize" code; phase-difference sizes equal both ways; in
// the tables keyed by image size, the sizes of one aspect ratio with the same results.
TEST(PellLine, InvariantsOfEveryRecord) {
    // Width and height for each "_PARAM1" code. The black bars fit these sizes: for image size 8
    // at code 1, 768 - 96 - 96 leaves 576 lines, and 1024 to 576 is 16:9.
    const std::map<int64_t, std::pair<int64_t, int64_t>> liveViewSizes = {
        {1, {1024, 768}}, {2, {640, 480}}, {3, {320, 240}}};
    // Labels for the aspect ratio of each image size, with the digits run together: 32 for 3:2,
    // 169 for 16:9 and 11 for 1:1. They serve only to group sizes, so no arithmetic may be done
    // with them.
    const std::map<int64_t, int64_t> aspectOf = {{7, 32},  {4, 32}, {1, 32}, {8, 169}, {5, 169},
                                                 {2, 169}, {9, 11}, {6, 11}, {3, 11}};
    for (const LineClass& c : Line()) {
        // A fresh object for each class keeps just one model of the line in memory at a time,
        // since the loop visits every class once and needs none of them again.
        std::unique_ptr<CKVCameraDependent> m = c.make();
        for (const auto& [key, records] : m->m_Tables) {
            SCOPED_TRACE(std::string(c.name) + ' ' + key);
            // The first record serves as the pattern for the others, and front() on an empty table
            // would be undefined.
            ASSERT_FALSE(records.empty());
            std::set<std::string> fields;
            for (const auto& [field, value] : records.front()) fields.insert(field);
            EXPECT_EQ(fields.count("_VAL"), 1u);
            std::set<std::vector<int64_t>> keys;
            // Results by aspect label and "_PARAM1", filled by the first record of each pair and
            // compared with the later ones. It is created anew for each table, so zoom columns and
            // live-view codes can't mix.
            std::map<std::pair<int64_t, int64_t>, KVRecord> byAspect;
            for (const KVRecord& r : records) {
                std::set<std::string> these;
                std::vector<int64_t> k;
                for (const auto& [field, value] : r) {
                    these.insert(field);
                    if (kKeyFields.count(field)) k.push_back(value);
                }
                // A record with a missing or an extra field would make a value list of that field
                // fail partway or leave the field out of reach, so each record must have exactly
                // the fields of the first.
                EXPECT_EQ(these, fields);
                // insert reports false for a key list that is already there. Such a second record
                // would be ambiguous for lookups, which select by these fields.
                EXPECT_TRUE(keys.insert(k).second) << "two records with the same keys";
                if (key == "AFAreaPoint") {
                    EXPECT_EQ(r.at("AFAREA_RANGE_MIN_X"), -r.at("AFAREA_RANGE_MAX_X"));
                    EXPECT_EQ(r.at("AFAREA_RANGE_MIN_Y"), -r.at("AFAREA_RANGE_MAX_Y"));
                }
                if (key == "BlackBeltSize") {
                    // Codes outside 1 to 3 stop the test here, before at() would throw. The Pell-1
                    // model uses code 0 in this table, so this rule belongs to this line only.
                    ASSERT_EQ(liveViewSizes.count(r.at("_PARAM1")), 1u);
                    const auto [h, v] = liveViewSizes.at(r.at("_PARAM1"));
                    EXPECT_EQ(r.at("LIVEVIEW_SIZE_H"), h);
                    EXPECT_EQ(r.at("LIVEVIEW_SIZE_V"), v);
                }
                if (key == "ZoomAFAreaRange" || key == "BlackBeltSize") {
                    ASSERT_EQ(aspectOf.count(r.at("_VAL")), 1u);
                    // "_VAL" is removed because it holds the image size, which is exactly what
                    // differs between the records being compared. "_PARAM1" can stay, being part
                    // of the map key and so equal on both sides.
                    KVRecord results = r;
                    results.erase("_VAL");
                    // emplace leaves an existing entry alone and returns its iterator, so this one
                    // call both stores the first record and finds it again for the others. Image
                    // size 7 comes first in storage, so sizes 4 and 1 are measured against it.
                    auto it = byAspect.emplace(std::pair(aspectOf.at(r.at("_VAL")), r.at("_PARAM1")), results)
                                  .first;
                    EXPECT_EQ(it->second, results) << "image size " << r.at("_VAL");
                }
                if (key == "PhaseDiffrenceSize") {
                    EXPECT_EQ(r.at("PHASE_DIFFRENCE_SIZE_H"), r.at("PHASE_DIFFRENCE_SIZE_V"));
                }
            }
        }
    }
}

// The factory's rules for the line's model names give objects with the line's words.
TEST(PellLine, FactoryRowsGiveTheseWords) {
    // The firmware versions sit on both sides of each switch: "1.99" still gives Pell2 and "2.00"
    // already Pell2v2. The highest ones show where switching ends, as "Drum-1" at "9.99" keeps its
    // first class. An empty firmware is accepted too and gives "Pell-4" its only class.
    const struct {
        const char* model;
        const char* firmware;
        const char* className;
        uint64_t word;
    } cases[] = {
        {"Pell-2", "1.99", "CKVCameraDependentPell2", 0x401002},
        {"Pell-2", "2.00", "CKVCameraDependentPell2v2", 0x400003},
        {"Pell-2", "3.99", "CKVCameraDependentPell2v2", 0x400003},
        {"Pell-2", "4.00", "CKVCameraDependentPell2v4", 0x40000B},
        {"Pell-2", "4.10", "CKVCameraDependentPell2v4", 0x40000B},
        {"Quill-2", "4.99", "CKVCameraDependentQuill2", 0x400002},
        {"Quill-2", "5.00", "CKVCameraDependentQuill2v5", 0x40000A},
        {"Quill-2", "5.10", "CKVCameraDependentQuill2v5", 0x40000A},
        {"Drum-1", "1.00", "CKVCameraDependentDrum1", 0x40001B},
        {"Drum-1", "9.99", "CKVCameraDependentDrum1", 0x40001B},
        {"Pell-3", "3.99", "CKVCameraDependentPell3", 0x400FFB},
        {"Pell-3", "4.00", "CKVCameraDependentPell3v4", 0x2408FFB},
        {"Pell-3", "4.10", "CKVCameraDependentPell3v4", 0x2408FFB},
        {"Quill-3", "1.00", "CKVCameraDependentQuill3", 0x5FCFBB},
        {"Quill-3", "9.99", "CKVCameraDependentQuill3", 0x5FCFBB},
        {"Pell-4", "1.00", "CKVCameraDependentPell4", 0x3FFCFBB},
        {"Pell-4", "", "CKVCameraDependentPell4", 0x3FFCFBB},
        {"Brio-5", "1.00", "CKVCameraDependentBrio5", 0x23FFCFBB},
        {"Brio-5", "9.99", "CKVCameraDependentBrio5", 0x23FFCFBB},
    };
    for (const auto& c : cases) {
        // CreateInstance returns a plain pointer that the caller owns, so it goes straight into a
        // unique_ptr and is freed even if a check below fails.
        std::unique_ptr<CKVCameraDependent> m(CKVCameraDependent::CreateInstance(c.model, c.firmware));
        SCOPED_TRACE(std::string(c.model) + ' ' + c.firmware);
        // The class name is compared as well as the word, since the word says nothing about the
        // tables and the model name is shared by all firmware variants: both "Pell-2" at "1.99"
        // and at "4.00" answer "Pell-2".
        EXPECT_STREQ(m->GetModelClass().className, c.className);
        EXPECT_EQ(m->m_Capability, c.word);
        EXPECT_STREQ(m->GetModelName(), c.model);
    }
}
