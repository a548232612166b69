// Property reads by name: the snapshot's fields turned into values with their texts and
// statuses, the model-table reads, and the reads straight from the camera.
#include <cstring>
#include <map>
#include <optional>

#include "KVCameraBinding.h"
#include "kvcamera/KVCamera.h"

using kvcamera::WithLock;

namespace {

// How a snapshot field becomes a value.
enum class Kind : uint8_t {
    // The 64-bit field as it stands. The same number is also what the display-text tables are
    // searched with.
    Long,
    Text,       // a C text of `width` bytes
    FocusArea,  // record i of the indexed group
    AFMode,     // value i of the indexed group
    Crop,       // the crop mode, its status value as the only request parameter
    // Of the record kinds from here on, only CustomWB is read through the row's value offset. For
    // the others readRow names the member itself, so a second row of such a kind would return the
    // same record whatever offset it gave.
    MediaCapacity,
    MediaStatus,
    WBTune,
    Grid,
    Copyright,
    Folder,
    CropArea,
    CustomWB,
    // Joins two records, the indicator and the range, in one value. Its status is 0 only when the
    // statuses of both are 0.
    Limiter,
    Monochrome,
    Dial,
};

// How the display text is made.
enum class Text : uint8_t {
    // Clears the display text, so a value that is filled again does not keep an older one.
    None,
    Table,        // `table` applied to the value
    OtherField,   // `table` applied to the field at `other` (a battery's level for its ratio)
    // Made from the number by MakeApertureText, without a table.
    Aperture,
    Kelvin,       // "%dK" with the Kelvin-text capability, else `table`
    Metering,     // A for "Pell-1", else B
    FocusPoints,  // the model's focus-point table
    Performance,  // the second table for the model's selector 2
};

// Says where a property's value and status lie inside KVCAMERA_CONDITION, so that readRow can
// serve every row with the same code. The offsets are bare numbers and nothing checks that the
// field found there has the type `kind` reads, so a row's kind and its fields must be changed
// together.
struct ReadRow {
    const char* name;
    Kind kind;
    uint16_t value;   // offset of the value field
    uint16_t status;  // offset of the status field
    Text text = Text::None;
    const ValueNameItem* table = nullptr;
    uint16_t other = 0;  // Text::OtherField's field, Kind::Text's width
};

// The cast would silently cut down an offset that needs more than 16 bits, so a field named in the
// table has to start within the first 65536 bytes of the struct.
#define KV_AT(m) static_cast<uint16_t>(offsetof(KVCAMERA_CONDITION, m))
// A long value with its own status and a value-name table (or none).
#define KV_LONG(name, m, table) \
    {name, Kind::Long, KV_AT(l##m), KV_AT(l##m##Status), table ? Text::Table : Text::None, table}
// Leaves the members after `status` at their defaults, so these rows have no display text.
#define KV_RECORD(name, kind, m, status) {name, kind, KV_AT(m), KV_AT(status)}
// Every battery row shares lBatteryStatus, and its text comes from a level field even when its
// value is a ratio. With lBatteryRatio at 80 and lBatteryLevel at 3, "BodyBatteryRatio" has the
// value 80 and the text that BatteryValueNames gives for 3.
#define KV_BATTERY(name, m, level) \
    {name, Kind::Long, KV_AT(m), KV_AT(lBatteryStatus), Text::OtherField, BatteryValueNames, KV_AT(level)}

// Passed to KV_LONG for a property without names; the macro then picks Text::None.
constexpr const ValueNameItem* kNoTable = nullptr;

// The snapshot-backed properties. Some rows share fields on purpose: "BulbShoot" takes its status
// from the shutter speed, both FunctionCategoryLock values share one status, and
// "SportsFinderMode" and "CropMode" read the same crop field but name its values from different
// tables. A change to such a field therefore reaches more than one property.
const ReadRow kReadTable[] = {
    {"Aperture", Kind::Long, KV_AT(lAperture), KV_AT(lApertureStatus), Text::Aperture},
    KV_LONG("ShutterSpeed", ShutterSpeed, ShutterSpeedValueNames),
    {"BulbShoot", Kind::Long, KV_AT(lBulb), KV_AT(lShutterSpeedStatus), Text::Table, BulbShootValueNames},
    KV_LONG("Sensitivity", Sensitivity, SensitivityValueNames),
    KV_LONG("ExposureBias", ExposureBias, ExposureBiasValueNames),
    KV_LONG("WBMode", WBMode, WBModeValueNames),
    {"WBColorTemp", Kind::Long, KV_AT(lWBColorTemp), KV_AT(lWBColorTempStatus), Text::Kelvin, WBColorTempValueNames},
    KV_LONG("ImageQuality", ImageQuality, ImageQualityValueNames),
    KV_BATTERY("Battery", lBatteryLevel, lBatteryLevel),
    KV_BATTERY("Battery2", lBattery2Level, lBattery2Level),
    KV_BATTERY("BatteryGrip", lBatteryGripLevel, lBatteryGripLevel),
    KV_BATTERY("BatteryGrip2", lBatteryGrip2Level, lBatteryGrip2Level),
    KV_BATTERY("BodyBatteryRatio", lBatteryRatio, lBatteryLevel),
    KV_BATTERY("BodyBattery2Ratio", lBattery2Ratio, lBattery2Level),
    KV_BATTERY("GripBatteryRatio", lBatteryGripRatio, lBatteryGripLevel),
    KV_BATTERY("GripBattery2Ratio", lBatteryGrip2Ratio, lBatteryGrip2Level),
    KV_RECORD("FocusArea", Kind::FocusArea, stFocusArea, lFocusAreaStatus),
    KV_LONG("ImageSize", ImageSize, ImageSizeValueNames),
    KV_LONG("DynamicRange", DynamicRange, DynamicRangeValueNames),
    KV_LONG("AEMode", AEMode, AEModeValueNames),
    {"AFMode", Kind::AFMode, KV_AT(lAFMode), KV_AT(lAFModeStatus), Text::Table, AFModeValueNamesA},
    {"MeteringMode", Kind::Long, KV_AT(lMeteringMode), KV_AT(lMeteringModeStatus), Text::Metering},
    KV_LONG("FocusMode", FocusMode, FocusModeValueNamesA),
    KV_RECORD("MediaCapacity", Kind::MediaCapacity, stMediaCapacity, lMediaCapacityStatus),
    KV_RECORD("MediaStatus", Kind::MediaStatus, stMediaStatus, lMediaStatusStatus),
    KV_LONG("MediaRecord", MediaRecord, kNoTable),
    KV_RECORD("WBTune", Kind::WBTune, stWBTune, lWBTuneStatus),
    KV_LONG("LiveViewImageSize", LiveViewImageSize, kNoTable),
    KV_LONG("Tessiva", Tessiva, TessivaValueNames),
    KV_LONG("BlackImageTone", BlackImageTone, BlackImageToneValueNames),
    KV_LONG("WideDynamicRange", WideDynamicRange, WideDynamicRangeValueNames),
    KV_LONG("GrainEffect", GrainEffect, GrainEffectValueNames),
    KV_LONG("Shadowing", Shadowing, ViretEffectValueNames),
    KV_LONG("SmoothSkinEffect", SmoothSkinEffect, SmoothSkinEffectValueNames),
    KV_LONG("HighLightTone", HighLightTone, HighLightToneValueNames),
    KV_LONG("ShadowTone", ShadowTone, ShadowToneValueNames),
    KV_LONG("Color", Color, ColorValueNames),
    KV_LONG("Sharpness", Sharpness, SharpnessValueNames),
    KV_LONG("NoiseReducation", NoiseReducation, NoiseReducationValueNames),
    KV_LONG("LongExposureNR", LongExposureNR, LongExposureNRValueNames),
    KV_LONG("ColorSpace", ColorSpace, ColorSpaceValueNames),
    KV_LONG("LensISSwitch", LensISSwitch, LensISSwitchValueNames),
    KV_LONG("ISMode", ISMode, ISModeValueNames),
    {"SportsFinderMode", Kind::Crop, KV_AT(lCropMode), KV_AT(lCropModeStatus), Text::Table, CropModeValueNamesA},
    {"CropMode", Kind::Crop, KV_AT(lCropMode), KV_AT(lCropModeStatus), Text::Table, CropModeValueNamesB},
    {"NumberFocusPoint", Kind::Long, KV_AT(lNumberFocusPoint), KV_AT(lNumberFocusPointStatus), Text::FocusPoints},
    {"FaceEyeDetectionSetting", Kind::Long, KV_AT(lFaceEyeDetection), KV_AT(lFaceEyeDetectionStatus), Text::Table,
     FaceEyeDetectionValueNames},
    {"FaceDetectionSetting", Kind::Long, KV_AT(lFaceDetection), KV_AT(lFaceDetectionStatus), Text::Table,
     FaceDetectionValueNames},
    KV_LONG("DateTimeDispFormat", DateTimeDispFormat, DateTimeDispFormatValueNames),
    KV_LONG("DispMMode", DispMMode, DispMModeValueNames),
    KV_LONG("FrameGuideMode", FrameGuideMode, FrameGuideModeValueNames),
    KV_RECORD("FrameGuideGridInfo", Kind::Grid, stFrameGuideGridInfo, lFrameGuideGridInfoStatus),
    KV_LONG("FunctionLock", FunctionLock, kNoTable),
    {"FunctionCategoryLock1", Kind::Long, KV_AT(ulFunctionCategoryLock1), KV_AT(lFunctionCategoryLockStatus)},
    {"FunctionCategoryLock2", Kind::Long, KV_AT(ulFunctionCategoryLock2), KV_AT(lFunctionCategoryLockStatus)},
    KV_LONG("ReleaseStatus", ReleaseStatus, kNoTable),
    KV_LONG("FocusPos", FocusPos, kNoTable),
    KV_LONG("InterlockAEAFArea", InterlockAEAFArea, kNoTable),
    KV_RECORD("Copyright", Kind::Copyright, stCopyright, lCopyrightStatus),
    {"UserComment", Kind::Text, KV_AT(szUserComment), KV_AT(lUserCommentStatus), Text::None, nullptr, 256},
    KV_LONG("PreAFMode", PreAFMode, kNoTable),
    KV_RECORD("FoldernameSuffix", Kind::Folder, stFolderName, lFolderNameStatus),
    {"sRGBFilenamePrefix", Kind::Text, KV_AT(szSRGBPrefix), KV_AT(lSRGBPrefixStatus), Text::None, nullptr, 5},
    {"AdobeRGBFilenamePrefix", Kind::Text, KV_AT(szAdobeRGBPrefix), KV_AT(lAdobeRGBPrefixStatus), Text::None, nullptr,
     5},
    KV_RECORD("CropAreaFrameInfo", Kind::CropArea, stCropAreaFrameInfo, lCropAreaFrameInfoStatus),
    KV_RECORD("CustomWBMode1", Kind::CustomWB, stCustomWBMode[0], lCustomWBModeStatus[0]),
    KV_RECORD("CustomWBMode2", Kind::CustomWB, stCustomWBMode[1], lCustomWBModeStatus[1]),
    KV_RECORD("CustomWBMode3", Kind::CustomWB, stCustomWBMode[2], lCustomWBModeStatus[2]),
    KV_RECORD("CustomWBMode4", Kind::CustomWB, stCustomWBMode[3], lCustomWBModeStatus[3]),
    KV_RECORD("CustomWBMode5", Kind::CustomWB, stCustomWBMode[4], lCustomWBModeStatus[4]),
    KV_LONG("FocusLimiterMode", FocusLimiterMode, FocusLimiterModeValueNames),
    KV_RECORD("FocusLimiter", Kind::Limiter, stFocusLimiterIndicator, lFocusLimiterIndicatorStatus),
    KV_LONG("FocusScaleUnit", FocusScaleUnit, kNoTable),
    KV_LONG("ClarityMode", ClarityMode, ClarityValueNames),
    KV_LONG("BlueEffect", BlueEffect, VirethValueNames),
    KV_RECORD("ColorMonochrome", Kind::Monochrome, stColorMonochrome, lColorMonochromeStatus),
    KV_LONG("RAWCompression", RAWCompression, RAWCompressionValueNames),
    {"PerformanceSettings", Kind::Long, KV_AT(lPerformanceSettings), KV_AT(lPerformanceSettingsStatus),
     Text::Performance},
    KV_RECORD("CommandDialStatus", Kind::Dial, stCommandDialStatus, lCommandDialStatusStatus),
    KV_LONG("DriveMode", DriveMode, DriveModeValueNames),
    KV_LONG("Mode", Mode, ModeValueNames),
};

#undef KV_BATTERY
#undef KV_RECORD
#undef KV_LONG
#undef KV_AT

// The names an empty map is filled with.
const char* const kDefaultNames[] = {
    "AEMode", "Aperture", "ShutterSpeed", "BulbShoot", "Sensitivity", "WBMode", "WBColorTemp", "ExposureBias",
    "MeteringMode", "FocusMode", "Battery", "Battery2", "BatteryGrip", "BatteryGrip2", "BodyBatteryRatio",
    "BodyBattery2Ratio", "GripBatteryRatio", "GripBattery2Ratio", "FocusArea", "ImageSize", "DynamicRange",
    "AFMode", "MediaCapacity", "MediaStatus", "MediaRecord", "WBTune", "ImageQuality", "ClarityMode", "BlueEffect",
    "ColorMonochrome", "Tessiva", "BlackImageTone", "WideDynamicRange", "GrainEffect", "Shadowing",
    "SmoothSkinEffect", "HighLightTone", "ShadowTone", "Color", "Sharpness", "NoiseReducation", "LongExposureNR",
    "ColorSpace", "SportsFinderMode", "LensISSwitch", "ISMode", "CropMode", "NumberFocusPoint",
    "FaceEyeDetectionSetting", "FaceDetectionSetting", "FocusLimiterMode", "FocusLimiter", "FocusScaleUnit",
    "DateTimeDispFormat", "DispMMode", "FrameGuideMode", "FrameGuideGridInfo", "ReleaseStatus", "FocusPos",
    "InterlockAEAFArea", "Copyright", "UserComment", "PreAFMode", "FoldernameSuffix", "sRGBFilenamePrefix",
    "AdobeRGBFilenamePrefix", "CropAreaFrameInfo", "CustomWBMode1", "CustomWBMode2", "CustomWBMode3",
    "CustomWBMode4", "CustomWBMode5", "RAWCompression", "PerformanceSettings", "CommandDialStatus", "DriveMode",
    "Mode",
};
// A name added to or dropped from the list stops the build until this number is changed too. The
// model-table names are not in the list because each needs at least one parameter, and the list
// supplies none. "LiveViewImageSize", "FunctionLock" and the two FunctionCategoryLock names are
// also left out, so they are read only when the caller's map holds them.
static_assert(sizeof kDefaultNames / sizeof kDefaultNames[0] == 77);

// A model-table read.
enum class Params : uint8_t { Exactly, AtLeastOne };
// The choice is made for each read in GetDeviceProp, from whether the row has a `crop` table and
// IsCropModeOn() says yes.
enum class Table : uint8_t { Plain, CropOn };  // CropOn: `crop` while crop mode is on

// A property answered from the tables of the connected model instead of the snapshot. The request
// parameters become the lookup keys, and each entry of `fields` is looked up separately with those
// same keys.
struct ModelRow {
    const char* name;
    Params rule;
    // The number of parameters required, and of keys passed on, under Params::Exactly. Under
    // AtLeastOne it is not consulted: one parameter is enough, one key is used and further
    // parameters are ignored.
    uint8_t count;
    const char* table;
    // These names serve both as the columns asked for and as the keys of the resulting map, so
    // renaming one changes what callers find.
    std::vector<const char*> fields;
    bool pell1FirstKey = false;  // "Pell-1" looks up with 1 as its first key
    // Null for a row that reads `table` whatever the crop mode is.
    const char* crop = nullptr;
    // The row answers with status -1 unless IsSupportFocusAreaSizeLimit() holds.
    bool needsSizeLimit = false;
};

// The rows hold vectors, so they are built at run time, on the first call, and stay in place for
// the life of the program. That lets findModelRow hand out pointers into its index without anyone
// owning them.
const std::vector<ModelRow>& modelRows() {
    static const std::vector<ModelRow> rows = {
        {"AFAreaPoint", Params::Exactly, 5, "AFAreaPoint",
         {"AFAREA_POINT_X", "AFAREA_RANGE_MAX_X", "AFAREA_RANGE_MIN_X", "AFAREA_POINT_Y", "AFAREA_RANGE_MAX_Y",
          "AFAREA_RANGE_MIN_Y"},
         true},
        {"ValidateAFArea", Params::Exactly, 3, "ValidateAFArea", {"VALIDATE_AFAREA_W", "VALIDATE_AFAREA_H"}},
        {"CustomWBSize", Params::AtLeastOne, 1, "CustomWBSize", {"CUSTOM_WB_SIZE_SCALE_W", "CUSTOM_WB_SIZE_SCALE_H"}},
        {"ZoomAFAreaRange", Params::Exactly, 2, "ZoomAFAreaRange", {"AFAREA_RANGE_X", "AFAREA_RANGE_Y"}, false,
         "ZoomAFAreaRangeCropOn"},
        {"FocusAreaSizeLimit", Params::Exactly, 2, "FocusAreaSizeLimit",
         {"FOCUS_AREA_SIZE_LIMIT_MAX_X", "FOCUS_AREA_SIZE_LIMIT_MIN_X", "FOCUS_AREA_SIZE_LIMIT_MAX_Y",
          "FOCUS_AREA_SIZE_LIMIT_MIN_Y", "FOCUS_AREA_SIZE_LIMIT_SIZE"},
         false, nullptr, true},
        {"FocusSizeZone", Params::AtLeastOne, 1, "FocusSizeZone",
         {"FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H", "FOCUSSIZE_H", "FOCUSSIZE_V"}},
        {"FocusSizeSingle", Params::AtLeastOne, 1, "FocusSizeSingle", {"FOCUSSIZE_SCALE_W", "FOCUSSIZE_SCALE_H"}},
        {"BlackBeltSize", Params::Exactly, 2, "BlackBeltSize",
         {"LIVEVIEW_SIZE_H", "LIVEVIEW_SIZE_V", "BLACKBELT_LEFT", "BLACKBELT_RIGHT", "BLACKBELT_TOP",
          "BLACKBELT_BOTTOM"}},
        {"PhaseDiffrenceSize", Params::Exactly, 2, "PhaseDiffrenceSize",
         {"PHASE_DIFFRENCE_SIZE_H", "PHASE_DIFFRENCE_SIZE_V"}, true},
        {"Zoom", Params::Exactly, 1, "Zoom", {"ZOOM_SLIDER_INDEX", "THROUGH_ZOOM", "APP_ZOOM"}, false, "ZoomCropOn"},
    };
    return rows;
}

// The index is built once, on the first call, and searched by the hash of the name. Null means
// that the name is not a snapshot property, and GetDeviceProp then tries the model rows.
const ReadRow* findReadRow(uint64_t hash) {
    static const kvcamera::RowIndex<ReadRow> index(kReadTable);
    return index.find(hash);
}

// Consulted only after findReadRow has failed, so a name present in both tables would be served
// from the snapshot.
const ModelRow* findModelRow(uint64_t hash) {
    static const kvcamera::RowIndex<ModelRow> index(modelRows());
    return index.find(hash);
}

// A field filled to its last byte may have no terminator, so the length is capped at the width.
// Five bytes "ABCDE" in a field of width 5 give all five letters, while "AB" followed by a zero
// byte gives two.
std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

// What the reads of one call depend on, each asked at most once.
class CKVCameraReadEnv {
public:
    // Keeps a reference only, so the object must not outlive the camera. Both users create it on
    // the stack for one call, which also means that the remembered answers are asked for anew on
    // the next call.
    explicit CKVCameraReadEnv(CKVCamera& camera) : camera_(camera) {}

    // A failed query is remembered as an empty name, so it is not repeated within the call. The
    // model tests below are then all false, and the code follows its path for other models.
    const std::string& product() {
        if (!product_) {
            QSDK_DeviceInformation info{};
            product_ = camera_.GetDeviceInfo(&info) == 0 ? fieldText(info.product, sizeof info.product) : "";
        }
        return *product_;
    }
    bool pell1() { return product() == "Pell-1"; }
    bool pell2OrQuill2() { return product() == "Pell-2" || product() == "Quill-2"; }
    bool kelvin() { return once(kelvin_, [&] { return camera_.IsSupportKelvinText(); }); }
    bool perModeAF() { return once(perModeAF_, [&] { return camera_.IsSupportAFModePerFocusMode(); }); }
    // May lie outside the groups' range; focusIndex does the range check before the number is used
    // as an offset.
    int64_t afIndex() { return once(afIndex_, [&] { return camera_.GetAFSettingIndex(); }); }
    // False without a model object or a connection, which leads readRow to the first performance
    // table. The selector is read under the model's lock, and the connection is checked before
    // that lock is taken.
    bool performance2() {
        return once(performance2_, [&] {
            std::shared_ptr<CKVCameraDependent> m = camera_.GetCameraDependent();
            return m && camera_.IsConnected() && WithLock(m->m_Lock, [&] { return m->m_PerformanceSettingsType; }) == 2;
        });
    }
    // The table is kept here because readRow passes a bare pointer to its data to GetDisplayName;
    // the vector has to live through that lookup.
    const std::vector<ValueNameItem>& focusPoints() {
        if (!focusPoints_) focusPoints_ = camera_.MakeNumberFocusPointNames();
        return *focusPoints_;
    }

private:
    // Runs f on the first use only and stores whatever it returns, false and negative numbers
    // included, since an empty optional and not a special value marks the unasked state.
    template <class T, class F>
    T once(std::optional<T>& slot, F&& f) {
        if (!slot) slot = f();
        return *slot;
    }
    CKVCamera& camera_;
    std::optional<std::string> product_;
    std::optional<bool> kelvin_, perModeAF_, performance2_;
    std::optional<int64_t> afIndex_;
    std::optional<std::vector<ValueNameItem>> focusPoints_;
};

namespace {

// Index i of "FocusArea" and "AFMode"; -1 for one outside 0 to 4.
int64_t focusIndex(const DevicePropValue& value, bool focusArea, CKVCameraReadEnv& env) {
    // An explicit request parameter wins over the camera's current AF setting, and only the first
    // parameter counts.
    int64_t i = value.m_Params.empty() ? env.afIndex() : value.m_Params[0];
    // On these two models without per-mode AF the focus area is always taken from record 1, even
    // when the caller gave another index. "AFMode" is not affected.
    if (focusArea && env.pell2OrQuill2() && !env.perModeAF()) i = 1;
    // The groups are indexed by adding to a byte offset, so a number outside 0 to 4 must be turned
    // away here or readRow would read another field.
    return i >= 0 && i <= 4 ? i : -1;
}

// Views the bytes at `offset` as a T without copying. The offset has to belong to a member of that
// type, and the reference is good only as long as the snapshot it points into.
template <class T>
const T& field(const KVCAMERA_CONDITION& c, size_t offset) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&c) + offset);
}

// Fills one value from the snapshot in three steps: the value by `kind`, the text by `text`, and
// the status last. A status other than 0 does not stop the first two steps, so callers must look
// at m_Status before they trust the value.
void readRow(const ReadRow& row, const KVCAMERA_CONDITION& c, DevicePropValue& v, CKVCameraReadEnv& env) {
    size_t valueAt = row.value;
    size_t statusAt = row.status;
    if (row.kind == Kind::FocusArea || row.kind == Kind::AFMode) {
        const int64_t i = focusIndex(v, row.kind == Kind::FocusArea, env);
        // No record can be chosen, so only the status changes; the value and its text stay as the
        // caller passed them.
        if (i < 0) {
            v.m_Status = -1;
            return;
        }
        // Moves both offsets to entry i. For "AFMode" with i = 2 the value and the status each
        // move 16 bytes, as both are rows of 8-byte numbers; for "FocusArea" the value moves by
        // two whole records and the status again by 16 bytes.
        valueAt += static_cast<size_t>(i) * (row.kind == Kind::FocusArea ? sizeof(_FOCUS_AREA) : 8);
        statusAt += static_cast<size_t>(i) * 8;
    }
    // Read ahead of the switch because the text step below needs the number as well, after the
    // kind has been dealt with.
    const int64_t longValue = field<int64_t>(c, valueAt);
    switch (row.kind) {
    case Kind::Long:
    case Kind::AFMode: v.SetLong(longValue); break;
    case Kind::Crop:
        v.SetLong(longValue);
        // Replaces the parameters the caller sent, so the map comes back with the crop status
        // value in their place.
        v.m_Params = {c.lCropModeStatusValue};
        break;
    // For this kind `other` holds the width of the text and not an offset.
    case Kind::Text: v.SetString(fieldText(&field<char>(c, valueAt), row.other).c_str()); break;
    case Kind::FocusArea: v.SetFocusArea(field<_FOCUS_AREA>(c, valueAt)); break;
    case Kind::MediaCapacity: v.SetMediaCapacity(c.stMediaCapacity); break;
    case Kind::MediaStatus: v.SetMediaStatus(c.stMediaStatus); break;
    case Kind::WBTune: v.SetWhiteBalanceTune(c.stWBTune); break;
    case Kind::Grid: v.SetFrameGuideGridInfo(c.stFrameGuideGridInfo); break;
    case Kind::Copyright: v.SetCopyright(c.stCopyright); break;
    case Kind::Folder: v.SetFolderName(c.stFolderName); break;
    case Kind::CropArea: v.SetCropAreaFrameInfo(c.stCropAreaFrameInfo); break;
    case Kind::CustomWB: v.SetCustomWBMode(field<_CUSTOM_WB_MODE>(c, valueAt)); break;
    case Kind::Limiter: v.SetFocusLimiter({c.stFocusLimiterIndicator, c.stFocusLimiterRange}); break;
    case Kind::Monochrome: v.SetColorMonochrome(c.stColorMonochrome); break;
    case Kind::Dial: v.SetCommandDialStatus(c.stCommandDialStatus); break;
    }
    switch (row.text) {
    case Text::None: v.m_DisplayName.clear(); break;
    case Text::Table: v.m_DisplayName = GetDisplayName(row.table, longValue); break;
    // The number shown and the number named differ here: the text comes from the field at `other`,
    // not from longValue.
    case Text::OtherField: v.m_DisplayName = GetDisplayName(row.table, field<int64_t>(c, row.other)); break;
    case Text::Aperture: MakeApertureText(longValue, v.m_DisplayName); break;
    case Text::Kelvin:
        // With the capability, 5600 becomes "5600K" without a lookup; otherwise the table names
        // the value.
        if (env.kelvin()) v.m_DisplayName = std::to_string(static_cast<int>(longValue)) + "K";
        else v.m_DisplayName = GetDisplayName(row.table, longValue);
        break;
    case Text::Metering:
        v.m_DisplayName = GetDisplayName(env.pell1() ? MeteringModeValueNamesA : MeteringModeValueNamesB, longValue);
        break;
    case Text::FocusPoints: v.m_DisplayName = GetDisplayName(env.focusPoints().data(), longValue); break;
    case Text::Performance:
        v.m_DisplayName =
            GetDisplayName(env.performance2() ? PerformanceValueNames2 : PerformanceValueNames, longValue);
        break;
    }
    if (row.kind == Kind::Limiter) {
        // The row has room for one status offset, but this value rests on two reads. Either one
        // failing gives -1, and the original code is not passed on.
        v.m_Status = c.lFocusLimiterIndicatorStatus == 0 && c.lFocusLimiterRangeStatus == 0 ? 0 : -1;
    } else {
        v.m_Status = field<int64_t>(c, statusAt);
    }
}

}  // namespace

// Fills the map from one snapshot plus the model tables. An empty map is first given the default
// names; otherwise just the names it holds are answered, and a name found in neither table comes
// back unchanged.
void CKVCamera::GetDeviceProp(DevicePropMap& map, bool cachedOnly) {
    KVCAMERA_CONDITION c;
    const int32_t polled = GetCameraCondition(c, cachedOnly, false);
    // With -2 neither the map nor the stored snapshot is touched. Any other failure also drops the
    // stored snapshot, so later readers do not go on using old values.
    if (polled == -2) return;
    if (polled != 0) {
        ClearCameraCondition();
        return;
    }
    // An answer without an aperture text is not used. The stored snapshot is zeroed together with
    // m_upkeepOwed, both under the condition lock so that no reader holding it sees one without
    // the other, and the map stays as it was.
    if (c.szApertureText[0] == 0) {
        WithLock(m_csCondition, [&] {
            std::memset(&m_CameraCondition, 0, sizeof m_CameraCondition);
            m_upkeepOwed = false;
        });
        return;
    }
    // The rows are filled in a copy and handed back at the end: a read below may wait for a
    // lock, and a wait on the main thread turns its run loop, where a view drawn meanwhile may
    // clear the very map it was asked to fill (a controller's cache).
    DevicePropMap rows = map;
    if (rows.empty())
        for (const char* name : kDefaultNames) rows[name].SetEmpty();
    CKVCameraReadEnv env(*this);
    for (auto& [key, value] : rows) {
        // The key is turned into its property name before hashing, since both row tables are
        // searched by name.
        const uint64_t hash = HashPropertyName(GetDevicePropName(key).c_str());
        if (const ReadRow* row = findReadRow(hash)) {
            readRow(*row, c, value, env);
            continue;
        }
        const ModelRow* row = findModelRow(hash);
        if (!row) continue;
        // The shared pointer keeps the model object alive through the lookups even if the camera
        // lets go of it meanwhile.
        std::shared_ptr<CKVCameraDependent> model = GetCameraDependent();
        const size_t have = value.m_Params.size();
        const bool countOk = row->rule == Params::Exactly ? have == row->count : have >= 1;
        // Checked before the keys are copied: the loop below reads `used` parameters, and it
        // relies on at least that many being there.
        if (!model || !IsConnected() || !countOk || (row->needsSizeLimit && !IsSupportFocusAreaSizeLimit())) {
            value.m_Status = -1;
            continue;
        }
        const char* table = row->crop && IsCropModeOn() ? row->crop : row->table;
        // Keys that are not supplied stay 0, because GetParamValue is always handed five.
        // "ZoomAFAreaRange" with parameters 3 and 2 passes the count 2 and the keys 3, 2, 0, 0, 0.
        int64_t keys[5] = {};
        const size_t used = row->rule == Params::Exactly ? row->count : 1;
        for (size_t i = 0; i < used; ++i) keys[i] = value.m_Params[i];
        if (row->pell1FirstKey && env.pell1()) keys[0] = 1;
        DevicePropValue::StringLongMap fields;
        int64_t last = -1;
        // One hold of the lock covers all fields of the row, so they come from the same state of
        // the model.
        WithLock(model->m_Lock, [&] {
            for (const char* f : row->fields) {
                int64_t out = 0;
                last = model->GetParamValue(table, f, &out, static_cast<int64_t>(used), keys[0], keys[1], keys[2],
                                            keys[3], keys[4]);
                // A field that could not be read is left out of the map instead of appearing as 0.
                // The status set below is that of the row's last field, so a missing key is the
                // sign of an earlier field that failed.
                if (last == 0) fields[f] = out;
            }
        });
        value.SetMapStringLong(fields);
        value.m_Status = last;
    }
    // Assigns entry by entry, which recreates an entry that vanished from the caller's map while
    // the rows were being filled.
    for (auto& [key, value] : rows) map[key] = std::move(value);
}

// Asks the camera now, without going through the stored snapshot, and handles only the names
// tested below. For any other name the value is left untouched, status included, so callers cannot
// tell that case from the result.
void CKVCamera::GetDevicePropDirect(const char* name, DevicePropValue& value, bool updateSnapshot) {
    if (!name) return;
    const uint64_t hash = HashPropertyName(name);
    IKorvLR_QSDKAPI* s = kvcamera::sdk();
    CKVCameraReadEnv env(*this);
    auto is = [&](const char* n) { return hash == HashPropertyName(n); };
    // A long read of the dispatcher, with or without a text.
    auto readLong = [&](int64_t result, long v, const ValueNameItem* table) {
        // A failed read changes the status alone; the number and text of an earlier read remain.
        if (result == 0) {
            value.SetLong(v);
            value.m_DisplayName = table ? GetDisplayName(table, v) : std::string();
        }
        value.m_Status = result;
    };

    if (is("ExposureBias") || is("AFMode")) {
        long v = -1;
        // Stays -1 when there is no SDK interface, so that case is reported like a failed read.
        int64_t r = -1;
        if (is("ExposureBias")) {
            if (s) r = s->KLR_GetExposureBias(&v);
            return readLong(r, v, ExposureBiasValueNames);
        }
        // How the index is found depends on the model. With per-mode AF it is the first parameter,
        // else the current AF setting. Without it, the model's selector replaces the default 1, a
        // parameter overrides both, and the index is sent only for "Pell-2" and "Quill-2".
        long index = 1;
        bool withIndex = true;
        if (env.perModeAF()) {
            index = static_cast<long>(value.m_Params.empty() ? env.afIndex() : value.m_Params[0]);
        } else {
            std::shared_ptr<CKVCameraDependent> m = GetCameraDependent();
            if (m && IsConnected()) index = static_cast<long>(WithLock(m->m_Lock, [&] { return m->GetAFModeSelector(); }));
            if (!value.m_Params.empty()) index = static_cast<long>(value.m_Params[0]);
            withIndex = env.pell2OrQuill2();
        }
        // The second argument is the number of arguments that follow it: 2 for index and result, 1
        // for the result alone. They have to change together, and the index has to be a long.
        if (s) r = withIndex ? s->KLR_GetProp(0x2204, 2, index, &v) : s->KLR_GetProp(0x2204, 1, &v);
        return readLong(r, v, nullptr);
    }
    // Numbered from 1 so that 0 can mean that the name is not a custom white balance slot.
    const int slot = is("CustomWBMode1")   ? 1
                     : is("CustomWBMode2") ? 2
                     : is("CustomWBMode3") ? 3
                     : is("CustomWBMode4") ? 4
                     : is("CustomWBMode5") ? 5
                                           : 0;
    if (slot) {
        _CUSTOM_WB_MODE record{};
        // Slot 1 asks for 0x8008 and slot 3 for 0x800A. The L suffix keeps the argument a long, as
        // in the other indexed call.
        const int64_t r = s ? s->KLR_GetProp(0x2354, 2, 0x8008L + slot - 1, &record) : -1;
        if (r == 0) {
            value.SetCustomWBMode(record);
            value.m_DisplayName.clear();
        }
        value.m_Status = r;
        return;
    }

    // The others read as the poller reads them, into a record of their own.
    static const char* const kPolled[] = {"ReleaseStatus", "CommandDialStatus", "DriveMode", "FocusPos",
                                          "FocusMode",     "FocusArea",         "FocusLimiter", "Mode", "AEMode"};
    const char* polled = nullptr;
    for (const char* n : kPolled)
        if (is(n)) polled = n;
    if (!polled) return;
    // Leaves the value untouched, without even a status, on this model.
    if (is("FocusPos") && env.pell1()) return;
    KVCAMERA_CONDITION scratch;
    // Filling with 0xFF makes every 64-bit status -1, so a field that the read below does not
    // write counts as failed instead of as a success with value 0.
    std::memset(&scratch, 0xFF, sizeof scratch);
    ReadConditionProperty(polled, scratch);
    const ReadRow* row = findReadRow(hash);
    if (!row) return;
    // Rejects an index outside 0 to 4 before anything is taken from the scratch record.
    if (row->kind == Kind::FocusArea && focusIndex(value, true, env) < 0) {
        value.m_Status = -1;
        return;
    }
    // Only a read that went through gives a value; the status is the read's in every case.
    const bool readOk = row->kind == Kind::FocusArea || row->kind == Kind::Limiter ||
                        field<int64_t>(scratch, row->status) == 0;
    if (readOk) {
        // These two kinds always come this way because the row's status offset does not settle
        // their result: "FocusArea" has a status for each index and "FocusLimiter" combines two.
        // readRow works out the right one.
        readRow(*row, scratch, value, env);
    } else {
        value.m_Status = field<int64_t>(scratch, row->status);
    }
    // A direct read gives the focus mode without a text, unlike GetDeviceProp, which names it from
    // the table.
    if (is("FocusMode")) value.m_DisplayName.clear();
    // Only a good read reaches the shared snapshot. Value and status are written under one hold of
    // the lock, so readers that take it see a matching pair.
    if (is("ReleaseStatus") && updateSnapshot && value.m_Status == 0) {
        WithLock(m_csCondition, [&] {
            m_CameraCondition.lReleaseStatus = scratch.lReleaseStatus;
            m_CameraCondition.lReleaseStatusStatus = 0;
        });
    }
}
