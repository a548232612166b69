#pragma once
// The focus setting pane ("FocusMode"): focus mode, AF mode, focus points, face and eye
// detection (face detection alone on the Pell-1) and focus limiter as pop-ups whose items carry
// the camera values as tags; the focus-area display on the live view and the focus-area size.
// A pick writes in the background and the pane shows the camera's value again after the
// controller's next event.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvui/controls.h"
#include "kvui/menu.h"
#include "qsdk/QSDK.h"

class SettingListViewFocusSetting : public NSTableBaseCellView, public kvui::MenuDelegate {
public:
    using C = KVTCtrlFocusSetting;
    using Names = std::vector<std::string>;
    using Values = std::vector<int64_t>;
    // Manual focus; the AF modes single point and wide/tracking; face detection off.
    static constexpr int64_t kManualFocus = 1, kWideAF = 0x8003, kSinglePoint = 0x8001;
    static constexpr int64_t kFaceOff = 2;
    static constexpr int64_t kAFC = QSDK_FOCUS_AFC;
    // A descriptor read that found the camera busy.
    static constexpr long kBusy = QSDK_ERR_BUSY_RETRY;

    explicit SettingListViewFocusSetting(const kvui::Rect& frame = {0, 0, 340, 194});
    ~SettingListViewFocusSetting() override;
    bool isFlipped() const override { return true; }

    void initializeProperty(KVTBase* controller) override;
    void update(int64_t code) override;

    // Main thread.
    void updateCameraSettings();
    void setControlEnable(bool enable);
    void updateBufferCapacity();
    void setFocusSizeSliderValue();

    void didChangeFocusModeValue(kvui::PopUpButton* sender);
    void didChangeAfModeValue(kvui::PopUpButton* sender);
    void didChangeNumberFocusPointValue(kvui::PopUpButton* sender);
    void didChangeFaceEyeDetectionSettingValue(kvui::PopUpButton* sender);
    void didChangeFaceDetectionSettingValue(kvui::PopUpButton* sender);
    void didChangeFocusLimiterModeValue(kvui::PopUpButton* sender);
    void didChangeFocusSizeSlider(kvui::Slider* sender);
    void didChangeShowFocusArea(kvui::Button* sender);

    void menuWillOpen(kvui::Menu* menu) override;
    void menuDidClose(kvui::Menu* menu) override;

    // The two fillers of this pane.
    void setCameraValueInfosToPopUpButtonForAFMode(kvui::PopUpButton* p, Names names, Values values,
                                                   std::string current, int64_t currentValue);
    void setCameraInfosToFaceEyeDetectionSetting(kvui::PopUpButton* p, Names faceNames, Names eyeNames,
                                                 Values faceValues, Values eyeValues, std::string current,
                                                 int64_t faceValue, int64_t eyeValue, kvui::MenuDelegate* delegate);
    // Empties the pop-up and disables it.
    void setPopupButtonEnable(kvui::PopUpButton* p);
    void setCurrentItem(kvui::View* sender);
    // Ends the tracking of the six menus; the pane stays where it is.
    void removeFromSuperview() override;
    void frameDidChange() override;

    bool isUpdating() const { return flags_->updating.load(); }
    bool isCmdProcess() const { return flags_->cmd.load(); }
    bool isChangeShowFocusArea() const { return flags_->area.load(); }

    kvui::Button* chkFocusArea() const { return chkFocusArea_; }
    kvui::TextField* lblFocusAreaSize() const { return lblFocusAreaSize_; }
    kvui::TextField* lblFocusAreaSize_S() const { return lblSizeS_; }
    kvui::TextField* lblFocusAreaSize_L() const { return lblSizeL_; }
    kvui::Slider* sldFocusSize() const { return sldFocusSize_; }
    kvui::View* focusSizeBackView() const { return focusSizeBackView_; }
    kvui::PopUpButton* popBtnFocusMode() const { return pop_[kFocusMode]; }
    kvui::PopUpButton* popBtnAfMode() const { return pop_[kAfMode]; }
    kvui::PopUpButton* popBtnNumberFocusPoints() const { return pop_[kPoints]; }
    kvui::PopUpButton* popBtnFaceEyeDetectionSetting() const { return pop_[kFaceEye]; }
    kvui::PopUpButton* popBtnFaceDetectionSetting() const { return pop_[kFace]; }
    kvui::PopUpButton* popBtnFocusLimiterMode() const { return pop_[kLimiter]; }
    kvui::TextField* lblFocusMode() const { return lbl_[kFocusMode]; }
    kvui::TextField* lblAfMode() const { return lbl_[kAfMode]; }
    kvui::TextField* lblNumberFocusPoints() const { return lbl_[kPoints]; }
    kvui::TextField* lblFaceEyeDetectionSetting() const { return lbl_[kFaceEye]; }
    kvui::TextField* lblFaceDetectionSetting() const { return lbl_[kFace]; }
    kvui::TextField* lblFocusLimiterMode() const { return lbl_[kLimiter]; }

    enum Index { kFocusMode = 0, kAfMode, kPoints, kFaceEye, kFace, kLimiter, kCount };
    kvui::PopUpButton* popUp(int i) const { return pop_[size_t(i)]; }
    kvui::TextField* label(int i) const { return lbl_[size_t(i)]; }

private:
    kvui::MenuItem* beginPick(kvui::PopUpButton* sender);
    // Written from the main thread and from background blocks, which hold them past the pane.
    struct Flags {
        std::atomic<bool> updating{false};  // a pop-up's new value is being written
        std::atomic<bool> cmd{false};       // the controls were disabled by a command
        std::atomic<bool> area{false};      // the focus-area display is being switched
    };
    // What a refresh shows, read before any control changes: a read may turn the main run loop
    // (its lock is taken under the main-thread rule), and the pane may go meanwhile.
    struct Family {
        Names names;
        Values values;
        std::string text;
        int64_t value = -1;
    };
    struct Reading {
        bool connected = false;
        Family focusMode, afMode, points, face, eye, limiter;
        bool pell1 = false, areaShown = false, releasing = false, disabled = false, lists = false;
    };
    struct Enabling {
        bool movie = false, computerPriority = false, limiter = false, busy = false, busyStrict = false;
        int64_t focusMode = -1, afMode = -1;
    };
    static Reading readAll(C* c);
    static Enabling readEnabling(C* c);
    // Both answer whether the pane is still there.
    bool refresh();
    // `event`: the number of the disable or enable event it serves (0: none).
    bool enableControls(bool enable, uint64_t event = 0);
    void applyEnabling(bool enable, const Enabling& r);
    C* controller() const { return dynamic_cast<C*>(kvtController()); }
    CKVCamera* camera() const;
    // Runs `work` with the controller on the pane's work group, the controller held.
    void background(std::function<void(C*, Flags&)> work);
    void enable(int i, bool on);
    void refillFocusModeOpen(Names names, std::vector<long> values, int64_t current, std::string currentText);
    void refillFocusModeClosed(Names names, std::vector<long> values);

    kvui::Button* chkFocusArea_;
    kvui::TextField *lblFocusAreaSize_, *lblSizeS_, *lblSizeL_;
    kvui::Slider* sldFocusSize_;
    kvui::View* focusSizeBackView_;
    std::array<kvui::PopUpButton*, kCount> pop_{};
    std::array<kvui::TextField*, kCount> lbl_{};
    std::shared_ptr<Flags> flags_ = std::make_shared<Flags>();
    // From the last reading (main thread).
    int64_t focusMode_ = -1;
    bool capLists_ = false, movie_ = false;
    // The disable and enable events so far; a read in one may run the next (main thread).
    uint64_t controlEvent_ = 0;
};
