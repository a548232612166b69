// The knowledge base over small tables of its own: how descriptions build an object, the two
// lookups with their failures, the supported-API list, the fallback, and lookups from two
// threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kvmodel/KVCameraDependentModels.h"
#include "model_lookups.h"

using kvmodel::Block;
using kvmodel::List;
using kvmodel::ModelClass;
using kvmodel::Order;
using kvmodel::Records;
using kvmodel::Remove;
using kvmodel::Store;

namespace {

// Builds knowledge objects from hand-written descriptions and checks what the lookups return for
// them. TestModel passes a description straight to the base constructor, so a test can use one
// that no camera class has. kRoot, kChild and kWholeWord are linked by their base pointers and are
// applied from the root to the leaf, each over the result of the one before. KeysModel then makes
// gaps in one object's own tables, which leaves the constant descriptions as they were for the
// other tests. The tests of the API list and of threads use the real camera classes instead.
class TestModel : public CKVCameraDependent {
public:
    explicit TestModel(const ModelClass& leaf) : CKVCameraDependent(leaf) {}
};

// Bit 40 lies above the low 32 bits, so the fallback tests can tell a word that was extended from
// one that was overwritten. The crop bit and the "Drop" table are here for kChild to take away
// again.
const ModelClass kRoot = {
    .className = "Root",
    .modelName = "Root camera",
    .setBits = MODELCAP_BACKUP_SETTINGS | MODELCAP_CROP_MODE | (1ull << 40),
    .customWBAreaType = 2,
    .mfAssistSupport = true,
    .tables =
        {
            Store("Keep", List({1, 2})),
            Store("Replace", List({1, 2, 3})),
            Store("Drop", List({9})),
            // Five key fields; the third record lacks "_PARAM2", the fourth the result "X".
            Store("Keys", Records({"_VAL", "_PARAM1", "_PARAM2", "_PARAM3", "_PARAM4", "X"},
                                  {
                                      {1, 10, 20, 30, 40, 100},
                                      {1, 10, 20, 30, 41, 101},
                                      {-3, -4, 0, 0, 0, 0},  // "_PARAM2" erased below
                                      {2, 0, 0, 0, 0, 0},    // "X" erased below
                                      {2, 0, 0, 0, 0, 103},
                                  })),
            Store("Empty", Block{.fields = {"_VAL"}}),
        },
};

// Fields not named here, such as the model name and customWBAreaType, must come through from
// kRoot. Removing "NeverStored", which no base has, must do nothing rather than fail.
const ModelClass kChild = {
    .className = "Child",
    .base = &kRoot,
    .afModeSelector = 0,
    .setBits = MODELCAP_MODE,
    .clearBits = MODELCAP_CROP_MODE,
    .batteryInfoType = 2,
    .fallback = kvmodel::Fallback::AllLow32Bits,
    .tables =
        {
            Store("Replace", List({7})),
            Remove("Drop"),
            Remove("NeverStored"),
        },
};

// Sets no fallback and no tables of its own, so both have to arrive from kChild, two steps above
// kRoot's defaults.
const ModelClass kWholeWord = {
    .className = "WholeWord",
    .base = &kChild,
    .wholeWord = 0x400002,
    .setBits = MODELCAP_WB_LOCK,
    .monochromePollSwitch = true,
};

// The Keys table as the tests need it, with the two gaps made.
std::unique_ptr<TestModel> KeysModel() {
    auto m = std::make_unique<TestModel>(kRoot);
    // A reference into this object's tables. The indexes below rely on the records keeping the
    // order in which kRoot lists them.
    std::vector<KVRecord>& keys = m->m_Tables["Keys"];
    // This leaves _VAL -3 and _PARAM1 -4, so the record matches on two keys and must fail on a
    // third, even when the key asked for is 0: an absent field does not count as zero.
    keys[2].erase("_PARAM2");
    // The record after this one also has _VAL 2, with X 103. A lookup by 2 that returned 103 would
    // have gone on past its first match.
    keys[3].erase("X");
    return m;
}

}  // namespace

TEST(ModelDescription, AppliesTheChainFromTheRootDown) {
    TestModel root(kRoot);
    EXPECT_STREQ(root.GetModelName(), "Root camera");
    EXPECT_EQ(root.GetAFModeSelector(), 1);
    EXPECT_EQ(root.m_Capability, MODELCAP_BACKUP_SETTINGS | MODELCAP_CROP_MODE | (1ull << 40));
    // kRoot does not set this field, nor the performance type, the battery type or the AF mode
    // selector. The value 1 is what a silent description gives.
    EXPECT_EQ(root.m_WBModeListType, 1);
    EXPECT_EQ(root.m_CustomWBAreaType, 2);
    EXPECT_EQ(root.m_PerformanceSettingsType, 1);
    EXPECT_EQ(root.m_BatteryInfoType, 1);
    EXPECT_FALSE(root.m_bCommonModel);
    EXPECT_TRUE(root.m_bMFAssistSupport);
    EXPECT_FALSE(root.m_bMonochromePollSwitch);

    TestModel child(kChild);
    EXPECT_STREQ(child.GetModelName(), "Root camera");
    // An explicit 0 is a value of its own and replaces the inherited 1; it must not be taken for
    // "not set".
    EXPECT_EQ(child.GetAFModeSelector(), 0);
    // The child's cleared bit takes out what kRoot set, while bit 40 and the backup bit stay.
    EXPECT_EQ(child.m_Capability, MODELCAP_BACKUP_SETTINGS | MODELCAP_MODE | (1ull << 40));
    EXPECT_EQ(child.m_CustomWBAreaType, 2);
    EXPECT_EQ(child.m_BatteryInfoType, 2);
    EXPECT_TRUE(child.m_bMFAssistSupport);
    EXPECT_EQ(Values(child, "Keep"), (std::vector<int64_t>{1, 2}));
    // Storing under an inherited key replaces the whole list: {1, 2, 3} becomes {7}, with nothing
    // merged.
    EXPECT_EQ(Values(child, "Replace"), std::vector<int64_t>{7});
    // The key itself must be gone. A table left empty would behave differently: a value list of an
    // empty table succeeds with no values, while one of a missing table fails.
    EXPECT_EQ(child.m_Tables.count("Drop"), 0u);
    // The addresses are compared: the object refers to the leaf description itself, so a
    // description has to outlive the objects built from it.
    EXPECT_EQ(&child.GetModelClass(), &kChild);

    // A stored word replaces the inherited one; the class's own bits then apply on top.
    TestModel whole(kWholeWord);
    EXPECT_EQ(whole.m_Capability, 0x400002u | MODELCAP_WB_LOCK);
    EXPECT_TRUE(whole.m_bMonochromePollSwitch);
    // Set by kChild: a whole word replaces the capability bits only, and the other inherited
    // fields remain.
    EXPECT_EQ(whole.m_BatteryInfoType, 2);
}

TEST(ModelDescription, GridsBecomeRecordsInTheGivenOrder) {
    // A row holds the values of fields, then one group of cellFields for each column. In "Rows"
    // that is 1 + 2 * 2 = 5 numbers: {14, 10, 3, 11, 4} gives A 10 and MAX 3 for column 1, then A
    // 11 and MAX 4 for column 2. Fixed fields go into each record, and MIN is MAX with its sign
    // turned. The second block of "Parts" is appended after the first.
    const ModelClass grids =
        {
            .className = "Grids",
            .tables =
                {
                    Store("Rows", Block{.fields = {"_VAL"},
                                        .columnFields = {"_PARAM1", "SIZE"},
                                        .columns = {{1, 1024}, {2, 640}},
                                        .cellFields = {"A", "MAX"},
                                        .rows = {{14, 10, 3, 11, 4}, {7, 12, 5, 13, 6}},
                                        .fixed = {{"_PARAM2", 0}},
                                        .negated = {{"MIN", "MAX"}}}),
                    Store("Parts", Block{.fields = {"_VAL"}, .rows = {{1}, {2}}},
                          Block{.fields = {"_VAL"},
                                .columnFields = {"_PARAM1"},
                                .columns = {{100}, {200}},
                                .cellFields = {"R"},
                                .rows = {{3, 31, 32}, {4, 41, 42}},
                                .order = Order::ColumnByColumn}),
                },
        };
    TestModel m(grids);
    const KVRecordList want = {
        {{"_VAL", 14}, {"_PARAM1", 1}, {"_PARAM2", 0}, {"SIZE", 1024}, {"A", 10}, {"MAX", 3}, {"MIN", -3}},
        {{"_VAL", 14}, {"_PARAM1", 2}, {"_PARAM2", 0}, {"SIZE", 640}, {"A", 11}, {"MAX", 4}, {"MIN", -4}},
        {{"_VAL", 7}, {"_PARAM1", 1}, {"_PARAM2", 0}, {"SIZE", 1024}, {"A", 12}, {"MAX", 5}, {"MIN", -5}},
        {{"_VAL", 7}, {"_PARAM1", 2}, {"_PARAM2", 0}, {"SIZE", 640}, {"A", 13}, {"MAX", 6}, {"MIN", -6}},
    };
    EXPECT_EQ(m.m_Tables["Rows"], want);
    EXPECT_EQ(Values(m, "Parts"), (std::vector<int64_t>{1, 2, 3, 4, 3, 4}));
    EXPECT_EQ(Values(m, "Parts", "_PARAM1"), std::vector<int64_t>{kFailed});  // the first records lack it
    // Column by column, both rows are read for column 100 (31, 41) before column 200 (32, 42). Row
    // by row would give 31, 32, 41, 42.
    const std::vector<int64_t> results = {31, 41, 32, 42};
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(m.m_Tables["Parts"][2 + i]["R"], results[i]);
}

TEST(ModelDescription, AMistakeInATableNamesIt) {
    // Two columns of two cells after one field need 5 numbers, and the row has 4.
    const ModelClass shortRow = {.className = "ShortRow",
                                 .tables = {Store("ZoomAFAreaRange", Block{.fields = {"_VAL"},
                                                                           .columnFields = {"_PARAM1"},
                                                                           .columns = {{160}, {250}},
                                                                           .cellFields = {"X", "Y"},
                                                                           .rows = {{14, 12, 8, 16}}})}};
    // The row is complete here, as there are no cell fields. The fault is the column, which gives
    // one value for two column fields.
    const ModelClass shortColumn = {
        .className = "ShortColumn",
        .tables = {Store("BlackBeltSize", Block{.fields = {"_VAL"},
                                                .columnFields = {"_PARAM1", "LIVEVIEW_SIZE_H"},
                                                .columns = {{1}},
                                                .rows = {{7}}})}};
    for (const ModelClass* c : {&shortRow, &shortColumn}) {
        try {
            TestModel m(*c);
            ADD_FAILURE() << c->className << " was built";
        } catch (const std::logic_error& e) {
            // The message must contain the table's key, so that a wrong entry can be found among
            // many tables.
            EXPECT_NE(std::string(e.what()).find(c->tables[0].key), std::string::npos) << e.what();
        }
    }
}

TEST(GetValueList, CountThenValues) {
    TestModel m(kRoot);
    // With no array the count is output only, so a negative number in it does no harm.
    int64_t count = -7;
    ASSERT_EQ(m.GetValueList("Replace", "no such field", &count, nullptr), 0);  // the field is not looked at
    EXPECT_EQ(count, 3);
    int64_t values[4] = {-1, -1, -1, -1};
    // A null field reads "_VAL". The count of 3 left by the call above now serves as the capacity,
    // and an exact fit is enough.
    ASSERT_EQ(m.GetValueList("Replace", nullptr, &count, values), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::vector<int64_t>(values, values + 4), (std::vector<int64_t>{1, 2, 3, -1}));
    count = 4;
    ASSERT_EQ(m.GetValueList("Replace", "_VAL", &count, values), 0);
    // With an array the count is only read: it stays 4 though three values were copied. A caller
    // learns the number of values from the call without an array.
    EXPECT_EQ(count, 4);

    auto m2 = KeysModel();
    EXPECT_EQ(Values(*m2, "Keys", "_PARAM3"), (std::vector<int64_t>{30, 30, 0, 0, 0}));
    EXPECT_EQ(Values(*m2, "Empty"), std::vector<int64_t>{});
}

TEST(GetValueList, Failures) {
    auto m = KeysModel();
    struct Case {
        const char* name;
        const char* key;
        const char* field;
        int64_t count;
        bool withValues;
        std::vector<int64_t> written;  // what the array holds afterwards
    };
    // The capacity is checked before anything is copied, so 4 places for the 5 records leave the
    // array untouched. A missing field is met only on the way: X is copied from three records,
    // then the fourth fails the call with those values already written.
    const Case cases[] = {
        {"capacity one short", "Keys", "_VAL", 4, true, {-1, -1, -1, -1, -1, -1}},
        {"negative capacity", "Keys", "_VAL", -1, true, {-1, -1, -1, -1, -1, -1}},
        {"a record lacks the field mid-copy", "Keys", "X", 5, true, {100, 101, 0, -1, -1, -1}},
        {"no table", "BlackBeltSize", nullptr, 5, true, {-1, -1, -1, -1, -1, -1}},
        {"no table, count asked", "BlackBeltSize", nullptr, 5, false, {-1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        int64_t count = c.count;
        // One place more than "Keys" has records, so a write past the last record would show too.
        std::vector<int64_t> values(6, -1);
        EXPECT_EQ(m->GetValueList(c.key, c.field, &count, c.withValues ? values.data() : nullptr), -1)
            << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(values, c.written) << c.name;
    }
    int64_t values[1];
    EXPECT_EQ(m->GetValueList("Keep", nullptr, nullptr, values), -1);
    int64_t count = 1;
    EXPECT_EQ(m->GetValueList(nullptr, nullptr, &count, values), -1);
}

TEST(GetParamValue, ZeroToFiveKeysAndMisses) {
    auto m = KeysModel();
    struct Case {
        const char* name;
        std::function<int64_t(int64_t*)> call;
        int64_t result;
        int64_t out;
    };
    // Keys are compared in the order _VAL, _PARAM1 to _PARAM4, and the first record that matches
    // wins. 1, 10, 20, 30 fits the first two records and gives X 100; a fifth key of 41 singles
    // out the second, with 101.
    const Case cases[] = {
        {"no keys: the first record", [&](int64_t* o) { return m->GetParamValue("Keys", "X", o, 0); }, 0,
         100},
        {"a negative count takes no keys",
         [&](int64_t* o) { return m->GetParamValue("Keys", "X", o, -2, 2); }, 0, 100},
        {"one key", [&](int64_t* o) { return m->GetParamValue("Keys", "X", o, 1, 1); }, 0, 100},
        {"two keys", [&](int64_t* o) { return m->GetParamValue("Keys", "_PARAM4", o, 2, 1, 10); }, 0, 40},
        {"three keys", [&](int64_t* o) { return m->GetParamValue("Keys", "X", o, 3, 1, 10, 20); }, 0, 100},
        {"four keys", [&](int64_t* o) { return m->GetParamValue("Keys", "X", o, 4, 1, 10, 20, 30); }, 0, 100},
        {"five keys", [&](int64_t* o) { return m->GetParamValue("Keys", "X", o, 5, 1, 10, 20, 30, 41); }, 0,
         101},
        {"a fifth key no record has",
         [&](int64_t* o) { return m->GetParamValue("Keys", "X", o, 5, 1, 10, 20, 30, 42); }, -1, -5},
        {"a count beyond the keys given is not read past",
         [&](int64_t* o) { return m->GetParamValue("Keys", "X", o, 3, 1, 10); }, -1, -5},
        {"keys after the count are not compared",
         [&](int64_t* o) { return m->GetParamValue("Keys", "X", o, 2, 1, 10, 999); }, 0, 100},
        {"a record without the key field does not match",
         [&](int64_t* o) { return m->GetParamValue("Keys", "X", o, 3, -3, -4, 0); }, -1, -5},
        {"negative int keys reach the lookup as 64-bit numbers",
         [&](int64_t* o) { return m->GetParamValue("Keys", "_PARAM1", o, 1, -3); }, 0, -4},
        {"the first match lacks the field: later records are not tried",
         [&](int64_t* o) { return m->GetParamValue("Keys", "X", o, 1, 2); }, -1, -5},
        {"no such table", [&](int64_t* o) { return m->GetParamValue("Zoom", "X", o, 1, 1); }, -1, -5},
        {"an empty table", [&](int64_t* o) { return m->GetParamValue("Empty", "_VAL", o, 0); }, -1, -5},
        {"unsigned and long keys", [&](int64_t* o) { return m->GetParamValue("Keys", "X", o, 2, 1u, 10L); },
         0, 100},
    };
    for (const Case& c : cases) {
        // No record holds -5, so finding it afterwards proves that a failed lookup left the output
        // alone.
        int64_t out = -5;
        EXPECT_EQ(c.call(&out), c.result) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
    int64_t out = -5;
    // Unlike in GetValueList, a null field has no default here and fails.
    EXPECT_EQ(m->GetParamValue("Keys", nullptr, &out, 0), -1);
    EXPECT_EQ(m->GetParamValue("Keys", "X", nullptr, 0), -1);
}

TEST(SetSupportAPIList, SetsListedBitsAndKeepsTheConstructors) {
    CKVCameraDependentCommon common;
    const uint64_t before = common.m_Capability;
    common.SetSupportAPIList({});
    EXPECT_EQ(common.m_Capability, before);
    EXPECT_FALSE(common.m_bMFAssistSupport);
    common.SetSupportAPIList({0x2150, 0x2261, 0x9999});
    // 0x2150 adds the one new bit. 0x2261 acts on the MF assist flag instead, and the unknown
    // 0x9999 is ignored.
    EXPECT_EQ(common.m_Capability, before | MODELCAP_RAW_COMPRESSION);
    EXPECT_TRUE(common.m_bMFAssistSupport);

    // The API codes of the capability table in bit order: each sets one bit, higher than the
    // code before it, and together the bits 1, 3 to 6, 13 to 17, 19, 22, 23 and 29 to 31.
    const std::vector<int64_t> codes = {0x1375, 0x4074, 0x2156, 0x2154, 0x2158, 0x2162, 0x2353, 0x226A,
                                        0x2168, 0x216A, 0x216C, 0x2150, 0x4262, 0x137A, 0x1377, 0x1116};
    uint64_t previous = 0;
    for (int64_t code : codes) {
        // A new object for each code, because bits add up over calls. This class starts with an
        // empty word, so the single bit found comes from the code.
        CKVCameraDependentPell1 pell;
        pell.SetSupportAPIList({code});
        EXPECT_EQ(std::popcount(pell.m_Capability), 1) << std::hex << code;
        // Strictly higher each time, so no two codes can share a bit.
        EXPECT_GT(pell.m_Capability, previous) << std::hex << code;
        EXPECT_FALSE(pell.m_bMFAssistSupport);
        previous = pell.m_Capability;
    }
    CKVCameraDependentPell1 all;
    all.SetSupportAPIList(codes);
    EXPECT_EQ(all.m_Capability, 0xE0CBE07Au);
    CKVCameraDependentPell1 assist;
    assist.SetSupportAPIList({0x2261});
    EXPECT_EQ(assist.m_Capability, 0u);
    EXPECT_TRUE(assist.m_bMFAssistSupport);
}

TEST(SupportAPIListFallback, EmptyOrTheLow32Bits) {
    TestModel root(kRoot);
    root.SupportAPIListFallback();
    EXPECT_EQ(root.m_Capability, MODELCAP_BACKUP_SETTINGS | MODELCAP_CROP_MODE | (1ull << 40));
    // Its word has nothing above bit 31, so the result is exactly the low 32 bits.
    TestModel child(kWholeWord);  // inherits AllLow32Bits
    child.SupportAPIListFallback();
    EXPECT_EQ(child.m_Capability, 0xFFFFFFFFull);
    // Bit 40 inherited from kRoot survives: the fallback adds the low bits to the word and does
    // not assign it.
    TestModel high(kChild);
    high.SupportAPIListFallback();
    EXPECT_EQ(high.m_Capability, 0xFFFFFFFFull | (1ull << 40));
}

// The camera object's poller and the interface look up at the same time.
TEST(CKVCameraDependentThreads, TwoThreadsLookUpAtOnce) {
    CKVCameraDependentPell1 m;
    // Both threads add to it, so it is atomic; it is read once the other thread has ended.
    std::atomic<int> wrong{0};
    auto lookups = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            int64_t count = 0;
            if (m.GetValueList("ImageSize", nullptr, &count, nullptr) != 0 || count != 9) ++wrong;
            int64_t values[9] = {};
            // The count of 9 from the call before is the capacity here, and the last value shows
            // that the copy ran to its end.
            if (m.GetValueList("ImageSize", nullptr, &count, values) != 0 || values[8] != 3) ++wrong;
            int64_t out = 0;
            if (m.GetParamValue("AFAreaPoint", "AFAREA_RANGE_MAX_Y", &out, 5, 1, 0x8002, 16, 9, 2) != 0 ||
                out != 2)
                ++wrong;
        }
    };
    std::thread other(lookups, 2000);
    lookups(2000);
    // The thread uses m and wrong by reference, so it must end before the result is read and
    // before they go out of scope.
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}
