/*
 * An image view that takes one dropped JPEG or PNG file and shows it. Entering with an acceptable
 * file sets the dragging flag, which drawRect turns into a thicker, coloured frame; leaving,
 * ending or concluding the drag clears it. The drop itself goes to the delegate first and then
 * loads the picture.
 */
#include "kvpanes/ThumbnailOverlayView.h"

#include <sys/stat.h>

#include "kvliveview/OverlayFile.h"
#include "kvui/application.h"
#include "kvui/controls.h"
#include "kvui/image.h"

using kvui::DraggingInfo;

ThumbnailOverlayView::ThumbnailOverlayView(const kvui::Rect& frame) : kvui::ImageView(frame) {
    setImageScaling(kvui::ImageScaling::ProportionallyDown);
    registerForDraggedTypes({kvui::kFileNamesDragType});
}

bool ThumbnailOverlayView::acceptableObject(const DraggingInfo& info) const {
    if (info.fileNames.size() != 1) return false;
    const std::string& path = info.fileNames.front();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Finds whichever comes last, dot or slash, so a dot in a folder name is no extension:
    // "/a.b/pic" stops at the slash and is refused, "/a/pic.png" gives "png".
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return false;
    const std::string ext = path.substr(dot + 1);
    // Compared exactly, so mixed case such as "Png" is refused.
    for (const char* ok : {"JPG", "JPEG", "PNG", "jpg", "jpeg", "png"})
        if (ext == ok) return true;
    return false;
}

void ThumbnailOverlayView::setDragging(bool on) {
    bIsDragging_ = on;
    setNeedsDisplay(true);
}

uint64_t ThumbnailOverlayView::draggingEntered(const DraggingInfo& info) {
    if (!acceptableObject(info)) return kvui::DragOperationNone;
    setDragging(true);
    return kvui::DragOperationGeneric;
}

void ThumbnailOverlayView::draggingExited(const DraggingInfo&) { setDragging(false); }
void ThumbnailOverlayView::draggingEnded(const DraggingInfo&) { setDragging(false); }
void ThumbnailOverlayView::concludeDragOperation(const DraggingInfo&) { setDragging(false); }

bool ThumbnailOverlayView::performDragOperation(const DraggingInfo& info) {
    if (info.fileNames.size() != 1) return false;
    const std::string url = overlayfile::fileURL(info.fileNames.front());
    // A delegate can refuse the drop; without one the picture is still loaded.
    if (delegate_ && !delegate_->selectedOverlayImage(url)) return false;
    const std::string path = overlayfile::overlayFile(url);
    kvui::Image picture = path.empty() ? kvui::Image() : kvui::Image::initWithContentsOfFile(path);
    // A picture that does not load leaves the current image in place, and the drop still counts as
    // done.
    if (!picture.isNull()) kvui::mainAsync(this, [this, picture] { setImage(picture); });
    return true;
}

void ThumbnailOverlayView::drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) {
    kvui::ImageView::drawRect(ctx, dirty);
    const kvui::Rect b = bounds();
    // The stroke is centred on its path, hence the half-width inset: at width 2, bounds 100 wide
    // give a path from 1 to 99.
    const double w = bIsDragging_ ? 2.0 : 1.0;
    // Inside the bounds, as a frame of that width is.
    ctx.strokeRect({b.minX() + w / 2, b.minY() + w / 2, b.size.width - w, b.size.height - w},
                   bIsDragging_ ? kvui::selectedControlColor() : kIdleFrame, w);
}
