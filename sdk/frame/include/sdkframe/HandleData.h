#pragma once
// The object behind a camera handle. hCamera is the object's address; the bundle keeps a
// registry of live objects and converts a handle back only when it names one of them, so a
// stale or forged handle is refused instead of dereferenced.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "kpl/kpl.h"
#include "sdkframe/SDKErr.h"

class CToolWaitPTPEvent;
class CToolCriticalSection;
class CPTPCommand;
class CCommand;

// The callback given to SDK_Open: (camera handle, event, user value); its result is not used.
using SDK_USEREVENTCALLBACK = long (*)(char** hCamera, long event, unsigned long userValue);

class CHandleData {
public:
    CHandleData();
    virtual ~CHandleData();
    CHandleData(const CHandleData&) = delete;
    CHandleData& operator=(const CHandleData&) = delete;

    virtual bool Initialize() { return true; }
    virtual int ReceivePTPEvent(uint16_t eventCode, uint32_t* params, uint32_t paramCount) = 0;

    // The live object of a handle, or null.
    static CHandleData* GetHandleData(char** hCamera);
    static bool IsLive(const void* handleData);
    // The error pair of a live handle, read and written under the registry lock; false (and
    // nothing touched) for a handle that is not live.
    static bool StoreErrorNumber(char** hCamera, int apiCode, int errorCode);
    static bool LoadErrorNumber(char** hCamera, int* apiCode, int* errorCode);

    void DisposeMutexHandle(class CPlatformDependent* platform);
    void SetErrorNumber(int apiCode, int errorCode);
    void SetSDKErrorCode(int apiCode, NsSDK::SDKErr sdkError);
    static int PTP_EVENT_CallbackFunc(const void* session, uint16_t eventCode, uint32_t* params, uint32_t paramCount,
                                      uint64_t userValue);

    char** Handle() { return reinterpret_cast<char**>(this); }

    // Waiter slots. The waiting command sets and clears its waiter; the poll reaches it only
    // through these calls, so a waiter is never used after its command took it out.
    void SetCaptureWaiter(CToolWaitPTPEvent* waiter);
    void SetWBWaiter(CToolWaitPTPEvent* waiter);
    void ReceiveCaptureEvent(uint16_t code);
    void ReceiveWBEvent(uint16_t code);

    const void* m_hDevice = nullptr;
    void* m_hOpenLock = nullptr;
    const void* m_hSession = nullptr;
    int32_t m_iApiCode = 0;
    int32_t m_iErrCode = 0;
    int32_t m_iSDKErr = 0;

protected:
    CToolWaitPTPEvent* m_pCaptureWaiter = nullptr;
    CToolWaitPTPEvent* m_pWBWaiter = nullptr;
    std::mutex m_waiterMutex;
};

// The camera's pending changed-property list, the polls that fill it from the camera's own
// list (property 0xD212), the polling thread, the user callback and the close thread.
class CCameraPropertyList {
public:
    struct PropData {
        uint16_t propCode;
        int32_t value;
        int32_t value2;
    };
    struct PropList {
        uint16_t propCode;
        KPL_PTP_DATA_TYPE dataType;
    };
    static constexpr size_t PROP_LIST_RESERVE = 512;
    static constexpr uint32_t DEFAULT_INTERVAL = 600;
    static constexpr uint32_t PROP_LIST_BYTE_MAX_SIZE = 1202;
    static constexpr uint16_t PROP_CHANGED_LIST = 0xD212;
    static constexpr uint16_t PROP_CAMERA_OPERATION = 0xD17F;
    static constexpr uint16_t PROP_CUSTOM_PRESET = 0xD001;
    static constexpr uint32_t POLL_TIMEOUT = 15000;
    // Per-model reset tables.
    static const PropList TBL_SETUP_RESET[];
    static const size_t TBL_SETUP_RESET_COUNT;
    static const PropList TBL_MENU_RESET[];
    static const size_t TBL_MENU_RESET_COUNT;
    // Runs the close of a camera that asked to be closed, on the close thread.
    using SDKCloseStarter = NsSDK::SDKErr (*)(char** hCamera);

    CCameraPropertyList();
    virtual ~CCameraPropertyList();
    CCameraPropertyList(const CCameraPropertyList&) = delete;
    CCameraPropertyList& operator=(const CCameraPropertyList&) = delete;

    bool StartCheckPropList(char** hCamera);
    // Stops and joins the polling thread. From the thread itself (its user callback) it only
    // asks the thread to stop and gives false: the thread is joined by a later stop elsewhere.
    bool StopCheckPropList();
    bool IsPolling() const { return m_pThread != nullptr; }
    // Whether the caller runs on this camera's polling thread (inside its user callback).
    bool IsPollingThread() const;
    NsSDK::SDKErr CheckPropList(char** hCamera);
    NsSDK::SDKErr GetPropList(char** hCamera, bool* imageAdded, bool* changed);
    // Callers hold the list lock.
    void AddPropData(const PropData& entry);
    void ModifyPropData(uint16_t propCode, int32_t value, int32_t ignored);
    static void DeletePropData(std::vector<PropData>& list, size_t index);
    NsSDK::SDKErr ResetCamera(char** hCamera, const PropList* table, size_t rowCount, PropData* entries);
    NsSDK::SDKErr PropChangedNotify(char** hCamera, const PropData* entry, PropData** entries);
    NsSDK::SDKErr GetDevicePropInt(char** hCamera, uint16_t propCode, KPL_PTP_DATA_TYPE dataType, long* value);

    void SetUserCallback(SDK_USEREVENTCALLBACK cb, unsigned long userValue);
    void UserCallback(char** hCamera, long event);
    NsSDK::SDKErr EnterCriticalSection();
    void LeaveCriticalSection();
    // The pending list itself; callers hold the list lock.
    std::vector<PropData>& Entries() { return m_PropList; }
    // A copy taken under the list lock.
    std::vector<PropData> Snapshot();
    // Locks, adds, unlocks.
    void AddPropData(uint16_t propCode, int32_t value, int32_t value2);

    uint32_t GetInterval() const { return m_uiInterval.load(); }
    // A new interval holds at once: a wait already running is measured against it.
    void SetInterval(uint32_t ms);
    // Ends the polling thread's current wait so the next poll runs now (after a capture).
    void PollNow();

    NsSDK::SDKErr StartSDKClose(char** hCamera);
    // A close asked on the polling thread: stops the polling and hands the close to the close
    // thread, once (a second ask while it is on its way gives 0 and does nothing).
    NsSDK::SDKErr CloseFromPollingThread(char** hCamera);
    static void SetSDKCloseStarter(SDKCloseStarter starter);
    // Joins and frees the last close thread (the SDK end, and tests).
    static void EndSDKCloseThread();

    static bool GetIntFrom2byte(const uint8_t* memory, size_t bytes, int16_t* value);
    static bool GetIntFrom4byte(const uint8_t* memory, size_t bytes, int32_t* value);

private:
    static unsigned int ThreadCheckPropList(void* list);
    // The polling thread's wait after a poll that began at `start`; true when asked to stop.
    bool WaitInterval(class CToolThreadForMac* own, std::chrono::steady_clock::time_point start);
    void WakePoll(bool now);
    static unsigned int ThreadSDKClose(void* hCamera);
    NsSDK::SDKErr ReadChangeEntry(char** hCamera, PropData& entry, bool* imageAdded);

    std::atomic<char**> m_hCamera{nullptr};
    class CToolThread* m_pThread = nullptr;
    std::atomic<uint32_t> m_uiInterval{DEFAULT_INTERVAL};
    SDK_USEREVENTCALLBACK m_pCallback = nullptr;
    unsigned long m_ulUserValue = 0;
    CToolCriticalSection* m_pListLock = nullptr;
    std::vector<PropData> m_PropList;
    std::atomic<bool> m_bStopCheckPropList{false};
    std::atomic<bool> m_bCloseQueued{false};
    // Wakes the wait between polls: an interval change, a capture, a stop.
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCond;
    uint64_t m_wakeCount = 0;
    bool m_bPollNow = false;

    static CToolThread* s_pToolThreadSDKClose;
};

class CCameraHandleData : public CHandleData {
public:
    static constexpr uint32_t OBJECT_HANDLE_MAX = 768;
    static constexpr uint16_t PROP_MEDIA_RECORD = 0xD20C;
    static constexpr int KIND_STILL = 7;
    static constexpr int KIND_LIVEVIEW = 4;
    static bool m_bMediaRecord;

    CCameraHandleData() = default;
    ~CCameraHandleData() override;

    bool Initialize() override;
    int ReceivePTPEvent(uint16_t, uint32_t*, uint32_t) override { return 0; }

    static CCameraHandleData* GetCameraHandleData(char** hCamera);

    NsSDK::SDKErr ImageObjEnterCriticalSection();
    void ImageObjLeaveCriticalSection();
    void SetUserCallback(SDK_USEREVENTCALLBACK cb, unsigned long userValue);
    NsSDK::SDKErr StartSDKCloseThread();
    void AddPropData(uint16_t propCode, int32_t value);
    CCameraPropertyList& PropList() { return m_PropList; }

    NsSDK::SDKErr GetObjectHandles(CCommand* command, char** hCamera);
    NsSDK::SDKErr AddImageObj(char** hCamera, int* count, std::vector<int>& kinds);
    bool CheckImageObj(CPTPCommand& ptp, CCameraHandleData* handleData, uint32_t objectHandle,
                       std::vector<int>& kinds, _KPL_PTP_OBJECT_INFO& objectInfo);

    // Queue operations; callers hold the image-queue lock.
    void ImageObjPushBack(uint32_t objectHandle, int kind);
    void ImageObjPopFront();
    size_t GetImageObjQueSize() const { return m_ImageObjQue.size(); }
    size_t GetThumbnailObjQueSize() const { return m_ThumbnailObjQue.size(); }
    uint32_t GetTopImageObj() const { return m_ImageObjQue.empty() ? 0 : m_ImageObjQue.front(); }
    uint32_t GetTopThumbnailObj() const { return m_ThumbnailObjQue.empty() ? 0 : m_ThumbnailObjQue.front(); }
    uint32_t QueryImageObj(size_t index) const { return index < m_ImageObjQue.size() ? m_ImageObjQue[index] : 0; }
    uint32_t QueryThumbnailObj(size_t index) const {
        return index < m_ThumbnailObjQue.size() ? m_ThumbnailObjQue[index] : 0;
    }
    void ClearImageObj();
    void DEBUG_IMAGE_OBJ_QUE();
    // The ObjectInfo the poll read for a queued object: an object on the camera does not change,
    // so the reads that describe and fetch it do not ask the camera again. Callers hold the
    // image-queue lock.
    const _KPL_PTP_OBJECT_INFO* QueuedObjectInfo(uint32_t objectHandle) const;

    NsSDK::SDKErr CheckPropList() { return m_PropList.CheckPropList(Handle()); }

    // Set by the poll (cleared on a new image) and by the shooting commands.
    std::atomic<bool> m_bBulb{false};
    std::atomic<bool> m_bMirrorUp{false};
    bool m_bLiveView = false;

    // An object the camera was too busy to describe is listed again by the next poll, so
    // that its information alone is read again.
    static constexpr NsSDK::SDKErr SDKErr_DEVICEBUSY = 59;
    static constexpr int BUSY_RETRIES = 5;
    static constexpr unsigned long BUSY_RETRY_MS = 100;
    bool TakeRelist() { return m_bRelist.exchange(false); }
    // The next poll lists the camera's objects again even without a new-image entry.
    void AskRelist() { m_bRelist = true; }

private:
    bool Queued(uint32_t objectHandle) const;
    std::atomic<bool> m_bRelist{false};

    CCameraPropertyList m_PropList;
    CToolCriticalSection* m_pImageObjLock = nullptr;
    std::deque<uint32_t> m_ImageObjQue;
    std::deque<uint32_t> m_ThumbnailObjQue;
    std::map<uint32_t, _KPL_PTP_OBJECT_INFO> m_QueuedInfo;  // by handle, while queued
};
