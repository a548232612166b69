#pragma once
// KV0008API, the third model.
#define KV_BUILD 8
#define KV_MODEL_ID "ZRM9"

#define KV_CAPS_INT_RECEIVE_MAX 400
#define KV_CAPS_CONVERTED false
#define KV_CAPS_COUNT_POSITIVE true
#define KV_CAPS_TEXT_DIRECT false
#define KV_LOCK_CATEGORIES 2
#define KV_BATTERY_OUTPUTS 8
#define KV_LIVEVIEW_ZOOM_CONVERTED false
#define KV_WB_TUNE_CAPS false
#define KV_WB_TUNE_MODE_CHECK true
#define KV_FOCUS_LIMITER_CAPS false

// Internal errors from 68 on: no vendor response 0xA002 of its own.
#define KV_SDKERR_VENDOR_A00A 68
#define KV_SDKERR_CAPTURE_STATUS5 69
#define KV_SDKERR_CAPTURE_STATUS7 70

// Image sizes {id, "widthxheight"}, ids 1 to 21: small 3:2, 16:9, 1:1 (1 to 3), medium (4 to
// 6), large (7 to 9), small 4:3 (10), 65:24, 5:4, 7:6 (11 to 13), large 4:3, 65:24, 5:4, 7:6
// (14 to 17), medium 4:3 (18), 65:24, 5:4, 7:6 (19 to 21); the last row a second large 3:2 text.
#define KV_IMAGE_SIZES                                                                            \
    {1, "3120x2080"}, {2, "3120x1756"}, {3, "2080x2080"}, {4, "4416x2944"}, {5, "4416x2484"},     \
        {6, "2944x2944"}, {7, "6240x4160"}, {8, "6240x3510"}, {9, "4160x4160"}, {10, "2774x2080"}, \
        {11, "3120x1152"}, {12, "2600x2080"}, {13, "2426x2080"}, {14, "5546x4160"},               \
        {15, "6240x2304"}, {16, "5200x4160"}, {17, "4854x4160"}, {18, "3926x2944"},               \
        {19, "4416x1632"}, {20, "3680x2944"}, {21, "3434x2944"}, {7, "5472x3648"}
