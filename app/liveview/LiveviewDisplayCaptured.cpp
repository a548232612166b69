// The live-view panel's update: the captured image, the exposure warning and the histogram hooks,
// the overlays' feeding (LiveviewOverlaySync.cpp).
#include "LiveviewDisplayParts.h"

using namespace liveviewdisplay;

// ---- Captured image

void Liveview::capturedOrStopped(int64_t code) {
    // Decoding, counting and painting happen on the calling thread, and the views are changed
    // through main tasks. The picture passes through zoom sizing, the pointer values, keeping for
    // later use and the warning or histogram before capturedDisplay receives it.
    KVTLiveviewController* c = lvc();
    if (code == KVT_EVENTTYPE_IMAGECAPTURED) {
        // Cleared so that the new picture is counted further down. Later resize or stop events
        // then find the flag set and restore that result instead.
        c->m_bHistogramDone = false;
        kvp::systemLog(kLog, "calc KVT_EVENTTYPE_IMAGECAPTURED");
    }
    // The log lines accumulate: a captured image writes all three, a resize the last two and a
    // stop only the last.
    if (code != KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED) kvp::systemLog(kLog, "calc KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE");
    kvp::systemLog(kLog, "calc KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED");
    CKVCamera* cam = camera();
    if (cam && cam->IsSupportSportsFinderMode())
        post([this] {
            if (!cropAreaFrameView_->isHidden()) cropAreaFrameView_->setHidden(true);
        });
    // The crop frame is already on its way to being hidden, even when no camera is connected.
    if (!c->IsCameraConnected()) return;
    if (code == KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED) {
        {
            // The last live frame is dropped, so targetImage() gives a null image until the
            // captured one is kept.
            std::lock_guard<std::mutex> g(m_cs_CGIImage);
            targetImageRef = Image();
            targetImageSize = {};
        }
        overlayRatios();
        post([this] { refreshHandToolImageView(); });
    } else if (code == KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE) {
        const double angle = c->GetViewAngleRatio();
        const int32_t z = c->m_nZoom.load();
        post([this, angle, z] {
            overlayImageView_->setViewAngleRatio(angle);
            overlayImageView_->changeZoomVal(z);
        });
    }
    KVTCtrlCamera* cc = KVTCtrlCamera::GetInstance();
    // When live view pauses only for a shot, the picture on screen is left alone.
    if (cc && cc->IsLiveViewStoppedForShoot()) return;
    {
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kNavigator);
        // The navigator may still be in live mode. If it has not left it within the limit, or the
        // panel is going, this event is given up; with no navigator linked there is no wait.
        if (auto* nav = c->Linked<KVTCtrlLiveviewNav>(ref))
            if (!waitWhile([nav] { return nav->IsLiveMode(); }, kNavigatorWaitMs)) return;
    }
    auto hideRate = [this] {
        if (isDispFPS.load()) post([this] { lbl_rate_->setHidden(true); });
    };
    uint64_t size = 0;
    // The copy belongs to this method and must go back through FreeImageCopy. That is done right
    // after the bytes are in the vector, so the later early returns have nothing to release.
    uint8_t* copy = c->CopyReceivedImage(&size, true);
    if (!copy) {
        // With nothing received the placeholder is put up first, then the guidelines and overlay
        // are placed over it.
        post([this] { noImageTask(); });
        post([this] { refreshTask(); });
        hideRate();
        return;
    }
    // Shared with the main tasks, which may outlive this call. This thread does not touch it again
    // once capturedDisplay is posted.
    auto shown = std::make_shared<Shown>();
    shown->preview = c->IsReceivedImagePreview();
    shown->code = code;
    const std::vector<uint8_t> data(copy, copy + size);
    KVTLiveviewController::FreeImageCopy(copy);
    const kvui::Size bound = capturedDecodeBound();
    shown->image = Image::initWithData(data, bound);
    // Decoded a second time on purpose: image may be resized for the zoom and replaced by a
    // painted copy, while plain stays as decoded for the histogram and the hand-tool preview.
    shown->plain = Image::initWithData(data, bound);
    if (shown->image.isNull()) {
        post([this] { refreshTask(); });
        hideRate();
        return;
    }
    double w = 0, h = 0;
    c->GetLiveImageSize(&w, &h);
    // Done before the zoom step, so the controller learns the decoded size and not the one set for
    // zooming.
    if (w != shown->image.pixelsWide() || h != shown->image.pixelsHigh())
        c->SetLiveImageSize(shown->image.pixelsWide(), shown->image.pixelsHigh());
    // At 100 the picture keeps its own size; from 101 up it is sized for the zoom. That happens on
    // the main thread because a view is updated with it, and false means the panel is going.
    if (c->m_nZoom.load() >= 101) {
        if (!onMainWaiting([this, shown] {
                previewHandToolView_->updateDisplayPointFromScale();
                shown->image = imageSetSizeForZoom(shown->image);
            }))
            return;
    }
    KVTCtrlLiveview::Ref hist = c->GetLink(KVTCtrlLiveview::kHistogram);
    auto* histogram = c->Linked<KVTCtrlHistogram>(hist);
    const bool histShown = histogram && histogram->IsShowCtrl();
    if (code == KVT_EVENTTYPE_IMAGECAPTURED && histShown) {
        calculationCurrentPositionHistogram(shown->image, false);
        histogram->NotifyEvent(KVT_EVENTTYPE_HISTOGRAM_PREVIEW, 0);
    }
    // Kept before the warning is painted, so warningSwitched can later show the picture without
    // the colours. A mere preview is not kept.
    if (!shown->preview) keepImage(shown->image);
    const bool warn = warningOn();
    // Three cases. The warning path counts while it paints. A picture already counted has its
    // histogram restored, unless live view is active again. Otherwise plain is counted and the
    // flag set. The warning path leaves the flag alone, so after a capture the next event here
    // with the warning off still counts.
    if (warn) {
        shown->image = getWarnImageData(shown->image);
    } else if (c->m_bHistogramDone.load()) {
        if (!c->IsLiveViewActive() && histogram) {
            kvp::systemLog(kLog, "calcHistgramData restore");
            histogram->RestoreDisplayedHistogram();
            kvp::systemLog(kLog, "calcHistgramData restore End");
        }
    } else {
        calcHistogramData(shown->plain);
        c->m_bHistogramDone = true;
        calculationCurrentPositionHistogram(shown->plain, true);
        if (histogram) histogram->NotifyEvent(KVT_EVENTTYPE_IMAGECAPTURED, 0);
    }
    // The picture goes first, as the refresh places the guidelines and the overlay over it.
    post([this, shown] { capturedDisplay(shown); });
    post([this] { refreshTask(); });
    hideRate();
}

// Main thread only. L is the zoom last displayed and z the zoom wanted now; when they differ the
// document view is resized and z becomes the displayed zoom.
void Liveview::capturedDisplay(const std::shared_ptr<Shown>& shown) {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    const int32_t z = c->m_nZoom.load(), L = isZooming.load();
    scrollersFollowZoom(L, z);
    if (L != z) {
        // Coming back to 100, for example from 200, the controller's position is taken over, so
        // the next move is measured from there and not from the zoomed position.
        if (L != 100 && z == 100) {
            std::lock_guard<std::mutex> g(posLock_);
            _currentPos = {double(c->m_nZoomPosX.load()), double(c->m_nZoomPosY.load())};
        }
        // The document view follows the picture now shown.
        liveImageView_->setImage(shown->image);
        resizeDocumentView(false);
        isZooming = z;
    } else {
        liveImageView_->setImage(shown->image);
        // At an unchanged zoom only a stop or a capture resizes the document view, and only when
        // zoomed in; a navigator resize leaves it.
        if ((shown->code == KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED || shown->code == KVT_EVENTTYPE_IMAGECAPTURED) &&
            z >= 101)
            resizeDocumentView(false);
    }
    previewHandToolView_->setImage(shown->plain);
    // A preview updates the mask in any case, a full picture only while the mask is showing.
    if (shown->preview)
        updateImageMaskImage(true);
    else if (!liveMaskView_->isHidden())
        updateImageMaskImage(false);
    c->SetRotation(c->m_nRotation.load(), true);
    c->NotifyNavigatorRotate();
    doRotate();
}

void Liveview::noImageTask() {
    KVTLiveviewController* c = lvc();
    // The placeholder needs no controller, so it is set before the null test. The resource is
    // looked up by exactly this spelling.
    liveImageView_->setImage(Image::imageNamed("InitliveViewImage"));
    if (!c) return;
    scrollersFollowZoom(isZooming.load(), c->m_nZoom.load());
}

void Liveview::refreshTask() {
    if (!guidelineView_->isHidden()) updateGuideline(false);
    updateOverlayPos();
}

void Liveview::rebuildPreview() {
    // The counter is 0 when idle, 1 while a worker builds and 2 or more when another build was
    // asked for meanwhile. The first call moves it from 0 to 1 and starts the worker; later calls
    // only raise it, which makes the running build give up and start over.
    if (_isCreatePreviewImgCnt.fetch_add(1) > 0) return;
    // The teardown waits for this worker, which gives up once the panel is going.
    onWorker([this] {
        while (!isGoing()) {
            if (createPreviewImage()) break;
            // Back to 1, so however many requests came in, they lead to one restart that reads the
            // newest state.
            _isCreatePreviewImgCnt = 1;
            // A drag holds the rebuild: wait for its end.
            while (_isPreviewHandtoolDragging.load() && !isGoing()) CKVCamera::GetClock().SleepMs(kSliceMs);
        }
        _isCreatePreviewImgCnt = 0;
    });
}

// True ends the worker's loop, either because the picture is shown or because there is nothing to
// show. False means the build was overtaken by a request or a drag and must be repeated. A missing
// or undecodable picture therefore returns true, or the worker would loop on it.
bool Liveview::createPreviewImage() {
    std::lock_guard<std::mutex> build(previewBuildLock_);
    KVTLiveviewController* c = lvc();
    if (!c) return true;
    // Tested between the costly steps, so an outdated build stops early instead of showing an old
    // position.
    auto abandoned = [this] { return _isCreatePreviewImgCnt.load() >= 2 || _isPreviewHandtoolDragging.load(); };
    uint64_t size = 0;
    uint8_t* copy = c->CopyReceivedImage(&size, true);
    if (!copy) return true;
    const bool preview = c->IsReceivedImagePreview();
    const std::vector<uint8_t> data(copy, copy + size);
    KVTLiveviewController::FreeImageCopy(copy);
    if (abandoned()) return false;
    auto image = std::make_shared<Image>(Image::initWithData(data, capturedDecodeBound()));
    if (image->isNull()) return true;
    // The image sits in a shared holder because the main task may still use it after this call has
    // left. A failed wait means the panel is going, so there is no retry.
    if (c->m_nZoom.load() >= 101 && !onMainWaiting([this, image] { *image = imageSetSizeForZoom(*image); })) return true;
    if (abandoned()) return false;
    {
        KVTCtrlLiveview::Ref hist = c->GetLink(KVTCtrlLiveview::kHistogram);
        if (auto* h = c->Linked<KVTCtrlHistogram>(hist); h && h->IsShowCtrl()) {
            calculationCurrentPositionHistogram(*image, false);
            h->NotifyEvent(KVT_EVENTTYPE_HISTOGRAM_PREVIEW, 0);
        }
    }
    if (!preview) keepImage(*image);
    if (abandoned()) return false;
    const bool warn = warningOn();
    if (warn) *image = getWarnImageData(*image);
    if (abandoned()) return false;
    // Waits for the display, so the counter returns to 0 only after the picture has been put up.
    onMainWaiting([this, image, preview] { previewDisplay(*image, preview); });
    return true;
}

// Runs on the main thread. The finished picture replaces the hand-tool preview, which is hidden
// after it is set.
void Liveview::previewDisplay(const Image& image, bool preview) {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    liveImageView_->setImage(image);
    previewHandToolView_->update(1.0);
    previewHandToolView_->setHidden(true);
    if (preview)
        updateImageMaskImage(true);
    else if (!liveMaskView_->isHidden())
        updateImageMaskImage(false);
    // While isOnScroller is set the position is not written back to the scrollers. Otherwise the
    // same difference as for a navigator move is applied, here for the position reached during the
    // build.
    if (!isOnScroller.load()) {
        const Point now{double(c->m_nZoomPosX.load()), double(c->m_nZoomPosY.load())};
        const Point was = currentPos();
        if (!(now == was)) {
            reflectScroller({now.x - was.x, now.y - was.y}, now.x - was.x, now.y - was.y);
            std::lock_guard<std::mutex> g(posLock_);
            _currentPos = now;
        }
    }
    bool guideOn = false, overlayOn = false;
    {
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kGuideline);
        if (auto* g = c->Linked<KVTCtrlGuideline>(ref)) guideOn = g->IsGuidelineOn();
    }
    {
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kOverlaySetting);
        if (auto* o = c->Linked<KVTCtrlOverlaySetting>(ref)) overlayOn = o->m_OverlayImageOn.load();
    }
    // A hidden view whose setting is on is shown again; with the setting off it stays hidden.
    if (guidelineView_->isHidden() && guideOn) guidelineView_->setHidden(false);
    if (!guidelineView_->isHidden()) updateGuideline(false);
    if (overlayImageView_->isHidden() && overlayOn) overlayImageView_->setHidden(false);
    updateOverlayPos();
}

// Shows the kept picture again, painted or plain, without asking the camera for a new one. Copying
// and painting run on a worker to keep the main thread free.
void Liveview::warningSwitched(bool on) {
    onWorker([this, on] {
        KVTLiveviewController* c = lvc();
        // Tested again, since live view may have started between the event and this worker.
        if (!c || c->IsLiveViewActive()) return;
        Image image = targetImage();
        if (image.isNull()) return;
        // A copy of its own: the warning paints into the pixels.
        Image shown = pixelCopy(image);
        if (shown.isNull()) return;
        if (on) shown = getWarnImageData(shown);
        const bool connected = c->IsCameraConnected();
        post([this, shown, on, connected] {
            // The plain picture is shown even without a camera, the painted one only while
            // connected.
            if (!on || connected) liveImageView_->setImage(shown);
        });
    });
}

// ---- Exposure warning and histogram hooks

Image Liveview::getWarnImageData(Image image) {
    // Returns a painted copy, or the given image unchanged when a step is not possible, so callers
    // can use the result without a test.
    if (image.isNull()) return image;
    KVTLiveviewController* c = lvc();
    if (!c) return image;
    KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kHistogram);
    auto* h = c->Linked<KVTCtrlHistogram>(ref);
    if (!h) return image;
    h->SetBlackWarning(kBlackWarnLevel, kBlackWarnColor);
    h->SetWhiteWarning(kWhiteWarnLevel, kWhiteWarnColor);
    // The given image may share its pixels with the kept one, so painting is done on a copy.
    Image warned = pixelCopy(image);
    uint8_t* bits = warned.isNull() ? nullptr : warned.mutableBitmapData();
    if (!bits) return image;
    // Source and target are the same buffer: the picture is counted and painted in place in one
    // pass, and callers do not call calcHistogramData as well.
    h->CalcHistogram(bits, bits, uint64_t(warned.pixelsWide()), uint64_t(warned.pixelsHigh()),
                     uint64_t(warned.bytesPerRow()), layoutOfBitmapFormat(warned.bitmapFormat()), c->IsLiveViewActive());
    return warned;
}

void Liveview::calcHistogramData(const Image& image) {
    if (image.isNull()) return;
    KVTLiveviewController* c = lvc();
    if (!c) return;
    KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kHistogram);
    auto* h = c->Linked<KVTCtrlHistogram>(ref);
    if (!h) return;
    const uint8_t* bits = image.bitmapData();
    if (!bits) {
        kvp::systemLog(kLog, "%s CGImageRef == nil", "calcHistogramData:");
        return;
    }
    // Counted only: the painted warning goes into a scratch copy nobody shows.
    std::vector<uint8_t> scratch(bits, bits + size_t(image.bytesPerRow()) * size_t(image.pixelsHigh()));
    // The row length in bytes is passed separately from the width because rows may carry padding;
    // the scratch copy is sized by that length times the height.
    h->CalcHistogram(scratch.data(), scratch.data(), uint64_t(image.pixelsWide()), uint64_t(image.pixelsHigh()),
                     uint64_t(image.bytesPerRow()), layoutOfBitmapFormat(image.bitmapFormat()), c->IsLiveViewActive());
}

void Liveview::calculationCurrentPositionHistogram(const Image& image, bool) {
    KVTLiveviewController* c = lvc();
    if (!c || image.isNull()) return;
    const KVTPointerPos p = c->GetPointerPos();
    // A coordinate of -1 stands for no pointer, so nothing is worked out.
    if (p.x == -1.0f || p.y == -1.0f) return;
    KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kHistogram);
    auto* h = c->Linked<KVTCtrlHistogram>(ref);
    // Written as !(p.scale > 0) so that zero, a negative value and NaN are all refused before the
    // division.
    if (!h || !image.bitmapData() || !(p.scale > 0)) return;
    const double col = std::trunc(p.x / p.scale);
    // With x 50 and scale 0.5 the column is 100. A negative column cannot be cast to an unsigned
    // number, so the width is passed, one past the last column, as pointerRow does for rows.
    const uint64_t column = col >= 0 ? uint64_t(col) : uint64_t(image.pixelsWide());
    h->CalcPositionValue(image.bitmapData(), uint64_t(image.pixelsWide()), uint64_t(image.pixelsHigh()),
                         uint64_t(image.bytesPerRow()), column, pointerRow(p.y, p.scale, image.pixelsHigh()),
                         layoutOfBitmapFormat(image.bitmapFormat()));
}
