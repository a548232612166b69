#pragma once
// What differs between the model bundles, as symbols that each build's configuration
// (sdk/models/<id>/Model.h, compiled into the build's model tables) defines. The shared frame
// and commands are compiled once and read these.
#include <cstdint>

#include "sdkframe/SDKErr.h"

namespace kvsdk::model {
// Room of an integer allowed-value reply, in values.
extern const uint32_t CAPS_INT_RECEIVE_MAX;
// Integer allowed values are converted to API values through the conversion tables (and
// range forms expanded); else the camera's values are handed out as they are.
extern const bool CAPS_CONVERTED;
// A values array with a count that is not positive is refused (else only a negative one).
extern const bool CAPS_COUNT_POSITIVE;
// The texts of API codes 0x2180 and 0x2243 are received straight into the caller's buffer.
extern const bool CAPS_TEXT_DIRECT;
// Function-lock category properties: 3 (0xD36F, 0xD370, 0xD306, with allowed values) or 2.
extern const int LOCK_CATEGORIES;
// Battery information outputs: 6 or 8.
extern const int BATTERY_OUTPUTS;
// Live-view zoom API values 13 to 16 are converted to and from camera values.
extern const bool LIVEVIEW_ZOOM_CONVERTED;
// The white-balance shift offers its allowed values (API code 0x2324).
extern const bool WB_TUNE_CAPS;
// The white-balance shift is refused for white-balance modes outside the build's list.
extern const bool WB_TUNE_MODE_CHECK;
// The focus-limiter command offers its allowed positions (API code 0x2243).
extern const bool FOCUS_LIMITER_CAPS;
}  // namespace kvsdk::model

namespace NsSDK {
// The internal errors whose numbers differ between builds: the first build alone has the
// vendor response 0xA002 as 68; the others number the three after it one lower.
extern const SDKErr SDKErr_VENDOR_A00A;
extern const SDKErr SDKErr_CAPTURE_STATUS5;
extern const SDKErr SDKErr_CAPTURE_STATUS7;
}  // namespace NsSDK
