#pragma once
// Dispatch queues: the main queue (posted to the main run loop), two global priorities over a
// fixed thread pool, and serial queues.
//
// How the queues run (the core runtime's choices):
// - The main queue posts to RunLoop::main(): its tasks run, in order, when the main thread
//   turns its run loop. sync from the main thread runs the task inline; from another thread it
//   posts the task and blocks until the main thread has run it.
// - The global queues share a fixed pool of threads; High tasks are taken before Default ones.
//   sync runs the task inline on the calling thread (the pool is not needed for it).
// - A serial queue runs its tasks one at a time, in the order queued, on pool threads. sync
//   from a thread other than the main thread waits for the task's turn and runs it inline on
//   the calling thread, the queue held meanwhile; sync from the main thread queues the task
//   and waits for it through mainSafeWait, so the main run loop keeps turning. Pending tasks
//   of a serial queue still run when the last reference to the queue is dropped.
// - after: the main queue's delay is a timer of the main run loop; the other queues' delays
//   run on one timer thread of the runtime, which then queues the task.
// - A task that throws in async is reported on standard error and the queue goes on; an
//   exception from a task run by sync reaches the caller of sync.
// - At process exit the pool stops taking tasks (those not started are dropped); idle threads
//   end and are joined. The queues and the pool are never freed, so no static destruction
//   order can reach them.
#include <functional>
#include <memory>
#include <string>

#include "kvplatform/export.h"
#include "kvplatform/runloop.h"

namespace kvp {

class KVP_API DispatchQueue {
public:
    using Task = std::function<void()>;
    virtual ~DispatchQueue() = default;
    virtual void async(Task task) = 0;
    // Runs the task and waits for it. A sync to the main queue from the main thread runs inline;
    // a wait on the main thread keeps the main run loop turning. A sync to a serial queue from
    // a task of that same queue would deadlock and is refused with std::logic_error.
    virtual void sync(Task task) = 0;
    // Runs the task on this queue after the delay.
    virtual void after(Millis delay, Task task) = 0;
    virtual const std::string& label() const = 0;
};

enum class QueuePriority { Default, High };

KVP_API DispatchQueue& mainQueue();
KVP_API DispatchQueue& globalQueue(QueuePriority priority = QueuePriority::Default);
// Tasks run one at a time, in the order queued, on pool threads.
KVP_API std::shared_ptr<DispatchQueue> makeSerialQueue(const std::string& label);

// Runs the task on the main queue, but not inside a main-thread wait (mainSafeWait) deeper than
// the one in progress where it was posted (none, when posted from another thread). A task that
// frees a window so never runs while code of that window waits further down the main thread.
KVP_API void mainAsyncOutsideWaits(DispatchQueue::Task task);

// Counts the tasks an owner started on queues, so that the owner's end can wait for them
// before what they use goes. Copies share one count; a task keeps the count alive.
class KVP_API DispatchGroup {
public:
    DispatchGroup();
    // Queues the task; it counts from now until it returned or threw (which the queue reports).
    void async(DispatchQueue& queue, DispatchQueue::Task task) const;
    // For a task the owner runs itself: enter() before it is handed on, leave() when it ended.
    void enter() const;
    void leave() const;
    // Waits until no counted task is left; on the main thread the main run loop keeps turning.
    // A negative timeout waits without end; returns false when the timeout ran out.
    bool wait(Millis timeout = Millis(-1)) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kvp
