# The core runtime: run loops, the main-thread rule, dispatch queues and notifications.
kv_add_test(runloop_test SOURCES runloop_test.cpp LIBS kvplatform)
kv_add_test(mainwait_test SOURCES mainwait_test.cpp LIBS kvplatform)
kv_add_test(dispatch_test SOURCES dispatch_test.cpp LIBS kvplatform)
kv_add_test(notify_test SOURCES notify_test.cpp LIBS kvplatform)
