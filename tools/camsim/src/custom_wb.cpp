// What the camera does with its custom white-balance area 0xD18B ("x,y,size,mode,"): it is the
// area of the custom mode in use, so each custom mode keeps its own, a write reaches the mode in
// use, and a change of the white-balance mode to a custom one brings that mode's area forward
// (the description's default for a mode not yet used). Outside the custom modes the text stays.
#include "camsim/device.h"

namespace camsim {

namespace {
constexpr uint16_t kWhiteBalance = 0x5005;
constexpr uint16_t kCustomWBArea = 0xD18B;
bool isCustom(int64_t mode) { return mode >= 0x8008 && mode <= 0x800C; }
}  // namespace

void Device::followCustomWBLocked(uint16_t code) {
    if (code != kWhiteBalance && code != kCustomWBArea) return;
    auto it = props_.find(kCustomWBArea);
    if (it == props_.end() || !it->second.isText()) return;
    Property& area = it->second;
    const int64_t mode = intLocked(kWhiteBalance, 0);
    if (!isCustom(mode)) return;
    if (code == kCustomWBArea) {
        customWB_[mode] = area.curText;
        return;
    }
    auto kept = customWB_.find(mode);
    const std::string text = kept == customWB_.end() ? area.defText : kept->second;
    if (area.curText == text) return;
    area.curText = text;
    pushChangeLocked(kCustomWBArea, 0);
}

}  // namespace camsim
