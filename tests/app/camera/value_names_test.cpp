// Value-name tables and display texts: the rows of every table, the shutter-speed values by
// their rule, lookups and the formatters, the localiser from several threads, the camera
// object's focus-point grids and lookups by SDK code over the fake session bundle.
#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

#include "camera_over_fake.h"
#include "kvcamera/KVValueNames.h"
#include "kvmodel/DevicePropMap.h"
#include "kvplatform/strings.h"

namespace {

using kvmodel::ModelClass;

// One table under test. The count leaves out the end row, so rows[count] is the end row itself and
// a table with count 0 starts with it.
struct Table {
    const char* name;
    const ValueNameItem* rows;
    size_t count;
};
// Two tests walk this list, the row check and the English-text check, so a table missing here gets
// neither. The counts are literals: adding or dropping a row in a table needs the number here
// changed too.
const Table kTables[] = {
    {"AEModeValueNames", AEModeValueNames, 4},
    {"ShutterSpeedValueNames", ShutterSpeedValueNames, 359},
    {"BulbShootValueNames", BulbShootValueNames, 0},
    {"SensitivityValueNames", SensitivityValueNames, 43},
    {"WBModeValueNames", WBModeValueNames, 16},
    {"WBColorTempValueNames", WBColorTempValueNames, 31},
    {"ExposureBiasValueNames", ExposureBiasValueNames, 33},
    {"BatteryValueNames", BatteryValueNames, 14},
    {"MeteringModeValueNamesA", MeteringModeValueNamesA, 3},
    {"MeteringModeValueNamesB", MeteringModeValueNamesB, 4},
    {"FocusModeValueNamesA", FocusModeValueNamesA, 3},
    {"FocusModeValueNamesB", FocusModeValueNamesB, 2},
    {"ImageSizeValueNames", ImageSizeValueNames, 21},
    {"DynamicRangeValueNames", DynamicRangeValueNames, 5},
    {"RAWCompressionValueNames", RAWCompressionValueNames, 3},
    {"AFModeValueNamesA", AFModeValueNamesA, 4},
    {"AFModeValueNamesB", AFModeValueNamesB, 2},
    {"AFModeValueNamesC", AFModeValueNamesC, 3},
    {"ImageQualityValueNames", ImageQualityValueNames, 7},
    {"TessivaValueNames", TessivaValueNames, 19},
    {"ClarityValueNames", ClarityValueNames, 11},
    {"VirethValueNames", VirethValueNames, 3},
    {"BlackImageToneValueNames", BlackImageToneValueNames, 19},
    {"WideDynamicRangeValueNames", WideDynamicRangeValueNames, 4},
    {"GrainEffectValueNames", GrainEffectValueNames, 3},
    {"ViretEffectValueNames", ViretEffectValueNames, 3},
    {"SmoothSkinEffectValueNames", SmoothSkinEffectValueNames, 3},
    {"HighLightToneValueNames", HighLightToneValueNames, 13},
    {"ShadowToneValueNames", ShadowToneValueNames, 13},
    {"ColorValueNames", ColorValueNames, 9},
    {"SharpnessValueNames", SharpnessValueNames, 9},
    {"NoiseReducationValueNames", NoiseReducationValueNames, 9},
    {"LongExposureNRValueNames", LongExposureNRValueNames, 2},
    {"ColorSpaceValueNames", ColorSpaceValueNames, 2},
    {"CropModeValueNamesA", CropModeValueNamesA, 2},
    {"LensISSwitchValueNames", LensISSwitchValueNames, 2},
    {"ISModeValueNames", ISModeValueNames, 3},
    {"CropModeValueNamesB", CropModeValueNamesB, 3},
    {"FocusPointValueNames", FocusPointValueNames, 4},
    {"FaceEyeDetectionValueNames", FaceEyeDetectionValueNames, 5},
    {"FaceDetectionValueNames", FaceDetectionValueNames, 2},
    {"FocusLimiterModeValueNames", FocusLimiterModeValueNames, 4},
    {"DateTimeDispFormatValueNames", DateTimeDispFormatValueNames, 3},
    {"DispMModeValueNames", DispMModeValueNames, 3},
    {"FrameGuideModeValueNames", FrameGuideModeValueNames, 3},
    {"PerformanceValueNames", PerformanceValueNames, 5},
    {"PerformanceValueNames2", PerformanceValueNames2, 5},
    {"PreAFModeValueNames", PreAFModeValueNames, 2},
    {"DriveModeValueNames", DriveModeValueNames, 16},
    {"ModeValueNames", ModeValueNames, 10}
,
    {"DateTimeDispFormatValueNames4", DateTimeDispFormatValueNames4, 4},
};

// Stops at the first null key and ignores the value, so a row of value 0 with a key still counts.
// A table without an end row would be read past its end.
size_t rowCount(const ValueNameItem* t) {
    size_t n = 0;
    while (t[n].key) ++n;
    return n;
}

// Keys are unique in every table and carry the prefix of the table's first row; only
// FaceEyeDetection has two rows of one value; every end row is (null, 0).
TEST(ValueNameTables, RowCountsKeysAndDuplicates) {
    for (const Table& t : kTables) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(rowCount(t.rows), t.count);
        // The count check ties this index to the null key; here the value of that same end row has
        // to be 0 as well.
        EXPECT_EQ(t.rows[t.count].value, 0);
        std::set<std::string> keys;
        std::set<int64_t> values;
        // The sets swallow repeats, so a set as large as the row count means that nothing occurred
        // twice.
        for (size_t i = 0; i < t.count; ++i) {
            keys.insert(t.rows[i].key);
            values.insert(t.rows[i].value);
            // The shared rows hold no text of their own; a lookup hands its text back to the
            // caller instead of storing it here.
            EXPECT_TRUE(t.rows[i].text.empty());
        }
        EXPECT_EQ(keys.size(), t.count);
        const bool shared = std::string(t.name) == "FaceEyeDetectionValueNames";
        // The one shared value is 1, held by both the OFF and the OFFOFF row: five rows, four
        // distinct values.
        EXPECT_EQ(values.size(), t.count - (shared ? 1 : 0));
    }
    EXPECT_STREQ(TessivaValueNames[3].key, "KVCamera_Tessiva_11");
    EXPECT_STREQ(SensitivityValueNames[34].key, "KVCamera_ISO_Sensitivity_AUTO_6400");
    EXPECT_EQ(SensitivityValueNames[34].value, -6400);
}

// Each shutter-speed row by the rule: 2^e seconds in microseconds, rounded down, for e in
// thirds and halves (the first block) or negated for tenths and sixths (the second); whole
// seconds for the S rows; 64000000 + 30 per step for the minute rows; -1 for BULB.
TEST(ValueNameTables, ShutterSpeedRule) {
    ASSERT_EQ(rowCount(ShutterSpeedValueNames), 359u);
    // Tries each exponent k/d from -16 to 12 and compares the whole microseconds. With d = 3 and k
    // = 2, 2^(2/3) s is 1587401.05 us, which matches 1587401; with d = 2 and k = 1, the square
    // root of 2 gives 1414213. The smallest candidate is 15, so a negative value never fits.
    auto fits = [](int64_t us, std::initializer_list<int> steps) {
        for (int d : steps)
            for (int k = -16 * d; k <= 12 * d; ++k)
                if (static_cast<int64_t>(std::floor(std::pow(2.0L, static_cast<long double>(k) / d) * 1e6L)) == us)
                    return true;
        return false;
    };
    // Neither prefix begins the other, since '_' stands where the second has 'X'. The first loop
    // therefore ends at the first X row.
    const std::string first = "KVCamera_ShutterSpeed_", second = "KVCamera_ShutterSpeedX_";
    // Raised before use, so the first minute row must be 64000030 and the sixth 64000180. The rows
    // have to stand in ascending order for this to hold.
    int minutes = 0;
    size_t i = 0;
    // The index outlives the loop: the second loop carries on from it, which makes the two blocks
    // contiguous, 101 rows and then the other 258.
    for (; i < 359 && std::string(ShutterSpeedValueNames[i].key).rfind(first, 0) == 0; ++i) {
        const std::string end = ShutterSpeedValueNames[i].key + first.size();
        const int64_t v = ShutterSpeedValueNames[i].value;
        SCOPED_TRACE(end);
        // The last letter picks the rule. For the S rows stoll stops at the letter, so "30S" would
        // need 30000000. A key with no such ending has to fit a power of two in thirds or halves.
        if (end == "BULB") EXPECT_EQ(v, -1);
        else if (end.back() == 'S') EXPECT_EQ(v, std::stoll(end) * 1000000);
        else if (end.back() == 'M') EXPECT_EQ(v, 64000000 + 30 * ++minutes);
        else EXPECT_TRUE(fits(v, {3, 2})) << v;
    }
    EXPECT_EQ(i, 101u);
    EXPECT_EQ(minutes, 6);
    for (; i < 359; ++i) {
        SCOPED_TRACE(ShutterSpeedValueNames[i].key);
        EXPECT_EQ(std::string(ShutterSpeedValueNames[i].key).rfind(second, 0), 0u);
        // The sign keeps the two blocks apart where they share a duration: 1414213 is 1P5 of the
        // first block and -1414213 is 1P5 of the second. Without it the values would not be
        // unique.
        EXPECT_TRUE(fits(-ShutterSpeedValueNames[i].value, {10, 6})) << ShutterSpeedValueNames[i].value;
    }
}

class ValueNames : public ::testing::Test {
protected:
    // The localiser is global to the process. Left installed, it would change the texts of later
    // tests that expect the bare keys.
    void TearDown() override { SetValueNameLocalizer(nullptr); }
};

TEST_F(ValueNames, LookupsAndDescriptors) {
    // A miss gives an empty text, as does a null table. Value 0 in the empty bulb table must miss
    // although the end row also holds 0, and value 1 of the eye table takes the first of its two
    // rows.
    const struct {
        const ValueNameItem* table;
        int64_t value;
        const char* text;
    } kCases[] = {
        {ShutterSpeedValueNames, 1587401, "KVCamera_ShutterSpeed_1P6"},
        {ShutterSpeedValueNames, 1414213, "KVCamera_ShutterSpeed_1P5"},
        {ShutterSpeedValueNames, -1414213, "KVCamera_ShutterSpeedX_1P5"},
        {MeteringModeValueNamesB, 2, "KVCamera_MeteringMode_WEIGHTED"},
        {MeteringModeValueNamesA, 2, ""},
        {FaceEyeDetectionValueNames, 1, "KVCamera_FaceEyeDetection_OFF"},
        {BulbShootValueNames, 0, ""},
        {FrameGuideModeValueNames, 3, "KVCamera_FrameGuideMode_GRID_HD"},
        {nullptr, 1, ""},
    };
    for (const auto& c : kCases) EXPECT_EQ(GetDisplayName(c.table, c.value), c.text) << c.value;

    DeviceCapInfo bulb;
    bulb.m_ValueList = {0, 1, 2};
    // Each value gets a name at its own position, empty when the table has no row for it, so the
    // two lists stay the same length.
    SetDisplayNameList(BulbShootValueNames, &bulb);
    EXPECT_EQ(bulb.m_NameList, (std::vector<std::string>{"", "", ""}));

    DeviceCapInfo metering;
    metering.m_ValueList = {3, 2, 9};
    SetDisplayNameList(MeteringModeValueNamesB, &metering);
    EXPECT_EQ(metering.m_NameList, (std::vector<std::string>{"KVCamera_MeteringMode_MULTI",
                                                             "KVCamera_MeteringMode_WEIGHTED", ""}));

    DeviceCapInfo eyes;
    // Appending copies rows in table order and keeps both rows of value 1. That is how the OFFOFF
    // text shows up, which a lookup by value does not reach.
    AppendValueNameTable(FaceEyeDetectionValueNames, &eyes);
    EXPECT_EQ(eyes.m_ValueList, (std::vector<int64_t>{2, 3, 4, 1, 1}));
    EXPECT_EQ(eyes.m_NameList.back(), "KVCamera_FaceEyeDetection_OFFOFF");

    // The shared date-format table lists three rows; its own lookups know a fourth.
    DeviceCapInfo dates;
    AppendValueNameTable(DateTimeDispFormatValueNames, &dates);
    EXPECT_EQ(dates.m_ValueList, (std::vector<int64_t>{1, 2, 3}));

    // Values sort by their row in the table, not by number, so 2 comes after 32770. A value
    // without a row, here 99, goes last.
    std::vector<int64_t> order = {99, 32769, 2, 32770};
    std::stable_sort(order.begin(), order.end(),
                     [](int64_t a, int64_t b) { return ValueNameTableOrderLess(AFModeValueNamesA, a, b); });
    EXPECT_EQ(order, (std::vector<int64_t>{32769, 32770, 2, 99}));
}

TEST_F(ValueNames, Formatters) {
    // Values are hundredths. Below 10 at least one decimal stays (400 is "4.0"), from 10 on a
    // whole number drops it (1000 is "10"), and zero is a bare "0". INT64_MIN is listed because
    // its magnitude does not fit in int64_t, so a plain negation would overflow.
    const struct {
        int64_t value;
        const char* text;
    } kAperture[] = {{0, "0"},     {280, "2.8"},   {350, "3.5"},     {400, "4.0"}, {1000, "10"},
                     {1100, "11"}, {125, "1.25"},  {105, "1.05"},    {5, "0.05"},  {-280, "-2.8"},
                     {-5, "-0.05"}, {-1100, "-11"}, {INT64_MIN, "-92233720368547758.08"}};
    std::string text;
    for (const auto& c : kAperture) {
        MakeApertureText(c.value, text);
        EXPECT_EQ(text, c.text) << c.value;
    }
    MakePercentText(65535, text);
    EXPECT_EQ(text, "AUTO");
    MakePercentText(50, text);
    EXPECT_EQ(text, "50%");

    DeviceCapInfo d;
    d.m_ValueList = {5600, 65535};
    // The three calls add to the list rather than replace it, hence two values and six names. Only
    // the percent formatter treats 65535 as AUTO; the others print it as a number.
    SetFormattedNameList("%dK", &d);
    SetPercentNameList(&d);
    SetApertureNameList(&d);
    EXPECT_EQ(d.m_NameList, (std::vector<std::string>{"5600K", "65535K", "5600%", "AUTO", "56", "655.35"}));
}

std::string upper(const char* key) {
    std::string s(key);
    // toupper is undefined for negative arguments other than EOF, and a plain char may be
    // negative, hence the cast.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string lower(const char* key) {
    std::string s(key);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Texts follow the installed localiser; a lookup never writes a row, and a change of
// localiser while others look up is seen whole by each lookup.
TEST_F(ValueNames, LocaliserFromSeveralThreads) {
    // With no localiser installed the text is the key itself.
    EXPECT_EQ(GetDisplayName(AEModeValueNames, 6), "KVCamera_AEMode_P");
    SetValueNameLocalizer(&upper);
    EXPECT_EQ(GetDisplayName(AEModeValueNames, 6), "KVCAMERA_AEMODE_P");
    EXPECT_TRUE(AEModeValueNames[0].text.empty());

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                const std::string s = GetDisplayName(ShutterSpeedValueNames, 1587401);
                // The upper-case localiser is already in place before the readers start and is
                // only ever swapped for the lower-case one, so the bare key or a mix of cases
                // counts as bad.
                if (s != "KVCAMERA_SHUTTERSPEED_1P6" && s != "kvcamera_shutterspeed_1p6") ++bad;
                DeviceCapInfo d;
                AppendValueNameTable(FocusPointValueNames, &d);
                if (d.m_NameList.size() != 4) ++bad;
            }
        });
    for (int i = 0; i < 200; ++i) {
        // Even rounds install lower and odd ones upper, so every round is a real change under the
        // readers.
        SetValueNameLocalizer(i % 2 ? &upper : &lower);
        RelocalizeValueNames();
    }
    // The readers loop until this flag is set, so it has to come before the joins; the bad count
    // is read after them, when it can no longer grow.
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);

    // An owned table takes its texts.
    ValueNameItem own[] = {{"KVCamera_Mode_StillC1", 2}, {nullptr, 0}};
    SetValueNameLocalizer(&lower);
    // Unlike a lookup, this writes the text into the rows, so it is given a local array, which
    // needs its own null-key end row.
    LocalizeValueNameTable(own);
    EXPECT_EQ(own[0].text, "kvcamera_mode_stillc1");
}

// The English table has a text for every key, none of them the key itself.
TEST_F(ValueNames, EnglishTextForEveryKey) {
    const char* source = std::getenv("KV_TEST_SOURCE_DIR");
    // The run must set the variable to the source root. The assertion ends the test here, since
    // building a string from a null pointer is undefined.
    ASSERT_NE(source, nullptr);
    auto table = kvp::StringTable::load(std::string(source) + "/resources/en.strings");
    ASSERT_TRUE(table.has_value());
    for (const Table& t : kTables)
        for (size_t i = 0; i < t.count; ++i) {
            EXPECT_TRUE(table->contains(t.rows[i].key)) << t.rows[i].key;
            // Catches an entry whose text merely repeats its key, which the contains check alone
            // would let through.
            EXPECT_NE(table->lookup(t.rows[i].key), t.rows[i].key);
        }
    EXPECT_EQ(table->lookup("KVCamera_ShutterSpeed_1P3"), "1.3\"");
}

// ---------------------------------------------------------------- over the fake

using CameraValueNames = CameraOverFake;

// The list names three grids, but 7 yields no row in the test below: 1 becomes 13X7, 4 becomes
// 25X17, and the end row follows.
const ModelClass kGrids147 = {.className = "Grids147",
                              .setBits = 1ull << 21,
                              .tables = {kvmodel::Store("CapNumberFocusPoint", kvmodel::List({1, 4, 7}))}};

TEST_F(CameraValueNames, FocusPointsAndLookupsByCode) {
    EXPECT_EQ(CKVCamera::GetValueNameTable(0x2136, 1), -1);  // no camera object
    useModel(kGrids147);
    start();
    std::vector<ValueNameItem> none = camera->MakeNumberFocusPointNames();
    // Before a camera is opened the result is still a walkable table, made of the end row alone.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].key, nullptr);

    open("ZRM9A");
    std::vector<ValueNameItem> grids = camera->MakeNumberFocusPointNames();
    ASSERT_EQ(grids.size(), 3u);
    EXPECT_STREQ(grids[0].key, "KVCamera_FocusPoint_13X7");
    EXPECT_STREQ(grids[1].key, "KVCamera_FocusPoint_25X17");
    EXPECT_EQ(grids[1].value, 4);
    EXPECT_EQ(grids[2].key, nullptr);

    // The position is the zero-based row in the table that the code selects for the open camera,
    // and -1 means no such row or no table. Code 0x4004 finds value 4 at position 3, twice in a
    // row, although the shared date table has only three rows.
    const struct {
        int64_t code, value;
        int32_t position;
    } kCases[] = {
        {0x2136, 2, 1},       {0x2202, 32770, 1},  // priority mode: AF-C listed
        {0x2204, 2, 3},       {0x2222, 2, 1},     {0x2256, 1, 3}, {0x2258, 4, 1}, {0x2258, 2, -1},
        {0x4004, 4, 3},       {0x4004, 4, 3},     {0x4004, 3, 2}, {0x4206, 3, 2}, {0x4210, 1, 0},
        {0x2130, 1, -1},      {0x2204, 99, -1},
    };
    // The hex flag stays on for the rest of the message, so the value is printed in hex too: 32770
    // shows as 8002.
    for (const auto& c : kCases)
        EXPECT_EQ(CKVCamera::GetValueNameTable(c.code, c.value), c.position) << std::hex << c.code << " " << c.value;
    // The lookups of the fourth date format must not have added a row to the shared table.
    EXPECT_EQ(rowCount(DateTimeDispFormatValueNames), 3u);
    close();

    // "Pell-1": AF modes by firmware.
    open("Pell-1", "3.11");
    EXPECT_EQ(CKVCamera::GetValueNameTable(0x2204, 2), 1);
    EXPECT_EQ(CKVCamera::GetValueNameTable(0x2204, 32771), -1);
    close();
    // The same product with another firmware swaps the modes: 3.11 lists 2 and not 32771, 3.20
    // lists 32771 and not 2. The camera is closed and opened again in between, so the table has to
    // follow the newly opened firmware.
    open("Pell-1", "3.20");
    EXPECT_EQ(CKVCamera::GetValueNameTable(0x2204, 32771), 2);
    EXPECT_EQ(CKVCamera::GetValueNameTable(0x2204, 2), -1);
}

}  // namespace
