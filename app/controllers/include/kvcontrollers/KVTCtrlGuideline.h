/*
 * Two independent controllers keep the overlay's settings apart from its geometry. One holds the
 * on/off flag and the colour, both readable from another thread without a lock. The other holds
 * the rectangle, the line ratios, the zoom and pan values and the selected line, and hands out its
 * rectangle and line coordinates as copies.
 */
#pragma once
// The guidelines over the live image: the on/off switch and colour (assist tools), and the
// guideline view's rectangle, movable lines and rule-of-thirds lines.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kvcamera/KVValueNames.h"
#include "kvcontrollers/KVTController.h"

class KVTCtrlGuideline : public KVTController {
public:
    KVTCtrlGuideline();
    ~KVTCtrlGuideline() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;
    void RegisterProperties() override;

    void ShowGuideline();
    void HideGuideline();
    bool IsGuidelineOn() const { return m_GuidelineOn; }
    void SetGuidelineColor(int64_t colour);
    int64_t GetGuidelineColor() const { return m_CurrentGidelineColor; }
    std::vector<std::string> GetGuidelineColorNames();
    std::vector<int64_t> GetGuidelineColorValues();
    std::string GetGuidelineColorString();

    // The colour table, its texts filled once at start and read-only afterwards.
    static const std::vector<ValueNameItem>& ColorTable();

private:
    // Switch and colour are separate atomics, so a reader that takes both can see a new switch
    // with the old colour.
    std::atomic<bool> m_GuidelineOn{false};
    std::atomic<int64_t> m_CurrentGidelineColor{0xFFFF00};
};

class KVTCtrlGuidelineView : public KVTController {
public:
    struct Rect {
        double x, y, w, h;
    };

    KVTCtrlGuidelineView();

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void RegisterProperties() override;
    void GetReferenceCameraPropKeys(DeviceKeyMap& keys) override;

    void SetDefaultGuidelinePos();
    void SetGuidelineRect(double x, double y, double w, double h);
    bool IsGuidelineRectChanged(double x, double y, double w, double h);
    void SetGuidelineOffset(double px, double py);
    double GetVerticalGuidelinePos();
    double GetHorizontalGuidelinePos();
    int32_t HitTestGuideline(double x, double y);
    void SelectGuideline(double x, double y);
    void MoveGuideline(double dx, double dy);
    // Zero means no line is selected, which is also the initial state.
    void ClearSelectedGuideline() { m_nSelected = 0; }
    int32_t GetSelectedGuideline() const { return m_nSelected; }

    Rect GetGuidelineRect();
    // The four rule-of-thirds segments, x1, y1, x2, y2 each.
    std::vector<double> GetThirdsLines();

private:
    // The vectors and doubles below are not atomic, so reading them while another thread writes
    // needs this lock; m_nSelected does not.
    std::mutex m_csGeometry;
    std::vector<double> m_Rect = std::vector<double>(4);
    // Four segments of four coordinates: segment n, counted from 0, starts at index 4n, so the
    // third starts at 8.
    std::vector<double> m_Thirds = std::vector<double>(16);
    double m_GuidelineHStartPosRatio = 0.5;
    double m_GuidelineVStartPosRatio = 0.5;
    double m_dZoomFactor = 1.0;
    std::atomic<int32_t> m_nSelected{0};
    double m_dPanX = 0, m_dPanY = 0;
};
