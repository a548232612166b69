#pragma once
// The hand-tool view over the captured image shown while live view is off: a flipped view the
// panel centres in its base view, turned with the display's rotation, with one image view the
// size of the zoomed picture inside, moved to show the wanted part. It keeps the hand tool's
// movement limits and writes the clamped position and the zoomed size back to the live-view
// controller. Main thread only.
#include <atomic>
#include <cstdint>

#include "kvui/image.h"
#include "kvui/view.h"

class KVTLiveviewController;

class PreviewHandToolView : public kvui::View {
public:
    explicit PreviewHandToolView(const kvui::Rect& frame);
    ~PreviewHandToolView() override;

    bool isFlipped() const override { return true; }
    void setImage(kvui::Image image);
    // Places and turns the view in its superview for a picture of w x h points.
    void setViewSizeWidthHeight(double w, double h);
    // Limits, position and picture frame again; scale multiplies the hand-tool position.
    void update(double scale);
    // Follows a zoom change of the controller.
    void updateDisplayPointFromScale();
    // Moves the picture in the view's flipped coordinates; a move that would pull an edge into
    // the view is refused on that axis as a whole.
    void moveXY(double dx, double dy);
    bool canMoveX(double dx) const;
    bool canMoveY(double dy) const;

    kvui::ImageView* imageView() const { return imageView_; }
    kvui::Point currentPos() const;
    int32_t moveMaxX() const { return moveMaxX_; }
    int32_t moveMinX() const { return moveMinX_; }
    int32_t moveMaxY() const { return moveMaxY_; }
    int32_t moveMinY() const { return moveMinY_; }
    bool isLeftMoveMax() const { return isLeftMoveMax_; }
    bool isTopMoveMax() const { return isTopMoveMax_; }
    bool isRightMoveMax() const { return isRightMoveMax_; }
    bool isBottomMoveMax() const { return isBottomMoveMax_; }
    int32_t appliedRotation() const { return _rotate; }
    int32_t appliedZoom() const { return _zoom; }
    // How many layouts ran (update: calls), for the panel's tests of its rebuilds.
    int64_t updateCount() const { return updates_.load(); }

protected:
    // The zoomed picture is larger than the view: only the part inside it shows.
    bool clipsSubviews() const override { return true; }

private:
    void initialize();
    static KVTLiveviewController* controller();

    int32_t _rotate = 0;
    int32_t _zoom = 100;
    bool isLeftMoveMax_ = false, isTopMoveMax_ = false, isRightMoveMax_ = false, isBottomMoveMax_ = false;
    int32_t moveMaxX_ = 0, moveMinX_ = 0, moveMaxY_ = 0, moveMinY_ = 0;
    kvui::ImageView* imageView_ = nullptr;
    std::atomic<double> currentX_{0}, currentY_{0};
    std::atomic<int64_t> updates_{0};
};
