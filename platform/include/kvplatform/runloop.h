#pragma once
// Per-thread run loops with timed slices, timers and file-descriptor sources.
//
// A slice always lasts its whole interval, even with nothing to run: callers that wait by
// "try, run a slice, try again" rely on that to pace themselves. The main run loop's slice
// can be replaced by a hook (the application runs its Qt event loop there), and the hook
// calls back into processReady() to run our own tasks, timers and sources.
//
// Threads: run(), runFor() and processReady() run only on the loop's own thread (otherwise
// std::logic_error); post(), timers, sources and stop() may be used from any thread. Callbacks
// run on the loop's thread with no lock held, so they may post, add or cancel timers and
// sources, stop the loop, or run a nested slice. Posted tasks run in the order posted. A timer
// or source cancelled on the loop's own thread never fires afterwards; cancelled from another
// thread, a callback already begun finishes. A callback that throws is reported on standard
// error and the loop goes on. A thread's loop is freed when the thread ends (stop() from
// another thread followed by a join of the loop's thread is safe); the main loop is never freed.
// A stop() made on the loop's own thread ends the innermost run in progress. One made from
// another thread ends the outermost: runs nested in it meanwhile (slices of a wait under the
// main-thread rule) go on to their end, and the stop holds until the outermost run has
// returned. A stop() made while no run is in progress ends the next run (or slice) at once.
// Tests of timing-dependent callers can make slices
// instant and count them by installing a slice hook (see sliceCount()).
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
    // Makes run() return, and a runFor() in progress end early (see above for which one).
    // Thread-safe.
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
    // It returns 0 when work is already waiting (tasks posted meanwhile).
    Millis processReady();
    // A descriptor that becomes readable when this loop has new work (for slice hooks).
    // It is an epoll descriptor: readable after post(), after a timer is added, and while a
    // watched descriptor is ready, so a hook watching it alone also serves the fd sources.
    // processReady() clears the post wake-up; a ready source stays ready until it is served.
    int wakeFd() const;

    // Main loop only. Passing an empty hook restores the native slice.
    // The hook only runs the slices that callers ask for (runFor on the main thread). An
    // application whose main thread mostly sits in its own event loop also serves the main
    // run loop there: it watches wakeFd() and calls processReady() when it becomes readable
    // and when the time processReady() last returned has passed.
    static void setMainSliceHook(SliceHook hook);

    // --- Additions (core runtime) ---
    // True when a stop() awaits the innermost run in progress (or, with none, the next run). A
    // slice hook checks it after processReady() to end its slice early; runFor() consumes it
    // when the hook returns.
    bool stopRequested() const;
    // Number of slices run on this loop so far (runFor() calls, hooked or native); for tests
    // and diagnostics. Thread-safe.
    uint64_t sliceCount() const;
    // True when this loop belongs to the calling thread (the only thread that may run it).
    bool isCurrent() const;

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    struct Impl;

private:
    RunLoop();
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvp
