#pragma once
// Power events over D-Bus: the display-sleep assertion (the screen saver's inhibit on the
// session bus) and the computer's sleep and wake (logind's PrepareForSleep on the system
// bus), handed on as notifications of the default notification centre. Where a bus or its
// service is missing, the calls fail and say why in the system log; callers run on without.
//
// The buses are the standard ones: DBUS_SESSION_BUS_ADDRESS (else $XDG_RUNTIME_DIR/bus) and
// DBUS_SYSTEM_BUS_ADDRESS (else the system socket), so a test points both at a bus of its own.
#include <memory>
#include <string>

#include "kvplatform/export.h"
#include "kvplatform/runloop.h"

namespace kvp {

// Posted by a SleepWatcher with no object; the userInfo is the sleep flag as a long, as the
// session bundle's ReceiveNotification takes it: 1 the computer goes to sleep, 0 it woke.
inline constexpr const char* kWillSleepNotification = "kvpWillSleepNotification";
inline constexpr const char* kDidWakeNotification = "kvpDidWakeNotification";

// Keeps the display awake while held. Thread-safe; released when destroyed.
class KVP_API DisplaySleepAssertion {
public:
    // A call to the bus that gets no answer within `callTimeout` fails.
    explicit DisplaySleepAssertion(Millis callTimeout = Millis(5000));
    ~DisplaySleepAssertion();
    DisplaySleepAssertion(const DisplaySleepAssertion&) = delete;
    DisplaySleepAssertion& operator=(const DisplaySleepAssertion&) = delete;

    // Asks org.freedesktop.ScreenSaver to inhibit the screen saver for `application` with
    // `reason`. True when held (also when it was already); false, logged, without a session
    // bus or when the service refuses or does not answer.
    bool take(const std::string& application, const std::string& reason);
    // Drops the inhibit. True when it was dropped or none was held; false, logged, when the
    // service refused (the inhibit is forgotten all the same: the bus connection that held
    // it is closed, which ends it).
    bool release();
    bool held() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Watches logind's PrepareForSleep on a thread of its own and posts kWillSleepNotification
// and kDidWakeNotification. Only signals from the owner of org.freedesktop.login1 count.
class KVP_API SleepWatcher {
public:
    SleepWatcher();
    ~SleepWatcher();  // stops
    SleepWatcher(const SleepWatcher&) = delete;
    SleepWatcher& operator=(const SleepWatcher&) = delete;

    // True once watching (also when already); false, logged, without a system bus or when the
    // subscription fails.
    bool start();
    // Ends the watch and joins its thread. Not from a notification observer that runs on the
    // posting thread (it would wait for itself): such a stop is refused and logged.
    void stop();
    bool running() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvp
