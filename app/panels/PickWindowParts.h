#pragma once
// What the two pick windows (white-balance shift, colour and monochrome) share: their dark
// window with the map and a row of two labelled values above it, and the white marker oval.
#include <memory>
#include <string>

#include "kvui/controls.h"
#include "kvui/view.h"

namespace pickwindow {

// The window's content: the map at (margin, margin), the labels' row above it.
struct Layout {
    double mapSide, margin, labelRow;
    double contentWidth() const { return mapSide + 2 * margin; }
    double contentHeight() const { return mapSide + 2 * margin + labelRow; }
};

struct ValueLabels {
    kvui::TextField* first = nullptr;
    kvui::TextField* second = nullptr;
};

// A titled window with the dark appearance; the map view is added at its place, and the two
// captions (string keys) with their value fields above it.
std::unique_ptr<kvui::Window> makeWindow(const Layout& l, const std::string& titleKey, kvui::View* map,
                                         const std::string& firstCaptionKey, const std::string& secondCaptionKey,
                                         ValueLabels& values);

// "%ld" of the value.
std::string number(long value);

// An oval filled and stroked in opaque white, 1.5 points wide; nothing for an empty rectangle.
void drawMarker(kvui::DrawContext& ctx, const kvui::Rect& oval);

}  // namespace pickwindow
