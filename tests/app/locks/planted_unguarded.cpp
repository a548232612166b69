// Compiled by a test only, never linked: the sanitized clang build must refuse the one field
// used without its lock and accept the guarded uses of both lock kinds.
#include <mutex>

#include "kvcamera/KVCameraLock.h"
#include "kvos/korvlr_util.h"

class Guarded {
public:
    void guardedWell() {
        std::lock_guard held(section_);
        ++bySection_;
        std::lock_guard ranked(ranked_);
        ++byRanked_;
    }
    void triedWell() {
        if (!section_.try_lock()) return;
        ++bySection_;
        section_.unlock();
    }
    void planted() { ++unguarded_; }

private:
    KorvLRCriticalSection section_;
    kvcamera::RankedLock ranked_{kvcamera::LockRank::Leaf, "a leaf"};
    int bySection_ KV_GUARDED_BY(section_) = 0;
    int byRanked_ KV_GUARDED_BY(ranked_) = 0;
    int unguarded_ KV_GUARDED_BY(ranked_) = 0;
};
