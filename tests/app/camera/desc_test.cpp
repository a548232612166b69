// Allowed-value descriptors over the fake session bundle: every case of the build in both
// source modes (the camera's lists from the fake, the per-model tables of the real ZRM9A and
// "Pell-1" knowledge), the special cases, the busy retries on a clock that only the waits move,
// the capability cache and its upkeep after a poll, the live-view pause, and the pane lists.
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

#include "camera_on_step_clock.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "qsdk/QSDK.h"

namespace {

using kvmodel::List;
using kvmodel::ModelClass;
using kvmodel::Store;

// The ZRM9A's knowledge with its values from the tables, and with the camera's own lists.
const ModelClass kTables = {.className = "ZRM9ATables",
                            .base = &CKVCameraDependentVela4::kClass,
                            .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_WB_COLORTEMP_KELVIN,
                            .tables = {Store("SportsFinderMode", List({0, 2}))}};
const ModelClass kLists = {.className = "ZRM9ALists",
                           .base = &CKVCameraDependentVela4::kClass,
                           .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST | MODELCAP_RELEASE_EX};
const ModelClass kNoPriority = {.className = "NoPriority", .base = &CKVCameraDependentVela4::kClass, .wholeWord = 0};
const ModelClass kCropTables = {.className = "CropTables",
                                .base = &CKVCameraDependentVela4::kClass,
                                .wholeWord = MODELCAP_CROP_MODE};

// Every name the builds know, so that each is in the poll list.
const std::vector<std::string> kAllNames = {
    "AEMode", "AFMode", "Aperture", "BatteryDisplayType", "BlackImageTone", "BlueEffect", "CapRelease", "ClarityMode",
    "Color", "ColorMonochrome", "ColorSpace", "CropMode", "CustomWBSize", "DispMMode", "DriveMode", "DynamicRange",
    "ExposureBias", "FaceDetectionSetting", "FocusLimiter", "FaceEyeDetectionSetting", "FocusLimiterMode", "FocusMode", "FocusPos",
    "FocusSizeSingle", "FocusSizeZone", "GrainEffect", "HighLightTone", "ImageQuality", "ImageSize", "ISMode",
    "LongExposureNR", "MeteringMode", "Mode", "NoiseReducation", "NumberFocusPoint", "PerformanceSettings",
    "RAWCompression", "Sensitivity", "ShadowTone", "Shadowing", "Sharpness", "ShutterSpeed", "SmoothSkinEffect",
    "SportsFinderMode", "Tessiva", "ViveAngleRatio", "WBColorTemp", "WBMode", "WBTune", "WideDynamicRange", "Zoom"};

std::vector<std::string> keys(const ValueNameItem* table, const std::vector<int64_t>& values) {
    std::vector<std::string> t;
    for (int64_t v : values) t.push_back(GetDisplayName(table, v));
    return t;
}
std::vector<std::string> apertures(const std::vector<int64_t>& values) {
    std::vector<std::string> t;
    for (int64_t v : values) {
        std::string s;
        MakeApertureText(v, s);
        t.push_back(s);
    }
    return t;
}
// The "_VAL" list of one of a model's tables.
std::vector<int64_t> tableValues(const ModelClass& c, const char* key) {
    TestModel m(c);
    int64_t count = 0;
    if (m.GetValueList(key, nullptr, &count, nullptr) != 0) return {};
    std::vector<int64_t> v(static_cast<size_t>(count));
    m.GetValueList(key, nullptr, &count, v.data());
    return v;
}
std::string capProp(long api) {
    char name[32];
    std::snprintf(name, sizeof name, "KLR_CapProp 0x%04lX", api);
    return name;
}

class CameraDesc : public CameraOnStepClock {
protected:
    void openModel(const ModelClass& model, const char* product = "ZRM9A", const char* firmware = "1.00") {
        fake->SetList("KLR_CapReleaseEx", {3, 16});  // the extended-release models' bundle lists it
        CameraOnStepClock::openModel(model, product, firmware);
        listAll();
    }
    void listAll() {
        DeviceKeyMap l;
        l.AddKeys(kAllNames, false);
        camera->SetDeviceKeyMap(l);
    }
    void reopen(const ModelClass& model, const char* product = "ZRM9A", const char* firmware = "1.00") {
        restart();
        openModel(model, product, firmware);
    }
    std::unique_ptr<DeviceCapInfo> build(const char* name, int64_t* err = nullptr, int64_t timeoutMs = 0) {
        int64_t local = 0;
        return std::unique_ptr<DeviceCapInfo>(camera->CreateDevicePropDesc(name, err ? err : &local, timeoutMs));
    }
    size_t count(const std::string& call) { return callsOf(call).size(); }

};

struct BuildCase {
    const ModelClass* model;
    const char* product;
    const char* name;
    std::function<void(fakekorvlr::Control*)> camera;
    std::vector<int64_t> values;  // empty: null
    std::vector<std::string> texts;
};

TEST_F(CameraDesc, EveryCaseInBothModes) {
    auto list = [](std::string call, std::vector<int64_t> l) {
        return [call, l](fakekorvlr::Control* f) { f->SetList(call, l); };
    };
    auto none = [](fakekorvlr::Control*) {};
    const std::vector<int64_t> tessiva = tableValues(kTables, "Tessiva");
    const std::vector<int64_t> zoom = tableValues(kTables, "Zoom");
    const std::vector<int64_t> sizes = tableValues(kTables, "CustomWBSize");
    const std::vector<int64_t> imageSize = tableValues(kTables, "ImageSize");
    const std::vector<int64_t> performance = tableValues(kTables, "PerformanceSettings");
    ASSERT_FALSE(tessiva.empty());
    ASSERT_FALSE(zoom.empty());
    const std::vector<BuildCase> kCases = {
        // The dedicated calls, in both modes; their orders.
        {&kTables, "ZRM9A", "AEMode", list("KLR_CapAEMode", {1, 3, 99, 6, 4}), {6, 4, 3, 1, 99},
         {"KVCamera_AEMode_P", "KVCamera_AEMode_S", "KVCamera_AEMode_A", "KVCamera_AEMode_M", ""}},
        {&kLists, "ZRM9A", "AEMode", list("KLR_CapAEMode", {1, 6}), {6, 1}, {"KVCamera_AEMode_P", "KVCamera_AEMode_M"}},
        {&kTables, "ZRM9A", "Sensitivity", list("KLR_CapSensitivity", {SensitivityValueNames[3].value, SensitivityValueNames[1].value}),
         {SensitivityValueNames[1].value, SensitivityValueNames[3].value},
         {SensitivityValueNames[1].key, SensitivityValueNames[3].key}},
        {&kLists, "ZRM9A", "Sensitivity", list("KLR_CapSensitivity", {SensitivityValueNames[3].value, SensitivityValueNames[1].value}),
         {SensitivityValueNames[3].value, SensitivityValueNames[1].value},
         {SensitivityValueNames[3].key, SensitivityValueNames[1].key}},
        {&kTables, "ZRM9A", "WBMode", list("KLR_CapWBMode", {WBModeValueNames[2].value, WBModeValueNames[0].value}),
         {WBModeValueNames[0].value, WBModeValueNames[2].value}, {WBModeValueNames[0].key, WBModeValueNames[2].key}},
        {&kLists, "ZRM9A", "WBMode", list("KLR_CapWBMode", {WBModeValueNames[2].value, WBModeValueNames[0].value}),
         {WBModeValueNames[2].value, WBModeValueNames[0].value}, {WBModeValueNames[2].key, WBModeValueNames[0].key}},
        // Largest first; "%dK" with the Kelvin-text capability.
        {&kTables, "ZRM9A", "WBColorTemp", list("KLR_CapWBColorTemp", {2500, 10000, 5000}), {10000, 5000, 2500},
         {"10000K", "5000K", "2500K"}},
        {&kLists, "ZRM9A", "WBColorTemp", list("KLR_CapWBColorTemp", {2500, 10000, 5000}), {10000, 5000, 2500},
         keys(WBColorTempValueNames, {10000, 5000, 2500})},
        {&kTables, "ZRM9A", "MeteringMode", list("KLR_CapMeteringMode", {4, 2, 1, 3}), {1, 3, 4, 2},
         {"KVCamera_MeteringMode_AVERAGE", "KVCamera_MeteringMode_MULTI", "KVCamera_MeteringMode_SPOT",
          "KVCamera_MeteringMode_WEIGHTED"}},
        {&kLists, "ZRM9A", "MeteringMode", list("KLR_CapMeteringMode", {4, 2, 1, 3}), {4, 2, 1, 3},
         keys(MeteringModeValueNamesB, {4, 2, 1, 3})},
        // "Pell-1": A's order, the weighted mode without a text.
        {&kTables, "Pell-1", "MeteringMode", list("KLR_CapMeteringMode", {2, 4, 1}), {1, 4, 2},
         {"KVCamera_MeteringMode_AVERAGE", "KVCamera_MeteringMode_SPOT", ""}},
        {&kTables, "ZRM9A", "ShutterSpeed", list("KLR_CapShutterSpeed", {61, 30}), {61, 30},
         keys(ShutterSpeedValueNames, {61, 30})},
        // The camera's bulb code becomes the value names' bulb, which the menus offer and the writes know.
        {&kTables, "ZRM9A", "ShutterSpeed", list("KLR_CapShutterSpeed", {61, QSDK_SHUTTERSPEED_BULB}),
         {61, kShutterSpeedBulb}, keys(ShutterSpeedValueNames, {61, kShutterSpeedBulb})},
        {&kTables, "ZRM9A", "DriveMode", list("KLR_CapDriveMode", {DriveModeValueNames[1].value}),
         {DriveModeValueNames[1].value}, {DriveModeValueNames[1].key}},
        {&kTables, "ZRM9A", "DynamicRange", list("KLR_CapDynamicRange", {400, 100}), {400, 100},
         {"KVCamera_DynamicRange_400", "KVCamera_DynamicRange_100"}},
        {&kLists, "ZRM9A", "ExposureBias", list("KLR_CapExposureBias", {ExposureBiasValueNames[2].value}),
         {ExposureBiasValueNames[2].value}, {ExposureBiasValueNames[2].key}},
        // Values only; the release-ex list on release-ex cameras.
        {&kTables, "ZRM9A", "CapRelease", list("KLR_CapRelease", {12, 15}), {12, 15}, {}},
        {&kLists, "ZRM9A", "CapRelease", list("KLR_CapReleaseEx", {3, 16}), {3, 16}, {}},
        {&kLists, "ZRM9A", "Aperture",
         [](fakekorvlr::Control* f) {
             f->SetValues("KLR_GetLensZoomPos", {77});
             f->SetList("KLR_CapAperture", {280, 105, 1100});
         },
         {280, 105, 1100}, {"2.8", "1.05", "11"}},
        // Model keys in table mode; the camera's list in camera-list mode.
        {&kTables, "ZRM9A", "Tessiva", none, tessiva, keys(TessivaValueNames, tessiva)},
        {&kLists, "ZRM9A", "Tessiva", list(capProp(0x2183), {3, 1}), {3, 1}, keys(TessivaValueNames, {3, 1})},
        {&kTables, "ZRM9A", "Mode", none, tableValues(kTables, "Mode"), keys(ModeValueNames, tableValues(kTables, "Mode"))},
        {&kLists, "ZRM9A", "Mode", list("KLR_CapMode", {2, 1}), {2, 1}, keys(ModeValueNames, {2, 1})},
        {&kTables, "ZRM9A", "ImageSize", none, imageSize, keys(ImageSizeValueNames, imageSize)},
        {&kTables, "ZRM9A", "PerformanceSettings", none, performance, keys(PerformanceValueNames2, performance)},
        {&kTables, "ZRM9A", "SportsFinderMode", none, {0, 2}, keys(CropModeValueNamesA, {0, 2})},
        {&kLists, "ZRM9A", "SportsFinderMode", list(capProp(0x2242), {1, 0}), {1, 0},
         keys(CropModeValueNamesB, {1, 0})},
        // Model keys only: the same in both modes, aperture texts.
        {&kTables, "ZRM9A", "Zoom", none, zoom, apertures(zoom)},
        {&kLists, "ZRM9A", "CustomWBSize", none, sizes, apertures(sizes)},
        {&kTables, "ZRM9A", "BatteryDisplayType", none, {3}, {"0.03"}},
        // Removed from the ZRM9A's tables; camera lists only in table mode.
        {&kTables, "ZRM9A", "BlackImageTone", none, {}, {}},
        {&kTables, "ZRM9A", "AFMode", list(capProp(0x2234), {32769}), {}, {}},
        {&kLists, "ZRM9A", "AFMode", list(capProp(0x2234), {32771, 32769}), {32771, 32769},
         keys(AFModeValueNamesC, {32771, 32769})},
        {&kTables, "ZRM9A", "DispMMode", list(capProp(0x4233), {1}), {}, {}},
        // The focus mode: without priority AF-S and manual whatever the camera says; with it the
        // three of the table, or the camera's list in camera-list mode.
        {&kNoPriority, "ZRM9A", "FocusMode", list(capProp(0x2209), {32770}), {32769, 1},
         {"KVCamera_FocusMode_AF-S", "KVCamera_FocusMode_MANUAL"}},
        {&kTables, "ZRM9A", "FocusMode", none, {32769, 32770, 1},
         {"KVCamera_FocusMode_AF-S", "KVCamera_FocusMode_AF-C", "KVCamera_FocusMode_MANUAL"}},
        {&kLists, "ZRM9A", "FocusMode", list(capProp(0x2209), {1, 32770}), {1, 32770},
         {"KVCamera_FocusMode_MANUAL", "KVCamera_FocusMode_AF-C"}},
        // A name in the poll list that no case holds.
        {&kTables, "ZRM9A", "FocusLimiter", none, {}, {}},
    };
    // Every plain capability call of camera-list mode, each with two values of its table.
    const struct {
        const char* name;
        long api;
        const ValueNameItem* table;
    } kProps[] = {
        {"BlueEffect", 0x2195, VirethValueNames},
        {"ClarityMode", 0x2197, ClarityValueNames},
        {"Color", 0x2182, ColorValueNames},
        {"ColorSpace", 0x2184, ColorSpaceValueNames},
        {"CropMode", 0x2242, CropModeValueNamesB},
        {"DispMMode", 0x4233, DispMModeValueNames},
        {"FaceDetectionSetting", 0x2187, FaceDetectionValueNames},
        {"FaceEyeDetectionSetting", 0x223D, FaceEyeDetectionValueNames},
        {"FocusLimiterMode", 0x2244, FocusLimiterModeValueNames},
        {"GrainEffect", 0x2190, GrainEffectValueNames},
        {"HighLightTone", 0x2188, HighLightToneValueNames},
        {"ImageQuality", 0x2185, ImageQualityValueNames},
        {"ImageSize", 0x2180, ImageSizeValueNames},
        {"ISMode", 0x223B, ISModeValueNames},
        {"LongExposureNR", 0x218A, LongExposureNRValueNames},
        {"NoiseReducation", 0x2186, NoiseReducationValueNames},
        {"NumberFocusPoint", 0x223E, FocusPointValueNames},
        {"PerformanceSettings", 0x4266, PerformanceValueNames2},
        {"RAWCompression", 0x218F, RAWCompressionValueNames},
        {"ShadowTone", 0x2189, ShadowToneValueNames},
        {"Shadowing", 0x2191, ViretEffectValueNames},
        {"Sharpness", 0x2181, SharpnessValueNames},
        {"SmoothSkinEffect", 0x2194, SmoothSkinEffectValueNames},
        {"Tessiva", 0x2183, TessivaValueNames},
        {"WideDynamicRange", 0x2192, WideDynamicRangeValueNames},
    };
    std::vector<BuildCase> all = kCases;
    for (const auto& p : kProps) {
        const std::vector<int64_t> two = {p.table[1].value, p.table[0].value};
        all.push_back({&kLists, "ZRM9A", p.name, list(capProp(p.api), two), two, keys(p.table, two)});
    }
    const ModelClass* current = nullptr;
    std::string product;
    for (const BuildCase& c : all) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.product + " " + c.model->className);
        if (c.model != current || product != c.product) {
            if (current) reopen(*c.model, c.product);
            else openModel(*c.model, c.product);
            current = c.model;
            product = c.product;
        }
        fake->Reset();
        fake->SetList("KLR_CapReleaseEx", {3, 16});
        open(c.product);
        c.camera(fake);
        int64_t err = -5;
        std::unique_ptr<DeviceCapInfo> d = build(c.name, &err);
        if (c.values.empty() && !(std::string(c.name) == "FocusMode")) {
            EXPECT_EQ(d, nullptr);
            EXPECT_EQ(err, 0);  // the error number the session reports
            continue;
        }
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_ValueList, c.values);
        EXPECT_EQ(d->m_NameList, c.texts);
        EXPECT_EQ(err, -5);
        EXPECT_EQ(d->m_Kind, c.model == &kNoPriority || (c.model == &kTables && std::string(c.name) == "FocusMode") ? 0 : 1);
    }
}

// While crop mode is on, "ImageSize" and "Zoom" come from their crop tables.
TEST_F(CameraDesc, CropTables) {
    openModel(kCropTables);
    _CAMERA_CONDITION b{};
    std::snprintf(b.apertureText, sizeof b.apertureText, "4");
    fake->SetBaseCondition(b);
    fake->SetPropValues(0x2268, {1, 1});
    KVCAMERA_CONDITION out;
    ASSERT_EQ(camera->GetCameraCondition(out, false, false), 0);
    ASSERT_TRUE(camera->IsCropModeOn());
    EXPECT_EQ(build("ImageSize")->m_ValueList, tableValues(kCropTables, "ImageSizeCropOn"));
    EXPECT_EQ(build("Zoom")->m_ValueList, tableValues(kCropTables, "ZoomCropOn"));
    fake->SetPropValues(0x2268, {1, 0});
    ASSERT_EQ(camera->GetCameraCondition(out, false, false), 0);
    EXPECT_EQ(build("Zoom")->m_ValueList, tableValues(kCropTables, "Zoom"));
}

TEST_F(CameraDesc, FocusPosition) {
    const struct {
        const char* what;
        const char* product;
        int64_t mode;
        std::vector<int64_t> answer;  // the size answered, then the block
        int64_t status;               // of the capability call
        bool built;
    } kCases[] = {
        {"AF-S: switched and back", "ZRM9A", 32769, {64, 64, 65536, 1, 2, 3, 4, 5, 6}, 0, true},
        {"manual already", "ZRM9A", 1, {64, 64, 65536, 1, 2, 3, 4, 5, 6}, 0, true},
        {"the call fails", "ZRM9A", 32769, {64, 64, 65536, 1, 2, 3, 4, 5, 6}, 4, false},
        {"five zero values", "ZRM9A", 32769, {64, 64, 65536, 0, 0, 0, 0, 0, 9}, 0, false},
        {"a size above the block", "ZRM9A", 32769, {72, 64, 65536, 1, 2, 3, 4, 5, 6}, 0, false},
        {"Pell-1", "Pell-1", 32769, {64, 64, 65536, 1, 2, 3, 4, 5, 6}, 0, false},
    };
    openModel(kTables);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        fake->Reset();
        open(c.product);
        fake->SetPropValues(0x2202, {c.mode});
        fake->SetValues(capProp(0x2259), c.answer);
        if (c.status) fake->Script("KLR_CapProp", {{c.status, 0x2005}});
        int64_t err = -5;
        std::unique_ptr<DeviceCapInfo> d = build("FocusPos", &err);
        std::vector<std::vector<int64_t>> writes;
        for (const fakekorvlr::Call& call : callsOf("KLR_SetProp"))
            writes.push_back(std::vector<int64_t>(call.args.begin(), call.args.end()));
        const bool pell1 = std::string(c.product) == "Pell-1";
        if (pell1) {
            EXPECT_TRUE(callsOf("KLR_GetProp").empty());
            EXPECT_TRUE(callsOf("KLR_CapProp").empty());
        } else if (c.mode == 1) {
            EXPECT_TRUE(writes.empty());
        } else {
            EXPECT_EQ(writes, (std::vector<std::vector<int64_t>>{{0x2201, 1, 1}, {0x2201, 1, 32769}}));
        }
        if (!c.built) {
            EXPECT_EQ(d, nullptr);
            EXPECT_NE(err, -5);  // the failure path asked for the error number
            continue;
        }
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_Kind, 2);
        EXPECT_EQ(std::vector<int64_t>(d->m_Range, d->m_Range + 8),
                  std::vector<int64_t>(c.answer.begin() + 1, c.answer.end()));
        EXPECT_TRUE(d->m_ValueList.empty());
        const std::vector<fakekorvlr::Call> cap = callsOf("KLR_CapProp");
        ASSERT_EQ(cap.size(), 1u);
        EXPECT_EQ(cap[0].args[1], 2);
    }
}

TEST_F(CameraDesc, MonochromeAndTune) {
    openModel(kLists);
    const std::string warm = capProp(0x2196) + " #0", red = capProp(0x2196) + " #1";
    fake->SetList(warm, {-3, 0, 3});
    fake->SetList(red, {5, -5});
    std::unique_ptr<DeviceCapInfo> d = build("ColorMonochrome");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_Kind, 1);
    EXPECT_EQ(d->m_WarmCoolList, (std::vector<int64_t>{-3, 0, 3}));
    EXPECT_EQ(d->m_RedGreenList, (std::vector<int64_t>{5, -5}));
    EXPECT_TRUE(d->m_ValueList.empty());
    EXPECT_TRUE(d->m_NameList.empty());
    // A count of 0 or above the limit, a failing second call: nothing built, nothing more asked.
    for (int64_t reported : {int64_t(0), int64_t(4097)}) {
        fake->ClearJournal();
        fake->SetList(red, {5, -5}, reported);
        EXPECT_EQ(build("ColorMonochrome"), nullptr);
        EXPECT_EQ(count("KLR_CapProp"), 1u);
    }
    fake->SetList(red, {5, -5});
    fake->Script("KLR_CapProp", {{0}, {3, 0x2001}});
    EXPECT_EQ(build("ColorMonochrome"), nullptr);

    // The tune limits with the snapshot's white-balance mode as the first argument.
    _CAMERA_CONDITION b{};
    std::snprintf(b.apertureText, sizeof b.apertureText, "4");
    b.whiteBalanceMode = 0x8003;
    fake->SetBaseCondition(b);
    KVCAMERA_CONDITION out;
    ASSERT_EQ(camera->GetCameraCondition(out, false, false), 0);
    fake->SetValues(capProp(0x2324), {-9, -8, 9, 8});
    fake->ClearJournal();
    d = build("WBTune");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_Kind, 0);
    EXPECT_EQ(std::vector<int64_t>(d->m_Range, d->m_Range + 5), (std::vector<int64_t>{-9, -8, 9, 8, 0}));
    const std::vector<fakekorvlr::Call> cap = callsOf("KLR_CapProp");
    ASSERT_EQ(cap.size(), 1u);
    EXPECT_EQ(cap[0].args[1], 5);
    EXPECT_EQ(cap[0].args[2], 0x8003);
    fake->Script("KLR_CapProp", {{3, 0x2001}});
    EXPECT_EQ(build("WBTune"), nullptr);
}

// Counts of 0 and 4097 fail without a second call; so does a failing second call.
TEST_F(CameraDesc, Counts) {
    openModel(kTables);
    for (int64_t reported : {int64_t(0), int64_t(4097), int64_t(-1)}) {
        fake->ClearJournal();
        fake->SetList("KLR_CapAEMode", {1}, reported);
        EXPECT_EQ(build("AEMode"), nullptr) << reported;
        EXPECT_EQ(count("KLR_CapAEMode"), 1u);
    }
    fake->SetList("KLR_CapAEMode", std::vector<int64_t>(4096, 1));
    std::unique_ptr<DeviceCapInfo> d = build("AEMode");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_ValueList.size(), 4096u);
    fake->Script("KLR_CapAEMode", {{0}, {2, 0x2001}});
    EXPECT_EQ(build("AEMode"), nullptr);
}

// Busy is tried again every 10 ms until the time-out with tables, once with camera lists,
// also when it is a stale report; other errors end at once; names outside the poll list ask
// nothing.
TEST_F(CameraDesc, BusyRetries) {
    const fakekorvlr::Result busy{-1, fakekorvlr::kBusy};
    const struct {
        const ModelClass* model;
        const char* name;
        int64_t timeoutMs;
        std::vector<fakekorvlr::Result> script;
        size_t tries;
        bool built;
        int64_t err;
    } kCases[] = {
        {&kTables, "AEMode", 0, {busy}, 1, false, fakekorvlr::kBusy},
        {&kTables, "AEMode", 35, {busy, busy, busy, busy, busy, busy}, 5, false, fakekorvlr::kBusy},
        {&kTables, "AEMode", 35, {busy, busy}, 3, true, fakekorvlr::kBusy},
        {&kTables, "AEMode", 35, {{-1, 0x2002}}, 1, false, 0x2002},
        {&kLists, "AEMode", 1000, {busy, busy, busy}, 2, false, fakekorvlr::kBusy},
        {&kLists, "AEMode", 0, {busy}, 2, true, fakekorvlr::kBusy},
    };
    openModel(kTables);
    const ModelClass* current = &kTables;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.model->className) + " " + std::to_string(c.timeoutMs) + " " +
                     std::to_string(c.script.size()));
        if (c.model != current) {
            reopen(*c.model);
            current = c.model;
        }
        fake->SetList("KLR_CapAEMode", {1});
        fake->ClearJournal();
        fake->Script("KLR_CapAEMode", c.script);
        const size_t sleepsBefore = clock.sleeps().size();
        int64_t err = -5;
        std::unique_ptr<DeviceCapInfo> d = build(c.name, &err, c.timeoutMs);
        EXPECT_EQ(d != nullptr, c.built);
        // Each try is the count call, and the list call once the count came.
        const size_t calls = count("KLR_CapAEMode") - (c.built ? 1 : 0);
        EXPECT_EQ(calls, c.tries);
        EXPECT_EQ(clock.sleeps().size() - sleepsBefore, c.tries - 1);
        for (size_t i = sleepsBefore; i < clock.sleeps().size(); ++i) EXPECT_EQ(clock.sleeps()[i], 10);
        EXPECT_EQ(err, c.err);
        fake->Script("KLR_CapAEMode", {});
        // The script may hold more than was used: start the next case clean.
        fake->Reset();
        open("ZRM9A");
        listAll();
    }

    // A stale busy: a camera-list-only name in table mode makes no call, but the pending busy
    // report retries it to the time-out.
    reopen(kTables);
    fake->Script("KLR_CapAEMode", {busy});
    build("AEMode");
    fake->ClearJournal();
    const size_t sleepsBefore = clock.sleeps().size();
    EXPECT_EQ(build("AFMode", nullptr, 25), nullptr);
    EXPECT_EQ(count("KLR_CapProp"), 0u);
    EXPECT_EQ(count("KLR_GetErrorNumber"), 4u);
    EXPECT_EQ(clock.sleeps().size() - sleepsBefore, 3u);

    // Outside the poll list: null at once, errOut untouched, nothing asked.
    DeviceKeyMap l;
    l.AddKey("Mode", false);
    camera->SetDeviceKeyMap(l);
    fake->ClearJournal();
    int64_t err = -77;
    EXPECT_EQ(build("AEMode", &err, 1000), nullptr);
    EXPECT_EQ(err, -77);
    for (const std::string& n : calls()) EXPECT_EQ(n.rfind("KLR_", 0), std::string::npos) << n;
}

TEST_F(CameraDesc, MapsAndCopies) {
    // A deep copy: a null entry becomes a default descriptor; each map frees its own.
    DeviceMap<DeviceCapInfo*> source;
    source["A"] = nullptr;
    auto* d = new DeviceCapInfo;
    d->m_Kind = 1;
    d->m_ValueList = {1, 2};
    d->m_WarmCoolList = {3};
    source["B"] = d;
    DeviceMap<DeviceCapInfo*> copy(source);
    source.Clear();
    ASSERT_NE(copy.find("A")->second, nullptr);
    EXPECT_EQ(copy.find("A")->second->m_Kind, 0);
    EXPECT_EQ(copy.find("B")->second->m_ValueList, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(copy.find("B")->second->m_WarmCoolList, (std::vector<int64_t>{3}));

    // From the cache: an empty map gets list A; what the cache lacks stays null; copies are
    // the caller's.
    openModel(kTables);
    fake->SetList("KLR_CapAEMode", {1, 6});
    camera->UpdateDevicePropDescCache();
    DeviceMap<DeviceCapInfo*> mine;
    camera->GetDevicePropDescList(mine, true);
    EXPECT_EQ(mine.size(), 32u);
    ASSERT_NE(mine.find("AEMode")->second, nullptr);
    EXPECT_EQ(mine.find("AEMode")->second->m_ValueList, (std::vector<int64_t>{6, 1}));
    EXPECT_EQ(mine.find("WBTune")->second, nullptr);
    EXPECT_EQ(mine.find("ShutterSpeed")->second, nullptr);
    // The cache holds list B: "FocusPos" too while the release status is not busy.
    const size_t held = camera->WithDescCache([](DeviceMap<DeviceCapInfo*>& c) { return c.size(); });
    EXPECT_EQ(held, 36u);
    camera->ClearCameraCondition();
    EXPECT_EQ(mine.find("AEMode")->second->m_ValueList, (std::vector<int64_t>{6, 1}));
    EXPECT_EQ(camera->WithDescCache([](DeviceMap<DeviceCapInfo*>& c) { return c.size(); }), 0u);
}

// One entry fetched with live view stopped around it and the zoom at 1.
TEST_F(CameraDesc, OneEntryWithLiveViewPaused) {
    openModel(kTables);
    fake->SetList("KLR_CapAEMode", {1});
    ASSERT_EQ(camera->StartLiveView(0, 0), 0);
    ASSERT_EQ(camera->SetThroughImageZoom(250, 0), 0);
    fake->ClearJournal();
    DeviceMap<DeviceCapInfo*> map;
    EXPECT_EQ(camera->GetDevicePropDescEx("AEMode", map), 0);
    ASSERT_NE(map.find("AEMode")->second, nullptr);
    std::vector<std::string> seen;
    for (const fakekorvlr::Call& c : fake->Journal()) {
        if (c.name == "IKorvLR::SetAppStopLiveView" || c.name == "IKorvLR::SetAppStartLiveView" ||
            c.name == "KLR_CapAEMode")
            seen.push_back(c.name);
        if (c.name == "KLR_SetProp") seen.push_back("zoom " + std::to_string(c.args[2]));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"IKorvLR::SetAppStopLiveView", "zoom 1", "KLR_CapAEMode",
                                              "KLR_CapAEMode", "zoom 250", "IKorvLR::SetAppStartLiveView"}));
    // A restart that fails is followed by a stop.
    fake->Script("IKorvLR::SetAppStartLiveView", std::vector<fakekorvlr::Result>(10001, {5}));
    fake->ClearJournal();
    fake->Script("KLR_CapAEMode", {{-1, 0x2009}});
    EXPECT_EQ(camera->GetDevicePropDescEx("AEMode", map), 0x2009);
    EXPECT_EQ(map.find("AEMode")->second, nullptr);
    EXPECT_EQ(calls().back(), "IKorvLR::SetAppStopLiveView");
    EXPECT_EQ(camera->UpdateCachedDevicePropDesc("AEMode"), 0);
}

// ---------------------------------------------------------------- the upkeep after a poll

class CacheUpkeep : public CameraDesc {
protected:
    void SetUp() override {
        CameraDesc::SetUp();
        openModel(kTables);
        std::snprintf(base_.apertureText, sizeof base_.apertureText, "5.6");
        base_.aperture = 560;
        base_.sensitivity = 200;
        base_.whiteBalanceMode = 1;
        base_.colorTemperature = 5000;
        fake->SetBaseCondition(base_);
        fake->SetValues("KLR_GetAEMode", {3});
        for (const char* l : {"KLR_CapAEMode", "KLR_CapSensitivity", "KLR_CapWBMode", "KLR_CapWBColorTemp",
                              "KLR_CapExposureBias", "KLR_CapRelease"})
            fake->SetList(l, {1});
        fake->SetValues("KLR_GetLensZoomPos", {1});
        fake->SetList("KLR_CapAperture", {280});
        fake->SetList("KLR_CapShutterSpeed", {61, 30});
    }
    // The capability calls of one poll.
    std::vector<std::string> poll() {
        fake->ClearJournal();
        KVCAMERA_CONDITION out;
        EXPECT_EQ(camera->GetCameraCondition(out, false, false), 0);
        std::vector<std::string> caps;
        for (const std::string& n : calls())
            if (n.rfind("KLR_Cap", 0) == 0) caps.push_back(n);
        return caps;
    }
    const DeviceCapInfo* cached(const char* name) {
        return camera->WithDescCache([&](DeviceMap<DeviceCapInfo*>& c) -> const DeviceCapInfo* {
            auto it = c.find(name);
            return it == c.end() ? nullptr : it->second;
        });
    }
    _CAMERA_CONDITION base_{};
};

TEST_F(CacheUpkeep, Journal) {
    // The AE mode changed from the constructed snapshot's: the whole cache, and nothing more.
    std::vector<std::string> caps = poll();
    EXPECT_EQ(std::count(caps.begin(), caps.end(), "KLR_CapShutterSpeed"), 2);  // count and list, once
    EXPECT_EQ(std::count(caps.begin(), caps.end(), "KLR_CapAEMode"), 2);
    ASSERT_NE(cached("Aperture"), nullptr);
    EXPECT_EQ(cached("ShutterSpeed")->m_ValueList, (std::vector<int64_t>{61, 30}));
    // Unchanged: the missing entries were built once; "CapRelease" and the shutter speeds are
    // read again, the cached shutter-speed descriptor kept for the same values.
    const DeviceCapInfo* kept = cached("ShutterSpeed");
    fake->SetList("KLR_CapShutterSpeed", {30, 61});
    caps = poll();
    EXPECT_EQ(caps, (std::vector<std::string>{"KLR_CapShutterSpeed", "KLR_CapShutterSpeed"}));
    EXPECT_EQ(cached("ShutterSpeed"), kept);
    // Other values: replaced.
    fake->SetList("KLR_CapShutterSpeed", {30, 76});
    poll();
    EXPECT_EQ(cached("ShutterSpeed")->m_ValueList, (std::vector<int64_t>{30, 76}));

    // A missing entry is built at the next poll once its value is valid and not 0.
    camera->WithDescCache([](DeviceMap<DeviceCapInfo*>& c) {
        c["Sensitivity"] = nullptr;
        c["CapRelease"] = nullptr;
        c["ExposureBias"] = nullptr;
    });
    caps = poll();
    EXPECT_EQ(caps, (std::vector<std::string>{"KLR_CapSensitivity", "KLR_CapSensitivity", "KLR_CapExposureBias",
                                              "KLR_CapExposureBias", "KLR_CapRelease", "KLR_CapRelease",
                                              "KLR_CapShutterSpeed", "KLR_CapShutterSpeed"}));
    ASSERT_NE(cached("CapRelease"), nullptr);

    // The aperture to 0 and back: its descriptor is built again each time.
    base_.aperture = 0;
    fake->SetBaseCondition(base_);
    fake->SetList("KLR_CapAperture", {350});
    caps = poll();
    EXPECT_EQ(std::count(caps.begin(), caps.end(), "KLR_CapAperture"), 2);
    EXPECT_EQ(cached("Aperture")->m_ValueList, (std::vector<int64_t>{350}));
    base_.aperture = 400;
    fake->SetBaseCondition(base_);
    caps = poll();
    EXPECT_EQ(std::count(caps.begin(), caps.end(), "KLR_CapAperture"), 2);
    base_.aperture = 560;
    fake->SetBaseCondition(base_);
    caps = poll();
    EXPECT_EQ(std::count(caps.begin(), caps.end(), "KLR_CapAperture"), 0);

    // Live view off and a zoom other than 1: set back to 1. Live view on: the upkeep ends
    // before the zoom and the shutter speeds.
    fake->SetPropValues(0x3328, {200});
    poll();
    std::vector<std::vector<int64_t>> writes;
    for (const fakekorvlr::Call& c : callsOf("KLR_SetProp")) writes.push_back(c.args);
    EXPECT_EQ(writes.front(), (std::vector<int64_t>{0x3327, 1, 1}));
    fake->SetValues("IKorvLR::IsAppStartLiveView", {1});
    caps = poll();
    EXPECT_TRUE(caps.empty());
    EXPECT_TRUE(callsOf("KLR_SetProp").empty());  // no zoom write
}

// A live-view change holds the polling lock on its thread while live view is down and the
// camera has its new zoom: a fresh poll from a reader elsewhere meanwhile leaves the zoom (it
// set it back to 1, and the picture stayed unmagnified under a magnified label); once the
// change let go, the next poll sets a stray zoom back again. (The poll's fresh descriptor
// read sets the zoom to 1 around itself and back to what it read, which this fake answers 8
// for whatever was written: the setting back is the writes of 1 beyond the writes of 8.)
TEST_F(CacheUpkeep, AFreshPollDuringALiveViewChangeLeavesTheZoom) {
    poll();
    fake->SetPropValues(0x3328, {8});
    auto setBack = [&] {
        int n = 0;
        for (const fakekorvlr::Call& c : callsOf("KLR_SetProp"))
            if (c.args.size() == 3 && c.args[0] == 0x3327) n += c.args[2] == 1 ? 1 : -1;
        return n;
    };
    std::promise<void> held, release;
    std::thread change([&] {
        camera->EnterCriticalSectionForPolling();
        held.set_value();
        release.get_future().wait();
        camera->LeaveCriticalSectionForPolling();
    });
    held.get_future().wait();
    // The AE mode changes under the change too: the poll that sees it first leaves the whole
    // rebuild to the next.
    fake->SetValues("KLR_GetAEMode", {4});
    std::vector<std::string> caps = poll();
    EXPECT_EQ(setBack(), 0) << "the zoom was set back under the change";
    EXPECT_TRUE(caps.empty());
    caps = poll();
    EXPECT_TRUE(caps.empty());
    release.set_value();
    change.join();
    caps = poll();
    EXPECT_EQ(std::count(caps.begin(), caps.end(), "KLR_CapAEMode"), 2) << "the AE mode's change was lost";
    poll();
    EXPECT_EQ(setBack(), 1);
}

// ---------------------------------------------------------------- pane lists

std::vector<int64_t> valuesOf(DeviceMap<DeviceCapInfo*>& map, const char* name) {
    auto it = map.find(name);
    return it == map.end() || !it->second ? std::vector<int64_t>{-999} : it->second->m_ValueList;
}

TEST_F(CameraDesc, PaneLists) {
    // "Pell-1": AF modes by firmware.
    for (const char* firmware : {"3.11", "3.20"}) {
        SCOPED_TRACE(firmware);
        reopen(kTables, "Pell-1", firmware);
        DeviceMap<DeviceCapInfo*> focus;
        camera->GetFocusSettingDesc(focus);
        EXPECT_EQ(focus.size(), 8u);
        const std::vector<int64_t> afModes = std::string(firmware) == "3.11" ? std::vector<int64_t>{32769, 2}
                                                                             : std::vector<int64_t>{32769, 32770, 32771};
        EXPECT_EQ(valuesOf(focus, "AFMode"), afModes);
        EXPECT_EQ(focus.find("NumberFocusPoint")->second, nullptr);
        EXPECT_EQ(focus.find("FaceEyeDetectionSetting")->second, nullptr);
        EXPECT_EQ(valuesOf(focus, "FaceDetectionSetting").size(), 2u);
        DeviceMap<DeviceCapInfo*> shooting;
        camera->GetShootingSettingsDesc(shooting);
        EXPECT_EQ(valuesOf(shooting, "MeteringMode"), (std::vector<int64_t>{1, 3, 4}));
    }
    // Without priority support: AF-S and manual; without DriveMode support no DriveMode.
    reopen(kNoPriority);
    DeviceMap<DeviceCapInfo*> focus;
    camera->GetFocusSettingDesc(focus);
    EXPECT_EQ(valuesOf(focus, "FocusMode"), (std::vector<int64_t>{32769, 1}));
    EXPECT_EQ(focus.find("FocusMode")->second->m_NameList,
              (std::vector<std::string>{"KVCamera_FocusMode_AF-S", "KVCamera_FocusMode_MANUAL"}));
    DeviceMap<DeviceCapInfo*> shooting;
    fake->SetList("KLR_CapDriveMode", {1});
    camera->GetShootingSettingsDesc(shooting);
    EXPECT_EQ(shooting.size(), 5u);
    EXPECT_EQ(shooting.find("DriveMode")->second, nullptr);
    EXPECT_EQ(valuesOf(shooting, "MeteringMode"), (std::vector<int64_t>{1, 3, 4, 2}));

    // Camera-list mode: from the camera.
    reopen(kLists);
    fake->SetList(capProp(0x2209), {1});
    fake->SetList(capProp(0x2234), {32770});
    fake->SetList(capProp(0x223E), {4});
    fake->SetList(capProp(0x4233), {2});
    fake->SetList("KLR_CapMeteringMode", {4, 1});
    DeviceMap<DeviceCapInfo*> lists;
    camera->GetFocusSettingDesc(lists);
    EXPECT_EQ(valuesOf(lists, "FocusMode"), std::vector<int64_t>{1});
    EXPECT_EQ(valuesOf(lists, "AFMode"), std::vector<int64_t>{32770});
    EXPECT_EQ(valuesOf(lists, "NumberFocusPoint"), std::vector<int64_t>{4});
    EXPECT_EQ(valuesOf(lists, "FaceEyeDetectionSetting").size(), 5u);
    DeviceMap<DeviceCapInfo*> setUp;
    camera->GetSetUpDesc(setUp);
    EXPECT_EQ(valuesOf(setUp, "DispMMode"), std::vector<int64_t>{2});
    EXPECT_EQ(valuesOf(setUp, "FrameGuideMode").size(), 3u);
    DeviceMap<DeviceCapInfo*> meter;
    camera->GetShootingSettingsDesc(meter);
    EXPECT_EQ(valuesOf(meter, "MeteringMode"), (std::vector<int64_t>{4, 1}));

    // A pre-filled map: only its own names, the others kept.
    reopen(kTables);
    DeviceMap<DeviceCapInfo*> quality;
    auto* mine = new DeviceCapInfo;
    mine->m_ValueList = {42};
    quality["Mine"] = mine;
    quality["Tessiva"] = nullptr;
    camera->GetImageQualitySettingsDesc(quality);
    EXPECT_EQ(valuesOf(quality, "Mine"), std::vector<int64_t>{42});
    EXPECT_EQ(valuesOf(quality, "Tessiva"), tableValues(kTables, "Tessiva"));
    EXPECT_EQ(quality.size(), 21u);  // the twenty, set, and "Mine"
    DeviceMap<DeviceCapInfo*> battery;
    camera->GetBatteryDesc(battery);
    EXPECT_EQ(valuesOf(battery, "BatteryDisplayType"), std::vector<int64_t>{3});

    // The focus position refreshed in the cache.
    fake->SetPropValues(0x2202, {1});
    fake->SetValues(capProp(0x2259), {64, 64, 65536, 1, 2, 3, 4, 5, 6});
    camera->UpdateFocusPosDesc();
    EXPECT_EQ(camera->WithDescCache([](DeviceMap<DeviceCapInfo*>& c) { return c.find("FocusPos")->second->m_Range[2]; }),
              1);
}

TEST(DisplayOrder, TheSortExample) {
    std::vector<int64_t> v = {2, 32770, 7, 32769};
    std::stable_sort(v.begin(), v.end(), [](int64_t a, int64_t b) { return ValueNameTableOrderLess(AFModeValueNamesA, a, b); });
    EXPECT_EQ(v, (std::vector<int64_t>{32769, 32770, 2, 7}));
}

}  // namespace
