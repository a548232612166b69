#pragma once
// The shooting settings pane ("ShootingSettings"): drive, sports finder, metering, image
// stabiliser and crop mode as pop-ups whose items carry the camera values as tags, and a shutter
// type pop-up that nothing fills. A pick writes its value on a background queue; the pane shows
// the camera's value again after the controller's next event. On cameras that read their
// allowed values from their own lists, a menu is read afresh as it opens.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kvcontrollers/KVTCtrlShootingSettings.h"
#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvui/controls.h"
#include "kvui/menu.h"

class SettingListValueShootingSettings : public NSTableBaseCellView, public kvui::MenuDelegate {
public:
    using C = KVTCtrlShootingSettings;
    // One pop-up: the camera property it shows (none for the shutter type), its label's key,
    // the controller's family for the property and the model's support question (none: always).
    struct PopUp {
        const char* property;
        const char* labelKey;
        long (C::*get)();
        std::string (C::*text)();
        std::vector<std::string> (C::*names)();
        std::vector<long> (C::*values)();
        void (C::*set)(long);
        bool (CKVCamera::*support)();
    };
    // In the members' order: drive mode, sports finder, metering, shutter type, IS, crop.
    static const std::array<PopUp, 6> kPopUps;
    enum Index { kDrive = 0, kSportsFinder, kMetering, kShutterType, kIS, kCrop };
    // The drive-mode value that no menu offers.
    static constexpr int64_t kHiddenDriveMode = 65535;

    explicit SettingListValueShootingSettings(const kvui::Rect& frame = {0, 0, 340, 113});
    ~SettingListValueShootingSettings() override;
    bool isFlipped() const override { return true; }

    // Layer-backed; the labels' texts.
    void awakeFromNib();
    void initializeProperty(KVTBase* controller) override;
    void update(int64_t code) override;

    // Main thread: every pop-up filled from the controller, then the enabling.
    void updateCameraSettings();
    // Refills the opening menu from a fresh read of the camera (menu delegate).
    void menuWillOpen(kvui::Menu* menu) override;

    void didChangeDriveModeValue(kvui::PopUpButton*) { didChange(kDrive); }
    void didChangeSportsFinderValue(kvui::PopUpButton*) { didChange(kSportsFinder); }
    void didChangeMeteringModeValue(kvui::PopUpButton*) { didChange(kMetering); }
    void didChangeShutterTypeValue(kvui::PopUpButton*) {}
    void didChangeIsModeValue(kvui::PopUpButton*) { didChange(kIS); }
    void didChangeCropModeValue(kvui::PopUpButton*) { didChange(kCrop); }
    // A pop-up selects its selected item again; anything else is left alone.
    void setCurrentItem(kvui::View* sender);

    void setControlEnable(bool enable);
    void updateBufferCapacity();
    // Ends the tracking of the five menus (an open one closes); the pane stays where it is.
    void removeFromSuperview() override;
    void initialize() {}

    kvui::PopUpButton* popUp(int index) const { return popUps_[size_t(index)]; }
    kvui::TextField* label(int index) const { return labels_[size_t(index)]; }
    kvui::PopUpButton* popBtnDriveMode() const { return popUp(kDrive); }
    kvui::PopUpButton* popBtnSportsFinder() const { return popUp(kSportsFinder); }
    kvui::PopUpButton* popBtnMeteringMode() const { return popUp(kMetering); }
    kvui::PopUpButton* popBtnShutterType() const { return popUp(kShutterType); }
    kvui::PopUpButton* popBtnIsMode() const { return popUp(kIS); }
    kvui::PopUpButton* popBtnCropMode() const { return popUp(kCrop); }
    kvui::TextField* lblDriveMode() const { return label(kDrive); }
    kvui::TextField* lblSportsFinder() const { return label(kSportsFinder); }
    kvui::TextField* lblMeteringMode() const { return label(kMetering); }
    kvui::TextField* lblShutterType() const { return label(kShutterType); }
    kvui::TextField* lblIsMode() const { return label(kIS); }
    kvui::TextField* lblCropMode() const { return label(kCrop); }

    void frameDidChange() override;

private:
    C* controller() const { return dynamic_cast<C*>(kvtController()); }
    void didChange(int index);
    // The drive mode's hidden value out of the opened menu.
    void hideDriveModeValue(const std::vector<long>& values, int64_t current);

    std::array<kvui::PopUpButton*, 6> popUps_{};
    std::array<kvui::TextField*, 6> labels_{};
    // The enablings begun (main thread only): one whose reads ran a later one leaves the
    // controls to it.
    uint64_t enableTurn_ = 0;
};
