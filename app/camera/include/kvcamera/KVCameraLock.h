#pragma once
// A lock of the camera object with its place in the one lock order. In test builds taking a
// lock against the order aborts, naming both locks; taking a lock the thread already holds is
// always allowed (every lock is recursive).
#include <cstdint>
#include <mutex>

#include "kvos/korvlr_util.h"

namespace kvcamera {

// The order, first to last. Locks outside the camera object sit between them as noted: (the
// live view's click lock, held around a click operation's camera work); backup locks 3, 2, 1;
// the bulb lock; (the tether service's shot lock); the poll-stop lock with its flag; backup
// lock 0; (the session's backup sections 0 and 1); the capability-cache
// lock; the poll-list lock; (the per-model object's lock); the tether service's locks: the
// announcing lock, the connect lock, the reading flag's lock, the device-id lock, the capture
// registry's lock and the service's three small locks (shot threads, last condition, parked
// shutdown). A leaf is taken last of all and nothing is taken while one is held: the snapshot,
// listener, per-model pointer, focus-setting and DriveMode cache locks.
//
// Why 3, 2, 1 before the poll-stop hand-over: kind 7 waits for the image reader (1), a shot
// (2) and the shutdown (3), and each of those may write, which takes the poll-stop lock and
// backup lock 0. Had kind 7 held backup lock 0 while it waited, a writer, a poll stopper or a
// shot thread holding its own lock would wait for it in turn.
enum class LockRank : int32_t {
    LiveviewClick = 5,
    Backup3 = 10,
    Backup2 = 20,
    Backup1 = 30,
    Bulb = 35,
    PollStop = 40,
    Backup0 = 50,
    CapabilityCache = 60,
    PollList = 70,
    ServiceAnnouncing = 79,
    ServiceConnect = 80,
    ServiceReading = 81,
    ServiceDeviceID = 82,
    ServiceRegistry = 83,
    ServiceShotThreads = 84,
    ServiceLastCondition = 85,
    ServiceShutdownCallback = 86,
    Leaf = 1000,
};

// Lockable, so the standard guards take it (the order is checked either way).
class KV_CAPABILITY("mutex") RankedLock {
public:
    RankedLock(LockRank rank, const char* name) : rank_(rank), name_(name) {}
    RankedLock(const RankedLock&) = delete;
    RankedLock& operator=(const RankedLock&) = delete;

    // The inner section is taken and let go in these, which the analysis cannot follow.
    void EnterCriticalSection() KV_ACQUIRE() KV_NO_THREAD_SAFETY_ANALYSIS;
    void LeaveCriticalSection() KV_RELEASE() KV_NO_THREAD_SAFETY_ANALYSIS;
    void lock() KV_ACQUIRE() { EnterCriticalSection(); }
    void unlock() KV_RELEASE() { LeaveCriticalSection(); }
    // Never waits, so it cannot close a cycle: taken in any order.
    bool try_lock() KV_TRY_ACQUIRE(true) KV_NO_THREAD_SAFETY_ANALYSIS;
    LockRank rank() const { return rank_; }
    const char* name() const { return name_; }

private:
    KorvLRCriticalSection cs_;
    LockRank rank_;
    const char* name_;
};

// Whether this build checks the order.
bool LockRanksChecked();

// Test builds only: every step of a ranked lock is told to the observer on the thread that
// takes it (Entering before it may wait, Entered once held, Left as it is let go). Null stops it.
// The observer must not take a ranked lock.
enum class LockStep { Entering, Entered, Left };
using LockObserver = void (*)(const RankedLock& lock, LockStep step);
void SetLockObserver(LockObserver observer);

}  // namespace kvcamera

KV_ANNOTATED_LOCK_GUARD(kvcamera::RankedLock)
