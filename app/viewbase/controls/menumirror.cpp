/*
 * Copies the enabled state of a button, pop-up or slider onto the main-menu items that do the same
 * job. mirrorMenuItems picks a table by the control's type, and apply finds the items by
 * identifier, menu tag and item tag.
 */
#include "controls/menumirror.h"

#include <string>

namespace tethrix::controls {

// Item tags are unique only within one menu: 5 is NextScreen in the application menu and AF in the
// camera menu.
const std::array<MenuMirrorRow, 16> kButtonMenuRows{{
    {5, "NextScreen", kMenuApplication},
    {1, "Shoot", kMenuCamera},
    {2, "MFMoveLeft3", kMenuCamera},
    {3, "MFMoveLeft2", kMenuCamera},
    {4, "MFMoveLeft1", kMenuCamera},
    {5, "AF", kMenuCamera},
    {6, "MFMoveRight1", kMenuCamera},
    {7, "MFMoveRight2", kMenuCamera},
    {8, "MFMoveRight3", kMenuCamera},
    {9, "PcCamera", kMenuCamera},
    {1, "ZoomIn", kMenuView},
    {2, "ZoomOut", kMenuView},
    {16, "HandTool", kMenuView},
    {17, "FitOnScreen", kMenuView},
    {18, "Rotate", kMenuView},
    {19, "Liveview", kMenuView},
}};

// One identifier may own several items; "Zoom" drives tags 3 to 11.
const std::array<MenuMirrorRow, 11> kSliderMenuRows{{
    {10, "Exposure", kMenuCamera},
    {11, "Exposure", kMenuCamera},
    {3, "Zoom", kMenuView},
    {4, "Zoom", kMenuView},
    {5, "Zoom", kMenuView},
    {6, "Zoom", kMenuView},
    {7, "Zoom", kMenuView},
    {8, "Zoom", kMenuView},
    {9, "Zoom", kMenuView},
    {10, "Zoom", kMenuView},
    {11, "Zoom", kMenuView},
}};

namespace {
// The loop goes on after a match because identifiers repeat. A row whose menu or item is absent is
// skipped.
template <class Rows>
void apply(const Rows& rows, kvui::Menu* mainMenu, kvui::Control* control, bool enabled) {
    const std::string& id = control->identifier();
    if (id.empty()) return;
    for (const MenuMirrorRow& row : rows) {
        if (id != row.identifier) continue;
        kvui::MenuItem* top = mainMenu->itemWithTag(row.menuTag);
        kvui::Menu* sub = top ? top->submenu() : nullptr;
        kvui::MenuItem* item = sub ? sub->itemWithTag(row.itemTag) : nullptr;
        if (!item) continue;
        item->setEnabled(enabled);
        item->setRepresentedObject(control, control->lifetimeToken());
    }
}
}  // namespace

void mirrorMenuItems(kvui::Menu* mainMenu, kvui::Control* control, bool enabled) {
    if (!mainMenu || !control) return;
    // Control types outside these branches have no table and are ignored.
    if (dynamic_cast<kvui::Button*>(control) || dynamic_cast<kvui::PopUpButton*>(control))
        apply(kButtonMenuRows, mainMenu, control, enabled);
    else if (dynamic_cast<kvui::Slider*>(control))
        apply(kSliderMenuRows, mainMenu, control, enabled);
}

}  // namespace tethrix::controls
