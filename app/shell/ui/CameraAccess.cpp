#include "kvshellui/CameraAccess.h"

#include <mutex>

namespace {
constexpr uintptr_t kUse = 1;
}

void CameraAccess::set(IKVTetherCamera* camera) {
    std::lock_guard<KorvLRCriticalSection> g(lock_);
    if (!retired_) camera_ = camera;
}

CameraAccess::Use CameraAccess::use() {
    Use u;
    std::lock_guard<KorvLRCriticalSection> g(lock_);
    if (!camera_) return u;
    // Marked under the lock, so a retirement after it waits for this use.
    u.pass_ = gate_.Enter(kUse);
    u.camera_ = camera_;
    return u;
}

void CameraAccess::retire() {
    {
        std::lock_guard<KorvLRCriticalSection> g(lock_);
        retired_ = true;
        camera_ = nullptr;
    }
    gate_.WaitOut(kUse);
}
