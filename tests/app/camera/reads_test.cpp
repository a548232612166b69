// Property reads by name over the fake session bundle: every snapshot row with its kind, value,
// text key (the localiser is the identity) and status; the index rules; the model-table rows on
// the real per-model objects; the failure paths; the direct reads; the live-view, zoom and
// release-status operations on a clock that only the waits move; the DriveMode and Mode
// caches; and the condition file, read back also by Python's configparser.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "camera_on_step_clock.h"
#include "kvplatform/runloop.h"
#include "poll_names.h"

namespace {

using kvmodel::List;
using kvmodel::ModelClass;
using kvmodel::Store;

// A model with the grids 1 and 4 and the second performance table.
const ModelClass kReadModel = {.className = "ReadModel",
                               .performanceSettingsType = 2,
                               .tables = {Store("CapNumberFocusPoint", List({1, 4})), Store("Mode", List({1, 2}))}};
// It sets no performanceSettingsType, so it also serves as the model on the first performance
// table. TextVariantsByModel relies on both traits: the "K" suffix for colour temperatures, and
// performance value 1 named from PerformanceValueNames.
const ModelClass kKelvinModel = {.className = "KelvinModel", .setBits = MODELCAP_WB_COLORTEMP_KELVIN};
// With this bit a poll reads AF mode and focus area at indices 0, 1, 2 and 4, and the request
// parameter picks among those results. Without it the tests expect a single read.
const ModelClass kPerModeAF = {.className = "PerModeAF", .setBits = MODELCAP_AFMODE_PER_FOCUSMODE};
// Only the crop capability is set, without sports-finder support; CropModeParameter uses it to
// check IsCropModeOn apart from the other capabilities.
const ModelClass kCropModel = {.className = "CropModel", .setBits = MODELCAP_CROP_MODE};

// The display text under the identity localiser: the row's key.
std::string key(const ValueNameItem* table, size_t row) { return table[row].key; }
// The row must exist in the table, since nothing checks it. Expected values are taken from the
// tables by row, so the tests follow a table whose numbers change but not one whose rows are
// reordered into different meanings.
int64_t val(const ValueNameItem* table, size_t row) { return table[row].value; }

// snprintf cuts a text that is too long at width - 1 characters and still ends it with a zero, so
// a fixed-size field is always a valid C string.
void text(char* field, size_t width, const char* t) { std::snprintf(field, width, "%s", t); }

// Fixture for the property reads. The usual order in a test is openModel, then the base condition
// and the scripted answers on fake, then list, then a read; restart ends a row of a table-driven
// test before the next one opens its own model.
class CameraReads : public CameraOnStepClock {
protected:
    // A base condition with every status 0 and the aperture text set.
    static _CAMERA_CONDITION base() {
        // Value initialisation zeroes the whole structure, which gives each status field the 0 of
        // a good read. The lines below then only need to set values.
        _CAMERA_CONDITION b{};
        text(b.cameraName, sizeof b.cameraName, "KORVALUX ZRM9A");
        // It must not be empty: a poll that finds an empty aperture text zeroes the snapshot and
        // adds no rows, as FailedPolls checks.
        text(b.apertureText, sizeof b.apertureText, "5.6");
        // Hundredths of the f-number: 560 is shown as "5.6". TextVariantsByModel sets 105 here,
        // keeps the aperture text at "5.6" and expects "1.05", so the display text is made from
        // this number.
        b.aperture = 560;
        b.shutterSpeed = val(ShutterSpeedValueNames, 3);
        b.sensitivity = val(SensitivityValueNames, 2);
        b.exposureBias = val(ExposureBiasValueNames, 4);
        b.whiteBalanceMode = val(WBModeValueNames, 1);
        b.colorTemperature = val(WBColorTempValueNames, 2);
        // This is the flag that comes back as the "BulbShoot" row.
        b.shutterSpeedExtension = 1;
        return b;
    }
    // Replaces the camera's whole key map with one built from these names, so nothing of an
    // earlier list remains. The tests call it after openModel and before the read that depends on
    // it.
    void list(const std::vector<std::string>& names) {
        DeviceKeyMap l;
        l.AddKeys(names, false);
        camera->SetDeviceKeyMap(l);
    }
    // Passing true takes the stored snapshot and makes no new poll, so a test can look at what the
    // last poll or direct read left behind. Tests that want a poll pass false.
    KVCAMERA_CONDITION snapshot() {
        KVCAMERA_CONDITION c;
        camera->GetCameraCondition(c, true, false);
        return c;
    }

};

// One row: the camera's answer, the value read back, its kind, text and status.
struct SnapshotCase {
    // Serves both as the name in the key list and as the key in the result map.
    const char* name;
    // Sets up the fake before the one poll that all rows share. Because the rows share it, a row
    // may depend on the answer another row has set.
    std::function<void(fakekorvlr::Control*)> camera;
    DevicePropType type;
    // Picks one number out of the value, whatever its kind, so that structures, strings and plain
    // longs can all be compared as int64_t. It runs only after the kind has been checked.
    std::function<int64_t(const DevicePropValue&)> value;
    int64_t want;
    // The expected m_DisplayName; empty where the value has no text.
    std::string text;
    // Defaults to a good read, so only rows that expect a failure spell it out.
    int64_t status = 0;
};

int64_t asLong(const DevicePropValue& v) { return v.GetLong(); }
// Sets the answer of the generic read for one API code. The values stand for the call's parameters
// in order, so where a call takes an input index the first value only fills that place: {0, 321}
// for 0x2206 delivers 321 as lX. The vector is captured by copy because the returned function
// outlives the argument.
auto prop(long api, std::vector<int64_t> values) {
    return [api, values](fakekorvlr::Control* f) { f->SetPropValues(api, values); };
}
// The counterpart of prop for calls with their own name. The name is captured as a pointer, which
// holds because the callers pass string literals.
auto named(const char* call, int64_t value) {
    return [call, value](fakekorvlr::Control* f) { f->SetValues(call, {value}); };
}
// For rows that need no answer of their own: the value comes from the base condition, from a call
// another row has set up, or is expected not to be read at all.
void none(fakekorvlr::Control*) {}

// All rows go through a single polled read, so this also checks that the properties do not disturb
// one another. A new property needs a row here with its answer, kind, text and status.
TEST_F(CameraReads, EverySnapshotRow) {
    // Three different levels, so that a mix-up of body, grip and second grip shows up in both
    // value and text. The ratio rows use them too: a body ratio of 40 carries the text of the body
    // level, not one of its own.
    const int64_t lv = val(BatteryValueNames, 2), lg = val(BatteryValueNames, 3), lg2 = val(BatteryValueNames, 4);
    // Several rows share one call: the six values of 0x4055 feed the battery rows, 0x2268 feeds
    // "SportsFinderMode" and "CropMode", and 0x4042 feeds both category locks. The row after the
    // one that sets the answer therefore has none as its action.
    const std::vector<SnapshotCase> kCases = {
        {"Aperture", none, DEVICEPROP_TYPE_LONG, asLong, 560, "5.6"},
        {"ShutterSpeed", none, DEVICEPROP_TYPE_LONG, asLong, val(ShutterSpeedValueNames, 3),
         key(ShutterSpeedValueNames, 3)},
        // The bulb flag with the shutter speed's status; its table is empty.
        {"BulbShoot", none, DEVICEPROP_TYPE_LONG, asLong, 1, ""},
        {"Sensitivity", none, DEVICEPROP_TYPE_LONG, asLong, val(SensitivityValueNames, 2), key(SensitivityValueNames, 2)},
        {"ExposureBias", none, DEVICEPROP_TYPE_LONG, asLong, val(ExposureBiasValueNames, 4),
         key(ExposureBiasValueNames, 4)},
        {"WBMode", none, DEVICEPROP_TYPE_LONG, asLong, val(WBModeValueNames, 1), key(WBModeValueNames, 1)},
        {"WBColorTemp", none, DEVICEPROP_TYPE_LONG, asLong, val(WBColorTempValueNames, 2), key(WBColorTempValueNames, 2)},
        {"ImageQuality", prop(0x2130, {val(ImageQualityValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(ImageQualityValueNames, 1), key(ImageQualityValueNames, 1)},
        // Six battery values on this model: body, grip, grip 2 levels, then their ratios.
        {"Battery", prop(0x4055, {lv, lg, lg2, 40, 50, 60}), DEVICEPROP_TYPE_LONG, asLong, lv, key(BatteryValueNames, 2)},
        {"Battery2", none, DEVICEPROP_TYPE_LONG, asLong, -1, ""},
        {"BatteryGrip", none, DEVICEPROP_TYPE_LONG, asLong, lg, key(BatteryValueNames, 3)},
        {"BatteryGrip2", none, DEVICEPROP_TYPE_LONG, asLong, lg2, key(BatteryValueNames, 4)},
        {"BodyBatteryRatio", none, DEVICEPROP_TYPE_LONG, asLong, 40, key(BatteryValueNames, 2)},
        {"BodyBattery2Ratio", none, DEVICEPROP_TYPE_LONG, asLong, -1, ""},
        {"GripBatteryRatio", none, DEVICEPROP_TYPE_LONG, asLong, 50, key(BatteryValueNames, 3)},
        {"GripBattery2Ratio", none, DEVICEPROP_TYPE_LONG, asLong, 60, key(BatteryValueNames, 4)},
        {"FocusArea", prop(0x2206, {0, 321}), DEVICEPROP_TYPE_FOCUSAREA,
         [](const DevicePropValue& v) { return v.GetFocusArea()->lX; }, 321, ""},
        {"ImageSize", prop(0x2102, {val(ImageSizeValueNames, 5)}), DEVICEPROP_TYPE_LONG, asLong,
         val(ImageSizeValueNames, 5), key(ImageSizeValueNames, 5)},
        {"DynamicRange", named("KLR_GetDynamicRange", 200), DEVICEPROP_TYPE_LONG, asLong, 200,
         "KVCamera_DynamicRange_200"},
        {"AEMode", named("KLR_GetAEMode", 3), DEVICEPROP_TYPE_LONG, asLong, 3, "KVCamera_AEMode_A"},
        {"AFMode", prop(0x2204, {32770}), DEVICEPROP_TYPE_LONG, asLong, 32770, "KVCamera_AFMode_ZONE"},
        {"MeteringMode", named("KLR_GetMeteringMode", 2), DEVICEPROP_TYPE_LONG, asLong, 2,
         "KVCamera_MeteringMode_WEIGHTED"},
        {"FocusMode", prop(0x2202, {32770}), DEVICEPROP_TYPE_LONG, asLong, 32770, "KVCamera_FocusMode_AF-C"},
        {"MediaCapacity", prop(0x4068, {1, 999, 2, 3, 4}), DEVICEPROP_TYPE_MEDIACAPACITY,
         [](const DevicePropValue& v) { return v.GetMediaCapacity()[1].lBlankFrames; }, 999, ""},
        {"MediaStatus", prop(0x4070, {1, 5}), DEVICEPROP_TYPE_MEDIASTATUS,
         [](const DevicePropValue& v) { return v.GetMediaStatus()[0].lStatus; }, 5, ""},
        {"MediaRecord", named("KLR_GetMediaRecord", 4), DEVICEPROP_TYPE_LONG, asLong, 4, ""},
        {"WBTune", prop(0x2305, {0, 7, -3}), DEVICEPROP_TYPE_WHITEBALANCETUNE,
         [](const DevicePropValue& v) { return v.GetWhiteBalanceTune()->lTuneB; }, -3, ""},
        {"Tessiva", prop(0x2122, {val(TessivaValueNames, 2)}), DEVICEPROP_TYPE_LONG, asLong, val(TessivaValueNames, 2),
         key(TessivaValueNames, 2)},
        {"BlackImageTone", prop(0x2159, {val(BlackImageToneValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(BlackImageToneValueNames, 1), key(BlackImageToneValueNames, 1)},
        {"WideDynamicRange", prop(0x2157, {val(WideDynamicRangeValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(WideDynamicRangeValueNames, 1), key(WideDynamicRangeValueNames, 1)},
        {"GrainEffect", prop(0x2153, {val(GrainEffectValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(GrainEffectValueNames, 1), key(GrainEffectValueNames, 1)},
        {"Shadowing", prop(0x2155, {val(ViretEffectValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(ViretEffectValueNames, 1), key(ViretEffectValueNames, 1)},
        {"SmoothSkinEffect", prop(0x2163, {val(SmoothSkinEffectValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(SmoothSkinEffectValueNames, 1), key(SmoothSkinEffectValueNames, 1)},
        {"HighLightTone", prop(0x2142, {val(HighLightToneValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(HighLightToneValueNames, 1), key(HighLightToneValueNames, 1)},
        {"ShadowTone", prop(0x2144, {val(ShadowToneValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(ShadowToneValueNames, 1), key(ShadowToneValueNames, 1)},
        {"Color", prop(0x2106, {val(ColorValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong, val(ColorValueNames, 1),
         key(ColorValueNames, 1)},
        {"Sharpness", prop(0x2104, {val(SharpnessValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(SharpnessValueNames, 1), key(SharpnessValueNames, 1)},
        {"NoiseReducation", prop(0x2132, {val(NoiseReducationValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(NoiseReducationValueNames, 1), key(NoiseReducationValueNames, 1)},
        {"LongExposureNR", prop(0x2146, {val(LongExposureNRValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(LongExposureNRValueNames, 1), key(LongExposureNRValueNames, 1)},
        {"ColorSpace", prop(0x2128, {val(ColorSpaceValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(ColorSpaceValueNames, 1), key(ColorSpaceValueNames, 1)},
        {"LensISSwitch", prop(0x2226, {val(LensISSwitchValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(LensISSwitchValueNames, 1), key(LensISSwitchValueNames, 1)},
        {"ISMode", prop(0x2228, {val(ISModeValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong, val(ISModeValueNames, 1),
         key(ISModeValueNames, 1)},
        // One call for both; the crop-mode status value becomes the only request parameter.
        {"SportsFinderMode", prop(0x2268, {2, 0x31}), DEVICEPROP_TYPE_LONG, asLong, 2, key(CropModeValueNamesA, 1)},
        {"CropMode", none, DEVICEPROP_TYPE_LONG, [](const DevicePropValue& v) { return v.m_Params.at(0); }, 0x31,
         GetDisplayName(CropModeValueNamesB, 2)},
        {"NumberFocusPoint", prop(0x2258, {4}), DEVICEPROP_TYPE_LONG, asLong, 4, "KVCamera_FocusPoint_25X17"},
        {"FaceEyeDetectionSetting", prop(0x2256, {val(FaceEyeDetectionValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(FaceEyeDetectionValueNames, 1), key(FaceEyeDetectionValueNames, 1)},
        {"FaceDetectionSetting", prop(0x2136, {val(FaceDetectionValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(FaceDetectionValueNames, 1), key(FaceDetectionValueNames, 1)},
        // Read on "Pell-1" only: -1 with status -1 here.
        {"DateTimeDispFormat", none, DEVICEPROP_TYPE_LONG, asLong, -1, "", -1},
        {"DispMMode", prop(0x4206, {val(DispMModeValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(DispMModeValueNames, 1), key(DispMModeValueNames, 1)},
        {"FrameGuideMode", prop(0x4210, {val(FrameGuideModeValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(FrameGuideModeValueNames, 1), key(FrameGuideModeValueNames, 1)},
        {"FrameGuideGridInfo", prop(0x4212, {0, 17}), DEVICEPROP_TYPE_FRAMEGUIDEGRIDINFO,
         [](const DevicePropValue& v) { return v.GetFrameGuideGridInfo()->stGrid[1].lHorizontal[0]; }, 17, ""},
        {"FunctionLock", prop(0x4040, {1}), DEVICEPROP_TYPE_LONG, asLong, 1, ""},
        {"FunctionCategoryLock1", prop(0x4042, {0x11, 0x22}), DEVICEPROP_TYPE_LONG, asLong, 0x11, ""},
        {"FunctionCategoryLock2", none, DEVICEPROP_TYPE_LONG, asLong, 0x22, ""},
        {"ReleaseStatus", named("KLR_GetReleaseStatus", 0x100), DEVICEPROP_TYPE_LONG, asLong, 0x100, ""},
        {"FocusPos", prop(0x2208, {555}), DEVICEPROP_TYPE_LONG, asLong, 555, ""},
        {"InterlockAEAFArea", prop(0x2266, {1}), DEVICEPROP_TYPE_LONG, asLong, 1, ""},
        {"Copyright",
         [](fakekorvlr::Control* f) {
             f->SetText("KLR_GetProp 0x4046 #0", "Ann");
             f->SetText("KLR_GetProp 0x4046 #1", "Bo");
         },
         DEVICEPROP_TYPE_COPYRIGHT, [](const DevicePropValue& v) { return int64_t(v.GetCopyright()->szCopyright2[1]); },
         'o', ""},
        {"UserComment", [](fakekorvlr::Control* f) { f->SetText("KLR_GetProp 0x4044 #0", "a comment"); },
         DEVICEPROP_TYPE_STRING, [](const DevicePropValue& v) { return int64_t(std::strlen(v.GetString())); }, 9, ""},
        {"PreAFMode", prop(0x2222, {1}), DEVICEPROP_TYPE_LONG, asLong, 1, ""},
        {"FoldernameSuffix", [](fakekorvlr::Control* f) { f->SetText("KLR_GetProp 0x4075 #1", "ABCDE"); },
         DEVICEPROP_TYPE_FOLDERNAME, [](const DevicePropValue& v) { return int64_t(v.GetFolderName()->szName[4]); },
         'E', ""},
        {"sRGBFilenamePrefix", [](fakekorvlr::Control* f) { f->SetText("KLR_GetProp 0x4048 #1", "DSCFXYZ"); },
         DEVICEPROP_TYPE_STRING, [](const DevicePropValue& v) { return int64_t(std::strlen(v.GetString())); }, 4, ""},
        {"AdobeRGBFilenamePrefix", none, DEVICEPROP_TYPE_STRING,
         [](const DevicePropValue& v) { return int64_t(std::strlen(v.GetString())); }, 4, ""},
        // Without sports-finder support: -1 with status -1, no call.
        {"CropAreaFrameInfo", none, DEVICEPROP_TYPE_CROPAREAFRAMEINFO,
         [](const DevicePropValue& v) { return v.GetCropAreaFrameInfo()->lValue[7]; }, -1, "", -1},
        // Not polled: what construction left, every byte 0xFF.
        {"CustomWBMode3", none, DEVICEPROP_TYPE_CUSTOMWBMODE,
         [](const DevicePropValue& v) { return v.GetCustomWBMode()->lAreaY; }, -1, "", -1},
        {"FocusLimiterMode", prop(0x226e, {val(FocusLimiterModeValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(FocusLimiterModeValueNames, 1), key(FocusLimiterModeValueNames, 1)},
        {"FocusLimiter", prop(0x226c, {2}), DEVICEPROP_TYPE_FOCUSLIMITER,
         [](const DevicePropValue& v) { return v.GetFocusLimiter()->stRange.lNum; }, 2, ""},
        {"FocusScaleUnit", prop(0x4216, {1}), DEVICEPROP_TYPE_LONG, asLong, 1, ""},
        {"ClarityMode", prop(0x216d, {val(ClarityValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(ClarityValueNames, 1), key(ClarityValueNames, 1)},
        {"BlueEffect", prop(0x2169, {val(VirethValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong, val(VirethValueNames, 1),
         key(VirethValueNames, 1)},
        {"ColorMonochrome", prop(0x216b, {5, -6}), DEVICEPROP_TYPE_COLORMONOCHROME,
         [](const DevicePropValue& v) { return v.GetColorMonochrome()->lRedGreen; }, -6, ""},
        {"RAWCompression", prop(0x2151, {val(RAWCompressionValueNames, 1)}), DEVICEPROP_TYPE_LONG, asLong,
         val(RAWCompressionValueNames, 1), key(RAWCompressionValueNames, 1)},
        {"PerformanceSettings", prop(0x4263, {6}), DEVICEPROP_TYPE_LONG, asLong, 6,
         "KVCamera_Performance_Boost_AFPriority_Normal"},
        {"CommandDialStatus", prop(0x216e, {1, 2, 3, 4}), DEVICEPROP_TYPE_COMMANDDIALSTATUS,
         [](const DevicePropValue& v) { return v.GetCommandDialStatus()->lAperture; }, 4, ""},
        {"DriveMode", named("KLR_GetDriveMode", val(DriveModeValueNames, 1)), DEVICEPROP_TYPE_LONG, asLong,
         val(DriveModeValueNames, 1), key(DriveModeValueNames, 1)},
        {"Mode", named("KLR_GetMode", val(ModeValueNames, 1)), DEVICEPROP_TYPE_LONG, asLong, val(ModeValueNames, 1),
         key(ModeValueNames, 1)},
        {"LiveViewImageSize", prop(0x3326, {3}), DEVICEPROP_TYPE_LONG, asLong, 3, ""},
    };
    openModel(kReadModel);
    fake->SetBaseCondition(base());
    // All answers are in place before the poll. Applying them row by row around separate reads
    // would leave the rows marked none without their data.
    for (const SnapshotCase& c : kCases) c.camera(fake);
    // Both file name prefix rows read this seven-character text and expect a length of 4, so the
    // longer answer has to be cut.
    fake->SetText("KLR_GetProp 0x4048 #1", "DSCFXYZ");
    std::vector<std::string> names;
    DevicePropMap map;
    for (const SnapshotCase& c : kCases) {
        names.push_back(c.name);
        // Creates the request: an entry of kind ALLOC that the read replaces. An entry still of
        // that kind afterwards means that the read left it alone.
        map[c.name].SetEmpty();
    }
    list(names);
    // With false the read polls the camera first and then fills the map from the new snapshot;
    // with true it uses the snapshot already there.
    camera->GetDeviceProp(map, false);
    for (const SnapshotCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const DevicePropValue& v = map[c.name];
        // This has to stop the test, because many of the value functions below follow a pointer
        // that belongs to this one kind.
        ASSERT_EQ(v.GetType(), c.type);
        EXPECT_EQ(c.value(v), c.want);
        EXPECT_EQ(v.m_DisplayName, c.text);
        EXPECT_EQ(v.m_Status, c.status);
    }

    // A failed read keeps its result as the status; a read by an ordered key is the name's.
    fake->Script("KLR_GetProp", {{5, 0x2001}});
    // A second map, so that the failed read is judged on a fresh request and not on what the first
    // read left.
    DevicePropMap again;
    // The row must come back under the key that was asked for, prefix included, while the key list
    // below holds the plain name.
    again["0003:ImageQuality"].SetEmpty();
    list({"ImageQuality"});
    camera->GetDeviceProp(again, false);
    EXPECT_EQ(again["0003:ImageQuality"].m_Status, 5);
    // The scripted failure was used up by the poll above, so a new poll would report 0. Getting 5
    // again shows that the status is stored in the snapshot along with the value.
    camera->GetDeviceProp(again, true);
    EXPECT_EQ(again["0003:ImageQuality"].m_Status, 5);
}

// One property per session, because the text can depend on the model class as well as on the
// product name. Metering mode 2 has a text in EverySnapshotRow but none on "Pell-1", where mode 4
// still has one.
TEST_F(CameraReads, TextVariantsByModel) {
    const struct {
        // Supplies the capabilities and tables, such as the grids 1 and 4 that leave
        // "NumberFocusPoint" 2 without a text.
        const ModelClass* model;
        // Passed separately from the model class, since some rules go by the product name: the two
        // "Pell-1" rows use the same class as the "ZRM9A" rows.
        const char* product;
        const char* name;
        std::function<void(fakekorvlr::Control*)> camera;
        std::string text;
    } kCases[] = {
        {&kKelvinModel, "ZRM9A", "WBColorTemp", none, std::to_string(val(WBColorTempValueNames, 2)) + "K"},
        {&kReadModel, "Pell-1", "MeteringMode", named("KLR_GetMeteringMode", 2), ""},
        {&kReadModel, "Pell-1", "MeteringMode", named("KLR_GetMeteringMode", 4), "KVCamera_MeteringMode_SPOT"},
        // No grid 2 on this model; the first performance table without the selector.
        {&kReadModel, "ZRM9A", "NumberFocusPoint", prop(0x2258, {2}), ""},
        {&kKelvinModel, "ZRM9A", "PerformanceSettings", prop(0x4263, {1}), GetDisplayName(PerformanceValueNames, 1)},
        {&kReadModel, "ZRM9A", "Aperture",
         [](fakekorvlr::Control* f) {
             _CAMERA_CONDITION b = base();
             // 105 hundredths must keep both decimals and give "1.05", whereas 560 drops its last
             // zero and gives "5.6".
             b.aperture = 105;
             f->SetBaseCondition(b);
         },
         "1.05"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.product);
        openModel(*c.model, c.product);
        // This must come before the row's own action: the aperture row replaces the whole base
        // condition, and the other order would undo it.
        fake->SetBaseCondition(base());
        c.camera(fake);
        list({c.name});
        DevicePropMap map;
        map[c.name].SetEmpty();
        camera->GetDeviceProp(map, false);
        EXPECT_EQ(map[c.name].m_DisplayName, c.text);
        // An empty text is not a failure: a value that has no entry in the model's table still
        // counts as a good read.
        EXPECT_EQ(map[c.name].m_Status, 0);
        restart();
    }
}

// The default list; the map orders its keys, so a model-table name is never among them.
TEST_F(CameraReads, TheDefaultNames) {
    openModel(kReadModel);
    fake->SetBaseCondition(base());
    // An empty map asks for the default names; the read itself adds the rows.
    DevicePropMap map;
    camera->GetDeviceProp(map, true);
    std::set<std::string> got;
    for (const auto& [k, v] : map) got.insert(k);
    std::set<std::string> want;
    // The expected set is built from the list of polled names, then corrected for the two groups
    // where the defaults differ from it.
    for (const PolledName& n : polledNames()) want.insert(n.name);
    // The ratios come from the same camera answer as the battery levels, so they are rows of their
    // own without being separate polled names.
    for (const char* n : {"BodyBatteryRatio", "BodyBattery2Ratio", "GripBatteryRatio", "GripBattery2Ratio"})
        want.insert(n);
    // These are polled names, but a caller gets them only by asking for them, as EverySnapshotRow
    // does.
    for (const char* n : {"LiveViewImageSize", "FunctionLock", "FunctionCategoryLock1", "FunctionCategoryLock2"})
        want.erase(n);
    // The fixed number catches a name that disappears from the polled list and the defaults
    // together, which the comparison of the two sets would not notice.
    EXPECT_EQ(got.size(), 77u);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.count("Zoom"), 0u);
}

// A read on the main thread that waits for a lock turns the main run loop, and what runs then
// may clear the map being filled (a view drawn meanwhile reading through the same controller
// cache): the read still ends with its rows in the map and writes nothing freed.
TEST_F(CameraReads, AMapClearedWhileTheReadWaitsGetsItsRowsBack) {
    openModel(kReadModel);
    fake->SetBaseCondition(base());
    fake->SetPropValues(0x4263, {6});
    list({"PerformanceSettings"});
    DevicePropMap map;
    map["PerformanceSettings"].SetEmpty();
    // This poll stores the value in the snapshot, so the second read needs no camera and can only
    // be held up by the text lookup.
    camera->GetDeviceProp(map, false);
    ASSERT_EQ(map["PerformanceSettings"].m_DisplayName, "KVCamera_Performance_Boost_AFPriority_Normal");

    // The performance text asks the per-model object, under its lock; another thread holds it
    // until the main thread has run what was posted to it.
    std::shared_ptr<CKVCameraDependent> model = camera->GetCameraDependent();
    // Without a per-model object there would be no lock to wait for and the rest of the test would
    // prove nothing.
    ASSERT_TRUE(model);
    // held tells the main thread that the lock is taken, and cleared tells the holder to let go.
    // Without the first, the read could get the lock before the holder and never wait.
    std::atomic<bool> held{false}, cleared{false};
    std::thread holder([&] {
        // The lock is kept until the loop below ends, which spans the time in which the main
        // thread enters its second read.
        std::lock_guard hold(model->m_Lock);
        held = true;
        // The wait is bounded at 10000 turns of 1 ms, roughly ten seconds. If the main run loop is
        // never turned, the holder still gives up the lock and the test fails instead of hanging.
        for (int i = 0; i < 10000 && !cleared.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held.load()) std::this_thread::yield();
    // Posted by the main thread to itself, so it can run only if the wait inside GetDeviceProp
    // turns the loop. That puts the clear in the middle of the read.
    kvp::RunLoop::main().post([&] {
        map.clear();
        cleared = true;
    });
    // Starts from an empty request again, so the value and text checked at the end cannot be left
    // over from the first read.
    map["PerformanceSettings"].SetEmpty();
    camera->GetDeviceProp(map, true);
    // The join comes before the checks, because the thread refers to local variables of this test
    // and a failed ASSERT leaves the function.
    holder.join();
    EXPECT_TRUE(cleared.load()) << "the wait did not turn the main run loop";
    // The count has to be checked first: operator[] would insert a missing row and hide that the
    // read had lost it.
    ASSERT_EQ(map.count("PerformanceSettings"), 1u);
    EXPECT_EQ(map["PerformanceSettings"].GetLong(), 6);
    EXPECT_EQ(map["PerformanceSettings"].m_DisplayName, "KVCamera_Performance_Boost_AFPriority_Normal");
}

// Index i of "FocusArea" and "AFMode": the first request parameter, else the AF-setting index;
// outside 0 to 4 the value stays and the status is -1; "Pell-2" without per-mode AF reads 1.
TEST_F(CameraReads, FocusIndexRules) {
    const struct {
        const ModelClass* model;
        const char* product;
        const char* name;
        // The first element is the index asked for. An empty list leaves the choice to the model's
        // AF-setting index, which is 0 for the per-mode rows and 1 for kReadModel on "ZRM9A".
        std::vector<int64_t> params;
        int64_t status;  // 99: the value is left as it was, status -1
    } kCases[] = {
        {&kPerModeAF, "ZRM9A", "AFMode", {}, 0},  // index 0
        {&kPerModeAF, "ZRM9A", "AFMode", {1}, 7},
        {&kPerModeAF, "ZRM9A", "AFMode", {3}, -1},  // never read
        {&kPerModeAF, "ZRM9A", "FocusArea", {4}, 0},
        {&kPerModeAF, "ZRM9A", "FocusArea", {1}, 7},
        {&kPerModeAF, "ZRM9A", "FocusArea", {5}, 99},
        {&kPerModeAF, "ZRM9A", "AFMode", {-1}, 99},
        {&kReadModel, "Pell-2", "FocusArea", {0}, 0},  // read as 1
        {&kReadModel, "ZRM9A", "FocusArea", {0}, -1},
        {&kReadModel, "ZRM9A", "FocusArea", {}, 0},  // the model's selector, 1
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.product + " " + std::to_string(c.params.size()));
        openModel(*c.model, c.product);
        fake->SetBaseCondition(base());
        list({c.name});
        // The first value stands in the place of the index and the second is the result. Each
        // index gets the same answer, so the status is what tells which read a row was given.
        fake->SetPropValues(0x2204, {0, 32770});
        fake->SetPropValues(0x2206, {0, 44});
        // Per-mode AF reads indices 0, 1, 2 and 4: the second read fails.
        if (c.model == &kPerModeAF) fake->Script("KLR_GetProp", {{0}, {7, 0x2002}});
        KVCAMERA_CONDITION out;
        // With one name in the list, the scripted results meet the AF reads in order: index 0
        // succeeds, index 1 gets 7, and 2 and 4 succeed. Index 3 is within range but not read, so
        // it reports -1.
        ASSERT_EQ(camera->GetCameraCondition(out, false, false), 0);
        DevicePropMap map;
        map[c.name].SetEmpty();
        map[c.name].m_Params = c.params;
        // Taken from the snapshot polled just above. The index is applied here, when the row is
        // filled, not when the camera is asked.
        camera->GetDeviceProp(map, true);
        const DevicePropValue& v = map[c.name];
        if (c.status == 99) {
            // ALLOC is the kind that SetEmpty gave the entry, so an index out of range has not
            // produced a value.
            EXPECT_EQ(v.GetType(), DEVICEPROP_TYPE_ALLOC);
            EXPECT_EQ(v.m_Status, -1);
        } else {
            EXPECT_EQ(v.m_Status, c.status);
            // Read for failed rows too, since a failed index within range still yields a value of
            // the right kind. Its content is compared only when the status is 0.
            const int64_t got = std::string(c.name) == "AFMode" ? v.GetLong() : v.GetFocusArea()->lX;
            if (c.status == 0) EXPECT_EQ(got, std::string(c.name) == "AFMode" ? 32770 : 44);
        }
        restart();
    }
}

// The model-table reads on the real per-model objects, against their own lookups.
TEST_F(CameraReads, ModelTableRows) {
    const struct {
        const char* product;
        const char* name;
        // What the caller puts into the request. It can differ from the keys that reach the table,
        // which is why lookupKeys is listed separately.
        std::vector<int64_t> params;
        const char* table;                 // null: status -1 and the value left as it was
        // The "PhaseDiffrenceSize" row passes {5, 0x8002} but is looked up with {1, 0x8002}, and
        // "FocusSizeSingle" drops 77 and 78 from {1, 77, 78}.
        std::vector<int64_t> lookupKeys;   // what the lookup is given
        // The complete set of fields for the row: the result map is compared as a whole, so an
        // additional field fails as well as a missing one.
        std::vector<const char*> fields;
    } kCases[] = {
        {"Pell-1", "PhaseDiffrenceSize", {5, 0x8002}, "PhaseDiffrenceSize", {1, 0x8002},
         {"PHASE_DIFFRENCE_SIZE_H", "PHASE_DIFFRENCE_SIZE_V"}},
        {"Pell-1", "ValidateAFArea", {16, 9, 1}, "ValidateAFArea", {16, 9, 1},
         {"VALIDATE_AFAREA_W", "VALIDATE_AFAREA_H"}},
        {"Pell-1", "BlackBeltSize", {7, 0}, "BlackBeltSize", {7, 0},
         {"LIVEVIEW_SIZE_H", "LIVEVIEW_SIZE_V", "BLACKBELT_LEFT", "BLACKBELT_RIGHT", "BLACKBELT_TOP", "BLACKBELT_BOTTOM"}},
        // Only the first parameter is a key.
        {"Pell-1", "FocusSizeSingle", {1, 77, 78}, "FocusSizeSingle", {1}, {"FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H"}},
        {"Pell-1", "FocusSizeZone", {1}, "FocusSizeZone", {1},
         {"FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H", "FOCUSSIZE_H", "FOCUSSIZE_V"}},
        {"Pell-1", "Zoom", {160}, "Zoom", {160}, {"ZOOM_SLIDER_INDEX", "THROUGH_ZOOM", "APP_ZOOM"}},
        {"Nobody", "Zoom", {250}, "Zoom", {250}, {"ZOOM_SLIDER_INDEX", "THROUGH_ZOOM", "APP_ZOOM"}},
        {"Nobody", "BlackBeltSize", {0, 2}, "BlackBeltSize", {0, 2},
         {"LIVEVIEW_SIZE_H", "LIVEVIEW_SIZE_V", "BLACKBELT_LEFT", "BLACKBELT_RIGHT", "BLACKBELT_TOP", "BLACKBELT_BOTTOM"}},
        // Wrong parameter counts, a capability missing.
        {"Pell-1", "Zoom", {1, 2}, nullptr, {}, {}},
        {"Pell-1", "ValidateAFArea", {16, 9}, nullptr, {}, {}},
        {"Pell-1", "FocusSizeSingle", {}, nullptr, {}, {}},
        {"Pell-1", "AFAreaPoint", {1, 0x8001, 3, 2}, nullptr, {}, {}},
        {"Pell-1", "FocusAreaSizeLimit", {1, 2}, nullptr, {}, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.product);
        start();
        // Opens by product name without a test model class, so the camera gets the per-model
        // object that really belongs to that product.
        open(c.product);
        fake->SetBaseCondition(base());
        DevicePropMap map;
        map[c.name].SetEmpty();
        map[c.name].m_Params = c.params;
        // No poll comes first: these rows come from the model's tables, not from the camera.
        camera->GetDeviceProp(map, true);
        const DevicePropValue& v = map[c.name];
        if (!c.table) {
            EXPECT_EQ(v.GetType(), DEVICEPROP_TYPE_ALLOC);
            EXPECT_EQ(v.m_Status, -1);
        } else {
            // A second object for the same product gives the expected numbers, so the test checks
            // how parameters are passed on and results collected and does not repeat table
            // contents.
            std::unique_ptr<CKVCameraDependent> ref(CKVCameraDependent::CreateInstance(c.product, "1.00"));
            DevicePropValue::StringLongMap want;
            for (const char* f : c.fields) {
                int64_t out = 0;
                const std::vector<int64_t>& k = c.lookupKeys;
                // The lookup takes the number of keys followed by the keys themselves. Unused
                // places are filled with 0, and the count says how many of them matter.
                const int64_t r = ref->GetParamValue(c.table, f, &out, int64_t(k.size()), k.size() > 0 ? k[0] : 0,
                                                     k.size() > 1 ? k[1] : 0, k.size() > 2 ? k[2] : 0);
                // A failed reference lookup would otherwise put 0 into the expected map and make
                // the comparison below misleading.
                ASSERT_EQ(r, 0) << f;
                want[f] = out;
            }
            ASSERT_EQ(v.GetType(), DEVICEPROP_TYPE_MAP_STRING_LONG);
            EXPECT_EQ(v.GetMapStringLong(), want);
            EXPECT_EQ(v.m_Status, 0);
        }
        restart();
    }
}

// A lookup that fails leaves its field out; the status is the last lookup's.
const ModelClass kPartial = {
    .className = "Partial",
    .tables = {Store("Zoom", kvmodel::Records({"_VAL", "ZOOM_SLIDER_INDEX", "APP_ZOOM"}, {{1, 4, 100}}))}};

TEST_F(CameraReads, FailedLookupsAndNoConnection) {
    // The model's "Zoom" table has a single record with key 1 and no "THROUGH_ZOOM" column, so one
    // of the three zoom fields cannot be found even when the key matches.
    openModel(kPartial);
    fake->SetBaseCondition(base());
    DevicePropMap map;
    map["Zoom"].SetEmpty();
    // Key 1 selects the record {1, 4, 100}: the slider index 4 and the application zoom 100 are
    // found, and the field between them is left out.
    map["Zoom"].m_Params = {1};
    camera->GetDeviceProp(map, true);
    EXPECT_EQ(map["Zoom"].GetMapStringLong(), (DevicePropValue::StringLongMap{{"ZOOM_SLIDER_INDEX", 4}, {"APP_ZOOM", 100}}));
    EXPECT_EQ(map["Zoom"].m_Status, 0);  // "APP_ZOOM", the last, was found
    // No record has key 2, so all three lookups fail. The fields of the previous read must go as
    // well, or the caller would take them for the zoom it asked about.
    map["Zoom"].m_Params = {2};
    camera->GetDeviceProp(map, true);
    EXPECT_TRUE(map["Zoom"].GetMapStringLong().empty());
    EXPECT_EQ(map["Zoom"].m_Status, -1);
}

// -2 leaves the map; -1 clears snapshot and cache; an empty aperture text zeroes the snapshot.
TEST_F(CameraReads, FailedPolls) {
    openModel(kReadModel);
    fake->SetBaseCondition(base());
    fake->SetValues("KLR_GetAEMode", {3});
    // Gives the AE mode a list of values, from which its descriptor is built. Without one the
    // cache check below would have nothing to find.
    fake->SetList("KLR_CapAEMode", {1, 3});
    list({"AEMode"});
    DevicePropMap map;
    map["AEMode"].SetEmpty();
    camera->GetDeviceProp(map, false);
    ASSERT_EQ(map["AEMode"].m_Status, 0);
    // Tells whether a descriptor for the AE mode is in the cache. The entry starts as null, and
    // asking with true takes what the cache holds, so a non-null pointer can only have come from
    // there.
    auto cached = [&] {
        DeviceMap<DeviceCapInfo*> one;
        one["AEMode"] = nullptr;
        camera->GetDevicePropDescList(one, true);
        return one.find("AEMode")->second != nullptr;
    };
    ASSERT_TRUE(cached());  // the AE mode changed: the whole cache was built

    // Stopped: a stopper waits for backup lock 0, which this thread holds.
    camera->EnterCriticalSectionForBackup(6);
    // Entering the polling section raises the stop request and then blocks on the lock held here.
    // This keeps the request pending for as long as the test needs it.
    std::thread stopper([&] {
        camera->EnterCriticalSectionForPolling();
        camera->LeaveCriticalSectionForPolling();
    });
    while (!camera->IsPollingStopRequested()) std::this_thread::yield();
    DevicePropMap stopped;
    stopped["AEMode"].SetEmpty();
    // A marker: the text would change if the refused poll touched the row.
    stopped["AEMode"].m_DisplayName = "kept";
    camera->GetDeviceProp(stopped, false);
    // It must be released before the join, since the stopper is waiting for this lock and would
    // never end.
    camera->LeaveCriticalSectionForBackup(6);
    // The stopper has to be finished before the next part, or the stop request could still be up
    // and the poll would be refused before it reaches the scripted -1.
    stopper.join();
    EXPECT_EQ(stopped["AEMode"].GetType(), DEVICEPROP_TYPE_ALLOC);
    EXPECT_EQ(stopped["AEMode"].m_DisplayName, "kept");
    // A refused poll says nothing about the camera's state, so the descriptors stay valid.
    EXPECT_TRUE(cached());

    // Failed: snapshot and cache cleared, the map as it was.
    fake->Script("GetCameraCondition", {{-1}});
    DevicePropMap failed;
    failed["AEMode"].SetEmpty();
    camera->GetDeviceProp(failed, false);
    EXPECT_EQ(failed["AEMode"].m_Status, -1);
    EXPECT_EQ(failed["AEMode"].GetType(), DEVICEPROP_TYPE_ALLOC);
    KVCAMERA_CONDITION zero{};
    KVCAMERA_CONDITION now = snapshot();
    // Comparing the whole structure byte by byte catches a single field that the clearing forgot.
    EXPECT_EQ(std::memcmp(&now, &zero, sizeof now), 0);
    EXPECT_FALSE(cached());

    // An empty aperture text: zeroed again after a poll that set values.
    camera->GetDeviceProp(map, false);
    // Shows that the snapshot holds real values again. Without this step it would still be zero
    // from the failed poll, and the check below would pass whatever the next poll did.
    ASSERT_EQ(snapshot().lAEMode, 3);
    _CAMERA_CONDITION b = base();
    b.apertureText[0] = 0;
    fake->SetBaseCondition(b);
    // An empty map would normally be filled with the default names, so its staying empty shows
    // that the read stopped before adding rows.
    DevicePropMap empty;
    camera->GetDeviceProp(empty, false);
    EXPECT_TRUE(empty.empty());
    now = snapshot();
    EXPECT_EQ(std::memcmp(&now, &zero, sizeof now), 0);
    // The next read finds the zeroed snapshot: its aperture text is empty too.
    camera->GetDeviceProp(empty, true);
    EXPECT_TRUE(empty.empty());
}

// "CropMode" keeps one request parameter however often a map is read, and IsCropModeOn sees
// its bit 0.
TEST_F(CameraReads, CropModeParameter) {
    openModel(kCropModel);
    fake->SetBaseCondition(base());
    list({"CropMode"});
    // The first value is the mode and the second the crop status; the second one, 3, becomes the
    // row's request parameter.
    fake->SetPropValues(0x2268, {1, 0x3});
    DevicePropMap map;
    map["CropMode"].SetEmpty();
    camera->GetDeviceProp(map, false);
    // The same map is read again on purpose: the parameter of the first read is still in it and
    // must be replaced, not followed by a second 3.
    camera->GetDeviceProp(map, true);
    EXPECT_EQ(map["CropMode"].m_Params, std::vector<int64_t>{3});
    // 3 is binary 11, so bit 0 is set. The later value 2 is binary 10, which has a bit set but not
    // this one.
    EXPECT_TRUE(camera->IsCropModeOn());
    fake->SetPropValues(0x2268, {1, 0x2});
    camera->GetDeviceProp(map, false);
    EXPECT_EQ(map["CropMode"].m_Params, std::vector<int64_t>{2});
    EXPECT_FALSE(camera->IsCropModeOn());
    // The read fails with 9 although the value 1 set below has bit 0. IsCropModeOn must look at
    // the status before the bit.
    fake->Script("KLR_GetProp", {{9, 0x2001}});
    fake->SetPropValues(0x2268, {1, 0x1});
    camera->GetDeviceProp(map, false);
    EXPECT_FALSE(camera->IsCropModeOn());  // not a valid read
}

// The generic and dedicated reads of the journal: name, then the API code and the inputs of a
// generic read.
std::vector<std::string> reads(const std::vector<fakekorvlr::Call>& journal) {
    std::vector<std::string> got;
    for (const fakekorvlr::Call& c : journal) {
        // rfind with position 0 is a test for the prefix. KLR_GetErrorNumber is left out because
        // it asks about an earlier failure and does not read a property.
        if (c.name.rfind("KLR_Get", 0) != 0 || c.name == "KLR_GetErrorNumber") continue;
        std::string s = c.name;
        if (c.name == "KLR_GetProp") {
            char code[32];
            // Writes the API code in at least four hex digits and the parameter count in decimal:
            // code 0x2354 with 2 parameters and the input 32777 gives "KLR_GetProp 2354/2 32777".
            std::snprintf(code, sizeof code, " %04llx/%lld", static_cast<unsigned long long>(c.args[0]),
                          static_cast<long long>(c.args[1]));
            s += code;
            // Inputs are small numbers, while output parameters are recorded as addresses that
            // differ from run to run. The limit of 0xFFFF keeps the former and drops the latter.
            for (size_t i = 2; i < c.args.size(); ++i)
                if (c.args[i] <= 0xFFFF) s += " " + std::to_string(c.args[i]);
        }
        got.push_back(s);
    }
    return got;
}

// Checks for each direct read which calls it makes as well as its result. Some rows differ from a
// snapshot read: here "FocusMode" and "AFMode" come back without a text.
TEST_F(CameraReads, DirectRows) {
    const struct {
        const ModelClass* model;
        const char* product;
        const char* name;
        std::vector<int64_t> params;
        std::function<void(fakekorvlr::Control*)> camera;
        // The exact calls in their order. An empty list means that the name is not answered by a
        // direct read on that product.
        std::vector<std::string> calls;
        DevicePropType type;  // NONE: left as it was
        std::function<int64_t(const DevicePropValue&)> value;
        int64_t want;
        std::string text;
        // 42 is the value put in before the read, so a row expecting 42 expects the status not to
        // be touched.
        int64_t status;
    } kCases[] = {
        {&kReadModel, "ZRM9A", "ReleaseStatus", {}, named("KLR_GetReleaseStatus", 0x8000), {"KLR_GetReleaseStatus"},
         DEVICEPROP_TYPE_LONG, asLong, 0x8000, "", 0},
        {&kReadModel, "ZRM9A", "CustomWBMode2", {}, prop(0x2354, {0, 12}), {"KLR_GetProp 2354/2 32777"},
         DEVICEPROP_TYPE_CUSTOMWBMODE, [](const DevicePropValue& v) { return v.GetCustomWBMode()->lAreaX; }, 12, "", 0},
        {&kReadModel, "ZRM9A", "CommandDialStatus", {}, prop(0x216e, {1, 2, 3, 4}), {"KLR_GetProp 216e/4"},
         DEVICEPROP_TYPE_COMMANDDIALSTATUS, [](const DevicePropValue& v) { return v.GetCommandDialStatus()->lSensitivity; },
         3, "", 0},
        {&kReadModel, "ZRM9A", "DriveMode", {}, named("KLR_GetDriveMode", val(DriveModeValueNames, 2)),
         {"KLR_GetDriveMode"}, DEVICEPROP_TYPE_LONG, asLong, val(DriveModeValueNames, 2), key(DriveModeValueNames, 2), 0},
        {&kReadModel, "Pell-1", "FocusPos", {}, prop(0x2208, {5}), {}, DEVICEPROP_TYPE_NONE, nullptr, 0, "", 42},
        {&kReadModel, "ZRM9A", "FocusPos", {}, prop(0x2208, {5}), {"KLR_GetProp 2208/1"}, DEVICEPROP_TYPE_LONG, asLong,
         5, "", 0},
        {&kReadModel, "ZRM9A", "FocusMode", {}, prop(0x2202, {32769}), {"KLR_GetProp 2202/1"}, DEVICEPROP_TYPE_LONG,
         asLong, 32769, "", 0},
        {&kReadModel, "ZRM9A", "FocusArea", {}, prop(0x2206, {0, 9}), {"KLR_GetProp 2206/2 1"},
         DEVICEPROP_TYPE_FOCUSAREA, [](const DevicePropValue& v) { return v.GetFocusArea()->lX; }, 9, "", 0},
        // Index 0 is not read without per-mode AF.
        {&kReadModel, "ZRM9A", "FocusArea", {0}, prop(0x2206, {0, 9}), {"KLR_GetProp 2206/2 1"},
         DEVICEPROP_TYPE_FOCUSAREA, [](const DevicePropValue& v) { return v.GetFocusArea()->lX; }, -1, "", -1},
        {&kPerModeAF, "ZRM9A", "FocusArea", {7}, prop(0x2206, {0, 9}),
         {"KLR_GetProp 2206/2 0", "KLR_GetProp 2206/2 1", "KLR_GetProp 2206/2 2", "KLR_GetProp 2206/2 4"},
         DEVICEPROP_TYPE_NONE, nullptr, 0, "", -1},
        {&kReadModel, "ZRM9A", "FocusLimiter", {},
         [](fakekorvlr::Control* f) {
             f->SetPropValues(0x226c, {3});
             // Results are handed out in call order: the read of 0x226b succeeds and that of
             // 0x226c fails with 4. The row then reports -1 instead of 4, and lNum is -1 instead
             // of the scripted 3.
             f->Script("KLR_GetProp", {{0}, {4, 0x2001}});
         },
         {"KLR_GetProp 226b/1", "KLR_GetProp 226c/4"}, DEVICEPROP_TYPE_FOCUSLIMITER,
         [](const DevicePropValue& v) { return v.GetFocusLimiter()->stRange.lNum; }, -1, "", -1},
        {&kReadModel, "ZRM9A", "ExposureBias", {}, named("KLR_GetExposureBias", val(ExposureBiasValueNames, 1)),
         {"KLR_GetExposureBias"}, DEVICEPROP_TYPE_LONG, asLong, val(ExposureBiasValueNames, 1),
         key(ExposureBiasValueNames, 1), 0},
        {&kReadModel, "ZRM9A", "Mode", {}, named("KLR_GetMode", val(ModeValueNames, 0)), {"KLR_GetMode"},
         DEVICEPROP_TYPE_LONG, asLong, val(ModeValueNames, 0), key(ModeValueNames, 0), 0},
        {&kReadModel, "ZRM9A", "AEMode", {}, named("KLR_GetAEMode", 6), {"KLR_GetAEMode"}, DEVICEPROP_TYPE_LONG, asLong,
         6, "KVCamera_AEMode_P", 0},
        {&kReadModel, "ZRM9A", "AFMode", {}, prop(0x2204, {2}), {"KLR_GetProp 2204/1"}, DEVICEPROP_TYPE_LONG, asLong, 2,
         "", 0},
        {&kReadModel, "Pell-2", "AFMode", {}, prop(0x2204, {0, 2}), {"KLR_GetProp 2204/2 1"}, DEVICEPROP_TYPE_LONG,
         asLong, 2, "", 0},
        {&kReadModel, "Pell-2", "AFMode", {3}, prop(0x2204, {0, 2}), {"KLR_GetProp 2204/2 3"}, DEVICEPROP_TYPE_LONG,
         asLong, 2, "", 0},
        {&kPerModeAF, "ZRM9A", "AFMode", {}, prop(0x2204, {0, 2}), {"KLR_GetProp 2204/2 0"}, DEVICEPROP_TYPE_LONG,
         asLong, 2, "", 0},
        {&kReadModel, "ZRM9A", "Zoom", {1}, none, {}, DEVICEPROP_TYPE_NONE, nullptr, 0, "", 42},
        {&kReadModel, "ZRM9A", "ReleaseStatus", {}, [](fakekorvlr::Control* f) { f->Script("KLR_GetReleaseStatus", {{3}}); },
         {"KLR_GetReleaseStatus"}, DEVICEPROP_TYPE_NONE, nullptr, 0, "", 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.product);
        openModel(*c.model, c.product);
        c.camera(fake);
        // Drops the calls made while opening the session, which would otherwise appear before the
        // row's own.
        fake->ClearJournal();
        DevicePropValue v;
        v.m_Params = c.params;
        // Status and text start with markers, so an untouched value can be told from one that was
        // set to something ordinary.
        v.m_Status = 42;
        v.m_DisplayName = "before";
        camera->GetDevicePropDirect(c.name, v, false);
        EXPECT_EQ(reads(fake->Journal()), c.calls);
        EXPECT_EQ(v.m_Status, c.status);
        // A direct read takes its parameters as input and leaves them as they are, unlike the
        // snapshot read of "CropMode", which writes its own.
        EXPECT_EQ(v.m_Params, c.params);
        if (c.type == DEVICEPROP_TYPE_NONE) {
            EXPECT_EQ(v.GetType(), DEVICEPROP_TYPE_NONE);
            // The old text is guaranteed only when the name was not handled at all. A read that
            // failed has another status, and its text is not checked.
            if (c.status == 42) EXPECT_EQ(v.m_DisplayName, "before");
        } else {
            ASSERT_EQ(v.GetType(), c.type);
            EXPECT_EQ(c.value(v), c.want);
            EXPECT_EQ(v.m_DisplayName, c.text);
        }
        restart();
    }
}

// With updateSnapshot the release status goes into the snapshot, and only after a good read.
TEST_F(CameraReads, DirectReleaseStatusUpdatesTheSnapshot) {
    openModel(kReadModel);
    fake->SetValues("KLR_GetReleaseStatus", {0x4000});
    DevicePropValue v;
    camera->GetDevicePropDirect("ReleaseStatus", v, false);
    // Passing false leaves the snapshot alone: its status is still -1, although the value was read
    // successfully.
    EXPECT_EQ(snapshot().lReleaseStatusStatus, -1);
    camera->GetDevicePropDirect("ReleaseStatus", v, true);
    EXPECT_EQ(snapshot().lReleaseStatus, 0x4000);
    EXPECT_EQ(snapshot().lReleaseStatusStatus, 0);
    fake->Script("KLR_GetReleaseStatus", {{5}});
    // The fake offers a new value along with the failure, so a copy made without looking at the
    // result would replace 0x4000 with 0x100.
    fake->SetValues("KLR_GetReleaseStatus", {0x100});
    camera->GetDevicePropDirect("ReleaseStatus", v, true);
    EXPECT_EQ(v.m_Status, 5);
    EXPECT_EQ(snapshot().lReleaseStatus, 0x4000);
    // The caller gets the 5 of the failed read, but the snapshot keeps value and status together
    // from the last good one.
    EXPECT_EQ(snapshot().lReleaseStatusStatus, 0);
}

// ---------------------------------------------------------------- live view and zoom

const ModelClass kPriority = {.className = "Priority", .setBits = MODELCAP_PRIORITY_MODE | MODELCAP_SPORTS_FINDER_MODE};
// With this bit a strict check no longer counts bit 14 as busy, while the check that is not strict
// does. ReleaseStatus runs the same value 0x4000 both ways.
const ModelClass kReleaseEx = {.className = "ReleaseEx", .setBits = MODELCAP_RELEASE_STATUS_EX};

TEST_F(CameraReads, LiveViewStartAndStop) {
    const struct {
        const ModelClass* model;
        int64_t timeoutMs;
        // The first this many starts return 5 and later ones succeed. The result is 0 only if the
        // retries outlast the failures.
        size_t failures;
        // There is one try at once and one per millisecond up to the time-out, so at most
        // timeoutMs + 1. With 3 ms, two failures need 3 tries, while nine failures stop after 4.
        size_t tries;
        int64_t result;
    } kCases[] = {
        {&kReadModel, 0, 1, 1, 5},        // time-out 0: one try
        {&kReadModel, 3, 2, 3, 0},        // freed in time
        {&kReadModel, 3, 9, 4, 5},        // tries at 0 to 3 ms
        {&kPriority, 0, 20000, 15001, 5},  // 0 stands for 15000 with priority support
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.model->className) + " " + std::to_string(c.timeoutMs));
        openModel(*c.model);
        // The parentheses matter: this is the constructor that takes a count and a value, giving
        // c.failures copies of a result 5.
        fake->Script("IKorvLR::SetAppStartLiveView", std::vector<fakekorvlr::Result>(c.failures, {5}));
        EXPECT_EQ(camera->StartLiveView(c.timeoutMs, 1), c.result);
        const std::vector<fakekorvlr::Call> starts = callsOf("IKorvLR::SetAppStartLiveView");
        EXPECT_EQ(starts.size(), c.tries);
        // The second argument of StartLiveView is handed on to the camera unchanged.
        EXPECT_EQ(starts.front().args, std::vector<int64_t>{1});
        restart();
    }
    // A start with sports-finder support asks for the crop frame and mode at the next poll.
    openModel(kPriority);
    // The two crop names are deliberately neither first nor in the order expected after the start,
    // so the checks below can see them being moved.
    list({"Tessiva", "CropAreaFrameInfo", "SportsFinderMode", "Mode"});
    ASSERT_EQ(camera->StartLiveView(0, 0), 0);
    const DeviceKeyMap l = camera->GetDeviceKeyMap();
    // The size is checked before the first two elements are used.
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[0].name, "SportsFinderMode");
    EXPECT_EQ(l[1].name, "CropAreaFrameInfo");
    EXPECT_EQ(l[0].countdown, 0);
    // The stop: one try at 0; to the time-out otherwise.
    fake->Script("IKorvLR::SetAppStopLiveView", std::vector<fakekorvlr::Result>(3, {7}));
    EXPECT_EQ(camera->StopLiveView(0), 7);
    // The tries at 0 and 1 ms take the second and third scripted failure. The next stop therefore
    // succeeds at its first try, and the total is 1 + 2 + 1 = 4 calls.
    EXPECT_EQ(camera->StopLiveView(1), 7);
    EXPECT_EQ(camera->StopLiveView(5), 0);
    EXPECT_EQ(callsOf("IKorvLR::SetAppStopLiveView").size(), 4u);
    // The log shows the time-out actually used, 15000, and not the 0 that was passed in.
    EXPECT_NE(log().find("CKVCamera::StartLiveView(timeout=15000) start"), std::string::npos);
    EXPECT_NE(log().find("CKVCamera::StopLiveView() end lRet = [7]"), std::string::npos);
}

TEST_F(CameraReads, ThroughImageZoom) {
    // A failed call with the busy error. It is the error number, not the result -1, that decides
    // whether another try is made.
    const fakekorvlr::Result busy{-1, fakekorvlr::kBusy};
    const struct {
        std::vector<fakekorvlr::Result> script;
        int64_t timeoutMs;
        int64_t result;
        // The waits the call should make. With a time-out of 500 the elapsed time goes 200, 400,
        // 600, so it gives up after the third wait, past the limit.
        std::vector<int64_t> sleeps;
    } kCases[] = {
        {{}, 0, 0, {}},
        {{busy, busy}, 1000, 0, {200, 200}},
        {{busy, busy, busy, busy}, 500, -1, {200, 200, 200}},
        {{busy, {-1, 0x2003}}, 1000, -1, {200}},  // another error ends it
        {{busy}, 0, -1, {}},
    };
    openModel(kReadModel);
    // Raised for each row, so a call left over from an earlier row would show the wrong zoom.
    int64_t zoom = 100;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.script.size()) + " " + std::to_string(c.timeoutMs));
        fake->ClearJournal();
        fake->Script("KLR_SetProp", c.script);
        // The clock keeps its record of waits over all rows, because the session is not restarted
        // here. Only the part added after this point belongs to the current row.
        const size_t before = clock.sleeps().size();
        ++zoom;
        EXPECT_EQ(camera->SetThroughImageZoom(zoom, c.timeoutMs), c.result);
        const std::vector<int64_t> all = clock.sleeps();
        EXPECT_EQ(std::vector<int64_t>(all.begin() + before, all.end()), c.sleeps);
        // The live-view side is told of the new zoom once the camera has accepted it, and not at
        // all after a failure, so the two do not drift apart.
        const std::vector<fakekorvlr::Call> told = callsOf("IKorvLR::SetThroughImageZoom");
        if (c.result == 0) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].args, std::vector<int64_t>{zoom});
        } else {
            EXPECT_TRUE(told.empty());
        }
        // Retries must repeat the same write, so each attempt is compared and not just the last
        // one.
        for (const fakekorvlr::Call& w : callsOf("KLR_SetProp"))
            EXPECT_EQ(w.args, (std::vector<int64_t>{0x3327, 1, zoom}));
    }
    fake->SetPropValues(0x3328, {250});
    int64_t out = 0;
    EXPECT_EQ(camera->GetThroughImageZoom(&out), 0);
    EXPECT_EQ(out, 250);
}

TEST_F(CameraReads, ReleaseStatus) {
    const struct {
        const ModelClass* model;
        // The result of the scripted read; 0 stands for a good one and needs no script.
        int64_t status;
        int64_t value;
        // Bit 15 (0x8000) counts as busy in each valid row, and 0x0100 does not. Bit 14 (0x4000)
        // depends on strict and on the extended status.
        bool strict, busy;
    } kCases[] = {
        {&kReadModel, 0, 0x4000, true, true},  // no extended status: bit 14 counts when strict
        {&kReadModel, 0, 0x8000, false, true},
        {&kReadModel, 0, 0x0100, false, false},
        {&kReleaseEx, 0, 0x4000, true, false},
        {&kReleaseEx, 0, 0x4000, false, true},
        {&kReleaseEx, 0, 0x8000, true, true},
        {&kReleaseEx, 4, 0x8000, false, false},  // not a valid read
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.model->className) + " " + std::to_string(c.value) + (c.strict ? " strict" : ""));
        openModel(*c.model);
        fake->SetBaseCondition(base());
        list({"ReleaseStatus"});
        fake->SetValues("KLR_GetReleaseStatus", {c.value});
        if (c.status) fake->Script("KLR_GetReleaseStatus", {{c.status}});
        KVCAMERA_CONDITION out;
        ASSERT_EQ(camera->GetCameraCondition(out, false, false), 0);
        EXPECT_EQ(camera->IsReleaseStatusBusy(c.strict), c.busy);
        // After a failed read the caller gets -1 and not the value 0x8000 that the fake offered.
        EXPECT_EQ(camera->GetReleaseStatus(), c.status ? -1 : c.value);
        restart();
    }
}

// ---------------------------------------------------------------- DriveMode and Mode caches

TEST_F(CameraReads, DriveModeAndModeCaches) {
    openModel(kReadModel);
    list({"DriveMode", "Mode"});
    // Taken from the first two rows of the name table, so the expected texts are simply the keys
    // of the same rows.
    const int64_t single = val(DriveModeValueNames, 0), burst = val(DriveModeValueNames, 1);
    fake->SetValues("KLR_GetDriveMode", {burst});
    fake->SetList("KLR_CapDriveMode", {single, burst});
    EXPECT_EQ(camera->UpdateDriveMode(true), 0);
    int64_t v = 0;
    camera->GetDriveModeValue(&v);
    EXPECT_EQ(v, burst);
    std::string t;
    camera->GetDriveModeText(t);
    EXPECT_EQ(t, key(DriveModeValueNames, 1));
    std::vector<int64_t> values;
    std::vector<std::string> names;
    camera->GetDriveModeValueList(values);
    camera->GetDriveModeNameList(names);
    // Values and names come in the order the camera lists them and match index by index.
    EXPECT_EQ(values, (std::vector<int64_t>{single, burst}));
    EXPECT_EQ(names, (std::vector<std::string>{key(DriveModeValueNames, 0), key(DriveModeValueNames, 1)}));
    // Without the list only the value; a read that fails, or no descriptor, empties it all.
    fake->SetValues("KLR_GetDriveMode", {single});
    EXPECT_EQ(camera->UpdateDriveMode(false), 0);
    camera->GetDriveModeValue(&v);
    EXPECT_EQ(v, single);
    camera->GetDriveModeValueList(values);
    // An update without the list leaves the two entries of the earlier one in place.
    EXPECT_EQ(values.size(), 2u);
    fake->SetList("KLR_CapDriveMode", {}, 0);
    // The value could still be read, but a missing list makes the whole update fail, and the
    // checks below expect value, text and list to be emptied together.
    EXPECT_EQ(camera->UpdateDriveMode(true), -1);
    camera->GetDriveModeValue(&v);
    camera->GetDriveModeValueList(values);
    camera->GetDriveModeText(t);
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(t, "");
    fake->Script("KLR_GetDriveMode", {{6}});
    EXPECT_EQ(camera->UpdateDriveMode(false), 6);
    // Sets the cached value directly: the failed update just above had left nothing to read.
    camera->SetDriveModeValue(burst);
    camera->GetDriveModeValue(&v);
    EXPECT_EQ(v, burst);

    EXPECT_EQ(camera->UpdateModeList(), 0);  // from the model's table
    camera->GetModeValueList(values);
    camera->GetModeNameList(names);
    EXPECT_EQ(values, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(names.size(), 2u);
    // The session's end empties both.
    close();
    camera->GetModeValueList(values);
    camera->GetDriveModeValue(&v);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(v, -1);
    // With the session closed there is no model whose table could supply the list.
    EXPECT_EQ(camera->UpdateModeList(), -1);

    // Works after the session has ended, so this list does not come from the camera. The order is
    // P, S, A, M and not that of the numbers, which is what a menu built from it would show.
    camera->GetAEModeList(values, names);
    EXPECT_EQ(values, (std::vector<int64_t>{6, 4, 3, 1}));
    EXPECT_EQ(names, (std::vector<std::string>{"KVCamera_AEMode_P", "KVCamera_AEMode_S", "KVCamera_AEMode_A",
                                               "KVCamera_AEMode_M"}));
}

// ---------------------------------------------------------------- the condition file

std::string readFile(const std::string& path) {
    // A file that cannot be opened gives an empty string, so a check for a missing text passes on
    // it while a check for a present one fails.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a complete condition with all the entries the save may ask for. Leaving some out of the
// file is then the decision of the save, not a gap in the input.
DevicePropMap condition(int64_t aeMode, int64_t focusMode) {
    DevicePropMap m;
    const std::pair<const char*, int64_t> longs[] = {{"AEMode", aeMode}, {"DynamicRange", 200}, {"Sensitivity", 800},
                                                     {"Aperture", 560},  {"ShutterSpeed", 61}, {"ExposureBias", -3},
                                                     {"MeteringMode", 2}, {"FocusMode", focusMode}, {"AFMode", 32770}};
    for (const auto& [k, v] : longs) m[k].SetLong(v);
    // The three members are written as FocusAreaH, FocusAreaV and FocusAreaSize.
    m["FocusArea"].SetFocusArea({10, 20, 3});
    return m;
}

TEST(ConditionFile, SaveByModes) {
    ScratchDir dir;
    QSDK_DeviceInformation info{};
    std::strcpy(info.vendor, "KORVALUX");
    std::strcpy(info.product, "ZRM9A");
    std::strcpy(info.deviceVersion, "2.10");
    const struct {
        int64_t aeMode, focusMode;
        // AE mode 1 writes aperture and shutter speed, 3 the aperture with the exposure bias, 4
        // the shutter speed with the bias, 6 the bias alone and 2 none of them. Focus mode 32769
        // leaves out the AF mode.
        std::vector<const char*> present, absent;
    } kCases[] = {
        {6, 32769, {"ExposureBias"}, {"Aperture", "ShutterSpeed", "AFMode"}},
        {2, 1, {"AFMode"}, {"Aperture", "ShutterSpeed", "ExposureBias"}},
        {1, 1, {"Aperture", "ShutterSpeed"}, {"ExposureBias"}},
        {3, 1, {"Aperture", "ExposureBias"}, {"ShutterSpeed"}},
        {4, 1, {"ShutterSpeed", "ExposureBias"}, {"Aperture"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.aeMode);
        const std::string path = dir.file("condition" + std::to_string(c.aeMode) + ".ini");
        SaveCameraConditionFile(path.c_str(), info, condition(c.aeMode, c.focusMode));
        const std::string text = readFile(path);
        // The line break before and the equals sign after the key make this a match of a whole key
        // at the start of a line, not of a part of a longer one.
        for (const char* k : c.present) EXPECT_NE(text.find(std::string("\n") + k + "="), std::string::npos) << k;
        for (const char* k : c.absent) EXPECT_EQ(text.find(std::string("\n") + k + "="), std::string::npos) << k;
        EXPECT_NE(text.find("[CAMERA]\nMODEL=KORVALUX ZRM9A\nVERSION=2.10\n"), std::string::npos) << text;
        EXPECT_NE(text.find("FocusAreaH=10\nFocusAreaV=20\nFocusAreaSize=3\n"), std::string::npos) << text;
    }
    // A missing entry, or one of another kind, ends the save quietly with what it wrote.
    DevicePropMap wrong = condition(6, 1);
    // The right number but as a string: the save goes by the kind of the entry and does not
    // convert it. "DynamicRange" comes before it in the file and so is still written.
    wrong["Sensitivity"].SetString("800");
    const std::string path = dir.file("wrong.ini");
    SaveCameraConditionFile(path.c_str(), info, wrong);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("DynamicRange=200"), std::string::npos);
    EXPECT_EQ(text.find("Sensitivity"), std::string::npos);
    DevicePropMap missing = condition(3, 1);
    // AE mode 3 needs the aperture. "MeteringMode" comes later in the file, so its absence shows
    // that the save stopped and did not skip just one entry.
    missing.erase("Aperture");
    SaveCameraConditionFile(dir.file("missing.ini").c_str(), info, missing);
    EXPECT_EQ(readFile(dir.file("missing.ini")).find("MeteringMode"), std::string::npos);
    // Adds one value to a file that already exists and returns 1 for success; the sign of -42 must
    // survive.
    EXPECT_EQ(WriteConditionLong("CONDITION", "Extra", -42, path.c_str()), 1);
    EXPECT_NE(readFile(path).find("Extra=-42"), std::string::npos);
}

TEST(ConditionFile, Load) {
    ScratchDir dir;
    const std::string path = dir.file("load.ini");
    {
        std::ofstream out(path);
        // Each line tries one rule: 0x10 is read as 16, 010 as octal 8 and 800abc as 800, while
        // "Error", an empty value and a number too large for 64 bits are dropped. AE mode 5 is not
        // accepted, and the 3 under [CAMERA] must not take its place.
        out << "[CAMERA]\nAEMode=3\n[CONDITION]\nAEMode=5\nDynamicRange=0x10\nSensitivity=800abc\nAperture=Error\n"
               "ShutterSpeed=010\nExposureBias=99999999999999999999\nMeteringMode=-2\nFocusMode=\n"
               "FocusAreaH=7\n";
    }
    DevicePropMap map;
    // An entry from before the load: it has to be gone afterwards, since the map is replaced and
    // not added to.
    map["Stale"].SetLong(1);
    LoadCameraConditionFile(path.c_str(), map);
    DevicePropMap::const_iterator it;
    std::map<std::string, int64_t> got;
    for (const auto& [k, v] : map) got[k] = v.GetLong();
    EXPECT_EQ(got, (std::map<std::string, int64_t>{
                       {"DynamicRange", 16}, {"Sensitivity", 800}, {"ShutterSpeed", 8}, {"MeteringMode", -2}}));
    for (const char* text : {"0x6", "6"}) {
        std::ofstream out(path);
        out << "[CONDITION]\nAEMode=" << text << "\n";
        // Closing writes the buffered text to disk. The stream is still in scope, so without this
        // the load could find an empty file.
        out.close();
        LoadCameraConditionFile(path.c_str(), map);
        ASSERT_EQ(map.size(), 1u);
        EXPECT_EQ(map["AEMode"].GetLong(), 6);
    }
    // The last number is 2 to the power of 64 plus 1. Cut to 64 bits it would become 1, a listed
    // AE mode, so it must be refused as an overflow.
    for (const char* text : {"-1", "2", "18446744073709551617"}) {
        std::ofstream out(path);
        out << "[CONDITION]\nAEMode=" << text << "\n";
        out.close();
        LoadCameraConditionFile(path.c_str(), map);
        EXPECT_TRUE(map.empty()) << text;
    }
    LoadCameraConditionFile(dir.file("none.ini").c_str(), map);
    EXPECT_TRUE(map.empty());

    // What the save writes loads back without the focus area, and Python reads it as INI.
    QSDK_DeviceInformation info{};
    std::strcpy(info.vendor, "KORVALUX");
    std::strcpy(info.product, "ZRM9A");
    // Saved in AE mode 3, so the shutter speed in the input is not written and is missing from the
    // loaded map below.
    SaveCameraConditionFile(path.c_str(), info, condition(3, 1));
    LoadCameraConditionFile(path.c_str(), map);
    got.clear();
    for (const auto& [k, v] : map) got[k] = v.GetLong();
    EXPECT_EQ(got, (std::map<std::string, int64_t>{{"AEMode", 3},
                                                   {"DynamicRange", 200},
                                                   {"Sensitivity", 800},
                                                   {"Aperture", 560},
                                                   {"ExposureBias", -3},
                                                   {"MeteringMode", 2},
                                                   {"FocusMode", 1},
                                                   {"AFMode", 32770}}));
    // configparser turns keys into lower case by default; optionxform=str keeps them as written.
    // The last number printed is the count of keys in the CONDITION section.
    const std::string script = "import configparser,sys\n"
                               "c=configparser.ConfigParser()\nc.optionxform=str\nc.read(sys.argv[1])\n"
                               "print(c['CAMERA']['MODEL'], c['CONDITION']['Aperture'], c['CONDITION']['FocusAreaSize'],"
                               " len(c['CONDITION']))\n";
    const std::string scriptPath = dir.file("read.py");
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // python3 is started on it.
    std::ofstream(scriptPath) << script;
    // Error output is joined to the normal output, so a Python error message shows up in the
    // comparison below.
    FILE* p = popen(("python3 " + scriptPath + " " + path + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    const int status = pclose(p);
    // Skips only if the command failed and also printed nothing. A failure with some output goes
    // on to the comparison and is reported there.
    if (status != 0 && !read) GTEST_SKIP() << "no python3";
    // 11 keys are the eight values that load back plus the three of the focus area, which the load
    // leaves out but the file contains.
    EXPECT_STREQ(line, "KORVALUX ZRM9A 560 3 11\n");
}

}  // namespace
