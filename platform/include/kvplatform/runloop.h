#pragma once
// Per-thread run loops with timed slices, timers and file-descriptor sources.
//
// A slice always lasts its whole interval, even with nothing to run: callers that wait by
// "try, run a slice, try again" rely on that to pace themselves. The main run loop's slice
// can be replaced by a hook (the application runs its Qt event loop there), and the hook
// calls back into processReady() to run our own tasks, timers and sources.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "kvplatform/export.h"

namespace kvp {

using Millis = std::chrono::milliseconds;

// True on the process's main thread (the thread whose id is the process id).
KVP_API bool isMainThread();

class KVP_API RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = uint64_t;
    using SourceId = uint64_t;
    // Called with the fd and the poll(2) events that fired.
    using FdCallback = std::function<void(int fd, short revents)>;
    // Replaces how the main run loop runs one slice of the given length.
    using SliceHook = std::function<void(RunLoop& loop, Millis slice)>;

    // The calling thread's run loop, created on first use.
    static RunLoop& current();
    // The main thread's run loop (usable from any thread, e.g. to post to it).
    static RunLoop& main();

    // Runs tasks, timers and sources for the whole slice (returns early only after stop()).
    void runFor(Millis slice);
    // Runs until stop() is called.
    void run();
    // Makes run() return, and a runFor() in progress end early. Thread-safe.
    void stop();

    // Queues a task to run on this loop's thread. Thread-safe; wakes the loop.
    void post(Task task);

    // One-shot timer when repeat is zero, else a repeating timer. Thread-safe.
    TimerId addTimer(Millis delay, Task task, Millis repeat = Millis(0));
    void cancelTimer(TimerId id);

    // Watches fd for poll(2) events (POLLIN, POLLOUT) until removed. Thread-safe.
    SourceId addFdSource(int fd, short events, FdCallback cb);
    void removeFdSource(SourceId id);

    // For slice hooks: runs whatever is ready now (posted tasks, due timers, ready sources)
    // without waiting, and returns how long until the next timer is due (or -1 when none).
    Millis processReady();
    // A descriptor that becomes readable when this loop has new work (for slice hooks).
    int wakeFd() const;

    // Main loop only. Passing an empty hook restores the native slice.
    static void setMainSliceHook(SliceHook hook);

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    struct Impl;

private:
    RunLoop();
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvp
