#pragma once
// Win32-style OS layer shared by the session bundle and the application: handle objects for
// threads, events, semaphores, mutexes and files, waits with time-outs, critical sections,
// module loading, the stored module path, the temporary folder and INI-style profile files.
// The functions are plain C exports; none of them throws.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#define KVOS_API __attribute__((visibility("default")))

using BOOL = int;
using DWORD = uint64_t;
using CRITICAL_SECTION = pthread_mutex_t;
// Thread procedure: one pointer argument, a signed 64-bit result.
using LPTHREAD_START_ROUTINE = int64_t (*)(void*);

enum HandleType : int32_t {
    kHandleFile = 1,
    kHandleEvent = 2,
    kHandleThread = 3,
    kHandleMutex = 4,
    kHandleSemaphore = 5,
};

inline constexpr int64_t WAIT_OBJECT_0 = 0;
inline constexpr int64_t WAIT_TIMEOUT = 258;
inline constexpr int64_t WAIT_FAILED = -1;
// Waits without end; so does any other negative time-out (a huge unsigned value).
inline constexpr int64_t INFINITE = -1;

class HandleObj {
public:
    explicit HandleObj(HandleType type) : type_(type) {}
    virtual ~HandleObj() = default;
    // Releases what the handle holds.
    virtual bool close() { return true; }
    // 0 signalled or acquired, 258 time-out, -1 failure.
    virtual int64_t wait_object(int64_t timeoutMs) { return WAIT_FAILED; }
    // Flushes buffered data.
    virtual bool flash() { return false; }
    HandleType type() const { return type_; }

    HandleObj(const HandleObj&) = delete;
    HandleObj& operator=(const HandleObj&) = delete;

private:
    HandleType type_;
};

using HANDLE = HandleObj*;
using HMODULE = void*;
using FARPROC = void*;

// The invalid file handle of CreateFile.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

extern "C" {

// Handles and waits
KVOS_API int CloseHandle(HANDLE handle);
KVOS_API int64_t WaitForSingleObject(HANDLE handle, int64_t timeoutMs);
KVOS_API int Sleep(DWORD milliseconds);

// Events (the initial state is ignored: every event starts non-signalled)
KVOS_API HANDLE CreateEvent(void* attributes, BOOL manualReset, BOOL initialState, const char* name);
KVOS_API int SetEvent(HANDLE event);
KVOS_API int ResetEvent(HANDLE event);

// Threads
KVOS_API HANDLE CreateThread(void* attributes, size_t stackSize, LPTHREAD_START_ROUTINE proc, void* arg,
                             DWORD creationFlags, DWORD* threadId);
KVOS_API HANDLE _beginthreadex(void* attributes, size_t stackSize, LPTHREAD_START_ROUTINE proc, void* arg,
                               DWORD creationFlags, DWORD* threadId);
// A thread's start routine, given its thread handle: runs the procedure with its argument,
// sets the completion event and returns the procedure's result as the thread's exit value.
// The procedure runs once: a handle whose procedure has been started gives null at once, as
// do a null handle and one of another kind.
KVOS_API void* ThreadFunc(void* thread);
KVOS_API int GetExitCodeThread(HANDLE thread, DWORD* exitCode);
KVOS_API int SetThreadPriority(HANDLE thread, int priority);

// Semaphores and mutexes
KVOS_API HANDLE CreateSemaphore(void* attributes, long initialCount, long maximumCount, const char* name);
KVOS_API int ReleaseSemaphore(HANDLE semaphore, long count, long* previousCount);
KVOS_API HANDLE CreateMutex(void* attributes = nullptr, BOOL initialOwner = 0, const char* name = nullptr);
KVOS_API int ReleaseMutex(HANDLE mutex);

// Critical sections: recursive mutexes owned by the caller
KVOS_API void InitializeCriticalSection(CRITICAL_SECTION* cs);
KVOS_API void DeleteCriticalSection(CRITICAL_SECTION* cs);
KVOS_API int EnterCriticalSection(CRITICAL_SECTION* cs);
KVOS_API int LeaveCriticalSection(CRITICAL_SECTION* cs);
// Nonzero once entered; never waits, on any thread.
KVOS_API BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);

// Files (callers pass POSIX open flags)
KVOS_API HANDLE CreateFile(const char* path, int access, int mode, void* attributes, int creation,
                           int flagsAndAttributes, HANDLE templateFile);
KVOS_API int WriteFile(HANDLE file, const void* data, DWORD length, int64_t* written, void* overlapped);
KVOS_API int ReadFile(HANDLE file, void* buffer, DWORD length, int64_t* read, void* overlapped);
KVOS_API DWORD GetFileSize(HANDLE file, DWORD* high);
KVOS_API int FlushFileBuffers(HANDLE handle);
KVOS_API int DeleteFile(const char* path);
KVOS_API void RtlCopyMemory(void* destination, const void* source, size_t length);

// Modules and paths
KVOS_API void SetModulePath(const char* path);
KVOS_API const char* GetModulePath();
KVOS_API DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);
KVOS_API HMODULE LoadLibrary(const char* path);
KVOS_API FARPROC GetProcAddress(HMODULE module, const char* name);
KVOS_API int FreeLibrary(HMODULE module);
KVOS_API DWORD GetTempPath(DWORD size, char* buffer);
KVOS_API void OutputDebugString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Profile files (INI style)
// Reads one line (carriage returns dropped) into buffer, keeping at most size - 1 characters
// and discarding the rest of a longer line. 1 at a line feed, 0 at the end of the file.
KVOS_API int read_line(FILE* file, char* buffer, size_t size);
KVOS_API DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                       char* out, DWORD size, const char* path);
KVOS_API int WritePrivateProfileString(const char* section, const char* key, const char* value,
                                       const char* path);

}  // extern "C"
