// The histogram controller's counting, warning paint and sets.
#include "kvliveview/KVTCtrlHistogram.h"

#include <cmath>

#include "kvliveview/KVTLiveviewController.h"

// Counts a bitmap's pixels into red, green, blue, luminance and sum bins, and paints over- and
// underexposed pixels into a second bitmap of the same shape. Results go to a working set, which
// live frames keep replacing, while a displayed set holds what was last frozen or saved. Both sets
// and the two warning settings are shared under m_csSets; counting itself runs without the lock on
// local copies. The object registers with the live view controller when built and unlinks when
// destroyed.
KVTCtrlHistogram::KVTCtrlHistogram() : KVTController(KVT_KIND_HISTOGRAM) {
    KVTCtrlLiveview::GetInstance()->SetHistogramController(this);
}

KVTCtrlHistogram::~KVTCtrlHistogram() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kHistogram, this); }

void KVTCtrlHistogram::NotifyEvent(uint64_t code, uint64_t) {
    switch (code) {
    case KVT_EVENTTYPE_LIVEVIEW_IMAGE:
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
    case KVT_EVENTTYPE_IMAGECAPTURED:
    case KVT_EVENTTYPE_PROPERTY_WRITTEN:
    case KVT_EVENTTYPE_WHITEBLACKWARN_ON:
    case KVT_EVENTTYPE_WHITEBLACKWARN_OFF:
    case KVT_EVENTTYPE_HISTOGRAM_PREVIEW: CallBack(code); break;
    default: break;
    }
}

// Zero marks an unknown layout, and callers test for it before they divide by it. The layouts
// here, in ReadPixel and in PaintPixel have to agree.
uint32_t KVTCtrlHistogram::BytesPerPixel(uint32_t layout) {
    switch (layout) {
    case kRGB:
    case kBGR: return 3;
    case kXRGB:
    case kRGBX:
    case kBGRX:
    case kXBGR:
    case kPremultipliedARGB:
    case kPremultipliedBGRA: return 4;
    default: return 0;
    }
}

bool KVTCtrlHistogram::ReadPixel(const uint8_t* p, uint32_t layout, uint32_t* r, uint32_t* g, uint32_t* b) {
    // Premultiplied colour back to plain: c / (A / 255) in single precision, the low byte kept.
    auto unpremultiply = [](uint8_t c, uint8_t a) -> uint32_t {
        const float v = static_cast<float>(c) / (static_cast<float>(a) / 255.0f);
        // Colour 64 with alpha 128 gives 127.5 and becomes 127. The mask keeps the result a valid
        // bin index even when the colour exceeds its alpha: 200 with alpha 101 gives 504, kept as
        // 248.
        return static_cast<uint32_t>(static_cast<int64_t>(v)) & 0xFF;
    };
    switch (layout) {
    case kRGB:
    case kRGBX: *r = p[0], *g = p[1], *b = p[2]; return true;
    case kXRGB: *r = p[1], *g = p[2], *b = p[3]; return true;
    case kBGR:
    case kBGRX: *b = p[0], *g = p[1], *r = p[2]; return true;
    case kXBGR: *b = p[1], *g = p[2], *r = p[3]; return true;
    case kPremultipliedARGB:
        // Alpha 0 would divide by zero, so a fully transparent pixel counts as black.
        if (p[0] == 0) *r = *g = *b = 0;
        else *r = unpremultiply(p[1], p[0]), *g = unpremultiply(p[2], p[0]), *b = unpremultiply(p[3], p[0]);
        return true;
    case kPremultipliedBGRA:
        if (p[3] == 0) *r = *g = *b = 0;
        else *b = unpremultiply(p[0], p[3]), *g = unpremultiply(p[1], p[3]), *r = unpremultiply(p[2], p[3]);
        return true;
    default: return false;
    }
}

// The fourth byte is set to 0xFF. At full alpha a premultiplied colour equals the plain one, so c,
// in the order red, green, blue, needs no scaling.
void KVTCtrlHistogram::PaintPixel(uint8_t* p, uint32_t layout, const uint8_t* c) {
    const uint8_t r = c[0], g = c[1], b = c[2];
    switch (layout) {
    case kRGB: p[0] = r, p[1] = g, p[2] = b; break;
    case kXRGB:
    case kPremultipliedARGB: p[0] = 0xFF, p[1] = r, p[2] = g, p[3] = b; break;
    case kRGBX: p[0] = r, p[1] = g, p[2] = b, p[3] = 0xFF; break;
    case kBGR: p[0] = b, p[1] = g, p[2] = r; break;
    case kBGRX:
    case kPremultipliedBGRA: p[0] = b, p[1] = g, p[2] = r, p[3] = 0xFF; break;
    case kXBGR: p[0] = 0xFF, p[1] = b, p[2] = g, p[3] = r; break;
    default: break;
    }
}

void KVTCtrlHistogram::CalcHistogram(const uint8_t* source, uint8_t* warning, uint64_t width, uint64_t height,
                                     uint64_t bytesPerRow, uint32_t layout, bool live) {
    if (!source || !warning || width == 0 || height == 0 || bytesPerRow == 0) return;
    const uint32_t bpp = BytesPerPixel(layout);
    // Rows shorter than their pixels would read past the bitmap's end.
    if (bpp != 0 && bytesPerRow / bpp < width) return;
    float left = 0, top = 0, regionW = static_cast<float>(width), regionH = static_cast<float>(height);
    if (live) {
        // The belts of the live frame are left out; without the rectangle the whole bitmap counts.
        float x = 0, y = 0, w = 0, h = 0;
        KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
        if (lv && lv->GetValidImageRect(static_cast<float>(width), static_cast<float>(height), &x, &y, &w, &h))
            left = x, top = y, regionW = w, regionH = h;
    }
    Warning white, black;
    {
        std::lock_guard<std::mutex> g(m_csSets);
        white = m_white;
        black = m_black;
    }
    Set set;
    if (bpp != 0) {
        // Both limits are inclusive and may be fractions: a top of 10.5 with a height of 100 gives
        // 10.5 to 109.5, so rows 11 to 109 count.
        const double rowFirst = top, rowLast = static_cast<double>(top) + regionH - 1;
        const double colFirst = left, colLast = static_cast<double>(left) + regionW - 1;
        for (uint64_t r = 0; r < height; ++r) {
            const double rd = static_cast<double>(r);
            if (rd < rowFirst || rd > rowLast) continue;
            const uint8_t* row = source + r * bytesPerRow;
            uint8_t* warnRow = warning + r * bytesPerRow;
            for (uint64_t c = 0; c < width; ++c) {
                const double cd = static_cast<double>(c);
                if (cd < colFirst || cd > colLast) continue;
                uint32_t red = 0, green = 0, blue = 0;
                ReadPixel(row + c * bpp, layout, &red, &green, &blue);
                const uint32_t y = Luminance(red, green, blue);
                ++set.bins[kRed][red];
                ++set.bins[kGreen][green];
                ++set.bins[kBlue][blue];
                ++set.bins[kY][y];
                // White is tested first, so a pixel that meets both limits gets the white colour.
                // Painting comes after reading and counting, so the paint never enters the counts,
                // even if both pointers name the same bitmap.
                if (white.on && y >= white.level)
                    PaintPixel(warnRow + c * bpp, layout, white.color);
                else if (black.on && y <= black.level)
                    PaintPixel(warnRow + c * bpp, layout, black.color);
            }
        }
        // The sum adds the three channels level by level: 3 red, 5 green and 2 blue pixels at
        // level 10 give 10 there. Its total is three times the pixel count.
        for (int v = 0; v < kBinCount; ++v)
            set.bins[kSum][v] = set.bins[kRed][v] + set.bins[kGreen][v] + set.bins[kBlue][v];
    }
    KVTLiveviewController* lv = KVTLiveviewController::GetInstance();
    // A still also replaces the displayed set, unless the live view controller reports its
    // histogram as done. Live frames leave the displayed set alone.
    const bool freeze = !live && !(lv && lv->m_bHistogramDone);
    std::lock_guard<std::mutex> g(m_csSets);
    // The whole set is replaced, its position values included, so CalcPositionValue has to run
    // after this for its values to stay.
    m_working = set;
    if (freeze) m_displayed = m_working;
}

// A point outside the bitmap leaves the last values in place, while an unknown layout or rows too
// short for the width store zeros. The values are luminance, red, green, blue and their sum, which
// can reach 765.
void KVTCtrlHistogram::CalcPositionValue(const uint8_t* bitmap, uint64_t width, uint64_t height, uint64_t bytesPerRow,
                                         uint64_t x, uint64_t y, uint32_t layout) {
    if (!bitmap || width == 0 || height == 0 || x >= width || y >= height) return;
    const uint32_t bpp = BytesPerPixel(layout);
    Values values{};
    if (bpp != 0 && bytesPerRow / bpp >= width) {
        uint32_t r = 0, g = 0, b = 0;
        ReadPixel(bitmap + y * bytesPerRow + x * bpp, layout, &r, &g, &b);
        values = {Luminance(r, g, b), r, g, b, uint64_t(r) + g + b};
    }
    std::lock_guard<std::mutex> g(m_csSets);
    m_working.position = values;
}

void KVTCtrlHistogram::SaveDisplayedHistogram() {
    std::lock_guard<std::mutex> g(m_csSets);
    m_displayed = m_working;
}

// The reverse of SaveDisplayedHistogram: the working counts and position values are lost.
void KVTCtrlHistogram::RestoreDisplayedHistogram() {
    std::lock_guard<std::mutex> g(m_csSets);
    m_working = m_displayed;
}

// A level above 255 or a null colour is ignored and the earlier setting stays. Three colour bytes
// are copied, so the caller keeps its buffer.
void KVTCtrlHistogram::SetWhiteWarning(uint32_t level, const uint8_t* color) {
    if (level >= 256 || !color) return;
    std::lock_guard<std::mutex> g(m_csSets);
    m_white = {level, {color[0], color[1], color[2]}, true};
}

void KVTCtrlHistogram::SetBlackWarning(uint32_t level, const uint8_t* color) {
    if (level >= 256 || !color) return;
    std::lock_guard<std::mutex> g(m_csSets);
    m_black = {level, {color[0], color[1], color[2]}, true};
}

KVTCtrlHistogram::Bins KVTCtrlHistogram::GetBins() {
    std::lock_guard<std::mutex> g(m_csSets);
    return m_working.bins;
}

KVTCtrlHistogram::Values KVTCtrlHistogram::GetPositionValues() {
    std::lock_guard<std::mutex> g(m_csSets);
    return m_working.position;
}

KVTCtrlHistogram::Bins KVTCtrlHistogram::GetDisplayedBins() {
    std::lock_guard<std::mutex> g(m_csSets);
    return m_displayed.bins;
}

KVTCtrlHistogram::Values KVTCtrlHistogram::GetDisplayedPositionValues() {
    std::lock_guard<std::mutex> g(m_csSets);
    return m_displayed.position;
}

KVTCtrlHistogram::Warning KVTCtrlHistogram::GetWhiteWarning() {
    std::lock_guard<std::mutex> g(m_csSets);
    return m_white;
}

KVTCtrlHistogram::Warning KVTCtrlHistogram::GetBlackWarning() {
    std::lock_guard<std::mutex> g(m_csSets);
    return m_black;
}
