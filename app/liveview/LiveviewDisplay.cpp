// The live-view panel's update: every code of the live-view controller, live frames decoded on
// the live-view queue, the captured image while live view is off, the exposure warning and the
// histogram hooks, the frame-rate readout. Views change only in main tasks.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVCameraClock.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlGuideline.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlOverlaySetting.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvliveview/KVTCtrlHistogram.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveviewui/Liveview.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvplatform/runloop.h"
#include "kvui/application.h"

using kvui::Image;
using kvui::Point;
using kvui::Rect;

namespace {
constexpr const char* kLog = "Liveview";
constexpr int64_t kLiveViewWaitMs = 10000;   // 1026's wait for live view
constexpr int64_t kNavigatorWaitMs = 5000;   // the navigator's live flag, before a captured image
constexpr int64_t kSliceMs = 10;
constexpr uint64_t kMaxOverlayBytes = uint64_t(64) << 20;
const uint8_t kWhiteWarnColor[3] = {255, 0, 0}, kBlackWarnColor[3] = {0, 0, 255};
constexpr uint32_t kWhiteWarnLevel = 250, kBlackWarnLevel = 5;

// A picture with pixels of its own, for painting into.
Image pixelCopy(const Image& image) {
    Image copy(image.pixelsWide(), image.pixelsHigh(), image.hasAlpha());
    const size_t row = size_t(std::min(image.bytesPerRow(), copy.bytesPerRow()));
    uint8_t* to = copy.mutableBitmapData();
    const uint8_t* from = image.bitmapData();
    if (!to || !from) return Image();
    for (int y = 0; y < image.pixelsHigh(); ++y)
        std::memcpy(to + size_t(y) * size_t(copy.bytesPerRow()), from + size_t(y) * size_t(image.bytesPerRow()), row);
    return copy;
}

int64_t nowMicros() { return CKVCamera::GetClock().NowMicros(); }

// The overlay picture's file: a file: URL or an absolute path of a regular file that a
// picture can be; empty for anything else.
std::string overlayFile(const std::string& text) {
    std::string path = text;
    if (path.rfind("file://", 0) == 0)
        path = path.substr(7);
    else if (path.rfind("file:", 0) == 0)
        path = path.substr(5);
    if (path.empty() || path[0] != '/') return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxOverlayBytes) return {};
    return path;
}
}  // namespace

uint32_t Liveview::layoutOfBitmapFormat(int format) {
    return format == 0 ? KVTCtrlHistogram::kRGBX : KVTCtrlHistogram::kBGRX;
}

uint64_t Liveview::pointerRow(double y, double scale, int pixelsHigh) {
    const double r = std::trunc(y / scale);
    // Above the picture or below it: a row the histogram skips.
    if (!(r >= 0) || r >= pixelsHigh) return uint64_t(pixelsHigh);
    return uint64_t(pixelsHigh - 1 - int64_t(r));
}

// ---- Main tasks and waits

void Liveview::markGoing() {
    std::lock_guard<std::mutex> g(going_->m);
    going_->flag = true;
    going_->cv.notify_all();
}

void Liveview::waitForWorkers() {
    std::unique_lock<std::mutex> l(going_->m);
    going_->cv.wait(l, [&] { return going_->workers == 0; });
}

void Liveview::onWorker(std::function<void()> task) {
    std::shared_ptr<Going> going = going_;
    {
        std::lock_guard<std::mutex> g(going->m);
        if (going->flag.load()) return;
        ++going->workers;
    }
    kvp::globalQueue(kvp::QueuePriority::Default).async([going, task = std::move(task)] {
        if (!going->flag.load()) task();
        std::lock_guard<std::mutex> g(going->m);
        --going->workers;
        going->cv.notify_all();
    });
}

void Liveview::post(std::function<void()> task) {
    std::shared_ptr<Going> going = going_;
    mainHandle().async([going, task = std::move(task)] {
        if (!going->flag.load()) task();
    });
}

bool Liveview::onMainWaiting(const std::function<void()>& task) {
    if (kvp::isMainThread()) {
        task();
        return true;
    }
    std::shared_ptr<Going> going = going_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    mainHandle().async([going, done, task] {
        if (!going->flag.load()) task();
        std::lock_guard<std::mutex> g(going->m);
        done->store(true);
        going->cv.notify_all();
    });
    std::unique_lock<std::mutex> l(going->m);
    going->cv.wait(l, [&] { return done->load() || going->flag.load(); });
    return done->load();
}

bool Liveview::waitWhile(const std::function<bool()>& cond, int64_t maxMs) {
    const int64_t start = nowMicros();
    while (cond()) {
        if (isGoing() || nowMicros() - start >= maxMs * 1000) return false;
        if (kvp::isMainThread())
            kvp::RunLoop::main().runFor(kvp::Millis(kSliceMs));
        else
            CKVCamera::GetClock().SleepMs(kSliceMs);
    }
    return true;
}

// ---- update:

void Liveview::afDivision(int32_t* columns, int32_t* rows) {
    *columns = 7, *rows = 7;
    int32_t c = 0, r = 0;
    if (KVTLiveviewController* l = lvc()) l->GetAFAreaDivision(&c, &r);
    if (c > 0 && r > 0) *columns = c, *rows = r;
}

void Liveview::update(int64_t code) {
    KVTLiveviewController* c = lvc();
    if (!c || isGoing()) return;
    auto overlay = [&](auto&& act) {
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kOverlaySetting);
        if (auto* o = c->Linked<KVTCtrlOverlaySetting>(ref)) act(o);
    };
    // A stored overlay value handed to the overlay picture view on the main thread.
    auto overlayValue = [&](std::atomic<int32_t> KVTCtrlOverlaySetting::*value, void (OverlayImageView::*call)(int32_t)) {
        overlay([&](KVTCtrlOverlaySetting* o) {
            const int32_t v = (o->*value).load();
            post([this, call, v] { (overlayImageView_->*call)(v); });
        });
    };
    auto overlayHandTool = [&] {
        bool on = false;
        overlay([&](KVTCtrlOverlaySetting* o) { on = o->m_bHandTool.load(); });
        return on;
    };
    switch (code) {
    case KVT_EVENTTYPE_LIVEVIEW_IMAGE: liveFrame(); break;
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
        onMainWaiting([this] { disconnectCamera(); });
        isMouseEventEnable = true;
        isLiveviewHandtoolProcessing = false;
        overlayRatios();
        break;
    case KVT_EVENTTYPE_CAMERA_CONNECTED:
        if (CKVCamera* cam = camera()) cam->StopLiveView(0);
        overlayRatios();
        break;
    case KVT_EVENTTYPE_UPDATE: changeProp(); break;
    case KVT_EVENTTYPE_IMAGECAPTURED:
    case KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE:
    case KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED: capturedOrStopped(code); break;
    case KVT_EVENTTYPE_PROPERTY_WRITTEN:
        post([this] {
            setLiveScreenBackgroundColor();
            updateImageMaskImage(false);
        });
        break;
    case KVT_EVENTTYPE_LIVEVIEWNAV_MOVE:
        if (c->IsLiveViewActive()) {
            if (isOnScroller.load()) break;
            post([this] {
                KVTLiveviewController* l = lvc();
                if (!l) return;
                const Point now{double(l->m_nZoomPosX.load()), double(l->m_nZoomPosY.load())};
                const Point was = currentPos();
                if (!(now == was)) {
                    reflectScroller({now.x - was.x, now.y - was.y}, now.x - was.x, now.y - was.y);
                    std::lock_guard<std::mutex> g(posLock_);
                    _currentPos = now;
                }
                if (!guidelineView_->isHidden()) updateGuideline(true);
                updateOverlayPos();
            });
        } else {
            rebuildPreview();
        }
        break;
    case KVT_EVENTTYPE_OVERLAY_IMAGE: overlayImage(); break;
    case KVT_EVENTTYPE_OVERLAY_ALPHA: overlayValue(&KVTCtrlOverlaySetting::m_OverlayAlphaVal, &OverlayImageView::changeAlphaVal); break;
    case KVT_EVENTTYPE_OVERLAY_OFF:
        overlay([&](KVTCtrlOverlaySetting*) { post([this] { overlayImageView_->setOverlayVisibility(false); }); });
        break;
    case KVT_EVENTTYPE_OVERLAY_ON:
        overlay([&](KVTCtrlOverlaySetting* o) {
            const int32_t v = o->m_OverlayAlphaVal.load();
            post([this, v] {
                overlayImageView_->setOverlayVisibility(true);
                overlayImageView_->changeAlphaVal(v);
            });
        });
        break;
    case KVT_EVENTTYPE_OVERLAY_SCALE: overlayValue(&KVTCtrlOverlaySetting::m_OverlayScaleVal, &OverlayImageView::changeScaleVal); break;
    case KVT_EVENTTYPE_OVERLAY_VERTICAL:
        overlayValue(&KVTCtrlOverlaySetting::m_OverlayMoveVerticalVal, &OverlayImageView::changeVertivalVal);
        break;
    case KVT_EVENTTYPE_OVERLAY_HORIZONTAL:
        overlayValue(&KVTCtrlOverlaySetting::m_OverlayMoveHorizontalVal, &OverlayImageView::changeHorizontalVal);
        break;
    case KVT_EVENTTYPE_OVERLAY_ROTATE: overlayValue(&KVTCtrlOverlaySetting::m_OverlayRotateVal, &OverlayImageView::changeRotateVal); break;
    case KVT_EVENTTYPE_OVERLAY_HANDTOOL_ON: post([this] { setCursor(3); }); break;
    case KVT_EVENTTYPE_OVERLAY_HANDTOOL_OFF: post([this] { restoreCursor(); }); break;
    case KVT_EVENTTYPE_AFAREA_ASPECT: {
        int32_t cols, rows;
        afDivision(&cols, &rows);
        const float ax = c->asspectX.load(), ay = c->asspectY.load();
        post([this, ax, ay, cols, rows] {
            liveImageView_->setAspectRatio(ax, ay);
            afAreaView_->setAFDivision(cols, rows);
        });
        onMainWaiting([this] { updateAFAreaRect(); });
        post([this] { afAreaView_->setAFCurrentPosAndSize(); });
        break;
    }
    case KVT_EVENTTYPE_AFAREA_SETTING_START: focusAreaSettingStart(); break;
    case KVT_EVENTTYPE_AFAREA_SETTING_END:
        post([this] {
            liveImageView_->dismissAFArea();
            afAreaView_->dismissFocusView();
            restoreCursor();
        });
        break;
    case KVT_EVENTTYPE_AFAREA_FOCUSMODE: {
        int32_t cols, rows;
        afDivision(&cols, &rows);
        post([this, cols, rows] {
            afAreaView_->setAFDivision(cols, rows);
            updateAFAreaRect();
            afAreaView_->setAFCurrentPosAndSize();
        });
        break;
    }
    case KVT_EVENTTYPE_AFAREA_UPDATE_START:
    case KVT_EVENTTYPE_AFAREA_UPDATE_END: afAreaView_->passUpdate(code); break;
    case KVT_EVENTTYPE_GUIDELINE_ON: {
        const float ax = c->asspectX.load(), ay = c->asspectY.load();
        const bool live = c->IsLiveViewActive();
        post([this, ax, ay, live] {
            liveImageView_->setAspectRatio(ax, ay);
            guidelineView_->setHidden(false);
            updateGuideline(live);
        });
        break;
    }
    case KVT_EVENTTYPE_GUIDELINE_OFF: post([this] { guidelineView_->setHidden(true); }); break;
    case KVT_EVENTTYPE_GUIDELINE_ASPECT: {
        const float ax = c->asspectX.load(), ay = c->asspectY.load();
        const bool live = c->IsLiveViewActive();
        post([this, ax, ay, live] {
            if (guidelineView_->isHidden()) return;
            liveImageView_->setAspectRatio(ax, ay);
            updateGuideline(live);
            guidelineView_->setDefaultMoveGuideline();
        });
        break;
    }
    case KVT_EVENTTYPE_GUIDELINE_COLOR: {
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kGuideline);
        if (auto* g = c->Linked<KVTCtrlGuideline>(ref)) {
            const int64_t color = g->GetGuidelineColor();
            post([this, color] {
                guidelineView_->setGuideLineColor(color);
                guidelineView_->setNeedsDisplay();
            });
        }
        break;
    }
    case KVT_EVENTTYPE_WHITEBLACKWARN_ON:
    case KVT_EVENTTYPE_WHITEBLACKWARN_OFF:
        if (!c->IsLiveViewActive()) warningSwitched(code == KVT_EVENTTYPE_WHITEBLACKWARN_ON);
        break;
    case KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED: {
        int32_t cols, rows;
        afDivision(&cols, &rows);
        post([this, cols, rows] { liveViewStarted(cols, rows); });
        break;
    }
    case KVT_EVENTTYPE_LIVEVIEW_ROTATE: post([this] { doRotate(); }); break;
    case KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_ON:
    case KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_ON:
    case KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_ON: {
        const uint64_t kind = code == KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_ON    ? 1
                              : code == KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_ON ? 2
                                                                               : 3;
        if (overlayHandTool()) break;
        post([this, kind] {
            setCursor(kind);
            if (kind != 3) refreshHandToolImageView();
        });
        break;
    }
    case KVT_EVENTTYPE_LIVEVIEW_ZOOMIN_TOOL_OFF:
    case KVT_EVENTTYPE_LIVEVIEW_ZOOMOUT_TOOL_OFF:
    case KVT_EVENTTYPE_LIVEVIEW_HANDTOOL_OFF: {
        post([this] {
            setCursor(0);
            refreshHandToolImageView();
        });
        bool replay = false;
        overlay([&](KVTCtrlOverlaySetting* o) { replay = o->m_bHandTool.load() && o->m_OverlayImageOn.load(); });
        if (replay) update(KVT_EVENTTYPE_OVERLAY_HANDTOOL_ON);
        break;
    }
    case KVT_EVENTTYPE_FOCUSBKT_SELECT_START:
        post([this] {
            discardCursorRects();
            liveImageView_->changeCursorImage(true);
        });
        break;
    case KVT_EVENTTYPE_FOCUSBKT_SELECT_END:
        post([this] {
            liveImageView_->changeCursorImage(false);
            restoreCursor();
        });
        break;
    case KVT_EVENTTYPE_CWBAREA_SETTING_START:
        post([this] {
            afAreaView_->setIsCWB(true);
            liveImageView_->showAFArea();
            afAreaView_->setCWBCurrentPosAndSize();
            showLabelResult();
            setCursor(0);
            liveImageView_->changeCursorImage(true);
        });
        break;
    case KVT_EVENTTYPE_CWBAREA_SETTING_END:
        post([this] {
            liveImageView_->changeCursorImage(false);
            restoreCursor();
            liveImageView_->dismissAFArea();
            afAreaView_->setIsCWB(false);
            hideLabelResult();
        });
        break;
    case KVT_EVENTTYPE_CONTROL_DISABLE: {
        bool picking = false;
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kSequentialShooting);
        if (auto* s = c->Linked<KVTCtrlSequentialShooting>(ref)) picking = s->IsFocusBKTEndPointSelecting();
        if (!picking) isMouseEventEnable = false;
        post([this] { scrollersEnabled(false); });
        break;
    }
    case KVT_EVENTTYPE_CONTROL_ENABLE: {
        isMouseEventEnable = true;
        KVTCtrlCamera* cc = KVTCtrlCamera::GetInstance();
        const bool none = cc && cc->IsShootModeNone();
        CKVCamera* cam = camera();
        const bool scrolls = !(c->IsLiveViewActive() && !(cam && cam->IsEnableLiveViewScroll()));
        post([this, none, scrolls] {
            if (none) restoreCursor();
            scrollersEnabled(scrolls);
        });
        break;
    }
    default: break;
    }
}

bool Liveview::warningOn() {
    KVTLiveviewController* c = lvc();
    if (!c) return false;
    KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kWhiteBlackWarn);
    auto* w = c->Linked<KVTCtrlWhiteBlackWarn>(ref);
    return w && w->m_isWhiteBlackWarn.load();
}

void Liveview::overlayRatios() {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    const double angle = c->GetViewAngleRatio(), belt = c->GetBlackBeltRatio();
    post([this, angle, belt] {
        overlayImageView_->setViewAngleRatio(angle);
        overlayImageView_->setAdjustInBlackBeltRatio(belt);
    });
}

void Liveview::overlayImage() {
    KVTLiveviewController* c = lvc();
    std::string text;
    int32_t alpha = 0;
    {
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kOverlaySetting);
        auto* o = c->Linked<KVTCtrlOverlaySetting>(ref);
        if (!o) return;
        text.assign(o->m_OverlayImagePath, strnlen(o->m_OverlayImagePath, sizeof o->m_OverlayImagePath));
        alpha = o->m_OverlayAlphaVal.load();
    }
    if (text.empty()) {
        post([this] { overlayImageView_->setImage(Image()); });
        return;
    }
    const std::string path = overlayFile(text);
    if (path.empty()) {
        kvp::systemLog(kLog, "overlay picture ignored: not a local regular file of at most 64 MiB");
        return;
    }
    Image picture = Image::initWithContentsOfFile(path);
    if (picture.isNull()) return;
    post([this, picture, alpha] {
        overlayImageView_->setImage(picture);
        overlayImageView_->changeAlphaVal(alpha);
    });
}

void Liveview::focusAreaSettingStart() {
    KVTLiveviewController* c = lvc();
    if (!waitWhile([c] { return !c->IsLiveViewActive(); }, kLiveViewWaitMs)) {
        kvp::systemLog(kLog, "focus-area setting: live view did not start; the area stays hidden");
        return;
    }
    int32_t cols, rows;
    afDivision(&cols, &rows);
    post([this, cols, rows] { afAreaView_->setAFDivision(cols, rows); });
    onMainWaiting([this] { updateAFAreaRect(); });
    const float ax = c->asspectX.load(), ay = c->asspectY.load();
    post([this, ax, ay] {
        afAreaView_->setAFCurrentPosAndSize();
        liveImageView_->setAspectRatio(ax, ay);
        const Rect valid = liveImageView_->getValidateAFRect();
        setCursor(0);
        afAreaView_->showFocusView(valid);
        liveImageView_->showAFArea();
    });
}

void Liveview::liveViewStarted(int32_t columns, int32_t rows) {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    afAreaView_->setAFDivision(columns, rows);
    updateAFAreaRect();
    afAreaView_->setAFCurrentPosAndSize();
    c->SetRotation(c->m_nRotation.load(), false);
    doRotate();
    c->NotifyNavigatorRotate();
    overlayRatios();
    refreshHandToolImageView();
    {
        std::lock_guard<std::mutex> g(fpsLock_);
        lastTimeUs = lastDispTimeUs = nowMicros();
        frameCount = 0;
        sumFPS = 0;
    }
    if (isDispFPS.load()) lbl_rate_->setHidden(false);
}

// ---- Live frames

void Liveview::keepImage(const Image& image) {
    {
        std::lock_guard<std::mutex> g(m_cs_CGIImage);
        targetImageRef = Image();
    }
    Image kept = image;  // shares the pixels; the display may replace its own holder
    std::lock_guard<std::mutex> g(m_cs_CGIImage);
    targetImageRef = kept;
    targetImageSize = kept.size();
}

Image Liveview::targetImage() {
    std::lock_guard<std::mutex> g(m_cs_CGIImage);
    return targetImageRef;
}

void Liveview::liveFrame() {
    KVTLiveviewController* c = lvc();
    if (!c->IsCameraConnected()) return;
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
        const double dx = now.x - was.x, dy = now.y - was.y;
        post([this, dx, dy] { reflectScroller({dx, dy}, dx, dy); });
        {
            std::lock_guard<std::mutex> g(posLock_);
            _currentPos = now;
        }
        if (cam && cam->IsSportsFinderModeOn())
            post([this] {
                if (cropAreaFrameView_->isHidden()) cropAreaFrameView_->setHidden(false);
                cropAreaFrameView_->setNeedsDisplay();
                updateImageMaskImage(false);
            });
        else if (sportsSupported)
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
    if (warn) {
        image = getWarnImageData(image);
    } else {
        calcHistogramData(image);
        calculationCurrentPositionHistogram(image, true);
    }
    post([this, image] { liveFrameDisplay(image); });
    countFrame();
}

void Liveview::countFrame() {
    const int64_t now = nowMicros();
    std::lock_guard<std::mutex> g(fpsLock_);
    const double dt = double(now - lastTimeUs) / 1e6;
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
            std::lock_guard<std::mutex> r(rateLock_);
            rateText_ = text;
        }
        const std::string t = text;
        post([this, t] { lbl_rate_->setStringValue(t); });
        kvp::systemLog(kLog, "framerate=%lf", fps);
        frameCount = 0;
        sumFPS = 0;
        lastDispTimeUs = now;
    }
}

std::string Liveview::rateText() const {
    std::lock_guard<std::mutex> g(rateLock_);
    return rateText_;
}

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
        scrollersEnabled(cam && cam->IsEnableLiveViewScroll());
    }
    if (c->IsLiveViewActive() && !gridWindowOpen()) liveImageView_->setImage(image);
    if (liveMaskView_->isHidden()) updateImageMaskImage(false);
    if (!guidelineView_->isHidden()) updateGuideline(true);
    updateOverlayPos();
}

// ---- Captured image

void Liveview::capturedOrStopped(int64_t code) {
    KVTLiveviewController* c = lvc();
    if (code == KVT_EVENTTYPE_IMAGECAPTURED) {
        c->m_bHistogramDone = false;
        kvp::systemLog(kLog, "calc KVT_EVENTTYPE_IMAGECAPTURED");
    }
    if (code != KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED) kvp::systemLog(kLog, "calc KVT_EVENTTYPE_LIVEVIEWNAV_RESIZE");
    kvp::systemLog(kLog, "calc KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED");
    CKVCamera* cam = camera();
    if (cam && cam->IsSupportSportsFinderMode())
        post([this] {
            if (!cropAreaFrameView_->isHidden()) cropAreaFrameView_->setHidden(true);
        });
    if (!c->IsCameraConnected()) return;
    if (code == KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED) {
        {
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
    if (cc && cc->IsLiveViewStoppedForShoot()) return;
    {
        KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kNavigator);
        if (auto* nav = c->Linked<KVTCtrlLiveviewNav>(ref))
            if (!waitWhile([nav] { return nav->IsLiveMode(); }, kNavigatorWaitMs)) return;
    }
    auto hideRate = [this] {
        if (isDispFPS.load()) post([this] { lbl_rate_->setHidden(true); });
    };
    uint64_t size = 0;
    uint8_t* copy = c->CopyReceivedImage(&size, true);
    if (!copy) {
        post([this] { noImageTask(); });
        post([this] { refreshTask(); });
        hideRate();
        return;
    }
    auto shown = std::make_shared<Shown>();
    shown->preview = c->IsReceivedImagePreview();
    shown->code = code;
    const std::vector<uint8_t> data(copy, copy + size);
    KVTLiveviewController::FreeImageCopy(copy);
    shown->image = Image::initWithData(data);
    shown->plain = Image::initWithData(data);
    if (shown->image.isNull()) {
        post([this] { refreshTask(); });
        hideRate();
        return;
    }
    double w = 0, h = 0;
    c->GetLiveImageSize(&w, &h);
    if (w != shown->image.pixelsWide() || h != shown->image.pixelsHigh())
        c->SetLiveImageSize(shown->image.pixelsWide(), shown->image.pixelsHigh());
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
    if (!shown->preview) keepImage(shown->image);
    const bool warn = warningOn();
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
    post([this, shown] { capturedDisplay(shown); });
    post([this] { refreshTask(); });
    hideRate();
}

void Liveview::capturedDisplay(const std::shared_ptr<Shown>& shown) {
    KVTLiveviewController* c = lvc();
    if (!c) return;
    const int32_t z = c->m_nZoom.load(), L = isZooming.load();
    scrollersFollowZoom(L, z);
    if (L != z) {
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
        if ((shown->code == KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED || shown->code == KVT_EVENTTYPE_IMAGECAPTURED) &&
            z >= 101)
            resizeDocumentView(false);
    }
    previewHandToolView_->setImage(shown->plain);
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
    liveImageView_->setImage(Image::imageNamed("InitliveViewImage"));
    if (!c) return;
    scrollersFollowZoom(isZooming.load(), c->m_nZoom.load());
}

void Liveview::refreshTask() {
    if (!guidelineView_->isHidden()) updateGuideline(false);
    updateOverlayPos();
}

void Liveview::rebuildPreview() {
    if (_isCreatePreviewImgCnt.fetch_add(1) > 0) return;
    // The teardown waits for this worker, which gives up once the panel is going.
    onWorker([this] {
        while (!isGoing()) {
            if (createPreviewImage()) break;
            _isCreatePreviewImgCnt = 1;
            // A drag holds the rebuild: wait for its end.
            while (_isPreviewHandtoolDragging.load() && !isGoing()) CKVCamera::GetClock().SleepMs(kSliceMs);
        }
        _isCreatePreviewImgCnt = 0;
    });
}

bool Liveview::createPreviewImage() {
    std::lock_guard<std::mutex> build(previewBuildLock_);
    KVTLiveviewController* c = lvc();
    if (!c) return true;
    auto abandoned = [this] { return _isCreatePreviewImgCnt.load() >= 2 || _isPreviewHandtoolDragging.load(); };
    uint64_t size = 0;
    uint8_t* copy = c->CopyReceivedImage(&size, true);
    if (!copy) return true;
    const bool preview = c->IsReceivedImagePreview();
    const std::vector<uint8_t> data(copy, copy + size);
    KVTLiveviewController::FreeImageCopy(copy);
    if (abandoned()) return false;
    auto image = std::make_shared<Image>(Image::initWithData(data));
    if (image->isNull()) return true;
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
    onMainWaiting([this, image, preview] { previewDisplay(*image, preview); });
    return true;
}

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
    if (guidelineView_->isHidden() && guideOn) guidelineView_->setHidden(false);
    if (!guidelineView_->isHidden()) updateGuideline(false);
    if (overlayImageView_->isHidden() && overlayOn) overlayImageView_->setHidden(false);
    updateOverlayPos();
}

void Liveview::warningSwitched(bool on) {
    onWorker([this, on] {
        KVTLiveviewController* c = lvc();
        if (!c || c->IsLiveViewActive()) return;
        Image image = targetImage();
        if (image.isNull()) return;
        // A copy of its own: the warning paints into the pixels.
        Image shown = pixelCopy(image);
        if (shown.isNull()) return;
        if (on) shown = getWarnImageData(shown);
        const bool connected = c->IsCameraConnected();
        post([this, shown, on, connected] {
            if (!on || connected) liveImageView_->setImage(shown);
        });
    });
}

// ---- Exposure warning and histogram hooks

Image Liveview::getWarnImageData(Image image) {
    if (image.isNull()) return image;
    KVTLiveviewController* c = lvc();
    if (!c) return image;
    KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kHistogram);
    auto* h = c->Linked<KVTCtrlHistogram>(ref);
    if (!h) return image;
    h->SetBlackWarning(kBlackWarnLevel, kBlackWarnColor);
    h->SetWhiteWarning(kWhiteWarnLevel, kWhiteWarnColor);
    Image warned = pixelCopy(image);
    uint8_t* bits = warned.isNull() ? nullptr : warned.mutableBitmapData();
    if (!bits) return image;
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
    h->CalcHistogram(scratch.data(), scratch.data(), uint64_t(image.pixelsWide()), uint64_t(image.pixelsHigh()),
                     uint64_t(image.bytesPerRow()), layoutOfBitmapFormat(image.bitmapFormat()), c->IsLiveViewActive());
}

void Liveview::calculationCurrentPositionHistogram(const Image& image, bool) {
    KVTLiveviewController* c = lvc();
    if (!c || image.isNull()) return;
    const KVTPointerPos p = c->GetPointerPos();
    if (p.x == -1.0f || p.y == -1.0f) return;
    KVTCtrlLiveview::Ref ref = c->GetLink(KVTCtrlLiveview::kHistogram);
    auto* h = c->Linked<KVTCtrlHistogram>(ref);
    if (!h || !image.bitmapData() || !(p.scale > 0)) return;
    const double col = std::trunc(p.x / p.scale);
    const uint64_t column = col >= 0 ? uint64_t(col) : uint64_t(image.pixelsWide());
    h->CalcPositionValue(image.bitmapData(), uint64_t(image.pixelsWide()), uint64_t(image.pixelsHigh()),
                         uint64_t(image.bytesPerRow()), column, pointerRow(p.y, p.scale, image.pixelsHigh()),
                         layoutOfBitmapFormat(image.bitmapFormat()));
}

// ---- Hooks the overlays' own code fills

void Liveview::reflectScroller(Point p, double dx, double dy) {
    char b[80];
    std::snprintf(b, sizeof b, "reflectScroller:%g,%g", dx, dy);
    hooks.note(b);
}
void Liveview::refreshHandToolImageView() { hooks.note("refreshHandToolImageView"); }
void Liveview::updateGuideline(bool live) { hooks.note(std::string("updateGuideline:") + (live ? "YES" : "NO")); }
void Liveview::updateOverlayPos() { hooks.note("updateOverlayPos"); }
void Liveview::updateImageMaskImage(bool preview) {
    hooks.note(std::string("updateImageMaskImage:") + (preview ? "YES" : "NO"));
}
void Liveview::updateAFAreaRect() { hooks.note("updateAFAreaRect"); }
void Liveview::changeProp() { hooks.note("changeProp"); }
