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

#include "AgLuaTableMarshalling.h"
#include "CaptureFiles.h"
#include "TetherHostLink.h"
#include "kvcamera/CameraData.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraCondition.h"
#include "kvcamera/KVCameraOwner.h"
#include "kvos/korvlr_util.h"
#include "kvos/winos.h"

struct _KORVLR_PROPERTY;

// The waits of the service's threads and retries; tests put one of their own in.
class CTetherServiceClock {
public:
    virtual ~CTetherServiceClock() = default;
    // Waits on an OS-layer handle as WaitForSingleObject does: 0 signalled, 258 timed out.
    virtual int64_t Wait(HANDLE handle, int64_t timeoutMs) = 0;
    virtual void SleepMs(int64_t milliseconds) = 0;
};

// One saved capture as the host sees it.
class CImageItemInfo {
public:
    std::string path;         // full path of the saved file
    std::string displayName;  // the name the host shows
    uint64_t size = 0;
    bool raw = false;
};

// The capture registry: capture id to record, ids counted from 1 per process.
class CDownloadImageManager {
public:
    int32_t Add(std::shared_ptr<CImageItemInfo> item);
    std::shared_ptr<CImageItemInfo> Find(int32_t id);
    void Remove(int32_t id);
    size_t Count();

private:
    KorvLRCriticalSection lock_;
    std::map<int32_t, std::shared_ptr<CImageItemInfo>> items_;
    int32_t next_ = 1;
};

struct CDownloadItem {
    int32_t captureId = 0;
    std::shared_ptr<CImageItemInfo> item;
};

class CImageCaptureTetherService : public CKVCameraOwner, public ITetherRequestHandler {
public:
    using ShutdownCallback = ITetherRequestHandler::ShutdownCallback;

    // Null restores the OS layer's waits. The clock must outlive every service.
    static void SetClock(CTetherServiceClock* clock);
    // The single-instance lock folder for the session's test seam, from the environment
    // variable of this name when it is set; read before the session's Init.
    static constexpr const char* kLockFolderVariable = "TETHRIX_TEST_LOCK_FOLDER";

    CImageCaptureTetherService();
    ~CImageCaptureTetherService() override;
    CImageCaptureTetherService(const CImageCaptureTetherService&) = delete;
    CImageCaptureTetherService& operator=(const CImageCaptureTetherService&) = delete;

    // The service stands: constructed, and the camera object's Init went through.
    bool IsStarted() const { return !m_isInitFailed && m_Camera && m_Camera->IsInitialized(); }
    bool IsInitFailed() const { return m_isInitFailed; }
    CKVCamera* Camera() const { return m_Camera; }
    IKorvLR_Property* Property() const { return m_Property; }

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
    void AnnounceImage(const std::shared_ptr<CImageItemInfo>& item, const std::shared_ptr<CImageItemInfo>& partner);
    bool GetCardFileName(const std::string& path, bool raw, std::string* fileName, std::string* folderName);
    std::string MakeImageFileName(const CCameraData& image, const std::string& proposed, bool keepCounter);
    // 0 when the file was written completely, -1 otherwise.
    int32_t SaveImageFile(CCameraData& image, const std::string& proposed, std::string& fileName,
                          std::string& savedPath, const std::string* cardFileName);
    std::string MakeSequentialFileName(const std::string& folder, const std::string& fileName,
                                       const std::string& key1, const std::string& key2);
    SeqFileMng& SeqFiles() { return m_SeqFileMng; }

    // Tables for the host; null when none could be built.
    std::unique_ptr<AgLuaTETable> CreateDeviceTable();
    int32_t CreateCameraSettingsTable(std::unique_ptr<AgLuaTETable>& out);
    void SendErrorMessage(int32_t messageId, uint32_t code, const char* description);

    // The capture registry (filled by the image reading).
    CDownloadImageManager& ImageManager() { return m_ImageManager; }

    // Parameter readers: a text (empty when missing), a capture id (false when unknown).
    static std::string ReadTextParameter(const AgLuaTE* data, const char* key);
    static bool ReadCaptureId(const AgLuaTE* data, const char* key, int32_t* id);

    // Thread entries; the parameter is the service.
    static int64_t downloadFileThreadEntry(void* parameter);
    static int64_t CameraEventThreadProc(void* parameter);
    static int64_t ReadImageThreadProc(void* parameter);

    // State as the threads see it (for the application and tests).
    bool IsDeviceAdded() const { return m_isDeviceAdded.load(); }
    bool IsMovieModeOn() const { return m_isMovieMode.load(); }
    std::string DeviceID();
    std::string LastDeviceID();
    KVCAMERA_CONDITION LastCondition();

private:
    void downloadFileThread();
    void DownloadOneItem(const CDownloadItem& item);
    void cameraEventPass();
    void SetMovieMode(bool on);
    // Shows an alert through the user-interface hook and waits until it is dismissed (at
    // once without a backend).
    static void RunAlert(const char* title, const std::string& message);
    void StopThreads();

    CKVCamera* m_Camera = nullptr;
    IKorvLR_Property* m_Property = nullptr;
    HANDLE m_hDownloadSemaphore = nullptr;
    HANDLE m_hDownloadMutex = nullptr;
    HANDLE m_hDownloadThread = nullptr;
    IKorvLR* m_KorvLR = nullptr;
    HANDLE m_hReadImageThread = nullptr;
    HANDLE m_hCameraEventThread = nullptr;
    HANDLE m_hStopEvent = nullptr;
    HANDLE m_hShootThread = nullptr;
    HANDLE m_hBulbStartThread = nullptr;
    std::atomic<HANDLE> m_hBulbEndThread{nullptr};
    int64_t m_BulbPriorityMode = 1;
    std::deque<CDownloadItem> m_DownloadQueue;
    CDownloadImageManager m_ImageManager;
    std::mutex m_csLastCondition;
    KVCAMERA_CONDITION m_LastCondition{};
    std::atomic<bool> m_isDeviceAdded{false};
    KorvLRCriticalSection m_csDeviceID;
    std::string m_DeviceID;
    std::string m_LastDeviceID;
    bool m_isReading = false;
    KorvLRCriticalSection m_csReading;
    std::mutex m_csShutdownCallback;
    ShutdownCallback m_shutdownCallback = nullptr;
    void* m_shutdownContext = nullptr;
    std::vector<std::shared_ptr<CImageItemInfo>> m_ExistingImages;
    bool m_isInitFailed = false;
    // The image-read lock is the camera object's shot lock of its owner.
    KorvLRCriticalSection& m_csReadImage = m_csShot;
    std::atomic<bool> m_isMovieMode{false};
    KorvLRCriticalSection m_csConnect;
    std::atomic<bool> m_bStopDownload{false};
    SeqFileMng m_SeqFileMng;

    bool ReadProperties(_KORVLR_PROPERTY* record);
    // Shows the written image (or the JPEG inside a RAW) through event 102.
    void ShowSavedImage(CCameraData& image);
    int32_t SaveSequential(CCameraData& image, const std::string& key1, std::string& fileName, std::string& savedPath,
                           const std::string* cardFileName);
    // Reads one image: 0 done, else the camera object's result.
    int64_t ReadOneImage(CCameraData& data, std::string* proposed, std::string* card);
    std::shared_ptr<CImageItemInfo> MakeRecord(const std::string& path, const std::string& card,
                                               const std::string& proposed, const CCameraData& data);
    void SendAdded(const CImageItemInfo& item, int32_t id, const std::string& primary, bool sidecar, double size,
                   const char* logFormat);
};

// The save folder and the running number of saved files.
extern std::string g_strSaveFolder;
extern int32_t g_FileCounter;
