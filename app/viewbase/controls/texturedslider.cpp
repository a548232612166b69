/*
 * Draws a slider from pictures and manages the two optional buttons at its ends. The slider owns
 * the geometry: sliderCellRect takes the buttons' room off the bounds, cellKnobRect places the
 * knob inside that, and the cell asks for both when it draws. indicatorIndex_ decides whether room
 * is kept and where buttons sit, so it must be up to date before placeEndButtons runs. The end
 * buttons, like the scroll wheel, set the value first and then send the action.
 */
#include "controls/texturedslider.h"

#include <cmath>

namespace tethrix::controls {

using kvui::Image;
using kvui::Rect;

namespace {
// Nearest whole point, halves away from zero, in single precision.
double nearest(double v) { return double(std::round(float(v))); }
bool showsButtons(int32_t n) { return n == 2 || n == 3; }
}  // namespace

// ---- Cell

const TexturedLinearSliderProgressCell::Pictures& TexturedLinearSliderProgressCell::pictures() {
    // Loaded on first use and shared by all cells. A picture that fails to load is skipped when
    // drawing.
    static const Pictures p{Image::imageNamed("linearTrackLeft.png"), Image::imageNamed("linearTrackCenter.png"),
                            Image::imageNamed("linearTrackRight.png"), Image::imageNamed("knobImage.png")};
    return p;
}

// The track starts 5 points in and ends 4 points short of the bar's right edge: a bar from 0 to
// 100 gives a track from 5 to 96. Its height comes from the centre picture, not from the bar.
Rect TexturedLinearSliderProgressCell::trackRectForBar(const Rect& bar) const {
    double H = pictures().center.size().height + (trackHeight_ != 0 ? 1 : 0);
    return {bar.minX() + 5, bar.minY() + nearest((bar.size.height - H) / 2), bar.size.width - 9, H};
}

Rect TexturedLinearSliderProgressCell::knobImageRect(const Rect& k) const {
    kvui::Size s = pictures().knob.size();
    // The corner is the picture's bottom-left in the flipped control.
    double x = k.minX() + nearest((k.size.width - s.width) / 2);
    // Measured from the lower edge, with one more point down for the normal track. A knob
    // rectangle at 0, 20 high, with a picture 15 high rounds 2.5 to 3, so the bottom is 20 - 3 + 1
    // = 18 and the top 3; with the tall track the top is 2.
    double bottom = k.minY() + k.size.height - nearest((k.size.height - s.height) / 2) + (trackHeight_ == 0 ? 1 : 0);
    return {x, bottom - s.height, s.width, s.height};
}

void TexturedLinearSliderProgressCell::drawBarInside(kvui::DrawContext& ctx, const Rect& bar, bool, bool enabled) {
    const Pictures& p = pictures();
    Rect t = trackRectForBar(bar);
    double alpha = enabled ? 1.0 : 0.5;
    // The left cap takes its width first, the right cap what is left, and the centre the rest, so
    // no width goes negative. A track 10 wide with caps of 6 draws 6, 0 and 4.
    double lw = std::min(p.left.size().width, std::max(0.0, t.size.width));
    double rw = std::min(p.right.size().width, std::max(0.0, t.size.width - lw));
    if (!p.left.isNull()) ctx.drawImage(p.left, {t.minX(), t.minY(), lw, t.size.height}, alpha);
    if (!p.center.isNull())
        ctx.drawImage(p.center, {t.minX() + lw, t.minY(), std::max(0.0, t.size.width - lw - rw), t.size.height}, alpha);
    if (!p.right.isNull()) ctx.drawImage(p.right, {t.maxX() - rw, t.minY(), rw, t.size.height}, alpha);
}

void TexturedLinearSliderProgressCell::drawKnob(kvui::DrawContext& ctx, const Rect& knob) {
    if (!pictures().knob.isNull()) ctx.drawImage(pictures().knob, knobImageRect(knob));
}

void TexturedLinearSliderProgressCell::drawWithFrameInView(kvui::DrawContext& ctx, const Rect& frame,
                                                           kvui::Control& control) {
    // For the slider of this file the passed frame is ignored in favour of its own rectangles; any
    // other control gets bar and knob drawn in the frame.
    auto* s = dynamic_cast<TexturedLinearSliderProgress*>(&control);
    Rect cellRect = s ? s->sliderCellRect() : frame;
    drawBarInside(ctx, cellRect, true, control.isEnabled());
    drawKnob(ctx, s ? s->cellKnobRect() : frame);
}

// ---- Slider

const TexturedLinearSliderProgress::Pictures& TexturedLinearSliderProgress::pictures() {
    static const Pictures p{Image::imageNamed("TexturedSliderSpeakerQuiet.png"),
                            Image::imageNamed("TexturedSliderSpeakerLoud.png"),
                            Image::imageNamed("TexturedSliderPhotoSmall.tif"),
                            Image::imageNamed("TexturedSliderPhotoLarge.tif")};
    return p;
}

// The base class and cell_ share one cell object, so settings made through cell_ are the ones
// drawn.
TexturedLinearSliderProgress::TexturedLinearSliderProgress(const Rect& frame)
    : kvui::Slider(frame), cell_(std::make_shared<TexturedLinearSliderProgressCell>()) {
    setCell(cell_);
}

void TexturedLinearSliderProgress::setTrackHeight(int32_t h) {
    cell_->setTrackHeight(h);
    setNeedsDisplayControl();
}

// The slider owns its end buttons: this deletes the button and clears the member through the
// reference, so pointers kept elsewhere no longer hold.
void TexturedLinearSliderProgress::dropButton(kvui::Button*& b) {
    if (!b) return;
    b->removeFromSuperview();
    delete b;
    b = nullptr;
}

// Takes ownership of the button. The early return matters: without it, setting the same button
// again would delete it and then store the dead pointer.
void TexturedLinearSliderProgress::setMinButton(kvui::Button* b) {
    if (b == minButton_) return;
    dropButton(minButton_);
    minButton_ = b;
    if (b && b->superview() != this) addSubview(b);
}

void TexturedLinearSliderProgress::setMaxButton(kvui::Button* b) {
    if (b == maxButton_) return;
    dropButton(maxButton_);
    maxButton_ = b;
    if (b && b->superview() != this) addSubview(b);
}

// Buttons go first, so the placeEndButtons call inside setFrame meets null pointers. The frame
// grows by 25 on both sides to keep the track where it was: x 100, width 200 becomes x 75, width
// 250, and the cell rectangle again starts at 100 with width 200. Changing between 2 and 3 swaps
// the buttons and keeps the frame.
void TexturedLinearSliderProgress::setIndicatorIndex(int32_t n) {
    int32_t old = indicatorIndex_;
    dropButton(minButton_);
    dropButton(maxButton_);
    Rect f = frame();
    if (showsButtons(n) && old == 0)
        setFrame({f.minX() - 25, f.minY(), f.size.width + 50, f.size.height});
    else if (n == 0 && showsButtons(old))
        setFrame({f.minX() + 25, f.minY(), f.size.width - 50, f.size.height});
    if (showsButtons(n)) {
        const Pictures& p = pictures();
        const Image& lo = n == 3 ? p.speakerQuiet : p.photoSmall;
        const Image& hi = n == 3 ? p.speakerLoud : p.photoLarge;
        auto make = [&](const Image& img, double x, void (TexturedLinearSliderProgress::*act)()) {
            auto* b = new kvui::Button(Rect(x, 0, img.size().width, img.size().height));
            b->setBordered(false);
            b->setImage(img);
            b->setButtonType(kvui::ButtonType::MomentaryLight);
            b->setAction([this, act](kvui::Control*) { (this->*act)(); });
            addSubview(b);
            return b;
        };
        minButton_ = make(lo, 0, &TexturedLinearSliderProgress::setSliderToMinimum);
        maxButton_ = make(hi, bounds().maxX() - 25, &TexturedLinearSliderProgress::setSliderToMaximum);
    }
    // Must precede placeEndButtons, which reads it and replaces the origins given to the buttons
    // above.
    indicatorIndex_ = n;
    placeEndButtons();
}

void TexturedLinearSliderProgress::placeEndButtons() {
    // Placed where the slider's drawing puts them, once per layout rather than per redraw.
    Rect b = bounds();
    auto place = [](kvui::Button* btn, double x, double y) {
        if (btn) btn->setFrameOrigin({x, y});
    };
    // The right button is placed from the right edge, so it has to move with the width: at width
    // 250 it sits at 229 for index 2 and at 225 for index 3.
    if (indicatorIndex_ == 2) {
        place(minButton_, 6, 3);
        place(maxButton_, b.maxX() - 21, 3);
    } else if (indicatorIndex_ == 3) {
        place(minButton_, 18, 4);
        place(maxButton_, b.maxX() - 25, 4);
    }
    setNeedsDisplayControl();
}

Rect TexturedLinearSliderProgress::sliderCellRect() const {
    Rect r = bounds();
    if (showsButtons(indicatorIndex_)) {
        r.origin.x += 25;
        r.size.width = std::max(0.0, r.size.width - 50);
    }
    return r;
}

// The knob travels the cell width less its own length. For values 0 to 100, value 25, a cell 200
// wide and a knob of 20, it starts 0.25 * 180 = 45 points in. An empty range puts it at the left
// end.
Rect TexturedLinearSliderProgress::cellKnobRect() const {
    Rect c = sliderCellRect();
    double range = maxValue() - minValue();
    double f = range > 0 ? (doubleValue() - minValue()) / range : 0;
    double len = std::min(kKnobLength, c.size.width);
    return {c.minX() + f * (c.size.width - len), c.minY(), len, c.size.height};
}

void TexturedLinearSliderProgress::setFrame(const Rect& frame) {
    kvui::Slider::setFrame(frame);
    placeEndButtons();
}

void TexturedLinearSliderProgress::setSliderToMinimum() {
    setDoubleValue(minValue());
    sendAction();
}

void TexturedLinearSliderProgress::setSliderToMaximum() {
    setDoubleValue(maxValue());
    sendAction();
}

// The point comes in the superview's coordinates, while button frames are in the slider's, hence
// the conversion. Buttons are tried before the slider's own test, so a click on one does not move
// the knob.
kvui::View* TexturedLinearSliderProgress::hitTest(kvui::Point p) {
    if (indicatorIndex_ != 0 && !isHidden()) {
        kvui::Point local = convertPointFromView(p, superview());
        for (kvui::Button* b : {minButton_, maxButton_})
            if (b && !b->isHidden() && b->frame().contains(local)) return b;
    }
    return kvui::Slider::hitTest(p);
}

void TexturedLinearSliderProgress::setEnabled(bool on) {
    if (minButton_) minButton_->setEnabled(on);
    if (maxButton_) maxButton_->setEnabled(on);
    kvui::Slider::setEnabled(on);
    setNeedsDisplayControl();
}

// Moves the value by points along the whole frame, not the narrower cell rectangle. With range 0
// to 100, length 200 and value 50, a vertical delta of 10 moves position 100 to 110 and the value
// to 55; a positive horizontal delta lowers it. The action is sent even if the range is empty.
void TexturedLinearSliderProgress::scrollWheel(const kvui::Event& e) {
    double range = maxValue() - minValue();
    double length = isVertical() ? frame().size.height : frame().size.width;
    if (range > 0 && length > 0) {
        double position = (doubleValue() - minValue()) / range * length;
        position += e.scrollingDeltaY;
        position -= e.scrollingDeltaX;
        setDoubleValue(double(float(position / length * range + minValue())));
    }
    sendAction();
}

bool TexturedLinearSliderProgress::becomeFirstResponder() {
    cell_->setShowsFocusRing(true);
    return kvui::Slider::becomeFirstResponder();
}

bool TexturedLinearSliderProgress::resignFirstResponder() {
    cell_->setShowsFocusRing(false);
    return kvui::Slider::resignFirstResponder();
}

}  // namespace tethrix::controls
