# The core runtime: run loops, the main-thread rule, dispatch queues and notifications.
kv_add_test(runloop_test THREAD SOURCES runloop_test.cpp LIBS kvplatform)
kv_add_test(mainwait_test THREAD SOURCES mainwait_test.cpp LIBS kvplatform)
kv_add_test(dispatch_test THREAD SOURCES dispatch_test.cpp LIBS kvplatform)
kv_add_test(notify_test THREAD SOURCES notify_test.cpp LIBS kvplatform)
# The power events over a D-Bus bus that the test starts (dbus-daemon, Debian package dbus).
kv_add_test(power_test THREAD SOURCES power_test.cpp LIBS kvplatform PkgConfig::SYSTEMD)
