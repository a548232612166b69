/*
 * Assembles the dark pick window around a map view supplied by the caller, and offers the number
 * text and marker drawing that go with it. The value fields are handed back through the
 * ValueLabels argument, so the caller can update them later while the window's view tree holds
 * them.
 */
#include "PickWindowParts.h"

#include <QPainter>
#include <QPen>
#include <cstdio>

#include "PanelCommon.h"
#include "kvplatform/strings.h"

namespace pickwindow {

namespace {
const kvui::Color kGround = kvui::Color::rgb(40, 40, 40);
}  // namespace

std::unique_ptr<kvui::Window> makeWindow(const Layout& l, const std::string& titleKey, kvui::View* map,
                                         const std::string& firstCaptionKey, const std::string& secondCaptionKey,
                                         ValueLabels& values) {
    auto w = std::make_unique<kvui::Window>(kvui::Rect(0, 0, l.contentWidth(), l.contentHeight()),
                                            kvp::localizedString(titleKey));
    w->setStyleMask(kvui::WindowStyleMaskTitled | kvui::WindowStyleMaskClosable);
    // As the interface file leaves it: centred on its screen; the opener moves it to the screen
    // of its pane at the same place.
    w->center();
    w->setDarkAppearance(true);
    kvui::View* content = w->contentView();
    content->setWantsLayer(true);
    content->setLayerBackgroundColor(kGround);
    map->setFrameOrigin({l.margin, l.margin});
    content->addSubview(map);
    // Two halves over the map, each a caption and its value.
    const double y = l.margin + l.mapSide + (l.labelRow - 20) / 2 + 4;
    // With mapSide 200, margin 10 and labelRow 30, y is 219 and half is 100: captions start at x
    // 10 and 110, values at 42 and 142. Each value is 60 wide and so ends 8 points before its half
    // does.
    const double half = l.mapSide / 2;
    const std::string* keys[] = {&firstCaptionKey, &secondCaptionKey};
    // Pointers to the caller's fields, so the loop stores each new label straight into values.
    kvui::TextField** fields[] = {&values.first, &values.second};
    for (int i = 0; i < 2; ++i) {
        const double x = l.margin + i * half;
        auto* caption = panelcommon::label(kvui::Rect(x, y, 30, 20), panelcommon::kTitleInk, 0, 12);
        caption->setStringValue(kvp::localizedString(*keys[i]));
        content->addSubview(caption);
        *fields[i] = panelcommon::label(kvui::Rect(x + 32, y, half - 40, 20), panelcommon::kValueInk, 0, 12);
        content->addSubview(*fields[i]);
    }
    return w;
}

std::string number(long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

void drawMarker(kvui::DrawContext& ctx, const kvui::Rect& oval) {
    if (oval.size.width <= 0 || oval.size.height <= 0) return;
    QPainter& p = ctx.painter();
    // Saving and restoring keeps the hint, pen and brush from affecting what is painted next with
    // the same painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255), 1.5));
    p.setBrush(QColor(255, 255, 255));
    // The pen is centred on the outline, so the white reaches 0.75 points beyond the rectangle.
    p.drawEllipse(QRectF(oval.minX(), oval.minY(), oval.size.width, oval.size.height));
    p.restore();
}

}  // namespace pickwindow
