// Handle objects, waits, threads, synchronisation, files and modules of the OS layer.
#include "kvos/winos.h"

#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "kvos/korvlr_util.h"
#include "kvplatform/bundle.h"
#include "kvplatform/log.h"
#include "kvplatform/mainwait.h"

namespace {

// Both values stand for "no handle": CreateFile fails with INVALID_HANDLE_VALUE, the other
// creators with null. Neither may be dereferenced, so the exports test this before they touch a
// handle.
bool isBad(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }

// Expects a time-out of zero or more. 1,500 ms from 10.7 s gives 11 s and 1,200,000,000 ns, which
// the carry turns into 12.2 s. One carry is enough, as both nanosecond parts are below a full
// second.
timespec monotonicDeadline(int64_t timeoutMs) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec d{};
    d.tv_sec = now.tv_sec + static_cast<time_t>(timeoutMs / 1000);
    d.tv_nsec = now.tv_nsec + static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (d.tv_nsec >= 1000000000L) {
        d.tv_sec += 1;
        d.tv_nsec -= 1000000000L;
    }
    return d;
}

// Owns the descriptor. After close() it is -1, so the destructor's own close() does nothing and
// cannot hit a descriptor number that has been reused.
class FileHandle final : public HandleObj {
public:
    explicit FileHandle(int fd) : HandleObj(kHandleFile), fd_(fd) {}
    ~FileHandle() override { close(); }
    bool close() override {
        if (fd_ < 0) return false;
        ::close(fd_);
        fd_ = -1;
        return true;
    }
    bool flash() override { return fd_ >= 0 && fsync(fd_) == 0; }
    int fd() const { return fd_; }

private:
    int fd_;
};

// The state is the flag signalled_, guarded by mutex_; the condition variable only tells waiters
// to look at it again. That is why a set() that comes before the wait is not lost.
class EventHandle final : public HandleObj {
public:
    explicit EventHandle(bool manualReset) : HandleObj(kHandleEvent), manual_(manualReset) {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        // Deadlines follow the monotonic clock, so a change of the wall clock cannot stretch
        // or cut a wait.
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        // The two results are kept apart so that a failure destroys only the part that was set up.
        bool mutexOk = pthread_mutex_init(&mutex_, nullptr) == 0;
        bool condOk = pthread_cond_init(&cond_, &attr) == 0;
        pthread_condattr_destroy(&attr);
        if (mutexOk && condOk) {
            live_ = true;
        } else {
            if (mutexOk) pthread_mutex_destroy(&mutex_);
            if (condOk) pthread_cond_destroy(&cond_);
        }
    }
    ~EventHandle() override { close(); }

    bool live() const { return live_; }

    // No other thread may be waiting on the event or about to use it: destroying a condition
    // variable or mutex in use is undefined. live_ makes a second close(), such as the
    // destructor's, do nothing.
    bool close() override {
        if (!live_) return false;
        live_ = false;
        pthread_cond_destroy(&cond_);
        pthread_mutex_destroy(&mutex_);
        return true;
    }

    int set() {
        if (!live_) return 0;
        int r = pthread_mutex_lock(&mutex_);
        if (r != 0) {
            errno = r;
            return 0;
        }
        // The flag stays up when nobody waits, so the next wait passes at once. Two sets without a
        // wait between them count as one.
        signalled_ = true;
        // A manual-reset event releases every waiter; an auto-reset event is consumed by one.
        r = manual_ ? pthread_cond_broadcast(&cond_) : pthread_cond_signal(&cond_);
        pthread_mutex_unlock(&mutex_);
        if (r != 0) {
            errno = r;
            return 0;
        }
        return 1;
    }

    int reset() {
        if (!live_) return 0;
        int r = pthread_mutex_lock(&mutex_);
        if (r != 0) {
            errno = r;
            return 0;
        }
        signalled_ = false;
        pthread_mutex_unlock(&mutex_);
        return 1;
    }

    // Waits until the flag is up and, for an auto-reset event, takes it down again. A negative
    // time-out waits without end, zero only looks at the flag.
    int64_t wait_object(int64_t timeoutMs) override {
        if (!live_) return WAIT_FAILED;
        int r = pthread_mutex_lock(&mutex_);
        if (r != 0) {
            errno = r;
            return WAIT_FAILED;
        }
        const bool endless = timeoutMs < 0;
        // Worked out once, before the loop, so wake-ups that find the flag down do not start the
        // time-out afresh.
        const timespec deadline = endless ? timespec{} : monotonicDeadline(timeoutMs);
        // A condition wait may return without a signal, and another waiter may already have taken
        // an auto-reset event, so the flag is tested after each wake-up.
        while (!signalled_) {
            if (endless) {
                r = pthread_cond_wait(&cond_, &mutex_);
            } else if (timeoutMs == 0) {
                r = ETIMEDOUT;
            } else {
                r = pthread_cond_timedwait(&cond_, &mutex_, &deadline);
            }
            if (r == ETIMEDOUT) {
                // The flag decides, not the wake-up: a set that raced the time-out still counts.
                if (signalled_) break;
                pthread_mutex_unlock(&mutex_);
                return WAIT_TIMEOUT;
            }
            if (r != 0) {
                pthread_mutex_unlock(&mutex_);
                errno = r;
                return WAIT_FAILED;
            }
        }
        // Done under the same lock as the test, so one set() lets only one waiter through.
        if (!manual_) signalled_ = false;
        pthread_mutex_unlock(&mutex_);
        return WAIT_OBJECT_0;
    }

private:
    pthread_mutex_t mutex_{};
    pthread_cond_t cond_{};
    bool live_ = false;
    bool signalled_ = false;
    const bool manual_;
};

// What a running thread and its handle share. The thread is detached, so its own reference
// keeps the completion event alive until it has finished signalling it, however early the
// handle is closed.
struct ThreadState {
    LPTHREAD_START_ROUTINE proc = nullptr;
    void* arg = nullptr;
    // Set by whoever runs the procedure: it runs once, however often ThreadFunc is called.
    std::atomic<bool> claimed{false};
    // Manual-reset, so that every wait on a finished thread succeeds, not just the first.
    EventHandle done{true};
    // Guards ended. SetThreadPriority holds it while it uses the thread's id, and runThread takes
    // it to mark the end.
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    bool ended = false;
    pthread_t thread{};
    int createResult = 0;
};

// The handle is one reference to the shared state. Closing it gives up that reference and does not
// stop the thread, which goes on with its own.
class ThreadHandle final : public HandleObj {
public:
    explicit ThreadHandle(std::shared_ptr<ThreadState> state) : HandleObj(kHandleThread), state_(std::move(state)) {}
    ~ThreadHandle() override { close(); }

    int64_t wait_object(int64_t timeoutMs) override {
        if (!state_) return WAIT_FAILED;
        return state_->done.wait_object(timeoutMs);
    }
    bool close() override {
        if (!state_) return false;
        state_.reset();
        return true;
    }
    ThreadState* state() const { return state_.get(); }
    std::shared_ptr<ThreadState> shared() const { return state_; }

private:
    std::shared_ptr<ThreadState> state_;
};

// The body of ThreadFunc: the procedure, then the end mark and the completion event. Null when
// the procedure was already run.
void* runThread(ThreadState& st) {
    // exchange returns the old value in one atomic step, so of two callers at the same moment only
    // one sees false and runs the procedure.
    if (st.claimed.exchange(true)) return nullptr;
    int64_t result = st.proc(st.arg);
    // While SetThreadPriority holds this lock the thread stops here, so it cannot exit while its
    // id is in use.
    pthread_mutex_lock(&st.lock);
    st.ended = true;
    pthread_mutex_unlock(&st.lock);
    // Set last, so a thread released by the event finds the end mark already in place.
    st.done.set();
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

// What CreateThread's threads start in: ThreadFunc's body on a reference of the thread's own,
// so that the handle may be closed while the thread still runs.
void* startThread(void* p) {
    // Takes over the heap-allocated reference that CreateThread passed in and frees it on return.
    // That is after done has been set, so the event outlives its own signalling.
    std::unique_ptr<std::shared_ptr<ThreadState>> hold(static_cast<std::shared_ptr<ThreadState>*>(p));
    return runThread(**hold);
}

class MutexHandle final : public HandleObj {
public:
    MutexHandle() : HandleObj(kHandleMutex) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        // Not recursive; relocking or releasing from another thread fails instead of hanging
        // or corrupting the mutex.
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
        // A failed set-up leaves live_ false, which CreateMutex turns into a null handle.
        live_ = pthread_mutex_init(&mutex_, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
    }
    ~MutexHandle() override { close(); }
    bool live() const { return live_; }
    bool close() override {
        if (!live_) return false;
        live_ = false;
        pthread_mutex_destroy(&mutex_);
        return true;
    }
    int64_t wait_object(int64_t) override {
        if (!live_) return WAIT_FAILED;
        // When the calling thread already holds the mutex this returns EDEADLK at once.
        int r = pthread_mutex_lock(&mutex_);
        if (r != 0) {
            // Not ours to unlock.
            errno = r;
            return WAIT_FAILED;
        }
        return WAIT_OBJECT_0;
    }
    int release() {
        if (!live_) return 0;
        return pthread_mutex_unlock(&mutex_) == 0 ? 1 : 0;
    }

private:
    pthread_mutex_t mutex_{};
    bool live_ = false;
};

// Wraps either a named system semaphore or a private one, with sem_ pointing at the one in use.
// waiters_ and closing_ let close() get blocked threads out before the semaphore is destroyed.
class SemaphoreHandle final : public HandleObj {
public:
    SemaphoreHandle(const char* name, long initial) : HandleObj(kHandleSemaphore), name_(name ? name : "/sem") {
        // The start value is brought into range: -3 becomes 0, and a value above SEM_VALUE_MAX
        // becomes SEM_VALUE_MAX.
        unsigned count = initial < 0 ? 0u : static_cast<unsigned>(initial > SEM_VALUE_MAX ? SEM_VALUE_MAX : initial);
        // If a semaphore of this name already exists it keeps its own count and mode; the values
        // given here apply only when this call creates it.
        if (name) {
            // Owner only: another user must not be able to post or take it.
            sem_t* s = sem_open(name_.c_str(), O_CREAT, 0600, count);
            if (s != SEM_FAILED) {
                sem_ = s;
                named_ = true;
            }
        } else if (sem_init(&local_, 0, count) == 0) {
            // Without a name the semaphore is private to this process, so unrelated
            // processes never share one system-wide name.
            sem_ = &local_;
        }
    }
    ~SemaphoreHandle() override { close(); }

    int64_t wait_object(int64_t) override {
        // Counted before closing_ is read, while close() sets closing_ before it reads the count.
        // So either close() sees this waiter or the waiter sees the closing; in the other order
        // both could miss each other.
        waiters_.fetch_add(1);
        int64_t result = WAIT_FAILED;
        if (sem_ && !closing_.load()) {
            int r;
            // A signal handler can interrupt sem_wait; that is not a failure, so the wait is taken
            // up again.
            do {
                r = sem_wait(sem_);
            } while (r != 0 && errno == EINTR);
            // A wake-up that comes from close() is reported as a failure, so the caller does not
            // believe it holds a unit.
            result = (r == 0 && !closing_.load()) ? WAIT_OBJECT_0 : WAIT_FAILED;
        }
        waiters_.fetch_sub(1);
        return result;
    }

    int post() { return sem_ && !closing_.load() && sem_post(sem_) == 0 ? 1 : 0; }

    bool close() override {
        if (!sem_) return false;
        closing_.store(true);
        // Wake every thread inside wait_object and let it leave before the semaphore goes.
        int n = waiters_.load();
        // One post for each waiter counted, and one to spare for a thread that arrives just after
        // the count.
        for (int i = 0; i < n + 1; ++i) sem_post(sem_);
        // Goes on posting until the last waiter has left wait_object, since the posts above may
        // not reach threads that came later. Destroying the semaphore under a blocked thread would
        // be undefined.
        while (waiters_.load() > 0) {
            sem_post(sem_);
            sched_yield();
        }
        if (named_) {
            // Closing ends this process's use, and unlinking removes the name. Processes that
            // still have the semaphore open keep it, while a later creation under the name makes a
            // new one.
            sem_close(sem_);
            sem_unlink(name_.c_str());
        } else {
            sem_destroy(&local_);
        }
        sem_ = nullptr;
        return false;
    }

private:
    std::string name_;
    sem_t local_{};
    sem_t* sem_ = nullptr;
    bool named_ = false;
    std::atomic<bool> closing_{false};
    std::atomic<int> waiters_{0};
};

// What an HMODULE points to: a heap object that holds one shared reference to the bundle, made by
// LoadLibrary and deleted by FreeLibrary.
struct Module {
    std::shared_ptr<kvp::Bundle> bundle;
};

// A local static is built at its first use, so the path may be set or read even while other files'
// globals are still being constructed.
std::string& modulePath() {
    static std::string path;
    return path;
}

}  // namespace

extern "C" {

// The handle is deleted even when close() reports false, so the pointer must not be used again
// after this call. The close() in the destructor then finds nothing left to release.
int CloseHandle(HANDLE handle) {
    if (isBad(handle)) return 0;
    bool r = handle->close();
    delete handle;
    return r ? 1 : 0;
}

int64_t WaitForSingleObject(HANDLE handle, int64_t timeoutMs) {
    if (isBad(handle)) return WAIT_FAILED;
    return handle->wait_object(timeoutMs);
}

int Sleep(DWORD milliseconds) {
    // 1,500 ms becomes 1 s and 500,000,000 ns. After an interruption the loop sleeps for the
    // remainder only, so a signal does not cut the sleep short.
    timespec req{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec rem{};
    int r;
    while ((r = nanosleep(&req, &rem)) != 0 && errno == EINTR) req = rem;
    return r;
}

HANDLE CreateEvent(void*, BOOL manualReset, BOOL, const char*) {
    auto* e = new (std::nothrow) EventHandle(manualReset != 0);
    // An event without a working mutex and condition variable would fail every call, so the caller
    // gets null instead.
    if (e && !e->live()) {
        delete e;
        return nullptr;
    }
    return e;
}

int SetEvent(HANDLE event) {
    // The type must be checked before the cast: treating another kind of handle as an EventHandle
    // would be undefined.
    if (isBad(event) || event->type() != kHandleEvent) return 0;
    return static_cast<EventHandle*>(event)->set();
}

int ResetEvent(HANDLE event) {
    if (isBad(event) || event->type() != kHandleEvent) return 0;
    return static_cast<EventHandle*>(event)->reset();
}

// Starts a detached thread on state that it shares with the returned handle. Waiting on that
// handle waits for the completion event, since a detached thread cannot be joined.
HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE proc, void* arg, DWORD, DWORD* threadId) {
    if (!proc) return nullptr;
    try {
        auto state = std::make_shared<ThreadState>();
        if (!state->done.live()) return nullptr;
        state->proc = proc;
        state->arg = arg;
        auto* handle = new ThreadHandle(state);
        // The thread's own reference, on the heap because pthread_create passes just one pointer.
        // startThread frees it.
        auto* startRef = new std::shared_ptr<ThreadState>(state);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        // Detached: nothing joins, and the completion event serves every wait.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        // The local state reference keeps the object alive while the id is stored in it, even if
        // the new thread has already finished.
        int r = pthread_create(&state->thread, &attr, startThread, startRef);
        pthread_attr_destroy(&attr);
        state->createResult = r;
        if (threadId) *threadId = static_cast<DWORD>(r);
        if (r != 0) {
            // No thread was started to take over this reference, so it is freed here.
            delete startRef;
            delete handle;
            return nullptr;
        }
        return handle;
    } catch (...) {
        return nullptr;
    }
}

HANDLE _beginthreadex(void* attributes, size_t stackSize, LPTHREAD_START_ROUTINE proc, void* arg,
                      DWORD creationFlags, DWORD* threadId) {
    return CreateThread(attributes, stackSize, proc, arg, creationFlags, threadId);
}

void* ThreadFunc(void* thread) {
    HANDLE h = static_cast<HANDLE>(thread);
    if (isBad(h) || h->type() != kHandleThread) return nullptr;
    // A copy of the reference, not a bare pointer, so the state survives if the handle is closed
    // while the procedure runs.
    std::shared_ptr<ThreadState> st = static_cast<ThreadHandle*>(h)->shared();
    return st ? runThread(*st) : nullptr;
}

int GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    if (isBad(thread) || thread->type() != kHandleThread) return 0;
    int64_t r = thread->wait_object(INFINITE);
    if (exitCode) *exitCode = r == WAIT_OBJECT_0 ? 0 : static_cast<DWORD>(-1);
    return 1;
}

// Returns 0 on success and an error number otherwise, unlike the neighbouring calls that return 1
// for success.
int SetThreadPriority(HANDLE thread, int priority) {
    if (isBad(thread) || thread->type() != kHandleThread) return EINVAL;
    ThreadState* st = static_cast<ThreadHandle*>(thread)->state();
    if (!st) return EINVAL;
    // Held across the call: runThread needs this lock to mark the end, so the thread cannot exit
    // between the test and the use of its id.
    pthread_mutex_lock(&st->lock);
    // The answer for a thread that has already ended.
    int r = ESRCH;
    // While the thread has not marked itself ended it is still running, so its id is valid.
    if (!st->ended) {
        sched_param param{};
        param.sched_priority = priority;
        r = pthread_setschedparam(st->thread, SCHED_RR, &param);
    }
    pthread_mutex_unlock(&st->lock);
    return r;
}

HANDLE CreateSemaphore(void*, long initialCount, long, const char* name) {
    // Both the allocation and the copy of the name can throw, and no exception may leave a C
    // export.
    try {
        return new SemaphoreHandle(name, initialCount);
    } catch (...) {
        return nullptr;
    }
}

int ReleaseSemaphore(HANDLE semaphore, long, long*) {
    if (isBad(semaphore) || semaphore->type() != kHandleSemaphore) return 0;
    return static_cast<SemaphoreHandle*>(semaphore)->post();
}

HANDLE CreateMutex(void*, BOOL, const char*) {
    auto* m = new (std::nothrow) MutexHandle();
    if (m && !m->live()) {
        delete m;
        return nullptr;
    }
    return m;
}

int ReleaseMutex(HANDLE mutex) {
    if (isBad(mutex) || mutex->type() != kHandleMutex) return 0;
    return static_cast<MutexHandle*>(mutex)->release();
}

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
    if (!cs) return;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so a thread that already holds the section may enter again; it must then leave as
    // many times as it entered.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(cs, &attr);
    pthread_mutexattr_destroy(&attr);
}

// The section must be free, with nobody waiting for it, when it is deleted.
void DeleteCriticalSection(CRITICAL_SECTION* cs) {
    if (cs) pthread_mutex_destroy(cs);
}

int EnterCriticalSection(CRITICAL_SECTION* cs) {
    if (!cs) return EINVAL;
    // Threads other than the main one have no run loop to serve, so they simply block.
    if (!kvp::isMainThread()) return pthread_mutex_lock(cs);
    // The main thread keeps its run loop turning while another thread holds the section.
    int r = pthread_mutex_trylock(cs);
    // Zero means entered, and any other value but EBUSY is an error that waiting would not cure. A
    // section the main thread already holds is entered again here without a wait.
    if (r != EBUSY) return r;
    try {
        // The callback takes the lock itself. Once it returns true with r at 0 the section is
        // held, and locking it again here would call for a second leave.
        kvp::mainSafeWait([&](kvp::Millis) {
            r = pthread_mutex_trylock(cs);
            return r != EBUSY;
        });
        return r;
    } catch (...) {
        // If the wait cannot be carried out, blocking is still better than returning without the
        // section.
        return pthread_mutex_lock(cs);
    }
}

int LeaveCriticalSection(CRITICAL_SECTION* cs) {
    if (!cs) return EINVAL;
    return pthread_mutex_unlock(cs);
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
    return cs && pthread_mutex_trylock(cs) == 0;
}

HANDLE CreateFile(const char* path, int access, int mode, void*, int creation, int, HANDLE) {
    if (!path) return INVALID_HANDLE_VALUE;
    // access and creation are simply joined as open flags: CheckDestination passes O_WRONLY and
    // O_CREAT | O_NOFOLLOW. The mode counts only when the file is created.
    int fd = open(path, access | creation | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return INVALID_HANDLE_VALUE;
    auto* h = new (std::nothrow) FileHandle(fd);
    // No object took over the descriptor, so it must be closed here or it would leak.
    if (!h) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

int WriteFile(HANDLE file, const void* data, DWORD length, int64_t* written, void* overlapped) {
    if (isBad(file) || file->type() != kHandleFile || overlapped) return 0;
    // A single write, which may store fewer bytes than asked and still gives 1. Callers that need
    // everything written must compare *written with the length; on failure it is -1.
    ssize_t n = write(static_cast<FileHandle*>(file)->fd(), data, length);
    if (written) *written = n;
    return n < 0 ? 0 : 1;
}

int ReadFile(HANDLE file, void* buffer, DWORD length, int64_t* read, void* overlapped) {
    if (isBad(file) || file->type() != kHandleFile || overlapped) return 0;
    // At the end of the file this gives 0 bytes and still returns 1, so a reading loop has to stop
    // on *read, not on the result.
    ssize_t n = ::read(static_cast<FileHandle*>(file)->fd(), buffer, length);
    if (read) *read = n;
    return n < 0 ? 0 : 1;
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
    if (high) *high = 0;
    struct stat st{};
    // Failure gives a value with all bits set. DWORD has 64 bits here, so the whole size fits in
    // the result and *high is just 0.
    if (isBad(file) || file->type() != kHandleFile || fstat(static_cast<FileHandle*>(file)->fd(), &st) != 0)
        return static_cast<DWORD>(-1);
    return static_cast<DWORD>(st.st_size);
}

int FlushFileBuffers(HANDLE handle) {
    if (isBad(handle)) return 0;
    // File handles alone override flash(); for the other kinds the base class answers false and
    // this returns 0.
    return handle->flash() ? 1 : 0;
}

int DeleteFile(const char* path) { return path && unlink(path) == 0 ? 1 : 0; }

void RtlCopyMemory(void* destination, const void* source, size_t length) {
    // With a length of 0 the pointers are not touched and may be null; memcpy itself does not
    // allow null even then.
    if (length) memcpy(destination, source, length);
}

void SetModulePath(const char* path) {
    try {
        // Null clears the stored path.
        modulePath() = path ? path : "";
    } catch (...) {
    }
}

// The pointer leads into the stored string and holds only until the next SetModulePath, so a
// caller that keeps the path must copy it.
const char* GetModulePath() { return modulePath().c_str(); }

DWORD GetModuleFileName(HMODULE, char* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    const std::string& p = modulePath();
    // Zeroing the whole buffer also ends the text copied below. The null needs a byte of its own:
    // a path of 10 characters fits into a size of 11, not of 10.
    memset(buffer, 0, size);
    // A path that does not fit is not cut short (a shortened path names another file):
    // the caller gets an empty text.
    if (p.size() >= size) return 0;
    memcpy(buffer, p.data(), p.size());
    return p.size();
}

HMODULE LoadLibrary(const char* path) {
    if (!path) return nullptr;
    try {
        kvp::systemLog("kvos", "resourcePath=[%s]", path);
        auto bundle = kvp::Bundle::open(path);
        if (!bundle) return nullptr;
        // The bundle is only opened here; its code is loaded by the first GetProcAddress. The
        // caller owns the result and gives it back with FreeLibrary.
        return new Module{std::move(bundle)};
    } catch (...) {
        return nullptr;
    }
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) return nullptr;
    try {
        auto& bundle = static_cast<Module*>(module)->bundle;
        // Loads the code on the first lookup; later lookups find it loaded and go straight to the
        // function.
        if (!bundle->isLoaded() && !bundle->load()) return nullptr;
        return bundle->function(name);
    } catch (...) {
        return nullptr;
    }
}

int FreeLibrary(HMODULE module) {
    if (!module) return 0;
    // Gives up this module's reference to the bundle. The HMODULE is invalid afterwards and must
    // not be freed twice.
    delete static_cast<Module*>(module);
    return 1;
}

DWORD GetTempPath(DWORD size, char* buffer) {
    if (!buffer || size == 0) return 0;
    const char* t = getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    if (!t || !*t) t = "/tmp";
    size_t n = strlen(t);
    // Like the module path, a folder that does not fit is not cut short.
    if (n >= size) {
        buffer[0] = '\0';
        return 0;
    }
    // n is below size here, so the null copied with the text still fits.
    memcpy(buffer, t, n + 1);
    return n;
}

void OutputDebugString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Goes to the same log file as debugmsg, so nothing is written while that log is off.
    debugmsgV(format, args);
    va_end(args);
}

}  // extern "C"
