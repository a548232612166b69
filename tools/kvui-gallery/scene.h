#pragma once
// A gallery scene: a window and the pixels expected in it.
#include <memory>
#include <string>
#include <vector>

#include "kvui/menu.h"
#include "kvui/view.h"

namespace gallery {

struct Probe {
    std::string what;
    kvui::Point at;  // window coordinates, y up
    kvui::Color want;
};

struct Scene {
    std::string name;
    std::unique_ptr<kvui::Window> window;
    std::vector<Probe> probes;
    // A menu opened over the scene and saved as its own picture, <scene>-menu.png.
    kvui::Menu* menu = nullptr;
};

// A window whose top-left corner is the screen's, on the gallery's background.
std::unique_ptr<kvui::Window> windowOf(double w, double h, const char* title);
extern const kvui::Color kBack;

// The application's custom controls in each of their states.
Scene controlsScene();
// A filled pop-up's open menu and the shortcut-key field in its states.
Scene shortcutsScene();
// Contact sheets of the application's pictures (the app tree's) into the folder; 0 when every
// name drew.
int writePictureSheets(const std::string& dir);

}  // namespace gallery
