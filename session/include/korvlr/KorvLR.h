#pragma once
// The session bundle's exported interface as the application sees it: the notification
// callback, the event codes and results, and the function types of the exports it binds by
// name.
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

typedef void (*PFN_SetModulePath)(const char* path);
typedef int32_t (*PFN_Init)(void** handle, KORVLR_NOTIFY_PROC notify, uintptr_t userParam);
typedef int32_t (*PFN_Exit)(void** handle);
typedef int32_t (*PFN_ReceiveNotification)(void** handle, long sleep);
typedef int32_t (*PFN_IsCameraConnect)(void** handle, uint8_t* connected);
typedef int32_t (*PFN_GetDeviceInfo)(void** handle, QSDK_DeviceInformation* info);

// Waits and clocks of the session, replaceable so that tests of its timing run fast.
// Every member must be set. The clock is read on the session's threads at any time, so it
// is installed before Init and kept until after Exit.
struct KorvLRClock {
    void* context;
    // Wall-clock time in microseconds.
    int64_t (*nowMicros)(void* context);
    void (*sleepMs)(void* context, int64_t milliseconds);
    // WaitForSingleObject on the handle with the time-out: 0 signalled, 258 time-out.
    int64_t (*waitMs)(void* context, void* handle, int64_t milliseconds);
};
// Null restores the real clock.
typedef void (*PFN_KorvLR_SetClock)(const KorvLRClock* clock);
// The folder that holds "lock/KVTether.lock" ("/tmp/KORVALUX" by default; null restores it).
typedef void (*PFN_KorvLR_SetLockFolder)(const char* folder);
// Replaces how Init starts the session thread (null: the OS layer's thread).
typedef void (*PFN_KorvLR_SetThreadStarter)(void* (*starter)(int64_t (*proc)(void*), void* arg));
