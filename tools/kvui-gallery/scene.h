#pragma once
// A gallery scene: a window and the pixels expected in it.
#include <functional>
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
    // For a scene whose picture is taken while something is open over it (a modal run, an
    // alert): runs once the window is shown, calls shoot when the picture is due (shoot takes,
    // saves and probes it, with every window shown over the scene's), and answers the faults.
    std::function<int(Scene& scene, const std::function<int()>& shoot)> live = {};
    // What the scene holds besides its window (more windows, menus, delegates), freed first.
    std::vector<std::shared_ptr<void>> keep = {};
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

// The kit's views and windows (kit_scenes.cpp).
Scene outlineScene();
Scene tabsScene();
Scene sliderScene();
Scene animationScene();
Scene dropScene();
Scene menuBarScene();
Scene screensScene();
Scene modalScene();
// A window without a ground of its own, its rounded ground's corners clear.
Scene clearScene();
// A picture of two and the window's screen-change notice (overlay_scene.cpp).
Scene overlaidScene();
// The named control colours as frames (colors_scene.cpp).
Scene colorsScene();
// Menu items in the fixed-pitch font (fixedpitch_scene.cpp).
Scene fixedPitchScene();

// The status item in a tray (tray.cpp): see main.cpp's --tray.
int trayRun(const std::string& dir);

}  // namespace gallery
