#pragma once
// A slider drawn from track and knob pictures, with optional end buttons that set its minimum
// or maximum. Its stored settings are plain properties.
#include <cstdint>

#include "controls/imagebuttons.h"
#include "kvui/controls.h"

namespace tethrix::controls {

class TexturedLinearSliderProgressCell : public kvui::Cell {
public:
    bool isPressed() const { return pressed_; }
    int32_t trackHeight() const { return trackHeight_; }
    // The tall-track flag: any value but 0 makes the track a point higher.
    void setTrackHeight(int32_t h) { trackHeight_ = h; }
    ControlSize controlSize() const { return ControlSize::Regular; }
    void setControlSize(ControlSize) {}
    // The slider never shows tick marks.
    int numberOfTickMarks() const { return 0; }
    void setNumberOfTickMarks(int) {}
    bool usesCustomTrackImage() const { return true; }
    bool showsFocusRing() const { return focusRing_; }
    void setShowsFocusRing(bool on) { focusRing_ = on; }

    // Where the parts land for a bar or knob rectangle (flipped).
    kvui::Rect trackRectForBar(const kvui::Rect& bar) const;
    kvui::Rect knobImageRect(const kvui::Rect& knob) const;
    void drawBarInside(kvui::DrawContext& ctx, const kvui::Rect& bar, bool flipped, bool enabled);
    void drawKnob(kvui::DrawContext& ctx, const kvui::Rect& knob);
    void drawWithFrameInView(kvui::DrawContext& ctx, const kvui::Rect& frame, kvui::Control& control) override;
    void startTracking(kvui::Control&) override { pressed_ = true; }
    void stopTracking(kvui::Control&) override { pressed_ = false; }

    struct Pictures {
        kvui::Image left, center, right, knob;
    };
    static const Pictures& pictures();

private:
    bool pressed_ = false;
    int32_t trackHeight_ = 0;
    bool focusRing_ = false;
};

class TexturedLinearSliderProgress : public kvui::Slider {
public:
    explicit TexturedLinearSliderProgress(const kvui::Rect& frame = {});
    TexturedLinearSliderProgressCell& sliderCell() const { return *cell_; }
    int32_t trackHeight() const { return cell_->trackHeight(); }
    void setTrackHeight(int32_t h);
    // 0 none, 2 picture-size buttons, 3 speaker buttons; others are kept and show none.
    int32_t indicatorIndex() const { return indicatorIndex_; }
    void setIndicatorIndex(int32_t n);
    kvui::Button* minButton() const { return minButton_; }
    kvui::Button* maxButton() const { return maxButton_; }
    void setMinButton(kvui::Button* b);
    void setMaxButton(kvui::Button* b);
    void setSliderToMinimum();
    void setSliderToMaximum();
    // The rectangle the cell draws in: the bounds less the end buttons' room.
    kvui::Rect sliderCellRect() const;
    // The knob rectangle within the cell rectangle.
    kvui::Rect cellKnobRect() const;
    void setFrame(const kvui::Rect& frame) override;
    kvui::View* hitTest(kvui::Point pointInSuperview) override;
    void setEnabled(bool on) override;
    void scrollWheel(const kvui::Event& e) override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    struct Pictures {
        kvui::Image speakerQuiet, speakerLoud, photoSmall, photoLarge;
    };
    static const Pictures& pictures();

private:
    void placeEndButtons();
    void dropButton(kvui::Button*& b);
    std::shared_ptr<TexturedLinearSliderProgressCell> cell_;
    int32_t indicatorIndex_ = 0;
    kvui::Button* minButton_ = nullptr;
    kvui::Button* maxButton_ = nullptr;
};

}  // namespace tethrix::controls
