// Per-thread run loops: posted tasks, timers and file-descriptor sources over one epoll set.
//
// Each loop owns an eventfd (the post wake-up) and an epoll descriptor that watches the eventfd
// and every source's descriptor; the epoll descriptor is wakeFd(), so a slice hook that watches
// it alone learns of posts, new timers and ready sources. Readiness itself is taken from poll(2)
// on the sources' descriptors (with no wait) when the loop processes, so a closed descriptor
// shows as POLLNVAL. Callbacks run with no lock held; the loop's containers are only touched
// under its mutex, and entries are found again by id after every callback, so callbacks may
// add, cancel, post, stop or run a nested slice. A timer or source that is firing is not fired
// again by a nested slice (its descriptor leaves the epoll set while its callback runs).
#include "kvplatform/runloop.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core_internal.h"

namespace kvp {

namespace core {

void reportException(const char* where) noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvplatform: %s: uncaught exception: %s\n", where, e.what());
    } catch (...) {
        std::fprintf(stderr, "kvplatform: %s: uncaught exception of unknown type\n", where);
    }
}

}  // namespace core

namespace {

using Clock = std::chrono::steady_clock;

Millis ceilMillis(Clock::duration d) {
    if (d <= Clock::duration::zero()) return Millis(0);
    return std::chrono::ceil<Millis>(d);
}

// Longer delays and slices are taken as this long (about 30 years), so that adding them to a
// time point cannot overflow.
constexpr Millis kLongest = std::chrono::duration_cast<Millis>(std::chrono::hours(24 * 365 * 30));

Millis clampDelay(Millis m) { return m.count() < 0 ? Millis(0) : std::min(m, kLongest); }

int toPollTimeout(Millis m) {
    if (m.count() < 0) return -1;
    return static_cast<int>(std::min<Millis::rep>(m.count(), INT_MAX));
}

uint32_t toEpollEvents(short events) {
    uint32_t e = 0;
    if (events & POLLIN) e |= EPOLLIN;
    if (events & POLLPRI) e |= EPOLLPRI;
    if (events & POLLOUT) e |= EPOLLOUT;
    if (events & POLLRDHUP) e |= EPOLLRDHUP;
    return e;
}

// The main loop's slice hook. Intentionally immortal: never freed, so no static destruction
// order can reach it.
struct HookState {
    std::mutex m;
    std::shared_ptr<RunLoop::SliceHook> hook;
};

HookState& hookState() {
    static HookState* s = new HookState;
    return *s;
}

std::shared_ptr<RunLoop::SliceHook> currentHook() {
    HookState& h = hookState();
    std::lock_guard<std::mutex> l(h.m);
    return h.hook;
}

}  // namespace

bool isMainThread() { return ::gettid() == ::getpid(); }

struct RunLoop::Impl {
    using TimePoint = Clock::time_point;
    struct Timer {
        TimePoint due;
        Millis repeat;
        std::shared_ptr<Task> task;
        bool firing = false;
    };
    struct Source {
        int fd;
        short events;
        std::shared_ptr<FdCallback> cb;
        bool firing = false;
    };

    mutable std::mutex m;
    pid_t owner = 0;
    bool isMain = false;
    int epfd = -1;
    int evfd = -1;
    // A stop for the outermost run in progress (or, with none, the next run).
    std::atomic<bool> stop{false};
    // Runs in progress (the owner's nesting), and the level (2 or more) of a nested run that a
    // stop() on the owner thread ends.
    std::atomic<int> depth{0};
    std::atomic<int> innerStop{0};
    std::atomic<uint64_t> slices{0};
    uint64_t nextId = 1;
    std::deque<Task> posted;
    std::map<TimerId, Timer> timers;
    std::set<std::pair<TimePoint, TimerId>> schedule;
    std::map<SourceId, Source> sources;
    std::set<int> watched;      // descriptors in the epoll set
    std::set<int> unwatchable;  // descriptors epoll refused (regular files, bad descriptors)

    Impl() {
        epfd = ::epoll_create1(EPOLL_CLOEXEC);
        if (epfd < 0) throw std::system_error(errno, std::generic_category(), "kvp::RunLoop: epoll_create1");
        evfd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (evfd < 0) {
            int e = errno;
            ::close(epfd);
            throw std::system_error(e, std::generic_category(), "kvp::RunLoop: eventfd");
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = evfd;
        if (::epoll_ctl(epfd, EPOLL_CTL_ADD, evfd, &ev) != 0) {
            int e = errno;
            ::close(evfd);
            ::close(epfd);
            throw std::system_error(e, std::generic_category(), "kvp::RunLoop: epoll_ctl");
        }
        owner = ::gettid();
    }

    ~Impl() {
        if (evfd >= 0) ::close(evfd);
        if (epfd >= 0) ::close(epfd);
    }

    void wake() const {
        uint64_t one = 1;
        ssize_t r;
        do {
            r = ::write(evfd, &one, sizeof one);
        } while (r < 0 && errno == EINTR);
        // EAGAIN means the counter is saturated: the loop is awake anyway.
    }

    // Before a task runs (under the lock): the pass took the wake-up at its start, so should
    // the task run a loop of its own (a modal run, an open menu), the tasks and timers behind
    // it would wait there unseen.
    void wakeForWhatWaits() const {
        if (!posted.empty() || !schedule.empty()) wake();
    }

    void drainWake() const {
        uint64_t v;
        ssize_t r;
        do {
            r = ::read(evfd, &v, sizeof v);
        } while (r < 0 && errno == EINTR);
    }

    // The level of the innermost run in progress; 1 (the next run) when none is.
    int level() const { return std::max(depth.load(), 1); }

    // True when a stop awaits the innermost run in progress.
    bool stopHere() const {
        const int l = level();
        return l == 1 ? stop.load() : innerStop.load() == l;
    }

    // Takes a pending stop() meant for the innermost run (see RunLoop::stop for why under the
    // lock). A stop meant for an outer run stays for it.
    bool consumeStop() {
        std::lock_guard<std::mutex> l(m);
        const int here = level();
        if (here == 1) return stop.exchange(false);
        if (innerStop.load() != here) return false;
        innerStop.store(0);
        return true;
    }

    // Counts one run in progress for its lifetime.
    struct RunScope {
        Impl& I;
        explicit RunScope(Impl& impl) : I(impl) { I.depth.fetch_add(1); }
        ~RunScope() {
            // A stop left for this nested run ends with it.
            std::lock_guard<std::mutex> l(I.m);
            if (I.innerStop.load() == I.depth.load()) I.innerStop.store(0);
            I.depth.fetch_sub(1);
        }
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;
    };

    void requireOwner(const char* what) const {
        if (::gettid() != owner)
            throw std::logic_error(std::string("kvp::RunLoop::") + what + " called from a thread that does not own the loop");
    }

    // Brings the epoll registration of fd in line with the sources on it that are not firing.
    // Called with m held.
    void updateWatch(int fd) {
        uint32_t mask = 0;
        bool any = false;
        for (const auto& [id, s] : sources) {
            if (s.fd == fd && !s.firing) {
                any = true;
                mask |= toEpollEvents(s.events);
            }
        }
        if (!any) {
            if (watched.erase(fd)) ::epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);  // may fail if fd was closed
            unwatchable.erase(fd);
            return;
        }
        epoll_event ev{};
        ev.events = mask;
        ev.data.fd = fd;
        int r = ::epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev);
        if (r != 0 && errno == ENOENT) r = ::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev);
        if (r == 0) {
            watched.insert(fd);
            unwatchable.erase(fd);
        } else {
            // EPERM (regular file: always ready for poll) or EBADF (poll reports POLLNVAL):
            // the loop must not sleep while such a source exists.
            watched.erase(fd);
            unwatchable.insert(fd);
        }
    }

    bool hasUnwatchableLocked() const {
        for (const auto& [id, s] : sources)
            if (!s.firing && unwatchable.count(s.fd)) return true;
        return false;
    }

    // How long until there is work: 0 when tasks are queued, else until the next timer that is
    // not firing, -1 when none. Called with m held.
    Millis nextWorkLocked() const {
        if (!posted.empty() || hasUnwatchableLocked()) return Millis(0);
        for (const auto& [due, id] : schedule) {
            auto it = timers.find(id);
            if (it != timers.end() && !it->second.firing) return ceilMillis(due - Clock::now());
        }
        return Millis(-1);
    }
};

RunLoop::RunLoop() : impl_(new Impl) {}

RunLoop::~RunLoop() {
    // Free the callbacks outside the lock: their destructors may call back into this loop.
    std::deque<Task> posted;
    std::map<TimerId, Impl::Timer> timers;
    std::map<SourceId, Impl::Source> sources;
    {
        std::lock_guard<std::mutex> l(impl_->m);
        posted.swap(impl_->posted);
        timers.swap(impl_->timers);
        sources.swap(impl_->sources);
        impl_->schedule.clear();
    }
}

RunLoop& RunLoop::main() {
    // Intentionally immortal: the main loop outlives every static object and every thread.
    static RunLoop* loop = [] {
        auto* l = new RunLoop();
        l->impl_->owner = ::getpid();
        l->impl_->isMain = true;
        return l;
    }();
    return *loop;
}

RunLoop& RunLoop::current() {
    if (isMainThread()) return main();
    thread_local std::unique_ptr<RunLoop> loop;
    if (!loop) loop.reset(new RunLoop());
    return *loop;
}

void RunLoop::post(Task task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> l(impl_->m);
        impl_->posted.push_back(std::move(task));
        impl_->wake();
    }
}

RunLoop::TimerId RunLoop::addTimer(Millis delay, Task task, Millis repeat) {
    if (!task) return 0;
    delay = clampDelay(delay);
    repeat = clampDelay(repeat);
    TimerId id;
    {
        std::lock_guard<std::mutex> l(impl_->m);
        id = impl_->nextId++;
        auto due = Clock::now() + delay;
        impl_->timers.emplace(id, Impl::Timer{due, repeat, std::make_shared<Task>(std::move(task))});
        impl_->schedule.emplace(due, id);
        impl_->wake();
    }
    return id;
}

void RunLoop::cancelTimer(TimerId id) {
    std::shared_ptr<Task> task;  // freed after the lock is released
    std::lock_guard<std::mutex> l(impl_->m);
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end()) return;
    impl_->schedule.erase({it->second.due, id});
    task = std::move(it->second.task);
    impl_->timers.erase(it);
}

RunLoop::SourceId RunLoop::addFdSource(int fd, short events, FdCallback cb) {
    if (fd < 0 || !cb) return 0;
    SourceId id;
    {
        std::lock_guard<std::mutex> l(impl_->m);
        id = impl_->nextId++;
        impl_->sources.emplace(id, Impl::Source{fd, events, std::make_shared<FdCallback>(std::move(cb))});
        impl_->updateWatch(fd);
        impl_->wake();
    }
    return id;
}

void RunLoop::removeFdSource(SourceId id) {
    std::shared_ptr<FdCallback> cb;  // freed after the lock is released
    std::lock_guard<std::mutex> l(impl_->m);
    auto it = impl_->sources.find(id);
    if (it == impl_->sources.end()) return;
    int fd = it->second.fd;
    cb = std::move(it->second.cb);
    impl_->sources.erase(it);
    impl_->updateWatch(fd);
}

Millis RunLoop::processReady() {
    Impl& I = *impl_;
    I.requireOwner("processReady");
    I.drainWake();
    const auto now = Clock::now();

    // Posted tasks: those queued when we started (later ones wait for the next pass).
    size_t count;
    {
        std::lock_guard<std::mutex> l(I.m);
        count = I.posted.size();
    }
    for (; count > 0; --count) {
        Task t;
        {
            std::lock_guard<std::mutex> l(I.m);
            if (I.posted.empty()) break;
            t = std::move(I.posted.front());
            I.posted.pop_front();
            I.wakeForWhatWaits();
        }
        core::runGuarded("run loop task", t);
        t = nullptr;
        if (I.stopHere()) return Millis(0);
    }

    // Timers due by `now`. A repeating timer is rescheduled before it runs, past `now`, so it
    // fires at most once per pass; missed periods are skipped.
    for (;;) {
        std::shared_ptr<Task> task;
        TimerId id = 0;
        bool repeating = false;
        {
            std::lock_guard<std::mutex> l(I.m);
            for (auto it = I.schedule.begin(); it != I.schedule.end() && it->first <= now; ++it) {
                auto tm = I.timers.find(it->second);
                if (tm == I.timers.end() || tm->second.firing) continue;
                id = it->second;
                I.schedule.erase(it);
                task = tm->second.task;
                if (tm->second.repeat.count() > 0) {
                    auto next = tm->second.due + tm->second.repeat;
                    if (next <= now) next = now + tm->second.repeat;
                    tm->second.due = next;
                    tm->second.firing = true;
                    I.schedule.emplace(next, id);
                    repeating = true;
                } else {
                    I.timers.erase(tm);
                }
                I.wakeForWhatWaits();
                break;
            }
        }
        if (!task) break;
        core::runGuarded("run loop timer", [&] { (*task)(); });
        if (repeating) {
            std::lock_guard<std::mutex> l(I.m);
            auto tm = I.timers.find(id);
            if (tm != I.timers.end()) tm->second.firing = false;
        }
        task.reset();
        if (I.stopHere()) return Millis(0);
    }

    // Sources that are ready now.
    std::vector<pollfd> pfds;
    std::vector<SourceId> ids;
    {
        std::lock_guard<std::mutex> l(I.m);
        for (const auto& [id, s] : I.sources) {
            if (s.firing) continue;
            pfds.push_back(pollfd{s.fd, s.events, 0});
            ids.push_back(id);
        }
    }
    if (!pfds.empty()) {
        int r;
        do {
            r = ::poll(pfds.data(), pfds.size(), 0);
        } while (r < 0 && errno == EINTR);
        for (size_t i = 0; r > 0 && i < pfds.size(); ++i) {
            if (!pfds[i].revents) continue;
            std::shared_ptr<FdCallback> cb;
            const bool gone = pfds[i].revents & POLLNVAL;
            {
                std::lock_guard<std::mutex> l(I.m);
                auto it = I.sources.find(ids[i]);
                if (it == I.sources.end() || it->second.firing) continue;
                cb = it->second.cb;
                if (gone) {
                    // The descriptor is closed: deliver once, then forget the source.
                    I.sources.erase(it);
                } else {
                    it->second.firing = true;
                }
                I.updateWatch(pfds[i].fd);
            }
            core::runGuarded("run loop fd source", [&] { (*cb)(pfds[i].fd, pfds[i].revents); });
            cb.reset();
            if (!gone) {
                std::lock_guard<std::mutex> l(I.m);
                auto it = I.sources.find(ids[i]);
                if (it != I.sources.end()) {
                    it->second.firing = false;
                    I.updateWatch(it->second.fd);
                }
            }
            if (I.stopHere()) return Millis(0);
        }
    }

    std::lock_guard<std::mutex> l(I.m);
    return I.nextWorkLocked();
}

namespace {

// One native slice (or run() when `forever`): process, then sleep on the epoll set until the
// end of the slice, the next timer, or new work. Returns true when it ended because of stop().
bool nativeRun(RunLoop& loop, RunLoop::Impl& I, Clock::time_point end, bool forever) {
    for (;;) {
        if (I.consumeStop()) return true;
        Millis next = loop.processReady();
        if (I.consumeStop()) return true;
        Millis wait(-1);
        if (!forever) {
            auto now = Clock::now();
            if (now >= end) return false;
            wait = ceilMillis(end - now);
        }
        if (next.count() >= 0) wait = wait.count() < 0 ? next : std::min(wait, next);
        epoll_event evs[8];
        ::epoll_wait(I.epfd, evs, 8, toPollTimeout(wait));  // EINTR: just go round again
    }
}

constexpr Millis kHookedRunSlice(50);

}  // namespace

void RunLoop::runFor(Millis slice) {
    Impl& I = *impl_;
    I.requireOwner("runFor");
    Impl::RunScope scope(I);
    I.slices.fetch_add(1);
    slice = clampDelay(slice);
    if (I.isMain) {
        if (auto hook = currentHook()) {
            if (I.consumeStop()) return;
            core::runGuarded("main slice hook", [&] { (*hook)(*this, slice); });
            I.consumeStop();
            return;
        }
    }
    nativeRun(*this, I, Clock::now() + slice, false);
}

void RunLoop::run() {
    Impl& I = *impl_;
    I.requireOwner("run");
    Impl::RunScope scope(I);
    for (;;) {
        if (I.isMain) {
            if (auto hook = currentHook()) {
                if (I.consumeStop()) return;
                core::runGuarded("main slice hook", [&] { (*hook)(*this, kHookedRunSlice); });
                if (I.consumeStop()) return;
                continue;
            }
            // Native: run in bounded pieces so that a hook installed meanwhile takes over.
            if (nativeRun(*this, I, Clock::now() + kHookedRunSlice, false)) return;
            continue;
        }
        if (nativeRun(*this, I, Clock::time_point::max(), true)) return;
    }
}

void RunLoop::stop() {
    // Flag and wake-up under the lock, and the flag consumed under it: once the loop's thread
    // has seen the stop (and may end and free the loop), this call no longer touches the loop.
    Impl& I = *impl_;
    std::lock_guard<std::mutex> l(I.m);
    // On the loop's own thread the caller runs inside the innermost run: that run is meant.
    // Another thread cannot know how deep the loop's thread is nested at this moment (a wait
    // under the main-thread rule runs slices): it means the outermost run.
    const int depth = I.depth.load();
    if (depth > 1 && isCurrent())
        I.innerStop.store(depth);
    else
        I.stop.store(true);
    I.wake();
}

int RunLoop::wakeFd() const { return impl_->epfd; }

void RunLoop::setMainSliceHook(SliceHook hook) {
    auto h = hook ? std::make_shared<SliceHook>(std::move(hook)) : nullptr;
    HookState& s = hookState();
    {
        std::lock_guard<std::mutex> l(s.m);
        s.hook.swap(h);
    }
    // The previous hook (now in h) is freed here, outside the lock.
}

bool RunLoop::stopRequested() const { return impl_->stopHere(); }

uint64_t RunLoop::sliceCount() const { return impl_->slices.load(); }

bool RunLoop::isCurrent() const { return ::gettid() == impl_->owner; }

}  // namespace kvp
