// Dispatch queues: the main queue over the main run loop, two global priorities over a fixed
// pool of threads, serial queues drained by the pool, and one timer thread for after().
//
// Lifetime: the pool, its timer thread and the queue objects are intentionally immortal
// (allocated with new, reachable from static pointers, never freed), so nothing depends on
// the order of static destruction. At exit an atexit handler stops the pool cooperatively:
// it sets the stop flag, wakes every thread, waits a short while for them to end and joins
// those that did; a thread still inside a long task is detached and left alone.
#include "kvplatform/dispatch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core_internal.h"
#include "kvplatform/mainwait.h"

namespace kvp {

namespace {

using Task = DispatchQueue::Task;
using Clock = std::chrono::steady_clock;

constexpr unsigned kMinPoolThreads = 4;
constexpr unsigned kMaxPoolThreads = 16;
constexpr Millis kExitGrace(200);
constexpr int kSerialBatch = 32;  // tasks a serial drain runs before yielding its pool thread

// ---------------------------------------------------------------------------------------------
// The pool.

class Pool {
public:
    static Pool& get() {
        static Pool* pool = new Pool();  // intentionally immortal
        return *pool;
    }

    void push(QueuePriority priority, Task task) {
        {
            std::lock_guard<std::mutex> l(m_);
            (priority == QueuePriority::High ? high_ : normal_).push_back(std::move(task));
        }
        cv_.notify_one();
    }

    // Runs task on the timer thread after the delay (dropped once the process is exiting).
    void addTimer(Millis delay, Task task) {
        std::unique_lock<std::mutex> l(m_);
        if (stopping_) return;
        if (!timerStarted_) {
            timerStarted_ = true;
            timer_ = std::thread([this] { timerMain(); });
        }
        timerCv_.wait(l, [&] { return timerLoop_ != nullptr || stopping_; });
        if (stopping_ || !timerLoop_) return;
        // The timer loop never takes m_ while holding its own lock, so this order is safe.
        timerLoop_->addTimer(delay, std::move(task));
    }

private:
    Pool() : creator_(::getpid()) {
        unsigned n = std::thread::hardware_concurrency();
        n = std::clamp(n, kMinPoolThreads, kMaxPoolThreads);
        exited_.assign(n, 0);
        threads_.reserve(n);
        for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this, i] { workerMain(i); });
        std::atexit(&Pool::atExit);
    }

    void workerMain(unsigned index) {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            cv_.wait(l, [&] { return stopping_ || !high_.empty() || !normal_.empty(); });
            if (stopping_) break;
            auto& q = !high_.empty() ? high_ : normal_;
            Task t = std::move(q.front());
            q.pop_front();
            l.unlock();
            core::runGuarded("dispatch task", t);
            t = nullptr;
            l.lock();
        }
        exited_[index] = 1;
        exitCv_.notify_all();
    }

    void timerMain() {
        RunLoop& loop = RunLoop::current();
        {
            std::lock_guard<std::mutex> l(m_);
            timerLoop_ = &loop;
            if (stopping_) loop.stop();
        }
        timerCv_.notify_all();
        loop.run();
        std::lock_guard<std::mutex> l(m_);
        timerLoop_ = nullptr;
        timerExited_ = true;
        exitCv_.notify_all();
    }

    static void atExit() { get().shutdown(); }

    void shutdown() {
        // In a forked child the pool's threads do not exist: leave their records alone.
        if (::getpid() != creator_) return;
        std::vector<std::thread> join, detach;
        {
            std::unique_lock<std::mutex> l(m_);
            if (stopping_) return;
            stopping_ = true;
            if (timerLoop_) timerLoop_->stop();
            cv_.notify_all();
            timerCv_.notify_all();
            const auto self = std::this_thread::get_id();
            auto allDone = [&] {
                for (size_t i = 0; i < threads_.size(); ++i)
                    if (!exited_[i] && threads_[i].get_id() != self) return false;
                return !timerStarted_ || timerExited_ || timer_.get_id() == self;
            };
            exitCv_.wait_for(l, kExitGrace, allDone);
            for (size_t i = 0; i < threads_.size(); ++i)
                (exited_[i] ? join : detach).push_back(std::move(threads_[i]));
            if (timer_.joinable()) (timerExited_ ? join : detach).push_back(std::move(timer_));
        }
        // Join outside the lock: a thread's last steps (its run loop's destruction) may queue.
        for (auto& t : join) t.join();
        for (auto& t : detach) t.detach();
    }

    const pid_t creator_;
    std::mutex m_;
    std::condition_variable cv_, exitCv_, timerCv_;
    std::deque<Task> high_, normal_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::vector<char> exited_;
    std::thread timer_;
    bool timerStarted_ = false;
    bool timerExited_ = false;
    RunLoop* timerLoop_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Waiting for a task run elsewhere.

struct Completion {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;

    void run(Task& task) {
        try {
            task();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> l(m);
            done = true;
        }
        cv.notify_all();
    }

    // Waits under the main-thread rule; off the main thread a plain blocking wait.
    void wait() {
        mainSafeWait([this](Millis d) {
            std::unique_lock<std::mutex> l(m);
            if (d.count() > 0) cv.wait_for(l, d, [this] { return done; });
            return done;
        });
        if (error) std::rethrow_exception(error);
    }
};

// ---------------------------------------------------------------------------------------------
// The main queue.

class MainQueue final : public DispatchQueue {
public:
    void async(Task task) override {
        if (task) RunLoop::main().post(std::move(task));
    }

    void sync(Task task) override {
        if (!task) return;
        if (isMainThread()) {
            task();
            return;
        }
        auto c = std::make_shared<Completion>();
        RunLoop::main().post([c, t = std::move(task)]() mutable { c->run(t); });
        c->wait();
    }

    void after(Millis delay, Task task) override {
        if (task) RunLoop::main().addTimer(delay, std::move(task));
    }

    const std::string& label() const override { return label_; }

private:
    std::string label_ = "kvp.main";
};

// ---------------------------------------------------------------------------------------------
// The global queues.

class GlobalQueue final : public DispatchQueue {
public:
    GlobalQueue(QueuePriority p, std::string label) : priority_(p), label_(std::move(label)) {}

    void async(Task task) override {
        if (task) Pool::get().push(priority_, std::move(task));
    }

    void sync(Task task) override {
        if (task) task();
    }

    void after(Millis delay, Task task) override {
        if (!task) return;
        QueuePriority p = priority_;
        Pool::get().addTimer(delay, [p, t = std::move(task)]() mutable { Pool::get().push(p, std::move(t)); });
    }

    const std::string& label() const override { return label_; }

private:
    QueuePriority priority_;
    std::string label_;
};

// ---------------------------------------------------------------------------------------------
// Serial queues.
//
// Invariant: `active` is true while a drain is queued or running on the pool, or while a sync
// caller holds the queue; whenever items is not empty, active is true. A sync caller's turn is
// an item with a ticket: whoever reaches it (a drain, or the holder releasing the queue) hands
// the queue over to that caller instead of running anything.

struct Ticket {
    std::condition_variable cv;
    bool turn = false;
};

struct SerialState;
thread_local std::vector<const SerialState*> tHeld;  // serial queues this thread is running

struct HeldScope {
    explicit HeldScope(const SerialState* s) { tHeld.push_back(s); }
    ~HeldScope() { tHeld.pop_back(); }
    HeldScope(const HeldScope&) = delete;
    HeldScope& operator=(const HeldScope&) = delete;
};

struct SerialState {
    struct Item {
        Task task;
        std::shared_ptr<Ticket> ticket;
    };
    explicit SerialState(std::string l) : label(std::move(l)) {}
    const std::string label;
    std::mutex m;
    std::deque<Item> items;
    bool active = false;
};

void scheduleDrain(const std::shared_ptr<SerialState>& st);

// Called with st->m held and items not empty: hands the queue to a waiting sync caller when
// one is first in line (returns true), else leaves it to the caller to run or schedule.
bool handToTicketLocked(SerialState& st) {
    if (st.items.empty() || !st.items.front().ticket) return false;
    auto ticket = std::move(st.items.front().ticket);
    st.items.pop_front();
    ticket->turn = true;
    ticket->cv.notify_all();
    return true;
}

void drain(const std::shared_ptr<SerialState>& st) {
    for (int n = 0;; ++n) {
        Task t;
        {
            std::lock_guard<std::mutex> l(st->m);
            if (st->items.empty()) {
                st->active = false;
                return;
            }
            if (handToTicketLocked(*st)) return;  // the sync caller now holds the queue
            if (n == kSerialBatch) {
                // Yield the pool thread; the queue stays active and is drained again later.
                scheduleDrain(st);
                return;
            }
            t = std::move(st->items.front().task);
            st->items.pop_front();
        }
        {
            HeldScope held(st.get());
            core::runGuarded(st->label.c_str(), t);
            t = nullptr;
        }
    }
}

void scheduleDrain(const std::shared_ptr<SerialState>& st) {
    Pool::get().push(QueuePriority::Default, [st] { drain(st); });
}

void serialAsync(const std::shared_ptr<SerialState>& st, Task task) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> l(st->m);
        st->items.push_back({std::move(task), nullptr});
        if (!st->active) {
            st->active = true;
            schedule = true;
        }
    }
    if (schedule) scheduleDrain(st);
}

// Gives the queue up after a sync caller ran its task inline.
void serialRelease(const std::shared_ptr<SerialState>& st) {
    {
        std::lock_guard<std::mutex> l(st->m);
        if (st->items.empty()) {
            st->active = false;
            return;
        }
        if (handToTicketLocked(*st)) return;
    }
    scheduleDrain(st);
}

class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(const std::string& label) : st_(std::make_shared<SerialState>(label)) {}

    void async(Task task) override {
        if (task) serialAsync(st_, std::move(task));
    }

    void sync(Task task) override {
        if (!task) return;
        if (std::find(tHeld.begin(), tHeld.end(), st_.get()) != tHeld.end())
            throw std::logic_error("kvp::DispatchQueue::sync: sync to serial queue '" + st_->label +
                                   "' from its own task would deadlock");
        if (isMainThread()) {
            // Queue it and keep the main run loop turning until it has run.
            auto c = std::make_shared<Completion>();
            serialAsync(st_, [c, t = std::move(task)]() mutable { c->run(t); });
            c->wait();
            return;
        }
        {
            std::unique_lock<std::mutex> l(st_->m);
            if (!st_->active) {
                st_->active = true;  // idle: the queue is ours at once
            } else {
                auto ticket = std::make_shared<Ticket>();
                st_->items.push_back({nullptr, ticket});
                ticket->cv.wait(l, [&] { return ticket->turn; });
            }
        }
        struct Release {
            const std::shared_ptr<SerialState>& st;
            ~Release() { serialRelease(st); }
        } release{st_};
        HeldScope held(st_.get());
        task();
    }

    void after(Millis delay, Task task) override {
        if (!task) return;
        std::shared_ptr<SerialState> st = st_;
        Pool::get().addTimer(delay, [st, t = std::move(task)]() mutable { serialAsync(st, std::move(t)); });
    }

    const std::string& label() const override { return st_->label; }

private:
    std::shared_ptr<SerialState> st_;
};

}  // namespace

DispatchQueue& mainQueue() {
    static MainQueue* q = new MainQueue;  // intentionally immortal
    return *q;
}

DispatchQueue& globalQueue(QueuePriority priority) {
    static GlobalQueue* normal = new GlobalQueue(QueuePriority::Default, "kvp.global.default");
    static GlobalQueue* high = new GlobalQueue(QueuePriority::High, "kvp.global.high");
    return priority == QueuePriority::High ? *high : *normal;
}

std::shared_ptr<DispatchQueue> makeSerialQueue(const std::string& label) {
    return std::make_shared<SerialQueue>(label);
}

namespace {

// Held back by a timer of the main loop while a deeper wait runs; the wait's slices fire it.
void runOutsideWaits(int depth, const std::shared_ptr<DispatchQueue::Task>& task) {
    if (mainWaitDepth() > depth) {
        mainQueue().after(Millis(1), [depth, task] { runOutsideWaits(depth, task); });
        return;
    }
    (*task)();
}

}  // namespace

void mainAsyncOutsideWaits(DispatchQueue::Task task) {
    if (!task) return;
    const int depth = isMainThread() ? mainWaitDepth() : 0;
    auto held = std::make_shared<DispatchQueue::Task>(std::move(task));
    mainQueue().async([depth, held] { runOutsideWaits(depth, held); });
}

struct DispatchGroup::State {
    std::mutex m;
    std::condition_variable ended;
    long running = 0;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() const {
    std::lock_guard<std::mutex> g(state_->m);
    ++state_->running;
}

void DispatchGroup::leave() const {
    std::lock_guard<std::mutex> g(state_->m);
    if (--state_->running <= 0) {
        state_->running = 0;
        state_->ended.notify_all();
    }
}

void DispatchGroup::async(DispatchQueue& queue, DispatchQueue::Task task) const {
    enter();
    struct Leave {
        explicit Leave(const DispatchGroup& g) : group(g) {}
        Leave(const Leave&) = delete;
        Leave& operator=(const Leave&) = delete;
        ~Leave() { group.leave(); }
        DispatchGroup group;
    };
    // A task the queue drops unrun (the pool's end at exit) leaves with its closure.
    queue.async([leave = std::make_shared<Leave>(*this), task = std::move(task)] { task(); });
}

bool DispatchGroup::wait(Millis timeout) const {
    std::shared_ptr<State> st = state_;
    return mainSafeWait(
        [&](Millis d) {
            std::unique_lock<std::mutex> lock(st->m);
            return st->ended.wait_for(lock, std::max(d, Millis(0)), [&] { return st->running == 0; });
        },
        timeout < Millis(0) ? kWaitForever : timeout);
}

}  // namespace kvp
