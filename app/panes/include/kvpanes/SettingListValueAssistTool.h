#pragma once
// The assist tool pane ("SettingAssistTool"): the picture laid over the live image (which
// picture, shown or not, opacity, scale, rotation, the two offsets and its hand tool), the
// guideline and its colour, and the white/black warning. Every value lives in the three
// controllers of the assist-tool container, which the pane finds by id and holds as plain
// pointers; it binds to them and the container, and going away unbinds and removes nothing.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "controls/cells.h"
#include "controls/imagebuttons.h"
#include "kvcontrollers/KVTContainer.h"
#include "kvcontrollers/KVTCtrlGuideline.h"
#include "kvcontrollers/KVTCtrlOverlaySetting.h"
#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"
#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvpanes/ThumbnailOverlayView.h"
#include "kvui/application.h"
#include "kvui/controls.h"
#include "kvui/menu.h"

class SettingListValueAssistTool : public NSTableBaseCellView,
                                   public kvui::TextFieldDelegate,
                                   public tethrix::controls::CustomTextFieldDelegate,
                                   public ThumbnailOverlayViewDelegate {
public:
    // One overlay value: its field's identifier ending, its title's key, its range, the digits
    // allowed while typing, whether a sign is, its reset value, its event and the controller's
    // member and setter.
    struct Value {
        const char* role;
        const char* titleKey;
        int32_t min, max;
        size_t digits;
        bool sign;
        int32_t reset;
        int64_t event;
        std::atomic<int32_t> KVTCtrlOverlaySetting::*member;
        void (KVTCtrlOverlaySetting::*set)(int32_t);
    };
    enum Index { kAlpha = 0, kScale, kRotate, kVertical, kHorizontal };
    static const std::array<Value, 5> kValues;
    static constexpr const char* kIdentifierPrefix = "number_limit";
    // The open panel's types.
    static const std::vector<std::string> kPictureTypes;

    explicit SettingListValueAssistTool(const kvui::Rect& frame = {0, 0, 340, 331});
    ~SettingListValueAssistTool() override;
    bool isFlipped() const override { return true; }

    void awakeFromNib();
    void initializeProperty(KVTBase* controller) override;
    void update(int64_t code) override;
    void setControlEnable(bool enable);

    // Actions.
    void didPush3PointBtn();
    void didPushSelectOverlayImgBtn();
    void didPushClearOverlayImgBtn();
    void didChangeOverlayVisibility();
    void didPushHandToolBtn();
    void didPushReset();
    void didChangeValue(int index);
    void didChangeShowGuideline();
    void didChangeGideLineColor();
    void didChangeShowWhiteBlackWarn(kvui::Control* sender);
    void setSelectedPath(const std::string& text);
    bool selectedOverlayImage(const std::string& fileURL) override;

    void controlTextDidChange(kvui::TextField* field) override;
    void controlTextDidEndEditing(kvui::TextField* field) override;
    void disabledTextField(tethrix::controls::CustomTextField* field) override;
    void didEndEditing(kvui::TextField* field);

    // The value of a text's leading sign and digits; 0 without digits.
    static int32_t integerValue(const std::string& text);

    KVTCtrlOverlaySetting* overlay() const { return overlay_.load(); }
    KVTCtrlGuideline* guideline() const { return guideline_.load(); }
    KVTCtrlWhiteBlackWarn* warning() const { return warning_.load(); }

    kvui::Button* chkOverlayState() const { return chkOverlayState_; }
    tethrix::controls::CButton* btn3Point() const { return btn3Point_; }
    kvui::Menu* menuOverlay() const { return menuOverlay_.get(); }
    ThumbnailOverlayView* thumbOverlay() const { return thumbOverlay_; }
    kvui::TextField* lblSelectedPath() const { return lblSelectedPath_; }
    tethrix::controls::CustomBorderButton* btnReset() const { return btnReset_; }
    tethrix::controls::CustomBorderButton* btnHandTool() const { return btnHandTool_; }
    kvui::TextField* titleLabel(int i) const { return rows_[size_t(i)].title; }
    tethrix::controls::CustomTextField* ratioField(int i) const { return rows_[size_t(i)].field; }
    kvui::Slider* slider(int i) const { return rows_[size_t(i)].slider; }
    kvui::Button* chkGuideline() const { return chkGuideline_; }
    kvui::PopUpButton* popBtnGuideLineColor() const { return popBtnGuideLineColor_; }
    kvui::Button* chkWhiteBlackWarn() const { return chkWhiteBlackWarn_; }
    // The open panel of the last Browse while it is open (null otherwise).
    kvui::OpenPanel* openPanel() const { return panel_.get(); }

    void frameDidChange() override;

private:
    struct Row {
        kvui::TextField* title = nullptr;
        tethrix::controls::CustomTextField* field = nullptr;
        kvui::Slider* slider = nullptr;
    };
    // The row of a field the rules act on: a custom field whose identifier begins with the
    // prefix and ends with a row's word; -1 for any other.
    int rowOf(const kvui::TextField* field) const;
    void showValue(int index);
    void setFromField(int index);
    void showThumbnail(const std::string& fileURL);
    // Unbinds the pane from the three controllers (a call on another thread ends first).
    void unbindChildren();

    kvui::Button* chkOverlayState_;
    tethrix::controls::CButton* btn3Point_;
    std::unique_ptr<kvui::Menu> menuOverlay_;
    ThumbnailOverlayView* thumbOverlay_;
    kvui::TextField* lblSelectedPath_;
    tethrix::controls::CustomBorderButton* btnReset_;
    tethrix::controls::CustomBorderButton* btnHandTool_;
    std::array<Row, 5> rows_;
    kvui::Button* chkGuideline_;
    kvui::PopUpButton* popBtnGuideLineColor_;
    kvui::Button* chkWhiteBlackWarn_;
    std::unique_ptr<kvui::OpenPanel> panel_;

    std::atomic<KVTCtrlOverlaySetting*> overlay_{nullptr};
    std::atomic<KVTCtrlGuideline*> guideline_{nullptr};
    std::atomic<KVTCtrlWhiteBlackWarn*> warning_{nullptr};
};
