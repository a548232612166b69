#pragma once
// The picture laid over the live image: path, shown, opacity, scale, rotation, offsets and its
// hand tool. The pane and the live view read the members directly.
#include <atomic>

#include "kvcontrollers/KVTController.h"

class KVTCtrlOverlaySetting : public KVTController {
public:
    static constexpr size_t kPathSize = 10240;

    KVTCtrlOverlaySetting();
    ~KVTCtrlOverlaySetting() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    void RegisterProperties() override;
    // Values restored from the settings file are brought into the setters' ranges.
    void RestoreProperty() override;

    // False, keeping the old path, for a path that does not fit the field.
    bool SetOverlayImagePath(const char* path);
    void SetOverlayAlphaVal(int32_t value);
    void SetOverlayScaleVal(int32_t value);
    void SetOverlayRotateVal(int32_t value);
    void SetOverlayMoveVerticalVal(int32_t value);
    void SetOverlayMoveHorizontalVal(int32_t value);
    void SetOverlayMoveVal(int32_t vertical, int32_t horizontal);
    void ShowOverlayImage();
    void HideOverlayImage();
    void StartHandTool();
    void EndHandTool();
    void ResetOverlay();

    char m_OverlayImagePath[kPathSize] = {};
    std::atomic<bool> m_OverlayImageOn{false};
    std::atomic<int32_t> m_OverlayAlphaVal{50};
    std::atomic<int32_t> m_OverlayScaleVal{100};
    std::atomic<int32_t> m_OverlayRotateVal{0};
    std::atomic<int32_t> m_OverlayMoveVerticalVal{0};
    std::atomic<int32_t> m_OverlayMoveHorizontalVal{0};
    std::atomic<bool> m_bHandTool{false};
};
