// The exports whose camera value passes unchanged: one integer property each.
#include "settings/Run.h"

using namespace kvsettings;

// Generates exported functions from a table, one line per function. Each line names the export,
// its API code, the camera property and the property's integer type, and one of four macros turns
// it into a function that logs, calls the matching Run helper inside Guard and returns its result.
// Set, get and capability lines of one setting share property and type but have separate API
// codes. No value is converted on the way, so a setting that needs translation does not belong in
// this table.
#define KV_U16 KPL_PTP_DATA_TYPE_UINT16
// For properties that can go below zero. The type matters because the same 16 bits read
// differently: 0xFFEC is -20 as a signed value but 65516 as an unsigned one. All lines for one
// property must therefore use the same type.
#define KV_I16 KPL_PTP_DATA_TYPE_INT16

// Defines a setter. KV_SET(SetSharpness, 0x2103, 0x5015, KV_I16) becomes SDK_SetSharpness, which
// calls RunSetInt with API code 0x2103 and property 0x5015. The name is pasted onto SDK_ for the
// function and turned into a string for the log, so one argument keeps both in step. Every line
// but the last must end in a backslash, and a // comment inside the body would swallow the rest of
// the macro, because lines are joined before comments are removed.
#define KV_SET(name, api, prop, type)                                                             \
    KVSDK_EXPORT long SDK_##name(char** hCamera, long value) {                                    \
        DEBUG_LOG_PRINTF("--> " #name "(value=%ld)", value);                                      \
        long r = Guard([&] { return RunSetInt(api, hCamera, prop, type, value); });               \
        DEBUG_LOG_PRINTF("<-- " #name "() return %ld\n", r);                                      \
        return r;                                                                                 \
    }
// Defines a getter that has RunGetInt deliver the value through pValue. The closing log line reads
// *pValue after the call, so it tests for null first and prints 0 in that case; after an error the
// number logged is whatever the variable then holds. API codes are hexadecimal but do not run on
// as hexadecimal numbers: GetBKTSelection at 0x2120 follows 0x2119. Take them from the interface
// definition and do not compute them.
#define KV_GET(name, api, prop, type)                                                             \
    KVSDK_EXPORT long SDK_##name(char** hCamera, long* pValue) {                                  \
        DEBUG_LOG_PRINTF("--> " #name "(pValue=0x%08x)", kvsdk::TracePtr(pValue));                \
        long r = Guard([&] { return RunGetInt(api, hCamera, prop, type, pValue); });              \
        DEBUG_LOG_PRINTF("<-- " #name "() return %ld, *pValue = %ld\n", r, pValue ? *pValue : 0L); \
        return r;                                                                                 \
    }
// Defines a capability query that lists the values a property accepts, through RunCapsInt. plNum
// works in both directions: SDK_CapFormatMemoryCard in Media.cpp calls the same helper with the
// count set to its list's room of 50 and reads the number of entries from it afterwards. The lines
// that use this macro all have unsigned properties.
#define KV_CAP(name, api, prop, type)                                                             \
    KVSDK_EXPORT long SDK_##name(char** hCamera, long* plNum, long* plValues) {                   \
        DEBUG_LOG_PRINTF("--> " #name "(plNum=0x%08x)", kvsdk::TracePtr(plNum));                  \
        long r = Guard([&] { return RunCapsInt(api, hCamera, prop, type, plNum, plValues); });    \
        DEBUG_LOG_PRINTF("<-- " #name "() return %ld, *plNum = %ld\n", r, plNum ? *plNum : 0L);   \
        return r;                                                                                 \
    }
// Same signature and logging as KV_CAP, but goes through RunCapsRange. The table uses it for
// signed properties such as sharpness, colour mode, highlight and shadow tone and clarity.
// Choosing between the two macros is a choice of helper only, so callers of the exports see no
// difference in the parameters.
#define KV_CAPR(name, api, prop, type)                                                            \
    KVSDK_EXPORT long SDK_##name(char** hCamera, long* plNum, long* plValues) {                   \
        DEBUG_LOG_PRINTF("--> " #name "(plNum=0x%08x)", kvsdk::TracePtr(plNum));                  \
        long r = Guard([&] { return RunCapsRange(api, hCamera, prop, type, plNum, plValues); });  \
        DEBUG_LOG_PRINTF("<-- " #name "() return %ld, *plNum = %ld\n", r, plNum ? *plNum : 0L);   \
        return r;                                                                                 \
    }

// ---------------------------------------------------------------- image settings
KV_CAPR(CapSharpness, 0x2181, 0x5015, KV_I16)
KV_SET(SetSharpness, 0x2103, 0x5015, KV_I16)
KV_GET(GetSharpness, 0x2104, 0x5015, KV_I16)
KV_CAPR(CapColorMode, 0x2182, 0xD008, KV_I16)
KV_SET(SetColorMode, 0x2105, 0xD008, KV_I16)
KV_GET(GetColorMode, 0x2106, 0xD008, KV_I16)
KV_SET(SetToneMode, 0x2107, 0x5014, KV_I16)
KV_GET(GetToneMode, 0x2108, 0x5014, KV_I16)
KV_SET(SetBKT, 0x2111, 0xD12E, KV_U16)
KV_GET(GetBKT, 0x2112, 0xD12E, KV_U16)
KV_SET(SetBKTStep, 0x2113, 0xD204, KV_U16)
KV_GET(GetBKTStep, 0x2114, 0xD204, KV_U16)
KV_SET(SetBKTChange, 0x2115, 0xD12F, KV_U16)
KV_GET(GetBKTChange, 0x2116, 0xD12F, KV_U16)
KV_SET(SetBKTOrder, 0x2117, 0xD130, KV_U16)
KV_GET(GetBKTOrder, 0x2118, 0xD130, KV_U16)
KV_SET(SetBKTSelection, 0x2119, 0xD131, KV_U16)
KV_GET(GetBKTSelection, 0x2120, 0xD131, KV_U16)
KV_CAP(CapTessivaMode, 0x2183, 0xD001, KV_U16)
KV_SET(SetTessivaMode, 0x2121, 0xD001, KV_U16)
KV_GET(GetTessivaMode, 0x2122, 0xD001, KV_U16)
KV_CAP(CapColorSpace, 0x2184, 0xD00A, KV_U16)
KV_SET(SetColorSpace, 0x2127, 0xD00A, KV_U16)
KV_GET(GetColorSpace, 0x2128, 0xD00A, KV_U16)
KV_CAP(CapImageQuality, 0x2185, 0xD018, KV_U16)
KV_SET(SetImageQuality, 0x2129, 0xD018, KV_U16)
KV_GET(GetImageQuality, 0x2130, 0xD018, KV_U16)
KV_CAP(CapNoiseReduction, 0x2186, 0xD01C, KV_U16)
KV_SET(SetNoiseReduction, 0x2131, 0xD01C, KV_U16)
KV_GET(GetNoiseReduction, 0x2132, 0xD01C, KV_U16)
KV_CAP(CapFaceDetectionMode, 0x2187, 0xD020, KV_U16)
KV_SET(SetFaceDetectionMode, 0x2135, 0xD020, KV_U16)
KV_GET(GetFaceDetectionMode, 0x2136, 0xD020, KV_U16)
KV_SET(SetRedEyeCorrectMode, 0x2137, 0xD021, KV_U16)
KV_GET(GetRedEyeCorrectMode, 0x2138, 0xD021, KV_U16)
KV_SET(SetMacroMode, 0x2139, 0xD01D, KV_U16)
KV_GET(GetMacroMode, 0x2140, 0xD01D, KV_U16)
KV_CAPR(CapHighLightTone, 0x2188, 0xD320, KV_I16)
KV_SET(SetHighLightTone, 0x2141, 0xD320, KV_I16)
KV_GET(GetHighLightTone, 0x2142, 0xD320, KV_I16)
KV_CAPR(CapShadowTone, 0x2189, 0xD321, KV_I16)
KV_SET(SetShadowTone, 0x2143, 0xD321, KV_I16)
KV_GET(GetShadowTone, 0x2144, 0xD321, KV_I16)
KV_CAP(CapLongExposureNR, 0x218A, 0xD322, KV_U16)
KV_SET(SetLongExposureNR, 0x2145, 0xD322, KV_U16)
KV_GET(GetLongExposureNR, 0x2146, 0xD322, KV_U16)
KV_SET(SetCustomSetting, 0x2147, 0xD34C, KV_U16)
KV_CAP(CapFullTimeManualFocus, 0x218E, 0xD323, KV_U16)
KV_SET(SetFullTimeManualFocus, 0x2148, 0xD323, KV_U16)
KV_GET(GetFullTimeManualFocus, 0x2149, 0xD323, KV_U16)
KV_CAP(CapRAWCompression, 0x218F, 0xD022, KV_U16)
KV_SET(SetRAWCompression, 0x2150, 0xD022, KV_U16)
KV_GET(GetRAWCompression, 0x2151, 0xD022, KV_U16)
KV_CAP(CapGrainEffect, 0x2190, 0xD023, KV_U16)
KV_CAP(CapShadowing, 0x2191, 0xD029, KV_U16)
KV_SET(SetShadowing, 0x2154, 0xD029, KV_U16)
KV_GET(GetShadowing, 0x2155, 0xD029, KV_U16)
KV_CAP(CapWideDynamicRange, 0x2192, 0xD02E, KV_U16)
KV_SET(SetWideDynamicRange, 0x2156, 0xD02E, KV_U16)
KV_GET(GetWideDynamicRange, 0x2157, 0xD02E, KV_U16)
// The black image tone shares 0xD104 with the monochromatic colour of builds that have that.
KV_SET(SetBlackImageTone, 0x2158, 0xD104, KV_I16)
KV_GET(GetBlackImageTone, 0x2159, 0xD104, KV_I16)
KV_CAPR(CapClarityMode, 0x2197, 0xD032, KV_I16)
KV_SET(SetClarityMode, 0x216C, 0xD032, KV_I16)
KV_GET(GetClarityMode, 0x216D, 0xD032, KV_I16)
KV_CAP(CapRAWOutputDepth, 0x2193, 0xD188, KV_U16)
KV_SET(SetRAWOutputDepth, 0x2160, 0xD188, KV_U16)
KV_GET(GetRAWOutputDepth, 0x2161, 0xD188, KV_U16)
KV_CAP(CapSmoothSkinEffect, 0x2194, 0xD189, KV_U16)
KV_SET(SetSmoothSkinEffect, 0x2162, 0xD189, KV_U16)
KV_GET(GetSmoothSkinEffect, 0x2163, 0xD189, KV_U16)
KV_CAP(CapVirethBlue, 0x2195, 0xD030, KV_U16)
KV_SET(SetVirethBlue, 0x2168, 0xD030, KV_U16)
KV_GET(GetVirethBlue, 0x2169, 0xD030, KV_U16)
KV_CAP(CapCustomSettingAutoUpdate, 0x218B, 0xD307, KV_U16)
KV_SET(SetCustomSettingAutoUpdate, 0x218C, 0xD307, KV_U16)
KV_GET(GetCustomSettingAutoUpdate, 0x218D, 0xD307, KV_U16)

// ---------------------------------------------------------------- set-up settings
KV_SET(SetDateTimeDispFormat, 0x4003, 0xD352, KV_U16)
KV_GET(GetDateTimeDispFormat, 0x4004, 0xD352, KV_U16)
KV_SET(SetWorldClock, 0x4005, 0xD157, KV_U16)
KV_GET(GetWorldClock, 0x4006, 0xD157, KV_U16)
KV_SET(SetLanguage, 0x4009, 0xD15A, KV_U16)
KV_GET(GetLanguage, 0x4010, 0xD15A, KV_U16)
KV_SET(SetSilentMode, 0x4021, 0xD355, KV_U16)
KV_GET(GetSilentMode, 0x4022, 0xD355, KV_U16)
KV_SET(SetBeep, 0x4025, 0xD113, KV_U16)
KV_GET(GetBeep, 0x4026, 0xD113, KV_U16)
KV_SET(SetPBSound, 0x4027, 0xD356, KV_U16)
KV_GET(GetPBSound, 0x4028, 0xD356, KV_U16)
KV_CAP(CapFunctionLock, 0x4077, 0xD136, KV_U16)
KV_SET(SetFunctionLock, 0x4039, 0xD136, KV_U16)
KV_GET(GetFunctionLock, 0x4040, 0xD136, KV_U16)
KV_SET(SetDriveMode, 0x4051, 0xD201, KV_U16)
KV_GET(GetDriveMode, 0x4052, 0xD201, KV_U16)
KV_CAP(CapPixelShiftSettings, 0x407A, 0xD231, KV_U16)
KV_SET(SetPixelShiftSettings, 0x407B, 0xD231, KV_U16)
KV_GET(GetPixelShiftSettings, 0x407C, 0xD231, KV_U16)
KV_SET(SetFrameNumberSequence, 0x4058, 0xD15B, KV_U16)
KV_GET(GetFrameNumberSequence, 0x4059, 0xD15B, KV_U16)
KV_SET(SetUSBMode, 0x4062, 0xD15D, KV_U16)
KV_GET(GetUSBMode, 0x4063, 0xD15D, KV_U16)
KV_SET(SetSensorCleanTiming, 0x4108, 0xD363, KV_U16)
KV_GET(GetSensorCleanTiming, 0x4109, 0xD363, KV_U16)
KV_CAP(CapPerformanceSettings, 0x4266, 0xD304, KV_U16)
KV_SET(SetPerformanceSettings, 0x4262, 0xD304, KV_U16)
KV_GET(GetPerformanceSettings, 0x4263, 0xD304, KV_U16)
KV_CAP(CapMicLineSetting, 0x4267, 0xD305, KV_U16)
KV_SET(SetMicLineSetting, 0x4264, 0xD305, KV_U16)
KV_GET(GetMicLineSetting, 0x4265, 0xD305, KV_U16)
KV_SET(SetCommentWriteSetting, 0x4901, 0xD161, KV_U16)
KV_GET(GetCommentWriteSetting, 0x4902, 0xD161, KV_U16)

// ---------------------------------------------------------------- media
KV_SET(SetMediaRecord, 0x4066, 0xD20C, KV_U16)
KV_GET(GetMediaRecord, 0x4067, 0xD20C, KV_U16)
