#pragma once
// The focus-limiter strip over the live view: the distance gauge, the bar of the focus position
// and depth of field, the bar of the limited range with the A and B flags, and the two buttons
// that set A or B to the focus position, each with its distance.
//
// Bound to the shared camera-controls controller, which the camera controls relay; the relayed
// calls come on any thread, read the camera there and move every view change to the main
// queue. The two timers are the kit's, made and stopped on the main thread only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "controls/imagebuttons.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvui/animation.h"
#include "kvui/controls.h"
#include "kvui/view.h"

// Positions 0 to 1024 across the bar.
double KVTLimiterBarX(int64_t position, double width);

class FocusPointView : public kvui::View {
public:
    explicit FocusPointView(const kvui::Rect& frame);
    void initialize();
    void setFocusPointCurrentDofNearDofFar(bool draw, int64_t current, int64_t dofNear, int64_t dofFar);
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    bool isDrawing() const { return m_bDraw; }
    int64_t current() const { return m_lCurrent; }
    int64_t nearPos() const { return m_lNear; }
    int64_t farPos() const { return m_lFar; }

    static constexpr kvui::Color kDepth{0, 0, 255, 255}, kCurrent{255, 255, 255, 255};

private:
    bool m_bDraw = false;
    int64_t m_lCurrent = 0, m_lNear = 0, m_lFar = 0;
};

class FocusRangeView : public kvui::View {
public:
    explicit FocusRangeView(const kvui::Rect& frame);
    void initialize();
    void setRangePosNearPosFarIsValid(bool draw, int64_t posNear, int64_t posFar, bool valid);
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    bool isDrawing() const { return m_bDraw; }
    int64_t nearPos() const { return m_lNear; }
    int64_t farPos() const { return m_lFar; }
    bool isValid() const { return m_bValid; }

    static constexpr kvui::Color kValid{255, 255, 0, 255}, kInvalid{255, 12, 0, 255};

private:
    bool m_bDraw = false;
    int64_t m_lNear = 0, m_lFar = 0;
    bool m_bValid = false;
};

class FocusLimiterView : public NSBaseView {
public:
    explicit FocusLimiterView(const kvui::Rect& frame);
    ~FocusLimiterView() override;
    void initializeController();
    // The layout for a window kind (2 the small one).
    void resize(int64_t kind);
    int64_t layoutState() const { return m_windowType.load(); }

    // What the camera controls relay, from any thread.
    using NSBaseView::update;
    void update();
    void updateBufferCapacity();
    void forcedShowPanel();
    void changeShowPanel();
    void temporaryShowPanel();
    void forcedShowMarker(int64_t marker);
    void temporaryShowMarker();
    void setEnableSetting(bool enable);

    // Button actions: A (1) or B (2) set to the focus position on a worker.
    void disPushBtnFocusLimiterA();
    void disPushBtnFocusLimiterB();

    // "∞ ft" for 16777215, else the metres or feet with one decimal and the unit.
    static std::string GetLabelStringScaleUnit(int64_t distance, const std::string& unit);

    kvui::ImageView* scaleGaugeView() const { return scaleGaugeView_; }
    FocusPointView* focusPointView() const { return focusPointView_; }
    kvui::View* lineView() const { return lineView_; }
    FocusRangeView* focusRangeView() const { return focusRangeView_; }
    kvui::ImageView* markerAView() const { return markerAView_; }
    kvui::ImageView* markerBView() const { return markerBView_; }
    tethrix::controls::CButton* btnFocusLimiterA() const { return btnA_; }
    tethrix::controls::CButton* btnFocusLimiterB() const { return btnB_; }
    kvui::TextField* lblFocusLimiterA() const { return lblA_; }
    kvui::TextField* lblFocusLimiterB() const { return lblB_; }
    int64_t scaleUnit() const { return m_scaleUnit.load(); }
    int64_t lastSelectMarker() const { return m_lastSelectMarker; }
    // Main thread: whether a timer runs.
    bool panelTimerRunning() const { return m_timerPanelShow != nullptr; }
    bool markerTimerRunning() const { return m_timerPanelMarker != nullptr; }

    static constexpr double kShowSeconds = 3.0;
    static constexpr int64_t kInfinity = 0xFFFFFF;

private:
    KVTCtrlCamera* cameraController() const { return static_cast<KVTCtrlCamera*>(kvtController()); }
    bool small() const { return m_windowType.load() == 2; }
    // Main thread.
    void UpdateScaleGauge();
    void UpdateMarkerPosition();
    void UpdateMarkerImage();
    void ResetTimerPanelShow();
    void ResetTimerMarkerShow();
    void FirePanelHide();
    void FireMarkerHide();
    void bringToFront(kvui::View* v);
    void pushLimit(int64_t limit);
    void applyButtonPictures();

    kvui::ImageView* scaleGaugeView_;
    FocusPointView* focusPointView_;
    kvui::View* lineView_;
    FocusRangeView* focusRangeView_;
    kvui::ImageView* markerAView_;
    kvui::ImageView* markerBView_;
    tethrix::controls::CButton* btnA_;
    tethrix::controls::CButton* btnB_;
    kvui::TextField* lblA_;
    kvui::TextField* lblB_;

    std::atomic<int64_t> m_windowType{0};
    std::atomic<int64_t> m_scaleUnit{0};
    int64_t m_lastSelectMarker = 0;  // main thread
    // The indicator as last read validly, for placing the flags; main thread.
    _SDK_FOCUS_LIMITER_INDICATOR m_indicator{};
    std::shared_ptr<kvui::Timer> m_timerPanelShow, m_timerPanelMarker;
};
