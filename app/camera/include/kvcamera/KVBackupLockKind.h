#pragma once
// The lock sets of the camera object's backup locks, chosen by kind; each is left in the
// reverse order (kind 7 in the order it was entered). Kinds above 7 take nothing.
#include <cstdint>

inline constexpr uint64_t KVCAMERA_BACKUPLOCK_POLLSTOP = 0;        // the poll-stop lock, then backup lock 0
inline constexpr uint64_t KVCAMERA_BACKUPLOCK_IMAGE_READING = 1;   // backup lock 1: the image-reading thread
inline constexpr uint64_t KVCAMERA_BACKUPLOCK_SHOT = 2;            // backup lock 2: the shot and bulb threads
inline constexpr uint64_t KVCAMERA_BACKUPLOCK_SHUTDOWN = 3;        // backup lock 3: the host's shutdown
inline constexpr uint64_t KVCAMERA_BACKUPLOCK_SESSION_1 = 4;       // the session's backup section 1
inline constexpr uint64_t KVCAMERA_BACKUPLOCK_SESSION_0 = 5;       // the session's backup section 0
inline constexpr uint64_t KVCAMERA_BACKUPLOCK_CAMERA_EVENT = 6;    // backup lock 0: the camera-event thread
inline constexpr uint64_t KVCAMERA_BACKUPLOCK_CAMERA_WIDE = 7;     // all of them: camera-wide changes
