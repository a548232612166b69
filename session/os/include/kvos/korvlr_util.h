#pragma once
// The debug log, the lock object, string and path helpers and two stored pointers, shared by
// the session bundle and the application (each keeps its own copy of the state).
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "kvos/thread_annotations.h"
#include "kvos/winos.h"

// The log files of the two deliverables; the log is on while their folder exists.
inline constexpr const char* kKorvLRLogFolder = "/tmp/kvdbg";
inline constexpr const char* kKorvLRPluginLog = "/tmp/kvdbg/kv_plugin.log";
inline constexpr const char* kKorvLRTetherLog = "/tmp/kvdbg/kv_tether_plugin.log";

extern "C" {

// Opens folder (not through a link) when it is a real folder of this user that no one else may
// write to, the rule of the debug log's folder; -1 otherwise. The caller closes the descriptor.
KVOS_API int OpenPrivateFolder(const char* folder);
// Removes the file at path and makes it the log file. Lines are only written while its folder
// is a real folder of this user that no one else may write to.
KVOS_API void InitLogFile(const char* path);
// Appends one time-stamped line (the message is cut at 10,239 bytes).
KVOS_API void debugmsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
KVOS_API void debugmsgV(const char* format, va_list args);

KVOS_API void SetAppInstance(void* instance);
KVOS_API void* GetAppInstance();
KVOS_API void SetMainWindowHandle(void* window);
KVOS_API void* GetMainWindowHandle();

}  // extern "C"

// One recursive critical section; the main thread keeps its run loop turning while it waits.
// Lockable, so the standard guards take it.
class KV_CAPABILITY("mutex") KorvLRCriticalSection {
public:
    KorvLRCriticalSection() { InitializeCriticalSection(&cs_); }
    ~KorvLRCriticalSection() { DeleteCriticalSection(&cs_); }
    KorvLRCriticalSection(const KorvLRCriticalSection&) = delete;
    KorvLRCriticalSection& operator=(const KorvLRCriticalSection&) = delete;

    // 0 once entered.
    int EnterCriticalSection() KV_ACQUIRE() { return ::EnterCriticalSection(&cs_); }
    int LeaveCriticalSection() KV_RELEASE() { return ::LeaveCriticalSection(&cs_); }

    void lock() KV_ACQUIRE() { ::EnterCriticalSection(&cs_); }
    void unlock() KV_RELEASE() { ::LeaveCriticalSection(&cs_); }
    // Never waits, on any thread.
    bool try_lock() KV_TRY_ACQUIRE(true) { return ::TryEnterCriticalSection(&cs_) != 0; }

private:
    CRITICAL_SECTION cs_;
};

KV_ANNOTATED_LOCK_GUARD(KorvLRCriticalSection)

// String and path helpers: exported by the session bundle under their C++ names.
KVOS_API std::string charToString(const char* text);
KVOS_API std::string& AppendPath(std::string& path, const std::string& component);
KVOS_API std::string& AppendPath(std::string& path, const char* component);
KVOS_API void SplitFileName(const std::string& text, std::string& base, std::string& extension);
KVOS_API std::string GetFileNameWithRemoveExt(const std::string& text);
KVOS_API std::string GetFileNameWithRemoveExt(const char* text);
KVOS_API std::vector<std::string> splitString(const std::string& text, char delimiter);
// 0 when a file can be created and written in the folder, else -1.
KVOS_API int CheckDestination(std::string folder);
KVOS_API std::string GetFileName(const std::string& text);
KVOS_API std::string GetFunctionName(const std::string& qualifiedName);
