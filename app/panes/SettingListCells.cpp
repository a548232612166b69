/*
 * Builds the row views of a settings list: header rows, a row background, and value cells for a
 * plain colour, a live picture, a block of general buttons and a shooting-condition strip.
 * Constructors create the subviews; the cells that stretch with their row place them in
 * frameDidChange, which works from bounds() and needs the subviews to exist. The row view learns
 * its kind from the subview added to it and picks its background grey from that. The live picture
 * cell makes its own navigator, whose events reach update; the decoded picture is then set from
 * the main thread.
 */
#include "kvpanes/SettingListCells.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvpanes/SettingPaneLook.h"
#include "kvplatform/log.h"
#include "kvui/application.h"

using kvui::Color;
using kvui::Rect;

namespace {

const Color kHeaderText = Color::rgb(224, 224, 224);
using settingpane::makeLabel;

}  // namespace

// ---- SettingListHeader

SettingListHeader::SettingListHeader(const Rect& frame) : SettingListCell(frame) {
    headerLabel_ = makeLabel({}, kHeaderText, 12);
    addSubview(headerLabel_);
    // The base constructor cannot reach this class's override, so the first layout is asked for
    // here, once the label exists.
    frameDidChange();
}

void SettingListHeader::setHeaderLblStr(const std::string& text) {
    headerLabel_->setStringValue(text);
    headerLabel_->setEditable(false);
}

// The header only reports the click; the delegate does the expanding or collapsing. It is told
// headerName_, which setHeaderLblStr does not change, so the shown text can be translated freely.
void SettingListHeader::mouseDown(const kvui::Event&) {
    if (delegate_) delegate_->expandCollapseItem(headerName_);
}

void SettingListHeader::frameDidChange() {
    const Rect b = bounds();
    // The label is 18 high and centred: a row 24 high puts it at y = 3. The lower bounds of 0 keep
    // the origin and width from going negative in a row that is too small.
    headerLabel_->setFrame({4, std::max(0.0, (b.size.height - 18) / 2), std::max(0.0, b.size.width - 8), 18});
}

// ---- SettingListHeaderWithValue

SettingListHeaderWithValue::SettingListHeaderWithValue(const Rect& frame) : SettingListCell(frame) {
    headerLabel_ = makeLabel({}, kHeaderText, 12);
    valueCombo_ = new kvui::ComboBox({});
    valuesPopUpButton_ = new kvui::PopUpButton({});
    // All three parts start hidden and each setter shows its own, so a header displays just the
    // parts it was given.
    for (kvui::View* v : std::initializer_list<kvui::View*>{headerLabel_, valueCombo_, valuesPopUpButton_}) {
        v->setHidden(true);
        addSubview(v);
    }
    frameDidChange();
}

void SettingListHeaderWithValue::setHeaderLabelStringValue(const std::string& text) {
    headerLabel_->setStringValue(text);
    headerLabel_->setHidden(false);
}

void SettingListHeaderWithValue::setComboValues(const std::vector<std::string>& values, const std::string& item) {
    // The values are added behind those already in the box, so a position in values has to be
    // shifted by the old count: with 3 items present, a match at position 1 selects index 4. An
    // item that is not among the values gives -1, and of duplicates the first counts.
    const int first = valueCombo_->numberOfItems();
    valueCombo_->addItemsWithObjectValues(values);
    auto it = std::find(values.begin(), values.end(), item);
    valueCombo_->selectItemAtIndex(it == values.end() ? -1 : first + int(it - values.begin()));
    valueCombo_->setHidden(false);
}

void SettingListHeaderWithValue::setPopUpValues(const std::vector<std::string>& titles, const std::vector<std::string>&) {
    for (const std::string& t : titles) valuesPopUpButton_->addItemWithTitle(t);
    valuesPopUpButton_->setHidden(false);
}

void SettingListHeaderWithValue::frameDidChange() {
    const Rect b = bounds();
    // Left half for the label, right half for the control: at width 200 the label starts at 4 and
    // is 92 wide, the control starts at 100 and is 96 wide. The combo box and the pop-up share one
    // frame, so showing both would stack them.
    const double y = std::max(0.0, (b.size.height - 22) / 2), half = b.size.width / 2;
    headerLabel_->setFrame({4, y + 2, std::max(0.0, half - 8), 18});
    valueCombo_->setFrame({half, y, std::max(0.0, half - 4), 22});
    valuesPopUpButton_->setFrame({half, y, std::max(0.0, half - 4), 22});
}

// ---- SettingListTableRowView

SettingListTableRowView::SettingListTableRowView(const Rect& frame) : kvui::TableRowView(frame) {}

// The row's kind comes from what is added to it, so drawRect needs no item or index. Nothing here
// clears a flag: a row view that once held a separator or a header goes on being painted as one.
void SettingListTableRowView::didAddSubview(kvui::View* subview) {
    if (auto* b = dynamic_cast<kvui::Button*>(subview)) {
        b->setImage(kvui::Image::imageNamed("triangle"));
        b->setAlternateImage(kvui::Image::imageNamed("triangle-on"));
    } else if (dynamic_cast<SettingListSeparator*>(subview)) {
        isSeparator_ = true;
    } else if (dynamic_cast<SettingListHeader*>(subview)) {
        isHeader_ = true;
    }
}

void SettingListTableRowView::drawRect(kvui::DrawContext& ctx, const Rect& dirty) {
    kvui::TableRowView::drawRect(ctx, dirty);
    // The separator is asked first, then the header; a row with neither flag gets the pane's grey.
    // The fill follows the base drawing, so it goes over what the base painted.
    const int grey = isSeparator_ ? kSeparatorGrey : isHeader_ ? kHeaderGrey : kPaneGrey;
    ctx.fillRect(dirty, Color::rgb(grey, grey, grey));
}

kvui::Image SettingListTableRowView::resizeImage(const kvui::Image& image, float width, float height) {
    // Sizes are rounded to whole pixels, halves away from zero: 15.5 becomes 16.
    const int w = int(std::lround(width)), h = int(std::lround(height));
    kvui::Image out(w, h, true);
    // Without a source, or when no target could be made, the new image goes back as created,
    // before any painting.
    if (out.isNull() || image.isNull()) return out;
    QImage& pixels = out.mutableQImage();
    // The painter blends over what is already there, so the target is cleared first; otherwise old
    // pixels would show through transparent parts of the picture.
    pixels.fill(Qt::transparent);
    QPainter p(&pixels);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(1.0);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A named picture is drawn anew at the new size rather than stretched.
    const kvui::Size s = image.size();
    // The two scales are independent, so the proportions may change: a 32 x 16 picture made 16 x
    // 16 is asked for at 0.5 and 1. The size check avoids a division by zero, and without a
    // representation the stored pixels are stretched instead.
    const QImage source = s.width > 0 && s.height > 0 ? image.representation(w / s.width, h / s.height) : QImage();
    p.drawImage(QRectF(0, 0, w, h), source.isNull() ? image.qimage() : source);
    return out;
}

// ---- SettingListValueViewOnly

SettingListValueViewOnly::SettingListValueViewOnly(const Rect& frame) : SettingListCell(frame) {
    contentView_ = new kvui::View();
    // The colour is shown as a layer background, so the view needs a layer.
    contentView_->setWantsLayer(true);
    addSubview(contentView_);
    frameDidChange();
}

void SettingListValueViewOnly::changeViewColorGreenBlue(double red, double green, double blue) {
    // Turns a part from 0 to 1 into 0 to 255, limiting it first: 0.5 gives 128, and 1.2 gives 255
    // instead of overflowing the range.
    auto c = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    contentView_->setLayerBackgroundColor(Color::rgb(c(red), c(green), c(blue)));
}

void SettingListValueViewOnly::frameDidChange() { contentView_->setFrame(bounds()); }

// ---- SettingListValueImageView

SettingListValueImageView::SettingListValueImageView(const Rect& frame) : NSTableBaseCellView(frame) {
    contentImageView_ = new kvui::ImageView();
    contentImageView_->setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
    addSubview(contentImageView_);
    frameDidChange();
    // Its own navigator: the creation's reference passes to the binding.
    auto* nav = new KVTCtrlLiveviewNav();
    setKvtController(nav);
    registerKVTCallBack();
    // Has to come after setKvtController: giving up the creation's reference before the binding
    // exists could free the navigator while it is still needed.
    nav->Release();
}

// Lets go of the navigator while the image view pointer and this class's own update still exist.
SettingListValueImageView::~SettingListValueImageView() { setKvtController(nullptr); }

// The event code is not looked at: each event fetches the current frame. Decoding happens on the
// calling thread and only the finished picture goes to the main one. A frame that is missing or
// does not decode leaves the previous picture standing.
void SettingListValueImageView::update(int64_t) {
    auto* nav = dynamic_cast<KVTCtrlLiveviewNav*>(kvtController());
    if (!nav) return;
    const uint8_t* data = nav->GetLiveViewImageData();
    const int64_t size = nav->GetLiveViewImageSize();
    // The sign is tested before the cast, since a negative size would turn into a huge unsigned
    // one. The upper limit keeps the read within kImageSize.
    if (!data || size <= 0 || size_t(size) > KVTCtrlLiveviewNav::kImageSize) return;
    kvui::Image image = kvui::Image::initWithData(data, size_t(size));
    if (image.isNull()) return;
    kvui::mainAsync(this, [this, image] { contentImageView_->setImage(image); });
}

void SettingListValueImageView::setImageToContentImageView(const std::string& name) {
    contentImageView_->setImage(kvui::Image::imageNamed(name));
}

void SettingListValueImageView::setLiveImage(const kvui::Image& image) { contentImageView_->setImage(image); }

void SettingListValueImageView::frameDidChange() { contentImageView_->setFrame(bounds()); }

// ---- SettingListValueVariousControl

SettingListValueVariousControl::SettingListValueVariousControl(const Rect& frame, bool fromInterfaceFile)
    : SettingListCell(frame) {
    // fromInterfaceFile chooses only the text logged here; the controls are built the same way in
    // both cases.
    kvp::systemLog("SettingListValueVariousControl", "%s [%s]", "SettingListValueVariousControl",
                   fromInterfaceFile ? "-[SettingListValueVariousControl initWithCoder:]"
                                     : "-[SettingListValueVariousControl init]");
    isColorChange_ = false;
    auto button = [this](const Rect& r, kvui::ButtonType type) {
        auto* b = new kvui::Button(r, "");
        b->setButtonType(type);
        addSubview(b);
        return b;
    };
    radio1 = button({8, 8, 70, 20}, kvui::ButtonType::Radio);
    radio2 = button({80, 8, 70, 20}, kvui::ButtonType::Radio);
    radio3 = button({152, 8, 70, 20}, kvui::ButtonType::Radio);
    radio4 = button({224, 8, 70, 20}, kvui::ButtonType::Radio);
    checkButton1 = button({8, 34, 140, 20}, kvui::ButtonType::Switch);
    checkButton2 = button({152, 34, 140, 20}, kvui::ButtonType::Switch);
    for (size_t i = 0; i < popupButtons.size(); ++i) {
        // Two columns, filled row by row: button 3 lands in the second column of the second row,
        // at x = 152, y = 86.
        popupButtons[i] = new kvui::PopUpButton({8 + double(i % 2) * 144, 60 + double(i / 2) * 26, 140, 22});
        addSubview(popupButtons[i]);
    }
}

void SettingListValueVariousControl::awakeFromNib() {
    for (kvui::Button* b : {radio1, radio2, radio3, radio4, checkButton1, checkButton2})
        setTitleColorTarget(Color::rgb(255, 255, 255), b);
    // The dark vibrant look on the two check boxes.
    for (kvui::Button* b : {checkButton1, checkButton2}) settingpane::setDarkAppearance(b);
}

void SettingListValueVariousControl::setTitleColorTarget(Color color, kvui::View* target) {
    // A target that is null or not a button is passed over.
    if (auto* b = dynamic_cast<kvui::Button*>(target)) b->setTitleTextColor(color);
}

void SettingListValueVariousControl::drawRect(kvui::DrawContext& ctx, const Rect& dirty) {
    SettingListCell::drawRect(ctx, dirty);
    // Painted after the base drawing, which would otherwise cover the tint.
    if (isColorChange_) ctx.fillRect(dirty, kChangedColor);
}

void SettingListValueVariousControl::setChangeColor(bool on) {
    isColorChange_ = on;
    // The flag is read only while drawing, so the cell has to be repainted for a change to show.
    setNeedsDisplay();
}

// Keeps the radio buttons exclusive by hand: the sender goes on and every other button in the list
// goes off. A null sender matches none of them and so clears the whole list.
void SettingListValueVariousControl::didPressedRadio(kvui::Button* sender) {
    if (sender) sender->setState(1);
    for (kvui::Button* b : radioButtonsList())
        if (b != sender) b->setState(0);
}

// ---- SettingListShootConditionCell

SettingListShootConditionCell::SettingListShootConditionCell(const Rect& frame) : NSTableBaseCellView(frame) {
    popBtnShutterSpeedView = new kvui::PopUpButton({8, 8, 120, 22});
    focusDispView = new kvui::View(Rect(8, 38, 90, 30));
    isoDispView = new kvui::View(Rect(104, 38, 90, 30));
    exposureControlView = new kvui::View(Rect(200, 38, 90, 30));
    for (kvui::View* v : std::initializer_list<kvui::View*>{popBtnShutterSpeedView, focusDispView, isoDispView, exposureControlView})
        addSubview(v);
    initialize();
}

SettingListShootConditionCell::~SettingListShootConditionCell() { setKvtController(nullptr); }

void SettingListShootConditionCell::changeViewColor() {
    for (kvui::View* v : {focusDispView, isoDispView, exposureControlView}) {
        v->setWantsLayer(true);
        v->setLayerBackgroundColor(Color::rgb(255, 255, 255));
    }
}

void SettingListShootConditionCell::didChangeShutterSpeed(kvui::PopUpButton* popup) {
    if (popup) popup->selectItemAtIndex(popup->indexOfSelectedItem());
}
