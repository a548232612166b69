// The display-sleep assertion and sleep and wake, over D-Bus with libsystemd's sd-bus. Every
// sd-bus connection here is used by one thread at a time: the assertion's under its lock, the
// watcher's by its own thread once started.
#include "kvplatform/power.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "kvplatform/log.h"
#include "kvplatform/notify.h"

namespace kvp {

namespace {

constexpr const char* kLog = "power";

constexpr const char* kSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* kSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

// sd-bus takes a time-out of zero for its own default, so zero and negative values become the
// shortest one, 1 microsecond.
uint64_t toMicros(Millis m) { return m.count() <= 0 ? 1 : static_cast<uint64_t>(m.count()) * 1000; }

// What failed, for the log: the bus's error text when it gave one.
const char* why(const sd_bus_error& e, int r) { return e.message ? e.message : std::strerror(-r); }

// The poll(2) time-out until sd-bus's next deadline (absolute, monotonic microseconds).
int pollTimeout(sd_bus* bus) {
    uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t at = static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
    if (until <= at) return 0;
    // Rounded up, because 0 for a deadline 1 microsecond away would make the loop spin until it
    // passed; 1500 microseconds give 2 ms. The cap keeps the value within an int, and waking early
    // just starts another turn of run().
    const uint64_t ms = (until - at + 999) / 1000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

}  // namespace

// --- The display-sleep assertion ---

struct DisplaySleepAssertion::Impl {
    mutable std::mutex m;
    Millis callTimeout;
    // The connection that holds the inhibit, and its cookie; null while none is held.
    sd_bus* bus = nullptr;
    // Means nothing while bus is null: bus, not the cookie, tells whether the inhibit is held.
    uint32_t cookie = 0;
};

DisplaySleepAssertion::DisplaySleepAssertion(Millis callTimeout) : impl_(std::make_unique<Impl>()) {
    impl_->callTimeout = callTimeout;
}

DisplaySleepAssertion::~DisplaySleepAssertion() { release(); }

// Takes are not counted: while the inhibit is held, another take returns true without a call and
// its texts go unused, and one release ends it. The lock stays held during the bus call, so held()
// and release() wait for it too.
bool DisplaySleepAssertion::take(const std::string& application, const std::string& reason) {
    Impl& I = *impl_;
    std::lock_guard<std::mutex> l(I.m);
    if (I.bus) return true;
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        systemLog(kLog, "no session bus (%s): the display may sleep", std::strerror(-r));
        return false;
    }
    sd_bus_set_method_call_timeout(bus, toMicros(I.callTimeout));
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus, kSaverName, kSaverPath, kSaverName, "Inhibit", &error, &reply, "ss",
                           application.c_str(), reason.c_str());
    uint32_t cookie = 0;
    // A reply without a cookie is a failure like a refused call, since release() would have
    // nothing to hand back; the connection is then closed and nothing is kept.
    if (r >= 0) r = sd_bus_message_read(reply, "u", &cookie);
    if (r < 0) systemLog(kLog, "the screen saver's Inhibit failed (%s): the display may sleep", why(error, r));
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    if (r < 0) {
        sd_bus_flush_close_unref(bus);
        return false;
    }
    I.bus = bus;
    I.cookie = cookie;
    return true;
}

// Nothing held counts as success. When UnInhibit fails the result is false, yet the connection is
// closed and the state cleared all the same, so a later take starts afresh.
bool DisplaySleepAssertion::release() {
    Impl& I = *impl_;
    std::lock_guard<std::mutex> l(I.m);
    if (!I.bus) return true;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(I.bus, kSaverName, kSaverPath, kSaverName, "UnInhibit", &error, nullptr, "u",
                                     I.cookie);
    if (r < 0) systemLog(kLog, "the screen saver's UnInhibit failed (%s)", why(error, r));
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(I.bus);
    I.bus = nullptr;
    I.cookie = 0;
    return r >= 0;
}

bool DisplaySleepAssertion::held() const {
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->bus != nullptr;
}

// --- Sleep and wake ---

struct SleepWatcher::Impl {
    // Orders start(), stop() and running(). The watcher's thread uses bus without it, which holds
    // because the others touch bus just before that thread starts or after it has been joined.
    mutable std::mutex m;
    sd_bus* bus = nullptr;
    sd_bus_slot* match = nullptr;
    int wake = -1;  // eventfd that ends the thread's poll
    std::atomic<bool> stopping{false};
    std::thread thread;

    // The signal counts only when its sender is the bus name's owner right now: the match rule
    // names logind, but a signal addressed to this connection passes any rule.
    bool fromLogind(sd_bus_message* m) {
        const char* sender = sd_bus_message_get_sender(m);
        if (!sender) return false;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // Runs on the watcher's thread from within sd_bus_process, and holds up that thread until
        // the reply comes or the call fails.
        int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetNameOwner", &error, &reply, "s", kLogindName);
        const char* owner = nullptr;
        if (r >= 0) r = sd_bus_message_read(reply, "s", &owner);
        const bool ok = r >= 0 && owner && std::strcmp(owner, sender) == 0;
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return ok;
    }

    // Posting happens on the watcher's thread, so observers without a queue run there and delay
    // the next signal. userInfo is a long, 1 before sleep and 0 after waking.
    static int onPrepareForSleep(sd_bus_message* m, void* self, sd_bus_error*) {
        int start = 0;
        if (sd_bus_message_read(m, "b", &start) < 0) {
            systemLog(kLog, "PrepareForSleep without its flag: ignored");
            return 0;
        }
        if (!static_cast<Impl*>(self)->fromLogind(m)) {
            const char* sender = sd_bus_message_get_sender(m);
            systemLog(kLog, "PrepareForSleep from %s, not from logind: ignored", sender ? sender : "(unknown)");
            return 0;
        }
        NotificationCenter::defaultCenter().post(start ? kWillSleepNotification : kDidWakeNotification, nullptr,
                                                 std::any(static_cast<long>(start ? 1 : 0)));
        return 0;
    }

    void run() {
        while (!stopping.load()) {
            int r = sd_bus_process(bus, nullptr);
            if (r < 0) {
                systemLog(kLog, "the system bus failed (%s): sleep and wake are no longer seen", std::strerror(-r));
                return;
            }
            // More messages may already be read into sd-bus's own buffer, where poll cannot see
            // them, so the thread waits only once sd_bus_process has nothing left.
            if (r > 0) continue;
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                             {wake, POLLIN, 0}};
            ::poll(fds, 2, pollTimeout(bus));  // EINTR: just go round again
        }
    }

    // Must not run while the thread is alive. It works on a half-built state too: start() can call
    // it with match still null or wake still -1.
    void close() {
        sd_bus_slot_unref(match);
        match = nullptr;
        sd_bus_flush_close_unref(bus);
        bus = nullptr;
        if (wake >= 0) ::close(wake);
        wake = -1;
    }
};

SleepWatcher::SleepWatcher() : impl_(std::make_unique<Impl>()) {}

SleepWatcher::~SleepWatcher() { stop(); }

bool SleepWatcher::start() {
    Impl& I = *impl_;
    std::lock_guard<std::mutex> l(I.m);
    if (I.thread.joinable()) return true;
    if (I.stopping.load()) return false;  // a stop is still joining the thread
    int r = sd_bus_open_system(&I.bus);
    if (r < 0) {
        I.bus = nullptr;
        systemLog(kLog, "no system bus (%s): sleep and wake are not seen", std::strerror(-r));
        return false;
    }
    r = sd_bus_match_signal(I.bus, &I.match, kLogindName, kLogindPath, kLogindManager, "PrepareForSleep",
                            &Impl::onPrepareForSleep, &I);
    if (r >= 0) {
        I.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (I.wake < 0) r = -errno;
    }
    if (r < 0) {
        systemLog(kLog, "cannot watch logind's PrepareForSleep (%s): sleep and wake are not seen", std::strerror(-r));
        I.close();
        return false;
    }
    try {
        // The thread keeps a reference to Impl, so it must be joined before Impl goes; the
        // destructor calls stop() for that.
        I.thread = std::thread([&I] { I.run(); });
    } catch (...) {
        systemLog(kLog, "cannot start the sleep watcher's thread");
        I.close();
        return false;
    }
    return true;
}

void SleepWatcher::stop() {
    Impl& I = *impl_;
    std::thread thread;
    {
        std::lock_guard<std::mutex> l(I.m);
        if (!I.thread.joinable()) return;
        if (I.thread.get_id() == std::this_thread::get_id()) {
            systemLog(kLog, "the sleep watcher cannot be stopped from its own notification");
            return;
        }
        // Set before the write, so the thread finds it when poll returns. The eventfd is never
        // read and stays readable, so the wake-up is not lost if poll has not started yet.
        I.stopping = true;
        const uint64_t one = 1;
        (void)!::write(I.wake, &one, sizeof one);
        // Moved out so that the join happens without the lock; otherwise a notification callback
        // that calls running() or stop() would wait for the lock while stop() waits for the
        // callback.
        thread = std::move(I.thread);
    }
    thread.join();
    std::lock_guard<std::mutex> l(I.m);
    I.close();
    // Cleared last, which lets start() succeed again.
    I.stopping = false;
}

// True from a successful start() until stop() takes the handle, so it is already false while
// stop() is still joining.
bool SleepWatcher::running() const {
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->thread.joinable();
}

}  // namespace kvp
