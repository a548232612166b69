// The session bundle KorvLR_Pro: its exported entry points and the single-instance lock. The
// OS layer and the settings objects are linked in whole, so their exports (SetModulePath
// among them) are the bundle's as well. Shoot, ReadImage, GetCameraCondition and CreateIF
// do their work in the session library; here they only keep exceptions inside. The test
// build (KORVLR_TEST_SEAMS) adds the seams its tests set; the bundle itself has none.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "korvlr/KorvLR_Seams.h"
#include "korvlr_clock.h"
#include "korvlr_info.h"
#include "korvlr_session_ops.h"
#include "kvos/korvlr_util.h"
#include "kvplatform/log.h"

#define KORVLR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kLockRoot = "/tmp/KORVALUX";
constexpr const char* kLockFolder = "lock";
constexpr const char* kLockFile = "KVTether.lock";
constexpr int64_t kSleepCloseDelayMs = 600;

#ifdef KORVLR_TEST_SEAMS
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
std::string& lockRootHook() {
    static std::string root = kLockRoot;
    return root;
}
using ThreadStarter = void* (*)(int64_t (*)(void*), void*);
ThreadStarter& threadStarter() {
    static ThreadStarter s = nullptr;
    return s;
}
std::string lockRoot() {
    std::lock_guard<std::mutex> g(hookMutex());
    return lockRootHook();
}
#else
std::string lockRoot() { return kLockRoot; }
#endif

// Opens one folder level of the lock under `parent`, making it (with the shared mode) when
// nothing is there. A link is never followed; a level is usable when it is ours (then it
// gets the mode) or sticky, so that no one else can swap what lies in it. Otherwise -1, with
// what is wrong in *why.
int CreateFolderWithPermission(int parent, const std::string& path, const char* name, mode_t mode,
                               std::string* why) {
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        *why = path + " cannot be made: " + strerror(errno);
        return -1;
    }
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        const bool link = fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        *why = path + (link ? " is a symbolic link, not a folder"
                            : e == ENOTDIR ? " is not a folder" : std::string(": ") + strerror(e));
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *why = path + ": " + strerror(errno);
        close(fd);
        return -1;
    }
    if (st.st_uid == geteuid()) {
        if ((st.st_mode & 07777) != mode) fchmod(fd, mode);
    } else if (!(st.st_mode & S_ISVTX)) {
        *why = path + " belongs to user " + std::to_string(st.st_uid) +
               " and is not sticky: the lock there could be replaced by anyone it lets write";
        close(fd);
        return -1;
    }
    return fd;
}

// The folder that holds the lock's root, followed as it stands (it is the system's /tmp),
// made with its parents when missing.
int openRootParent(const std::string& folder, std::string* why) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        for (size_t pos = folder.find('/', 1); ; pos = folder.find('/', pos + 1)) {
            mkdir(folder.substr(0, pos).c_str(), 0700);
            if (pos == std::string::npos) break;
        }
        fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) *why = folder + ": " + strerror(errno);
    return fd;
}

// This process's hold on each lock file. The lock is a lock on the file (flock), which a
// read-only descriptor can take, so another user's file locks as well as our own; the
// records of one process share it, as record locks never excluded within a process.
struct LockHold {
    int fd = -1;
    int users = 0;
};
std::mutex& holdsMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, LockHold>& holds() {
    static std::map<std::string, LockHold> h;
    return h;
}
std::map<int, std::string>& holders() {  // a record's descriptor: the file it holds
    static std::map<int, std::string> h;
    return h;
}

std::string octal(mode_t mode) {
    char m[8];
    snprintf(m, sizeof m, "%04o", static_cast<unsigned>(mode & 07777));
    return m;
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// The lock file, opened for reading only: whoever owns it, it is never written. A link is not
// followed, and a FIFO in its place cannot block the open. A new file is readable by every
// user whatever the umask, so that anyone's session can lock it after this one.
int openLockFile(int folder, const std::string& path, const char* name, std::string* why) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = openat(folder, name, flags);
    if (fd < 0 && errno == ENOENT) {
        // Created only where nothing is; an existing file is never opened with O_CREAT, which
        // a sticky folder refuses for another user's file.
        fd = openat(folder, name, flags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) fchmod(fd, 0644);
        else if (errno == EEXIST) fd = openat(folder, name, flags);
    }
    struct stat st {};
    if (fd < 0) {
        const int e = errno;
        if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            *why = path + " is a symbolic link, not the lock file";
        else if (e == EACCES && fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            *why = path + " belongs to user " + std::to_string(st.st_uid) + " and cannot be read (mode " +
                   octal(st.st_mode) + "); it must be removed";
        else
            *why = path + ": " + strerror(e);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = path + " is " + kindOf(st.st_mode) + ", not the lock file";
        close(fd);
        return -1;
    }
    // Our own file from before, made under a narrow umask, is opened to the others again.
    if (st.st_uid == geteuid() && (st.st_mode & 07777) != 0644) fchmod(fd, 0644);
    return fd;
}

// The lock file opened, or -1 with what is wrong with its place.
int openLock(const std::string& root, std::string* why) {
    const size_t slash = root.rfind('/');
    if (slash == std::string::npos || slash + 1 == root.size()) {
        *why = root + " is not a folder path";
        return -1;
    }
    const std::string folderPath = root + "/" + kLockFolder;
    int parent = openRootParent(slash == 0 ? "/" : root.substr(0, slash), why);
    if (parent < 0) return -1;
    int top = CreateFolderWithPermission(parent, root, root.c_str() + slash + 1, 01777, why);
    close(parent);
    if (top < 0) return -1;
    int folder = CreateFolderWithPermission(top, folderPath, kLockFolder, 01777, why);
    close(top);
    if (folder < 0) return -1;
    int fd = openLockFile(folder, folderPath + "/" + kLockFile, kLockFile, why);
    close(folder);
    return fd;
}

// -1 when the lock is not taken: *held says whether another session holds it; otherwise
// its place is wrong, which is said on standard error as well as in the debug log.
int SyncLock(bool* held) {
    *held = false;
    const std::string root = lockRoot();
    const std::string path = root + "/" + kLockFolder + "/" + kLockFile;

    std::lock_guard<std::mutex> g(holdsMutex());
    LockHold& hold = holds()[path];
    if (hold.users == 0) {
        std::string why;
        int fd = openLock(root, &why);
        if (fd < 0) {
            holds().erase(path);
            debugmsg("SyncLock %s file open error", path.c_str());
            kvp::systemLog("KorvLR_Pro", "the single-instance lock cannot be taken: %s", why.c_str());
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            close(fd);
            holds().erase(path);
            debugmsg("SyncLock %s lock error", path.c_str());
            if (e == EWOULDBLOCK) {
                *held = true;
                kvp::systemLog("KorvLR_Pro", "another tethering session holds %s", path.c_str());
            } else {
                kvp::systemLog("KorvLR_Pro", "the single-instance lock %s cannot be locked: %s", path.c_str(),
                               strerror(e));
            }
            return -1;
        }
        hold.fd = fd;
    }
    // Each record gets a descriptor of its own on the one locked open file.
    int mine = fcntl(hold.fd, F_DUPFD_CLOEXEC, 0);
    if (mine < 0) {
        if (hold.users == 0) {
            close(hold.fd);
            holds().erase(path);
        }
        debugmsg("SyncLock %s lock error", path.c_str());
        kvp::systemLog("KorvLR_Pro", "the single-instance lock %s: %s", path.c_str(), strerror(errno));
        return -1;
    }
    ++hold.users;
    holders()[mine] = path;
    debugmsg("SyncLock %s lock complete!!", path.c_str());
    return mine;
}

// Gives the record's share back; the lock goes with the process's last share.
void SyncUnlock(int fd) {
    if (fd < 0) return;
    std::lock_guard<std::mutex> g(holdsMutex());
    auto holder = holders().find(fd);
    if (holder != holders().end()) {
        auto hold = holds().find(holder->second);
        if (hold != holds().end() && --hold->second.users == 0) {
            flock(hold->second.fd, LOCK_UN);
            close(hold->second.fd);
            holds().erase(hold);
        }
        holders().erase(holder);
    }
    close(fd);
}

[[maybe_unused]] void SetProfessionalVersion(_KORVLR_INFO* info) { info->boProfessional = 1; }

HANDLE startSessionThread(_KORVLR_INFO* info) {
#ifdef KORVLR_TEST_SEAMS
    ThreadStarter starter;
    {
        std::lock_guard<std::mutex> g(hookMutex());
        starter = threadStarter();
    }
    if (starter) return static_cast<HANDLE>(starter(ThreadSession, info));
#endif
    return _beginthreadex(nullptr, 0, ThreadSession, info, 0, nullptr);
}

_KORVLR_INFO* record(void** handle) { return handle ? static_cast<_KORVLR_INFO*>(*handle) : nullptr; }

}  // namespace

KORVLR_EXPORT int32_t Init(void** handle, KORVLR_NOTIFY_PROC notify, uintptr_t userParam) {
    try {
        InitLogFile(kKorvLRPluginLog);
        debugmsg("Init start");
        if (!handle) return KORVLR_ERR_FAILED;
        auto* info = static_cast<_KORVLR_INFO*>(calloc(1, sizeof(_KORVLR_INFO)));
        *handle = info;
        if (!info) return KORVLR_ERR_FAILED;

        info->hDummyShootEvent = CreateEvent(nullptr, 1, 0, nullptr);
        info->boProfessional = 1;
        info->pfnNotify = notify;
        info->userParam = userParam;
        info->appPriorityMode = QSDK_PRIORITY_CAMERA;
        info->lockFile = -1;
        info->boCanShoot = 1;

        info->pKorvSDK = new CKorvSDK(nullptr, "/", notify, userParam);
        if (info->pKorvSDK->GetError() != CKorvSDK::kBound) {
            delete info->pKorvSDK;
            info->pKorvSDK = nullptr;
            return KORVLR_ERR_FAILED;
        }
        // Only a lock held by another session is -13; a lock whose place is wrong (a link, a
        // foreign folder, a file that is no lock file) is a failed start that says why.
        bool held = false;
        info->lockFile = SyncLock(&held);
        if (info->lockFile == -1) return held ? KORVLR_ERR_LOCKED : KORVLR_ERR_FAILED;

        info->hStopEvent = CreateEvent(nullptr, 0, 0, nullptr);
        HANDLE thread = info->hStopEvent ? startSessionThread(info) : nullptr;
        if (!thread || thread == INVALID_HANDLE_VALUE) {
            info->hThread = nullptr;
            return KORVLR_ERR_THREAD;
        }
        info->hThread = thread;
        return KORVLR_OK;
    } catch (...) {
        return KORVLR_ERR_FAILED;
    }
}

KORVLR_EXPORT int32_t Exit(void** handle) {
    _KORVLR_INFO* info = record(handle);
    if (!info) return KORVLR_OK;
    try {
        if (info->hDummyShootEvent) CloseHandle(info->hDummyShootEvent);
        info->hDummyShootEvent = nullptr;
        if (info->hThread) {
            SetEvent(info->hStopEvent);
            // A detection of a camera that never answers would hold the thread for its windows.
            if (info->pKorvSDK && info->pKorvSDK->m_pfnStopDetect) info->pKorvSDK->m_pfnStopDetect(1);
            WaitForSingleObject(info->hThread, INFINITE);
            CloseHandle(info->hThread);
            info->hThread = nullptr;
        }
        if (info->hStopEvent) CloseHandle(info->hStopEvent);
        info->hStopEvent = nullptr;
        delete info->pKorvSDK;
        info->pKorvSDK = nullptr;
        // The descriptor goes too: a closed session keeps nothing open.
        SyncUnlock(info->lockFile);
        info->lockFile = -1;
    } catch (...) {
    }
    free(info);
    *handle = nullptr;
    return KORVLR_OK;
}

KORVLR_EXPORT int32_t ReceiveNotification(void** handle, long sleep) {
    debugmsg("Receive Notification Start.");
    _KORVLR_INFO* info = record(handle);
    if (!info) {
        debugmsg("Receive Notification Finish With Error.");
        return KORVLR_ERR_NO_SESSION;
    }
    try {
        KorvSDKLock dispatcher(info->pKorvSDK);
        if (sleep == 1) {
            debugmsg("  Receive Sleep Notification.");
            __atomic_store_n(&info->boSleep, 1, __ATOMIC_RELEASE);
            bool wasOpen = false;
            {
                // Cleared under the open-state lock, closed outside it (under the dispatcher
                // lock): asking whether a camera is open never waits for a close.
                KorvLRLock open(cs_boOpen);
                if (info->boOpen == 1) {
                    wasOpen = true;
                    info->boOpen = 0;
                    info->openExCameraMode = 0;
                    KorvLRLock cond(cs_cameraCondition);
                    info->cameraCondition.cameraName[0] = 0;
                }
            }
            if (wasOpen) {
                debugmsg("    Device Disconnecte Start!");
                korvlr::sleepMs(kSleepCloseDelayMs);
                if (info->pKorvSDK) info->pKorvSDK->m_pfnClose(info->hCamera);
                setCameraHandle(info, nullptr);
                debugmsg("    Device Disconnecte Finish!");
            }
        } else if (sleep == 0) {
            debugmsg("    Receive Wakeup Notification.");
            __atomic_store_n(&info->boSleep, 0, __ATOMIC_RELEASE);
        }
    } catch (...) {
    }
    debugmsg("Receive Notification Finish.");
    return KORVLR_OK;
}

KORVLR_EXPORT int32_t IsCameraConnect(void** handle, uint8_t* connected) {
    if (connected) *connected = 0;
    _KORVLR_INFO* info = record(handle);
    if (!info || !connected) return KORVLR_ERR_NO_SESSION;
    KorvLRLock open(cs_boOpen);
    if (!info->boOpen) return KORVLR_ERR_NO_SESSION;
    *connected = 1;
    return KORVLR_OK;
}

KORVLR_EXPORT int32_t GetDeviceInfo(void** handle, QSDK_DeviceInformation* out) {
    _KORVLR_INFO* info = record(handle);
    if (!info || !out) return KORVLR_ERR_NO_SESSION;
    KorvLRLock open(cs_boOpen);
    if (!info->boOpen) return KORVLR_ERR_NO_SESSION;
    KorvLRLock dev(cs_cameraDeviceInfo);
    memcpy(out, &info->cameraDeviceInfo, sizeof *out);
    return KORVLR_OK;
}

KORVLR_EXPORT int32_t Shoot(void** handle) {
    try {
        return ShootImpl(record(handle));
    } catch (...) {
        debugmsg("Shoot exception");
        return KORVLR_ERR_CAMERA;
    }
}

KORVLR_EXPORT int32_t ReadImage(void** handle, uint8_t* buffer, int64_t* size, uint8_t* raw, int64_t* kind,
                                char* fileName, char* cardFileName, char* cardFolderName, uint8_t* frameFlag,
                                char* date) {
    try {
        return ReadImageImpl(record(handle), buffer, size, raw, kind, fileName, cardFileName, cardFolderName,
                             frameFlag, date);
    } catch (...) {
        debugmsg("ReadImage exception");
        return KORVLR_ERR_IMAGE;
    }
}

KORVLR_EXPORT int32_t GetCameraCondition(void** handle, _CAMERA_CONDITION* condition) {
    try {
        return GetCameraConditionImpl(record(handle), condition);
    } catch (...) {
        debugmsg("GetCameraCondition exception");
        return KORVLR_ERR_CAMERA;
    }
}

KORVLR_EXPORT int32_t CreateIF(void* info, long type, void** interface) {
    try {
        return CreateIFImpl(static_cast<_KORVLR_INFO*>(info), type, interface);
    } catch (...) {
        return KORVLR_OK;
    }
}

#ifdef KORVLR_TEST_SEAMS
KORVLR_EXPORT void KorvLR_SetClock(const KorvLRClock* clock) { korvlr::setClock(clock); }

KORVLR_EXPORT void KorvLR_SetLockFolder(const char* folder) {
    try {
        std::lock_guard<std::mutex> g(hookMutex());
        lockRootHook() = folder && *folder ? folder : kLockRoot;
    } catch (...) {
    }
}

KORVLR_EXPORT void KorvLR_SetThreadStarter(ThreadStarter starter) {
    std::lock_guard<std::mutex> g(hookMutex());
    threadStarter() = starter;
}
#endif
