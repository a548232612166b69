#pragma once
// The session bundle's exported interface as the application sees it: the notification
// callback, the event codes and results, and the function types of the exports it binds by
// name.
#include <cstddef>
#include <cstdint>

#include "qsdk/QSDK.h"

// Camera handle, event code, user value; the result is ignored.
typedef long (*KORVLR_NOTIFY_PROC)(void* hCamera, long event, uintptr_t userParam);

// Event codes sent through the callback.
inline constexpr long KORVLR_EVENT_LIVEVIEW_FRAME = 3;
inline constexpr long KORVLR_EVENT_SESSION_CLOSED = 7;
inline constexpr long KORVLR_EVENT_SESSION_OPENED = 100;
inline constexpr long KORVLR_EVENT_SETTINGS_WRITTEN = 103;
inline constexpr long KORVLR_EVENT_SETTINGS_READ = 104;
inline constexpr long KORVLR_EVENT_RELEASE_CANCELLABLE = 107;
inline constexpr long KORVLR_EVENT_BUFFER_CAPACITY = 111;
inline constexpr long KORVLR_EVENT_DELETE_NOTICE = 112;
inline constexpr long KORVLR_EVENT_DELETE_NOTICE_END = 113;
inline constexpr long KORVLR_EVENT_PRIORITY_RESTORED = 119;

// Session results.
inline constexpr int32_t KORVLR_OK = 0;
inline constexpr int32_t KORVLR_ERR_FAILED = -1;
inline constexpr int32_t KORVLR_ERR_THREAD = -3;
inline constexpr int32_t KORVLR_ERR_NO_SESSION = -4;
inline constexpr int32_t KORVLR_ERR_CAMERA = -5;
inline constexpr int32_t KORVLR_ERR_IMAGE = -6;
inline constexpr int32_t KORVLR_ERR_LOCKED = -13;
inline constexpr int32_t KORVLR_ERR_DELETED = -14;
inline constexpr int32_t KORVLR_ERR_BUSY = -100;

// The camera condition handed to the application: texts NUL-terminated in fixed fields,
// integers little-endian, no gaps. The application's own record begins with these bytes.
#pragma pack(push, 1)
struct _CAMERA_CONDITION {
    char cameraName[256];
    char apertureText[256];
    int64_t aperture;
    int64_t apertureResult;
    char shutterSpeedText[256];
    int64_t shutterSpeed;
    int64_t shutterSpeedResult;
    int64_t sensitivity;
    int64_t sensitivityResult;
    int64_t exposureBias;
    int64_t exposureBiasResult;
    char whiteBalanceText[256];
    int64_t whiteBalanceMode;
    int64_t whiteBalanceResult;
    int64_t colorTemperature;
    int64_t colorTemperatureResult;
    int64_t shutterSpeedExtension;
    int32_t shutterSpeedForm;
    int64_t reserved[2];
};
#pragma pack(pop)

static_assert(sizeof(_CAMERA_CONDITION) == 1148);
static_assert(offsetof(_CAMERA_CONDITION, apertureText) == 256);
static_assert(offsetof(_CAMERA_CONDITION, aperture) == 512);
static_assert(offsetof(_CAMERA_CONDITION, shutterSpeedText) == 528);
static_assert(offsetof(_CAMERA_CONDITION, shutterSpeed) == 784);
static_assert(offsetof(_CAMERA_CONDITION, sensitivity) == 800);
static_assert(offsetof(_CAMERA_CONDITION, whiteBalanceText) == 832);
static_assert(offsetof(_CAMERA_CONDITION, whiteBalanceMode) == 1088);
static_assert(offsetof(_CAMERA_CONDITION, colorTemperature) == 1104);
static_assert(offsetof(_CAMERA_CONDITION, shutterSpeedExtension) == 1120);
static_assert(offsetof(_CAMERA_CONDITION, shutterSpeedForm) == 1128);
static_assert(offsetof(_CAMERA_CONDITION, reserved) == 1132);

typedef void (*PFN_SetModulePath)(const char* path);
typedef int32_t (*PFN_Init)(void** handle, KORVLR_NOTIFY_PROC notify, uintptr_t userParam);
typedef int32_t (*PFN_Exit)(void** handle);
typedef int32_t (*PFN_ReceiveNotification)(void** handle, long sleep);
typedef int32_t (*PFN_IsCameraConnect)(void** handle, uint8_t* connected);
typedef int32_t (*PFN_GetDeviceInfo)(void** handle, QSDK_DeviceInformation* info);
typedef int32_t (*PFN_Shoot)(void** handle);
// Without a buffer: reports the next object (size, RAW flag, kind). With a buffer of the
// reported size: transfers it; the RAW flag is read back as given. The card texts need 261
// bytes, the file name 13 and the date 20; any output may be null.
typedef int32_t (*PFN_ReadImage)(void** handle, uint8_t* buffer, int64_t* size, uint8_t* raw, int64_t* kind,
                                 char* fileName, char* cardFileName, char* cardFolderName, uint8_t* frameFlag,
                                 char* date);
typedef int32_t (*PFN_GetCameraCondition)(void** handle, _CAMERA_CONDITION* condition);
// Interface types of CreateIF: 1 IKorvLR_Property, 2 IKorvLR, 3 IKorvLR_QSDKAPI.
typedef int32_t (*PFN_CreateIF)(void* record, long type, void** interface);

// Waits and clocks of the session, replaceable so that tests of its timing run fast.
// Every member must be set. The clock is read on the session's threads at any time, so it
// is installed before Init and kept until after Exit.
struct KorvLRClock {
    void* context;
    // Monotonic time in microseconds: every wait and cap measures from it, so a step of the
    // wall clock never lengthens or cuts one short.
    int64_t (*nowMicros)(void* context);
    void (*sleepMs)(void* context, int64_t milliseconds);
    // WaitForSingleObject on the handle with the time-out: 0 signalled, 258 time-out.
    int64_t (*waitMs)(void* context, void* handle, int64_t milliseconds);
};
