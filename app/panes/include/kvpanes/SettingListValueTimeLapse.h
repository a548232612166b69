#pragma once
// The time-lapse pane ("SettingTimeLapse"): on or off, the interval as hours, minutes and
// seconds, and the number of shots, bound to a time-lapse controller. Every change of a field is
// held against its limits at once and all four values go to the controller; the pane hears no
// event. Main thread only.
#include <array>
#include <cstdint>
#include <string>

#include "kvcontrollers/KVTCtrlTimelapse.h"
#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvui/controls.h"

class SettingListValueTimeLapse : public NSTableBaseCellView, public kvui::TextFieldDelegate {
public:
    // One field: the ending of its identifier, its first text, its upper limit (and the text
    // written at it) and its unit's key. The interval's lower rules are the algorithm's own.
    struct Field {
        const char* role;
        const char* initial;
        int32_t upper;
        const char* upperText;
        const char* unitKey;
    };
    enum Index { kHour = 0, kMin, kSec, kCount };
    static const std::array<Field, 4> kFields;
    // What every field's identifier begins with.
    static constexpr const char* kIdentifierPrefix = "number_limit";

    explicit SettingListValueTimeLapse(const kvui::Rect& frame = {0, 0, 340, 100});
    ~SettingListValueTimeLapse() override;
    bool isFlipped() const override { return true; }

    // The check box's title turns white.
    void awakeFromNib();
    void initializeProperty(KVTBase* controller) override;
    void update(int64_t) override {}

    // The check box: on enables the controller's time lapse, off disables it.
    void didChangeTimeLapseEnable(kvui::Button* sender);
    void controlTextDidChange(kvui::TextField* field) override;

    kvui::Button* btnTimeLapseEnable() const { return btnTimeLapseEnable_; }
    kvui::TextField* txtHour() const { return fields_[kHour]; }
    kvui::TextField* txtMin() const { return fields_[kMin]; }
    kvui::TextField* txtSec() const { return fields_[kSec]; }
    kvui::TextField* txtCount() const { return fields_[kCount]; }
    kvui::TextField* lblInterval() const { return lblInterval_; }

    // The leading digits' value of a text, commas left out ("1,500" is 1500, "12ab" 12).
    static int32_t integerValue(const std::string& text);

    void frameDidChange() override;

private:
    KVTCtrlTimelapse* controller() const { return dynamic_cast<KVTCtrlTimelapse*>(kvtController()); }
    // A field's role by the ending of its identifier; -1 for none.
    static int roleOf(const kvui::TextField* field);
    bool reads(int index, const char* text) const { return fields_[size_t(index)]->stringValue() == text; }

    kvui::Button* btnTimeLapseEnable_;
    std::array<kvui::TextField*, 4> fields_{};
    std::array<kvui::TextField*, 4> units_{};
    kvui::TextField* lblInterval_;
};
