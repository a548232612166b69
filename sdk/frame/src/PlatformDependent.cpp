/*
 * Puts strings, loadable modules, named semaphores, memory, waits and threads of the platform
 * behind small tool classes. CPlatformDependentForMac creates the event, lock, PTP waiter and
 * thread tools as bare pointers, null when memory runs out. The PTP waiter and the thread tool
 * share one pattern: state changes under a mutex, a condition variable wakes the waiter, and a
 * wait on the main thread keeps the run loop turning. A module must be loaded before its functions
 * are looked up, a PTP wait prepared before it is entered, and a thread joined before its tool
 * goes away, which the destructor sees to.
 */
#include "sdkframe/PlatformDependent.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <memory>
#include <new>

#include "kvplatform/bundle.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/runloop.h"
#include "sdkframe/DebugLog.h"
#include "sdkframe/SDKAPI.h"

using kvsdk::Millis;

// ---------------------------------------------------------------- string tool

char* CToolString::StrCopy(char* dst, size_t dstSize, const char* src) {
    if (!dst || dstSize == 0) return dst;
    if (!src) src = "";
    size_t n = std::strlen(src);
    // One byte is kept for the terminator: with dstSize 4, "abcdef" is cut to n = 3 and stored as
    // "abc".
    if (n >= dstSize) n = dstSize - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return dst;
}

// Copies at most count characters and, unlike the form without count, leaves dst untouched for a
// null source. With count 3, "abcdef" puts three characters in dst and no terminator, so the
// caller must know the length or terminate it.
char* CToolString::StrCopy(char* dst, size_t dstSize, const char* src, size_t count) {
    if (!dst || dstSize == 0 || !src) return dst;
    size_t n = strnlen(src, count);
    if (n > dstSize) n = dstSize;
    std::memcpy(dst, src, n);
    // Terminates only when the source ended before count and room is left: "ab" with count 5 gets
    // its zero at index 2 if dstSize is 8, and none if it is 2.
    if (n < count && n < dstSize) dst[n] = '\0';
    return dst;
}

// Null counts as the empty string, so two nulls compare equal and strcmp never sees a null
// pointer.
int CToolString::StrCmp(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : ""); }

size_t CToolString::StrLen(const char* s) { return s ? std::strlen(s) : 0; }

const char* CToolString::StrFind(const char* s, const char* pattern) {
    if (!s || !pattern) return nullptr;
    return std::strstr(s, pattern);
}

char* CToolString::AppendStr(char* dst, size_t dstSize, const char* src) {
    if (!dst || dstSize == 0 || !src) return dst;
    size_t used = strnlen(dst, dstSize);
    if (used >= dstSize) return dst;  // not terminated within its capacity: leave it alone
    StrCopy(dst + used, dstSize - used, src);
    return dst;
}

// Returns vsnprintf's count, which is the full length even when the text was cut: 12345 printed
// with "%d" into 4 bytes stores "123" and returns 5. A negative result means a formatting error.
int CToolString::StrWithFormat(char* buf, size_t bufSize, const char* fmt, ...) {
    if (!buf || bufSize == 0 || !fmt) return 0;
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buf, bufSize, fmt, args);
    va_end(args);
    return n;
}

// Parsing stops at the first character that is no digit, so "12ab" gives 12. Text without a number
// gives 0, as null does.
long CToolString::StrToInt(const char* s) { return s ? std::strtol(s, nullptr, 10) : 0; }

unsigned long CToolString::StrToUInt(const char* s) { return s ? std::strtoul(s, nullptr, 10) : 0; }

// The buffer's size is not passed in, so buf must have at least INT_STR_SIZE bytes.
char* CToolString::IntToStr(int value, char* buf) {
    if (buf) std::snprintf(buf, INT_STR_SIZE, "%d", value);
    return buf;
}

char* CToolString::UIntToStr(unsigned int value, char* buf) {
    if (buf) std::snprintf(buf, INT_STR_SIZE, "%u", value);
    return buf;
}

size_t CToolString::UnicodeToChar(void*, char* dst, size_t dstSize, const wchar_t* src, size_t count) {
    if (!dst) return 0;
    // Without a dstSize the count alone limits the output, so dst must then have count bytes. The
    // limit is in bytes, not in wide characters, which may need several bytes each.
    size_t room = dstSize ? std::min(dstSize, count) : count;
    std::memset(dst, 0, room);
    if (!src || room == 0) return 0;
    std::mbstate_t state{};
    const wchar_t* p = src;
    // Converts by the process's current C locale. Output that fills the whole room has no
    // terminator; shorter output is followed by the zeros written above.
    size_t n = std::wcsrtombs(dst, &p, room, &state);
    return n == static_cast<size_t>(-1) ? 0 : n;
}

// Finds the field by skipping index delimiters: index 1 of "ab,cdef" starts at "cdef". A missing
// field returns 0 and leaves out untouched, while an empty one returns 0 with out set to "".
size_t CToolString::GetField(const char* text, char delimiter, int index, char* out, size_t outSize) {
    if (!text || index < 0) return 0;
    const char* start = text;
    for (int i = 0; i < index; ++i) {
        const char* next = std::strchr(start, delimiter);
        if (!next) return 0;
        start = next + 1;
    }
    const char* end = std::strchr(start, delimiter);
    size_t len = end ? static_cast<size_t>(end - start) : std::strlen(start);
    // Without an output buffer this is a length query. With one, the number of characters stored
    // is returned: "cdef" into 3 bytes gives "cd" and 2.
    if (!out || outSize == 0) return len;
    size_t n = len < outSize ? len : outSize - 1;
    std::memcpy(out, start, n);
    out[n] = '\0';
    return n;
}

// ---------------------------------------------------------------- start and end hooks

bool CToolSDKInitExitForMac::QSDK_Init(void* instance) {
    // A null instance is accepted as long as the SDK has a first instance, at index 0.
    if (!instance && !CSDKAPI::GetInstanceOfIndex(0)) return false;
    DEBUG_StartLog(instance);
    return true;
}

bool CToolSDKInitExitForMac::QSDK_Exit() {
    DEBUG_EndLog();
    return true;
}

// ---------------------------------------------------------------- external modules

namespace {

// What the opaque module handle points to. One of the two members is set by the loader, and
// GetProcAddress tells the kinds apart by whether library is null.
struct ExternalModule {
    void* library = nullptr;                 // a dynamic library, or
    std::shared_ptr<kvp::Bundle> bundle;     // a bundle
};

// A module file name is a plain name inside the Resources folder.
bool PlainFileName(const char* name) {
    // Refusing slashes and the two dot names keeps the joined path directly inside the folder.
    return name && *name && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

}  // namespace

// Writes path only on success, so callers can use it without a further check once this returns
// true.
bool CToolExternalModuleForMac::ResourceFile(const char* name, std::string* path) const {
    if (!PlainFileName(name)) return false;
    // A folder set on the tool goes before the main bundle's own Resources folder.
    std::string folder = m_resourcesPath;
    if (folder.empty()) {
        auto main = kvp::Bundle::mainBundle();
        if (!main) return false;
        folder = main->resourcesPath();
    }
    std::string candidate = folder + "/" + name;
    // The test is for existence alone, so directories pass too, which bundles need.
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0) return false;
    *path = candidate;
    return true;
}

void* CToolExternalModuleForMac::LoadDylibProc(const char* name) {
    std::string path;
    if (!ResourceFile(name, &path)) return nullptr;
    // RTLD_NOW makes unresolved symbols fail here and not at the first call; RTLD_LOCAL keeps the
    // library's symbols from satisfying other libraries.
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::dlerror();
    if (!lib) return nullptr;
    auto* m = new (std::nothrow) ExternalModule;
    if (!m) {
        ::dlclose(lib);
        return nullptr;
    }
    m->library = lib;
    return m;
}

void* CToolExternalModuleForMac::LoadBundleProc(const char* name) {
    std::string path;
    if (!ResourceFile(name, &path)) return nullptr;
    auto bundle = kvp::Bundle::open(path);
    if (!bundle) return nullptr;
    bundle->load();  // GetProcAddress loads again when this failed
    auto* m = new (std::nothrow) ExternalModule;
    if (!m) return nullptr;
    m->bundle = std::move(bundle);
    return m;
}

void* CToolExternalModuleForMac::LoadKPLPTPLibrary(const char* name) {
    return LoadDylibProc(name ? name : KPLPTP_LIB_NAME);
}

void* CToolExternalModuleForMac::LoadModelDependentSDK(const char* prefix) {
    if (!prefix) return nullptr;
    char name[256];
    int n = std::snprintf(name, sizeof name, "%sAPI.bundle", prefix);
    // A cut name could match another bundle, so a prefix too long for the buffer fails. The suffix
    // takes 10 characters and the terminator one, leaving 245 for the prefix.
    if (n < 0 || static_cast<size_t>(n) >= sizeof name) return nullptr;
    return LoadBundleProc(name);
}

// Serves both kinds of handle. The caller casts the result to the right function type, and must
// not use it after UnloadLibrary has released the module.
void* CToolExternalModuleForMac::GetProcAddress(void* module, const char* name) {
    auto* m = static_cast<ExternalModule*>(module);
    if (!m || !name) return nullptr;
    if (m->library) {
        void* p = ::dlsym(m->library, name);
        ::dlerror();
        return p;
    }
    if (m->bundle) {
        if (!m->bundle->isLoaded() && !m->bundle->load()) return nullptr;
        return m->bundle->function(name);
    }
    return nullptr;
}

// The handle is freed here and must not be used again. For a bundle, deleting the record drops its
// shared reference; null is ignored.
void CToolExternalModuleForMac::UnloadLibrary(void* module) {
    auto* m = static_cast<ExternalModule*>(module);
    if (!m) return;
    if (m->library) ::dlclose(m->library);
    delete m;
}

char* CToolExternalModuleForMac::strrev(char* text) {
    if (!text) return text;
    size_t n = std::strlen(text);
    // Swaps from both ends towards the middle: for 5 bytes, 0 with 4 and 1 with 3, and byte 2
    // stays. It works on bytes, so multi-byte characters do not survive it.
    for (size_t i = 0; i < n / 2; ++i) std::swap(text[i], text[n - 1 - i]);
    return text;
}

// ---------------------------------------------------------------- named lock

namespace {
// A lock this process created: the semaphore and the name it must remove again, so the
// camera's identity can be taken by the next open, here or in another process.
struct OpenLock {
    sem_t* sem;
    std::string name;
};
}  // namespace

void* CToolMutexForMac::FailureValue() { return SEM_FAILED; }

// Returns 0 in every case: success shows only in the handle, which differs from FailureValue()
// when the lock was taken. The semaphore is never waited on here; creating its name is what takes
// the lock.
int CToolMutexForMac::CreateMutex(const char* name, void** handle) {
    if (!handle) return 0;
    *handle = SEM_FAILED;
    if (!name || !*name) return 0;
    // POSIX wants the name to begin with a slash, so one is added unless the caller gave it.
    std::string semName = name[0] == '/' ? name : std::string("/") + name;
    // Allocated before the semaphore is created, so running out of memory cannot leave a name
    // behind that nobody would remove.
    auto* lock = new (std::nothrow) OpenLock{SEM_FAILED, std::move(semName)};
    if (!lock) return 0;
    // Owner only: the lock carries a camera's identity and nobody else may take or hold it.
    lock->sem = ::sem_open(lock->name.c_str(), O_CREAT | O_EXCL, 0600, 1);
    if (lock->sem == SEM_FAILED) {
        delete lock;  // someone else holds it: theirs to remove, not ours
        return 0;
    }
    *handle = lock;
    return 0;
}

// Accepts the failure value as well as null, so a caller may pass on whatever CreateMutex stored.
int CToolMutexForMac::ReleaseMutex(void* handle) {
    if (!handle || handle == SEM_FAILED) return 0;
    auto* lock = static_cast<OpenLock*>(handle);
    ::sem_close(lock->sem);
    ::sem_unlink(lock->name.c_str());
    delete lock;
    return 0;
}

// Builds the name from both identifiers so that every open of the same camera asks for the same
// semaphore. Model "a/b" and serial "12 3" give "/a_b:12_3"; a null part is left empty.
std::string CToolMutexForMac::OpenLockName(const char* modelId, const char* serialNumber) {
    auto safe = [](const char* s) {
        std::string out;
        for (; s && *s; ++s) {
            unsigned char c = static_cast<unsigned char>(*s);
            // Explicit ranges do not depend on the locale as isalnum would. A colon inside an
            // identifier is replaced too, so the one between the parts stays the only one.
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                c == '_')
                out += static_cast<char>(c);
            else
                out += '_';
        }
        return out;
    };
    std::string name = "/" + safe(modelId) + ":" + safe(serialNumber);
    // A semaphore name is at most NAME_MAX - 4 characters after its slash.
    constexpr size_t kMax = 251;
    if (name.size() > kMax) name.resize(kMax);
    return name;
}

// ---------------------------------------------------------------- memory

void CToolMemory::MemCopy(void* dst, const void* src, size_t n) {
    // memmove allows the two ranges to overlap.
    if (dst && src && n) std::memmove(dst, src, n);
}
void CToolMemory::MemSet(void* dst, int value, size_t n) {
    if (dst && n) std::memset(dst, value, n);
}
void CToolMemory::MemClear(void* dst, size_t n) { MemSet(dst, 0, n); }

void* CToolMemoryForMac::MemAllocHandle(size_t size) {
    // malloc(0) may return null, which would look like a failure, so one byte is requested; the
    // recorded size stays 0.
    void* p = std::malloc(size ? size : 1);
    m_block = p;
    m_size = p ? size : 0;
    return p;
}

void CToolMemoryForMac::MemFreeHandle(void* handle) {
    // Once the block is freed m_block is null, so a repeated call does nothing. The handle must be
    // the pointer MemAllocHandle returned.
    if (!handle || !m_block) return;
    std::free(handle);
    m_block = nullptr;
    m_size = 0;
}

void* CToolMemoryForMac::LockMemHandle(void* handle) { return handle ? m_block : nullptr; }

size_t CToolMemoryForMac::GetHandleSize(void* handle) { return handle && m_block ? m_size : 0; }

// ---------------------------------------------------------------- utility

bool CToolUtilityForMac::GetVersionString(void* bundle, char* versionOut, size_t versionSize, char* pathOut,
                                          size_t pathSize) {
    auto* b = static_cast<kvp::Bundle*>(bundle);
    std::string version;
    int year = 0, month = 0, day = 0;
    std::string exe;
    if (b) {
        version = b->version();
        // With the version capped at 255, the space, the ten-character date and the terminator,
        // 267 bytes hold the whole text for a four-digit year.
        if (version.size() > 255) version.resize(255);
        exe = b->executablePath();
        struct stat st {};
        if (!exe.empty() && ::stat(exe.c_str(), &st) == 0) {
            std::tm tm{};
            time_t t = st.st_mtime;
            if (::localtime_r(&t, &tm)) {
                // tm counts years from 1900 and months from 0: tm_year 100 is 2000 and tm_mon 0 is
                // printed as 01. The date is the executable's last modification in local time.
                year = tm.tm_year + 1900;
                month = tm.tm_mon + 1;
                day = tm.tm_mday;
            }
        } else {
            // An executable that cannot be examined is not reported: the path comes out empty and
            // the date stays 0000/00/00.
            exe.clear();
        }
    }
    if (versionOut && versionSize)
        std::snprintf(versionOut, versionSize, "%s %04d/%02d/%02d", version.c_str(), year, month, day);
    if (pathOut && pathSize) std::snprintf(pathOut, pathSize, "%s", exe.empty() ? "" : ("file://" + exe).c_str());
    return true;
}

void CToolUtilityForMac::Wait(unsigned long milliseconds) {
    // Time passes in slices of 10 ms, so the wait is rounded up: 25 runs three slices. The run
    // loop is served in each one, and 0 returns at once.
    for (unsigned long t = 0; t < milliseconds; t += 10) {
        if (m_runSlice)
            m_runSlice(Millis(10));
        else
            kvp::RunLoop::current().runFor(Millis(10));
    }
}

void CToolUtilityForMac::WaitSub(unsigned long milliseconds) {
    for (unsigned long t = 0; t < milliseconds; t += 10) {
        if (m_runSlice)
            m_runSlice(Millis(10));
        else
            kvp::RunLoop::current().runFor(Millis(10));
        if (m_sleep)
            m_sleep(std::chrono::microseconds(10000));
        else
            ::usleep(10000);
    }
}

// ---------------------------------------------------------------- lock

bool CToolCriticalSectionForMac::EnterCriticalSection() {
    // Must be paired with LeaveCriticalSection on the same thread.
    kvp::mainSafeLock(m_mutex, MAIN_THREAD_SLICE);
    return true;
}

bool CToolCriticalSectionForMac::LeaveCriticalSection() {
    m_mutex.unlock();
    return true;
}

// ---------------------------------------------------------------- PTP-event waiter

bool CToolWaitPTPEventForMac::PrepareWaitPTPEvent(uint16_t code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Call this before sending the command that causes the event, since ReceivePTPEvent drops
    // codes while nothing is armed. A second call while armed keeps the first code.
    if (!m_armed) {
        m_awaitedCode = code;
        m_armed = true;
    }
    return true;
}

// Returns WAIT_RECEIVED for the event and also for ReleasePTPEventWait, so the caller cannot tell
// these apart here. An event that came between preparing and this call is found at once, because
// the state is tested and not just the signal.
int CToolWaitPTPEventForMac::WaitPTPEvent(uint32_t timeoutMs) {
    auto now = [this] { return m_clock ? m_clock() : std::chrono::steady_clock::now(); };
    const auto start = now();
    const bool onMain = kvp::isMainThread();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_cond.wait_for(lock, Millis(5), [this] { return m_armed && m_receivedCode == m_awaitedCode; }))
            return WAIT_RECEIVED;
        // Checked after the 5 ms wait, so even a timeout of 0 gives the event one short chance.
        // INFINITE_TIME_OUT skips the check.
        if (timeoutMs != INFINITE_TIME_OUT && now() - start >= Millis(timeoutMs)) return WAIT_TIMEOUT;
        if (onMain) {
            // Released during the slice: an event delivered from inside it must not block.
            lock.unlock();
            kvp::RunLoop::current().runFor(Millis(5));
            lock.lock();
        }
    }
}

bool CToolWaitPTPEventForMac::ReceivePTPEvent(uint16_t code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_armed && code == m_awaitedCode) {
        m_receivedCode = code;
        m_cond.notify_all();
    }
    return true;
}

bool CToolWaitPTPEventForMac::ReleasePTPEventWait() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_armed) {
        // Imitates the arrival of the awaited code, which satisfies the waiter's condition and
        // lets it return before its timeout.
        m_receivedCode = m_awaitedCode;
        m_cond.notify_all();
    }
    return true;
}

// ---------------------------------------------------------------- thread

CToolThreadForMac::~CToolThreadForMac() { StopAndJoin(); }

bool CToolThreadForMac::CreateThread(EntryProc entry, void* argument) {
    // Held until the thread object is stored: the body may ask for its own stop at once, and
    // a stop from elsewhere must then find the thread to join.
    std::lock_guard<std::mutex> lock(m_mutex);
    // A thread that has finished but was not joined is still joinable, so the tool can be started
    // again only after TerminateThread.
    if (!entry || m_thread.joinable()) return false;
    m_entry = entry;
    m_argument = argument;
    m_stop.store(false, std::memory_order_release);
    m_finished = false;
    try {
        m_thread = std::thread([this] { Body(); });
    } catch (...) {
        m_entry = nullptr;
        m_argument = nullptr;
        return false;
    }
    return true;
}

void CToolThreadForMac::Body() {
    m_id.store(std::this_thread::get_id());
    try {
        m_entry(m_argument);
    } catch (...) {
        // A thread body's failure ends the thread, never the process.
    }
    // Cleared before m_finished is set, so whoever sees the thread finished no longer finds its id
    // here.
    m_id.store(std::thread::id());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    m_cond.notify_all();
}

// False means that no thread was ever started, or that the call came from the thread's own body,
// where the stop is only requested.
bool CToolThreadForMac::TerminateThread() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_entry) return false;
    }
    StopAndJoin();
    // From its own body the thread is still running: the owner joins it later.
    return !IsCurrentThread();
}

bool CToolThreadForMac::IsCurrentThread() const { return m_id.load() == std::this_thread::get_id(); }

// True also for a tool that never started or was already joined; in these cases deleting it has
// nothing to wait for.
bool CToolThreadForMac::IsFinished() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_thread.joinable() || m_finished;
}

void CToolThreadForMac::StopAndJoin() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The stop flag is cooperative: the body must look at it or wait in WaitForStop. Setting
        // it under the mutex keeps a waiter from missing the wake between its test and its sleep.
        m_stop.store(true, std::memory_order_release);
        m_cond.notify_all();
    }
    // Asked to stop by its own body: it ends when the body returns, and whoever deletes the
    // tool joins it then. (The thread object itself is the owner's: not read from here.)
    if (IsCurrentThread()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) return;
    }
    // On the main thread the run loop keeps turning while the thread finishes its step.
    kvp::mainSafeWait(
        [this](Millis d) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A slice of zero or less is a plain look at the flag, without sleeping.
            if (d.count() <= 0) return m_finished;
            return m_cond.wait_for(lock, d, [this] { return m_finished; });
        },
        kvp::kWaitForever, Millis(5));
    // Body has already set m_finished, so this join waits only for the thread's last instructions.
    m_thread.join();
}

// A sleep that a stop can cut short: true means stop requested, false that ms passed. The value
// 0xFFFFFFFF waits without limit and so returns only true.
bool CToolThreadForMac::WaitForStop(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto stopped = [this] { return m_stop.load(std::memory_order_acquire); };
    if (ms == 0xFFFFFFFF) {
        m_cond.wait(lock, stopped);
        return true;
    }
    return m_cond.wait_for(lock, Millis(ms), stopped);
}

// ---------------------------------------------------------------- platform object

CToolEvent* CPlatformDependentForMac::CreateToolEvent() { return new (std::nothrow) CToolEventForMac; }
CToolCriticalSection* CPlatformDependentForMac::CreateToolCriticalSection() {
    return new (std::nothrow) CToolCriticalSectionForMac;
}
CToolWaitPTPEvent* CPlatformDependentForMac::CreateToolWaitPTPEvent() {
    return new (std::nothrow) CToolWaitPTPEventForMac;
}
CToolThread* CPlatformDependentForMac::CreateToolThread() { return new (std::nothrow) CToolThreadForMac; }
