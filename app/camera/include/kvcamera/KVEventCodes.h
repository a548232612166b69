#pragma once
// The event codes: those the camera object passes to its listeners (from the session bundle,
// from its own operations and from whoever raises them through NotifyEvent), then the
// application's own codes between controllers, containers and their views. Containers pass
// codes below 256 to every child and the others by event mask.
#include <cstdint>

// ---- Camera events ----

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

// ---- The application's codes ----

// The interval engine's steps.
inline constexpr int32_t KVT_EVENTTYPE_INTERVAL_SHOOT_BEGIN = 200;
inline constexpr int32_t KVT_EVENTTYPE_INTERVAL_SHOOT_DONE = 201;
inline constexpr int32_t KVT_EVENTTYPE_INTERVAL_START = 202;
inline constexpr int32_t KVT_EVENTTYPE_INTERVAL_COMPLETE = 203;
inline constexpr int32_t KVT_EVENTTYPE_INTERVAL_COUNTDOWN = 204;
inline constexpr int32_t KVT_EVENTTYPE_INTERVAL_STOPPED = 205;

// The live view's navigator.
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEWNAV_MOVE = 257;
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE = 258;
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEWNAV_ROTATE = 259;
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEWNAV_HANDTOOL_DRAG = 260;

// The overlay picture's settings.
inline constexpr int64_t KVT_EVENTTYPE_OVERLAY_IMAGE = 513;
inline constexpr int64_t KVT_EVENTTYPE_OVERLAY_ALPHA = 514;
inline constexpr int64_t KVT_EVENTTYPE_OVERLAY_MOVE = 515;
inline constexpr int64_t KVT_EVENTTYPE_OVERLAY_OFF = 516;
inline constexpr int64_t KVT_EVENTTYPE_OVERLAY_ON = 517;
inline constexpr int64_t KVT_EVENTTYPE_OVERLAY_SCALE = 518;
inline constexpr int64_t KVT_EVENTTYPE_OVERLAY_VERTICAL = 519;
inline constexpr int64_t KVT_EVENTTYPE_OVERLAY_HORIZONTAL = 520;
inline constexpr int64_t KVT_EVENTTYPE_OVERLAY_ROTATE = 521;
inline constexpr int64_t KVT_EVENTTYPE_OVERLAY_HANDTOOL_ON = 522;
inline constexpr int64_t KVT_EVENTTYPE_OVERLAY_HANDTOOL_OFF = 523;

// The live view's focus-area tools and the AF-area writes.
inline constexpr uint64_t KVT_EVENTTYPE_AFAREA_ASPECT = 1025;
inline constexpr uint64_t KVT_EVENTTYPE_AFAREA_SETTING_START = 1026;
inline constexpr uint64_t KVT_EVENTTYPE_AFAREA_SETTING_END = 1027;
inline constexpr uint64_t KVT_EVENTTYPE_AFAREA_FOCUSMODE = 1029;
inline constexpr uint64_t KVT_EVENTTYPE_AFAREA_UPDATE_START = 1030;
inline constexpr uint64_t KVT_EVENTTYPE_AFAREA_UPDATE_END = 1031;

// The guidelines and the clipping warning on the live view.
inline constexpr uint64_t KVT_EVENTTYPE_GUIDELINE_ON = 2049;
inline constexpr uint64_t KVT_EVENTTYPE_GUIDELINE_OFF = 2050;
inline constexpr uint64_t KVT_EVENTTYPE_GUIDELINE_ASPECT = 2051;
inline constexpr uint64_t KVT_EVENTTYPE_GUIDELINE_COLOR = 2052;
inline constexpr uint64_t KVT_EVENTTYPE_WHITEBLACKWARN_ON = 4097;
inline constexpr uint64_t KVT_EVENTTYPE_WHITEBLACKWARN_OFF = 4098;

// The live view: series, focus-bracketing picks, live view switched, its tools.
inline constexpr uint64_t KVT_EVENTTYPE_SEQUENCE_CHANGED = 0x4001;
inline constexpr uint64_t KVT_EVENTTYPE_FOCUSBKT_SELECT_START = 0x4002;
inline constexpr uint64_t KVT_EVENTTYPE_FOCUSBKT_SELECT_END = 0x4003;
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED = 8193;
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED = 8194;
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEW_ROTATE = 8195;
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_ON = 8197;
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_OFF = 8198;
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_ON = 8199;
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_OFF = 8200;
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_ON = 8201;
inline constexpr int64_t KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_OFF = 8202;

// The histogram of the captured image, the custom white-balance area on the live view.
inline constexpr uint64_t KVT_EVENTTYPE_HISTOGRAM_PREVIEW = 32769;
inline constexpr uint64_t KVT_EVENTTYPE_CWBAREA_SETTING_START = 0x10001;
inline constexpr uint64_t KVT_EVENTTYPE_CWBAREA_SETTING_END = 0x10002;

// To a controller's view.
inline constexpr uint64_t KVT_EVENTTYPE_CONTROL_HIDE = 0x80000004;
inline constexpr uint64_t KVT_EVENTTYPE_CUSTOMWB_CANCEL = 0x80000005;
inline constexpr uint64_t KVT_EVENTTYPE_FOCUSLIMITER_PANEL = 0x80000006;
inline constexpr uint64_t KVT_EVENTTYPE_FOCUSLIMITER_PANEL_TEMPORARY = 0x80000007;
inline constexpr uint64_t KVT_EVENTTYPE_FOCUSLIMITER_MARKER_A = 0x80000008;
inline constexpr uint64_t KVT_EVENTTYPE_FOCUSLIMITER_MARKER_B = 0x80000009;
inline constexpr uint64_t KVT_EVENTTYPE_FOCUSLIMITER_MARKER_TEMPORARY = 0x8000000A;
inline constexpr uint64_t KVT_EVENTTYPE_CONTROL_DISABLE = 0x80000069;
inline constexpr uint64_t KVT_EVENTTYPE_CONTROL_ENABLE = 0x8000006A;
