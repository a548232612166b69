// The model classes: the whole class tree, and the common and Pell-1 models with their words,
// members, tables and the lookups their cameras need.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvmodel/KVCameraDependentModels.h"
#include "model_lookups.h"

namespace {

// Gives every class a creator with one signature, so that a row can hold it as a plain function
// pointer. The caller owns the object and deletes it through the base pointer.
template <class T>
CKVCameraDependent* Make() {
    return new T;
}
// The cast also succeeds for an indirect base, so it proves ancestry only. That the base is the
// immediate one comes from the className comparison in the same loop.
template <class T>
bool Is(CKVCameraDependent* p) {
    return dynamic_cast<T*>(p) != nullptr;
}

// Reduces the tables to key and record count, so that one comparison of maps catches a missing
// table, an extra one and a wrong number of records.
std::map<std::string, size_t> TableSizes(const CKVCameraDependent& m) {
    std::map<std::string, size_t> sizes;
    for (const auto& [key, records] : m.m_Tables) sizes[key] = records.size();
    return sizes;
}

}  // namespace

// Every class with its base and model name; the description's chain names the same bases as
// the C++ classes.
TEST(ModelClassTree, EveryClassItsBaseAndModelName) {
    struct Row {
        CKVCameraDependent* (*make)();
        const char* name;
        const char* base;
        bool (*isBase)(CKVCameraDependent*);
        const char* modelName;
    };
    // A row with an empty base name is a class directly under CKVCameraDependent. Firmware
    // variants repeat the model name of their base: CKVCameraDependentPell1v52 still answers
    // "Pell-1", so the model name alone doesn't identify a class.
    const Row tree[] = {
        {Make<CKVCameraDependentCommon>, "CKVCameraDependentCommon", "", Is<CKVCameraDependent>, ""},
        {Make<CKVCameraDependentPell1>, "CKVCameraDependentPell1", "", Is<CKVCameraDependent>, "Pell-1"},
        {Make<CKVCameraDependentPell1v52>, "CKVCameraDependentPell1v52", "CKVCameraDependentPell1",
         Is<CKVCameraDependentPell1>, "Pell-1"},
        {Make<CKVCameraDependentVela1>, "CKVCameraDependentVela1", "", Is<CKVCameraDependent>, "ZRM 5A"},
        {Make<CKVCameraDependentVela1v3>, "CKVCameraDependentVela1v3", "CKVCameraDependentVela1",
         Is<CKVCameraDependentVela1>, "ZRM 5A"},
        {Make<CKVCameraDependentVela1v31>, "CKVCameraDependentVela1v31", "CKVCameraDependentVela1v3",
         Is<CKVCameraDependentVela1v3>, "ZRM 5A"},
        {Make<CKVCameraDependentVela1v4>, "CKVCameraDependentVela1v4", "CKVCameraDependentVela1v31",
         Is<CKVCameraDependentVela1v31>, "ZRM 5A"},
        {Make<CKVCameraDependentVela2>, "CKVCameraDependentVela2", "CKVCameraDependentVela1v31",
         Is<CKVCameraDependentVela1v31>, "ZRM 9"},
        {Make<CKVCameraDependentVela2v2>, "CKVCameraDependentVela2v2", "CKVCameraDependentVela2",
         Is<CKVCameraDependentVela2>, "ZRM 9"},
        {Make<CKVCameraDependentVela3>, "CKVCameraDependentVela3", "CKVCameraDependentVela1v31",
         Is<CKVCameraDependentVela1v31>, "ZRM 5B"},
        {Make<CKVCameraDependentVela3v2>, "CKVCameraDependentVela3v2", "CKVCameraDependentVela3",
         Is<CKVCameraDependentVela3>, "ZRM 5B"},
        {Make<CKVCameraDependentVela4>, "CKVCameraDependentVela4", "CKVCameraDependentVela2v2",
         Is<CKVCameraDependentVela2v2>, "ZRM9A"},
        {Make<CKVCameraDependentVela2v4>, "CKVCameraDependentVela2v4", "CKVCameraDependentVela4",
         Is<CKVCameraDependentVela4>, "ZRM9A"},
        {Make<CKVCameraDependentVela5>, "CKVCameraDependentVela5", "CKVCameraDependentVela4",
         Is<CKVCameraDependentVela4>, "ZRM5A II"},
        {Make<CKVCameraDependentPell2>, "CKVCameraDependentPell2", "", Is<CKVCameraDependent>, "Pell-2"},
        {Make<CKVCameraDependentPell2v2>, "CKVCameraDependentPell2v2", "CKVCameraDependentPell2",
         Is<CKVCameraDependentPell2>, "Pell-2"},
        {Make<CKVCameraDependentPell2v4>, "CKVCameraDependentPell2v4", "CKVCameraDependentPell2v2",
         Is<CKVCameraDependentPell2v2>, "Pell-2"},
        {Make<CKVCameraDependentPell2v5>, "CKVCameraDependentPell2v5", "CKVCameraDependentPell2v4",
         Is<CKVCameraDependentPell2v4>, "Pell-2"},
        {Make<CKVCameraDependentQuill2>, "CKVCameraDependentQuill2", "CKVCameraDependentPell2v2",
         Is<CKVCameraDependentPell2v2>, "Quill-2"},
        {Make<CKVCameraDependentQuill2v5>, "CKVCameraDependentQuill2v5", "CKVCameraDependentQuill2",
         Is<CKVCameraDependentQuill2>, "Quill-2"},
        {Make<CKVCameraDependentQuill2v6>, "CKVCameraDependentQuill2v6", "CKVCameraDependentQuill2v5",
         Is<CKVCameraDependentQuill2v5>, "Quill-2"},
        {Make<CKVCameraDependentDrum1>, "CKVCameraDependentDrum1", "CKVCameraDependentPell2v2",
         Is<CKVCameraDependentPell2v2>, "Drum-1"},
        {Make<CKVCameraDependentDrum1v2>, "CKVCameraDependentDrum1v2", "CKVCameraDependentDrum1",
         Is<CKVCameraDependentDrum1>, "Drum-1"},
        {Make<CKVCameraDependentPell3>, "CKVCameraDependentPell3", "CKVCameraDependentDrum1",
         Is<CKVCameraDependentDrum1>, "Pell-3"},
        {Make<CKVCameraDependentPell3v4>, "CKVCameraDependentPell3v4", "CKVCameraDependentPell3",
         Is<CKVCameraDependentPell3>, "Pell-3"},
        {Make<CKVCameraDependentQuill3>, "CKVCameraDependentQuill3", "CKVCameraDependentPell3",
         Is<CKVCameraDependentPell3>, "Quill-3"},
        {Make<CKVCameraDependentPell4>, "CKVCameraDependentPell4", "CKVCameraDependentQuill3",
         Is<CKVCameraDependentQuill3>, "Pell-4"},
        {Make<CKVCameraDependentBrio5>, "CKVCameraDependentBrio5", "CKVCameraDependentPell4",
         Is<CKVCameraDependentPell4>, "Brio-5"},
    };
    // Keeps a row from being dropped unnoticed. The test can't discover classes by itself, so a
    // new class needs both a row here and a higher count.
    EXPECT_EQ(std::size(tree), 28u);
    for (const Row& row : tree) {
        std::unique_ptr<CKVCameraDependent> m(row.make());
        const kvmodel::ModelClass& c = m->GetModelClass();
        EXPECT_STREQ(c.className, row.name);
        // The description chain ends with a null base below CKVCameraDependent, which has no
        // description of its own in it; null is read as "" to match the rows.
        EXPECT_STREQ(c.base ? c.base->className : "", row.base) << row.name;
        EXPECT_TRUE(row.isBase(m.get())) << row.name;
        EXPECT_STREQ(m->GetModelName(), row.modelName) << row.name;
    }
}

TEST(CommonModel, WordMembersAndTables) {
    CKVCameraDependentCommon m;
    EXPECT_EQ(m.m_Capability, 0x2240103u);  // bits 0, 1, 8, 18, 21, 25
    EXPECT_EQ(m.m_WBModeListType, 2);
    EXPECT_TRUE(m.m_bCommonModel);
    EXPECT_EQ(m.m_CustomWBAreaType, 1);
    EXPECT_EQ(m.m_PerformanceSettingsType, 1);
    EXPECT_EQ(m.m_BatteryInfoType, 1);
    EXPECT_FALSE(m.m_bMFAssistSupport);
    EXPECT_FALSE(m.m_bMonochromePollSwitch);
    EXPECT_STREQ(m.GetModelName(), "");
    EXPECT_EQ(m.GetAFModeSelector(), 1);
    // For this class the fallback must leave the word alone, so the same value is expected before
    // and after the call.
    m.SupportAPIListFallback();
    EXPECT_EQ(m.m_Capability, 0x2240103u);

    EXPECT_EQ(TableSizes(m),
              (std::map<std::string, size_t>{{"BlackBeltSize", 3}, {"ViveAngleRatio", 1}, {"Zoom", 6}}));
    // A key without a table already fails when the count is asked for, and the helper turns that
    // into a list holding just kFailed. An empty list would mean something else: a table that was
    // found but has no values.
    EXPECT_EQ(Values(m, "ImageSize"), std::vector<int64_t>{kFailed});
    // Keys are matched in order, the first against "_VAL" and the second against "_PARAM1". Here 0
    // and 2 select the record whose width is 640, while 0 and 3 select another with height 240.
    EXPECT_EQ(Param(m, "BlackBeltSize", "LIVEVIEW_SIZE_H", 0, 2), 640);
    EXPECT_EQ(Param(m, "BlackBeltSize", "LIVEVIEW_SIZE_V", 0, 3), 240);
    EXPECT_EQ(Param(m, "Zoom", "THROUGH_ZOOM", 250), 2);
    EXPECT_EQ(Param(m, "Zoom", "APP_ZOOM", 1000), 166666666);
    EXPECT_EQ(Values(m, "Zoom"), (std::vector<int64_t>{100, 160, 250, 400, 600, 1000}));
    EXPECT_EQ(Values(m, "ViveAngleRatio"), std::vector<int64_t>{99500000});
}

TEST(Pell1Models, WordsMembersAndTables) {
    CKVCameraDependentPell1 m;
    CKVCameraDependentPell1v52 v52;
    EXPECT_EQ(m.m_Capability, 0u);
    // The later firmware differs from its base in this one flag; members and tables are expected
    // to be the same.
    EXPECT_EQ(v52.m_Capability, MODELCAP_BACKUP_SETTINGS);
    // The casts give both elements the type CKVCameraDependent*, without which the braced list has
    // no single type to loop over.
    for (CKVCameraDependent* p :
         {static_cast<CKVCameraDependent*>(&m), static_cast<CKVCameraDependent*>(&v52)}) {
        EXPECT_EQ(p->m_WBModeListType, 1);
        EXPECT_EQ(p->m_CustomWBAreaType, 1);
        EXPECT_EQ(p->m_PerformanceSettingsType, 1);
        EXPECT_EQ(p->m_BatteryInfoType, 1);
        EXPECT_FALSE(p->m_bCommonModel);
        EXPECT_FALSE(p->m_bMFAssistSupport);
        EXPECT_FALSE(p->m_bMonochromePollSwitch);
        EXPECT_EQ(p->GetAFModeSelector(), 1);
        // The word is saved per object because the two start from different values, and the
        // fallback must keep each one.
        const uint64_t word = p->m_Capability;
        p->SupportAPIListFallback();
        EXPECT_EQ(p->m_Capability, word);
    }
    const std::map<std::string, size_t> sizes = {
        {"AFAreaPoint", 15},    {"BatteryDisplayType", 1},
        {"BlackBeltSize", 9},   {"CapNumberFocusPoint", 1},
        {"Color", 5},           {"ColorSpace", 2},
        {"FocusSizeSingle", 5}, {"FocusSizeZone", 3},
        {"HighLightTone", 5},   {"ISMode", 3},
        {"ImageQuality", 5},    {"ImageSize", 9},
        {"NoiseReducation", 5}, {"PhaseDiffrenceSize", 2},
        {"ShadowTone", 5},      {"Sharpness", 5},
        {"Tessiva", 11},        {"ValidateAFArea", 3},
        {"ViveAngleRatio", 1},  {"Zoom", 6},
    };
    EXPECT_EQ(TableSizes(m), sizes);
    // Whole tables are compared here, records included, so the lists and lookups that follow need
    // to be asked of the first class only.
    EXPECT_EQ(v52.m_Tables, m.m_Tables);

    // Lists in offer order.
    EXPECT_EQ(Values(m, "ImageSize"), (std::vector<int64_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(Values(m, "Tessiva"), (std::vector<int64_t>{1, 2, 3, 11, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(Values(m, "NoiseReducation"), (std::vector<int64_t>{0, 0x1000, 0x2000, 0x3000, 0x4000}));
    EXPECT_EQ(Values(m, "ViveAngleRatio"), std::vector<int64_t>{98161765});
    // Each image size appears once because this table has one record per size, all reached with 0
    // as the second key in the lookups below. The Pell-2 line has three records per size instead.
    EXPECT_EQ(Values(m, "BlackBeltSize"), (std::vector<int64_t>{7, 4, 1, 8, 5, 2, 9, 6, 3}));
    // On this model APP_ZOOM is the zoom value times 1000000 in all six records: 250 gives
    // 250000000.
    EXPECT_EQ(Values(m, "Zoom", "APP_ZOOM"),
              (std::vector<int64_t>{100000000, 160000000, 250000000, 400000000, 600000000, 1000000000}));
    EXPECT_EQ(Values(m, "FocusSizeSingle", "FOCUSSIZE_SCALE_H"),
              (std::vector<int64_t>{50, 75, 100, 125, 150}));

    // Lookups of the geometry.
    EXPECT_EQ(Param(m, "AFAreaPoint", "AFAREA_RANGE_MAX_Y", 1, 0x8002, 16, 9, 2), 2);
    EXPECT_EQ(Param(m, "AFAreaPoint", "AFAREA_RANGE_MAX_Y", 1, 0x8002, 16, 9, 4), kFailed);
    EXPECT_EQ(Param(m, "AFAreaPoint", "AFAREA_RANGE_MIN_X", 1, 0x8003, 3, 2, 1), -5);
    EXPECT_EQ(Param(m, "AFAreaPoint", "AFAREA_POINT_X", 1, 0x8002, 1, 1, 3), 7);
    EXPECT_EQ(Param(m, "BlackBeltSize", "BLACKBELT_LEFT", 9, 0), 106);
    EXPECT_EQ(Param(m, "BlackBeltSize", "BLACKBELT_TOP", 2, 0), 60);
    EXPECT_EQ(Param(m, "BlackBeltSize", "LIVEVIEW_SIZE_V", 4, 0), 480);
    EXPECT_EQ(Param(m, "PhaseDiffrenceSize", "PHASE_DIFFRENCE_SIZE_H", 1, 0x8002), 5);
    EXPECT_EQ(Param(m, "ValidateAFArea", "VALIDATE_AFAREA_H", 16, 9, 1), 8000000);
    EXPECT_EQ(Param(m, "FocusSizeZone", "FOCUSSIZE_SCALE_W", 2), 350);
    EXPECT_EQ(Param(m, "FocusSizeZone", "FOCUSSIZE_V", 2), 3);

    // A field no record of the table has fails at the first record, writing nothing.
    int64_t count = 11;
    // The buffer has room for all 11 "Tessiva" records, and -1 is not among that table's values,
    // so even a single write would show.
    std::vector<int64_t> values(11, -1);
    EXPECT_EQ(m.GetValueList("Tessiva", "FOCUSSIZE_H", &count, values.data()), -1);
    EXPECT_EQ(values, std::vector<int64_t>(11, -1));

    // No two records of a table share all their keys, and every range is symmetric.
    for (const auto& [key, records] : m.m_Tables) {
        std::vector<std::vector<int64_t>> keys;
        // Builds each record's key list in the fixed order "_VAL", "_PARAM1" to "_PARAM4", leaving
        // out fields the record lacks. Two equal lists would mean that a lookup with those keys
        // fits two records and its result depends on storage order.
        for (const KVRecord& r : records) {
            std::vector<int64_t> k;
            for (const char* f : {"_VAL", "_PARAM1", "_PARAM2", "_PARAM3", "_PARAM4"})
                if (r.count(f)) k.push_back(r.at(f));
            // The search runs before the list is added, so a record is compared with the earlier
            // ones and never with itself.
            EXPECT_EQ(std::count(keys.begin(), keys.end(), k), 0) << key;
            keys.push_back(k);
        }
    }
    // A range reaches equally far both ways from the centre. A new record with a maximum of 5
    // therefore needs a minimum of -5, as the lookup above shows for the 3:2 grid.
    for (const KVRecord& r : m.m_Tables.at("AFAreaPoint")) {
        EXPECT_EQ(r.at("AFAREA_RANGE_MIN_X"), -r.at("AFAREA_RANGE_MAX_X"));
        EXPECT_EQ(r.at("AFAREA_RANGE_MIN_Y"), -r.at("AFAREA_RANGE_MAX_Y"));
    }
}
