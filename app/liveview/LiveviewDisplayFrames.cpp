// The live-view panel's update: live frames.
#include "LiveviewDisplayParts.h"

using namespace liveviewdisplay;

// ---- Live frames

void Liveview::keepImage(const Image& image) {
    {
        // The old picture is let go before the new one is stored. Between the two locks
        // targetImage() can return a null image, so its callers have to test for that.
        std::lock_guard<std::mutex> g(m_cs_CGIImage);
        targetImageRef = Image();
    }
    Image kept = image;  // shares the pixels; the display may replace its own holder
    std::lock_guard<std::mutex> g(m_cs_CGIImage);
    // Picture and size change under one lock, so they belong together for a reader holding it.
    targetImageRef = kept;
    targetImageSize = kept.size();
}

// The returned holder shares its pixels with the kept picture and stays usable after a
// replacement. Whoever wants to paint needs a pixelCopy first.
Image Liveview::targetImage() {
    std::lock_guard<std::mutex> g(m_cs_CGIImage);
    return targetImageRef;
}

// Decodes and prepares a frame on the calling thread, then posts it for display. The order
// matters: the frame is kept before the warning is painted, so the kept one has no warning
// colours.
void Liveview::liveFrame() {
    KVTLiveviewController* c = lvc();
    if (!c->IsCameraConnected()) return;
    // The reported length is held within the buffer: a negative one becomes 0, and 900000 for a
    // buffer of 500000 becomes 500000.
    const int64_t length = std::clamp<int64_t>(c->m_nFrameLength.load(), 0, int64_t(c->m_FrameBuffer.size()));
    const std::vector<uint8_t> data(c->m_FrameBuffer.begin(), c->m_FrameBuffer.begin() + length);
    Image image = Image::initWithData(data);
    if (image.isNull()) return;
    double w = 0, h = 0;
    c->GetLiveImageSize(&w, &h);
    if (w != image.pixelsWide() || h != image.pixelsHigh()) c->SetLiveImageSize(image.pixelsWide(), image.pixelsHigh());
    CKVCamera* cam = camera();
    const bool sportsSupported = cam && cam->IsSupportSportsFinderMode();
    if (c->m_nZoom.load() >= 101) {
        // A shared holder, because the main task may run after this method has given up waiting.
        auto holder = std::make_shared<Image>(image);
        if (!onMainWaiting([this, holder] { *holder = imageSetSizeForZoom(*holder); })) return;
        image = *holder;
        if (sportsSupported)
            post([this] {
                if (!cropAreaFrameView_->isHidden()) cropAreaFrameView_->setHidden(true);
                updateImageMaskImage(false);
            });
    } else {
        const Point now{double(c->m_nZoomPosX.load()), double(c->m_nZoomPosY.load())};
        const Point was = currentPos();
        // The difference is worked out and the position stored here, not in the main task, so the
        // next frame measures from this one even if the scroll has not run yet. After (10, 10) to
        // (14, 9) posts (4, -1), an unmoved frame posts (0, 0).
        const double dx = now.x - was.x, dy = now.y - was.y;
        post([this, dx, dy] { reflectScroller({dx, dy}, dx, dy); });
        {
            std::lock_guard<std::mutex> g(posLock_);
            _currentPos = now;
        }
        if (cam && cam->IsSportsFinderModeOn()) {
            // Read before the task is posted, so the redraw finds the new crop frame.
            readCropFrame();
            post([this] {
                if (cropAreaFrameView_->isHidden()) cropAreaFrameView_->setHidden(false);
                cropAreaFrameView_->setNeedsDisplay();
                updateImageMaskImage(false);
            });
        } else if (sportsSupported)
            post([this] {
                if (!cropAreaFrameView_->isHidden()) cropAreaFrameView_->setHidden(true);
                updateImageMaskImage(false);
            });
    }
    KVTCtrlLiveview::Ref hist = c->GetLink(KVTCtrlLiveview::kHistogram);
    const bool histShown = hist && hist.get()->IsShowCtrl();
    if (histShown) calculationCurrentPositionHistogram(image, true);
    keepImage(image);
    const bool warn = warningOn();
    // Either branch counts the frame once, as painting the warning counts too.
    if (warn) {
        image = getWarnImageData(image);
    } else {
        calcHistogramData(image);
        calculationCurrentPositionHistogram(image, true);
    }
    post([this, image] { liveFrameDisplay(image); });
    countFrame();
}

// Averages the rates of single frames, not frames over time: gaps of 20 ms and 50 ms give 50 and
// 20, so 35 is shown.
void Liveview::countFrame() {
    const int64_t now = nowMicros();
    std::lock_guard<std::mutex> g(fpsLock_);
    const double dt = double(now - lastTimeUs) / 1e6;
    // Two frames with the same time stamp would divide by zero, so the second is left out of the
    // mean.
    if (dt != 0) {
        sumFPS += 1 / dt;
        frameCount += 1;
    }
    lastTimeUs = now;
    if (now - lastDispTimeUs >= 1000000) {
        const double fps = frameCount ? sumFPS / frameCount : 0;
        char text[64];
        std::snprintf(text, sizeof text, "%lf", fps);
        {
            // rateLock_ is taken inside fpsLock_, and rateText takes only rateLock_. Keep that
            // order if both are ever needed elsewhere.
            std::lock_guard<std::mutex> r(rateLock_);
            rateText_ = text;
        }
        const std::string t = text;
        post([this, t] { lbl_rate_->setStringValue(t); });
        // Once a second while frames come: the debug log's, never the system log's.
        debugmsg("framerate=%lf", fps);
        frameCount = 0;
        sumFPS = 0;
        lastDispTimeUs = now;
    }
}

std::string Liveview::rateText() const {
    std::lock_guard<std::mutex> g(rateLock_);
    return rateText_;
}

// Runs on the main thread, possibly well after the frame was decoded, so zoom and live state are
// read anew.
void Liveview::liveFrameDisplay(const Image& image) {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    overlayImageView_->setViewAngleRatio(c->GetViewAngleRatio());
    const int32_t z = c->m_nZoom.load(), L = isZooming.load();
    CKVCamera* cam = camera();
    if (cam && cam->IsPell1()) overlayImageView_->setAdjustInBlackBeltRatio(z >= 101 ? 1.0 : c->GetBlackBeltRatio());
    scrollersFollowZoom(L, z);
    if (L != z) {
        overlayImageView_->changeZoomVal(z);
        if (L != 100 && z == 100) {
            std::lock_guard<std::mutex> g(posLock_);
            _currentPos = {double(c->m_nZoomPosX.load()), double(c->m_nZoomPosY.load())};
        }
        resizeDocumentView(true);
        isZooming = z;
        // Scrolling is settled again only when the zoom changes; without a camera it is disabled.
        scrollersEnabled(cam && cam->IsEnableLiveViewScroll());
    }
    // A frame still queued when live view stops is not drawn over the captured picture.
    if (c->IsLiveViewActive() && !gridWindowOpen()) liveImageView_->setImage(image);
    if (liveMaskView_->isHidden()) updateImageMaskImage(false);
    if (!guidelineView_->isHidden()) updateGuideline(true);
    updateOverlayPos();
}
