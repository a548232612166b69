#pragma once
// The camera-controls controller: the one instance behind the exposure, white-balance and focus
// controls, which the title bar, the live-view switch, the set-up, sequential-shooting and
// focus-setting controllers also call.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kvcamera/KVEventCodes.h"
#include "kvcontrollers/KVTController.h"
#include "qsdk/QSDK.h"

namespace kvcamera {
class PollingHeld;
}

// One cell of the 19 x 19 white-balance shift grid, in view units.
struct WBShiftCellInfo {
    float x, y, width, height;
    float centerX, centerY;
    int32_t shiftR, shiftB;
};

// The selected shift and its marker square.
struct WBShiftSelectPosition {
    int64_t r, b;
    float x, y, width, height;
};

// The lens a focus preset was stored with (kept as the camera reports it).
struct KVTLensInfo {
    uint8_t bytes[164];
};

class KVTCtrlCamera : public KVTController {
public:
    static constexpr int32_t kWBShiftCells = 361;

    KVTCtrlCamera();
    ~KVTCtrlCamera() override;
    // The instance, created on first use (reference count 1).
    static KVTCtrlCamera* GetInstance();
    // EnableControl or HideControl of the instance, if one exists.
    static void EnableInstance();
    static void HideInstance();

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    void HideControl() override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;
    void RegisterProperties() override;

    // The running series (bracketing or time lapse), not owned; a change raises 0x4001.
    void SetRunningSequence(KVTController* controller);
    KVTController* GetRunningSequence() const { return m_pRunningSequence.load(); }
    bool IsRunningSequenceBracketing();

    // Single descriptors: with live view stopped and the zoom at 1 around the read.
    int64_t UpdateDevicePropDesc(const char* name);
    void ReloadDevicePropDesc(const char* name);
    void ReloadAllDevicePropDescs();
    void InvalidateCachedValue(const char* name);
    int64_t ResetFocusLimiterState();

    // Exposure.
    KVT_PROPERTY(ShutterSpeed, "ShutterSpeed", KVT_REREADING | KVT_FETCHING | KVT_GUARDED)
    void GetShutterSpeedIndexRange(long* min, long* max) { GetDevicePropRange("ShutterSpeed", min, max); }
    KVT_PROPERTY(Aperture, "Aperture", KVT_FETCHING | KVT_GUARDED)
    void GetApertureIndexRange(long* min, long* max) { GetDevicePropRange("Aperture", min, max); }
    KVT_PROPERTY(Sensitivity, "Sensitivity", KVT_FETCHING | KVT_GUARDED)
    void GetExposureBiasIndexRange(long* min, long* max);
    long GetExposureBiasMaxIndex();
    long GetExposureBiasIndex();
    void SetExposureBiasByIndex(long index);
    void SetExposureBias(long value) { SetProp("ExposureBias", value, true); }
    long GetMode() { return GetPropLong("Mode", false); }
    std::string GetModeString() { return GetPropString("Mode", false); }
    std::vector<std::string> GetModeNames();
    std::vector<long> GetModeValues();
    KVT_PROPERTY_READ(AEMode, "AEMode", KVT_FETCHING)
    void SetAEMode(long aeMode, bool controlsOff);
    void SetAEModeP() { WriteAEModeUnchecked(6); }
    void SetAEModeS() { WriteAEModeUnchecked(4); }
    void SetAEModeA() { WriteAEModeUnchecked(3); }
    void SetAEModeM() { WriteAEModeUnchecked(1); }
    KVT_PROPERTY_READ(MeteringMode, "MeteringMode", KVT_FETCHING)
    KVT_PROPERTY_READ(DynamicRange, "DynamicRange", KVT_FETCHING)
    KVT_PROPERTY_READ(FocusMode, "FocusMode", KVT_FETCHING)
    long GetFocusScaleUnit() { return GetPropLong("FocusScaleUnit", false); }

    bool IsShutterSpeedSetByCommandDial();
    bool IsExposureBiasSetByCommandDial();
    bool IsSensitivitySetByCommandDial();
    bool IsApertureSetByCommandDial();

    static int64_t PackModeAndAEMode(int64_t mode, int64_t aeMode) {
        return static_cast<int64_t>((static_cast<uint32_t>(mode) << 16) | (static_cast<uint32_t>(aeMode) & 0xFFFF));
    }
    static int64_t UnpackMode(int64_t packed) { return (packed >> 16) & 0xFFFF; }
    static int64_t UnpackAEMode(int64_t packed) { return packed & 0xFFFF; }
    void SetModeAndAEMode(long mode, long aeMode);

    // White balance.
    KVT_PROPERTY(WBMode, "WBMode", KVT_FETCHING | KVT_GUARDED)
    KVT_PROPERTY(WBColorTemp, "WBColorTemp", KVT_REREADING_VALUE | KVT_REREADING | KVT_FETCHING | KVT_GUARDED)
    void GetWBTune(long* r, long* b);
    std::string GetWBTuneString();
    void SetWBTune(long r, long b);
    bool IsWBShiftAvailable();
    void InitWBShiftCells(float x, float y, float width, float height);
    int32_t FindWBShiftCell(double px, double py);
    int32_t FindWBShiftCellByShift(long r, long b);
    WBShiftSelectPosition* SetWBShiftSelectPosition(long r, long b);
    const WBShiftCellInfo* GetWBShiftCells() const { return m_pWBShiftCells; }
    int32_t GetWBShiftCellCount() const { return m_lWBShiftCellCount; }
    // The marker last placed, null before the first SetWBShiftSelectPosition.
    const WBShiftSelectPosition* GetWBShiftSelectPosition() const { return m_pWBShiftSelectPosition; }
    // The property of a custom white-balance mode (0x8008 to 0x800C), or null.
    static const char* CustomWBModeName(long mode);
    long GetCustomWBMode(long mode, _CUSTOM_WB_MODE* record);
    long SetCustomWBMode(long mode, const _CUSTOM_WB_MODE& record);
    long GetCustomWBSize(long mode);
    long GetCustomWBSizeCount();
    long GetCustomWBSizeIndex(long size);
    void SetCustomWBSize(long mode, long size);
    long ShootCustomWB(long mode, const _CUSTOM_WB_MODE& record);
    void SetCustomWBAreaSetting(bool start);

    // Focus limiter.
    int64_t GetFocusLimiter(_SDK_FOCUS_LIMITER_INDICATOR* indicator, int64_t range[2]);
    void SetFocusLimiterPos(int64_t limit);
    void UpdateFocusLimiterMode(int64_t mode);
    void UpdateFocusLimiterDisplay(bool indicatorChanged);
    int64_t GetFocusLimiterMode() const { return m_lFocusLimiterMode.load(); }
    int64_t GetAFLockBit() const { return m_lAFLockBit.load(); }
    _SDK_FOCUS_LIMITER_INDICATOR GetFocusLimiterIndicator();
    bool IsLimiterPanelFixed() const { return m_bLimiterPanelFixed.load(); }
    bool IsLimiterMarkerFixed() const { return m_bLimiterMarkerFixed.load(); }
    bool IsLimiterUpdateSuspended() const { return m_bLimiterUpdateSuspended.load(); }

    // Release, bulb exposure and series; the view picks among them with the predicates.
    int64_t Shoot();
    int64_t EndShooting(bool cancel);
    void ShootCancel();
    bool IsShootCancelSupported();
    bool IsBulbMode();
    bool IsSequenceShooting();
    bool IsShootModeNone() { return ShootMode() == KVCAMERA_SHOOTMODE_NONE; }
    bool IsShootModeNormal() { return ShootMode() == KVCAMERA_SHOOTMODE_NORMAL; }
    bool IsShootModeBulb() { return ShootMode() == KVCAMERA_SHOOTMODE_BULB; }
    bool IsShootModeSequential();
    void ClearShootMode();
    bool IsLiveViewStoppedForShoot() const { return m_bLiveViewStoppedForShoot.load(); }
    // The instance's flag without making an instance: false while there is none.
    static bool IsInstanceLiveViewStoppedForShoot();

    // Lock buttons and one-push AF.
    int64_t GetReleaseStatus(bool cachedOnly);
    bool IsAFLocked();
    bool IsAELocked();
    bool IsWBLocked();
    void ToggleAFLock() { ToggleLock(LockKind::AF); }
    void ToggleAELock() { ToggleLock(LockKind::AE); }
    void ToggleWBLock() { ToggleLock(LockKind::WB); }
    void ExecAF();
    // Releases an active AF or AE lock; false when one stays locked.
    bool UnlockAFAELock();

    // Focus mode, the temporary finest grid, manual focus and the presets (slots 1 to 3).
    void SetFocusMode(int64_t mode);
    void ForceSinglePointForZoom();
    void SetTemporaryFocusPoint25X(bool to25, bool zoomed);
    void MoveFocusPos(int32_t step);
    bool SetFocusPosPreset(int32_t slot);
    bool IsFocusPosPresetSet(int32_t slot);
    void MoveToFocusPosPreset(int32_t slot);
    // The distance of a manual-focus step from entries 2 to 7 of the FocusPos range block;
    // false for a step without a distance or one that does not fit in 64 bits.
    static bool FocusMoveDistance(int32_t step, const int64_t (&range)[8], int64_t* distance);
    // The finer focus-point grid is set for the moment.
    bool IsTempFocusPointGrid() const { return m_bTempFocusPointGrid.load(); }

private:
    enum class LockKind { AF, AE, WB };
    using PollingHeld = kvcamera::PollingHeld;
    void ToggleLock(LockKind kind);
    // Parts of the release paths.
    int64_t ShootOnePicture(bool live);
    int64_t ShootBulbStart(bool live);
    void SwitchBulbPriorityBack(bool extended);
    void SetSessionShootMode(int64_t mode);
    bool IsAppLiveViewRunning();
    int64_t SavedZoom();
    // The live-view controller's stop after a failed restore.
    void StopOnFailure();
    static void ClearShortcutBusy();
    // One long value read through the camera object; false when not valid.
    bool ReadLong(const char* name, bool cachedOnly, int64_t* out);
    // One long value written; the entry's status.
    int64_t WriteLong(const char* name, int64_t value, bool notify, long timeoutMs);
    void RegisterLink();
    void DeleteLink();

private:
    void ReloadCaches();
    void LimiterUpdateOn101();
    void LimiterReleaseEvent(bool start);
    bool LimiterEventsApply();
    // Reads "FocusLimiter" from the camera; when pass(status), stores it everywhere and tells
    // the view.
    template <class Pass>
    void RereadFocusLimiter(Pass pass);
    void SetIndicator(const _SDK_FOCUS_LIMITER_INDICATOR& v);
    void WriteAEModeUnchecked(long aeMode);
    bool CommandDialField(int64_t _COMMAND_DIAL_STATUS::*field);
    // A descriptor from the allowed-value cache, fetched when missing; copied out.
    bool FetchDescriptor(const char* name, DeviceCapInfo* out);
    int64_t ShootMode();
    int32_t LiveviewZoom();
    // The restore's fallback: the live view stopped, the zoom back at 1.
    void ZoomReset();

    int32_t m_lWBShiftCellCount = -1;
    WBShiftSelectPosition* m_pWBShiftSelectPosition = nullptr;
    WBShiftCellInfo* m_pWBShiftCells = nullptr;
    std::atomic<KVTController*> m_pRunningSequence{nullptr};
    bool m_bLiveViewRunningForBulb = false;
    int64_t m_lZoomBeforeShoot = 1;
    std::atomic<bool> m_bLiveViewStoppedForShoot{false};
    // The presets: stored by a background block, read by the view's refresh on the main thread.
    mutable std::mutex m_csPresets;
    int64_t m_lFocusPos[3] = {};
    KVTLensInfo m_LensInfo[3] = {};
    // Written by the event thread and background blocks, read by the view.
    std::atomic<int64_t> m_lFocusLimiterMode{-1};
    std::atomic<int64_t> m_lAFLockBit{-1};
    std::mutex m_csIndicator;
    _SDK_FOCUS_LIMITER_INDICATOR m_FocusLimiterIndicator{};
    std::atomic<bool> m_bLimiterPanelFixed{false};
    std::atomic<bool> m_bLimiterMarkerFixed{false};
    std::atomic<bool> m_bLimiterUpdateSuspended{false};
    // The camera object has no place for it: set while the finer grid stands in.
    std::atomic<bool> m_bTempFocusPointGrid{false};
    // What the focus controllers reach of this one, registered for the instance.
    struct Link;
    Link* m_pLink = nullptr;
};
