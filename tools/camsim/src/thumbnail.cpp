// The camera's thumbnail of each still image: a small JPEG of the same pattern, described in
// the image's ObjectInfo and handed out by GetThumb. Live-view frames have none.
#include "camsim/device.h"
#include "camsim/imagegen.h"

namespace camsim {

namespace {
constexpr uint32_t kThumbWidth = 160, kThumbHeight = 120;
}  // namespace

void Device::addThumbnail(Object& o, uint32_t seed) {
    o.thumbWidth = kThumbWidth;
    o.thumbHeight = kThumbHeight;
    o.thumb = makeJpeg(kThumbWidth, kThumbHeight, seed, nullptr);
}

Outcome Device::getThumb(const Container& cmd) {
    if (cmd.params.empty()) return answer(cmd, ptp::InvalidParameter);
    for (auto& o : objects_) {
        if (o.handle != cmd.params[0]) continue;
        if (o.thumb.empty()) return answer(cmd, ptp::NoThumbnailPresent);
        Outcome out = answer(cmd, ptp::OK);
        out.data = o.thumb;
        return out;
    }
    return answer(cmd, ptp::InvalidObjectHandle);
}

}  // namespace camsim
