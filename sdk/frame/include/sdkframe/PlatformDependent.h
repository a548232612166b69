#pragma once
// The bundle reaches the operating system only through these tools. One platform object per
// SDK instance holds the long-lived tools and creates the per-use ones; a created tool belongs
// to the caller, who deletes it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kvsdk {
using Millis = std::chrono::milliseconds;
// Runs one slice of the calling thread's run loop (injectable so waits can be tested fast).
using SliceRunner = std::function<void(Millis)>;
using Sleeper = std::function<void(std::chrono::microseconds)>;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
}  // namespace kvsdk

// ---------------------------------------------------------------- string tool
// Every operation that writes takes the capacity of its destination and never writes past it.
class CToolString {
public:
    virtual ~CToolString() = default;
    // Copies src, truncated to dstSize - 1 characters, always terminated (when dstSize > 0).
    virtual char* StrCopy(char* dst, size_t dstSize, const char* src);
    // Copies at most count characters; when src has count or more, no terminator is written.
    virtual char* StrCopy(char* dst, size_t dstSize, const char* src, size_t count);
    virtual int StrCmp(const char* a, const char* b);
    virtual size_t StrLen(const char* s);
    virtual const char* StrFind(const char* s, const char* pattern);
    virtual char* AppendStr(char* dst, size_t dstSize, const char* src);
    virtual int StrWithFormat(char* buf, size_t bufSize, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
    virtual long StrToInt(const char* s);
    virtual unsigned long StrToUInt(const char* s);
    // buf must hold 12 bytes.
    virtual char* IntToStr(int value, char* buf);
    virtual char* UIntToStr(unsigned int value, char* buf);
    // Clears count bytes of dst (at most dstSize), then converts src into at most that many
    // bytes; returns the number of bytes written.
    virtual size_t UnicodeToChar(void* p, char* dst, size_t dstSize, const wchar_t* src, size_t count);
    // Field index of text split at delimiter, copied into out (outSize bytes, terminated).
    // Returns the field's length; 0 with out untouched when the field does not exist.
    virtual size_t GetField(const char* text, char delimiter, int index, char* out, size_t outSize);

    static constexpr size_t INT_STR_SIZE = 12;
};

// ---------------------------------------------------------------- SDK start and end hooks
class CToolSDKInitExit {
public:
    virtual ~CToolSDKInitExit() = default;
    virtual bool QSDK_Init(void* instance) { return true; }
    virtual bool QSDK_Exit() { return true; }
};

class CToolSDKInitExitForMac : public CToolSDKInitExit {
public:
    bool QSDK_Init(void* instance) override;
    bool QSDK_Exit() override;
};

// ---------------------------------------------------------------- external modules
class CToolExternalModule {
public:
    virtual ~CToolExternalModule() = default;
    virtual void* LoadKPLPTPLibrary(const char* name) = 0;
    virtual void* LoadModelDependentSDK(const char* prefix) = 0;
    virtual void* GetProcAddress(void* module, const char* name) = 0;
    virtual void ReleaseProcAddress(void* address) = 0;
    virtual void UnloadLibrary(void* module) = 0;
};

// A module handle is an opaque ExternalModule (a loaded library or a bundle).
class CToolExternalModuleForMac : public CToolExternalModule {
public:
    static constexpr const char* KPLPTP_LIB_NAME = "KPLPTP.dylib";

    void* LoadKPLPTPLibrary(const char* name) override;
    void* LoadModelDependentSDK(const char* prefix) override;
    void* GetProcAddress(void* module, const char* name) override;
    void ReleaseProcAddress(void* address) override {}
    void UnloadLibrary(void* module) override;

    void* LoadDylibProc(const char* name);
    void* LoadBundleProc(const char* name);
    static char* strrev(char* text);

    // The Resources folder modules are loaded from; empty (the default) means that of the
    // process's main bundle.
    void SetResourcesPath(std::string path) { m_resourcesPath = std::move(path); }

private:
    bool ResourceFile(const char* name, std::string* path) const;
    std::string m_resourcesPath;
};

// ---------------------------------------------------------------- named lock
class CToolMutex {
public:
    virtual ~CToolMutex() = default;
    virtual int CreateMutex(const char* name, void** handle) = 0;
    virtual int ReleaseMutex(void* handle) = 0;
};

// A system-wide named semaphore, created exclusively, owner-only, initial value 1. The handle
// of a created lock also carries its name; releasing it closes the semaphore and removes the
// name, so the next open can create it again. Releasing the failure value touches nothing.
class CToolMutexForMac : public CToolMutex {
public:
    int CreateMutex(const char* name, void** handle) override;
    int ReleaseMutex(void* handle) override;
    // The value stored by CreateMutex when the lock could not be created.
    static void* FailureValue();
    // The lock name of an open camera: "/" then "%s:%s" of model id and serial number, each
    // reduced to letters, digits, '.', '-' and '_' and kept within a semaphore name's length.
    static std::string OpenLockName(const char* modelId, const char* serialNumber);
};

// ---------------------------------------------------------------- memory
class CToolMemory {
public:
    virtual ~CToolMemory() = default;
    virtual void* MemAllocHandle(size_t size) = 0;
    virtual void MemFreeHandle(void* handle) = 0;
    virtual void* LockMemHandle(void* handle) = 0;
    virtual void UnlockMemHandle(void* handle) = 0;
    virtual size_t GetHandleSize(void* handle) = 0;
    virtual void MemCopy(void* dst, const void* src, size_t n);
    virtual void MemSet(void* dst, int value, size_t n);
    virtual void MemClear(void* dst, size_t n);
};

// Remembers only the one block it handed out last.
class CToolMemoryForMac : public CToolMemory {
public:
    void* MemAllocHandle(size_t size) override;
    void MemFreeHandle(void* handle) override;
    void* LockMemHandle(void* handle) override;
    void UnlockMemHandle(void* handle) override {}
    size_t GetHandleSize(void* handle) override;

private:
    size_t m_size = 0;
    void* m_block = nullptr;
};

// ---------------------------------------------------------------- utility
class CToolUtility {
public:
    virtual ~CToolUtility() = default;
    virtual bool GetVersionString(void* bundle, char* versionOut, size_t versionSize, char* pathOut,
                                  size_t pathSize) = 0;
    virtual void Wait(unsigned long milliseconds) = 0;
    virtual void WaitSub(unsigned long milliseconds) = 0;
};

class CToolUtilityForMac : public CToolUtility {
public:
    // bundle is a kvp::Bundle* or null.
    bool GetVersionString(void* bundle, char* versionOut, size_t versionSize, char* pathOut,
                          size_t pathSize) override;
    // ceil(ms / 10) slices of 10 ms of the calling thread's run loop; WaitSub sleeps 10 ms
    // after each slice as well.
    void Wait(unsigned long milliseconds) override;
    void WaitSub(unsigned long milliseconds) override;

    void SetSliceRunner(kvsdk::SliceRunner runner) { m_runSlice = std::move(runner); }
    void SetSleeper(kvsdk::Sleeper sleeper) { m_sleep = std::move(sleeper); }

private:
    kvsdk::SliceRunner m_runSlice;
    kvsdk::Sleeper m_sleep;
};

// ---------------------------------------------------------------- event (unused stand-in)
class CToolEvent {
public:
    static constexpr uint32_t INFINITE_TIME_OUT = 0xFFFFFFFF;
    virtual ~CToolEvent() = default;
    virtual void* CreateEventHandle() = 0;
    virtual void SetEvent(void* handle) = 0;
    virtual int WaitForEventObject(void* handle, uint32_t milliseconds) = 0;
    virtual void DeleteEventHandle(void* handle) = 0;
};

class CToolEventForMac : public CToolEvent {
public:
    void* CreateEventHandle() override { return nullptr; }
    void SetEvent(void*) override {}
    int WaitForEventObject(void*, uint32_t) override { return 0; }
    void DeleteEventHandle(void*) override {}
};

// ---------------------------------------------------------------- lock
class CToolCriticalSection {
public:
    virtual ~CToolCriticalSection() = default;
    virtual bool EnterCriticalSection() { return true; }
    virtual bool LeaveCriticalSection() { return true; }
};

// A plain non-recursive mutex; on the main thread it is taken by trying and running 5-ms
// slices of the main run loop in between, so the main thread never blocks in the kernel.
class CToolCriticalSectionForMac : public CToolCriticalSection {
public:
    bool EnterCriticalSection() override;
    bool LeaveCriticalSection() override;

    static constexpr kvsdk::Millis MAIN_THREAD_SLICE{5};

private:
    std::mutex m_mutex;
};

// ---------------------------------------------------------------- PTP-event waiter
class CToolWaitPTPEvent {
public:
    static constexpr uint32_t INFINITE_TIME_OUT = 0xFFFFFFFF;
    virtual ~CToolWaitPTPEvent() = default;
    virtual bool PrepareWaitPTPEvent(uint16_t code) = 0;
    // 0 when the awaited event was received, 2 on time-out.
    virtual int WaitPTPEvent(uint32_t timeoutMs) = 0;
    virtual bool ReceivePTPEvent(uint16_t code) = 0;
    virtual bool ReleasePTPEventWait() = 0;

protected:
    uint16_t m_awaitedCode = 0;
};

class CToolWaitPTPEventForMac : public CToolWaitPTPEvent {
public:
    static constexpr int WAIT_RECEIVED = 0;
    static constexpr int WAIT_TIMEOUT = 2;

    bool PrepareWaitPTPEvent(uint16_t code) override;
    // Elapsed time is measured on a monotonic clock; on the main thread the run loop turns
    // for 5 ms between 5-ms waits, with the waiter's mutex released.
    int WaitPTPEvent(uint32_t timeoutMs) override;
    bool ReceivePTPEvent(uint16_t code) override;
    bool ReleasePTPEventWait() override;

    void SetClock(kvsdk::MonotonicClock clock) { m_clock = std::move(clock); }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    uint16_t m_receivedCode = 0;
    bool m_armed = false;
    kvsdk::MonotonicClock m_clock;
};

// ---------------------------------------------------------------- thread
class CToolThread {
public:
    using EntryProc = unsigned int (*)(void*);
    virtual ~CToolThread() = default;
    virtual bool CreateThread(EntryProc entry, void* argument) = 0;
    virtual bool TerminateThread() = 0;
    // Whether the caller runs on this tool's thread.
    virtual bool IsCurrentThread() const { return false; }
    // Whether the thread's body has returned (or none was started).
    virtual bool IsFinished() { return true; }
    virtual void Idle() {}
    virtual void Yield() {}
};

// One thread at most. Threads stop cooperatively: TerminateThread raises the stop flag, wakes
// a thread waiting in WaitForStop and joins it (on the main thread, keeping the run loop
// turning while it waits). The destructor does the same, so a thread never outlives the tool.
// A thread is never detached: asked from its own body, TerminateThread only raises the flag
// and refuses (false); the tool must then be deleted by another thread, which joins.
class CToolThreadForMac : public CToolThread {
public:
    ~CToolThreadForMac() override;
    bool CreateThread(EntryProc entry, void* argument) override;
    bool TerminateThread() override;
    bool IsCurrentThread() const override;
    bool IsFinished() override;

    // For the thread's body: whether it was asked to stop.
    bool IsStopRequested() const { return m_stop.load(std::memory_order_acquire); }
    // For the thread's body: waits up to ms (0xFFFFFFFF: without end) or until asked to stop;
    // true when asked to stop.
    bool WaitForStop(uint32_t ms);

private:
    void Body();
    void StopAndJoin();

    std::thread m_thread;
    // Set by the thread itself, so that it can tell without racing the start.
    std::atomic<std::thread::id> m_id{};
    void* m_argument = nullptr;
    EntryProc m_entry = nullptr;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_finished = false;
};

// ---------------------------------------------------------------- platform object
class CPlatformDependent {
public:
    virtual ~CPlatformDependent() = default;
    virtual CToolSDKInitExit* GetToolSDKInitExit() = 0;
    virtual CToolExternalModule* GetToolExternalModule() = 0;
    virtual CToolString* GetToolString() = 0;
    virtual CToolMutex* GetToolMutex() = 0;
    virtual CToolMemory* GetToolMemory() = 0;
    virtual CToolUtility* GetToolUtility() = 0;
    virtual CToolEvent* CreateToolEvent() = 0;
    virtual CToolCriticalSection* CreateToolCriticalSection() = 0;
    virtual CToolWaitPTPEvent* CreateToolWaitPTPEvent() = 0;
    virtual CToolThread* CreateToolThread() = 0;
};

class CPlatformDependentForMac : public CPlatformDependent {
public:
    CToolSDKInitExit* GetToolSDKInitExit() override { return &m_sdkInitExit; }
    CToolExternalModule* GetToolExternalModule() override { return &m_externalModule; }
    CToolString* GetToolString() override { return &m_string; }
    CToolMutex* GetToolMutex() override { return &m_mutex; }
    CToolMemory* GetToolMemory() override { return &m_memory; }
    CToolUtility* GetToolUtility() override { return &m_utility; }
    CToolEvent* CreateToolEvent() override;
    CToolCriticalSection* CreateToolCriticalSection() override;
    CToolWaitPTPEvent* CreateToolWaitPTPEvent() override;
    CToolThread* CreateToolThread() override;

    // Direct access for set-up (resources folder, injected waits).
    CToolExternalModuleForMac& ExternalModule() { return m_externalModule; }
    CToolUtilityForMac& Utility() { return m_utility; }

private:
    CToolString m_string;
    CToolSDKInitExitForMac m_sdkInitExit;
    CToolExternalModuleForMac m_externalModule;
    CToolMutexForMac m_mutex;
    CToolMemoryForMac m_memory;
    CToolUtilityForMac m_utility;
};
