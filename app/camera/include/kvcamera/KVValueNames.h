#pragma once
// Value-name tables: each row pairs a camera value with the localisation key of its display
// text ("KVCamera_" + table word + "_" + value name). The tables are constant data closed by an
// end row (null key); texts come from a process-wide localiser, asked once a key and kept until
// the language changes, so lookups on any thread write no row and get their text by value.
#include <cstdint>
#include <string>
#include <vector>

class DeviceCapInfo;

struct ValueNameItem {
    const char* key;   // null in the end row
    int64_t value;
    std::string text = {};  // filled only by LocalizeValueNameTable on a table of its own
};

// The localiser: the text of a key. Null restores the default, the key itself. Installing one
// (or Relocalize, after a language change) drops every text asked so far.
using ValueNameLocalizer = std::string (*)(const char* key);
void SetValueNameLocalizer(ValueNameLocalizer localizer);
void RelocalizeValueNames();
std::string LocalizeValueNameKey(const char* key);

// The text of the first row with the value; empty for an empty table or a missing value.
std::string GetDisplayName(const ValueNameItem* table, int64_t value);
// One text per descriptor value, appended to its names (empty where the table has no row).
void SetDisplayNameList(const ValueNameItem* table, DeviceCapInfo* descriptor);
// Every row appended to the descriptor: text to the names, value to the values.
void AppendValueNameTable(const ValueNameItem* table, DeviceCapInfo* descriptor);
// Fills the text of every row of a table the caller owns.
void LocalizeValueNameTable(ValueNameItem* table);
// The row position of a value, or -1.
int32_t FindValueNameRow(const ValueNameItem* table, int64_t value);
// Table order: a value found before one that is not, found values by row position.
bool ValueNameTableOrderLess(const ValueNameItem* table, int64_t a, int64_t b);

// One text per descriptor value from a format with one integer conversion ("%dK").
void SetFormattedNameList(const char* format, DeviceCapInfo* descriptor);
// Hundredths as a decimal text: 280 "2.8", 125 "1.25", 105 "1.05", 400 "4.0", 1100 "11".
void MakeApertureText(int64_t value, std::string& text);
void SetApertureNameList(DeviceCapInfo* descriptor);
// "AUTO" for 65535, else the value and a percent sign.
void MakePercentText(int64_t value, std::string& text);
void SetPercentNameList(DeviceCapInfo* descriptor);

extern const ValueNameItem AEModeValueNames[];
extern const ValueNameItem ShutterSpeedValueNames[];
// The shutter-speed value of the bulb setting in the value names, the menus and the writes.
inline constexpr int64_t kShutterSpeedBulb = -1;
extern const ValueNameItem BulbShootValueNames[];
extern const ValueNameItem SensitivityValueNames[];
extern const ValueNameItem WBModeValueNames[];
extern const ValueNameItem WBColorTempValueNames[];
extern const ValueNameItem ExposureBiasValueNames[];
extern const ValueNameItem BatteryValueNames[];
extern const ValueNameItem MeteringModeValueNamesA[];
extern const ValueNameItem MeteringModeValueNamesB[];
extern const ValueNameItem FocusModeValueNamesA[];
extern const ValueNameItem FocusModeValueNamesB[];
extern const ValueNameItem ImageSizeValueNames[];
extern const ValueNameItem DynamicRangeValueNames[];
extern const ValueNameItem RAWCompressionValueNames[];
extern const ValueNameItem AFModeValueNamesA[];
extern const ValueNameItem AFModeValueNamesB[];
extern const ValueNameItem AFModeValueNamesC[];
extern const ValueNameItem ImageQualityValueNames[];
extern const ValueNameItem TessivaValueNames[];
extern const ValueNameItem ClarityValueNames[];
extern const ValueNameItem VirethValueNames[];
extern const ValueNameItem BlackImageToneValueNames[];
extern const ValueNameItem WideDynamicRangeValueNames[];
extern const ValueNameItem GrainEffectValueNames[];
extern const ValueNameItem ViretEffectValueNames[];
extern const ValueNameItem SmoothSkinEffectValueNames[];
extern const ValueNameItem HighLightToneValueNames[];
extern const ValueNameItem ShadowToneValueNames[];
extern const ValueNameItem ColorValueNames[];
extern const ValueNameItem SharpnessValueNames[];
extern const ValueNameItem NoiseReducationValueNames[];
extern const ValueNameItem LongExposureNRValueNames[];
extern const ValueNameItem ColorSpaceValueNames[];
extern const ValueNameItem CropModeValueNamesA[];
extern const ValueNameItem LensISSwitchValueNames[];
extern const ValueNameItem ISModeValueNames[];
extern const ValueNameItem CropModeValueNamesB[];
extern const ValueNameItem FocusPointValueNames[];
extern const ValueNameItem FaceEyeDetectionValueNames[];
extern const ValueNameItem FaceDetectionValueNames[];
extern const ValueNameItem FocusLimiterModeValueNames[];
extern const ValueNameItem DateTimeDispFormatValueNames[];
extern const ValueNameItem DispMModeValueNames[];
extern const ValueNameItem FrameGuideModeValueNames[];
extern const ValueNameItem PerformanceValueNames[];
extern const ValueNameItem PerformanceValueNames2[];
extern const ValueNameItem PreAFModeValueNames[];
extern const ValueNameItem DriveModeValueNames[];
extern const ValueNameItem ModeValueNames[];
extern const ValueNameItem DateTimeDispFormatValueNames4[];
