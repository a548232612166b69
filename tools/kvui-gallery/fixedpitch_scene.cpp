// Menu items in the user's fixed-pitch font: a folder list whose numbers and frame counts line
// up, in a pop-up and in a menu opened over the scene.
#include <QFontDatabase>
#include <QFontInfo>

#include "kvui/controls.h"
#include "scene.h"

namespace gallery {

Scene fixedPitchScene() {
    Scene s{"fixedpitch", windowOf(320, 60, "fixedpitch"), {}};
    const char* titles[] = {"100KVX\t[  12]", "101ABCDE\t[9999]", "102OK\t[----]"};
    auto* pop = new kvui::PopUpButton(kvui::Rect(10, 18, 300, 24));
    std::shared_ptr<kvui::Menu> menu = std::make_shared<kvui::Menu>("folders");
    for (const char* t : titles) {
        auto* item = new kvui::MenuItem(t);
        item->setFixedPitchFont(13);
        pop->menu()->addItem(item);
        auto* copy = new kvui::MenuItem(t);
        copy->setFixedPitchFont(13);
        menu->addItem(copy);
    }
    pop->menu()->itemAtIndex(2)->setEnabled(false);
    menu->itemAtIndex(2)->setEnabled(false);
    pop->synchronizeTitleAndSelectedItem();
    s.window->contentView()->addSubview(pop);
    s.keep.push_back(menu);
    s.menu = menu.get();
    s.window->displayIfNeeded();
    const QFontInfo info(menu->itemAtIndex(0)->titleFont());
    if (!info.fixedPitch()) s.probes.push_back({"the items' font is fixed-pitch", {-1, -1}, kvui::Color::rgb(1, 2, 3)});
    s.probes.push_back({"the ground left of the pop-up", {4, 30}, kBack});
    s.probes.push_back({"the ground above the pop-up", {160, 55}, kBack});
    return s;
}

}  // namespace gallery
