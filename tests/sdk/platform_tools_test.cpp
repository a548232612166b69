// The platform tools: strings, waits, the event waiter, threads, the named lock, memory.
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "kvplatform/runloop.h"
#include "sdkframe/PlatformDependent.h"

using namespace std::chrono_literals;

// Checks the platform tools against exact results, from text helpers up to threads and a
// system-wide lock. Where timing would make a test slow or vague, a slice runner, sleeper or clock
// is injected; the remaining waits use real threads, the run loop and real time. Thread bodies get
// a struct on the test's stack that points back to their tool and reports through atomics, so the
// thread must be joined before that struct goes out of scope. The lock tests look at the
// semaphore's file in /dev/shm, which ties them to Linux.
TEST(StringTool, GetField) {
    CToolString s;
    const struct {
        const char* text;
        int index;
        size_t len;
        const char* out;  // null: out left unchanged
    } rows[] = {
        {"a,b,c", 0, 1, "a"}, {"a,b,c", 2, 1, "c"}, {"a,b,c", 3, 0, nullptr}, {"abc", 0, 3, "abc"},
        {"abc", 1, 0, nullptr}, {"a,,c", 1, 0, ""},  {"12,345,", 2, 0, ""},     {"", 0, 0, ""},
    };
    for (const auto& r : rows) {
        // The preset tells a missing field from an empty one. Both return 0, but index 1 of "a,,c"
        // must write an empty string, while index 3 of "a,b,c" must leave "keep" alone.
        char out[8] = "keep";
        EXPECT_EQ(s.GetField(r.text, ',', r.index, out, sizeof out), r.len) << r.text << " " << r.index;
        EXPECT_STREQ(out, r.out ? r.out : "keep") << r.text << " " << r.index;
    }
    char small[3];
    EXPECT_EQ(s.GetField("abcdef,x", ',', 0, small, sizeof small), 2u);  // bounded by the room
    EXPECT_STREQ(small, "ab");
}

TEST(StringTool, BoundedCopiesAndConversions) {
    CToolString s;
    char buf[6];
    EXPECT_STREQ(s.StrCopy(buf, sizeof buf, "abcdefgh"), "abcde");
    // The fill makes a stray terminator visible: after three characters are copied, byte 3 must
    // still be 'x'. In that state the buffer is not a valid C string, hence memcmp.
    std::memset(buf, 'x', sizeof buf);
    s.StrCopy(buf, sizeof buf, "abc", 3);  // count reached: no terminator written
    EXPECT_EQ(std::memcmp(buf, "abcx", 4), 0);
    // Here the source ends before the count does, so the terminator is written.
    s.StrCopy(buf, sizeof buf, "ab", 3);
    EXPECT_STREQ(buf, "ab");
    s.StrCopy(buf, sizeof buf, "ab");
    // The size is that of the whole buffer, not the room left: "ab" plus "cdefg" in six bytes
    // keeps five characters and the terminator.
    EXPECT_STREQ(s.AppendStr(buf, sizeof buf, "cdefg"), "abcde");
    char fmt[8];
    // The result is the full length, as with snprintf: 9 for "ZRM9A:123", though only seven
    // characters fit. A result of at least the buffer size means the text was cut.
    EXPECT_EQ(s.StrWithFormat(fmt, sizeof fmt, "%s:%s", "ZRM9A", "123"), 9);
    EXPECT_STREQ(fmt, "ZRM9A:1");
    char num[CToolString::INT_STR_SIZE];
    EXPECT_STREQ(s.IntToStr(-2147483647 - 1, num), "-2147483648");
    EXPECT_STREQ(s.UIntToStr(4294967295u, num), "4294967295");
    EXPECT_EQ(s.StrToInt("-42x"), -42);
    EXPECT_EQ(s.StrToUInt("42"), 42u);
    // The count of 8 exceeds both the text and the buffer. Only the returned size is checked, so
    // don't rely on a terminator in a full buffer.
    char mb[4];
    EXPECT_EQ(s.UnicodeToChar(nullptr, mb, sizeof mb, L"abcdef", 8), 4u);  // never beyond dstSize
    EXPECT_STREQ(s.StrFind("xyz", "y"), "yz");
    EXPECT_EQ(s.StrFind("xyz", "q"), nullptr);
}

TEST(UtilityTool, WaitRunsTenMillisecondSlices) {
    CToolUtilityForMac u;
    std::vector<kvsdk::Millis> slices;
    int sleeps = 0;
    // Neither hook waits, so the 600 ms row takes no real time.
    u.SetSliceRunner([&](kvsdk::Millis m) { slices.push_back(m); });
    u.SetSleeper([&](std::chrono::microseconds us) {
        EXPECT_EQ(us, 10000us);
        ++sleeps;
    });
    // Times round up to whole 10 ms slices: 11 ms takes two, and 0 takes none.
    const struct {
        unsigned long ms;
        size_t slices;
    } rows[] = {{0, 0}, {5, 1}, {10, 1}, {11, 2}, {600, 60}};
    for (const auto& r : rows) {
        slices.clear();
        u.Wait(r.ms);
        EXPECT_EQ(slices.size(), r.slices) << r.ms;
        for (auto m : slices) EXPECT_EQ(m, 10ms);
    }
    slices.clear();
    u.WaitSub(25);
    EXPECT_EQ(slices.size(), 3u);
    // The counter was never reset, so 3 also proves that the Wait calls above did not use the
    // sleeper.
    EXPECT_EQ(sleeps, 3);
}

TEST(UtilityTool, WaitReallyWaitsOnAnIdleRunLoop) {
    CToolUtilityForMac u;
    auto start = std::chrono::steady_clock::now();
    // Nothing is injected here. A run loop with nothing to do must not cut the wait short; only
    // the lower bound is checked, since a busy machine may overshoot.
    u.Wait(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(UtilityTool, VersionStringWithoutBundle) {
    CToolUtilityForMac u;
    char version[32] = "x", path[16] = "x";
    EXPECT_TRUE(u.GetVersionString(nullptr, version, sizeof version, path, sizeof path));
    EXPECT_STREQ(version, " 0000/00/00");
    EXPECT_STREQ(path, "");
}

TEST(WaitPTPEvent, ReleaseEndsAnEndlessWait) {
    CToolWaitPTPEventForMac w;
    w.PrepareWaitPTPEvent(0xC006);
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        w.ReleasePTPEventWait();
    });
    // A release gives 0, the same result as an arrived event; a time-out gives 2.
    EXPECT_EQ(w.WaitPTPEvent(CToolWaitPTPEvent::INFINITE_TIME_OUT), 0);
    releaser.join();
}

TEST(WaitPTPEvent, OnlyTheAwaitedCodeEndsTheWait) {
    CToolWaitPTPEventForMac w;
    w.PrepareWaitPTPEvent(0x4002);
    w.PrepareWaitPTPEvent(0xC006);  // armed already: keeps 0x4002
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        EXPECT_EQ(w.WaitPTPEvent(CToolWaitPTPEvent::INFINITE_TIME_OUT), 0);
        ended = true;
    });
    // The waiter may or may not be inside its wait yet; the wrong code must not end it in either
    // case. The pause gives a false wake-up time to show.
    w.ReceivePTPEvent(0xC006);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(ended.load());
    w.ReceivePTPEvent(0x4002);
    waiter.join();
    EXPECT_TRUE(ended.load());
    // The received code stays: a later wait on the same waiter ends at once.
    EXPECT_EQ(w.WaitPTPEvent(0), 0);
}

TEST(WaitPTPEvent, TimeOutCountsElapsedTime) {
    CToolWaitPTPEventForMac w;
    w.PrepareWaitPTPEvent(0xC006);
    // An injected clock that runs 100 ms per reading: a 1000-ms time-out ends after ~10 slices.
    auto t = std::chrono::steady_clock::now();
    int readings = 0;
    w.SetClock([&] {
        ++readings;
        return t + std::chrono::milliseconds(100) * readings;
    });
    EXPECT_EQ(w.WaitPTPEvent(1000), 2);
    EXPECT_GE(readings, 10);
    // Unarmed: nothing is awaited, so nothing arrives.
    CToolWaitPTPEventForMac idle;
    // Code 0 must not match by accident when no code has been armed.
    idle.ReceivePTPEvent(0);
    EXPECT_EQ(idle.WaitPTPEvent(10), 2);
}

TEST(WaitPTPEvent, OnTheMainThreadAnEventFromTheRunLoopIsServed) {
    // Fatal on purpose: the endless wait below relies on this thread's run loop being served. A
    // wait that merely blocked would never let the timer fire, and the test would hang.
    ASSERT_TRUE(kvp::isMainThread());
    CToolWaitPTPEventForMac w;
    w.PrepareWaitPTPEvent(0xC006);
    // Delivered by the waiting thread's own run loop, inside the wait.
    kvp::RunLoop::current().addTimer(15ms, [&] { w.ReceivePTPEvent(0xC006); });
    EXPECT_EQ(w.WaitPTPEvent(CToolWaitPTPEvent::INFINITE_TIME_OUT), 0);
}

namespace {
struct Poller {
    CToolThreadForMac* tool;
    std::atomic<int> rounds{0};
    std::atomic<bool> finished{false};
};
// Loops until WaitForStop reports a stop request. The finished flag is set last, so seeing it
// after the join proves the body returned by itself and was not cut off.
unsigned int PollBody(void* arg) {
    auto* p = static_cast<Poller*>(arg);
    while (!p->tool->WaitForStop(600)) ++p->rounds;
    p->finished = true;
    return 0;
}
}  // namespace

TEST(ThreadTool, StopsCooperativelyAndJoins) {
    CToolThreadForMac never;
    EXPECT_FALSE(never.TerminateThread());

    auto* tool = new CToolThreadForMac;
    Poller p{tool};
    ASSERT_TRUE(tool->CreateThread(&PollBody, &p));
    EXPECT_FALSE(tool->CreateThread(&PollBody, &p));  // one thread per tool
    EXPECT_TRUE(tool->TerminateThread());             // wakes the 600-ms wait and joins
    EXPECT_TRUE(p.finished.load());
    delete tool;
}

TEST(ThreadTool, DeletingTheToolStopsItsThreadFirst) {
    auto* tool = new CToolThreadForMac;
    Poller p{tool};
    ASSERT_TRUE(tool->CreateThread(&PollBody, &p));
    delete tool;  // the body's data (p) is still alive here, and the thread is gone after
    EXPECT_TRUE(p.finished.load());
}

namespace {
// The answer starts at -1 so that a body that never ran differs from a refused stop (0) and an
// accepted one (1).
struct SelfStopper {
    CToolThreadForMac* tool;
    std::atomic<int> answer{-1};
    std::atomic<bool> current{false};
    std::atomic<bool> finished{false};
};
// Joining itself would deadlock, so the stop must return false here yet leave the request set,
// which WaitForStop(0) then sees.
unsigned int SelfStopBody(void* arg) {
    auto* p = static_cast<SelfStopper*>(arg);
    p->current = p->tool->IsCurrentThread();
    p->answer = p->tool->TerminateThread() ? 1 : 0;
    // Still running and still joinable: the stop only asked.
    EXPECT_TRUE(p->tool->WaitForStop(0));
    p->finished = true;
    return 0;
}
}  // namespace

// A stop asked by the thread itself refuses and never detaches: the owner joins it later.
TEST(ThreadTool, StopFromItsOwnBodyRefusesAndTheOwnerJoins) {
    auto* tool = new CToolThreadForMac;
    SelfStopper p{tool};
    EXPECT_FALSE(tool->IsCurrentThread());
    ASSERT_TRUE(tool->CreateThread(&SelfStopBody, &p));
    // This may run before or after the body's own stop call; the expected results are the same in
    // both orders.
    EXPECT_TRUE(tool->TerminateThread());  // joins
    EXPECT_TRUE(p.finished.load());
    EXPECT_TRUE(p.current.load());
    EXPECT_EQ(p.answer.load(), 0);
    delete tool;
}

TEST(NamedLock, ExclusiveOwnerOnlyAndSafeName) {
    // Slashes, the space and the newline each become an underscore. The process id keeps parallel
    // runs from sharing a name.
    std::string name = CToolMutexForMac::OpenLockName("ZRM9A", ("../x/ y\n" + std::to_string(getpid())).c_str());
    EXPECT_EQ(name, "/ZRM9A:.._x__y_" + std::to_string(getpid()));
    EXPECT_EQ(name.find('/', 1), std::string::npos);
    // Linux limits semaphore names to 251 characters, since the "sem." file prefix uses four of
    // the 255 allowed.
    EXPECT_LE(CToolMutexForMac::OpenLockName("A", std::string(400, 'z').c_str()).size(), 251u);

    CToolMutexForMac m;
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_EQ(m.CreateMutex(name.c_str(), &first), 0);
    ASSERT_NE(first, CToolMutexForMac::FailureValue());
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm/sem." + name.substr(1)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A taken name still returns 0, so callers must compare the handle with FailureValue to learn
    // whether they hold the lock.
    EXPECT_EQ(m.CreateMutex(name.c_str(), &second), 0);  // exists: the failure value, no error
    EXPECT_EQ(second, CToolMutexForMac::FailureValue());
    EXPECT_EQ(m.ReleaseMutex(second), 0);
    EXPECT_EQ(::stat(("/dev/shm/sem." + name.substr(1)).c_str(), &st), 0);  // the holder's, untouched
    EXPECT_EQ(m.ReleaseMutex(first), 0);
    sem_unlink(name.c_str());
}

TEST(NamedLock, ReleaseRemovesTheNameSoItCanBeCreatedAgain) {
    const std::string name = CToolMutexForMac::OpenLockName("ZRM9A", ("again-" + std::to_string(getpid())).c_str());
    const std::string file = "/dev/shm/sem." + name.substr(1);
    CToolMutexForMac m;
    // Repeating exposes a leftover name: if a release kept it, the next round would get the
    // failure value.
    for (int round = 0; round < 3; ++round) {
        void* h = nullptr;
        EXPECT_EQ(m.CreateMutex(name.c_str(), &h), 0);
        ASSERT_NE(h, CToolMutexForMac::FailureValue()) << round;
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(m.ReleaseMutex(h), 0);
        EXPECT_NE(::stat(file.c_str(), &st), 0) << round;
    }
    // Without a leading slash the same system name is made and removed.
    void* h = nullptr;
    EXPECT_EQ(m.CreateMutex(name.c_str() + 1, &h), 0);
    ASSERT_NE(h, CToolMutexForMac::FailureValue());
    EXPECT_EQ(m.ReleaseMutex(h), 0);
    struct stat st {};
    EXPECT_NE(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(m.ReleaseMutex(nullptr), 0);
}

TEST(MemoryTool, RemembersTheLastBlock) {
    CToolMemoryForMac mem;
    void* h = mem.MemAllocHandle(64);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mem.GetHandleSize(h), 64u);
    EXPECT_EQ(mem.LockMemHandle(h), h);
    EXPECT_EQ(mem.LockMemHandle(nullptr), nullptr);
    mem.MemSet(h, 0xAB, 64);
    // Clears bytes 0 to 31 only; the two checks below sit on either side of that edge.
    mem.MemClear(h, 32);
    EXPECT_EQ(static_cast<unsigned char*>(h)[31], 0);
    EXPECT_EQ(static_cast<unsigned char*>(h)[32], 0xAB);
    mem.MemFreeHandle(h);
    // Freeing also forgets the block, so its old address now reports size 0.
    EXPECT_EQ(mem.GetHandleSize(h), 0u);
    mem.MemFreeHandle(h);  // nothing remembered: no second free
}

TEST(CriticalSection, MainThreadTakesAFreeLockAndReleasesIt) {
    CToolCriticalSectionForMac cs;
    EXPECT_TRUE(cs.EnterCriticalSection());
    EXPECT_TRUE(cs.LeaveCriticalSection());
    CToolCriticalSection base;
    EXPECT_TRUE(base.EnterCriticalSection());
}
