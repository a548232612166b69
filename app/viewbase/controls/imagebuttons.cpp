/*
 * Chooses what a button shows for its state: picture buttons one of four picture slots, flat
 * controls a layer colour. Pointer, enabling and toggle changes go through iconSet, which swaps
 * the picture and remembers the slot, while enterFlag_ tells a later exit or release that the
 * pointer came in. The slots are empty until the file names are set. The flat controls get their
 * look at construction and their hover colours from the Hovering base.
 */
#include "controls/imagebuttons.h"

#include <memory>

namespace tethrix::controls {

using kvui::Image;
using kvui::Rect;

void ImageSlots::load(const std::optional<std::string>& normal, const std::optional<std::string>& hover,
                      const std::optional<std::string>& down, const std::optional<std::string>& disable) {
    // The order must match the slot numbers, as the index is used for both. A missing name stores
    // an empty picture, so loading again leaves no old one behind.
    const std::optional<std::string>* names[] = {&normal, &hover, &down, &disable};
    for (size_t i = 0; i < 4; ++i) images_[i] = *names[i] ? Image::imageNamed(**names[i]) : Image();
}

// ---- Picture buttons

PictureButton::PictureButton(const Rect& frame, kvui::ButtonType kind) : kvui::Button(frame), kind_(kind) {
    setBordered(false);
    // Stands for the tracking area added after loading from the interface file.
    createTrackingArea();
}

void PictureButton::createTrackingArea() {
    // The constructor has already called this; each further call adds another area and takes none
    // away.
    addTrackingArea(std::make_shared<kvui::TrackingArea>(
        bounds(), kvui::TrackingMouseEnteredAndExited | kvui::TrackingActiveInActiveApp | kvui::TrackingAssumeInside |
                      kvui::TrackingInVisibleRect,
        this));
}

void PictureButton::setButtonFileNamesEnterDownDisable(const std::optional<std::string>& normal,
                                                       const std::optional<std::string>& hover,
                                                       const std::optional<std::string>& down,
                                                       const std::optional<std::string>& disable) {
    // Loading comes first, because the alternate picture and iconSet both read the slots.
    images_.load(normal, hover, down, disable);
    setAlternateImage(images_.at(ImageSlots::Pressed));
    setButtonType(kind_);
    // Follows the present state, so the names may also be set on a disabled button.
    iconSet(isEnabled() ? ImageSlots::Normal : ImageSlots::Disabled);
}

void PictureButton::iconSet(int slot) {
    // ImageSlots::at does not check its index, so this does; a slot outside 0 to 3 leaves the
    // picture and shownSlot() as they were.
    if (slot < 0 || slot > 3) return;
    shown_ = slot;
    setImage(images_.at(slot));
}

void PictureButton::mouseEntered(const kvui::Event&) {
    // The flag stays unset too, so a button enabled with the pointer already inside shows no hover
    // picture until the pointer enters again.
    if (!isEnabled()) return;
    iconSet(ImageSlots::Hover);
    enterFlag_ = true;
}

CButton::CButton(const Rect& frame) : PictureButton(frame, kvui::ButtonType::MomentaryChange) {}

void CButton::mouseExited(const kvui::Event&) {
    // Disabled meanwhile, the button keeps its disabled picture.
    if (enterFlag_ && isEnabled()) iconSet(ImageSlots::Normal);
    enterFlag_ = false;
}

void CButton::mouseUp(const kvui::Event& e) {
    // The release shows the normal picture, not the hover one, until the pointer comes back.
    if (enterFlag_) iconSet(ImageSlots::Normal);
    PictureButton::mouseUp(e);
}

void CButton::setEnabled(bool on) {
    // The slot comes from the argument, not from isEnabled(), which still gives the old answer
    // here.
    iconSet(on ? ImageSlots::Normal : ImageSlots::Disabled);
    PictureButton::setEnabled(on);
}

CToggleButton::CToggleButton(const Rect& frame) : PictureButton(frame, kvui::ButtonType::Toggle) {}

void CToggleButton::mouseExited(const kvui::Event&) {
    // Goes back to the picture of the state: pressed for a button that is on, normal for one that
    // is not.
    if (enterFlag_ && isEnabled()) iconSet(restingSlot());
    enterFlag_ = false;
}

void CToggleButton::setEnabled(bool on) {
    iconSet(on ? restingSlot() : ImageSlots::Disabled);
    PictureButton::setEnabled(on);
}

void CToggleButton::setState(int state) {
    // The base must store the state first, because restingSlot reads it back. A state other than 1
    // shows the normal picture.
    PictureButton::setState(state);
    iconSet(restingSlot());
}

// ---- Flat hover controls

namespace {
// A template because the two flat controls have different Hovering bases. The colour set here must
// equal the idle colour they pass to Hovering, or they would change colour for good after the
// first exit.
template <class C>
void flatLook(C& c) {
    c.setWantsLayer(true);
    c.setLayerBackgroundColor(kHoverIdle);
    c.setLayerBorderColor(kHoverBorder);
    c.setLayerBorderWidth(1.0);
}
}  // namespace

void FlatPopUpButtonCell::drawBezelWithFrameInView(kvui::DrawContext& ctx, const Rect& frame, kvui::PopUpButton& popup) {
    // The arrow is 8 wide and 5 high, centred in the strip of kArrowWidth at the right end: a
    // centre of (90, 10) gives corners (86, 8), (94, 8) and (90, 13). It takes the title's colour
    // and so greys with it when disabled.
    double cx = frame.maxX() - kArrowWidth / 2, cy = frame.midY();
    ctx.fillPolygon({{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 3}}, titleColor(popup));
}

kvui::Color FlatPopUpButtonCell::titleColor(const kvui::PopUpButton& popup) const {
    return popup.isEnabled() ? title_ : kvui::Color::rgb(128, 128, 128);
}

CHoverButton::CHoverButton(const Rect& frame, std::string title)
    : Hovering<kvui::Button>({kHoverIdle, kHoverOver}, frame, std::move(title)) {
    flatLook(*this);
    setBordered(false);
    setTitleTextColor(kvui::Color::rgb(255, 255, 255));
}

CPopUpButton::CPopUpButton(const Rect& frame, bool pullsDown)
    : Hovering<kvui::PopUpButton>({kHoverIdle, kHoverOver}, frame, pullsDown) {
    flatLook(*this);
    // The flat cell paints just the arrow as its bezel, which leaves the layer's hover colours
    // visible.
    setCell(std::make_shared<FlatPopUpButtonCell>(kvui::Color::rgb(255, 255, 255)));
}

// ---- TexturedButton

TexturedButton::TexturedButton(const Rect& frame, std::string title) : kvui::Button(frame, std::move(title)) {
    initialize();
    // Colours the layer for the initial state, which would otherwise wait for the first setState.
    awakeFromNib();
}

void TexturedButton::initialize() {
    normalTitle_ = kvui::Color::rgb(0, 0, 0);
    highlightTitle_ = kvui::Color::rgb(255, 255, 255);
    setWantsLayer(true);
    kvui::Button::setBordered(false);
}

void TexturedButton::awakeFromNib() { followState(); }

void TexturedButton::setState(int state) {
    // Stored before followState, which reads the state back to pick the colour.
    kvui::Button::setState(state);
    followState();
}

void TexturedButton::followState() {
    // The mixed state keeps whatever colour the layer had.
    if (state() == 1)
        setLayerBackgroundColor(kOn);
    else if (state() == 0)
        setLayerBackgroundColor(kOff);
}

void TexturedButtonCell::drawWithFrameInView(kvui::DrawContext& ctx, const Rect& frame, kvui::Control& control) {
    auto* b = dynamic_cast<kvui::Button*>(&control);
    if (!b) return;
    // A MomentaryChange button shows its alternate picture only while highlighted; other types
    // also show it in state 1. Without an alternate the ordinary picture is used, and with neither
    // nothing is drawn.
    bool alt = b->isHighlighted() || (b->state() == 1 && b->buttonType() != kvui::ButtonType::MomentaryChange);
    const Image& img = alt && !b->alternateImage().isNull() ? b->alternateImage() : b->image();
    if (!img.isNull()) ctx.drawImage(img, imageRectForBounds(frame));
}

}  // namespace tethrix::controls
