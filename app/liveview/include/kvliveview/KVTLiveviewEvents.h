#pragma once
// The live-view event codes: what the live-view controller raises, handles and fans out to its
// view and to the controllers linked to it. Codes below 256 are the camera object's and reach
// it through the controller containers as well.
#include <cstdint>

#include "kvcontrollers/KVTBase.h"
#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"

inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEW_IMAGE = 3;
inline constexpr uint64_t KVT_EVENTTYPE_CAMERA_DISCONNECTED = 7;
inline constexpr uint64_t KVT_EVENTTYPE_CAMERA_CONNECTED = 100;
inline constexpr uint64_t KVT_EVENTTYPE_UPDATE = 101;
inline constexpr uint64_t KVT_EVENTTYPE_IMAGECAPTURED = 102;
inline constexpr uint64_t KVT_EVENTTYPE_PROPERTY_WRITTEN = 103;
inline constexpr uint64_t KVT_EVENTTYPE_SHOOT_START = 105;
inline constexpr uint64_t KVT_EVENTTYPE_SHOOT_END = 106;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEWNAV_MOVE = 257;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE = 258;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEWNAV_ROTATE = 259;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEWNAV_HANDTOOL_DRAG = 260;
inline constexpr uint64_t KVT_EVENTTYPE_OVERLAY_IMAGE = 513;
inline constexpr uint64_t KVT_EVENTTYPE_OVERLAY_ALPHA = 514;
inline constexpr uint64_t KVT_EVENTTYPE_OVERLAY_MOVE = 515;
inline constexpr uint64_t KVT_EVENTTYPE_OVERLAY_OFF = 516;
inline constexpr uint64_t KVT_EVENTTYPE_OVERLAY_ON = 517;
inline constexpr uint64_t KVT_EVENTTYPE_OVERLAY_SCALE = 518;
inline constexpr uint64_t KVT_EVENTTYPE_OVERLAY_VERTICAL = 519;
inline constexpr uint64_t KVT_EVENTTYPE_OVERLAY_HORIZONTAL = 520;
inline constexpr uint64_t KVT_EVENTTYPE_OVERLAY_ROTATE = 521;
inline constexpr uint64_t KVT_EVENTTYPE_OVERLAY_HANDTOOL_ON = 522;
inline constexpr uint64_t KVT_EVENTTYPE_OVERLAY_HANDTOOL_OFF = 523;
inline constexpr uint64_t KVT_EVENTTYPE_AFAREA_ASPECT = 1025;
inline constexpr uint64_t KVT_EVENTTYPE_AFAREA_SETTING_START = 1026;
// 1027, the end of focus-area setting, is the focus-setting controller's
// KVT_EVENTTYPE_AFAREA_SETTING_END; 1030 and 1031 are the AF-area controller's.
inline constexpr uint64_t KVT_EVENTTYPE_AFAREA_FOCUSMODE = 1029;
inline constexpr uint64_t KVT_EVENTTYPE_GUIDELINE_ON = 2049;
inline constexpr uint64_t KVT_EVENTTYPE_GUIDELINE_OFF = 2050;
inline constexpr uint64_t KVT_EVENTTYPE_GUIDELINE_ASPECT = 2051;
inline constexpr uint64_t KVT_EVENTTYPE_GUIDELINE_COLOR = 2052;
inline constexpr uint64_t KVT_EVENTTYPE_WHITEBLACKWARN_ON = 4097;
inline constexpr uint64_t KVT_EVENTTYPE_WHITEBLACKWARN_OFF = 4098;
// The focus-bracketing end point being picked on the live view, and the picking ended: posted
// by the sequential-shooting and switch-and-zoom controllers, fanned out only.
inline constexpr uint64_t KVT_EVENTTYPE_FOCUSBKT_SELECT_START = 0x4002;
inline constexpr uint64_t KVT_EVENTTYPE_FOCUSBKT_SELECT_END = 0x4003;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED = 8193;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED = 8194;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEW_ROTATE = 8195;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_ON = 8197;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_OFF = 8198;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_ON = 8199;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_OFF = 8200;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_ON = 8201;
inline constexpr uint64_t KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_OFF = 8202;
inline constexpr uint64_t KVT_EVENTTYPE_HISTOGRAM_PREVIEW = 32769;
inline constexpr uint64_t KVT_EVENTTYPE_CWBAREA_SETTING_START = 0x10001;
inline constexpr uint64_t KVT_EVENTTYPE_CWBAREA_SETTING_END = 0x10002;
// 0x80000005 (the custom white-balance area given up) goes to the camera object's listeners as
// KVT_EVENTTYPE_CUSTOMWB_CANCEL; 0x80000069 and 0x8000006A only to the view callback.
