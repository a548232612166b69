#pragma once
// What the panels share in building their view trees: the panel palette, labels, plain
// grouping views and the layout items' rectangles.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kvcontrollers/KVTWin.h"
#include "kvui/controls.h"
#include "kvui/view.h"

namespace panelcommon {

// Code 2: a refresh as 101, raised outside the panels.
inline constexpr int64_t kRefreshAsUpdate = 2;

// The panel's ink: titles a little dimmer than values.
inline constexpr kvui::Color kTitleInk{150, 150, 150, 255}, kValueInk{214, 214, 214, 255};

// A grey of the panels, opaque.
inline kvui::Color grey(int level) { return kvui::Color::rgb(level, level, level); }

// A view that counts y downwards from its top edge, so that layout items' top-down origins
// place its subviews as they are.
class FlippedView : public kvui::View {
public:
    using kvui::View::View;
    bool isFlipped() const override { return true; }
};

// A one-line label: not editable, no border or background; alignment 0 left, 1 right, 2 centre.
kvui::TextField* label(const kvui::Rect& frame, kvui::Color ink, int alignment, double points = 11);

// A plain view, layer-backed with the background when one is given.
kvui::View* group(const kvui::Rect& frame, std::optional<kvui::Color> background = {});

// The view's bounds in window coordinates, truncated to whole numbers, as an item's rectangle.
void setItemRect(KVTWinProperty& item, const kvui::View& view);

// An item's place in layout states 0, 1 and 2, each as (alignment, row, column): alignment 1
// from the left, 2 from the right, 3 centred.
struct Place {
    int32_t alignment, row, column;
};
using Places = std::array<Place, 3>;
void setPlaces(KVTWinProperty& item, const Places& places);

// A counted reference on a controller for a task that may outlive the view.
template <class T>
struct Held {
    explicit Held(T* c) : c(c) {
        if (c) c->AddRef();
    }
    Held(const Held& o) : Held(o.c) {}
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (c) c->Release();
    }
    T* c;
};

// The localised text of a key (empty for an empty key).
std::string text(const std::string& key);

}  // namespace panelcommon
