#pragma once
// The camera object: the application's one path to the session bundle "KorvLR_Pro.bundle"
// (bound by name) and through it to the camera. One object per process, owned by the tether
// service. Its operations run on the caller's thread.
//
// Beside these, descriptor builds take the capability-cache lock, then the poll-list lock, then
// the per-model object's own lock, in this order only; the snapshot lock and the DriveMode and
// Mode cache lock are leaves.
//
// Locks: each a recursive lock with its place in the one lock order of KVCameraLock.h, checked
// in test builds. The listener lock guards the listener list only; the per-model pointer lock
// guards the per-model pointer only (readers copy it under the lock and use the copy outside, so
// event 7 never frees an object in use); the per-model object's own lock guards its capability
// word, switches and tables. The session-start lock is held from before the bundle's Init until
// the interfaces exist, and the event callback passes through it first, so an event of the
// session thread never meets half-made interfaces. Listeners may run under the write locks
// (115 and 116 inside a write): they post, never wait.
//
// Lock sets by kind: 0 the poll-stop lock and backup lock 0; 1, 2, 3 backup locks 1, 2, 3;
// 4 and 5 the session's sections 1 and 0; 6 backup lock 0; 7 backup locks 3, 2, 1, the
// poll-stop hand-over (which takes backup lock 0), then sections 0 and 1; 8 and above none.
// Every kind leaves in reverse.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvlr/KorvLR_IF.h"
#include "kvcamera/CameraData.h"
#include "kvcamera/KVBackupLockKind.h"
#include "kvcamera/KVCallGate.h"
#include "kvcamera/KVCameraCondition.h"
#include "kvcamera/KVCameraLock.h"
#include "kvcamera/KVCameraPoll.h"
#include "kvcamera/KVEventCodes.h"
#include "kvcamera/KVReleaseCodes.h"
#include "kvcamera/KVShootMode.h"
#include "kvcamera/KVTetherCamera.h"
#include "kvcamera/KVValueNames.h"
#include "kvmodel/DevicePropMap.h"
#include "kvmodel/DevicePropValue.h"
#include "kvmodel/KVCameraDependent.h"
#include "kvos/korvlr_util.h"

class CKVCameraClock;
class CKVCameraOwner;

// A listener: camera handle, event code, the listener's context.
typedef int64_t (*KVEventCallback)(uint64_t hCamera, int64_t event, void* context);

struct EventCallbackInfo {
    uint64_t key;  // the listener's identity, as a rule its own address
    KVEventCallback callback;
    void* context;
};

class CKVCamera : public IKVTetherCamera {
public:
    // Makes the per-model object for a model name and firmware text; the caller owns it.
    using CameraDependentFactory =
        std::function<CKVCameraDependent*(const std::string& model, const std::string& firmware)>;

    // Largest image or preview the camera object takes from the camera.
    static constexpr int64_t kMaxImageSize = int64_t(1) << 30;
    // Largest supported-API list it reads; a longer one counts as unreadable.
    static constexpr int64_t kMaxSupportAPICount = 65536;
    // Size of the texts the dispatcher writes (firmware, lens version).
    static constexpr size_t kDispatcherTextSize = QSDK_TEXT_SIZE;

    // Binding of the session bundle (process-wide).
    static CKVCamera* GetInstance();
    static bool LoadSDK();
    static void ReleaseSDK();
    // The session handle of the open session (null before Init and after Exit).
    static void* GetSessionHandle();

    // Seams: null restores the default (CKVCameraDependent::CreateInstance, the real clock,
    // "/tmp/kvdbg"). The clock must outlive its use.
    static void SetCameraDependentFactory(CameraDependentFactory factory);
    static void SetClock(CKVCameraClock* clock);
    static CKVCameraClock& GetClock();
    static void SetDebugFolder(const char* folder);

    explicit CKVCamera(CKVCameraOwner* owner);
    ~CKVCamera() override;
    CKVCamera(const CKVCamera&) = delete;
    CKVCamera& operator=(const CKVCamera&) = delete;

    // Session.
    int64_t Init();
    int64_t Exit();
    // True when the constructor's Init started the session.
    bool IsInitialized() const override { return m_bInitialized != 0; }
    int64_t InitResult() const override { return m_lInitResult; }
    int64_t CreateIF(uint64_t type, void** out);
    int64_t GetDeviceInfo(QSDK_DeviceInformation* out) override;
    bool IsConnected() override;
    int64_t ReceiveNotification(bool isSleep) override;

    // Events and listeners.
    static long EventCallback(void* hCamera, long event, uintptr_t context);
    void AddEventCallback(uint64_t key, KVEventCallback callback, void* context);
    void RemoveEventCallback(uint64_t key);
    int64_t NotifyEvent(int64_t event) override;
    int64_t CallNextEventCallback(uint64_t hCamera, int64_t event, std::vector<EventCallbackInfo>& called, bool* more);
    void CreateCameraDependent();
    void DeleteCameraDependent();
    void UpdateSupportAPIList();
    // Clears the extended-release bit where the bundle lists no extended release code.
    void SettleReleaseEx();
    // The per-model object of the open session, or null; the copy keeps it alive.
    std::shared_ptr<CKVCameraDependent> GetCameraDependent();

    // The image or preview handed to listeners during event 102.
    void SetCurrentImage(CCameraData* data) override { m_pCurrentImage.store(data); }
    CCameraData* GetCurrentImage() const override { return m_pCurrentImage.load(); }

    // Captured images.
    int64_t CheckNewImage() override;
    int64_t CheckNextImage(uint8_t rawFlag) override;
    int64_t ReadPreview(CCameraData* data) override;
    int64_t ReadImage(CCameraData* data, char* proposedName, char* cardFileName, char* cardFolderName) override;

    // Priority mode, ForceMode and the focus mode while the computer has priority.
    int64_t GetAppCameraPriorityMode(uint8_t reRead) override;
    int64_t SetAppCameraPriorityMode(int64_t mode, uint64_t timeoutMs, uint8_t resetOnFailure) override;
    void ReSetAppCameraPriorityMode() override;
    bool SetTempPCPriorityMode();
    bool SetTempCameraPriorityMode();
    void SetForceMode() override;
    bool SetForceModeIfNeeded(const DevicePropMap& map);
    int64_t ChangeFocusModeToAFS() override;
    int64_t RestoreFocusMode() override;
    bool IsFunctionLocked();

    // Property writes: every entry of the map in key order, each entry's status its outcome.
    // The no-lock form leaves the poller, live view and the zoom alone.
    void SetDeviceProp(DevicePropMap& map, bool notify, long timeoutMs);
    void SetDevicePropNoLock(DevicePropMap& map, bool notify, long timeoutMs);
    bool IsStopLiveViewForDeviceProp(const DevicePropMap& map);
    // The texts the session puts into captured images, each cut at 255 characters.
    void SetImageInfomation(const char* copyright1, const char* copyright2, const char* comment);
    // The three texts the session keeps, into buffers of at least 256 bytes (null: skipped),
    // each cut at 255 characters and zero-filled; empty without a session.
    void GetImageInfomation(char* copyright1, char* copyright2, char* comment);

    // The camera cannot follow the application's zoom steps.
    bool IsLiveViewZoomDisabled() const { return m_bLiveViewZoomDisabled.load() != 0; }
    void SetLiveViewZoomDisabled(uint8_t disabled) { m_bLiveViewZoomDisabled.store(disabled); }

    // Property reads by name: the map from the snapshot (after a poll unless cachedOnly), or
    // one property straight from the camera; names without a read are left as they were.
    void GetDeviceProp(DevicePropMap& map, bool cachedOnly);
    void GetDevicePropDirect(const char* name, DevicePropValue& value, bool updateSnapshot);

    // Allowed-value descriptors. A built descriptor is the caller's; null when the build failed.
    DeviceCapInfo* CreateDevicePropDesc(const char* name, int64_t* errOut, int64_t timeoutMs);
    void GetDevicePropDesc(const char* name, DeviceMap<DeviceCapInfo*>& map, int64_t* errOut, int64_t timeoutMs);
    int64_t GetDevicePropDescEx(const char* name, DeviceMap<DeviceCapInfo*>& map);
    void GetDevicePropDescList(DeviceMap<DeviceCapInfo*>& map, bool fromCache);
    void ReadDevicePropDescList(DeviceMap<DeviceCapInfo*>& map);
    void UpdateDevicePropDescCache();
    // The cache is written under its lock, which GetDevicePropDescEx takes.
    int64_t UpdateCachedDevicePropDesc(const char* name) KV_NO_THREAD_SAFETY_ANALYSIS;
    // Runs f with the capability cache under its lock.
    template <class F>
    auto WithDescCache(F&& f) {
        std::lock_guard held(m_csCapInfo);
        return f(m_CapInfoCache);
    }

    // Pane descriptor lists: an empty map gets the group's names first.
    void GetImageQualitySettingsDesc(DeviceMap<DeviceCapInfo*>& map);
    void GetFocusSettingDesc(DeviceMap<DeviceCapInfo*>& map);
    void GetShootingSettingsDesc(DeviceMap<DeviceCapInfo*>& map);
    void GetSetUpDesc(DeviceMap<DeviceCapInfo*>& map);
    void GetBatteryDesc(DeviceMap<DeviceCapInfo*>& map);
    void UpdateFocusPosDesc();

    // Live view and the through-image zoom.
    int64_t StartLiveView(int64_t timeoutMs, uint8_t saveAssist) override;
    int64_t StopLiveView(int64_t timeoutMs) override;
    int64_t SetThroughImageZoom(int64_t zoom, int64_t timeoutMs);
    int64_t GetThroughImageZoom(int64_t* out) override;
    bool IsCropModeOn();
    bool IsSportsFinderModeOn();
    // 0 a frame copied (and taken), -1 none waiting, -2 the buffer too small (the length then
    // says how large the frame is).
    int64_t GetLiveViewImage(uint8_t* buffer, int64_t* length);
    int64_t ChangeLiveViewZoom(int64_t zoom, bool restart, bool announce, int64_t timeoutMs) override;
    void SetLiveViewImageSize(int64_t size);
    // The camera clock, with live view paused and the zoom at 1 around the write.
    int64_t SetDateTime(const struct tm& when);
    // Sets the live-view zoom disabled flag from the camera's zoom list and the model's steps.
    void CheckLiveViewZoomEnable();
    // New descriptors the caller owns, or null.
    DeviceCapInfo* GetThroughImageZoomCap();
    DeviceCapInfo* GetFocusAreaCap();
    // What the live-view views may do now.
    bool IsPreAFOn();
    bool IsEnableLiveViewZoom();
    bool IsEnableLiveViewScroll();
    bool IsEnableFocusAreaClick();
    bool IsLiveViewImageZoomOverLimit(int32_t zoom);
    bool IsLiveViewZoomOverLimit(int32_t zoom);

    // The focus-setting store: the user's focus settings read from the camera, the prepared
    // state for clicks in the live view, the user's settings for a shot and back.
    int64_t BackupAFSettingsAll();
    bool PrepareFocusAreaSetting();
    int64_t ApplySavedFocusSetting(long timeoutMs) override;
    int64_t RevertFocusSetting(long timeoutMs) override;
    int64_t RestoreAFSettings(bool notify) override;
    int64_t CopyAFSettingsToAllFocusModes();
    int64_t SetFocusAreaAll(const _FOCUS_AREA& area, bool withLocks);
    void SetAFModeAll(int64_t mode);
    void UpdateAFModeAll();
    bool SetFocusArea(_FOCUS_AREA* current, bool* changed);
    void SetFocusAreaPoint(_FOCUS_AREA area);
    // The store's fields, copied under its lock.
    struct SavedFocusSetting {
        int64_t numberFocusPoint;
        int64_t afMode;
        _FOCUS_AREA focusArea;
        int64_t afModeOfMode[5];
        _FOCUS_AREA focusAreaOfMode[5];
    };
    SavedFocusSetting GetSavedFocusSetting();
    // Single fields of the store, set under its lock by the focus-setting controller; the
    // focus size from before a size limit shrank a clicked area is -1 for none.
    void SetSavedAFMode(int64_t mode);
    void SetSavedNumberFocusPoint(int64_t points);
    void SetSavedFocusArea(const _FOCUS_AREA& area);
    // The saved area of one focus-mode index (0 to 4); the live view clamps them for a zoom.
    void SetSavedFocusAreaOfMode(int64_t index, const _FOCUS_AREA& area);
    void SetFocusSizeBeforeLimit(int64_t size);
    int64_t GetFocusSizeBeforeLimit();

    // Release status from the snapshot: -1 without a valid value.
    int64_t GetReleaseStatus();
    bool IsReleaseStatusBusy(bool strict);

    // Releases, one at a time: a second one while one runs gets -100 with nothing sent. With
    // announce, 105 before and 106 after. A release that took a picture reads its image
    // (through the owner) before it returns.
    bool GetShootringOwnerShip();
    void ReleaseShootringOwnerShip();
    int64_t Shoot(uint32_t* status, bool singleTry, bool announce, int64_t timeoutMs) override;
    int64_t Shoot(int64_t code, int64_t* status, bool singleTry, bool announce, int64_t timeoutMs) override;
    int64_t ShootEx(int64_t code, int64_t* status, bool singleTry, bool announce, int64_t timeoutMs) override;
    void ShootCancel() override;
    void ShootExCancel() override;
    bool IsSupportShootCancel(bool fromCache) override;
    // A release whose picture the session drops, with card recording off around it.
    int64_t DummyShoot(uint32_t* status, int64_t timeoutMs);
    void UpdateShootMode(int32_t releaseStatus);
    bool IsBulb() override;
    uint8_t GetShootModeFlag() const { return m_bShootModeFlag.load(); }
    void SetShootModeFlag(uint8_t flag) { m_bShootModeFlag.store(flag); }
    void GetBufferCapacity(int64_t* images, int64_t* free);
    // Held while a bulb exposure is being started; the flag is set when its priority was switched.
    kvcamera::RankedLock m_csBulb{kvcamera::LockRank::Bulb, "bulb lock"};
    std::atomic<uint8_t> m_bBulbPriority{0};
    kvcamera::RankedLock& BulbLock() override { return m_csBulb; }
    bool IsBulbPriority() override { return m_bBulbPriority.load() != 0; }
    void SetBulbPriority(bool switched) override { m_bBulbPriority.store(switched ? 1 : 0); }
    // Set while the frame-guide grid window is open: the live view's panel then neither
    // rotates nor shows frames. Cleared when a session opens.
    std::atomic<bool> m_bFrameGuideGridWindow{false};
    // The through-image zoom last set on the camera.
    int64_t GetLiveViewZoom() const override { return m_lThroughImageZoom.load(); }
    // Forgets the zoom set last (the live view does at the session's end, when the camera's
    // own has gone back to none).
    void SetLiveViewZoom(int64_t zoom) { m_lThroughImageZoom.store(zoom); }

    // DriveMode and Mode caches (copied out whole) and the AE-mode list.
    int64_t UpdateDriveMode(bool withList);
    void GetDriveModeValue(int64_t* out);
    void SetDriveModeValue(int64_t value);
    void GetDriveModeText(std::string& out);
    void GetDriveModeValueList(std::vector<int64_t>& out);
    void GetDriveModeNameList(std::vector<std::string>& out);
    int64_t UpdateModeList();
    void GetModeValueList(std::vector<int64_t>& out);
    void GetModeNameList(std::vector<std::string>& out);
    void ClearDriveModeCache();
    void ClearModeCache();
    void GetAEModeList(std::vector<int64_t>& values, std::vector<std::string>& names);

    // Model capabilities: false without a connected camera and a per-model object.
    bool IsSupportAFModePerFocusMode();
    bool IsSupportBackupSettings();
    bool IsSupportCropMode();
    bool IsSupportFolderName();
    bool IsSupportWideDynamicRange();
    bool IsSupportVirethEffect();
    bool IsSupportBlackImageTone();
    bool IsSupportSportsFinderMode();
    bool IsSupportWBLock();
    bool IsSupportFocusAreaSizeLimit();
    bool IsSupportFocusPoint13X9();
    bool IsSupportFocusPoint25X17();
    bool IsStopLiveViewForFocusArea();
    bool IsSupportSmoothSkinEffect();
    bool IsSupportCustomWBArea();
    bool IsSupportFocusLimiter();
    bool IsSupportBlueEffect();
    bool IsSupportColorMonochrome();
    bool IsSupportKelvinText();
    bool IsSupportClarity();
    bool IsSupportGrainEffectSize();
    bool IsSupportPriorityMode() override;
    bool IsSupportRAWCompression();
    bool IsSupportPerformanceSetting();
    bool IsSupportHighNoiseReduction();
    bool IsSupportReleaseStatusEx();
    bool IsSupportDeviceInfoEx();
    bool IsSupportCameraCapList();
    bool IsSupportMode() override;
    bool IsSupportDriveMode();
    bool IsSupportReleaseEx() override;

    // Per-model flags and numbers.
    bool IsCommonModel();
    bool IsModelSwitch3();
    int64_t GetWBModeListType();
    int64_t GetCustomWBAreaType();
    int64_t GetModelNumber3();
    int64_t GetModelNumber4();
    int64_t GetDefaultNumberFocusPoint();
    int64_t GetMaxNumberFocusPoint();
    int64_t GetAFSettingIndex();
    bool IsMovieMode();
    float GetFirmwareVersion();

    // Model tests on the open camera's product name.
    bool IsPell1() override;
    bool IsNotPell1();
    bool IsPell2();
    bool IsPell3();
    bool IsPell4();
    bool IsQuill2();
    bool IsQuill3();
    bool IsDrum1();
    bool IsBrio5();
    bool IsZRM5A();
    bool IsZRM5B();
    bool IsZRM9();
    bool IsZRM9A();
    bool IsZRM5AII();

    // Other reads and bookkeeping.
    int64_t GetLensInfo(QSDK_LensInformation* out);
    std::string GetLensVersion();
    int64_t GetFoldernameList(long* numFolders, long* currentIndex, long priorityIndex, void* folderInfo);
    int64_t GetCropAreaFrameInfo(_CROP_AREA_FRAME_INFO* out);
    int64_t SetDriveMode(int64_t value);
    int64_t GetDriveMode(int64_t* out);
    bool IsFocusSettingChanging() const { return m_bFocusSettingChanging.load() != 0; }
    void SetFocusSettingChanging(bool changing) { m_bFocusSettingChanging.store(changing ? 1 : 0); }
    void SaveAFModeSetting();

    // Poll list and condition polling. A poll returns 0, -1 (no base condition) or -2
    // (stopped); only a complete one stores its record as the snapshot.
    void SetDeviceKeyMap(const DeviceKeyMap& list);
    DeviceKeyMap GetDeviceKeyMap();
    int32_t GetCameraCondition(KVCAMERA_CONDITION& out, bool cachedOnly, bool scheduled) override;
    bool IsPollingStopRequested() const override;
    bool IsPollingLocked() const { return m_bPollingLocked.load(); }
    // Pairs of calls: the locks are held between them, which the analysis cannot follow.
    void EnterCriticalSectionForPolling() KV_NO_THREAD_SAFETY_ANALYSIS;
    void LeaveCriticalSectionForPolling() KV_NO_THREAD_SAFETY_ANALYSIS;
    // The camera's settings block: 0 or -1, busy tried again every 200 ms to the time-out; and
    // whether a loaded file may go back to the camera (0) or is refused (-1).
    int64_t GetBackupSettings(uint8_t* buffer, long* size, int64_t timeoutMs);
    int64_t SetBackupSettings(uint8_t* buffer, long size, int64_t timeoutMs);
    static int64_t CheckBackupSettingsFile(const uint8_t* data, long size);
    // Backup lock sets by kind 0 to 7, left in the reverse order; other kinds do nothing.
    void CriticalSectionForBackup(uint64_t kind, bool leave) KV_NO_THREAD_SAFETY_ANALYSIS;
    void EnterCriticalSectionForBackup(uint64_t kind) override;
    void LeaveCriticalSectionForBackup(uint64_t kind) override;

    // Value-name tables of the open camera: the focus-point grids its per-model list names
    // (end row only without a camera), and the row position of a value in the table of an SDK
    // get-code (-1 for other codes or a value without a row).
    std::vector<ValueNameItem> MakeNumberFocusPointNames();
    static int32_t GetValueNameTable(int64_t code, int64_t value);

    // The dispatcher's mode, drive-mode and buffer reads, each through the dispatcher's
    // interface asked for the call: 0, or -1 without an open camera.
    int64_t KLR_GetMode(long* value) override;
    int64_t KLR_GetDriveMode(long* value) override;
    int64_t KLR_GetBufferCapacity(long* shootFrames, long* blankFrames) override;

    // The session's calls the tether service makes, through the session interfaces of Init;
    // without them each answers as with no session.
    bool HasSession() override { return m_pKorvLR != nullptr; }
    int8_t IsProfessional() override;
    int64_t SetKorvLROption(uint64_t bits) override;
    int64_t CopySettingsFolder() override;
    int64_t GetDefaultFolder(char* buffer, bool withConditions) override;
    int64_t GetUserDocumentsFolder(char* buffer, bool withConditions) override;
    bool GetExifMediaFileName(const char* path, char* fileName, char* folderName, bool raw) override;
    int8_t IsAppStartLiveView() override;
    int8_t IsAppReStartLiveView() override;
    int64_t SetAppStopLiveView() override;
    int64_t SetAppLiveViewMode(bool running, bool restart) override;
    ShootMode GetShootMode() override;
    int64_t SetShootMode(ShootMode mode) override;
    int32_t GetRawInJpeg(const uint8_t* raw, int64_t rawSize, uint8_t* buffer, int64_t* length) override;
    int8_t GetDummyShoot() override;
    bool IsCanShoot() override;
    int64_t RestoreMFAssistMode() override;
    int64_t ReadProperty(_KORVLR_PROPERTY* record) override;

    // The snapshot.
    void ClearCameraCondition() override;
    void UpdateCameraCondition(const char* name, const DevicePropValue& value);
    void CheckCameraCondition();
    void ResetServiceCameraCondition();

private:
    // A poll's read of one listed name into a record, as the poller makes it.
    void ReadConditionProperty(const char* name, KVCAMERA_CONDITION& out);
    // Keeps the capability cache in step after a complete poll; false when stopped.
    bool UpdateDescCacheAfterPoll(const KVCAMERA_CONDITION& out);
    struct UpkeepBase {
        int64_t aeMode, aperture;
    };
    bool RunUpkeep(const KVCAMERA_CONDITION& out, const UpkeepBase& before);
    // One entry of a write; *written is false when nothing was sent.
    int64_t WriteOneProperty(const std::string& name, DevicePropMap& map, DevicePropValue& value,
                             bool forceModeWritten, bool* written);
    void WriteEntries(DevicePropMap& map, int64_t timeoutMs, bool forceModeWritten);
    // An event to the listeners with the session's camera handle, without the shooting marks.
    void NotifyListeners(int64_t event);
    int64_t FinestFocusPoint();
    // Bit 15 of the release status read from the camera now; never on "Pell-1".
    bool IsReleasingNow();
    bool ReadCurrentAFMode(int64_t* out);
    bool ReadCurrentFocusArea(_FOCUS_AREA* out);
    // SetCanShoot and 105 before a release, SetCanShoot and 106 after it.
    void AnnounceShooting(bool running);
    // The frame of every release around its body: one release at a time (-100 for another),
    // the announce, the owner's shot lock, the end log named after the release.
    int64_t RunRelease(const char* name, bool announce, const std::function<int64_t()>& body);
    // FocusMode written without the write locks; true when the camera took it.
    bool WriteFocusMode(int64_t mode);
    // The owner's image-reading step until an image came, one was dropped, or 5 s passed.
    void WaitNewImage();
    // Live view stopped on the camera and the zoom at 1 around work, as the session marks it.
    void PauseLiveView(int64_t zoomTimeoutMs, const std::function<void()>& work);
    static CKVCameraDependent* MakeCameraDependent(const std::string& model, const std::string& firmware);
    static std::string GetDebugFolder();
    // Delivers one event to every listener once; the last listener's result.
    int64_t FanOut(uint64_t hCamera, int64_t event);
    void PrepareSession();
    // Asks the bundle for the next waiting file: 0 with its RAW flag, -14, or -1.
    int64_t QueryNextImage(uint8_t* raw);
    // The bit of the per-model capability word, with a camera connected.
    bool HasCapability(int bit);
    // A per-model value with a camera connected, else the fallback.
    template <class T>
    T ModelValue(T (*read)(const CKVCameraDependent&), T fallback);
    bool IsProduct(const char* name);
    // Writes the preview's debug copy when the debug folder is a private folder of this user.
    static void WriteDebugPreview(const uint8_t* data, uint64_t size);

    std::atomic<uint8_t> m_bLiveViewZoomDisabled{0};
    kvcamera::RankedLock m_csShootOwner{kvcamera::LockRank::Leaf, "ownership lock"};
    uint8_t m_bShootOwner = 0;
    std::atomic<bool> m_bAFSForHalfPress{false};
    std::atomic<uint8_t> m_bShootModeFlag{0};
    uint8_t m_bInitialized = 0;
    int64_t m_lInitResult = -1;
    IKorvLR* m_pKorvLR = nullptr;                 // interface type 2
    IKorvLR_Property* m_pKorvLRProperty = nullptr;  // interface type 1
    std::atomic<CCameraData*> m_pCurrentImage{nullptr};
    // Focus-setting store (the part the bookkeeping copies).
    kvcamera::RankedLock m_csFocusMap{kvcamera::LockRank::Leaf, "focus-setting lock"};
    int64_t m_lSavedAFMode = 32769;
    int64_t m_lSavedAFModeOfMode[5] = {};
    int64_t m_lSavedAFModeCopy = 32769;
    int64_t m_lSavedAFModeOfModeCopy[5] = {};
    int64_t m_lSavedNumberFocusPoint = 2;
    _FOCUS_AREA m_stSavedFocusArea{};
    int64_t m_lFocusSizeBeforeLimit = -1;
    _FOCUS_AREA m_stSavedFocusAreaOfMode[5] = {};
    DevicePropMap m_mapAppliedFocusSetting;
    _FOCUS_AREA m_stLastFocusArea{};
    // 32769 while AF-S stands in for AF-C; 1 otherwise.
    std::atomic<int64_t> m_lRememberedFocusMode{1};
    std::shared_ptr<CKVCameraDependent> m_pCameraDependent;
    kvcamera::RankedLock m_csCameraDependent{kvcamera::LockRank::Leaf, "per-model pointer lock"};
    kvcamera::RankedLock m_csEventCallback{kvcamera::LockRank::Leaf, "listener lock"};
    std::vector<EventCallbackInfo> m_EventCallbacks;
    // The listeners' calls in progress, by key, for RemoveEventCallback to wait out.
    kvcamera::CallGate m_EventCalls;
    std::atomic<CKVCameraOwner*> m_pOwner;
    std::atomic<uint8_t> m_bFocusSettingChanging{0};
    KorvLRCriticalSection m_csSessionStart;

    // Poll-stop lock, flag raised, backup lock 0 (a running poll ends at its next check), flag
    // cleared; and back.
    void StopPolling() KV_NO_THREAD_SAFETY_ANALYSIS;
    void ResumePolling() KV_NO_THREAD_SAFETY_ANALYSIS;
    void CopySnapshot(KVCAMERA_CONDITION& out);
    // The poll list; descriptor builds hold its lock while they wait, so the snapshot has a
    // leaf lock of its own for whole-record copies and patches.
    kvcamera::RankedLock m_csPollList{kvcamera::LockRank::PollList, "poll-list lock"};
    DeviceKeyMap m_PollList;
    kvcamera::RankedLock m_csCondition{kvcamera::LockRank::Leaf, "snapshot lock"};
    KVCAMERA_CONDITION m_CameraCondition;
    // What the next upkeep compares with when polls stored the snapshot without one (under
    // the snapshot lock; cleared with the snapshot).
    bool m_upkeepOwed = false;
    UpkeepBase m_upkeepBase{};
    kvcamera::RankedLock m_csPollStop{kvcamera::LockRank::PollStop, "poll-stop lock"};
    kvcamera::RankedLock m_csBackup[4] = {{kvcamera::LockRank::Backup0, "backup lock 0"},
                                          {kvcamera::LockRank::Backup1, "backup lock 1"},
                                          {kvcamera::LockRank::Backup2, "backup lock 2"},
                                          {kvcamera::LockRank::Backup3, "backup lock 3"}};
    std::atomic<bool> m_bPollStop{false};
    std::atomic<bool> m_bPollingLocked{false};

    // The capability cache.
    kvcamera::RankedLock m_csCapInfo{kvcamera::LockRank::CapabilityCache, "capability-cache lock"};
    DeviceMap<DeviceCapInfo*> m_CapInfoCache KV_GUARDED_BY(m_csCapInfo);
    // The zoom last set on the camera.
    std::atomic<int64_t> m_lThroughImageZoom{1};
    // DriveMode and Mode caches, under a leaf lock of their own.
    kvcamera::RankedLock m_csDriveMode{kvcamera::LockRank::Leaf, "DriveMode cache lock"};
    int64_t m_lDriveMode = -1;
    std::vector<int64_t> m_DriveModeValues;
    std::vector<std::string> m_DriveModeNames;
    std::vector<int64_t> m_ModeValues;
    std::vector<std::string> m_ModeNames;
};

namespace kvcamera {
// The camera object's polling section for one scope, when asked; left on every path out,
// exceptions included.
class PollingHeld {
public:
    explicit PollingHeld(CKVCamera* camera, bool take = true) : camera_(take ? camera : nullptr) {
        if (camera_) camera_->EnterCriticalSectionForPolling();
    }
    ~PollingHeld() {
        if (camera_) camera_->LeaveCriticalSectionForPolling();
    }
    PollingHeld(const PollingHeld&) = delete;
    PollingHeld& operator=(const PollingHeld&) = delete;

private:
    CKVCamera* camera_;
};
}  // namespace kvcamera

// The camera-condition file: the main exposure and focus settings of a value map as a
// profile text file, and back into a map ready for writing.
void SaveCameraConditionFile(const char* path, const QSDK_DeviceInformation& info, const DevicePropMap& values);
void LoadCameraConditionFile(const char* path, DevicePropMap& values);
int WriteConditionLong(const char* section, const char* key, int64_t value, const char* path);
