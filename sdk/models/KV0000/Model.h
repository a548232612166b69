#pragma once
// KV0000API, the second model.
#define KV_BUILD 0
#define KV_MODEL_ID "KV0000"

#define KV_CAPS_INT_RECEIVE_MAX 760
#define KV_CAPS_CONVERTED false
#define KV_CAPS_COUNT_POSITIVE true
#define KV_CAPS_TEXT_DIRECT false
#define KV_LOCK_CATEGORIES 2
#define KV_BATTERY_OUTPUTS 6
#define KV_LIVEVIEW_ZOOM_CONVERTED false
#define KV_WB_TUNE_CAPS false
#define KV_WB_TUNE_MODE_CHECK false
#define KV_FOCUS_LIMITER_CAPS false

// Internal errors from 68 on: no vendor response 0xA002 of its own.
#define KV_SDKERR_VENDOR_A00A 68
#define KV_SDKERR_CAPTURE_STATUS5 69
#define KV_SDKERR_CAPTURE_STATUS7 70

// Image sizes {id, "widthxheight"}: small 3:2, 16:9, 1:1 (1 to 3), medium (4 to 6), large (7
// to 9); then the medium sizes of the crop mode, which read back as the same ids.
#define KV_IMAGE_SIZES                                                                            \
    {1, "3008x2000"}, {2, "3008x1688"}, {3, "2000x2000"}, {4, "4240x2832"}, {5, "4240x2384"},     \
        {6, "2832x2832"}, {7, "6000x4000"}, {8, "6000x3376"}, {9, "4000x4000"}, KV_CROP_IMAGE_SIZES
// Written for ids 4 to 6 while the crop mode (0xD16F) is 2.
#define KV_CROP_IMAGE_SIZES {4, "3840x2560"}, {5, "3840x2160"}, {6, "2560x2560"}
