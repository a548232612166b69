#pragma once
// The tether service: the core behind the host link. One per process, owned by the
// application delegate. It owns the camera object and through it the session bundle, the
// capture registry and the download queue, and runs the download, camera-event and
// image-reading threads.
//
// Threads stop on one manual-reset stop event (the download thread on a stop flag and one
// semaphore release) and are joined without a time-out: a handle is closed, and the camera
// object deleted, only once nothing runs that could still use it. Lock order: a camera lock
// category first, then the service's own locks.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kvcamera/CameraData.h"
#include "kvcamera/KVCameraCondition.h"
#include "kvcamera/KVCameraLock.h"
#include "kvcamera/KVCameraOwner.h"
#include "kvcamera/KVTetherCamera.h"
#include "kvos/korvlr_util.h"
#include "kvos/winos.h"
#include "kvtether/AgLuaTableMarshalling.h"
#include "kvtether/CaptureFiles.h"
#include "kvtether/TetherHostLink.h"

struct _KORVLR_PROPERTY;

// The waits of the service's threads and retries; tests put one of their own in.
class CTetherServiceClock {
public:
    virtual ~CTetherServiceClock() = default;
    // Waits on an OS-layer handle as WaitForSingleObject does: 0 signalled, 258 timed out.
    virtual int64_t Wait(HANDLE handle, int64_t timeoutMs) = 0;
    virtual void SleepMs(int64_t milliseconds) = 0;
};

// One saved capture as the host sees it; counted, and deleted only by the release that takes
// its count from 1 to 0. Made with a count of 1.
class CImageItemInfo {
public:
    std::string path;         // full path of the saved file
    std::string displayName;  // the name the host shows
    uint64_t size = 0;
    bool raw = false;

    CImageItemInfo() = default;
    CImageItemInfo(const CImageItemInfo&) = delete;
    CImageItemInfo& operator=(const CImageItemInfo&) = delete;
    void AddRef();
    // A release below 1 is a fault: it is logged and deletes nothing.
    void Release();
    int32_t RefCount() const { return count_.load(); }

private:
    ~CImageItemInfo() = default;
    std::atomic<int32_t> count_{1};
};

// One reference of a capture record.
class CImageItemRef {
public:
    CImageItemRef() = default;
    // A new record; the reference is its first count.
    static CImageItemRef Make() {
        CImageItemRef r;
        r.p_ = new CImageItemInfo;
        return r;
    }
    CImageItemRef(const CImageItemRef& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    CImageItemRef(CImageItemRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    CImageItemRef& operator=(CImageItemRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~CImageItemRef() {
        if (p_) p_->Release();
    }
    CImageItemInfo* get() const { return p_; }
    CImageItemInfo* operator->() const { return p_; }
    CImageItemInfo& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    CImageItemInfo* p_ = nullptr;
};

// Capture ids of the process: each registration takes the next, the first is 1.
extern std::atomic<int32_t> g_CaptureIdCounter;

// The capture registry: capture id to record; each entry holds one reference.
class CDownloadImageManager {
public:
    int32_t Add(CImageItemRef item);
    CImageItemRef Find(int32_t id);
    void Remove(int32_t id);
    size_t Count();

private:
    kvcamera::RankedLock lock_{kvcamera::LockRank::ServiceRegistry, "capture registry lock"};
    std::map<int32_t, CImageItemRef> items_ KV_GUARDED_BY(lock_);
};

// A queued download; holds one reference of its record.
struct CDownloadItem {
    int32_t captureId = 0;
    CImageItemRef item;
};

class CImageCaptureTetherService : public CKVCameraOwner, public ITetherRequestHandler {
public:
    using ShutdownCallback = ITetherRequestHandler::ShutdownCallback;

    // Null restores the OS layer's waits. The clock must outlive every service.
    static void SetClock(CTetherServiceClock* clock);
    // The single-instance lock folder for the session's test seam, from the environment
    // variable of this name when it is set; read before the session's Init.
    static constexpr const char* kLockFolderVariable = "TETHRIX_TEST_LOCK_FOLDER";

    // Over the camera object, or over the camera another maker makes.
    CImageCaptureTetherService();
    explicit CImageCaptureTetherService(const KVTetherCameraMaker& maker);
    ~CImageCaptureTetherService() override;
    CImageCaptureTetherService(const CImageCaptureTetherService&) = delete;
    CImageCaptureTetherService& operator=(const CImageCaptureTetherService&) = delete;

    // The service stands: constructed, and the camera object's Init went through.
    bool IsStarted() const { return !m_isInitFailed && m_Camera && m_Camera->IsInitialized(); }
    bool IsInitFailed() const { return m_isInitFailed; }
    IKVTetherCamera* Camera() const { return m_Camera; }

    std::string GetSaveFolder();
    int32_t ClearDownloadQueue();
    int32_t GetDownloadQueueCount();
    void receiveNotification(bool isWait);

    // Host requests.
    void ListDevicesRequest(int32_t messageId, const AgLuaTE* data) override;
    void GetDeviceInfoRequest(int32_t messageId, const AgLuaTE* data) override;
    void ConnectDeviceRequest(int32_t messageId, const AgLuaTE* data) override;
    void DisconnectDeviceRequest(int32_t messageId, const AgLuaTE* data) override;
    void DoCaptureRequest(int32_t messageId, const AgLuaTE* data) override;
    void DownloadThumbnailRequest(int32_t messageId, const AgLuaTE* data) override;
    void GetCaptureInfoRequest(int32_t messageId, const AgLuaTE* data) override;
    void StartDownloadRequest(int32_t messageId, const AgLuaTE* data) override;
    void GetCameraSettingsRequest(int32_t messageId, const AgLuaTE* data) override;
    void ShutdownRequest(ShutdownCallback callback, void* context) override;

    // Connection and condition tracking.
    void confirmCameraConnect();
    void chkCameraCondition(bool scheduled) override;
    void ClearLastCameraCondition() override;
    void SendCameraSettingsChanged();
    uint64_t GetCameraEventPeriod();
    int64_t ReadNewImage() override;

    // Image reading, naming and saving.
    uint64_t GetReadImagePeriod();
    void CollectExistingImages();
    void CollectImagesInFolder(const std::string& folder);
    void AnnounceExistingImages();
    void AnnounceImage(const CImageItemRef& item, const CImageItemRef& partner);
    bool GetCardFileName(const std::string& path, bool raw, std::string* fileName, std::string* folderName);
    std::string MakeImageFileName(const CCameraData& image, const std::string& proposed, bool keepCounter);
    // 0 when the file was written completely, -1 otherwise.
    int32_t SaveImageFile(CCameraData& image, const std::string& proposed, std::string& fileName,
                          std::string& savedPath, const std::string* cardFileName);
    std::string MakeSequentialFileName(const std::string& folder, const std::string& fileName,
                                       const std::string& key1, const std::string& key2);
    SeqFileMng& SeqFiles() { return m_SeqFileMng; }
    // The running number of saved files: the first file of a service is numbered one past it.
    static constexpr int32_t kFileCounterStart = 100;
    int32_t FileCounter() const { return m_FileCounter; }

    // Tables for the host; null when none could be built.
    std::unique_ptr<AgLuaTETable> CreateDeviceTable();
    int32_t CreateCameraSettingsTable(std::unique_ptr<AgLuaTETable>& out);
    void SendErrorMessage(int32_t messageId, uint32_t code, const char* description);

    // The capture registry (filled by the image reading).
    CDownloadImageManager& ImageManager() { return m_ImageManager; }
    // An image read off the camera waits to be saved; why it could not be, when it does.
    bool ImageWaitsUnsaved(std::string* why = nullptr);

    // Parameter readers: a text (empty when missing), a capture id (false when unknown).
    static std::string ReadTextParameter(const AgLuaTE* data, const char* key);
    static bool ReadCaptureId(const AgLuaTE* data, const char* key, int32_t* id);

    // Thread entries; the parameter is the service.
    static int64_t downloadFileThreadEntry(void* parameter);
    static int64_t CameraEventThreadProc(void* parameter);
    static int64_t ReadImageThreadProc(void* parameter);
    // The host's shots: a release, a bulb start and a bulb end, each on a thread of its own.
    static int64_t ShootThreadProc(void* parameter);
    static int64_t BulbStartThreadProc(void* parameter);
    static int64_t BulbEndThreadProc(void* parameter);
    // Cancels a running release where the camera can.
    static int64_t CancelThreadProc(void* parameter);

    // State as the threads see it (for the application and tests).
    bool IsDeviceAdded() const { return m_isDeviceAdded.load(); }
    // The images already in the folders have been looked at; until then no pass reads a new one.
    bool ExistingImagesCollected() const { return m_isExistingCollected.load(); }
    bool IsMovieModeOn() const { return m_isMovieMode.load(); }
    std::string DeviceID();
    std::string LastDeviceID();
    KVCAMERA_CONDITION LastCondition();

private:
    // A shot thread's handle, kept by the service: the thread only marks its end, and the
    // service joins it before it starts the next of its kind or stops.
    struct ShotThread {
        HANDLE handle = nullptr;
        std::atomic<bool> ended{false};
    };
    void downloadFileThread();
    void DownloadOneItem(const CDownloadItem& item);
    void cameraEventPass();
    void SetMovieMode(bool on);
    // Shows an alert through the user-interface hook and waits until it is dismissed (at
    // once without a backend).
    static void RunAlert(const char* title, const std::string& message);
    void StopThreads();
    // Under m_csShotThreads: true while the thread runs; an ended one is joined and closed.
    bool ShotThreadRunning(ShotThread& thread) KV_REQUIRES(m_csShotThreads);
    // False when no thread could be made.
    bool StartShotThread(ShotThread& thread, LPTHREAD_START_ROUTINE entry) KV_REQUIRES(m_csShotThreads);
    // Starts what "doCapture" asks for: empty when a shot, or a bulb start or end, runs; else
    // why nothing does.
    std::string StartCapture();
    // Sets the flag that an image is being read.
    void SetReading(bool reading);
    void ShootThread();
    void BulbStartThread();
    void BulbEndThread();
    // Switches the priority back after a bulb exposure; 114 on a camera without switching.
    void RevertBulbPriority(int64_t mode, bool extended);

    KVTetherCameraMaker m_Maker;
    IKVTetherCamera* m_Camera = nullptr;
    HANDLE m_hDownloadSemaphore = nullptr;
    HANDLE m_hDownloadMutex = nullptr;
    HANDLE m_hDownloadThread = nullptr;
    HANDLE m_hReadImageThread = nullptr;
    HANDLE m_hCameraEventThread = nullptr;
    HANDLE m_hStopEvent = nullptr;
    // Wakes the image-reading thread early: at a connection, so the images found at start are
    // told while a first release runs, and at the stop.
    HANDLE m_hReadWakeEvent = nullptr;
    // Guards the shot threads' handles.
    kvcamera::RankedLock m_csShotThreads{kvcamera::LockRank::ServiceShotThreads, "shot-thread lock"};
    ShotThread m_hShootThread;
    ShotThread m_hBulbStartThread;
    ShotThread m_hBulbEndThread;
    ShotThread m_hCancelThread;
    std::atomic<int64_t> m_BulbPriorityMode{1};
    std::deque<CDownloadItem> m_DownloadQueue;
    CDownloadImageManager m_ImageManager;
    kvcamera::RankedLock m_csLastCondition{kvcamera::LockRank::ServiceLastCondition, "last-condition lock"};
    KVCAMERA_CONDITION m_LastCondition KV_GUARDED_BY(m_csLastCondition){};
    std::atomic<bool> m_isDeviceAdded{false};
    kvcamera::RankedLock m_csDeviceID{kvcamera::LockRank::ServiceDeviceID, "device-id lock"};
    std::string m_DeviceID KV_GUARDED_BY(m_csDeviceID);
    std::string m_LastDeviceID KV_GUARDED_BY(m_csDeviceID);
    kvcamera::RankedLock m_csReading{kvcamera::LockRank::ServiceReading, "reading lock"};
    bool m_isReading KV_GUARDED_BY(m_csReading) = false;
    kvcamera::RankedLock m_csShutdownCallback{kvcamera::LockRank::ServiceShutdownCallback,
                                              "parked-shutdown lock"};
    ShutdownCallback m_shutdownCallback KV_GUARDED_BY(m_csShutdownCallback) = nullptr;
    void* m_shutdownContext KV_GUARDED_BY(m_csShutdownCallback) = nullptr;
    // The images already in the folders when the image-reading thread started. Collected
    // outside the image-read lock; no pass reads a new image before they were told.
    kvcamera::RankedLock m_csExistingImages{kvcamera::LockRank::Leaf, "existing-images lock"};
    std::vector<CImageItemRef> m_ExistingImages KV_GUARDED_BY(m_csExistingImages);
    std::atomic<bool> m_isExistingCollected{false};
    // Held while the images found at start are told, by whichever thread tells them: a pass that
    // reads a new image waits here until the last of them is out.
    kvcamera::RankedLock m_csAnnouncing{kvcamera::LockRank::ServiceAnnouncing, "announcing lock"};
    bool m_isInitFailed = false;
    // The image-read lock is the camera object's shot lock of its owner.
    KorvLRCriticalSection& m_csReadImage = m_csShot;
    std::atomic<bool> m_isMovieMode{false};
    kvcamera::RankedLock m_csConnect{kvcamera::LockRank::ServiceConnect, "connect lock"};
    std::atomic<bool> m_bStopDownload{false};
    SeqFileMng m_SeqFileMng;
    int32_t m_FileCounter = kFileCounterStart;

    // An image read off the camera that could not be saved yet (a full disk, a folder that
    // cannot be written): held, one at a time, and saved before anything more is read, so
    // the images after it stay on the camera meanwhile.
    struct UnsavedImage {
        UnsavedImage() : data(new CCameraData) {}
        ~UnsavedImage() { data->Release(); }
        UnsavedImage(const UnsavedImage&) = delete;
        UnsavedImage& operator=(const UnsavedImage&) = delete;
        CCameraData* data;  // one reference
        std::string proposed, card;
        std::string fileName;  // made once, so a retry keeps its running number
    };
    std::unique_ptr<UnsavedImage> m_Unsaved;
    std::atomic<bool> m_hasUnsaved{false};
    // The first file of a RAW+JPEG shot, saved, announced only with its partner.
    CImageItemRef m_GroupFirst;
    std::string m_GroupBase;
    // Why the last save failed (errno, 0 when it went through), and where.
    kvcamera::RankedLock m_csSaveState{kvcamera::LockRank::Leaf, "save-state lock"};
    int m_SaveError KV_GUARDED_BY(m_csSaveState) = 0;
    std::string m_SaveErrorFolder KV_GUARDED_BY(m_csSaveState);
    void NoteSaveFailure(const std::string& folder, int error);
    void NoteSaveSuccess(const std::string& path);
    // Saves the image: as the partner of the open pair, or as the first file of a new shot
    // (the open one then goes alone). False when it could not be saved: it is held.
    bool PlaceImage(std::unique_ptr<UnsavedImage> image);
    bool ReadProperties(_KORVLR_PROPERTY* record);
    // AnnounceImage on settings already read.
    void AnnounceImageWith(const CImageItemRef& item, const CImageItemRef& partner, const _KORVLR_PROPERTY& settings,
                           bool haveSettings);
    // Shows the written image (or the JPEG inside a RAW) through event 102.
    void ShowSavedImage(CCameraData& image);
    int32_t SaveSequential(CCameraData& image, const std::string& key1, std::string& fileName, std::string& savedPath,
                           const std::string* cardFileName);
    // Reads one image: 0 done, else the camera object's result.
    int64_t ReadOneImage(CCameraData& data, std::string* proposed, std::string* card);
    CImageItemRef MakeRecord(const std::string& path, const std::string& card,
                                               const std::string& proposed, const CCameraData& data);
    void SendAdded(const CImageItemInfo& item, int32_t id, const std::string& primary, bool sidecar, double size,
                   const char* logFormat);
};

// The save folder.
extern std::string g_strSaveFolder;
