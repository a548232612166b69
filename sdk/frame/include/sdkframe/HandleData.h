#pragma once
// The object behind a camera handle. hCamera is the object's address; the bundle keeps a
// registry of live objects and converts a handle back only when it names one of them, so a
// stale or forged handle is refused instead of dereferenced.
#include <cstdint>
#include <deque>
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

// The camera's pending changed-property list and its user callback. The polls that fill it
// and the close thread come with the polling thread; this holds what the frame needs.
class CCameraPropertyList {
public:
    struct PropData {
        uint16_t propCode;
        int32_t value;
        int32_t value2;
    };
    static constexpr size_t PROP_LIST_RESERVE = 512;
    static constexpr uint32_t DEFAULT_INTERVAL = 600;
    // Runs the asynchronous close of a camera that asked to be closed.
    using SDKCloseStarter = NsSDK::SDKErr (*)(char** hCamera);

    CCameraPropertyList();
    virtual ~CCameraPropertyList();

    void SetUserCallback(SDK_USEREVENTCALLBACK cb, unsigned long userValue);
    void UserCallback(char** hCamera, long event);
    void AddPropData(uint16_t propCode, int32_t value, int32_t value2);
    std::vector<PropData> Snapshot();
    NsSDK::SDKErr StartSDKClose(char** hCamera);
    static void SetSDKCloseStarter(SDKCloseStarter starter);

private:
    char** m_hCamera = nullptr;
    void* m_pThread = nullptr;
    uint32_t m_uiInterval = DEFAULT_INTERVAL;
    SDK_USEREVENTCALLBACK m_pCallback = nullptr;
    unsigned long m_ulUserValue = 0;
    CToolCriticalSection* m_pListLock = nullptr;
    std::vector<PropData> m_PropList;
    bool m_bStopCheckPropList = false;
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

    bool m_bBulb = false;
    bool m_bMirrorUp = false;
    bool m_bLiveView = false;

private:
    bool Queued(uint32_t objectHandle) const;

    CCameraPropertyList m_PropList;
    CToolCriticalSection* m_pImageObjLock = nullptr;
    std::deque<uint32_t> m_ImageObjQue;
    std::deque<uint32_t> m_ThumbnailObjQue;
};
