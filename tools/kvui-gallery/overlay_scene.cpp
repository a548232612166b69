// The picture of two: a base with a second picture drawn over it in a rectangle from the
// base's bottom-left (kit rows count from the top), drawn anew at the window's pixel ratio;
// and the window's screen-change notice, counted while a window moves to the last screen.
#include <QImage>

#include "kvplatform/notify.h"
#include "kvui/image.h"
#include "kvui/screen.h"
#include "scene.h"

namespace gallery {

using kvui::Color;
using kvui::Rect;

Scene overlaidScene() {
    Scene s{"overlaid", windowOf(260, 120, "overlaid"), {}};
    auto plain = [](int w, int h, QColor c) {
        QImage q(w, h, QImage::Format_RGBA8888);
        q.fill(c);
        return kvui::Image(q);
    };
    const Color base = Color::rgb(200, 60, 40), over = Color::rgb(40, 90, 210);
    // A 72 x 44 letter-sized base, a 44 x 44 mode-sized one at its bottom-left.
    const kvui::Image two = kvui::Image::overlaid(plain(72, 44, QColor(200, 60, 40)), plain(44, 24, QColor(40, 90, 210)),
                                                  Rect(0, 44 - 24, 44, 24));
    auto* view = new kvui::ImageView(Rect(20, 20, 72, 44));
    view->setImage(two);
    s.window->contentView()->addSubview(view);
    // Window coordinates are y up: the view's bottom row is at y = 20.
    s.probes.push_back({"the second picture at the bottom-left", {20 + 10, 20 + 10}, over});
    s.probes.push_back({"the base above it", {20 + 10, 20 + 36}, base});
    s.probes.push_back({"the base right of it", {20 + 60, 20 + 10}, base});

    // A window moved onto the last screen is told once.
    auto all = kvui::Screen::screens();
    if (all.size() > 1) {
        kvui::Window moved(Rect(100, 100, 200, 100), "moved");
        int notices = 0;
        auto& nc = kvp::NotificationCenter::defaultCenter();
        auto token = nc.addObserver(kvui::Window::kWindowDidChangeScreenNotification, &moved, nullptr,
                                    [&](const kvp::Notification&) { ++notices; });
        const Rect last = all.back().frame();
        moved.setFrameDisplay(Rect(last.midX() - 100, last.midY() - 50, 200, 100), false);
        moved.setFrameDisplay(Rect(last.midX() - 90, last.midY() - 50, 200, 100), false);
        nc.removeObserver(token);
        if (notices != 1) s.probes.push_back({"one screen-change notice", {-1, -1}, Color::rgb(1, 2, 3)});
    }
    return s;
}

}  // namespace gallery
