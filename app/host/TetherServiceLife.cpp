// The tether service: start-up and shutdown.
#include "kvtether/TetherService.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "TetherServiceParts.h"
#include "kvplatform/ending.h"
#include "kvplatform/log.h"
#include "kvplatform/runloop.h"
#include "kvplatform/strings.h"
#include "kvplatform/uihook.h"
#include "kvsession/korvlr_record.h"

using namespace tetherservice;

std::string g_strSaveFolder;

namespace {

// A shutdown that makes no progress for this long is stuck: it says on what, and the process
// ends. Bytes that come from the camera are progress: a slow transfer of the shot in hand is
// waited for (the transport bounds it), a silent camera is not.
constexpr auto kShutdownBound = std::chrono::seconds(30);

class OsClock : public CTetherServiceClock {
public:
    int64_t Wait(HANDLE handle, int64_t timeoutMs) override { return WaitForSingleObject(handle, timeoutMs); }
    void SleepMs(int64_t milliseconds) override { Sleep(DWORD(milliseconds)); }
};

OsClock gOsClock;
std::atomic<CTetherServiceClock*> gClock{&gOsClock};

// The localised text with its one "%s" (or "%@") replaced by the argument, never used as a
// format: a string table is outside input.
std::string WithArgument(const std::string& text, const std::string& argument) {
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
            std::lock_guard<std::mutex> g(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void step(const char* what) {
        std::lock_guard<std::mutex> g(m_);
        step_ = what;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> g(m_);
        uint64_t bytes = kvp::bytesArrived();
        auto deadline = std::chrono::steady_clock::now() + kShutdownBound;
        for (;;) {
            if (cv_.wait_until(g, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1)),
                               [this] { return done_; }))
                return;
            const uint64_t now = kvp::bytesArrived();
            if (now != bytes) {
                bytes = now;
                deadline = std::chrono::steady_clock::now() + kShutdownBound;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
        }
        kvp::systemLog("tethrix", "The shutdown has made no progress for 30 s; it waits for %s. Ending the process.",
                       step_);
        debugmsg("shutdown without progress for 30 s, waiting for %s", step_);
        _exit(1);
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    const char* step_ = "the start of the shutdown";
    std::thread thread_;
};

// Joins a worker without a time-out and closes its handle.
void JoinAndClose(HANDLE& thread, ShutdownWatch& watch, const char* name) {
    if (!thread) return;
    watch.step(name);
    WaitForSingleObject(thread, kInfinite);
    CloseHandle(thread);
    thread = nullptr;
}

}  // namespace

CTetherServiceClock& tetherservice::serviceClock() { return *gClock.load(); }

void CImageCaptureTetherService::SetClock(CTetherServiceClock* c) { gClock.store(c ? c : &gOsClock); }

CImageCaptureTetherService::CImageCaptureTetherService() : CImageCaptureTetherService(KVCameraObjectMaker()) {}

CImageCaptureTetherService::CImageCaptureTetherService(const KVTetherCameraMaker& maker) : m_Maker(maker) {
    debugmsg("CImageCaptureTetherService::CImageCaptureTetherService() start");
    // Padding too: conditions are compared byte for byte.
    std::memset(&m_LastCondition, 0, sizeof m_LastCondition);
    if (!m_Maker.loadSDK()) {
        kvp::systemLog("tethrix", "The session bundle beside the program cannot be loaded.");
        m_isInitFailed = true;
        RunAlert("KORVALUX Varnel", "Initialization Failed");
        return;
    }
    m_BulbPriorityMode = 1;

    // The lock-folder seam exists only in the session's test build; set before its Init.
    if (const char* folder = std::getenv(kLockFolderVariable); folder && *folder) {
        if (KVSetSessionLockFolder(folder)) {
            debugmsg("single-instance lock folder=[%s]", folder);
        } else {
            kvp::systemLog("tethrix", "%s is set, but the session bundle has no lock-folder seam", kLockFolderVariable);
        }
    }

    m_Camera = m_Maker.make(this);
    if (!m_Camera->IsInitialized()) {
        // Only a lock held by another session is an exclusion; the session said on its
        // standard error what else kept it from starting.
        if (m_Camera->InitResult() != KORVLR_ERR_LOCKED) {
            RunAlert("KORVALUX Varnel", "Initialization Failed");
            return;
        }
        const bool professional = m_Camera->IsProfessional() == 1;
        const std::string name =
            kvp::localizedString(professional ? "PLUGIN_MANAGER_NAME_ZRM" : "PLUGIN_MANAGER_NAME");
        RunAlert(kvp::localizedString("EXCLUSION_ERROR_TITLE").c_str(),
                 WithArgument(kvp::localizedString("ZIDEDOZI_EXCLUSION_ERROR_MESSAGE"), name));
        return;
    }
    if (m_Camera->HasSession()) {
        m_Camera->SetKorvLROption(16);
        m_Camera->CopySettingsFolder();
    }

    g_strSaveFolder = GetSaveFolder();
    const std::string check = g_strSaveFolder + "/saveCheck.txt";
    int unwritable = 0;
    if (FILE* f = std::fopen(check.c_str(), "w+b")) {
        const char text[] = "saveCheck.txt";
        const size_t written = std::fwrite(text, 1, 13, f);
        if (written != 13) unwritable = errno ? errno : EIO;
        if (std::fclose(f) != 0 && unwritable == 0) unwritable = errno ? errno : EIO;
        std::remove(check.c_str());
    } else {
        unwritable = errno ? errno : EIO;
    }
    // A folder that cannot be written now may be by the first image (a disk mounted writable
    // again, space freed): the service runs, and saving keeps each image until it can.
    if (unwritable != 0)
        kvp::systemLog("tethrix", "The save folder %s cannot be written: %s. Images are kept until it can.",
                       g_strSaveFolder.c_str(), std::strerror(unwritable));
    auto record = std::make_unique<_KORVLR_PROPERTY>();
    std::memset(record.get(), 0, sizeof(_KORVLR_PROPERTY));
    if (m_Camera->ReadProperty(record.get()) != 0) {
        kvp::systemLog("tethrix", "The session's settings cannot be read.");
        m_isInitFailed = true;
    }
    if (m_isInitFailed) {
        RunAlert("KORVALUX Varnel", "Initialization Failed");
        return;
    }

    m_hDownloadSemaphore = CreateSemaphore(nullptr, 0, 9999, nullptr);
    m_hDownloadMutex = CreateMutex(nullptr, 0, nullptr);
    DWORD id = 0;
    m_hDownloadThread = CreateThread(nullptr, 0, &downloadFileThreadEntry, this, 0, &id);
    m_hStopEvent = CreateEvent(nullptr, 1, 0, nullptr);
    m_hReadWakeEvent = CreateEvent(nullptr, 0, 0, nullptr);
    m_hCameraEventThread = CreateThread(nullptr, 0, &CameraEventThreadProc, this, 0, &id);
    m_hReadImageThread = CreateThread(nullptr, 0, &ReadImageThreadProc, this, 0, &id);
    debugmsg("CImageCaptureTetherService::CImageCaptureTetherService() end");
}

CImageCaptureTetherService::~CImageCaptureTetherService() {
    debugmsg("CImageCaptureTetherService::~CImageCaptureTetherService() start");
    {
        ShutdownWatch watch;
        std::string why;
        StopThreads();
        JoinAndClose(m_hCameraEventThread, watch, "the camera-event thread");
        JoinAndClose(m_hReadImageThread, watch, "the image-reading thread");
        JoinAndClose(m_hDownloadThread, watch, "the download thread");
        {
            // No new shot thread starts past here: the host link is gone.
            std::lock_guard g(m_csShotThreads);
            JoinAndClose(m_hShootThread.handle, watch, "the shot thread");
            JoinAndClose(m_hBulbStartThread.handle, watch, "the bulb-start thread");
            JoinAndClose(m_hBulbEndThread.handle, watch, "the bulb-end thread");
            JoinAndClose(m_hCancelThread.handle, watch, "the cancel thread");
        }
        // Only now is nothing left that waits on these.
        for (HANDLE* h : {&m_hStopEvent, &m_hReadWakeEvent, &m_hDownloadSemaphore, &m_hDownloadMutex}) {
            CloseHandle(*h);
            *h = nullptr;
        }
        if (m_Unsaved)
            kvp::systemLog("tethrix", "Ending with an image that could not be saved (%s, %s): it is lost.",
                           m_Unsaved->proposed.c_str(), ImageWaitsUnsaved(&why) ? why.c_str() : "");
        watch.step("the camera object's Exit");
        delete m_Camera;
        m_Camera = nullptr;
        watch.step("the release of the session bundle");
        m_Maker.releaseSDK();
    }
    debugmsg("CImageCaptureTetherService::~CImageCaptureTetherService() end");
}

void CImageCaptureTetherService::StopThreads() {
    ClearDownloadQueue();
    // Every worker ends on the stop event, the download thread on its flag and one release.
    if (m_hStopEvent) SetEvent(m_hStopEvent);
    if (m_hReadWakeEvent) SetEvent(m_hReadWakeEvent);
    m_bStopDownload.store(true);
    if (m_hDownloadSemaphore) ReleaseSemaphore(m_hDownloadSemaphore, 1, nullptr);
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
