#pragma once
// The small cells and the row view of the detail-settings list: the section header, the header
// with a value, the separator, the row view that greys its row by kind, and the general-purpose
// cells that no row of the list makes itself. Their view trees are built in code in place of an
// interface file; outlets are members.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvui/controls.h"
#include "kvui/table.h"

class KVTCtrlLiveviewNav;

// Told by a header when it is clicked; the item is the header's own.
class SettingListHeaderDelegate {
public:
    virtual ~SettingListHeaderDelegate() = default;
    virtual void expandCollapseItem(uint64_t item) = 0;
};

// Cells are flipped: their parts are placed from the top, as the interface file would.
class SettingListCell : public kvui::TableCellView {
public:
    using kvui::TableCellView::TableCellView;
    bool isFlipped() const override { return true; }
};

class SettingListHeader : public SettingListCell {
public:
    explicit SettingListHeader(const kvui::Rect& frame = {0, 0, 300, 30});
    // The label's text; the label is not editable.
    void setHeaderLblStr(const std::string& text);
    kvui::TextField* headerLabel() const { return headerLabel_; }
    uint64_t headerName() const { return headerName_; }
    void setHeaderName(uint64_t item) { headerName_ = item; }
    // Not retained.
    SettingListHeaderDelegate* delegate() const { return delegate_; }
    void setDelegate(SettingListHeaderDelegate* d) { delegate_ = d; }
    void mouseDown(const kvui::Event& e) override;
    void frameDidChange() override;

private:
    kvui::TextField* headerLabel_;
    uint64_t headerName_ = 0;
    SettingListHeaderDelegate* delegate_ = nullptr;
};

class SettingListHeaderWithValue : public SettingListCell {
public:
    explicit SettingListHeaderWithValue(const kvui::Rect& frame = {0, 0, 300, 30});
    // The label's text; the label shows.
    void setHeaderLabelStringValue(const std::string& text);
    // Appends every value behind the combo box's items and selects the position that item has
    // among the values (none when it is not among them); the combo box shows.
    void setComboValues(const std::vector<std::string>& values, const std::string& item);
    // Appends an item per title to the pop-up button, which shows; the second argument is not
    // used, and nothing is selected by it.
    void setPopUpValues(const std::vector<std::string>& titles, const std::vector<std::string>& selectItems);
    void didChangePopUpmenu(kvui::Control* sender) {}
    kvui::TextField* headerLabel() const { return headerLabel_; }
    kvui::ComboBox* valueCombo() const { return valueCombo_; }
    kvui::PopUpButton* valuesPopUpButton() const { return valuesPopUpButton_; }
    void frameDidChange() override;

private:
    kvui::TextField* headerLabel_;
    kvui::ComboBox* valueCombo_;
    kvui::PopUpButton* valuesPopUpButton_;
};

// No behaviour of its own: the row view knows it.
class SettingListSeparator : public SettingListCell {
public:
    using SettingListCell::SettingListCell;
};

class SettingListTableRowView : public kvui::TableRowView {
public:
    explicit SettingListTableRowView(const kvui::Rect& frame = {});
    bool isSeparator() const { return isSeparator_; }
    void setIsSeparator(bool on) { isSeparator_ = on; }
    bool isHeader() const { return isHeader_; }
    void setIsHeader(bool on) { isHeader_ = on; }
    // The disclosure triangle gets the list's pictures; a separator or a header cell marks the
    // row.
    void didAddSubview(kvui::View* subview) override;
    // The standard drawing, then the grey of the row's kind over the dirty rectangle.
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    // The whole source drawn scaled into a new picture of that size.
    static kvui::Image resizeImage(const kvui::Image& image, float width, float height);

    static constexpr int kSeparatorGrey = 80, kHeaderGrey = 60, kPaneGrey = 96;

private:
    bool isSeparator_ = false, isHeader_ = false;
};

class SettingListValueViewOnly : public SettingListCell {
public:
    explicit SettingListValueViewOnly(const kvui::Rect& frame = {0, 0, 300, 100});
    // Components 0 to 1; opaque.
    void changeViewColorGreenBlue(double red, double green, double blue);
    kvui::View* contentView() const { return contentView_; }
    void frameDidChange() override;

private:
    kvui::View* contentView_;
};

class SettingListValueImageView : public NSTableBaseCellView {
public:
    // Made as from the interface file: with a navigator controller of its own, bound, one
    // reference held in all.
    explicit SettingListValueImageView(const kvui::Rect& frame = {0, 0, 300, 222});
    ~SettingListValueImageView() override;
    bool isFlipped() const override { return true; }
    // The live-view frame the navigator's live view holds, when it decodes, goes to the image
    // view on the main queue; otherwise nothing changes.
    void update(int64_t code) override;
    void setImageToContentImageView(const std::string& name);
    void setLiveImage(const kvui::Image& image);
    kvui::ImageView* contentImageView() const { return contentImageView_; }
    void frameDidChange() override;

private:
    kvui::ImageView* contentImageView_;
};

class SettingListValueVariousControl : public SettingListCell {
public:
    // Logs the class and how it was made; made from the interface file or from code.
    explicit SettingListValueVariousControl(const kvui::Rect& frame = {0, 0, 300, 200}, bool fromInterfaceFile = false);
    // White titles on the radios and check buttons; dark check buttons.
    void awakeFromNib();
    // A button gets the colour over its whole title; anything else is left alone.
    static void setTitleColorTarget(kvui::Color color, kvui::View* target);
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    void setChangeColor(bool on);
    bool isColorChange() const { return isColorChange_; }
    // The sender on, every other radio of the list off.
    void didPressedRadio(kvui::Button* sender);
    std::vector<kvui::Button*> radioButtonsList() const { return {radio1, radio2, radio3, radio4}; }
    void changeCellTitleColor() {}

    kvui::Button *radio1, *radio2, *radio3, *radio4;
    kvui::Button *checkButton1, *checkButton2;
    std::array<kvui::PopUpButton*, 7> popupButtons{};  // popupButton1 to popupButton7

    static constexpr kvui::Color kChangedColor{170, 170, 170, 255};

private:
    bool isColorChange_ = false;
};

class SettingListShootConditionCell : public NSTableBaseCellView {
public:
    explicit SettingListShootConditionCell(const kvui::Rect& frame = {0, 0, 300, 120});
    ~SettingListShootConditionCell() override;
    bool isFlipped() const override { return true; }
    void initialize() {}
    // White backgrounds under the focus, sensitivity and exposure parts.
    void changeViewColor();
    // Selects the selected item again; nothing else.
    void didChangeShutterSpeed(kvui::PopUpButton* popup);

    kvui::PopUpButton* popBtnShutterSpeedView;
    kvui::View *focusDispView, *isoDispView, *exposureControlView;
};
