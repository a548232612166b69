// The three built model bundles side by side: their dynamic symbols and their API information
// tables, each against its build's list.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api_info_table.h"

namespace {

// Compares three built bundles with each other and with fixed lists. Their exported names come
// from running nm on the files, and their API rows from loading each bundle and asking its lookup
// function for one code after another. The first build is the reference: what the other two should
// hold is computed from it by taking away the names they lack and adding or altering a few. The
// fixture keeps the loaded handles for the length of one test.
struct Build {
    const char* id;
    size_t sdkExports;
    size_t apiRows;
};
// The order matters. The first entry is the reference, and the per-build test at the end picks its
// expected signatures by position in this array.
const Build kBuilds[] = {{"KV0013", 472, 290}, {"KV0000", 408, 49}, {"KV0008", 398, 216}};

std::string BundlePath(const char* id) {
    return std::string(KV_BUNDLE_DIR) + "/" + id + "API.bundle/Contents/MacOS/" + id + "API";
}

// Each line of nm output is split into address, type and name, and lines without all three are
// skipped. If the tool cannot run or prints nothing, the set is empty and the count checks of the
// callers fail.
std::set<std::string> DynamicSymbols(const std::string& path) {
    std::set<std::string> out;
    FILE* p = popen(("nm -D --defined-only '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        char address[64], type[8], name[900];
        // The widths are one less than the buffers, leaving room for the terminating zero.
        if (std::sscanf(line, "%63s %7s %899s", address, type, name) == 3) out.insert(name);
    }
    pclose(p);
    return out;
}

// The first build's operations that the others lack.
const char* const kFirstOnlyCaps[] = {
    "SDK_CapAFIlluminator", "SDK_CapAFMode", "SDK_CapAFStatus", "SDK_CapCaptureDelay", "SDK_CapClarityMode",
    "SDK_CapVirethBlue", "SDK_CapColorMode", "SDK_CapColorSpace", "SDK_CapCropMode", "SDK_CapCustomAutoPowerOff",
    "SDK_CapCustomSettingAutoUpdate", "SDK_CapCustomStudioPowerSave", "SDK_CapExposurePreview", "SDK_CapEyeAFMode",
    "SDK_CapFaceDetectionMode", "SDK_CapTessivaMode", "SDK_CapFocusArea", "SDK_CapFocusCheckMode",
    "SDK_CapFocusLimiterMode", "SDK_CapFocusLimiterPos", "SDK_CapFocusPoints", "SDK_CapFocusScaleUnit",
    "SDK_CapFormatMemoryCard", "SDK_CapFrameGuideMode", "SDK_CapFullTimeManualFocus", "SDK_CapFunctionLock",
    "SDK_CapFunctionLockCategory", "SDK_CapGrainEffect", "SDK_CapHighLightTone", "SDK_CapISMode",
    "SDK_CapImageQuality", "SDK_CapImageSize", "SDK_CapInstantAFMode", "SDK_CapInterlockAEAFArea", "SDK_CapQDXMode",
    "SDK_CapLiveViewImageQuality", "SDK_CapLiveViewImageSize", "SDK_CapLockButtonMode", "SDK_CapLongExposureNR",
    "SDK_CapMFAssistMode", "SDK_CapMicLineSetting", "SDK_CapMonochromaticColor", "SDK_CapNoiseReduction",
    "SDK_CapPerformanceSettings", "SDK_CapPreAFMode", "SDK_CapRAWCompression", "SDK_CapRAWOutputDepth",
    "SDK_CapResetSetting", "SDK_CapSensitivityFineTune", "SDK_CapShadowTone", "SDK_CapShadowing",
    "SDK_CapSharpness", "SDK_CapShutterPriorityMode", "SDK_CapSmoothSkinEffect", "SDK_CapThroughImageZoom",
    "SDK_CapViewMode", "SDK_CapWhiteBalanceTune", "SDK_CapWideDynamicRange"};
// Without the 58 names above and these six, the first build's 472 exports come to the 408 of the
// second.
const char* const kSecondLacks[] = {"SDK_SetCustomSettingAutoUpdate", "SDK_GetCustomSettingAutoUpdate",
                                    "SDK_SetRAWOutputDepth",          "SDK_GetRAWOutputDepth",
                                    "SDK_SetSmoothSkinEffect",        "SDK_GetSmoothSkinEffect"};
const char* const kThirdLacks[] = {
    "SDK_SetCustomSettingAutoUpdate", "SDK_GetCustomSettingAutoUpdate", "SDK_SetClarityMode", "SDK_GetClarityMode",
    "SDK_SetFocusLimiterMode", "SDK_GetFocusLimiterMode", "SDK_SetFocusLimiterPos", "SDK_GetFocusLimiterIndicator",
    "SDK_GetFocusLimiterRange", "SDK_SetMicLineSetting", "SDK_GetMicLineSetting", "SDK_SetMonochromaticColor",
    "SDK_GetMonochromaticColor", "SDK_SetPROMData", "SDK_GetPROMData", "SDK_SetPerformanceSettings",
    "SDK_GetPerformanceSettings", "SDK_SetShutterCount"};
// For the third build the sum is 472 - 58 - 18 + 2 = 398.
const char* const kThirdOwn[] = {"SDK_SetBlackImageTone", "SDK_GetBlackImageTone"};

// The second build's API rows.
const long kSecondRows[] = {0x2121, 0x2122, 0x2135, 0x2136, 0x2209, 0x2201, 0x2202, 0x2203, 0x2204, 0x2205,
                            0x2206, 0x2259, 0x2207, 0x2208, 0x2221, 0x2222, 0x2255, 0x2256, 0x2257, 0x2258,
                            0x2304, 0x2305, 0x3301, 0x3302, 0x3323, 0x3324, 0x3325, 0x3326, 0x3327, 0x3328,
                            0x4001, 0x4002, 0x4020, 0x4043, 0x4044, 0x4045, 0x4046, 0x407A, 0x407B, 0x407C,
                            0x4064, 0x4070, 0x4205, 0x4206, 0x4209, 0x4210, 0x4211, 0x4212, 0x216E};

using ApiInfo = long (*)(long, char*, long*, char*);

// A signature is one leading letter and then one letter per argument, so "Slll" has three.
struct Row {
    std::string name, signature;
};

// Every code the bundle's table answers, asked one by one.
std::map<long, Row> ApiTable(ApiInfo fn) {
    std::map<long, Row> out;
    // The whole 16-bit range is tried, so a row that no list mentions is found as well and shows
    // up in the count.
    for (long code = 0; code <= 0xFFFF; ++code) {
        char name[256], signature[256];
        long argc = -1;
        if (fn(code, name, &argc, signature) != 0) continue;
        // The reported count must agree with the signature: "Gpp" has three characters and two
        // arguments.
        EXPECT_EQ(argc, static_cast<long>(std::strlen(signature)) - 1) << std::hex << code;
        out[code] = {name, signature};
    }
    return out;
}

class Builds : public ::testing::Test {
protected:
    void SetUp() override {
        for (const Build& b : kBuilds) {
            // RTLD_LOCAL keeps the symbols of one bundle from serving the others. All three export
            // the same names, and each lookup must reach its own build.
            void* h = dlopen(BundlePath(b.id).c_str(), RTLD_NOW | RTLD_LOCAL);
            // When a bundle does not load, the test body is skipped but TearDown still runs. The
            // handle is stored after this check, so only loaded bundles are closed.
            ASSERT_NE(h, nullptr) << dlerror();
            handles[b.id] = h;
        }
    }
    void TearDown() override {
        // Function pointers taken from a bundle are no longer valid after this and must not
        // outlive the test.
        for (auto& [id, h] : handles) dlclose(h);
    }
    std::map<std::string, void*> handles;
};

}  // namespace

TEST_F(Builds, EachBundleExportsItsBuildsOperationsAndTheHooks) {
    std::map<std::string, std::set<std::string>> sdk;
    for (const Build& b : kBuilds) {
        SCOPED_TRACE(b.id);
        const std::set<std::string> symbols = DynamicSymbols(BundlePath(b.id));
        for (const std::string& s : symbols) {
            // rfind with position 0 tests for a prefix. A search anywhere in the name would also
            // count the QSDK_ names as SDK_ ones.
            if (s.rfind("SDK_", 0) == 0)
                sdk[b.id].insert(s);
            else
                EXPECT_TRUE(s.rfind("DEBUG_", 0) == 0 || s.rfind("QSDK_", 0) == 0) << s;
        }
        EXPECT_EQ(sdk[b.id].size(), b.sdkExports);
        for (const char* hook : {"QSDK_APICode2APIInfo", "QSDK_InitByQSDK", "QSDK_ExitByQSDK", "QSDK_PropChangedNotify",
                                 "QSDK_GetChangedProperty", "QSDK_GetDeviceAddress", "QSDK_ReadImageInfoWithPreview",
                                 "QSDK_ReadImagePreview", "QSDK_SetStartDetection", "QSDK_StopDetectByQSDK"})
            EXPECT_TRUE(symbols.count(hook)) << hook;
    }
    // The second and third builds are the first build's set without their lists.
    std::set<std::string> second = sdk["KV0013"], third = sdk["KV0013"];
    // The comma makes both erasures part of the loop body. Erasing a name that is not in the set
    // does nothing.
    for (const char* n : kFirstOnlyCaps) second.erase(n), third.erase(n);
    for (const char* n : kSecondLacks) second.erase(n);
    for (const char* n : kThirdLacks) third.erase(n);
    for (const char* n : kThirdOwn) {
        // A name the first build also had would not belong to the third alone, and inserting it
        // would go unnoticed.
        EXPECT_FALSE(sdk["KV0013"].count(n)) << n;
        third.insert(n);
    }
    EXPECT_EQ(sdk["KV0000"], second);
    EXPECT_EQ(sdk["KV0008"], third);
}

TEST_F(Builds, ApiInformationTablesHoldTheirBuildsRowsAndNameExportedOperations) {
    std::map<std::string, std::map<long, Row>> tables;
    for (const Build& b : kBuilds) {
        SCOPED_TRACE(b.id);
        auto fn = reinterpret_cast<ApiInfo>(dlsym(handles[b.id], "QSDK_APICode2APIInfo"));
        ASSERT_NE(fn, nullptr);
        tables[b.id] = ApiTable(fn);
        EXPECT_EQ(tables[b.id].size(), b.apiRows);
        // Each row is looked up in the bundle it came from, so a table cannot name an operation
        // that its own build does not export.
        for (auto& [code, row] : tables[b.id]) EXPECT_NE(dlsym(handles[b.id], row.name.c_str()), nullptr) << row.name;
        // Not found: the given buffers are cleared, the count is 0; every output may be null.
        char name[256] = "x", signature[256] = "y";
        long argc = 9;
        EXPECT_EQ(fn(0x9999, name, &argc, signature), -1);
        EXPECT_EQ(name[0], '\0');
        EXPECT_EQ(signature[0], '\0');
        EXPECT_EQ(argc, 0);
        // 0x2121 has a row in all three builds, which lets this call run for each of them.
        EXPECT_EQ(fn(0x2121, nullptr, nullptr, nullptr), 0);
    }
    // The first build's rows are the known 290.
    std::map<long, Row> first;
    for (const ExpectedApiInfo& e : kExpectedApiInfo) first[e.code] = {e.name, e.signature};
    // The sizes are compared before the rows, because the lookups below insert an empty row for a
    // missing code and would change the size. Equal sizes and matching rows together rule out
    // extra ones.
    EXPECT_EQ(tables["KV0013"].size(), first.size());
    for (auto& [code, row] : first) {
        EXPECT_EQ(tables["KV0013"][code].name, row.name);
        EXPECT_EQ(tables["KV0013"][code].signature, row.signature);
    }
    // The second build's: its 49, as the first build has them.
    std::map<long, Row> second;
    // at throws for a code the first build does not have, so a wrong entry in the list ends the
    // test instead of passing as an empty row.
    for (long code : kSecondRows) second[code] = first.at(code);
    for (auto& [code, row] : second) {
        // The count of 49 was checked above, so finding all the listed codes also means that there
        // are no others.
        ASSERT_TRUE(tables["KV0000"].count(code)) << std::hex << code;
        EXPECT_EQ(tables["KV0000"][code].name, row.name);
        EXPECT_EQ(tables["KV0000"][code].signature, row.signature);
    }
    // The third build's: the first build's without the operations it lacks, with two of its own
    // and three signatures of its own.
    std::map<long, Row> third;
    // The two lists together hold 76 names. 290 rows less 76, plus the two added below, give the
    // 216 expected of the third build.
    std::set<std::string> lacks(std::begin(kFirstOnlyCaps), std::end(kFirstOnlyCaps));
    lacks.insert(std::begin(kThirdLacks), std::end(kThirdLacks));
    for (auto& [code, row] : first)
        if (!lacks.count(row.name)) third[code] = row;
    third[0x2158] = {"SDK_SetBlackImageTone", "Sl"};
    third[0x2159] = {"SDK_GetBlackImageTone", "Gp"};
    // The code and name stay as in the first build and the arguments differ: 0x4041 takes two here
    // instead of three, and 0x4055 eight instead of six.
    third[0x4041].signature = "Sll";
    third[0x4042].signature = "Gpp";
    third[0x4055].signature = "Gpppppppp";
    // Fatal and ahead of the loop, whose lookups would add rows for missing codes.
    ASSERT_EQ(tables["KV0008"].size(), third.size());
    for (auto& [code, row] : third) {
        EXPECT_EQ(tables["KV0008"][code].name, row.name) << std::hex << code;
        EXPECT_EQ(tables["KV0008"][code].signature, row.signature) << std::hex << code;
    }
}

TEST_F(Builds, TheListedCodesPerBuild) {
    // A small table written out by hand, independent of the lists above, so that a mistake in
    // deriving the expected rows does not hide here as well.
    struct Case {
        long code;
        const char* rows[3];  // the signature per build, or null when the build has no row
    };
    const Case cases[] = {
        {0x2121, {"Sl", "Sl", "Sl"}},          {0x2101, {"Sl", nullptr, "Sl"}},
        {0x2158, {nullptr, nullptr, "Sl"}},    {0x2196, {"Cpppp", nullptr, nullptr}},
        {0x4041, {"Slll", nullptr, "Sll"}},    {0x4042, {"Gppp", nullptr, "Gpp"}},
        {0x4055, {"Gpppppp", nullptr, "Gpppppppp"}}, {0x2262, {"Gp", nullptr, "Gp"}},
        {0x226A, {"Sll", nullptr, nullptr}},   {0x216E, {"Gpppp", "Gpppp", "Gpppp"}},
    };
    for (const Case& c : cases) {
        for (int b = 0; b < 3; ++b) {
            // The code appears in decimal in a failure message: 0x2121 is shown as 8481.
            SCOPED_TRACE(std::string(kBuilds[b].id) + " " + std::to_string(c.code));
            auto fn = reinterpret_cast<ApiInfo>(dlsym(handles[kBuilds[b].id], "QSDK_APICode2APIInfo"));
            char signature[256];
            long argc = 0;
            const long r = fn(c.code, nullptr, &argc, signature);
            // Null means that the build must not know the code, and there is then no signature to
            // compare.
            if (!c.rows[b]) {
                EXPECT_EQ(r, -1);
                continue;
            }
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(signature, c.rows[b]);
        }
    }
}
