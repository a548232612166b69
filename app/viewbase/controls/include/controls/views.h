#pragma once
// Plain views of the interface files: a black background, a black-to-white ramp, and a split
// view whose scroll-view panes keep their size.
#include <vector>

#include "kvui/view.h"

namespace tethrix::controls {

class IntervalBaseView : public kvui::View {
public:
    explicit IntervalBaseView(const kvui::Rect& frame = {});
    void initialize();
};

class GradientView : public kvui::View {
public:
    using kvui::View::View;
    // The ramp spans the bounds; a partial redraw paints only its own strip of it.
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
};

class SplitView;

class SplitViewDelegate {
public:
    virtual ~SplitViewDelegate() = default;
    virtual bool splitViewShouldAdjustSizeOfSubview(SplitView* split, kvui::View* subview) { return true; }
};

// Panes are the subviews, side by side when vertical, stacked otherwise, with a divider
// between neighbours.
class SplitView : public kvui::View {
public:
    explicit SplitView(const kvui::Rect& frame = {});
    bool isVertical() const { return vertical_; }
    void setVertical(bool on);
    double dividerThickness() const { return 1; }
    SplitViewDelegate* delegate() const { return delegate_; }
    void setDelegate(SplitViewDelegate* d) { delegate_ = d; }
    // Lays the panes out again in their present proportions over the whole bounds.
    void adjustSubviews();
    void setFrame(const kvui::Rect& frame) override;
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    virtual void drawDividerInRect(kvui::DrawContext& ctx, const kvui::Rect& rect);
    std::vector<kvui::Rect> dividerRects() const;

private:
    void resizeSubviewsWithOldSize(kvui::Size old);
    bool vertical_ = true;
    SplitViewDelegate* delegate_ = nullptr;
};

class CustomSplitView : public SplitView, public SplitViewDelegate {
public:
    explicit CustomSplitView(const kvui::Rect& frame = {});
    void drawDividerInRect(kvui::DrawContext& ctx, const kvui::Rect& rect) override;
    // A scroll-view pane keeps its size when the split view is resized.
    bool splitViewShouldAdjustSizeOfSubview(SplitView* split, kvui::View* subview) override;
};

}  // namespace tethrix::controls
