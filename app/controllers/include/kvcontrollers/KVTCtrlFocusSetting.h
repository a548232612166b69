#pragma once
// The focus-setting controller: the focus section of the detail settings and the partner of the
// AF-area view. Focus mode, AF mode, focus-point grid, face/eye detection and focus limiter
// with their allowed values; the focus sizes and their stepping; the focus area with its zone
// clamp and its display on the live view; and the setters that keep the camera's prepared focus
// state while live view runs magnified.
#include <atomic>
#include <optional>

#include "kvcamera/KVEventCodes.h"
#include "kvcontrollers/KVTController.h"

class KVTCtrlFocusSetting : public KVTController {
public:
    KVTCtrlFocusSetting();
    ~KVTCtrlFocusSetting() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    bool IsAvailable(long priorityMode, const QSDK_DeviceInformation& info) override;
    void SetShowCtrl(bool shown) override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& pollList) override;

    // Properties.
    KVT_PROPERTY_READ(FocusMode, "FocusMode", KVT_PLAIN)
    void SetFocusMode(long value);
    long GetAFMode();
    std::string GetAFModeString();
    KVT_PROPERTY_LISTS(AFMode, "AFMode", KVT_PLAIN)
    void SetAFMode(long value);
    long GetNumberFocusPoint();
    std::string GetNumberFocusPointString();
    KVT_PROPERTY_LISTS(NumberFocusPoint, "NumberFocusPoint", KVT_PLAIN)
    void SetNumberFocusPoint(long value);
    // Names and values are the combined face/eye list where it was built.
    KVT_PROPERTY(FaceEyeDetectionSetting, "FaceEyeDetectionSetting", KVT_PLAIN)
    KVT_PROPERTY(FaceDetectionSetting, "FaceDetectionSetting", KVT_PLAIN)
    KVT_PROPERTY_READ(FocusLimiterMode, "FocusLimiterMode", KVT_PLAIN)
    void SetFocusLimiterMode(long value);

    // Re-reads the focus-setting store from the camera and prepares the camera again. An AF
    // mode to keep stands in for the one read back (the camera holds the prepared mode then).
    void RefreshPreparedFocusState(std::optional<int64_t> keepAFMode = std::nullopt);

    // Face and eye detection as one code: face * 16 + eye.
    long MakeFaceDetectionList();

    // Focus sizes of single-point (0x8001) and zone (0x8002) AF.
    long GetFocusSizeCount(long afMode);
    long GetFocusSizeIndex(long afMode, long size);
    long GetFocusSizeByIndex(long afMode, long index);
    long GetMaxFocusSize();
    long GetMinFocusSize();
    long StepFocusSize(long afMode, long size, bool larger, long* result);
    bool IsSameFocusSizeRange();
    long UpdateDeviceCapInfo(const char* name);

    // Focus area.
    _FOCUS_AREA GetFocusAreaDirect();
    long GetFocusAreaSize();
    void SetFocusArea(long size);
    void ClampZoneFocusPosition(int64_t* x, int64_t* y, long size);
    void ShowFocusArea();
    void HideFocusArea();
    bool IsFocusAreaShown() const { return m_bFocusAreaShown.load(); }
    // The live view calls it when it stops live view during focus-area setting.
    virtual void NotifyFocusAreaHidden();

    bool IsPell1();
    bool IsFocusLimiterSupported();
    void GetFocusSizeZoneCells(long size, int64_t* h, int64_t* v);

private:
    // The allowed sizes of an AF mode; none for other modes or without descriptor.
    std::optional<std::vector<int64_t>> FocusSizes(long afMode);
    bool HasDescriptor(const char* name);
    long CachedLong(const char* name);
    // Live view runs, the focus area is not shown and the zoom is beyond the camera's limit.
    bool IsZoomed();
    bool IsSessionLiveView();
    int64_t ThroughImageZoom();
    // A one-entry write; its status.
    int64_t Write(const char* name, const DevicePropValue& value, bool notify, long timeoutMs);
    // Live view back at zoom z (z 1: no zoom change); on a failed change (or an earlier
    // failure) the view falls back to 100 and the camera to 1.
    void RestoreLiveView(int64_t z, int64_t zoomMs, int64_t startMs, bool startAfterFailedZoom, bool failedBefore);
    // The magnified AF-mode and grid change: settings back, write, store, prepared again.
    int64_t ChangeMagnified(const char* name, long value, int64_t z);
    void SendAreaEvent(uint64_t code);
    std::string TextOf(const char* name, long value);

    std::atomic<bool> m_bFocusAreaShown{false};
    std::atomic<bool> m_bJustShown{false};
};
