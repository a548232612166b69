// The ZRM series: every class's word, members and tables against its base, the value lists and
// a lookup in every row and column of every grid, the misses its cameras rely on, the
// invariants of every record, the classes that must equal another, and the factory's choice.
#include <gtest/gtest.h>

#include <algorithm>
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

using modelline::KeysText;
using modelline::kKeyFields;
using modelline::List;
using modelline::Lookup;
using modelline::New;
using modelline::Sizes;
using modelline::TableSizes;

// Each class of the series, base first, with every member its constructor leaves.
struct SeriesClass {
    // The class name without its common prefix. It is the key into kChanged and the index of the
    // shared objects, so the same spelling has to be used in all of them. A class that changes no
    // table, such as Vela1v31, still needs an empty entry in kChanged, because the base comparison
    // reads the entry with at().
    const char* name;
    // Builds a fresh object that the caller owns. Tests that write to members or run the fallback
    // need one of their own, so that no other check sees the changed state.
    std::unique_ptr<CKVCameraDependent> (*make)();
    // Null for the first class alone, which has nothing to be compared with; for the others it is
    // the name of another row.
    const char* base;
    // What GetModelName() must return. It does not identify a class: Vela2v4 and Vela4 both answer
    // "ZRM9A", and four classes answer "ZRM 5A".
    const char* modelName;
    // The value of m_Capability straight after construction, before any fallback has run.
    uint64_t word;
    // The same as the word where the fallback does nothing. In the Vela4 line it is 0xFFFFFFFF,
    // since those words have no bit above 31 and the fallback fills the lower half.
    uint64_t afterFallback;
    // 2 for Vela4 and Vela5, 1 elsewhere. Vela2v4 goes back to 1 although its base Vela4 has 2, so
    // a member cannot be read off the base.
    int64_t wbModeListType;
    // 2 for Vela4, Vela2v4 and Vela5, which are also the classes that have a "PerformanceSettings"
    // table.
    int64_t performanceSettingsType;
    // 2 from Vela2 down its line, except that Vela5 returns to 1.
    int64_t batteryInfoType;
    // True in exactly the rows whose battery type is 2, so Vela5 switches it off again after its
    // base has it on.
    bool monochromePollSwitch;
    // The number of tables, counted by hand as a check on the sizes worked out from kChanged. For
    // Vela4: the 34 of Vela2v2, plus the four new tables "ClarityMode", "FocusLimiterMode", "Mode"
    // and "PerformanceSettings", less the removed "BlackImageTone", makes 37.
    size_t keys;
};

// Every class has custom white-balance area type 2, the MF-assist switch on, the common-model
// switch off and focus-mode selector 1.
const std::vector<SeriesClass>& Series() {
    // The words are written out in full because a derived class can lose bits as well as gain
    // them. Vela1v3 adds 0x4 to 0x400C23 and gets 0x400C27, but Vela5 lacks bit 23 of its base
    // Vela4 (0x23FFED7F against 0x237FED7F), and Vela2v4 lacks bits 18 and 29 of the same base.
    static const std::vector<SeriesClass> series = {
        {"Vela1", New<CKVCameraDependentVela1>, nullptr, "ZRM 5A", 0x400C23, 0x400C23, 1, 1, 1, false, 25},
        {"Vela1v3", New<CKVCameraDependentVela1v3>, "Vela1", "ZRM 5A", 0x400C27, 0x400C27, 1, 1, 1, false,
         29},
        {"Vela1v31", New<CKVCameraDependentVela1v31>, "Vela1v3", "ZRM 5A", 0x400C2F, 0x400C2F, 1, 1, 1, false,
         29},
        {"Vela1v4", New<CKVCameraDependentVela1v4>, "Vela1v31", "ZRM 5A", 0x602C2F, 0x602C2F, 1, 1, 1, false,
         30},
        {"Vela2", New<CKVCameraDependentVela2>, "Vela1v31", "ZRM 9", 0x406D7F, 0x406D7F, 1, 1, 2, true, 33},
        {"Vela2v2", New<CKVCameraDependentVela2v2>, "Vela2", "ZRM 9", 0x716D7F, 0x716D7F, 1, 1, 2, true, 34},
        {"Vela3", New<CKVCameraDependentVela3>, "Vela1v31", "ZRM 5B", 0x400C2F, 0x400C2F, 1, 1, 1, false, 29},
        {"Vela3v2", New<CKVCameraDependentVela3v2>, "Vela3", "ZRM 5B", 0x602C2F, 0x602C2F, 1, 1, 1, false,
         30},
        {"Vela4", New<CKVCameraDependentVela4>, "Vela2v2", "ZRM9A", 0x23FFED7F, 0xFFFFFFFF, 2, 2, 2, true,
         37},
        {"Vela2v4", New<CKVCameraDependentVela2v4>, "Vela4", "ZRM9A", 0x3FBED7F, 0xFFFFFFFF, 1, 2, 2, true,
         37},
        {"Vela5", New<CKVCameraDependentVela5>, "Vela4", "ZRM5A II", 0x237FED7F, 0xFFFFFFFF, 2, 2, 1, false,
         37},
    };
    return series;
}

// The tables each class stores or removes, with their record counts (0: removed); all else it
// inherits whole. The ZRM 9 stores "CropMode" and "ImageSizeCropOn" again as they were, so
// they are not among its changes.
const std::map<std::string, Sizes> kChanged = {
    {"Vela1",
     {{"AFAreaPoint", 49},
      {"BatteryDisplayType", 1},
      {"BlackBeltSize", 51},
      {"CapNumberFocusPoint", 2},
      {"Color", 9},
      {"ColorSpace", 2},
      {"FocusSizeSingle", 6},
      {"FocusSizeZone", 3},
      {"GrainEffect", 3},
      {"HighLightTone", 7},
      {"ISMode", 3},
      {"ImageQuality", 7},
      {"ImageSize", 14},
      {"LongExposureNR", 2},
      {"NoiseReducation", 9},
      {"PhaseDiffrenceSize", 4},
      {"RAWCompression", 2},
      {"ShadowTone", 7},
      {"Shadowing", 3},
      {"Sharpness", 9},
      {"Tessiva", 15},
      {"ValidateAFArea", 14},
      {"ViveAngleRatio", 1},
      {"Zoom", 8},
      {"ZoomAFAreaRange", 119}}},
    {"Vela1v3", {{"CropMode", 3}, {"ImageSizeCropOn", 1}, {"ZoomCropOn", 8}, {"ZoomAFAreaRangeCropOn", 7}}},
    {"Vela1v31", {}},
    {"Vela1v4", {{"SmoothSkinEffect", 3}, {"Tessiva", 17}}},
    {"Vela2",
     {{"BatteryDisplayType", 1},
      {"BlackImageTone", 19},
      {"ImageSize", 21},
      {"SmoothSkinEffect", 3},
      {"Tessiva", 16},
      {"WideDynamicRange", 4},
      {"CustomWBSize", 6},
      {"Zoom", 9},
      {"ZoomCropOn", 9},
      {"ZoomAFAreaRange", 168},
      {"ZoomAFAreaRangeCropOn", 8},
      {"BlackBeltSize", 63},
      {"AFAreaPoint", 49},
      {"ValidateAFArea", 14}}},
    {"Vela2v2", {{"BlueEffect", 3}, {"GrainEffect", 6}, {"RAWCompression", 3}, {"Tessiva", 18}}},
    {"Vela3", {}},
    {"Vela3v2", {{"SmoothSkinEffect", 3}, {"Tessiva", 17}}},
    {"Vela4",
     {{"ClarityMode", 11},
      {"FocusLimiterMode", 4},
      {"HighLightTone", 13},
      {"Mode", 14},
      {"PerformanceSettings", 5},
      {"ShadowTone", 13},
      {"Tessiva", 18},
      {"ZoomAFAreaRange", 168},
      {"ZoomAFAreaRangeCropOn", 8},
      {"BlackImageTone", 0}}},
    {"Vela2v4", {}},
    {"Vela5", {{"Zoom", 8}, {"ZoomCropOn", 8}, {"ZoomAFAreaRange", 119}, {"ZoomAFAreaRangeCropOn", 7}}},
};

// Gives a new object for a short name, owned by the caller. It serves the tests that change what
// they get; the others share one set through Objects.
std::unique_ptr<CKVCameraDependent> Make(const std::string& name) {
    return modelline::FindClass(Series(), name).make();
}
// The tables a class must end up with, inherited ones included: Vela3 has an empty entry in
// kChanged and is still expected to have 29 tables. A count of 0 in kChanged takes the key out of
// the result, which is how "BlackImageTone" leaves Vela4.
Sizes Expected(const SeriesClass& c) {
    return modelline::ExpectedSizes(Series(), kChanged, c);
}
// One set of objects for a whole test, indexed by the short class name. The tests that use it just
// read: none assigns to a member or runs the fallback, as either would leak into the cases that
// follow.
struct Objects : modelline::BuiltOnce<SeriesClass> {
    // The base's own name can stand here without its template argument, because the base is a
    // concrete type.
    Objects() : BuiltOnce(Series()) {}
};

// Every member, the word and the tables: what two objects that must answer alike share.
void ExpectSameObject(CKVCameraDependent& a, CKVCameraDependent& b) {
    // The word has to be compared before the fallback as well as after it. In the Vela4 line the
    // fallback sets all low 32 bits, so two objects with different words below bit 32 would look
    // alike afterwards.
    EXPECT_EQ(a.m_Capability, b.m_Capability);
    EXPECT_EQ(a.m_WBModeListType, b.m_WBModeListType);
    EXPECT_EQ(a.m_CustomWBAreaType, b.m_CustomWBAreaType);
    EXPECT_EQ(a.m_PerformanceSettingsType, b.m_PerformanceSettingsType);
    EXPECT_EQ(a.m_BatteryInfoType, b.m_BatteryInfoType);
    EXPECT_EQ(a.m_bCommonModel, b.m_bCommonModel);
    EXPECT_EQ(a.m_bMFAssistSupport, b.m_bMFAssistSupport);
    EXPECT_EQ(a.m_bMonochromePollSwitch, b.m_bMonochromePollSwitch);
    EXPECT_EQ(a.GetAFModeSelector(), b.GetAFModeSelector());
    // Compares the whole container: the same keys, and under each the same records with the same
    // fields in the same order.
    EXPECT_EQ(a.m_Tables, b.m_Tables);
    // This changes both arguments, which is why they are not const and why callers pass objects of
    // their own. It stands last so that the comparisons above see the objects as they came in.
    a.SupportAPIListFallback();
    b.SupportAPIListFallback();
    EXPECT_EQ(a.m_Capability, b.m_Capability) << "after the fallback";
}

}  // namespace

// Word, members and fallback of every class, its exact set of tables and their record counts,
// and its tables as its base's with the changes it names: every other table equal whole.
TEST(ZrmSeries, EveryClassItsWordMembersAndTablesAgainstItsBase) {
    // The union of the table names over all classes. With it each class is also asked for tables
    // that it must not have, for example Vela1 for "ClarityMode".
    std::set<std::string> everyKey;
    for (const SeriesClass& c : Series())
        for (const auto& [key, count] : Expected(c)) everyKey.insert(key);

    for (const SeriesClass& c : Series()) {
        SCOPED_TRACE(c.name);
        // A fresh object per class, since the fallback at the end of the loop overwrites the word
        // of some of them.
        std::unique_ptr<CKVCameraDependent> m = c.make();
        EXPECT_STREQ(m->GetModelName(), c.modelName);
        EXPECT_EQ(m->m_Capability, c.word);
        EXPECT_EQ(m->m_WBModeListType, c.wbModeListType);
        EXPECT_EQ(m->m_CustomWBAreaType, 2);
        EXPECT_EQ(m->m_PerformanceSettingsType, c.performanceSettingsType);
        EXPECT_EQ(m->m_BatteryInfoType, c.batteryInfoType);
        EXPECT_FALSE(m->m_bCommonModel);
        EXPECT_TRUE(m->m_bMFAssistSupport);
        EXPECT_EQ(m->m_bMonochromePollSwitch, c.monochromePollSwitch);
        EXPECT_EQ(m->GetAFModeSelector(), 1);

        const Sizes expected = Expected(c);
        // Both sides are whole maps from table name to record count, so a surplus table, an absent
        // one and a wrong count all fail here.
        EXPECT_EQ(TableSizes(*m), expected);
        // Checks the expectation itself against the hand count. Without it a slip in kChanged
        // would show only as a difference between two computed maps.
        EXPECT_EQ(expected.size(), c.keys);
        // Asks through the lookup interface rather than the container. An absent table answers
        // with a list holding just kFailed, and this must happen exactly for the names that are
        // not expected.
        for (const std::string& key : everyKey)
            EXPECT_EQ(Values(*m, key.c_str()) == List{kFailed}, expected.count(key) == 0) << key;

        if (c.base) {
            // Built anew, so that its tables are as its constructor leaves them.
            std::unique_ptr<CKVCameraDependent> base = Make(c.base);
            // Walks the base's tables, so it sees tables that were kept, changed or removed. A
            // table that is new in the derived class is not visited here; its presence and count
            // are covered by the size comparison above.
            for (const auto& [key, records] : base->m_Tables) {
                auto mine = m->m_Tables.find(key);
                // A table without an entry for this class must have been inherited untouched. The
                // inner find on the class's own map is done first because both branches need it.
                if (kChanged.at(c.name).count(key) == 0) {
                    // A fatal assertion, because the next line dereferences the iterator. On
                    // failure it leaves the whole test, so the classes after this one are not
                    // checked in that run.
                    ASSERT_NE(mine, m->m_Tables.end()) << key;
                    EXPECT_EQ(mine->second, records) << key;
                } else if (mine != m->m_Tables.end()) {
                    // Keeps kChanged honest: a table listed there must really differ from the
                    // base's. The count alone would not show it, as "AFAreaPoint" has 49 records
                    // in both Vela1 and Vela2 while the contents of the 3:2 cells differ. A
                    // removed table skips this branch, since the class has nothing to compare.
                    EXPECT_NE(mine->second, records) << key << " is stored again unchanged";
                }
            }
        }

        // Must stay after every check on the word above.
        m->SupportAPIListFallback();
        EXPECT_EQ(m->m_Capability, c.afterFallback);
    }
}

// The ZRM9A line's fallback sets the low 32 bits and keeps the upper ones, bits 18 and 29 of
// the ZRM 9 from firmware 4 included; every other class leaves the word as it is.
TEST(ZrmSeries, SupportAPIListFallbackOnAWordWithUpperBits) {
    // Bits 63, 40 and 6. The two upper ones show whether the upper half survives, and the lone low
    // one shows whether the lower half is left alone or filled.
    constexpr uint64_t kBefore = 0x8000'0100'0000'0040ull;
    // The same upper half with the lower one full: what the Vela4 line must make of the word
    // above.
    constexpr uint64_t kAllLow = 0x8000'0100'FFFF'FFFFull;
    // Vela1v3, Vela1v31 and Vela3v2 are not listed; that their fallback changes nothing is seen in
    // the previous test, where the word after it equals the word before it.
    const std::map<std::string, uint64_t> after = {
        {"Vela1", kBefore}, {"Vela1v4", kBefore}, {"Vela2", kBefore},   {"Vela2v2", kBefore},
        {"Vela3", kBefore}, {"Vela4", kAllLow},   {"Vela2v4", kAllLow}, {"Vela5", kAllLow},
    };
    for (const auto& [name, word] : after) {
        std::unique_ptr<CKVCameraDependent> m = Make(name);
        // Replaces the word set by the constructor. No word of the series has a bit above 31, so
        // with the real words a fallback that cleared the upper half would go unnoticed.
        m->m_Capability = kBefore;
        m->SupportAPIListFallback();
        EXPECT_EQ(m->m_Capability, word) << name;
    }
    // A new object with its own word 0x3FBED7F, in which the two bits start clear, so the checks
    // below show the fallback turning them on.
    std::unique_ptr<CKVCameraDependent> zrm9 = Make("Vela2v4");
    EXPECT_EQ(zrm9->m_Capability & (MODELCAP_WB_COLORTEMP_KELVIN | MODELCAP_MODE), 0u);
    zrm9->SupportAPIListFallback();
    EXPECT_EQ(zrm9->m_Capability & (MODELCAP_WB_COLORTEMP_KELVIN | MODELCAP_MODE),
              MODELCAP_WB_COLORTEMP_KELVIN | MODELCAP_MODE);
}

// Every value list where a class of the series stores it, in offer order, and the fields of the
// small record tables.
TEST(ZrmSeries, ValueListsWhereTheyAreStored) {
    // The order is part of what is checked: highest value first. tone7 and tone13 cover the same
    // range, 40 to -20, in steps of 10 and of 5, which gives 7 and 13 values; tone9 goes on to
    // -40.
    const List tone7 = {40, 30, 20, 10, 0, -10, -20};
    const List tone9 = {40, 30, 20, 10, 0, -10, -20, -30, -40};
    const List tone13 = {40, 35, 30, 25, 20, 15, 10, 5, 0, -5, -10, -15, -20};
    // Shared by the width and height scales of both "FocusSizeSingle" and "CustomWBSize".
    const List scales6 = {25, 50, 75, 100, 125, 150};
    const List sizes6 = {1, 2, 3, 4, 5, 6};
    // The 15 values of Vela1 with 17 and 16 put in between 5 and 12. The order is not numeric and
    // must not be sorted. Vela1v4 and Vela3v2 store this same list.
    const List tessiva17 = {1, 2, 3, 11, 4, 5, 17, 16, 12, 13, 14, 15, 6, 7, 8, 9, 10};
    // From 90 down to -90 in steps of 10, which makes the 19 records that kChanged gives for
    // Vela2.
    const List blackImageTone = {90,  80,  70,  60,  50,  40,  30,  20,  10, 0,
                                 -10, -20, -30, -40, -50, -60, -70, -80, -90};
    // A row stands at the class that stores the table; classes further down that inherit it are
    // covered by the comparison with the base. "CropMode" and "ImageSizeCropOn" appear for Vela2
    // as well, because it stores them again.
    const struct {
        const char* name;
        const char* key;
        // Null asks for the records' main value, the one other tests read as "_VAL". A name asks
        // for that field instead, with the records in the same order, so the lists of one table
        // can be read side by side.
        const char* field;
        // One entry per record, repeats included. "THROUGH_ZOOM" of Vela1 is 1, 1, 2, 4, 4, 5, 5,
        // 6: the zooms 100 and 160 share the value 1, and 400 and 600 share 4.
        List values;
    } cases[] = {
        {"Vela1", "BatteryDisplayType", nullptr, {2}},
        {"Vela1", "CapNumberFocusPoint", nullptr, {3, 4}},
        {"Vela1", "Color", nullptr, tone9},
        {"Vela1", "ColorSpace", nullptr, {1, 2}},
        {"Vela1", "GrainEffect", nullptr, {3, 2, 1}},
        {"Vela1", "HighLightTone", nullptr, tone7},
        {"Vela1", "ISMode", nullptr, {3, 1, 2}},
        {"Vela1", "ImageQuality", nullptr, {6, 2, 3, 1, 7, 4, 5}},
        {"Vela1", "ImageSize", nullptr, {14, 7, 8, 9, 15, 16, 17, 10, 1, 2, 3, 11, 12, 13}},
        {"Vela1", "LongExposureNR", nullptr, {1, 2}},
        {"Vela1",
         "NoiseReducation",
         nullptr,
         {0x5000, 0x6000, 0, 0x1000, 0x2000, 0x3000, 0x4000, 0x7000, 0x8000}},
        {"Vela1", "RAWCompression", nullptr, {1, 2}},
        {"Vela1", "ShadowTone", nullptr, tone7},
        {"Vela1", "Shadowing", nullptr, {3, 2, 1}},
        {"Vela1", "Sharpness", nullptr, tone9},
        {"Vela1", "Tessiva", nullptr, {1, 2, 3, 11, 4, 5, 12, 13, 14, 15, 6, 7, 8, 9, 10}},
        {"Vela1", "ViveAngleRatio", nullptr, {99500000}},
        {"Vela1", "FocusSizeSingle", nullptr, sizes6},
        {"Vela1", "FocusSizeSingle", "FOCUSSIZE_SCALE_W", scales6},
        {"Vela1", "FocusSizeSingle", "FOCUSSIZE_SCALE_H", scales6},
        {"Vela1", "FocusSizeZone", nullptr, {17, 19, 20}},
        {"Vela1", "FocusSizeZone", "FOCUSSIZE_SCALE_W", {210, 350, 490}},
        {"Vela1", "FocusSizeZone", "FOCUSSIZE_SCALE_H", {210, 350, 490}},
        {"Vela1", "FocusSizeZone", "FOCUSSIZE_H", {3, 5, 7}},
        {"Vela1", "FocusSizeZone", "FOCUSSIZE_V", {3, 5, 7}},
        {"Vela1", "Zoom", nullptr, {100, 160, 250, 400, 600, 800, 1000, 1600}},
        {"Vela1", "Zoom", "ZOOM_SLIDER_INDEX", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Vela1", "Zoom", "THROUGH_ZOOM", {1, 1, 2, 4, 4, 5, 5, 6}},
        {"Vela1",
         "Zoom",
         "APP_ZOOM",
         {100000000, 160000000, 100000000, 100000000, 150000000, 100000000, 125000000, 100000000}},
        {"Vela1", "PhaseDiffrenceSize", nullptr, {3, 3, 4, 4}},
        {"Vela1", "PhaseDiffrenceSize", "_PARAM1", {0x8001, 0x8002, 0x8001, 0x8002}},
        {"Vela1", "PhaseDiffrenceSize", "PHASE_DIFFRENCE_SIZE_V", {0, 0, 0, 0}},
        {"Vela1", "PhaseDiffrenceSize", "PHASE_DIFFRENCE_SIZE_H", {0, 0, 0, 0}},
        {"Vela1v3", "CropMode", nullptr, {0, 1, 0x8001}},
        {"Vela1v3", "ImageSizeCropOn", nullptr, {7}},
        {"Vela1v3", "ZoomCropOn", nullptr, {100, 130, 200, 330, 490, 660, 820, 1310}},
        {"Vela1v3", "ZoomCropOn", "ZOOM_SLIDER_INDEX", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Vela1v3", "ZoomCropOn", "THROUGH_ZOOM", {1, 1, 7, 8, 8, 9, 9, 10}},
        {"Vela1v3",
         "ZoomCropOn",
         "APP_ZOOM",
         {100000000, 130000000, 100000000, 100000000, 148484848, 100000000, 124242424, 100000000}},
        {"Vela1v4", "SmoothSkinEffect", nullptr, {3, 2, 1}},
        {"Vela1v4", "Tessiva", nullptr, tessiva17},
        {"Vela2", "CropMode", nullptr, {0, 1, 0x8001}},
        {"Vela2", "ImageSizeCropOn", nullptr, {7}},
        {"Vela2", "BatteryDisplayType", nullptr, {3}},
        {"Vela2", "BlackImageTone", nullptr, blackImageTone},
        {"Vela2", "ImageSize", nullptr, {14, 7,  8,  9,  15, 16, 17, 18, 4,  5, 6,
                                         19, 20, 21, 10, 1,  2,  3,  11, 12, 13}},
        {"Vela2", "SmoothSkinEffect", nullptr, {3, 2, 1}},
        {"Vela2", "Tessiva", nullptr, {1, 2, 3, 11, 4, 5, 16, 12, 13, 14, 15, 6, 7, 8, 9, 10}},
        {"Vela2", "WideDynamicRange", nullptr, {0x8000, 2, 1, 0}},
        {"Vela2", "CustomWBSize", nullptr, sizes6},
        {"Vela2", "CustomWBSize", "CUSTOM_WB_SIZE_SCALE_W", scales6},
        {"Vela2", "CustomWBSize", "CUSTOM_WB_SIZE_SCALE_H", scales6},
        {"Vela2", "Zoom", nullptr, {100, 160, 250, 400, 600, 800, 1000, 1600, 2400}},
        {"Vela2", "Zoom", "ZOOM_SLIDER_INDEX", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"Vela2", "Zoom", "THROUGH_ZOOM", {1, 1, 2, 4, 4, 5, 5, 6, 11}},
        {"Vela2",
         "Zoom",
         "APP_ZOOM",
         {100000000, 160000000, 100000000, 100000000, 150000000, 100000000, 125000000, 100000000, 100000000}},
        {"Vela2", "ZoomCropOn", nullptr, {100, 130, 200, 330, 490, 660, 820, 1310, 1970}},
        {"Vela2", "ZoomCropOn", "ZOOM_SLIDER_INDEX", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"Vela2", "ZoomCropOn", "THROUGH_ZOOM", {1, 1, 7, 8, 8, 9, 9, 10, 12}},
        {"Vela2",
         "ZoomCropOn",
         "APP_ZOOM",
         {100000000, 130000000, 100000000, 100000000, 148484848, 100000000, 124242424, 100000000, 100000000}},
        {"Vela2v2", "BlueEffect", nullptr, {3, 2, 1}},
        {"Vela2v2", "GrainEffect", nullptr, {5, 4, 7, 3, 2, 1}},
        {"Vela2v2", "RAWCompression", nullptr, {1, 2, 3}},
        {"Vela2v2", "Tessiva", nullptr, {1, 2, 3, 11, 4, 5, 17, 16, 18, 12, 13, 14, 15, 6, 7, 8, 9, 10}},
        {"Vela3v2", "SmoothSkinEffect", nullptr, {3, 2, 1}},
        {"Vela3v2", "Tessiva", nullptr, tessiva17},
        {"Vela4", "ClarityMode", nullptr, {50, 40, 30, 20, 10, 0, -10, -20, -30, -40, -50}},
        {"Vela4", "FocusLimiterMode", nullptr, {1, 2, 3, 4}},
        {"Vela4", "HighLightTone", nullptr, tone13},
        {"Vela4", "Mode", nullptr, {1, 2, 3, 4, 5, 6, 7, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107}},
        {"Vela4", "PerformanceSettings", nullptr, {6, 3, 4, 5, 1}},
        {"Vela4", "ShadowTone", nullptr, tone13},
        {"Vela4", "Tessiva", nullptr, {1, 2, 3, 11, 4, 5, 17, 19, 16, 12, 13, 14, 15, 6, 7, 8, 9, 10}},
        {"Vela5", "Zoom", nullptr, {100, 160, 250, 400, 600, 830, 1000, 1700}},
        {"Vela5", "Zoom", "ZOOM_SLIDER_INDEX", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Vela5", "Zoom", "THROUGH_ZOOM", {1, 1, 2, 4, 4, 13, 13, 14}},
        {"Vela5",
         "Zoom",
         "APP_ZOOM",
         {100000000, 160000000, 100000000, 100000000, 150000000, 100000000, 120481928, 100000000}},
        {"Vela5", "ZoomCropOn", nullptr, {100, 130, 200, 330, 490, 680, 820, 1400}},
        {"Vela5", "ZoomCropOn", "ZOOM_SLIDER_INDEX", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Vela5", "ZoomCropOn", "THROUGH_ZOOM", {1, 1, 7, 8, 8, 15, 15, 16}},
        {"Vela5",
         "ZoomCropOn",
         "APP_ZOOM",
         {100000000, 130000000, 100000000, 100000000, 148484848, 100000000, 120588235, 100000000}},
    };
    Objects series;
    for (const auto& c : cases) {
        // Compares the list as a whole, so a value in the wrong place fails just as a wrong value
        // does.
        EXPECT_EQ(Values(series[c.name], c.key, c.field), c.values)
            << c.name << ' ' << c.key << ' ' << (c.field ? c.field : "");
    }
}

// The order of the grids' records: image size by image size with the zoom or live-view columns
// in order; "AFAreaPoint" the single-point records grid by grid, the zone records aspect ratio
// by aspect ratio with the zone sizes 17 to 20, then the wide records.
TEST(ZrmSeries, GridRecordsInStorageOrder) {
    // The stored order of the image sizes, which is not numeric. 17 sizes by 7 zooms give the 119
    // records of "ZoomAFAreaRange" in kChanged, and by 3 live-view sizes the 51 of
    // "BlackBeltSize".
    const List sizes17 = {14, 10, 7, 4, 1, 8, 5, 2, 9, 6, 3, 15, 11, 16, 12, 17, 13};
    // The 17 sizes with 18, 19, 20 and 21 put in right after 14, 15, 16 and 17. By 8 zooms this
    // gives 168 records, and by 3 live-view sizes 63.
    const List sizes21 = {14, 18, 10, 7, 4, 1, 8, 5, 2, 9, 6, 3, 15, 19, 11, 16, 20, 12, 17, 21, 13};
    const struct {
        const char* name;
        const char* key;
        List rows;
        // The second key of the grid: zooms, or live-view size codes for "BlackBeltSize". The zoom
        // columns start at the second zoom, because 100 has no AF-area record.
        List columns;
    } grids[] = {
        {"Vela1", "ZoomAFAreaRange", sizes17, {160, 250, 400, 600, 800, 1000, 1600}},
        {"Vela1", "BlackBeltSize", sizes17, {1, 2, 3}},
        {"Vela1v3", "ZoomAFAreaRangeCropOn", {7}, {130, 200, 330, 490, 660, 820, 1310}},
        {"Vela2", "ZoomAFAreaRange", sizes21, {160, 250, 400, 600, 800, 1000, 1600, 2400}},
        {"Vela2", "ZoomAFAreaRangeCropOn", {7}, {130, 200, 330, 490, 660, 820, 1310, 1970}},
        {"Vela2", "BlackBeltSize", sizes21, {1, 2, 3}},
        {"Vela4", "ZoomAFAreaRange", sizes21, {160, 250, 400, 600, 800, 1000, 1600, 2400}},
        {"Vela4", "ZoomAFAreaRangeCropOn", {7}, {130, 200, 330, 490, 660, 820, 1310, 1970}},
        {"Vela5", "ZoomAFAreaRange", sizes17, {160, 250, 400, 600, 830, 1000, 1700}},
        {"Vela5", "ZoomAFAreaRangeCropOn", {7}, {130, 200, 330, 490, 680, 820, 1400}},
    };
    Objects series;
    for (const auto& g : grids) {
        // The two keys of each expected record, held in two parallel lists. The nested loops run
        // the columns fastest, so the first entries for Vela1 are 14 with 160, then 14 with 250.
        List vals, params;
        for (int64_t row : g.rows)
            for (int64_t column : g.columns) {
                vals.push_back(row);
                params.push_back(column);
            }
        EXPECT_EQ(Values(series[g.name], g.key), vals) << g.name << ' ' << g.key;
        // Together with the check above this fixes both keys of every record, position by
        // position, and so rules out extra, absent and swapped records.
        EXPECT_EQ(Values(series[g.name], g.key, "_PARAM1"), params) << g.name << ' ' << g.key;
    }

    using Keys = std::array<int64_t, 5>;
    // Width and height in stored order; the loops below rely on it.
    const std::array<std::array<int64_t, 2>, 7> aspects = {
        {{4, 3}, {3, 2}, {16, 9}, {1, 1}, {65, 24}, {5, 4}, {7, 6}}};
    // The full key list: 2 grids by 7 ratios for the single points is 14, 7 ratios by 4 zones is
    // 28, and 7 wide records bring it to the 49 in kChanged.
    std::vector<Keys> order;
    for (int64_t grid : {3, 4})
        for (auto [w, h] : aspects) order.push_back({grid, 0x8001, w, h, 1});
    // Here the ratio is the outer loop and the zone the inner one, so four zone records of a ratio
    // lie together. In the single-point part above the grid is the outer loop.
    for (auto [w, h] : aspects)
        for (int64_t zone : {17, 18, 19, 20}) order.push_back({3, 0x8002, w, h, zone});
    for (auto [w, h] : aspects) order.push_back({3, 0x8003, w, h, 1});
    // These are the two classes that store the table; the rest inherit it from one of them.
    for (const char* name : {"Vela1", "Vela2"}) {
        std::vector<Keys> stored;
        // at() throws when a field is absent, so this also requires all five keys in each record.
        for (const KVRecord& r : series[name].m_Tables.at("AFAreaPoint"))
            stored.push_back(
                {r.at("_VAL"), r.at("_PARAM1"), r.at("_PARAM2"), r.at("_PARAM3"), r.at("_PARAM4")});
        EXPECT_EQ(stored, order) << name;
    }
}

// A lookup in every row and every column of every grid where a class stores it, as the camera
// object looks it up; each case gives all of the cell's results.
TEST(ZrmSeries, LookupsInEveryRowAndColumnOfEveryGrid) {
    // The result fields asked for each table. Their order sets the meaning of the values in the
    // cases: for "BlackBeltSize" the four numbers are left, right, top and bottom, so {0, 0, 14,
    // 14} means nothing at the sides and 14 above and below.
    const std::map<std::string, std::vector<const char*>> results = {
        {"ZoomAFAreaRange", {"AFAREA_RANGE_X", "AFAREA_RANGE_Y"}},
        {"ZoomAFAreaRangeCropOn", {"AFAREA_RANGE_X", "AFAREA_RANGE_Y"}},
        {"BlackBeltSize", {"BLACKBELT_LEFT", "BLACKBELT_RIGHT", "BLACKBELT_TOP", "BLACKBELT_BOTTOM"}},
        {"AFAreaPoint", {"AFAREA_POINT_X", "AFAREA_POINT_Y", "AFAREA_RANGE_MAX_X", "AFAREA_RANGE_MAX_Y"}},
        {"ValidateAFArea", {"VALIDATE_AFAREA_W", "VALIDATE_AFAREA_H"}},
    };
    const struct {
        const char* name;
        const char* key;
        // The lookup keys in the order "_VAL", "_PARAM1" and so on: two for the image-size grids,
        // three for "ValidateAFArea", five for "AFAreaPoint".
        List keys;
        // One number for each field that the map above lists for the table, in that order. A list
        // that is too short or too long fails the comparison.
        List values;
    } cases[] = {
        // Image size, zoom.
        {"Vela1", "ZoomAFAreaRange", {14, 160}, {12, 8}},
        {"Vela1", "ZoomAFAreaRange", {14, 400}, {20, 14}},
        {"Vela1", "ZoomAFAreaRange", {10, 250}, {16, 12}},
        {"Vela1", "ZoomAFAreaRange", {7, 400}, {20, 12}},
        {"Vela1", "ZoomAFAreaRange", {4, 600}, {20, 12}},
        {"Vela1", "ZoomAFAreaRange", {1, 800}, {24, 12}},
        {"Vela1", "ZoomAFAreaRange", {8, 1000}, {24, 12}},
        {"Vela1", "ZoomAFAreaRange", {5, 1600}, {24, 12}},
        {"Vela1", "ZoomAFAreaRange", {2, 160}, {12, 6}},
        {"Vela1", "ZoomAFAreaRange", {9, 250}, {16, 12}},
        {"Vela1", "ZoomAFAreaRange", {6, 250}, {12, 12}},
        {"Vela1", "ZoomAFAreaRange", {6, 400}, {16, 14}},
        {"Vela1", "ZoomAFAreaRange", {3, 600}, {16, 14}},
        {"Vela1", "ZoomAFAreaRange", {15, 800}, {24, 8}},
        {"Vela1", "ZoomAFAreaRange", {11, 1000}, {24, 8}},
        {"Vela1", "ZoomAFAreaRange", {16, 1600}, {20, 16}},
        {"Vela1", "ZoomAFAreaRange", {12, 160}, {10, 8}},
        {"Vela1", "ZoomAFAreaRange", {17, 250}, {16, 12}},
        {"Vela1", "ZoomAFAreaRange", {13, 400}, {20, 14}},
        {"Vela2", "ZoomAFAreaRange", {14, 160}, {12, 8}},
        {"Vela2", "ZoomAFAreaRange", {18, 250}, {16, 12}},
        {"Vela2", "ZoomAFAreaRange", {18, 2400}, {24, 16}},
        {"Vela2", "ZoomAFAreaRange", {10, 400}, {20, 16}},
        {"Vela2", "ZoomAFAreaRange", {7, 600}, {20, 16}},
        {"Vela2", "ZoomAFAreaRange", {4, 800}, {24, 16}},
        {"Vela2", "ZoomAFAreaRange", {1, 1000}, {24, 16}},
        {"Vela2", "ZoomAFAreaRange", {8, 1600}, {24, 12}},
        {"Vela2", "ZoomAFAreaRange", {5, 2400}, {24, 12}},
        {"Vela2", "ZoomAFAreaRange", {2, 160}, {12, 6}},
        {"Vela2", "ZoomAFAreaRange", {9, 250}, {16, 12}},
        {"Vela2", "ZoomAFAreaRange", {6, 250}, {12, 12}},
        {"Vela2", "ZoomAFAreaRange", {6, 400}, {16, 16}},
        {"Vela2", "ZoomAFAreaRange", {3, 600}, {16, 16}},
        {"Vela2", "ZoomAFAreaRange", {15, 800}, {24, 8}},
        {"Vela2", "ZoomAFAreaRange", {19, 1000}, {24, 8}},
        {"Vela2", "ZoomAFAreaRange", {11, 1600}, {24, 8}},
        {"Vela2", "ZoomAFAreaRange", {16, 2400}, {20, 16}},
        {"Vela2", "ZoomAFAreaRange", {20, 160}, {10, 8}},
        {"Vela2", "ZoomAFAreaRange", {12, 250}, {16, 12}},
        {"Vela2", "ZoomAFAreaRange", {17, 400}, {20, 16}},
        {"Vela2", "ZoomAFAreaRange", {21, 600}, {20, 16}},
        {"Vela2", "ZoomAFAreaRange", {13, 800}, {20, 16}},
        // The ZRM9A's other zoom columns are the ZRM 9's; its zoom 250 is asked in every row below.
        {"Vela4", "ZoomAFAreaRange", {14, 160}, {12, 8}},
        {"Vela4", "ZoomAFAreaRange", {18, 400}, {20, 16}},
        {"Vela4", "ZoomAFAreaRange", {10, 600}, {20, 16}},
        {"Vela4", "ZoomAFAreaRange", {7, 800}, {24, 16}},
        {"Vela4", "ZoomAFAreaRange", {8, 1000}, {24, 12}},
        {"Vela4", "ZoomAFAreaRange", {9, 1600}, {16, 16}},
        {"Vela4", "ZoomAFAreaRange", {15, 2400}, {24, 8}},
        {"Vela5", "ZoomAFAreaRange", {14, 830}, {24, 16}},
        {"Vela5", "ZoomAFAreaRange", {10, 1700}, {24, 16}},
        {"Vela5", "ZoomAFAreaRange", {7, 160}, {12, 8}},
        {"Vela5", "ZoomAFAreaRange", {4, 250}, {16, 12}},
        {"Vela5", "ZoomAFAreaRange", {1, 400}, {20, 12}},
        {"Vela5", "ZoomAFAreaRange", {8, 600}, {20, 12}},
        {"Vela5", "ZoomAFAreaRange", {5, 830}, {24, 12}},
        {"Vela5", "ZoomAFAreaRange", {2, 1000}, {24, 12}},
        {"Vela5", "ZoomAFAreaRange", {9, 1700}, {16, 16}},
        {"Vela5", "ZoomAFAreaRange", {6, 160}, {8, 8}},
        {"Vela5", "ZoomAFAreaRange", {3, 250}, {12, 12}},
        {"Vela5", "ZoomAFAreaRange", {15, 400}, {20, 8}},
        {"Vela5", "ZoomAFAreaRange", {11, 600}, {20, 8}},
        {"Vela5", "ZoomAFAreaRange", {16, 830}, {20, 16}},
        {"Vela5", "ZoomAFAreaRange", {12, 1000}, {20, 16}},
        {"Vela5", "ZoomAFAreaRange", {17, 1700}, {20, 16}},
        {"Vela5", "ZoomAFAreaRange", {13, 160}, {10, 8}},
        // The large 3:2 size with crop mode on, zoom.
        {"Vela1v3", "ZoomAFAreaRangeCropOn", {7, 130}, {8, 6}},
        {"Vela1v3", "ZoomAFAreaRangeCropOn", {7, 200}, {20, 12}},
        {"Vela1v3", "ZoomAFAreaRangeCropOn", {7, 330}, {24, 12}},
        {"Vela1v3", "ZoomAFAreaRangeCropOn", {7, 490}, {24, 12}},
        {"Vela1v3", "ZoomAFAreaRangeCropOn", {7, 660}, {24, 12}},
        {"Vela1v3", "ZoomAFAreaRangeCropOn", {7, 820}, {24, 12}},
        {"Vela1v3", "ZoomAFAreaRangeCropOn", {7, 1310}, {24, 12}},
        {"Vela2", "ZoomAFAreaRangeCropOn", {7, 130}, {8, 6}},
        {"Vela2", "ZoomAFAreaRangeCropOn", {7, 200}, {20, 14}},
        {"Vela2", "ZoomAFAreaRangeCropOn", {7, 330}, {24, 16}},
        {"Vela2", "ZoomAFAreaRangeCropOn", {7, 490}, {24, 16}},
        {"Vela2", "ZoomAFAreaRangeCropOn", {7, 660}, {24, 16}},
        {"Vela2", "ZoomAFAreaRangeCropOn", {7, 820}, {24, 16}},
        {"Vela2", "ZoomAFAreaRangeCropOn", {7, 1310}, {24, 16}},
        {"Vela2", "ZoomAFAreaRangeCropOn", {7, 1970}, {24, 16}},
        {"Vela4", "ZoomAFAreaRangeCropOn", {7, 130}, {8, 6}},
        {"Vela4", "ZoomAFAreaRangeCropOn", {7, 200}, {16, 12}},
        {"Vela4", "ZoomAFAreaRangeCropOn", {7, 330}, {24, 16}},
        {"Vela4", "ZoomAFAreaRangeCropOn", {7, 490}, {24, 16}},
        {"Vela4", "ZoomAFAreaRangeCropOn", {7, 660}, {24, 16}},
        {"Vela4", "ZoomAFAreaRangeCropOn", {7, 820}, {24, 16}},
        {"Vela4", "ZoomAFAreaRangeCropOn", {7, 1310}, {24, 16}},
        {"Vela4", "ZoomAFAreaRangeCropOn", {7, 1970}, {24, 16}},
        {"Vela5", "ZoomAFAreaRangeCropOn", {7, 130}, {8, 6}},
        {"Vela5", "ZoomAFAreaRangeCropOn", {7, 200}, {20, 12}},
        {"Vela5", "ZoomAFAreaRangeCropOn", {7, 330}, {24, 12}},
        {"Vela5", "ZoomAFAreaRangeCropOn", {7, 490}, {24, 12}},
        {"Vela5", "ZoomAFAreaRangeCropOn", {7, 680}, {24, 12}},
        {"Vela5", "ZoomAFAreaRangeCropOn", {7, 820}, {24, 12}},
        {"Vela5", "ZoomAFAreaRangeCropOn", {7, 1400}, {24, 12}},
        // Image size, live-view size.
        {"Vela1", "BlackBeltSize", {14, 1}, {0, 0, 0, 0}},
        {"Vela1", "BlackBeltSize", {10, 2}, {0, 0, 0, 0}},
        {"Vela1", "BlackBeltSize", {7, 3}, {0, 0, 14, 14}},
        {"Vela1", "BlackBeltSize", {4, 1}, {0, 0, 44, 44}},
        {"Vela1", "BlackBeltSize", {1, 2}, {0, 0, 28, 28}},
        {"Vela1", "BlackBeltSize", {8, 3}, {0, 0, 30, 30}},
        {"Vela1", "BlackBeltSize", {5, 1}, {0, 0, 96, 96}},
        {"Vela1", "BlackBeltSize", {2, 2}, {0, 0, 60, 60}},
        {"Vela1", "BlackBeltSize", {9, 3}, {40, 40, 0, 0}},
        {"Vela1", "BlackBeltSize", {6, 1}, {128, 128, 0, 0}},
        {"Vela1", "BlackBeltSize", {3, 2}, {80, 80, 0, 0}},
        {"Vela1", "BlackBeltSize", {15, 3}, {0, 0, 62, 62}},
        {"Vela1", "BlackBeltSize", {11, 1}, {0, 0, 196, 196}},
        {"Vela1", "BlackBeltSize", {16, 2}, {20, 20, 0, 0}},
        {"Vela1", "BlackBeltSize", {12, 3}, {10, 10, 0, 0}},
        {"Vela1", "BlackBeltSize", {17, 1}, {64, 64, 0, 0}},
        {"Vela1", "BlackBeltSize", {13, 2}, {40, 40, 0, 0}},
        {"Vela2", "BlackBeltSize", {18, 1}, {0, 0, 0, 0}},
        {"Vela2", "BlackBeltSize", {19, 1}, {0, 0, 196, 196}},
        {"Vela2", "BlackBeltSize", {19, 2}, {0, 0, 122, 122}},
        {"Vela2", "BlackBeltSize", {20, 2}, {20, 20, 0, 0}},
        {"Vela2", "BlackBeltSize", {20, 3}, {10, 10, 0, 0}},
        {"Vela2", "BlackBeltSize", {21, 1}, {64, 64, 0, 0}},
        {"Vela2", "BlackBeltSize", {21, 3}, {20, 20, 0, 0}},
        {"Vela2", "BlackBeltSize", {9, 1}, {128, 128, 0, 0}},
        // Grid, AF mode, aspect width and height, focus size.
        // The ZRM 9's 3:2 records, each the 4:3 one's results; the others are the ZRM 5A's.
        {"Vela2", "AFAreaPoint", {3, 0x8001, 3, 2, 1}, {13, 9, 6, 4}},
        {"Vela2", "AFAreaPoint", {4, 0x8001, 3, 2, 1}, {25, 17, 12, 8}},
        {"Vela2", "AFAreaPoint", {3, 0x8002, 3, 2, 17}, {13, 9, 5, 3}},
        {"Vela2", "AFAreaPoint", {3, 0x8002, 3, 2, 18}, {13, 9, 4, 3}},
        {"Vela2", "AFAreaPoint", {3, 0x8002, 3, 2, 19}, {13, 9, 4, 2}},
        {"Vela2", "AFAreaPoint", {3, 0x8002, 3, 2, 20}, {13, 9, 3, 1}},
        {"Vela2", "AFAreaPoint", {3, 0x8003, 3, 2, 1}, {13, 9, 6, 4}},
        {"Vela2", "AFAreaPoint", {4, 0x8001, 4, 3, 1}, {25, 17, 12, 8}},
        {"Vela2", "AFAreaPoint", {3, 0x8001, 16, 9, 1}, {13, 7, 6, 3}},
        {"Vela2", "AFAreaPoint", {3, 0x8002, 1, 1, 17}, {9, 9, 3, 3}},
        {"Vela2", "AFAreaPoint", {3, 0x8002, 65, 24, 18}, {13, 5, 4, 1}},
        {"Vela2", "AFAreaPoint", {3, 0x8002, 5, 4, 19}, {11, 9, 3, 2}},
        {"Vela2", "AFAreaPoint", {3, 0x8002, 7, 6, 20}, {11, 9, 2, 1}},
        // Aspect width and height, grid.
        {"Vela1", "ValidateAFArea", {4, 3, 3}, {9100000, 8800000}},
        {"Vela1", "ValidateAFArea", {3, 2, 3}, {9100000, 7378823}},
        {"Vela1", "ValidateAFArea", {16, 9, 3}, {9100000, 8718861}},
        {"Vela1", "ValidateAFArea", {1, 1, 3}, {8400000, 8400000}},
        {"Vela1", "ValidateAFArea", {65, 24, 3}, {9100000, 9479166}},
        {"Vela1", "ValidateAFArea", {5, 4, 3}, {8191489, 8800000}},
        {"Vela1", "ValidateAFArea", {7, 6, 3}, {8800000, 8800000}},
        {"Vela1", "ValidateAFArea", {4, 3, 4}, {8750000, 7933333}},
        {"Vela1", "ValidateAFArea", {3, 2, 4}, {8750000, 6851760}},
        {"Vela1", "ValidateAFArea", {16, 9, 4}, {8750000, 8066480}},
        {"Vela1", "ValidateAFArea", {1, 1, 4}, {7933333, 7933333}},
        {"Vela1", "ValidateAFArea", {65, 24, 4}, {8750000, 8531249}},
        {"Vela1", "ValidateAFArea", {5, 4, 4}, {7819148, 7933333}},
        {"Vela1", "ValidateAFArea", {7, 6, 4}, {8400000, 7933333}},
        {"Vela2", "ValidateAFArea", {3, 2, 3}, {9100000, 9459459}},
        {"Vela2", "ValidateAFArea", {3, 2, 4}, {8750000, 8933934}},
        {"Vela2", "ValidateAFArea", {4, 3, 3}, {9100000, 8800000}},
        {"Vela2", "ValidateAFArea", {7, 6, 4}, {8400000, 7933333}},
    };
    Objects series;
    for (const auto& c : cases) {
        List values;
        // One lookup per result field with the same keys. A table name that is absent from the map
        // makes at() throw, so a new kind of grid needs an entry there first.
        for (const char* field : results.at(c.key))
            values.push_back(Lookup(series[c.name], c.key, field, c.keys));
        EXPECT_EQ(values, c.values) << c.name << ' ' << c.key << KeysText(c.keys);
    }

    // The ZRM9A's zoom-250 cells: 14/10, and 14/8 for the 65:24 sizes.
    for (int64_t size : {14, 18, 10, 7, 4, 1, 8, 5, 2, 9, 6, 3, 15, 19, 11, 16, 20, 12, 17, 21, 13}) {
        // These three sizes keep 8 down at zoom 250, the height they also have in the sampled
        // cells at other zooms: {15, 800}, {19, 1000} and {11, 1600} all give 24 by 8.
        const bool wide = size == 15 || size == 19 || size == 11;
        // Vela2v4 inherits the grid from Vela4. Vela5 is left out because it stores another grid,
        // in which size 4 at zoom 250 gives 16 by 12.
        for (const char* name : {"Vela4", "Vela2v4"}) {
            EXPECT_EQ(Param(series[name], "ZoomAFAreaRange", "AFAREA_RANGE_X", size, 250), 14)
                << name << ' ' << size;
            // The down value is what tells the wide sizes apart; the across value is 14 for every
            // size.
            EXPECT_EQ(Param(series[name], "ZoomAFAreaRange", "AFAREA_RANGE_Y", size, 250), wide ? 8 : 10)
                << name << ' ' << size;
        }
    }
}

// Every cell of the ZRM 5A's "AFAreaPoint" grid, and the ZRM 9's, whose 3:2 cells carry the
// 4:3 results.
TEST(ZrmSeries, EveryAFAreaPointCell) {
    // The order must match the columns of the rows below, and index 1 must stay 3:2, since the
    // choice of the expected cell tests for that number.
    const std::array<std::array<int64_t, 2>, 7> aspects = {
        {{4, 3}, {3, 2}, {16, 9}, {1, 1}, {65, 24}, {5, 4}, {7, 6}}};
    using Cell = std::array<int64_t, 4>;  // points across and down, greatest offsets across and down
    const struct {
        // The keys of a row apart from the ratio. In the stored record the grid comes first and
        // the focus size last, with the ratio's width and height between the mode and the size.
        int64_t grid, mode, size;
        // In the single-point and wide rows the greatest offset is half of the points less one: 13
        // gives 6 and 9 gives 4. The zones take off their reach to each side: 17 one, 19 two, 20
        // three, and 18 two across and one down. So 13 by 9 gives 5, 3 for zone 17 and 3, 1 for
        // zone 20. At 65:24 zone 20 would come to 2 - 3 = -1 down, and the cell holds 0.
        std::array<Cell, 7> cells;
    } rows[] = {
        // clang-format off
        //                 4:3              3:2              16:9             1:1            65:24           5:4              7:6
        {3, 0x8001, 1,  {{{13, 9, 6, 4},   {13, 7, 6, 3},   {13, 7, 6, 3},   {9, 9, 4, 4},  {13, 5, 6, 2},  {11, 9, 5, 4},   {11, 9, 5, 4}}}},
        {4, 0x8001, 1,  {{{25, 17, 12, 8}, {25, 13, 12, 6}, {25, 13, 12, 6}, {17, 17, 8, 8}, {25, 9, 12, 4}, {21, 17, 10, 8}, {21, 17, 10, 8}}}},
        {3, 0x8002, 17, {{{13, 9, 5, 3},   {13, 7, 5, 2},   {13, 7, 5, 2},   {9, 9, 3, 3},  {13, 5, 5, 1},  {11, 9, 4, 3},   {11, 9, 4, 3}}}},
        {3, 0x8002, 18, {{{13, 9, 4, 3},   {13, 7, 4, 2},   {13, 7, 4, 2},   {9, 9, 2, 3},  {13, 5, 4, 1},  {11, 9, 3, 3},   {11, 9, 3, 3}}}},
        {3, 0x8002, 19, {{{13, 9, 4, 2},   {13, 7, 4, 1},   {13, 7, 4, 1},   {9, 9, 2, 2},  {13, 5, 4, 0},  {11, 9, 3, 2},   {11, 9, 3, 2}}}},
        {3, 0x8002, 20, {{{13, 9, 3, 1},   {13, 7, 3, 0},   {13, 7, 3, 0},   {9, 9, 1, 1},  {13, 5, 3, 0},  {11, 9, 2, 1},   {11, 9, 2, 1}}}},
        {3, 0x8003, 1,  {{{13, 9, 6, 4},   {13, 7, 6, 3},   {13, 7, 6, 3},   {9, 9, 4, 4},  {13, 5, 6, 2},  {11, 9, 5, 4},   {11, 9, 5, 4}}}},
        // clang-format on
    };
    // In the order of the four numbers of a Cell, as the loop below uses one index for both.
    const char* fields[] = {"AFAREA_POINT_X", "AFAREA_POINT_Y", "AFAREA_RANGE_MAX_X", "AFAREA_RANGE_MAX_Y"};
    const struct {
        const char* name;
        // True for Vela2 and the classes that inherit the table from it; the classes that have it
        // from Vela1 use their own 3:2 cells.
        bool threeTwoAsFourThree;
    } classes[] = {{"Vela1", false}, {"Vela1v4", false}, {"Vela3v2", false},
                   {"Vela2", true},  {"Vela4", true},    {"Vela5", true}};
    Objects series;
    for (const auto& c : classes)
        for (const auto& row : rows)
            for (size_t a = 0; a < aspects.size(); ++a) {
                const auto [w, h] = aspects[a];
                // For a class with the flag, column 1 is replaced by column 0. Grid 3 in
                // single-point mode at 3:2 then expects {13, 9, 6, 4} instead of {13, 7, 6, 3}.
                // The lookup itself still asks for 3:2.
                const Cell& expected = row.cells[a == 1 && c.threeTwoAsFourThree ? 0 : a];
                Cell got;
                // Four separate lookups with the same five keys, one for each number of the cell.
                for (size_t f = 0; f < got.size(); ++f)
                    got[f] =
                        Param(series[c.name], "AFAreaPoint", fields[f], row.grid, row.mode, w, h, row.size);
                EXPECT_EQ(got, expected) << c.name << KeysText({row.grid, row.mode, w, h, row.size});
            }
}

// The tables given as changes of another hold the other's records apart from the cells named:
// same keys in the same order, and only the named records with other results.
TEST(ZrmSeries, TablesDerivedFromAnother) {
    // The keys of a record, and the record itself.
    auto keysOf = [](const KVRecord& r) {
        // Collects the key fields that the record has, in a fixed order, so two-key and five-key
        // tables work alike. Lists from one table can be compared because all its records have the
        // same fields.
        List k;
        for (const char* field : {"_VAL", "_PARAM1", "_PARAM2", "_PARAM3", "_PARAM4"})
            if (r.count(field)) k.push_back(r.at(field));
        return k;
    };
    const struct {
        const char* name;
        const char* from;
        const char* key;
        // The comparison runs both ways: a named record that did not change fails, and so does a
        // changed one that is not named.
        std::set<List> changed;  // the keys of the records with other results
        // Empty where the two tables have the same keys. For "BlackBeltSize" it holds the 12
        // records that the sizes 18 to 21 bring, three live-view sizes each.
        std::set<List> added;    // the keys of the records the other has not
    } cases[] = {
        {"Vela2",
         "Vela1",
         "AFAreaPoint",
         {{3, 0x8001, 3, 2, 1},
          {4, 0x8001, 3, 2, 1},
          {3, 0x8002, 3, 2, 17},
          {3, 0x8002, 3, 2, 18},
          {3, 0x8002, 3, 2, 19},
          {3, 0x8002, 3, 2, 20},
          {3, 0x8003, 3, 2, 1}},
         {}},
        {"Vela2", "Vela1", "ValidateAFArea", {{3, 2, 3}, {3, 2, 4}}, {}},
        {"Vela2",
         "Vela1",
         "BlackBeltSize",
         {},
         {{18, 1},
          {18, 2},
          {18, 3},
          {19, 1},
          {19, 2},
          {19, 3},
          {20, 1},
          {20, 2},
          {20, 3},
          {21, 1},
          {21, 2},
          {21, 3}}},
        {"Vela4",
         "Vela2",
         "ZoomAFAreaRange",
         {{14, 250}, {18, 250}, {10, 250}, {7, 250},  {4, 250},  {1, 250},  {8, 250},
          {5, 250},  {2, 250},  {9, 250},  {6, 250},  {3, 250},  {15, 250}, {19, 250},
          {11, 250}, {16, 250}, {20, 250}, {12, 250}, {17, 250}, {21, 250}, {13, 250}},
         {}},
        {"Vela4", "Vela2", "ZoomAFAreaRangeCropOn", {{7, 200}}, {}},
    };
    Objects series;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ' ' + c.key + " from " + c.from);
        const KVRecordList& mine = series[c.name].m_Tables.at(c.key);
        const KVRecordList& theirs = series[c.from].m_Tables.at(c.key);
        // Records by their keys. A repeated key would overwrite the earlier record here; the
        // invariants test makes sure that there is none.
        std::map<List, KVRecord> base;
        for (const KVRecord& r : theirs) base[keysOf(r)] = r;
        std::set<List> changed, added;
        // The other table's records in the order in which this one holds their keys. If it equals
        // the other table, nothing was dropped and nothing was moved.
        KVRecordList kept;
        for (const KVRecord& r : mine) {
            auto it = base.find(keysOf(r));
            if (it == base.end()) {
                added.insert(keysOf(r));
                // An added record has no counterpart, so it must not reach the comparison or the
                // order check.
                continue;
            }
            // Compares whole records. The keys are equal at this point, so a difference lies in
            // the results.
            if (it->second != r) changed.insert(keysOf(r));
            // Stores the other's record and not this one, so that a changed result does not
            // disturb the check of the order.
            kept.push_back(it->second);
        }
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(added, c.added);
        // Every record of the other is there, in the other's order.
        EXPECT_EQ(kept.size(), theirs.size());
        // Bounded by both sizes because the size check above does not stop the test when it fails.
        for (size_t i = 0; i < kept.size() && i < theirs.size(); ++i) EXPECT_EQ(kept[i], theirs[i]) << i;
    }
    // The ZRM5A II's AF-area grids are the ZRM 5A's cells under the zooms 830 and 1700 (crop:
    // 680 and 1400) in the places of 800 and 1600 (660 and 1310).
    const struct {
        const char* from;
        const char* key;
        // From the zoom in the older table to the one that takes its place. Zooms that are not
        // listed stay as they are.
        std::map<int64_t, int64_t> renamed;
    } renames[] = {
        {"Vela1", "ZoomAFAreaRange", {{800, 830}, {1600, 1700}}},
        {"Vela1v3", "ZoomAFAreaRangeCropOn", {{660, 680}, {1310, 1400}}},
    };
    for (const auto& r : renames) {
        // A copy, so that changing the zooms does not touch the shared object. The loop rewrites
        // just the zoom key: a record at 800 becomes one at 830 with its results as they were.
        KVRecordList expected = series[r.from].m_Tables.at(r.key);
        for (KVRecord& rec : expected)
            if (r.renamed.count(rec["_PARAM1"])) rec["_PARAM1"] = r.renamed.at(rec["_PARAM1"]);
        // Compares whole lists, so the new zooms must also stand at the places of the old ones.
        EXPECT_EQ(series["Vela5"].m_Tables.at(r.key), expected) << r.key;
    }
}

// The misses the models name.
TEST(ZrmSeries, LookupMisses) {
    Objects series;
    // All zooms that occur in the classes' full-size zoom lists, 100 included, so the misses below
    // hold for the whole row of a size and not just for one zoom.
    const List zooms = {100, 160, 250, 400, 600, 800, 830, 1000, 1600, 1700, 2400};
    // Zoom 100 has no AF-area range, with crop mode or without.
    for (const char* name :
         {"Vela1", "Vela1v4", "Vela2", "Vela2v2", "Vela3v2", "Vela4", "Vela2v4", "Vela5"}) {
        // Three sizes that every one of these grids does have, so the miss comes from the zoom and
        // not from the size.
        for (int64_t size : {14, 7, 13})
            EXPECT_EQ(Param(series[name], "ZoomAFAreaRange", "AFAREA_RANGE_X", size, 100), kFailed) << name;
        // In Vela1 this fails for another reason than in the rest: it has no such table at all.
        // The result is the same kFailed, so a caller cannot tell the two apart.
        EXPECT_EQ(Param(series[name], "ZoomAFAreaRangeCropOn", "AFAREA_RANGE_X", 7, 100), kFailed) << name;
    }
    // The ZRM5A II's grid has no medium size 18 to 21 and no zoom 800 or 1600, although its
    // image-size list offers the sizes; the ZRM 5A's grid has no medium size 18 to 21 either, but
    // the medium sizes 4, 5 and 6 that its list does not offer.
    for (int64_t zoom : zooms)
        for (int64_t size : {18, 19, 20, 21}) {
            // Asked for each zoom of the list, those of the ZRM 9 included, to show that no record
            // of these sizes was left over from the base's grid.
            EXPECT_EQ(Param(series["Vela5"], "ZoomAFAreaRange", "AFAREA_RANGE_Y", size, zoom), kFailed)
                << size;
            EXPECT_EQ(Param(series["Vela1"], "ZoomAFAreaRange", "AFAREA_RANGE_Y", size, zoom), kFailed)
                << size;
        }
    // The list has 21 sizes while the AF-area grid of the same class has 17. A size taken from the
    // list can therefore miss in the grid, and code that combines the two has to handle kFailed.
    EXPECT_EQ(Values(series["Vela5"], "ImageSize").size(), 21u);
    // The zooms that Vela5 replaced with 830 and 1700, and the ninth zoom of the classes it
    // derives from.
    for (int64_t zoom : {800, 1600, 2400}) {
        EXPECT_EQ(Param(series["Vela5"], "ZoomAFAreaRange", "AFAREA_RANGE_X", 14, zoom), kFailed) << zoom;
    }
    // The same for crop mode, where 680 and 1400 took the places of 660 and 1310, and 1970 is
    // gone.
    for (int64_t zoom : {660, 1310, 1970})
        EXPECT_EQ(Param(series["Vela5"], "ZoomAFAreaRangeCropOn", "AFAREA_RANGE_X", 7, zoom), kFailed)
            << zoom;
    // The size is known, but zoom 2400 came in with Vela2.
    EXPECT_EQ(Param(series["Vela1"], "ZoomAFAreaRange", "AFAREA_RANGE_X", 14, 2400), kFailed);
    for (int64_t size : {4, 5, 6})
        EXPECT_NE(Param(series["Vela1"], "ZoomAFAreaRange", "AFAREA_RANGE_X", size, 160), kFailed);
    // With crop mode on there is only the large 3:2 size.
    EXPECT_EQ(Param(series["Vela2"], "ZoomAFAreaRangeCropOn", "AFAREA_RANGE_X", 14, 130), kFailed);
    EXPECT_EQ(Param(series["Vela1"], "BlackBeltSize", "BLACKBELT_LEFT", 18, 1), kFailed);
    // Size 14 is there, but the live-view size codes start at 1; 0 does not stand for a default.
    EXPECT_EQ(Param(series["Vela1"], "BlackBeltSize", "BLACKBELT_LEFT", 14, 0), kFailed);

    // The 25x17 grid has no zone or wide record; the single-point and wide focus size is 1.
    for (const char* name : {"Vela1", "Vela2", "Vela4", "Vela5"}) {
        // The 25x17 grid holds records for mode 0x8001 alone, so each zone misses there.
        for (int64_t zone : {17, 18, 19, 20})
            EXPECT_EQ(Param(series[name], "AFAreaPoint", "AFAREA_POINT_X", 4, 0x8002, 4, 3, zone), kFailed)
                << name;
        EXPECT_EQ(Param(series[name], "AFAreaPoint", "AFAREA_POINT_X", 4, 0x8003, 4, 3, 1), kFailed) << name;
        // The focus size has to be given as 1 even though a single point has no choice of size; 0
        // is not taken as "any".
        EXPECT_EQ(Param(series[name], "AFAreaPoint", "AFAREA_POINT_X", 3, 0x8001, 4, 3, 0), kFailed) << name;
        // The reverse case: zone mode has the sizes 17 to 20, and the 1 of the other modes is not
        // among them.
        EXPECT_EQ(Param(series[name], "AFAreaPoint", "AFAREA_POINT_X", 3, 0x8002, 4, 3, 1), kFailed) << name;
        // The grid is the last key here, and just 3 and 4 exist.
        EXPECT_EQ(Param(series[name], "ValidateAFArea", "VALIDATE_AFAREA_W", 3, 2, 1), kFailed) << name;
    }

    // Tables a class does not have fail as for any unknown key, and their bits are clear.
    const struct {
        const char* name;
        const char* key;
        bool present;
        // The capability bit that must agree with the table's presence, or 0 where the row makes
        // no claim about a bit.
        uint64_t bit;
    } tables[] = {
        {"Vela1", "CropMode", false, MODELCAP_CROP_MODE},
        {"Vela1", "ImageSizeCropOn", false, MODELCAP_CROP_MODE},
        {"Vela1", "ZoomCropOn", false, MODELCAP_CROP_MODE},
        {"Vela1", "ZoomAFAreaRangeCropOn", false, MODELCAP_CROP_MODE},
        {"Vela1v3", "CropMode", true, MODELCAP_CROP_MODE},
        {"Vela2", "BlueEffect", false, MODELCAP_BLUE_EFFECT},
        {"Vela2v2", "BlueEffect", true, MODELCAP_BLUE_EFFECT},
        {"Vela2", "BlackImageTone", true, MODELCAP_BLACK_IMAGE_TONE},
        {"Vela2v2", "BlackImageTone", true, MODELCAP_BLACK_IMAGE_TONE},
        {"Vela1v31", "SmoothSkinEffect", false, MODELCAP_SMOOTH_SKIN_EFFECT},
        {"Vela3", "SmoothSkinEffect", false, MODELCAP_SMOOTH_SKIN_EFFECT},
        {"Vela1", "WideDynamicRange", false, MODELCAP_WIDE_DYNAMIC_RANGE},
        {"Vela2v2", "ClarityMode", false, MODELCAP_CLARITY},
        {"Vela4", "ClarityMode", true, MODELCAP_CLARITY},
        {"Vela5", "PerformanceSettings", true, 0},
        {"Vela2v4", "Mode", true, 0},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(std::string(t.name) + ' ' + t.key);
        // A present table gives its values and an absent one a list with kFailed alone.
        EXPECT_EQ(Values(series[t.name], t.key) != List{kFailed}, t.present);
        // Needed for the rows with 0: masking with 0 gives 0, which would read as "bit clear" and
        // fail for a table that is present.
        if (t.bit) {
            EXPECT_EQ((series[t.name].m_Capability & t.bit) != 0, t.present);
        }
    }
    // "BlackImageTone" is gone from the ZRM9A on, though its bit stays set there.
    for (const char* name : {"Vela4", "Vela2v4", "Vela5"}) {
        EXPECT_EQ(Values(series[name], "BlackImageTone"), List{kFailed}) << name;
        int64_t count = 0;
        // The same miss asked directly on the object: the call itself returns -1. What it leaves
        // in the count is not checked.
        EXPECT_EQ(series[name].GetValueList("BlackImageTone", nullptr, &count, nullptr), -1) << name;
    }
}

// Over every record of every table of every class: one set of fields per table, "_VAL" in
// each, no two records with the same keys; AF-area minimums the negatives of their maximums;
// the live-view size of each "BlackBeltSize" code; the medium sizes 18 to 21 of the image-size
// grids with the results of the large sizes 14 to 17; in the zoom tables "APP_ZOOM" the zoom over
// the first zoom of the same through-image zoom, rounded.
TEST(ZrmSeries, InvariantsOfEveryRecord) {
    // The width and height in pixels that every "BlackBeltSize" record must carry for its
    // live-view code.
    const std::map<int64_t, std::pair<int64_t, int64_t>> liveViewSizes = {
        {1, {1024, 768}}, {2, {640, 480}}, {3, {320, 240}}};
    for (const SeriesClass& c : Series()) {
        std::unique_ptr<CKVCameraDependent> m = c.make();
        for (const auto& [key, records] : m->m_Tables) {
            SCOPED_TRACE(std::string(c.name) + ' ' + key);
            // Fatal, because the first record is read next. It also states a rule: a removed table
            // loses its key and does not stay behind as an empty list.
            ASSERT_FALSE(records.empty());
            std::set<std::string> fields;
            // The first record sets the norm that the others are compared with.
            for (const auto& [field, value] : records.front()) fields.insert(field);
            EXPECT_EQ(fields.count("_VAL"), 1u);
            std::set<List> keys;
            // For each through-image zoom, the first zoom in the table that uses it. It starts
            // empty for every table, so "Zoom" and "ZoomCropOn" do not mix.
            std::map<int64_t, int64_t> firstZoom;
            for (const KVRecord& r : records) {
                std::set<std::string> these;
                List k;
                for (const auto& [field, value] : r) {
                    these.insert(field);
                    // Result fields are left out, so two records with the same keys and different
                    // results still count as a clash.
                    if (kKeyFields.count(field)) k.push_back(value);
                }
                EXPECT_EQ(these, fields);
                // insert() reports false in second when the key list is already there. Two such
                // records would leave it open which one a lookup should answer with.
                EXPECT_TRUE(keys.insert(k).second) << "two records with the keys" << KeysText(k);
                if (key == "AFAreaPoint") {
                    // The offsets run evenly to both sides of the centre: a maximum of 6 across
                    // needs a minimum of -6.
                    EXPECT_EQ(r.at("AFAREA_RANGE_MIN_X"), -r.at("AFAREA_RANGE_MAX_X"));
                    EXPECT_EQ(r.at("AFAREA_RANGE_MIN_Y"), -r.at("AFAREA_RANGE_MAX_Y"));
                }
                if (key == "BlackBeltSize") {
                    // Fatal, so that an unknown code is reported here and does not make at() throw
                    // on the next line.
                    ASSERT_EQ(liveViewSizes.count(r.at("_PARAM1")), 1u);
                    const auto [h, v] = liveViewSizes.at(r.at("_PARAM1"));
                    EXPECT_EQ(r.at("LIVEVIEW_SIZE_H"), h);
                    EXPECT_EQ(r.at("LIVEVIEW_SIZE_V"), v);
                }
                // Sizes below 18 have nothing to be compared with, so in the 17-size grids this
                // branch is not entered.
                if ((key == "ZoomAFAreaRange" || key == "BlackBeltSize") && r.at("_VAL") >= 18) {
                    KVRecord large = r;
                    // The record as the matching large size should have it: 18 becomes 14 and 21
                    // becomes 17, with the other key and all results kept. Exactly one record must
                    // equal it in full.
                    large["_VAL"] = r.at("_VAL") - 4;
                    EXPECT_EQ(std::count(records.begin(), records.end(), large), 1)
                        << "size " << r.at("_VAL");
                }
                if (key == "Zoom" || key == "ZoomCropOn") {
                    const int64_t zoom = r.at("_VAL");
                    // emplace() does not replace an entry that exists, and its iterator points to
                    // whichever value is in the map. So the first zoom of a group is kept and
                    // later ones get it back. This relies on the records running from the smallest
                    // zoom up.
                    const int64_t first = firstZoom.emplace(r.at("THROUGH_ZOOM"), zoom).first->second;
                    // Integer rounding to the nearest: adding half the divisor before the
                    // division. For Vela5, zoom 1000 with first zoom 830 gives (1000 * 200000000 +
                    // 830) / 1660 = 120481928, where plain division of 1000 * 100000000 by 830
                    // would give 120481927. The first zoom of a group gives 100000000.
                    EXPECT_EQ(r.at("APP_ZOOM"), (zoom * 200000000 + first) / (2 * first)) << "zoom " << zoom;
                }
            }
        }
    }
}

// Classes that must answer alike, apart from the model name: the ZRM 5B's two with the ZRM 5A's
// third and fourth firmware, and the ZRM 9 from firmware 4 with the ZRM9A in its tables (it
// differs in bits 18 and 29 and the white-balance list only).
TEST(ZrmSeries, ClassesThatEqualAnother) {
    const struct {
        const char* name;
        const char* as;
    } same[] = {{"Vela3", "Vela1v31"}, {"Vela3v2", "Vela1v4"}};
    for (const auto& s : same) {
        SCOPED_TRACE(std::string(s.name) + " as " + s.as);
        std::unique_ptr<CKVCameraDependent> a = Make(s.name), b = Make(s.as);
        // The names are checked here because ExpectSameObject does not compare them; they are the
        // one member in which these pairs are meant to differ.
        EXPECT_STREQ(a->GetModelName(), "ZRM 5B");
        EXPECT_STREQ(b->GetModelName(), "ZRM 5A");
        ExpectSameObject(*a, *b);
    }

    std::unique_ptr<CKVCameraDependent> zrm9 = Make("Vela2v4"), zrm9a = Make("Vela4");
    EXPECT_EQ(zrm9->m_Tables, zrm9a->m_Tables);
    // The class used for a ZRM 9 with the later firmware reports the other model's name, so the
    // name an object returns need not be the one the factory was asked for.
    EXPECT_STREQ(zrm9->GetModelName(), "ZRM9A");
    // The exclusive or leaves the bits in which the words differ: 0x3FBED7F and 0x23FFED7F give
    // 0x20040000, bits 18 and 29 and no other.
    EXPECT_EQ(zrm9->m_Capability ^ zrm9a->m_Capability, MODELCAP_WB_COLORTEMP_KELVIN | MODELCAP_MODE);
    EXPECT_EQ(zrm9->m_WBModeListType, 1);
    EXPECT_EQ(zrm9a->m_WBModeListType, 2);
    // Once the two known differences have been checked they are levelled out, so that the full
    // comparison can show that nothing else differs. This has to come after the checks above,
    // which need the original values.
    zrm9->m_Capability = zrm9a->m_Capability;
    zrm9->m_WBModeListType = zrm9a->m_WBModeListType;
    ExpectSameObject(*zrm9, *zrm9a);
}

// The factory's rules for the series' model names give objects with the series' words.
TEST(ZrmSeries, FactoryRowsGiveTheseWords) {
    const struct {
        const char* model;
        // Versions just below and at each limit, such as 2.99 and 3.00 or 3.09 and 3.10, so that a
        // limit moved by one step shows up. The empty text gives the ZRM9A the same class as
        // "1.00" does.
        const char* firmware;
        // The full class name, while the series table uses the part after the common prefix.
        const char* className;
        // Written out again instead of being looked up in Series(), which ties each model and
        // firmware directly to a number.
        uint64_t word;
        const char* modelName;
        size_t keys;
    } cases[] = {
        {"ZRM 5A", "2.99", "CKVCameraDependentVela1", 0x400C23, "ZRM 5A", 25},
        {"ZRM 5A", "3.00", "CKVCameraDependentVela1v3", 0x400C27, "ZRM 5A", 29},
        {"ZRM 5A", "3.09", "CKVCameraDependentVela1v3", 0x400C27, "ZRM 5A", 29},
        {"ZRM 5A", "3.10", "CKVCameraDependentVela1v31", 0x400C2F, "ZRM 5A", 29},
        {"ZRM 5A", "3.99", "CKVCameraDependentVela1v31", 0x400C2F, "ZRM 5A", 29},
        {"ZRM 5A", "4.00", "CKVCameraDependentVela1v4", 0x602C2F, "ZRM 5A", 30},
        {"ZRM 5A", "4.10", "CKVCameraDependentVela1v4", 0x602C2F, "ZRM 5A", 30},
        {"ZRM 9", "1.99", "CKVCameraDependentVela2", 0x406D7F, "ZRM 9", 33},
        {"ZRM 9", "2.00", "CKVCameraDependentVela2v2", 0x716D7F, "ZRM 9", 34},
        {"ZRM 9", "3.99", "CKVCameraDependentVela2v2", 0x716D7F, "ZRM 9", 34},
        {"ZRM 9", "4.00", "CKVCameraDependentVela2v4", 0x3FBED7F, "ZRM9A", 37},
        {"ZRM 5B", "1.99", "CKVCameraDependentVela3", 0x400C2F, "ZRM 5B", 29},
        {"ZRM 5B", "2.00", "CKVCameraDependentVela3v2", 0x602C2F, "ZRM 5B", 30},
        {"ZRM9A", "1.00", "CKVCameraDependentVela4", 0x23FFED7F, "ZRM9A", 37},
        {"ZRM9A", "", "CKVCameraDependentVela4", 0x23FFED7F, "ZRM9A", 37},
        {"ZRM5A II", "1.00", "CKVCameraDependentVela5", 0x237FED7F, "ZRM5A II", 37},
        {"ZRM5A II", "9.99", "CKVCameraDependentVela5", 0x237FED7F, "ZRM5A II", 37},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CKVCameraDependent> m(CKVCameraDependent::CreateInstance(c.model, c.firmware));
        SCOPED_TRACE(std::string(c.model) + ' ' + c.firmware);
        // Names the chosen class directly, which the other values cannot always do: Vela4 and
        // Vela2v4 share a model name and a table count, and Vela3 and Vela1v31 share a word and a
        // table count.
        EXPECT_STREQ(m->GetModelClass().className, c.className);
        EXPECT_EQ(m->m_Capability, c.word);
        EXPECT_STREQ(m->GetModelName(), c.modelName);
        EXPECT_EQ(m->m_Tables.size(), c.keys);
    }
}
