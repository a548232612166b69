#pragma once
// Where each of the 75 entry points goes: the model-bundle exports it calls, or why none can
// serve it (it then fails with kErrNotSupported). One row per entry point, in binding order.
//
// Entry points without an export of their own:
// - Allowed-value lists the model bundles have no Cap export for are read with the generic
//   SDK_GetPropertyCaps on the camera property that the entry point's Get and Set exports use,
//   where those pass the camera value on unchanged (AE mode 0x500E, shutter speed 0x500D,
//   sensitivity 0x500F, metering 0x500B, D-range 0xD007, white balance 0x5005, colour
//   temperature 0xD017, media record 0xD20C, drive mode 0xD201, priority 0xD207). A range is
//   given as each of its steps. Exposure bias (0x5010) is listed in the export's unit, thirds
//   of a stop, converted as SDK_GetExposureBias converts; a camera value it refuses is left out.
// - QSDK_CapAperture lists nothing when SDK_GetApertureCaps reports no range; else the F-number
//   0x5007's allowed values by SDK_GetPropertyCaps (SDK_GetAperture and SDK_SetAperture pass
//   the camera value on unchanged). The zoom position it is given does not change them.
// - QSDK_CapForceMode: the flash-mode values are the model bundle's own table over 0x500C,
//   which no export hands out; the camera's values would not be the ones SDK_SetFlashMode takes.
// - QSDK_CapMode, QSDK_SetMode, QSDK_GetMode: the model bundles have no export of their own for
//   the still/movie mode, so it is read, written and listed as the camera property
//   kStillMovieMode with the generic property exports (values pass unchanged; a camera without
//   the property fails the call, which the application takes as still mode).
// - QSDK_SetLensZoomPos: the zoom position (0xD170) is read only; the lens is zoomed by hand.
// - QSDK_GetReleaseStatus: the model bundles keep no release status; the dispatcher keeps its
//   own from the releases it routed (Dispatcher.h) and reads only the AE lock from the camera.
// - QSDK_CapReleaseEx, QSDK_ReleaseEx: the model bundles have no extended release.
#include <string_view>

namespace qapi {

struct Route {
    const char* entry;
    // The model-bundle exports the entry point calls, separated by spaces; "" for none.
    const char* exports;
    // Why no export serves it; null when one does.
    const char* why;
};

// The model bundles' hook for the image record with the size of the camera's thumbnail of the
// front image (the preview), which QSDK_ReadPreview then reads through QSDK_ReadImagePreview.
inline constexpr const char* kPreviewInfoHook = "QSDK_ReadImageInfoWithPreview";

// The model bundles' hook for an image read that gives the length of the data the camera sent,
// which QSDK_ReadImageWithLength calls.
inline constexpr const char* kReadWithLengthHook = "QSDK_ReadImageWithLength";

// The camera property holding the still/movie mode: the still modes (standard, custom
// settings, filter, auto) below 0x101, the movie modes from 0x101 to 0x108.
inline constexpr unsigned kStillMovieMode = 0xD206;

// The camera property holding the F-number, in hundredths.
inline constexpr unsigned kFNumber = 0x5007;

inline constexpr Route kRoutes[] = {
    {"QSDK_Init", "SDK_Init", nullptr},
    {"QSDK_Exit", "SDK_Exit", nullptr},
    {"QSDK_Detect", "SDK_Detect", nullptr},
    {"QSDK_Open", "SDK_Open QSDK_InitByQSDK", nullptr},
    {"QSDK_Close", "SDK_Close QSDK_ExitByQSDK", nullptr},
    {"QSDK_PowerOFF", "SDK_PowerOFF", nullptr},
    {"QSDK_GetErrorNumber", "SDK_GetErrorNumber", nullptr},
    {"QSDK_GetVersionString", "", "the dispatcher's own version"},
    {"QSDK_GetDeviceInfo", "SDK_GetDeviceInfo", nullptr},
    {"QSDK_GetDeviceInfoEx", "SDK_GetDeviceInfo", nullptr},
    {"QSDK_WriteDeviceName", "SDK_WriteDeviceName", nullptr},
    {"QSDK_GetFirmwareVersion", "SDK_GetFirmwareVersion", nullptr},
    {"QSDK_GetLensInfo", "SDK_GetLensInfo", nullptr},
    {"QSDK_GetLensVersion", "SDK_GetLensVersion", nullptr},
    {"QSDK_CapPriorityMode", "SDK_GetPropertyCaps", nullptr},
    {"QSDK_SetPriorityMode", "SDK_SetPriorityMode", nullptr},
    {"QSDK_GetPriorityMode", "SDK_GetPriorityMode", nullptr},
    {"QSDK_CapRelease", "SDK_Shoot SDK_ShootS1 SDK_ShootS2toS0 SDK_CancelS1 SDK_StartBulb SDK_StopBulb SDK_SetAELock SDK_1PushAF", nullptr},
    {"QSDK_CapReleaseEx", "", "the model bundles have no extended release; the list is empty"},
    {"QSDK_Release", "SDK_Shoot SDK_ShootS1 SDK_ShootS2toS0 SDK_CancelS1 SDK_StartBulb SDK_StopBulb SDK_SetAELock SDK_1PushAF", nullptr},
    {"QSDK_ReleaseEx", "", "the model bundles have no extended release"},
    {"QSDK_GetReleaseStatus", "SDK_GetAELock", nullptr},
    {"QSDK_ReadImageInfo", "QSDK_ReadImageInfoWithPreview SDK_ReadImageInfo", nullptr},
    {"QSDK_ReadImage", "SDK_ReadImage", nullptr},
    {"QSDK_ReadPreview", "QSDK_ReadImagePreview", nullptr},
    {"QSDK_DeleteImage", "SDK_DeleteImage", nullptr},
    {"QSDK_GetBufferCapacity", "SDK_GetBufferCapacity", nullptr},
    {"QSDK_CapAEMode", "SDK_GetPropertyCaps", nullptr},
    {"QSDK_SetAEMode", "SDK_SetAEMode", nullptr},
    {"QSDK_GetAEMode", "SDK_GetAEMode", nullptr},
    {"QSDK_CapShutterSpeed", "SDK_GetPropertyCaps", nullptr},
    {"QSDK_SetShutterSpeed", "SDK_SetShutterSpeed", nullptr},
    {"QSDK_GetShutterSpeed", "SDK_GetShutterSpeed", nullptr},
    {"QSDK_CapExposureBias", "SDK_GetPropertyCaps", nullptr},
    {"QSDK_SetExposureBias", "SDK_SetExposureBias", nullptr},
    {"QSDK_GetExposureBias", "SDK_GetExposureBias", nullptr},
    {"QSDK_CapDynamicRange", "SDK_GetPropertyCaps", nullptr},
    {"QSDK_SetDynamicRange", "SDK_SetDrangeMode", nullptr},
    {"QSDK_GetDynamicRange", "SDK_GetDrangeMode", nullptr},
    {"QSDK_CapSensitivity", "SDK_GetPropertyCaps", nullptr},
    {"QSDK_SetSensitivity", "SDK_SetSensitivity", nullptr},
    {"QSDK_GetSensitivity", "SDK_GetSensitivity", nullptr},
    {"QSDK_CapMeteringMode", "SDK_GetPropertyCaps", nullptr},
    {"QSDK_SetMeteringMode", "SDK_SetMeteringMode", nullptr},
    {"QSDK_GetMeteringMode", "SDK_GetMeteringMode", nullptr},
    {"QSDK_CapLensZoomPos", "SDK_GetLensZoomPosCaps", nullptr},
    {"QSDK_GetLensZoomPos", "SDK_GetZoomPosition", nullptr},
    {"QSDK_SetLensZoomPos", "", "the zoom position is read only"},
    {"QSDK_CapWBMode", "SDK_GetPropertyCaps", nullptr},
    {"QSDK_SetWBMode", "SDK_GetWhiteBalanceMode SDK_SetWhiteBalanceMode", nullptr},
    {"QSDK_GetWBMode", "SDK_GetWhiteBalanceMode", nullptr},
    {"QSDK_CapWBColorTemp", "SDK_GetPropertyCaps", nullptr},
    {"QSDK_SetWBColorTemp", "SDK_SetWhiteBalanceMode", nullptr},
    {"QSDK_GetWBColorTemp", "SDK_GetWhiteBalanceMode", nullptr},
    {"QSDK_CapMediaRecord", "SDK_GetPropertyCaps", nullptr},
    {"QSDK_SetMediaRecord", "SDK_SetMediaRecord", nullptr},
    {"QSDK_GetMediaRecord", "SDK_GetMediaRecord", nullptr},
    {"QSDK_CapForceMode", "", "the flash-mode values are a table of the model bundle that no export gives"},
    {"QSDK_SetForceMode", "SDK_SetFlashMode", nullptr},
    {"QSDK_CapDriveMode", "SDK_GetPropertyCaps", nullptr},
    {"QSDK_GetDriveMode", "SDK_GetDriveMode", nullptr},
    {"QSDK_SetDriveMode", "SDK_SetDriveMode", nullptr},
    {"QSDK_CapAperture", "SDK_GetApertureCaps SDK_GetPropertyCaps", nullptr},
    {"QSDK_SetAperture", "SDK_SetAperture", nullptr},
    {"QSDK_GetAperture", "SDK_GetAperture", nullptr},
    {"QSDK_CapMode", "SDK_GetPropertyCaps", nullptr},
    {"QSDK_SetMode", "SDK_SetPropertyValue", nullptr},
    {"QSDK_GetMode", "SDK_GetPropertyValue", nullptr},
    {"QSDK_CapProp", "QSDK_APICode2APIInfo", nullptr},
    {"QSDK_SetProp", "QSDK_APICode2APIInfo", nullptr},
    {"QSDK_GetProp", "QSDK_APICode2APIInfo", nullptr},
    {"QSDK_SetBackupSettings", "SDK_SetBackupSettings", nullptr},
    {"QSDK_GetBackupSettings", "SDK_GetBackupSettings", nullptr},
    {"QSDK_OpenEx", "SDK_Open QSDK_InitByQSDK", nullptr},
    {"QSDK_GetSerialNo", "SDK_GetSerialNo", nullptr},
};
static_assert(sizeof(kRoutes) / sizeof(kRoutes[0]) == 75);

// The first export of an entry point's row; a name not in the table does not compile.
consteval const char* exportOf(std::string_view entry) {
    for (const Route& r : kRoutes)
        if (entry == r.entry) {
            // Rows of several exports name them in the code itself.
            if (!*r.exports || std::string_view(r.exports).find(' ') != std::string_view::npos) break;
            return r.exports;
        }
    throw "entry point without an export";
}

}  // namespace qapi
