/*
 * Two camera queries split by IsSupportReleaseEx: isReleasing can be true only with it,
 * bufferEnabling answers only without it.
 */
#include "kvpanes/SettingPaneState.h"
#include "qsdk/QSDK.h"

#include <cstdint>

namespace settingpane {

namespace {
}  // namespace

bool isReleasing(CKVCamera* camera) {
    // An unreadable status reads all bits set.
    return camera && camera->IsSupportReleaseEx() && (camera->GetReleaseStatus() & QSDK_RELSTATUS_BUSY) != 0;
}

std::optional<bool> bufferEnabling(CKVCamera* camera, bool disabled) {
    // No value means the question does not apply, unlike false.
    if (!camera || camera->IsSupportReleaseEx()) return std::nullopt;
    int64_t shot = 0, free = 0;
    camera->GetBufferCapacity(&shot, &free);
    return shot == 0 && !disabled;
}

}  // namespace settingpane
