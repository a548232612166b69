// The lock-order check: each thread keeps the camera locks it holds; a lock taken while one of
// the same or a later place is held (other than itself) is a fault of the caller.
#include "kvcamera/KVCameraLock.h"

#include <algorithm>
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

void RankedLock::EnterCriticalSection() {
    if (kChecked) check(*this);
    cs_.EnterCriticalSection();
    if (kChecked) held().push_back(this);
}

void RankedLock::LeaveCriticalSection() {
    if (kChecked) {
        std::vector<const RankedLock*>& locks = held();
        auto it = std::find(locks.rbegin(), locks.rend(), this);
        if (it != locks.rend()) locks.erase(std::next(it).base());
    }
    cs_.LeaveCriticalSection();
}

}  // namespace kvcamera
