#pragma once
// Fills the pop-ups that show a camera setting from a controller's lists, and enables controls
// and labels. Main thread only; each call changes only the control it is given.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kvui/controls.h"
#include "kvui/menu.h"

class UIUtility {
public:
    UIUtility() = delete;
    using Names = std::vector<std::string>;
    using Values = std::vector<int64_t>;

    // Always rebuilds; selects by name.
    static void setCameraInfosToPopUpButton(kvui::PopUpButton* p, Names names, Values values, std::string current);
    static void setCameraValueInfosToPopUpButton(kvui::PopUpButton* p, Names names, Values values, std::string current,
                                                 int64_t currentValue);
    // Leaves out empty names; the menu gets the delegate.
    static void setCameraValueInfosToPopUpButton(kvui::PopUpButton* p, Names names, Values values, std::string current,
                                                 int64_t currentValue, kvui::MenuDelegate* setDelegate);
    // As the delegate variant, but refills the open or opening menu in place.
    static void setCameraValueInfosToPopUpButtonOfDescriptor(kvui::PopUpButton* p, Names names, Values values,
                                                             std::string current, int64_t currentValue,
                                                             kvui::MenuDelegate* setDelegate);
    // The pop-up a pop-up cell draws; every item is enabled and gets the action.
    static void setCameraValueInfosToPopUpButtonCell(kvui::PopUpButton* p, Names names, Values values,
                                                     std::string current, int64_t currentValue,
                                                     std::function<void(kvui::MenuItem*)> action);
    static void setEnableWithUITarget(bool enable, kvui::View* target);
    // The control whose cell decides: a pop-up cell, or a cell of a button or slider.
    static void setEnableWithUITargetCell(bool enable, kvui::Control* target);
    static void setLabelControlEnable(kvui::TextField* label, bool enabled);
};
