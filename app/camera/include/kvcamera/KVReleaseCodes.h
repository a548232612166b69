#pragma once
// The release codes the application sends (the dispatcher's, passed through unchanged) and the
// answers of a busy camera. The plain path is the session's AppRelease, the extended path its
// AppReleaseEX on cameras whose releases go that way.
#include <cstdint>

// ---- The plain path ----

inline constexpr int64_t KVCAMERA_RELEASE_ONE_PICTURE = 0x104;   // 260
inline constexpr int64_t KVCAMERA_RELEASE_BULB_S1_ON = 0x200;    // 512, the half press of a bulb
inline constexpr int64_t KVCAMERA_RELEASE_BULB_S2_ON = 0x500;    // 1280, the full press held
inline constexpr int64_t KVCAMERA_RELEASE_BULB_END = 12;         // the end of a bulb exposure
inline constexpr int64_t KVCAMERA_RELEASE_FULL_PRESS = 0x304;    // 772
inline constexpr int64_t KVCAMERA_RELEASE_CANCEL = 15;
inline constexpr int64_t KVCAMERA_RELEASE_CUSTOMWB = 0x8000;     // custom white-balance measurement
inline constexpr int64_t KVCAMERA_RELEASE_AE_LOCK_ON = 0x9000;
inline constexpr int64_t KVCAMERA_RELEASE_AE_LOCK_OFF = 2;
inline constexpr int64_t KVCAMERA_RELEASE_AF_LOCK_ON = 0x9100;
inline constexpr int64_t KVCAMERA_RELEASE_AF_LOCK_OFF = 1;
inline constexpr int64_t KVCAMERA_RELEASE_WB_LOCK_ON = 0x9200;
inline constexpr int64_t KVCAMERA_RELEASE_WB_LOCK_OFF = 0x40;
inline constexpr int64_t KVCAMERA_RELEASE_ONE_PUSH_AF = 0x9300;
inline constexpr int64_t KVCAMERA_RELEASE_ONE_PUSH_AF_END = 0x20;
inline constexpr int64_t KVCAMERA_RELEASE_MF_ONE_PUSH_AF = 0xA000;
inline constexpr int64_t KVCAMERA_RELEASE_MF_ONE_PUSH_AF_END = 0x10;
// Sent after a session opens when the camera still holds a half press or a release.
inline constexpr int64_t KVCAMERA_RELEASE_CLEAR_HALF_PRESS = 4;
inline constexpr int64_t KVCAMERA_RELEASE_CLEAR_RELEASE = 16;
inline constexpr int64_t KVCAMERA_RELEASE_CLEAR_RELEASE_END = 32;

// ---- The extended path ----

inline constexpr int64_t KVCAMERA_RELEASEEX_ONE_PICTURE = 0x30003;
inline constexpr int64_t KVCAMERA_RELEASEEX_BULB_S1_ON = 0x10000;
inline constexpr int64_t KVCAMERA_RELEASEEX_BULB_S2_ON = 0x20000;
inline constexpr int64_t KVCAMERA_RELEASEEX_FULL_PRESS = 0x20003;
inline constexpr int64_t KVCAMERA_RELEASEEX_BULB_END = 3;
inline constexpr int64_t KVCAMERA_RELEASEEX_CANCEL = 16;

// A busy camera: the session's release calls answer the dispatcher's QSDK_ERR_BUSY_RETRY; the
// bundle's Shoot export, and the camera object while another release runs, KORVLR_ERR_BUSY.

// The releases that take a picture, on either path.
constexpr bool KVReleaseTakesPicture(int64_t code) {
    return code == KVCAMERA_RELEASE_BULB_END || code == KVCAMERA_RELEASE_FULL_PRESS ||
           code == KVCAMERA_RELEASE_ONE_PICTURE;
}
constexpr bool KVReleaseExTakesPicture(int64_t code) {
    return code == KVCAMERA_RELEASEEX_BULB_END || code == KVCAMERA_RELEASEEX_ONE_PICTURE ||
           code == KVCAMERA_RELEASEEX_FULL_PRESS;
}
