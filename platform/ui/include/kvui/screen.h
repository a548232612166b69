#pragma once
// The displays: every screen with its frame and visible frame in y-up screen coordinates
// (the main screen's bottom-left at the origin), its pixel ratio and two numbers that tell
// displays apart across runs. Changes (a screen added or removed, a new geometry or main
// screen) are posted as kScreenParametersDidChangeNotification through the notification
// centre, with no object, on the main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "kvui/geometry.h"

class QScreen;

namespace kvui {

class Screen {
public:
    // The main screen first, then the others in the order Qt lists them.
    static std::vector<Screen> screens();
    static Screen mainScreen();
    // The screen holding the largest part of the rectangle (screen coordinates); the main
    // screen when none holds any of it.
    static Screen screenForRect(const Rect& r);

    Rect frame() const { return frame_; }
    // The frame less what the desktop keeps for itself (panels, docks).
    Rect visibleFrame() const { return visible_; }
    double backingScaleFactor() const { return scale_; }
    // A hash of the display's name: the same display has the same number in every run.
    uint32_t screenNumber() const { return number_; }
    // A hash of the display maker's name; 0 when Qt names no maker.
    uint32_t displayVendorNumber() const { return vendor_; }
    const std::string& name() const { return name_; }
    bool isNull() const { return name_.empty() && frame_.isEmpty(); }
    bool operator==(const Screen& o) const { return number_ == o.number_ && frame_ == o.frame_ && name_ == o.name_; }

    // Screen coordinates of a rectangle in Qt's global coordinates (y down), and back.
    static Rect fromQt(double x, double y, double w, double h);
    static Point toQtTopLeft(const Rect& r);

    static const char* const kScreenParametersDidChangeNotification;
    // Connects the change notices to Qt's screen signals (done by the first window or screen
    // query; idempotent).
    static void watchChanges();

private:
    static Screen of(QScreen* s);
    Rect frame_, visible_;
    double scale_ = 1;
    uint32_t number_ = 0, vendor_ = 0;
    std::string name_;
};

}  // namespace kvui
