/*
 * Connects a tethered camera to a host application that talks to it in messages carrying tables.
 * The camera-event thread polls connection and settings and reports changes. The image-reading
 * thread pulls new pictures from the camera, writes them to disk, registers them under a capture
 * id and announces that id. When the host asks for an id, it moves from the registry to a queue,
 * and the download thread answers with the file path. Shots run on short-lived threads, steered by
 * the shoot mode kept in the session interface. Threads start after all set-up checks have passed,
 * and are joined before the camera object and the session bundle go.
 */
#include "TetherService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "TetherCamera.h"
#include "korvlr/KorvLR_IF.h"
#include "korvlr/KorvLR_Seams.h"
#include "kvplatform/log.h"
#include "kvplatform/runloop.h"
#include "kvplatform/strings.h"
#include "kvplatform/uihook.h"
#include "kvsession/korvlr_property.h"

// Filled by the constructor and looked up again by SaveImageFile when the folder no longer exists,
// for example after it was deleted while the service runs.
std::string g_strSaveFolder;
int32_t g_FileCounter = 100;

namespace {

// The wait result on which the polling threads go round again. Any other result, a signalled stop
// event or a failed wait, ends their loops.
constexpr int64_t kWaitTimeout = 258;
constexpr int64_t kInfinite = -1;
// Sent as the error code for an id that can't be read or isn't in the registry, and also for a
// startDownload that arrives while there is no download mutex.
constexpr uint32_t kInvalidCaptureId = 65535;
constexpr const char* kInvalidCaptureIdText = "invalid capture id";
// The unsigned form of -1: CreateCameraSettingsTable returns it cast to int32_t, while the host
// receives it as the number 4294967295.
constexpr uint32_t kSettingsError = 4294967295u;
constexpr int kDeviceInfoReads = 5;
// A shutdown that is not done by then is stuck: it says on what, and the process ends.
constexpr auto kShutdownBound = std::chrono::seconds(30);

class OsClock : public CTetherServiceClock {
public:
    int64_t Wait(HANDLE handle, int64_t timeoutMs) override { return WaitForSingleObject(handle, timeoutMs); }
    void SleepMs(int64_t milliseconds) override { Sleep(DWORD(milliseconds)); }
};

OsClock gOsClock;
// The worker loops wait through this pointer, so SetClock can swap their time source; null brings
// gOsClock back. The pointer isn't owned, so a clock set here must outlive its use. Joins and
// mutex waits call the system directly and don't follow it.
std::atomic<CTetherServiceClock*> gClock{&gOsClock};

CTetherServiceClock& serviceClock() { return *gClock.load(); }

// Runs the callable under the lock and leaves the lock on an exception too. A return inside the
// callable ends just the lambda: the calling method carries on after WithLock.
template <class F>
void WithLock(KorvLRCriticalSection& cs, F f) {
    cs.EnterCriticalSection();
    try {
        f();
    } catch (...) {
        cs.LeaveCriticalSection();
        throw;
    }
    cs.LeaveCriticalSection();
}

// A fixed-width text of a record, up to its first NUL or its width.
std::string FieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

bool IsDirectory(const std::string& path) {
    struct stat st {};
    // A failed stat, as for a missing path, counts as no directory. stat follows links, so a link
    // to a directory passes.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::unique_ptr<AgLuaTE> Text(const std::string& s) { return std::make_unique<AgLuaTEString>(s); }
std::unique_ptr<AgLuaTE> Number(double d) { return std::make_unique<AgLuaTENumber>(d); }

// The localised text with its one "%s" (or "%@") replaced by the argument, never used as a
// format: a string table is outside input.
std::string WithArgument(const std::string& text, const std::string& argument) {
    // The whole text is searched for "%s" before "%@" is tried, and one occurrence is replaced.
    // "Quit %s first" with "X" finds the marker at 5 and joins "Quit ", "X" and the rest from 7,
    // giving "Quit X first". A text with neither marker comes back unchanged.
    for (const char* marker : {"%s", "%@"}) {
        const size_t at = text.find(marker);
        if (at != std::string::npos) return text.substr(0, at) + argument + text.substr(at + 2);
    }
    return text;
}

// Where the shutdown waits, for the watchdog's line.
class ShutdownWatch {
public:
    ShutdownWatch() : thread_([this] { watch(); }) {}
    ~ShutdownWatch() {
        {
            // The flag is set under the mutex so that the watch thread can't test it, miss the
            // change and then sleep through the notification. The join keeps the members alive
            // until that thread has left watch().
            std::lock_guard<std::mutex> g(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void step(const char* what) {
        std::lock_guard<std::mutex> g(m_);
        // Keeps the pointer, not a copy, and the watch thread may read it much later. Pass string
        // literals or text that outlives the watch.
        step_ = what;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> g(m_);
        // The wait gives up the mutex while it sleeps, which lets step() in. The bound covers the
        // whole life of the object: a new step doesn't start the 30 seconds afresh.
        if (cv_.wait_for(g, kShutdownBound, [this] { return done_; })) return;
        kvp::systemLog("tethrix", "The shutdown is not done after 30 s; it waits for %s. Ending the process.", step_);
        debugmsg("shutdown not done after 30 s, waiting for %s", step_);
        // _exit runs no destructors and no exit handlers, so the process ends even while a worker
        // is blocked.
        _exit(1);
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    const char* step_ = "the start of the shutdown";
    // Must stay the last member: members are built in order of declaration, and the thread uses
    // the mutex, the condition variable, the flag and the step text as soon as it starts.
    std::thread thread_;
};

// Joins a worker without a time-out and closes its handle.
void JoinAndClose(HANDLE& thread, ShutdownWatch& watch, const char* name) {
    // Null means there is nothing to join: the thread was never created, or ShotThreadRunning has
    // already joined and closed it.
    if (!thread) return;
    // Named before the wait begins, so that the watchdog's line tells which thread holds up the
    // shutdown.
    watch.step(name);
    WaitForSingleObject(thread, kInfinite);
    CloseHandle(thread);
    thread = nullptr;
}

}  // namespace

// ---- Capture records and registry ----

std::atomic<int32_t> g_CaptureIdCounter{0};

void CImageItemInfo::AddRef() { count_.fetch_add(1); }

// The count is lowered by compare-and-swap rather than a plain subtraction, so it can't drop below
// zero and one caller alone sees the step from 1 to 0. With a count of 2, n is 2 and the record
// stays; the next call has n at 1 and deletes it. A failed exchange reloads n and the test runs
// again.
void CImageItemInfo::Release() {
    int32_t n = count_.load();
    do {
        if (n < 1) {
            // A release more than the record was counted: it may already be gone elsewhere.
            debugmsg("CImageItemInfo::Release below 1 (%d)", int(n));
            return;
        }
    } while (!count_.compare_exchange_weak(n, n - 1));
    if (n == 1) delete this;
}

// The counter is raised before use, so from its starting value of 0 the first id is 1. It is
// global rather than part of the manager, and the id and its entry appear together under the lock.
int32_t CDownloadImageManager::Add(CImageItemRef item) {
    int32_t id = 0;
    WithLock(lock_, [&] {
        id = ++g_CaptureIdCounter;
        items_[id] = std::move(item);
    });
    return id;
}

// The reference is copied while the lock is held, so the caller's record stays alive even if
// another thread removes the id right afterwards. An unknown id gives an empty reference.
CImageItemRef CDownloadImageManager::Find(int32_t id) {
    CImageItemRef found;
    WithLock(lock_, [&] {
        auto it = items_.find(id);
        if (it != items_.end()) found = it->second;
    });
    return found;
}

void CDownloadImageManager::Remove(int32_t id) {
    // Declared outside the locked block on purpose: if this was the last reference, the record is
    // deleted after the lock has been left.
    CImageItemRef gone;
    WithLock(lock_, [&] {
        auto it = items_.find(id);
        if (it == items_.end()) return;
        gone = std::move(it->second);
        items_.erase(it);
    });
}

size_t CDownloadImageManager::Count() {
    size_t n = 0;
    WithLock(lock_, [&] { n = items_.size(); });
    return n;
}

// ---- Life ----

void CImageCaptureTetherService::SetClock(CTetherServiceClock* c) { gClock.store(c ? c : &gOsClock); }

// Each check that fails shows an alert and returns before the queue objects and worker threads are
// created. The order matters: the SDK is loaded before the camera object is made, and the folder
// and settings are proven usable before a thread can rely on them.
CImageCaptureTetherService::CImageCaptureTetherService() {
    debugmsg("CImageCaptureTetherService::CImageCaptureTetherService() start");
    // Padding too: conditions are compared byte for byte.
    std::memset(&m_LastCondition, 0, sizeof m_LastCondition);
    if (!CKVCamera::LoadSDK()) {
        m_isInitFailed = true;
        RunAlert("KORVALUX Varnel", "Initialization Failed");
        return;
    }
    m_BulbPriorityMode = 1;

    // The lock-folder seam exists only in the session's test build; set before its Init.
    if (const char* folder = std::getenv(kLockFolderVariable); folder && *folder) {
        char module[1024] = {};
        // The bundle is sought beside the reported module file: the last path part is cut off, so
        // /a/b/host leads to /a/b/KorvLR_Pro.bundle. A path without a slash loads nothing and ends
        // in the log line below.
        const DWORD n = GetModuleFileName(nullptr, module, sizeof module);
        std::string path(module, n);
        const size_t slash = path.rfind('/');
        HMODULE bundle = slash == std::string::npos ? nullptr : LoadLibrary((path.substr(0, slash) + "/KorvLR_Pro.bundle").c_str());
        auto set = bundle ? reinterpret_cast<PFN_KorvLR_SetLockFolder>(GetProcAddress(bundle, "KorvLR_SetLockFolder")) : nullptr;
        if (set) {
            set(folder);
            debugmsg("single-instance lock folder=[%s]", folder);
        } else {
            kvp::systemLog("tethrix", "%s is set, but the session bundle has no lock-folder seam", kLockFolderVariable);
        }
        if (bundle) FreeLibrary(bundle);
    }

    m_Camera = new CKVCamera(this);
    // The session interfaces hang on the session record that Init makes, so they are asked
    // for once the camera object has run Init.
    m_Camera->CreateIF(KORVLR_IF_PROPERTY, reinterpret_cast<void**>(&m_Property));
    m_Camera->CreateIF(KORVLR_IF_SESSION, reinterpret_cast<void**>(&m_KorvLR));
    if (!m_Camera->IsInitialized()) {
        // The session interface was asked for before this test because the product name in the
        // alert depends on it. Without the interface the plain name is used.
        const bool professional = m_KorvLR && m_KorvLR->IsProfessional() == 1;
        const std::string name =
            kvp::localizedString(professional ? "PLUGIN_MANAGER_NAME_ZRM" : "PLUGIN_MANAGER_NAME");
        RunAlert(kvp::localizedString("EXCLUSION_ERROR_TITLE").c_str(),
                 WithArgument(kvp::localizedString("ZIDEDOZI_EXCLUSION_ERROR_MESSAGE"), name));
        return;
    }
    if (m_KorvLR) {
        m_KorvLR->SetKorvLROption(16);
        m_KorvLR->CopySettingsFolder();
    }

    g_strSaveFolder = GetSaveFolder();
    // Proves that the folder can be written before a picture depends on it. The 13 bytes are the
    // text without its closing NUL. fclose is checked as well, since buffered data may fail to
    // reach the disk only at that point.
    const std::string check = g_strSaveFolder + "/saveCheck.txt";
    if (FILE* f = std::fopen(check.c_str(), "w+b")) {
        const char text[] = "saveCheck.txt";
        const size_t written = std::fwrite(text, 1, 13, f);
        const bool closed = std::fclose(f) == 0;
        std::remove(check.c_str());
        if (written != 13 || !closed) m_isInitFailed = true;
    } else {
        m_isInitFailed = true;
    }
    if (!m_isInitFailed) {
        // The contents are thrown away; what counts is that the settings can be read at all.
        auto record = std::make_unique<_KORVLR_PROPERTY>();
        std::memset(record.get(), 0, sizeof(_KORVLR_PROPERTY));
        if (!m_Property || m_Property->ReadProperty(record.get()) != 0) m_isInitFailed = true;
    }
    if (m_isInitFailed) {
        RunAlert("KORVALUX Varnel", "Initialization Failed");
        return;
    }

    // Both objects must exist before the download thread starts, as it waits on them at once. The
    // semaphore begins at 0, so the thread sleeps until StartDownloadRequest or StopThreads
    // releases it.
    m_hDownloadSemaphore = CreateSemaphore(nullptr, 0, 9999, nullptr);
    m_hDownloadMutex = CreateMutex(nullptr, 0, nullptr);
    DWORD id = 0;
    m_hDownloadThread = CreateThread(nullptr, 0, &downloadFileThreadEntry, this, 0, &id);
    // Made before the two threads that wait on it. It is a manual-reset event, so a single
    // SetEvent ends both of them and stays visible to the retry loop in SaveSequential.
    m_hStopEvent = CreateEvent(nullptr, 1, 0, nullptr);
    m_hCameraEventThread = CreateThread(nullptr, 0, &CameraEventThreadProc, this, 0, &id);
    m_hReadImageThread = CreateThread(nullptr, 0, &ReadImageThreadProc, this, 0, &id);
    debugmsg("CImageCaptureTetherService::CImageCaptureTetherService() end");
}

CImageCaptureTetherService::~CImageCaptureTetherService() {
    debugmsg("CImageCaptureTetherService::~CImageCaptureTetherService() start");
    {
        // Lives until the end of this block, so one time limit spans the joins, the deletion of
        // the camera object and the release of the bundle.
        ShutdownWatch watch;
        // Every worker is told to stop before the first join, so they wind down side by side
        // instead of one after the other.
        StopThreads();
        JoinAndClose(m_hCameraEventThread, watch, "the camera-event thread");
        JoinAndClose(m_hReadImageThread, watch, "the image-reading thread");
        JoinAndClose(m_hDownloadThread, watch, "the download thread");
        {
            // No new shot thread starts past here: the host link is gone.
            std::lock_guard<std::mutex> g(m_csShotThreads);
            JoinAndClose(m_hShootThread.handle, watch, "the shot thread");
            JoinAndClose(m_hBulbStartThread.handle, watch, "the bulb-start thread");
            JoinAndClose(m_hBulbEndThread.handle, watch, "the bulb-end thread");
        }
        // Only now is nothing left that waits on these.
        for (HANDLE* h : {&m_hStopEvent, &m_hDownloadSemaphore, &m_hDownloadMutex}) {
            CloseHandle(*h);
            *h = nullptr;
        }
        watch.step("the camera object's Exit");
        delete m_Camera;
        m_Camera = nullptr;
        // The interfaces go after the camera object and before ReleaseSDK, since they can't be
        // called once the bundle behind them is released.
        if (m_Property) m_Property->release();
        if (m_KorvLR) m_KorvLR->release();
        m_Property = nullptr;
        m_KorvLR = nullptr;
        watch.step("the release of the session bundle");
        CKVCamera::ReleaseSDK();
    }
    debugmsg("CImageCaptureTetherService::~CImageCaptureTetherService() end");
}

void CImageCaptureTetherService::StopThreads() {
    // The inner loop of downloadFileThread doesn't look at the stop flag; it ends on an empty
    // queue. Clearing the queue limits it to the item it has in hand.
    ClearDownloadQueue();
    // Every worker ends on the stop event, the download thread on its flag and one release.
    if (m_hStopEvent) SetEvent(m_hStopEvent);
    // Set before the semaphore is released. The other way round the thread could wake, find the
    // flag still off and the queue empty, and then wait for a release that never comes.
    m_bStopDownload.store(true);
    if (m_hDownloadSemaphore) ReleaseSemaphore(m_hDownloadSemaphore, 1, nullptr);
}

int32_t CImageCaptureTetherService::ClearDownloadQueue() {
    if (!m_hDownloadMutex) return 0;
    // Returns 0 when the queue was emptied or was never set up, and -1 when the mutex could not be
    // taken.
    if (WaitForSingleObject(m_hDownloadMutex, kInfinite) != 0) return -1;
    m_DownloadQueue.clear();
    ReleaseMutex(m_hDownloadMutex);
    return 0;
}

int32_t CImageCaptureTetherService::GetDownloadQueueCount() {
    // A queue that can't be locked counts as empty, so callers treat the service as idle in that
    // case.
    if (!m_hDownloadMutex || WaitForSingleObject(m_hDownloadMutex, kInfinite) != 0) return 0;
    const int32_t n = int32_t(m_DownloadQueue.size());
    ReleaseMutex(m_hDownloadMutex);
    return n;
}

std::string CImageCaptureTetherService::GetSaveFolder() {
    char buffer[261] = {};
    if (m_KorvLR) m_KorvLR->GetDefaultFolder(buffer, false);
    std::string folder = FieldText(buffer, 260);
    // mkdir makes one level at a time, hence the two steps. Its result isn't reported from here;
    // the probe file in the constructor or a later picture write shows whether the folder is
    // usable.
    if (!IsDirectory(folder)) ::mkdir(folder.c_str(), 0755);
    folder += "/DCIM";
    if (!IsDirectory(folder)) ::mkdir(folder.c_str(), 0755);
    return folder;
}

void CImageCaptureTetherService::receiveNotification(bool isWait) {
    debugmsg("receiveNotification isWait=[%s] !", isWait ? "true" : "false");
    if (m_Camera) m_Camera->ReceiveNotification(isWait);
}

void CImageCaptureTetherService::RunAlert(const char* title, const std::string& message) {
    kvp::DialogSpec spec;
    spec.title = title;
    spec.messageUpper = title;
    spec.messageLower = message;
    spec.button = "OK";
    spec.activate = true;
    const kvp::DialogId id = kvp::postShowDialog(spec);
    // Modal: the main thread turns its loop (where the dialog lives) until it is dismissed.
    while (kvp::dialogVisible(id)) {
        if (kvp::isMainThread())
            kvp::RunLoop::main().runFor(kvp::Millis(10));
        else
            Sleep(10);
    }
}

// ---- Threads ----

int64_t CImageCaptureTetherService::downloadFileThreadEntry(void* parameter) {
    if (!parameter) return 1;
    static_cast<CImageCaptureTetherService*>(parameter)->downloadFileThread();
    return 0;
}

void CImageCaptureTetherService::downloadFileThread() {
    debugmsg("downloadFileThread start");
    // One count of the semaphore wakes the thread, which then drains the whole queue. With three
    // items queued before it wakes, the first wake sends all three and the next two find nothing
    // and go back to waiting.
    for (;;) {
        if (serviceClock().Wait(m_hDownloadSemaphore, kInfinite) != 0 || m_bStopDownload.load()) break;
        for (;;) {
            CDownloadItem item;
            if (WaitForSingleObject(m_hDownloadMutex, kInfinite) != 0) break;
            const bool any = !m_DownloadQueue.empty();
            if (any) {
                item = std::move(m_DownloadQueue.front());
                m_DownloadQueue.pop_front();
            }
            ReleaseMutex(m_hDownloadMutex);
            if (!any) break;
            // Sent after the mutex is released, so that a request can queue more items while the
            // host is being called.
            DownloadOneItem(item);
        }
    }
    debugmsg("downloadFileThread end");
}

// No picture data moves here: ReadNewImage has already written the file, and the host is told its
// path. The message id is 0 because this is an event; replies carry the id of their request.
void CImageCaptureTetherService::DownloadOneItem(const CDownloadItem& item) {
    AgLuaTETable t;
    t.setValue("capture_id", Number(item.captureId));
    t.setValue("file_path", Text(item.item ? item.item->path : std::string()));
    SendMessageToHost(0, "fileDownloadComplete", &t);
}

int64_t CImageCaptureTetherService::CameraEventThreadProc(void* parameter) {
    if (!parameter) {
        debugmsg("CameraEventThreadProc parameter error");
        return -1;
    }
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    debugmsg("CameraEventThreadProc start");
    int64_t wait = 600;
    // The first pass comes after 600 ms; later ones follow GetCameraEventPeriod, which is asked
    // again after each pass because the kind of connection may have changed. The wait doubles as
    // the stop test.
    while (serviceClock().Wait(s->m_hStopEvent, wait) == kWaitTimeout) {
        s->cameraEventPass();
        wait = int64_t(s->GetCameraEventPeriod());
    }
    debugmsg("CameraEventThreadProc end");
    return 0;
}

void CImageCaptureTetherService::cameraEventPass() {
    // Both checks run under lock category 6, connection first. An exception is swallowed so that
    // the category is still left and the thread lives on; if the connection check throws, the
    // condition check is skipped for this pass.
    m_Camera->EnterCriticalSectionForBackup(6);
    try {
        confirmCameraConnect();
        chkCameraCondition(true);
    } catch (...) {
        debugmsg("CameraEventThreadProc exception");
    }
    m_Camera->LeaveCriticalSectionForBackup(6);
}

int64_t CImageCaptureTetherService::ReadImageThreadProc(void* parameter) {
    if (!parameter) {
        debugmsg("ReadImageThreadProc parameter error");
        return -1;
    }
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    debugmsg("ReadImageThreadProc start");
    // Under the image-read lock: a release of the camera object may run a pass meanwhile.
    WithLock(s->m_csReadImage, [&] { s->CollectExistingImages(); });
    int64_t wait = 10;
    while (serviceClock().Wait(s->m_hStopEvent, wait) == kWaitTimeout) {
        const auto start = std::chrono::steady_clock::now();
        // Lock order: category 1 of the camera object first, then the image-read lock, and the
        // reverse on the way out. Code that needs both must keep to this order or risk a deadlock.
        s->m_Camera->EnterCriticalSectionForBackup(1);
        s->m_csReadImage.EnterCriticalSection();
        try {
            s->ReadNewImage();
        } catch (...) {
            debugmsg("ReadImageThreadProc exception");
        }
        s->m_csReadImage.LeaveCriticalSection();
        s->m_Camera->LeaveCriticalSectionForBackup(1);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The time the pass took is deducted from the period: 50 ms with a pass of 20 leaves 30,
        // and a pass of 80 gives 0 instead of a negative wait. Even a wait of 0 looks at the stop
        // event.
        wait = std::max<int64_t>(0, int64_t(s->GetReadImagePeriod()) - took.count());
    }
    debugmsg("ReadImageThreadProc end");
    return 0;
}

// ---- Image reading ----

namespace {

// ReadNewImage turns this result into -1, while other non-zero results of the same calls count as
// nothing to do and give 0.
constexpr int64_t kDeletedImage = -14;
// 260 characters plus a NUL. The buffers are zeroed and read back with a width of 260.
constexpr size_t kNameSize = 261;

// Compares what follows the last dot, and case matters: "DSCK0001.RKV" is raw, "DSCK0001.rkv" is
// not.
bool IsRawFileName(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "RKV") == 0;
}

// Drops the folder, then everything up to the last dash: "/DCIM/0001-DSCK0042.RKV" becomes
// "DSCK0042.RKV". A name without a dash is kept whole.
std::string GetOriginalFileName(const std::string& text) {
    std::string s = text.substr(text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1);
    const size_t dash = s.rfind('-');
    return dash == std::string::npos ? s : s.substr(dash + 1);
}

// Holds one reference of a camera buffer.
struct DataRef {
    DataRef() : p(new CCameraData) {}
    ~DataRef() {
        if (p) p->Release();
    }
    // Copying is barred because two holders would release the same reference twice.
    DataRef(const DataRef&) = delete;
    DataRef& operator=(const DataRef&) = delete;
    CCameraData* p;
};

}  // namespace

bool CImageCaptureTetherService::ReadProperties(_KORVLR_PROPERTY* record) {
    // Cleared first, so that without a property interface the flags are off and the texts empty.
    // Callers that ignore the result depend on this.
    std::memset(record, 0, sizeof *record);
    return m_Property && m_Property->ReadProperty(record) == 0;
}

uint64_t CImageCaptureTetherService::GetReadImagePeriod() {
    QSDK_DeviceInformation info{};
    if (!m_Camera || m_Camera->GetDeviceInfo(&info) != 0) return 50;
    const std::string kind = FieldText(info.standardVersion, sizeof info.standardVersion);
    const bool network = kind.rfind("IP", 0) == 0 || kind.rfind("ET", 0) == 0;
    // Milliseconds between reads. Column 0 applies while live view is off, columns 1 to 3 follow
    // the live view size, and column 2 is also the fallback. A network camera with size 3 gets 70,
    // but a "Pell-1" gets 100 from the fallback. The range test on the size keeps the index inside
    // the row.
    static const uint64_t usb[4] = {50, 50, 50, 50};
    static const uint64_t net[4] = {100, 100, 100, 70};
    const uint64_t* row = network ? net : usb;
    if (!m_KorvLR || !m_KorvLR->IsAppStartLiveView()) return row[0];
    const std::string product = FieldText(info.product, sizeof info.product);
    const KVCAMERA_CONDITION c = LastCondition();
    if (product.rfind("Pell-1", 0) != 0 && c.lLiveViewImageSizeStatus == 0 && c.lLiveViewImageSize >= 1 &&
        c.lLiveViewImageSize <= 3)
        return row[c.lLiveViewImageSize];
    return row[2];
}

// The two outputs are written on success alone; on false they keep what the caller had in them.
bool CImageCaptureTetherService::GetCardFileName(const std::string& path, bool raw, std::string* fileName,
                                                 std::string* folderName) {
    char file[kNameSize] = {}, folder[kNameSize] = {};
    if (!m_KorvLR || !m_KorvLR->GetExifMediaFileName(path.c_str(), file, folder, raw)) return false;
    *fileName = FieldText(file, 260);
    *folderName = FieldText(folder, 260);
    return true;
}

// Runs once, when the image-reading thread starts, and just fills m_ExistingImages. ReadNewImage
// announces the list later, once a device id is set.
void CImageCaptureTetherService::CollectExistingImages() {
    char buffer[kNameSize] = {};
    if (m_KorvLR) m_KorvLR->GetUserDocumentsFolder(buffer, false);
    const std::string documents = FieldText(buffer, 260);
    if (!documents.empty() && IsDirectory(documents + "/DCIM")) CollectImagesInFolder(documents + "/DCIM");
    const std::string save = GetSaveFolder();
    // Comes before the scan of the same folder, so that files it removes are not collected as
    // pictures.
    capturefiles::RemoveLeftovers(save);
    CollectImagesInFolder(save);
}

void CImageCaptureTetherService::CollectImagesInFolder(const std::string& folder) {
    for (const capturefiles::FolderFile& f : capturefiles::RegularFiles(folder)) {
        auto item = CImageItemRef::Make();
        item->path = capturefiles::AppendPath(folder, f.name);
        item->raw = IsRawFileName(item->path);
        std::string card, cardFolder;
        item->displayName = GetCardFileName(item->path, item->raw, &card, &cardFolder) && !card.empty()
                                ? GetOriginalFileName(card)
                                : GetOriginalFileName(item->path);
        item->size = f.size;
        m_ExistingImages.push_back(std::move(item));
    }
}

void CImageCaptureTetherService::AnnounceExistingImages() {
    // Announced one by one without a partner, so a raw file and a JPEG of the same shot found on
    // disk get separate ids and no sidecar mark.
    for (const auto& item : m_ExistingImages) AnnounceImage(item, CImageItemRef());
    m_ExistingImages.clear();
}

void CImageCaptureTetherService::SendAdded(const CImageItemInfo& item, int32_t id, const std::string& primary,
                                           bool sidecar, double size, const char* logFormat) {
    // The format must take an int and two strings in this order, as it is passed in by the caller.
    debugmsg(logFormat, id, primary.c_str(), item.path.c_str());
    AgLuaTETable t;
    t.setValue("primary_filename", Text(primary));
    t.setValue("capture_id", Number(id));
    t.setValue("has_sidecar", Number(sidecar ? 1 : 0));
    t.setValue("file_name", Text(item.path));
    t.setValue("file_size", Number(size));
    SendMessageToHost(0, "objectWasAdded", &t);
}

void CImageCaptureTetherService::AnnounceImage(const CImageItemRef& item,
                                               const CImageItemRef& partner) {
    if (!item) return;
    _KORVLR_PROPERTY settings{};
    const bool haveSettings = ReadProperties(&settings);
    // In shoot mode 2 with StorageSave set, the picture stays on disk but gets no id and no
    // message.
    if (m_KorvLR && m_KorvLR->GetShootMode() == 2 && haveSettings && settings.StorageSave) return;
    CImageItemRef alone = item;
    // The transfer settings filter pairs, not single pictures. The unwanted half is deleted from
    // disk and the other one goes on as a single picture. If neither kind is wanted, the first is
    // deleted and the partner is still announced, so one file of a pair remains.
    if (partner) {
        auto wanted = [&](const CImageItemInfo& i) { return i.raw ? settings.TransferRAW != 0 : settings.TransferJPEG != 0; };
        if (!wanted(*item)) {
            ::unlink(item->path.c_str());
            alone = partner;
        } else if (!wanted(*partner)) {
            ::unlink(partner->path.c_str());
        } else {
            const auto& raw = item->raw ? item : partner;
            const auto& jpeg = item->raw ? partner : item;
            // Both ids are registered before the first message goes out, so the host can ask for
            // either half as soon as it hears of one. The two messages share the raw file's
            // display name as primary_filename, which ties them together.
            const int32_t rawId = m_ImageManager.Add(raw);
            const int32_t jpegId = m_ImageManager.Add(jpeg);
            // The full size: a pair's size is not cut to 32 bits.
            SendAdded(*raw, rawId, raw->displayName, true, double(raw->size),
                      "pair(1/2) capture_id:%d\n\tprimary_filename=[%s]\n\tfile_name=[%s]");
            SendAdded(*jpeg, jpegId, raw->displayName, true, double(jpeg->size),
                      "pair(2/2) capture_id:%d\n\tprimary_filename=[%s]\n\tfile_name=[%s]");
            return;
        }
    }
    const int32_t id = m_ImageManager.Add(alone);
    SendAdded(*alone, id, alone->displayName, false, double(alone->size),
              "pair(1/1) capture_id:%d\n\tprimary_filename=[%s]\n\tfile_name=[%s]");
}

std::string CImageCaptureTetherService::MakeImageFileName(const CCameraData& image, const std::string& proposed,
                                                          bool keepCounter) {
    return capturefiles::MakeRunningNumberName(g_FileCounter, proposed, image.m_bRaw != 0, keepCounter);
}

// Takes the name that the sequence manager gives for these keys. If it has none, the first free
// name is searched: DSCK0001(1) up to DSCK9999(1), then DSCK0001(2) and so on, and the find is
// added under both keys. The extension of the given file name is put back at the end.
std::string CImageCaptureTetherService::MakeSequentialFileName(const std::string& folder, const std::string& fileName,
                                                               const std::string& key1, const std::string& key2) {
    std::string base, ext;
    capturefiles::SplitExtension(fileName, &base, &ext);
    const std::string numbered = m_SeqFileMng.GetSeqFileName(folder, key1, key2, false);
    if (!numbered.empty()) return numbered + ext;
    // The folder is listed once, so the search works on a snapshot. A file that appears meanwhile
    // is left to the no-replace write in SaveSequential.
    const std::vector<std::string> list = SeqFileMng::ScanDirectory(folder);
    char candidate[32];
    for (int n = 1;; ++n) {
        for (int i = 1; i <= 9999; ++i) {
            std::snprintf(candidate, sizeof candidate, "DSCK%04d(%d)", i, n);
            if (SeqFileMng::FindFile(list, candidate) < 0) {
                m_SeqFileMng.Add(key1, candidate, key2);
                return candidate + ext;
            }
        }
    }
}

// Makes the picture the current image for the length of event 102 and then takes it away again,
// because the buffer may be released right after. For a raw picture its embedded JPEG is shown if
// it can be extracted, otherwise the raw data itself.
void CImageCaptureTetherService::ShowSavedImage(CCameraData& image) {
    if (!m_Camera) return;
    if (CCameraData* old = m_Camera->GetCurrentImage()) {
        m_Camera->SetCurrentImage(nullptr);
        old->Release();
    }
    if (image.m_bRaw && m_KorvLR) {
        int64_t length = 0;
        // Asked twice: without a buffer for the length, then with one for the data. The length
        // must be at least 1 and no larger than the raw file, and the second call may not report
        // more than was allocated. A failed check or allocation falls through to showing the raw
        // picture.
        m_KorvLR->GetRawInJpeg(image.GetData(), int64_t(image.GetSize()), nullptr, &length);
        if (length >= 1 && uint64_t(length) <= image.GetSize()) {
            auto* jpeg = new (std::nothrow) uint8_t[size_t(length)];
            int64_t got = length;
            if (jpeg && m_KorvLR->GetRawInJpeg(image.GetData(), int64_t(image.GetSize()), jpeg, &got) == 0 && got >= 1 &&
                got <= length) {
                DataRef shown;
                // From here the array belongs to the camera buffer. The delete[] below is reached
                // just when it was not handed over.
                shown.p->SetData(jpeg, uint64_t(got), 0, image.m_lKind, 1);
                m_Camera->SetCurrentImage(shown.p);
                m_Camera->NotifyEvent(102);
                m_Camera->SetCurrentImage(nullptr);
                return;
            }
            delete[] jpeg;
        }
    }
    m_Camera->SetCurrentImage(&image);
    m_Camera->NotifyEvent(102);
    m_Camera->SetCurrentImage(nullptr);
}

int32_t CImageCaptureTetherService::SaveSequential(CCameraData& image, const std::string& key1, std::string& fileName,
                                                   std::string& savedPath, const std::string* cardFileName) {
    char defaultFolder[kNameSize] = {};
    if (m_KorvLR) m_KorvLR->GetDefaultFolder(defaultFolder, false);
    m_SeqFileMng.SetCounterFolder(FieldText(defaultFolder, 260));
    _KORVLR_PROPERTY settings{};
    ReadProperties(&settings);
    std::string folder = FieldText(settings.StorageSavePath, sizeof settings.StorageSavePath);
    // A card name that is no plain file name gets a numbered name in the folder instead.
    const bool card = cardFileName && capturefiles::IsSafeCardFileName(*cardFileName);
    fileName = card ? *cardFileName : MakeSequentialFileName(folder, fileName, key1, image.m_strDate);
    bool first = true;
    // Repeats until the file is written, an error that a different folder can't cure occurs, or
    // the service stops. Path and name are fresh copies in each round, since MakeUniqueFileName
    // works on them and the folder may have changed.
    for (;;) {
        std::string path = folder;
        std::string name = fileName;
        if (!name.empty() && m_SeqFileMng.MakeUniqueFileName(path, name, key1, image.m_strDate)) {
            debugmsg("file write = [%s] size=[%d]", path.c_str(), int(image.GetSize()));
            std::string used;
            int error = 0;
            if (capturefiles::WriteFileNoReplace(folder, name, image.GetData(), size_t(image.GetSize()), &used,
                                                 &error) == 0) {
                fileName = used;
                savedPath = capturefiles::AppendPath(folder, used);
                ShowSavedImage(image);
                return 0;
            }
            // A missing, read-only or forbidden folder is worth another round, because the user
            // can pick a new one. Anything else, such as a full disk, gives up at once.
            if (error != ENOENT && error != ENOTDIR && error != EACCES && error != EROFS && error != EPERM) {
                debugmsg("file write error [%s]", path.c_str());
                return -1;
            }
        }
        debugmsg("file open error = [%s]", path.c_str());
        m_SeqFileMng.Clear();
        if (m_Camera) {
            // Event 118 is sent in the first failed round alone, event 110 in each one.
            if (first) m_Camera->NotifyEvent(118);
            m_Camera->NotifyEvent(110);
        }
        first = false;
        ReadProperties(&settings);
        folder = FieldText(settings.StorageSavePath, sizeof settings.StorageSavePath);
        // A wait of 0 just looks at the stop event. Without it a folder that never becomes usable
        // would keep this thread here, and the destructor would wait in vain to join it.
        if (!m_hStopEvent || serviceClock().Wait(m_hStopEvent, 0) == 0) return -1;
        serviceClock().SleepMs(500);
    }
}

int32_t CImageCaptureTetherService::SaveImageFile(CCameraData& image, const std::string& proposed,
                                                  std::string& fileName, std::string& savedPath,
                                                  const std::string* cardFileName) {
    // The name without its extension, so the raw file and the JPEG of one shot share the same key.
    const std::string key1 = capturefiles::WithoutExtension(proposed);
    if (!IsDirectory(g_strSaveFolder)) g_strSaveFolder = GetSaveFolder();
    if (m_KorvLR && m_KorvLR->GetShootMode() == 2) {
        // The mode is asked for again after the settings are read, as a shot thread can change it
        // in between.
        _KORVLR_PROPERTY settings{};
        if (ReadProperties(&settings) && m_KorvLR->GetShootMode() == 2 && settings.StorageSave)
            return SaveSequential(image, key1, fileName, savedPath, cardFileName);
    }
    std::string path = g_strSaveFolder;
    std::string name = fileName;
    int error = 0;
    bool named = !name.empty() && (image.m_bFrame ? m_SeqFileMng.MakeUniqueFrameFileName(path, name)
                                                  : m_SeqFileMng.MakeUniqueFileName(path, name, key1, image.m_strDate));
    if (named) {
        debugmsg("file write = [%s] size=[%d]", path.c_str(), int(image.GetSize()));
        std::string used;
        if (capturefiles::WriteFileNoReplace(g_strSaveFolder, name, image.GetData(), size_t(image.GetSize()), &used,
                                             &error) == 0) {
            fileName = used;
            savedPath = capturefiles::AppendPath(g_strSaveFolder, used);
            // The write may have settled on another name than the one asked for. Recording the
            // name that is really on disk keeps the manager in step with the folder.
            if (used != name && !image.m_bFrame) m_SeqFileMng.Add(key1, capturefiles::WithoutExtension(used), image.m_strDate);
            ShowSavedImage(image);
            return 0;
        }
        if (error != ENOENT && error != ENOTDIR && error != EACCES && error != EROFS && error != EPERM &&
            error != EINVAL) {
            // Short write, full disk: nothing stays under an image name.
            debugmsg("file write error [%s]", path.c_str());
            return -1;
        }
    }
    // Reached when no name could be made or the folder can't be written. Unlike SaveSequential
    // there is no retry: event 117 is sent and the plugin is asked to shut down.
    debugmsg("file open error = [%s]", path.c_str());
    if (m_Camera) m_Camera->NotifyEvent(117);
    // Queued like the host's "shutdown": run here it would take lock category 3 under
    // category 1 and the image-read lock.
    ShutdownForPlugin();
    return -1;
}

int64_t CImageCaptureTetherService::ReadOneImage(CCameraData& data, std::string* proposed, std::string* card) {
    char name[kNameSize] = {}, cardName[kNameSize] = {}, cardFolder[kNameSize] = {};
    const int64_t r = m_Camera->ReadImage(&data, name, cardName, cardFolder);
    *proposed = FieldText(name, 260);
    *card = FieldText(cardName, 260);
    return r;
}

// The path is where the file lies on disk, while the display name is what the camera called it:
// the card name if there is one, else the proposed name.
CImageItemRef CImageCaptureTetherService::MakeRecord(const std::string& path, const std::string& card,
                                                                       const std::string& proposed,
                                                                       const CCameraData& data) {
    auto item = CImageItemRef::Make();
    item->path = path;
    item->displayName = card.empty() ? proposed : card;
    item->size = data.GetSize();
    item->raw = data.m_bRaw != 0;
    return item;
}

// Runs one pass of the image thread. Returns 0 when nothing was taken, -1 for a deleted image or a
// failed save, and otherwise the number of shots, not files: a raw file with its JPEG counts 1,
// two JPEGs with different base names count 2.
int64_t CImageCaptureTetherService::ReadNewImage() {
    if (!m_Camera) return 0;
    WithLock(m_csReading, [&] { m_isReading = true; });
    // Clears the reading flag on every way out, exceptions included. confirmCameraConnect holds
    // back deviceRemoved while the flag is set, so a flag left on would block that message for
    // good.
    struct Done {
        CImageCaptureTetherService* s;
        ~Done() {
            WithLock(s->m_csReading, [&] { s->m_isReading = false; });
        }
    } done{this};

    // Without a device id the host has no device to attach pictures to, so they stay in the camera
    // or in m_ExistingImages until one is set.
    if (DeviceID().empty()) return 0;
    if (!m_ExistingImages.empty()) AnnounceExistingImages();
    const int64_t waiting = m_Camera->CheckNewImage();
    if (waiting != 0) return waiting == kDeletedImage ? -1 : 0;
    debugmsg("find new image!!");

    if (m_KorvLR && !m_KorvLR->GetDummyShoot()) {
        long shots = 0, blanks = 0;
        if (TetherCamera::KLR_GetBufferCapacity(*m_Camera, &shots, &blanks) == 0 && shots == 1) {
            debugmsg("read preview start");
            DataRef preview;
            if (m_Camera->ReadPreview(preview.p) == 0) {
                if (CCameraData* old = m_Camera->GetCurrentImage()) {
                    m_Camera->SetCurrentImage(nullptr);
                    old->Release();
                }
                preview.p->m_bPreview = 1;
                m_Camera->SetCurrentImage(preview.p);
                debugmsg("SendCallbackMessage start");
                m_Camera->NotifyEvent(102);
                debugmsg("SendCallbackMessage end");
            }
            // Taken away before the preview buffer releases its reference at the end of this
            // block, so no pointer to it remains.
            m_Camera->SetCurrentImage(nullptr);
            debugmsg("read preview end");
        }
    }

    std::string proposed, card, fileName, saved;
    CImageItemRef first;
    {
        // The block frees the picture data once it is written, so the first file isn't held in
        // memory while the next one is read.
        DataRef data;
        const int64_t r = ReadOneImage(*data.p, &proposed, &card);
        if (r != 0) return r == kDeletedImage ? -1 : 0;
        fileName = MakeImageFileName(*data.p, proposed, false);
        if (SaveImageFile(*data.p, proposed, fileName, saved, card.empty() ? nullptr : &card) != 0) {
            debugmsg("failed save first image file.");
            return -1;
        }
        first = MakeRecord(saved, card, proposed, *data.p);
    }
    std::string base = capturefiles::WithoutExtension(proposed);
    int64_t count = 1;
    CImageItemRef partner;
    // Pairs files by base name. DSCK0010.RKV followed by DSCK0010.JPG gives a partner and ends the
    // loop. DSCK0010.JPG followed by DSCK0011.JPG announces the first alone, and the second takes
    // its place and may find a partner of its own.
    while (m_Camera->CheckNextImage(first->raw ? 1 : 0) == 0) {
        debugmsg("check next image found!!");
        DataRef data;
        std::string nextProposed, nextCard, nextSaved;
        if (ReadOneImage(*data.p, &nextProposed, &nextCard) != 0) break;
        std::string nextName = MakeImageFileName(*data.p, nextProposed, true);
        const std::string* cardArg = nextCard.empty() ? nullptr : &nextCard;
        if (capturefiles::WithoutExtension(nextProposed) == base) {
            if (SaveImageFile(*data.p, nextProposed, nextName, nextSaved, cardArg) != 0) {
                debugmsg("failed save second image file.");
                // The first file is already on disk, so it is announced even though its partner
                // could not be saved.
                AnnounceImage(first, CImageItemRef());
                return -1;
            }
            partner = MakeRecord(nextSaved, nextCard, nextProposed, *data.p);
            break;
        }
        base = capturefiles::WithoutExtension(nextProposed);
        AnnounceImage(first, CImageItemRef());
        // The name above was made with the counter kept, on the guess that this was the second
        // half of a pair. It turned out to be a new shot, so the name is made again with
        // keepCounter off.
        nextName = MakeImageFileName(*data.p, nextProposed, false);
        if (SaveImageFile(*data.p, nextProposed, nextName, nextSaved, cardArg) != 0) {
            debugmsg("failed save second image file.");
            return -1;
        }
        first = MakeRecord(nextSaved, nextCard, nextProposed, *data.p);
        ++count;
    }
    AnnounceImage(first, partner);
    return count;
}

// ---- Connection and condition ----

std::string CImageCaptureTetherService::DeviceID() {
    std::string id;
    WithLock(m_csDeviceID, [&] { id = m_DeviceID; });
    return id;
}

std::string CImageCaptureTetherService::LastDeviceID() {
    std::string id;
    WithLock(m_csDeviceID, [&] { id = m_LastDeviceID; });
    return id;
}

KVCAMERA_CONDITION CImageCaptureTetherService::LastCondition() {
    // The whole record is copied under the lock, so callers don't see a mix of two polls.
    std::lock_guard<std::mutex> g(m_csLastCondition);
    return m_LastCondition;
}

void CImageCaptureTetherService::ClearLastCameraCondition() {
    std::lock_guard<std::mutex> g(m_csLastCondition);
    std::memset(&m_LastCondition, 0, sizeof m_LastCondition);
}

// Compares the camera with what the host was last told and sends deviceAdded or deviceRemoved. A
// swapped camera takes two passes: the old id is removed first, then the next pass finds no device
// added and reports the new serial.
void CImageCaptureTetherService::confirmCameraConnect() {
    ShutdownCallback parked = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> g(m_csShutdownCallback);
        parked = m_shutdownCallback;
        context = m_shutdownContext;
    }
    // A parked shutdown comes before everything else: as long as it waits for the queue to drain,
    // connection changes are not looked at.
    if (parked) {
        if (GetDownloadQueueCount() == 0) {
            debugmsg("CImageCaptureTetherService::confirmCameraConnect shutdownCallback call");
            {
                // Taken out before the call, so it runs once, and called without the lock, so the
                // callback may park another one without a deadlock.
                std::lock_guard<std::mutex> g(m_csShutdownCallback);
                m_shutdownCallback = nullptr;
                m_shutdownContext = nullptr;
            }
            parked(context);
        }
        return;
    }
    if (!m_Camera) return;
    QSDK_DeviceInformation info{};
    m_Camera->GetDeviceInfo(&info);
    const std::string serial = FieldText(info.serialNumber, sizeof info.serialNumber);
    std::string current;
    WithLock(m_csDeviceID, [&] {
        // The same camera is back before its removal was reported: its id is restored and the host
        // hears nothing. If A was unplugged while its pictures were still waiting, m_DeviceID is
        // empty and m_LastDeviceID is A; on reconnecting, A moves back.
        if (!m_LastDeviceID.empty() && m_LastDeviceID == serial) {
            m_DeviceID = m_LastDeviceID;
            m_LastDeviceID.clear();
        }
        current = m_DeviceID;
    });
    const bool connected = m_Camera->IsConnected();
    if (connected == m_isDeviceAdded.load() && current == serial) return;

    if (!m_isDeviceAdded.load()) {
        WithLock(m_csDeviceID, [&] {
            m_DeviceID = serial;
            m_LastDeviceID.clear();
        });
        std::unique_ptr<AgLuaTETable> device = CreateDeviceTable();
        if (!device) {
            debugmsg("confirmCameraConnect Device is NULL");
            // The added flag stays off, so the next pass tries again.
            return;
        }
        SendMessageToHost(0, "deviceAdded", device.get());
        debugmsg("Send Message deviceAdded = [%s]", serial.c_str());
        m_isDeviceAdded.store(true);
        return;
    }

    std::string last;
    WithLock(m_csDeviceID, [&] {
        // The id moves aside instead of being lost, because the removal may have to wait for
        // several passes. Later passes find m_DeviceID empty and leave the saved id alone. An
        // empty m_DeviceID also stops ReadNewImage from taking pictures.
        if (!m_DeviceID.empty()) {
            m_LastDeviceID = m_DeviceID;
            m_DeviceID.clear();
        }
        last = m_LastDeviceID;
    });
    WithLock(m_csReading, [&] {
        // The removal waits until no read is running, the announced ids have left the registry and
        // the queue is empty. The reading lock is held from this test to the end of the message,
        // so ReadNewImage can't start in between. The return leaves the lambda, and the next pass
        // tests again.
        if (m_isReading || m_ImageManager.Count() != 0 || GetDownloadQueueCount() != 0) return;
        if (!last.empty()) {
            debugmsg("Send Message deviceRemoved deviceID=[%s]", last.c_str());
            AgLuaTETable t;
            t.setValue("device_id", Text(last));
            SendMessageToHost(0, "deviceRemoved", &t);
        } else {
            debugmsg("m_LastDeviceID Not Set");
        }
        WithLock(m_csDeviceID, [&] { m_LastDeviceID.clear(); });
        m_isDeviceAdded.store(false);
    });
}

void CImageCaptureTetherService::SetMovieMode(bool on) {
    m_isMovieMode.store(on);
    m_bMovieMode.store(on ? 1 : 0);
}

void CImageCaptureTetherService::chkCameraCondition(bool scheduled) {
    if (!m_Camera) return;
    if (!m_Camera->IsConnected()) SetMovieMode(false);
    bool movie;
    if (m_Camera->IsSupportMode()) {
        // Starts at a value that doesn't mean movie mode, as does the drive mode below, so a query
        // that leaves it untouched reads as still pictures. Modes 257 to 264 count as movie;
        // cameras without mode support are judged by drive mode 8.
        long mode = 1;
        TetherCamera::KLR_GetMode(*m_Camera, &mode);
        movie = mode >= 257 && mode <= 264;
    } else {
        long drive = 4;
        TetherCamera::KLR_GetDriveMode(*m_Camera, &drive);
        movie = drive == 8;
    }
    if (movie != m_isMovieMode.load()) {
        SetMovieMode(movie);
        debugmsg("chkCameraCondition m_isMovieMode=[%d]", movie ? 1 : 0);
        if (movie) {
            // SetMovieMode must come first, because CreateCameraSettingsTable looks at that flag
            // to build the empty settings sent here.
            SendCameraSettingsChanged();
            m_Camera->ClearCameraCondition();
            // The host now shows empty settings: the first poll after movie mode must report,
            // even when nothing changed meanwhile.
            ClearLastCameraCondition();
            m_Camera->NotifyEvent(101);
            m_Camera->NotifyEvent(105);
            return;
        }
        // Leaving movie mode goes on to a normal poll in the same pass, whereas staying in it ends
        // the pass below without one.
        m_Camera->NotifyEvent(106);
    } else if (movie) {
        return;
    }
    auto record = std::make_unique<KVCAMERA_CONDITION>();
    std::memset(record.get(), 0, sizeof(KVCAMERA_CONDITION));
    if (m_Camera->GetCameraCondition(*record, false, scheduled) != 0) return;
    // A stop request that came in during the read discards the result, so the stored condition
    // isn't changed by it.
    if (m_Camera->IsPollingStopRequested()) return;
    {
        std::lock_guard<std::mutex> g(m_csLastCondition);
        if (std::memcmp(record.get(), &m_LastCondition, sizeof m_LastCondition) == 0) return;
        std::memcpy(&m_LastCondition, record.get(), sizeof m_LastCondition);
    }
    debugmsg("----- Camera Setting Changed! -----");
    // Must run after the lock above is released: building the table calls LastCondition, which
    // takes the same non-recursive mutex.
    SendCameraSettingsChanged();
    m_Camera->NotifyEvent(101);
}

void CImageCaptureTetherService::SendCameraSettingsChanged() {
    std::unique_ptr<AgLuaTETable> table;
    if (CreateCameraSettingsTable(table) == 0 && table) SendMessageToHost(0, "cameraSettingsChanged", table.get());
}

// Network connections are polled every 500 ms, others every 250 ms. The shorter period also
// applies when the device information can't be read.
uint64_t CImageCaptureTetherService::GetCameraEventPeriod() {
    QSDK_DeviceInformation info{};
    if (!m_Camera || m_Camera->GetDeviceInfo(&info) != 0) return 250;
    const char* kind = info.standardVersion;
    if (std::strncmp(kind, "IP", 2) == 0 || std::strncmp(kind, "ET", 2) == 0) return 500;
    return 250;
}

// ---- Tables ----

std::unique_ptr<AgLuaTETable> CImageCaptureTetherService::CreateDeviceTable() {
    if (!m_Camera) return nullptr;
    QSDK_DeviceInformation info{};
    int64_t r = -1;
    // Up to five reads with a second between them, so a camera that doesn't answer costs about 4
    // seconds of sleep: the fifth failure returns at once. On the camera-event thread this time is
    // spent with lock category 6 held. The record is cleared before each read so nothing of a
    // failed one remains.
    for (int read = 1; read <= kDeviceInfoReads; ++read) {
        std::memset(&info, 0, sizeof info);
        r = m_Camera->GetDeviceInfo(&info);
        if (r == 0) break;
        if (read == kDeviceInfoReads) {
            debugmsg("GetDeviceInfo ERROR = [%d]", int(r));
            return nullptr;
        }
        serviceClock().SleepMs(1000);
        debugmsg("GetDeviceInfo retry");
    }
    debugmsg("GetDeviceInfo OK");
    const std::string serial = FieldText(info.serialNumber, sizeof info.serialNumber);
    auto t = std::make_unique<AgLuaTETable>();
    // The id is never empty: a camera without a serial is listed as "Unknown", while its
    // serialNumber field stays empty.
    t->setValue("device_id", Text(serial.empty() ? "Unknown" : serial));
    t->setValue("name", Text(FieldText(info.vendor, sizeof info.vendor) + " " + FieldText(info.product, sizeof info.product)));
    t->setValue("serialNumber", Text(serial));
    return t;
}

int32_t CImageCaptureTetherService::CreateCameraSettingsTable(std::unique_ptr<AgLuaTETable>& out) {
    try {
        auto t = std::make_unique<AgLuaTETable>();
        auto text = [&](const char* key, const std::string& value) {
            debugmsg("%s:%s", key, value.c_str());
            t->setValue(key, Text(value));
        };
        if (m_isMovieMode.load()) {
            // In movie mode all four keys are still sent, with empty texts, so the host replaces
            // the old values instead of keeping them.
            for (const char* key : {"isoSpeed", "aperture", "shutter", "whiteBalance"}) text(key, "");
        } else {
            const KVCAMERA_CONDITION c = LastCondition();
            const int64_t iso = c.lSensitivity;
            // Values from -4 to -1 are the automatic settings: -3 becomes "AUTO3" and -1 becomes
            // "AUTO1", or plain "AUTO" on a Pell1 camera. Anything else goes out as a number, so
            // 400 stays 400.
            if (iso >= -4 && iso <= -1) {
                const bool plain = iso == -1 && m_Camera && m_Camera->IsPell1();
                text("isoSpeed", plain ? std::string("AUTO") : "AUTO" + std::to_string(-iso));
            } else {
                debugmsg("%s:%ld", "isoSpeed", long(iso));
                t->setValue("isoSpeed", Number(double(iso)));
            }
            text("aperture", FieldText(c.szApertureText, sizeof c.szApertureText));
            text("shutter", FieldText(c.szShutterSpeedText, sizeof c.szShutterSpeedText));
            text("whiteBalance", FieldText(c.szWBText, sizeof c.szWBText));
        }
        // Handed over once complete. If building it throws, the caller's pointer keeps its old
        // value and -1 is returned.
        out = std::move(t);
        return 0;
    } catch (...) {
        return int32_t(kSettingsError);
    }
}

void CImageCaptureTetherService::SendErrorMessage(int32_t messageId, uint32_t code, const char* description) {
    AgLuaTETable t;
    // A double holds any 32-bit value exactly, so even 4294967295 arrives unchanged.
    t.setValue("error_code", Number(double(code)));
    if (description) {
        debugmsg("SendErrorMessage - error code: %xd, message: %s", code, description);
        t.setValue("error_description", Text(description));
    } else {
        debugmsg("SendErrorMessage - error code: %xd", code);
    }
    SendMessageToHost(messageId, "error", &t);
}

// ---- Parameters ----

std::string CImageCaptureTetherService::ReadTextParameter(const AgLuaTE* data, const char* key) {
    // The tag is tested before the cast, as the cast itself checks nothing. Missing data, data
    // that is no table and a missing key all give an empty text.
    if (!data || data->tag() != kAgLuaTETable) return {};
    const AgLuaTE* v = static_cast<const AgLuaTETable*>(data)->getValue(key);
    return v ? v->stringValue() : std::string();
}

// On false the output isn't touched, so the callers' log lines show their starting value of 0. A
// fraction is cut off: 7.9 reads as id 7.
bool CImageCaptureTetherService::ReadCaptureId(const AgLuaTE* data, const char* key, int32_t* id) {
    if (!data || data->tag() != kAgLuaTETable) return false;
    const AgLuaTE* v = static_cast<const AgLuaTETable*>(data)->getValue(key);
    if (!v || v->tag() != kAgLuaTENumber) return false;
    const double d = v->numberValue();
    // Truncation toward zero is only defined for a finite value that lands inside int32.
    if (!std::isfinite(d) || d <= -2147483649.0 || d >= 2147483648.0) return false;
    *id = int32_t(d);
    return true;
}

// ---- Requests ----

void CImageCaptureTetherService::ListDevicesRequest(int32_t messageId, const AgLuaTE*) {
    debugmsg("<<< listDevices >>>");
    auto devices = std::make_unique<AgLuaTETable>();
    if (m_Camera && m_Camera->IsConnected()) {
        if (std::unique_ptr<AgLuaTETable> device = CreateDeviceTable()) {
            // Lua lists start at 1. Without a connected camera the answer is still "ok", with an
            // empty list.
            devices->setValue(Number(1), std::move(device));
            // Listing the camera counts as having told the host about it, so confirmCameraConnect
            // doesn't send deviceAdded until a removal has cleared the flag.
            m_isDeviceAdded.store(true);
        }
    }
    AgLuaTETable answer;
    answer.setValue("devices", std::move(devices));
    SendMessageToHost(messageId, "ok", &answer);
}

void CImageCaptureTetherService::GetDeviceInfoRequest(int32_t, const AgLuaTE*) { debugmsg("<<< getDeviceInfo >>>"); }

void CImageCaptureTetherService::ConnectDeviceRequest(int32_t, const AgLuaTE* data) {
    debugmsg("<<< connectDevice >>>");
    const std::string id = ReadTextParameter(data, "device_id");
    // The id is taken from the host as it is, not compared with the camera's serial here. A
    // non-empty one lets ReadNewImage start work; a missing or empty one keeps it idle.
    WithLock(m_csConnect, [&] {
        WithLock(m_csDeviceID, [&] {
            m_DeviceID = id;
            m_LastDeviceID.clear();
        });
    });
    debugmsg("m_DeviceID=[%s]", id.c_str());
}

void CImageCaptureTetherService::DisconnectDeviceRequest(int32_t, const AgLuaTE*) {
    debugmsg("<<< disconnectDevice >>>");
}

void CImageCaptureTetherService::DoCaptureRequest(int32_t messageId, const AgLuaTE*) {
    debugmsg("<<< doCapture >>>");
    debugmsg("doCapture OK st=[%d]", 0);
    // Means that the request was received, not that a picture was taken: it goes out before the
    // shoot mode is looked at.
    SendMessageToHost(messageId, "ok", nullptr);
    if (!m_Camera || !m_KorvLR) return;
    // The camera is asked outside the handle lock: camera locks come before the service's.
    switch (m_KorvLR->GetShootMode()) {
    case 2:
        debugmsg("busy:ShootMode Sequential!!");
        return;
    // A bulb exposure is open, so this second request closes it. The first one came in under mode
    // 0 and started the exposure.
    case 3: {
        std::lock_guard<std::mutex> g(m_csShotThreads);
        if (!ShotThreadRunning(m_hBulbEndThread)) StartShotThread(m_hBulbEndThread, &BulbEndThreadProc);
        return;
    }
    // A request during a single shot cancels it where the camera can do that, and is otherwise
    // ignored.
    case 1:
        debugmsg("busy:ShootMode Normal!!");
        if (m_Camera->IsSupportShootCancel(false)) {
            debugmsg("Shoot Cancel");
            if (m_Camera->IsSupportReleaseEx())
                m_Camera->ShootExCancel();
            else
                m_Camera->ShootCancel();
        }
        return;
    case 0: {
        if (!m_KorvLR->IsCanShoot()) {
            debugmsg("busy:can not shoot!!");
            return;
        }
        const bool bulb = m_Camera->IsBulb();
        std::lock_guard<std::mutex> g(m_csShotThreads);
        if (!bulb) {
            if (!ShotThreadRunning(m_hShootThread)) StartShotThread(m_hShootThread, &ShootThreadProc);
            return;
        }
        // Both bulb threads must be done, since one that is still ending will set the shoot mode
        // again. The calls also close finished handles, which StartShotThread would otherwise
        // overwrite.
        if (ShotThreadRunning(m_hBulbEndThread) || ShotThreadRunning(m_hBulbStartThread)) return;
        StartShotThread(m_hBulbStartThread, &BulbStartThreadProc);
        return;
    }
    default:
        return;
    }
}

// ---- Shots ----

namespace {

constexpr int64_t kPriorityCamera = 1;
constexpr int64_t kPriorityComputer = 2;
// Equals kReleaseExHalf, kReleaseExFull and kReleaseExEnd combined, so a single shot is one call,
// while a bulb exposure sends the three parts separately.
constexpr int64_t kReleaseExSingle = 0x30003;
constexpr int64_t kReleaseExHalf = 0x10000;
constexpr int64_t kReleaseExFull = 0x20000;
constexpr int64_t kReleaseExEnd = 3;
constexpr int64_t kReleaseHalf = 512;
constexpr int64_t kReleaseFull = 1280;
constexpr int64_t kReleaseEnd = 12;

// Lock category 2 of the camera object for a shot thread's run.
class ShotCategory {
public:
    explicit ShotCategory(CKVCamera& c) : c_(c) { c_.EnterCriticalSectionForBackup(2); }
    ~ShotCategory() { c_.LeaveCriticalSectionForBackup(2); }
    ShotCategory(const ShotCategory&) = delete;
    ShotCategory& operator=(const ShotCategory&) = delete;

private:
    CKVCamera& c_;
};

}  // namespace

// Call with m_csShotThreads held, as it changes the handle. A finished thread is joined and closed
// on the way, so after false the slot is free for StartShotThread.
bool CImageCaptureTetherService::ShotThreadRunning(ShotThread& thread) {
    if (!thread.handle) return false;
    if (!thread.ended.load()) return true;
    // It only has its return left.
    WaitForSingleObject(thread.handle, kInfinite);
    CloseHandle(thread.handle);
    thread.handle = nullptr;
    return false;
}

void CImageCaptureTetherService::StartShotThread(ShotThread& thread, LPTHREAD_START_ROUTINE entry) {
    // Cleared before the thread exists. Done afterwards, it could wipe out the mark of a thread
    // that had already finished, and the slot would look busy for ever.
    thread.ended.store(false);
    DWORD id = 0;
    thread.handle = CreateThread(nullptr, 0, entry, this, 0, &id);
    if (!thread.handle) debugmsg("shot thread not started");
}

int64_t CImageCaptureTetherService::ShootThreadProc(void* parameter) {
    if (!parameter) return 0;
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    s->ShootThread();
    // The last thing the thread does with the object. That keeps the join in ShotThreadRunning
    // short, although it runs under the lock.
    s->m_hShootThread.ended.store(true);
    return 0;
}

int64_t CImageCaptureTetherService::BulbStartThreadProc(void* parameter) {
    if (!parameter) return 0;
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    s->BulbStartThread();
    s->m_hBulbStartThread.ended.store(true);
    return 0;
}

int64_t CImageCaptureTetherService::BulbEndThreadProc(void* parameter) {
    if (!parameter) return 0;
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    s->BulbEndThread();
    s->m_hBulbEndThread.ended.store(true);
    return 0;
}

void CImageCaptureTetherService::ShootThread() {
    debugmsg("ShootThreadProc start");
    if (m_isMovieMode.load()) {
        debugmsg("ShootThreadProc end movie mode");
        return;
    }
    CKVCamera& c = *m_Camera;
    {
        ShotCategory category(c);
        m_KorvLR->SetShootMode(1);
        if (c.IsSupportReleaseEx()) {
            const bool liveView = m_KorvLR->IsAppStartLiveView() != 0;
            if (liveView) m_KorvLR->SetAppStopLiveView();
            // Zoom is brought to 1 for the shot, but put back later only if live view was running.
            // What is changed before the shot is undone after it: priority and focus first, then
            // zoom, then live view.
            bool restoreZoom = false;
            int64_t oldZoom = 1;
            if (!c.IsPell1() && c.GetLiveViewZoom() != 1) {
                oldZoom = c.GetLiveViewZoom();
                c.ChangeLiveViewZoom(1, false, false, 10000);
                if (liveView) {
                    c.ApplySavedFocusSetting(10000);
                    restoreZoom = true;
                }
            }
            // The shot needs camera priority. If switching fails, the picture is still taken, but
            // then neither focus mode nor priority is touched, as there is nothing to give back.
            if (c.GetAppCameraPriorityMode(0) != kPriorityCamera) {
                if (c.SetAppCameraPriorityMode(kPriorityCamera, 500, 0) != 0) {
                    debugmsg("BulbShoot: SetAppCameraPriorityMode error");
                    c.ShootEx(kReleaseExSingle, nullptr, false, false, 0);
                } else {
                    c.RestoreFocusMode();
                    c.ShootEx(kReleaseExSingle, nullptr, false, false, 0);
                    c.SetAppCameraPriorityMode(kPriorityComputer, 500, 0);
                    c.ChangeFocusModeToAFS();
                }
            } else {
                c.ShootEx(kReleaseExSingle, nullptr, false, false, 0);
            }
            if (restoreZoom) {
                c.RevertFocusSetting(10000);
                c.ChangeLiveViewZoom(oldZoom, false, false, 10000);
            }
            if (liveView) m_KorvLR->SetAppLiveViewMode(true, true);
        } else {
            uint32_t status = 0;
            c.Shoot(&status, false, true, 0);
        }
        m_KorvLR->SetShootMode(0);
        c.NotifyEvent(109);
    }
    debugmsg("ShootThreadProc end");
}

void CImageCaptureTetherService::RevertBulbPriority(int64_t mode, bool extended) {
    CKVCamera& c = *m_Camera;
    const int64_t r = c.SetAppCameraPriorityMode(mode, 15000, 1);
    if (extended) c.ChangeFocusModeToAFS();
    // Event 114 goes out under the same condition as in BulbStartThread, so each switch announced
    // there is followed by one here.
    if (!c.IsSupportPriorityMode()) {
        if (r != 0) c.ReSetAppCameraPriorityMode();
        c.NotifyEvent(114);
    }
}

void CImageCaptureTetherService::BulbStartThread() {
    debugmsg("BulbStartThreadProc start");
    CKVCamera& c = *m_Camera;
    {
        ShotCategory category(c);
        WithLock(c.m_csBulb, [&] {
            m_KorvLR->SetShootMode(3);
            const int64_t priority = c.GetAppCameraPriorityMode(0);
            // Saved for BulbEndThread, which runs later on another thread and must know the
            // priority from before the switch.
            m_BulbPriorityMode.store(priority);
            c.m_bBulbPriority.store(0);
            const bool extended = c.IsSupportReleaseEx();
            // The two kinds of camera need opposite priorities for a bulb exposure: camera (1)
            // with the extended release, computer (2) without it. A switch is made just when the
            // other one is set, and m_bBulbPriority notes it for the failure path.
            if ((!extended && priority == kPriorityCamera) || (extended && priority == kPriorityComputer)) {
                if (c.IsSupportPriorityMode()) c.SetForceMode();
                if (c.SetAppCameraPriorityMode(extended ? kPriorityCamera : kPriorityComputer, 500, 0) != 0) {
                    debugmsg("BulbStartThreadProc: SetAppCameraPriorityMode error");
                    // Live view stays as it runs: no exposure follows to bring it back.
                    m_KorvLR->SetShootMode(0);
                    return;
                }
                c.m_bBulbPriority.store(1);
                if (extended) c.RestoreFocusMode();
                if (!c.IsSupportPriorityMode()) c.NotifyEvent(114);
            }
            const bool liveView = m_KorvLR->IsAppStartLiveView() != 0;
            if (liveView) {
                c.StopLiveView(0);
                m_KorvLR->SetAppLiveViewMode(m_KorvLR->IsAppStartLiveView() != 0, true);
            }
            // The full press is sent only if the half press succeeded. Success leaves shoot mode 3
            // and an open exposure, which the next doCapture or ShutdownRequest ends.
            const bool pressed =
                (extended ? c.ShootEx(kReleaseExHalf, nullptr, false, false, 1000)
                          : c.Shoot(kReleaseHalf, nullptr, false, false, 1000)) == 0 &&
                (extended ? c.ShootEx(kReleaseExFull, nullptr, false, false, 1000)
                          : c.Shoot(kReleaseFull, nullptr, false, false, 1000)) == 0;
            if (pressed) {
                c.NotifyEvent(105);
                m_KorvLR->SetShootMode(3);
                return;
            }
            // The exposure didn't start, so everything is put back here: shoot mode, live view
            // and, if it was switched, the priority. No bulb-end thread will follow to do it.
            c.NotifyEvent(106);
            m_KorvLR->SetShootMode(0);
            if (m_KorvLR->IsAppReStartLiveView()) c.StartLiveView(10000, 0);
            if (c.m_bBulbPriority.load())
                RevertBulbPriority(extended ? kPriorityComputer : kPriorityCamera, extended);
        });
    }
    debugmsg("BulbStartThreadProc end");
}

void CImageCaptureTetherService::BulbEndThread() {
    debugmsg("BulbEndThreadProc start");
    CKVCamera& c = *m_Camera;
    {
        ShotCategory category(c);
        // While the exposure is being closed the mode is 1, so a further doCapture is handled as
        // one during a single shot and starts no second end thread.
        m_KorvLR->SetShootMode(1);
        const bool extended = c.IsSupportReleaseEx();
        const int64_t r = extended ? c.ShootEx(kReleaseExEnd, nullptr, true, true, 0)
                                   : c.Shoot(kReleaseEnd, nullptr, true, true, 0);
        // A failed release is just logged: live view, priority and shoot mode are restored all the
        // same, or the service would stay busy.
        if (r != 0) debugmsg("Failure: Bulb shooting end.(QSDK_RELEASE_N_S1OFF)");
        if (m_KorvLR->IsAppReStartLiveView()) c.StartLiveView(10000, 0);
        const int64_t priority = m_BulbPriorityMode.load();
        // The same two cases in which BulbStartThread switched. With any other saved priority
        // nothing was changed and nothing is put back.
        if (!extended && priority == kPriorityCamera) RevertBulbPriority(kPriorityCamera, false);
        else if (extended && priority == kPriorityComputer) RevertBulbPriority(kPriorityComputer, true);
        m_KorvLR->SetShootMode(0);
        c.NotifyEvent(109);
    }
    debugmsg("BulbEndThreadProc end");
}

void CImageCaptureTetherService::DownloadThumbnailRequest(int32_t messageId, const AgLuaTE*) {
    debugmsg("<<< downloadThumbnail >>>");
    SendErrorMessage(messageId, kInvalidCaptureId, kInvalidCaptureIdText);
}

void CImageCaptureTetherService::GetCaptureInfoRequest(int32_t messageId, const AgLuaTE* data) {
    debugmsg("<<< getCaptureInfo >>>");
    int32_t id = 0;
    const bool known = ReadCaptureId(data, "capture_id", &id);
    debugmsg("getCaptureInfo: %d", id);
    // Works as long as the id is registered: once startDownload has taken it, the answer is the
    // invalid-id error. The reference keeps the record alive for the reply even if the id is
    // removed meanwhile.
    CImageItemRef item = known ? m_ImageManager.Find(id) : CImageItemRef();
    if (!item) {
        SendErrorMessage(messageId, kInvalidCaptureId, kInvalidCaptureIdText);
        return;
    }
    AgLuaTETable t;
    t.setValue("capture_id", Number(id));
    t.setValue("size", Number(double(item->size)));
    t.setValue("isFolder", Number(0));
    t.setValue("option", Number(0));
    t.setValue("szFileName", Text(item->displayName));
    SendMessageToHost(messageId, "ok", &t);
}

void CImageCaptureTetherService::StartDownloadRequest(int32_t messageId, const AgLuaTE* data) {
    debugmsg("<<< startDownload >>>");
    int32_t id = 0;
    const bool known = ReadCaptureId(data, "capture_id", &id);
    debugmsg("startDownload: %d", id);
    CImageItemRef item = known ? m_ImageManager.Find(id) : CImageItemRef();
    if (!item || !m_hDownloadMutex) {
        SendErrorMessage(messageId, kInvalidCaptureId, kInvalidCaptureIdText);
        return;
    }
    // Sent before the item is queued, so the host gets this answer ahead of the
    // fileDownloadComplete from the download thread.
    SendMessageToHost(messageId, "ok", nullptr);
    // Queued before the id leaves the registry, so the idle test never sees it in neither.
    if (WaitForSingleObject(m_hDownloadMutex, kInfinite) == 0) {
        m_DownloadQueue.push_back({id, item});
        ReleaseMutex(m_hDownloadMutex);
        ReleaseSemaphore(m_hDownloadSemaphore, 1, nullptr);
    }
    // An id can be fetched once; a second request for it gets the error. Emptying the registry is
    // also what lets a pending deviceRemoved go out.
    m_ImageManager.Remove(id);
}

void CImageCaptureTetherService::GetCameraSettingsRequest(int32_t messageId, const AgLuaTE*) {
    debugmsg("<<< getCameraSettings m_Camera=[0x%08x] >>>", unsigned(reinterpret_cast<uintptr_t>(m_Camera)));
    std::unique_ptr<AgLuaTETable> table;
    const int32_t r = m_Camera ? CreateCameraSettingsTable(table) : int32_t(kSettingsError);
    if (r != 0 || !table) {
        debugmsg("getCameraSettings error=[%d]", r);
        SendErrorMessage(messageId, kSettingsError, nullptr);
        return;
    }
    SendMessageToHost(messageId, "ok", table.get());
}

void CImageCaptureTetherService::ShutdownRequest(ShutdownCallback callback, void* context) {
    debugmsg("CImageCaptureTetherService::ShutdownRequest start");
    // With downloads still queued the callback is parked, and confirmCameraConnect calls it when
    // the queue is empty. Clearing both ids keeps ReadNewImage from taking in more pictures
    // meanwhile.
    if (m_isDeviceAdded.load() && GetDownloadQueueCount() != 0) {
        WithLock(m_csDeviceID, [&] {
            m_DeviceID.clear();
            m_LastDeviceID.clear();
        });
        {
            std::lock_guard<std::mutex> g(m_csShutdownCallback);
            m_shutdownCallback = callback;
            m_shutdownContext = context;
        }
        debugmsg("CImageCaptureTetherService::ShutdownRequest end");
        return;
    }
    debugmsg("%s EnterCriticalSectionForBackup", "ShutdownRequest");
    if (m_Camera) {
        m_Camera->EnterCriticalSectionForBackup(3);
        try {
            if (m_Camera->IsConnected()) {
                // An open bulb exposure has to be ended before control is given up, or it would go
                // on in the camera. The codes 3 and 12 below are the values of kReleaseExEnd and
                // kReleaseEnd.
                if (m_KorvLR && m_KorvLR->GetShootMode() == 3) {
                    m_KorvLR->SetShootMode(0);
                    if (m_Camera->IsSupportReleaseEx())
                        m_Camera->ShootEx(3, nullptr, true, true, 10000);
                    else
                        m_Camera->Shoot(12, nullptr, true, true, 10000);
                }
                // Remembers that live view was stopped here and successfully, as the manual-focus
                // assist is restored in that case alone.
                bool stopped = false;
                if (m_KorvLR && m_KorvLR->IsAppStartLiveView()) stopped = m_Camera->StopLiveView(0) == 0;
                if (!m_Camera->IsPell1()) {
                    int64_t zoom = 1;
                    if (m_Camera->GetThroughImageZoom(&zoom) == 0 && zoom != 1) {
                        m_Camera->ChangeLiveViewZoom(1, false, false, 10000);
                        m_Camera->RestoreAFSettings(false);
                    }
                }
                if (stopped && m_KorvLR) m_KorvLR->RestoreMFAssistMode();
                // Priority 1 is the value of kPriorityCamera: control goes back to the camera
                // itself.
                m_Camera->SetAppCameraPriorityMode(1, 0, 0);
            }
        } catch (...) {
            debugmsg("ShutdownRequest exception");
        }
        m_Camera->LeaveCriticalSectionForBackup(3);
    }
    debugmsg("%s LeaveCriticalSectionForBackup", "ShutdownRequest");
    // Called after lock category 3 is left, and also when there is no camera or the steps above
    // threw, so the host isn't kept waiting for its shutdown.
    if (callback) callback(context);
    debugmsg("CImageCaptureTetherService::ShutdownRequest end");
}
