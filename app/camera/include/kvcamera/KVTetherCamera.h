#pragma once
// What the tether service asks of the camera and of the session behind it, and nothing more:
// the camera object implements it, the service's tests put a fake class in its place. Every
// session call answers as with no session when the camera object has none (-1 or 0, buffers
// left as they are), and HasSession tells which.
#include <atomic>
#include <cstdint>

#include "korvlr/KorvLR_IF.h"
#include "kvcamera/CameraData.h"
#include "kvcamera/KVBackupLockKind.h"
#include "kvcamera/KVCameraCondition.h"
#include "kvcamera/KVCameraLock.h"
#include "kvcamera/KVEventCodes.h"
#include "kvcamera/KVReleaseCodes.h"
#include "kvcamera/KVShootMode.h"
#include "kvos/korvlr_util.h"
#include "qsdk/QSDK.h"

class CKVCameraOwner;

class IKVTetherCamera {
public:
    virtual ~IKVTetherCamera() = default;

    // The session and the camera.
    virtual bool IsInitialized() const = 0;
    // What the session bundle's Init answered: 0, KORVLR_ERR_LOCKED while another session
    // holds the computer's lock, another error when the session could not start.
    virtual int64_t InitResult() const = 0;
    virtual int64_t GetDeviceInfo(QSDK_DeviceInformation* out) = 0;
    virtual bool IsConnected() = 0;
    virtual int64_t ReceiveNotification(bool isSleep) = 0;
    virtual int64_t NotifyEvent(int64_t event) = 0;
    virtual bool IsPell1() = 0;
    virtual bool IsSupportMode() = 0;
    virtual bool IsSupportReleaseEx() = 0;
    virtual bool IsSupportPriorityMode() = 0;
    // The dispatcher's own reads: 0, or -1 without an open camera.
    virtual int64_t KLR_GetMode(long* value) = 0;
    virtual int64_t KLR_GetDriveMode(long* value) = 0;
    virtual int64_t KLR_GetBufferCapacity(long* shootFrames, long* blankFrames) = 0;

    // The condition poll.
    virtual int32_t GetCameraCondition(KVCAMERA_CONDITION& out, bool cachedOnly, bool scheduled) = 0;
    virtual bool IsPollingStopRequested() const = 0;
    virtual void ClearCameraCondition() = 0;
    virtual void EnterCriticalSectionForBackup(uint64_t kind) = 0;
    virtual void LeaveCriticalSectionForBackup(uint64_t kind) = 0;

    // Captured images, and the one handed to listeners during event 102.
    virtual int64_t CheckNewImage() = 0;
    virtual int64_t CheckNextImage(uint8_t rawFlag) = 0;
    virtual int64_t ReadPreview(CCameraData* data) = 0;
    virtual int64_t ReadImage(CCameraData* data, char* proposedName, char* cardFileName, char* cardFolderName) = 0;
    virtual void SetCurrentImage(CCameraData* data) = 0;
    virtual CCameraData* GetCurrentImage() const = 0;

    // Priority mode and the focus mode around it.
    virtual int64_t GetAppCameraPriorityMode(uint8_t reRead) = 0;
    virtual int64_t SetAppCameraPriorityMode(int64_t mode, uint64_t timeoutMs, uint8_t resetOnFailure) = 0;
    virtual void ReSetAppCameraPriorityMode() = 0;
    virtual void SetForceMode() = 0;
    virtual int64_t ChangeFocusModeToAFS() = 0;
    virtual int64_t RestoreFocusMode() = 0;

    // Live view, its zoom and the focus settings a shot puts back.
    virtual int64_t StartLiveView(int64_t timeoutMs, uint8_t saveAssist) = 0;
    virtual int64_t StopLiveView(int64_t timeoutMs) = 0;
    virtual int64_t GetThroughImageZoom(int64_t* out) = 0;
    virtual int64_t ChangeLiveViewZoom(int64_t zoom, bool restart, bool announce, int64_t timeoutMs) = 0;
    virtual int64_t GetLiveViewZoom() const = 0;
    virtual int64_t ApplySavedFocusSetting(long timeoutMs) = 0;
    virtual int64_t RevertFocusSetting(long timeoutMs) = 0;
    virtual int64_t RestoreAFSettings(bool notify) = 0;

    // Releases.
    virtual int64_t Shoot(uint32_t* status, bool singleTry, bool announce, int64_t timeoutMs) = 0;
    virtual int64_t Shoot(int64_t code, int64_t* status, bool singleTry, bool announce, int64_t timeoutMs) = 0;
    virtual int64_t ShootEx(int64_t code, int64_t* status, bool singleTry, bool announce, int64_t timeoutMs) = 0;
    virtual void ShootCancel() = 0;
    virtual void ShootExCancel() = 0;
    virtual bool IsSupportShootCancel(bool fromCache) = 0;
    virtual bool IsBulb() = 0;
    // Held while a bulb exposure is being started; the flag says its priority was switched.
    virtual kvcamera::RankedLock& BulbLock() = 0;
    virtual bool IsBulbPriority() = 0;
    virtual void SetBulbPriority(bool switched) = 0;

    // The session's side.
    virtual bool HasSession() = 0;
    virtual int8_t IsProfessional() = 0;
    virtual int64_t SetKorvLROption(uint64_t bits) = 0;
    virtual int64_t CopySettingsFolder() = 0;
    virtual int64_t GetDefaultFolder(char* buffer, bool withConditions) = 0;
    virtual int64_t GetUserDocumentsFolder(char* buffer, bool withConditions) = 0;
    virtual bool GetExifMediaFileName(const char* path, char* fileName, char* folderName, bool raw) = 0;
    virtual int8_t IsAppStartLiveView() = 0;
    virtual int8_t IsAppReStartLiveView() = 0;
    virtual int64_t SetAppStopLiveView() = 0;
    virtual int64_t SetAppLiveViewMode(bool running, bool restart) = 0;
    virtual ShootMode GetShootMode() = 0;
    virtual int64_t SetShootMode(ShootMode mode) = 0;
    virtual int32_t GetRawInJpeg(const uint8_t* raw, int64_t rawSize, uint8_t* buffer, int64_t* length) = 0;
    virtual int8_t GetDummyShoot() = 0;
    virtual bool IsCanShoot() = 0;
    virtual int64_t RestoreMFAssistMode() = 0;
    // The session's settings record.
    virtual int64_t ReadProperty(_KORVLR_PROPERTY* record) = 0;
};

// How the service gets its camera: the session bundle bound, the camera object made for its
// owner (started, or not, by its construction), and the bundle let go once it is deleted.
struct KVTetherCameraMaker {
    bool (*loadSDK)();
    IKVTetherCamera* (*make)(CKVCameraOwner* owner);
    void (*releaseSDK)();
};

// The camera object's.
KVTetherCameraMaker KVCameraObjectMaker();

// The session bundle's single-instance lock folder, through the seam of its test build (bound by
// name in the bundle next to the program), set before the session's Init; false when the
// bundle has no such seam.
bool KVSetSessionLockFolder(const char* folder);
