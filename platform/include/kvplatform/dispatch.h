#pragma once
// Dispatch queues: the main queue (posted to the main run loop), two global priorities over a
// fixed thread pool, and serial queues.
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

}  // namespace kvp
