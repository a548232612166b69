#pragma once
// The contract between the session bundle and the SDK dispatcher "QAPI.bundle": the 75
// QSDK_* entry points in their binding order, the records they fill, the error numbers the
// session relies on and the constants of their arguments. The dispatcher exports these names
// as plain C functions; the session bundle looks them up by name, never links against them.
// Functions return 0 on success, else non-zero (as a rule -1). `long` is 64 bits wide.
#include <cstddef>
#include <cstdint>

static_assert(sizeof(long) == 8, "the dispatcher contract passes 64-bit longs");
static_assert(sizeof(void*) == 8, "camera handles are 64-bit");

// An open camera of the dispatcher; opaque to the caller.
typedef void* QSDK_Handle;

// Error numbers of QSDK_GetErrorNumber that the session acts on.
inline constexpr long QSDK_ERR_BUSY = 0x1005;
inline constexpr long QSDK_ERR_BUSY_RETRY = 0x1006;
inline constexpr long QSDK_ERR_NOT_TETHER_MODE = 0x1015;
// A picture that did not reach the camera's buffer in time (release wrappers).
inline constexpr long QSDK_ERR_CAPTURE_TIMEOUT = 0x2002;

// Interface flags of QSDK_Detect.
inline constexpr long QSDK_IF_USB = 0x01;
inline constexpr long QSDK_IF_NETWORK_DISCOVERY = 0x10;
inline constexpr long QSDK_IF_NETWORK_ADDRESS = 0x20;

// Camera-mode bits of QSDK_OpenEx.
inline constexpr long QSDK_CAMERAMODE_TETHER = 0x01;
inline constexpr long QSDK_CAMERAMODE_STANDALONE = 0x04;

// Priority modes.
inline constexpr long QSDK_PRIORITY_CAMERA = 1;
inline constexpr long QSDK_PRIORITY_PC = 2;

// Card-recording values of QSDK_SetMediaRecord / QSDK_GetMediaRecord.
inline constexpr long QSDK_MEDIAREC_JPEG_RAW = 1;
inline constexpr long QSDK_MEDIAREC_RAW = 2;
inline constexpr long QSDK_MEDIAREC_JPEG = 3;
inline constexpr long QSDK_MEDIAREC_NONE = 4;

// The camera's shutter-speed code of the bulb setting (read back with the extension bit 1;
// written by QSDK_SetShutterSpeed with the extension bit 1).
inline constexpr long QSDK_SHUTTERSPEED_BULB = 0xFFF0;

// Release-status bits of QSDK_GetReleaseStatus.
inline constexpr long QSDK_RELSTATUS_BUSY = 0x100;
inline constexpr long QSDK_RELSTATUS_CONTINUE = 0x200;

// Release codes of QSDK_Release (the plain path) and QSDK_ReleaseEx (the extended path, on
// cameras whose releases go that way), as the session and the application send them.
// The plain path.
inline constexpr long QSDK_RELEASE_ONE_PICTURE = 0x104;   // 260
inline constexpr long QSDK_RELEASE_BULB_S1_ON = 0x200;    // 512, the half press of a bulb
inline constexpr long QSDK_RELEASE_BULB_S2_ON = 0x500;    // 1280, the full press held
inline constexpr long QSDK_RELEASE_BULB_END = 12;         // the end of a bulb exposure
inline constexpr long QSDK_RELEASE_FULL_PRESS = 0x304;    // 772
inline constexpr long QSDK_RELEASE_CANCEL = 15;
inline constexpr long QSDK_RELEASE_CUSTOMWB = 0x8000;     // custom white-balance measurement
inline constexpr long QSDK_RELEASE_AE_LOCK_ON = 0x9000;
inline constexpr long QSDK_RELEASE_AE_LOCK_OFF = 2;
inline constexpr long QSDK_RELEASE_AF_LOCK_ON = 0x9100;
inline constexpr long QSDK_RELEASE_AF_LOCK_OFF = 1;
inline constexpr long QSDK_RELEASE_WB_LOCK_ON = 0x9200;
inline constexpr long QSDK_RELEASE_WB_LOCK_OFF = 0x40;
inline constexpr long QSDK_RELEASE_ONE_PUSH_AF = 0x9300;
inline constexpr long QSDK_RELEASE_ONE_PUSH_AF_END = 0x20;
inline constexpr long QSDK_RELEASE_MF_ONE_PUSH_AF = 0xA000;
inline constexpr long QSDK_RELEASE_MF_ONE_PUSH_AF_END = 0x10;
// Sent after a session opens when the camera still holds a half press or a release.
inline constexpr long QSDK_RELEASE_CLEAR_HALF_PRESS = 4;
inline constexpr long QSDK_RELEASE_CLEAR_RELEASE = 16;
inline constexpr long QSDK_RELEASE_CLEAR_RELEASE_END = 32;

// The extended path.
inline constexpr long QSDK_RELEASEEX_ONE_PICTURE = 0x30003;
inline constexpr long QSDK_RELEASEEX_BULB_S1_ON = 0x10000;
inline constexpr long QSDK_RELEASEEX_BULB_S2_ON = 0x20000;
inline constexpr long QSDK_RELEASEEX_FULL_PRESS = 0x20003;
inline constexpr long QSDK_RELEASEEX_BULB_END = 3;
inline constexpr long QSDK_RELEASEEX_CANCEL = 16;

// The releases that take a picture, on either path.
constexpr bool QSDK_ReleaseTakesPicture(long code) {
    return code == QSDK_RELEASE_BULB_END || code == QSDK_RELEASE_FULL_PRESS ||
           code == QSDK_RELEASE_ONE_PICTURE;
}
constexpr bool QSDK_ReleaseExTakesPicture(long code) {
    return code == QSDK_RELEASEEX_BULB_END || code == QSDK_RELEASEEX_ONE_PICTURE ||
           code == QSDK_RELEASEEX_FULL_PRESS;
}

// API codes of the generic property calls used by the session.
inline constexpr long QSDK_API_SET_FOCUSMODE = 0x2201;
inline constexpr long QSDK_API_GET_FOCUSMODE = 0x2202;
inline constexpr long QSDK_API_SET_MFASSIST = 0x2261;
inline constexpr long QSDK_API_GET_MFASSIST = 0x2262;
inline constexpr long QSDK_API_START_LIVEVIEW = 0x3301;
inline constexpr long QSDK_API_STOP_LIVEVIEW = 0x3302;
inline constexpr long QSDK_API_SET_LIVEVIEW_ZOOM = 0x3327;
inline constexpr long QSDK_API_GET_LIVEVIEW_ZOOM = 0x3328;
inline constexpr long QSDK_API_SET_COMMENT = 0x4043;
inline constexpr long QSDK_API_GET_COMMENT = 0x4044;
inline constexpr long QSDK_API_SET_OWNER = 0x4045;
inline constexpr long QSDK_API_GET_OWNER = 0x4046;
inline constexpr long QSDK_API_SET_VIEWMODE = 0x4219;
inline constexpr long QSDK_API_GET_VIEWMODE = 0x4220;

// Focus modes of 0x2201/0x2202.
inline constexpr long QSDK_FOCUS_AFS = 0x8001;
inline constexpr long QSDK_FOCUS_AFC = 0x8002;

// Text widths.
inline constexpr size_t QSDK_TEXT_SIZE = 256;
inline constexpr size_t QSDK_VERSION_TEXT_SIZE = 64;

#pragma pack(push, 1)
// Device record: fixed-width NUL-terminated texts, passed to the application unchanged.
struct QSDK_DeviceInformation {
    char manufacturer[256];  // 0
    char vendor[256];        // 256: the maker's name
    char product[256];       // 512: the model name
    char deviceVersion[256]; // 768
    char address[256];       // 1024: network address of the camera
    char serialNumber[256];  // 1280
    char standardVersion[256];  // 1536
    char reserved;           // 1792
    char deviceName[64];     // 1793
};

// The first object of the camera's queue.
struct QSDK_ImageInformation {
    char fileName[32];
    int64_t format;
    int64_t dataSize;
    int64_t pixelHeight;
    int64_t pixelWidth;
    int64_t bitDepth;
    int64_t previewSize;
    int64_t objectHandle;
};

struct QSDK_LensInformation {
    char text0[20];
    char text1[100];
    char text2[20];
    int64_t value0;
    int64_t value1;
};
#pragma pack(pop)

// The focus limiter's records, as the model bundle fills them and the application holds them.
struct _SDK_FOCUS_LIMITER_INDICATOR {
    int64_t lCurrent;
    int64_t lDOF_Near;
    int64_t lDOF_Far;
    int64_t lPos_A;
    int64_t lPos_B;
    int64_t lStatus;
};

// One entry of the focus limiter's range list.
struct _SDK_FOCUS_LIMITER {
    int64_t lPos_A;
    int64_t lPos_B;
};
static_assert(sizeof(_SDK_FOCUS_LIMITER_INDICATOR) == 48 && sizeof(_SDK_FOCUS_LIMITER) == 16);

static_assert(sizeof(QSDK_DeviceInformation) == 1857);
static_assert(offsetof(QSDK_DeviceInformation, vendor) == 256);
static_assert(offsetof(QSDK_DeviceInformation, product) == 512);
static_assert(offsetof(QSDK_DeviceInformation, address) == 1024);
static_assert(offsetof(QSDK_DeviceInformation, deviceName) == 1793);
static_assert(sizeof(QSDK_ImageInformation) == 88);
static_assert(offsetof(QSDK_ImageInformation, format) == 32);
static_assert(offsetof(QSDK_ImageInformation, dataSize) == 40);
static_assert(offsetof(QSDK_ImageInformation, previewSize) == 72);
static_assert(sizeof(QSDK_LensInformation) == 156);

// The entry points in binding order: X(name, parameter list).
#define QSDK_ENTRY_POINTS(X)                                                                     \
    X(Init, (void* bundle))                                                                      \
    X(Exit, ())                                                                                  \
    X(Detect, (long flags, const char* address, const char* model, long* count))                 \
    X(Open, (long index, QSDK_Handle* handle))                                                   \
    X(Close, (QSDK_Handle h))                                                                    \
    X(PowerOFF, (QSDK_Handle h))                                                                 \
    X(GetErrorNumber, (QSDK_Handle h, long* apiCode, long* errorNumber))                         \
    X(GetVersionString, (char* text))                                                            \
    X(GetDeviceInfo, (QSDK_Handle h, QSDK_DeviceInformation* info))                              \
    X(GetDeviceInfoEx, (QSDK_Handle h, QSDK_DeviceInformation* info, long* a, long* b))          \
    X(WriteDeviceName, (QSDK_Handle h, const char* name))                                        \
    X(GetFirmwareVersion, (QSDK_Handle h, char* text))                                           \
    X(GetLensInfo, (QSDK_Handle h, QSDK_LensInformation* info))                                  \
    X(GetLensVersion, (QSDK_Handle h, char* text))                                               \
    X(CapPriorityMode, (QSDK_Handle h, long* count, long* list))                                 \
    X(SetPriorityMode, (QSDK_Handle h, long mode))                                               \
    X(GetPriorityMode, (QSDK_Handle h, long* mode))                                              \
    X(CapRelease, (QSDK_Handle h, long* count, long* list))                                      \
    X(CapReleaseEx, (QSDK_Handle h, long* count, long* list))                                    \
    X(Release, (QSDK_Handle h, long code, long* captureResult, long* second))                    \
    X(ReleaseEx, (QSDK_Handle h, long code, long* captureResult, long* second))                  \
    X(GetReleaseStatus, (QSDK_Handle h, long* status))                                           \
    X(ReadImageInfo, (QSDK_Handle h, QSDK_ImageInformation* info))                               \
    X(ReadImage, (QSDK_Handle h, unsigned char* buffer, unsigned long size))                     \
    X(ReadPreview, (QSDK_Handle h, unsigned char* buffer, unsigned long size))                   \
    X(DeleteImage, (QSDK_Handle h))                                                              \
    X(GetBufferCapacity, (QSDK_Handle h, long* shootFrames, long* blankFrames))                  \
    X(CapAEMode, (QSDK_Handle h, long* count, long* list))                                       \
    X(SetAEMode, (QSDK_Handle h, long value))                                                    \
    X(GetAEMode, (QSDK_Handle h, long* value))                                                   \
    X(CapShutterSpeed, (QSDK_Handle h, long* count, long* list, long* extension))                \
    X(SetShutterSpeed, (QSDK_Handle h, long code, long extension))                               \
    X(GetShutterSpeed, (QSDK_Handle h, long* code, long* extension))                             \
    X(CapExposureBias, (QSDK_Handle h, long* count, long* list))                                 \
    X(SetExposureBias, (QSDK_Handle h, long value))                                              \
    X(GetExposureBias, (QSDK_Handle h, long* value))                                             \
    X(CapDynamicRange, (QSDK_Handle h, long* count, long* list))                                 \
    X(SetDynamicRange, (QSDK_Handle h, long value))                                              \
    X(GetDynamicRange, (QSDK_Handle h, long* value))                                             \
    X(CapSensitivity, (QSDK_Handle h, long* count, long* list))                                  \
    X(SetSensitivity, (QSDK_Handle h, long value))                                               \
    X(GetSensitivity, (QSDK_Handle h, long* value))                                              \
    X(CapMeteringMode, (QSDK_Handle h, long* count, long* list))                                 \
    X(SetMeteringMode, (QSDK_Handle h, long value))                                              \
    X(GetMeteringMode, (QSDK_Handle h, long* value))                                             \
    X(CapLensZoomPos, (QSDK_Handle h, long* wide, long* tele, long* wideLimit, long* teleLimit)) \
    X(GetLensZoomPos, (QSDK_Handle h, long* value))                                              \
    X(SetLensZoomPos, (QSDK_Handle h, long value))                                               \
    X(CapWBMode, (QSDK_Handle h, long* count, long* list))                                       \
    X(SetWBMode, (QSDK_Handle h, long value))                                                    \
    X(GetWBMode, (QSDK_Handle h, long* value))                                                   \
    X(CapWBColorTemp, (QSDK_Handle h, long* count, long* list))                                  \
    X(SetWBColorTemp, (QSDK_Handle h, long value))                                               \
    X(GetWBColorTemp, (QSDK_Handle h, long* value))                                              \
    X(CapMediaRecord, (QSDK_Handle h, long* count, long* list))                                  \
    X(SetMediaRecord, (QSDK_Handle h, long value))                                               \
    X(GetMediaRecord, (QSDK_Handle h, long* value))                                              \
    X(CapForceMode, (QSDK_Handle h, long* count, long* list))                                    \
    X(SetForceMode, (QSDK_Handle h, long value))                                                 \
    X(CapDriveMode, (QSDK_Handle h, long* count, long* list))                                    \
    X(GetDriveMode, (QSDK_Handle h, long* value))                                                \
    X(SetDriveMode, (QSDK_Handle h, long value))                                                 \
    X(CapAperture, (QSDK_Handle h, long kind, long* count, long* list))                          \
    X(SetAperture, (QSDK_Handle h, long value))                                                  \
    X(GetAperture, (QSDK_Handle h, long* value))                                                 \
    X(CapMode, (QSDK_Handle h, long* count, long* list))                                         \
    X(SetMode, (QSDK_Handle h, long value))                                                      \
    X(GetMode, (QSDK_Handle h, long* value))                                                     \
    X(CapProp, (QSDK_Handle h, long apiCode, long count, ...))                                   \
    X(SetProp, (QSDK_Handle h, long apiCode, long count, ...))                                   \
    X(GetProp, (QSDK_Handle h, long apiCode, long count, ...))                                   \
    X(SetBackupSettings, (QSDK_Handle h, long size, unsigned char* data))                        \
    X(GetBackupSettings, (QSDK_Handle h, long* size, unsigned char* data))                       \
    X(OpenEx, (const char* name, QSDK_Handle* handle, long* cameraMode, void* option))           \
    X(GetSerialNo, (long index, char* serial, char* model))

// Function types: PFN_QSDK_Init, PFN_QSDK_Exit, ...
#define QSDK_DECLARE_PFN(name, params) typedef long(*PFN_QSDK_##name) params;
QSDK_ENTRY_POINTS(QSDK_DECLARE_PFN)
#undef QSDK_DECLARE_PFN

inline constexpr int QSDK_ENTRY_POINT_COUNT = 75;
#define QSDK_NAME_TEXT(name, params) "QSDK_" #name,
inline constexpr const char* QSDK_ENTRY_POINT_NAMES[] = {QSDK_ENTRY_POINTS(QSDK_NAME_TEXT)};
#undef QSDK_NAME_TEXT
static_assert(sizeof(QSDK_ENTRY_POINT_NAMES) / sizeof(QSDK_ENTRY_POINT_NAMES[0]) == QSDK_ENTRY_POINT_COUNT);

// Beside the 75, looked up on its own (a dispatcher without it is still used): with 1, from any
// thread, a running QSDK_Detect ends at once and later ones find nothing; 0, QSDK_Exit or a
// failed QSDK_Init lifts that.
typedef long (*PFN_QSDK_StopDetect)(long stop);

// Beside the 75 too: QSDK_ReadImage that also gives the length of the data the camera sent
// (at most the capacity), which may differ from the size of QSDK_ReadImageInfo.
typedef long (*PFN_QSDK_ReadImageWithLength)(QSDK_Handle h, unsigned char* buffer, unsigned long capacity,
                                             unsigned long* received);

// The dispatcher's side: its exports (a dispatcher defines them with default visibility).
#define QSDK_EXPORT extern "C" __attribute__((visibility("default")))
