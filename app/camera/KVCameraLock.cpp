// The lock-order check: each thread keeps the camera locks it holds; a lock taken while one of
// the same or a later place is held (other than itself) is a fault of the caller.
#include "kvcamera/KVCameraLock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kvcamera {
namespace {

#ifdef KV_CAMERA_LOCK_RANKS
constexpr bool kChecked = true;
#else
constexpr bool kChecked = false;
#endif

std::vector<const RankedLock*>& held() {
    thread_local std::vector<const RankedLock*> locks;
    return locks;
}

std::atomic<LockObserver> g_observer{nullptr};

void tell(const RankedLock& lock, LockStep step) {
    if (LockObserver o = g_observer.load()) o(lock, step);
}

void check(const RankedLock& taking) {
    const std::vector<const RankedLock*>& locks = held();
    if (std::find(locks.begin(), locks.end(), &taking) != locks.end()) return;  // re-entry
    for (const RankedLock* h : locks) {
        if (h->rank() < taking.rank()) continue;
        std::fprintf(stderr, "lock order: taking \"%s\" while holding \"%s\"\n", taking.name(), h->name());
        std::abort();
    }
}

}  // namespace

bool LockRanksChecked() { return kChecked; }

void SetLockObserver(LockObserver observer) {
    if (kChecked) g_observer.store(observer);
}

void RankedLock::EnterCriticalSection() {
    if (kChecked) {
        check(*this);
        tell(*this, LockStep::Entering);
    }
    cs_.EnterCriticalSection();
    if (kChecked) {
        held().push_back(this);
        tell(*this, LockStep::Entered);
    }
}

bool RankedLock::try_lock() {
    if (!cs_.try_lock()) return false;
    if (kChecked) {
        held().push_back(this);
        tell(*this, LockStep::Entered);
    }
    return true;
}

void RankedLock::LeaveCriticalSection() {
    if (kChecked) {
        std::vector<const RankedLock*>& locks = held();
        auto it = std::find(locks.rbegin(), locks.rend(), this);
        if (it != locks.rend()) locks.erase(std::next(it).base());
        tell(*this, LockStep::Left);  // before: once let go, another thread may end its owner
    }
    cs_.LeaveCriticalSection();
}

}  // namespace kvcamera
