// The "shortcuts" scene: a filled pop-up whose menu is open, and the shortcut-key field idle,
// capturing and restricted.
#include <QGuiApplication>
#include <QPalette>

#include "controls/inputkeytext.h"
#include "controls/uiutility.h"
#include "kvui/controls.h"
#include "scene.h"

namespace gallery {

using kvui::Color;
using kvui::Rect;

Scene shortcutsScene() {
    Scene s{"shortcuts", windowOf(420, 120, "shortcuts"), {}};
    kvui::View* content = s.window->contentView();

    auto* popup = new kvui::PopUpButton(Rect(10, 80, 140, 24));
    content->addSubview(popup);
    UIUtility::setCameraValueInfosToPopUpButton(popup, {"Auto", "Daylight", "Shade", "Tungsten"}, {0, 1, 2, 3},
                                                "Shade", 2);
    s.menu = popup->menu();

    // The expected ground comes from the active palette, so the probes follow the theme the
    // gallery runs under.
    QColor base = QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
    const Color textBack = Color::rgb(base.red(), base.green(), base.blue());
    const Color grey = Color::grey(0.5);
    struct Field {
        const char* what;
        bool restricted, capturing;
    } fields[] = {{"idle", false, false}, {"capturing", false, true}, {"restricted", true, false}};
    // The fields are 120 wide at a step of 135: x = 10, 145 and 280, the last ending at 400 of the
    // window's 420.
    double x = 10;
    for (const Field& f : fields) {
        auto* t = new InputKeyText(Rect(x, 20, 120, 24));
        content->addSubview(t);
        t->setString("⌥⇧F1");
        t->setRestriction(f.restricted);
        if (f.capturing) {
            // The handler is called directly with a default event, so the capture needs no real
            // input.
            kvui::Event click;
            t->mouseDown(click);
        }
        // The probes aim at pixel centres. For the idle field, from 10 to 130, the left border is
        // at 10.5, the ground just inside it at 11.5 and the right border at 129.5; y is up, so
        // the top border is at 43.5.
        Rect r = t->frame();
        std::string w = f.what;
        s.probes.push_back({w + ": background", {r.minX() + 1.5, r.midY()}, f.restricted ? grey : textBack});
        s.probes.push_back({w + ": left border", {r.minX() + 0.5, r.midY()}, grey});
        s.probes.push_back({w + ": right border", {r.maxX() - 0.5, r.midY()}, grey});
        s.probes.push_back({w + ": top border", {r.midX(), r.maxY() - 0.5}, grey});
        x += 135;
    }
    // The capture ends when the field gives up the focus; the scene keeps it going.
    return s;
}

}  // namespace gallery
