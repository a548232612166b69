#pragma once
// The application's own event codes, between controllers, containers and their views (the
// camera's are kvcamera/KVEventCodes.h), signed 64-bit as the camera's event callback carries
// them. Containers pass codes below 256 to every child and the others by event mask.
#include <cstdint>

// The interval engine's steps.
inline constexpr int64_t KVT_EVENTTYPE_INTERVAL_SHOOT_BEGIN = 200;
inline constexpr int64_t KVT_EVENTTYPE_INTERVAL_SHOOT_DONE = 201;
inline constexpr int64_t KVT_EVENTTYPE_INTERVAL_START = 202;
inline constexpr int64_t KVT_EVENTTYPE_INTERVAL_COMPLETE = 203;
inline constexpr int64_t KVT_EVENTTYPE_INTERVAL_COUNTDOWN = 204;
inline constexpr int64_t KVT_EVENTTYPE_INTERVAL_STOPPED = 205;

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
inline constexpr int64_t KVT_EVENTTYPE_AFAREA_ASPECT = 1025;
inline constexpr int64_t KVT_EVENTTYPE_AFAREA_SETTING_START = 1026;
inline constexpr int64_t KVT_EVENTTYPE_AFAREA_SETTING_END = 1027;
inline constexpr int64_t KVT_EVENTTYPE_AFAREA_FOCUSMODE = 1029;
inline constexpr int64_t KVT_EVENTTYPE_AFAREA_UPDATE_START = 1030;
inline constexpr int64_t KVT_EVENTTYPE_AFAREA_UPDATE_END = 1031;

// The guidelines and the clipping warning on the live view.
inline constexpr int64_t KVT_EVENTTYPE_GUIDELINE_ON = 2049;
inline constexpr int64_t KVT_EVENTTYPE_GUIDELINE_OFF = 2050;
inline constexpr int64_t KVT_EVENTTYPE_GUIDELINE_ASPECT = 2051;
inline constexpr int64_t KVT_EVENTTYPE_GUIDELINE_COLOR = 2052;
inline constexpr int64_t KVT_EVENTTYPE_WHITEBLACKWARN_ON = 4097;
inline constexpr int64_t KVT_EVENTTYPE_WHITEBLACKWARN_OFF = 4098;

// The live view: series, focus-bracketing picks, live view switched, its tools.
inline constexpr int64_t KVT_EVENTTYPE_SEQUENCE_CHANGED = 0x4001;
inline constexpr int64_t KVT_EVENTTYPE_FOCUSBKT_SELECT_START = 0x4002;
inline constexpr int64_t KVT_EVENTTYPE_FOCUSBKT_SELECT_END = 0x4003;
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
inline constexpr int64_t KVT_EVENTTYPE_HISTOGRAM_PREVIEW = 32769;
inline constexpr int64_t KVT_EVENTTYPE_CWBAREA_SETTING_START = 0x10001;
inline constexpr int64_t KVT_EVENTTYPE_CWBAREA_SETTING_END = 0x10002;

// To a controller's view.
inline constexpr int64_t KVT_EVENTTYPE_CONTROL_HIDE = 0x80000004;
inline constexpr int64_t KVT_EVENTTYPE_CUSTOMWB_CANCEL = 0x80000005;
inline constexpr int64_t KVT_EVENTTYPE_FOCUSLIMITER_PANEL = 0x80000006;
inline constexpr int64_t KVT_EVENTTYPE_FOCUSLIMITER_PANEL_TEMPORARY = 0x80000007;
inline constexpr int64_t KVT_EVENTTYPE_FOCUSLIMITER_MARKER_A = 0x80000008;
inline constexpr int64_t KVT_EVENTTYPE_FOCUSLIMITER_MARKER_B = 0x80000009;
inline constexpr int64_t KVT_EVENTTYPE_FOCUSLIMITER_MARKER_TEMPORARY = 0x8000000A;
inline constexpr int64_t KVT_EVENTTYPE_CONTROL_DISABLE = 0x80000069;
inline constexpr int64_t KVT_EVENTTYPE_CONTROL_ENABLE = 0x8000006A;
