/*
 * Creates the bare views the panels are assembled from and fills layout items from views and place
 * tables. The views come back as raw pointers, not yet in any tree.
 */
#include "PanelCommon.h"

#include "kvplatform/strings.h"

namespace panelcommon {

kvui::TextField* label(const kvui::Rect& frame, kvui::Color ink, int alignment, double points) {
    auto* l = new kvui::TextField(frame);
    l->setEditable(false);
    l->setBordered(false);
    l->setDrawsBackground(false);
    l->setTextColor(ink);
    l->setFontSize(points);
    l->setAlignment(alignment);
    return l;
}

kvui::View* group(const kvui::Rect& frame, std::optional<kvui::Color> background) {
    auto* v = new kvui::View(frame);
    if (background) {
        v->setWantsLayer(true);
        v->setLayerBackgroundColor(background);
    }
    return v;
}

void setItemRect(KVTWinProperty& item, const kvui::View& view) {
    const kvui::Rect r = view.convertRectToView(view.bounds(), nullptr);
    // The casts drop the fraction instead of rounding: 10.9 becomes 10.
    item.SetPosition(int64_t(r.origin.x), int64_t(r.origin.y));
    item.SetSize(int64_t(r.size.width), int64_t(r.size.height));
}

void setPlaces(KVTWinProperty& item, const Places& places) {
    for (int32_t state = 0; state < 3; ++state) {
        // SetLayout takes the row before the alignment, whereas Place stores the alignment first,
        // so the arguments cannot simply follow the struct's order.
        const Place& p = places[size_t(state)];
        item.SetLayout(state, p.row, p.alignment, p.column);
    }
}

std::string text(const std::string& key) { return key.empty() ? std::string() : kvp::localizedString(key); }

}  // namespace panelcommon
