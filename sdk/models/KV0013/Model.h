#pragma once
// KV0013API, the first model: the fullest build.
#define KV_BUILD 13
#define KV_MODEL_ID "ZRM9A"

#define KV_CAPS_INT_RECEIVE_MAX 760
#define KV_CAPS_CONVERTED true
#define KV_CAPS_COUNT_POSITIVE false
#define KV_CAPS_TEXT_DIRECT true
#define KV_LOCK_CATEGORIES 3
#define KV_BATTERY_OUTPUTS 6
#define KV_LIVEVIEW_ZOOM_CONVERTED true
#define KV_WB_TUNE_CAPS true
#define KV_WB_TUNE_MODE_CHECK false
#define KV_FOCUS_LIMITER_CAPS true

// Internal errors from 68 on.
#define KV_SDKERR_VENDOR_A002 68
#define KV_SDKERR_VENDOR_A00A 69
#define KV_SDKERR_CAPTURE_STATUS5 70
#define KV_SDKERR_CAPTURE_STATUS7 71

// Image sizes {id, "widthxheight"}: small 3:2, 16:9, 1:1, then large 3:2, 16:9, 1:1, small
// 4:3, 65:24, 5:4, 7:6, large 4:3, 65:24, 5:4, 7:6; the last row a second large 3:2 text.
#define KV_IMAGE_SIZES                                                                            \
    {1, "4000x2664"}, {2, "4000x2248"}, {3, "2992x2992"}, {7, "8256x5504"}, {8, "8256x4640"},     \
        {9, "6192x6192"}, {10, "4000x3000"}, {11, "4000x1480"}, {12, "3744x3000"},                \
        {13, "3504x3000"}, {14, "8256x6192"}, {15, "8256x3048"}, {16, "7744x6192"},               \
        {17, "7232x6192"}, {7, "6768x4512"}
