// What the camera does for the set-up operations written to the operation property: a card
// format empties that slot's card, a reset puts the settings back to their defaults.
#include <algorithm>

#include "camsim/device.h"

namespace camsim {

namespace {
constexpr int64_t kFormatSlot1 = 2;
constexpr int64_t kFormatSlot2 = 6;
constexpr int64_t kResetAll = 4;
constexpr int64_t kResetCustom = 5;
constexpr uint16_t kOperation = 0xD17F;
constexpr uint16_t kDateTime = 0x5011;
constexpr uint16_t kPriority = 0xD207;
}  // namespace

void Device::setupOperationLocked(int64_t op) {
    if (op == kFormatSlot1 || op == kFormatSlot2) {
        const size_t slot = op == kFormatSlot1 ? 0 : 1;
        if (slot >= storages_.size()) return;
        const uint32_t id = storages_[slot].id;
        // Objects made before any card was described belong to the first.
        auto onCard = [&](const StoredObject& o) { return o.storage == id || (slot == 0 && o.storage == 0); };
        objects_.erase(std::remove_if(objects_.begin(), objects_.end(), onCard), objects_.end());
        return;
    }
    if (op != kResetAll && op != kResetCustom) return;
    // The clock, the priority and the operation itself are not settings a reset touches.
    for (auto& [code, p] : props_) {
        if (!p.writable || p.isRaw() || code == kOperation || code == kDateTime || code == kPriority) continue;
        if (p.isText()) {
            if (p.curText == p.defText) continue;
            p.curText = p.defText;
            pushChangeLocked(code, 0);
        } else if (p.curInt != p.defInt) {
            p.curInt = p.defInt;
            pushChangeLocked(code, uint32_t(p.defInt));
        }
    }
}

}  // namespace camsim
