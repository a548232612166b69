// The tables of a model bundle, compiled once for each build with that build's Model.h: model
// id, USB filter, the build's switches and error numbers, the changed-property table, the reset
// tables, the conversion tables, the error tables, the image sizes and the API information.
// Rows that only some builds have carry their marks (BuildMarks.h).
#include <cstdlib>

#include "Model.h"
#include "BuildMarks.h"

#include "body/Reports.h"
#include "sdkcommands/Commands.h"
#include "sdkcommands/Params.h"
#include "shooting/Exposure.h"
#include "settings/Settings.h"
#include "view/WhiteBalance.h"

#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/ModelConfig.h"

// "ZRM9" (KV0008) is a prefix of "ZRM9A" (KV0013), so telling these two apart by this text takes a
// comparison of the whole string.
const char* const NsCamera::PTP_GET_DEVICE_INFO_MODEL = KV_MODEL_ID;

namespace kvsdk::model {
// 760 in KV0000 and KV0013, 400 in KV0008. These constants turn the build's macros into linked
// values, so shared code can follow the build without seeing its Model.h. A const at namespace
// scope is local to its file unless an earlier declaration makes it extern, so the header that
// declares them must stay included.
const uint32_t CAPS_INT_RECEIVE_MAX = KV_CAPS_INT_RECEIVE_MAX;
// True only in KV0013.
const bool CAPS_CONVERTED = KV_CAPS_CONVERTED;
// The reverse of the switch above: false in KV0013, true in the other two.
const bool CAPS_COUNT_POSITIVE = KV_CAPS_COUNT_POSITIVE;
const bool CAPS_TEXT_DIRECT = KV_CAPS_TEXT_DIRECT;
// 3 in KV0013, otherwise 2. The same macro picks the argument list of the lock category exports,
// and the rows for property 0xD306 in the tables below are likewise kept in KV0013 only. These
// places must change together.
const int LOCK_CATEGORIES = KV_LOCK_CATEGORIES;
// Equals the number of output pointers SDK_CheckBatteryInfo takes in the build: 8 in KV0008, 6
// elsewhere.
const int BATTERY_OUTPUTS = KV_BATTERY_OUTPUTS;
// True only in KV0013, while the zoom conversion rows below are present in all three builds.
const bool LIVEVIEW_ZOOM_CONVERTED = KV_LIVEVIEW_ZOOM_CONVERTED;
const bool WB_TUNE_CAPS = KV_WB_TUNE_CAPS;
// True only in KV0008, where WB_TUNE_CAPS is false; KV0013 has the two the other way round, and
// KV0000 has both false.
const bool WB_TUNE_MODE_CHECK = KV_WB_TUNE_MODE_CHECK;
const bool FOCUS_LIMITER_CAPS = KV_FOCUS_LIMITER_CAPS;
}  // namespace kvsdk::model

namespace NsSDK {
// These numbers move with the build: KV0013 uses 68 for vendor response 0xA002, which pushes this
// one to 69, while elsewhere it is 68. Shared code must therefore compare with the name and not
// with a literal.
const SDKErr SDKErr_VENDOR_A00A = KV_SDKERR_VENDOR_A00A;
// 70 in KV0013, 69 elsewhere; reported to the host as 0x1010.
const SDKErr SDKErr_CAPTURE_STATUS5 = KV_SDKERR_CAPTURE_STATUS5;
// 71 in KV0013, 70 elsewhere; reported to the host as 0x3001.
const SDKErr SDKErr_CAPTURE_STATUS7 = KV_SDKERR_CAPTURE_STATUS7;
}  // namespace NsSDK

namespace kvsdk::model {
const uint32_t USB_ENUM_MODE = KPL_USB_ENUM_MATCH_VENDOR | KPL_USB_ENUM_MATCH_PRODUCT;
// Fixed for all three builds, so the USB ids alone do not tell the models apart.
const uint32_t USB_PRODUCT_ID = 0x02BF;
const uint32_t USB_PRODUCT_ID_2 = 0;

// The maker's vendor id is a setting: a placeholder unless KVP_USB_MAKER_VENDOR_ID (hex) says.
uint32_t UsbVendorID() {
    // Read again on each call, so a changed environment takes effect at the next one. Unset and
    // empty both lead to the fallback.
    const char* text = std::getenv("KVP_USB_MAKER_VENDOR_ID");
    if (text && *text) {
        char* end = nullptr;
        // Base 16 accepts the digits with or without 0x: "1A2B" and "0x1A2B" both give 6699.
        unsigned long v = std::strtoul(text, &end, 16);
        // The whole text must be a number that fits 16 bits. "12G4" stops at the G and is refused,
        // "12345" is refused as larger than 0xFFFF, and so is an overflow, for which strtoul
        // returns its largest value.
        if (end && *end == '\0' && v <= 0xFFFF) return static_cast<uint32_t>(v);
    }
    // A setting of "FFFF" gives the same result, so a caller cannot tell it from a missing or
    // malformed one.
    return 0xFFFF;
}
}  // namespace kvsdk::model

// ---------------------------------------------------------------- reset tables

const CCameraPropertyList::PropList CCameraPropertyList::TBL_SETUP_RESET[] = {
    {0xD332, KPL_PTP_DATA_TYPE_UINT16},
    {0xD333, KPL_PTP_DATA_TYPE_UINT16},
    {0xD33F, KPL_PTP_DATA_TYPE_UINT16},
    {0xD340, KPL_PTP_DATA_TYPE_UINT16},
    {0xD36E, KPL_PTP_DATA_TYPE_UINT16},
    {0xD103, KPL_PTP_DATA_TYPE_UINT16},
    {0xD371, KPL_PTP_DATA_TYPE_UINT16},
    {0xD108, KPL_PTP_DATA_TYPE_UINT16},
    {0xD358, KPL_PTP_DATA_TYPE_UINT16},
    {0xD15B, KPL_PTP_DATA_TYPE_UINT16},
    {0xD361, KPL_PTP_DATA_TYPE_UINT16},
    {0xD362, KPL_PTP_DATA_TYPE_UINT16},
    {0xD35A, KPL_PTP_DATA_TYPE_INT16},
    {0xD35B, KPL_PTP_DATA_TYPE_INT16},
    {0xD00A, KPL_PTP_DATA_TYPE_UINT16},
    {0xD363, KPL_PTP_DATA_TYPE_UINT16},
    {0xD106, KPL_PTP_DATA_TYPE_UINT16},
    {0xD35F, KPL_PTP_DATA_TYPE_UINT16},
    {0xD15A, KPL_PTP_DATA_TYPE_UINT16},
    {0xD355, KPL_PTP_DATA_TYPE_UINT16},
    {0xD113, KPL_PTP_DATA_TYPE_UINT16},
    {0xD359, KPL_PTP_DATA_TYPE_UINT16},
    {0xD136, KPL_PTP_DATA_TYPE_UINT16},
    {0xD36F, KPL_PTP_DATA_TYPE_UINT32},
    {0xD370, KPL_PTP_DATA_TYPE_UINT32},
    KV_IN_13({0xD306, KPL_PTP_DATA_TYPE_UINT32},)
    {0xD375, KPL_PTP_DATA_TYPE_STR},
    {0xD376, KPL_PTP_DATA_TYPE_STR},
    {0xD377, KPL_PTP_DATA_TYPE_STR},
    {0xD378, KPL_PTP_DATA_TYPE_STR},
    {0xD364, KPL_PTP_DATA_TYPE_UINT16},
    {0xD365, KPL_PTP_DATA_TYPE_STR},
    {0xD366, KPL_PTP_DATA_TYPE_STR},
};
// 33 rows in KV0013, 32 elsewhere. The comma of the optional row stands inside its mark, because a
// dropped row would otherwise leave two commas in a row, which does not compile.
const size_t CCameraPropertyList::TBL_SETUP_RESET_COUNT = sizeof TBL_SETUP_RESET / sizeof TBL_SETUP_RESET[0];

// Each row gives a property code and the data type its value has on the wire, so a new row needs
// the property's own type, signed or unsigned. There are no build marks here: all builds share the
// same 49 rows. No property code stands in both reset tables.
const CCameraPropertyList::PropList CCameraPropertyList::TBL_MENU_RESET[] = {
    {0x500C, KPL_PTP_DATA_TYPE_UINT16},
    {0x5012, KPL_PTP_DATA_TYPE_UINT16},
    {0xD01D, KPL_PTP_DATA_TYPE_UINT16},
    {0x5007, KPL_PTP_DATA_TYPE_UINT16},
    {0x5010, KPL_PTP_DATA_TYPE_INT16},
    {0x500D, KPL_PTP_DATA_TYPE_UINT32},
    {0xD201, KPL_PTP_DATA_TYPE_UINT16},
    {0xD34F, KPL_PTP_DATA_TYPE_UINT16},
    {0xD34E, KPL_PTP_DATA_TYPE_UINT16},
    {0x500F, KPL_PTP_DATA_TYPE_INT32},
    {0xD018, KPL_PTP_DATA_TYPE_UINT16},
    {0xD007, KPL_PTP_DATA_TYPE_UINT16},
    {0xD001, KPL_PTP_DATA_TYPE_UINT16},
    {0x5005, KPL_PTP_DATA_TYPE_UINT16},
    {0xD017, KPL_PTP_DATA_TYPE_UINT16},
    {0xD00B, KPL_PTP_DATA_TYPE_INT16},
    {0xD00C, KPL_PTP_DATA_TYPE_INT16},
    {0xD020, KPL_PTP_DATA_TYPE_UINT16},
    {0x501C, KPL_PTP_DATA_TYPE_UINT16},
    {0xD02A, KPL_PTP_DATA_TYPE_UINT16},
    {0xD02B, KPL_PTP_DATA_TYPE_UINT16},
    {0xD02C, KPL_PTP_DATA_TYPE_UINT16},
    {0xD02D, KPL_PTP_DATA_TYPE_UINT16},
    {0xD34B, KPL_PTP_DATA_TYPE_UINT16},
    {0xD10B, KPL_PTP_DATA_TYPE_UINT16},
    {0xD10A, KPL_PTP_DATA_TYPE_UINT16},
    {0xD34A, KPL_PTP_DATA_TYPE_UINT16},
    {0xD008, KPL_PTP_DATA_TYPE_INT16},
    {0xD320, KPL_PTP_DATA_TYPE_INT16},
    {0xD321, KPL_PTP_DATA_TYPE_INT16},
    {0x5015, KPL_PTP_DATA_TYPE_INT16},
    {0xD01C, KPL_PTP_DATA_TYPE_UINT16},
    {0xD343, KPL_PTP_DATA_TYPE_UINT16},
    {0xD344, KPL_PTP_DATA_TYPE_UINT16},
    {0xD351, KPL_PTP_DATA_TYPE_UINT16},
    {0xD112, KPL_PTP_DATA_TYPE_UINT16},
    {0xD350, KPL_PTP_DATA_TYPE_UINT16},
    {0xD34D, KPL_PTP_DATA_TYPE_UINT16},
    {0xD347, KPL_PTP_DATA_TYPE_STR},
    {0xD372, KPL_PTP_DATA_TYPE_STR},
    {0xD373, KPL_PTP_DATA_TYPE_STR},
    {0xD374, KPL_PTP_DATA_TYPE_STR},
    {0xD395, KPL_PTP_DATA_TYPE_STR},
    {0xD115, KPL_PTP_DATA_TYPE_UINT16},
    {0xD116, KPL_PTP_DATA_TYPE_UINT16},
    {0xD117, KPL_PTP_DATA_TYPE_UINT32},
    {0xD205, KPL_PTP_DATA_TYPE_INT16},
    {0xD322, KPL_PTP_DATA_TYPE_UINT16},
    {0x5003, KPL_PTP_DATA_TYPE_STR},
};
const size_t CCameraPropertyList::TBL_MENU_RESET_COUNT = sizeof TBL_MENU_RESET / sizeof TBL_MENU_RESET[0];

// ---------------------------------------------------------------- changed properties

// Rows whose converter belongs to a property class not in this bundle yet hand out the camera
// value, as a row without converter does.
namespace {
// Used for groups of properties that share one API code, such as 0xD332 and 0xD333, which both map
// to 0x4244. In such a group the API code alone does not say which property changed.
constexpr CCameraCommandGetChangedProperty::Converter kWhich = &CCameraCommandGetChangedProperty::DevPropToApiParam_Which;
}

// Each row maps a property code to the API code reported for it and the function that converts its
// value. A property has one row, but an API code may serve several: 0x5005 and 0xD017 both report
// 0x2302. For the codes under 0x2204, where the converter is null, the report does not name the
// property.
const CCameraCommandGetChangedProperty::PropCodeRow CCameraCommandGetChangedProperty::TBL_PROP_CODE_LIST[] = {
    {0xD36A, 0x4055, &CCameraCommandCheckBatteryInfo::DevPropToApiParam},
    {0x5003, 0x2102, &CCameraParamImageSize::DevPropToApiParam},
    {0x5005, 0x2302, &CCameraCommandWhiteBalanceMode::DevPropToApiParam},
    {0xD017, 0x2302, &CCameraCommandWhiteBalanceMode::DevPropToApiParam},
    {0xD00B, 0x2305, &CCameraCommandWhiteBalanceTune::DevPropToApiParam},
    {0xD00C, 0x2305, &CCameraCommandWhiteBalanceTune::DevPropToApiParam},
    {0x5007, 0x2040, &CCameraParamFNumber::DevPropToApiParam},
    {0x500A, 0x2202, nullptr},
    {0x500B, 0x2010, nullptr},
    {0x500D, 0x2004, &CCameraParamExposureTime::DevPropToApiParam},
    {0x500E, 0x2002, nullptr},
    {0x500F, 0x2008, nullptr},
    {0x5010, 0x2006, &CCameraParamExposureBias::DevPropToApiParam},
    {0x5012, 0x3022, nullptr},
    {0x5015, 0x2104, nullptr},
    {0x501C, 0x2204, nullptr},
    {0xD02A, 0x2204, nullptr},
    {0xD02B, 0x2204, nullptr},
    {0xD02C, 0x2204, nullptr},
    {0xD02D, 0x2204, nullptr},
    {0xD001, 0x2122, nullptr},
    {0xD007, 0x2126, &CCameraParamDrangeMode::DevPropToApiParam},
    {0xD008, 0x2106, nullptr},
    {0xD00A, 0x2128, nullptr},
    {0xD018, 0x2130, nullptr},
    {0xD01C, 0x2132, nullptr},
    {0xD320, 0x2142, nullptr},
    {0xD321, 0x2144, nullptr},
    {0xD01D, 0x2140, nullptr},
    {0xD020, 0x2136, nullptr},
    {0xD100, 0x4044, &CCameraParamComment::DevPropToApiParam},
    {0xD103, 0x4202, nullptr},
    {0xD371, 0x4226, nullptr},
    {0xD106, 0x4210, nullptr},
    {0xD108, 0x4214, nullptr},
    {0xD358, 0x4204, nullptr},
    {0xD10A, 0x2218, kWhich},
    {0xD10B, 0x2218, kWhich},
    {0xD112, 0x2224, nullptr},
    {0xD113, 0x4026, nullptr},
    {0xD355, 0x4022, nullptr},
    {0xD136, 0x4040, nullptr},
    {0xD36F, 0x4042, &CCameraCommandFunctionLockCategory::DevPropToApiParam},
    {0xD370, 0x4042, &CCameraCommandFunctionLockCategory::DevPropToApiParam},
    KV_IN_13({0xD306, 0x4042, &CCameraCommandFunctionLockCategory::DevPropToApiParam},)
    {0xD365, 0x4048, &CCameraParamFilenamePrefix::DevPropToApiParam},
    {0xD366, 0x4048, &CCameraParamFilenamePrefix::DevPropToApiParam},
    {0x5011, 0x4002, &CCameraParamDateTime::DevPropToApiParam},
    {0xD352, 0x4004, nullptr},
    {0xD157, 0x4006, nullptr},
    {0xD158, 0x4008, &CCameraCommandTimeDifference::DevPropToApiParam},
    {0xD159, 0x4008, &CCameraCommandTimeDifference::DevPropToApiParam},
    {0xD15A, 0x4010, nullptr},
    {0xD15B, 0x4059, nullptr},
    {0xD15D, 0x4063, nullptr},
    {0xD176, 0x1040, nullptr},
    {0xD201, 0x4052, nullptr},
    {0xD20C, 0x4067, nullptr},
    {0xD332, 0x4244, kWhich},
    {0xD333, 0x4244, kWhich},
    {0xD33F, 0x4220, kWhich},
    {0xD340, 0x4220, kWhich},
    {0xD343, 0x4222, kWhich},
    {0xD344, 0x4222, kWhich},
    {0xD36E, 0x4218, nullptr},
    {0xD35A, 0x4208, kWhich},
    {0xD35B, 0x4208, kWhich},
    {0xD346, 0x2226, nullptr},
    {0xD34A, 0x2220, nullptr},
    {0xD34B, 0x2222, nullptr},
    {0xD34D, 0x2230, nullptr},
    {0xD34E, 0x4246, nullptr},
    {0xD34F, 0x4248, nullptr},
    {0xD350, 0x4250, nullptr},
    {0xD351, 0x2228, nullptr},
    {0xD359, 0x4206, nullptr},
    {0xD35F, 0x4216, nullptr},
    {0xD363, 0x4109, nullptr},
    {0xD361, 0x4242, kWhich},
    {0xD362, 0x4242, kWhich},
    {0xD347, 0x2206, kWhich},
    {0xD372, 0x2206, kWhich},
    {0xD373, 0x2206, kWhich},
    {0xD374, 0x2206, kWhich},
    {0xD395, 0x2206, kWhich},
    {0xD375, 0x4212, kWhich},
    {0xD376, 0x4212, kWhich},
    {0xD377, 0x4212, kWhich},
    {0xD378, 0x4212, kWhich},
    {0xD211, 0x4070, nullptr},
    {0xD20D, 0x4068, &CCameraCommandGetMediaCapacity::DevPropToApiParam},
    {0xD20E, 0x4069, &CCameraCommandGetBufferCapacity::DevPropToApiParam},
    {0xD154, 0x4101, &CCameraCommandGetShutterCount::DevPropToApiParam},
    {0xD310, 0x4101, &CCameraCommandGetShutterCount::DevPropToApiParam},
    {0xD155, 0x4101, &CCameraCommandGetShutterCount::DevPropToApiParam},
    {0xD16D, 0x4113, &CCameraCommandGetShutterCount::DevPropToApiParam},
    {0xD36D, 0x4056, nullptr},
    {0xD115, 0x2012, &CCameraCommandISOAutoSetting::DevPropToApiParam},
    {0xD116, 0x2012, &CCameraCommandISOAutoSetting::DevPropToApiParam},
    {0xD117, 0x2012, &CCameraCommandISOAutoSetting::DevPropToApiParam},
    {0xD205, 0x2014, nullptr},
    {0xD322, 0x2146, nullptr},
    {0x5014, 0x2108, nullptr},
};
// Taken from the array, so it follows the row that only KV0013 has. The count must be computed in
// this file, where the array's full size is known.
const size_t CCameraCommandGetChangedProperty::TBL_PROP_CODE_LIST_COUNT =
    sizeof TBL_PROP_CODE_LIST / sizeof TBL_PROP_CODE_LIST[0];
// The aperture caps are filled through this pointer, so the tie to CCameraParamFNumber is made
// here, beside the converter row for the same class.
const CCameraCommandGetChangedProperty::EntryFiller CCameraCommandGetChangedProperty::APERTURE_CAPS_ENTRY =
    &CCameraParamFNumber::DevPropToGetApertureCaps;

// ---------------------------------------------------------------- conversion tables

namespace {
// Each pair joins two codings of one setting. Where both sides are equal, as here, conversion
// changes nothing, but the rows still list the values that exist: 1 to 11.
constexpr PARAM_CONV m_tblTessivaTune[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}};
constexpr PARAM_CONV m_tblPriorityMode[] = {{1, 1}, {2, 2}};
// KV0008 has no 800 row, so it has four pairs and the others five. The comma before the mark can
// stay when the row is dropped, since a braced list may end in a comma.
constexpr PARAM_CONV m_tblDrangeMode[] = {{0xFFFF, 0xFFFF}, {100, 100}, {200, 200}, {400, 400}, KV_IN_13_00({800, 800})};
// The steps are uneven, 0 to 2 and 1 to 6, so the pairs cannot be replaced by an offset.
constexpr PARAM_CONV m_tblFlashMode[] = {{0, 2}, {1, 6}};
// The right side is the left minus 2: 3 pairs with 1, and 8 with 6.
constexpr PARAM_CONV m_tblFlashRepeatingMode[] = {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6}};
// The right side counts 1 to 12 while the left roughly doubles. The doubling is not exact (6667 is
// followed by 12500, 800000 by 1500000), so the values have to be listed and cannot be computed by
// shifting.
constexpr PARAM_CONV m_tblFlashShutterLimit[] = {{1667, 1}, {3333, 2}, {6667, 3}, {12500, 4}, {25000, 5}, {50000, 6},
                                                 {100000, 7}, {200000, 8}, {400000, 9}, {800000, 10}, {1500000, 11},
                                                 {3000000, 12}};
// Swaps 1 and 2, so converting twice gives back the start. A missed or doubled conversion still
// yields a valid value, which makes such a slip hard to notice.
constexpr PARAM_CONV m_tblLiveViewColorMode[] = {{1, 2}, {2, 1}};
// Same pairs as the colour mode table, but kept apart so that either can change alone.
constexpr PARAM_CONV m_tblLiveViewZoom[] = {{1, 2}, {2, 1}};
// The left side is not in ascending order, 13 standing before 11, so a search by that side has to
// go row by row.
constexpr PARAM_CONV m_tblFlashCommanderMode[] = {{1, 1}, {2, 2}, {13, 3}, {11, 4}};
// The order is reversed: the right side is 20 minus the left, so 1 pairs with 19, 10 with itself
// and 19 with 1.
constexpr PARAM_CONV m_tblFlashCommanderMode_LIGHTTUNE[] = {{1, 19}, {2, 18}, {3, 17}, {4, 16}, {5, 15}, {6, 14}, {7, 13}, {8, 12}, {9, 11}, {10, 10}, {11, 9}, {12, 8}, {13, 7}, {14, 6}, {15, 5}, {16, 4}, {17, 3}, {18, 2}, {19, 1}};
constexpr PARAM_CONV m_tblFlashCommanderMode_POWER[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}};
// The larger code has the smaller value: 1 pairs with 1000 and 2 with 500.
constexpr PARAM_CONV m_tblBurstInterval[] = {{1, 1000}, {2, 500}};
// The right side is the left times 1000/3, rounded to the nearest whole number: 18 gives 6000, 19
// gives 6333, 20 gives 6667 and 60 gives 20000. Converting back by division would have to deal
// with that rounding; the pairs are exact both ways.
constexpr PARAM_CONV m_tblExposure[] = {{18, 6000}, {19, 6333}, {20, 6667}, {21, 7000}, {22, 7333}, {23, 7667}, {24, 8000}, {25, 8333}, {26, 8667}, {27, 9000}, {28, 9333}, {29, 9667}, {30, 10000}, {31, 10333}, {32, 10667}, {33, 11000}, {34, 11333}, {35, 11667}, {36, 12000}, {37, 12333}, {38, 12667}, {39, 13000}, {40, 13333}, {41, 13667}, {42, 14000}, {43, 14333}, {44, 14667}, {45, 15000}, {46, 15333}, {47, 15667}, {48, 16000}, {49, 16333}, {50, 16667}, {51, 17000}, {52, 17333}, {53, 17667}, {54, 18000}, {55, 18333}, {56, 18667}, {57, 19000}, {58, 19333}, {59, 19667}, {60, 20000}};
// The size is deduced from a reference to the array, so passing a mere pointer fails to compile,
// where a sizeof division would quietly give a wrong count.
template <size_t N>
constexpr int32_t Count(const PARAM_CONV (&)[N]) { return static_cast<int32_t>(N); }
}  // namespace

// The image-size rows are of another form and are the image-size class's own (below).
const CConvertModelDependenceSetting::ApiCodeConvert CConvertModelDependenceSetting::m_ApiCodeConvertTbl[] = {
    {0x2123, 0, Count(m_tblTessivaTune), m_tblTessivaTune},
    {0x2124, 0, Count(m_tblTessivaTune), m_tblTessivaTune},
    {0x1037, 0, Count(m_tblPriorityMode), m_tblPriorityMode},
    {0x1038, 0, Count(m_tblPriorityMode), m_tblPriorityMode},
    {0x2125, 0, Count(m_tblDrangeMode), m_tblDrangeMode},
    {0x2126, 0, Count(m_tblDrangeMode), m_tblDrangeMode},
    {0x2306, 0, Count(m_tblFlashMode), m_tblFlashMode},
    {0x2307, 0, Count(m_tblFlashMode), m_tblFlashMode},
    {0x2312, 0, Count(m_tblFlashRepeatingMode), m_tblFlashRepeatingMode},
    {0x2313, 0, Count(m_tblFlashRepeatingMode), m_tblFlashRepeatingMode},
    {0x2322, 0, Count(m_tblFlashShutterLimit), m_tblFlashShutterLimit},
    {0x2323, 0, Count(m_tblFlashShutterLimit), m_tblFlashShutterLimit},
    {0x3303, 0, Count(m_tblLiveViewColorMode), m_tblLiveViewColorMode},
    {0x3304, 0, Count(m_tblLiveViewColorMode), m_tblLiveViewColorMode},
    {0x3307, 0, Count(m_tblLiveViewZoom), m_tblLiveViewZoom},
    {0x3308, 0, Count(m_tblLiveViewZoom), m_tblLiveViewZoom},
    {0x2314, 1, Count(m_tblFlashCommanderMode), m_tblFlashCommanderMode},
    {0x2315, 1, Count(m_tblFlashCommanderMode), m_tblFlashCommanderMode},
    {0x2314, 2, Count(m_tblFlashCommanderMode_LIGHTTUNE), m_tblFlashCommanderMode_LIGHTTUNE},
    {0x2315, 2, Count(m_tblFlashCommanderMode_LIGHTTUNE), m_tblFlashCommanderMode_LIGHTTUNE},
    {0x2314, 3, Count(m_tblFlashCommanderMode_POWER), m_tblFlashCommanderMode_POWER},
    {0x2315, 3, Count(m_tblFlashCommanderMode_POWER), m_tblFlashCommanderMode_POWER},
    {0x3013, 0, Count(m_tblBurstInterval), m_tblBurstInterval},
    {0x3014, 0, Count(m_tblBurstInterval), m_tblBurstInterval},
    {0x3313, 0, Count(m_tblExposure), m_tblExposure},
    {0x3314, 0, Count(m_tblExposure), m_tblExposure},
};
// 26 rows. The API code alone is not a unique key: 0x2314 and 0x2315 each appear three times, with
// 1, 2 and 3 in the second field, which is 0 in the other rows. Neighbouring codes share a pair
// table, as 0x2123 and 0x2124 do, so an edit to one table reaches both.
const size_t CConvertModelDependenceSetting::m_ApiCodeConvertTblCount =
    sizeof m_ApiCodeConvertTbl / sizeof m_ApiCodeConvertTbl[0];

// ---------------------------------------------------------------- error tables

// Transport error to internal error; a code not listed is a communication error (25).
const CGetErrorNumber::KPLPTPErrAndSDKErr CGetErrorNumber::KPLPTPErrAndSDKErrTbl[] = {
    {-2, 15},     {-1, 19},     {0, 0},       {1, 23},      {2, 24},      {3, 25},      {4, 26},
    {5, 27},      {6, 28},      {7, 29},      {8, 30},      {0x12, 31},   {0xFF, 32},   {0x2000, 35},
    {0x2002, 36}, {0x2003, 37}, {0x2004, 38}, {0x2005, 39}, {0x2006, 40}, {0x2007, 41}, {0x2008, 42},
    {0x2009, 43}, {0x200A, 44}, {0x200B, 45}, {0x200C, 46}, {0x200D, 47}, {0x200E, 48}, {0x200F, 49},
    {0x2010, 50}, {0x2011, 51}, {0x2012, 52}, {0x2013, 53}, {0x2014, 54}, {0x2015, 55}, {0x2016, 56},
    {0x2017, 57}, {0x2018, 58}, {0x2019, 59}, {0x201A, 60}, {0x201B, 61}, {0x201C, 62}, {0x201D, 63},
    {0x201E, 64}, {0x201F, 65}, {0x2020, 66}, {0xA001, 67},
    KV_IN_13({0xA002, KV_SDKERR_VENDOR_A002},)
    {0xA00A, KV_SDKERR_VENDOR_A00A},
};
// From 0x2002 to 0x2020 the internal numbers run in step, 36 to 66. The result is then looked up
// in the next table: 0x2019 becomes 59 and is reported as 0x1006. 0xA002 becomes 68 and then
// 0x1017 in KV0013; the other builds have no row for it, so the rule for unlisted codes applies
// and it ends as 25, reported as 0x2001.
const size_t CGetErrorNumber::KPLPTPErrAndSDKErrTblCount = sizeof KPLPTPErrAndSDKErrTbl / sizeof KPLPTPErrAndSDKErrTbl[0];

// Internal error to reported code; an error not listed reports 0.
const CCameraGetErrorNumber::SDKErrAndCameraErr CCameraGetErrorNumber::SDKErrAndCameraErrTbl[] = {
    {0, 0},       {1, 0x1001},  {2, 0x1001},  {3, 0x1002},  {4, 0x1002},  {5, 0x1002},  {6, 0x1003},
    {7, 0x9001},  {8, 0x1002},  {9, 0x1001},  {10, 0x1008}, {11, 0x1007}, {12, 0x2004}, {13, 0x2005},
    {14, 0x2003}, {15, 0x1004}, {16, 0x9002}, {17, 0},      {18, 0x1005}, {19, 0x1005}, {20, 0x1006},
    {21, 0x9100}, {22, 0x9001}, {23, 0x9002}, {24, 0x9001}, {25, 0x2001}, {26, 0x2002}, {27, 0x9001},
    {28, 0x9001}, {29, 0x1001}, {30, 0x1011}, {31, 0x9001}, {32, 0x9001}, {33, 0x9100}, {34, 0x9100},
    {35, 0x9001}, {36, 0x9001}, {37, 0x9001}, {38, 0x9001}, {39, 0x1005}, {40, 0x9001}, {41, 0x9001},
    {42, 0x9001}, {43, 0x9001}, {44, 0x9001}, {45, 0x9001}, {46, 0x1009}, {47, 0x9001}, {48, 0x9001},
    {49, 0x9001}, {50, 0x9001}, {51, 0x9001}, {52, 0x9001}, {53, 0x9001}, {54, 0x9001}, {55, 0x9001},
    {56, 0x9001}, {57, 0x9001}, {58, 0x9001}, {59, 0x1006}, {60, 0x9001}, {61, 0x9001}, {62, 0x2003},
    {63, 0x9001}, {64, 0x9001}, {65, 0x9001}, {66, 0x9001}, {67, 0x1016},
    KV_IN_13({KV_SDKERR_VENDOR_A002, 0x1017},)
    {KV_SDKERR_VENDOR_A00A, 0x9001}, {KV_SDKERR_CAPTURE_STATUS5, 0x1010}, {KV_SDKERR_CAPTURE_STATUS7, 0x3001},
};
// Many internal errors share a reported code, for instance 1, 2 and 9 all give 0x1001, so the
// table cannot be read backwards. Because an unlisted error reports 0, just as success does, each
// new internal error needs a row here. The rows now cover 0 to 71 in KV0013 and 0 to 70 in the
// other builds without a gap.
const size_t CCameraGetErrorNumber::SDKErrAndCameraErrTblCount = sizeof SDKErrAndCameraErrTbl / sizeof SDKErrAndCameraErrTbl[0];

// ---------------------------------------------------------------- image sizes

const CCameraParamImageSize::Row CCameraParamImageSize::tblImageSize[] = {KV_IMAGE_SIZES};
// 12 rows in KV0000, 22 in KV0008 and 15 in KV0013. Ids can repeat, so the order matters: in
// KV0013 id 7 has "8256x5504" first and "6768x4512" last, and a search by id from the front finds
// the first. Both texts lead back to 7. KV0013 has no ids 4 to 6.
const size_t CCameraParamImageSize::tblImageSizeCount = sizeof tblImageSize / sizeof tblImageSize[0];
#ifdef KV_CROP_IMAGE_SIZES
namespace {
// Only KV0000 defines the macro. The same three rows also end its main table, so "3840x2560" reads
// back as id 4, while this separate list serves to find the crop text for an id.
constexpr CCameraParamImageSize::Row kCropImageSizes[] = {KV_CROP_IMAGE_SIZES};
}
// The member is a pointer and not an array so that builds without a crop mode can leave it null.
const CCameraParamImageSize::Row* const CCameraParamImageSize::tblCropImageSize = kCropImageSizes;
// Measured on the array itself; sizeof on the pointer member would give the size of a pointer.
const size_t CCameraParamImageSize::tblCropImageSizeCount = sizeof kCropImageSizes / sizeof kCropImageSizes[0];
#else
// Null goes with the zero count below. A loop bounded by the count does not touch the pointer, so
// the two must be changed together.
const CCameraParamImageSize::Row* const CCameraParamImageSize::tblCropImageSize = nullptr;
const size_t CCameraParamImageSize::tblCropImageSizeCount = 0;
#endif

// ---------------------------------------------------------------- API information

const CAPIInfo s_arrAPIInfo[] = {
#include "APIInfo.inc"
};
// The rows are pulled in as text inside the braces, so APIInfo.inc may hold only initialisers and
// comments, and it can use the row marks of BuildMarks.h. The count follows whatever rows the
// build keeps.
const size_t s_arrAPIInfoCount = sizeof s_arrAPIInfo / sizeof s_arrAPIInfo[0];
