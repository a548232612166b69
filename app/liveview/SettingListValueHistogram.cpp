// The histogram pane: set-up, the controller's events, the pointer readout and the warnings.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveviewui/HistogramView.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/strings.h"
#include "kvsession/korvlr_record.h"
#include "kvui/application.h"
#include "kvui/image.h"

using kvui::Color;
using kvui::Rect;

// Feeds a four-channel histogram graph and its column of names and pointer values from the bound
// KVTCtrlHistogram. Events reach update, which copies the current image; setHistogramData decodes
// the copy for its dimensions and passes the controller's bins to the graph. The dimensions sit
// behind bitmapLock_, and the pointer readout is shown only once a bitmap has been accepted.
// Settings and pointer values can also be read on workers, whose results return to the main queue
// and are applied only if the pane lives and still has the same controller. busy_ is shared by all
// panes, so one decode runs at a time.
std::atomic_flag SettingListValueHistogram::busy_ = ATOMIC_FLAG_INIT;

namespace {

// Index order is L, R, G, B here, in the colours, in the labels and in the values, so a change of
// order must be made in each of them.
const char* const kChannelKeys[4] = {"Setting_Detail_Histogram_L", "Setting_Detail_Histogram_R",
                                     "Setting_Detail_Histogram_G", "Setting_Detail_Histogram_B"};
const Color kChannelColours[4] = {Color::rgb(224, 224, 224), Color::rgb(255, 90, 90), Color::rgb(90, 230, 90),
                                  Color::rgb(110, 140, 255)};

kvui::TextField* makeLabel(Color colour, int alignment) {
    auto* f = new kvui::TextField({});
    f->setEditable(false);
    f->setBordered(false);
    f->setDrawsBackground(false);
    f->setTextColor(colour);
    f->setFontSize(10);
    f->setAlignment(alignment);
    return f;
}

// The pointer is over the image when both coordinates are not negative.
bool pointerOverImage() {
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    // Without a controller the pointer counts as off the image, which keeps the readout hidden.
    if (!lv) return false;
    const KVTPointerPos p = lv->GetPointerPos();
    return p.x >= 0 && p.y >= 0;
}

}  // namespace

SettingListValueHistogram::SettingListValueHistogram(const Rect& frame) : NSTableBaseCellView(frame) {
    histogramView_ = new HistogramView(Rect());
    addSubview(histogramView_);
    colorLabelBaseView_ = new kvui::View(Rect());
    addSubview(colorLabelBaseView_);
    for (int i = 0; i < 4; ++i) {
        lbl_[i] = makeLabel(kChannelColours[i], 0);
        lbl_[i]->setStringValue(kvp::localizedString(kChannelKeys[i]));
        colorLabelBaseView_->addSubview(lbl_[i]);
        value_[i] = makeLabel(Color::rgb(224, 224, 224), 1);
        // Values stay hidden until showPosition finds the pointer over the image.
        value_[i]->setHidden(true);
        colorLabelBaseView_->addSubview(value_[i]);
    }
    // Needs both subviews and all eight labels, so it comes last.
    layout();
}

// Unbinds the controller while the members of this class still exist.
SettingListValueHistogram::~SettingListValueHistogram() { setKvtController(nullptr); }

// The graph on the left, a column of channel names with their values on the right.
void SettingListValueHistogram::layout() {
    const kvui::Size s = bounds().size;
    // Keeps 8 points free in height: a pane 40 high leaves at most 32 for the graph, and one under
    // 8 gives 0, not a negative height.
    const double gh = std::max(0.0, std::min(kGraphHeight, s.height - 8));
    histogramView_->setFrame({8, std::max(0.0, (s.height - gh) / 2), kGraphWidth, gh});
    const double x = 8 + kGraphWidth + 6, w = std::max(0.0, s.width - x - 6);
    colorLabelBaseView_->setFrame({x, std::max(0.0, (s.height - gh) / 2), w, gh});
    // With gh at 80 a row is 20 high, so L sits at y 60 and B at y 0.
    const double row = gh / 4;
    for (int i = 0; i < 4; ++i) {
        // Rows from the top: L, R, G, B (the base view counts y upwards).
        const double y = gh - row * (i + 1);
        lbl_[i]->setFrame({0, y, 14, row});
        value_[i]->setFrame({14, y, std::max(0.0, w - 14), row});
    }
}

// Any of the pointers may be null. The dimensions and the result are read under one lock, so they
// belong to the same image.
bool SettingListValueHistogram::bitmapShown(int* width, int* height, int* bytesPerRow) const {
    std::lock_guard<std::mutex> g(bitmapLock_);
    if (width) *width = bmpWidth_;
    if (height) *height = bmpHeight_;
    if (bytesPerRow) *bytesPerRow = bmpBytesPerRow_;
    return bitmap_;
}

// Touches no view, so it can run on a worker or on the event's thread. The defaults are set first:
// with no camera or a failed read the mode stays 0, and with no linked controller the warning
// stays off.
void SettingListValueHistogram::readSettings(int32_t* mode, bool* warnOn) {
    *mode = 0;
    *warnOn = false;
    if (CKVCamera* camera = CKVCamera::GetInstance()) {
        auto record = std::make_unique<_KORVLR_PROPERTY>();
        std::memset(record.get(), 0, sizeof(_KORVLR_PROPERTY));
        if (camera->ReadProperty(record.get()) == 0) *mode = record->hgDispMode;
    }
    KVTCtrlLiveview::Ref warn = KVTCtrlLiveview::GetInstance()->GetLink(KVTCtrlLiveview::kWhiteBlackWarn);
    if (warn) *warnOn = KVTCtrlLiveview::GetInstance()->Linked<KVTCtrlWhiteBlackWarn>(warn)->m_isWhiteBlackWarn.load();
}

void SettingListValueHistogram::initializeProperty(KVTBase* controller) {
    for (int i = 0; i < 4; ++i) lbl_[i]->setStringValue(kvp::localizedString(kChannelKeys[i]));
    {
        // Forgetting the old bitmap keeps the pointer readout off until an image has been decoded
        // for the new binding.
        std::lock_guard<std::mutex> g(bitmapLock_);
        bitmap_ = false;
        bmpWidth_ = bmpHeight_ = bmpBytesPerRow_ = 0;
    }
    KVTCtrlHistogram* c = bindController<KVTCtrlHistogram>(controller);
    for (kvui::TextField* f : value_) f->setHidden(true);
    if (!c) return;
    // The settings record is a file: read on a worker, which holds the controller; the graph's
    // setters and the controller's warnings take any thread. The first graph follows.
    c->AddRef();
    HistogramView* graph = histogramView_;
    // The token does not keep the pane alive; it only lets the main-queue block find out whether
    // the pane is gone.
    std::weak_ptr<void> life = lifetimeToken();
    workGroup().async(kvp::globalQueue(), [this, c, graph, life] {
        int32_t mode = 0;
        bool warnOn = false;
        // An exception stops here so that the main-queue block is still queued and the
        // controller's reference is released. The values read before the throw, or the defaults,
        // are then used.
        try {
            readSettings(&mode, &warnOn);
        } catch (...) {
            KVTLogCaught("SettingListValueHistogram::initializeProperty");
        }
        kvp::mainQueue().async([this, c, graph, life, mode, warnOn] {
            // The token is tested first because kvtController() itself needs a living pane. The
            // second test drops a result that belongs to a controller replaced in the meantime.
            if (!life.expired() && kvtController() == c) {
                graph->setHistogramDispMode(mode);
                setWhiteBlackWarnArea(warnOn);
                const bool live = KVTCtrlLiveview::GetInstance()->IsLiveViewActive();
                // The inner block needs its own reference, since the outer one may be released
                // before that block runs.
                c->AddRef();
                kvp::globalQueue().async([c, live] {
                    c->NotifyEvent(uint64_t(live ? KVT_EVENTTYPE_LIVEVIEW_IMAGE : KVT_EVENTTYPE_IMAGECAPTURED), 0);
                    c->Release();
                });
            }
            c->Release();
        });
    });
}

void SettingListValueHistogram::update(int64_t code) {
    KVTCtrlHistogram* c = histogramController();
    if (!c) return;
    switch (code) {
    case KVT_EVENTTYPE_LIVEVIEW_IMAGE: {
        // The frame is copied here, during the fan-out, before the buffer takes the next one.
        KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
        const int64_t length = lv->m_nFrameLength.load();
        if (length <= 0) return;
        // The stated length is capped by the buffer: a length of 5000 with a buffer of 4096 copies
        // 4096 bytes.
        const size_t n = std::min(size_t(length), lv->m_FrameBuffer.size());
        std::vector<uint8_t> frame(lv->m_FrameBuffer.begin(), lv->m_FrameBuffer.begin() + ptrdiff_t(n));
        // The result is not needed: if this frame is dropped, the readout can still be refreshed
        // over the bitmap accepted earlier.
        setHistogramData(frame);
        if (pointerOverImage()) setHistogramDataAtPosition();
        break;
    }
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED: histogramView_->setHistogramDataTargetSize(nullptr, {}); break;
    case KVT_EVENTTYPE_IMAGECAPTURED: {
        if (!c->IsShowCtrl()) return;
        KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
        uint64_t size = 0;
        // The copy belongs to this code, so both the failure path and the normal one hand it to
        // FreeImageCopy.
        uint8_t* copy = lv ? lv->CopyReceivedImage(&size, true) : nullptr;
        if (!copy || size == 0) {
            KVTLiveviewController::FreeImageCopy(copy);
            histogramView_->setHistogramDataTargetSize(nullptr, {});
            return;
        }
        std::vector<uint8_t> image(copy, copy + size);
        KVTLiveviewController::FreeImageCopy(copy);
        setHistogramData(image);
        if (pointerOverImage()) setHistogramDataAtPosition();
        break;
    }
    case KVT_EVENTTYPE_PROPERTY_WRITTEN: {
        // The settings were written: read them again here, on the event's thread.
        int32_t mode = 0;
        bool warnOn = false;
        readSettings(&mode, &warnOn);
        histogramView_->setHistogramDispMode(mode);
        setWhiteBlackWarnArea(warnOn);
        break;
    }
    case KVT_EVENTTYPE_WHITEBLACKWARN_ON: setWhiteBlackWarnArea(true); break;
    case KVT_EVENTTYPE_WHITEBLACKWARN_OFF: setWhiteBlackWarnArea(false); break;
    case KVT_EVENTTYPE_HISTOGRAM_PREVIEW: {
        // The readout's values are read on a worker that holds the controller; the pane is
        // reached on the main queue only while it is there and still bound to it.
        c->AddRef();
        std::weak_ptr<void> life = lifetimeToken();
        kvp::globalQueue().async([this, c, life] {
            const bool over = pointerOverImage();
            const KVTCtrlHistogram::Values values = c->GetPositionValues();
            kvp::mainQueue().async([this, c, life, over, values] {
                // The bitmap is checked here rather than on the worker, because a new binding may
                // have reset it while the values were being read.
                if (!life.expired() && kvtController() == c && bitmapShown()) showPosition(over, values);
                c->Release();
            });
        });
        break;
    }
    default: break;
    }
}

// Returns false before writing to the outputs when the bytes do not decode.
bool SettingListValueHistogram::decodeBitmap(const std::vector<uint8_t>& image, int* width, int* height,
                                             int* bytesPerRow) {
    const kvui::Image bitmap = kvui::Image::initWithData(image);
    if (bitmap.isNull()) return false;
    *width = bitmap.pixelsWide();
    *height = bitmap.pixelsHigh();
    *bytesPerRow = bitmap.bytesPerRow();
    return true;
}

bool SettingListValueHistogram::setHistogramData(const std::vector<uint8_t>& image) {
    // While another decode runs, in this pane or another, the image is dropped instead of queued,
    // so slow decoding cannot build up a backlog.
    if (busy_.test_and_set()) return false;
    // Declared only after the flag has been won, so the return above never clears another caller's
    // flag, while each later return or exception clears this one.
    struct Clear {
        ~Clear() { busy_.clear(); }
    } clear;
    KVTCtrlHistogram* c = histogramController();
    if (!c) return false;
    int width = 0, height = 0, bytesPerRow = 0;
    if (!decodeBitmap(image, &width, &height, &bytesPerRow)) return false;
    // The working bins, copied under the histogram's lock.
    const KVTCtrlHistogram::Bins bins = c->GetBins();
    histogramView_->setHistogramDataTargetSize(&bins, {double(width), double(height)});
    // Reached only after a successful decode, so a bad image leaves the previous dimensions in
    // place. Flag and dimensions change together for readers in bitmapShown.
    std::lock_guard<std::mutex> g(bitmapLock_);
    bitmap_ = true;
    bmpWidth_ = width;
    bmpHeight_ = height;
    bmpBytesPerRow_ = bytesPerRow;
    return true;
}

void SettingListValueHistogram::setHistogramDataAtPosition() {
    KVTCtrlHistogram* c = histogramController();
    if (!c || !bitmapShown()) return;
    const bool over = pointerOverImage();
    const KVTCtrlHistogram::Values values = c->GetPositionValues();
    // The values are captured by copy, so the readout shows what was read at the event, even if
    // the controller has moved on before the main queue gets here.
    kvui::mainAsync(this, [this, over, values] { showPosition(over, values); });
}

// Off the image the old text is left in the hidden fields and the graph receives null, which takes
// the place of the four values.
void SettingListValueHistogram::showPosition(bool over, const KVTCtrlHistogram::Values& values) {
    for (int i = 0; i < 4; ++i) {
        char text[32];
        // The cast matches %lu; 32 characters are enough for the 20 digits of a 64-bit number and
        // the terminator.
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(values[size_t(i)]));
        if (over) value_[i]->setStringValue(text);
        value_[i]->setHidden(!over);
    }
    histogramView_->setHistogramIndexVal(over ? &values : nullptr);
}

// Switched on, the levels are 5 for black, marked blue, and 250 for white, marked red. Switched
// off, they move to 0 and 255, the ends of the 8-bit range. Controller and graph must get the same
// pair; the graph gets it even with no controller bound.
void SettingListValueHistogram::setWhiteBlackWarnArea(bool on) {
    KVTCtrlHistogram* c = histogramController();
    if (c) {
        const uint8_t blue[3] = {0, 0, 255}, red[3] = {255, 0, 0};
        c->SetBlackWarning(on ? 5 : 0, blue);
        c->SetWhiteWarning(on ? 250 : 255, red);
    }
    histogramView_->setExposedWarningLevelOverExposureLevel(on ? 5 : 0, on ? 250 : 255);
}
