#pragma once
// What the live-view benchmarks share: the simulated camera's frames, 1024 x 680 JPEG whatever
// the live-view size property says.
#include "camsim/device.h"

namespace kvbench {

inline constexpr uint32_t kLiveFrameWidth = 1024, kLiveFrameHeight = 680;

inline void serveLargeLiveFrames(camsim::Device& dev) {
    camsim::Behaviour b = dev.behaviour();
    b.liveViewWidth = kLiveFrameWidth;
    b.liveViewHeight = kLiveFrameHeight;
    b.liveViewSizes.clear();
    dev.setBehaviour(b);
}

}  // namespace kvbench
