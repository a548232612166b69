#pragma once
// The assist tool pane's thumbnail of the overlay picture, and its drop target: one existing
// JPEG or PNG file (by the six spellings of its extension) may be dropped on it. Framed 2.0
// wide in the selected-control colour while such a drag is over it, else 1.0 in light grey.
#include <string>

#include "kvui/view.h"

class ThumbnailOverlayViewDelegate {
public:
    virtual ~ThumbnailOverlayViewDelegate() = default;
    // The dropped file's URL; false when it was not taken (the thumbnail then stays).
    virtual bool selectedOverlayImage(const std::string& fileURL) = 0;
};

class ThumbnailOverlayView : public kvui::ImageView {
public:
    explicit ThumbnailOverlayView(const kvui::Rect& frame = {});

    // Not retained.
    ThumbnailOverlayViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ThumbnailOverlayViewDelegate* d) { delegate_ = d; }
    bool bIsDragging() const { return bIsDragging_; }

    bool acceptableObject(const kvui::DraggingInfo& info) const;
    uint64_t draggingEntered(const kvui::DraggingInfo& info) override;
    void draggingExited(const kvui::DraggingInfo& info) override;
    void draggingEnded(const kvui::DraggingInfo& info) override;
    bool performDragOperation(const kvui::DraggingInfo& info) override;
    void concludeDragOperation(const kvui::DraggingInfo& info) override;
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;

    static constexpr kvui::Color kIdleFrame{170, 170, 170, 255};

private:
    void setDragging(bool on);

    ThumbnailOverlayViewDelegate* delegate_ = nullptr;
    bool bIsDragging_ = false;
};
