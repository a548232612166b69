#pragma once
// Scroll views: a clip view whose bounds origin is the scroll position over its document
// view, and two scrollers of 17 points beside it. A scroller's float value runs from 0 at the
// top or left of the document (an unflipped document's top is its highest y) to 1.
#include <cstdint>
#include <functional>
#include <utility>

#include "kvui/view.h"

namespace kvui {

class ScrollView;

class ClipView : public View {
public:
    using View::View;
    ~ClipView() override;
    View* documentView() const { return document_; }
    void setDocumentView(View* view);  // takes ownership
    // The visible part of the document, in its coordinates.
    Rect documentVisibleRect() const;
    // Moves the bounds origin, kept inside the document.
    void scrollToPoint(Point p);
    // The clip counts y as its document does.
    bool isFlipped() const override { return document_ && document_->isFlipped(); }
    ScrollView* scrollView() const;

protected:
    bool clipsSubviews() const override { return true; }

private:
    View* document_ = nullptr;
    uint64_t documentFrameToken_ = 0;  // the scrollers follow the document's size
};

// Scroller parts.
enum ScrollerPart { NoPart = 0, DecrementPage = 1, Knob = 2, IncrementPage = 3 };

class Scroller : public View {
public:
    static constexpr double kWidth = 17;
    // The track and knob greys in a dark window.
    static constexpr int kDarkTrack = 40, kDarkKnob = 110;
    using View::View;
    bool isVertical() const { return bounds().size.height > bounds().size.width; }
    double floatValue() const { return value_; }
    void setFloatValue(double v);
    double knobProportion() const { return proportion_; }
    void setKnobProportion(double p);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    // The part the last press hit: 1 page back (above or left of the knob), 2 knob, 3 page forward.
    int hitPart() const { return hitPart_; }
    // The action sent on a page press and on every knob move; without one the scroll view
    // scrolls its clip view.
    void setAction(std::function<void(Scroller*)> action) { action_ = std::move(action); }
    Rect knobRect() const;
    ScrollView* scrollView() const;

    void drawRect(DrawContext& ctx, const Rect& dirty) override;
    void mouseDown(const Event& e) override;
    void mouseDragged(const Event& e) override;
    void mouseUp(const Event& e) override;
    void scrollWheel(const Event& e) override;

private:
    double along(Point p) const;  // distance from the top or left end
    void fire();

    double value_ = 0;
    double proportion_ = 1;
    bool enabled_ = true;
    int hitPart_ = NoPart;
    double grab_ = 0;  // where in the knob the press was
    bool tracking_ = false;
    std::function<void(Scroller*)> action_;
};

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame);
    ClipView* contentView() const { return clip_; }
    View* documentView() const { return clip_->documentView(); }
    void setDocumentView(View* view) { clip_->setDocumentView(view); }
    bool hasHorizontalScroller() const { return hasH_; }
    bool hasVerticalScroller() const { return hasV_; }
    void setHasHorizontalScroller(bool on);
    void setHasVerticalScroller(bool on);
    // A scroller it has shows only while the document does not fit the clip view, which
    // takes its room meanwhile.
    bool autohidesScrollers() const { return autohides_; }
    void setAutohidesScrollers(bool on);
    Scroller* horizontalScroller() const { return h_; }
    Scroller* verticalScroller() const { return v_; }
    // Replaces a scroller by one of a subclass; takes ownership.
    void setHorizontalScroller(Scroller* s);
    void setVerticalScroller(Scroller* s);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool on) { drawsBackground_ = on; setNeedsDisplay(); }
    Rect documentVisibleRect() const { return clip_->documentVisibleRect(); }
    // Brings both scrollers in line with the clip view's position.
    void reflectScrolledClipView(ClipView* clip);
    // Lays out the clip view and the scrollers.
    void tile();
    void setFrame(const Rect& frame) override;
    void scrollWheel(const Event& e) override;
    void drawRect(DrawContext& ctx, const Rect& dirty) override;

    // Posted with the scroll view as object when a scroller press starts and ends.
    static const char* const kWillStartLiveScrollNotification;
    static const char* const kDidEndLiveScrollNotification;

    // What a scroller without an action does: page or knob scrolling of the clip view.
    void scrollerDefaultAction(Scroller* s);

private:
    ClipView* clip_;
    Scroller* h_;
    Scroller* v_;
    // Whether the scrollers show now (with autohiding, only while needed).
    std::pair<bool, bool> scrollersNeeded() const;
    bool hasH_ = false, hasV_ = false;
    bool autohides_ = false, tiling_ = false;
    bool showH_ = false, showV_ = false;
    bool drawsBackground_ = true;
};

}  // namespace kvui
