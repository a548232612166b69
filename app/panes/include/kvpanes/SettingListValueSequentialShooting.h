#pragma once
// The sequential shooting pane ("SequentialShooting"): exposure bracketing (order, step, shots),
// focus bracketing (two end points by slider or picked on the live image, shots typed) and time
// lapse (interval and shots as pop-ups, with a countdown while it runs). Exposure and focus
// bracketing exclude time lapse and time lapse excludes both. Every value lives in the
// controller and its time-lapse controller; the pane keeps none.
#include <cstdint>
#include <string>

#include "controls/cells.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTCtrlTimelapse.h"
#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvui/controls.h"

class SettingListValueSequentialShooting : public NSTableBaseCellView,
                                           public kvui::TextFieldDelegate,
                                           public tethrix::controls::CustomTextFieldDelegate {
public:
    using C = KVTCtrlSequentialShooting;
    // The title of the time-lapse count item without a limit (-1).
    static constexpr const char* kInfinity = "\xE2\x88\x9E";
    // The shot-count field keeps at most this many digits.
    static constexpr size_t kCountDigits = 3;

    explicit SettingListValueSequentialShooting(const kvui::Rect& frame = {0, 0, 340, 300});
    ~SettingListValueSequentialShooting() override;
    bool isFlipped() const override { return true; }

    void initializeProperty(KVTBase* controller) override;
    void update(int64_t code) override;

    // Main thread.
    void updateCameraSettings();
    void updateBufferCapacity();
    void setControlEnable(bool enable);
    void updateCheckRadioState(kvui::Button* sender);
    void enableExposureBKT(bool on);
    void enableFocusBKT(bool on);
    void enableTimelapse(bool on);
    void updateTimeLapse_TimeValue();
    void updateTimelapse_Progress();

    // Actions.
    void onChkBtnExposureBKT(kvui::Button* sender);
    void onPopBtnExposureBKT_ShootingOrder(kvui::PopUpButton* sender);
    void onPopBtnExposureBKT_BlacketingStep(kvui::PopUpButton* sender);
    void onPopBtnExposureBKT_NumberOfShoots(kvui::PopUpButton* sender);
    void onChkBtnFocusBKT(kvui::Button* sender);
    void onChgSldFocusBKTEndPoint1(kvui::Slider* sender) { endPointSlid(1, sender); }
    void onChgSldFocusBKTEndPoint2(kvui::Slider* sender) { endPointSlid(2, sender); }
    void onPushFocusBKTEndPoint1(kvui::Button* sender) { dropperPushed(1, sender); }
    void onPushFocusBKTEndPoint2(kvui::Button* sender) { dropperPushed(2, sender); }
    void onRadioBtnTimeLapse(kvui::Button* sender);
    void onPopBtnTimeLapse_H(kvui::PopUpButton* sender) { intervalPicked(0, sender); }
    void onPopBtnTimeLapse_M(kvui::PopUpButton* sender) { intervalPicked(1, sender); }
    void onPopBtnTimeLapse_S(kvui::PopUpButton* sender) { intervalPicked(2, sender); }
    void onPopBtnTimeLapse_NumberOfShoots(kvui::PopUpButton* sender);

    // The shot-count field.
    void checkInputTextField(kvui::TextField* field);
    void controlTextDidChange(kvui::TextField* field) override { checkInputTextField(field); }
    void controlTextDidEndEditing(kvui::TextField* field) override { didEndEditing(field); }
    void didEndEditing(kvui::TextField* field);
    void disabledTextField(tethrix::controls::CustomTextField* field) override { didEndEditing(field); }
    void becomeFocusTextField(tethrix::controls::CustomTextField* field) override;
    // The typed text as the field keeps it: digits only, at most three.
    static std::string filteredCount(const std::string& text);

    // The interval engine's callback; `context` is the pane. Any thread; answers 0.
    static int64_t intervalCallBack(int32_t code, void* context);
    void intervalEvent(int32_t code);

    // Ends the tracking of the seven menus; the pane stays where it is.
    void removeFromSuperview() override;
    void frameDidChange() override;

    bool isInitialized() const { return isInitialized_; }
    kvui::Button* chkBtnExposureBKT() const { return chkBtnExposureBKT_; }
    kvui::TextField* lblExposureBKT_ShootingOrder() const { return lblOrder_; }
    kvui::PopUpButton* popBtnExposureBKT_ShootingOrder() const { return popOrder_; }
    kvui::TextField* lblExposureBKT_BlacketingStep() const { return lblStep_; }
    kvui::PopUpButton* popBtnExposureBKT_BlacketingStep() const { return popStep_; }
    kvui::TextField* lblExposureBKT_NumberOfShoots() const { return lblExpCount_; }
    kvui::PopUpButton* popBtnExposureBKT_NumberOfShoots() const { return popExpCount_; }
    kvui::Button* chkBtnFocusBKT() const { return chkBtnFocusBKT_; }
    kvui::TextField* lblFocusBKT_EndPoint1() const { return lblEnd_[0]; }
    kvui::TextField* lblFocusBKT_EndPoint2() const { return lblEnd_[1]; }
    kvui::Slider* sldFocusBKT_EndPoint1() const { return sldEnd_[0]; }
    kvui::Slider* sldFocusBKT_EndPoint2() const { return sldEnd_[1]; }
    kvui::Button* btnFocusBKT_Dropper1() const { return dropper_[0]; }
    kvui::Button* btnFocusBKT_Dropper2() const { return dropper_[1]; }
    kvui::TextField* lblFocusBKT_NumberOfShoots() const { return lblFocusCount_; }
    tethrix::controls::CustomTextField* txtFocusBKT_NumberOfShoots() const { return txtFocusCount_; }
    kvui::Button* radioBtnTimeLapse() const { return radioBtnTimeLapse_; }
    kvui::TextField* lblInterval() const { return lblInterval_; }
    kvui::PopUpButton* popBtnTimeLapse_H() const { return popTime_[0]; }
    kvui::PopUpButton* popBtnTimeLapse_M() const { return popTime_[1]; }
    kvui::PopUpButton* popBtnTimeLapse_S() const { return popTime_[2]; }
    kvui::TextField* lblTimeLapse_H() const { return lblTime_[0]; }
    kvui::TextField* lblTimeLapse_M() const { return lblTime_[1]; }
    kvui::TextField* lblTimeLapse_S() const { return lblTime_[2]; }
    kvui::TextField* lblShoots() const { return lblShoots_; }
    kvui::PopUpButton* popBtnTimeLapse_NumberOfShoots() const { return popTimeCount_; }
    kvui::TextField* lblTimeLapse_CountDownTime() const { return lblCountDownTime_; }
    kvui::TextField* lblTimeLapse_CountDownNumberOfShoot() const { return lblCountDownShots_; }

private:
    // Both answer whether the pane is still there.
    bool refresh();
    // `event`: the number of the disable or enable event it serves (0: none).
    bool enableControls(bool enable, uint64_t event = 0);
    C* controller() const { return dynamic_cast<C*>(kvtController()); }
    CKVCamera* camera() const;
    // Unbinds, the interval callback of the pane's time-lapse controller cleared first.
    void unbind();
    void endPointSlid(int which, kvui::Slider* sender);
    void dropperPushed(int which, kvui::Button* sender);
    void intervalPicked(int unit, kvui::PopUpButton* sender);
    void showCountDown(bool shown);
    void endFieldEditing();
    // Focus bracketing off without events, on the pane's work group; then `after` on the main
    // queue.
    void focusBKTOffInBackground(std::function<void()> after);
    void fillExposureCount();

    bool isInitialized_ = false;
    // Between the engine's start and its end or stop (main thread).
    bool timeLapseRunning_ = false;
    // The disable and enable events so far; a read in one may run the next (main thread).
    uint64_t controlEvent_ = 0;
    kvui::Button* chkBtnExposureBKT_;
    kvui::TextField *lblOrder_, *lblStep_, *lblExpCount_;
    kvui::PopUpButton *popOrder_, *popStep_, *popExpCount_;
    kvui::Button* chkBtnFocusBKT_;
    kvui::TextField* lblEnd_[2];
    kvui::Slider* sldEnd_[2];
    kvui::Button* dropper_[2];
    kvui::TextField* lblFocusCount_;
    tethrix::controls::CustomTextField* txtFocusCount_;
    kvui::Button* radioBtnTimeLapse_;
    kvui::TextField* lblInterval_;
    kvui::PopUpButton* popTime_[3];
    kvui::TextField* lblTime_[3];
    kvui::TextField* lblShoots_;
    kvui::PopUpButton* popTimeCount_;
    kvui::TextField *lblCountDownTime_, *lblCountDownShots_;
};
