/*
 * Holds the state behind a camera handle: its session, last errors, event waiters and queued image
 * objects. A handle is the object's own address, and it is looked up in a set of live objects
 * before it is converted back; events from the transport take the same path. Listing asks the
 * camera for its objects under the image lock, checks each new one and queues it together with its
 * information, which stays until the object is popped or the queues are cleared. Initialize has to
 * create that lock before anything can be listed.
 */
#include "sdkframe/HandleData.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "sdkframe/CommonAPI.h"
#include "sdkframe/DebugLog.h"
#include "sdkframe/PlatformDependent.h"
#include "sdkframe/SDKAPI.h"

using namespace NsSDK;

namespace {
// The live handle data objects. A handle is only ever converted back through this set.
std::mutex& registryMutex() {
    // Built on first use, so it exists before the first handle object registers, whatever the
    // order of static initialization.
    static std::mutex m;
    return m;
}
std::unordered_set<const void*>& registry() {
    static std::unordered_set<const void*> live;
    return live;
}
}  // namespace

CHandleData::CHandleData() {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().insert(this);
}

CHandleData::~CHandleData() {
    // Once the address has left the set, lookups answer an old handle with null or false.
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(this);
}

bool CHandleData::IsLive(const void* handleData) {
    if (!handleData) return false;
    std::lock_guard<std::mutex> lock(registryMutex());
    return registry().count(handleData) != 0;
}

CHandleData* CHandleData::GetHandleData(char** hCamera) {
    // The set's mutex is free again when the pointer is returned, so the caller must see to it
    // that the object outlives its use.
    return IsLive(hCamera) ? reinterpret_cast<CHandleData*>(hCamera) : nullptr;
}

bool CHandleData::StoreErrorNumber(char** hCamera, int apiCode, int errorCode) {
    // Held over both the lookup and the write: the destructor needs the same mutex, so the object
    // cannot leave the set in between. The set is searched directly because IsLive would lock this
    // non-recursive mutex a second time.
    std::lock_guard<std::mutex> lock(registryMutex());
    if (!hCamera || !registry().count(hCamera)) return false;
    reinterpret_cast<CHandleData*>(hCamera)->SetErrorNumber(apiCode, errorCode);
    return true;
}

bool CHandleData::LoadErrorNumber(char** hCamera, int* apiCode, int* errorCode) {
    std::lock_guard<std::mutex> lock(registryMutex());
    if (!hCamera || !registry().count(hCamera)) return false;
    auto* hd = reinterpret_cast<CHandleData*>(hCamera);
    *apiCode = hd->m_iApiCode;
    *errorCode = hd->m_iErrCode;
    return true;
}

void CHandleData::DisposeMutexHandle(CPlatformDependent* platform) {
    // The lock handle is cleared after its release, so a second call does nothing.
    if (!platform || !m_hOpenLock) return;
    platform->GetToolMutex()->ReleaseMutex(m_hOpenLock);
    m_hOpenLock = nullptr;
}

void CHandleData::SetErrorNumber(int apiCode, int errorCode) {
    m_iApiCode = apiCode;
    m_iErrCode = errorCode;
}

void CHandleData::SetSDKErrorCode(int apiCode, SDKErr sdkError) {
    // The internal number has a field of its own; the error code that LoadErrorNumber hands out
    // stays as it was.
    m_iApiCode = apiCode;
    m_iSDKErr = sdkError;
}

int CHandleData::PTP_EVENT_CallbackFunc(const void*, uint16_t eventCode, uint32_t* params, uint32_t paramCount,
                                        uint64_t userValue) {
    // The user value is the camera handle as an integer. An event that arrives after the handle
    // data is gone fails the lookup and is dropped.
    auto* hd = GetHandleData(reinterpret_cast<char**>(static_cast<uintptr_t>(userValue)));
    if (!hd) return 0;
    // The caller is the transport library, so no exception may pass out of the callback.
    try {
        hd->ReceivePTPEvent(eventCode, params, paramCount);
    } catch (...) {
    }
    return 0;
}

void CHandleData::SetCaptureWaiter(CToolWaitPTPEvent* waiter) {
    // Delivery holds the same mutex, so once a null has been set no event is still on its way to
    // the old waiter. For the same reason a waiter must not call this setter from within its own
    // ReceivePTPEvent.
    std::lock_guard<std::mutex> lock(m_waiterMutex);
    m_pCaptureWaiter = waiter;
}

void CHandleData::SetWBWaiter(CToolWaitPTPEvent* waiter) {
    std::lock_guard<std::mutex> lock(m_waiterMutex);
    m_pWBWaiter = waiter;
}

void CHandleData::ReceiveCaptureEvent(uint16_t code) {
    std::lock_guard<std::mutex> lock(m_waiterMutex);
    if (m_pCaptureWaiter) m_pCaptureWaiter->ReceivePTPEvent(code);
}

void CHandleData::ReceiveWBEvent(uint16_t code) {
    std::lock_guard<std::mutex> lock(m_waiterMutex);
    if (m_pWBWaiter) m_pWBWaiter->ReceivePTPEvent(code);
}

// ---------------------------------------------------------------- camera handle data

bool CCameraHandleData::m_bMediaRecord = true;

CCameraHandleData::~CCameraHandleData() {
    // The property list is stopped while the image lock still exists.
    m_PropList.StopCheckPropList();
    delete m_pImageObjLock;
}

bool CCameraHandleData::Initialize() {
    // A second call also gives false and keeps the existing lock, so the result does not tell it
    // apart from a failed creation.
    if (m_pImageObjLock) return false;
    CSDKAPI* first = CSDKAPI::GetInstance(nullptr, true);
    if (!first || !first->GetPlatformDependent()) return false;
    m_pImageObjLock = first->GetPlatformDependent()->CreateToolCriticalSection();
    return m_pImageObjLock != nullptr;
}

CCameraHandleData* CCameraHandleData::GetCameraHandleData(char** hCamera) {
    // Null stands both for a handle that is not live and for handle data of another kind.
    return dynamic_cast<CCameraHandleData*>(CHandleData::GetHandleData(hCamera));
}

SDKErr CCameraHandleData::ImageObjEnterCriticalSection() {
    if (!m_pImageObjLock) return SDKErr_INTERNAL;
    m_pImageObjLock->EnterCriticalSection();
    return 0;
}

void CCameraHandleData::ImageObjLeaveCriticalSection() {
    if (m_pImageObjLock) m_pImageObjLock->LeaveCriticalSection();
}

void CCameraHandleData::SetUserCallback(SDK_USEREVENTCALLBACK cb, unsigned long userValue) {
    m_PropList.SetUserCallback(cb, userValue);
}

SDKErr CCameraHandleData::StartSDKCloseThread() { return m_PropList.StartSDKClose(Handle()); }

void CCameraHandleData::AddPropData(uint16_t propCode, int32_t value) { m_PropList.AddPropData(propCode, value, 0); }

SDKErr CCameraHandleData::GetObjectHandles(CCommand*, char** hCamera) {
    // The count and the kinds are dropped here; the result of this call is what it adds to the
    // queues.
    int count = 0;
    std::vector<int> kinds;
    return AddImageObj(hCamera, &count, kinds);
}

bool CCameraHandleData::Queued(uint32_t objectHandle) const {
    // This search keeps an object from being queued twice when the camera lists it again. An
    // object already popped is no longer found, so it is queued again if the camera still lists
    // it.
    return std::find(m_ThumbnailObjQue.begin(), m_ThumbnailObjQue.end(), objectHandle) != m_ThumbnailObjQue.end() ||
           std::find(m_ImageObjQue.begin(), m_ImageObjQue.end(), objectHandle) != m_ImageObjQue.end();
}

SDKErr CCameraHandleData::AddImageObj(char** hCamera, int* count, std::vector<int>& kinds) {
    if (!count || !hCamera) return SDKErr_INVALIDHANDLE;
    *count = 0;
    // The queues filled are this object's own, so the handle must name this very object.
    if (GetCameraHandleData(hCamera) != this) return SDKErr_INVALIDHANDLE;
    CSDKAPI* instance = CSDKAPI::GetInstance(hCamera, true);
    if (!instance) return SDKErr_NOTSUPPORTEDVALUE;
    // The lock stays held through the requests and the waits up to the single Leave at the end; a
    // return added in between would leave it locked.
    if (SDKErr err = ImageObjEnterCriticalSection()) return err;
    std::vector<uint32_t> handles(OBJECT_HANDLE_MAX);
    uint32_t n = OBJECT_HANDLE_MAX;
    // In PTP, storage 0xFFFFFFFF means all storages and format 0 means no filter by format.
    SDKErr err = instance->PTPCommand().GetObjectHandles(m_hSession, 0xFFFFFFFF, 0, handles.data(), &n, 15000);
    // A camera busy right after a capture is asked again as for an object's information; the
    // change that told of the new image is spent, so one still busy is listed again by the
    // next poll, and by every poll after it while it stays busy.
    CPlatformDependent* platform = instance->GetPlatformDependent();
    for (int retry = 0; err == SDKErr_DEVICEBUSY && platform && retry < BUSY_RETRIES; ++retry) {
        platform->GetToolUtility()->Wait(BUSY_RETRY_MS);
        // The count is the array's capacity on the way in and the number of handles on the way
        // out, so it is reset before each new request.
        n = OBJECT_HANDLE_MAX;
        err = instance->PTPCommand().GetObjectHandles(m_hSession, 0xFFFFFFFF, 0, handles.data(), &n, 15000);
    }
    if (err == SDKErr_DEVICEBUSY) AskRelist();
    int queued = 0;
    if (err == 0) {
        // The count comes from the camera: never beyond the array it was given.
        n = std::min(n, OBJECT_HANDLE_MAX);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t h = handles[i];
            if (Queued(h)) continue;
            _KPL_PTP_OBJECT_INFO info{};
            // The kinds pile up over the whole list. A successful check adds exactly one, so the
            // last entry belongs to this object.
            if (CheckImageObj(instance->PTPCommand(), this, h, kinds, info) && !kinds.empty()) {
                ImageObjPushBack(h, kinds.back());
                m_QueuedInfo[h] = info;
                ++queued;
            }
        }
    }
    *count = queued;
    ImageObjLeaveCriticalSection();
    return err;
}

bool CCameraHandleData::CheckImageObj(CPTPCommand& ptp, CCameraHandleData* hd, uint32_t objectHandle,
                                      std::vector<int>& kinds, _KPL_PTP_OBJECT_INFO& objectInfo) {
    SDKErr err = ptp.GetObjectInfo(hd->m_hSession, objectHandle, &objectInfo, 15000);
    // A camera busy right after a capture is asked again for the information alone, as the
    // session asks a busy release again: every 100 ms for 500 ms.
    CSDKAPI* instance = CSDKAPI::GetInstance(hd->Handle(), true);
    CPlatformDependent* platform = instance ? instance->GetPlatformDependent() : nullptr;
    for (int retry = 0; err == SDKErr_DEVICEBUSY && platform && retry < BUSY_RETRIES; ++retry) {
        platform->GetToolUtility()->Wait(BUSY_RETRY_MS);
        err = ptp.GetObjectInfo(hd->m_hSession, objectHandle, &objectInfo, 15000);
    }
    if (err) {
        // An object whose information cannot be read is not queued; a busy camera's is
        // asked for again at the next poll.
        if (err == SDKErr_DEVICEBUSY) hd->m_bRelist = true;
        // The handle's current API code is passed back in, so only the internal error changes.
        hd->SetSDKErrorCode(hd->m_iApiCode, err);
        return false;
    }
    // An object of size zero is removed from the camera and not queued, so it should not turn up
    // in the next listing once the deletion has worked.
    if (objectInfo.ObjectCompressedSize == 0) {
        DEBUG_LOG_PRINTF("NG!! JPEG Coding Error. objectInfo.ObjectCompressedSize == 0");
        ptp.DeleteObject(hd->m_hSession, objectHandle, 15000);
        hd->SetSDKErrorCode(hd->m_iApiCode, SDKErr_INTERNAL);
        return false;
    }
    // The top bit separates the kinds: 0x80000001 is a live view object, 0x00000001 a still. Live
    // view objects skip the media check below.
    if (objectHandle & 0x80000000u) {
        kinds.push_back(KIND_LIVEVIEW);
        return true;
    }
    // From here on the object is accepted in every case; what follows can only leave an error
    // number in the handle data.
    kinds.push_back(KIND_STILL);
    if (!m_bMediaRecord) return true;
    long media = 0;
    CParamForGetInt param(hd->m_iApiCode, hd->Handle(), PROP_MEDIA_RECORD, KPL_PTP_DATA_TYPE_UINT16);
    param.GetApiParam(&media);
    err = param.InitializeCommonAPI(nullptr);
    if (!err) err = param.GetParamFunc();
    if (err) {
        hd->SetSDKErrorCode(hd->m_iApiCode, err);
        return true;
    }
    if (media == 4) return true;
    char name[257];
    std::memcpy(name, objectInfo.Filename, 256);
    // A name that fills all 256 bytes has no terminator of its own, so one is added behind it.
    name[256] = '\0';
    // Index 4 is the fifth character: ABCDE01.JPG matches, ABCD001.JPG does not.
    if (name[4] == 'E' || name[4] == 'e') {
        DEBUG_LOG_PRINTF("NG!!  MediaRecord ON. Filename = %s", name);
        hd->SetSDKErrorCode(hd->m_iApiCode, 12);
    } else {
        DEBUG_LOG_PRINTF("OK!!  MediaRecord ON. Filename = %s", name);
    }
    return true;
}

void CCameraHandleData::ImageObjPushBack(uint32_t objectHandle, int kind) {
    if (kind == KIND_STILL || kind == KIND_LIVEVIEW)
        m_ImageObjQue.push_back(objectHandle);
    else
        m_ThumbnailObjQue.push_back(objectHandle);
}

void CCameraHandleData::ImageObjPopFront() {
    // One call takes the front of both queues. The stored information is erased before the pop,
    // since the front handle is its key.
    if (!m_ImageObjQue.empty()) {
        m_QueuedInfo.erase(m_ImageObjQue.front());
        m_ImageObjQue.pop_front();
    }
    if (!m_ThumbnailObjQue.empty()) {
        m_QueuedInfo.erase(m_ThumbnailObjQue.front());
        m_ThumbnailObjQue.pop_front();
    }
}

void CCameraHandleData::ClearImageObj() {
    m_QueuedInfo.clear();
    m_ImageObjQue.clear();
    m_ThumbnailObjQue.clear();
}

const _KPL_PTP_OBJECT_INFO* CCameraHandleData::QueuedObjectInfo(uint32_t objectHandle) const {
    auto it = m_QueuedInfo.find(objectHandle);
    // The pointer leads into the stored entry, so it must not be kept beyond the pop or clear that
    // removes the object.
    return it == m_QueuedInfo.end() ? nullptr : &it->second;
}

void CCameraHandleData::DEBUG_IMAGE_OBJ_QUE() {
    for (uint32_t h : m_ImageObjQue) DEBUG_LOG_PRINTF("ImageObj 0x%08x", h);
}
