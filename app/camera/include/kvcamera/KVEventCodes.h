#pragma once
// The camera's event codes: those the camera object passes to its listeners (from the session
// bundle, from its own operations and from whoever raises them through NotifyEvent). The
// application's own codes are the controllers' (kvcontrollers/KVTEventCodes.h).
#include <cstdint>

inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEW_IMAGE = 3;         // a live-view frame was stored
inline constexpr int64_t KVT_EVENTTYPE_CAMERA_DISCONNECTED = 7;    // the session closed the camera
inline constexpr int64_t KVT_EVENTTYPE_CAMERA_CONNECTED = 100;     // a session opened, its device record read
inline constexpr int64_t KVT_EVENTTYPE_UPDATE = 101;               // refresh: caches re-read, views redrawn
inline constexpr int64_t KVT_EVENTTYPE_IMAGECAPTURED = 102;        // the current captured image is shown
inline constexpr int64_t KVT_EVENTTYPE_PROPERTY_WRITTEN = 103;     // the settings record was written
inline constexpr int64_t KVT_EVENTTYPE_PROPERTY_READ = 104;        // the settings record was read
inline constexpr int64_t KVT_EVENTTYPE_SHOOT_START = 105;          // a shot or camera operation started
inline constexpr int64_t KVT_EVENTTYPE_SHOOT_END = 106;            // it ended
inline constexpr int64_t KVT_EVENTTYPE_RELEASE_CANCELLABLE = 107;  // a picture-taking release offers cancel
inline constexpr int64_t KVT_EVENTTYPE_SHOT_RETURNED = 108;        // a picture-taking release returned
inline constexpr int64_t KVT_EVENTTYPE_SHOT_FINISHED = 109;        // the host's shot or bulb exposure is done
// A captured file cannot be written to the save folder; the listener's answer 1 means that
// the user picked another one.
inline constexpr int64_t KVT_EVENTTYPE_SAVE_FOLDER_UNWRITABLE = 110;
inline constexpr int64_t KVT_EVENTTYPE_BUFFER_CAPACITY = 111;             // the camera's buffer was re-read
inline constexpr int64_t KVT_EVENTTYPE_DELETE_NOTICE = 112;               // untransferred images deleted twice
inline constexpr int64_t KVT_EVENTTYPE_DELETE_NOTICE_END = 113;           // no such deletion pending
inline constexpr int64_t KVT_EVENTTYPE_BULB_PRIORITY_CHANGED = 114;       // priority changed around a bulb
inline constexpr int64_t KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_START = 115;  // a release with the limiter shown
inline constexpr int64_t KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_END = 116;    // that release returned
inline constexpr int64_t KVT_EVENTTYPE_FILE_OPEN_FAILED = 117;            // an image file could not be opened
inline constexpr int64_t KVT_EVENTTYPE_SAVE_FAILED = 118;                 // saving a captured image failed
inline constexpr int64_t KVT_EVENTTYPE_PRIORITY_MODE_RESTORED = 119;      // the priority mode was set (again)
inline constexpr int64_t KVT_EVENTTYPE_PRIORITY_PC_REQUEST = 8206;        // live view needs computer priority
inline constexpr int64_t KVT_EVENTTYPE_PRIORITY_PC_CHANGED = 8207;        // priority went to the computer
inline constexpr int64_t KVT_EVENTTYPE_PRIORITY_CAMERA_REQUEST = 8208;    // live view stopped for a preview
