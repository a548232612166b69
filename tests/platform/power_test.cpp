// The display-sleep assertion and sleep and wake over a D-Bus bus of the test's own: a
// dbus-daemon started here, both bus variables pointing at it, and on it a fake screen saver
// and a fake logind made with sd-bus. Without a bus, or without the service, the calls fail.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvplatform/notify.h"
#include "kvplatform/power.h"
#include "test_bus.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The fake screen saver, on a connection and a thread of its own. Its Inhibit refuses the
// reason "refuse" and never answers the reason "hang".
class FakeScreenSaver {
public:
    // An Inhibit leaves the cookie at 0; an UnInhibit fills in the cookie and leaves the two texts
    // empty.
    struct Call {
        std::string method, application, reason;
        uint32_t cookie = 0;
    };

    // The thread starts last, after the setup calls on bus_, because an sd-bus connection must not
    // be used from two threads at once. On a failure ok_ stays false and error_ says why, so a
    // test has to check ok() first.
    explicit FakeScreenSaver(const std::string& address) {
        bus_ = connect(address);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!bus_ || wake_ < 0) {
            error_ = "no connection to " + address;
            return;
        }
        // The object is registered before the name is claimed, so whoever finds the name also
        // finds its methods. The last argument comes back to the handlers as self.
        int r = sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                         kVtable, this);
        if (r >= 0) r = sd_bus_request_name(bus_, "org.freedesktop.ScreenSaver", 0);
        if (r < 0) {
            error_ = std::string("cannot serve the screen saver: ") + std::strerror(-r);
            return;
        }
        thread_ = std::thread([this] { run(); });
        ok_ = true;
    }
    // The order matters: the flag is set first, then the eventfd ends a poll in progress, and the
    // join makes sure run() no longer uses bus_ or wake_ when they are closed. After a failed
    // construction there is no thread to join.
    ~FakeScreenSaver() {
        stop_ = true;
        const uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        sd_bus_flush_close_unref(bus_);
        if (wake_ >= 0) ::close(wake_);
    }
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> g(m_);
        return calls_;
    }

    // The call is recorded before the answer is chosen, so a refused or hanging one still shows in
    // calls(). A negative return makes sd-bus send an error, 1 without a reply leaves the caller
    // waiting, and the normal answer is the fixed cookie 7.
    static int inhibit(sd_bus_message* m, void* self, sd_bus_error* error) {
        const char* app = nullptr;
        const char* reason = nullptr;
        int r = sd_bus_message_read(m, "ss", &app, &reason);
        if (r < 0) return r;
        static_cast<FakeScreenSaver*>(self)->record({"Inhibit", app, reason, 0});
        if (std::strcmp(reason, "refuse") == 0)
            return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "not now");
        if (std::strcmp(reason, "hang") == 0) return 1;  // no answer
        return sd_bus_reply_method_return(m, "u", 7u);
    }
    static int uninhibit(sd_bus_message* m, void* self, sd_bus_error*) {
        uint32_t cookie = 0;
        int r = sd_bus_message_read(m, "u", &cookie);
        if (r < 0) return r;
        static_cast<FakeScreenSaver*>(self)->record({"UnInhibit", "", "", cookie});
        return sd_bus_reply_method_return(m, "");
    }

private:
    static const sd_bus_vtable kVtable[];
    void record(Call c) {
        std::lock_guard<std::mutex> g(m_);
        calls_.push_back(std::move(c));
    }
    void run() {
        while (!stop_) {
            // Works off what is queued before polling again. Messages already read from the socket
            // no longer make it readable, so polling too early would leave them lying until the
            // timeout.
            if (sd_bus_process(bus_, nullptr) > 0) continue;
            pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                             {wake_, POLLIN, 0}};
            ::poll(fds, 2, 100);
        }
    }

    sd_bus* bus_ = nullptr;
    int wake_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    bool ok_ = false;
    std::string error_;
    std::mutex m_;
    std::vector<Call> calls_;
};

// The signatures must match what the handlers read and reply: two strings in and a 32-bit cookie
// out, then the cookie in and nothing out.
const sd_bus_vtable FakeScreenSaver::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", FakeScreenSaver::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", FakeScreenSaver::uninhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// What the notification centre delivered.
class SleepLog {
public:
    SleepLog() {
        for (const char* name : {kvp::kWillSleepNotification, kvp::kDidWakeNotification})
            tokens_.push_back(kvp::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this](const kvp::Notification& n) {
                    std::lock_guard<std::mutex> g(m_);
                    // The pointer form of any_cast gives null for another type instead of
                    // throwing, so a wrong payload shows up as "?" in the comparison.
                    const long* flag = std::any_cast<long>(&n.userInfo);
                    seen_.push_back(n.name + "=" + (flag ? std::to_string(*flag) : "?"));
                    cv_.notify_all();
                }));
    }
    // The observers capture this, so they have to be gone before the mutex and the list are
    // destroyed.
    ~SleepLog() {
        for (auto t : tokens_) kvp::NotificationCenter::defaultCenter().removeObserverAndWait(t);
    }
    // Waits until n have arrived (at most 10 s) and gives them all.
    std::vector<std::string> waitFor(size_t n) {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait_for(g, 10s, [&] { return seen_.size() >= n; });
        return seen_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> seen_;
    std::vector<kvp::NotificationCenter::Token> tokens_;
};

// Every other connection on the bus, by its unique name.
std::vector<std::string> otherConnections(sd_bus* bus) {
    std::vector<std::string> out;
    char** names = nullptr;
    const char* self = nullptr;
    sd_bus_get_unique_name(bus, &self);
    if (sd_bus_list_names(bus, &names, nullptr) < 0) return out;
    // Unique names start with a colon; well-known names are skipped, as they would list a
    // connection twice. sd-bus hands over the array and each string, so both are freed here, the
    // skipped ones included.
    for (char** n = names; *n; ++n) {
        if ((*n)[0] == ':' && (!self || std::strcmp(*n, self) != 0)) out.emplace_back(*n);
        free(*n);
    }
    free(names);
    return out;
}

class Power : public ::testing::Test {
protected:
    // gtest builds the fixture anew for each test, so each gets its own bus. Session and system
    // calls both end up on it.
    void SetUp() override {
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    TestBus bus;
};

constexpr const char* kNoBus = "unix:path=/nonexistent/kvbus";

}  // namespace

TEST_F(Power, TheInhibitIsTakenOnceAndReleased) {
    FakeScreenSaver saver(bus.address());
    ASSERT_TRUE(saver.ok()) << saver.error();
    {
        kvp::DisplaySleepAssertion assertion;
        EXPECT_FALSE(assertion.held());
        EXPECT_TRUE(assertion.release());  // none held
        ASSERT_TRUE(assertion.take("Korvalux TetherService Wakeup", "tethering"));
        EXPECT_TRUE(assertion.held());
        EXPECT_TRUE(assertion.take("Korvalux TetherService Wakeup", "tethering"));  // already held
        EXPECT_TRUE(assertion.release());
        EXPECT_FALSE(assertion.held());
        // Destroyed while held: released as well.
        ASSERT_TRUE(assertion.take("again", "tethering"));
    }
    // Read after the inner block, so the destructor's release counts too. Two takes arrived as
    // Inhibit and two releases as UnInhibit. The take while held and the release with none held
    // must send nothing, or there would be more than four calls.
    const auto calls = saver.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].method, "Inhibit");
    EXPECT_EQ(calls[0].application, "Korvalux TetherService Wakeup");
    EXPECT_EQ(calls[0].reason, "tethering");
    EXPECT_EQ(calls[1].method, "UnInhibit");
    EXPECT_EQ(calls[1].cookie, 7u);
    EXPECT_EQ(calls[2].application, "again");
    EXPECT_EQ(calls[3].method, "UnInhibit");
}

TEST_F(Power, WithoutABusOrItsServiceTheInhibitFailsAndIsLogged) {
    struct Case {
        const char* name;
        bool bus, saver;
        const char* reason;
    } cases[] = {
        {"no session bus", false, false, "tethering"},
        {"no screen saver on the bus", true, false, "tethering"},
        {"refused", true, true, "refuse"},
        {"no answer", true, true, "hang"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bus) setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
        {
            // Declared before the assertion and so destroyed after it. The end of the block also
            // gives up the bus name, which the next case's saver could not claim while this one
            // still owned it.
            std::unique_ptr<FakeScreenSaver> saver;
            if (c.saver) saver = std::make_unique<FakeScreenSaver>(bus.address());
            // The limit of 200 ms is what ends the "hang" case, where no reply ever comes.
            kvp::DisplaySleepAssertion assertion(200ms);
            testing::internal::CaptureStderr();
            EXPECT_FALSE(assertion.take("app", c.reason));
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_NE(log.find("the display may sleep"), std::string::npos) << log;
            EXPECT_FALSE(assertion.held());
            EXPECT_TRUE(assertion.release());
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    }
}

TEST_F(Power, SleepAndWakeArriveAsNotificationsWithTheSleepFlag) {
    sd_bus* logind = connect(bus.address());
    sd_bus* stranger = connect(bus.address());
    ASSERT_TRUE(logind && stranger);
    ASSERT_GE(sd_bus_request_name(logind, "org.freedesktop.login1", 0), 0);
    SleepLog log;
    {
        kvp::SleepWatcher watcher;
        ASSERT_TRUE(watcher.start());
        EXPECT_TRUE(watcher.start());  // already watching
        EXPECT_TRUE(watcher.running());

        emitPrepareForSleep(logind, true);
        EXPECT_EQ(log.waitFor(1), (std::vector<std::string>{"kvpWillSleepNotification=1"}));

        // The same signal from a connection that is not logind, broadcast or sent straight to
        // each connection, counts for nothing.
        testing::internal::CaptureStderr();
        // The stranger sends the same flag as logind does next, so a wrongly accepted signal would
        // read like the real one and could pass the next comparison. It would show up further
        // down, where the third entry has to be the second sleep.
        emitPrepareForSleep(stranger, false);
        for (const std::string& name : otherConnections(stranger)) emitPrepareForSleep(stranger, false, name.c_str());
        emitPrepareForSleep(logind, false);
        EXPECT_EQ(log.waitFor(2),
                  (std::vector<std::string>{"kvpWillSleepNotification=1", "kvpDidWakeNotification=0"}));
        const std::string ignored = testing::internal::GetCapturedStderr();
        EXPECT_NE(ignored.find("not from logind: ignored"), std::string::npos) << ignored;

        // Stopped, it sees nothing; started again, it sees what comes after.
        watcher.stop();
        EXPECT_FALSE(watcher.running());
        // This carries false and the signal after the restart carries true, so the two can be told
        // apart: had the stopped watcher passed this one on, all[2] would be
        // kvpDidWakeNotification=0.
        emitPrepareForSleep(logind, false);
        ASSERT_TRUE(watcher.start());
        emitPrepareForSleep(logind, true);
        const auto all = log.waitFor(3);
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[2], "kvpWillSleepNotification=1");
    }
    sd_bus_flush_close_unref(logind);
    sd_bus_flush_close_unref(stranger);
}

TEST_F(Power, WithoutASystemBusTheWatchFailsAndIsLogged) {
    // Replaces the address from SetUp for this test alone, as TearDown removes the variable and
    // the next SetUp sets it again.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", kNoBus, 1);
    kvp::SleepWatcher watcher;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(watcher.start());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("sleep and wake are not seen"), std::string::npos) << log;
    EXPECT_FALSE(watcher.running());
    watcher.stop();  // nothing to stop
}
