#pragma once
// The camera object as the windows reach it: given at the launch, retired before the tether
// service deletes it. A use holds the retirement off until it ends, so a menu refresh on the
// main thread or a window's block on a worker never meets a freed camera object.
#include <cstdint>

#include "kvcamera/KVCallGate.h"
#include "kvcamera/KVTetherCamera.h"
#include "kvos/korvlr_util.h"
#include "kvos/thread_annotations.h"

class CameraAccess {
public:
    // The camera object while the use lasts, or null (none yet, or retired).
    class Use {
    public:
        IKVTetherCamera* operator->() const { return camera_; }
        IKVTetherCamera* get() const { return camera_; }
        explicit operator bool() const { return camera_ != nullptr; }

    private:
        friend class CameraAccess;
        kvcamera::CallGate::Pass pass_;
        IKVTetherCamera* camera_ = nullptr;
    };

    // Ignored once retired: a launch that lost the race with a shutdown gives nothing.
    void set(IKVTetherCamera* camera);
    Use use();
    // No use starts after it; returns once every use on another thread has ended.
    void retire();

private:
    KorvLRCriticalSection lock_;
    IKVTetherCamera* camera_ KV_GUARDED_BY(lock_) = nullptr;
    bool retired_ KV_GUARDED_BY(lock_) = false;
    kvcamera::CallGate gate_;
};
