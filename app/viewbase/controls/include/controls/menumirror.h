#pragma once
// The application's table from control identifiers to main-menu items, and the lookup its
// delegate runs when a button or slider is enabled or disabled.
#include <array>
#include <cstdint>

#include "kvui/controls.h"
#include "kvui/menu.h"

namespace tethrix::controls {

// Tags of the main menu's top-level items.
enum : int64_t { kMenuApplication = 1, kMenuCamera = 2, kMenuView = 4 };

struct MenuMirrorRow {
    int64_t itemTag;
    const char* identifier;
    int64_t menuTag;
};

extern const std::array<MenuMirrorRow, 16> kButtonMenuRows;
extern const std::array<MenuMirrorRow, 11> kSliderMenuRows;

// For every row of the control's kind whose identifier is the control's, enables or disables
// the item with the row's tag in the submenu of the top-level item with the row's menu tag and
// records the control with it (read null once the control is freed). Pop-ups count as
// buttons. Anything else changes nothing.
void mirrorMenuItems(kvui::Menu* mainMenu, kvui::Control* control, bool enabled);

}  // namespace tethrix::controls
