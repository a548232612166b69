// The Win32-style OS layer: waits, events, threads, semaphores, mutexes, critical sections,
// files and modules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvos/korvlr_util.h"
#include "kvos/winos.h"
#include "kvplatform/runloop.h"
#include "scratch_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions, so 119.9 ms counts as 119 and falls short of a bound of 120. The
// steady clock keeps changes of the system time out of the result.
int64_t msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Keeps the given event set only after `delayMs`, from another thread.
std::thread setLater(HANDLE event, int delayMs) {
    // The captures are copies because the function returns before the thread is done. The caller
    // joins the thread before closing the event, or SetEvent could meet a closed handle.
    return std::thread([=] {
        Sleep(delayMs);
        SetEvent(event);
    });
}

int64_t returnArg(void* arg) { return reinterpret_cast<intptr_t>(arg); }

// Keeps a thread running until the test sets the event. The 7 is none of the wait results used
// here (0, 258, -1), so a wait on the thread handle that passed on the procedure's result would
// show.
int64_t waitOnEvent(void* arg) {
    WaitForSingleObject(static_cast<HANDLE>(arg), INFINITE);
    return 7;
}

}  // namespace

// Runs first: the module path of a fresh process is empty.
TEST(OsModulePath, EmptyBeforeSetThenCopiedWhole) {
    char buf[260];
    // The 'x' filling proves that the empty text below was written by the call and was not there
    // already.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetModuleFileName(nullptr, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_STREQ(GetModulePath(), "");

    SetModulePath("/app/Contents/Resources/KorvLR_Pro.bundle");
    EXPECT_STREQ(GetModulePath(), "/app/Contents/Resources/KorvLR_Pro.bundle");
    EXPECT_EQ(GetModuleFileName(nullptr, buf, sizeof buf), strlen("/app/Contents/Resources/KorvLR_Pro.bundle"));
    EXPECT_STREQ(buf, "/app/Contents/Resources/KorvLR_Pro.bundle");
    // The path has 41 characters, so this byte lies far behind its terminator. It began as 'x', so
    // a zero here means the calls wrote to the buffer's far end too.
    EXPECT_EQ(buf[259], '\0');

    // 259 bytes fit a 260-byte buffer; 260 do not, and no shortened path comes back.
    std::string fits(259, 'a'), tooLong(260, 'b');
    SetModulePath(fits.c_str());
    EXPECT_EQ(GetModuleFileName(nullptr, buf, sizeof buf), 259u);
    EXPECT_EQ(std::string(buf), fits);
    SetModulePath(tooLong.c_str());
    // The buffer still holds the 259 letters of the call before, so the empty text shows that a
    // path too long clears it.
    EXPECT_EQ(GetModuleFileName(nullptr, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
}

struct WaitCase {
    const char* name;
    // Builds the situation, runs the waits and returns their results in order.
    std::function<std::vector<int64_t>()> run;
    std::vector<int64_t> expected;
    // A lower bound alone: a slow machine may take longer without failing the case, and 0 leaves
    // the time unchecked.
    int64_t minElapsedMs;
};

TEST(OsWait, ResultsUnderContentionAndTimeOut) {
    // Each case makes and closes its own handles, so the order of the cases does not matter. In
    // the expected lists 0 is a wait that got its object, 258 a time-out and -1 a failed wait; a 1
    // comes from ReleaseMutex.
    const std::vector<WaitCase> cases = {
        {"null handle", [] { return std::vector<int64_t>{WaitForSingleObject(nullptr, 0),
                                                         WaitForSingleObject(nullptr, INFINITE)}; },
         {-1, -1}, 0},
        {"unsignalled event, time-out 0",
         [] {
             HANDLE e = CreateEvent(nullptr, 0, 0, nullptr);
             int64_t r = WaitForSingleObject(e, 0);
             CloseHandle(e);
             return std::vector<int64_t>{r};
         },
         {258}, 0},
        {"unsignalled event, time-out 120 ms",
         [] {
             HANDLE e = CreateEvent(nullptr, 1, 0, nullptr);
             int64_t r = WaitForSingleObject(e, 120);
             CloseHandle(e);
             return std::vector<int64_t>{r};
         },
         {258}, 120},
        {"auto-reset event set before the wait is consumed once",
         [] {
             HANDLE e = CreateEvent(nullptr, 0, 0, nullptr);
             SetEvent(e);
             // A braced list is evaluated from left to right: the first wait takes the signal and
             // gives 0, the second finds it gone and gives 258.
             std::vector<int64_t> r{WaitForSingleObject(e, 0), WaitForSingleObject(e, 0)};
             CloseHandle(e);
             return r;
         },
         {0, 258}, 0},
        {"manual-reset event stays signalled until reset",
         [] {
             HANDLE e = CreateEvent(nullptr, 1, 0, nullptr);
             SetEvent(e);
             // The endless wait returns because the first one left the event signalled; an event
             // that reset itself would hang the test here.
             std::vector<int64_t> r{WaitForSingleObject(e, 0), WaitForSingleObject(e, INFINITE)};
             ResetEvent(e);
             r.push_back(WaitForSingleObject(e, 0));
             CloseHandle(e);
             return r;
         },
         {0, 0, 258}, 0},
        {"endless wait ends when another thread sets the event",
         [] {
             HANDLE e = CreateEvent(nullptr, 0, 0, nullptr);
             std::thread t = setLater(e, 50);
             int64_t r = WaitForSingleObject(e, INFINITE);
             t.join();
             CloseHandle(e);
             return std::vector<int64_t>{r};
         },
         {0}, 50},
        {"timed wait ends when another thread sets the event",
         [] {
             HANDLE e = CreateEvent(nullptr, 0, 0, nullptr);
             std::thread t = setLater(e, 50);
             // The time-out is far beyond the 50 ms of the setter, so a 0 means the set ended the
             // wait, while a missed set would give 258 after a minute.
             int64_t r = WaitForSingleObject(e, 60000);
             t.join();
             CloseHandle(e);
             return std::vector<int64_t>{r};
         },
         {0}, 50},
        {"mutex held by another thread is acquired once released",
         [] {
             HANDLE m = CreateMutex();
             // Tells this thread that the other one owns the mutex. Without it this thread could
             // take the mutex first and nothing would be contended.
             HANDLE held = CreateEvent(nullptr, 1, 0, nullptr);
             std::thread t([&] {
                 WaitForSingleObject(m, INFINITE);
                 SetEvent(held);
                 Sleep(50);
                 ReleaseMutex(m);
             });
             WaitForSingleObject(held, INFINITE);
             std::vector<int64_t> r{WaitForSingleObject(m, INFINITE)};
             // The release result joins the list as a 1, which also shows that the wait made this
             // thread the owner, since a release by another thread is refused.
             r.push_back(ReleaseMutex(m));
             t.join();
             CloseHandle(held);
             CloseHandle(m);
             return r;
         },
         {0, 1}, 0},
        {"semaphore of count 0 blocks until released",
         [] {
             HANDLE s = CreateSemaphore(nullptr, 0, 9999, nullptr);
             std::thread t([&] {
                 Sleep(50);
                 ReleaseSemaphore(s, 1, nullptr);
             });
             int64_t r = WaitForSingleObject(s, INFINITE);
             t.join();
             CloseHandle(s);
             return std::vector<int64_t>{r};
         },
         {0}, 50},
        {"thread handle: running, then ended, then ended again",
         [] {
             HANDLE go = CreateEvent(nullptr, 1, 0, nullptr);
             HANDLE t = CreateThread(nullptr, 0, waitOnEvent, go, 0, nullptr);
             // The thread is blocked on "go", so this wait runs out after 30 ms with 258; that is
             // also where the case's minimum time comes from.
             std::vector<int64_t> r{WaitForSingleObject(t, 30)};
             SetEvent(go);
             r.push_back(WaitForSingleObject(t, INFINITE));
             // An ended thread stays signalled: a repeated wait has to answer 0 again, although a
             // pthread can be joined just once.
             r.push_back(WaitForSingleObject(t, 0));
             CloseHandle(t);
             CloseHandle(go);
             return r;
         },
         {258, 0, 0}, 30},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock starts before the case builds its handles and threads, so the delay of a
        // setter thread lies wholly inside the measured time.
        auto start = Clock::now();
        EXPECT_EQ(c.run(), c.expected);
        EXPECT_GE(msSince(start), c.minElapsedMs);
    }
}

TEST(OsWait, ManualResetEventWakesEveryWaiter) {
    HANDLE e = CreateEvent(nullptr, 1, 0, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(e, INFINITE) == 0) ++woken;
        });
    // Lets the threads reach their wait. The result does not hang on it: a thread that comes late
    // finds the manual-reset event still set.
    Sleep(30);
    SetEvent(e);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 6);
    CloseHandle(e);
}

TEST(OsWait, AutoResetEventReleasesOneWaiterPerSet) {
    HANDLE e = CreateEvent(nullptr, 0, 0, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(e, INFINITE) == 0) ++woken;
        });
    for (int i = 1; i <= 4; ++i) {
        // The next set must come after the last one was consumed. Two sets of an event that is
        // already signalled count as one, which would leave a waiter blocked and the join below
        // hanging.
        SetEvent(e);
        while (woken.load() < i) Sleep(1);
        // A set is consumed by exactly one waiter.
        Sleep(10);
        EXPECT_EQ(woken.load(), i);
    }
    for (auto& t : waiters) t.join();
    // Four sets met four waiters, so no signal is left over and the wait times out.
    EXPECT_EQ(WaitForSingleObject(e, 0), 258);
    CloseHandle(e);
}

TEST(OsSemaphore, ClosingWakesEveryWaiterWithFailure) {
    HANDLE s = CreateSemaphore(nullptr, 0, 9999, nullptr);
    std::atomic<int> failed{0};
    std::atomic<int> entered{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            ++entered;
            if (WaitForSingleObject(s, INFINITE) == -1) ++failed;
        });
    while (entered.load() < 3) Sleep(1);
    // The counter goes up before the wait, so a count of 3 means the threads are about to block.
    // The pause gives them time to be inside the wait when the handle is closed.
    Sleep(30);
    // A closed semaphore reports false, as the callers expect.
    EXPECT_EQ(CloseHandle(s), 0);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(failed.load(), 3);
}

TEST(OsSemaphore, NamedSemaphoreIsOwnerOnlyAndUnlinkedOnClose) {
    // The process id keeps test runs side by side from sharing a semaphore. On Linux the name
    // without its slash appears as a file "sem.<name>" in /dev/shm, which is what the stat calls
    // look at.
    std::string name = "/kvos_test_" + std::to_string(getpid());
    HANDLE s = CreateSemaphore(nullptr, 2, 9999, name.c_str());
    ASSERT_NE(s, nullptr);
    struct stat st{};
    ASSERT_EQ(stat(("/dev/shm/sem." + name.substr(1)).c_str(), &st), 0);
    // The mask picks the group's and others' permission bits; none may be set.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // The starting count of 2 pays for two waits without blocking and leaves 0.
    EXPECT_EQ(WaitForSingleObject(s, 0), 0);
    EXPECT_EQ(WaitForSingleObject(s, 0), 0);
    CloseHandle(s);
    EXPECT_NE(stat(("/dev/shm/sem." + name.substr(1)).c_str(), &st), 0);
    // The same name makes a new semaphore with the new count.
    s = CreateSemaphore(nullptr, 1, 9999, name.c_str());
    // The first semaphore was closed at count 0. Had it been opened again, this wait would time
    // out, as opening an existing semaphore ignores the starting count.
    EXPECT_EQ(WaitForSingleObject(s, 0), 0);
    EXPECT_EQ(ReleaseSemaphore(s, 1, nullptr), 1);
    EXPECT_EQ(WaitForSingleObject(s, 0), 0);
    CloseHandle(s);
}

// ThreadSanitizer reports the very unlocks that a mutex handle refuses; its build skips them.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRefusedUnlocksRun = false;
#else
// Guards the releases that must fail: one by a thread that is not the owner, one of a mutex nobody
// holds.
constexpr bool kRefusedUnlocksRun = true;
#endif

TEST(OsMutex, NotRecursiveAndReleasedOnlyByOwner) {
    HANDLE m = CreateMutex();
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), 0);
    // Taking it again fails rather than hanging.
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), -1);
    if (kRefusedUnlocksRun) {
        int other = -1;
        // The temporary thread is joined in the same statement, so "other" is written before it is
        // read. Its start value -1 tells a refused release (0) from one that never ran.
        std::thread([&] { other = ReleaseMutex(m); }).join();
        EXPECT_EQ(other, 0);
    }
    EXPECT_EQ(ReleaseMutex(m), 1);
    if (kRefusedUnlocksRun) EXPECT_EQ(ReleaseMutex(m), 0);
    EXPECT_EQ(CloseHandle(m), 1);
}

TEST(OsThread, RunsProcedureReportsCreationAndOutlivesItsHandle) {
    // Starts at 99 so that the 0 below must have been written by CreateThread. Win32 would store a
    // thread id there; this layer reports 0.
    DWORD created = 99;
    HANDLE t = CreateThread(nullptr, 0, returnArg, reinterpret_cast<void*>(5), 0, &created);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(created, 0u);
    DWORD code = 99;
    EXPECT_EQ(GetExitCodeThread(t, &code), 1);
    // The procedure returns 5, yet 0 is expected: the exit code given here is not the procedure's
    // result.
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(SetThreadPriority(t, 1), ESRCH);  // ended
    EXPECT_EQ(CloseHandle(t), 1);

    // Closing the handle while the thread still runs is allowed; the thread finishes on its own.
    HANDLE go = CreateEvent(nullptr, 1, 0, nullptr);
    HANDLE done = CreateEvent(nullptr, 1, 0, nullptr);
    // Lives on the test's stack while a thread without a handle uses it, so the test must not
    // return before that thread has set "done".
    struct Ctx {
        HANDLE go, done;
    } ctx{go, done};
    HANDLE t2 = _beginthreadex(nullptr, 0,
                               [](void* p) -> int64_t {
                                   auto* c = static_cast<Ctx*>(p);
                                   WaitForSingleObject(c->go, INFINITE);
                                   SetEvent(c->done);
                                   return 0;
                               },
                               &ctx, 0, nullptr);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(CloseHandle(t2), 1);
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(done, INFINITE), 0);
    // With its handle closed the thread cannot be waited for. The pause lets it get out of
    // SetEvent before the event is closed.
    Sleep(20);
    CloseHandle(go);
    CloseHandle(done);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(OsThread, ThreadFuncRunsTheProcedureOnceAndRefusesOtherHandles) {
    struct Ctx {
        HANDLE go;
        std::atomic<int> runs{0};
    } ctx{CreateEvent(nullptr, 1, 0, nullptr)};
    auto proc = [](void* p) -> int64_t {
        auto* c = static_cast<Ctx*>(p);
        // Counted before the wait, so the test can tell that the procedure has begun while "go"
        // still holds it.
        ++c->runs;
        WaitForSingleObject(c->go, INFINITE);
        return 9;
    };
    HANDLE t = CreateThread(nullptr, 0, proc, &ctx, 0, nullptr);
    ASSERT_NE(t, nullptr);
    while (ctx.runs.load() == 0) Sleep(1);
    // The thread's own start already runs the procedure: a second start returns at once.
    EXPECT_EQ(ThreadFunc(t), nullptr);
    // Still a time-out: the second start neither ended the running procedure nor waited for it.
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    SetEvent(ctx.go);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), 0);
    EXPECT_EQ(ThreadFunc(t), nullptr);
    EXPECT_EQ(ctx.runs.load(), 1);
    EXPECT_EQ(CloseHandle(t), 1);

    HANDLE event = CreateEvent(nullptr, 0, 0, nullptr);
    EXPECT_EQ(ThreadFunc(nullptr), nullptr);
    // An event is a valid handle of the wrong kind. It must be refused without being signalled,
    // which the wait below checks.
    EXPECT_EQ(ThreadFunc(event), nullptr);
    EXPECT_EQ(ThreadFunc(INVALID_HANDLE_VALUE), nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // untouched
    CloseHandle(event);
    CloseHandle(ctx.go);
}

TEST(OsCriticalSection, RecursiveForItsOwnerOnly) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // The start value -1 is neither EBUSY nor 0, so a try that never ran cannot pass for either
    // answer.
    int busy1 = -1, busy2 = -1, free = -1;
    std::thread([&] {
        EXPECT_EQ(EnterCriticalSection(&cs), 0);
        EXPECT_EQ(EnterCriticalSection(&cs), 0);
        EXPECT_EQ(LeaveCriticalSection(&cs), 0);
        // Two enters and one leave keep the section held once, so the try fails with EBUSY. It
        // comes from a fresh thread because the owner itself would get in again.
        std::thread([&] { busy1 = pthread_mutex_trylock(&cs); }).join();
        EXPECT_EQ(LeaveCriticalSection(&cs), 0);
        std::thread([&] {
            free = pthread_mutex_trylock(&cs);
            if (free == 0) pthread_mutex_unlock(&cs);
        }).join();
        busy2 = 0;
    }).join();
    EXPECT_EQ(busy1, EBUSY);
    EXPECT_EQ(free, 0);
    EXPECT_EQ(busy2, 0);
    DeleteCriticalSection(&cs);
}

TEST(OsCriticalSection, MainThreadKeepsItsRunLoopTurningWhileWaiting) {
    ASSERT_TRUE(kvp::isMainThread());
    KorvLRCriticalSection lock;
    HANDLE held = CreateEvent(nullptr, 1, 0, nullptr);
    HANDLE release = CreateEvent(nullptr, 1, 0, nullptr);
    std::thread worker([&] {
        lock.EnterCriticalSection();
        SetEvent(held);
        // Only a timer on the main run loop lets go of the lock.
        WaitForSingleObject(release, INFINITE);
        lock.LeaveCriticalSection();
    });
    // The worker must own the lock first; otherwise the main thread would get it free, before the
    // timer could fire.
    WaitForSingleObject(held, INFINITE);
    std::atomic<bool> fired{false};
    // Added before the main thread asks for the lock, as the way out of a closed circle: the
    // worker waits for "release", the timer sets it, and the timer needs the main run loop. An
    // enter that simply blocked would hang the test.
    kvp::RunLoop::main().addTimer(kvp::Millis(30), [&] {
        fired = true;
        SetEvent(release);
    });
    EXPECT_EQ(lock.EnterCriticalSection(), 0);
    EXPECT_TRUE(fired.load());
    EXPECT_EQ(lock.LeaveCriticalSection(), 0);
    worker.join();
    CloseHandle(held);
    CloseHandle(release);
}

// The lockable face: the standard guards take the section, the main thread still turns its run
// loop while a guard waits, and try_lock answers at once on every thread.
TEST(OsCriticalSection, LockableThroughTheStandardGuards) {
    ASSERT_TRUE(kvp::isMainThread());
    KorvLRCriticalSection lock;
    HANDLE held = CreateEvent(nullptr, 1, 0, nullptr);
    HANDLE release = CreateEvent(nullptr, 1, 0, nullptr);
    bool triedWhileHeld = true;
    std::thread worker([&] {
        {
            std::unique_lock<KorvLRCriticalSection> guard(lock);
            EXPECT_TRUE(lock.try_lock());  // its owner enters again
            // Undoes the extra entry of try_lock. Left out, the section would stay held after the
            // guard's end and the main thread would never get it.
            lock.unlock();
            SetEvent(held);
            WaitForSingleObject(release, INFINITE);
        }
    });
    WaitForSingleObject(held, INFINITE);
    // The main thread must get its refusal at once here: the timer that frees the lock is not
    // added yet, so a try that waited would never return.
    triedWhileHeld = lock.try_lock();
    std::atomic<bool> fired{false};
    kvp::RunLoop::main().addTimer(kvp::Millis(30), [&] {
        fired = true;
        SetEvent(release);
    });
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(fired.load());
    }
    worker.join();
    EXPECT_FALSE(triedWhileHeld);
    // Shows that both guards let go in full. A new thread has to ask, since the main thread could
    // enter again even if it still held the lock.
    std::thread([&] {
        EXPECT_TRUE(lock.try_lock());
        lock.unlock();
    }).join();
    EXPECT_EQ(TryEnterCriticalSection(nullptr), 0);
    CloseHandle(held);
    CloseHandle(release);
}

TEST(OsFile, CreateWriteReadSizeFlushDelete) {
    ScratchDir dir;
    std::string path = dir.file("f.bin");
    EXPECT_EQ(CreateFile(path.c_str(), O_RDONLY, 0, nullptr, 0, 0, nullptr), INVALID_HANDLE_VALUE);

    // The arguments stand in Win32's places but carry POSIX values: open flags as the access and
    // O_CREAT as the disposition. Without O_CREAT the call above fails on the absent file.
    HANDLE f = CreateFile(path.c_str(), O_RDWR, 0600, nullptr, O_CREAT, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    int64_t n = 0;
    EXPECT_EQ(WriteFile(f, "abcdef", 6, &n, nullptr), 1);
    EXPECT_EQ(n, 6);
    int dummy = 0;
    // A marker: the refused write must leave the count alone, so it still reads 42 afterwards.
    n = 42;
    EXPECT_EQ(WriteFile(f, "x", 1, &n, &dummy), 0);  // overlapped writes are refused
    EXPECT_EQ(n, 42);
    EXPECT_EQ(WriteFile(nullptr, "x", 1, &n, nullptr), 0);
    DWORD high = 9;
    // Six bytes, so the refused writes added nothing to the file. The high half is overwritten
    // with 0 and does not keep its 9.
    EXPECT_EQ(GetFileSize(f, &high), 6u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(FlushFileBuffers(f), 1);
    EXPECT_EQ(FlushFileBuffers(nullptr), 0);
    EXPECT_EQ(CloseHandle(f), 1);

    f = CreateFile(path.c_str(), O_RDONLY, 0, nullptr, 0, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The zeros supply the terminator behind the six bytes read, which the text comparison needs.
    char buf[16] = {};
    EXPECT_EQ(ReadFile(f, buf, sizeof buf, &n, nullptr), 1);
    EXPECT_EQ(n, 6);
    EXPECT_STREQ(buf, "abcdef");
    // The end of the file is a success with a count of 0, so a reading loop has to look at the
    // count and not at the result alone.
    EXPECT_EQ(ReadFile(f, buf, sizeof buf, &n, nullptr), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(CloseHandle(f), 1);
    EXPECT_EQ(CloseHandle(nullptr), 0);
    EXPECT_EQ(CloseHandle(INVALID_HANDLE_VALUE), 0);

    EXPECT_EQ(DeleteFile(path.c_str()), 1);
    EXPECT_EQ(DeleteFile(path.c_str()), 0);
    char copy[4] = {};
    // The four bytes take in the terminator of "xyz".
    RtlCopyMemory(copy, "xyz", 4);
    EXPECT_STREQ(copy, "xyz");
}

TEST(OsTempPath, FromTmpdirOrTmp) {
    char buf[64];
    unsetenv("TMPDIR");
    EXPECT_EQ(GetTempPath(sizeof buf, buf), 4u);
    EXPECT_STREQ(buf, "/tmp");
    setenv("TMPDIR", "/var/scratch", 1);
    // The length leaves out the terminator, and the folder comes back without a closing slash, so
    // a caller has to add one before a file name.
    EXPECT_EQ(GetTempPath(sizeof buf, buf), 12u);
    EXPECT_STREQ(buf, "/var/scratch");
    // Too small a buffer gives an empty text, never a shortened folder.
    EXPECT_EQ(GetTempPath(5, buf), 0u);
    EXPECT_STREQ(buf, "");
    unsetenv("TMPDIR");
}

TEST(OsSleep, SleepsAtLeastTheTime) {
    auto start = Clock::now();
    // More than a second, so both parts of the time count: losing the rest would give 1000 ms,
    // losing the whole second 100.
    EXPECT_EQ(Sleep(1100), 0);
    EXPECT_GE(msSince(start), 1100);
}

TEST(OsModule, LoadsTheSessionBundleWithItsOwnCopyOfTheLayer) {
    std::string bundle = KV_SESSION_APP_DIR "/Contents/Resources/KorvLR_Pro.bundle";
    EXPECT_EQ(LoadLibrary("/nonexistent/X.bundle"), nullptr);
    HMODULE m = LoadLibrary(bundle.c_str());
    ASSERT_NE(m, nullptr);
    // Looked up by their plain names, so these functions must stay exported from the bundle with C
    // linkage; a mangled or hidden one gives null.
    for (const char* name : {"CreateThread", "WaitForSingleObject", "GetPrivateProfileString",
                             "WritePrivateProfileString", "debugmsg", "InitLogFile", "ReadProperty", "WriteProperty",
                             "SetKorvLROption", "CopySettingsFiles", "GetModuleFileName", "ThreadFunc",
                             "ReadUseSerialTag"})
        EXPECT_NE(GetProcAddress(m, name), nullptr) << name;
    EXPECT_EQ(GetProcAddress(m, "NoSuchFunction"), nullptr);

    // The bundle keeps its own module path.
    SetModulePath("/host/path");
    auto setPath = reinterpret_cast<void (*)(const char*)>(GetProcAddress(m, "SetModulePath"));
    auto getPath = reinterpret_cast<const char* (*)()>(GetProcAddress(m, "GetModulePath"));
    ASSERT_TRUE(setPath && getPath);
    setPath(bundle.c_str());
    EXPECT_EQ(std::string(getPath()), bundle);
    EXPECT_STREQ(GetModulePath(), "/host/path");
    // Comes after the last call through setPath and getPath, which point into the module and must
    // not be used once it is unloaded.
    EXPECT_EQ(FreeLibrary(m), 1);
}
