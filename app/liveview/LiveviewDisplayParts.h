#pragma once
// What the live-view panel's update files share: the includes, the waits and levels, the picture
// and file helpers.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraClock.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlGuideline.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlOverlaySetting.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvliveview/KVTCtrlHistogram.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveview/OverlayFile.h"
#include "kvliveviewui/Liveview.h"
#include "kvos/korvlr_util.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvplatform/runloop.h"
#include "kvui/application.h"

using kvui::Image;
using kvui::Point;
using kvui::Rect;

namespace liveviewdisplay {
constexpr const char* kLog = "Liveview";
constexpr int64_t kLiveViewWaitMs = 10000;   // 1026's wait for live view
constexpr int64_t kNavigatorWaitMs = 5000;   // the navigator's live flag, before a captured image
constexpr int64_t kSliceMs = 10;
using overlayfile::kMaxOverlayBytes;
const uint8_t kWhiteWarnColor[3] = {255, 0, 0}, kBlackWarnColor[3] = {0, 0, 255};
constexpr uint32_t kWhiteWarnLevel = 250, kBlackWarnLevel = 5;

// A picture with pixels of its own, for painting into.
inline Image pixelCopy(const Image& image) {
    Image copy(image.pixelsWide(), image.pixelsHigh(), image.hasAlpha());
    const size_t row = size_t(std::min(image.bytesPerRow(), copy.bytesPerRow()));
    uint8_t* to = copy.mutableBitmapData();
    const uint8_t* from = image.bitmapData();
    if (!to || !from) return Image();
    for (int y = 0; y < image.pixelsHigh(); ++y)
        std::memcpy(to + size_t(y) * size_t(copy.bytesPerRow()), from + size_t(y) * size_t(image.bytesPerRow()), row);
    return copy;
}

inline int64_t nowMicros() { return CKVCamera::GetClock().NowMicros(); }

using overlayfile::overlayFile;
}  // namespace liveviewdisplay
