#pragma once
// The image quality pane ("ImageQualitySettings"): 21 pop-ups with their labels, each showing
// one of the image-quality controller's settings, its items tagged with the camera values (or
// the grain strength and size codes on models that code both in one value). A pick writes on a
// background queue; the pane shows the camera's value again after the controller's next event.
// The pane is the delegate of its menus: a menu opening is read afresh from the camera on
// models with their own lists, the dynamic range never offers 800 in an open menu, and the
// colour/monochrome pop-up never opens: it writes its pair back and opens the colour and
// monochrome window modally.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvcontrollers/KVTCtrlImageQualitySettings.h"
#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvpanels/ColorMonochromeWindowController.h"
#include "kvui/controls.h"
#include "kvui/menu.h"

// The colour/monochrome pair an entry carries, in the camera's units.
struct ColorMonochromeTunes {
    int64_t lTuneWC = 0;
    int64_t lTuneRG = 0;  // the MG value
};

class SettingListValueImageQualitySettings : public NSTableBaseCellView,
                                             public kvui::MenuDelegate,
                                             public ColorMonochromeWindowDelegate {
public:
    using C = KVTCtrlImageQualitySettings;
    using Pane = SettingListValueImageQualitySettings;
    enum class Fill { D, N, O, C };
    // When a row's pop-up may be enabled, beyond the pane's own flag.
    enum class When {
        Always,
        CropModeOff,
        BlackImageTone,
        ColorMonochrome,
        WideDynamicRange,
        GrainStrength,  // with the size setting always, without it not on the Pell-1
        GrainSize,
        VirethEffect,
        SmoothSkinEffect,
        Clarity,
        BlueEffect,
        RAWCompression,
    };
    // One row: its pop-up's and label's names, the label's key, the property read again when
    // its menu opens (none: never), the controller's family, the fill, the action and when.
    struct Row {
        const char* popUp;
        const char* label;
        const char* labelKey;
        const char* refillKey;
        long (C::*get)();
        std::string (C::*text)();
        std::vector<std::string> (C::*names)();
        std::vector<long> (C::*values)();
        void (C::*set)(long);
        Fill fill;
        void (Pane::*action)(kvui::PopUpButton*);
        When when;
    };
    enum Index {
        kImageSize = 0, kImageQuality, kTessiva, kBlackImageTone, kColorMonochrome, kWideDynamicRange, kGrainEffect,
        kGrainEffectSize, kVirethEffect, kSmoothSkinEffect, kHighlightTone, kShadowTone, kColor, kSharpNess,
        kNoiseReduction, kLongExposureNR, kColorSpace, kClarity, kBlueEffect, kDynamicRange, kRAWCompression,
        kRowCount
    };
    static const std::array<Row, kRowCount> kRows;
    // The strength label beside row 7's own.
    static constexpr const char* kStrengthLabelKey = "Setting_Detail_ImageQuality_GrainEffectStrenth";
    static constexpr const char* kHighNoiseReductionKey = "Setting_Detail_ImageQuality_HighNoiseReduction";
    // The dynamic range that an open menu never offers.
    static constexpr int64_t kHiddenDynamicRange = 800;

    explicit SettingListValueImageQualitySettings(const kvui::Rect& frame = {0, 0, 340, 638});
    ~SettingListValueImageQualitySettings() override;
    bool isFlipped() const override { return true; }

    void awakeFromNib();
    void initialize() {}
    void initializeProperty(KVTBase* controller) override;
    void update(int64_t code) override;

    // Main thread.
    void updateCameraSettings();
    void setControlEnable(bool enable);
    void updateBufferCapacity();
    // The pane's own fill of the dynamic range: empty names kept, automatic enabling off.
    void setCameraValueInfosToPopUpButton(kvui::PopUpButton* p, const std::vector<std::string>& names,
                                          const std::vector<long>& values, const std::string& current,
                                          int64_t currentValue);
    // Ends the tracking of every menu but the colour/monochrome one; the pane stays.
    void removeFromSuperview() override;
    void setCurrentItem(kvui::View* sender);

    void menuWillOpen(kvui::Menu* menu) override;
    void menuDidClose(kvui::Menu* menu) override;

    // The picks.
    void didChangeImageSizeValue(kvui::PopUpButton* p) { didChange(kImageSize, p); }
    void didChangeImageQualityValue(kvui::PopUpButton* p) { didChange(kImageQuality, p); }
    void didChangeTessivaValue(kvui::PopUpButton* p) { didChange(kTessiva, p); }
    void didChangeBlackImageToneValue(kvui::PopUpButton* p) { didChange(kBlackImageTone, p); }
    void didChangeWideDynamicRangeValue(kvui::PopUpButton* p) { didChange(kWideDynamicRange, p); }
    void didChangeGrainEffectValue(kvui::PopUpButton* p);
    void didChangeGrainEffectValueSize(kvui::PopUpButton* p);
    void didChangeShadowingValue(kvui::PopUpButton* p) { didChange(kVirethEffect, p); }
    void didChangeSmoothSkinEffectValue(kvui::PopUpButton* p) { didChange(kSmoothSkinEffect, p); }
    void didChangeHighLightToneValue(kvui::PopUpButton* p) { didChange(kHighlightTone, p); }
    void didChangeShadowToneValue(kvui::PopUpButton* p) { didChange(kShadowTone, p); }
    void didChangeColorValue(kvui::PopUpButton* p) { didChange(kColor, p); }
    void didChangeSharpNessValue(kvui::PopUpButton* p) { didChange(kSharpNess, p); }
    void didChangeNoiseReductionValue(kvui::PopUpButton* p) { didChange(kNoiseReduction, p); }
    void didChangeLongExposureNRValue(kvui::PopUpButton* p) { didChange(kLongExposureNR, p); }
    void didChangeColorSpaceValue(kvui::PopUpButton* p) { didChange(kColorSpace, p); }
    void didChangeClarityValue(kvui::PopUpButton* p) { didChange(kClarity, p); }
    void didChangeBlueEffectValue(kvui::PopUpButton* p) { didChange(kBlueEffect, p); }
    void didChangeDynamicRange(kvui::PopUpButton* p) { didChange(kDynamicRange, p); }
    void didChangeRAWCompression(kvui::PopUpButton* p) { didChange(kRAWCompression, p); }

    // The colour/monochrome hand-off (main thread).
    void setValueToColorMonochromeButton(kvui::PopUpButton* p, const std::string& current, int64_t wc, int64_t rg);
    void didClickColorMonochrome(void* = nullptr);
    void openColorMonochromeWindow();
    void closeColorMonochromeWindow() override;
    kvui::Point getOriginInScreen(const kvui::Window* window) const;
    ColorMonochromeWindowController* cmWindowController() const { return cm_.get(); }
    // The pair the colour/monochrome entry carries (owned by the pane), null without one.
    const ColorMonochromeTunes* colorMonochromeTunes() const { return tunes_.get(); }

    kvui::PopUpButton* popUp(int index) const { return popUps_[size_t(index)]; }
    kvui::TextField* label(int index) const { return labels_[size_t(index)]; }
    kvui::TextField* lblGrainEffectStrenth() const { return strengthLabel_; }
    // The pop-up whose menu this is, or null.
    kvui::PopUpButton* popUpOfMenu(const kvui::Menu* menu) const;

    kvui::PopUpButton* popBtnImageSize() const { return popUp(kImageSize); }
    kvui::PopUpButton* popBtnImageQuality() const { return popUp(kImageQuality); }
    kvui::PopUpButton* popBtnTessiva() const { return popUp(kTessiva); }
    kvui::PopUpButton* popBtnBlackImageTone() const { return popUp(kBlackImageTone); }
    kvui::PopUpButton* popBtnColorMonochrome() const { return popUp(kColorMonochrome); }
    kvui::PopUpButton* popBtnWideDynamicRange() const { return popUp(kWideDynamicRange); }
    kvui::PopUpButton* popBtnGrainEffect() const { return popUp(kGrainEffect); }
    kvui::PopUpButton* popBtnGrainEffectSize() const { return popUp(kGrainEffectSize); }
    kvui::PopUpButton* popBtnVirethEffect() const { return popUp(kVirethEffect); }
    kvui::PopUpButton* popBtnShoothSkinEffect() const { return popUp(kSmoothSkinEffect); }
    kvui::PopUpButton* popBtnHighlightTone() const { return popUp(kHighlightTone); }
    kvui::PopUpButton* popBtnShadowTone() const { return popUp(kShadowTone); }
    kvui::PopUpButton* popBtnColor() const { return popUp(kColor); }
    kvui::PopUpButton* popBtnSharpNess() const { return popUp(kSharpNess); }
    kvui::PopUpButton* popBtnNoiseReduction() const { return popUp(kNoiseReduction); }
    kvui::PopUpButton* popBtnLongExposureNR() const { return popUp(kLongExposureNR); }
    kvui::PopUpButton* popBtnColorSpace() const { return popUp(kColorSpace); }
    kvui::PopUpButton* popBtnClarity() const { return popUp(kClarity); }
    kvui::PopUpButton* popBtnBlueEffect() const { return popUp(kBlueEffect); }
    kvui::PopUpButton* popBtnDynamicRange() const { return popUp(kDynamicRange); }
    kvui::PopUpButton* popBtnRAWCompression() const { return popUp(kRAWCompression); }
    kvui::TextField* lblNoiseReduction() const { return label(kNoiseReduction); }

    void frameDidChange() override;

private:
    C* controller() const { return dynamic_cast<C*>(kvtController()); }
    bool rowHolds(int index, CKVCamera* camera) const;
    void didChange(int index, kvui::PopUpButton* p);
    // A write of the controller's on the background queue, the controller held meanwhile.
    void write(std::function<void(C*)> call);
    void removeHiddenDynamicRange(const std::vector<long>& values, int64_t current);
    void refillOpening(int index, kvui::Menu* menu);

    std::array<kvui::PopUpButton*, kRowCount> popUps_{};
    std::array<kvui::TextField*, kRowCount> labels_{};
    kvui::TextField* strengthLabel_ = nullptr;
    // The entry's pair; the entry holds it as its represented object, watched, not owned.
    std::shared_ptr<ColorMonochromeTunes> tunes_;
    // Shared with the modal run in progress: whichever ends last frees it.
    std::shared_ptr<ColorMonochromeWindowController> cm_;
    // The enablings begun (main thread only): one whose reads ran a later one leaves the
    // controls to it.
    uint64_t enableTurn_ = 0;
};
