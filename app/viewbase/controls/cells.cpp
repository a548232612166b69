/*
 * Styles and draws pop-ups, push buttons, centred text, a progress pill and a text field with
 * fixed colours and pixel offsets. The textured pop-up cell notes at the start of a draw whether
 * the face has a picture, and its title rectangle reads that note. The centred text cell and the
 * progress bar work out their rectangles first and paint from them, restoring the painter
 * afterwards. The text field lets its base act before it tells the delegate, which may be null.
 */
#include "controls/cells.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace tethrix::controls {

using kvui::Color;
using kvui::Image;
using kvui::Rect;

CustomPopUpButton::CustomPopUpButton(const Rect& frame, bool pullsDown) : Bordered(frame, pullsDown) {
    // Sets the layer, a black border colour and the idle grey, but no width: borderWidth() stays 0
    // until the owner calls setBorderWidth.
    initialize();
    setCell(std::make_shared<FlatPopUpButtonCell>(Color::rgb(255, 255, 255)));
}

CustomBorderButton::CustomBorderButton(const Rect& frame, std::string title) : Bordered(frame, std::move(title)) {
    initialize();
    // The layer's grey is the look: no bezel over it.
    setBordered(false);
    setTitleTextColor(Color::rgb(255, 255, 255));
}

Color CustomPopUpButtonCell::titleColor(const kvui::PopUpButton& popup) const {
    // A disabled pop-up, or one with no colour set, takes the base cell's colour.
    if (popup.isEnabled() && textColor_) return *textColor_;
    return PopUpButtonCell::titleColor(popup);
}

// ---- TexturedPopUpButtonCell

const TexturedPopUpButtonCell::Pictures& TexturedPopUpButtonCell::pictures() {
    // Loaded at the first call and then shared by all cells of the class. The names fill the
    // struct by position, so their order must stay left, middle, right, pullDownRight.
    static const Pictures p{Image::imageNamed("ThumbnailBrowser_Tightbar_Left"),
                            Image::imageNamed("ThumbnailBrowser_Tightbar_Middle"),
                            Image::imageNamed("ThumbnailBrowser_Tightbar_Right"),
                            Image::imageNamed("cursor_guide_move_horizontal.tif")};
    return p;
}

void TexturedPopUpButtonCell::drawWithFrameInView(kvui::DrawContext& ctx, const Rect& frame, kvui::Control& control) {
    // Unchecked cast: this cell must only be given a PopUpButton to draw.
    auto& popup = static_cast<kvui::PopUpButton&>(control);
    // Must come before the base draws: titleRectForBounds gets only the bounds and cannot ask the
    // pop-up itself.
    hasImage_ = !faceImageOf(popup).isNull();
    PopUpButtonCell::drawWithFrameInView(ctx, frame, control);
}

void TexturedPopUpButtonCell::drawBezelWithFrameInView(kvui::DrawContext& ctx, const Rect& f, kvui::PopUpButton& popup) {
    const Pictures& p = pictures();
    const Image& right = popup.pullsDown() ? p.pullDownRight : p.right;
    // The left end takes its own width first, the right end what is left, and the middle is
    // stretched between them. With ends 10 wide, a frame of 100 gives 10, 80, 10; a frame of 15
    // gives 10, 0, 5, so the pieces never overlap.
    double lw = std::min(p.left.size().width, f.size.width);
    double rw = std::min(right.size().width, std::max(0.0, f.size.width - lw));
    if (!p.left.isNull()) ctx.drawImage(p.left, {f.minX(), f.minY(), lw, f.size.height});
    if (!p.middle.isNull())
        ctx.drawImage(p.middle, {f.minX() + lw, f.minY(), std::max(0.0, f.size.width - lw - rw), f.size.height});
    if (!right.isNull()) ctx.drawImage(right, {f.maxX() - rw, f.minY(), rw, f.size.height});
}

void TexturedPopUpButtonCell::drawImageWithFrameInView(kvui::DrawContext& ctx, const Image& image, const Rect& frame,
                                                       kvui::PopUpButton&) {
    // The kit draws pictures upright in a flipped control already.
    ctx.drawImage(image, imageRectForBounds(frame));
}

Rect TexturedPopUpButtonCell::imageRectForBounds(const Rect& bounds) const {
    using P = kvui::CellImagePosition;
    // Only the origin moves, the size stays the base's. A base origin of (10, 5) becomes (14, 8)
    // for ImageOnly and (9, 8) for ImageLeft.
    Rect r = PopUpButtonCell::imageRectForBounds(bounds);
    r.origin.y += 3;
    switch (imagePosition()) {
    case P::ImageOnly: case P::ImageBelow: case P::ImageAbove: case P::ImageOverlaps: r.origin.x += 4; break;
    case P::ImageRight: r.origin.x += 3; break;
    case P::ImageLeft: case P::NoImage: r.origin.x -= 1; break;
    default: break;
    }
    return r;
}

Rect TexturedPopUpButtonCell::titleRectForBounds(const Rect& bounds) const {
    using P = kvui::CellImagePosition;
    Rect r = PopUpButtonCell::titleRectForBounds(bounds);
    // The extra width outweighs the shift, so the right edge moves out by 4: x 20 and width 50
    // become x 18 and width 56. With a picture in the ImageLeft position the 2 is added back,
    // giving x 20 and a right edge at 76.
    r.origin.x -= 2;
    r.origin.y -= 1;
    r.size.width += 6;
    if (!hasImage_) return r;
    switch (imagePosition()) {
    case P::ImageRight:
        if (alignment() == 1) r.origin.x -= 3;
        break;
    case P::ImageLeft: case P::NoImage: r.origin.x += 2; break;
    default: break;
    }
    return r;
}

Color TexturedPopUpButtonCell::interiorColor(const kvui::PopUpButton& popup) const {
    return popup.isEnabled() ? Color::rgb(255, 255, 255) : Color::rgb(153, 153, 153);
}

// ---- VerticallyCenteredTextFieldCell

Rect VerticallyCenteredTextFieldCell::baseTitleRect(const Rect& b) {
    return {b.minX() + 2, b.minY(), std::max(0.0, b.size.width - 4), b.size.height};
}

Rect VerticallyCenteredTextFieldCell::titleRectForBoundsTextHeight(const Rect& b, double t) {
    Rect r = baseTitleRect(b);
    // The bottom edge stays on that of the bounds: height 30 and text 14 give an offset of 8 and a
    // height of 22. Text taller than the bounds gives a negative offset and starts above them: 40
    // in 30 starts 5 higher, with height 35.
    double offset = (b.size.height - t) / 2;
    r.origin.y = b.minY() + offset;
    r.size.height -= offset;
    return r;
}

Rect VerticallyCenteredTextFieldCell::titleRectForBounds(const Rect& b, const kvui::TextField& field) const {
    QWidget* w = field.nativeWidget();
    // The font's line height, not a measure of the string, so the baseline stays put whatever the
    // text is.
    double t = w ? QFontMetricsF(w->font()).height() : 0;
    return titleRectForBoundsTextHeight(b, t);
}

void VerticallyCenteredTextFieldCell::drawWithFrameInView(kvui::DrawContext& ctx, const Rect& frame,
                                                          kvui::Control& control) {
    auto* field = dynamic_cast<kvui::TextField*>(&control);
    if (!field) return;
    Rect r = titleRectForBounds(frame, *field);
    QWidget* w = field->nativeWidget();
    QPainter& p = ctx.painter();
    p.save();
    p.setFont(w->font());
    p.setPen(w->palette().color(field->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    // Top alignment is needed because the rectangle already starts at the centred offset; centring
    // again inside it would set the text too low.
    p.drawText(QRectF(r.minX(), r.minY(), r.size.width, r.size.height), Qt::AlignLeft | Qt::AlignTop,
               QString::fromStdString(field->stringValue()));
    p.restore();
}

// ---- CustomProgressIndicator

Rect CustomProgressIndicator::trackRect() const {
    Rect b = bounds();
    // Inset by 2 at the sides and 4 above and below: bounds of 100 by 20 give a track of 96 by 12.
    return {b.minX() + 2, b.minY() + 4, std::max(0.0, b.size.width - 4), std::max(0.0, b.size.height - 8)};
}

Rect CustomProgressIndicator::fillRect() const {
    Rect t = trackRect();
    // Keeps the division below from a zero or negative maximum; the empty width makes the fill
    // vanish.
    if (maxValue() <= 0) return {t.origin, kvui::Size{0, t.size.height}};
    // Frames shot can pass the maximum; the fill never leaves the pill.
    double f = std::clamp(doubleValue() / maxValue(), 0.0, 1.0);
    // Rounded down to whole units: 3 of 10 on a track 96 wide is 28.8, drawn as 28.
    return {t.origin, kvui::Size{std::floor(f * t.size.width), t.size.height}};
}

void CustomProgressIndicator::drawRect(kvui::DrawContext& ctx, const Rect&) {
    // The kit's own bar is left out: its fill would show around the pill's round ends.
    QPainter& p = ctx.painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A corner radius of half the height makes the ends round. An empty rectangle is skipped, so a
    // value of 0 shows the bare track.
    auto pill = [&](const Rect& r, Color c) {
        if (r.isEmpty()) return;
        p.setBrush(QColor(c.r, c.g, c.b));
        p.drawRoundedRect(QRectF(r.minX(), r.minY(), r.size.width, r.size.height), r.size.height / 2, r.size.height / 2);
    };
    // The track goes first, since the fill is painted over it.
    pill(trackRect(), kTrack);
    pill(fillRect(), kFill);
    p.restore();
}

// ---- CustomTextField

bool CustomTextField::becomeFirstResponder() {
    bool ok = TextField::becomeFirstResponder();
    // A refused focus is not reported.
    if (ok && delegate_) delegate_->becomeFocusTextField(this);
    return ok;
}

void CustomTextField::setEnabled(bool on) {
    // The base changes first, so the delegate already meets the field in its new state. It is told
    // at each call, even one that changes nothing.
    TextField::setEnabled(on);
    if (!delegate_) return;
    if (on)
        delegate_->enabledTextField(this);
    else
        delegate_->disabledTextField(this);
}

}  // namespace tethrix::controls
