/*
 * Draws a horizontal gradient and lays out panes side by side or stacked, with a gap between
 * neighbours for a divider. Turning the split rescales the panes in proportion, while a change of
 * size is shared equally among those the delegate lets change. Both passes write the result into
 * the panes' own frames, and drawing reads the divider places back from there, so no separate
 * divider positions are kept. The custom split view is its own delegate and holds scroll views at
 * their size.
 */
#include "controls/views.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

#include "kvui/scroll.h"

namespace tethrix::controls {

using kvui::Rect;
using kvui::Size;
using kvui::View;

IntervalBaseView::IntervalBaseView(const Rect& frame) : View(frame) { initialize(); }

void IntervalBaseView::initialize() {
    setWantsLayer(true);
    setLayerBackgroundColor(kvui::Color::rgb(0, 0, 0));
}

void GradientView::drawRect(kvui::DrawContext& ctx, const Rect& dirty) {
    Rect b = bounds();
    Rect r = b.intersection(dirty);
    if (r.isEmpty()) return;
    // The gradient spans the full bounds, not the dirty part, so a partial repaint gives each
    // column the same shade as a full one.
    QLinearGradient g(QPointF(b.minX(), 0), QPointF(b.maxX(), 0));
    g.setColorAt(0, QColor(0, 0, 0));
    g.setColorAt(1, QColor(255, 255, 255));
    ctx.painter().fillRect(QRectF(r.minX(), r.minY(), r.size.width, r.size.height), g);
}

SplitView::SplitView(const Rect& frame) : View(frame) {}

void SplitView::setVertical(bool on) {
    vertical_ = on;
    adjustSubviews();
}

void SplitView::adjustSubviews() {
    const auto& panes = subviews();
    if (panes.empty()) return;
    Rect b = bounds();
    double total = vertical_ ? b.size.width : b.size.height;
    // With a total of 310, two panes and a divider of 10, room is 300; panes of 50 and 100 become
    // 100 and 200. If all lengths sum to zero, room is split evenly instead.
    double room = std::max(0.0, total - dividerThickness() * double(panes.size() - 1));
    double sum = 0;
    for (View* v : panes) sum += vertical_ ? v->frame().size.width : v->frame().size.height;
    double pos = vertical_ ? b.minX() : b.minY();
    for (View* v : panes) {
        double len = sum > 0 ? (vertical_ ? v->frame().size.width : v->frame().size.height) * room / sum
                             : room / double(panes.size());
        v->setFrame(vertical_ ? Rect(pos, b.minY(), len, b.size.height) : Rect(b.minX(), pos, b.size.width, len));
        pos += len + dividerThickness();
    }
    setNeedsDisplay();
}

void SplitView::setFrame(const Rect& frame) {
    // Read before the base class takes the new frame, since the old size is lost after that. A
    // move without a change of size leaves the panes alone.
    Size old = this->frame().size;
    View::setFrame(frame);
    if (!(old == frame.size)) resizeSubviewsWithOldSize(old);
}

void SplitView::resizeSubviewsWithOldSize(Size old) {
    const auto& panes = subviews();
    if (panes.empty()) return;
    Rect b = bounds();
    double delta = vertical_ ? b.size.width - old.width : b.size.height - old.height;
    std::vector<View*> flexible;
    for (View* v : panes)
        if (!delegate_ || delegate_->splitViewShouldAdjustSizeOfSubview(this, v)) flexible.push_back(v);
    // With every pane fixed, the last one takes the change all the same.
    if (flexible.empty()) flexible.push_back(panes.back());
    // Growing from 300 to 330 with two flexible panes gives each 15, whatever their lengths.
    double share = delta / double(flexible.size());
    double pos = vertical_ ? b.minX() : b.minY();
    for (View* v : panes) {
        double len = vertical_ ? v->frame().size.width : v->frame().size.height;
        // Fixed panes keep their length but are still placed again, as those before them may have
        // changed.
        if (std::find(flexible.begin(), flexible.end(), v) != flexible.end()) len = std::max(0.0, len + share);
        v->setFrame(vertical_ ? Rect(pos, b.minY(), len, b.size.height) : Rect(b.minX(), pos, b.size.width, len));
        pos += len + dividerThickness();
    }
    setNeedsDisplay();
}

std::vector<Rect> SplitView::dividerRects() const {
    std::vector<Rect> out;
    const auto& panes = subviews();
    Rect b = bounds();
    // Written as i + 1 so that an empty list doesn't wrap around in the unsigned subtraction.
    for (size_t i = 0; i + 1 < panes.size(); ++i) {
        Rect f = panes[i]->frame();
        out.push_back(vertical_ ? Rect(f.maxX(), b.minY(), dividerThickness(), b.size.height)
                                : Rect(b.minX(), f.maxY(), b.size.width, dividerThickness()));
    }
    return out;
}

void SplitView::drawRect(kvui::DrawContext& ctx, const Rect&) {
    for (const Rect& r : dividerRects()) drawDividerInRect(ctx, r);
}

void SplitView::drawDividerInRect(kvui::DrawContext& ctx, const Rect& rect) {
    ctx.fillRect(rect, kvui::Color::rgb(200, 200, 200));
}

CustomSplitView::CustomSplitView(const Rect& frame) : SplitView(frame) { setDelegate(this); }

void CustomSplitView::drawDividerInRect(kvui::DrawContext& ctx, const Rect& rect) {
    ctx.fillRect(rect, kvui::Color::rgb(0, 0, 0));
}

// Scroll views keep their length and the other panes take up the change.
bool CustomSplitView::splitViewShouldAdjustSizeOfSubview(SplitView*, View* subview) {
    return dynamic_cast<kvui::ScrollView*>(subview) == nullptr;
}

}  // namespace tethrix::controls
