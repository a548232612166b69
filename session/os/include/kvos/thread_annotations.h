#pragma once
// Clang's thread-safety annotations: the locks are capabilities and what they guard says so,
// so a build with -Wthread-safety finds a field read or written without its lock. Other
// compilers see nothing.
#if defined(__clang__)
#define KV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KV_THREAD_ANNOTATION(x)
#endif

#define KV_CAPABILITY(x) KV_THREAD_ANNOTATION(capability(x))
#define KV_SCOPED_CAPABILITY KV_THREAD_ANNOTATION(scoped_lockable)
#define KV_GUARDED_BY(x) KV_THREAD_ANNOTATION(guarded_by(x))
#define KV_PT_GUARDED_BY(x) KV_THREAD_ANNOTATION(pt_guarded_by(x))
#define KV_REQUIRES(...) KV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KV_ACQUIRE(...) KV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KV_RELEASE(...) KV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KV_TRY_ACQUIRE(...) KV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define KV_EXCLUDES(...) KV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// For a function whose lock is taken in one place and let go in another (a pair of calls).
#define KV_NO_THREAD_SAFETY_ANALYSIS KV_THREAD_ANNOTATION(no_thread_safety_analysis)

// std::lock_guard of an annotated lock, as the library has it, with the annotations the
// analysis needs to see the lock held for the guard's scope (the library's own carry none).
// Used once per lock type, outside any namespace, after <mutex>.
#define KV_ANNOTATED_LOCK_GUARD(Lock)                                                   \
    namespace std {                                                                     \
    template <>                                                                         \
    class KV_SCOPED_CAPABILITY lock_guard<Lock> {                                       \
    public:                                                                             \
        using mutex_type = Lock;                                                        \
        explicit lock_guard(Lock& lock) KV_ACQUIRE(lock) : lock_(lock) { lock_.lock(); } \
        lock_guard(Lock& lock, adopt_lock_t) KV_REQUIRES(lock) : lock_(lock) {}         \
        ~lock_guard() KV_RELEASE() { lock_.unlock(); }                                  \
        lock_guard(const lock_guard&) = delete;                                         \
        lock_guard& operator=(const lock_guard&) = delete;                              \
                                                                                        \
    private:                                                                            \
        Lock& lock_;                                                                    \
    };                                                                                  \
    }
