#pragma once
// The session's shoot mode: what the application has under way with the camera.
#include <cstdint>

#include "korvlr/KorvLR_IF.h"

inline constexpr ShootMode KVCAMERA_SHOOTMODE_NONE = 0;        // nothing running
inline constexpr ShootMode KVCAMERA_SHOOTMODE_NORMAL = 1;      // a single release in progress
inline constexpr ShootMode KVCAMERA_SHOOTMODE_SEQUENTIAL = 2;  // a series running
inline constexpr ShootMode KVCAMERA_SHOOTMODE_BULB = 3;        // a bulb exposure running
