#pragma once
// The scriptable stand-in for the SDK dispatcher. Besides the 75 QSDK_* exports it exports
// FakeQAPI_* functions through which a test scripts answers, error numbers, devices, the
// object queue and release behaviour, and reads back every call with its arguments.
// A test loads the same file (dlopen of the bundle's executable) to reach them; the state
// lives as long as the library stays loaded. Every function is safe from any thread.
#include <cstdint>

#include "qsdk/QSDK.h"

// A camera the fake can detect and open.
struct FakeQAPIDevice {
    long interfaces;      // QSDK_IF_* it answers to
    char address[64];     // network address ("IPV4:" open and fixed-address detection)
    char model[64];       // the model name a probe detection matches
    char vendor[64];      // maker's name in the device record
    char product[64];     // product name in the device record
    char serial[64];      // QSDK_GetSerialNo texts: serial, then the model
    long cameraMode;      // QSDK_OpenEx camera mode
    long openResult;      // 0, or the failure of QSDK_OpenEx
    long openError;       // error number after a failed open
};

// One recorded call.
struct FakeQAPICall {
    char name[40];
    void* handle;  // the camera handle, when the call has one
    int argc;
    long args[12];   // integer arguments in order (pointers as their value, texts not); the
                     // generic property calls: API code, count, then the count values
    char text[64];   // the first text argument, when there is one
};

#define FAKEQAPI_FUNCTIONS(X)                                                      \
    X(void, FakeQAPI_Reset, ())                                                    \
    /* The next call of fn answers result; error becomes the error number. */      \
    X(void, FakeQAPI_PushResult, (const char* fn, long result, long error))        \
    /* Calls of fn answer this once the pushed answers are used up. */             \
    X(void, FakeQAPI_SetResult, (const char* fn, long result, long error))         \
    X(int, FakeQAPI_AddDevice, (const FakeQAPIDevice* device))                     \
    X(void, FakeQAPI_RemoveDevices, ())                                            \
    /* Simple getters (QSDK_GetMediaRecord, QSDK_GetDriveMode, ...) answer this. */ \
    X(void, FakeQAPI_SetValue, (const char* fn, long value))                       \
    X(long, FakeQAPI_GetValue, (const char* fn))                                   \
    /* The value QSDK_GetProp writes to its first argument for the API code. */    \
    X(void, FakeQAPI_SetPropValue, (long apiCode, long value))                     \
    /* The same for the argument at that index (0 the first after the count). */   \
    X(void, FakeQAPI_SetPropOutput, (long apiCode, long argument, long value))     \
    /* Texts QSDK_GetProp writes to its first and second argument. */              \
    X(void, FakeQAPI_SetPropTexts, (long apiCode, const char* first, const char* second)) \
    /* Buffer capacities, one per call; the last one repeats. */                   \
    X(void, FakeQAPI_PushBufferCapacity, (long frames, long blank))                \
    X(void, FakeQAPI_SetShutterSpeed, (long code, long extension))                 \
    /* Release statuses, one per call; the last one repeats. */                    \
    X(void, FakeQAPI_PushReleaseStatus, (long status))                             \
    /* The capture result QSDK_Release and QSDK_ReleaseEx write. */                \
    X(void, FakeQAPI_SetCaptureResult, (long value))                               \
    /* The capture result a failed release writes (0 unless set): the capture       \
       started before the release failed. */                                         \
    X(void, FakeQAPI_SetFailedCaptureResult, (long value))                         \
    X(void, FakeQAPI_SetReleaseCodes, (int ex, const long* codes, long count))     \
    /* Queues an object; QSDK_ReadImage refuses a buffer smaller than the front one     \
       (error 0x1002) and keeps it queued, as the model bundle does. */                 \
    X(void, FakeQAPI_PushObject, (long format, const unsigned char* data, long size)) \
    X(int, FakeQAPI_ObjectCount, ())                                               \
    X(int, FakeQAPI_CallTotal, ())                                                 \
    X(int, FakeQAPI_CallCount, (const char* fn))                                   \
    X(int, FakeQAPI_GetCall, (int index, FakeQAPICall* out))                       \
    X(int, FakeQAPI_OpenHandles, ())                                               \
    X(void*, FakeQAPI_DeviceHandle, (int device))

#define FAKEQAPI_DECLARE(ret, name, params) typedef ret(*PFN_##name) params;
FAKEQAPI_FUNCTIONS(FAKEQAPI_DECLARE)
#undef FAKEQAPI_DECLARE
