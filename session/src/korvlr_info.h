#pragma once
// The session record that every export, interface and the session thread work on, the
// camera-condition record handed to the application, and the session's process-wide locks.
#include <cstddef>
#include <cstdint>

#include "korv_sdk.h"
#include "korvlr/KorvLR.h"
#include "kvsession/korvlr_property.h"
#include "qsdk/QSDK.h"

inline constexpr size_t kLiveViewBufferSize = 1048576;

struct _KORVLR_INFO {
    CKorvSDK* pKorvSDK;
    uint8_t boOpen;
    QSDK_DeviceInformation cameraDeviceInfo;
    QSDK_Handle hCamera;
    _KORVLR_PROPERTY property;
    _CAMERA_CONDITION cameraCondition;
    HANDLE hThread;
    HANDLE hStopEvent;
    uint8_t boCommonModel;
    uint8_t boSleep;
    uint8_t boUseSerialTag;
    KORVLR_NOTIFY_PROC pfnNotify;
    uintptr_t userParam;
    int64_t appPriorityMode;
    // Also written by the application's threads through the session interface: atomic access only.
    uint8_t boLiveView;
    uint8_t boReStartLiveView;
    uint32_t shootMode;
    uint8_t liveViewBuffer[2][kLiveViewBufferSize];
    int64_t liveViewSize[2];
    int32_t liveViewIndex;
    char ownerText1[256];
    char ownerText2[257];
    char comment[256];
    uint8_t boDummyShoot;
    int32_t dummyShootFrameNo;
    HANDLE hDummyShootEvent;
    int64_t throughImageZoom;
    uint8_t boProfessional;
    int32_t connectStatus;
    int32_t lockFile;
    uint8_t boCanShoot;
    int64_t shootFrameNum;
    int64_t blankFrameNum;
    int64_t openExCameraMode;
    int64_t savedViewMode;
    int64_t jpegDeleteCount;
    int64_t rawDeleteCount;
    uint8_t boDeleteNotice;
    uint8_t boMFAssistSupport;
    int64_t savedMFAssistMode;
    // The image whose reads failed in a row, and how many times (the image-reading thread only).
    int64_t unreadableObject;
    int32_t unreadableReads;
};

// Single flags and words of the record shared between the session thread and the
// application's threads (events, the interface): atomic access only.
template <typename T>
T sharedLoad(const T& field) {
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
template <typename T, typename V>
void sharedStore(T& field, V value) {
    __atomic_store_n(&field, static_cast<T>(value), __ATOMIC_RELEASE);
}

// The camera handle is set and cleared by the session thread while the application's threads
// read it.
inline void setCameraHandle(_KORVLR_INFO* info, QSDK_Handle h) { sharedStore(info->hCamera, h); }
inline QSDK_Handle cameraHandle(const _KORVLR_INFO* info) { return sharedLoad(info->hCamera); }

// The session's locks (the dispatcher lock is the binding's, cs_ExposureTime the wrappers').
// Order where they nest: dispatcher lock, cs_boOpen, then cs_cameraDeviceInfo or
// cs_cameraCondition; a backup lock before cs_boOpen and cs_setMediaRecord.
extern KorvLRCriticalSection cs_boOpen;
extern KorvLRCriticalSection cs_cameraDeviceInfo;
extern KorvLRCriticalSection cs_cameraCondition;
extern KorvLRCriticalSection cs_setMediaRecord;
// Guards the session's settings record, which is only ever replaced whole (taken alone).
extern KorvLRCriticalSection cs_property;

// What the session itself uses of its settings record, copied out of one consistent record.
struct SessionSettings {
    bool transferJPEG = true;
    bool transferRAW = true;
    bool cardJPEG = true;
    bool cardRAW = true;
    int64_t connectType = 1;
    int32_t wiFiDetectionMethod = 0;
    char cameraIPAddress[sizeof(_KORVLR_PROPERTY::CameraIPAddress) + 1] = {};
};

// Re-reads the settings files into the session's record: the files are read into a copy of
// the record, which then replaces it whole under cs_property, so no thread ever sees a field
// half-way through a reread. Returns the session's fields of the new record.
SessionSettings RefreshSettings(_KORVLR_INFO* info);

// Sends an event with the session's current camera handle when a callback is registered.
void korvlrNotify(_KORVLR_INFO* info, long event);

// Holds a KorvLRCriticalSection for a scope.
class KorvLRLock {
public:
    explicit KorvLRLock(KorvLRCriticalSection& cs) : cs_(cs) { cs_.EnterCriticalSection(); }
    ~KorvLRLock() { cs_.LeaveCriticalSection(); }
    KorvLRLock(const KorvLRLock&) = delete;
    KorvLRLock& operator=(const KorvLRLock&) = delete;

private:
    KorvLRCriticalSection& cs_;
};

// Holds the dispatcher lock of a binding for a scope (none when there is no binding).
class KorvSDKLock {
public:
    explicit KorvSDKLock(CKorvSDK* sdk) : sdk_(sdk) {
        if (sdk_) sdk_->EnterCriticalSection();
    }
    ~KorvSDKLock() {
        if (sdk_) sdk_->LeaveCriticalSection();
    }
    KorvSDKLock(const KorvSDKLock&) = delete;
    KorvSDKLock& operator=(const KorvSDKLock&) = delete;

private:
    CKorvSDK* sdk_;
};

// Session thread (thread_session.cpp).
int64_t ThreadSession(void* info);
int cameraOpen(_KORVLR_INFO* info, long count, long flags, const char* address, long* errorNumber);
bool SetMediaRecord(_KORVLR_INFO* info, bool jpeg, bool raw);
int GetImageInfomation(_KORVLR_INFO* info);
int SetImageInfomation(_KORVLR_INFO* info, const char* text1, const char* text2, const char* comment);
